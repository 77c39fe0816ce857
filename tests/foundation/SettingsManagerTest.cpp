/*
 * Tests the settings store against real files in a temporary folder. A setting is registered under
 * a group and a name with its default, and the handle returned then gives access to its value. The
 * constructor loads the file and the destructor saves it, so the inner braces around a store are
 * part of a test: what follows them sees the saved file. A loaded value can be read through a
 * handle only after its setting is registered again. Further tests cover conversions, exchange
 * with other XML documents, and what becomes of files that cannot be read or written.
 */
#include "foundation/SettingsManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <fstream>

#include "foundation/HandOver.h"
#include "foundation/Logging.h"
#include "tests/foundation/FakeLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the file is complete when a store opens it.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Sorted, because a directory iterator gives its entries in no particular order.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsTest : public ::testing::Test {
 protected:
  test::TempFolder FTemp;
  // Declared after FTemp because its initializer uses it, and members are initialized in order of
  // declaration. No file exists at this path until a test or a store writes one.
  std::string FFile = (FTemp / "DefaultSettings.xml").string();
};

TEST_F(SettingsTest, ValuesSurviveAStoreAndKeepTheFileLayout) {
  {
    TSettingsManager store(FFile);
    const uint64_t offset = store.RegisterInteger("TCSPC", "ExtSyncOffset", 5);
    const uint64_t power = store.RegisterFloat("Laser", "Power", 1.5);
    const uint64_t name = store.RegisterString("GUI", "Name", "none");
    const uint64_t shown = store.RegisterBool("GUI", "Shown", false);
    // The second argument is the caller's own fallback for a failed access. Choosing one that
    // differs from the registered default of 5 tells the two apart.
    EXPECT_EQ(store.GetInteger(offset, -1), 5);
    EXPECT_TRUE(store.SetInteger(offset, -12));
    EXPECT_TRUE(store.SetFloat(power, 0.1));
    EXPECT_TRUE(store.SetString(name, "Bl\xC3\xA4u <&> \"x\""));
    EXPECT_TRUE(store.SetBool(shown, true));
    auto levels = std::make_unique<TIntArraySetting>(-100);
    // The store takes the object over, so this plain pointer is the way to reach it afterwards. It
    // is valid only as long as the store keeps the setting.
    TIntArraySetting* array = levels.get();
    std::unique_ptr<TSettingsClass> object = std::move(levels);
    EXPECT_NE(store.RegisterSettingsObject("TCSPC", "TriggerLevel", object), kNoSetting);
    EXPECT_EQ(object, nullptr);  // taken over
    // Writing index 1 of an empty array grows it to two entries, and index 0 takes the default of
    // -100 seen in the file below.
    array->SetValues(1, 250);
  }
  // TriggerLevel was registered last but stands in the TCSPC group that already existed. A true is
  // written as -1, and 0.1 shows the digits of its single-precision value. Of the special
  // characters, > is left as it is.
  EXPECT_EQ(test::ReadFileText(FFile),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<SettingsList>\n"
            "\t<Group name=\"TCSPC\">\n"
            "\t\t<Setting name=\"ExtSyncOffset\" value=\"-12\" type=\"Int\" />\n"
            "\t\t<Setting name=\"TriggerLevel\" type=\"Int\">\n"
            "\t\t\t<Values count=\"2\">\n"
            "\t\t\t\t<Value idx=\"0\" value=\"-100\" />\n"
            "\t\t\t\t<Value idx=\"1\" value=\"250\" />\n"
            "\t\t\t</Values>\n"
            "\t\t</Setting>\n"
            "\t</Group>\n"
            "\t<Group name=\"Laser\">\n"
            "\t\t<Setting name=\"Power\" value=\"0.100000001490116\" type=\"Float\" />\n"
            "\t</Group>\n"
            "\t<Group name=\"GUI\">\n"
            "\t\t<Setting name=\"Name\" value=\"Bl\xC3\xA4u &lt;&amp;> &quot;x&quot;\" type=\"String\" />\n"
            "\t\t<Setting name=\"Shown\" value=\"-1\" type=\"Bool\" />\n"
            "\t</Group>\n"
            "</SettingsList>\n");
  // Saving leaves no temporary or backup file behind.
  EXPECT_EQ(FilesIn(FTemp.Path()), std::vector<std::string>{"DefaultSettings.xml"});

  // A later run registers only some of them: the others stay in the file unchanged.
  {
    // ExtSyncOffset and Shown are not registered here, yet this store saves at its end as well.
    // The third store shows that they came through that save.
    TSettingsManager store(FFile);
    const uint64_t power = store.RegisterFloat("Laser", "Power", 9);
    EXPECT_EQ(store.GetFloat(power, -1), static_cast<double>(0.1f));  // single precision
    const uint64_t name = store.RegisterString("GUI", "Name", "none");
    EXPECT_EQ(store.GetString(name, ""), "Bl\xC3\xA4u <&> \"x\"");
    // The registered default is kept apart from the value that was loaded.
    EXPECT_EQ(store.GetStringDefault(name, ""), "none");
  }
  TSettingsManager store(FFile);
  EXPECT_EQ(store.GetInteger(store.RegisterInteger("TCSPC", "ExtSyncOffset", 5), 0), -12);
  EXPECT_TRUE(store.GetBool(store.RegisterBool("GUI", "Shown", false), false));
}

