// The calibration runs on the simulated instrument: calibration mode and its restoring, the
// attenuator limits, the attenuator sweep into the calibration file and its debug files, and the
// helpers every run shares. The bench's light is a known transmission per attenuator position.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "calibration/CalibrationRuns.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "tests/calibration/AutoAlignmentFixture.h"

namespace vsk::test {
namespace {

// The readings come from the attenuator's position: the bench passes `Transmission(position)`.
class TBenchCalibration : public TCalibration {
 public:
  using TCalibration::TCalibration;
  // Adding 0.5 keeps the reading above zero at position 0 and makes it rise with each step, so the
  // largest value, which normalising divides by, lies at the top position.
  std::function<double(int32_t)> Transmission = [](int32_t p) { return 0.5 + p; };
  // Runs inside ReadPower with the position just read. Tests use it to record the path of a sweep
  // or to stop the run in the middle of one.
  std::function<void(int32_t)> OnPoint;
  bool SweepsMain = false;  // the readings follow the main attenuator instead
  // The meter's saturation at the attenuator's and the main attenuator's positions.
  std::function<bool(int32_t, int32_t)> Saturated = [](int32_t, int32_t) { return false; };
  // MeterSaturated gets no laser argument, so this must be set before a limit search that asks the
  // meter. Load() does that; the calibration does not own the laser.
  TLaserAssembly* Laser = nullptr;
  int Darks = 0;

