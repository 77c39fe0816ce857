// A FLIM measurement as a microscopist makes it, judged by what the sample planted: the FLIM
// frame's Start clicked over the simulated unit, galvo and bench, the stored folder reopened in the
// FLIM analysis window, and the window's pixel fits, fast lifetimes, phasors and ROI fit compared
// with the lifetimes of the planted bands.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisSupport.h"
#include "data/VMRPixelatedValue.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "foundation/ColorHelper.h"
#include "foundation/gui/ParamEdit.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/fitting/PoissonMLFit.h"
#include "tests/ui/image/gui/ShownFits.h"
#include "tests/ui/measurement/gui/FLIMFrameRun.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/measurement/gui/MeasImaging.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

struct TBand {
  double X0, X1;                                 // µm: the band's columns on the stage
  std::vector<std::pair<double, double>> Decay;  // lifetime (ns) and amplitude
  double BrightnessCps = 1e6;                    // at 40 frames of 64 x 64 pixels about 1000 photons a pixel
};

// Four bands of 5 µm across the scan of 20 µm: three single lifetimes and one of two of equal
// amplitudes.
const std::vector<TBand>& Bands() {
  static const std::vector<TBand> bands = {
      {-10, -5, {{1.0, 1}}}, {-5, 0, {{2.5, 1}}}, {0, 5, {{4.0, 1}}}, {5, 10, {{0.6, 0.5}, {3.2, 0.5}}}};
  return bands;
}
constexpr size_t kDoubleBand = 3;

// What the bench adds to every sample.
constexpr double kDarkCps = 50, kAfterpulse = 0.001, kDeadTimeNs = 20;

std::string BandSample(const std::vector<TBand>& Set, double IrfNs) {
  std::string s = "[bench]\nirf_fwhm_ps = 120\nirf_offset_ns = " + std::to_string(IrfNs) +
                  "\ndark_cps = " + std::to_string(kDarkCps) +
                  "\ndead_time_ns = " + std::to_string(kDeadTimeNs) + "\nafterpulse = " + std::to_string(kAfterpulse) +
                  "\n";
  for (size_t b = 0; b < Set.size(); ++b) {
    s += "[species band" + std::to_string(b) + "]\nbrightness_cps = " + std::to_string(Set[b].BrightnessCps) +
         "\nemission_nm = 500 700\ndecay =";
    for (const auto& [tau, a] : Set[b].Decay) s += " " + std::to_string(tau) + ":" + std::to_string(a);
    s += "\n[region band" + std::to_string(b) + "]\nshape = rect " + std::to_string(Set[b].X0) + " -100 " +
         std::to_string(Set[b].X1) + " 100\nspecies = band" + std::to_string(b) + "\n";
  }
  return s;
}

// The planted phasor of a band at the angular frequency ω: each component's position on the
// semicircle, weighted by its share of the photons (amplitude times lifetime).
std::pair<double, double> PlantedPhasor(const TBand& Band, double Omega) {
  double g = 0, s = 0, sum = 0;
  for (const auto& [tau, a] : Band.Decay) {
    const double wt = Omega * tau * 1e-9;
    g += a * tau / (1 + wt * wt);
    s += a * tau * wt / (1 + wt * wt);
    sum += a * tau;
  }
  return {g / sum, s / sum};
}

