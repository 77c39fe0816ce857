/*
 * Adds a residuals grid, a chi-square box and gliding y limits to the plain curve plot. Rescale
 * lets the base class fit the main axes first, then moves the fixed y limits and sizes the
 * residuals axis from the data lying on the residuals grid. A visible redraw goes through the base
 * class, which calls back into the layout here before it draws, so the split between the grids is
 * worked out anew each time. Two preset constructors put their ranges, titles and scales on top.
 */
#include "ui/plot/BASEFitted.h"

#include <QString>

#include <cmath>
#include <limits>

#include "foundation/CommonFunctions.h"
#include "platform/Rounding.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace {

// "X²", the superscript two written as U+00B2.
constexpr const char* kChiSquare = "X\xC2\xB2";

}  // namespace

TBASEFitted::TBASEFitted(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TBaseMonoPlot(ADrawRect, std::move(AInvalidateTHIS)),
      FResidsAxis(TAxis::CreateAxis(true)),
      FChiSquare(std::numeric_limits<double>::quiet_NaN()) {
  FGrid->SetName("Curves and Fits");
  FResidsAxis->SetTitleFontSize(FFontSize);
  FResidsAxis->SetTicFontSize(FFontSize);
  // The base class' grid list owns the grid and FResidsGrid merely points to it. Both grids hang
  // on the same x axis, so one x range serves curves and residuals.
  FResidsGrid = NewGrid(ADrawRect, "Residuals", FXAxis.get(), FResidsAxis.get());
  FResidsAxis->SetStoredAxMin(-0.5);
  FResidsAxis->SetStoredAxMax(0.5);
  FResidsAxis->SetTitle("Resds.");
  FResidsAxis->SetAxUnit("stDev");
  FResidsAxis->SetPrefix(pfNone);
}

TBASEFitted::~TBASEFitted() = default;

// The curve's client is the residuals grid, which keeps its points out of the base class' Rescale,
// where data on other grids is skipped.
TCurve* TBASEFitted::NewResids(TColor Color, const std::string& Name, TVMRObject* VMRObject) {
  return AddData(std::make_unique<TCurve>(Color, Name, VMRObject, FResidsGrid, this, 0));
}

void TBASEFitted::SetHasGlidingMax(bool Value) {
  FHasGlidingMax = Value;
  if (Value) {
    // The present limits are copied into the fixed values before the flags go on, so the range
    // does not jump when the fixing starts.
    SetYMaxFixed(YMax());
    SetYMinFixed(YMin());
  }
  SetYHasMaxFixed(Value);
  SetYHasMinFixed(Value);
}

void TBASEFitted::SetHideResids(bool Value) {
  FHideResids = Value;
  Rescale();
  Redraw();
}

// The base class' Rescale ends in this override when it found data, so the residuals axis is reset
// there as well, still with its old limits. Rescale here therefore calls it again after changing
// them.
void TBASEFitted::ResetZoom() {
  TBaseMonoPlot::ResetZoom();
  FResidsAxis->ResetZoom();
}

void TBASEFitted::Rescale() {
  TBaseMonoPlot::Rescale();
  if (FHasGlidingMax) {
    // The fixed limits kept the data out of the range fields: these take the data's extent, and
    // the fixed limits glide towards it.
    TDataExtent e;
    if (GridDataExtent(FGrid, XIsLog(), YIsLog(), e)) {
      FYAxis->SetAxMin(e.YMin);
      FYAxis->SetAxMax(e.YMax);
    }
    const double top = FYAxis->StoredAxMax(), bottom = FYAxis->StoredAxMin();
    const double fixedMax = YMaxFixed(), fixedMin = YMinFixed();
    // A fixed maximum of 100 goes to 130 for data reaching 200 (70 + 60), but just to 99.75 for
    // data reaching 50 (99.5 + 0.25).
    SetYMaxFixed(top > fixedMax ? 0.7 * fixedMax + 0.3 * top : 0.995 * fixedMax + 0.005 * top);
    // The lower limit opens more slowly than the upper one: from 10 it goes to 9.5 for data down
    // to 0, and to 10.05 for data starting at 20.
    SetYMinFixed(bottom < fixedMin ? 0.95 * fixedMin + 0.05 * bottom : 0.995 * fixedMin + 0.005 * bottom);
    ResetZoom();
  }
  if (FData.empty()) return;
  bool found = false;
  double lo = 0, hi = 0;
  for (const auto& d : FData) {
    if (!d->GetHasData() || d->Client() != FResidsGrid) continue;
    lo = found ? std::min(lo, d->MinY()) : d->MinY();
    hi = found ? std::max(hi, d->MaxY()) : d->MaxY();
    found = true;
  }
  // Without residuals the axis keeps its last range.
  if (!found) return;
  // Residuals from -2 to 3 give c = 3 and an axis from -3.3 to 3.3.
  const double c = std::max(std::fabs(lo), std::fabs(hi));
  FResidsAxis->SetAxMin(-1.1 * c);
  FResidsAxis->SetAxMax(1.1 * c);
  ResetZoom();
}

// --- layout and drawing --------------------------------------------------------------------

void TBASEFitted::SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) {
  LayoutBeside(Canvas, DoDirectPaint, 0);
}

