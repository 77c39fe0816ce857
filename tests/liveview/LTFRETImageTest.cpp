// The live lifetime-FRET image: the efficiency of a pixel from its fast lifetime and the
// donor-only lifetime, its fixed 0 … 1 limits, its icon with limits of its own, and what it
// stores when the run ends.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "engine/CountRateAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveLTFRETImage.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/TestScanner.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/liveview/LiveImageTestSupport.h"

namespace vsk {
namespace {

using test::TFastFLIMRun;
using test::TPixelPhotons;

TEST(LiveLTFRET, EfficiencyOfAPixel) {
  struct Case {
    double bin, zero, dlt, e;
  } cases[] = {
      {75, 0, 100, 0.25},   // 75 bins after time zero of a donor of 100 bins
      {100, 0, 100, 0},     // the donor-only lifetime
      {0, 0, 100, 1},       // at time zero (also an empty pixel, its mean bin 0)
      {150, 0, 100, -0.5},  // later than the donor: negative
      {85, 10, 100, 0.25},  // counted from time zero
  };
  for (const Case& c : cases) {
    TFLTImage img{{c.bin}};
    LTFRETEfficiencies(img, c.zero, c.dlt);
    EXPECT_DOUBLE_EQ(img[0][0], c.e) << c.bin << " " << c.zero;
  }
}

TEST(LiveLTFRET, TheDonorLifetimeInBinsFollowsTheResolution) {
  TFastFLIMRun run(1, 1);  // bins of 5 ps
  TLiveLTFRETImage v;
  EXPECT_EQ(v.Name(), "LT FRET");
  v.SetDonorOnlyLT(0.5e-9);
  EXPECT_EQ(v.DLT(), 0) << "unknown until the resolution is";
  v.Restart();
  EXPECT_DOUBLE_EQ(v.DLT(), 100);
  v.SetDonorOnlyLT(2.5e-9);
  EXPECT_DOUBLE_EQ(v.DLT(), 500);
  TParamSets4Py sets;
  sets.push_back(std::make_unique<TParamSet4Py>());
  EXPECT_FALSE(v.GetParamData4Py(1, sets));
  EXPECT_EQ(sets.size(), 1u) << "left untouched";
  ASSERT_TRUE(v.GetParamData4Py(0, sets));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->ParamSetName, "LT-FRET");
  EXPECT_EQ(sets[0]->Parameters[0].ParamName, "DonorOnlyLT");
  EXPECT_DOUBLE_EQ(sets[0]->Parameters[0].ParamValue, 2.5e-9);
  EXPECT_EQ(sets[0]->Parameters[0].ParamDispPrefix, pfNano);
}

// The efficiencies count from the time zero of the decay of all the image's channels: an image of
// two inputs whose first holds a dozen stray photons late in the window (an outer element of a
// detector array) and whose second the response at decay time 20; the first alone put the zero
// at the stray photons.
TEST(LiveLTFRET, TheTimeZeroComesFromTheDecayOfAllTheImagesChannels) {
  TFastFLIMRun run(1, 1);
  run.W->FastAnalysis()[static_cast<size_t>(run.Fast)].Channels.set(1);
  // 4 photons in decay bin 74, whose bin end is 75.
  ASSERT_TRUE(run.Frame([](int32_t, int32_t) { return TPixelPhotons{4, 74}; }));
  TCountRateAnalysis rates;
  test::CountDecayPhotons(rates, {{1000, 1, 20}, {12, 0, 100}});
  std::vector<int64_t> decay(101, 0);
  decay[20] = 1000;
  decay[100] = 12;
  const double zero = GetTimeZero(decay.data(), 100, 1e-7);
  ASSERT_LT(zero, 30);
  SetLiveCountRate(&rates);
  TLiveLTFRETImage v;
  v.SetFastAnalysisIdx(run.Fast);
  v.SetDonorOnlyLT(0.5e-9);  // 100 bins
  v.Restart();
  TImageData4Py d;
  const bool read = v.GetImageData4Py(1, d);
  SetLiveCountRate(nullptr);
  rates.FinishRecording(srEnded);
  ASSERT_TRUE(read);
  EXPECT_DOUBLE_EQ(d.Img[0][0], 1 - (75 - zero) / 100);
}

TEST(LiveLTFRET, MainLimitsAreZeroAndOneAndTheStoreHoldsTheEfficiency) {
  test::TManualClock clock;
  test::TTempFolder tmp;
  SetCatalogWriting(true);
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "m/");
  ASSERT_NE(catalog, nullptr);
  {
    TFastFLIMRun run(1, 1);
    // 4 photons in decay bin 74, whose bin end is 75.
    ASSERT_TRUE(run.Frame([](int32_t, int32_t) { return TPixelPhotons{4, 74}; }));
    TLiveLTFRETImage v;
    v.SetFastAnalysisIdx(run.Fast);
    v.SetDonorOnlyLT(0.5e-9);
    // Without a donor lifetime in bins: the empty picture and nothing stored.
    test::RenderMain(v);
    EXPECT_EQ(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
    TImageData4Py none;
    EXPECT_FALSE(v.GetImageData4Py(1, none)) << "no efficiencies without the donor lifetime in bins";
    EXPECT_TRUE(v.GetImageData4Py(0, none)) << "the counts are there";
    v.Restart();
    test::RenderMain(v);
    TImageMinMax l = v.MainLimits();
    EXPECT_EQ(l.MinFLT, 0);
    EXPECT_EQ(l.MaxFLT, 1);
    EXPECT_EQ(l.MaxC, 4);
    TImageData4Py d;
    ASSERT_TRUE(v.GetImageData4Py(1, d));
    EXPECT_DOUBLE_EQ(d.Img[0][0], 0.25);
    EXPECT_EQ(d.ImgName, "FRET Efficiency");

    int tagged = 0;
    TVMRObject* r = v.AddDataToCatalog(
        catalog, 3, [&](TLiveViewBase*, TVMRObject*) { ++tagged; }, nullptr, nullptr, "");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tagged, 3);
    EXPECT_EQ(r->Name(), "LT FRET OnlineFRETEff");
    auto* result = dynamic_cast<TVMROnlineFRETImg*>(r);
    ASSERT_NE(result, nullptr);
    auto* eff = dynamic_cast<TVMRLTFRETEffImage*>(test::FindByName(catalog, "FRET Efficiency"));
    auto* intensity = dynamic_cast<TVMRIntensityImage*>(test::FindByName(catalog, "Intensity"));
    ASSERT_NE(eff, nullptr);
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(result->GetLTFRET(), eff);
    // The pictures are stretched over the whole icons, which keep the stored icon's size.
    for (TVMRObject* o : {static_cast<TVMRObject*>(result), static_cast<TVMRObject*>(intensity)}) {
      EXPECT_EQ(o->IconBitmap().Width(), 128);
      EXPECT_NE(o->IconBitmap().Pixel(120, 120) & 0xFFFFFFu, 0u) << o->Name();
    }
    EXPECT_EQ(result->GetIntensity(), intensity);
    TDoubleImage e;
    ASSERT_TRUE(eff->GetFrame(e, 0));
    EXPECT_NEAR(e[0][0], 0.25, 1e-6);
    EXPECT_FLOAT_EQ(eff->DonorOnlyLT(), 0.5e-9f);
    EXPECT_EQ(eff->ScaleMin(), 0);
    EXPECT_EQ(eff->ScaleMax(), 1);
    EXPECT_EQ(eff->AnalysisChannel(), 0);
    EXPECT_TRUE(eff->LogChannels().test(0));
    TInt64Image c;
    ASSERT_TRUE(intensity->GetFrame(c, 0));
    EXPECT_EQ(c[0][0], 4);

    // A fixed efficiency maximum is stored as it was typed, unconverted.
    v.EditScaleValueApplied(vsMaxRainbow, 0.8, false);
    ASSERT_NE(v.AddDataToCatalog(catalog, 3, {}, nullptr, nullptr, "02. "), nullptr);
    auto* second = dynamic_cast<TVMROnlineFRETImg*>(test::FindByName(catalog, "02. LT FRET OnlineFRETEff"));
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(second->GetLTFRET()->ScaleMax()), 0.8f);
  }
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

