/*
 * Takes small pictures through PNG files, rotates them in memory with SmoothRotate and checks
 * size, pixels, colour type and refusals. Write saves a QImage into the test's own temporary
 * folder and Load reads it back as a TPngImage, so the colour type is the one found in the file.
 * Marked corner pixels show which way a picture was turned. SmoothRotate reports an unsupported
 * format by an exception, while LoadFromFile and SaveToFile return false and leave a text in
 * LastError().
 */
#include "foundation/draw/RotatePNG.h"

#include <gtest/gtest.h>

#include <QImageWriter>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::PixelAt;

// A picture with a red top-left, a green top-right and a blue bottom-left corner pixel.
QImage Marked(int w, int h, QImage::Format format) {
  // Three different corners tell a turn from a mirror image; the fourth stays grey. The fill must
  // come first or it would wipe out the marks, and both sides need at least 2 pixels to keep them
  // apart.
  QImage img(w, h, format);
  img.fill(QColor(200, 200, 200));
  img.setPixelColor(0, 0, Qt::red);
  img.setPixelColor(w - 1, 0, Qt::green);
  img.setPixelColor(0, h - 1, Qt::blue);
  return img;
}

// GoogleTest makes a new fixture object for each test, so each has its own folder and names such
// as "in.png" can be used again.
class RotatePNG : public ::testing::Test {
 protected:
  std::string Write(const QImage& img, const std::string& name) {
    const std::string path = (FTemp / name).string();
    EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    return path;
  }
  TPngImage Load(const std::string& path) {
    TPngImage png;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one. A failed load is recorded and the test goes on.
    EXPECT_TRUE(png.LoadFromFile(path)) << png.LastError();
    return png;
  }
  test::TempFolder FTemp;
};

TEST_F(RotatePNG, FilesKeepTheirColourType) {
  const TPngImage rgb = Load(Write(Marked(8, 4, QImage::Format_RGB32), "rgb.png"));
  EXPECT_EQ(rgb.ColorType(), TPngImage::COLOR_RGB);
  EXPECT_EQ(rgb.BitDepth(), 8);
  // The marked pixels are all opaque, so it is the presence of the alpha channel, not its content,
  // that makes the type RGBALPHA.
  const TPngImage rgba = Load(Write(Marked(8, 4, QImage::Format_ARGB32), "rgba.png"));
  EXPECT_EQ(rgba.ColorType(), TPngImage::COLOR_RGBALPHA);
  const TPngImage grey = Load(Write(Marked(8, 4, QImage::Format_Grayscale8), "grey.png"));
  EXPECT_EQ(grey.ColorType(), TPngImage::COLOR_GRAYSCALE);
}

TEST_F(RotatePNG, SizeIsTheRotatedBoundingBox) {
  // The expected size is w·|cos| + h·|sin| by w·|sin| + h·|cos|, rounded up. For 30 × 20 by 30°
  // that is 25.98 + 10 = 35.98, so 36, and 15 + 17.32 = 32.32, so 33. At 180° the residue of the
  // sine adds a row instead of a column.
  struct Case {
    int w, h;
    double angle;
    int nw, nh;
  } cases[] = {
      {64, 64, 45, 91, 91},
      {100, 50, 90, 51, 100},  // the residue of cos 90° leaves a fraction: one more
                               // column
      {100, 50, 0, 100, 50},
      {100, 50, 180, 100, 51},
      {100, 50, -90, 51, 100},
      {30, 20, 30, 36, 33},
  };
  for (const Case& c : cases) {
    TPngImage png = Load(Write(Marked(c.w, c.h, QImage::Format_RGB32), "in.png"));
    SmoothRotate(png, c.angle);
    EXPECT_EQ(png.Width(), c.nw) << c.w << "x" << c.h << " by " << c.angle;
    EXPECT_EQ(png.Height(), c.nh) << c.w << "x" << c.h << " by " << c.angle;
    EXPECT_EQ(png.ColorType(), TPngImage::COLOR_RGB);
  }
}

TEST_F(RotatePNG, AngleZeroKeepsEveryPixel) {
  const QImage src = Marked(13, 7, QImage::Format_RGB32);
  TPngImage png = Load(Write(src, "in.png"));
  SmoothRotate(png, 0);
  // The size has to match before the loop, which reads both images at the same coordinates.
  ASSERT_EQ(png.Image().size(), src.size());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelAt(png.Image(), x, y), PixelAt(src, x, y)) << x << "," << y;
}

