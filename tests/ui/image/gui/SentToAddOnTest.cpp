// The hand-off to the add-on programs: found only through the machine-wide registry, refused when
// it could have been swapped by another user, started on a plain data file with an argument list
// through the add-on transfer, and every failure told in an error box.

#include "ui/image/SentToAddOn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/AddOnTransfer.h"
#include "platform/registry/Registry.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/image/gui/AddOnTestSupport.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class AddOnHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFile = (Folder / "data.dvdat").string();
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // test uses the file.
    std::ofstream(DataFile) << "data";
  }
  void Register(TRegistryRoot root, const std::string& name, const fs::path& folder) {
    test::TAddOnEnvironment::Register(root, name, folder);
  }
  fs::path Stub(const std::string& name, fs::perms perms = fs::perms::owner_all) {
    return Env.Stub(name, perms);
  }
  static std::vector<std::string> ArgsOf(const fs::path& exe) { return test::TAddOnEnvironment::ArgsOf(exe); }

  test::TempFolder Folder;
  // Members are initialised in the order of their declaration: Env needs the path of Folder, and
  // Boxes refers into Env, so the three must keep this order.
  test::TAddOnEnvironment Env{Folder.Path()};
  std::vector<std::string>& Boxes = Env.Boxes;
  std::string DataFile;
};

TEST_F(AddOnHandOffTest, AnAddOnWithoutEntryIsNotInstalledAndNotFound) {
  // The lookup itself reports the missing entry in a box and returns an empty path.
  EXPECT_EQ(GetSelkPath("SelkFCS"), "");
  EXPECT_EQ(Boxes, (std::vector<std::string>{"SelkFCS is not installed"}));
  Boxes.clear();
  EXPECT_FALSE(SentToSelkFLIM(DataFile));
  // Two boxes: the first from the lookup, the second from the hand-off, whose path after the line
  // break is empty.
  EXPECT_EQ(Boxes, (std::vector<std::string>{"SelkFLIM is not installed", "SelkFLIM not found \r\n"}));
}

TEST_F(AddOnHandOffTest, TheUsersOwnRegistryNamesNoProgram) {
  // A user's file could point the program anywhere; only the machine-wide layer counts.
  Stub("SelkFLIM");
  Register(rrCurrentUser, "SelkFLIM", Folder / "prog");
  bool started = false;
  // The replaced start records the call and reports success, so a hand-off that reached it would
  // fail both checks below.
  AddOnHandOff().Start = [&](const std::string&, const std::string&) { return started = true; };
  EXPECT_FALSE(SentToSelkFLIM(DataFile));
  EXPECT_FALSE(started);
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes[0], "SelkFLIM is not installed");
}

TEST_F(AddOnHandOffTest, AFolderWithoutDelimiterGetsOneAndAMissingProgramIsNotFound) {
  Register(rrLocalMachine, "SelkFLIM", Folder / "prog");  // no trailing "/"
  EXPECT_EQ(GetSelkPath("SelkFLIM"), (Folder / "prog" / "SelkFLIM").string());
  EXPECT_FALSE(SentToSelkFLIM(DataFile));
  // The entry exists but no stub was created, so the only box is the one that names the full path.
  EXPECT_EQ(Boxes,
            (std::vector<std::string>{"SelkFLIM not found \r\n" + (Folder / "prog" / "SelkFLIM").string()}));
}

TEST_F(AddOnHandOffTest, ProgramsAndDataFilesThatCouldBeSwappedAreRefused) {
  struct Case {
    const char* what;
    fs::perms perms;
    bool dataIsLink;
  };
  // The first three cases vary the program's permissions. The last keeps those that are accepted
  // elsewhere and replaces the data file by a link, so the refusal can only come from the link.
  const Case cases[] = {
      {"writable by the group", fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec, false},
      {"writable by others", fs::perms::owner_all | fs::perms::others_write, false},
      {"not executable", fs::perms::owner_read | fs::perms::owner_write, false},
      {"data file a link", fs::perms::owner_all, true},
  };
  Register(rrLocalMachine, "SelkFLIM", Folder / "prog");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boxes.clear();
    const fs::path exe = Stub("SelkFLIM", c.perms);
    std::string data = DataFile;
    if (c.dataIsLink) {
      data = (Folder / "link.dvdat").string();
      // Creating a link throws if the name already exists, so a leftover is removed first.
      fs::remove(data);
      fs::create_symlink(DataFile, data);
    }
    bool started = false;
    AddOnHandOff().Start = [&](const std::string&, const std::string&) { return started = true; };
    EXPECT_FALSE(SentToSelkFLIM(data));
    EXPECT_FALSE(started);
    ASSERT_EQ(Boxes.size(), 1u);
    // Searching backwards from position 0 tests for a prefix; the reason that follows it differs
    // between the cases and is left open.
    EXPECT_EQ(Boxes[0].rfind("Unable to start SelkFLIM\r\n\r\n", 0), 0u) << Boxes[0];
  }
}

