// Header blocks: initialising, copying, the detector parameter set, common orientation.
#include "kivo_header.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_header_internal.h"
#include "sx.h"

namespace kivo_header_internal {

namespace {

// Copies a text with its flag; texts are cut to 1023 characters and a set flag becomes 1.
void copy_line(const IO_line& in, IO_line* out) {
  // Copying with "%s" takes the text literally, percent signs included, and always ends it with a
  // null inside out->V.
  std::snprintf(out->V, sizeof out->V, "%s", in.V);
  out->I = in.I ? 1 : 0;
}

// Works for IO_float and IO_long alike: the value is copied as it is, and a flag of, say, 5
// becomes 1.
template <class T>
void copy_flagged(const T& in, T* out) {
  out->V = in.V;
  out->I = in.I ? 1 : 0;
}

using H = ImageHeaderBlock;

// Each row builder below sets one member pointer; designated initialisers leave the others null.
// float_of and long_of pick the field by which pointer is set.
constexpr HeaderField flt(const char* name, const char* key, KeyWhen when, IO_float H::*f) {
  return {.name = name,
          .key = key,
          .read = KeyRead::Float,
          .write = KeyWrite::Float,
          .when = when,
          .f = f};
}
// Element i of a three-element float array, such as Offset[1].
constexpr HeaderField flt3(const char* name, const char* key, KeyWhen when, IO_float (H::*a)[3],
                           int i) {
  return {.name = name,
          .key = key,
          .read = KeyRead::Float,
          .write = KeyWrite::Float,
          .when = when,
          .f3 = a,
          .index = i};
}
// Element i of a four-element angle array, written as degrees.
constexpr HeaderField angle(const char* name, const char* key, KeyWhen when, IO_float (H::*a)[4],
                            int i) {
  return {.name = name,
          .key = key,
          .read = KeyRead::Float,
          .write = KeyWrite::Degrees,
          .when = when,
          .f4 = a,
          .index = i};
}
// A row without a key: nothing is read or written for it, yet it is listed and checked for
// finiteness like the others.
constexpr HeaderField unkeyed(const char* name, IO_float (H::*a)[3], int i) {
  return {.name = name,
          .key = nullptr,
          .read = KeyRead::None,
          .write = KeyWrite::None,
          .when = KeyWhen::Set,
          .f3 = a,
          .index = i};
}
constexpr HeaderField text(const char* name, const char* key, IO_line H::*line) {
  return {.name = name,
          .key = key,
          .read = KeyRead::Line,
          .write = KeyWrite::Line,
          .when = KeyWhen::Set,
          .line = line};
}
// The read and write kinds are chosen per row, since Orientation and Projection each need their
// own.
constexpr HeaderField word(const char* name, const char* key, KeyRead r, KeyWrite w,
                           IO_long H::*l) {
  return {.name = name, .key = key, .read = r, .write = w, .when = KeyWhen::AboveOne, .l = l};
}
// Element i of AxisType, whatever the row's name.
constexpr HeaderField axis(const char* name, const char* key, int i) {
  return {.name = name,
          .key = key,
          .read = KeyRead::Axis,
          .write = KeyWrite::Axis,
          .when = KeyWhen::AboveOne,
          .l3 = &H::AxisType,
          .index = i};
}

// The row order is the order of the listing and of the finiteness check, so the first non-finite
// row is the one named. Element 0 of the arrays has no row.
constexpr HeaderField kHeaderFields[] = {
    flt("Dummy", KDummy, KeyWhen::Set, &H::Dummy),
    flt("DDummy", KDDummy, KeyWhen::Set, &H::DDummy),
    flt3("Offset[1]", KOffset_1, KeyWhen::Set, &H::Offset, 1),
    flt3("Offset[2]", KOffset_2, KeyWhen::Set, &H::Offset, 2),
    flt3("BinSiz[1]", KBinSiz_1, KeyWhen::BinSize, &H::BinSiz, 1),
    flt3("BinSiz[2]", KBinSiz_2, KeyWhen::BinSize, &H::BinSiz, 2),
    flt3("PixSiz[1]", KPixSiz_1, KeyWhen::Set, &H::PixSiz, 1),
    flt3("PixSiz[2]", KPixSiz_2, KeyWhen::Set, &H::PixSiz, 2),
    flt("WaveLength", KWaveLength, KeyWhen::Set, &H::WaveLength),
    flt3("Center[1]", KCenter_1, KeyWhen::Normal, &H::Center, 1),
    flt3("Center[2]", KCenter_2, KeyWhen::Normal, &H::Center, 2),
    flt("SampleDistance", KSampleDistance, KeyWhen::Normal, &H::SampleDistance),
    angle("DetRot[1]", KDetRot_1, KeyWhen::Normal, &H::DetRot, 1),
    angle("DetRot[2]", KDetRot_2, KeyWhen::Normal, &H::DetRot, 2),
    angle("DetRot[3]", KDetRot_3, KeyWhen::Normal, &H::DetRot, 3),
    flt3("BeamCenter[1]", KBeamCenter_1, KeyWhen::Beam, &H::BeamCenter, 1),
    flt3("BeamCenter[2]", KBeamCenter_2, KeyWhen::Beam, &H::BeamCenter, 2),
    flt("BeamDistance", KBeamDistance, KeyWhen::Beam, &H::BeamDistance),
    angle("DetTilt[1]", KDetTilt_1, KeyWhen::Beam, &H::DetTilt, 1),
    angle("DetTilt[2]", KDetTilt_2, KeyWhen::Beam, &H::DetTilt, 2),
    angle("DetTilt[3]", KDetTilt_3, KeyWhen::Beam, &H::DetTilt, 3),
    unkeyed("Shift[1]", &H::Shift, 1),
    unkeyed("Shift[2]", &H::Shift, 2),
    text("Title", KTitle, &H::Title),
    text("Time", KTime, &H::Time),
    word("Orientation", KOrientation, KeyRead::Orientation, KeyWrite::Long, &H::Orientation),
    word("Projection", KProjection, KeyRead::Projection, KeyWrite::Projection, &H::Projection),
    axis("AxisType[1]", KAxisType_1, 1),
    axis("AxisType[2]", KAxisType_2, 2),
};

// The field of a row, for a const or a mutable header block.
template <class Block>
auto& float_of(Block& h, const HeaderField& k) {
  // A single float member wins, then a three-element array; any other row is taken as a
  // four-element angle array. For example, the Offset[2] row yields h.Offset[2].
  if (k.f) return h.*k.f;
  if (k.f3) return (h.*k.f3)[k.index];
  return (h.*k.f4)[k.index];
}

template <class Block>
auto& long_of(Block& h, const HeaderField& k) {
  // A single long member, else element index of AxisType, the only array the axis rows point to.
  if (k.l) return h.*k.l;
  return (h.*k.l3)[k.index];
}

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const HeaderField> header_fields() { return kHeaderFields; }

// The const and mutable overloads share one template, so both resolve a row the same way.
IO_float& float_field(ImageHeaderBlock& h, const HeaderField& k) { return float_of(h, k); }
const IO_float& float_field(const ImageHeaderBlock& h, const HeaderField& k) {
  return float_of(h, k);
}
IO_long& long_field(ImageHeaderBlock& h, const HeaderField& k) { return long_of(h, k); }
const IO_long& long_field(const ImageHeaderBlock& h, const HeaderField& k) { return long_of(h, k); }

int field_flag(const ImageHeaderBlock& h, const HeaderField& k) {
  if (k.is_float()) return float_of(h, k).I;
  if (k.is_line()) return (h.*k.line).I;
  return long_of(h, k).I;
}

// Only float rows are tested, and their flags do not count: an unset field holding a NaN fails as
// well. The message names the row, e.g. "SampleDistance is not a finite number".
bool geometry_is_finite(const ImageHeaderBlock& ihb) {
  for (const HeaderField& f : kHeaderFields) {
    if (f.is_float() && !std::isfinite(float_of(ihb, f).V)) {
      std::snprintf(KivoImageMessage(), KivoImageMessageLen, "%s is not a finite number", f.name);
      SetKivoErrorMessage(KivoImageMessage());
      return false;
    }
  }
  return true;
}

// The processing fields go to neutral values with every flag 0: clipping over the whole float
// range, Const 0, Factor 1, no value arrays, binning 1, no gnawing and no shift.
void reset_processing(ImageHeaderBlock* p) {
  p->rori = 1;
  p->MinClip = {-FLT_MAX, 0};
  p->MaxClip = {FLT_MAX, 0};
  p->Const = {0.0f, 0};
  p->Factor = {1.0f, 0};
  p->Val = {nullptr, 0};
  p->ErrVal = {nullptr, 0};
  // Element 0 holds the number of dimensions.
  p->Bin[0] = {2, 0};
  p->Bin[1] = {1, 0};
  p->Bin[2] = {1, 0};
  p->Gnaw[0] = {2, 0};
  p->Gnaw[1] = {0, 0};
  p->Gnaw[2] = {0, 0};
  p->Shift[0] = {2.0f, 0};
  p->Shift[1] = {0.0f, 0};
  p->Shift[2] = {0.0f, 0};
}

// The message, trailing newline included, goes into the shared buffer that KivoImageMessage
// returns.
void report_copy_error(const char* routine, int status) {
  std::snprintf(KivoImageMessage(), KivoImageMessageLen, "%s: error (status=%d)\n", routine,
                status);
  SetKivoErrorMessage(KivoImageMessage());
}

void report_sx_error(int errval) {
  sx_errval2str(KivoImageMessage(), KivoImageMessageLen, errval);
  SetKivoErrorMessage(KivoImageMessage());
}

// The header becomes a parameter set, then sx_tf_img runs with no data, zero items, orientation 0
// and the set as both input and output. A nonzero return is a failure, with its sx text as
// message. The debug level set for TestBit above 1 is reset to 0 on every path.
bool complete_params(const CommandBlock* pcb, const ImageHeaderBlock* pihb, SXParams* pparams,
                     int* pstatus) {
  if (pcb && pcb->TestBit > 1) sx_debug_set(8);
  bool ok = false;
  kivo_header2params(pihb, pparams, pstatus);
  if (*pstatus != Success) {
    report_copy_error("kivo_header2params", *pstatus);
  } else {
    int errval = 0;
    if (sx_tf_img(pparams, nullptr, nullptr, 0, pparams, nullptr, nullptr, 0, 0, 1, &errval)) {
      report_sx_error(errval);
      *pstatus = Failed;
    } else {
      ok = true;
    }
  }
  sx_debug_set(0);
  return ok;
}

}  // namespace kivo_header_internal

using namespace kivo_header_internal;

// One buffer serves the whole module and each message overwrites the last, so the routines that
// write it are not reentrant.
char* KivoImageMessage() {
  static char message[KivoImageMessageLen] = "";
  return message;
}

// ---------------------------------------------------------------------------------------
// Initialising and copying
// ---------------------------------------------------------------------------------------

void init_header_block(ImageHeaderBlock ihb[], int blkno) {
  // A null array or a negative number is ignored; blkno must index an existing element of ihb.
  if (!ihb || blkno < 0) return;
  ImageHeaderBlock* p = &ihb[blkno];
  std::memset(static_cast<void*>(p), 0, sizeof *p);  // every flag 0, no memory, empty texts
  // From here on values are set but flags stay 0, so a fresh block holds defaults such as
  // SampleDistance 1 that count as not given.
  p->blkno = blkno;
  p->Stream = -1;
  reset_processing(p);
  // Element 0 of each array gets the same default as elements 1 and 2.
  for (int k = 0; k < 3; ++k) {
    p->BinSiz[k].V = 1.0f;
    p->PixSiz[k].V = 1.0f;
    p->AxisType[k].V = IO_AxisTypeDistance;
  }
  p->SampleDistance.V = 1.0f;
  p->WaveLength.V = 1.0f;
  p->Orientation.V = 1;
  p->Projection.V = IO_ProKivo;
  p->BeamDistance.V = 1.0f;
}

// Only the geometry goes over, every element of each array including element 0, with each flag
// normalised to 0 or 1. Dummy, the texts and the processing fields stay as they are.
void geo_header_copy(const ImageHeaderBlock* pin, ImageHeaderBlock* pout) {
  if (!pin || !pout) return;
  for (int k = 0; k < 3; ++k) {
    copy_flagged(pin->Offset[k], &pout->Offset[k]);
    copy_flagged(pin->Center[k], &pout->Center[k]);
    copy_flagged(pin->BinSiz[k], &pout->BinSiz[k]);
    copy_flagged(pin->PixSiz[k], &pout->PixSiz[k]);
    copy_flagged(pin->AxisType[k], &pout->AxisType[k]);
    copy_flagged(pin->BeamCenter[k], &pout->BeamCenter[k]);
  }
  copy_flagged(pin->SampleDistance, &pout->SampleDistance);
  copy_flagged(pin->BeamDistance, &pout->BeamDistance);
  copy_flagged(pin->WaveLength, &pout->WaveLength);
  for (int k = 0; k < 4; ++k) {
    copy_flagged(pin->DetRot[k], &pout->DetRot[k]);
    copy_flagged(pin->DetTilt[k], &pout->DetTilt[k]);
  }
  copy_flagged(pin->Orientation, &pout->Orientation);
  copy_flagged(pin->Projection, &pout->Projection);
}

// Makes pout a block for a new image: the caller's sizes and data pointer, pin's dummies, texts
// and geometry, and fresh processing fields.
void template_header_block(long ImageNumber, long LoopCount, long ActualLoopCount,
                           size_t ImgByteLen, const long* Dim, float* Data,
                           const ImageHeaderBlock* pin, ImageHeaderBlock* pout) {
  if (!pin || !pout) return;
  pout->ImNum = ImageNumber;
  // A template never inherits an open stream or its mode.
  pout->Stream = -1;
  pout->StreamOpenMode = 0;
  pout->LoopCount = LoopCount;
  pout->ActualLoopCount = ActualLoopCount;
  pout->ImgByteLen = ImgByteLen;
  // Without Dim, pout keeps its own dimensions.
  if (Dim) {
    for (int k = 0; k < 3; ++k) pout->Dim[k] = Dim[k];
  }
  // Only the pointer is stored; the data stay where the caller has them.
  pout->Data = Data;
  pout->DoNotScale = pin->DoNotScale;
  copy_line(pin->Header, &pout->Header);
  copy_flagged(pin->Dummy, &pout->Dummy);
  copy_flagged(pin->DDummy, &pout->DDummy);
  copy_line(pin->Title, &pout->Title);
  copy_line(pin->Time, &pout->Time);
  // Processing fields are never taken from pin.
  reset_processing(pout);
  geo_header_copy(pin, pout);
}

// ---------------------------------------------------------------------------------------
// Header block and detector parameter set
// ---------------------------------------------------------------------------------------

namespace {

SXD to_sxd(const IO_float& f) { return {static_cast<double>(f.V), f.I}; }

void from_sxd(const SXD& d, IO_float* f) {
  f->V = static_cast<float>(d.V);
  f->I = d.I;
}

}  // namespace

void kivo_header2params(const ImageHeaderBlock* pihb, SXParams* pparams, int* pstatus) {
  // Without a status pointer nothing is done at all.
  if (!pstatus) return;
  *pstatus = Success;
  if (!pihb || !pparams) {
    *pstatus = Failed;
    return;
  }
  const ImageHeaderBlock& h = *pihb;
  SXParams& s = *sx_new(pparams);
  s.pro = {static_cast<int>(h.Projection.V), h.Projection.I};
  s.ori = {h.Orientation.V, h.Orientation.I};
  s.axis1 = {static_cast<int>(h.AxisType[1].V), h.AxisType[1].I};
  s.axis2 = {static_cast<int>(h.AxisType[2].V), h.AxisType[2].I};
  // The dimensions always count as given, while the raster fields ras1 and ras2 are 0 and unset.
  s.dim1 = {h.Dim[1], 1};
  s.dim2 = {h.Dim[2], 1};
  s.off1 = to_sxd(h.Offset[1]);
  s.off2 = to_sxd(h.Offset[2]);
  s.bis1 = to_sxd(h.BinSiz[1]);
  s.bis2 = to_sxd(h.BinSiz[2]);
  s.ras1 = {0.0, 0};
  s.ras2 = {0.0, 0};
  s.pix1 = to_sxd(h.PixSiz[1]);
  s.pix2 = to_sxd(h.PixSiz[2]);
  s.cen1 = to_sxd(h.Center[1]);
  s.cen2 = to_sxd(h.Center[2]);
  s.dis = to_sxd(h.SampleDistance);
  s.rot1 = to_sxd(h.DetRot[1]);
  s.rot2 = to_sxd(h.DetRot[2]);
  s.rot3 = to_sxd(h.DetRot[3]);
  s.wvl = to_sxd(h.WaveLength);
  s.bcen1 = to_sxd(h.BeamCenter[1]);
  s.bcen2 = to_sxd(h.BeamCenter[2]);
  s.bdis = to_sxd(h.BeamDistance);
  s.tilt1 = to_sxd(h.DetTilt[1]);
  s.tilt2 = to_sxd(h.DetTilt[2]);
  s.tilt3 = to_sxd(h.DetTilt[3]);
  // With a known distance and no tilts the rotations, 0 unless given, count as known, so
  // that the beam description follows from them; given tilts instead leave the rotations
  // open so that they are derived from the tilts.
  const bool tilt_set = h.DetTilt[1].I || h.DetTilt[2].I || h.DetTilt[3].I;
  // Example: SampleDistance is given, there are no tilts and DetRot was never given. The three
  // rotations then go over with their values (0 after init_header_block) and flag 1.
  if (!tilt_set && (h.SampleDistance.I || h.BeamDistance.I)) {
    s.rot1.I = 1;
    s.rot2.I = 1;
    s.rot3.I = 1;
  }
}

// Every field goes over with its flag, given or not, except Dim, which changes only where the set
// marks a dimension as given. The status is that of the final beam copy.
void kivo_params2header(ImageHeaderBlock* pihb, const SXParams* pparams, int* pstatus) {
  if (!pstatus) return;
  *pstatus = Success;
  if (!pihb || !pparams) {
    *pstatus = Failed;
    return;
  }
  ImageHeaderBlock& h = *pihb;
  const SXParams& s = *pparams;
  h.Projection = {s.pro.V, s.pro.I};
  h.Orientation = {s.ori.V, s.ori.I};
  h.AxisType[1] = {s.axis1.V, s.axis1.I};
  h.AxisType[2] = {s.axis2.V, s.axis2.I};
  if (s.dim1.I) h.Dim[1] = s.dim1.V;
  if (s.dim2.I) h.Dim[2] = s.dim2.V;
  from_sxd(s.off1, &h.Offset[1]);
  from_sxd(s.off2, &h.Offset[2]);
  from_sxd(s.bis1, &h.BinSiz[1]);
  from_sxd(s.bis2, &h.BinSiz[2]);
  from_sxd(s.pix1, &h.PixSiz[1]);
  from_sxd(s.pix2, &h.PixSiz[2]);
  from_sxd(s.cen1, &h.Center[1]);
  from_sxd(s.cen2, &h.Center[2]);
  from_sxd(s.dis, &h.SampleDistance);
  from_sxd(s.rot1, &h.DetRot[1]);
  from_sxd(s.rot2, &h.DetRot[2]);
  from_sxd(s.rot3, &h.DetRot[3]);
  from_sxd(s.wvl, &h.WaveLength);
  kivo_beamparams2header(pihb, pparams, pstatus);
}

// Only the beam centre, beam distance and tilts change; the rest of the header is left alone.
void kivo_beamparams2header(ImageHeaderBlock* pihb, const SXParams* pparams, int* pstatus) {
  if (!pstatus) return;
  *pstatus = Success;
  if (!pihb || !pparams) {
    *pstatus = Failed;
    return;
  }
  from_sxd(pparams->bcen1, &pihb->BeamCenter[1]);
  from_sxd(pparams->bcen2, &pihb->BeamCenter[2]);
  from_sxd(pparams->bdis, &pihb->BeamDistance);
  from_sxd(pparams->tilt1, &pihb->DetTilt[1]);
  from_sxd(pparams->tilt2, &pihb->DetTilt[2]);
  from_sxd(pparams->tilt3, &pihb->DetTilt[3]);
}

void update_beam_params(CommandBlock* pcb, ImageHeaderBlock* pihb, int* pstatus) {
  if (!pstatus) return;
  *pstatus = Success;
  SetKivoError(ModuleName, "update_beam_params", nullptr);
  if (pcb && pcb->TestBit && pihb)
    std::printf(" %s (blkno = %d)\n", "update_beam_params", pihb->blkno);
  // A null block is registered as a failure of kivo_header2params.
  if (!pihb) {
    report_copy_error("kivo_header2params", Failed);
    *pstatus = Failed;
    return;
  }
  // The input is checked first, so a non-finite value fails with its field named.
  if (!geometry_is_finite(*pihb)) {
    *pstatus = Failed;
    return;
  }
  SXParams params;
  if (!complete_params(pcb, pihb, &params, pstatus)) return;
  // Works on a copy, so on any failure below the caller's block keeps its old beam values.
  ImageHeaderBlock updated = *pihb;
  kivo_beamparams2header(&updated, &params, pstatus);
  if (*pstatus != Success) {
    report_copy_error("kivo_beamparams2header", *pstatus);
    return;
  }
  // A nearly grazing detector can put the beam centre beyond the float range: refuse it
  // rather than write an infinity.
  if (!geometry_is_finite(updated)) {
    *pstatus = Failed;
    return;
  }
  *pihb = updated;
}

// Given values stay. A missing Dummy becomes 0, then a missing DDummy is derived from Dummy's
// value as it stands after that, and missing offsets 1 and 2 become 0; all are marked given.
void set_output_header_defaults(ImageHeaderBlock* pihb) {
  if (!pihb) return;
  if (!pihb->Dummy.I) pihb->Dummy = {0.0f, 1};
  if (!pihb->DDummy.I) pihb->DDummy = {default_ddummy(pihb->Dummy.V), 1};
  for (int k = 1; k <= 2; ++k) {
    if (!pihb->Offset[k].I) pihb->Offset[k] = {0.0f, 1};
  }
}

// ---------------------------------------------------------------------------------------
// Common orientation
// ---------------------------------------------------------------------------------------

namespace {

// Orients one header block in place; registers the failure and returns its status.
int orient_block(const CommandBlock* pcb, ImageHeaderBlock* pihb, long ori) {
  // The header becomes parameters, the data are reoriented in place with the parameters as both
  // input and output, and the parameters go back into the header.
  const bool trace = pcb && pcb->TestBit;
  int status = Success;
  SXParams params;
  if (trace) std::printf("  kivo_header2params\n");
  kivo_header2params(pihb, &params, &status);
  if (status != Success) {
    report_copy_error("kivo_header2params", status);
    return status;
  }
  long items = ixa_dim_product(pihb->Dim);
  // Never let the reordering run past an image that is smaller than its dimensions say.
  const long held = static_cast<long>(pihb->ImgByteLen / sizeof(float));
  // Example: Dim 100 x 20 needs 2000 items, but ImgByteLen 4000 holds 1000 floats, so 1000 are
  // reordered. Without data, or with ImgByteLen 0, the dimension product stands.
  if (pihb->Data && pihb->ImgByteLen > 0 && held < items) items = held;
  if (trace) std::printf("  sx_tf_img\n");
  int errval = 0;
  // Data and VarDat are both input and output with item size sizeof(float), so the image is
  // reordered in place for orientation ori.
  if (sx_tf_img(&params, pihb->Data, pihb->VarDat, items, &params, pihb->Data, pihb->VarDat,
                static_cast<long>(sizeof(float)), ori, 1, &errval)) {
    report_sx_error(errval);
    return Failed;
  }
  if (trace) std::printf("  kivo_params2header\n");
  // The transformed parameters are written back, including new dimensions where the set marks them
  // given.
  kivo_params2header(pihb, &params, &status);
  if (status != Success) report_copy_error("kivo_params2header", status);
  return status;
}

}  // namespace

void kivo_tf_all_images(CommandBlock* pcb, ImageBlock ib[], ImageHeaderBlock ihb[], long ori,
                        int* pstatus) {
  (void)ib;
  if (!pstatus) return;
  *pstatus = Success;
  SetKivoError(ModuleName, "kivo_tf_all_images", nullptr);
  const bool trace = pcb && pcb->TestBit;
  if (trace) std::printf("kivo_tf_all_images BEGIN\n");
  if (!pcb || !ihb) {
    // Null arguments are registered as a failure of kivo_header2params.
    report_copy_error("kivo_header2params", Failed);
    *pstatus = Failed;
  } else {
    if (pcb->TestBit > 1) sx_debug_set(8);
    for (int blk = 0; blk < pcb->ImgBlkLen && *pstatus == Success; ++blk) {
      if (ihb[blk].I) *pstatus = orient_block(pcb, &ihb[blk], ori);
    }
    // The debug level goes back to 0 after a failure too.
    sx_debug_set(0);
  }
  if (trace) {
    if (*pstatus == Success) {
      std::printf("kivo_tf_all_images END\n");
    } else {
      std::printf("kivo_tf_all_images END (status=%d)\n", *pstatus);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Listing
// ---------------------------------------------------------------------------------------

void PrintImageHeaderBlock(const ImageHeaderBlock* pihb) {
  // Fixed fields come first, then each table row by its name. Shift[0] is printed on its own
  // because the table has rows only for Shift[1] and Shift[2].
  if (!pihb) return;
  const ImageHeaderBlock& h = *pihb;
  std::printf("ImageHeaderBlock (blkno = %d)\n", h.blkno);
  std::printf("  I               = %d\n", h.I);
  std::printf("  ImNum           = %ld\n", h.ImNum);
  std::printf("  Stream          = %d\n", h.Stream);
  std::printf("  StreamOpenMode  = %#lx\n", static_cast<unsigned long>(h.StreamOpenMode));
  std::printf("  LoopCount       = %ld\n", h.LoopCount);
  std::printf("  ActualLoopCount = %ld\n", h.ActualLoopCount);
  std::printf("  ImgByteLen      = %zu\n", h.ImgByteLen);
  std::printf("  Dim             = %ld, %ld, %ld\n", h.Dim[0], h.Dim[1], h.Dim[2]);
  std::printf("  Data            = %p\n", static_cast<const void*>(h.Data));
  std::printf("  VarDat          = %p\n", static_cast<const void*>(h.VarDat));
  std::printf("  DoNotScale      = %d\n", h.DoNotScale);
  std::printf("  Header          = %s (I = %d)\n", h.Header.V, h.Header.I);
  std::printf("  rori            = %ld\n", h.rori);
  std::printf("  MinClip         = %g (I = %d)\n", h.MinClip.V, h.MinClip.I);
  std::printf("  MaxClip         = %g (I = %d)\n", h.MaxClip.V, h.MaxClip.I);
  std::printf("  Const           = %g (I = %d)\n", h.Const.V, h.Const.I);
  std::printf("  Factor          = %g (I = %d)\n", h.Factor.V, h.Factor.I);
  std::printf("  Val             = %p (I = %d)\n", static_cast<const void*>(h.Val.V), h.Val.I);
  std::printf("  ErrVal          = %p (I = %d)\n", static_cast<const void*>(h.ErrVal.V),
              h.ErrVal.I);
  for (int k = 0; k < 3; ++k) {
    std::printf("  Bin[%d]          = %ld (I = %d)\n", k, h.Bin[k].V, h.Bin[k].I);
  }
  for (int k = 0; k < 3; ++k) {
    std::printf("  Gnaw[%d]         = %ld (I = %d)\n", k, h.Gnaw[k].V, h.Gnaw[k].I);
  }
  std::printf("  Shift[0]        = %g (I = %d)\n", h.Shift[0].V, h.Shift[0].I);
  for (const HeaderField& f : header_fields()) {
    if (f.is_float()) {
      const IO_float& v = float_field(h, f);
      std::printf("  %-15s = %g (I = %d)\n", f.name, v.V, v.I);
    } else if (f.is_line()) {
      const IO_line& v = h.*f.line;
      std::printf("  %-15s = %s (I = %d)\n", f.name, v.V, v.I);
    } else {
      const IO_long& v = long_field(h, f);
      std::printf("  %-15s = %ld (I = %d)\n", f.name, v.V, v.I);
    }
  }
}
