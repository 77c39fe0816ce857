// What a saved burst FRET analysis keeps and gives back after its catalog was unloaded: the
// values and their backups (which survive saving again), the view, the regions of the three
// cells, and the decays with their fits.

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/BurstDecays.h"
#include "analysis/BurstFRETAnalysisState.h"
#include "data/ROIElement.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "fitting/InitFLIM.h"
#include "tests/data/CatalogFixture.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

class BurstFRETStateTest : public test::StoredObjectFixture {
 protected:
  TVMROnlineBurstFRETResult* Online() {
    auto* r = Catalog->NewObject<TVMROnlineBurstFRETResult>();
    r->SetCorrFactor(0, 0.25f);
    r->SetCorrFactor(1, 0.5f);
    r->SetCorrFactor(2, 2.0f);
    r->SetCorrFactor(3, 0.125f);
    r->SetBkgr(0, 1.5f);
    r->SetBkgr(1, 2.5f);
    r->SetBkgr(2, 3.5f);
    r->SetThreshold(12000);
    r->SetMinNumPhotons(80);
    r->SetGlobalResolution(25e-9f);
    for (int k = 0; k < 5; ++k) r->SetAlphaRegionXArr(k, 0.1f * static_cast<float>(k));
    return r;
  }
};

TEST_F(BurstFRETStateTest, BackupsKeepTheValuesFirstOpenedHoweverOftenTheAnalysisIsSaved) {
  TBurstFRETSettings s;
  ReadBurstFRETValues(*Online(), s);
  EXPECT_EQ(s.Loaded, s.Current);  // an online result's own values
  EXPECT_DOUBLE_EQ(s.Current.Alpha, 0.25);
  EXPECT_DOUBLE_EQ(s.Current.IDemDexBkgr, 3.5);
  EXPECT_DOUBLE_EQ(s.Current.Threshold, 12000);
  EXPECT_FLOAT_EQ(static_cast<float>(s.Regions[0][3]), 0.3f);
  const TBurstFRETValues first = s.Loaded;
  EXPECT_FALSE(ReadBurstFRETView(*Online(), s));  // an online result stores no view

  // The user changes the factors and saves twice; each saved result keeps the first values.
  s.Current.Alpha = 0.75;
  s.Current.MinNumPhotons = 40;
  s.MeanFRET = 0.75 / 1.75;
  std::vector<TGUID> saved;
  for (int i = 0; i < 2; ++i) {
    auto* r = Catalog->NewObject<TVMROfflineBurstFRETResult>();
    WriteBurstFRETValues(*r, s);
    ASSERT_TRUE(r->SaveToFile()) << r->LastError();
    saved.push_back(r->GUID());
  }
  Catalog->UnloadAllVMRObjects();
  for (const TGUID& g : saved) {
    auto* back = Catalog->GetVMRObjectAs<TVMROfflineBurstFRETResult>(g);
    ASSERT_NE(back, nullptr);
    TBurstFRETSettings r;
    ReadBurstFRETValues(*back, r);
    EXPECT_DOUBLE_EQ(r.Current.Alpha, 0.75);
    EXPECT_DOUBLE_EQ(r.Current.MinNumPhotons, 40);
    EXPECT_EQ(r.Loaded, first);
    EXPECT_FLOAT_EQ(back->MeanFRET(), static_cast<float>(0.75 / 1.75));
    EXPECT_FLOAT_EQ(static_cast<float>(r.Regions[0][4]), 0.4f);

    // Saved again from the reopened result: still the first values.
    auto* again = Catalog->NewObject<TVMROfflineBurstFRETResult>();
    WriteBurstFRETValues(*again, r);
    TBurstFRETSettings a;
    ReadBurstFRETValues(*again, a);
    EXPECT_EQ(a.Loaded, first);
  }
}

