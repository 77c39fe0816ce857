// The membership maps of the histogram plot's ROIs, the threads that refine them after zooming,
// and their display as hatching or outlines.
#include <QPainter>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/ROILoop.h"
#include "foundation/HandOver.h"
#include "foundation/WorkerPool.h"
#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

// Passed for the coordinate that a marginal ROI has no say in.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string CellText(int32_t x, int32_t y) {
  return "IndX=" + std::to_string(x) + ", IndY=" + std::to_string(y);
}

}  // namespace

// --- matrices ------------------------------------------------------------------------------

void TBoolMatrix::Resize(int32_t Columns, int32_t Rows) {
  FColumns = std::max(0, Columns);
  FRows = std::max(0, Rows);
  // Every cell is cleared, even when the size stays the same. The cast comes before the product,
  // so large maps do not overflow 32 bits.
  FCells.assign(static_cast<size_t>(FColumns) * FRows, 0);
}

void TBoolMatrix::Negate() {
  for (uint8_t& c : FCells) c = c ? 0 : 1;
}

// A point belongs to the cell's set when every given element contains it. A null element sets no
// limit, so three nulls give true for every point; CellApplies filters out that case beforehand.
bool IsInCellSet(const TROIElement* Own, const TROIElement* MargX, const TROIElement* MargY, double X,
                 double Y) {
  bool v = Own ? Own->IsInROI(X, Y) : true;
  if (v && MargX) v = MargX->IsInROI(X, kNaN);
  if (v && MargY) v = MargY->IsInROI(kNaN, Y);
  return v;
}

// --- the synchroniser ----------------------------------------------------------------------

TROIsSync::TROIsSync() {
  // Nothing runs yet, so a wait for idleness must return at once.
  FOnROIsIdle.Set();
}

// The count and the event change under one lock, so a waiter cannot see the event set while a
// computation is counted.
void TROIsSync::ROICountInc() {
  std::lock_guard lock(FLock);
  ++FCount;
  FOnROIsIdle.Reset();
}

void TROIsSync::ROICountDec() {
  std::lock_guard lock(FLock);
  if (FCount > 0) --FCount;
  if (FCount == 0) {
    // The last computation to end also withdraws the stop request. A request made while nothing
    // runs stays set until DrawROIsBitmap clears it.
    FStopThreads = false;
    FOnROIsIdle.Set();
  }
}

int32_t TROIsSync::GetCount() const {
  std::lock_guard lock(FLock);
  return FCount;
}

bool TROIsSync::GetStopThreads() const {
  std::lock_guard lock(FLock);
  return FStopThreads;
}

void TROIsSync::SetStopThreads(bool Value) {
  std::lock_guard lock(FLock);
  FStopThreads = Value;
}

// --- the thread ----------------------------------------------------------------------------

TROIThread::TROIThread() : FThread([this] { Execute(); }) {}

TROIThread::~TROIThread() {
  TerminateAndWait();
}

void TROIThread::Terminate() {
  FTerminated = true;
}

// The flag is set before the event, so a thread woken from its wait sees it and leaves the loop.
// Rows already being computed are finished first unless a stop was requested through the
// synchroniser. The joinable test lets the destructor call this again after an explicit call.
void TROIThread::TerminateAndWait() {
  Terminate();
  FStartEvent.Set();
  if (FThread.joinable()) FThread.join();
}

void TROIThread::SetRange(double XMin, double XMax, double YMin, double YMax) {
  FXMin = XMin;
  FXMax = XMax;
  FYMin = YMin;
  FYMax = YMax;
}

