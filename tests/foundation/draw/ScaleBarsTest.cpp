/*
 * Draws scale bars on white canvases and checks the pixels against the rectangles the drawing
 * functions hand back for pins, labels, eye and lock. Colours and shared bitmaps are made once for
 * the whole suite and released at its end. Nearly all expected positions follow from the text
 * height A, the width of the digit "8" and a margin of 10 at both ends of a bar. The lockable
 * single bar comes first, then the groups that divide one area among several bars.
 */
#include "foundation/draw/ScaleBars.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "foundation/ColorSchemes.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/SharedImages.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

using test::Canvas;
using test::CountPixels;
using test::PixelAt;

// Row y = A is the one sampled most: the strip is 2A high from the top, so this row runs through
// its middle, clear of the frame's top and bottom lines.
class ScaleBars : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share these colours and images, and
  // a change made by one would be seen by the next. MakeColors(0) sets a known colour scheme
  // whatever ran earlier in the same program.
  static void SetUpTestSuite() {
    MakeColors(0);
    LoadImages();
    InitBitmaps();
  }
  static void TearDownTestSuite() { DestroyImages(); }

  // One lockable bar on a 300 × 60 canvas; A is the text height of the test font.
  QImage Bar(const QString& caption, const TMinMaxSet& m, bool locked, TLockableScaleBarRects& rects,
             double share = -1, bool toggles = true, bool pins = true, const QImage* scale = nullptr) {
    // Fills rects and returns the picture. Without further arguments it draws the grey scale with
    // eye, lock and pins, and the share of −1 marks nothing as saturated.
    QImage img = Canvas(300, 60);
    QPainter p(&img);
    p.setFont(test::TestFont());
    // The fixed true after the limits shows the image in the strip; HiddenImageLeavesTheStripBlack
    // passes false in that place.
    DrawLockableImageScaleBar(p, QRect(0, 0, 300, 60), scale ? *scale : GrayScaleBitmap(), caption, m, true,
                              locked, rects, toggles, pins, share);
    return img;
  }
  // Measured when the fixture is built, which is after main has created the application. As a
  // static constant it would be computed before that, when Qt cannot measure fonts yet.
  const int A = QFontMetrics(test::TestFont()).height();
  TMinMaxSet Limits() const {
    TMinMaxSet m;
    // Selects IMin and IMax for the labels. The tests with float limits leave this at its default
    // and set DMin and DMax.
    m.IsInteger = true;
    m.IMin = 0;
    m.IMax = 1000;
    return m;
  }
};

TEST_F(ScaleBars, StripAndLabelsSitWhereTheirRectanglesSay) {
  TLockableScaleBarRects r;
  const QImage img = Bar("Intensity", Limits(), false, r);
  // On the 300 pixel canvas the bar covers columns 10 to 289. The strip with its frame begins at
  // 10 + A, so its image begins at 11 + A.
  test::SaveRender(img, "ScaleBar");
  // The strip runs from A to the end of the narrowed area, 2A high; eye and lock left of it.
  EXPECT_EQ(r.EyeRect, QRect(10, 0, A, A));
  EXPECT_EQ(r.LockRect, QRect(10, A, A, A));
  EXPECT_EQ(PixelAt(img, 10 + A, A), clBlack);  // the strip's black frame
  EXPECT_EQ(PixelAt(img, 289, A), clBlack);
  EXPECT_EQ(PixelAt(img, 290, A), clWhite);                           // outside the bar
  EXPECT_TRUE(test::Near(PixelAt(img, 11 + A + 2, A), clBlack, 12));  // the grey scale starts dark
  EXPECT_TRUE(test::Near(PixelAt(img, 287, A), clWhite, 12));         // and ends white
  // Pins and labels share a row that starts 1.2 A above the bottom of the area.
  EXPECT_EQ(r.MinPinRect, QRect(10 + A, 60 - qRound(1.2 * A), A, A));
  // The label follows its pin: the pin is A wide and a gap of 5 comes after it.
  EXPECT_EQ(r.MinTextRect.left(), 10 + A + A + 5);
  // Written as left plus width because QRect::right() is one less than that sum.
  EXPECT_EQ(r.MaxTextRect.left() + r.MaxTextRect.width(), 290);
  EXPECT_EQ(r.MaxPinRect.left(), r.MaxTextRect.left() - A - 5);
  // The top left pixel of the label is taken as background, as no glyph is expected to reach it.
  EXPECT_EQ(PixelAt(img, r.MinTextRect.left(), r.MinTextRect.top()), StyleColors().EditBackground);
  EXPECT_EQ(PixelAt(img, r.MinPinRect.left(), r.MinPinRect.top()), clBlack);  // the pin badge
}

