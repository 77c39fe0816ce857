/*
 * Tests a selector of 23 round pixels grouped in four rings, and the popup window that hosts it.
 * The layout functions are checked first without a widget; the fixture then drives a shown
 * selector with mouse events and reads back its selection, hover state and drawn colours. Hit
 * areas exist only after a drawing, so the fixture grabs the widget before a test asks for
 * positions. Indices run from 0 while the numbers in these tests run from 1, so the helpers
 * convert between them. The popup tests run modally and act from a callback set up beforehand.
 */
#include "foundation/gui/ArrayPixelSelector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <optional>
#include <vector>

#include "foundation/gui/GlowButton.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// The pixels of each ring by their shown numbers.
const std::vector<int> kRingNumbers[ArrayRingCount] = {
    {12}, {7, 8, 11, 13, 16, 17}, {2, 3, 4, 6, 9, 10, 14, 15, 18, 20, 21, 22}, {1, 5, 19, 23}};

TEST(ArrayPixelLayout, RowsColumnsAndRings) {
  // Rows alternate between five and four pixels, starting at indices 0, 5, 9, 14 and 18. Index 13
  // is therefore the last of row 2, 13 - 9 = 4, and index 14 opens row 3.
  struct Case {
    int index, row, column;
  } cases[] = {{0, 0, 0},  {4, 0, 4},  {5, 1, 0},  {8, 1, 3},  {9, 2, 0}, {11, 2, 2},
               {13, 2, 4}, {14, 3, 0}, {17, 3, 3}, {18, 4, 0}, {22, 4, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(ArrayPixelRow(c.index), c.row) << c.index;
    EXPECT_EQ(ArrayPixelColumn(c.index), c.column) << c.index;
  }
  for (int k = 0; k < ArrayRingCount; ++k)
    for (int number : kRingNumbers[k]) EXPECT_EQ(ArrayPixelRing(number - 1), k) << number;
}

TEST(ArrayPixelLayout, RoundedHexagonOutline) {
  THexPts pts;
  TArrayPixelSelector::RoundedHexagon(30, 10, 100, 100, pts);
  ASSERT_EQ(pts.size(), 60u);
  // Every point lies between the inradius and the circumradius, and the flat edges (top and
  // bottom, the corners being at 0° and 180°) at the inradius.
  for (const QPoint& p : pts) {
    // For an inradius of 30 the circumradius is 30 * 2 / sqrt(3), about 34.6. The slack of 1.5 and
    // 1 pixels leaves room for the integer coordinates of the points.
    const double r = std::hypot(p.x() - 100.0, p.y() - 100.0);
    EXPECT_GE(r, 30 - 1.5);
    EXPECT_LE(r, 30 / std::sqrt(3.0) * 2 + 1);
  }
  EXPECT_EQ(pts[10].y(), 100 + 30);  // the edge from 60° to 120° is the bottom one
  EXPECT_EQ(pts[11].y(), 100 + 30);
}

class ArrayPixelSelector : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(320, 300);
    ASSERT_NE(FHost, nullptr);
    auto* placeholder = new QWidget(FHost.get());
    placeholder->setGeometry(10, 10, 300, 280);
    placeholder->show();
    FSel = new TArrayPixelSelector(placeholder);
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_EQ(FSel->geometry(), QRect(10, 10, 300, 280));
    FSel->SetEmissionWavelength(520);
    FSel->show();
    test::Grab(*FSel);  // the first drawing places the hit areas
  }
  // A client point of the ring on no pixel, 4 pixels away from any outline and circle.
  QPoint RingPoint(int ring) const {
    // The step back from the edge keeps the four neighbours at distance 4 inside the widget. With
    // no such point the result is (-1, -1), which a caller has to check before it clicks there.
    auto clear = [&](int x, int y) { return FSel->PixelAt({x, y}) < 0 && FSel->RingAt({x, y}) == ring; };
    for (int y = 4; y < FSel->height() - 4; y += 2)
      for (int x = 4; x < FSel->width() - 4; x += 2)
        if (clear(x, y) && clear(x - 4, y) && clear(x + 4, y) && clear(x, y - 4) && clear(x, y + 4))
          return {x, y};
    return {-1, -1};
  }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseMove(FSel, p);
    QTest::mousePress(FSel, b, Qt::NoModifier, p);
    QTest::mouseRelease(FSel, b, Qt::NoModifier, p);
  }
  // Takes a shown number, so pixel 12 is index 11. The centre is in client pixels and is known
  // only once the selector has been drawn.
  QPoint Centre(int number) const {
    const TCircleButton& c = FSel->CircleButton(number - 1);
    return {c.cx, c.cy};
  }
  // Gives the numbers in ascending order, so expected lists must be sorted too.
  std::vector<int> Selected() const {
    std::vector<int> r;
    for (int i = 0; i < ArrayPixelCount; ++i)
      if (FSel->GetChannelSelected(i)) r.push_back(i + 1);
    return r;
  }
  std::unique_ptr<QWidget> FHost;
  TArrayPixelSelector* FSel = nullptr;
};

