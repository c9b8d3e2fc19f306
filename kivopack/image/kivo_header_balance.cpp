// Balancing: the options of an image block laid over a header block, then the missing
// geometry derived from the known one.
#include <cmath>
#include <cstdio>
#include <new>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_header.h"
#include "kivo_header_internal.h"
#include "kivo_input.h"
#include "kivo_replacekey.h"
#include "numio.h"
#include "raster.h"
#include "sx.h"

using namespace kivo_header_internal;

namespace {

constexpr const char* kRoutine = "balance_header_block";

// What one balancing needs to evaluate an option for its block.
struct Balance {
  const CommandBlock* pcb;
  const ImageBlock* ib;
  const long* num;
  int blkno;
  ImageHeaderBlock* pihb;
  int* pstatus;

  // Evaluates a float option text; values that must be finite (all but the clips) are
  // refused beyond the float range instead of being carried on as infinities.
  bool float_value(const char* text, IO_float* field, bool finite = true) const {
    const float v = floatkeyvalue(text, pcb, ib, num, blkno, pstatus);
    if (*pstatus != Success) return false;
    if (finite && !std::isfinite(v)) {
      std::snprintf(KivoImageMessage(), KivoImageMessageLen, "%.960s is not a finite number", text);
      SetKivoErrorMessage(KivoImageMessage());
      *pstatus = FloatingPointError;
      return false;
    }
    *field = {v, -1};
    return true;
  }
  bool float_option(const IO_flexp& opt, IO_float* field, bool finite = true) const {
    return !opt.I || float_value(opt.V, field, finite);
  }
  // name: the parameter as the user knows it, for a number given with a unit.
  bool long_option(const IO_lvexp& opt, IO_long* field, const char* name = nullptr) const {
    if (!opt.I) return true;
    const long v = longkeyvalue(opt.V, pcb, ib, num, blkno, pstatus);
    if (*pstatus == UnknownUnit && name != nullptr) {
      integer_unit_reason(name, opt.V, KivoImageMessage(), KivoImageMessageLen);
      SetKivoErrorMessage(KivoImageMessage());
    }
    if (*pstatus != Success) return false;
    *field = {v, -1};
    return true;
  }
  bool line_option(const IO_line& opt, long npar, IO_line* field) const {
    if (!opt.I) return true;
    linekeyvalue(field->V, sizeof field->V, opt.V, npar, pcb, ib, num, blkno, pstatus);
    if (*pstatus != Success) return false;
    field->I = -1;
    return true;
  }
};

// Compiles a value program named `name` (variables in `vars`) from an option text.
template <class... Vars>
bool compile_program(const Balance& b, const IO_flexp& opt, const char* name, IO_prog* prog,
                     Vars... vars) {
  if (!opt.I) return true;
  char text[IO_len];
  linekeyvalue(text, sizeof text, opt.V, 1, b.pcb, b.ib, b.num, b.blkno, b.pstatus);
  if (*b.pstatus != Success) return false;
  EditLine(Collapse | UnComment, text);
  // Compiling replaces any program of the same name: release the block's own first so
  // that it never holds a pointer to a released program.
  int errval = 0;
  if (prog->V) num_rmprog(prog->V, &errval);
  *prog = {nullptr, 0};
  errval = 0;
  NumProg* compiled =
      num_str2prog(name, text, nullptr, &errval, static_cast<int>(sizeof...(vars)), vars...);
  if (!compiled) {
    *b.pstatus = errval2status(errval);
    if (*b.pstatus == Success) *b.pstatus = ProgramError;
    SetKivoErrorMessage(opt.V);
    return false;
  }
  *prog = {compiled, -1};
  return true;
}

// Dummy and tolerance: a dummy without tolerance gets the default one, a tolerance below
// the default is raised to it; the options then win.
bool balance_dummy(const Balance& b, const ImageBlock& opts) {
  ImageHeaderBlock& h = *b.pihb;
  if (!h.Dummy.I) {
    h.Dummy = {0.0f, 1};
    h.DDummy = {0.1f, 1};
  } else {
    const float dd = default_ddummy(h.Dummy.V);
    if (!h.DDummy.I) {
      h.DDummy = {dd, 1};
    } else if (h.DDummy.V < dd) {
      h.DDummy.V = dd;
    }
  }
  if (opts.Dummy.I) {
    if (!b.float_value(opts.Dummy.V, &h.Dummy)) return false;
    h.DDummy = {default_ddummy(h.Dummy.V), -1};
  }
  return b.float_option(opts.DDummy, &h.DDummy);
}

// Dimensions (no flags in the header block), clips (infinite limits are meaningful),
// constant and factor.
bool balance_size_and_scale(const Balance& b, const ImageBlock& o, ImageHeaderBlock& h) {
  for (int k = 0; k < 3; ++k) {
    if (!o.Dim[k].I) continue;
    IO_long dim{};
    char name[64];
    if (b.blkno == 0)
      std::snprintf(name, sizeof name, "output dimension %d", k);
    else
      std::snprintf(name, sizeof name, "dimension %d of image block %d", k, b.blkno);
    if (!b.long_option(o.Dim[k], &dim, name)) return false;
    h.Dim[k] = dim.V;
  }
  return b.float_option(o.MinClip, &h.MinClip, false) &&
         b.float_option(o.MaxClip, &h.MaxClip, false) && b.float_option(o.Const, &h.Const) &&
         b.float_option(o.Factor, &h.Factor);
}

// The value programs, named after the block: "oval"/"oerr" for the output, "i<k>val"/"i<k>err"
// for input block k.
bool balance_programs(const Balance& b, const ImageBlock& o, ImageHeaderBlock& h) {
  char valname[32], errname[32];
  if (b.blkno == 0) {
    std::snprintf(valname, sizeof valname, "oval");
    std::snprintf(errname, sizeof errname, "oerr");
  } else {
    std::snprintf(valname, sizeof valname, "i%uval", static_cast<unsigned>(b.blkno));
    std::snprintf(errname, sizeof errname, "i%uerr", static_cast<unsigned>(b.blkno));
  }
  return compile_program(b, o.Val, valname, &h.Val, valname) &&
         compile_program(b, o.ErrVal, errname, &h.ErrVal, valname, errname);
}

// Binning and gnawing; the output's shift comes from the command option, evaluated for
// block 0.
bool balance_binning(const Balance& b, const ImageBlock& o, ImageHeaderBlock& h) {
  for (int k = 0; k < 3; ++k) {
    if (!b.long_option(o.Bin[k], &h.Bin[k])) return false;
  }
  for (int k = 0; k < 3; ++k) {
    if (!b.long_option(o.Gnaw[k], &h.Gnaw[k])) return false;
  }
  if (b.blkno == 0) {
    const Balance out{b.pcb, b.ib, b.num, 0, b.pihb, b.pstatus};
    for (int k = 0; k < 3; ++k) {
      if (!out.float_option(b.pcb->Shift[k], &h.Shift[k])) return false;
    }
  }
  return true;
}

// The raster geometry: offsets not known are 0, then the options.
bool balance_raster(const Balance& b, const ImageBlock& o, ImageHeaderBlock& h) {
  for (int k = 0; k < 3; ++k) {
    if (!h.Offset[k].I) h.Offset[k] = {0.0f, 1};
  }
  for (int k = 0; k < 3; ++k) {
    if (!b.float_option(o.Offset[k], &h.Offset[k]) || !b.float_option(o.Center[k], &h.Center[k]) ||
        !b.float_option(o.BeamCenter[k], &h.BeamCenter[k]) ||
        !b.float_option(o.BinSiz[k], &h.BinSiz[k]) || !b.float_option(o.PixSiz[k], &h.PixSiz[k])) {
      return false;
    }
    if (o.AxisType[k].I) h.AxisType[k] = {o.AxisType[k].V, -1};
  }
  return true;
}

// Distances, wavelength, rotations, tilts and the texts.
bool balance_experiment(const Balance& b, const ImageBlock& o, ImageHeaderBlock& h) {
  if (!b.float_option(o.SampleDistance, &h.SampleDistance) ||
      !b.float_option(o.BeamDistance, &h.BeamDistance) ||
      !b.float_option(o.WaveLength, &h.WaveLength)) {
    return false;
  }
  for (int k = 0; k < 4; ++k) {
    if (!b.float_option(o.DetRot[k], &h.DetRot[k]) ||
        !b.float_option(o.DetTilt[k], &h.DetTilt[k])) {
      return false;
    }
  }
  return b.line_option(o.Title, 0, &h.Title) && b.line_option(o.Time, 0, &h.Time);
}

// The orientation option, a number or an order that names one.
bool balance_orientation(const Balance& b, const ImageBlock& o, ImageHeaderBlock& h) {
  if (!o.Orientation.I) return true;
  char text[IO_len];
  linekeyvalue(text, sizeof text, o.Orientation.V, 1, b.pcb, b.ib, b.num, b.blkno, b.pstatus);
  if (*b.pstatus != Success) return false;
  int errval = 0;
  const long ori = raster_str2number(3, text, nullptr, &errval);
  if (errval) {
    // Evaluation errors of a number arrive offset by 1000; anything else is an order
    // that does not name an orientation.
    *b.pstatus = errval >= 1000 ? errval2status(errval - 1000) : InvalidOrientation;
    if (*b.pstatus == Success) *b.pstatus = InvalidOrientation;
    SetKivoErrorMessage(text);
    return false;
  }
  h.Orientation = {ori, -1};
  h.rori = ori;
  return true;
}

// The options of the block over what the header block holds, in a fixed order; false at the
// first that fails.
bool balance_options(const Balance& b) {
  const ImageBlock& o = b.ib[b.blkno];
  ImageHeaderBlock& h = *b.pihb;
  // Where the image comes from.
  if (b.num) h.ImNum = b.num[b.blkno];
  h.Stream = o.Stream;
  h.StreamOpenMode = o.StreamOpenMode;

  if (!balance_size_and_scale(b, o, h) || !balance_programs(b, o, h) || !balance_binning(b, o, h) ||
      !balance_dummy(b, o) || !balance_raster(b, o, h) || !balance_experiment(b, o, h) ||
      !balance_orientation(b, o, h)) {
    return false;
  }
  if (o.Projection.I) h.Projection = {o.Projection.V, -1};
  return true;
}

// The missing geometry derived from the known one.
bool complete_geometry(const Balance& b) {
  if (!geometry_is_finite(*b.pihb)) {
    *b.pstatus = Failed;
    return false;
  }
  SXParams params;
  if (!complete_params(b.pcb, b.pihb, &params, b.pstatus)) return false;
  ImageHeaderBlock completed = *b.pihb;
  kivo_params2header(&completed, &params, b.pstatus);
  if (*b.pstatus != Success) {
    report_copy_error("kivo_params2header", *b.pstatus);
    return false;
  }
  // A nearly grazing detector can put a derived centre beyond the float range.
  if (!geometry_is_finite(completed)) {
    *b.pstatus = Failed;
    return false;
  }
  *b.pihb = completed;
  return true;
}

}  // namespace

