/*
 * Computes time traces from a photon file in the background and shows them with markers, count
 * rates, zoom and export. The start calls settle the channel sets and create one curve per set,
 * then RunOfflineProcessing gives a new processor one tracer per set. The processor reports back
 * through OfflWJFSync, which fills the curves and ends the run, or through OfflWJFTerminate, which
 * reports an error. FChSets, FCurves and FTTList are matched by index, so they must be built in
 * the same order. RunningOfflProc decides whether the button stops a run or starts one.
 */
#include "analysis/gui/TimeTraceFrame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "analysis/OfflineWJFProcessor.h"
#include "analysis/TimeTracer.h"
#include "data/FileIO.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/WJFRecordFile.h"
#include "export/HDF5Exporter.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/TimeTrace.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace fs = std::filesystem;

namespace {

// Scroll positions standing for the full x range of the plot. TimeTraceZoomed scales the visible
// part to this number, so half of the range gives a page of 5000.
constexpr int32_t kScrollMax = 10000;
constexpr uint32_t kTraceColor = 0x008000;

// Windows colour value (0x00BBGGRR) as a Qt colour.
QColor WinColor(uint32_t c) {
  // The lowest byte is red: 0x0000FF gives (255, 0, 0), and 0x00FFFF gives (255, 255, 0), which is
  // yellow.
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The shortest text that reads back as the same number, with a full stop.
std::string GeneralNumber(double v) {
  char text[32];
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
  // the error code is not looked at.
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Fixed notation with one decimal, as the length label shows it.
std::string FixedOneDecimal(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

}  // namespace

// Turns a rate into text with grouped thousands. 12345.6 is first rounded to 12350, gets no
// decimals and becomes 12 350, while 12.34 becomes 12.3 and 0.5 becomes 0.500.
std::string FormatCountRate(float Rate) {
  // The negated comparison also catches NaN, for which the logarithm below would have no usable
  // value.
  if (!(Rate > 0) || !std::isfinite(Rate)) return "0";
  // The number of decimals falls as the rate grows: 3 below 1, 2 below 10, 1 below 100 and 0 from
  // there on.
  const int32_t decimals = std::clamp(2 - static_cast<int32_t>(std::floor(std::log10(Rate))), 0, 3);
  // Four significant digits, then the decimals the rule allows.
  const double rounded = std::stod(QString::number(Rate, 'g', 4).toStdString());
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
  std::string s = text;
  const size_t dot = s.find('.');
  std::string whole = s.substr(0, dot == std::string::npos ? s.size() : dot);
  const std::string rest = dot == std::string::npos ? std::string() : s.substr(dot);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes before a digit when the digits from it to the end are a multiple of three.
    // In 12350 that holds at i = 2, and the test i > 0 keeps one from leading the number.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += "\xE2\x80\x88";  // U+2008
    grouped += whole[i];
  }
  return grouped + rest;
}

// Returns a reference to one shared function, so assigning to it replaces the message box for
// every frame in the program.
std::function<void(const std::string&)>& TTimeTraceFrame::ShowMessage() {
  static std::function<void(const std::string&)> show = [](const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), "Time Trace", QString::fromStdString(text));
  };
  return show;
}

