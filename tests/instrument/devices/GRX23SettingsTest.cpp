// The detector-array settings file: its node lookup, the default content, the lens
// recommendation, the motorized lens's calibrations and the array's hot pixels.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/XMLHelper.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/ISMMotorizedLensCalib.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/instrument/devices/DeviceClassFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// A data folder of its own with the settings file as the test writes it, and the fake library
// for the log lines.
class GRX23SettingsTest : public DeviceClassTest {
 protected:
  // The order matters: the data folder is looked up again only once the cache is cleared, so the
  // variable has to be set before GetDataFolder runs, and the library has to be bound by then for
  // the line about that choice to reach its log. The last TakeLog discards that line, so tests
  // that compare whole logs start from an empty one.
  void SetUp() override {
    DeviceClassTest::SetUp();
    FData.emplace("VESKARON_DATA", (FFolder.Path().string() + "/").c_str());
    ClearDataFolderCache();
    FLibrary.Bind();
    GetDataFolder();  // its choice is logged once
    TakeLog();
  }
  // The cached folder goes together with the variable; a cache left behind would point a later
  // test at this test's temporary folder.
  void TearDown() override {
    ClearDataFolderCache();
    FData.reset();
    DeviceClassTest::TearDown();
  }
  void WriteSettings(const std::string& Text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be read on the next line. Binary mode keeps the line breaks exactly as the test
    // wrote them.
    std::ofstream(FFolder / kGRX23SettingsFileName, std::ios::binary) << Text;
  }
  // The file with a root of version 1.0 around `Children`.
  void WriteRoot(const std::string& Children) {
    WriteSettings("<?xml version=\"1.0\" encoding=\"utf-8\"?><DVGRX23Settings Version=\"1.0\">" + Children +
                  "</DVGRX23Settings>");
  }
  // Hands out the log lines collected since the previous call and empties the store. Tests
  // therefore call it twice: once before the step under test to drop what came earlier, once after
  // it to see that step's lines alone.
  std::vector<std::string> TakeLog() {
    return FLibrary.Read<std::vector<std::string>>([](FakeAutomationState& s) {
      std::vector<std::string> lines = std::move(s.LogLines);
      s.LogLines.clear();
      return lines;
    });
  }

  TempFolder FFolder;
  // Optional so that SetUp can create it from the folder's path and TearDown can drop it at a
  // fixed point, before the base class is torn down.
  std::optional<ScopedEnv> FData;
  FakeAutomationLibrary FLibrary;
};

// One scanner with one objective and three lenses: 160 for 440 nm, 125 for 640 nm, and 140 under
// wavelength -1, the entry for the broadband lens. The recommendation tests below rely on these
// numbers.
const char kPiezoTable[] =
    "<OptimalISMLens><Scanner Type=\"Piezo\"><Objective Type=\"60 x Water (NA: 1.2)\">"
    "<FocalLength Wavelength=\"440\" Value=\"160\"/><FocalLength Wavelength=\"640\" Value=\"125\"/>"
    "<FocalLength Wavelength=\"-1\" Value=\"140\"/></Objective></Scanner></OptimalISMLens>";

// Each refusal gives an empty node and exactly one log line. A foreign root, an absent version and
// version 2.0 share one message, so the log does not tell these three apart.
TEST_F(GRX23SettingsTest, NodeLookupRefusesFilesItCannotUse) {
  struct Case {
    const char* Name;
    const char* Text;  // null: no file
    const char* Log;
  } cases[] = {
      {"missing", nullptr, "GRX-23 settings file does not exist"},
      {"bad XML", "<DVGRX23Settings Version=\"1.0\"><Sensor>",
       "Error loading existing GRX-23 settings file: "},
      {"wrong root", "<Settings Version=\"1.0\"><Sensor/></Settings>",
       "GRX-23 settings file has wrong format"},
      {"no version", "<DVGRX23Settings><Sensor/></DVGRX23Settings>", "GRX-23 settings file has wrong format"},
      {"version 2.0", "<DVGRX23Settings Version=\"2.0\"><Sensor/></DVGRX23Settings>",
       "GRX-23 settings file has wrong format"},
  };
  for (const Case& c : cases) {
    // Removing a file that is not there is no error, so the first round passes here too. Without
    // the removal the case with a null text would find the file of an earlier round.
    std::filesystem::remove(FFolder / kGRX23SettingsFileName);
    if (c.Text != nullptr) WriteSettings(c.Text);
    TakeLog();
    EXPECT_FALSE(GetGRX23SettingNode("Sensor")) << c.Name;
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 1U) << c.Name;
    // rfind with position 0 is a prefix test. The message for bad XML ends in the parser's own
    // words, which the table leaves open.
    EXPECT_EQ(log[0].rfind(c.Log, 0), 0U) << c.Name << ": " << log[0];
  }
}

