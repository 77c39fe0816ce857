// The offline burst finder on engine-written photon files with planted bursts: the analysis
// channels of the file as fast analyses, the six per-burst copies resized to the new burst set,
// each burst's photons, runs without the search, failed runs and repeated starts.

#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <atomic>
#include <random>

#include "analysis/BurstFinder.h"
#include "analysis/OfflineBurstFinder.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "engine/CountRateAnalysis.h"
#include "tests/analysis/PlantedBursts.h"

namespace vsk {
namespace {

using test::kPlantedGlobRes;
using test::TPlantedStream;

class OfflineBurstFinderTest : public test::WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    for (size_t i = 0; i < Values.size(); ++i) {
      Values[i] = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
      Values[i]->SetName("Value " + std::to_string(i));
      Values[i]->SetSize(5, -1);
      Values[i]->SetVUnit(i < 3 ? "Counts" : "s");
    }
    // AemAex is analysis channel 0, AemDex 1, DemDex 2.
    for (int32_t k = 0; k < 3; ++k) Values[static_cast<size_t>(k)]->SetAnalysisChannel(k);
  }

  // The planted stream with its analysis channels: AemAex on logical channel 3, AemDex on 2 and
  // DemDex on 1 (detector channels 2, 1, 0), "V" at position 256 of AemAex's text beside.
  TVMRWJFFile* WriteFile(TPlantedStream& s, const std::string& name, bool withResolution = true) {
    std::string aa(256, '.');
    aa[2] = 'V';
    aa[255] = 'V';
    test::TTagList tags{{"AnaChCount", TVarValue(int64_t{3})},
                        {"AnaChLgChannel", TVarValue(aa), 0},
                        {"AnaChLgChannel", TVarValue(std::string(".V..")), 1},
                        {"AnaChLgChannel", TVarValue(std::string("V")), 2}};
    TVMRWJFFile* wjf =
        Write(name, kRecordFormatGVT3, s.Records(), withResolution ? kPlantedGlobRes : 12.5e-9, 25e-12, tags);
    // Read as absent: a value below 0.
    if (!withResolution) wjf->SetParameter("MeasDesc_Resolution", -1, htFloat8, -1.0);
    return wjf;
  }

  std::unique_ptr<TOfflineBurstFinder> NewFinder() {
    return std::make_unique<TOfflineBurstFinder>(
        Values, [this](void*) { ++Finished; }, [this] { ++Synced; },
        [this](void* sender) {
          auto* f = static_cast<TBurstFinder*>(sender);
          TBurstRecord r;
          f->GetOneBurst(f->GetNumBursts() - 1, r);
          if (r.FullIntensity == f->PhotonListIdx()) ++ListsComplete;
          ++BurstEnds;
        },
        [this](void*) { ++Terminated; });
  }
  bool WaitForEnd(TOfflineBurstFinder& f) {
    return QTest::qWaitFor([&] { return Terminated.load() > 0 && !f.IsProcessing(); }, 600000);
  }

  TIntensValArr Values{};
  std::atomic<int> Finished{0}, Synced{0}, Terminated{0}, BurstEnds{0}, ListsComplete{0};
};

