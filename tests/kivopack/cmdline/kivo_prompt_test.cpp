// Positional parameters and prompts, run through the real routines: options scanned by
// ReadOptions, prompting decided by argv_start, answers read from a stream in place of the
// terminal, and the command-line history that the parameters leave.
#include "kivo_prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ixaio.h"
#include "ixaio_convert.h"
#include "kivo_error.h"
#include "kivo_option.h"

namespace {

// A stream that yields `text` and then ends, as a piped standard input does.
struct Answers {
  FILE* f = nullptr;
  explicit Answers(const std::string& text) {
    // The stream is null when tmpfile fails; the failure is recorded, and the destructor closes
    // only a stream that was opened.
    f = std::tmpfile();
    if (!f) {
      ADD_FAILURE() << "tmpfile failed";
      return;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    // Without the rewind the position would stay at the end of the written text, and the first
    // read would already see the end of input.
    std::rewind(f);
  }
  ~Answers() {
    if (f) std::fclose(f);
  }
};

// A program with four parameters: a title (text), a distance (float expression), a count
// (integer) and a flag, in this order.
struct Program {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  ImageBlock ib[1];
  std::vector<std::string> words;
  std::vector<char*> argv;
  int arg_no = 0;
  int status = -99;
  IO_line title{"", 0};
  IO_flexp distance{"0.2", 0};  // the text before the call; its default is 0.1
  IO_long count{0, 0};
  IO_long flag{0, 0};
  std::string out;      // standard output of the parameter stage
  std::string history;  // the command line as it is written into headers

  // The strings in `words` must not change after the constructor, because `argv` holds pointers
  // into them.
  explicit Program(std::vector<std::string> args) : words(std::move(args)) {
    // The usage text given here is the one printed after the "Too many arguments" warning, behind
    // the program path.
    InitOptions("<title> <distance> <count> <flag>", "prog V1", nullptr, 1, cb.get(), ib, 1);
    // The program path goes in front, as argv[0] does; the expected histories show it shortened to
    // "prog".
    words.insert(words.begin(), "/usr/bin/prog");
    for (std::string& w : words) argv.push_back(w.data());
    // ReadOptions takes no count, so the list ends with a null pointer.
    argv.push_back(nullptr);
  }
  ~Program() { FreeOptions(cb.get()); }

  void run(const std::string& answers) {
    // Options are scanned first; argv_start and the argv_* routines depend on that scan (see
    // WithoutOptionScanTheRoutinesFail).
    ReadOptions(argv.data(), &arg_no, cb.get(), ib, &status);
    ASSERT_EQ(Success, status);
    Answers in(answers);
    cb->infile = in.f;
    testing::internal::CaptureStdout();
    // Each parameter routine runs only while the status is still Success. In the "+p" case the
    // answer "nine" fails Count, so Norm is never reached and keeps 0/0.
    argv_start(cb.get(), 1);
    argv_line(cb.get(), "Title", &title, "none", &status);
    if (status == Success) argv_flexp(cb.get(), "Distance", &distance, "0.1", &status);
    if (status == Success) argv_long(cb.get(), "Count", &count, 3, &status);
    if (status == Success) argv_flag(cb.get(), "Norm", &flag, 1, &status);
    // The "End of input" note in the cases appears after every prompt, and it is absent from the
    // cases that stop with an error.
    if (status == Success) argv_end(cb.get());
    out = testing::internal::GetCapturedStdout();
    // The expected histories begin with "prog", not "/usr/bin/prog". A missing history becomes
    // "(none)", so the comparison fails instead of reading a null pointer.
    ixa_history_argv_shorten(KivoHistoryKey);
    const char* text = ixa_history_argv_text(KivoHistoryKey);
    history = text ? text : "(none)";
  }