TEST_F(GRX23SettingsTest, NodeLookupTakesTheFirstMatchAndKeepsItsDocument) {
  WriteRoot(
      "<FineAlignment><PointScanCounts Value=\"1\"/></FineAlignment>"
      "<FineAlignment><PointScanCounts Value=\"2\"/></FineAlignment>"
      "<Calibration Type=\"Other\" N=\"a\"/><Calibration Type=\"ISMLensPosition\" N=\"b\"/>");
  // Two FineAlignment nodes match and the first one counts, hence the value 1 below and not 2. The
  // result carries its document with it, which is why its node can still be read after the file is
  // gone.
  TGRX23SettingNode fine = GetGRX23SettingNode("FineAlignment");
  std::filesystem::remove(FFolder / kGRX23SettingsFileName);  // the node lives on without the file
  ASSERT_TRUE(fine);
  EXPECT_STREQ(fine.Node.child("PointScanCounts").attribute("Value").value(), "1");
  WriteRoot("<Calibration Type=\"Other\" N=\"a\"/><Calibration Type=\"ISMLensPosition\" N=\"b\"/>");
  // Names and values are parallel arrays: the attribute at an index must have the value at the
  // same index. The first Calibration has the type Other and is passed over, so the node with N
  // equal to b is found.
  const std::string names[] = {"Type"};
  const std::string values[] = {"ISMLensPosition"};
  EXPECT_STREQ(GetGRX23SettingNode("Calibration", names, values).Node.attribute("N").value(), "b");
  // An attribute that no node carries matches nothing; it is not ignored as a condition.
  const std::string missing[] = {"Nothing"};
  EXPECT_FALSE(GetGRX23SettingNode("Calibration", missing, values));
  EXPECT_FALSE(GetGRX23SettingNode("calibration"));  // names are case-sensitive
}

TEST_F(GRX23SettingsTest, DefaultContentForBothLensKinds) {
  pugi::xml_document fixed;
  pugi::xml_node root = fixed.append_child("DVGRX23Settings");
  // The function returns the lens table and not the root it filled; the comparison with the first
  // child pins both the return value and the table's place in the file.
  const pugi::xml_node table = DefaultSettingsToXML(root, false);
  EXPECT_EQ(table, root.first_child());
  std::vector<std::string> names;
  for (pugi::xml_node child : root.children()) names.emplace_back(child.name());
  EXPECT_EQ(names, (std::vector<std::string>{"OptimalISMLens", "PinholeCamera", "Sensor", "FineAlignment"}));
  EXPECT_STREQ(root.child("PinholeCamera").child("PixelResolution").attribute("Value").value(), "1.377");
  EXPECT_STREQ(root.child("Sensor").child("SensorVersion").attribute("Value").value(), "2");
  EXPECT_STREQ(root.child("FineAlignment").child("PointScanCounts").attribute("Value").value(), "50000");
  // Scanners once each, objectives below them, lenses in table order.
  std::string lenses;
  for (pugi::xml_node scanner : table.children("Scanner"))
    for (pugi::xml_node objective : scanner.children("Objective")) {
      // The tree is flattened into one string, so a single comparison covers grouping, order and
      // values. A scanner written twice would still read the same here, since its name is repeated
      // for each objective.
      lenses +=
          std::string(scanner.attribute("Type").value()) + "/" + objective.attribute("Type").value() + ":";
      for (pugi::xml_node focal : objective.children("FocalLength"))
        lenses +=
            std::string(" ") + focal.attribute("Wavelength").value() + "/" + focal.attribute("Value").value();
      lenses += ";";
    }
  EXPECT_EQ(lenses,
            "Piezo/60 x Water (NA: 1.2): 440/160 485/160 640/125 -1/140;"
            "Tovasel/60 x Water (NA: 1.2): 440/80 640/70 -1/80;"
            "Tovasel/100 x Oil (NA: 1.45): 440/70 485/60 640/45 -1/50;");

  // With a motorized lens the calibration node is inserted directly behind the lens table, and the
  // first objective is left with a single focal length where the fixed lenses have four.
  pugi::xml_document motorized;
  root = motorized.append_child("DVGRX23Settings");
  DefaultSettingsToXML(root, true);
  const pugi::xml_node calibration = root.child("Calibration");
  EXPECT_EQ(calibration.previous_sibling(), root.child("OptimalISMLens"));
  EXPECT_STREQ(calibration.attribute("Type").value(), "ISMLensPosition");
  ASSERT_EQ(GetChildNodes(calibration, "Property").size(), 3U);
  const pugi::xml_node property = calibration.child("Property");
  EXPECT_STREQ(property.attribute("Scanner").value(), "Tovasel");
  EXPECT_STREQ(property.attribute("DBDeviceName").value(), "ISMMotorizedLens");
  // 1899-12-30 is day zero of the TDateTime count, so a default property carries a date of zero.
  // Only the prefix is compared; what follows the milliseconds is left open.
  EXPECT_EQ(std::string(property.attribute("Date").value()).rfind("1899-12-30T00:00:00.000", 0), 0U);
  // The comparison includes line breaks and indentation, so a change to the layout of the default
  // data block fails here even if the numbers stay the same.
  EXPECT_STREQ(property.child("Data").text().get(), "\n        440, 0.00\n        640, 0.00\n      ");
  EXPECT_EQ(
      GetChildNodes(root.child("OptimalISMLens").child("Scanner").child("Objective"), "FocalLength").size(),
      1U);
}

