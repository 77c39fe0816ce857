// The camera overlay drawn onto offscreen images: selections scaled from the image to the
// drawing, and the border, middle cross and scale bar of the live view.

#include <gtest/gtest.h>

#include <QPainter>

#include <limits>

#include "devices/CameraInterface.h"
#include "tests/devices/TestCamera.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

using test::BoundsOf;
using test::CountPixels;
using test::PixelAt;
using test::Render;
using test::SaveRender;
using test::TTestCamera;

constexpr TColor kBlue = 0xFF0000;

// The drawing rectangle covers the whole rendered image, so drawing coordinates equal pixel
// coordinates in the checks. Image and drawing sizes differ in most tests, which makes a missing
// scale show up as a shifted shape.
QImage DrawSelections(TTestCamera& cam, int w, int h) {
  return Render(w, h, [&](QPainter& p) { cam.DrawOverlay(p, QRect(0, 0, w, h)); });
}

TEST(CameraOverlayRender, RangeIsScaledFromTheImageToTheDrawing) {
  TTestCamera cam;
  cam.Size = QPoint(1000, 500);  // no calibration: real space is image pixels
  cam.Selections().AddRange({100, 100, 300, 200}, kBlue, "range", 1);
  const QImage img = DrawSelections(cam, 500, 250);
  SaveRender(img, "camera_range");
  // Each corner's coordinates halve: (50, 50) to (150, 100).
  EXPECT_EQ(BoundsOf(img, kBlue), QRect(QPoint(50, 50), QPoint(150, 100)));
  for (QPoint corner : {QPoint(50, 50), QPoint(150, 50), QPoint(150, 100), QPoint(50, 100)})
    EXPECT_EQ(PixelAt(img, corner.x(), corner.y()), kBlue) << corner.x() << "," << corner.y();
  // (100, 75) is the middle of the scaled range, and it keeps the white background because the
  // range is not filled.
  EXPECT_EQ(PixelAt(img, 100, 75), clWhite) << "an outline only";
}

TEST(CameraOverlayRender, CalibratedLineGoesBetweenItsPixels) {
  TTestCamera cam;
  cam.Size = QPoint(100, 100);
  cam.Calibration().FOffset = {-10e-6f, 0};
  cam.Calibration().FResolution = {1e-6f, 1e-6f};
  // Real-space -10 µm is pixel 0, 40 µm pixel 50.
  cam.Selections().AddLine({-10e-6f, 10e-6f, 40e-6f, 10e-6f}, kBlue, "line", 1);
  const QImage img = DrawSelections(cam, 200, 200);
  // The drawing is twice the image size. In x the offset is taken off first: (-10 + 10) / 1 = 0
  // and (40 + 10) / 1 = 50, drawn at 0 and 100. In y the offset is zero, so 10 µm is pixel 10 and
  // row 20.
  EXPECT_EQ(BoundsOf(img, kBlue), QRect(QPoint(0, 20), QPoint(100, 20)));
}

TEST(CameraOverlayRender, PointCrossArmFollowsTheDrawingHeightWithAMinimumOf5) {
  // The arm is a hundredth of the drawing height and at least 5: a height of 300 would give 3 and
  // is raised to 5, 1000 gives 10 and 2000 gives 20. The width stays at 200, so only the height
  // can cause the change.
  const struct { int h, arm; } cases[] = {{300, 5}, {1000, 10}, {2000, 20}};
  for (const auto& c : cases) {
    TTestCamera cam;
    cam.Size = QPoint(100, 100);
    cam.Selections().AddPoint({50, 50}, 0, kBlue, "cross", 1);
    const QImage img = DrawSelections(cam, 200, c.h);
    const int cy = c.h / 2;
    EXPECT_EQ(BoundsOf(img, kBlue), QRect(QPoint(100 - c.arm, cy - c.arm), QPoint(100 + c.arm, cy + c.arm)))
        << "height " << c.h;
    // This pixel lies diagonally between two arms, half an arm away from the centre on both axes.
    // A filled square would have the same bounds as the cross but would colour it.
    EXPECT_EQ(PixelAt(img, 100 + c.arm / 2, cy + c.arm / 2), clWhite) << "a cross, not a square";
  }
}

TEST(CameraOverlayRender, PointCircleRadiusIsInImagePixels) {
  TTestCamera cam;
  cam.Size = QPoint(100, 100);
  cam.Selections().AddPoint({50, 50}, 10, kBlue, "circle", 1);
  const QImage img = DrawSelections(cam, 200, 200);
  SaveRender(img, "camera_circle");
  // 10 image pixels are 20 drawing pixels around (100, 100).
  const QRect b = BoundsOf(img, kBlue);
  // The tolerance of one pixel leaves room for how the painter rounds a circle's edge.
  EXPECT_NEAR(b.left(), 80, 1);
  EXPECT_NEAR(b.right(), 120, 1);
  EXPECT_NEAR(b.top(), 80, 1);
  EXPECT_NEAR(b.bottom(), 120, 1);
  EXPECT_EQ(PixelAt(img, 100, 100), clWhite);
}

