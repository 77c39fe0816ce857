// The overview map as painted: entries at their place and size with the current measurement over
// its veil, the overlay blend, spot markers, selections with their arrows, the scale bar, the
// frame with ticks and labels, ruler and cross-hair, and the saved view image, read as pixels.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <memory>

#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "platform/Rounding.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/overview/OverviewTestSupport.h"

namespace vsk::test {
namespace {

using overview::TBitmapEntry;
using overview::TCameraEntry;
using overview::TMeasEntry;
using overview::TObjectEntry;

// QImage::pixel returns opaque alpha for a Format_RGB32 image, so a constant without the leading
// ff would match no pixel.
constexpr QRgb kBlackPx = 0xff000000, kWhitePx = 0xffffffff, kRedPx = 0xffff0000;

// QRect::right() and bottom() name the last pixel inside, hence the <= in the loops. Clipping to
// the image first keeps pixel() within its valid coordinates, and an area wholly outside counts 0.
int Count(const QImage& img, const QRect& area, QRgb c) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) == c;
  return n;
}
int Count(const QImage& img, QRgb c) {
  return Count(img, img.rect(), c);
}
// Joins the matching pixels one by one, starting from a null rectangle, which adds nothing to a
// union. With no match the result stays null, so callers test isEmpty() before they trust its
// edges.
QRect Bounds(const QImage& img, const QRect& area, QRgb c) {
  QRect b;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.pixel(x, y) == c) b |= QRect(x, y, 1, 1);
  return b;
}
// Alpha is not compared; the tolerance is per channel and inclusive.
bool NearRgb(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A sub-entry of one colour over the rectangle (µm); a camera entry is an overlay.
std::unique_ptr<TObjectEntry> Picture(TMapRect Um, QRgb Colour, bool Camera = false, QSize Size = {8, 8}) {
  // Both branches are held as TBitmapEntry so that the lines below can fill either kind alike.
  std::unique_ptr<TBitmapEntry> e =
      Camera ? std::make_unique<TCameraEntry>() : std::make_unique<TBitmapEntry>();
  e->ObjectRect() = {U(Um.Left), U(Um.Top), U(Um.Right), U(Um.Bottom)};
  // The bitmap is stretched over the entry's rectangle, so with a single colour its pixel size
  // does not affect what the tests read. A QImage built from a size has undefined content until it
  // is filled.
  e->FullBitmap() = QImage(Size, QImage::Format_RGB32);
  e->FullBitmap().fill(Colour);
  return e;
}

class OverviewPaintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Panel.LabelFont = TestFont();
    // 100 µm over the 400-pixel map makes 4 pixels per µm. The pixel positions expected below rest
    // on this factor unless a test assigns another view: 10 µm lies at pixel 40.
    Panel.SetViewRect({0, 0, U(100), U(100)});
    // The map fills the whole canvas, as after a paint of a 400-pixel map at the origin.
    Panel.Map().OverviewRect = QRect(0, 0, 400, 400);
  }
  // The menu takes ownership through release(); the returned pointer is only borrowed and stays
  // usable while the panel keeps the entry. Index -1 appends, so the first measurement added has
  // index 0 and the next 1.
  TMeasEntry* AddMeas(std::vector<std::unique_ptr<TObjectEntry>> Subs) {
    auto m = std::make_unique<TMeasEntry>();
    for (auto& s : Subs) m->InitEntry(std::move(s), "s");
    // Taken before release(), after which m.get() would be null.
    TMeasEntry* raw = m.get();
    Panel.MainMenu()->AddEntry(-1, m.release());
    return raw;
  }
  QImage Draw() {
    QImage img(400, 400, QImage::Format_RGB32);
    // Grey is none of the expected colours, so a pixel the draw leaves untouched fails a check for
    // black instead of passing by chance.
    img.fill(Qt::gray);
    Panel.DrawOverView(img, Panel.ViewRect());
    return img;
  }
  // A braced list would have to copy its elements, which unique_ptr forbids, so the vector is
  // filled by a move.
  static std::vector<std::unique_ptr<TObjectEntry>> One(std::unique_ptr<TObjectEntry> e) {
    std::vector<std::unique_ptr<TObjectEntry>> v;
    v.push_back(std::move(e));
    return v;
  }

  // Google Test builds a new fixture object for each test, so entries, selections and flags set on
  // the panel do not carry over to the next one.
  TOverviewPanel Panel;
};

