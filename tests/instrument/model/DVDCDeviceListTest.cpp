// The registry of the device-control library's devices and fields: on a scripted fake library
// (start-up states, descriptions that fail, devices that stay initialising or are missing) and
// on the real library with the sample database.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "foundation/DVDCImport.h"
#include "platform/DynamicLibrary.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/model/FakeRegistryLibrary.h"
#include "tests/instrument/model/ModelFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::FakeDevice;
using test::FakeRegistryState;
using test::SimulatedClock;

// Reads the devices and fields of the device-control library into the registry and checks which
// entries result, how long the read waits, and where the fields of absent or failed devices go.
// Each test on the fake library describes devices in its state, scripts the answers to the
// start-up query, reads with a simulated wait and then inspects GDVDCDeviceList and GArbFieldList.
// Both lists are global, so they are emptied after each of these tests. The last test runs the
// same read on the real library, where the waiting is real, and cleans up after itself.
TFieldDescriptor FieldNamed(const std::string& name, TValueType type = vtInt) {
  TFieldDescriptor d{};
  std::strcpy(d.Name, name.c_str());
  std::strcpy(d.FLabel, ("Label of " + name).c_str());
  d.ValueType = type;
  d.FieldType = ftMain;
  d.MinValue = -2;
  d.MaxValue = 9;
  d.OoM = 0.5f;
  std::strcpy(d.VUnit, "mm");
  return d;
}

FakeDevice DeviceNamed(const std::string& name, std::vector<std::string> fields,
                       TDeviceStatus status = dsOk) {
  FakeDevice device;
  std::strcpy(device.Descriptor.Name, name.c_str());
  // This is the status once initialising is over; InitRunningReads can put it off for a number of
  // reads.
  device.FinalStatus = status;
  // Field names carry the device's name in front, so X of Stage is looked up as Stage.X and the
  // expected lists show where a field came from.
  for (const std::string& field : fields) device.Fields.push_back(FieldNamed(name + "." + field));
  device.Descriptor.NumFields = static_cast<int32_t>(device.Fields.size());
  return device;
}

// The names come in registry order, which is the library's order without the devices that could
// not be described.
std::vector<std::string> EntryNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < GDVDCDeviceList.Count(); ++i) names.push_back(GDVDCDeviceList.Items(i)->Name());
  return names;
}

std::vector<std::string> FieldNames(const TDVDCDeviceEntry& entry) {
  std::vector<std::string> names;
  for (const auto& field : entry.DVDCFieldList()) names.push_back(field->Name());
  return names;
}

class RegistryOnAFakeLibrary : public ::testing::Test {
 protected:
  // Entries point at the library's own records, so the lists must be emptied while FLibrary still
  // exists. TearDown runs before the fixture's members are destroyed.
  void TearDown() override {
    GDVDCDeviceList.Clear();
    GArbFieldList.Clear();
  }

  // The simulated wait moves a counter instead of sleeping, which lets the 20 s limits be tested
  // at once.
  bool Read() { return GDVDCDeviceList.ReadDVDCDevices(FClock.Wait); }

  // FLibrary must stay declared before FState, which is initialised from it; members are
  // initialised in the order of their declaration.
  test::FakeRegistryLibrary FLibrary;
  FakeRegistryState* FState = &FLibrary.State();
  SimulatedClock FClock;
};

TEST_F(RegistryOnAFakeLibrary, WithoutTheLibraryTheReadFailsAtOnce) {
  FState->Devices = {DeviceNamed("Stage", {"X"})};
  // This read has to succeed first, so that there are old entries for the failing read to drop.
  ASSERT_TRUE(Read());
  CloseLib();
  EXPECT_FALSE(Read());
  EXPECT_EQ(FClock.Rounds, 0) << "no waiting";
  EXPECT_EQ(GDVDCDeviceList.Count(), 0) << "the old entries are gone";
}

TEST_F(RegistryOnAFakeLibrary, ALibraryThatFailsOrWasNeverStartedGivesNothing) {
  FState->Devices = {DeviceNamed("Stage", {"X"})};
  // Each answer pairs a start-up state with a device count. An unknown state ends the read at
  // once, even with a count of 1.
  FState->InitAnswers = {{isUnknown, 1}};
  EXPECT_FALSE(Read());
  // Resetting the number of calls makes the second script begin with its first answer.
  FState->InitCalls = 0;
  FState->InitAnswers = {{isRunning, 1}, {isDone, 1}};
  // Here the query itself fails, which counts for more than the running state in the script: the
  // read gives up without one round of waiting.
  FState->InitResult = -1;
  EXPECT_FALSE(Read());
  EXPECT_EQ(GDVDCDeviceList.Count(), 0);
  EXPECT_EQ(FClock.Rounds, 0);
}

