// Options that a program defines for itself.
#include "kivo_parameter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_option_internal.h"
#include "kivo_replacekey.h"
#include "numio.h"

using kivo_option_internal::free_range_of;
using kivo_option_internal::free_range_of_kind;
using kivo_option_internal::FreeRange;
using kivo_option_internal::program_value;

namespace {

// The module name that find_row records in the error block, together with the reader's name and
// the option, before each lookup.
constexpr const char* kModule = "KivoParameter";

// Pairs a kind code with the word that option_type2string prints for it.
struct KindName {
  int ptyp;
  const char* name;
};

constexpr KindName kKindNames[] = {
    {IO_tpflag, "flag"},   {IO_tpline, "line"},   {IO_tplong, "long"}, {IO_tplvexp, "lvexp"},
    {IO_tpfloat, "float"}, {IO_tpflexp, "flexp"}, {IO_tpmode, "mode"}, {IO_tprsys, "rsys"},
};

// Null text is turned into the empty text so that printf and the reason messages never receive a
// null string.
const char* shown(const char* text) { return text ? text : ""; }

// The kind of a program row, or IO_tpnone for a framework row.
int program_kind(int row) {
  // free_range_of only knows rows inside a program range, so a framework row yields null here and
  // so counts as IO_tpnone.
  const FreeRange* range = free_range_of(row);
  return range ? range->ptyp : IO_tpnone;
}

// Enters a reader: records the module, the reader and the option in the error block and
// looks the option up. Returns the row, or 0 with the status set.
int find_row(const char* routine, const char* option, const CommandBlock* pcb, int* pstatus) {
  // The error block is set before the checks, so a failure reported later names this reader and
  // option.
  SetKivoError(kModule, routine, option);
  if (!pcb) {
    *pstatus = Failed;
    return 0;
  }
  // search_command_option returns 0 for "not found", so 0 is both the failed row and the NoOption
  // case.
  int row = search_command_option(pcb, option);
  *pstatus = row ? Success : NoOption;
  return row;
}

// Evaluates a float-expression option text for one image: header-key references in square
// brackets are replaced first (the first word of each value), so the value may differ from
// image to image.
float evaluate_flexp(const char* text, CommandBlock* pcb, ImageBlock* ib, long* num, int blkno,
                     int* pstatus) {
  return floatkeyvalue(text, pcb, ib, num, blkno, pstatus);
}

// The text of a line option for one image, header-key references replaced.
void substitute_line(char* out, const char* text, CommandBlock* pcb, ImageBlock* ib, long* num,
                     int blkno, int* pstatus) {
  // A text option keeps whole values: npar 0.
  linekeyvalue(out, IO_len, text, 0, pcb, ib, num, blkno, pstatus);
}

// Stores the default text of a new option into its value record: integer kinds evaluate it
// as an integer expression, the float kind as a float expression, the text kinds copy it.
// Returns the evaluation status, Failed for a kind that programs cannot define.
int store_default(int ptyp, const char* defval, void* value) {
  int status = Success;
  switch (ptyp) {
    case IO_tpflag:
    case IO_tplong:
      static_cast<IO_long*>(value)->V = longexpr(defval, &status);
      break;
    case IO_tpfloat:
      static_cast<IO_float*>(value)->V = floatexpr(defval, &status);
      break;
    case IO_tpline:
      CopyLine(defval, static_cast<IO_line*>(value)->V, IO_len, 0);
      break;
    case IO_tplvexp:
      CopyLine(defval, static_cast<IO_lvexp*>(value)->V, IO_len, 0);
      break;
    case IO_tpflexp:
      CopyLine(defval, static_cast<IO_flexp*>(value)->V, IO_len, 0);
      break;
    default:
      status = Failed;
  }
  return status;
}

// Prints the option, plus the default text when with_default is set, and exits with -1; it never
// returns, so callers need no value after it.
[[noreturn]] void definition_failed(const char* option, const char* defval, bool with_default) {
  if (with_default)
    fprintf(stderr, "%s%s: %s\n", "ERROR: Option definition failed: ", option,
            defval ? defval : "");
  else
    fprintf(stderr, "%s%s\n", "ERROR: Option definition failed: ", option);
  exit(-1);
}

}  // namespace

// A linear search of kKindNames; a kind that is not in it, such as IO_tpaxis or IO_tppro, gives
// "none".
const char* option_type2string(int ptyp) {
  for (const KindName& k : kKindNames)
    if (k.ptyp == ptyp) return k.name;
  return "none";
}

