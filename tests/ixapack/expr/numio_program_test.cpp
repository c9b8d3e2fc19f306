/*
 * Drives compiled expressions end to end: num_str2prog parses text whose variables are written
 * with a leading underscore into a named NumProg, num_runprog evaluates it with one double per
 * declared variable, num_chkvar counts the uses of a variable, and num_rmprog releases the
 * program. Programs are kept by name, so compiling under a name already in use replaces the
 * earlier program, and num_prog_print_list with a null program lists every registered one. The
 * tests cover constant folding, seen through instruction counts and the listing, as well as errors
 * at compile and run time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "numio.h"

namespace {

// Listing of a program, as text.
std::string listing(NumProg* program) {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  num_prog_print_list(out, program, 0, 0);
  // The memory stream sets data and size only when it is flushed or closed, so it must be closed
  // before they are read; the buffer then belongs to the caller and is freed.
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

struct RunCase {
  double s, q, value;
};

TEST(Program, TwoVariablesAtSeveralPoints) {
  int errval = -1;
  const char* tail = nullptr;
  NumProg* prog =
      num_str2prog("model", "exp(-_s*_s*100)*(1+_q/10)+(_s>0.5?1:0)", &tail, &errval, 2, "s", "q");
  ASSERT_NE(nullptr, prog);
  ASSERT_EQ(NumSuccess, errval);
  EXPECT_STREQ("", tail);
  // Worked case: with s=0.1 and q=1, exp(-0.01*100) is exp(-1), and (1+1/10) is 1.1; s is not
  // above 0.5, so the last term is 0. With s=1 and q=10, the result is exp(-100)*2 plus 1.
  const RunCase cases[] = {{0, 0, 1},
                           {0.1, 1, std::exp(-1.0) * 1.1},
                           {1, 10, 1 + std::exp(-100.0) * 2},
                           {-0.2, 0, std::exp(-4.0)}};
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_DOUBLE_EQ(c.value, num_runprog(prog, &errval, c.s, c.q));
    EXPECT_EQ(NumSuccess, errval);
  }
  // _s appears three times in the text and _q once, which is what num_chkvar reports for variables
  // 1 and 2.
  EXPECT_EQ(3, num_chkvar(prog, 1, &errval));
  EXPECT_EQ(1, num_chkvar(prog, 2, &errval));
  num_rmprog(prog, &errval);
  EXPECT_EQ(NumSuccess, errval);
}

TEST(Program, SquarePlusOne) {
  int errval = -1;
  NumProg* prog = num_str2prog("sq", "_x*_x+1", nullptr, &errval, 1, "x");
  ASSERT_NE(nullptr, prog);
  EXPECT_EQ(10.0, num_runprog(prog, &errval, 3.0));
  EXPECT_EQ(NumSuccess, errval);
  EXPECT_EQ(5.0, num_runprog(prog, &errval, 2));  // integers are converted
  EXPECT_EQ(2, num_chkvar(prog, 1, &errval));
  EXPECT_EQ(NumSuccess, errval);
  // Variable numbers start at 1: both 0 and a number past the declared count give 0 with
  // NumNoVariable, and a null program gives NumProgramError.
  EXPECT_EQ(0, num_chkvar(prog, 2, &errval));
  EXPECT_EQ(NumNoVariable, errval);
  EXPECT_EQ(0, num_chkvar(prog, 0, &errval));
  EXPECT_EQ(NumNoVariable, errval);
  EXPECT_EQ(0, num_chkvar(nullptr, 1, &errval));
  EXPECT_EQ(NumProgramError, errval);
  num_rmprog(prog, &errval);
}

TEST(Program, ConstantsAreFolded) {
  int errval = -1;
  NumProg* prog = num_str2prog("fold", "1+2", nullptr, &errval, 0);
  ASSERT_NE(nullptr, prog);
  // "1+2" has no variables, so it is reduced while compiling to a single PUSHVAL 3.
  EXPECT_EQ(1, num_prog_instructions(prog, 0));
  EXPECT_EQ(3.0, num_runprog(prog, &errval));
  EXPECT_NE(std::string::npos, listing(prog).find("   PUSHVAL           3\n"));

  prog = num_str2prog("fold2", "2*_q+3*4", nullptr, &errval, 1, "q");
  ASSERT_NE(nullptr, prog);
  const std::string text = listing(prog);
  // PUSHVAL 2, PUSHADDR q, MUL, PUSHVAL 12, ADD
  const char* expected[] = {"   PUSHVAL           2\n", "  PUSHADDR *",
                            "       MUL             (2 args)\n", "   PUSHVAL          12\n",
                            "       ADD             (2 args)\n"};
  std::size_t pos = 0;
  for (const char* e : expected) {
    SCOPED_TRACE(e);
    pos = text.find(e, pos);
    ASSERT_NE(std::string::npos, pos) << text;
  }
  EXPECT_EQ(5, num_prog_instructions(prog, 0));
  EXPECT_EQ(0, num_prog_instructions(prog, 1));
  EXPECT_EQ(5, num_prog_instructions(prog, 2));
  EXPECT_EQ(0, num_prog_instructions(prog, 7));
  EXPECT_EQ(1, num_prog_variables(prog));
  EXPECT_GT(num_prog_size(prog), 0);
  // With q=2: 2*2 plus the folded 12 gives 16.
  EXPECT_EQ(16.0, num_runprog(prog, &errval, 2.0));
  EXPECT_EQ(2, num_prog_accumulators(prog));
  // Compiling under the name "fold" again replaces the first "fold" program, so removing the new
  // one clears that name from the registry.
  num_rmprog(num_str2prog("fold", "1", nullptr, &errval, 0), &errval);
  num_rmprog(prog, &errval);
}

TEST(Program, ListingFormat) {
  int errval = -1;
  NumProg* prog = num_str2prog("list", "_v+1", nullptr, &errval, 1, "v");
  ASSERT_NE(nullptr, prog);
  num_runprog(prog, &errval, 2.5);
  const std::string text = listing(prog);
  // After a run with v=2.5 the listing shows the variable's last value, and the accumulators hold
  // 3.5 (2.5+1) and 1 (the pushed constant).
  EXPECT_EQ(0u, text.find(" Program             = 'list'\n  'v' = 2.5 = *")) << text;
  EXPECT_NE(std::string::npos, text.find("  InstructionList\n")) << text;
  EXPECT_NE(std::string::npos, text.find("  Accumulator #1 = 3.5\n  Accumulator #2 = 1\n")) << text;
  num_rmprog(prog, &errval);
}

TEST(Program, CompileErrors) {
  const struct {
    const char* text;
    int errval;
  } cases[] = {
      {"_y+1", NumNoVariable},
      {"1/0", NumDivByZero},
      {"_x+", NumNoFloatNumber},
      {"sqrt(0-1)*_x", NumDomainError},
      {"(_x", NumBadParenthesis},
      // the integer grammar is computed while reading, before variables have values
      {"(double)(round)_x", NumNoVariable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int errval = -1;
    EXPECT_EQ(nullptr, num_str2prog("bad", c.text, nullptr, &errval, 1, "x"));
    EXPECT_EQ(c.errval, errval);
  }
  int errval = -1;
  // The variable list is checked as well: a repeated name, a name that starts with a digit, a name
  // containing '-', fewer names than the count given, or a null name each give NumVariableError.
  EXPECT_EQ(nullptr, num_str2prog("bad", "_x", nullptr, &errval, 2, "x", "x"));
  EXPECT_EQ(NumVariableError, errval);
  EXPECT_EQ(nullptr, num_str2prog("bad", "_x", nullptr, &errval, 1, "1x"));
  EXPECT_EQ(NumVariableError, errval);
  EXPECT_EQ(nullptr, num_str2prog("bad", "_x", nullptr, &errval, 1, "x-y"));
  EXPECT_EQ(NumVariableError, errval);
  EXPECT_EQ(nullptr, num_str2prog("bad", "_x", nullptr, &errval, 2, "x"));
  EXPECT_EQ(NumVariableError, errval);
  EXPECT_EQ(nullptr,
            num_str2prog("bad", "_x", nullptr, &errval, 1, static_cast<const char*>(nullptr)));
  EXPECT_EQ(NumVariableError, errval);
}

TEST(Program, RunErrorsAndTail) {
  int errval = -1;
  const char* tail = nullptr;
  // Leading blanks are skipped, parsing stops at the comma, and tail points at what is left.
  NumProg* prog = num_str2prog("inv", "  1/_x, rest", &tail, &errval, 1, "x");
  ASSERT_NE(nullptr, prog);
  EXPECT_STREQ(", rest", tail);
  EXPECT_EQ(0.5, num_runprog(prog, &errval, 2.0));
  // Division by zero at run time returns 0 and reports NumDivByZero through errval.
  EXPECT_EQ(0.0, num_runprog(prog, &errval, 0.0));
  EXPECT_EQ(NumDivByZero, errval);
  EXPECT_EQ(0.25, num_runprog(prog, &errval, 4.0));  // an error does not spoil the program
  EXPECT_EQ(NumSuccess, errval);
  // Calls with fewer or more values than the program's declared variables return 0 with
  // NumVariableError.
  EXPECT_EQ(0.0, num_runprog(prog, &errval));
  EXPECT_EQ(NumVariableError, errval);
  EXPECT_EQ(0.0, num_runprog(prog, &errval, 1.0, 2.0));
  EXPECT_EQ(NumVariableError, errval);
  EXPECT_EQ(0.0, num_runprog(static_cast<NumProg*>(nullptr), &errval, 1.0));
  EXPECT_EQ(NumProgramError, errval);
  num_rmprog(prog, &errval);
  EXPECT_EQ(NumSuccess, errval);
  // A released program is no longer known.
  num_rmprog(prog, &errval);
  EXPECT_EQ(NumProgramError, errval);
  num_rmprog(nullptr, &errval);
  EXPECT_EQ(NumProgramError, errval);
}

TEST(Program, SameNameReplacesTheOldProgram) {
  int errval = -1;
  NumProg* first = num_str2prog("same", "_x+1", nullptr, &errval, 1, "x");
  ASSERT_NE(nullptr, first);
  NumProg* second = num_str2prog("same", "_x+2", nullptr, &errval, 1, "x");
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(3.0, num_runprog(second, &errval, 1.0));
  // Only one program of that name is listed.
  const std::string all = listing(nullptr);
  // find and rfind give the same position only when the name occurs at most once in the listing.
  EXPECT_EQ(all.find("'same'"), all.rfind("'same'")) << all;
  num_rmprog(second, &errval);
  EXPECT_EQ(NumSuccess, errval);
  // Once the second program is removed the name is gone from the listing, which shows the first
  // program was already replaced and not kept alongside.
  EXPECT_EQ(std::string::npos, listing(nullptr).find("'same'"));
}

TEST(Program, ProgramsAreListedInDescendingNameOrder) {
  int errval = -1;
  // The programs are created in the order b, c, a, so the listing order c, b, a comes from the
  // names and not from the order of creation.
  NumProg* b = num_str2prog("b_prog", "1", nullptr, &errval, 0);
  NumProg* c = num_str2prog("c_prog", "1", nullptr, &errval, 0);
  NumProg* a = num_str2prog("a_prog", "1", nullptr, &errval, 0);
  const std::string all = listing(nullptr);
  const auto pa = all.find("'a_prog'"), pb = all.find("'b_prog'"), pc = all.find("'c_prog'");
  ASSERT_NE(std::string::npos, pa);
  EXPECT_LT(pc, pb);
  EXPECT_LT(pb, pa);
  for (NumProg* p : {a, b, c}) num_rmprog(p, &errval);
}

TEST(Program, CommandNames) {
  // Values outside the command range, including the end marker and negative numbers, give
  // "Invalid".
  EXPECT_STREQ("Invalid", numprog_cmd2str(InValidNumCommand));
  EXPECT_STREQ("PUSHVAL", numprog_cmd2str(PUSHVAL));
  EXPECT_STREQ("FLOORDIV", numprog_cmd2str(FLOORDIV));
  EXPECT_STREQ("DEGC2DEGF", numprog_cmd2str(DEGC2DEGF));
  EXPECT_STREQ("Invalid", numprog_cmd2str(EndNumCommand));
  EXPECT_STREQ("Invalid", numprog_cmd2str(-3));
}

}  // namespace
