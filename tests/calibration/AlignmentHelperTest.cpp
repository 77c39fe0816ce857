// The profiles, barycentre and grey bitmap files of camera pictures.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstring>

#include "calibration/AlignmentHelper.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

using namespace alignhelper;

// A picture of w × h with the red byte `value` (blue and green 0) everywhere.
QImage Picture32(int w, int h, uint8_t value) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(value, 0, 0));
  return image;
}
// Format_RGB32 keeps a pixel as one 0xffRRGGBB word, which lies in memory as blue, green, red,
// filler on a little-endian machine. Byte x * 4 + 2 is therefore the red one; green and blue stay
// as they were.
void SetRed(QImage& image, int x, int y, uint8_t value) {
  image.scanLine(y)[x * 4 + 2] = value;
}
QImage Picture8(int w, int h, uint8_t value) {
  QImage image(w, h, QImage::Format_Grayscale8);
  image.fill(value);
  return image;
}

// H holds one expected value per column and V one per row. With tmNormal they are sums of the
// pixels that reach the level, with the counting method they are the number of such pixels.
struct ProfileCase {
  const char* Name;
  float Threshold;
  TAlignThresholtMethod Method;
  std::vector<double> H, V;
};

// A 4 × 3 picture: a column of 100 at x 1 (rows 0..2), one 200 at (2, 1), the rest 10.
TEST(AlignmentHelper, ThresholdsAndMethodsTable) {
  // The level is the threshold times the brightest pixel. At 0.5 it is 200 × 0.5 = 100, and a
  // pixel equal to the level counts: column 1 gives 3 × 100 = 300, column 2 keeps just its 200,
  // and the tens drop out. At 0 everything counts, so column 2 gives 10 + 200 + 10 = 220 and row 1
  // gives 10 + 100 + 200 + 10 = 320.
  const ProfileCase cases[] = {
      {"threshold 0 takes every pixel", 0.0f, tmNormal, {30, 300, 220, 30}, {130, 320, 130}},
      {"below 0 is clamped to 0", -0.5f, tmNormal, {30, 300, 220, 30}, {130, 320, 130}},
      {"half of the maximum: the column and the peak", 0.5f, tmNormal, {0, 300, 200, 0}, {100, 300, 100}},
      {"1 takes only the maximum", 1.0f, tmNormal, {0, 0, 200, 0}, {0, 200, 0}},
      {"1.5 behaves as 1", 1.5f, tmNormal, {0, 0, 200, 0}, {0, 200, 0}},
      {"counting", 0.5f, tmAboveToOne, {0, 3, 1, 0}, {1, 2, 1}},
      {"masks", 0.0f, tmAllAboveToOne, {1, 1, 1, 1}, {1, 1, 1}},
  };
  for (const ProfileCase& c : cases) {
    QImage image = Picture32(4, 3, 10);
    for (int y = 0; y < 3; ++y) SetRed(image, 1, y, 100);
    SetRed(image, 2, 1, 200);
    std::vector<double> h(4, 0), v(3, 0);
    ASSERT_TRUE(CalcHVProfiles(&image, h, v, nullptr, c.Threshold, c.Method, false, 0, 0, 0)) << c.Name;
    EXPECT_EQ(h, c.H) << c.Name;
    EXPECT_EQ(v, c.V) << c.Name;

    // The same brightnesses at one byte a pixel, checked against the same expected vectors, so the
    // two functions have to agree on level, clamping and method.
    QImage mono = Picture8(4, 3, 10);
    for (int y = 0; y < 3; ++y) mono.scanLine(y)[1] = 100;
    mono.scanLine(1)[2] = 200;
    std::vector<double> h8(4, 0), v8(3, 0);
    ASSERT_TRUE(CalcHVProfilesMono8(&mono, h8, v8, nullptr, c.Threshold, c.Method, false, 0, 0, 0)) << c.Name;
    EXPECT_EQ(h8, c.H) << c.Name << " (8 bits)";
    EXPECT_EQ(v8, c.V) << c.Name << " (8 bits)";
  }
}

