/*
 * Checks which data folder a program gets: the common one under XDG_DATA_HOME, the one beside the
 * program, or the one VESKARON_DATA names. The fixture points the environment into a temporary
 * folder, so the user's own settings decide nothing, and each test creates only the folders its
 * case needs.
 */
#include "platform/DataFolder.h"

#include <gtest/gtest.h>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

class DataFolderTest : public ::testing::Test {
 protected:
  // Declared first because the members below build their values from it.
  TempFolder FTemp;
  ScopedEnv FNoOverride{"VESKARON_DATA", nullptr};
  ScopedEnv FXdg{"XDG_DATA_HOME", (FTemp / "xdg").c_str()};
  std::filesystem::path FProgram = FTemp / "bin";
  std::string FCommon = (FTemp / "xdg" / "Dravelund" / "Veskaron").string() + "/";
  std::string FLocal = (FTemp / "bin" / "data").string() + "/";
};

TEST_F(DataFolderTest, CommonFolderWinsUnlessOnlyTheLocalOneExists) {
  EXPECT_EQ(CommonDataFolder(), FCommon);
  // Neither exists: the common folder, not created.
  EXPECT_EQ(FindDataFolder(FProgram), FCommon);
  EXPECT_FALSE(std::filesystem::exists(FCommon));

  std::filesystem::create_directories(FLocal);
  EXPECT_EQ(FindDataFolder(FProgram), FLocal);

  // Now both exist, so the common folder takes over from the local one again.
  std::filesystem::create_directories(FCommon);
  EXPECT_EQ(FindDataFolder(FProgram), FCommon);
}

TEST_F(DataFolderTest, EnvironmentNamesAnotherFolder) {
  std::filesystem::create_directories(FLocal);
  const std::string other = (FTemp / "elsewhere").string();
  ScopedEnv named("VESKARON_DATA", other.c_str());
  EXPECT_EQ(FindDataFolder(FProgram), other + "/");
}

TEST_F(DataFolderTest, RelativeXdgDataHomeIsIgnored) {
  // Covers the fixture's value for this test; HOME is set too because the fallback path starts
  // there.
  ScopedEnv relative("XDG_DATA_HOME", "relative/share");
  ScopedEnv home("HOME", FTemp.Path().c_str());
  EXPECT_EQ(CommonDataFolder(), (FTemp / ".local" / "share" / "Dravelund" / "Veskaron").string() + "/");
}

}  // namespace
}  // namespace vsk
