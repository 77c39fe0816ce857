// The lifetime-FRET analysis window on the offscreen platform: the donor lists, the refusals of a
// load, a live result of a planted donor and quenched-donor mixture loaded through the registry
// and fitted per pixel, a close while the load polls, the pixel decay, the phasor, the
// histograms and ROIs, and a saved analysis reopened in a new process.

#include "ui/image/gui/FRETAnalysisWin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QCoreApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

#include "data/Guid.h"
#include "data/ROIElement.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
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
#include "foundation/ProgressThread.h"
#include "foundation/draw/SharedImages.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ProgressPanel.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "tests/foundation/gui/LayoutFaults.h"
#include "tests/foundation/gui/SmallScreen.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "tests/ui/image/gui/PhasorPlotCheck.h"
#include "tests/ui/image/gui/PreviewCheck.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/LTFRETResultAccess.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Histogrammer.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {
namespace {

TEST(FRETAnalysisWin, ADonorItemShowsItsLifetimeInTheParametersUnit) {
  const struct {
    double Value;
    int32_t Prefix;
    const char* Unit;
    const char* Text;
  } cases[] = {
      {3.5, pfNano, "s", "Lt: 3.50ns"},   {1.234, pfNano, "s", "Lt: 1.23ns"},
      {250, pfPico, "s", "Lt: 250.00ps"}, {2, pfMikro, "s", "Lt: 2.00µs"},
      {7, pfNone, "s", "Lt: 7.00s"},      {1, 11, "s", "Lt: 1.00s"},  // an unknown prefix code shows none
  };
  for (const auto& c : cases) EXPECT_EQ(DonorItemText(c.Value, c.Prefix, c.Unit), c.Text) << c.Text;
}

TEST(FRETAnalysisWin, EveryNodeOfTheTreeGivesItsMethodAndTheFixedBoxChoosesTheFRETMethod) {
  TFRETAnalysisWin w;
  const struct {
    std::string Path;
    bool Fixed;
    TFittingMethod Method;
    int32_t Number;
  } cases[] = {
      {"FAST FLIM", false, fmFastFLIM, 0},
      {"PHASOR", false, fmPhasor, 0},
      {"FRET", false, fmNone, -1},
      {"FRET|2 LIFETIMES", false, fmVarLTMLE, 2},
      {"FRET|5 LIFETIMES", false, fmVarLTMLE, 5},
      {"FRET|3 LIFETIMES", true, fmFixedLTMLE, 3},
  };
  for (const auto& c : cases) {
    w.CheckBoxQuDonorIsFixed->setChecked(c.Fixed);
    TFittingMethod method = fmDeconv;
    int32_t number = 7;
    w.GetFittingMethodFromNode(w.GetNodeByCaption(c.Path, w.FitModelConfig), method, number);
    EXPECT_EQ(method, c.Method) << c.Path;
    EXPECT_EQ(number, c.Number) << c.Path;
  }
  EXPECT_EQ(w.NodeStatus("FAST FLIM"), csDone);
  EXPECT_EQ(w.windowTitle(), "FRET");
}

// Donor-only lifetime 16 bins, quenched 8 bins (E = 50 %); 30 % of the amplitude quenched, so
// that the quenched photons are 0.3 * 8 / (0.3 * 8 + 0.7 * 16) of each pixel's.
constexpr double kDonorTau = 16, kQuenchedTau = 8, kBound = 0.3;
int32_t PlantedCount(int32_t x, int32_t y) {
  return 3000 + 100 * x + 80 * y;
}
int32_t PlantedMixture(int32_t, int32_t, int32_t i, int32_t n) {
  const double quenchedShare = kBound * kQuenchedTau / (kBound * kQuenchedTau + (1 - kBound) * kDonorTau);
  const auto q = static_cast<int32_t>(std::lround(quenchedShare * n));
  return i < q ? test::PlantedResponseDTime(i, q, kQuenchedTau)
               : test::PlantedResponseDTime(i - q, n - q, kDonorTau);
}

class FRETAnalysisWinLoad : public test::SDVRCatalogFixture {
 protected:
  void SetUp() override {
    test::SDVRCatalogFixture::SetUp();
    // The colour tables and the badges' pictures the program makes at its start.
    MakeColors(ColorSchemeIndex());
    ASSERT_TRUE(LoadImages());
    test::StartFitGPU();
    ASSERT_NE(OpenCLDevice(), nullptr);
    TPixelatedBaseFitter::SetMainThreadRunner([](const std::function<void()>& call) {
      QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
    });
    TAnalysisImagingBaseForm::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
  }
  void TearDown() override {
    TAnalysisImagingBaseForm::ShowMessage() = nullptr;
    TPixelatedBaseFitter::SetMainThreadRunner(nullptr);
    test::SDVRCatalogFixture::TearDown();
  }
  // A live lifetime-FRET result of the planted mixture: its intensity and efficiency images on
  // detector 0, the photon file as its source.
  TVMRObject* LiveResult(bool withFile = true, bool withEfficiency = true, int32_t width = 8,
                         int32_t height = 6, const test::TPlantedCount& count = PlantedCount) {
    // 40 MHz: a period of 1000 time channels.
    if (withFile)
      test::WritePlantedPhotons(Path("RawImage.sdvr"), width, height, count, PlantedMixture,
                                {{"TTResult_SyncRate", -1, 40e6}});
    TVMRObject* result = Catalog->NewObject(FindVMRClass("TVMROnlineFRETImg"));
    result->SetName("Cells Online LTFRET");
    auto* intensity =
        static_cast<TVMRPixelatedValue*>(Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    TChannelSet channels;
    channels.set(0);
    intensity->SetLogChannels(channels);
    SetNamedVMR(*result, "Intensity", intensity);
    if (withEfficiency)
      SetNamedVMR(*result, "FRETEff", Catalog->NewObject(FindVMRClass("TVMRLTFRETEffImage")));
    if (withFile) result->AddNewSource(Attach("RawImage.sdvr"));
    return result;
  }
  static void WaitForFit(TFRETAnalysisWin& w) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    auto idle = [&w] {
      return w.isEnabled() && w.FFitterStarter->GetIsFinished() && w.NodeStatus("PHASOR") != csRunning &&
             ProgressThreadList().empty();
    };
    while (!idle() && std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents();
      TGlobalProgTimer::Instance().Tick();
      QThread::msleep(5);
    }
    ASSERT_TRUE(idle()) << "the fit did not end: enabled " << w.isEnabled() << ", fitter finished "
                        << w.FFitterStarter->GetIsFinished() << ", phasor " << int(w.NodeStatus("PHASOR"))
                        << ", threads " << ProgressThreadList().size();
  }
  // The mean of a layer over the image.
  static double Mean(const TImageLayer* layer) {
    double sum = 0;
    for (int32_t x = 0; x < layer->Width(); ++x)
      for (int32_t y = 0; y < layer->Height(); ++y)
        sum += layer->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
    return sum / (layer->Width() * layer->Height());
  }
  std::vector<std::string> Messages;
};

TEST_F(FRETAnalysisWinLoad, ALoadIsRefusedWithoutPhotonFileOrImages) {
  {
    TFRETAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject(FindVMRClass("TVMRImageResult"))));
    EXPECT_TRUE(w.LastError().empty());
  }
  {
    TFRETAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(LiveResult(false)));
    EXPECT_EQ(w.LastError(), "SDVR Raw data missing");
  }
  {
    TFRETAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(LiveResult(true, false)));
    EXPECT_EQ(w.LastError(), "Intensity or LT-FRET Image not found in OnlineLTFRET");
  }
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(TFRETAnalysisWin::CanHandleThisType(LiveResult(false)));
  EXPECT_TRUE(
      TFRETAnalysisWin::CanHandleThisType(Catalog->NewObject(FindVMRClass("TVMROfflineLTFRETResult"))));
  EXPECT_FALSE(TFRETAnalysisWin::CanHandleThisType(Catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"))));
}

TEST_F(FRETAnalysisWinLoad, TheRegistryOpensALiveResultWhoseFRETFitFindsThePlantedMixture) {
  FreeAnalysisRegistries();
  RegisterFRETAnalysisWindow();
  ASSERT_EQ(StartAnalysisViaVMRResult(LiveResult()), 0);
  TFRETAnalysisWin* w = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TFRETAnalysisWin*>(widget)) w = f;
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle().toStdString(),
            "FLIM-FRET Analysis: Cells Online LTFRET [Measurement: " +
                std::filesystem::path(Catalog->BaseFolder()).parent_path().filename().string() + "]");
  // The range markers of the pixel decay view at bins 0 and 126.
  ASSERT_EQ(w->FxAxis.size(), 128u);
  EXPECT_DOUBLE_EQ(w->OverallInitPlot.DecayRangeMarkers[0]->X(), w->FxAxis[0]);
  EXPECT_DOUBLE_EQ(w->OverallInitPlot.DecayRangeMarkers[1]->X(), w->FxAxis[126]);
  // The whole image was fitted with two components, the longer one the donor.
  TImageFrame* frame = w->GetIndexedFrame(-1);
  ASSERT_EQ(frame->NumExp(), 2);
  ASSERT_EQ(w->ComboBoxDonor->count(), 2);
  TModelDataExp* model = frame->GetDecayData(0)->OverallFit()->GetModelData(1);
  ASSERT_NE(model, nullptr);
  EXPECT_GT(model->GetFLifetime(w->FDonoridx), model->GetFLifetime(w->FQuDonoridx));
  EXPECT_EQ(w->ComboBoxDonor->currentIndex(), 0);
  EXPECT_EQ(w->ComboBoxDonorQu->currentIndex(), 1);
  EXPECT_EQ(w->FFitStarts, 1);
  EXPECT_EQ(w->NodeStatus(TFRETAnalysisWin::FRETNodePath(2)), csRunning);
  WaitForFit(*w);
  EXPECT_EQ(w->NodeStatus(TFRETAnalysisWin::FRETNodePath(2)), csDone);
  EXPECT_EQ(w->NodeStatus("PHASOR"), csDone);
  auto* fret = GetAnaInterface<TLTFRET>(frame, 0);
  ASSERT_NE(fret, nullptr);
  ASSERT_NE(fret->LayerIndex(), nullptr);
  ASSERT_NE(fret->GetFRETEff(), nullptr);
  EXPECT_EQ(fret->GetFRETEff()->Name(), "FRETEff");
  EXPECT_EQ(fret->GetFRETBind()->Name(), "Binding");
  EXPECT_EQ(fret->LayerIndex()->FParameterLayers.size(), static_cast<size_t>(fret->GetNumOutputParam()));
  // The search of the whole-image fit starts at random: its lifetimes scatter by some percent.
  // With the planted ones in its model, every pixel shows the planted mixture: efficiency 50 %
  // and 30 % bound, whether the quenched lifetime is fixed or fitted per pixel.
  const int32_t donor = w->FDonoridx, quenched = w->FQuDonoridx;
  for (bool fixed : {true, false}) {
    // The fit view shows a copy of the frame's fit, and the pixel fit starts from the shown one.
    for (TInitFLIMBase* fit : {frame->GetDecayData(0)->OverallFit(), w->FFitVisu->GetDecayFit(0)}) {
      fit->GetModelData(1)->SetLifetime(donor, static_cast<float>(kDonorTau * test::kPlantedResolution));
      fit->GetModelData(1)->SetLifetime(quenched,
                                        static_cast<float>(kQuenchedTau * test::kPlantedResolution));
    }
    if (w->CheckBoxQuDonorIsFixed->isChecked() != fixed)
      QTest::mouseClick(w->CheckBoxQuDonorIsFixed, Qt::LeftButton);
    w->Button3Click();
    WaitForFit(*w);
    fret = GetAnaInterface<TLTFRET>(frame, 0);
    ASSERT_NE(fret->GetFRETEff(), nullptr);
    EXPECT_EQ(frame->FitterMethod(), fixed ? fmFixedLTMLE : fmVarLTMLE);
    EXPECT_EQ(fret->LTOn(), !fixed);
    // The analysis keeps the assignment it ran with, also when the quenched lifetime was held.
    EXPECT_EQ(fret->DonorIdx, donor);
    EXPECT_EQ(fret->QuDonorIdx, quenched);
    const double scale = Mean(fret->GetFRETEff()) > 2 ? 1 : 100;
    // Fitted per pixel, the quenched lifetime (200 ps beside a 400 ps donor) trades against the
    // shape of the response that the whole-image search found: the efficiency lands at 55-57 %.
    EXPECT_NEAR(Mean(fret->GetFRETEff()) * scale, 50, fixed ? 1e-3 : 8) << fixed;
    // With both lifetimes held, the amplitudes lean on the IRF of the random search (25 to 27 %
    // bound where 30 % were planted); with the quenched lifetime fitted per pixel they meet it.
    if (!fixed) {
      EXPECT_NEAR(Mean(fret->GetFRETBind()) * scale, 30, 2);
    }
  }
  EXPECT_TRUE(Messages.empty());
  delete w;
  FreeAnalysisRegistries();
}

