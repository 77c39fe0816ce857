// The time-offset tool on the sample instrument: its device lists, the laser's output, shutters
// and attenuators (a bad laser index touches nothing), the coarse delays and the snapshot of all
// automation values with the found delays set again after the restore, the filter and splitter
// positions of the light path with the main dichroic and its alignment, and the calibration of a
// detector, the SYNC channel and a laser on the simulated unit's instrument response.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <thread>

#include "calibration/OffsetTool.h"
#include "devices/SimulatorInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/SettingsManager.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/calibration/AutoAlignmentFixture.h"
#include "tests/calibration/OffsetToolClock.h"

namespace vsk::test {
namespace {

// The count rate as the test's light path gives it, the set-point alignment as the test wants
// it and, when clocked, the test's clock.
class TRateTool : public TOffsetTool {
 public:
  using TOffsetTool::TOffsetTool;
  std::function<int32_t()> Rate = [] { return 0; };
  int32_t ReadCountRate(int32_t) override { return Rate(); }
  std::function<bool(TLaserAssembly*, std::string&)> Alignment = [](TLaserAssembly*, std::string&) {
    return true;
  };
  std::vector<TLaserAssembly*> Aligned;
  bool Clocked = false;
  int32_t AbortAfterMessages = -1;
  int32_t Messages = 0;