TEST_F(OverviewPaintingTest, AnEmptyMapIsBlackWithAScaleBarOfOneDigit) {
  const QImage img = Draw();
  SaveRender(img, "overview_empty_map");
  // 100 µm over 400 pixels: a bar of 20 µm, 80 pixels long and two thick, a tenth in and up.
  EXPECT_EQ(Bounds(img, img.rect(), kWhitePx).bottom(), 361);
  const QRect bar(40, 360, 80, 2);
  EXPECT_EQ(Count(img, bar, kWhitePx), 160);
  EXPECT_EQ(img.pixel(39, 360), kBlackPx);
  EXPECT_EQ(img.pixel(120, 360), kBlackPx);
  // The search area ends at row 358, above the bar, so only white pixels of the label are found.
  const QRect label = Bounds(img, QRect(0, 0, 400, 359), kWhitePx);
  ASSERT_FALSE(label.isEmpty()) << "the label above the bar";
  EXPECT_NEAR(label.center().x(), 80, 3) << "centred on the bar";
  EXPECT_LT(label.bottom(), 360);
  EXPECT_GT(label.top(), 330);
  // Everything else is black.
  const QRect text(30, 330, 100, 30);
  int stray = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x)
      stray += !bar.contains(x, y) && !text.contains(x, y) && img.pixel(x, y) != kBlackPx;
  EXPECT_EQ(stray, 0);
  // Draw() calls DrawOverView directly and leaves this rectangle alone; the frame test finds it
  // set after MainDrawEvent.
  EXPECT_TRUE(Panel.FScaleRect.isEmpty()) << "an export keeps the screen's grab area";
}

// The pixel counts stand for these bars: 20 µm of 100, 1 of 4, 0.1 of 0.4, 9 of 36, 300 of 1000
// and 10 of 44. The last is 10 / 44 x 400 = 90.9 pixels, hence the tolerance of 1. Note that 100
// and 1000 do not get the same leading digit.
TEST_F(OverviewPaintingTest, TheScaleBarTakesOneSignificantDigit) {
  struct Case {
    float ViewUm;
    int Pixels;
  } cases[] = {{100, 80}, {4, 100}, {0.4f, 100}, {36, 100}, {1000, 120}, {44, 91}};
  for (const Case& c : cases) {
    Panel.Map().AssignViewRect({0, 0, U(c.ViewUm), U(c.ViewUm)});
    const QImage img = Draw();
    SaveRender(img, "overview_scale_" + std::to_string(int(c.ViewUm * 10)));
    EXPECT_NEAR(Count(img, QRect(0, 360, 400, 1), kWhitePx), c.Pixels, 1) << c.ViewUm;
  }
  // Left equals right, so no scale from µm to pixels exists from which a bar could be sized.
  Panel.Map().AssignViewRect({U(5), 0, U(5), U(100)});
  EXPECT_EQ(Count(Draw(), kWhitePx), 0) << "a view without width has no bar";
}

