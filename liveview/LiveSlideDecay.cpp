/*
 * Turns sliding decays into curves twice over: a main picture with a plot per PIE window, and an
 * icon with all curves in one plot. Entries start with an icon curve alone; a restart sorts them,
 * rebuilds the main plots and gives each entry its main curve. A drawing fetches the current
 * decays, refills the curves and rescales the axes, and the icon drawing also measures the widths
 * for the status line. Setters and mouse handlers change the plots under GlobalLock, then ask the
 * base class for a new main picture.
 */
#include "liveview/LiveSlideDecay.h"

#include <QPainter>

#include <algorithm>

#include "engine/CountRateAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "ui/plot/Marker.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {

TLiveSlideDecay::TLiveSlideDecay() {
  SetName("TCSPC");
  IconPlot = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
  IconPlot->SetHasLogIntAxis(true);
  IconPlot->SetXMinFixed(0);
  IconPlot->SetXHasMinFixed(true);
  IconPlot->SetYMinFixed(0.2);
  IconPlot->SetYHasMinFixed(true);
  IconPlot->SetForceNoAxis(true);
  for (auto* v : {&FMainX, &FMainY, &FIconX, &FIconY}) v->reserve(kCRMDecayBins);
}

// The redraw thread has to end here already: it calls this class's RedrawMain and uses its plots
// and buffers, which are gone by the time the base destructor makes the same call.
TLiveSlideDecay::~TLiveSlideDecay() { StopThreads(); }

// A null decay is ignored. The entry keeps only a pointer, so the decay must outlive the view's
// drawing. MainCurve stays null until the next Restart, and RedrawMain passes over the entry until
// then.
void TLiveSlideDecay::AddSlidingDecayAnalysis(TSlidingDecay* ASlidingDecay, const std::string& AName, TColor AColor) {
  if (!ASlidingDecay) return;
  std::lock_guard g(GlobalLock);
  auto e = std::make_unique<TSlideDecayEntry>();
  e->SD = ASlidingDecay;
  e->IconCurve = IconPlot->NewCurve(AColor, AName, nullptr);
  IconCurves.push_back(e->IconCurve);
  FSlideDecays.push_back(std::move(e));
}

std::vector<float> TLiveSlideDecay::FWHMValues() const {
  std::lock_guard<std::mutex> g(FFWHMLock);
  return FFWHMValues;
}

bool TLiveSlideDecay::XAutoMax() {
  std::lock_guard g(GlobalLock);
  return MainPlots.empty() ? FXAutoMax : !MainPlots.front()->XHasMaxFixed();
}

// Asks plot 0's marker first, since dragging moves the marker without writing FXMarkerPos; the
// field answers while there are no plots.
double TLiveSlideDecay::XMarkerPos() {
  std::lock_guard g(GlobalLock);
  if (!MainPlots.empty())
    if (TMarker* m = MainPlots.front()->GetMarkers(-1)) return m->X();
  return FXMarkerPos;
}

// After a drawing with the automatic maximum this is the length of the decay window, not the value
// last set.
double TLiveSlideDecay::XMaxValue() {
  std::lock_guard g(GlobalLock);
  return MainPlots.empty() ? FXMaxValue : MainPlots.front()->XMaxFixed();
}

double TLiveSlideDecay::XMinValue() {
  std::lock_guard g(GlobalLock);
  return MainPlots.empty() ? FXMinValue : MainPlots.front()->XMinFixed();
}

void TLiveSlideDecay::SetXAutoMax(bool Value) {
  {
    std::lock_guard g(GlobalLock);
    FXAutoMax = Value;
    for (auto& p : MainPlots) p->SetXHasMaxFixed(!Value);
  }
  ForceRedrawMain();
}

void TLiveSlideDecay::SetXMarkerPos(double Value) {
  {
    std::lock_guard g(GlobalLock);
    FXMarkerPos = Value;
    for (auto& p : MainPlots)
      if (TMarker* m = p->GetMarkers(-1)) m->SetX(Value);
  }
  // Called once the guard is gone, so that the new redraw thread, which needs GlobalLock for its
  // drawing, does not start out waiting for this method.
  ForceRedrawMain();
}

void TLiveSlideDecay::SetXMaxValue(double Value) {
  {
    std::lock_guard g(GlobalLock);
    FXMaxValue = Value;
    for (auto& p : MainPlots) p->SetXMaxFixed(Value);
  }
  ForceRedrawMain();
}

void TLiveSlideDecay::SetXMinValue(double Value) {
  {
    std::lock_guard g(GlobalLock);
    FXMinValue = Value;
    for (auto& p : MainPlots) p->SetXMinFixed(Value);
  }
  ForceRedrawMain();
}

