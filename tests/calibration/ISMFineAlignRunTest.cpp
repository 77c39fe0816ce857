// The detector array's fine alignment on the simulated instrument: the galvo instrument with its
// ISM group on the real library, the galvo scanner on the simulated scan box and the Zentavosk
// unit whose records come from the bench, where the spot on the array sits off the centre by a
// planted mirror offset. The centre-of-mass analysis reads the streamed records of the scan and
// the alignment moves the array's real tilt mirror (a node of the simulated CAN bus that tells
// the bench) until the spot is centred. Only the lasers' shutters and the scanner's laser
// enable are recorded instead of switched.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calibration/ISMFineAlign.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/DeviceMessages.h"
#include "libs/simbench/DetectorArray.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/devices/ZvlibSimUnit.h"
#include "tests/instrument/system/SystemFixture.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"

namespace vsk::test {
namespace {

class TInstrumentFineAlign : public TISMFineAlign {
 public:
  TScanner* Scanner = nullptr;
  TTCSPCDevice* Unit = nullptr;
  std::vector<std::string> Calls;

 protected:
  // The run's clock stands still: how long a run takes here is a matter of the machine's speed
  // (a sanitizer slows it several times), and the abort after the time limit has a test of its own.
  uint64_t TickMs() override { return 0; }
  TScanner* MainScanner() override { return Scanner; }
  bool MainScannerIsGalvo() override { return true; }
  TTCSPCDevice* TCSPC() override { return Unit; }
  void EnableLaserAtScanner(bool Enable) override {
    Calls.push_back(Enable ? "laser enabled" : "laser disabled");
  }
  void OpenLCUShutters(bool Open) override { Calls.push_back(Open ? "shutters open" : "shutters closed"); }
};

// The bench's array numbers and places its elements as the centre-of-mass analysis does, rings
// included: a spot on element n of the bench is a centre of mass on pixel n.
TEST(ISMBenchArray, ItsElementsSitWhereTheAnalysisPutsThePixels) {
  for (int32_t n = 1; n <= kISMDetectorCount; ++n) {
    EXPECT_NEAR(simbench::kArrayPositions[static_cast<size_t>(n - 1)].X,
                ISMPixelPositions[static_cast<size_t>(n - 1)].X, 1e-3)
        << n;
    EXPECT_NEAR(simbench::kArrayPositions[static_cast<size_t>(n - 1)].Y,
                ISMPixelPositions[static_cast<size_t>(n - 1)].Y, 1e-3)
        << n;
  }
  EXPECT_EQ(simbench::kArrayElements, kISMDetectorCount);
  const simbench::ArrayPoint centre = simbench::kArrayPositions[kISMCenterPixel - 1];
  EXPECT_EQ(centre.X, 0);
  EXPECT_EQ(centre.Y, 0);
  for (int32_t n : kISMRing1Pixels) {
    const simbench::ArrayPoint p = simbench::kArrayPositions[static_cast<size_t>(n - 1)];
    EXPECT_NEAR(std::hypot(p.X, p.Y), 1, 1e-9) << n;
  }
}

class ISMFineAlignRun : public SystemTest {
 protected:
  void TearDown() override {
    if (FUnitDevice) FUnitDevice->Disconnect();
    if (FScanner) FScanner->Disconnect();
    FUnitDevice.reset();
    FScanner.reset();
    FDAQmx.reset();
    FUnit.reset();
    DestroyMessageBox();
    SimBench_SetArray(-1, 0, 400, 800);
    SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
    SimBench_SetDetector(0, 1, 400, 800, 0);
    ResetBenchLightPath();
    SystemTest::TearDown();
  }

