/*
 * Maintains a matrix of histogram cells from creation to drawing. A change to the parameter counts
 * or the phasor mode ends in ArrangeGrid, which stops the ROI threads, then frees and recreates
 * the parameter axes and cell grids, so axis, grid and curve pointers handed out earlier must not
 * be used after it. SetGeometry gives those grids their rectangles and parameter tags, and
 * DoRedraw paints the ROI and phasor marks over the base class's output. Rescale first lays the
 * plot out, then derives the axis limits from the marginal data. Cell pairs use −1 for the side a
 * marginal plot lacks.
 */
#include "ui/plot/HistogramPlot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/RichText.h"
#include "platform/Rounding.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

int32_t Rnd(double v) {
  return RoundToInt32(v);
}

TPlotRect Shifted(const TPlotRect& r, int32_t dx, int32_t dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// The smallest rectangle that holds both. A rectangle of zero width or height still counts with
// its position, as the marginal plots collapsed in phasor mode do.
TPlotRect Union(const TPlotRect& a, const TPlotRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

// Bounds included, as the phasor marks test their end points.
bool InsideIncl(const TPlotRect& r, int32_t x, int32_t y) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

}  // namespace

// --- cell items ----------------------------------------------------------------------------

THistoCellDataItem* THistoCellData::New(int32_t X, int32_t Y) {
  // Each item has its own heap allocation, so the returned pointer survives later growth of the
  // list. It ends with Clear, which is why SetGeometry attaches new items to every cell after
  // clearing.
  FItems.push_back(std::make_unique<THistoCellDataItem>(THistoCellDataItem{X, Y}));
  return FItems.back().get();
}

THistoCellDataItem* THistoCellData::Items(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
}

// --- creation ------------------------------------------------------------------------------

THistogramPlot::THistogramPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TBaseMonoPlot(ADrawRect, std::move(AInvalidateTHIS)),
      FROIsSync(std::make_unique<TROIsSync>()),
      FGuiContext(std::make_unique<QObject>()) {
  FContextMenuEntries = kROIMenuEntries;
  SetNumXParam(1);
}

THistogramPlot::~THistogramPlot() {
  FHCD.Clear();
  // Threads first: they read the cells' elements and write their maps.
  RequestStop();
  for (TROICell& cell : FCells) cell.Thread.reset();
  // With both numbers at 0, ArrangeGrid frees all cell grids and parameter axes and leaves one
  // corner cell, which the clear after it removes.
  FNumXParam = FNumYParam = 0;
  ArrangeGrid();
  FCells.clear();
}

void THistogramPlot::SetNumXParam(int32_t Value) {
  FNumXParam = std::max(0, Value);
  ArrangeGrid();
}

void THistogramPlot::SetNumYParam(int32_t Value) {
  FNumYParam = std::max(0, Value);
  ArrangeGrid();
}

void THistogramPlot::SetIsPhasor(bool Value) {
  FIsPhasor = Value;
  // Both directions of the switch give a 1 × 1 matrix. A caller that leaves phasor mode for
  // another size sets the numbers afterwards.
  FNumXParam = FNumYParam = 1;
  ArrangeGrid();
}

void THistogramPlot::SetLifeTimes(const std::vector<double>& Lifetimes, const std::vector<TColor>& Colors) {
  FLifetimes = Lifetimes;
  // Keeps FLTColors exactly as long as FLifetimes, because DrawPhasor indexes both with the same
  // k. Three lifetimes with two colours leave the third black; surplus colours are dropped.
  FLTColors.assign(Lifetimes.size(), clBlack);
  std::copy_n(Colors.begin(), std::min(Colors.size(), Lifetimes.size()), FLTColors.begin());
}

// Rebuilds the whole matrix from FNumXParam and FNumYParam. Nothing of the old cells is carried
// over: their ROI lists, maps, curves and markers have to be supplied again by the caller. The
// order is threads, cells, grids, axes, so that nothing is freed while something that refers to it
// is still in use.
void THistogramPlot::ArrangeGrid() {
  FGrid->SetName("Histogram");
  // The threads read the elements that are freed here: they end first.
  RequestStop();
  for (TROICell& cell : FCells) cell.Thread.reset();
  FCells.clear();
  {
    std::lock_guard lock(FROIMapCS);
    FROIThreadCount = 0;
  }
  // The extra column and row hold the marginal cells and the corner. Two x and three y parameters
  // give 3 × 4 = 12 cells: 6 correlation, 2 + 3 marginal and 1 corner.
  FCells.resize(static_cast<size_t>(FNumXParam + 1) * (FNumYParam + 1));
  for (TROICell& cell : FCells) {
    cell.ROIs = std::make_unique<TROIElementList>();
    // Every list must have an entry at the active index, as position k means the same set in all
    // cells. With FActiveROIIdx = 2 each new list gets three empty entries.
    for (int32_t k = 0; k <= FActiveROIIdx; ++k) cell.ROIs->Add(nullptr);
  }

  FHCD.Clear();
  FNearest = nullptr;
  // The grids are collected first so that FreeGrid does not run while FGrids is being iterated.
  // FGrid, the main grid, survives every rebuild.
  std::vector<const TCoordinateGrid*> others;
  for (const auto& grid : FGrids)
    if (grid.get() != FGrid) others.push_back(grid.get());
  for (const TCoordinateGrid* grid : others) FreeGrid(grid);
  FMargX.clear();
  FMargY.clear();
  FCorrel.clear();
  // The parameter axes go only after the grids that were built on them.
  FXAxes.clear();
  FYAxes.clear();

  FXAxis->SetTitle("frq.");
  FYAxis->SetTitle("frq.");
  for (int32_t i = 0; i < FNumXParam; ++i) {
    // The grids keep raw pointers to these axes. They stay valid while the vector grows, since
    // only the owning pointers move, not the axes.
    FXAxes.push_back(TAxis::CreateAxis(false));
    TAxis* axis = FXAxes.back().get();
    axis->SetTitleFontSize(FFontSize);
    axis->SetTicFontSize(FFontSize);
    // A marginal x plot pairs its own parameter axis with the shared FYAxis, which carries the
    // counts. The marginal y plots do the reverse with FXAxis, so all marginal plots of one
    // direction show one count scale.
    FMargX.push_back(NewGrid({}, "Marg. (" + axis->Title() + ")", axis, FYAxis.get()));
  }
  for (int32_t j = 0; j < FNumYParam; ++j) {
    FYAxes.push_back(TAxis::CreateAxis(true));
    TAxis* axis = FYAxes.back().get();
    axis->SetTitleFontSize(FFontSize);
    axis->SetTicFontSize(FFontSize);
    FMargY.push_back(NewGrid({}, "Marg. (" + axis->Title() + ")", FXAxis.get(), axis));
  }
  if (FNumXParam > 0 && FNumYParam > 0) {
    // Correlation cells need a parameter in both directions; otherwise FCorrel stays empty and
    // Correl returns null for every pair.
    FCorrel.assign(static_cast<size_t>(FNumXParam), std::vector<TCoordinateGrid*>(FNumYParam, nullptr));
    for (int32_t i = 0; i < FNumXParam; ++i)
      for (int32_t j = 0; j < FNumYParam; ++j)
        FCorrel[i][j] = NewGrid({}, "Correl. (" + FXAxes[i]->Title() + " / " + FYAxes[j]->Title() + ")",
                                FXAxes[i].get(), FYAxes[j].get());
  }
}

// --- cells ---------------------------------------------------------------------------------

TAxis* THistogramPlot::GetXParamAxis(int32_t Index) const {
  return Index >= 0 && Index < FNumXParam ? FXAxes[static_cast<size_t>(Index)].get() : nullptr;
}

TAxis* THistogramPlot::GetYParamAxis(int32_t Index) const {
  return Index >= 0 && Index < FNumYParam ? FYAxes[static_cast<size_t>(Index)].get() : nullptr;
}

TCoordinateGrid* THistogramPlot::MargX(int32_t Index) const {
  return Index >= 0 && Index < static_cast<int32_t>(FMargX.size()) ? FMargX[static_cast<size_t>(Index)]
                                                                   : nullptr;
}

TCoordinateGrid* THistogramPlot::MargY(int32_t Index) const {
  return Index >= 0 && Index < static_cast<int32_t>(FMargY.size()) ? FMargY[static_cast<size_t>(Index)]
                                                                   : nullptr;
}

TCoordinateGrid* THistogramPlot::Correl(int32_t XIndex, int32_t YIndex) const {
  // The column is tested before its size is read, so an empty matrix or a bad column never gets
  // indexed.
  if (XIndex < 0 || YIndex < 0 || XIndex >= static_cast<int32_t>(FCorrel.size()) ||
      YIndex >= static_cast<int32_t>(FCorrel[static_cast<size_t>(XIndex)].size()))
    return nullptr;
  return FCorrel[static_cast<size_t>(XIndex)][static_cast<size_t>(YIndex)];
}

// Index −1 selects the missing side: (2, −1) is the third marginal x plot and (−1, 0) the first
// marginal y plot. Other negative values fall through to the bounds checks and give null.
TCoordinateGrid* THistogramPlot::CellGrid(int32_t X, int32_t Y) const {
  if (X == -1 && Y == -1) return FGrid;
  if (Y == -1) return MargX(X);
  if (X == -1) return MargY(Y);
  return Correl(X, Y);
}

bool THistogramPlot::GridIndices(const TCoordinateGrid* Grid, TIndPair& Pair) const {
  // −2 marks "no cell", as −1 already stands for a missing side. The main grid also ends here,
  // although CellGrid(−1, −1) returns it, so the two methods are not exact inverses.
  Pair = {-2, -2};
  if (!Grid) return false;
  for (int32_t i = 0; i < static_cast<int32_t>(FMargX.size()); ++i)
    if (FMargX[static_cast<size_t>(i)] == Grid) {
      Pair = {i, -1};
      return true;
    }
  for (int32_t j = 0; j < static_cast<int32_t>(FMargY.size()); ++j)
    if (FMargY[static_cast<size_t>(j)] == Grid) {
      Pair = {-1, j};
      return true;
    }
  for (int32_t i = 0; i < static_cast<int32_t>(FCorrel.size()); ++i)
    for (int32_t j = 0; j < static_cast<int32_t>(FCorrel[static_cast<size_t>(i)].size()); ++j)
      if (FCorrel[static_cast<size_t>(i)][static_cast<size_t>(j)] == Grid) {
        Pair = {i, j};
        return true;
      }
  return false;
}

// Returns null and adds nothing for an index outside the matrix. AddData takes over the curve, so
// the returned pointer is for use only and must not be deleted. The curve takes the axis title of
// this moment as its name; UpdateNames later renames grids, not curves.
TCurve* THistogramPlot::NewXCurve(int32_t Index, TColor Color, TVMRObject* AVMRObject) {
  TCoordinateGrid* grid = MargX(Index);
  if (!grid) return nullptr;
  auto curve =
      std::make_unique<TCurve>(Color, FXAxes[static_cast<size_t>(Index)]->Title(), AVMRObject, grid, this, 0);
  curve->SetNumPoints(0);
  return AddData(std::move(curve));
}

TCurve* THistogramPlot::NewYCurve(int32_t Index, TColor Color, TVMRObject* AVMRObject) {
  TCoordinateGrid* grid = MargY(Index);
  if (!grid) return nullptr;
  auto curve =
      std::make_unique<TCurve>(Color, FYAxes[static_cast<size_t>(Index)]->Title(), AVMRObject, grid, this, 0);
  curve->SetNumPoints(0);
  return AddData(std::move(curve));
}

TCurve* THistogramPlot::NewCorrelCurve(int32_t XIndex, int32_t YIndex, TColor Color, const std::string& Name,
                                       TVMRObject* AVMRObject) {
  TCoordinateGrid* grid = Correl(XIndex, YIndex);
  if (!grid) return nullptr;
  auto curve = std::make_unique<TCurve>(Color, Name, AVMRObject, grid, this, 0);
  curve->SetNumPoints(0);
  return AddData(std::move(curve));
}

TField* THistogramPlot::NewCorrelogram(int32_t IndX, int32_t IndY, TColor Color, TVMRObject* AVMRObject,
                                       TColor WhiteColor) {
  TCoordinateGrid* grid = Correl(IndX, IndY);
  if (!grid) return nullptr;
  return AddData(std::make_unique<TField>(Color, "Events", AVMRObject, grid, this, WhiteColor));
}

TMarker* THistogramPlot::NewMarkerX(int32_t ParIdx, int32_t Tag) {
  TCoordinateGrid* grid = MargX(ParIdx);
  return grid ? grid->NewMarker(Tag) : nullptr;
}

TMarker* THistogramPlot::GetMarkersX(int32_t ParIdx, int32_t Tag) const {
  const TCoordinateGrid* grid = MargX(ParIdx);
  return grid ? grid->GetMarkers(Tag) : nullptr;
}

// ArrangeGrid composes the same names from the titles the axes have at creation, so this has to
// run after the titles are set or changed.
void THistogramPlot::UpdateNames() {
  for (int32_t i = 0; i < static_cast<int32_t>(FCorrel.size()); ++i)
    for (int32_t j = 0; j < static_cast<int32_t>(FCorrel[static_cast<size_t>(i)].size()); ++j)
      FCorrel[i][j]->SetName("Correl. (" + FXAxes[i]->Title() + " / " + FYAxes[j]->Title() + ")");
  for (size_t i = 0; i < FMargX.size(); ++i) FMargX[i]->SetName("Marg. (" + FXAxes[i]->Title() + ")");
  for (size_t j = 0; j < FMargY.size(); ++j) FMargY[j]->SetName("Marg. (" + FYAxes[j]->Title() + ")");
}

void THistogramPlot::CellDblClick(TPlotClientRect* Sender) {
  if (!FOnEditHistoSettings || !Sender) return;
  // Relies on a cell's data pointer being set by SetGeometry alone. The values passed on are the
  // tags of the parameter axes, not column and row numbers, and they are copied at layout time: a
  // tag changed later shows up here only after the next layout. A sender without an item asks with
  // −1 on both sides.
  const auto* item = static_cast<const THistoCellDataItem*>(Sender->Data());
  THistoCellSettings settings;
  settings.X.ParIndex = item ? item->X : -1;
  settings.Y.ParIndex = item ? item->Y : -1;
  FOnEditHistoSettings(this, settings);
}

// Takes the double-click path for each cell, so nothing happens without a handler. The handler
// must not change the parameter counts while this runs, as the loops go over the vectors that
// ArrangeGrid clears.
void THistogramPlot::UpdateHistoSettings() {
  for (const auto& column : FCorrel)
    for (TCoordinateGrid* grid : column) CellDblClick(grid);
  for (TCoordinateGrid* grid : FMargX) CellDblClick(grid);
  for (TCoordinateGrid* grid : FMargY) CellDblClick(grid);
}

// --- layout --------------------------------------------------------------------------------

void THistogramPlot::SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) {
  // Frees the items the cells still point to; attach below replaces the pointer of every cell in
  // the same pass.
  FHCD.Clear();
  const int32_t W = FDrawRect.Width(), H = FDrawRect.Height();
  int32_t w = W, h = H;
  // Direct painting works in the coordinates of the surrounding canvas, so the plot's own position
  // is included. Otherwise the layout starts at 0, 0.
  const int32_t Left = DoDirectPaint ? FDrawRect.Left : 0, T0 = DoDirectPaint ? FDrawRect.Top : 0;
  int32_t L0 = Left;
  const int32_t nx = FNumXParam, ny = FNumYParam;
  // Past this point at least one direction has a parameter, which makes the [0] accesses below
  // valid: without x parameters there is a marginal y plot to take the axis from, and the other
  // way round.
  if (nx < 1 && ny < 1) return;

  TAxis* hxAxis = nx > 0 ? FXAxes[0].get() : FMargY[0]->XAxis();
  TAxis* wyAxis = ny > 0 ? FYAxes[0].get() : FMargX[0]->YAxis();
  int32_t hx = hxAxis->GetMinNecessaryWidth(Canvas);
  int32_t wy = wyAxis->GetMinNecessaryWidth(Canvas);
  const int32_t oy = wyAxis->GetMinNecessaryOffset(Canvas);
  // Reads w, h, wy and hx as they stand at the call, so in phasor mode fit has to run before it.
  // With one column, w = 400 and wy = 50 give 350 / 1.4 = 250, which is enough; two columns give
  // 350 / 2.4 ≈ 146 and no axes of their own.
  const auto detailed = [&] {
    return Rnd((w - wy) / (nx + 0.4)) > 200 && Rnd((h - hx) / (ny + 0.4)) > 200 && IsAxesVisible();
  };
  if (FIsPhasor && nx > 0 && ny > 0) {
    // The cell shows G and S at the same scale, so that the semicircle stays round: its shape
    // follows the ranges shown (2:1 when they give none), the largest that fits, centred across
    // the plot. Only a cell large enough for its own axes keeps their room beside it.
    const double xr = FXAxes[0]->ZoomMax() - FXAxes[0]->ZoomMin();
    const double yr = FYAxes[0]->ZoomMax() - FYAxes[0]->ZoomMin();
    // A zero or non-finite range on either axis yields the fallback. Ranges of 1 and 0.5 give 2,
    // and a zoom to 0.4 by 0.4 gives a square cell.
    const double aspect = std::isfinite(xr / yr) && xr > 0 && yr > 0 ? xr / yr : 2.0;
    // With the axes drawn, the cell lies `inset` inside its frame on every side.
    const auto fit = [&](int32_t inset) {
      const int32_t roomW = std::max(W - wy, 1), roomH = std::max(H - hx, 1);
      // The width follows from the available height first, then the height from the resulting
      // width, so the tighter side decides. With 500 × 300 free, aspect 2 and no inset, e =
      // min(500, 600) = 500 and g = min(300, 250) = 250.
      const int32_t e =
          std::min(roomW, std::max(1, Rnd(std::max(roomH - 2 * inset, 0) * aspect) + 2 * inset));
      const int32_t g = std::min(roomH, std::max(1, Rnd(std::max(e - 2 * inset, 0) / aspect) + 2 * inset));
      w = e + wy;
      h = g + hx;
    };
    fit(0);
    FDoDetails = detailed();
    if (FDoDetails) {
      // The inset must equal the margin o used for the grid rectangles below, or the drawn cell
      // would lose the aspect.
      fit(oy / 2);
    } else {
      // Without axes their room goes to the cell. FDoDetails is not evaluated again, so the larger
      // cell cannot switch the axes back on.
      wy = hx = 0;
      fit(0);
    }
    // Centres the cell itself, not the cell plus its axis. The axis room lies to its left, and the
    // clamp keeps both within the plot. W = 800 with a 600 wide cell and no axis room starts at
    // 100.
    L0 = Left + std::clamp((W - (w - wy)) / 2 - wy, 0, std::max(W - w, 0));
  } else {
    FDoDetails = detailed();
  }
  const bool det = FDoDetails;

  int32_t e;
  if (ny == 0) {
    e = Rnd(det ? double(w - wy) / nx : double(w) / nx);
    FXAxis->SetDrawRect({-1, -1, -1, -1});
  } else {
    if (FIsPhasor)
      e = Rnd(double(w - wy) / std::max(nx, 1));
    else if (det)
      e = Rnd((w - wy) / (nx + 0.4));
    else
      e = Rnd(w / (nx + 0.3));
    FXAxis->SetDrawRect({L0 + wy, T0 + h - hx, std::max(L0 + w - e * nx, L0 + wy), T0 + h});
  }
  int32_t g;
  if (nx == 0) {
    g = Rnd(det ? double(h - hx) / ny : double(h) / ny);
    FYAxis->SetDrawRect({-1, -1, -1, -1});
  } else {
    if (FIsPhasor)
      g = Rnd(double(h - hx) / std::max(ny, 1));
    else if (det)
      g = Rnd((h - hx) / (ny + 0.4));
    else
      g = Rnd(h / (ny + 0.3));
    FYAxis->SetDrawRect({L0, T0 + g * ny, L0 + wy, std::max(T0 + h - hx, T0 + g * ny)});
  }

  const int32_t o = oy / 2;
  // Columns are counted back from the right edge, so rounding differences of e end up in the
  // marginal strip and neighbours share their border exactly. Rows start at the top with the last
  // y parameter: with ny = 2 and g = 150, row 0 spans 150 to 300 and row 1 spans 0 to 150.
  auto colLeft = [&](int32_t i) { return L0 + w - e * (nx - i); };
  auto colRight = [&](int32_t i) { return L0 + w - e * (nx - i - 1); };
  auto rowTop = [&](int32_t j) { return T0 + g * (ny - j - 1); };
  auto rowBottom = [&](int32_t j) { return T0 + g * (ny - j); };
  auto attach = [this](TCoordinateGrid* grid, int32_t x, int32_t y) {
    grid->SetData(FHCD.New(x, y));
    grid->SetOnDblClick([this](TPlotClientRect* sender) { CellDblClick(sender); });
  };

  for (int32_t i = 0; i < nx; ++i) {
    TAxis* axis = FXAxes[static_cast<size_t>(i)].get();
    // Without details the axis has no height and DoRedraw leaves it out, but its horizontal span
    // still matches the column.
    TPlotRect a = det ? TPlotRect{colLeft(i), T0 + h - hx, colRight(i), T0 + h}
                      : TPlotRect{colLeft(i), 0, colRight(i), 0};
    axis->SetDrawRect(a);
    // The last column ends at the plot's right edge: its last label stays inside.
    axis->SetLabelsEndBy(Left + W);
    const int32_t left = colLeft(i), right = colRight(i);
    TPlotRect m = det ? TPlotRect{left + o, T0 + g * ny + o, right - o, T0 + h - hx}
                      : TPlotRect{left, T0 + g * ny, right, T0 + h};
    // Phasor mode has no marginal plots to show. They keep their place in the matrix with zero
    // height, and the marginal y plot likewise with zero width.
    if (FIsPhasor) m.Top = m.Bottom = det ? T0 + h - hx : T0 + h;
    FMargX[static_cast<size_t>(i)]->SetDrawRect(m);
    attach(FMargX[static_cast<size_t>(i)], axis->Tag(), -1);
  }
  for (int32_t j = 0; j < ny; ++j) {
    TAxis* axis = FYAxes[static_cast<size_t>(j)].get();
    axis->SetDrawRect(det ? TPlotRect{L0, rowTop(j), L0 + wy, rowBottom(j)}
                          : TPlotRect{0, rowTop(j), 0, rowBottom(j)});
    TPlotRect m = det ? TPlotRect{L0 + wy + o, rowTop(j) + o, L0 + w - e * nx - o, rowBottom(j) - o}
                      : TPlotRect{L0, rowTop(j), L0 + w - e * nx, rowBottom(j)};
    if (FIsPhasor) m.Left = m.Right = det ? L0 + wy + o : L0;
    FMargY[static_cast<size_t>(j)]->SetDrawRect(m);
    attach(FMargY[static_cast<size_t>(j)], -1, axis->Tag());
  }
  for (int32_t i = 0; i < static_cast<int32_t>(FCorrel.size()); ++i)
    for (int32_t j = 0; j < ny; ++j) {
      TCoordinateGrid* grid = FCorrel[static_cast<size_t>(i)][static_cast<size_t>(j)];
      grid->SetDrawRect(det ? TPlotRect{colLeft(i) + o, rowTop(j) + o, colRight(i) - o, rowBottom(j) - o}
                            : TPlotRect{colLeft(i), rowTop(j), colRight(i), rowBottom(j)});
      attach(grid, FXAxes[static_cast<size_t>(i)]->Tag(), FYAxes[static_cast<size_t>(j)]->Tag());
    }

  TPlotRect main = det ? TPlotRect{L0 + wy + o, T0 + o + g * ny, L0 - o + w - e * nx, T0 - hx + h}
                       : TPlotRect{L0, T0 + g * ny, L0 + w - e * nx, T0 + h};
  // A direction without parameters leaves the main grid no strip of its own, so that side is
  // collapsed outside the plot.
  if (ny == 0) main.Left = main.Right = -1;
  if (nx == 0) main.Top = main.Bottom = -1;
  FGrid->SetDrawRect(main);
  FGrid->SetVisible(!FIsPhasor);
  FXAxis->SetVisible(!FIsPhasor && IsAxesVisible());
  FYAxis->SetVisible(!FIsPhasor && IsAxesVisible());
  // The steps follow the axes' lengths: a plot filled at one size and shown at another (a window
  // loaded before the screen gives it its size) labels the ticks that fit the length it shows.
  for (TAxis* axis : {FXAxis.get(), FYAxis.get()}) axis->SetIncrement();
  for (const auto& axis : FXAxes) axis->SetIncrement();
  for (const auto& axis : FYAxes) axis->SetIncrement();
}