void TLiveSlideDecay::Restart() {
  TLiveViewBase::Restart();
  std::lock_guard g(GlobalLock);
  // The stable sort keeps channels of the same PIE window in the order they were added. Status
  // cells and FWHM values follow this order too, as both walk FSlideDecays.
  std::stable_sort(FSlideDecays.begin(), FSlideDecays.end(), TSDChannelCompare());
  MainPlots.clear();
  MainCurves.clear();
  // Runs parallel to MainPlots: pieOfPlot[i] is the PIE window plot i shows. Entries with windows
  // 0, 0, 2 give two plots, the second of them for window 2.
  std::vector<int32_t> pieOfPlot;
  for (auto& e : FSlideDecays) {
    const int32_t p = e->SD->PIEIdx();
    auto it = std::find(pieOfPlot.begin(), pieOfPlot.end(), p);
    TTimeTrace* plot = nullptr;
    if (it == pieOfPlot.end()) {
      auto np = std::make_unique<TTimeTrace>(TPlotRect{0, 0, 10, 10}, nullptr);
      np->SetXTitle(PIEWindowTitle(FPIEWindowNames, p));
      np->SetHasLogIntAxis(true);
      np->SetXUnit("s");
      np->SetXPrefix(pfNano);
      np->SetYTitle("Intensity");
      np->SetYUnit("Counts");
      np->SetYMinFixed(0.9);
      np->SetYHasMinFixed(true);
      TMarker* m = np->NewMarker(-1);
      m->SetX(FXMarkerPos);
      m->SetIsVertical(true);
      m->SetColor(clYellow);
      m->SetIsMovable(true);
      m->SetStyle(msNone);
      m->SetVisible(true);
      // Only the first plot reports marker moves, because only that plot is handed the mouse;
      // MarkerMoved carries the position to the others.
      if (MainPlots.empty()) np->SetOnMarkerMove([this](TMarker*) { MarkerMoved(); });
      plot = np.get();
      MainPlots.push_back(std::move(np));
      pieOfPlot.push_back(p);
    } else {
      plot = MainPlots[static_cast<size_t>(it - pieOfPlot.begin())].get();
    }
    // Replaces the pointer into the plots cleared above, so no entry keeps a curve of the previous
    // run.
    e->MainCurve = plot->NewCurve(e->IconCurve->Color(), e->IconCurve->Name(), nullptr);
    MainCurves.push_back(e->MainCurve);
  }
  for (auto& p : MainPlots) p->SetXMinFixed(FXMinValue);
}

// Reached from inside MouseMove, which already holds GlobalLock; the lock taken here is then a
// second one of the same thread, and OnMarkerChange runs with the outer one still held.
void TLiveSlideDecay::MarkerMoved() {
  bool raise = false;
  {
    std::lock_guard g(GlobalLock);
    if (MainPlots.size() > 1)
      if (TMarker* m0 = MainPlots.front()->GetMarkers(-1)) {
        for (size_t k = 1; k < MainPlots.size(); ++k)
          if (TMarker* m = MainPlots[k]->GetMarkers(-1)) m->SetX(m0->X());
        raise = true;
      }
  }
  if (!raise) return;
  if (OnMarkerChange) OnMarkerChange(this);
  ForceRedrawMain();
}

void TLiveSlideDecay::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  if (!LiveMeasurement() || !FCRM) return;
  std::lock_guard g(GlobalLock);
  // At least 1, so that the division below holds with no plots. Widths round down: 1000 pixels for
  // three plots give 333 each, and the last column keeps the panel colour.
  const int32_t P = std::max(NumMainPlots(), 1);
  const int32_t width = Rect.width() / P;
  TDecayWindow w = DecayDisplayWindow(FCRM->DecayResolution(), std::min<int32_t>(FCRM->GetMaxDTime(), 32766),
                                      LiveSyncRate(), FNumPIEWindows);
  for (auto& e : FSlideDecays) {
    if (!e->MainCurve) continue;
    uint16_t top = 0;
    e->SD->GetDecay(*e->MainData, top);
    // The number of points never shrinks: a curve that had 800 points is refilled with 800 even if
    // the window now has 500 bins, so no old values stay behind the window's end.
    const int32_t n = std::max(w.N, e->MainCurve->NumPoints());
    FMainX.resize(static_cast<size_t>(n));
    FMainY.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      FMainX[static_cast<size_t>(k)] = k * w.Res;
      // Empty bins lie on the axis' floor of 0.9.
      FMainY[static_cast<size_t>(k)] = (*e->MainData)[static_cast<size_t>(k)] + 0.9;
    }
    e->MainCurve->Update(FMainX, FMainY);
  }
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  for (int32_t k = 0; k < NumMainPlots(); ++k) {
    TTimeTrace& plot = *MainPlots[static_cast<size_t>(k)];
    plot.SetYMinFixed(0.9);
    plot.SetYHasMinFixed(true);
    plot.SetYHasMaxFixed(false);
    plot.SetXMinFixed(FXMinValue);
    plot.SetXHasMinFixed(true);
    if (FXAutoMax) {
      plot.SetXMaxFixed(w.Window);
      plot.SetXHasMaxFixed(true);
      plot.SetXPrefix(PrefixFromWindow(w.Window));
    }
    plot.Rescale();
    DrawPlotInto(Canvas, plot, QRect(Rect.left() + k * width, Rect.top(), width, Rect.height()));
  }
}