TTimeTraceFrame::TTimeTraceFrame(QWidget* Parent) : QFrame(Parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  FPnlMain = new QWidget(this);
  FPnlMain->setToolTip("Time traces|TIMETRACE_Traces");
  auto* mainLayout = new QVBoxLayout(FPnlMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  FScrollBar1 = new QScrollBar(Qt::Horizontal, FPnlMain);
  FScrollBar1->setRange(0, kScrollMax);
  FScrollBar1->setPageStep(0);
  FScrollBar1->setSingleStep(100);
  FScrollBar1->hide();
  mainLayout->addWidget(FScrollBar1);
  FPlotPanel = new TVMRPlotPanel(FPnlMain, PlotClassOf<TTimeTrace>());
  mainLayout->addWidget(FPlotPanel, 1);
  layout->addWidget(FPnlMain, 1);
  // The cast holds because the panel was created with the TTimeTrace plot class just above.
  FTTPlot = static_cast<TTimeTrace*>(FPlotPanel->VMRPlot());
  FTTPlot->SetXTitle("Time");
  FTTPlot->SetXUnit("s");

  FSidePanel = new QWidget(this);
  FSidePanel->setFixedWidth(170);
  auto* side = new QVBoxLayout(FSidePanel);
  side->setContentsMargins(4, 4, 4, 4);
  side->addWidget(new QLabel("Binning", FSidePanel));
  FBinningEdit = new TFloatParamEdit(FSidePanel);
  FBinningEdit->SetParamUnit("ms");
  FBinningEdit->SetDigits(1);
  FBinningEdit->SetMinValue(0.1);
  FBinningEdit->SetUseMin(true);
  FBinningEdit->SetValue(1);
  FBinningEdit->setToolTip("Length of each point in the trace|TIMETRACE_Binning");
  // The boxes size themselves to their font; the layout must keep that height.
  FBinningEdit->setFixedHeight(FBinningEdit->MinHeight());
  side->addWidget(FBinningEdit);
  side->addWidget(new QLabel("Sampling Points", FSidePanel));
  FNumPointsEdit = new TIntParamEdit(FSidePanel);
  // Two is also the smallest whole count that NumPointsChanged accepts.
  FNumPointsEdit->SetMinValue(2);
  FNumPointsEdit->SetUseMin(true);
  FNumPointsEdit->SetValue(2);
  FNumPointsEdit->setToolTip("Number of points in time trace|TIMETRACE_NumPoints");
  FNumPointsEdit->setFixedHeight(FNumPointsEdit->MinHeight());
  side->addWidget(FNumPointsEdit);
  side->addWidget(new QLabel("Length of Measurement", FSidePanel));
  FLengthLabel = new QLabel("NA", FSidePanel);
  FLengthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FLengthLabel->setToolTip("Length of the measurement|TIMETRACE_TraceLength");
  side->addWidget(FLengthLabel);
  FRecalcTrace = new QPushButton("Recalc Time Trace", FSidePanel);
  FRecalcTrace->setToolTip("Recalculate the time trace with the given Binning|TIMETRACE_Recalculate");
  side->addWidget(FRecalcTrace);
  FImage1 = new QLabel(FSidePanel);
  FImage1->setMinimumHeight(80);
  FImage1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FImage1->hide();
  side->addWidget(FImage1);
  side->addStretch(1);
  FMarkerPanel = new QWidget(FSidePanel);
  auto* markers = new QVBoxLayout(FMarkerPanel);
  markers->setContentsMargins(0, 0, 0, 0);
  FMarkerColors = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFF0000};  // red, yellow, lime, blue
  for (int32_t m = 0; m < 4; ++m) {
    auto* row = new QHBoxLayout();
    auto* shape = new QFrame(FMarkerPanel);
    shape->setFixedSize(12, 12);
    shape->setAutoFillBackground(true);
    QPalette pal = shape->palette();
    pal.setColor(QPalette::Window, WinColor(FMarkerColors[static_cast<size_t>(m)]));
    shape->setPalette(pal);
    auto* box = new QCheckBox(QString("Marker %1").arg(m + 1), FMarkerPanel);
    FChooseMarker[static_cast<size_t>(m)] = box;
    row->addWidget(shape);
    row->addWidget(box, 1);
    markers->addLayout(row);
    // The signal clicked comes from the user only; a box checked by code does not redraw the
    // markers.
    connect(box, &QCheckBox::clicked, this, [this] { ChooseMarkerEvent(); });
  }
  side->addWidget(FMarkerPanel);
  // The marker panel stays 8 pixels above the progress bar at the bottom.
  side->addSpacing(8);
  FProgBarPanel = new QWidget(FSidePanel);
  auto* bar = new QVBoxLayout(FProgBarPanel);
  bar->setContentsMargins(0, 0, 0, 0);
  FPG = new QProgressBar(FProgBarPanel);
  FPG->setRange(0, 100);
  FPG->hide();
  bar->addWidget(FPG);
  side->addWidget(FProgBarPanel);
  layout->addWidget(FSidePanel);

  // The timer polls the progress ten times a second, and only between the start of a run and the
  // first tick that finds the bar not visible.
  FRecalcTimer.setInterval(100);
  connect(&FRecalcTimer, &QTimer::timeout, this, [this] { RecalcTimerTimer(); });
  connect(FRecalcTrace, &QPushButton::clicked, this, [this] { RecalcTraceClick(); });
  connect(FBinningEdit, &TParamEdit::OnValue, this, [this] { BinningChanged(); });
  connect(FNumPointsEdit, &TParamEdit::OnValue, this, [this] { NumPointsChanged(); });
  connect(FScrollBar1, &QScrollBar::valueChanged, this, [this](int v) { ScrollBar1Change(v); });
  FPlotPanel->SetOnZoomed([this](QObject*) { TimeTraceZoomed(); });
  FPlotPanel->SetOnGraphMoved([this](QObject*) { ScrollBar1Update(); });
  FPlotPanel->SetOnExportASCII([this](QObject* s) { ExportASCII(s); });
  FPlotPanel->SetOnExportWJF([this](QObject* s) { ExportWJF(s); });
  FPlotPanel->SetOnExportHDF5([this](QObject* s) { ExportHDF5(s); });
}

// FTTList holds plain pointers to tracers owned by the processor, so it is emptied before the
// processor is destroyed. The timer is stopped first because its handler reads the processor.
TTimeTraceFrame::~TTimeTraceFrame() {
  FRecalcTimer.stop();
  ClearWJFAnalyses();
  FOfflWJFProcessor.reset();
}

// ---- properties ----