TEST_F(BurstFRETStateTest, TheViewComesBackAsSaved) {
  TBurstFRETSettings s;
  s.CBWeightChecked = true;
  s.MinE = 0.1;
  s.MaxE = 0.9;
  s.NumBinsE = 64;
  s.MinS = -0.1;
  s.MaxS = 1.1;
  s.NumBinsS = 12;
  s.LegendSelected = {false, true, false, true};
  s.CheckedRadioButton = 1;
  s.TabIndex = 1;
  s.ClickedModel = 2;
  s.SelectedChannel = 1;
  s.ClickedModelROI = 3;
  s.SelectedChannelROI = 2;
  auto* r = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  WriteBurstFRETView(*r, s);
  auto* back = Reopen<TVMROfflineBurstFRETResult>(r);
  ASSERT_NE(back, nullptr);
  TBurstFRETSettings t;
  ASSERT_TRUE(ReadBurstFRETView(*back, t));
  EXPECT_TRUE(t.CBWeightChecked);
  EXPECT_DOUBLE_EQ(t.MinE, 0.1);
  EXPECT_DOUBLE_EQ(t.MaxE, 0.9);
  EXPECT_EQ(t.NumBinsE, 64);
  EXPECT_DOUBLE_EQ(t.MinS, -0.1);
  EXPECT_DOUBLE_EQ(t.MaxS, 1.1);
  EXPECT_EQ(t.NumBinsS, 12);
  EXPECT_EQ(t.LegendSelected, s.LegendSelected);
  EXPECT_EQ(t.CheckedRadioButton, 1);
  EXPECT_EQ(t.TabIndex, 1);
  EXPECT_EQ(t.ClickedModel, 2);
  EXPECT_EQ(t.SelectedChannel, 1);
  EXPECT_EQ(t.ClickedModelROI, 3);
  EXPECT_EQ(t.SelectedChannelROI, 2);
}

std::unique_ptr<TROIElement> Range(double from, double to) {
  auto r = std::make_unique<TROIRange>();
  r->SetXMin(from);
  r->SetXMax(to);
  return r;
}

