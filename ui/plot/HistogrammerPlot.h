#pragma once
// Draws a histogrammer into a histogram plot: one marginal curve per X and Y parameter, one
// correlogram field per X/Y pair, the parameters' names and units on the cell axes and unit
// prefixes chosen from the largest marginal values. Callers often draw twice into the same plot,
// the second histogrammer over the first. GUI thread only.

#include "foundation/ColorHelper.h"
#include "foundation/UnitPrefix.h"

namespace vsk {

class THistogrammer;
class THistogramPlot;

// The no-colour value: each marginal curve takes the colour of its parameter.
inline constexpr TColor kNoHistogrammerColor = 0x1FFFFFFF;

// MarginalColor: the colour of every marginal curve (kNoHistogrammerColor: the parameter's);
// ClearFirst: remove the plot's curves and fields first; NoRedraw: rescale only; FieldColor:
// the colour of the fields, 0 for MarginalColor; FieldWhiteColor: the fields' second colour.
void PlotHistogrammer(const THistogrammer& Histogrammer, THistogramPlot& Plot, TColor MarginalColor,
                      bool ClearFirst, bool NoRedraw, TColor FieldColor, TColor FieldWhiteColor);

// The prefix for values up to m: none for m <= 0 or not finite, else by Floor(Log10(m) / 3)
// from pico to exa (none beyond).
TPrefix HistogramPrefix(double m);

}  // namespace vsk
