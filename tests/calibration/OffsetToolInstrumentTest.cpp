// The time-offset tool on the sample instrument: its device lists, the laser's output, shutters
// and attenuators (a bad laser index touches nothing), the coarse delays and the snapshot of all
// automation values with the found delays set again after the restore.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "calibration/OffsetTool.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/startup/DeviceMessages.h"
#include "tests/calibration/AutoAlignmentFixture.h"

namespace vsk::test {
namespace {

// The count rate as the test's light path gives it.
class TRateTool : public TOffsetTool {
 public:
  using TOffsetTool::TOffsetTool;
  std::function<int32_t()> Rate = [] { return 0; };
  int32_t ReadCountRate(int32_t) override { return Rate(); }
};

class OffsetToolInstrument : public AutoAlignmentTest {
 protected:
  void SetUp() override {
    AutoAlignmentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    // The sample's safety bus is not running here: a closed interlock lets the lasers on.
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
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

}  // namespace
}  // namespace vsk::test
