#pragma once
// What the plot-drawn live views share: the display window of a decay (one PIE window of the sync
// period, or the whole histogram), the x prefix that suits a window, the half-maximum width of a
// curve, the status cells of those widths, and drawing a plot straight onto a view's buffer.

#include <QRect>
#include <qnamespace.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "foundation/UnitPrefix.h"
#include "ui/plot/PlotBox.h"

class QPainter;

namespace vsk {

class TBitmap32;
class TCountRateAnalysis;
class TCurve;
class TLiveViewBase;
class TVMRPlot;

struct TDecayWindow {
  double Res = 0;     // seconds per decay bin
  int32_t N = 0;      // bins shown
  double Window = 0;  // seconds shown
};
// Res and the highest decay bin of the histogram, the sync rate (counts per second, 0 when
// unknown) and the PIE windows of one sync period.
TDecayWindow DecayDisplayWindow(double Res, int32_t MaxDTime, double SyncRate, int32_t NumPIEWindows);
// The same from the count-rate analysis and the sync input of the current TCSPC device.
TDecayWindow DecayDisplayWindow(const TCountRateAnalysis& Analysis, int32_t NumPIEWindows);
// The sync rate of the current TCSPC device (input 0); 0 without one.
double LiveSyncRate();

TPrefix PrefixFromWindow(double Window);
// (last − first) × Res over the first Count points above half the curve's largest y; 0 when none.
float HalfMaxWidth(const TCurve& Curve, int32_t Count, double Res);
// One cell per value: a square in its colour and the width in seconds with an SI prefix.
void DrawFWHMCells(QPainter& Canvas, const QRect& Rect, const std::vector<TColor>& Colors,
                   const std::vector<float>& Values);
// "Time" without names, else "PIE Window " and the name of window p (or p + 1), then "    Time".
std::string PIEWindowTitle(const std::vector<std::string>& Names, int32_t P);

TPlotRect ToPlotRect(const QRect& R);
// The plots' shift state of Qt's keyboard modifiers.
TShiftState ToShiftState(Qt::KeyboardModifiers Shift);
// Lays the plot out in the rectangle and draws it onto the painter's device.
void DrawPlotInto(QPainter& Canvas, TVMRPlot& Plot, const QRect& Rect);
// The view's icon into a stored object's icon (128 × 128 when it has none yet).
void DrawViewIcon(TLiveViewBase& View, TBitmap32& Icon);

}  // namespace vsk