TEST_F(RegistryOnAFakeLibrary, TheReadWaitsForTheLibrarysStartUp) {
  FState->Devices = {DeviceNamed("Stage", {"X", "Y"}), DeviceNamed("Lamp", {"On"})};
  // Three running answers cost three rounds, and the fourth ends the wait. The count of -1 that
  // comes with it does not limit the read, as both devices are listed.
  FState->InitAnswers = {{isRunning, 0}, {isRunning, 1}, {isRunning, 1}, {isDone, -1}};
  ASSERT_TRUE(Read());
  EXPECT_EQ(FClock.Rounds, 3);
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Stage", "Lamp"}));
  EXPECT_EQ(FieldNames(*GDVDCDeviceList.GetDeviceByName("Stage")),
            (std::vector<std::string>{"Stage.X", "Stage.Y"}));
  const TDVDCFieldEntry* y = GDVDCDeviceList.GetFieldByName("Stage", "Stage.Y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->Descriptor(), &FState->Devices[0].Fields[1]) << "the library's own record";
  EXPECT_EQ(y->AutomationField(), nullptr);
}

TEST_F(RegistryOnAFakeLibrary, AStartUpStillRunningAfter20sIsReadWithTheLastCount) {
  FState->Devices = {DeviceNamed("A", {}), DeviceNamed("B", {}), DeviceNamed("C", {})};
  // The last answer repeats once the script is used up, so the start-up stays running with a count
  // of 2. A and B are read, and C lies beyond that count.
  FState->InitAnswers = {{isRunning, 1}, {isRunning, 2}};
  ASSERT_TRUE(Read());
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"A", "B"}));
  // The wait ends with the first round that passes the limit. A round takes 25 ms, so the clock
  // overshoots by at most that much.
  EXPECT_GT(FClock.Now, kDVDCStartupWaitMs);
  EXPECT_LE(FClock.Now, kDVDCStartupWaitMs + 25);
}

TEST_F(RegistryOnAFakeLibrary, FieldsOfMissingOrFailedDevicesBecomeArbitraryFields) {
  // A missing or failed device keeps its entry but has no fields in it; they go to GArbFieldList
  // instead. Laser gives two and Wheel one, hence the count of 3 below, while Lamp keeps its own.
  FState->Devices = {DeviceNamed("Laser", {"Power", "On"}, dsMissing), DeviceNamed("Wheel", {"Pos"}, dsError),
                     DeviceNamed("Lamp", {"On"}, dsInitOmitted)};
  ASSERT_TRUE(Read());
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Laser", "Wheel", "Lamp"}));
  EXPECT_TRUE(GDVDCDeviceList.GetDeviceByName("Laser")->DVDCFieldList().empty());
  EXPECT_TRUE(GDVDCDeviceList.GetDeviceByName("Wheel")->DVDCFieldList().empty());
  EXPECT_EQ(FieldNames(*GDVDCDeviceList.GetDeviceByName("Lamp")), (std::vector<std::string>{"Lamp.On"}))
      << "a device whose initialisation was left out still serves its fields";
  ASSERT_EQ(GArbFieldList.Count(), 3);
  const TArbFieldEntry* power = GArbFieldList.GetFieldByName("Laser", "Laser.Power");
  ASSERT_NE(power, nullptr);
  EXPECT_NE(&power->Descriptor(), &FState->Devices[0].Fields[0]) << "a copy";
  // The copy has its own address but must match the library's record byte for byte.
  EXPECT_EQ(std::memcmp(&power->Descriptor(), &FState->Devices[0].Fields[0], sizeof(TFieldDescriptor)), 0);
  EXPECT_EQ(power->ParentDeviceName(), "Laser");
  // An arbitrary field of integer type starts at 0, not at its minimum of -2.
  EXPECT_EQ(power->Value(), TVariant(int64_t{0}));
  EXPECT_NE(GArbFieldList.GetFieldByName("Wheel", "Wheel.Pos"), nullptr);
  // The device's name must match as well as the field's: Wheel.Pos exists, but not under Laser.
  EXPECT_EQ(GArbFieldList.GetFieldByName("Laser", "Wheel.Pos"), nullptr);
}