TEST_F(ScaleBars, SaturatedShareTurnsTheRightEndRed) {
  struct Case {
    double share;
    double redFraction;
  } cases[] = {{0.25, 0.25}, {0.5, 0.5}, {0.99, 0.99}, {1.0, 0}, {-0.1, 0}, {0, 0}};
  for (const Case& c : cases) {
    TLockableScaleBarRects r;
    const QImage img = Bar("", Limits(), false, r, c.share);
    // From 10 + A to 290 are 280 − A columns, of which the frame takes 2. With A = 14, for
    // example, 264 remain, and a share of 0.25 should turn 66 of them red.
    const int stripWidth = 280 - A - 2;  // inside the black frame
    // The grey scale has no pure red of its own, so every red pixel in this row marks saturation.
    // Shares of 0 or less and of 1 must give none.
    const int red = CountPixels(img, QRect(0, A, 300, 1), clRed);
    EXPECT_NEAR(red, c.redFraction * stripWidth, 1.0) << c.share;
  }
}

TEST_F(ScaleBars, LockedScaleOffersNoPins) {
  TLockableScaleBarRects locked, open;
  const QImage lockedImg = Bar("", Limits(), true, locked);
  // Drawn only for its rectangles, which tell where the pins would be if the scale were open.
  Bar("", Limits(), false, open);
  // A pin that is not offered is moved to OffCanvas; the loop below proves that no point of the
  // canvas lies in either rectangle.
  EXPECT_EQ(locked.MinPinRect.topLeft(), QPoint(OffCanvas, OffCanvas));
  EXPECT_EQ(locked.MaxPinRect.topLeft(), QPoint(OffCanvas, OffCanvas));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x)
      ASSERT_FALSE(locked.MinPinRect.contains(x, y) || locked.MaxPinRect.contains(x, y));
  // No badge where the pin would be, and the minimum moves to the strip's edge.
  EXPECT_EQ(PixelAt(lockedImg, open.MinPinRect.left() + 1, open.MinPinRect.top() + 1),
            StyleColors().EditBackground);
  // Without a pin the label loses the offset of A + 5 that it has on an open bar.
  EXPECT_EQ(locked.MinTextRect.left(), 10 + A);
}

TEST_F(ScaleBars, CaptionIsDrawnOnlyWhenItFits) {
  TLockableScaleBarRects r;
  const QImage none = Bar("", Limits(), false, r);
  // 200 letters cannot fit, and the picture must then equal the one without a caption in every
  // pixel.
  const QImage wide = Bar(QString(200, QLatin1Char('W')), Limits(), false, r);
  const QImage fits = Bar("ns", Limits(), false, r);
  EXPECT_EQ(wide, none);
  EXPECT_NE(fits, none);
  const int y = 60 - qRound(1.2 * A);
  EXPECT_EQ(fits.copy(0, 0, 60, 60), none.copy(0, 0, 60, 60));
  // The strip's middle is (10 + A + 290) / 2, for example 157 with A = 14, which lies inside the
  // compared columns 140 to 159.
  EXPECT_NE(fits.copy(140, y, 20, A), none.copy(140, y, 20, A));  // centred on the strip
}

// On a narrow bar the caption makes way for the limits' labels and pins: it lies between them,
// cut short where it must, and is left out where nothing of it fits; a caption that clears them
// stays centred on the strip.
TEST_F(ScaleBars, TheCaptionNeverLiesOnTheLimitsOrTheirPins) {
  TMinMaxSet m;
  m.DMin = 2.79;
  m.DMax = 50.9;
  // Like Bar, but with a free canvas width, the rainbow scale and float limits.
  const auto bar = [&](int Width, const QString& Caption, TLockableScaleBarRects& R) {
    QImage img = Canvas(Width, 60);
    QPainter p(&img);
    p.setFont(test::TestFont());
    DrawLockableImageScaleBar(p, QRect(0, 0, Width, 60), RainbowScaleBitmap(), Caption, m, true, false, R, true,
                              true);
    return img;
  };
  const struct {
    int Width;
    const char* Caption;
    bool Drawn;
  } cases[] = {{155, "Lifetime [ns]", true}, {200, "Lifetime [ns]", true}, {400, "Lifetime [ns]", true},
               {155, "ns", true},            {90, "Lifetime [ns]", false}};
  const int w8 = QFontMetrics(test::TestFont()).horizontalAdvance("8");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " " + c.Caption);
    TLockableScaleBarRects r, none;
    // The two renders differ in nothing but the caption, so comparing them finds its pixels
    // without knowing its colour or position.
    const QImage with = bar(c.Width, c.Caption, r), without = bar(c.Width, "", none);
    // The caption's pixels: where the two pictures differ, all in the text row between the limits.
    QRect caption;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < c.Width; ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) caption |= QRect(x, y, 1, 1);
    EXPECT_EQ(!caption.isNull(), c.Drawn);
    // A caption that was left out has no position to check. The line before has already compared
    // this with what the case expects.
    if (caption.isNull()) continue;
    for (const QRect& taken : {r.MinPinRect, r.MinTextRect, r.MaxPinRect, r.MaxTextRect})
      EXPECT_FALSE(caption.intersects(taken)) << caption.x() << "+" << caption.width();
    // On an open bar the minimum's pin begins at the strip's left edge and the maximum's label
    // ends at its right edge, so their mean is the middle of the strip.
    const int centre = (r.MinPinRect.left() + r.MaxTextRect.right() + 1) / 2;
    // Only the widest bar must have a centred caption; on the others it may be shifted to stay
    // clear of the labels.
    if (c.Width == 400) {
      EXPECT_NEAR(caption.center().x(), centre, w8);  // room enough: centred on the strip
    }
  }
}

