// The live decay view: the display window and its bin count, the order of the channels and
// plots by PIE window, the curves and widths it draws, the online fit on the graphics card, the
// stored curves and results, and the script accessors.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRTCSPCResult.h"
#include "liveview/LiveHistograms.h"
#include "liveview/gui/WheelPaintBox.h"
#include "tests/data/TestFolder.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::RenderIcon;
using test::RenderView;
using test::TPlotRun;

TEST(LiveDecayWindow, TheBinCountFollowsTheSyncRateAndThePIEWindows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double res;
    int32_t maxDTime;
    double sync;
    int32_t pie;
    int32_t n;
    double window;
  } cases[] = {
      {"40 MHz, two PIE windows, 16 ps", 16e-12, 4095, 40e6, 2, 781, 12.5e-9},
      {"no sync: the whole histogram", 16e-12, 4095, 0, 2, 4096, 4096 * 16e-12},
      {"no PIE windows: the whole histogram", 16e-12, 4095, 40e6, 0, 4096, 4096 * 16e-12},
      {"a window shorter than two bins", 16e-12, 4095, 1e12, 1, 2, 1e-12},
      {"never more than 32767 bins", 1e-15, 4095, 1000, 1, 32767, 1e-3},
      {"no resolution: the bins of the histogram", 0, 99, 40e6, 1, 100, 25e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDecayWindow w = DecayDisplayWindow(c.res, c.maxDTime, c.sync, c.pie);
    EXPECT_EQ(w.N, c.n);
    EXPECT_NEAR(w.Window, c.window, c.window * 1e-9);
  }
  struct PrefixCase {
    double window;
    TPrefix prefix;
  } prefixes[] = {{12.5e-9, pfNano}, {3e-12, pfPico}, {1e-3, pfMilli}, {5e-6, pfMikro}, {5, pfNone},
                  {2e3, pfKilo},     {0, pfNone},     {nan, pfNone},   {-1, pfNone}};
  for (const PrefixCase& p : prefixes) EXPECT_EQ(PrefixFromWindow(p.window), p.prefix) << p.window;
}

TEST(LiveHistograms, ChannelsSortByPIEWindowAndARestartBuildsTheSamePlots) {
  TLiveHistograms v;
  v.SetDoFitting(false);
  EXPECT_EQ(v.FitModeltyp(), fmtReconv);  // switching the fit off keeps the model
  v.AddChannel(3, 1, 0x0000FF, "three");
  v.AddChannel(2, 1, 0x00FF00, "two");
  v.AddChannel(1, 0, 0xFF0000, "one");
  v.AddChannel(3, 0, 0xFFFFFF, "three again");  // a channel counts once in any window
  v.AddChannel(-1, 0, 0xFFFFFF, "none");
  ASSERT_EQ(v.Channels().size(), 3u);
  v.PIEWindowNames() = {"Blue", "Red"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    v.Restart();
    ASSERT_EQ(v.NumMainPlots(), 2);
    EXPECT_EQ(v.Channels()[0].Channel, 1);
    EXPECT_EQ(v.MainCurve(0)->Name(), "one");
    EXPECT_EQ(v.MainPlot(0)->XTitle(), "PIE Window Blue    Time");
    EXPECT_EQ(v.MainPlot(1)->XTitle(), "PIE Window Red    Time");
    EXPECT_EQ(v.MainPlot(0)->NumData(), 1);
    EXPECT_EQ(v.MainPlot(1)->NumData(), 2);
    EXPECT_EQ(v.IconPlotOf()->NumData(), 3);
  }
  TLiveHistograms unnamed;
  unnamed.AddChannel(1, 4, 0, "x");
  unnamed.Restart();
  EXPECT_EQ(unnamed.MainPlot(0)->XTitle(), "Time");
  // With the fit on, the icon plot also carries the fit and its residuals.
  EXPECT_EQ(unnamed.IconPlotOf()->NumData(), 3);
}

// A block of a text export: its "#" lines and the rows of numbers under them (an empty field
// is NaN).
struct TExportBlock {
  std::vector<std::string> Headers;
  std::vector<std::vector<double>> Rows;
};

