/*
 * Shows a stored decay either plain or together with a fit, using two plot panels of which one is
 * visible at a time. LoadByVMR copies the curve into float arrays and tries RestoreFit, falling
 * back to the plain plot; NewFitClick fits those same arrays and marks the window as changed;
 * SaveData writes the displayed fit as a new result into the catalog of the curve. FHasFit ties
 * these together: it decides which plot is redrawn on a resize and whether there is anything to
 * save. The time-trace page can be opened only if a photon file was found among the curve's
 * sources.
 */
#include "analysis/gui/TCSPCAnalysisWin.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisCaption.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRTCSPCResult.h"
#include "data/gui/VMRViewer.h"
#include "fitting/InitFLIM.h"
#include "foundation/gui/Prompt.h"
#include "help/gui/HelpFrame.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {

constexpr TColor kDecayColor = 0x008000;  // RGB (0, 128, 0)
constexpr const char* kNoWJF = "Cannot start time trace caluclation, no WJF file found for this measurement";
// The preselected model of a new fit is never above this one: more components than three are
// rarely what a decay needs, even when they give the smallest chi-square.
constexpr int32_t kMaxPreselectedModel = 2;

}  // namespace

void RegisterTCSPCAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TTCSPCAnalysisWin>("TTCSPCAnalysisWin"));
}

TTCSPCAnalysisWin::TTCSPCAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("TCSPC Analysis");
  resize(1000, 700);
  FormCreate();
}

TTCSPCAnalysisWin::~TTCSPCAnalysisWin() {
  // The fit and the curve pointer are dropped before the use count taken in LoadByVMR is given
  // back, so nothing here refers to the curve once the catalog may go.
  FFitResults.reset();
  FVMRCurve = nullptr;
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

void TTCSPCAnalysisWin::FormCreate() {
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(2, 2, 2, 2);
  FPageControl1 = new QTabWidget(this);
  FPageControl1->setToolTip(
      "Selects view from TCSPC decay fit and time trace.|TCSPCOfflineAnalysis_PageControl1");
  main->addWidget(FPageControl1, 1);

  FDecayAndFit = new QWidget;
  FDecayAndFit->setToolTip("TCSPC decay fit page.|TCSPCOfflineAnalysis_DecayAndFit");
  auto* page = new QVBoxLayout(FDecayAndFit);
  page->setContentsMargins(0, 0, 0, 0);
  auto* panel3 = new QWidget(FDecayAndFit);
  auto* top = new QHBoxLayout(panel3);
  top->setContentsMargins(2, 2, 2, 2);
  FNewFit = new QPushButton("New Fit", panel3);
  FNewFit->setToolTip("Performs a new fit on the TCSPC decay.|TCSPCOfflineAnalysis_NewFit");
  top->addWidget(FNewFit);
  top->addStretch();
  FVMRButton = new QPushButton("Meta Data", panel3);
  FVMRButton->setToolTip(
      "Shows lists of meta data for the currently open file.|TCSPCOfflineAnalysis_Meta_Data");
  top->addWidget(FVMRButton);
  page->addWidget(panel3);
  FPanel2 = new QWidget(FDecayAndFit);
  auto* plots = new QVBoxLayout(FPanel2);
  plots->setContentsMargins(0, 0, 0, 0);
  page->addWidget(FPanel2, 1);

  // The plain decay.
  FPlotPanel = new TVMRPlotPanel(FPanel2, PlotClassOf<TTCSPCPlot>());
  FPlotPanel->SetOnExportASCII([p = FPlotPanel](QObject* s) { p->ExportASCIIDefault(s); });
  FPlotPanel->SetExHDF5Disused(true);
  FPlotPanel->SetExWJFDisused(true);
  plots->addWidget(FPlotPanel, 1);
  FTCSPCPlot = static_cast<TTCSPCPlot*>(FPlotPanel->VMRPlot());

  // The decay with its fit: six model slots, of which a fit fills five.
  auto viz = std::make_unique<TFittingVisualizerGPU>(6, TPlotRect{0, 0, width(), height()}, nullptr);
  // The raw pointer is taken before the move, because the panel owns the visualizer afterwards and
  // viz is then empty.
  FFitPlot = viz.get();
  FFitPlotPanel = new TVMRPlotPanel(FPanel2, std::move(viz));
  BindFitExport(*FFitPlotPanel, *FFitPlot);
  FFitPlotPanel->SetExHDF5Disused(true);
  FFitPlotPanel->SetExWJFDisused(true);
  FFitPlotPanel->setToolTip("TCSPC decay fit page.|TCSPCOfflineAnalysis_DecayAndFit@@MAIN");
  plots->addWidget(FFitPlotPanel, 1);
  FFitPlot->AddChannel(kDecayColor, "Curve");
  FFitPlot->FittingRanges().SetActive(true);
  FFitPlot->FittingRanges().SetIsSet(false);
  FFitPlot->SetPlotHeadLine(false);
  ShowFitPanel(false);
  FPageControl1->addTab(FDecayAndFit, "Decay and Fit");

  FTimeTrace = new QWidget;
  FTimeTrace->setToolTip("TCSPC time trace page.|TCSPCOfflineAnalysis_TimeTrace");
  auto* trace = new QVBoxLayout(FTimeTrace);
  trace->setContentsMargins(0, 0, 0, 0);
  FTimeTraceFrame1 = new TTimeTraceFrame(FTimeTrace);
  trace->addWidget(FTimeTraceFrame1);
  FPageControl1->addTab(FTimeTrace, "Time Trace");
  FPageControl1->setCurrentIndex(0);

  FHelpFrame = new THelpFrame(this);
  FHelpFrame->hide();
  main->addWidget(FHelpFrame);

  connect(FNewFit, &QPushButton::clicked, this, [this] { NewFitClick(); });
  // The connections come after the tabs are added and page 0 is selected, so building the window
  // triggers no page check. FShownPage starts at 0 to match.
  connect(FVMRButton, &QPushButton::clicked, this, [this] {
    if (AnalysedObject()) ViewVMR(AnalysedObject(), this);
  });
  // A tab widget cannot veto a change before it happens: a refused change is taken back.
  connect(FPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    // setCurrentIndex emits currentChanged again, and this flag ends that nested call at once.
    // Going from page 0 to page 1 without a photon file shows the message, returns to page 0 and
    // leaves FShownPage at 0.
    if (FRevertingPage) return;
    if (PageControl1Changing(index)) {
      FShownPage = index;
      return;
    }
    FRevertingPage = true;
    FPageControl1->setCurrentIndex(FShownPage);
    FRevertingPage = false;
  });
}