// The values lie beyond 32 bits, from 2147483648, one above the largest int32_t, to both ends of
// int64_t. INT64_MIN has no positive counterpart, so it fails in a reader that parses the digits
// first and negates them afterwards.
TEST_F(SettingsTest, IntegersKeepAll64Bits) {
  const int64_t values[] = {5000000000, -(int64_t{1} << 40), INT64_MAX, INT64_MIN, 2147483648};
  for (int64_t v : values) {
    {
      TSettingsManager store(FFile);
      store.SetInteger(store.RegisterInteger("G", "Big", 0), v);
    }
    TSettingsManager store(FFile);
    EXPECT_EQ(store.GetInteger(store.RegisterInteger("G", "Big", 0), 0), v);
  }
}

TEST_F(SettingsTest, UnreadableStoredValuesGiveTheDefaults) {
  // Each value is unreadable for its own type: letters for a number, a decimal comma, a word for a
  // switch, and a missing value attribute. None of them may stop the rest from loading.
  WriteFile(FFile,
            "<SettingsList><Group name='G'>"
            "<Setting name='I' value='abc' type='Int'/>"
            "<Setting name='F' value='1,5' type='Float'/>"
            "<Setting name='B' value='yes' type='Bool'/>"
            "<Setting name='S' type='String'/>"
            "<Setting name='A' type='Int'><Values count='999999999'><Value idx='1' value='x'/>"
            "<Value idx='-1' value='5'/><Value idx='2000000' value='5'/></Values></Setting>"
            "</Group></SettingsList>");
  TSettingsManager store(FFile);
  EXPECT_EQ(store.GetInteger(store.RegisterInteger("G", "I", 3), 0), 3);
  EXPECT_EQ(store.GetFloat(store.RegisterFloat("G", "F", 2.25), 0), 2.25);
  EXPECT_TRUE(store.GetBool(store.RegisterBool("G", "B", true), false));
  EXPECT_EQ(store.GetString(store.RegisterString("G", "S", "d"), ""), "d");
  std::unique_ptr<TSettingsClass> object = std::make_unique<TIntArraySetting>(7);
  // Taken before the registration, which empties the owning pointer.
  auto* array = static_cast<TIntArraySetting*>(object.get());
  store.RegisterSettingsObject("G", "A", object);
  EXPECT_EQ(array->GetNumValues(), 3);  // a damaged count is bounded by the entries listed
  // The entry for index 1 holds "x", so it reads as the default. The entries at -1 and 2000000 lie
  // outside the three values and do not enlarge the array.
  EXPECT_EQ(array->GetValues(1), 7);
}

