#pragma once
// The base of the analysis windows that show a stored image result as a stack of image layers:
// the viewer, the frames, the threshold filter, the representation bookkeeping, the
// full-statistics decay display, the per-pixel decay caches with the ROI decays, and the
// start-value fits. The windows create the plots, panels and edits and override the hooks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/gui/AnalysisBaseForm.h"
#include "fitting/OneFrameBuffer.h"
#include "ui/image/FLIMLoaderJob.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/SectionCurves.h"

namespace vsk {

class TFittingVisualizerGPU;
class THistogramPlot;
class TROIElement;
class TImageViewer;
class TIntParamEdit;
class TRepresentation;
class TVMRSDVRFile;

using TPixelDecayCaches = std::vector<std::unique_ptr<TOneFrameBuffer>>;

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
  void UpdateUserDefRepr(int32_t First, int32_t Count, TImageFrame* Frame, TImageViewer* Viewer, int32_t Channel);

  // The per-pixel decay cache of the active channel, loaded on first use.
  bool LoadPixelDecays();
  TPixelDecayCaches& GetPixelDecayCaches();
  TOneFrameBuffer* ActivePixelDecayCache() const;
  virtual void LoadROIDecay(int32_t ROIIndex);
  void CalcROIDecay(int32_t ROIIndex, const TOneFrameBuffer* Cache, TImageFrame* Frame);
  void InitFitOneFrame(TImageFrame* Frame, int32_t Channel, int32_t ROIIndex, const std::vector<int32_t>& Mask,
                       bool DoFRET, int32_t Donor, int32_t QuDonor, bool Tail);
  virtual void FindInit(bool DoFRET, int32_t Donor, int32_t QuDonor, bool Tail);
  virtual void FindInitROI(int32_t ROIIndex, bool DoFRET, int32_t Donor, int32_t QuDonor, bool Tail);

  // A selection made in a histogram or phasor plot becomes the image ROI at the active index
  // (the window's hook turns it into pixels of `ROIMap`); the other plots lose theirs.
  // `Changed` tells whether a cleared whole-image selection cleared the map.
  virtual void HistoPlotROIChange(THistogramPlot* Plot, TDisplayElement Element, TBoolMatrix& ROIMap, bool& Changed);
  virtual void DoRemoveOtherROIs(TDisplayElement Element);
  // Hooks of the viewer's events, bound by FormCreate; the base does nothing.
  virtual void ViewOverPixel(int32_t /*X*/, int32_t /*Y*/) {}
  virtual void ViewSection(const TCurvesData& /*Curves*/) {}
  // The viewer's ROIs were drawn, inverted or removed; the base tells the ROI page.
  virtual void ROIChange() { emit OnROINeedsUpdate(); }
  virtual void LTHistoROIChange(TDisplayElement, TBoolMatrix&, TROIElement*) {}
  virtual void PhasorROIChange(TDisplayElement, TBoolMatrix&, TROIElement*) {}

  // The state the windows and the tests set up.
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
  int32_t FActiveROIIdx = 0;
};

}  // namespace vsk