 protected:
  // The dark level is zero, so the readings are the pure transmission. The count tells a test how
  // many passes were begun.
  double ReadDark(TLaserAssembly* LA) override {
    (void)LA;
    ++Darks;
    return 0;
  }
  // The position is read back from the instrument instead of being taken from the sweep, so an
  // attenuator that was not moved shows up as a wrong curve.
  double ReadPower(TLaserAssembly* LA, double Dark) override {
    (void)Dark;
    const int32_t p = align::ReadInt(SweepsMain ? LA->GetMainAttenuator()->GetPosition()
                                                : LA->GetAttenuator()->GetPosition());
    // The hook runs before the value is returned. When it stops the run, this reading still
    // reaches the sweep, which has to notice the stop by itself.
    if (OnPoint) OnPoint(p);
    return Transmission(p);
  }
  bool MeterSaturated() override {
    return Saturated(align::ReadInt(Laser->GetAttenuator()->GetPosition()),
                     align::ReadInt(Laser->GetMainAttenuator()->GetPosition()));
  }
};

// Each test works in its own data folder on a copy of the calibration file. SetUp prepares the
// file; a test then calls Load(), which fills FLA, FWL and FCalib, and must do so before using
// them.
class CalibrationRuns : public AutoAlignmentTest {
 protected:
  void SetUp() override {
    AutoAlignmentTest::SetUp();
    // The runs rewrite this file, so they get a copy and the one under resources stays as it is.
    // The copy has to exist before InitCalibrationFile is pointed at the folder.
    std::filesystem::copy_file(std::filesystem::path(VSK_SOURCE_DIR) / "resources" / kCalibrationFileName,
                               CalibPath());
    InitCalibrationFile(FData.Path().string() + "/");
  }
  // The sample instrument (with its power meter unless `without` names it).
  void Load(const std::vector<std::string>& without = {}) {
    // A fatal assertion inside a helper just returns from that helper. This macro stops Load() as
    // well, and the tests wrap Load() in it for the same reason, so nothing goes on with a null
    // FLA.
    ASSERT_NO_FATAL_FAILURE(LoadInstrument(without));
    FLA = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
    ASSERT_NE(FLA, nullptr);
    FWL = FLA->Wavelength(wtNominal);
    FCalib = std::make_unique<TBenchCalibration>(&Sys());
    ASSERT_TRUE(FCalib->IsReady());
    FCalib->Laser = FLA;
  }
  void TearDown() override {
    // The calibration was built on Sys(), so it is destroyed before the base class starts its own
    // teardown.
    FCalib.reset();
    AutoAlignmentTest::TearDown();
  }
  std::filesystem::path CalibPath() const { return FData.Path() / kCalibrationFileName; }
  // The power diode knows the laser's wavelength, as a run without power meter requires.
  void CalibrateDiode() {
    auto curve = std::make_unique<TCalibCurve>();
    curve->SetWavelength(FWL);
    // The three values are placeholders: the bench takes its readings from Transmission, and what
    // counts here is that a curve for FWL exists.
    curve->SetYData({1, 2, 3});
    GetDiode()->PDCalib().Add(std::move(curve));
  }
  TPowerDiode* GetDiode() { return FCalib->GetPowerDiode(); }
  TPosition* AttPosition() { return FLA->GetAttenuator()->GetPosition(); }
  std::vector<std::filesystem::path> DebugFiles(const std::string& prefix = "AttCalib_") const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(FData.Path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    // A directory is listed in no particular order. After sorting, "down" files come before "up"
    // files of the same wavelength, which the sweep test relies on.
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string FileText(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The stored curve of the attenuator as the file on disk has it.
  std::vector<float> StoredCurve() {
    InitCalibrationFile(FData.Path().string() + "/");
    TCalibCurveList list(kLaserAttenuatorTrans);
    EXPECT_TRUE(list.LoadCalib(FWL, -1, false));
    // Anything but exactly one curve gives an empty vector, so a duplicate left by a rerun fails
    // the caller's size check just as a lost curve does.
    return list.Count() == 1 ? list.Items(0)->YData() : std::vector<float>{};
  }

  TLaserAssembly* FLA = nullptr;
  int32_t FWL = 0;
  std::unique_ptr<TBenchCalibration> FCalib;
};

// Before calibration mode starts, the attenuator, shutter, CW switch and intensity are set to
// values that differ from what the mode demands. Both the change and the restoring are therefore
// visible.
TEST_F(CalibrationRuns, CalibrationModeMakesTheInstrumentSafeAndPostProcessRestoresIt) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TLaserHead* head = FLA->GetLaserHead();
  TField* shutter = FLA->GetShutter()->GetEnabled();
  ASSERT_TRUE(align::WriteAndWait(AttPosition(), TVariant(int64_t{7})));
  ASSERT_TRUE(align::WriteAndWait(shutter, TVariant(true)));
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserCW(), TVariant(true)));
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserIntensity(),
                                  TVariant(double(head->GetLaserIntensity()->MinValue()))));

  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->PreProcess());
  EXPECT_EQ(align::ReadInt(AttPosition()), align::MinOf(AttPosition()));
  EXPECT_EQ(align::ReadInt(FLA->GetMainAttenuator()->GetPosition()),
            align::MinOf(FLA->GetMainAttenuator()->GetPosition()));
  EXPECT_FALSE(align::ReadSwitch(shutter));
  EXPECT_FALSE(align::ReadSwitch(head->GetLaserEnabled()));
  EXPECT_FALSE(align::ReadSwitch(head->GetLaserCW()));
  EXPECT_FLOAT_EQ(float(align::Read(head->GetLaserIntensity())), head->GetLaserIntensity()->MaxValue());
  if (TVUXD* vuxd = FCalib->GetVUXD(); vuxd != nullptr && vuxd->GetLaserFrequency() != nullptr) {
    EXPECT_LE(align::Read(vuxd->GetLaserFrequency()), 4e7);
  }
  // Irises go to the opposite end from the attenuators: fully open, while the attenuators are at
  // their minimum.
  for (int32_t i = 0; i < FCalib->GetIrisCount(); ++i)
    EXPECT_EQ(align::ReadInt(FCalib->GetIris(i)->GetPosition()),
              align::MaxOf(FCalib->GetIris(i)->GetPosition()));

  ASSERT_TRUE(FCalib->PostProcess());
  // Position 7 is neither end of the travel that PreProcess uses, so it can come back only from a
  // saved value.
  EXPECT_EQ(align::ReadInt(AttPosition()), 7);
  EXPECT_TRUE(align::ReadSwitch(shutter));
  EXPECT_TRUE(align::ReadSwitch(head->GetLaserCW()));
  EXPECT_FLOAT_EQ(float(align::Read(head->GetLaserIntensity())), head->GetLaserIntensity()->MinValue());
}