TEST_F(OverviewPaintingTest, EntriesLieAtTheirPlaceAndTheFirstOnTop) {
  // In pixels the red entry covers x 40 to 119 and the blue one x 80 to 199, both y 80 to 239. So
  // x = 45 meets red alone, 100 both, and 150 blue alone.
  AddMeas(One(Picture({10, 20, 30, 60}, kRedPx)));
  AddMeas(One(Picture({20, 20, 50, 60}, 0xff0000ff)));
  QImage img = Draw();
  SaveRender(img, "overview_entries");
  EXPECT_EQ(img.pixel(45, 100), kRedPx);
  EXPECT_EQ(img.pixel(100, 100), kRedPx) << "the first entry lies over the second";
  EXPECT_EQ(img.pixel(150, 100), 0xff0000ffu);
  EXPECT_EQ(img.pixel(45, 78), kBlackPx);
  EXPECT_EQ(img.pixel(45, 79), kWhitePx) << "the border one pixel outside";
  EXPECT_EQ(img.pixel(39, 100), kWhitePx);

  Panel.MenuShowBorders()->setChecked(false);
  img = Draw();
  EXPECT_EQ(img.pixel(45, 79), kBlackPx) << "borders hidden";
  EXPECT_EQ(img.pixel(40, 80), kRedPx);
  // The last pixel inside is 30 x 4 - 1 = 119 across and 60 x 4 - 1 = 239 down; row 240 is already
  // outside.
  EXPECT_EQ(img.pixel(119, 239), kRedPx);
  EXPECT_EQ(img.pixel(40, 240), kBlackPx);
}

// Worked through for the red entry: its red channel of 255 becomes 48 + 63 = 111, while green and
// blue at 0 become 48. The green entry covers x 240 to 319, so its border lies in row 79.
TEST_F(OverviewPaintingTest, TheCurrentMeasurementStandsOverAVeil) {
  AddMeas(One(Picture({10, 20, 30, 60}, kRedPx)));
  TMeasEntry* second = AddMeas(One(Picture({60, 20, 80, 60}, 0xff00ff00)));
  // This picks the sub-entry within the measurement, the next line the measurement within the
  // panel. The orange frame checked below belongs to the former.
  second->SetItemIndex(0);
  Panel.SetItemIndex(1);
  ASSERT_EQ(Panel.GetItemIndex(), 1);
  QImage img = Draw();
  SaveRender(img, "overview_veil");
  // Each channel c under the veil becomes 48 + c x 63/255.
  EXPECT_TRUE(NearRgb(img.pixel(80, 100), qRgb(111, 48, 48), 1)) << std::hex << img.pixel(80, 100);
  EXPECT_TRUE(NearRgb(img.pixel(200, 300), qRgb(48, 48, 48), 1)) << "the empty map too";
  EXPECT_EQ(img.pixel(280, 100), 0xff00ff00u) << "the current one unveiled";
  EXPECT_EQ(img.pixel(280, 79), 0xffff5616u) << "its selected sub-entry framed in orange";

  Panel.FDrawGrayLayer = false;
  img = Draw();
  EXPECT_EQ(img.pixel(80, 100), kRedPx);
  // A camera image as the first sub-entry takes no veil.
  Panel.FDrawGrayLayer = true;
  Panel.SetItemIndex(-1);
  TMeasEntry* cam = AddMeas(One(Picture({60, 70, 80, 90}, 0xff808080, true)));
  // The index is looked up from the entry, so the check does not depend on where the menu placed
  // it.
  Panel.SetItemIndex(Panel.MainMenu()->IndexOf(cam));
  EXPECT_EQ(Draw().pixel(80, 100), kRedPx);
}

// The overlay is scaled by (255 - FOverlay) / 255 and then added per channel, stopping at 255. At
// 0, red is 200 + 100, capped to 255; at 127, 100 x 128 / 255 gives 50, so red is 250; at 255
// nothing of it is left. 400 acts like 255. Column 50 has the scan image only, 150 both, 250 the
// overlay only.
TEST_F(OverviewPaintingTest, TheOverlayIsDimmedAndTheScanImagesAdded) {
  AddMeas(One(Picture({0, 0, 50, 100}, qRgb(200, 0, 0))));
  AddMeas(One(Picture({25, 0, 75, 100}, qRgb(100, 100, 100), true)));
  struct Case {
    uint32_t Overlay;
    QRgb Both, OverlayOnly;
  } cases[] = {{0, qRgb(255, 100, 100), qRgb(100, 100, 100)},
               {127, qRgb(250, 50, 50), qRgb(50, 50, 50)},
               {255, qRgb(200, 0, 0), qRgb(0, 0, 0)},
               {400, qRgb(200, 0, 0), qRgb(0, 0, 0)}};
  for (const Case& c : cases) {
    Panel.FOverlay = c.Overlay;
    // Cleared before each draw so that the check at the end proves the draw itself sets it, even
    // when the overlay is dimmed to nothing.
    Panel.FOverlayVisible = false;
    const QImage img = Draw();
    EXPECT_EQ(img.pixel(150, 200), c.Both) << c.Overlay;
    EXPECT_EQ(img.pixel(250, 200), c.OverlayOnly) << c.Overlay;
    EXPECT_EQ(img.pixel(50, 200), qRgb(200, 0, 0)) << "no overlay there: " << c.Overlay;
    EXPECT_TRUE(Panel.FOverlayVisible);
  }
}

