#pragma once
// The FCS view of a run with online fitting: the averaged correlation curves of the chosen sets
// with the five fit models of each and their parameter tables. Its data are the display fits the
// online fit leaves in the tracer's fit state; a plot takes them over whenever display fit 0
// carries another seed than the one it took last. The user hovers and clicks the main plot to
// choose the shown model; the icon follows that choice at its next refresh. After the run one
// last fit per curve, and curves, fits and fitted curves go to the catalog.
//
// Creation (the measurement frame, instead of the plain FCS view when fitting is on): construct,
// set the tracer, the show flags (the fit state's curve choice), the channel names, then the
// tracer's InitFCS and Restart. Threads: RedrawMain on the redraw thread, RedrawIcon on an icon
// thread, the rest on the GUI thread. Lock order: the correlator's CurveLock before GlobalLock;
// the GUI-thread paths take GlobalLock only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "liveview/FCSLiveView.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TFCSFit;
class TFCSTracer;
class TFittingVisualizerFCSGauss;

class TFCSFitLiveView : public TLiveViewBase, public TFCSCurveChoice {
 public:
  // The lines the main plot shows instead of fits.
  static constexpr const char* kNoFLCSLines[4] = {"Fitting is not displayed.", "FLCS filters cannot yet be determined",
                                                  "because the measurement time is too short.",
                                                  "FLCS curves must be calculated offline."};
  static constexpr const char* kOverloadLines[2] = {"Fitting cannot be calculated", "because of GPU overload."};
  // While the run's first fit is still being calculated (the first after a start also builds
  // the fit's programs for the device).
  static constexpr const char* kPendingLines[2] = {"Fit pending:",
                                                   "the first fit is still being calculated."};

  TFCSFitLiveView();
  ~TFCSFitLiveView() override;
  std::string ClassName() const override { return "TFCSFitLiveView"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseClick(QPoint P) override;
  void MouseLeave() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;
  // Scripts see the shown curves whose fit the icon plot already holds, as "AA", "BB", "AB".
  int32_t GetNumItems4Py();
  std::string GetItemName4Py(int32_t Idx);
  int32_t GetNumCurves4Py() override { return GetNumItems4Py(); }
  std::string GetCurveName4Py(int32_t Idx) override { return GetItemName4Py(Idx); }
  int32_t GetNumParams4Py() override { return GetNumItems4Py(); }
  std::string GetParamName4Py(int32_t Idx) override { return GetItemName4Py(Idx); }
  bool GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) override;
  bool GetParamData4Py(int32_t Idx, TParamSets4Py& Data) override;

  TFCSTracer* FCSTracer() const { return FFCS; }
  void SetFCSTracer(TFCSTracer* Value) { FFCS = Value; }

  // For tests and the frames: the plots (take GlobalLock) and each set's channel in them.
  TFittingVisualizerFCSGauss* MainPlotOf() const { return FCSPlot.get(); }
  TFittingVisualizerFCSGauss* IconPlotOf() const { return IconPlot.get(); }
  std::mutex& GlobalLockOf() { return GlobalLock; }
  // Set 0 AA, 1 BB, 2 AB; −1 when the fit state does not use it.
  int32_t ChannelIndex(int32_t Set) const { return Set == 0 ? AAIdx : Set == 1 ? BBIdx : ABIdx; }

 private:
  // Set of the Idx-th shown curve with a fit in the icon plot; −1 when none. Under GlobalLock.
  int32_t ScriptSet(int32_t Idx) const;
  // A copy of the icon plot's fit of the Idx-th script curve, and the icon's axes into Axes when
  // given; the curve's set, or −1 when there is none (or no measurement or tracer).
  int32_t CopyScriptFit(int32_t Idx, TFCSFit& Fit, TCurveData4Py* Axes);
  // Takes the display fits into Plot when display fit 0 carries another seed than LastSeed and
  // the fitter does not hold them, or `Always`. Under CurveLock and GlobalLock; true when taken.
  bool TakeDisplayFits(TFittingVisualizerFCSGauss& Plot, int32_t& LastSeed, bool Always = false);

  std::unique_ptr<TFittingVisualizerFCSGauss> FCSPlot;
  std::unique_ptr<TFittingVisualizerFCSGauss> IconPlot;
  TFCSTracer* FFCS = nullptr;
  std::mutex GlobalLock;
  int32_t ABIdx = -1, AAIdx = -1, BBIdx = -1;
  int32_t FSeed = -1000;
  int32_t FseedIcon = 0;
};

}  // namespace vsk
