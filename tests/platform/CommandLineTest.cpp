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

// A folder is named with "/", so the folder after "open" and any existing path must not count
// as switches ("-open /a" is not the analysis switch "a").
TEST(FindCmdLineSwitch, TheFolderAfterOpenAndExistingPathsAreNoSwitches) {
  const std::string tmp = "/tmp";
  struct Case {
    std::vector<std::string> args;
    const char* name;
    bool found;
    std::string folder;
  } cases[] = {
      {{"-open", "/a"}, "a", false, "/a"},
      {{"/OPEN", "/a", "/a"}, "a", true, "/a"},  // a second "/a" is the switch again
      {{"-open", "/a", "-simulator"}, "simulator", true, "/a"},
      {{"/a", "-open"}, "a", true, ""},  // "open" without a folder
      {{tmp}, "tmp", false, ""},         // an existing folder, "/tmp"
      {{"-open"}, "open", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindCmdLineSwitch(c.args, c.name), c.found) << c.args.front() << " " << c.name;
    EXPECT_EQ(CmdLineOpenFolder(c.args), c.folder) << c.args.front();
  }
}

}  // namespace
}  // namespace vsk
