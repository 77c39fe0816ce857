// The field-value document: what a load applies and skips, the start-up from
// "LastKnownGood.xml" with the release of the safety-bus thread, and the shut-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/FieldValues.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Counts the rounds of the keep-alive thread: the first one starts only once it was released.
class CountingKeepAliveClock : public TKeepAliveClock {
 public:
  int64_t NowMs() override { return MonotonicMs(); }
  // The round is counted before the wait, so a test sees it at once and not after the wait has run
  // out. The waiting itself is real and ends early when the event is set.
  bool WaitFor(ManualResetEvent& Event, int64_t Ms) override {
    {
      std::lock_guard lock(FLock);
      ++FRounds;
    }
    FChanged.notify_all();
    return Event.WaitFor(std::chrono::milliseconds(Ms));
  }
  // The predicate also covers a round that came before this call, whose notification nobody was
  // waiting for. The result is false only if no round has come by the deadline.
  bool WaitForRound(std::chrono::milliseconds Deadline) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, Deadline, [this] { return FRounds > 0; });
  }
  int Rounds() {
    std::lock_guard lock(FLock);
    return FRounds;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int FRounds = 0;
};

class FieldValues : public SystemTest {
 protected:
  // The existing thread is freed before the new one is created, so that the one under test runs on
  // the counting clock. Creating it does not start it; the start-up tests do that themselves. The
  // cached data folder is dropped so that a path found by an earlier test is not used again.
  void SetUp() override {
    SystemTest::SetUp();
    FreeSecureBusMasterThread();
    CreateSecureBusMasterThread(FClock);
    ClearDataFolderCache();
  }
  void TearDown() override {
    SystemTest::TearDown();
    ClearDataFolderCache();
  }

  // A laser, a shutter, a side port and a filter wheel on the fake library; the laser is on,
  // the shutter open, the side port at 2 and the wheel at 3.
  void LoadInstrument() {
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& driver = library.AddDevice("Driver");
    FakeAutomationLibrary::AddField(driver, "Intensity", vtFloat, 0, 100).Float = 12.34f;
    FakeAutomationLibrary::AddField(driver, "Output", vtBool).Bool = true;
    FakeAutomationLibrary::AddField(driver, "CW", vtBool);
    FakeAutoDevice& shutter = library.AddDevice("Shutter");
    FakeAutomationLibrary::AddField(shutter, "Open", vtBool).Bool = true;
    FakeAutoDevice& port = library.AddDevice("Port");
    FakeAutomationLibrary::AddField(port, "Position", vtInt, 0, 3).Int = 2;
    FakeAutoDevice& wheel = library.AddDevice("Wheel");
    FakeAutomationLibrary::AddField(wheel, "Position", vtInt, 0, 11).Int = 3;
    // The last argument makes the temperature read-only. It stands in the documents like the other
    // fields, but a load must not send it.
    FakeAutomationLibrary::AddField(wheel, "Temperature", vtFloat, 0, 100, ftMain, true);
    library.State().FinishAtOnce = true;
    library.Bind();
    // The names in the tree differ from those in the library: the head is "Head" here and "Driver"
    // there. Documents carry both names, while the recorded writes show the library's, so the
    // expectations below read "Driver/Output" and not "Head/Output".
    LoadSystem(
        "<TLCU Name=\"L\"><TLaserAssembly Name=\"LA\" Wavelength=\"640\"><TLaserHead Name=\"Head\" "
        "DBDeviceName=\"Driver\" HeadName=\"LDH 640\"><TLaserIntensity DBFieldName=\"Intensity\"/>"
        "<TLaserEnabled DBFieldName=\"Output\"/><TLaserCW DBFieldName=\"CW\"/></TLaserHead></TLaserAssembly>"
        "<TShutter Name=\"Shut\" DBDeviceName=\"Shutter\"><TEnabled DBFieldName=\"Open\"/></TShutter></TLCU>"
        "<TContainer Name=\"U\"><TSidePort Name=\"Side\" DBDeviceName=\"Port\"><TPosition "
        "DBFieldName=\"Position\"/>"
        "</TSidePort><TFilterWheel Name=\"FW\" DBDeviceName=\"Wheel\"><TPosition DBFieldName=\"Position\"/>"
        "<TAutomationField DBFieldName=\"Temperature\"/></TFilterWheel></TContainer>");
    // Writes made while the configuration loads are dropped here, so that the tests see only what
    // their own step sends.
    FFake->State().Writes.clear();
  }
  // The writes since the last call, as "Device/Field=Value", and the transactions they used.
  std::vector<std::string> TakeWrites(std::set<uint64_t>* transactions = nullptr) {
    // Taking the writes also empties the record, so a second call reports only what came after the
    // first. The result keeps the order of writing, which several tests rely on. A transaction
    // number of 0 stands for a write outside any transaction.
    std::vector<std::string> result;
    std::lock_guard lock(FFake->State().Lock);
    for (const FakeAutoWrite& w : FFake->State().Writes) {
      result.push_back(w.Device + "/" + w.Field + "=" + w.Value);
      if (transactions != nullptr) transactions->insert(w.Transaction);
    }
    FFake->State().Writes.clear();
    return result;
  }
  // The variable alone is not enough: a folder that was already looked up stays in the cache, so
  // the cache is cleared after the variable is set.
  void UseDataFolder() {
    FData.emplace("VESKARON_DATA", FFolder.Path().c_str());
    ClearDataFolderCache();
  }

