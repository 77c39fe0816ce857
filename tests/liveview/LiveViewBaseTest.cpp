// The live-view base: one redraw thread at a time with dropped requests, the double buffer and
// its switch on the GUI thread, destruction while the thread waits for the GUI thread, the icon
// frame, the export file names and the time zero of a decay.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/SharedImages.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/ImageStream.h"
#include "tests/liveview/LiveViewTestSupport.h"

namespace vsk {
namespace {

// The colour tables and scale strips that the program makes at its start, without the user's
// stored colour settings.
class TDrawingTables : public ::testing::Environment {
 public:
  void SetUp() override {
    MakeColors(0);
    InitBitmaps();
  }
};
const auto* const GDrawingTables = ::testing::AddGlobalTestEnvironment(new TDrawingTables);

using test::TCountingSurface;
using test::TScopedLiveMeasurement;
using test::WaitFor;

// A view whose RedrawMain fills its picture red and then blocks until the test opens it.
class TBlockingView : public TLiveViewBase {
 public:
  ~TBlockingView() override {
    Open();
    StopThreads();
  }
  std::string ClassName() const override { return "TBlockingView"; }
  void RedrawMain(QPainter& Canvas, const QRect& Rect) override {
    ++Started;
    Canvas.fillRect(Rect, Qt::red);
    std::unique_lock<std::mutex> g(Lock);
    Changed.wait_for(g, std::chrono::minutes(10), [&] { return Opened; });
  }
  // With BlockIcons, an icon blocks as the main picture does.
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override {
    if (!BlockIcons) return;
    ++IconsStarted;
    Canvas.fillRect(Rect, Qt::red);
    std::unique_lock<std::mutex> g(Lock);
    Changed.wait_for(g, std::chrono::minutes(10), [&] { return Opened; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(Lock);
    Opened = true;
    Changed.notify_all();
  }
  bool BlockIcons = false;
  std::atomic<int> IconsStarted{0};
  std::atomic<int> Started{0};
  std::mutex Lock;
  std::condition_variable Changed;
  bool Opened = false;
};

QImage Paint(TLiveViewBase& v, QSize size) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  v.MainPaintEvent(p, size);
  return img;
}

TEST(LiveViewRedraw, ABlockingRedrawTakesOneThreadAndItsFrameShowsAfterRelease) {
  TScopedLiveMeasurement m;
  TCountingSurface surface;
  TBlockingView v;
  v.SetSurface(&surface);
  // The first paint finds no buffer of its size and asks for a frame of that size.
  QImage first = Paint(v, QSize(120, 80));
  EXPECT_NE(first.pixel(60, 40), QColor(Qt::red).rgb());
  ASSERT_TRUE(WaitFor([&] { return v.Started == 1; }));
  for (int i = 0; i < 3; ++i) {
    v.ForceRedrawMain();
    EXPECT_FALSE(v.StartRedrawThread()) << "a request while one renders is dropped";
  }
  EXPECT_EQ(v.Started, 1);
  EXPECT_EQ(surface.Invalidates, 0);
  v.Open();
  ASSERT_TRUE(WaitFor([&] { return surface.Invalidates == 1; }));
  ASSERT_TRUE(WaitFor([&] { return !v.RedrawRunning(); }));
  const QImage shown = Paint(v, QSize(120, 80));
  EXPECT_EQ(shown.pixel(60, 40), QColor(Qt::red).rgb());
  EXPECT_EQ(v.Started, 1) << "a paint of the right size renders nothing";
  // After the frame, the next request starts the next thread.
  v.ForceRedrawMain();
  ASSERT_TRUE(WaitFor([&] { return v.Started == 2; }));
}

TEST(LiveViewRedraw, DestroyedWhileItsThreadWaitsForTheGuiThreadItEndsWithoutASwitch) {
  TScopedLiveMeasurement m;
  TCountingSurface surface;
  auto v = std::make_unique<TBlockingView>();
  v->SetSurface(&surface);
  std::atomic<bool> atSwitch{false};
  v->OnBeforeSwitch = [&] { atSwitch = true; };
  v->Open();
  Paint(*v, QSize(50, 50));
  // The thread has rendered and now waits for the GUI thread, which does not run its queue here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!atSwitch && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(atSwitch);
  // The thread's wait has no end of its own: a destructor that joined it without cancelling the
  // switch would never return.
  v.reset();
  EXPECT_TRUE(surface.Gone);
  // The switch that was queued never runs on the freed view.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(surface.Invalidates, 0);
}

// Lets the live measurement go on a thread of its own, as the frame does before it frees a run,
// while What of View still reads it: the letting go waits until the test opens View.
void ExpectLetGoOnlyOnceOpened(TBlockingView& View, const char* What) {
  std::atomic<bool> letting{false}, letGo{false};
  std::thread frame([&] {
    letting = true;
    SetLiveMeasurement(nullptr);
    letGo = true;
  });
  ASSERT_TRUE(WaitFor([&] { return letting.load(); }));
  // A wait that returned without the reading's end would have returned by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(letGo) << "the measurement was let go while " << What << " read it";
  View.Open();
  frame.join();
}

TEST(LiveViewRedraw, ARunsMeasurementIsLetGoOnlyOnceTheDrawingThatReadsItHasEnded) {
  TMeasurement run;
  TScopedLiveMeasurement m(&run);
  TCountingSurface surface;
  TBlockingView v;
  v.SetSurface(&surface);
  Paint(v, QSize(50, 50));
  ASSERT_TRUE(WaitFor([&] { return v.Started == 1; }));
  // The frame lets the run go to free it while the view's thread still draws it: the frame waits.
  ExpectLetGoOnlyOnceOpened(v, "a drawing");
  EXPECT_EQ(LiveMeasurement(), nullptr);
}

// Likewise for an icon, which a thread of the overview's list draws.
TEST(LiveViewRedraw, ARunsMeasurementIsLetGoOnlyOnceTheIconThatReadsItIsDrawn) {
  TMeasurement run;
  TScopedLiveMeasurement m(&run);
  TBlockingView v;
  v.BlockIcons = true;
  std::thread icon([&] { v.DrawIcon(40, 30, true); });
  ASSERT_TRUE(WaitFor([&] { return v.IconsStarted == 1; }));
  ExpectLetGoOnlyOnceOpened(v, "an icon");
  icon.join();
  EXPECT_EQ(v.Icon().pixel(20, 15), QColor(Qt::red).rgb());
}

// The count rate a run's views read is an analysis of its measurement, freed with it: once the
// measurement is let go, no view finds that count rate.
TEST(LiveViewRedraw, ARunsCountRateIsLetGoWithItsMeasurement) {
  TMeasurement run;
  TCountRateAnalysis rates;
  SetLiveCountRate(&rates);
  SetLiveMeasurement(&run);
  EXPECT_EQ(LiveCountRate(), &rates);
  SetLiveMeasurement(nullptr);
  EXPECT_NE(LiveCountRate(), &rates);
  SetLiveCountRate(nullptr);
}

TEST(LiveViewRedraw, NothingIsDrawnWithoutACurrentMeasurement) {
  TCountingSurface surface;
  TLiveViewBase v;
  v.ForceRedrawMain();
  EXPECT_FALSE(v.RedrawRunning());
  v.DrawIcon(300, 300, true);
  EXPECT_TRUE(v.Icon().isNull());
  // A paint still asks for a frame of its size, whose picture is the panel colour only.
  v.SetSurface(&surface);
  Paint(v, QSize(40, 30));
  ASSERT_TRUE(WaitFor([&] { return surface.Invalidates == 1; }));
  const QImage shown = Paint(v, QSize(40, 30));
  EXPECT_EQ(shown.pixel(20, 15), ToQColor(kLivePanelColor).rgb());
  EXPECT_EQ(v.Tag(), 0u);
}

TEST(LiveViewRedraw, APaintOfAnotherSizeStretchesTheOldPictureAndAsksForACrispOne) {
  TScopedLiveMeasurement m;
  TCountingSurface surface;
  TLiveViewBase v;  // the placeholder: blue with a counter
  v.SetSurface(&surface);
  Paint(v, QSize(100, 100));
  ASSERT_TRUE(WaitFor([&] { return surface.Invalidates == 1 && !v.RedrawRunning(); }));
  const QImage stretched = Paint(v, QSize(200, 150));
  EXPECT_EQ(stretched.pixel(5, 5), QColor(Qt::blue).rgb()) << "the old picture, stretched at once";
  ASSERT_TRUE(WaitFor([&] { return surface.Invalidates == 2 && !v.RedrawRunning(); }));
  EXPECT_EQ(v.GetPaintBuffer().size(), QSize(200, 150));
  EXPECT_EQ(v.Tag(), 2u);
}

class TThrowingView : public TLiveViewBase {
 public:
  ~TThrowingView() override { StopThreads(); }
  void RedrawMain(QPainter&, const QRect&) override { throw std::runtime_error("broken"); }
  void RedrawIcon(QPainter&, QRect&) override { throw std::runtime_error("broken icon"); }
};

TEST(LiveViewRedraw, ExceptionsOfTheDrawingsDropTheFrame) {
  TScopedLiveMeasurement m;
  TCountingSurface surface;
  TThrowingView v;
  v.SetSurface(&surface);
  Paint(v, QSize(30, 30));
  ASSERT_TRUE(WaitFor([&] { return surface.Invalidates == 1 && !v.RedrawRunning(); }));
  EXPECT_EQ(Paint(v, QSize(30, 30)).pixel(10, 10), ToQColor(kLivePanelColor).rgb());
  v.DrawIcon(20, 20, true);
  EXPECT_EQ(v.Icon().size(), QSize(20, 20));
}

TEST(LiveViewIcon, OnlyIconsOf256PixelsAndMoreGetTheFrameNameAndStatus) {
  TScopedLiveMeasurement m;
  TLiveViewBase v;
  v.SetName("Decay");
  v.SetBackgroundColor(kLiveSelectionColor);
  const QRgb selection = ToQColor(kLiveSelectionColor).rgb();
  struct Case {
    int w, h;
    bool framed;
  } cases[] = {{255, 400, false}, {400, 255, false}, {256, 256, true}, {300, 320, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    v.DrawIcon(c.w, c.h, true);
    const QImage icon = v.Icon();
    ASSERT_EQ(icon.size(), QSize(c.w, c.h));
    int inFrame = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) inFrame += icon.pixel(x, y) == selection;
    if (c.framed)
      EXPECT_GT(inFrame, c.w * c.h / 4);
    else
      EXPECT_EQ(inFrame, 0);
  }
  // Unforced, an unchanged size and colour keep the picture; a new colour redraws it.
  v.DrawIcon(300, 320, false);
  v.SetBackgroundColor(0x0000FF);
  v.DrawIcon(300, 320, false);
  EXPECT_EQ(v.Icon().pixel(150, 160), qRgb(255, 0, 0));
  EXPECT_EQ(v.GetMenuHint(), "Live view Decay|LIVEVIEW_TLiveViewBase@@MAIN");
}

TEST(LiveViewExport, FileNamesCountUpAndFallBackToTheCatalogFolder) {
  test::TTempFolder tmp;
  const std::string cat = tmp.File("20260101-120000") + "/";
  std::filesystem::create_directory(cat);
  TLiveViewBase v;
  EXPECT_EQ(v.GetExportFileName(tmp.File("missing"), "X", ".bmp"), "");
  const std::string first = v.GetExportFileName(cat, "Live 1 Online FastFLIM", ".bmp");
  EXPECT_EQ(first, cat + "20260101-120000_Live 1 Online FastFLIM.bmp");
  std::ofstream(first) << "x";
  const std::string second = v.GetExportFileName(cat, "Live 1 Online FastFLIM", ".bmp");
  EXPECT_EQ(second, cat + "20260101-120000_Live 1 Online FastFLIM_1.bmp");
  std::ofstream(second) << "x";
  EXPECT_EQ(v.GetExportFileName(cat, "Live 1 Online FastFLIM", ".bmp"),
            cat + "20260101-120000_Live 1 Online FastFLIM_2.bmp");
  // A valid export path takes the files; one that is not a folder does not.
  v.SetExportPath(tmp.File("nothing"));
  EXPECT_EQ(v.GetExportFileName(cat, "A", ".dat"), cat + "20260101-120000_A.dat");
  v.SetExportPath(tmp.Path().string());
  EXPECT_EQ(v.GetExportFileName(cat, "A", ".dat"), (tmp.Path() / "20260101-120000_A.dat").string());
}

TEST(LiveViewTimeZero, RisingAndFallingBinsOfThePeak) {
  struct Case {
    const char* name;
    std::vector<int64_t> h;
    double tagRes;
    double zero;
  } cases[] = {
      {"empty histogram", std::vector<int64_t>(16, 0), 1e-7, 0},
      {"rising bin at a resolution of 1 µs", {0, 1, 2, 10, 40, 100, 60, 30, 10, 5}, 1e-6, 4},
      {"middle of rising and falling at coarser tags",
       {0, 1, 2, 10, 40, 100, 60, 30, 10, 5},
       1e-5,
       (4 + 7) / 2},
      // On a background of 100 the half-way level is 150: a level of (Max - Min) / 2 = 50 lies
      // below every bin and would put the time zero at bin 0.
      {"a decay on a high background", {100, 100, 100, 120, 180, 200, 170, 140, 120, 110}, 1e-7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetTimeZero(c.h.data(), static_cast<int32_t>(c.h.size()) - 1, c.tagRes), c.zero);
  }
  EXPECT_EQ(GetTimeZero(static_cast<const TCountRateAnalysis*>(nullptr), 1), 0);
}

// The decay of an image's channels: 1000 photons at decay time 40 on channel 2 and 12 at decay
// time 100 on channel 1; no channels named is the decay of all (a view of all channels, or a fast
// analysis without any), which a view's time zero and lifetimes come from.
TEST(LiveViewTimeZero, TheDecayOfTheImagesChannelsAndOfAllWhenNoneIsNamed) {
  TCountRateAnalysis rates;
  test::CountDecayPhotons(rates, {{1000, 1, 40}, {12, 0, 100}});
  const struct {
    const char* Name;
    std::vector<int32_t> Channels;
    int64_t At40, At100;
  } cases[] = {
      {"all channels", {}, 1000, 12},
      {"both channels", {1, 2}, 1000, 12},
      {"the main one", {2}, 1000, 0},
      {"the stray one", {1}, 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int64_t> expected(101, 0);
    expected[40] = c.At40;
    expected[100] = c.At100;
    EXPECT_EQ(DecayOf(&rates, c.Channels), expected);
    EXPECT_EQ(GetTimeZero(&rates, c.Channels), GetTimeZero(expected.data(), 100, 1e-7));
  }
  EXPECT_GT(GetTimeZero(&rates, std::vector<int32_t>{}), 0);
  rates.FinishRecording(srEnded);
  EXPECT_TRUE(DecayOf(nullptr, {1}).empty());
}

}  // namespace
}  // namespace vsk
