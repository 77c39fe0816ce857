/*
 * Runs the correlation part of a point measurement for a frame: the choice of channels A and B,
 * the series a run belongs to, the analyses with their live views, and the tags and result links
 * that follow. The channel lists are filled from the frame's detector arrangement, and their
 * indices later decide which curves are shown and which photons reach the tracer.
 * PointMeasurementName makes the current series, SetPointAnalyses then builds the tracer and views
 * for the current measurement, and AddTagsToRawData reads that tracer back. The settings windows,
 * the current measurement and the current series are shared with the rest of the program.
 */
#include "ui/measurement/gui/FCSCorrelation.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "data/VMRTCSPCResult.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/FCSLiveView.h"
#include "liveview/LiveCPMTrace.h"
#include "liveview/SeriesTraceFCS.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

namespace {

// The series codes PointMeasurementName understands; another code means a single measurement.
constexpr int32_t kTimeSeries = 1;
constexpr int32_t kMultiPoint = 2;
constexpr int32_t kZSeries = 3;
constexpr const char* kChannelHint = "|MEASGUI_Correlation@@MAIN";

}  // namespace

// A negative index is a list without a choice. Indices 0 and 1 give three correlations, 0 and 0
// only "A×A", as a channel crossed with itself adds nothing new.
std::string ActiveCorrelationText(int32_t A, int32_t B) {
  if (A < 0 && B < 0) return "-";
  if (A < 0) return "B×B";
  if (B < 0 || A == B) return "A×A";
  return "A×A     B×B     A×B";
}

// The flag for cells makes SetPointAnalyses fill both channel sets and build the brightness view
// whatever curves are ticked.
TFCSCorrelation::TFCSCorrelation(TMeasBaseFrame& Frame, bool InCells) : FFrame(Frame), FInCells(InCells) {}

void TFCSCorrelation::BuildControls(QGroupBox* Box, const QString& Caption) {
  Box->setTitle(Caption);
  Box->resize(Box->width(), 92);
  ALabel = new QLabel("A:", Box);
  ALabel->setGeometry(10, 20, 20, 21);
  AutoA = new QComboBox(Box);
  AutoA->setObjectName("AutoA");
  AutoA->setGeometry(32, 18, 110, 23);
  SetControlHint(AutoA, QString("Select an analysis channel for the A channel of the correlation") + kChannelHint);
  Label11 = new QLabel("B:", Box);
  Label11->setGeometry(152, 20, 20, 21);
  AutoB = new QComboBox(Box);
  AutoB->setObjectName("AutoB");
  AutoB->setGeometry(174, 18, 110, 23);
  SetControlHint(AutoB, QString("Select an analysis channel for the B channel of the correlation") + kChannelHint);
  Label3 = new QLabel("Correlations calculated:", Box);
  Label3->setGeometry(10, 50, 140, 21);
  ActiveCorrLabel = new QLabel("-", Box);
  ActiveCorrLabel->setObjectName("ActiveCorrLabel");
  ActiveCorrLabel->setGeometry(152, 50, 160, 21);
  SetControlHint(ActiveCorrLabel,
                 QString("List which correlations will be calculated on next measurement") + kChannelHint);
  // `activated` reports choices of the user alone, so FillChannels has to call AutoAClick itself
  // after setting an index.
  for (QComboBox* box : {AutoA, AutoB})
    QObject::connect(box, &QComboBox::activated, Box, [this](int) { AutoAClick(); });
}

void TFCSCorrelation::AutoAClick() {
  if (ActiveCorrLabel == nullptr) return;
  ActiveCorrLabel->setText(QString::fromStdString(ActiveCorrelationText(AutoA->currentIndex(), AutoB->currentIndex())));
}

