// The runs of a test of this program in a child process: only a child that ran exactly its test
// to its end, without a failure, counts as passed.

#include "tests/platform/ChildTest.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace vsk::test {
namespace {

constexpr const char* kOutcomeVariable = "VSK_CHILD_TEST_OUTCOME";

// In a child: passes, fails or skips as the parent asks.
TEST(ChildTestCase, EndsAsItsParentAsks) {
  const char* outcome = std::getenv(kOutcomeVariable);
  if (outcome == nullptr) GTEST_SKIP() << "runs only as a child of ChildTest.CountsOnlyACaseRunToItsEnd";
  if (std::strcmp(outcome, "fail") == 0) ADD_FAILURE() << "failed as asked";
  if (std::strcmp(outcome, "skip") == 0) GTEST_SKIP() << "skipped as asked";
}

TEST(ChildTest, CountsOnlyACaseRunToItsEnd) {
  const std::string child = "ChildTestCase.EndsAsItsParentAsks";
  struct Case {
    const char* Name;
    std::string Filter;
    const char* Outcome;
    bool Passed;
  } cases[] = {
      {"the case passes", child, "pass", true},
      {"the case fails", child, "fail", false},
      {"the case skips itself", child, "skip", false},
      {"the filter matches no test", "ChildTestCase.NoSuchCase", "pass", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ChildOptions options;
    options.Environment = {{kOutcomeVariable, c.Outcome}};
    const ::testing::AssertionResult run = RunTestInChild(c.Filter, options);
    EXPECT_EQ(static_cast<bool>(run), c.Passed) << run.message();
  }
}

}  // namespace
}  // namespace vsk::test
