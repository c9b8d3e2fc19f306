// The geometry of every pixel beside the image, so that users can check their own
// integration against the program's, and what a NeXus output says beyond its header.
//
//   +gmap  writes three per-pixel maps of the output image's size (dim 1 fastest):
//            q             the modulus of the scattering vector at the pixel's centre, 1/nm
//                          (the q of the pattern and of the azimuthal average, qmap_q);
//            solid_angle   the solid angle of the pixel's rectangle seen from the sample, sr
//                          (the flat detector plane at the sample distance from the point of
//                          normal incidence);
//            polarization  the polarization factor applied to the pixel (-pol, -pchi,
//                          -ppsi); 1 everywhere with -dpol, which applies none.
//          A pixel whose direction has no scattering vector (beyond the horizon of a strongly
//          rotated detector) holds NaN in all three.
//          In a NeXus output the maps are the float32 datasets /entry/geometry_maps/q,
//          solid_angle and polarization (with @units). In an Ixa output they are images of
//          the output's image number in memories 2 (q), 3 (solid angle) and 4 (polarization),
//          read as memories 2 to 4; each has the keys Title (the map's name) and Units. A
//          TIFF output cannot hold them: the run is refused before the image is written.
//
// The NeXus output also takes, from each image, the model text and its parameters, the sample
// thickness, the saturation count (-sat, photons per pixel) and, when any mask option is used,
// the mask as NeXus pixel_mask bits (bit 0 the gaps between modules, bit 8 the beamstop, its
// arm and the mask file).
#ifndef ORBIS_ORBISCAT_GEOMAPS_H
#define ORBIS_ORBISCAT_GEOMAPS_H

#include <vector>

#include "kivo_header.h"
#include "kivo_option.h"
#include "orbiscat_mask.h"

struct GeometryMaps {
  std::vector<float> q;             // 1/nm
  std::vector<float> solid_angle;   // sr
  std::vector<float> polarization;  // 1
};

// The maps of the image of header block h (dimensions, pixel sizes, centre, offsets, distance,
// wavelength, rotations, orientation, projection) for the polarization P, chi, psi (rad) as the
// program takes them; apply_polarization false gives 1. Returns false when the projection or
// the polarization cannot be set up. The rows are shared among up to threads threads; every
// pixel is computed alone, so the maps do not depend on their number.
bool geomaps_compute(const ImageHeaderBlock& h, double P, double chi, double psi,
                     bool apply_polarization, GeometryMaps* maps, int threads = 1);

// Per image, after the planning passes: the run information of a NeXus output and, with
// +gmap, the maps into the output file. status: Success; OutOfRange with a message for a
// geometry the maps cannot be computed for, or for +gmap into a TIFF file; the data-file
// library's status when an Ixa map cannot be written; NotEnoughMemoryAvailable.
void orbiscat_geomaps(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus);

// The masks as NeXus pixel_mask bits for a NeXus output: mask (one byte per pixel, non-zero
// masked) and the mask options that made it, whose module gaps get bit 0.
void geomaps_note_mask(const std::vector<unsigned char>& mask, const MaskGrid& grid,
                       const MaskSpec& spec);

#endif