 protected:
  bool RunSetpointAlignment(TLaserAssembly* Assembly, std::string& Error) override {
    Aligned.push_back(Assembly);
    return Alignment(Assembly, Error);
  }
  uint64_t TickCountMs() override { return Clocked ? gOffsetToolClockMs : TOffsetTool::TickCountMs(); }
  void SleepMs(uint32_t Ms) override {
    if (Clocked)
      gOffsetToolClockMs += Ms;
    else
      TOffsetTool::SleepMs(Ms);
  }
  void ProcessMessages() override {
    TOffsetTool::ProcessMessages();
    if (AbortAfterMessages >= 0 && ++Messages > AbortAfterMessages) FAbortRequested = true;
  }
};

class OffsetToolInstrument : public AutoAlignmentTest {
 protected:
  void SetUp() override {
    AutoAlignmentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    // The safety bus's heartbeat is not handed over here (see PowerMeasurementRun): a closed
    // interlock stands in and lets the lasers on.
    SetInterlockStateQuery([] { return TInterlockState{}; });
    FTool.emplace(&Sys());
    FTool->FInstrument = FDVAI.get();
    FTool->BuildDeviceLists();
    FTool->StartSession();
  }
  void TearDown() override {
    FTool.reset();
    SetInterlockStateQuery(nullptr);
    AutoAlignmentTest::TearDown();
  }
  // The library's current values of the sample's laser fields.
  static double Value(TField* Field) { return Field != nullptr ? VariantNumber(Field->GetValue(-1)) : -1; }
  TLaserHead* Head(int32_t Lcu, int32_t Assembly) {
    return Sys().GetLCUByIdx(Lcu)->GetLaserAssemblyByIdx(Assembly)->GetLaserHead();
  }
  // What the tool asked of the output (the sample's safety bus may keep the light itself off).
  // The head's output once the field settles at Expected (or 2 s have passed): a device message
  // sent before the write may still bring the old value after the write is done.
  bool Output(int32_t Lcu, int32_t Assembly, bool Expected) {
    auto on = [&] { return VariantNumber(Head(Lcu, Assembly)->GetLaserEnabled()->Value()) != 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (on() != Expected && std::chrono::steady_clock::now() < deadline) {
      CheckForDVDCMessages();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return on();
  }
  bool CW(int32_t Lcu, int32_t Assembly) { return Value(Head(Lcu, Assembly)->GetLaserCW()) != 0; }
  bool Shutter(int32_t Lcu) { return Value(Sys().GetLCUByIdx(Lcu)->GetShutter()->GetEnabled()) != 0; }
  double LaserAttenuator() {
    return Value(Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0)->GetAttenuator()->GetPosition());
  }
  double MainAttenuator() { return Value(Sys().GetLCUByIdx(0)->GetMainAttenuator()->GetPosition()); }
  std::optional<TRateTool> FTool;
};

TEST_F(OffsetToolInstrument, ListsTheLasersAndPointDetectors) {
  ASSERT_EQ(FTool->FLasers.size(), 3u);
  EXPECT_EQ(FTool->LaserName(0), "Laser 1 (640 nm)");
  EXPECT_EQ(FTool->LaserName(1), "Laser 2 (485 nm)");
  EXPECT_EQ(FTool->FLasers[2].LCU, 1);
  ASSERT_FALSE(FTool->FDets.empty());
  for (size_t i = 0; i < FTool->FDets.size(); ++i) {
    EXPECT_EQ(FTool->FDets[i].Number, static_cast<int32_t>(i) + 1);
    if (!FTool->FDets[i].IsGRX23) {
      EXPECT_EQ(FTool->FDets[i].Channel, FTool->FDets[i].Number);
    }
  }
  EXPECT_EQ(FTool->FirstPointDetector(), 0);
  EXPECT_EQ(FTool->DetName(0), "Detector 1 (ch 1)");
  EXPECT_NE(FTool->DetectorOf(0), nullptr);
  EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();
}

TEST_F(OffsetToolInstrument, LaserOnAndOffAndTheAttenuators) {
  FTool->LaserOn(0);
  EXPECT_TRUE(Output(0, 0, true));
  EXPECT_FALSE(CW(0, 0));
  EXPECT_TRUE(Shutter(0));
  EXPECT_FALSE(Shutter(1));
  FTool->LaserOff(0);
  EXPECT_FALSE(Output(0, 0, false));
  EXPECT_FALSE(Shutter(0));

  const double laserAtt = LaserAttenuator();
  FTool->SetAttenuators(0, -1, 4);
  EXPECT_DOUBLE_EQ(MainAttenuator(), 4);
  EXPECT_DOUBLE_EQ(LaserAttenuator(), laserAtt);
  FTool->SetAttenuators(0, 6, -1);
  EXPECT_DOUBLE_EQ(LaserAttenuator(), 6);
  EXPECT_DOUBLE_EQ(MainAttenuator(), 4);
  EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();

  // A laser that is not in the list reaches no device: a warning instead.
  FTool->LaserOn(3);
  FTool->LaserOn(-1);
  EXPECT_FALSE(Output(0, 0, false));
  EXPECT_FALSE(Output(0, 1, false));
  EXPECT_FALSE(Output(1, 0, false));
  EXPECT_FALSE(Shutter(0));
  EXPECT_EQ(FTool->Warnings(),
            (std::vector<std::string>{"Laser index 3 does not exist", "Laser index -1 does not exist"}));
  EXPECT_EQ(FTool->LCUOf(9), nullptr);
  EXPECT_EQ(FTool->DetectorOf(99), nullptr);
  EXPECT_EQ(FTool->Warnings().size(), 4u);
}

TEST_F(OffsetToolInstrument, DelaysAndTheSnapshot) {
  ASSERT_TRUE(FTool->SetLaserOffset(1, -3.5));
  EXPECT_DOUBLE_EQ(FTool->LaserOffset(1), -3.5);
  const std::vector<TLaserExportEntry> entries = FTool->LaserExportEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].DeviceName, "Morvi2");
  EXPECT_EQ(entries[1].FieldName, "CoarseDelay2");
  EXPECT_EQ(entries[1].DelayText, "-3.50000000");

