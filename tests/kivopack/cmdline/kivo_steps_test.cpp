#include "kivo_steps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A step that records that it ran and reports the given status.
void record(std::string* log, const char* name, int result, int* pstatus) {
  *log += name;
  *pstatus = result;
}

// A chain stops at its first failing step: later steps do not run, the failure's status stays,
// and each call says whether the chain is still going.
TEST(KivoSteps, ChainStopsAtTheFirstFailureAndKeepsItsStatus) {
  int status = Success;
  std::string log;
  KivoSteps step(&status);
  EXPECT_TRUE(step(record, &log, "a", Success));
  EXPECT_FALSE(step(record, &log, "b", OutOfRange));
  EXPECT_FALSE(step(record, &log, "c", Success));
  EXPECT_FALSE(step.ok());
  EXPECT_EQ("ab", log);
  EXPECT_EQ(OutOfRange, status);
}

// A status set before the chain starts runs no step at all.
TEST(KivoSteps, AStatusSetBeforehandRunsNothing) {
  int status = Failed;
  std::string log;
  KivoSteps step(&status);
  EXPECT_FALSE(step(record, &log, "a", Success));
  EXPECT_EQ("", log);
  EXPECT_EQ(Failed, status);
}

}  // namespace
