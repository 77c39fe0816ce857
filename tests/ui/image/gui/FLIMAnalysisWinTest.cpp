// The analysis window of lifetime images on the offscreen platform: its fit-model tree, the
// first channel of the detector array, the refusals of a load, a live result of a planted scan
// loaded, fitted per pixel and opened through the registry, and the start of a fit that fails.

#include "ui/image/gui/FLIMAnalysisWin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>

#include "analysis/ClusterThread.h"
#include "calibration/ISMDefaultReassignment.h"
#include "calibration/gui/FLIMReassignment.h"
#include "calibration/gui/ReassignmentInputWin.h"
#include "data/ClusterResult.h"
#include "data/ROIElement.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/ColorHelper.h"
#include "foundation/ColorSchemes.h"
#include "foundation/HelpFeed.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/ArrayPixelSelector.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/Prompt.h"
#include "help/gui/HelpFrame.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "tests/ui/image/gui/FLIMWindowFixture.h"
#include "tests/ui/image/gui/ShownFits.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/Cluster.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/FLIMPlots.h"
#include "ui/image/gui/FLIMResultAccess.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {
namespace {

TEST(FLIMAnalysisWin, EveryNodeOfTheTreeGivesItsMethodAndNumber) {
  TFLIMAnalysisWin w;
  const struct {
    std::string Path;
    TFittingMethod Method;
    int32_t Number;
  } cases[] = {
      {"FAST FLIM", fmFastFLIM, -1},
      {"PHASOR", fmPhasor, -1},
      {"FIXED LIFETIMES", fmNone, -1},
      {"FIXED LIFETIMES|1 LIFETIME", fmFixedLTMLE, 1},
      {"FIXED LIFETIMES|5 LIFETIMES", fmFixedLTMLE, 5},
      {"VARIABLE LIFETIMES", fmNone, -1},
      {"VARIABLE LIFETIMES|1 LIFETIME", fmVarLTMLE, 1},
      {"VARIABLE LIFETIMES|3 LIFETIMES", fmVarLTMLE, 3},
      {"PATTERN MATCHING", fmNone, -1},
      {"PATTERN MATCHING|2 SPECIES", fmPattern, 2},
      {"PATTERN MATCHING|5 SPECIES", fmPattern, 5},
  };
  for (const auto& c : cases) {
    TFittingMethod method = fmDeconv;
    int32_t number = 0;
    w.GetFittingMethodFromNode(Node(w, c.Path), method, number);
    EXPECT_EQ(method, c.Method) << c.Path;
    EXPECT_EQ(number, c.Number) << c.Path;
  }
  // Fast FLIM is done from the start; the window's help feed is its own.
  EXPECT_EQ(w.NodeStatus("FAST FLIM"), csDone);
  EXPECT_EQ(w.HelpFrame1->Feed(), "FLIMOffl");
}

TEST(FLIMAnalysisWin, AGroupNodeHidesEverySettingsPanelAndTheMethodChoosesItsPanel) {
  TFLIMAnalysisWin w;
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const struct {
    const char* Path;
    bool Phasor, FLIM, Pattern;
  } cases[] = {
      {"PHASOR", true, false, false},
      {"FIXED LIFETIMES|2 LIFETIMES", false, true, false},
      {"FIXED LIFETIMES", false, false, false},
      {"PATTERN MATCHING|3 SPECIES", false, false, true},
      {"VARIABLE LIFETIMES|4 LIFETIMES", false, true, false},
      {"FAST FLIM", false, false, false},
  };
  for (const auto& c : cases) {
    ClickNode(w, c.Path);
    EXPECT_EQ(w.PnlPhasorSett->isVisible(), c.Phasor) << c.Path;
    EXPECT_EQ(w.PnlFLIMSett->isVisible(), c.FLIM) << c.Path;
    EXPECT_EQ(w.PnlPatternSett->isVisible(), c.Pattern) << c.Path;
  }
  // Without a loaded image nothing was started.
  EXPECT_EQ(w.FFitStarts, 0);
}

// The section panel below the viewer shows while a section has curves, at the image's mean
// resolution.
TEST(FLIMAnalysisWin, TheSectionPanelShowsOnlyAnActiveSectionWithCurves) {
  TFLIMAnalysisWin w;
  w.FResolX = 0.2;
  w.FResolY = 0.4;
  TCurvesData curves;
  curves.Curves.resize(1);
  curves.Curves[0].X = {0, 1, 2};
  curves.Curves[0].Y = {5, 9, 5};
  const struct {
    const char* Name;
    bool Active, WithCurves, Shown;
  } cases[] = {
      {"an active section with a curve", true, true, true},
      {"an inactive section", false, true, false},
      {"no curve", true, false, false},
  };
  for (const auto& c : cases) {
    TCurvesData shown = curves;
    shown.SectionActive = c.Active;
    if (!c.WithCurves) shown.Curves.clear();
    w.SetChanged(false);
    w.ViewSection(shown);
    EXPECT_EQ(w.FSectionPanel->isVisibleTo(&w), c.Shown) << c.Name;
    EXPECT_DOUBLE_EQ(w.FSectionPanel->Resolution(), 0.3) << c.Name;
    EXPECT_TRUE(w.GetChanged()) << c.Name;
  }
}

TEST(FLIMAnalysisWin, TheArraysFirstChannelLiesInItsTwentyThreeChannels) {
  auto set = [](std::initializer_list<int> channels) {
    TChannelSet s;
    for (int c : channels) s.set(static_cast<size_t>(c));
    return s;
  };
  // Two PIE windows of 32 channels: channel c of window w is number c - 1 + 32 w.
  auto pie = [](int32_t l, int32_t& window) {
    window = l / 32;
    return l % 32 + 1;
  };
  const struct {
    const char* Name;
    TChannelSet Detectors;
    int32_t First;
    bool WithPIE;
    int32_t Found, Window;
  } cases[] = {
      {"without PIE the real channel is l + 1", set({2, 3, 4}), 3, false, 2, 0},
      {"a channel below the array is skipped", set({0, 5}), 3, false, 5, 0},
      {"the last element, first + 22, belongs to it", set({24}), 3, false, 24, 0},
      {"first + 23 lies beyond the 23 elements", set({25}), 3, false, -1, 0},
      {"in the second PIE window", set({34}), 2, true, 34, 1},
      {"none in the set", set({}), 3, false, -1, 0},
  };
  for (const auto& c : cases) {
    int32_t window = -7;
    const int32_t found = FindFirstISMChannel(
        c.Detectors, c.First, c.WithPIE ? std::function<int32_t(int32_t, int32_t&)>(pie) : nullptr, window);
    EXPECT_EQ(found, c.Found) << c.Name;
    if (found >= 0) {
      EXPECT_EQ(window, c.Window) << c.Name;
    }
  }
}

TEST(FLIMAnalysisWin, ThePhasorHarmonicFollowsTheLastLifetime) {
  const struct {
    double SyncRate, Tau;
    int32_t SyncInChannels, Harmonic;
  } cases[] = {
      {40e6, 2.5e-9, 1000, 2},  // 2.5 rounds to even
      {10e6, 2.5e-9, 1000, 4},  // 10 is held at 4
      {40e6, 2.5e-9, 255, 1},   // too few channels per period
      {40e6, 7e-9, 1000, 1},    // 0.89
      {20e6, 2.5e-9, 256, 4},   // 5
      {40e6, 1.25e-9, 300, 4},  // 5 at the limit
      {80e6, 0.8e-9, 300, 4},   // 3.9
  };
  for (const auto& c : cases)
    EXPECT_EQ(PhasorHarmonic(c.SyncRate, c.Tau, c.SyncInChannels), c.Harmonic)
        << c.SyncRate << " Hz, " << c.Tau << " s, " << c.SyncInChannels << " channels";
}

TEST_F(FLIMAnalysisWinLoad, ALoadIsRefusedWithoutPhotonFileOrImages) {
  {
    TFLIMAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject(FindVMRClass("TVMRImageResult"))));
  }
  {
    TFLIMAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(LiveResult(false)));
    EXPECT_EQ(w.LastError(), "SDVR Raw data missing");
  }
  {
    TFLIMAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(LiveResult(true, false)));
    EXPECT_EQ(w.LastError(), "Intensity or FastLT Image not found in OnlineFastFLIM");
  }
  // These two return before the load starts: no message.
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(TFLIMAnalysisWin::CanHandleThisType(LiveResult(false)));
  EXPECT_FALSE(TFLIMAnalysisWin::CanHandleThisType(Catalog->NewObject(FindVMRClass("TVMRImageResult"))));
}

TEST_F(FLIMAnalysisWinLoad, ALiveResultLoadsItsPixelsFitsTheWholeImageAndThenEveryPixel) {
  TFLIMAnalysisWin w;
  w.resize(1200, 800);
  TVMRObject* result = LiveResult();
  ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
  EXPECT_EQ(w.windowTitle().toStdString(),
            "FLIM Analysis: Cells Online FastFLIM [Measurement: " +
                std::filesystem::path(Catalog->BaseFolder()).parent_path().filename().string() + "]");
  TImageFrame* frame = w.GetIndexedFrame(-1);
  ASSERT_NE(frame, nullptr);
  // The loader's intensity holds every photon of a pixel, the cache every pixel's decay.
  TImageLayer* intensity = frame->GetIntensity(0);
  ASSERT_NE(intensity, nullptr);
  ASSERT_EQ(intensity->Width(), 8);
  EXPECT_EQ(intensity->Data()[3][2], Planted(3, 2).Photons);
  ASSERT_NE(w.ActivePixelDecayCache(), nullptr);
  const TOFBHistogram& decay = w.ActivePixelDecayCache()->Histogram(2, 3);
  EXPECT_EQ(std::accumulate(decay.Data.begin(), decay.Data.end(), 0), Planted(3, 2).Photons);
  EXPECT_EQ(w.FxAxis.size(), 128u);
  EXPECT_GT(w.FxAxis[1], w.FxAxis[0]);
  // The whole image was fitted and the pixel fit of its number of components started.
  TDecayData* data = frame->GetDecayData(0);
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->OverallFitIsCalculated());
  const int32_t n = frame->NumExp();
  ASSERT_GE(n, 1);
  EXPECT_EQ(w.FFitStarts, 1);
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(n)), csRunning);
  EXPECT_FALSE(w.isEnabled());
  WaitForFit(w);
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(n)), csDone);
  EXPECT_EQ(w.FLastFixedNumExp, n);
  // The fit's layers joined the frame under one lifetime analysis.
  auto* flim = GetAnaInterface<TFLIM>(frame, 0);
  ASSERT_NE(flim, nullptr);
  ASSERT_NE(flim->LayerIndex(), nullptr);
  EXPECT_GT(frame->Count(), 2);
  EXPECT_EQ(flim->LayerIndex()->FParameterLayers.size(), static_cast<size_t>(flim->GetNumOutputParam()));
  EXPECT_TRUE(Messages.empty());

  // The phasor ran beside the fit; a rerun replaces its two layers.
  auto phasorLayers = [frame] {
    int32_t n = 0;
    for (int32_t i = 0; i < frame->Count(); ++i)
      n += frame->Items(i)->Name() == "PhasorX" || frame->Items(i)->Name() == "PhasorY";
    return n;
  };
  EXPECT_EQ(w.NodeStatus("PHASOR"), csDone);
  EXPECT_EQ(phasorLayers(), 2);
  const int32_t layers = frame->Count();
  ASSERT_TRUE(w.RunPhasor());
  WaitForFit(w);
  EXPECT_EQ(phasorLayers(), 2);
  EXPECT_EQ(frame->Count(), layers);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  ASSERT_NE(phasor->GetPhasorX(), nullptr);
  EXPECT_EQ(phasor->GetPhasorX()->Name(), "PhasorX");
  EXPECT_EQ(phasor->GetPhasorX()->DataUnit(), "a.u.");
  EXPECT_FALSE(phasor->GetPhasorX()->DoDraw());
  // A pixel's phasor lies inside the universal circle.
  const double g = phasor->GetPhasorX()->Data()[3][2], s = phasor->GetPhasorY()->Data()[3][2];
  EXPECT_GT(g, 0);
  EXPECT_GT(s, 0);
  EXPECT_LT((g - 0.5) * (g - 0.5) + s * s, 0.25 * 1.1);
  EXPECT_EQ(std::count_if(frame->FIndex.begin(), frame->FIndex.end(),
                          [](const auto& i) { return i->AnaITFType() == TPhasor::StaticClass(); }),
            1);
}

