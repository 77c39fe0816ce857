/*
 * Checks the image analyses, whose getters work out from the analysis settings at which place of a
 * layer index a result stands. A table pairs analyses with the counts and places expected of them,
 * and two parameterised tests run it, once with enough layers and once with none. Further tests
 * cover layers found by colour, output parameters and their scales, channel lists, lookup by class
 * and the model a fit keeps. Layers, index, channels and output parameters are handed over as
 * plain pointers, so the tests own them and must keep them alive during use. The last fixture
 * writes small photon files with chosen tags and reads their analysis channels back through a
 * catalogue.
 */
#include "ui/image/ImgAnaITF.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "fitting/ModelData.h"
#include "tests/data/CatalogFixture.h"
#include "tests/ui/image/SDVRFiles.h"
#include "ui/image/Cluster.h"
#include "ui/image/ISMSectioning.h"
#include "ui/image/OutputParams.h"

namespace vsk {
namespace {

// An analysis whose index lists `count` layers, layer i named "L<i>", so that a getter's
// layer names its index.
struct TIndexedAnalysis {
  // The default of 16 is larger than the highest place in the table, 8, so a getter that miscounts
  // by a few finds a layer with a telling name and not just null. The analysis is given the
  // address of Index, so an object of this type must stay where it was built.
  explicit TIndexedAnalysis(std::unique_ptr<TImgAnaITF> itf, int32_t count = 16) : Itf(std::move(itf)) {
    for (int32_t i = 0; i < count; ++i) {
      Layers.push_back(std::make_unique<TImageLayer>());
      Layers.back()->SetName("L" + std::to_string(i));
      Index.FParameterLayers.push_back(Layers.back().get());
    }
    Itf->SetLayerIndex(&Index);
  }
  // Members are destroyed in reverse order: the analysis goes first, while the index and layers it
  // points to still exist.
  std::vector<std::unique_ptr<TImageLayer>> Layers;
  TAnalysisIndex Index;
  std::unique_ptr<TImgAnaITF> Itf;
};

// The index a getter's layer stands at; -1 for null.
int32_t At(const TImageLayer* layer) {
  // Drops the "L" and reads the rest, so "L12" gives 12. A layer with a name of another form would
  // make stoi throw.
  return layer ? std::stoi(layer->Name().substr(1)) : -1;
}

// Make is a function and not a finished object, so each test builds a fresh analysis and no run
// can change what another one sees.
struct TLayerTableCase {
  const char* Name;
  std::function<std::unique_ptr<TImgAnaITF>()> Make;
  int32_t NumOutputParam;
  // The amplitude count of a fitting analysis; -1 stands for an analysis that is no fitter and
  // skips the check.
  int32_t NumAmps;
  // Each getter and the layer index it must give.
  std::vector<std::pair<std::function<const TImageLayer*(const TImgAnaITF&)>, int32_t>> Getters;
};

// Casts to a reference, so a getter meant for another class throws std::bad_cast instead of going
// on with a null pointer.
template <class T>
const T& As(const TImgAnaITF& itf) {
  return dynamic_cast<const T&>(itf);
}

// The two settings decide the layout: background, then an amplitude per component, each followed
// by its lifetime when those are on, then three more. Two components give 1 + 2 * 2 + 3 = 8 layers
// with lifetimes and 1 + 2 + 3 = 6 without.
std::unique_ptr<TImgAnaITF> MakeFLIM(int32_t numExp, bool ltOn) {
  auto flim = std::make_unique<TFLIM>(0);
  flim->SetNumExp(numExp);
  flim->SetLTOn(ltOn);
  return flim;
}

std::unique_ptr<TImgAnaITF> MakeLTFRET(bool ltOn, int32_t quDonor, int32_t fixedComponent) {
  auto fret = std::make_unique<TLTFRET>(0);
  TModelData model("2 Exp", 2);
  model.InitFitParams();
  // A negative component leaves all lifetimes free, the case in which GetLT has no layer to give.
  if (fixedComponent >= 0) model.SetLifetimeIsFixed(fixedComponent, true);
  // The model is a local that ends with this function, so the analysis has to keep its own copy
  // for the getters called later.
  fret->SetModelData(&model);
  fret->SetLTOn(ltOn);
  fret->QuDonorIdx = quDonor;
  return fret;
}

// With the weakest cluster dropped there is one cluster layer more than there are species. Three
// species give 4 clusters, the background, 3 patterns and Chi2, 9 in all; two species without
// dropping give 2 + 1 + 2 + 1 = 6.
std::unique_ptr<TImgAnaITF> MakeCluster(int32_t species, bool drop) {
  auto cluster = std::make_unique<TCluster>(0);
  cluster->SetDropLowestIntensCluster(drop);
  cluster->SetNumSpecies(species);
  return cluster;
}

// In the getter lists -1 means null, as At returns it. For the LTFRET cases the one lifetime layer
// follows the amplitude of the fixed component: with component 0 fixed it stands at 4 and
// amplitude 1 moves to 5, with component 1 fixed amplitude 1 is at 4 and the lifetime at 5. With
// no fixed component the count remains 9, yet GetLT gives null.
const std::vector<TLayerTableCase>& LayerTableCases() {
  static const std::vector<TLayerTableCase> cases = {
      {"FLIMTwoWithLifetimes",
       [] { return MakeFLIM(2, true); },
       8,
       2,
       {{[](auto& i) { return As<TFLIM>(i).GetBkgr(); }, 0},
        {[](auto& i) { return As<TFLIM>(i).GetAmp(0); }, 1},
        {[](auto& i) { return As<TFLIM>(i).GetLT(0); }, 2},
        {[](auto& i) { return As<TFLIM>(i).GetAmp(1); }, 3},
        {[](auto& i) { return As<TFLIM>(i).GetLT(1); }, 4},
        {[](auto& i) { return As<TFLIM>(i).GetChi2(); }, 5},
        {[](auto& i) { return As<TFLIM>(i).GetALT(); }, 6},
        {[](auto& i) { return As<TFLIM>(i).GetALTIntens(); }, 7},
        {[](auto& i) { return As<TFLIM>(i).GetAmp(2); }, -1},
        {[](auto& i) { return As<TFLIM>(i).GetAmp(-1); }, -1}}},
      {"FLIMTwoWithoutLifetimes",
       [] { return MakeFLIM(2, false); },
       6,
       2,
       {{[](auto& i) { return As<TFLIM>(i).GetBkgr(); }, 0},
        {[](auto& i) { return As<TFLIM>(i).GetAmp(0); }, 1},
        {[](auto& i) { return As<TFLIM>(i).GetAmp(1); }, 2},
        {[](auto& i) { return As<TFLIM>(i).GetLT(0); }, -1},
        {[](auto& i) { return As<TFLIM>(i).GetChi2(); }, 3},
        {[](auto& i) { return As<TFLIM>(i).GetALT(); }, 4},
        {[](auto& i) { return As<TFLIM>(i).GetALTIntens(); }, 5}}},
      {"LTFRETQuenchedDonorFirstComponentFixed",
       [] { return MakeLTFRET(true, 0, 0); },
       9,
       2,
       {{[](auto& i) { return As<TLTFRET>(i).GetFRETEff(); }, 0},
        {[](auto& i) { return As<TLTFRET>(i).GetFRETBind(); }, 1},
        {[](auto& i) { return As<TLTFRET>(i).GetBkgr(); }, 2},
        {[](auto& i) { return As<TLTFRET>(i).GetAmp(0); }, 3},
        {[](auto& i) { return As<TLTFRET>(i).GetLT(); }, 4},
        {[](auto& i) { return As<TLTFRET>(i).GetAmp(1); }, 5},
        {[](auto& i) { return As<TLTFRET>(i).GetChi2(); }, 6},
        {[](auto& i) { return As<TLTFRET>(i).GetALT(); }, 7},
        {[](auto& i) { return As<TLTFRET>(i).GetALTIntens(); }, 8}}},
      {"LTFRETSecondComponentFixed",
       [] { return MakeLTFRET(true, 1, 1); },
       9,
       2,
       {{[](auto& i) { return As<TLTFRET>(i).GetAmp(0); }, 3},
        {[](auto& i) { return As<TLTFRET>(i).GetAmp(1); }, 4},
        {[](auto& i) { return As<TLTFRET>(i).GetLT(); }, 5}}},
      {"LTFRETWithoutLifetimes",
       [] { return MakeLTFRET(false, 0, 0); },
       8,
       2,
       {{[](auto& i) { return As<TLTFRET>(i).GetAmp(1); }, 4},
        {[](auto& i) { return As<TLTFRET>(i).GetLT(); }, -1},
        {[](auto& i) { return As<TLTFRET>(i).GetChi2(); }, 5}}},
      {"LTFRETNoFixedComponent",
       [] { return MakeLTFRET(true, 0, -1); },
       9,
       2,
       {{[](auto& i) { return As<TLTFRET>(i).GetLT(); }, -1}}},
      {"ClusterThreeSpeciesWeakestDropped",
       [] { return MakeCluster(3, true); },
       9,
       3,
       {{[](auto& i) { return As<TCluster>(i).GetCluster(0); }, 0},
        {[](auto& i) { return As<TCluster>(i).GetCluster(3); }, 3},
        {[](auto& i) { return As<TCluster>(i).GetCluster(4); }, -1},
        {[](auto& i) { return As<TCluster>(i).GetBkgr(); }, 4},
        {[](auto& i) { return As<TCluster>(i).GetPat(0); }, 5},
        {[](auto& i) { return As<TCluster>(i).GetAmp(2); }, 7},
        {[](auto& i) { return As<TCluster>(i).GetPat(3); }, -1},
        {[](auto& i) { return As<TCluster>(i).GetChi2(); }, 8}}},
      {"ClusterTwoSpecies",
       [] { return MakeCluster(2, false); },
       6,
       2,
       {{[](auto& i) { return As<TCluster>(i).GetBkgr(); }, 2},
        {[](auto& i) { return As<TCluster>(i).GetPat(1); }, 4},
        {[](auto& i) { return As<TCluster>(i).GetChi2(); }, 5}}},
      {"PatternMatching",
       [] {
         // The number of amplitudes follows from the patterns added: two patterns make GetAmp(1)
         // the last valid one and GetAmp(2) null. Chi2 is expected to be null here even though the
         // index has layers to spare.
         auto pm = std::make_unique<TPatternMatching>(0);
         pm->AddPattern({1, 2});
         pm->AddPattern({3, 4});
         return pm;
       },
       5,
       2,
       {{[](auto& i) { return As<TPatternMatching>(i).GetAmp(1); }, 1},
        {[](auto& i) { return As<TPatternMatching>(i).GetAmp(2); }, -1},
        {[](auto& i) { return As<TPatternMatching>(i).GetChi2(); }, -1}}},
      {"StStFRET",
       [] { return std::make_unique<TStStFRET>(0); },
       3,
       -1,
       {{[](auto& i) { return As<TStStFRET>(i).GetFRET(); }, 0},
        {[](auto& i) { return As<TStStFRET>(i).GetAemDex(); }, 1},
        {[](auto& i) { return As<TStStFRET>(i).GetDemDex(); }, 2}}},
      {"Anisotropy",
       [] { return std::make_unique<TStStAnisotropy>(0); },
       3,
       -1,
       {{[](auto& i) { return As<TStStAnisotropy>(i).GetAniso(); }, 0},
        {[](auto& i) { return As<TStStAnisotropy>(i).GetPerp(); }, 2}}},
      {"Phasor",
       [] { return std::make_unique<TPhasor>(0); },
       2,
       -1,
       {{[](auto& i) { return As<TPhasor>(i).GetPhasorX(); }, 0},
        {[](auto& i) { return As<TPhasor>(i).GetPhasorY(); }, 1}}},
      {"ISMSectioning",
       [] { return std::make_unique<TISMSectioning>(0); },
       3,
       -1,
       {{[](auto& i) { return As<TISMSectioning>(i).GetinFLayer(); }, 0},
        {[](auto& i) { return As<TISMSectioning>(i).GetoutFLayer(); }, 1}}},
      {"FastFLIM",
       [] { return std::make_unique<TFastFLIM>(0); },
       2,
       -1,
       {{[](auto& i) { return As<TFastFLIM>(i).GetIntensity(); }, 0},
        {[](auto& i) { return As<TFastFLIM>(i).GetFastLT(); }, 1}}},
  };
  return cases;
}

class LayerTable : public ::testing::TestWithParam<TLayerTableCase> {};

TEST_P(LayerTable, GettersFindTheirLayers) {
  const TLayerTableCase& c = GetParam();
  TIndexedAnalysis a(c.Make());
  EXPECT_EQ(a.Itf->GetNumOutputParam(), c.NumOutputParam);
  if (c.NumAmps >= 0) {
    // The cast throws if the analysis is no fitter, so a count of 0 or more in the table also
    // states the kind of class.
    EXPECT_EQ(dynamic_cast<TFitterAnaITF&>(*a.Itf).GetNumAmps(), c.NumAmps);
  }
  // Getters are anonymous functions, so the position in the list is printed to tell which one
  // failed.
  for (size_t g = 0; g < c.Getters.size(); ++g)
    EXPECT_EQ(At(c.Getters[g].first(*a.Itf)), c.Getters[g].second) << g;
}

TEST_P(LayerTable, GettersAnswerNullWithoutLayers) {
  const TLayerTableCase& c = GetParam();
  // Two ways of having no layers are tried in turn: an index that exists but is empty, so any
  // computed place lies past its end, and then no index at all.
  TIndexedAnalysis a(c.Make(), 0);
  for (const auto& getter : c.Getters) EXPECT_EQ(getter.first(*a.Itf), nullptr);
  a.Itf->SetLayerIndex(nullptr);
  for (const auto& getter : c.Getters) EXPECT_EQ(getter.first(*a.Itf), nullptr);
}

// The case name becomes the end of the test name. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Kinds, LayerTable, ::testing::ValuesIn(LayerTableCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AnalysisITF, RGBLayersAreFoundByTheirExactColour) {
  TIndexedAnalysis a(std::make_unique<TRGB>(0), 4);
  // Layer 0 misses green by a single bit and must be passed over. Layers 1 and 3 have the same
  // green, and the first one wins. Blue is in the high byte of these values, red in the low one.
  const int32_t colors[] = {0x008001, 0x008000, 0xFF0000, 0x008000};
  for (int i = 0; i < 4; ++i) a.Layers[i]->SetColor(colors[i]);
  const auto& rgb = As<TRGB>(*a.Itf);
  EXPECT_EQ(At(rgb.GetLayer(rchGreen)), 1);
  EXPECT_EQ(At(rgb.GetLayer(rchBlue)), 2);
  EXPECT_EQ(rgb.GetLayer(rchRed), nullptr);
  EXPECT_EQ(rgb.GetLayer(rchYellow), nullptr);
  // The colour changes after the index was set, so the lookup has to read the layers' present
  // colours.
  a.Layers[3]->SetColor(0xFFFFFF);
  EXPECT_EQ(At(rgb.GetLayer(17)), 3);  // an unknown channel stands for white