TEST_F(CalibrationRuns, WithoutPowerMeterTheAttenuatorLimitsAreTheirMaxima) {
  ASSERT_NO_FATAL_FAILURE(Load({"Powermeter"}));
  ASSERT_EQ(FCalib->GetPowermeter(), nullptr);
  FCalib->SetRunning(true);
  EXPECT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  EXPECT_EQ(FCalib->MaxAttPos(), align::MaxOf(AttPosition()));
  EXPECT_EQ(FCalib->MaxMAttPos(), align::MaxOf(FLA->GetMainAttenuator()->GetPosition()));
  EXPECT_FALSE(FCalib->GetMaxAttenuatorPosLCU(nullptr));
}

// The attenuator is searched first, then the main attenuator. Whatever the result, both must end
// at their minimum with the shutter closed.
TEST_F(CalibrationRuns, TheLimitSearchLowersEachAttenuatorUntilTheMeterIsNotSaturated) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NE(FCalib->GetPowermeter(), nullptr);
  const int32_t hi = align::MaxOf(AttPosition()), lo = align::MinOf(AttPosition());
  TPosition* main = FLA->GetMainAttenuator()->GetPosition();
  const int32_t mhi = align::MaxOf(main);
  // The second case expects one full step of 10 down on each attenuator, so both ranges must have
  // room for it.
  ASSERT_GE(hi - lo, 10);
  ASSERT_GE(mhi - align::MinOf(main), 10);
  struct Case {
    const char* name;
    std::function<bool(int32_t, int32_t)> saturated;
    bool found;
    int32_t att, mainAtt;
  };
  // Take ranges of 0 to 100. In the second case 100/100 saturates and 90/100 does not, giving 90;
  // the main search then starts again from 100/100 and also ends at 90. Had the attenuator stayed
  // at 90, the main limit would be 100. In the third case a range of 3 to 100 would end at 3 + 97
  // % 10 = 10, as the next target, 0, is below the minimum.
  const Case cases[] = {
      {"never saturated", [](int32_t, int32_t) { return false; }, true, hi, mhi},
      // Each phase starts with the other attenuator fully open.
      {"both fully open too bright", [&](int32_t a, int32_t m) { return a > hi - 5 && m > mhi - 5; }, true,
       hi - 10, mhi - 10},
      // Down in steps of 10, never to a target below the minimum.
      {"saturated at the minimum", [](int32_t, int32_t) { return true; }, false, lo + (hi - lo) % 10, mhi},
  };
  FCalib->SetRunning(true);
  // The cases share one calibration object. The second leaves the main limit at mhi - 10 and the
  // third expects mhi, so a search must reset both limits before it starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FCalib->Saturated = c.saturated;
    EXPECT_EQ(FCalib->GetMaxAttenuatorPosLCU(FLA), c.found);
    EXPECT_EQ(FCalib->MaxAttPos(), c.att);
    EXPECT_EQ(FCalib->MaxMAttPos(), c.mainAtt);
    EXPECT_EQ(align::ReadInt(AttPosition()), lo);
    EXPECT_EQ(align::ReadInt(main), align::MinOf(main));
    EXPECT_FALSE(align::ReadSwitch(FLA->GetShutter()->GetEnabled()));
  }
}

