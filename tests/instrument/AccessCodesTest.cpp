// The access codes: salted hashes only, verified through libsodium, the installation's file and
// its parser, the pause after a refused code, and the tool that stores a hash.

#include "instrument/startup/AccessCodes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "tests/instrument/AccessCodesFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::AccessCodesInstalled;
using test::kTestSupportCode;
using test::kTestUserCode;
using test::ReadFileText;
using test::TempFolder;

TEST(AccessCodeHashes, OnlyTheRightCodeMatchesItsSaltedHash) {
  const std::string hash = HashAccessCode("k9code");
  ASSERT_FALSE(hash.empty());
  EXPECT_EQ(hash.find("k9code"), std::string::npos);
  EXPECT_NE(HashAccessCode("k9code"), hash);  // a fresh salt every time
  EXPECT_TRUE(VerifyAccessCodeHash(hash, "k9code"));

  const struct {
    const char* Name;
    std::string Hash;
    std::string Code;
  } refused[] = {
      {"wrong code", hash, "k9codf"},
      {"longer code", hash, "k9code "},
      {"empty code", hash, ""},
      {"empty hash", "", "k9code"},
      {"the code as its own hash", "k9code", "k9code"},
      {"cut hash", hash.substr(0, hash.size() - 4), "k9code"},
      {"overlong hash", hash + std::string(200, 'a'), "k9code"},
  };
  for (const auto& c : refused) EXPECT_FALSE(VerifyAccessCodeHash(c.Hash, c.Code)) << c.Name;
  EXPECT_TRUE(HashAccessCode("").empty());
}

TEST(AccessCodeFile, ReadsNamedHashesAndSkipsTheRest) {
  TempFolder folder;
  const std::filesystem::path file = folder / "AccessCodes.conf";
  std::ofstream(file) << "# comment\r\n"
                         "\n"
                         "SupportCode = $argon2id$v=19$m=65536,t=2,p=1$first\r\n"
                         "SupportCode=$argon2id$second\n"
                         "no separator here\n"
                         "=hash without a name\n"
                         "UserCode=\n"
                         "  ServiceCode=$argon2id$third  \n";
  TAccessCodes codes;
  std::string error;
  ASSERT_TRUE(codes.LoadFromFile(file, &error)) << error;
  ASSERT_NE(codes.Hash("SupportCode"), nullptr);
  EXPECT_EQ(*codes.Hash("SupportCode"), "$argon2id$v=19$m=65536,t=2,p=1$first");  // the first line counts
  EXPECT_EQ(codes.Hash("UserCode"), nullptr);
  ASSERT_NE(codes.Hash("ServiceCode"), nullptr);
  EXPECT_EQ(*codes.Hash("ServiceCode"), "$argon2id$third");

  // Names that would not read back are refused.
  for (const char* name : {"", "#Code", "A=B", "Two\nLines", " Padded"})
    EXPECT_FALSE(codes.SetHash(name, "h")) << name;
  EXPECT_FALSE(codes.SetHash("Code", ""));
  ASSERT_TRUE(codes.SetHash("UserCode", "$argon2id$fourth"));
  ASSERT_TRUE(codes.SaveToFile(file, &error)) << error;
  TAccessCodes again;
  ASSERT_TRUE(again.LoadFromFile(file, &error));
  EXPECT_EQ(*again.Hash("UserCode"), "$argon2id$fourth");
  EXPECT_EQ(*again.Hash("SupportCode"), *codes.Hash("SupportCode"));

  // No file: no codes, and no error.
  EXPECT_TRUE(again.LoadFromFile(folder / "missing.conf", &error));
  EXPECT_TRUE(again.Empty());
}

TEST(InstallationAccessCodes, RightWrongAndAbsentCodes) {
  {
    AccessCodesInstalled installed;
    EXPECT_TRUE(CheckAccessCode(kSupportCodeName, kTestSupportCode));
    EXPECT_EQ(installed.Pauses, 0);
    EXPECT_FALSE(CheckAccessCode(kSupportCodeName, kTestUserCode));  // the other code
    EXPECT_FALSE(CheckAccessCode("ServiceCode", kTestSupportCode));  // no hash under that name
    EXPECT_EQ(installed.Pauses, 2);

    EXPECT_EQ(CheckMaintenanceAccessCode(kTestSupportCode), muSupport);
    EXPECT_EQ(CheckMaintenanceAccessCode(kTestUserCode), muUser);
    EXPECT_EQ(installed.Pauses, 2);
    EXPECT_EQ(CheckMaintenanceAccessCode("guess"), muNone);
    EXPECT_EQ(installed.Pauses, 3);  // one pause per refused attempt
  }
  {
    AccessCodesInstalled none(false);  // an installation that never set its codes
    EXPECT_EQ(CheckMaintenanceAccessCode(kTestSupportCode), muNone);
    EXPECT_FALSE(CheckAccessCode(kUserCodeName, kTestUserCode));
    EXPECT_EQ(none.Pauses, 2);
  }
}

TEST(SetAccessCodeTool, StoresOnlyTheHashAndKeepsTheOtherCodes) {
  TempFolder folder;
  const std::filesystem::path file = folder / "AccessCodes.conf";
  TAccessCodes codes;
  ASSERT_TRUE(codes.SetHash(kUserCodeName, HashAccessCode("user0001")));
  std::string error;
  ASSERT_TRUE(codes.SaveToFile(file, &error));

  const std::string tool = std::string(VSK_BIN_DIR) + "/SetAccessCode";
  const std::string command =
      "printf 'supp1\\n' | '" + tool + "' SupportCode '" + file.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadFileText(file).find("supp1"), std::string::npos);
  // The hashes are for this user's eyes alone, whatever the umask lets through.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(codes.LoadFromFile(file, &error));
  EXPECT_TRUE(codes.Matches(kSupportCodeName, "supp1"));
  EXPECT_TRUE(codes.Matches(kUserCodeName, "user0001"));

  // An empty code changes nothing.
  const std::string empty = "printf '\\n' | '" + tool + "' SupportCode '" + file.string() + "' 2>/dev/null";
  EXPECT_NE(std::system(empty.c_str()), 0);
  ASSERT_TRUE(codes.LoadFromFile(file, &error));
  EXPECT_TRUE(codes.Matches(kSupportCodeName, "supp1"));
}

}  // namespace
}  // namespace vsk
