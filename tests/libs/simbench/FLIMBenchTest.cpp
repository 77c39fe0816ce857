// A FLIM image of a planted sample as a user records it on the simulated instrument: a 256 × 256
// galvo scan on DAQmxSim, the Zentavosk driver on Zvlib and the simulated unit, and the
// measurement's per-pixel writer. The ".sdvr" file must hold every line of the frame, per-pixel
// counts within Poisson bounds of the planted brightness, and in each region a decay whose tail
// (fitted by the project's fitter) gives the lifetime that the planted one gives through the
// detector, within the spread of as many photons.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "devices/ScannerTovasel.h"
#include "engine/SDVRWriterAnalysis.h"
#include "fitting/MLFitter.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/SDVRFile.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/fitting/WeightedResiduals.h"
#include "tests/foundation/Spread.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

constexpr int32_t kPix = 256;
constexpr int32_t kBinWidth = 40;  // decay times of 5 ps: bins of 200 ps, 128 of them cover 25 ns
constexpr double kBinNs = kBinWidth * 5e-3;
constexpr double kBrightness[2] = {1.5e6, 0.8e6};
constexpr double kTau[2] = {1.0, 3.5};
constexpr double kDeadNs = 20, kDark = 50, kAfterpulse = 0.001;
static_assert(kDeadNs < 25, "the counts' expectation below holds for a dead time within the pulse period");

// The lifetime of a decay's tail, fitted as A·exp(-t/τ) + B by the project's least-squares fitter
// with Poisson weights.
double FitTail(const std::vector<double>& counts, int32_t first) {
  std::vector<double> y(counts.begin() + first, counts.end() - 2);
  double a = y.front(), tau = 2.0, b = 0;
  TMLFitter fitter;
  const auto model = [&](size_t i) { return a * std::exp(-static_cast<double>(i) * kBinNs / tau) + b; };
  fitter.SetDim(static_cast<int32_t>(y.size()), 3, 3, 1);
  fitter.SetParam("A", 0, &a, a, false, {0}, 0);
  fitter.SetParam("tau", 1, &tau, 1, false, {0}, 1);
  fitter.SetParam("B", 2, &b, 1, false, {0}, 2);
  std::vector<double> w(y.size());
  for (size_t i = 0; i < y.size(); ++i) w[i] = 1.0 / std::sqrt(std::max(y[i], 1.0));
  fitter.SetGetResids(test::WeightedResiduals(y, w, model));
  fitter.FitIt(false, false);
  return tau;
}

constexpr double kStepNs = 0.005, kPeriodNs = 25;

// Per 5 ps step of the 25 ns period, the mean number of photons that arrive there at a pulse of
// `PhotonsPerPulse` photons of a planted lifetime: the lifetime wrapped round the period under the
// Gaussian response.
std::vector<double> PhotonChances(double TauNs, double PhotonsPerPulse) {
  constexpr double kIrfNs = 1.5, kSigmaNs = 0.150 / 2.3548;
  const auto n = static_cast<size_t>(kPeriodNs / kStepNs);
  std::vector<double> decay(n), response(n, 0.0);
  for (size_t i = 0; i < n; ++i)
    decay[i] =
        std::exp(-(static_cast<double>(i) + 0.5) * kStepNs / TauNs) / (1 - std::exp(-kPeriodNs / TauNs));
  // The response is centred at kIrfNs and a few deviations wide: its circular convolution.
  const auto half = static_cast<ptrdiff_t>(std::ceil(6 * kSigmaNs / kStepNs));
  const auto shift = static_cast<ptrdiff_t>(std::llround(kIrfNs / kStepNs));
  double norm = 0;
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(n); ++i)
    for (ptrdiff_t j = -half; j <= half; ++j) {
      const double w = std::exp(-0.5 * std::pow(static_cast<double>(j) * kStepNs / kSigmaNs, 2));
      const ptrdiff_t from = ((i - shift - j) % static_cast<ptrdiff_t>(n) + static_cast<ptrdiff_t>(n)) %
                             static_cast<ptrdiff_t>(n);
      response[static_cast<size_t>(i)] += w * decay[static_cast<size_t>(from)];
      norm += w * decay[static_cast<size_t>(from)];
    }
  for (double& r : response) r *= PhotonsPerPulse / norm;
  return response;
}

