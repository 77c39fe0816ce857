// The burst FRET analysis window under Qt Test on a small engine-written photon file with two
// planted populations (E 0.3 and 0.7, S 0.5): opening a live result, the recalculation paths
// (a factor change reads nothing, threshold and minimum counts search again), the edits' rules,
// regions drawn with the mouse that gate the ROI histogram and its decays, the alpha and delta
// estimates, the fits of the decays on PoCL, the E–S plot's pixels, a saved analysis reopened
// in a new process in the state it was saved in, and the window on the smallest screen.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "analysis/gui/BurstFRETAnalysisWin.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "app/CompanionChannel.h"
#include "app/MessageEndpoint.h"
#include "data/Guid.h"
#include "data/ROIElement.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRPixelatedValue.h"
#include "fitting/InitFLIM.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ParamEdit.h"
#include "tests/analysis/PlantedBursts.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/app/ShellTest.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/image/SentToAddOn.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;

constexpr const char* kReopenVar = "VSK_BURSTFRET_REOPEN";
constexpr const char* kSmallScreenVar = "VSK_BURSTFRET_SMALL_SCREEN";
constexpr const char* kNoDeviceVar = "VSK_BURSTFRET_NO_DEVICE";
constexpr int32_t kBursts = 40;

// Bursts of 400 photons at 100 kcps, 60 ms apart, alternately E 0.3 and 0.7 with S 0.5 (donor on
// detector 0, FRET on 1, acceptor on 2), over 1 kcps of background; micro times a 0.2 ns decay
// of 25 ps bins from bin 4, short so that the fits stay quick.
TPlantedStream PlantedFRET() {
  std::mt19937_64 random(11);
  TPlantedStream s;
  const double seconds = 0.1 + 0.06 * kBursts + 0.1;
  s.AddBackground(1000, seconds, random, {1, 1, 1});
  for (int32_t k = 0; k < kBursts; ++k) {
    const double e = k % 2 == 0 ? 0.3 : 0.7;
    s.AddBurst(0.1 + 0.06 * k, 400, 100000, random, {0.5 * (1 - e), 0.5 * e, 0.5});
  }
  std::exponential_distribution<double> decay(1.0 / 8);
  for (TPlantedPhoton& p : s.Photons) p.DTime = static_cast<uint16_t>(4 + std::min(decay(random), 44.0));
  return s;
}

// In a child process: the window at the fixture's size, shown and loaded, its work done.
void OpenInChild(TBurstFRETAnalysisWin& w, TVMRObject* result) {
  w.resize(1400, 900);
  w.show();
  ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Processing(); }, 600000));
}

// The E and S axes of the E–S plot carry a tick label at each of the values, centred on the
// value's place on the correlation cell: below it for E, beside it for S. Label pixels are the
// light ones of the axes' dark bands.
void ExpectTickLabelsAt(const QImage& Shot, const THistogramPlot& Plot, std::initializer_list<double> Values) {
  const TCoordinateGrid* cell = Plot.Correl(0, 0);
  const TPlotRect& at = Plot.DrawRect();
  const auto light = [&](int x, int y) {
    const QColor c = Shot.pixelColor(x, y);
    return std::min({c.red(), c.green(), c.blue()}) > 120;
  };
  const TPlotRect e = Plot.GetXParamAxis(0)->DrawRect(), s = Plot.GetYParamAxis(0)->DrawRect();
  ASSERT_GT(e.Height(), 0) << "the E axis has its band";
  ASSERT_GT(s.Width(), 0) << "the S axis has its band";
  // A label's row lies in the upper half of the band below the cell, its column in the right half
  // of the band beside it: the axes' titles lie below and left of them.
  const int rowTop = at.Top + e.Top + 1, rowBottom = at.Top + e.Top + e.Height() / 2;
  const int colLeft = at.Left + s.Right - s.Width() / 2, colRight = at.Left + cell->DrawRect().Left - 2;
  for (double v : Values) {
    SCOPED_TRACE(v);
    const int x = at.Left + cell->XToScreen(v), y = at.Top + cell->YToScreen(v);
    double sum = 0;
    int n = 0;
    for (int px = x - 20; px <= x + 20; ++px)
      for (int py = rowTop; py < rowBottom; ++py)
        if (light(px, py)) sum += px, ++n;
    ASSERT_GT(n, 10) << "a label below E " << v;
    EXPECT_NEAR(sum / n, x, 4) << "centred on its tick";
    sum = 0, n = 0;
    for (int py = y - 12; py <= y + 12; ++py)
      for (int px = colLeft; px < colRight; ++px)
        if (light(px, py)) sum += py, ++n;
    ASSERT_GT(n, 10) << "a label beside S " << v;
    EXPECT_NEAR(sum / n, y, 4) << "centred on its tick";
  }
}