void TFCSCorrelation::FillChannels(bool Preselect) {
  TExDetArranger* arranger = FFrame.SetupArranger;
  if (arranger == nullptr || AutoA == nullptr) return;
  // Remembered before the lists are cleared. A choice is restored by position, not by name, and is
  // dropped when the new list is too short for it.
  const int32_t a = AutoA->currentIndex();
  const int32_t b = AutoB->currentIndex();
  QStringList names;
  for (int32_t k = 0; k < arranger->NumAnalysisChannels(); ++k)
    names << QString::fromStdString(arranger->AnalysisChannels(k).Name());
  for (QComboBox* box : {AutoA, AutoB}) {
    // Clearing and refilling would otherwise send index changes while the lists are half built.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    box->setCurrentIndex(-1);
  }
  const int32_t n = static_cast<int32_t>(names.size());
  if (Preselect) {
    if (n > 0) {
      AutoA->setCurrentIndex(0);
      // The second channel for B, or the first again when there is just one: n = 1 gives min(1, 0)
      // = 0 and so a plain A×A.
      AutoB->setCurrentIndex(std::min(1, n - 1));
    }
  } else {
    if (a >= 0 && a < n) AutoA->setCurrentIndex(a);
    if (b >= 0 && b < n) AutoB->setCurrentIndex(b);
  }
  AutoAClick();
}

void TFCSCorrelation::PreparedFromChromophores() {
  if (FFrame.SetupArranger == nullptr) return;
  FillChannels(true);
  // The channels are filled even if the PIE setup then fails; the failure is logged and shown, and
  // the new choice stays.
  if (FFrame.ConfigPIEMaker()) return;
  const std::string text = "Error make PIE Settings\r\n" + FFrame.PIEMaker().LastError();
  LogInfo(GUILogSource(), "Message to user: " + text);
  PromptMessage(mtCustom, QString::fromStdString(text));
}

// The window serves several frames, so its handlers are replaced here and the series status goes
// to the frame that bound it last. They hold this object, which has to live until they are
// replaced.
void TFCSCorrelation::OpenSharedWindow() {
  TConfigFCSWin& win = ConfigFCSWin();
  win.BindGroup(FFrame.ClassName());
  win.FOnISMFineAlignClick = [this](QObject*) { ShowFineAlignment(FFrame.ClassName()); };
  win.ChooseSeriesMeasurement->SetOnContentChange([this](QObject*) { UpdateSeriesStatus(); });
  UpdateSeriesStatus();
}

void TFCSCorrelation::UpdateSeriesStatus() {
  FFrame.SetPointSeriesStatus("Series");
  FFrame.SetPointSeriesStatusVisible(ConfigFCSWin().GetCSMIdx() > 0);
}

// One chosen channel is enough, since it gives an autocorrelation; with neither the user is told
// and the answer is false.
bool TFCSCorrelation::CorrelationChosen() const {
  if (AutoA->currentIndex() >= 0 || AutoB->currentIndex() >= 0) return true;
  PromptMessage(mtCustom, "No correlation defined");
  return false;
}