const size_t kDeadSteps = static_cast<size_t>(std::llround(kDeadNs / kStepNs));

// Per step, the chance that the detector counts there: a detection leaves the detector dead for
// `kDeadNs`, which takes the later photons of its pulse and, after a late one, the first of the
// next period (so the tail falls a little faster than the lifetime, and a pulse counts a little
// less often than once in 1 / (1 - exp(-PhotonsPerPulse)) pulses).
std::vector<double> CountChances(double TauNs, double PhotonsPerPulse) {
  const std::vector<double> photons = PhotonChances(TauNs, PhotonsPerPulse);
  const size_t n = photons.size(), dead = kDeadSteps;
  // A photon counts where no count came within the dead time before it (periodic, so a few passes
  // round the period settle it).
  std::vector<double> counted(n, 0.0);
  for (int pass = 0; pass < 4; ++pass) {
    double within = 0;  // counts of the dead time before step i
    for (size_t k = n - dead + 1; k < n; ++k) within += counted[k];
    for (size_t i = 0; i < n; ++i) {
      counted[i] = (1 - std::exp(-photons[i])) * (1 - within);
      within += counted[i] - counted[(i + n - dead + 1) % n];
    }
  }
  return counted;
}

// The variance over the mean of a pixel's counts over `Pulses` pulses, with `Dark` dark counts
// in a pixel and each count bringing an afterpulse with the chance `Afterpulse`. A pulse counts
// once at most (the dead time outlasts its photons), and a late count holds the detector dead
// into the next period, which takes a share of the next pulse's counts: neighbouring pulses'
// counts are correlated, not binomial (chains of three pulses are of higher order in the small
// chance of a count). Dark counts are Poisson; an afterpulse, which brings its own in turn,
// spreads the counts more than their mean.
double CountsVarianceOverMean(double TauNs, double PhotonsPerPulse, double Pulses, double Dark,
                              double Afterpulse) {
  const std::vector<double> photons = PhotonChances(TauNs, PhotonsPerPulse);
  const std::vector<double> counted = CountChances(TauNs, PhotonsPerPulse);
  const size_t n = photons.size();
  // The photons of a period from each step on.
  std::vector<double> after(n + 1, 0.0);
  for (size_t i = n; i-- > 0;) after[i] = after[i + 1] + photons[i];
  double c = 0, both = 0;  // the chance of a count in a pulse, and in it and the next one
  for (size_t i = 0; i < n; ++i) {
    c += counted[i];
    const size_t liveFrom = i + kDeadSteps > n ? i + kDeadSteps - n : 0;
    both += counted[i] * (1 - std::exp(-after[liveFrom]));
  }
  const double mean = Pulses * c + Dark;
  const double variance = Pulses * c * (1 - c) + 2 * (Pulses - 1) * (both - c * c) + Dark;
  return (variance + mean * Afterpulse) / (mean * (1 - Afterpulse));
}

// The chance that a pulse of `PhotonsPerPulse` photons of a planted lifetime gives a count.
double CountsPerPulse(double TauNs, double PhotonsPerPulse) {
  double sum = 0;
  for (double c : CountChances(TauNs, PhotonsPerPulse)) sum += c;
  return sum;
}

// The decay the detector records of a planted lifetime, per 200 ps bin of the 25 ns period, as a
// share of all its counts: the chances of CountChances, with dark counts and afterpulses spread
// evenly over the period.
std::vector<double> RecordedDecay(double TauNs, double PhotonsPerPulse, double FlatShare) {
  const std::vector<double> counted = CountChances(TauNs, PhotonsPerPulse);
  const size_t n = counted.size();
  std::vector<double> bins(128, 0.0);
  const size_t perBin = static_cast<size_t>(std::llround(kBinNs / kStepNs));
  double sum = 0;
  for (double c : counted) sum += c;
  for (size_t i = 0; i < n; ++i) bins[i / perBin] += (1 - FlatShare) * counted[i] / sum + FlatShare / n;
  return bins;
}