void TTCSPCAnalysisWin::ShowFitPanel(bool Fit) {
  FFitPlotPanel->setVisible(Fit);
  FPlotPanel->setVisible(!Fit);
}

bool TTCSPCAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && VMR->InheritsFrom(TVMRTCSPCResult::StaticClass());
}

bool TTCSPCAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  if (!CanHandleThisType(Analyse)) {
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  auto* result = static_cast<TVMRTCSPCResult*>(Analyse);
  SetAnalysedObject(result);
  FVMRCurve = result->TCSPCCurve();
  // Everything the window shows comes from the decay: without it there is nothing to open.
  if (!FVMRCurve) {
    SetLastError("TCSPC decay not available");
    return false;
  }
  FHasFit = result->HasFit();
  FNumPoints = std::max(FVMRCurve->NumPoints(), 0);
  FDEcayResolution = FVMRCurve->Resolution();
  const size_t n = static_cast<size_t>(FNumPoints);
  // The three arrays are the input of a new fit and must keep one entry per point of the curve,
  // which is why they are resized together on each load.
  FDecay.assign(n, 0.0f);
  FxAxis.assign(n, 0.0f);
  FBinning.assign(n, 1);
  for (int32_t i = 0; i < FNumPoints; ++i) {
    const auto k = static_cast<size_t>(i);
    // The fit works on whole counts, so 12.7 becomes 12 here. The plain plot below reads the curve
    // again and shows the value as stored.
    FDecay[k] = static_cast<float>(std::trunc(FVMRCurve->GetCurvePoint(i)));
    FxAxis[k] = static_cast<float>(FVMRCurve->GetXPoint(i));
    FBinning[k] = FVMRCurve->GetBinWidthPoint(i);
  }
  // Stays null if the curve has no photon file among its sources; PageControl1Changing then
  // refuses the time-trace page.
  FVMRWJFFile = static_cast<TVMRWJFFile*>(FVMRCurve->FindSource(&TVMRWJFFile::StaticClass(), true));
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(FVMRCurve->Catalog());

  // A stored fit that cannot be rebuilt clears FHasFit, so the next block switches back from the
  // fit panel that RestoreFit has already shown and draws the plain decay.
  if (FHasFit) FHasFit = RestoreFit(*result);
  if (!FHasFit) {
    ShowFitPanel(false);
    FTCSPCPlot->ClearData();
    FCurve = FTCSPCPlot->NewCurve(kDecayColor, "Decay", nullptr);
    std::vector<double> x(n), y(n);
    for (int32_t i = 0; i < FNumPoints; ++i) {
      x[static_cast<size_t>(i)] = FVMRCurve->GetXPoint(i);
      y[static_cast<size_t>(i)] = FVMRCurve->GetCurvePoint(i);
    }
    FCurve->Update(x, y);
    FCurve->RecalcStatistics();
    FTCSPCPlot->Rescale();
    FTCSPCPlot->Redraw();
  }
  setWindowTitle(QString::fromStdString(AnalysisCaption("TCSPC Analysis", result->Name(), FCatalog)));
  if (FVMRWJFFile) {
    FTimeTraceFrame1->show();
    FTimeTraceFrame1->StartViaWJFFile(FVMRWJFFile, TChanSetInfoList{{FVMRCurve->Channels(), result->Name()}});
  }
  return true;
}

