// KivoImage header blocks: one image in memory with its settings and geometry.
//
// An ImageHeaderBlock holds an image's data and variance arrays, where the image comes from
// (stream, image number), how often the image loop used it, the processing settings that
// apply to it (clipping, binning, value programs) and its geometry (offsets, pixel sizes,
// point of normal incidence, distance, wavelength, rotations, orientation, projection, axis
// types, beam centre, beam distance, tilts). Every parameter carries a flag I:
//    0  the value is a default,
//    1  the value was read from a file header or filled in by the framework,
//   -1  the value was set from an option of the image block.
// Code that asks whether a value is set tests I for non-zero.
//
// Coordinate arrays are indexed from 1: element 1 belongs to the first (fast) image
// coordinate, element 2 to the second, element 3 of rotations and tilts to the third axis.
// In Bin, Gnaw and Shift element 0 holds the number of dimensions, 2.
//
// Geometry precedence after balancing: option of the image block (flag -1) over file header
// or template (flag 1) over values derived from the known ones over the initial defaults.
//
// Units: lengths in m, angles in rad, centres, beam centres and offsets in pixel coordinates.
//
// Errors of this module are reported under the module name "KivoImage".
#ifndef ORBIS_KIVO_HEADER_H
#define ORBIS_KIVO_HEADER_H

#include <cstddef>

#include "ipol.h"  // VarDummy and the dummy rules of pixel values
#include "kivo_option.h"

struct SXParams;  // a detector parameter set (sx.h)

// ---------------------------------------------------------------------------------------
// Header keywords of the image geometry
// ---------------------------------------------------------------------------------------

constexpr const char* KKivoDataVersion = "KivoDataVersion";
constexpr const char* KIVODATAVERSION = "2.40";  // value of the first key of every output
constexpr const char* KDummy = "Dummy";
constexpr const char* KDDummy = "DDummy";
constexpr const char* KOffset_1 = "Offset_1";
constexpr const char* KOffset_2 = "Offset_2";
constexpr const char* KBinSiz_1 = "BSize_1";
constexpr const char* KBinSiz_2 = "BSize_2";
constexpr const char* KPixSiz_1 = "PSize_1";
constexpr const char* KPixSiz_2 = "PSize_2";
constexpr const char* KWaveLength = "WaveLength";
constexpr const char* KCenter_1 = "Center_1";
constexpr const char* KCenter_2 = "Center_2";
constexpr const char* KSampleDistance = "SampleDistance";
constexpr const char* KDetRot_1 = "DetectorRotation_1";
constexpr const char* KDetRot_2 = "DetectorRotation_2";
constexpr const char* KDetRot_3 = "DetectorRotation_3";
constexpr const char* KBeamCenter_1 = "BeamCenter_1";
constexpr const char* KBeamCenter_2 = "BeamCenter_2";
constexpr const char* KBeamDistance = "BeamDistance";
constexpr const char* KDetTilt_1 = "DetectorTilt_1";
constexpr const char* KDetTilt_2 = "DetectorTilt_2";
constexpr const char* KDetTilt_3 = "DetectorTilt_3";
constexpr const char* KTitle = "Title";
constexpr const char* KTime = "Time";
constexpr const char* KOrientation = "RasterOrientation";
constexpr const char* KProjection = "ProjectionType";
constexpr const char* KAxisType_1 = "AxisType_1";
constexpr const char* KAxisType_2 = "AxisType_2";
constexpr const char* KImage = "Image";
constexpr const char* KGeneral = "General";
constexpr const char* KIndexOrder = "IndexOrder";
constexpr const char* KValueI0 = "Intensity0";
constexpr const char* KValueI1 = "Intensity1";
constexpr const char* KValueTime = "ExposureTime";

// Values of "ProjectionType" and "AxisType_n" (compared without regard to case).
constexpr const char* VProjectionKivo = "Kivo";
constexpr const char* VProjectionWaxs = "Waxs";
constexpr const char* VAxisTypeDistance = "Distance";
constexpr const char* VAxisTypeAngle = "Angle";
constexpr const char* VAxisTypeNumerator = "Numerator";

// ---------------------------------------------------------------------------------------
// The header block
// ---------------------------------------------------------------------------------------