// --- drawing -------------------------------------------------------------------------------

void THistogramPlot::DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) {
  if (!FVisible) return;
  // The base class paints first; parameter axes, phasor marks and ROIs follow, each over what is
  // already there. The parameter axes depend on FDoDetails from the latest layout.
  TBaseMonoPlot::DoRedraw(Canvas, DrawBuffered);
  if (FDoDetails) {
    for (const auto& axis : FXAxes) axis->DoRedraw(Canvas, DrawBuffered);
    for (const auto& axis : FYAxes) axis->DoRedraw(Canvas, DrawBuffered);
  }
  if (FIsPhasor) DrawPhasor(Canvas);
  DrawNewROI(Canvas);
  if (FROIDrawMode == rdmNormal)
    DrawROIsBitmap(Canvas);
  else
    OutlineROI(Canvas);
}

void THistogramPlot::DrawPhasor(TPlotCanvas& Canvas) {
  const double f = FPhasorSyncInHz;
  // Without a usable repetition rate there is no lifetime scale, and the semicircle is left out
  // along with the marks.
  if (f == 0 || !std::isfinite(f)) return;
  for (const auto& column : FCorrel)
    for (const TCoordinateGrid* cell : column) {
      if (!cell) continue;
      const TPlotRect& r = cell->DrawRect();
      auto screen = [cell](double x, double y) { return QPoint(cell->XToScreen(x), cell->YToScreen(y)); };
      Canvas.SetPen(StyleColors().Border, 1);
      Canvas.SetBrushClear();
      constexpr int32_t kSegments = 1000;
      // Walks the semicircle of radius 0.5 around (0.5, 0) from (0, 0) to (1, 0); k = 500 is its
      // top at (0.5, 0.5).
      auto onCircle = [&](int32_t k) {
        const double t = k * std::numbers::pi / kSegments;
        return screen(0.5 - 0.5 * std::cos(t), 0.5 * std::sin(t));
      };
      QPoint from = onCircle(0);
      for (int32_t k = 1; k <= kSegments; ++k) {
        const QPoint to = onCircle(k);
        // A chord is drawn only when both ends lie in the cell, which cuts the arc at the border
        // of a zoomed cell without a clip region.
        if (InsideIncl(r, from.x(), from.y()) && InsideIncl(r, to.x(), to.y())) {
          Canvas.MoveTo(from.x(), from.y());
          Canvas.LineTo(to.x(), to.y());
        }
        from = to;
      }

      const QPoint C = screen(0.5, 0);
      const int32_t th = Canvas.TextHeight(QStringLiteral("|"));
      // Places a lifetime on the semicircle. At f = 80 MHz, 1 ns gives wt ≈ 0.503, G ≈ 0.798 and S
      // ≈ 0.401. The lower bound of 0 keeps rounding near G = 0 or G = 1 from sending a negative
      // value to the root.
      auto phasorPoint = [&](double tau) {
        const double wt = 2 * std::numbers::pi * f * tau;
        const double G = 1 / (1 + wt * wt);
        const double S = std::sqrt(std::max(0.0, 0.25 - (G - 0.5) * (G - 0.5)));
        return screen(G, S);
      };
      // C + (P − C) × (1 + d / r), rounded; P itself when it lies on C.
      auto outward = [&](QPoint P, double d) {
        // Works in pixels, so tick lengths do not change with the zoom. A point 200 pixels from C
        // with d = 10 gets k = 1.05 and lands 210 pixels away.
        const double dx = P.x() - C.x(), dy = P.y() - C.y();
        const double rr = std::hypot(dx, dy);
        if (rr == 0) return P;
        const double k = 1 + d / rr;
        return QPoint(Rnd(C.x() + dx * k), Rnd(C.y() + dy * k));
      };

      // One labelled tick per nanosecond up to one repetition period: 50 MHz gives 20 ticks. A
      // rate above 2 GHz rounds to 0 and leaves only the semicircle and the given lifetimes.
      const int32_t N = Rnd(1e9 / f);
      int32_t lastX = 1000;
      for (int32_t n = 1; n <= N; ++n) {
        const QPoint P = phasorPoint(n * 1e-9);
        const QPoint Q = outward(P, th / 2.0);
        if (InsideIncl(r, Q.x(), Q.y())) {
          Canvas.MoveTo(P.x(), P.y());
          Canvas.LineTo(Q.x(), Q.y());
        }
        const double rr = std::hypot(double(P.x() - C.x()), double(P.y() - C.y()));
        // Moves on from the tick's outer end. With rr = 200 and th = 16, Q lies at 208 and the
        // label centre at 208 × 1.04 ≈ 216, about one text height off the arc.
        const QPoint Lb = rr == 0 ? P
                                  : QPoint(Rnd(C.x() + (Q.x() - C.x()) * (1 + th / 2.0 / rr)),
                                           Rnd(C.y() + (Q.y() - C.y()) * (1 + th / 2.0 / rr)));
        const QString label = QString::number(n) + QStringLiteral(" ns");
        const int32_t tw = Canvas.TextWidth(label);
        // Longer lifetimes lie further left, so labels are placed from right to left. One that
        // comes too close to the last drawn label is skipped and its tick stays; a label 40 pixels
        // wide needs more than 48 pixels of distance.
        if (InsideIncl(r, Lb.x(), Lb.y()) && lastX - Lb.x() > 1.2 * tw) {
          Canvas.SetFontColor(StyleColors().WindowText);
          Canvas.TextOut(Lb.x() - tw / 2, Lb.y() - th / 2, label);
          lastX = Lb.x();
        }
        for (int32_t m = 1; m <= 9; ++m) {
          // Nine half-length ticks fill the nanosecond before n: n = 3 and m = 4 mark 2.6 ns.
          // Unlike the long ticks, these need both ends inside the cell.
          const QPoint p = phasorPoint((n - m / 10.0) * 1e-9);
          if (!InsideIncl(r, p.x(), p.y())) continue;
          const QPoint q = outward(p, th / 4.0);
          if (!InsideIncl(r, q.x(), q.y())) continue;
          Canvas.MoveTo(p.x(), p.y());
          Canvas.LineTo(q.x(), q.y());
        }
      }

      for (size_t k = 0; k < FLifetimes.size(); ++k) {
        const QPoint P = phasorPoint(FLifetimes[k]);
        if (!InsideIncl(r, P.x(), P.y())) continue;
        const TColor color = FLTColors[k];
        Canvas.SetPen(clBlack, 1);
        Canvas.SetBrush(color);
        const QPoint Q = outward(P, 2.0 * th);
        if (InsideIncl(r, Q.x(), Q.y())) {
          Canvas.SetPen(color, 3);
          Canvas.MoveTo(P.x(), P.y());
          Canvas.LineTo(Q.x(), Q.y());
          Canvas.SetPenWidth(1);
        }
        const double rq = std::hypot(double(Q.x() - C.x()), double(Q.y() - C.y()));
        // Divides by the distance of Q itself, so the label centre lies exactly 0.9 text heights
        // beyond the line's end, apart from rounding.
        const QPoint Lb = rq == 0 ? Q
                                  : QPoint(Rnd(C.x() + (Q.x() - C.x()) * (1 + 0.9 * th / rq)),
                                           Rnd(C.y() + (Q.y() - C.y()) * (1 + 0.9 * th / rq)));
        if (InsideIncl(r, Lb.x(), Lb.y())) {
          Canvas.SetBrushClear();
          // Font and pen are set on the painter directly, past the canvas, so save and restore
          // keep them from affecting the canvas's later drawing.
          QPainter& p = Canvas.Painter();
          p.save();
          p.setFont(Canvas.Font());
          p.setPen(ToQColor(color));
          SimpleParseTextOut(p, Lb.x() - Canvas.TextWidth(QStringLiteral("__")) / 2, Lb.y() - th / 2,
                             "%tau_" + std::to_string(k + 1));
          p.restore();
        }
        Canvas.SetBrush(Canvas.BrushColor());
      }
      Canvas.SetFontColor(StyleColors().WindowText);
    }
}

