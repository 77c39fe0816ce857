// The burst anisotropy and one-dimensional burst FRET windows under Qt Test, on results whose
// photon file holds planted bursts: the per-burst formulas (corrected, raw, zero denominators,
// the minimum photon number, the weights), which histograms are drawn, Clear and Reload, a new
// burst search through the processor and the burst finder, a search that cannot start, the time
// trace's channels, a saved analysis reopened in a new process with its settings, and both
// windows on the smallest screen.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "analysis/AnalysisSupport.h"
#include "analysis/BurstFinder.h"
#include "analysis/OfflineWJFProcessor.h"
#include "analysis/gui/BurstAnisoAnalysisWin.h"
#include "analysis/gui/OneDimBurstFRETAnalysisWin.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "tests/analysis/PlantedBursts.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/Histogrammer.h"
#include "ui/plot/TimeTrace.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;

constexpr uint32_t kT3 = 0x00010307;
constexpr const char* kReopenVar = "VSK_BURST_ANISO_REOPEN";
constexpr const char* kReopenFretVar = "VSK_BURST_FRET1D_REOPEN";
constexpr const char* kSmallScreenVar = "VSK_BURST_SMALL_SCREEN";

// One stored burst: its two intensities and its length in ticks.
struct TBurst {
  double A, B, L;
};

// The rows of the window's picture that hold pixels of the colour: the height a curve of it
// reaches.
int HeightOfColour(const QImage& img, TColor colour) {
  return BoundsOf(img, colour).height();
}

// The histogram plot inside its panel, drawn anew as it is on the screen.
QImage PlotShot(TVMRPlotPanel& panel) {
  panel.Repaint();
  return Grab(panel);
}

// The statistics below the histogram as the user sees them: the plot lies whole in the scroll
// area's sight and draws its axes.
void ExpectStatisticsPlotInSight(TBurstHistoAnalysisWin& w, TVMRPlotPanel& panel) {
  const QWidget* viewport = w.BurstStatScroll()->viewport();
  EXPECT_TRUE(viewport->rect().contains(QRect(panel.mapTo(viewport, QPoint(0, 0)), panel.size())))
      << panel.mapTo(viewport, QPoint(0, 0)).y() << " + " << panel.height() << " in " << viewport->height();
  PlotShot(panel);
  EXPECT_TRUE(panel.Histogram()->DoDetails()) << panel.height();
}

