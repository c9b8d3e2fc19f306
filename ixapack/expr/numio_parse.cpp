// The two grammars: the floating-point grammar, which appends postfix stack instructions,
// and the integer grammar, which computes as it reads and borrows the floating-point
// grammar for functions, constants and casts.
#include <locale.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "numio_internal.h"

namespace {

// Numbers are always written with a decimal point, whatever the process locale says.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

// Compares the beginning of p with the lower-case word, ignoring case.
bool starts_with_word(const char* p, const char* word) {
  for (; *word; ++p, ++word) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *word) return false;
  }
  return true;
}

// A double fits a long when it lies in [-2^63, 2^63).
constexpr double kTwoPow63 = 9223372036854775808.0;
bool to_long(double x, long* v) {
  if (!(x >= -kTwoPow63 && x < kTwoPow63)) return false;
  *v = static_cast<long>(x);
  return true;
}

class Parser {
 public:
  Parser(NumProg* program, const char* text, std::vector<NumInstr>* out,
         std::vector<NumDimension>* dims = nullptr)
      : p(text), vars_(program), out_(out), dims_(dims) {}

  const char* p;
  int err = NumSuccess;

  // ---- floating-point grammar ----

  bool conditional(int level) {
    if (!logical_or(level)) return false;
    if (*p != '?') return true;
    ++p;
    if (!logical_or(level)) return false;
    if (*p != ':') return fail(NumScanError);
    ++p;
    if (!logical_or(level)) return false;
    emit(IF);
    return true;
  }

  bool logical_or(int level) { return binary_level<&Parser::logical_and>(level, kOr, true); }
  bool logical_and(int level) { return binary_level<&Parser::equality>(level, kAnd, true); }
  // Comparisons do not chain: "a==b==c" stops after "a==b".
  bool equality(int level) { return binary_level<&Parser::comparison>(level, kEquality, false); }
  bool comparison(int level) { return binary_level<&Parser::sum>(level, kComparison, false); }

  // A leading sign negates the whole first term.
  bool sum(int level) {
    bool negate = false;
    if (*p == '+') {
      ++p;
    } else if (*p == '-') {
      negate = true;
      ++p;
    }
    if (!product(level)) return false;
    if (negate) emit(NEG);
    if (!binary_operators<&Parser::product>(level, kSum, true)) return false;
    if (*p == ')' && level == 0) return fail(NumBadParenthesis);
    return true;
  }

  bool product(int level) { return binary_level<&Parser::negation>(level, kProduct, true); }

  bool negation(int level) {
    if (*p != '!') return unit_product(level);
    ++p;
    if (!unit_product(level)) return false;
    emit(NOT);
    return true;
  }

  bool unit_product(int level) { return binary_level<&Parser::primary>(level, kUnit, true); }

  bool primary(int level) {
    if (std::strncmp(p, "(double)", 8) == 0) {
      p += 8;
      long v = 0;
      if (!nested([&] { return integer_primary(level, &v); })) return false;
      emit(PUSHVAL, static_cast<double>(v));
      return true;
    }
    if (*p == '(') {
      ++p;
      if (!nested([&] { return conditional(level + 1); })) return false;
      if (*p != ')') return fail(NumBadParenthesis);
      ++p;
      return true;
    }
    if (is_digit(*p) || *p == '.') {
      char* end = nullptr;
      const locale_t loc = c_locale();
      const double v = loc ? strtod_l(p, &end, loc) : std::strtod(p, &end);
      if (end == p) return fail(NumNoFloatNumber);
      p = end;
      emit(PUSHVAL, v);
      return true;
    }
    if (is_letter(*p)) {
      const char* q = p;
      while (is_alnum(*q)) ++q;
      if (*q == '(') return nested([&] { return function_call(level, q); });
    }
    if (*p == '_') return variable();
    double v = 0.0;
    NumDimension dim;
    const std::size_t len = numio_internal::constant_lookup(p, &v, &dim);
    if (len == 0) return fail(NumNoFloatNumber);
    p += len;
    emit(PUSHVAL, v, nullptr, dim);
    return true;
  }

  // p is at the name, name_end at its "(".
  bool function_call(int level, const char* name_end) {
    const std::size_t len = static_cast<std::size_t>(name_end - p);
    const numio_internal::CommandInfo* fn = nullptr;
    for (const numio_internal::CommandInfo& c : numio_internal::kCommands) {
      if (c.function && std::strlen(c.function) == len && std::memcmp(c.function, p, len) == 0) {
        fn = &c;
        break;
      }
    }
    if (!fn) return fail(NumNoFloatFunction);
    p = name_end + 1;
    for (int i = 0; i < fn->nargs; ++i) {
      if (i > 0) {
        if (*p != ',') return fail(NumCommaExpected);
        ++p;
      }
      if (!conditional(level + 1)) return false;
    }
    if (*p != ')') return fail(NumBadParenthesis);
    ++p;
    emit(fn->command);
    return true;
  }

