// The line preview of a line scan on the simulated instrument: a galvo line scan on DAQmxSim over
// a planted sample of a fast dye left and a slow dye right, the Zentavosk driver on Zvlib and the
// simulated unit, whose markers come from the simulated bench. The line limit ends the run.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/Measurement.h"
#include "liveview/LinePreviewAnalysis.h"
#include "liveview/LiveContext.h"
#include "tests/liveview/BenchScanFixture.h"

namespace vsk {
namespace {

class LinePreviewBenchRun : public test::BenchScanFixture {
 protected:
  void SetUp() override {
    BenchScanFixture::SetUp();
    const char* sample =
        "[bench]\nirf_fwhm_ps = 150\nirf_offset_ns = 1.5\n"
        "[species fast]\nbrightness_cps = 3e6\ndecay = 0.8\n"
        "[species slow]\nbrightness_cps = 3e6\ndecay = 4.0\n"
        "[region left]\nshape = rect -100 -100 0 100\nspecies = fast\n"
        "[region right]\nshape = rect 0 -100 100 100\nspecies = slow\n";
    StartBench("7", sample);
  }
  void TearDown() override {
    SetLiveTCSPC(nullptr);
    Scanner.Disconnect();
    BenchScanFixture::TearDown();
  }
};

TEST_F(LinePreviewBenchRun, TheLinesOfAScanUntilTheLineLimit) {
  TScanParameter& p = Scanner.ScanParameter();
  p.StartPoint = Set3DPoint(-10e-6f, 0, 1e-6f);
  p.FastAxis = aiX;
  p.FastPixels = 64;
  p.FastLength = 20e-6f;
  p.TimePerPixel = 10e-6f;
  p.NumberOfFrames = 1;
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 30000));
  SetLiveTCSPC(&Dev);

  TMeasurement m;
  m.SetTCSPC(&Dev);
  m.SetScanner(&Scanner);
  m.SetMeasMode(mmLine);
  auto* preview = static_cast<TLinePreviewAnalysis*>(m.AddAnalysis(std::make_unique<TLinePreviewAnalysis>()));
  TChannelSet channels;
  for (size_t c = 1; c <= 8; ++c) channels.set(c);
  ASSERT_EQ(preview->AddFastLineAnalysis(channels, 1), 0);
  preview->SetNumLinesStop(40);
  ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
  while (m.IsMeasurementRunning()) {
    // A guard against a run that never ends, not a time limit: the thread checker on a loaded
    // machine has taken over 20 s for the 40 lines' run.
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(10))
        << "the line limit ends the run";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m.StopMeasurement();
  EXPECT_EQ(m.LastError(), "");
  EXPECT_GE(preview->NumLines(), 40);
  // A line takes its pixels' dwell time at least.
  EXPECT_GT(preview->TimePerLine(), 64 * 10e-6);
  EXPECT_LT(preview->TimePerLine(), 0.1);

  TIntImage counts;
  TFLTImage bins;
  TImageProps props;
  preview->GetImages(0, counts, bins, props);
  ASSERT_EQ(props.PixX, 256);
  // The rows of the finished lines hold the photons; the fast dye on the left of the line shows
  // earlier mean decay bins than the slow one on the right.
  double left = 0, right = 0, nl = 0, nr = 0;
  int64_t total = 0;
  for (int32_t x = 0; x < 256; ++x)
    for (int32_t y = 0; y < 256; ++y) {
      const int64_t n = counts[static_cast<size_t>(x)][static_cast<size_t>(y)];
      total += n;
      if (n == 0 || x < 16 || x >= 240 || (x >= 112 && x < 144)) continue;
      (x < 128 ? left : right) +=
          bins[static_cast<size_t>(x)][static_cast<size_t>(y)] * static_cast<double>(n);
      (x < 128 ? nl : nr) += static_cast<double>(n);
    }
  ASSERT_GT(total, 1000);
  ASSERT_GT(nl, 100);
  ASSERT_GT(nr, 100);
  EXPECT_LT(left / nl, right / nr);
}

}  // namespace
}  // namespace vsk
