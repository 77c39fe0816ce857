#pragma once
// The analysis window of stored correlation results: it shows the correlation curve,
// recalculates it from the stored photon file with another lag range and number of points,
// prepares and applies FLCS filters per channel set, fits the curve with the FCS models chosen
// in its tree on the OpenCL device, plots a fit parameter over a measurement series, shows the
// file's time traces, and saves it all as an FCS offline result. GUI thread only; the
// recalculation and the filter preparation run in one background thread at a time.

#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/gui/AnalysisBaseForm.h"
#include "data/VMRCurve.h"
#include "fitting/FCSFit.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vsk {

class TBrightRadioGroup;
class TCurve;
class TFCSPlot;
class TFittingVisualizerFCSGauss;
class TFloatParamEdit;
class THelpFrame;
class TIntParamEdit;
class TOfflineFCSResult;
class TOwnerThreadCalls;
class TPIEMaker;
class TProgressPanel;
class TRecalcCorrelationThread;
class TTFLCSFilterForm;
class TTimeTraceFrame;
class TVMRCatalog;
class TVMRFCSResult;
class TVMRFCSFitResult;
class TVMRFCSOfflineResult;
class TInitFLIM;
class TVMRPlotPanel;
class TVMRWJFFile;


class TFCSAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  static constexpr int32_t kNumConfigs = 5;

  explicit TFCSAnalysisWin(QWidget* Owner = nullptr);
  ~TFCSAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TFCSAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  void SaveData(const std::string& SaveName) override;

  // "Update": a new correlation with the edits' settings and the chosen filters.
  void RecalcButtonClick();
  // "New FCS Fit".
  void FitButtonClick();
  void SetHasFit(bool Value);
  bool HasFit() const { return FHasFit; }
  bool HasFLCSFilters() const { return FHasFLCSFilters; }
  // "Update Parameter" and "Show Series Trace".
  void ModelSelected();
  void ShowSeriesTraceClick();
  // "Advanced...".
  void StartAdvanced();
  void PageControl1Change();
  void FLCSSpeciesChange();

  int32_t GetCurvePoints() const;
  float GetLagTime() const;
  void SetCurvePoints(int32_t Value);
  void SetLagTime(double Value);

  // Whether a recalculation or filter preparation is running.
  bool ThreadRunning() const;
  // Runs the calls the background thread waits on until it ended (tests and the window's end).
  void WaitForThread();

  // Messages to the user and the program's production mode, replaceable by the shell and tests.
  static std::function<void(const std::string& Text)>& ShowMessage();
  static std::function<bool()>& ProductionMode();

  // The window's parts, for the application and the tests.
  QTabWidget* PageControl1() const { return FPageControl1; }
  QWidget* FLCSFiltersTabSheet() const { return FFLCSFiltersTabSheet; }
  TTFLCSFilterForm* FilterFrameA() const { return FFilterFrameA; }
  TTFLCSFilterForm* FilterFrameB() const { return FFilterFrameB; }
  TBrightRadioGroup* FLCSFilterBox() const { return FFLCSFilterBox; }
  TBrightRadioGroup* FLCSFilterBoxB() const { return FFLCSFilterBoxB; }
  QWidget* FLCSpnl() const { return FFLCSpnl; }
  QWidget* FLCSpnl2() const { return FFLCSpnl2; }
  QTreeWidget* FitModelConfig() const { return FFitModelConfig; }
  QTreeWidgetItem* ConfigNode(int32_t i) const { return FConfigNodes[static_cast<size_t>(i)]; }
  QPushButton* RecalcButton() const { return FRecalcButton; }
  QPushButton* NewFitBtn() const { return FNewFitBtn; }
  QPushButton* BtnAdvanced() const { return FBtnAdvanced; }
  QPushButton* VMRBtn() const { return FVMRBtn; }
  QPushButton* ShowSeriesTrace() const { return FShowSeriesTrace; }
  QPushButton* UpdateSeriesParameterButton() const { return FUpdateSeriesParameterButton; }
  QComboBox* ChooseSeriesParam() const { return FChooseSeriesParam; }
  TFloatParamEdit* EffVolEdit() const { return FEffVolEdit; }
  TIntParamEdit* MaxLagTimeEdit() const { return FMaxLagTimeEdit; }
  TIntParamEdit* CrvPtsNrEdit() const { return FCrvPtsNrEdit; }
  QWidget* PlotPanel() const { return FPlotPanel; }
  TVMRPlotPanel* FCSPlotter() const { return FFCSPlotter; }
  TVMRPlotPanel* FCSFitter() const { return FFCSFitter; }
  TFittingVisualizerFCSGauss* FitPlot() const { return FFitPlotGPU; }
  TCurve* Curve() const { return FCurve; }
  TFCSFit* FCSFit() const { return FFCSFitGPU.get(); }
  TOfflineFCSResult& OFR() const { return *FOFR; }
  TVMRFCSCurve* FCSCurve() const { return FFCSCurve; }
  TFCSCurveType FCSType() const { return FFCSType; }
  THelpFrame* HelpFrame() const { return FHelpFrame; }
  TTimeTraceFrame* TimeTraceFrame() const { return FTimeTraceFrame; }
  QTimer& RecalcTimer() { return FRecalcTimer; }
  TProgressPanel* ProgressBar() const { return ProgBar; }
  const std::vector<TFCSFitConfig*>& SelFCSFitModels() const { return FSelFCSFitModels; }
  // Why the last recalculation failed, also shown beside the curve.
  const std::string& RecalcError() const { return FRecalcError; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildModelTree();
  void FitModelConfigCheckStateChanged(QTreeWidgetItem* Node);
  void UpdateSelFCSFitModels(std::array<bool, kNumConfigs>& Selected);
  void CreateFitPlot();
  void RestoreFit(TVMRFCSFitResult& Result);
  void LoadStoredFilters(TVMRFCSOfflineResult& Result);
  void CalcFLCSFilters();
  void StopRecalculation();
  void StartThread(bool DoCorrelation);
  void EndThread();
  void EndThreadHisto();
  void RecalcTimerTimer();
  void FillCurve(TVMRFCSCurve& Source);
  TVMRWJFFile* PhotonFile(TVMRObject* Object) const;
  int64_t MeasurementMode(TVMRWJFFile* File) const;
  void SelectUseFLCSBkgr(TBrightRadioGroup* Box);
  void ApplyFilterFromSelection(TTFLCSFilterForm* Frame, TBrightRadioGroup* Box, bool ChannelB);
  void SaveChannelFilters(TVMRFCSOfflineResult& Result, int32_t Channel, TInitFLIM& Fit, int64_t FilterIdx,
                          int64_t SpecIdx, const char* DecayName);
  // The saved result's icon: the correlation curve drawn into its icon bitmap.
  void DrawIcon(TVMRObject& Result) const;
  void UpdatePlotHint();
  void ShowRecalcError(const std::string& Text);

  // Controls.
  QTabWidget* FPageControl1 = nullptr;
  QWidget* FTabSheet1 = nullptr;
  QWidget* FFLCSFiltersTabSheet = nullptr;
  QWidget* FTimeTraceSheet = nullptr;
  QWidget* FPlotPanel = nullptr;
  QLabel* FRecalcErrorLabel = nullptr;
  QPushButton* FNewFitBtn = nullptr;
  TTFLCSFilterForm* FFilterFrameA = nullptr;
  TTFLCSFilterForm* FFilterFrameB = nullptr;
  TTimeTraceFrame* FTimeTraceFrame = nullptr;
  QTreeWidget* FFitModelConfig = nullptr;
  std::array<QTreeWidgetItem*, kNumConfigs> FConfigNodes{};
  QPushButton* FShowSeriesTrace = nullptr;
  QComboBox* FChooseSeriesParam = nullptr;
  QPushButton* FUpdateSeriesParameterButton = nullptr;
  QPushButton* FRecalcButton = nullptr;
  QWidget* FFLCSpnl = nullptr;
  QWidget* FFLCSpnl2 = nullptr;
  QPushButton* FVMRBtn = nullptr;
  QPushButton* FBtnAdvanced = nullptr;
  THelpFrame* FHelpFrame = nullptr;

  // Fields.
  std::unique_ptr<TProgressPanel> FProgBar;
  TProgressPanel* ProgBar = nullptr;
  QTimer FRecalcTimer;
  TBrightRadioGroup* FFLCSFilterBox = nullptr;
  TBrightRadioGroup* FFLCSFilterBoxB = nullptr;
  TFloatParamEdit* FEffVolEdit = nullptr;
  TIntParamEdit* FMaxLagTimeEdit = nullptr;
  TIntParamEdit* FCrvPtsNrEdit = nullptr;
  bool BlockCheckEvent = false;
  std::vector<TFCSFitConfig> AllFCSFitModels;
  std::vector<TFCSFitConfig*> FSelFCSFitModels;
  bool WithPIE = false;
  std::unique_ptr<TPIEMaker> PIEMaker;
  std::unique_ptr<TOfflineFCSResult> FOFR;
  TFCSCurveType FFCSType = fcsUnknown;
  TVMRCatalog* FCatalog = nullptr;
  TCurve* FCurve = nullptr;
  TVMRFCSCurve* FFCSCurve = nullptr;
  TVMRFCSCurve* OwnFCSCurve = nullptr;
  TFCSPlot* FFCSPlot = nullptr;
  std::unique_ptr<TOwnerThreadCalls> FCalls;
  std::unique_ptr<TRecalcCorrelationThread> RecalcThread;
  bool FStoppingThread = false;
  // The finishing thread waits while the window takes in its results: they are the window's then.
  bool FTakingThreadResults = false;
  int32_t CurModelIdx = 0;
  std::unique_ptr<TFCSFit> FFCSFitGPU;
  TFittingVisualizerFCSGauss* FFitPlotGPU = nullptr;
  TVMRPlotPanel* FFCSFitter = nullptr;
  TVMRPlotPanel* FFCSPlotter = nullptr;
  bool FHasFit = false;
  bool FHasFLCSFilters = false;
  bool FProgressShown = false;
  std::string FRecalcError;
};

// Makes the FCS window known to the analysis registry (module start-up).
void RegisterFCSAnalysisWindow();

}  // namespace vsk
