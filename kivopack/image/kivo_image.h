// KivoImage, images: reading input images, conditioning image data, creating and writing
// output images.
//
// Input side: an input image is read from the data file of its image block into the block's
// header block (ImageHeaderBlock of kivo_header.h): the geometry keys of its header, a copy of
// the complete header when the run's pass option is on, the history lines of input block 1,
// then the data and, when the run keeps variances, the variance array from the chain of the
// opposite sign. The header block is balanced with the image block's options and the data
// are conditioned.
//
// Conditioning is the same for input images (after reading) and output images (just before
// writing), in this order: clipping, gnawing around invalid pixels, binning (the geometry
// follows), the value program, the variance program, factor and constant.
//
// Output side: an output image is created in its header block (initialised, inherited from a
// template, balanced, adjusted by the program's init callback, checked against the file) with
// memory filled with the dummy value, later conditioned, stamped, and written with its header
// keys in a fixed order, its data and its variance.
//
// Arrays hold Dim[1] x Dim[2] floats, the first coordinate running fastest. A pixel value v
// is invalid for a dummy d and tolerance dd when |v - d| <= dd and |d| > max(dd, 0.1); a
// variance below 0 marks a pixel without variance (VarDummy, -1).
//
// Every public routine clears *pstatus on entry and registers itself as error context under
// the module name "KivoImage". A failed call into the data-file library leaves its status
// (ExternalErrorReport) with the library's error value stored for the final report
// (ReportKivoImageError as reporter). A block number outside 0 .. pcb->ImgBlkLen-1 is refused
// with NotEnoughBlocks, null arguments with Failed. No routine throws.
#ifndef ORBIS_KIVO_IMAGE_H
#define ORBIS_KIVO_IMAGE_H

#include "kivo_header.h"
#include "kivo_option.h"

struct NumProg;  // a compiled expression program (numio.h)

// A callback of the image loop: the command block, the current image number of every image
// block (num[k] for block k), the header blocks (one per image block) and the status, which
// the callback sets to a non-zero Status to report failure.
using KivoImageFunction = void (*)(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[],
                                   int* pstatus);

// ---------------------------------------------------------------------------------------
// Input images
// ---------------------------------------------------------------------------------------

// Reads image num[blkno] of image block blkno (stream ib[blkno].Stream, chain
// ib[blkno].Memory.V) with its data into ihb[blkno] and conditions it. Returns 0 when the
// image is missing (the library's status, or FileMustBeOpen for a block without open
// stream), else 1 with the status of the reading. See read_kivo_image.
int ReadImage(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[], ImageHeaderBlock ihb[],
              int* pstatus);

// The same without reading data: the header block gets the header values and the
// dimensions and geometry that the conditioning would give (binning divides the dimensions
// and adjusts offsets, centres, bin and pixel sizes), Data stays null.
int ReadImageHeader(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                    ImageHeaderBlock ihb[], int* pstatus);

// The common reader. Unless the block's stream mode has IO_Dummy or IO_DontReadWrite, reads
// from the file: the header copy "i<blkno>" (pass option), the dimensions, the geometry keys
// (each present key flagged 1), and for block 1 the history lines into the history "i0".
// Then balances the header block with the image block's options, checks the orientation
// (1..16), reads data and variance (none when DontRead or the stream mode has
// IO_DontReadData or IO_DontReadWrite; a dummy-filled image with IO_Dummy) and conditions
// them (simulated without data). On success ihb[blkno].I is 1.
// Returns 0 when the image is missing, else 1. status: Success; FileMustBeOpen (result 0);
// the library's status (the failing key or header-copy name as message); the converted
// status of a "RasterOrientation" text that does not convert (an evaluator error e reported
// as 1000 + e gives errval2status(e), any other conversion error InvalidOrientation);
// InvalidOrientation for an orientation outside 1..16; Failed after the three-line message
// on standard error when the variance array's dimensions differ from the data's;
// NotEnoughMemoryAvailable (also for dimensions whose byte count does not fit); OutOfRange
// for negative dimensions; SizeMismatch when the stored array has other dimensions than its
// header said; the statuses of balance_header_block and condition_2d. An image that
// ihb[blkno] still held is released first.
int read_kivo_image(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                    ImageHeaderBlock ihb[], int DontRead, int* pstatus);

// ---------------------------------------------------------------------------------------
// Conditioning
// ---------------------------------------------------------------------------------------

// Conditions the data of *pihb in place, each stage only when its setting is set (flag
// non-zero): clipping, gnawing, binning (bin factors below 1 count as 1; Offset and Center
// are divided by the factor, BinSiz and PixSiz multiplied, BinSiz flagged 1; Dim follows),
// the value program, the variance program (only with a variance array), factor and constant
// (the variance with factor squared). With Simulate only the binning is applied, to the
// dimensions and the geometry. TestBit above 1 traces each stage on standard output.
// status: Success, NotEnoughMemoryAvailable (gnawing), or the status of a failed stage.
void condition_2d(ImageHeaderBlock* pihb, IO_float MinClip, IO_float MaxClip, IO_long Gnaw_1,
                  IO_long Gnaw_2, IO_long Bin_1, IO_long Bin_2, IO_prog Val, IO_prog ErrVal,
                  IO_float Factor, IO_float Const, IO_long Ave, int Simulate, int TestBit,
                  int* pstatus);