  ASSERT_TRUE(FTool->SetLaserOffset(0, 1.25));
  FTool->SetAttenuators(0, 3, 2);
  FTool->TakeSnapshotIfNeeded();
  ASSERT_TRUE(FTool->SnapshotTaken());
  // What a run changes ...
  FTool->SetAttenuators(0, 9, 8);
  FTool->TakeSnapshotIfNeeded();  // the first snapshot stays
  FTool->FLaserResults[0].Done = FTool->FLaserResults[0].Success = true;
  FTool->FLaserResults[0].NewOffset = 4.0;
  FTool->FLaserResults[1].Done = true;  // failed: not set again
  ASSERT_TRUE(FTool->SetLaserOffset(0, 9.0));
  ASSERT_TRUE(FTool->SetLaserOffset(1, 7.0));
  // ... goes back, and the delay found is set again.
  std::string msg;
  EXPECT_TRUE(FTool->RestoreSnapshot(msg)) << msg;
  EXPECT_FALSE(FTool->SnapshotTaken());
  EXPECT_DOUBLE_EQ(LaserAttenuator(), 3);
  EXPECT_DOUBLE_EQ(MainAttenuator(), 2);
  EXPECT_DOUBLE_EQ(FTool->LaserOffset(0), 4.0);
  EXPECT_NE(FTool->LaserOffset(1), 4.0);
  EXPECT_EQ(FTool->ExportLaserOffset(0), 4.0);
  // Without a snapshot there is nothing to restore.
  EXPECT_TRUE(FTool->RestoreSnapshot(msg));
}

TEST_F(OffsetToolInstrument, TheSignalLevelOpensTheAttenuatorsStepByStep) {
  // The sample's attenuators have the positions 0 to 11: a step beyond stops at 11.
  struct TCase {
    const char* Name;
    int32_t Base, Target;
    bool Reached;
    double Laser, Main;
    int32_t Rate;
  };
  const TCase cases[] = {
      {"enough with the shutters open", 200000, 100000, true, 0, 0, 200000},
      {"the laser attenuator is enough", 0, 7000, true, 7, 0, 7000},
      {"the LCU attenuator too", 0, 12000, true, 11, 1, 12000},
      {"never reached", 0, 1000000, false, 11, 11, 22000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FTool->ClearWarnings();
    FTool->FTargetCountRate = c.Target;
    FTool->Rate = [&] {
      return c.Base + static_cast<int32_t>(1000 * (LaserAttenuator() + MainAttenuator()));
    };
    TCalibResult r;
    EXPECT_EQ(FTool->AdjustSignalLevel(0, 1, r), c.Reached);
    EXPECT_DOUBLE_EQ(LaserAttenuator(), c.Laser);
    EXPECT_DOUBLE_EQ(MainAttenuator(), c.Main);
    EXPECT_EQ(r.CountRate, c.Rate);
    EXPECT_EQ(r.LaserPower, 100);  // no shortest-pulse power stored for the laser here
    EXPECT_EQ(r.LowSignal, !c.Reached);
    EXPECT_TRUE(Output(0, 0, true));
    if (c.Reached) {
      EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();
    } else {
      EXPECT_EQ(FTool->Warnings(),
                (std::vector<std::string>{
                    "Detector 1 (ch 1): target count rate not reached (22000 cps at shortest-pulse "
                    "power 100 % and open attenuators) - measured anyway"}));
    }
  }
}

// The flag of a device that the library only simulates.
struct TFakeFlag : TDevice {
  static constexpr bool TDevice::*Flag = &TFakeFlag::FIsFake;
};

// The sample's filter wheels, beam splitters and major dichroic under a catalogue of the test's
// own: two open (OD 0) positions in each emission filter, two splitter positions that reflect
// nothing, and a major dichroic whose positions reflect 640 nm, 561 nm and (the mirror) all. The sample's
// dichroic is a simulated one, which needs no alignment; here it counts as real unless a test
// says otherwise.
class OffsetToolLightPath : public OffsetToolInstrument {
 protected:
  void SetUp() override {
    OffsetToolInstrument::SetUp();
    FWasFake = Dichroic()->IsFake();
    SetDichroicFake(false);
    std::ofstream(FData.Path() / kFilterListFileName) << kCatalogue;
    FreeFilterList();
    CreateFilterList(FData.Path().string() + "/");
  }
  static constexpr const char* kCatalogue =
      "<FilterList>"
      "<Filter type=\"filter\" name=\"520/35\"><param type=\"OD\" value=\"2\"/></Filter>"
      "<Filter type=\"filter\" name=\"582/75\"><param type=\"OD\" value=\"2\"/></Filter>"
      "<Filter type=\"filter\" name=\"600/52\"><param type=\"OD\" value=\"0.3\"/></Filter>"
      "<Filter type=\"filter\" name=\"690/70\"><param type=\"OD\" value=\"0\"/></Filter>"
      "<Filter type=\"filter\" name=\"Empty\"><param type=\"OD\" value=\"0\"/></Filter>"
      "<Filter type=\"beamsplitter\" name=\"50/50\"><param type=\"beamsplitter\" reflection=\"50\" "
      "transmission=\"50\"/></Filter>"
      "<Filter type=\"beamsplitter\" name=\"560LP\"><param type=\"beamsplitter\" reflection=\"0\" "
      "transmission=\"100\"/></Filter>"
      "<Filter type=\"beamsplitter\" name=\"640LP\"><param type=\"beamsplitter\" reflection=\"0\" "
      "transmission=\"100\"/></Filter>"
      "<Filter type=\"beamsplitter\" name=\"Mirror\"><param type=\"beamsplitter\" reflection=\"100\" "
      "transmission=\"0\"/></Filter>"
      "<Filter type=\"beamsplitter\" name=\"1-4\"><param type=\"beamsplitter\" reflection=\"0\" "
      "transmission=\"100\"/></Filter>"
      "<Filter type=\"beamsplitter\" name=\"ISM\"><param type=\"beamsplitter\" reflection=\"100\" "
      "transmission=\"0\"/></Filter>"
      "<Filter type=\"dichroic\" name=\"488/640\"><param type=\"band\" value=\"640\" width=\"10\"/></Filter>"
      "<Filter type=\"dichroic\" name=\"485/561\"><param type=\"band\" value=\"561\" width=\"10\"/></Filter>"
      "</FilterList>";
  double Position(const char* Device) {
    int32_t value = -1;
    EXPECT_EQ(DVDC_GetValueAsInt(Device, "Position", -1, value), 0) << Device;
    return value;
  }
  void TearDown() override {
    SetDichroicFake(FWasFake);
    OffsetToolInstrument::TearDown();
  }
  TMajorDichroic* Dichroic() { return Sys().GetMOU()->GetConfocalUnit()->GetMajorDichroic(); }
  void SetDichroicFake(bool Fake) { static_cast<TDevice&>(*Dichroic()).*TFakeFlag::Flag = Fake; }
  bool FWasFake = false;
};

TEST_F(OffsetToolLightPath, FindsTheFirstOpenFilterAndTheLastFittingSplitter) {
  struct TCase {
    const char* Device;
    bool Splitter;
    double Value;
    int32_t Position;
  };
  const TCase cases[] = {
      // "520/35", "600/52" (0.3 rounds to 0), "690/70", "Empty": the first open one.
      {"EmissionFilter1", false, 0, 2},
      {"EmissionFilter1", false, 2, 1},
      {"EmissionFilter1", false, 5, -1},
      {"FilterWheelEmission", false, 2, 1},
      // "50/50", "560LP", "640LP", "Mirror": the last that reflects nothing.
      {"Beamsplitter12_34", true, 0, 3},
      {"Beamsplitter12_34", true, 1, 4},
      {"Beamsplitter12_34", true, 0.5, 1},
      {"Beamsplitter1234_56", true, 1, 2},
      // A position of filters has no reflector parameter, and an unknown device no list.
      {"EmissionFilter1", true, 0, -1},
      {"NoSuchWheel", false, 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + std::to_string(c.Value));
    EXPECT_EQ(c.Splitter ? FTool->FindSplitterIndex(c.Device, "Position", c.Value)
                         : FTool->FindFilterIndex(c.Device, "Position", c.Value),
              c.Position);
  }
  // Without a catalogue nothing fits.
  FreeFilterList();
  EXPECT_EQ(FTool->FindFilterIndex("EmissionFilter1", "Position", 0), -1);
}

TEST_F(OffsetToolLightPath, TheDetectionPathOpensTheFiltersAndSetsTheSplittersForTheDetector) {
  struct TCase {
    int32_t Number;
    double BS12_34, BS1234_56;
  };
  for (const TCase c : {TCase{1, 3, 1}, TCase{2, 3, 1}, TCase{3, 4, 1}, TCase{5, 4, 2}}) {
    SCOPED_TRACE(c.Number);
    FTool->ClearWarnings();
    FTool->SetDetectionPath(c.Number);
    EXPECT_EQ(Position("EmissionFilter1"), 2);
    EXPECT_EQ(Position("EmissionFilter2"), 2);
    EXPECT_EQ(Position("EmissionFilterISM"), 2);
    EXPECT_EQ(Position("Beamsplitter12_34"), c.BS12_34);
    EXPECT_EQ(Position("Beamsplitter1234_56"), c.BS1234_56);
    // The emission wheel's "600/52" is its first open position; the groups have no dichroic.
    EXPECT_EQ(Position("FilterWheelEmission"), 3);
    EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();
  }
  // A wheel without an open position stays where it is and says so.
  FTool->ClearWarnings();
  TField* bs = Sys().GetMOU()->GetDetectionUnit()->GetBeamsplitter12_34()->GetPosition();
  FTool->MoveFilter("Beamsplitter12_34", bs, true, 0.25);
  EXPECT_EQ(Position("Beamsplitter12_34"), 4);
  EXPECT_EQ(FTool->Warnings(), std::vector<std::string>{"Beamsplitter12_34: no suitable position found"});
  FTool->MoveFilter("Beamsplitter12_34", nullptr, true, 0);
  EXPECT_EQ(FTool->Warnings().size(), 1u);
}

TEST_F(OffsetToolLightPath, TheMainDichroicReflectingTheLaserIsSetAndAligned) {
  TLaserAssembly* first = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
  // A simulated dichroic is set without alignment.
  SetDichroicFake(true);
  ASSERT_TRUE(align::WriteAndWait(Dichroic()->GetPosition(), TVariant(int64_t{6})));
  EXPECT_TRUE(FTool->SetMainDichroid(0));
  EXPECT_EQ(Position("MajorDichroic"), 2);
  EXPECT_TRUE(FTool->Aligned.empty());
  SetDichroicFake(false);
  ASSERT_TRUE(align::WriteAndWait(Dichroic()->GetPosition(), TVariant(int64_t{6})));
  // 640 nm: "488/640" at position 2, then the alignment for that laser.
  EXPECT_TRUE(FTool->SetMainDichroid(0));
  EXPECT_EQ(Position("MajorDichroic"), 2);
  EXPECT_EQ(FTool->Aligned, std::vector<TLaserAssembly*>{first});
  EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();

  // A failed or raising alignment leaves the dichroic set and says why.
  FTool->Alignment = [](TLaserAssembly*, std::string& Error) {
    Error = "beam lost";
    return false;
  };
  EXPECT_FALSE(FTool->SetMainDichroid(0));
  FTool->Alignment = [](TLaserAssembly*, std::string&) -> bool { throw std::runtime_error("camera gone"); };
  EXPECT_FALSE(FTool->SetMainDichroid(0));
  EXPECT_EQ(Position("MajorDichroic"), 2);
  EXPECT_EQ(FTool->Warnings(),
            (std::vector<std::string>{"Autoalignment for Laser 1 (640 nm) failed: beam lost",
                                      "Autoalignment for Laser 1 (640 nm) failed: camera gone"}));

  // 485 nm: only the mirror at position 5 reflects it.
  FTool->ClearWarnings();
  FTool->Aligned.clear();
  FTool->Alignment = [](TLaserAssembly*, std::string&) { return true; };
  EXPECT_TRUE(FTool->SetMainDichroid(1));
  EXPECT_EQ(Position("MajorDichroic"), 5);
  // Without a catalogue no position is known to reflect it: nothing moves, nothing is aligned.
  FreeFilterList();
  FTool->Aligned.clear();
  EXPECT_FALSE(FTool->SetMainDichroid(0));
  EXPECT_EQ(Position("MajorDichroic"), 5);
  EXPECT_TRUE(FTool->Aligned.empty());
  EXPECT_EQ(FTool->Warnings(), std::vector<std::string>{"No main dichroic position reflects 640 nm"});
  // A bad laser index reaches no device.
  FTool->ClearWarnings();
  EXPECT_FALSE(FTool->SetMainDichroid(3));
  EXPECT_EQ(FTool->Warnings(), std::vector<std::string>{"Laser index 3 does not exist"});
}

TEST_F(OffsetToolLightPath, TheLightPathClosesTheLaserSetsThePathAndSwitchesTheDetectorOn) {
  FTool->LaserOn(0);
  FTool->SetAttenuators(0, 7, 5);
  ASSERT_TRUE(align::WriteAndWait(Dichroic()->GetPosition(), TVariant(int64_t{6})));
  TDetector* detector = FTool->DetectorOf(1);
  ASSERT_TRUE(align::WriteAndWait(detector->GetEnabled(), TVariant(false)));
  std::vector<std::string> status;
  FTool->OnStatus = [&](const std::string& Text) { status.push_back(Text); };

  // Without alignment the main dichroic stays where it is.
  FTool->SetupLightPath(1, 0, false);
  EXPECT_FALSE(Output(0, 0, false));
  EXPECT_FALSE(Shutter(0));
  EXPECT_DOUBLE_EQ(LaserAttenuator(), 0);
  EXPECT_DOUBLE_EQ(MainAttenuator(), 0);
  EXPECT_EQ(Position("Beamsplitter12_34"), 3);
  EXPECT_TRUE(align::ReadSwitch(detector->GetEnabled()));
  EXPECT_EQ(Position("MajorDichroic"), 6);
  EXPECT_TRUE(FTool->Aligned.empty());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "Setting the light path to Detector 2 (ch 2) ...");
  EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();

  FTool->SetupLightPath(0, 0, true);
  EXPECT_EQ(Position("MajorDichroic"), 2);
  EXPECT_EQ(FTool->Aligned.size(), 1u);

  // An abort right at the start leaves the path alone.
  ASSERT_TRUE(align::WriteAndWait(Sys().GetMOU()->GetDetectionUnit()->GetBeamsplitter12_34()->GetPosition(),
                                  TVariant(int64_t{1})));
  FTool->FAbortRequested = true;
  FTool->SetupLightPath(1, 0, true);
  EXPECT_EQ(Position("Beamsplitter12_34"), 1);
  EXPECT_EQ(FTool->Aligned.size(), 1u);
}

// The calibration of one pair on the sample instrument, its TCSPC unit the simulated one on the
// test's clock: the pulse of the sample's first laser shows while its output is on, at its coarse
// delay.
class OffsetToolCalibration : public OffsetToolLightPath {
 protected:
  void SetUp() override {
    OffsetToolLightPath::SetUp();
    ClearDataFolderCache();
    CreateSettingsManager();
    SimulatorStartup(true);
    std::string error;
    ASSERT_TRUE(ConnectTCSPC(TTCSPCEntry{Zentavosk, "sim", TCSPCClassOf<TClockedUnit>(), 0}, error)) << error;
    SimulatorInterface()->IRFShape = TIRFShape{60, 50, 0.05, 0};
    SimulatorInterface()->OnGetIRFLasers = [this] {
      TLaserHead* head = Head(0, 0);
      // The library's values: the tool's own writes are done when it measures.
      const bool on = Value(head->GetLaserEnabled()) != 0;
      return std::vector<TIRFLaser>{{on, Value(head->GetOffsetCoarse()) * 1000 + FBasePs, 50, 2000}};
    };
    FTool->StartSession();
    FTool->Clocked = true;
    FTool->Rate = [] { return 500000; };
    FTool->OnGuide = [this](const std::string& Text, bool) { FGuides.push_back(Text); };
    FTool->OnShowChannelResult = [this](int32_t Channel) { FShown.push_back(Channel); };
    FTool->OnShowLaserResult = [this](int32_t Laser) { FShown.push_back(100 + Laser); };
    gOffsetToolClockMs = 1000;
    ASSERT_TRUE(FTool->SetLaserOffset(0, 0));
  }
  void TearDown() override {
    if (FTool) FTool->LeaveHistMode();
    CloseTCSPCAndScanners();
    SimulatorShutdown();
    FreeSettingsManager();
    ClearDataFolderCache();
    OffsetToolLightPath::TearDown();
  }
  int64_t Live(int32_t Channel) { return ActiveTCSPC()->Channel(Channel)->Offset(); }
  int64_t Stored(int32_t Channel) {
    return dynamic_cast<TIntArraySetting*>(HardwareSettings()->GetSettingsObject(TCSPCSettings().Offset))
        ->GetValues(Channel);
  }