class BurstFRETWindow : public WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    StartGPU();
    Messages.clear();
    TBurstFRETAnalysisWin::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
    TBurstFRETAnalysisWin::FitStepPause() = std::chrono::milliseconds(5);
  }
  void TearDown() override {
    Window.reset();
    TBurstFRETAnalysisWin::ShowMessage() = [](const std::string&) {};
    OnUpdateOverview = nullptr;
    WJFFixture::TearDown();
  }
  static void StartGPU() {
    StartOpenCL();
    static TempFolder cache;
    static const bool loaded = [] {
      GPUProgs().SetUseProgCache(true);
      GPUProgs().SetProgCacheFolder((cache.Path() / "cache").string());
      return GPUProgs().Refresh(true, "no product");
    }();
    (void)loaded;
  }

  // A live burst FRET result over the planted file: the planted bursts' counts per channel.
  // Reversed: the live list holds the bursts in the opposite order of the file.
  TVMROnlineBurstFRETResult* MakeResult(bool withTimes = true, bool reversed = false) {
    Stream = PlantedFRET();
    TTagList tags{{"AnaChCount", TVarValue(int64_t{3})},
                  {"AnaChLgChannel", TVarValue(std::string("V")), 0},
                  {"AnaChLgChannel", TVarValue(std::string(".V")), 1},
                  {"AnaChLgChannel", TVarValue(std::string("..V")), 2}};
    TVMRWJFFile* wjf =
        Write("Bursts.wjf", kRecordFormatGVT3, Stream.Records(), kPlantedGlobRes, 25e-12, tags);
    auto* r = Catalog->NewObject<TVMROnlineBurstFRETResult>();
    r->AddNewSource(wjf);
    r->SetName("Live bursts");
    const char* names[6] = {"IDemDex", "IAemDex", "IAemAex", "Start", "End", "Length"};
    std::array<TVMRBurstFRETIntensityValue*, 6> v{};
    for (int i = 0; i < 6; ++i) {
      v[i] = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
      v[i]->SetName(names[i]);
      v[i]->SetSize(kBursts, -1);
      v[i]->AddNewSource(wjf);
      if (i < 3) {
        TChannelSet set;
        set.set(i + 1);
        v[i]->SetLogChannels(set);
        v[i]->SetAnalysisChannel(i);
      }
    }
    for (int32_t b = 0; b < kBursts; ++b) {
      const TPlantedBurst& p = Stream.Bursts[reversed ? kBursts - 1 - b : b];
      for (int c = 0; c < 3; ++c) v[c]->SetPPixelValue(b, p.Photons[c]);
      v[3]->SetPPixelValue(b, static_cast<double>(p.FirstTag));
      v[4]->SetPPixelValue(b, static_cast<double>(p.LastTag));
      v[5]->SetPPixelValue(b, static_cast<double>(p.LastTag - p.FirstTag));
    }
    r->SetBurstFRETIDemDex(v[0]);
    r->SetBurstFRETIAemDex(v[1]);
    r->SetBurstFRETIAemAex(v[2]);
    if (withTimes) {
      r->SetBurstFRETBurstStartTimes(v[3]);
      r->SetBurstFRETBurstEndTimes(v[4]);
    }
    r->SetBurstFRETBurstLengths(v[5]);
    for (int i = 0; i < 4; ++i) r->SetCorrFactor(i, i == 1 || i == 2 ? 1.0f : 0.0f);
    r->SetThreshold(10000);
    r->SetMinNumPhotons(50);
    r->SetGlobalResolution(static_cast<float>(kPlantedGlobRes));
    EXPECT_TRUE(r->SaveToFile()) << r->LastError();
    return r;
  }

  TBurstFRETAnalysisWin& Open(TVMRObject* result) {
    Window = std::make_unique<TBurstFRETAnalysisWin>();
    Window->resize(1400, 900);
    Window->show();
    EXPECT_TRUE(Window->LoadByVMR(result)) << Window->LastError();
    Settle();
    return *Window;
  }
  void Settle() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->Processing(); }, 600000));
  }

  // The mean E of the corrected (or raw) histogram's bins below and above 0.5.
  static std::pair<double, double> Peaks(const THistogrammer& h) {
    const THistogramParameter* e = h.GetXPar(0);
    double sum[2] = {0, 0}, weight[2] = {0, 0};
    for (int32_t b = 0; b < e->NumBins(); ++b) {
      const double x = e->BinToValue(b), c = e->GetMargDistr(b);
      sum[x > 0.5] += c * x;
      weight[x > 0.5] += c;
    }
    return {sum[0] / weight[0], sum[1] / weight[1]};
  }
  static double Total(const THistogrammer& h) {
    double t = 0;
    for (int32_t b = 0; b < h.GetXPar(0)->NumBins(); ++b) t += h.GetXPar(0)->GetMargDistr(b);
    return t;
  }
  static void Type(TParamEdit* e, const QString& text) {
    e->Editor()->selectAll();
    QTest::keyClicks(e->Editor(), text);
    QTest::keyClick(e->Editor(), Qt::Key_Return);
  }
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }

  // The ROI tools of the E–S plot's popup menu, driven as the user does.
  void Tool(int32_t tag) {
    for (QAction* a : Window->HistoPanel()->PopupMenu()->actions())
      if (!a->isSeparator() && a->data().toInt() == tag && MenuGroupIndex(*a) == 1) return a->trigger();
    FAIL() << "no tool " << tag;
  }
  QPoint At(const TCoordinateGrid* grid, double x, double y) {
    return QPoint(grid->XToScreen(x), grid->YToScreen(y) + Window->BurstAnalysisHistoPlot()->DrawRect().Top);
  }
  void Drag(QPoint from, QPoint to) {
    QWidget* p = Window->HistoPanel();
    QTest::mouseMove(p, from);
    QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(p->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p, &move);
    QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, to);
  }
  // Waits for the end of a burst search only; the fits may go on.
  void SettleRun() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->isEnabled(); }, 600000));
  }
  void Repaint() {
    Window->HistoPanel()->Repaint();
    QCoreApplication::processEvents();
  }

  TPlantedStream Stream;
  std::unique_ptr<TBurstFRETAnalysisWin> Window;
  std::vector<std::string> Messages;
};

TEST_F(BurstFRETWindow, TakesOnlyBurstFRETResultsAndNeedsThePhotonFileAndTheBurstValues) {
  TVMROnlineBurstFRETResult* live = MakeResult();
  EXPECT_TRUE(TBurstFRETAnalysisWin::CanHandleThisType(live));
  EXPECT_TRUE(TBurstFRETAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROfflineBurstFRETResult>()));
  EXPECT_FALSE(TBurstFRETAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnline1DBurstFRETResult>()));
  EXPECT_FALSE(TBurstFRETAnalysisWin::CanHandleThisType(nullptr));

  TBurstFRETAnalysisWin w;
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMRFCSCurve>()));
  EXPECT_NE(w.LastError().find("wrong type"), std::string::npos);
  auto* noFile = Catalog->NewObject<TVMROnlineBurstFRETResult>();
  EXPECT_FALSE(w.LoadByVMR(noFile));
  auto* noValues = Catalog->NewObject<TVMROnlineBurstFRETResult>();
  noValues->AddNewSource(live->FindSource(&TVMRWJFFile::StaticClass(), true));
  EXPECT_FALSE(w.LoadByVMR(noValues));

  // Without start and end times the window opens and says why no ROI decays will come.
  TBurstFRETAnalysisWin& open = Open(MakeResult(false));
  EXPECT_EQ(Messages,
            std::vector<std::string>{"Missing burst start and end times. Cannot generate a TCSPC decay."});
  EXPECT_EQ(open.RunCount(), 1);

  // The registry opens it for both result kinds.
  FreeAnalysisRegistries();
  RegisterBurstFRETAnalysisWindow();
  ASSERT_EQ(RegisteredAnalyses().size(), 1u);
  EXPECT_EQ(RegisteredAnalyses()[0]->ClassName, "TBurstFRETAnalysisWin");
  EXPECT_TRUE(RegisteredAnalyses()[0]->CanHandleThisType(live));
  FreeAnalysisRegistries();
}

