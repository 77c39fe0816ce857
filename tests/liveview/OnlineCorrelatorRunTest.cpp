// The online correlator behind a point measurement on the simulated instrument: the engine
// feeds the tracer the simulated unit's T3 and T2 records of the planted sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "libs/simbench/SimBench.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineFCSPool.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/engine/ZentavoskRunFixture.h"

namespace vsk {
namespace {

class OnlineCorrelatorRun : public test::ZentavoskRunFixture {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "9");
    const char* sample = "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n[region all]\nshape = rect -1000 -1000 1000 1000\nspecies = dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
  }
};

TEST_F(OnlineCorrelatorRun, PointRunsFeedTheCorrelatorInBothModes) {
  for (const TTCSPCMeasMode mode : {T3, T2}) {
    ASSERT_TRUE(Dev.Connect(0, mode)) << Dev.LastError();
    ASSERT_TRUE(Dev.SetValue(dpAcqTime, 2600));
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetMeasMode(mmPoint);
    auto* tracer = m.AddAnalysis(std::make_unique<TFCSTracer>());
    for (size_t c = 1; c <= 8; ++c) {
      tracer->ChannelA.set(c);
      tracer->ChannelB.set(c);
    }
    tracer->FDoFitting = false;
    tracer->SetIntegrationTime(0.5f);
    tracer->SetMaxLagTime(0.01);
    ASSERT_TRUE(tracer->InitFCS(Dev)) << tracer->LastError();
    ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.IsMeasurementRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m.StopMeasurement();
    EXPECT_TRUE(AllThreadsFinished());
    TOnlineFCSResult& ofr = *tracer->OFR();
    std::lock_guard lock(ofr.CurveLock);
    EXPECT_GE(ofr.NumCurves, 2) << mode;
    EXPECT_GT(ofr.NumPhotonsA, 0) << mode;
    // The uncorrelated dye gives zero within three deviations at the lags that hold pairs (the
    // narrowest bins of the T2 unit's fine time tags hold none at this rate). In T2 only the
    // lags beyond 1 ms are held to it: the simulated T2 stream is not free of structure below.
    int inside = 0, counted = 0;
    for (size_t i = 0; i < ofr.FinalCurve.size(); ++i) {
      if (!(ofr.FinalSTD[i].AA > 0) || (mode == T2 && ofr.RealXAxis[i] < 1)) continue;
      ++counted;
      inside += std::abs(ofr.FinalCurve[i].AA / ofr.NumCurves) <= 3 * ofr.FinalSTD[i].AA;
    }
    EXPECT_GT(counted, 40) << mode;
    EXPECT_GE(inside, 0.95 * counted) << mode;
    Dev.Disconnect();
  }
}

}  // namespace
}  // namespace vsk