  // Only the output parameters that are set count.
  TOutputParam p;
  a.Itf->SetOutputParam(0, &p);
  // A null leaves a slot that is not counted: three slots are set, two of them hold a parameter.
  a.Itf->SetOutputParam(1, nullptr);
  a.Itf->SetOutputParam(2, &p);
  EXPECT_EQ(a.Itf->GetNumOutputParam(), 2);
}

// A request with the same analysis class, analysis index, name and kind returns the parameter made
// first; a difference in one of them makes a new one.
TEST(AnalysisITF, OutputParamsAreSharedPerAnalysisClassNameAndKind) {
  TOutputParams params;
  TFLIM flim(3), otherIndex(4);
  TLTFRET fret(3);
  TOutputParam* tau = params.New(&flim, "Tau", "s", ilkRainbow, false);
  ASSERT_NE(tau, nullptr);
  EXPECT_EQ(tau->AnaClass(), TFLIM::StaticClass());
  EXPECT_EQ(tau->AnalysisChannel(), 3);
  EXPECT_EQ(tau->ParUnit(), "s");

  // Unit and integer flag are neither compared nor changed.
  TFLIM sameAnalysisOtherFrame(3);
  EXPECT_EQ(params.New(&sameAnalysisOtherFrame, "Tau", "ns", ilkRainbow, true), tau);
  EXPECT_EQ(tau->ParUnit(), "s");
  EXPECT_FALSE(tau->IsInteger());
  EXPECT_EQ(params.Count(), 1);

  // Each of these four requests changes one part of the key: the kind, the case of the name, the
  // index and the class. With the first parameter that makes five.
  EXPECT_NE(params.New(&flim, "Tau", "s", ilkIntensity, false), tau);
  EXPECT_NE(params.New(&flim, "tau", "s", ilkRainbow, false), tau);
  EXPECT_NE(params.New(&otherIndex, "Tau", "s", ilkRainbow, false), tau);
  EXPECT_NE(params.New(&fret, "Tau", "s", ilkRainbow, false), tau);
  EXPECT_EQ(params.Count(), 5);
}

TEST(AnalysisITF, ALockedParameterKeepsOneScaleForEveryRecord) {
  TOutputParam param;
  // Two records on one parameter: while it is unlocked they keep separate scales, once it is
  // locked they share the one stored in the parameter.
  TDataIndexRecord a, b;
  a.SetOutputParam(&param);
  b.SetOutputParam(&param);
  a.SetScaleMax(10);
  b.SetScaleMax(20);
  EXPECT_EQ(a.ScaleMax(), 10);  // unlocked: each its own

  param.SetIsLocked(true);
  // Writes both the shared value and the record's own. So b now reads 5 without having been set,
  // while its own 20 is kept beneath as UsrScaleMax.
  a.SetScaleMax(5);
  a.SetScaleMin(1);
  EXPECT_EQ(b.ScaleMax(), 5);
  EXPECT_EQ(b.ScaleMin(), 1);
  EXPECT_EQ(b.UsrScaleMax(), 20);
  EXPECT_EQ(a.UsrScaleMax(), 5);

  // A record without a parameter has no lock to ask about and must fall back on its own values.
  TDataIndexRecord alone;
  alone.SetScaleMin(-3);
  EXPECT_EQ(alone.ScaleMin(), -3);

  TUserDefRepr repr, copy;
  repr.FDataIndices = {a, b};
  repr.FMinimized = true;
  copy.Assign(repr);
  EXPECT_TRUE(copy.FMinimized);
  ASSERT_EQ(copy.FDataIndices.size(), 2u);
  // Records are copied by value but go on pointing to the same parameter, so a copied display
  // stays tied to a locked scale.
  EXPECT_EQ(copy.FDataIndices[1].OutputParam(), &param);
}

TEST(AnalysisITF, ChannelsAndOutputParametersAppendBeyondTheirEnd) {
  TFastFLIM itf(0);
  TImgAnaCh c0, c1, c2;
  c0.FLogChSet.set(1);
  c1.FLogChSet.set(4);
  c2.FLogChSet.set(9);
  itf.SetAnaCh(0, &c0);
  itf.SetAnaCh(1, &c1);
  // Read once before the channels change, so that the later checks would notice a sum kept from
  // this call.
  EXPECT_EQ(itf.GetLgChSum().count(), 2u);
  // Place 7 lies past the end of a list of two, so the channel is appended at place 2 and no gap
  // arises.
  itf.SetAnaCh(7, &c2);
  ASSERT_EQ(itf.NumAnaCh(), 3);
  EXPECT_EQ(itf.GetAnaCh(2), &c2);
  EXPECT_TRUE(itf.GetLgChSum().test(9));  // the sum follows a change of channels
  // Replaces the channel at place 0, the only one with bit 1, so that bit has to leave the sum
  // while the number of channels stays 3.
  itf.SetAnaCh(0, &c2);
  EXPECT_FALSE(itf.GetLgChSum().test(1));
  EXPECT_EQ(itf.GetNumAnaChs(), 3);

  TOutputParam p[4];
  for (int i = 0; i < 4; ++i) itf.SetOutputParam(i, &p[i]);
  // Moving takes the parameter out and puts it in at the new place: 0 1 2 3 becomes 1 2 0 3, and
  // the next move of parameter 3 to the front gives 3 1 2 0.
  itf.MoveOP(&p[0], 2);
  EXPECT_EQ(itf.GetOutputParam(0), &p[1]);
  EXPECT_EQ(itf.GetOutputParam(2), &p[0]);
  itf.MoveOP(&p[3], 0);
  EXPECT_EQ(itf.GetOutputParam(0), &p[3]);
  EXPECT_EQ(itf.GetOutputParam(3), &p[0]);
  // Four entries allow places 0 to 3, so 4 is refused and not cut down to the last place.
  itf.MoveOP(&p[3], 4);  // outside: nothing
  TOutputParam other;
  itf.MoveOP(&other, 1);  // not listed: nothing
  EXPECT_EQ(itf.GetOutputParam(0), &p[3]);
  // Empties the lists without deleting what they point to; the channels and parameters are locals
  // of this test.
  itf.Clear();
  EXPECT_EQ(itf.NumAnaCh(), 0);
  EXPECT_EQ(itf.NumOutputParam(), 0);
}

// Analyses are created and found through class descriptors. A search takes the first entry, in
// list order, that is of the class or derived from it and has the wanted index.
TEST(AnalysisITF, AnalysesAreFoundByClassOrBaseAndIndex) {
  std::vector<std::unique_ptr<TImgAnaITF>> list;
  list.push_back(TImgAnaITF::Create(TPhasor::StaticClass(), 1));
  list.push_back(TImgAnaITF::Create(TFLIM::StaticClass(), 1));
  list.push_back(TImgAnaITF::Create(TCluster::StaticClass(), 2));
  ASSERT_TRUE(list[1] && dynamic_cast<TFLIM*>(list[1].get()));
  EXPECT_EQ(list[1]->AnalysisIdx(), 1);
  EXPECT_EQ(TImgAnaITF::Create(TFitterAnaITF::StaticClass(), 1), nullptr);  // abstract

  EXPECT_EQ(GetAna(&list, TFLIM::StaticClass(), 1), list[1].get());
  // The phasor stands earlier with the same index but is no fitter, so the search for the fitter
  // base goes on to the FLIM entry. The next line asks for the base of all and gets the phasor.
  EXPECT_EQ(GetAna(&list, TFitterAnaITF::StaticClass(), 1), list[1].get());
  EXPECT_EQ(GetAna(&list, TImgAnaITF::StaticClass(), 1), list[0].get());
  EXPECT_EQ(GetAna<TCluster>(&list, 2), list[2].get());
  // A FLIM entry exists and index 2 exists, but not together; both must match in one entry.
  EXPECT_EQ(GetAna(&list, TFLIM::StaticClass(), 2), nullptr);
  EXPECT_EQ(GetAna(nullptr, TFLIM::StaticClass(), 1), nullptr);
}

TEST(AnalysisITF, ALifetimeFitKeepsAModelOfItsModelsClass) {
  TFLIM flim(0);
  // A derived model is used on purpose: a copy made as the base class would lose the type the cast
  // below looks for.
  TModelDataTail tail("3 Exp", 3);
  tail.InitFitParams();
  tail.SetLifetime(1, 2.5e-9f);
  flim.SetModelData(&tail);
  ASSERT_NE(dynamic_cast<TModelDataTail*>(flim.ModelData()), nullptr);
  // The fit holds a model of its own, so later changes to the caller's model do not reach it.
  EXPECT_NE(flim.ModelData(), &tail);
  EXPECT_EQ(flim.NumExp(), 3);
  EXPECT_EQ(flim.ModelData()->ModelName(), "3 Exp");
  EXPECT_FLOAT_EQ(flim.ModelData()->GetFLifetime(1), 2.5e-9f);
  // Passing null does not leave the fit without a model; only Clear below does that.
  flim.SetModelData(nullptr);
  EXPECT_NE(flim.ModelData(), nullptr);

  flim.SetLTOn(true);
  // Three of the four entries are nonzero, and those are the points counted.
  flim.SetDecayMask({1, 0, 1, 1});
  EXPECT_EQ(flim.DecayMaskPoints(), 3);
  flim.Clear();
  EXPECT_FALSE(flim.LTOn());
  EXPECT_EQ(flim.NumExp(), 0);
  EXPECT_EQ(flim.ModelData(), nullptr);
}

// The four places of the 2 by 2 grid start with a list holding one null entry, so code reading
// item 0 finds a place, not a region.
TEST(AnalysisITF, PhasorRegionsStartWithOneEmptyEntry) {
  TPhasor2Img itf(0);
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) {
      ASSERT_NE(itf.GetSavedPhasorROI(x, y), nullptr);
      EXPECT_EQ(itf.GetSavedPhasorROI(x, y)->Count(), 1);
      EXPECT_EQ(itf.GetSavedPhasorROI(x, y)->Items(0), nullptr);
    }
  // Ownership of the new list passes to the analysis. It is taken as it is: the count becomes 0,
  // no null entry is added.
  itf.SetSavedPhasorROI(1, 0, std::make_unique<TROIElementList>());
  EXPECT_EQ(itf.GetSavedPhasorROI(1, 0)->Count(), 0);
}

