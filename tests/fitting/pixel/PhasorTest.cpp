// The pixelated phasor on the OpenCL device and on the worker pool: mono-exponential decays
// against the phasor's formula, a wide image pooled over 3 x 3 pixels in blocks of lines against a
// host loop, both routes against the one-pass kernel over the whole image, the IRF calibration
// (one IRF or one per pixel, none without photons), smart-binned decays calibrated by the response
// the decay fit finds, the bins that never count, and the checks that end a run without its end
// event.

#include "fitting/pixel/PixelatedPhasor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

#include "fitting/InitFLIM.h"
#include "tests/fitting/DecayGenerator.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

// One period of 25 ns (40 MHz) in 1280 time channels: 128 bins of 10 channels.
constexpr int32_t kSync = 1280;
constexpr int32_t kWidth = 10;
constexpr double kPeriodNs = 25.0;
constexpr double kBinNs = kPeriodNs * kWidth / kSync;

// The counts of a periodic decay (lifetime tau, 0 for the IRF itself) after a narrow Gaussian
// pulse at 2 ns, with `peak` counts in its highest bin.
std::vector<double> PeriodicDecay(double tauNs, double peak) {
  std::vector<double> bins(128, 0);
  constexpr int kSub = 20;
  for (int b = 0; b < 128; ++b)
    for (int s = 0; s < kSub; ++s) {
      const double t = (b + (s + 0.5) / kSub) * kBinNs;
      double v = 0;
      // The IRF (sigma 0.05 ns) convolved with the periodic exponential, summed over pulses.
      for (int p = -1; p <= 1; ++p) {
        const double dt = t - 2.0 - p * kPeriodNs;
        if (tauNs <= 0) {
          v += std::exp(-dt * dt / (2 * 0.05 * 0.05));
        } else if (dt > 0) {
          v += std::exp(-dt / tauNs) / (1 - std::exp(-kPeriodNs / tauNs));
        }
      }
      bins[size_t(b)] += v;
    }
  const double top = *std::max_element(bins.begin(), bins.end());
  for (double& v : bins) v *= peak / top;
  return bins;
}

void SetDecay(TOneFrameBuffer& buffer, int32_t line, int32_t pixel, const std::vector<double>& counts) {
  for (int32_t k = 0; k < 128; ++k)
    buffer.SetCount(line, pixel, k, uint64_t(std::llround(counts[size_t(k)])));
}

std::unique_ptr<TImageLayer> Layer(int32_t w, int32_t h, float fill = -5) {
  auto layer = std::make_unique<TImageLayer>();
  layer->SetDataLength(w, h);
  for (auto& col : layer->Data()) std::fill(col.begin(), col.end(), fill);
  return layer;
}

class Phasor : public test::GPUFitTest {
 protected:
  void SetUp() override {
    test::GPUFitTest::SetUp();
    Buffer.SetBinning(std::vector<int32_t>(128, kWidth));
  }
  // A run in the calling thread with both output layers; true when the end event came.
  bool Run(TPixelatedPhasor& p) {
    const int32_t w = std::max(Buffer.PixX(), 1), h = std::max(Buffer.PixY(), 1);
    // The layers of an earlier run are the test's: it frees them before it hands over new ones.
    for (int32_t i = 0; i < p.OutputLayerCount(); ++i) std::unique_ptr<TImageLayer> old(p.GetOutputLayer(i));
    p.ClearOutputLayers();
    p.SetOutputLayer(0, Layer(w, h).release());
    p.SetOutputLayer(1, Layer(w, h).release());
    bool ended = false;
    p.SetOnPhasorEnd([&ended](TPixelatedPhasor*) { ended = true; });
    p.Run();
    return ended;
  }
  std::vector<float> IRF() const {
    const std::vector<double> irf = PeriodicDecay(0, 5000);
    return {irf.begin(), irf.end()};
  }
  TOneFrameBuffer Buffer;
};

TEST_F(Phasor, MonoExponentialDecaysLandOnTheUniversalCircle) {
  const std::vector<double> taus = {0.5, 1.0, 2.0, 3.5, 5.0};
  Buffer.SetImageSize(int32_t(taus.size()), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < taus.size(); ++x) SetDecay(Buffer, y, int32_t(x), PeriodicDecay(taus[x], 60000));
  TPixelatedPhasor p(&Buffer, IRF(), kSync, "", false, 1);
  ASSERT_TRUE(Run(p));
  EXPECT_TRUE(p.Succeeded());
  // Left to itself the phasor sums on the worker pool when the device is the processor.
  EXPECT_EQ(p.RanOnHost(), OpenCLDevice()->Info().IsCPU);
  const double omega = 2 * std::numbers::pi / kPeriodNs;
  for (size_t x = 0; x < taus.size(); ++x) {
    const double wt = omega * taus[x];
    for (size_t y = 0; y < 2; ++y) {
      EXPECT_NEAR(p.GetOutputLayer(0)->Data()[x][y], 1 / (1 + wt * wt), 0.01) << "tau " << taus[x];
      EXPECT_NEAR(p.GetOutputLayer(1)->Data()[x][y], wt / (1 + wt * wt), 0.01) << "tau " << taus[x];
    }
  }
  EXPECT_EQ(Log->Count("Phasor RunTime: "), 1u);
}

