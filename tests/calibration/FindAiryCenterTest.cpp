// The Airy-centre finder: binning, seeded searches on simulated rings, and the matrices that
// leave nothing to search.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "calibration/FindAiryCenter.h"

namespace vsk::test {
namespace {

// Airy rings around (cx, cy) with the first dark ring at `firstZero` pixels; the centre
// saturates, as it does on the alignment camera, so the rings show.
QImage AiryRings(int w, int h, double cx, double cy, double firstZero) {
  QImage image(w, h, QImage::Format_RGB32);
  // The first zero of the Bessel function J1 is at 3.8317, so this scale puts it at `firstZero`
  // pixels: with 40, a pixel 40 away from the centre gets r = 3.8317 and is black.
  const double k = 3.8317 / firstZero;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const double r = std::hypot(x - cx, y - cy) * k;
      // At the centre itself 2 J1(r) / r would be 0 / 0; its limit there is 1.
      const double a = r < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1, r) / r;
      // The factor 8 clips wherever a * a exceeds 1/8, which lifts the weak outer rings to visible
      // grey levels.
      const int v = int(std::min(255.0, 255 * 8 * a * a));
      row[x] = qRgb(v, v, v);
    }
  }
  return image;
}

QImage Uniform(int w, int h, int value) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(value, value, value));
  return image;
}

TEST(FindAiryCenter, SeededSearchesLandOnTheRingCentre) {
  const double cx = 331.4, cy = 247.8;
  const QImage rings = AiryRings(640, 512, cx, cy, 40);
  struct Case {
    const char* Name;
    double XInit, YInit;
    uint64_t Seed;
  } cases[] = {
      {"from the clipped centroid", -1, -1, 1},
      {"from the centroid, other seed", -1, -1, 77},
      {"from a start 14 px off", cx + 14, cy - 10, 5},
  };
  for (const Case& c : cases) {
    TFindAiryCenter finder;
    finder.SetSeed(c.Seed);
    finder.SetBitmap(rings, 4);
    ASSERT_EQ(finder.Width(), 160);
    ASSERT_EQ(finder.Height(), 128);
    ASSERT_EQ(finder.ScanRange(), 40);
    // A start of -1, -1 asks for the centroid of the picture. A given start is in picture pixels,
    // not in binned cells.
    finder.Iterate(1000, c.XInit, c.YInit);
    // The centre comes back in picture pixels too. The tolerance of 1.5 is less than one cell of 4
    // pixels, so the result has to be finer than the cell grid is wide.
    EXPECT_NEAR(finder.CenterX(), cx, 1.5) << c.Name;
    EXPECT_NEAR(finder.CenterY(), cy, 1.5) << c.Name;
    EXPECT_EQ(finder.HistoLength(), 40);
    EXPECT_GT(finder.EstimateCenter(cx, cy), finder.EstimateCenter(cx + 20, cy + 20)) << c.Name;
  }
  // The same seed gives the same answer.
  TFindAiryCenter a, b;
  // The seed is set before the search on both finders, so the two draw the same random sequence
  // and the results can be compared exactly.
  for (TFindAiryCenter* f : {&a, &b}) {
    f->SetSeed(9);
    f->SetBitmap(rings, 4);
    f->Iterate(300, -1, -1);
  }
  EXPECT_EQ(a.CenterX(), b.CenterX());
  EXPECT_EQ(a.CenterY(), b.CenterY());
}