TEST_F(OfflineBurstFinderTest, FillsTheSixCopiesWithTheNewBurstsOfTheFilesChannels) {
  TPlantedStream s = test::HundredBursts(40);
  auto f = NewFinder();
  f->SetWJF(WriteFile(s, "Bursts.wjf"));
  f->SetDoBurstFinder(true);
  f->SetThreshold(10000);
  TChannelSet all;
  all.set(1).set(2).set(3);
  f->SetLogChSet(all);
  EXPECT_EQ(f->NumLogChan(), 3);
  int updates = 0;
  f->Progress.Update = [&](int32_t) { ++updates; };
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  EXPECT_FALSE(f->RunOfflineProcessing());  // one run at a time
  ASSERT_TRUE(WaitForEnd(*f));
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(Synced, 1);
  EXPECT_EQ(Terminated, 1);
  EXPECT_EQ(BurstEnds, 40);
  EXPECT_EQ(ListsComplete, 40);  // each burst's photons listed
  TBurstFinder* finder = f->GetBurstFinder();
  ASSERT_NE(finder, nullptr);
  ASSERT_EQ(finder->GetNumFastAnalyses(), 3);
  TChannelSet three;
  three.set(3);
  EXPECT_EQ(finder->GetChanByFastAnalysisIdx(0), three);  // position 256 ignored
  const TIntensValArr copies = f->GetIntensValArr();
  for (size_t i = 0; i < copies.size(); ++i) {
    ASSERT_NE(copies[i], nullptr);
    EXPECT_NE(copies[i], Values[i]);
    EXPECT_EQ(copies[i]->GetNumPixel(), 40) << i;
    EXPECT_EQ(copies[i]->Name(), Values[i]->Name());
    EXPECT_EQ(copies[i]->VUnit(), Values[i]->VUnit());
    EXPECT_EQ(Values[i]->GetNumPixel(), 5);  // the user's objects stay
  }
  for (int64_t b = 0; b < 40; ++b) {
    const test::TPlantedBurst& p = s.Bursts[static_cast<size_t>(b)];
    SCOPED_TRACE(b);
    // Detector channel 2 is AemAex, 1 AemDex, 0 DemDex.
    EXPECT_GE(copies[0]->GetPPixelValue(b), p.Photons[2]);
    EXPECT_LE(copies[0]->GetPPixelValue(b), p.Photons[2] + 10);
    EXPECT_GE(copies[1]->GetPPixelValue(b), p.Photons[1]);
    EXPECT_GE(copies[2]->GetPPixelValue(b), p.Photons[0]);
    EXPECT_EQ(copies[5]->GetPPixelValue(b), copies[4]->GetPPixelValue(b) - copies[3]->GetPPixelValue(b));
    EXPECT_GE(copies[3]->GetPPixelValue(b), static_cast<double>(p.FirstTag));
  }
  // The count-rate analysis took every photon.
  ASSERT_NE(f->GetCRM(), nullptr);
  EXPECT_EQ(f->GetCRM()->NumPhotons(), static_cast<int64_t>(s.Photons.size()));

  // A second run on a file of three bursts shrinks all six copies.
  TPlantedStream three3 = test::HundredBursts(3);
  f->SetWJF(WriteFile(three3, "Three.wjf"));
  Terminated = 0;
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  ASSERT_TRUE(WaitForEnd(*f));
  for (TVMRBurstFRETIntensityValue* copy : f->GetIntensValArr()) EXPECT_EQ(copy->GetNumPixel(), 3);
}

TEST_F(OfflineBurstFinderTest, CopiesOfMoreBurstsThanOneBlockHoldEachBurstsValues) {
  // Short bursts 1 ms apart; the user's objects already hold as many values, in blocks of 64, so
  // the copies keep that layout: five blocks, the last one part full, and every value on each
  // side of a boundary is the finder's own.
  std::mt19937_64 random(3);
  TPlantedStream s;
  const int32_t count = 300;
  for (int32_t k = 0; k < count; ++k) s.AddBurst(1e-3 * (k + 1), 20, 1e6, random, {5, 3, 2});
  for (TVMRBurstFRETIntensityValue* v : Values) v->SetSize(count, 64);
  auto f = NewFinder();
  f->SetWJF(WriteFile(s, "Many.wjf"));
  f->SetDoBurstFinder(true);
  f->SetThreshold(100000);
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  ASSERT_TRUE(WaitForEnd(*f));
  TBurstFinder* finder = f->GetBurstFinder();
  ASSERT_NE(finder, nullptr);
  ASSERT_EQ(finder->GetNumBursts(), count);
  const TIntensValArr copies = f->GetIntensValArr();
  for (TVMRBurstFRETIntensityValue* copy : copies) ASSERT_EQ(copy->GetBlockCount(), 5);
  // Copies 0 to 2 are the analysis channels' intensities, 3 to 5 start, end and length.
  const std::array<TBurstResult, 6> kinds{brIntensity, brIntensity, brIntensity,
                                          brStartTime, brStopTime,  brBurstLength};
  int64_t wrong = 0;
  for (int64_t b = 0; b < count; ++b)
    for (size_t i = 0; i < copies.size(); ++i) {
      double expected = 0;
      ASSERT_TRUE(finder->GetOneBurstResult(kinds[i], b, i < 3 ? static_cast<int32_t>(i) : 0, expected));
      if (copies[i]->GetPPixelValue(b) != expected && wrong++ < 5)
        ADD_FAILURE() << "burst " << b << " copy " << i << ": " << copies[i]->GetPPixelValue(b)
                      << " instead of " << expected;
    }
  EXPECT_EQ(wrong, 0);
  // The last burst, in the part-full block, holds its 20 planted photons.
  const int64_t last = count - 1;
  EXPECT_EQ(
      copies[0]->GetPPixelValue(last) + copies[1]->GetPPixelValue(last) + copies[2]->GetPPixelValue(last),
      20);
}

