/*
 * Stateless helpers that turn device and histogram figures into display windows, unit prefixes and
 * curve widths, and that let plots and view icons draw into memory or onto a painter that the
 * caller owns. The device-based window overload only gathers its inputs and leaves the arithmetic
 * to the numeric one.
 */
#include "liveview/LivePlotSupport.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/Bitmap32.h"
#include "devices/TCSPCInterface.h"
#include "engine/CountRateAnalysis.h"
#include "foundation/CommonFunctions.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveViewBase.h"
#include "ui/plot/Curve.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/VMRPlot.h"

namespace vsk {

// With a sync rate of 40 MHz and 2 PIE windows, Window is 1 / 80e6 = 12.5 ns, which at 25 ps per
// bin gives N = 500. Without a rate or PIE windows the whole histogram is shown: a highest bin of
// 4095 gives 4096 bins.
TDecayWindow DecayDisplayWindow(double Res, int32_t MaxDTime, double SyncRate, int32_t NumPIEWindows) {
  TDecayWindow w;
  w.Res = Res;
  w.N = MaxDTime + 1;
  w.Window = w.N * Res;
  if (SyncRate > 0 && NumPIEWindows > 0) w.Window = 1.0 / (SyncRate * NumPIEWindows);
  // The limits are applied before rounding, so the cast cannot overflow. They bound N alone;
  // Window keeps its unclamped length.
  if (Res > 0) w.N = static_cast<int32_t>(std::lround(std::min(std::max(w.Window / Res, 2.0), 32767.0)));
  return w;
}

double LiveSyncRate() {
  TTCSPCDevice* d = LiveTCSPC();
  int32_t rate = 0;
  // A failed read counts as an unknown rate, which makes DecayDisplayWindow fall back to the whole
  // histogram.
  if (!d || !d->GetCountRate(0, rate)) return 0;
  return rate;
}

TDecayWindow DecayDisplayWindow(const TCountRateAnalysis& Analysis, int32_t NumPIEWindows) {
  return DecayDisplayWindow(Analysis.DecayResolution(), Analysis.GetMaxDTime(), LiveSyncRate(), NumPIEWindows);
}

TPrefix PrefixFromWindow(double Window) {
  // The negated comparison also catches NaN. Zero has to be stopped here because its logarithm is
  // minus infinity, which cannot be cast to an integer.
  if (!(Window > 0) || !std::isfinite(Window)) return pfNone;
  // One step per factor of 1000, rounded down: 12.5 ns has a log10 of about -7.9, a third of that
  // is -2.6, and the floor -3 selects nano. Windows from 1 s to below 1000 s give 0 and take no
  // prefix.
  switch (static_cast<int32_t>(std::floor(std::log10(Window) / 3))) {
    case -4: return pfPico;
    case -3: return pfNano;
    case -2: return pfMikro;
    case -1: return pfMilli;
    case 1: return pfKilo;
    case 2: return pfMega;
    case 3: return pfGiga;
    case 4: return pfTera;
    case 5: return pfPeta;
    case 6: return pfExa;
    default: return pfNone;
  }
}

// For the values 0, 4, 10, 8, 3 the half height is 5, the first and last points above it are 2 and
// 3, and the width is 1 × Res. Dips between those two points do not matter, and a single point
// above half gives 0.
float HalfMaxWidth(const TCurve& Curve, int32_t Count, double Res) {
  const auto y = Curve.YArray();
  const size_t n = std::min(y.size(), static_cast<size_t>(std::max(Count, 0)));
  double max = 0;
  for (size_t j = 0; j < n; ++j) max = std::max(max, y[j]);
  const double h = max / 2;
  int64_t first = -1, last = -1;
  for (size_t j = 0; j < n; ++j)
    if (y[j] > h) {
      if (first < 0) first = static_cast<int64_t>(j);
      last = static_cast<int64_t>(j);
    }
  return static_cast<float>((last - first) * Res);
}

void DrawFWHMCells(QPainter& Canvas, const QRect& Rect, const std::vector<TColor>& Colors,
                   const std::vector<float>& Values) {
  // Surplus colours or values are ignored.
  const size_t n = std::min(Colors.size(), Values.size());
  int left = Rect.left();
  const QFontMetrics fm = Canvas.fontMetrics();
  Canvas.save();
  for (size_t k = 0; k < n; ++k) {
    const QString text = QString::fromStdString(FormatFixedFloatWithUnit(Values[k], 3, "s"));
    // The text starts 20 pixels into its cell, so the next cell begins exactly where this text
    // ends.
    const int cell = fm.horizontalAdvance(text) + 20;
    Canvas.fillRect(QRect(QPoint(left + 5, Rect.top() + 1), QPoint(left + 14, Rect.bottom() - 1)),
                    ToQColor(Colors[k]));
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawText(left + 20, Rect.top() + fm.ascent(), text);
    left += cell;
  }
  Canvas.restore();
}

// P counts from 0 but an unnamed window is numbered from 1: with two names, P = 2 gives "PIE
// Window 3    Time".
std::string PIEWindowTitle(const std::vector<std::string>& Names, int32_t P) {
  if (Names.empty()) return "Time";
  const std::string which =
      P >= 0 && P < static_cast<int32_t>(Names.size()) ? Names[static_cast<size_t>(P)] : std::to_string(P + 1);
  return "PIE Window " + which + "    Time";
}

// The far edges are computed from the size because QRect::right() and bottom() lie one pixel
// inside: left 10 and width 100 give 110, not 109.
TPlotRect ToPlotRect(const QRect& R) { return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

TShiftState ToShiftState(Qt::KeyboardModifiers Shift) {
  TShiftState state = 0;
  if (Shift & Qt::ShiftModifier) state |= ShiftBit(ssShift);
  if (Shift & Qt::AltModifier) state |= ShiftBit(ssAlt);
  if (Shift & Qt::ControlModifier) state |= ShiftBit(ssCtrl);
  return state;
}

void DrawPlotInto(QPainter& Canvas, TVMRPlot& Plot, const QRect& Rect) {
  Plot.SetDrawRect(ToPlotRect(Rect));
  TPlotCanvas canvas(Canvas, Plot.TextMetrics());
  Plot.DoRedraw(canvas, false);
}

void DrawViewIcon(TLiveViewBase& View, TBitmap32& Icon) {
  if (Icon.IsEmpty()) Icon.SetSize(128, 128, 0xFF000000u);
  // The image wraps the icon's own pixels, so whatever the view paints lands in Icon directly. The
  // size must therefore be set beforehand and not change while the image is in use.
  QImage image(reinterpret_cast<uchar*>(Icon.Bits()), Icon.Width(), Icon.Height(), Icon.Width() * 4,
               QImage::Format_ARGB32);
  View.DrawIconForVMR(image);
  // Painting may change the alpha bytes, so each pixel is made opaque again without touching its
  // colour.
  for (int32_t y = 0; y < Icon.Height(); ++y)
    for (uint32_t* p = Icon.Row(y), *e = p + Icon.Width(); p < e; ++p) *p |= 0xFF000000u;
}

}  // namespace vsk