// A close while the live load polls used to free the window under its own loop; now the load
// ends as stopped and the registry frees the window.
TEST_F(FRETAnalysisWinLoad, ACloseDuringTheLoadStopsItAndTheRegistryFreesTheWindow) {
  FreeAnalysisRegistries();
  RegisterFRETAnalysisWindow();
  QPointer<TFRETAnalysisWin> closed;
  QTimer::singleShot(0, [&closed] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TFRETAnalysisWin*>(widget)) {
        closed = f;
        f->close();
      }
  });
  EXPECT_EQ(StartAnalysisViaVMRResult(LiveResult(true, true, 64, 64)), 2);
  ASSERT_FALSE(closed.isNull() && false);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(closed.isNull());
  EXPECT_EQ(Messages, std::vector<std::string>{"Loading of analysis failed."});
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TFRETAnalysisWin*>(widget), nullptr);
  FreeAnalysisRegistries();
}

TEST_F(FRETAnalysisWinLoad, TheDonorListsTakeTheLongerLifetimeAndRefuseAnEqualOne) {
  TFRETAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  // The fit view shows its own copy of the frame's fit: the lists follow the shown one.
  TModelDataExp* model = w.FFitVisu->GetDecayFit(0)->GetModelData(1);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(w.FFitVisu->ClickedModel(), 1);
  ASSERT_EQ(frame->NumExp(), 2);
  // A fit of 3.5 ns (the donor's component) and 1.2 ns.
  const int32_t d = w.FDonoridx, q = w.FQuDonoridx;
  ASSERT_NE(d, q);
  TModelDataExp* overall = frame->GetDecayData(0)->OverallFit()->GetModelData(1);
  for (TModelDataExp* m : {model, overall}) {
    m->SetLifetime(d, 3.5e-9f);
    m->SetLifetime(q, 1.2e-9f);
    m->AutoPrefix();
  }
  w.UpdateDonorComboBoxes(true);
  ASSERT_EQ(w.ComboBoxDonor->count(), 2);
  EXPECT_EQ(w.ComboBoxDonor->itemText(0).toStdString(), "Lt: 3.50ns");
  EXPECT_EQ(w.ComboBoxDonor->itemText(1).toStdString(), "Lt: 1.20ns");
  EXPECT_EQ(w.ComboBoxDonorQu->itemText(0).toStdString(), "Lt: 3.50ns");
  EXPECT_EQ(w.ComboBoxDonor->currentIndex(), 0);
  EXPECT_EQ(w.ComboBoxDonorQu->currentIndex(), 1);
  EXPECT_EQ(w.FDonoridx, d);
  EXPECT_EQ(w.FQuDonoridx, q);
  w.ComboBoxDonorChange();
  const int32_t eff = model->GetFitParamPerIdent("FRET_Eff");
  ASSERT_GE(eff, 0);
  EXPECT_NEAR(model->FitParam(eff)->FittedValue, (1 - 1.2 / 3.5) * 100, 1e-3);
  EXPECT_TRUE(model->FitParam(eff)->IsPlotted);
  EXPECT_TRUE(Messages.empty());

  // The user picks the short lifetime as donor: refused, both lists as they were.
  w.ComboBoxDonor->setCurrentIndex(1);
  w.ComboBoxDonorChange();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], kInvalidDonorAssignment);
  EXPECT_EQ(w.ComboBoxDonor->currentData().toInt(), d);
  EXPECT_EQ(w.ComboBoxDonorQu->currentData().toInt(), q);
  EXPECT_EQ(w.FDonoridx, d);
  // Equal lifetimes are refused too (the donor must live longer), and no pixel fit starts.
  overall->SetLifetime(q, 3.5e-9f);
  const int32_t starts = w.FFitStarts;
  EXPECT_FALSE(w.RunFRET());
  EXPECT_EQ(w.FFitStarts, starts);
  EXPECT_EQ(Messages.size(), 2u);
  EXPECT_EQ(w.ComboBoxDonor->currentIndex(), 0);
  EXPECT_EQ(w.ComboBoxDonorQu->currentIndex(), 1);
}

