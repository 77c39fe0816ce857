// The ROI tools of the histogram plot: the context menu's entries, the gestures that draw a
// shape, the rules by which it replaces, extends or cuts the stored set, the sets per cell with
// the active index, inverting and deleting, and the outline of the shape being drawn.
#include <QAction>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/ROILoop.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

// The caption without the menu accelerator marker.
QString PlainCaption(const QAction& item) {
  // Qt keeps the accelerator as an ampersand in the action's text, so "&Range ROI" would fail the
  // literal comparison in PopupHandler; here it becomes "Range ROI".
  QString text = item.text();
  text.remove(QLatin1Char('&'));
  return text;
}

}  // namespace

// --- the context menu ----------------------------------------------------------------------

void THistogramPlot::ProcessContextMenu(int32_t ItemTag) {
  TBaseMonoPlot::ProcessContextMenu(ItemTag);
  // Data grabbing is blocked before the entry is looked at. Entry 0 lifts the block again, while
  // tools 1 to 5 keep it for as long as they are selected.
  FBlockDataGrabbing = true;
  switch (ItemTag) {
    case 0:
      FROISelectionMode = rsmNone;
      FBlockDataGrabbing = false;
      break;
    case 1:
      FROISelectionMode = rsmRange;
      break;
    case 2:
      FROISelectionMode = rsmRectangle;
      break;
    case 3:
      FROISelectionMode = rsmEllipse;
      break;
    case 4:
      FROISelectionMode = rsmLoop;
      break;
    case 5:
      FROISelectionMode = rsmContour;
      break;
    case 6:
      // Entries 6 to 8 are one-off actions: they leave FROISelectionMode alone, so the drawing
      // tool chosen before stays in force.
      InvertROI();
      break;
    case 7:
      DeleteAllROIs(true, true, true);
      break;
    case 8:
      if (FOnImportExportVectorROI) {
        FOnImportExportVectorROI(this);
        CheckPreviousTool();
      }
      break;
    default:
      FROISelectionMode = rsmNone;
      break;
  }
  // Only the tools are remembered, not the actions. After tool 2 and then entry 6, FPrevPopupItem
  // is still 2, and CheckPreviousTool ticks the rectangle again.
  if (ItemTag >= 0 && ItemTag <= 5) FPrevPopupItem = ItemTag;
}

// Finds the entry by the action's data, the same tag that ProcessContextMenu receives, not by its
// position in the menu. It ticks the match and unticks nothing itself.
void THistogramPlot::CheckPreviousTool() {
  if (!FParentPanel) return;
  for (QAction* item : FParentPanel->PopupGroupItems(1))
    if (item->data().toInt() == FPrevPopupItem) item->setChecked(true);
}

// Prepares the menu for the spot under the pointer: it looks up the grid there, enables the
// entries that can work on it, and finally falls back to entry 0 if the ticked tool has become
// disabled. With FHidePopupROI set, all entries are disabled and the current tool is left as it
// is.
void THistogramPlot::PopupHandler(int32_t X, int32_t Y) {
  if (!FParentPanel) return;
  const std::vector<QAction*> items = FParentPanel->PopupGroupItems(1);
  if (items.empty()) return;
  if (FHidePopupROI) {
    for (QAction* item : items) item->setEnabled(false);
    return;
  }
  for (QAction* item : items)
    if (item->data().toInt() == 8) {
      // One entry serves both directions. Only its caption is chosen here, from whether the active
      // set holds a shape; the work is left to FOnImportExportVectorROI.
      item->setVisible(FShowPopupROIExport);
      item->setText(HasROI() ? QStringLiteral("Export ROI mask...") : QStringLiteral("Import ROI mask..."));
    }
  const TCoordinateGrid* grid = nullptr;
  for (const auto& g : FGrids)
    if (g->DrawRect().Contains(X, Y)) {
      grid = g.get();
      break;
    }
  TIndPair cell;
  const bool phasorImg = FROIDrawMode == rdmPhasor2Img;
  if (GridIndices(grid, cell)) {
    // A negative index marks a marginal histogram: (2, -1) belongs to column 2 and (-1, 1) to row
    // 1. Of the drawing tools, only the range can be used there.
    const bool marginal = cell.X < 0 || cell.Y < 0;
    for (size_t k = 1; k < items.size(); ++k) {
      QAction* item = items[k];
      if (marginal)
        item->setEnabled(PlainCaption(*item) == QStringLiteral("Range ROI"));
      else
        item->setEnabled(k != 4 || !phasorImg);
    }
    items[0]->setEnabled(true);
    // Positions 6, 7 and 8 are set after the loop because on a marginal plot it has just disabled
    // everything but the range tool. The size checks allow for a shorter menu.
    if (items.size() > 6) items[6]->setEnabled(!phasorImg);
    if (items.size() > 7) items[7]->setEnabled(!phasorImg);
    if (items.size() > 8) items[8]->setEnabled(true);
  } else {
    for (size_t k = 1; k < items.size(); ++k) items[k]->setEnabled(false);
  }
  // A tool that is ticked but disabled here must not stay in force. ProcessContextMenu is called
  // explicitly because setChecked does not trigger the action, so the tick alone would leave
  // FROISelectionMode unchanged.
  for (size_t k = 1; k < items.size(); ++k)
    if (items[k]->isChecked() && !items[k]->isEnabled()) {
      items[0]->setChecked(true);
      ProcessContextMenu(items[0]->data().toInt());
      break;
    }
}