TEST_F(FLIMAnalysisWinLoad, FixedNodesStartOnceAndOnlyTheLastFixedFitShowsDone) {
  TFLIMAnalysisWin w;
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  const int32_t starts = w.FFitStarts;

  ASSERT_EQ(starts, 1);
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(2));
  WaitForFit(w);
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(3));
  const int32_t afterThree = w.FFitStarts;
  WaitForFit(w);
  // A second click on the same node starts nothing.
  ClickNode(w, "FIXED LIFETIMES");
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(3));
  EXPECT_EQ(w.FFitStarts, afterThree);
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(3)), csDone);
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(2)), csNone);
  EXPECT_EQ(w.FLastFixedNumExp, 3);
  auto* flim = GetAnaInterface<TFLIM>(w.GetIndexedFrame(-1), 0);
  ASSERT_NE(flim, nullptr);
  EXPECT_EQ(flim->NumExp(), 3);
  // The lifetimes of the two planted populations come back from the two-component fit.
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(2));
  WaitForFit(w);
  TInitFLIMBase* fit = w.GetIndexedFrame(-1)->GetDecayData(0)->OverallFit();
  ASSERT_NE(fit, nullptr);
  TModelDataExp* model = fit->GetModelData(1);
  ASSERT_NE(model, nullptr);
  double lts[2] = {model->GetFLifetime(0), model->GetFLifetime(1)};
  std::sort(std::begin(lts), std::end(lts));
  EXPECT_NEAR(lts[0], 4 * test::kPlantedResolution, 0.05 * 4 * test::kPlantedResolution);
  EXPECT_NEAR(lts[1], 16 * test::kPlantedResolution, 0.05 * 16 * test::kPlantedResolution);
}

TEST_F(FLIMAnalysisWinLoad, AFitThatCannotStartPutsTheTreeBackAndSaysWhyOnTheHelpFeed) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const int32_t running = frame->NumExp();
  ASSERT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(running)), csRunning);
  // The first fit has not ended (its end waits for this thread): a second one cannot start.
  const int32_t other = running == 4 ? 5 : 4;
  frame->SetNumExp(other);
  EXPECT_FALSE(w.RunFLIM());
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(other)), csNone);
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::FixedNodePath(running)), csRunning);
  {
    std::lock_guard lock(Feed.Lock);
    ASSERT_EQ(Feed.Errors.size(), 1u);
    EXPECT_NE(Feed.Errors[0].find("another fit is still running"), std::string::npos) << Feed.Errors[0];
  }
  frame->SetNumExp(running);
  WaitForFit(w);
}

TEST_F(FLIMAnalysisWinLoad, APhasorWithoutInitialFitDoesNotStartAndSaysWhy) {
  TFLIMAnalysisWin w;
  w.FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  w.FFrames->SetActiveFrame(-1);
  w.FFitterNumExpon = 2;
  EXPECT_FALSE(w.RunPhasor());
  EXPECT_EQ(w.NodeStatus("PHASOR"), csNone);
  EXPECT_TRUE(w.isEnabled());
  std::lock_guard lock(Feed.Lock);
  ASSERT_EQ(Feed.Errors.size(), 1u);
  EXPECT_EQ(Feed.Errors[0], "Phasor: InitFit is missing");
}

TEST_F(FLIMAnalysisWinLoad, AStoredAnalysisOpensWithItsLayersAndFitsWithoutANewRun) {
  int32_t layers = 0, n = 0;
  TVMRObject* stored = StoreAnalysis(layers, n);
  ASSERT_NE(stored, nullptr);
  TFLIMAnalysisWin r;
  ASSERT_TRUE(r.LoadByVMR(stored)) << r.LastError();
  EXPECT_EQ(r.FFitStarts, 0);
  EXPECT_TRUE(r.isEnabled());
  EXPECT_TRUE(ProgressThreadList().empty());
  TImageFrame* frame = r.GetIndexedFrame(-1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Count(), layers);
  auto* flim = GetAnaInterface<TFLIM>(frame, 0);
  ASSERT_NE(flim, nullptr);
  EXPECT_EQ(flim->NumExp(), n);
  TDecayData* data = frame->GetDecayData(0);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->OverallFit(), nullptr);
  EXPECT_EQ(r.NodeStatus(TFLIMAnalysisWin::FixedNodePath(n)), csDone);
  EXPECT_EQ(r.FLastFixedNumExp, n);
  EXPECT_FALSE(r.GetChanged());
  EXPECT_TRUE(Messages.empty());
}

// A stored analysis changed after its save (a byte of its own file, its seal left as it was)
// opens as it is stored, in a window marked damaged, and the user is told which file changed.
TEST_F(FLIMAnalysisWinLoad, AStoredAnalysisChangedAfterItsSaveOpensMarkedDamaged) {
  int32_t layers = 0, n = 0;
  TVMRObject* stored = StoreAnalysis(layers, n);
  ASSERT_NE(stored, nullptr);
  stored->SetParameter("HandEdited", -1, htInt8, int64_t{4711});
  ASSERT_TRUE(stored->SaveToFile()) << stored->LastError();
  const TGUID guid = stored->GUID();
  const std::string folder = Catalog->BaseFolder(), path = stored->FullPath(), file = stored->FileName();
  CloseCatalog(Catalog);
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  const int64_t from = 4711, to = 4712;
  auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(&from),
                        reinterpret_cast<const uint8_t*>(&from) + sizeof from);
  ASSERT_NE(at, bytes.end());
  std::memcpy(&*at, &to, sizeof to);
  test::WriteBytes(path, bytes);
  Catalog = OpenCatalog(folder);
  ASSERT_NE(Catalog, nullptr);
  TVMRObject* reopened = Catalog->GetVMRObject(guid);
  ASSERT_NE(reopened, nullptr);
  TFLIMAnalysisWin r;
  ASSERT_TRUE(r.LoadByVMR(reopened)) << r.LastError();
  EXPECT_EQ(r.GetIndexedFrame(-1)->Count(), layers);
  EXPECT_EQ(r.windowTitle().toStdString(),
            "FLIM Analysis: Cells FLIM analysis [Measurement: " +
                std::filesystem::path(folder).parent_path().filename().string() + "] [damaged]");
  EXPECT_EQ(Messages,
            std::vector<std::string>{"The stored analysis \"Cells FLIM analysis\" was changed after it "
                                     "was saved: the seal of " +
                                     file +
                                     " does not match the contents. It is shown as it is stored, "
                                     "marked damaged."});
}

TEST_F(FLIMAnalysisWinLoad, TheRegistryOpensALiveResultAndFreesAWindowWhoseLoadFails) {
  FreeAnalysisRegistries();
  RegisterFLIMAnalysisWindow();
  auto windows = [] {
    int32_t n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<TFLIMAnalysisWin*>(widget)) ++n;
    return n;
  };
  EXPECT_EQ(StartAnalysisViaVMRResult(LiveResult(false)), 2);
  QApplication::processEvents();
  EXPECT_EQ(windows(), 0);
  ASSERT_EQ(StartAnalysisViaVMRResult(LiveResult()), 0);
  TFLIMAnalysisWin* opened = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<TFLIMAnalysisWin*>(widget)) opened = w;
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  WaitForFit(*opened);
  delete opened;
  FreeAnalysisRegistries();
}

// The views colour the loaded layers and the initial-fit view draws the decay of its channel;
// both stayed black and empty while the program made no colour tables and the view no channel.
TEST_F(FLIMAnalysisWinLoad, TheViewsShowThePlantedImageAndTheInitialFitDrawsItsDecay) {
  TFLIMAnalysisWin w;
  w.resize(1600, 1000);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    w.grab().save(QString::fromUtf8(folder) + "/FLIMAnalysisWin.png");

  TImageViewer& viewer = *w.FImageViewer;
  const QImage view = viewer.View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  TRepresentation* fast = viewer.GetRespresentation(0);
  ASSERT_NE(fast, nullptr);
  ASSERT_EQ(fast->Title(), "FastFLIM");
  auto brightness = [&](int32_t x, int32_t y) {
    const QRgb p = view.pixel(fast->XToScreen(x + 0.5), fast->YToScreen(y + 0.5));
    return std::max({qRed(p), qGreen(p), qBlue(p)});
  };
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_GT(brightness(x, y), 60) << x << ", " << y;
  // The intensity modulates the colour: 830 photons (the scale's top) shine brighter than 400.
  EXPECT_GT(brightness(7, 5), brightness(0, 0) + 40);

  const QImage fit = PanelWidget(w.FPlotFitVisu)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int32_t decay = 0;
  for (int32_t y = 0; y < fit.height(); ++y)
    for (int32_t x = 0; x < fit.width(); ++x) decay += (fit.pixel(x, y) & 0xFFFFFF) == 0x008000;
  EXPECT_GT(decay, 200);
}

// A section update shows the section of the view the window last had, when that view is a fixed
// one, else of view 0; the viewer then holds that view as the section's, which a save stores.
TEST_F(FLIMAnalysisWinLoad, TheSectionUpdateShowsAFixedViewsSectionAndTheViewerRecordsIt) {
  TFLIMAnalysisWin w;
  w.resize(1600, 1000);
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageViewer& viewer = *w.FImageViewer;
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const int32_t intensity = frame->IndexOf(frame->GetIntensity(0));
  auto addView = [&](const char* title, bool fixed) {
    TRepresentation* rep = viewer.NewRepresentation(title, fixed);
    rep->AddIndex(0, intensity);
    rep->SetMinimized(true);
    return viewer.NumRepresentations() - 1;
  };
  const int32_t fixed = addView("Second", true), user = addView("User", false);
  // The section tool reports the first view shown.
  viewer.SectionClick(true);
  ASSERT_EQ(viewer.ActiveSecRep(), 0);
  const struct {
    const char* Name;
    int32_t Start, Shown;
  } cases[] = {
      {"a fixed view", fixed, fixed},
      {"a user's view", user, 0},
      {"no such view", 99, 0},
      {"the fixed view again", fixed, fixed},
  };
  for (const auto& c : cases) {
    w.FActiveSecRepr = c.Start;
    w.UpdateSection();
    EXPECT_EQ(viewer.ActiveSecRep(), c.Shown) << c.Name;
    EXPECT_EQ(w.FActiveSecRepr, c.Shown) << c.Name;
    EXPECT_FALSE(viewer.GetRespresentation(c.Shown)->Minimized()) << c.Name;
    EXPECT_TRUE(w.FSectionPanel->isVisibleTo(&w)) << c.Name;
  }
  EXPECT_TRUE(viewer.GetRespresentation(user)->Minimized());
}

