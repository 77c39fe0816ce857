// The remembered settings of the plot export dialog: their key per axis labelling and their
// round trip through the user's registry file, also with a value of the wrong kind.

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "tests/platform/TempFolder.h"
#include "ui/plot/plotbox/PlotExportSettings.h"

namespace vsk::scriptplot {
namespace {

// Covers how export settings are stored per axis labelling: first the building of the key path
// from the labelling, then saving and loading under such a key. The key tests need just boxes with
// titles and units. The store tests go through the real registry code, with its folders redirected
// into a temporary one. Loaded values are optional, so a value that was not read differs from one
// stored as zero or false.
TEST(PlotExportKey, JoinsTheAxisTextsOfAllAreas) {
  TBox main;
  TBoxes boxes;
  // Without any axis text the path ends at the program's key, with no empty part after it.
  EXPECT_EQ(PlotExportKeyPath("veskaron", main, boxes), "\\Software\\Dravelund\\PlotExport\\veskaron");
  main.AxisBottom().SetTitle("t");
  main.AxisBottom().SetAxUnit("s");
  main.AxisLeft().SetTitle("I");
  // The order is fixed by position, not by when a text was set: left "I", bottom "t" and "s", then
  // "Hz" from the right axis of the further area make "ItsHz".
  boxes.Add()->AxisRight().SetAxUnit("Hz");
  // Top, left, bottom and right of the main area, then of each further area.
  EXPECT_EQ(PlotExportKeyPath("veskaron", main, boxes), "\\Software\\Dravelund\\PlotExport\\veskaron\\ItsHz");
}

TEST(PlotExportKey, SeparatorsInsideTheLabellingStayOneKey) {
  TBox main;
  TBoxes boxes;
  main.AxisBottom().SetAxUnit("m/s");
  main.AxisLeft().SetAxUnit("a\\b%");
  // A backslash becomes %5C and a slash %2F, as either would split the key. The percent sign
  // itself becomes %25, so a unit that contains the text "%2F" can't be mistaken for one with a
  // slash. The left unit comes before the bottom one.
  EXPECT_EQ(PlotExportKeyPath("v", main, boxes), "\\Software\\Dravelund\\PlotExport\\v\\a%5Cb%25m%2Fs");
}

// Points the user's and the system's configuration folders into a temporary folder, so the tests
// neither read nor change the settings of whoever runs them.
class PlotExportSettingsStore : public ::testing::Test {
 protected:
  // Must be declared before the two variables below: members are initialised in order of
  // declaration, and both paths are built from this folder.
  test::TempFolder FTemp;
  test::ScopedEnv FUser{"XDG_CONFIG_HOME", (FTemp / "user").c_str()};
  test::ScopedEnv FSystem{"XDG_CONFIG_DIRS", (FTemp / "system").c_str()};
  // Already in escaped form, as PlotExportKeyPath would give it for a unit m/s.
  const std::string FKey = "\\Software\\Dravelund\\PlotExport\\test\\tsm%2Fs";
};

TEST_F(PlotExportSettingsStore, WithoutTheKeyNothingIsRead) {
  const TPlotExportLoad load = LoadPlotExportSettings(FKey);
  EXPECT_TRUE(load.Error.empty());
  EXPECT_FALSE(load.Values.ShowLegend || load.Values.Width || load.Values.TitleFont.Name);
  // Loading must not create the key it looks for.
  EXPECT_FALSE(RegistryKey::KeyExists(rrCurrentUser, FKey));
}

// The three fonts differ in size and style, so a value saved under the wrong font is noticed.
TEST_F(PlotExportSettingsStore, SavedSettingsComeBack) {
  TPlotExportState s;
  s.ShowLegend = true;
  s.LegX = 33, s.LegY = 44, s.Width = 640, s.Height = 480;
  s.TitleFont = QFont("DejaVu Sans", 12);
  s.TitleFont.setBold(true);
  s.TicFont = QFont("Liberation Sans", 7);
  s.TicFont.setItalic(true);
  s.LegendFont = QFont("DejaVu Sans", 9);
  s.LegendFont.setUnderline(true);
  s.LegendFont.setStrikeOut(true);
  ASSERT_TRUE(SavePlotExportSettings(FKey, s));

  const TPlotExportLoad load = LoadPlotExportSettings(FKey);
  ASSERT_TRUE(load.Error.empty()) << load.Error;
  const TPlotExportSettings& v = load.Values;
  EXPECT_EQ(v.ShowLegend, true);
  EXPECT_EQ(v.LegX, 33);
  EXPECT_EQ(v.LegY, 44);
  EXPECT_EQ(v.Width, 640);
  EXPECT_EQ(v.Height, 480);
  // Plain fonts as a start: the family, size and style checked below must come from the stored
  // values that ApplyTo puts on them.
  QFont title, tic, legend;
  v.TitleFont.ApplyTo(title);
  v.TicFont.ApplyTo(tic);
  v.LegendFont.ApplyTo(legend);
  EXPECT_EQ(title.family(), "DejaVu Sans");
  EXPECT_EQ(title.pointSize(), 12);
  EXPECT_TRUE(title.bold());
  // Italic was set on the tick font alone, so it must not appear here.
  EXPECT_FALSE(title.italic());
  EXPECT_EQ(tic.pointSize(), 7);
  EXPECT_TRUE(tic.italic());
  EXPECT_TRUE(legend.underline());
  EXPECT_TRUE(legend.strikeOut());
  // A unit with "/" stays one key beside its program's key.
  EXPECT_TRUE(RegistryKey::KeyExists(rrCurrentUser, "\\Software\\Dravelund\\PlotExport\\test"));
}

TEST_F(PlotExportSettingsStore, AValueOfTheWrongKindStopsTheReadingAndKeepsWhatCameBefore) {
  {
    // The handle lives in a block of its own and is gone before the loading starts.
    auto key = RegistryKey::OpenWrite(rrCurrentUser, FKey);
    ASSERT_TRUE(key);
    key->WriteInteger("ShowLegend", 1);
    key->WriteInteger("LegX", 50);
    key->WriteString("LegY", "high");  // another kind
    // A good value, stored to show that reading stops at LegY: Width stays empty although it is
    // there.
    key->WriteInteger("Width", 300);
    ASSERT_TRUE(key->Flush());
  }
  const TPlotExportLoad load = LoadPlotExportSettings(FKey);
  EXPECT_NE(load.Error.find("\"LegY\""), std::string::npos) << load.Error;
  EXPECT_EQ(load.Values.ShowLegend, true);
  EXPECT_EQ(load.Values.LegX, 50);
  EXPECT_FALSE(load.Values.LegY);
  EXPECT_FALSE(load.Values.Width);  // after the error
}

}  // namespace
}  // namespace vsk::scriptplot
