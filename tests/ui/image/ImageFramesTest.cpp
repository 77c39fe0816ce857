/*
 * Exercises frames and series of frames: which layer weights which, how the indexed lists grow,
 * how ROI fits are cleared or moved, and how patterns are cut out of decays. Helpers build layers
 * with predictable pixels, and results are compared with hand-worked values or with the same
 * statistics routine run directly on a copy. Ownership runs downwards through unique_ptr, from
 * series to frame to layers, decay data and ROI fits, so the tests work on raw pointers into
 * objects that were handed over. The integrated frame sits beside the numbered frames of a series,
 * and series-wide calls have to reach both.
 */
#include "ui/image/ImageFrames.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/InitFLIM.h"
#include "tests/ui/image/LayerFixtures.h"

namespace vsk {
namespace {

// Hands the layer to the frame and returns a raw pointer, which is good only while the frame keeps
// the layer. The pixels repeat in a pattern of 0 to 10 above `base`; for x = 1, y = 2 the offset
// is (7 + 6) % 11 = 2.
TImageLayer* AddLayer(TImageFrame& frame, TImageLayerKind kind, float base, int32_t width = 4,
                      int32_t height = 3) {
  auto layer = std::make_unique<TImageLayer>();
  layer->SetImageLayerKind(kind);
  layer->SetDataLength(width, height);
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y)
      layer->Data()[x][y] = base + static_cast<float>((x * 7 + y * 3) % 11);
  // The pointer has to be taken before the move, which leaves `layer` empty.
  TImageLayer* raw = layer.get();
  frame.Add(std::move(layer));
  return raw;
}

// The statistics `layer` gets from UpdateStats with these layers, on a copy of its pixels.
TStats StatsWith(const TImageLayer& layer, const TImageLayer* intensity, const TImageLayer* weight) {
  TImageLayer copy;
  copy.CopyPropertiesFrom(&layer);
  copy.SetDataLength(layer.Width(), layer.Height());
  // CopyPropertiesFrom brings no pixels, so they are assigned separately. Working on a copy leaves
  // the statistics already stored in `layer` as they are.
  copy.Data() = layer.Data();
  copy.UpdateStats(intensity, weight);
  return copy.Stats();
}

// Compares with EXPECT_EQ, not with a tolerance: both sides must have gone through the same
// arithmetic in the same order. A NaN on both sides would fail, since NaN is unequal to itself.
void ExpectSameStats(const TStats& a, const TStats& b, const std::string& what) {
  EXPECT_EQ(a.Mean(), b.Mean()) << what;
  EXPECT_EQ(a.StdDev(), b.StdDev()) << what;
  EXPECT_EQ(a.Min(), b.Min()) << what;
  EXPECT_EQ(a.Max(), b.Max()) << what;
  EXPECT_EQ(a.ScaleLower(), b.ScaleLower()) << what;
  EXPECT_EQ(a.ScaleUpper(), b.ScaleUpper()) << what;
  EXPECT_EQ(a.ScaleMean(), b.ScaleMean()) << what;
  EXPECT_EQ(a.ScaleStdDev(), b.ScaleStdDev()) << what;
}

// The expected partner of each rainbow layer is the first intensity layer added before it, not the
// nearest: `amplitude` follows intensity2 yet is still weighted by intensity0. A rainbow layer
// with no intensity before it gets null, and so does an intensity layer; the weight layer goes to
// all of them.
TEST(ImageFrame, RainbowLayersAreWeightedByTheFirstIntensityLayerBeforeThem) {
  TImageFrame frame;
  TImageLayer* rainbowFirst = AddLayer(frame, ilkRainbow, 5);
  TImageLayer* intensity0 = AddLayer(frame, ilkIntensity, 1);
  TImageLayer* lifetime = AddLayer(frame, ilkRainbow, 2);
  TImageLayer* intensity2 = AddLayer(frame, ilkIntensity, 40);
  TImageLayer* amplitude = AddLayer(frame, ilkRainbow, 3);
  TImageLayer weight;
  test::FillRamp(weight, 4, 3);
  frame.SetImageLayerWeight(&weight);
  // Weighted by the first intensity layer, the lifetime's mean differs from that with the second.
  ASSERT_NE(StatsWith(*lifetime, intensity0, &weight).Mean(),
            StatsWith(*lifetime, intensity2, &weight).Mean());

  frame.UpdateLayer();
  ExpectSameStats(rainbowFirst->Stats(), StatsWith(*rainbowFirst, nullptr, &weight), "rainbow layer 0");
  ExpectSameStats(lifetime->Stats(), StatsWith(*lifetime, intensity0, &weight), "lifetime");
  ExpectSameStats(amplitude->Stats(), StatsWith(*amplitude, intensity0, &weight), "amplitude");
  ExpectSameStats(intensity2->Stats(), StatsWith(*intensity2, nullptr, &weight), "intensity");
  // The lambda runs on the spot and gives its copy only the size and the pixels, without the
  // layer's properties.
  EXPECT_EQ(amplitude->Histogram(), [&] {
    TImageLayer copy;
    copy.SetDataLength(4, 3);
    copy.Data() = amplitude->Data();
    copy.UpdateStats(intensity0, &weight);
    return copy.Histogram();
  }());
}

// A new frame starts with one decay data object on channel 0. Setting channel 3 grows the list to
// four entries and leaves null in 1 and 2, so callers must expect null from an index inside the
// count as well as outside it.
TEST(ImageFrame, DecayDataGrowsWithNullEntries) {
  TImageFrame frame;
  ASSERT_EQ(frame.DecayDataAllChcount(), 1);
  ASSERT_NE(frame.GetDecayData(0), nullptr);
  auto d = std::make_unique<TDecayData>();
  TDecayData* raw = d.get();
  frame.SetDecayData(3, std::move(d));
  EXPECT_EQ(frame.DecayDataAllChcount(), 4);
  EXPECT_EQ(frame.GetDecayData(1), nullptr);
  EXPECT_EQ(frame.GetDecayData(2), nullptr);
  EXPECT_EQ(frame.GetDecayData(3), raw);
  EXPECT_EQ(frame.GetDecayData(5), nullptr);
  EXPECT_EQ(frame.GetDecayData(-1), nullptr);
  // A negative channel is ignored without an exception, and setting null on channel 0 empties that
  // entry but doesn't shorten the list.
  frame.SetDecayData(-2, std::make_unique<TDecayData>());
  EXPECT_EQ(frame.DecayDataAllChcount(), 4);
  frame.SetDecayData(0, nullptr);
  EXPECT_EQ(frame.GetDecayData(0), nullptr);
  EXPECT_EQ(frame.DecayDataAllChcount(), 4);
}

TEST(ImageFrame, PhasorBinningAppendsAtTheEnd) {
  TImageFrame frame;
  // The list is still empty, so index 5 doesn't create six entries: the value 2 is appended and
  // lands at index 0. Reading an index that has no entry gives 1.
  frame.SetPhasorBinning(5, 2);
  EXPECT_EQ(frame.GetPhasorBinning(0), 2);
  EXPECT_EQ(frame.GetPhasorBinning(5), 1);
  EXPECT_EQ(frame.GetPhasorBinning(-1), 1);
  frame.SetPhasorBinning(0, 4);
  // Neither overwritten nor appended: index 0 keeps its 4 and index 1 still reads as the default
  // 1.
  frame.SetPhasorBinning(-1, 9);
  EXPECT_EQ(frame.GetPhasorBinning(0), 4);
  EXPECT_EQ(frame.GetPhasorBinning(1), 1);
}

// An analysis finds its layers through the index it points to: in the fast FLIM's parameter
// layers, entry 0 answers GetIntensity and entry 1 GetFastLT.
TEST(ImageFrame, AnalysesFindAndRemoveTheirLayers) {
  TImageFrame frame;
  TImageLayer* intensity = AddLayer(frame, ilkIntensity, 1);
  TImageLayer* fastLT = AddLayer(frame, ilkRainbow, 2);
  TImageLayer* other = AddLayer(frame, ilkRainbow, 3);
  auto index = std::make_unique<TAnalysisIndex>();
  index->FParameterLayers = {intensity, fastLT};
  auto fast = std::make_unique<TFastFLIM>(2);
  fast->SetLayerIndex(index.get());
  // The phasor carries the same number 2 and stands first in the list, so the lookups below must
  // pass it over to reach the fast FLIM analysis. Number 1 matches neither.
  frame.FImgAnaITFList.push_back(std::make_unique<TPhasor>(2));
  frame.FImgAnaITFList.push_back(std::move(fast));
  EXPECT_EQ(frame.GetIntensity(2), intensity);
  EXPECT_EQ(frame.GetFastLT(2), fastLT);
  EXPECT_EQ(frame.GetFastLT(1), nullptr);

  TOutputParam tau, other2;
  fastLT->SetAnalysisParam(&tau);
  // Two layers now share one parameter. The lookup returns the later of them, `other`.
  other->SetAnalysisParam(&tau);
  EXPECT_EQ(frame.GetLayerByAnalysisParam(&tau), other);
  EXPECT_EQ(frame.GetLayerByAnalysisParam(&other2), nullptr);

  TImageLayer stranger;
  index->FParameterLayers.push_back(&stranger);  // not in the frame: skipped
  frame.ClearSingleAnalysisIndex(index.get());
  ASSERT_EQ(frame.Count(), 1);
  EXPECT_EQ(frame.Items(0), other);
  frame.FIndex.push_back(std::move(index));

  // Takes out the remaining layer and resets the background index and the fitter method, while the
  // analysis indexes and the analysis list stay.
  frame.ClearAnalysis();
  EXPECT_EQ(frame.Count(), 0);
  EXPECT_EQ(frame.BkgrIdx(), -1);
  EXPECT_EQ(frame.FitterMethod(), fmNone);
  EXPECT_EQ(frame.FIndex.size(), 1u);
  EXPECT_EQ(frame.FImgAnaITFList.size(), 2u);
}

// The layer lives on the stack, so a frame that deleted it would corrupt memory. Removing it and
// adding it again covers both ways a frame lets go of a layer: the explicit Remove and the frame's
// destructor at the end of the block.
TEST(ImageFrame, ANonOwningFrameLeavesItsLayers) {
  TImageLayer layer;
  {
    TImageFrame frame(false);
    frame.Add(&layer);
    frame.Remove(&layer);
    frame.Add(&layer);
  }
  layer.SetName("still here");
  EXPECT_EQ(layer.Name(), "still here");
}

TEST(DecayData, ROIFitsGrowClearAndMoveDown) {
  TDecayData d;
  // Asking for entry 2 of an empty list creates entries 0 to 2; the two in front hold empty
  // decays, not null.
  d.GetListEntry(2)->SetDecay({1, 2, 3});
  EXPECT_EQ(d.ROIDecayFitListCount(), 3);
  EXPECT_TRUE(d.GetListEntry(0)->DecayIsEmpty());
  TROIDecayFit* fit = d.GetListEntry(2);
  EXPECT_EQ(fit->DecayCounts(), 6);
  EXPECT_TRUE(fit->IsCalculatedDecay());
  EXPECT_FALSE(fit->DecayIsEmpty());
  fit->SetOrgDecay({1, 2, 3});
  fit->SetROIInitFit(std::make_unique<TInitFLIM>());
  // Holding a fitter isn't enough: the ROI counts as fitted only once the fitter itself is marked
  // as calculated.
  EXPECT_FALSE(fit->IsCalculatedInit());
  fit->ROIInitFit()->SetIsCalculated(true);
  EXPECT_TRUE(fit->IsCalculatedInit());
  EXPECT_THROW(d.GetListEntry(-1), std::out_of_range);

  // Clearing resets the entry in place, so `fit` still points to it and the list keeps its length.
  // It drops the decay, the original decay and the fitter together.
  d.ClearROIDecayFit(2);
  EXPECT_TRUE(fit->DecayIsEmpty());
  EXPECT_FALSE(fit->IsCalculatedOrgDecay());
  EXPECT_EQ(fit->ROIInitFit(), nullptr);
  // An index past the end neither throws nor grows the list; the count of 2 after the deletion
  // below confirms it was still 3.
  d.ClearROIDecayFit(7);

  d.GetListEntry(1)->SetDecay({5});
  // Deleting, unlike clearing, closes the gap: the {5} at entry 1 moves down to entry 0. Any index
  // kept by a caller shifts with it.
  d.DeleteROIDecayFit(0);
  EXPECT_EQ(d.ROIDecayFitListCount(), 2);
  EXPECT_EQ(d.GetListEntry(0)->DecayCounts(), 5);
  d.DeleteROIDecayFit(9);
  EXPECT_EQ(d.ROIDecayFitListCount(), 2);

  auto replacement = std::make_unique<TROIDecayFit>();
  // A bin that is not zero but this small still leaves the decay empty.
  replacement->SetDecay({0.0005f});
  d.SetListEntry(4, std::move(replacement));
  EXPECT_EQ(d.ROIDecayFitListCount(), 5);
  EXPECT_TRUE(d.GetListEntry(4)->DecayIsEmpty());
}

TEST(ImageFrames, ROIFitsAreClearedAndDeletedInEveryFrame) {
  TImageFrames series;
  series.SetIntegratedFrame(std::make_unique<TImageFrame>());
  series.Add(std::make_unique<TImageFrame>());
  // Leaves channel 1 of this frame null, so clearing and deleting must skip missing decay data.
  series.Items(0)->SetDecayData(2, std::make_unique<TDecayData>());
  for (TImageFrame* f : {series.IntegratedFrame(), series.Items(0)}) {
    f->GetDecayData(0)->GetListEntry(0)->SetDecay({1});
    f->GetDecayData(0)->GetListEntry(1)->SetDecay({2});
  }
  series.ClearROIDataFromFrame(0);
  EXPECT_TRUE(series.Items(0)->GetDecayData(0)->GetListEntry(0)->DecayIsEmpty());
  EXPECT_TRUE(series.IntegratedFrame()->GetDecayData(0)->GetListEntry(0)->DecayIsEmpty());
  // Entry 1 with its count of 2 moves down to entry 0 in both frames, which keeps ROI numbers in
  // step between them.
  series.DeleteROIDataFromAllFrames(0);
  for (TImageFrame* f : {series.IntegratedFrame(), series.Items(0)}) {
    ASSERT_EQ(f->GetDecayData(0)->ROIDecayFitListCount(), 1);
    EXPECT_EQ(f->GetDecayData(0)->GetListEntry(0)->DecayCounts(), 2);
  }
}

TEST(ImageFrames, PatternSetsGrowOnDemand) {
  TImageFrames series;
  EXPECT_EQ(series.GetNumPattern(0), 0);
  series.SetPattern(0, 0, {1, 2});
  EXPECT_EQ(series.GetGlobalPatternSets(), 1);
  EXPECT_EQ(series.GetPattern(0, 0), (std::vector<float>{1, 2}));
  series.SetPattern(0, 0, {3});
  EXPECT_EQ(series.GetPattern(0, 0), std::vector<float>{3});
  // Set 0 holds one pattern, so index 2 would leave a hole and is refused. Sets themselves may be
  // skipped, as SetPatternSet(2, ...) below shows.
  EXPECT_THROW(series.SetPattern(0, 2, {4}), std::out_of_range);
  EXPECT_THROW(series.GetPattern(0, 1), std::out_of_range);
  EXPECT_THROW(series.GetPattern(3, 0), std::out_of_range);
  EXPECT_EQ(series.GetNumPattern(5), 0);
  series.SetPatternSet(2, {});
  EXPECT_EQ(series.GetGlobalPatternSets(), 3);
  // This read grows the list to five sets, whereas GetPattern throws for a missing set and
  // GetNumPattern returns 0 without adding one.
  EXPECT_EQ(series.GetPatterset(4).size(), 0u);
  EXPECT_EQ(series.NumGlobalPatternSets(), 5);
}

// A series whose active frame has an ROI decay of ten bins on channel 0.
class SavePatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Series.Add(std::make_unique<TImageFrame>());
    // The second list holds the bin widths, uneven at both ends so that a background taken per bin
    // instead of per unit width would give other numbers.
    Series.ROIs().InitializeROIFitter(std::vector<float>(10, 0), {1, 3, 2, 2, 2, 2, 2, 2, 2, 4}, 1e-11);
    // Points into the frame owned by `Series`; entry 0 is created along with it and stays empty.
    Fit = Series.Items(0)->GetDecayData(0)->GetListEntry(1);
    Fit->SetDecay({4, 8, 10, 20, 30, 40, 50, 60, 70, 80});
  }
  TImageFrames Series;
  TROIDecayFit* Fit = nullptr;
};