// Rebuilds the fit object from the stored model curves and hands it to the fit plot without
// fitting again. Null entries are left out; if no curve remains or the loader returns nothing, the
// result is false and the caller must show the plain decay.
bool TTCSPCAnalysisWin::RestoreFit(TVMRTCSPCResult& Result) {
  ShowFitPanel(true);
  std::vector<TVMRFittedCurveIRF*> curves;
  for (int32_t i = 0; i < Result.NumFitCurves(); ++i)
    if (TVMRFittedCurveIRF* c = Result.FitCurves(i)) curves.push_back(c);
  std::unique_ptr<TInitFLIMBase> fit = curves.empty() ? nullptr : LoadInitFLIMfromFittedCurve(curves);
  if (!fit) {
    AnaLogInfo("The stored fit could not be rebuilt; the decay is shown without it.");
    return false;
  }
  // The stored flag says how the curve was measured; the decay's preparation judges the widths.
  fit->SetIsSmartBinned(false);
  fit->PrepareDecay();
  TFitRange range;
  // The fitted range is read back from the mask of the rebuilt fit, so the markers stand where the
  // stored fit began and ended.
  fit->CalcRangefromMask(range);
  TFittingRange& ranges = FFitPlot->FittingRanges();
  // The range counts as unset while its two limits are replaced one after the other, and as set
  // only once both belong to this fit.
  ranges.SetIsSet(false);
  ranges.SetUpper(range.UpperLimit);
  ranges.SetLower(range.LowerLimit);
  ranges.SetIsSet(true);
  fit->SetIsCalculated(true);
  FFitResults = std::move(fit);
  FFitPlot->SetLTFit(0, FFitResults.get());
  // A negative stored selection means no usable index and becomes 0, the first model.
  FFitPlot->SetClickedModel(std::max(Result.SelectedFitCurve(), 0));
  FFitPlot->Redraw();
  return true;
}