void balance_header_block(CommandBlock* pcb, int blkno, const long num[], ImageBlock ib[],
                          ImageHeaderBlock ihb[], int* pstatus) {
  if (!pstatus) return;
  *pstatus = Success;
  SetKivoError(ModuleName, kRoutine, nullptr);
  if (!pcb || !ib || !ihb) {
    *pstatus = Failed;
    return;
  }
  if (pcb->TestBit) std::printf(" %s (blkno = %d)\n", kRoutine, blkno);
  if (blkno < 0 || blkno >= pcb->ImgBlkLen) {
    std::snprintf(KivoImageMessage(), KivoImageMessageLen, "block %d does not exist", blkno);
    SetKivoErrorMessage(KivoImageMessage());
    *pstatus = NotEnoughBlocks;
    return;
  }
  try {
    const Balance b{pcb, ib, num, blkno, &ihb[blkno], pstatus};
    if (balance_options(b)) complete_geometry(b);
  } catch (const std::bad_alloc&) {
    sx_debug_set(0);
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void BalanceHeaderBlock(CommandBlock* pcb, ImageBlock ib[], int blkno, const long num[],
                        ImageHeaderBlock ihb[], int* pstatus) {
  balance_header_block(pcb, blkno, num, ib, ihb, pstatus);
}
