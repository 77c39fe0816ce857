#pragma once
// The offline analysis window of lifetime images: it opens a live fast-FLIM result (recomputing
// the images and pixel decays from the per-pixel photon file) or a stored analysis of its own,
// fits the whole-image decay, runs pixel lifetime fits chosen in its fit-model tree and adopts
// their layers into the image frame.

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "analysis/KmeansThread.h"
#include "data/ISMTypes.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/FLIMPlots.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QHBoxLayout;
class QTreeWidget;
class QTreeWidgetItem;

namespace vsk {

class TClusterThread;
class TFitterStarter;
class THistogrammer;
class TStoredAnalysis;
class TImageHistoPanel;
class TFLIMLoader;
class TFLIMLoaderJob;
class THelpFrame;
class TPixelatedPhasor;
class TProgressPanel;
class TVMRCatalog;
class TVMRPlotPanel;

// The first detector channel l (0..255, in order) of the set whose real channel r lies in the
// array's 23 channels from `First` on; -1 when none. The real channel is l + 1 without PIE
// windows (`RealChannel` empty), else RealChannel(l, window), and `PIEWin` gets the window.
int32_t FindFirstISMChannel(const TChannelSet& Detectors, int32_t First,
                            const std::function<int32_t(int32_t, int32_t&)>& RealChannel, int32_t& PIEWin);

// The harmonic of a pixel phasor for the last lifetime tau (s) at a sync rate (Hz): a quarter
// period over tau, rounded halves to even and kept in 1..4; 1 when a period holds fewer than 256
// time channels.
int32_t PhasorHarmonic(double SyncRate, double Tau, int32_t SyncInChannels);

// The name of the window's help feed; failures of its runs are told there.
inline constexpr const char* kFLIMAnalysisHelpFeed = "FLIMOffl";

// The reassignment dialog of the detector array as the window drives it: entries 1 to 23 hold a
// grid-fit and a correlation vector each (image pixels). Its buttons call the window through
// the events, which the window sets when it takes the dialog (`SetISMRAForm`).
class IReassignmentInput {
 public:
  virtual ~IReassignmentInput() = default;
  virtual TDoublePoint GridFitValue(int32_t Entry) const = 0;
  virtual void SetGridFitValue(int32_t Entry, TDoublePoint Value) = 0;
  virtual void SetCorrelationValue(int32_t Entry, TDoublePoint Value) = 0;
  virtual void UpdateEntries(int32_t FirstTCSPCChannel) = 0;
  virtual void SetInputEnabled(bool Enabled) = 0;
  virtual void CloseInput() = 0;
  // The image's pixel size (nm) and the array's hot pixels, which the dialog shows.
  virtual void SetResolution(double Nanometres) = 0;
  virtual void SetHotPixels(const std::bitset<kISMDetectorCount>& Hot) = 0;
  // Shows the dialog with its Recalculate button in front of the window.
  virtual void ShowInput() = 0;

  // Recalculate, Apply, Load Factory Default, Save User Default and Revert.
  std::function<void()> OnRecalculate, OnApply, OnLoadFactoryDefault, OnSaveUserDefault, OnRevert;
};
// The window's own reassignment dialog, made as a child of the window (which frees it).
using TReassignmentDialogFactory = std::function<std::unique_ptr<IReassignmentInput>(QWidget* Owner)>;

// One computation of the 23 elements' vectors from the intensity cube, running beside the GUI
// thread, which polls it: the grid-fit and the barycentre vector of each element (image pixels).
class IISMRAVecRun {
 public:
  virtual ~IISMRAVecRun() = default;
  virtual void Start() = 0;
  virtual bool Finished() const = 0;
  virtual int32_t Progress() const = 0;  // 0 to 100
  // Stops the run before its next element.
  virtual void Terminate() = 0;
  virtual void WaitFor() = 0;
  // After the run: it could not compute (no device, a kernel failure), and why.
  virtual bool Failed() const = 0;
  virtual std::string ErrorText() const = 0;
  virtual TDoublePoint GetRAVec(int32_t Element) const = 0;
  virtual TDoublePoint GetBaryRAVec(int32_t Element) const = 0;
};
// A run for the cube around the centre element, correlating the elements marked.
using TISMRAVecRunFactory = std::function<std::unique_ptr<IISMRAVecRun>(
    const TInt643DMatrix& Cube, int32_t Centre, const std::vector<bool>& Correlated)>;
// The default vectors (physical units) stored for an objective, lens, polarisation and scanner
// key (7 piezo, 9 galvo); `Factory` asks for the factory's, not the user's. False when none.
using TISMDefaultVectors =
    std::function<bool(const std::string& Objective, const std::string& Lens, const std::string& Polarisation,
                       int32_t Scanner, bool Factory, std::vector<TDoublePoint>& Vectors)>;
// Stores the vectors (physical units) as the user default for the same keys; false when it failed.
using TISMSaveDefaultVectors =
    std::function<bool(const std::string& Objective, const std::string& Lens, const std::string& Polarisation,
                       int32_t Scanner, const TReassignmentVector& Vectors)>;

class TFLIMAnalysisWin : public TAnalysisImagingBaseForm {
  Q_OBJECT

