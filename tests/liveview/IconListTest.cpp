// The icon list and the stand-in live panel: selection by click and keys, icon rounds that skip
// while one is busy, views freed only after their icon threads ended, and the live timer's
// main redraw and icon rounds.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

#include "liveview/gui/LiveOverviewHost.h"
#include "liveview/gui/OverviewLiveMenu.h"
#include "liveview/gui/WheelPaintBox.h"
#include "tests/foundation/gui/GuiTest.h"
#include "liveview/LiveFastFLIMImage.h"
#include "tests/engine/TestScanner.h"
#include "tests/liveview/FastFLIMTestSupport.h"

namespace vsk {
namespace {

using test::TScopedLiveMeasurement;
using test::WaitFor;

std::atomic<int> GIconDraws{0};
std::atomic<int> GFreedWhileDrawing{0};

// A view whose icon drawing takes `IconMs` milliseconds and that notes being freed during it.
class TSlowIconView : public TLiveViewBase {
 public:
  explicit TSlowIconView(int IconMs = 0) : FIconMs(IconMs) {}
  ~TSlowIconView() override {
    if (Drawing) ++GFreedWhileDrawing;
    StopThreads();
  }
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override {
    Drawing = true;
    ++GIconDraws;
    std::this_thread::sleep_for(std::chrono::milliseconds(FIconMs.load()));
    Canvas.fillRect(Rect, Qt::green);
    Drawing = false;
  }
  std::atomic<bool> Drawing{false};
  std::atomic<int> FIconMs;
};

class IconList : public ::testing::Test {
 protected:
  void SetUp() override {
    GIconDraws = 0;
    GFreedWhileDrawing = 0;
    Host = test::ShownHost(300, 600);
    ASSERT_NE(Host, nullptr);
    Menu = new TOverviewLiveMenu(Host.get());
    Menu->setGeometry(0, 0, 200, 600);
    Menu->show();
  }
  // The views' icons take `iconMs` on their threads once the first paint sized them.
  void Add(int n, int iconMs = 0) {
    std::vector<TSlowIconView*> views;
    for (int i = 0; i < n; ++i) {
      auto v = std::make_unique<TSlowIconView>();
      v->SetName("View " + std::to_string(i + 1));
      views.push_back(v.get());
      Menu->AddLiveView(std::move(v));
    }
    test::Grab(*Menu);
    for (TSlowIconView* v : views) v->FIconMs = iconMs;
    GIconDraws = 0;
  }
  TScopedLiveMeasurement M;
  std::unique_ptr<QWidget> Host;
  TOverviewLiveMenu* Menu = nullptr;
};

TEST_F(IconList, KeysWalkRoundTheEntries) {
  QTest::keyClick(Menu, Qt::Key_Down);
  EXPECT_EQ(Menu->ItemIndex(), -1) << "an empty list: keys do nothing";
  Add(3);
  QTest::keyClick(Menu, Qt::Key_Down);
  EXPECT_EQ(Menu->ItemIndex(), -1) << "nothing selected: keys do nothing";
  Menu->SetItemIndex(0);
  struct Case {
    Qt::Key key;
    int expected;
  } cases[] = {{Qt::Key_Up, 2}, {Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_End, 2},
               {Qt::Key_Down, 0}, {Qt::Key_Home, 0}, {Qt::Key_Up, 2}};
  for (const Case& c : cases) {
    QTest::keyClick(Menu, c.key);
    EXPECT_EQ(Menu->ItemIndex(), c.expected) << c.key;
  }
}

TEST_F(IconList, AClickSelectsAndAClickBelowTheLastClearsTheSelection) {
  Add(2);
  QSignalSpy changes(Menu, &TOverviewLiveMenu::OnItemIndexChange);
  const int h = Menu->EntrySize().height();
  ASSERT_GT(h, 0);
  QTest::mouseClick(Menu, Qt::LeftButton, {}, QPoint(20, h + h / 2));
  EXPECT_EQ(Menu->ItemIndex(), 1);
  EXPECT_EQ(Menu->MainLiveView(), Menu->LiveView(1));
  QTest::mouseClick(Menu, Qt::LeftButton, {}, QPoint(20, 2 * h + 5));
  EXPECT_EQ(Menu->ItemIndex(), -1);
  EXPECT_EQ(changes.count(), 2);
  QTest::mouseClick(Menu, Qt::LeftButton, {}, QPoint(20, 2 * h + 5));
  EXPECT_EQ(changes.count(), 2) << "nothing selected stays so, without a notice";
}

TEST_F(IconList, TheSelectedEntryIsPaintedInTheSelectionColour) {
  Add(2);
  Menu->SetItemIndex(1);
  Menu->UpdateAllIcons();
  ASSERT_TRUE(WaitFor([&] { return !Menu->LiveThreadsRunning(); }));
  const QImage shot = test::Grab(*Menu);
  const int h = Menu->EntrySize().height();
  // The list is narrower than 257 pixels: the icons are the views' own pictures, no frame.
  EXPECT_LT(Menu->EntrySize().width(), 257);
  EXPECT_EQ(QColor(shot.pixel(50, h / 2)), QColor(Qt::green));
  EXPECT_EQ(Menu->LiveView(1)->BackgroundColor(), kLiveSelectionColor);
  EXPECT_NE(Menu->LiveView(0)->BackgroundColor(), kLiveSelectionColor);
}

TEST_F(IconList, ARoundStillBusySkipsTheNext) {
  Add(2, 200);
  Menu->UpdateAllIcons();
  ASSERT_TRUE(WaitFor([&] { return GIconDraws == 2; }));
  Menu->UpdateAllIcons();
  EXPECT_TRUE(Menu->LiveThreadsRunning());
  ASSERT_TRUE(WaitFor([&] { return !Menu->LiveThreadsRunning(); }));
  EXPECT_EQ(GIconDraws, 2);
  Menu->UpdateAllIcons();
  ASSERT_TRUE(WaitFor([&] { return !Menu->LiveThreadsRunning(); }));
  EXPECT_EQ(GIconDraws, 4);
}

TEST_F(IconList, ClearingFreesAViewOnlyAfterItsIconThreadEnded) {
  // One icon drawing outlasts the one second that the list waits.
  Add(1, 1300);
  Menu->UpdateAllIcons();
  ASSERT_TRUE(WaitFor([&] { return GIconDraws == 1; }));
  Menu->ClearLiveList();
  EXPECT_EQ(GFreedWhileDrawing, 0);
  EXPECT_EQ(Menu->LiveViewCount(), 0);
  EXPECT_EQ(Menu->ItemIndex(), -1);
}

TEST_F(IconList, ADoubleClickReportsOnlyAStoredView) {
  Add(1);
  QSignalSpy clicks(Menu, &TOverviewLiveMenu::OnDblClickLiveView);
  QTest::mouseDClick(Menu, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(clicks.count(), 0);
  Menu->LiveView(0)->SetMeasEntrySaveIdx(0);
  QTest::mouseDClick(Menu, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(LiveOverviewHost, TheTimerRedrawsTheSelectedViewAndRunsIconRoundsAfter900Ms) {
  TScopedLiveMeasurement m;
  test::TManualClock clock;
  GIconDraws = 0;
  auto host = std::make_unique<TLiveOverviewHost>();
  host->resize(700, 500);
  host->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  auto view = std::make_unique<TSlowIconView>();
  TSlowIconView* v = view.get();
  host->AddLiveImage(std::move(view), true);
  host->AddLiveImage(std::make_unique<TSlowIconView>(), false);
  EXPECT_EQ(host->HiddenViews().size(), 1u);
  host->Menu()->SetItemIndex(0);
  TWheelPaintBox* box = host->PaintBoxOf(v);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  test::Grab(*host->Menu());
  GIconDraws = 0;
  host->EnterLive();
  host->LiveTimer().stop();
  // The first tick runs an icon round at once; the next ones only after more than 900 ms.
  host->LiveTick();
  ASSERT_TRUE(WaitFor([&] { return GIconDraws == 1 && !host->Menu()->LiveThreadsRunning(); }));
  clock.Advance(500);
  host->LiveTick();
  clock.Advance(400);
  host->LiveTick();
  QTest::qWait(20);
  EXPECT_EQ(GIconDraws, 1);
  clock.Advance(1);
  host->LiveTick();
  ASSERT_TRUE(WaitFor([&] { return GIconDraws == 2; }));
  // The selected view's frames arrive in its paint box.
  ASSERT_TRUE(WaitFor([&] { return v->Tag() >= 1; }));
  host->LiveTimer().stop();
  host->LeaveLive();
  EXPECT_FALSE(host->IsLive());
  ASSERT_TRUE(WaitFor([&] { return !host->Menu()->LiveThreadsRunning(); }));
}

// The fast-FLIM view in the live panel: its frames come through its redraw thread into the paint
// box, its icon into the list.
TEST(LiveOverviewHost, ShowsTheFastFLIMPictureAndItsIcon) {
  test::TFastFLIMRun run(64, 64);
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t y) {
    const int32_t dx = x - 32, dy = y - 32;
    return test::TPixelPhotons{dx * dx + dy * dy < 400 ? 12 : 3, x < 32 ? 20u : 100u};
  }));
  test::TTestScanner scanner;
  ASSERT_TRUE(scanner.Connect("test"));
  TScanParameter& p = scanner.ScanParameter();
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  p.FastPixels = p.SlowPixels = 64;
  p.FastLength = p.SlowLength = 6.4e-6f;  // the writer's pixels of 0.1 µm
  auto host = std::make_unique<TLiveOverviewHost>();
  host->resize(900, 620);
  host->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  auto view = std::make_unique<TLiveFastFLIMImage>();
  TLiveFastFLIMImage* v = view.get();
  v->SetName("FLIM");
  v->SetScanner(&scanner);
  v->SetFastAnalysisIdx(run.Fast);
  host->AddLiveImage(std::move(view), true);
  host->Menu()->SetItemIndex(0);
  host->EnterLive();
  host->LiveTimer().stop();
  TWheelPaintBox* box = host->PaintBoxOf(v);
  ASSERT_NE(box, nullptr);
  // The first paint asks for a frame of the box's size; the ticks follow.
  test::Grab(*box);
  ASSERT_TRUE(WaitFor([&] { return !v->RedrawRunning(); }));
  host->LiveTick();
  ASSERT_TRUE(WaitFor([&] { return !v->RedrawRunning() && !host->Menu()->LiveThreadsRunning(); }));
  QCoreApplication::processEvents();
  const QImage shot = test::Grab(*host);
  if (const char* dir = std::getenv("VSK_SAVE_RENDERS")) shot.save(QString(dir) + "/liveview_host.png");
  // Inside the image rectangle: coloured pixels, brighter in the disc.
  const QRect img = v->ImageRectNow().translated(box->mapTo(host.get(), QPoint(0, 0)));
  ASSERT_GT(img.width(), 100);
  const QColor disc = shot.pixelColor(img.center());
  const QColor rim = shot.pixelColor(img.left() + 3, img.top() + 3);
  EXPECT_GT(disc.saturation(), 100);
  EXPECT_GT(disc.value(), rim.value());
  // The icon entry shows the picture too.
  const QImage icon = v->Icon();
  ASSERT_FALSE(icon.isNull());
  int coloured = 0;
  for (int y = 0; y < icon.height(); y += 3)
    for (int x = 0; x < icon.width(); x += 3) coloured += QColor(icon.pixel(x, y)).saturation() > 100;
  EXPECT_GT(coloured, 50);
  host->LeaveLive();
  ASSERT_TRUE(WaitFor([&] { return !v->RedrawRunning() && !host->Menu()->LiveThreadsRunning(); }));
}

}  // namespace
}  // namespace vsk
