// The table of named constants and units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "numio_internal.h"

namespace {

// How an entry of kConstants is inserted: as it stands, or with every SI prefix in front
// of it (plain, squared or cubed: "mm", "mm2", "mm3").
enum class Kind { Single, Unit, Unit2, Unit3 };

// Dimensions of the table: exponents of metre, kilogram, second, ampere, kelvin, mole,
// radian and byte, in the order of NumBaseQuantity.
constexpr NumDimension dim(int m, int kg = 0, int s = 0, int A = 0, int K = 0, int mol = 0,
                           int rad = 0, int B = 0) {
  NumDimension d;
  // Arguments left out are zero, so dim(1, 0, -1) is m^1 s^-1, a velocity, and dim(0) is a plain
  // number.
  const int e[NumBaseQuantities] = {m, kg, s, A, K, mol, rad, B};
  for (int i = 0; i < NumBaseQuantities; ++i) d.Exponent[i] = e[i];
  return d;
}
// All exponents are zero: the dimension of pure numbers such as pi and e.
constexpr NumDimension kPlain = dim(0);
constexpr NumDimension kLength = dim(1);
constexpr NumDimension kArea = dim(2);
constexpr NumDimension kVolume = dim(3);
constexpr NumDimension kMass = dim(0, 1);
constexpr NumDimension kTime = dim(0, 0, 1);
constexpr NumDimension kFrequency = dim(0, 0, -1);
constexpr NumDimension kVelocity = dim(1, 0, -1);
constexpr NumDimension kAcceleration = dim(1, 0, -2);
constexpr NumDimension kForce = dim(1, 1, -2);
constexpr NumDimension kEnergy = dim(2, 1, -2);
constexpr NumDimension kPower = dim(2, 1, -3);
constexpr NumDimension kPressure = dim(-1, 1, -2);
constexpr NumDimension kCurrent = dim(0, 0, 0, 1);
constexpr NumDimension kCharge = dim(0, 0, 1, 1);
// Watt per ampere: m^2 kg s^-3 over A gives the exponents 2, 1, -3, -1.
constexpr NumDimension kVoltage = dim(2, 1, -3, -1);
// Coulomb per volt: s A divided by m^2 kg s^-3 A^-1 gives m^-2 kg^-1 s^4 A^2.
constexpr NumDimension kCapacity = dim(-2, -1, 4, 2);
constexpr NumDimension kResistance = dim(2, 1, -3, -2);
constexpr NumDimension kConductance = dim(-2, -1, 3, 2);
constexpr NumDimension kInduction = dim(0, 1, -2, -1);
constexpr NumDimension kFlux = dim(2, 1, -2, -1);
constexpr NumDimension kInductance = dim(2, 1, -2, -2);
constexpr NumDimension kTemperature = dim(0, 0, 0, 0, 1);
constexpr NumDimension kAmount = dim(0, 0, 0, 0, 0, 1);
constexpr NumDimension kAngle = dim(0, 0, 0, 0, 0, 0, 1);
// A solid angle counts as radian squared, so sr and rad*rad have the same dimension.
constexpr NumDimension kSolidAngle = dim(0, 0, 0, 0, 0, 0, 2);
constexpr NumDimension kInformation = dim(0, 0, 0, 0, 0, 0, 0, 1);

// One row of kConstants as written; insert_def expands it into one or more entries of the look-up
// table.
struct ConstantDef {
  // For the Unit kinds this is the name without prefix and without the power digit; the prefix and
  // the 2 or 3 are added on insertion.
  const char* key;
  // Factor to SI units; for Unit2 and Unit3 insert_def squares or cubes it before applying the
  // prefix factor.
  double value;
  Kind kind;
  const char* quantity;    // listing text, may be null
  const char* unit;        // listing text, may be null
  NumDimension dimension;  // of the unprefixed unit; squared and cubed for Unit2, Unit3
};

// In insertion order: a later entry with the same key replaces an earlier one.
constexpr ConstantDef kConstants[] = {
    {"inf", 1.7976931348623157e308, Kind::Single, "largest number", nullptr, kPlain},
    {"gamma", 0.5772156649015329, Kind::Single, "Euler's constant", nullptr, kPlain},
    {"pi", 3.141592653589793, Kind::Single, "circle number", nullptr, kPlain},
    {"e", 2.718281828459045, Kind::Single, "Euler's number", nullptr, kPlain},

    {"rad", 1.0, Kind::Single, "angle", "rad", kAngle},
    {"mrad", 0.001, Kind::Single, "angle", "rad", kAngle},
    {"urad", 1e-6, Kind::Single, "angle", "rad", kAngle},
    {"deg", 0.017453292519943295, Kind::Single, "angle", "rad", kAngle},
    {"mdeg", 1.7453292519943296e-5, Kind::Single, "angle", "rad", kAngle},
    {"udeg", 1.7453292519943295e-8, Kind::Single, "angle", "rad", kAngle},
    {"gon", 0.015707963267948967, Kind::Single, "angle", "rad", kAngle},
    {"mgon", 1.5707963267948967e-5, Kind::Single, "angle", "rad", kAngle},
    {"ugon", 1.5707963267948965e-8, Kind::Single, "angle", "rad", kAngle},
    {"arcmin", 0.0002908882086657216, Kind::Single, "angle", "rad", kAngle},
    {"arcsec", 4.84813681109536e-6, Kind::Single, "angle", "rad", kAngle},
    {"sr", 1.0, Kind::Single, "spherical angle", "sr", kSolidAngle},

    {"k", 1.3806505e-23, Kind::Single, "Boltzmann constant", "J/K", dim(2, 1, -2, 0, -1)},
    {"me", 9.1093826e-31, Kind::Single, "electron rest mass", "kg", kMass},
    {"mp", 1.67262171e-27, Kind::Single, "proton rest mass", "kg", kMass},
    {"md", 3.34358335e-27, Kind::Single, "deuteron rest mass", "kg", kMass},
    {"mn", 1.67492728e-27, Kind::Single, "neutron rest mass", "kg", kMass},
    {"NA", 6.0221415e23, Kind::Single, "Avogadro number", "1/mol", dim(0, 0, 0, 0, 0, -1)},
    {"re", 2.817940325e-15, Kind::Single, "classical electron radius", "m", kLength},
    {"c", 299792458.0, Kind::Single, "velocity of light", "m/s", kVelocity},
    {"ec", 1.60217653e-19, Kind::Single, "electron charge", "C", kCharge},
    {"h", 6.6260693e-34, Kind::Single, "Planck constant", "J*s", dim(2, 1, -1)},
    {"gN", 6.6742e-11, Kind::Single, "gravitational constant", "m3/kg/s2", dim(3, -1, -2)},
    {"ga", 9.80665, Kind::Single, "gravitational acceleration", "m/s2", kAcceleration},
    {"u0", 1.2566370614359173e-6, Kind::Single, "permeability of vacuum", "H/m", dim(1, 1, -2, -2)},
    {"e0", 8.854187817620389e-12, Kind::Single, "permittivity of vacuum", "F/m", dim(-3, -1, 4, 2)},

    {"C", 1.0, Kind::Unit, "electric charge", "C", kCharge},
    {"V", 1.0, Kind::Unit, "voltage", "V", kVoltage},
    {"F", 1.0, Kind::Unit, "electric capacity", "F", kCapacity},
    {"Ohm", 1.0, Kind::Unit, "electric resistance", "Ohm", kResistance},
    {"S", 1.0, Kind::Unit, "electric conductivity", "S", kConductance},
    {"T", 1.0, Kind::Unit, "magnetic induction", "T", kInduction},
    {"G", 1e-4, Kind::Unit, "magnetic induction", "T", kInduction},
    {"Wb", 1.0, Kind::Unit, "magnetic flux", "Wb", kFlux},
    {"H", 1.0, Kind::Unit, "magnetic inductivity", "H", kInductance},
    {"A", 1.0, Kind::Unit, "electric current", "A", kCurrent},
    {"s", 1.0, Kind::Unit, "time", "s", kTime},
    {"Hz", 1.0, Kind::Unit, "frequency", "Hz", kFrequency},
    {"m", 1.0, Kind::Unit, "length", "m", kLength},
    {"l", 0.001, Kind::Unit, "volume", "m3", kVolume},
    {"g", 0.001, Kind::Unit, "mass", "kg", kMass},
    {"mol", 1.0, Kind::Unit, "molecular amount", "mol", kAmount},
    {"J", 1.0, Kind::Unit, "energy", "J", kEnergy},
    {"eV", 1.60217653e-19, Kind::Unit, "energy", "J", kEnergy},
    {"cal", 4.1868, Kind::Unit, "energy", "J", kEnergy},
    {"W", 1.0, Kind::Unit, "power", "W", kPower},
    {"N", 1.0, Kind::Unit, "force", "N", kForce},
    {"Pa", 1.0, Kind::Unit, "pressure", "Pa", kPressure},
    {"bar", 100000.0, Kind::Unit, "pressure", "Pa", kPressure},

    {"s", 1.0, Kind::Unit2, "time^2", "s2", kTime},
    {"m", 1.0, Kind::Unit2, "area", "m2", kLength},
    {"m", 1.0, Kind::Unit3, "volume", "m3", kLength},

    {"min", 60.0, Kind::Single, "time", "s", kTime},
    {"hr", 3600.0, Kind::Single, "time", "s", kTime},
    {"d", 86400.0, Kind::Single, "time", "s", kTime},
    {"in", 0.0254, Kind::Single, "length", "m", kLength},
    {"ft", 0.3048, Kind::Single, "length", "m", kLength},
    {"yd", 0.9144, Kind::Single, "length", "m", kLength},
    {"mile", 1609.344, Kind::Single, "length", "m", kLength},
    {"sm", 1852.0, Kind::Single, "length", "m", kLength},
    {"nmi", 1852.0, Kind::Single, "length", "m", kLength},
    {"NM", 1852.0, Kind::Single, "length", "m", kLength},
    {"Ao", 1e-10, Kind::Single, "length", "m", kLength},
    // The angstrom as users type it, where the spelling collides with no other name: the
    // letter A with ring (U+00C5), the angstrom sign (U+212B) and the word. "A" itself stays
    // the ampere.
    {"\u00C5", 1e-10, Kind::Single, "length", "m", kLength},
    {"\u212B", 1e-10, Kind::Single, "length", "m", kLength},
    {"Angstrom", 1e-10, Kind::Single, "length", "m", kLength},
    {"angstrom", 1e-10, Kind::Single, "length", "m", kLength},
    {"kn", 0.5144444444444445, Kind::Single, "velocity", "m/s", kVelocity},
    {"b", 1e-28, Kind::Single, "area", "m2", kArea},
    {"a", 100.0, Kind::Single, "area", "m2", kArea},
    {"ha", 10000.0, Kind::Single, "area", "m2", kArea},
    {"lb", 0.45359237, Kind::Single, "mass", "kg", kMass},
    {"oz", 0.0283495, Kind::Single, "mass", "kg", kMass},
    {"amu", 1.66053886e-27, Kind::Single, "mass", "kg", kMass},
    {"erg", 1e-7, Kind::Single, "energy", "J", kEnergy},
    {"K", 1.0, Kind::Single, "temperature", "K", kTemperature},
    {"mK", 0.001, Kind::Single, "temperature", "K", kTemperature},
    {"uK", 1e-6, Kind::Single, "temperature", "K", kTemperature},
    {"degK", 1.0, Kind::Single, "temperature", "K", kTemperature},
    {"degC", 1.0, Kind::Single, "temperature", "K", kTemperature},
    {"degF", numio_internal::kKelvinPerFahrenheit, Kind::Single, "temperature", "K", kTemperature},
    {"p", 0.00980665, Kind::Single, "force", "N", kForce},
    {"lbf", 4.4482216152605, Kind::Single, "force", "N", kForce},
    {"pdl", 0.138255, Kind::Single, "force", "N", kForce},
    {"dyn", 1e-5, Kind::Single, "force", "N", kForce},
    {"atm", 101325.0, Kind::Single, "pressure", "Pa", kPressure},
    {"at", 98066.5, Kind::Single, "pressure", "Pa", kPressure},
    {"psi", 6894.757293168361, Kind::Single, "pressure", "Pa", kPressure},
    {"Torr", 133.3224, Kind::Single, "pressure", "Pa", kPressure},

    {"Byte", 1.0, Kind::Single, "digital information", "Byte", kInformation},
    {"B", 1.0, Kind::Single, "digital information", "Byte", kInformation},
    {"kByte", 1e3, Kind::Single, "digital information", "Byte", kInformation},
    {"MByte", 1e6, Kind::Single, "digital information", "Byte", kInformation},
    {"GByte", 1e9, Kind::Single, "digital information", "Byte", kInformation},
    {"TByte", 1e12, Kind::Single, "digital information", "Byte", kInformation},
    {"PByte", 1e15, Kind::Single, "digital information", "Byte", kInformation},
    {"EByte", 1e18, Kind::Single, "digital information", "Byte", kInformation},
    {"ZByte", 1e21, Kind::Single, "digital information", "Byte", kInformation},
    {"YByte", 1e24, Kind::Single, "digital information", "Byte", kInformation},
    {"kB", 1e3, Kind::Single, "digital information", "Byte", kInformation},
    {"MB", 1e6, Kind::Single, "digital information", "Byte", kInformation},
    {"GB", 1e9, Kind::Single, "digital information", "Byte", kInformation},
    {"TB", 1e12, Kind::Single, "digital information", "Byte", kInformation},
    {"PB", 1e15, Kind::Single, "digital information", "Byte", kInformation},
    {"EB", 1e18, Kind::Single, "digital information", "Byte", kInformation},
    {"ZB", 1e21, Kind::Single, "digital information", "Byte", kInformation},
    {"YB", 1e24, Kind::Single, "digital information", "Byte", kInformation},
    {"KiByte", 1024.0, Kind::Single, "digital information", "Byte", kInformation},
    {"MiByte", 1048576.0, Kind::Single, "digital information", "Byte", kInformation},
    {"GiByte", 1073741824.0, Kind::Single, "digital information", "Byte", kInformation},
    {"TiByte", 1099511627776.0, Kind::Single, "digital information", "Byte", kInformation},
    {"PiByte", 1125899906842624.0, Kind::Single, "digital information", "Byte", kInformation},
    {"EiByte", 1152921504606846976.0, Kind::Single, "digital information", "Byte", kInformation},
    {"ZiByte", 1180591620717411303424.0, Kind::Single, "digital information", "Byte", kInformation},
    {"YiByte", 1208925819614629174706176.0, Kind::Single, "digital information", "Byte",
     kInformation},
    {"KiB", 1024.0, Kind::Single, "digital information", "Byte", kInformation},
    {"MiB", 1048576.0, Kind::Single, "digital information", "Byte", kInformation},
    {"GiB", 1073741824.0, Kind::Single, "digital information", "Byte", kInformation},
    {"TiB", 1099511627776.0, Kind::Single, "digital information", "Byte", kInformation},
    {"PiB", 1125899906842624.0, Kind::Single, "digital information", "Byte", kInformation},
    {"EiB", 1152921504606846976.0, Kind::Single, "digital information", "Byte", kInformation},
    {"ZiB", 1180591620717411303424.0, Kind::Single, "digital information", "Byte", kInformation},
    {"YiB", 1208925819614629174706176.0, Kind::Single, "digital information", "Byte", kInformation},
};

// SI prefixes with their factor, squared and cubed (written out, so that "nm3" is exactly
// 1e-27 rather than a product with rounding errors). There is no prefix for 10.
struct Prefix {
  // Put in front of the unit name; the empty prefix inserts the bare unit under its own name.
  const char* name;
  // The prefix factor for a plain, a squared and a cubed unit; insert_def picks the one that
  // matches the row's Kind.
  double f1, f2, f3;
};
// A Unit row gets one key for each of these 20 rows (m, km, mm, nm and so on); Unit2 rows skip z
// and get 19.
constexpr Prefix kPrefixes[] = {
    {"Y", 1e24, 1e48, 1e72},    {"Z", 1e21, 1e42, 1e63},    {"E", 1e18, 1e36, 1e54},
    {"P", 1e15, 1e30, 1e45},    {"T", 1e12, 1e24, 1e36},    {"G", 1e9, 1e18, 1e27},
    {"M", 1e6, 1e12, 1e18},     {"k", 1e3, 1e6, 1e9},       {"h", 1e2, 1e4, 1e6},
    {"", 1.0, 1.0, 1.0},        {"d", 1e-1, 1e-2, 1e-3},    {"c", 1e-2, 1e-4, 1e-6},
    {"m", 1e-3, 1e-6, 1e-9},    {"u", 1e-6, 1e-12, 1e-18},  {"n", 1e-9, 1e-18, 1e-27},
    {"p", 1e-12, 1e-24, 1e-36}, {"f", 1e-15, 1e-30, 1e-45}, {"a", 1e-18, 1e-36, 1e-54},
    {"z", 1e-21, 1e-42, 1e-63}, {"y", 1e-24, 1e-48, 1e-72},
};

// Base unit names longer than this are refused; no name in the table comes near it.
constexpr std::size_t kMaxBaseUnit = 63;

// An entry of the look-up table: the value in SI units and the dimension after prefix and power
// are applied. Quantity and Unit point at the string literals of the source row, and in this file
// they are only printed.
struct Constant {
  double Value;
  const char* Quantity;
  const char* Unit;
  NumDimension Dimension;
};

// Descending byte order of the keys, the order of the listing. (Of the keys that match the
// beginning of a text, each is a prefix of the longer ones, so this order would also put the
// longest match first; the look-up below finds it by trying the longest length first.)
using ConstantTable = std::map<std::string, Constant, std::greater<>>;

// max_key holds the length of the longest key inserted, so the look-up never tries a longer piece
// of text than any key could match.
struct ConstantState {
  ConstantTable table;
  std::size_t max_key = 0;
};

// The dimension of a unit raised to the power n (2 for "mm2", 3 for "mm3").
NumDimension power(const NumDimension& d, int n) {
  // Each exponent is multiplied: kLength with n = 3 gives m^3 for the m3 entries, and with n = 1
  // the dimension is returned unchanged.
  NumDimension r = d;
  for (int& e : r.Exponent) e *= n;
  return r;
}

// Adds or replaces one entry; n is the power applied to the row's dimension, while value already
// includes the power and the prefix factor.
void insert(ConstantState& st, std::string key, double value, const ConstantDef& def, int n = 1) {
  // max_key only grows, even when the key replaces an existing one; the size is read before the
  // key is moved into the map.
  st.max_key = std::max(st.max_key, key.size());
  // insert_or_assign makes the last row with a given key win, as the order of kConstants requires.
  st.table.insert_or_assign(std::move(key),
                            Constant{value, def.quantity, def.unit, power(def.dimension, n)});
}

// Single rows go in under their own key; Unit rows fan out into one key per prefix, with 2 or 3
// appended for Unit2 and Unit3.
void insert_def(ConstantState& st, const ConstantDef& def) {
  if (def.kind == Kind::Single) {
    insert(st, def.key, def.value, def);
    return;
  }
  // A longer base name is skipped without notice, which keeps the prefixed keys bounded; Single
  // rows are not checked.
  if (std::strlen(def.key) > kMaxBaseUnit) return;
  const double v = def.value;
  for (const Prefix& pf : kPrefixes) {
    // For example, prefix k and key bar give kbar, valued 1e5 * 1e3 = 1e8 Pa.
    std::string key = std::string(pf.name) + def.key;
    switch (def.kind) {
      case Kind::Unit:
        // g has value 0.001, so kg becomes 0.001 * 1e3, one kilogram in SI units.
        insert(st, std::move(key), v * pf.f1, def);
        break;
      case Kind::Unit2:
        // Squared units have no "z" prefix.
        if (std::strcmp(pf.name, "z") == 0) break;
        // The value is squared before the prefix factor, so cm2 is 1 * 1 * 1e-4 with dimension
        // m^2. The break above ends only the switch, so the loop goes on with the next prefix.
        insert(st, key + "2", v * v * pf.f2, def, 2);
        break;
      case Kind::Unit3:
        // dm3 comes out as 1e-3 m^3, the same value as the l entry.
        insert(st, key + "3", v * v * v * pf.f3, def, 3);
        break;
      // Never reached, because Single rows return before the loop.
      case Kind::Single:
        break;
    }
  }
}

// Picks one of four formats by which of Unit and Quantity are set; each format takes the key and
// the value, then the unit, then the quantity, in that order.
void print_entry(FILE* out, const char* fmt_full, const char* fmt_unit, const char* fmt_quantity,
                 const char* fmt_plain, const std::string& key, const Constant& c) {
  if (c.Unit && c.Quantity)
    std::fprintf(out, fmt_full, key.c_str(), c.Value, c.Unit, c.Quantity);
  else if (c.Unit)
    std::fprintf(out, fmt_unit, key.c_str(), c.Value, c.Unit);
  else if (c.Quantity)
    std::fprintf(out, fmt_quantity, key.c_str(), c.Value, c.Quantity);
  else
    std::fprintf(out, fmt_plain, key.c_str(), c.Value);
}

void print_table(FILE* out, const ConstantTable& table) {
  // std::greater<> orders the map, so entries come out in descending byte order, for example "rad"
  // before "pi". %lg shows six significant digits, so pi is listed as 3.14159 (circle number).
  for (const auto& [key, c] : table)
    print_entry(out, "   '%s' = %lg %s (%s)\n", "   '%s' = %lg %s\n", "   '%s' = %lg (%s)\n",
                "   '%s' = %lg\n", key, c);
}

// The table is built on first use and lives until the process ends; from debug level 2 on
// it is listed once, as soon as it is complete.
const ConstantState& constants() {
  // The lambda runs once, on the first call; C++ guarantees that a function-local static is
  // initialised only once, even with several threads.
  static const ConstantState state = [] {
    ConstantState st;
    // Rows go in array order, so a later duplicate key overwrites an earlier one.
    for (const ConstantDef& def : kConstants) insert_def(st, def);
    if (numio_internal::debug_level() > 1) print_table(stdout, st.table);
    return st;
  }();
  return state;
}

}  // namespace