class BurstWindows : public WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    Messages.clear();
    TBurstHistoAnalysisWin::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
  }
  void TearDown() override {
    Aniso.reset();
    Fret.reset();
    TBurstHistoAnalysisWin::ShowMessage() = [](const std::string&) {};
    WJFFixture::TearDown();
  }
  // 20 planted bursts of 150 photons at 100 kcps on detector channels 0 and 1 (3 : 1) over a
  // background of 1 kcps; analysis channel 0 is logical channel 1 ("A"), 1 is logical channel 2
  // ("B").
  TVMRWJFFile* PlantedFile(int32_t bursts = 20) {
    Stream = std::make_unique<TPlantedStream>();
    std::mt19937_64 random(11);
    const double seconds = 0.1 + 0.06 * bursts + 0.1;
    Stream->AddBackground(1000, seconds, random, {3, 1});
    for (int32_t k = 0; k < bursts; ++k) Stream->AddBurst(0.1 + 0.06 * k, 150, 100000, random, {3, 1});
    const TTagList tags{{"AnaChCount", TVarValue(int64_t{2})},
                        {"AnaChLgChannel", TVarValue(std::string("V")), 0},
                        {"AnaChLgChannel", TVarValue(std::string(".V")), 1},
                        {"AnaChName", TVarValue(std::string("Chan A")), 0},
                        {"AnaChName", TVarValue(std::string("Chan B")), 1}};
    return Write("Bursts.wjf", kT3, Stream->Records(), kPlantedGlobRes, 25e-12, tags);
  }
  template <class TValue>
  TValue* Values(const std::vector<double>& v, int64_t analysisChannel, const std::string& name) {
    auto* obj = Catalog->NewObject<TValue>();
    obj->SetName(name);
    obj->SetSize(static_cast<int64_t>(v.size()), -1);
    obj->SetAnalysisChannel(analysisChannel);
    for (size_t i = 0; i < v.size(); ++i) obj->SetPPixelValue(static_cast<int64_t>(i), v[i]);
    return obj;
  }
  // The five value objects of the bursts: A (analysis channel 0), B (1), lengths, start and end
  // times, the bursts 1000 ticks apart.
  template <class TValue>
  std::array<TValue*, 5> BurstValues(const std::vector<TBurst>& bursts) {
    std::array<std::vector<double>, 5> v;
    for (size_t i = 0; i < bursts.size(); ++i) {
      const double start = 1000.0 * static_cast<double>(i);
      for (auto [k, x] : {std::pair{0, bursts[i].A},
                          {1, bursts[i].B},
                          {2, bursts[i].L},
                          {3, start},
                          {4, start + bursts[i].L}})
        v[static_cast<size_t>(k)].push_back(x);
    }
    const char* names[] = {"A", "B", "Length", "Start", "End"};
    std::array<TValue*, 5> out{};
    for (size_t k = 0; k < 5; ++k)
      out[k] = Values<TValue>(v[k], k < 2 ? static_cast<int64_t>(k) : -1, names[k]);
    return out;
  }
  // The settings both kinds store: minimum 20, threshold 5000, 80 ns per tick, the planted photon
  // file as the source.
  template <class TResult>
  TResult* NewBurstResult(const std::string& name, TVMRWJFFile* wjf) {
    auto* r = Catalog->NewObject<TResult>();
    r->SetName(name);
    r->AddNewSource(wjf ? wjf : PlantedFile());
    r->SetMinNumPhotonsDouble(20);
    r->SetThresholdDouble(5000);
    r->SetGlobalResolutionDouble(80e-9);
    return r;
  }
  // An anisotropy result over the bursts (A parallel, B perpendicular), G 1, L1 = L2 = 0, no
  // backgrounds.
  template <class TResult = TVMROnlineBurstAnisoResult>
  TResult* AnisoResult(const std::vector<TBurst>& bursts, TVMRWJFFile* wjf = nullptr) {
    auto* r = NewBurstResult<TResult>("Aniso", wjf);
    const auto v = BurstValues<TVMRBurstAnisoIntensityValue>(bursts);
    r->SetBurstAnisoIPara(v[0]);
    r->SetBurstAnisoIPerp(v[1]);
    r->SetBurstAnisoBurstLengths(v[2]);
    r->SetBurstAnisoBurstStartTimes(v[3]);
    r->SetBurstAnisoBurstEndTimes(v[4]);
    r->SetCorrFactorDouble(0, 1);
    return r;
  }
  // A one-dimensional FRET result (A the AD intensity, B the DD one), alpha 0, gamma 1.
  template <class TResult = TVMROnline1DBurstFRETResult>
  TResult* FretResult(const std::vector<TBurst>& bursts, TVMRWJFFile* wjf = nullptr) {
    auto* r = NewBurstResult<TResult>("FRET 1D", wjf);
    const auto v = BurstValues<TVMRBurstFRETIntensityValue>(bursts);
    r->SetBurstFRETIAemDex(v[0]);
    r->SetBurstFRETIDemDex(v[1]);
    r->SetBurstFRETBurstLengths(v[2]);
    r->SetBurstFRETBurstStartTimes(v[3]);
    r->SetBurstFRETBurstEndTimes(v[4]);
    r->SetCorrFactorDouble(2, 1);
    return r;
  }
  TBurstAnisoAnalysisWin& OpenAniso(TVMRObject* r) {
    Aniso = std::make_unique<TBurstAnisoAnalysisWin>();
    Aniso->show();
    EXPECT_TRUE(Aniso->LoadByVMR(r)) << Aniso->LastError();
    return *Aniso;
  }
  TOneDimBurstFRETAnalysisWin& OpenFret(TVMRObject* r) {
    Fret = std::make_unique<TOneDimBurstFRETAnalysisWin>();
    Fret->show();
    EXPECT_TRUE(Fret->LoadByVMR(r)) << Fret->LastError();
    return *Fret;
  }
  static double Value(TBurstHistoAnalysisWin& w, bool corrected, int32_t i) {
    double v = 0;
    if (corrected)
      w.GetValue(nullptr, 0, i, v);
    else
      w.GetRawValue(nullptr, 0, i, v);
    return v;
  }
  // The histogrammer's counts over all its bins.
  static double Total(const THistogrammer& h) {
    double sum = 0;
    const THistogramParameter* p = h.GetXPar(0);
    for (int32_t b = 0; b < p->GetNumBins(); ++b) sum += p->GetMargDistr(b);
    return sum;
  }
  // A click where a check or radio box takes it: on its box, not in the middle of a wide control.
  static void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  }
  static void Type(TParamEdit* edit, double value) {
    edit->SetValue(value);
    QTest::keyClick(edit->Editor(), Qt::Key_Return);
  }
  bool SearchEnded(TBurstHistoAnalysisWin& w) {
    return QTest::qWaitFor([&] { return !w.Searching(); }, 600000);
  }

  std::unique_ptr<TPlantedStream> Stream;
  std::unique_ptr<TBurstAnisoAnalysisWin> Aniso;
  std::unique_ptr<TOneDimBurstFRETAnalysisWin> Fret;
  std::vector<std::string> Messages;
};

// --- anisotropy -----------------------------------------------------------------------------------

