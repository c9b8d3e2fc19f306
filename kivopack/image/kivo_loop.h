// KivoImage, the image loop: the engine of every program of the framework.
//
// A program fills its CommandBlock and its ImageBlocks (block 0 the output, blocks 1..n-1
// the inputs) and hands control to ImageLoop with its per-image function. The loop has two
// levels: the file loop steps through file numbers (ImageLoop), and for every file step the
// image loop steps through image numbers (kivo_image_loop). In each image loop step the
// input images are read, brought to a common raster orientation, the output image is
// created when needed, the per-image function computes it, and the output image is written
// when it is complete.
//
// Ranges. Every block has a first number, a last number and an increment, for file numbers
// (FFirst, FLast, FInc) and for image numbers (First, Last, Inc). What the user left open is
// taken from input block 1: the output runs over as many numbers as block 1, starting at its
// own first number; further input blocks start at their own first number (or block 1's) and
// run with block 1's increment when they have a last number, else with increment 0 (they
// keep their number). A block runs (last - first) / inc + 1 steps (at least 1); an increment
// of 0 does not limit the loop. The loop makes as many steps as its most limiting block,
// one step when none limits it.
//
// File modes. With an output name holding a number pattern ("%") and inputs without one
// (single2multi) every image of the single input file becomes a file step written into its
// own output file. With inputs holding a pattern and an output without one (multi2single)
// every file step reads the next input file and writes image FNum[0] of the single output
// file.
//
// Writing (image_to_write). The output image is written in every step when its image
// increment is not 0; with increment 0 the steps add up into one image written at the end
// of each file step (output file increment not 0) or at the end of the run. The add option
// writes after every Add.V steps (0: at the end of the run). pcb->Cycles tells the per-image
// function how many steps contribute to the current output image.
//
// Progress lines on standard output: "Reading image: <file>, Image : <n>" (or "Reading
// header: ..." for blocks that do not read data, ", Memory : <m>" appended when the chain
// is not 1) followed by " done" or " missing", and "Writing : <file>, Image : <n>" followed
// by an empty line. Blocks whose file is "/dev/null" (IO_Dummy) or that neither read nor
// write (IO_DontReadWrite) print no progress lines.
//
// Every routine that takes pstatus clears it on entry; the public ones register themselves
// as error context under the module name "KivoImage" and, with pcb->TestBit, trace their
// entry on standard output. The loop is single-threaded and not reentrant: the module
// flags below and the name buffers of the file routines are process-wide.
#ifndef ORBIS_KIVO_LOOP_H
#define ORBIS_KIVO_LOOP_H

#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_option.h"

// ---------------------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------------------

// Runs the whole program over all file and image numbers. Function (required) computes the
// output image ihb[0] from the inputs; InitFunction (may be null) adjusts a new output
// header block before its memory is allocated (see NewImage); TermFunction (may be null)
// runs just before an output image is written. allneeded non-zero: an output image is
// computed only in steps in which every input block holds its image; a missing input file
// or image ends that step quietly.
// First the run's history line "i0" is finished (shortened, taken as the line of every
// output header, the framework's version line appended). Every file that the loop opened
// is closed and every header block released on every way out. After a failure the files
// are abandoned (ixa_abandon_data_file): the images already written stay readable (a
// compressed output is compressed when it is closed), a file that was to be replaced keeps
// its old contents and a new file without a complete image is removed; the status of the
// first failure is the one reported.
// status: Success; NotEnoughMemoryAvailable; the status of the first failing step (opening,
// reading, orientation, creating, the callbacks, writing) or of closing the files.
void ImageLoop(CommandBlock* pcb, ImageBlock ib[], KivoImageFunction Function,
               KivoImageFunction InitFunction, KivoImageFunction TermFunction, int allneeded,
               int* pstatus);

// One file step: the image loop over the image numbers of the open files. FNum holds the
// current file number of every block; floop counts the file steps from 1 to floopmax. The
// per-block ranges computed here are stored back into the blocks' V fields (First, Last,
// Inc, and the output's Memory when it was not given). Files are not closed here.
// status: Success; NotEnoughMemoryAvailable; the status of the first failing stage.
void kivo_image_loop(CommandBlock* pcb, ImageBlock ib[], long FNum[], KivoImageFunction Function,
                     KivoImageFunction InitFunction, KivoImageFunction TermFunction, int allneeded,
                     ImageHeaderBlock ihb[], long floop, long floopmax, int* pstatus);

// ---------------------------------------------------------------------------------------
// The stages of a step
// ---------------------------------------------------------------------------------------

// imax header blocks, each initialised with init_header_block; null when memory is short.
// Release the image memory with kivo_free_all_images and the array with delete[].
ImageHeaderBlock* kivo_new_all_images(int imax);

// Opens the files of file step FNum: the inputs 1..n-1 first, then the output, so that the
// output name may refer to the header of the first input image. A block whose open file is
// still the right one keeps it; the output keeps its file while ihb[0] holds an image. A
// missing file (FileNotFound) leaves the block closed; with allneeded it ends the opening
// (result 0, Success). Returns 1 when every block was handled, else 0.
// status: Success; the status of a key replacement in a name ("ERROR (ImgBlk[% d]): key
// replacement failed in >>%s<<.\n" on standard output), of opening or closing a file, of
// the image-number search; NotEnoughMemoryAvailable.
int kivo_open_all_images(CommandBlock* pcb, ImageBlock ib[], long FNum[], ImageHeaderBlock ihb[],
                         int allneeded, int* pstatus);

// Reads image Num[k] of every input block k (1..n-1) into ihb[k], reopening a block's file
// when its name and file number FNum[k] now name another file. An image already held with
// the right number is not read again. A missing image prints " missing"; with allneeded the
// remaining inputs are not read (result 0, Success). Returns 1, or 0 when allneeded stopped
// the reading. status: Success; the status of a key replacement, of opening a file, of a
// read that found the image but failed (result 1).
int kivo_read_all_images(CommandBlock* pcb, ImageBlock ib[], long FNum[], long Num[],
                         ImageHeaderBlock ihb[], int allneeded, int* pstatus);

// Closes the files of blocks 0..n-1 in this order (CloseImageFile) and stops at the first
// failure. status: Success or that of the failed closing.
void kivo_close_all_images(CommandBlock* pcb, ImageBlock ib[], int* pstatus);

// Releases the image memory of every header block (free_image_memory); the array stays.
void kivo_free_all_images(CommandBlock* pcb, ImageHeaderBlock ihb[]);

// ---------------------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------------------

// 1 when there are at least two blocks, the output name holds a number pattern and no
// input name does, else 0.
int single2multi(CommandBlock* pcb, ImageBlock ib[]);
// 1 when there are at least two blocks, the output name holds no number pattern and at
// least one input name does, else 0.
int multi2single(CommandBlock* pcb, ImageBlock ib[]);
// The values that the last ImageLoop found; they stay after it returns.
int Single2Multi();
int Multi2Single();

// 1 when the image of ihb[blkno] has not been computed yet (ActualLoopCount 0 or less).
int ImageIsNew(int blkno, ImageHeaderBlock ihb[]);

// 1 when the output image (blkno 0; any other block gives 0) is to be written after image
// loop step loop of loopmax in file step floop of floopmax, by the rules above.
int image_to_write(CommandBlock* pcb, ImageBlock ib[], int blkno, ImageHeaderBlock ihb[],
                   long floop, long floopmax, long loop, long loopmax);

// "KivoImage V2.60 2016-01-11 (SDV = 2.40, GDV = <data format version>)"; the text lives in
// a module buffer that the next call replaces.
const char* KivoImageVersion();

#endif