  // p is at the underscore. The first declared variable whose name begins the text wins.
  bool variable() {
    if (vars_) {
      for (NumVar& var : vars_->VariableList) {
        const std::size_t n = var.Key.size();
        if (std::strncmp(p + 1, var.Key.c_str(), n) != 0) continue;
        p += 1 + n;
        ++var.Used;
        emit(PUSHADDR, 0.0, &var.Value);
        return true;
      }
    }
    return fail(NumNoVariable);
  }

  // ---- integer grammar ----

  bool integer_sum(int level, long* value) {
    bool negate = false;
    if (*p == '+') {
      ++p;
    } else if (*p == '-') {
      negate = true;
      ++p;
    }
    long v = 0;
    if (!integer_term(level, &v)) return false;
    if (negate) {
      if (v == LONG_MIN) return fail(NumIntegerOverflow);
      v = -v;
    }
    for (;;) {
      const char op = *p;
      if (op != '+' && op != '-') break;
      ++p;
      long t = 0;
      if (!integer_term(level, &t)) return false;
      const bool overflow =
          op == '+' ? __builtin_add_overflow(v, t, &v) : __builtin_sub_overflow(v, t, &v);
      if (overflow) return fail(NumIntegerOverflow);
    }
    const char c = *p;
    if (c == ')') {
      if (level == 0) return fail(NumBadParenthesis);
    } else if (c != '\0' && c != ',' && c != ';' && !numio_internal::is_space(c)) {
      return fail(NumScanError);
    }
    *value = v;
    return true;
  }

  bool integer_term(int level, long* value) {
    long v = 0;
    if (!integer_primary(level, &v)) return false;
    for (;;) {
      const char op = *p;
      if (op != '*' && op != '/' && op != '%') break;
      ++p;
      long f = 0;
      if (!integer_primary(level, &f)) return false;
      if (op == '*') {
        if (__builtin_mul_overflow(v, f, &v)) return fail(NumIntegerOverflow);
      } else {
        if (f == 0) return fail(NumDivByZero);
        if (f == -1) {
          // LONG_MIN / -1 does not fit; any value % -1 is 0.
          if (op == '/') {
            if (v == LONG_MIN) return fail(NumIntegerOverflow);
            v = -v;
          } else {
            v = 0;
          }
        } else {
          v = op == '/' ? v / f : v % f;
        }
      }
    }
    *value = v;
    return true;
  }

  bool integer_primary(int level, long* value) {
    // Casts of a floating-point factor: "(long int)" truncates, "(round)" rounds half up.
    const bool truncate = std::strncmp(p, "(long int)", 10) == 0;
    if (truncate || std::strncmp(p, "(round)", 7) == 0) {
      p += truncate ? 10 : 7;
      double x = 0.0;
      if (!nested([&] { return float_value([&] { return unit_product(level); }, &x); }))
        return false;
      return rounded(truncate ? std::trunc(x) : std::floor(x + 0.5), value);
    }
    if (*p == '(') {
      ++p;
      if (!nested([&] { return integer_sum(level + 1, value); })) return false;
      if (*p != ')') return fail(NumBadParenthesis);
      ++p;
      return true;
    }
    if (is_digit(*p)) {
      long v = 0;
      for (; is_digit(*p); ++p)
        if (__builtin_mul_overflow(v, 10L, &v) || __builtin_add_overflow(v, *p - '0', &v))
          return fail(NumIntegerOverflow);
      *value = v;
      return true;
    }
    if (is_letter(*p)) {
      const char* q = p;
      while (is_alnum(*q)) ++q;
      if (*q == '(') {
        double x = 0.0;
        if (!nested([&] { return float_value([&] { return function_call(level, q); }, &x); }))
          return false;
        return rounded(std::floor(x + 0.5), value);
      }
    }
    static constexpr struct {
      const char* word;
      long value;
    } kWords[] = {{"true", 1}, {"yes", 1}, {"false", 0}, {"no", 0}};
    for (const auto& w : kWords) {
      if (!starts_with_word(p, w.word)) continue;
      p += std::strlen(w.word);
      *value = w.value;
      return true;
    }
    double x = 0.0;
    const std::size_t len = numio_internal::constant_lookup(p, &x);
    if (len == 0) return fail(NumNoIntegerNumber);
    p += len;
    return rounded(std::floor(x + 0.5), value);
  }

 private:
  NumProg* vars_;                    // program whose variables may be referenced, or null
  std::vector<NumInstr>* out_;       // where instructions go
  std::vector<NumDimension>* dims_;  // where their dimensions go, or null
  int depth_ = 0;

