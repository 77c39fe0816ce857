#pragma once
// The offline analysis window of lifetime-FRET images: it opens a live lifetime-FRET result
// (recomputing the images and pixel decays from the per-pixel photon file) or a stored analysis
// of its own, fits the whole-image decay with two to five components, lets the user name the
// donor-only and the quenched-donor component, and runs the per-pixel FRET fit and the pixel
// phasor whose layers (FRET efficiency, bound fraction, amplitudes ...) it adopts.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/FLIMPlots.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vsk {

class TFitterStarter;
class THelpFrame;
class THistogrammer;
class TImageHistoPanel;
class TFLIMLoader;
class TFLIMLoaderJob;
class TModelDataExp;
class TPixelatedPhasor;
class TProgressPanel;
class TStoredAnalysis;
class TVMRCatalog;
class TVMRImagePixValue;
class TVMRPlotPanel;

// The name of the window's help feed.
inline constexpr const char* kLTFRETAnalysisHelpFeed = "LTFRETOffl";
// The refusal of a donor that does not live longer than its quenched form.
inline constexpr const char* kInvalidDonorAssignment =
    "Invalid donor/quenched donor assignment.\r\nDonor lifetime must be larger than quenched donor lifetime.";

// The text of a lifetime item of the donor lists: "Lt: " and the value in the parameter's unit
// (divided by its order of magnitude, two decimals) with the prefix letter of its code.
std::string DonorItemText(double Value, int32_t PrefixCode, const std::string& Unit);
// The components of a model of N lifetimes (lifetime k = parameter 2k + 2) ordered by lifetime,
// the longest first.
std::vector<int32_t> ComponentsByLifetime(TModelDataExp& Model, int32_t N);

class TFRETAnalysisWin : public TAnalysisImagingBaseForm {
  Q_OBJECT

 public:
  explicit TFRETAnalysisWin(QWidget* Owner = nullptr);
  ~TFRETAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TFRETAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  // Stores the window's state as a new lifetime-FRET analysis of the loaded measurement.
  void SaveData(const std::string& SaveName) override;

  void FormCreate() override;
  void FormDestroy() override;

  bool LoadLiveAnalysis(TVMRObject* Obj, TProgressPanel* Panel);
  bool LoadOfflineAnalysis(TVMRObject* Obj, TProgressPanel* Panel);
  void LoadVMRData(TImageFrame* Frame);
  // The live road: the integrated frame with its fast-FLIM layers, the loader polled while the
  // window keeps answering, then the decays, the pixel decay cache, the loader's layers in the
  // frame, the image data, the time axis (bin centres, a width not above 0 counting as 1) and
  // the ROI fitter. False when the user stopped the load, the window was closed meanwhile or the
  // loader failed, with the reason as last error.
  bool LoadLivePixels(TVMRImagePixValue* Intensity, const TGUID& Result, TProgressPanel* Panel);
  TVMRObject* GetLoadedAnalyses(int32_t Index) const;

  // ---- donors and the FRET fit ----
  void GetFittingMethodFromNode(const QTreeWidgetItem* Node, TFittingMethod& Method, int32_t& Number) const;
  void FitModelConfigChange(QTreeWidgetItem* Node);
  void UpdateDonorComboBoxes(bool Apply);
  void ComboBoxDonorChange();
  void RunOnMarkerMove(TFittingVisualizerGPU* Sender) override;
  void FindInitLTFRET(bool New, int32_t Donor, int32_t QuDonor);
  void FindInitLTFRETROI(int32_t ROIIdx, bool New, int32_t Donor, int32_t QuDonor);
  void InitSearchButtonClick();
  void InitSearchROIButtonClick();
  void ClearFRETInitSearch();
  // False when the assignment was refused or the fitter did not start.
  bool RunFRET();
  void SetFitterParams();
  void OnFRETEnd();
  void SetQuDonoridx(int32_t Value);
  void CheckBoxFRETPositiveClick();
  void Button3Click();
  void FitThreadEndEvent();

  // ---- pixel decay ----
  void ViewOverPixel(int32_t X, int32_t Y) override;
  void ReadOutPixelFit(int32_t X, int32_t Y);

