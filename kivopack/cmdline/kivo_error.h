// KivoError: status codes and the error report of the framework.
//
// Every framework routine that can fail stores a Status through its last argument
// (int* pstatus). Beside the code, the module keeps one process-wide error block that says
// where the failure happened (module and routine), an optional message, and optionally an
// error code of an outside library with the function that turns that code into text. At the
// end of a run the program reports the block once with ReportKivoStatus, whose result is the
// process exit status.
//
// Everything this module prints goes to standard error. The module itself never fails: a
// text that cannot be copied is simply left out of the report.
#ifndef ORBIS_KIVO_ERROR_H
#define ORBIS_KIVO_ERROR_H

#include <cstdio>

// Where this module prints.
#define ERROUT stderr

// ---------------------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------------------

// The values are fixed: they become the process exit code (the host keeps the low 8 bits,
// so Failed ends a run with 255). Their texts are listed by ReportInputStatus.
enum Status {
  Failed = -1,
  Success = 0,
  Abort = 1,
  SkipInput = 2,
  ScanError = 3,
  ScanEmpty = 4,
  NoDefault = 5,
  NoOption = 6,
  NoFloatNumber = 7,
  NoIntegerNumber = 8,
  InvalidOrientation = 9,
  BadParenthesis = 10,
  DivByZero = 11,
  NoFlag = 12,
  CommaExpected = 13,
  FloatingPointError = 14,
  DomainError = 15,
  IntegerOverflow = 16,
  UnknownFloatFunction = 17,
  UnknownIntegerFunction = 18,
  WrongImageNumber = 19,
  NotEnoughBlocks = 20,
  NotEnoughMemoryAvailable = 21,
  FileNotFound = 22,
  ImageProtected = 23,
  FileProtected = 24,
  FileOpeningError = 25,
  FileAlreadyOpen = 26,
  FileMustBeOpen = 27,
  HeaderNotInitialized = 28,
  FilePositioningError = 29,
  FileReadError = 30,
  FileClosingError = 31,
  KeywordMissing = 32,
  UnknownDataType = 33,
  UnsupportedDataType = 34,
  UnknownUnit = 35,
  SizeMismatch = 36,
  FileWriteError = 37,
  OutOfRange = 38,
  TypeConversionFailed = 39,
  StoppedAfterHelp = 40,
  CannotFindHeader = 41,
  FileNameError = 42,
  NotWaxsProjection = 43,
  NotNormalReference = 44,
  NotKivoReference = 45,
  ReferenceNotSupported = 46,
  ExpressionWriteError = 47,
  NoVariable = 48,
  VariableError = 49,
  ProgramError = 50,
  NoInstruction = 51,
  NoAccumulator = 52,
  // A call into the data-file library failed; its own error code is in the error block.
  ExternalErrorReport = 100,
};

// ---------------------------------------------------------------------------------------
// The error block
// ---------------------------------------------------------------------------------------

// Renders an outside library's error code as text. The text is borrowed: the caller neither
// keeps nor frees it.
typedef const char* (*KivoReportErrorFn)(int ExternalError);

// Records copies of ModuleName and RoutineName (a null name clears the field), sets Message
// as SetKivoErrorMessage does, and clears the outside error code and its reporter. Routines
// call it on entry, usually with a null Message: SetKivoError("KivoOption", "ReadOptions",
// nullptr).
void SetKivoError(const char* ModuleName, const char* RoutineName, const char* Message);

// Replaces the stored message by a copy of Message; null clears it.
void SetKivoErrorMessage(const char* Message);

// Stores an outside library's error code and the function that renders it. With a null
// ReportError the data-file library's error text is used. A failed call into the data-file
// library yields ExternalErrorReport, and the caller stores the library's code here.
void SetKivoErrorExternal(int ExternalError, KivoReportErrorFn ReportError);

// ---------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------

// Reports status on standard error and returns it.
//  - Success: prints nothing, leaves the block alone, returns 0 (whatever ExitFlag is).
//  - otherwise one newline; then, unless status is StoppedAfterHelp, each of these lines
//    that is present: "MODULE   : <module>", "ROUTINE  : <routine>", "<message>"; for
//    ExternalErrorReport also the text of the outside error code (from the stored
//    reporter, or the data-file library's text when none is stored); then the status line
//    of ReportInputStatus, which ends the process when ExitFlag is non-zero.
// The block is emptied afterwards.
int ReportKivoStatus(int status, int ExitFlag);

// Prints the status line "Status = <value> -- <text>\n" on standard error. For Success it
// then returns 0. Otherwise, with a non-zero ExitFlag the process ends with status as exit
// code; with ExitFlag 0 it returns status.
int ReportInputStatus(int status, int ExitFlag);

// The text of a status as the status line prints it ("NoFloatNumber: This is not a float
// number"), "..." for a value outside the table.
const char* kivo_status_text(int status);

// "KivoError V1.55 2015-10-03"
const char* KivoErrorVersion();

// Maps an error value of the expression evaluator (numio) to a Status: NumSuccess to
// Success, each evaluator failure to its Status, anything unlisted (NumBadUnit included) to
// Failed.
Status errval2status(int errval);

#endif
