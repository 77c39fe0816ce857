// The lasers by major-dichroic position on the sample instrument, and their hand-out.

#include <gtest/gtest.h>

#include <fstream>

#include "calibration/MDLaserList.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/FilterList.h"
#include "instrument/system/AutomationProc.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Checks how lasers are grouped under the major dichroic's positions and then handed out one by
// one. The fixture writes a small filter list and the sample laser heads into its own folder, and
// the loader adds an external laser to the sample system. Each test builds a procedure on that
// system and fills a list from it. Selection flags set on the entries then decide what the
// hand-out returns, which has to be restarted by InitNextGetter before it gives anything.
class MDLaserList : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // The third dichroic's first two bands overlap, both holding the 485 nm laser.
    std::ofstream(FData.Path() / kFilterListFileName)
        << "<FilterList>"
           "<Filter type=\"dichroic\" name=\"405/488/561/640\"><param type=\"band\" value=\"405\" "
           "width=\"10\"/>"
           "<param type=\"band\" value=\"488\" width=\"10\"/><param type=\"band\" value=\"561\" "
           "width=\"10\"/>"
           "<param type=\"band\" value=\"640\" width=\"10\"/></Filter>"
           "<Filter type=\"dichroic\" name=\"488/640\"><param type=\"band\" value=\"488\" width=\"10\"/>"
           "<param type=\"band\" value=\"640\" width=\"10\"/></Filter>"
           "<Filter type=\"dichroic\" name=\"485/561\"><param type=\"band\" value=\"480\" width=\"12\"/>"
           "<param type=\"band\" value=\"488\" width=\"10\"/><param type=\"band\" value=\"561\" "
           "width=\"10\"/>"
           "</Filter></FilterList>";
    // The stream above is a temporary, closed at the end of its statement, so the file is complete
    // on disk before it is read here.
    CreateFilterList(FData.Path().string() + "/");
    CreateSampleLaserHeadList(FData);
  }
  void TearDown() override {
    FreeFilterList();
    SystemTest::TearDown();
  }
  // The sample with an external laser on an auxiliary channel ("Ext", `wl` nm) and, with
  // `stray`, one without channel.
  void LoadSampleWithExternal(double wl, bool stray) {
    // A fatal assertion leaves only the function it stands in, so the wrapper is needed here and
    // again around this loader in the tests.
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    const std::string text = SampleWithExternalLaser(
        stray ? "<TCustomLaserContainer Name=\"Stray\"><TCustomLaser Name=\"StrayLaser\" Serial=\"2\">"
                "<TAUXWavelength Name=\"StrayWL\"/></TCustomLaser></TCustomLaserContainer>"
              : "");
    FDVAI->LoadConfig(Write(text));
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
    ASSERT_NE(LinkExternalLaser(Sys(), wl), nullptr);
  }
  // Each entry's lasers as "name" texts, by the names of their containers.
  static std::vector<std::vector<std::string>> Names(const TMDLaserList& list) {
    std::vector<std::vector<std::string>> all;
    for (const auto& entry : list.LaserAssemblyList()) {
      std::vector<std::string> names;
      for (int32_t i = 0; i < entry->LaserAssemblyCount(); ++i)
        names.push_back(entry->LaserAssembly(i)->GetLink()->GetName());
      all.push_back(names);
    }
    return all;
  }
  TempFolder FData;
};

class TProc : public TAutomationProc {
 public:
  using TAutomationProc::TAutomationProc;
};

