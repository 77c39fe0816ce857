#pragma once
// The base of the analysis windows that show a stored image result as a stack of image layers:
// the viewer, the frames, the threshold filter, the representation bookkeeping, the
// full-statistics decay display, the per-pixel decay caches with the ROI decays, and the
// start-value fits. The windows create the plots, panels and edits and override the hooks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/gui/AnalysisBaseForm.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "ui/image/FLIMLoaderJob.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/SectionCurves.h"
#include "ui/image/SectionData.h"

#include <QIcon>

class QTreeWidget;
class QTreeWidgetItem;

namespace vsk {

class TFittingVisualizerGPU;
class THistogramPlot;
class TROIElement;
class TImageViewer;
class TIntParamEdit;
class TRepresentation;
class TVMRSDVRFile;
class TVMRFCSFitResult;
class TVMRTCSPCCurve;
class TVMRBitmap;
class TVMRObject;
class TImageData;
class TSectionPanel;
class TFitBase;
class TProgressPanel;
class TPixelatedPhasor;
class TROIElementList;
class TVMRImagePixValue;

// The stored name of an analysis interface's class (the exact class, not its bases); "Analysis"
// for a class without one.
std::string AnaITFTypeAsString(TImgAnaITFClass Cls);
// The names of the objective, the ISM lens and the polarisation controller's default position
// from the device description ("VMRDevice") of a data object; empty where it names none.
void loadISMConfXML(TVMRObject* Obj, std::string& Objective, std::string& Lens, std::string& PolPosition,
                    bool& Motorized);
// The upper-cased captions from the root down to the node, joined by "|".
std::string ItemPath(const QTreeWidgetItem* Node);
// Fills a TCSPC curve with a decay and names it after the channel ("OrgTimeAndDecay_Ch_" c for
// the decay of all pixels, else "TimeAndDecay_Ch_" c); its icon shows the curve.
void SaveTimeAndDecay(TVMRTCSPCCurve* Curve, const std::vector<double>& X, const std::vector<double>& Decay,
                      const std::vector<int32_t>& BinWidths, const TChannelSet& Channels, bool SmartBinned,
                      int32_t Channel, bool AllPixels);

// The shown progress of a window's opening ("Loading analysis.", 0 to 100 %, at 1) in steps of
// `Step`.
std::unique_ptr<TProgressPanel> StartLoadingProgress(int32_t Step);
// A shown progress of a window's run in %, without decimals, opening after `OpenAfter` ms, at
// `StartAt`.
std::unique_ptr<TProgressPanel> StartProgressPanel(const QString& Title, bool WithStopButton,
                                                   uint32_t OpenAfter, int64_t StartAt);

// The imaging windows' workers (pixel fitters, phasors) hand their ends to the GUI thread: a
// fit's end takes its layers into the window's frame and pictures there, never on the worker.
// The progress timer, made here, calls the threads' end events on the GUI thread and frees the
// threads. The program's start installs this, on the GUI thread; Remove takes the hand-over back
// once no worker runs.
void InstallWorkerHandOver();
void RemoveWorkerHandOver();
// Runs the ends that workers have handed over and wait on: the GUI thread calls it while it
// waits for a worker, which would otherwise wait for it in turn.
void ServeWorkerHandOvers();
// Waits until each listed progress thread still in the program's list has finished (or `Until`
// has come), serving their hand-overs meanwhile.
void WaitForProgressThreads(const std::vector<uint64_t>& Ids,
                            std::chrono::steady_clock::time_point Until = std::chrono::steady_clock::time_point::max());
// The program's end: stops every progress thread still running (a window that went while it
// loaded may have left its fit behind) and waits for them, serving their hand-overs, so that no
// worker runs on into the devices' and the log's end. A thread that has not ended within `Cap`
// is logged and left.
void EndProgressThreads(std::chrono::milliseconds Cap);

using TPixelDecayCaches = std::vector<std::unique_ptr<TOneFrameBuffer>>;

// A ROI drawn in a phasor plot as pixels: a pixel is inside when its point (X, Y) lies in the
// element (`Narrow`: and it was inside already); both the map and the ROI map at `Active` of the
// list get it. Nothing when the map's size is not the layers'.
void ApplyPhasorROI(bool Narrow, const TImageLayer* X, const TImageLayer* Y, const TROIElement& Element,
                    TBoolMatrix& Map, TROIElementList& ROIs, int32_t Active);

class TAnalysisImagingBaseForm : public TAnalysisBaseForm {
  Q_OBJECT