TEST_F(OfflineBurstFinderTest, WithoutTheSearchTheCopiesStayAndTheFinishFollowsTheCountRates) {
  TPlantedStream s = test::HundredBursts(3);
  auto f = NewFinder();
  f->SetWJF(WriteFile(s, "NoSearch.wjf"));
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  ASSERT_TRUE(WaitForEnd(*f));
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(f->GetBurstFinder(), nullptr);
  for (TVMRBurstFRETIntensityValue* copy : f->GetIntensValArr()) EXPECT_EQ(copy->GetNumPixel(), 5);
}

TEST_F(OfflineBurstFinderTest, AutomaticThresholdAndAFileWithoutResolution) {
  TPlantedStream s = test::HundredBursts(20);
  auto f = NewFinder();
  f->SetWJF(WriteFile(s, "Auto.wjf"));
  f->SetDoBurstFinder(true);
  f->SetThreshold(-1);
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  ASSERT_TRUE(WaitForEnd(*f));
  EXPECT_GT(f->GetBurstFinder()->GetThreshold(), 1);
  EXPECT_GE(f->GetIntensValArr()[0]->GetNumPixel(), 20);

  // Without a resolution the search takes no part; its 0 bursts empty the copies.
  TPlantedStream t = test::HundredBursts(3);
  f->SetWJF(WriteFile(t, "NoRes.wjf", false));
  f->SetThreshold(10000);
  Terminated = 0;
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  ASSERT_TRUE(WaitForEnd(*f));
  for (TVMRBurstFRETIntensityValue* copy : f->GetIntensValArr()) EXPECT_EQ(copy->GetNumPixel(), 0);
}

TEST_F(OfflineBurstFinderTest, ARunThatCannotBePreparedEndsAtOnceAndAllowsTheNext) {
  auto f = NewFinder();
  f->SetDoBurstFinder(true);
  bool started = false, stopped = false;
  f->Progress.Start = [&](const std::string&) { started = true; };
  f->Progress.Stop = [&] { stopped = true; };
  // No file at all.
  EXPECT_FALSE(f->RunOfflineProcessing());
  EXPECT_FALSE(f->IsProcessing());
  EXPECT_EQ(Terminated, 1);
  EXPECT_FALSE(started);
  EXPECT_NE(f->LastError(), "");
  // The next run works.
  TPlantedStream s = test::HundredBursts(3);
  f->SetWJF(WriteFile(s, "Later.wjf"));
  f->SetThreshold(10000);
  Terminated = 0;
  ASSERT_TRUE(f->RunOfflineProcessing()) << f->LastError();
  EXPECT_TRUE(started);
  ASSERT_TRUE(WaitForEnd(*f));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(f->GetIntensValArr()[0]->GetNumPixel(), 3);
}

TEST_F(OfflineBurstFinderTest, CopyPixValCopiesTheLayoutAndOnRequestTheValues) {
  TVMRBurstFRETIntensityValue* v = Values[0];
  v->SetPPixelValue(2, 42);
  TChannelSet set;
  set.set(7);
  v->SetLogChannels(set);
  v->SetDecimals(3);
  TVMRBurstFRETIntensityValue* layout = TOfflineBurstFinder::CopyPixVal(v, false);
  TVMRBurstFRETIntensityValue* full = TOfflineBurstFinder::CopyPixVal(v, true);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetNumPixel(), 5);
  EXPECT_EQ(layout->GetPPixelValue(2), 0);
  EXPECT_EQ(full->GetPPixelValue(2), 42);
  EXPECT_EQ(full->LogChannels(), set);
  EXPECT_EQ(full->Decimals(), 3);
  EXPECT_EQ(full->AnalysisChannel(), 0);
  EXPECT_EQ(TOfflineBurstFinder::CopyPixVal(nullptr, true), nullptr);
}

}  // namespace
}  // namespace vsk