// One period of 25 ns in 5000 channels of 5 ps as a FLIM image stores it: two points before the
// response (each `Before` channels), 64 fine points of 10 channels, runs of 16 that double, then
// wider points to the period's end; 128 in all.
std::vector<int32_t> StoredBins(int32_t Before) {
  std::vector<int32_t> w = {Before, Before};
  for (int32_t width : {10, 20, 40, 80}) w.insert(w.end(), width == 10 ? 64 : 16, width);
  const int32_t rest = 5000 - 2 * Before - 2880;
  w.insert(w.end(), 13, rest / 14);
  w.push_back(rest - 13 * (rest / 14));
  return w;
}

// Periodic decays of lifetimes 0.5 to 8 ns and one of 0.6 and 3.2 ns of equal amplitudes (a
// Gaussian response of 120 ps FWHM), calibrated by the modelled response the decay fit finds in a
// reference decay of 2.5 ns: at every harmonic the phasor is the planted one, each component's
// place on the circle weighted by its photons. With the response late in the period the two
// points before it hold a good part of the photons of the pulses before (of the 8 ns decay 3 %):
// left out, its phasor would lie 0.02 off. At 10.4 ns they are 5 ns wide each, and the falling
// tail in them taken as photons spread evenly over them put the phasor up to 0.04 off.
TEST_F(Phasor, SmartBinnedDecaysCalibratedByTheFittedResponseGiveThePlantedPhasors) {
  for (const double responseNs : {1.5, 4.5, 10.4}) {
    SCOPED_TRACE(testing::Message() << "response at " << responseNs << " ns");
    const std::vector<int32_t> widths =
        StoredBins(static_cast<int32_t>(std::lround((responseNs - 0.4) / 0.01)));
    ASSERT_EQ(widths.size(), 128u);
    const double dt = 5e-12, sigma = 120e-12 / (2 * 1.1774100225154747);
    const auto decay = [&](const std::vector<test::TComponent>& c) {
      return test::Generate(widths, dt, responseNs * 1e-9, sigma, c, 0, 0);
    };
    const test::TDecay reference = decay({{1e7, 2.5e-9}});
    TInitFLIM fit(1, reference.Counts, reference.Widths, reference.Time, reference.Resolution, false);
    fit.EstimateInit();
    ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
    const std::vector<float> irf = fit.GetModelData(0)->IRF();
    ASSERT_EQ(irf.size(), 128u);

    const std::vector<std::vector<std::pair<double, double>>> samples = {
        {{0.5, 1}}, {{1.0, 1}}, {{2.5, 1}}, {{4.0, 1}}, {{8.0, 1}}, {{0.6, 1}, {3.2, 1}}};  // ns, amplitude
    Buffer.SetBinning(widths);
    Buffer.SetImageSize(int32_t(samples.size()), 1);
    for (size_t x = 0; x < samples.size(); ++x) {
      std::vector<test::TComponent> c;
      // Fewer photons than a record's bins hold (65535), in the wide bins before a late rise as well.
      for (const auto& [tau, a] : samples[x]) c.push_back({5e4 * a * tau, tau * 1e-9});
      const test::TDecay d = decay(c);
      SetDecay(Buffer, 0, int32_t(x), {d.Counts.begin(), d.Counts.end()});
    }
    for (int32_t h = 1; h <= 4; ++h) {
      SCOPED_TRACE(h);
      TPixelatedPhasor p(&Buffer, irf, 5000, "", false, 1);
      p.SetHarmonics(h);
      ASSERT_TRUE(Run(p));
      const double omega = 2 * std::numbers::pi * h / 25.0;
      for (size_t x = 0; x < samples.size(); ++x) {
        double g = 0, s = 0, photons = 0;
        for (const auto& [tau, a] : samples[x]) {
          const double wt = omega * tau;
          g += a * tau / (1 + wt * wt);
          s += a * tau * wt / (1 + wt * wt);
          photons += a * tau;
        }
        EXPECT_NEAR(p.GetOutputLayer(0)->Data()[x][0], g / photons, 0.005) << "sample " << x;
        EXPECT_NEAR(p.GetOutputLayer(1)->Data()[x][0], s / photons, 0.005) << "sample " << x;
      }
    }
  }
}

