// The laser-driver plug-in end to end: the library loads it from its "Plugins" folder, and a host
// reaches the simulated laser drivers through the exports only.

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "plugins/laser/simlib/Morvi2Simulation.h"
#include "tests/libs/devicecontrol/PluginFixture.h"

namespace dvdctest {
namespace {

// The tests run the plug-in against a simulated rack of laser drivers and check both ends: what
// the host gets back and which calls reached the simulated hardware. The fixture names the rack,
// loads the plug-ins, binds the simulation's control entries and then starts the devices from a
// database. After that, writes go in through the host, their results come back as messages, and
// the simulation's journal shows the resulting driver calls. Rack numbers and device indexes are
// separate: the rack counts its drivers in this text, the host its devices in database order.
const char Rack[] = R"(LibVersion = 1.1.40.0
[Driver 0]
Serial = A-100
Firmware = 2.3.1
Trigger = 40000000
SyncDelay = 30
Module 1 = VCY
Module 2 = VUXD 80 40 20
Module 100 = VLY
Module 101 = VLY
Module 102 = VLY
[Driver 1]
Serial = B-200
Module 1 = VCY
Module 2 = VUX 80 40 20
Module 100 = VLY
Module 101 = VLY
)";

// The place of the entry in the joined database text decides the device index. With LaserB put
// before LaserA, LaserA is device 1 although its serial belongs to driver 0 of the rack.
std::string LaserDriver(const std::string& name, const std::string& serial) {
  return "<Device Name=\"" + name + "\" DeviceType=\"Morvi2\" Serial=\"" + serial +
         "\"><Fields>"
         "<Field Name=\"Frequency\" ParamID=\"1\" type=\"Float\" ftype=\"Main\" Value=\"40000000\" "
         "MinValue=\"0\" MaxValue=\"80000000\" Unit=\"Hz\" Digits=\"0\"/>"
         "<Field Name=\"Mode\" ParamID=\"2\" type=\"Int\" ftype=\"Main\" Value=\"0\" MinValue=\"0\" "
         "MaxValue=\"2\"/>"
         "<Field Name=\"LaserLocked\" ParamID=\"4\" type=\"Bool\" ftype=\"Main\" ReadOnly=\"True\" "
         "Dynamic=\"True\"/>"
         "<Field Name=\"Channels\" ParamID=\"5\" type=\"Int\" ftype=\"Hidden\" ReadOnly=\"True\" "
         "Dynamic=\"True\"/>"
         "<Field Name=\"Intensity1\" ParamID=\"10\" type=\"Float\" ftype=\"Main\" Dynamic=\"True\" "
         "MinValue=\"0\" "
         "MaxValue=\"100\" Unit=\"%\"/>"
         "<Field Name=\"OutputEnabled1\" ParamID=\"30\" type=\"Bool\" ftype=\"Main\" Dynamic=\"True\"/>"
         "<Field Name=\"Synchronized\" ParamID=\"101\" type=\"Bool\" ftype=\"Main\" ReadOnly=\"True\" "
         "Dynamic=\"True\"/>"
         "<Field Name=\"ExternSync\" ParamID=\"102\" type=\"Bool\" ftype=\"Main\" Value=\"False\"/>"
         "</Fields></Device>";
}

// Device 1, for example, gives -21001.
int32_t DeviceCode(int32_t index) {
  return -21000 - index;
}

class LaserPluginTest : public PluginTest {
 protected:
  // Only puts the plug-in and its simulated driver library side by side. Loading waits for
  // LoadWithRack, because each test may bring its own rack.
  void SetUp() override {
    PluginTest::SetUp();
    AddFile(std::filesystem::path(VSK_PLUGIN_DIR) / "Plugin_MorviII.so", "Plugin_MorviII.so");
    AddFile(std::filesystem::path(VSK_PLUGIN_DIR) / "Morvi2_SimLib.so", "Morvi2_SimLib.so");
  }
  // The plug-in binds its laser-driver library when it is loaded: the rack is named before.
  void LoadWithRack(const std::string& rack) {
    SetEnv("VESKARON_MORVI2_SIM", Write("rack.conf", rack).string());
    LoadPlugins();
    std::string error;
    // Opens the copy in the plug-in folder, the one beside the plug-in. The system loader keeps
    // one instance per file, so the counters and the journal read here are those that the
    // plug-in's calls change.
    Simulation = vsk::DynamicLibrary::Open(PluginFolder() / "Morvi2_SimLib.so", &error);
    ASSERT_NE(Simulation, nullptr) << error;
    const vsk::EntryPoint table[] = {
        vsk::Entry("MORVI2_SIM_SetPlugged", SetPlugged), vsk::Entry("MORVI2_SIM_OpenCount", OpenCount),
        vsk::Entry("MORVI2_SIM_GetJournal", GetJournal), vsk::Entry("MORVI2_SIM_ClearJournal", ClearJournal)};
    ASSERT_TRUE(vsk::BindEntryPoints(*Simulation, table, &error)) << error;
  }
  // The four entry pointers lead into this library and must not be called once it is released. It
  // is let go before the base class clears up.
  void TearDown() override {
    Simulation.reset();
    PluginTest::TearDown();
  }
  // The start-up code is not checked here, since a test may list a device that the rack lacks. The
  // tests look at the status of each device instead.
  void Start(const std::string& devices) {
    LoadWithRack(Rack);
    InitAndWait(Write("lasers.db", Database(devices)));
  }
  // The first call, without a buffer, asks for the length, and the second fills the text. Reading
  // through c_str() ends at the first zero byte, so no filler gets into the last line. The prefix
  // keeps unrelated driver calls out of the comparison.
  std::vector<std::string> Journal(const std::string& prefix) {
    int32_t length = 0;
    GetJournal(nullptr, &length);
    std::string text(static_cast<size_t>(length), '\0');
    GetJournal(text.data(), &length);
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
  }
  // The 0 only says that the write was accepted. Its outcome comes later under the returned
  // number, and it can still be an error, as the unplugged driver shows.
  int32_t SetFloat(const char* device, const char* field, float value) {
    int32_t id = 0;
    EXPECT_EQ(Host.SetValueAsFloat(device, field, -1, value, 0, &id), 0);
    return id;
  }
  float GetFloat(const char* device, const char* field) {
    float v = -1;
    EXPECT_EQ(Host.GetValueAsFloat(device, field, -1, &v), 0);
    return v;
  }
  // Any value but zero counts as true; the tests themselves write true as -1.
  bool GetBool(const char* device, const char* field) {
    int32_t v = 0;
    EXPECT_EQ(Host.GetValueAsBool(device, field, -1, &v), 0);
    return v != 0;
  }
  std::unique_ptr<vsk::DynamicLibrary> Simulation;
  TMORVI2_SIM_SetPlugged SetPlugged = nullptr;
  TMORVI2_SIM_OpenCount OpenCount = nullptr;
  TMORVI2_SIM_GetJournal GetJournal = nullptr;
  TMORVI2_SIM_ClearJournal ClearJournal = nullptr;
};

TEST_F(LaserPluginTest, EachLaserDriverIsOpenedByItsSerial) {
  // The database order differs from the rack on purpose. LaserB must report 2 channels and LaserA
  // 3, after the VLY modules in their rack sections; matching by position would swap the two
  // numbers.
  Start(LaserDriver("LaserB", "B-200") + LaserDriver("LaserA", "A-100") + LaserDriver("LaserC", "C-300"));
  EXPECT_EQ(LoadedPlugins(), std::vector<std::string>{"  - Morvi2: Plugin_MorviII.so Version: 1.1"});
  EXPECT_TRUE(HasHeldLine("0;Morvi2;Simulated laser-driver library Morvi2_SimLib.so in use"));

  EXPECT_EQ(Status(0), dsOk);
  EXPECT_EQ(Status(1), dsOk);
  EXPECT_EQ(OpenCount(0), 1);
  EXPECT_EQ(OpenCount(1), 1);
  int32_t channels = 0;
  ASSERT_EQ(Host.GetValueAsInt("LaserB", "Channels", -1, &channels), 0);
  EXPECT_EQ(channels, 2);
  ASSERT_EQ(Host.GetValueAsInt("LaserA", "Channels", -1, &channels), 0);
  EXPECT_EQ(channels, 3);
  EXPECT_EQ(GetFloat("LaserA", "Frequency"), 40e6f);
  EXPECT_NE(DeviceText(1).find("\r\n  - DLL: Plugin_MorviII.so\r\n  Type: Morvi2 DLL: 1.1.40.0 FW: 2.3.1"),
            std::string::npos)
      << DeviceText(1);

  // No laser driver carries the third serial.
  EXPECT_EQ(Status(2), dsMissing);
  EXPECT_EQ(ErrorText(Host, DeviceErrorCode(2)), "Plugin: No Morvi2 with this serial number found (5)");
}

TEST_F(LaserPluginTest, FrequencyPowerAndSynchronisationAreWrittenInOrderAndReported) {
  Start(LaserDriver("LaserA", "A-100"));
  // Drops the messages and driver calls of the start-up, so that the exact lists below hold only
  // what the three writes cause.
  PopAll();
  ClearJournal();

  // Three frequencies in quick succession reach the oscillator in their order.
  const int32_t ids[] = {SetFloat("LaserA", "Frequency", 10e6f), SetFloat("LaserA", "Frequency", 20e6f),
                         SetFloat("LaserA", "Frequency", 40e6f)};
  // Waiting for the last write is enough, because the writes are carried out in order.
  ASSERT_TRUE(WaitDone(ids[2]));
  // The value after driver 0 and module 2 is 80 MHz divided by the wanted frequency: 10 MHz gives
  // 8, 20 MHz gives 4 and 40 MHz gives 2.
  EXPECT_EQ(Journal("MORVI2_VUXD_SetBurstValues"),
            (std::vector<std::string>{"MORVI2_VUXD_SetBurstValues 0 2 8 0 1",
                                      "MORVI2_VUXD_SetBurstValues 0 2 4 0 1",
                                      "MORVI2_VUXD_SetBurstValues 0 2 2 0 1"}));
  std::vector<Message> frequencies;
  for (const Message& m : PopAll())
    if (m.Field == "Frequency") frequencies.push_back(m);
  ASSERT_EQ(frequencies.size(), 3u);
  const char* values[] = {"1e+07", "2e+07", "4e+07"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frequencies[i].RequestID, ids[i]);
    EXPECT_EQ(frequencies[i].Value, values[i]);
  }