 public:
  explicit TFLIMAnalysisWin(QWidget* Owner = nullptr);
  ~TFLIMAnalysisWin() override;

  std::string AnalysisClassName() const override { return "TFLIMAnalysisWin"; }
  static bool CanHandleThisType(TVMRObject* VMR);
  bool LoadByVMR(TVMRObject* Analyse) override;
  // Stores the window's state as a new lifetime analysis of the loaded measurement's catalog,
  // written to its file; a clustering still running is waited for.
  void SaveData(const std::string& SaveName) override;

  void FormCreate() override;
  void FormDestroy() override;

  bool LoadLiveAnalysis(TVMRObject* Obj, TProgressPanel* Panel);
  bool LoadOfflineAnalysis(TVMRObject* Obj, TProgressPanel* Panel);
  // The fast-FLIM analysis of the frame (intensity and fast lifetime) from the photon file.
  void LoadVMRData(TImageFrame* Frame);
  // The loaded lifetime result at the index; null outside the list.
  TVMRObject* GetLoadedAnalyses(int32_t Index) const;

  // ---- lifetime fitting ----
  // Method and number of components of a tree node; fmNone and -1 for a group node.
  void GetFittingMethodFromNode(const QTreeWidgetItem* Node, TFittingMethod& Method, int32_t& Number) const;
  void FitModelConfigChange(QTreeWidgetItem* Node);
  // Starts a pixel fit with the active frame's method and number of components; false when the
  // fitter did not start.
  bool RunFLIM();
  void SetFitterParams();
  void OnFLIMEnd();
  // A fitter, phasor or clustering thread ended: the window takes input again once none of its
  // fit and phasor runs any more.
  void FitThreadEndEvent();
  // A pixel fit or phasor of the window has not ended yet.
  bool WorkersRunning() const;
  void InitSearchButtonClick();
  void InitSearchROIButtonClick();
  void CheckBoxFullStatsClick();
  void CheckBoxFullStatsROIClick();
  void CheckBoxFLIMPositiveClick();
  void RestoreInitialOverallGuess(TVMRObject* Stored);

  // ---- pattern matching ----
  // Starts the pattern fit of the active frame with FNumPatterns species; false (with the
  // message) when a check failed or the fitter did not start.
  bool RunPrototypeMatching();
  void UpdatePrototypeMatchingClick() { RunPrototypeMatching(); }
  void OnPrototypeMatchingEnd();
  // The whole-image decay with each species' pattern scaled by its amplitude sum.
  void SetDecayCurves(TFitPlotData& Plot, bool Flag);
  // One minimized view per cluster of the active frame.
  void MakeClusterRepresentations(bool Flag);
  void RestorePrototypeMatching(TVMRObject* Stored);
  TClusteringState FClusteringState = csNoClustering;