// The cosine and sine sums of N0 and N1 photons in the two first bins (W0 and W1 channels wide,
// at Omega radians a channel), in double precision: the one exponential over both bins whose
// ratio of photons is theirs with half a photon added to each (its logarithm within ±18), found
// by bisection, and the phasor of its photons by Simpson's rule.
std::pair<double, double> TailSums(double N0, double N1, double W0, double W1, double Omega) {
  if (N0 + N1 <= 0) return {0, 0};
  const double w = W0 + W1, target = std::clamp(std::log((N0 + 0.5) / (N1 + 0.5)), -18.0, 18.0);
  const auto ratio = [&](double k) {  // ln of the photons in [0, W0) over those in [W0, w)
    if (k == 0) return std::log(W0 / W1);
    return std::log(std::abs(std::expm1(-k * W0))) - std::log(std::abs(std::exp(-k * W0) - std::exp(-k * w)));
  };
  double lo = -40 / std::min(W0, W1), hi = 40 / std::min(W0, W1);
  for (int i = 0; i < 200; ++i) (ratio(0.5 * (lo + hi)) < target ? lo : hi) = 0.5 * (lo + hi);
  const double k = 0.5 * (lo + hi);
  constexpr int kSteps = 4000;
  double n = 0, g = 0, s = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = w * i / kSteps, f = (i == 0 || i == kSteps ? 1 : i % 2 ? 4 : 2) * std::exp(-k * (t - w / 2));
    n += f;
    g += f * std::cos(Omega * t);
    s += f * std::sin(Omega * t);
  }
  return {(N0 + N1) * g / n, (N0 + N1) * s / n};
}

// The tail's table gives the phasor of the exponential through the two bins' photons, falling or
// rising, wide or narrow, of equal widths or not, with a bin that holds none; its interpolation
// keeps to two ten-thousandths of the photons.
TEST(TailPhasor, TheTwoFirstBinsTakeTheExponentialThroughTheirPhotons) {
  const struct {
    double W0, W1, Omega, N0, N1;
  } cases[] = {
      {440, 440, 2 * std::numbers::pi / 1042, 300, 100},  // 80 MHz by 12 ps, the response at 9 ns
      {440, 440, 2 * std::numbers::pi / 1042, 30, 0},     // a short lifetime's tail, all in the first
      {440, 440, 4 * std::numbers::pi / 1042, 100, 300},  // rising, at the second harmonic
      {500, 380, 2 * std::numbers::pi / 1042, 250, 200},  // unequal widths
      {1000, 1000, 2 * std::numbers::pi / 5000, 1e6, 3},  // many photons, a steep tail
      {3, 3, 2 * std::numbers::pi / 5000, 7, 5},          // narrow: the even spread
      {440, 440, 2 * std::numbers::pi / 1042, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W0 << ", " << c.W1 << " channels, " << c.N0 << " / " << c.N1);
    const TTailPhasor tail(c.Omega, c.W0, c.W1);
    float g = 0, s = 0;
    tail.Sums(float(c.N0), float(c.N1), g, s);
    const auto [eg, es] = TailSums(c.N0, c.N1, c.W0, c.W1, c.Omega);
    EXPECT_NEAR(g, eg, 2e-4 * (c.N0 + c.N1) + 1e-6);
    EXPECT_NEAR(s, es, 2e-4 * (c.N0 + c.N1) + 1e-6);
  }
  // Photons even over both bins have the phasor of the even spread: that of their centre,
  // shortened by sin(x) / x.
  const double omega = 2 * std::numbers::pi / 1042, half = 0.5 * omega * 880;
  const TTailPhasor tail(omega, 440, 440);
  float g = 0, s = 0;
  tail.Sums(1000, 1000, g, s);
  EXPECT_NEAR(g, 2000 * std::cos(half) * std::sin(half) / half, 0.2);
  EXPECT_NEAR(s, 2000 * std::sin(half) * std::sin(half) / half, 0.2);
}

// The pooled phasor of one pixel in double precision, calibrated as the kernel does.
std::pair<double, double> HostPhasor(const TOneFrameBuffer& b, int32_t x, int32_t y, int32_t pb,
                                     int32_t harmonic, double irfAngle, double irfLength) {
  const int32_t l = (pb - 1) / 2, r = pb - 1 - l;
  std::vector<double> d(128, 0);
  for (int32_t j = std::max(y - l, 0); j <= std::min(y + r, b.PixY() - 1); ++j)
    for (int32_t i = std::max(x - l, 0); i <= std::min(x + r, b.PixX() - 1); ++i)
      for (size_t k = 0; k < 128; ++k) d[k] += b.Histogram(j, i).Data[k];
  // Each bin's photons spread evenly over it (its centre's phasor shortened by sin(x) / x), but
  // the two first bins', which take the exponential through them.
  const double omega = 2 * std::numbers::pi * harmonic / kSync;
  auto [g, s] = TailSums(d[0], d[1], kWidth, kWidth, omega);
  double n = d[0] + d[1];
  const double half = std::numbers::pi * harmonic * kWidth / kSync, spread = std::sin(half) / half;
  for (size_t k = 2; k < 128; ++k) {
    const double a = 2 * std::numbers::pi * harmonic * (kWidth * (k + 0.5)) / kSync;
    n += d[k];
    g += d[k] * std::cos(a) * spread;
    s += d[k] * std::sin(a) * spread;
  }
  n = std::max(n, 1.0);
  const double phi = std::atan2(s / n, g / n) - irfAngle, m = std::hypot(g / n, s / n) / irfLength;
  return {m * std::cos(phi), m * std::sin(phi)};
}