TEST_F(ArrayPixelSelector, PixelsLieInTheirRingsAroundTheCentre) {
  const QPoint centre = Centre(12);
  EXPECT_NEAR(centre.x(), FSel->width() / 2, 1);
  EXPECT_NEAR(centre.y(), FSel->height() / 2, 1);
  // Client y grows downwards, so a larger y means lower on the screen.
  EXPECT_GT(Centre(1).y(), centre.y());     // row 0 at the bottom
  EXPECT_GT(Centre(1).x(), Centre(5).x());  // numbers run from right to left
  for (int k = 0; k < ArrayRingCount; ++k)
    for (int number : kRingNumbers[k]) {
      EXPECT_EQ(FSel->RingAt(Centre(number)), k) << number;
      EXPECT_EQ(FSel->PixelAt(Centre(number)), number - 1);
    }
}

TEST_F(ArrayPixelSelector, ClicksToggleAPixelOrARing) {
  QSignalSpy changes(FSel, &TArrayPixelSelector::OnChange);
  Press(Centre(3));
  EXPECT_EQ(Selected(), std::vector<int>{3});
  Press(Centre(3));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(changes[0][0].value<QObject*>(), FSel);
  const QPoint ring1 = RingPoint(1);
  ASSERT_GE(ring1.x(), 0);
  // A click on a ring clears it when more than half of its pixels are selected and otherwise
  // selects all of them. Ring 1 has six pixels: four selected are cleared, while three, exactly
  // half, are completed.
  struct Case {
    std::vector<int> before;
    bool ringSelected;
  } cases[] = {{{7, 8}, true},
               {{7, 8, 11, 13}, false},
               {{7, 8, 11}, true},
               {{}, true},
               {{7, 8, 11, 13, 16, 17}, false}};
  for (const Case& c : cases) {
    for (int i = 0; i < ArrayPixelCount; ++i) FSel->SetChannelSelected(i, false);
    for (int n : c.before) FSel->SetChannelSelected(n - 1, true);
    Press(ring1);
    for (int n : kRingNumbers[1])
      EXPECT_EQ(FSel->GetChannelSelected(n - 1), c.ringSelected) << c.before.size();
    EXPECT_FALSE(FSel->GetChannelSelected(11));  // other rings stay
  }
  for (int i = 0; i < ArrayPixelCount; ++i) FSel->SetChannelSelected(i, false);
  const QPoint outside(2, 2);
  // The outermost ring has no outer limit inside the widget: even a point near the corner belongs
  // to it.
  EXPECT_EQ(FSel->RingAt(outside), 3);
  Press(outside);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 5, 19, 23}));
  Press(outside);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ArrayPixelSelector, OnlyTheMouseRaisesOnChange) {
  QSignalSpy changes(FSel, &TArrayPixelSelector::OnChange);
  FSel->SetChannelSelected(4, true);
  EXPECT_EQ(changes.count(), 0);
  Press(Centre(6), Qt::RightButton);  // any button reports, only the left one toggles
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(Selected(), std::vector<int>{5});
  // Read-only stops the report as well as the toggle, for a pixel and for a ring, so the count
  // stays at 1.
  FSel->SetReadOnly(true);
  Press(Centre(6));
  Press(RingPoint(2));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(Selected(), std::vector<int>{5});
}

TEST_F(ArrayPixelSelector, SelectedPixelsAreTintedAndHoverGlows) {
  FSel->SetChannelSelected(11, true);
  const QImage img = test::Grab(*FSel);
  test::SaveRender(img, "ArrayPixelSelector");
  const TCircleButton& c = FSel->CircleButton(11);
  const TColor tint = IntermediateColor(WLtoColor(520), clBlack, 1.0);  // full tint in the centre
  EXPECT_TRUE(test::Near(test::PixelAt(img, c.cx, c.cy + c.r * 2 / 3), tint, 12));
  const TCircleButton& u = FSel->CircleButton(0);
  // The factor is the share of the first colour: an unselected pixel is a quarter white over the
  // panel colour, whereas the factor 1.0 above gives the wavelength's colour unmixed.
  EXPECT_TRUE(test::Near(test::PixelAt(img, u.cx, u.cy + u.r * 2 / 3),
                         IntermediateColor(clWhite, StyleColors().Panel, 0.25), 12));
  const QPoint ring = RingPoint(2);
  QTest::mouseMove(FSel, ring);
  // Hover is on a ring or on a pixel, not on both: whichever is not under the mouse reads -1.
  EXPECT_EQ(FSel->OverRing(), 2);
  EXPECT_EQ(FSel->OverCircleButton(), -1);
  EXPECT_TRUE(test::Near(test::PixelAt(test::Grab(*FSel), ring.x(), ring.y()), GlowColor, 12));
  QTest::mouseMove(FSel, Centre(4));
  EXPECT_EQ(FSel->OverCircleButton(), 3);
  EXPECT_EQ(FSel->OverRing(), -1);
}