namespace numio_internal {

// Finds the longest key that matches the start of p and returns its length in bytes, or 0 if none
// matches, leaving value and dim untouched in that case. p and value must not be null; dim may be.
// For "kmol/s" it tries kmol/s and kmol/, then finds kmol: value 1e3, dimension mol, result 4. For
// "km" the longer match wins over the Boltzmann constant "k".
std::size_t constant_lookup(const char* p, double* value, NumDimension* dim) {
  // The first call builds the table.
  const ConstantState& st = constants();
  // Longest first; strnlen never reads past the end of the text.
  for (std::size_t len = strnlen(p, st.max_key); len > 0; --len) {
    // std::greater<> is transparent, so the map compares the string_view directly, without
    // building a std::string.
    auto it = st.table.find(std::string_view(p, len));
    if (it == st.table.end()) continue;
    *value = it->second.Value;
    if (dim) *dim = it->second.Dimension;
    // From debug level 1 on, each hit is printed with 15 significant digits.
    if (debug_level() > 0)
      print_entry(stdout, "  %s = %.15g %s (%s)\n", "  %s = %.15g %s\n", "  %s = %.15g (%s)\n",
                  "  %s = %.15g\n", it->first, it->second);
    return len;
  }
  return 0;
}

}  // namespace numio_internal