// A decimal comma where the C library and the C++ streams can set one.
class CommaPoint : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
};

// Numbers in the settings file must not depend on the locale of the process: writing gives a point
// in both rounds, reading accepts a point or a single comma in both rounds, and a text with two
// commas is refused.
TEST_F(GRX23SettingsTest, PixelResolutionIsWrittenWithAPointAndReadWithEither) {
  for (bool comma : {false, true}) {
    // The locale owns the facet and deletes it, so the plain new needs no matching delete. A
    // locale built from a facet has no name, and installing it leaves the C library's locale
    // alone; that is why setlocale is called separately.
    const std::locale previous = std::locale::global(
        comma ? std::locale(std::locale::classic(), new CommaPoint) : std::locale::classic());
    // Where this locale is not installed, setlocale returns null and changes nothing. The round
    // then covers the comma of the C++ streams alone.
    if (comma) std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
    pugi::xml_document doc;
    DefaultSettingsToXML(doc.append_child("DVGRX23Settings"), false);
    const std::string written = doc.child("DVGRX23Settings")
                                    .child("PinholeCamera")
                                    .child("PixelResolution")
                                    .attribute("Value")
                                    .value();
    double point = 0;
    double older = 0;
    double wrong = 0;
    // Results are collected first and checked after both locales are back in place, so no check
    // can leave the comma active for the rest of the run.
    const bool readPoint = ParsePixelResolution("1.377", point);
    const bool readComma = ParsePixelResolution("1,377", older);
    const bool readWrong = ParsePixelResolution("1,3,7", wrong);
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);
    EXPECT_EQ(written, "1.377") << comma;
    EXPECT_TRUE(readPoint);
    EXPECT_DOUBLE_EQ(point, 1.377);
    EXPECT_TRUE(readComma) << comma;
    EXPECT_DOUBLE_EQ(older, 1.377);
    EXPECT_FALSE(readWrong);
  }
  // The same rule through the whole path, from the file's node to the number: 2,5 in the file is
  // read as 2.5.
  WriteRoot("<PinholeCamera><PixelResolution Value=\"2,5\"/></PinholeCamera>");
  double value = 0;
  EXPECT_TRUE(GetGRX23PixelResolution(value));
  EXPECT_DOUBLE_EQ(value, 2.5);
}

