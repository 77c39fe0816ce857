// The live steady-state FRET image: efficiency and stoichiometry of a pixel with the correction
// factors, the live threshold, and the seven images and two results it stores.

#include <gtest/gtest.h>

#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "liveview/LiveFRETImage.h"
#include "tests/data/TestFolder.h"
#include "tests/liveview/LiveImageTestSupport.h"

namespace vsk {
namespace {

// Checks the FRET arithmetic twice: first by calling FRETImages on one-pixel images, then by
// storing a view's data in a catalog fed from a small synthetic run of two pixels. The table test
// needs no run or catalog. The store tests share a fixture that opens the catalog and records one
// frame before a view reads it, so their expected numbers follow from the counts planted there.
// The last test closes its catalog and loads the folder again, so it depends on what was written
// and not on objects still in memory.
TEST(LiveFRET, EfficiencyAndStoichiometryOfAPixel) {
  struct Case {
    const char* name;
    int64_t ad, dd, aa;
    // The factors stand in the order cross talk, gamma, direct excitation. With F = AD - cross
    // talk * DD - direct excitation and L = gamma * DD, the efficiency is F / (F + L). For cross
    // talk 0.5 and 10 counts in both channels, F = 5 and L = 10, which gives 5 / 15.
    TFRETFactors k;
    // The threshold masks the efficiency with -1 and leaves the stoichiometry alone: one count
    // under a threshold of 2 gives -1 and 1.
    int32_t threshold;  // -1: none, as stored
    double e, s;
  } cases[] = {
      {"defaults: I_AD / (I_AD + I_DD)", 3, 1, 0, {}, -1, 0.75, 1},
      {"empty pixel, stored", 0, 0, 0, {}, -1, -0.1, -0.1},
      {"empty pixel, live (threshold 1)", 0, 0, 0, {}, 1, -1, -0.1},
      {"below the threshold", 1, 0, 0, {}, 2, -1, 1},
      {"cross talk 0.5", 10, 10, 0, {0.5, 1, 0}, -1, 5.0 / 15, 1},
      {"gamma 2", 10, 10, 0, {0, 2, 0}, -1, 10.0 / 30, 1},
      // A constant count off every acceptor pixel, not a factor.
      {"direct excitation 3 counts", 10, 10, 0, {0, 1, 3}, -1, 7.0 / 17, 1},
      {"direct excitation above I_AD", 10, 10, 0, {0, 1, 12}, -1, -2.0 / 8, 1},
      {"acceptor excitation", 5, 5, 10, {}, -1, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    TIntImage sum, stoiSum;
    TFLTImage e, s;
    const TIntImage aa{{c.aa}};
    // A negative table value becomes a null threshold, the mode in which an empty pixel yields
    // -0.1 instead of -1.
    FRETImages({{c.ad}}, {{c.dd}}, c.k, c.threshold < 0 ? nullptr : &c.threshold, sum, e, &aa, &stoiSum, &s);
    EXPECT_NEAR(e[0][0], c.e, 1e-12) << c.name;
    EXPECT_NEAR(s[0][0], c.s, 1e-12) << c.name;
    // Both sums hold raw counts, free of the factors: the cross talk case still sums to 20
    // although its F + L is 15.
    EXPECT_EQ(sum[0][0], c.ad + c.dd) << c.name;
    EXPECT_EQ(stoiSum[0][0], c.aa + c.ad + c.dd) << c.name;
  }
}

class LiveFRETStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Tmp.Folder() + "m/");
    ASSERT_NE(Catalog, nullptr);
    // AD 6 and DD 2 in the first pixel, AA 4; the second pixel empty.
    ASSERT_TRUE(Run.Frame([](int32_t x, int32_t, int32_t ch) {
      // Channel 0 gives 6, channel 1 gives 2 and channel 2 gives 4; x = 1 stays empty to exercise
      // the 0 / 0 case.
      return x == 1 ? 0 : ch == 0 ? 6 : ch == 1 ? 2 : 4;
    }));
  }
  void TearDown() override {
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  // Declared first and therefore destroyed last, after the run.
  test::TTempFolder Tmp;
  TVMRCatalog* Catalog = nullptr;
  test::TChannelsRun Run{2, 1, 3};
};

TEST_F(LiveFRETStore, SevenImagesAndTwoResults) {
  test::TManualClock clock;
  TLiveFRETImage v;
  v.SetName("FRET");
  v.IdxAD = 0;
  v.IdxDD = 1;
  test::RenderMain(v);
  const TImageMinMax l = v.MainLimits();
  // Efficiency limits are 0 to 1 whatever the data; the planted pixel alone would give 0.75.
  EXPECT_EQ(l.MinFLT, 0);
  EXPECT_EQ(l.MaxFLT, 1);
  int tagged = 0;
  TVMRObject* r = v.AddDataToCatalog(
      Catalog, 2, [&](TLiveViewBase*, TVMRObject*) { ++tagged; }, nullptr, nullptr, "");
  ASSERT_NE(r, nullptr);
  // The callback runs once per stored object, seven images plus two results.
  EXPECT_EQ(tagged, 9);
  EXPECT_EQ(r->Name(), "FRET OnlineFRET");
  auto* result = dynamic_cast<TVMROnlineFRET*>(r);
  ASSERT_NE(result, nullptr);
  // The call returns the efficiency result, so its stoichiometry partner has to be looked up by
  // name.
  auto* stoiResult = dynamic_cast<TVMROnlineStoi*>(test::FindByName(Catalog, "FRET OnlineStoi"));
  ASSERT_NE(stoiResult, nullptr);
  EXPECT_EQ(stoiResult->GetFRETRes(), result);
  TDoubleImage e, s;
  ASSERT_TRUE(result->GetFRET()->GetFrame(e, 0));
  EXPECT_NEAR(e[0][0], 0.75, 1e-6);
  EXPECT_NEAR(e[1][0], -0.1, 1e-6) << "0 / 0 stored as -0.1";
  ASSERT_TRUE(result->GetStoi()->GetFrame(s, 0));
  EXPECT_NEAR(s[0][0], 1, 1e-6) << "no acceptor excitation";
  EXPECT_EQ(result->GetFRET()->Name(), "FRET efficiency");
  EXPECT_EQ(result->GetFRET()->ScaleMin(), 0);
  EXPECT_EQ(result->GetFRET()->ScaleMax(), 1);
  TInt64Image c;
  ASSERT_TRUE(result->GetIntensityAA()->GetFrame(c, 0));
  // IdxAA was not set, so this image is zero although the run recorded 4 counts in channel 2.
  // Channel -1 and an empty channel set mark the same state below.
  EXPECT_EQ(c[0][0], 0);
  EXPECT_EQ(result->GetIntensityAA()->Name(), "Intensity AemAex");
  EXPECT_EQ(result->GetIntensityAA()->AnalysisChannel(), -1);
  EXPECT_TRUE(result->GetIntensityAA()->LogChannels().none());
  EXPECT_EQ(result->GetIntensityAD()->AnalysisChannel(), 0);
  ASSERT_TRUE(result->GetIntensitySumFRET()->GetFrame(c, 0));
  // 6 + 2, from channels 0 and 1, which the channel set must name too.
  EXPECT_EQ(c[0][0], 8);
  const TChannelSet sumSet = result->GetIntensitySumFRET()->LogChannels();
  EXPECT_TRUE(sumSet.test(0) && sumSet.test(1) && !sumSet.test(2));
  EXPECT_EQ(result->GetIntensitySumStoi()->Name(), "Intensity sum stoichiometry");
}

TEST_F(LiveFRETStore, TheAcceptorExcitationGivesTheStoichiometry) {
  TLiveFRETImage v;
  v.IdxAD = 0;
  v.IdxDD = 1;
  v.IdxAA = 2;
  // Two counts come off the acceptor signal of a pixel as a constant.
  v.SetDirExc(2);
  auto* result = dynamic_cast<TVMROnlineFRET*>(v.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""));
  ASSERT_NE(result, nullptr);
  TDoubleImage e, s;
  ASSERT_TRUE(result->GetFRET()->GetFrame(e, 0));
  ASSERT_TRUE(result->GetStoi()->GetFrame(s, 0));
  // F = 6 - 2 = 4, L = 2.
  EXPECT_NEAR(e[0][0], 4.0 / 6, 1e-6);
  // (F + L) / (F + L + AA) = 6 / (6 + 4).
  EXPECT_NEAR(s[0][0], 6.0 / 10, 1e-6);
  EXPECT_EQ(result->GetIntensityAA()->AnalysisChannel(), 2);
  TInt64Image c;
  ASSERT_TRUE(result->GetIntensitySumStoi()->GetFrame(c, 0));
  // Raw counts again, 6 + 2 + 4; the two counts of direct excitation are not taken off.
  EXPECT_EQ(c[0][0], 12);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The stored objects read back from the measurement's folder: the links, the frames, the scale
// limits and the correction of the result.
TEST(LiveFRETReadBack, TheStoredObjectsReadBackFromTheCatalog) {
  // Lives outside the inner block, because the folder must outlast the first catalog and be there
  // for the load.
  test::TTempFolder tmp;
  SetCatalogWriting(true);
  const std::string folder = tmp.Folder() + "m/";
  {
    test::TChannelsRun run(2, 1, 2);
    ASSERT_TRUE(run.Frame([](int32_t x, int32_t, int32_t ch) { return x == 1 ? 0 : ch == 0 ? 6 : 2; }));
    TVMRCatalog* catalog = NewVMRCatalog(folder);
    ASSERT_NE(catalog, nullptr);
    TLiveFRETImage v;
    v.SetName("FRET");
    v.IdxAD = 0;
    v.IdxDD = 1;
    // False means a fixed, not automatic, maximum; 0.9 differs from the default of 1, so the later
    // check proves that the limit was stored.
    v.EditScaleValueApplied(vsMaxRainbow, 0.9, false);
    ASSERT_NE(v.AddDataToCatalog(catalog, 7, {}, nullptr, nullptr, ""), nullptr);
    // Dropped before loading, so that the second catalog is built from the folder.
    ForgetVMRCatalog(catalog);
  }
  TVMRCatalog* catalog = LoadVMRCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  auto* result = dynamic_cast<TVMROnlineFRET*>(test::FindByName(catalog, "FRET OnlineFRET"));
  ASSERT_NE(result, nullptr);
  int64_t group = 0;
  EXPECT_TRUE(result->GetParameterAsInt("VMRGroupIndex", group));
  // The 7 passed to AddDataToCatalog comes back as this parameter.
  EXPECT_EQ(group, 7);
  ASSERT_NE(result->GetFRET(), nullptr);
  EXPECT_EQ(result->GetFRET()->Name(), "FRET efficiency");
  EXPECT_FLOAT_EQ(static_cast<float>(result->GetFRET()->ScaleMax()), 0.9f);
  TDoubleImage e;
  ASSERT_TRUE(result->GetFRET()->GetFrame(e, 0));
  EXPECT_NEAR(e[0][0], 0.75, 1e-6);
  EXPECT_NEAR(e[1][0], -0.1, 1e-6);
  ASSERT_NE(result->GetIntensityDD(), nullptr);
  TInt64Image c;
  ASSERT_TRUE(result->GetIntensityDD()->GetFrame(c, 0));
  EXPECT_EQ(c[0][0], 2);
  auto* stoi = dynamic_cast<TVMROnlineStoi*>(test::FindByName(catalog, "FRET OnlineStoi"));
  ASSERT_NE(stoi, nullptr);
  // The link must resolve to the very object found by name in this catalog, not to a second copy.
  EXPECT_EQ(stoi->GetFRETRes(), result);
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

}  // namespace
}  // namespace vsk