  // Besides values that can be applied, the document holds three that must be skipped in every
  // load: the read-only temperature, a field the wheel does not have, and a device entry without a
  // Name. If that last entry were matched by its library name alone, the wheel would end at 7
  // instead of 5.
  static constexpr char kValues[] =
      "<DVAutomationValues Version=\"1.0\">"
      "<Device Name=\"Head\" DBDeviceName=\"Driver\"><Field DBFieldName=\"Intensity\" Value=\"50\"/>"
      "<Field DBFieldName=\"Output\" Value=\"True\"/></Device>"
      "<Device Name=\"Shut\" DBDeviceName=\"Shutter\"><Field DBFieldName=\"Open\" Value=\"True\"/></Device>"
      "<Device Name=\"Side\" DBDeviceName=\"Port\"><Field DBFieldName=\"Position\" Value=\"3\"/></Device>"
      "<Device Name=\"FW\" DBDeviceName=\"Wheel\"><Field DBFieldName=\"Position\" Value=\"5\"/>"
      "<Field DBFieldName=\"Temperature\" Value=\"20\"/><Field DBFieldName=\"Unknown\" Value=\"1\"/></Device>"
      "<Device DBDeviceName=\"Wheel\"><Field DBFieldName=\"Position\" Value=\"7\"/></Device>"
      "</DVAutomationValues>";

  CountingKeepAliveClock FClock;
  std::optional<ScopedEnv> FData;
};

// FromNode chooses between the two overloads, an XML node of the user settings or a file path.
// Writes lists what must reach the library, in order.
struct LoadCase {
  const char* Name;
  bool FromNode;
  bool Exclusive;
  std::vector<std::string> Writes;
};

class LoadedValues : public FieldValues, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadedValues, ApplyOnlyTheFieldsTheLoadMayChangeInOneTransaction) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  const LoadCase& c = GetParam();
  std::string msg;
  bool loaded = false;
  pugi::xml_document settings;
  if (c.FromNode) {
    // The size is reduced by one to leave out the terminating zero of the array. The values become
    // a child of the Settings element, so the load has to find them below the node it is given.
    ASSERT_TRUE(settings.append_child("Settings").append_buffer(kValues, sizeof kValues - 1));
    loaded = FDVAI->LoadAutomationValues(settings.document_element(), msg, c.Exclusive);
  } else {
    loaded = FDVAI->LoadAutomationValues(Write(kValues, "values.xml"), msg, c.Exclusive);
  }
  EXPECT_TRUE(loaded) << msg;
  std::set<uint64_t> transactions;
  EXPECT_EQ(TakeWrites(&transactions), c.Writes);
  // One number in the set, and that number not 0, together show that all the writes shared one
  // real transaction.
  EXPECT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions.count(0), 0u) << "nothing is written outside the transaction";
}

// The same document gives three results. A file leaves the laser and the shutter alone, user
// settings add the laser's intensity and output but still not the shutter, and an exclusive load
// moves only the side port. A saved "on" or "open" in a file therefore never switches on the laser
// or opens the shutter.
const LoadCase kLoads[] = {
    {"FromAFileNoLaserOrShutter", false, false, {"Port/Position=3", "Wheel/Position=5"}},
    {"FromUserSettingsTheLaserToo",
     true,
     false,
     {"Driver/Intensity=50.000000", "Driver/Output=True", "Port/Position=3", "Wheel/Position=5"}},
    {"ExclusiveOnlyTheSidePort", false, true, {"Port/Position=3"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, LoadedValues, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.Name); });

struct RefusedCase {
  const char* Name;
  const char* Text;  // null: no file
  const char* Message;
};