std::string TTimeTraceFrame::TraceHint() const {
  return FPnlMain->toolTip().toStdString();
}
void TTimeTraceFrame::SetTraceHint(const std::string& Value) {
  FPnlMain->setToolTip(QString::fromStdString(Value));
}
double TTimeTraceFrame::Binning() const {
  return FBinningEdit->Value();
}
void TTimeTraceFrame::SetBinning(double Value) {
  FBinningEdit->SetValue(Value);
}
double TTimeTraceFrame::NumPoints() const {
  return FNumPointsEdit->Value();
}
void TTimeTraceFrame::SetNumPoints(double Value) {
  FNumPointsEdit->SetValue(Value);
}
bool TTimeTraceFrame::Processing() const {
  return FOfflWJFProcessor && FOfflWJFProcessor->IsRunning();
}
int32_t TTimeTraceFrame::ScrollBarPos() const {
  return FScrollBar1->value();
}
void TTimeTraceFrame::SetScrollBarPos(int32_t Value) {
  FScrollBar1->setValue(Value);
}
double TTimeTraceFrame::XZoomMin() const {
  return FTTPlot->XZoomMin();
}
double TTimeTraceFrame::XZoomMax() const {
  return FTTPlot->XZoomMax();
}
void TTimeTraceFrame::SetXZoom(double Min, double Max) {
  FTTPlot->SetXZoomMin(Min);
  FTTPlot->SetXZoomMax(Max);
}
bool TTimeTraceFrame::CanHandleThisType(TVMRObject* VMR) {
  return VMR && VMR->InheritsFrom(TVMRTimeTraceResult::StaticClass());
}

void TTimeTraceFrame::Redraw() {
  FTTPlot->Redraw();
  FPlotPanel->update();
}

// ---- channels and curves ----

void TTimeTraceFrame::SetWJFVars() {
  if (FUseLogChannels) {
    FAnaChCount = static_cast<int64_t>(FChSets.size());
    FWJFVarsSet = true;
    return;
  }
  FChSets.clear();
  if (!FOnlyAnaChIdx.empty()) {
    FAnaChCount = static_cast<int64_t>(FOnlyAnaChIdx.size());
  } else {
    int64_t count = 0;
    if (WJFFile && WJFFile->GetParameterAsInt("AnaChCount", count, -1, true) && count > 0) {
      // The count comes from the file, so it is limited to 256 before it sizes the index list.
      count = std::min<int64_t>(count, 256);
      FOnlyAnaChIdx.resize(static_cast<size_t>(count));
      for (int64_t i = 0; i < count; ++i) FOnlyAnaChIdx[static_cast<size_t>(i)] = static_cast<int32_t>(i);
      FAnaChCount = count;
    } else {
      FAnaChCount = 0;
    }
  }
  FChSets.assign(static_cast<size_t>(FAnaChCount), TChannelSet());
  for (int64_t i = 0; i < FAnaChCount; ++i) {
    std::string text;
    // A channel without this parameter keeps an empty set but still has its place, so curves,
    // tracers and titles stay in step.
    if (!WJFFile || !WJFFile->GetParameterAsString("AnaChLgChannel", text, FOnlyAnaChIdx[static_cast<size_t>(i)], true))
      continue;
    // Position p (from 1) stands for logical channel p.
    for (size_t p = 1; p <= std::min<size_t>(text.size(), 256); ++p)
      if (text[p - 1] == 'V' && p <= 255) FChSets[static_cast<size_t>(i)].set(p);
  }
  FWJFVarsSet = true;
}

std::string TTimeTraceFrame::TraceTitle(size_t i) const {
  // FUseLogChannels is true only during the start call, while the count rates are drawn after the
  // run. The second condition recognises the caller's titles then, since that start leaves
  // FOnlyAnaChIdx empty.
  if (FUseLogChannels || (!FAxisTitles.empty() && FOnlyAnaChIdx.empty()))
    return i < FAxisTitles.size() ? FAxisTitles[i] : std::string();
  std::string name;
  if (WJFFile && i < FOnlyAnaChIdx.size()) WJFFile->GetParameterAsString("AnaChName", name, FOnlyAnaChIdx[i], true);
  return name;
}

// Creates the empty curves that OfflWJFSync fills later. FCurves is emptied together with the plot
// data because it only points to curves the plot owns.
void TTimeTraceFrame::AddVMRTCSPCCurves() {
  if (!WJFFile) {
    ShowMessage()("Cannot extract curve data, as the WJF file is not assigned");
    return;
  }
  SetWJFVars();
  FTTPlot->ClearData();
  FTTPlot->ClearMarkers();
  FCurves.clear();
  FTTList.clear();
  if (FAnaChCount <= 0) {
    FTTPlot->SetNumStackedTraces(0);
    Redraw();
    return;
  }
  // The first curve lies in the main plot and only the others are stacked, so trace k has stacked
  // index k - 1. Four channels give three stacked traces, numbered 0 to 2.
  FTTPlot->SetNumStackedTraces(static_cast<int32_t>(FAnaChCount - 1));
  const std::string name = WJFFile->Name();
  for (int64_t k = 0; k < FAnaChCount; ++k)
    FCurves.push_back(k == 0 ? FTTPlot->NewCurve(kTraceColor, name, WJFFile)
                             : FTTPlot->NewStackedCurve(static_cast<int32_t>(k - 1), kTraceColor, name, WJFFile));
  FTTPlot->SetYTitle(TraceTitle(0));
  FTTPlot->SetYUnit("Cnts");
  FTTPlot->SetYPrefix(pfNone);
  for (int64_t k = 1; k < FAnaChCount; ++k) {
    FTTPlot->SetStackedYTitle(static_cast<int32_t>(k - 1), TraceTitle(static_cast<size_t>(k)));
    FTTPlot->SetStackedYUnit(static_cast<int32_t>(k - 1), FTTPlot->YUnit());
    FTTPlot->SetStackedYPrefix(static_cast<int32_t>(k - 1), FTTPlot->YPrefix());
  }
  Redraw();
}

