// The About box's texts and the configuration backup, read back with libzip; a backup that
// fails leaves no archive and keeps an older one.

#include "app/AboutInfo.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "instrument/startup/AccessCodes.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Creates missing parent folders first, and replaces a file that already exists. The stream is
// closed when the function returns.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every entry of an archive with its contents; empty when it cannot be opened.
std::map<std::string, std::string> ReadArchive(const fs::path& file) {
  std::map<std::string, std::string> entries;
  int error = 0;
  zip_t* archive = zip_open(file.string().c_str(), ZIP_RDONLY, &error);
  if (!archive) return entries;
  // The number of entries is signed in libzip, where -1 stands for no archive, while the index
  // calls take an unsigned value.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    // The size is that of the unpacked data, so one read fills the buffer.
    std::string data(stat.size, '\0');
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), stat.size);
    zip_fclose(f);
    // A failure here counts against the test that called the helper, so tests reading an archive
    // also check its compression.
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    // Keyed by name, so a comparison does not depend on the order of the entries in the archive.
    entries[stat.name] = data;
  }
  zip_close(archive);
  return entries;
}

TEST(AboutInfo, BackupNamesCarryTheSerialWhenKnown) {
  // Hour, minute and second have one digit each, which shows the padding: 8:05:03 becomes 080503.
  const QDateTime t(QDate(2026, 12, 19), QTime(8, 5, 3));
  // An empty serial drops its underscore as well, so no double underscore is left in the name.
  EXPECT_EQ(SuggestedBackupName("", t), "BackupSystemConfig_20261219080503");
  EXPECT_EQ(SuggestedBackupName("SN1234", t), "BackupSystemConfig_SN1234_20261219080503");
}

TEST(AboutInfo, SupportTextNamesTheMailboxVersionAndComputer) {
  const std::string text = SupportInformationText("help@example.org", "System:\n  Linux\n");
  // Compared character by character, version line included, so a new version number has to be
  // entered here too. The computer text is inserted as given, with its own indentation.
  EXPECT_EQ(text,
            "For Support emails copy this text together with your questions and sent it to help@example.org\n"
            "\n"
            "Veskaron Support Information\n"
            "  Version: 2.1.0.9077 (25.11.2026)\n"
            "\n"
            "Customer:\n"
            "\n"
            "Computer:\n"
            "System:\n  Linux\n");
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(Temp / "bin" / "DVDevice.db", "database");
    WriteText(Temp / "bin" / "DVDevice.conf", "<conf/>");
    WriteText(Temp / "data" / "GUISettings.xml", "<gui/>");
    // The extension is in capitals and must still count as XML.
    WriteText(Temp / "data" / "DVCalibration.XML", "<cal/>");
    WriteText(Temp / "data" / "notes.txt", "not backed up");
    WriteText(Temp / "data" / "UserSettings" / "My Setting.xml", "<UserSettings/>");
    WriteText(Temp / "data" / "UserSettings" / "skip.bak", "no");
    // A folder whose name looks like an XML file. It must not become an entry.
    fs::create_directories(Temp / "data" / "sub.xml");
  }
  // Created anew with the fixture for each test, so no archive of one test is seen by another.
  TempFolder Temp;
};

TEST_F(Backup, HoldsTheProgramFilesTheDataXMLAndTheUserSettings) {
  std::string error;
  ASSERT_TRUE(WriteConfigBackup(Temp / "b.zip", Temp / "bin", Temp / "data", &error)) << error;
  const auto entries = ReadArchive(Temp / "b.zip");
  const std::map<std::string, std::string> expected{{"DVDevice.db", "database"},
                                                    {"DVDevice.conf", "<conf/>"},
                                                    {"Data/GUISettings.xml", "<gui/>"},
                                                    {"Data/DVCalibration.XML", "<cal/>"},
                                                    {"Data/UserSettings/My Setting.xml", "<UserSettings/>"}};
  // The whole map is compared, so an additional entry such as notes.txt or skip.bak fails the test
  // as much as a missing one.
  EXPECT_EQ(entries, expected);
  // The archive is built under this name beside the target, and must not remain after success.
  EXPECT_FALSE(fs::exists(Temp / "b.zip.partial"));
}