  // The power of a laser reaches its module while the laser's output is on.
  int32_t on = 0;
  // The output has to be on first, or the intensity would not be sent to the module. The journal
  // is cleared afterwards, so that the calls made by switching on do not count.
  ASSERT_EQ(Host.SetValueAsBool("LaserA", "OutputEnabled1", -1, -1, 0, &on), 0);
  ASSERT_TRUE(WaitDone(on));
  ClearJournal();
  const int32_t power = SetFloat("LaserA", "Intensity1", 37.5f);
  ASSERT_TRUE(WaitDone(power));
  // The intensity goes out in tenths of a percent, so 37.5 becomes 375. Intensity1 belongs to
  // module 100, the first VLY of the rack.
  EXPECT_EQ(Journal("MORVI2_VLY_SetIntensityFineStep"),
            std::vector<std::string>{"MORVI2_VLY_SetIntensityFineStep 0 100 375"});
  EXPECT_EQ(GetFloat("LaserA", "Intensity1"), 37.5f);

  // Following the external trigger: the write returns once the oscillator is synchronised, and
  // the plug-in reports the new state by itself.
  EXPECT_FALSE(GetBool("LaserA", "Synchronized"));
  int32_t sync = 0;
  ASSERT_EQ(Host.SetValueAsBool("LaserA", "ExternSync", -1, -1, 0, &sync), 0);
  // The answer is picked by its request number, and its type then tells a completed change from an
  // error.
  const auto switched = WaitForMessage([&](const Message& m) { return m.RequestID == sync; });
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->Type, mtFieldChange);
  EXPECT_EQ(switched->Value, "True");
  ASSERT_TRUE(
      WaitForMessage([](const Message& m) { return m.Field == "Synchronized" && m.Value == "True"; }));
  EXPECT_TRUE(GetBool("LaserA", "Synchronized"));
  EXPECT_TRUE(GetBool("LaserA", "ExternSync"));
  // The idle poll measures the trigger and reports it as the frequency.
  ASSERT_TRUE(WaitForMessage(
      [](const Message& m) { return m.Field == "Frequency" && m.RequestID == -1 && m.Value == "4e+07"; }));
}