// The tail fit's mean and deviation over Poisson draws of the recorded decay at `Counts` counts:
// what one run's fit of as many counts gives, give or take its spread.
std::pair<double, double> TailFitSpread(const std::vector<double>& Shares, double Counts, int32_t First) {
  constexpr int kDraws = 200;
  std::mt19937_64 random(5);
  std::vector<double> drawn(Shares.size()), fits;
  for (int d = 0; d < kDraws; ++d) {
    for (size_t b = 0; b < Shares.size(); ++b)
      drawn[b] = Shares[b] > 0 ? std::poisson_distribution<int64_t>(Counts * Shares[b])(random) : 0;
    fits.push_back(FitTail(drawn, First));
  }
  double mean = 0, squares = 0;
  for (double f : fits) mean += f / kDraws;
  for (double f : fits) squares += (f - mean) * (f - mean);
  return {mean, std::sqrt(squares / (kDraws - 1))};
}

class FLIMBench : public test::ZentavoskRunFixture {
 protected:
  FLIMBench() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) { InstallSDVRWriter(); }

  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    SimSet(0, "bench", "1");
    // Each run its own photons: the bounds below hold for independent draws, and a fixed seed
    // gives every run nearly the same photons (the scan starts a little later or earlier in
    // them), so that one draw's deviation would stay in every run.
    SimSet(0, "seed", test::RunSeeds().NextText().c_str());
    const std::string sample =
        "[bench]\nirf_fwhm_ps = 150\nirf_offset_ns = 1.5\ndark_cps = " + std::to_string(kDark) +
        "\ndead_time_ns = " + std::to_string(kDeadNs) + "\nafterpulse = " + std::to_string(kAfterpulse) +
        "\n[species fast]\nbrightness_cps = " + std::to_string(kBrightness[0]) + "\ndecay = 1.0\n" +
        "[species slow]\nbrightness_cps = " + std::to_string(kBrightness[1]) + "\ndecay = 3.5\n" +
        "[region left]\nshape = rect -100 -100 0 100\nspecies = fast\n"
        "[region right]\nshape = rect 0 -100 100 100\nspecies = slow\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample.c_str(), error, sizeof error), 0) << error;
    FSim.SetTimeScale(1.0);
    Scanner.SetScannerOptions({asUseZAxis});
    ASSERT_TRUE(Scanner.Connect("Dev1")) << Scanner.LastError();
  }
  void TearDown() override {
    Scanner.Disconnect();
    ZentavoskRunFixture::TearDown();
  }

  test::TempFolder FData;
  test::ScopedEnv FDataEnv;
  test::SimulatedDAQmx FSim;
  TTovaselScanner Scanner;
};