// Row 0 is skipped and so are rows with an empty code, which are unclaimed. The first match wins.
// Null blocks, null or empty names and names starting with '#' are never found. strncmp stops
// after IO_CodeLen-1 characters, so a longer name matches a code that equals its first
// IO_CodeLen-1 characters.
int search_command_option(const CommandBlock* pcb, const char* option) {
  if (!pcb || !pcb->co || !option || option[0] == '\0' || option[0] == '#') return 0;
  for (int row = 1; row < NCmdLast; ++row) {
    const char* code = pcb->co[row].code;
    if (code[0] != '\0' && std::strncmp(code, option, IO_CodeLen - 1) == 0) return row;
  }
  return 0;
}

// Claims the first row with an empty code inside the free range of this kind. It returns 0 when
// the kind has no range or every row in it is taken.
int new_command_option(CommandBlock* pcb, int ptyp, const char* option) {
  const FreeRange* range = free_range_of_kind(ptyp);
  if (!pcb || !pcb->co || !range) return 0;
  for (int row = range->first; row < range->first + range->count; ++row) {
    OptionDescriptor* d = &pcb->co[row];
    if (d->code[0] == '\0') {
      CopyLine(option, d->code, IO_CodeLen, -1);
      d->ptyp = ptyp;
      return row;
    }
  }
  return 0;
}

// Order matters: duplicate check, claim a row, mark it with kClaimedNpar, then store the default.
// Any failure exits the program, so on return the option is always defined.
void option_define(int ptyp, const char* option, const char* defval, CommandBlock* pcb) {
  const char* name = option ? option : "";
  if (pcb->TestBit > 0)
    printf("option_define: type=%s, default %s.V=%s\n", option_type2string(ptyp), name,
           defval ? defval : "");

  if (CheckOptionDuplication(pcb, name)) {
    fprintf(stderr, "%s-%s\n", "ERROR: Option duplicated or reserved: ", name);
    exit(-1);
  }
  // An empty name could never be given on the command line.
  int row = name[0] != '\0' ? new_command_option(pcb, ptyp, name) : 0;
  if (row == 0) definition_failed(name, defval, false);
  pcb->co[row].npar = kivo_option_internal::kClaimedNpar;

  // The default is stored only after the row is claimed. If evaluation fails, the program exits
  // and the claimed row is left behind.
  if (store_default(ptyp, defval, program_value(pcb, row)) != Success)
    definition_failed(name, defval, true);
}

// Returns the bare value record, whose layout depends on the kind; the caller must already know
// that kind. A row without a record yields null with OutOfRange.
void* option_parameter_search(const char* option, CommandBlock* pcb, int* pstatus) {
  if (pcb && pcb->TestBit > 0) printf("option_parameter_search: option=%s\n", shown(option));
  int row = find_row("option_parameter_search", option, pcb, pstatus);
  if (!row) return nullptr;
  void* value = program_value(pcb, row);
  if (!value) *pstatus = OutOfRange;
  return value;
}

// A float row is returned as stored. A flexp row keeps its sign I, and its text is evaluated anew
// for image blkno, so V can differ between images; a failed evaluation gives V 0. Any other kind
// gives {0, 0} with OutOfRange.
IO_float option_float(const char* option, CommandBlock* pcb, ImageBlock ib[], long num[], int blkno,
                      int* pstatus) {
  IO_float result{0.0f, 0};
  int row = find_row("option_float", option, pcb, pstatus);
  if (!row) return result;
  const int kind = program_kind(row);
  if (kind == IO_tpfloat) {
    result = *static_cast<const IO_float*>(program_value(pcb, row));
  } else if (kind == IO_tpflexp) {
    const IO_flexp& text = *static_cast<const IO_flexp*>(program_value(pcb, row));
    result.I = text.I;
    result.V = evaluate_flexp(text.V, pcb, ib, num, blkno, pstatus);
    if (*pstatus != Success) result.V = 0.0f;
  } else {
    *pstatus = OutOfRange;
    return result;
  }
  if (pcb->TestBit > 0)
    printf("option_float: %s.I=%d, %s.V=%g\n", shown(option), result.I, shown(option), result.V);
  return result;
}