// ---- starting ----

bool TTimeTraceFrame::StartViaWJFFile(TVMRWJFFile* AWJFFile, const std::vector<int32_t>& OnlyAnaChIdx) {
  if (!WJFFile) WJFFile = AWJFFile;
  if (!OnlyAnaChIdx.empty()) FOnlyAnaChIdx = OnlyAnaChIdx;
  // Forces the channel sets to be settled again for this start. A later recalculation finds the
  // flag set and reuses them, even after the caller's logical channels are no longer marked as in
  // use.
  FWJFVarsSet = false;
  AddVMRTCSPCCurves();
  if (FCurves.empty()) {
    LogDebug(GUILogSource(),
             "TTimeTraceFrame.StartViaWJFFile: Cannot start time trace caluclation, no curves to load.");
    return false;
  }
  FNumPointsEdit->setEnabled(false);
  // The measurement length in milliseconds, used to choose a binning. A length of 600,000 ms at 1
  // ms would exceed 120,000 points, so the binning becomes 600,000 / 10,000 = 60 ms. If neither
  // parameter exists it is 0 and the binning stays.
  double ms = 0;
  if (WJFFile->GetParameterAsFloat("TTResult_StopAfter", ms, -1, true) && ms > 0) {
    MaxTimeValue = ms / 1000;
    ShowLength(MaxTimeValue);
    // The number of points can be edited only when the length is known, because the two boxes are
    // converted through it. Otherwise OfflWJFSync enables the box after the run.
    FNumPointsEdit->setEnabled(true);
  } else {
    ms = 0;
    if (!WJFFile->GetParameterAsFloat("MeasDesc_AcquisitionTime", ms, -1, true)) ms = 0;
  }
  // About 10,000 points for a long measurement.
  if (Binning() > 0 && ms / Binning() > 120000) SetBinning(std::max<double>(1, std::round(ms / 10000)));
  RunOfflineProcessing();
  return true;
}

// Starts a run for channel sets and titles supplied by the caller instead of those in the file. An
// empty list is refused before anything is changed.
bool TTimeTraceFrame::StartViaWJFFile(TVMRWJFFile* AWJFFile, const TChanSetInfoList& LogChans) {
  if (LogChans.empty()) return false;
  FChSets.clear();
  FAxisTitles.clear();
  for (const TChanSetInfo& info : LogChans) {
    FChSets.push_back(info.ChanSet);
    FAxisTitles.push_back(info.Name);
  }
  FOnlyAnaChIdx.clear();
  FUseLogChannels = true;
  // Clears the flag on every way out of the function, also when the start throws, so a later start
  // by analysis channels reads its sets from the file again.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FUseLogChannels};
  StartViaWJFFile(AWJFFile, std::vector<int32_t>{});
  return true;
}

void TTimeTraceFrame::ShowLength(double Seconds) {
  FLengthLabel->setText(QString::fromStdString(FixedOneDecimal(Seconds) + " s"));
}

void TTimeTraceFrame::ClearWJFAnalyses() {
  FTTList.clear();
}

// Puts the controls into the running state and replaces the processor with a new one. It serves
// the first start as well as a recalculation, where only the binning may differ and the existing
// curves are filled again.
void TTimeTraceFrame::RunOfflineProcessing() {
  FRecalcTrace->setText("Stop");
  FRecalcTrace->setEnabled(true);
  RunningOfflProc = true;
  FPG->setValue(0);
  FPG->show();
  FRecalcTimer.start();
  if (!FWJFVarsSet) SetWJFVars();
  if (FOfflWJFProcessor) {
    // The list is emptied first, as its tracers go with the old processor.
    ClearWJFAnalyses();
    FOfflWJFProcessor.reset();
  }
  FOfflWJFProcessor = std::make_unique<TOfflineWJFProcessor>();
  FOfflWJFProcessor->SetWJF(WJFFile);
  FTTList.clear();
  for (const TChannelSet& set : FChSets) {
    auto tracer = std::make_unique<TTimeTracer>();
    // The box is in milliseconds and the tracer in seconds, so 1 ms is passed as 0.001.
    tracer->SetTimeTraceBinWidth(Binning() / 1000);
    tracer->SetChannels(TChannelBits::From(set));
    // Ownership passes to the processor; the pointer it returns is kept for reading the results
    // and is valid as long as that processor lives.
    FTTList.push_back(static_cast<TTimeTracer*>(FOfflWJFProcessor->AddAna(std::move(tracer))));
  }
  FOfflWJFProcessor->SyncProc = [this] { OfflWJFSync(); };
  FOfflWJFProcessor->OnTerminateProcThread = [this](TOfflineWJFProcessor*) { OfflWJFTerminate(); };
  if (!FOfflWJFProcessor->PrepareProcessing() || !FOfflWJFProcessor->StartProcessing()) {
    FLastError = FOfflWJFProcessor->LastError();
    ShowMessage()("Could not process .wjf file.");
  }
}