TEST_F(BurstFRETWindow, OpensWithBothPopulationsAndFitsTheDecaysOfAllPhotons) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  const auto [low, high] = Peaks(w.CorrectedHistogrammer());
  EXPECT_NEAR(low, 0.3, 0.03);
  EXPECT_NEAR(high, 0.7, 0.03);
  EXPECT_NEAR(Total(w.CorrectedHistogrammer()), kBursts, 0.5);
  EXPECT_FALSE(w.IsChanged());
  EXPECT_EQ(w.windowTitle().toStdString(),
            "smFRET Analysis: Live bursts [Measurement: " +
                std::filesystem::path(Catalog->BaseFolder()).parent_path().filename().string() + "]");
  EXPECT_FALSE(w.PageControl1()->isTabVisible(1));

  // One run without a search: the decays of all photons, fitted channel after channel.
  EXPECT_EQ(w.RunCount(), 1);
  EXPECT_EQ(w.SearchCount(), 0);
  EXPECT_EQ(w.FitRunCount(), 1);
  ASSERT_EQ(w.Decays().FDecays.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    int64_t photons = 0, counted = 0;
    for (const TPlantedPhoton& p : Stream.Photons) photons += p.Channel == c;
    for (int64_t n : w.Decays().FDecays[c]) counted += n;
    EXPECT_EQ(counted, photons);
    ASSERT_NE(w.FitVisu()->GetDecayFit(c), nullptr);
    EXPECT_GT(w.FitVisu()->GetDecayFit(c)->NumModels(), 0);
  }
  // The plot is enabled by its first redraw, which the fit's thread posts to this thread.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.PlotFitVisu()->isEnabled(); }, 600000));
  EXPECT_EQ(w.FitVisu()->ChanName(0), "IDemDex");
  EXPECT_EQ(w.FitVisu()->ChanName(2), "IAemAex");

  // "New TCSPC Fit" refits the selected channel alone.
  for (int c = 0; c < 3; ++c) w.FitVisu()->SetLTFit(c, nullptr);
  w.FitVisu()->SetSelectedChannel(1);
  Click(w.NewFitBtn());
  EXPECT_EQ(w.FitVisu()->GetDecayFit(0), nullptr);
  EXPECT_NE(w.FitVisu()->GetDecayFit(1), nullptr);
  EXPECT_EQ(w.FitVisu()->GetDecayFit(2), nullptr);
  EXPECT_TRUE(w.IsChanged());
}

TEST_F(BurstFRETWindow, AFactorRecalculatesFromMemoryWhileThresholdAndMinimumCountsSearchAgain) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  Type(w.AlphaFPEdit(), "0.2");
  EXPECT_EQ(w.RunCount(), 1);  // the photon file is not read
  EXPECT_DOUBLE_EQ(w.FRETData().FAlpha, 0.2);
  // F − αD over F − αD + D: 0.3 → 0.186, 0.7 → 0.681; the raw values stay.
  EXPECT_NEAR(Peaks(w.CorrectedHistogrammer()).first, 0.186, 0.03);
  EXPECT_NEAR(Peaks(w.CorrectedHistogrammer()).second, 0.681, 0.03);
  EXPECT_NEAR(Peaks(w.RawHistogrammer()).first, 0.3, 0.03);
  EXPECT_DOUBLE_EQ(w.Settings().MeanFRET, 0.2 / 1.2);

  // Weighting by intensity counts each burst by its photons, still from memory.
  double photons = 0;
  for (const TPlantedBurst& b : Stream.Bursts) photons += b.Photons[0] + b.Photons[1] + b.Photons[2];
  Click(w.CBWeight());
  EXPECT_NEAR(Total(w.RawHistogrammer()), photons, 1e-6 * photons);
  Click(w.CBWeight());
  EXPECT_NEAR(Total(w.RawHistogrammer()), kBursts, 0.5);
  EXPECT_EQ(w.RunCount(), 1);

  // "Clear" resets the factors and the minimum counts, not the threshold.
  Type(w.GammaFPEdit(), "2");
  w.ThresholdIntEdit()->SetValue(12345);
  Click(w.ResetButton());
  EXPECT_EQ(w.RunCount(), 1);
  const struct {
    TParamEdit* Edit;
    double Value;
  } reset[] = {{w.AlphaFPEdit(), 0},   {w.BetaFPEdit(), 1},      {w.GammaFPEdit(), 1},
               {w.DeltaFPEdit(), 0},   {w.MinPhotFPEdit(), 100}, {w.IAABkgrFPEdit(), 0},
               {w.IADBkgrFPEdit(), 0}, {w.IDDBkgrFPEdit(), 0},   {w.ThresholdIntEdit(), 12345}};
  for (const auto& r : reset) EXPECT_DOUBLE_EQ(r.Edit->Value(), r.Value) << r.Edit->toolTip().toStdString();
  EXPECT_DOUBLE_EQ(w.FRETData().FMinNumPhotons, 100);

  // A new threshold searches the bursts again through the offline finder.
  w.ThresholdIntEdit()->SetValue(20000);
  Click(w.RecalcButton());
  EXPECT_FALSE(w.isEnabled());
  Settle();
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(w.RunCount(), 2);
  EXPECT_EQ(w.SearchCount(), 1);
  EXPECT_DOUBLE_EQ(w.FRETData().FThreshold, 20000);
  EXPECT_NE(w.FRETData().FIAemDex, w.Analysis()->BurstFRETIAemDex());  // the finder's burst set
  EXPECT_NEAR(static_cast<double>(w.FRETData().FIAemDex->GetNumPixel()), kBursts, 2);
  EXPECT_NEAR(Peaks(w.RawHistogrammer()).first, 0.3, 0.03);
  EXPECT_NEAR(Peaks(w.RawHistogrammer()).second, 0.7, 0.03);

  // "Reload" brings back the values read at opening, and with them the first threshold.
  Click(w.ReloadButton());
  Settle();
  EXPECT_EQ(w.SearchCount(), 2);
  EXPECT_DOUBLE_EQ(w.ThresholdIntEdit()->Value(), 10000);
  EXPECT_DOUBLE_EQ(w.MinPhotFPEdit()->Value(), 50);
  EXPECT_DOUBLE_EQ(w.AlphaFPEdit()->Value(), 0);
}