TEST_F(MDLaserList, GroupsTheLasersByDichroicPositionOncePerEntry) {
  ASSERT_NO_FATAL_FAILURE(LoadSampleWithExternal(405, true));
  TProc proc(&Sys());
  ASSERT_TRUE(proc.IsReady());
  // The bands at 480, 488 and 561 count separately. 485 lies 5 nm from the first and 3 nm from the
  // second, which sets up the duplicate that the list must drop.
  EXPECT_EQ(GetMajorDichroicFilter(proc.GetMajorDichroic(), 3).size(), 3u);

  TMDLaserList list;
  // Cleared so that the exact comparison below sees only messages from filling the list.
  FUI.Messages.clear();
  list.InitLaserAssemblyListByMajorDic(proc);
  EXPECT_EQ(list.CurrentMajDicIdx(), 1);
  // The three filters fill positions 1 to 3, and positions 4 to 6 keep empty entries. Each row
  // follows the order of the first: 488/640 drops Laser561 and Ext but leaves 640 before 485.
  const std::vector<std::vector<std::string>> expected = {{"Laser640", "Laser485", "Laser561", "Ext"},
                                                          {"Laser640", "Laser485"},
                                                          {"Laser485", "Laser561"},
                                                          {},
                                                          {},
                                                          {}};
  EXPECT_EQ(Names(list), expected) << "the 485 nm laser once, though two bands of \"485/561\" hold it";
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Items(2)->MajdicStr(), "485/561");
  EXPECT_EQ(list.Items(2)->MajDicIdx(), 3);
  EXPECT_EQ(list.GetMDLaserListEntry(3), list.Items(2)) << "by position, not list index";
  EXPECT_EQ(list.GetMDLaserListEntry(0), nullptr);
  EXPECT_EQ(list.GetMDLaserListEntry(99), nullptr);
  EXPECT_TRUE(list.Items(0)->LaserAssembly(3)->IsAuxLaser());
  TProc notReady(nullptr);
  list.InitLaserAssemblyListByMajorDic(notReady);
  EXPECT_EQ(list.Count(), 6) << "a procedure that is not ready leaves the list as it was";
  const std::vector<std::string> told(6, "Skipping external laser without AuxChannel.");
  EXPECT_EQ(FUI.Messages, told) << "once per position for the laser without channel";

  // The flags stay as long as the list.
  TMDLaserListEntry& entry = *list.Items(2);
  // This entry holds two lasers, so 0 and 1 are valid and 2 is the first index past the end.
  // Setting a flag there must neither fail nor lengthen the flag vectors.
  for (int32_t idx : {-1, 2, 5}) {
    entry.SetIsSelectedByIdx(idx, true);
    entry.SetHasSetpointByIdx(idx, true);
    EXPECT_FALSE(entry.IsSelected(idx));
    EXPECT_EQ(entry.LaserAssembly(idx), nullptr);
  }
  EXPECT_EQ(entry.FSelected, (std::vector<bool>{false, false}));
  entry.SetIsSelectedByIdx(1, true);
  entry.SetHasSetpointByIdx(0, true);
  EXPECT_TRUE(entry.IsSelected(1));
  EXPECT_TRUE(entry.HasSetpoint(0));
  // Clears the setpoint flags as well as the selection.
  list.DeselectAll();
  EXPECT_FALSE(entry.IsSelected(1));
  EXPECT_FALSE(entry.HasSetpoint(0));
}

TEST_F(MDLaserList, HandsOutFromTheMiddleOnceAround) {
  ASSERT_NO_FATAL_FAILURE(LoadSampleWithExternal(405, false));
  TProc proc(&Sys());
  TMDLaserList list;
  // A non-null marker that is never dereferenced: it shows that GetNext itself writes null when it
  // has nothing to give.
  TLaserWithAux* la = reinterpret_cast<TLaserWithAux*>(1);
  EXPECT_EQ(list.GetNext(la), -1) << "an empty list";
  EXPECT_EQ(la, nullptr);
  list.InitLaserAssemblyListByMajorDic(proc);
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.GetNext(la), -1) << "nothing handed out before InitNextGetter";
  list.InitNextGetter();
  EXPECT_EQ(list.GetNext(la), -1) << "nothing selected";

  // Position 1: 640, 485 (a 488 nm head), 561, 405.
  struct Case {
    const char* Name;
    std::vector<std::pair<int32_t, int32_t>> Selected;  // (list entry, laser)
    // Selected counts entries from 0 and Out counts positions from 1, so entry 1 comes out as
    // position 2.
    std::vector<std::pair<int32_t, std::string>> Out;   // (dichroic position, laser)
  } cases[] = {
      {"405, 488 and 640: 488 first, the rest once around",
       {{0, 0}, {0, 1}, {0, 3}},
       {{1, "Laser485"}, {1, "Ext"}, {1, "Laser640"}}},
      {"a single laser once", {{1, 1}}, {{2, "Laser485"}}},
      {"across positions, from the middle of 485..640",
       {{0, 0}, {1, 1}, {2, 1}},
       {{3, "Laser561"}, {1, "Laser640"}, {2, "Laser485"}}},
  };
  for (const Case& c : cases) {
    // Without this the selections of earlier cases would add up.
    list.DeselectAll();
    for (auto [e, i] : c.Selected) list.Items(e)->SetIsSelectedByIdx(i, true);
    list.InitNextGetter();
    std::vector<std::pair<int32_t, std::string>> out;
    // The longest expected sequence is three, so ten calls are ample, and a hand-out that never
    // ended would show as a mismatch instead of hanging the test.
    for (int guard = 0; guard < 10; ++guard) {
      const int32_t md = list.GetNext(la);
      if (md < 0) {
        EXPECT_EQ(la, nullptr) << c.Name;
        break;
      }
      out.emplace_back(md, la->GetLink()->GetName());
    }
    EXPECT_EQ(out, c.Out) << c.Name;
    EXPECT_EQ(list.GetNext(la), -1) << c.Name << ": finished";
  }
}

}  // namespace
}  // namespace vsk::test