IO_line option_line(const char* option, CommandBlock* pcb, ImageBlock ib[], long num[], int blkno,
                    int* pstatus) {
  IO_line result;
  result.V[0] = '\0';
  result.I = 0;
  int row = find_row("option_line", option, pcb, pstatus);
  if (!row) return result;
  if (program_kind(row) != IO_tpline) {
    *pstatus = OutOfRange;
    return result;
  }
  const IO_line& stored = *static_cast<const IO_line*>(program_value(pcb, row));
  // With num null there is no substitution and the stored text is copied unchanged.
  if (num)
    substitute_line(result.V, stored.V, pcb, ib, num, blkno, pstatus);
  else
    CopyLine(stored.V, result.V, IO_len, 0);
  if (*pstatus != Success) {
    result.V[0] = '\0';
    return result;
  }
  result.I = stored.I;
  if (pcb->TestBit > 0)
    printf("option_line: %s.I=%d, %s.V=\"%s\"\n", shown(option), result.I, shown(option), result.V);
  return result;
}

IO_long option_flag(const char* option, CommandBlock* pcb, int* pstatus) {
  IO_long result{0, 0};
  int row = find_row("option_flag", option, pcb, pstatus);
  if (!row) return result;
  if (program_kind(row) != IO_tpflag) {
    *pstatus = OutOfRange;
    return result;
  }
  result = *static_cast<const IO_long*>(program_value(pcb, row));
  if (pcb->TestBit > 0)
    printf("option_flag: %s.I=%d, %s.V=%ld\n", shown(option), result.I, shown(option), result.V);
  return result;
}

// ---- What a parameter takes ----------------------------------------------------------------