TEST_F(BurstWindows, TheAnisotropyOfABurstFollowsItsFactorsAndBackgrounds) {
  // 80 ns ticks: a length of 12,500 ticks is 1 ms.
  TBurstAnisoAnalysisWin& w = OpenAniso(AnisoResult({{300, 100, 12500}, {0, 0, 12500}, {10, 5, 12500}}));
  struct TCase {
    const char* Name;
    double G, L1, L2, BkgrPara, BkgrPerp;
    double Corrected, Raw;  // of burst 0
  };
  const TCase cases[] = {
      {"neutral factors: corrected equals raw", 1, 0, 0, 0, 0, 0.4, 0.4},
      {"G", 2, 0, 0, 0, 0, (300 - 200.0) / (300 + 400.0), 0.4},
      {"high-NA factors", 1, 0.1, 0.05, 0, 0, 200 / (0.85 * 300 + 1.7 * 100), 0.4},
      // 1 kcps over 1 ms: one count off each channel.
      {"backgrounds", 1, 0, 0, 10000, 20000, (290 - 80.0) / (290 + 160.0), (290 - 80.0) / (290 + 160.0)},
      // (1 − 1.5)·300 + 2·0.75·100 = 0.
      {"a zero corrected denominator", 0.75, 0, 0.5, 0, 0, -1, 0.4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    w.GFactorFPEdit()->SetValue(c.G);
    w.L1FPEdit()->SetValue(c.L1);
    w.L2FPEdit()->SetValue(c.L2);
    w.ParaBkgrFPEdit()->SetValue(c.BkgrPara);
    w.PerpBkgrFPEdit()->SetValue(c.BkgrPerp);
    QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
    EXPECT_FALSE(w.Searching());  // the threshold is that of the bursts
    EXPECT_NEAR(Value(w, true, 0), c.Corrected, 1e-12);
    EXPECT_NEAR(Value(w, false, 0), c.Raw, 1e-12);
  }
  // Burst 1 has no photons: both denominators 0, and it is below the minimum of 20 besides.
  w.MinPhotFPEdit()->SetValue(0);
  for (TFloatParamEdit* e : {w.L1FPEdit(), w.L2FPEdit()}) e->SetValue(0);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_EQ(Value(w, true, 1), -1);
  EXPECT_EQ(Value(w, false, 1), -1);
  // Below the minimum: no value anywhere, not even in the statistics.
  Type(w.MinPhotFPEdit(), 20);
  EXPECT_TRUE(std::isnan(Value(w, true, 2)));
  EXPECT_TRUE(std::isnan(Value(w, false, 2)));
  double stat = 0;
  w.GetBurstValue(nullptr, 1, 2, stat);
  EXPECT_TRUE(std::isnan(stat));
  w.GetBurstValue(nullptr, 0, 0, stat);
  EXPECT_DOUBLE_EQ(stat, 1.0);  // ms
  w.GetBurstValue(nullptr, 1, 0, stat);
  EXPECT_DOUBLE_EQ(stat, 400);
  EXPECT_EQ(Total(w.CorrectedHist()), 1);  // burst 0 only
  EXPECT_EQ(Total(w.RawHist()), 1);
  // Weights: 1 per burst, else the counts before the background.
  double weight = 0;
  w.GetWeightValue(nullptr, 0, 0, weight);
  EXPECT_EQ(weight, 1);
  Click(w.PhStatRadioButton());
  w.GetWeightValue(nullptr, 0, 0, weight);
  EXPECT_EQ(weight, 400);
  EXPECT_TRUE(w.IsChanged());
}

TEST_F(BurstWindows, TheChecksChooseTheHistogramsDrawn) {
  TBurstAnisoAnalysisWin& w = OpenAniso(AnisoResult({{300, 100, 1000}, {200, 150, 1000}, {500, 50, 1000}}));
  EXPECT_EQ(w.windowTitle(), "Burst-Anisotropy Analysis: Aniso [Measurement: Measurement]");
  EXPECT_FALSE(w.IsChanged());
  w.resize(1300, 1000);
  QCoreApplication::processEvents();
  const auto shot = [&] {
    w.HistoPlotPanel()->Repaint();
    return Grab(*w.HistoPlotPanel());
  };
  // At neutral factors the raw histogram lies over the corrected one.
  QImage img = shot();
  SaveRender(Grab(w), "burst_aniso_window");
  EXPECT_GT(CountPixels(img, TBurstHistoAnalysisWin::kRawColor), 20);
  Click(w.RawDataCheckBox());
  img = shot();
  EXPECT_GT(CountPixels(img, TBurstHistoAnalysisWin::kBurstColor), 20);
  EXPECT_EQ(CountPixels(img, TBurstHistoAnalysisWin::kRawColor), 0);
  Click(w.CorrDataCheckBox());
  img = shot();
  EXPECT_EQ(CountPixels(img, TBurstHistoAnalysisWin::kBurstColor), 0);
  EXPECT_EQ(CountPixels(img, TBurstHistoAnalysisWin::kRawColor), 0);
  Click(w.RawDataCheckBox());
  img = shot();
  EXPECT_EQ(CountPixels(img, TBurstHistoAnalysisWin::kBurstColor), 0);
  EXPECT_GT(CountPixels(img, TBurstHistoAnalysisWin::kRawColor), 20);
  // The statistics of the 3 bursts, one point per bin of each parameter.
  EXPECT_EQ(w.BurstStatHistogrammer().NumValues(), 3);
  EXPECT_EQ(w.LengthCurve()->Name(), "Burst lengths");
  EXPECT_EQ(w.IntensityCurve()->Name(), "Burst intensity");
  EXPECT_EQ(w.LengthCurve()->NumPoints(), std::max(w.BurstStatHistogrammer().GetXPar(0)->GetNumBins(), 2));
  EXPECT_EQ(w.IntensityCurve()->NumPoints(), std::max(w.BurstStatHistogrammer().GetXPar(1)->GetNumBins(), 2));
}

TEST_F(BurstWindows, ALowWindowTakesItsRoomFromTheStatisticsWhichScrollWhileTheHistogramKeepsItsHeight) {
  TBurstAnisoAnalysisWin& w = OpenAniso(AnisoResult({{300, 100, 1000}, {200, 150, 1000}, {500, 50, 1000}}));
  QScrollBar* bar = w.BurstStatScroll()->verticalScrollBar();
  const auto rows = [&](int height) {
    w.resize(1300, height);
    QCoreApplication::processEvents();
    return std::pair{w.HistoPlotPanel()->height(), w.BurstStatScroll()->height()};
  };
  // At the opening size both statistics plots get the room their axes need, nothing scrolls,
  // and the histogram has the rest.
  const auto [opening, statistics] = rows(1000);
  EXPECT_EQ(statistics, 460);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_GT(opening, 300);
  for (TVMRPlotPanel* panel : {w.BurstIntPlotPanel(), w.BurstLenPlotPanel()})
    ExpectStatisticsPlotInSight(w, *panel);
  const int histogramPeak = HeightOfColour(PlotShot(*w.HistoPlotPanel()), TBurstHistoAnalysisWin::kRawColor);
  EXPECT_GT(histogramPeak, 200);
  // Taller: the rows share the room 3 : 2, as they always did.
  const auto [tallTop, tallStatistics] = rows(1400);
  EXPECT_NEAR(tallStatistics, 0.4 * (tallTop + tallStatistics), 1);
  EXPECT_EQ(bar->maximum(), 0);
  // Lower: the histogram keeps its height, its peaks as tall; the statistics shrink and scroll,
  // the first plot whole in sight.
  struct TCase {
    int WindowHeight;
    int Statistics;  // the scroll area's height
  };
  for (const TCase& c : {TCase{900, 360}, TCase{800, 260}}) {
    SCOPED_TRACE(c.WindowHeight);
    const auto [top, bottom] = rows(c.WindowHeight);
    EXPECT_EQ(top, opening);
    EXPECT_EQ(bottom, c.Statistics);
    EXPECT_EQ(bar->maximum(), 460 - c.Statistics);
    EXPECT_EQ(HeightOfColour(PlotShot(*w.HistoPlotPanel()), TBurstHistoAnalysisWin::kRawColor),
              histogramPeak);
    ExpectStatisticsPlotInSight(w, *w.BurstIntPlotPanel());
  }
  // 100 pixels lower still: the statistics give 30 of them, down to one plot's height, and the
  // histogram the other 70.
  const auto [lowTop, lowStatistics] = rows(700);
  EXPECT_EQ(lowStatistics, 230);
  EXPECT_EQ(lowTop, opening - 70);
  ExpectStatisticsPlotInSight(w, *w.BurstIntPlotPanel());
}

TEST_F(BurstWindows, ClearAndReloadSetTheFactorsTheyStandFor) {
  auto* r = AnisoResult<TVMROfflineBurstAnisoResult>({{300, 100, 1000}});
  r->SetCorrFactorDouble(0, 1.2);
  r->SetBkgrDouble(0, 150);
  r->SetMinR(-0.5);
  r->SetMaxR(1.0);
  r->SetNumBinsR(25);
  r->SetShowCorrData(true);
  r->SetShowRawData(true);
  r->SetWeightingIdx(2);  // unknown: burst weighting and a log line
  r->SetBackupGFactor(1.05);
  r->SetBackupL1(0.01);
  r->SetBackupL2(0.02);
  r->SetBackupMinNumPh(30);
  r->SetBackupThreshold(4000);
  r->SetBackupIParaBkgr(11);
  r->SetBackupIPerpBkgr(12);
  TBurstAnisoAnalysisWin& w = OpenAniso(r);
  EXPECT_TRUE(w.BurstWeightRadioButton()->isChecked());
  EXPECT_EQ(w.GFactorFPEdit()->Value(), 1.2);
  EXPECT_EQ(w.NumBins(), 25);
  EXPECT_EQ(w.HistMin(), -0.5);
  QTest::mouseClick(w.ResetButton(), Qt::LeftButton);
  EXPECT_EQ(w.GFactor(), 1);
  EXPECT_EQ(w.L1(), 0);
  EXPECT_EQ(w.L2(), 0);
  EXPECT_EQ(w.MinNumPhotons(), 100);
  EXPECT_EQ(w.BkgrA(), 0);
  EXPECT_EQ(w.BkgrB(), 0);
  EXPECT_EQ(w.ThresholdIntEdit()->Value(), 4000);  // the loaded threshold: the backup
  QTest::mouseClick(w.ReloadButton(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(w.GFactor(), 1.05);
  EXPECT_DOUBLE_EQ(w.L1(), 0.01);
  EXPECT_DOUBLE_EQ(w.L2(), 0.02);
  EXPECT_EQ(w.MinNumPhotons(), 30);
  EXPECT_EQ(w.BkgrA(), 11);
  EXPECT_EQ(w.BkgrB(), 12);
  EXPECT_FALSE(w.Searching());  // neither starts a search
}

TEST_F(BurstWindows, OnlyRecalculateStartsANewSearchWhichReplacesEveryBurstValue) {
  TBurstAnisoAnalysisWin& w = OpenAniso(AnisoResult({{300, 100, 1000}, {200, 150, 1000}}));
  ASSERT_EQ(w.NumBursts(), 2);
  TVMRPixelatedValue* loaded = w.IntensityA();
  Type(w.ThresholdIntEdit(), 10000);  // Return in the threshold edit: nothing yet
  EXPECT_FALSE(w.Searching());
  EXPECT_EQ(w.Processor(), nullptr);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_NE(w.Processor(), nullptr);
  ASSERT_NE(w.BurstFinder(), nullptr);
  EXPECT_TRUE(w.Searching());
  EXPECT_TRUE(w.ProgressPanel()->IsStarted());
  ASSERT_TRUE(SearchEnded(w));
  EXPECT_FALSE(w.ProgressPanel()->IsStarted());
  EXPECT_EQ(w.Threshold(), 10000);
  EXPECT_EQ(w.BurstFinder()->GetThreshold(), 10000);
  const int32_t n = static_cast<int32_t>(Stream->Bursts.size());
  ASSERT_EQ(w.NumBursts(), n);
  EXPECT_NE(w.IntensityA(), loaded);
  for (TVMRPixelatedValue* v :
       {w.IntensityA(), w.IntensityB(), w.BurstLengths(), w.BurstStartTimes(), w.BurstEndTimes()})
    EXPECT_EQ(v->GetNumPixel(), n);
  // Every planted burst with its photons per polarisation channel.
  for (int32_t b = 0; b < n; ++b) {
    const TPlantedBurst& p = Stream->Bursts[static_cast<size_t>(b)];
    SCOPED_TRACE(b);
    // The burst's photons and a few of the background around it.
    EXPECT_GE(w.IntensityA()->GetPPixelValue(b), p.Photons[0]);
    EXPECT_LE(w.IntensityA()->GetPPixelValue(b), p.Photons[0] + 10);
    EXPECT_GE(w.IntensityB()->GetPPixelValue(b), p.Photons[1]);
    EXPECT_LE(w.IntensityB()->GetPPixelValue(b), p.Photons[1] + 10);
    EXPECT_GE(w.BurstStartTimes()->GetPPixelValue(b), static_cast<double>(p.FirstTag));
    EXPECT_LE(w.BurstStartTimes()->GetPPixelValue(b), static_cast<double>(p.LastTag));
    EXPECT_EQ(w.BurstLengths()->GetPPixelValue(b),
              w.BurstEndTimes()->GetPPixelValue(b) - w.BurstStartTimes()->GetPPixelValue(b));
  }
  EXPECT_EQ(Total(w.CorrectedHist()), n);
  // A second search with its own copies: the first's values stay untouched until it ends.
  TVMRPixelatedValue* first = w.IntensityA();
  Type(w.ThresholdIntEdit(), 12000);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_EQ(w.IntensityA(), first);
  ASSERT_TRUE(SearchEnded(w));
  EXPECT_NE(w.IntensityA(), first);
  EXPECT_EQ(first->GetNumPixel(), n);
  EXPECT_EQ(w.IntensityA()->GetNumPixel(), n);
}

TEST_F(BurstWindows, ASearchThatCannotStartEndsAndSaysWhy) {
  TVMRWJFFile* wjf = PlantedFile();
  TBurstAnisoAnalysisWin& w = OpenAniso(AnisoResult({{300, 100, 1000}}, wjf));
  std::filesystem::remove(Catalog->BaseFolder() + wjf->FileName());
  Type(w.ThresholdIntEdit(), 10000);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_FALSE(w.Searching());
  EXPECT_FALSE(w.ProgressPanel()->IsStarted());
  EXPECT_FALSE(w.RecalcTimer().isActive());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("TBurstAnisoAnalysisWin: Error encountered while preparing: ", 0), 0u)
      << Messages[0];
  EXPECT_EQ(w.SearchError().rfind("Error encountered while preparing: ", 0), 0u);
  EXPECT_EQ(w.NumBursts(), 1);  // the data stays
}

TEST_F(BurstWindows, OpensOnlyBurstAnisotropyResultsWithTheirValues) {
  EXPECT_TRUE(TBurstAnisoAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnlineBurstAnisoResult>()));
  EXPECT_TRUE(TBurstAnisoAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROfflineBurstAnisoResult>()));
  EXPECT_FALSE(TBurstAnisoAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRBurstAnisoResult>()));
  EXPECT_FALSE(TBurstAnisoAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnline1DBurstFRETResult>()));
  EXPECT_TRUE(
      TOneDimBurstFRETAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnline1DBurstFRETResult>()));
  EXPECT_TRUE(
      TOneDimBurstFRETAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROffline1DBurstFRETResult>()));
  EXPECT_FALSE(
      TOneDimBurstFRETAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnlineBurstFRETResult>()));
  TBurstAnisoAnalysisWin w;
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMRCurve>()));
  EXPECT_EQ(w.LastError(), "Analyse is of wrong type.");
  // Without photon file, and without an intensity.
  auto* noFile = Catalog->NewObject<TVMROnlineBurstAnisoResult>();
  EXPECT_FALSE(w.LoadByVMR(noFile));
  EXPECT_EQ(w.LastError(), "No photon file (wjf) found for this analysis.");
  auto* noPerp = Catalog->NewObject<TVMROnlineBurstAnisoResult>();
  noPerp->AddNewSource(PlantedFile());
  noPerp->SetBurstAnisoIPara(Values<TVMRBurstAnisoIntensityValue>({1}, 0, "IPara"));
  noPerp->SetBurstAnisoBurstLengths(Values<TVMRBurstAnisoIntensityValue>({1}, -1, "Length"));
  EXPECT_FALSE(w.LoadByVMR(noPerp));
  EXPECT_EQ(w.LastError(), "The burst intensities or lengths are missing.");
}