 public:
  explicit TAnalysisImagingBaseForm(QWidget* Owner = nullptr);
  ~TAnalysisImagingBaseForm() override;

  std::string AnalysisClassName() const override { return "TAnalysisImagingBaseForm"; }
  bool LoadByVMR(TVMRObject*) override { return false; }

  // Every window calls these first from its own creation and destruction.
  virtual void FormCreate();
  virtual void FormDestroy();

  // The integrated frame for a negative index, else the frame at that position; null beyond.
  TImageFrame* GetIndexedFrame(int32_t Index) const;
  // The pixel divided by the layer's order of magnitude; NaN without layer or when the threshold
  // layer's value lies outside the threshold range (the bounds and NaN pass).
  double GetValXY(const TImageLayer* Layer, int32_t X, int32_t Y) const;
  // The threshold edits changed: a minimum above the maximum takes the other edit along.
  virtual void UpdateThresholds(QObject* Sender);
  virtual void UpdateHistogrammer(bool /*ROI*/) {}
  // The histogram settings changed: the whole-image histogram's selections go, and both
  // histograms are made again (the ROI page's first).
  virtual void HistoSelectorChanged(QObject* Sender);
  virtual void SetActiveROIIdx(int32_t Index);
  int32_t ActiveROIIdx() const { return FActiveROIIdx; }
  virtual int32_t DisplayElementAsIdx(TDisplayElement Element) const;

  static std::string FitterMethodAsString(TFittingMethod Method);
  static TFittingMethod StringAsFitterMethod(const std::string& Text);

  // The layer of the frame's fast-FLIM analysis of the channel added to the representation;
  // -1 when something is missing.
  int32_t AddFastLTToRep(TImageFrame* Frame, TRepresentation* Rep, int32_t Channel) const;
  int32_t AddIntesToRep(TImageFrame* Frame, TRepresentation* Rep, int32_t Channel) const;

  // Shows or hides the decay of all pixels, per unit of bin width, in the fit plot.
  void ToggleFullStats(bool Show, bool ROI);
  // Takes the "User" representations of the viewer into the frame, dropping those that show a
  // layer of [First, First + Count) and renumbering the layers after that range.
  void UpdateUserDefRepr(int32_t First, int32_t Count, TImageFrame* Frame, TImageViewer* Viewer,
                         int32_t Channel);

  // The per-pixel decay cache of the active channel, loaded on first use.
  bool LoadPixelDecays();
  TPixelDecayCaches& GetPixelDecayCaches();
  TOneFrameBuffer* ActivePixelDecayCache() const;
  virtual void LoadROIDecay(int32_t ROIIndex);
  void CalcROIDecay(int32_t ROIIndex, const TOneFrameBuffer* Cache, TImageFrame* Frame);
  void InitFitOneFrame(TImageFrame* Frame, int32_t Channel, int32_t ROIIndex,
                       const std::vector<int32_t>& Mask, bool DoFRET, int32_t Donor, int32_t QuDonor,
                       bool Tail);
  virtual void FindInit(bool DoFRET, int32_t Donor, int32_t QuDonor, bool Tail);
  virtual void FindInitROI(int32_t ROIIndex, bool DoFRET, int32_t Donor, int32_t QuDonor, bool Tail);
  // The image ROI `Map` became ROI 0 of the frames: its decay, the layers' means in it and its
  // start-value fit (every bin but the last), shown in the ROI fit plot.
  void FitNewROI(TImageFrame* Frame, int32_t ROIIndex, const TBoolMatrix& Map);
  // The image ROI is gone: ROI 0 of the frames becomes `Map`, the ROI's fit goes with its plot.
  void DropROIFit(TImageFrame* Frame, int32_t ROIIndex, const TBoolMatrix& Map);

