// The styles of a script plot: defaults, copies with fonts of their own, and the margin between
// axis bands and plot rectangle.
#include <gtest/gtest.h>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/Box.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"
#include "ui/plot/plotbox/PlotBoxStyles.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

// Checks the style object of the plot box in three steps: its initial values, copying with Assign,
// and the effect of one setting on a drawn box. The style record matters throughout, because
// drawing code reads fonts through pointers in it, and these must point into the object that owns
// the record. The last test takes the measured tick-text height as its unit, so it holds for
// whatever height the font has.
TEST(PlotBoxStyles, StartWithTheDefaults) {
  const TPlotBoxStyles s;
  EXPECT_EQ(s.BackgroundColor(), 0xFFFFFFu);
  EXPECT_EQ(s.BoxFrameWidth(), 10);
  EXPECT_EQ(s.FrameLineWidth(), 1);
  EXPECT_EQ(s.FrameColor(), 0u);
  EXPECT_EQ(s.GridMajorLineWidth(), 1);
  EXPECT_EQ(s.GridMajorColor(), 0xC0C0C0u);
  EXPECT_EQ(s.GridMinorLineWidth(), 1);
  EXPECT_EQ(s.GridMinorColor(), 0xF0F0F0u);
  for (const TFont* f : {&s.TicFont(), &s.LegendFont(), &s.TitleFont()}) {
    EXPECT_EQ(f->Font.family(), QString::fromLatin1(PlotBoxFontFamily));
    EXPECT_EQ(f->Color, clBlack);
  }
  // The record reads the object's own fonts.
  EXPECT_EQ(s.StyleRec().TicFont, &s.TicFont());
  EXPECT_EQ(s.StyleRec().TitleFont, &s.TitleFont());
  EXPECT_EQ(s.StyleRec().LegFont, &s.LegendFont());
}

// Each value set here differs from the default, and the major and minor grid values differ from
// each other, so a setting that is skipped or swapped in Assign shows up.
TEST(PlotBoxStyles, AssignCopiesEverySettingIntoOwnFonts) {
  TPlotBoxStyles source;
  source.SetBackgroundColor(0x102030);
  source.SetTitleFont(DejaVu(11, 0x0000FF));
  source.SetTicFont(DejaVu(7));
  source.SetLegendFont(DejaVu(6));
  source.SetBoxFrameWidth(0);
  source.SetFrameLineWidth(2);
  source.SetFrameColor(0x404040);
  source.SetGridMajorLineWidth(3);
  source.SetGridMajorColor(0x111111);
  source.SetGridMinorLineWidth(4);
  source.SetGridMinorColor(0x222222);
  TPlotBoxStyles copy;
  copy.Assign(source);
  EXPECT_EQ(copy.BackgroundColor(), 0x102030u);
  EXPECT_EQ(copy.TitleFont(), source.TitleFont());
  EXPECT_EQ(copy.TicFont(), source.TicFont());
  EXPECT_EQ(copy.LegendFont(), source.LegendFont());
  EXPECT_EQ(copy.BoxFrameWidth(), 0);
  EXPECT_EQ(copy.FrameLineWidth(), 2);
  EXPECT_EQ(copy.FrameColor(), 0x404040u);
  EXPECT_EQ(copy.GridMajorLineWidth(), 3);
  EXPECT_EQ(copy.GridMajorColor(), 0x111111u);
  EXPECT_EQ(copy.GridMinorLineWidth(), 4);
  EXPECT_EQ(copy.GridMinorColor(), 0x222222u);
  // The record holds pointers, so copying it member by member would leave the copy reading the
  // source's fonts.
  EXPECT_EQ(copy.StyleRec().TitleFont, &copy.TitleFont());
  // A later change of the source's font leaves the copy's as it was.
  source.SetTitleFont(DejaVu(20, 0x00FF00));
  EXPECT_EQ(copy.TitleFont().Font.pointSize(), 11);
  EXPECT_EQ(copy.TitleFont().Color, 0x0000FFu);
}

TEST(PlotBoxStyles, BoxFrameWidthIsTheMarginInTwentiethsOfTheTickTextHeight) {
  auto styles = TestStyles();
  QImage img = WhiteImage(300, 200);
  QPainter p(&img);
  TCanvas canvas(p);
  canvas.SetFont(styles->TicFont());
  // The height must be measured with the tick font set on the canvas, since the expected margins
  // are multiples of it.
  const int32_t h = TH(canvas, "|");
  TBox box;
  box.ClientRect = TRect{0, 0, 300, 200};
  // The margin is width * h / 20: with h = 14, widths 0, 20 and 10 give 0, 14 and 7 pixels.
  for (const auto& [width, margin] :
       {std::pair{0, 0}, std::pair{20, h}, std::pair{10, GuardedRound(h / 2.0)}}) {
    styles->SetBoxFrameWidth(width);
    box.Draw(canvas, styles->StyleRec(), true);
    // The rectangle's right and bottom edges lie outside it, hence the - 1: a margin of 7 puts the
    // left axis start at (7, 192) and the right axis stop at (292, 7).
    EXPECT_EQ(box.AxisLeft().Start, QPoint(margin, 200 - margin - 1)) << width;
    EXPECT_EQ(box.AxisRight().Stop, QPoint(300 - margin - 1, margin)) << width;
  }
}

}  // namespace
}  // namespace vsk::scriptplot