// A burst set the plots show nothing of says why above the E–S plot, and what to change: a search
// that found no burst names its threshold, bursts all below the minimum counts name that; it
// goes once the plots show bursts again.
TEST_F(BurstFRETWindow, APlotWithoutBurstsSaysWhyAboveIt) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  EXPECT_FALSE(w.NoBurstsLabel()->isVisible());
  const struct {
    const char* Name;
    int32_t Threshold;
    double MinCounts;
    std::string Says;  // empty: hidden
  } cases[] = {
      {"a threshold no burst reaches", 2000000000, 50,
       "No bursts found: no stretch of photons reached the detection threshold of 2000000000 counts per "
       "second. Lower the threshold and press Recalculate."},
      {"a minimum no burst has", 10000, 100000,
       "None of the " + std::to_string(kBursts) +
           " bursts found has 100000 counts or more. Lower the minimum counts per burst and press Recalculate."},
      {"the bursts shown again", 10000, 50, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    w.ThresholdIntEdit()->SetValue(c.Threshold);
    w.MinPhotFPEdit()->SetValue(c.MinCounts);
    Click(w.RecalcButton());
    Settle();
    EXPECT_EQ(w.NoBurstsLabel()->isVisible(), !c.Says.empty());
    if (c.Says.empty()) continue;
    EXPECT_EQ(w.NoBurstsLabel()->text().toStdString(), c.Says);
    // Drawn above the plot, on its own pale yellow.
    const QImage shot = w.grab().toImage();
    const QRect label(w.NoBurstsLabel()->mapTo(&w, QPoint(0, 0)), w.NoBurstsLabel()->size());
    EXPECT_LT(label.bottom(), w.HistoPanel()->mapTo(&w, QPoint(0, 0)).y());
    EXPECT_EQ(shot.pixelColor(label.left() + 2, label.top() + 2), QColor(0xFF, 0xF4, 0xC0));
    // The empty plot still spans the histogram's E and S, its axes labelled at their ticks.
    Repaint();
    const QImage plot = Grab(*w.HistoPanel());
    SaveRender(plot, std::string("burstfret_es_without_bursts_") + c.Name);
    EXPECT_TRUE(w.BurstAnalysisHistoPlot()->DoDetails()) << w.HistoPanel()->width() << " x " << w.HistoPanel()->height();
    ExpectTickLabelsAt(plot, *w.BurstAnalysisHistoPlot(), {0.0, 0.4, 0.8});
  }
}

// The factor panel's group boxes are the program's bright boxes under the form's names (which
// scripts and the help name them by), in the form's order without overlap, each holding its
// controls whole; the two settings arrangers are drawn bright on the panel's plain one.
TEST_F(BurstFRETWindow, TheFactorPanelsBoxesKeepTheFormsNamesOrderAndControls) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  QCoreApplication::processEvents();
  const auto in = [&](const QWidget* c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
  struct TBox {
    const char* Name;
    const char* Caption;
    std::vector<QWidget*> Holds;
  };
  const TBox boxes[] = {
      {"GrBxCorrectionFactors", "Corrections", {w.ReloadButton(), w.ResetButton()}},
      {"GroupBox1", "Factors", {w.AlphaFPEdit(), w.BetaFPEdit(), w.GammaFPEdit(), w.DeltaFPEdit()}},
      {"GroupBox3", "Background", {w.IAABkgrFPEdit(), w.IADBkgrFPEdit(), w.IDDBkgrFPEdit()}},
      {"GrBxHistogram", "E-S Histogram", {w.Legend(), w.RecalcButton()}},
      {"GrBxFRETEff", "FRET Efficiency", {w.MinEEdit(), w.MaxEEdit(), w.NumBinsEEdit()}},
      {"GrBxStoichiometry", "Stoichiometry", {w.MinSEdit(), w.MaxSEdit(), w.NumBinsSEdit()}},
      {"GrBxShowFHistogram", "Histogram Properties", {}},
      {"GroupBox2", "ROI", {w.RadioButtonRaw(), w.RadioButtonCorrected(), w.BtnROIDO(), w.BtnROIAO()}},
      {"WeightingGroupBox", "Burst  Selection", {w.CBWeight(), w.MinPhotFPEdit(), w.ThresholdIntEdit()}},
  };
  std::map<std::string, QRect> at;
  for (const TBox& b : boxes) {
    SCOPED_TRACE(b.Name);
    const QList<TBrightGroupBox*> named = w.findChildren<TBrightGroupBox*>(b.Name);
    ASSERT_EQ(named.size(), 1);
    const TBrightGroupBox* box = named[0];
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->Caption(), b.Caption);
    at[b.Name] = in(box);
    for (QWidget* c : b.Holds) {
      EXPECT_TRUE(box->isAncestorOf(c)) << c->metaObject()->className();
      EXPECT_TRUE(in(box).contains(in(c))) << c->metaObject()->className();
    }
  }
  const auto above = [&](const char* a, const char* b) {
    EXPECT_LE(at[a].bottom(), at[b].top()) << a << " above " << b;
    EXPECT_FALSE(at[a].intersects(at[b])) << a << " and " << b;
  };
  above("GrBxCorrectionFactors", "GrBxHistogram");
  above("GroupBox1", "GroupBox3");
  EXPECT_EQ(at["GrBxFRETEff"].top(), at["GrBxStoichiometry"].top());
  EXPECT_LE(at["GrBxFRETEff"].right(), at["GrBxStoichiometry"].left());
  above("GrBxStoichiometry", "GrBxShowFHistogram");
  EXPECT_LE(at["GrBxShowFHistogram"].bottom(), in(w.RecalcButton()).top());
  EXPECT_LE(in(w.RecalcButton()).bottom(), at["GroupBox2"].top());
  above("GroupBox2", "WeightingGroupBox");
  EXPECT_EQ(w.findChild<TBrightGroupBox*>("GroupBox1")->toolTip(),
            "E/S formulas including correction factors|FRET_E_S@@BurstFRET");
  EXPECT_EQ(w.GBAHistoSettings()->objectName(), "GBAHistoSettings");
  EXPECT_EQ(w.GBAFRETSettings()->objectName(), "GBAFRETSettings");
  EXPECT_TRUE(w.GBAHistoSettings()->HasBrightBackground());
  EXPECT_FALSE(w.GBAFRETSettings()->HasBrightBackground());
  // The controls in their boxes take the user's clicks: "Clear" resets a typed factor.
  Type(w.GammaFPEdit(), "1.5");
  Settle();
  EXPECT_DOUBLE_EQ(w.GammaFPEdit()->Value(), 1.5);
  Click(w.ResetButton());
  Settle();
  EXPECT_DOUBLE_EQ(w.GammaFPEdit()->Value(), 1.0);
}