TEST_F(SettingsTest, RegistrationErrors) {
  TSettingsManager store(FFile);
  const uint64_t offset = store.RegisterInteger("TCSPC", "Offset", 1);
  EXPECT_NE(offset, kNoSetting);
  // Group and name together are the key. A second registration is refused even with another type,
  // and the first handle stays valid.
  EXPECT_EQ(store.RegisterFloat("TCSPC", "Offset", 2), kNoSetting);
  EXPECT_EQ(store.LastError(), "Settings with group TCSPC and name Offset is already registered.");
  EXPECT_EQ(store.GetSettingsHandle("TCSPC", "Offset"), offset);
  EXPECT_EQ(store.GetSettingsHandle("tcspc", "Offset"), kNoSetting);  // exact case
  // An empty pointer is refused like a duplicate, with kNoSetting.
  std::unique_ptr<TSettingsClass> none;
  EXPECT_EQ(store.RegisterSettingsObject("a", "b", none), kNoSetting);
  std::unique_ptr<TSettingsClass> twice = std::make_unique<TStringSetting>("x");
  EXPECT_EQ(store.RegisterSettingsObject("TCSPC", "Offset", twice), kNoSetting);
  // Ownership passes only on success, so a caller can still use or free an object that was
  // refused.
  EXPECT_NE(twice, nullptr);  // stays the caller's
}

TEST_F(SettingsTest, TypedAccessConvertsOrFails) {
  TSettingsManager store(FFile);
  const uint64_t f = store.RegisterFloat("G", "F", 0);
  const uint64_t i = store.RegisterInteger("G", "I", 7);
  const uint64_t b = store.RegisterBool("G", "B", true);
  const uint64_t s = store.RegisterString("G", "S", "x");

  struct Case {
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Although integer settings hold
    // 64 bits, a float is rounded only within the 32-bit range, so 3e9 fails. 2147483647 has to
    // come through exactly, which a single-precision value could not hold.
    double stored;
    int64_t expected;  // -99: the caller's default
  } rounding[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2147483647, 2147483647}, {3e9, -99}, {-3e9, -99}};
  for (const Case& c : rounding) {
    store.SetFloat(f, c.stored);
    EXPECT_EQ(store.GetInteger(f, -99), c.expected) << c.stored;
  }
  // Left by the last case, -3e9.
  EXPECT_EQ(store.LastError(),
            "Setting has wrong type: TFloatSetting expected Int (and out of range to round)");

  EXPECT_EQ(store.GetFloat(i, 0), 7.0);
  // An integer setting takes a float by the same rounding, so 4.5 becomes 4. A value out of range
  // is refused and the 4 stays.
  EXPECT_TRUE(store.SetFloat(i, 4.5));
  EXPECT_EQ(store.GetInteger(i, 0), 4);
  EXPECT_FALSE(store.SetFloat(i, 1e12));
  EXPECT_EQ(store.GetInteger(i, 0), 4);
  EXPECT_TRUE(store.SetInteger(f, 12));
  EXPECT_EQ(store.GetFloat(f, 0), 12.0);
  // Still the 7 of the registration, whatever has been set since.
  EXPECT_EQ(store.GetIntegerDefault(i, -1), 7);

  // Each call is written to give false on failure. For the reads this means that the caller's
  // fallback came back or that no object was found.
  struct Mismatch {
    std::function<bool()> call;
    const char* error;
  } mismatches[] = {
      {[&] { return store.SetBool(i, true); }, "Setting has wrong type: TIntSetting expected Bool"},
      {[&] { return store.SetString(b, "y"); }, "Setting has wrong type: TBooleanSetting expected String"},
      {[&] { return store.SetInteger(s, 1); }, "Setting has wrong type: TStringSetting expected Int"},
      {[&] { return store.SetFloat(b, 1); }, "Setting has wrong type: TBooleanSetting expected Float"},
      {[&] { return store.GetString(f, "dflt") != "dflt"; },
       "Setting has wrong type: TFloatSetting expected String"},
      {[&] { return store.GetBool(kNoSetting, false); }, "Setting not found, illegal Handle"},
      {[&] { return store.SetInteger(s + 1000, 1); }, "Setting not found, illegal Handle"},
      {[&] { return store.GetSettingsObject(12345) != nullptr; }, "Setting not found, illegal Handle"},
  };
  for (const Mismatch& m : mismatches) {
    EXPECT_FALSE(m.call()) << m.error;
    // Compared after each call, since the next failure overwrites the message.
    EXPECT_EQ(store.LastError(), m.error);
  }
  EXPECT_EQ(store.GetString(s, ""), "x");  // a failure changes nothing
  EXPECT_TRUE(store.GetBool(b, false));
}