  double FBasePs = 2060;  // 50 % onset 30 ps after the 2000 ps target
  std::vector<std::string> FGuides;
  std::vector<int32_t> FShown;
};

TEST_F(OffsetToolCalibration, ADetectorTheSyncChannelAndALaserAreBroughtToTheTarget) {
  FTool->CalibrateDetector(0, 0, false);
  const TCalibResult& detector = FTool->FChanResults[1];
  EXPECT_TRUE(detector.Done);
  EXPECT_TRUE(detector.Success) << detector.Note << FTool->WarningsText();
  EXPECT_NEAR(detector.NewOffset, -30, 20);
  EXPECT_EQ(Live(1), detector.NewOffset);
  EXPECT_EQ(Stored(1), detector.NewOffset);
  EXPECT_EQ(detector.CountRate, 500000);
  EXPECT_FALSE(Output(0, 0, false)) << "the laser goes off after the run";
  EXPECT_TRUE(FTool->Aligned.empty());
  ASSERT_FALSE(FGuides.empty());
  EXPECT_EQ(
      FGuides.front(),
      "Step 1 of 4 - light path\r\n\r\nFilters, beamsplitters and main dichroic are set for Laser 1 (640 nm) "
      "-> Detector 1 (ch 1). Please wait.");

  // The SYNC channel, measured on the first point detector, goes the other way round.
  ActiveTCSPC()->Channel(1)->SetValue(paChanOffset, 0);
  FGuides.clear();
  FTool->CalibrateSync(0);
  const TCalibResult& sync = FTool->FChanResults[0];
  EXPECT_TRUE(sync.Success) << sync.Note << FTool->WarningsText();
  EXPECT_NEAR(sync.NewOffset, 30, 20);
  EXPECT_EQ(Live(0), sync.NewOffset);
  EXPECT_EQ(FTool->Aligned.size(), 1u) << "the SYNC run always aligns";
  ASSERT_FALSE(FGuides.empty());
  EXPECT_EQ(FGuides.front().rfind("Step 1 of 4 - light path\r\n\r\nThe SYNC channel is measured with Laser 1 "
                                  "(640 nm) on Detector 1 (ch 1).",
                                  0),
            0u);

  // The laser's coarse delay takes up the whole 530 ps.
  ActiveTCSPC()->Channel(0)->SetValue(paChanOffset, 0);
  FBasePs = 2560;
  FTool->CalibrateLaser(0, 0, false);
  const TCalibResult& laser = FTool->FLaserResults[0];
  EXPECT_TRUE(laser.Success) << laser.Note << FTool->WarningsText();
  EXPECT_EQ(laser.Note.rfind("onset settled after ", 0), 0u) << laser.Note;
  EXPECT_NEAR(FTool->LaserOffset(0), -0.53, 0.05);
  EXPECT_DOUBLE_EQ(laser.NewOffset, FTool->LaserOffset(0));
  EXPECT_EQ(FShown, (std::vector<int32_t>{1, 0, 100}));
  EXPECT_FALSE(Output(0, 0, false));
}

TEST_F(OffsetToolCalibration, ABadPairOrAnAbortDuringTheLightPathStoresNoResult) {
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    std::string Warning;
  };
  const TCase cases[] = {
      {"no such detector", [this] { FTool->CalibrateDetector(7, 0, false); },
       "Detector index 7 does not exist"},
      {"no such laser", [this] { FTool->CalibrateLaser(5, 0, false); }, "Laser index 5 does not exist"},
      {"no such channel",
       [this] {
         FTool->FDets[0].Channel = 99;
         FTool->CalibrateDetector(0, 0, false);
       },
       "Detector 1 (ch 99): TCSPC channel does not exist"},
      {"aborted",
       [this] {
         FTool->AbortAfterMessages = 0;
         FTool->CalibrateSync(0);
       },
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FTool->BuildDeviceLists();
    FTool->StartSession();
    FTool->ClearWarnings();
    FTool->FAbortRequested = false;
    FTool->Messages = 0;
    FTool->AbortAfterMessages = -1;
    c.Run();
    for (const TCalibResult& r : FTool->FChanResults) EXPECT_FALSE(r.Done);
    for (const TCalibResult& r : FTool->FLaserResults) EXPECT_FALSE(r.Done);
    EXPECT_TRUE(FShown.empty());
    if (c.Warning.empty()) {
      EXPECT_TRUE(FTool->Warnings().empty()) << FTool->WarningsText();
    } else {
      EXPECT_EQ(FTool->Warnings(), std::vector<std::string>{c.Warning});
    }
  }
}

}  // namespace
}  // namespace vsk::test
