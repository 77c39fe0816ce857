#include "instrument/startup/HardwareUnit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

class HardwareUnitTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearDataFolderCache(); }
  void TearDown() override {
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
};

TEST_F(HardwareUnitTest, DataFolderIsDeterminedOnce) {
  const std::string folder = FTemp.Path().string() + "/";
  EXPECT_EQ(GetDataFolder(), folder);
  ScopedEnv other("VESKARON_DATA", "/elsewhere");
  EXPECT_EQ(GetDataFolder(), folder);  // cached for the run
  ClearDataFolderCache();
  EXPECT_EQ(GetDataFolder(), "/elsewhere/");
}

TEST_F(HardwareUnitTest, SettingsStoresLiveInTheDataFolder) {
  EXPECT_EQ(HardwareSettings(), nullptr);
  std::ofstream(FTemp / "GUISettings.xml")
      << "<SettingsList><Group name='UserSettings'><Setting name='Last' value='x' type='String'/></Group>"
         "</SettingsList>";
  CreateSettingsManager();
  ASSERT_NE(HardwareSettings(), nullptr);
  ASSERT_NE(GUISettings(), nullptr);
  EXPECT_EQ(HardwareSettings()->FileName(), (FTemp / "DefaultSettings.xml").string());
  EXPECT_EQ(GUISettings()->GetString(GUISettings()->RegisterString("UserSettings", "Last", ""), ""), "x");
  HardwareSettings()->RegisterInteger("Laser", "488", 50);
  FreeSettingsManager();
  EXPECT_EQ(HardwareSettings(), nullptr);
  EXPECT_EQ(GUISettings(), nullptr);
  EXPECT_NE(test::ReadFileText(FTemp / "DefaultSettings.xml")
                .find("<Setting name=\"488\" value=\"50\" type=\"Int\" />"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(FTemp / "GUISettings.xml"));
}

TEST_F(HardwareUnitTest, ProductionModeNeedsTheExactMarker) {
  struct Case {
    const char* text;
    bool active;
  } cases[] = {
      {"Line_Active", true}, {"Line_Active\n", false},  {"line_active", false}, {" Line_Active", false},
      {"", false},           {"Line_Active\r\n", false}};
  const auto file = FTemp / "PRODMode.dat";
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary) << c.text;
    EXPECT_EQ(ProdModeFileIsActive(file), c.active) << c.text;
  }
  EXPECT_FALSE(ProdModeFileIsActive(FTemp / "missing.dat"));

  std::ofstream(file, std::ios::binary) << "Line_Active";
  EXPECT_TRUE(IsProdMode());
  std::filesystem::remove(file);
  EXPECT_TRUE(IsProdMode());  // kept for the run
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The simulated instrument's catalogue and calibration reach a data folder that lacks them; a
// file already there (calibrated or edited by the user) is kept.
TEST_F(HardwareUnitTest, SimulatorDataFilesFillOnlyWhatTheDataFolderLacks) {
  const std::filesystem::path from = FTemp / "bin";
  const std::filesystem::path data = FTemp / "data";
  std::filesystem::create_directories(from);
  std::filesystem::create_directories(data);
  std::ofstream(from / "LaserHeadList.xml") << "shipped catalogue";
  std::ofstream(from / "DVCalibration.xml") << "shipped calibration";
  std::ofstream(data / "DVCalibration.xml") << "own calibration";

  SeedSimulatorDataFiles(from, data.string() + "/");
  EXPECT_EQ(ReadText(data / "LaserHeadList.xml"), "shipped catalogue");
  EXPECT_EQ(ReadText(data / "DVCalibration.xml"), "own calibration");

  // A data folder that does not exist yet is created; a file missing beside the executables
  // is left missing.
  std::filesystem::remove(from / "LaserHeadList.xml");
  const std::filesystem::path fresh = FTemp / "fresh" / "data";
  SeedSimulatorDataFiles(from, fresh.string() + "/");
  EXPECT_FALSE(std::filesystem::exists(fresh / "LaserHeadList.xml"));
  EXPECT_EQ(ReadText(fresh / "DVCalibration.xml"), "shipped calibration");
}

}  // namespace
}  // namespace vsk