  // A selection made in a histogram or phasor plot becomes the image ROI at the active index
  // (the window's hook turns it into pixels of `ROIMap`); the other plots lose theirs.
  // `Changed` tells whether a cleared whole-image selection cleared the map.
  virtual void HistoPlotROIChange(THistogramPlot* Plot, TDisplayElement Element, TBoolMatrix& ROIMap,
                                  bool& Changed);
  virtual void DoRemoveOtherROIs(TDisplayElement Element);
  // Hooks of the viewer's events, bound by FormCreate; the base does nothing.
  virtual void ViewOverPixel(int32_t /*X*/, int32_t /*Y*/) {}
  virtual void ViewSection(const TCurvesData& /*Curves*/) {}
  // A new section: its curves into the section panel at the image's mean resolution, the panel
  // shown only while an active section has curves, the viewer's section kept; the window changed.
  void ShowSection(const TCurvesData& Curves, QWidget* Panel);
  // The decay time axis of the per-pixel photon file (the bins' centres, a width of 0 or less
  // counting as 1) into FxAxis and FOverallDecayBinWidth and every decay cache, and the ROI set
  // sized to the image and ready to fit with it. False without the file's loader.
  bool InitDecayTimeAxis();
  // The viewer's ROIs were drawn, inverted or removed; the base tells the ROI page.
  virtual void ROIChange() { emit OnROINeedsUpdate(); }
  virtual void LTHistoROIChange(TDisplayElement, TBoolMatrix&, TROIElement*) {}
  virtual void PhasorROIChange(TDisplayElement, TBoolMatrix&, TROIElement*) {}

  // The messages of the imaging windows (an information box; the tests catch them).
  static std::function<void(const std::string& Text)>& ShowMessage();

  // ---- storing an analysis in a result (AnalysisImagingStore.cpp); false without a result ----
  // Frames, channels, analysis indices and one linked image per layer, typed links by the
  // result's class, the result's icon.
  virtual bool SaveDataImageLayer(TVMRObject* Res, TVMRObject* Source,
                                  const std::vector<TVMRObject*>& Sources);
  // The decays and start-value fits of every stored channel, each with its own ROI fit.
  bool SaveDataFittingModels(TVMRObject* Res, std::vector<TChannelSet> ChannelSets,
                             const std::vector<TVMRObject*>& Sources, bool FullStats, bool FullStatsROI);
  bool SaveDataHistoSelData(TVMRObject* Res);
  bool SaveDataMISC(TVMRObject* Res);
  bool SaveDataRepresentations(TVMRObject* Res);
  bool SaveDataROI(TVMRObject* Res, THistogramPlot* Plot, int32_t TabIndex);
  bool SaveDataSection(TVMRObject* Res, const std::vector<TVMRObject*>& Sources);
  // Each frame's lifetime histograms that hold values, as a histogrammer result linked to Res
  // ("Histogrammer_" frame "_0") with its parameters, marginals and correlograms.
  bool SaveDataHistogrammer(TVMRObject* Res, const std::vector<TVMRObject*>& Sources);
  // The overview bitmap: the given one, or (null) a new one with the viewer's first view, named
  // after the result, on the photon file's scan area, linked as "OverviewBmp".
  bool SaveDataBMP(TVMRObject* Res, TVMRBitmap* Bitmap, const std::vector<TVMRObject*>& Sources);
  // A new bitmap of the result's catalog with the view the overview shows of a saved analysis: the last
  // shown view whose title holds the first of `Kinds` that a shown view's title holds, at image
  // resolution, a parameter layer alone weighted by the intensity (a lifetime or efficiency map
  // on its own is a confetti of colours in which the cells hardly show). Null when no view of
  // those kinds shows a picture.
  TVMRBitmap* NewPreview(TVMRObject* Res, std::initializer_list<const char*> Kinds);
  // The section panel's Gaussian fit as a fit result (a new one of the catalog when none is
  // given), with the panel's resolution as "SectionResolution".
  void SaveSectionFit(const TFitBase* Fit, TVMRFCSFitResult*& FitResult, TVMRObject* Owner);