TEST_F(SettingsTest, ArraysGrowWithTheirDefault) {
  WriteFile(
      FFile,
      "<SettingsList><Group name='TCSPC'><Setting name='TriggerLevel' type='Int'><Values count='2'>"
      "<Value idx='0' value='-50'/><Value idx='1' value='60'/></Values></Setting></Group></SettingsList>");
  TSettingsManager store(FFile);
  std::unique_ptr<TSettingsClass> object = std::make_unique<TIntArraySetting>(0);
  auto* array = static_cast<TIntArraySetting*>(object.get());
  store.RegisterSettingsObject("TCSPC", "TriggerLevel", object);
  ASSERT_EQ(array->GetNumValues(), 2);
  // New entries take the default in force when the array grows. Raising the count from 2 to 4
  // fills indexes 2 and 3 with -100, and the later change to 0 does not touch them.
  array->SetDefaultValue(-100);
  array->SetNumValues(4);
  array->SetDefaultValue(0);
  EXPECT_EQ(array->GetValues(0), -50);
  EXPECT_EQ(array->GetValues(1), 60);
  EXPECT_EQ(array->GetValues(2), -100);
  EXPECT_EQ(array->GetValues(3), -100);
  EXPECT_EQ(array->GetValues(4), 0);  // outside: the default now
  array->SetValues(-1, 5);            // ignored
  // Grows the array from 4 to 6 entries. Index 4 is filled with the present default, 0.
  array->SetValues(5, 9);
  EXPECT_EQ(array->GetNumValues(), 6);
  EXPECT_EQ(array->GetValues(4), 0);
}

TEST_F(SettingsTest, GroupsAreRenamedAndSettingsRemoved) {
  {
    TSettingsManager store(FFile);
    const uint64_t a = store.RegisterInteger("Old", "A", 1);
    store.RegisterInteger("Old", "B", 2);
    store.RemoveDefaultSetting(a);
    store.RemoveDefaultSetting(a);  // a stale handle does nothing
    EXPECT_EQ(store.GetSettingsHandle("Old", "A"), kNoSetting);
    store.RenameSettingGroup("Old", "New");
    // The rename moves the setting itself, so it is found under the new group without being
    // registered again.
    EXPECT_NE(store.GetSettingsHandle("New", "B"), kNoSetting);
    EXPECT_NE(store.RegisterInteger("Old", "B", 3), kNoSetting);  // the old name is free again
  }
  const std::string text = test::ReadFileText(FFile);
  EXPECT_EQ(text.find("name=\"A\""), std::string::npos);
  // B comes first in the renamed group with its value of 2, not the 3 registered later under the
  // old name.
  EXPECT_NE(text.find("<Group name=\"New\">\n\t\t<Setting name=\"B\" value=\"2\""), std::string::npos)
      << text;
}