TEST_F(RotatePNG, PositiveAnglesTurnClockwise) {
  TPngImage png = Load(Write(Marked(20, 10, QImage::Format_RGB32), "in.png"));
  SmoothRotate(png, 90);
  const std::string out = (FTemp / "out.png").string();
  // Saving and loading again before the checks makes them cover the written file as well as the
  // rotation.
  ASSERT_TRUE(png.SaveToFile(out)) << png.LastError();
  const TPngImage back = Load(out);
  // The source is 20 × 10. A source pixel (x, y) lands at (9 − y, x), which fills columns 0 to 9;
  // column 10 comes from the rounded-up width.
  ASSERT_EQ(back.Image().size(), QSize(11, 20));
  const QImage& img = back.Image();
  test::SaveRender(img, "Rotated90");
  // Clockwise: the top-left corner goes to the top-right, the bottom-left to the top-left.
  // Clockwise: the top-left corner goes to the top-right, the bottom-left to the top-left, the
  // top-right to the bottom-right. Every source row survives; the extra column stays black.
  EXPECT_EQ(PixelAt(img, 9, 0), clRed);
  // A TColor keeps red in its lowest byte, so 0xFF0000 is the blue mark that was at the bottom
  // left.
  EXPECT_EQ(PixelAt(img, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelAt(img, 9, 19), 0x00FF00u);
  EXPECT_EQ(PixelAt(img, 0, 19), RGBToColor(200, 200, 200));
  for (int y = 0; y < 20; ++y) EXPECT_EQ(PixelAt(img, 10, y), clBlack) << y;
}

TEST_F(RotatePNG, CornersOutsideTheSourceStayBlackOrTransparent) {
  TPngImage rgb = Load(Write(Marked(40, 40, QImage::Format_RGB32), "rgb.png"));
  // 40 × (0.707 + 0.707) = 56.6, so the result is 57 pixels square and its corners have no source
  // pixel under them.
  SmoothRotate(rgb, 45);
  EXPECT_EQ(rgb.Image().pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(rgb.Image().pixel(rgb.Width() - 1, rgb.Height() - 1), qRgb(0, 0, 0));
  EXPECT_EQ(PixelAt(rgb.Image(), rgb.Width() / 2, rgb.Height() / 2), RGBToColor(200, 200, 200));

  QImage half = Marked(40, 40, QImage::Format_ARGB32);
  // Overwrites the marks; only the size and the alpha format of Marked are used here.
  half.fill(QColor(10, 20, 30, 128));
  TPngImage rgba = Load(Write(half, "rgba.png"));
  SmoothRotate(rgba, 45);
  const std::string out = (FTemp / "rgba_out.png").string();
  ASSERT_TRUE(rgba.SaveToFile(out));
  const TPngImage back = Load(out);
  EXPECT_EQ(back.ColorType(), TPngImage::COLOR_RGBALPHA);
  EXPECT_EQ(qAlpha(back.Image().pixel(0, 0)), 0);
  // Smoothing between equal neighbours must give back the same value, alpha included, so the inner
  // pixel is compared exactly.
  EXPECT_EQ(back.Image().pixel(back.Width() / 2, back.Height() / 2), qRgba(10, 20, 30, 128));
}

TEST_F(RotatePNG, OtherFormatsAreRefusedAndLeftAlone) {
  QImage palette = Marked(16, 8, QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
  // Shows that the channel depth matters too: this picture is no grey or palette image and is
  // still refused.
  QImage deep = Marked(16, 8, QImage::Format_RGBX64);
  struct Case {
    const char* name;
    QImage image;
  } cases[] = {
      {"grey.png", Marked(16, 8, QImage::Format_Grayscale8)},
      {"palette.png", palette},
      {"deep.png", deep},  // 16 bits per channel
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.image, c.name);
    const std::string before = test::ReadFileText(path);
    TPngImage png = Load(path);
    // A copy made before the call. Qt images are copied on write, so it keeps the old pixels if
    // the picture in png is changed.
    const QImage original = png.Image();
    try {
      SmoothRotate(png, 30);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through GoogleTest.
      ADD_FAILURE() << c.name << " was rotated";
    } catch (const TPngRotateError& e) {
      EXPECT_STREQ(e.what(), "Only COLOR_RGBALPHA and COLOR_RGB formats are supported") << c.name;
    }
    EXPECT_EQ(png.Image(), original) << c.name;
    EXPECT_EQ(test::ReadFileText(path), before) << c.name;
  }
}

TEST_F(RotatePNG, BrokenFilesGiveAnErrorAndKeepThePicture) {
  // A good picture is loaded first so that the failed loads have something to lose; its width of 5
  // is checked at the end.
  TPngImage png = Load(Write(Marked(5, 5, QImage::Format_RGB32), "good.png"));
  const std::string broken = (FTemp / "broken.png").string();
  { std::ofstream(broken) << "\x89PNG\r\n\x1a\n not really"; }
  // The broken file starts with a correct PNG signature, so looking at the first bytes alone would
  // not reject it.
  EXPECT_FALSE(png.LoadFromFile(broken));
  EXPECT_NE(png.LastError().find("broken.png"), std::string::npos);
  // A missing file is reported by the return value as well, not by an exception.
  EXPECT_FALSE(png.LoadFromFile((FTemp / "missing.png").string()));
  EXPECT_EQ(png.Width(), 5);
}

}  // namespace
}  // namespace vsk
