#pragma once
// The two steady-state image windows (intensity FRET and anisotropy) share everything but their
// settings and their pixel filter: this base opens an online result (recomputing intensity, fast
// lifetime and pixel decays from the per-pixel photon file, then the main quantity with the
// default settings) or a saved analysis of its own, shows histograms of the main quantity and the
// fast lifetime for the image and its ROI, reads out the decay under the pointer, and saves the
// analysis as a new offline result. GUI thread only, apart from the loader thread it polls.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/image/gui/StStResultAccess.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/FLIMPlots.h"

class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace vsk {

class TFLIMLoader;
class TFLIMLoaderJob;
class THelpFrame;
class THistogrammer;
class TImageHistoPanel;
class TFloatParamEdit;
class TProgressPanel;
class TVMRCatalog;
class TVMRPlotPanel;

// The analysis channel (a position in the file's list of `Count`) of each role, from the numbers
// stored with the role images: taken when every number lies in the list and no two are equal
// (true), else the first channels in order (false).
bool StStRoleChannels(const std::vector<int64_t>& Stored, int64_t Count, std::vector<int32_t>& Channels);

// What tells the two windows apart besides their settings.
struct TStStWindowKind {
  bool FRET = true;
  const char* ClassName = "";
  int32_t ChannelsNeeded = 0;
  const char* NotEnoughChannels = "";
  const char* CaptionKind = "";  // the caption before ": "
  const char* HelpFeed = "";
  const char* MethodNode = "";  // the steady-state entry of the method tree, upper case
  const char* Item0 = "";       // the histogram item of the main quantity
  const char* HistogrammerName = "";
  const char* HistogrammerNameROI = "";
  const char* HistoCaption = "";
  double Item0Min = 0, Item0Max = 1;  // defaults, edit limits and the main view's fixed scale
  double Item0Floor = 0.001;          // the least lower bound of the main histogram's range
  const char* MainTitle = "";         // the main view and the histogram parameter
  const char* IntensTitle = "";
  const char* DispName = "";       // of the steady-state analysis
  const char* LayerDispName = "";  // of its layers
  const char* TypePrefix = "";     // the stored analysis type
  const char* RangeName0 = "";     // of item 0's stored range
  const char* SavedLog = "";
  const char* SumImage = "";
  const char* MainImage = "";
  const char* SecondImage = "";         // the steady-state interface's layer 1
  const char* ThirdImage = "";          // its layer 2
  std::vector<const char*> RoleImages;  // channel slot k of the interface
  const char* SettingsTitle = "";
  const char* SettingsHint = "";
  const char* ApplyHint = "";
  const char* HelpTopic = "";  // the suffix of the threshold hints
};

class TStStAnalysisWin : public TAnalysisImagingBaseForm {
  Q_OBJECT

 public:
  TStStAnalysisWin(const TStStWindowKind& Kind, QWidget* Owner);
  ~TStStAnalysisWin() override;

  std::string AnalysisClassName() const override { return FKind.ClassName; }
  const TStStWindowKind& Kind() const { return FKind; }
  bool LoadByVMR(TVMRObject* Analyse) override;
  // A new offline result of the catalog with the window's state, written to its file.
  void SaveData(const std::string& SaveName) override;
  bool SaveDataImageLayer(TVMRObject* Res, TVMRObject* Source,
                          const std::vector<TVMRObject*>& Sources) override;

  void FormCreate() override;
  void FormDestroy() override;

  bool LoadLiveAnalysis(TVMRObject* Obj, TProgressPanel* Panel);
  bool LoadOfflineAnalysis(TVMRObject* Obj, TProgressPanel* Panel);
  // The fast-FLIM and steady-state analyses of the frame with their layers from the result.
  void LoadVMRData(TImageFrame* Frame);
  // The loaded result at the index when it is of the window's family; null otherwise.
  TVMRObject* GetLoadedAnalyses(int32_t Index) const;
  // The steady-state interface of the active frame's active channel; null without.
  TImgAnaITF* ActiveStStInterface() const;

  // ---- settings ----
  // The edits go into the interface, the main layer is computed again and the views follow;
  // Sender null during a load.
  void ApplySettings(QObject* Sender);
  // The edits take the settings of a restored interface.
  virtual void TakeInterfaceSettings(const TImgAnaITF* Itf) = 0;

  // ---- histograms ----
  void HistogrammerChanging();
  void HistogrammerChanged();
  void UpdateHistogrammer(bool ROI) override;
  // The value of a histogram item: layer `Layer` of the active frame at pixel p (x = p div
  // height, y = p mod height); NaN for no value.
  virtual double GetValue(int32_t Layer, int32_t Pixel) const = 0;
  THistogrammer* Histogrammer(bool ROI) const { return ROI ? FHistogrammerROI.get() : FHistogrammer.get(); }

  // ---- views, ROIs and read-out ----
  // The fixed views and the user-defined ones; `IntensTitle` names the intensities' view when
  // given.
  void UpdateRepresentations(const char* IntensTitle = nullptr);
  void PageControl1Change();
  void ROIChangeFrom(TDisplayElement Element);
  void ROIChange() override { ROIChangeFrom(deImageViewer); }
  void LTHistoROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) override;
  void LoadROIDecay(int32_t ROIIndex) override;
  void ViewOverPixel(int32_t X, int32_t Y) override;
  void ReadOutPixelFit(int32_t X, int32_t Y);
  void ViewSection(const TCurvesData& Curves) override;
  void InitSearchClick();
  void InitSearchRoiClick();
  void CheckBoxFullStatsClick();
  void CheckBoxFullStatsROIClick();