// Fits the loaded arrays again, whether or not a fit is already shown. The old result is released
// first, and the window counts as changed once the new one is displayed.
void TTCSPCAnalysisWin::NewFitClick() {
  ShowFitPanel(true);
  FFitResults.reset();
  auto fit = std::make_unique<TInitFLIM>(kMaxExponentials, FDecay, FBinning, FxAxis, FDEcayResolution, true);
  const TFittingRange& ranges = FFitPlot->FittingRanges();
  TFitRange range;
  // Set markers limit the fit to the part of the decay between them. Otherwise the range runs from
  // the first to the last x value, or from 0 to 0 for an empty curve.
  if (ranges.IsSet()) {
    range.LowerLimit = static_cast<float>(ranges.GetLower());
    range.UpperLimit = static_cast<float>(ranges.GetUpper());
  } else {
    range.LowerLimit = FxAxis.empty() ? 0.0f : FxAxis.front();
    range.UpperLimit = FxAxis.empty() ? 0.0f : FxAxis.back();
  }
  fit->CalcMaskfromRange(range);
  fit->EstimateInit();
  FFitResults = std::move(fit);
  FHasFit = true;
  FFitPlot->SetLTFit(0, FFitResults.get());
  // ModelSmallestChi2 counts from 1 and the plot from 0. A best model of 2 selects index 1, while
  // a best model of 5 gives 4 and is held at 2.
  FFitPlot->SetClickedModel(std::clamp(FFitResults->ModelSmallestChi2() - 1, 0, kMaxPreselectedModel));
  FFitPlot->Redraw();
  FFitPlotPanel->Repaint();
  SetChanged(true);
}

void TTCSPCAnalysisWin::SaveData(const std::string& SaveName) {
  if (!FHasFit || !FCatalog || !FVMRCurve) return;
  auto* result = FCatalog->NewObject<TVMRTCSPCResult>();
  // The new result refers to the curve already loaded; only the fit curves are created anew.
  result->SetTCSPCCurve(FVMRCurve);
  result->SetName(SaveName);
  result->SetHasFit(true);
  result->SetSelectedFitCurve(std::max(FFitPlot->GetFSelectedModel(), 0));
  {
    // The plot's copy is the fit the user sees, with the lifetimes dragged by hand.
    std::lock_guard lock(FFitPlot->Lock());
    TInitFLIMBase* fit = FFitPlot->GetDecayFit(0);
    if (!fit) fit = FFitResults.get();
    // The smaller of the two counts keeps the loop within both the models of the fit and the curve
    // slots of the result. Without a fit it is 0.
    const int32_t models = fit ? std::min(fit->NumModels(), TVMRTCSPCResult::kNumFitCurves) : 0;
    std::vector<TVMRFittedCurveIRF*> curves;
    for (int32_t i = 0; i < models; ++i) curves.push_back(FCatalog->NewObject<TVMRFittedCurveIRF>());
    if (fit && SaveInitFLIM(curves, FVMRCurve, fit)) {
      for (int32_t i = 0; i < models; ++i) result->SetFitCurves(i, curves[static_cast<size_t>(i)]);
    } else {
      AnaLogError("SaveData: the fit could not be stored.");
    }
  }
  SetChanged(false);
  if (!result->SaveToFile()) {
    AnaLogError("SaveData: " + result->LastError());
    PromptMessage(mtError,
                  QString::fromStdString("The TCSPC analysis could not be saved: " + result->LastError()),
                  this);
    return;
  }
  // Reached only after a successful save, so the overview is not told of a result that has no
  // file.
  DoUpdateOverview(result);
  AnaLogInfo("Saved new TCSPC analysis.");
}

// Only the time-trace page has a condition. The message is shown from here, so a caller has
// nothing to report when the answer is false.
bool TTCSPCAnalysisWin::PageControl1Changing(int Index) {
  if (Index != FPageControl1->indexOf(FTimeTrace) || FVMRWJFFile) return true;
  PromptMessage(mtError, kNoWJF, this);
  return false;
}

void TTCSPCAnalysisWin::resizeEvent(QResizeEvent* event) {
  TAnalysisBaseForm::resizeEvent(event);
  // The plot is drawn for its new size after the base class has handled the event; the hidden plot
  // is left alone.
  if (FHasFit) {
    FFitPlot->Redraw();
    FFitPlotPanel->update();
  } else {
    FTCSPCPlot->Redraw();
    FPlotPanel->update();
  }
}

}  // namespace vsk
