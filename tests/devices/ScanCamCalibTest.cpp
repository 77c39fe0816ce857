// The objective-keyed calibration sets of the side-port camera and the galvo scanner: their
// elements in the hardware settings file, read with single-precision defaults and written back
// entry by entry.

#include <gtest/gtest.h>

#include <fstream>

#include "devices/ScanCamCalib.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// The returned node is a handle into Doc, so the caller must keep the document alive for as long
// as it uses the node or a settings object bound to it. EXPECT does not stop the test: text that
// fails to parse shows up as a recorded failure, followed by whatever the node then yields.
pugi::xml_node Parse(pugi::xml_document& Doc, const char* Text) {
  EXPECT_TRUE(Doc.load_string(Text));
  return Doc.first_child();
}

// Keeps document order and copies the text, so comparing two lists checks the order of the
// attributes as well as their names and values.
std::vector<std::pair<std::string, std::string>> Attributes(pugi::xml_node Node) {
  std::vector<std::pair<std::string, std::string>> list;
  for (pugi::xml_attribute a : Node.attributes()) list.emplace_back(a.name(), a.value());
  return list;
}

TEST(ScannerCalibSetting, AnEntryWithOnlyItsNameTakesTheDefaultsInSinglePrecision) {
  pugi::xml_document doc;
  TScannerCalibSetting set;
  // The number of objectives comes from the ScanCalib elements found, here one; the count of 7 is
  // not believed and the Other element is not taken as an entry. Passing true binds the set to
  // this element, which is what lets the save below work with an empty node.
  ASSERT_TRUE(
      set.LoadFromXML(Parse(doc, "<Setting count='7'><ScanCalib name='60x'/><Other/></Setting>"), true));
  ASSERT_EQ(set.GetNumObjectives(), 1);
  const TScanCalib& c = *set.ScanCalibs[0];
  // The odd-looking numbers are single-precision values widened to double: 2.8F becomes
  // 2.799999952316284 and 0.03F becomes 0.029999999329447746. EXPECT_DOUBLE_EQ tolerates a few
  // units in the last place of a double, so a default held as the double 2.8 would fail here.
  struct Case {
    const char* Name;
    double Value;
    double Expected;
  } cases[] = {
      {"maxscanfreqx", c.MaxScanFreq.X, 2100},
      {"maxscanfreqz", c.MaxScanFreq.Z, 66.66699981689453},
      {"maxvoltagey", c.MaxVoltage.Y, 7},
      {"offsetz", c.Offset.Z, 0},
      {"calibx", c.Calib.X, 41740},
      {"calibz", c.Calib.Z, 200000},
      {"limitedsizefreq", c.LimitedSizeFreq, 800},
      {"limitedsize", c.LimitedSize, 2.799999952316284},
      {"inputfactory", c.InOutFactor.Y, 4},
      {"minscancorrfreq", c.MinScanCorrFreq, 0},
      {"digitaldelay", c.DigitalDelay, 7},
      {"minscansize", c.MinScanSize, 0},
      {"mindeltavoltage", c.MinimalDeltaVoltage, 0.029999999329447746},
      {"stackwaitingtime", c.StackWaitingTime, 0.029999999329447746},
  };
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(k.Value, k.Expected) << k.Name;
  // The factors carry the invert flags as a sign: -1 is inverted, 1 is not. The save below
  // therefore turns -1, 1, -1 into invertx true, inverty false and invertz true.
  EXPECT_EQ(c.XFactor, -1);
  EXPECT_EQ(c.YFactor, 1);
  EXPECT_EQ(c.ZFactor, -1);
  EXPECT_DOUBLE_EQ(c.AbsMaxVoltage.X, 10) << "not stored: the constructor's value";

  set.SaveToXML({});  // into the element it was read from
  const pugi::xml_node setting = doc.first_child();
  // The save replaces the stale 7 with the number of entries actually held.
  EXPECT_STREQ(setting.attribute("count").value(), "1");
  ASSERT_EQ(std::distance(setting.begin(), setting.end()), 1) << "the other element is gone";
  const auto written = Attributes(setting.first_child());
  // Defaults are written out too, so an entry that held just a name comes back with its full
  // attribute list. Numbers are text with at most 15 significant digits: 66.66699981689453 is cut
  // to 66.6669998168945, which means the text need not reproduce the last bits of the double.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"name", "60x"},
      {"maxscanfreqx", "2100"},
      {"maxscanfreqy", "210"},
      {"maxscanfreqz", "66.6669998168945"},
      {"maxvoltagex", "7"},
      {"maxvoltagey", "7"},
      {"maxvoltagez", "7"},
      {"offsetx", "0"},
      {"offsety", "0"},
      {"offsetz", "0"},
      {"calibx", "41740"},
      {"caliby", "41740"},
      {"calibz", "200000"},
      {"limitedsizefreq", "800"},
      {"limitedsize", "2.79999995231628"},
      {"inputfactorx", "4"},
      {"inputfactory", "4"},
      {"inputfactorz", "4"},
      {"minscancorrfreq", "0"},
      {"invertx", "true"},
      {"inverty", "false"},
      {"invertz", "true"},
      {"digitaldelay", "7"},
      {"minscansize", "0"},
      {"mindeltavoltage", "0.0299999993294477"},
      {"stackwaitingtime", "0.0299999993294477"},
  };
  EXPECT_EQ(written, expected);
}