// One pass per start event: the parameters set by StartZoomComputation are read, the visible range
// is sampled into FOutputBoolMap, and the result goes to the callback. The thread then waits
// again, so it serves its cell for many zooms.
void TROIThread::Execute() {
  pthread_setname_np(pthread_self(), "ROI Thread");
  while (!FTerminated) {
    FStartEvent.Wait();
    FStartEvent.Reset();
    FStopping = false;
    if (FTerminated) break;
    // The plot counted this computation as busy when it set the start event.
    plotbox::LogDebug("ROIThread: " + CellText(FGridIndX, FGridIndY) +
                      ", ROIUserCount=" + std::to_string(FROIsSync->GetCount()));
    const int32_t w = std::max(FWidth, 0), h = std::max(FHeight, 0);
    FOutputBoolMap.Resize(w, h);
    // Only a correlation cell combines its own ROI with those of its two margins; a marginal cell
    // has index -1 in one direction and uses its own ROI alone.
    const bool correl = FGridIndX >= 0 && FGridIndY >= 0;
    const TROIElement* own = FROIElement;
    const TROIElement* mx = correl ? FROIsMargX : nullptr;
    const TROIElement* my = correl ? FROIsMargY : nullptr;
    // The range is divided by the number of pixels, so the upper limit itself is not sampled: 0 to
    // 10 over 5 rows gives dy = 2 and rows at 0, 2, 4, 6 and 8. Row 0 lies at the minimum, the
    // reverse of the full maps.
    const double dx = w > 0 ? (FXMax - FXMin) / w : 0, dy = h > 0 ? (FYMax - FYMin) / h : 0;
    ParallelFor(h, [&](int64_t y64, int32_t) {
      const auto r = static_cast<int32_t>(y64);
      // The return ends just this row; the other rows poll for themselves. The map is then
      // incomplete, which is why a stopped pass does not call the callback.
      if (FROIsSync->GetStopThreads()) {
        FStopping = true;
        return;
      }
      uint8_t* row = FOutputBoolMap.Row(r);
      const double y = FYMin + dy * r;
      for (int32_t c = 0; c < w; ++c) row[c] = IsInCellSet(own, mx, my, FXMin + dx * c, y) ? 1 : 0;
    });
    if (FStopping) {
      plotbox::LogDebug("ROIThread: StopThreads. " + CellText(FGridIndX, FGridIndY));
    } else {
      plotbox::LogDebug("ROIThread: Done OutputBoolMap. " + CellText(FGridIndX, FGridIndY));
      if (FOnROIThreadDone) FOnROIThreadDone(this);
    }
    // Counted off last: a thread that counts as idle reads and writes nothing of the plot.
    FROIsSync->ROICountDec();
  }
}

// --- cells ---------------------------------------------------------------------------------

THistogramPlot::TROICell* THistogramPlot::Cell(int32_t X, int32_t Y) const {
  // Index -1 stands for the margins, so the valid range starts there. The cells lie column after
  // column with FNumYParam + 1 entries each: with FNumYParam = 3, cell (0, 1) is entry 1 * 4 + 2 =
  // 6 and the corner (-1, -1) is entry 0.
  if (X < -1 || Y < -1 || X >= FNumXParam || Y >= FNumYParam) return nullptr;
  const size_t k = static_cast<size_t>(X + 1) * (FNumYParam + 1) + (Y + 1);
  return k < FCells.size() ? const_cast<TROICell*>(&FCells[k]) : nullptr;
}

TROIElement* THistogramPlot::ActiveEntry(int32_t X, int32_t Y) const {
  const TROICell* cell = Cell(X, Y);
  return cell && cell->ROIs ? cell->ROIs->Items(FActiveROIIdx) : nullptr;
}

// Tells whether the cell has anything to hatch. A correlation cell qualifies through a marginal
// ROI even without one of its own; the corner and hidden grids do not qualify. Both margin
// pointers are always written, and stay null for marginal cells.
bool THistogramPlot::CellApplies(int32_t X, int32_t Y, const TROIElement*& MargX,
                                 const TROIElement*& MargY) const {
  MargX = MargY = nullptr;
  const TCoordinateGrid* grid = CellGrid(X, Y);
  if (!grid || (X == -1 && Y == -1) || !grid->Visible()) return false;
  if (X >= 0 && Y >= 0) {
    MargX = ActiveEntry(X, -1);
    MargY = ActiveEntry(-1, Y);
  }
  return ActiveEntry(X, Y) || MargX || MargY;
}

// Returns a copy made under the lock, so the caller can read it while threads replace the cell's
// maps.
TROIBoolMap THistogramPlot::GetROIFullBoolMaps(int32_t X, int32_t Y) const {
  std::lock_guard lock(FROIMapCS);
  const TROICell* cell = Cell(X, Y);
  return cell ? cell->Full : TROIBoolMap{};
}

