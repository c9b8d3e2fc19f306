// Dimensions of values: how the instructions combine them, their names and their text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "numio_internal.h"

namespace {

// A dimension marked not consistent; every helper below passes it on, so one mismatch makes the
// whole result inconsistent.
NumDimension inconsistent() {
  NumDimension d;
  d.Consistent = false;
  return d;
}

// A single base unit to the given power: base(NumAngle) is rad, and base(NumTemperature, 2) would
// be K^2.
NumDimension base(NumBaseQuantity q, int exponent = 1) {
  NumDimension d;
  d.Exponent[q] = exponent;
  return d;
}

// An inconsistent dimension is not plain, so it never passes for a number.
bool plain(const NumDimension& d) { return num_dimensionless(&d); }

// Only the angle exponent is 1 (an angle), or the dimension is plain.
bool angle_or_plain(const NumDimension& d) {
  if (!d.Consistent) return false;
  // Every exponent other than the angle's must be zero; the angle's own exponent is compared with
  // itself and always passes here.
  for (int i = 0; i < NumBaseQuantities; ++i)
    if (d.Exponent[i] != (i == NumAngle ? d.Exponent[NumAngle] : 0)) return false;
  // Solid angles fail here, because sr is rad^2.
  return d.Exponent[NumAngle] == 0 || d.Exponent[NumAngle] == 1;
}

bool temperature_or_plain(const NumDimension& d) {
  const NumDimension temperature = base(NumTemperature);
  return plain(d) || num_dimension_equal(&d, &temperature);
}

// Operands of a sum, a comparison, min or max: of one dimension, or one of them a plain
// number, which stands for the SI unit of the other.
NumDimension combine(const NumDimension& a, const NumDimension& b) {
  if (!a.Consistent || !b.Consistent) return inconsistent();
  // A plain right operand takes the left operand's unit: 5 m + 2 gives m, and two plain numbers
  // give a plain number.
  if (num_dimension_equal(&a, &b) || plain(b)) return a;
  // 2 + 5 m gives m; 5 m + 3 s falls through to inconsistent.
  if (plain(a)) return b;
  return inconsistent();
}

NumDimension product(const NumDimension& a, const NumDimension& b, int sign) {
  if (!a.Consistent || !b.Consistent) return inconsistent();
  NumDimension r = a;
  // sign is 1 for a product and -1 for a quotient: m / s adds -1 to the seconds exponent and gives
  // {1, 0, -1}, a velocity.
  for (int i = 0; i < NumBaseQuantities; ++i) r.Exponent[i] += sign * b.Exponent[i];
  return r;
}

// pow(a, b): b a plain number; a with units only to a whole power.
NumDimension raised(const NumDimension& a, const NumDimension& b, double exponent) {
  if (!a.Consistent || !plain(b)) return inconsistent();
  // A plain base accepts any exponent, whole or not: 2^0.5 stays plain.
  if (plain(a)) return a;
  // Exponents beyond this make no physical sense and would overflow the counts.
  constexpr double kMaxPower = 64.0;
  // NaN fails the first test too, since every comparison with it is false. m^0.5 and m^65 are
  // refused; m^-2 gives an inverse area.
  if (!(std::fabs(exponent) <= kMaxPower) || std::floor(exponent) != exponent)
    return inconsistent();
  NumDimension r = a;
  // The cast is exact, because the exponent is whole and at most 64 in size.
  for (int& e : r.Exponent) e *= static_cast<int>(exponent);
  return r;
}

NumDimension square_root(const NumDimension& a) {
  // An inconsistent input is returned as it is.
  if (!a.Consistent) return a;
  NumDimension r = a;
  for (int& e : r.Exponent) {
    // In C++ -3 % 2 is -1, so negative odd exponents are refused too. The square root of m^2 is m,
    // of m^3 is inconsistent, and of s^-2 is s^-1.
    if (e % 2 != 0) return inconsistent();
    e /= 2;
  }
  return r;
}

// A function of plain numbers: a plain number in, result out.
NumDimension of_plain(const NumDimension& a, const NumDimension& result) {
  // For example, exp of 2 is plain, but exp of 2 m is inconsistent.
  return plain(a) ? result : inconsistent();
}

// Named quantities, for messages. One row per dimension; the first row that matches names it.
struct Named {
  const char* name;
  int exponent[NumBaseQuantities];  // m kg s A K mol rad B
};
// Matched on every exponent, so m^4 has no row and num_dimension_name returns null for it.
constexpr Named kNames[] = {
    {"a plain number", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"a length", {1, 0, 0, 0, 0, 0, 0, 0}},
    {"an area", {2, 0, 0, 0, 0, 0, 0, 0}},
    {"a volume", {3, 0, 0, 0, 0, 0, 0, 0}},
    {"an inverse length", {-1, 0, 0, 0, 0, 0, 0, 0}},
    {"an inverse area", {-2, 0, 0, 0, 0, 0, 0, 0}},
    {"an inverse volume", {-3, 0, 0, 0, 0, 0, 0, 0}},
    {"a mass", {0, 1, 0, 0, 0, 0, 0, 0}},
    {"a time", {0, 0, 1, 0, 0, 0, 0, 0}},
    {"a frequency", {0, 0, -1, 0, 0, 0, 0, 0}},
    {"a velocity", {1, 0, -1, 0, 0, 0, 0, 0}},
    {"an acceleration", {1, 0, -2, 0, 0, 0, 0, 0}},
    {"a force", {1, 1, -2, 0, 0, 0, 0, 0}},
    {"an energy", {2, 1, -2, 0, 0, 0, 0, 0}},
    {"a power", {2, 1, -3, 0, 0, 0, 0, 0}},
    {"a pressure", {-1, 1, -2, 0, 0, 0, 0, 0}},
    {"an electric current", {0, 0, 0, 1, 0, 0, 0, 0}},
    {"an electric charge", {0, 0, 1, 1, 0, 0, 0, 0}},
    {"a voltage", {2, 1, -3, -1, 0, 0, 0, 0}},
    {"an electric capacity", {-2, -1, 4, 2, 0, 0, 0, 0}},
    {"an electric resistance", {2, 1, -3, -2, 0, 0, 0, 0}},
    {"an electric conductivity", {-2, -1, 3, 2, 0, 0, 0, 0}},
    {"a magnetic induction", {0, 1, -2, -1, 0, 0, 0, 0}},
    {"a magnetic flux", {2, 1, -2, -1, 0, 0, 0, 0}},
    {"a magnetic inductivity", {2, 1, -2, -2, 0, 0, 0, 0}},
    {"a temperature", {0, 0, 0, 0, 1, 0, 0, 0}},
    {"an amount of substance", {0, 0, 0, 0, 0, 1, 0, 0}},
    {"an angle", {0, 0, 0, 0, 0, 0, 1, 0}},
    {"a solid angle", {0, 0, 0, 0, 0, 0, 2, 0}},
    {"an amount of information", {0, 0, 0, 0, 0, 0, 0, 1}},
};

// Symbols of the base units, in the order of NumBaseQuantity.
constexpr const char* kSymbols[NumBaseQuantities] = {"m", "kg", "s", "A", "K", "mol", "rad", "B"};

}  // namespace