// Returns the folder name for the coming run. When a series is asked for and has more than one
// step, that series is built, made current and started first; otherwise the name is that of a
// single measurement. An empty result means that the run must not start, and the user has been
// told why.
std::string TFCSCorrelation::PointMeasurementName(int32_t SeriesCode) {
  IOverviewPanel* overview = FFrame.OverView();
  const std::string base = overview != nullptr ? overview->BaseFolder() : std::string();
  const auto now = std::chrono::system_clock::now();
  auto name = [&](const std::string& Default) {
    // The settings window may replace the default name, such as "FCSts"; without that window the
    // default is used.
    const std::string n = FFrame.ConfigGUIWin != nullptr ? FFrame.ConfigGUIWin->GetMeasName(Default) : Default;
    return NewMeasurementFolder(base, n, now);
  };
  TConfigFCSWin& win = ConfigFCSWin();
  TScanner* scanner = CurrentScanner();
  // Starts the series made current; false (after the message) when it refuses its first point.
  auto start = [](const char* Refusal) {
    // Works on the global series, so the new one has to be moved into CurrentSeries before this is
    // called.
    if (CurrentSeries->FirstMeasurementPoint() != srError) return true;
    PromptMessage(mtCustom, Refusal);
    return false;
  };
  if (SeriesCode == kTimeSeries && win.NumTimeSeries->Value() > 1) {
    auto series = std::make_unique<TTimeSeries>();
    series->OnWait = [this](TSeriesMeasurement&) { FFrame.WaitSeries(); };
    series->SetSteps(win.NumTimeSeries->Value());
    // The wait is scaled by 1000 and rounded, so 2.5 becomes 2500. Limiting it to zero first
    // matters because a negative number has no valid conversion to the unsigned type.
    series->WaitTime = static_cast<uint64_t>(std::nearbyint(std::max(0.0, win.TimeSeriesWait->Value()) * 1000));
    series->SetCurrentScanner(scanner);
    series->AddSeriesValue(std::make_unique<TSeriesFCSValue>());
    CurrentSeries = std::move(series);
    if (!start("Error - Unable to start Time Series")) return {};
    CurrentSeries->DirName = name("FCSts");
    return CurrentSeries->DirName;
  }
  // Without an overview there are no points, and a multi-point request falls through to a single
  // measurement.
  const int32_t points = overview != nullptr ? overview->NumPointSelections() : 0;
  if (SeriesCode == kMultiPoint && points > 1) {
    auto series = std::make_unique<TMultiPointSeries>(false);
    series->OnNextOverViewPoint = [this](TSeriesMeasurement&) { FFrame.MultiPointEvent(); };
    series->SetSteps(points);
    series->SetCurrentScanner(scanner);
    series->AddSeriesValue(std::make_unique<TSeriesFCSValue>());
    CurrentSeries = std::move(series);
    if (!start("Error - Unable to start MultiPoint Series")) return {};
    CurrentSeries->DirName = name("FCSmp");
    return CurrentSeries->DirName;
  }
  if (SeriesCode == kZSeries && win.ZSeriesNumSteps->Value() > 1) {
    QCheckBox* autoFocus = FFrame.EnableAutoFocus;
    // isVisibleTo asks whether the box would show if the frame did, so the test also holds while
    // the frame itself is hidden. It comes before the series is made, which leaves CurrentSeries
    // untouched on this refusal.
    if (autoFocus != nullptr && autoFocus->isVisibleTo(&FFrame) && autoFocus->isChecked()) {
      LogError(GUILogSource(), "Auto focus is enabled, no z scan possible");
      PromptMessage(mtError, "Auto focus is enabled, no z scan possible");
      return {};
    }
    auto series = std::make_unique<TZScanMeasurement>();
    // The window's positions are scaled from µm to metres: 5 becomes 5e-6.
    series->zStart = win.ZSeriesStartPos->Value() * 1e-6;
    series->zStop = win.ZSeriesStopPos->Value() * 1e-6;
    series->SetSteps(win.ZSeriesNumSteps->Value());
    series->SetCurrentScanner(scanner);
    series->OnWait = [this](TSeriesMeasurement&) { FFrame.WaitSeries(); };
    series->AddSeriesValue(std::make_unique<TSeriesFCSValue>());
    CurrentSeries = std::move(series);
    if (!start("Error - Unable to start Z Series")) return {};
    // Done after the start, so the edit takes the scanner's z as the first point left it, turned
    // back into µm.
    if (FFrame.EditZPos != nullptr && FFrame.EditZPos->isEnabled() && scanner != nullptr)
      FFrame.EditZPos->SetValue(scanner->ScanParameter().StartPoint.z * 1e6);
    CurrentSeries->DirName = name("FCSzs");
    return CurrentSeries->DirName;
  }
  return name("FCS");
}