TEST_F(FLIMBench, TwoRegionsGiveTheirBrightnessAndLifetimes) {
  TScanParameter& p = Scanner.ScanParameter();
  p.StartPoint = Set3DPoint(-10e-6f, -10e-6f, 1e-6f);
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.FastPixels = kPix;
  p.SlowPixels = kPix;
  p.FastLength = 20e-6f;
  p.TimePerPixel = 5e-6f;
  p.NumberOfFrames = 1;
  const std::string path = Folder.File("Image.sdvr");
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 60000));
  {
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetScanner(&Scanner);
    m.SetMeasMode(mmImage);
    m.SetAnalyseSDVR(true);
    m.SetWriteSDVR(true);
    m.SetSDVRFilename(path);
    m.SetSDVRBinWidths(std::vector<int32_t>(128, kBinWidth));
    m.SetWriteWJF(true);
    m.SetWJFFilename(Folder.File("Image.wjf"));
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    test::RunUntilItEnds(m);
    EXPECT_EQ(m.LastError(), "");
  }
  // The raw records: every line marker of the frame in order, the frame marker after them, and
  // the lines' length, which gives the pixels' dwell.
  const test::TWJFContents w = test::ReadWJF(Folder.File("Image.wjf"));
  ASSERT_EQ(w.LoadResult, lhOK);
  int32_t starts = 0, stops = 0, frames = 0;
  int64_t lineStart = -1, lineSyncs = 0;
  for (const test::TBenchEvent& e : test::DecodeBenchRecords(w.Records, 3)) {
    if (e.Markers & 2) {
      ASSERT_EQ(stops, starts - 1) << "a line ends that began";
      ++stops;
      lineSyncs += e.Time - lineStart;
    }
    if (e.Markers & 4) {
      EXPECT_EQ(stops, kPix) << "the frame ends after its last line";
      ++frames;
    }
    if (e.Markers & 1) {
      ASSERT_EQ(starts, stops) << "a line begins after the last one ended";
      ++starts;
      lineStart = e.Time;
    }
  }
  EXPECT_EQ(starts, kPix);
  EXPECT_EQ(stops, kPix);
  EXPECT_EQ(frames, 1);
  const double dwell = static_cast<double>(lineSyncs) / std::max(stops, 1) / 40e6 / kPix;
  EXPECT_NEAR(dwell, 5e-6, 0.5e-6);
  const test::TSDVRContents f = test::ReadSDVR(path);
  ASSERT_EQ(f.LoadResult, lhOK);
  ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
  ASSERT_GE(f.Dir->FrameCount(), 1);
  ASSERT_EQ(f.Dir->GetNumLines(0), kPix) << "every line of the frame, no more";

  // Counts per pixel and decays per region, away from the border between the regions (the beam's
  // path and the line's pixels meet within a few pixels).
  std::vector<int64_t> image(kPix * kPix, 0);
  std::vector<double> decay[2] = {std::vector<double>(128, 0), std::vector<double>(128, 0)};
  for (int32_t y = 0; y < kPix; ++y) {
    const test::TSDVRLine line = f.Line(0, y);
    ASSERT_EQ(line.Error, "") << "line " << y;
    for (const test::TSDVRPixel& px : line.Pixels) {
      int64_t n = 0;
      std::vector<int32_t> bins;
      for (uint16_t w : px.PhotonWords) bins.push_back((w >> 8) & 0x7F), ++n;
      for (const auto& [channel, counts] : px.Counts)
        for (size_t b = 0; b < counts.size(); ++b)
          for (uint16_t k = 0; k < counts[b]; ++k) bins.push_back(static_cast<int32_t>(b)), ++n;
      image[static_cast<size_t>(y * kPix + px.Pixel)] += n;
      const int side = px.Pixel < kPix / 2 - 8 ? 0 : px.Pixel >= kPix / 2 + 8 ? 1 : -1;
      if (side >= 0)
        for (int32_t b : bins) decay[side][static_cast<size_t>(b)] += 1;
    }
  }
  for (int side = 0; side < 2; ++side) {
    // A detector whose dead time is shorter than the pulse period counts at most one photon of a
    // pulse: of r photons per second at f pulses per second it counts f (1 - exp(-r / f)), less
    // the pulses whose photons come while a late count of the pulse before holds it dead; dark
    // counts and afterpulses add to it.
    const double r = kBrightness[side], f40 = 40e6;
    const double signal = f40 * CountsPerPulse(kTau[side], r / f40);
    const double rate = (signal + kDark) * (1 + kAfterpulse);
    int64_t pixels = 0, outside = 0;
    double sum = 0, squares = 0;
    const int32_t c0 = side == 0 ? 8 : kPix / 2 + 8, c1 = side == 0 ? kPix / 2 - 8 : kPix - 8;
    for (int32_t y = 0; y < kPix; ++y)
      for (int32_t c = c0; c < c1; ++c) {
        const double n = static_cast<double>(image[static_cast<size_t>(y * kPix + c)]);
        sum += n;
        squares += n * n;
        ++pixels;
      }
    const double mean = sum / pixels, variance = squares / pixels - mean * mean;
    double third = 0, fourth = 0;  // the counts' central moments
    for (int32_t y = 0; y < kPix; ++y)
      for (int32_t c = c0; c < c1; ++c) {
        const double d = static_cast<double>(image[static_cast<size_t>(y * kPix + c)]) - mean;
        third += d * d * d / pixels;
        fourth += d * d * d * d / pixels;
        outside += std::fabs(d) > 5 * std::sqrt(mean);
      }
    const double expected = rate * dwell;
    // The pixels' mean within the standard error of ~30,000 of them, at the normal's quantile
    // that a sound bench passes in all but 1 of 10 000 runs for both sides together (over 40
    // runs the image held 0.01 ± 0.04 % (1 ns side) and 0.04 ± 0.05 % (3.5 ns side) more counts
    // than this expectation; the runs scattered by 0.22 % and 0.28 %, as this error says).
    const double error = std::sqrt(variance / static_cast<double>(pixels));
    std::printf("side %d: %.4f ± %.4f counts per pixel, expected %.4f\n", side, mean, error, expected);
    EXPECT_NEAR(mean, expected, test::NormalQuantile(0.5e-4) * error) << "side " << side;
    // At most one count per pulse, so the counts spread less than Poisson counts would: by the
    // mean times 1 - p with the chance p of a count in a pulse (0.963 on the bright side), less
    // what a late count takes of the next pulse, more what afterpulses add. The ratio's standard
    // error, to first order, comes from the sample's moments: the variance's (the fourth central
    // moment less the variance's square), the mean's, and their covariance (the third moment),
    // where Poisson counts would give sqrt(2 / pixels). The bound takes the normal's quantile
    // that a sound bench passes in all but 1 of 10 000 runs for both sides together: 40 runs
    // scattered by 1.02 and 0.99 of this error about the expectation, and Poisson counts (a
    // ratio of 1) would miss the bright side by 4.3 of it.
    const double ratio = variance / mean;
    const double ratioError = std::sqrt(
        ((fourth - variance * variance) / (mean * mean) - 2 * variance * third / (mean * mean * mean) +
         variance * variance * variance / (mean * mean * mean * mean)) /
        static_cast<double>(pixels));
    const double spread = CountsVarianceOverMean(kTau[side], r / f40, dwell * f40, kDark * dwell, kAfterpulse);
    std::printf("side %d: variance over mean %.4f ± %.4f, expected %.4f\n", side, ratio, ratioError, spread);
    EXPECT_NEAR(ratio, spread, test::NormalQuantile(0.5e-4) * ratioError)
        << "side " << side << ": the variance of pulse-limited counts";
    EXPECT_LE(outside, pixels / 1000) << "side " << side;
    // The tail from 1 ns after the response's peak, against the same fit of the decay the
    // planted lifetime gives through the detector, at as many counts: the fit's mean over 200
    // draws and their deviation (0.35 % of the lifetime at the 1 ns side's 226 000 counts, 0.4 %
    // at the 3.5 ns side's 120 000). The bound takes 4.06 deviations, which a sound bench passes
    // in all but 1 of 10 000 runs for both sides together, times 1.1 for what 200 draws leave
    // uncertain of the deviation: a lifetime 2 % off the planted one fails it.
    const int32_t first = static_cast<int32_t>((1.5 + 1.0) / kBinNs);
    const double tau = FitTail(decay[side], first);
    double counts = 0;
    for (double c : decay[side]) counts += c;
    const double flat = (kDark + kAfterpulse * (signal + kDark)) / ((signal + kDark) * (1 + kAfterpulse));
    const auto [fitted, deviation] = TailFitSpread(RecordedDecay(kTau[side], r / f40, flat), counts, first);
    std::printf("side %d: tail fit %.4f ns, expected %.4f ns, deviation %.4f ns (planted %.2f)\n", side, tau,
                fitted, deviation, kTau[side]);
    EXPECT_NEAR(tau, fitted, 4.5 * deviation) << "side " << side;
  }
}

}  // namespace
}  // namespace vsk