// One image in memory. Data, VarDat, the programs Val and ErrVal and the header copy named
// by Header belong to the block (released by free_image_memory of the image output module).
struct ImageHeaderBlock {
  int blkno;                // number of the image block this header block belongs to
  int I;                    // non-zero while the block holds a valid image
  long ImNum;               // image number
  int Stream;               // stream of the image's file, -1 none
  long StreamOpenMode;      // open-mode bits of that stream
  long LoopCount;           // image loop steps since the memory was allocated
  long ActualLoopCount;     // image loop steps in which the image was computed
  size_t ImgByteLen;        // size of Data in bytes
  long Dim[4];              // Dim[0] = 2 dimensions, Dim[1], Dim[2] sizes; Dim[3] unused
  float* Data;              // Dim[1] x Dim[2] values, first coordinate fastest
  float* VarDat;            // variances in the same layout, or null
  int DoNotScale;           // a program must not rescale this image
  IO_line Header;           // name of an in-memory copy of the complete file header
  long rori;                // raster orientation given by the ori option
  IO_float MinClip;         // lower clipping limit
  IO_float MaxClip;         // upper clipping limit
  IO_float Const;           // constant added to every valid value
  IO_float Factor;          // factor applied to every valid value
  IO_prog Val;              // program that recomputes every value
  IO_prog ErrVal;           // program that recomputes every variance
  IO_long Bin[3];           // binning factors
  IO_long Gnaw[3];          // half-widths of the region invalidated around invalid pixels
  IO_float Shift[3];        // shift of the output image (shft)
  IO_float Dummy;           // value that marks invalid pixels
  IO_float DDummy;          // tolerance around Dummy
  IO_float Offset[3];       // offsets of the pixel raster [pixel]
  IO_float Center[3];       // point of normal incidence [pixel coordinates]
  IO_float BinSiz[3];       // detector pixels covered by one pixel
  IO_float PixSiz[3];       // pixel sizes [m]
  IO_float SampleDistance;  // sample to point of normal incidence [m]
  IO_float WaveLength;      // [m]
  IO_float DetRot[4];       // detector rotations 1..3 [rad]
  IO_line Title;
  IO_line Time;
  IO_long Orientation;     // raster orientation number 1..16
  IO_long Projection;      // IO_ProKivo, IO_ProWaxs or IO_NoPro
  IO_long AxisType[3];     // IO_AxisTypeDistance, ...Angle, ...Numerator or IO_NoAxisType
  IO_float BeamCenter[3];  // where the primary beam hits the detector [pixel coordinates]
  IO_float BeamDistance;   // sample to beam centre [m]
  IO_float DetTilt[4];     // detector tilts 1..3 [rad]
};

// ---------------------------------------------------------------------------------------
// Initialising and copying
// ---------------------------------------------------------------------------------------

// Initialises ihb[blkno]: blkno, Stream -1, no data, rori 1, MinClip/MaxClip the most
// negative/positive float, Const 0, Factor 1, no programs, Bin 2,1,1, Gnaw 2,0,0,
// Shift 2,0,0, Dummy 0, DDummy 0, Offset 0, Center 0, BinSiz 1, PixSiz 1, SampleDistance 1,
// WaveLength 1, DetRot 0, empty Title and Time, Orientation 1, Projection IO_ProKivo,
// AxisType IO_AxisTypeDistance, BeamCenter 0, BeamDistance 1, DetTilt 0; all flags 0.
void init_header_block(ImageHeaderBlock ihb[], int blkno);

// Makes *pout a new image shaped like *pin: ImNum = ImageNumber, Stream -1,
// StreamOpenMode 0, the given loop counts, ImgByteLen, Dim[0..2] and Data; from *pin
// DoNotScale, the header-copy name and flag, Dummy, DDummy, Title, Time and the geometry
// (geo_header_copy). Processing settings are reset to their initial values. blkno, I and
// VarDat of *pout are left alone. Copied non-zero flags become 1.
void template_header_block(long ImageNumber, long LoopCount, long ActualLoopCount,
                           size_t ImgByteLen, const long* Dim, float* Data,
                           const ImageHeaderBlock* pin, ImageHeaderBlock* pout);

// Copies value and flag (non-zero flags become 1) of Offset, Center, BinSiz, PixSiz,
// AxisType, BeamCenter, SampleDistance, BeamDistance, WaveLength, DetRot, DetTilt,
// Orientation and Projection from *pin to *pout. Nothing for a null pointer.
void geo_header_copy(const ImageHeaderBlock* pin, ImageHeaderBlock* pout);

// ---------------------------------------------------------------------------------------
// Balancing: the options of an image block laid over a header block
// ---------------------------------------------------------------------------------------

