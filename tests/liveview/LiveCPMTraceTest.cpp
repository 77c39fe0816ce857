// The molecular-brightness view on count-rate traces fed by crafted photons and a correlator
// whose G0 estimates are set by hand: the time axis, the matching of points to jobs, and the
// raised time span.

#include <gtest/gtest.h>

#include "engine/CRMAnalysis.h"
#include "liveview/LiveCPMTrace.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

// Traces of 0.1 s on channels 1 (A) and 2 (B), fed 11 s of 1000 photons per bin on A and 500 on B.
class LiveCPMTraceRun : public ::testing::Test {
 protected:
  LiveCPMTraceRun() {
    for (int c = 1; c <= 2; ++c) {
      auto t = std::make_unique<TChannelCountRateTrace>();
      t->SetIntegrationTime(0.1f);
      TChannelSet set;
      set.set(static_cast<size_t>(c));
      t->SetChannels(set);
      (c == 1 ? A : B) = Run.CRM.AddCRMAnalysis(std::move(t));
    }
    for (uint64_t t = 0; t < 110000; ++t) {
      Run.Photons(1000 + t * 1000, 1, 1, 40);
      if (t % 2 == 0) Run.Photons(1000 + t * 1000 + 500, 1, 2, 40);
    }
    EXPECT_TRUE(Run.Feed());
    View.SetFCSTracer(&Tracer);
    View.SetChannelCountRateTraceA(A);
    View.SetChannelCountRateTraceB(B);
  }
  // G0 entries at these ages (s) before trace A's last time tag.
  void SetG0s(std::vector<std::pair<double, float>> Entries) {
    std::vector<onlinefcs::TFCSValueTime> list;
    for (auto [age, g] : Entries)
      list.push_back({A->LastTimeTag() - static_cast<int64_t>(age / A->GlobalResolution()), g, 2 * g, 0});
    std::lock_guard<std::mutex> l(Tracer.OFR()->CurveLock);
    Tracer.OFR()->CurrentG0s = std::move(list);
  }

  test::TPlotRun Run;
  TChannelCountRateTrace* A = nullptr;
  TChannelCountRateTrace* B = nullptr;
  TFCSTracer Tracer;
  TLiveCPMTrace View;
};

TEST_F(LiveCPMTraceRun, PointsTakeTheLatestOlderJobOnceALaterOneExists) {
  SetG0s({{2.05, 0.04f}, {5.05, 0.02f}});  // given newest first: the view sorts them
  test::RenderView(View);
  test::RenderIcon(View);
  TCurve* a = View.MainCurve(0);
  TCurve* b = View.MainCurve(1);
  ASSERT_EQ(a->NumPoints(), 100);
  EXPECT_NEAR(a->GetX(0), -9.9, 1e-5);
  EXPECT_DOUBLE_EQ(a->GetX(99), 0);
  EXPECT_NEAR(View.MainPlotOf()->XMinFixed(), -9.9, 1e-5);
  struct TCase {
    int32_t Point;
    double MainA, IconA;
  } cases[] = {
      {10, 0, 200},    // 8.9 s: older than every job
      {60, 200, 200},  // 3.9 s: after the older job, a later one exists
      {90, 0, 0},    // 0.9 s: newer than the newest job
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Point);
    EXPECT_NEAR(a->GetY(c.Point), c.MainA, 1e-3);  // 1000 photons × G0 0.02 / 0.1 s
    EXPECT_NEAR(View.IconCurve(0)->GetY(c.Point), c.IconA, 1e-3);
    EXPECT_NEAR(b->GetY(c.Point), c.MainA, 1e-3);  // 500 × 0.04 / 0.1
  }
}

TEST_F(LiveCPMTraceRun, BeforeTheFirstJobTheCurvesAreZeroAndAShortSpanIsRaised) {
  View.SetMaxTime(0.5f);
  test::RenderView(View);
  test::RenderIcon(View);
  EXPECT_FLOAT_EQ(View.MaxTime(), 1);
  ASSERT_EQ(View.MainCurve(0)->NumPoints(), 10);
  ASSERT_EQ(View.IconCurve(1)->NumPoints(), 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(View.MainCurve(0)->GetY(i), 0);
}

TEST_F(LiveCPMTraceRun, WithoutTraceBOnlyAIsDrawnAndSetsTheAxis) {
  View.SetChannelCountRateTraceB(nullptr);
  test::RenderView(View);
  EXPECT_FALSE(View.ShowB());
  EXPECT_EQ(View.MainCurve(1)->NumPoints(), 0);
  EXPECT_NEAR(View.MainPlotOf()->XMinFixed(), -9.9, 1e-5);
}

}  // namespace
}  // namespace vsk