TEST(ScannerCalibSetting, ReadsEveryAttributeAndFallsBackOnUnreadableOnes) {
  pugi::xml_document doc;
  TScannerCalibSetting set;
  // The attributes that are present differ from their defaults, so a value that was skipped cannot
  // pass for one that was read. The final false loads without binding the set to the element.
  ASSERT_TRUE(set.LoadFromXML(Parse(doc,
                                    "<Setting><ScanCalib name='100x' maxscanfreqy='300' maxvoltagez='5.5' "
                                    "offsetx='0.25' caliby='40000' limitedsize='abc' inputfactorz='2' "
                                    "invertx='false' inverty='TRUE' invertz='maybe' digitaldelay='9' "
                                    "stackwaitingtime='0.5'/></Setting>"),
                              false));
  const TScanCalib& c = *set.ScanCalibs[0];
  EXPECT_DOUBLE_EQ(c.MaxScanFreq.Y, 300);
  EXPECT_DOUBLE_EQ(c.MaxVoltage.Z, 5.5);
  EXPECT_DOUBLE_EQ(c.Offset.X, 0.25);
  EXPECT_DOUBLE_EQ(c.Calib.Y, 40000);
  EXPECT_DOUBLE_EQ(c.LimitedSize, 2.799999952316284) << "unreadable: the default";
  EXPECT_DOUBLE_EQ(c.InOutFactor.Z, 2);
  // Each factor takes another path: 'false' overrides the default -1 of x, 'TRUE' overrides the
  // default 1 of y despite its capitals, and 'maybe' is no boolean, so z stays at -1.
  EXPECT_EQ(c.XFactor, 1);
  EXPECT_EQ(c.YFactor, -1);
  EXPECT_EQ(c.ZFactor, -1) << "unreadable: the default";
  EXPECT_DOUBLE_EQ(c.DigitalDelay, 9);
  EXPECT_DOUBLE_EQ(c.StackWaitingTime, 0.5);
  // Not bound: a save without element writes nothing.
  set.SaveToXML({});
  // The source element had no count, so finding one here would mean that the save had reached the
  // document.
  EXPECT_FALSE(doc.first_child().attribute("count"));
  // A null node makes the load fail and also empties the set: the 100x entry read before is gone.
  EXPECT_FALSE(set.LoadFromXML({}, false));
  EXPECT_EQ(set.GetNumObjectives(), 0);
}

