// The header panels over a frame's content: heights, folding by the hide button, the start
// caption of a series, the buttons' events, the scan-speed panel's read-outs and track bar, and
// what the header draws.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/ColorHelper.h"
#include "foundation/gui/ControlHint.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/measurement/gui/MeasHeaderPanels.h"

namespace vsk {
namespace {

// Every test starts from an empty content widget on a shown host 420 pixels wide and builds its
// own header over it. Content and the header are held by plain pointers: both end up below Host in
// the widget tree, so Host's destruction deletes them and no test deletes them itself.
struct THeaderFixture : ::testing::Test {
  void SetUp() override {
    Host = test::ShownHost(420, 400);
    ASSERT_NE(Host, nullptr);
    Content = new QWidget(Host.get());
  }
  std::unique_ptr<QWidget> Host;
  QWidget* Content = nullptr;
};

TEST_F(THeaderFixture, HeightsFollowTheButtonsAndTheContent) {
  auto* header = new TMeasGUIHeaderPnl(Content);
  header->show();
  EXPECT_EQ(header->parentWidget(), Host.get());
  // The header slips in between the two: it takes the content's former parent as its own and moves
  // the content into its client area.
  EXPECT_EQ(Content->parentWidget(), header->Client());
  // Preview button's bottom (15 + 5 + 34 + 15) plus 10.
  EXPECT_EQ(header->HeaderHeight(), 79);
  // A content without controls counts as 20 pixels, which gives 20 + 79 + 10 = 109.
  EXPECT_EQ(header->FullHeight(), 20 + header->HeaderHeight() + 10);
  EXPECT_EQ(header->height(), header->FullHeight());
  EXPECT_EQ(header->width(), Host->width());
  EXPECT_EQ(header->StartButton()->geometry(), QRect(185, 20, 120, 34));
  EXPECT_EQ(header->PreviewButton()->geometry(), QRect(185, 54, 120, 15));

  auto* control = new QWidget(Content);
  control->setGeometry(4, 30, 50, 50);
  // The lowest control's bottom edge, 30 + 50 = 80, takes the place of the 20, so the full height
  // is now 169.
  EXPECT_EQ(header->FullHeight(), 80 + header->HeaderHeight() + 10);
  // The header follows the host's width. The wait ends as soon as the width matches; the long
  // limit only matters on failure.
  Host->resize(500, 400);
  EXPECT_TRUE(QTest::qWaitFor([&] { return header->width() == 500; }, 600000));
}

TEST_F(THeaderFixture, HideButtonFoldsTheContentAndKeepsTheCaption) {
  auto* header = new TMeasGUIHeaderPnl(Content);
  header->SetMeasCaption("Imaging");
  header->show();
  EXPECT_EQ(header->HideButton()->text(), "Hide Imaging");
  QTest::mouseClick(header->HideButton(), Qt::LeftButton);
  EXPECT_TRUE(header->Hidden());
  EXPECT_EQ(header->HideButton()->text(), "Show Imaging");
  // Folded, only the hide button's 15 pixels and 4 more remain.
  EXPECT_EQ(header->height(), 15 + 4);
  EXPECT_FALSE(header->Client()->isVisible());
  QTest::mouseClick(header->HideButton(), Qt::LeftButton);
  EXPECT_FALSE(header->Hidden());
  EXPECT_EQ(header->HideButton()->text(), "Hide Imaging");
  EXPECT_EQ(header->height(), header->FullHeight());
  EXPECT_TRUE(Content->isVisible());
  // The hint's tail is built from the measurement caption, here "Imaging", so it changes with
  // SetMeasCaption.
  EXPECT_TRUE(ControlHint(header->StartButton()).endsWith("|MEASGUI_StartImaging"));
}

TEST_F(THeaderFixture, StartCaptionOfASeriesAndTheButtonsEvents) {
  auto* header = new TMeasGUIHeaderPnl(Content);
  header->show();
  struct TCase {
    bool Series;
    const char* Set;
    const char* Shown;
  };
  // " Series" is added only while the series status is visible and the caption, trimmed and
  // compared without regard to case, is "start". The caption's own case is kept. "Start" stays
  // last because the checks after the loop go on from it.
  for (const TCase& c : {TCase{true, "Start", "Start Series"}, TCase{true, " start ", "start Series"},
                         TCase{true, "Stop", "Stop"}, TCase{false, "Start", "Start"}}) {
    header->SetSeriesStatusVisible(c.Series);
    header->SetStartCaption(c.Set);
    EXPECT_EQ(header->StartCaption(), c.Shown) << c.Set;
  }
  // Toggling the status alone rebuilds the caption from the "Start" set last, so the suffix comes
  // and goes without another SetStartCaption.
  header->SetSeriesStatusVisible(true);
  EXPECT_EQ(header->StartCaption(), "Start Series");
  header->SetSeriesStatusVisible(false);
  EXPECT_EQ(header->StartCaption(), "Start");

  std::vector<QObject*> starts, previews;
  header->SetOnStartMeas([&](QObject* s) { starts.push_back(s); });
  header->SetOnStartPrev([&](QObject* s) { previews.push_back(s); });
  QTest::mouseClick(header->StartButton(), Qt::LeftButton);
  QTest::mouseClick(header->PreviewButton(), Qt::LeftButton);
  // The click on the disabled button must not reach the handler, so starts keeps its single entry.
  header->SetStartEnabled(false);
  QTest::mouseClick(header->StartButton(), Qt::LeftButton);
  EXPECT_EQ(starts, std::vector<QObject*>{header->StartButton()});
  EXPECT_EQ(previews, std::vector<QObject*>{header->PreviewButton()});
}

TEST_F(THeaderFixture, DrawsStripeRuleAndIcon) {
  auto* header = new TMeasGUIHeaderPnl(Content);
  // An image created by size has undefined pixels, so only index 2 gets a known colour; finding
  // green shows that this index was drawn.
  TImageList icons(3, QImage(32, 32, QImage::Format_RGB32));
  icons[2].fill(QColor(0, 200, 0));
  header->SetImages(&icons);
  header->SetImageIndex(2);
  header->SetMeasCaption("Point");
  header->show();
  const QImage img = test::Grab(*header);
  const TColor ground = IntermediateColor(clWhite, StyleColors().Panel, 0.1);
  // The white stripe: rows 5 and 6 (hide button height div 3), across the whole width.
  EXPECT_EQ(test::PixelAt(img, 2, 5), clWhite);
  EXPECT_EQ(test::PixelAt(img, 400, 6), clWhite);
  EXPECT_EQ(test::PixelAt(img, 400, 8), ground);
  // The icon at x 5, around the start button's height.
  const QRect green = test::BoundsOf(img, RGBToColor(0, 200, 0));
  EXPECT_EQ(green.left(), 5);
  EXPECT_EQ(green.width(), 32);
  // The black rule, left of the buttons, ends 10 pixels before the start button.
  const QRect black = test::BoundsOf(img.copy(0, 0, 185, 60), [](TColor c) { return c == clBlack; });
  // The crop ends where the buttons begin, which keeps their dark pixels out of the bounds. It
  // starts at (0, 0), so its coordinates compare directly with the icon's. The rule's last pixel
  // is 174, leaving columns 175 to 184 free.
  EXPECT_EQ(black.right(), 185 - 10 - 1);
  EXPECT_EQ(black.height(), 1);
  EXPECT_GT(black.left(), 32 + 10);
  EXPECT_GT(black.top(), green.top());
  EXPECT_LT(black.top(), green.bottom());
  test::SaveRender(img, "measurement_point_header");
}

TEST_F(THeaderFixture, ScanningHeaderHoldsTheSpeedPanelAndItsReadOuts) {
  auto* header = new TScanningGUIHeaderPnl(Content);
  header->SetMeasCaption("Imaging");
  header->show();
  EXPECT_EQ(header->ScanSpeedHeight(), 75);
  // The speed panel's height is added to the plain header's 79, giving 154, and 159 once it is set
  // to 80.
  EXPECT_EQ(header->HeaderHeight(), 79 + 75);
  header->SetScanSpeedHeight(80);
  EXPECT_EQ(header->HeaderHeight(), 79 + 80);
  EXPECT_EQ(header->height(), 20 + 79 + 80 + 10);
  // The panel starts at the preview button's bottom, 54 + 15 = 69, with 12 pixels free on either
  // side. The client follows directly at 149, ten less than HeaderHeight.
  EXPECT_EQ(header->ScanSpeed()->geometry(), QRect(12, 69, header->width() - 24, 80));
  EXPECT_EQ(header->Client()->y(), 69 + 80);
  EXPECT_EQ(header->BarMax(), 100);
  EXPECT_EQ(header->BarWidth(), 162);
  EXPECT_TRUE(ControlHint(header->ScanSpeed()).endsWith("|MEASGUI_SpeedImaging"));

  header->SetItems({"Px Dwell Time:", "Line:", "Frame:", "Px Size:"});
  TScanSpeedPanel* speed = header->ScanSpeed();
  ASSERT_EQ(speed->IndicatorCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(header->Values(i), "---");
  EXPECT_EQ(speed->Indicator(1)->Ident(), "Line:");
  header->SetValues(2, "1.2 s");
  EXPECT_EQ(header->Values(2), "1.2 s");
  // An index past the four items is dropped on writing and reads back as empty.
  header->SetValues(7, "ignored");
  EXPECT_EQ(header->Values(7), "");
  // A value wider than the room beside its caption stays whole; the caption gives way.
  header->SetValues(0, "484.38 µs");
  TScanSpeedIndicator* dwell = speed->Indicator(0);
  dwell->resize(110, dwell->height());
  EXPECT_GE(dwell->ValueLabel()->width(), dwell->ValueLabel()->sizeHint().width());
  EXPECT_LE(dwell->IdentLabel()->geometry().right(), dwell->ValueLabel()->geometry().left());
  EXPECT_EQ(dwell->Ident(), "Px Dwell Time:");
  // U+2026 is the ellipsis. Only the label's text is shortened; Ident keeps the whole caption,
  // which is what lets the wider row show it again.
  EXPECT_TRUE(dwell->IdentLabel()->text().endsWith(QChar(0x2026)))
      << dwell->IdentLabel()->text().toStdString();
  dwell->resize(400, dwell->height());
  EXPECT_EQ(dwell->IdentLabel()->text(), "Px Dwell Time:") << "room enough: the whole caption";
  EXPECT_EQ(dwell->IdentLabel()->x(), 0);
  // The four rows share the panel's height by integer division, so up to 3 pixels can be left over
  // at the foot.
  const int rowHeight = speed->RightPanel()->height() / 4;
  EXPECT_EQ(speed->Indicator(3)->geometry(),
            QRect(15, 3 * rowHeight, speed->RightPanel()->width() - 20, rowHeight));
  EXPECT_EQ(speed->RightPanel()->x(), 162);

  std::vector<int> positions;
  // The position is read inside the handler, so it must already be the new one when the event
  // fires.
  header->SetBarChange([&](QObject* s) {
    EXPECT_EQ(s, speed->Trackbar());
    positions.push_back(header->BarPosition());
  });
  speed->Trackbar()->setFocus();
  QTest::keyClick(speed->Trackbar(), Qt::Key_Right);
  QTest::keyClick(speed->Trackbar(), Qt::Key_End);
  // One step right from 0 gives 1, and End jumps to BarMax; each key reports exactly one change.
  EXPECT_EQ(positions, (std::vector<int>{1, 100}));
}

}  // namespace
}  // namespace vsk
