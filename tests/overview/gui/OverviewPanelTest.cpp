// The overview panel as the user sees it: the map at the view's aspect with the stage range
// drawn where its metres fall, selections made by the mouse, and the transfer of a view larger
// than the field through the tiling preview.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "liveview/LiveViewBase.h"
#include "liveview/gui/OverviewLiveMenu.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "overview/gui/TilingPreviewWin.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/overview/OverviewTestSupport.h"
#include "tests/overview/SizedScanner.h"

namespace vsk::test {
namespace {

// The pixels of colour c, as a bounding rectangle in the grab.
QRect Bounds(const QImage& img, QRgb c) {
  QRect b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == c) b |= QRect(x, y, 1, 1);
  return b;
}

class OverviewPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = ShownHost(900, 420);
    ASSERT_NE(Host, nullptr);
    Panel = new TOverviewPanel(Host.get(), &Tiling);
    Panel->setGeometry(0, 0, 900, 420);
    Panel->show();
    QCoreApplication::processEvents();
  }
  QImage MapGrab() { return Grab(*Panel->MapArea()); }

  std::unique_ptr<QWidget> Host;
  TTilingPreviewWin Tiling;
  TOverviewPanel* Panel = nullptr;
  TSizedScanner Scanner;
};

TEST_F(OverviewPanelTest, DrawsTheFieldWhereItsMetresFall) {
  {
    TOverviewPanel fresh;
    EXPECT_EQ(fresh.Map().PixelToRealX(40), 0) << "never painted";
    ExpectRectUm(fresh.ViewRect(), -100, -100, 100, 100);
    EXPECT_EQ(OverViewlist(), (std::vector<TOverviewPanel*>{Panel, &fresh}));
  }
  EXPECT_EQ(OverViewlist(), std::vector<TOverviewPanel*>{Panel}) << "a freed panel leaves the list";

  TMemoryStage stage;
  Panel->SetSampleStageLink(&stage);
  Panel->SetScanner(&Scanner);
  QImage img = MapGrab();
  const QRect map = Panel->Map().OverviewRect;
  ASSERT_GT(map.width(), 100);
  EXPECT_EQ(map.width(), map.height()) << "a square view is a square map";
  EXPECT_EQ(map.topLeft(), QPoint(Panel->TH, Panel->TH)) << "the frame's margin at the area's corner";
  EXPECT_EQ(Bounds(img, TOverviewPanel::kStageRange), map) << "the view is the stage range";
  for (const QPoint edge : {QPoint(map.right(), map.center().y()), QPoint(map.center().x(), map.bottom()),
                            QPoint(map.left(), map.center().y()), QPoint(map.center().x(), map.top())})
    EXPECT_EQ(img.pixel(edge), TOverviewPanel::kStageRange) << edge.x() << ", " << edge.y();
  EXPECT_EQ(img.pixel(map.center()), qRgb(0, 0, 0)) << "no entries: a black map";
  EXPECT_NEAR(Panel->Map().PixelToRealX(map.left()) * 1e6, -50, 1e-3);

  // The upper-left quarter of the range: its left and top edges stay, the others leave the map.
  Panel->SetViewRect({U(-50), U(-50), U(0), U(0)});
  img = MapGrab();
  const QRect field = Bounds(img, TOverviewPanel::kStageRange);
  EXPECT_EQ(field.topLeft(), map.topLeft());
  EXPECT_EQ(img.pixel(map.left(), map.center().y()), TOverviewPanel::kStageRange);
  EXPECT_NE(img.pixel(map.right(), map.center().y()), TOverviewPanel::kStageRange);

  // A wide view: a wide map at the area's top-left.
  Panel->SetViewAspect(2);
  img = MapGrab();
  const QRect wide = Panel->Map().OverviewRect;
  // The drawing area, frame margins included, takes the aspect.
  const QRect area = Panel->Map().ActualClientRect;
  EXPECT_NEAR(double(area.width()) / area.height(), 2, 0.02);
  EXPECT_EQ(wide.width(), area.width() - 2 * Panel->TH);
  EXPECT_EQ(wide.topLeft(), QPoint(Panel->TH, Panel->TH));
  Panel->SetSampleStageLink(nullptr);
}