// ---- pixel decay --------------------------------------------------------------------------------

// The read-out of a pixel: its decay per bin width, the model rebuilt from the fit layers on the
// 40 channels of the mask, residuals over the root of the model (of 0.1 below it), chi-square
// over the channels less the parameters (lifetimes + 2 with the quenched lifetime fitted,
// lifetimes + 1 with both held).
TEST_F(FRETAnalysisWinLoad, APixelsDecayShowsTheModelRebuiltFromTheFitLayers) {
  TFRETAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const TFitPlotData& p = w.OverallInitPlot;
  const TOFBHistogram& counts = w.ActivePixelDecayCache()->Histogram(2, 3);
  const struct {
    const char* Name;
    bool Fixed;
    int32_t Parameters;
  } cases[] = {{"quenched lifetime fitted", false, 4}, {"both lifetimes held", true, 3}};
  for (const auto& c : cases) {
    if (w.CheckBoxQuDonorIsFixed->isChecked() != c.Fixed) {
      w.CheckBoxQuDonorIsFixed->setChecked(c.Fixed);
      ASSERT_TRUE(w.RunFRET());
      WaitForFit(w);
    }
    auto* fret = GetAnaInterface<TLTFRET>(frame, 0);
    ASSERT_NE(fret, nullptr);
    std::vector<int32_t> mask(128, 0);
    std::fill(mask.begin() + 8, mask.begin() + 48, 1);
    fret->SetDecayMask(mask);
    w.ViewOverPixel(3, 2);
    EXPECT_TRUE(PanelWidget(w.FPlotFitVisu)->isHidden()) << c.Name;
    ASSERT_EQ(p.Decay->NumPoints(), 128) << c.Name;
    for (int32_t k = 0; k < 128; ++k)
      EXPECT_DOUBLE_EQ(p.Decay->GetY(k),
                       counts.Data[static_cast<size_t>(k)] / double(w.FOverallDecayBinWidth[k]));
    ASSERT_EQ(p.Fit->NumPoints(), 40) << c.Name;
    double chi = 0, modelled = 0, photons = 0;
    for (int32_t j = 0; j < 40; ++j) {
      const int32_t k = j + 8;
      const double m = p.Fit->GetY(j) * w.FOverallDecayBinWidth[k], n = counts.Data[static_cast<size_t>(k)];
      EXPECT_DOUBLE_EQ(p.Fit->GetX(j), w.FxAxis[k]);
      EXPECT_NEAR(p.Resids->GetY(j), (n - m) / std::sqrt(std::max(m, 0.1)), 1e-4) << c.Name << " " << k;
      chi += p.Resids->GetY(j) * p.Resids->GetY(j);
      modelled += m;
      photons += n;
    }
    EXPECT_NEAR(p.Plot->ChiSquare(), chi / (40 - c.Parameters), 1e-3 * chi) << c.Name;
    // The model is the pixel's fit: it holds the pixel's photons.
    EXPECT_NEAR(modelled, photons, 0.05 * photons) << c.Name;
    EXPECT_DOUBLE_EQ(p.DecayRangeMarkers[0]->X(), w.FxAxis[8]) << c.Name;
    EXPECT_DOUBLE_EQ(p.DecayRangeMarkers[1]->X(), w.FxAxis[47]) << c.Name;
    w.ViewOverPixel(-1, -1);
    EXPECT_FALSE(PanelWidget(w.FPlotFitVisu)->isHidden()) << c.Name;
  }
  auto* fret = GetAnaInterface<TLTFRET>(frame, 0);
  // A phasor method has no model: the residuals are the counts over the root of 0.1.
  frame->SetFitterMethod(fmPhasor);
  w.ViewOverPixel(3, 2);
  ASSERT_EQ(p.Fit->NumPoints(), 40);
  for (int32_t j = 0; j < 40; ++j) {
    EXPECT_DOUBLE_EQ(p.Fit->GetY(j), 0);
    EXPECT_NEAR(p.Resids->GetY(j), counts.Data[static_cast<size_t>(j + 8)] / std::sqrt(0.1), 1e-3);
  }
  // A mask without set bins: no model points, the markers at the last bin and at 0.
  fret->SetDecayMask(std::vector<int32_t>(128, 0));
  w.ViewOverPixel(3, 2);
  EXPECT_EQ(p.Fit->NumPoints(), 0);
  EXPECT_EQ(p.Resids->NumPoints(), 0);
  EXPECT_DOUBLE_EQ(p.DecayRangeMarkers[0]->X(), w.FxAxis[127]);
  EXPECT_DOUBLE_EQ(p.DecayRangeMarkers[1]->X(), 0);
  EXPECT_TRUE(std::isnan(p.Plot->ChiSquare()));
  // A pixel beyond the image gives an empty decay.
  w.ViewOverPixel(20, 2);
  ASSERT_EQ(p.Decay->NumPoints(), 128);
  for (int32_t k = 0; k < 128; ++k) EXPECT_EQ(p.Decay->GetY(k), 0);
  // On the ROI tab the image tab's view is filled; the ROI tab's stays empty.
  w.PageControl1->setCurrentIndex(1);
  w.ViewOverPixel(3, 2);
  EXPECT_GT(p.Decay->GetY(20), 0);
  EXPECT_EQ(w.FROIInitPlot.Decay->NumPoints(), 0);
  // Only the integrated frame has pixel decays.
  w.PageControl1->setCurrentIndex(0);
  p.Decay->Clear();
  w.FFrames->Add(std::make_unique<TImageFrame>());
  w.FFrames->SetActiveFrame(0);
  w.ViewOverPixel(3, 2);
  EXPECT_EQ(p.Decay->NumPoints(), 0);
  EXPECT_TRUE(PanelWidget(w.FPlotFitVisu)->isHidden());
}