bool num_dimensionless(const NumDimension* dim) {
  // Null and inconsistent dimensions do not count as dimensionless.
  if (!dim || !dim->Consistent) return false;
  for (int e : dim->Exponent)
    if (e != 0) return false;
  return true;
}

bool num_dimension_equal(const NumDimension* a, const NumDimension* b) {
  // Null or inconsistent input always gives false, even for two inconsistent dimensions.
  if (!a || !b || !a->Consistent || !b->Consistent) return false;
  return std::memcmp(a->Exponent, b->Exponent, sizeof a->Exponent) == 0;
}

const char* num_dimension_name(const NumDimension* dim) {
  // Returns null for no input, for an inconsistent dimension and for exponents that have no row in
  // kNames.
  if (!dim || !dim->Consistent) return nullptr;
  for (const Named& n : kNames)
    if (std::memcmp(n.exponent, dim->Exponent, sizeof n.exponent) == 0) return n.name;
  return nullptr;
}

// Writes the base units with their exponents, separated by spaces, in the order of kSymbols, and
// returns buffer: a velocity gives "m s^-1" and a plain number gives "1". A null buffer or zero
// length gives null.
char* num_dimension2str(char* buffer, std::size_t buflen, const NumDimension* dim) {
  if (!buffer || buflen == 0) return nullptr;
  // Written piece by piece into the buffer (snprintf truncates): GCC 12 warns falsely about
  // the assignments of a std::string here at -O2.
  std::size_t used = 0;
  auto put = [&](const char* piece) {
    // snprintf returns the length it would have written, so used can pass buflen after truncation;
    // from then on nothing more is written, and the text in buffer stays terminated.
    if (used < buflen)
      used += static_cast<std::size_t>(std::snprintf(buffer + used, buflen - used, "%s", piece));
  };
  buffer[0] = '\0';
  if (!dim || !dim->Consistent) {
    put("inconsistent units");
    return buffer;
  }
  for (int i = 0; i < NumBaseQuantities; ++i) {
    const int e = dim->Exponent[i];
    if (e == 0) continue;
    // A space goes only between pieces, never in front of the first.
    if (used > 0) put(" ");
    put(kSymbols[i]);
    if (e != 1) {
      // Room for ^, any int with its sign and the terminator.
      char power[16];
      std::snprintf(power, sizeof power, "^%d", e);
      put(power);
    }
  }
  // Nothing written means every exponent was zero.
  if (used == 0) put("1");
  return buffer;
}