TEST_F(RegistryOnAFakeLibrary, ADeviceStillInitialisingIsWaitedForUpTo20s) {
  FState->Devices = {DeviceNamed("Quick", {"X"}), DeviceNamed("Slow", {"Y"})};
  // Quick reports that it is initialising for three reads of its status, and Slow does so for as
  // long as the test lasts.
  FState->Devices[0].InitRunningReads = 3;
  FState->Devices[1].InitRunningReads = INT_MAX;
  FState->Devices[1].XML = "<Device Name=\"Slow\"/>";
  ASSERT_TRUE(Read());
  // The devices are waited for in turn, each with its own limit. Quick takes 3 rounds, 75 ms, and
  // Slow then uses up the full 20 s, so the total exceeds their sum by at most one round.
  EXPECT_GT(FClock.Now, 3 * 25 + kDVDCStartupWaitMs);
  EXPECT_LE(FClock.Now, 3 * 25 + kDVDCStartupWaitMs + 25);
  const TDVDCDeviceEntry* slow = GDVDCDeviceList.GetDeviceByName("Slow");
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->Descriptor()->DeviceStatus, dsInitRunning);
  EXPECT_EQ(slow->XmlDescriptor(), "<Device Name=\"Slow\"/>");
  // A device that outlasts the wait is entered all the same and keeps its fields, unlike a missing
  // or failed one.
  EXPECT_EQ(FieldNames(*slow), (std::vector<std::string>{"Slow.Y"}));
  EXPECT_EQ(GDVDCDeviceList.GetDeviceByName("Quick")->Descriptor()->DeviceStatus, dsOk);
}

TEST_F(RegistryOnAFakeLibrary, DevicesAndFieldsThatCannotBeDescribedAreLeftOut) {
  for (const char* name : {"D1", "D2", "D3", "D4", "D5"})
    FState->Devices.push_back(DeviceNamed(name, {"a", "b"}));
  FState->Devices[1].DescriptionFails = true;
  // The numbers are field indices, so 0 drops D4.a and keeps D4.b. A failure costs only the device
  // or field concerned, and the read goes on with the next.
  FState->Devices[3].FailingFields = {0};
  ASSERT_TRUE(Read());
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"D1", "D3", "D4", "D5"}));
  EXPECT_EQ(FieldNames(*GDVDCDeviceList.GetDeviceByName("D3")), (std::vector<std::string>{"D3.a", "D3.b"}));
  EXPECT_EQ(FieldNames(*GDVDCDeviceList.GetDeviceByName("D4")), (std::vector<std::string>{"D4.b"}));
  EXPECT_EQ(FieldNames(*GDVDCDeviceList.GetDeviceByName("D5")), (std::vector<std::string>{"D5.a", "D5.b"}));
  // With D2 left out, D5 is entry 3 but still number 4 in the library. An entry's position
  // therefore can't stand in for the library's index.
  EXPECT_EQ(GDVDCDeviceList.GetDeviceByName("D5")->LibraryIndex(), 4)
      << "the library's index, not the entry's";
}

TEST_F(RegistryOnAFakeLibrary, NamesAreLookedUpExactlyAndTheFirstWins) {
  FState->Devices = {DeviceNamed("Stage", {"X"}), DeviceNamed("Stage", {"Z"}),
                     DeviceNamed("Lamp", {"On", "On"})};
  // The second On gets a different maximum so that the two can be told apart: 9 from FieldNamed
  // means the first was found.
  FState->Devices[2].Fields[1].MaxValue = 77;
  ASSERT_TRUE(Read());
  EXPECT_EQ(GDVDCDeviceList.GetDeviceByName("Stage"), GDVDCDeviceList.Items(0));
  EXPECT_EQ(GDVDCDeviceList.GetDeviceByName("stage"), nullptr);
  // The lookup settles on a device first and searches only that one's fields, so Z of the second
  // Stage can't be reached by name.
  EXPECT_EQ(GDVDCDeviceList.GetFieldByName("Stage", "Stage.Z"), nullptr) << "only the first Stage is asked";
  EXPECT_EQ(float{GDVDCDeviceList.GetFieldByName("Lamp", "Lamp.On")->Descriptor()->MaxValue}, 9.0f);
  EXPECT_EQ(GDVDCDeviceList.GetFieldByName("Nowhere", "Lamp.On"), nullptr);
  EXPECT_EQ(GDVDCDeviceList.GetFieldByName("Lamp", "Lamp.Off"), nullptr);
}