  // ---- ISM reassignment vectors ----
  void CalcNewISMRAVec(QObject* Sender);
  void ApplyISMRAVec(QObject* Sender);
  void ISMLoadFacDef(QObject* Sender);
  // The motorised ISM lens's position field of the device description; false unless all four
  // values are there.
  bool LoadMotorizedLensConfig(TVMRObject* Obj, double& Value, double& DefaultPosition, double& ScaleX,
                               double& ScaleY) const;
  // The scanner key of the default vectors for a raw "ImgHdr_Ident": 7 for the piezo stages
  // (1, 6, 7), 9 for the galvo scanners.
  static int32_t ScannerKey(int64_t ImgHdrIdent);
  // Stores the vectors in use as the user default of the measurement's objective, lens,
  // polarisation and scanner.
  void SaveRADefault(QObject* Sender);
  // Takes the dialog (not owned; null lets it go) and binds its buttons to the operations above.
  void SetISMRAForm(IReassignmentInput* Form);
  IReassignmentInput* FISMRAForm = nullptr;  // not owned
  // The viewer's "Reassignment ...": the window's own reassignment dialog, made on first use and
  // taken as the dialog, gets the image's pixel size, hot pixels and vectors and is shown.
  void InitISMButtonClick(QObject* Sender) override;
  // The dialog's "Revert": the vectors stored in the opened result fill its table again.
  void RevertISMformFile(QObject* Sender);
  // The window's own dialog; null until "Reassignment ..." first made it.
  IReassignmentInput* ISMRAWindow() const { return FOwnedISMRAForm.get(); }
  // What the window's reassignment needs of the calibration layer, which installs it at start-up
  // (tests replace it): the dialog, the vectors' computation (the detector array's correlation on
  // the OpenCL device) and the stored defaults. Without them the window's reassignment does
  // nothing and says so.
  static TReassignmentDialogFactory& ReassignmentDialog();
  static TISMRAVecRunFactory& ISMRAVecRun();
  static TISMDefaultVectors& ISMDefaultVectors();
  static TISMSaveDefaultVectors& ISMSaveDefaultVectors();
  // Asks a question with Abort and Ignore; true for Ignore (tests replace it).
  static std::function<bool(const std::string&)>& AskIgnore();

  // ---- phasor ----
  // Starts the pixel phasor of the active frame; false when it did not start.
  bool RunPhasor();
  void OnPhasorEnd(TPixelatedPhasor* Sender);

  // ---- histograms ----
  void UpdateHistogrammer(bool ROI) override;
  // The phasor histogram of the image page (dePhasor) or of the ROI page (dePhasorROI).
  void CalcPhasorHist(TDisplayElement Element);
  // The pixels whose phasor lies in the plot's ROI element become the image ROI (on the ROI
  // page: stay in it).
  void PhasorROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* Element2) override;
  // The phasor plots mark the lifetimes of the n-component fit (of the first ROI fit on the ROI
  // page).
  void SetPhasorLifetimes(int32_t N);
  THistogrammer* Histogrammer(bool ROI) const { return ROI ? FHistogrammerROI.get() : FHistogrammer.get(); }