// The settings file that the simulated instrument brings decides the lens for its objective
// behind either scanner: the piezo's long lens, the galvo scanner's short one.
TEST_F(GRX23SettingsTest, TheShippedFileDecidesTheLensOfTheSampleObjectiveBehindEitherScanner) {
  std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / kGRX23SettingsFileName,
                             FFolder / kGRX23SettingsFileName);
  struct Case {
    const char* Scanner;
    int32_t FocalLength;
    bool Recommended;
  } cases[] = {{"Piezo", 160, true}, {"Piezo", 80, false}, {"Tovasel", 80, true}, {"Tovasel", 160, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that returns true without setting
    // its result fails the check below.
    bool recommended = !c.Recommended;
    // The log is taken only when the check fails, as the streamed text is not evaluated otherwise;
    // it then names the lookup step that stopped.
    EXPECT_TRUE(ISMLensIsRecommended({true, c.Scanner, "UPLSAPO 60XW", c.FocalLength, {485}}, recommended))
        << c.Scanner << " " << c.FocalLength << ": " << ::testing::PrintToString(TakeLog());
    EXPECT_EQ(recommended, c.Recommended) << c.Scanner << " " << c.FocalLength;
  }
}

// Each case breaks one step of the lookup and expects that step's line as the whole log, so a
// failure must end the lookup without further messages. Scanner names are compared with their case
// here, unlike in the calibration list further down. Version 2.0 has a message of its own,
// although its table is complete.
TEST_F(GRX23SettingsTest, RecommendationFailsWithTheStepThatFailed) {
  const std::string table =
      std::string("<DVGRX23Settings Version=\"1.0\">") + kPiezoTable + "</DVGRX23Settings>";
  const std::string water = "60 x Water (NA: 1.2)";
  struct Case {
    const char* Name;
    std::optional<std::string> Text;  // empty: no file
    TISMLensQuery Query;
    const char* Log;
  } cases[] = {
      {"no lens", table, {false, "Piezo", water, 140, {}}, "No RGX-23 array assembly or ISM lens found"},
      {"missing file", std::nullopt, {true, "Piezo", water, 140, {}}, "GRX-23 settings file does not exist"},
      {"bad XML",
       "<DVGRX23Settings",
       {true, "Piezo", water, 140, {}},
       "Could not load existing GRX-23 settings file"},
      {"no lens table",
       "<DVGRX23Settings Version=\"1.0\"><Sensor/></DVGRX23Settings>",
       {true, "Piezo", water, 140, {}},
       "Could not parse existing GRX-23 settings file"},
      {"version 2.0",
       "<DVGRX23Settings Version=\"2.0\">" + std::string(kPiezoTable) + "</DVGRX23Settings>",
       {true, "Piezo", water, 140, {}},
       "Failed to get scanner nodes"},
      {"no focal length", table, {true, "Piezo", water, -1, {}}, "Failed to get ISM lens focal length"},
      {"other scanner",
       table,
       {true, "Tovasel", water, 140, {}},
       "Failed to get scanner node for scanner \"Tovasel\""},
      {"scanner case",
       table,
       {true, "piezo", water, 140, {}},
       "Failed to get scanner node for scanner \"piezo\""},
      {"other objective",
       table,
       {true, "Piezo", "100 x Oil (NA: 1.45)", 140, {}},
       "Failed to get objective node for objective \"100 x Oil (NA: 1.45)\""},
      {"no lenses",
       "<DVGRX23Settings Version=\"1.0\"><OptimalISMLens><Scanner Type=\"Piezo\"><Objective Type=\"" + water +
           "\"/></Scanner></OptimalISMLens></DVGRX23Settings>",
       {true, "Piezo", water, 140, {}},
       "Failed to get focal length nodes"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(FFolder / kGRX23SettingsFileName);
    if (c.Text) WriteSettings(*c.Text);
    TakeLog();
    // Starts as true to show that a failed lookup sets the result to false and does not merely
    // leave it alone.
    bool recommended = true;
    EXPECT_FALSE(ISMLensIsRecommended(c.Query, recommended)) << c.Name;
    EXPECT_FALSE(recommended) << c.Name;
    EXPECT_EQ(TakeLog(), std::vector<std::string>{c.Log}) << c.Name;
  }
}

// The entry for a wavelength applies when exactly one laser is active. With no laser, with two, or
// with one the table does not list, such as 488, the broadband entry of 140 applies. So 125 is
// recommended for 640 alone but not for 440 and 640 together, and 150, which is in no entry, is
// refused.
TEST_F(GRX23SettingsTest, RecommendationByWavelengthNeedsExactlyOneLaser) {
  WriteRoot(kPiezoTable);
  struct Case {
    int32_t FocalLength;
    std::vector<int32_t> Wavelengths;
    bool Recommended;
  } cases[] = {
      {140, {}, true},     {140, {440, 640}, true},  {140, {488}, true},  // the broadband lens
      {125, {640}, true},  {125, {440, 640}, false}, {125, {}, false},
      {125, {440}, false}, {150, {640}, false},
  };
  for (const Case& c : cases) {
    bool recommended = !c.Recommended;
    // The call returns true even when the lens is not recommended: the return value says that the
    // lookup succeeded, the second argument carries the answer.
    EXPECT_TRUE(ISMLensIsRecommended({true, "Piezo", "60 x Water (NA: 1.2)", c.FocalLength, c.Wavelengths},
                                     recommended));
    EXPECT_EQ(recommended, c.Recommended) << c.FocalLength << " with " << c.Wavelengths.size() << " lasers";
  }
  EXPECT_TRUE(TakeLog().empty());  // a lookup that ran to the end logs nothing
}

// --- motorized lens calibration ----------------------------------------------------------------

TISMMotorizedLensCalib CalibWith(const std::vector<std::pair<float, float>>& Points) {
  TISMMotorizedLensCalib calib;
  for (const auto& [x, y] : Points) {
    calib.FXData.push_back(x);
    calib.FYData.push_back(y);
  }
  return calib;
}

// The nearest point is found first, then the line through it and its neighbour on the side of X is
// used. For 500 the nearest is 488, and towards 640 the result is 1.2 + 12/152 * 0.8 = 1.26316.
// For 470 the nearest is again 488, but the line runs to 440: 1 + 30/48 * 0.2 = 1.125. Beyond the
// table the end segment is extended, so 700 gives 2.5 + 60/200 = 2.8.
TEST(ISMMotorizedLensCalib, InterpolatesTowardsTheNearestPointsNeighbour) {
  struct Case {
    std::vector<std::pair<float, float>> Points;
    float X;
    float Y;
  } cases[] = {
      {{{440, 1.5F}, {640, 2.5F}}, 540, 2.0F},       // equally far: the first point is nearest
      {{{440, 1.5F}, {640, 2.5F}}, 440.005F, 1.5F},  // within epsilon: the point itself
      {{{440, 1.5F}, {640, 2.5F}}, 700, 2.8F},       // beyond the ends: along the end segment
      {{{440, 1.5F}, {640, 2.5F}}, 400, 1.3F},
      {{{440, 1}, {488, 1.2F}, {640, 2}}, 500, 1.26316F},
      {{{440, 1}, {488, 1.2F}, {640, 2}}, 470, 1.125F},
      {{{640, 2}, {488, 1.2F}, {440, 1}}, 500, 1.26316F},  // descending tables alike
      {{{640, 2}, {488, 1.2F}, {440, 1}}, 470, 1.125F},
      {{{640, 2}, {488, 1.2F}, {440, 1}}, 300, 0.416667F},
      {{{500, 3}}, 900, 3},  // one point for every wavelength
  };
  for (const Case& c : cases) {
    const TISMMotorizedLensCalib calib = CalibWith(c.Points);
    // The tolerance covers float rounding and the shortened expected values. It is still below the
    // 2.5e-5 by which an interpolated value at 440.005 would differ from the point's own 1.5.
    EXPECT_NEAR(calib.LensPosition(c.X), c.Y, 2e-5) << c.X << " over " << c.Points.size() << " points";
  }
  // Exact equality, because within epsilon the stored value is returned and nothing is calculated.
  EXPECT_EQ(CalibWith({{440, 1.5F}, {640, 2.5F}}).GetYValueFromX(440.005F), 1.5F);
  // Without points, or for an X that is not a number, the answer is NaN. The second holds even for
  // a table of one point, which otherwise answers for every wavelength.
  EXPECT_TRUE(std::isnan(CalibWith({}).GetYValueFromX(500)));
  EXPECT_TRUE(std::isnan(CalibWith({{440, 1}}).GetYValueFromX(NAN)));
}

// Six properties, of which the first and the last are complete. Those between have a default
// position of -1, no default position, data lines that cannot be parsed, and no scanner. The first
// has an empty line within its data and is kept all the same.
const char kTwoCalibrations[] =
    "<Calibration Type=\"ISMLensPosition\">"
    "<Property Scanner=\"Tovasel\" Objective=\"60x\" DBDeviceName=\"Lens\">"
    "<DefaultPosition Value=\"3.5\"/><ScaleFactor Polarisation=\"Circular\" X=\"0.9\" Y=\"1.1\"/>"
    "<ScaleFactor Polarisation=\"Linear\" X=\"0.8\"/><!--wavelength in nm, lens position in mm-->"
    "<Data>\n  440, 1.5\n\n  640, 2.5\n </Data></Property>"
    "<Property Scanner=\"Piezo\" Objective=\"60x\" DBDeviceName=\"Lens\"><DefaultPosition Value=\"-1\"/>"
    "<Data>440, 1</Data></Property>"
    "<Property Scanner=\"Piezo\" Objective=\"60x\" DBDeviceName=\"Lens\"><Data>440, 1</Data></Property>"
    "<Property Scanner=\"Piezo\" Objective=\"60x\" DBDeviceName=\"Lens\"><DefaultPosition Value=\"1\"/>"
    "<Data>440; 1\nx, 2</Data></Property>"
    "<Property Objective=\"60x\" DBDeviceName=\"Lens\"><DefaultPosition Value=\"1\"/><Data>440, "
    "1</Data></Property>"
    "<Other/>"
    "<Property Scanner=\"Piezo\" Objective=\"60x\" DBDeviceName=\"Lens\"><DefaultPosition Value=\"0\"/>"
    "<Data>500, 4</Data></Property>"
    "</Calibration>";

TEST_F(GRX23SettingsTest, CalibrationListKeepsOnlyCompleteProperties) {
  // A calibration of another type comes first, so the list has to choose by type and cannot simply
  // take the first Calibration node.
  WriteRoot(std::string("<Calibration Type=\"Other\"/>") + kTwoCalibrations);
  TakeLog();
  TISMMotorizedLensCalibList list;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.GetHasError());
  // The log follows the order of the properties. The line "440; 1" has no comma and fails on its
  // length, "x, 2" fails on its value. The two properties without a usable default position are
  // dropped without a line of their own.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                           "ISM motorized lens: parsing config unexpected length",  // the empty line
                           "ISM motorized lens: parsing config unexpected length",
                           "ISM motorized lens: parsing config value error",
                           "Error loading basic info from ISM motorized lens calibration",
                           "Error loading ISM motorized lens calibration",
                       }));
  // The scanner's name is compared without regard to case, while objective, device and
  // polarisation must match exactly, as the checks below show.
  EXPECT_FLOAT_EQ(list.LensDefaultPosition("TOVASEL", "60x", "Lens"), 3.5F);
  EXPECT_FLOAT_EQ(list.LensPosition("tovasel", "60x", "Lens", 540), 2.0F);
  // A default position of 0 is valid and must not be taken for a missing one; -1 is the answer for
  // an unknown combination.
  EXPECT_FLOAT_EQ(list.LensDefaultPosition("Piezo", "60x", "Lens"), 0);
  EXPECT_FLOAT_EQ(list.LensPosition("Piezo", "60x", "Lens", 700), 4);
  EXPECT_EQ(list.LensDefaultPosition("Tovasel", "60X", "Lens"), -1);  // objective exact
  EXPECT_EQ(list.LensPosition("Tovasel", "60x", "lens", 500), -1);    // device exact
  // Both start at a value that no factor in the file has, so an untouched output can be told from
  // one that was set; the refused lookup must leave them as they are.
  float x = 7;
  float y = 7;
  EXPECT_FALSE(list.ScaleFactor("Tovasel", "60x", "Lens", "circular", x, y));
  EXPECT_EQ(x, 7);
  EXPECT_TRUE(list.ScaleFactor("Tovasel", "60x", "Lens", "Circular", x, y));
  EXPECT_FLOAT_EQ(x, 0.9F);
  EXPECT_FLOAT_EQ(y, 1.1F);
  EXPECT_TRUE(list.ScaleFactor("Tovasel", "60x", "Lens", "Linear", x, y));
  EXPECT_FLOAT_EQ(x, 0.8F);
  EXPECT_FLOAT_EQ(y, 1);  // an attribute left out keeps 1
  // This property has no ScaleFactor element at all, and the lookup succeeds with a factor of 1.
  // That differs from the refusal above, where factors exist but none has the polarisation asked
  // for, and from the unknown objective below.
  EXPECT_TRUE(list.ScaleFactor("Piezo", "60x", "Lens", "Linear", x, y));
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_FALSE(list.ScaleFactor("Piezo", "100x", "Lens", "Linear", x, y));
}

