// The user settings store on a temporary data folder: the file format byte by byte where it
// matters, names and their collisions, loading and skipping, lookups, replacing and deleting
// (with write and delete failures forced through directories where files should be), the
// last-used record in the GUI settings store, and passwords old and new.

#include "ui/measurement/UserSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "data/TextFormats.h"
#include "instrument/startup/AccessCodes.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::TempFolder;

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wrong password pauses as a refused access code does; here it is counted instead.
    SetRefusedAccessCodePause([this] { ++Pauses; });
    Open();
  }
  void TearDown() override { RestoreRefusedAccessCodePause(); }
  void Open() {
    Manager = std::make_unique<TSettingsManager>((Temp / "GUISettings.xml").string());
    Settings = std::make_unique<TUserSettingsStore>();
    Settings->LoadUserSettings(Manager.get(), Folder().string());
  }
  // Frees the store and saves the GUI settings, as the program's end does.
  void Reopen() {
    Settings.reset();
    Manager.reset();
    Open();
  }
  fs::path Folder() const { return Temp / "UserSettings"; }
  TUserSetting* Save(const std::string& name, const std::string& type, bool overwrite = false) {
    auto setting = TUserSettingsStore::NewUserSetting(name, type);
    setting->MeasGUIName = type + " label";
    TUserSetting* raw = setting.get();
    return Settings->SaveUserSetting(setting, overwrite) ? raw : nullptr;
  }

  TempFolder Temp;
  std::unique_ptr<TSettingsManager> Manager;
  std::unique_ptr<TUserSettingsStore> Settings;
  int Pauses = 0;
};