// The program opens an analysis window before it shows it at the size the screen gives: the
// axes label as many ticks as their shown length takes, not the few of the window's first size.
TEST_F(BurstFRETWindow, OpenedBeforeItIsShownItsAxesLabelTheTicksOfTheirShownLength) {
  Window = std::make_unique<TBurstFRETAnalysisWin>();
  TBurstFRETAnalysisWin& w = *Window;
  ASSERT_TRUE(w.LoadByVMR(MakeResult())) << w.LastError();
  Settle();
  w.resize(1270, 770);
  w.show();
  Repaint();
  const QImage plot = Grab(*w.HistoPanel());
  SaveRender(plot, "burstfret_es_opened_before_shown");
  ASSERT_TRUE(w.BurstAnalysisHistoPlot()->DoDetails());
  ExpectTickLabelsAt(plot, *w.BurstAnalysisHistoPlot(), {0.0, 0.4, 0.8});
}

TEST_F(BurstFRETWindow, BinsStayInTheirLimitsAndAMinimumAboveTheMaximumPushesTheMaximum) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  const struct {
    TParamEdit* Edit;
    const char* Typed;
    int32_t Bins;
  } bins[] = {{w.NumBinsEEdit(), "5", 10}, {w.NumBinsEEdit(), "5000", 2048}, {w.NumBinsSEdit(), "64", 64}};
  for (const auto& b : bins) {
    Type(b.Edit, b.Typed);
    EXPECT_DOUBLE_EQ(b.Edit->Value(), b.Bins) << b.Typed;
  }
  EXPECT_EQ(w.CorrectedHistogrammer().GetXPar(0)->NumBins(), 2048);
  EXPECT_EQ(w.CorrectedHistogrammer().GetYPar(0)->NumBins(), 64);

  Type(w.MinEEdit(), "1.5");
  EXPECT_NEAR(w.MaxEEdit()->Value(), 1.6, 1e-9);
  Type(w.MaxSEdit(), "-0.5");
  EXPECT_NEAR(w.MinSEdit()->Value(), -0.6, 1e-9);
  EXPECT_NEAR(w.Settings().MinE, 1.5, 1e-9);
  EXPECT_EQ(w.RunCount(), 1);
}

TEST_F(BurstFRETWindow, ARegionDrawnOnThePlotGatesTheROIHistogramAndTheDecaysOfItsBursts) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  Repaint();
  // The status bar counts the bursts of the histograms.
  EXPECT_EQ(w.StatusBar1()->currentMessage().toStdString(),
            std::to_string(kBursts) + " bursts, " + std::to_string(kBursts) + " with at least 50.0 counts in the histograms");
  THistogramPlot* plot = w.BurstAnalysisHistoPlot();
  Tool(2);  // rectangle
  Drag(At(plot->Correl(0, 0), 0.15, 0.3), At(plot->Correl(0, 0), 0.45, 0.7));
  ASSERT_NE(plot->GetROIGrid(0, 0)->Items(0), nullptr);
  EXPECT_TRUE(w.PageControl1()->isTabVisible(1));
  EXPECT_EQ(w.PageControl1()->currentIndex(), 1);
  EXPECT_TRUE(w.Legend()->GetSelected(TBurstFRETAnalysisWin::liShowROI));
  Settle();
  EXPECT_EQ(w.SearchCount(), 1);

  // Only the bursts at E 0.3 take part in the ROI histogram and in the ROI decays.
  EXPECT_NEAR(Total(w.ROIHistogrammer()), kBursts / 2, 1);
  EXPECT_NEAR(Peaks(w.ROIHistogrammer()).first, 0.3, 0.03);
  const QRegularExpressionMatch counted =
      QRegularExpression(", (\\d+) in the ROI$").match(w.StatusBar1()->currentMessage());
  ASSERT_TRUE(counted.hasMatch()) << w.StatusBar1()->currentMessage().toStdString();
  EXPECT_EQ(counted.captured(1).toInt(), static_cast<int>(std::lround(Total(w.ROIHistogrammer()))));
  int64_t inBursts[3] = {0, 0, 0}, roi[3] = {0, 0, 0}, all[3] = {0, 0, 0};
  for (int32_t b = 0; b < kBursts; b += 2)
    for (int c = 0; c < 3; ++c) inBursts[c] += Stream.Bursts[b].Photons[c];
  for (int c = 0; c < 3; ++c) {
    for (uint64_t n : w.Decays().FDecaysROI[c]) roi[c] += static_cast<int64_t>(n);
    for (int64_t n : w.Decays().FDecays[c]) all[c] += n;
    EXPECT_NEAR(static_cast<double>(roi[c]), static_cast<double>(inBursts[c]), 0.05 * inBursts[c]) << c;
    EXPECT_LT(roi[c], all[c]) << c;
    // The second run fits the ROI decays.
    EXPECT_NE(w.FitVisuRoi()->GetDecayFit(c), nullptr) << c;
  }
  EXPECT_EQ(w.FitRunCount(), 2);
}

TEST_F(BurstFRETWindow, TheROIDecaysTakeTheBurstsWhoseOwnValuesLieInTheRegionWhateverTheOrderOfTheLiveList) {
  // The live analysis found its bursts in another order than the search over the file does, as
  // it may find one more or one fewer: the decays must follow each found burst's own E and S.
  TBurstFRETAnalysisWin& w = Open(MakeResult(true, true));
  w.Legend()->SetSelected(TBurstFRETAnalysisWin::liSmoothing, false);
  Repaint();
  THistogramPlot* plot = w.BurstAnalysisHistoPlot();
  Tool(2);
  Drag(At(plot->Correl(0, 0), 0.15, 0.3), At(plot->Correl(0, 0), 0.45, 0.7));
  SettleRun();
  int64_t donor = 0, roi = 0;
  for (int32_t b = 0; b < kBursts; b += 2) donor += Stream.Bursts[b].Photons[0];
  for (uint64_t n : w.Decays().FDecaysROI[0]) roi += static_cast<int64_t>(n);
  EXPECT_NEAR(static_cast<double>(roi), static_cast<double>(donor), 0.05 * donor);
}