// Applies the options of image block blkno to ihb[blkno] and completes its geometry. Each
// option that is given is evaluated with header-key replacement for block blkno (num: the
// current image number of every block) and sets its field with flag -1, in this order:
// image number and stream, dimensions, clips, constant, factor, the value programs "oval"
// / "oerr" (input block N: "i<N>val" / "i<N>err"), binning and gnawing, the shift (output
// block only), dummy and tolerance, offsets, centres, beam centres, bin sizes, pixel
// sizes, axis types, distances, wavelength, rotations and tilts, title and time,
// orientation, projection; then the missing geometry is derived from the known one.
// Dummy rules: no dummy gives Dummy 0 and DDummy 0.1; a set DDummy is raised to
// max(0.1, |Dummy| * 1e-5); the dum option sets Dummy and that default tolerance, ddum
// then overrides the tolerance.
// status: Success; the status of a failed evaluation or key replacement (the substituted
// text as message); FloatingPointError for an option value beyond the float range
// ("<text> is not a finite number"; clips may be infinite); InvalidOrientation (or the
// evaluation status of a number) for an orientation that does not convert and the converted
// evaluator status of a program that does not compile (the text as message);
// NotEnoughBlocks for a block that does not exist ("block %d does not exist"); Failed for
// null pointers, for a geometry value of the header block that is not finite ("<field> is
// not a finite number", also when a derived value leaves the float range), for a failed
// copy to or from the parameter set ("kivo_header2params: error (status=%d)\n" or
// "kivo_params2header: error (status=%d)\n") and, with the parameter set's error text,
// when the completion fails. Values that are physically wrong but finite (a wavelength of
// 0, a negative distance) are taken as given; what is derived from them stays finite. The
// header block is left partly balanced on failure.
void balance_header_block(CommandBlock* pcb, int blkno, const long num[], ImageBlock ib[],
                          ImageHeaderBlock ihb[], int* pstatus);
// The same with the public argument order.
void BalanceHeaderBlock(CommandBlock* pcb, ImageBlock ib[], int blkno, const long num[],
                        ImageHeaderBlock ihb[], int* pstatus);

// ---------------------------------------------------------------------------------------
// Header block and detector parameter set
// ---------------------------------------------------------------------------------------

// Resets *pparams and fills it from *pihb, flags included (dimensions always marked set,
// raster regions 0 and unset). When no tilt is set and SampleDistance or BeamDistance is
// set, all three rotations are marked set, so that the beam description is derived from
// them; otherwise the rotation flags are those of the header block. status: Success,
// Failed for a null pointer.
void kivo_header2params(const ImageHeaderBlock* pihb, SXParams* pparams, int* pstatus);

// The reverse copy of all fields and flags, doubles narrowed to float; Dim[1] and Dim[2]
// only when the set marks them set. status: Success, Failed for a null pointer.
void kivo_params2header(ImageHeaderBlock* pihb, const SXParams* pparams, int* pstatus);

// Copies only beam centre, beam distance and tilts of the set into the header block.
// status: Success, Failed for a null pointer.
void kivo_beamparams2header(ImageHeaderBlock* pihb, const SXParams* pparams, int* pstatus);

// Recomputes beam centre, beam distance and tilts of *pihb from its other geometry (used
// just before an output header is written, after the per-image function may have changed
// centre, distance or rotations). status: Success; a failed copy with its status and
// "kivo_header2params: error (status=%d)\n" or "kivo_beamparams2header: error
// (status=%d)\n" as message; Failed with the parameter set's error text; Failed with
// "<field> is not a finite number" when a geometry value, given or derived, is not finite
// (*pihb is then left unchanged).
void update_beam_params(CommandBlock* pcb, ImageHeaderBlock* pihb, int* pstatus);

// Fills what every output header carries: an unset Dummy becomes 0, an unset DDummy
// max(0.1, |Dummy| * 1e-5), unset Offset[1] and Offset[2] 0; each then has flag 1.
void set_output_header_defaults(ImageHeaderBlock* pihb);

// Brings every header block that holds an image (I non-zero) to raster orientation ori,
// data, variance and geometry in place, in block order. status: Success; a failed copy
// with its status and "kivo_header2params: error (status=%d)\n" or "kivo_params2header:
// error (status=%d)\n" as message; Failed with the parameter set's error text when the
// reordering fails (also when Data is shorter than its dimensions say).
void kivo_tf_all_images(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[], long ori,
                        int* pstatus);

// ---------------------------------------------------------------------------------------
// Messages and listings
// ---------------------------------------------------------------------------------------

// Trace listing of every field of *pihb on standard output. Nothing for null.
void PrintImageHeaderBlock(const ImageHeaderBlock* pihb);

// The image modules' message buffer (1024 characters, always terminated): error texts
// that are registered as error message are composed here.
constexpr int KivoImageMessageLen = 1024;
char* KivoImageMessage();

#endif