// --- gestures ------------------------------------------------------------------------------

void THistogramPlot::ProcessMouseLeftDown(int32_t X, int32_t Y, double DataX, double DataY) {
  TBaseMonoPlot::ProcessMouseLeftDown(X, Y, DataX, DataY);
  FROIStartXMouse = FROIStopXMouse = X;
  FROIStartYMouse = FROIStopYMouse = Y;
  FROIStartX = FROIStopX = DataX;
  FROIStartY = FROIStopY = DataY;
  // A shape can be left over if the previous gesture never saw its button release; it is dropped
  // so that its points do not mix with the new ones.
  if (FNewROI) {
    FNewROI.reset();
    plotbox::LogDebug("FNewROI was assigned before ProcessMouseLeftDown");
  }
  FGridNewROI = nullptr;
  FGridNewROIType = gtNone;
  if (FROISelectionMode == rsmNone) return;
  // Only a visible grid can start a gesture, and the first one that contains the pointer takes it
  // for the whole drag.
  for (const auto& g : FGrids)
    if (g->Visible() && g->DrawRect().Contains(X, Y)) {
      FGridNewROI = g.get();
      break;
    }
  TIndPair cell;
  if (GridIndices(FGridNewROI, cell)) {
    if (cell.X >= 0 && cell.Y < 0)
      FGridNewROIType = gtMargX;
    else if (cell.X < 0 && cell.Y >= 0)
      FGridNewROIType = gtMargY;
    else
      FGridNewROIType = gtCorrel;
  }
  // The start values as the gesture's own grid reads the pointer.
  if (FGridNewROI) {
    FROIStartX = FROIStopX = FGridNewROI->ScreenToX(X);
    FROIStartY = FROIStopY = FGridNewROI->ScreenToY(Y);
  }
  const bool correl = FGridNewROIType == gtCorrel;
  // A range may start on any grid, the other shapes only on a correlation plot, since they need
  // both axes. Lasso and contour share TROILoop and differ only in how ProcessMouseOver fills it.
  switch (FROISelectionMode) {
    case rsmRange:
      if (FGridNewROI) FNewROI = std::make_unique<TROIRange>();
      break;
    case rsmRectangle:
      if (correl) FNewROI = std::make_unique<TROIRectangle>();
      break;
    case rsmEllipse:
      if (correl) FNewROI = std::make_unique<TROIEllipse>();
      break;
    case rsmLoop:
    case rsmContour:
      if (correl) FNewROI = std::make_unique<TROILoop>();
      break;
    default:
      break;
  }
  // When the tool does not fit the grid, the grid is forgotten too, so ProcessMouseOver and
  // ProcessMouseLeftUp take the drag for no gesture at all.
  if (!FNewROI) {
    FGridNewROI = nullptr;
    FGridNewROIType = gtNone;
  }
}