TEST_F(SavePatternTest, TheBackgroundComesFromTheFirstTwoBins) {
  Series.SavePattern(1, 0, 2);
  ASSERT_EQ(Series.GetNumPattern(2), 1);
  const std::vector<float>& pattern = Series.GetPattern(2, 0);
  ASSERT_EQ(pattern.size(), 7u);
  // (4 + 8) / (1 + 3) = 3 counts per unit bin width.
  EXPECT_EQ(pattern[0], 10 - 3 * 2);
  EXPECT_EQ(pattern[6], 70 - 3 * 2);  // the last bin is left out
  EXPECT_THROW(Series.SavePattern(5, 0, 2), std::out_of_range);
  EXPECT_THROW(Series.SavePattern(1, 3, 2), std::out_of_range);
}

TEST_F(SavePatternTest, AFittedROITakesTheFittedBackground) {
  auto fitter = std::make_unique<TInitFLIM>();
  fitter->CreateModelData(2);
  ASSERT_NE(fitter->GetModelData(0), nullptr);
  fitter->GetModelData(0)->SetBgr(1.5f);
  fitter->SetIsCalculated(true);
  Fit->SetROIInitFit(std::move(fitter));
  Series.SetActiveFrame(0);
  Series.SavePattern(1, 0, 0);
  const std::vector<float>& pattern = Series.GetPattern(0, 0);
  ASSERT_EQ(pattern.size(), 7u);
  // The bin of 20 has width 2 and loses 1.5 x 2, leaving 17. The estimate from the first two bins
  // would leave 14.
  EXPECT_FLOAT_EQ(pattern[1], 20 - 1.5f * 2);
}