// The lifetime that the recorded photons of a single-exponential band show through the detector's
// dead time: of a pulse that gives k photons only the first is recorded, whose delay is the
// shortest of k (a lifetime k times shorter), so that at μ photons a pulse (Poisson) the recorded
// ones' mean is the lifetime times the mean of 1 / k over the pulses that give any (at 20 MHz and
// 10^6 photons a second 1.25 % short). That holds where the dead time and the decay have ended
// before the next pulse's response; elsewhere it is not worked out (none).
std::optional<double> SeenThroughTheDeadTime(double Tau, double PhotonsPerPulse, double PeriodNs, double ResponseNs) {
  if (PeriodNs < kDeadTimeNs + ResponseNs + 5 * Tau || !(PhotonsPerPulse > 0)) return std::nullopt;
  double poisson = std::exp(-PhotonsPerPulse), sum = 0;
  for (int32_t k = 1; k < 30; ++k) {
    poisson *= PhotonsPerPulse / k;
    sum += poisson / k;
  }
  return Tau * sum / -std::expm1(-PhotonsPerPulse);
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct TRunSettings {
  const char* Name;
  int32_t SyncRate;
  int32_t ResolutionPs;
  double IrfNs;
  bool PreviewFirst;    // the bins then come from the preview's measured decay
  int32_t Binning = 0;  // the unit's decay bins are 2^Binning base resolutions
  // How far the window's phasor may lie from the planted one. At 20 MHz a pixel sees a photon
  // in about one period of twenty, and the detector's 20 ns dead time loses the later photons of
  // a period that had an earlier one: the recorded decays are that much faster, which at the
  // fourth harmonic moves the phasors by up to 0.009 (with no dead time they lie within 0.001
  // there, as at 40 and 80 MHz). The pixel fits and fast lifetimes show it by about 0.5 %.
  double PhasorBound = 0.01;
  // Frames of the image: 40 give about 1000 photons a pixel. The weighted least-squares fit of a
  // pixel's few photons comes out short by a share that falls as the photons grow: at 80 MHz and
  // 12 ps, without the detector's dead time, the 4 ns band's median lies 4.5 % low at 250 photons,
  // 1.6 % at 1000 and 0.6 % at 4000 (the fast lifetime within 0.5 % at each), and the dead time
  // takes another 0.6 %, so that setting takes twice the frames.
  int32_t Frames = 40;
  // The sample's bands; null: the four of Bands().
  const std::vector<TBand>* BandSet = nullptr;
  // The image's size: 64 or 128 pixels a side (the same time, so the same photons, a pixel).
  int32_t Pixels = 64;
  const std::vector<TBand>& RunBands() const { return BandSet != nullptr ? *BandSet : Bands(); }
};

void PrintTo(const TRunSettings& Settings, std::ostream* Out) {
  *Out << Settings.Name;
}

class MeasFLIMAccuracy : public test::TFLIMFrameRun, public ::testing::WithParamInterface<TRunSettings> {
 protected:
  // 64 × 64 pixels, at 40 frames about 1000 photons a pixel, so that a band's median of the pixel
  // fits lies within 1 to 2 % of the lifetime (at 250 its skew alone takes 2 to 4.5 % off the 4 ns
  // band).
  void SetUp() override {
    TFLIMFrameRun::SetUp();
    const TRunSettings& p = GetParam();
    StartBench(BandSample(p.RunBands(), p.IrfNs), {p.SyncRate, p.ResolutionPs, p.Binning}, p.Frames,
               p.Pixels);
  }
  // The band of a pixel column, or -1 near a border between bands.
  static int32_t BandOf(const std::vector<TBand>& Set, int32_t Column, int32_t Columns) {
    const double x = -10 + 20.0 * (Column + 0.5) / Columns;
    for (size_t b = 0; b < Set.size(); ++b)
      if (x > Set[b].X0 + 0.7 && x < Set[b].X1 - 0.7) return static_cast<int32_t>(b);
    return -1;
  }
  int32_t BandOf(int32_t Column, int32_t Columns) const {
    return BandOf(GetParam().RunBands(), Column, Columns);
  }
  // Per band, the median of a layer's pixels.
  std::vector<double> BandMedians(const TImageLayer* L) const {
    const size_t bands = GetParam().RunBands().size();
    std::vector<std::vector<double>> values(bands);
    if (L == nullptr) return std::vector<double>(bands, NAN);
    const auto& d = L->Data();
    for (int32_t x = 0; x < static_cast<int32_t>(d.size()); ++x) {
      const int32_t b = BandOf(x, static_cast<int32_t>(d.size()));
      if (b < 0) continue;
      for (float v : d[static_cast<size_t>(x)])
        if (std::isfinite(v)) values[static_cast<size_t>(b)].push_back(v);
    }
    std::vector<double> m;
    for (const auto& v : values) m.push_back(Median(v));
    return m;
  }
  // A rectangle drawn as the user draws it, over pixels x0..x1 of every row but the edges' of the
  // first view. The press waits until the view is what lies under the mouse (no panel over it):
  // false if it never is.
  static bool DrawRectangleROI(TImageViewer& Viewer, int32_t X0, int32_t X1) {
    for (QAction* a : Viewer.ROIMenu()->actions())
      if (a->text() == "Rectangle") a->trigger();
    // A disabled window drops the mouse: the press waits until the window takes input again and
    // no panel lies over the corners, which are placed on the picture as it is laid out then (a
    // panel that goes lays the views out anew).
    QWidget* top = Viewer.View()->window();
    const auto under = [&](const QPoint& p) {
      QWidget* at = top->childAt(Viewer.View()->mapTo(top, p));
      return at == Viewer.View() || Viewer.View()->isAncestorOf(at);
    };
    // The corners count once they stay where they were at the poll before.
    QPoint a(-1, -1), b(-1, -1);
    const auto ready = [&] {
      TRepresentation* rep = Viewer.GetRespresentation(0);
      if (!Viewer.View()->isEnabled() || rep == nullptr) return false;
      const QPoint lastA = a, lastB = b;
      a = QPoint(rep->XToScreen(X0), rep->YToScreen(1));
      b = QPoint(rep->XToScreen(X1), rep->YToScreen(Viewer.GetPixY() - 2));
      return a == lastA && b == lastB && under(a) && under(b);
    };
    if (!QTest::qWaitFor(ready, test::kFLIMRunWaitCap)) return false;
    const auto move = [&Viewer](const QPoint& p, Qt::MouseButtons buttons) {
      QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(Viewer.View()->mapToGlobal(p)), Qt::NoButton,
                    buttons, Qt::NoModifier);
      QApplication::sendEvent(Viewer.View(), &e);
    };
    move(a, Qt::NoButton);
    QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, a);
    move(b, Qt::LeftButton);
    QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, b);
    return true;
  }
};