TEST_F(Phasor, WideImagePooledOverThreeLinesGoesInOverlappingBlocksAndEqualsAHostLoop) {
  Buffer.SetImageSize(512, 30);
  std::mt19937 rng(11);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      std::poisson_distribution<int> counts(0.5 + (x % 7) + y % 3);
      for (int32_t k = 0; k < 128; ++k) Buffer.SetCount(y, x, k, uint64_t(counts(rng)));
    }
  TPixelatedPhasor p(&Buffer, IRF(), kSync, "", false, 1);
  p.SetRoute(TPixelatedPhasor::prDevice);
  p.SetPointsbinning(3);
  p.SetHarmonics(2);
  ASSERT_TRUE(Run(p));
  // 7000 div 512 = 13 lines per launch, 11 of them new: lines 0..10 (rows 0..11), 11..21 (rows
  // 10..22), 22..29 (rows 21..29).
  EXPECT_EQ(p.BlockStarts(), (std::vector<int32_t>{0, 11, 22}));
  TPhasorInit init;
  init.SetIRF(IRF());
  init.SetBinWidth(Buffer.Binning());
  init.IRFSmartCalculation(kSync, 2);
  double worst = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      const auto [g, s] = HostPhasor(Buffer, x, y, 3, 2, init.IRFangle(), init.IRFlength());
      worst = std::max({worst, std::abs(p.GetOutputLayer(0)->Data()[size_t(x)][size_t(y)] - g),
                        std::abs(p.GetOutputLayer(1)->Data()[size_t(x)][size_t(y)] - s)});
    }
  EXPECT_LT(worst, 1e-4);
}

// Bright lines, whose bins pass 255, between dim ones: the frame holds them in 16 and 8 bits, and
// a line of 100 pixels ends inside the host's pieces of pixels. Every pixel's phasor, pooled or
// not, on the device and on the worker pool, is that of its counts.
TEST_F(Phasor, BrightAndDimLinesGiveThePhasorsOfTheirCounts) {
  constexpr int32_t kFx = 100, kFy = 6;
  Buffer.SetImageSize(kFx, kFy);
  std::mt19937 rng(3);
  for (int32_t y = 0; y < kFy; ++y)
    for (int32_t x = 0; x < kFx; ++x) {
      const std::vector<double> decay = PeriodicDecay(0.5 + 0.05 * x, y % 2 ? 2000 : 40);
      for (int32_t k = 0; k < 128; ++k)
        Buffer.SetCount(y, x, k, uint64_t(std::poisson_distribution<int>(decay[size_t(k)] + 0.01)(rng)));
    }
  for (int32_t y = 0; y < kFy; ++y) ASSERT_EQ(Buffer.Decays().IsWide(size_t(y)), y % 2 == 1);
  TPhasorInit init;
  init.SetIRF(IRF());
  init.SetBinWidth(Buffer.Binning());
  init.IRFSmartCalculation(kSync, 1);
  for (const int32_t pb : {1, 3})
    for (const auto route : {TPixelatedPhasor::prDevice, TPixelatedPhasor::prHost}) {
      SCOPED_TRACE("point binning " + std::to_string(pb) +
                   (route == TPixelatedPhasor::prHost ? ", worker pool" : ", device"));
      TPixelatedPhasor p(&Buffer, IRF(), kSync, "", false, 1);
      p.SetRoute(route);
      p.SetPointsbinning(pb);
      ASSERT_TRUE(Run(p));
      double worst = 0;
      for (int32_t y = 0; y < kFy; ++y)
        for (int32_t x = 0; x < kFx; ++x) {
          const auto [g, s] = HostPhasor(Buffer, x, y, pb, 1, init.IRFangle(), init.IRFlength());
          worst = std::max({worst, std::abs(p.GetOutputLayer(0)->Data()[size_t(x)][size_t(y)] - g),
                            std::abs(p.GetOutputLayer(1)->Data()[size_t(x)][size_t(y)] - s)});
        }
      EXPECT_LT(worst, 1e-4);
    }
}