// Before a view redraws its section the window tells the viewer whether the section is fitted:
// the section panel's fit button, pressed by the user, keeps the fit's colours on the curves.
TEST_F(FLIMAnalysisWinLoad, ASectionFittedInThePanelStaysFittedWhenTheViewsRedraw) {
  TFLIMAnalysisWin w;
  w.resize(1600, 1000);
  w.show();
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageViewer& viewer = *w.FImageViewer;
  viewer.SectionClick(true);
  w.UpdateSection();
  ASSERT_TRUE(w.FSectionPanel->isVisibleTo(&w));
  ASSERT_FALSE(viewer.HasSectionFit());
  QTest::mouseClick(w.FSectionPanel->FitBtn(), Qt::LeftButton);
  ASSERT_TRUE(w.FSectionPanel->GetFitBtnState());
  QImage picture;
  viewer.GetRespresentation(0)->DrawToBitmap(picture);
  EXPECT_TRUE(viewer.HasSectionFit());
  QTest::mouseClick(w.FSectionPanel->FitBtn(), Qt::LeftButton);
  ASSERT_FALSE(w.FSectionPanel->GetFitBtnState());
  viewer.GetRespresentation(0)->DrawToBitmap(picture);
  EXPECT_FALSE(viewer.HasSectionFit());
}

// The sum of a histogrammer's first X marginal; -1 without parameter.
double MarginalSum(const THistogrammer& h) {
  const THistogramParameter* p = h.GetXPar(0);
  if (!p) return -1;
  double sum = 0;
  for (int32_t b = 0; b < p->NumBins(); ++b) sum += p->GetMargDistr(b);
  return sum;
}

TEST_F(FLIMAnalysisWinLoad, TheLifetimeHistogramTakesItsRangeItemsAndWeightFromTheSelector) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const int32_t n = frame->NumExp();
  TModelDataExp* model = frame->GetDecayData(0)->OverallFit()->GetModelData(n - 1);
  ASSERT_NE(model, nullptr);
  const struct {
    const char* Name;
    double Min, Max;
    std::array<bool, 4> Items;
    TImageWeightingScheme Weight;
    double From, To;
    int32_t Parameters, Markers;
    double Sum;  // of the first parameter's bins; -1 without
  } cases[] = {
      {"a minimum of 0 becomes 0.001", 0, 10, {true, false, false, false}, iwsPixel, 0.001, 10, 1, 0, 48},
      {"weighted by intensity", 0, 10, {true, false, false, false}, iwsIntensity, 0.001, 10, 1, 0, 29520},
      {"a minimum above the maximum widens by a tenth",
       5,
       2,
       {true, false, false, false},
       iwsPixel,
       5,
       5.5,
       1,
       0,
       0},
      {"no item, no curve", 0, 10, {false, false, false, false}, iwsPixel, 0, 0, 0, 0, -1},
      {"fitted lifetimes of a fixed fit are markers",
       0,
       10,
       {false, false, false, true},
       iwsPixel,
       0,
       0,
       0,
       n,
       -1},
      {"fast lifetime and amplitude average",
       0,
       10,
       {true, true, false, false},
       iwsPixel,
       0.001,
       10,
       2,
       0,
       48},
  };
  for (const auto& c : cases) {
    for (int32_t i = 0; i < 4; ++i) w.FHistoSelector->SetSelected(i, c.Items[static_cast<size_t>(i)]);
    w.FHistoSelector->SetImageWeightingScheme(c.Weight);
    w.FHistoSelector->SetHistoMin(c.Min);
    w.FHistoSelector->SetHistoMax(c.Max);
    w.UpdateHistogrammer(false);
    const THistogrammer& h = *w.Histogrammer(false);
    ASSERT_EQ(h.GetNumX(), c.Parameters) << c.Name;
    EXPECT_DOUBLE_EQ(MarginalSum(h), c.Sum) << c.Name;
    if (c.Parameters > 0) {
      EXPECT_DOUBLE_EQ(h.GetXPar(0)->FParFrom, c.From) << c.Name;
      EXPECT_NEAR(h.GetXPar(0)->FParTo, c.To, 1e-12) << c.Name;
      EXPECT_NEAR(w.FHistoSelector->HistoMax(), c.To, 1e-9) << c.Name;
    }
    const auto markers = HistoPlotVisibleMarkers(*w.FHistoPlot);
    ASSERT_EQ(static_cast<int32_t>(markers.size()), c.Markers) << c.Name;
    for (int32_t i = 0; i < c.Markers; ++i) {
      const double tau = model->GetFLifetime(i) * 1e9;
      EXPECT_NEAR(markers[static_cast<size_t>(i)].first, tau, 1e-6) << c.Name;
      char label[64];
      std::snprintf(label, sizeof label, "t [%d]: %.2f ns", i + 1, tau);
      EXPECT_EQ(markers[static_cast<size_t>(i)].second, label) << c.Name;
    }
  }
  // The ROI page counts only pixels of the image ROI: without one, none.
  w.FHistoSelector->SetSelected(0, true);
  w.FHistoSelector->SetImageWeightingScheme(iwsPixel);
  w.UpdateHistogrammer(true);
  EXPECT_DOUBLE_EQ(MarginalSum(*w.Histogrammer(true)), 0);
}

TEST_F(FLIMAnalysisWinLoad, ThePhasorPlotsShowTheFittedLifetimesAtTheHarmonicsFrequency) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  ASSERT_GE(phasor->Harmonics(), 1);
  // 40 MHz in 1000 channels of 25 ps.
  EXPECT_DOUBLE_EQ(PhasorPlotSyncInHz(*w.FPhasorHistPlot), 40e6 * phasor->Harmonics());
  const int32_t n = frame->NumExp();
  TModelDataExp* model = frame->GetDecayData(0)->OverallFit()->GetModelData(n - 1);
  const std::vector<double>& lifetimes = PhasorPlotLifetimes(*w.FPhasorHistPlot);
  ASSERT_EQ(static_cast<int32_t>(lifetimes.size()), n);
  for (int32_t i = 0; i < n; ++i)
    EXPECT_NEAR(lifetimes[static_cast<size_t>(i)], model->GetFLifetime(i), 1e-15);
  // Without an ROI fit the ROI page's histogram marks nothing; in pattern mode neither does.
  w.CalcPhasorHist(dePhasorROI);
  EXPECT_TRUE(PhasorPlotLifetimes(*w.FPhasorHistPlotROI).empty());
  w.FFitterMethod = fmPattern;
  w.CalcPhasorHist(dePhasor);
  EXPECT_TRUE(PhasorPlotLifetimes(*w.FPhasorHistPlot).empty());
}

// The planted checkerboard: odd pixels decay with 16 bins (0.4 ns), even ones with 4 (0.1 ns).
// A phasor ROI around one population selects exactly its pixels; one around none disables the
// ROI page again.
TEST_F(FLIMAnalysisWinLoad, APhasorROISelectsThePixelsWhosePhasorLiesInIt) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const struct {
    const char* Name;
    double GMin, GMax, SMin, SMax;
    std::function<bool(int32_t, int32_t)> Selected;
    bool ROIPage;
  } cases[] = {
      {"the slow population", 0.75, 0.95, 0.25, 0.45, [](int32_t x, int32_t y) { return (x + y) % 2 == 1; },
       true},
      {"the fast population", 0.95, 1.05, 0.0, 0.2, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; },
       true},
      {"no phasor inside", 0.1, 0.2, 0.0, 0.05, [](int32_t, int32_t) { return false; }, false},
  };
  for (const auto& c : cases) {
    TROIElementList* list = HistoPlotROIGrid(*w.FPhasorHistPlot, 0, 0);
    ASSERT_NE(list, nullptr);
    auto rect = std::make_unique<TROIRectangle>();
    rect->SetXMin(c.GMin);
    rect->SetXMax(c.GMax);
    rect->SetYMin(c.SMin);
    rect->SetYMax(c.SMax);
    const int32_t active = HistoPlotActiveROIIdx(*w.FPhasorHistPlot);
    while (list->Count() <= active) list->Add(nullptr);
    list->SetItems(active, std::move(rect));
    w.ROIChangeFrom(dePhasor);
    const auto& mask = w.FImageViewer->ROIMask();
    ASSERT_EQ(mask.size(), 8u) << c.Name;
    for (int32_t x = 0; x < 8; ++x)
      for (int32_t y = 0; y < 6; ++y)
        EXPECT_EQ(mask[static_cast<size_t>(x)][static_cast<size_t>(y)], c.Selected(x, y))
            << c.Name << " " << x << ", " << y;
    EXPECT_EQ(w.TabROI->isEnabled(), c.ROIPage) << c.Name;
    EXPECT_EQ(w.PageControl1->currentIndex(), c.ROIPage ? 1 : 0) << c.Name;
    TDecayData* data = frame->GetDecayData(0);
    const bool fitted = data->ROIDecayFitListCount() > 0 && data->GetListEntry(0)->ROIInitFit();
    EXPECT_EQ(fitted, c.ROIPage) << c.Name;
    // The ROI page's phasor marks the ROI fit's lifetimes.
    EXPECT_EQ(PhasorPlotLifetimes(*w.FPhasorHistPlotROI).empty(), !c.ROIPage) << c.Name;
  }
  // On the ROI page a phasor ROI narrows the image ROI: around both populations it keeps the
  // slow one selected before, and no more.
  TROIElementList* all = HistoPlotROIGrid(*w.FPhasorHistPlot, 0, 0);
  auto slow = std::make_unique<TROIRectangle>();
  slow->SetXMin(0.75);
  slow->SetXMax(0.95);
  slow->SetYMin(0.25);
  slow->SetYMax(0.45);
  all->SetItems(HistoPlotActiveROIIdx(*w.FPhasorHistPlot), std::move(slow));
  w.ROIChangeFrom(dePhasor);
  TROIElementList* roi = HistoPlotROIGrid(*w.FPhasorHistPlotROI, 0, 0);
  ASSERT_NE(roi, nullptr);
  auto both = std::make_unique<TROIRectangle>();
  both->SetXMin(0.5);
  both->SetXMax(1.05);
  both->SetYMin(0.0);
  both->SetYMax(0.5);
  const int32_t active = HistoPlotActiveROIIdx(*w.FPhasorHistPlotROI);
  while (roi->Count() <= active) roi->Add(nullptr);
  roi->SetItems(active, std::move(both));
  w.ROIChangeFrom(dePhasorROI);
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y)
      EXPECT_EQ(w.FImageViewer->ROIMask()[static_cast<size_t>(x)][static_cast<size_t>(y)], (x + y) % 2 == 1)
          << x << ", " << y;
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);
}