  // ---- restoring a stored analysis (AnalysisImagingStore.cpp) ----
  // The frames stored (the integrated one and those of a series), their layers, statistics and
  // analysis interfaces; the viewer gets the image set. A stored count that disagrees with the
  // stored data, or a layer that cannot be read, refuses the analysis with a message naming it;
  // a file whose seal does not match its contents is restored as stored, the user told and the
  // window marked (DamageMark).
  bool LoadDataImageLayer(TVMRObject* Res);
  // What the window's title adds after a restore from files changed since they were saved.
  const std::string& DamageMark() const { return FDamageMark; }
  bool LoadDataMisc(TVMRObject* Res);
  // The start-value fit stored for the channel (or its ROI fit); null when none can be rebuilt.
  std::unique_ptr<TInitFLIMBase> LoadInitFLIM(TVMRObject* Res, int32_t Channel, bool ROI);
  void RestoreSection(TVMRObject* Res);
  TImageLayer* RestoreFastFLIM(TVMRObject* Res);
  void RestoreAnaFastFLIM(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  void RestoreAnaPhasor(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  void RestoreAnaFLIM(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  void RestoreAnaCluster(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  void RestoreAnaFLIMFRET(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  void RestoreStStFRET(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  void RestoreStStAniso(TVMRObject* Res, int32_t F, int32_t C, int32_t A);
  virtual void RestoreFixedReprStates(int32_t FrameIndex, int32_t Channel);
  // The viewer's fixed representations of the channel become the frame's states.
  void UpdateFixedReprStates(int32_t Channel, TImageFrame* Frame, TImageViewer* Viewer);

  // ---- smaller services (AnalysisImagingServices.cpp) ----
  // The decay resolution and sync rate of the loaded photon file's loader; false (with the last
  // error "SDVR Raw data missing") without one.
  bool ReadPhotonFileTiming();
  virtual void InitISMButtonClick(QObject* Sender);
  virtual void ExportOMETIFF(QObject* Sender);
  // The TCSPC time bins of one laser period, or of the PIE window of the set's first channel.
  int32_t CalcFPhasorSyncInChannels(TVMRObject* Obj, const TChannelSet& Channels);
  virtual void StartAdvanced(QObject* Sender);
  virtual void SectionPrep(QObject* Sender);
  // A fit plot's marker moved: its calculated fit becomes the active channel's (or ROI's) fit.
  virtual void RunOnMarkerMove(TFittingVisualizerGPU* Sender);
  // Sets the node's state images and remembers the state by the path (upper case).
  virtual void CheckMethod(const std::string& Path, TCheckStatus Status, QTreeWidget* Tree);
  // The state a node of the method tree was last given (csNone when it never was).
  TCheckStatus NodeStatus(const std::string& Path) const;
  // The last node, in the tree's order, whose path is `Path` ignoring case; null without one.
  virtual QTreeWidgetItem* GetNodeByCaption(const std::string& Path, QTreeWidget* Tree) const;

  // ---- pieces of the lifetime windows (AnalysisImagingLifetime.cpp) ----
  // The frame's fast-FLIM analysis of the active channel (intensity and fast lifetime layers)
  // made when missing and read from the photon file for the result's intensity image.
  void LoadFastFLIMLayers(TImageFrame* Frame, TVMRImagePixValue* Intensity, const TGUID& Result);
  // Layer `Layer` of the active frame at pixel p (x = p div height, y = p mod height) as
  // GetValXY gives it; NaN outside the image ROI while the ROI counts.
  double ActiveFrameValue(int32_t Layer, int32_t Pixel) const;
  // The phasor thread's two layers become the frame's "PhasorX" and "PhasorY" under a new
  // phasor analysis index, replacing those of an earlier run; the frame's phasor interface
  // (made when missing) takes the thread's binning and harmonic and the weighting given.
  TPhasor* AdoptPhasorLayers(TImageFrame* Frame, TPixelatedPhasor* Sender, bool IntensWeighted);
  // The live loader's decays into the frame's decay data of the active channel and its pixel
  // decays into the cache (channel 0) as a W x H image, taken over from the job.
  void TakeLoaderResults(TImageFrame* Frame, TFLIMLoaderJob& Job, TOneFrameBuffer& Cache, int32_t W,
                         int32_t H);
  // The loader's layers take the places of the frame's intensity and fast lifetime (with their
  // output parameters), the intensity becoming the threshold layer; the fast-FLIM index returned.
  TAnalysisIndex* ReplaceFastFLIMLayers(TImageFrame* Frame, TImageLayer* OldIntensity,
                                        std::unique_ptr<TImageLayer> Intensity, TImageLayer* OldFastLT,
                                        std::unique_ptr<TImageLayer> FastLT);
  // The viewer shows the frames, as an image of `First`'s size and resolution when none is yet.
  void ShowFramesInViewer(const TImageLayer* First);

  // The state the windows and the tests set up.
  // The loaded results, one per stored channel, and the one shown.
  std::vector<TVMRObject*> FLoadedAnalyses;
  int32_t FLoadedAnalysisIdx = 0;
  // The analysis channels of the data and one interface per channel (its display name).
  std::vector<std::unique_ptr<TImgAnaCh>> FAvailableAnaChs;
  std::vector<std::unique_ptr<TImgAnaITF>> FAvailableAnas;
  double FResolX = 0;
  double FResolY = 0;
  double FSyncRate = 0;                    // Hz
  TSectionPanel* FSectionPanel = nullptr;  // the windows'
  std::unique_ptr<TImageData> FImageData;
  TSectionData FSecDat{nullptr};
  int32_t FActiveSecRepr = 0;
  // The images of the method tree's states: running, done, available, not available.
  std::vector<QIcon> FCheck;
  // The plots of the histogram panels of the whole image and of the ROI page, and the phasor
  // plots; the windows'.
  THistogramPlot* FHistoPlot = nullptr;
  THistogramPlot* FHistoPlotROI = nullptr;
  THistogramPlot* FPhasorHistPlot = nullptr;
  THistogramPlot* FPhasorHistPlotROI = nullptr;
  TImageViewer* FImageViewer = nullptr;  // owned by the form
  std::unique_ptr<TImageFrames> FFrames;
  TVMRSDVRFile* FVMRSDVR = nullptr;
  TChannelSet FLoadChannels;  // the photon channels of the loaded result
  bool FAllowMultiROIs = false;
  int32_t FActiveChannel = 0;
  bool FROIIsActive = false;
  double FDecayResolution = 0;
  int32_t FFitterNumExpon = 0;
  std::vector<int32_t> FOverallDecayBinWidth;
  std::vector<float> FxAxis;
  bool FDoRecalcFLIM = false;
  bool FSuppressDrawing = false;
  TFittingVisualizerGPU* FFitVisu = nullptr;     // the windows'
  TFittingVisualizerGPU* FFitVisuROI = nullptr;  // the windows'
  TImageLayer* FThresholdLayer = nullptr;
  TIntParamEdit* FThresholdMinEdit = nullptr;  // the windows'
  TIntParamEdit* FThresholdMaxEdit = nullptr;  // the windows'
  double FThresholdMin = 0;
  double FThresholdMax = 0;
  int32_t FFirstISMTCSPCChannel = -1;
  std::vector<TDoublePoint> FISMRAVec;
  TInt643DMatrix FISMIntensityCube;
  TPixelDecayCaches FPixelDecayCaches;

 signals:
  void OnROINeedsUpdate();

 private:
  void FitToPlot(TFittingVisualizerGPU* Plot, TInitFLIMBase* Fit);
  // The plot's range markers on the first and last point its fit takes, the range then set.
  void SetRangeMarkersFromMask(TFittingVisualizerGPU* Plot);
  std::map<std::string, TCheckStatus> FNodeStatus;
  int32_t FActiveROIIdx = 0;
  void RestoreSteadyState(TVMRObject* Res, int32_t F, int32_t C, int32_t A, bool FRET);
  // While LoadDataImageLayer runs: the pixels of a stored image it has already read, so that the
  // kinds it restores take them instead of reading them again; false when they cannot be read.
  std::function<bool(TVMRImagePixValue*, TSingleMatrix&)> FRestoredPixels;
  std::string FDamageMark;
};

}  // namespace vsk