// The results of the one-pass kernel "phasor" launched once over the whole image, the pixels'
// (g, s) in line order: the reference that the run's blocks and pooled passes must reproduce.
std::vector<float> OnePassKernel(const TOneFrameBuffer& b, const TOneFrameBuffer* irfs, TPhasorIRFData c) {
  TCLDevice& device = *OpenCLDevice();
  const auto context = device.SharedContext();
  const auto program = GPUProgs().GetGPUProgContext(*context, PROG_PHASOR);
  const auto kernel = program->CreateKernel("phasor");
  const auto queue = device.CreateCommandQueue(*context);
  const size_t items = size_t(b.PixX()) * size_t(b.PixY());
  auto staged = [&](const TOneFrameBuffer& from) {
    std::vector<int32_t> counts(items * 128);
    for (size_t i = 0; i < items; ++i)
      for (size_t k = 0; k < 128; ++k)
        counts[i * 128 + k] =
            from.Histogram(int32_t(i / size_t(b.PixX())), int32_t(i % size_t(b.PixX()))).Data[k];
    return counts;
  };
  const std::vector<int32_t> decays = staged(b), irfDecays = irfs ? staged(*irfs) : std::vector<int32_t>(1);
  c.FX = b.PixX();
  c.FY = b.PixY();
  auto decayBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, decays.size() * 4);
  auto irfBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, irfDecays.size() * 4);
  auto widthBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, 128 * 4);
  auto constBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, sizeof c);
  auto resultBuffer = device.CreateBuffer(*context, CL_MEM_WRITE_ONLY, items * sizeof(TPhasorCoord));
  const TTailPhasor tail(6.28318530717958647692f * float(c.Harmonics) / float(c.SyncInChannels), b.Binning()[0],
                         b.Binning()[1]);
  const size_t tailBytes = 2 * (TTailPhasor::kIntervals + 1) * sizeof(float);
  auto tailBuffer = device.CreateBuffer(*context, CL_MEM_READ_ONLY, tailBytes);
  std::vector<float> results(items * 2, -7);
  const bool ok =
      queue->Write(*decayBuffer, decays.data(), decays.size() * 4) &&
      queue->Write(*irfBuffer, irfDecays.data(), irfDecays.size() * 4) &&
      queue->Write(*widthBuffer, b.Binning().data(), 128 * 4) && queue->Write(*constBuffer, &c, sizeof c) &&
      queue->Write(*tailBuffer, tail.Table(), tailBytes) && kernel->SetArg(5, *tailBuffer) &&
      kernel->SetArg(0, *decayBuffer) && kernel->SetArg(1, *irfBuffer) && kernel->SetArg(2, *widthBuffer) &&
      kernel->SetArg(3, *constBuffer) && kernel->SetArg(4, *resultBuffer) &&
      queue->Execute(*kernel, {items}) && queue->Read(*resultBuffer, results.data(), results.size() * 4);
  EXPECT_TRUE(ok) << CLErrorText(queue->Status);
  return results;
}

// Runs of many blocks (700 pixels a line: 10 lines a launch) take the buffer sets in turn, more
// blocks than there are sets, and pooled runs sum each pixel's phasor sums before the neighbourhood's;
// the worker pool's run sums the frame's records whole: the layers of both must hold what the
// one-pass kernel gives for the whole image, up to the order of float additions.
TEST_F(Phasor, BlocksPooledSumsAndTheWorkerPoolEqualTheOnePassKernelOverTheWholeImage) {
  constexpr int32_t kFx = 700, kFy = 100;
  Buffer.SetImageSize(kFx, kFy);
  TOneFrameBuffer irfs;
  irfs.SetBinning(std::vector<int32_t>(128, kWidth));
  irfs.SetImageSize(kFx, kFy);
  std::mt19937 rng(5);
  const std::vector<double> irf = PeriodicDecay(0, 40);
  std::vector<std::vector<double>> lifetimes;
  for (int32_t i = 0; i < 40; ++i) lifetimes.push_back(PeriodicDecay(0.3 + 0.1 * i, 30));
  for (int32_t y = 0; y < kFy; ++y)
    for (int32_t x = 0; x < kFx; ++x) {
      // Lifetimes and brightness vary from pixel to pixel, so that a neighbour summed twice,
      // missed or taken from the wrong block shows; some pixels are dark.
      const std::vector<double>& decay = lifetimes[size_t((x * 7 + y * 13) % 40)];
      const double scale = (x + y) % 17 == 0 ? 0 : 1;
      for (int32_t k = 0; k < 128; ++k) {
        Buffer.SetCount(y, x, k,
                        uint64_t(std::poisson_distribution<int>(scale * decay[size_t(k)] + 0.01)(rng)));
        irfs.SetCount(y, x, k,
                      uint64_t(std::poisson_distribution<int>(irf[size_t(k)] * (1 + x % 3) + 0.01)(rng)));
      }
    }
  // Blocks start every 10 lines less the pooling margin.
  const struct {
    int32_t PointBinning, Harmonics;
    bool PerPixelIRF;
    int32_t LinesPerBlock;
  } cases[] = {
      {1, 1, false, 10}, {1, 2, true, 10}, {2, 1, false, 9},
      {4, 1, true, 7},   {5, 1, false, 6}, {5, 3, true, 6},
  };
  for (const auto& c : cases)
    for (const auto route : {TPixelatedPhasor::prDevice, TPixelatedPhasor::prHost}) {
      const bool onHost = route == TPixelatedPhasor::prHost;
      SCOPED_TRACE("point binning " + std::to_string(c.PointBinning) + ", harmonic " +
                   std::to_string(c.Harmonics) + (c.PerPixelIRF ? ", per-pixel IRF" : "") +
                   (onHost ? ", worker pool" : ", device"));
      TPixelatedPhasor p(&Buffer, IRF(), kSync, "", false, 1);
      p.SetRoute(route);
      p.SetPointsbinning(c.PointBinning);
      p.SetHarmonics(c.Harmonics);
      if (c.PerPixelIRF) {
        p.SetIRFCache(&irfs);
        p.SetIRFisArray(1);
      }
      ASSERT_TRUE(Run(p));
      EXPECT_EQ(p.RanOnHost(), onHost);
      std::vector<int32_t> starts;
      for (int32_t y = 0; !onHost && y < kFy; y += c.LinesPerBlock) starts.push_back(y);
      EXPECT_EQ(p.BlockStarts(), starts);
      const std::vector<float> expected = OnePassKernel(Buffer, c.PerPixelIRF ? &irfs : nullptr, p.IRFData());
      double worst = 0;
      for (int32_t y = 0; y < kFy; ++y)
        for (int32_t x = 0; x < kFx; ++x)
          for (int32_t l = 0; l < 2; ++l)
            worst =
                std::max(worst, double(std::abs(p.GetOutputLayer(l)->Data()[size_t(x)][size_t(y)] -
                                                expected[(size_t(y) * kFx + size_t(x)) * 2 + size_t(l)])));
      EXPECT_LT(worst, 1e-5);
    }
}