void THistogramPlot::SetROIFullBoolMaps(int32_t X, int32_t Y, const TROIBoolMap& Value) {
  std::lock_guard lock(FROIMapCS);
  if (TROICell* cell = Cell(X, Y)) cell->Full = Value;
}

TROIBoolMap THistogramPlot::GetROIZoomBoolMaps(int32_t X, int32_t Y) const {
  std::lock_guard lock(FROIMapCS);
  const TROICell* cell = Cell(X, Y);
  return cell ? cell->Zoom : TROIBoolMap{};
}

void THistogramPlot::SetROIZoomBoolMaps(int32_t X, int32_t Y, const TROIBoolMap& Value) {
  std::lock_guard lock(FROIMapCS);
  if (TROICell* cell = Cell(X, Y)) cell->Zoom = Value;
}

bool THistogramPlot::GetROIZoomReady(int32_t X, int32_t Y) const {
  std::lock_guard lock(FROIMapCS);
  const TROICell* cell = Cell(X, Y);
  return cell && cell->ZoomReady;
}

void THistogramPlot::SetROIZoomReady(int32_t X, int32_t Y, bool Value) {
  std::lock_guard lock(FROIMapCS);
  if (TROICell* cell = Cell(X, Y)) cell->ZoomReady = Value;
}

TROIThread* THistogramPlot::GetROIThreads(int32_t X, int32_t Y) const {
  const TROICell* cell = Cell(X, Y);
  return cell ? cell->Thread.get() : nullptr;
}

const QImage* THistogramPlot::GetROIHatching(int32_t X, int32_t Y) const {
  const TROICell* cell = Cell(X, Y);
  return cell ? &cell->Hatching : nullptr;
}

const QImage* THistogramPlot::GetROIBitmaps(int32_t X, int32_t Y) const {
  const TROICell* cell = Cell(X, Y);
  return cell ? &cell->Bitmap : nullptr;
}

// Counts computations whose result is still expected. RequestStop sets it to 0 while threads may
// still be running, so idleness has to be read from the synchroniser instead.
int32_t THistogramPlot::ROIThreadCount() const {
  std::lock_guard lock(FROIMapCS);
  return FROIThreadCount;
}

// Asks the threads to stop without waiting for them. A stopped thread does not report back, so the
// count of expected results is reset here. The synchroniser's own lock is taken inside FROIMapCS,
// here as in UpdateZoomBoolMap; keep that order.
void THistogramPlot::RequestStop() {
  std::lock_guard lock(FROIMapCS);
  FROIsSync->SetStopThreads(true);
  FROIThreadCount = 0;
  // A thread that finished its rows just before the request hands in a map of the old view.
  for (TROICell& cell : FCells) ++cell.Request;
}

// Must not be called while holding FROIMapCS or from the threads' callback: a finishing thread
// needs that lock to hand in its map, and counts itself off only after the callback returns.
void THistogramPlot::StopROIThreads() {
  RequestStop();
  // A thread polls the request once per row, so this wait is short.
  FROIsSync->OnROIsIdle().Wait();
}

void THistogramPlot::SetROIDrawMode(TROIDrawMode Value) {
  FROIDrawMode = Value;
  CalcFullBoolMap();
}

// A new visible range makes the zoom maps and the drawn bitmaps out of date, but not the full
// maps, which span the whole axes. The corner has no ROI and is never redrawn.
void THistogramPlot::PanelChangeHandler() {
  {
    std::lock_guard lock(FROIMapCS);
    for (TROICell& cell : FCells) {
      cell.NeedsRedraw = true;
      cell.ZoomReady = false;
    }
    if (TROICell* corner = Cell(-1, -1)) corner->NeedsRedraw = false;
  }
  // Called after the block above has released the lock, since RequestStop takes it too. The wait
  // for the threads is left to the next DrawROIsBitmap.
  RequestStop();
}

// --- full maps -----------------------------------------------------------------------------