TEST_F(BurstFRETWindow, ARegionMarkedDonorOrAcceptorOnlyGivesAlphaOrDeltaAndTheLastOneGoneHidesItsTab) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  w.Legend()->SetSelected(TBurstFRETAnalysisWin::liSmoothing, false);  // quicker redraws
  Repaint();
  THistogramPlot* plot = w.BurstAnalysisHistoPlot();
  Tool(2);
  Drag(At(plot->Correl(0, 0), 0.15, 0.3), At(plot->Correl(0, 0), 0.45, 0.7));
  SettleRun();

  // The region as donor only: alpha = Ē / (1 − Ē) of the raw histogram there.
  Click(w.BtnROIDO());
  EXPECT_NEAR(w.AlphaFPEdit()->Value(), 0.3 / 0.7, 0.08);
  EXPECT_DOUBLE_EQ(w.FRETData().FAlpha, w.AlphaFPEdit()->Value());
  // As acceptor only: delta = S̄ / (1 − S̄) with S̄ about 0.5.
  Click(w.BtnROIAO());
  EXPECT_NEAR(w.DeltaFPEdit()->Value(), 1.0, 0.2);
  EXPECT_DOUBLE_EQ(w.FRETData().FDelta, w.DeltaFPEdit()->Value());
  EXPECT_EQ(w.SearchCount(), 1);

  // Deleting the last region hides the tab and unticks "Show ROI".
  for (QAction* a : w.HistoPanel()->PopupMenu()->actions())
    if (!a->isSeparator() && a->text() == "Delete ROI(s)") a->trigger();
  EXPECT_FALSE(w.PageControl1()->isTabVisible(1));
  EXPECT_FALSE(w.Legend()->GetSelected(TBurstFRETAnalysisWin::liShowROI));

  // A factor applied deletes every region too.
  Tool(1);  // range on the marginal E plot
  Drag(At(plot->MargX(0), 0.6, 0.5), At(plot->MargX(0), 0.8, 0.5));
  SettleRun();
  ASSERT_TRUE(w.PageControl1()->isTabVisible(1));
  Type(w.BetaFPEdit(), "1.1");
  EXPECT_FALSE(w.PageControl1()->isTabVisible(1));
  EXPECT_FALSE(plot->HasROI());
}

TEST_F(BurstFRETWindow, TheEStoSPlotShowsBothPopulationsInTheColourOfTheSelectedSet) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  w.Legend()->SetSelected(TBurstFRETAnalysisWin::liShowRaw, false);
  w.PlotHisto();
  Repaint();
  const QImage img = Grab(*w.HistoPanel());
  SaveRender(img, "burstfret_es.png");
  SaveRender(Grab(w), "burstfret_window.png");
  const TCoordinateGrid* cell = w.BurstAnalysisHistoPlot()->Correl(0, 0);
  // A population shows in the corrected set's green, its densest bins white; the rest is the
  // plot's dark background with its grey grid.
  const auto greenAround = [&](double e, double s) {
    const QPoint p = At(cell, e, s);
    return CountPixelsIf(img, QRect(p - QPoint(6, 6), QSize(13, 13)), [](TColor c) {
      const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      return (g > r + 30 && g > b + 30) || std::min({r, g, b}) > 200;
    });
  };
  EXPECT_GT(greenAround(0.3, 0.5), 20);
  EXPECT_GT(greenAround(0.7, 0.5), 20);
  EXPECT_EQ(greenAround(0.5, 0.5), 0);
  EXPECT_EQ(greenAround(0.5, 0.05), 0);

  // Selecting on the raw data draws the raw set in its own colour and greys the corrected one.
  // On its circle: a radio button takes clicks on its circle and text only.
  QTest::mouseClick(w.RadioButtonRaw(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(8, w.RadioButtonRaw()->height() / 2));
  EXPECT_TRUE(w.WorkWithRaw());
  EXPECT_TRUE(w.Legend()->GetSelected(TBurstFRETAnalysisWin::liShowRaw));
  EXPECT_EQ(w.Legend()->GetIndicatorColors(TBurstFRETAnalysisWin::liShowRaw),
            TBurstFRETAnalysisWin::kRawColor);
  Repaint();
  const QImage raw = Grab(*w.HistoPanel());
  const auto orangeAround = [&](double e, double s) {
    const QPoint p = At(cell, e, s);
    return CountPixelsIf(raw, QRect(p - QPoint(6, 6), QSize(13, 13)), [](TColor c) {
      const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      return r > g + 40 && r > b + 60;
    });
  };
  EXPECT_GT(orangeAround(0.3, 0.5), 5);
  EXPECT_GT(orangeAround(0.7, 0.5), 5);
  EXPECT_EQ(orangeAround(0.5, 0.5), 0);
}

