// Helpers shared by the sources of the header-block module.
#ifndef ORBIS_KIVO_HEADER_INTERNAL_H
#define ORBIS_KIVO_HEADER_INTERNAL_H

#include <span>

#include "kivo_header.h"

struct SXParams;

namespace kivo_header_internal {

constexpr const char* ModuleName = "KivoImage";

// Processing settings (rori, clips, constant, factor, programs, Bin, Gnaw, Shift) back to
// their initial values and flags. The programs are forgotten, not released.
void reset_processing(ImageHeaderBlock* pihb);

// The tolerance that goes with a dummy value: max(0.1, |dummy| * 1e-5).
float default_ddummy(float dummy);

// A float field of the geometry with the name under which it is listed.
struct GeoField {
  const char* name;
  IO_float ImageHeaderBlock::*scalar;       // a single value, or
  IO_float (ImageHeaderBlock::*array3)[3];  // element `index` of a 3-element array, or
  IO_float (ImageHeaderBlock::*array4)[4];  // element `index` of a 4-element array
  int index;
};

// Every float value of the geometry and the invalid-pixel marks, in listing order.
std::span<const GeoField> geo_fields();
const IO_float& geo_value(const ImageHeaderBlock& ihb, const GeoField& f);

// Checks that every value of geo_fields() is a finite number. On failure composes
// "<field> is not a finite number" in KivoImageMessage, registers it and returns false.
bool geometry_is_finite(const ImageHeaderBlock& ihb);

// Header block -> parameter set -> completion (sx_tf_img, same set in and out, rotation flag
// 1) with the tracing switched on above TestBit 1. On failure registers the message
// ("kivo_header2params: error (status=%d)\n" or the set's error text) and sets *pstatus.
// Returns true when *pparams holds the completed set.
bool complete_params(const CommandBlock* pcb, const ImageHeaderBlock* pihb, SXParams* pparams,
                     int* pstatus);

// Composes "<routine>: error (status=%d)\n" in KivoImageMessage and registers it.
void report_copy_error(const char* routine, int status);
// Registers the text of a parameter-set error value (also left in KivoImageMessage).
void report_sx_error(int errval);

}  // namespace kivo_header_internal

#endif