TEST(AnalysisITF, ChannelsAreEqualByIndexChannelsAndExactName) {
  TImgAnaCh a, b;
  // Two separate objects with the same values count as equal, so addresses play no part. The index
  // keeps its default in both; name and channel set are varied in turn.
  a.FName = b.FName = "Green";
  EXPECT_TRUE(AnaChsEqual(&a, &b));
  b.FName = "green";
  EXPECT_FALSE(AnaChsEqual(&a, &b));
  b.FName = "Green";
  b.FLogChSet.set(3);
  EXPECT_FALSE(AnaChsEqual(&a, &b));
  EXPECT_FALSE(AnaChsEqual(&a, nullptr));
}

// The analysis channels of per-pixel photon files as the per-pixel writer stores them.
class ExtractAnaChsTest : public test::CatalogFixture {
 protected:
  // The base fixture is set up first because the catalogue comes from it, and the loader is in
  // place before a file is attached.
  void SetUp() override {
    CatalogFixture::SetUp();
    test::UseHeaderSDVRLoader();
    Catalog = NewCatalog();
  }
  // The loader is dropped last, so it is still there while the base fixture is taken down.
  void TearDown() override {
    CatalogFixture::TearDown();
    test::DropSDVRLoader();
  }
  // Name and folder are joined without a separator, so the base folder has to end with one. The
  // file object comes from the catalogue and callers do not delete it.
  TVMRSDVRFile* Write(const std::string& name, const test::TSDVRTags& tags) {
    const std::string path = Catalog->BaseFolder() + name;
    test::TImageScan scan;
    scan.PixX = 4;
    scan.PixY = 2;
    test::WriteSDVRFile(path, scan, tags);
    auto* file = Catalog->NewObject<TVMRSDVRFile>();
    file->AttachFile(path);
    // After a successful attach the file reports its name relative to the base folder; otherwise
    // the message shows the loader's error.
    EXPECT_EQ(file->FileName(), name) << file->LastError();
    return file;
  }
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(ExtractAnaChsTest, ChannelsOfTheCountAreNamedAndAddedOnce) {
  // A tag index of -1 marks a single value, 0 and up an array element. The count of 4 covers
  // channels 0 to 3, with different parts of their tags left out.
  TVMRSDVRFile* file = Write("Counted.sdvr", {{"AnaChCount", -1, int64_t{4}},
                                              {"AnaChLgChannel", 0, std::string("V.V")},
                                              {"AnaChName", 0, std::string("Donor")},
                                              {"AnaChLgChannel", 1, std::string()},
                                              {"AnaChLgChannel", 3, std::string("..V")}});
  std::string map;
  ASSERT_TRUE(file->GetParameterAsString("SDVRChannels", map));
  std::vector<std::unique_ptr<TImgAnaCh>> list;
  ASSERT_TRUE(ExtractAnaChs(file, &list));
  // Channel 1 has an empty text and is left out; channel 2 has none and takes the file's map.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->FName, "Donor");
  EXPECT_EQ(list[0]->FAnaChIdx, 0);
  EXPECT_EQ(list[0]->FLogChSet, StrToChannelSet("V.V"));
  // The default name uses the channel's number in the file, not its place in the list: channel 2
  // stands at place 1 because channel 1 was skipped.
  EXPECT_EQ(list[1]->FName, "AnalysisChannel_2");
  EXPECT_EQ(list[1]->FLogChSet, StrToChannelSet(map));
  EXPECT_EQ(list[2]->FName, "AnalysisChannel_3");
  EXPECT_EQ(list[2]->FAnaChIdx, 3);
  // Checks the bit directly: in "..V" the third character is set, which is channel 2 counting from
  // 0.
  EXPECT_TRUE(list[2]->FLogChSet.test(2));

  // Reading the same file into the same list again succeeds but adds nothing, so callers may
  // repeat the call.
  EXPECT_TRUE(ExtractAnaChs(file, &list));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_FALSE(ExtractAnaChs(nullptr, &list));
  EXPECT_FALSE(ExtractAnaChs(file, nullptr));
}

TEST_F(ExtractAnaChsTest, WithoutACountTheFileIsOneSumChannel) {
  TVMRSDVRFile* file = Write("Sum.sdvr", {});
  std::string map;
  ASSERT_TRUE(file->GetParameterAsString("SDVRChannels", map));
  EXPECT_EQ(map.size(), 257u);
  std::vector<std::unique_ptr<TImgAnaCh>> list;
  // With no count the result is still a success with one channel, which covers the file's whole
  // channel map.
  ASSERT_TRUE(ExtractAnaChs(file, &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FName, "AnalysisChannel_Sum");
  EXPECT_EQ(list[0]->FAnaChIdx, 0);
  EXPECT_EQ(list[0]->FLogChSet, StrToChannelSet(map));
}

TEST_F(ExtractAnaChsTest, AnImpossibleCountIsReadOnlyAsFarAsChannelsCanBe) {
  // 2 to the power of 40 does not fit 32 bits, and cut down to them it would be 0, so the count
  // has to be read in full and then limited. The file has no channel tags; the 1024 channels
  // differ by number and none is taken for a repeat.
  TVMRSDVRFile* file = Write("Huge.sdvr", {{"AnaChCount", -1, int64_t{1} << 40}});
  std::vector<std::unique_ptr<TImgAnaCh>> list;
  EXPECT_TRUE(ExtractAnaChs(file, &list));
  EXPECT_EQ(list.size(), 1024u);
}

}  // namespace
}  // namespace vsk
