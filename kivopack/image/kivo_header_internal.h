// Helpers shared by the sources of the header-block module.
#ifndef ORBIS_KIVO_HEADER_INTERNAL_H
#define ORBIS_KIVO_HEADER_INTERNAL_H

#include <span>

#include "ipol.h"
#include "kivo_header.h"

struct SXParams;

namespace kivo_header_internal {

constexpr const char* ModuleName = "KivoImage";

// Processing settings (rori, clips, constant, factor, programs, Bin, Gnaw, Shift) back to
// their initial values and flags. The programs are forgotten, not released.
void reset_processing(ImageHeaderBlock* pihb);

// The tolerance that goes with a dummy value: the rule of DDSET (ipol.h) in float.
inline float default_ddummy(float dummy) { return static_cast<float>(DDSET(dummy)); }

// ---- The header fields ------------------------------------------------------------------
//
// One row per field of a header block that a header key carries (and the two shifts, which
// no header carries), with how the key's text is read into the field and when and how the
// field is written. The rows are in the order in which an output header carries the keys
// after "KivoDataVersion"; reading, the listing and the finiteness check follow it.

// How the text of a key becomes the field.
enum class KeyRead { None, Float, Line, Orientation, Projection, Axis };
// How the field is written: a float, an angle with the unit "deg", a text, a number, the
// name of a projection or of an axis type.
enum class KeyWrite { None, Float, Degrees, Line, Long, Projection, Axis };
// When a key is written: when set; bin size (set or either bin size not 1); normal
// geometry (deleted when the beam was given with a minus sign); beam geometry (deleted when
// the beam was not given); a word that only a value above 1 or a passed header copy brings.
enum class KeyWhen { Set, BinSize, Normal, Beam, AboveOne };

struct HeaderField {
  const char* name;  // as listed: "Offset[1]"
  const char* key;   // header key, null for a field that no header carries
  KeyRead read;
  KeyWrite write;
  KeyWhen when;
  // The field: exactly one of these is set; arrays with element `index`.
  IO_float ImageHeaderBlock::*f = nullptr;
  IO_float (ImageHeaderBlock::*f3)[3] = nullptr;
  IO_float (ImageHeaderBlock::*f4)[4] = nullptr;
  IO_line ImageHeaderBlock::*line = nullptr;
  IO_long ImageHeaderBlock::*l = nullptr;
  IO_long (ImageHeaderBlock::*l3)[3] = nullptr;
  int index = 0;

  constexpr bool is_float() const { return f || f3 || f4; }
  constexpr bool is_line() const { return line != nullptr; }
};

std::span<const HeaderField> header_fields();

// The field of a row in a header block; the row must hold a field of that type.
IO_float& float_field(ImageHeaderBlock& h, const HeaderField& k);
const IO_float& float_field(const ImageHeaderBlock& h, const HeaderField& k);
IO_long& long_field(ImageHeaderBlock& h, const HeaderField& k);
const IO_long& long_field(const ImageHeaderBlock& h, const HeaderField& k);
// The flag I of the row's field.
int field_flag(const ImageHeaderBlock& h, const HeaderField& k);

// Checks that every float field of header_fields() is a finite number. On failure composes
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