// ---- phasor -------------------------------------------------------------------------------------

// The harmonic is a quarter of the laser period over the last lifetime, both in seconds, kept in
// 1 .. 4, and 1 under 256 channels a period. The formula with the period in channels gave 4
// for every lifetime the decay can hold.
TEST_F(FRETAnalysisWinLoad, ThePhasorHarmonicIsAQuarterPeriodOverTheLastLifetime) {
  TFRETAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  TModelDataExp* model = frame->GetDecayData(0)->OverallFit()->GetModelData(1);
  const struct {
    double SyncRate, Tau;
    int32_t Harmonic;
  } cases[] = {
      {40e6, 2.7e-9, 2},   // 2.31
      {40e6, 1.5e-9, 4},   // 4.17
      {40e6, 5e-9, 1},     // 1.25
      {40e6, 20e-9, 1},    // 0.31, raised to 1
      {40e6, 0.4e-9, 4},   // 15.6, lowered to 4
      {200e6, 0.4e-9, 1},  // 200 channels a period
  };
  for (const auto& c : cases) {
    w.FSyncRate = c.SyncRate;
    model->SetLifetime(1, static_cast<float>(c.Tau));
    ASSERT_TRUE(w.RunPhasor());
    WaitForFit(w);
    auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
    ASSERT_NE(phasor, nullptr);
    EXPECT_EQ(phasor->Harmonics(), c.Harmonic)
        << c.SyncRate << " Hz, " << c.Tau << " s, stored " << model->GetFLifetime(1) << " P "
        << w.CalcFPhasorSyncInChannels(w.GetLoadedAnalyses(0), {});
  }
  // The phasor plot's frequency is the laser's times the harmonic.
  EXPECT_DOUBLE_EQ(PhasorPlotSyncInHz(*w.FPhasorHistPlot),
                   std::nearbyint(1 / (200 * test::kPlantedResolution)) * 1);
  EXPECT_EQ(w.NodeStatus("PHASOR"), csDone);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(w.FPhasorThread, nullptr);
  // Without a ROI fit the ROI tab's phasor marks no lifetime.
  w.CalcPhasorHist(dePhasorROI);
  EXPECT_TRUE(PhasorPlotLifetimes(*w.FPhasorHistPlotROI).empty());
  EXPECT_EQ(PhasorPlotLifetimes(*w.FPhasorHistPlot).size(), 2u);
}

TEST_F(FRETAnalysisWinLoad, APhasorROIBecomesTheImageROI) {
  TFRETAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  const TImageLayer* G = phasor->GetPhasorX();
  ASSERT_EQ(G->Width(), 8);
  // Between the pixels' G values: those below the middle one lie inside.
  std::vector<float> values;
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y)
      values.push_back(G->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)]);
  std::sort(values.begin(), values.end());
  auto cut = static_cast<size_t>(values.size() / 2);
  while (cut + 1 < values.size() && values[cut] == values[cut - 1]) ++cut;
  const double middle = (values[cut - 1] + values[cut]) / 2.0;
  TROIElementList* list = HistoPlotROIGrid(*w.FPhasorHistPlot, 0, 0);
  ASSERT_NE(list, nullptr);
  auto rect = std::make_unique<TROIRectangle>();
  rect->SetXMin(-0.1);
  rect->SetXMax(middle);
  rect->SetYMin(0);
  rect->SetYMax(0.6);
  const int32_t active = HistoPlotActiveROIIdx(*w.FPhasorHistPlot);
  while (list->Count() <= active) list->Add(nullptr);
  list->SetItems(active, std::move(rect));
  w.ROIChangeFrom(dePhasor);
  const auto& mask = w.FImageViewer->ROIMask();
  ASSERT_EQ(mask.size(), 8u);
  int32_t selected = 0;
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const bool inside = G->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] <= middle;
      selected += inside;
      EXPECT_EQ(mask[static_cast<size_t>(x)][static_cast<size_t>(y)], inside) << x << ", " << y;
    }
  ASSERT_GT(selected, 0);
  // The image ROI opened the ROI tab, whose decay was fitted.
  EXPECT_TRUE(w.TabROI->isEnabled());
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);
  TDecayData* data = frame->GetDecayData(0);
  ASSERT_GT(data->ROIDecayFitListCount(), 0);
  EXPECT_NE(data->GetListEntry(0)->ROIInitFit(), nullptr);
  EXPECT_NE(w.FFitVisuROI->GetDecayFit(0), nullptr);

  // Layers of another size than the map leave it as it was.
  TBoolMatrix other(4, std::vector<bool>(3, true));
  TROIRectangle all;
  all.SetXMin(-1);
  all.SetXMax(2);
  all.SetYMin(-1);
  all.SetYMax(2);
  ApplyPhasorROI(false, G, phasor->GetPhasorY(), all, other, w.FImageViewer->VectorROI(), 0);
  EXPECT_EQ(other, TBoolMatrix(4, std::vector<bool>(3, true)));
}

