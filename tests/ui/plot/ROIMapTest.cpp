// The histogram plot's ROI display without a window: the full membership maps and their
// hatched images, marginal ranges that restrict the correlation cells, the finer maps that the
// cell threads compute after zooming (and drop when they are not finer), resizing, the outline
// mode, a cell one pixel wide, and many zoom, delete and draw cycles with the threads running.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "data/ROILoop.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

// Runs the GUI thread's queued calls until the condition holds; false after the deadline.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    if (done()) return true;
  }
  QCoreApplication::processEvents();
  return done();
}

bool IsWhite(QRgb p) {
  return qAlpha(p) == 255 && qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
}

class ROIMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 600, 600}, [] {});
    Plot->SetTextMetrics(&FMetrics);
    Plot->SetNumYParam(1);
    for (TAxis* a : {Plot->GetXParamAxis(0), Plot->GetYParamAxis(0), Plot->XAxis(), Plot->YAxis()}) {
      a->SetAxMin(0);
      a->SetAxMax(100);
    }
    Plot->ResetZoom();
    Plot->Redraw();
  }
  void TearDown() override { Plot.reset(); }

  void Store(int32_t x, int32_t y, std::unique_ptr<TROIElement> e, int32_t set = 0) {
    TROIElementList* list = Plot->GetROIGrid(x, y);
    while (list->Count() <= set) list->Add(nullptr);
    list->SetItems(set, std::move(e));
    Plot->SetROINeedsRedraw(x, y, true);
  }
  static std::unique_ptr<TROIEllipse> Ellipse(double x0, double y0, double x1, double y1) {
    auto e = std::make_unique<TROIEllipse>();
    e->SetXMin(x0);
    e->SetYMin(y0);
    e->SetXMax(x1);
    e->SetYMax(y1);
    return e;
  }
  void Zoom(double x0, double x1, double y0, double y1) {
    Plot->GetXParamAxis(0)->SetZoomMin(x0);
    Plot->GetXParamAxis(0)->SetZoomMax(x1);
    Plot->GetYParamAxis(0)->SetZoomMin(y0);
    Plot->GetYParamAxis(0)->SetZoomMax(y1);
    Plot->PanelChangeHandler();
  }
  // Hatch pixels of the cell's ROI image that disagree with the exact membership of the
  // visible range at pixel resolution.
  int32_t Mismatches(const TROIElement& roi) {
    const TCoordinateGrid* g = Plot->Correl(0, 0);
    const QImage& img = *Plot->GetROIBitmaps(0, 0);
    const int32_t w = img.width(), h = img.height();
    int32_t wrong = 0;
    for (int32_t row = 0; row < h; ++row)
      for (int32_t c = 0; c < w; ++c) {
        if ((c + row - h) % 5 != 0) continue;  // not on a hatch line
        const double x = g->XMin() + (g->XMax() - g->XMin()) * c / w;
        const double y = g->YMin() + (g->YMax() - g->YMin()) * (h - 1 - row) / h;
        if (IsWhite(img.pixel(c, row)) != roi.IsInROI(x, y)) ++wrong;
      }
    return wrong;
  }
  bool ThreadsIdle() { return Plot->ROIsSync().GetCount() == 0; }

  test::TFixedMetrics FMetrics;
  std::unique_ptr<THistogramPlot> Plot;
};

TEST_F(ROIMapTest, AMarginalRangeHatchesItsWholeColumnOfACellWithoutOwnROI) {
  auto range = std::make_unique<TROIRange>();
  range->SetXMin(30);
  range->SetXMax(50);
  Store(0, -1, std::move(range));
  Plot->CalcFullBoolMap();
  Plot->Redraw();
  const TCoordinateGrid* g = Plot->Correl(0, 0);
  const QImage& img = *Plot->GetROIBitmaps(0, 0);
  ASSERT_EQ(img.size(), QSize(g->DrawRect().Width(), g->DrawRect().Height()));
  const QRect white = test::BoundsOf(img.convertToFormat(QImage::Format_RGB32), clWhite);
  ASSERT_FALSE(white.isNull());
  EXPECT_NEAR(white.left(), g->XToClient(30), 5);
  EXPECT_NEAR(white.right(), g->XToClient(50), 5);
  EXPECT_LE(white.top(), 4);  // the full height, hatched every 5 pixels
  EXPECT_GE(white.bottom(), img.height() - 5);
  // The marginal plot itself is hatched too, and the plot shows both.
  EXPECT_FALSE(Plot->GetROIBitmaps(0, -1)->isNull());
  EXPECT_GT(test::CountPixels(Plot->DBBmp(), g->DrawRect().ToQRect(), clWhite), 50);
}