// The read-out of a pixel: its decay per bin width, the model of the fit on the 40 channels of
// its mask with residuals divided by the root of the model (of 0.1 below it), and the
// chi-square over the channels less the parameters (n + 1 fixed, 2n + 1 variable).
TEST_F(FLIMAnalysisWinLoad, APixelsDecayShowsWithTheModelOfTheFitAndItsChiSquare) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  const struct {
    const char* Node;
    int32_t Parameters;
  } cases[] = {
      {"FIXED LIFETIMES|2 LIFETIMES", 3},
      {"VARIABLE LIFETIMES|2 LIFETIMES", 5},
  };
  for (const auto& c : cases) {
    w.FitModelConfigChange(Node(w, c.Node));
    WaitForFit(w);
    TImageFrame* frame = w.GetIndexedFrame(-1);
    auto* flim = GetAnaInterface<TFLIM>(frame, 0);
    ASSERT_NE(flim, nullptr) << c.Node;
    ASSERT_EQ(flim->NumExp(), 2) << c.Node;
    std::vector<int32_t> mask(128, 0);
    std::fill(mask.begin(), mask.begin() + 40, 1);
    flim->SetDecayMask(mask);

    w.ViewOverPixel(3, 2);
    EXPECT_TRUE(PanelWidget(w.FPlotFitVisu)->isHidden()) << c.Node;
    const TFitPlotData& p = w.OverallInitPlot;
    const TOFBHistogram& counts = w.ActivePixelDecayCache()->Histogram(2, 3);
    ASSERT_EQ(p.Decay->NumPoints(), 128) << c.Node;
    for (int32_t k = 0; k < 128; ++k)
      EXPECT_DOUBLE_EQ(p.Decay->GetY(k),
                       counts.Data[static_cast<size_t>(k)] / double(w.FOverallDecayBinWidth[k]));
    ASSERT_EQ(p.Fit->NumPoints(), 40) << c.Node;
    double chi = 0, modelled = 0, photons = 0;
    int32_t floored = 0;
    for (int32_t k = 0; k < 40; ++k) {
      const double m = p.Fit->GetY(k) * w.FOverallDecayBinWidth[k], n = counts.Data[static_cast<size_t>(k)];
      floored += m < 0.1;
      EXPECT_NEAR(p.Resids->GetY(k), (n - m) / std::sqrt(std::max(m, 0.1)), 1e-6) << c.Node << " " << k;
      chi += p.Resids->GetY(k) * p.Resids->GetY(k);
      modelled += m;
      photons += n;
    }
    // The rise lies before the decay: its channels hold (nearly) no model.
    EXPECT_GT(floored, 0) << c.Node;
    EXPECT_NEAR(p.Plot->ChiSquare(), chi / (40 - c.Parameters), 1e-9) << c.Node;
    // The model is the pixel's fit: it holds the pixel's photons.
    EXPECT_NEAR(modelled, photons, 0.1 * photons) << c.Node;
    w.ViewOverPixel(-1, -1);
    EXPECT_FALSE(PanelWidget(w.FPlotFitVisu)->isHidden()) << c.Node;
  }
  // Without the decay cache the pixel's line comes from the photon file: the same counts.
  std::vector<double> fromCache;
  w.ViewOverPixel(3, 2);
  for (int32_t k = 0; k < w.OverallInitPlot.Decay->NumPoints(); ++k)
    fromCache.push_back(w.OverallInitPlot.Decay->GetY(k));
  auto caches = std::move(w.FPixelDecayCaches);
  w.FPixelDecayCaches.clear();
  ASSERT_EQ(w.ActivePixelDecayCache(), nullptr);
  w.OverallInitPlot.Decay->Clear();
  w.ViewOverPixel(3, 2);
  ASSERT_EQ(w.OverallInitPlot.Decay->NumPoints(), static_cast<int32_t>(fromCache.size()));
  for (int32_t k = 0; k < w.OverallInitPlot.Decay->NumPoints(); ++k)
    EXPECT_DOUBLE_EQ(w.OverallInitPlot.Decay->GetY(k), fromCache[static_cast<size_t>(k)]) << k;
  w.FPixelDecayCaches = std::move(caches);
  // The pointer over the picture reads its pixel out.
  w.resize(1600, 1000);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.OverallInitPlot.Decay->Clear();
  (void)w.FImageViewer->View()->grab();  // lays the views out
  TRepresentation* rep = w.FImageViewer->GetRespresentation(0);
  const QPoint over(rep->XToScreen(5), rep->YToScreen(1));
  QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(w.FImageViewer->View()->mapToGlobal(over)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.FImageViewer->View(), &move);
  const TOFBHistogram& under = w.ActivePixelDecayCache()->Histogram(1, 5);
  ASSERT_EQ(w.OverallInitPlot.Decay->NumPoints(), 128);
  for (int32_t k = 0; k < 128; ++k)
    EXPECT_DOUBLE_EQ(w.OverallInitPlot.Decay->GetY(k) * w.FOverallDecayBinWidth[k],
                     under.Data[static_cast<size_t>(k)]);

  // "Show Full Statistics" gives the decay plot the uncorrected decay of the initial fit too.
  QTest::mouseClick(w.CheckBoxFullStats, Qt::LeftButton, {}, QPoint(8, w.CheckBoxFullStats->height() / 2));
  ASSERT_TRUE(w.CheckBoxFullStats->isChecked());
  ASSERT_GT(w.FFitVisu->OrgCurve()->NumPoints(), 0);
  EXPECT_EQ(w.OverallInitPlot.OrgDecay->NumPoints(), w.FFitVisu->OrgCurve()->NumPoints());
  QTest::mouseClick(w.CheckBoxFullStats, Qt::LeftButton, {}, QPoint(8, w.CheckBoxFullStats->height() / 2));
  EXPECT_EQ(w.OverallInitPlot.OrgDecay->NumPoints(), 0);

  // Only the integrated frame has pixel decays.
  w.OverallInitPlot.Decay->Clear();
  w.FFrames->Add(std::make_unique<TImageFrame>());
  w.FFrames->SetActiveFrame(0);
  w.ViewOverPixel(3, 2);
  EXPECT_EQ(w.OverallInitPlot.Decay->NumPoints(), 0);
  EXPECT_TRUE(PanelWidget(w.FPlotFitVisu)->isHidden());
}

// A histogram selection (item 1, 0.1 .. 0.8, 60 bins) and one ROI on the lifetime histogram
// (0.1 .. 0.3), the phasor plot (0.75 .. 0.95, 0.25 .. 0.45) and the viewer (2 .. 4, 1 .. 3).
void StoreSelectionAndROIs(TVMRObject* res) {
  TStoredAnalysis S(res);
  S.SetHistoSel(0, 0, {0.1, 0.8, 60, {false, true, false, false}, false});
  S.SetNumROIs(1);
  TROIRange range;
  range.SetXMin(0.1);
  range.SetXMax(0.3);
  S.SetROIElement(0, 1, 0, &range);
  TROIRectangle phasor;
  phasor.SetXMin(0.75);
  phasor.SetXMax(0.95);
  phasor.SetYMin(0.25);
  phasor.SetYMax(0.45);
  S.SetROIElement(0, 3, 0, &phasor);
  TROIRectangle image;
  image.SetXMin(2);
  image.SetXMax(4);
  image.SetYMin(1);
  image.SetYMax(3);
  S.SetROIElement(0, 5, 0, &image);
}

// A stored analysis gives its histogram selection back to the selector and its ROIs back to the
// lifetime histogram, the phasor plot and the viewer, whose ROI the ROI page then fits.
TEST_F(FLIMAnalysisWinLoad, AStoredAnalysisRestoresItsHistogramSelectionAndROIs) {
  int32_t layers = 0, n = 0;
  TVMRObject* stored =
      StoreAnalysis(layers, n, [](TFLIMAnalysisWin&, TVMRObject* res) { StoreSelectionAndROIs(res); });
  ASSERT_NE(stored, nullptr);
  TFLIMAnalysisWin r;
  ASSERT_TRUE(r.LoadByVMR(stored)) << r.LastError();
  EXPECT_DOUBLE_EQ(r.FHistoSelector->HistoMin(), 0.1);
  EXPECT_DOUBLE_EQ(r.FHistoSelector->HistoMax(), 0.8);
  EXPECT_EQ(r.FHistoSelector->HistoBin(), 60);
  EXPECT_EQ(r.FHistoSelector->ImageWeightingScheme(), iwsPixel);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.FHistoSelector->GetSelected(i), i == 1) << i;
  // The histogram follows the selection: the amplitude-weighted average lifetime, 60 bins.
  ASSERT_EQ(r.Histogrammer(false)->GetNumX(), 1);
  EXPECT_EQ(r.Histogrammer(false)->GetXPar(0)->NumBins(), 60);

  auto* histoROI = dynamic_cast<TROIRange*>(HistoPlotROIGrid(*r.FHistoPlot, 0, -1)->Items(0));
  ASSERT_NE(histoROI, nullptr);
  EXPECT_DOUBLE_EQ(histoROI->XMax(), 0.3);
  EXPECT_NE(dynamic_cast<TROIRectangle*>(HistoPlotROIGrid(*r.FPhasorHistPlot, 0, 0)->Items(0)), nullptr);
  ASSERT_NE(dynamic_cast<TROIRectangle*>(r.FImageViewer->VectorROI().Items(0)), nullptr);
  const auto& mask = r.FImageViewer->ROIMask();
  ASSERT_EQ(mask.size(), 8u);
  const TBoolMatrix bits = r.FFrames->ROIs().GetBitField(0);
  ASSERT_EQ(bits.size(), 8u);
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 3;
      EXPECT_EQ(mask[static_cast<size_t>(x)][static_cast<size_t>(y)], inside) << x << ", " << y;
      EXPECT_EQ(bits[static_cast<size_t>(x)][static_cast<size_t>(y)], inside) << x << ", " << y;
    }
  EXPECT_TRUE(r.TabROI->isEnabled());
  EXPECT_FALSE(r.GetChanged());
  EXPECT_TRUE(Messages.empty());
}

// A range on the whole image's lifetime histogram keeps the pixels whose values of every
// selected layer lie in it; on the ROI page's histogram it narrows the ROI.
TEST_F(FLIMAnalysisWinLoad, ALifetimeHistogramRangeSelectsThePixelsInsideForEverySelectedLayer) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const TImageLayer* fast = GetAnaInterface<TFastFLIM>(frame, 0)->GetFastLT();
  const TImageLayer* average = GetAnaInterface<TFLIM>(frame, 0)->GetALT();
  ASSERT_NE(average, nullptr);
  for (int32_t i = 0; i < 4; ++i) w.FHistoSelector->SetSelected(i, i < 2);
  w.UpdateHistogrammer(false);
  // From the median of each pixel's lower value of the two layers to the highest value: about
  // half the pixels lie inside for both.
  std::vector<double> lower;
  double high = 0;
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const double f = w.GetValXY(fast, x, y), a = w.GetValXY(average, x, y);
      lower.push_back(std::min(f, a));
      high = std::max({high, f, a});
    }
  std::sort(lower.begin(), lower.end());
  const double low = lower[lower.size() / 2];
  auto place = [](THistogramPlot* plot, double from, double to) {
    TROIElementList* list = HistoPlotROIGrid(*plot, 0, -1);
    auto range = std::make_unique<TROIRange>();
    range->SetXMin(from);
    range->SetXMax(to);
    const int32_t active = HistoPlotActiveROIIdx(*plot);
    while (list->Count() <= active) list->Add(nullptr);
    list->SetItems(active, std::move(range));
  };
  auto inside = [&](const TImageLayer* l, int32_t x, int32_t y, double from, double to) {
    const double v = w.GetValXY(l, x, y);
    return v >= from && v <= to;
  };
  place(w.FHistoPlot, low, high);
  w.ROIChangeFrom(deMargDist);
  int32_t selected = 0;
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const bool expected = inside(fast, x, y, low, high) && inside(average, x, y, low, high);
      selected += expected;
      EXPECT_EQ(w.FImageViewer->ROIMask()[static_cast<size_t>(x)][static_cast<size_t>(y)], expected)
          << x << ", " << y;
    }
  ASSERT_GT(selected, 0);
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);

  // The ROI page's range narrows: only the upper half of the range stays.
  const double mid = (low + high) / 2;
  place(w.FHistoPlotROI, mid, high);
  w.ROIChangeFrom(deMargDistROI);
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const bool expected = inside(fast, x, y, low, high) && inside(average, x, y, low, high) &&
                            inside(fast, x, y, mid, high) && inside(average, x, y, mid, high);
      EXPECT_EQ(w.FImageViewer->ROIMask()[static_cast<size_t>(x)][static_cast<size_t>(y)], expected)
          << x << ", " << y;
    }
}

// ---- saving ---------------------------------------------------------------------------------