void THistogramPlot::CalcFullBoolMap() {
  // Rebuilds the maps of all cells that apply, from axis end to axis end at one entry per pixel.
  // They give the coarse picture shown at once after zooming, until the threads deliver finer
  // maps.
  FFullMapsStale = false;
  for (int32_t X = -1; X < FNumXParam; ++X)
    for (int32_t Y = -1; Y < FNumYParam; ++Y) {
      const TROIElement *mx, *my;
      if (!CellApplies(X, Y, mx, my)) continue;
      const TCoordinateGrid* grid = CellGrid(X, Y);
      TROICell& cell = *Cell(X, Y);
      const TROIElement* own = ActiveEntry(X, Y);
      const int32_t W = std::max(grid->DrawRect().Width(), 1), H = std::max(grid->DrawRect().Height(), 1);
      const double xMin = grid->XAxis()->AxMin(), xMax = grid->XAxis()->AxMax();
      const double yMin = grid->YAxis()->AxMin(), yMax = grid->YAxis()->AxMax();
      // A cell one pixel wide or high has its single column or row at the minimum.
      const double stepX = W > 1 ? std::fabs(xMax - xMin) / (W - 1) : 0;
      // Dividing by H - 1 puts samples on both ends of the axis, unlike the zoom maps.
      const double stepY = H > 1 ? std::fabs(yMax - yMin) / (H - 1) : 0;
      TBoolMatrix map;
      {
        // The old buffer is taken out for reuse and filled without the lock, so threads handing in
        // results need not wait for the computation.
        std::lock_guard lock(FROIMapCS);
        map = std::move(cell.Full.Map);
      }
      map.Resize(W, H);
      ParallelFor(H, [&](int64_t y64, int32_t) {
        const auto r = static_cast<int32_t>(y64);
        uint8_t* row = map.Row(r);
        // Row 0 is the top of the cell: with yMin = 0, yMax = 8 and H = 5, stepY is 2, row 0 lies
        // at 8 and row 4 at 0.
        const double y = yMin + (H - r - 1) * stepY;
        for (int32_t c = 0; c < W; ++c) row[c] = IsInCellSet(own, mx, my, xMin + c * stepX, y) ? 1 : 0;
      });
      std::lock_guard lock(FROIMapCS);
      // The map and the limits it was computed for are stored under one lock, because the
      // resolution test in UpdateZoomBoolMap uses both.
      cell.Full.Map = std::move(map);
      cell.Full.XMin = xMin;
      cell.Full.XMax = xMax;
      cell.Full.YMin = yMin;
      cell.Full.YMax = yMax;
    }
}

// --- the hatched images --------------------------------------------------------------------