// One button serves both purposes. During a run it stops the processor and restores the idle
// controls, leaving the curves as they were; otherwise it starts a run with the current binning.
void TTimeTraceFrame::RecalcTraceClick() {
  if (RunningOfflProc) {
    if (FOfflWJFProcessor) FOfflWJFProcessor->StopProcessing(true);
    FRecalcTrace->setText("Recalc Time Trace");
    RunningOfflProc = false;
    FPG->hide();
    return;
  }
  RunOfflineProcessing();
}

void TTimeTraceFrame::RecalcTimerTimer() {
  if (FOfflWJFProcessor && FOfflWJFProcessor->PercentDone() != FPG->value())
    FPG->setValue(FOfflWJFProcessor->PercentDone());
  // The paths that end a run only hide the bar, and the timer then stops itself on its next tick.
  if (!FPG->isVisible()) FRecalcTimer.stop();
}

// Reports a run that ended with an error. A run already finished by OfflWJFSync or stopped by the
// user has cleared RunningOfflProc, so it is ignored here, as is an end without an error text.
void TTimeTraceFrame::OfflWJFTerminate() {
  // A run that ended with an error never reached its completion.
  if (!RunningOfflProc || !FOfflWJFProcessor) return;
  const std::string error = FOfflWJFProcessor->LastError();
  if (error.empty()) return;
  FLastError = error;
  FRecalcTrace->setText("Recalc Time Trace");
  RunningOfflProc = false;
  FPG->hide();
  ShowMessage()("Could not process .wjf file. " + error);
}

// Takes over the results of a run and returns the controls to idle. The length must be known
// before BinningChanged, the zoom and the count rates, which all depend on it.
void TTimeTraceFrame::OfflWJFSync() {
  if (FTTList.empty()) return;
  for (size_t i = 0; i < FTTList.size() && i < FCurves.size(); ++i) FTTList[i]->GetTimeTrace(FCurves[i]);
  TTimeTracer& first = *FTTList.front();
  // Kept apart from the edit box, which the user may change before saving; SaveData stores the
  // width the trace was really computed with, in seconds.
  FUsedBinning = first.TimeTraceBinWidth();
  for (int32_t m = 0; m < 4; ++m) {
    first.GetMarker(m, FMarkers[static_cast<size_t>(m)]);
    FChooseMarker[static_cast<size_t>(m)]->setText(
        QString("Marker %1 - %2").arg(m + 1).arg(FMarkers[static_cast<size_t>(m)].size()));
  }
  DrawMarker();
  // The last time tag times the duration of one tag gives the length in seconds. If it is 0, the
  // earlier length stays and the count rates are shown as 0.
  const double T = static_cast<double>(first.GlobalLastTimeTag()) * first.GlobRes();
  if (T > 0) {
    MaxTimeValue = T;
    ShowLength(T);
  }
  FNumPointsEdit->setEnabled(MaxTimeValue > 0);
  BinningChanged();
  FTTPlot->Rescale();
  // Loaded zoom values are applied once, now that the curves have points. The next run in the same
  // frame shows the full trace again.
  if (FDoRestoreZoomState) {
    FDoRestoreZoomState = false;
    RestoreZoomState();
  } else {
    SetXZoom(0, std::max(MaxTimeValue, 1.0));
    Redraw();
    TimeTraceZoomed();
  }
  DrawCountRates(T);
  FRecalcTrace->setText("Recalc Time Trace");
  FRecalcTrace->setVisible(true);
  FPG->hide();
  RunningOfflProc = false;
  SetChanged(true);
}

// Draws a heading and one line per trace into a pixmap, with the title on the left and the rate on
// the right. 500,000 counts in 10 s give 50 kcps, shown as 50.0.
void TTimeTraceFrame::DrawCountRates(double T) {
  const int width = std::max(FImage1->width(), 150);
  const QFontMetrics fm(FImage1->font());
  const int h = static_cast<int>(std::lround(fm.height() * 1.1));
  QPixmap pix(width, h * static_cast<int>(FTTList.size() + 1) + 2);
  pix.fill(FImage1->palette().color(QPalette::Window));
  QPainter p(&pix);
  p.setPen(FImage1->palette().color(QPalette::ButtonText));
  p.setFont(FImage1->font());
  p.drawText(QRect(0, 0, width, h), Qt::AlignLeft | Qt::AlignVCenter, "Countrate");
  for (size_t j = 0; j < FTTList.size(); ++j) {
    const TTimeTracer& t = *FTTList[j];
    int64_t sum = 0;
    for (int32_t c = 0; c < 256; ++c)
      if (j < FChSets.size() && FChSets[j][static_cast<size_t>(c)]) sum += t.GetChannelCounts(c);
    const float rate = T > 0 ? static_cast<float>(static_cast<double>(sum) / T / 1000) : 0.0f;
    const QRect line(0, h * static_cast<int>(j + 1), width, h);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(TraceTitle(j)));
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(FormatCountRate(rate) + " kcps"));
  }
  // The painter has to finish before the pixmap is handed to the label.
  p.end();
  FImage1->setPixmap(pix);
  FImage1->setMinimumHeight(pix.height());
  FImage1->show();
}

// ---- binning ----