TEST_F(BurstWindows, TheRegistryOpensBothForTheirResults) {
  FreeAnalysisRegistries();
  RegisterBurstAnisoAnalysisWindow();
  RegisterOneDimBurstFRETAnalysisWindow();
  TVMRWJFFile* wjf = PlantedFile();
  ASSERT_EQ(StartAnalysisViaVMRResult(AnisoResult({{300, 100, 1000}}, wjf)), 0) << AnalysisStartError();
  ASSERT_EQ(StartAnalysisViaVMRResult(FretResult({{300, 100, 1000}}, wjf)), 0) << AnalysisStartError();
  std::vector<TBurstHistoAnalysisWin*> opened;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TBurstHistoAnalysisWin*>(w); win && win->isVisible()) opened.push_back(win);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(qobject_cast<TBurstAnisoAnalysisWin*>(opened[0]) != nullptr,
            qobject_cast<TBurstAnisoAnalysisWin*>(opened[1]) != nullptr);
  for (TBurstHistoAnalysisWin* win : opened) delete win;
  FreeAnalysisRegistries();
}

// --- one-dimensional FRET ------------------------------------------------------------------------

TEST_F(BurstWindows, TheFRETEfficiencyOfABurstAndTheBurstsLeftOut) {
  TOneDimBurstFRETAnalysisWin& w =
      OpenFret(FretResult({{300, 100, 12500}, {0, 50, 12500}, {30, 10, 12500}, {60, 60, 12500}}));
  EXPECT_EQ(w.windowTitle(), "smFRET Analysis: FRET 1D [Measurement: Measurement]");
  struct TCase {
    const char* Name;
    double Alpha, Gamma, BkgrAD, BkgrDD;
    double Corrected, Raw;  // of burst 0
  };
  const TCase cases[] = {
      {"alpha 0, gamma 1: corrected equals raw", 0, 1, 0, 0, 0.75, 0.75},
      {"leakage and detection", 0.1, 0.8, 0, 0, 290 / (290 + 80.0), 0.75},
      {"backgrounds of 10 and 20 kcps over 1 ms", 0, 1, 10000, 20000, 290 / 370.0, 290 / 370.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    w.AlphaFPEdit()->SetValue(c.Alpha);
    w.GammaFPEdit()->SetValue(c.Gamma);
    w.IADBkgrFPEdit()->SetValue(c.BkgrAD);
    w.IDDBkgrFPEdit()->SetValue(c.BkgrDD);
    QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
    EXPECT_NEAR(Value(w, true, 0), c.Corrected, 1e-12);
    EXPECT_NEAR(Value(w, false, 0), c.Raw, 1e-12);
  }
  // IAD' − α·IDD' + γ·IDD' exactly 0: burst 1 with α = γ = 1 is left out of the corrected
  // histogram only; IAD' + IDD' exactly 0 (burst 3 with 60 counts off each channel) out of both.
  w.AlphaFPEdit()->SetValue(1);
  w.GammaFPEdit()->SetValue(1);
  w.IADBkgrFPEdit()->SetValue(0);
  w.IDDBkgrFPEdit()->SetValue(0);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_TRUE(std::isnan(Value(w, true, 1)));
  EXPECT_DOUBLE_EQ(Value(w, false, 1), 0);
  EXPECT_EQ(Total(w.CorrectedHist()) + 1, Total(w.RawHist()));
  w.AlphaFPEdit()->SetValue(0);
  w.GammaFPEdit()->SetValue(1);
  w.IADBkgrFPEdit()->SetValue(60 / 1e-3);
  w.IDDBkgrFPEdit()->SetValue(60 / 1e-3);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_TRUE(std::isnan(Value(w, true, 3)));
  EXPECT_TRUE(std::isnan(Value(w, false, 3)));
  // "Clear": alpha 0 and gamma 1.
  w.AlphaFPEdit()->SetValue(0.3);
  w.GammaFPEdit()->SetValue(0.6);
  QTest::mouseClick(w.ResetButton(), Qt::LeftButton);
  EXPECT_EQ(w.Alpha(), 0);
  EXPECT_EQ(w.Gamma(), 1);
  EXPECT_EQ(w.MinNumPhotons(), 100);
  EXPECT_EQ(w.BkgrA(), 0);
  EXPECT_EQ(w.BkgrB(), 0);
}

TEST_F(BurstWindows, AOneDimensionalSearchResizesEveryCopyAndTheTraceShowsTheDonorFirst) {
  TOneDimBurstFRETAnalysisWin& w = OpenFret(FretResult({{300, 100, 1000}, {200, 150, 1000}, {20, 30, 1000}}));
  Type(w.ThresholdIntEdit(), 10000);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(SearchEnded(w));
  const int64_t n = static_cast<int64_t>(Stream->Bursts.size());
  for (TVMRPixelatedValue* v :
       {w.IntensityA(), w.IntensityB(), w.BurstLengths(), w.BurstStartTimes(), w.BurstEndTimes()})
    EXPECT_EQ(v->GetNumPixel(), n);
  // AD is analysis channel 0 (detector 0, three quarters of the photons), DD channel 1.
  EXPECT_GE(w.IntensityA()->GetPPixelValue(0), Stream->Bursts[0].Photons[0]);
  EXPECT_LE(w.IntensityA()->GetPPixelValue(0), Stream->Bursts[0].Photons[0] + 10);
  EXPECT_GE(w.IntensityB()->GetPPixelValue(0), Stream->Bursts[0].Photons[1]);
  EXPECT_LE(w.IntensityB()->GetPPixelValue(0), Stream->Bursts[0].Photons[1] + 10);
  EXPECT_EQ(w.TimeTraceChannelList(), (std::vector<int32_t>{1, 0}));
  QTest::mouseClick(w.BtnStartTimeTrace(), Qt::LeftButton);
  EXPECT_FALSE(w.BtnStartTimeTrace()->isVisible());
  EXPECT_TRUE(w.TiTrFrame()->isVisible());
  EXPECT_TRUE(w.IsChanged());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.TiTrFrame()->Processing(); }, 600000));
  ASSERT_EQ(w.TiTrFrame()->Curves().size(), 2u);
  EXPECT_EQ(w.TiTrFrame()->Plot()->YTitle(), "Chan B");
  w.resize(1300, 1000);
  QCoreApplication::processEvents();
  SaveRender(Grab(w), "burst_fret1d_window");
}

