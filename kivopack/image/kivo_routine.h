// KivoRoutine: reference systems and the coordinate ranges of sets of images.
//
// A position on an image is described in one of eight reference systems. Each gives, per
// image coordinate j (1 the fast index, 2 the slow one), an offset Off and a step Ps:
//   the coordinate of pixel index i is  W = (i + Off) * Ps            (WORLD)
//   the index of coordinate W is        i = W / Ps - Off              (INDEX)
// Pixel index i runs from 0 to Dim[j]-1 and covers the index interval [i-0.5, i+0.5).
//
// With O = Offset[j], C = Center[j] (pixel coordinates), B = BinSiz[j], P = PixSiz[j] (m),
// S = SampleDistance (m) and W = WaveLength (m) of a header block:
//   system        Off            Ps                     needs set
//   1 array       0.5            1                      nothing
//   2 image       O + 0.5        1                      O
//   3 center      O - C + 0.5    1                      O, C
//   4 region      O + 0.5        B                      O
//   5 real        O + 0.5        P  (m)                 O, P
//   6 normal      O - C + 0.5    P  (m)                 O, P, C
//   7 tangens     O - C + 0.5    P / S                  O, P, C, S
//   8 kivo        O - C + 0.5    (1e-9 / W) * (P / S)   O, P, C, S, W
// The kivo system measures the small-angle scattering vector s = 2 sin(theta)/lambda in 1/nm.
// Off and Ps are single precision; in the kivo system P / S is a single-precision quotient,
// 1e-9 / W a double, and their product is rounded to single precision.
//
// The range routines take arrays Off_1, Ps_1, Off_2, Ps_2 indexed by image block number
// (block 0 the output image) and the header blocks ihb of the same blocks. Images whose
// header block has DoNotScale set take no part in a range. Image numbers above the last
// block (pcb->ImgBlkLen - 1) are not looked at, just as those below 0.
//
// Errors are reported under the module name "KivoRoutine". A coordinate number other than 1
// or 2, a range mode other than 1 or 2 and an output image outside the blocks are programming
// errors: a message on standard error and the process ends with exit code -1.
#ifndef ORBIS_KIVO_ROUTINE_H
#define ORBIS_KIVO_ROUTINE_H

#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_option.h"

// ---------------------------------------------------------------------------------------
// Index and coordinate
// ---------------------------------------------------------------------------------------

constexpr float INDEXSTART = 0.0f;    // index of the first pixel
constexpr float LOWERBORDER = -0.5f;  // lower border of a pixel relative to its index
constexpr float DAI = 0.5f;           // array coordinate minus array index
constexpr float ARRAYSTART = 0.5f;    // array coordinate of the first pixel's centre
constexpr double WaveLength0 = 1e-9;  // m; 1e-9 / WaveLength is the wavenumber in 1/nm

// Coordinate of index i, and index of coordinate w, in a system (Off, Ps).
constexpr float WORLD(float i, float Off, float Ps) { return (i + Off) * Ps; }
constexpr float INDEX(float w, float Off, float Ps) { return w / Ps - Off; }

// A value w of the reference system R in the user system U of the same image, and back.
constexpr float REF2USER(float w, float OffR, float PsR, float OffU, float PsU) {
  return (w / PsR - OffR + OffU) * PsU;
}
constexpr float USER2REF(float w, float OffR, float PsR, float OffU, float PsU) {
  return (w / PsU - OffU + OffR) * PsR;
}
// A length (difference of values) from R to U, and back.
constexpr float DREF2DUSER(float dw, float PsR, float PsU) { return dw * PsU / PsR; }
constexpr float DUSER2DREF(float dw, float PsR, float PsU) { return dw * PsR / PsU; }

