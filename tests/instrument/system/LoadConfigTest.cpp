// Loads of the instrument configuration that fail, with their messages, and what a load builds
// from elements the class table does not know.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

using LoadConfig = SystemTest;

struct RefusedCase {
  const char* Name;
  const char* Text;
  const char* Message;  // "%s" stands for the file's path
};

// Every row has one defect. NoUnits passes the checks of the root element and its attributes and
// fails for what the tree lacks.
const RefusedCase kRefused[] = {
    {"MalformedXml", "<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"I\"><TSystem>", "Could not load %s: "},
    {"WrongRoot", "<DVDCConfig Version=\"1.0\" ImagePath=\"I\"><TSystem/></DVDCConfig>",
     "DVDCDatabaseConfig not found in %s."},
    {"NoVersion", "<DVDCDatabaseConfig ImagePath=\"I\"><TSystem/></DVDCDatabaseConfig>",
     "Version not found in %s."},
    {"WrongVersion", "<DVDCDatabaseConfig Version=\"1.1\" ImagePath=\"I\"><TSystem/></DVDCDatabaseConfig>",
     "Wrong version found in %s."},
    {"NoImagePath", "<DVDCDatabaseConfig Version=\"1.0\"><TSystem/></DVDCDatabaseConfig>",
     "ImagePath not found in %s."},
    {"NoUnits", "<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"I\"><TSystem/></DVDCDatabaseConfig>",
     "Missing components:\r\nContainer"},
};

class RefusedConfig : public SystemTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused load must leave nothing running: the root has no children, the keep-alive thread is
// not started and the display refuses to refresh.
TEST_P(RefusedConfig, FailsWithItsMessageAndAppliesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  const std::string path = Write(GetParam().Text);
  FDVAI->LoadConfig(path);
  EXPECT_TRUE(Sys().HasError());
  std::string expected = GetParam().Message;
  if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
  // For malformed XML more text may follow the path, so only the beginning of the message is
  // compared; the whole message is printed on failure.
  EXPECT_EQ(Sys().LastErrorMsg().substr(0, expected.size()), expected) << Sys().LastErrorMsg();
  EXPECT_EQ(Sys().ChildCount(), 0);
  EXPECT_FALSE(SecureBusMasterThread()->Started());
  EXPECT_FALSE(Sys().RefreshDisplay());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedConfig, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.Name; });

TEST_F(LoadConfig, AMissingFileLeavesThePreviousTreeAlone) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  LoadSystem("<TContainer Name=\"Kept\"/>");
  ASSERT_EQ(Sys().ChildCount(), 1);
  const std::string missing = (FFolder / "none.conf").string();
  FDVAI->LoadConfig(missing);
  EXPECT_TRUE(Sys().HasError());
  // The first load already ends with the error about missing components, since a lone TContainer
  // does not satisfy that check. It is the message, not the error flag, that shows the second load
  // failing for its own reason.
  EXPECT_EQ(Sys().LastErrorMsg(), "Config file (" + missing + ") not found.");
  ASSERT_EQ(Sys().ChildCount(), 1);
  EXPECT_EQ(Sys().GetChildByIdx(0)->GetName(), "Kept");
}

TEST_F(LoadConfig, TheProgramsInstrumentObjectIsMadeOnceWithAnEmptyRoot) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  // The fixture's own instrument, FDVAI, is not the program's global one, so DVAI() is still null
  // here.
  ASSERT_EQ(DVAI(), nullptr);
  InitDVAI();
  TDVAI* first = DVAI();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(DVAILog(), 0u) << "the log source is registered";
  InitDVAI();
  EXPECT_EQ(DVAI(), first);
  EXPECT_EQ(first->GetName(), "DVAI");
  EXPECT_EQ(first->System().GetName(), "System");
  EXPECT_EQ(first->System().ChildCount(), 0);
  EXPECT_FALSE(first->System().HasError());
  // The global object outlives the scope of the test unless it is freed, and it has to be gone for
  // the null check at the start to hold again.
  FreeDVAI();
  EXPECT_EQ(DVAI(), nullptr);
}

TEST_F(LoadConfig, WithoutTheLibraryTheDevicesCannotBeRead) {
  // The file written next is the one that gets as far as the missing components when the library
  // is open. The different message shows that the devices are read before that check.
  CloseLib();
  const std::string path =
      Write("<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"I\"><TSystem/></DVDCDatabaseConfig>");
  FDVAI->LoadConfig(path);
  EXPECT_TRUE(Sys().HasError());
  EXPECT_EQ(Sys().LastErrorMsg(), "Could not read DVDC devices.");
}

TEST_F(LoadConfig, AnElementOutsideTheClassTableIsSkippedWithItsSubtree) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  // The inner container has a known class but goes with its unknown parent instead of moving up to
  // the root. The load carries on with the next sibling, so Known is the single child.
  LoadSystem(
      "<TLaserDriverX Name=\"Misspelt\"><TContainer Name=\"Inner\"/></TLaserDriverX>"
      "<TPositionDevice Name=\"NotInTheTable\"/><TContainer Name=\"Known\"/>");
  ASSERT_EQ(Sys().ChildCount(), 1);
  EXPECT_EQ(Sys().GetChildByIdx(0)->GetName(), "Known");
  EXPECT_EQ(Sys().LastErrorMsg(), "Missing components:\r\nContainer") << "only the mandatory check fails";
}