namespace {

// A range's bounds and direction from the gesture's two points.
void ShapeRange(TROIRange& range, TGridType type, int32_t dxPixels, int32_t dyPixels, double x0, double y0,
                double x1, double y1) {
  // On a marginal plot the grid fixes the direction. On a correlation plot the longer way in
  // pixels decides, because the two axes may have different units: 10 pixels across and 40 down
  // give a vertical range with bounds from y0 and y1. A tie gives a horizontal one.
  const bool vertical = type == gtMargY || (type == gtCorrel && std::abs(dxPixels) < std::abs(dyPixels));
  range.SetIsVertical(vertical);
  const double a = vertical ? y0 : x0, b = vertical ? y1 : x1;
  // XMin and XMax hold Y values when the range is vertical. Sorting allows a backward drag: from 8
  // to 3 is stored as 3 to 8.
  range.SetXMin(std::min(a, b));
  range.SetXMax(std::max(a, b));
}

// Each axis is sorted on its own, so the drag may start at any corner of the box.
void ShapeBox(TROIRubber& box, double x0, double y0, double x1, double y1) {
  box.SetXMin(std::min(x0, x1));
  box.SetXMax(std::max(x0, x1));
  box.SetYMin(std::min(y0, y1));
  box.SetYMax(std::max(y0, y1));
}

}  // namespace

// Rebuilds the bounds from the start point and the latest point without using the earlier ones, so
// it can run on each move and once more at the release.
void THistogramPlot::ShapeFromPoints() {
  if (auto* range = dynamic_cast<TROIRange*>(FNewROI.get()))
    ShapeRange(*range, FGridNewROIType, FROIStopXMouse - FROIStartXMouse, FROIStopYMouse - FROIStartYMouse,
               FROIStartX, FROIStartY, FROIStopX, FROIStopY);
  else if (auto* box = dynamic_cast<TROIRubber*>(FNewROI.get()))
    ShapeBox(*box, FROIStartX, FROIStartY, FROIStopX, FROIStopY);
}

namespace {

// The count grows first, so that index n exists when the point is written.
void AppendPoint(TROILoop& loop, double x, double y) {
  const int32_t n = loop.NumLoopPoints();
  loop.SetNumLoopPoints(n + 1);
  loop.SetPoints(n, {x, y});
}

}  // namespace

bool THistogramPlot::ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                                      bool PerformClick) {
  const bool result = TBaseMonoPlot::ProcessMouseOver(MouseX, MouseY, Shift, Over, PerformClick);
  // While the pointer is over another grid or the left button is up, the shape stays as the last
  // valid move left it. A lasso gets no points outside its grid.
  if (!FNewROI || !FGridNewROI || Over.Grid != FGridNewROI || !HasShift(Shift, ssLeft)) return result;
  FROIStopXMouse = MouseX;
  FROIStopYMouse = MouseY;
  FROIStopX = Over.ScreenX;
  FROIStopY = Over.ScreenY;
  // No modifier replaces the stored shapes, Shift extends them and Ctrl cuts from them. The keys
  // are read anew on each move, so the last move inside the grid decides, not the button press.
  FReplaceOldROI = !HasShift(Shift, ssShift) && !HasShift(Shift, ssCtrl);
  FNewROI->SetIsInverted(HasShift(Shift, ssCtrl));
  switch (FROISelectionMode) {
    case rsmRange:
    case rsmRectangle:
    case rsmEllipse:
      ShapeFromPoints();
      break;
    case rsmLoop: {
      auto& loop = static_cast<TROILoop&>(*FNewROI);
      // The point of the button press itself is no part of the lasso.
      if (loop.NumLoopPoints() > 0 || MouseX != FROIStartXMouse || MouseY != FROIStartYMouse)
        AppendPoint(loop, FROIStopX, FROIStopY);
      break;
    }
    case rsmContour: {
      auto& loop = static_cast<TROILoop&>(*FNewROI);
      // The contour is taken from the field whose name matches the curve under the pointer and
      // which is drawn in the gesture's grid. The smoothed variant needs prepared smoothing data
      // as well as a positive smoothing value; otherwise the plain field is used.
      for (const auto& d : FData) {
        const auto* field = dynamic_cast<const TField*>(d.get());
        if (!field || d->Name() != Over.CurveIdent || d->Client() != FGridNewROI) continue;
        if (field->SmoothingPrepared() && field->Smoothing() > 0)
          ContourToROISmooth(*field, *FGridNewROI, FROIStopX, FROIStopY, loop);
        else
          ContourToROI(*field, FROIStopX, FROIStopY, loop);
        break;
      }
      break;
    }
    default:
      break;
  }
  return result;
}

void THistogramPlot::ProcessMouseLeftUp(int32_t X, int32_t Y, double DataX, double DataY) {
  TBaseMonoPlot::ProcessMouseLeftUp(X, Y, DataX, DataY);
  // Without a running gesture the release only clears the state, and the stored sets stay
  // untouched.
  if (!FNewROI || !FGridNewROI) {
    FNewROI.reset();
    FGridNewROI = nullptr;
    FGridNewROIType = gtNone;
    return;
  }
  FinishShape(X, Y, DataX, DataY);
  FNewROI.reset();
  FGridNewROI = nullptr;
  FGridNewROIType = gtNone;
}

