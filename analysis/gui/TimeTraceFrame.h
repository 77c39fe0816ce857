#pragma once
// The frame that analysis windows embed to show the intensity time traces of the time-tagged
// photon file behind their data: one stacked trace per analysis channel (or per channel set),
// all computed in one background pass over the file by the offline processor with one time
// tracer per trace; binning and number of points, zoom and scrolling, markers, a count-rate
// summary, three exports, and its settings stored with the window's result. GUI thread only.

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"

namespace vsk {

class TCurve;
class TFloatParamEdit;
class TIntParamEdit;
class TOfflineWJFProcessor;
class TTimeTrace;
class TTimeTracer;
class TVMRAnalysisResult;
class TVMRObject;
class TVMRPlotPanel;
class TVMRWJFFile;

struct TChanSetInfo {
  TChannelSet ChanSet;
  std::string Name;  // the trace's axis title
};
using TChanSetInfoList = std::vector<TChanSetInfo>;

// "1 234 kcps"-style text of a count rate: 4 significant digits, 2 − floor(log10(rate)) decimals
// (0 to 3), the punctuation space U+2008 between thousands.
std::string FormatCountRate(float Rate);

class TTimeTraceFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TTimeTraceFrame(QWidget* Parent = nullptr);
  ~TTimeTraceFrame() override;

  virtual bool GetChanged() const { return FChanged; }
  virtual void SetChanged(bool Value) { FChanged = Value; }
  bool IsChanged() const { return GetChanged(); }
  const std::string& LastError() const { return FLastError; }
  std::string TraceHint() const;
  void SetTraceHint(const std::string& Value);
  // The bin width in ms and the number of points, as the edits show them.
  double Binning() const;
  void SetBinning(double Value);
  double NumPoints() const;
  void SetNumPoints(double Value);
  bool Processing() const;
  int32_t ScrollBarPos() const;
  void SetScrollBarPos(int32_t Value);
  double XZoomMin() const;
  double XZoomMax() const;
  void SetXZoom(double Min, double Max);
  // Names the stored traces.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value) { FCaption = std::move(Value); }
  void SetOnLoadFinished(std::function<void(TTimeTraceFrame* Sender)> Handler) { FOnLoadFinished = std::move(Handler); }

  // Shows the listed analysis channels (all of the file when empty) and starts the computation.
  bool StartViaWJFFile(TVMRWJFFile* AWJFFile, const std::vector<int32_t>& OnlyAnaChIdx);
  // One trace per channel set, titled by its name; false without starting for an empty list.
  bool StartViaWJFFile(TVMRWJFFile* AWJFFile, const TChanSetInfoList& LogChans);
  // Restores the settings stored with a result and starts the computation.
  bool LoadSettFromVMR(TVMRAnalysisResult* Res);
  // Stores the settings into the result; they never depend on a running computation.
  void SaveSettToVMR(TVMRAnalysisResult* Res);
  bool AllowedToClose();
  void SaveData(const std::string& Name);
  static bool CanHandleThisType(TVMRObject* VMR);

  // The parts the embedding windows and the tests reach.
  TVMRPlotPanel* PlotPanel() const { return FPlotPanel; }
  TTimeTrace* Plot() const { return FTTPlot; }
  const std::vector<TCurve*>& Curves() const { return FCurves; }
  QPushButton* RecalcTrace() const { return FRecalcTrace; }
  QLabel* LengthLabel() const { return FLengthLabel; }
  QLabel* CountRatePanel() const { return FImage1; }
  QProgressBar* ProgressBar() const { return FPG; }
  QScrollBar* ScrollBar() const { return FScrollBar1; }
  TFloatParamEdit* BinningEdit() const { return FBinningEdit; }
  TIntParamEdit* NumPointsEdit() const { return FNumPointsEdit; }
  QCheckBox* ChooseMarker(int32_t i) const { return FChooseMarker[static_cast<size_t>(i)]; }
  double MaxTime() const { return MaxTimeValue; }
  double UsedBinning() const { return FUsedBinning; }
  TOfflineWJFProcessor* Processor() const { return FOfflWJFProcessor.get(); }
  const std::vector<double>& Markers(int32_t m) const { return FMarkers[static_cast<size_t>(m)]; }

  // The exports of the plot panel's menu; the panel holds the chosen file name.
  void ExportASCII(QObject* Sender);
  void ExportWJF(QObject* Sender);
  void ExportHDF5(QObject* Sender);

  // Messages to the user (a message box); tests put their own in.
  static std::function<void(const std::string& Text)>& ShowMessage();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RecalcTraceClick();
  void RecalcTimerTimer();
  void BinningChanged();
  void NumPointsChanged();
  void ChooseMarkerEvent();
  void ScrollBar1Change(int Value);
  void ScrollBar1Update();
  void TimeTraceZoomed();
  void SidePanelResize();
  void SetWJFVars();
  void AddVMRTCSPCCurves();
  void RunOfflineProcessing();
  void OfflWJFSync();
  void OfflWJFTerminate();
  void ClearWJFAnalyses();
  void DrawMarker();
  void DrawCountRates(double T);
  void RestoreZoomState();
  void ShowLength(double Seconds);
  void Redraw();
  double CurveXMax() const;
  std::string TraceTitle(size_t i) const;

  std::string FLastError;
  bool FChanged = false;
  bool BlockBinChange = false;
  std::string FCaption = "Time Trace";
  TFloatParamEdit* FBinningEdit = nullptr;
  TIntParamEdit* FNumPointsEdit = nullptr;
  double FUsedBinning = 0;
  double MaxTimeValue = 0;
  TVMRWJFFile* WJFFile = nullptr;
  std::vector<int32_t> FOnlyAnaChIdx;
  TVMRPlotPanel* FPlotPanel = nullptr;
  std::vector<TCurve*> FCurves;
  TTimeTrace* FTTPlot = nullptr;
  std::unique_ptr<TOfflineWJFProcessor> FOfflWJFProcessor;
  int64_t FAnaChCount = 0;
  TChannelSetArray FChSets;
  std::vector<TTimeTracer*> FTTList;
  bool FWJFVarsSet = false;
  bool RunningOfflProc = false;
  bool FUseLogChannels = false;
  std::vector<std::string> FAxisTitles;
  bool FDoRestoreZoomState = false;
  double FXZoomMaxLoad = 0, FXZoomMinLoad = 0;
  int32_t FScrollBarPosLoad = 0;
  std::function<void(TTimeTraceFrame*)> FOnLoadFinished;
  std::array<std::vector<double>, 4> FMarkers;
  std::array<uint32_t, 4> FMarkerColors{};
  std::array<QCheckBox*, 4> FChooseMarker{};

  QWidget* FSidePanel = nullptr;
  QWidget* FMarkerPanel = nullptr;
  QWidget* FProgBarPanel = nullptr;
  QWidget* FPnlMain = nullptr;
  QLabel* FLengthLabel = nullptr;
  QPushButton* FRecalcTrace = nullptr;
  QLabel* FImage1 = nullptr;
  QProgressBar* FPG = nullptr;
  QScrollBar* FScrollBar1 = nullptr;
  QTimer FRecalcTimer;
};

}  // namespace vsk