TEST_F(OverviewPanelTest, TheMouseMakesSelections) {
  Panel->SetScanner(&Scanner);
  MapGrab();
  const QRect map = Panel->Map().OverviewRect;
  QWidget* area = Panel->MapArea();
  const QPoint at = map.topLeft() + QPoint(map.width() / 4, map.height() / 2);

  // An unarmed click makes nothing, a Ctrl-click or an armed click a point.
  QTest::mouseClick(area, Qt::LeftButton, {}, at);
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0);
  QTest::mouseClick(area, Qt::LeftButton, Qt::ControlModifier, at);
  ASSERT_EQ(Panel->Map().PointSelections().Count(), 1);
  const TMapRect p = Panel->Map().PointSelections()[0]->SelectionRect;
  EXPECT_NEAR(p.Left * 1e6, -25, 100.0 / map.width());
  EXPECT_NEAR(p.Top * 1e6, 0, 100.0 / map.height());
  QImage cross = MapGrab();
  EXPECT_EQ(cross.pixel(at), qRgb(255, 255, 255)) << "the white heart of the cross";
  EXPECT_EQ(cross.pixel(at + QPoint(5, 1)), qRgb(0, 0, 0));
  EXPECT_EQ(cross.pixel(at + QPoint(5, 2)), qRgb(255, 0, 0));

  // An image selection is dragged out.
  Panel->StartMouseSelect(ssImage);
  const QPoint from = map.topLeft() + QPoint(map.width() / 2, map.height() / 4);
  const QPoint to = map.topLeft() + QPoint(map.width() * 3 / 4, map.height() * 3 / 4);
  QTest::mousePress(area, Qt::LeftButton, {}, from);
  QTest::mouseMove(area, to);
  QTest::mouseRelease(area, Qt::LeftButton, {}, to);
  ASSERT_EQ(Panel->Map().ImageSelections().Count(), 1);
  const TMapRect r = Panel->Map().ImageSelections()[0]->SelectionRect;
  EXPECT_NEAR(r.Left * 1e6, 0, 1);
  EXPECT_NEAR(r.Top * 1e6, -25, 1);
  EXPECT_NEAR(r.Right * 1e6, 25, 1);
  EXPECT_NEAR(r.Bottom * 1e6, 25, 1);
  const QImage img = MapGrab();
  const QRgb fuchsia = qRgb(255, 0, 255);
  EXPECT_EQ(img.pixel(from.x(), (from.y() + to.y()) / 2), fuchsia) << "the current one's left edge";
  EXPECT_NE(img.pixel((from.x() + to.x()) / 2, (from.y() + to.y()) / 2), fuchsia);

  // Disabled kinds are not armed.
  Panel->SetSelectionsEnabled(true, false, false);
  Panel->StartMouseSelect(ssLine);
  EXPECT_EQ(Panel->LastUsedSelectionStyle(), ssImage);
  QTest::mouseClick(area, Qt::LeftButton, {}, at);
  EXPECT_EQ(Panel->Map().LineSelections().Count(), 0);
  EXPECT_EQ(Panel->LastUsedSelectionStyle(), ssPoint) << "the click grabbed the point there";
}