class RefusedValues : public FieldValues, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedValues, ApplyNothingAndSayWhy) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  // For the case without text the path is built but nothing is written there, so the load meets a
  // file that does not exist.
  const std::string path =
      GetParam().Text != nullptr ? Write(GetParam().Text, "values.xml") : (FFolder / "values.xml").string();
  std::string msg;
  EXPECT_FALSE(FDVAI->LoadAutomationValues(path, msg, false));
  std::string expected = GetParam().Message;
  if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
  // Only the beginning is compared, because some messages go on with details, such as the parser's
  // own words after "Message: ". The placeholder has been replaced by the real path before.
  EXPECT_EQ(msg.substr(0, expected.size()), expected);
  EXPECT_TRUE(TakeWrites().empty());
}

// Only version 1.0 is accepted, so 1.1 is refused although it is newer. The last case leaves the
// root element open, which makes the parser fail instead of the checks that follow it.
const RefusedCase kRefused[] = {
    {"NoVersion", "<DVAutomationValues><Device/></DVAutomationValues>",
     "Version information missing in file to load automation values from"},
    {"WrongVersion", "<DVAutomationValues Version=\"1.1\"/>",
     "Wrong version in file to load automation values from"},
    {"OtherRoot", "<Values Version=\"1.0\"/>", "No BASE-Node assigned in SetAutomationValues(...)"},
    {"Missing", nullptr, "%s does not exist"},
    {"Broken", "<DVAutomationValues Version=\"1.0\">",
     "An exception occured during loading of %s; Message: "},
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedValues, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.Name); });

// The field holds 12.34 as a single-precision number, whose nearest value printed with 15 digits
// is 12.3400001525879. Saving these digits, and not a rounded 12.34, lets the load arrive at the
// same number again.
TEST_F(FieldValues, SavedValuesKeepSinglePrecisionAndLoadBackUnchanged) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  pugi::xml_document doc;
  ASSERT_TRUE(FDVAI->SaveAutomationValues(doc.append_child("Node")));
  const pugi::xml_node values = doc.child("Node").child("DVAutomationValues");
  EXPECT_STREQ(values.attribute("Version").value(), "1.0");
  const pugi::xml_node head = values.find_child_by_attribute("Device", "Name", "Head");
  EXPECT_STREQ(head.attribute("DBDeviceName").value(), "Driver");
  EXPECT_STREQ(head.find_child_by_attribute("Field", "DBFieldName", "Intensity").attribute("Value").value(),
               "12.3400001525879");
  EXPECT_STREQ(head.find_child_by_attribute("Field", "DBFieldName", "Output").attribute("Value").value(),
               "True");
  // The power at the sample has not been worked out yet: no made-up "-1.00 µW" stands for it.
  EXPECT_FALSE(head.find_child_by_attribute("Field", "DBFieldName", "Intensity").attribute("ValueString"));
  std::string msg;
  // Loading from a node applies the laser as well. Values that already match, such as the side
  // port at 2, are sent all the same; the shutter is saved but not applied.
  EXPECT_TRUE(FDVAI->LoadAutomationValues(doc.child("Node"), msg, false)) << msg;
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"Driver/Intensity=12.340000", "Driver/Output=True", "Driver/CW=False",
                                      "Port/Position=2", "Wheel/Position=3"}))
      << "the read-only temperature is not sent";
}

TEST_F(FieldValues, TheStartUpWithoutLastKnownGoodReleasesTheSafetyBusThread) {
  UseDataFolder();
  SecureBusMasterThread()->Start();
  // The thread has been started but must not have made a round yet. This check can only miss an
  // early round on a slow machine; it cannot fail a thread that is properly held.
  EXPECT_FALSE(FClock.WaitForRound(std::chrono::milliseconds(50))) << "held until the start-up";
  std::string msg;
  // A missing file makes the start-up return false, but the thread must be released all the same,
  // or its keep-alive rounds would never begin.
  EXPECT_FALSE(FDVAI->StartUp(msg));
  EXPECT_EQ(msg, "LastKnownGood.xml does not exist.");
  // Ten minutes is only the upper limit for a very slow machine; the wait returns with the first
  // round.
  EXPECT_TRUE(FClock.WaitForRound(std::chrono::minutes(10)));
}

TEST_F(FieldValues, TheStartUpAppliesLastKnownGoodAndReleasesTheSafetyBusThread) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  UseDataFolder();
  Write(kValues, kLastKnownGoodFileName);
  SecureBusMasterThread()->Start();
  std::string msg;
  EXPECT_TRUE(FDVAI->StartUp(msg)) << msg;
  // The file says that the laser is on and the shutter open, yet neither is written: the start-up
  // follows the same rule as any load from a file.
  EXPECT_EQ(TakeWrites(), (std::vector<std::string>{"Port/Position=3", "Wheel/Position=5"}));
  EXPECT_TRUE(FClock.WaitForRound(std::chrono::minutes(10)));
}