namespace numio_internal {

// The dimension of one instruction's result, from its operands' dimensions x in push order. v
// holds their values and is read only for POW, whose exponent value decides the result. Unknown
// commands give inconsistent.
NumDimension command_dimension(int command, const NumDimension* x, const double* v) {
  // The default NumDimension, used as the result of comparisons, logic and functions of plain
  // numbers.
  const NumDimension none;
  const NumDimension angle = base(NumAngle);
  const NumDimension temperature = base(NumTemperature);
  switch (command) {
    case NEG:
    case FLOOR:
    case CEIL:
    case FABS:
    case ROUND:
      return x[0];
    case MUL:
      return product(x[0], x[1], 1);
    case DIV:
    case FLOORDIV:
      return product(x[0], x[1], -1);
    case ADD:
    case SUB:
    case REST:
    case FMIN:
    case FMAX:
      return combine(x[0], x[1]);
    case EQU:
    case NEQ:
    case LE:
    case LT:
    case GE:
    case GT:
      // Comparisons need operands that could be added, such as 1 m < 2 m; the truth value itself
      // has no unit.
      return combine(x[0], x[1]).Consistent ? none : inconsistent();
    case NOT:
      return x[0].Consistent ? none : inconsistent();
    case AND:
    case OR:
      return x[0].Consistent && x[1].Consistent ? none : inconsistent();
    case IF:
      // The condition may have any consistent unit; both branches must fit together as they would
      // for a sum.
      return x[0].Consistent ? combine(x[1], x[2]) : inconsistent();
    case PI:
      return none;
    case RAD:
      return of_plain(x[0], angle);
    case DEG:
    case SIN:
    case COS:
    case TAN:
      // sin(30 deg) and sin(0.5) both pass, because deg carries rad; the result is plain.
      return angle_or_plain(x[0]) ? none : inconsistent();
    case ASIN:
    case ACOS:
    case ATAN:
      return of_plain(x[0], angle);
    case ATAN2:
      // atan2(3 m, 4 m) is an angle; mixed units are refused.
      return combine(x[0], x[1]).Consistent ? angle : inconsistent();
    case SINH:
    case COSH:
    case TANH:
    case EXP:
    case LOG:
    case LOG10:
    case GAMMA:
      return of_plain(x[0], none);
    case POW:
      // v[1] is the exponent's value, computed alongside the dimensions in execute_dimension.
      return raised(x[0], x[1], v[1]);
    case SQRT:
      return square_root(x[0]);
    case DEGC2K:
    case DEGF2K:
    case DEGK2K:
      // Conversions into kelvin accept K or a plain number and always yield K.
      return temperature_or_plain(x[0]) ? temperature : inconsistent();
    case K2DEGC:
    case K2DEGF:
    case K2DEGK:
    case DEGF2DEGC:
    case DEGC2DEGF:
      // Conversions out of kelvin, and between degF and degC, give a plain number.
      return temperature_or_plain(x[0]) ? none : inconsistent();
    default:
      return inconsistent();
  }
}

// Runs the n instructions of code on two parallel stacks, one of values and one of dimensions, so
// that POW sees its exponent's value. dims[i] is the dimension of a PUSHVAL at position i. Returns
// the dimension left on top, or inconsistent for an empty stack, an invalid command or too few
// operands.
NumDimension execute_dimension(const NumInstr* code, const NumDimension* dims, std::size_t n) {
  std::vector<double> values;
  std::vector<NumDimension> stack;
  for (std::size_t i = 0; i < n; ++i) {
    const NumInstr& in = code[i];
    if (in.Command == PUSHVAL || in.Command == PUSHADDR) {
      values.push_back(in.Command == PUSHVAL ? in.Value : *in.Address);
      // A value read through Address gets a default NumDimension, whatever dims holds at that
      // index.
      stack.push_back(in.Command == PUSHVAL ? dims[i] : NumDimension{});
      continue;
    }
    // Checked before the command is used to index kCommands.
    if (!valid_command(in.Command)) return inconsistent();
    const std::size_t nargs = static_cast<std::size_t>(kCommands[in.Command].nargs);
    if (values.size() < nargs) return inconsistent();
    // at is where the operands start; they are replaced by the single result, which keeps both
    // stacks the same height.
    const std::size_t at = values.size() - nargs;
    double r = 0.0;
    // The value is computed as well, because a later POW may need it as its exponent.
    apply(in.Command, values.data() + at, &r);
    const NumDimension d = command_dimension(in.Command, stack.data() + at, values.data() + at);
    values.resize(at);
    stack.resize(at);
    values.push_back(r);
    stack.push_back(d);
  }
  return stack.empty() ? inconsistent() : stack.back();
}

}  // namespace numio_internal