TEST_F(CalibrationRuns, TheAttenuatorSweepStoresOneNormalisedCurveAndEndsSafe) {
  ASSERT_NO_FATAL_FAILURE(Load());
  CalibrateDiode();
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  const int32_t lo = align::MinOf(AttPosition()), hi = align::MaxOf(AttPosition());
  ASSERT_GT(hi, lo);
  std::vector<int32_t> visited;
  FCalib->OnPoint = [&](int32_t p) { visited.push_back(p); };
  ASSERT_TRUE(FCalib->CalibrateLaserAttenuator(FLA, 1));

  // Every position up, then down: each is measured twice.
  const size_t n = size_t(hi - lo + 1);
  ASSERT_EQ(visited.size(), 2 * n);
  for (size_t k = 0; k < n; ++k) {
    EXPECT_EQ(visited[k], lo + int32_t(k));
    // The way down mirrors the way up. With 101 positions, k = 0 compares entries 0 and 201, both
    // at the minimum, and the top position is measured twice in a row as entries 100 and 101.
    EXPECT_EQ(visited[2 * n - 1 - k], lo + int32_t(k));
  }
  // One dark reading is taken per pass, so a cycle of up and down takes two.
  EXPECT_EQ(FCalib->Darks, 2);
  const std::vector<float> curve = StoredCurve();
  ASSERT_EQ(curve.size(), n);
  // Both passes read the same value at a position, so combining them changes nothing and only the
  // division by the top reading remains. For a range of 0 to 100 the first value is 0.5 / 100.5,
  // about 0.005.
  for (size_t k = 0; k < n; ++k) EXPECT_NEAR(curve[k], (0.5 + lo + k) / (0.5 + hi), 1e-4) << k;
  EXPECT_EQ(align::ReadInt(AttPosition()), lo);
  EXPECT_FALSE(align::ReadSwitch(FLA->GetShutter()->GetEnabled()));

  const std::vector<std::filesystem::path> debug = DebugFiles();
  ASSERT_EQ(debug.size(), 2u);
  const std::string prefix = "AttCalib_" + std::to_string(FWL) + "nm_";
  EXPECT_EQ(debug[0].filename().string().rfind(prefix + "down_", 0), 0u) << debug[0];
  EXPECT_EQ(debug[1].filename().string().rfind(prefix + "up_", 0), 0u) << debug[1];
  std::istringstream up(FileText(debug[1]));
  std::string line;
  std::getline(up, line);
  // The debug file holds the raw reading, not the normalised one: from a minimum of 0 the first
  // line is "0.5".
  EXPECT_EQ(line, std::to_string(lo) + ".5");

  // A rerun with another transmission replaces the curve rather than adding one.
  FCalib->Transmission = [](int32_t p) { return p == 3 ? 2.0 : 1.0; };
  FCalib->OnPoint = nullptr;
  ASSERT_TRUE(FCalib->CalibrateLaserAttenuator(FLA, 2));
  const std::vector<float> again = StoredCurve();
  ASSERT_EQ(again.size(), n);
  // The curve is indexed from the minimum position, hence the subtraction. Position 3 reads 2.0
  // and becomes 1; the others read 1.0 and become 0.5.
  EXPECT_FLOAT_EQ(again[3 - size_t(lo)], 1.0f);
  EXPECT_FLOAT_EQ(again[0], 0.5f);
  // The second run adds two cycles of two passes, one dark reading each.
  EXPECT_EQ(FCalib->Darks, 2 + 4);
}

TEST_F(CalibrationRuns, TheMainAttenuatorRerunReplacesOnlyItsWavelengthsCurve) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TPosition* main = FLA->GetMainAttenuator()->GetPosition();
  const int32_t lo = align::MinOf(main), hi = align::MaxOf(main);
  TCalibCurveList before("MainAttenuatorTrans");
  ASSERT_TRUE(before.LoadCalib(-1, -1, false));
  ASSERT_GE(before.Count(), 2) << "the sample stores curves of other wavelengths";

  // Without this the readings would follow the other attenuator and not the one being swept.
  FCalib->SweepsMain = true;
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->GetMaxAttenuatorPosLCU(FLA));
  ASSERT_TRUE(FCalib->CalibrateMainLaserAttenuator(FLA, 1));
  EXPECT_EQ(align::ReadInt(main), lo);
  EXPECT_FALSE(align::ReadSwitch(FLA->GetShutter()->GetEnabled()));
  EXPECT_EQ(DebugFiles("MAttCalib_" + std::to_string(FWL) + "nm_").size(), 2u);

  InitCalibrationFile(FData.Path().string() + "/");
  TCalibCurveList after("MainAttenuatorTrans");
  ASSERT_TRUE(after.LoadCalib(-1, -1, false));
  ASSERT_EQ(after.Count(), before.Count());
  // Comparing by index also demands that the rerun keeps the order of the curves in the file.
  for (int32_t i = 0; i < after.Count(); ++i) {
    const TCalibCurve* now = after.Items(i);
    const TCalibCurve* was = before.Items(i);
    SCOPED_TRACE(now->Wavelength());
    EXPECT_EQ(now->Wavelength(), was->Wavelength());
    EXPECT_EQ(now->InputChanIdx(), was->InputChanIdx()) << "a curve for every unit stays one";
    if (now->Wavelength() != FWL) {
      EXPECT_EQ(now->YData(), was->YData());
      continue;
    }
    ASSERT_EQ(now->YData().size(), size_t(hi - lo + 1));
    EXPECT_FLOAT_EQ(now->YData().back(), 1.0f);
    EXPECT_NEAR(now->YData().front(), (0.5 + lo) / (0.5 + hi), 1e-4);
  }
}