TEST_F(Store, ANewSettingsFileHasTheAttributesInOrderAndItsParts) {
  auto setting = TUserSettingsStore::NewUserSetting("My Setting", "TFLIMFrame");
  setting->MeasGUIName = "FLIM";
  setting->Comment = "two\nlines";
  setting->Icon.fill(QColor(10, 200, 30));
  setting->GetSettingsNode().append_child("Measurement").append_attribute("x") = "1";
  ASSERT_TRUE(Settings->SaveUserSetting(setting, false)) << Settings->LastError();

  const std::string text = ReadFileText(Folder() / "My Setting.xml");
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>", 0), 0u) << text.substr(0, 60);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node root = doc.child("UserSettings");
  std::vector<std::string> names;
  for (const pugi::xml_attribute a : root.attributes()) names.push_back(a.name());
  EXPECT_EQ(names, (std::vector<std::string>{"name", "type", "typelabel", "GUID", "creation", "password"}));
  EXPECT_STREQ(root.attribute("name").value(), "My Setting");
  EXPECT_STREQ(root.attribute("type").value(), "TFLIMFrame");
  EXPECT_STREQ(root.attribute("typelabel").value(), "FLIM");
  EXPECT_TRUE(
      std::regex_match(root.attribute("GUID").value(),
                       std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")));
  EXPECT_TRUE(std::regex_match(root.attribute("creation").value(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")));
  ASSERT_TRUE(root.attribute("password"));
  EXPECT_STREQ(root.attribute("password").value(), "");

  std::vector<std::string> children;
  for (const pugi::xml_node c : root.children()) children.push_back(c.name());
  EXPECT_EQ(children, (std::vector<std::string>{"Settings", "Comment", "Icon"}));
  EXPECT_STREQ(root.child("Settings").child("Measurement").attribute("x").value(), "1");
  EXPECT_EQ(std::string(root.child("Comment").text().get()), "two\nlines");
  const std::string hex = root.child("Icon").text().get();
  EXPECT_EQ(hex.substr(0, 16), "89504E470D0A1A0A");  // the PNG signature, upper case
  EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9A-F]+")));
}

TEST_F(Store, SettingsReadBackAsSaved) {
  auto setting = TUserSettingsStore::NewUserSetting("Round trip", "TA");
  setting->MeasGUIName = "A";
  setting->Comment = "line 1\nline 2 <&>";
  setting->Icon.setPixelColor(5, 7, QColor(1, 2, 3));
  setting->CreationTime = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
  const TGUID guid = setting->GUID();
  ASSERT_TRUE(Settings->SaveUserSetting(setting, false));
  Reopen();

  ASSERT_EQ(Settings->Settings().size(), 1u);
  const TUserSetting& loaded = *Settings->Settings()[0];
  EXPECT_EQ(loaded.Name, "Round trip");
  EXPECT_EQ(loaded.MeasMode, "TA");
  EXPECT_EQ(loaded.MeasGUIName, "A");
  EXPECT_EQ(loaded.GUID(), guid);
  EXPECT_EQ(loaded.Comment, "line 1\nline 2 <&>");
  EXPECT_NEAR(loaded.CreationTime, EncodeDateTime(2024, 3, 5, 14, 7, 9, 123), 0.5 / 86400000);
  ASSERT_EQ(loaded.Icon.size(), QSize(128, 128));
  EXPECT_EQ(loaded.Icon.pixelColor(5, 7), QColor(1, 2, 3));
  EXPECT_EQ(loaded.Icon.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_FALSE(loaded.GetHasPassword());
}

TEST_F(Store, NamesCollideIntoCountedFilesAndAreCleaned) {
  ASSERT_TRUE(Save("My Setting", "TA"));
  ASSERT_TRUE(Save("My Setting", "TB"));  // the same name for another type
  ASSERT_TRUE(Save("My Setting", "TC"));
  ASSERT_TRUE(Save("a/b:c", "TA"));
  ASSERT_TRUE(Save("..", "TA"));
  ASSERT_TRUE(Save("", "TA"));
  EXPECT_EQ(FileNames(Folder()),
            (std::vector<std::string>{"My Setting.xml", "My Setting_1.xml", "My Setting_2.xml", "_.xml",
                                      "__.xml", "a_b_c.xml"}));
  // Nothing escaped the folder.
  EXPECT_EQ(FileNames(Temp.Path()), (std::vector<std::string>{"UserSettings"}));
  EXPECT_EQ(Settings->GetUserSettingsByName("a/b:c", "TA")->Name, "a/b:c");
}

TEST_F(Store, LongNamesStillMakeAFileName) {
  const std::string name(300, 'x');
  ASSERT_TRUE(Save(name, "TA")) << Settings->LastError();
  ASSERT_TRUE(Save(name, "TB")) << Settings->LastError();
  for (const std::string& file : FileNames(Folder())) EXPECT_LE(file.size(), 255u);
  EXPECT_EQ(Settings->Settings()[0]->Name, name);
}

TEST_F(Store, LookupsCompareExactlyAndAnEmptyTypeMatchesAll) {
  TUserSetting* a = Save("Alpha", "TA");
  TUserSetting* b = Save("Beta", "TB");
  TUserSetting* a2 = Save("Alpha", "TB");
  EXPECT_EQ(Settings->GetUserSettingsByName("Alpha", "TB"), a2);
  EXPECT_EQ(Settings->GetUserSettingsByName("Alpha", ""), a);
  EXPECT_EQ(Settings->GetUserSettingsByName("alpha", ""), nullptr);
  EXPECT_EQ(Settings->GetUserSettingsByName("Beta", "TA"), nullptr);

  std::vector<TUserSetting*> list{nullptr};  // appended to, not cleared
  Settings->GetUserSettingList("TB", list);
  EXPECT_EQ(list, (std::vector<TUserSetting*>{nullptr, b, a2}));
  list.clear();
  Settings->GetUserSettingList("", list);
  EXPECT_EQ(list, (std::vector<TUserSetting*>{a, b, a2}));
}

TEST_F(Store, LoadingSkipsFilesThatAreNoSettingsAndKeepsWhatItDoesNotKnow) {
  Settings.reset();
  fs::create_directories(Folder());
  WriteText(Folder() / "no type.xml", R"(<UserSettings name="x"/>)");
  WriteText(Folder() / "broken.xml", "<UserSettings name=");
  WriteText(Folder() / "other root.xml", R"(<Other name="x" type="T"/>)");
  WriteText(
      Folder() / "no label.txt",
      R"(<UserSettings name="N" type="TX" extra="kept" creation="bad"><Mine a="1"/><Icon>ZZ</Icon></UserSettings>)");
  WriteText(Folder() / "bare.xml", R"(<UserSettings name="Bare" type="TY"/>)");
  fs::create_directories(Folder() / "a folder.xml");
  Open();

  ASSERT_EQ(Settings->Settings().size(), 2u);
  TUserSetting* bare = Settings->GetUserSettingsByName("Bare", "TY");
  TUserSetting* labelled = Settings->GetUserSettingsByName("N", "TX");
  ASSERT_TRUE(bare && labelled);
  EXPECT_EQ(labelled->MeasGUIName, "TX");
  EXPECT_GT(labelled->CreationTime, 40000.0);  // unreadable: now
  EXPECT_EQ(bare->CreationTime, 0.0);          // absent: none
  EXPECT_EQ(labelled->Icon.pixelColor(3, 3), QColor(0, 0, 0));

  // Without a GUID the setting gets a new one at every start.
  const TGUID first = bare->GUID();
  Reopen();
  EXPECT_NE(Settings->GetUserSettingsByName("Bare", "TY")->GUID(), first);

  // A save keeps the unknown attribute and element.
  labelled = Settings->GetUserSettingsByName("N", "TX");
  labelled->Comment = "c";
  ASSERT_TRUE(labelled->SaveSettings(labelled->FileName()));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((Folder() / "no label.txt").c_str()));
  EXPECT_STREQ(doc.child("UserSettings").attribute("extra").value(), "kept");
  EXPECT_TRUE(doc.child("UserSettings").child("Mine"));
  EXPECT_STREQ(doc.child("UserSettings").child("Comment").text().get(), "c");
  // The files that are no settings stay.
  EXPECT_TRUE(fs::exists(Folder() / "broken.xml"));
}

TEST_F(Store, ReplacingNeedsPermissionAndThePasswordAndKeepsTheOldLastUse) {
  TUserSetting* old = Save("S", "TA");
  ASSERT_TRUE(old);
  const TGUID oldGuid = old->GUID();
  Settings->LastUsedTimes()->SetDateTime(oldGuid, 45000.5);
  ASSERT_TRUE(old->SetPassword("pw"));
  const std::string file = old->FileName();

  EXPECT_EQ(Save("S", "TA"), nullptr);  // overwriting not allowed
  int asked = 0;
  Settings->AskForPass = [&](TUserSetting& s) {
    ++asked;
    EXPECT_EQ(&s, old);
    return false;
  };
  EXPECT_EQ(Save("S", "TA", true), nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Settings->Settings().size(), 1u);

  int changes = 0;
  Settings->OnUserSettingsChange = [&](TUserSetting*) { ++changes; };
  Settings->AskForPass = [&](TUserSetting& s) { return s.IsCorrectPassword("pw"); };
  TUserSetting* replacement = Save("S", "TA", true);
  ASSERT_TRUE(replacement);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(Settings->Settings().size(), 1u);
  EXPECT_EQ(Settings->Settings()[0].get(), replacement);
  EXPECT_EQ(replacement->FileName(), file);
  EXPECT_EQ(FileNames(Folder()), (std::vector<std::string>{"S.xml"}));
  EXPECT_EQ(Settings->LastUsedTimes()->GetDateTime(oldGuid), 45000.5);
  EXPECT_EQ(Settings->LastUsedTimes()->GetDateTime(replacement->GUID()), 0.0);
}

TEST_F(Store, AFailedWriteKeepsTheSettingThatWasToBeReplaced) {
  TUserSetting* old = Save("S", "TA");
  ASSERT_TRUE(old);
  old->Comment = "old";
  ASSERT_TRUE(old->SaveSettings(old->FileName()));
  // A folder where the file was: no file can be renamed into its place (even for root).
  const std::string saved = ReadFileText(old->FileName());
  fs::remove(old->FileName());
  fs::create_directories(fs::path(old->FileName()) / "block");

  EXPECT_EQ(Save("S", "TA", true), nullptr);
  EXPECT_NE(Settings->LastError().find("Cannot save the user setting \"S\""), std::string::npos)
      << Settings->LastError();
  ASSERT_EQ(Settings->Settings().size(), 1u);
  EXPECT_EQ(Settings->Settings()[0].get(), old);
  EXPECT_EQ(old->Comment, "old");
  for (const std::string& f : FileNames(Folder())) EXPECT_EQ(f, "S.xml") << "a temporary file was left";
}

TEST_F(Store, DeletingRemovesFileAndLastUseAndAFailedDeleteKeepsAll) {
  TUserSetting* a = Save("A", "TA");
  TUserSetting* b = Save("B", "TA");
  ASSERT_TRUE(a && b);
  Settings->LastUsedTimes()->SetDateTime(a->GUID(), 45001);
  Settings->LastUsedTimes()->SetDateTime(b->GUID(), 45002);
  const TGUID aGuid = a->GUID(), bGuid = b->GUID();
  std::vector<std::string> notified;
  Settings->OnUserSettingsChange = [&](TUserSetting* s) { notified.push_back(s->Name); };

  ASSERT_TRUE(Settings->DeleteUserSetting(a));
  EXPECT_EQ(notified, (std::vector<std::string>{"A"}));
  EXPECT_EQ(Settings->LastUsedTimes()->GetDateTime(aGuid), 0.0);
  EXPECT_EQ(FileNames(Folder()), (std::vector<std::string>{"B.xml"}));

  // A file that cannot be deleted (here a folder with content in its place) is reported.
  const std::string bFile = b->FileName();
  fs::remove(bFile);
  fs::create_directories(fs::path(bFile) / "inside");
  EXPECT_FALSE(Settings->DeleteUserSetting(b));
  EXPECT_NE(Settings->LastError().find("Cannot delete"), std::string::npos);
  EXPECT_EQ(Settings->Settings().size(), 1u);
  EXPECT_EQ(Settings->LastUsedTimes()->GetDateTime(bGuid), 45002.0);
  EXPECT_EQ(notified.size(), 1u);

  EXPECT_FALSE(Settings->DeleteUserSetting(nullptr));
}

TEST_F(Store, LastUseIsKeptInTheGUISettingsStore) {
  const TGUID g1 = NewGUID(), g2 = NewGUID();
  Settings->LastUsedTimes()->SetDateTime(g1, EncodeDateTime(2025, 1, 2, 3, 4, 5, 6));
  Settings->LastUsedTimes()->SetDateTime(g2, EncodeDateTime(2025, 6, 7, 8, 9, 10, 11));
  Settings->LastUsedTimes()->SetDateTime(g1, EncodeDateTime(2025, 1, 2, 3, 4, 5, 7));
  Reopen();

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((Temp / "GUISettings.xml").c_str()));
  pugi::xml_node record;
  for (const pugi::xpath_node n : doc.select_nodes("//*[@type='GUIDDateTime']")) record = n.node();
  ASSERT_TRUE(record) << ReadFileText(Temp / "GUISettings.xml");
  std::vector<std::string> guids;
  for (const pugi::xml_node v : record.child("Values").children("Value")) {
    guids.push_back(v.attribute("GUID").value());
    EXPECT_TRUE(std::regex_match(v.attribute("time").value(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")));
  }
  EXPECT_EQ(guids, (std::vector<std::string>{GUIDToString(g1), GUIDToString(g2)}));
  EXPECT_NEAR(Settings->LastUsedTimes()->GetDateTime(g1), EncodeDateTime(2025, 1, 2, 3, 4, 5, 7),
              0.5 / 86400000);
  EXPECT_NEAR(Settings->LastUsedTimes()->GetDateTime(g2), EncodeDateTime(2025, 6, 7, 8, 9, 10, 11),
              0.5 / 86400000);
}

TEST(LastUsedRecord, MalformedEntriesAreSkipped) {
  pugi::xml_document doc;
  doc.load_string(R"(<Setting><Values>
      <Value GUID="{00000000-0000-0000-0000-00000000000X}" time="2025-01-01T00:00:00.000Z"/>
      <Value GUID="" time="2025-01-01T00:00:00.000Z"/>
      <Value GUID="{00000000-0000-0000-0000-000000000002}" time="yesterday"/>
      <Value GUID="{00000000-0000-0000-0000-000000000003}" time="2025-01-01T12:00:00Z"/>
    </Values></Setting>)");
  TGUIDTimeSetting record;
  EXPECT_TRUE(record.LoadFromXML(doc.child("Setting"), true));
  ASSERT_EQ(record.Entries().size(), 1u);
  EXPECT_EQ(GUIDToString(record.Entries()[0].GUID), "{00000000-0000-0000-0000-000000000003}");
  EXPECT_FALSE(record.LoadFromXML(pugi::xml_node(), false));
  pugi::xml_document empty;
  empty.load_string("<Setting/>");
  EXPECT_FALSE(record.LoadFromXML(empty.child("Setting"), false));
}

// ---- date-times ------------------------------------------------------------------------------

// The local date-time of a UTC instant, from the C library (independent of the code tested).
double LocalOfUTC(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm utc{};
  utc.tm_year = y - 1900;
  utc.tm_mon = mo - 1;
  utc.tm_mday = d;
  utc.tm_hour = h;
  utc.tm_min = mi;
  utc.tm_sec = s;
  const std::time_t t = timegm(&utc);
  std::tm local{};
  localtime_r(&t, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, ms);
}

TEST(XMLDateTime, TextsWithOffsetsAreReadIntoLocalTime) {
  struct TCase {
    const char* Text;
    double Expected;
  };
  const TCase cases[] = {
      {"2024-03-05T14:07:09.123+01:00", LocalOfUTC(2024, 3, 5, 13, 7, 9, 123)},
      {"2024-03-05T14:07:09.123Z", LocalOfUTC(2024, 3, 5, 14, 7, 9, 123)},
      {"2024-07-31T23:30:00-02:30", LocalOfUTC(2024, 8, 1, 2, 0, 0, 0)},
      {"2024-03-05T14:07:09", EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},  // no offset: local
  };
  for (const TCase& c : cases) {
    double value = 0;
    ASSERT_TRUE(TryXMLTextToDateTime(c.Text, value)) << c.Text;
    EXPECT_NEAR(value, c.Expected, 0.5 / 86400000) << c.Text;
  }
  for (const char* bad : {"", "2024-03-05", "yesterday", "2024-13-05T00:00:00Z", "2024-03-05 14:07:09"}) {
    double value = 7;
    EXPECT_FALSE(TryXMLTextToDateTime(bad, value)) << bad;
  }
}

TEST(XMLDateTime, LocalTimesAreWrittenWithTheirOffset) {
  const double t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
  const std::string text = DateTimeToXMLText(t);
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  std::mktime(&local);
  const long offset = local.tm_gmtoff / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  EXPECT_EQ(text, std::string("2024-03-05T14:07:09.123") + (offset == 0 ? "Z" : zone));
  double back = 0;
  ASSERT_TRUE(TryXMLTextToDateTime(text, back));
  EXPECT_NEAR(back, t, 0.5 / 86400000);
}

// ---- passwords -------------------------------------------------------------------------------

TEST(LegacyDigest, IsMD5OfSevenBitText) {
  EXPECT_EQ(LegacyPasswordDigest("secret"), "5EBE2294ECD0E0F08EAB7690D2A6EE69");
  EXPECT_EQ(LegacyPasswordDigest("p\xC3\xA4sswort"),
            "37FB2EC7A87CA7F8ADA53F901AE546B5");  // "pässwort" as "p?sswort"
  EXPECT_EQ(LegacyPasswordDigest("\xF0\x9F\x98\x80"),
            "EA03FCB8C47822BCE772CF6C07D0EBBB");  // two UTF-16 units: "??"
}

TEST_F(Store, PasswordsAreSaltedHashesAndWrongOnesFail) {
  TUserSetting* s = Save("P", "TA");
  ASSERT_TRUE(s->SetPassword("k\xC3\xB6nig"));
  EXPECT_EQ(s->PasswordHash.rfind("$argon2", 0), 0u) << s->PasswordHash;
  EXPECT_NE(ReadFileText(s->FileName()).find("$argon2"), std::string::npos);
  EXPECT_TRUE(s->IsCorrectPassword("k\xC3\xB6nig"));
  EXPECT_FALSE(s->IsCorrectPassword("k?nig"));  // the new hash takes the real text
  EXPECT_FALSE(s->IsCorrectPassword("K\xC3\xB6nig"));
  EXPECT_FALSE(s->IsCorrectPassword(""));
  ASSERT_TRUE(s->SetPassword(""));
  EXPECT_FALSE(s->GetHasPassword());
}

TEST_F(Store, AnEarlierVersionsDigestIsPutUnderASaltedHashAtItsFirstLoad) {
  Settings.reset();
  fs::create_directories(Folder());
  // "pässwort" as the earlier versions stored it.
  const std::string digest = "37FB2EC7A87CA7F8ADA53F901AE546B5";
  WriteText(Folder() / "old.xml", R"(<?xml version="1.0"?><UserSettings name="Old" type="TA" password=")" +
                                      digest + R"("><Settings/></UserSettings>)");
  Open();
  // The file no longer holds the digest that could be guessed against at speed.
  const std::string text = ReadFileText(Folder() / "old.xml");
  EXPECT_EQ(text.find(digest), std::string::npos) << text;
  TUserSetting* s = Settings->GetUserSettingsByName("Old", "TA");
  ASSERT_TRUE(s && s->GetHasPassword());
  EXPECT_EQ(s->PasswordHash.rfind("md5+$argon2", 0), 0u) << s->PasswordHash;
  EXPECT_FALSE(s->PasswordNeedsRenewal());
  EXPECT_FALSE(s->IsCorrectPassword("passwort"));

  EXPECT_TRUE(s->IsCorrectPassword("p\xC3\xA4sswort"));
  EXPECT_EQ(s->PasswordHash.rfind("$argon2", 0), 0u);  // now a hash of the password itself
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((Folder() / "old.xml").c_str()));
  EXPECT_EQ(std::string(doc.child("UserSettings").attribute("password").value()), s->PasswordHash);
  Reopen();
  s = Settings->GetUserSettingsByName("Old", "TA");
  EXPECT_TRUE(s->IsCorrectPassword("p\xC3\xA4sswort"));
  EXPECT_FALSE(s->IsCorrectPassword("p?sswort"));  // the digest's "?" no longer stands for any letter
}

TEST_F(Store, AnEarlierVersionsDigestThatCannotBeRenewedIsRefused) {
  Settings.reset();
  fs::create_directories(Folder());
  // A file whose temporary beside it cannot be made (its name would be too long), so the file
  // cannot be rewritten, even by the superuser.
  const fs::path file = Folder() / (std::string(251, 'o') + ".xml");
  const std::string old =
      R"(<?xml version="1.0"?><UserSettings name="Old" type="TA" password="5EBE2294ECD0E0F08EAB7690D2A6EE69"><Settings/></UserSettings>)";
  WriteText(file, old);
  Open();
  TUserSetting* s = Settings->GetUserSettingsByName("Old", "TA");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->PasswordNeedsRenewal());
  EXPECT_FALSE(s->IsCorrectPassword("secret"));  // the digest's own password
  EXPECT_EQ(ReadFileText(file), old);
}

TEST_F(Store, AWrongPasswordCostsThePauseOfARefusedAccessCode) {
  TUserSetting* s = Save("P", "TA");
  ASSERT_TRUE(s->SetPassword("right"));
  EXPECT_TRUE(s->IsCorrectPassword("right"));
  EXPECT_EQ(Pauses, 0);
  for (const char* wrong : {"wrong", "Right", ""}) EXPECT_FALSE(s->IsCorrectPassword(wrong)) << wrong;
  EXPECT_EQ(Pauses, 3);
}

TEST_F(Store, SettingFilesAreReadableByTheirOwnerAlone) {
  const mode_t old = ::umask(022);
  TUserSetting* s = Save("Private", "TA");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->SetPassword("pw"));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(s->FileName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreWithoutFolder, RefusesToSaveAndWritesNothingIntoTheWorkingFolder) {
  const fs::path working = fs::current_path();
  TempFolder temp;
  fs::current_path(temp.Path());  // where a relative save would land
  TUserSettingsStore never;       // never loaded
  TUserSettingsStore cleared;
  TSettingsManager gui((temp / "GUISettings.xml").string());
  cleared.LoadUserSettings(&gui, (temp / "UserSettings").string());
  cleared.Clear();  // the module's end
  for (TUserSettingsStore* store : {&never, &cleared}) {
    auto setting = TUserSettingsStore::NewUserSetting("Membrane", "TMeasFLIMFrame");
    EXPECT_FALSE(store->SaveUserSetting(setting, false));
    EXPECT_NE(store->LastError().find("not loaded from a folder"), std::string::npos) << store->LastError();
    EXPECT_NE(setting, nullptr);  // still the caller's
  }
  // Nor does a setting without a file save itself beside the program.
  TUserSetting loose;
  std::string error;
  EXPECT_TRUE(loose.SetPassword("pw", &error));  // kept for its first save
  EXPECT_TRUE(loose.GetHasPassword());
  EXPECT_FALSE(loose.SaveSettings("Membrane.xml", &error));
  EXPECT_NE(error.find("no full file name"), std::string::npos) << error;
  fs::current_path(working);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(temp.Path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"UserSettings"}));
}

}  // namespace
}  // namespace vsk