  // ---- phasor ----
  bool RunPhasor();
  void OnPhasorEnd(TPixelatedPhasor* Sender);
  void CalcPhasorHist(TDisplayElement Element);
  void PhasorROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) override;
  void TimerAnalysisThreadingTimer();

  // ---- histograms, representations, ROIs ----
  void HistogrammerChanging();
  void HistogrammerChanged();
  void UpdateHistogrammer(bool ROI) override;
  void UpdateRepresentations(bool NoPaint);
  void ROIChangeFrom(TDisplayElement Element);
  void ROIChange() override { ROIChangeFrom(deImageViewer); }
  void LTHistoROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) override;
  void LoadROIDecay(int32_t ROIIndex) override;
  void CheckBoxFullStatsClick();
  void CheckBoxFullStatsROIClick();
  void PageControl1Change();
  void UpdateSection();
  void ViewSection(const TCurvesData& Curves) override;
  THistogrammer* Histogrammer(bool ROI) const { return ROI ? FHistogrammerROI.get() : FHistogrammer.get(); }

  static std::string FRETNodePath(int32_t N);

  // The controls the tests drive.
  QTreeWidget* FitModelConfig = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabImage = nullptr;
  QWidget* TabROI = nullptr;
  QFrame* Panel6 = nullptr;
  QFrame* PnlPhasorSett = nullptr;
  QFrame* PnlFRETSett = nullptr;
  QComboBox* ComboBoxDonor = nullptr;
  QComboBox* ComboBoxDonorQu = nullptr;
  QCheckBox* CheckBoxFRETPositive = nullptr;
  QCheckBox* CheckBoxQuDonorIsFixed = nullptr;
  QCheckBox* CheckBoxPhasorWeightIntens = nullptr;
  QCheckBox* CheckBoxFullStats = nullptr;
  QCheckBox* CheckBoxFullStatsROI = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* PhasorButton = nullptr;
  QPushButton* InitFitBtn = nullptr;
  QPushButton* InitSearchROIBtn = nullptr;
  QPushButton* VMRBtn = nullptr;
  THelpFrame* HelpFrame1 = nullptr;
  TImageHistoPanel* FHistoSelector = nullptr;
  QWidget* PnlContainerHisto = nullptr;
  QWidget* PnlContainerROI = nullptr;
  TIntParamEdit* FPhasorBins = nullptr;
  TIntParamEdit* FFRETBins = nullptr;
  TVMRPlotPanel* FPlotFitVisu = nullptr;
  TVMRPlotPanel* FPlotFitVisuROI = nullptr;
  TVMRPlotPanel* FVMRPlotPanelExp = nullptr;
  TVMRPlotPanel* FVMRPlotPanelExpROI = nullptr;
  TFitPlotData OverallInitPlot;
  TFitPlotData FROIInitPlot;
  TVMRPlotPanel* FVMRPlotPanelHisto = nullptr;
  TVMRPlotPanel* FVMRPlotPanelHistoROI = nullptr;
  TVMRPlotPanel* FHistoPlotPhasor = nullptr;
  TVMRPlotPanel* FHistoPlotPhasorROI = nullptr;
  QTimer* TimerAnalysisThreading = nullptr;

  TVMRObject* FAnalyse = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  TFittingMethod FFitterMethod = fmFixedLTMLE;
  int32_t FDonoridx = 0;
  int32_t FQuDonoridx = 0;
  double FEffMin = 0, FEffMax = 1;
  double FBindMin = 0, FBindMax = 1;
  double FTMin = 0, FTMax = 10;
  bool FITFNeedsFree = false;
  std::unique_ptr<TFitterStarter> FFitterStarter;
  // The loader of a live load and its job; none between loads.
  std::unique_ptr<TFLIMLoaderJob> FLoaderJob;
  std::unique_ptr<TFLIMLoader> FFLIMLoader;
  std::unique_ptr<TImgAnaITF> FOwnedITF;
  std::unique_ptr<THistogrammer> FHistogrammer;
  std::unique_ptr<THistogrammer> FHistogrammerROI;
  // The running phasor; the progress-thread list owns it, null once it ended.
  TPixelatedPhasor* FPhasorThread = nullptr;
  std::unique_ptr<TProgressPanel> FPhasorProgBar;
  // Number of pixel fits started (the tests count starts by it).
  int32_t FFitStarts = 0;
  // The saved harmonic was not usable and the phasor ran again on restoring.
  bool FPhasorRecalculated = false;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  // A close while the live load polls is kept until the load has ended, as stopped: freeing the
  // window then would pull it from under its own loop; whoever opened it frees it.
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildForm();
  void SetSettingsPanels();
  void ShowFailure(const std::string& Text);
  // The overall fit shown on the active tab (the ROI fit on the ROI tab), null without.
  TInitFLIMBase* ActiveTabFit() const;
  TFittingVisualizerGPU* ActiveTabVisu() const;
  // The model of the frame's number of lifetimes of the active tab's fit.
  TModelDataExp* ActiveTabModel() const;
  // Marks "FRET_Eff" and the bound fraction after it plotted (or not) in the model.
  static void PlotFRETParams(TModelDataExp* Model, bool Plotted);
  // The FRET parameters of the image fit view's chosen model from the donors, plotted.
  void ShowFRETParams();
  void SelectDonors(int32_t Donor, int32_t QuDonor);
  bool RestoreROIs(const TStoredAnalysis& S);
  TGetValue ValueSource() const;
  QWidget* LeftPanel = nullptr;
  QWidget* RightPanel = nullptr;
  QFrame* PnlSec = nullptr;
  // The rows of the histogram beside the phasor plot, on the image and the ROI page.
  QHBoxLayout* Panel4 = nullptr;
  QHBoxLayout* Panel7 = nullptr;
  bool FCreated = false;
  bool FLoading = false;
  bool FCloseRequested = false;
  // After a restore the "Fix FRET active Donor" box applies the donors as the combo boxes do.
  bool FFixedBoxAppliesDonors = false;
};

// Adds the window to the analysis-window registry (the program's start-up).
void RegisterFRETAnalysisWindow();

}  // namespace vsk