TEST_F(LaserPluginTest, AnUnpluggedLaserDriverGoesToError) {
  Start(LaserDriver("LaserB", "B-200") + LaserDriver("LaserA", "A-100"));
  PopAll();
  // Driver 0 of the rack is serial A-100, which is LaserA and device 1 here. No host call follows
  // before the alarm, so the plug-in has to notice the loss by itself.
  ASSERT_EQ(SetPlugged(0, 0), 0);
  const auto alarm = WaitForMessage([](const Message& m) { return m.Type == mtAlarm; });
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->Device, "LaserA");
  EXPECT_EQ(alarm->Code, DeviceCode(1));
  EXPECT_EQ(ErrorText(Host, DeviceCode(1)), "Plugin: Lost connection to Morvi2 (6)");
  EXPECT_EQ(Status(1), dsError);
  EXPECT_EQ(Status(0), dsOk) << "the other laser driver is not affected";

  // The plug-in closed the lost driver: a write fails with its own reason.
  const int32_t id = SetFloat("LaserA", "Frequency", 20e6f);
  const auto failed = WaitForMessage([&](const Message& m) { return m.RequestID == id; });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Type, mtError);
  EXPECT_EQ(ErrorText(Host, failed->Code), "Plugin: Device is not open (1)");

  // Plugged in again, it comes back with a re-initialisation.
  ASSERT_EQ(SetPlugged(0, 1), 0);
  EXPECT_EQ(Host.InitDevice(1), 0);
  EXPECT_EQ(Status(1), dsOk);
  // The driver has now been opened twice, so a count of 1 shows that the first opening was given
  // back when the connection was lost.
  EXPECT_EQ(OpenCount(0), 1);
}

