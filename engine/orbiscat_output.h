// What must hold before orbiscat opens its output file, so that a run that cannot succeed
// creates and changes nothing: the particle model and its parameters, the table file, the
// destination of the azimuthal average and the memory the output image needs.
#ifndef ORBIS_ORBISCAT_OUTPUT_H
#define ORBIS_ORBISCAT_OUTPUT_H

#include "kivo_option.h"

// Checks, in this order, with the output image as the positional parameters describe it:
//  - the memory of the output image: Dim_1 x Dim_2 floats must fit into the machine's
//    physical memory ("ERROR: The output image of 65536 x 65536 pixels needs 16 GiB
//    (17179869184 bytes); this machine has 7.7 GiB of memory", NotEnoughMemoryAvailable);
//  - the particle model (option "rad"): an unknown model ("Unknown distribution function :
//    <rad>", Failed), fields that are no expression (the evaluator's status), spheres whose
//    parameters describe no sample (the model's own message, OutOfRange), a table file that
//    is missing, unreadable or no regular file ("from_table : table_table_ReadXYDouble :
//    <reason>" as the reader prints it, then "ERROR: The table file <name> cannot be read:
//    <reason>", Failed); a user function that does not compile or gives no value at any s
//    from 0 to about 10 1/nm (from_function's own message, then "ERROR: -rad: the user
//    function "<expression>" cannot be evaluated; give an expression of _s ...", Failed);
//  - a NeXus or TIFF output file: the writers' module must load (formats_load; "ERROR: The
//    output file <name> cannot be written: <why, what to do>", FileOpeningError);
//  - the azimuthal average's destination (azimuthal_check_destination), and for an NXcanSAS
//    average the writers' module as above ("ERROR: The azimuthal average <name> ...");
//  - a NeXus or TIFF output of several images whose sizes (dimensions over binning factors,
//    evaluated for every image number) differ: "ERROR: <file>: image 2 would have 6 x 8
//    pixels, image 1 12 x 8; a NeXus file holds images of one size: ...", SizeMismatch.
// Values that refer to header keys are left to the per-image checks.
void orbiscat_check_output(CommandBlock* pcb, ImageBlock ib[], int* pstatus);

// The largest number of bytes one output array may take: the machine's physical memory.
unsigned long long orbiscat_memory_limit();

#endif
