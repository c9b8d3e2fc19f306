/*
 * These tests cover the process-wide error block and the status reporters. SetKivoError stores
 * copies of the module, routine and message texts and forgets any stored outside code.
 * SetKivoErrorMessage and SetKivoErrorExternal change single parts afterwards. ReportKivoStatus
 * prints a blank line, the lines that are present and the status line, then empties the block
 * unless the status is Success. ReportInputStatus prints only the status line. With a non-zero
 * second argument, a status other than Success ends the process, its exit code derived from the
 * status. errval2status maps evaluator codes to statuses.
 */
#include "kivo_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "numio.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The error block is process-wide: every test starts from an empty one.
class KivoError : public testing::Test {
 protected:
  // The block persists between tests in one process, so it is emptied before each one.
  void SetUp() override { SetKivoError(nullptr, nullptr, nullptr); }
};

// Status lines word for word: the described statuses, a bare name, both ends of the range
// and values outside it.
struct LineCase {
  int status;
  const char* line;
};
// The cases are described statuses, statuses known only by name, and values on both sides of the
// table. Unknown values print "...".
const LineCase kLines[] = {
    {-1, "Status = -1 -- Failed: Routine failed\n"},
    {0, "Status = 0 -- Success: Normal successful operation\n"},
    {4, "Status = 4 -- ScanEmpty: Unexpected end of argument list\n"},
    {6, "Status = 6 -- NoOption: Unknown option\n"},
    {12, "Status = 12 -- NoFlag: No flag (true|false|yes|no)\n"},
    {13, "Status = 13 -- CommaExpected\n"},
    {52, "Status = 52 -- NoAccumulator\n"},
    {100, "Status = 100 -- ExternalErrorReport\n"},
    {53, "Status = 53 -- ...\n"},
    {99, "Status = 99 -- ...\n"},
    {-2, "Status = -2 -- ...\n"},
};

TEST_F(KivoError, StatusLines) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.status);
    CaptureStderr();
    // The reporter returns the status it was given.
    const int result = ReportInputStatus(c.status, 0);
    EXPECT_EQ(c.line, GetCapturedStderr());
    EXPECT_EQ(c.status, result);
  }
}

// Every status from Failed to NoAccumulator, and ExternalErrorReport, has a text of its own.
TEST_F(KivoError, EveryStatusHasItsOwnText) {
  std::vector<int> statuses;
  // The loop walks every integer from Failed to NoAccumulator.
  for (int s = Failed; s <= NoAccumulator; ++s) statuses.push_back(s);
  statuses.push_back(ExternalErrorReport);
  std::set<std::string> texts;
  for (int status : statuses) {
    SCOPED_TRACE(status);
    CaptureStderr();
    ReportInputStatus(status, 0);
    const std::string line = GetCapturedStderr();
    const std::string head = "Status = " + std::to_string(status) + " -- ";
    // rfind with position 0 tests whether the line starts with head.
    ASSERT_EQ(0u, line.rfind(head, 0)) << line;
    const std::string text = line.substr(head.size());
    EXPECT_NE("...\n", text);
    // A failed insert means an earlier status printed this same text.
    EXPECT_TRUE(texts.insert(text).second) << "text used twice: " << text;
  }
}

// A short reporter of an outside library, to tell its text from the data-file library's.
const char* outside_text(int code) { return code == 7 ? "outside error seven" : "other"; }

// When outside is set, code 7 and outside_text are stored after the block is set. expected is the
// whole stderr output of the report.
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
    // This comes after SetKivoError, because SetKivoError forgets an outside reporter stored
    // before it.
    if (c.outside) SetKivoErrorExternal(7, outside_text);
    CaptureStderr();
    EXPECT_EQ(c.status, ReportKivoStatus(c.status, 0));
    EXPECT_EQ(c.expected, GetCapturedStderr());
    // Success leaves the block filled, so it is cleared by hand before the empty-block check.
    if (c.status == Success) SetKivoError(nullptr, nullptr, nullptr);  // Success keeps it

    // After any report but Success the block is empty.
    CaptureStderr();
    // The report before this one must have emptied the block, leaving only the blank line and the
    // status line.
    ReportKivoStatus(Failed, 0);
    EXPECT_EQ("\nStatus = -1 -- Failed: Routine failed\n", GetCapturedStderr());
  }
}

TEST_F(KivoError, SuccessLeavesTheBlockAlone) {
  SetKivoError("M", "R", nullptr);
  CaptureStderr();
  // The second argument 1 ends the process for other statuses, but not for Success.
  EXPECT_EQ(0, ReportKivoStatus(Success, 1));  // never ends the process
  EXPECT_EQ(0, ReportInputStatus(Success, 1));
  EXPECT_EQ("Status = 0 -- Success: Normal successful operation\n", GetCapturedStderr());
  CaptureStderr();
  // The module and routine set before the Success reports are still printed.
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : M\nROUTINE  : R\nStatus = 1 -- Abort: Input aborted\n",
            GetCapturedStderr());
}

