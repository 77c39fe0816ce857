#pragma once
// The analysis window of single-molecule FRET burst measurements ("smFRET Analysis"): the E–S
// histograms of all bursts, raw and corrected, with the correction factors and backgrounds as
// edits, regions of interest on the E–S plot that gate a third histogram and the decays of their
// bursts, donor-only and acceptor-only regions that estimate alpha and delta, a new burst search
// over the stored photon file when threshold or minimum counts change, the burst statistics,
// the time trace, the decays of all photons and of the ROI bursts with their initial fits, and
// the saved offline result that reopens in the same state. GUI thread only; the burst search
// runs on the offline burst finder's thread and the fits on a fit thread, one at a time each.

#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/BurstDecays.h"
#include "analysis/BurstFRETAnalysisState.h"
#include "analysis/FRETData.h"
#include "analysis/FRETValueCache.h"
#include "ui/plot/Histogrammer.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "foundation/ColorHelper.h"
#include "analysis/BurstFinder.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;

namespace vsk {

class TBrightCheckboxGroup;
class TFittingVisualizerGPU;
class TGroupBoxArranger;
class TFloatParamEdit;
class THelpFrame;
class THistogramPlot;
class TIntParamEdit;
class TOfflineBurstFinder;
class TOwnerThreadCalls;
class TParamEdit;
class TProgressPanel;
class TROIElementList;
class TTimeTraceFrame;
class TVMRBurstFRETIntensityValue;
class TVMRBurstFRETResult;
class TVMRCatalog;
class TVMRPlotPanel;
class TVMRWJFFile;

class TBurstFRETAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  // Legend items.
  enum TLegendItem : int32_t { liShowRaw, liShowCorrected, liShowROI, liSmoothing };
  static constexpr TColor kCorrectedColor = 0x29A837, kRawColor = 0x1656FF, kROIColor = 0x00FFFF,
                          kGrayColor = 0x808080;

  explicit TBurstFRETAnalysisWin(QWidget* Owner = nullptr);
  ~TBurstFRETAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TBurstFRETAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  void SaveData(const std::string& SaveName) override;

  // The recalculation paths.
  void RecalcBurstFRETHisto();
  void PlotHisto();
  void UpdateHistogrammer();
  void RunOfflineProcessing();
  double GetSmoothing() const;
  // The handlers of the form.
  void RecalcButtonClick();
  void ReloadButtonClick();
  void ResetButtonClick();
  void RadioGroupROIForClick();
  void BtnROIClick(bool DonorOnly);
  void ROIChange();
  void SEMinMaxChanged(QObject* Sender);
  void HistoSelectionChanged();
  void BtnStartTimeTraceClick();
  void BtnAdvancedClick();
  void NewFitBtnClick();
  void NewFitBtnROIClick();

  bool WorkWithRaw() const;
  void SetWorkWithRaw(bool Value);
  double GetWeightValue(int32_t Idx) const;

  // Whether a burst search or a fit run is under way (tests wait on it).
  bool Processing() const;
  bool FitThreadRunning() const;
  // How many runs of the offline burst finder started, and how many searched the bursts.
  int32_t RunCount() const { return FRunCount; }
  int32_t SearchCount() const { return FSearchCount; }
  int32_t FitRunCount() const { return FFitRunCount; }

  // Messages to the user, replaceable by the shell and tests.
  static std::function<void(const std::string& Text)>& ShowMessage();
  // The pause between two channel fits of the fit thread (tests shorten it).
  static std::chrono::milliseconds& FitStepPause();