TEST_F(SavePatternTest, TheIntegratedFrameServesANegativeActiveFrame) {
  Series.SetActiveFrame(-1);
  EXPECT_THROW(Series.SavePattern(1, 0, 0), std::out_of_range);
  Series.SetIntegratedFrame(std::make_unique<TImageFrame>());
  Series.IntegratedFrame()->GetDecayData(0)->GetListEntry(0)->SetDecay({1, 1, 5, 6});
  Series.SavePattern(0, 0, 0);
  // The widths 1 and 3 give a background of 2 / 4 = 0.5, so the third bin becomes 5 - 0.5 x 2 = 4.
  // The fourth is dropped as the last bin of this shorter decay, leaving a single value.
  EXPECT_EQ(Series.GetPattern(0, 0), std::vector<float>{5 - 2 * 2.0f / 4});
}

TEST(ImageFrames, ClusterPatternsSumTheWeightedComponentsOfTheOverallFit) {
  TImageFrames series;
  series.SetIntegratedFrame(std::make_unique<TImageFrame>());
  auto fitter = std::make_unique<TInitFLIM>();
  fitter->CreateModelData(3);
  TModelDataExp* model = fitter->GetModelData(1);
  ASSERT_NE(model, nullptr);
  model->SetNumPoints(130);
  // The first component is 100 everywhere and must not enter the sum: the weights 3 and 0.5 belong
  // to the second and third, giving 4. The pattern comes out five points shorter than the 130 of
  // the model.
  model->SetExpDecays({std::vector<float>(130, 100), std::vector<float>(130, 1), std::vector<float>(130, 2)});
  ASSERT_EQ(model->ExpDecays().size(), 3u);
  series.IntegratedFrame()->GetDecayData(0)->SetOverallFit(std::move(fitter));
  series.SavePatternCluster(0, 2, 1, 0, {3, 0.5f});
  ASSERT_EQ(series.GetPattern(1, 0).size(), 125u);
  EXPECT_FLOAT_EQ(series.GetPattern(1, 0)[124], 3 * 1 + 0.5f * 2);
  EXPECT_THROW(series.SavePatternCluster(0, 2, 1, 4, {1, 1}), std::out_of_range);
}