  // ---- ROIs and sections ----
  // An ROI changed on a display element (deNone: the frames' ROI is applied as it stands): it
  // becomes the image ROI, and the ROI page fits its decay or, for an empty ROI, is disabled.
  void ROIChangeFrom(TDisplayElement Element);
  void ROIChange() override { ROIChangeFrom(deImageViewer); }
  void LTHistoROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) override;
  void LoadROIDecay(int32_t ROIIndex) override;
  void ViewSection(const TCurvesData& Curves) override;
  // Redraws the active section after a fit.
  void UpdateSection();

  // Shows the decay of pixel (X, Y) of the integrated frame with the model of the current fit,
  // its residuals and chi-square in the image page's decay plot.
  void ReadOutPixelFit(int32_t X, int32_t Y);

  void ViewOverPixel(int32_t X, int32_t Y) override;
  void PageControl1Change();
  void UpdateRepresentations(bool NoPaint);

  // The node of a "fixed"/"variable"/"pattern" group with n components.
  static std::string FixedNodePath(int32_t N);
  static std::string VariableNodePath(int32_t N);
  static std::string PatternNodePath(int32_t N);

  // The controls the tests drive.
  QTreeWidget* FitModelConfig = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabImage = nullptr;
  QWidget* TabROI = nullptr;
  QFrame* PnlPhasorSett = nullptr;
  QFrame* PnlFLIMSett = nullptr;
  QFrame* PnlPatternSett = nullptr;
  QFrame* Panel6 = nullptr;
  QPushButton* InitSearchButton = nullptr;
  QPushButton* InitSearchROI = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* PhasorButton = nullptr;
  QPushButton* VMRBtn = nullptr;
  QCheckBox* CheckBoxFullStats = nullptr;
  QCheckBox* CheckBoxFullStatsROI = nullptr;
  QCheckBox* CheckBoxFLIMPositive = nullptr;
  QCheckBox* CheckBoxFLIMFreeBkgr = nullptr;
  QCheckBox* CheckBoxPhasorWeightIntens = nullptr;
  THelpFrame* HelpFrame1 = nullptr;
  TImageHistoPanel* FHistoSelector = nullptr;
  QWidget* PnlContainerHisto = nullptr;
  QWidget* PnlContainerROI = nullptr;
  TIntParamEdit* FPhasorBins = nullptr;
  TIntParamEdit* FFLIMBins = nullptr;
  TIntParamEdit* FPatternBins = nullptr;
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
  // The rows of the lifetime histogram beside the phasor plot, on the image and the ROI page.
  QHBoxLayout* Panel4 = nullptr;
  QHBoxLayout* Panel7 = nullptr;

  TVMRObject* FAnalyse = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  TFittingMethod FFitterMethod = fmFixedLTMLE;
  int32_t FLastFixedNumExp = 0;
  int32_t FNumPatterns = -1;
  int32_t FPIEWin = 0;
  int32_t FActivePattern = 0;
  bool FITFNeedsFree = false;
  std::unique_ptr<TFitterStarter> FFitterStarter;
  std::unique_ptr<TFLIMLoaderJob> FLoaderJob;
  std::unique_ptr<TFLIMLoader> FFLIMLoader;
  // The interface handed to the starter while the window still owns it (FITFNeedsFree).
  std::unique_ptr<TImgAnaITF> FOwnedITF;
  // Number of pixel fits started (the tests count starts by it).
  int32_t FFitStarts = 0;
  std::unique_ptr<THistogrammer> FHistogrammer;
  std::unique_ptr<THistogrammer> FHistogrammerROI;
  // The clustering of the last fixed-lifetime fit; the patterns of a pattern fit come from it.
  std::unique_ptr<TClusterThread> FClusterThread;
  // Stops the clustering (waiting for it) and frees it.
  void FreeClusterThread();
  // The last phasor thread's identifier; the progress-thread list owns the thread.
  uint64_t FPhasorThreadId = 0;
  // The window's own reassignment dialog (InitISMButtonClick).
  std::unique_ptr<IReassignmentInput> FOwnedISMRAForm;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  // Closed while a loop polls a worker (a load, the vectors' computation): the loop is on the
  // stack, so the window hides and goes once the loop has returned, its work stopped.
  void closeEvent(QCloseEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  // A loop on the stack that polls a worker and runs the event loop; the outermost one frees a
  // window closed meanwhile when it ends (an owner that frees it first drops that request).
  class TPollingScope {
   public:
    explicit TPollingScope(TFLIMAnalysisWin& Win) : FWin(&Win) { ++Win.FPollingDepth; }
    ~TPollingScope() {
      if (!FWin) return;  // freed inside the loop
      if (--FWin->FPollingDepth == 0 && FWin->FClosedWhilePolling) FWin->deleteLater();
    }
    TPollingScope(const TPollingScope&) = delete;
    TPollingScope& operator=(const TPollingScope&) = delete;

   private:
    QPointer<TFLIMAnalysisWin> FWin;
  };
  int32_t FPollingDepth = 0;
  bool FClosedWhilePolling = false;
  // The fit and the phasor that the opening started and that have not ended yet: their results
  // leave the window unchanged.
  bool FOpeningFLIM = false;
  bool FOpeningPhasor = false;
  // The loader, the clustering, the fit and the phasor are stopped and waited for; the ends of
  // the fit and the phasor come to nothing.
  void StopWorkers();
  void BuildForm();
  // The starter's output layers become the frame's, listed by a new analysis index of the class;
  // the frame's interface of that class (adopting the starter's) links it.
  TImgAnaITF* AdoptFitterOutput(TImageFrame* Frame, TImgAnaITFClass Cls);
  // The starter's parameters of a pattern fit (SetFitterParams with fmPattern).
  void SetPatternFitterParams(TImageFrame* Frame);
  // The ROIs of the plots and the viewer stored with the analysis; false (with the reason as
  // last error) when a slot is taken already.
  bool RestoreROIs(const TStoredAnalysis& S);
  // The intensity layer of the channel weights a histogram when asked; -1 without.
  TGetValue ValueSource(TImageFrame* Frame) const;
  void SetSettingsPanels();
  void ShowFailure(const std::string& Text);
  QWidget* LeftPanel = nullptr;
  QWidget* RightPanel = nullptr;
  QFrame* PnlSec = nullptr;
  bool FCreated = false;
};

// Adds the window to the analysis-window registry (the program's start-up).
void RegisterFLIMAnalysisWindow();

}  // namespace vsk
