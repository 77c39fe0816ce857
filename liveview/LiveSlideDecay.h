#pragma once
// The decay view of an oscilloscope-type measurement: sliding decays that fade with every time
// slice, one curve per detector channel, one logarithmic plot per PIE window, a vertical marker
// shared by the plots, an adjustable x range and the FWHM of every channel in the status line.
// No fit, nothing stored.
//
// Creation (the measurement road): construct, set CountRateMeter, NumPIEWindows and
// PIEWindowNames, AddSlidingDecayAnalysis per channel (the sliding decay handed to the
// count-rate analysis), list it, then Restart (as often as wanted). GlobalLock keeps the main
// drawing, Restart, the setters and the mouse apart; the icon has its own plot and buffers.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/CRMAnalysis.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TCurve;
class TTimeTrace;

class TSlideDecayEntry {
 public:
  TSlidingDecay* SD = nullptr;  // not owned
  TCurve* IconCurve = nullptr;
  std::unique_ptr<TChannelHistogram> IconData = std::make_unique<TChannelHistogram>();
  TCurve* MainCurve = nullptr;
  std::unique_ptr<TChannelHistogram> MainData = std::make_unique<TChannelHistogram>();
};

// Orders by PIE window only.
struct TSDChannelCompare {
  bool operator()(const std::unique_ptr<TSlideDecayEntry>& A, const std::unique_ptr<TSlideDecayEntry>& B) const {
    return A->SD->PIEIdx() * 1000 < B->SD->PIEIdx() * 1000;
  }
};

class TLiveSlideDecay : public TLiveViewBase {
 public:
  TLiveSlideDecay();
  ~TLiveSlideDecay() override;
  std::string ClassName() const override { return "TLiveSlideDecay"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseMove(Qt::KeyboardModifiers Shift, QPoint P) override;
  void MouseDblClick(QPoint P) override;

  void AddSlidingDecayAnalysis(TSlidingDecay* ASlidingDecay, const std::string& AName, TColor AColor);

  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  int32_t NumPIEWindows() const { return FNumPIEWindows; }
  void SetNumPIEWindows(int32_t Value) { FNumPIEWindows = Value; }
  std::vector<std::string>& PIEWindowNames() { return FPIEWindowNames; }
  bool XAutoMax();
  void SetXAutoMax(bool Value);
  double XMarkerPos();
  void SetXMarkerPos(double Value);
  double XMaxValue();
  void SetXMaxValue(double Value);
  double XMinValue();
  void SetXMinValue(double Value);
  TLiveViewEvent OnMarkerChange;

  // Plot 0's marker moved (its marker-move event).
  void MarkerMoved();
  int32_t NumMainPlots() const { return static_cast<int32_t>(MainPlots.size()); }
  TTimeTrace* MainPlot(int32_t k) const { return MainPlots[static_cast<size_t>(k)].get(); }
  const std::vector<TCurve*>& MainCurvesOf() const { return MainCurves; }
  const std::vector<std::unique_ptr<TSlideDecayEntry>>& Entries() const { return FSlideDecays; }
  std::vector<float> FWHMValues() const;

 private:
  // Re-entrant: plot 0 reports its marker move from inside the mouse handling that holds it.
  std::recursive_mutex GlobalLock;
  bool FLeftDown = false;
  std::vector<std::unique_ptr<TTimeTrace>> MainPlots;
  std::unique_ptr<TTimeTrace> IconPlot;
  TCountRateAnalysis* FCRM = nullptr;
  std::vector<TCurve*> MainCurves, IconCurves;
  std::vector<std::unique_ptr<TSlideDecayEntry>> FSlideDecays;
  int32_t FNumPIEWindows = 0;
  std::vector<float> FFWHMValues;
  mutable std::mutex FFWHMLock;
  double FXMarkerPos = 0, FXMaxValue = 0, FXMinValue = 0;
  bool FXAutoMax = false;
  std::vector<std::string> FPIEWindowNames;
  std::vector<double> FMainX, FMainY, FIconX, FIconY;
};

}  // namespace vsk
