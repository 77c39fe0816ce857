/*
 * Keeps an axis' ranges and turns the zoom range into a line distance, which it pushes into the
 * attached grids. A zoom change runs through SetIncrement to UpdateGrids; DoRedraw later labels
 * the ticks that the first grid holds. The setters for the logarithmic flag, prefix and font sizes
 * only store, so SetIncrement must follow a change of flag or tick font size before the grids see
 * its effect.
 */
#include "ui/plot/Axis.h"

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"
#include "platform/Rounding.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

// k × 10^m, the nearest double to the decimal number (0.3 rather than 3 × 0.1).
double Step(int32_t k, int32_t m) {
  // Powers of ten up to 10^22 are exact in a double but 0.1 is not, so dividing by a positive
  // power rounds only once.
  return m >= 0 ? k * std::pow(10.0, m) : k / std::pow(10.0, -m);
}

// The canvas font returns when the measuring is done.
class TFontKeeper {
 public:
  // FFont is a copy, since the canvas font changes while the keeper lives.
  explicit TFontKeeper(TPlotCanvas& canvas) : FCanvas(canvas), FFont(canvas.Font()) {}
  ~TFontKeeper() { FCanvas.SetFont(FFont.family(), FFont.pointSize()); }

 private:
  TPlotCanvas& FCanvas;
  QFont FFont;
};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

std::unique_ptr<TAxis> TAxis::CreateAxis(bool IsY) {
  return std::make_unique<TAxis>(IsY);
}

TAxis::TAxis(bool IsY) : TPlotClientRect(TPlotRect{}), FIsVertical(IsY) {}

// --- grids ---------------------------------------------------------------------------------

void TAxis::AddGrid(TCoordinateGrid* ACoordinateGrid) {
  if (!ACoordinateGrid) return;
  // The pointer is not owned. Only the new grid, the last index, needs the settings.
  FGrids.push_back(ACoordinateGrid);
  if (FIsVertical)
    ACoordinateGrid->SetYAxis(this);
  else
    ACoordinateGrid->SetXAxis(this);
  UpdateGrid(static_cast<int32_t>(FGrids.size()) - 1);
}

void TAxis::RemoveGrid(const TCoordinateGrid* ACoordinateGrid) {
  std::erase(FGrids, ACoordinateGrid);
}

TCoordinateGrid* TAxis::Grid(int32_t Index) const {
  // An index out of range gives null, which UpdateGrid takes as nothing to do.
  return Index >= 0 && static_cast<size_t>(Index) < FGrids.size() ? FGrids[static_cast<size_t>(Index)]
                                                                  : nullptr;
}

void TAxis::UpdateGrid(int32_t Index) {
  TCoordinateGrid* g = Grid(Index);
  if (!g) return;
  if (FIsVertical) {
    g->SetYMin(FZoomMin);
    g->SetYMax(FZoomMax);
    g->SetYIsLog(FIsLog);
    g->SetNumMinorY(FNumMinor);
    g->SetYIncrement(FIncrement);
  } else {
    g->SetXMin(FZoomMin);
    g->SetXMax(FZoomMax);
    g->SetXIsLog(FIsLog);
    g->SetNumMinorX(FNumMinor);
    g->SetXIncrement(FIncrement);
  }
}

void TAxis::UpdateGrids() {
  for (int32_t i = 0; i < NumGrids(); ++i) UpdateGrid(i);
}

// --- ranges --------------------------------------------------------------------------------

double TAxis::AxMin() const {
  // A fixed limit affects only this accessor; zooming and ResetZoom work with the stored range.
  return FHasMinFixed ? FMinFixed : FAxMin;
}

double TAxis::AxMax() const {
  return FHasMaxFixed ? FMaxFixed : FAxMax;
}

void TAxis::SetAxMin(double Value) {
  // A logarithm needs a positive limit. With a factor of 0.001, a value of 0 is stored as 0.00001;
  // the factor is the one set at the time of the call, so the prefix should be set first.
  FAxMin = FIsLog && Value <= 0 ? FOOM / 100 : Value;
}

void TAxis::SetAxMax(double Value) {
  FAxMax = FIsLog && Value <= 0 ? FOOM / 100 : Value;
}

void TAxis::SetZoomMin(double Value) {
  // When both ends change, the first call computes an increment from one new and one old end; the
  // second call corrects it.
  FZoomMin = Value;
  SetIncrement();
}

void TAxis::SetZoomMax(double Value) {
  FZoomMax = Value;
  SetIncrement();
}

void TAxis::ResetZoom() {
  FZoomMin = FAxMin;
  FZoomMax = FAxMax;
  SetIncrement();
}