// Clipping. With minclipI: a valid pixel below minclip becomes the dummy when the dummy is
// defined; without a defined dummy every pixel below minclip becomes minclip. With maxclipI
// likewise above maxclip. The variance of a changed pixel becomes -1. Nothing for null data.
void clip_data_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                  float minclip, int minclipI, float maxclip, int maxclipI);

// Invalidates every pixel within the ellipse of half-axes gnaw_1, gnaw_2 (negative counts as
// 0) around each pixel that was invalid before: value the dummy, variance -1. Nothing
// without data or with both widths 0. status: Success or NotEnoughMemoryAvailable.
void gnaw_data_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                  long gnaw_1, long gnaw_2, int* pstatus);

// Bins complete blocks of bin_1 x bin_2 pixels (factors below 1 count as 1) into one pixel,
// written from the start of dataOut row after row; incomplete blocks at the ends are
// dropped. Only valid pixels count: the sum of their values (their mean when ave is
// non-zero); the sum of their variances (negative ones count as 0), divided by the square
// of their count when averaging. A block without valid pixel gives the dummy and variance
// -1. *dim_1 and *dim_2 become the quotients. In and out may be the same arrays; nothing
// happens when both factors are below 2 and they are. vardatIn or vardatOut null: no
// variance.
void rebin_data_2d(float* dataIn, float* dataOut, float* vardatIn, float* vardatOut, long* dim_1,
                   long* dim_2, float dummy, float ddummy, long bin_1, long bin_2, long ave);
// The same for data without variance.
void rebin_float_2d(float* dataIn, float* dataOut, long* dim_1, long* dim_2, float dummy,
                    float ddummy, long bin_1, long bin_2, long ave);

// Runs the value program (one variable: the value) on every valid pixel (every pixel when
// the dummy is not defined); a run that fails leaves the pixel as it was. The variance
// follows: 0 when the program does not use its variable; for a variance above 0 the square
// of f(v + sqrt(var)) - f(v); a variance of 0 or less becomes 0 without a defined dummy and
// stays with one. Invalid pixels get variance -1. Nothing without program or data.
// status: Success (a failing pixel is not reported).
void prog_data_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                  NumProg* prog, int* pstatus);

// Runs the variance program (two variables: value and variance, a negative variance passed
// as 0) on every valid pixel and stores the result as its variance; invalid pixels get
// variance -1. Nothing without variance, data or program. status: Success.
void prog_vardat_2d(float* data, float* vardat, long dim_1, long dim_2, float dummy, float ddummy,
                    NumProg* prog, int* pstatus);

// v * factor + constant on every valid pixel (every pixel when the dummy is not defined).
// Nothing when |factor - 1| <= 1e-9 and |constant| <= 1e-30, or for null data.
void transform_float_2d(float* data, long dim_1, long dim_2, float dummy, float ddummy,
                        float factor, float constant);

// Help text of the value and variance options, shown with the option listings.
const char* KivoImageShow();

// ---------------------------------------------------------------------------------------
// Output images
// ---------------------------------------------------------------------------------------

// Creates a new output image in ihb[blkno]: sets the interpolation mode from the aa and vw
// options, runs new_image_header and, unless the block's stream mode has IO_DontReadData,
// allocates Dim[1] x Dim[2] values set to Dummy and, when pcb->CreateVariance.V is on and
// ib[blkno].Memory.V is positive, as many variances set to -1. pTemplate (may be null) is
// the header block whose geometry, dummy, title, time and header copy the image inherits;
// InitFunction (may be null) is called after balancing. status: those of new_image_header
// and alloc_image_memory.
void NewImage(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[], ImageHeaderBlock ihb[],
              const ImageHeaderBlock* pTemplate, KivoImageFunction InitFunction, int* pstatus);

// Only new_image_header: a header block without memory.
void NewImageHeader(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                    ImageHeaderBlock ihb[], const ImageHeaderBlock* pTemplate,
                    KivoImageFunction InitFunction, int* pstatus);

// Initialises ihb[blkno] with image number num[blkno], takes over the template, balances,
// calls InitFunction, checks the orientation and the file: with IO_FileProtect the image is
// refused; with IO_Dummy or IO_DontReadWrite it is held without file; with an open stream it
// is held unless the file already has this image number in the chain and the stream mode has
// IO_ImageProtect, and a header copy of the template is written into its header. Without an
// open stream the header block does not hold an image (I stays 0).
// An output data type (type option) that the data-file library cannot write is refused
// before the file is looked at, with a message that names it.
// status: Success; the statuses of balance_header_block and InitFunction; InvalidOrientation;
// FileProtected; UnsupportedDataType; ImageProtected; the library's status.
void new_image_header(CommandBlock* pcb, ImageBlock ib[], int blkno, long num[],
                      ImageHeaderBlock ihb[], const ImageHeaderBlock* pTemplate,
                      KivoImageFunction InitFunction, int* pstatus);