// Builds the analyses and live views of one point run, as a preview or a real measurement. The
// order matters: the old views go first, then the tracer is made, its channel sets are filled, and
// after that the count rate traces are given those sets. Without an overview, measurement,
// arrangement or TCSPC device nothing is changed.
void TFCSCorrelation::SetPointAnalyses(TOnlineConfigFCSWin& W, TFitterConfigFCSWin* Fitter) {
  IOverviewPanel* overview = FFrame.OverView();
  TExDetArranger* arranger = FFrame.SetupArranger;
  TTCSPCDevice* device = ActiveTCSPC();
  if (overview == nullptr || !CurrentMeasurement || arranger == nullptr || device == nullptr) return;
  const bool preview = FFrame.IsOsciRun();
  // Read before the views are cleared, so that a series can return to the view that was showing.
  const int32_t remembered = overview->LiveViewIndex();
  // The slots are 0 for FCS, 1 for TCSPC, 2 for the time trace and 3 for molecular brightness; -1
  // marks a view that was not made.
  std::fill(std::begin(Indices), std::end(Indices), -1);
  overview->ClearLiveImages();

  auto owned = std::make_unique<TFCSTracer>();
  owned->SetIntegrationTime(1.0f);
  // The measurement takes ownership; FCSTracer is a plain pointer to use while that measurement
  // exists.
  FCSTracer = CurrentMeasurement->AddAnalysis(std::move(owned));
  TFCSTracer& tracer = *FCSTracer;

  const TFCSVisibleArray v = preview ? W.OsciFCSVisibleCurves() : W.FCSVisibleCurves();
  const int32_t a = AutoA->currentIndex();
  const int32_t b = AutoB->currentIndex();
  // With the same channel in both lists only A×A is left, because B×B and A×B would repeat it.
  // With A = 0 and B = 1 the ticks decide on all three.
  ShowA = v.AutoA && a >= 0;
  ShowB = v.AutoB && b >= 0 && b != a;
  ShowAB = v.CrossAB && a >= 0 && b >= 0 && a != b;
  const std::string nameA = AutoA->currentText().toStdString();
  const std::string nameB = AutoB->currentText().toStdString();

  bool flcs = false;
  double maxLag = preview ? W.OsciMaxLagTime() : W.MaxLagTime();
  if (!preview) {
    flcs = W.FLCSBkgrCorr();
    // FLCS filters need the micro time, which T2 records do not carry.
    if (device->MeasMode() == T2) {
      flcs = false;
      // Written back so that the window shows what the run really uses.
      W.SetFLCSBkgrCorr(false);
    }
  }
  tracer.SetCurveLength(preview ? W.OsciCurvePoints() : W.CurvePoints());
  // A lag of 0 leaves the correlator without a single lag bin, in cells as in vitro.
  maxLag = std::max(maxLag, 0.001);
  tracer.SetMaxLagTime(maxLag);

  std::string message;
  // A failed load leaves the run without an FCS view, with slot 0 at -1, but the other views below
  // are still made.
  if (!tracer.OFR()->LoadKernel(message, flcs)) {
    LogError(GUILogSource(), "Error Load FCS Analyse:" + message);
    PromptMessage(mtCustom, QString::fromStdString("Error Load FCS Analyse:" + message));
  } else {
    tracer.ChannelA.reset();
    tracer.ChannelB.reset();
    tracer.SetUseFLCS(flcs);
    const std::string exportPath = W.GetExportPath();
    // A failure here is logged without stopping the run, and the view already added stays.
    auto initFCS = [&] {
      if (!tracer.InitFCS(*device)) LogError(GUILogSource(), "Error Init FCS Analyse: " + tracer.LastError());
    };
    // A preview never fits, even when fitting is ticked.
    if (!preview && W.FCSPerformFit()) {
      tracer.FDoFitting = true;
      auto view = std::make_unique<TFCSFitLiveView>();
      view->SetName("FCS");
      view->SetShowA(ShowA);
      view->SetShowB(ShowB);
      view->SetShowAB(ShowAB);
      view->SetFCSTracer(&tracer);
      view->SetNameA(nameA);
      view->SetNameB(nameB);
      view->SetDoAutoExportASCII(W.DoFCSAutoExportASCII());
      view->SetExportPath(exportPath);
      if (TFCSGPUFitResult* fit = tracer.GPUFit()) {
        // Without a fitter window the fit keeps the volumes and model it already has.
        if (Fitter != nullptr) {
          fit->VEffAA = Fitter->VEffAA();
          fit->VEffBB = Fitter->VEffBB();
          fit->VEffAB = Fitter->VEffAB();
          fit->PlottedFitModel = Fitter->SelectedFCSModesGPU();
        }
        fit->UseA = ShowA;
        fit->UseB = ShowB;
        fit->UseAB = ShowAB;
      }
      Indices[0] = overview->AddLiveImage(std::move(view), v.FCSVisible);
      initFCS();
    } else {
      tracer.FDoFitting = false;
      auto view = std::make_unique<TFCSLiveView>();
      // Kept because the overview takes the view over, while Restart has to wait until InitFCS has
      // run.
      TFCSLiveView* shown = view.get();
      view->SetName("FCS");
      view->SetFCSTracer(&tracer);
      view->SetAsOszi(preview);
      view->SetShowA(ShowA);
      view->SetShowB(ShowB);
      view->SetShowAB(ShowAB);
      view->SetNameA(nameA);
      view->SetNameB(nameB);
      if (!preview) {
        view->SetDoAutoExportASCII(W.DoFCSAutoExportASCII());
        view->SetExportPath(exportPath);
      }
      // A preview shows its curve whatever the visibility tick says.
      Indices[0] = overview->AddLiveImage(std::move(view), v.FCSVisible || preview);
      initFCS();
      shown->Restart();
    }
  }

  // The photons of each chosen channel, in its PIE window: logical channel + 1, as the stream
  // numbers them.
  for (int32_t k = 0; k < arranger->NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = arranger->AnalysisChannels(k);
    const int32_t window = FFrame.PIEIdxToRealPIE(channel.PIEIndex());
    // Outside cells a channel is collected only if a shown curve needs it: A for A×A or A×B, B for
    // B×B or A×B. In cells both sets are filled regardless of the ticks.
    const bool toA = k == a && (FInCells || ShowA || ShowAB);
    const bool toB = k == b && (FInCells || ShowB || ShowAB);
    if (!toA && !toB) continue;
    for (int32_t t = 0; t < arranger->NumTCSPCChannels(); ++t) {
      if (!channel.TCSPCChnlActive(t)) continue;
      // One analysis channel may span several detectors; each active one is looked up together
      // with the channel's PIE window.
      const int32_t logical = FFrame.PIEMaker().LogChannel(t, window);
      // A negative result means that the detector has no logical channel for this window. The
      // shift by one leaves bit 0 unused: logical channel 0 sets bit 1, and 254 sets bit 255, the
      // highest accepted.
      if (logical < 0 || logical + 1 > 255) continue;
      if (toA) tracer.ChannelA.set(static_cast<size_t>(logical + 1));
      if (toB) tracer.ChannelB.set(static_cast<size_t>(logical + 1));
    }
  }

  Indices[2] = preview ? FFrame.CreateTimeTrace(true, W.OsciTimeTraceIntTime())
                       : FFrame.CreateTimeTrace(v.TimeTraceVisible, W.TimeTraceIntTime());

  if (FInCells || preview || v.CPMVisible) {
    auto cpm = std::make_unique<TLiveCPMTrace>();
    cpm->SetName("Molecular brightness");
    cpm->SetFCSTracer(&tracer);
    // In cells the view keeps its own choice of curves, and its index is not put into slot 3
    // below.
    if (!FInCells) {
      cpm->SetShowA(ShowA);
      cpm->SetShowB(ShowB);
    }
    const float integration = static_cast<float>(preview ? W.OsciCPMTime() : W.CPMTime());
    // Without a count rate meter the view is still added, only without its two rate traces.
    if (CountRateMeter != nullptr) {
      auto traceA = std::make_unique<TChannelCountRateTrace>();
      // Needs the channel sets filled by the loop above.
      traceA->SetChannels(tracer.ChannelA);
      traceA->SetIntegrationTime(integration);
      auto traceB = std::make_unique<TChannelCountRateTrace>();
      traceB->SetChannels(tracer.ChannelB);
      traceB->SetIntegrationTime(integration);
      cpm->SetChannelCountRateTraceA(CountRateMeter->AddCRMAnalysis(std::move(traceA)));
      cpm->SetChannelCountRateTraceB(CountRateMeter->AddCRMAnalysis(std::move(traceB)));
    }
    cpm->SetMaxTime(static_cast<float>(preview ? W.OsciCPMFullTime() : W.CPMFullTime()));
    const int32_t index = overview->AddLiveImage(std::move(cpm), FInCells || preview || v.CPMVisible);
    if (!FInCells) Indices[3] = index;
  }

  const std::string tcspcExport = !preview && W.DoTCSPCAutoExportASCII() ? W.GetExportPath() : std::string();
  // The fitting flag is the measurement tab's in both kinds of run.
  Indices[1] = FFrame.CreateLiveTCSPC(v.TCSPCVisible || preview, W.FCSVisibleCurves().TCSPCFitting, tcspcExport);

  if (!CurrentSeries) {
    const int32_t choice = W.GetDefaultAnalysisIdx(preview);
    // A choice outside 0 to 3, or one whose view was not made, falls back to the first view:
    // choice 3 without a brightness view finds -1 and shows index 0.
    const int32_t entry = choice >= 0 && choice < 4 ? Indices[choice] : -1;
    overview->SetLiveViewIndex(entry < 0 ? 0 : entry);
    return;
  }
  // Reached only in a series, where the FCS values get a trace over the series' points; values of
  // other kinds are passed over.
  for (const auto& value : CurrentSeries->SeriesValues) {
    auto* fcsValue = dynamic_cast<TSeriesFCSValue*>(value.get());
    if (fcsValue == nullptr) continue;
    auto trace = std::make_unique<TSeriesTraceFCS>();
    trace->SetName("Series Trace");
    trace->SetChannel(-1);
    trace->SetSeriesValue(fcsValue);
    trace->SetCountRateMeter(CountRateMeter);
    trace->SetFCSTracer(&tracer);
    trace->SetShowIntensity(W.SeriesTrFCSIntensity());
    trace->SetShowFastLT(W.SeriesTrFCSFastLT());
    trace->SetShowMolBright(W.SeriesTrFCSMolBright());
    trace->SetUseA(ShowA);
    trace->SetUseB(ShowB);
    trace->SetDoAutoExportASCII(W.DoSeriesTrAutoExportASCII());
    trace->SetExportPath(W.GetExportPath());
    trace->Restart();
    // With no quantity ticked there may be nothing to plot; the trace is then dropped at the end
    // of this pass.
    if (trace->NumSubplots() >= 1) overview->AddLiveImage(std::move(trace), true);
  }
  // In a series the view from before the rebuild comes back instead of the default one, so the
  // display does not jump between points.
  overview->SetLiveViewIndex(remembered);
}