// --- saved and reopened ----------------------------------------------------------------------------

TEST_F(BurstWindows, ASavedAnisotropyAnalysisReopensInANewProcessWithItsSettings) {
  // Values no 32-bit float holds: the backups and the resolution, which no edit rounds, come
  // back as they were.
  auto* opened = AnisoResult({{300, 100, 1000}, {200, 150, 1000}, {500, 50, 1000}});
  opened->SetCorrFactorDouble(0, 1.0123456789);
  opened->SetGlobalResolutionDouble(80e-9 / 3);
  TBurstAnisoAnalysisWin& w = OpenAniso(opened);
  Type(w.FNumBinsEdit(), 30);
  Type(w.FMinEdit(), -0.4);
  Click(w.RawDataCheckBox());
  Click(w.PhStatRadioButton());
  ASSERT_TRUE(w.IsChanged());
  w.SaveData("Saved aniso");
  EXPECT_FALSE(w.IsChanged());
  TVMROfflineBurstAnisoResult* saved = nullptr;
  for (int32_t e = 0; e < Catalog->Count(); ++e)
    if (auto* r = Catalog->GetVMRObjectAs<TVMROfflineBurstAnisoResult>(Catalog->CatEntry(e)->GUID());
        r && r->Name() == "Saved aniso")
      saved = r;
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->IsSaved());
  EXPECT_FALSE(saved->IconBitmap().IsEmpty());
  EXPECT_NE(saved->FindSource(&TVMRWJFFile::StaticClass(), false), nullptr);  // the raw-data source
  RunReopenedInChild(kReopenVar, Catalog->BaseFolder() + "|" + GUIDToString(saved->GUID()),
                     "BurstAnisoReopened.*");
}