void TAxis::ZoomIn(double Center, double Factor) {
  if (!std::isfinite(Center) || !std::isfinite(Factor) || Factor <= 0) return;
  // Distances from the centre are divided in logarithms, so equal ratios shrink alike: 1 to 100
  // around 10 with factor 2 becomes about 3.16 to 31.6.
  if (FIsLog) {
    if (Center <= 0) return;
    const double c = std::log(Center);
    const double lo = std::max(FAxMin, std::exp(c - (c - std::log(FZoomMin)) / Factor));
    const double hi = std::min(FAxMax, std::exp(c + (std::log(FZoomMax) - c) / Factor));
    SetZoomMin(lo);
    SetZoomMax(hi);
    return;
  }
  // A linear zoom keeps the centre at its relative place: 0 to 100 around 20 with factor 2 becomes
  // 10 to 60. The lower limit is tested on the current span before the step, and a factor of
  // exactly 1 changes nothing.
  const bool zoomOut = Factor < 1;
  const bool zoomIn = Factor > 1 && std::fabs(FZoomMax - FZoomMin) > std::fabs(FAxMax - FAxMin) / 1000;
  if (!zoomOut && !zoomIn) return;
  SetZoomMin(std::max(FAxMin, Center - (Center - FZoomMin) / Factor));
  SetZoomMax(std::min(FAxMax, Center + (FZoomMax - Center) / Factor));
}

void TAxis::SetIncrement() {
  const double span = std::fabs(FZoomMax - FZoomMin);
  // A zero or non-finite span has no usable log10 for the search below. A logarithmic axis takes
  // no computed step either; the grids are still updated because the range or flag may have
  // changed.
  if (FIsLog || span == 0 || !std::isfinite(span)) {
    FIncrement = 1;
    FNumMinor = 1;
    UpdateGrids();
    return;
  }
  // The labels that fit; a tick font of no size (or a rectangle of none) counts ten.
  int32_t n = 0;
  // Integer division by the room one label takes: 300 pixels of height at font size 10 give 300 /
  // 20 = 15 labels.
  if (FTicFontSize > 0)
    n = FIsVertical ? FDrawRect.Height() / (2 * FTicFontSize) : FDrawRect.Width() / (3 * FTicFontSize);
  if (n <= 0) n = 10;
  // The smallest step k × 10^m (k = 1 … 9) that gives at most n / 2.5 intervals.
  int32_t m = static_cast<int32_t>(std::floor(std::log10(span)));
  while (Step(1, m) > span / 10) --m;
  // The search starts at the largest power of ten not above a tenth of the span and only gets
  // coarser. For span 100 and n = 15 the limit is 6 intervals: step 10 gives 10, step 20 gives 5,
  // so the increment is 20.
  int32_t k = 1;
  double increment = Step(k, m);
  while (span / increment > n / 2.5) {
    // After 9 × 10^m comes 1 × 10^(m+1), so the steps run 80, 90, 100, 200.
    if (++k == 10) {
      k = 1;
      ++m;
    }
    increment = Step(k, m);
  }
  FIncrement = increment;
  // With k minor intervals each is 10^m wide: a step of 30 splits into three tens. For k = 1 that
  // would be no division, so the step is halved.
  FNumMinor = std::max(k, 2);
  UpdateGrids();
}

// --- texts ---------------------------------------------------------------------------------

void TAxis::SetPrefix(TPrefix Value) {
  // The stored ranges stay in unprefixed units; the factor is applied when a label is made.
  FPrefix = Value;
  FOOM = PrefixFactor(Value);
}

std::string TAxis::GetPrefixString() const {
  // A prefix letter needs a unit to stand before, so without one the power of ten is used.
  if (FUseNumericPrefix || FAxUnit.empty()) return std::string(PrefixPowerOfTen(FPrefix));
  return std::string(PrefixLetter(FPrefix));
}

std::string TAxis::GetPrefixUnit() const {
  return GetPrefixString() + FAxUnit;
}

std::string TAxis::GetTitleUnit() const {
  const std::string unit = GetPrefixUnit();
  if (unit.empty()) return FTitle;
  // Titles are counted in characters, not in UTF-8 bytes.
  const bool shortTitle = Q(FTitle).size() <= 2;
  return FTitle + (shortTitle ? "[" : " [") + unit + "]";
}

int32_t TAxis::GetNecessaryDigits() const {
  const double step = FIncrement / FOOM;
  // The negated test also catches NaN, which log10 would pass on into the integer conversion. An
  // increment of 0.0005 with factor 0.001 is a step of 0.5, and floor(-0.3) = -1 gives one
  // decimal.
  if (!(step > 0) || !std::isfinite(step)) return 0;
  return std::max(0, static_cast<int32_t>(-std::floor(std::log10(step))));
}

std::string TAxis::TicLabel(double Value) const {
  return FormatFloatFixed(Value / FOOM, 8, GetNecessaryDigits());
}

// --- layout and drawing --------------------------------------------------------------------