TEST_F(OverviewPaintingTest, EntriesWithoutPictureAreSpotsOrBorders) {
  auto point = std::make_unique<TObjectEntry>();
  // Left equals right and top equals bottom, which makes this a point at pixel (200, 200); the
  // line below has no width but keeps its height.
  point->ObjectRect() = {U(50), U(50), U(50), U(50)};
  auto line = std::make_unique<TObjectEntry>();
  line->ObjectRect() = {U(25), U(10), U(25), U(40)};
  std::vector<std::unique_ptr<TObjectEntry>> subs;
  subs.push_back(std::move(point));
  subs.push_back(std::move(line));
  AddMeas(std::move(subs));
  QImage img = Draw();
  // A cross for the point (the 0.3 µm spot is under 5 pixels): white heart, black rim.
  EXPECT_EQ(img.pixel(200, 197), kWhitePx);
  EXPECT_EQ(img.pixel(201, 197), kBlackPx);
  EXPECT_EQ(img.pixel(197, 200), kWhitePx);
  EXPECT_EQ(img.pixel(197, 199), kBlackPx);
  // The line of no width is two pixels wide: its border is 4 apart.
  EXPECT_EQ(img.pixel(99, 100), kWhitePx);
  EXPECT_EQ(img.pixel(102, 100), kWhitePx);
  EXPECT_EQ(img.pixel(100, 100), kBlackPx);

  // Deep in, the spot is a double circle of 60 pixels' radius about its centre.
  Panel.Map().AssignViewRect({U(49.5f), U(49.5f), U(50.5f), U(50.5f)});
  // The view is now 1 µm wide, or 400 pixels per µm, so the 0.3 µm spot is 120 pixels across: its
  // top is at 200 - 60 = 140 and its right at 260.
  img = Draw();
  EXPECT_EQ(img.pixel(200, 200), kBlackPx);
  EXPECT_EQ(img.pixel(200, 140), kWhitePx);
  EXPECT_EQ(img.pixel(260, 200), kWhitePx);
  EXPECT_EQ(img.pixel(200, 138), kBlackPx);
}

TEST_F(OverviewPaintingTest, ADeepZoomDrawsTheVisiblePartOfAnEntry) {
  // 2 x 2 pixels of four colours over 10 µm; the view shows 1 nm of the upper-left one's corner.
  auto e = std::make_unique<TBitmapEntry>();
  e->ObjectRect() = {0, 0, U(10), U(10)};
  e->FullBitmap() = QImage(2, 2, QImage::Format_RGB32);
  e->FullBitmap().setPixel(0, 0, kRedPx);
  e->FullBitmap().setPixel(1, 0, 0xff00ff00);
  e->FullBitmap().setPixel(0, 1, 0xff0000ff);
  e->FullBitmap().setPixel(1, 1, kWhitePx);
  std::vector<std::unique_ptr<TObjectEntry>> v;
  v.push_back(std::move(e));
  AddMeas(std::move(v));
  Panel.MenuShowBorders()->setChecked(false);
  // The view is centred on 5 µm, where the four source pixels meet, so each fills one quarter of
  // the canvas. At this scale the whole entry would be 4,000,000 pixels wide, which is why only
  // the visible part can be scaled.
  Panel.Map().AssignViewRect({U(4.9995f), U(4.9995f), U(5.0005f), U(5.0005f)});
  const QImage img = Draw();
  EXPECT_EQ(img.pixel(100, 100), kRedPx);
  EXPECT_EQ(img.pixel(300, 100), 0xff00ff00u);
  EXPECT_EQ(img.pixel(100, 300), 0xff0000ffu);
  EXPECT_EQ(img.pixel(300, 300), kWhitePx);
}