TEST(FindAiryCenter, BinningAndMatrix) {
  TFindAiryCenter finder;
  QImage image = Uniform(10, 10, 0);
  image.setPixel(0, 0, qRgb(100, 0, 0));
  // Pixels (0, 0) and (3, 3) share the first 4 x 4 cell, which adds up to 160, the largest cell.
  // The cell to its right holds 40, hence 40 / 160 = 0.25 below.
  image.setPixel(3, 3, qRgb(60, 0, 0));
  image.setPixel(4, 0, qRgb(40, 0, 0));
  // Ten pixels make two whole cells of 4, and the last two rows and columns are left out. If this
  // 255 counted, it would become the maximum and Matrix(0, 0) would drop below 1.
  image.setPixel(9, 9, qRgb(255, 0, 0));  // in the dropped block
  finder.SetBitmap(image, 4);
  ASSERT_EQ(finder.Width(), 2);
  ASSERT_EQ(finder.Height(), 2);
  EXPECT_EQ(finder.ScanRange(), 0);
  EXPECT_DOUBLE_EQ(finder.Matrix(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(finder.Matrix(1, 0), 0.25);
  EXPECT_DOUBLE_EQ(finder.Matrix(0, 1), 0.0);
  finder.Iterate(100, -1, -1);  // returns, with structure 0
  EXPECT_EQ(finder.ResultSet(0).FBest, 0);
  EXPECT_EQ(finder.HistoLength(), 0);
  EXPECT_EQ(finder.GetHisto(0), 0);

  // A binning below 1 is taken as 1, so the matrix keeps the size of the picture.
  for (int32_t binning : {0, -3}) {
    finder.SetBitmap(Uniform(6, 4, 9), binning);
    EXPECT_EQ(finder.Binning(), 1);
    EXPECT_EQ(finder.Width(), 6);
    EXPECT_DOUBLE_EQ(finder.Matrix(5, 3), 1.0);
  }
  finder.SetBitmap(Uniform(4, 4, 0), 1);
  EXPECT_DOUBLE_EQ(finder.Matrix(0, 0), 0.0) << "a dark picture is divided by 1";
}

TEST(FindAiryCenter, ThresholdHistogramBoundsAndShortRuns) {
  TFindAiryCenter finder;
  finder.SetIntensityThresholdPrc(3);
  EXPECT_EQ(finder.IntensityThresholdPrc(), 5);
  finder.SetIntensityThresholdPrc(50);
  EXPECT_EQ(finder.IntensityThresholdPrc(), 50);

  finder.SetSeed(3);
  finder.SetBitmap(AiryRings(128, 96, 60, 50, 12), 2);
  // The start (40, 30) is cell (20, 15) at binning 2. With no step taken, the reported centre is
  // the middle of that cell: (20 + 0.5) * 2 = 41 and (15 + 0.5) * 2 = 31.
  finder.Iterate(9, 40, 30);  // fewer than 10: no step
  for (int32_t k = 0; k < TFindAiryCenter::kSearches; ++k) {
    EXPECT_EQ(finder.ResultSet(k).FBest, 0);
    EXPECT_EQ(finder.ResultSet(k).FFoundX, 20);
  }
  EXPECT_DOUBLE_EQ(finder.CenterX(), 41);
  EXPECT_DOUBLE_EQ(finder.CenterY(), 31);
  // An index on either side of the histogram reads as 0.
  EXPECT_EQ(finder.GetHisto(-1), 0);
  EXPECT_EQ(finder.GetHisto(finder.HistoLength()), 0);
  finder.Iterate(200, -1, -1);
  EXPECT_GT(finder.GetHisto(0), 0);
}

// The searches redrew without end for a start far outside the matrix, and 0/0 decided the
// start of a dark matrix: both now end, at the start, with structure 0 where nothing is found.
TEST(FindAiryCenter, EmptyDarkUniformAndFarStartsEnd) {
  struct Case {
    const char* Name;
    QImage Image;
    int32_t Binning;
    double XInit, YInit;
    double CenterX, CenterY;
  } cases[] = {
      {"empty picture", QImage(), 1, -1, -1, 0.5, 0.5},
      {"smaller than one cell", Uniform(3, 3, 50), 4, 10, 10, 12, 12},
      {"dark", Uniform(40, 40, 0), 1, -1, -1, 20, 20},
      {"uniform", Uniform(40, 40, 180), 2, -1, -1, 20, 20},
      {"uniform, given start", Uniform(40, 40, 180), 1, 7, 9, 7.5, 9.5},
  };
  // Where nothing is found, the centre is the start plus half a cell, and the start may lie
  // between cells: 10 pixels at binning 4 are 2.5 cells, so the centre is (2.5 + 0.5) * 4 = 12.
  for (const Case& c : cases) {
    TFindAiryCenter finder;
    finder.SetSeed(1);
    finder.SetBitmap(c.Image, c.Binning);
    finder.Iterate(500, c.XInit, c.YInit);
    EXPECT_EQ(finder.ResultSet(0).FBest, 0) << c.Name;
    EXPECT_NEAR(finder.CenterX(), c.CenterX, 1e-9) << c.Name;
    EXPECT_NEAR(finder.CenterY(), c.CenterY, 1e-9) << c.Name;
  }

  TFindAiryCenter far;
  far.SetSeed(2);
  far.SetBitmap(AiryRings(64, 64, 30, 30, 8), 1);
  // The start is far beyond the 64 x 64 matrix; the search has to end and bring the centre back
  // into the picture.
  far.Iterate(200, 1e7, 1e7);
  EXPECT_GE(far.CenterX(), 0);
  EXPECT_LE(far.CenterX(), 64);
  EXPECT_LE(far.CenterY(), 64);
}

TEST(FindAiryCenter, MakeBitmapDrawsTheMatrixInGrey) {
  TFindAiryCenter finder;
  QImage image = Uniform(4, 2, 0);
  image.setPixel(2, 0, qRgb(200, 0, 0));
  image.setPixel(3, 1, qRgb(100, 0, 0));
  finder.SetBitmap(image, 1);
  QImage grey;
  finder.MakeBitmap(grey);
  ASSERT_EQ(grey.size(), QSize(4, 2));
  EXPECT_EQ(grey.pixel(2, 0) & 0xFFFFFF, 0xFFFFFFu);
  // 65793 is 0x010101, which repeats one grey level in red, green and blue. The pixel has half the
  // maximum, 127.5 of 255, rounded to 128.
  EXPECT_EQ(grey.pixel(3, 1) & 0xFFFFFF, 128u * 65793u);
  EXPECT_EQ(grey.pixel(0, 0) & 0xFFFFFF, 0u);

  // Every cell of a uniform picture is 1.0 in the matrix, yet it is drawn black: the grey scale
  // runs from the smallest to the largest cell, and here that span is 0.
  finder.SetBitmap(Uniform(3, 3, 90), 1);
  finder.MakeBitmap(grey);
  EXPECT_EQ(grey.pixel(1, 1) & 0xFFFFFF, 0u) << "no structure: black, not a division by 0";
}

}  // namespace
}  // namespace vsk::test