TEST_F(OverviewPanelTest, AViewLargerThanTheFieldAsksThroughThePreview) {
  TMemoryStage stage;
  Panel->SetSampleStageLink(&stage);
  Panel->SetScanner(&Scanner);
  const QImage marker = MapGrab();
  SaveRender(Grab(*Panel), "overview_panel_with_stage");
  EXPECT_EQ(marker.pixel(Panel->Map().RealToPixelX(0), Panel->Map().RealToPixelY(U(-50))),
            TOverviewPanel::kStageRange);

  struct Case {
    const char* Button;
    TScanTransferResult Expected;
  } cases[] = {{"Start", stTile}, {"Cancel", stCancel}};
  for (const Case& c : cases) {
    Panel->SetViewRect({U(-75), U(-75), U(75), U(75)});
    QString question;
    int tiles = 0;
    QImage picture;
    WhenModalShown([&](QWidget*) {
      question = Tiling.TopLabel()->text();
      tiles = Tiling.XTilenum()->value();
      picture = Tiling.Bitmap().copy();
      QTest::mouseClick(std::string(c.Button) == "Start" ? Tiling.StartButton() : Tiling.CancelButton(),
                        Qt::LeftButton);
    });
    TTilingPlan plan;
    EXPECT_EQ(Panel->CoordsToScanner(ssImage, {cmAllowTiling, cmMoveSampleStage}, plan), c.Expected)
        << c.Button;
    if (c.Expected == stTile) {
      EXPECT_EQ(plan.TilesX, 2);
      EXPECT_EQ(plan.TilesY, 2);
      EXPECT_TRUE(plan.IsTooBig);
    }
    EXPECT_EQ(question,
              "Selected area bigger than maximum range of scanner. Measure this area as tiling series?");
    EXPECT_EQ(tiles, 2);
    // The preview's picture is the map of the area: the field a sixth in from each side.
    const QRect field = Bounds(picture, TOverviewPanel::kStageRange);
    EXPECT_NEAR(field.left(), 369 / 6.0, 1) << c.Button;
    EXPECT_NEAR(field.right(), 369 * 5 / 6.0, 1.5) << c.Button;
  }
  EXPECT_EQ(Panel->CoordsToScanner(ssImage, {cmMoveSampleStage}), stError);
}

// Counts the mouse presses a widget receives.
class TPressCounter : public QObject {
 public:
  int Presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) ++Presses;
    return false;
  }
};

TEST_F(OverviewPanelTest, LiveImagesTakeTheMapAreaWhileLiveDisplayShows) {
  auto first = std::make_unique<TLiveViewBase>();
  TLiveViewBase* a = first.get();
  EXPECT_EQ(Panel->AddLiveImage(std::move(first), true), 0);
  auto second = std::make_unique<TLiveViewBase>();
  TLiveViewBase* b = second.get();
  EXPECT_EQ(Panel->AddLiveImage(std::move(second), true), 1);
  EXPECT_EQ(Panel->AddLiveImage(std::make_unique<TLiveViewBase>(), false), -1);
  EXPECT_EQ(Panel->GetLiveImageCount(), 2);
  EXPECT_EQ(Panel->GetHiddenImageCount(), 1);
  EXPECT_EQ(Panel->GetLiveImage(2), nullptr);
  EXPECT_EQ(Panel->GetLiveItemIndex(), 0) << "the first one selected";
  EXPECT_TRUE(Panel->IsLiveViewValid(b));
  EXPECT_TRUE(Panel->BackToLiveViewButton()->isVisible());
  // The live views' icons show only while live display does, in the results' place.
  EXPECT_FALSE(Panel->LiveMenu()->isVisible());
  EXPECT_TRUE(Panel->SubMenu()->isVisible());

  QTest::mouseClick(Panel->BackToLiveViewButton(), Qt::LeftButton);
  EXPECT_EQ(Panel->Map().OverviewMode(), omLiveView);
  ASSERT_NE(Panel->CurLiveDraw(), nullptr);
  EXPECT_TRUE(Panel->CurLiveDraw()->isVisible());
  EXPECT_FALSE(Panel->MapArea()->isVisible());
  EXPECT_TRUE(Panel->LiveMenu()->isVisible());
  EXPECT_FALSE(Panel->SubMenu()->isVisible());
  EXPECT_FALSE(Panel->BackToLiveViewButton()->isEnabled());
  QWidget* boxA = Panel->CurLiveDraw();
  Panel->SetLiveItemIndex(1);
  EXPECT_NE(Panel->CurLiveDraw(), boxA);
  EXPECT_FALSE(boxA->isVisible());

  Panel->SetLiveActive(true);
  Panel->SetLiveActive(true);
  EXPECT_TRUE(Panel->LiveTimer().isActive());
  EXPECT_EQ(Panel->LiveTimer().interval(), 100);
  // While live, a double click on an image stays; after it, an image without its stored result
  // does nothing, one whose result is not listed only leaves live display.
  b->SetMeasEntrySaveIdx(3);
  Panel->LiveViewDblClicked(b);
  EXPECT_EQ(Panel->Map().OverviewMode(), omLiveView);
  Panel->SetLiveActive(false);
  EXPECT_FALSE(Panel->LiveTimer().isActive());
  Panel->LiveViewDblClicked(a);
  EXPECT_EQ(Panel->Map().OverviewMode(), omLiveView) << "MeasEntrySaveIdx -1";
  Panel->LiveViewDblClicked(b);
  EXPECT_EQ(Panel->Map().OverviewMode(), omDisplay);
  EXPECT_TRUE(Panel->MapArea()->isVisible());
  EXPECT_FALSE(Panel->LiveMenu()->isVisible());
  EXPECT_TRUE(Panel->SubMenu()->isVisible());

  Panel->ClearLiveImages();
  EXPECT_EQ(Panel->GetLiveImageCount(), 0);
  EXPECT_EQ(Panel->GetHiddenImageCount(), 0);
  EXPECT_EQ(Panel->CurLiveDraw(), nullptr);
  EXPECT_FALSE(Panel->BackToLiveViewButton()->isVisible());
}

