// The live steady-state anisotropy image: the anisotropy of a pixel from its parallel and
// perpendicular counts with G, L1 and L2, its fixed -0.5 … 1 limits, and what it stores.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "liveview/LiveAnisotropyImage.h"

#include "tests/data/TestFolder.h"
#include "tests/engine/TestScanner.h"
#include "tests/liveview/LiveImageTestSupport.h"

namespace vsk {
namespace {

// Checks the anisotropy calculation on single pixels, then the live view that displays, stores and
// draws it. The expected values follow r = (G I∥ - I⊥) / ((1 - 3 L2) G I∥ + (2 - 3 L1) I⊥), with
// -1 where the denominator is zero. The store tests share a fixture that records one frame of
// known counts, which the view reads through its two channel indices and writes to a catalog. The
// last test draws an icon and compares the colours of two opposite halves.
TEST(LiveAnisotropy, AnisotropyOfAPixel) {
  struct Case {
    // Shown on failure, since all cases run in one loop.
    const char* name;
    int64_t para, perp;
    // G, L1 and L2, then the expected anisotropy. With G 2 and 10 counts in each channel, (20 -
    // 10) / (20 + 20) gives 0.25.
    double g, l1, l2, r;
  } cases[] = {
      {"parallel only", 10, 0, 1, 0, 0, 1},
      {"perpendicular only", 0, 10, 1, 0, 0, -0.5},
      {"equal", 10, 10, 1, 0, 0, 0},
      {"(I∥ - I⊥) / (I∥ + 2 I⊥)", 6, 2, 1, 0, 0, 0.4},
      {"empty pixel", 0, 0, 1, 0, 0, -1},
      // G scales the parallel counts (scaling I⊥ would give -0.2).
      {"G 2", 10, 10, 2, 0, 0, 0.25},
      {"L1 1/3, L2 2/3: D = -G I∥ + I⊥", 10, 20, 1, 1.0 / 3, 2.0 / 3, -1},
      {"L1 1/3, L2 2/3, zero denominator", 10, 10, 1, 1.0 / 3, 2.0 / 3, -1},
  };
  for (const Case& c : cases) {
    TIntImage sum;
    TFLTImage r;
    // Each count is wrapped as an image of one pixel, so the result is at [0][0].
    AnisotropyImages({{c.para}}, {{c.perp}}, c.g, c.l1, c.l2, sum, r);
    EXPECT_NEAR(r[0][0], c.r, 1e-12) << c.name;
    // The sum is of the raw counts: it stays 20 in the case with G 2, where scaled counts would
    // give 30.
    EXPECT_EQ(sum[0][0], c.para + c.perp) << c.name;
  }
}

// Provides a catalog in a temporary folder and a measured frame of one pixel, with 6 counts in
// channel 0 and 2 in channel 1. These give a sum of 8 and an anisotropy of 4 / 10 = 0.4.
class LiveAnisotropyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // This switch outlasts the test object, so TearDown turns it off again for the tests that
    // follow.
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Tmp.Folder() + "m/");
    ASSERT_NE(Catalog, nullptr);
    ASSERT_TRUE(Run.Frame([](int32_t, int32_t, int32_t ch) { return ch == 0 ? 6 : 2; }));
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the catalog is released while its folder
    // object still exists.
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  test::TTempFolder Tmp;
  TVMRCatalog* Catalog = nullptr;
  // Width, height and number of channels.
  test::TChannelsRun Run{1, 1, 2};
};

// Renders the view, then stores it and reads back each of the four images, their names, channels
// and limits.
TEST_F(LiveAnisotropyStore, TheFourImagesAndTheResultWithItsFactors) {
  test::TManualClock clock;
  TLiveAnisotropyImage v;
  v.SetName("Aniso");
  v.IdxPara = 0;
  v.IdxPerp = 1;
  v.SetGFac(1);
  v.SetL1(0);
  v.SetL2(0);
  test::RenderMain(v);
  TImageMinMax l = v.MainLimits();
  // The limits are fixed and not fitted to the data, whose single pixel is 0.4.
  EXPECT_EQ(l.MinFLT, -0.5);
  EXPECT_EQ(l.MaxFLT, 1);
  // 90 % of 8 is 7.2, which is kept as the whole number 7.
  EXPECT_EQ(l.MaxC, 7) << "90 % of the sum 8";
  int tagged = 0;
  TVMRObject* r = v.AddDataToCatalog(
      Catalog, 4, [&](TLiveViewBase*, TVMRObject*) { ++tagged; }, nullptr, nullptr, "");
  ASSERT_NE(r, nullptr);
  // The callback runs once for the result itself and once for each of its four images.
  EXPECT_EQ(tagged, 5);
  EXPECT_EQ(r->Name(), "Aniso OnlineAnisotropy");
  auto* result = dynamic_cast<TVMROnlineAnisotropy*>(r);
  ASSERT_NE(result, nullptr);
  EXPECT_DOUBLE_EQ(result->GetGFactor(), 1);
  EXPECT_DOUBLE_EQ(result->GetCorrL1(), 0);
  TVMRFastLTImage* aniso = result->GetAnisotropy();
  ASSERT_NE(aniso, nullptr);
  EXPECT_EQ(aniso->Name(), "Anisotropy");
  TDoubleImage a;
  ASSERT_TRUE(aniso->GetFrame(a, 0));
  EXPECT_NEAR(a[0][0], 0.4, 1e-6);
  EXPECT_EQ(aniso->ScaleMin(), -0.5);
  EXPECT_EQ(aniso->ScaleMax(), 1);
  // The anisotropy is computed from both channels, so both are marked.
  EXPECT_TRUE(aniso->LogChannels().test(0) && aniso->LogChannels().test(1));
  TInt64Image c;
  ASSERT_TRUE(result->GetIntensityPara()->GetFrame(c, 0));
  EXPECT_EQ(c[0][0], 6);
  EXPECT_EQ(result->GetIntensityPara()->Name(), "Intensity parallel");
  EXPECT_EQ(result->GetIntensityPerp()->AnalysisChannel(), 1);
  ASSERT_TRUE(result->GetIntensitySum()->GetFrame(c, 0));
  EXPECT_EQ(c[0][0], 8);
  // The sum belongs to no single channel, which is stored as -1.
  EXPECT_EQ(result->GetIntensitySum()->AnalysisChannel(), -1);
  EXPECT_FALSE(result->IconBitmap().IsEmpty());
}