// Offset, bin size, pixel size and centre of one coordinate after binning by a factor b > 0:
// the array start (0.5) plus the lower border (-0.5) is 0, so the offset divides by b.
inline void AREBIN(float* Offset, float* BinSiz, float* PixSiz, float* Center, long b) {
  const float factor = static_cast<float>(b);
  *Offset = (*Offset + ARRAYSTART + LOWERBORDER) / factor - ARRAYSTART - LOWERBORDER;
  *BinSiz *= factor;
  *PixSiz *= factor;
  *Center = (*Center + ARRAYSTART + LOWERBORDER) / factor - ARRAYSTART - LOWERBORDER;
}

// ---------------------------------------------------------------------------------------
// Reference systems
// ---------------------------------------------------------------------------------------

// *Off and *Ps of coordinate (1 or 2) of header block ihb[blockno] in system RSys
// (IO_Array .. IO_Kivo). status: Success; Failed after
//   "GetReferenceC : Missing parameters for the chosen reference system (<name>)\n"
// on standard error when a needed value is not set, or is set but unusable (a value that is
// not finite, a pixel or bin size of 0, a distance or wavelength that is not positive, a step
// that over- or underflows single precision; a second line then names the value);
//   "GetReferenceC : Unknown reference system <RSys>\n" for RSys outside 1..8;
// Failed for null pointers, a negative block number or a coordinate other than 1 or 2.
// *Off and *Ps are changed only on success. blockno must index ihb.
void GetReferenceC(long RSys, const ImageHeaderBlock ihb[], int coordinate, int blockno, float* Off,
                   float* Ps, int* pstatus);

// Both coordinates of GetReferenceC; coordinate 2 only when coordinate 1 succeeded.
void GetReference(long RSys, int blockno, const ImageHeaderBlock ihb[], float* Off_1, float* Off_2,
                  float* Ps_1, float* Ps_2, int* pstatus);

// ---------------------------------------------------------------------------------------
// Ranges of a set of images
// ---------------------------------------------------------------------------------------

// The extent of image k along coordinate j runs from the lower border of its first pixel to
// the upper border of its last, (Off[k] - 0.5) * Ps[k] to (Off[k] + Dim[j] - 0.5) * Ps[k],
// ordered so that *W1 <= *W3.
//
// *W1, *W3: the union (GetLargeRectangle) or intersection (GetSmallRectangle) of the extents
// of the images MinImage..MaxImage along InCoordinate (arrays Off_1/Ps_1 for 1, Off_2/Ps_2
// for 2), starting from the extent of image OutImage along OutCoordinate, or, for a
// negative OutImage, from the extent of image MinImage. The output image itself and images
// with DoNotScale are skipped. An intersection that is empty has *W1 > *W3. Images with an
// offset or step that is not finite, or a step of 0, are skipped with a message on standard
// error.
void GetLargeRectangle(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
                       int InCoordinate, int OutImage, int MinImage, int MaxImage,
                       const float Off_1[], const float Ps_1[], const float Off_2[],
                       const float Ps_2[], float* W1, float* W3);
void GetSmallRectangle(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
                       int InCoordinate, int OutImage, int MinImage, int MaxImage,
                       const float Off_1[], const float Ps_1[], const float Off_2[],
                       const float Ps_2[], float* W1, float* W3);

// Index ranges of all images for one coordinate. mode 1: the intersection of the images
// (GetSmallRectangle) narrowed further by the given limits W1In (if W1InI) and W3In (if
// W3InI); mode 2: the union (GetLargeRectangle) widened by them.
// With an output image o (OutImage >= 0), along OutCoordinate:
//   *Imin, *Imax  first and last output pixel touched by the range, within 0..Dim-1 (an
//                 empty range has *Imin > *Imax);
//   *Wmin, *Wmax  coordinates of their centres; *DW the coordinate step per output pixel;
//   f1[o], f3[o]  index of the lower border of pixel *Imin and upper border of *Imax;
//   Df[o]         index step per output pixel.
// For every other image k (not DoNotScale), along InCoordinate: f1[k], f3[k] the indices of
// the range's lower and upper border, Df[k] the index step of image k per output pixel (the
// whole range when there is no output image or at most one output pixel).
// Without an output image *Imin, *Imax are 0, -1 and *Wmin, *Wmax, *DW 0. With TestBit the
// values are traced on standard output.
void GetLinearRange(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int OutCoordinate,
                    int InCoordinate, int OutImage, int MinImage, int MaxImage, int W1InI,
                    float W1In, int W3InI, float W3In, const float Off_1[], const float Ps_1[],
                    const float Off_2[], const float Ps_2[], float f1[], float f3[], float Df[],
                    int* Imin, int* Imax, float* Wmin, float* Wmax, float* DW, int mode);

