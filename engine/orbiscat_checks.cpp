// The values of a run checked before anything is written.
#include "orbiscat_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_parameter.h"
#include "numio.h"
#include "orbiscat_image.h"
#include "orbiscat_options.h"

namespace {

// Module and routine names under which every refusal is recorded in the error report by
// SetKivoError.
constexpr const char* kModule = "orbiscat";
constexpr const char* kRoutine = "user_io";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegPerRad = 57.29577951308232;

// Plausible ranges, in SI base units.
constexpr double kMinPixel = 1e-6, kMaxPixel = 5e-3;
// Wavelengths from 1 pm to 2 nm and distances from 1 cm to 100 m pass without a warning; values
// outside these ranges are questioned but still used.
constexpr double kMinWavelength = 1e-12, kMaxWavelength = 2e-9;
constexpr double kMinDistance = 0.01, kMaxDistance = 100.0;
// 1e-5 m is 10 um, the radius above which radius_warning speaks.
constexpr double kMaxRadius = 1e-5;       // spheres beyond scatter only next to the beam
constexpr double kMaxPlainRadius = 1e-3;  // a radius without a unit beyond: nm were meant

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 2048-byte buffer, so a longer message is cut there rather than overflowing.
std::string format(const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

// A header-key reference can only be resolved once the image exists.
bool deferred(const char* text) { return std::strchr(text, '[') != nullptr; }

// Prints the reason, records the value as typed as the error report's message, and sets the
// status; callers return on a non-Success status.
void refuse(const char* text, int status, const std::string& reason, int* pstatus) {
  fprintf(stderr, "ERROR: %s\n", reason.c_str());
  SetKivoError(kModule, kRoutine, text);
  *pstatus = status;
}

// Warnings are compared by their full text, so the same message is printed once per run even when
// several checks produce it; nothing is printed once the warnings flag is off.
void warn(OrbiscatChecks* c, const std::string& message) {
  if (!c->warnings) return;
  if (std::find(c->warned.begin(), c->warned.end(), message) != c->warned.end()) return;
  c->warned.push_back(message);
  fprintf(stderr, "WARNING: %s\n", message.c_str());
}

// A value that passed the check of its quantity (known is false after a refusal, with the
// status set, and for a value only known per image).
struct Value {
  // Stays false for a header-key reference and after a refusal, and every warning helper returns
  // early on it, so no warning follows an error.
  bool known = false;
  double v = 0.0;
  NumDimension dim;
  bool plain() const { return num_dimensionless(&dim); }
};

// The status is reset to Success first, so a deferred value returns unknown with no error and the
// caller cannot tell it from a refusal except by the status.
Value evaluate(const std::string& name, const char* text, int quantity, int* pstatus) {
  Value r;
  *pstatus = Success;
  // A value such as "[Key]" is skipped here; orbiscat_check_limit judges it once the image is
  // known.
  if (deferred(text)) return r;
  char reason[2048];
  const int status =
      parameter_quantity_check(name.c_str(), text, quantity, &r.v, &r.dim, reason, sizeof reason);
  if (status != Success) {
    refuse(text, status, reason, pstatus);
    return r;
  }
  r.known = true;
  return r;
}

// Accepts only text that strtod consumes entirely: "172" and "1e-4" pass, "172_nm" and "2*86" do
// not.
bool is_number(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// The text as typed with its number given in unit instead: "172" or "172_nm" with "um"
// becomes "172_um"; an expression is put in parentheses.
std::string with_unit(const char* text, const char* unit) {
  // Whatever follows the last underscore is treated as a unit and dropped; an underscore in the
  // first position is kept.
  std::string number = text;
  const std::size_t underscore = number.rfind('_');
  if (underscore != std::string::npos && underscore > 0) number.resize(underscore);
  // Parentheses make the unit apply to the whole expression: "2*86" with "um" becomes "(2*86)_um".
  if (!is_number(number)) number = "(" + number + ")";
  return number + "_" + unit;
}

// ---- impossible values of the program options ----

struct Limit {
  const char* option;
  double low;
  // For "trm" the low limit is open, so 0 is refused; its high limit is closed, so 1 passes.
  bool low_open;   // the value must be above low (else at least low)
  double high;     // HUGE_VAL: no upper limit
  bool high_open;  // the value must be below high (else at most high)
  const char* rule;
  // Appended on its own line after the rule by judge_limit.
  const char* also = nullptr;  // a line the refusal has always printed, kept for scripts
};
constexpr Limit kLimits[] = {
    {"d", 0.0, true, HUGE_VAL, true, "the sample thickness must be positive (1_mm, 1e-4)"},
    {"monv", 0.0, true, HUGE_VAL, true, "the number of incoming photons must be positive (1e13)"},
    {"trm", 0.0, true, 1.0, false, "the transmission must be above 0 and at most 1 (0.35)"},
    {"vfr", 0.0, false, 1.0, true, "the volume fraction must be at least 0 and below 1 (0.01)"},
    {"pol", 0.0, false, 1.0, false, "the degree of polarization must lie from 0 to 1 (0.95)",
     "Polarization initialization error"},
    {"flux", 0.0, false, HUGE_VAL, true,
     "the incoming flux must be 0 (-monv is the total) or positive, photons/s (1e12)"},
    {"dark", 0.0, false, HUGE_VAL, true,
     "the dark count rate must be 0 or positive, counts per pixel and second (0.01)"},
    {"rlim", 0.0, false, HUGE_VAL, true,
     "the count-rate limit must be 0 (none) or positive, photons per pixel and second (1e6)"},
    {"bgt", 0.0, false, HUGE_VAL, true,
     "the background's time must be 0 (as long as the sample) or positive (10_s)"},
    {"ttot", 0.0, false, HUGE_VAL, true, "the total time must be 0 (none) or positive (100_s)"},
    {"snr", 0.0, true, HUGE_VAL, true, "the signal-to-noise threshold must be above 0 (3)"},
    {"snrq", 0.0, false, HUGE_VAL, true,
     "the q of interest must be 0 (none) or a positive q in 1/nm (0.5)"},
};

bool within(double v, const Limit& l);

const Limit* limit_of(const char* name) {
  for (const Limit& l : kLimits)
    if (std::strcmp(l.option, name) == 0) return &l;
  return nullptr;
}

// Refuses v for the option label ("-d") typed as text when it breaks the option's limit.
void judge_limit(const char* name, const std::string& label, const char* text, double v,
                 int* pstatus) {
  // An option with no row in kLimits has no limit and always passes.
  const Limit* l = limit_of(name);
  if (l == nullptr || within(v, *l)) return;
  std::string reason = format("%s: %s is out of range; %s", label.c_str(), text, l->rule);
  if (l->also) reason += std::string("\n") + l->also;
  refuse(text, OutOfRange, reason, pstatus);
}

bool within(double v, const Limit& l) {
  // NaN and infinities fail every limit, even the open-ended ones.
  if (!std::isfinite(v)) return false;
  // Example: vfr 0 passes because low_open is false and 0 >= 0, while d 0 is refused because
  // low_open is true and 0 > 0 fails.
  if (l.low_open ? !(v > l.low) : !(v >= l.low)) return false;
  if (l.high == HUGE_VAL) return true;
  return l.high_open ? v < l.high : v <= l.high;
}

// ---- implausible values ----

void angle_warning(OrbiscatChecks* c, const std::string& name, const char* text, const Value& a) {
  // Only a value with no unit whose magnitude exceeds 2 pi is questioned: "90" reads as 90 rad,
  // about 5156.6 deg, and the hint is "90_deg".
  if (!a.known || !a.plain() || !(std::fabs(a.v) > kTwoPi)) return;
  warn(c, format("%s: %s without a unit is %g rad (%g deg); did you mean %s?", name.c_str(), text,
                 a.v, a.v * kDegPerRad, with_unit(text, "deg").c_str()));
}

void pixel_warning(OrbiscatChecks* c, const char* name, const char* text, const Value& p) {
  // Zero and negative sizes are left to the later checks of positive geometry.
  if (!p.known || !(p.v > 0.0) || (p.v >= kMinPixel && p.v <= kMaxPixel)) return;
  std::string fix;
  // A plain number too large for metres gets a unit chosen by its size: "172" becomes "172_um" and
  // "0.1" becomes "0.1_mm".
  if (p.v > kMaxPixel && p.plain())
    fix = "; did you mean " + with_unit(text, p.v >= 1.0 ? "um" : "mm") + "?";
  else if (p.v < kMinPixel && !p.plain() && with_unit(text, "um") != text)
    fix = "; did you mean " + with_unit(text, "um") + "?";
  warn(c, format("%s: %s is %g m, %s than detector pixels are (1_um to 5_mm)%s", name, text, p.v,
                 p.v > kMaxPixel ? "larger" : "smaller", fix.c_str()));
}

void distance_wavelength_warnings(OrbiscatChecks* c, const char* distance_text,
                                  const Value& distance, const char* wavelength_text,
                                  const Value& wavelength) {
  const bool distance_odd = distance.known && distance.v > 0.0 &&
                            (distance.v < kMinDistance || distance.v > kMaxDistance);
  const bool wavelength_odd = wavelength.known && wavelength.v > 0.0 &&
                              (wavelength.v < kMinWavelength || wavelength.v > kMaxWavelength);
  // Only the combination of a distance too short and a wavelength too long counts as swapped:
  // typing "0.1e-9 2.5" gives this single warning, and the separate distance and wavelength
  // warnings are not printed.
  if (distance_odd && wavelength_odd && distance.v < kMinDistance &&
      wavelength.v > kMaxWavelength) {
    warn(c, format("sample distance %s (%g m) and wavelength %s (%g m) look swapped: the distance "
                   "comes first (2.5 0.1e-9)",
                   distance_text, distance.v, wavelength_text, wavelength.v));
    return;
  }
  if (distance_odd) {
    // A plain distance over 100 m is taken as millimetres: "2500" gets the hint "2500_mm".
    const std::string fix = distance.plain() && distance.v > kMaxDistance
                                ? "; did you mean " + with_unit(distance_text, "mm") + "?"
                                : "";
    warn(c, format("sample distance: %s is %g m, %s than sample distances are (1 cm to 100 m)%s",
                   distance_text, distance.v, distance.v < kMinDistance ? "shorter" : "longer",
                   fix.c_str()));
  }
  if (wavelength_odd) {
    std::string fix;
    // When the wavelength was typed as an energy, the hint repeats that energy in keV; otherwise a
    // plain value from 1e-3 to 100 gets both nm and Ao offered: "0.154" gets "0.154_nm" or
    // "0.154_Ao".
    if (!c->photon_energy.empty())
      fix = "; did you mean " + with_unit(c->photon_energy.c_str(), "keV") + "?";
    else if (wavelength.plain() && wavelength.v >= 1e-3 && wavelength.v <= 100.0)
      fix = "; did you mean " + with_unit(wavelength_text, "nm") + " or " +
            with_unit(wavelength_text, "Ao") + "?";
    const char* typed = c->photon_energy.empty() ? wavelength_text : c->photon_energy.c_str();
    warn(c, format("wavelength: %s is %g nm, outside the X-ray wavelengths of 0.001 to 2 nm%s",
                   typed, wavelength.v * 1e9, fix.c_str()));
  }
}

void radius_warning(OrbiscatChecks* c, const std::string& name, const char* text, const Value& r) {
  if (!r.known || !(r.v > kMaxRadius)) return;
  if (r.plain() && r.v > kMaxPlainRadius) {
    warn(c, format("%s: %s without a unit is a radius of %g m; did you mean %s?", name.c_str(),
                   text, r.v, with_unit(text, "nm").c_str()));
    return;
  }
  warn(c, format("%s: %s is a radius of %g um: spheres over 10 um scatter only next to the beam; "
                 "did you mean %s?",
                 name.c_str(), text, r.v * 1e6, with_unit(text, "nm").c_str()));
}

// lambda = hc/E for a wavelength given as a photon energy; the text becomes the wavelength in
// metres, written so that it reads back as the same double.
void energy_to_wavelength(OrbiscatChecks* c, IO_flexp* wavelength, Value* w, int* pstatus) {
  // Dimension of joules, built on every call, against which the evaluated wavelength is compared.
  const NumDimension energy = [] {
    NumDimension d;
    num_str2double_dim("1_J", nullptr, &d, nullptr);
    return d;
  }();
  // Only a value whose dimension is energy is converted; a length passes through unchanged.
  if (!w->known || !num_dimension_equal(&w->dim, &energy)) return;
  if (!(w->v > 0.0) || !std::isfinite(w->v)) {
    refuse(wavelength->V, OutOfRange,
           format("wavelength: %s is a photon energy that is not positive; give a positive one "
                  "(12.4_keV, 8048_eV)",
                  wavelength->V),
           pstatus);
    // Marked unknown so that the plausibility warnings skip the refused value.
    w->known = false;
    return;
  }
  int errval = NumSuccess;
  const double hc = num_str2double("h*c", nullptr, &errval);
  c->photon_energy = wavelength->V;
  // With h*c from the evaluator, 12.4_keV becomes about 1e-10 m.
  w->v = hc / w->v;
  w->dim = NumDimension{};
  num_str2double_dim("1_m", nullptr, &w->dim, nullptr);
  // The text is overwritten so that the header is built from metres; "%.17g" gives enough digits
  // that it reads back as exactly w->v.
  snprintf(wavelength->V, IO_len, "%.17g", w->v);
}

}  // namespace

void orbiscat_checks_init(OrbiscatChecks* checks, CommandBlock* pcb, int* pstatus) {
  *checks = OrbiscatChecks{};
  checks->pcb = pcb;
  checks->warnings = option_flag("warn", pcb, pstatus).V != 0;
}

void orbiscat_check_value(const OrbiscatQuantity& parameter, int* pstatus) {
  try {
    // The evaluated value is discarded; only a refusal and its status matter here.
    evaluate(parameter.name, parameter.value->V, parameter.quantity, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void orbiscat_check_geometry_values(OrbiscatChecks* checks,
                                    std::span<const OrbiscatQuantity> parameters, int* pstatus) {
  *pstatus = Success;
  try {
    // The first pass evaluates every parameter and stops at the first refusal, before any warning
    // is printed.
    std::vector<Value> values(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      values[i] =
          evaluate(parameters[i].name, parameters[i].value->V, parameters[i].quantity, pstatus);
      if (*pstatus != Success) return;
    }
    // Distance and wavelength are judged together: swapped, both look wrong.
    const char* distance_text = nullptr;
    const char* wavelength_text = nullptr;
    std::string wavelength_typed;
    Value distance, wavelength;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const OrbiscatQuantity& p = parameters[i];
      if (p.quantity == QuantityWavelength) {
        // Copied before energy_to_wavelength overwrites value->V, so messages can still show the
        // energy as typed.
        wavelength_typed = p.value->V;
        energy_to_wavelength(checks, p.value, &values[i], pstatus);
        if (*pstatus != Success) return;
      }
      switch (p.plausible) {
        case OrbiscatPlausible::PixelSize:
          pixel_warning(checks, p.name, p.value->V, values[i]);
          break;
        case OrbiscatPlausible::Angle:
          angle_warning(checks, p.name, p.value->V, values[i]);
          break;
        case OrbiscatPlausible::Distance:
          distance_text = p.value->V;
          distance = values[i];
          break;
        case OrbiscatPlausible::Wavelength:
          wavelength_text =
              p.quantity == QuantityWavelength ? wavelength_typed.c_str() : p.value->V;
          wavelength = values[i];
          break;
        case OrbiscatPlausible::Any:
          break;
      }
    }
    // Called once after the loop because the swap test needs both values; a parameter that never
    // appeared leaves its Value unknown, which suppresses every use of its text.
    distance_wavelength_warnings(checks, distance_text, distance, wavelength_text, wavelength);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void orbiscat_check_model(OrbiscatChecks* checks, const char* text, int* pstatus) {
  *pstatus = Success;
  if (text == nullptr || deferred(text)) return;
  try {
    char first[IO_len];
    // The first field selects the distribution; for MonoDisperse that same field is evaluated as
    // the radius.
    const char* rest = orbiscat_next_field(text, first);
    switch (string2distributiontype(first)) {
      case MonoDisperse: {
        // Any refusal status stays set and is returned to the caller; radius_warning does nothing
        // for an unknown value.
        const Value r = evaluate("-rad (radius)", first, QuantityLength, pstatus);
        radius_warning(checks, "-rad (radius)", first, r);
        return;
      }
      case Schulz: {
        char radius[IO_len], z[IO_len];
        rest = orbiscat_next_field(rest, radius);
        orbiscat_next_field(rest, z);
        // The radius is checked before Z, and the warning waits until both have passed.
        const Value r = evaluate("-rad (Schulz radius)", radius, QuantityLength, pstatus);
        if (*pstatus != Success) return;
        evaluate("-rad (Schulz Z)", z, QuantityNumber, pstatus);
        if (*pstatus != Success) return;
        radius_warning(checks, "-rad (Schulz radius)", radius, r);
        return;
      }
      default:
        return;
    }
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

namespace {

// An integer option (module sizes, gaps, the seed): a whole number without a unit.
void check_integer_option(OrbiscatChecks* checks, const char* name, int* pstatus) {
  const IO_lvexp* option =
      static_cast<const IO_lvexp*>(option_parameter_search(name, checks->pcb, pstatus));
  if (*pstatus != Success || !option->I || deferred(option->V)) return;
  const std::string label = std::string("-") + name;
  char reason[2048];
  const int status =
      parameter_integer_check(label.c_str(), option->V, nullptr, reason, sizeof reason);
  // Other failures keep the report they always had, where the value is used.
  if (status == UnknownUnit) refuse(option->V, status, reason, pstatus);
}

}  // namespace

// The option's row decides the check: integer options go to check_integer_option, float options
// with a checked quantity are evaluated, and all other options pass.
void orbiscat_check_option(OrbiscatChecks* checks, const char* name, int* pstatus) {
  *pstatus = Success;
  const OrbiscatOption* row = orbiscat_option(name);
  if (row != nullptr && row->ptyp == IO_tplvexp) {
    check_integer_option(checks, name, pstatus);
    return;
  }
  if (row == nullptr || row->ptyp != IO_tpflexp || row->quantity == QuantityUnchecked) return;
  const IO_flexp* option =
      static_cast<const IO_flexp*>(option_parameter_search(name, checks->pcb, pstatus));
  if (*pstatus != Success) return;
  try {
    const std::string label = std::string("-") + name;
    const Value v = evaluate(label, option->V, row->quantity, pstatus);
    if (!v.known) return;
    // The limit is judged only when the value evaluated with fitting units, and the angle warning
    // follows only when the value is within the limit.
    judge_limit(name, label, option->V, v.v, pstatus);
    if (*pstatus != Success) return;
    if (row->quantity == QuantityAngle) angle_warning(checks, label, option->V, v);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void orbiscat_check_options(OrbiscatChecks* checks, int* pstatus) {
  *pstatus = Success;
  // Stops at the first refused option, so at most one refusal is reported per call.
  for (const OrbiscatOption& o : orbiscat_options) {
    orbiscat_check_option(checks, o.name, pstatus);
    if (*pstatus != Success) return;
  }
  // A gap is only drawn between modules: without the module size it would be ignored.
  static constexpr const char* kGaps[][2] = {{"gap1", "msz1"}, {"gap2", "msz2"}};
  for (int axis = 1; axis <= 2; ++axis) {
    const char* gap_name = kGaps[axis - 1][0];
    const char* module_name = kGaps[axis - 1][1];
    const IO_lvexp* gap =
        static_cast<const IO_lvexp*>(option_parameter_search(gap_name, checks->pcb, pstatus));
    if (*pstatus != Success) return;
    const IO_lvexp* module =
        static_cast<const IO_lvexp*>(option_parameter_search(module_name, checks->pcb, pstatus));
    if (*pstatus != Success) return;
    if (!gap->I || module->I || deferred(gap->V)) continue;
    int status = Success;
    // A gap that does not evaluate, or that gives 0 or fewer pixels, is not refused here.
    const long pixels = longexpr(gap->V, &status);
    // A gap that does not evaluate is refused with the planning options, by name.
    if (status != Success || pixels <= 0) continue;
    try {
      refuse(gap->V, OutOfRange,
             format("-%s: %s pixels of gap need the module size of axis %d: give -%s as well "
                    "(pixels per module, 97)",
                    gap_name, gap->V, axis, module_name),
             pstatus);
    } catch (const std::bad_alloc&) {
      *pstatus = NotEnoughMemoryAvailable;
    }
    // Returns after the first refused gap, so axis 2 is not examined once axis 1 fails.
    return;
  }
}

void orbiscat_check_limit(const char* name, double value, int* pstatus) {
  *pstatus = Success;
  try {
    // The number is printed with "%g" as the text of the message: a transmission of -0.5 gives
    // "-trm: -0.5 is out of range; ...".
    judge_limit(name, std::string("-") + name, format("%g", value).c_str(), value, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}