TEST_F(ArrayPixelSelector, AntiAliasingIsClamped) {
  // The factor is kept within 1 to 10; the last pair leaves it at 5, so the drawing below uses a
  // factor inside the range.
  for (auto [set, kept] : std::vector<std::pair<int, int>>{{0, 1}, {-3, 1}, {11, 10}, {5, 5}}) {
    FSel->SetAntiAliasing(set);
    EXPECT_EQ(FSel->AntiAliasing(), kept) << set;
  }
  test::Grab(*FSel);
  EXPECT_EQ(FSel->PixelAt(Centre(12)), 11);  // the hit areas do not depend on the factor
}

TEST(ArrayPixelEdit, EditModeWithButtons) {
  TArrayPixelEdit edit;
  EXPECT_EQ(edit.size(), QSize(400, 400));
  // Execute blocks until the window closes, so the clicks must be queued before it is called. The
  // callback runs while the window is open and has to close it.
  test::WhenModalShown([&](QWidget* modal) {
    EXPECT_EQ(modal, &edit);
    EXPECT_TRUE(edit.AllButton()->isVisible());
    EXPECT_EQ(edit.Selector()->EmissionWavelength(), 600);
    // For the width of 400 this is 395 / 3 - 5 = 126 in whole numbers, which puts Cancel at x 138
    // and OK at x 269.
    const int bw = (edit.width() - 5) / 3 - 5;
    EXPECT_EQ(edit.AllButton()->geometry(), QRect(5, 0, bw, 20));
    EXPECT_EQ(edit.OKButton()->x(), edit.width() - bw - 5);
    EXPECT_EQ(edit.CancelButton()->x(), edit.width() - 2 * bw - 10);
    QTest::mouseClick(edit.AllButton(), Qt::LeftButton);
    QTest::mouseClick(edit.OKButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(edit.Execute(100, 100, 600, false));
  for (int i = 0; i < ArrayPixelCount; ++i) EXPECT_TRUE(edit.GetChannelSelected(i));
  test::WhenModalShown([&](QWidget* modal) {
    EXPECT_EQ(modal, &edit);
    QTest::mouseClick(edit.NoneButton(), Qt::LeftButton);
    QTest::keyClick(&edit, Qt::Key_Escape);
  });
  EXPECT_FALSE(edit.Execute(100, 100, 600, false));
  // Escape makes Execute return false but does not bring back the earlier selection: all pixels
  // were selected before, and the click on None stays in force. A caller that wants the old state
  // must keep it.
  for (int i = 0; i < ArrayPixelCount; ++i) EXPECT_FALSE(edit.GetChannelSelected(i));
}

TEST(ArrayPixelEdit, PreviewClosesWhenTheMouseLeaves) {
  TArrayPixelEdit edit;
  edit.SetChannelSelected(11, true);
  QSignalSpy changes(edit.Selector(), &TArrayPixelSelector::OnChange);
  test::WhenModalShown([&](QWidget* modal) {
    EXPECT_EQ(modal, &edit);
    EXPECT_FALSE(edit.AllButton()->isVisible());
    EXPECT_EQ(edit.Selector()->geometry(), edit.rect());  // the bare array
    // A preview is centred on the given point, half of its 400 pixels to each side. The click in
    // the middle changes nothing and does not raise OnChange; the leave event is what ends
    // Execute.
    EXPECT_EQ(edit.pos(), QPoint(300 - 200, 250 - 200));
    QTest::mouseClick(edit.Selector(), Qt::LeftButton, Qt::NoModifier, edit.Selector()->rect().center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(edit.Selector(), &leave);
  });
  EXPECT_FALSE(edit.Execute(300, 250, 480, true));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_TRUE(edit.GetChannelSelected(11));
}

TEST(ArrayPixelEdit, OpensOnTheSideThatFitsTheScreen) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  TArrayPixelEdit edit;
  edit.SetReadOnly(false);
  EXPECT_EQ(edit.PopupPosition(10, 20), QPoint(10, 20));
  // Near the lower right corner the window opens to the other side of the point on both axes, so
  // its far corner touches the point. Read-only centres it instead: 500 - 200 = 300.
  EXPECT_EQ(edit.PopupPosition(screen.width() - 10, screen.height() - 10),
            QPoint(screen.width() - 10 - 400, screen.height() - 10 - 400));
  edit.SetReadOnly(true);
  EXPECT_EQ(edit.PopupPosition(500, 500), QPoint(300, 300));
}

}  // namespace
}  // namespace vsk