// Looks ahead, before the image loop opens any file, at whether new_image_header would refuse
// image imnum of block blkno with ImageProtected, so that a program can say so before it asks
// its questions. 1 when the block's open mode protects images without replacing the file
// (IO_New) or refusing it whole (IO_FileProtect), the file that ib[blkno].Name designates for
// file number FileNumber exists, and the file holds image imnum in chain ib[blkno].Memory.V;
// fname (IO_len bytes, may be null) then gets the file's name as the refusal gives it. Else 0
// (and fname empty), also for a name with header-key references ("[Title,1]"), which
// designates its file only inside the loop, for "/dev/null", and for a file that cannot be
// read now (the loop reports it when it opens the file). The file is opened read-only and
// closed again: nothing is created, locked or changed. The error context is not changed.
// status: Success; Failed (null blocks); NotEnoughBlocks; the status of image_file_name.
int output_image_protected(CommandBlock* pcb, ImageBlock ib[], int blkno, long FileNumber,
                           long imnum, char* fname, int* pstatus);

// Allocates the image memory of *pihb for Dim[1] x Dim[2] pixels: resets LoopCount and
// ActualLoopCount, sets ImgByteLen and Dim[0..2] (Dim[0] = 2); Data filled with initdval
// when initdflag; with var, VarDat filled with initvval when initvflag. Zero pixels give
// null arrays. Memory that *pihb held before is released first. status: Success;
// OutOfRange for a negative size (nothing is changed); NotEnoughMemoryAvailable when the
// byte count does not fit or the memory cannot be had (the block then holds no arrays).
void alloc_image_memory(CommandBlock* pcb, const long* Dim, ImageHeaderBlock* pihb, float initdval,
                        int initdflag, int var, float initvval, int initvflag, int* pstatus);

// Conditions ihb[blkno] (not simulated, with ib[blkno].Ave), stamps its invalid pixels
// (mark_float_2d), writes its header keys (write_image_header), then its data into image
// ImNum of chain ib[blkno].Memory.V and, for a positive chain, its variance into chain
// -Memory.V with the key "Dummy" = -1; each array converted to the output data type and
// compressed as the cmpr option says (compression reset to none after each write). Nothing
// is written with IO_Dummy or IO_DontReadWrite. The data are changed in place.
// status: Success; HeaderNotInitialized when the block holds no image; the statuses of the
// conditioning; the library's status.
void WriteImage(CommandBlock* pcb, ImageBlock ib[], int blkno, ImageHeaderBlock ihb[],
                int* pstatus);

// Writes the header keys of the image ImNum of *pihb into the chain ImageChain of stream,
// after set_output_header_defaults and update_beam_params, in this order:
// "KivoDataVersion"; "Dummy", "DDummy", "Offset_1", "Offset_2"; "BSize_1", "BSize_2" (when
// set or either bin size is not 1); "PSize_1", "PSize_2", "WaveLength"; with the beam
// option given with a minus sign the normal geometry keys are deleted, else "Center_1",
// "Center_2", "SampleDistance" and "DetectorRotation_1..3" (deg) are written; with the beam
// option given the beam keys "BeamCenter_1", "BeamCenter_2", "BeamDistance",
// "DetectorTilt_1..3" (deg) are written, else deleted; "Title", "Time"; "RasterOrientation",
// "ProjectionType", "AxisType_1", "AxisType_2" when set and above 1 or a header copy exists;
// last the history lines "i0", whose failure is not reported. Unset values are not written.
// *pErrorValue (may be null) receives the library's error value. status: Success, the
// status of update_beam_params or the library's status.
void write_image_header(int stream, int ImageChain, CommandBlock* pcb, ImageHeaderBlock* pihb,
                        int* pErrorValue, int* pstatus);

// Impresses the module's fixed stamp pattern (80 rows x 8 columns, last pattern row on the
// array's row min(d_2, 80) - 1) on the invalid pixels of the first rows and columns: a
// marked invalid pixel becomes d + 0.5 * dd and so stays invalid. Nothing when the dummy is
// not defined.
void mark_float_2d(float* array, long d_1, long d_2, float d, float dd);

// Writes the float Value under keyword into the header of image ihb[blkno].ImNum, chain
// pcb->ib[blkno].Memory.V, of the block's stream (nothing with IO_Dummy or
// IO_DontReadWrite). status: Success; HeaderNotInitialized when the block holds no image;
// the library's status.
void WriteHeaderFloat(CommandBlock* pcb, int blkno, ImageHeaderBlock ihb[], const char* keyword,
                      float Value, int* pstatus);

// Releases the image of ihb[blkno] (free_image_memory).
void FreeImage(CommandBlock* pcb, int blkno, ImageHeaderBlock ihb[]);

// Releases the header copy, Data, VarDat and the value and variance programs of *pihb;
// Dim becomes 0, 0, 0, ImgByteLen, I and the loop counts 0. The geometry stays.
void free_image_memory(ImageHeaderBlock* pihb);

#endif