void TBASEFitted::LayoutBeside(TPlotCanvas& Canvas, bool DoDirectPaint, int32_t Column) {
  const int32_t a = (DoDirectPaint ? FDrawRect.Left : 0) + Column, b = DoDirectPaint ? FDrawRect.Top : 0;
  const int32_t w = FDrawRect.Width() - Column, h = FDrawRect.Height();
  const bool axes = IsAxesVisible();
  const int32_t wx = FXAxis->GetMinNecessaryWidth(Canvas), wy = FYAxis->GetMinNecessaryWidth(Canvas);
  const int32_t ox = FXAxis->GetMinNecessaryOffset(Canvas), oy = FYAxis->GetMinNecessaryOffset(Canvas);
  // s is the height at which the main part ends. With h = 400 and a text height of 15 it is
  // min(320, 280) = 280, which leaves the lower part eight text lines.
  int32_t s = axes ? std::min(RoundToInt32(0.8 * h), h - 8 * Canvas.TextHeight("|")) : RoundToInt32(0.7 * h);
  FResidsGrid->SetVisible(!FHideResids);
  FResidsAxis->SetVisible(!FHideResids);
  // The residuals axis then gets a rectangle of height 0, which DoRedraw skips.
  if (FHideResids) s = h - wx;
  if (axes) {
    // Half of oy is taken from each side of the split, so a gap of about oy separates the grids.
    FGrid->SetDrawRect({a + wy, b + oy, a + w - ox, b + s - oy / 2});
    FResidsGrid->SetDrawRect({a + wy, b + s + oy / 2, a + w - ox, b + h - wx});
    FXAxis->SetDrawRect({a + wy, b + h - wx, a + w, b + h});
    FYAxis->SetDrawRect({a, b, a + wy, b + s});
    FResidsAxis->SetDrawRect({a, b + s, a + wy, b + h - wx});
  } else {
    FGrid->SetDrawRect({a, b, a + w, b + s});
    FResidsGrid->SetDrawRect({a, b + s, a + w, b + h});
    FXAxis->SetDrawRect({});
    FYAxis->SetDrawRect({});
    FResidsAxis->SetDrawRect({});
  }
}

std::string TBASEFitted::ChiSquareText(double Value) {
  const double m = std::fabs(Value);
  if (m > 1000) return std::string(kChiSquare) + " > 1000";
  // The comparisons are strict: 100 itself gets two decimals and 10 gets three.
  const int decimals = m > 100 ? 1 : m > 10 ? 2 : 3;
  return std::string(kChiSquare) + " = " + FormatFloatFixed(Value, 10, decimals);
}

void TBASEFitted::DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) {
  if (!FVisible) return;
  TBaseMonoPlot::DoRedraw(Canvas, DrawBuffered);
  if (!std::isnan(FChiSquare)) {
    Canvas.SetFont(PlotFontFamily, FFontSize);
    // The box is measured on a fixed sample, so its size does not change with the value.
    const QString sample = QString::fromUtf8(kChiSquare) + " = 8.8888";
    const int32_t w = Canvas.TextWidth(sample), h = Canvas.TextHeight(sample);
    const int32_t r = FGrid->DrawRect().Right, t = FGrid->DrawRect().Top;
    Canvas.SetBrush(StyleColors().Panel);
    Canvas.SetPen(StyleColors().Border, 2);
    // With w = 80, h = 16, r = 400 and t = 10 the box spans 304 to 392 across and 18 to 42 down,
    // and the text starts at 312, 22.
    Canvas.Rectangle({r - w - h, t + h / 2, r - h / 2, t + 2 * h});
    Canvas.SetFontColor(StyleColors().ButtonFont);
    Canvas.TextOut(r - w - h / 2, t + h / 2 + h / 4, QString::fromStdString(ChiSquareText(FChiSquare)));
  }
  if (FResidsAxis->DrawRect().Height() > 1) FResidsAxis->DoRedraw(Canvas, DrawBuffered);
  if (FDataX > -1000 && FDataY > -1000) {
    Canvas.SetPen(clRed, 1);
    Canvas.SetBrushClear();
    Canvas.Ellipse({FDataX - 2, FDataY - 2, FDataX + 2, FDataY + 2});
    Canvas.SetBrush(Canvas.BrushColor());
  }
}

// --- the preset plots ----------------------------------------------------------------------

TTCSPCPlot::TTCSPCPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TBASEFitted(ADrawRect, std::move(AInvalidateTHIS)) {
  SetXMin(0);
  SetXMax(2e-7);
  SetYMin(0.7);
  SetYMax(1100);
  // The zoom range is copied from the limits, so they have to be set before this call.
  ResetZoom();
  SetXTitle("Time");
  SetXPrefix(pfNano);
  SetXUnit("s");
  SetYTitle("Int.");
  SetYUnit("Cnts");
  // With the limit fixed, Rescale leaves the lower end at 0.7 even for channels with 0 counts,
  // which a logarithmic axis cannot show.
  SetYMinFixed(0.7);
  SetYHasMinFixed(true);
  SetYIsLog(true);
  // The grids take the logarithmic count axis now, not only at the owner's first rescale.
  YAxis()->SetIncrement();
}

TFCSPlot::TFCSPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TBASEFitted(ADrawRect, std::move(AInvalidateTHIS)) {
  // The lower limit has to be above 0 because the axis becomes logarithmic below.
  SetXMin(1e-12);
  SetXMax(100);
  SetYMin(-0.001);
  SetYMax(0.001);
  ResetZoom();
  SetXTitle("Correlation Time");
  SetXUnit("ms");
  SetYTitle("G(t)");
  SetYUnit("");
  SetXMinFixed(1e-12);
  SetXIsLog(true);
  // The grids take the logarithmic lag axis now, not only at the owner's first rescale.
  XAxis()->SetIncrement();
}

}  // namespace vsk
