/*
 * Extends a mono plot by a changeable number of traces stacked below the main one, all sharing the
 * X axis. Grid 0 and FYAxis belong to the main trace; stacked trace k uses grid k + 1 and entry k
 * of FYAxes, and nearly everything here relies on that pairing. SetNumStackedTraces keeps both
 * lists in step, the accessors reach an axis through a checked lookup, and Rescale, SetGeometry
 * and DoRedraw let the base class do its part before handling the stacked axes. UpdateDropTargets
 * turns the resulting layout into drop regions, so it needs a layout made beforehand.
 */
#include "ui/plot/TimeTrace.h"

#include <limits>

#include "ui/plot/PlotCanvas.h"

namespace vsk {

TTimeTrace::TTimeTrace(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TBaseMonoPlot(ADrawRect, std::move(AInvalidateTHIS)) {
  SetTightScalingX(true);
  // The main axis carries tag -1 because the stacked axes use their index from 0 upwards.
  FYAxis->SetTag(-1);
}

TTimeTrace::~TTimeTrace() {
  SetNumStackedTraces(0);
}

// --- stacked traces ------------------------------------------------------------------------

void TTimeTrace::SetNumStackedTraces(int32_t Value) {
  Value = std::max(Value, 0);
  const int32_t old = FNumStackedTraces;
  // Grid k + 1 belongs to trace k: free from the last one down, so the rest keep their places.
  for (int32_t k = old - 1; k >= Value; --k) {
    // The grid goes before its axis, because it was created with a pointer to that axis.
    FreeGrid(FGrids[static_cast<size_t>(k) + 1].get());
    FYAxes.pop_back();
  }
  for (int32_t k = old; k < Value; ++k) {
    auto axis = TAxis::CreateAxis(true);
    axis->SetTitleFontSize(FFontSize);
    axis->SetTicFontSize(FFontSize);
    // Title, prefix and unit are copied from the main axis once, at creation; later changes to the
    // main axis do not reach the stacked ones.
    axis->SetTitle(FYAxis->Title());
    axis->SetPrefix(FYAxis->Prefix());
    axis->SetAxUnit(FYAxis->AxUnit());
    axis->SetTag(k);
    TAxis* y = axis.get();
    FYAxes.push_back(std::move(axis));
    // The grid gets the raw pointer while FYAxes owns the axis. Names count from 1, so index 0 is
    // "Trace 1".
    NewGrid({}, "Trace " + std::to_string(k + 1), FXAxis.get(), y);
  }
  FNumStackedTraces = Value;
}

// Unlike Stacked, this lookup and StackedYAxis report a missing trace silently, by null.
TCoordinateGrid* TTimeTrace::StackedGrid(int32_t StackedIndex) const {
  if (StackedIndex < 0 || StackedIndex >= FNumStackedTraces) return nullptr;
  return FGrids[static_cast<size_t>(StackedIndex) + 1].get();
}

TAxis* TTimeTrace::StackedYAxis(int32_t StackedIndex) const {
  if (StackedIndex < 0 || StackedIndex >= FNumStackedTraces) return nullptr;
  return FYAxes[static_cast<size_t>(StackedIndex)].get();
}

// Checked lookup behind the accessors below. A bad index is logged with the caller's name and
// gives null; setters then do nothing, and getters return a neutral value such as an empty string,
// pfNone, false or NaN.
TAxis* TTimeTrace::Stacked(int32_t StackedIndex, const char* What) const {
  TAxis* axis = StackedYAxis(StackedIndex);
  if (!axis)
    plotbox::LogWarning(std::string("TTimeTrace: ") + What + " of stacked trace " +
                        std::to_string(StackedIndex) + ", which does not exist (" +
                        std::to_string(FNumStackedTraces) + " stacked traces)");
  return axis;
}

TCurve* TTimeTrace::NewStackedCurve(int32_t StackedIndex, TColor Color, const std::string& Name,
                                    TVMRObject* VMRObject) {
  if (!Stacked(StackedIndex, "NewStackedCurve")) return nullptr;
  auto curve = std::make_unique<TCurve>(Color, Name, VMRObject, StackedGrid(StackedIndex), this, 0);
  curve->SetNumPoints(0);
  // The plot takes over the curve; the caller gets a pointer it must not delete.
  return AddData(std::move(curve));
}

TMarker* TTimeTrace::NewStackedMarker(int32_t StackedIndex, int32_t Tag) {
  if (!Stacked(StackedIndex, "NewStackedMarker")) return nullptr;
  return StackedGrid(StackedIndex)->NewMarker(Tag);
}

namespace {
// Stands for "no such trace" in the numeric getters. NaN compares unequal even to itself, so
// callers have to test it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

std::string TTimeTrace::StackedYTitle(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYTitle");
  return a ? a->Title() : std::string();
}
void TTimeTrace::SetStackedYTitle(int32_t StackedIndex, std::string Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYTitle")) a->SetTitle(std::move(Value));
}
std::string TTimeTrace::StackedYUnit(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYUnit");
  return a ? a->AxUnit() : std::string();
}
void TTimeTrace::SetStackedYUnit(int32_t StackedIndex, std::string Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYUnit")) a->SetAxUnit(std::move(Value));
}
TPrefix TTimeTrace::StackedYPrefix(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYPrefix");
  return a ? a->Prefix() : pfNone;
}
void TTimeTrace::SetStackedYPrefix(int32_t StackedIndex, TPrefix Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYPrefix")) a->SetPrefix(Value);
}
double TTimeTrace::StackedYMin(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYMin");
  return a ? a->AxMin() : kNaN;
}
void TTimeTrace::SetStackedYMin(int32_t StackedIndex, double Value) {
  // Writes the stored limit, while the getter reads AxMin, through which a fixed value shows. With
  // a fixed minimum in force, the value read back can differ from the one set here; the maximum
  // behaves alike.
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYMin")) a->SetStoredAxMin(Value);
}
double TTimeTrace::StackedYMax(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYMax");
  return a ? a->AxMax() : kNaN;
}
void TTimeTrace::SetStackedYMax(int32_t StackedIndex, double Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYMax")) a->SetStoredAxMax(Value);
}
double TTimeTrace::StackedYZoomMin(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYZoomMin");
  return a ? a->ZoomMin() : kNaN;
}
void TTimeTrace::SetStackedYZoomMin(int32_t StackedIndex, double Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYZoomMin")) a->SetZoomMin(Value);
}
double TTimeTrace::StackedYZoomMax(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYZoomMax");
  return a ? a->ZoomMax() : kNaN;
}
void TTimeTrace::SetStackedYZoomMax(int32_t StackedIndex, double Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYZoomMax")) a->SetZoomMax(Value);
}
double TTimeTrace::StackedYMinFixed(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYMinFixed");
  return a ? a->MinFixed() : kNaN;
}
void TTimeTrace::SetStackedYMinFixed(int32_t StackedIndex, double Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYMinFixed")) a->SetMinFixed(Value);
}
double TTimeTrace::StackedYMaxFixed(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYMaxFixed");
  return a ? a->MaxFixed() : kNaN;
}
void TTimeTrace::SetStackedYMaxFixed(int32_t StackedIndex, double Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYMaxFixed")) a->SetMaxFixed(Value);
}
bool TTimeTrace::StackedYHasMinFixed(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYHasMinFixed");
  return a && a->HasMinFixed();
}
void TTimeTrace::SetStackedYHasMinFixed(int32_t StackedIndex, bool Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYHasMinFixed")) a->SetHasMinFixed(Value);
}
bool TTimeTrace::StackedYHasMaxFixed(int32_t StackedIndex) const {
  const TAxis* a = Stacked(StackedIndex, "StackedYHasMaxFixed");
  return a && a->HasMaxFixed();
}
void TTimeTrace::SetStackedYHasMaxFixed(int32_t StackedIndex, bool Value) {
  if (TAxis* a = Stacked(StackedIndex, "SetStackedYHasMaxFixed")) a->SetHasMaxFixed(Value);
}

// --- flags ---------------------------------------------------------------------------------

void TTimeTrace::SetHasLogIntAxis(bool Value) {
  FHasLogIntAxis = Value;
  FYAxis->SetIsLog(Value);
}

void TTimeTrace::SetHasGlidingMax(bool Value) {
  FHasGlidingMax = Value;
  if (Value) SetYMaxFixed(YMax());
  for (const auto& axis : FYAxes) {
    // The current maximum becomes the starting point of the glide. It has to be read before the
    // fixed maximum is switched on, because AxMax then shows the fixed value.
    if (Value) axis->SetMaxFixed(axis->AxMax());
    axis->SetHasMaxFixed(Value);
  }
}

// --- scaling -------------------------------------------------------------------------------

void TTimeTrace::ResetZoom() {
  TBaseMonoPlot::ResetZoom();
  for (const auto& axis : FYAxes) {
    // AxMin and AxMax already take fixed limits into account, so the full view of an axis ends at
    // these rather than at the extent of its data.
    axis->SetZoomMin(axis->AxMin());
    axis->SetZoomMax(axis->AxMax());
  }
}

void TTimeTrace::Rescale() {
  TBaseMonoPlot::Rescale();
  if (FData.empty()) return;
  // The stacked axes follow their data whatever is fixed; the fixed values show through AxMax.
  for (int32_t k = 0; k < FNumStackedTraces; ++k) {
    TAxis& axis = *FYAxes[static_cast<size_t>(k)];
    TDataExtent e;
    // A trace without a usable extent keeps the limits it had. The axis's log setting is passed
    // on, as it bears on the extent.
    if (!GridDataExtent(StackedGrid(k), false, axis.IsLog(), e)) continue;
    axis.SetStoredAxMin(e.YMin);
    axis.SetStoredAxMax(e.YMax);
  }
  ResetZoom();
  if (!FHasGlidingMax) return;
  // The maximum jumps up at once but sinks slowly, by 0.5 percent of the distance per call: with
  // 1000 fixed and 200 reached it becomes 995 + 1 = 996, with 1500 reached it becomes 1500.
  auto glide = [](double fixed, double reached) {
    return reached > fixed ? reached : 0.995 * fixed + 0.005 * reached;
  };
  SetYMaxFixed(glide(YMaxFixed(), FYAxis->StoredAxMax()));
  // StoredAxMax is the maximum the data reached. AxMax would return the fixed value itself, and
  // the glide would never move.
  for (const auto& axis : FYAxes) axis->SetMaxFixed(glide(axis->MaxFixed(), axis->StoredAxMax()));
  // The zoom was set from the old maxima above, so it has to follow the new ones.
  ResetZoom();
}

// --- layout and drawing --------------------------------------------------------------------

void TTimeTrace::SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) {
  TBaseMonoPlot::SetGeometry(Canvas, DoDirectPaint);
  // With direct painting the layout counts from the plot's place on the canvas, otherwise from the
  // plot's own corner.
  const int32_t a = DoDirectPaint ? FDrawRect.Left : 0, b = DoDirectPaint ? FDrawRect.Top : 0;
  const int32_t w = FDrawRect.Width(), h = FDrawRect.Height();
  const int32_t n = FNumStackedTraces;
  if (!IsAxesVisible()) {
    // Only the main trace shows; the stacked grids keep the places the last layout gave them.
    FGrid->SetDrawRect({a, b, a + w, b + h / (n + 1)});
    FXAxis->SetDrawRect({});
    FYAxis->SetDrawRect({});
    for (int32_t k = 0; k < n; ++k) {
      StackedGrid(k)->SetVisible(false);
      FYAxes[static_cast<size_t>(k)]->SetVisible(false);
    }
    return;
  }
  const int32_t wx = FXAxis->GetMinNecessaryWidth(Canvas), wy = FYAxis->GetMinNecessaryWidth(Canvas);
  const int32_t ox = FXAxis->GetMinNecessaryOffset(Canvas), oy = FYAxis->GetMinNecessaryOffset(Canvas);
  // All traces get the same height from what the X axis and the top offset leave over. With h 400,
  // wx 40, oy 10 and two stacked traces this is 350 / 3 = 116; the 2 pixels lost in the division
  // stay free above the X axis.
  const int32_t band = (h - wx - oy) / (n + 1);
  const int32_t t = b + oy;
  for (int32_t i = 0; i <= n; ++i) {
    TCoordinateGrid& grid = *FGrids[static_cast<size_t>(i)];
    // Brings back the grids that a layout without axes has hidden.
    grid.SetVisible(true);
    grid.SetDrawRect({a + wy, t + i * band, a + w - ox, t + (i + 1) * band});
  }
  for (int32_t k = 0; k < n; ++k) {
    TAxis& axis = *FYAxes[static_cast<size_t>(k)];
    axis.SetVisible(true);
    // Row k + 1, level with the grid of the same trace; row 0 is the main trace.
    axis.SetDrawRect({a, t + (k + 1) * band, a + wy, t + (k + 2) * band});
  }
  FYAxis->SetDrawRect({a, b, a + wy, b + h / (n + 1) - wx});
  FXAxis->SetDrawRect({a + wy, b + h - wx, a + w, b + h});
}

void TTimeTrace::DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) {
  if (!FVisible) return;
  TBaseMonoPlot::DoRedraw(Canvas, DrawBuffered);
  // The stacked axes live in FYAxes and are drawn here, after the base class.
  for (const auto& axis : FYAxes)
    if (axis->Visible()) axis->DoRedraw(Canvas, DrawBuffered);
}

// --- drops ---------------------------------------------------------------------------------

void TTimeTrace::UpdateDropTargets(IPlotDropTargets& VMRPlotPanel) {
  TBaseMonoPlot::UpdateDropTargets(VMRPlotPanel);
  const int32_t dx = FDrawRect.Left, dy = FDrawRect.Top;
  // Moves a rectangle that counts from the plot's corner into the coordinates of the panel.
  auto shifted = [dx, dy](const TPlotRect& r) {
    return TPlotRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  };
  // Events and axes are looked up at the drop: the owner may change them after the regions
  // were made. A parameter region names its axis by its tag (−1 the main y axis).
  auto accept = [this](TOnDropAccept TTimeTrace::*event, int32_t axisTag, bool toAxis) {
    // The returned function holds the plot's pointer, so the regions must not outlive the plot. It
    // refuses the drop by returning false if no handler is set or the stacked axis has since been
    // removed.
    return [this, event, axisTag, toAxis](QObject* addObject) {
      TPlotClientRect* sender = this;
      if (toAxis) sender = axisTag < 0 ? FYAxis.get() : StackedYAxis(axisTag);
      if (!(this->*event) || !sender) return false;
      (this->*event)(sender, addObject);
      return true;
    };
  };
  for (const auto& grid : FGrids)
    VMRPlotPanel.AddDropRegion(
        {shifted(grid->DrawRect()), "Drop: ROI", pdkROI, accept(&TTimeTrace::FOnDropROIAccept, 0, false)});
  for (int32_t k = 0; k < FNumStackedTraces; ++k) {
    TPlotRect r = shifted(FYAxes[static_cast<size_t>(k)]->DrawRect());
    // Stacked axes take the right half of their strip, the main axis below the left half: a strip
    // from 10 to 60 gives 35 to 60 here and 10 to 35 there.
    r.Left += r.Width() / 2;
    VMRPlotPanel.AddDropRegion(
        {r, "Drop: add param.", pdkParam, accept(&TTimeTrace::FOnDropParAccept, k, true)});
  }
  VMRPlotPanel.AddDropRegion({shifted(FXAxis->DrawRect()), "Drop: frames", pdkFrame,
                              accept(&TTimeTrace::FOnDropFrameAccept, 0, false)});
  TPlotRect mainY = shifted(FYAxis->DrawRect());
  mainY.Right = mainY.Left + mainY.Width() / 2;
  // Goes to the same handler as the stacked axes; the sender, here the main axis with tag -1,
  // tells it that a new column is wanted.
  VMRPlotPanel.AddDropRegion(
      {mainY, "Drop: new column for param.", pdkParam, accept(&TTimeTrace::FOnDropParAccept, -1, true)});
}

}  // namespace vsk