// What the reopening of a saved analysis must show, handed to the child process as text.
struct TSavedState {
  int32_t Layers = 0, NumExp = 0, Harmonics = 0;
  std::string Encode() const {
    return std::to_string(Layers) + " " + std::to_string(NumExp) + " " + std::to_string(Harmonics);
  }
  static TSavedState Decode(const std::string& text) {
    TSavedState s;
    std::sscanf(text.c_str(), "%d %d %d", &s.Layers, &s.NumExp, &s.Harmonics);
    return s;
  }
};

constexpr const char* kReopenFolder = "VSK_FLIM_REOPEN_FOLDER";
constexpr const char* kReopenState = "VSK_FLIM_REOPEN_STATE";

// Runs in a process of its own, started by the test below: the saved analysis of the folder
// opens with every stored state, without a new fit or phasor.
TEST_F(FLIMAnalysisWinLoad, ReopenInChildProcess) {
  const char* folder = std::getenv(kReopenFolder);
  if (!folder) GTEST_SKIP() << "run by TheSavedAnalysisReopensUnchangedInANewProcess";
  const TSavedState expected = TSavedState::Decode(std::getenv(kReopenState));
  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  const auto saved = SavedAnalyses(*catalog, "Second save");
  ASSERT_EQ(saved.size(), 1u);
  TVMRObject* res = saved[0];
  // The lifetime histogram reads back from the file with its marginals.
  auto* histos = TStoredAnalysis(res).Histos(0, 0);
  ASSERT_NE(histos, nullptr);
  EXPECT_GT(histos->NumValues(), 0);
  ASSERT_GT(histos->NumXParams(), 0);
  EXPECT_EQ(histos->GetXMarginalDistribution(0).size(), static_cast<size_t>(histos->GetXNumBins(0)));
  // Not ISM data: no reassignment.
  EXPECT_EQ(res->GetParameter("ReassignmentVectorX", 0, false, false), nullptr);
  EXPECT_EQ(res->GetParameter("IsReassignedImage", -1, false, false), nullptr);

  TFLIMAnalysisWin r;
  ASSERT_TRUE(r.LoadByVMR(res)) << r.LastError();
  WaitForFit(r);
  EXPECT_EQ(r.FFitStarts, 0);
  TImageFrame* frame = r.GetIndexedFrame(-1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Count(), expected.Layers);
  EXPECT_EQ(r.NodeStatus(TFLIMAnalysisWin::FixedNodePath(expected.NumExp)), csDone);
  EXPECT_EQ(r.NodeStatus("PHASOR"), csDone);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  EXPECT_EQ(phasor->Harmonics(), expected.Harmonics);

  EXPECT_DOUBLE_EQ(r.FHistoSelector->HistoMin(), 0.1);
  EXPECT_DOUBLE_EQ(r.FHistoSelector->HistoMax(), 0.8);
  EXPECT_EQ(r.FHistoSelector->HistoBin(), 60);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.FHistoSelector->GetSelected(i), i == 1) << i;
  // Display elements 1, 3 and 5.
  auto* range = dynamic_cast<TROIRange*>(HistoPlotROIGrid(*r.FHistoPlot, 0, -1)->Items(0));
  ASSERT_NE(range, nullptr);
  EXPECT_DOUBLE_EQ(range->XMax(), 0.3);
  auto* phasorROI = dynamic_cast<TROIRectangle*>(HistoPlotROIGrid(*r.FPhasorHistPlot, 0, 0)->Items(0));
  ASSERT_NE(phasorROI, nullptr);
  EXPECT_DOUBLE_EQ(phasorROI->XMin(), 0.75);
  auto* image = dynamic_cast<TROIRectangle*>(r.FImageViewer->VectorROI().Items(0));
  ASSERT_NE(image, nullptr);
  EXPECT_DOUBLE_EQ(image->XMax(), 4);
  EXPECT_FALSE(r.GetChanged());
}

TEST_F(FLIMAnalysisWinLoad, TheSavedAnalysisReopensUnchangedInANewProcess) {
  int32_t layers = 0, n = 0;
  TVMRObject* stored = StoreAnalysis(layers, n, [](TFLIMAnalysisWin&, TVMRObject* res) {
    StoreSelectionAndROIs(res);
    res->SetParameter("PhasorHarmonics", -1, htInt8, 3);
  });
  ASSERT_NE(stored, nullptr);
  TSavedState state;
  {
    TFLIMAnalysisWin w;
    ASSERT_TRUE(w.LoadByVMR(stored)) << w.LastError();
    WaitForFit(w);
    TImageFrame* frame = w.GetIndexedFrame(-1);
    auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
    ASSERT_NE(phasor, nullptr);
    ASSERT_EQ(phasor->Harmonics(), 3);
    state = {frame->Count(), n, phasor->Harmonics()};
    w.SaveData("First save");
    w.SaveData("Second save");
    // The lifetime histogram of the integrated frame as it stood, parameter by parameter.
    const THistogrammer* h = frame->Histogrammer();
    ASSERT_NE(h, nullptr);
    ASSERT_GT(h->GetNumValues(), 0);
    ASSERT_GT(h->GetNumX(), 0);
    auto* histos = TStoredAnalysis(SavedAnalyses(*Catalog, "First save").at(0)).Histos(0, 0);
    ASSERT_NE(histos, nullptr);
    EXPECT_EQ(histos->Name(), "Histogrammer_0_0");
    EXPECT_EQ(histos->NumValues(), h->GetNumValues());
    EXPECT_EQ(histos->AnalysisType(), atFLIM);
    EXPECT_EQ(histos->NumXParams(), h->GetNumX());
    EXPECT_EQ(histos->NumYParams(), h->GetNumY());
    EXPECT_EQ(histos->WeightParIdx(), h->GetWeightRecord().IsSet ? h->GetWeightRecord().ParIndex : -1);
    for (int32_t j = 0; j < h->GetNumX(); ++j) {
      const THistogramParameter& p = *h->GetXPar(j);
      EXPECT_EQ(histos->GetXParName(j), p.FName) << j;
      EXPECT_FLOAT_EQ(histos->GetXParFrom(j), static_cast<float>(p.FParFrom)) << j;
      EXPECT_FLOAT_EQ(histos->GetXParTo(j), static_cast<float>(p.FParTo)) << j;
      ASSERT_EQ(histos->GetXNumBins(j), p.GetNumBins()) << j;
      const std::vector<double> marginal = histos->GetXMarginalDistribution(j);
      ASSERT_EQ(marginal.size(), static_cast<size_t>(p.GetNumBins())) << j;
      for (int32_t b = 0; b < p.GetNumBins(); ++b)
        EXPECT_DOUBLE_EQ(marginal[static_cast<size_t>(b)], p.GetMargDistr(b)) << j << " " << b;
    }
    // A frame whose histogram holds nothing stores none.
    EXPECT_EQ(TStoredAnalysis(SavedAnalyses(*Catalog, "First save").at(0)).Histos(1, 0), nullptr);
    // Two saves, two objects.
    EXPECT_EQ(SavedAnalyses(*Catalog, "First save").size(), 1u);
    EXPECT_EQ(SavedAnalyses(*Catalog, "Second save").size(), 1u);
    EXPECT_FALSE(w.GetChanged());
  }
  test::RunTestInChild({{kReopenFolder, Catalog->BaseFolder()}, {kReopenState, state.Encode()}},
                       "FLIMAnalysisWinLoad.ReopenInChildProcess", kFLIMWaitCap, {},
                       {"--gtest_also_run_disabled_tests"});
}

// The variable-lifetime fit holds each pixel's background at its share of the whole image's; the
// control beside the method frees it, shows only for variable lifetimes, and is stored with the
// analysis: a reopened analysis restores it, one stored without it opens with the default.
TEST_F(FLIMAnalysisWinLoad, TheFreeBackgroundChoiceShowsForVariableLifetimesAndIsStoredWithTheAnalysis) {
  TFLIMAnalysisWin w;
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  QCheckBox* box = w.CheckBoxFLIMFreeBkgr;
  ASSERT_NE(box, nullptr);
  ClickNode(w, TFLIMAnalysisWin::VariableNodePath(1));
  WaitForFit(w);
  ASSERT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isChecked());
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const auto backgrounds = [frame] {
    auto* flim = GetAnaInterface<TFLIM>(frame, 0);
    std::vector<float> v;
    if (flim && flim->GetBkgr())
      for (const auto& col : flim->GetBkgr()->Data()) v.insert(v.end(), col.begin(), col.end());
    return v;
  };
  auto* flim = GetAnaInterface<TFLIM>(frame, 0);
  ASSERT_NE(flim, nullptr);
  EXPECT_FALSE(flim->FreeBackground());
  // Held: one value in every pixel.
  std::vector<float> held = backgrounds();
  ASSERT_EQ(held.size(), 48u);
  EXPECT_EQ(std::count(held.begin(), held.end(), held[0]), 48);

  // Freed with the control and the panel's Update: each pixel its own.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  ASSERT_TRUE(box->isChecked());
  QTest::mouseClick(w.Button3, Qt::LeftButton);
  WaitForFit(w);
  flim = GetAnaInterface<TFLIM>(frame, 0);
  ASSERT_NE(flim, nullptr);
  EXPECT_TRUE(flim->FreeBackground());
  const std::vector<float> free = backgrounds();
  ASSERT_EQ(free.size(), 48u);
  EXPECT_LT(std::count(free.begin(), free.end(), free[0]), 48);
  // The fixed lifetimes fit the background with the amplitudes: no choice there.
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(1));
  WaitForFit(w);
  EXPECT_TRUE(w.CheckBoxFLIMPositive->isVisible());
  EXPECT_FALSE(box->isVisible());
  ClickNode(w, TFLIMAnalysisWin::VariableNodePath(1));
  WaitForFit(w);

  w.SaveData("Free background");
  const auto saved = SavedAnalyses(*Catalog, "Free background");
  ASSERT_EQ(saved.size(), 1u);
  {
    TFLIMAnalysisWin r;
    ASSERT_TRUE(r.LoadByVMR(saved[0])) << r.LastError();
    WaitForFit(r);
    EXPECT_TRUE(r.CheckBoxFLIMFreeBkgr->isChecked());
    auto* restored = GetAnaInterface<TFLIM>(r.GetIndexedFrame(-1), 0);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->FreeBackground());
  }
  // An analysis stored before the choice existed.
  int32_t layers = 0, n = 0;
  TVMRObject* old = StoreAnalysis(layers, n);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->GetParameter("FLIMFreeBkgr", -1, false, false), nullptr);
  TFLIMAnalysisWin r;
  ASSERT_TRUE(r.LoadByVMR(old)) << r.LastError();
  WaitForFit(r);
  EXPECT_FALSE(r.CheckBoxFLIMFreeBkgr->isChecked());
}

constexpr const char* kSameFitsFile = "VSK_FLIM_SAME_FITS";

// Runs in a process of its own, started by the test below.
TEST_F(FLIMAnalysisWinLoad, SameFitsInChildProcess) {
  const char* file = std::getenv(kSameFitsFile);
  if (!file) GTEST_SKIP() << "run by ALiveResultShowsTheSameFitsOnEveryOpenAndInAnotherProcess";
  std::ifstream in(file);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  EXPECT_EQ(test::ShownFits(*w.GetIndexedFrame(-1)), expected);
}

