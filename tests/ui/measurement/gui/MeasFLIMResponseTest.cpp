// The first image of a session wherever the instrument's response lies in the laser period, and
// lifetimes as short as twice the response's width: the FLIM frame's Start clicked on a sample
// of four bands, the stored run reopened in the FLIM analysis window, and the window's fast
// lifetimes and phasors against the planted lifetimes, its pixel fits against them and against a
// maximum-likelihood fit of the same stored photons.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/PeriodicDecayMean.h"
#include "tests/fitting/PoissonMLFit.h"
#include "tests/ui/measurement/gui/FLIMFrameRun.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {
namespace {

// The bench's response: 120 ps wide at half its height.
constexpr double kResponseSigmaNs = 0.120 / 2.3548;
// What the bench adds to every sample, as the shipped one does.
constexpr double kDarkCps = 50, kAfterpulse = 0.001;
constexpr size_t kBands = 4;

struct TResponseCase {
  const char* Name;
  test::TFLIMRunUnit Unit;
  double ResponseNs;                     // where the response lies in the period
  std::array<double, kBands> Lifetimes;  // ns: one band of 5 µm each across the scan of 20 µm
  // The one case the sanitizer trees run, for its threads: a few frames, the start and the stored
  // bins checked; the statistics are the same arithmetic in every build.
  bool Sanitized = false;
};

void PrintTo(const TResponseCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

std::string Sample(const TResponseCase& Case) {
  std::string s = "[bench]\nirf_fwhm_ps = 120\nirf_offset_ns = " + std::to_string(Case.ResponseNs) +
                  "\ndark_cps = " + std::to_string(kDarkCps) +
                  "\ndead_time_ns = 20\nafterpulse = " + std::to_string(kAfterpulse) + "\n";
  for (size_t b = 0; b < kBands; ++b) {
    const std::string n = std::to_string(b), x0 = std::to_string(-10.0 + 5.0 * static_cast<double>(b));
    s += "[species band" + n +
         "]\nbrightness_cps = 1e6\nemission_nm = 500 700\ndecay = " + std::to_string(Case.Lifetimes[b]) +
         "\n[region band" + n + "]\nshape = rect " + x0 + " -100 " +
         std::to_string(-5.0 + 5.0 * static_cast<double>(b)) + " 100\nspecies = band" + n + "\n";
  }
  return s;
}

// The band of a pixel column, or -1 near a border between bands.
int32_t BandOf(size_t Column, size_t Columns) {
  const double x = -10 + 20.0 * (static_cast<double>(Column) + 0.5) / static_cast<double>(Columns);
  for (size_t b = 0; b < kBands; ++b) {
    const double x0 = -10.0 + 5.0 * static_cast<double>(b);
    if (x > x0 + 0.7 && x < x0 + 5 - 0.7) return static_cast<int32_t>(b);
  }
  return -1;
}

// Per band, the values of a layer's pixels (ns for lifetimes in seconds).
std::array<std::vector<double>, kBands> BandValues(const TImageLayer* L, double Scale) {
  std::array<std::vector<double>, kBands> values;
  if (L == nullptr) return values;
  const auto& d = L->Data();
  for (size_t x = 0; x < d.size(); ++x) {
    const int32_t b = BandOf(x, d.size());
    if (b < 0) continue;
    for (const float v : d[x])
      if (std::isfinite(v)) values[static_cast<size_t>(b)].push_back(v * Scale);
  }
  return values;
}

double Median(const std::vector<double>& V) {
  return test::MLMedianAndIQR(V).first;
}

class MeasFLIMResponse : public test::TFLIMFrameRun, public ::testing::WithParamInterface<TResponseCase> {
 protected:
  void SetUp() override {
    TFLIMFrameRun::SetUp();
#if defined(VSK_SANITIZED_BUILD)
    if (!GetParam().Sanitized) GTEST_SKIP() << "statistics of arithmetic that is the same in every build";
    constexpr int32_t frames = 4;
#else
    // About 1000 photons a pixel.
    constexpr int32_t frames = 40;
#endif
    StartBench(Sample(GetParam()), GetParam().Unit, frames);
  }
};

TEST_P(MeasFLIMResponse, TheFirstStartStoresTheRiseInFineBinsAndTheWindowShowsThePlantedLifetimes) {
  const TResponseCase& c = GetParam();
  ASSERT_TRUE(FirstMeasurement) << "the session's first image";
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
  for (const std::string& text : Prompts) ADD_FAILURE() << "shown: " << text;

  // The stored bins, from the unit's look at the decay before the run: from three widths of the
  // response before its centre up to the centre, none wider than its width (or than one of the
  // unit's bins, where they are wider). A first start merged the rise into bins of 0.2 to 1 ns.
  const test::TStoredPhotons stored = StoredPhotons();
  ASSERT_EQ(stored.Widths.size(), 128u);
  ASSERT_FALSE(stored.Counts.empty());
  const double resolutionNs = stored.Resolution * 1e9, periodNs = 1e9 / c.Unit.SyncRate;
  for (size_t k = 0; k < stored.Widths.size(); ++k) {
    const double start = stored.Starts[k] * resolutionNs, end = start + stored.Widths[k] * resolutionNs;
    if (end > c.ResponseNs - 3 * kResponseSigmaNs && start <= c.ResponseNs) {
      EXPECT_LE(end - start, std::max(kResponseSigmaNs, resolutionNs) + 1e-9)
          << "bin " << k << " from " << start << " to " << end << " ns";
    }
  }
#if defined(VSK_SANITIZED_BUILD)
  return;
#endif

  TFLIMAnalysisWin w;
  ASSERT_NO_FATAL_FAILURE(OpenStored(w));
  TImageFrame* frame = w.GetIndexedFrame(-1);

  // The phasor at the harmonic the window took, within 0.01 of the planted one.
  const auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  const int32_t harmonic = std::max(phasor->Harmonics(), 1);
  const double omega = 2 * std::numbers::pi * c.Unit.SyncRate * harmonic;
  const auto fast = BandValues(Layer(*frame, "Fast Lifetime"), 1e9);
  const auto g = BandValues(Layer(*frame, "PhasorX"), 1), s = BandValues(Layer(*frame, "PhasorY"), 1);

  // The pixel fit of one variable lifetime, against a Poisson maximum-likelihood fit of the same
  // photons (tests/fitting/PoissonMLFit.h): the response fitted on the band of the longest
  // lifetime, the background held at the planted dark counts and afterpulses, even over the period.
  ASSERT_NO_FATAL_FAILURE(ChooseFit(w, "VARIABLE LIFETIMES|1 LIFETIME"));
  const auto fitted = BandValues(Layer(*frame, "LT[1]"), 1e9);
  const test::TMLBins bins = test::MLBinsOf(stored.Starts, stored.Widths, resolutionNs, periodNs);
  const double pixelSeconds =
      stored.AcquisitionSeconds / static_cast<double>(stored.Counts.size() * stored.Counts[0].size());
  const auto flatShare = [&](double Photons) {
    return (kDarkCps * pixelSeconds + kAfterpulse / (1 - kAfterpulse) * Photons) / std::max(Photons, 1.0);
  };
  const auto background = [&](const std::vector<double>& counts) {
    double n = 0;
    for (const double v : counts) n += v;
    return test::MLFlatBackground(bins, flatShare(n) * n / periodNs);
  };
  std::array<std::vector<std::vector<double>>, kBands> decays;
  for (size_t x = 0; x < stored.Counts.size(); ++x)
    if (const int32_t b = BandOf(x, stored.Counts.size()); b >= 0)
      for (const auto& pixel : stored.Counts[x]) decays[static_cast<size_t>(b)].push_back(pixel);
  const size_t longest =
      static_cast<size_t>(std::max_element(c.Lifetimes.begin(), c.Lifetimes.end()) - c.Lifetimes.begin());
  std::vector<double> sum(bins.Size(), 0);
  for (const auto& pixel : decays[longest])
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += pixel[i];
  const test::TMLResponseFit response =
      test::MLFitResponse(bins, sum, background(sum), {c.ResponseNs, kResponseSigmaNs}, c.Lifetimes[longest]);
  ASSERT_TRUE(response.Decay.Valid);
  EXPECT_NEAR(response.Response.CentreNs, c.ResponseNs, 0.03) << "the reference's response";
  const test::TMLLifetimeFitter reference(bins, response.Response);

  // The fast lifetime of the same photons worked out here: each pixel's mean photon time at its
  // bins' centres (those before the planted response's rise one period later), over the bins from
  // six widths of the response before it to five of the longest planted lifetime after it (the
  // whole period where that reaches beyond it), its planted share of dark counts and afterpulses
  // in those bins taken out, turned into the single lifetime whose periodic decay from the planted
  // response gives that mean at the same bins' centres. The two wide bins before a late rise span
  // a third of the period and more: what their photons tell is their bins' centres, not their own
  // times. Over the whole period a pixel's one or two evenly spread photons, whose share taken out
  // is right only on average, put the median of a 0.4 ns band at 20 MHz 1.5 % short.
  size_t firstFine = 0;
  while (firstFine + 1 < bins.Size() &&
         bins.Start[firstFine] + bins.Width[firstFine] <= c.ResponseNs - 3 * kResponseSigmaNs)
    ++firstFine;
  const double windowStart = bins.Start[firstFine], zero = c.ResponseNs - windowStart;
  const double reach = 5 * *std::max_element(c.Lifetimes.begin(), c.Lifetimes.end());
  test::TWindowBins window;
  std::vector<double> binCentre(bins.Size());
  std::vector<bool> counted(bins.Size());
  double flatMean = 0, countedWidths = 0, widths = 0;
  for (size_t i = 0; i < bins.Size(); ++i) {
    const double from = bins.Start[i] + (i < firstFine ? periodNs : 0) - windowStart;
    binCentre[i] = from + 0.5 * bins.Width[i];
    widths += bins.Width[i];
    counted[i] = zero + reach >= periodNs ||
                 (from + bins.Width[i] > zero - 6 * kResponseSigmaNs && from < zero + reach);
    if (!counted[i]) continue;
    window.From.push_back(from);
    window.Width.push_back(bins.Width[i]);
    flatMean += bins.Width[i] * binCentre[i];
    countedWidths += bins.Width[i];
  }
  flatMean /= countedWidths;
  const auto fastOfPixel = [&](const std::vector<double>& pixel) {
    double all = 0, n = 0, sumT = 0;
    for (size_t i = 0; i < pixel.size(); ++i) {
      all += pixel[i];
      if (!counted[i]) continue;
      n += pixel[i];
      sumT += pixel[i] * binCentre[i];
    }
    const double f = std::min(flatShare(all) * all * countedWidths / widths / std::max(n, 1.0), 0.9);
    const double mean = ((sumT / std::max(n, 1.0)) - f * flatMean) / (1 - f);
    return test::LifetimeOfBinnedMean(mean, zero, periodNs, window);
  };

  // Its phasor worked out here as well: each bin's photons spread evenly over it, but those of the
  // bins before the rise, the tail of the pulses before, which fall along them as the band's
  // maximum-likelihood lifetime has it (where the response lies late in the period those bins
  // span a third of it and more: spread evenly, a 2.5 ns tail's photons would lie 0.4 ns late);
  // turned back by the planted response's phase and lengthened by its modulation.
  const double omegaNs = omega * 1e-9;
  const auto phasorOfPixel = [&](const std::vector<double>& pixel, double Tau) {
    double n = 0, pg = 0, ps = 0;
    for (size_t i = 0; i < pixel.size(); ++i) {
      std::complex<double> z;
      if (i < firstFine) {
        // The phasor of exp(-t / Tau) over the bin, from its start.
        const std::complex<double> k(-1 / Tau, omegaNs);
        z = (std::exp(k * bins.Width[i]) - 1.0) / k / (Tau * -std::expm1(-bins.Width[i] / Tau)) *
            std::polar(1.0, omegaNs * (bins.Start[i] - c.ResponseNs));
      } else {
        const double x = 0.5 * omegaNs * bins.Width[i], spread = x > 0 ? std::sin(x) / x : 1;
        z = std::polar(spread, omegaNs * (bins.Start[i] + 0.5 * bins.Width[i] - c.ResponseNs));
      }
      n += pixel[i];
      pg += pixel[i] * z.real();
      ps += pixel[i] * z.imag();
    }
    const double m =
        std::exp(0.5 * omegaNs * omegaNs * kResponseSigmaNs * kResponseSigmaNs) / std::max(n, 1.0);
    return std::pair{pg * m, ps * m};
  };

  for (size_t b = 0; b < kBands; ++b) {
    const double tau = c.Lifetimes[b];
    ASSERT_GT(fast[b].size(), 500u) << "band " << b;
    const double wt = omega * tau * 1e-9;
    const double pg = 1 / (1 + wt * wt), ps = wt / (1 + wt * wt);
    std::vector<std::vector<double>> backgrounds;
    std::vector<double> ml, own, ownG, ownS;
    for (const auto& pixel : decays[b]) {
      backgrounds.push_back(background(pixel));
      own.push_back(fastOfPixel(pixel));
    }
    for (const test::TMLFit& f : reference.FitAll(decays[b], backgrounds)) ml.push_back(f.TauNs);
    const double fastMedian = Median(fast[b]), ownMedian = Median(own), mlMedian = Median(ml);
    for (const auto& pixel : decays[b]) {
      const auto [og, os] = phasorOfPixel(pixel, mlMedian);
      ownG.push_back(og);
      ownS.push_back(os);
    }
    const double gMedian = Median(g[b]), sMedian = Median(s[b]), ownGMedian = Median(ownG),
                 ownSMedian = Median(ownS);
    std::printf(
        "%s, band %zu of %.2f ns: fast %.4f ns (%+.2f %%) against %.4f of the photons (%+.2f %%); phasor "
        "(%.4f, %.4f) against (%.4f, %.4f) of the photons and (%.4f, %.4f) planted at harmonic %d; pixel "
        "fit %.4f ns (%+.2f %%), maximum likelihood %.4f ns (%+.2f %%)\n",
        c.Name, b, tau, fastMedian, 100 * (fastMedian / tau - 1), ownMedian, 100 * (ownMedian / tau - 1),
        gMedian, sMedian, ownGMedian, ownSMedian, pg, ps, harmonic, Median(fitted[b]),
        100 * (Median(fitted[b]) / tau - 1), mlMedian, 100 * (mlMedian / tau - 1));
    // The window's fast lifetimes are those of the photons: the response it finds in the decay of
    // all pixels lies within a picosecond of the planted one and its share of evenly spread photons
    // within a tenth of the planted, which at 20 MHz moves a lifetime by 1.5 ps. The faults it
    // had were 7 to 10 ps (the steepest point of the rise taken for the centre), 5 to 15 ps
    // (the evenly spread photons left in) and, at 80 MHz with the response at 9 ns, 3 to 8 %
    // (the wide bins' photons taken for photons at their centres).
    EXPECT_NEAR(fastMedian, ownMedian, 0.003 + 0.005 * tau)
        << "fast lifetime against the photons', band " << b;
    // Within 2 % of the planted lifetime wherever the photons' own fast lifetime is, give or take
    // three deviations of the median (from the pixels' spread) and 2 ps for the response's centre
    // that the window finds in the decay of all pixels (within 1 ps of the planted one in most
    // runs, 2.5 ps in some). The bench's dead time makes the decays up to 1.2 % faster: at 20 MHz
    // and a million photons a second, 2.5 % of the pulses that give a photon give two, and only
    // the first is recorded. Over the whole period, the 0.4 ns band's median lay 2 to 3.2 % short.
    if (std::abs(ownMedian - tau) <= 0.02 * tau) {
      const double iqr = test::MLMedianAndIQR(fast[b]).second;
      const double deviation = 1.2533 * iqr / 1.349 / std::sqrt(static_cast<double>(fast[b].size()));
      EXPECT_NEAR(fastMedian, tau, 0.02 * tau + 3 * deviation + 0.002) << "fast lifetime, band " << b;
    }
    // The phasor: the photons', whose response the window takes from its fit of the whole image,
    // and within 0.01 of the planted one wherever the photons' is (the dead time moves them by
    // up to 0.009 at 20 MHz). With the response at 9 ns at 80 MHz, photons taken as spread evenly
    // over the two bins before the rise put the window's phasor 0.016 to 0.05 off.
    EXPECT_NEAR(gMedian, ownGMedian, 0.004) << "phasor g against the photons', band " << b;
    EXPECT_NEAR(sMedian, ownSMedian, 0.004) << "phasor s against the photons', band " << b;
    if (std::hypot(ownGMedian - pg, ownSMedian - ps) <= 0.01) {
      EXPECT_NEAR(gMedian, pg, 0.01) << "phasor g, band " << b;
      EXPECT_NEAR(sMedian, ps, 0.01) << "phasor s, band " << b;
    }
    // A first start that merged the rise put pixel fits 4 % to 680 % off. The pixel fits of
    // lifetimes from 1 ns up, which do not hang on the response's shape, lie within 3.1 % over
    // repeated runs wherever the reference's do within 2 %.
    if (tau >= 1 && std::abs(mlMedian - tau) <= 0.02 * tau) {
      EXPECT_NEAR(Median(fitted[b]), tau, 0.04 * tau) << "pixel fit, band " << b;
    }
  }
  if (const char* dir = std::getenv("VSK_SAVE_RENDERS"))
    w.grab().save(
        QString::fromStdString((std::filesystem::path(dir) / (std::string(c.Name) + ".png")).string()));
}

INSTANTIATE_TEST_SUITE_P(
    Responses, MeasFLIMResponse,
    ::testing::Values(
        // Lifetimes from two and a half widths of the response up, early in the period.
        TResponseCase{"ShortLifetimesAt40MHzBy5ps", {40000000, 5, 0}, 1.5, {0.25, 0.32, 0.40, 1.8}},
        // In the middle of the period, where the estimate of a first start merged the rise.
        TResponseCase{"ResponseAt12nsAt40MHzBy5ps", {40000000, 5, 0}, 12.0, {0.25, 1.2, 2.5, 4.0}, true},
        // Late in the period, the longest lifetime wrapping round it.
        TResponseCase{"ResponseAt9nsAt80MHzBy12ps", {80000000, 12, 0}, 9.0, {0.32, 1.0, 2.5, 4.0}},
        // The shipped instrument's 20 MHz in bins of 8 x 5 ps, the response at 10 ns.
        TResponseCase{"ResponseAt10nsAt20MHzBy40ps", {20000000, 5, 3}, 10.0, {0.40, 1.2, 2.5, 4.0}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