void TLiveSlideDecay::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  if (!LiveMeasurement() || !FCRM) return;
  // The base draws frame, name and status line first and shrinks Rect to the space left for the
  // plot. The status line therefore shows the widths of the previous icon drawing, as the new ones
  // are measured below.
  TLiveViewBase::RedrawIcon(Canvas, Rect);
  // The entries are sorted by a restart on the GUI thread.
  std::lock_guard g(GlobalLock);
  const TDecayWindow w = DecayDisplayWindow(*FCRM, FNumPIEWindows);
  std::vector<float> widths(FSlideDecays.size(), 0.0f);
  for (size_t i = 0; i < FSlideDecays.size(); ++i) {
    TSlideDecayEntry& e = *FSlideDecays[i];
    uint16_t top = 0;
    e.SD->GetDecay(*e.IconData, top);
    const int32_t n = std::max(w.N, e.IconCurve->NumPoints());
    FIconX.resize(static_cast<size_t>(n));
    FIconY.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      FIconX[static_cast<size_t>(k)] = k * w.Res;
      FIconY[static_cast<size_t>(k)] = (*e.IconData)[static_cast<size_t>(k)];
    }
    e.IconCurve->Update(FIconX, FIconY);
    widths[i] = HalfMaxWidth(*e.IconCurve, w.N, w.Res);
  }
  {
    // Collected in a local vector and moved in at once, so FWHMValues never returns a half-filled
    // list. The separate lock lets callers read the widths without waiting for a drawing.
    std::lock_guard<std::mutex> g(FFWHMLock);
    FFWHMValues = std::move(widths);
  }
  Canvas.fillRect(Rect, ToQColor(StyleColors().Panel));
  IconPlot->Rescale();
  DrawPlotInto(Canvas, *IconPlot, Rect);
  Canvas.setPen(Qt::white);
}

void TLiveSlideDecay::StatusOut(QPainter& Canvas, const QRect& Rect) {
  std::vector<TColor> colors;
  {
    std::lock_guard g(GlobalLock);
    for (const auto& e : FSlideDecays) colors.push_back(e->IconCurve->Color());
  }
  // One cell per entry: each has its main curve, in the icon curve's colour, from the restart on.
  DrawFWHMCells(Canvas, Rect, colors, FWHMValues());
}

void TLiveSlideDecay::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
  if (Button == Qt::LeftButton) FLeftDown = true;
}

void TLiveSlideDecay::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint) {
  if (Button == Qt::LeftButton) FLeftDown = false;
}

void TLiveSlideDecay::MouseMove(Qt::KeyboardModifiers, QPoint P) {
  {
    std::lock_guard g(GlobalLock);
    if (MainPlots.empty()) return;
    TMouseOver over;
    // Plot 0 starts at the left edge, so the mouse position needs no shift for it. The left-button
    // bit comes from FLeftDown, which MouseDown and MouseUp keep.
    MainPlots.front()->ProcessMouseOver(P.x(), P.y(), FLeftDown ? ShiftBit(ssLeft) : TShiftState{0}, over, false);
  }
  ForceRedrawMain();
}

void TLiveSlideDecay::MouseDblClick(QPoint) {
  {
    // The curves are refilled by the redraw thread: read them under its lock.
    std::lock_guard g(GlobalLock);
    const TCurve* c = nullptr;
    for (const auto& e : FSlideDecays)
      if (e->MainCurve) {
        c = e->MainCurve;
        break;
      }
    if (!c) return;
    const auto y = c->YArray();
    const auto x = c->XArray();
    if (y.empty()) return;
    // max_element gives the first of equal maxima, so the bin before it is lower and the search
    // below stops there. With counts 1, 4, 9, 9 the peak is bin 2 and the marker goes to bin 1.
    const size_t p = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
    double x0 = 0;
    // The test comes before the decrement, so j runs from p down to 0 without the unsigned index
    // wrapping inside the body. A peak in bin 0 finds nothing lower and leaves the marker at 0.
    for (size_t j = p + 1; j-- > 0;)
      if (y[j] < y[p]) {
        x0 = x[j];
        break;
      }
    for (auto& plot : MainPlots)
      if (TMarker* m = plot->GetMarkers(-1)) m->SetX(x0);
  }
  ForceRedrawMain();
}

}  // namespace vsk