TEST_P(MeasFLIMAccuracy, TheWindowsLifetimesFastLifetimesAndPhasorsAreThePlantedOnes) {
  const TRunSettings& p = GetParam();
  // The raw photon file beside the image, for the phasors of the raw photons below.
  ConfigFLIMWin().ChooseWriteWJF->SetIsChecked(true);
  if (p.PreviewFirst) {
    // A preview as the user watches it before the image: a few frames of the same scan.
    QTest::mouseClick(Flim->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
    ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back());
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
          const auto* writer =
              CurrentMeasurement ? dynamic_cast<const TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter())
                                 : nullptr;
          return writer != nullptr && writer->GetNumFrames() >= 2;
        },
        test::kFLIMRunWaitCap));
    // The start button reads "Stop" while the preview runs.
    QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForFrame());
    ASSERT_FALSE(FirstMeasurement);
  }
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
  for (const std::string& text : Prompts) ADD_FAILURE() << "shown: " << text;
  TVMRObject* live = StoredLiveResult();
  ASSERT_NE(live, nullptr);
  // The files of the run are whole: the result, its images and its photon files read undamaged.
  EXPECT_EQ(StoredDataDamage(live), "");

  TFLIMAnalysisWin w;
  ASSERT_NO_FATAL_FAILURE(OpenStored(w));
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const double omega = 2 * std::numbers::pi * p.SyncRate;

  // The fast lifetime of each single band, within 5 %.
  const std::vector<double> fast = BandMedians(Layer(*frame, "Fast Lifetime"));
  for (size_t b = 0; b < kDoubleBand; ++b)
    EXPECT_NEAR(fast[b] * 1e9, Bands()[b].Decay[0].first, 0.05 * Bands()[b].Decay[0].first)
        << "fast lifetime, band " << b;
  // The phasor of every band within 0.01 of its planted place at the harmonic the window took.
  const auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  const std::vector<double> g = BandMedians(Layer(*frame, "PhasorX")),
                            s = BandMedians(Layer(*frame, "PhasorY"));
  for (size_t b = 0; b < Bands().size(); ++b) {
    const auto [pg, ps] = PlantedPhasor(Bands()[b], omega * std::max(phasor->Harmonics(), 1));
    EXPECT_NEAR(g[b], pg, p.PhasorBound) << "phasor g, band " << b << ", harmonic " << phasor->Harmonics();
    EXPECT_NEAR(s[b], ps, p.PhasorBound) << "phasor s, band " << b << ", harmonic " << phasor->Harmonics();
  }

  // The same phasors against the run's raw photons with their exact decay times, and against the
  // planted decays behind the planted response, both at the calibration the window uses: the
  // phasor of the response of its whole-image fit on the stored bins (each bin's photons spread
  // evenly over it). The raw photons show what the dead time does to the decays (at 20 MHz up to
  // 0.009 from the planted ones), so the window's phasors lie within 0.01 of theirs at every rate.
  {
    const double at = omega * std::max(phasor->Harmonics(), 1);
    TDecayData* decays = frame->GetDecayData(0);
    TModelDataExp* model = decays != nullptr && decays->OverallFit() != nullptr && w.FFitterNumExpon >= 1
                               ? decays->OverallFit()->GetModelData(w.FFitterNumExpon - 1)
                               : nullptr;
    ASSERT_NE(model, nullptr);
    const test::TStoredPhotons stored = StoredPhotons();
    std::complex<double> calibration = 0;
    double responsePhotons = 0;
    const std::vector<float>& response = model->IRF();
    for (size_t i = 0; i < stored.Widths.size() && i < response.size(); ++i) {
      const double width = stored.Widths[i] * stored.Resolution;
      const double half = 0.5 * at * width, spread = half > 0 ? std::sin(half) / half : 1;
      calibration += static_cast<double>(response[i]) * spread *
                     std::polar(1.0, at * (stored.Starts[i] * stored.Resolution + 0.5 * width));
      responsePhotons += response[i];
    }
    ASSERT_GT(responsePhotons, 0);
    calibration /= responsePhotons;
    // The bench's response: a Gaussian of the planted width at the planted delay, on the unit's bins.
    const test::TRawPhotons raw = RawPhotons();
    ASSERT_GT(raw.Resolution, 0);
    const double resolutionPs = raw.Resolution * 1e12, sigma = std::max(120 / 2.3548, 0.3 * resolutionPs) * 1e-12;
    const std::complex<double> planted =
        std::polar(std::exp(-0.5 * at * at * sigma * sigma),
                   at * static_cast<double>(std::llround(p.IrfNs * 1000 / resolutionPs)) * raw.Resolution);
    const auto columns = static_cast<int32_t>(raw.DTimes.size());
    for (size_t b = 0; b < Bands().size(); ++b) {
      std::complex<double> sum = 0;
      double photons = 0;
      for (int32_t x = 0; x < columns; ++x) {
        if (BandOf(x, columns) != static_cast<int32_t>(b)) continue;
        for (const int32_t d : raw.DTimes[static_cast<size_t>(x)]) sum += std::polar(1.0, at * (d + 0.5) * raw.Resolution);
        photons += static_cast<double>(raw.DTimes[static_cast<size_t>(x)].size());
      }
      ASSERT_GT(photons, 1000) << "band " << b;
      const std::complex<double> ofPhotons = sum / photons / calibration;
      const auto [pg, ps] = PlantedPhasor(Bands()[b], at);
      const std::complex<double> ofPlanted = std::complex<double>(pg, ps) * planted / calibration;
      std::printf("%s, band %zu: phasor %.4f %.4f; of the raw photons %.4f %.4f; planted %.4f %.4f\n", p.Name, b, g[b],
                  s[b], ofPhotons.real(), ofPhotons.imag(), ofPlanted.real(), ofPlanted.imag());
      EXPECT_NEAR(g[b], ofPhotons.real(), 0.01) << "phasor g of the raw photons, band " << b;
      EXPECT_NEAR(s[b], ofPhotons.imag(), 0.01) << "phasor s of the raw photons, band " << b;
      EXPECT_NEAR(g[b], ofPlanted.real(), p.PhasorBound) << "phasor g of the planted decay, band " << b;
      EXPECT_NEAR(s[b], ofPlanted.imag(), p.PhasorBound) << "phasor s of the planted decay, band " << b;
    }
  }

  // The double band as an ROI: its fit of two lifetimes, their shares within 0.05. The ROI holds
  // about 550 000 photons, a sixth of them from the fast component: over repeated runs its fitted
  // lifetime spreads by 2 % (the slow one's by 0.8 %), so it is held to 8 %, the slow one to 5 %.
  const int32_t n = w.FImageViewer->GetPixX();
  const auto column = [n](double Um) { return (Um + 10) / 20 * n; };
  ASSERT_TRUE(DrawRectangleROI(*w.FImageViewer,
                               static_cast<int32_t>(std::ceil(column(Bands()[kDoubleBand].X0 + 0.7))),
                               static_cast<int32_t>(std::floor(column(Bands()[kDoubleBand].X1 - 0.7))) - 1));
  ASSERT_TRUE(WaitForWindow(w));
  TDecayData* data = frame->GetDecayData(0);
  ASSERT_NE(data, nullptr);
  const auto roiPixels = [&w] {
    int32_t n = 0;
    for (const auto& column : w.FImageViewer->ROIMask())
      n += static_cast<int32_t>(std::count(column.begin(), column.end(), true));
    return n;
  };
  ASSERT_GE(data->ROIDecayFitListCount(), 1)
      << w.FImageViewer->VectorROI().Count() << " ROIs of " << roiPixels() << " pixels, ROI page "
      << (w.PageControl1->currentIndex() == 1) << ", ROI tool " << w.FImageViewer->GetROISelectionModeStr()
      << (w.FImageViewer->ROIBtnDown() ? " down" : " up") << ", window enabled " << w.isEnabled();
  const TROIDecayFit* roi = data->GetListEntry(w.ActiveROIIdx());
  ASSERT_TRUE(roi != nullptr && roi->IsCalculatedInit());
  TModelDataExp* two = roi->ROIInitFit()->GetModelData(1);
  ASSERT_NE(two, nullptr);
  std::vector<std::pair<double, double>> fitted;  // lifetime (ns), share of the amplitude
  const double amplitudes = two->GetFAmplitude(0) + two->GetFAmplitude(1);
  for (int32_t i = 0; i < 2; ++i)
    fitted.emplace_back(two->GetFLifetime(i) * 1e9, two->GetFAmplitude(i) / amplitudes);
  std::sort(fitted.begin(), fitted.end());
  for (size_t i = 0; i < 2; ++i) {
    const auto [tau, a] = Bands()[kDoubleBand].Decay[i];
    const double bound = i == 0 ? 0.08 : 0.05;
    EXPECT_NEAR(fitted[i].first, tau, bound * tau) << "ROI fit, component " << i;
    EXPECT_NEAR(fitted[i].second, a, 0.05) << "ROI fit, share of component " << i;
  }

  // The pixel fit of one variable lifetime, chosen in the tree as the user does: each single
  // band's median within 3 %.
  ASSERT_NO_FATAL_FAILURE(ChooseFit(w, "VARIABLE LIFETIMES|1 LIFETIME"));
  const std::vector<double> tau = BandMedians(Layer(*frame, "LT[1]"));
  for (size_t b = 0; b < kDoubleBand; ++b)
    EXPECT_NEAR(tau[b] * 1e9, Bands()[b].Decay[0].first, 0.03 * Bands()[b].Decay[0].first)
        << "pixel fit, band " << b;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MeasFLIMAccuracy,
    ::testing::Values(TRunSettings{"At40MHzBy5ps", 40000000, 5, 1.5, false},
                      TRunSettings{"At80MHzBy12ps", 80000000, 12, 1.5, false, 0, 0.01, 80},
                      TRunSettings{"AfterAPreviewWithALateResponse", 40000000, 5, 2.2, true},
                      // The shipped instrument's: 20 MHz, bins of 8 × 5 ps.
                      TRunSettings{"At20MHzBy40ps", 20000000, 5, 1.5, false, 3, 0.015}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk

// ---- the pixel fits against an independent fit of the same stored photons ----------------------

namespace vsk {
namespace {

// Bands at the photons of ordinary imaging: 40 photons a pixel in the dim ones, which the
// brightness sets (the pixels' time is that of 1000 photons at 1e6 counts a second).
const std::vector<TBand> kFewPhotons = {{-10, -5, {{1.0, 1}}, 4e4},
                                        {-5, 0, {{2.5, 1}}, 4e4},
                                        {0, 5, {{4.0, 1}}, 4e4},
                                        {5, 10, {{5.0, 1}}, 1.9e5}};
// Lifetimes that wrap round the period of 12.5 ns at 80 MHz.
const std::vector<TBand> kWrapped = {
    {-10, -3.33, {{5.0, 1}}, 1e6}, {-3.33, 3.33, {{8.0, 1}}, 7.3e5}, {3.33, 10, {{12.0, 1}}, 7.3e5}};
// Lifetimes as short as two and a half widths of the response beside a long one.
const std::vector<TBand> kShortLifetimes = {
    {-10, -5, {{0.25, 1}}}, {-5, 0, {{0.32, 1}}}, {0, 5, {{0.40, 1}}}, {5, 10, {{1.8, 1}}}};

using MeasFLIMPixelFits = MeasFLIMAccuracy;

// The photons' own limits: per band, the window's per-pixel fit of one variable lifetime against
// a Poisson maximum-likelihood fit of the same stored photons (tests/fitting/PoissonMLFit.h: the
// response fitted on the band of most photons, the background held at the planted dark counts
// and afterpulses). Where that fit's median lies within 2 % of the planted lifetime, the window's
// does too (give or take three deviations of the median of the two fits' differences), and its
// pixels spread by at most 1.25 times as much (give or take two deviations of the window's
// interquartile range). A second open of the stored run shows the same numbers.
TEST_P(MeasFLIMPixelFits, TheWindowsPixelFitsMeetAnIndependentFitOfTheStoredPhotonsAndReopenAlike) {
#if defined(VSK_SANITIZED_BUILD)
  GTEST_SKIP() << "statistics of arithmetic that is the same in every build: checked in the default build";
#endif
  const TRunSettings& p = GetParam();
  const std::vector<TBand>& bands = p.RunBands();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
  // The bench runs in real time: the run's time over its pixels is at least each pixel's.
  const double pixelSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
      (p.Pixels * p.Pixels);
  for (const std::string& text : Prompts) ADD_FAILURE() << "shown: " << text;
  TVMRObject* liveResult = StoredLiveResult();
  ASSERT_NE(liveResult, nullptr);
  TSingleMatrix liveFast;
  {
    TVMRFastLTImage* image = nullptr;
    for (int32_t i = 0; i < Catalog->Count() && image == nullptr; ++i)
      if (Catalog->CatEntry(i)->TypeName() == "TVMRFastLTImage")
        image = dynamic_cast<TVMRFastLTImage*>(Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID()));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->GetFrame(liveFast, 0));
  }
  const test::TStoredPhotons stored = StoredPhotons();
  const test::TMLBins bins =
      test::MLBinsOf(stored.Starts, stored.Widths, stored.Resolution * 1e9, 1e9 / stored.SyncRate);
  ASSERT_GT(bins.Size(), 2u);

  // The window as the user opens it, then the fit of one variable lifetime from the tree.
  TFLIMAnalysisWin w;
  ASSERT_NO_FATAL_FAILURE(OpenStored(w));
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const std::string opened = test::ShownFits(*frame);
  const TImageLayer* fastLayer = Layer(*frame, "Fast Lifetime");
  ASSERT_NE(fastLayer, nullptr);
  ASSERT_NO_FATAL_FAILURE(ChooseFit(w, "VARIABLE LIFETIMES|1 LIFETIME"));
  const TImageLayer* lifetimes = Layer(*frame, "LT[1]");
  ASSERT_NE(lifetimes, nullptr);
  const auto& tau = lifetimes->Data();
  const size_t columns = stored.Counts.size();
  ASSERT_EQ(tau.size(), columns);
  // The window's pixels are the file's: each one's photons.
  const TImageLayer* intensity = frame->GetIntensity(0);
  ASSERT_NE(intensity, nullptr);
  for (size_t x = 0; x < columns; ++x)
    for (size_t y = 0; y < stored.Counts[x].size(); ++y) {
      double n = 0;
      for (double c : stored.Counts[x][y]) n += c;
      ASSERT_EQ(intensity->Data()[x][y], n) << x << ", " << y;
    }

  // The reference: each pixel's background held at the planted dark counts over the pixel's time
  // (at most a tenth of a count) and the afterpulses of its photons, even over the period; the
  // response from the summed decay of the band of most photons.
  const auto background = [&](const std::vector<double>& counts) {
    double n = 0;
    for (double c : counts) n += c;
    const double perPeriod = kDarkCps * pixelSeconds + kAfterpulse / (1 - kAfterpulse) * n;
    return test::MLFlatBackground(bins, perPeriod / bins.PeriodNs);
  };
  size_t brightest = 0;
  for (size_t b = 1; b < bands.size(); ++b)
    if (bands[b].BrightnessCps > bands[brightest].BrightnessCps) brightest = b;
  std::vector<double> sum(bins.Size(), 0.0);
  for (size_t x = 0; x < columns; ++x)
    if (BandOf(static_cast<int32_t>(x), static_cast<int32_t>(columns)) == static_cast<int32_t>(brightest))
      for (const auto& pixel : stored.Counts[x])
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += pixel[i];
  const test::TMLResponseFit response =
      test::MLFitResponse(bins, sum, background(sum), {p.IrfNs, 0.051}, bands[brightest].Decay[0].first);
  ASSERT_TRUE(response.Decay.Valid);
  // The planted response: 120 ps wide at its half, at the planted delay.
  EXPECT_NEAR(response.Response.CentreNs, p.IrfNs, 0.03);
  EXPECT_NEAR(response.Response.SigmaNs, 0.120 / 2.3548, 0.015);
  const test::TMLLifetimeFitter reference(bins, response.Response);

  for (size_t b = 0; b < bands.size(); ++b) {
    const double planted = bands[b].Decay[0].first;
    std::vector<std::vector<double>> counts, backgrounds;
    std::vector<double> window, fast, live;
    double photons = 0;
    for (size_t x = 0; x < columns; ++x) {
      if (BandOf(static_cast<int32_t>(x), static_cast<int32_t>(columns)) != static_cast<int32_t>(b)) continue;
      for (size_t y = 0; y < stored.Counts[x].size(); ++y) {
        counts.push_back(stored.Counts[x][y]);
        backgrounds.push_back(background(counts.back()));
        window.push_back(tau[x][y] * 1e9);
        fast.push_back(fastLayer->Data()[x][y] * 1e9);
        live.push_back(liveFast[x][y] * 1e9);
        for (double c : counts.back()) photons += c;
      }
    }
    ASSERT_GT(window.size(), 100u) << "band " << b;
    std::vector<double> ml, differences;
    const std::vector<test::TMLFit> fits = reference.FitAll(counts, backgrounds);
    for (size_t i = 0; i < fits.size(); ++i) {
      ml.push_back(fits[i].TauNs);
      differences.push_back(window[i] - fits[i].TauNs);
    }
    const double n = static_cast<double>(window.size());
    const auto [medianW, iqrW] = test::MLMedianAndIQR(window);
    const auto [medianML, iqrML] = test::MLMedianAndIQR(ml);
    const double differenceError = 1.2533 * test::MLMedianAndIQR(differences).second / 1.349 / std::sqrt(n);
    const auto [medianFast, iqrFast] = test::MLMedianAndIQR(fast);
    const auto [medianLive, iqrLive] = test::MLMedianAndIQR(live);
    const std::optional<double> seen =
        SeenThroughTheDeadTime(planted, bands[b].BrightnessCps / p.SyncRate, 1e9 / p.SyncRate, p.IrfNs);
    std::printf(
        "%s, %.2f ns at %.0f photons a pixel (%.4f ns through the dead time): window %.4f ns (%+.1f %%), IQR "
        "%.4f; maximum likelihood %.4f ns (%+.1f %%), IQR %.4f; fast lifetime %.4f ns (%+.2f %%), live %.4f ns "
        "(%+.2f %%)\n",
        p.Name, planted, photons / n, seen.value_or(NAN), medianW, 100 * (medianW / planted - 1), iqrW, medianML,
        100 * (medianML / planted - 1), iqrML, medianFast, 100 * (medianFast / planted - 1), medianLive,
        100 * (medianLive / planted - 1));
    // The deviation of a median of these pixels; the bounds add 2 ps for the response's centre
    // that the window and the live image find in the decay of all pixels.
    const auto medianError = [n](double Iqr) { return 1.2533 * Iqr / 1.349 / std::sqrt(n); };
    if (seen) {
      // The fast lifetimes of the stored image and the live one: the lifetime their photons show,
      // within four deviations of their median (over repeated runs the stored image's lay 0 to
      // 0.45 % short of it at 0.25 to 1.8 ns).
      EXPECT_LE(std::fabs(medianFast - *seen), 4 * medianError(iqrFast) + 0.002)
          << "band " << b << " (" << planted << " ns, " << *seen << " through the dead time): fast lifetime "
          << medianFast;
      // The live image as well, each pixel's mean over the writer's window of the decay's bins
      // (over the whole period its evenly spread photons made it 2 to 4 % short at 0.25 to 0.40 ns
      // and 20 MHz; counted at their bins' ends as exact times, 7 to 12 % long).
      EXPECT_LE(std::fabs(medianLive - *seen), 4 * medianError(iqrLive) + 0.002)
          << "band " << b << " (" << planted << " ns, " << *seen << " through the dead time): live image "
          << medianLive;
    }
    if (std::fabs(medianML - planted) <= 0.02 * planted) {
      EXPECT_LE(std::fabs(medianW - planted), 0.02 * planted + 3 * differenceError)
          << "band " << b << " (" << planted << " ns): window " << medianW << ", maximum likelihood "
          << medianML;
      // Where the dead time's share is not worked out, the fast lifetime as well.
      if (!seen) {
        EXPECT_LE(std::fabs(medianFast - planted), 0.02 * planted + 3 * medianError(iqrFast) + 0.002)
            << "band " << b << " (" << planted << " ns): fast lifetime " << medianFast;
      }
    }
    EXPECT_LE(iqrW, 1.25 * iqrML + 2 * 1.17 * iqrW / std::sqrt(n))
        << "band " << b << " (" << planted << " ns): window's spread " << iqrW << ", maximum likelihood's "
        << iqrML;
  }

  // A second open of the stored run: the same whole-image fit and views, and the same pixel fit.
  TFLIMAnalysisWin again;
  ASSERT_NO_FATAL_FAILURE(OpenStored(again));
  TImageFrame* reopened = again.GetIndexedFrame(-1);
  EXPECT_EQ(test::ShownFits(*reopened), opened);
  ASSERT_NO_FATAL_FAILURE(ChooseFit(again, "VARIABLE LIFETIMES|1 LIFETIME"));
  const TImageLayer* relifetimes = Layer(*reopened, "LT[1]");
  ASSERT_NE(relifetimes, nullptr);
  EXPECT_TRUE(relifetimes->Data() == lifetimes->Data());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, MeasFLIMPixelFits,
    ::testing::Values(
        TRunSettings{"FewPhotonsAt40MHzBy5ps", 40000000, 5, 1.5, false, 0, 0.01, 40, &kFewPhotons},
        // Lifetimes as long as the period leave the background to the fits of many pixels.
        TRunSettings{"WrappedAt80MHzBy12ps", 80000000, 12, 1.5, false, 0, 0.01, 40, &kWrapped, 128},
        TRunSettings{"ShortLifetimesAt20MHzBy40ps", 20000000, 5, 1.5, false, 3, 0.015, 40, &kShortLifetimes}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