// The laser output goes off before its intensity is set to 0, then the shutter closes and the side
// port moves to 1. The filter wheel is not touched. The saved file must show the state before
// these writes, with the side port at 2 and not at 1.
TEST_F(FieldValues, TheShutDownSavesTheWorkingStateThenSwitchesOffInOneTransaction) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  UseDataFolder();
  ASSERT_TRUE(FDVAI->ShutDown());
  std::set<uint64_t> transactions;
  EXPECT_EQ(TakeWrites(&transactions),
            (std::vector<std::string>{"Driver/Output=False", "Driver/Intensity=0.000000",
                                      "Shutter/Open=False", "Port/Position=1"}));
  EXPECT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions.count(0), 0u);

  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file((FFolder / kLastKnownGoodFileName).c_str()));
  const pugi::xml_node values = saved.child("DVAutomationValues");
  // In pugixml a search that finds nothing gives an empty node and then an empty text, so a
  // missing device fails the comparison instead of crashing the test.
  const auto value = [&](const char* device, const char* field) {
    return std::string(values.find_child_by_attribute("Device", "Name", device)
                           .find_child_by_attribute("Field", "DBFieldName", field)
                           .attribute("Value")
                           .value());
  };
  EXPECT_EQ(value("Head", "Output"), "True") << "saved before the laser went off";
  EXPECT_EQ(value("Side", "Position"), "2");
  EXPECT_EQ(value("Shut", "Open"), "True");
}

// A user who closes the program and a terminate signal both find the instrument safe before the
// save is tried; a save that fails is told after that, in a box or (unattended) in the log only.
struct FailedSaveCase {
  const char* Name;
  bool Unattended;
};

class FailedSave : public FieldValues, public ::testing::WithParamInterface<FailedSaveCase> {};

// Remembers how many writes had reached the library when the user was told.
class WritesAtMessageUI : public RecordingUI {
 public:
  explicit WritesAtMessageUI(FakeAutomationState& State) : FState(State) {}
  // The number of writes is taken at the moment of the message. Looking at the record after the
  // shut-down could not tell whether the message came before or after the instrument was made
  // safe.
  void ShowMessage(const std::string& Text) override {
    RecordingUI::ShowMessage(Text);
    std::lock_guard lock(FState.Lock);
    WritesAtMessage.push_back(FState.Writes.size());
  }
  std::vector<size_t> WritesAtMessage;

 private:
  FakeAutomationState& FState;
};

