/*
 * Tests drag objects and the panel that shows drop regions while a drag runs. Creating a drag
 * object announces its start to registered listeners and destroying it announces the end, so the
 * tests mark the length of a drag by a scope. The panel listens to these notices, shows its holder
 * over its contents, and asks the regions under the cursor whether they allow or accept. Drag and
 * drop events are built by hand and sent straight to the widget, with the drag object carried in
 * their data.
 */
#include "foundation/gui/DragDrop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPainter>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Counts the drag announcements it receives.
class TDragListener : public QObject {
 public:
  // The pointers are kept only for comparison. They are not owned, and the objects may be gone by
  // the time a test looks at the lists.
  void Started(TControlDragObject* d) { StartedBy.push_back(d); }
  void Stopped(TControlDragObject* d) { StoppedBy.push_back(d); }
  std::vector<TControlDragObject*> StartedBy, StoppedBy;
};

TEST(DragNotifications, EachMethodIsHeldOnce) {
  QWidget control;
  control.resize(10, 10);
  TDragListener l;
  RegisterDragEvents(&l, &TDragListener::Started, &TDragListener::Stopped);
  // Registering the same pair again adds nothing, so one drag still gives one entry in each list.
  RegisterDragEvents(&l, &TDragListener::Started, &TDragListener::Stopped);
  TControlDragObject* seen = nullptr;
  {
    auto d = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(&control, 3, 4, nullptr, pddtFrame);
    // The address is kept because the end is checked after the object has been destroyed.
    seen = d.get();
    EXPECT_EQ(d->ParDefDragType(), pddtFrame);
    EXPECT_EQ(d->X(), 3);
    EXPECT_EQ(d->Y(), 4);
    EXPECT_FALSE(d->Canceled());
    EXPECT_EQ(l.StartedBy, std::vector<TControlDragObject*>{seen});
    EXPECT_TRUE(l.StoppedBy.empty());
  }
  EXPECT_EQ(l.StoppedBy, std::vector<TControlDragObject*>{seen});
  // Must name the same object and methods as the registration. The drag created after it leaves
  // the count at 1.
  UnRegisterDragEvents(&l, &TDragListener::Started, &TDragListener::Stopped);
  auto again = TControlDragObject::CreateWithHotSpot(&control, 0, 0, nullptr);
  EXPECT_EQ(l.StartedBy.size(), 1u);
}

TEST(ControlDragObject, PictureOfTheControlWithThePanelColourTransparent) {
  QWidget control;
  control.resize(40, 20);
  QPalette pal;
  pal.setColor(QPalette::Window, ToQColor(StyleColors().Panel));
  control.setPalette(pal);
  control.setAutoFillBackground(true);
  // Lives on the stack, so the drag object may only refer to it and must not delete it.
  QObject carried;
  auto d = TControlDragObject::CreateWithHotSpot<TVMRDataDragObject>(&control, 5, 6, &carried);
  EXPECT_EQ(d->AddObject(), &carried);
  // Lets the source paint over the picture of the control. The red square differs from the panel
  // colour, so it stays opaque while the plain area turns transparent.
  d->SetOnDrawBitmap([](TControlDragObject*, QImage& bitmap) {
    QPainter p(&bitmap);
    p.fillRect(QRect(0, 0, 10, 10), Qt::red);
  });
  // Converted so that each pixel can be read as plain alpha and colour values.
  const QImage img = d->GetDragImages().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(img.size(), QSize(40, 20));
  EXPECT_EQ(qAlpha(img.pixel(30, 15)), 0);  // the panel colour is see-through
  EXPECT_EQ(img.pixel(2, 2), qRgb(255, 0, 0));
  // The drop target finds the drag object in the drag's data, and nothing in foreign data.
  std::unique_ptr<QMimeData> data(d->CreateMimeData());
  EXPECT_EQ(TControlDragObject::FromMimeData(data.get()), d.get());
  QMimeData text;
  text.setText("file:///tmp/x");
  EXPECT_EQ(TControlDragObject::FromMimeData(&text), nullptr);
}

class DropTargetPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(300, 200);
    ASSERT_NE(FHost, nullptr);
    FPanel = new TDropTargetPanel(FHost.get());
    FPanel->setGeometry(0, 0, 300, 200);
    // Content of the panel: a white area over its left half.
    FContent = new QWidget(FPanel);
    FContent->setGeometry(0, 0, 150, 200);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::white);
    FContent->setPalette(pal);
    FContent->setAutoFillBackground(true);
    FPanel->show();
    FControl = new QWidget(FHost.get());
    FControl->resize(20, 20);
  }
  // Without allow the region gets no OnAllow at all, and such a region refuses. OnAccept is set in
  // either case and records the caption and the source in the order of the calls. The caption is
  // held as a bare pointer, so it has to be a literal or outlive the region.
  TDropRegion* AddRegion(QRect r, const char* caption, bool allow) {
    TDropRegion* region = FPanel->DropRegions().New();
    region->SetDropRect(r);
    region->SetCaption(caption);
    region->SetTarget(FHost.get());
    if (allow) region->SetOnAllow([](QObject*, TControlDragObject*) { return true; });
    region->SetOnAccept([this, caption](QObject* target, TControlDragObject* source) {
      EXPECT_EQ(target, FHost.get());
      Accepted.push_back(caption);
      Sources.push_back(source);
      return true;
    });
    return region;
  }
  // Sends a drag move to the widget under the panel's point, as the window system would.
  bool MoveAccepted(TControlDragObject& d, QPoint at) {
    std::unique_ptr<QMimeData> data(d.CreateMimeData());
    // The enter event goes first because a move is only sent to a widget the drag has entered.
    // Both are handled before sendEvent returns, so the data may be freed at the end.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FPanel->DropTarget(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FPanel->DropTarget(), &move);
    return move.isAccepted();
  }
  void Drop(TControlDragObject& d, QPoint at) {
    std::unique_ptr<QMimeData> data(d.CreateMimeData());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Goes out without an enter or move, so the result shows what the drop alone does with the
    // regions.
    QApplication::sendEvent(FPanel->DropTarget(), &drop);
  }
  std::unique_ptr<QWidget> FHost;
  TDropTargetPanel* FPanel = nullptr;
  QWidget* FContent = nullptr;
  QWidget* FControl = nullptr;
  std::vector<std::string> Accepted;
  std::vector<TControlDragObject*> Sources;
};

TEST_F(DropTargetPanel, ShowsItsRegionsWhileAParameterOrDataDragRuns) {
  AddRegion(QRect(20, 20, 200, 60), "Add", true);
  QSignalSpy started(FPanel, &TDropTargetPanel::OnStartedDragging);
  QSignalSpy stopped(FPanel, &TDropTargetPanel::OnStoppedDragging);
  EXPECT_FALSE(FPanel->DropHolder()->isVisible());
  {
    auto other = TControlDragObject::CreateWithHotSpot(FControl, 0, 0, nullptr);
    EXPECT_FALSE(FPanel->DropHolder()->isVisible());  // not a drag the panel takes
  }
  EXPECT_EQ(started.count(), 0);
  // The end is reported for a plain drag too, although its start was not: started stays at 0 while
  // stopped becomes 1. Handlers must not count on the two coming in pairs.
  EXPECT_EQ(stopped.count(), 1);
  {
    auto d = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(FControl, 0, 0, nullptr);
    EXPECT_TRUE(FPanel->DropHolder()->isVisible());
    // The target covers the panel exactly, so points of the panel can be used unchanged in the
    // events sent to it.
    EXPECT_EQ(FPanel->DropTarget()->geometry(), FPanel->rect());
    EXPECT_EQ(started.count(), 1);
  }
  EXPECT_FALSE(FPanel->DropHolder()->isVisible());
  EXPECT_EQ(stopped.count(), 2);
  {
    auto d = TControlDragObject::CreateWithHotSpot<TVMRDataDragObject>(FControl, 0, 0, nullptr);
    EXPECT_TRUE(FPanel->DropHolder()->isVisible());
  }
  FPanel->SetAllowDrop(false);
  // Shown by hand, because with dropping switched off the start of the drag does not do it and the
  // hiding at the end would otherwise prove nothing.
  FPanel->DropHolder()->show();
  {
    auto d = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(FControl, 0, 0, nullptr);
    EXPECT_EQ(started.count(), 2);
  }
  EXPECT_FALSE(FPanel->DropHolder()->isVisible());  // the end of the drag still hides the holder
}

