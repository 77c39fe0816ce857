// The time-offset tool's channel offset bookkeeping on the simulated TCSPC unit and the hardware
// settings: the stored base against the live value (the SYNC channel's galvo difference and the
// external-sync setting), shifts and their read-back, the values from before the session, the
// check when the tool closes and the restore.

#include <gtest/gtest.h>

#include <memory>

#include "calibration/OffsetTool.h"
#include "devices/SimulationTCSPC.h"
#include "foundation/SettingsManager.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

// The simulated unit whose offsets read back a fixed amount off what was asked (a unit that sets
// its offsets in coarser steps).
class TOffsetBiasUnit : public TSimulationTCSPC {
 public:
  static inline int64_t Bias = 0;

 protected:
  bool DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) override {
    const bool ok = TSimulationTCSPC::DoSetChannelValue(ChanIdx, Param, Value);
    if (ok && Param == paChanOffset && Value != 0) Value += Bias;
    return ok;
  }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~TOffsetBiasUnit() override { FUnit.Stop(); }
};

// The instrument's readings that the sample configuration lacks: the galvo slip mirror and the
// laser driver's external sync.
class TTestOffsetTool : public TOffsetTool {
 public:
  TTestOffsetTool() : TOffsetTool(nullptr) {}
  bool HasSlip = false;
  int32_t SlipPosition = 0;
  bool HasExtSync = false;
  bool ExtSync = false;
  bool SlipThrows = false;

 protected:
  bool ReadExternSync(bool& On) override {
    On = ExtSync;
    return HasExtSync;
  }
  bool ReadSlipMirrorPosition(int32_t& Position) override {
    if (SlipThrows) throw std::runtime_error("slip mirror not answering");
    Position = SlipPosition;
    return HasSlip;
  }
};

class OffsetBookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    std::string error;
    std::string errorText;
    const TTCSPCEntry entry = TCSPCClassOf<TSimulationTCSPC>()->GetAvailableDevices(T3, errorText).at(0);
    ASSERT_TRUE(ConnectTCSPC(entry, error)) << error;
    FTool.FDets = {{0, 0, 1, 1, false}, {0, 1, 2, 2, false}};
    FTool.StartSession();
  }
  void TearDown() override {
    CloseTCSPCAndScanners();
    FreeSettingsManager();
    ClearDataFolderCache();
    TOffsetBiasUnit::Bias = 0;
  }
  TIntArraySetting& Offsets() {
    return *dynamic_cast<TIntArraySetting*>(HardwareSettings()->GetSettingsObject(TCSPCSettings().Offset));
  }
  int64_t ExtSyncOffset() { return HardwareSettings()->GetInteger(TCSPCSettings().ExtSyncOffset, -1); }
  int64_t Live(int32_t Channel) { return ActiveTCSPC()->Channel(Channel)->Offset(); }

  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
  TTestOffsetTool FTool;
};