// The whole-image fit starts its models of several components from random lifetimes: drawn from
// the decay, every open of the same photons shows the same fits, in this process and another.
TEST_F(FLIMAnalysisWinLoad, ALiveResultShowsTheSameFitsOnEveryOpenAndInAnotherProcess) {
  std::string first;
  for (int open = 0; open < 2; ++open) {
    TFLIMAnalysisWin w;
    ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
    WaitForFit(w);
    const std::string shown = test::ShownFits(*w.GetIndexedFrame(-1));
    ASSERT_NE(shown.find("A[1]"), std::string::npos) << shown;
    if (open == 0)
      first = shown;
    else
      EXPECT_EQ(shown, first);
  }
  const std::string file = Path("fits.txt");
  std::ofstream(file) << first;
  test::RunTestInChild({{kSameFitsFile, file}}, "FLIMAnalysisWinLoad.SameFitsInChildProcess", kFLIMWaitCap);
}

// A save right after a fixed fit takes the clustering of that fit, waiting for it, and the
// frame keeps a copy of its own.
TEST_F(FLIMAnalysisWinLoad, ASaveDuringClusteringWaitsAndStoresItsResult) {
  TFLIMAnalysisWin w;
  // Enough pixels for the clustering to find its clusters.
  ASSERT_TRUE(w.LoadByVMR(LiveResult(true, true, 24, 24))) << w.LastError();
  WaitForFit(w);
  ASSERT_NE(w.FClusterThread, nullptr);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  EXPECT_EQ(frame->ClusterResult(), nullptr);
  w.SaveData("Clustered");
  EXPECT_TRUE(w.FClusterThread->ClusteringReady());
  ASSERT_NE(frame->ClusterResult(), nullptr);
  EXPECT_EQ(frame->ClusterResult()->Frame(), frame);
  const auto saved = SavedAnalyses(*Catalog, "Clustered");
  ASSERT_EQ(saved.size(), 1u);
  std::unique_ptr<TClusterResult> stored = ExtSWFLIMClusterResult(saved[0], 0, 0);
  ASSERT_NE(stored, nullptr);
  for (int32_t s = TClusterResult::NumSpeciesMin(); s <= TClusterResult::NumSpeciesMax(); ++s)
    EXPECT_EQ(stored->GetPatterns(s), frame->ClusterResult()->GetPatterns(s)) << s << " species";
  // The lifetime model curve carries the method and the fit's components.
  std::string method;
  EXPECT_TRUE(saved[0]->GetParameterAsString("FitterMethod", method, -1, false));
  EXPECT_EQ(method, TAnalysisImagingBaseForm::FitterMethodAsString(frame->FitterMethod()));
  TVMRFittedCurveIRF* model = TStoredAnalysis(saved[0]).ModelData(0, 0, 1, 0, false);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Name(), "ModelData_0_0_1_0");
  EXPECT_EQ(model->GetNumExponent(), frame->NumExp());
  EXPECT_EQ(saved[0]->GetParameter("IsReassignedImage", -1, false, false), nullptr);
  {
    // Reopened, the stored clustering lets a pattern fit start without a new one.
    TFLIMAnalysisWin r;
    ASSERT_TRUE(r.LoadByVMR(saved[0])) << r.LastError();
    EXPECT_EQ(r.FClusteringState, csPattMatAllowedLoaded);
    ASSERT_NE(r.GetIndexedFrame(-1)->ClusterResult(), nullptr);
    EXPECT_EQ(r.GetIndexedFrame(-1)->ClusterResult()->GetPatterns(2), frame->ClusterResult()->GetPatterns(2));
  }

  // ISM data keep the vectors in use with the analysis.
  w.FFirstISMTCSPCChannel = 2;
  for (int32_t i = 0; i < 23; ++i) w.FISMRAVec[static_cast<size_t>(i)] = {0.5 * i, -0.25 * i};
  w.SaveData("ISM");
  const auto ism = SavedAnalyses(*Catalog, "ISM");
  ASSERT_EQ(ism.size(), 1u);
  const auto vectors = FLIMResultReassignVector(ism[0]);
  ASSERT_EQ(vectors.size(), 23u);
  EXPECT_DOUBLE_EQ(vectors[22].first, 11);
  EXPECT_DOUBLE_EQ(vectors[22].second, -5.5);
  bool reassigned = false;
  EXPECT_TRUE(ism[0]->GetParameterAsBool("IsReassignedImage", reassigned, -1, false));
  EXPECT_TRUE(reassigned);
}

// ---- pattern matching -----------------------------------------------------------------------

// The planted image holds two species (4 and 16 bins, alternating): two patterns label its
// pixels by their species, and the decay plot shows both patterns over the fit range.
TEST_F(FLIMAnalysisWinLoad, TwoPatternsLabelThePlantedSpeciesAndShowOneViewPerCluster) {
  // Enough pixels for a clustering of up to six clusters.
  constexpr int32_t kW = 24, kH = 24;
  TFLIMAnalysisWin w;
  w.resize(1200, 800);
  ASSERT_TRUE(w.LoadByVMR(LiveResult(true, true, kW, kH))) << w.LastError();
  WaitForFit(w);
  // The patterns come from the clustering of the fixed fit's amplitudes. The window's own choice
  // of components (the smallest chi-square of one to three, from random starts) may take a third
  // that two species do not need, or only one; two species want the two-component fit.
  ClickNode(w, TFLIMAnalysisWin::FixedNodePath(2));
  WaitForFit(w);
  ASSERT_EQ(w.GetIndexedFrame(-1)->NumExp(), 2);
  ClickNode(w, TFLIMAnalysisWin::PatternNodePath(2));
  WaitForFit(w);
  ASSERT_TRUE(Messages.empty()) << Messages[0];
  EXPECT_EQ(w.FClusteringState, csPattMatDone);
  EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::PatternNodePath(2)), csDone);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* cluster = GetAnaInterface<TCluster>(frame, 0);
  ASSERT_NE(cluster, nullptr);
  ASSERT_EQ(cluster->NumSpecies(), 2);
  const TImageLayer* a = cluster->GetPat(0);
  const TImageLayer* b = cluster->GetPat(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Which pattern is which species is the clustering's choice: count the better mapping.
  int32_t same = 0, total = 0;
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < kH; ++y) {
      const bool slow = Planted(x, y).Tau > 8;
      const bool first = a->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] >
                         b->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
      same += slow == first;
      ++total;
    }
  const int32_t right = std::max(same, total - same);
  EXPECT_GE(right, static_cast<int32_t>(std::ceil(0.95 * total))) << right << " of " << total;
  // One view per cluster, minimized.
  int32_t views = 0;
  for (int32_t i = 0; i < w.FImageViewer->NumRepresentations(); ++i)
    if (w.FImageViewer->GetRespresentation(i)->Title().rfind("ClusterLT[", 0) == 0) {
      ++views;
      EXPECT_TRUE(w.FImageViewer->GetRespresentation(i)->Minimized());
    }
  EXPECT_EQ(views, cluster->NumCluster());
  // Each pattern on the decay: one point per channel of the cluster mask.
  const int32_t points = frame->ClusterResult()->DecayMaskPoints();
  EXPECT_GT(points, 0);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(w.OverallInitPlot.ScaledPatterns[static_cast<size_t>(i)]->NumPoints(), points) << i;
  EXPECT_EQ(w.OverallInitPlot.ScaledPatterns[2]->NumPoints(), 0);

  // A pixel's read-out shows the pattern model: its background on the background pattern plus
  // each species' amplitude on that species' pattern, over the pattern fit's mask, with the
  // species and the background as the fit's parameters.
  const std::vector<int32_t>& mask = cluster->DecayMask();
  const TSingleMatrix patterns = frame->ClusterResult()->GetPatterns(2);
  const std::vector<float>& bg = frame->ClusterResult()->BGPattern();
  ASSERT_EQ(patterns.size(), 2u);
  ASSERT_EQ(bg.size(), 128u);
  for (const auto& pixel : {std::pair{3, 4}, std::pair{20, 17}}) {
    const int32_t x = pixel.first, y = pixel.second;
    w.ViewOverPixel(x, y);
    const TFitPlotData& p = w.OverallInitPlot;
    const TOFBHistogram& counts = w.ActivePixelDecayCache()->Histogram(y, x);
    auto at = [x, y](const TImageLayer* l) {
      return static_cast<double>(l->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)]);
    };
    ASSERT_EQ(p.Fit->NumPoints(), cluster->DecayMaskPoints()) << x << ", " << y;
    int32_t point = 0;
    double chi = 0, modelled = 0, photons = 0;
    for (int32_t k = 0; k < 128; ++k) {
      if (mask[static_cast<size_t>(k)] <= 0) continue;
      const double m = at(cluster->GetBkgr()) * bg[static_cast<size_t>(k)] +
                       at(a) * patterns[0][static_cast<size_t>(k)] +
                       at(b) * patterns[1][static_cast<size_t>(k)];
      const double width = w.FOverallDecayBinWidth[static_cast<size_t>(k)];
      EXPECT_NEAR(p.Fit->GetY(point) * width, m, 1e-3 * std::max(1.0, m)) << x << ", " << y << " " << k;
      chi += p.Resids->GetY(point) * p.Resids->GetY(point);
      modelled += m;
      photons += counts.Data[static_cast<size_t>(k)];
      ++point;
    }
    EXPECT_NEAR(p.Plot->ChiSquare(), chi / (point - 3), 1e-9) << x << ", " << y;
    // The model is the pixel's own fit: it holds the pixel's photons.
    EXPECT_NEAR(modelled, photons, 0.1 * photons) << x << ", " << y;
    for (TCurve* pattern : p.ScaledPatterns) EXPECT_EQ(pattern->NumPoints(), 0);
  }
}

// Without a clustering (no fixed fit to cluster) a pattern node cannot start.
TEST_F(FLIMAnalysisWinLoad, APatternFitWithoutClusteringFailsAndLeavesTheNodesWithoutState) {
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  w.FreeClusterThread();
  const int32_t starts = w.FFitStarts;
  ClickNode(w, TFLIMAnalysisWin::PatternNodePath(3));
  EXPECT_EQ(Messages, std::vector<std::string>{"Starting pattern matching failed."});
  for (int32_t i = 2; i <= 5; ++i) EXPECT_EQ(w.NodeStatus(TFLIMAnalysisWin::PatternNodePath(i)), csNone) << i;
  EXPECT_EQ(w.FFitStarts, starts);
  EXPECT_TRUE(w.isEnabled());
}

// ---- ISM reassignment vectors ---------------------------------------------------------------

