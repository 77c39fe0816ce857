#pragma once
// The look of a script plot: background, axis frame, grid colours and pen widths, and the fonts
// of titles, tick labels and the legend. Every drawing operation of the script plots receives
// the record TStyleRec; TPlotBoxStyles owns one with its three fonts.

#include <cstdint>

#include "foundation/ColorHelper.h"
#include "ui/plot/plotbox/Canvas.h"

namespace vsk::scriptplot {

// The face of the plot fonts ("arial" of the instrument's software).
inline constexpr const char* PlotBoxFontFamily = "Liberation Sans";

// The record refers to fonts it does not own: a copy shares the fonts of the TPlotBoxStyles it
// came from.
struct TStyleRec {
  TColor BackgroundColor = clWhite;
  TFont* TitleFont = nullptr;
  TFont* TicFont = nullptr;
  TFont* LegFont = nullptr;
  // Margin between the axis bands and the plot rectangle, in twentieths of the tick font's
  // text height.
  int32_t BoxFrameWidth = 10;
  int32_t FrameLineWidth = 1;
  TColor FrameColor = clBlack;
  int32_t GridMajorLineWidth = 1;
  TColor GridMajorColor = 0xC0C0C0;
  int32_t GridMinorLineWidth = 1;
  TColor GridMinorColor = 0xF0F0F0;
};

class TPlotBoxStyles {
 public:
  // Fonts of the plot font family at the default size, black; the colours and widths of the
  // record's defaults.
  TPlotBoxStyles();
  TPlotBoxStyles(const TPlotBoxStyles&) = delete;
  TPlotBoxStyles& operator=(const TPlotBoxStyles&) = delete;

  // Every setting through its setter; the fonts are copied into the own fonts.
  void Assign(const TPlotBoxStyles& Styles);

  // The record as drawing reads it; its fonts are the own fonts of this object.
  const TStyleRec& StyleRec() const { return FStyleRec; }

  TColor BackgroundColor() const { return FStyleRec.BackgroundColor; }
  void SetBackgroundColor(TColor Value) { FStyleRec.BackgroundColor = Value; }
  // The own fonts; writing copies the given font's settings into them.
  const TFont& TitleFont() const { return FTitleFont; }
  void SetTitleFont(const TFont& Value) { FTitleFont = Value; }
  const TFont& TicFont() const { return FTicFont; }
  void SetTicFont(const TFont& Value) { FTicFont = Value; }
  const TFont& LegendFont() const { return FLegendFont; }
  void SetLegendFont(const TFont& Value) { FLegendFont = Value; }
  int32_t BoxFrameWidth() const { return FStyleRec.BoxFrameWidth; }
  void SetBoxFrameWidth(int32_t Value) { FStyleRec.BoxFrameWidth = Value; }
  int32_t FrameLineWidth() const { return FStyleRec.FrameLineWidth; }
  void SetFrameLineWidth(int32_t Value) { FStyleRec.FrameLineWidth = Value; }
  TColor FrameColor() const { return FStyleRec.FrameColor; }
  void SetFrameColor(TColor Value) { FStyleRec.FrameColor = Value; }
  int32_t GridMajorLineWidth() const { return FStyleRec.GridMajorLineWidth; }
  void SetGridMajorLineWidth(int32_t Value) { FStyleRec.GridMajorLineWidth = Value; }
  TColor GridMajorColor() const { return FStyleRec.GridMajorColor; }
  void SetGridMajorColor(TColor Value) { FStyleRec.GridMajorColor = Value; }
  int32_t GridMinorLineWidth() const { return FStyleRec.GridMinorLineWidth; }
  void SetGridMinorLineWidth(int32_t Value) { FStyleRec.GridMinorLineWidth = Value; }
  TColor GridMinorColor() const { return FStyleRec.GridMinorColor; }
  void SetGridMinorColor(TColor Value) { FStyleRec.GridMinorColor = Value; }

 private:
  TFont FTicFont, FLegendFont, FTitleFont;
  TStyleRec FStyleRec;
};

}  // namespace vsk::scriptplot