void THistogramPlot::UpdateROIsBitmap(int32_t X, int32_t Y) {
  TROICell* cell = Cell(X, Y);
  const TCoordinateGrid* grid = CellGrid(X, Y);
  if (!cell || !grid) return;
  const int32_t a = grid->DrawRect().Width(), h = grid->DrawRect().Height();
  if (a <= 0 || h <= 0) {
    // DrawROIsBitmap draws no null image and tries the cell again on its next call.
    cell->Bitmap = QImage();
    return;
  }
  bool limitsChanged;
  {
    std::lock_guard lock(FROIMapCS);
    // Compared with the ends of the axes, not with the visible range, so zooming alone does not
    // cause a recomputation.
    limitsChanged = cell->Full.XMin != grid->XAxis()->AxMin() || cell->Full.XMax != grid->XAxis()->AxMax() ||
                    cell->Full.YMin != grid->YAxis()->AxMin() || cell->Full.YMax != grid->YAxis()->AxMax() ||
                    cell->Full.Map.Columns() != std::max(a, 1) || cell->Full.Map.Rows() != std::max(h, 1);
  }
  // One recomputation brings every cell's map up to date, so the next cells skip it.
  if (limitsChanged) CalcFullBoolMap();
  // The pattern depends on the size alone and is kept between calls.
  if (cell->Hatching.size() != QSize(a, h)) {
    // 45° lines 5 pixels apart: from (p, h) to (p + h, 0) for every p that is a multiple of 5.
    cell->Hatching = QImage(a, h, QImage::Format_Grayscale8);
    for (int32_t y = 0; y < h; ++y) {
      uchar* line = cell->Hatching.scanLine(y);
      // The remainder is 0 for negative multiples of 5 too. With h = 10, row 0 is set at x = 0, 5,
      // 10 and row 1 at x = 4, 9, so the lines rise to the right.
      for (int32_t x = 0; x < a; ++x) line[x] = (x + y - h) % 5 == 0 ? 255 : 0;
    }
  }

  // The membership image: the zoom map, or the part of the full map under the visible range.
  TBoolMatrix member;
  {
    std::lock_guard lock(FROIMapCS);
    if (cell->ZoomReady) {
      const TBoolMatrix& z = cell->Zoom.Map;
      // The zoom map covers just the visible range and starts at the lowest y, so its rows are
      // turned over: of 4 rows, image row 0 takes map row 3.
      member.Resize(z.Columns(), z.Rows());
      for (int32_t r = 0; r < z.Rows(); ++r)
        for (int32_t c = 0; c < z.Columns(); ++c) member.Set(c, r, z.At(c, z.Rows() - r - 1));
    } else {
      const TROIBoolMap& f = cell->Full;
      auto part = [](double v, double lo, double hi) { return std::clamp((v - lo) / (hi - lo), 0.0, 1.0); };
      // The visible range as fractions of the full one. When the full range is empty, the whole
      // map is used, which avoids a division by zero in part.
      double e = 0, c = 1, g = 0, fy = 1;
      if (f.XMax != f.XMin) {
        e = part(grid->XMin(), f.XMin, f.XMax);
        c = part(grid->XMax(), f.XMin, f.XMax);
      }
      if (f.YMax != f.YMin) {
        g = part(grid->YMin(), f.YMin, f.YMax);
        fy = part(grid->YMax(), f.YMin, f.YMax);
      }
      // A full range of 0 to 100 with 25 to 75 visible in a cell 200 pixels wide gives columns 50
      // to 150, later stretched to twice their width.
      const int32_t x0 = RoundToInt32(a * std::min(e, c)), x1 = RoundToInt32(a * std::max(e, c));
      // Rows count from the top, so the fractions are subtracted from 1: with h = 100 and the
      // lowest quarter visible, rows 75 to 100 are taken.
      const int32_t y0 = RoundToInt32(h * (1 - std::max(g, fy))),
                    y1 = RoundToInt32(h * (1 - std::min(g, fy)));
      // At least one entry is taken, however far the plot is zoomed in.
      const int32_t mw = std::max(x1 - x0, 1), mh = std::max(y1 - y0, 1);
      member.Resize(mw, mh);
      // x0 can equal a, and y0 can equal h, when the visible range lies at the end of the full
      // one; the indices are therefore held to the last column and row.
      const int32_t fw = f.Map.Columns(), fh = f.Map.Rows();
      if (fw > 0 && fh > 0)
        for (int32_t r = 0; r < mh; ++r)
          for (int32_t col = 0; col < mw; ++col)
            member.Set(col, r, f.Map.At(std::min(x0 + col, fw - 1), std::min(y0 + r, fh - 1)));
    }
  }

  // Stretched over the cell; only the hatching's lines inside the ROI stay, the rest is clear.
  cell->Bitmap = QImage(a, h, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, and the loop below writes only the hatched ones.
  cell->Bitmap.fill(Qt::transparent);
  const int32_t mw = member.Columns(), mh = member.Rows();
  if (mw <= 0 || mh <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(cell->Bitmap.scanLine(y));
    const uchar* hatch = cell->Hatching.constScanLine(y);
    // Picks the nearest map row at or above the scaled position, and never reaches mh because y
    // stays below h. The product is formed in 64 bits so that it cannot overflow.
    const int32_t my = static_cast<int32_t>(int64_t{y} * mh / h);
    for (int32_t x = 0; x < a; ++x)
      if (hatch[x] && member.At(static_cast<int32_t>(int64_t{x} * mw / a), my)) out[x] = qRgb(255, 255, 255);
  }
}

// Hands the cell's current view to its thread, which is created on first use and then kept. The
// caller must have seen the synchroniser idle, because the setters write without a lock what a
// running pass would read.
void THistogramPlot::StartZoomComputation(int32_t X, int32_t Y, const TROIElement* MargX,
                                          const TROIElement* MargY) {
  TROICell& cell = *Cell(X, Y);
  const TCoordinateGrid* grid = CellGrid(X, Y);
  if (!cell.Thread) cell.Thread = std::make_unique<TROIThread>();
  TROIThread& t = *cell.Thread;
  t.SetGridInd(X, Y);
  t.SetROIs(ActiveEntry(X, Y));
  t.SetROIsMargX(MargX);
  t.SetROIsMargY(MargY);
  t.SetSize(grid->DrawRect().Width(), grid->DrawRect().Height());
  t.SetRange(grid->XMin(), grid->XMax(), grid->YMin(), grid->YMax());
  t.SetROIsSync(FROIsSync.get());
  // The callback runs on the ROI thread and uses this plot, so the plot must outlive the
  // computation.
  t.SetOnROIThreadDone([this](TROIThread* sender) { UpdateZoomBoolMap(sender); });
  {
    std::lock_guard lock(FROIMapCS);
    // The number identifies the view. RequestStop raises the cell's number, after which
    // UpdateZoomBoolMap rejects this result.
    t.SetRequest(cell.Request);
    ++FROIThreadCount;
  }
  // Busy from here on, so that a wait for idleness also waits for this computation.
  FROIsSync->ROICountInc();
  // Comes last, since the thread may read its parameters as soon as the event is set.
  t.StartEvent().Set();
}

// Draws in two stages. An outdated cell is first shown from its full map while a thread computes
// the visible range; the last thread to finish queues a redraw, and that call shows the finer
// maps. Cells with nothing new just have their stored bitmap drawn again.
void THistogramPlot::DrawROIsBitmap(TPlotCanvas& Canvas) {
  bool sizeChanged = false;
  if (FDrawRect.Width() != FROISavedPlotW || FDrawRect.Height() != FROISavedPlotH) {
    FROISavedPlotW = FDrawRect.Width();
    FROISavedPlotH = FDrawRect.Height();
    RequestStop();
    sizeChanged = true;
  }
  if (FFullMapsStale) CalcFullBoolMap();
  bool waited = false, idle = false, retry = false;
  for (int32_t X = -1; X < FNumXParam; ++X)
    for (int32_t Y = -1; Y < FNumYParam; ++Y) {
      if (X == -1 && Y == -1) continue;
      TROICell& cell = *Cell(X, Y);
      const TROIElement *mx, *my;
      if (!CellApplies(X, Y, mx, my)) {
        cell.NeedsRedraw = false;
        continue;
      }
      const TCoordinateGrid* grid = CellGrid(X, Y);
      const bool zoomReady = GetROIZoomReady(X, Y);
      // A missing bitmap counts as outdated, which covers the first drawing of a cell.
      if (cell.NeedsRedraw || sizeChanged || zoomReady || cell.Bitmap.isNull()) {
        cell.NeedsRedraw = false;
        UpdateROIsBitmap(X, Y);
        if (!cell.Bitmap.isNull()) Canvas.Draw(grid->DrawRect().Left, grid->DrawRect().Top, cell.Bitmap);
        if (zoomReady) {
          // The finer map is now in the bitmap, so the flag is dropped and no thread is started;
          // otherwise each finished computation would start the next one and redraw without end.
          SetROIZoomReady(X, Y, false);
          continue;
        }
        // One wait for the threads of earlier requests; the ones started here run side by side.
        if (!waited) {
          waited = true;
          // Waiting again for a later cell would mean waiting for the threads started in this
          // loop. Once idle, the stop request is cleared, because one made while nothing ran is
          // still set and would end the new threads at their first row.
          idle = FROIsSync->OnROIsIdle().WaitFor(std::chrono::milliseconds(500));
          if (!idle)
            plotbox::LogDebug("DrawROIsBitmap: Threads are not idle.");
          else
            FROIsSync->SetStopThreads(false);
        }
        if (idle) {
          StartZoomComputation(X, Y, mx, my);
        } else {
          // Started by a later redraw, once the earlier threads have stopped.
          cell.NeedsRedraw = true;
          retry = true;
        }
      } else if (!cell.Bitmap.isNull()) {
        Canvas.Draw(grid->DrawRect().Left, grid->DrawRect().Top, cell.Bitmap);
      }
    }
  // Stopped threads queue no redraw when they end, so the postponed cells need this one.
  if (retry) QueueRedraw();
}

// Takes in a finished map, on the thread that computed it. The map is kept only if it belongs to
// the current view and resolves more than the full map.
void THistogramPlot::UpdateZoomBoolMap(TROIThread* Sender) {
  bool redraw = false;
  {
    std::lock_guard lock(FROIMapCS);
    TROICell* cell = Cell(Sender->GridIndX(), Sender->GridIndY());
    if (!cell) return;
    const TBoolMatrix& out = Sender->OutputBoolMap();
    const TROIBoolMap& full = cell->Full;
    // Also keeps the divisors below from being zero.
    const bool sameSize = out.Columns() == full.Map.Columns() && out.Rows() == full.Map.Rows() &&
                          out.Columns() > 0 && out.Rows() > 0;
    // Compares the data range per pixel; one finer axis is enough. A full range of 0 to 100 over
    // 200 columns has 0.5 per column, a zoom to 25 to 75 has 0.25 and is kept. Without zoom both
    // are equal and the full map stays in use.
    const bool finer =
        sameSize && Sender->Request() == cell->Request &&
        ((Sender->XMax() - Sender->XMin()) / out.Columns() < (full.XMax - full.XMin) / full.Map.Columns() ||
         (Sender->YMax() - Sender->YMin()) / out.Rows() < (full.YMax - full.YMin) / full.Map.Rows());
    // Every result counts off, so that a coarse one does not hold back the redraw of finer ones.
    if (FROIThreadCount > 0) --FROIThreadCount;
    if (finer) {
      // Copied, because the thread reuses its buffer for the next pass.
      cell->Zoom.Map = out;
      cell->Zoom.XMin = Sender->XMin();
      cell->Zoom.XMax = Sender->XMax();
      cell->Zoom.YMin = Sender->YMin();
      cell->Zoom.YMax = Sender->YMax();
      cell->ZoomReady = true;
      plotbox::LogDebug("UpdateZoomBoolMap: ROIZoomReady[" + std::to_string(Sender->GridIndX()) + ", " +
                        std::to_string(Sender->GridIndY()) + "] := True");
    }
    // Only the last expected result triggers a redraw, so all cells sharpen in one go, and only if
    // at least one has a finer map to show.
    if (FROIThreadCount == 0 && !FROIsSync->GetStopThreads())
      redraw = std::any_of(FCells.begin(), FCells.end(), [](const TROICell& c) { return c.ZoomReady; });
  }
  if (redraw) {
    plotbox::LogDebug("UpdateZoomBoolMap: Call Redraw.");
    QueueRedraw();
  }
}

// The call is queued even from the GUI thread, so a retry from DrawROIsBitmap runs after the
// current drawing instead of inside it.
void THistogramPlot::QueueRedraw() {
  // Queued from the cells' threads: the hand-over to the GUI thread is stated for the thread
  // sanitizer, which cannot see Qt's event queue.
  QMetaObject::invokeMethod(FGuiContext.get(), HandedOver([this] { Redraw(); }), Qt::QueuedConnection);
}

// --- outlines ------------------------------------------------------------------------------

void THistogramPlot::DrawRangeBand(TPlotCanvas& Canvas, const TCoordinateGrid& Grid, const TROIRange& Range,
                                   TColor Color, bool Clip) {
  const TPlotRect& g = Grid.DrawRect();
  TPlotRect band = g;
  // A vertical range keeps its y limits in XMin and XMax.
  if (Range.IsVertical()) {
    const int32_t a = Grid.YToScreen(Range.XMin()), b = Grid.YToScreen(Range.XMax());
    band.Top = std::min(a, b);
    band.Bottom = std::max(a, b);
  } else {
    const int32_t a = Grid.XToScreen(Range.XMin()), b = Grid.XToScreen(Range.XMax());
    band.Left = std::min(a, b);
    band.Right = std::max(a, b);
  }
  // A band outside the grid ends up with a negative size: from 350 to 400 in a grid that ends at
  // 300, Left is 350 and Right 300, so nothing is drawn.
  if (Clip) {
    band.Left = std::max(band.Left, g.Left);
    band.Right = std::min(band.Right, g.Right);
    band.Top = std::max(band.Top, g.Top);
    band.Bottom = std::min(band.Bottom, g.Bottom);
    if (band.Width() < 0 || band.Height() < 0) return;
  }
  QColor c = ToQColor(Color);
  // About half transparent, so the data under the band stays visible.
  c.setAlpha(127);
  Canvas.Painter().fillRect(band.ToQRect(), c);
}

void THistogramPlot::OutlineElement(TPlotCanvas& Canvas, const TROIElement& Element, int32_t X, int32_t Y) {
  const TCoordinateGrid* grid = CellGrid(X, Y);
  if (!grid) return;
  const TColor color = static_cast<TColor>(Element.Color());
  const TPlotRect& g = grid->DrawRect();
  // A compound ROI is drawn part by part, each in its own colour.
  if (const auto* complex = dynamic_cast<const TComplexROI*>(&Element)) {
    for (int32_t k = 0; k < complex->ROIs().Count(); ++k)
      if (const TROIElement* part = complex->ROIs().Items(k)) OutlineElement(Canvas, *part, X, Y);
    return;
  }
  if (const auto* range = dynamic_cast<const TROIRange*>(&Element)) {
    DrawRangeBand(Canvas, *grid, *range, color, true);
    // A range on a margin also limits the correlation grids of its column or row, so the band is
    // repeated on each visible one.
    if (Y == -1)
      for (int32_t j = 0; j < FNumYParam; ++j) {
        if (const TCoordinateGrid* c = Correl(X, j); c && c->Visible())
          DrawRangeBand(Canvas, *c, *range, color, true);
      }
    else if (X == -1)
      for (int32_t i = 0; i < FNumXParam; ++i) {
        if (const TCoordinateGrid* c = Correl(i, Y); c && c->Visible())
          DrawRangeBand(Canvas, *c, *range, color, true);
      }
    return;
  }
  // The returns above come before this point, so they leave no clipping or pen to undo.
  Canvas.ClipRect(g);
  Canvas.SetPen(color, 3);
  Canvas.SetBrushClear();
  if (const auto* loop = dynamic_cast<const TROILoop*>(&Element)) {
    const auto& pts = loop->Points();
    if (pts.size() > 2)
      for (size_t k = 1; k < pts.size(); ++k) {
        const int32_t x0 = grid->XToScreen(pts[k - 1].x1), y0 = grid->YToScreen(pts[k - 1].x2);
        const int32_t x1 = grid->XToScreen(pts[k].x1), y1 = grid->YToScreen(pts[k].x2);
        if (!g.Contains(x0, y0) && !g.Contains(x1, y1)) continue;
        Canvas.MoveTo(x0, y0);
        Canvas.LineTo(x1, y1);
      }
  } else if (const auto* rubber = dynamic_cast<const TROIRubber*>(&Element)) {
    const int32_t x0 = grid->XToScreen(rubber->XMin()), x1 = grid->XToScreen(rubber->XMax());
    const int32_t y0 = grid->YToScreen(rubber->YMax()), y1 = grid->YToScreen(rubber->YMin());
    const TPlotRect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    // Reached only by elements that are also a TROIRubber; those that are not ellipses are drawn
    // as rectangles.
    if (dynamic_cast<const TROIEllipse*>(&Element))
      Canvas.Ellipse(box);
    else
      Canvas.Rectangle(box);
  }
  // Later drawing finds a thin black pen, a solid brush and no clipping.
  Canvas.SetPen(clBlack, 1);
  Canvas.SetBrush(Canvas.BrushColor());
  Canvas.ClipOff();
}

// Outlines every ROI in each cell's list, whereas the hatching shows only the active entry.
void THistogramPlot::OutlineROI(TPlotCanvas& Canvas) {
  for (int32_t X = -1; X < FNumXParam; ++X)
    for (int32_t Y = -1; Y < FNumYParam; ++Y) {
      if (X == -1 && Y == -1) continue;
      const TROICell* cell = Cell(X, Y);
      if (!cell || !cell->ROIs) continue;
      for (int32_t k = 0; k < cell->ROIs->Count(); ++k)
        if (const TROIElement* e = cell->ROIs->Items(k)) OutlineElement(Canvas, *e, X, Y);
    }
}

}  // namespace vsk