TEST_F(LoadConfig, PathsThatFormACycleAreRefusedBeforeTheLaserPathsAreBuilt) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  // A laser head upstream of the cycle: following the system paths from it would never end.
  LoadSystem(
      "<TLCU Name=\"L\"><TLaserAssembly Name=\"LA\"><TLaserHead Name=\"Head\"><TOpPath "
      "To=\"A\"/></TLaserHead>"
      "</TLaserAssembly></TLCU><TContainer Name=\"U\"><TDevice Name=\"A\"><TOpPath To=\"B\"/></TDevice>"
      "<TDevice Name=\"B\"><TOpPath To=\"A\"/></TDevice></TContainer>");
  EXPECT_TRUE(Sys().HasError());
  EXPECT_EQ(Sys().LastErrorMsg(), "The optical paths form a cycle: A -> B -> A.");
  // No device may have a laser path, neither the head nor those on the cycle, since the refusal
  // has to come before any is built.
  for (TDevice* device : Sys().AllDeviceList())
    for (TOpPath* path : device->OpPathList()) EXPECT_NE(path->PathType(), ptLaser) << device->GetName();
  EXPECT_FALSE(SecureBusMasterThread()->Started());
}

TEST_F(LoadConfig, ElementsNestedTooDeepAreRefused) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  std::string nested;
  // Running up to and including the limit nests one container more than kMaxBDTreeDepth. The
  // second loop closes them all again, so the text is well-formed XML and the depth is what gets
  // refused.
  for (int i = 0; i <= kMaxBDTreeDepth; ++i) nested += "<TContainer Name=\"C" + std::to_string(i) + "\">";
  for (int i = 0; i <= kMaxBDTreeDepth; ++i) nested += "</TContainer>";
  LoadSystem(nested);
  EXPECT_TRUE(Sys().HasError());
  EXPECT_NE(Sys().LastErrorMsg().find("deeper than"), std::string::npos) << Sys().LastErrorMsg();
}

// A class whose construction fails, as a device class could on a broken element.
class TBrokenDevice : public TDevice {
 public:
  // The exception is thrown after the TDevice part has been constructed, so C++ destroys that part
  // again while it unwinds.
  explicit TBrokenDevice(const TBDCreateArgs& Args) : TDevice(Args) {
    throw std::runtime_error("broken element");
  }
};

// Adds the failing class to the regular ones by overriding ClassTable(), and counts the calls of
// StartUp() to show whether a load got that far.
class TInstrumentWithBrokenClass : public TDVAI {
 public:
  using TDVAI::TDVAI;
  bool StartUp(std::string&) override {
    ++StartUps;
    return true;
  }
  int StartUps = 0;

 protected:
  const TBDClassTable& ClassTable() const override {
    // Built once on first use and kept for the rest of the run, so the returned reference stays
    // valid after the call.
    static const TBDClassTable table = [] {
      TBDClassTable t;
      AddInstrumentClasses(t);
      t.Add<TBrokenDevice>();
      return t;
    }();
    return table;
  }
};

TEST_F(LoadConfig, AnExceptionWhileBuildingTheTreeFailsTheLoad) {
  ASSERT_NO_FATAL_FAILURE(StartEmptyFake());
  auto instrument = MakeInstrument<TInstrumentWithBrokenClass>();
  // Built comes before the failing element, so the tree already has a child when the exception
  // arrives.
  const std::string path = Write(
      "<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"I\"><TSystem><TContainer Name=\"Built\"/>"
      "<TBrokenDevice Name=\"X\"/></TSystem></DVDCDatabaseConfig>");
  instrument->LoadConfig(path);
  EXPECT_TRUE(instrument->System().HasError()) << "a partial tree is no instrument to run";
  EXPECT_NE(instrument->System().LastErrorMsg().find("broken element"), std::string::npos)
      << instrument->System().LastErrorMsg();
  // The load has to stop before StartUp(). The override would have reported success, so the
  // counter is what gives a call away.
  EXPECT_EQ(instrument->StartUps, 0);
  // The user sees the failure exactly once.
  ASSERT_EQ(FUI.Messages.size(), 1u);
  EXPECT_NE(FUI.Messages[0].find("broken element"), std::string::npos);
}

TEST_F(LoadConfig, AMissingKeepAliveThreadIsShownAndStopsTheUpdate) {
  // The thread has to be gone before the load, which looks for it. Its absence is shown as a
  // message, while the system itself stays without error.
  FreeSecureBusMasterThread();
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  FDVAI->LoadConfig(SampleConfigPath());
  EXPECT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  EXPECT_NE(std::find(FUI.Messages.begin(), FUI.Messages.end(), "SecureBusMasterThread not assigned"),
            FUI.Messages.end());
}

}  // namespace
}  // namespace vsk::test