TEST_P(FailedSave, LeavesTheInstrumentSafeFirstAndTellsTheFailureAfterwards) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  UseDataFolder();
  // A folder in the way of the file: the rename into place fails.
  std::filesystem::create_directories(FFolder.Path() / kLastKnownGoodFileName / "in the way");
  // The recorder is created only now because it keeps a reference to the state of the fake
  // library, which exists once the instrument is loaded.
  std::optional<WritesAtMessageUI> ui;
  ui.emplace(FFake->State());
  {
    std::lock_guard lock(FFake->State().Lock);
    // Earlier lines are dropped so that the line looked for below can only come from this
    // shut-down.
    FFake->State().LogLines.clear();
  }
  // The result tells whether the instrument went idle, not whether the file was saved, so it is
  // true here although the save fails.
  EXPECT_TRUE(FDVAI->ShutDown(GetParam().Unattended)) << "the instrument went idle all the same";
  EXPECT_EQ(TakeWrites(), (std::vector<std::string>{"Driver/Output=False", "Driver/Intensity=0.000000",
                                                    "Shutter/Open=False", "Port/Position=1"}));
  std::vector<std::string> logLines;
  {
    std::lock_guard lock(FFake->State().Lock);
    logLines = FFake->State().LogLines;
  }
  const auto logged = [&](const std::string& text) {
    return std::any_of(logLines.begin(), logLines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // The log names the file and the reason in both cases.
  EXPECT_TRUE(logged("Could not save LastKnownGood.xml (" +
                     (FFolder.Path() / kLastKnownGoodFileName).string() + "): "))
      << ::testing::PrintToString(logLines);
  if (GetParam().Unattended) {
    EXPECT_TRUE(ui->Messages.empty()) << "nobody is asked on a terminate signal";
  } else {
    EXPECT_EQ(ui->Messages, std::vector<std::string>{"Could not save LastKnownGood.xml"});
    // The four are the laser output, its intensity, the shutter and the side port. A smaller
    // number would mean that the box appeared, and held up the shut-down, with part of the
    // instrument still on.
    EXPECT_EQ(ui->WritesAtMessage, std::vector<size_t>{4u}) << "told only once the instrument was safe";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave,
                         ::testing::Values(FailedSaveCase{"ClosedByTheUser", false},
                                           FailedSaveCase{"TerminateSignal", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FieldValues, SavingTheValuesReplacesTheFileWholeInsteadOfWritingIntoIt) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  const std::filesystem::path file = FFolder.Path() / kLastKnownGoodFileName;
  // The unnamed stream is closed at the end of this statement, so the old content is complete on
  // disk before the reader opens the file.
  std::ofstream(file, std::ios::binary) << kValues;
  // A reader of the earlier state (as the file is after a crash or a full disk half-way) keeps it
  // whole: the new state arrives under the name by a rename, never by emptying the old file.
  std::ifstream earlier(file, std::ios::binary);
  ASSERT_TRUE(FDVAI->SaveAutomationValues(file.string()));
  // The reader was opened before the save and reads only now. If the save had written into the
  // same file, it would find the new text here.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), kValues);
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file(file.c_str()));
  EXPECT_TRUE(saved.child("DVAutomationValues").find_child_by_attribute("Device", "Name", "Head"));
  // No temporary is left beside it, and a save that cannot be made says so.
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // The folder "missing" does not exist and the save does not create it, so it must return false.
  EXPECT_FALSE(FDVAI->SaveAutomationValues((FFolder.Path() / "missing" / "x.xml").string()));
}

struct LEDCase {
  const char* Name;
  const char* Document;  // the pinhole LED's value in the document; null: none
  std::vector<std::string> Writes;
};

class PinholeLED : public FieldValues, public ::testing::WithParamInterface<LEDCase> {};

TEST_P(PinholeLED, IsInTheBeamPathWhileTheValuesAreApplied) {
  FakeAutomationLibrary& library = FFake.emplace();
  FakeAutoDevice& led = library.AddDevice("LED");
  // The LED starts out of the path, so the first write of each case is a real change made by the
  // load and not by the document.
  FakeAutomationLibrary::AddField(led, "InPath", vtBool).Bool = false;
  FakeAutomationLibrary::AddField(led, "Brightness", vtFloat);
  FakeAutoDevice& wheel = library.AddDevice("Wheel");
  FakeAutomationLibrary::AddField(wheel, "Position", vtInt, 0, 11);
  library.State().FinishAtOnce = true;
  library.Bind();
  LoadSystem(
      "<TMOU Name=\"MOU\"><TConfocalUnit Name=\"CU\"><TPinholeLED Name=\"PLED\" DBDeviceName=\"LED\">"
      "<TEnabled DBFieldName=\"InPath\"/><TBrightness DBFieldName=\"Brightness\"/></TPinholeLED>"
      "</TConfocalUnit></TMOU><TFilterWheel Name=\"FW\" DBDeviceName=\"Wheel\"><TPosition "
      "DBFieldName=\"Position\"/></TFilterWheel>");
  // Only the writes of the load under test are to be compared, so those made while loading the
  // configuration are dropped.
  FFake->State().Writes.clear();
  std::string document =
      "<DVAutomationValues Version=\"1.0\"><Device Name=\"FW\" DBDeviceName=\"Wheel\"><Field "
      "DBFieldName=\"Position\" Value=\"4\"/></Device>";
  if (GetParam().Document != nullptr)
    document +=
        std::string("<Device Name=\"PLED\" DBDeviceName=\"LED\"><Field DBFieldName=\"InPath\" Value=\"") +
        GetParam().Document + "\"/></Device>";
  document += "</DVAutomationValues>";
  std::string msg;
  EXPECT_TRUE(FDVAI->LoadAutomationValues(Write(document, "values.xml"), msg, false)) << msg;
  EXPECT_EQ(TakeWrites(), GetParam().Writes);
}

// Both cases begin with the LED going in, and the wheel moves only after that. Without a value in
// the document the LED returns to False, where it was before; with "True" in the document the last
// write is True, so the document wins over the earlier state.
const LEDCase kLED[] = {
    {"OutAgainAfterwards", nullptr, {"LED/InPath=True", "Wheel/Position=4", "LED/InPath=False"}},
    {"TheDocumentsValueAfterwards", "True", {"LED/InPath=True", "Wheel/Position=4", "LED/InPath=True"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, PinholeLED, ::testing::ValuesIn(kLED),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk::test