// After a run the overview still shows its live image, with the run's entry in the measurement
// list. The first click of a double click on that entry selects it, and the overview goes back
// to its map; the lists must stay where they are, so that the second click lands on the same
// entry and opens its analysis.
TEST_F(OverviewPanelTest, ADoubleClickOnTheRunsEntryWhileItsLiveImageShowsOpensTheAnalysis) {
  Panel->AddLiveImage(std::make_unique<TLiveViewBase>(), true);
  QTest::mouseClick(Panel->BackToLiveViewButton(), Qt::LeftButton);
  ASSERT_EQ(Panel->Map().OverviewMode(), omLiveView);
  auto run = std::make_unique<overview::TMeasEntry>();
  run->SetName("Run");
  auto image = std::make_unique<overview::TBitmapEntry>();
  overview::TBitmapEntry* front = image.get();
  run->InitEntry(std::move(image), "FLIM");
  Panel->InternalAddMeasEntry(std::move(run));
  std::vector<overview::TObjectEntry*> opened;
  Panel->OnAnalysisStart = [&](overview::TObjectEntry* E) { opened.push_back(E); };
  QCoreApplication::processEvents();

  // The user's pointer does not move between the clicks: each lands on what lies there then.
  const QPoint at = Panel->MainMenu()->mapToGlobal(QPoint(Panel->MainMenu()->width() / 3, 20));
  auto under = [&] {
    QWidget* w = QApplication::widgetAt(at);
    EXPECT_NE(w, nullptr);
    return w;
  };
  QWidget* first = under();
  ASSERT_NE(first, nullptr);
  QTest::mouseMove(first, first->mapFromGlobal(at));
  QTest::mouseClick(first, Qt::LeftButton, {}, first->mapFromGlobal(at));
  QCoreApplication::processEvents();
  EXPECT_EQ(Panel->Map().OverviewMode(), omDisplay);
  QWidget* second = under();
  ASSERT_NE(second, nullptr);
  QTest::mouseMove(second, second->mapFromGlobal(at));
  QTest::mouseDClick(second, Qt::LeftButton, {}, second->mapFromGlobal(at));
  EXPECT_EQ(opened, std::vector<overview::TObjectEntry*>{front});
  Panel->OnAnalysisStart = nullptr;
}