TEST_F(ROIMapTest, AfterZoomingTheCoarseImageGivesWayToTheThreadsFinerMap) {
  Store(0, 0, Ellipse(20, 20, 80, 80));
  Plot->CalcFullBoolMap();
  Plot->Redraw();
  ASSERT_TRUE(WaitUntil([&] { return ThreadsIdle(); }));
  // Unzoomed, the thread's map is no finer than the full map and is dropped.
  EXPECT_FALSE(Plot->GetROIZoomReady(0, 0));
  EXPECT_EQ(Plot->GetROIZoomBoolMaps(0, 0).Map.Columns(), 0);
  EXPECT_EQ(Plot->ROIThreadCount(), 0);

  Zoom(15, 25, 45, 55);  // ten times, on the ellipse's left edge
  Plot->Redraw();
  const TROIElement& roi = *Plot->GetROIGrid(0, 0)->Items(0);
  const int32_t coarse = Mismatches(roi);
  EXPECT_GT(coarse, 20) << "the first image is the stretched full map";
  ASSERT_TRUE(WaitUntil([&] {
    return ThreadsIdle() && Plot->GetROIZoomBoolMaps(0, 0).Map.Columns() > 0 && !Plot->GetROIZoomReady(0, 0);
  }));
  EXPECT_EQ(Mismatches(roi), 0);
  const TROIBoolMap zoom = Plot->GetROIZoomBoolMaps(0, 0);
  EXPECT_DOUBLE_EQ(zoom.XMin, 15);
  EXPECT_DOUBLE_EQ(zoom.XMax, 25);
  // Without changes the next drawing reuses the cached image and starts no thread.
  const qint64 key = Plot->GetROIBitmaps(0, 0)->cacheKey();
  Plot->Redraw();
  EXPECT_EQ(Plot->GetROIBitmaps(0, 0)->cacheKey(), key);
  EXPECT_EQ(Plot->ROIThreadCount(), 0);
}

TEST_F(ROIMapTest, AListSetByTheOwnerShowsAtTheNextDrawing) {
  Plot->Redraw();
  auto list = std::make_unique<TROIElementList>();
  list->Add(Ellipse(40, 40, 60, 60));
  Plot->SetROIGrid(0, 0, std::move(list));
  Plot->Redraw();
  const TCoordinateGrid* g = Plot->Correl(0, 0);
  const QImage img = Plot->GetROIBitmaps(0, 0)->convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(test::CountPixels(img, QRect(g->XToClient(47), g->YToClient(53), 6, 6), clWhite), 3);
  EXPECT_EQ(test::CountPixels(img, QRect(g->XToClient(20), g->YToClient(80), 10, 10), clWhite), 0);
  ASSERT_TRUE(WaitUntil([&] { return ThreadsIdle(); }));
}

TEST_F(ROIMapTest, ResizingRebuildsEveryImageAtTheNewSize) {
  Store(0, 0, Ellipse(20, 20, 80, 80));
  Plot->CalcFullBoolMap();
  Plot->Redraw();
  Plot->SetDrawRect({0, 0, 500, 450});
  Plot->Redraw();
  const TPlotRect r = Plot->Correl(0, 0)->DrawRect();
  EXPECT_EQ(Plot->GetROIBitmaps(0, 0)->size(), QSize(r.Width(), r.Height()));
  EXPECT_EQ(Plot->GetROIFullBoolMaps(0, 0).Map.Columns(), r.Width());
  EXPECT_LE(Mismatches(*Plot->GetROIGrid(0, 0)->Items(0)), r.Height());  // within the full map's rounding
  ASSERT_TRUE(WaitUntil([&] { return ThreadsIdle(); }));
}

