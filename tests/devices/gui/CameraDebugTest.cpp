// The camera debug window on tiny frames: the two profiles, a flat one reported without NaN,
// the arrays following the image size, and the curves as pixels.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <cmath>

#include "devices/gui/CameraDebug.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using ::testing::ElementsAre;

QImage RedImage(int w, int h, const std::vector<int>& reds) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(reds[size_t(y * w + x)], 0, 0));
  return image;
}

// A red ramp of width w over two rows that differ, so neither profile is flat.
QImage Ramp(int w) {
  std::vector<int> reds;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < w; ++x) reds.push_back(10 * x + 5 * y);
  return RedImage(w, 2, reds);
}

class CameraDebugWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win, 5000));
  }
  // SetImage, answering the message box it may show; the message, empty when none came.
  QString SetImageAnswering(const QImage& image) {
    QString message;
    bool shown = false;
    auto* watcher = new QTimer(&win);
    QObject::connect(watcher, &QTimer::timeout, &win, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = true;
        message = box->text();
        box->accept();
      }
    });
    watcher->start(10);
    win.SetImage(image);
    watcher->stop();
    delete watcher;
    return shown ? message : QString();
  }
  TCameraDebug win;
};

TEST_F(CameraDebugWindow, IsBuiltAsTheFormHasIt) {
  EXPECT_EQ(win.objectName(), "CameraDebug");
  EXPECT_EQ(win.windowTitle(), "CameraDebug");
  EXPECT_EQ(win.Splitter1->handleWidth(), 14);
  EXPECT_EQ(win.Splitter2->handleWidth(), 8);
  EXPECT_EQ(win.Panel1->height(), 170);
  EXPECT_EQ(win.Pnl_HProfPlot->width(), 185);
  EXPECT_EQ(win.HProfPlot->CurveName(), "H-Profile");
  EXPECT_EQ(win.HProfPlot->CurveColor(), clRed);
  EXPECT_EQ(win.VProfPlot->CurveName(), "V-Profile");
  EXPECT_EQ(win.VProfPlot->CurveColor(), TColor{0xFF0000});
  EXPECT_EQ(win.HProfPlot->YZoomMin(), 0);
  EXPECT_EQ(win.HProfPlot->YZoomMax(), 1.05);
}

TEST_F(CameraDebugWindow, ShowsBothProfilesOfATinyFrame) {
  EXPECT_EQ(SetImageAnswering(RedImage(3, 2, {0, 10, 20, 10, 20, 30})), "");
  EXPECT_THAT(win.HProfPlot->CurveX(), ElementsAre(0.0, 1.0, 2.0));
  EXPECT_THAT(win.HProfPlot->CurveY(), ElementsAre(0.0, 0.5, 1.0));
  EXPECT_THAT(win.VProfPlot->CurveX(), ElementsAre(0.0, 1.0));
  EXPECT_THAT(win.VProfPlot->CurveY(), ElementsAre(0.0, 1.0));
  EXPECT_EQ(win.HProfPlot->XZoomMax(), 2);
  EXPECT_EQ(win.VProfPlot->XZoomMax(), 1);
}

TEST_F(CameraDebugWindow, FlatProfileIsReportedAndTheCurvesKeepTheirData) {
  ASSERT_EQ(SetImageAnswering(Ramp(3)), "");
  const std::vector<double> hBefore = win.HProfPlot->CurveY();
  const std::vector<double> vBefore = win.VProfPlot->CurveY();

  // The red bytes of the 3 x 2 frame are (0, 10, 20) in both rows: the vertical profile is flat.
  EXPECT_EQ(SetImageAnswering(RedImage(3, 2, {0, 10, 20, 0, 10, 20})),
            "Exception: The vertical profile is flat (maximum equals minimum)");
  EXPECT_EQ(win.HProfPlot->CurveY(), hBefore);
  EXPECT_EQ(win.VProfPlot->CurveY(), vBefore);
  for (const TProfilePlot* plot : {win.HProfPlot, win.VProfPlot})
    for (double y : plot->CurveY()) EXPECT_FALSE(std::isnan(y));

  EXPECT_EQ(SetImageAnswering(RedImage(2, 2, {9, 9, 9, 9})),
            "Exception: The horizontal profile is flat (maximum equals minimum)");
}

TEST_F(CameraDebugWindow, ArraysFollowTheImageSize) {
  // The first frame as wide as the arrays start out still gets its column numbers.
  SetImageAnswering(Ramp(10));
  EXPECT_THAT(win.FHProfX, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(win.HProfPlot->XZoomMax(), 9);
  EXPECT_EQ(win.HProfPlot->CurveX(), win.FHProfX);
  EXPECT_EQ(win.VProfPlot->XZoomMax(), 1);

  SetImageAnswering(Ramp(10));
  EXPECT_EQ(win.FHProfX.size(), 10u);
  EXPECT_EQ(win.HProfPlot->XZoomMax(), 9);

  SetImageAnswering(Ramp(4));
  EXPECT_THAT(win.FHProfX, ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(win.FHProfY.size(), 4u);
  EXPECT_EQ(win.HProfPlot->XZoomMax(), 3);
}

TEST_F(CameraDebugWindow, CurvesAreDrawnInTheirColours) {
  SetImageAnswering(Ramp(20));
  const QImage h = test::Grab(*win.HProfPlot);
  const QImage v = test::Grab(*win.VProfPlot);
  test::SaveRender(test::Grab(win), "camera_debug");
  const QRect area = win.HProfPlot->PlotArea();
  // A rising line across the plot area: from its lower-left to its upper-right part.
  const QRect red = test::BoundsOf(h, clRed);
  ASSERT_FALSE(red.isNull());
  EXPECT_NEAR(red.left(), area.left(), 2);
  EXPECT_NEAR(red.right(), area.right(), 2);
  EXPECT_LT(red.top(), area.top() + area.height() / 5);
  EXPECT_NEAR(red.bottom(), area.bottom(), 2);
  EXPECT_EQ(test::CountPixels(h, TColor{0xFF0000}), 0);
  EXPECT_GT(test::CountPixels(v, TColor{0xFF0000}), 0);
}

}  // namespace
}  // namespace vsk