TEST(AlignmentHelper, RefusesWrongSizesAndLeavesEverythingAsItWas) {
  QImage image = Picture32(5, 4, 80);
  QImage background = Picture32(5, 4, 10);
  QImage small = Picture32(4, 4, 10);
  const std::vector<double> h0{1, 2, 3, 4, 5}, v0{7, 7, 7, 7};
  // Each row breaks one precondition: a picture must be given, the vectors must be exactly as long
  // as the picture is wide and high, and a background must have the picture's size.
  struct Case {
    const char* Name;
    QImage* Bitmap;
    size_t HLen, VLen;
    QImage* Background;
  } cases[] = {
      {"no picture", nullptr, 5, 4, nullptr},
      {"horizontal one too long", &image, 6, 4, nullptr},
      {"horizontal one too short", &image, 4, 4, nullptr},
      {"vertical one too long", &image, 5, 5, &background},
      {"background of another size", &image, 5, 4, &small},
  };
  for (const Case& c : cases) {
    // Vectors of the right length get recognisable contents and the others a plain filling, so a
    // refusal that cleared or partly summed either vector would show in the comparison with the
    // copies.
    std::vector<double> h(c.HLen, 1), v(c.VLen, 7);
    if (c.HLen == 5) h = h0;
    if (c.VLen == 4) v = v0;
    const std::vector<double> hBefore = h, vBefore = v;
    EXPECT_FALSE(CalcHVProfiles(c.Bitmap, h, v, c.Background, 0, tmNormal, false, 0, 0, 0)) << c.Name;
    EXPECT_EQ(h, hBefore) << c.Name;
    EXPECT_EQ(v, vBefore) << c.Name;
  }
  // One refused case passed a background of the right size along with a vertical vector that was
  // too long. Had the subtraction run before the length check, this pixel would now be 70.
  EXPECT_EQ(image.pixel(0, 0), qRgb(80, 0, 0)) << "no background subtracted on a refusal";
  // Here the sizes all fit, 5 × 4 with vectors of 5 and 4, so the pixel format alone is the reason
  // for the refusal.
  QImage mono = Picture8(5, 4, 1);
  std::vector<double> h(5, 0), v(4, 0);
  EXPECT_FALSE(CalcHVProfiles(&mono, h, v, nullptr, 0, tmNormal, false, 0, 0, 0)) << "an 8-bit picture";
  EXPECT_FALSE(CalcHVProfilesMono8(&image, h, v, nullptr, 0, tmNormal, false, 0, 0, 0)) << "a 32-bit picture";
}

