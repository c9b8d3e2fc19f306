// The invalid-pixel rules and interpolation settings of the pixel-interpolation module, seen
// from the image sources. Kept apart because the interpolation header and the header-block
// header both define the variance dummy and cannot meet in one source.
#ifndef ORBIS_KIVO_IMAGE_PIXEL_H
#define ORBIS_KIVO_IMAGE_PIXEL_H

struct CommandBlock;

namespace kivo_image_internal {

// |d| > max(dd, 0.1): the dummy marks invalid pixels.
bool dummy_defined(float d, float dd);
// v is invalid: |v - d| <= dd and the dummy is defined.
bool is_dummy(float v, float d, float dd);
// Interpolation mode and weighting from the run's aa and vw options; with TestBit above 1
// prints "Interpolation mode is set to %s.\n".
void set_interpolation_mode(const CommandBlock* pcb);

}  // namespace kivo_image_internal

#endif