// Counts at the edges of the frame's widths (0 and 255 in an 8-bit line, 256 and 65,535 in a
// 16-bit one), in patterns that show sums carried over from one pixel, lane or byte of the
// weights to the next, give on every instruction path of the worker pool, pooled or not, the
// phasor that double precision gives, up to the weights' fixed point (2^-20 of g and s) and the
// tail's table (two ten-thousandths of the two first bins' photons).
TEST_F(Phasor, EveryInstructionPathGivesTheDoublePrecisionPhasorAtTheCountsEdges) {
  constexpr int32_t kFx = 13, kFy = 3;
  Buffer.SetImageSize(kFx, kFy);
  std::mt19937 rng(17);
  const auto fill = [&](int32_t y, int32_t x, auto count) {
    for (int32_t k = 0; k < 128; ++k) Buffer.SetCount(y, x, k, uint64_t(count(k)));
  };
  for (const int32_t y : {0, 2}) {  // 8 bits
    fill(y, 0, [](int32_t) { return 0; });
    fill(y, 1, [](int32_t) { return 255; });
    fill(y, 2, [](int32_t k) { return k % 2 ? 255 : 0; });
    fill(y, 3, [](int32_t k) { return k % 8 < 4 ? 255 : 0; });
    fill(y, 4, [](int32_t k) { return k < 2 ? 0 : 255; });
    fill(y, 5, [](int32_t k) { return k < 64 ? 0 : 255; });
    for (int32_t x = 6; x < kFx; ++x) {
      const int32_t at = (x * 37 + y * 11) % 128;
      fill(y, x, [&](int32_t k) { return k == at ? 255 : std::uniform_int_distribution<int>(0, 3)(rng); });
    }
  }
  fill(1, 0, [](int32_t) { return 65535; });  // 16 bits
  fill(1, 1, [](int32_t) { return 256; });
  fill(1, 2, [](int32_t k) { return k % 2 ? 256 : 255; });
  fill(1, 3, [](int32_t k) { return k % 3 ? 0 : 65535; });
  fill(1, 4, [](int32_t) { return 0; });
  for (int32_t x = 5; x < kFx; ++x)
    fill(1, x, [&](int32_t) { return std::uniform_int_distribution<int>(0, 65535)(rng); });
  ASSERT_FALSE(Buffer.Decays().IsWide(0));
  ASSERT_TRUE(Buffer.Decays().IsWide(1));
  const double omega = 2 * std::numbers::pi / kSync, half = 0.5 * omega * kWidth;
  const double spread = std::sin(half) / half;
  const TPixelatedPhasor::TSumsPath best = TPixelatedPhasor::BestSumsPath();
  for (int32_t path = TPixelatedPhasor::spPlain; path <= best; ++path)
    for (const int32_t pb : {1, 3}) {
      SCOPED_TRACE("path " + std::to_string(path) + ", point binning " + std::to_string(pb));
      // An IRF without photons leaves the phasors uncalibrated.
      TPixelatedPhasor p(&Buffer, std::vector<float>(128, 0), kSync, "", false, 1);
      p.SetRoute(TPixelatedPhasor::prHost);
      p.SetSumsPath(TPixelatedPhasor::TSumsPath(path));
      p.SetPointsbinning(pb);
      ASSERT_TRUE(Run(p));
      for (int32_t y = 0; y < kFy; ++y)
        for (int32_t x = 0; x < kFx; ++x) {
          std::vector<double> d(128, 0);
          for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, kFy - 1); ++j)
            for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, kFx - 1); ++i)
              if (pb == 1 ? i == x && j == y : true)
                for (size_t k = 0; k < 128; ++k) d[k] += Buffer.Histogram(j, i).Data[k];
          auto [g, s] = TailSums(d[0], d[1], kWidth, kWidth, omega);
          double n = d[0] + d[1];
          for (size_t k = 2; k < 128; ++k) {
            n += d[k];
            g += d[k] * std::cos(omega * kWidth * (k + 0.5)) * spread;
            s += d[k] * std::sin(omega * kWidth * (k + 0.5)) * spread;
          }
          const double photons = std::max(n, 1.0), bound = 2e-4 * (d[0] + d[1]) / photons + 2e-6;
          EXPECT_NEAR(p.GetOutputLayer(0)->Data()[size_t(x)][size_t(y)], g / photons, bound)
              << x << ", " << y;
          EXPECT_NEAR(p.GetOutputLayer(1)->Data()[size_t(x)][size_t(y)], s / photons, bound)
              << x << ", " << y;
        }
    }
}