  // The instrument, the unit and the scanner, with a uniform dye of `Cps` under the beam whose
  // light the beam splitter sends to the array.
  void Prepare(double Cps) {
    ASSERT_NO_FATAL_FAILURE(LoadGalvoISM());
    SetAutomationWait(nullptr);  // the mirror moves in real time
    CreateMessageBox();
    StartMessageBox();
    FUnit = std::make_unique<ZvlibSimUnit>(ZvSimUnitWithArray());
    ASSERT_TRUE(FUnit->Ready()) << FUnit->Problem();
    const std::string sample =
        "[bench]\ndark_cps = 200\n[species a]\nbrightness_cps = " + std::to_string(Cps) +
        "\n[region r]\nspecies = a\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample.c_str(), error, sizeof error), 0) << error;
    ResetBenchLightPath();
    // The light of a laser that the simulated rack does not drive: the rack's own stay off.
    SimBench_SetLaser(7, 1, 40e6, 0, 485, 1);
    SimBench_SetDetector(0, 0, 400, 800, 0);
    FDAQmx = std::make_unique<SimulatedDAQmx>();
    FDAQmx->SetTimeScale(1.0);
    FScanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(FScanner->Connect("Dev1")) << FScanner->LastError();
    TScanParameter& p = FScanner->ScanParameter();
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 0);
    p.FastLength = p.SlowLength = 10e-6f;
    FUnitDevice = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(FUnitDevice->Connect(0, T3)) << FUnitDevice->LastError();
  }
  TTiltMirror& Mirror() const { return dynamic_cast<TTiltMirror&>(SysDev("TiltMirrorISM")); }
  TMirrorMove MirrorNow() const {
    return {static_cast<int32_t>(std::get<int64_t>(Mirror().GetPositionX()->GetValue(-1))),
            static_cast<int32_t>(std::get<int64_t>(Mirror().GetPositionY()->GetValue(-1)))};
  }
  void PutMirror(const TMirrorMove& To) {
    ASSERT_TRUE(Mirror().GetPositionX()->SetValueAndWait(TVariant(int64_t{To.X}), 600000));
    ASSERT_TRUE(Mirror().GetPositionY()->SetValueAndWait(TVariant(int64_t{To.Y}), 600000));
  }
  // The window's part: the alignment set up as it is shown, then its iterations until it ends
  // (their lines in FLog, the last in FMsg), the measurement stopped and the run ended.
  // FCounted holds which of the array's elements counted photons.
  void Run(TInstrumentFineAlign& Align) {
    Align.Scanner = FScanner.get();
    Align.Unit = FUnitDevice.get();
    Align.SetSystem(&Sys());
    Align.StoreSystemState();
    Align.LoadStepSizes();
    ASSERT_EQ(Align.LensError, "");
    ASSERT_TRUE(Align.Start());
    FLog.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool going = true;
    while (going && std::chrono::steady_clock::now() < deadline) {
      CheckForDVDCMessages();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      going = Align.UpdateCoM(FMsg);
      if (!FMsg.empty()) FLog += FMsg + "\n";
      if (OnRound) OnRound(Align);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(going) << "no end within 40 s\n" << FLog;
    ASSERT_NE(Align.FCoMAnalysis, nullptr);
    FCounted = 0;
    for (int32_t pixel = 1; pixel <= 23; ++pixel)
      FCounted += Align.FCoMAnalysis->GetChannelCounts(Align.FFirstTCSPChan + pixel - 1) > 0;
    Align.StopAlignMeasurement();
    const auto stopBy = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (Align.MeasurementRunning() && std::chrono::steady_clock::now() < stopBy)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Align.EndAlignMeasurement();
  }

  std::unique_ptr<ZvlibSimUnit> FUnit;
  std::unique_ptr<SimulatedDAQmx> FDAQmx;
  std::unique_ptr<TTovaselScanner> FScanner;
  std::unique_ptr<TZentavoskDevice> FUnitDevice;
  std::string FMsg, FLog;
  int32_t FCounted = 0;
  std::function<void(TInstrumentFineAlign&)> OnRound;  // after each iteration's call
};

TEST_F(ISMFineAlignRun, TheAnalysisOnTheStreamedRecordsCentresTheSpotWithTheRealTiltMirror) {
  ASSERT_NO_FATAL_FAILURE(Prepare(3e6));
  TPositionDevice& lens = dynamic_cast<TPositionDevice&>(SysDev("ISMLens"));
  const struct {
    int64_t Lens;        // the motorized lens's position
    double FocalMm;      // its focal length, as the bench's optics have it
    TMirrorMove Centre;  // the planted mirror steps that centre the spot
  } cases[] = {
      // At 0, 0 the spot sits 1.2 pitches left of the centre element and 1.6 below it.
      {0, 160, {-12, 9}},
      // The shorter lens: twice the steps per pitch; the spot starts 1.7 right and 1.3 above.
      {1, 80, {20, -25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FocalMm << " mm, centre " << c.Centre.X << ", " << c.Centre.Y);
    ASSERT_TRUE(lens.GetPosition()->SetValueAndWait(TVariant(c.Lens), 600000));
    ASSERT_NO_FATAL_FAILURE(PutMirror({0, 0}));
    SimBench_SetArrayOptics(c.FocalMm, 0.6, 0.08, c.Centre.X, c.Centre.Y);
    TInstrumentFineAlign align;
    ASSERT_NO_FATAL_FAILURE(Run(align));
    EXPECT_FLOAT_EQ(align.FStepSizeX, static_cast<float>(1200 / c.FocalMm)) << "steps per pitch of the lens";
    EXPECT_EQ(align.FFirstTCSPChan, kISMArrayFirstInput + 1);
    EXPECT_EQ(FCounted, 23) << "every element of the array counted photons of the scan";
    ASSERT_TRUE(align.FIsConverged) << FMsg << "\n" << FLog;
#if defined(__SANITIZE_THREAD__)
    // Slowed several times, a round may take a result from before the mirror's last move.
    constexpr int32_t kMaxRounds = 25;
#else
    constexpr int32_t kMaxRounds = 10;
#endif
    EXPECT_LE(align.FIterationCount, kMaxRounds) << FLog;
    // The real mirror stays where the alignment left it, and the spot is on the centre element.
    const TMirrorMove at = MirrorNow();
    EXPECT_NEAR(at.X, c.Centre.X, 1200 / c.FocalMm / 5) << FLog;
    EXPECT_NEAR(at.Y, c.Centre.Y, 1200 / c.FocalMm / 5) << FLog;
    double spotX = 9, spotY = 9;
    SimBench_ArraySpot(&spotX, &spotY);
    EXPECT_LT(std::hypot(spotX, spotY), 0.2) << spotX << ", " << spotY;
    EXPECT_EQ(align.Calls, (std::vector<std::string>{"laser disabled", "shutters open", "shutters closed",
                                                     "laser enabled"}));
  }
}

// Above 20 M counts/s on the array the run stops at the next result, and the mirror goes back to
// where it was before the run.
TEST_F(ISMFineAlignRun, TooHighACountRateStopsTheRunAndPutsTheMirrorBack) {
#if defined(__SANITIZE_THREAD__)
  // The brighter sample must reach the analysis before the next round's result, which a run
  // slowed by the thread sanitizer does not ensure.
  GTEST_SKIP() << "the brightening races the slowed analysis";
#endif
  ASSERT_NO_FATAL_FAILURE(Prepare(3e6));
  SimBench_SetArrayOptics(160, 0.6, 0.08, -12, 9);
  ASSERT_NO_FATAL_FAILURE(PutMirror({3, -4}));
  // After the first move the sample brightens tenfold.
  OnRound = [](TInstrumentFineAlign& Align) {
    if (Align.FIterationCount != 1) return;
    char error[256];
    SimBench_LoadSampleText(
        "[bench]\ndark_cps = 200\n[species a]\nbrightness_cps = 30e6\n[region r]\nspecies = a\n", error,
        sizeof error);
  };
  TInstrumentFineAlign align;
  ASSERT_NO_FATAL_FAILURE(Run(align));
  EXPECT_EQ(FMsg, "Alignment aborted: Countrate too high.") << FLog;
  EXPECT_EQ(align.WarnText, "Countrate too high.");
  EXPECT_FALSE(align.FIsConverged);
  // The mirror moved at least once; a round whose photons were counted before the brightening
  // reached the analysis (a slow or loaded machine) counts as an ordinary one.
  EXPECT_GE(align.FIterationCount, 1) << FLog;
  // The end sets both axes without waiting: their change messages come after it.
  EXPECT_TRUE(EventsUntil([&] {
    CheckForDVDCMessages();
    return MirrorNow() == TMirrorMove{3, -4};
  })) << MirrorNow().X
      << ", " << MirrorNow().Y;
  double spotX = 0, spotY = 0;
  SimBench_ArraySpot(&spotX, &spotY);
  EXPECT_NEAR(spotX, (-4 - 9) * 160 / 1200.0, 1e-9);
  EXPECT_NEAR(spotY, (3 + 12) * 160 / 1200.0, 1e-9);
}

}  // namespace
}  // namespace vsk::test