std::vector<TExportBlock> ReadExport(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::vector<TExportBlock> blocks;
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "every line ends in CR LF: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (blocks.empty() || !blocks.back().Rows.empty()) blocks.emplace_back();
      blocks.back().Headers.push_back(line);
      continue;
    }
    if (blocks.empty()) blocks.emplace_back();
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');)
      row.push_back(f.empty() ? std::numeric_limits<double>::quiet_NaN() : std::stod(f));
    blocks.back().Rows.push_back(std::move(row));
  }
  return blocks;
}

// The files of a folder, by name.
std::vector<std::string> FileNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The rows of a decay block hold time bin by time bin the counts given, at the bins' times.
void ExpectDecayRows(const TExportBlock& Block, const std::vector<double>& Counts, double Res) {
  ASSERT_EQ(Block.Rows.size(), Counts.size());
  for (size_t j = 0; j < Counts.size(); ++j) {
    const std::vector<double>& row = Block.Rows[j];
    ASSERT_GE(row.size(), 2u) << j;
    const double t = static_cast<double>(j) * Res;
    ASSERT_NEAR(row[0], t, std::max(t, Res) * 1e-6) << j;  // fit plots keep their times in floats
    ASSERT_EQ(row[1], Counts[j]) << "bin " << j;
  }
}

class LiveHistogramsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Channel 1: 10 photons in each of bins 100 … 104 and one in bin 4095; channel 2 nothing.
    for (uint32_t b = 100; b <= 104; ++b) Run.Photons(10 + b * 20, 10, 1, b);
    Run.Photons(100000, 1, 1, 4095);
    ASSERT_TRUE(Run.Feed());
    V.SetCountRateMeter(&Run.CRM);
    V.SetNumPIEWindows(2);
    V.AddChannel(1, 0, 0x0000FF, "Ch A");
    V.AddChannel(2, 0, 0x00FF00, "Ch B");
  }
  TPlotRun Run;
  TLiveHistograms V;
};

TEST_F(LiveHistogramsRun, TheMainViewShowsOnePIEWindowAndTheIconTheWidths) {
  V.SetDoFitting(false);
  V.Restart();
  const QImage main = RenderView(V);
  test::SaveRender(main, "liveview_decay_main");
  ASSERT_EQ(V.MainCurve(0)->NumPoints(), 781);
  EXPECT_EQ(V.MainCurve(0)->GetY(102), 10);
  EXPECT_DOUBLE_EQ(V.MainCurve(0)->GetX(1), 16e-12);
  EXPECT_DOUBLE_EQ(V.MainPlot(0)->XMaxFixed(), 12.5e-9);
  EXPECT_EQ(V.MainPlot(0)->XPrefix(), pfNano);

  RenderIcon(V);
  // The icon curve of a plain channel never shrinks below what it showed.
  EXPECT_EQ(V.IconCurve(0)->NumPoints(), 781);
  const std::vector<float> w = V.FWHMValues();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_FLOAT_EQ(w[0], static_cast<float>(4 * 16e-12));
  EXPECT_EQ(w[1], 0.0f);  // nothing above half of nothing

  // The status line of the next icon: a square in each channel's colour.
  const QImage icon = RenderIcon(V);
  test::SaveRender(icon, "liveview_decay_icon");
  int red = 0, green = 0;
  for (int y = icon.height() - 30; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      red += icon.pixel(x, y) == qRgb(255, 0, 0);
      green += icon.pixel(x, y) == qRgb(0, 255, 0);
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(green, 20);
}

TEST_F(LiveHistogramsRun, ScriptsReadTheDisplayedCurve) {
  V.SetDoFitting(false);
  V.Restart();
  TCurveData4PyTCSPC d;
  ASSERT_TRUE(V.GetCurveData4Py(0, d));
  EXPECT_EQ(d.NumPoints(), 781);
  EXPECT_EQ(d.DataY[100], 10);
  EXPECT_EQ(d.AxisTitleX, "Ch A, PIE Window 1, Time");
  EXPECT_EQ(d.UnitX, "s");
  EXPECT_EQ(d.DispPrefixX, pfNano);
  EXPECT_TRUE(d.FitNames.empty());
  EXPECT_FALSE(V.GetCurveData4Py(2, d));
  EXPECT_EQ(V.GetNumParams4Py(), 0);
  EXPECT_EQ(V.GetCurveName4Py(1), "Ch B");
  TParamSets4Py sets;
  EXPECT_FALSE(V.GetParamData4Py(0, sets));
}

class LiveHistogramsStore : public LiveHistogramsRun {
 protected:
  void SetUp() override {
    LiveHistogramsRun::SetUp();
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Tmp.Folder() + "20260101-120000/");
    ASSERT_NE(Catalog, nullptr);
  }
  void TearDown() override {
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  std::vector<TVMRObject*> OfClass(const std::string& cls) {
    std::vector<TVMRObject*> found;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->CatEntry(i)->Link(); o && o->ClassName() == cls) found.push_back(o);
    return found;
  }
  test::TTempFolder Tmp;
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(LiveHistogramsStore, OneDecayCurveAndResultPerChannelOfTheWholeHistogram) {
  V.SetDoFitting(false);
  V.Restart();
  int tags = 0;
  TVMRObject* r = V.AddDataToCatalog(
      Catalog, 3, [&](TLiveViewBase*, TVMRObject*) { ++tags; }, nullptr, nullptr, "02. ");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tags, 4);
  const auto curves = OfClass("TVMRTCSPCCurve");
  const auto results = OfClass("TVMROnlineTCSPC");
  ASSERT_EQ(curves.size(), 2u);
  ASSERT_EQ(results.size(), 2u);
  auto* first = dynamic_cast<TVMROnlineTCSPC*>(r);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "02. Decay Ch.1");
  EXPECT_EQ(first->GroupIndex(), 3);
  EXPECT_FALSE(first->HasFit());
  TVMRTCSPCCurve* c = first->TCSPCCurve();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "Ch.1");
  EXPECT_EQ(c->NumPoints(), 4096);  // the whole histogram, not the display window
  EXPECT_EQ(c->GetCurvePoint(101), 10);
  EXPECT_EQ(c->GetCurvePoint(4095), 1);
  EXPECT_TRUE(c->Channels().test(1));
  EXPECT_FALSE(first->IconBitmap().IsEmpty());
  EXPECT_EQ(V.FitThread(), nullptr);
}