void TTimeTraceFrame::BinningChanged() {
  if (BlockBinChange || MaxTimeValue == 0) return;
  const double b = Binning();
  if (!(b > 0)) return;
  const double n = std::round(MaxTimeValue / (b / 1000));
  // Setting one box can report a new value and call the other handler, so the flag stops the two
  // from answering each other.
  BlockBinChange = true;
  if (std::round(NumPoints()) != n) SetNumPoints(n);
  BlockBinChange = false;
}

// The reverse conversion: 4000 points over 10 s give a binning of 2.5 ms.
void TTimeTraceFrame::NumPointsChanged() {
  if (BlockBinChange || MaxTimeValue == 0) return;
  const double n = NumPoints();
  if (!(n > 1)) return;
  const double b = MaxTimeValue / n * 1000;
  BlockBinChange = true;
  // Compared to a hundredth of a millisecond, so a difference in rounding alone does not rewrite
  // the box.
  if (std::round(Binning() * 100) != std::round(b * 100)) SetBinning(b);
  BlockBinChange = false;
}

// ---- zoom and scroll ----

double TTimeTraceFrame::CurveXMax() const {
  return FCurves.empty() || FCurves[0]->NumPoints() == 0 ? 0 : FCurves[0]->GetXMax(false);
}

// Brings the scroll bar in line with the visible range. A view of more than 98 percent of the
// trace counts as complete: the zoom goes back to the full length and the bar disappears.
void TTimeTraceFrame::TimeTraceZoomed() {
  const double L = CurveXMax();
  const double W = XZoomMax() - XZoomMin();
  if (L > 0 && W / L > 0.98) {
    SetXZoom(0, std::max(MaxTimeValue, 1.0));
    FScrollBar1->hide();
    Redraw();
    return;
  }
  FScrollBar1->show();
  const double range = FTTPlot->XMax() - FTTPlot->XMin();
  const int page = range > 0 ? static_cast<int>(std::lround(W / range * kScrollMax)) : 0;
  // The positions left for the start of the view. With 10 s of 100 s visible the page is 1000 and
  // R is 9001; a view starting at 30 s then sits at 30 / 90 * 9001, rounded to 3000.
  const int R = std::max(kScrollMax - page + 1, 1);
  // Without the blocker, each change of range or value would call ScrollBar1Change and move the
  // zoom that is being shown here.
  const QSignalBlocker block(FScrollBar1);
  FScrollBar1->setRange(0, R);
  FScrollBar1->setPageStep(page);
  FScrollBar1->setValue(L - W > 0 ? static_cast<int>(std::lround(XZoomMin() / (L - W) * R)) : 0);
  FScrollBar1->setSingleStep(std::max(page / 30, 1));
}

// Moves the view and keeps its width. This is the inverse of the position worked out in
// TimeTraceZoomed, so both must use the same R: position 3000 of 9001 leads back to a start of
// about 30 s.
void TTimeTraceFrame::ScrollBar1Change(int Value) {
  const double L = CurveXMax();
  const double W = XZoomMax() - XZoomMin();
  const int R = std::max(kScrollMax - FScrollBar1->pageStep() + 1, 1);
  const double min = (L - W) * std::min(Value, R) / R;
  SetXZoom(min, min + W);
  Redraw();
}

// Follows a graph moved in the plot. The width of the view has not changed, so only the position
// is set, while the range and page remain those of the last zoom.
void TTimeTraceFrame::ScrollBar1Update() {
  const double L = CurveXMax();
  const double W = XZoomMax() - XZoomMin();
  const int R = std::max(kScrollMax - FScrollBar1->pageStep() + 1, 1);
  {
    const QSignalBlocker block(FScrollBar1);
    FScrollBar1->setValue(L - W > 0 ? static_cast<int>(std::lround(XZoomMin() / (L - W) * R)) : 0);
  }
  Redraw();
}

void TTimeTraceFrame::SidePanelResize() {}

void TTimeTraceFrame::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  SidePanelResize();
}

// ---- markers ----

void TTimeTraceFrame::ChooseMarkerEvent() {
  DrawMarker();
  Redraw();
}

// Rebuilds all markers from the check boxes, so unchecking one removes its lines. It does not
// redraw by itself; the caller does that.
void TTimeTraceFrame::DrawMarker() {
  FTTPlot->ClearMarkers();
  // The tag runs on across the four groups and gives each marker a number of its own.
  int32_t tag = 0;
  for (size_t m = 0; m < 4; ++m) {
    if (!FChooseMarker[m]->isChecked()) continue;
    for (double x : FMarkers[m]) {
      TMarker* marker = FTTPlot->NewMarker(tag++);
      marker->SetX(x);
      marker->SetIsVertical(true);
      marker->SetColor(FMarkerColors[m]);
      marker->SetIsMovable(false);
      marker->SetStyle(msNone);
      marker->SetVisible(true);
    }
  }
}

// ---- exports ----