  std::string values() const {
    char text[3000];
    std::snprintf(text, sizeof text, "%s/%d %s/%d %ld/%d %ld/%d", title.V, title.I, distance.V,
                  distance.I, count.V, count.I, flag.V, flag.I);
    return text;
  }
};

// Each prompt shows its default in brackets; the flag default 1 is shown as TRUE.
const char* const kPrompts = "Title [none] : Distance [0.1] : Count [3] : Norm [TRUE] : ";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string answers;
  int status;
  std::string values;  // title/I distance/I count/I flag/I
  std::string out;
  std::string history;
};

// The history records prompted answers, including empty ones that take a default, and given
// arguments. A default taken with neither an argument nor a prompt is left out. So "-p" leaves
// "prog -p", and the missing flag after "= ... 4" leaves "prog none ... 4" although the flag is
// 1/1.
const std::vector<Case> kCases = {
    {"enter keeps every default",
     {},
     "\n\n\n\n",
     Success,
     "none/1 0.1/1 3/1 1/1",
     kPrompts,
     "prog none 0.1 3 1"},
    {"end of input at once: every prompt takes its default",
     {},
     "",
     Success,
     "none/1 0.1/1 3/1 1/1",
     std::string(kPrompts) +
         "End of input: the defaults were taken for Title, Distance, Count, Norm\n",
     "prog none 0.1 3 1"},
    {"end of input mid-way",
     {},
     "My title\n0.5",
     Success,
     "My title/1 0.5/1 3/1 1/1",
     std::string(kPrompts) + "End of input: the defaults were taken for Count, Norm\n",
     "prog \"My title\" 0.5 3 1"},
    {"answers with comments, a skip and a flag letter",
     {},
     " My title # note\n...\n2*3\nn\n",
     Success,
     "My title/1 0.1/0 6/1 0/1",
     "Title [none] : Distance [0.1] : ... skipped\nCount [3] : Norm [TRUE] : ",
     "prog \"My title\" ... 6 0"},
    {"arguments for everything: no prompt",
     {"T1", "2.5", "5", "0"},
     "",
     Success,
     "T1/1 2.5/1 5/1 0/1",
     "",
     "prog T1 2.5 5 0"},
    {"= keeps the default as given, ... skips, a missing argument is optional",
     {"=", "...", "4"},
     "",
     Success,
     "none/1 0.1/0 4/1 1/1",
     "... skipped\n",
     "prog none ... 4"},
    {"surplus arguments are warned about",
     {"a", "1", "2", "1", "x", "y"},
     "",
     Success,
     "a/1 1/1 2/1 1/1",
     "WARNING : /usr/bin/prog : Too many arguments\n"
     "Usage: /usr/bin/prog <title> <distance> <count> <flag>\n",
     "prog a 1 2 1"},
    {"-p switches prompting off",
     {"-p"},
     "unused\n",
     Success,
     "none/1 0.1/1 3/1 1/1",
     "",
     "prog -p"},
    {"+p prompts although arguments are there",
     {"+p", "T", "7", "8", "1"},
     "\n\nnine\n",
     NoIntegerNumber,
     "T/1 7/1 8/0 0/0",
     "Title [T] : Distance [7] : Count [8] : ",
     "prog +p T 7"},
    {"$exit aborts", {}, "$exit\n", Abort, "none/0 0.2/0 0/0 0/0", "Title [none] : ", "prog"},
    {"$EOD at the flag aborts",
     {},
     "\n\n\n$EOD\n",
     Abort,
     "none/1 0.1/1 3/1 1/0",
     kPrompts,
     "prog none 0.1 3"},
    {"two backslashes abort",
     {},
     "\\\\\n",
     Abort,
     "none/0 0.2/0 0/0 0/0",
     "Title [none] : ",
     "prog"},
    {"end of transmission anywhere aborts",
     {},
     "ab\x04"
     "c\n",
     Abort,
     "none/0 0.2/0 0/0 0/0",
     "Title [none] : ",
     "prog"},
    {"$nul empties a text and restores an expression",
     {},
     "$nul\n$NUL\n",
     Success,
     "/1 0.2/0 3/1 1/1",
     "Title [none] : Distance [0.1] : ... skipped\nCount [3] : Norm [TRUE] : "
     "End of input: the defaults were taken for Count, Norm\n",
     "prog \"\" ... 3 1"},
    {"flag y", {}, "\n\n\nY\n", Success, "none/1 0.1/1 3/1 1/1", kPrompts, "prog none 0.1 3 1"},
    {"flag f", {}, "\n\n\nf\n", Success, "none/1 0.1/1 3/1 0/1", kPrompts, "prog none 0.1 3 0"},
    {"flag x is no flag",
     {},
     "\n\n\nx\n",
     NoFlag,
     "none/1 0.1/1 3/1 1/0",
     kPrompts,
     "prog none 0.1 3"},
    {"flag 5 is no flag",
     {},
     "\n\n\n5\n",
     NoFlag,
     "none/1 0.1/1 3/1 1/0",
     kPrompts,
     "prog none 0.1 3"},
    {"flag yes", {}, "\n\n\nyes\n", Success, "none/1 0.1/1 3/1 1/1", kPrompts, "prog none 0.1 3 1"},
    {"flag 25 is stored as 1",
     {},
     "\n\n\n25\n",
     Success,
     "none/1 0.1/1 3/1 1/1",
     kPrompts,
     "prog none 0.1 3 1"},
    {"flag no", {}, "\n\n\nNO\n", Success, "none/1 0.1/1 3/1 0/1", kPrompts, "prog none 0.1 3 0"},
    {"flag ... keeps the value",
     {},
     "\n\n\n...\n",
     Success,
     "none/1 0.1/1 3/1 1/0",
     std::string(kPrompts) + "... skipped\n",
     "prog none 0.1 3 ..."},
    {"an integer argument that does not evaluate",
     {"t", "1", "zz"},
     "",
     NoIntegerNumber,
     "t/1 1/1 3/0 0/0",
     "",
     "prog t 1"},
    {"a flag argument is an integer expression",
     {"t", "1", "2", "2-2"},
     "",
     Success,
     "t/1 1/1 2/1 0/1",
     "",
     "prog t 1 2 0"},
};

TEST(ArgvParameters, ArgumentsAndAnswers) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh Program per case keeps options, streams and values from leaking between cases.
    Program p(c.args);
    p.run(c.answers);
    EXPECT_EQ(c.status, p.status);
    EXPECT_EQ(c.values, p.values());
    EXPECT_EQ(c.out, p.out);
    EXPECT_EQ(c.history, p.history);
  }
}