struct FakeCase {
  const char* Name;
  const char* XML;
  bool IsFake;
};

class SimulatedDevices : public ::testing::TestWithParam<FakeCase> {};

TEST_P(SimulatedDevices, AreToldByTheirDescription) {
  // The entry has no descriptor, so the answer can come only from the XML text, and the name is
  // empty.
  const TDVDCDeviceEntry entry(0, nullptr, GetParam().XML);
  EXPECT_EQ(entry.GetIsFake(), GetParam().IsFake);
  EXPECT_EQ(entry.Name(), "");
}

// The DeviceType attribute decides, and upper and lower case don't matter in its name or value.
// TDeviceEntry as the element's own name does not count, and an empty description is not a
// simulated device.
const FakeCase kFakeCases[] = {
    {"Simulated", "<Device Name=\"S\" DeviceType=\"TDeviceEntry\"/>", true},
    {"AnyCase", "<Device devicetype=\"tdeviceentry\"/>", true},
    {"PlugIn", "<Device DeviceType=\"TPluginDevice\"/>", false},
    {"TypeNameAlone", "<TDeviceEntry/>", false},
    {"Empty", "", false},
};
INSTANTIATE_TEST_SUITE_P(Descriptions, SimulatedDevices, ::testing::ValuesIn(kFakeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The real library on the sample database, without the simulated laser-driver library: its
// two laser drivers are missing.
TEST(RegistryOnTheRealLibrary, ReadsTheSampleDatabase) {
  test::ScopedEnv noRack("VESKARON_MORVI2_SIM", nullptr);
  test::TempFolder folder;
  // As the hardware start-up does, wait for the library's start-up first.
  ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl());
  // The copies are counted further down, so the list must not hold any from an earlier read.
  GArbFieldList.Clear();
  ASSERT_TRUE(GDVDCDeviceList.ReadDVDCDevices());
  // The devices in database order; the instrument's further devices of the sample follow.
  const std::vector<std::string> names = EntryNames();
  // A shorter list must end the test here, because taking the first twelve names below would run
  // past its end.
  ASSERT_EQ(names.size(), 61u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 12),
            (std::vector<std::string>{"SampleStage", "FocusDrive", "Shutters", "FilterWheelEmission",
                                      "Beamsplitter12_34", "Pinhole", "Detector1", "Detector2", "LaserHead1",
                                      "LaserHead2", "Morvi2", "Morvi2_2"}));
  EXPECT_EQ(names.back(), "PolController");
  const TDVDCDeviceEntry& stage = *GDVDCDeviceList.GetDeviceByName("SampleStage");
  EXPECT_TRUE(stage.IsFake());
  EXPECT_EQ(int32_t{stage.Descriptor()->NumFields}, static_cast<int32_t>(stage.DVDCFieldList().size()));
  const TDVDCFieldEntry* x = GDVDCDeviceList.GetFieldByName("SampleStage", "Position_X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(DescriptorText(x->Descriptor()->FLabel), "Position X");
  // The two bytes are the micro sign in UTF-8, so the text arrives here as UTF-8.
  EXPECT_EQ(DescriptorText(x->Descriptor()->Prefix), "\xC2\xB5");
  EXPECT_EQ(float{x->Descriptor()->MaxValue}, 1250.0f);

  for (const char* name : {"Morvi2", "Morvi2_2"}) {
    const TDVDCDeviceEntry& driver = *GDVDCDeviceList.GetDeviceByName(name);
    EXPECT_EQ(driver.Descriptor()->DeviceStatus, dsMissing) << name;
    EXPECT_FALSE(driver.IsFake()) << name;
    EXPECT_TRUE(driver.DVDCFieldList().empty()) << name;
    int32_t copies = 0;
    for (int32_t i = 0; i < GArbFieldList.Count(); ++i)
      copies += GArbFieldList.Items(i)->ParentDeviceName() == name;
    // The loop above adds one for each arbitrary field of this driver, so every field that the
    // descriptor announces must have been copied.
    EXPECT_EQ(copies, int32_t{driver.Descriptor()->NumFields}) << name;
  }
  EXPECT_NE(GArbFieldList.GetFieldByName("Morvi2", "Frequency"), nullptr);
  // The entries refer to the library's records, so both lists are emptied before the library is
  // closed.
  GDVDCDeviceList.Clear();
  GArbFieldList.Clear();
  CloseLib();
}

}  // namespace
}  // namespace vsk