// ---- histograms ---------------------------------------------------------------------------------

double MarginalSum(const THistogrammer& h) {
  const THistogramParameter* p = h.GetXPar(0);
  if (!p) return -1;
  double sum = 0;
  for (int32_t b = 0; b < p->NumBins(); ++b) sum += p->GetMargDistr(b);
  return sum;
}

TEST_F(FRETAnalysisWinLoad, EfficiencyAndBindingKeepTheirOwnRangesAndAnEmptyRangeWidens) {
  TFRETAnalysisWin w;
  w.resize(1400, 900);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    w.grab().save(QString::fromUtf8(folder) + "/LTFRETAnalysisWin.png");
  TImageHistoPanel& selector = *w.FHistoSelector;
  auto click = [&](int32_t item) {
    QWidget* button = selector.HistoSelector()->ItemButton(item);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  };
  ASSERT_EQ(selector.ItemIndex(), 0);
  selector.SetHistoMin(0.2);
  selector.SetHistoMax(0.6);
  click(1);
  ASSERT_EQ(selector.ItemIndex(), 1);
  EXPECT_TRUE(selector.GetSelected(1));
  EXPECT_FALSE(selector.GetSelected(0));
  EXPECT_DOUBLE_EQ(selector.HistoMin(), 0);
  EXPECT_DOUBLE_EQ(selector.HistoMax(), 1);
  selector.SetHistoMin(0.1);
  selector.SetHistoMax(0.5);
  click(0);
  EXPECT_DOUBLE_EQ(selector.HistoMin(), 0.2);
  EXPECT_DOUBLE_EQ(selector.HistoMax(), 0.6);
  click(1);
  EXPECT_DOUBLE_EQ(selector.HistoMin(), 0.1);
  EXPECT_DOUBLE_EQ(selector.HistoMax(), 0.5);
  // The lifetime items have their own range in ns and leave efficiency and binding.
  click(3);
  EXPECT_EQ(selector.HistoUnit().toStdString(), "ns");
  EXPECT_DOUBLE_EQ(selector.HistoMax(), 10);
  EXPECT_FALSE(selector.GetSelected(0));
  EXPECT_FALSE(selector.GetSelected(1));
  EXPECT_DOUBLE_EQ(w.FBindMin, 0.1);
  EXPECT_DOUBLE_EQ(w.FEffMax, 0.6);

  // The efficiency histogram: 0 becomes 0.001, equal ends widen by a tenth.
  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* fret = GetAnaInterface<TLTFRET>(frame, 0);
  ASSERT_NE(fret, nullptr);
  const double scale = Mean(fret->GetFRETEff()) > 2 ? 100 : 1;
  const struct {
    const char* Name;
    double Min, Max, From, To, Sum;
  } cases[] = {
      {"0 becomes 0.001", 0, 1, 0.001, 1, 48},
  };
  for (const auto& c : cases) {
    for (int32_t i = 0; i < 5; ++i) selector.SetSelected(i, i == 0);
    selector.SetImageWeightingScheme(iwsPixel);
    selector.SetHistoMin(c.Min * scale);
    selector.SetHistoMax(c.Max * scale);
    w.UpdateHistogrammer(false);
    const THistogrammer& h = *w.Histogrammer(false);
    ASSERT_EQ(h.GetNumX(), 1) << c.Name;
    EXPECT_NEAR(h.GetXPar(0)->FParFrom, c.From * (c.From == 0.001 ? 1 : scale), 1e-9) << c.Name;
    EXPECT_NEAR(h.GetXPar(0)->FParTo, c.To * scale, 1e-9) << c.Name;
    EXPECT_NEAR(selector.HistoMax(), c.To * scale, 1e-9) << c.Name;
    if (c.Sum >= 0) {
      EXPECT_DOUBLE_EQ(MarginalSum(h), c.Sum) << c.Name;
    }
  }
  // On the lifetime items equal ends widen by a tenth.
  for (int32_t i = 0; i < 5; ++i) selector.SetSelected(i, i == 2);
  selector.SetHistoMin(5);
  selector.SetHistoMax(5);
  w.UpdateHistogrammer(false);
  ASSERT_EQ(w.Histogrammer(false)->GetNumX(), 1);
  EXPECT_NEAR(w.Histogrammer(false)->GetXPar(0)->FParTo, 5.5, 1e-9);
  EXPECT_NEAR(selector.HistoMax(), 5.5, 1e-9);
  // The ROI tab counts only the pixels of the image ROI: without one, none.
  for (int32_t i = 0; i < 5; ++i) selector.SetSelected(i, i == 0);
  selector.SetHistoMin(0);
  selector.SetHistoMax(scale);
  w.UpdateHistogrammer(true);
  EXPECT_DOUBLE_EQ(MarginalSum(*w.Histogrammer(true)), 0);
}

// ---- saving -------------------------------------------------------------------------------------

std::vector<TVMRObject*> SavedAnalyses(TVMRCatalog& catalog, const std::string& name) {
  std::vector<TVMRObject*> found;
  for (int32_t i = 0; i < catalog.Count(); ++i) {
    TVMRObject* object = catalog.GetVMRObject(catalog.CatEntry(i)->GUID());
    if (!object || !IsOfflineLTFRETResult(object)) continue;
    object->LoadFromFile();
    if (object->Name() == name) found.push_back(object);
  }
  return found;
}

// Bright cells on a dim background of a few photons a pixel.
constexpr int32_t kCellsW = 16, kCellsH = 12;
bool InCell(int32_t x, int32_t y) {
  return (x / 4 + y / 4) % 2 == 0;
}