TEST_F(Phasor, PerPixelIRFsCalibrateAsTheOneIRFDoes) {
  Buffer.SetImageSize(3, 3);
  TOneFrameBuffer irfs;
  irfs.SetBinning(std::vector<int32_t>(128, kWidth));
  irfs.SetImageSize(3, 3);
  const std::vector<float> irf = IRF();
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      SetDecay(Buffer, y, x, PeriodicDecay(1.0 + x + y, 30000));
      SetDecay(irfs, y, x, {irf.begin(), irf.end()});
    }
  TPixelatedPhasor one(&Buffer, irf, kSync, "", false, 1), each(&Buffer, {}, kSync, "", false, 1);
  each.SetIRFCache(&irfs);
  each.SetIRFisArray(1);
  ASSERT_TRUE(Run(one));
  ASSERT_TRUE(Run(each));
  for (size_t x = 0; x < 3; ++x)
    for (size_t y = 0; y < 3; ++y)
      for (int32_t l = 0; l < 2; ++l)
        EXPECT_NEAR(each.GetOutputLayer(l)->Data()[x][y], one.GetOutputLayer(l)->Data()[x][y], 2e-3);
  // A per-pixel IRF of another size would be read beyond its end.
  irfs.SetImageSize(2, 3);
  EXPECT_FALSE(Run(each));
  EXPECT_EQ(Log->Count("Phasor: IRFCache does not match the image."), 1u);
}

TEST_F(Phasor, EveryBinCountsAndAnIRFWithoutPhotonsCalibratesNothing) {
  Buffer.SetImageSize(2, 1);
  std::vector<double> decay = PeriodicDecay(2.0, 20000);
  SetDecay(Buffer, 0, 0, decay);
  // Photons of the pulses before in the first two bins move the phasor as they move the sums.
  decay[0] = decay[1] = 2000;
  SetDecay(Buffer, 0, 1, decay);
  // An IRF without photons has length 0: the phasors stay as measured.
  TPixelatedPhasor raw(&Buffer, std::vector<float>(128, 0), kSync, "", false, 1);
  ASSERT_TRUE(Run(raw));
  EXPECT_EQ(Log->Count("Phasor: IRF without photons; the phasor is not calibrated."), 1u);
  for (int32_t x = 0; x < 2; ++x) {
    const auto [g, s] = HostPhasor(Buffer, x, 0, 1, 1, 0, 1);
    EXPECT_NEAR(raw.GetOutputLayer(0)->Data()[size_t(x)][0], g, 1e-5) << x;
    EXPECT_NEAR(raw.GetOutputLayer(1)->Data()[size_t(x)][0], s, 1e-5) << x;
  }
  EXPECT_GT(std::abs(raw.GetOutputLayer(1)->Data()[1][0] - raw.GetOutputLayer(1)->Data()[0][0]), 0.01);

  // A pixel without photons has the phasor (0, 0).
  Buffer.SetImageSize(1, 1);
  SetDecay(Buffer, 0, 0, std::vector<double>(128, 0));
  TPixelatedPhasor p(&Buffer, IRF(), kSync, "", false, 1);
  ASSERT_TRUE(Run(p));
  EXPECT_EQ(p.GetOutputLayer(0)->Data()[0][0], 0);
  EXPECT_EQ(p.GetOutputLayer(1)->Data()[0][0], 0);
  // Photons even over the period, in the wide bins before a late response as well, have no
  // phasor at any harmonic: each bin's are spread over it, not all at its centre.
  const std::vector<int32_t> widths = StoredBins(440);
  Buffer.SetBinning(widths);
  for (int32_t k = 0; k < 128; ++k) Buffer.SetCount(0, 0, k, uint64_t(100 * widths[size_t(k)]));
  for (int32_t h = 1; h <= 4; ++h) {
    TPixelatedPhasor flat(&Buffer, std::vector<float>(128, 0), 5000, "", false, 1);
    flat.SetHarmonics(h);
    ASSERT_TRUE(Run(flat));
    EXPECT_NEAR(flat.GetOutputLayer(0)->Data()[0][0], 0, 2e-3) << "harmonic " << h;
    EXPECT_NEAR(flat.GetOutputLayer(1)->Data()[0][0], 0, 2e-3) << "harmonic " << h;
  }
}