void THistogramPlot::FinishShape(int32_t X, int32_t Y, double, double) {
  TCoordinateGrid* grid = FGridNewROI;
  const TPlotRect& g = grid->DrawRect();
  FROIStopXMouse = X;
  FROIStopYMouse = Y;
  // The end point as the gesture's grid reads it, held to the grid's visible range.
  FROIStopX = grid->ScreenToX(X);
  FROIStopY = grid->ScreenToY(Y);
  // Right and Bottom already count as outside: with Left 50 and Right 250, a release at 250 gives
  // XMax, one at 249 the value under the pointer. Screen Y grows downwards, so leaving at the top
  // gives YMax.
  if (X < g.Left) FROIStopX = grid->XMin();
  if (X >= g.Right) FROIStopX = grid->XMax();
  if (Y < g.Top) FROIStopY = grid->YMax();
  if (Y >= g.Bottom) FROIStopY = grid->YMin();

  switch (FROISelectionMode) {
    case rsmRange:
    case rsmRectangle:
    case rsmEllipse:
      ShapeFromPoints();
      break;
    case rsmLoop: {
      auto& loop = static_cast<TROILoop&>(*FNewROI);
      // The first point is repeated at the end to close the lasso. An empty loop has no point 0 to
      // read, hence the check.
      if (loop.NumLoopPoints() > 0) AppendPoint(loop, loop.GetPoints(0).x1, loop.GetPoints(0).x2);
      loop.SimplifyROILoop();
      break;
    }
    case rsmContour:
      static_cast<TROILoop&>(*FNewROI).SimplifyROILoop();
      break;
    default:
      return;
  }
  // Too few points enclose no area. A lasso with one dragged point has two after closing and is
  // dropped here, before anything stored has been changed.
  if (const auto* loop = dynamic_cast<const TROILoop*>(FNewROI.get()); loop && loop->NumLoopPoints() < 3) {
    plotbox::LogDebug("ProcessMouseLeftUp: NumLoopPoints < 3");
    return;
  }
  TIndPair cell;
  if (!GridIndices(grid, cell)) return;
  // The threads read the elements about to be replaced: they stop first (within a row).
  StopROIThreads();
  StoreNewShape(cell);
}

// Moves FNewROI into the active set of the given cell. A replacing gesture first empties that set
// in all cells, not just in this one. An empty slot takes the shape directly; an occupied one is
// turned into a TComplexROI that collects the parts. The threads must have been stopped before, as
// FinishShape does, and the cell must exist.
void THistogramPlot::StoreNewShape(const TIndPair& Pair) {
  const int32_t k = FActiveROIIdx;
  if (FReplaceOldROI)
    for (TROICell& c : FCells)
      if (c.ROIs && c.ROIs->Count() > k) {
        c.ROIs->SetItems(k, nullptr);
        c.NeedsRedraw = true;
      }
  TROICell& cell = *Cell(Pair.X, Pair.Y);
  TROIElementList& list = *cell.ROIs;
  while (list.Count() <= k) list.Add(nullptr);
  TROIElement* entry = list.Items(k);
  // The first shape in a slot is never inverted, even if drawn with Ctrl, as there is nothing to
  // cut from. In the rdmPhasor2Img mode a new shape always takes the place of the old one.
  if (!entry || FROIDrawMode == rdmPhasor2Img) {
    FNewROI->SetIsInverted(false);
    list.SetItems(k, std::move(FNewROI));
  } else {
    // A second shape wraps the first: a rectangle in slot k becomes a complex holding the
    // rectangle and the new shape. A third finds the complex in place and is just added. The
    // wrapper goes back in at index k, so the slot keeps its meaning as the active set.
    if (!dynamic_cast<TComplexROI*>(entry)) {
      auto complex = std::make_unique<TComplexROI>();
      complex->ROIs().Add(list.ExtractAt(k));
      list.Insert(k, std::move(complex));
    }
    static_cast<TComplexROI*>(list.Items(k))->ROIs().Add(std::move(FNewROI));
  }
  FlagCellAndDependants(Pair.X, Pair.Y);
  // The gesture ends before the redraw and the callback, so DrawNewROI has no outline left to
  // paint over the stored shape.
  FNewROI.reset();
  FGridNewROI = nullptr;
  FGridNewROIType = gtNone;
  CalcFullBoolMap();
  Redraw();
  NotifyROIChanged();
}