TEST_F(LiveHistogramsStore, WithoutAMeasurementNothingIsStored) {
  V.Restart();
  SetLiveMeasurement(nullptr);
  EXPECT_EQ(V.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(Catalog->Count(), 0);
  EXPECT_EQ(V.FitThread(), nullptr);
}

// The automatic text export beside the catalog holds the run's histogram: every channel's whole
// decay as stored, by name, whether the view fits or not. A fit that never comes (no graphics
// card, a fit that fails) leaves the decays without a fit, not an empty file; a run that stored
// no decay writes no file at all.
TEST_F(LiveHistogramsStore, TheAutomaticExportHoldsEveryChannelsWholeHistogram) {
  // The counts planted in SetUp: channel 1 has 10 in each of bins 100 … 104 and 1 in bin 4095.
  std::vector<double> planted(4096, 0.0);
  for (size_t b = 100; b <= 104; ++b) planted[b] = 10;
  planted[4095] = 1;
  const std::vector<double> dark(4096, 0.0);
  struct TCase {
    const char* Name;
    bool Fitting;
  } cases[] = {{"without the fit", false}, {"with a fit that fails", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempFolder exports;
    TLiveHistograms v;
    v.SetCountRateMeter(&Run.CRM);
    v.SetNumPIEWindows(2);
    v.AddChannel(2, 0, 0x00FF00, "Ch B");
    v.AddChannel(1, 0, 0x0000FF, "Ch A");
    v.SetDoFitting(c.Fitting);
    v.SetDoAutoExportASCII(true);
    v.SetExportPath(exports.Folder());
    v.Restart();
    ASSERT_NE(v.FitThread(), nullptr);
    v.FitThread()->SetFitHook([](TInitFLIMBase&) { throw std::runtime_error("the fit failed"); });
    ASSERT_NE(v.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
    ASSERT_EQ(FileNames(exports.Folder()), std::vector<std::string>{"20260101-120000_TCSPC.dat"});
    const std::vector<TExportBlock> blocks = ReadExport(exports.Folder() + "20260101-120000_TCSPC.dat");
    std::vector<const TExportBlock*> decays;
    for (const TExportBlock& b : blocks) {
      for (const char* fit : {"#Fit", "#Residual", "#Fit results"})
        EXPECT_EQ(std::count(b.Headers.begin(), b.Headers.end(), fit), 0) << fit;
      if (!b.Rows.empty()) decays.push_back(&b);
    }
    ASSERT_EQ(decays.size(), 2u);
    const std::vector<std::string> columns{"#Time\tInt.", "#[s]\t[Cnts]"};
    for (const TExportBlock* b : decays) {
      ASSERT_GE(b->Headers.size(), 3u);
      EXPECT_EQ(std::vector<std::string>(b->Headers.end() - 2, b->Headers.end()), columns);
    }
    EXPECT_EQ(decays[0]->Headers[decays[0]->Headers.size() - 3], "#Ch A");
    EXPECT_EQ(decays[1]->Headers[decays[1]->Headers.size() - 3], "#Ch B");
    ExpectDecayRows(*decays[0], planted, 16e-12);
    ExpectDecayRows(*decays[1], dark, 16e-12);
  }

  test::TTempFolder exports;
  TLiveHistograms none;
  none.SetCountRateMeter(&Run.CRM);
  none.SetDoAutoExportASCII(true);
  none.SetExportPath(exports.Folder());
  none.Restart();
  EXPECT_EQ(none.AddDataToCatalog(Catalog, 2, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_TRUE(FileNames(exports.Folder()).empty());
}

// A decay of 3 ns on a background, over 400 bins of 16 ps: the counts of each bin.
std::vector<double> PlantedDecay() {
  std::vector<double> counts(400);
  for (size_t b = 0; b < counts.size(); ++b)
    counts[b] = 2 + (b >= 40 ? static_cast<int32_t>(4000 * std::exp(-(double(b) - 40) * 16e-12 / 3e-9)) : 0);
  return counts;
}

void FeedDecay(TPlotRun& Run) {
  uint64_t t = 10;
  const std::vector<double> counts = PlantedDecay();
  for (size_t b = 0; b < counts.size(); ++b) {
    const int32_t n = static_cast<int32_t>(counts[b]);
    Run.Photons(t, n, 1, static_cast<uint32_t>(b));
    t += static_cast<uint64_t>(n) + 1;
  }
}

// A view of one channel on the decay of `Run`, with the fit of it drawn: the first drawing hands
// the decay to the idle fit thread, a later one takes the fit over.
void ShowFittedDecay(TPlotRun& Run, TLiveHistograms& View) {
  FeedDecay(Run);
  ASSERT_TRUE(Run.Feed());
  View.SetCountRateMeter(&Run.CRM);
  View.SetNumPIEWindows(0);
  View.AddChannel(1, 0, 0x0000FF, "Ch A");
  View.Restart();
  ASSERT_NE(View.FitThread(), nullptr);
  ASSERT_TRUE(View.FitThread()->WaitForFit());
  RenderView(View);
  ASSERT_TRUE(View.FitThread()->WaitForFit());
  ASSERT_TRUE(View.FitThread()->HasFit());
}

// On the OpenCL device of the machine (PoCL's processor device without a graphics card).
class LiveHistogramsFit : public test::GPUFitTest {};

TEST_F(LiveHistogramsFit, TheOnlineFitOnTheGraphicsCardReachesTheStoredResult) {
  TPlotRun run;
  TLiveHistograms v;
  ShowFittedDecay(run, v);
  if (HasFatalFailure()) return;
  test::SaveRender(RenderView(v, QSize(900, 500)), "liveview_decay_fit");
  test::SaveRender(RenderIcon(v), "liveview_decay_fit_icon");
  EXPECT_EQ(v.GetNumParams4Py(), 1);
  TParamSets4Py sets;
  ASSERT_TRUE(v.GetParamData4Py(0, sets));
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0]->Parameters.back().ParamName, "Chi2");
  TCurveData4PyTCSPC d;
  ASSERT_TRUE(v.GetCurveData4Py(0, d));
  ASSERT_EQ(d.FitNames.size(), sets.size());
  EXPECT_EQ(d.FitNames[0], sets[0]->ParamSetName);
  ASSERT_EQ(d.IRF.size(), d.FitNames.size());
  EXPECT_FALSE(d.FitsY[0].empty());
  EXPECT_EQ(d.FitsX[0].size(), d.FitsY[0].size());

  // A click on a model's button in the fit plot pins that model.
  {
    TWheelPaintBox box(&v);
    box.resize(900, 500);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The box's own drawing runs in the background: its buttons are where the last one put them.
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
    RenderView(v, box.size());
    const TPlotRect button = v.FitPlot()->ModelRect(2);
    const QPoint at((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2);
    QTest::mouseMove(&box, at);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(v.FitPlot()->ClickedModel(), 2);
    EXPECT_EQ(v.FitPlot()->GetFSelectedModel(), 2);
    box.hide();
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
  }

  SetCatalogWriting(true);
  test::TTempFolder tmp;
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "20260101-120000/");
  auto* r = dynamic_cast<TVMROnlineTCSPC*>(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->HasFit());
  for (int32_t k = 0; k < r->NumFitCurves(); ++k) EXPECT_NE(r->FitCurves(k), nullptr) << k;
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

// The last fit of the storage is held in the fit thread until the storage has waited 120 steps of
// 25 ms, longer than the 100 a fixed wait would give it: it is stored whole, or, when the user
// stops the wait, the decays are stored without any fit and the wait says it was stopped.
TEST_F(LiveHistogramsFit, TheLastFitIsStoredWholeHoweverLongItTakesOrMissingWhenTheUserStops) {
  struct TCase {
    const char* Name;
    bool UserStops;
  } cases[] = {{"waited for", false}, {"stopped by the user", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Before the view: its fit thread, joined when the view goes, may still be in the hook.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    TPlotRun run;
    TLiveHistograms v;
    ShowFittedDecay(run, v);
    if (HasFatalFailure()) return;
    RenderView(v);
    // The drawing's own fit ends first: a storage that found it still working would wait for it,
    // and stop, once more.
    ASSERT_TRUE(
        test::WaitFor([&] { return !v.RedrawRunning() && v.FitThread()->Fitterstatus() != fsWorking; }));

    Log->Clear();
    // The fit goes on once the test lets it, or once the storage gave up waiting for it.
    v.FitThread()->SetFitHook([&](TInitFLIMBase& fit) {
      std::unique_lock l(lock);
      while (!released && Log->Count("OnlineFit WFF") == 0)
        changed.wait_for(l, std::chrono::milliseconds(25));
      l.unlock();
      fit.EstimateInit();
    });
    const auto release = [&] {
      std::lock_guard l(lock);
      released = true;
      changed.notify_all();
    };
    int32_t steps = 0;
    v.OnWaitForFit = [&] {
      if (++steps < 120) return true;
      if (c.UserStops) return false;
      release();
      return true;
    };
    SetCatalogWriting(true);
    test::TTempFolder tmp, exports;
    v.SetDoAutoExportASCII(true);
    v.SetExportPath(exports.Folder());
    TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "20260101-120000/");
    auto* r = dynamic_cast<TVMROnlineTCSPC*>(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""));
    release();
    ASSERT_NE(r, nullptr);
    EXPECT_GE(steps, 120);
    EXPECT_EQ(r->HasFit(), !c.UserStops);
    for (int32_t k = 0; k < r->NumFitCurves(); ++k) EXPECT_EQ(r->FitCurves(k) != nullptr, !c.UserStops) << k;
    EXPECT_EQ(Log->Count(" stopped"), c.UserStops ? 1u : 0u);

    // The text export beside it: the stored decay with its fit, or without one when there is none.
    const std::vector<TExportBlock> blocks = ReadExport(exports.Folder() + "20260101-120000_TCSPC.dat");
    ASSERT_FALSE(blocks.empty());
    const TExportBlock& decay = blocks.front();
    const bool fitted = std::find(decay.Headers.begin(), decay.Headers.end(), "#Fit results") != decay.Headers.end();
    EXPECT_EQ(fitted, !c.UserStops);
    ASSERT_GE(decay.Headers.size(), 3u);
    EXPECT_EQ(decay.Headers[fitted ? 0 : decay.Headers.size() - 3], "#Ch A");
    ExpectDecayRows(decay, PlantedDecay(), 16e-12);
    // Each row's fitted models: a value and a residual each, where the fit holds the point.
    size_t fittedRows = 0;
    for (const std::vector<double>& row : decay.Rows) {
      EXPECT_EQ(row.size(), fitted ? 3u + 2u * TLiveHistograms::kFitModels : 2u);
      fittedRows += row.size() > 3 && !std::isnan(row[3]);
    }
    EXPECT_EQ(fittedRows > decay.Rows.size() / 2, fitted) << fittedRows;
    ForgetVMRCatalog(catalog);
    SetCatalogWriting(false);
  }
}

}  // namespace
}  // namespace vsk