TEST_F(CalibrationRuns, AnAbortedOrUnpreparedSweepLeavesTheFileAndEndsSafe) {
  ASSERT_NO_FATAL_FAILURE(Load({"Powermeter"}));
  const std::string before = FileText(CalibPath());
  FCalib->SetRunning(true);
  EXPECT_FALSE(FCalib->CalibrateLaserAttenuator(FLA, 1)) << "the diode knows no wavelength";
  // No dark reading was taken, so the run was refused before it measured anything.
  EXPECT_EQ(FCalib->Darks, 0);

  CalibrateDiode();
  // The stop comes at position 5 on the way up, so not even the first pass is complete and neither
  // the curve nor a debug file may be written.
  FCalib->OnPoint = [&](int32_t p) {
    if (p == 5) FCalib->SetRunning(false);
  };
  EXPECT_FALSE(FCalib->CalibrateLaserAttenuator(FLA, 1));
  EXPECT_EQ(FileText(CalibPath()), before);
  EXPECT_TRUE(DebugFiles().empty()) << "no pass was finished";
  EXPECT_EQ(align::ReadInt(AttPosition()), align::MinOf(AttPosition()));
  EXPECT_FALSE(align::ReadSwitch(FLA->GetShutter()->GetEnabled()));

  TBenchCalibration unready(nullptr);
  EXPECT_FALSE(unready.CalibrateLaserAttenuator(FLA, 1));
}

// With no alignment object present, a result of true can only mean that the alignment step was
// skipped.
TEST_F(CalibrationRuns, AFakeMajorDichroicNeedsNoAutoAlignment) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TMajorDichroic* dichroic = FCalib->GetMajorDichroic();
  ASSERT_NE(dichroic, nullptr);
  ASSERT_TRUE(dichroic->IsFake()) << "the sample's dichroic is a database entry only";
  ASSERT_EQ(Sys().AutoAlignment(), nullptr) << "an alignment, were one needed, could not start";
  TSystem::AlignedDichroicRecord = [](int32_t) { return std::string(); };
  TLaserWithAux laser(FLA);
  TLaserWithAux external(FExt);
  EXPECT_TRUE(FCalib->DoAutoAlignment(&laser)) << "never aligned";
  EXPECT_TRUE(FCalib->DoAutoAlignment(&external));
}

TEST_F(CalibrationRuns, TheInterlockCheckPassesAnUntiltedColumn) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TSecureBusMaster* master = Sys().GetMicControl()->GetSecureBusMaster();
  ASSERT_NE(master, nullptr);
  ASSERT_EQ(align::ReadInt(master->GetCombiEventMask()) & 0x100, 0);
  EXPECT_TRUE(FCalib->CheckInterlock());
}