TEST(AlignmentHelper, BackgroundIsSubtractedInPlaceOverTheWholePicture) {
  QImage image = Picture32(6, 6, 50);
  SetRed(image, 0, 0, 250);  // outside the window, yet it sets the maximum after subtraction
  SetRed(image, 3, 3, 120);
  QImage background = Picture32(6, 6, 40);
  SetRed(background, 5, 5, 90);  // brighter than the picture there: 0
  std::vector<double> h(6, 0), v(6, 0);
  // Centre (3, 3) with half width 1 covers columns and rows 2..4. After subtraction the window
  // holds tens and one 80, while the maximum of the whole picture is 250 - 40 = 210 in the corner.
  ASSERT_TRUE(CalcHVProfiles(&image, h, v, &background, 0.5f, tmNormal, true, 3, 3, 1));
  EXPECT_EQ(image.scanLine(0)[2], 210);
  // 50 - 90 stops at 0 instead of wrapping round to 216 in the byte.
  EXPECT_EQ(image.scanLine(5)[5 * 4 + 2], 0);
  EXPECT_EQ(image.scanLine(3)[3 * 4 + 2], 80);
  // level round(210 × 0.5) = 105: nothing in the window reaches it
  EXPECT_EQ(h, std::vector<double>(6, 0));

  QImage dark = Picture32(4, 4, 30);
  QImage bright = Picture32(4, 4, 60);
  std::vector<double> hc(4, 0), vc(4, 0);
  // 30 - 60 gives 0 everywhere, so the maximum and the level are 0 too. The call still succeeds,
  // and each column counts its 4 rows.
  ASSERT_TRUE(CalcHVProfiles(&dark, hc, vc, &bright, 0.3f, tmAboveToOne, false, 0, 0, 0));
  EXPECT_EQ(dark.pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_EQ(hc, std::vector<double>(4, 4)) << "every pixel reaches the level 0";
}

TEST(AlignmentHelper, WindowIsSquareClippedAndHalfWidthBelowZeroMeansThePictureWidth) {
  QImage image = Picture32(8, 6, 1);
  std::vector<double> h(8, 0), v(6, 0);
  // The centre is x 1, y 4 and the half width 2. Rows 2..6 lose row 6 at the lower edge, which
  // leaves a 4 × 4 field: four pixels for each column and row inside it.
  ASSERT_TRUE(CalcHVProfiles(&image, h, v, nullptr, 0, tmAboveToOne, true, 1, 4, 2));
  EXPECT_EQ(h, (std::vector<double>{4, 4, 4, 4, 0, 0, 0, 0})) << "columns -1..3 clipped to 0..3, rows 2..5";
  EXPECT_EQ(v, (std::vector<double>{0, 0, 4, 4, 4, 4}));
  // Both vectors go back to zero so that the second call's result can't be mixed with the first
  // one's.
  std::fill(h.begin(), h.end(), 0);
  std::fill(v.begin(), v.end(), 0);
  // With -1 the half width becomes 8, the picture's width. Around (4, 3) that reaches past all
  // four edges, so each column counts 6 rows and each row 8 columns.
  ASSERT_TRUE(CalcHVProfiles(&image, h, v, nullptr, 0, tmAboveToOne, true, 4, 3, -1));
  EXPECT_EQ(h, std::vector<double>(8, 6));
  EXPECT_EQ(v, std::vector<double>(6, 8));
}

TEST(AlignmentHelper, Barycentre) {
  // The index weighted by the values: (1 × 1 + 2 × 1) / 2 = 1.5. Without any weight there is no
  // centre, and the result is NaN rather than 0, which would pass for a real position.
  EXPECT_DOUBLE_EQ(CalcBarycenter({0, 1, 1, 0}), 1.5);
  EXPECT_TRUE(std::isnan(CalcBarycenter({})));
  EXPECT_TRUE(std::isnan(CalcBarycenter({0, 0, 0})));

  QImage image = Picture32(9, 3, 0);
  SetRed(image, 5, 2, 255);
  std::vector<double> h(9, 0), v(3, 0);
  // Threshold 0 takes the black pixels as well, but they add no weight, so the single lit pixel at
  // (5, 2) alone decides both centres.
  ASSERT_TRUE(CalcHVProfiles(&image, h, v, nullptr, 0, tmNormal, false, 0, 0, 0));
  EXPECT_DOUBLE_EQ(CalcBarycenter(h), 5.0);
  EXPECT_DOUBLE_EQ(CalcBarycenter(v), 2.0);

  QImage black = Picture32(9, 3, 0);
  std::fill(h.begin(), h.end(), 0);
  std::fill(v.begin(), v.end(), 0);
  // A black picture is not an error for the profiles. A caller has to test the barycentre for NaN,
  // since the return value here is true.
  ASSERT_TRUE(CalcHVProfiles(&black, h, v, nullptr, 0, tmNormal, false, 0, 0, 0));
  EXPECT_TRUE(std::isnan(CalcBarycenter(h)));
  EXPECT_TRUE(std::isnan(CalcBarycenter(v)));
}

TEST(AlignmentHelper, GreyPaletteAndBitmapFile) {
  const TLogPalette palette = MakeGrayPalette();
  EXPECT_EQ(palette.Version, 0x300);
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(palette.Entries[i].Red, i);
    EXPECT_EQ(palette.Entries[i].Green, i);
    EXPECT_EQ(palette.Entries[i].Blue, i);
    EXPECT_EQ(palette.Entries[i].Flags, PC_RESERVED);
  }

  TempFolder folder;
  QImage image(3, 2, QImage::Format_RGB32);
  // The grey values beside these lines are 0.299 red + 0.587 green + 0.114 blue, for example 2.99
  // + 11.74 + 3.42 = 18.15. They are stored rounded to the nearest whole number, so 149.685 must
  // become 150 and not 149.
  image.setPixel(0, 0, qRgb(255, 0, 0));      // 76.245
  image.setPixel(1, 0, qRgb(255, 255, 255));  // 255
  image.setPixel(2, 0, qRgb(0, 0, 255));      // 29.07
  image.setPixel(0, 1, qRgb(0, 255, 0));      // 149.685
  image.setPixel(1, 1, qRgb(10, 20, 30));     // 18.15
  image.setPixel(2, 1, qRgb(0, 0, 0));
  const std::string file = (folder / "snap.bmp").string();
  ASSERT_TRUE(SaveBmpMono8(&image, file));
  const std::string bytes = ReadFileText(file);
  // File header 14, info header 40, a palette of 256 entries at 4 bytes, and two rows of 3 pixels,
  // each padded to 4 bytes: 1086 bytes in all.
  ASSERT_EQ(bytes.size(), 14u + 40 + 1024 + 2 * 4);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // The bit count sits 14 bytes into the info header, which itself starts at byte 14.
  EXPECT_EQ(uint8_t(bytes[28]), 8) << "bits per pixel";
  const size_t data = 14 + 40 + 1024;
  // Rows bottom-up, padded to four bytes.
  EXPECT_EQ(uint8_t(bytes[data + 0]), 150);
  EXPECT_EQ(uint8_t(bytes[data + 1]), 18);
  EXPECT_EQ(uint8_t(bytes[data + 2]), 0);
  // The picture's top row comes second in the file. It starts at data + 4, not data + 3, because
  // of the padding byte.
  EXPECT_EQ(uint8_t(bytes[data + 4]), 76);
  EXPECT_EQ(uint8_t(bytes[data + 5]), 255);
  EXPECT_EQ(uint8_t(bytes[data + 6]), 29);

  // Reading the file back with Qt also tests the palette: index 76 has to lead to grey 76.
  QImage loaded(QString::fromStdString(file));
  ASSERT_FALSE(loaded.isNull());
  EXPECT_EQ(qRed(loaded.pixel(0, 0)), 76);
  EXPECT_EQ(qGray(loaded.pixel(1, 0)), 255);

  EXPECT_FALSE(SaveBmpMono8(nullptr, file));
  std::string error;
  // The folder does not exist. Saving must fail with a text in `error` and must not create the
  // folder on the way.
  EXPECT_FALSE(SaveBmpMono8(&image, (folder / "missing" / "snap.bmp").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(AlignmentHelper, AGreyBitmapIsNeverWrittenThroughAPlantedLink) {
  TempFolder folder;
  const std::filesystem::path file = folder / "snap.bmp", victim = folder / "victim.txt";
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the link is made and compared below.
  std::ofstream(victim) << "somebody else's file";
  // The link occupies the target's name with .tmp appended. A writer that simply opened that name
  // for its temporary file would follow the link and overwrite victim.txt.
  std::filesystem::create_symlink(victim, folder / "snap.bmp.tmp");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(qRgb(200, 200, 200));
  // The occupied name is no reason to fail: the save has to succeed, leave a regular file at the
  // target and touch neither the link nor what it points to.
  ASSERT_TRUE(SaveBmpMono8(&image, file.string()));
  EXPECT_EQ(ReadFileText(victim), "somebody else's file");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadFileText(file).substr(0, 2), "BM");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "snap.bmp.tmp")) << "left alone";
}

}  // namespace
}  // namespace vsk::test