TEST_F(BurstFRETWindow, SavingTwiceKeepsTheFirstValuesAndTheReopenedWindowIsAsSaved) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  Repaint();
  std::vector<TVMRAnalysisResult*> told;
  OnUpdateOverview = [&told](TVMRAnalysisResult* r) { told.push_back(r); };
  // A region in the marginal S cell alone, fits of the ROI decays, a changed view.
  Tool(1);
  THistogramPlot* plot = w.BurstAnalysisHistoPlot();
  Drag(At(plot->MargY(0), 5, 0.3), At(plot->MargY(0), 5, 0.7));
  Settle();
  ASSERT_NE(plot->GetROIGrid(-1, 0)->Items(0), nullptr);
  ASSERT_EQ(plot->GetROIGrid(0, 0)->Items(0), nullptr);
  w.IADBkgrFPEdit()->SetValue(2.5);
  w.FitVisu()->SetSelectedChannel(2);
  w.RecalcBurstFRETHisto();
  {
    const QSignalBlocker block(w.CBWeight());
    w.CBWeight()->setChecked(true);
  }
  w.NumBinsSEdit()->SetValue(30);
  w.Legend()->SetSelected(TBurstFRETAnalysisWin::liSmoothing, false);
  w.Legend()->SetSelected(TBurstFRETAnalysisWin::liShowRaw, false);
  Click(w.BtnStartTimeTrace());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.TiTrFrame()->Processing(); }, 600000));
  EXPECT_TRUE(w.IsChanged());

  w.SaveData("First");
  EXPECT_FALSE(w.IsChanged());
  w.AlphaFPEdit()->SetValue(0.05);
  w.RecalcBurstFRETHisto();
  w.SaveData("Second");
  ASSERT_EQ(told.size(), 2u);
  auto* first = dynamic_cast<TVMROfflineBurstFRETResult*>(told[0]);
  auto* second = dynamic_cast<TVMROfflineBurstFRETResult*>(told[1]);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->GUID(), second->GUID());
  for (auto* r : {first, second}) {
    EXPECT_DOUBLE_EQ(r->BackupThreshold(), 10000);
    EXPECT_DOUBLE_EQ(r->BackupMinNumPh(), 50);
    EXPECT_DOUBLE_EQ(r->BackupIAemDexBkgr(), 0);
    EXPECT_DOUBLE_EQ(r->BackupAlpha(), 0);
  }
  EXPECT_FLOAT_EQ(first->Alpha(), 0.0f);
  EXPECT_FLOAT_EQ(second->Alpha(), 0.05f);
  // The icon shows the corrected histogram alone, as the legend does.
  const TBitmap32& icon = first->IconBitmap();
  int green = 0, orange = 0;
  for (int y = 0; y < icon.Height(); ++y)
    for (int x = 0; x < icon.Width(); ++x) {
      const uint32_t c = icon.Pixel(x, y);
      const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      green += g > r + 30 && g > b + 30;
      orange += r > g + 60 && r > b + 60;
    }
  EXPECT_GT(green, 5);
  EXPECT_EQ(orange, 0);
  QImage shown(icon.Width(), icon.Height(), QImage::Format_RGB32);
  for (int y = 0; y < icon.Height(); ++y)
    for (int x = 0; x < icon.Width(); ++x) shown.setPixel(x, y, ToQColor(icon.Pixel(x, y)).rgb());
  SaveRender(shown, "burstfret_icon.png");

  // A fresh process: no OpenCL program is built there, so the fits can only come from the file.
  std::vector<std::string> expect{std::to_string(w.Decays().FDecaysROI[0][12]),
                                  std::to_string(w.FitVisuRoi()->GetDecayFit(0)->NumModels())};
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kReopenVar, QString::fromStdString(Catalog->BaseFolder() + "|" + GUIDToString(first->GUID()) +
                                                "|" + expect[0] + "|" + expect[1]));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BurstFRETWindowReopened.*"});
  ASSERT_TRUE(child.waitForFinished(600000));
  const QString out = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST_F(BurstFRETWindow, AdvancedHandsTheMeasurementFolderAndTheResultToTheCompanion) {
  TBurstFRETAnalysisWin& w = Open(MakeResult());
  Click(w.BtnAdvanced());
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), "smFRET_Add_On missing.");

  // The test process plays the main program, the peer the companion.
  TempFolder runtime;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string oldRuntime = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  ASSERT_TRUE(InitConnection("Veskaron", kCompanionNames));
  AddOnHandOff().SendToCompanion = SendTextToCompanion;  // as the program binds it
  TMessageEndpoint endpoint;
  BuddyConnector()->SetMainHandle(&endpoint);
  endpoint.OnMessage = [](const TReceivedMessage& m) { BuddyConnector()->HandleMessage(m); };
  {
    TPeer peer((runtime.Path() / "peer.txt").string(),
               {{"VSK_TESTPEER_MODE", "companion"}, {"VSK_TESTPEER_NAME", "smFRET_Add_On"}});
    ASSERT_TRUE(peer.Saw("ready")) << peer.Output();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          endpoint.Dispatch();
          return BuddyConnector()->ConnectedBuddyNameToIndex("smFRET_Add_On") >= 0;
        },
        600000));
    Messages.clear();
    Click(w.BtnAdvanced());
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(peer.Saw("text " + Catalog->BaseFolder() + ";" + GUIDToString(w.Analysis()->GUID())))
        << peer.Output();
  }
  FreeBuddyConnector();
  AddOnHandOff().SendToCompanion = nullptr;
  if (oldRuntime.empty())
    ::unsetenv("XDG_RUNTIME_DIR");
  else
    ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
}

// The smoothed E–S map in a process that starts no OpenCL device: the processor draws the
// picture the device draws here, the device's grab handed to that process as a file.
TEST_F(BurstFRETWindow, WithoutADeviceTheSmoothedMapIsTheDevicesPicture) {
  TVMROnlineBurstFRETResult* stored = MakeResult();
  TBurstFRETAnalysisWin& w = Open(stored);
  ASSERT_TRUE(w.Legend()->GetSelected(TBurstFRETAnalysisWin::liSmoothing));
  Repaint();
  const QImage device = Grab(*w.HistoPanel());
  const std::string file = (Folder.Path() / "device_map.png").string();
  SaveRender(device, "burstfret_es_device");
  ASSERT_TRUE(device.save(QString::fromStdString(file)));
  RunTestInChild({{kNoDeviceVar, Catalog->BaseFolder() + "|" + GUIDToString(stored->GUID()) + "|" + file}},
                 "BurstFRETWindowWithoutADevice.*", 600000);
}

