// The access codes: salted hashes only, verified through libsodium, the installation's file and
// its parser, the pause after a refused code, and the tool that stores a hash.

#include "instrument/startup/AccessCodes.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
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

// A stored hash names its own cost, which every check pays: only the cost the program writes
// (or the older form's interactive limits) is obeyed, whatever code is given.
TEST(AccessCodeHashes, AHashThatAsksForMoreThanTheProgramWritesIsRefused) {
  ASSERT_GE(sodium_init(), 0);
  const auto made = [](unsigned long long passes, size_t memory, bool older = false) {
    std::array<char, crypto_pwhash_STRBYTES> out{};
    const int made = older ? crypto_pwhash_argon2i_str(out.data(), "k9code", 6, passes, memory)
                           : crypto_pwhash_str(out.data(), "k9code", 6, passes, memory);
    return made == 0 ? std::string(out.data()) : std::string();
  };
  const std::string written = HashAccessCode("k9code");
  const struct {
    const char* Name;
    std::string Hash;
    bool Obeyed;
  } cases[] = {
      {"what the program writes", written, true},
      {"fewer passes and less memory", made(1, 8u << 20), true},
      {"the older form at its interactive limits", made(4, 32u << 20, true), true},
      // Cheap to compute, so that the test shows a refusal and not a slow mismatch.
      {"more passes than the interactive limit", made(5, 8u << 20), false},
      {"many more passes", made(64, 8u << 20), false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.Hash.empty()) << c.Name;
    EXPECT_EQ(VerifyAccessCodeHash(c.Hash, "k9code"), c.Obeyed) << c.Name << ": " << c.Hash;
    EXPECT_EQ(AccessCodeHashProblem(c.Hash).empty(), c.Obeyed) << c.Name;
  }
  // Costs that would take gigabytes or minutes are refused from the text alone; the message
  // says what was asked.
  const std::string prefix = "$argon2id$v=19$";
  const std::string tail = written.substr(written.find('$', prefix.size()));
  const struct {
    const char* Name;
    std::string Parameters;
    const char* Said;
  } costly[] = {
      {"2 GiB", "m=2097152,t=2,p=1", "2048 MiB"},
      {"ten thousand passes", "m=65536,t=10000,p=1", "10000 passes"},
      {"lanes", "m=65536,t=2,p=4", "4 lanes"},
      {"no memory given", "t=2,p=1", "cannot be read"},
      {"a number too long", "m=655360000000000000000,t=2,p=1", "cannot be read"},
      {"a sign", "m=-1,t=2,p=1", "cannot be read"},
  };
  for (const auto& c : costly) {
    const std::string hash = prefix + c.Parameters + tail;
    EXPECT_FALSE(VerifyAccessCodeHash(hash, "k9code")) << c.Name;
    EXPECT_NE(AccessCodeHashProblem(hash).find(c.Said), std::string::npos) << c.Name << ": " << AccessCodeHashProblem(hash);
  }
  EXPECT_NE(AccessCodeHashProblem("$scrypt$ln=14,r=8,p=1$x$y").find("not an argon2 hash"), std::string::npos);
  EXPECT_NE(AccessCodeHashProblem("$argon2id$v=16$m=65536,t=2,p=1" + tail).find("version"), std::string::npos);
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