// The icon is drawn after the fast-FLIM icon, whose lifetime limits (arrival bins) would put
// every efficiency below their minimum: its own limits keep the two halves apart.
TEST(LiveLTFRET, TheIconShowsTheEfficienciesWithLimitsOfTheirOwn) {
  test::TManualClock clock;
  TFastFLIMRun run(16, 16);
  test::TTestScanner scanner;
  // E 0.75 on the left, 0.25 on the right.
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t) { return TPixelPhotons{3, x < 8 ? 24u : 74u}; }));
  TLiveLTFRETImage v;
  v.SetScanner(&scanner);
  v.SetFastAnalysisIdx(run.Fast);
  v.SetDonorOnlyLT(0.5e-9);
  v.Restart();
  QImage icon(300, 300, QImage::Format_RGB32);
  QRect r(0, 0, 300, 300);
  for (int i = 0; i < 2; ++i) {
    icon.fill(Qt::black);
    QPainter p(&icon);
    r = QRect(0, 0, 300, 300);
    v.RedrawIcon(p, r);
    clock.Advance(100);
  }
  const TImageMinMax l = v.EfficiencyIconLimits();
  EXPECT_NEAR(l.MinFLT, 0.25, 0.01);
  EXPECT_NEAR(l.MaxFLT, 0.75, 0.01);
  const QRect fit = r.width() < r.height()
                        ? QRect(r.left(), r.top() + (r.height() - r.width()) / 2, r.width(), r.width())
                        : QRect(r.left() + (r.width() - r.height()) / 2, r.top(), r.height(), r.height());
  const QColor left = icon.pixelColor(fit.left() + fit.width() / 4, fit.center().y());
  const QColor right = icon.pixelColor(fit.left() + fit.width() * 3 / 4, fit.center().y());
  EXPECT_GT(std::abs(left.hue() - right.hue()), 60)
      << left.name().toStdString() << " " << right.name().toStdString();
}

}  // namespace
}  // namespace vsk
