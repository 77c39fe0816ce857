/*
 * Sets up a plot style with three equal black default fonts and copies one style into another
 * through the setters.
 */
#include "ui/plot/plotbox/PlotBoxStyles.h"

#include <QString>

namespace vsk::scriptplot {

namespace {

// The platform's default size of a new font.
constexpr int kDefaultFontPointSize = 8;

TFont DefaultFont() {
  TFont f;
  f.Font = QFont(QString::fromLatin1(PlotBoxFontFamily), kDefaultFontPointSize);
  f.Color = clBlack;
  return f;
}

}  // namespace

TPlotBoxStyles::TPlotBoxStyles()
    : FTicFont(DefaultFont()), FLegendFont(DefaultFont()), FTitleFont(DefaultFont()) {
  // The record points at this object's own font members, so a font changed by a setter shows in
  // StyleRec() at once.
  FStyleRec.TitleFont = &FTitleFont;
  FStyleRec.TicFont = &FTicFont;
  FStyleRec.LegFont = &FLegendFont;
}

// Copying the record whole would bring along its font pointers, which lead to the fonts of Styles.
void TPlotBoxStyles::Assign(const TPlotBoxStyles& Styles) {
  if (&Styles == this) return;
  SetBackgroundColor(Styles.BackgroundColor());
  SetTitleFont(Styles.TitleFont());
  SetTicFont(Styles.TicFont());
  SetLegendFont(Styles.LegendFont());
  SetBoxFrameWidth(Styles.BoxFrameWidth());
  SetFrameLineWidth(Styles.FrameLineWidth());
  SetFrameColor(Styles.FrameColor());
  SetGridMajorLineWidth(Styles.GridMajorLineWidth());
  SetGridMajorColor(Styles.GridMajorColor());
  SetGridMinorLineWidth(Styles.GridMinorLineWidth());
  SetGridMinorColor(Styles.GridMinorColor());
}

}  // namespace vsk::scriptplot
