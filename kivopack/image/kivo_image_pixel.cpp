// Bridges to the pixel-interpolation module (see kivo_image_pixel.h).
#include "kivo_image_pixel.h"

#include <cstdio>

#include "ipol.h"
#include "kivo_option.h"

namespace kivo_image_internal {

// These wrap the interpolation module's macros, so that the image sources can use its dummy rules
// without its header.
bool dummy_defined(float d, float dd) { return DUMMYDEFINED(d, dd); }

bool is_dummy(float v, float d, float dd) { return DUMMY(v, d, dd); }

void set_interpolation_mode(const CommandBlock* pcb) {
  // The trace names the mode value that Ipolmode returns; weighting is by variance when vw is set.
  const int mode = Ipolmode(pcb->AntiAliased.V ? IPOL_ANTIALIASED : IPOL_NORMAL);
  Ipolweight(pcb->VarianceWeight.V ? IPOL_WEIGHTED : IPOL_EQUAL);
  if (pcb->TestBit > 1) std::printf("Interpolation mode is set to %s.\n", Ipolmode2str(mode));
}

}  // namespace kivo_image_internal