TEST_F(OverviewPaintingTest, SelectionsOutOfViewGetAnArrowAtTheirBorder) {
  // Bar is a pixel close to the border nearest the selection, and Inside one at the opposite
  // border, which must stay black.
  struct Case {
    const char* Name;
    float X, Y;
    QPoint Bar, Inside;
  } cases[] = {
      {"left", -50, 50, {1, 200}, {398, 200}},
      {"above", 50, -80, {200, 1}, {200, 398}},
      {"below", 50, 200, {200, 398}, {200, 1}},
      {"right", 300, 60, {398, 200}, {1, 200}},
  };
  for (const Case& c : cases) {
    TSelectionEntries& points = Panel.Map().PointSelections();
    // Without this the points of earlier cases would keep their arrows and colour the opposite
    // border.
    points.Clear();
    points.AddPoint(U(c.X), U(c.Y));
    const QImage img = Draw();
    EXPECT_EQ(img.pixel(c.Bar), 0xffff5616u) << c.Name;
    EXPECT_EQ(img.pixel(c.Inside), kBlackPx) << c.Name;
  }
  // In view: the cross with a target ring, no bar.
  Panel.Map().PointSelections().Clear();
  Panel.Map().PointSelections().AddPoint(U(50), U(50));
  const QImage img = Draw();
  EXPECT_EQ(img.pixel(200, 200), kWhitePx);
  EXPECT_EQ(img.pixel(200, 175), kWhitePx) << "the target's spoke";
  EXPECT_EQ(img.pixel(1, 200), kBlackPx);
  // Drawing stores each selection's pixel position in the entry, so this may only be read after
  // Draw().
  EXPECT_EQ(Panel.Map().PointSelections()[0]->PixelRect.topLeft(), QPoint(200, 200));
}

TEST_F(OverviewPaintingTest, TheCurrentImageSelectionIsFramedAndLabelled) {
  TSelectionEntries& images = Panel.Map().ImageSelections();
  images.AddImage(U(10), U(10), U(40), U(30));
  images.AddImage(U(50), U(50), U(90), U(90));
  images.SetItemIndex(1);
  const QImage img = Draw();
  SaveRender(img, "overview_selections");
  EXPECT_EQ(img.pixel(40, 60), kRedPx) << "another one is red";
  EXPECT_EQ(img.pixel(200, 300), 0xffff00ffu) << "the current one fuchsia";
  const TSelectionEntry* cur = images[1];
  EXPECT_EQ(cur->PixelRect, QRect(200, 200, 160, 160));
  const QRect w = cur->GetSelValueRects(sveWidth), h = cur->GetSelValueRects(sveHeight);
  // The rectangle ends at 200 + 160 = 360, and the labels start two pixels beyond it: the width
  // below, the height on the right.
  EXPECT_EQ(w.top(), 362);
  EXPECT_NEAR(w.center().x(), 282, 2);
  EXPECT_EQ(h.left(), 362);
  EXPECT_NEAR(h.center().y(), 282, 2);
  EXPECT_TRUE(images[0]->GetSelValueRects(sveWidth).isEmpty());

  // A rectangle narrower than its label (a bleach area of a few µm): the label stands above it,
  // ending at its right edge, and leaves the rectangle and the height label on its right free.
  images.AddImage(U(20), U(60), U(24), U(64));
  // The label height a paint of the panel sets (a bare draw leaves it 0).
  Panel.TH = static_cast<int32_t>(std::lround(1.2 * QFontMetrics(Panel.LabelFont).height()));
  const QImage small = Draw();
  SaveRender(small, "overview_small_selection");
  // Adding an image also makes it the current one, so ItemIndex() now points to the small
  // rectangle.
  const TSelectionEntry* area = images[images.ItemIndex()];
  const QRect px = area->PixelRect;
  ASSERT_EQ(px, QRect(80, 240, 16, 16));
  // Two pixels are taken off each side so that the frame's own lines are not counted as label.
  const QRect inner = px.adjusted(2, 2, -2, -2);
  EXPECT_EQ(Count(small, inner, 0xffff00ffu), 0) << "no label over the rectangle";
  EXPECT_EQ(Count(small, inner, 0xffffffffu), 0);
  EXPECT_EQ(small.pixel(px.center().x(), px.top()), 0xffff00ffu) << "its top edge shows";
  // The area ends above the rectangle's top edge, and the other images are drawn in red, so the
  // fuchsia found here is the label alone.
  const QRect label = Bounds(small, QRect(0, 0, 400, px.top() - 1), 0xffff00ffu);
  ASSERT_FALSE(label.isEmpty()) << "the label above it";
  EXPECT_LT(label.bottom(), px.top());
  EXPECT_EQ(label.right(), px.left() + px.width() - 1);
  EXPECT_FALSE(label.intersects(area->GetSelValueRects(sveHeight)));

  // Out of view: an arrow aimed at its centre instead.
  images.SetItemIndex(0);
  Panel.Map().AssignViewRect({U(200), 0, U(300), U(100)});
  const QImage away = Draw();
  EXPECT_EQ(away.pixel(1, 100), 0xffff5616u);
  EXPECT_EQ(Count(away, 0xffff00ff), 0);
}