// The constructor does the loading and reports failure through GetHasError; the list stays usable
// and answers -1. Unlike the node lookup, it names each defect of the file separately, and a
// missing file counts as an error but is not logged.
TEST_F(GRX23SettingsTest, CalibrationListWithoutAUsableFileHasError) {
  struct Case {
    const char* Name;
    const char* Text;  // null: no file
    const char* Log;   // null: nothing logged
  } cases[] = {
      {"missing", nullptr, nullptr},
      {"bad XML", "<DVGRX23Settings", "Error loading ISM motorized lens calibration: "},
      {"wrong root", "<Settings Version=\"1.0\"/>",
       "Could not parse existing GRX-23 settings file: missing base node"},
      {"no version", "<DVGRX23Settings/>", "Could not parse existing GRX-23 settings file: missing version"},
      {"version 2.0", "<DVGRX23Settings Version=\"2.0\"/>",
       "Could not parse existing GRX-23 settings file: wrong version"},
      {"no calibration", "<DVGRX23Settings Version=\"1.0\"><Calibration Type=\"Other\"/></DVGRX23Settings>",
       "Could not parse existing GRX-23 settings file: missing calib node"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(FFolder / kGRX23SettingsFileName);
    if (c.Text != nullptr) WriteSettings(c.Text);
    TakeLog();
    TISMMotorizedLensCalibList list;
    EXPECT_TRUE(list.GetHasError()) << c.Name;
    EXPECT_EQ(list.LensPosition("Piezo", "60x", "Lens", 500), -1) << c.Name;
    EXPECT_EQ(list.LensDefaultPosition("Piezo", "60x", "Lens"), -1) << c.Name;
    const std::vector<std::string> log = TakeLog();
    if (c.Log == nullptr) {
      // An empty log is the expected result here, so the round ends before the checks that read
      // its first line.
      EXPECT_TRUE(log.empty()) << c.Name;
      continue;
    }
    ASSERT_EQ(log.size(), 1U) << c.Name;
    EXPECT_EQ(log[0].rfind(c.Log, 0), 0U) << c.Name << ": " << log[0];
  }
}

// The list does not decide on a recommendation itself but passes the question to the function
// given to its constructor. Without one the lookup fails and sets the answer to false. No settings
// file is written in this test, so the answer does not depend on loaded calibrations.
TEST_F(GRX23SettingsTest, RecommendationOfTheCalibrationListIsTheInstallersCheck) {
  bool recommended = true;
  EXPECT_FALSE(TISMMotorizedLensCalibList().LookupRecommended("Piezo", "60x", "Lens", recommended));
  EXPECT_FALSE(recommended);
  std::string asked;
  TISMMotorizedLensCalibList list(
      [&](const std::string& S, const std::string& O, const std::string& D, bool& R) {
        // Joining the three names shows that scanner, objective and device arrive unchanged and in
        // this order.
        asked = S + "|" + O + "|" + D;
        R = true;
        return true;
      });
  EXPECT_TRUE(list.LookupRecommended("Piezo", "60x", "Lens", recommended));
  EXPECT_TRUE(recommended);
  EXPECT_EQ(asked, "Piezo|60x|Lens");
}

// --- hot pixels ------------------------------------------------------------------------------

std::string HotPixelsOf(const std::vector<std::pair<const char*, const char*>>& Entries) {
  std::string text = "<HotPixels>";
  for (const auto& [device, pixel] : Entries) {
    text += "<HotPixel DBDeviceName=\"" + std::string(device) + "\"";
    if (pixel != nullptr) text += std::string(" DetectorPixel=\"") + pixel + "\"";
    text += "/>";
  }
  return text + "<Other DBDeviceName=\"GRX23\" DetectorPixel=\"3\"/></HotPixels>";
}

// Pixels are numbered 1 to 23, and the partner of a pixel is its mirror image through the centre,
// 24 minus its number. Pixel 5 brings in 19 and 2 brings in 22, while 4 and 20 are already each
// other's partners and 12 is its own. The plain list keeps a repeated entry; the list for the
// centre of mass holds each pixel once. In the text, pixel 5 is the fifth character.
TEST_F(GRX23SettingsTest, HotPixelsAndTheirPartnersForTheCentreOfMass) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> Entries;
    std::vector<int32_t> Hot;
    std::vector<int32_t> CoM;
    std::string Text;
  } cases[] = {
      {{{"GRX23", "5"}, {"GRX23", "5"}}, {5, 5}, {5, 19}, "....V.................."},
      {{{"GRX23", "4"}, {"GRX23", "20"}}, {4, 20}, {4, 20}, "...V...............V..."},
      {{{"GRX23", "12"}}, {12}, {12}, "...........V..........."},
      {{{"GRX23", "1"}, {"GRX23", "23"}}, {1, 23}, {1, 23}, "V.....................V"},
      {{}, {}, {}, std::string(23, '.')},
      // Another array's entry, one without a pixel and pixels the array does not have.
      {{{"Other", "7"}, {"grx23", "7"}, {"GRX23", nullptr}, {"GRX23", "0"}, {"GRX23", "24"}, {"GRX23", "2"}},
       {2},
       {2, 22},
       ".V....................."},
  };
  for (const Case& c : cases) {
    WriteRoot("<Sensor/>" + HotPixelsOf(c.Entries));
    THotPixelsGRX23 pixels("GRX23");
    std::vector<int32_t> hot;
    // Indexes start at 0 while the pixel numbers they return start at 1. An index outside the list
    // gives -1, which is no pixel number.
    for (int32_t i = 0; i < pixels.GetHotPixelCount(); ++i) hot.push_back(pixels.GetHotPixel(i));
    std::vector<int32_t> com;
    for (int32_t i = 0; i < pixels.GetHotPixelForCoMCount(); ++i) com.push_back(pixels.GetHotPixelForCoM(i));
    EXPECT_EQ(hot, c.Hot) << c.Text;
    EXPECT_EQ(com, c.CoM) << c.Text;
    EXPECT_EQ(pixels.GetHotPixelAsString(), c.Text);
    EXPECT_EQ(pixels.GetHotPixel(-1), -1);
    EXPECT_EQ(pixels.GetHotPixel(pixels.GetHotPixelCount()), -1);
    EXPECT_EQ(pixels.GetHotPixelForCoM(pixels.GetHotPixelForCoMCount()), -1);
  }
}

