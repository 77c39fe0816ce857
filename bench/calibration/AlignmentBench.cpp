// The numerics of the camera alignment on full camera frames: the brightness of the brightest
// pixels of a 1280 x 1024 frame by a 256-bin count beside the full sort of every pixel's red
// byte (the same answer, checked), the column and row profiles of a frame beside a plain copy of
// its bytes, the Airy-centre search at binning 1, 4 and 8, and the pinhole alignment's own work
// per correction from a spot 40 px off the pinhole.

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchMain.h"
#include "calibration/AlignmentHelper.h"
#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentBase.h"
#include "calibration/BeamProfiles.h"
#include "calibration/FindAiryCenter.h"

namespace {

using namespace vsk;

constexpr int kW = 1280, kH = 1024;

// A camera frame: a noisy background with a bright spot and Airy rings around (700, 480).
const QImage& Frame() {
  static const QImage frame = [] {
    QImage image(kW, kH, QImage::Format_RGB32);
    std::mt19937 random(1);
    const double k = 3.8317 / 60;
    for (int y = 0; y < kH; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < kW; ++x) {
        const double r = std::hypot(x - 700.3, y - 480.6) * k;
        const double a = r < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1, r) / r;
        const int v = std::min(255, int(255 * 8 * a * a) + int(random() % 12));
        row[x] = qRgb(v, v, v);
      }
    }
    return image;
  }();
  return frame;
}

// The reference: every red byte into an array, sorted, the mean of the top Count.
float SortedMaxInt(const QImage& image, int count, std::vector<uint8_t>& reds) {
  reds.clear();
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.constScanLine(y) + 2;
    for (int x = 0; x < image.width(); ++x, p += 4) reds.push_back(*p);
  }
  std::sort(reds.begin(), reds.end());
  float sum = 0;
  for (size_t i = reds.size() - size_t(count); i < reds.size(); ++i) sum += reds[i];
  return sum / float(count);
}