// Runs only in the child process of the test above.
TEST(BurstFRETWindowWithoutADevice, DrawsTheSmoothedMapAsTheDeviceDoes) {
  const char* spec = std::getenv(kNoDeviceVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the device's test";
  ASSERT_EQ(OpenCLDevice(), nullptr);
  TVMRCatalog* catalog = nullptr;
  QStringList rest;
  auto* result = LoadReopened<TVMROnlineBurstFRETResult>(spec, catalog, rest);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(rest.size(), 1);
  const QImage device = QImage(rest[0]).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(device.isNull());
  TBurstFRETAnalysisWin::ShowMessage() = [](const std::string&) {};
  {
    TBurstFRETAnalysisWin w;
    OpenInChild(w, result);
    if (::testing::Test::HasFatalFailure()) return;
    w.HistoPanel()->Repaint();
    QCoreApplication::processEvents();
    const QImage processor = Grab(*w.HistoPanel());
    SaveRender(processor, "burstfret_es_without_device");
    // Single-precision sums taken in another order: a colour level apart at most for each of
    // the two sets drawn over each other, and that at a few pixels.
    ASSERT_EQ(processor.size(), device.size());
    EXPECT_LE(MaxChannelDifference(processor, device), 2);
    int differing = 0;
    for (int y = 0; y < device.height(); ++y)
      for (int x = 0; x < device.width(); ++x) differing += processor.pixel(x, y) != device.pixel(x, y);
    EXPECT_LT(differing, device.width() * device.height() / 100);
    // Not two empty maps: both populations lie in the corrected set's green on the map, their
    // densest bins white.
    const TCoordinateGrid* cell = w.BurstAnalysisHistoPlot()->Correl(0, 0);
    for (const double e : {0.3, 0.7}) {
      const QPoint at(cell->XToScreen(e), cell->YToScreen(0.5) + w.BurstAnalysisHistoPlot()->DrawRect().Top);
      EXPECT_GT(CountPixelsIf(processor, QRect(at - QPoint(6, 6), QSize(13, 13)),
                              [](TColor c) {
                                const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                                return (g > r + 30 && g > b + 30) || std::min({r, g, b}) > 200;
                              }),
                20)
          << e;
    }
  }
  ForgetVMRCatalog(catalog);
}

// On the smallest screen (in a process of its own, which the screen needs) the window opens
// inside it with every control in reach; the factor panel's last control comes into sight under
// the mouse wheel.
TEST_F(BurstFRETWindow, OpensInsideASmallScreenWithEveryControlInReach) {
  TVMROnlineBurstFRETResult* stored = MakeResult();
  RunOnASmallScreen(kSmallScreenVar, Catalog->BaseFolder() + "|" + GUIDToString(stored->GUID()),
                    Folder.Path(), "BurstFRETWindowOnASmallScreen.*");
}

// Runs only in the child process of the test above.
TEST(BurstFRETWindowOnASmallScreen, OpensInsideItWithEveryControlInReach) {
  const char* spec = std::getenv(kSmallScreenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the small screen's test";
  ASSERT_TRUE(OnASmallScreen());
  TVMRCatalog* catalog = nullptr;
  QStringList rest;
  auto* result = LoadReopened<TVMROnlineBurstFRETResult>(spec, catalog, rest);
  ASSERT_NE(result, nullptr);
  TBurstFRETAnalysisWin::ShowMessage() = [](const std::string&) {};
  {
    TBurstFRETAnalysisWin w;
    ExpectInReachWhenPlaced(
        w,
        [&] {
          ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
          ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Processing(); }, 600000));
        },
        *w.ThresholdIntEdit(), "burstfret_small_screen");
    // Under a title bar the E–S plot keeps its detail layout, whose E and S axes carry their
    // ticks; the axis below the stoichiometry's marginal counts its bursts.
    ExpectInReachUnderATitleBar(w);
    w.HistoPanel()->repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.BurstAnalysisHistoPlot()->DoDetails()) << w.HistoPanel()->width() << " x " << w.HistoPanel()->height();
    EXPECT_EQ(w.BurstAnalysisHistoPlot()->XAxis()->Title(), "frq.");
    EXPECT_EQ(w.BurstAnalysisHistoPlot()->GetXParamAxis(0)->Title(), "FRET Efficiency");
    SaveRender(Grab(*w.HistoPanel()), "burstfret_es_plot_under_a_title_bar");
  }
  ForgetVMRCatalog(catalog);
}

// Runs only in the child process of the saving test.
TEST(BurstFRETWindowReopened, ShowsTheSavedBurstsFactorsViewRegionsAndFits) {
  const char* spec = std::getenv(kReopenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the saving test";
  const QStringList parts = QString(spec).split('|');
  ASSERT_EQ(parts.size(), 4);
  SetCatalogWriting(true);
  TVMRCatalog* catalog = LoadVMRCatalog(parts[0].toStdString());
  ASSERT_NE(catalog, nullptr);
  TGUID guid;
  ASSERT_TRUE(TryStringToGUID(parts[1].toStdString(), guid));
  auto* result = catalog->GetVMRObjectAs<TVMROfflineBurstFRETResult>(guid);
  ASSERT_NE(result, nullptr);
  TBurstFRETAnalysisWin::ShowMessage() = [](const std::string&) {};
  TBurstFRETAnalysisWin w;
  OpenInChild(w, result);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(w.FitRunCount(), 0);  // restored, not fitted
  EXPECT_EQ(w.SearchCount(), 0);
  EXPECT_DOUBLE_EQ(w.IADBkgrFPEdit()->Value(), 2.5);
  EXPECT_DOUBLE_EQ(w.ThresholdIntEdit()->Value(), 10000);
  EXPECT_DOUBLE_EQ(w.NumBinsSEdit()->Value(), 30);
  EXPECT_EQ(w.CorrectedHistogrammer().GetYPar(0)->NumBins(), 30);
  EXPECT_TRUE(w.CBWeight()->isChecked());
  EXPECT_FALSE(w.Legend()->GetSelected(TBurstFRETAnalysisWin::liSmoothing));
  EXPECT_FALSE(w.Legend()->GetSelected(TBurstFRETAnalysisWin::liShowRaw));
  EXPECT_TRUE(w.RadioButtonCorrected()->isChecked());
  EXPECT_FALSE(w.IsChanged());
  // The region of the marginal S cell alone, and the ROI tab with it.
  THistogramPlot* plot = w.BurstAnalysisHistoPlot();
  EXPECT_EQ(plot->GetROIGrid(0, 0)->Count() > 0 ? plot->GetROIGrid(0, 0)->Items(0) : nullptr, nullptr);
  const auto* range = dynamic_cast<const TROIRange*>(plot->GetROIGrid(-1, 0)->Items(0));
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(range->IsInROI(std::nan(""), 0.5));
  EXPECT_FALSE(range->IsInROI(std::nan(""), 0.9));
  EXPECT_TRUE(w.PageControl1()->isTabVisible(1));
  EXPECT_GT(w.ROIHistogrammer().GetXPar(0) ? w.ROIHistogrammer().NumValues() : 0, 0);
  // Fits and ROI decays from the file, the fit plot choices and the time trace's settings.
  EXPECT_EQ(std::to_string(w.Decays().FDecaysROI[0][12]), parts[2].toStdString());
  ASSERT_NE(w.FitVisuRoi()->GetDecayFit(0), nullptr);
  EXPECT_EQ(std::to_string(w.FitVisuRoi()->GetDecayFit(0)->NumModels()), parts[3].toStdString());
  for (int c = 0; c < 3; ++c) EXPECT_NE(w.FitVisu()->GetDecayFit(c), nullptr) << c;
  EXPECT_EQ(w.FitVisu()->SelectedChannel(), 2);
  EXPECT_TRUE(w.BtnStartTimeTrace()->isHidden());
  // "Reload" gives the backups: the values of the live result.
  w.IADBkgrFPEdit()->SetValue(7);
  QTest::mouseClick(w.ReloadButton(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(w.IADBkgrFPEdit()->Value(), 0);
  EXPECT_EQ(w.SearchCount(), 0);
}

}  // namespace
}  // namespace vsk