// A marginal range also limits the correlation plots of its column or row, so they are flagged
// with it. With FNumYParam 3, a change in (2, -1) flags the visible ones among (2, 0), (2, 1) and
// (2, 2).
void THistogramPlot::FlagCellAndDependants(int32_t X, int32_t Y) {
  if (TROICell* c = Cell(X, Y)) c->NeedsRedraw = true;
  if (Y == -1 && X >= 0)
    for (int32_t j = 0; j < FNumYParam; ++j) {
      if (const TCoordinateGrid* g = Correl(X, j); g && g->Visible()) Cell(X, j)->NeedsRedraw = true;
    }
  if (X == -1 && Y >= 0)
    for (int32_t i = 0; i < FNumXParam; ++i) {
      if (const TCoordinateGrid* g = Correl(i, Y); g && g->Visible()) Cell(i, Y)->NeedsRedraw = true;
    }
}

void THistogramPlot::FlagAllCells() {
  for (TROICell& c : FCells) c.NeedsRedraw = true;
}

void THistogramPlot::NotifyROIChanged() {
  if (FOnROIChanged) FOnROIChanged(this);
}

// --- the outline of the shape being drawn ---------------------------------------------------

void THistogramPlot::DrawNewROI(TPlotCanvas& Canvas) {
  TIndPair pair;
  if (!FNewROI || !GridIndices(FGridNewROI, pair)) return;
  const TCoordinateGrid& grid = *FGridNewROI;
  if (const auto* range = dynamic_cast<const TROIRange*>(FNewROI.get())) {
    DrawRangeBand(Canvas, grid, *range, clWhite, false);
    // A range drawn on a marginal plot is previewed in the visible correlation plots of the same
    // column or row as well, matching the cells that FlagCellAndDependants will flag. A range
    // drawn on a correlation plot shows there only.
    if (FGridNewROIType == gtMargX)
      for (int32_t j = 0; j < FNumYParam; ++j) {
        if (const TCoordinateGrid* c = Correl(pair.X, j); c && c->Visible())
          DrawRangeBand(Canvas, *c, *range, clWhite, false);
      }
    else if (FGridNewROIType == gtMargY)
      for (int32_t i = 0; i < FNumXParam; ++i) {
        if (const TCoordinateGrid* c = Correl(i, pair.Y); c && c->Visible())
          DrawRangeBand(Canvas, *c, *range, clWhite, false);
      }
    return;
  }
  QPainter& p = Canvas.Painter();
  p.save();
  p.setPen(QPen(Qt::white, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  if (const auto* loop = dynamic_cast<const TROILoop*>(FNewROI.get())) {
    // Up to two points no outline is drawn. The polyline stays open during the drag, as
    // FinishShape adds the closing point only at the release.
    if (loop->NumLoopPoints() > 2) {
      QPolygon line;
      for (const TLoopPoint& pt : loop->Points())
        line << QPoint(grid.XToScreen(pt.x1), grid.YToScreen(pt.x2));
      p.drawPolyline(line);
    }
  } else if (const auto* box = dynamic_cast<const TROIRubber*>(FNewROI.get())) {
    const int32_t x0 = grid.XToScreen(box->XMin()), x1 = grid.XToScreen(box->XMax());
    const int32_t y0 = grid.YToScreen(box->YMax()), y1 = grid.YToScreen(box->YMin());
    // The corners are sorted after the conversion, so the rectangle is well formed whichever way
    // an axis runs on the screen.
    const QRect r(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1)));
    if (dynamic_cast<const TROIEllipse*>(box)) p.drawEllipse(r);
    p.drawRect(r);
  }
  p.restore();
}

// --- sets ----------------------------------------------------------------------------------

TROIElementList* THistogramPlot::GetROIGrid(int32_t X, int32_t Y) const {
  // The cell keeps ownership of the list. SetROIGrid on the same cell destroys it, so the pointer
  // must not be kept across such a call.
  const TROICell* cell = Cell(X, Y);
  return cell ? cell->ROIs.get() : nullptr;
}