namespace {

// Starts from a default NumDimension and sets one exponent; for example (NumLength, -3) is the
// dimension of an inverse volume.
constexpr NumDimension base_dimension(NumBaseQuantity q, int exponent) {
  NumDimension d;
  d.Exponent[q] = exponent;
  return d;
}

// One row per quantity, in the order of ParameterQuantity: what fits, and the dimensions
// besides a plain number that it accepts (at most two; a plain dimension ends the list).
struct QuantityRow {
  int quantity;
  const char* hint;
  NumDimension accepted[2];
};
constexpr NumDimension kLengthDim = base_dimension(NumLength, 1);
// Length squared times mass over time squared is the dimension of an energy, which lets a
// wavelength be given as a photon energy such as 12.4_keV.
constexpr NumDimension kEnergyDim = [] {
  NumDimension d;
  d.Exponent[NumLength] = 2;
  d.Exponent[NumMass] = 1;
  d.Exponent[NumTime] = -2;
  return d;
}();
// A row with {} accepts only plain numbers, because parameter_quantity_fits skips its plain
// entries.
constexpr QuantityRow kQuantities[EndParameterQuantity] = {
    {QuantityUnchecked, "anything", {}},
    {QuantityNumber, "a plain number (0.5)", {}},
    {QuantityCount, "a whole number (30)", {}},
    {QuantityPhotons, "a number of photons (1e13)", {}},
    {QuantityPixel, "a pixel coordinate (256.5)", {}},
    {QuantityLength, "a length (1_mm, 172_um, 2.5_m)", {kLengthDim}},
    {QuantityWavelength,
     "a length (0.1_nm, 1_Ao) or a photon energy (12.4_keV)",
     {kLengthDim, kEnergyDim}},
    {QuantityAngle, "an angle (5_deg, 0.1_rad)", {base_dimension(NumAngle, 1)}},
    {QuantityInverseVolume, "an inverse volume (10.0/nm3, 1e28)", {base_dimension(NumLength, -3)}},
    {QuantityTime, "a time (1_s, 10_ms)", {base_dimension(NumTime, 1)}},
};
// Together with the static_assert below, this checks at compile time that row i holds quantity i,
// so quantity_row can index the table directly.
constexpr bool quantities_in_order() {
  for (int i = 0; i < EndParameterQuantity; ++i)
    if (kQuantities[i].quantity != i) return false;
  return true;
}
static_assert(quantities_in_order(), "kQuantities: one row per ParameterQuantity, in its order");

// Null for any quantity outside 0..EndParameterQuantity-1.
const QuantityRow* quantity_row(int quantity) {
  return quantity >= 0 && quantity < EndParameterQuantity ? &kQuantities[quantity] : nullptr;
}

// The format attribute lets the compiler check the arguments of each call against its format
// string.
void write_reason(char* reason, size_t len, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void write_reason(char* reason, size_t len, const char* format, ...) {
  // A null or zero-length buffer is ignored. Otherwise vsnprintf cuts the text at len-1 characters
  // and always terminates it.
  if (!reason || len == 0) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(reason, len, format, ap);
  va_end(ap);
}

}  // namespace

const char* parameter_quantity_hint(int quantity) {
  const QuantityRow* row = quantity_row(quantity);
  // An unknown quantity shows the hint of the unchecked row, "anything".
  return row ? row->hint : kQuantities[QuantityUnchecked].hint;
}

// A plain number always fits, and an unknown or unchecked quantity takes any dimension. Otherwise
// the dimension must equal one of the row's non-plain entries: 12.4_keV fits QuantityWavelength
// through kEnergyDim, while 2_mm fails QuantityCount.
int parameter_quantity_fits(int quantity, const NumDimension* dim) {
  if (num_dimensionless(dim)) return 1;
  const QuantityRow* row = quantity_row(quantity);
  if (!row || quantity == QuantityUnchecked) return 1;
  for (const NumDimension& d : row->accepted)
    if (!num_dimensionless(&d) && num_dimension_equal(&d, dim)) return 1;
  return 0;
}

int parameter_quantity_check(const char* name, const char* text, int quantity, double* pvalue,
                             NumDimension* pdim, char* reason, size_t reasonlen) {
  // Outputs are reset first, so every early return leaves the value at 0, a default dimension and
  // an empty reason.
  if (pvalue) *pvalue = 0.0;
  if (pdim) *pdim = NumDimension{};
  if (reason && reasonlen > 0) reason[0] = '\0';
  // An unchecked or unknown quantity returns Success without evaluating the text, so *pvalue stays
  // 0.
  if (quantity == QuantityUnchecked || !quantity_row(quantity)) return Success;
  name = shown(name);
  text = shown(text);
  const char* hint = parameter_quantity_hint(quantity);

  int status = Success;
  NumDimension dim;
  const double value = doubleexpr_dim(text, &dim, &status);
  if (status != Success) {
    // The evaluator's own words for what went wrong; text left after a complete expression
    // ("2nm") has none.
    char why[80] = "text left after the expression";
    int errval = NumSuccess;
    num_str2double(text, nullptr, &errval);
    if (errval != NumSuccess) num_errval2str(why, sizeof why, errval);
    write_reason(reason, reasonlen, "The value of %s is no number: %s\n       (%s); give %s", name,
                 text, why, hint);
    return status;
  }
  if (!dim.Consistent) {
    write_reason(reason, reasonlen, "%s: the units of %s do not fit together; give %s", name, text,
                 hint);
    return UnknownUnit;
  }
  if (!parameter_quantity_fits(quantity, &dim)) {
    // The message names the quantity when num_dimension_name knows one for this dimension;
    // otherwise it shows the dimension as units.
    const char* what = num_dimension_name(&dim);
    char units[64];
    num_dimension2str(units, sizeof units, &dim);
    if (what)
      write_reason(reason, reasonlen, "%s: %s is %s; give %s", name, text, what, hint);
    else
      write_reason(reason, reasonlen, "%s: %s is a quantity in %s; give %s", name, text, units,
                   hint);
    return UnknownUnit;
  }
  // "30" passes and "2.5" is OutOfRange. NaN and infinities also fail, because isfinite is checked
  // before floor.
  if (quantity == QuantityCount && !(std::isfinite(value) && std::floor(value) == value)) {
    write_reason(reason, reasonlen, "%s: %s is not a whole number; give %s", name, text, hint);
    return OutOfRange;
  }
  if (pvalue) *pvalue = value;
  if (pdim) *pdim = dim;
  return Success;
}

// UnknownUnit, which means a unit was given to an integer such as "2_deg", takes its reason from
// integer_unit_reason, the same helper ReadOptions uses. Every other failure gets the generic
// whole-number message.
int parameter_integer_check(const char* name, const char* text, long* pvalue, char* reason,
                            size_t reasonlen) {
  if (pvalue) *pvalue = 0;
  if (reason && reasonlen > 0) reason[0] = '\0';
  name = shown(name);
  text = shown(text);
  int status = Success;
  const long value = longexpr(text, &status);
  if (status == UnknownUnit) {
    integer_unit_reason(name, text, reason, reasonlen);
    return status;
  }
  if (status != Success) {
    write_reason(reason, reasonlen,
                 "The value of %s is no whole number: %s; give a whole number, no unit (1024)",
                 name, text);
    return status;
  }
  if (pvalue) *pvalue = value;
  return Success;
}