// Runs only in the child process of the test above.
TEST(BurstAnisoReopened, ShowsTheSavedRangeChecksWeightingAndFactors) {
  const char* spec = std::getenv(kReopenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the reopening test";
  TVMRCatalog* catalog = nullptr;
  QStringList parts;
  auto* result = test::LoadReopened<TVMROfflineBurstAnisoResult>(spec, catalog, parts);
  ASSERT_NE(result, nullptr);
  {
    TBurstAnisoAnalysisWin w;
    w.show();
    ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
    EXPECT_EQ(w.NumBins(), 30);
    EXPECT_DOUBLE_EQ(w.HistMin(), -0.4);
    EXPECT_DOUBLE_EQ(w.HistMax(), 1.2);
    EXPECT_TRUE(w.CorrDataCheckBox()->isChecked());
    EXPECT_FALSE(w.RawDataCheckBox()->isChecked());
    EXPECT_TRUE(w.PhStatRadioButton()->isChecked());
    EXPECT_EQ(result->BackupGFactor(), 1.0123456789);
    EXPECT_EQ(w.GlobalResolution(), 80e-9 / 3);
    EXPECT_NEAR(w.GFactor(), 1.012, 1e-12);  // as its edit of three decimals shows it
    EXPECT_EQ(w.NumBursts(), 3);
    EXPECT_EQ(w.Threshold(), 5000);
    EXPECT_FALSE(w.IsChanged());
    // The backups: what the first window was loaded with.
    w.MinPhotFPEdit()->SetValue(70);
    QTest::mouseClick(w.ReloadButton(), Qt::LeftButton);
    EXPECT_NEAR(w.GFactor(), 1.012, 1e-12);
    EXPECT_EQ(w.MinNumPhotons(), 20);
  }
  ForgetVMRCatalog(catalog);
}

TEST_F(BurstWindows, ASavedOneDimensionalAnalysisReopensInANewProcessWithItsSettings) {
  auto* opened = FretResult({{300, 100, 1000}, {200, 150, 1000}});
  opened->SetCorrFactorDouble(0, 0.0712345678);
  opened->SetBkgrDouble(1, 1234.56789);
  opened->SetBkgrDouble(2, 2345.6789);
  TOneDimBurstFRETAnalysisWin& w = OpenFret(opened);
  Type(w.FMaxEdit(), 1.1);
  Type(w.FNumBinsEdit(), 25);
  Click(w.CorrDataCheckBox());
  Click(w.PhStatRadioButton());
  w.GammaFPEdit()->SetValue(0.8);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  w.SaveData("Saved FRET");
  EXPECT_FALSE(w.IsChanged());
  TVMROffline1DBurstFRETResult* saved = nullptr;
  for (int32_t e = 0; e < Catalog->Count(); ++e)
    if (auto* r = Catalog->GetVMRObjectAs<TVMROffline1DBurstFRETResult>(Catalog->CatEntry(e)->GUID());
        r && r->Name() == "Saved FRET")
      saved = r;
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->IsSaved());
  // The backgrounds and factors under their indices: AD 1, DD 2, alpha 0, gamma 2, as their
  // edits show them.
  EXPECT_NEAR(saved->GetBkgrDouble(1), 1234.6, 1e-9);
  EXPECT_NEAR(saved->GetBkgrDouble(2), 2345.7, 1e-9);
  EXPECT_EQ(saved->GetBkgrDouble(0), 0);
  EXPECT_DOUBLE_EQ(saved->GetCorrFactorDouble(2), 0.8);
  RunReopenedInChild(kReopenFretVar, Catalog->BaseFolder() + "|" + GUIDToString(saved->GUID()),
                     "BurstFret1DReopened.*");
}