// An element that repeats its "name" belongs to the setting of its first: saving the setting
// its second names wrote into it, and the other setting read that value back (found by the
// fuzzer: a name of "2" came back as "-1", the saved true of the switch).
TEST_F(SettingsTest, AnElementNamedTwiceBelongsToItsFirstNameOnly) {
  // The value "2" would read as true for a switch and is also valid text, so either setting could
  // claim this element.
  WriteFile(FFile,
            "<SettingsList><Group name=\"GUI\">"
            "<Setting name=\"Name\" type=\"String\" name=\"Shown\" value=\"2\" type=\"Bool\" />"
            "</Group><Group name=\"Old\" name=\"Other\" /></SettingsList>");
  {
    TSettingsManager store(FFile);
    const uint64_t name = store.RegisterString("GUI", "Name", "none");
    const uint64_t shown = store.RegisterBool("GUI", "Shown", false);
    // The only element that mentions "Other" belongs to "Old", so this setting needs a group of
    // its own.
    store.RegisterInteger("Other", "C", 7);
    EXPECT_EQ(store.GetString(name, "?"), "2");
    // The fallback is true, so false can only be the registered default: the element was not taken
    // for Shown.
    EXPECT_FALSE(store.GetBool(shown, true));
    store.SetBool(shown, true);
    // Must rename the new group only. The last check finds the element with two names unchanged in
    // the file.
    store.RenameSettingGroup("Other", "Renamed");
    ASSERT_TRUE(store.SaveSettings()) << store.LastError();
  }
  TSettingsManager again(FFile);
  EXPECT_EQ(again.GetString(again.RegisterString("GUI", "Name", "none"), "?"), "2");
  EXPECT_TRUE(again.GetBool(again.RegisterBool("GUI", "Shown", false), false));
  EXPECT_EQ(again.GetInteger(again.RegisterInteger("Renamed", "C", 0), -1), 7);
  EXPECT_NE(test::ReadFileText(FFile).find("<Group name=\"Old\" name=\"Other\""), std::string::npos);
}

TEST_F(SettingsTest, SubtreesAreExchangedWithOtherDocuments) {
  TSettingsManager store(FFile);
  THandleList handles;
  // AddHandle returns the handle it was given, so registering and listing fit in one expression.
  const uint64_t speed = handles.AddHandle(store.RegisterFloat("Scan", "Speed", 2));
  const uint64_t mode = handles.AddHandle(store.RegisterString("Scan", "Mode", "uni"));
  handles.AddHandle(kNoSetting);  // skipped
  pugi::xml_document config;
  pugi::xml_node base = config.append_child("Measurement");
  EXPECT_FALSE(store.SaveToXML(handles, pugi::xml_node()));
  ASSERT_TRUE(store.SaveToXML(handles, base));
  EXPECT_STREQ(base.child("Group").child("Setting").attribute("value").value(), "2");

  // Both values are changed after the export, so that the import has something to restore.
  store.SetFloat(speed, 8);
  store.SetString(mode, "bi");
  // An element without a registered setting is passed over and does not make the load fail.
  base.child("Group").append_child("Setting").append_attribute("name") = "Unknown";
  EXPECT_FALSE(store.LoadFromXML(pugi::xml_node()));
  ASSERT_TRUE(store.LoadFromXML(base));
  EXPECT_EQ(store.GetFloat(speed, 0), 2);
  EXPECT_EQ(store.GetString(mode, ""), "uni");
  // The settings stay bound to their own elements.
  EXPECT_EQ(store.GetSettingsObject(speed)->BaseNode().root(),
            store.GetSettingsObject(mode)->BaseNode().root());
  // A pugi node does not own its document. A setting bound to the config's nodes would be left
  // dangling once that document is destroyed, so only values may be copied from it.
  EXPECT_NE(store.GetSettingsObject(speed)->BaseNode().root(), config.root());
}