// 256 x 256 pixels: an element counts when its photons exceed 256 in all.
TEST_F(FLIMAnalysisWinISM, TheElementsThatCountAreThoseAboveTheRootOfThePixelCount) {
  const struct {
    const char* Name;
    int64_t Centre, Element3;  // photons of element 11 and element 3; the others 1000
    bool Ignore;
    bool Calculated, Asked;
    std::string Message;
  } cases[] = {
      {"all active", 1000, 1000, false, true, false, ""},
      {"a central element of 100 photons", 100, 1000, true, false, false,
       "The Central ISM-Channel must be active. RA-Vectors cannot be calculated."},
      {"256 photons are too few, aborted", 1000, 256, false, false, true, ""},
      {"257 photons are enough", 1000, 257, false, true, false, ""},
      {"too few, ignored", 1000, 10, true, true, true, ""},
  };
  for (const auto& c : cases) {
    TFLIMAnalysisWin w;
    TFakeRAInput dialog;
    dialog.Grid[5] = {7, 7};
    w.FISMRAForm = &dialog;
    w.FISMIntensityCube.assign(23, std::vector<std::vector<int64_t>>(256, std::vector<int64_t>(256, 0)));
    for (int32_t i = 0; i < 23; ++i)
      w.FISMIntensityCube[static_cast<size_t>(i)][3][4] = i == 11 ? c.Centre : i == 3 ? c.Element3 : 1000;
    // The program's question, answered as the user does.
    bool asked = false;
    TPromptAnswerScope answers([&](const TPromptRequest& r) {
      asked = true;
      EXPECT_EQ(
          r.Text.toStdString(),
          "One or more ISM channels are switched off or could detect too few photons. Continue anyway?");
      EXPECT_EQ(r.Buttons, mbAbort | mbIgnore);
      return ModalResultOf(c.Ignore ? mbIgnore : mbAbort);
    });
    std::vector<bool> correlated;
    TFLIMAnalysisWin::ISMRAVecRun() = [&](const TInt643DMatrix&, int32_t centre,
                                          const std::vector<bool>& corr) -> std::unique_ptr<IISMRAVecRun> {
      EXPECT_EQ(centre, 11);
      correlated = corr;
      return std::make_unique<TFakeRAVecRun>();
    };
    Messages.clear();
    w.CalcNewISMRAVec(nullptr);
    EXPECT_EQ(asked, c.Asked) << c.Name;
    EXPECT_EQ(Messages.empty() ? std::string() : Messages[0], c.Message) << c.Name;
    EXPECT_TRUE(dialog.Enabled) << c.Name;
    EXPECT_EQ(!correlated.empty(), c.Calculated) << c.Name;
    if (c.Calculated) {
      EXPECT_DOUBLE_EQ(dialog.Grid[6].X, 5) << c.Name;
      EXPECT_EQ(correlated[3], c.Element3 > 256) << c.Name;
      // An element that does not count gets no correlation vector.
      EXPECT_DOUBLE_EQ(dialog.Corr[4].X, c.Element3 > 256 ? -3 : 0) << c.Name;
    } else {
      EXPECT_DOUBLE_EQ(dialog.Grid[5].X, 7) << c.Name;
    }
  }
}

// The defaults are the factory's, asked by the scanner's key; a lens moved from its default
// position scales them; without defaults the vectors in use stay and the message names the keys.
TEST_F(FLIMAnalysisWinISM, FactoryDefaultsTakeTheScannerKeyAndTheLensOffset) {
  const std::string devices =
      "<?xml version=\"1.0\"?><Devices>"
      "<Device Name=\"Objective\"><Field ValueString=\"UPLSAPO60XW\"/></Device>"
      "<Device Name=\"MotorizedLensISM\"><Field DBFieldName=\"LensName\" ValueString=\"L2\"/>"
      "<Field DBFieldName=\"Position\" Value=\"3\" DefaultPosition=\"1\" ScaleX=\"0.5\" "
      "ScaleY=\"0.25\"/></Device>"
      "<Device Name=\"PolController\"><Field DBFieldName=\"Position_Def\" ValueString=\"Circ\"/></Device>"
      "</Devices>";
  const struct {
    int64_t Ident;
    int32_t Key;
    bool Known;
  } cases[] = {{7, 7, true}, {1, 7, true}, {9, 9, true}, {10, 9, true}, {10, 9, false}};
  for (const auto& c : cases) {
    TFLIMAnalysisWin w;
    TFakeRAInput dialog;
    w.FISMRAForm = &dialog;
    TVMRObject* data = LiveResult(false);
    data->SetParameter("VMRDevice", -1, htAnsiString, devices);
    data->SetParameter("ImgHdr_Ident", -1, htInt8, c.Ident);
    w.FLoadedAnalyses = {data};
    w.FISMRAVec.assign(23, TDoublePoint{4, 4});
    TFLIMAnalysisWin::ISMDefaultVectors() = [&](const std::string& objective, const std::string& lens,
                                                const std::string& pol, int32_t scanner, bool factory,
                                                std::vector<TDoublePoint>& v) {
      EXPECT_EQ(objective, "UPLSAPO60XW");
      EXPECT_EQ(lens, "L2");
      EXPECT_EQ(pol, "Circ");
      EXPECT_EQ(scanner, c.Key) << c.Ident;
      EXPECT_TRUE(factory);
      if (!c.Known) return false;
      v.assign(23, TDoublePoint{1e-10, 2e-10});
      return true;
    };
    Messages.clear();
    w.ISMLoadFacDef(nullptr);
    if (c.Known) {
      EXPECT_TRUE(Messages.empty()) << c.Ident;
      // No image resolution: the scale is 1e-10; the lens moved by 2 doubles X and adds half to Y.
      EXPECT_NEAR(dialog.Grid[1].X, 2, 1e-9) << c.Ident;
      EXPECT_NEAR(dialog.Grid[1].Y, 3, 1e-9) << c.Ident;
      EXPECT_NEAR(dialog.Corr[23].X, 2, 1e-9) << c.Ident;
      EXPECT_EQ(dialog.Updates, 1);
    } else {
      EXPECT_EQ(Messages, std::vector<std::string>{"No Reassignment vector for UPLSAPO60XW L2 Circ Tovasel"});
      EXPECT_DOUBLE_EQ(w.FISMRAVec[0].X, 4);
      EXPECT_DOUBLE_EQ(dialog.Grid[1].X, 0);
    }
  }
}

TEST_F(FLIMAnalysisWinISM, TheMotorizedLensNeedsAllFourValuesOfItsPosition) {
  const struct {
    const char* Field;
    bool Found;
  } cases[] = {
      {"<Field DBFieldName=\"Position\" Value=\"2\" DefaultPosition=\"2\" ScaleX=\"1\" ScaleY=\"1\"/>", true},
      {"<Field DBFieldName=\"Position\" Value=\"2\" DefaultPosition=\"2\" ScaleX=\"1\"/>", false},
      {"<Field DBFieldName=\"Other\" Value=\"2\" DefaultPosition=\"2\" ScaleX=\"1\" ScaleY=\"1\"/>", false},
  };
  TFLIMAnalysisWin w;
  for (const auto& c : cases) {
    TVMRObject* data = LiveResult(false);
    data->SetParameter(
        "VMRDevice", -1, htAnsiString,
        std::string("<Devices><Device Name=\"MotorizedLensISM\">") + c.Field + "</Device></Devices>");
    double v = 0, d = 0, sx = 0, sy = 0;
    EXPECT_EQ(w.LoadMotorizedLensConfig(data, v, d, sx, sy), c.Found) << c.Field;
  }
  double v = 0, d = 0, sx = 0, sy = 0;
  EXPECT_FALSE(w.LoadMotorizedLensConfig(LiveResult(false), v, d, sx, sy));
}

// The recalculation polls its run beside the GUI thread with the dialog disabled and a progress
// panel shown; a stop from the panel ends the run and a run that could not correlate changes
// nothing; only a run that ended gives the dialog its vectors.
TEST_F(FLIMAnalysisWinISM, TheRecalculationPollsItsRunWhichThePanelsStopEnds) {
  const struct {
    const char* Name;
    bool Stop, Failing, Taken;
  } cases[] = {
      {"a run to its end", false, false, true},
      {"a run stopped from its panel", true, false, false},
      {"a run that could not correlate", false, true, false},
  };
  for (const auto& c : cases) {
    TFLIMAnalysisWin w;
    TFakeRAInput dialog;
    dialog.Grid[6] = {7, 7};
    w.FISMRAForm = &dialog;
    w.FISMIntensityCube.assign(23, std::vector<std::vector<int64_t>>(16, std::vector<int64_t>(16, 100)));
    TFakeRAVecRun::TRecord record;
    bool made = false, disabledWhileRunning = true, panelShown = false;
    TFLIMAnalysisWin::ISMRAVecRun() = [&](const TInt643DMatrix&, int32_t,
                                          const std::vector<bool>&) -> std::unique_ptr<IISMRAVecRun> {
      auto r = std::make_unique<TFakeRAVecRun>();
      // A stopped run goes on until it is told: far more polls than the stop needs.
      r->Polls = c.Stop ? 1000000 : 4;
      r->Failing = c.Failing;
      r->Record = &record;
      made = true;
      return r;
    };
    // Each poll of the GUI thread: the dialog is disabled and the panel is there; a stop presses
    // the panel's button at the second poll.
    int32_t polls = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      ++polls;
      disabledWhileRunning = disabledWhileRunning && !dialog.Enabled;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<TProgressPanel*>(top);
            panel && panel->TitleText()->text() == "Identify ISM-Reassigment.") {
          panelShown = true;
          if (c.Stop && polls == 2) panel->StopButton()->click();
        }
    });
    ticker.start(0);
    w.CalcNewISMRAVec(nullptr);
    ticker.stop();
    ASSERT_TRUE(made) << c.Name;
    EXPECT_TRUE(record.Started) << c.Name;
    EXPECT_EQ(record.Terminated, c.Stop) << c.Name;
    EXPECT_TRUE(panelShown) << c.Name;
    EXPECT_TRUE(disabledWhileRunning) << c.Name;
    EXPECT_TRUE(dialog.Enabled) << c.Name;
    EXPECT_DOUBLE_EQ(dialog.Grid[6].X, c.Taken ? 5 : 7) << c.Name;
    EXPECT_EQ(dialog.Updates, c.Taken ? 1 : 0) << c.Name;
    // The panel goes with the run.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* panel = qobject_cast<TProgressPanel*>(top)) {
        EXPECT_NE(panel->TitleText()->text(), "Identify ISM-Reassigment.") << c.Name;
      }
    }
  }
}

// The dialog's four buttons reach the window once it takes the dialog, and no more once it lets
// the dialog go.
TEST_F(FLIMAnalysisWinISM, TheDialogsButtonsCallTheWindowsOperations) {
  TFLIMAnalysisWin w;
  TFakeRAInput dialog;
  w.SetISMRAForm(&dialog);
  ASSERT_TRUE(dialog.OnRecalculate && dialog.OnApply && dialog.OnLoadFactoryDefault &&
              dialog.OnSaveUserDefault);
  int32_t runs = 0, defaults = 0;
  TFLIMAnalysisWin::ISMRAVecRun() = [&](const TInt643DMatrix&, int32_t,
                                        const std::vector<bool>&) -> std::unique_ptr<IISMRAVecRun> {
    ++runs;
    return std::make_unique<TFakeRAVecRun>();
  };
  TFLIMAnalysisWin::ISMDefaultVectors() = [&](const std::string&, const std::string&, const std::string&,
                                              int32_t, bool, std::vector<TDoublePoint>&) {
    ++defaults;
    return false;
  };
  w.FISMIntensityCube.assign(23, std::vector<std::vector<int64_t>>(4, std::vector<int64_t>(4, 100)));
  dialog.OnRecalculate();
  EXPECT_EQ(runs, 1);
  dialog.OnLoadFactoryDefault();
  EXPECT_EQ(defaults, 1);
  Messages.clear();
  dialog.OnSaveUserDefault();
  EXPECT_EQ(Messages, std::vector<std::string>{"Device Description not found."});
  dialog.Grid[1] = {3, -2};
  dialog.OnApply();
  EXPECT_DOUBLE_EQ(w.FISMRAVec[0].X, 3);
  EXPECT_TRUE(dialog.Closed);
  EXPECT_TRUE(w.isEnabled());
  w.SetISMRAForm(nullptr);
  EXPECT_FALSE(dialog.OnRecalculate || dialog.OnApply || dialog.OnLoadFactoryDefault ||
               dialog.OnSaveUserDefault);
  EXPECT_EQ(w.FISMRAForm, nullptr);
}