TEST_F(AddOnHandOffTest, ALinkedProgramStartsAsTheFileItNames) {
  const fs::path real = Stub("RealFLIM");
  fs::create_directories(Folder / "inst");
  // The registered folder holds only a link, whose name is the expected one while its target has
  // another.
  fs::create_symlink(real, Folder / "inst" / "SelkFLIM");
  Register(rrLocalMachine, "SelkFLIM", Folder / "inst");
  std::string program, file;
  AddOnHandOff().Start = [&](const std::string& p, const std::string& f) {
    program = p;
    file = f;
    return true;
  };
  EXPECT_TRUE(SentToSelkFLIM(DataFile));
  // The start receives the resolved target and not the link. The expected path is made canonical
  // too, since the temporary folder may itself lie behind a link.
  EXPECT_EQ(fs::path(program), fs::canonical(real));
  EXPECT_EQ(file, DataFile);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(AddOnHandOffTest, AStartThatFailsShowsTheSystemsReason) {
  Stub("SelkFCS");
  Register(rrLocalMachine, "SelkFCS", Folder / "prog");
  AddOnHandOff().Start = [](const std::string&, const std::string&) {
    // The replaced start fails as a system call would, leaving its reason in errno; the box must
    // show the text for exactly that code.
    errno = EACCES;
    return false;
  };
  EXPECT_FALSE(SentToSelkFCS(DataFile));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], std::string("Unable to start SelkFCS\r\n\r\n") + std::strerror(EACCES));
}

TEST_F(AddOnHandOffTest, TheTransferStartsTheProgramWithTheFileTheWindowAndAnIdentifier) {
  const fs::path exe = Stub("SelkFLIM");
  Register(rrLocalMachine, "SelkFLIM", Folder / "prog");
  TAddOnTransfer transfer;
  // The hook passes the call on to a real transfer, so this test starts the stub and reads the
  // arguments it received.
  AddOnHandOff().Start = [&](const std::string& p, const std::string& f) {
    return transfer.StartAddOn(p, f);
  };
  ASSERT_TRUE(SentToSelkFLIM(DataFile));
  const std::vector<std::string> args = ArgsOf(exe);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], DataFile);
  // The window handle, written as 16 upper-case hexadecimal digits with leading zeros, which is 64
  // bits.
  EXPECT_TRUE(std::regex_match(args[1], std::regex("/h[0-9A-F]{16}"))) << args[1];
  ASSERT_EQ(transfer.RunningAddOns().size(), 1u);
  // The identifier must be that of the transfer's own entry for the running program.
  EXPECT_EQ(args[2], "/i" + std::to_string(transfer.RunningAddOns()[0].UniqeID));
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(AddOnHandOffTest, WithoutTheTransferTheProgramGetsTheFileAsItsOneArgument) {
  const fs::path exe = Stub("SelkFCS");
  Register(rrLocalMachine, "SelkFCS", Folder / "prog");
  // A file name a shell would act on reaches the program as it stands.
  const std::string odd = (Folder / "a b;$(touch x)'.dvdat").string();
  std::ofstream(odd) << "data";
  // No start hook is set here, so the hand-off takes its default way of starting the program.
  ASSERT_TRUE(SentToSelkFCS(odd));
  EXPECT_EQ(ArgsOf(exe), (std::vector<std::string>{odd}));
  // A shell would have expanded $(touch x) and created a file x.
  EXPECT_FALSE(fs::exists(Folder / "prog" / "x"));
}

}  // namespace
}  // namespace vsk
