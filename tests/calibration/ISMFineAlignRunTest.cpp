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
#include <string>
#include <thread>
#include <vector>

#include "calibration/ISMFineAlign.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/DeviceMessages.h"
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
  TScanner* MainScanner() override { return Scanner; }
  bool MainScannerIsGalvo() override { return true; }
  TTCSPCDevice* TCSPC() override { return Unit; }
  void EnableLaserAtScanner(bool Enable) override {
    Calls.push_back(Enable ? "laser enabled" : "laser disabled");
  }
  void OpenLCUShutters(bool Open) override { Calls.push_back(Open ? "shutters open" : "shutters closed"); }
};

class ISMFineAlignRun : public SystemTest {
 protected:
  void TearDown() override {
    DestroyMessageBox();
    SimBench_SetArray(-1, 0, 400, 800);
    SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
    SimBench_SetDetector(0, 1, 400, 800, 0);
    ResetBenchLightPath();
    SystemTest::TearDown();
  }
};

TEST_F(ISMFineAlignRun, TheAnalysisOnTheStreamedRecordsCentresTheSpotWithTheRealTiltMirror) {
  ASSERT_NO_FATAL_FAILURE(LoadGalvoISM());
  SetAutomationWait(nullptr);  // the mirror moves in real time
  CreateMessageBox();
  StartMessageBox();
  ZvlibSimUnit unit(ZvSimUnitWithArray());
  ASSERT_TRUE(unit.Ready()) << unit.Problem();
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText("[bench]\ndark_cps = 200\n[species a]\nbrightness_cps = 3e6\n"
                                    "[region r]\nspecies = a\n",
                                    error, sizeof error),
            0)
      << error;
  ResetBenchLightPath();
  // The light of a laser that the simulated rack does not drive: the rack's own stay off.
  SimBench_SetLaser(7, 1, 40e6, 0, 485, 1);
  SimBench_SetDetector(0, 0, 400, 800, 0);  // the beam splitter sends the light to the array
  SimulatedDAQmx daqmx;
  daqmx.SetTimeScale(1.0);
  TTovaselScanner scanner;
  ASSERT_TRUE(scanner.Connect("Dev1")) << scanner.LastError();
  TScanParameter& p = scanner.ScanParameter();
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 0);
  p.FastLength = p.SlowLength = 10e-6f;
  TZentavoskDevice tcspc;
  ASSERT_TRUE(tcspc.Connect(0, T3)) << tcspc.LastError();
  TTiltMirror& mirror = dynamic_cast<TTiltMirror&>(SysDev("TiltMirrorISM"));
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
    ASSERT_TRUE(lens.GetPosition()->SetValueAndWait(TVariant(c.Lens), 10000));
    ASSERT_TRUE(mirror.GetPositionX()->SetValueAndWait(TVariant(int64_t{0}), 10000));
    ASSERT_TRUE(mirror.GetPositionY()->SetValueAndWait(TVariant(int64_t{0}), 10000));
    SimBench_SetArrayOptics(c.FocalMm, 0.6, 0.08, c.Centre.X, c.Centre.Y);

    TInstrumentFineAlign align;
    align.Scanner = &scanner;
    align.Unit = &tcspc;
    align.SetSystem(&Sys());
    align.StoreSystemState();
    align.LoadStepSizes();
    ASSERT_EQ(align.LensError, "");
    EXPECT_FLOAT_EQ(align.FStepSizeX, static_cast<float>(1200 / c.FocalMm)) << "steps per pitch of the lens";
    ASSERT_TRUE(align.Start());
    EXPECT_EQ(align.FFirstTCSPChan, kISMArrayFirstInput + 1);
    std::string msg, log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool going = true;
    while (going && std::chrono::steady_clock::now() < deadline) {
      CheckForDVDCMessages();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      going = align.UpdateCoM(msg);
      if (!msg.empty()) log += msg + "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(going) << "no end within 40 s\n" << log;
    // Every element of the array counted photons of the scan.
    ASSERT_NE(align.FCoMAnalysis, nullptr);
    for (int32_t pixel = 1; pixel <= 23; ++pixel)
      EXPECT_GT(align.FCoMAnalysis->GetChannelCounts(align.FFirstTCSPChan + pixel - 1), 0) << pixel;
    const bool converged = align.FIsConverged;
    align.StopAlignMeasurement();
    const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (align.MeasurementRunning() && std::chrono::steady_clock::now() < stopBy)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    align.EndAlignMeasurement();
    ASSERT_TRUE(converged) << msg << "\n" << log;
    EXPECT_LE(align.FIterationCount, 10) << log;
    // The real mirror stays where the alignment left it, and the spot is on the centre element.
    const double x = std::get<int64_t>(mirror.GetPositionX()->GetValue(-1));
    const double y = std::get<int64_t>(mirror.GetPositionY()->GetValue(-1));
    EXPECT_NEAR(x, c.Centre.X, 1200 / c.FocalMm / 5) << log;
    EXPECT_NEAR(y, c.Centre.Y, 1200 / c.FocalMm / 5) << log;
    double spotX = 9, spotY = 9;
    SimBench_ArraySpot(&spotX, &spotY);
    EXPECT_LT(std::hypot(spotX, spotY), 0.2) << spotX << ", " << spotY;
    EXPECT_EQ(align.Calls, (std::vector<std::string>{"laser disabled", "shutters open", "shutters closed",
                                                     "laser enabled"}));
  }
  tcspc.Disconnect();
  scanner.Disconnect();
}

}  // namespace
}  // namespace vsk::test