// --- scaling -------------------------------------------------------------------------------

void THistogramPlot::ResetZoom() {
  TBaseMonoPlot::ResetZoom();
  for (const auto& axis : FXAxes) axis->ResetZoom();
  for (const auto& axis : FYAxes) axis->ResetZoom();
}

void THistogramPlot::Rescale() {
  TBaseMonoPlot::Rescale();
  {
    // Layout needs a canvas to measure the axis labels, and none is passed in here. The one-pixel
    // image serves only that purpose. The layout runs even when there is no data to scale by.
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter painter(&probe);
    TPlotCanvas canvas(painter, FTextMetrics);
    canvas.SetFont(PlotFontFamily, FFontSize);
    SetGeometry(canvas, false);
  }
  if (FData.empty()) return;
  // The parameter axes take the extents of their marginal plots' data in the parameter's
  // direction, the shared axis those in the direction of the counts (y on the marginal x plots,
  // x on the marginal y plots).
  auto scale = [this](const std::vector<std::unique_ptr<TAxis>>& axes,
                      const std::vector<TCoordinateGrid*>& margins, TAxis& shared, double start,
                      bool countsOnY) {
    // Starting at 0 keeps the zero line of the counts within the shared axis whatever the data
    // are.
    shared.SetAxMin(0);
    shared.SetAxMax(0);
    for (size_t k = 0; k < axes.size(); ++k) {
      TAxis& axis = *axes[k];
      // The parameter's minimum starts far above the data so that the first curve replaces it.
      // Curves spanning 2 to 8 and 5 to 12 give 2 to 12. The maximum starts at 0 and never falls
      // below it.
      axis.SetAxMin(start);
      axis.SetAxMax(0);
      for (const auto& d : FData) {
        // Only data on the marginal plot of this very parameter count; fields and curves on the
        // correlation cells do not influence the limits.
        if (!d->GetHasData() || d->Client() != margins[k]) continue;
        const bool cl = shared.IsLog(), pl = axis.IsLog();
        shared.SetAxMax(std::max(shared.StoredAxMax(), countsOnY ? d->GetYMax(cl) : d->GetXMax(cl)));
        shared.SetAxMin(std::min(shared.StoredAxMin(), countsOnY ? d->GetYMin(cl) : d->GetXMin(cl)));
        axis.SetAxMin(std::min(axis.StoredAxMin(), countsOnY ? d->GetXMin(pl) : d->GetYMin(pl)));
        axis.SetAxMax(std::max(axis.StoredAxMax(), countsOnY ? d->GetXMax(pl) : d->GetYMax(pl)));
      }
    }
  };
  scale(FXAxes, FMargX, *FYAxis, 1e30, true);
  scale(FYAxes, FMargY, *FXAxis, 1e300, false);
  // Leaves a tenth of headroom above the highest count: a peak of 200 gives an axis up to 220. It
  // must follow both scale calls, as each of them resets its shared axis.
  FXAxis->SetAxMax(FXAxis->StoredAxMax() * 1.1);
  FYAxis->SetAxMax(FYAxis->StoredAxMax() * 1.1);
  // Comes last so that the visible range takes up the limits just set.
  ResetZoom();
}