// The simulator's sample database lists the laser drivers of the sample rack.
TEST_F(LaserPluginTest, TheSampleDatabaseBringsUpTheSampleRack) {
  std::ifstream rack(std::filesystem::path(VSK_PLUGIN_DIR) / "Morvi2_SimRack.conf");
  // The sample rack is passed on as text, so LoadWithRack writes it to a file of the test's own
  // and the sample stays untouched.
  LoadWithRack(std::string(std::istreambuf_iterator<char>(rack), std::istreambuf_iterator<char>()));
  UseCanSimulation(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim");  // its CAN devices
  InitAndWait(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db");
  // Runs until the host refuses an index, so devices added to the sample database are checked
  // without a change here.
  for (int32_t i = 0;; ++i) {
    PDeviceDescriptor d = nullptr;
    if (Host.GetDeviceDescription(i, &d) != 0) break;
    EXPECT_EQ(static_cast<int>(d->DeviceStatus), dsOk) << d->Name;
  }
  // What the simulated TCSPC unit reads as its sync rate.
  int32_t frequency = 0, mode = -1;
  // The frequency is read as a whole number here, unlike the float field in the tests above. Mode
  // starts at -1 so that the expected 0 can only come from the call.
  ASSERT_EQ(Host.GetValueAsInt("Morvi2", "Frequency", -1, &frequency), 0);
  EXPECT_EQ(frequency, 40000000);
  ASSERT_EQ(Host.GetValueAsInt("Morvi2", "Mode", -1, &mode), 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(OpenCount(0), 1);
  EXPECT_EQ(OpenCount(1), 1);
}

}  // namespace
}  // namespace dvdctest
