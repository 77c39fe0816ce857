#pragma once
// The online correlation of a point measurement: G(t) of the sets AA, BB and AB over the lag
// time, as the running average with error bars or, as an oscilloscope, the latest single curve.
// The pictures copy the correlator's curves only when a new job has been folded in (its CurveCrc
// changed); at the end of the run the averaged curves are stored with one result per curve.
//
// Creation (the measurement frame): construct, set the tracer, the show flags, the channel names
// and the oscilloscope mode, then the tracer's InitFCS and Restart. Threads: RedrawMain on the
// redraw thread, RedrawIcon and StatusOut on icon threads, the rest on the GUI thread. Every read
// of the correlator's curves holds its CurveLock; the main plot is guarded by its own lock (the
// mouse hover touches it from the GUI thread), the icon plot by another.

#include <atomic>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "liveview/LiveViewBase.h"

namespace vsk {

class TCurve;
class TFCSPlot;
class TFCSTracer;
class TVMRFCSCurve;

// The curve colours (red in the lowest byte).
constexpr TColor kFCSColorA = 1464063;
constexpr TColor kFCSColorB = 3068671;
constexpr TColor kFCSColorAB = 2730039;

// The legend of the correlation views: from the left, per curve a box in its colour and its name,
// each entry the name's width + 20 pixels wide; null curves are skipped.
void DrawCurveLegend(QPainter& Canvas, const QRect& Rect, std::initializer_list<const TCurve*> Curves);

// Which correlation curves a view shows (all at creation; set 0 AA, 1 BB, 2 AB) and the names of
// the channel sets A and B.
class TFCSCurveChoice {
 public:
  bool ShowA() const { return FShowA; }
  bool ShowB() const { return FShowB; }
  bool ShowAB() const { return FShowAB; }
  void SetShowA(bool Value) { FShowA = Value; }
  void SetShowB(bool Value) { FShowB = Value; }
  void SetShowAB(bool Value) { FShowAB = Value; }
  const std::string& NameA() const { return FNameA; }
  const std::string& NameB() const { return FNameB; }
  void SetNameA(const std::string& Value) { FNameA = Value; }
  void SetNameB(const std::string& Value) { FNameB = Value; }

 protected:
  bool Shown(int32_t Set) const { return Set == 0 ? FShowA.load() : Set == 1 ? FShowB.load() : FShowAB.load(); }

  std::atomic<bool> FShowB{true}, FShowA{true}, FShowAB{true};
  std::string FNameB, FNameA;
};

class TFCSLiveView : public TLiveViewBase, public TFCSCurveChoice {
 public:
  TFCSLiveView();
  ~TFCSLiveView() override;
  std::string ClassName() const override { return "TFCSLiveView"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;
  int32_t GetNumCurves4Py() override;
  std::string GetCurveName4Py(int32_t Idx) override;
  bool GetCurveData4Py(int32_t Idx, TCurveData4Py& Data) override;

  TFCSTracer* FCSTracer() const { return FFCS; }
  void SetFCSTracer(TFCSTracer* Value) { FFCS = Value; }
  bool AsOszi() const { return FAsOszi; }
  void SetAsOszi(bool Value) { FAsOszi = Value; }

  // For tests and the frames' status: the plots and their curves (take PlotLock / IconLock).
  TFCSPlot* MainPlotOf() const { return FCSPlot.get(); }
  TFCSPlot* IconPlotOf() const { return IconPlot.get(); }
  TCurve* MainCurve(int32_t Set) const { return Set == 0 ? MainA : Set == 1 ? MainB : MainAB; }
  TCurve* IconCurve(int32_t Set) const { return Set == 0 ? IconA : Set == 1 ? IconB : IconAB; }
  std::mutex& PlotLock() { return FPlotLock; }
  std::mutex& IconLock() { return FIconLock; }

 private:
  // The shown sets in the order A, B, AB; returns their count.
  int32_t ShownSets(int32_t (&Sets)[3]) const;
  // The automatic ASCII export of the stored curves of the shown sets.
  void ExportCurves(const std::string& CatalogFolder, TVMRFCSCurve* const (&Curves)[3]);

  std::unique_ptr<TFCSPlot> FCSPlot;
  TCurve* MainA = nullptr;
  TCurve* MainB = nullptr;
  TCurve* MainAB = nullptr;
  uint32_t MainCurveCRC = 0;
  uint32_t IconCurveCRC = 0;
  std::unique_ptr<TFCSPlot> IconPlot;
  TCurve* IconA = nullptr;
  TCurve* IconB = nullptr;
  TCurve* IconAB = nullptr;
  TFCSTracer* FFCS = nullptr;
  bool FAsOszi = false;
  std::mutex FPlotLock, FIconLock;
};

}  // namespace vsk
