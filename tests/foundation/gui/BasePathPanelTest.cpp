/*
 * Tests a panel that draws named paths and makes the active one under the mouse glow. A small set
 * of three squares and a recording subclass stand in for real content; the fixture draws once so
 * that the paths have positions, then mouse events lead to hover changes, blink notices and a glow
 * that builds up and fades over several drawings.
 */
#include "foundation/gui/BasePathPanel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Corners in the paths' own coordinates, not pixels; half is half the side. Left spans x -0.9 to
// -0.1 and Right 0.1 to 0.9, so they do not touch and a point lies in at most one active path.
std::vector<TPathPoint> Square(double cx, double cy, double half) {
  return {{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
}

// "Left" and "Right" squares, active, and a passive "Frame" around them drawn first.
class Buttons : public TBasePaths {
 public:
  Buttons() {
    AddPath("Frame", 0.01f, clBlack, Qt::SolidPattern, 0x404040, false, Square(0, 0, 1));
    AddPath("Left", 0.01f, clBlack, Qt::SolidPattern, 0x0000C0, true, Square(-0.5, 0, 0.4));
    AddPath("Right", 0.01f, clBlack, Qt::SolidPattern, 0x00C000, true, Square(0.5, 0, 0.4));
  }
};

// Records what the panel tells its subclasses.
class RecordingPanel : public TBasePathPanel {
 public:
  explicit RecordingPanel(QWidget* parent) : TBasePathPanel(parent, PathsClass<Buttons>()) {}
  std::vector<std::pair<std::string, bool>> Blinks;
  int OverChanges = 0;

 protected:
  // Keeps the notices in their order, since the tests check that one path is switched off before
  // the next is switched on.
  void BlinkChanged(const std::string& ident, bool isOn) override { Blinks.emplace_back(ident, isOn); }
  void OverChanged() override { ++OverChanges; }
};

class BasePathPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(220, 220);
    ASSERT_NE(FHost, nullptr);
    FPanel = new RecordingPanel(FHost.get());
    FPanel->SetBlockBlink(true);
    FPanel->show();
    test::Grab(*FPanel);  // the first drawing places the paths
  }
  // Client pixels of a path's plotted centre.
  QPoint At(const char* name) const {
    // Paths are plotted in a bitmap enlarged by the antialiasing factor, so the centre is divided
    // by it to get a point the mouse events can use.
    return FPanel->BasePaths().ItemsByIdent(name)->Center() / FPanel->AntiAliasing();
  }
  std::unique_ptr<QWidget> FHost;
  RecordingPanel* FPanel = nullptr;
};

TEST_F(BasePathPanel, FillsItsParent) {
  EXPECT_EQ(FPanel->geometry(), FHost->rect());
  FHost->resize(300, 180);
  EXPECT_EQ(FPanel->geometry(), QRect(0, 0, 300, 180));
  // Until a height is set the head region follows the panel's own height.
  EXPECT_EQ(FPanel->HeadRegionHeight(), 180);
  FPanel->SetHeadRegionHeight(90);
  EXPECT_EQ(FPanel->HeadRegionHeight(), 90);
}

TEST_F(BasePathPanel, HoverMakesThePathUnderTheMouseGlow) {
  QSignalSpy moves(FPanel, &TBasePathPanel::OnMouseMove);
  QTest::mouseMove(FPanel, At("Left"));
  EXPECT_EQ(FPanel->OverPath(), FPanel->BasePaths().ItemsByIdent("Left"));
  EXPECT_FLOAT_EQ(FPanel->BasePaths().GetGlow("Left"), 1);
  EXPECT_TRUE(FPanel->BlinkIsOn());
  ASSERT_EQ(FPanel->Blinks.size(), 1u);
  EXPECT_EQ(FPanel->Blinks[0], std::make_pair(std::string("Left"), true));
  EXPECT_EQ(FPanel->OverChanges, 1);
  ASSERT_EQ(moves.count(), 1);
  EXPECT_EQ(moves[0][3].toInt(), At("Left").x());

  QTest::mouseMove(FPanel, At("Left") + QPoint(1, 1));  // same path: nothing changes
  EXPECT_EQ(FPanel->OverChanges, 1);
  // The signal comes with every move, also inside the same path, while OverChanged comes only when
  // the path changes.
  EXPECT_EQ(moves.count(), 2);

  QTest::mouseMove(FPanel, At("Right"));
  EXPECT_FLOAT_EQ(FPanel->BasePaths().GetGlow("Left"), 0);
  EXPECT_FLOAT_EQ(FPanel->BasePaths().GetGlow("Right"), 1);
  ASSERT_EQ(FPanel->Blinks.size(), 3u);
  EXPECT_EQ(FPanel->Blinks[1], std::make_pair(std::string("Left"), false));
  EXPECT_EQ(FPanel->Blinks[2], std::make_pair(std::string("Right"), true));

  // The passive frame is never under the mouse.
  QTest::mouseMove(FPanel, At("Frame") + QPoint(0, 60));
  EXPECT_EQ(FPanel->OverPath(), nullptr);
  EXPECT_EQ(FPanel->OverIndex(), -1);
}

TEST_F(BasePathPanel, GlowShowsInTheGrabAndFadesAfterLeaving) {
  QTest::mouseMove(FPanel, At("Right"));
  QImage img;
  // The shown glow rises a little with each drawing, so one grab would not reach the full
  // highlight colour.
  for (int i = 0; i < 40; ++i) img = test::Grab(*FPanel);
  test::SaveRender(img, "PathPanelGlow");
  EXPECT_TRUE(test::Near(test::PixelAt(img, At("Right").x(), At("Right").y()), PathHighlightColor, 2));
  EXPECT_EQ(test::PixelAt(img, At("Left").x(), At("Left").y()), 0x0000C0u);

  QSignalSpy left(FPanel, &TBasePathPanel::OnMouseLeave);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(FPanel, &leave);
  EXPECT_EQ(left.count(), 1);
  // GetGlow gives the value the glow is heading for: it drops to 0 at once, while the drawn glow
  // still needs more than 5 ticks to fade.
  EXPECT_FLOAT_EQ(FPanel->BasePaths().GetGlow("Right"), 0);
  ASSERT_FALSE(FPanel->Blinks.empty());
  EXPECT_EQ(FPanel->Blinks.back(), std::make_pair(std::string("Right"), false));
  // Each timer tick repaints while a glow is still shown, and stops once all have faded.
  int ticks = 0;
  test::Grab(*FPanel);
  // The limit of 200 ends the loop even if the blinking never stops, and the check below then
  // fails.
  while (FPanel->BlinkIsOn() && ticks < 200) {
    FPanel->Blinker();
    ++ticks;
  }
  EXPECT_GT(ticks, 5);
  EXPECT_LT(ticks, 60);
  EXPECT_FALSE(FPanel->BasePaths().HasBlinker());
}

}  // namespace
}  // namespace vsk
