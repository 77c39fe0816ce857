/*
 * Checks a registry that is kept in INI files, with one file for the user's root and another for
 * the machine's. The fixture turns both configuration folders into a temporary one, so each test
 * starts without any registry file and leaves the real ones alone. Values are written through one
 * key object and read back through another that is opened later.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

class RegistryTest : public ::testing::Test {
 protected:
  // Has to stay the first member, since both variables below take their paths from it.
  TempFolder FTemp;
  ScopedEnv FUser{"XDG_CONFIG_HOME", (FTemp / "user").c_str()};
  ScopedEnv FSystem{"XDG_CONFIG_DIRS", (FTemp / "system").c_str()};
};

// Leading, trailing and doubled separators vanish, a forward slash separates like a backslash, and
// the case of the letters is kept.
TEST(RegistryGroupPath, KeyPathsBecomeGroupPaths) {
  struct Case {
    const char* key;
    const char* group;
  } cases[] = {{"\\SOFTWARE\\Dravelund\\ColorSettings", "SOFTWARE/Dravelund/ColorSettings"},
               {"\\Software\\Dravelund\\PlotExport\\Veskaron\\", "Software/Dravelund/PlotExport/Veskaron"},
               {"SOFTWARE\\Dravelund\\SelkFLIM", "SOFTWARE/Dravelund/SelkFLIM"},
               {"a\\\\b//c", "a/b/c"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(RegistryGroupPath(c.key), c.group) << c.key;
}

TEST_F(RegistryTest, ValuesSurviveInTheUsersFile) {
  const char* key = "\\SOFTWARE\\Dravelund\\ColorSettings";
  EXPECT_FALSE(RegistryKey::KeyExists(rrCurrentUser, key));
  // Opening an absent key for reading gives null, not an empty key, so callers have to check the
  // pointer.
  EXPECT_EQ(RegistryKey::OpenRead(rrCurrentUser, key), nullptr);
  {
    // The enclosing block ends the writing key's life before anything is read back.
    auto k = RegistryKey::OpenWrite(rrCurrentUser, key);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->WriteInteger("ColorSchemeIndex", 3));
    // The smallest 32-bit integer, written as a subtraction because the literal 2147483648 does
    // not fit an int.
    EXPECT_TRUE(k->WriteInteger("LinkColor", -2147483647 - 1));
    // Quotes, "=", ";" and brackets have a meaning in INI files, and the micro sign lies outside
    // ASCII; all of them have to come back unchanged.
    EXPECT_TRUE(k->WriteString("Name", "Blau µm, \"quoted\" = ; [x]"));
    EXPECT_TRUE(k->Flush());
  }
  EXPECT_EQ(RegistryKey::RootFile(rrCurrentUser), (FTemp / "user" / "Dravelund" / "Registry.ini").string());
  EXPECT_TRUE(std::filesystem::exists(RegistryKey::RootFile(rrCurrentUser)));
  EXPECT_TRUE(RegistryKey::KeyExists(rrCurrentUser, key));
  // No value was written to the parent itself; it exists through its subkey.
  EXPECT_TRUE(RegistryKey::KeyExists(rrCurrentUser, "\\SOFTWARE\\Dravelund"));

  auto k = RegistryKey::OpenRead(rrCurrentUser, key);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ReadInteger("ColorSchemeIndex"), 3);
  EXPECT_EQ(k->ReadInteger("LinkColor"), -2147483647 - 1);
  EXPECT_EQ(k->ReadString("Name"), "Blau µm, \"quoted\" = ; [x]");
  // Text that is no number gives no value, the same answer as for a missing one, so a caller can
  // tell it from a stored 0.
  EXPECT_EQ(k->ReadInteger("Name"), std::nullopt);  // not a number
  EXPECT_FALSE(k->ValueExists("Missing"));
  EXPECT_EQ(k->ReadInteger("Missing"), std::nullopt);
  EXPECT_FALSE(k->WriteInteger("ColorSchemeIndex", 4));  // opened for reading only
  // The same path under the other root stays absent, as the roots share no keys.
  EXPECT_FALSE(RegistryKey::KeyExists(rrLocalMachine, key));
}

TEST_F(RegistryTest, DeletedValuesAreGone) {
  {
    auto k = RegistryKey::OpenWrite(rrCurrentUser, "Software\\Dravelund\\PlotExport");
    ASSERT_NE(k, nullptr);
    k->WriteInteger("Width", 800);
    k->WriteInteger("Height", 600);
    EXPECT_TRUE(k->DeleteValue("Width"));
    EXPECT_FALSE(k->DeleteValue("Width"));
  }
  auto k = RegistryKey::OpenRead(rrCurrentUser, "Software\\Dravelund\\PlotExport");
  ASSERT_NE(k, nullptr);
  EXPECT_FALSE(k->ValueExists("Width"));
  EXPECT_EQ(k->ReadInteger("Height"), 600);
}

TEST_F(RegistryTest, MachineKeysComeFromTheSystemFolder) {
  const auto file = FTemp / "system" / "Dravelund" / "Registry.ini";
  EXPECT_EQ(RegistryKey::RootFile(rrLocalMachine), file.string());
  std::filesystem::create_directories(file.parent_path());
  // Written by hand, so this line fixes the file format apart from the writing code: the first
  // part of the path is the section, and the other parts with the value's name form the entry,
  // joined by backslashes.
  std::ofstream(file) << "[SOFTWARE]\nDravelund\\SelkFLIM\\Path=/opt/selk\n";
  auto k = RegistryKey::OpenRead(rrLocalMachine, "SOFTWARE\\Dravelund\\SelkFLIM");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ReadString("Path"), "/opt/selk");
  EXPECT_FALSE(RegistryKey::KeyExists(rrCurrentUser, "SOFTWARE\\Dravelund\\SelkFLIM"));

  // The administrator's file: refused for others (root may write anything).
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  if (::geteuid() != 0) {
    EXPECT_EQ(RegistryKey::OpenWrite(rrLocalMachine, "SOFTWARE\\Dravelund\\SelkFLIM"), nullptr);
  }
}

}  // namespace
}  // namespace vsk