TEST(CamCalibSetting, KeepsEntriesOfTheSameNameAndFindsTheFirstExactly) {
  pugi::xml_document doc;
  TCamCalibSetting set;
  ASSERT_TRUE(set.LoadFromXML(Parse(doc,
                                    "<Setting count='9'><CamCalib name='60x' offsetx='1e-6' offsety='-2e-6' "
                                    "resolutionx='1.5e-7' resolutiony='1.25e-7'/><CamCalib name='60x' "
                                    "offsetx='5'/><CamCalib offsety='x'/></Setting>"),
                              true));
  ASSERT_EQ(set.GetNumObjectives(), 3);
  // Two entries are called 60x. Comparing the pointers, not the names, shows that the lookup stops
  // at the first one in file order.
  const TCamCalib* first = set.GetCalibByName("60x");
  ASSERT_EQ(first, set.CamCalibs[0].get());
  EXPECT_FLOAT_EQ(first->FOffset.x, 1e-6F);
  EXPECT_FLOAT_EQ(first->FOffset.y, -2e-6F);
  EXPECT_FLOAT_EQ(first->FResolution.x, 1.5e-7F);
  EXPECT_TRUE(first->Valid());
  EXPECT_FALSE(set.CamCalibs[1]->Valid()) << "no resolution: 0";
  // An entry without a name is kept under an empty name, and its unreadable offset becomes 0
  // instead of failing the load.
  EXPECT_EQ(set.CamCalibs[2]->ObjectiveName, "");
  EXPECT_EQ(set.CamCalibs[2]->FOffset.y, 0);
  // The lookup is case-sensitive, and a miss gives a null pointer that callers have to test.
  EXPECT_EQ(set.GetCalibByName("60X"), nullptr);
  EXPECT_EQ(set.GetCalibByName("100x"), nullptr);

  set.SaveToXML({});
  const pugi::xml_node setting = doc.first_child();
  EXPECT_STREQ(setting.attribute("count").value(), "3");
  std::vector<std::vector<std::pair<std::string, std::string>>> entries;
  for (pugi::xml_node child : setting.children()) entries.push_back(Attributes(child));
  ASSERT_EQ(entries.size(), 3U);
  // These members are floats, so the text shows the widened value: 1e-6F is written as
  // 9.99999997475243E-7, with a capital E and an exponent without padding zeros.
  EXPECT_EQ(entries[0],
            (std::vector<std::pair<std::string, std::string>>{{"name", "60x"},
                                                              {"offsetx", "9.99999997475243E-7"},
                                                              {"offsety", "-1.99999999495049E-6"},
                                                              {"resolutionx", "1.50000005305628E-7"},
                                                              {"resolutiony", "1.24999999684405E-7"}}));
  // The duplicate is written back at its own position, neither merged with the first entry nor
  // dropped.
  EXPECT_EQ(entries[1][0], (std::pair<std::string, std::string>{"name", "60x"}));
}

TEST(CalibSettings, LiveInTheHardwareSettingsFile) {
  TempFolder folder;
  const std::string file = (folder / "DefaultSettings.xml").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the store is created on it.
  std::ofstream(file) << "<SettingsList><Group name=\"Scanner\"><Setting name=\"Calibrations\" count=\"1\">"
                         "<ScanCalib name=\"60x\" calibx=\"40000\"/></Setting></Group></SettingsList>";
  {
    TSettingsManager store(file);
    std::unique_ptr<TSettingsClass> scanner = std::make_unique<TScannerCalibSetting>();
    std::unique_ptr<TSettingsClass> camera = std::make_unique<TCamCalibSetting>();
    const uint64_t scannerHandle = store.RegisterSettingsObject("Scanner", "Calibrations", scanner);
    const uint64_t cameraHandle = store.RegisterSettingsObject("Camera", "Calibrations", camera);
    // The objects are fetched again through their handles, and the cast also checks that each
    // handle leads to the type registered under it.
    auto* scanners = dynamic_cast<TScannerCalibSetting*>(store.GetSettingsObject(scannerHandle));
    auto* cameras = dynamic_cast<TCamCalibSetting*>(store.GetSettingsObject(cameraHandle));
    ASSERT_NE(scanners, nullptr);
    ASSERT_NE(cameras, nullptr);
    ASSERT_NE(scanners->GetCalibByName("60x"), nullptr);
    EXPECT_DOUBLE_EQ(scanners->GetCalibByName("60x")->Calib.X, 40000);
    EXPECT_EQ(cameras->GetNumObjectives(), 0) << "a missing element gives an empty set";
    auto entry = std::make_unique<TCamCalib>();
    entry->ObjectiveName = "20x";
    entry->FResolution = {0.5F, 0.5F};
    cameras->CamCalibs.push_back(std::move(entry));
    ASSERT_TRUE(store.SaveSettings());
  }
  // A fresh document reads the file from disk, so the checks see what was really saved and not the
  // objects in memory.
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(file.c_str()));
  const pugi::xml_node camera =
      saved.child("SettingsList").find_child_by_attribute("Group", "name", "Camera").child("Setting");
  EXPECT_STREQ(camera.attribute("count").value(), "1");
  EXPECT_STREQ(camera.child("CamCalib").attribute("resolutionx").value(), "0.5");
  const pugi::xml_node scanner =
      saved.child("SettingsList").find_child_by_attribute("Group", "name", "Scanner").child("Setting");
  EXPECT_STREQ(scanner.child("ScanCalib").attribute("calibx").value(), "40000");
  // The file never held invertx; loading filled in the default and saving made it explicit.
  EXPECT_STREQ(scanner.child("ScanCalib").attribute("invertx").value(), "true");
}

}  // namespace
}  // namespace vsk::test