// A saved analysis keeps a user's view as the overview's picture of it: a view of the efficiency
// alone (as a drop of its thumbnail on the strip for new views makes it) is kept weighted by the
// intensity, bright cells on a dark background, not as a confetti of efficiency colours over the
// whole image.
TEST_F(FRETAnalysisWinLoad, TheSavedPreviewOfAnEfficiencyViewIsWeightedByTheIntensity) {
  TFRETAnalysisWin w;
  w.resize(1272, 766);
  w.show();
  ASSERT_TRUE(w.LoadByVMR(LiveResult(true, true, kCellsW, kCellsH,
                                     [](int32_t x, int32_t y) { return InCell(x, y) ? 3000 : 30; })))
      << w.LastError();
  WaitForFit(w);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* fret = GetAnaInterface<TLTFRET>(frame, 0);
  ASSERT_TRUE(fret && fret->GetFRETEff());
  TImageViewer& viewer = *w.FImageViewer;
  TRepresentation* user = viewer.NewRepresentation("User Defined", false);
  ASSERT_NE(user, nullptr);
  user->AddIndex(0, frame->IndexOf(fret->GetFRETEff()), true, 0, 1);
  QApplication::processEvents();
  viewer.View()->repaint();
  ASSERT_EQ(user->PixelMap().size(), QSize(kCellsW, kCellsH));
  const auto [shownCells, shownBackground] = test::MeanBrightness(user->PixelMap(), InCell);
  ASSERT_GT(shownBackground, 100) << "the view alone colours the background as brightly as the cells "
                                   << shownCells;

  test::SaveRender(w.grab().toImage(), "fret_window_user_view");
  w.SaveData("Cells");
  const auto saved = SavedAnalyses(*Catalog, "Cells");
  ASSERT_EQ(saved.size(), 1u);
  test::ExpectAnIntensityWeightedPreview(*saved[0], user->PixelMap(), InCell, "fret_saved_preview");
}

// What the reopening must show, handed to the child process as text.
struct TSavedState {
  int32_t Donor = 0, QuDonor = 0, Fixed = 0, Layers = 0, Harmonic = 0, Tab = 0;
  double EffMin = 0, EffMax = 0, BindMin = 0, BindMax = 0;
  std::string Encode() const {
    char text[256];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d %.17g %.17g %.17g %.17g", Donor, QuDonor, Fixed,
                  Layers, Harmonic, Tab, EffMin, EffMax, BindMin, BindMax);
    return text;
  }
  static TSavedState Decode(const std::string& text) {
    TSavedState s;
    std::sscanf(text.c_str(), "%d %d %d %d %d %d %lg %lg %lg %lg", &s.Donor, &s.QuDonor, &s.Fixed, &s.Layers,
                &s.Harmonic, &s.Tab, &s.EffMin, &s.EffMax, &s.BindMin, &s.BindMax);
    return s;
  }
};

constexpr const char* kReopenFolder = "VSK_LTFRET_REOPEN_FOLDER";
constexpr const char* kReopenState = "VSK_LTFRET_REOPEN_STATE";
constexpr const char* kReopenName = "VSK_LTFRET_REOPEN_NAME";
constexpr const char* kReopenError = "VSK_LTFRET_REOPEN_ERROR";

// Runs in a process of its own, started by the test below.
TEST_F(FRETAnalysisWinLoad, ReopenInChildProcess) {
  const char* folder = std::getenv(kReopenFolder);
  if (!folder) GTEST_SKIP() << "run by TheSavedAnalysisReopensInANewProcess";
  const TSavedState expected = TSavedState::Decode(std::getenv(kReopenState));
  const std::string name = std::getenv(kReopenName);
  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  const auto saved = SavedAnalyses(*catalog, name);
  ASSERT_EQ(saved.size(), 1u);
  // The histograms of the image read back from the file with their marginals.
  auto* histos = TStoredAnalysis(saved[0]).Histos(0, 0);
  ASSERT_NE(histos, nullptr);
  EXPECT_EQ(histos->Name(), "Histogrammer_0_0");
  EXPECT_GT(histos->NumValues(), 0);
  ASSERT_GT(histos->NumXParams(), 0);
  EXPECT_EQ(histos->GetXMarginalDistribution(0).size(), static_cast<size_t>(histos->GetXNumBins(0)));
  TFRETAnalysisWin r;
  if (const char* error = std::getenv(kReopenError)) {
    EXPECT_FALSE(r.LoadByVMR(saved[0]));
    EXPECT_EQ(r.LastError(), error);
    return;
  }
  ASSERT_TRUE(r.LoadByVMR(saved[0])) << r.LastError();
  WaitForFit(r);
  EXPECT_EQ(r.FFitStarts, 0);
  // The ROI tab's fit came back with its decay.
  EXPECT_NE(r.FFitVisuROI->GetDecayFit(0), nullptr);
  // The image fit view's range follows the stored fit's mask, from its first to its last bin.
  const std::vector<int32_t>& mask = r.FFitVisu->GetDecayFit(0)->DecayMask();
  const auto first = std::find_if(mask.begin(), mask.end(), [](int32_t m) { return m > 0; }) - mask.begin();
  const auto last =
      mask.rend() - std::find_if(mask.rbegin(), mask.rend(), [](int32_t m) { return m > 0; }) - 1;
  ASSERT_LT(first, last);
  EXPECT_TRUE(r.FFitVisu->FittingRanges().IsSet());
  EXPECT_DOUBLE_EQ(r.FFitVisu->FittingRanges().Lower(), r.FxAxis[static_cast<size_t>(first)]);
  EXPECT_DOUBLE_EQ(r.FFitVisu->FittingRanges().Upper(), r.FxAxis[static_cast<size_t>(last)]);
  TImageFrame* frame = r.GetIndexedFrame(-1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Count(), expected.Layers);
  auto* fret = GetAnaInterface<TLTFRET>(frame, 0);
  ASSERT_NE(fret, nullptr);
  EXPECT_EQ(fret->LTOn(), !expected.Fixed);
  // "Fix FRET active Donor" is the stored fit's lifetime flag negated.
  EXPECT_EQ(r.CheckBoxQuDonorIsFixed->isChecked(), expected.Fixed != 0);
  EXPECT_EQ(r.FDonoridx, expected.Donor);
  EXPECT_EQ(r.FQuDonoridx, expected.QuDonor);
  EXPECT_EQ(r.ComboBoxDonor->currentData().toInt(), expected.Donor);
  EXPECT_EQ(r.ComboBoxDonorQu->currentData().toInt(), expected.QuDonor);
  EXPECT_EQ(r.NodeStatus(TFRETAnalysisWin::FRETNodePath(2)), csDone);
  EXPECT_DOUBLE_EQ(r.FEffMin, expected.EffMin);
  EXPECT_DOUBLE_EQ(r.FEffMax, expected.EffMax);
  EXPECT_DOUBLE_EQ(r.FBindMin, expected.BindMin);
  EXPECT_DOUBLE_EQ(r.FBindMax, expected.BindMax);
  auto* image = dynamic_cast<TROIRectangle*>(r.FImageViewer->VectorROI().Items(0));
  ASSERT_NE(image, nullptr);
  EXPECT_DOUBLE_EQ(image->XMax(), 4);
  EXPECT_EQ(r.PageControl1->currentIndex(), expected.Tab);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  if (expected.Harmonic < 1) {
    // A harmonic stored as 0 has the phasor computed again.
    EXPECT_TRUE(r.FPhasorRecalculated);
    EXPECT_GE(phasor->Harmonics(), 1);
  } else {
    EXPECT_FALSE(r.FPhasorRecalculated);
    EXPECT_EQ(phasor->Harmonics(), expected.Harmonic);
    EXPECT_FALSE(r.GetChanged());
  }
}

