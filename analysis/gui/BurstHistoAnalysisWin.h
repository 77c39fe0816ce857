#pragma once
// What the burst anisotropy and the one-dimensional burst FRET windows share: per burst two
// intensities (channel A and channel B) with the burst's length and times, a corrected and a raw
// histogram of a per-burst value computed from the background-subtracted intensities with a
// choice of weighting, two burst-statistics histograms, the time trace of the photon file, and a
// new burst search with another threshold through the offline processor and a burst finder.
// The kinds differ in their formulas, correction factors, texts and stored keys. GUI thread
// only; the search's finish event runs on the processor's worker and writes only the window's
// own search copies, which the GUI thread never reads before the synchronised event takes them.

#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/gui/AnalysisBaseForm.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace vsk {

class TBurstFinder;
class TCurve;
class TFloatParamEdit;
class THelpFrame;
class THistogramPlot;
class THistogrammer;
class TIntParamEdit;
class TOfflineWJFProcessor;
class TParamEdit;
class TProgressPanel;
class TTimeTraceFrame;
class TVMRAnalysisResult;
class TVMRCatalog;
class TVMRPixelatedValue;
class TVMRPlotPanel;
class TVMRWJFFile;

// The texts and defaults of one kind of burst window.
struct TBurstHistoKind {
  std::string ClassName;
  std::string XTitle;     // of the histogram and the histogrammers' parameter
  double DefaultMin = 0;  // of the histogram range (the maximum is 1.2, 40 bins)
  double Smoothing = 0;   // of the two histogrammers, in channels
  std::string CorrectionCaption;
  std::string RangeCaption;
  std::string BkgrLabelA, BkgrLabelB;
  // Factors, backgrounds and the burst handling in inner group boxes.
  bool InnerGroups = false;
  std::string MinPhotHint, ThresholdHint, BkgrHintA, BkgrHintB, RangeHelpKey, ButtonsHelpKey;
};