TEST_F(ScaleBars, FloatLimitsShowTwoDecimals) {
  TMinMaxSet m;
  m.DMin = 0.5;
  m.DMax = 4.25;
  TLockableScaleBarRects r;
  QImage img = Canvas(300, 60);
  QPainter p(&img);
  p.setFont(test::TestFont());
  DrawLockableImageScaleBar(p, QRect(0, 0, 300, 60), RainbowScaleBitmap(), "", m, true, false, r, true, true);
  EXPECT_EQ(r.MaxTextRect.width(), QFontMetrics(test::TestFont()).horizontalAdvance("4.25"));
  // The label is "0.50" and not "0.5": the second decimal is filled with a zero, and the rectangle
  // is exactly as wide as the text.
  EXPECT_EQ(r.MinTextRect.width(), QFontMetrics(test::TestFont()).horizontalAdvance("0.50"));
}

TEST_F(ScaleBars, HiddenImageLeavesTheStripBlack) {
  TLockableScaleBarRects r;
  QImage img = Canvas(300, 60);
  QPainter p(&img);
  p.setFont(test::TestFont());
  DrawLockableImageScaleBar(p, QRect(0, 0, 300, 60), GrayScaleBitmap(), "", Limits(), false, false, r, true,
                            true);
  // Counts the columns inside the frame. All of them must be black, so no part of the scale shows
  // through.
  EXPECT_EQ(CountPixels(img, QRect(11 + A, A, 280 - A - 2, 1), clBlack), 280 - A - 2);
}

TEST_F(ScaleBars, RGBCMYBarsShareTheWidthOfTheShownOnes) {
  const std::array<QString, 6> captions = {"R", "G", "B", "C", "M", "Y"};
  std::array<TOneMinMax, 6> limits;
  for (auto& l : limits) l.Clear();
  std::array<TScaleBarRects, 6> rects;
  {
    QImage img = Canvas(900, 60);
    QPainter p(&img);
    p.setFont(test::TestFont());
    // With no bar shown there is no width to share out: the canvas stays white and each rectangle
    // is an empty QRect.
    DrawRGBCMYScaleBars(p, QRect(0, 0, 900, 60), captions, {false, false, false, false, false, false}, limits,
                        rects, true);
    p.end();
    EXPECT_EQ(CountPixels(img, clWhite), 900 * 60);  // nothing drawn
    for (const TScaleBarRects& r : rects)
      for (const QRect& q : {r.MinPinRect, r.MinTextRect, r.MaxPinRect, r.MaxTextRect}) EXPECT_EQ(q, QRect());
  }
  QImage img = Canvas(900, 60);
  QPainter p(&img);
  p.setFont(test::TestFont());
  // Bars 0, 2, 3 and 5 are shown. They close up without gaps, so bar 2 takes the second place and
  // bar 5 the fourth.
  DrawRGBCMYScaleBars(p, QRect(0, 0, 900, 60), captions, {true, false, true, true, false, true}, limits,
                      rects, true);
  p.end();
  test::SaveRender(img, "RGBCMYBars");
  const int w8 = QFontMetrics(test::TestFont()).horizontalAdvance("8");
  // The group is limited to 150 digit widths. If "8" is 7 pixels wide, that is 1050, so the 900 of
  // the canvas count, each part is 225, and the bars start at 10, 235, 460 and 685.
  const int part = qRound(std::min(900, 150 * w8) / 4.0);
  EXPECT_EQ(rects[1].MinTextRect, QRect());
  EXPECT_EQ(rects[4].MinTextRect, QRect());
  EXPECT_EQ(rects[0].MinPinRect.left(), 10);
  EXPECT_EQ(rects[2].MinPinRect.left(), part + 10);
  EXPECT_EQ(rects[3].MinPinRect.left(), 2 * part + 10);
  EXPECT_EQ(rects[5].MinPinRect.left(), 3 * part + 10);
  // Without toggles the strip ends A before the bar: the blue one there bright blue, the
  // yellow one bright yellow.
  EXPECT_TRUE(test::Near(PixelAt(img, 2 * part - 12 - A, A), 0xFF0000, 16));
  EXPECT_TRUE(test::Near(PixelAt(img, 4 * part - 12 - A, A), clYellow, 16));
  // One column past the strip's end, where the bar shows the panel colour.
  EXPECT_EQ(PixelAt(img, 2 * part - 10 - A + 1, A), StyleColors().Panel);
}

