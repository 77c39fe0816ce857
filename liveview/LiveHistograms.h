#pragma once
// The live decay view: the TCSPC histograms of the running measurement, one curve per detector
// channel (or summed custom decay) grouped by PIE window, fitted online on the graphics card by
// a fit thread of its own, with the FWHM of every channel in the status line. After the run it
// stores one decay curve and one decay result (with the fitted models) per channel.
//
// Creation (the measurement road): construct, set CountRateMeter, DoFitting, NumPIEWindows and
// PIEWindowNames, AddChannel / AddCustomDecay per curve, optionally the auto export, list it,
// then Restart. Threads: RedrawMain on the redraw thread, RedrawIcon on the icon thread, mouse
// and storage on the GUI thread, the script accessors on the script thread; GlobalLock keeps
// them apart wherever they meet the fit thread, the fit plot or the main plots.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/CRMAnalysis.h"
#include "fitting/OnlineFitThread.h"
#include "liveview/LivePlotSupport.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TCurve;
class TTCSPCPlot;
class TTimeTrace;
class TFittingVisualizerGPU;
class TVMROnlineTCSPC;

// The copy buffers of one drawing thread, allocated once.
struct TFillBuffers {
  TFillBuffers();
  ~TFillBuffers();
  std::vector<int64_t> Counts;
  std::vector<double> X, Y;
  std::unique_ptr<TChannelHistogram> Decay;
};

struct THistChannels {
  TCustomDecay* CD = nullptr;  // not owned; null for a plain channel
  int32_t Channel = -1;        // channel of the count-rate analysis; -1 for a custom decay
  int32_t PIEIdx = 0;
  TColor Color = 0;
  std::string Name;
};

// Orders by PIE window, then channel.
struct TChannelCompare {
  static int32_t Compare(const THistChannels& A, const THistChannels& B) {
    return (A.PIEIdx * 1000 + A.Channel) - (B.PIEIdx * 1000 + B.Channel);
  }
  bool operator()(const THistChannels& A, const THistChannels& B) const { return Compare(A, B) < 0; }
};

class TLiveHistograms : public TLiveViewBase {
 public:
  static constexpr int32_t kFitModels = 6;

  TLiveHistograms();
  ~TLiveHistograms() override;
  std::string ClassName() const override { return "TLiveHistograms"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseClick(QPoint P) override;

  int32_t GetNumCurves4Py() override;
  std::string GetCurveName4Py(int32_t Idx) override;
  int32_t GetNumParams4Py() override;
  std::string GetParamName4Py(int32_t Idx) override;
  bool GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) override;
  bool GetParamData4Py(int32_t Idx, TParamSets4Py& Data) override;

  // Nothing for a negative channel or one already present (in any PIE window).
  void AddChannel(int32_t ChannelIdx, int32_t PIEIdx, TColor AColor, const std::string& AName);
  void AddCustomDecay(TCustomDecay* ACD, int32_t PIEIdx, TColor AColor, const std::string& AName);
  // Forgets every curve and plot and starts a new fit thread.
  void ClearChannels();

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  int32_t NumPIEWindows() const { return FNumPIEWindows; }
  void SetNumPIEWindows(int32_t Value) { FNumPIEWindows = Value; }
  std::vector<std::string>& PIEWindowNames() { return FPIEWindowNames; }
  const std::string& ExportPrefix() const { return FExportPrefix; }
  void SetExportPrefix(const std::string& Value) { FExportPrefix = Value; }
  bool DoFitting() const { return FDoFitting; }
  void SetDoFitting(bool Value);
  TFitModelType FitModeltyp() const { return FFitModelType; }
  void SetFitModelType(TFitModelType Value);

  // Asked every 25 ms while the storage waits on the GUI thread for the run's last fit: the
  // frames keep their windows alive there and answer false when the user stops the wait, which
  // stores the decays without a fit. Without it the storage waits until the fit ends.
  std::function<bool()> OnWaitForFit;

  // For the measurement road's and the tests' eyes.
  const std::vector<THistChannels>& Channels() const { return FChannels; }
  int32_t NumMainPlots() const { return static_cast<int32_t>(MainPlots.size()); }
  TTimeTrace* MainPlot(int32_t k) const { return MainPlots[static_cast<size_t>(k)].get(); }
  TCurve* MainCurve(int32_t i) const { return MainCurves[static_cast<size_t>(i)]; }
  TCurve* IconCurve(int32_t i) const { return IconCurves[static_cast<size_t>(i)]; }
  TTCSPCPlot* IconPlotOf() const { return IconPlot.get(); }
  TFittingVisualizerGPU* FitPlot() const { return FFitPlot.get(); }
  TOnlineFitThread* FitThread() const { return OnlineFit.get(); }
  std::vector<float> FWHMValues() const;
  std::mutex& Lock() { return GlobalLock; }

 private:
  void NewFitThread();
  // Ends the fit thread; without Join it is left to end its fit and joined later.
  void StopFitThread(bool Join = true);
  void NewPlots();
  // The automatic text export of the stored decays: the fit plot's (data, fits and residuals of
  // every channel) when WithFit, else the stored histograms alone.
  void ExportStoredDecays(const std::string& CatalogFolder, const std::vector<TVMROnlineTCSPC*>& Results,
                          bool WithFit);
  struct TBuffers;
  // The points of a channel entry into the buffers: the window's bins from bin 0, or a custom
  // decay's own; returns their number.
  int32_t FillBuffers(const THistChannels& E, const TDecayWindow& W, TFillBuffers& B) const;
  int32_t FillCurve(const THistChannels& E, TCurve& Curve, const TDecayWindow& W, bool OnlyGrow,
                    TFillBuffers& B);
  // The fit, residuals and data of the fit plot's selected channel into the icon plot.
  void FitDisplayOfSelected();

  std::unique_ptr<TFittingVisualizerGPU> FFitPlot;
  std::unique_ptr<TTCSPCPlot> IconPlot;
  std::vector<std::unique_ptr<TTimeTrace>> MainPlots;
  std::vector<THistChannels> FChannels;
  TCountRateAnalysis* FCRM = nullptr;
  std::unique_ptr<TOnlineFitThread> OnlineFit;
  std::unique_ptr<TOnlineFitThread> FRetiredFit;  // ended, not yet joined
  bool FLeftDown = false;
  std::vector<TCurve*> MainCurves, IconCurves;
  TCurve* FitCurve = nullptr;
  TCurve* ResidsCurve = nullptr;
  int32_t FNumPIEWindows = 1;
  std::vector<float> FFWHMValues;
  std::string FExportPrefix;
  bool FDoFitting = false;
  std::vector<std::string> FPIEWindowNames;
  std::mutex GlobalLock;
  uint32_t FFitCurveCrc = 0;
  TFitModelType FFitModelType = fmtNone;
  mutable std::mutex FFWHMLock;
  std::unique_ptr<TBuffers> FBuffers;
  std::mutex FOtherBufferLock;  // the buffers of the storage and the script accessor
  // Set by the storage: the drawings hand nothing more to the fit thread.
  std::atomic<bool> FFitFrozen{false};  // the widths the icon thread finds, read by the status line
};

}  // namespace vsk
