// Status texts, the process-wide error block and the final report.
#include "kivo_error.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ixaio.h"
#include "numio.h"

namespace {

// Pairs a Status value with the text that the status line prints for it.
struct StatusText {
  int value;
  const char* text;
};

// The one list of status texts. Rows run from Failed to NoAccumulator without gaps, then
// ExternalErrorReport; the checks below keep it that way.
constexpr StatusText kStatusTexts[] = {
    {Failed, "Failed: Routine failed"},
    {Success, "Success: Normal successful operation"},
    {Abort, "Abort: Input aborted"},
    {SkipInput, "SkipInput: Input skipped"},
    {ScanError, "ScanError: Input conversion error"},
    {ScanEmpty, "ScanEmpty: Unexpected end of argument list"},
    {NoDefault, "NoDefault: No default possible"},
    {NoOption, "NoOption: Unknown option"},
    {NoFloatNumber, "NoFloatNumber: This is not a float number"},
    {NoIntegerNumber, "NoIntegerNumber: This is not an integer number"},
    {InvalidOrientation, "InvalidOrientation: Invalid orientation"},
    {BadParenthesis, "BadParenthesis: Wrong number of parentheses"},
    {DivByZero, "DivByZero: Division by zero"},
    {NoFlag, "NoFlag: No flag (true|false|yes|no)"},
    {CommaExpected, "CommaExpected"},
    {FloatingPointError, "FloatingPointError"},
    {DomainError, "DomainError"},
    {IntegerOverflow, "IntegerOverflow"},
    {UnknownFloatFunction, "UnknownFloatFunction"},
    {UnknownIntegerFunction, "UnknownIntegerFunction"},
    {WrongImageNumber, "WrongImageNumber"},
    {NotEnoughBlocks, "NotEnoughBlocks"},
    {NotEnoughMemoryAvailable, "NotEnoughMemoryAvailable"},
    {FileNotFound, "FileNotFound"},
    {ImageProtected, "ImageProtected"},
    {FileProtected, "FileProtected"},
    {FileOpeningError, "FileOpeningError"},
    {FileAlreadyOpen, "FileAlreadyOpen"},
    {FileMustBeOpen, "FileMustBeOpen"},
    {HeaderNotInitialized, "HeaderNotInitialized"},
    {FilePositioningError, "FilePositioningError"},
    {FileReadError, "FileReadError"},
    {FileClosingError, "FileClosingError"},
    {KeywordMissing, "KeywordMissing"},
    {UnknownDataType, "UnknownDataType"},
    {UnsupportedDataType, "UnsupportedDataType"},
    {UnknownUnit, "UnknownUnit"},
    {SizeMismatch, "SizeMismatch"},
    {FileWriteError, "FileWriteError"},
    {OutOfRange, "OutOfRange"},
    {TypeConversionFailed, "TypeConversionFailed"},
    {StoppedAfterHelp, "StoppedAfterHelp"},
    {CannotFindHeader, "CannotFindHeader"},
    {FileNameError, "FileNameError"},
    {NotWaxsProjection, "NotWaxsProjection"},
    {NotNormalReference, "NotNormalReference"},
    {NotKivoReference, "NotKivoReference"},
    {ReferenceNotSupported, "ReferenceNotSupported"},
    {ExpressionWriteError, "ExpressionWriteError"},
    {NoVariable, "NoVariable"},
    {VariableError, "VariableError"},
    {ProgramError, "ProgramError"},
    {NoInstruction, "NoInstruction"},
    {NoAccumulator, "NoAccumulator"},
    {ExternalErrorReport, "ExternalErrorReport"},
};

// Checked at compile time. Row i must hold the value i - 1, so Failed (-1) is row 0 and
// NoAccumulator (52) is row 53, and the last row must be ExternalErrorReport. A Status added
// without its row, or in the wrong place, stops the build.
constexpr bool status_table_ordered() {
  const std::size_t n = std::size(kStatusTexts);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (kStatusTexts[i].value != static_cast<int>(i) - 1) return false;
  }
  return kStatusTexts[n - 1].value == ExternalErrorReport;
}
static_assert(status_table_ordered(), "status texts must run from Failed to NoAccumulator");

// Searches every row, because ExternalErrorReport (100) breaks the dense run. A value such as 53
// or 99 gives "...".
const char* status_text(int status) {
  for (const StatusText& row : kStatusTexts) {
    if (row.value == status) return row.text;
  }
  return "...";
}

// Pairs an error value of the expression evaluator with the Status that errval2status returns for
// it.
struct EvaluatorStatus {
  int errval;
  Status status;
};

// Evaluator failures with a Status of their own; every other value maps to Failed.
constexpr EvaluatorStatus kEvaluatorStatus[] = {
    {NumSuccess, Success},
    {NumMemoryAllocationError, NotEnoughMemoryAvailable},
    {NumScanError, ScanError},
    {NumCommaExpected, CommaExpected},
    {NumBadParenthesis, BadParenthesis},
    {NumNoFloatNumber, NoFloatNumber},
    {NumNoFloatFunction, UnknownFloatFunction},
    {NumDomainError, DomainError},
    {NumNoIntegerNumber, NoIntegerNumber},
    {NumIntegerOverflow, IntegerOverflow},
    {NumDivByZero, DivByZero},
    {NumWriteError, ExpressionWriteError},
    {NumNoVariable, NoVariable},
    {NumVariableError, VariableError},
    {NumProgramError, ProgramError},
    {NumNoInstruction, NoInstruction},
    {NumNoAccumulator, NoAccumulator},
};