TEST(CameraOverlayRender, UnconvertiblePointIsDrawnAtTheOriginAndUnconvertibleLinesNotAtAll) {
  TTestCamera cam;
  cam.Size = QPoint(100, 100);
  // Neither a value of 1e20 nor NaN fits an integer pixel coordinate. The radius of 0 asks for a
  // cross instead of a circle.
  cam.Selections().AddPoint({1e20f, std::numeric_limits<float>::quiet_NaN()}, 0, kBlue, "far", 1);
  cam.Selections().AddLine({0, 0, 1e20f, 50}, clRed, "far line", 1);
  cam.Selections().AddRange({0, 0, 50, -1e20f}, clRed, "far range", 1);
  const QImage img = DrawSelections(cam, 200, 200);
  // The cross is centred on (0, 0) with the minimum arm of 5, since a height of 200 would give
  // only 2. Its left and upper arms fall outside the image, which leaves 0 to 5 on both axes.
  EXPECT_EQ(BoundsOf(img, kBlue), QRect(QPoint(0, 0), QPoint(5, 5)));
  EXPECT_EQ(CountPixels(img, clRed), 0);
}

TEST(CameraOverlayRender, NothingIsDrawnWithoutAnImageSize) {
  TTestCamera cam;
  // Without an image size there is no scale from image to drawing, so even a point, which is
  // otherwise drawn at the origin when it cannot be converted, must leave no pixel.
  cam.Size = QPoint(0, 0);
  cam.Selections().AddPoint({50, 50}, 0, kBlue, "cross", 1);
  cam.Selections().AddRange({0, 0, 50, 50}, kBlue, "range", 1);
  EXPECT_EQ(CountPixels(DrawSelections(cam, 100, 100), kBlue), 0);
}

TEST(CameraOverlayRender, FeaturesDrawBorderCrossAndScaleBar) {
  TTestCamera cam;
  cam.Size = QPoint(1280, 1024);
  // 1280 pixels of 0.02 µm are 25.6 µm across 800 drawing pixels, so a bar of 8 µm is 8 / 25.6 *
  // 800 = 250 pixels long.
  cam.Calibration().FResolution = {2e-8f, 2e-8f};
  cam.SetOverlayPlots({ofBorder, ofMiddleCross, ofScalebar});
  cam.SetMiddleCrossColor(clRed);
  const TColor bar = cam.ScaleBarColor();
  const QImage img = Render(
      800, 600, [&](QPainter& p) { cam.DrawOverlayFeatures(p, 800, 600, 8); }, clBlack);
  SaveRender(img, "camera_features");
  // The border in yellow, inside the drawing.
  for (QPoint p : {QPoint(0, 100), QPoint(799, 100), QPoint(200, 0), QPoint(200, 599)})
    EXPECT_EQ(PixelAt(img, p.x(), p.y()), clYellow) << p.x() << "," << p.y();
  EXPECT_EQ(PixelAt(img, 5, 100), clBlack);
  // The middle cross through (400, 300).
  EXPECT_EQ(PixelAt(img, 200, 300), clRed);
  EXPECT_EQ(PixelAt(img, 400, 150), clRed);
  // The 8 µm bar from (80, 540) to (330, 546), its label centred above it.
  EXPECT_EQ(BoundsOf(img, [&](TColor c) { return c == bar; }).bottom(), 545);
  // The count equals the area of the rectangle, so the bar is solid; the pixels beside it at x 79
  // and 330 show that it ends there.
  EXPECT_EQ(CountPixels(img, QRect(80, 540, 250, 6), bar), 250 * 6);
  EXPECT_EQ(PixelAt(img, 79, 542), clBlack);
  EXPECT_EQ(PixelAt(img, 330, 542), clBlack);
  // The copy stops above row 539 and so leaves out the bar, which starts at row 540. What remains
  // in the bar's colour is the label.
  const QRect label = BoundsOf(img.copy(0, 0, 800, 539), [&](TColor c) { return c == bar; });
  ASSERT_FALSE(label.isNull());
  // The middle of the bar is (80 + 330) / 2 = 205; the tolerance allows for the width of the
  // font's glyphs.
  EXPECT_NEAR(label.center().x(), 205, 4);
  EXPECT_LT(label.bottom(), 540);
  EXPECT_GT(label.top(), 500);
}

TEST(CameraOverlayRender, ScaleBarNeedsAValidCalibrationAndSelectionsTheirFeature) {
  TTestCamera cam;
  cam.Size = QPoint(1280, 1024);
  cam.SetOverlayPlots({ofScalebar});
  cam.Selections().AddRange({0, 0, 640, 512}, kBlue, "range", 1);
  const QImage img = Render(
      800, 600, [&](QPainter& p) { cam.DrawOverlayFeatures(p, 800, 600, 8); }, clBlack);
  // The calibration is left unset, so the scale bar is skipped, and the range is skipped because
  // ofSelection is not in the set. Every pixel keeps the black background.
  EXPECT_EQ(CountPixels(img, clBlack), 800 * 600);

  // The new set replaces the old one. The range covers half the image each way, 640 of 1280 and
  // 512 of 1024, and so reaches (400, 300) in the drawing.
  cam.SetOverlayPlots({ofSelection});
  const QImage withSelection = Render(
      800, 600, [&](QPainter& p) { cam.DrawOverlayFeatures(p, 800, 600, 8); }, clBlack);
  // The selections are scaled to the drawing plus one pixel, as the drivers pass it.
  EXPECT_EQ(BoundsOf(withSelection, kBlue), QRect(QPoint(0, 0), QPoint(400, 300)));
}

}  // namespace
}  // namespace vsk