TEST_F(SettingsTest, ADamagedFileIsCopiedAsideAndReplaced) {
  // The wrong closing tag stands on the fourth line, which the message must name. The file must be
  // reported and copied byte for byte.
  const std::string damaged = "<?xml version=\"1.0\"?>\n<SettingsList>\n\t<Group name=\"a\">\n\t</Grop>\n";
  WriteFile(FFile, damaged);
  std::vector<std::string> messages;
  SetSettingsMessageHandler([&](const std::string& text) { messages.push_back(text); });
  {
    TSettingsManager store(FFile);
    // The handler refers to a local vector, so it is removed as soon as the load is done. The one
    // message expected comes from the constructor.
    SetSettingsMessageHandler(nullptr);
    EXPECT_EQ(store.LastError(), "Unable to parse Settings File " + FFile);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        messages[0].rfind("Unable to parse Settings File " + FFile +
                              "\r\nSaving a copy of the setting file to the same folder and loading empty "
                              "settings.\r\n\r\n",
                          0),
        0u)
        << messages[0];
    // The line number is fixed here, while the position is left open.
    EXPECT_NE(messages[0].find("\r\nLine: 4, Position: "), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\r\n</Grop>..."), std::string::npos) << messages[0];
    store.RegisterInteger("Fresh", "Start", 1);
  }
  const auto files = FilesIn(FTemp.Path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "DefaultSettings.xml");
  // DefaultSettings_invalid_yyyymmdd-hhnnss.xml
  EXPECT_EQ(files[1].size(), std::string("DefaultSettings_invalid_20250302-090503.xml").size());
  EXPECT_EQ(files[1].rfind("DefaultSettings_invalid_", 0), 0u);
  EXPECT_EQ(test::ReadFileText(FTemp / files[1]), damaged);
  // At the end the damaged file is replaced by the new settings.
  TSettingsManager again(FFile);
  EXPECT_EQ(again.GetInteger(again.RegisterInteger("Fresh", "Start", 0), 0), 1);
}

TEST_F(SettingsTest, WhenTheCopyFailsTheDamagedFileIsKept) {
  WriteFile(FFile, "<SettingsList><Group>");
  // Folders in the place of every copy name of the next seconds make the copy fail.
  const std::time_t now = std::time(nullptr);
  // Covers one second before now to 30 seconds after it, so the store meets a taken name even if
  // the clock moves on before it makes the copy.
  for (int s = -1; s <= 30; ++s) {
    const std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Does not fail if the folder exists already, which matters where local time repeats an hour.
    std::filesystem::create_directories(FTemp / ("DefaultSettings_invalid_" + std::string(stamp) + ".xml"));
  }
  {
    TSettingsManager store(FFile);
    store.RegisterInteger("G", "I", 1);
    // Without a copy the file is the only record of the old settings, so saving is refused. The
    // check after the braces shows that the destructor keeps to this as well.
    EXPECT_FALSE(store.SaveSettings());
    EXPECT_NE(store.LastError().find("not saved"), std::string::npos) << store.LastError();
  }
  EXPECT_EQ(test::ReadFileText(FFile), "<SettingsList><Group>");
}

namespace {
// Does nothing but must exist: by default SIGALRM ends the process, and an ignored signal would
// interrupt no call.
void IgnoreTimer(int) {}
}  // namespace

