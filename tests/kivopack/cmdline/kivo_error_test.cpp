#include "kivo_error.h"

#include <gtest/gtest.h>

#include <string>

#include "numio.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The error block is process-wide: every test starts from an empty one.
class KivoError : public testing::Test {
 protected:
  void SetUp() override { SetKivoError(nullptr, nullptr, nullptr); }
};

struct LineCase {
  int status;
  const char* line;
};
// Every status line as the user sees it.
const LineCase kLines[] = {
    {-1, "Status = -1 -- Failed: Routine failed\n"},
    {0, "Status = 0 -- Success: Normal successful operation\n"},
    {1, "Status = 1 -- Abort: Input aborted\n"},
    {2, "Status = 2 -- SkipInput: Input skipped\n"},
    {3, "Status = 3 -- ScanError: Input conversion error\n"},
    {4, "Status = 4 -- ScanEmpty: Unexpected end of argument list\n"},
    {5, "Status = 5 -- NoDefault: No default possible\n"},
    {6, "Status = 6 -- NoOption: Unknown option\n"},
    {7, "Status = 7 -- NoFloatNumber: This is not a float number\n"},
    {8, "Status = 8 -- NoIntegerNumber: This is not an integer number\n"},
    {9, "Status = 9 -- InvalidOrientation: Invalid orientation\n"},
    {10, "Status = 10 -- BadParenthesis: Wrong number of parentheses\n"},
    {11, "Status = 11 -- DivByZero: Division by zero\n"},
    {12, "Status = 12 -- NoFlag: No flag (true|false|yes|no)\n"},
    {13, "Status = 13 -- CommaExpected\n"},
    {14, "Status = 14 -- FloatingPointError\n"},
    {15, "Status = 15 -- DomainError\n"},
    {16, "Status = 16 -- IntegerOverflow\n"},
    {17, "Status = 17 -- UnknownFloatFunction\n"},
    {18, "Status = 18 -- UnknownIntegerFunction\n"},
    {19, "Status = 19 -- WrongImageNumber\n"},
    {20, "Status = 20 -- NotEnoughBlocks\n"},
    {21, "Status = 21 -- NotEnoughMemoryAvailable\n"},
    {22, "Status = 22 -- FileNotFound\n"},
    {23, "Status = 23 -- ImageProtected\n"},
    {24, "Status = 24 -- FileProtected\n"},
    {25, "Status = 25 -- FileOpeningError\n"},
    {26, "Status = 26 -- FileAlreadyOpen\n"},
    {27, "Status = 27 -- FileMustBeOpen\n"},
    {28, "Status = 28 -- HeaderNotInitialized\n"},
    {29, "Status = 29 -- FilePositioningError\n"},
    {30, "Status = 30 -- FileReadError\n"},
    {31, "Status = 31 -- FileClosingError\n"},
    {32, "Status = 32 -- KeywordMissing\n"},
    {33, "Status = 33 -- UnknownDataType\n"},
    {34, "Status = 34 -- UnsupportedDataType\n"},
    {35, "Status = 35 -- UnknownUnit\n"},
    {36, "Status = 36 -- SizeMismatch\n"},
    {37, "Status = 37 -- FileWriteError\n"},
    {38, "Status = 38 -- OutOfRange\n"},
    {39, "Status = 39 -- TypeConversionFailed\n"},
    {40, "Status = 40 -- StoppedAfterHelp\n"},
    {41, "Status = 41 -- CannotFindHeader\n"},
    {42, "Status = 42 -- FileNameError\n"},
    {43, "Status = 43 -- NotWaxsProjection\n"},
    {44, "Status = 44 -- NotNormalReference\n"},
    {45, "Status = 45 -- NotKivoReference\n"},
    {46, "Status = 46 -- ReferenceNotSupported\n"},
    {47, "Status = 47 -- ExpressionWriteError\n"},
    {48, "Status = 48 -- NoVariable\n"},
    {49, "Status = 49 -- VariableError\n"},
    {50, "Status = 50 -- ProgramError\n"},
    {51, "Status = 51 -- NoInstruction\n"},
    {52, "Status = 52 -- NoAccumulator\n"},
    {100, "Status = 100 -- ExternalErrorReport\n"},
    {53, "Status = 53 -- ...\n"},
    {60, "Status = 60 -- ...\n"},
    {99, "Status = 99 -- ...\n"},
    {-2, "Status = -2 -- ...\n"},
};

TEST_F(KivoError, StatusLineOfEveryStatus) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.status);
    CaptureStderr();
    const int result = ReportInputStatus(c.status, 0);
    EXPECT_EQ(c.line, GetCapturedStderr());
    EXPECT_EQ(c.status, result);
  }
}

// A short reporter of an outside library, to tell its text from the data-file library's.
const char* outside_text(int code) { return code == 7 ? "outside error seven" : "other"; }