// The vectors in use become the user default of the measurement's objective, lens,
// polarisation and scanner key, in physical units.
TEST_F(FLIMAnalysisWinISM, TheVectorsInUseAreSavedAsTheUserDefaultOfTheMeasurementsKeys) {
  InstallFLIMReassignment();  // the store of the data folder, as the program has it
  test::TempFolder data;
  test::ScopedEnv env("VESKARON_DATA", (data.Path().string() + "/").c_str());
  ClearDataFolderCache();
  ResetISMDefaultReassignment();
  const std::string devices =
      "<?xml version=\"1.0\"?><Devices>"
      "<Device Name=\"Objective\"><Field ValueString=\"UPLSAPO60XW\"/></Device>"
      "<Device Name=\"LensISM\"><Field ValueString=\"L3\"/></Device>"
      "<Device Name=\"PolController\"><Field DBFieldName=\"Position_Def\" ValueString=\"Lin\"/></Device>"
      "</Devices>";
  const struct {
    int64_t Ident;
    int32_t Key;
    bool WithStore;
  } cases[] = {{7, 7, false}, {7, 7, true}, {1, 7, true}, {10, 9, true}};
  for (const auto& c : cases) {
    if (c.WithStore && !std::filesystem::exists(data.Path() / "DefaultRAVectors.xml")) {
      std::ofstream(data.Path() / "DefaultRAVectors.xml") << "<?xml version=\"1.0\"?><RAVectors></RAVectors>";
      ResetISMDefaultReassignment();
    }
    TFLIMAnalysisWin w;
    TVMRObject* res = LiveResult(false);
    res->SetParameter("VMRDevice", -1, htAnsiString, devices);
    res->SetParameter("ImgHdr_Ident", -1, htInt8, c.Ident);
    w.FLoadedAnalyses = {res};
    // Pixels of 0.2 µm: a vector of one pixel is 2e-4 in the store's units.
    auto frame = std::make_unique<TImageFrame>();
    auto layer = std::make_unique<TImageLayer>();
    layer->SetPixelResolution(2e-7f);
    frame->Add(std::move(layer));
    w.FFrames->SetIntegratedFrame(std::move(frame));
    w.FISMRAVec.clear();
    for (int32_t i = 0; i < 23; ++i) w.FISMRAVec.push_back({1.0 * i + c.Key, -0.5 * i});
    Messages.clear();
    w.SaveRADefault(nullptr);
    if (!c.WithStore) {
      // Without the store's file there is nothing to keep the vectors in.
      EXPECT_EQ(Messages, std::vector<std::string>{"Error Save Reassignment vector saved as default"});
      continue;
    }
    EXPECT_EQ(Messages, std::vector<std::string>{"Reassignment vector saved as default"}) << c.Ident;
    ResetISMDefaultReassignment();  // read back from the file
    TReassignmentVector stored{};
    ASSERT_TRUE(GetISMReassignmentVector("UPLSAPO60XW", "L3", "Lin", c.Key, true, stored)) << c.Ident;
    for (int32_t i = 0; i < 23; ++i) {
      EXPECT_NEAR(stored[static_cast<size_t>(i)].X, (i + c.Key) * 2e-4, 1e-7) << c.Ident << " " << i;
      EXPECT_NEAR(stored[static_cast<size_t>(i)].Y, -0.5 * i * 2e-4, 1e-7) << c.Ident << " " << i;
    }
  }
  ResetISMDefaultReassignment();
  ClearDataFolderCache();
}

// A scan of the detector array: every pixel holds 20 photons of the central element (11); the
// pixel (6, 3) 400 more of element 5 and the pixel (4, 1) 400 more of element 17.
class FLIMAnalysisWinArrayScan : public FLIMAnalysisWinISM {
 protected:
  static constexpr int32_t kW = 8, kH = 6, kBack = 20, kSpot = 400;
  // The scan's result, its array detector 0 with its first element on TCSPC channel 1.
  TVMRObject* ArrayScan() {
    auto count = [](int32_t x, int32_t y) {
      return kBack + ((x == 6 && y == 3) || (x == 4 && y == 1) ? kSpot : 0);
    };
    test::WritePlantedPhotons(
        Path("RawImage.sdvr"), kW, kH, count,
        [](int32_t, int32_t, int32_t i, int32_t n) { return test::PlantedDTime(i, n, 80); },
        {{"TTResult_SyncRate", -1, 40e6}},
        [](int32_t x, int32_t y, int32_t i, int32_t) -> uint32_t {
          if (i < kBack) return 11;
          return x == 6 ? 5 : y == 1 ? 17 : 11;
        });
    TVMRObject* result = Catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"));
    result->SetName("Array Online FastFLIM");
    auto* intensity =
        static_cast<TVMRPixelatedValue*>(Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    TChannelSet channels;
    for (int32_t l = 0; l < 23; ++l) channels.set(static_cast<size_t>(l));
    intensity->SetLogChannels(channels);
    SetNamedVMR(*result, "Intensity", intensity);
    SetNamedVMR(*result, "FastLT", Catalog->NewObject(FindVMRClass("TVMRFastLTImage")));
    result->AddNewSource(Attach("RawImage.sdvr"));
    result->SetParameter("DetectorCount", -1, htInt8, int64_t{1});
    result->SetParameter("DetectorInUse", 0, htBool8, true);
    result->SetParameter("DetectorNumTCSPCChan", 0, htInt8, int64_t{23});
    result->SetParameter("DetectorTCSPCChan", 0, htInt8, int64_t{1});
    return result;
  }
};

// Vectors that move element 5 by (-2, 0) and element 17 by (0, +2), applied from the dialog,
// reload the image with all of them at (4, 3).
TEST_F(FLIMAnalysisWinArrayScan, AppliedVectorsReloadTheImageWithTheElementsMoved) {
  TVMRObject* result = ArrayScan();
  TFLIMAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
  WaitForFit(w);
  ASSERT_EQ(w.FFirstISMTCSPCChannel, 1);
  auto at = [&w](int32_t x, int32_t y) {
    const TImageLayer* l = w.GetIndexedFrame(-1)->GetIntensity(0);
    return l->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
  };
  ASSERT_FLOAT_EQ(at(6, 3), kBack + kSpot);
  ASSERT_FLOAT_EQ(at(4, 3), kBack);

  TFakeRAInput dialog;
  w.SetISMRAForm(&dialog);
  dialog.Grid[5 + 1] = {-2, 0};
  dialog.Grid[17 + 1] = {0, 2};
  dialog.OnApply();
  WaitForFit(w);
  EXPECT_TRUE(dialog.Closed);
  ASSERT_EQ(w.FISMRAVec.size(), 23u);
  EXPECT_DOUBLE_EQ(w.FISMRAVec[5].X, -2);
  EXPECT_DOUBLE_EQ(w.FISMRAVec[17].Y, 2);
  EXPECT_FLOAT_EQ(at(4, 3), kBack + 2 * kSpot);
  EXPECT_FLOAT_EQ(at(6, 3), kBack);
  EXPECT_FLOAT_EQ(at(4, 1), kBack);
  // The reload fitted the new image again.
  EXPECT_NE(GetAnaInterface<TFLIM>(w.GetIndexedFrame(-1), 0), nullptr);

  // Saved, the analysis carries the vectors it shows.
  w.SaveData("Reassigned");
  const auto saved = SavedAnalyses(*Catalog, "Reassigned");
  ASSERT_EQ(saved.size(), 1u);
  bool reassigned = false;
  EXPECT_TRUE(saved[0]->GetParameterAsBool("IsReassignedImage", reassigned, -1, true) && reassigned);
  const auto vectors = FLIMResultReassignVector(saved[0]);
  ASSERT_EQ(vectors.size(), 23u);
  EXPECT_DOUBLE_EQ(vectors[5].first, -2);
  EXPECT_DOUBLE_EQ(vectors[17].second, 2);
  w.SetISMRAForm(nullptr);
}

// The viewer's "Reassignment ..." of an image of the array opens the window's reassignment dialog
// with the image's pixel size, the array's hot pixels and the vectors in use; its "Apply" reloads
// the image with the vectors, and "Revert" takes the stored ones back. Other images have no such
// button.
TEST_F(FLIMAnalysisWinArrayScan, ReassignmentOpensTheDialogWhoseApplyReloadsTheImage) {
  TVMRObject* plain = LiveResult();
  {
    TFLIMAnalysisWin w;
    w.resize(1200, 800);
    w.show();
    ASSERT_TRUE(w.LoadByVMR(plain)) << w.LastError();
    WaitForFit(w);
    EXPECT_FALSE(w.FImageViewer->ReassignBtn()->isVisibleTo(&w));
  }
  TVMRObject* result = ArrayScan();
  std::string hot(256, '.');
  hot[3] = hot[20] = 'V';
  result->SetParameter("DetectorHotPixels", 0, htAnsiString, hot);
  TFLIMAnalysisWin w;
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
  WaitForFit(w);
  TAlignedGlowButton* button = w.FImageViewer->ReassignBtn();
  ASSERT_TRUE(button->isVisibleTo(&w));
  // A program without the calibration's dialog opens none.
  test::Click(button, button->rect().center());
  EXPECT_EQ(w.ISMRAWindow(), nullptr);
  InstallFLIMReassignment();
  test::Click(button, button->rect().center());
  auto* input = dynamic_cast<TReassignmentWinInput*>(w.ISMRAWindow());
  ASSERT_NE(input, nullptr);
  TReassignmentInputWin* dialog = input->Window();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 600000));
  EXPECT_NE(w.FISMRAForm, nullptr);
  EXPECT_TRUE(dialog->RecalcButton()->isVisible());
  const TImageLayer* first = w.GetIndexedFrame(-1)->Items(0);
  EXPECT_DOUBLE_EQ(dialog->Resolution(), first->PixelResolution() * 1000.0);
  EXPECT_TRUE(dialog->HotPixels().test(3));
  EXPECT_TRUE(dialog->HotPixels().test(20));
  EXPECT_EQ(dialog->HotPixels().count(), 2u);
  EXPECT_FALSE(dialog->ArrayEdit()->GetChannelSelected(3));
  EXPECT_EQ(dialog->InputVector()->item(0, 0)->text(), "1 (1)") << "the element's TCSPC channel";

  // The user's vectors, applied: element 5 and 17 land on (4, 3).
  dialog->SetRAGridFitVal(5 + 1, {-2, 0});
  dialog->SetRAGridFitVal(17 + 1, {0, 2});
  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  WaitForFit(w);
  ASSERT_EQ(w.FISMRAVec.size(), 23u);
  EXPECT_DOUBLE_EQ(w.FISMRAVec[5].X, -2);
  EXPECT_DOUBLE_EQ(w.FISMRAVec[17].Y, 2);
  const TImageLayer* reloaded = w.GetIndexedFrame(-1)->GetIntensity(0);
  EXPECT_FLOAT_EQ(reloaded->Data()[4][3], kBack + 2 * kSpot);
  EXPECT_FALSE(dialog->isVisible()) << "applied, the dialog closes";

  // Opened again it shows the vectors in use. The lifetime window's dialog offers no revert; the
  // add-on's mode of the same dialog does ("Load from Data Acquisition"), and its click gives the
  // result's stored vectors (none).
  test::Click(button, button->rect().center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 600000));
  EXPECT_FLOAT_EQ(dialog->GetRAGridFitVal(5 + 1).X, -2);
  EXPECT_FALSE(dialog->RevertButton()->isVisible());
  dialog->prepareforSelkISM();
  ASSERT_TRUE(dialog->RevertButton()->isVisible());
  EXPECT_EQ(dialog->RevertButton()->text(), "Load from Data Acquisition");
  QTest::mouseClick(dialog->RevertButton(), Qt::LeftButton);
  EXPECT_FLOAT_EQ(dialog->GetRAGridFitVal(5 + 1).X, 0);
  EXPECT_FLOAT_EQ(dialog->GetRAGridFitVal(17 + 1).Y, 0);
  dialog->close();
}

}  // namespace
}  // namespace vsk
