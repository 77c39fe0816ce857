#include "platform/CommandLine.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

TEST(FindCmdLineSwitch, NeedsASwitchCharacterAndIgnoresCase) {
  const std::vector<std::string> args = {"open", "-Simulator", "/LOG=DEBUG", "--a", "log=info", "-"};
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"simulator", true}, {"log=debug", true}, {"log=info", false},  // no switch character
      {"a", false},                                                   // "--a" is not "-a"
      {"open", false},     {"simulato", false}, {"", true},           // "-" alone
  };
  for (const Case& c : cases) EXPECT_EQ(FindCmdLineSwitch(args, c.name), c.found) << c.name;
  EXPECT_FALSE(FindCmdLineSwitch({}, "simulator"));
}

}  // namespace
}  // namespace vsk