  // The window's parts, for the application and the tests.
  QTabWidget* PageControl1() const { return FPageControl1; }
  TVMRPlotPanel* HistoPanel() const { return FHistoPanel; }
  // Above the E–S plot while it shows no burst: why, and what to change.
  QLabel* NoBurstsLabel() const { return FNoBurstsLabel; }
  THistogramPlot* BurstAnalysisHistoPlot() const { return FBurstAnalysisHistoPlot; }
  TBrightCheckboxGroup* Legend() const { return FLegend; }
  TFloatParamEdit* AlphaFPEdit() const { return FAlphaFPEdit; }
  TFloatParamEdit* BetaFPEdit() const { return FBetaFPEdit; }
  TFloatParamEdit* GammaFPEdit() const { return FGammaFPEdit; }
  TFloatParamEdit* DeltaFPEdit() const { return FDeltaFPEdit; }
  TFloatParamEdit* MinPhotFPEdit() const { return FMinPhotFPEdit; }
  TIntParamEdit* ThresholdIntEdit() const { return FThresholdIntEdit; }
  TFloatParamEdit* IAABkgrFPEdit() const { return FIAABkgrFPEdit; }
  TFloatParamEdit* IADBkgrFPEdit() const { return FIADBkgrFPEdit; }
  TFloatParamEdit* IDDBkgrFPEdit() const { return FIDDBkgrFPEdit; }
  TFloatParamEdit* MinEEdit() const { return FMinEEdit; }
  TFloatParamEdit* MaxEEdit() const { return FMaxEEdit; }
  TIntParamEdit* NumBinsEEdit() const { return FNumBinsEEdit; }
  TFloatParamEdit* MinSEdit() const { return FMinSEdit; }
  TFloatParamEdit* MaxSEdit() const { return FMaxSEdit; }
  TIntParamEdit* NumBinsSEdit() const { return FNumBinsSEdit; }
  QPushButton* RecalcButton() const { return FRecalcButton; }
  QPushButton* ReloadButton() const { return FReloadButton; }
  QPushButton* ResetButton() const { return FResetButton; }
  QPushButton* BtnROIDO() const { return FBtnROIDO; }
  QPushButton* BtnROIAO() const { return FBtnROIAO; }
  QPushButton* NewFitBtn() const { return FNewFitBtn; }
  QPushButton* FitBtnROI() const { return FFitBtnROI; }
  QPushButton* BtnStartTimeTrace() const { return FBtnStartTimeTrace; }
  QPushButton* BtnAdvanced() const { return FBtnAdvanced; }
  QRadioButton* RadioButtonRaw() const { return FRadioButton1; }
  QRadioButton* RadioButtonCorrected() const { return FRadioButton2; }
  QCheckBox* CBWeight() const { return FCBWeight; }
  TTimeTraceFrame* TiTrFrame() const { return FTiTrFrame; }
  TFittingVisualizerGPU* FitVisu() const { return FFitVisu; }
  TFittingVisualizerGPU* FitVisuRoi() const { return FFitVisuRoi; }
  TVMRPlotPanel* PlotFitVisu() const { return FPlotFitVisu; }
  TVMRPlotPanel* PlotFitVisuROI() const { return FPlotFitVisuROI; }
  THistogramPlot* BurstLenHistoPlot() const { return FBurstLenHistoPlot; }
  THistogramPlot* BurstIntHistoPlot() const { return FBurstIntHistoPlot; }
  const THistogrammer& CorrectedHistogrammer() const { return FFRETEfficiencyHist; }
  const THistogrammer& RawHistogrammer() const { return FFRETEfficiencyHistRaw; }
  const THistogrammer& ROIHistogrammer() const { return FFRETEfficiencyHistROI; }
  const TFRETData& FRETData() const { return FFRETData; }
  const TBurstDecays& Decays() const { return FDecays; }
  const TBurstFRETSettings& Settings() const { return FSettings; }
  TVMRBurstFRETResult* Analysis() const { return FAnalysis; }
  TProgressPanel* ProgressPanelFitVisu() const { return FProgressPanelFitVisu.get(); }
  THelpFrame* HelpFrame() const { return FHelpFrame; }
  QStatusBar* StatusBar1() const { return FStatusBar1; }
  // The arrangers of the histogram settings and of the whole factor panel.
  TGroupBoxArranger* GBAHistoSettings() const { return FGBAHistoSettings; }
  TGroupBoxArranger* GBAFRETSettings() const { return FGBAFRETSettings; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The text above the E–S plot when none of the `Found` bursts is shown, hidden otherwise.
  void ShowWhyNoBursts(int32_t Found);
  void BuildControls();
  QWidget* BuildCorrections(QWidget* Parent);
  QWidget* BuildHistogramSettings(QWidget* Parent);
  // The group boxes of the factor panel become bright group boxes, stacked by their arrangers.
  void ArrangeGroupBoxes(QWidget* Corrections, QWidget* Histogram);
  void CreateFloatParamEdits();
  void SetAdditionalHints();
  void CreateFitPlots();
  void DefineHistogrammers();
  void TakeBurstSet();
  void SetEditsFrom(const TBurstFRETValues& Values, bool WithSelection);
  TBurstFRETValues ValuesFromEdits() const;
  bool AnyROICell() const;
  void SetROITabVisible(bool Visible);
  void RestoreOfflineAnalysis();
  // The burst counts of the last recalculation in the status bar.
  void UpdateStatusBar();
  bool LoadROIs();
  void ReadViewInto(TBurstFRETSettings& S) const;
  void DrawIcon(TVMRObject& Result);

  // The offline burst finder's ends.
  void OfflWJFFinish();
  void OfflWJFSync();
  void ExtractDecays(void* Sender);
  void OfflWJFTerminate();
  // Decays and fits.
  void RunFitVisuThread(bool DoROI);
  void FindInitForThread(int32_t Index, bool DoROI);
  template <typename T>
  void FindInit(const std::vector<T>& Decay, int32_t Index, bool DoROI);
  void NewFit(bool DoROI);
  void FitVisuRedrawing();
  void FitVisuTimerTimer();
  void StopProgPanelFitVisu();
  void RestoreInitFLIM();
  void SaveInitFLIM(TVMROfflineBurstFRETResult& Result);
  void StopThreads();

  // Controls.
  QTabWidget* FPageControl1 = nullptr;
  QWidget* FTabImage = nullptr;
  QWidget* FTabROI = nullptr;
  QWidget* FPnlAllBurstsLeft = nullptr;
  TVMRPlotPanel* FHistoPanel = nullptr;
  QLabel* FNoBurstsLabel = nullptr;
  THistogramPlot* FBurstAnalysisHistoPlot = nullptr;
  QPushButton* FNewFitBtn = nullptr;
  QPushButton* FFitBtnROI = nullptr;
  QPushButton* FReloadButton = nullptr;
  QPushButton* FResetButton = nullptr;
  QPushButton* FRecalcButton = nullptr;
  QPushButton* FBtnROIDO = nullptr;
  QPushButton* FBtnROIAO = nullptr;
  QPushButton* FBtnStartTimeTrace = nullptr;
  QPushButton* FVMRViewer = nullptr;
  QPushButton* FBtnAdvanced = nullptr;
  QRadioButton* FRadioButton1 = nullptr;
  QRadioButton* FRadioButton2 = nullptr;
  QCheckBox* FCBWeight = nullptr;
  // The factor panel's column.
  QWidget* FPanel2 = nullptr;
  TGroupBoxArranger* FGBAHistoSettings = nullptr;
  TGroupBoxArranger* FGBAFRETSettings = nullptr;
  TBrightCheckboxGroup* FLegend = nullptr;
  QWidget* FPanel4 = nullptr;
  QWidget* FPnlBurstStat = nullptr;
  TTimeTraceFrame* FTiTrFrame = nullptr;
  THelpFrame* FHelpFrame = nullptr;
  QStatusBar* FStatusBar1 = nullptr;
  TFloatParamEdit *FAlphaFPEdit = nullptr, *FBetaFPEdit = nullptr, *FGammaFPEdit = nullptr,
                  *FDeltaFPEdit = nullptr, *FMinPhotFPEdit = nullptr;
  TIntParamEdit* FThresholdIntEdit = nullptr;
  TFloatParamEdit *FIAABkgrFPEdit = nullptr, *FIADBkgrFPEdit = nullptr, *FIDDBkgrFPEdit = nullptr;
  TFloatParamEdit *FMinEEdit = nullptr, *FMaxEEdit = nullptr, *FMinSEdit = nullptr, *FMaxSEdit = nullptr;
  TIntParamEdit *FNumBinsEEdit = nullptr, *FNumBinsSEdit = nullptr;
  TVMRPlotPanel *FBurstLenPanel = nullptr, *FBurstIntPanel = nullptr;
  THistogramPlot *FBurstLenHistoPlot = nullptr, *FBurstIntHistoPlot = nullptr;
  TVMRPlotPanel *FPlotFitVisu = nullptr, *FPlotFitVisuROI = nullptr;
  TFittingVisualizerGPU *FFitVisu = nullptr, *FFitVisuRoi = nullptr;

  // Analysis.
  TVMRBurstFRETResult* FAnalysis = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  TVMRWJFFile* FWJFFile = nullptr;
  TVMRBurstFRETIntensityValue* FBurstStartTimes = nullptr;
  TVMRBurstFRETIntensityValue* FBurstEndTimes = nullptr;
  TFRETData FFRETData;
  TFRETValueCache FValueCache;
  THistogrammer FFRETEfficiencyHist{"Corrected Data"};
  THistogrammer FFRETEfficiencyHistROI{"FRET Data (ROI)"};
  THistogrammer FFRETEfficiencyHistRaw{"Raw Data"};
  THistogrammer FBurstStatHistogrammer{"Burst Statistics"};
  std::unique_ptr<THistogramPlot> FBurstAnalysisIconSave;
  // Factors, backgrounds, loaded values, regions and view: what is saved and restored.
  TBurstFRETSettings FSettings;
  std::unique_ptr<TOfflineBurstFinder> FOfflBurstFinder;
  bool FRunBurstFinder = false;
  bool FRunning = false;
  int32_t FRunCount = 0, FSearchCount = 0, FFitRunCount = 0;
  std::unique_ptr<TProgressPanel> FProgBar;

  // Decays and fits.
  TBurstDecays FDecays;
  std::array<TChannelSet, 3> FFitChannels{};
  // The analysis channels of AemAex, AemDex and DemDex, and the burst being gated (processing
  // thread only, kept so that no burst allocates).
  std::array<int32_t, 3> FAnaChannels{-1, -1, -1};
  TBurstRecord FFoundBurst;
  std::unique_ptr<TFitVisuThread> FFitVisuThread;
  QTimer FitVisuTimer;
  bool FRestoreInitFLIM = false;
  bool FFirstFitVisuDrawn = false;
  std::unique_ptr<TProgressPanel> FProgressPanelFitVisu;
  bool FFitProgressStopped = true;
  std::unique_ptr<TOwnerThreadCalls> FCalls;
  // Set while the window goes: posted calls of the threads find nothing to do.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
  bool FWeightByIntensity = false;
  bool FTimeTraceShown = false;
};

// Makes the burst FRET window known to the analysis registry (module start-up).
void RegisterBurstFRETAnalysisWindow();

}  // namespace vsk