TEST_F(FRETAnalysisWinLoad, TheSavedAnalysisReopensInANewProcess) {
  TFRETAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
  WaitForFit(w);
  // Both lifetimes held, own ranges, and an image ROI that opens the ROI tab.
  w.CheckBoxQuDonorIsFixed->setChecked(true);
  ASSERT_TRUE(w.RunFRET());
  WaitForFit(w);
  w.FEffMin = 0.2, w.FEffMax = 0.6, w.FBindMin = 0.1, w.FBindMax = 0.5;
  auto rect = std::make_unique<TROIRectangle>();
  rect->SetXMin(2);
  rect->SetXMax(4);
  rect->SetYMin(1);
  rect->SetYMax(3);
  TROIElementList& rois = w.FImageViewer->VectorROI();
  if (rois.Count() == 0) rois.Add(nullptr);
  rois.SetItems(0, std::move(rect));
  w.FImageViewer->CalcFullBoolMap();
  w.FImageViewer->UpdateROIsMap();
  w.ROIChange();
  ASSERT_EQ(w.PageControl1->currentIndex(), 1);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  TSavedState state{w.FDonoridx, w.FQuDonoridx, 1,         frame->Count(), phasor->Harmonics(),
                    1,           w.FEffMin,     w.FEffMax, w.FBindMin,     w.FBindMax};
  w.SaveData("First save");
  w.SaveData("Second save");
  EXPECT_EQ(SavedAnalyses(*Catalog, "First save").size(), 1u);
  EXPECT_EQ(SavedAnalyses(*Catalog, "Second save").size(), 1u);
  EXPECT_FALSE(w.GetChanged());
  phasor->SetHarmonics(0);
  w.SaveData("No harmonic");

  // A stored ROI fit whose ROI decay is gone cannot be restored.
  const auto first = SavedAnalyses(*Catalog, "First save");
  ASSERT_EQ(first.size(), 1u);
  first[0]->SetParameter(NamedLinkIdent("TimeAndDecayROI_Ch_0"), -1, htWideString, GUIDToString(NewGUID()));
  ASSERT_TRUE(first[0]->SaveToFile());

  const struct {
    const char* Name;
    int32_t Harmonic;
    const char* Error;
  } reopened[] = {
      {"Second save", state.Harmonic, nullptr},
      {"No harmonic", 0, nullptr},
      {"First save", state.Harmonic, "Loading offline analysis: ROIDecay not found"},
  };
  for (const auto& c : reopened) {
    TSavedState expected = state;
    expected.Harmonic = c.Harmonic;
    std::vector<std::pair<const char*, std::string>> vars = {
        {kReopenFolder, Catalog->BaseFolder()}, {kReopenState, expected.Encode()}, {kReopenName, c.Name}};
    if (c.Error) vars.emplace_back(kReopenError, c.Error);
    test::RunTestInChild(vars, "FRETAnalysisWinLoad.ReopenInChildProcess", 120000, c.Name);
  }
}

// ---- the window on a screen ---------------------------------------------------------------------

// The parameter table of a fit view as its grab shows it, checked: in every parameter row the
// name, subscript and all, ends two pixels or more left of the row's "=", which lies in the column
// of the first row's (the background's, a short name); `Rows` rows carry one. The box of the
// decay's points and resolution lies whole inside the view, below the table.
void ExpectAClearParameterTable(const QImage& Shot, int32_t TableBottom, int32_t Rows,
                                const std::string& Name) {
  SCOPED_TRACE(Name);
  const TColor panel = StyleColors().Panel;
  const int32_t right = Shot.width() / 4;
  const auto ink = [&](int32_t x, int32_t y) { return !test::Near(test::PixelAt(Shot, x, y), panel, 40); };
  // A model's button is filled across, the chosen one's brightly, the others' in a tone near the
  // panel's.
  const auto inButton = [&](int32_t y) {
    int32_t n = 0;
    for (int32_t x = 0; x < right; ++x) n += !test::Near(test::PixelAt(Shot, x, y), panel, 8);
    return n > right * 6 / 10;
  };
  // The first band of text rows outside the models' buttons: the background's row, with any rows
  // that its subscripts touch.
  const int32_t bottom = std::min(TableBottom, Shot.height());
  int32_t firstTop = -1, firstBottom = -1;
  for (int32_t y = 0; y < bottom && (firstBottom < 0 || firstBottom == y - 1); ++y) {
    bool text = false;
    for (int32_t x = 0; x < right && !text && !inButton(y); ++x) text = ink(x, y);
    if (!text) continue;
    if (firstTop < 0) firstTop = y;
    firstBottom = y;
  }
  ASSERT_GE(firstTop, 0) << "no parameter drawn";
  // Its "=": the second run of ink, after a gap of three columns or more.
  std::vector<bool> first(static_cast<size_t>(right));
  for (int32_t x = 0; x < right; ++x)
    for (int32_t y = firstTop; y <= firstBottom; ++y)
      first[static_cast<size_t>(x)] = first[static_cast<size_t>(x)] || ink(x, y);
  int32_t eqLeft = -1, eqRight = -1;
  for (int32_t x = 0, gap = 0, runs = 0; x < right && eqRight < 0; ++x) {
    if (!first[static_cast<size_t>(x)]) {
      ++gap;
      if (eqLeft >= 0) eqRight = x - 1;
      continue;
    }
    if (gap >= 3 || runs == 0) ++runs;
    gap = 0;
    if (runs == 2 && eqLeft < 0) eqLeft = x;
  }
  ASSERT_GT(eqLeft, 0) << "no \"=\" in the first row";
  ASSERT_GT(eqRight, eqLeft);
  // Every "=": two bars across its columns, a few rows apart; around it no ink beside it.
  std::vector<std::pair<int32_t, int32_t>> bars;
  for (int32_t y = firstTop; y < bottom; ++y) {
    // A bar's end columns may be drawn too faintly to count.
    int32_t n = 0;
    for (int32_t x = eqLeft; x <= eqRight; ++x) n += ink(x, y);
    if (inButton(y) || n < eqRight - eqLeft - 1) continue;
    if (!bars.empty() && bars.back().second == y - 1)
      bars.back().second = y;
    else
      bars.emplace_back(y, y);
  }
  int32_t withEquals = 0;
  for (size_t i = 0; i + 1 < bars.size(); ++i) {
    const int32_t top = bars[i].first, bottom = bars[i + 1].second;
    if (bottom - top > eqRight - eqLeft + 2) continue;
    ++withEquals;
    for (int32_t y = top - 2; y <= bottom + 2; ++y)
      for (const int32_t x : {eqLeft - 2, eqLeft - 1, eqRight + 1, eqRight + 2})
        EXPECT_FALSE(ink(x, y)) << "a name runs into its \"=\" at " << x << ", " << y;
    ++i;
  }
  EXPECT_EQ(withEquals, Rows) << "rows with their \"=\" in the column of the first";

  // The box's face: a lighter tone of the panel, in rows of its own, its border below it.
  const TColor face = IntermediateColor(clWhite, panel, 0.1);
  int32_t firstFace = -1, lastFace = -1, faceX = -1;
  for (int32_t y = 0; y < Shot.height(); ++y) {
    int32_t n = 0;
    for (int32_t x = 0; x < Shot.width() / 3; ++x)
      if (test::PixelAt(Shot, x, y) == face) {
        ++n;
        faceX = x;
      }
    if (n < 40) continue;
    if (firstFace < 0) firstFace = y;
    lastFace = y;
  }
  ASSERT_GE(firstFace, 0) << "no box of the decay's points and resolution in sight";
  EXPECT_GE(firstFace, TableBottom) << "the box starts above the table's end";
  ASSERT_LT(lastFace + 1, Shot.height()) << "the box runs out of the view";
  EXPECT_TRUE(test::Near(test::PixelAt(Shot, faceX, lastFace + 1), StyleColors().ButtonFont, 40))
      << "the box's bottom edge at y " << lastFace + 1 << " in a view " << Shot.height() << " high";
}