TEST_F(OverviewPaintingTest, ThePanelPaintsFrameTicksAndLabels) {
  QImage img(440, 440 + 3 * 19, QImage::Format_RGB32);
  {
    // The inner block ends the painter before the image is saved and read.
    QPainter p(&img);
    Panel.MainDrawEvent(p, img.rect());
  }
  SaveRender(img, "overview_panel_frame");
  const int th = Panel.TH;
  ASSERT_GT(th, 5);
  // The paint has replaced the rectangle given in SetUp: the map now sits inside a margin of TH
  // pixels.
  const QRect o = Panel.Map().OverviewRect;
  EXPECT_EQ(o.topLeft(), QPoint(th, th));
  EXPECT_EQ(o.width(), 440 - 2 * th);
  const QRgb border = Panel.palette().color(QPalette::Dark).rgb();
  EXPECT_EQ(img.pixel(o.left() - 1, o.top() + o.height() / 3), border) << "the frame";
  EXPECT_EQ(img.pixel(o.left(), o.top() + 3), kBlackPx) << "the map inside it";
  EXPECT_NEAR(Panel.XIncrement * 1e6, 10, 1e-4) << "ten ticks over 100 µm";
  // A tick at every 10 µm above and below the map.
  for (int k = 1; k < 10; ++k) {
    const int x = o.left() + RoundToInt32(o.width() * k / 10.0);
    EXPECT_EQ(img.pixel(x, o.top() + o.height() + 1), border) << k;
    // Three pixels beside a tick the row must show the plain background, sampled at column 3, left
    // of the map.
    EXPECT_EQ(img.pixel(x + 3, o.top() + o.height() + 1), img.pixel(3, o.top() + o.height() + 1)) << k;
  }
  EXPECT_EQ(img.pixel(o.left() + RoundToInt32(o.width() * 0.9), o.top() - 2), border) << "the top ticks";
  EXPECT_EQ(Panel.WidthRect.top(), o.top() + o.height() + 2);
  EXPECT_NEAR(Panel.WidthRect.center().x(), o.center().x() + 2, 2);
  EXPECT_EQ(Panel.HeightRect.left(), o.left() + o.width() + 2);
  EXPECT_EQ(Panel.LeftRect.topLeft(), QPoint(th + 2, 2));
  EXPECT_EQ(Panel.TopRect.left(), 2);
  EXPECT_EQ(Panel.OverlayRect.left(), -1) << "no overlay shown";
  EXPECT_EQ(Panel.FScaleRect.topLeft(), o.topLeft() + QPoint(o.width() / 10, o.height() * 9 / 10 - 5));

  // The increment stays while the view holds 10 to 100 ticks.
  struct Case {
    float ViewUm;
    double Expected;
  } cases[] = {{100, 10}, {1000, 10}, {1010, 100}, {99, 10}, {90, 10}};
  // With an increment of 10, a view of 100 holds 10 ticks and one of 1000 holds 100, so both keep
  // it. 1010 would need 101, so it goes to 100. 99 and 90 hold fewer than 10 ticks, yet still come
  // out at 10.
  for (const Case& c : cases) {
    // The panel keeps its increment from one paint to the next, so each case has to start from the
    // same value.
    Panel.XIncrement = U(10);
    Panel.Map().AssignViewRect({0, 0, U(c.ViewUm), U(c.ViewUm)});
    // Declared inside the loop so that it ends with each pass; an image takes only one active
    // painter at a time.
    QPainter p(&img);
    Panel.MainDrawEvent(p, img.rect());
    EXPECT_NEAR(Panel.XIncrement * 1e6, c.Expected, 1e-3) << c.ViewUm;
  }
  EXPECT_EQ(Panel.CalcAxisIncrement(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST_F(OverviewPaintingTest, RulerAndCrossHairFollowTheMouse) {
  Panel.FShowCoords = true;
  Panel.FCurCoord = QPoint(100, 300);
  QImage img = Draw();
  // Xor of blue with black gives pure blue. Each hair is read well away from the crossing at (100,
  // 300), so one cannot stand in for the other.
  EXPECT_EQ(img.pixel(250, 300), 0xff0000ffu) << "the horizontal hair, xor on black";
  EXPECT_EQ(img.pixel(100, 200), 0xff0000ffu) << "the vertical one";
  Panel.FShowCoords = false;
  Panel.FShowLineal = true;
  Panel.FStartMouse = QPoint(50, 50);
  Panel.FCurCoord = QPoint(350, 50);
  img = Draw();
  EXPECT_EQ(img.pixel(300, 50), kWhitePx) << "the ruler";
  EXPECT_EQ(img.pixel(20, 50), kBlackPx);
  // The map ends at column 399, so 500 is outside although the ruler's start is still inside.
  Panel.FCurCoord = QPoint(500, 50);
  EXPECT_EQ(Draw().pixel(300, 50), kBlackPx) << "the mouse off the map: no ruler";
}

TEST_F(OverviewPaintingTest, SaveCurrentViewAsImageWritesTheMap) {
  TTempFolder folder;
  const std::string file = folder.File("view.png");
  AddMeas(One(Picture({0, 0, 50, 50}, kRedPx)));
  // The saved image takes this size, not the 400 pixels of the map: at 2 pixels per µm the red
  // entry covers 0 to 99 in both directions.
  Panel.Map().ActualClientRect = QRect(0, 0, 200, 200);
  TOverviewPanel::OnSaveImageDialog = [&] { return std::optional<std::string>(file); };
  Panel.MenuSaveViewAsImage()->trigger();
  // An empty optional stands for a cancelled dialog.
  TOverviewPanel::OnSaveImageDialog = [] { return std::optional<std::string>(); };
  Panel.MenuSaveViewAsImage()->trigger();
  // The hook is static and outlives the test, and the first one held a reference to the local file
  // name. It is reset before the first ASSERT, since a failing ASSERT returns at once and would
  // skip a later reset.
  TOverviewPanel::OnSaveImageDialog = nullptr;
  QImage saved;
  ASSERT_TRUE(saved.load(QString::fromStdString(file)));
  EXPECT_EQ(saved.size(), QSize(200, 200));
  EXPECT_EQ(saved.pixel(50, 50), kRedPx);
  EXPECT_EQ(saved.pixel(150, 150), kBlackPx);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
      << "a cancel writes nothing";
}

}  // namespace
}  // namespace vsk::test