TEST_F(BurstFRETStateTest, RegionsOfEachCellComeBackIntoTheirCell) {
  EXPECT_EQ(GetBurstPlotIdx(bpiCorrel), 1);
  EXPECT_EQ(GetBurstPlotIdx(bpiMargDistY), 3);
  EXPECT_EQ(GetBurstPlotIdx(7), -1);

  // A region only in the marginal S cell, two of them, with an empty entry between.
  TROIElementList corr, margE, margS;
  margS.Add(Range(0.2, 0.4));
  margS.Add(nullptr);
  margS.Add(Range(0.6, 0.8));
  auto* r = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  SaveBurstROIs(*r, &corr, &margE, &margS);
  auto* back = Reopen<TVMROfflineBurstFRETResult>(r);
  ASSERT_NE(back, nullptr);
  TROIElementList c2, e2, s2;
  c2.Add(Range(0, 1));  // a stale region that the restore replaces
  std::string error;
  EXPECT_TRUE(LoadBurstROIs(*back, &c2, &e2, &s2, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(c2.Count(), 1);  // no stored region of this cell: left as it was
  EXPECT_EQ(e2.Count(), 0);
  ASSERT_EQ(s2.Count(), 1);  // the empty entry ends the stored list of that cell
  auto* kept = dynamic_cast<TROIRange*>(s2.Items(0));
  ASSERT_NE(kept, nullptr);
  EXPECT_DOUBLE_EQ(kept->XMin(), 0.2);

  // A cell whose first stored region comes at index 1 is not emptied first: when it already
  // holds more regions than that, the restore ends with an error.
  TROIElementList corr3, margE3;
  corr3.Add(Range(0.1, 0.2));
  corr3.Add(Range(0.3, 0.4));
  margE3.Add(nullptr);
  margE3.Add(Range(0.5, 0.6));
  auto* two = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  SaveBurstROIs(*two, &corr3, &margE3, nullptr);
  TROIElementList target, staleE;
  staleE.Add(Range(0, 1));
  EXPECT_TRUE(LoadBurstROIs(*two, &target, &staleE, &s2, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(target.Count(), 2);
  EXPECT_EQ(staleE.Count(), 2);
  staleE.Add(Range(0, 1));
  target.Clear();
  EXPECT_TRUE(LoadBurstROIs(*two, &target, &staleE, &s2, error));  // index 0 was restored
  EXPECT_EQ(error, "Loading offline analysis: Expected no ROI to exist for FActiveROIIdx=1");
  EXPECT_EQ(target.Count(), 2);  // what came before the error in the same round stays
  EXPECT_EQ(staleE.Count(), 3);
  // Nothing stored, or an online result: false.
  error.clear();
  EXPECT_FALSE(LoadBurstROIs(*Catalog->NewObject<TVMROfflineBurstFRETResult>(), &target, &e2, &s2, error));
  EXPECT_FALSE(LoadBurstROIs(*Online(), &target, &e2, &s2, error));
}

TEST_F(BurstFRETStateTest, TheDecayCurveTakesTheShorterLengthAndItsChannels) {
  auto* curve = Catalog->NewObject<TVMRTCSPCCurve>();
  TChannelSet dd;
  dd.set(1);
  SaveTimeAndDecay(*curve, {0, 1e-9f, 2e-9f}, {5, 6, 7, 8}, {1, 1, 2, 4}, dd, true, 0);
  EXPECT_EQ(curve->Name(), "TimeAndDecay_Ch_0");
  ASSERT_EQ(curve->NumPoints(), 3);
  EXPECT_DOUBLE_EQ(curve->GetCurvePoint(2), 7);
  EXPECT_EQ(curve->GetBinWidthPoint(2), 2);
  EXPECT_EQ(curve->Channels(), dd);
  EXPECT_TRUE(curve->IsSmartBinned());
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

class BurstFitStoreTest : public test::GPUFitTest {
 protected:
  void SetUp() override {
    GPUFitTest::SetUp();
    test::RegisterTestClasses();
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog((Folder.Path() / "Measurement").string());
    ASSERT_NE(Catalog, nullptr);
  }
  void TearDown() override {
    while (IsValidCatalog(Catalog)) {
      TVMRCatalog* c = Catalog;
      ForgetVMRCatalog(c);
    }
    SetCatalogWriting(false);
  }
  test::TempFolder Folder;
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(BurstFitStoreTest, SavedFitsComeBackPerChannelWithTheirDecays) {
  const double res = 50e-12;
  std::vector<int64_t> decay(200, 3);
  std::vector<float> x(200);
  for (int i = 0; i < 200; ++i) {
    x[i] = static_cast<float>(i * res);
    if (i >= 20) decay[i] += std::llround(5000 * std::exp(-(i - 20) * res / 1.5e-9));
  }
  auto fit = FindInitFit(decay, x, res, nullptr);
  ASSERT_NE(fit, nullptr);
  ASSERT_TRUE(fit->IsCalculated());
  std::array<TChannelSet, 3> channels;
  channels[0].set(1);
  channels[1].set(2);
  channels[2].set(3);
  auto* source = Catalog->NewObject<TVMROnlineBurstFRETResult>();
  auto* r = Catalog->NewObject<TVMROfflineBurstFRETResult>();
  // Channel 0 and 2 fitted, channel 1 without a fit: not saved.
  SaveBurstFits(*r, {fit.get(), nullptr, fit.get()}, channels, {source}, false);
  SaveBurstFits(*r, {nullptr, fit.get()}, channels, {source}, true);
  ASSERT_NE(r->GetModelData(0, 0), nullptr);
  EXPECT_EQ(r->GetModelData(0, 0)->Name(), "ModelData_0_0");
  EXPECT_EQ(r->GetModelData(1, 0), nullptr);
  EXPECT_EQ(r->GetROIModel(1, fit->NumModels() - 1)->Name(),
            "ROIModel_1_" + std::to_string(fit->NumModels() - 1));
  EXPECT_TRUE(r->GetModelData(0, 0)->IsSource(source, false));
  ASSERT_TRUE(r->SaveToFile()) << r->LastError();
  const TGUID guid = r->GUID();
  Catalog->UnloadAllVMRObjects();

  auto* back = Catalog->GetVMRObjectAs<TVMROfflineBurstFRETResult>(guid);
  ASSERT_NE(back, nullptr);
  auto fits = LoadBurstFits(*back, 3, false);
  ASSERT_EQ(fits.size(), 3u);
  ASSERT_NE(fits[0], nullptr);
  EXPECT_EQ(fits[1], nullptr);
  ASSERT_NE(fits[2], nullptr);
  EXPECT_EQ(fits[0]->NumModels(), fit->NumModels());
  auto roi = LoadBurstFits(*back, 3, true);
  EXPECT_EQ(roi[0], nullptr);
  ASSERT_NE(roi[1], nullptr);
  TVMRTCSPCCurve* roiDecay = back->GetTimeAndDecayROI(1);
  ASSERT_NE(roiDecay, nullptr);
  EXPECT_EQ(roiDecay->Name(), "TimeAndDecay_Ch_1");
  EXPECT_EQ(roiDecay->Channels(), channels[1]);
  EXPECT_DOUBLE_EQ(roiDecay->GetCurvePoint(25), static_cast<double>(decay[25]));
  EXPECT_EQ(LoadBurstFits(*Catalog->NewObject<TVMROnlineBurstFRETResult>(), 3, false)[0], nullptr);
}

}  // namespace
}  // namespace vsk