// --- drops ---------------------------------------------------------------------------------

void THistogramPlot::UpdateDropTargets(IPlotDropTargets& VMRPlotPanel) {
  TBaseMonoPlot::UpdateDropTargets(VMRPlotPanel);
  const int32_t dx = FDrawRect.Left, dy = FDrawRect.Top;
  // The events are looked up at the drop: the owner may set them later.
  auto fire = [this](TOnDropAccept THistogramPlot::*event, TPlotClientRect* sender, QObject* addObject) {
    if (!(this->*event)) return false;
    (this->*event)(sender, addObject);
    return true;
  };

  std::vector<const TCoordinateGrid*> cells(FMargX.begin(), FMargX.end());
  cells.insert(cells.end(), FMargY.begin(), FMargY.end());
  for (const auto& column : FCorrel) cells.insert(cells.end(), column.begin(), column.end());
  if (!cells.empty()) {
    TPlotRect all = cells.front()->DrawRect();
    // One region spans the marginal and correlation cells together, so a drop does not tell which
    // cell it hit. The shift adds the plot's position, which a buffered layout leaves out.
    for (const TCoordinateGrid* grid : cells) all = Union(all, grid->DrawRect());
    TPlotDropRegion region;
    region.Rect = Shifted(all, dx, dy);
    region.Caption = "Drop: weight/ROI/Frame";
    region.Kind = pdkParam;
    // The closure runs after this method has returned, so it holds copies of fire and the plot
    // pointer; the plot has to outlive the registered region. Parameters, and any kind without its
    // own case, go to the parameter event.
    region.AcceptAnyKind = [this, fire](TPlotDropKind kind, QObject* addObject) {
      switch (kind) {
        case pdkFrame:
          return fire(&THistogramPlot::FOnMainDropFrameAccept, this, addObject);
        case pdkROI:
          return fire(&THistogramPlot::FOnMainDropROIAccept, this, addObject);
        case pdkParam:
          break;
      }
      return fire(&THistogramPlot::FOnMainDropParAccept, this, addObject);
    };
    VMRPlotPanel.AddDropRegion(std::move(region));
  }

  // Over the parameter axes of one direction, from the first to the last (the shared axis
  // without parameters), taking parameters for that axis.
  auto paramRegion = [&](const std::vector<std::unique_ptr<TAxis>>& axes, TAxis* shared,
                         TOnDropAccept THistogramPlot::*event) {
    // Serves as the drop area as long as this direction has no parameter, so that a first one can
    // still be dropped there.
    TPlotRect r = shared->DrawRect();
    if (!axes.empty()) {
      const TPlotRect& first = axes.front()->DrawRect();
      const TPlotRect& last = axes.back()->DrawRect();
      // Columns run left to right, rows bottom to top.
      r = {first.Left, std::min(first.Top, last.Top), last.Right, std::max(first.Bottom, last.Bottom)};
    }
    TPlotDropRegion region;
    region.Rect = Shifted(r, dx, dy);
    region.Caption = "Drop: add param.";
    // The handler gets the shared axis as sender, even when the area covers several parameter
    // axes. It tells the direction, not the column or row.
    region.Accept = [fire, shared, event](QObject* addObject) { return fire(event, shared, addObject); };
    VMRPlotPanel.AddDropRegion(std::move(region));
  };
  paramRegion(FXAxes, FXAxis.get(), &THistogramPlot::FOnXParDropAccept);
  paramRegion(FYAxes, FYAxis.get(), &THistogramPlot::FOnYParDropAccept);
}

}  // namespace vsk
