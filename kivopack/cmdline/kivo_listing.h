// Listings of the option tables and option blocks, for the help text and for developers.
//
// These routines belong to the KivoOption module (the option scanner lists the tables and
// blocks at a debug level above 0); they are declared apart from kivo_option.h because only
// the help text and the scanner need them. Everything goes to standard output.
#ifndef ORBIS_KIVO_LISTING_H
#define ORBIS_KIVO_LISTING_H

#include "kivo_option.h"

// The option list of table dsc for the help text: rows 1 up to the table's row count
// (dsc[0].npar), without rows whose code is empty or begins with "#", four entries a line
// (" \n " before the 1st, 5th, 9th ... entry), each as "%10s [% 1d, %s]" with prefix and
// code, the number of parameters and the letter of the kind (+ s d D f F M R P A, ? for
// anything else), then a newline.
void ShowOptions(const char* prefix, const OptionDescriptor dsc[]);

// A newline, the line "Conversion of file data types to internal data types" and the data
// types that the data-file library converts, one line each.
void ShowDataTypes();

// The rows 0 to dscl-2 of table dsc that have a code, under the head line
// "<dname>\t\t    code      ptyp\t   npar      poff", as
// "<dname>[<row>] <code> <kind> <npar>".
void PrintOptions(const char* dname, const OptionDescriptor dsc[], int dscl);

// One line "CommandBlock.<field>.V = <value>" for every value of *cb whose flag is set, in
// the order of the record (program-defined elements last, by kind).
void PrintCommandBlock(const CommandBlock* cb);

// The head line "Image Block (blkno = <n>)" and one line "ImageBlock[<n>].<field>.V = <value>"
// for every value of *ib whose flag is set; OpenMode in hexadecimal.
void PrintImageBlock(const ImageBlock* ib);

// PrintCommandBlock, then PrintImageBlock for blocks 0 to ImgBlkLen-1 of ib.
void PrintBlocks(const CommandBlock* pcb, const ImageBlock ib[]);

#endif