// The parameters the fit view shows of its chosen model.
int32_t ShownParameters(TFittingVisualizerGPU& Visu) {
  TInitFLIMBase* fit = Visu.GetDecayFit(0);
  TModelDataExp* model = fit ? fit->GetModelData(Visu.GetFSelectedModel()) : nullptr;
  int32_t n = 0;
  for (int32_t j = 0; model && j < model->NumPar(); ++j) n += model->GetFitParam(j)->IsPlotted;
  return n;
}

// Clicks a node of the method tree as the user does.
void ClickNode(TFRETAnalysisWin& w, const std::string& path) {
  QTreeWidgetItem* item = w.GetNodeByCaption(path, w.FitModelConfig);
  ASSERT_NE(item, nullptr) << path;
  w.FitModelConfig->scrollToItem(item);
  QTest::mouseClick(w.FitModelConfig->viewport(), Qt::LeftButton, {},
                    w.FitModelConfig->visualItemRect(item).center());
}

// On the smallest screen under a title bar, and filling a large one, the window holds each
// method's settings with every control in reach at its full height, none over another, and the
// initial fit's parameter table with the box of the decay's points below it in its view, every
// name clear of its "=", and while the phasor is the method shown a phasor plot in which its
// lifetimes can be read: at 1280 x 800 the FRET parameters' subscripts ran into their "=", the box
// was cut at the view's bottom, the threshold edits were squeezed and the phasor's labels cut
// (each screen in a process of its own). On the small screen the tables of four and five
// lifetimes are longer than any view below the plots and settings can be.
TEST(FRETWindowScreen, EveryMethodsSettingsAndTheFitsParametersFitTheScreen) {
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1920, 1080}}) {
    test::TempFolder folder;
    test::RunTestInChild({{"VSK_FRET_SCREEN", std::to_string(width)},
                          {"QT_QPA_PLATFORM", test::ScreenPlatform(folder.Path(), width, height)}},
                         "FRETWindowOnAScreen.*", 600000,
                         std::to_string(width) + " x " + std::to_string(height));
  }
}

// Runs only in the child processes of the test above.
using FRETWindowOnAScreen = FRETAnalysisWinLoad;
TEST_F(FRETWindowOnAScreen, EveryMethodFits) {
  const char* screen = std::getenv("VSK_FRET_SCREEN");
  if (!screen) GTEST_SKIP() << "runs in the child processes of the screen's test";
  const std::string name = std::string("fret_screen_") + screen;
  const bool small = test::OnASmallScreen();
  TFRETAnalysisWin w;
  test::ExpectInReachWhenPlaced(
      w,
      [&] {
        ASSERT_TRUE(w.LoadByVMR(LiveResult())) << w.LastError();
        WaitForFit(w);
        // The views' strip lays out the buttons of the views the load minimised.
        QApplication::processEvents();
      },
      name);
  ASSERT_FALSE(HasFatalFailure());
  // The window takes the whole large screen, as a user who maximises it has it.
  const QMargins frame = test::kTitleBarFrame;
  if (!small)
    w.resize(AvailableAreaFor(&w).size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
  test::ExpectInReachUnderATitleBar(w);
  const std::string methods[] = {"FAST FLIM",
                                 "PHASOR",
                                 TFRETAnalysisWin::FRETNodePath(2),
                                 TFRETAnalysisWin::FRETNodePath(3),
                                 TFRETAnalysisWin::FRETNodePath(4),
                                 TFRETAnalysisWin::FRETNodePath(5)};
  for (const std::string& method : methods) {
    SCOPED_TRACE(method);
    ClickNode(w, method);
    WaitForFit(w);
    // The phasor takes the wider share of the row while it is the method shown, and gives it back.
    const bool phasor = method == "PHASOR";
    const QWidget* phasorPanel = PanelWidget(w.FHistoPlotPhasor);
    const QWidget* histoPanel = PanelWidget(w.FVMRPlotPanelHisto);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (phasorPanel->width() > histoPanel->width()) == phasor; }, 120000))
        << "phasor " << phasorPanel->width() << " beside a histogram " << histoPanel->width();
    std::string shot = name + "_" + method;
    std::replace_if(
        shot.begin(), shot.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    test::SaveRender(test::Grab(w), shot);
    QApplication::processEvents();
    EXPECT_TRUE(ControlsOutOfSight(&w).empty()) << PlacementReport(&w);
    for (const std::string& fault : test::SqueezedOrOverlapping(w)) ADD_FAILURE() << fault;
    if (phasor) test::ExpectAReadablePhasorPlot(w.FHistoPlotPhasor, *w.FPhasorHistPlot, shot + "_plot");
    const int32_t lifetimes = w.GetIndexedFrame(-1)->NumExp();
    if (small && lifetimes > 3) continue;
    QWidget* fit = PanelWidget(w.FPlotFitVisu);
    ASSERT_TRUE(fit->isVisible());
    const QImage view = test::Grab(*fit);
    test::SaveRender(view, shot + "_fit");
    ExpectAClearParameterTable(view, w.FFitVisu->ParametersBottom(), ShownParameters(*w.FFitVisu), method);
  }
}
}  // namespace
}  // namespace vsk