// A double click on the empty area of the run's entry list shows every stored object and selects
// no run; without any object the view stays.
TEST_F(OverviewPanelTest, ADoubleClickOnTheEmptyEntryListShowsEveryObject) {
  auto addRun = [&](const char* Name, std::vector<TMapRect> Rects) {
    auto run = std::make_unique<overview::TMeasEntry>();
    run->SetName(Name);
    for (const TMapRect& r : Rects) {
      auto image = std::make_unique<overview::TBitmapEntry>();
      image->ObjectRect() = r;
      run->InitEntry(std::move(image), "FLIM");
    }
    Panel->InternalAddMeasEntry(std::move(run));
  };
  auto expectView = [&](const TMapRect& Want, const char* Why) {
    const TMapRect& v = Panel->ViewRect();
    EXPECT_FLOAT_EQ(v.Left, Want.Left) << Why;
    EXPECT_FLOAT_EQ(v.Top, Want.Top) << Why;
    EXPECT_FLOAT_EQ(v.Right, Want.Right) << Why;
    EXPECT_FLOAT_EQ(v.Bottom, Want.Bottom) << Why;
  };
  // The pointer moves to the list's empty area first, as the user's does.
  auto dblClickEmptyArea = [](overview::TOverviewMenu* List) {
    const QPoint at(List->MainPB()->width() / 2, List->MainPB()->height() - 3);
    QTest::mouseMove(List->MainPB(), at);
    QTest::mouseDClick(List->MainPB(), Qt::LeftButton, {}, at);
  };
  // Tall enough for an empty area below the entries.
  Host->resize(900, 1000);
  Panel->setGeometry(0, 0, 900, 1000);
  QCoreApplication::processEvents();
  addRun("Empty", {TMapRect{}});
  Panel->SetItemIndex(0);
  QCoreApplication::processEvents();
  const TMapRect before = Panel->ViewRect();
  dblClickEmptyArea(Panel->SubMenu());
  expectView(before, "no object: the view stays");
  EXPECT_EQ(Panel->GetItemIndex(), -1);

  addRun("A", {{-20e-6f, -10e-6f, 5e-6f, 15e-6f}});
  addRun("B", {{30e-6f, 40e-6f, 60e-6f, 70e-6f}, {-40e-6f, 0, -30e-6f, 10e-6f}});
  Panel->SetItemIndex(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(Panel->GetItemIndex(), 1);
  dblClickEmptyArea(Panel->SubMenu());
  expectView({-40e-6f, -10e-6f, 60e-6f, 70e-6f}, "the union of every run's objects");
  EXPECT_EQ(Panel->GetItemIndex(), -1);
}

TEST_F(OverviewPanelTest, LeavingLiveDisplayGivesTheClickToTheMapOnly) {
  auto view = std::make_unique<TLiveViewBase>();
  TLiveViewBase* v = view.get();
  Panel->AddLiveImage(std::move(view), true);
  TPressCounter map, button;
  Panel->MapArea()->installEventFilter(&map);
  Panel->BackToLiveViewButton()->installEventFilter(&button);
  struct Case {
    const char* Where;
    QWidget* Over;
    int MapPresses;
  } cases[] = {{"on the map", Panel->MapArea(), 1}, {"on the button", Panel->BackToLiveViewButton(), 0}};
  for (const Case& c : cases) {
    map.Presses = button.Presses = 0;
    Panel->SetOverviewMode(omLiveView);
    QCursor::setPos(c.Over->mapToGlobal(c.Over->rect().center()));
    v->OnForceLeaveLive(v);
    QCoreApplication::processEvents();
    EXPECT_EQ(Panel->Map().OverviewMode(), omDisplay) << c.Where;
    EXPECT_EQ(map.Presses, c.MapPresses) << c.Where;
    EXPECT_EQ(button.Presses, 0) << c.Where;
  }
  Panel->MapArea()->removeEventFilter(&map);
  Panel->BackToLiveViewButton()->removeEventFilter(&button);
}

}  // namespace
}  // namespace vsk::test