TEST_F(ScaleBars, RGBBarsTakeAThirdEach) {
  std::array<TOneMinMax, 3> limits;
  for (auto& l : limits) l.Clear();
  // Gives the third bar a maximum of its own, so the width of its label shows that limits and bars
  // are matched by index.
  limits[2].MaxC = 250;
  std::array<TScaleBarRects, 3> rects;
  QImage img = Canvas(900, 60);
  QPainter p(&img);
  p.setFont(test::TestFont());
  DrawRGBScaleBars(p, QRect(0, 0, 900, 60), {"R", "G", "B"}, limits, rects, false);
  p.end();
  // Here the limit is 75 digit widths. With a digit of 7 pixels that is 525, each part is
  // round(174.8) = 175, and the labels start at 10, 185 and 360.
  const int w = std::min(900, 75 * QFontMetrics(test::TestFont()).horizontalAdvance("8"));
  const int part = qRound(0.333 * w);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rects[i].MinTextRect.left(), i * part + 10) << i;  // no pins
  EXPECT_EQ(rects[2].MaxTextRect.width(), QFontMetrics(test::TestFont()).horizontalAdvance("250"));
  EXPECT_TRUE(test::Near(PixelAt(img, part - 12 - A, A), RGBToColor(255, 0, 0), 16));
  EXPECT_TRUE(test::Near(PixelAt(img, 2 * part - 12 - A, A), RGBToColor(0, 255, 0), 16));
  EXPECT_EQ(PixelAt(img, 3 * part + 5, A), clWhite);  // nothing beyond the three bars
}

TEST_F(ScaleBars, RainbowPairPutsIntensityLeftAndLifetimeRight) {
  TImageMinMax limits;
  limits.MinC = 0;
  limits.MaxC = 5000;
  // In seconds; the factor of 1e9 passed to the draw call turns them into the nanoseconds of the
  // labels, so 4e-9 is shown as "4.00".
  limits.MinFLT = 1e-9;
  limits.MaxFLT = 4e-9;
  TScaleBarRects gray;
  TLockableScaleBarRects rainbow;
  QImage img = Canvas(1200, 60);
  QPainter p(&img);
  p.setFont(test::TestFont());
  DrawRainbowScaleBarsWithLimit(p, QRect(0, 0, 1200, 60), 1e9, "Intensity", "Lifetime", limits, true, false,
                                gray, rainbow, true, 0.5);
  p.end();
  test::SaveRender(img, "RainbowBars");
  const int w = std::min(1200, 75 * QFontMetrics(test::TestFont()).horizontalAdvance("8"));
  // The intensity bar has neither eye nor lock, so its pin stands at the margin itself and not A
  // further right.
  EXPECT_EQ(gray.MinPinRect.left(), 10);
  EXPECT_EQ(rainbow.EyeRect.left(), w / 2 + 10);
  EXPECT_EQ(rainbow.MaxTextRect.width(), QFontMetrics(test::TestFont()).horizontalAdvance("4.00"));
  EXPECT_EQ(gray.MaxTextRect.width(), QFontMetrics(test::TestFont()).horizontalAdvance("5000"));
  // The share of 0.5 belongs to the intensity bar alone. The lifetime half, checked next, must
  // contain no pure red.
  EXPECT_GT(CountPixels(img, QRect(0, A, w / 2, 1), clRed), 10);  // the grey bar's saturated half
  EXPECT_EQ(CountPixels(img, QRect(w / 2, A, w / 2, 1), clRed), 0);
}

}  // namespace
}  // namespace vsk