  bool fail(int e) {
    err = e;
    return false;
  }

  // The operators of one binary level, longer texts before their beginnings ("//" before
  // "/"); a level sees only its own operators, so the tables hold no other ones.
  struct BinaryOp {
    const char* text;
    int command;
  };
  static constexpr BinaryOp kOr[] = {{"||", OR}};
  static constexpr BinaryOp kAnd[] = {{"&&", AND}};
  static constexpr BinaryOp kEquality[] = {{"==", EQU}, {"!=", NEQ}};
  static constexpr BinaryOp kComparison[] = {{"<=", LE}, {"<", LT}, {">=", GE}, {">", GT}};
  static constexpr BinaryOp kSum[] = {{"+", ADD}, {"-", SUB}};
  static constexpr BinaryOp kProduct[] = {{"//", FLOORDIV}, {"/", DIV}, {"*", MUL}, {"%", REST}};
  static constexpr BinaryOp kUnit[] = {{"_", MUL}};  // "2_mm" is 2 times the unit mm

  // The operator of ops at p, or null.
  template <std::size_t N>
  const BinaryOp* match(const BinaryOp (&ops)[N]) const {
    for (const BinaryOp& op : ops) {
      std::size_t k = 0;
      while (op.text[k] != '\0' && p[k] == op.text[k]) ++k;
      if (op.text[k] == '\0') return &op;
    }
    return nullptr;
  }

  // After a first operand: operator, operand, and the postfix instruction, repeated while
  // chain is set (left-associative), else at most once.
  template <bool (Parser::*Operand)(int), std::size_t N>
  bool binary_operators(int level, const BinaryOp (&ops)[N], bool chain) {
    do {
      const BinaryOp* op = match(ops);
      if (!op) return true;
      p += std::strlen(op->text);
      if (!(this->*Operand)(level)) return false;
      emit(op->command);
    } while (chain);
    return true;
  }

  template <bool (Parser::*Operand)(int), std::size_t N>
  bool binary_level(int level, const BinaryOp (&ops)[N], bool chain) {
    return (this->*Operand)(level) && binary_operators<Operand>(level, ops, chain);
  }

  void emit(int command, double value = 0.0, const double* address = nullptr,
            const NumDimension& dim = NumDimension{}) {
    NumInstr in;
    in.Command = command;
    in.Nargs = numio_internal::kCommands[command].nargs;
    in.Value = value;
    in.Address = address;
    out_->push_back(in);
    if (dims_) dims_->push_back(dim);
  }

  // Every recursion passes through here, so the depth of the C++ stack stays bounded
  // whatever the text.
  template <class F>
  bool nested(F&& parse) {
    if (depth_ >= NUM_MAX_NESTING) return fail(NumScanError);
    ++depth_;
    const bool ok = parse();
    --depth_;
    return ok;
  }

  bool rounded(double x, long* value) {
    if (!to_long(x, value)) return fail(NumIntegerOverflow);
    return true;
  }

  // Parses a piece of the floating-point grammar into its own instruction list and runs it
  // at once. Variables have no values yet at this point, so none may be referenced.
  template <class F>
  bool float_value(F&& parse, double* x) {
    std::vector<NumInstr> code;
    std::vector<NumInstr>* saved_out = out_;
    NumProg* saved_vars = vars_;
    std::vector<NumDimension>* saved_dims = dims_;
    out_ = &code;
    vars_ = nullptr;
    dims_ = nullptr;  // the value read here is a plain number
    const bool ok = parse();
    out_ = saved_out;
    vars_ = saved_vars;
    dims_ = saved_dims;
    if (!ok) return false;
    std::vector<double> stack(static_cast<std::size_t>(numio_internal::stack_need(code)));
    const int e = numio_internal::execute(code.data(), code.size(), stack.data(), stack.size(), x);
    if (e != NumSuccess) return fail(e);
    return true;
  }
};

}  // namespace

namespace numio_internal {

int parse_double(NumProg* program, const char* p, const char** end,
                 std::vector<NumDimension>* dims) {
  Parser parser(program, p, &program->InstructionList, dims);
  try {
    parser.conditional(0);
  } catch (const std::bad_alloc&) {
    parser.err = NumMemoryAllocationError;
  }
  *end = parser.p;
  return parser.err;
}

int parse_long(const char* p, const char** end, long* value) {
  Parser parser(nullptr, p, nullptr);
  long v = 0;
  try {
    parser.integer_sum(0, &v);
  } catch (const std::bad_alloc&) {
    parser.err = NumMemoryAllocationError;
  }
  *end = parser.p;
  *value = parser.err == NumSuccess ? v : 0;
  return parser.err;
}

}  // namespace numio_internal