void BM_GetMaxIntCounting(benchmark::State& state) {
  const QImage& frame = Frame();
  const int count = int(state.range(0));
  std::vector<uint8_t> reds;
  reds.reserve(size_t(kW) * kH);
  if (TAutoAlignmentBase::GetMaxInt(frame, count) != SortedMaxInt(frame, count, reds)) {
    state.SkipWithError("the counting select and the sort disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(TAutoAlignmentBase::GetMaxInt(frame, count));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GetMaxIntCounting)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_GetMaxIntFullSort(benchmark::State& state) {
  const QImage& frame = Frame();
  std::vector<uint8_t> reds;
  reds.reserve(size_t(kW) * kH);
  for (auto _ : state) benchmark::DoNotOptimize(SortedMaxInt(frame, int(state.range(0)), reds));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GetMaxIntFullSort)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

// Argument: the threshold in percent of the maximum.
void BM_CalcHVProfiles(benchmark::State& state) {
  QImage frame = Frame().copy();
  std::vector<double> h(kW), v(kH);
  for (auto _ : state) {
    std::fill(h.begin(), h.end(), 0);
    std::fill(v.begin(), v.end(), 0);
    alignhelper::CalcHVProfiles(&frame, h, v, nullptr, float(state.range(0)) / 100, tmNormal, false, 0, 0, 0);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CalcHVProfiles)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_CalcHVProfilesWithBackground(benchmark::State& state) {
  const QImage source = Frame();
  QImage background(kW, kH, QImage::Format_RGB32);
  background.fill(qRgb(6, 6, 6));
  std::vector<double> h(kW), v(kH);
  QImage frame = source.copy();
  // The picture is subtracted in place: each round starts from a fresh copy, its time included
  // (it is the reference's copy, about 0.2 ms).
  for (auto _ : state) {
    std::memcpy(frame.bits(), source.constBits(), size_t(frame.sizeInBytes()));
    std::fill(h.begin(), h.end(), 0);
    std::fill(v.begin(), v.end(), 0);
    alignhelper::CalcHVProfiles(&frame, h, v, &background, 0.1f, tmNormal, false, 0, 0, 0);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CalcHVProfilesWithBackground)->Unit(benchmark::kMillisecond);

// The reference: a plain copy of the frame's bytes.
void BM_ReferenceFrameCopy(benchmark::State& state) {
  const QImage& frame = Frame();
  std::vector<uint8_t> copy(size_t(frame.sizeInBytes()));
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.constBits(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(copy.size()));
}
BENCHMARK(BM_ReferenceFrameCopy)->Unit(benchmark::kMillisecond);

// Argument: the binning; 1000 candidates (100 steps in each of the ten searches).
void BM_AiryIterate(benchmark::State& state) {
  TFindAiryCenter finder;
  finder.SetSeed(3);
  finder.SetBitmap(Frame(), int32_t(state.range(0)));
  for (auto _ : state) {
    finder.Iterate(1000, -1, -1);
    benchmark::DoNotOptimize(finder.CenterX());
  }
  state.counters["scan range"] = finder.ScanRange();
  state.counters["centre error px"] = std::hypot(finder.CenterX() - 700.3, finder.CenterY() - 480.6);
}
BENCHMARK(BM_AiryIterate)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pinhole-camera frame with a Gaussian spot of radius 15 px at (x, y) over a dark background.
void RenderSpot(QImage& image, double x, double y) {
  const double k = 2.0 / (15.0 * 15.0);
  for (int r = 0; r < kH; ++r) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(r));
    const double dy2 = (r - y) * (r - y);
    for (int c = 0; c < kW; ++c) {
      const int v = 4 + int(230 * std::exp(-((c - x) * (c - x) + dy2) * k));
      row[c] = qRgb(v, v, v);
    }
  }
}

// The pinhole alignment's loop on the injected clock (no waits): the spot starts 40 px right of
// the pinhole and moves 2.3 px a tilt-mirror step, the alignment assumes 2.5 (0.4 steps a pixel);
// limits of 1 and 10 px. Timed per correction: the profiles of the frame, their normalisation,
// the barycentres and the step; the rendering of the next frame (the camera's part) is not.
void BM_PinholeAlignmentFrom40px(benchmark::State& state) {
  const TAlignParams params = AutoAlignmentDefaultParams();
  const double fine = 1, coarse = 10, pxPerStep = 2.3, refX = 640, refY = 512;
  QImage frame(kW, kH, QImage::Format_RGB32);
  TBeamProfiles profiles;
  int64_t worst = 0;
  for (auto _ : state) {
    int32_t px = 0, py = 0, prevX = 0, prevY = 0;
    double errH = 0, errV = 0;
    bool first = true;
    int32_t iterations = 0;
    for (;; ++iterations) {
      state.PauseTiming();
      RenderSpot(frame, refX + 40 - px * pxPerStep, refY + py * pxPerStep);
      state.ResumeTiming();
      std::vector<double>& h = profiles.FHProfY;
      std::vector<double>& v = profiles.FVProfY;
      h.assign(kW, 0);
      v.assign(kH, 0);
      profiles.CalcHVProfiles(&frame, h, v, nullptr, params.Pinhole.ProfThresLaser, tmNormal, false);
      TBeamProfiles::NormalizeProfiles(h, v, 1);
      const double prevErrH = errH, prevErrV = errV;
      errH = refX - TBeamProfiles::CalcBarycenter(h);
      errV = refY - TBeamProfiles::CalcBarycenter(v);
      if (std::abs(errH) < fine && std::abs(errV) < fine) break;
      if (iterations >= TAutoAlignment::kMaxPinholeIterations) {
        state.SkipWithError("no convergence");
        return;
      }
      const int32_t nx =
          std::abs(errH) >= fine
              ? PinholeTiltStep(px, prevX, errH, prevErrH, first, params.CalibTM.X,
                                params.Pinhole.ErrorParams.StepIncFine, false, false, fine, coarse)
              : px;
      const int32_t ny =
          std::abs(errV) >= fine
              ? PinholeTiltStep(py, prevY, errV, prevErrV, first, params.CalibTM.Y,
                                params.Pinhole.ErrorParams.StepIncFine, false, true, fine, coarse)
              : py;
      prevX = px, prevY = py, px = nx, py = ny;
      first = false;
    }
    worst = std::max<int64_t>(worst, iterations + 1);
  }
  state.counters["iterations"] = double(worst);
  bench::ReportLoad(state);
}
BENCHMARK(BM_PinholeAlignmentFrom40px)->Unit(benchmark::kMillisecond);

}  // namespace