class TBurstHistoAnalysisWin : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  static constexpr int32_t kBurstColor = 0x29A837;  // RGB (55, 168, 41)
  static constexpr int32_t kRawColor = 0x1656FF;    // RGB (255, 86, 22)

  TBurstHistoAnalysisWin(QWidget* Owner, TBurstHistoKind Kind);
  ~TBurstHistoAnalysisWin() override;

  std::string AnalysisClassName() const override { return FKind.ClassName; }

  // --- the per-burst values (the histogrammers' callbacks) -----------------------------------
  void GetValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value);
  void GetRawValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value);
  void GetWeightValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value);
  void GetBurstValue(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value);

  // --- handlers ---------------------------------------------------------------------------
  // A new burst search when the threshold edit differs from the current bursts' threshold, else
  // the histograms again.
  void RecalcButtonClick();
  void UpdateHistogrammer();
  void ReloadButtonClick();
  void ResetButtonClick();
  void BtnStartTimeTraceClick();
  void RecalcBurstHisto();
  void CalcBurstStatHistos();

  // Whether a search runs; its end on the GUI thread (tests and the window's end).
  bool Searching() const;
  const std::string& SearchError() const { return FSearchError; }
  // Messages to the user (an error box); tests put their own in.
  static std::function<void(const std::string& Text)>& ShowMessage();

  // --- state, for the window's owner and the tests -----------------------------------------
  int32_t NumBursts() const;
  TVMRPixelatedValue* IntensityA() const { return FIA; }
  TVMRPixelatedValue* IntensityB() const { return FIB; }
  TVMRPixelatedValue* BurstLengths() const { return FBurstLengths; }
  TVMRPixelatedValue* BurstStartTimes() const { return FBurstStartTimes; }
  TVMRPixelatedValue* BurstEndTimes() const { return FBurstEndTimes; }
  double Threshold() const { return FThreshold; }
  double MinNumPhotons() const { return FMinNumPhotons; }
  double BkgrA() const { return FIABkgr; }
  double BkgrB() const { return FIBBkgr; }
  double GlobalResolution() const { return FGlobalResolution; }
  double HistMin() const { return FMin; }
  double HistMax() const { return FMax; }
  int32_t NumBins() const { return FNumBins; }
  TVMRWJFFile* WJFFile() const { return FWJFFile; }
  THistogrammer& CorrectedHist() const { return *FCorrHist; }
  THistogrammer& RawHist() const { return *FRawHist; }
  THistogrammer& BurstStatHistogrammer() const { return *FBurstStatHistogrammer; }
  TOfflineWJFProcessor* Processor() const { return FOfflWJFProcessor.get(); }
  TBurstFinder* BurstFinder() const { return FBurstFinder; }
  TProgressPanel* ProgressPanel() const { return FProgressPanel.get(); }
  QTimer& RecalcTimer() { return FRecalcTimer; }

  TVMRPlotPanel* HistoPlotPanel() const { return FHistoPanel; }
  THistogramPlot* HistoPlot() const { return FHistoPlot; }
  THistogramPlot* IconPlot() const { return FIconPlot.get(); }
  TVMRPlotPanel* BurstLenPlotPanel() const { return FBurstLenPanel; }
  TVMRPlotPanel* BurstIntPlotPanel() const { return FBurstIntPanel; }
  QScrollArea* BurstStatScroll() const { return FBurstStatScroll; }
  TCurve* LengthCurve() const { return FLength; }
  TCurve* IntensityCurve() const { return FIntensity; }
  QCheckBox* CorrDataCheckBox() const { return FCorrDataCheckBox; }
  QCheckBox* RawDataCheckBox() const { return FRawDataCheckBox; }
  QRadioButton* BurstWeightRadioButton() const { return FBurstWeightRadioButton; }
  QRadioButton* PhStatRadioButton() const { return FPhStatRadioButton; }
  QPushButton* RecalcButton() const { return FRecalcButton; }
  QPushButton* ThresholdButton() const { return FThresholdButton; }
  QPushButton* ReloadButton() const { return FReloadButton; }
  QPushButton* ResetButton() const { return FResetButton; }
  QPushButton* BtnStartTimeTrace() const { return FBtnStartTimeTrace; }
  QPushButton* BtnVMRViewer() const { return FBtnVMRViewer; }
  TTimeTraceFrame* TiTrFrame() const { return FTiTrFrame; }
  TFloatParamEdit* MinPhotFPEdit() const { return FMinPhotFPEdit; }
  TIntParamEdit* ThresholdIntEdit() const { return FThresholdIntEdit; }
  TFloatParamEdit* BkgrAFPEdit() const { return FBkgrAFPEdit; }
  TFloatParamEdit* BkgrBFPEdit() const { return FBkgrBFPEdit; }
  TFloatParamEdit* FMinEdit() const { return FFMinEdit; }
  TFloatParamEdit* FMaxEdit() const { return FFMaxEdit; }
  TIntParamEdit* FNumBinsEdit() const { return FFNumBinsEdit; }
  THelpFrame* HelpFrame() const { return FHelpFrame; }

 protected:
  void closeEvent(QCloseEvent* event) override;

  // The kind's formulas over the background-subtracted intensities of a burst.
  virtual double Corrected(double A, double B) const = 0;
  virtual double Raw(double A, double B) const = 0;
  // The correction factors from their edits into the fields.
  virtual void ReadFactorEdits() = 0;
  // A new value object of the kind's class in the catalog.
  virtual TVMRPixelatedValue* NewValueObject(TVMRCatalog& Catalog) const = 0;
  // The analysis channels whose traces the time trace shows (empty: all of the file).
  virtual std::vector<int32_t> TimeTraceChannels() const = 0;
  // The correction factors' loaded and default values into their edits.
  virtual void PutLoadedFactors() = 0;
  virtual void PutDefaultFactors() = 0;

  // A factor edit in the correction group: its label, digits 3, increment 0.005, applying with
  // RecalcButtonClick, the hint also on the label.
  TFloatParamEdit* AddFactorEdit(const std::string& Label, const std::string& Hint);

  // Loading: the catalog, the photon file and the five value objects (false with LastError
  // when the file or an intensity or the length is missing), then the settings.
  bool BeginLoad(TVMRAnalysisResult* Result, const std::array<TVMRPixelatedValue*, 5>& Values);
  void SetLoadedSettings(double GlobalResolution, double MinNumPhotons, double Threshold, double BkgrA,
                         double BkgrB);
  // The stored window state of an offline result: range, checks, weighting and the backups of
  // minimum, threshold and backgrounds; the time trace's settings.
  void SetOfflineState(TVMRAnalysisResult* Result, double Min, double Max, int32_t NumBins, bool ShowCorr,
                       bool ShowRaw, int32_t WeightingIdx, double MinNumPhotonsBackup, double ThresholdBackup,
                       double BkgrABackup, double BkgrBBackup);
  void FinishLoad(const std::string& Caption, const std::string& LoadedLog);
  // Saving: the raw-data sources of the opened result, the icon, the time trace's settings,
  // then the file and the overview.
  void FinishSave(TVMRAnalysisResult* Result, const std::string& SavedLog);
  int32_t WeightingIdx() const;

  TBurstHistoKind FKind;
  TVMRAnalysisResult* FAnalysis = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  TVMRWJFFile* FWJFFile = nullptr;
  // The working values (catalog objects).
  TVMRPixelatedValue* FIA = nullptr;
  TVMRPixelatedValue* FIB = nullptr;
  TVMRPixelatedValue* FBurstLengths = nullptr;
  TVMRPixelatedValue* FBurstStartTimes = nullptr;
  TVMRPixelatedValue* FBurstEndTimes = nullptr;
  double FGlobalResolution = 0;
  double FIABkgr = 0, FIBBkgr = 0, FMinNumPhotons = 0;
  double FMin = -0.7, FMax = 1.2;
  int32_t FNumBins = 40;
  double FThreshold = 0;
  double FIABkgrLoaded = 0, FIBBkgrLoaded = 0, FMinNumPhotonsLoaded = 0, FThresholdLoaded = 0;

  QGroupBox* FGrBxCorrectionFactors = nullptr;
  QGridLayout* FFactorGrid = nullptr;

 private:
  void BuildControls();
  void SetUpHistogrammer(THistogrammer& Hist, bool Corrected);
  bool BurstCounts(int32_t Idx, double& A, double& B, double& L) const;
  void RunOfflineProcessing();
  bool SetBurstFinder(std::unique_ptr<TBurstFinder>& Finder);
  void ClearWJFAnalyses();
  TVMRPixelatedValue* CopyPixVal(TVMRPixelatedValue* Value, bool CopyData) const;
  void OfflWJFFinish();
  void OfflWJFSync();
  void RecalcTimerTimer();
  void EndSearch(const std::string& Error);
  void StopSearch();
  void DrawIcon(TVMRAnalysisResult& Result);
  TFloatParamEdit* NewFloatEdit(QWidget* Parent, uint32_t Digits, double Increment, const std::string& Hint);

  // Search copies of the values: a search fills them on the worker, the synchronised event
  // makes them the working values. A search never writes copies that are the working values.
  TVMRPixelatedValue* FIABF = nullptr;
  TVMRPixelatedValue* FIBBF = nullptr;
  TVMRPixelatedValue* FBurstLengthsBF = nullptr;
  TVMRPixelatedValue* FBurstStartTimesBF = nullptr;
  TVMRPixelatedValue* FBurstEndTimesBF = nullptr;
  std::atomic<bool> FCopied{false};
  bool FRunBurstFinder = false;
  bool FSearching = false;
  std::string FSearchError;
  std::unique_ptr<TOfflineWJFProcessor> FOfflWJFProcessor;
  TBurstFinder* FBurstFinder = nullptr;  // owned by the processor
  std::unique_ptr<TProgressPanel> FProgressPanel;
  QTimer FRecalcTimer;

  std::unique_ptr<THistogrammer> FCorrHist, FRawHist, FBurstStatHistogrammer;
  std::unique_ptr<THistogramPlot> FIconPlot;
  TVMRPlotPanel* FHistoPanel = nullptr;
  THistogramPlot* FHistoPlot = nullptr;
  TVMRPlotPanel* FBurstLenPanel = nullptr;
  TVMRPlotPanel* FBurstIntPanel = nullptr;
  QScrollArea* FBurstStatScroll = nullptr;
  TCurve* FLength = nullptr;
  TCurve* FIntensity = nullptr;

  QCheckBox* FCorrDataCheckBox = nullptr;
  QCheckBox* FRawDataCheckBox = nullptr;
  QRadioButton* FBurstWeightRadioButton = nullptr;
  QRadioButton* FPhStatRadioButton = nullptr;
  QPushButton* FRecalcButton = nullptr;
  QPushButton* FThresholdButton = nullptr;
  QPushButton* FReloadButton = nullptr;
  QPushButton* FResetButton = nullptr;
  QPushButton* FBtnStartTimeTrace = nullptr;
  QPushButton* FBtnVMRViewer = nullptr;
  TTimeTraceFrame* FTiTrFrame = nullptr;
  TFloatParamEdit* FMinPhotFPEdit = nullptr;
  TIntParamEdit* FThresholdIntEdit = nullptr;
  TFloatParamEdit* FBkgrAFPEdit = nullptr;
  TFloatParamEdit* FBkgrBFPEdit = nullptr;
  TFloatParamEdit* FFMinEdit = nullptr;
  TFloatParamEdit* FFMaxEdit = nullptr;
  TIntParamEdit* FFNumBinsEdit = nullptr;
  THelpFrame* FHelpFrame = nullptr;
  int32_t FFactorRows = 0;
};

}  // namespace vsk
