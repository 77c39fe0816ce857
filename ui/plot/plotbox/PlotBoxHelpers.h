#pragma once
// The free drawing helpers of the script plots, shared by axes, plot areas and the plot-box
// control: the guarded conversion of computed values to pixels, the digit-by-digit number text,
// turned text, lines and bars clipped to a rectangle, text sizes, marked-up names and the
// colour helpers.

#include <QPoint>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/plot/plotbox/Canvas.h"

namespace vsk::scriptplot {

// The help context the plot box gives its pop-up menu.
inline int32_t PlotPopupHelpContext = 81920;

// The nearest integer (halves to the even neighbour); 0 for NaN and for values beyond
// ±2147483647, so that a bad value lands somewhere harmless instead of stopping a drawing.
inline int32_t GuardedRound(double Value) {
  if (std::isnan(Value) || Value > 2147483647.0 || Value < -2147483647.0) return 0;
  // rint rounds as nearbyint does and compiles inline.
  return static_cast<int32_t>(std::rint(Value));
}

// x with Count decimals (a negative count counts as 0), rounded half up on the digit after the
// last one, never in exponent notation: "NaN" for NaN, empty for a magnitude of 1e100 or more.
// A negative value keeps its sign when it rounds to zero ("-0.00").
std::string RoundToStr(double x, int32_t Count);
// The decimals that show the step exactly: RoundToStr(Step, 5) up to its last digit other than 0.
int32_t LabelDecimals(double Step);
// The decimal separator of the number texts.
char DecimalSeparator();

// The text at (x, y), turned counter-clockwise by Angle degrees, not clipped.
void RotOut(TCanvas& Canvas, int32_t x, int32_t y, int32_t Angle, std::string_view Text);

// The segment cut to R (left and top inclusive, right and bottom exclusive for a segment wholly
// inside). A segment inside continues the chain (moving first when PenUp is set, which it
// clears); a cut segment is drawn on its own and sets PenUp; a segment beyond one edge draws
// nothing and leaves PenUp alone.
void ClipLine(TCanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R, bool& PenUp);
// The bar (outlined and filled rectangle) cut to R, whose right and bottom edges it may cover.
void ClipBar(TCanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R);

// The size of the text in the canvas font.
int32_t TW(const TCanvas& Canvas, std::string_view Text);
int32_t TH(const TCanvas& Canvas, std::string_view Text);

// The name in the subscript mark-up, left-aligned in R in the colour, upward when Vertical.
void ParamNameOut(std::string_view Text, TCanvas& Canvas, const TRect& R, TColor Color, bool Vertical);
// The width of a name in the brace mark-up: "{G…}" in the symbol font, "{^…}" and "{_…}" at 0.6
// of the size, the marks themselves not counted.
int32_t ParamNameWidth(std::string_view Text, TCanvas& Canvas);

// A × p + B × (1 − p) per channel, p = Percent / 100: the program's colour mix, with which
// strips and markers are tinted.
using vsk::InterpolCol;

// The colour scheme sampled at x in 0 … 1 between its neighbouring colours, their brightness
// (the length of the (r, g, b) vector) blended with the same weights so that a gradient does not
// dip between two colours: black without colours or for an x that is not finite, the first
// colour from x ≤ 0, the last from x ≥ 1. Computed in single precision.
TColor SchemeCol(float x, std::span<const TColor> Colors);

// A colour scheme prepared for many samples, as fields colour every value through it.
class TSchemeTable {
 public:
  explicit TSchemeTable(std::span<const TColor> Colors);
  // SchemeCol(x, Colors).
  TColor operator()(float x) const;

 private:
  std::vector<TColor> FColors;
  std::vector<float> FLengths;
};

}  // namespace vsk::scriptplot
