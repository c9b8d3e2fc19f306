// Planning a measurement with orbiscat: counting noise, masks, a planning summary and the
// azimuthal average, each switched on by a program option (none of them given: the run and
// its output are exactly those without this module).
//
//   +nois        replace every expected count by a Poisson count (photons per pixel only)
//   -seed <n>    seed of the noise, an integer expression (default 1)
//   -sat <c>     saturation count (>= 1): counts above it are clipped (photons per pixel only)
//   -bsr <r>     beamstop radius in the detector plane, m (units allowed: "2_mm")
//   -bsw <w>     width of the beamstop's holder arm, m (0: no arm)
//   -bse <edge>  edge the arm runs to: +1, -1 (increasing, decreasing index along axis 1),
//                +2, -2 (along axis 2); default +1
//   -msz1 <n>, -msz2 <n>  module size in pixels along axis 1 / 2 of a tiled detector
//   -gap1 <n>, -gap2 <n>  gap between modules in pixels along axis 1 / 2 (default 0)
//   -mask <file> an Ixa mask image of the output's size; non-zero pixels are masked
//   +plan        print the planning summary after the computation of each image
//   -azim <file> write the azimuthal average into this text file (see orbiscat_azimuthal.h;
//                saturated pixels are left out);
//                a program whose pcb->MainData points to PlanningRecords gets it there
//                instead and writes it after the image
//   -rlim, -bgt, -snr, -snrq, -ttot   count-rate limit and signal-to-noise figures
//                (orbiscat_exposure.h, orbiscat_snr.h)
// Masked pixels are written as the output dummy, which must therefore be defined (not 0).
//
// The summary's counts (photons per pixel only): the largest count before any clipping and
// where it is, the median and total; with -sat the pixels above it and the longest exposure
// whose largest expected count stays below it (counts growing with the time); with -rlim
// the largest count rate against the limit; with a background the q range where the
// expected signal-to-noise ratio of the subtracted average reaches -snr, at -snrq that
// ratio and the exposure that reaches -snr (the background's time scaled with it), and with
// -ttot the best split of that time between sample and background.
#ifndef ORBIS_ORBISCAT_PLANNING_H
#define ORBIS_ORBISCAT_PLANNING_H

#include <cstdint>
#include <vector>

#include "kivo_header.h"
#include "kivo_option.h"
#include "orbiscat_azimuthal.h"

// What a counting detector does to the expected counts, in the run's order: the counting
// noise of the seed (orbiscat_noise.h), then the clipping at the saturation count. dummy and
// ddummy are the image's: those pixels (masked ones among them) are left as they are.
struct CountingSteps {
  bool noise = false;
  std::uint64_t seed = 1;
  bool saturate = false;
  float saturation = 0.0f;
  float dummy = 0.0f, ddummy = 0.0f;
};

// Applies steps to the dim_1 x dim_2 image data (rows shared among threads: the result does
// not depend on them) and returns the number of pixels clipped. The run's own counting
// step, so that data made from the run's expected counts equal its image bit for bit.
// start (may be null) holds noise_poisson_start of every pixel of data (orbiscat_noise.h),
// for a caller that counts the same expected image under many seeds.
long orbiscat_count_image(float* data, long dim_1, long dim_2, const CountingSteps& steps,
                          int threads, const double* start = nullptr);

// What a library caller keeps of a run: pcb->MainData points to one while the engine runs the
// image loop (null: nothing is kept and -azim writes its file at once).
struct PlanningRecords {
  AzimuthalResult average;      // the average of -azim, held until the image is written
  bool average_wanted = false;  // compute the average even without -azim (no file then)
  bool keep_expected = false;   // keep the counts before the counting steps
  // With keep_expected, for the last image: the image after the masks, before the noise
  // (empty when no counting step ran), and the steps the run applied to it.
  std::vector<float> expected;
  CountingSteps counting;
};

// The checks that must pass before any output is written: every planning option, against
// the output image as the positional parameters describe it (dimensions, dummy), and the
// mask file (it must be readable and of the output's size). Run between the positional
// parameters and the image loop; a value that refers to a header key is left to the check
// with each image. A wrong value prints a message naming it on standard error
// ("ERROR: ...") and sets OutOfRange (or the evaluator's status for a value that is no
// expression); FileNotFound for a mask file that cannot be read; Success otherwise.
void orbiscat_check_planning(CommandBlock* pcb, ImageBlock ib[], int* pstatus);

// The planning passes over the computed image ihb[0] (after the pattern and, without
// normalization, its conversion to photons per pixel): masks, noise, saturation (with the
// line "Saturation : %ld pixels clipped at %.10g counts" on standard output), the count-rate
// warning, the summary and the azimuthal average. background (null: none) holds the
// expected background counts of every pixel in photons (orbiscat_background.h): the
// background measurement that the signal-to-noise figures subtract. Does nothing when no
// planning option is given. Status as orbiscat_check_planning, Failed for an azimuthal file
// that cannot be written or a projection that cannot be set up, OutOfRange for a q of
// interest (-snrq) on no counting pixel, NotEnoughMemoryAvailable. The row passes run on up
// to threads threads (the image's, as orbiscat_pass_threads gives them for all its rows).
void orbiscat_planning(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[],
                       const float* background, int threads, int* pstatus);

#endif