void TTimeTraceFrame::ExportASCII(QObject* /*Sender*/) {
  if (FCurves.empty() || FCurves[0]->NumPoints() == 0) {
    ShowMessage()("ASCII export: No time trace available.");
    return;
  }
  for (TCurve* c : FCurves)
    if (c->NumPoints() != FCurves[0]->NumPoints()) {
      ShowMessage()("ASCII export: Not all time traces have the same number of points");
      return;
    }
  std::string text = "#" + FTTPlot->XTitle();
  text += "\t" + FTTPlot->YTitle();
  for (size_t k = 1; k < FCurves.size(); ++k) text += "\t" + FTTPlot->StackedYTitle(static_cast<int32_t>(k - 1));
  text += "\r\n#[" + FTTPlot->XUnit() + "]";
  text += "\t[" + FTTPlot->YUnit() + "]";
  for (size_t k = 1; k < FCurves.size(); ++k) text += "\t[" + FTTPlot->StackedYUnit(static_cast<int32_t>(k - 1)) + "]";
  text += "\r\n";
  for (int32_t i = 0; i < FCurves[0]->NumPoints(); ++i) {
    text += GeneralNumber(FCurves[0]->GetX(i));
    for (TCurve* c : FCurves) text += "\t" + GeneralNumber(c->GetY(i));
    text += "\r\n";
  }
  TAtomicFile out(FPlotPanel->ExportFileName());
  if (!out.Create() || !out.File().WriteAt(0, text.data(), text.size()) || !out.Commit())
    ShowMessage()("ASCII export: " + (out.Error().empty() ? out.File().Error() : out.Error()));
}

void TTimeTraceFrame::ExportWJF(QObject* /*Sender*/) {
  const std::string source = WJFFile ? WJFRecordPath(*WJFFile) : std::string();
  if (source.empty()) {
    ShowMessage()("WJF export: No WJF file found for this measurement.");
    return;
  }
  const std::string target = FPlotPanel->ExportFileName();
  // The error code keeps the file calls from throwing. The existence test comes first because a
  // comparison with a missing target is an error.
  std::error_code ec;
  // Copying a file onto itself would truncate it first: the measurement would be gone.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) {
    ShowMessage()("WJF export: The photon file cannot be exported onto itself.");
    return;
  }
  TFile in;
  if (!in.OpenRead(source)) {
    ShowMessage()("WJF export: " + in.Error());
    return;
  }
  // Written under a temporary name and renamed, so a failed copy leaves an existing file whole.
  TAtomicFile out(target);
  if (!out.Create()) {
    ShowMessage()("WJF export: " + out.Error());
    return;
  }
  std::vector<char> buffer(4 << 20);
  int64_t pos = 0;
  for (;;) {
    // Copies in blocks of 4 MiB, so the size of the file does not matter for memory. A negative
    // count is a read error and 0 the end of the file.
    const int64_t got = in.ReadAt(pos, buffer.data(), buffer.size());
    if (got < 0 || (got > 0 && !out.File().WriteAt(pos, buffer.data(), static_cast<size_t>(got)))) {
      ShowMessage()("WJF export: " + (got < 0 ? in.Error() : out.File().Error()));
      return;
    }
    if (got == 0) break;
    pos += got;
  }
  if (!out.Commit()) ShowMessage()("WJF export: " + out.Error());
}

void TTimeTraceFrame::ExportHDF5(QObject* /*Sender*/) {
  THDF5Exporter exporter;
  exporter.SetVMRWJFFile(WJFFile);
  const bool written = exporter.SaveHDF5(FPlotPanel->ExportFileName());
  // The order matters: a stated error comes first, then a failure without a reason, and damage in
  // the source is mentioned only for an export that was written.
  if (!exporter.LastError().empty())
    ShowMessage()("HDF5 export: " + exporter.LastError());
  else if (!written)
    ShowMessage()("HDF5 export: The Photon-HDF5 file could not be written.");
  else if (!exporter.Damage().empty())
    ShowMessage()("HDF5 export of a damaged raw file (the export holds the records the file holds):\n" +
                  exporter.Damage() + ".");
}

// ---- settings ----

void TTimeTraceFrame::SaveSettToVMR(TVMRAnalysisResult* Res) {
  if (!Res || !FOfflWJFProcessor) return;
  // Every value stored here is the frame's own, known whether or not a computation runs.
  Res->SetParameter("Binning", -1, htFloat8, Binning());
  Res->SetParameter("NumPoints", -1, htFloat8, NumPoints());
  Res->SetParameter("XZoomMax", -1, htFloat8, XZoomMax());
  Res->SetParameter("XZoomMin", -1, htFloat8, XZoomMin());
  Res->SetParameter("ScrollBarPos", -1, htInt8, int64_t{ScrollBarPos()});
  // LoadSettFromVMR reads the same key with the same spelling. Changing it on one side would lose
  // the stored channel choice.
  Res->SetParameter("LenghtOnlyAnaChIdx", -1, htInt8, static_cast<int64_t>(FOnlyAnaChIdx.size()));
  for (size_t i = 0; i < FOnlyAnaChIdx.size(); ++i)
    Res->SetParameter("OnlyAnaChIdx", static_cast<int32_t>(i), htInt8, int64_t{FOnlyAnaChIdx[i]});
}