  // The controls and state the tests drive.
  QTreeWidget* FitModelConfig = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabImage = nullptr;
  QWidget* TabROI = nullptr;
  QFrame* Panel6 = nullptr;
  QFrame* PnlSett = nullptr;  // "FRET Settings" or "Anisotropy Settings"
  QFrame* pnlThresholdSett = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* btnHistoSettUpdate = nullptr;
  QPushButton* InitSearch = nullptr;
  QPushButton* InitSearchRoi = nullptr;
  QPushButton* VMRBtn = nullptr;
  QCheckBox* CheckBoxFullStats = nullptr;
  QCheckBox* CheckBoxFullStatsROI = nullptr;
  THelpFrame* HelpFrame1 = nullptr;
  TImageHistoPanel* FHistoSelector = nullptr;
  QWidget* PnlContainerHisto = nullptr;
  QWidget* PnlContainerROI = nullptr;
  QFrame* PnlSec = nullptr;
  TVMRPlotPanel* FPlotFitVisu = nullptr;
  TVMRPlotPanel* FPlotFitVisuROI = nullptr;
  TVMRPlotPanel* FVMRPlotPanelExp = nullptr;
  TVMRPlotPanel* FVMRPlotPanelExpROI = nullptr;
  TVMRPlotPanel* FVMRPlotPanelHisto = nullptr;
  TVMRPlotPanel* FVMRPlotPanelHistoROI = nullptr;
  // The read-out: the pixel's decay with its residual curve and the two markers.
  TFitPlotData OverallInitPlot;
  TFitPlotData FROIInitPlot;
  TIntParamEdit* FBins = nullptr;  // FFRETBins or FAnisoBins

  TVMRObject* FAnalyse = nullptr;
  TVMRCatalog* FCatalog = nullptr;
  TFittingMethod FFitterMethod = fmFastFLIM;
  std::unique_ptr<TFLIMLoaderJob> FLoaderJob;
  std::unique_ptr<TFLIMLoader> FFLIMLoader;
  // The loader's intensity and fast-lifetime layers: they live as long as the thread that fills
  // them, which a stopped load leaves running.
  std::unique_ptr<TImageLayer> FLoaderIntensity;
  std::unique_ptr<TImageLayer> FLoaderFastLT;
  std::unique_ptr<THistogrammer> FHistogrammer;
  std::unique_ptr<THistogrammer> FHistogrammerROI;
  // The two channel-intensity layers of the integrated frame (acceptor and donor under donor
  // excitation, or parallel and perpendicular); the frame's.
  TImageLayer* FChLayer1 = nullptr;
  TImageLayer* FChLayer2 = nullptr;
  // The range of the histogram items while another item is shown: item 0 the main quantity,
  // item 1 the fast lifetime (ns).
  double FItem0Min = 0, FItem0Max = 1;
  double FTMin = 0, FTMax = 10;
  // A close that came while a live load polled its loader.
  bool FClosedDuringLoad = false;
  // The last opening took the channel roles from the numbers stored with the role images (not
  // the first channels, with the warning).
  bool FRolesRestored = false;

 protected:
  // The settings edits of the panel, added to its grid from row 0 on; the binning edit first.
  virtual void CreateSettingsEdits(QFrame* Panel, QGridLayout* Grid) = 0;
  // The edits into the interface and the main layer computed from them.
  virtual void ApplyEditsTo(TImgAnaITF* Itf) = 0;
  virtual TStStCorrections InterfaceCorrections(const TImgAnaITF* Itf) const = 0;
  // The value a histogram range tests when it becomes an image ROI.
  virtual double RangeValue(const TImageLayer* Layer, int32_t X, int32_t Y) const = 0;
  // The threshold "Update" of the histogram settings.
  virtual void HistoSettUpdateClick(QObject* Sender) { UpdateThresholds(Sender); }
  // The histogram's mask of the ROI page: NaN outside the viewer's ROI while the ROI counts.
  bool OutsideROI(int32_t X, int32_t Y) const;
  // An edit of the settings panel that applies itself when confirmed.
  TFloatParamEdit* AddFloatEdit(QFrame* Panel, QGridLayout* Grid, int32_t Row, const char* Label, double Min,
                                double Max, double Value, const char* Hint);
  TIntParamEdit* AddIntEdit(QFrame* Panel, QGridLayout* Grid, int32_t Row, const char* Label, bool WithMax,
                            double Max, double Value, const char* Hint, bool Applies);

  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void BuildForm();
  bool RestoreROIs(TVMRObject* Obj);
  TGetValue ValueSource() const;
  TStStWindowKind FKind;
  QWidget* LeftPanel = nullptr;
  QWidget* RightPanel = nullptr;
  QWidget* Panel4 = nullptr;
  QWidget* Panel7 = nullptr;
  bool FCreated = false;
  bool FLoading = false;
};

}  // namespace vsk