TEST_F(OffsetBookkeeping, StoredBaseAndLiveValueOfTheSyncChannel) {
  struct TCase {
    const char* Name;
    bool HasSlip;
    int32_t SlipPosition;
    bool ExtSync;
    int32_t Channel;
    int64_t StoredOffset;  // what "Offset"[channel] holds afterwards
    int64_t StoredExtSync;
  };
  const TCase cases[] = {
      {"galvo in the beam", true, 0, false, 0, -2500, 0},
      {"galvo in the beam, external sync", true, 0, true, 0, 0, -2500},
      {"slip mirror at the piezo", true, 1, false, 0, 1500, 0},
      {"no slip mirror", false, 0, false, 0, 1500, 0},
      {"point detector with the galvo in", true, 0, false, 2, 1500, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Offsets().SetValues(c.Channel, 0);
    HardwareSettings()->SetInteger(TCSPCSettings().ExtSyncOffset, 0);
    FTool.HasSlip = c.HasSlip;
    FTool.SlipPosition = c.SlipPosition;
    FTool.HasExtSync = true;
    FTool.ExtSync = c.ExtSync;
    FTool.PersistChanOffset(c.Channel, 1500);
    EXPECT_EQ(Live(c.Channel), 1500);
    EXPECT_EQ(Offsets().GetValues(c.Channel), c.StoredOffset);
    EXPECT_EQ(ExtSyncOffset(), c.StoredExtSync);
    EXPECT_EQ(FTool.LiveFromBase(c.Channel, FTool.StoredBase(c.Channel)), 1500);
    EXPECT_TRUE(FTool.FStoredByTool[c.Channel]);
    EXPECT_EQ(FTool.FStoredBase[c.Channel],
              c.Channel == 0 && c.HasSlip && c.SlipPosition == 0 ? -2500 : 1500);
  }
  EXPECT_TRUE(FTool.Warnings().empty()) << FTool.WarningsText();
  // The "TovaselOffset" setting gives the difference; a slip mirror that does not answer none.
  HardwareSettings()->SetInteger(TCSPCSettings().TovaselOffset, 3000);
  FTool.SlipPosition = 0;
  EXPECT_EQ(FTool.SyncTovaselDiff(), 3000);
  FTool.SlipThrows = true;
  EXPECT_EQ(FTool.SyncTovaselDiff(), 0);
}

TEST_F(OffsetBookkeeping, ShiftIsAcceptedWithinTenPicoseconds) {
  std::string error;
  struct TCase {
    int64_t Bias;
    bool Accepted;
  };
  for (const TCase c : {TCase{0, true}, {10, true}, {-10, true}, {11, false}, {-11, false}}) {
    TOffsetBiasUnit::Bias = c.Bias;
    auto unit = std::make_unique<TOffsetBiasUnit>();
    ASSERT_TRUE(unit->Connect(0, T3));
    SetActiveTCSPC(std::move(unit));
    EXPECT_EQ(FTool.ShiftChanOffset(1, 500), c.Accepted) << c.Bias;
    EXPECT_EQ(FTool.FLastReqOffset, 500);
    EXPECT_EQ(FTool.FLastSetOffset, 500 + c.Bias);
  }
  // Beyond the unit's range the driver keeps the limit: not accepted, and the note says why.
  TOffsetBiasUnit::Bias = 0;
  auto unit = std::make_unique<TOffsetBiasUnit>();
  ASSERT_TRUE(unit->Connect(0, T3));
  SetActiveTCSPC(std::move(unit));
  ASSERT_TRUE(FTool.ShiftChanOffset(1, 99000));
  EXPECT_FALSE(FTool.ShiftChanOffset(1, 1500));
  EXPECT_EQ(
      FTool.OffsetLimitNote(),
      "channel offset 100500 ps needed, the TCSPC sets only 99999 ps (outside its offset range). Calibrate "
      "the SYNC channel first or choose a later target time");
  // A channel the unit does not have is a warning, not a crash.
  EXPECT_FALSE(FTool.ShiftChanOffset(40, 10));
  ASSERT_EQ(FTool.Warnings().size(), 1u);
  EXPECT_EQ(FTool.Warnings()[0], "Channel 40: offset 10 ps not accepted: no such TCSPC channel");
}

TEST_F(OffsetBookkeeping, CaptureKeepsTheFirstValues) {
  Offsets().SetValues(1, 120);
  FTool.CaptureOrigOffset(1);
  Offsets().SetValues(1, 400);
  FTool.CaptureOrigOffset(1);
  EXPECT_TRUE(FTool.FOrigChanCaptured[1]);
  EXPECT_EQ(FTool.FOrigStored[1], 120);
  FTool.CaptureOrigOffset(99);  // outside the channels: ignored
  // A new session forgets them.
  FTool.StartSession();
  EXPECT_FALSE(FTool.FOrigChanCaptured[1]);
}

TEST_F(OffsetBookkeeping, ClosingChecksAndCorrectsTheChangedChannels) {
  FTool.HasSlip = true;
  FTool.SlipPosition = 0;  // galvo in the beam, difference 4000
  for (const int32_t c : {0, 1, 2}) FTool.CaptureOrigOffset(c);
  FTool.PersistChanOffset(0, 1500);
  FTool.PersistChanOffset(1, 250);
  // Channel 2 captured but never stored by the tool: expected to stay at its original values.
  TOffsetTool::TVerifyReport report = FTool.VerifyChannelOffsets();
  EXPECT_EQ(report.Checked, 3);
  EXPECT_EQ(report.Corrected, 0);
  EXPECT_EQ(report.Text,
            "Channel offsets checked before closing: all 3 changed channel offsets are applied and saved.");

  // The slip mirror moved: the SYNC channel's live value must lose the galvo difference; a
  // stored value changed behind the tool's back is stored again.
  FTool.SlipPosition = 1;
  Offsets().SetValues(1, 7);
  report = FTool.VerifyChannelOffsets();
  EXPECT_EQ(report.Checked, 3);
  EXPECT_EQ(report.Corrected, 2);
  EXPECT_EQ(report.Text,
            "Channel offsets checked before closing: 1 OK, 2 corrected:\r\n\r\n"
            "SYNC channel: stored -2500 ps, hardware 1500 ps -> stored -2500 ps, hardware -2500 ps\r\n"
            "Detector 1 (ch 1): stored 7 ps, hardware 250 ps -> stored 250 ps, hardware 250 ps\r\n");
  EXPECT_EQ(Live(0), -2500);
  EXPECT_EQ(Offsets().GetValues(1), 250);
  EXPECT_EQ(FTool.VerifyChannelOffsets().Corrected, 0);

  // Nothing captured: nothing to show.
  FTool.StartSession();
  EXPECT_EQ(FTool.VerifyChannelOffsets().Text, "");
}

TEST_F(OffsetBookkeeping, RestorePutsBackTheValuesFromBeforeTheSession) {
  // Seven channels of the simulated unit: pretend the array starts at channel 3 (three of them
  // are enough to show it is skipped).
  FTool.FGRX23FirstChan = 3;
  Offsets().SetValues(0, 11);
  Offsets().SetValues(2, 22);
  Offsets().SetValues(4, 44);
  for (const int32_t c : {0, 2, 4}) {
    FTool.CaptureOrigOffset(c);
    FTool.PersistChanOffset(c, 900 + c);
    FTool.FChanResults[c].Done = true;
  }
  EXPECT_EQ(FTool.RestoreChannelOffsets(1, 100, true),
            "1 channel offset(s) restored to the values from before this session.");
  EXPECT_EQ(Offsets().GetValues(2), 22);
  EXPECT_EQ(Live(2), 22);
  EXPECT_FALSE(FTool.FChanResults[2].Done);
  EXPECT_EQ(Offsets().GetValues(0), 900);  // the SYNC channel was outside the range
  EXPECT_EQ(Offsets().GetValues(4), 904);  // an array channel was skipped
  EXPECT_TRUE(FTool.FChanResults[4].Done);
  EXPECT_EQ(FTool.RestoreChannelOffsets(-5, 100, false),
            "3 channel offset(s) restored to the values from before this session.");
  EXPECT_EQ(Offsets().GetValues(4), 44);
  EXPECT_EQ(Live(0), 11);
  // The check at closing expects the restored values.
  EXPECT_EQ(FTool.VerifyChannelOffsets().Corrected, 0);
}

TEST_F(OffsetBookkeeping, NamesAndWarnings) {
  FTool.FGRX23FirstChan = 3;
  EXPECT_EQ(FTool.ChanName(0), "SYNC channel");
  EXPECT_EQ(FTool.ChanName(2), "Detector 2 (ch 2)");
  EXPECT_EQ(FTool.ChanName(5), "GRX23 pixel 3 (ch 5)");
  EXPECT_EQ(FTool.ChanName(30), "Channel 30");
  EXPECT_EQ(FTool.DetName(7), "?");
  FTool.FLasers = {{0, 0, 485}, {0, 1, 640}, {0, 2, 0}};
  EXPECT_EQ(FTool.LaserName(1), "Laser 2 (640 nm)");
  EXPECT_EQ(FTool.LaserName(2), "Laser 3");
  EXPECT_EQ(FTool.LaserName(7), "Laser 8");
  EXPECT_TRUE(FTool.IsValidChannel(6));
  EXPECT_FALSE(FTool.IsValidChannel(7));
  EXPECT_FALSE(FTool.IsValidChannel(-1));

  EXPECT_EQ(FTool.WarningsText(), "");
  // Without a system a laser index reaches no device: a warning instead.
  EXPECT_EQ(FTool.LA(0), nullptr);
  EXPECT_EQ(FTool.LA(5), nullptr);
  EXPECT_FALSE(FTool.SetLaserOffset(5, 1.0));
  FTool.AddWarning("two\r\nlines  ");
  EXPECT_EQ(FTool.WarningsText(),
            "\r\n\r\nWarnings:\r\n- Laser index 5 does not exist\r\n- Laser index 5 does not exist\r\n"
            "- two\r\n- lines");
}

}  // namespace
}  // namespace vsk