TEST_F(ROIMapTest, OutlineModeDrawsEverySetInItsColourNormalModeOnlyTheActiveHatching) {
  constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;
  auto a = std::make_unique<TROIRectangle>();
  a->SetXMin(10), a->SetXMax(40), a->SetYMin(10), a->SetYMax(40);
  a->SetColor(static_cast<int32_t>(kRed));
  auto b = std::make_unique<TROIRectangle>();
  b->SetXMin(60), b->SetXMax(90), b->SetYMin(60), b->SetYMax(90);
  b->SetColor(static_cast<int32_t>(kBlue));
  Plot->SetActiveROIIdx(1);
  Store(0, 0, std::move(a), 0);
  Store(0, 0, std::move(b), 1);
  Plot->SetROIDrawMode(rdmPhasor2Img);
  Plot->Redraw();
  const QRect cell = Plot->Correl(0, 0)->DrawRect().ToQRect();
  EXPECT_GT(test::CountPixels(Plot->DBBmp(), cell, kRed), 100);
  EXPECT_GT(test::CountPixels(Plot->DBBmp(), cell, kBlue), 100);
  Plot->SetROIDrawMode(rdmNormal);
  Plot->SetROINeedsRedraw(0, 0, true);
  Plot->Redraw();
  EXPECT_EQ(test::CountPixels(Plot->DBBmp(), cell, kRed), 0);
  EXPECT_EQ(test::CountPixels(Plot->DBBmp(), cell, kBlue), 0);
  // The hatching covers the active set only: the upper right box.
  const TCoordinateGrid* g = Plot->Correl(0, 0);
  const QRect white =
      test::BoundsOf(Plot->GetROIBitmaps(0, 0)->convertToFormat(QImage::Format_RGB32), clWhite);
  EXPECT_GE(white.left(), g->XToClient(60) - 1);
  EXPECT_LE(white.bottom(), g->YToClient(60) + 1);
  ASSERT_TRUE(WaitUntil([&] { return ThreadsIdle(); }));
}

TEST_F(ROIMapTest, ACellOnePixelWideHasItsColumnAtTheMinimum) {
  Store(0, 0, Ellipse(-1, 20, 1, 80));  // covers x = 0, the axis minimum, for y in 20 … 80
  TCoordinateGrid* g = Plot->Correl(0, 0);
  g->SetDrawRect({100, 100, 101, 200});
  Plot->CalcFullBoolMap();
  const TROIBoolMap full = Plot->GetROIFullBoolMaps(0, 0);
  ASSERT_EQ(full.Map.Columns(), 1);
  ASSERT_EQ(full.Map.Rows(), 100);
  // Row r at y = (99 − r) × 100 / 99, all of it at x = 0.
  EXPECT_TRUE(full.Map.At(0, 50));
  EXPECT_FALSE(full.Map.At(0, 0));
  EXPECT_FALSE(full.Map.At(0, 99));
  g->SetDrawRect({100, 100, 200, 101});  // one pixel high: the row at y = 0, outside
  Plot->CalcFullBoolMap();
  const TROIBoolMap flat = Plot->GetROIFullBoolMaps(0, 0);
  ASSERT_EQ(flat.Map.Rows(), 1);
  for (int32_t c = 0; c < flat.Map.Columns(); ++c) EXPECT_FALSE(flat.Map.At(c, 0)) << c;
}

TEST_F(ROIMapTest, DeletingAndReplacingWhileThreadsComputeNeverLosesAnAction) {
  // A wavy lasso, so that the threads' rows take a while.
  auto lasso = [] {
    auto loop = std::make_unique<TROILoop>();
    loop->SetNumLoopPoints(201);
    for (int32_t k = 0; k <= 200; ++k) {
      const double t = 2 * std::numbers::pi * (k % 200) / 200;
      loop->SetPoints(k, {50 + 30 * std::cos(t) * (1 + 0.2 * std::sin(7 * t)), 50 + 30 * std::sin(t)});
    }
    return loop;
  };
  Plot->SetNumXParam(2);
  for (TAxis* a : {Plot->GetXParamAxis(0), Plot->GetXParamAxis(1), Plot->GetYParamAxis(0)}) {
    a->SetAxMin(0);
    a->SetAxMax(100);
  }
  Plot->SetDrawRect({0, 0, 160, 160});
  Plot->ResetZoom();
  for (int32_t k = 0; k < 1000; ++k) {
    Store(0, 0, lasso());
    Store(1, 0, Ellipse(10, 10, 90, 90));
    Plot->CalcFullBoolMap();
    const double d = 1 + k % 20;
    Zoom(d, 100 - d, d, 100 - d);
    Plot->Redraw();  // starts a thread per cell
    if (k % 3 == 0) QCoreApplication::processEvents();
    Plot->DeleteAllROIs(k % 2 == 0, false, false);
    ASSERT_FALSE(Plot->HasROI()) << k;
    Plot->Redraw();
  }
  ASSERT_TRUE(WaitUntil([&] { return ThreadsIdle(); }));
}

}  // namespace
}  // namespace vsk