TEST_F(SettingsTest, ACopyInterruptedBySignalsIsMadeAgain) {
  // A damaged file large enough that copying it takes many system calls, and a timer signal
  // every 50 microseconds whose handler does not restart what it interrupts.
  std::string damaged = "<SettingsList><Group>";
#if defined(VSK_TSAN)
  damaged += std::string(size_t{1} << 20, ' ');
#else
  // The spaces stand inside elements that are never closed, so the file is both large and damaged.
  damaged += std::string(size_t{4} << 20, ' ');
#endif
  // The previous action is stored so that it can be put back at the end. The handler is valid for
  // the whole process.
  struct sigaction quiet {
  }, previous{};
  quiet.sa_handler = IgnoreTimer;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  ASSERT_EQ(::sigaction(SIGALRM, &quiet, &previous), 0);
#if defined(VSK_TSAN)
  // The thread checker takes each signal at its next safe point at a cost of its own: at 50 µs
  // a loaded machine spends its time in signal handling and the loads hardly move. A signal
  // every millisecond still interrupts its slower copies (of a smaller file).
  itimerval every{{0, 1000}, {0, 1000}}, off{};
  constexpr int kLoads = 10;
#else
  // The first value is the interval and the second the time to the first signal. All zeros in the
  // other timer switch the signals off.
  itimerval every{{0, 50}, {0, 50}}, off{};
  constexpr int kLoads = 30;
#endif
  int notSaved = 0;
  for (int i = 0; i < kLoads; ++i) {
    // Written anew for each round, because the store of the round before replaced it at its end.
    // The timer starts only after this, so the signals fall on the load and its copy and not on
    // the preparation.
    WriteFile(FFile, damaged);
    ::setitimer(ITIMER_REAL, &every, nullptr);
    bool saved;
    {
      TSettingsManager store(FFile);
      ::setitimer(ITIMER_REAL, &off, nullptr);
      store.RegisterInteger("G", "I", 1);
      // A failed copy blocks saving, so the result tells whether the interrupted copy was
      // completed.
      saved = store.SaveSettings();
    }
    notSaved += saved ? 0 : 1;
  }
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(notSaved, 0) << "of " << kLoads << " loads";
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileGivesTheDefaults) {
  // The path exists but cannot be read as a file. The default applies, and saving must fail
  // without removing the folder.
  std::filesystem::create_directory(FFile);
  TSettingsManager store(FFile);
  EXPECT_EQ(store.GetInteger(store.RegisterInteger("G", "I", 4), 0), 4);
  EXPECT_FALSE(store.SaveSettings());
  EXPECT_TRUE(std::filesystem::is_directory(FFile));
}

TEST_F(SettingsTest, NotRootedInSettingsListStartsAfresh) {
  WriteFile(FFile, "<Other><Group name='G'><Setting name='I' value='5'/></Group></Other>");
  {
    TSettingsManager store(FFile);
    // The file is well-formed and holds a 5 under the same group and name, but under another root
    // it does not count.
    EXPECT_EQ(store.GetInteger(store.RegisterInteger("G", "I", 1), 0), 1);
  }
  EXPECT_NE(test::ReadFileText(FFile).find("<SettingsList>"), std::string::npos);
}

TEST_F(SettingsTest, SavingFailuresAreLoggedNotThrown) {
  // The library is loaded before the log starts, so that the log lines reach it and can be read
  // back. The debug level is needed because an empty file name is reported only as a debug
  // message.
  test::FakeLibrary fake("accepted");
  ASSERT_TRUE(fake.Load());
  LogStartup(FTemp.Path().string(), std::vector<std::string>{"-log=debug"});
  // A plain file in the place of the parent folder makes it impossible to create the settings
  // file.
  WriteFile(FTemp / "blocker", "a file where a folder should be");
  {
    TSettingsManager nowhere((FTemp / "blocker" / "GUISettings.xml").string());
    nowhere.RegisterBool("G", "B", true);
    // Declared second and so destroyed first. This fixes the order of the lines: the explicit
    // save, then this destructor, then the error of the other store.
    TSettingsManager unnamed("");
    unnamed.RegisterBool("G", "B", true);
    EXPECT_FALSE(unnamed.SaveSettings());
  }
  EXPECT_EQ(fake.State().Sources.back(), "SettMgmt");
  std::vector<std::pair<int, std::string>> lines;
  // Other parts may log as well, so only the lines of the settings source are counted.
  for (const auto& l : fake.State().Lines)
    if (l.Source == SettingsLogSource()) lines.emplace_back(l.Severity, l.Text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(int(lsDebug), std::string("Filename empty, settings not saved.")));
  EXPECT_EQ(lines[1], lines[0]);  // the unnamed store's destructor
  EXPECT_EQ(lines[2].first, lsError);
  // Only the beginning is compared, so whatever text follows the path may vary.
  EXPECT_EQ(lines[2].second.rfind(
                "unable to save Settings File " + (FTemp / "blocker" / "GUISettings.xml").string(), 0),
            0u)
      << lines[2].second;
}

}  // namespace
}  // namespace vsk