TEST_F(DropTargetPanel, RegionsAppearFadedTowardsThePanelColour) {
  AddRegion(QRect(100, 40, 150, 60), "Add to plot", true);
  AddRegion(QRect(260, 10, 30, 180), "Side", true);
  // Has to stay alive until the end of the test, since the regions are shown only while the drag
  // runs.
  auto d = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(FControl, 0, 0, nullptr);
  const QImage& back = FPanel->BackBitmap();
  const TColor panel = StyleColors().Panel;
  EXPECT_EQ(test::PixelAt(back, 50, 150), clWhite);  // outside every region
  // The point is in the first region and over the white content, which ends at x 150. The region
  // is 204 / 255 = 0.8 panel colour, so a fifth of the white still shows through.
  EXPECT_TRUE(test::Near(test::PixelAt(back, 120, 90), IntermediateColor(panel, clWhite, 204.0 / 255), 2));
  const QImage img = test::Grab(*FPanel);
  test::SaveRender(img, "DropTargetPanel");
  // Captions in the button-text colour: horizontal in the wide region, upright in the tall one.
  auto ink = [&](QRect area) {
    // Grows from an empty rectangle to the bounds of all pixels near the text colour, and stays
    // null when there are none, which is checked before the shapes are compared.
    QRect b;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (test::Near(test::PixelAt(img, x, y), StyleColors().ButtonFont, 60)) b |= QRect(x, y, 1, 1);
    return b;
  };
  // Each area is its region less 3 pixels on every side, which keeps the region's edge out of the
  // search.
  const QRect wide = ink(QRect(103, 43, 144, 54)), tall = ink(QRect(263, 13, 24, 174));
  ASSERT_FALSE(wide.isNull());
  ASSERT_FALSE(tall.isNull());
  EXPECT_GT(wide.width(), wide.height());
  EXPECT_GT(tall.height(), tall.width());
  EXPECT_TRUE(FPanel->HorizontalLabel(*FPanel->DropRegions().Items(0)));
  EXPECT_FALSE(FPanel->HorizontalLabel(*FPanel->DropRegions().Items(1)));
  // Overrides the choice made from the region's shape: the second one, 30 by 180, had an upright
  // caption until now.
  FPanel->SetForceHorizontalLabel(true);
  EXPECT_TRUE(FPanel->HorizontalLabel(*FPanel->DropRegions().Items(1)));
}

TEST_F(DropTargetPanel, TheLastRegionUnderTheCursorDecidesAndEveryOneThereTakesTheDrop) {
  TDropRegion* big = AddRegion(QRect(10, 10, 200, 150), "Big", false);
  AddRegion(QRect(50, 50, 60, 60), "Small", true);
  AddRegion(QRect(150, 120, 200, 100), "Refusing", false);
  auto d = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(FControl, 0, 0, nullptr);
  EXPECT_TRUE(MoveAccepted(*d, QPoint(60, 60)));     // the small region allows
  EXPECT_FALSE(MoveAccepted(*d, QPoint(20, 20)));    // the big one has no OnAllow
  EXPECT_FALSE(MoveAccepted(*d, QPoint(290, 10)));   // in no region
  EXPECT_FALSE(MoveAccepted(*d, QPoint(160, 130)));  // the last of two refuses
  big->SetOnAllow([](QObject*, TControlDragObject*) { return true; });
  EXPECT_TRUE(MoveAccepted(*d, QPoint(20, 20)));
  // Big allows by now, but Refusing was added later and also covers the point, so its answer
  // counts.
  EXPECT_FALSE(MoveAccepted(*d, QPoint(160, 130)));
  Drop(*d, QPoint(60, 60));
  // The drop does not stop at the last region: both under the point accept it, in the order in
  // which they were added.
  EXPECT_EQ(Accepted, (std::vector<std::string>{"Big", "Small"}));
  EXPECT_EQ(Sources, (std::vector<TControlDragObject*>{d.get(), d.get()}));
  // Regions are clipped to the panel less one pixel.
  EXPECT_EQ(FPanel->ClippedRect(*FPanel->DropRegions().Items(2)), QRect(150, 120, 149, 79));
}

TEST_F(DropTargetPanel, ForeignDataIsRefused) {
  // Covers the whole panel and allows everything, so a refusal can only come from the data, which
  // holds no drag object.
  AddRegion(QRect(0, 0, 300, 200), "All", true);
  QMimeData text;
  text.setText("hello");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FPanel, &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FPanel, &drop);
  EXPECT_TRUE(Accepted.empty());
}

}  // namespace
}  // namespace vsk