TEST_F(KivoError, MessageIsReplacedAndCleared) {
  SetKivoError("M", nullptr, "first");
  // The new message replaces "first" and keeps the module.
  SetKivoErrorMessage("second");
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : M\nsecond\nStatus = 1 -- Abort: Input aborted\n", GetCapturedStderr());

  SetKivoError("M", nullptr, "first");
  // A null message removes the message line.
  SetKivoErrorMessage(nullptr);
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : M\nStatus = 1 -- Abort: Input aborted\n", GetCapturedStderr());
}

TEST_F(KivoError, CopiesTheTexts) {
  std::string module = "KivoImage";
  SetKivoError(module.c_str(), "R", nullptr);
  // Changing the caller's string after the call does not alter the report, so the texts were
  // copied.
  module = "changed!!";
  CaptureStderr();
  ReportKivoStatus(Abort, 0);
  EXPECT_EQ("\nMODULE   : KivoImage\nROUTINE  : R\nStatus = 1 -- Abort: Input aborted\n",
            GetCapturedStderr());
}

// Without a stored reporter the data-file library renders the code.
TEST_F(KivoError, DataFileLibraryText) {
  SetKivoError("KivoImage", "OpenImageFile", nullptr);
  // Code 6 without a reporter is rendered by the data-file library, with a blank line before and
  // after its text.
  SetKivoErrorExternal(6, nullptr);
  CaptureStderr();
  ReportKivoStatus(ExternalErrorReport, 0);
  EXPECT_EQ(
      "\nMODULE   : KivoImage\nROUTINE  : OpenImageFile\n\nCouldNotOpenFile\n\n"
      "Status = 100 -- ExternalErrorReport\n",
      GetCapturedStderr());

  // SetKivoError forgets an outside reporter and code stored before it.
  SetKivoErrorExternal(7, outside_text);
  // The stored code is gone, and the data-file library renders the default code.
  SetKivoError("KivoImage", "CloseImageFile", nullptr);
  CaptureStderr();
  ReportKivoStatus(ExternalErrorReport, 0);
  EXPECT_EQ(
      "\nMODULE   : KivoImage\nROUTINE  : CloseImageFile\n\nRoutineSucceeded\n\n"
      "Status = 100 -- ExternalErrorReport\n",
      GetCapturedStderr());
}

// Both calls are wrapped in one function so EXPECT_EXIT runs them together in the child process.
void report_help_and_exit() {
  SetKivoError("KivoOption", "ReadOptions", nullptr);
  ReportKivoStatus(StoppedAfterHelp, 1);
}

TEST(KivoErrorExit, StatusBecomesExitCode) {
  // Failed, which is -1, ends the process with exit code 255. The anchored pattern shows that
  // ReportInputStatus prints nothing but the status line.
  EXPECT_EXIT(ReportInputStatus(Failed, 1), testing::ExitedWithCode(255),
              "^Status = -1 -- Failed: Routine failed\n$");
  // A negative second argument also ends the process. The exit code is the status, 6.
  EXPECT_EXIT(ReportInputStatus(NoOption, -1), testing::ExitedWithCode(6),
              "Status = 6 -- NoOption: Unknown option");
  // For StoppedAfterHelp the module and routine are dropped, leaving the blank line and the status
  // line.
  EXPECT_EXIT(report_help_and_exit(), testing::ExitedWithCode(40),
              "^\nStatus = 40 -- StoppedAfterHelp\n$");
}

// Each evaluator failure has a Status of its own; what it is, for the failures a user can
// provoke, is checked through the evaluator in the expression tests.
TEST(KivoErrorMapping, EvaluatorErrors) {
  EXPECT_EQ(Success, errval2status(NumSuccess));
  std::set<int> seen;
  // Every evaluator code after NumSuccess up to NumNoAccumulator must map to a distinct status
  // that is neither Success nor Failed.
  for (int errval = NumSuccess + 1; errval <= NumNoAccumulator; ++errval) {
    SCOPED_TRACE(errval);
    const Status status = errval2status(errval);
    EXPECT_NE(Success, status);
    EXPECT_NE(Failed, status);
    EXPECT_TRUE(seen.insert(status).second) << "status used twice: " << status;
  }
  EXPECT_EQ(NotEnoughMemoryAvailable, errval2status(NumMemoryAllocationError));
  EXPECT_EQ(ExpressionWriteError, errval2status(NumWriteError));
  EXPECT_EQ(NoAccumulator, errval2status(NumNoAccumulator));
  // Without a status of its own: Failed.
  for (int errval : {static_cast<int>(NumBadUnit), 18, -1, 1000}) {
    SCOPED_TRACE(errval);
    EXPECT_EQ(Failed, errval2status(errval));
  }
}

TEST(KivoErrorVersion, Text) { EXPECT_STREQ("KivoError V1.55 2015-10-03", KivoErrorVersion()); }

}  // namespace