// Takes over stored settings and starts a new run from the photon file among the sources. Binning
// and number of points are required; without either one no run is started.
bool TTimeTraceFrame::LoadSettFromVMR(TVMRAnalysisResult* Res) {
  if (!Res) return false;
  auto* wjf = static_cast<TVMRWJFFile*>(Res->FindSource(&TVMRWJFFile::StaticClass(), true));
  if (!wjf) return false;
  // A reload does not wait for the old computation to read the whole file.
  if (FOfflWJFProcessor && FOfflWJFProcessor->IsRunning()) {
    FOfflWJFProcessor->StopProcessing(true);
    RunningOfflProc = false;
  }
  double binning = 0, numPoints = 0, zoomMax = 0, zoomMin = 0;
  if (!Res->GetParameterAsFloat("Binning", binning)) return false;
  SetBinning(binning);
  if (!Res->GetParameterAsFloat("NumPoints", numPoints)) return false;
  SetNumPoints(numPoints);
  int64_t scroll = 0;
  const bool hasMax = Res->GetParameterAsFloat("XZoomMax", zoomMax);
  const bool hasMin = Res->GetParameterAsFloat("XZoomMin", zoomMin);
  const bool hasScroll = Res->GetParameterAsInt("ScrollBarPos", scroll);
  // The view is restored only if all three values are present. They are kept until OfflWJFSync,
  // because there is no trace to zoom before the run has finished.
  FDoRestoreZoomState = hasMax && hasMin && hasScroll;
  FXZoomMaxLoad = zoomMax;
  FXZoomMinLoad = zoomMin;
  FScrollBarPosLoad = static_cast<int32_t>(scroll);
  std::vector<int32_t> indices;
  int64_t count = 0;
  Res->GetParameterAsInt("LenghtOnlyAnaChIdx", count);
  // The stored count is limited to 256 reads, and an index that cannot be read is left out.
  for (int64_t i = 0; i < std::min<int64_t>(count, 256); ++i) {
    int64_t idx = 0;
    if (Res->GetParameterAsInt("OnlyAnaChIdx", idx, static_cast<int32_t>(i))) indices.push_back(static_cast<int32_t>(idx));
  }
  StartViaWJFFile(wjf, indices);
  return true;
}

void TTimeTraceFrame::RestoreZoomState() {
  SetXZoom(FXZoomMinLoad, FXZoomMaxLoad);
  Redraw();
  // Sets the range and page of the scroll bar for the loaded view. The stored position has to
  // follow, since it would otherwise be cut to the old range.
  TimeTraceZoomed();
  SetScrollBarPos(FScrollBarPosLoad);
  if (FOnLoadFinished) FOnLoadFinished(this);
}

// ---- close and save ----

bool TTimeTraceFrame::AllowedToClose() {
  if (!GetChanged() || FCurves.empty() || FCurves[0]->NumPoints() == 0) return true;
  const auto answer = QMessageBox::question(this, "Time Trace",
                                            "Calculation was changed and not saved. Do you want to save the file?",
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) return false;
  if (answer == QMessageBox::Yes) {
    bool ok = false;
    QString name = QInputDialog::getText(this, "File name", "Enter result name: ", QLineEdit::Normal,
                                         QString::fromStdString(FCaption), &ok);
    // Leaving the name box without confirming still saves, under the caption of the frame.
    if (!ok) name = QString::fromStdString(FCaption);
    SaveData(name.toStdString());
    SetChanged(false);
  }
  return true;
}

// Stores each curve that has points as two objects: the values, with the photon file as their
// source, and a time-trace result that has those values as its source. All of them share one icon.
// A failed save is noted in FLastError and the remaining curves are still handled.
void TTimeTraceFrame::SaveData(const std::string& Name) {
  if (!WJFFile || !WJFFile->Catalog()) return;
  TVMRCatalog* catalog = WJFFile->Catalog();
  // The icon: the plot drawn at 128 × 128.
  QImage icon(128, 128, QImage::Format_RGB32);
  FTTPlot->BufferedRedraw(icon, true);
  TBitmap32 bitmap(128, 128);
  for (int y = 0; y < 128 && y < icon.height(); ++y)
    for (int x = 0; x < 128 && x < icon.width(); ++x) bitmap.SetPixel(x, y, icon.pixel(x, y) & 0xFFFFFF);
  for (size_t k = 0; k < FCurves.size(); ++k) {
    TCurve* curve = FCurves[k];
    if (curve->NumPoints() == 0) continue;
    auto* values = catalog->NewObject<TVMRPointPixValue>();
    values->SetSize(curve->NumPoints());
    values->SetTimeBinning(static_cast<float>(FUsedBinning));
    if (k < FChSets.size()) values->SetLogChannels(FChSets[k]);
    values->SetAnalysisChannel(-1);
    values->AddNewSource(WJFFile);
    values->SetName(FCaption);
    values->IconBitmap() = bitmap;
    for (int32_t i = 0; i < curve->NumPoints(); ++i) values->SetPPixelValue(i, curve->GetY(i));
    auto* result = catalog->NewObject<TVMRTimeTraceResult>();
    result->SetMaxTime(MaxTimeValue);
    result->SetTimeTrace(values);
    result->AddNewSource(values);
    result->SetName(Name);
    result->IconBitmap() = bitmap;
    if (!result->SaveToFile()) FLastError = result->LastError();
  }
}

}  // namespace vsk