int32_t TAxis::GetMinNecessaryWidth(TPlotCanvas& Canvas) const {
  TFontKeeper keep(Canvas);
  Canvas.SetFont(PlotFontFamily, FTitleFontSize);
  // The title's line height must be measured before the tick font replaces the title font.
  const int32_t h = Canvas.TextHeight("|");
  Canvas.SetFont(PlotFontFamily, FTicFontSize);
  if (FIsVertical) return h + Canvas.TextWidth("888.88");
  return h + RoundToInt32(1.5 * Canvas.TextHeight("|"));
}

int32_t TAxis::GetMinNecessaryOffset(TPlotCanvas& Canvas) const {
  TFontKeeper keep(Canvas);
  Canvas.SetFont(PlotFontFamily, FTicFontSize);
  // Labels are centred on their ticks, so half a label reaches past the end of the grid.
  if (FIsVertical) return Canvas.TextHeight("|") / 2;
  return Canvas.TextWidth("888.88") / 2;
}

void TAxis::DrawTitleMap(TPlotCanvas& Canvas, int32_t X, int32_t Y) const {
  const QString text = Q(GetTitleUnit());
  // The title font stays set on return, so a caller must choose its own font afterwards, as
  // DoRedraw does.
  Canvas.SetFont(PlotFontFamily, FTitleFontSize);
  Canvas.SetFontColor(StyleColors().ButtonFont);
  Canvas.SetBrush(StyleColors().Panel);
  const int32_t w = Canvas.TextWidth(text);
  // Rotated text starts at its lower end: 80 pixels wide around Y = 150, it starts at 190 and runs
  // up to 110.
  if (FIsVertical)
    Canvas.RotOut(X, Y + w / 2, 90, text);
  else
    Canvas.TextOut(X - w / 2, Y - Canvas.TextHeight(text), text);
}

bool TAxis::ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState, TMouseOver&, bool) {
  return FDrawRect.Contains(MouseX, MouseY);
}

void TAxis::DoRedraw(TPlotCanvas& Canvas, bool) {
  if (!FVisible) return;
  Canvas.SetBrush(StyleColors().Panel);
  // The ticks come from FGrids[0], so at least one grid is required from here on.
  if (FGrids.empty()) return;
  const TPlotRect& r = FDrawRect;
  const int32_t width = r.Width(), height = r.Height();

  if (FIsVertical)
    DrawTitleMap(Canvas, r.Left, r.Top + height / 2);
  else
    DrawTitleMap(Canvas, r.Left + width / 2, r.Top + height);

  Canvas.SetFont(PlotFontFamily, FTicFontSize);
  Canvas.SetFontColor(StyleColors().ButtonFont);
  const int32_t th = Canvas.TextHeight("888.88");
  const int32_t exponentSize = RoundToInt32(0.7 * FTicFontSize);
  const std::span<const TTicEntry> tics = FIsVertical ? FGrids[0]->YTics() : FGrids[0]->Xtics();
  for (const TTicEntry& tic : tics) {
    const int32_t p = tic.Pixel;
    if (!FIsLog) {
      // A horizontal label is centred on its tick unless it would pass FLabelsEndBy: 40 wide at p
      // = 390 with an end of 400, it starts at 360 instead of 370.
      const QString label = Q(TicLabel(tic.Value));
      if (FIsVertical)
        Canvas.TextOut(r.Left + width - th / 4 - Canvas.TextWidth(label), p - th / 2, label);
      else
        Canvas.TextOut(std::min(p - Canvas.TextWidth(label) / 2, FLabelsEndBy - Canvas.TextWidth(label)),
                       r.Top + th / 4, label);
      continue;
    }
    // Rounding absorbs the floating-point error of log10, so 0.001 gives -3.
    const QString exponent = QString::number(RoundToInt32(std::log10(tic.Value)));
    if (FIsVertical) {
      // The room kept for the exponent is one digit in the full tick font; "10" ends where the
      // exponent begins.
      const int32_t end = r.Left + width - th / 4 - Canvas.TextWidth("0");
      Canvas.TextOut(end - Canvas.TextWidth("10"), p - th / 2, "10");
      Canvas.SetFontSize(exponentSize);
      Canvas.TextOut(end, p - th / 2, exponent);
    } else {
      // Measured before the font shrinks, because the exponent is placed against the full-size
      // "10".
      const int32_t tenWidth = Canvas.TextWidth("10");
      Canvas.TextOut(p - tenWidth / 2, r.Top + th / 4, "10");
      Canvas.SetFontSize(exponentSize);
      Canvas.TextOut(p + tenWidth / 2, r.Top + th / 4, exponent);
    }
    // The next tick measures and draws its "10" at full size again.
    Canvas.SetFontSize(FTicFontSize);
  }
}

}  // namespace vsk