// Call it after SetPointAnalyses, since the channel sets and lag settings are read from the
// tracer; without a tracer only the measurement type is written. Index 0 stands for channel A and
// 1 for B, while -1 goes with values that belong to neither.
void TFCSCorrelation::AddTagsToRawData(TMeasurement& Measurement) const {
  Measurement.AddHeader("MeasurementType", -1, htAnsiString, TVarValue("FCS"));
  if (FCSTracer == nullptr) return;
  Measurement.AddHeader("FCSCorrelationChannelName", 0, htWideString, TVarValue(AutoA->currentText().toStdString()));
  // Records the channels that were actually collected, which outside cells can be an empty set
  // although a name is written beside it.
  Measurement.AddHeader("FCSCorrelationChannels", 0, htAnsiString, TVarValue(ChannelMapText(FCSTracer->ChannelA)));
  Measurement.AddHeader("FCSCorrelationChannelName", 1, htWideString, TVarValue(AutoB->currentText().toStdString()));
  Measurement.AddHeader("FCSCorrelationChannels", 1, htAnsiString, TVarValue(ChannelMapText(FCSTracer->ChannelB)));
  Measurement.AddHeader("FCSMaxLagTime", -1, htFloat8, TVarValue(FCSTracer->MaxLagTime()));
  Measurement.AddHeader("FCSNSub", -1, htInt8, TVarValue(FCSTracer->NSub()));
  Measurement.AddHeader("UseFLCSBkgr", -1, htBool8, TVarValue(FCSTracer->UseFLCS()));
}

// Called with a result object, it links online correlations and their fits to the current series.
// Other kinds, a null object or a run outside a series are ignored.
void TFCSCorrelation::LinkSeriesResult(TVMRObject* VMRO) {
  if (VMRO == nullptr || !CurrentSeries) return;
  if (VMRO->InheritsFrom(TVMROnlineFCS::StaticClass()) || VMRO->InheritsFrom(TVMROnlineFCSFitResult::StaticClass()))
    CurrentSeries->AddResultLink(*VMRO);
}

}  // namespace vsk