struct ReportCase {
  const char* name;
  int status;
  const char* module;
  const char* routine;
  const char* message;
  bool outside;  // store code 7 with outside_text
  const char* expected;
};
const ReportCase kReports[] = {
    {"success prints nothing", Success, "M", "R", "msg", true, ""},
    {"unknown option", NoOption, "KivoOption", "ReadOptions", "    orbiscat -xyz ... ", false,
     "\nMODULE   : KivoOption\nROUTINE  : ReadOptions\n    orbiscat -xyz ... \n"
     "Status = 6 -- NoOption: Unknown option\n"},
    {"help drops the block", StoppedAfterHelp, "KivoOption", "ReadOptions", "msg", false,
     "\nStatus = 40 -- StoppedAfterHelp\n"},
    {"only present lines", FileNotFound, nullptr, "OpenImageFile", nullptr, false,
     "\nROUTINE  : OpenImageFile\nStatus = 22 -- FileNotFound\n"},
    {"empty block", Failed, nullptr, nullptr, nullptr, false,
     "\nStatus = -1 -- Failed: Routine failed\n"},
    {"outside reporter", ExternalErrorReport, "KivoImage", "OpenImageFile", "a.ixa", true,
     "\nMODULE   : KivoImage\nROUTINE  : OpenImageFile\na.ixa\noutside error seven\n"
     "Status = 100 -- ExternalErrorReport\n"},
    {"outside code only for status 100", FileOpeningError, "KivoImage", "R", nullptr, true,
     "\nMODULE   : KivoImage\nROUTINE  : R\nStatus = 25 -- FileOpeningError\n"},
    {"status outside the table", 60, "M", nullptr, nullptr, false,
     "\nMODULE   : M\nStatus = 60 -- ...\n"},
};

TEST_F(KivoError, Reports) {
  for (const ReportCase& c : kReports) {
    SCOPED_TRACE(c.name);
    SetKivoError(c.module, c.routine, c.message);
    if (c.outside) SetKivoErrorExternal(7, outside_text);
    CaptureStderr();
    EXPECT_EQ(c.status, ReportKivoStatus(c.status, 0));
    EXPECT_EQ(c.expected, GetCapturedStderr());
    if (c.status == Success) SetKivoError(nullptr, nullptr, nullptr);  // Success keeps it

    // After any report but Success the block is empty.
    CaptureStderr();
    ReportKivoStatus(Failed, 0);
    EXPECT_EQ("\nStatus = -1 -- Failed: Routine failed\n", GetCapturedStderr());
  }
}

TEST_F(KivoError, SuccessLeavesTheBlockAlone) {
  SetKivoError("M", "R", nullptr);
  CaptureStderr();
  EXPECT_EQ(0, ReportKivoStatus(Success, 1));  // never ends the process
  EXPECT_EQ(0, ReportInputStatus(Success, 1));
  EXPECT_EQ("Status = 0 -- Success: Normal successful operation\n", GetCapturedStderr());
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : M\nROUTINE  : R\nStatus = 1 -- Abort: Input aborted\n",
            GetCapturedStderr());
}

TEST_F(KivoError, MessageIsReplacedAndCleared) {
  SetKivoError("M", nullptr, "first");
  SetKivoErrorMessage("second");
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : M\nsecond\nStatus = 1 -- Abort: Input aborted\n", GetCapturedStderr());

  SetKivoError("M", nullptr, "first");
  SetKivoErrorMessage(nullptr);
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : M\nStatus = 1 -- Abort: Input aborted\n", GetCapturedStderr());
}

TEST_F(KivoError, CopiesTheTexts) {
  std::string module = "KivoImage";
  SetKivoError(module.c_str(), "R", nullptr);
  module = "changed!!";
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : KivoImage\nROUTINE  : R\nStatus = 1 -- Abort: Input aborted\n",
            GetCapturedStderr());
}

// Without a stored reporter the data-file library renders the code.
TEST_F(KivoError, DataFileLibraryText) {
  SetKivoError("KivoImage", "OpenImageFile", nullptr);
  SetKivoErrorExternal(6, nullptr);
  CaptureStderr();
  ReportKivoStatus(ExternalErrorReport, 0);
  EXPECT_EQ(
      "\nMODULE   : KivoImage\nROUTINE  : OpenImageFile\n\nCouldNotOpenFile\n\n"
      "Status = 100 -- ExternalErrorReport\n",
      GetCapturedStderr());

  // SetKivoError forgets an outside reporter and code stored before it.
  SetKivoErrorExternal(7, outside_text);
  SetKivoError("KivoImage", "CloseImageFile", nullptr);
  CaptureStderr();
  ReportKivoStatus(ExternalErrorReport, 0);
  EXPECT_EQ(
      "\nMODULE   : KivoImage\nROUTINE  : CloseImageFile\n\nRoutineSucceeded\n\n"
      "Status = 100 -- ExternalErrorReport\n",
      GetCapturedStderr());
}

void report_help_and_exit() {
  SetKivoError("KivoOption", "ReadOptions", nullptr);
  ReportKivoStatus(StoppedAfterHelp, 1);
}

TEST(KivoErrorExit, StatusBecomesExitCode) {
  EXPECT_EXIT(ReportInputStatus(Failed, 1), testing::ExitedWithCode(255),
              "^Status = -1 -- Failed: Routine failed\n$");
  EXPECT_EXIT(ReportInputStatus(NoOption, -1), testing::ExitedWithCode(6),
              "Status = 6 -- NoOption: Unknown option");
  EXPECT_EXIT(report_help_and_exit(), testing::ExitedWithCode(40),
              "^\nStatus = 40 -- StoppedAfterHelp\n$");
}

struct ErrvalCase {
  int errval;
  Status status;
};
const ErrvalCase kErrvals[] = {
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
    {NumBadUnit, Failed},
    {18, Failed},
    {-1, Failed},
    {1000, Failed},
};

TEST(KivoErrorMapping, EvaluatorErrors) {
  for (const ErrvalCase& c : kErrvals) {
    SCOPED_TRACE(c.errval);
    EXPECT_EQ(c.status, errval2status(c.errval));
  }
  // The evaluator's numbering, on which the mapping rests.
  EXPECT_EQ(0, NumSuccess);
  EXPECT_EQ(16, NumNoAccumulator);
  EXPECT_EQ(17, NumBadUnit);
}

TEST(KivoErrorVersion, Text) { EXPECT_STREQ("KivoError V1.55 2015-10-03", KivoErrorVersion()); }

}  // namespace