TEST_F(Phasor, FailedChecksLogAndRaiseNoEndEvent) {
  struct TCase {
    const char* Text;
    int32_t Fx, Fy, Bins, Sync, PointBinning;
    bool NoBuffer;
  } cases[] = {
      {"PhasorAnalyse: HistogramCache is missing.", 4, 4, 128, kSync, 1, true},
      {"PhasorAnalyse: wrong Binning.", 4, 4, 64, kSync, 1, false},
      {"Phasor: No SYNC", 4, 4, 128, 0, 1, false},
      {"Phasor: PixX <= 0", 0, 4, 128, kSync, 1, false},
      {"Phasor: GPU kernel limit too small for one image line", 7001, 1, 128, kSync, 1, false},
      {"Phasor: GPU block too small for overlap", 3500, 2, 128, kSync, 3, false},
  };
  for (const TCase& c : cases) {
    Log->Clear();
    Buffer.SetBinning(std::vector<int32_t>(size_t(c.Bins), kWidth));
    Buffer.SetImageSize(c.Fx, c.Fy);
    TPixelatedPhasor p(c.NoBuffer ? nullptr : &Buffer, IRF(), c.Sync, "", false, 1);
    // The last two are limits of the device's blocks.
    p.SetRoute(TPixelatedPhasor::prDevice);
    p.SetPointsbinning(c.PointBinning);
    EXPECT_FALSE(Run(p)) << c.Text;
    EXPECT_FALSE(p.Succeeded());
    EXPECT_EQ(Log->Count(c.Text), 1u) << c.Text;
    EXPECT_EQ(p.GetOutputLayer(0)->Data()[0][0], -5) << "the layers keep their values: " << c.Text;
  }
}

TEST(PhasorSettings, SlotsAndPointBinning) {
  TPixelatedPhasor p(nullptr, {}, 1, "", false, 1);
  p.SetPointsbinning(0);
  EXPECT_EQ(p.PointBinning(), 1);
  p.SetPointsbinning(-3);
  EXPECT_EQ(p.PointBinning(), 1);
  auto taken = Layer(2, 2);
  p.SetOutputLayer(5, taken.get());
  EXPECT_EQ(p.OutputLayerCount(), 1);
  EXPECT_EQ(p.GetOutputLayer(0), taken.get());
  EXPECT_EQ(p.GetOutputLayer(1), nullptr);
  p.SetOutputLayer(0, nullptr);  // the owner takes it
  EXPECT_EQ(p.GetOutputLayer(0), nullptr);
  p.SetOutputLayer(1, Layer(2, 2).release());  // freed with the thread
  EXPECT_EQ(p.OutputLayerCount(), 2);
}

TEST_F(Phasor, ThreadRunRaisesTheEndEventOnce) {
  Buffer.SetImageSize(4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) SetDecay(Buffer, y, x, PeriodicDecay(2.5, 1000));
  auto p = std::make_shared<TPixelatedPhasor>(&Buffer, IRF(), kSync, "", false, 1);
  p->SetOutputLayer(0, Layer(4, 4).release());
  p->SetOutputLayer(1, Layer(4, 4).release());
  std::atomic<int> ended{0};
  p->SetOnPhasorEnd([&ended](TPixelatedPhasor* sender) {
    ended += 1;
    sender->SetOutputLayer(1, nullptr);  // kept by the owner
  });
  TImageLayer* s = p->GetOutputLayer(1);
  p->Start();
  p->WaitFor();
  EXPECT_EQ(ended.load(), 1);
  std::unique_ptr<TImageLayer> kept(s);
  p.reset();
  EXPECT_NE(kept->Data()[0][0], -5);
}

}  // namespace
}  // namespace vsk