using OwnedText = std::unique_ptr<char[]>;

// The texts are owned copies, so callers may pass temporary strings. ExternalError and ReportError
// are used only when ReportKivoStatus receives ExternalErrorReport.
struct KivoErrBlk {
  OwnedText ModuleName;
  OwnedText RoutineName;
  OwnedText Message;
  int ExternalError = 0;
  KivoReportErrorFn ReportError = nullptr;
};

// The one error block of the process. It starts out empty; emptying it again means
// assigning a fresh block.
KivoErrBlk& error_block() {
  // The block is created on first use and lives until the process ends.
  static KivoErrBlk block;
  return block;
}

// A copy of text, or none for a null text or a failed allocation.
OwnedText KivoError_newstr(const char* text) {
  // The copy includes the terminator (strlen + 1). Nothrow new turns a failed allocation into
  // null, which drops the text from the report instead of throwing.
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  OwnedText copy(new (std::nothrow) char[n]);
  if (copy) std::memcpy(copy.get(), text, n);
  return copy;
}

// Prints one line of the report and drops the text.
void print_and_release(const char* format, OwnedText& text) {
  // A missing text prints nothing, so lines for an absent module, routine or message are left out.
  // reset frees the copy once it is printed.
  if (!text) return;
  std::fprintf(ERROUT, format, text.get());
  text.reset();
}

// Prints the data-file library's text of an error code; the library hands over a text that
// the caller frees.
void print_data_file_error(int code) {
  // A null text from the library prints nothing. Otherwise the text is freed with free after
  // printing.
  char* text = ixa_report_data_error(code);
  if (!text) return;
  std::fprintf(ERROUT, "%s\n", text);
  std::free(text);
}

}  // namespace

// Each assignment frees the old copy. Clearing ExternalError and ReportError keeps an earlier
// routine's outside code from being reported for this one.
void SetKivoError(const char* ModuleName, const char* RoutineName, const char* Message) {
  KivoErrBlk& block = error_block();
  block.ModuleName = KivoError_newstr(ModuleName);
  block.RoutineName = KivoError_newstr(RoutineName);
  block.Message = KivoError_newstr(Message);
  block.ExternalError = 0;
  block.ReportError = nullptr;
}

// Only the message changes; the module, routine and outside code stay as they were.
void SetKivoErrorMessage(const char* Message) { error_block().Message = KivoError_newstr(Message); }

// Module, routine and message stay untouched. Only the code and its reporter are replaced.
void SetKivoErrorExternal(int ExternalError, KivoReportErrorFn ReportError) {
  KivoErrBlk& block = error_block();
  block.ExternalError = ExternalError;
  block.ReportError = ReportError;
}

// Success returns at once, without printing anything or emptying the block.
int ReportKivoStatus(int status, int ExitFlag) {
  if (status == Success) return Success;

  std::fprintf(ERROUT, "\n");
  KivoErrBlk& block = error_block();
  // After help nothing from the block is printed, only the status line, yet the block is still
  // emptied below.
  if (status != StoppedAfterHelp) {
    print_and_release("MODULE   : %s\n", block.ModuleName);
    print_and_release("ROUTINE  : %s\n", block.RoutineName);
    print_and_release("%s\n", block.Message);
    if (status == ExternalErrorReport) {
      if (block.ReportError) {
        // The reporter's text is borrowed and not freed. A null text prints an empty line.
        const char* text = block.ReportError(block.ExternalError);
        std::fprintf(ERROUT, "%s\n", text ? text : "");
      } else {
        // Without a stored reporter, the code is read as a data-file library error.
        print_data_file_error(block.ExternalError);
      }
    }
  }
  // Emptied before the status line, which may end the process.
  error_block() = KivoErrBlk{};
  // The block is already empty here, so no stored copies remain if ReportInputStatus ends the
  // process. With ExitFlag 0, status itself comes back.
  ReportInputStatus(status, ExitFlag);
  return status;
}

int ReportInputStatus(int status, int ExitFlag) {
  // The status line is printed for every status, Success included.
  std::fprintf(ERROUT, "Status = %d -- %s\n", status, status_text(status));
  if (status == Success) return Success;
  // With a non-zero ExitFlag the process ends with status itself as exit code. With 0, status is
  // handed back.
  if (ExitFlag) {
    std::fflush(ERROUT);
    std::exit(status);
  }
  return status;
}

const char* kivo_status_text(int status) { return status_text(status); }

const char* KivoErrorVersion() { return "KivoError V1.55 2015-10-03"; }

// This is a linear search over kEvaluatorStatus. Any value without a row maps to Failed, so a new
// evaluator error needs its own row here to get its own Status.
Status errval2status(int errval) {
  for (const EvaluatorStatus& row : kEvaluatorStatus) {
    if (row.errval == errval) return row.status;
  }
  return Failed;
}
