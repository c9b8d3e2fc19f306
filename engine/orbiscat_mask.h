// Masks of the output image: the pixels a measurement cannot use. A mask is one byte per
// pixel (non-zero = masked), row i_2 starting at i_2 * Dim_1, made of
//  - a beamstop: a disc of given radius (m, in the detector plane) around the point where
//    the primary beam meets the detector, optionally with a holder arm of given width (m)
//    from the beam centre straight to one edge of the image;
//  - the gaps of a tiled detector: along axis j, modules of module_j pixels separated by
//    gap_j pixels, the first module starting at pixel 0;
//  - a mask image read from an Ixa file (non-zero = masked).
// A pixel belongs to the disc or the arm when its centre does (boundary included).
// Masked pixels are written as the output dummy.
#ifndef ORBIS_ORBISCAT_MASK_H
#define ORBIS_ORBISCAT_MASK_H

#include <vector>

// Edge towards which the beamstop arm runs: increasing or decreasing index along axis 1 or 2.
enum MaskArmEdge { ArmNone = 0, ArmPlus1 = 1, ArmMinus1 = -1, ArmPlus2 = 2, ArmMinus2 = -2 };

// The edge named by text: "+1" (or "1"), "-1", "+2" (or "2"), "-2", surrounding blanks
// ignored. ArmNone for any other text.
int mask_arm_edge(const char* text);

// What to mask. A radius of 0 means no beamstop, a width of 0 no arm; module_j 0 means no
// gaps along axis j.
struct MaskSpec {
  double beamstop_radius_m = 0.0;
  double arm_width_m = 0.0;
  int arm_edge = ArmPlus1;
  long module_1 = 0, module_2 = 0, gap_1 = 0, gap_2 = 0;
};

// The image grid: dimensions, pixel sizes (m) and the beam centre as a fractional pixel index
// (index i has its centre at i).
struct MaskGrid {
  long dim_1, dim_2;
  double pix_1_m, pix_2_m;
  double beam_1, beam_2;
};

// Sets the bytes of rows row_begin to row_end - 1 of mask (Dim_1 * Dim_2 bytes) that the
// beamstop, its arm or the module gaps cover to 1; leaves the others as they are.
void mask_rows(unsigned char* mask, const MaskGrid& grid, const MaskSpec& spec, long row_begin,
               long row_end);

// Reads the first image of the Ixa file name and sets the bytes of *pmask (resized to
// dim_1 * dim_2 if it is empty) of its non-zero pixels to 1. Only a regular file is opened
// (a FIFO or a device is refused at once); the dimensions are compared from the header
// before any data are read or inflated. A file that cannot be opened or read: "ERROR:
// Cannot read the mask file <name>" (": it is no regular file" added for a FIFO or a
// device) on standard error, FileNotFound. Other dimensions than dim_1 x dim_2:
// "ERROR: The mask file <name> has <n1> x <n2>[ x <n3>...] pixels, the output image <dim_1> x
// <dim_2>", OutOfRange. Success otherwise.
void mask_read_file(const char* name, long dim_1, long dim_2, std::vector<unsigned char>* pmask,
                    int* pstatus);

// Writes dummy into every pixel of rows row_begin to row_end - 1 of data whose mask byte is
// set. Returns the number of such pixels.
long mask_apply_rows(float* data, const unsigned char* mask, long dim_1, long row_begin,
                     long row_end, float dummy);

#endif