TEST_F(Backup, AFileThatCannotBeReadLeavesNoArchiveAndKeepsAnOlderOne) {
  // A folder in place of a program file: it cannot be read, even by root.
  WriteText(Temp / "old.zip", "older archive");
  std::string error;
  fs::remove(Temp / "bin" / "DVDevice.db");
  fs::create_directories(Temp / "bin" / "DVDevice.db");
  EXPECT_FALSE(WriteConfigBackup(Temp / "old.zip", Temp / "bin", Temp / "data", &error));
  // The message has to name the file that stopped the backup.
  EXPECT_NE(error.find("DVDevice.db"), std::string::npos) << error;
  EXPECT_EQ(test::ReadFileText(Temp / "old.zip"), "older archive");
  EXPECT_FALSE(fs::exists(Temp / "old.zip.partial"));

  // The same failure with no older archive: the target must not appear at all.
  EXPECT_FALSE(WriteConfigBackup(Temp / "new.zip", Temp / "bin", Temp / "data", &error));
  EXPECT_FALSE(fs::exists(Temp / "new.zip"));
}

TEST_F(Backup, AnArchiveThatCannotBeWrittenIsReported) {
  std::string error;
  // The parent folder of the target does not exist. The backup reports this and does not create
  // the folder.
  EXPECT_FALSE(WriteConfigBackup(Temp / "missing folder" / "b.zip", Temp / "bin", Temp / "data", &error));
  EXPECT_NE(error.find("b.zip"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(Temp / "missing folder"));
}

// An absent program file is skipped and the backup succeeds, unlike one that exists but cannot be
// read, which makes it fail.
TEST_F(Backup, MissingProgramFilesAreLeftOut) {
  fs::remove(Temp / "bin" / "DVDevice.conf");
  std::string error;
  ASSERT_TRUE(WriteConfigBackup(Temp / "b.zip", Temp / "bin", Temp / "data", &error)) << error;
  const auto entries = ReadArchive(Temp / "b.zip");
  EXPECT_EQ(entries.count("DVDevice.conf"), 0u);
  EXPECT_EQ(entries.count("DVDevice.db"), 1u);
}

TEST(ServicePassword, OnlyTheInstallationsHashUnlocks) {
  TempFolder temp;
  const fs::path file = temp / "AccessCodes.conf";
  TAccessCodes codes;
  // The file holds the hash of the password and not its text.
  ASSERT_TRUE(codes.SetHash(kServicePasswordName, HashAccessCode("abcdefghi")));
  ASSERT_TRUE(codes.SaveToFile(file, nullptr));
  int pauses = 0;
  // Replaces the pause after a refusal by a counter, so the test does not wait. The lambda refers
  // to a local variable, so the pause must be restored before the test ends.
  SetRefusedAccessCodePause([&] { ++pauses; });
  LoadInstallationAccessCodes(file);
  EXPECT_TRUE(CheckServicePassword("abcdefghi"));
  EXPECT_FALSE(CheckServicePassword("abcdefghj"));
  EXPECT_FALSE(CheckServicePassword(""));
  // The two wrong entries, the empty one included, each cost one pause, and the accepted one costs
  // none.
  EXPECT_EQ(pauses, 2);
  // Without the file no password is accepted: none is built in.
  LoadInstallationAccessCodes(temp / "none.conf");
  // Loading a file that does not exist also drops the hash loaded before, so the password accepted
  // above is now refused.
  EXPECT_FALSE(CheckServicePassword("abcdefghi"));
  RestoreRefusedAccessCodePause();
}

}  // namespace
}  // namespace vsk