// Frames of a series with layers large enough for the statistics to sample their pixels.
void FillSeries(TImageFrames& series, int32_t frames, TImageLayer& weight) {
  constexpr int32_t kWidth = 160, kHeight = 90;
  test::FillRamp(weight, kWidth, kHeight);
  auto fill = [&](TImageFrame& frame, int32_t f) {
    frame.SetImageLayerWeight(&weight);
    AddLayer(frame, ilkIntensity, static_cast<float>(f), kWidth, kHeight);
    TImageLayer* lifetime = AddLayer(frame, ilkRainbow, 0.5f * f, kWidth, kHeight);
    // One extreme pixel, in a column that moves with the frame number, makes a frame's statistics
    // depend on which pixels are read.
    lifetime->Data()[f % kWidth][3] = 1e6f;
    AddLayer(frame, ilkRainbow, 2.0f + f, kWidth, kHeight)->SetDataUnit("s");
  };
  series.SetIntegratedFrame(std::make_unique<TImageFrame>());
  fill(*series.IntegratedFrame(), frames);
  for (int32_t f = 0; f < frames; ++f) {
    auto frame = std::make_unique<TImageFrame>();
    fill(*frame, f);
    series.Add(std::move(frame));
  }
}

class UpdateAllFramesTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(UpdateAllFramesTest, EqualsTheFramesUpdatedOneAfterTheOther) {
  // Declared before both series, which keep its address, so it outlives them. The second
  // FillSeries call writes the same ramp again.
  TImageLayer weight;
  TImageFrames parallel, serial;
  FillSeries(parallel, GetParam(), weight);
  FillSeries(serial, GetParam(), weight);
  parallel.UpdateAllFrames();
  serial.IntegratedFrame()->UpdateLayer();
  for (int32_t f = 0; f < serial.Count(); ++f) serial.Items(f)->UpdateLayer();
  // Index -1 stands for the integrated frame, so the case with no frames still compares something.
  for (int32_t f = -1; f < serial.Count(); ++f) {
    TImageFrame* p = f < 0 ? parallel.IntegratedFrame() : parallel.Items(f);
    TImageFrame* s = f < 0 ? serial.IntegratedFrame() : serial.Items(f);
    for (int32_t l = 0; l < s->Count(); ++l) {
      const std::string what = "frame " + std::to_string(f) + " layer " + std::to_string(l);
      ExpectSameStats(p->Items(l)->Stats(), s->Items(l)->Stats(), what);
      EXPECT_EQ(p->Items(l)->Histogram(), s->Items(l)->Histogram()) << what;
      // Equal results would also come from two series that were never updated; a scale other than
      // zero rules that out.
      EXPECT_NE(p->Items(l)->Stats().ScaleUpper(), 0) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FrameCounts, UpdateAllFramesTest, ::testing::Values(0, 1, 31, 32, 40),
                         [](const auto& info) { return "Frames" + std::to_string(info.param); });

}  // namespace
}  // namespace vsk