// GetLinearRange for coordinate 1 and then coordinate 2, with output image 0, no limits and
// the given mode (1 intersection, 2 union). With the output image alone (MaxImage <
// MinImage): Imin 0, Imax Dim-1, Wmin Off*Ps, Wmax (Dim-1+Off)*Ps and DW Ps per coordinate.
void GetImageRange(const CommandBlock* pcb, const ImageHeaderBlock ihb[], int MinImage,
                   int MaxImage, const float Off_1[], const float Off_2[], const float Ps_1[],
                   const float Ps_2[], float f1_1[], float f3_1[], float Df_1[], float f1_2[],
                   float f3_2[], float Df_2[], int* Imin_1, int* Imax_1, int* Imin_2, int* Imax_2,
                   float* Wmin_1, float* Wmax_1, float* DW_1, float* Wmin_2, float* Wmax_2,
                   float* DW_2, int mode);

// ---------------------------------------------------------------------------------------
// Asking for the image blocks
// ---------------------------------------------------------------------------------------

// Takes the file names and image numbers of the image blocks block_1st..block_lst (0 the
// output) from the positional arguments or, with prompting on, from the user (see
// kivo_prompt.h; answers are read from pcb->infile):
//  1. every input block k from max(block_1st, 1) on: "Input sequence <k>" (default
//     "input.ixa" for block 1, the name of block k-1 otherwise), an open mode of 6
//     (IO_Old | IO_FileProtect) unless given; its file is opened and its smallest and
//     largest image number become First and Last where they were not given;
//  2. with block_1st < 1 the output: an open mode of 8 (IO_ImageProtect) unless given;
//     "Output sequence" (default the given name, else, with an Extension and inputs, input
//     block 1's file name without path, final ".gz" and extension, followed by Extension,
//     else "output.ixa");
//  3. input block 1: "First image of input sequence 1", "Last image of input sequence 1"
//     (default its first image unless the command line goes on), "Increment of input
//     sequence 1" (default 1); the header of that first image is read into ihb[1]
//     (ReadImageHeader);
//  4. further input blocks: "First image of input sequence <k>";
//  5. the output: its header block ihb[0] is built (NewImageHeader with ihb[1] as template
//     when block 1 holds an image, and InitFunction) with image number First of the output
//     or of block 1; then "Output dummy, e.g. <Dummy>", "Output dimension 1, e.g. <Dim[1]>"
//     and "Output dimension 2, e.g. <Dim[2]>" into the output's dum and dim options;
//  6. the input files are closed.
// ihb needs pcb->ImgBlkLen header blocks. status: Success; NotEnoughBlocks when block_lst
// is not a block; the status of a prompt (Abort, ...), of opening, searching or reading a
// file, of building the output header block or of closing, at the first failure. When the
// image-number array cannot be allocated the process ends with exit code -1 after "ERROR:
// Failed to allocate <n> bytes". Errors are reported under the module name "KivoRoutine".
void ArgvBlocks(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[],
                KivoImageFunction InitFunction, const char* Extension, int block_1st, int block_lst,
                int* pstatus);

// "KivoRoutine : V1.54 2016-04-01"
const char* KivoRoutineVersion();

#endif