TEST_F(CalibrationRuns, PreparingALaserWarmsItUpAndFindsItsLimitsUnlessTheRunStops) {
  ASSERT_NO_FATAL_FAILURE(Load());
  std::vector<std::string> progress;
  FCalib->OnProgress = [&](const std::string& line) { progress.push_back(line); };
  FCalib->SetRunning(true);
  const uint64_t start = FNow;
  ASSERT_TRUE(FCalib->PrepareLaser(FLA));
  const int32_t extra = FLA->GetLaserHead()->GetExtraWarmup();
  // The clock must advance by the head's extra warm-up times 1000 plus 30000; an extra warm-up of
  // 10 would need at least 40000.
  EXPECT_GE(FNow - start, 1000ull * uint64_t(extra) + 30000);
  EXPECT_EQ(FCalib->MaxAttPos(), align::MaxOf(AttPosition()));
  const std::string name = "Preparing laser (" + std::to_string(FWL) + " nm)";
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().rfind(name + ". Warming up: ", 0), 0u) << progress.front();
  EXPECT_EQ(progress.back(), name + "...");

  // The dialog's abort arrives while the laser warms up.
  progress.clear();
  // The first progress line already stops the run, so PrepareLaser has to check the running state
  // while it waits and not just at the start.
  FCalib->OnProgress = [&](const std::string&) { FCalib->SetRunning(false); };
  EXPECT_FALSE(FCalib->PrepareLaser(FLA));
  EXPECT_FALSE(FCalib->PrepareLaser(nullptr));
}

TEST(CalibrationHelpers, NormalizePowerDividesByAPositiveLargestValueOnly) {
  struct Case {
    std::vector<float> in, out;
  };
  // The values are divided by their largest only if that is above zero. {-2, 0.5} is divided by
  // 0.5 and gives {-4, 1}; {-1, -3} stays, since dividing by -1 would flip the signs. All zeros
  // and an empty list are left alone too.
  const Case cases[] = {
      {{1, 4, 2}, {0.25f, 1, 0.5f}},
      {{0, 0, 0}, {0, 0, 0}},
      {{-1, -3}, {-1, -3}},
      {{-2, 0.5f}, {-4, 1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<float> values = c.in;
    TCalibration::NormalizePower(values);
    EXPECT_EQ(values, c.out);
  }
}

class CalibrationDebugFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    FEnv.emplace("VESKARON_DATA", FData.Path().c_str());
    // The data folder is cached, so the cache is cleared after the variable changes, here and in
    // TearDown. In the reverse order a lookup in between could keep the old folder.
    ClearDataFolderCache();
  }
  void TearDown() override {
    FEnv.reset();
    ClearDataFolderCache();
  }
  TempFolder FData;
  std::optional<ScopedEnv> FEnv;
};

TEST_F(CalibrationDebugFiles, NameAndLinesFollowDirectionAndSteps) {
  // An empty direction drops that part of the name together with its underscore, and an empty step
  // list gives lines with the value alone.
  const std::string plain = TCalibration::SaveForDebug("MDicCalib", "", 640, {0.5f, 1.25f}, {});
  ASSERT_FALSE(plain.empty());
  const std::string name = std::filesystem::path(plain).filename().string();
  // MDicCalib_640nm_yyyy_mm_dd_hh_nn_ss.txt
  EXPECT_EQ(name.rfind("MDicCalib_640nm_", 0), 0u) << name;
  // The time stamp differs from run to run, so its fixed width is checked through the length of a
  // sample name.
  EXPECT_EQ(name.size(), std::string("MDicCalib_640nm_2024_05_17_09_30_12.txt").size()) << name;
  std::ifstream in(plain);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "0.5\n1.25\n");

  const std::string stepped =
      TCalibration::SaveForDebug("ExtLaserAttCalib", "up", 405, {0.1f, 2}, {200, 410});
  ASSERT_FALSE(stepped.empty());
  EXPECT_EQ(std::filesystem::path(stepped).filename().string().rfind("ExtLaserAttCalib_405nm_up_", 0), 0u);
  std::ifstream sin(stepped);
  std::string first, second;
  std::getline(sin, first);
  std::getline(sin, second);
  // 0.1f is not exactly 0.1. Written with 15 significant digits it shows the float's real value,
  // while 2 is written without trailing zeros.
  EXPECT_EQ(first, "200\t0.100000001490116");
  EXPECT_EQ(second, "410\t2");

  // Three values with two steps cannot be paired, so an empty name is returned.
  EXPECT_TRUE(TCalibration::SaveForDebug("AttCalib", "down", 640, {1, 2, 3}, {1, 2}).empty());
}

}  // namespace
}  // namespace vsk::test