// Answers from a stream that cannot be used end the parameter at once, naming its prompt in
// the report: one that does not evaluate, and one that the program's own check refuses.
TEST(ArgvParameters, UnusableAnswersFromAStreamNameTheirPrompt) {
  // The check is process-wide and is consulted for every answer. It refuses only Distance answers
  // that contain "deg", and it writes its reason within `len` bytes.
  argv_answer_check([](const char* promptline, const char* answer, char* reason, int len) {
    if (std::strcmp(promptline, "Distance") != 0 || std::strstr(answer, "deg") == nullptr)
      return static_cast<int>(Success);
    std::snprintf(reason, static_cast<std::size_t>(len), "an angle; give a length");
    return static_cast<int>(OutOfRange);
  });
  struct Row {
    const char* answers;
    int status;
    const char* message;
  };
  // An answer read from a stream is not asked again. The first unusable one ends the run, and its
  // prompt name leads the reported line.
  const Row rows[] = {
      {"t\n12abc\n", Failed, "Distance: \"12abc\" does not evaluate (Failed: Routine failed)"},
      {"t\n5_deg\n", OutOfRange, "Distance: \"5_deg\": an angle; give a length"},
      {"t\n2\nzz\n", NoIntegerNumber,
       "Count: \"zz\" is not taken (NoIntegerNumber: This is not an integer number)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answers);
    Program p({});
    p.run(r.answers);
    EXPECT_EQ(r.status, p.status);
    testing::internal::CaptureStderr();
    ReportKivoStatus(p.status, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The message is searched with a newline on each side, so it must fill a whole line of the
    // report.
    EXPECT_NE(std::string::npos, err.find(std::string("\n") + r.message + "\n")) << err;
  }
  // The check is removed again so that later tests see answers unchecked.
  argv_answer_check(nullptr);
}

// An answer longer than one read is cut; the rest of its line must not become the answer
// to the next prompt (piped answers would otherwise shift silently).
TEST(ArgvParameters, OverlongAnswerIsCutAndItsRestDiscarded) {
  Program p({});
  // The title is cut to 1023 characters and the other 477 are discarded. "0.5" therefore reaches
  // Distance and 7 reaches Count, and the input then ends before Norm.
  p.run(std::string(1500, 'a') + "\n0.5\n7\n");
  EXPECT_EQ(Success, p.status);
  EXPECT_EQ(std::string(1023, 'a'), p.title.V);
  EXPECT_STREQ("0.5", p.distance.V);
  EXPECT_EQ(7, p.count.V);
  EXPECT_EQ(1, p.flag.V);  // the input ended: default
}

// With an empty current text an expression prompt offers no default: an empty answer
// (or the end of input) skips the parameter.
TEST(ArgvParameters, ExpressionWithoutDefaultIsSkippedAtEndOfInput) {
  Program p({});
  // The steps of run() are repeated here by hand because run() has no expression parameter of this
  // kind.
  ReadOptions(p.argv.data(), &p.arg_no, p.cb.get(), p.ib, &p.status);
  ASSERT_EQ(Success, p.status);
  argv_start(p.cb.get(), 1);
  Answers in("");
  p.cb->infile = in.f;
  IO_lvexp lv{"", 0};
  testing::internal::CaptureStdout();
  argv_lvexp(p.cb.get(), "Bins", &lv, "", &p.status);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Success, p.status);
  EXPECT_EQ("Bins : ... skipped\n", out);
  EXPECT_STREQ("", lv.V);
  EXPECT_EQ(0, lv.I);
}

TEST(ArgvParameters, FilenameTakesFileNumbersFromItsParameters) {
  // One argument gives the whole name, suffix included, while the two numbers after the commas
  // become the first and last file numbers.
  Program p({"img%%%.ixa,2,9"});
  ReadOptions(p.argv.data(), &p.arg_no, p.cb.get(), p.ib, &p.status);
  ASSERT_EQ(Success, p.status);
  argv_start(p.cb.get(), 1);
  argv_filename(p.cb.get(), "Output file", p.ib, 0, "datafile.ixa", &p.status);
  EXPECT_EQ(Success, p.status);
  EXPECT_STREQ("img%%%.ixa,2,9", p.ib[0].Name.V);
  EXPECT_EQ(1, p.ib[0].Name.I);
  EXPECT_EQ(2, p.ib[0].FFirst.V);
  EXPECT_EQ(9, p.ib[0].FLast.V);
  EXPECT_EQ(1, p.ib[0].FFirst.I);
  // Block 1 is asked for, but only one block was set up.
  argv_filename(p.cb.get(), "Input file", p.ib, 1, "x.ixa", &p.status);
  EXPECT_EQ(NotEnoughBlocks, p.status);
}

TEST(ArgvParameters, WithoutOptionScanTheRoutinesFail) {
  CommandBlock cb;
  ImageBlock ib[1];
  InitOptions("", "", nullptr, 1, &cb, ib, 1);
  IO_long v{0, 0};
  int status = -99;
  // No option scan and no argv_start happened, so the routine fails instead of prompting.
  argv_long(&cb, "Count", &v, 3, &status);
  EXPECT_EQ(Failed, status);
  argv_end(&cb);  // no counter: nothing happens
  FreeOptions(&cb);
}

// The recognisers on raw lines as read (line ends included).
TEST(PromptRecognisers, SpecialAnswers) {
  struct Row {
    const char* line;
    bool abort, skip, null;
  };
  // A leading blank stops all three recognisers. "..." counts only when nothing but a line end
  // follows it. The null answers are recognised by their beginning, as "$nulx" shows.
  const Row rows[] = {
      {"$exit\n", true, false, false},    {"$EXIT", true, false, false},
      {"$Eod\n", true, false, false},     {"ab\\\\\n", true, false, false},
      {"abc\\\\\n", false, false, false}, {"x\x04y", true, false, false},
      {" $exit", false, false, false},    {"...\n", false, true, false},
      {"...", false, true, false},        {"....", false, false, false},
      {"... \n", false, false, false},    {"$nul\n", false, false, true},
      {"$NIX", false, false, true},       {"$nulx", false, false, true},
      {"  $nul", false, false, false},    {"", false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(r.abort, AbortCheck(r.line));
    EXPECT_EQ(r.skip, SkipCheck(r.line));
    EXPECT_EQ(r.null, NullCheck(r.line));
  }
  // Only the empty line means "take the default"; a single blank does not.
  EXPECT_TRUE(DefaultCheck(""));
  EXPECT_FALSE(DefaultCheck(" "));
  EXPECT_FALSE(AbortCheck(nullptr));
}

TEST(PromptReaders, GetLineAndGetLong) {
  struct Row {
    const char* answer;
    int flag;
    const char* defval;
    int status;
    const char* value;
  };
  // With flag 0 an empty answer has no default to take (NoDefault). A "..." default turns an empty
  // answer into a skip. Blanks are squeezed and a "#" comment is cut off. In every row that is not
  // Success the old value stays.
  const Row rows[] = {
      {"\n", 1, "d", Success, "d"},       {"\n", 0, "d", NoDefault, "old"},
      {"\n", 1, "...", SkipInput, "old"}, {"  x  y # c\n", 0, "d", Success, "x y"},
      {"$nix\n", 1, "d", Success, ""},    {"...\n", 1, "d", SkipInput, "old"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    Answers in(r.answer);
    char value[IO_len] = "old";
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.status, GetLine(in.f, value, r.flag, "Name", r.defval));
    const std::string out = testing::internal::GetCapturedStdout();
    // The prompt shows the default in brackets only when the flag is set.
    EXPECT_EQ(r.flag ? std::string("Name [") + r.defval + "] : " : "Name : ", out);
    EXPECT_STREQ(r.value, value);
  }

  // Three answers are read in turn from one stream: 2*21 evaluates to 42, the empty line takes the
  // default -5, and "abc" fails. On that failure v keeps -5, and the new default 1 is not stored.
  Answers in("2*21\n\nabc\n");
  long v = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Success, GetLong(in.f, &v, 1, "N", -5));
  EXPECT_EQ(42, v);
  EXPECT_EQ(Success, GetLong(in.f, &v, 1, "N", -5));
  EXPECT_EQ(-5, v);
  EXPECT_NE(Success, GetLong(in.f, &v, 1, "N", 1));
  EXPECT_EQ(-5, v);
  EXPECT_EQ("N [-5] : N [-5] : N [1] : ", testing::internal::GetCapturedStdout());
}

}  // namespace