// Runs only in the child process of the test above.
TEST(BurstFret1DReopened, ShowsTheSavedRangeChecksWeightingAndBackups) {
  const char* spec = std::getenv(kReopenFretVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the reopening test";
  TVMRCatalog* catalog = nullptr;
  QStringList parts;
  auto* result = test::LoadReopened<TVMROffline1DBurstFRETResult>(spec, catalog, parts);
  ASSERT_NE(result, nullptr);
  {
    TOneDimBurstFRETAnalysisWin w;
    w.show();
    ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
    EXPECT_EQ(w.NumBins(), 25);
    EXPECT_DOUBLE_EQ(w.HistMin(), -0.2);
    EXPECT_DOUBLE_EQ(w.HistMax(), 1.1);
    EXPECT_FALSE(w.CorrDataCheckBox()->isChecked());
    EXPECT_TRUE(w.RawDataCheckBox()->isChecked());
    EXPECT_TRUE(w.PhStatRadioButton()->isChecked());
    EXPECT_DOUBLE_EQ(w.Gamma(), 0.8);
    EXPECT_EQ(w.NumBursts(), 2);
    EXPECT_EQ(result->BackupAlpha(), 0.0712345678);
    EXPECT_EQ(result->BackupIAemDexBkgr(), 1234.56789);
    EXPECT_EQ(result->BackupIDemDexBkgr(), 2345.6789);
    EXPECT_EQ(result->BackupGamma(), 1);
    QTest::mouseClick(w.ReloadButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w.Gamma(), 1);
    EXPECT_NEAR(w.BkgrA(), 1234.6, 1e-9);  // as its edit of one decimal shows it
  }
  ForgetVMRCatalog(catalog);
}

// --- on the smallest screen ------------------------------------------------------------------------

// On the smallest screen (in a process of its own, which the screen needs) both windows open
// inside it with every control in reach, the settings' last control in sight under the wheel.
TEST_F(BurstWindows, BothOpenInsideASmallScreenWithEveryControlInReach) {
  TVMRWJFFile* wjf = PlantedFile();
  const std::vector<TBurst> bursts{{300, 100, 1000}, {200, 150, 1000}, {500, 50, 1000}};
  TVMRObject* aniso = AnisoResult(bursts, wjf);
  TVMRObject* fret = FretResult(bursts, wjf);
  ASSERT_TRUE(aniso->SaveToFile()) << aniso->LastError();
  ASSERT_TRUE(fret->SaveToFile()) << fret->LastError();
  RunOnASmallScreen(
      kSmallScreenVar,
      Catalog->BaseFolder() + "|" + GUIDToString(aniso->GUID()) + "|" + GUIDToString(fret->GUID()),
      Folder.Path(), "BurstWindowsOnASmallScreen.*");
}

// Runs only in the child process of the test above.
TEST(BurstWindowsOnASmallScreen, OpenInsideItWithEveryControlInReach) {
  const char* spec = std::getenv(kSmallScreenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the small screen's test";
  ASSERT_TRUE(OnASmallScreen());
  TVMRCatalog* catalog = nullptr;
  QStringList rest;
  auto* aniso = LoadReopened<TVMROnlineBurstAnisoResult>(spec, catalog, rest);
  ASSERT_NE(aniso, nullptr);
  ASSERT_EQ(rest.size(), 1);
  TGUID fretGUID;
  ASSERT_TRUE(TryStringToGUID(rest[0].toStdString(), fretGUID));
  auto* fret = catalog->GetVMRObjectAs<TVMROnline1DBurstFRETResult>(fretGUID);
  ASSERT_NE(fret, nullptr);
  TBurstHistoAnalysisWin::ShowMessage() = [](const std::string&) {};
  // The settings' last control: below the scroll area's edge on this screen.
  const auto check = [](TBurstHistoAnalysisWin& w, TVMRObject* result, const std::string& name) {
    ExpectInReachWhenPlaced(
        w, [&] { ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError(); }, *w.ThresholdButton(), name);
  };
  // The histogram, the result, gets a height the user reads it by: its axes drawn and its
  // tallest bin more than 200 pixels high. The statistics below scroll, the first plot whole in
  // sight with its axes, the second brought there by a click on the scroll bar.
  const auto readable = [](TBurstHistoAnalysisWin& w, const std::string& name) {
    SCOPED_TRACE(name);
    const QImage histogram = PlotShot(*w.HistoPlotPanel());
    EXPECT_TRUE(w.HistoPlot()->DoDetails()) << w.HistoPlotPanel()->height();
    EXPECT_GT(HeightOfColour(histogram, TBurstHistoAnalysisWin::kRawColor), 200);
    EXPECT_GE(w.HistoPlotPanel()->height(), 320);
    ExpectStatisticsPlotInSight(w, *w.BurstIntPlotPanel());
    QScrollBar* bar = w.BurstStatScroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_TRUE(bar->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
    EXPECT_EQ(bar->value(), bar->maximum());
    ExpectStatisticsPlotInSight(w, *w.BurstLenPlotPanel());
    EXPECT_TRUE(DrawnInWindow(w, *w.BurstLenPlotPanel()));
    SaveRender(Grab(w), name + "_statistics_scrolled");
  };
  {
    TBurstAnisoAnalysisWin w;
    check(w, aniso, "burst_aniso_small_screen");
    readable(w, "burst_aniso_small_screen");
  }
  {
    TOneDimBurstFRETAnalysisWin w;
    check(w, fret, "burst_fret1d_small_screen");
    readable(w, "burst_fret1d_small_screen");
  }
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