TEST_F(GRX23SettingsTest, ArrayReadsItsOwnHotPixelsAndRereadsOnDemand) {
  WriteRoot(HotPixelsOf({{"GRX23", "3"}, {"Other", "4"}}));
  // The library's device and field must exist before the registry is read, and the registry before
  // the tree is loaded. The array then picks its hot pixels by its DBDeviceName, so the entry for
  // the other device stays out.
  FakeAutoDevice& array = FLibrary.AddDevice("GRX23");
  FakeAutomationLibrary::AddField(array, "Enabled", vtBool);
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load("<TGRX23Array Name='Array' DBDeviceName='GRX23'><TEnabled DBFieldName='Enabled'/></TGRX23Array>");
  THotPixels* pixels = DevAs<TGRX23Array>("Array").GetHotPixels();
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->DetectorName(), "GRX23");
  EXPECT_EQ(pixels->GetHotPixelAsString(), "..V....................");
  WriteRoot("<Sensor/>");
  TakeLog();
  // Loading again replaces the earlier result: with the node gone from the file, pixel 3 must be
  // gone too, and the one log line says why the list is empty.
  pixels->LoadFromXML();
  EXPECT_EQ(pixels->GetHotPixelCount(), 0);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{
                           "Missing node \"HotPixels\" in DVGRX23Settings.xml. No hot pixels defined."});
}

}  // namespace
}  // namespace vsk::test
