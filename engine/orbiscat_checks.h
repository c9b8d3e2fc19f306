// The values of a run checked before anything is written.
//
// Every number the run takes is evaluated with its units against the quantity its parameter
// declares (the options table, the positional parameters) and refused, with the parameter
// named, the value as typed and what would fit, on standard error ("ERROR: ...") and in the
// error report (the value as typed as its message), when
//  - it does not evaluate: the evaluator's status ("The value of -dre is no number: nan");
//  - its units give another dimension: UnknownUnit ("wavelength: 5_deg is an angle; give a
//    length (0.1_nm, 1_Ao) or a photon energy (12.4_keV)");
//  - it is impossible: OutOfRange. A sample thickness, a number of incoming photons or a
//    photon energy that is not positive, a transmission not above 0 and at most 1, a
//    volume fraction outside [0, 1), a degree of polarization outside [0, 1], a saturation
//    count that is not whole, a module gap given without the module size of its axis; a
//    flux, dark count rate, count-rate limit, background time, total time or q of interest
//    below 0 (0: none) and a signal-to-noise threshold not above 0.
// A plain number keeps its meaning (metres, radians, ...). A wavelength given as a photon
// energy (12.4_keV) is replaced by lambda = hc/E in metres, with h and c of the evaluator's
// constant table.
//
// Values that are possible but implausible are questioned on standard error ("WARNING: ...",
// with the likely fix) and the run goes on unchanged: an angle (detector rotation, pchi,
// ppsi) over 2 pi without a unit, a pixel size over 5 mm or under 1 um, a wavelength outside
// 0.001 to 2 nm, a sample distance under 1 cm or over 100 m, a sphere radius over 10 um or
// one without a unit over 1e-3 (m). The option -warn switches these warnings off.
//
// A value that refers to a header key ("[Key]") is known only per image and is not checked
// here. Other checks of the same values (positive geometry, model parameters, planning
// options) stay where they were and run later.
#ifndef ORBIS_ORBISCAT_CHECKS_H
#define ORBIS_ORBISCAT_CHECKS_H

#include <span>
#include <string>
#include <vector>

#include "kivo_option.h"

// The state of the checks of one run.
struct OrbiscatChecks {
  CommandBlock* pcb = nullptr;
  bool warnings = true;             // the option "warn"
  std::vector<std::string> warned;  // each warning is given once
  std::string photon_energy;        // the wavelength as typed, when it was a photon energy
};

// Starts the checks of a run. status: Success, or that of reading the option "warn".
void orbiscat_checks_init(OrbiscatChecks* checks, CommandBlock* pcb, int* pstatus);

// What a value must look like to pass without a warning.
enum class OrbiscatPlausible { Any, PixelSize, Distance, Wavelength, Angle };

// A float-expression parameter of the output image block as the program declares it: its
// name in messages, its value, the quantity it takes (ParameterQuantity) and its plausible
// range.
struct OrbiscatQuantity {
  const char* name;
  IO_flexp* value;
  int quantity;
  OrbiscatPlausible plausible = OrbiscatPlausible::Any;
};

// Refuses one parameter whose value does not evaluate or whose units do not fit, right after
// it was taken, so that a run fed from a pipe stops at the answer that was wrong; judging
// and converting follow with orbiscat_check_geometry_values.
void orbiscat_check_value(const OrbiscatQuantity& parameter, int* pstatus);

// The parameters that describe the detector (output dummy, pixel sizes, centres, sample
// distance, wavelength, rotations), before the header block is built from them. A photon
// energy given for a parameter of QuantityWavelength is replaced by the wavelength in metres.
void orbiscat_check_geometry_values(OrbiscatChecks* checks,
                                    std::span<const OrbiscatQuantity> parameters, int* pstatus);

// The radius and Schulz parameter of a sphere model text (the option "rad"); other models
// are checked where they are computed.
void orbiscat_check_model(OrbiscatChecks* checks, const char* text, int* pstatus);

// One float-expression program option by name.
void orbiscat_check_option(OrbiscatChecks* checks, const char* name, int* pstatus);

// A value of the program option name known only with its image (a header-key reference):
// refused as orbiscat_check_option refuses an impossible value (message naming the option,
// OutOfRange); Success for a value within the option's limits or an option without any.
void orbiscat_check_limit(const char* name, double value, int* pstatus);

// Every float-expression program option and the module gaps.
void orbiscat_check_options(OrbiscatChecks* checks, int* pstatus);

#endif