void THistogramPlot::SetROIGrid(int32_t X, int32_t Y, std::unique_ptr<TROIElementList> List) {
  TROICell* cell = Cell(X, Y);
  if (!cell) return;
  // The threads may read the elements of the list being replaced.
  StopROIThreads();
  // A cell's list is never null and always reaches the active index; a null argument therefore
  // becomes a new list padded with empty slots.
  cell->ROIs = List ? std::move(List) : std::make_unique<TROIElementList>();
  while (cell->ROIs->Count() <= FActiveROIIdx) cell->ROIs->Add(nullptr);
  FlagCellAndDependants(X, Y);
  // The maps are only marked as stale here. Unlike StoreNewShape, this neither recalculates nor
  // redraws nor notifies.
  FFullMapsStale = true;
}

bool THistogramPlot::GetROINeedsRedraw(int32_t X, int32_t Y) const {
  const TROICell* cell = Cell(X, Y);
  return cell && cell->NeedsRedraw;
}

void THistogramPlot::SetROINeedsRedraw(int32_t X, int32_t Y, bool Value) {
  if (TROICell* cell = Cell(X, Y)) cell->NeedsRedraw = Value;
}

void THistogramPlot::SetActiveROIIdx(int32_t Value) {
  if (Value < 0) return;
  // The threads hold elements of the set shown so far.
  StopROIThreads();
  // Each cell gets a slot for the new index before it becomes active: with Value 2, a list of one
  // entry grows by two empty ones.
  for (TROICell& c : FCells)
    while (c.ROIs->Count() <= Value) c.ROIs->Add(nullptr);
  FActiveROIIdx = Value;
  FlagAllCells();
  CalcFullBoolMap();
  Redraw();
}

bool THistogramPlot::GetHasROI() const {
  return std::any_of(FCells.begin(), FCells.end(),
                     [this](const TROICell& c) { return c.ROIs && c.ROIs->Items(FActiveROIIdx); });
}

void THistogramPlot::RemoveROIIdx(int32_t Idx) {
  // The corner cell's count stands for all cells, as the sets are numbered alike in each of them
  // and are removed from all together.
  const TROIElementList* corner = GetROIGrid(-1, -1);
  if (!corner || Idx < 0 || Idx >= corner->Count()) return;
  StopROIThreads();
  const bool last = corner->Count() == 1;
  for (TROICell& c : FCells) {
    if (last)
      c.ROIs->SetItems(Idx, nullptr);  // one empty set stays, so the active index stays valid
    else
      c.ROIs->Delete(Idx);
    c.NeedsRedraw = true;
  }
  // Keeps the index inside the shortened lists: with three sets and index 2 active, removing one
  // leaves two and makes index 1 active.
  FActiveROIIdx = std::min(FActiveROIIdx, GetROIGrid(-1, -1)->Count() - 1);
  if (FIsPhasor) SetLifeTimes({}, {});
}

// Despite the plural, only the active set is emptied, in all cells; sets at other indices stay.
void THistogramPlot::DeleteAllROIs(bool DoRedraw, bool DoNotify, bool DoResetChecked) {
  // The threads stop within a row: wait for them, then delete.
  StopROIThreads();
  for (TROICell& c : FCells) {
    if (c.ROIs->Count() > FActiveROIIdx) c.ROIs->SetItems(FActiveROIIdx, nullptr);
    // The cached images are released along with the shapes, and the flag is cleared since nothing
    // is left to render.
    c.Hatching = QImage();
    c.Bitmap = QImage();
    c.NeedsRedraw = false;
  }
  if (DoNotify) NotifyROIChanged();
  if (DoRedraw) Redraw();
  if (DoResetChecked && FOnPopupMenuReset) FOnPopupMenuReset();
}

void THistogramPlot::InvertROI() {
  // The threads read the flags being flipped.
  StopROIThreads();
  for (TROICell& c : FCells) {
    if (TROIElement* e = c.ROIs->Items(FActiveROIIdx)) {
      // In a complex each part is flipped separately and the wrapper's own flag stays as it is.
      // Empty slots are skipped.
      if (auto* complex = dynamic_cast<TComplexROI*>(e)) {
        for (int32_t k = 0; k < complex->ROIs().Count(); ++k)
          if (TROIElement* part = complex->ROIs().Items(k)) part->SetIsInverted(!part->IsInverted());
      } else {
        e->SetIsInverted(!e->IsInverted());
      }
    }
    c.NeedsRedraw = true;
  }
  // Recomputed rather than negated: a correlation cell's map also holds its marginal ranges, and
  // the negation of "own and ranges" is not "negated own and negated ranges".
  CalcFullBoolMap();
  NotifyROIChanged();
  Redraw();
  CheckPreviousTool();
}

}  // namespace vsk