// Uses values that differ from those of the test above, so that a constant written in place of a
// setting would show. The view is stored here without being rendered first, and with an empty
// callback.
TEST_F(LiveAnisotropyStore, FactorsAndAFixedLimitReachTheStore) {
  TLiveAnisotropyImage v;
  v.IdxPara = 0;
  v.IdxPerp = -1;  // the writer's image of all channels, stored without a channel of its own
  v.SetGFac(2);
  v.SetL1(0.1);
  v.SetL2(0.2);
  v.EditScaleValueApplied(vsMaxRainbow, 0.7, false);
  TVMRObject* r = v.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, "");
  auto* result = dynamic_cast<TVMROnlineAnisotropy*>(r);
  ASSERT_NE(result, nullptr);
  EXPECT_DOUBLE_EQ(result->GetGFactor(), 2);
  EXPECT_DOUBLE_EQ(result->GetCorrL1(), 0.1);
  EXPECT_DOUBLE_EQ(result->GetCorrL2(), 0.2);
  // 0.7 has no exact binary form, so the limit is compared in single precision.
  EXPECT_FLOAT_EQ(static_cast<float>(result->GetAnisotropy()->ScaleMax()), 0.7f);
  EXPECT_EQ(result->GetIntensityPerp()->AnalysisChannel(), -1);
  EXPECT_TRUE(result->GetIntensityPerp()->LogChannels().none());
  TInt64Image c;
  ASSERT_TRUE(result->GetIntensityPerp()->GetFrame(c, 0));
  // Without a channel of its own the image holds the counts of all channels: 6 + 2.
  EXPECT_EQ(c[0][0], 8);
}

// Stands outside the fixture because that one records a frame in SetUp. With no run there is
// nothing to store, and the answer is a null pointer rather than an empty result.
TEST(LiveAnisotropyNoRun, NoMeasurementStoresNothing) {
  test::TTempFolder tmp;
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "m/");
  TLiveAnisotropyImage v;
  EXPECT_EQ(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The icon of a scan with a parallel left half and a perpendicular right half: two colours.
TEST(LiveAnisotropyIcon, TheIconShowsTheAnisotropyOfTheHalves) {
  test::TChannelsRun run(16, 16, 2);
  // The left half has 9 parallel and 1 perpendicular counts, the right half the reverse. With G 1
  // and no L1 or L2 this gives 8 / 11, about 0.73, on the left and -8 / 19, about -0.42, on the
  // right.
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t, int32_t ch) { return (x < 8) == (ch == 0) ? 9 : 1; }));
  test::TTestScanner scanner;
  TLiveAnisotropyImage v;
  v.SetScanner(&scanner);
  v.IdxPara = 0;
  v.IdxPerp = 1;
  QImage icon(300, 300, QImage::Format_RGB32);
  // A black start makes an area that was not drawn fail the brightness check below.
  icon.fill(Qt::black);
  QRect r(0, 0, 300, 300);
  {
    // The painter lives in its own block so that it has finished with the image before pixels are
    // read.
    QPainter p(&icon);
    v.RedrawIcon(p, r);
  }
  // The square of full width, centred in height; for this 300 by 300 icon it is the whole area.
  const QRect fit(r.left(), r.top() + (r.height() - r.width()) / 2, r.width(), r.width());
  // Samples at one and three quarters of the width, x 75 and 225, fall in the middle of each half,
  // away from the border between them.
  const QColor left = icon.pixelColor(fit.left() + fit.width() / 4, fit.center().y());
  const QColor right = icon.pixelColor(fit.left() + fit.width() * 3 / 4, fit.center().y());
  EXPECT_GT(left.value(), 40);
  // Compares hues instead of exact colours, so the test doesn't depend on the precise palette.
  EXPECT_GT(std::abs(left.hue() - right.hue()), 60)
      << left.name().toStdString() << " " << right.name().toStdString();
}

}  // namespace
}  // namespace vsk
