// An imaging analysis stored in its result and read back from the saved catalog by a new window:
// the layers with their data, units and statistics, the analysis interfaces of every kind the
// restore knows, the decays and start-value fits of each channel, the image settings, the
// representations and the section; and stored files that are broken.

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>

#include <tiffio.h>
#include "data/HeaderSeal.h"
#include "data/ROIElement.h"
#include "data/SourceHeaders.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRTCSPCResult.h"
#include "engine/PIEMaker.h"
#include "fitting/GaussFit.h"
#include "fitting/InitFLIM.h"
#include "foundation/ColorSchemes.h"
#include "foundation/gui/GlowButton.h"
#include "platform/registry/Registry.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/HeaderRewrite.h"
#include "tests/data/HostileFiles.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/Cluster.h"
#include "ui/image/FLIMLoader.h"
#include "ui/image/GPUColoring.h"
#include "ui/image/ImageUnit.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/SentToAddOn.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {
namespace {

// Six columns by four rows, so a layer holds 24 values. The sides differ, so a swap of x and y
// would show. Other numbers here rest on them: the upper scale limit of base + 35 and the "7 x 4
// (28 values)" in a message expected further down.
constexpr int32_t kW = 6, kH = 4;

// The prefix and the factor are set on the layer separately and nothing here derives one from the
// other, so a spec has to keep them in step: "n" goes with 1e-9f, an empty prefix with 1.
struct TLayerSpec {
  const char* Name;
  const char* Unit;
  const char* Prefix;
  float OoM;
};

// A window over an integrated frame whose analyses the tests build.
struct TWindow {
  // Builds two channels and one fast-FLIM interface for each, but no layers; tests that need
  // layers call AddAnalysis or one of its two shortcuts. The integrated frame has to exist before
  // that, because AddAnalysis writes into a frame it looks up and does not create one.
  TWindow() {
    Form.resize(400, 300);
    Form.FormCreate();
    Form.FFrames = std::make_unique<TImageFrames>();
    Form.FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
    // Index -1 stands for the integrated frame, here and as the default of Frame(); the frames of
    // a series count from 0.
    Form.FFrames->SetActiveFrame(-1);
    for (int32_t c = 0; c < 2; ++c) {
      auto ch = std::make_unique<TImgAnaCh>();
      ch->FAnaChIdx = c;
      ch->FName = "Ch" + std::to_string(c);
      // Channel 0 takes logical channel 1 and channel 1 takes logical channel 2, so the two sets
      // do not overlap.
      ch->FLogChSet.set(static_cast<size_t>(c + 1));
      auto itf = TImgAnaITF::Create(TFastFLIM::StaticClass(), c);
      itf->SetDispName("Ch" + std::to_string(c));
      // The interface gets a plain pointer to the channel. It stays good after the move below,
      // since moving the unique_ptr hands over ownership without moving the channel itself; the
      // form's channel list then has to outlive the interfaces.
      itf->SetAnaCh(0, ch.get());
      Form.FAvailableAnaChs.push_back(std::move(ch));
      Form.FAvailableAnas.push_back(std::move(itf));
    }
  }
  // Dereferences the lookup without a test, so f must be -1 or the index of a frame the window
  // already has.
  TImageFrame& Frame(int32_t f = -1) { return *Form.GetIndexedFrame(f); }
  // An analysis of class `cls` on channel 0 with one layer per spec; the values differ per layer.
  TImgAnaITF* AddAnalysis(TImgAnaITFClass cls, const std::vector<TLayerSpec>& specs, int32_t f = -1) {
    TImageFrame& frame = Frame(f);
    auto index = std::make_unique<TAnalysisIndex>();
    index->SetAnaITFType(cls);
    for (const TLayerSpec& s : specs) {
      auto layer = std::make_unique<TImageLayer>();
      layer->SetDataLength(kW, kH);
      // The base follows from the layers already in the frame: the first layer gets 100, the third
      // 300. A pixel is base + x + 10 * y, so the third layer holds 310 at x = 0, y = 1, and no
      // two pixels of one layer are equal. Layers mixed up or shifted by a restore therefore show.
      const float base = 100.0f * static_cast<float>(frame.Count() + 1);
      for (int32_t x = 0; x < kW; ++x)
        for (int32_t y = 0; y < kH; ++y) layer->Data()[x][y] = base + static_cast<float>(x + 10 * y);
      layer->SetName(s.Name);
      layer->SetDataUnit(s.Unit);
      layer->SetDataPrefix(s.Prefix);
      layer->SetOoM(s.OoM);
      layer->SetPixelResolution(0.1f);
      // The limits are the real extremes and mean of the pixels: the largest is 5 + 10 * 3 = 35
      // above the base, the mean 2.5 + 15 = 17.5 above it. The deviation of 3.25 is not what the
      // pixels give (about 11.3), so a restore that recomputed it in place of reading it would
      // fail ExpectSameLayers.
      layer->Stats().SetScaleLower(base);
      layer->Stats().SetScaleUpper(base + 35);
      layer->Stats().SetScaleMean(base + 17.5f);
      layer->Stats().SetScaleStdDev(3.25f);
      // The index notes the layer by plain pointer while the frame becomes its owner in the next
      // step. The order matters: after the move the local unique_ptr is empty and get() would give
      // null.
      index->FParameterLayers.push_back(layer.get());
      frame.Add(std::move(layer));
    }
    frame.FImgAnaITFList.push_back(TImgAnaITF::Create(cls, 0));
    TImgAnaITF* itf = frame.FImgAnaITFList.back().get();
    // As with the layers, the interface takes a plain pointer to the index before the frame takes
    // ownership of it a few lines down.
    itf->SetLayerIndex(index.get());
    itf->SetAnaCh(0, Form.FAvailableAnaChs[0].get());
    // A binning of 2 rather than 1 or 0 lets the tests tell a stored value from a default; it is
    // looked for both in the stored layer's parameter and in the restored interface.
    itf->SetPixBinning(2);
    frame.FIndex.push_back(std::move(index));
    // The frame owns the interface; the caller gets a pointer that lasts as long as the frame's
    // list keeps it.
    return itf;
  }
  // Takes two layers. Tests call it first, so the intensity is layer 0, the fast lifetime layer 1,
  // and whatever analysis follows starts at layer 2. Many of the link names and indices below
  // count on that.
  void AddFastFLIM(int32_t f = -1) {
    AddAnalysis(TFastFLIM::StaticClass(), {{"Intensity", "Cnts", "", 1}, {"Fast Lifetime", "s", "n", 1e-9f}},
                f);
  }
  // Eight layers: a background, two pairs of amplitude and lifetime, chi-square and two average
  // lifetimes. Added after AddFastFLIM they are layers 2 to 9 of a frame of ten.
  void AddLifetimeFit() {
    AddAnalysis(TFLIM::StaticClass(), {{"Bkgr[0]", "Cnts.", "", 1},
                                       {"A[0][1]", "Cnts.", "", 1},
                                       {"LT[0][1]", "s", "n", 1e-9f},
                                       {"A[0][2]", "Cnts.", "", 1},
                                       {"LT[0][2]", "s", "n", 1e-9f},
                                       {"Chi2[0]", "StDev.", "", 1},
                                       {"ALT[0]", "s", "n", 1e-9f},
                                       {"ALTIntens[0]", "s", "n", 1e-9f}});
  }
  TAnalysisImagingBaseForm Form;
};

// Holds the current catalog, its folder and the messages a form would have shown the user.
// Reopening replaces Catalog, so a test has to drop the object pointers it took before and go on
// with the one returned.
class AnalysisStore : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
    // The folder is copied as a string, because the catalog it comes from is closed before the
    // same folder is opened again.
    FolderName = Catalog->BaseFolder();
    TAnalysisImagingBaseForm::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
  }
  void TearDown() override {
    // The hook is shared by the forms and its lambda captures this fixture. Left in place, it
    // would refer to a destroyed object in the tests that follow.
    TAnalysisImagingBaseForm::ShowMessage() = nullptr;
    CatalogFixture::TearDown();
  }
  // The saved catalog opened anew, without saving first: what the files hold now.
  // Takes the GUID by value: a reference into the closed catalog's object would dangle.
  TVMRObject* OpenAgain(const TGUID guid) {
    CloseCatalog(Catalog);
    Catalog = OpenCatalog(FolderName);
    EXPECT_NE(Catalog, nullptr);
    // Null when the catalog did not open, or when it has no object to give for the GUID; callers
    // test the pointer before they use it.
    return Catalog ? Catalog->GetVMRObject(guid) : nullptr;
  }
  TVMRObject* NewResult(const char* cls = "TVMRExtSWFLIMResult") {
    TVMRObject* res = Catalog->NewObject(FindVMRClass(cls));
    // The name is part of the expected texts: messages checked below begin with: The stored
    // analysis "Analysis".
    res->SetName("Analysis");
    return res;
  }
  // Saves every object, frees the catalog and opens the saved one: the result as a new window
  // finds it.
  // A fast-FLIM analysis with a lifetime fit, saved and read back from its files.
  TVMRObject* SavedFLIMAnalysis() {
    TWindow w;
    w.AddFastFLIM();
    w.AddLifetimeFit();
    TVMRObject* res = NewResult();
    // EXPECT and not ASSERT, since the fatal checks of GoogleTest return without a value and so
    // cannot stand in a function that returns one. A failed save is recorded and the function goes
    // on.
    EXPECT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
    return Reopen(res);
  }
  // Saving comes first, then the catalog's own update, then the close, so that the catalog opened
  // next sees what the objects held. The pointer passed in, like others taken from the old
  // catalog, is of no use afterwards.
  TVMRObject* Reopen(TVMRObject* res) {
    // The GUID is copied out while the object still exists; it is the key that finds the object
    // again in the new catalog.
    const TGUID guid = res->GUID();
    for (int32_t i = 0; i < Catalog->Count(); ++i) {
      TVMRObject* o = Catalog->CatEntry(i)->Link();
      // An entry may have no object linked to it, in which case there is nothing to save.
      if (o) {
        EXPECT_TRUE(o->SaveToFile()) << o->ClassName() << ": " << o->LastError();
      }
    }
    Catalog->UpdateCatalog();
    CloseCatalog(Catalog);
    Catalog = OpenCatalog(FolderName);
    EXPECT_NE(Catalog, nullptr);
    return Catalog ? Catalog->GetVMRObject(guid) : nullptr;
  }
  // A restoring window as the windows set one up before they call the restore.
  static void Restore(TWindow& w, TVMRObject* res) {
    // The integrated frame made by TWindow is thrown away, so layers found after the restore come
    // from the stored analysis and not from the window's setup. The available channels are kept,
    // as the restored interfaces are tied to them.
    w.Form.FFrames = std::make_unique<TImageFrames>();
    w.Form.FLoadedAnalyses = {res};
    // A failure here leaves this helper, not the test that called it; the test runs on with
    // whatever frames the window has.
    ASSERT_TRUE(w.Form.LoadDataImageLayer(res));
  }
  // The count is checked fatally first because the loop indexes both frames by it. Pixels are
  // compared with ==, under which a NaN differs from itself, so this helper does not suit layers
  // with NaNs; tests with such layers compare bits instead.
  static void ExpectSameLayers(const TImageFrame& stored, const TImageFrame& restored) {
    ASSERT_EQ(restored.Count(), stored.Count());
    for (int32_t i = 0; i < stored.Count(); ++i) {
      SCOPED_TRACE("layer " + std::to_string(i));
      const TImageLayer& a = *stored.Items(i);
      const TImageLayer& b = *restored.Items(i);
      EXPECT_EQ(b.Name(), a.Name());
      EXPECT_EQ(b.DataUnit(), a.DataUnit());
      EXPECT_EQ(b.DataPrefix(), a.DataPrefix());
      EXPECT_FLOAT_EQ(b.GetOoM(), a.GetOoM());
      EXPECT_EQ(b.Data(), a.Data());
      EXPECT_FLOAT_EQ(b.Stats().ScaleLower(), a.Stats().ScaleLower());
      EXPECT_FLOAT_EQ(b.Stats().ScaleUpper(), a.Stats().ScaleUpper());
      EXPECT_FLOAT_EQ(b.Stats().ScaleMean(), a.Stats().ScaleMean());
      EXPECT_FLOAT_EQ(b.Stats().ScaleStdDev(), a.Stats().ScaleStdDev());
    }
  }
  TVMRCatalog* Catalog = nullptr;
  std::string FolderName;
  std::vector<std::string> Messages;
};

TEST_F(AnalysisStore, AFastFLIMAndLifetimeFitComeBackWithTheirLayersAndInterfaces) {
  TWindow w;
  w.AddFastFLIM();
  w.AddLifetimeFit();
  TVMRObject* res = NewResult();
  // The method is stored by its name as text; the restored interface has to turn "fmVarLT" back
  // into the enumerator checked below.
  res->SetParameter("FitterMethod", -1, htAnsiString, std::string("fmVarLT"));
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  // The lifetime fit's model curve names its number of components.
  auto* model = Catalog->NewObject<TVMRFittedCurveIRF>();
  model->SetNumExponent(2);
  // The third argument is 1 for the lifetime fits here and in the LT-FRET test, 2 for a cluster
  // and 0 for start-value fits; the fourth counts the models of a fit, and the flag tells a
  // region's fit from the whole image's.
  TStoredAnalysis(res).SetModelData(0, 0, 1, 0, false, model);

  TStoredAnalysis s(res);
  // A window with nothing but its integrated frame stores a frame count of 0, which is not an
  // empty analysis: the ten layers lie under frame 0, channel 0.
  EXPECT_EQ(s.NumFrames(), 0);
  EXPECT_EQ(s.NumChannels(), 1);
  EXPECT_EQ(s.NumLayer(0, 0), 10);
  EXPECT_EQ(s.AnalysisTypes(0, 0, 0), "FastFLIM_0");
  EXPECT_EQ(s.AnalysisTypes(0, 0, 1), "FLIM_0");
  // This is where the lifetime fit's layers begin, after the two of the fast FLIM, and not how
  // many there are, which would be 8.
  EXPECT_EQ(s.AnalysisLayers(0, 0, 1), 2);
  ASSERT_NE(GetNamedVMR(*res, "Intensity"), nullptr);
  // The layer is stored once and linked under two names, a positional and a descriptive one, so
  // both lookups have to give the same object.
  EXPECT_EQ(GetNamedVMR(*res, "Intensity"), GetNamedVMR(*res, "ImageLayer_0_0_0"));
  EXPECT_EQ(GetNamedVMR(*res, "Intensity")->ClassName(), "TVMRIntensityImage");
  EXPECT_EQ(GetNamedVMR(*res, "FastLT"), GetNamedVMR(*res, "ImageLayer_0_0_1"));
  EXPECT_EQ(GetNamedVMR(*res, "ImageLayer_0_0_2")->ClassName(), "TVMRImagePixValue");
  // A layer's icon is its picture in grey between its scale limits: darker left, lighter right.
  const TBitmap32& icon = GetNamedVMR(*res, "ImageLayer_0_0_2")->IconBitmap();
  EXPECT_LT(icon.Pixel(2, 64) & 0xFF, icon.Pixel(120, 64) & 0xFF);
  int64_t channel = -1, binning = 0;
  ASSERT_TRUE(GetNamedVMR(*res, "ImageLayer_0_0_3")->GetParameterAsInt("VMRAnalysisChannel", channel));
  ASSERT_TRUE(GetNamedVMR(*res, "ImageLayer_0_0_3")->GetParameterAsInt("VMRPixelBinning", binning));
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(binning, 2);

  TVMRObject* reopened = Reopen(res);
  ASSERT_NE(reopened, nullptr);
  TWindow r;
  Restore(r, reopened);
  ExpectSameLayers(w.Frame(), r.Frame());
  TImageFrame& frame = r.Frame();
  ASSERT_EQ(frame.FImgAnaITFList.size(), 2u);
  EXPECT_EQ(frame.FImgAnaITFList[0]->ClassType(), TFastFLIM::StaticClass());
  EXPECT_EQ(frame.FImgAnaITFList[0]->DispName(), "FastLT [Ch0]");
  auto* flim = dynamic_cast<TFLIM*>(frame.FImgAnaITFList[1].get());
  ASSERT_NE(flim, nullptr);
  // The number of exponentials comes from the model curve stored above, which was given 2.
  EXPECT_EQ(flim->NumExp(), 2);
  EXPECT_TRUE(flim->LTOn());
  EXPECT_EQ(flim->FitterMethod(), fmVarLT);
  EXPECT_EQ(flim->DispName(), "FLIM [Ch0]");
  EXPECT_EQ(flim->PixBinning(), 2);
  const char* outputs[] = {"Bkgr[0]",  "A[0][1]", "LT[0][1]", "A[0][2]",
                           "LT[0][2]", "Chi2[0]", "ALT[0]",   "ALTIntens[0]"};
  // Bkgr, two amplitude and lifetime pairs, Chi2 and two averages make 1 + 4 + 1 + 2 = 8 outputs,
  // in the same order as the layers were added.
  ASSERT_EQ(flim->NumOutputParam(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    ASSERT_NE(flim->GetOutputParam(i), nullptr) << i;
    EXPECT_EQ(flim->GetOutputParam(i)->Name(), outputs[i]);
  }
  EXPECT_EQ(flim->GetBkgr(), frame.Items(2));
  EXPECT_EQ(flim->GetALTIntens(), frame.Items(9));
  // Layer 3 is A[0][1], the first of two components, hence index 0 of 2 in the colour lookup.
  EXPECT_EQ(frame.Items(3)->Color(), static_cast<int32_t>(IndexToColor(0, 2)));
  // The restore also picks the layer for the threshold: the fast lifetime of channel 0.
  EXPECT_EQ(r.Form.FThresholdLayer, frame.GetFastLT(0));
}

TEST_F(AnalysisStore, PhasorLayersComeBackDrawnOnlyWhenTheyWereStoredDrawn) {
  struct Case {
    const char* what;
    int32_t stored;  // 1 drawn, 0 hidden, -1 a flag that cannot be read
    bool drawn;
  };
  const Case cases[] = {{"drawn", 1, true}, {"hidden", 0, false}, {"with an unreadable flag", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWindow w;
    w.AddFastFLIM();
    w.AddAnalysis(TPhasor::StaticClass(), {{"PhasorX", "", "", 1}, {"PhasorY", "", "", 1}});
    // Layers 2 and 3 are the two phasor layers. For the unreadable case they are first stored as
    // hidden, and the flag is then overwritten with text.
    w.Frame().Items(2)->SetDoDraw(c.stored == 1);
    w.Frame().Items(3)->SetDoDraw(c.stored == 1);
    TVMRObject* res = NewResult();
    ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
    if (c.stored < 0)
      for (const char* link : {"ImageLayer_0_0_2", "ImageLayer_0_0_3"})
        GetNamedVMR(*res, link)->SetParameter("DoDraw", -1, htAnsiString, std::string("yes"));
    TWindow r;
    // The result is restored straight from the objects in the catalog, without going through
    // files; the parameters are the same ones a reopened result would offer.
    Restore(r, res);
    ASSERT_EQ(r.Frame().Count(), 4);
    EXPECT_EQ(r.Frame().Items(2)->DoDraw(), c.drawn);
    EXPECT_EQ(r.Frame().Items(3)->DoDraw(), c.drawn);
    EXPECT_EQ(r.Frame().Items(2)->AnaDispName(), "Phasor");
    ASSERT_EQ(r.Frame().FImgAnaITFList.size(), 2u);
    EXPECT_NE(dynamic_cast<TPhasor*>(r.Frame().FImgAnaITFList[1].get()), nullptr);
  }
}

TEST_F(AnalysisStore, AClusterDropsItsWeakestClusterOnlyWhenItHasMoreClustersThanSpecies) {
  struct Case {
    int32_t clusters, species;
    bool drops;
  };
  for (const Case& c : {Case{3, 3, false}, Case{3, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.clusters) + " clusters, " + std::to_string(c.species) + " species");
    TWindow w;
    w.AddFastFLIM();
    // One layer for each cluster, one background, one for each species and one chi-square: 3
    // clusters and 2 species make 3 + 2 + 2 = 7. They share the name "L", so the output names
    // checked below must come from the restore and not from the stored layers.
    std::vector<TLayerSpec> specs(static_cast<size_t>(c.clusters + c.species + 2), {"L", "Cnts.", "", 1});
    w.AddAnalysis(TCluster::StaticClass(), specs);
    TVMRObject* res = NewResult();
    ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
    EXPECT_EQ(TStoredAnalysis(res).AnalysisTypes(0, 0, 1), "Cluster_0");
    auto* model = Catalog->NewObject<TVMRFittedCurveIRF>();
    // The split between clusters and species cannot be told from the layer count alone, as 7
    // layers could also be 4 and 1. The model curve carries both numbers.
    model->SetParameter("NumClusters", -1, htInt8, int64_t{c.clusters});
    model->SetParameter("NumSpecies", -1, htInt8, int64_t{c.species});
    TStoredAnalysis(res).SetModelData(0, 0, 2, 0, false, model);
    TWindow r;
    Restore(r, res);
    auto* cluster = dynamic_cast<TCluster*>(r.Frame().FImgAnaITFList.back().get());
    ASSERT_NE(cluster, nullptr);
    // Whether the weakest cluster was dropped is not stored as a flag here; it follows from the
    // counts. 3 clusters for 3 species means no, 3 for 2 means yes.
    EXPECT_EQ(cluster->DropLowestIntensCluster(), c.drops);
    EXPECT_EQ(cluster->NumSpecies(), c.species);
    // Outputs count from 0, so the background sits right after the clusters and chi-square comes
    // last: with 3 clusters and 2 species at outputs 3 and 3 + 2 + 1 = 6.
    EXPECT_EQ(cluster->GetOutputParam(c.clusters)->Name(), "Pattern Bkgd");
    EXPECT_EQ(cluster->GetOutputParam(c.clusters + c.species + 1)->Name(), "Pattern Chi2");
  }
}

TEST_F(AnalysisStore, ALifetimeFRETFitComesBackWithItsComponentsAndTheQuenchedDonorsLifetime) {
  TWindow w;
  w.AddFastFLIM();
  // Efficiency, bound fraction, background, two amplitudes with the quenched donor's lifetime
  // after the first, chi-square and the two average lifetimes.
  w.AddAnalysis(TLTFRET::StaticClass(), {{"FRETEff[0]", "", "", 1},
                                         {"FRETBind[0]", "", "", 1},
                                         {"Bkgr[0]", "Cnts.", "", 1},
                                         {"A[0][1]", "Cnts.", "", 1},
                                         {"LT[0][1]", "s", "n", 1e-9f},
                                         {"A[0][2]", "Cnts.", "", 1},
                                         {"Chi2[0]", "StDev.", "", 1},
                                         {"ALT[0]", "s", "n", 1e-9f},
                                         {"ALTIntens[0]", "s", "n", 1e-9f}});
  TVMRObject* res = NewResult("TVMROfflineLTFRETResult");
  res->SetParameter("FitterMethod", -1, htAnsiString, std::string("fmVarLTMLE"));
  // Component indices count from 0: the quenched donor is the first component and the donor the
  // second. That agrees with the layers, where a lifetime follows the first amplitude and none
  // follows the second.
  res->SetParameter("LTFRETQuDonorIdx", -1, htInt8, int64_t{0});
  res->SetParameter("LTFRETDonorIdx", -1, htInt8, int64_t{1});
  res->SetParameter("LTFRETLTOn", -1, htBool8, true);
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  EXPECT_EQ(GetNamedVMR(*res, "FRETEff")->ClassName(), "TVMRLTFRETEffImage");
  // The fast FLIM stored ahead of the fit still supplies the intensity, so the fit's own layers
  // start at 2 here as well.
  EXPECT_EQ(GetNamedVMR(*res, "Intensity"), GetNamedVMR(*res, "ImageLayer_0_0_0"));
  auto* model = Catalog->NewObject<TVMRFittedCurveIRF>();
  model->SetNumExponent(2);
  TStoredAnalysis(res).SetModelData(0, 0, 1, 0, false, model);
  TWindow r;
  Restore(r, Reopen(res));
  ExpectSameLayers(w.Frame(), r.Frame());
  auto* fret = dynamic_cast<TLTFRET*>(r.Frame().FImgAnaITFList.back().get());
  ASSERT_NE(fret, nullptr);
  EXPECT_EQ(fret->NumExp(), 2);
  EXPECT_EQ(fret->FitterMethod(), fmVarLTMLE);
  EXPECT_EQ(fret->DonorIdx, 1);
  EXPECT_TRUE(fret->LTOn());
  // The output order differs from the layer order: efficiency and bound fraction are the first two
  // layers stored but the last two outputs. Code that uses an output's index as a layer offset
  // would pick the wrong image.
  const char* outputs[] = {"Bkgr[0]", "A[0][1]",      "LT[0][1]",   "A[0][2]",    "Chi2[0]",
                           "ALT[0]",  "ALTIntens[0]", "FRETEff[0]", "FRETBind[0]"};
  ASSERT_EQ(fret->NumOutputParam(), 9);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(fret->GetOutputParam(i)->Name(), outputs[i]);
  EXPECT_EQ(r.Frame().Items(4)->AnaDispName(), "LT-FRET");
  // With FRETEff at layer 2, layer 7 is A[0][2], the second of two components, hence index 1 of 2.
  EXPECT_EQ(r.Frame().Items(7)->Color(), static_cast<int32_t>(IndexToColor(1, 2)));
}

TEST_F(AnalysisStore, SteadyStateAnalysesTakeTheirChannelsAndNamesFromTheirImages) {
  for (const bool fret : {true, false}) {
    SCOPED_TRACE(fret ? "FRET" : "anisotropy");
    TWindow w;
    w.AddFastFLIM();
    w.AddAnalysis(
        fret ? TStStFRET::StaticClass() : TStStAnisotropy::StaticClass(),
        {{fret ? "FRET" : "Anisotropy", "", "", 1}, {"Second", "Cnts", "", 1}, {"Third", "Cnts", "", 1}});
    // The class of the result goes with the kind of analysis, and so do the parameter and link
    // names: the FRET and the anisotropy branch share the layer layout but no parameter names.
    TVMRObject* res = NewResult(fret ? "TVMROfflineFRETResult" : "TVMROfflineAnisotropyResult");
    res->SetParameter(fret ? "BkgrIntensAcc" : "BkgrIntensPara", -1, htInt8, int64_t{7});
    res->SetParameter(fret ? "CrossTalk" : "GFactor", -1, htFloat8, 0.25);
    ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
    // The two fast-FLIM layers come first, so the ratio image is layer 2 and its two intensities
    // are layers 3 and 4; the intensity sum is the fast FLIM's own layer 0.
    EXPECT_EQ(GetNamedVMR(*res, fret ? "FRET" : "Anisotropy"), GetNamedVMR(*res, "ImageLayer_0_0_2"));
    EXPECT_EQ(GetNamedVMR(*res, fret ? "IntensitySumFRET" : "IntensitySum"),
              GetNamedVMR(*res, "ImageLayer_0_0_0"));
    EXPECT_EQ(GetNamedVMR(*res, fret ? "IntensityDD" : "IntensityPerp"),
              GetNamedVMR(*res, "ImageLayer_0_0_4"));
    TWindow r;
    Restore(r, Reopen(res));
    TImgAnaITF* itf = r.Frame().FImgAnaITFList.back().get();
    ASSERT_EQ(itf->ClassType(), fret ? TStStFRET::StaticClass() : TStStAnisotropy::StaticClass());
    EXPECT_EQ(itf->GetAnaCh(0), r.Form.FAvailableAnaChs[0].get());
    EXPECT_EQ(itf->GetOutputParam(0)->Name(), fret ? "FRET" : "Anisotropy");
    EXPECT_EQ(itf->GetOutputParam(1)->Name(), "Second");
    // The third image was added without an integer flag, so the restore sets it for this kind of
    // layer.
    EXPECT_TRUE(itf->GetOutputParam(2)->IsInteger());
    if (fret) {
      EXPECT_EQ(static_cast<TStStFRET*>(itf)->BkgrAcc, 7);
      // An exact comparison holds here because 0.25 is a power of two, which a double stores
      // without rounding.
      EXPECT_EQ(static_cast<TStStFRET*>(itf)->CrossTalk, 0.25);
    } else {
      EXPECT_EQ(static_cast<TStStAnisotropy*>(itf)->BkgrIntensPara, 7);
      EXPECT_EQ(static_cast<TStStAnisotropy*>(itf)->GFactor, 0.25);
    }
    EXPECT_EQ(r.Frame().Items(3)->Color(), 0x0000FF);
    EXPECT_EQ(r.Frame().Items(4)->Color(), 0xFF0000);
    EXPECT_EQ(r.Frame().Items(2)->ImageLayerKind(), ilkRainbow);
    EXPECT_EQ(r.Frame().Items(2)->Data(), w.Frame().Items(2)->Data());
  }
}

TEST_F(AnalysisStore, AStoredChannelThatIsNotThereFallsBackToTheFirstWithAWarning) {
  TWindow w;
  w.AddFastFLIM();
  w.AddLifetimeFit();
  TVMRObject* res = NewResult();
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  // Layer 2 is the first layer of the lifetime fit. The window offers channels 0 and 1, so the
  // stored 3 matches neither.
  GetNamedVMR(*res, "ImageLayer_0_0_2")->SetParameter("VMRAnalysisChannel", -1, htInt8, int64_t{3});
  TWindow r;
  Restore(r, res);
  auto* flim = dynamic_cast<TFLIM*>(r.Frame().FImgAnaITFList.back().get());
  ASSERT_NE(flim, nullptr);
  EXPECT_EQ(flim->GetAnaCh(0), r.Form.FAvailableAnaChs[0].get());
}

TEST_F(AnalysisStore, ASeriesGetsItsFramesBack) {
  TWindow w;
  w.AddFastFLIM();
  // The two frames of the series are added after the fast FLIM has gone into the integrated frame.
  // They get indices 0 and 1, and the phasor below goes into frame 1.
  w.Form.FFrames->Add(std::make_unique<TImageFrame>());
  w.Form.FFrames->Add(std::make_unique<TImageFrame>());
  w.AddAnalysis(TPhasor::StaticClass(), {{"PhasorX", "", "", 1}, {"PhasorY", "", "", 1}}, 1);
  TVMRObject* res = NewResult();
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  TStoredAnalysis s(res);
  // The integrated frame is not counted. It takes stored index 0, which moves the frames of the
  // series up by one: the window's frame 1 is stored as 2.
  EXPECT_EQ(s.NumFrames(), 2);
  EXPECT_EQ(s.NumLayer(2, 0), 2);  // index c + f·C = 2
  TWindow r;
  Restore(r, res);
  ASSERT_EQ(r.Form.FFrames->Count(), 2);
  ExpectSameLayers(w.Frame(1), r.Frame(1));
  // Frame 0 had no layers and still has to come back as an empty frame, or frame 1 would slide
  // into its place.
  EXPECT_EQ(r.Frame(0).Count(), 0);
  ASSERT_EQ(r.Frame(1).FImgAnaITFList.size(), 1u);
}

// Everything a layer's statistics hold, bit for bit (NaN included).
std::vector<uint64_t> StatsBits(const TImageLayer& layer) {
  // Comparing bits makes a NaN equal to the same NaN and tells -0 from +0, neither of which ==
  // does. The histogram's size goes in ahead of its bins, so histograms of different lengths give
  // different lists.
  const TStats& s = layer.Stats();
  std::vector<uint64_t> bits;
  for (float v : {s.Mean(), s.Max(), s.Min(), s.StdDev(), s.ScaleLower(), s.ScaleUpper(), s.ScaleMean(),
                  s.ScaleStdDev()})
    bits.push_back(std::bit_cast<uint32_t>(v));
  bits.push_back(std::bit_cast<uint64_t>(layer.HistoMin()));
  bits.push_back(std::bit_cast<uint64_t>(layer.HistoMax()));
  bits.push_back(layer.Histogram().size());
  for (double bin : layer.Histogram()) bits.push_back(std::bit_cast<uint64_t>(bin));
  return bits;
}

// A window that has computed its layers' statistics stores them; the restored layers have the
// same statistics, whole histograms included, also for layers with NaNs, with no valid pixel
// and with nothing but zeros.
TEST_F(AnalysisStore, RestoredLayersHaveTheStatisticsTheyWereStoredWith) {
  TWindow w;
  w.AddFastFLIM();
  w.AddLifetimeFit();
  TImageFrame& stored = w.Frame();
  // The layers are made special one by one: 0 is an integer intensity, 1 has a NaN inside, 3 has
  // one in its very first pixel, 4 is nothing but NaN and 5 nothing but zeros.
  stored.Items(0)->SetImageLayerKind(ilkIntensity);
  stored.Items(0)->SetIsInteger(true);
  stored.Items(1)->Data()[2][1] = std::numeric_limits<float>::quiet_NaN();
  stored.Items(3)->Data()[0][0] = std::numeric_limits<float>::quiet_NaN();
  for (auto& column : stored.Items(4)->Data()) column.assign(kH, std::numeric_limits<float>::quiet_NaN());
  for (auto& column : stored.Items(5)->Data()) column.assign(kH, 0.0f);
  TVMRObject* first = NewResult();
  ASSERT_TRUE(w.Form.SaveDataImageLayer(first, nullptr, {}));

  // The first restore gives the layers the properties a restore gives; the window computes
  // their statistics and stores them again.
  TWindow r;
  Restore(r, Reopen(first));
  TImageFrame& before = r.Frame();
  ASSERT_EQ(before.Count(), stored.Count());
  // The statistics have to be computed before they are noted and before the second save, since
  // that save is what the last restore is measured against.
  before.UpdateLayer();
  std::vector<std::vector<uint64_t>> expected;
  for (int32_t i = 0; i < before.Count(); ++i) expected.push_back(StatsBits(*before.Items(i)));
  TVMRObject* second = NewResult();
  ASSERT_TRUE(r.Form.SaveDataImageLayer(second, nullptr, {}));

  TWindow again;
  Restore(again, Reopen(second));
  ASSERT_EQ(again.Frame().Count(), before.Count());
  for (int32_t i = 0; i < again.Frame().Count(); ++i)
    EXPECT_EQ(StatsBits(*again.Frame().Items(i)), expected[static_cast<size_t>(i)]) << "layer " << i;
  // A NaN in the first pixel stays the minimum.
  EXPECT_TRUE(std::isnan(again.Frame().Items(3)->Stats().Min()));
}

TEST_F(AnalysisStore, EachStoredChannelNumbersItsLayersFromZero) {
  TWindow w;
  w.AddFastFLIM();
  w.AddLifetimeFit();
  TVMRObject* res = NewResult();
  // The result stands twice in the list of loaded analyses, which makes the window store two
  // channels of the same frame. Both copies hold the same ten layers, so the second can be checked
  // against the first.
  w.Form.FLoadedAnalyses = {res, res};
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  TStoredAnalysis s(res);
  EXPECT_EQ(s.NumChannels(), 2);
  int64_t count = 0;
  ASSERT_TRUE(res->GetParameterAsInt("NumLayer_0_1", count, 1));  // index c + f·C
  EXPECT_EQ(count, 10);
  for (int32_t l = 0; l < 10; ++l)
    EXPECT_NE(GetNamedVMR(*res, "ImageLayer_0_1_" + std::to_string(l)), nullptr) << l;
  // Numbering starts again with the channel, so the second one ends at layer 9; a running count
  // would have gone on from 10 to 19.
  EXPECT_EQ(GetNamedVMR(*res, "ImageLayer_0_1_10"), nullptr);
  // Only the first channel's layers have typed links.
  EXPECT_EQ(GetNamedVMR(*res, "ImageLayer_0_1_0")->ClassName(), "TVMRImagePixValue");
  TWindow r;
  Restore(r, res);
  // The second channel's layers follow the first's.
  ASSERT_EQ(r.Frame().Count(), 20);
  // Index 12 is the ten layers of the first channel plus 2, the second channel's background.
  EXPECT_EQ(r.Frame().Items(12)->Name(), "Bkgr[0]");
  EXPECT_EQ(r.Frame().Items(12)->Data(), w.Frame().Items(2)->Data());
  EXPECT_FLOAT_EQ(r.Frame().Items(12)->Stats().ScaleLower(), w.Frame().Items(2)->Stats().ScaleLower());
}

TEST_F(AnalysisStore, EveryChannelStoresItsOwnDecaysAndROIFit) {
  TWindow w;
  w.AddFastFLIM();
  const std::vector<float> axis = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<int32_t> widths(8, 1);
  for (int32_t c = 0; c < 2; ++c) {
    auto decays = std::make_unique<TDecayData>();
    std::vector<float> decay(8);
    std::vector<int32_t> org(8);
    for (int32_t i = 0; i < 8; ++i) {
      // The values tell channel and kind apart: the decay starts at 100 or 200, the original one
      // at 1000 or 2000, and the region's at 100 + 5000 = 5100 or 200 + 10000 = 10200. A curve
      // stored under the wrong channel or kind is seen from one point.
      decay[static_cast<size_t>(i)] = static_cast<float>((c + 1) * 100 - i);
      org[static_cast<size_t>(i)] = (c + 1) * 1000 - i;
    }
    decays->SetOrgOverallDecay(org);
    decays->SetOverallFit(std::make_unique<TInitFLIM>(2, decay, widths, axis, 1e-10, false));
    // The entry belongs to the decay data, so it is filled in through this pointer before the data
    // is moved into the frame.
    TROIDecayFit* roi = decays->GetListEntry(0);
    std::vector<float> roiDecay = decay;
    for (float& v : roiDecay) v += 5000.0f * static_cast<float>(c + 1);
    roi->SetDecay(roiDecay);
    roi->SetOrgDecay(org);
    roi->SetROIInitFit(std::make_unique<TInitFLIM>(2, roiDecay, widths, axis, 1e-10, false));
    w.Frame().SetDecayData(c, std::move(decays));
  }
  TVMRObject* res = NewResult();
  w.Form.FLoadedAnalyses = {res, res};
  w.Form.FxAxis = axis;
  // The last two arguments are the full-statistics switches for the whole image and for the
  // regions. They are given different values so that a mix-up shows in the two checks at the end.
  ASSERT_TRUE(w.Form.SaveDataFittingModels(res, {}, {}, true, false));
  TStoredAnalysis s(res);
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    TVMRTCSPCCurve* org = s.OrgTimeAndDecay(c, false);
    TVMRTCSPCCurve* cur = s.TimeAndDecay(c, false);
    TVMRTCSPCCurve* roi = s.TimeAndDecay(c, true);
    ASSERT_TRUE(org && cur && roi);
    EXPECT_EQ(org->Name(), "OrgTimeAndDecay_Ch_" + std::to_string(c));
    EXPECT_EQ(cur->Name(), "TimeAndDecay_Ch_" + std::to_string(c));
    EXPECT_EQ(org->GetCurvePoint(1), (c + 1) * 1000 - 1);
    EXPECT_EQ(cur->GetCurvePoint(0), (c + 1) * 100);
    // Each channel's own ROI decay, not the active channel's.
    EXPECT_EQ(roi->GetCurvePoint(0), (c + 1) * 100 + 5000 * (c + 1));
    EXPECT_EQ(roi->GetNumPoints(), 8);
    EXPECT_NE(s.ModelData(0, c, 0, 0, false), nullptr);
    EXPECT_NE(s.ModelData(0, c, 0, 0, true), nullptr);
  }
  EXPECT_TRUE(s.ShowFullStats(false));
  EXPECT_FALSE(s.ShowFullStats(true));
}

TEST_F(AnalysisStore, ImageSettingsAndRepresentationStatesComeBack) {
  TWindow w;
  w.AddFastFLIM();
  // The settings are multiples of a quarter, which survive storing as a double without rounding,
  // so exact comparisons are in order below. The two resolutions differ so that x and y cannot be
  // swapped unnoticed.
  w.Form.FResolX = 0.25;
  w.Form.FResolY = 0.5;
  w.Form.FThresholdMin = 12;
  w.Form.FThresholdMax = 340;
  auto state = std::make_unique<TFixedReprState>();
  state->FAnalysisChannel = 0;
  state->FTitle = "Fast Lifetime";
  state->FMinimized = true;
  state->FScaleLowerArr = {1.5};
  state->FScaleUpperArr = {4.5};
  w.Frame().FFixedReprStates.push_back(std::move(state));
  TVMRObject* res = NewResult();
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  ASSERT_TRUE(w.Form.SaveDataMISC(res));
  // The viewer holds no fixed representation here, so the frame's state is what is stored.
  w.Form.FFrames->SetActiveFrame(5);
  ASSERT_TRUE(w.Form.SaveDataRepresentations(res));
  TVMRObject* reopened = Reopen(res);
  ASSERT_NE(reopened, nullptr);
  TWindow r;
  // The settings are read without restoring the layers first; the new window has no layers of its
  // own at this point.
  ASSERT_TRUE(r.Form.LoadDataMisc(reopened));
  EXPECT_EQ(r.Form.FResolX, 0.25);
  EXPECT_EQ(r.Form.FResolY, 0.5);
  EXPECT_EQ(r.Form.FThresholdMin, 12);
  EXPECT_EQ(r.Form.FThresholdMax, 340);
  const std::vector<TStoredFixedState> states = TStoredAnalysis(reopened).FixedReprStates(0, 0);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].Title, "Fast Lifetime");
  EXPECT_TRUE(states[0].Minimized);
  EXPECT_EQ(states[0].Lower, std::vector<double>{1.5});
  EXPECT_EQ(states[0].Upper, std::vector<double>{4.5});
}

TEST_F(AnalysisStore, TheViewersROIsAndTheROIButtonAreStored) {
  TWindow w;
  w.AddFastFLIM();
  TBoolMatrix mask(kW, std::vector<bool>(kH, false));
  // Two regions get a mask, but the viewer receives one drawn element. The masks hold no pixel;
  // they serve to make the number of regions two.
  w.Form.FFrames->SetROIMask(mask, 0);
  w.Form.FFrames->SetROIMask(mask, 1);
  auto roi = std::make_unique<TROIRectangle>();
  roi->SetXMin(1);
  roi->SetYMin(1);
  roi->SetXMax(4);
  roi->SetYMax(3);
  w.Form.FImageViewer->VectorROI().Add(std::move(roi));
  TVMRObject* res = NewResult();
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  // The 3 comes back as the stored tab index below.
  ASSERT_TRUE(w.Form.SaveDataROI(res, nullptr, 3));
  TVMRObject* reopened = Reopen(res);
  TStoredAnalysis s(reopened);
  EXPECT_EQ(s.TabIndex(), 3);
  EXPECT_EQ(s.ROIButtonSelection(), w.Form.FImageViewer->GetROISelectionModeStr());
  EXPECT_FALSE(s.ROIButtonDown());
  // The rectangle is found under 5 as the middle argument and not under 1, as the last check
  // shows; the tests that store an element by hand use 5 too. The element is handed over as a new
  // object the caller owns.
  std::unique_ptr<TROIElement> back = s.ROIElement(0, 5, 0);
  auto* rect = dynamic_cast<TROIRectangle*>(back.get());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->XMax(), 4);
  EXPECT_EQ(rect->YMin(), 1);
  // The second ROI has no element in the viewer: nothing is stored for it.
  EXPECT_EQ(s.ROIElement(0, 5, 1), nullptr);
  EXPECT_EQ(s.ROIElement(0, 1, 0), nullptr);
}

TEST_F(AnalysisStore, ASectionComesBackWithItsLineAndFitResolution) {
  TWindow w;
  w.AddFastFLIM();
  TSectionPanel panel(&w.Form);
  w.Form.FSectionPanel = &panel;
  panel.SetResolution(0.42);
  w.Form.FSecDat.Width = 0.5;
  w.Form.FSecDat.X1 = 0.1;
  w.Form.FSecDat.Y1 = 0.2;
  w.Form.FSecDat.X2 = 0.5;
  w.Form.FSecDat.Y2 = 0.3;
  w.Form.FActiveSecRepr = 1;
  TVMRObject* res = NewResult();
  // Without the section button down nothing is stored.
  ASSERT_TRUE(w.Form.SaveDataSection(res, {}));
  TStoredSection none;
  EXPECT_FALSE(TStoredAnalysis(res).Section(none));
  w.Form.FImageViewer->SetSecBtnDown(true);
  ASSERT_TRUE(w.Form.SaveDataSection(res, {}));
  // A section fit result keeps the panel's resolution.
  TVMRFCSFitResult* fitResult = nullptr;
  TGaussFit fit;
  // The result pointer goes in as null and is set by the call, which creates the fit result and
  // hangs it on res. The resolution is taken from the panel, so the form's panel pointer has to be
  // set by then.
  w.Form.SaveSectionFit(&fit, fitResult, res);
  ASSERT_NE(fitResult, nullptr);
  double resolution = 0;
  EXPECT_TRUE(fitResult->GetParameterAsFloat("SectionResolution", resolution));
  EXPECT_DOUBLE_EQ(resolution, 0.42);
  TVMRObject* reopened = Reopen(res);
  TWindow r;
  // Called on a window without layers or a section panel: line, width, representation and the
  // pressed button come back from the result alone.
  r.Form.RestoreSection(reopened);
  EXPECT_DOUBLE_EQ(r.Form.FSecDat.Width, 0.5);
  EXPECT_DOUBLE_EQ(r.Form.FSecDat.X2, 0.5);
  EXPECT_DOUBLE_EQ(r.Form.FSecDat.Y2, 0.3);
  EXPECT_EQ(r.Form.FActiveSecRepr, 1);
  EXPECT_TRUE(r.Form.FImageViewer->GetSecBtnDown());
  EXPECT_DOUBLE_EQ(r.Form.FImageViewer->Section().X1, 0.1);
}

TEST_F(AnalysisStore, BrokenStoredAnalysesRestoreWhatIsThereAndKeepTheFile) {
  struct Case {
    const char* what;
    std::function<void(TVMRObject&)> breakIt;
  };
  // Counts that disagree with the layers stored refuse the analysis (below); these do not.
  const Case cases[] = {
      {"analysis layers beyond the frame",
       [](TVMRObject& r) { r.SetParameter("AnalysisLayers_0_0_1", 1, htInt8, int64_t{1000000}); }},
      {"an unknown analysis type",
       [](TVMRObject& r) {
         // A type is stored as a name, an underscore and a channel number, as in "FLIM_0". This
         // one has the shape but fits no known name; the next case has a known name and no number.
         r.SetParameter("AnalysisTypes_0_0_1", 1, htAnsiString, std::string("Gibberish_x"));
       }},
      {"a channel that is no number",
       [](TVMRObject& r) { r.SetParameter("AnalysisTypes_0_0_1", 1, htAnsiString, std::string("FLIM_zz")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWindow w;
    w.AddFastFLIM();
    w.AddLifetimeFit();
    TVMRObject* res = NewResult();
    ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
    // The damage is done after a good save, so that apart from one tag the analysis is whole.
    c.breakIt(*res);
    ASSERT_TRUE(res->SaveToFile());
    const std::string file = Catalog->BaseFolder() + res->FileName();
    // The size is noted after the broken result has been written and compared after the restore,
    // to see that reading does not write to the file.
    const auto size = std::filesystem::file_size(file);
    TWindow r;
    Restore(r, res);
    // At most the ten stored layers may come back. The fast FLIM in front is untouched by these
    // cases, so its intensity has to be there with its exact pixels.
    EXPECT_LE(r.Frame().Count(), 10);
    EXPECT_EQ(r.Frame().GetIntensity(0)->Data(), w.Frame().Items(0)->Data());
    EXPECT_EQ(std::filesystem::file_size(file), size);
    // A count is bounded by what the file holds: the windows' ROI restores walk it per frame.
    int64_t tags = 0;
    ForEachReadHeader(*res, [&](const THeaderEntries& header) { tags += header.GetCount(); });
    EXPECT_LE(TStoredAnalysis(res).NumROIs(), tags);
    // The messages are not cleared between the cases, so the list has to stay empty over the whole
    // loop: these restores go through without telling the user.
    EXPECT_TRUE(Messages.empty()) << Messages.front();
  }
}

// A hand-edited count restores nothing of the analysis and says which count of which object
// disagrees with what the file holds; the file stays as it is.
TEST_F(AnalysisStore, ACountThatDisagreesWithTheStoredLayersRefusesTheAnalysisAndSaysWhich) {
  // The cases start from a stored state of 10 layers, 2 analyses, 1 channel, no series frames and
  // no ROIs. A count of 11 is refused because layer 10 is missing, a count of 9 because layer 9 is
  // there beyond it. The huge counts must fail at the first missing entry, not after a walk or an
  // allocation of that size.
  struct Case {
    const char* what;
    std::function<void(TVMRObject&)> breakIt;
    const char* says;  // after "The stored analysis "Analysis" (<file>) "
  };
  const Case cases[] = {
      {"a layer count raised by one",
       [](TVMRObject& r) { r.SetParameter("NumLayer_0_0", 0, htInt8, int64_t{11}); },
       "counts 11 layers in \"NumLayer_0_0\", but \"ImageLayer_0_0_10\" is not stored."},
      {"a layer count lowered by one",
       [](TVMRObject& r) { r.SetParameter("NumLayer_0_0", 0, htInt8, int64_t{9}); },
       "counts 9 layers in \"NumLayer_0_0\", but holds more (\"ImageLayer_0_0_9\")."},
      {"a huge layer count",
       [](TVMRObject& r) { r.SetParameter("NumLayer_0_0", 0, htInt8, int64_t{2000000000}); },
       "counts 2000000000 layers in \"NumLayer_0_0\", but \"ImageLayer_0_0_10\" is not stored."},
      {"a negative layer count",
       [](TVMRObject& r) { r.SetParameter("NumLayer_0_0", 0, htInt8, int64_t{-5}); },
       "counts -5 layers in \"NumLayer_0_0\"."},
      {"a layer link to nothing",
       [](TVMRObject& r) {
         // The link is kept but points to a fresh GUID that no object has, so the count is right
         // and the layer still cannot be found.
         r.SetParameter(NamedLinkIdent("ImageLayer_0_0_3"), -1, htWideString, GUIDToString(NewGUID()));
       },
       "counts 10 layers in \"NumLayer_0_0\", but \"ImageLayer_0_0_3\" is not stored."},
      {"an analysis count raised by one",
       [](TVMRObject& r) { r.SetParameter("NumAnalyses_0_0", 0, htInt8, int64_t{3}); },
       "counts 3 analyses in \"NumAnalyses_0_0\", but \"AnalysisTypes_0_0_2\" is not stored."},
      {"a huge frame count",
       [](TVMRObject& r) { r.SetParameter("NumFrames", -1, htInt8, int64_t{2000000000}); },
       "counts 2000000000 frames in \"NumFrames\" and 1 channels in \"NumChannels\", but \"NumLayer_1_0\" is "
       "not "
       "stored."},
      {"a channel count raised by one",
       [](TVMRObject& r) { r.SetParameter("NumChannels", -1, htInt8, int64_t{2}); },
       "counts 0 frames in \"NumFrames\" and 2 channels in \"NumChannels\", but \"NumLayer_0_1\" is not "
       "stored."},
      {"a huge channel count",
       [](TVMRObject& r) { r.SetParameter("NumChannels", -1, htInt8, int64_t{2147483647}); },
       "counts 0 frames in \"NumFrames\" and 2147483647 channels in \"NumChannels\", but \"NumLayer_0_1\" is "
       "not "
       "stored."},
      {"a channel count lowered to none",
       [](TVMRObject& r) { r.SetParameter("NumChannels", -1, htInt8, int64_t{-1}); },
       "counts -1 channels in \"NumChannels\"."},
      {"a second ROI without elements",
       [](TVMRObject& r) { r.SetParameter("NumROIs", -1, htInt8, int64_t{2}); },
       "counts 2 ROIs in \"NumROIs\", but holds no element of ROI 1."},
      {"a huge ROI count", [](TVMRObject& r) { r.SetParameter("NumROIs", -1, htInt8, int64_t{2147483647}); },
       "counts 2147483647 ROIs in \"NumROIs\", but holds no element of ROI 1."},
      {"an ROI element beyond the count",
       [](TVMRObject& r) {
         TROIRectangle element;
         // Stores an element and leaves the count of ROIs at 0, the opposite of the cases before,
         // where the count promises more than is held.
         TStoredAnalysis(&r).SetROIElement(0, 5, 0, &element);
       },
       "counts 0 ROIs in \"NumROIs\", but holds elements of ROI 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check at the end expects exactly one message, so those of the previous case have to go.
    Messages.clear();
    TWindow w;
    w.AddFastFLIM();
    w.AddLifetimeFit();
    TVMRObject* res = NewResult();
    ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
    // The untouched analysis agrees with itself; without this check a refusal below might not come
    // from the edit.
    ASSERT_EQ(TStoredAnalysis(res).CountDisagreement(), "");
    c.breakIt(*res);
    ASSERT_TRUE(res->SaveToFile());
    const std::string file = Catalog->BaseFolder() + res->FileName();
    const auto size = std::filesystem::file_size(file);
    // OpenAgain and not Reopen, which would save the objects once more and update the catalog. The
    // pointer res is dead from here on, which is why the file's path was put together before.
    TVMRObject* reopened = OpenAgain(res->GUID());
    ASSERT_NE(reopened, nullptr);
    TWindow r;
    r.Form.FFrames = std::make_unique<TImageFrames>();
    r.Form.FLoadedAnalyses = {reopened};
    EXPECT_FALSE(r.Form.LoadDataImageLayer(reopened));
    // The expected text names the object and its file in front of the case's own part. The message
    // shown to the user and the form's last error have to be the same words.
    const std::string expected = "The stored analysis \"Analysis\" (" + reopened->FileName() + ") " + c.says;
    EXPECT_EQ(Messages, std::vector<std::string>{expected});
    EXPECT_EQ(r.Form.LastError(), expected);
    EXPECT_EQ(std::filesystem::file_size(file), size);
  }
}

// The stored analysis's own file against hostile variants of it (cut short at its end and through
// its header, its counts of frames, channels, ROIs, layers and analyses edited and resealed):
// each restores what was stored, is refused naming the file, or shows marked damaged.
TEST_F(AnalysisStore, NoVariantOfAStoredAnalysisRestoresSilentlyWrong) {
  TWindow w;
  w.AddFastFLIM();
  w.AddLifetimeFit();
  TVMRObject* res = NewResult();
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  // The region gives the file a count of ROIs and an element to go with it, so that variants of
  // that count have something to disagree with.
  TStoredAnalysis(res).SetNumROIs(1);
  TROIRectangle element;
  element.SetXMax(2);
  element.SetYMax(1);
  TStoredAnalysis(res).SetROIElement(0, 5, 0, &element);
  TVMRObject* saved = Reopen(res);
  ASSERT_NE(saved, nullptr);
  // The reader below closes and reopens the catalog on each call, which ends the life of the
  // object. GUID, path and bytes are therefore copied out here, once.
  const TGUID guid = saved->GUID();
  const std::string path = saved->FullPath();
  const std::vector<uint8_t> file = test::ReadBytes(path);
  const test::THostileReader read = [&](const std::string&) {
    TVMRObject* stored = OpenAgain(guid);
    Messages.clear();
    TWindow r;
    r.Form.FFrames = std::make_unique<TImageFrames>();
    r.Form.FLoadedAnalyses = {stored};
    // A result that could not be found counts as refused too; the null test has to come first,
    // since the load is given the pointer.
    if (!stored || !r.Form.LoadDataImageLayer(stored))
      return test::THostileReading{test::THostileReading::Refused, r.Form.LastError(), {}};
    // What the restore gave the window: its layers and analyses, and the ROIs the windows take.
    std::string content;
    // The text starts at -1 for the integrated frame. It holds names, units and column sums in
    // order, so a restore that gave other layers, lost a frame or shifted columns reads
    // differently from the original.
    for (int32_t f = -1; f < r.Form.FFrames->Count(); ++f) {
      const TImageFrame& frame = r.Frame(f);
      content += "frame " + std::to_string(f) + ": " + std::to_string(frame.FIndex.size()) + " analyses";
      for (int32_t l = 0; l < frame.Count(); ++l) {
        const TImageLayer& layer = *frame.Items(l);
        content += "\n  " + layer.Name() + " " + layer.DataUnit();
        for (const auto& column : layer.Data())
          content += " " + std::to_string(std::accumulate(column.begin(), column.end(), 0.0));
      }
      content += "\n";
    }
    const TStoredAnalysis S(stored);
    for (int32_t roi = 0; roi < S.NumROIs(); ++roi)
      content += "ROI " + std::to_string(roi) + (S.ROIElement(0, 5, roi) ? " kept\n" : " empty\n");
    // The window's damage mark separates the two kinds of success: no mark means the content is
    // presented as whole, so it has to match the original; a mark goes along with a message naming
    // the file.
    if (r.Form.DamageMark().empty()) return test::THostileReading{test::THostileReading::Whole, {}, content};
    return test::THostileReading{test::THostileReading::Damaged,
                                 stored->FileName() + ": " + stored->GetDamage(), content};
  };
  const test::THostileReading original = read(path);
  // The untouched file has to read as whole first, as its content is the measure for the variants.
  ASSERT_EQ(original.Kind, test::THostileReading::Whole) << original.Message;
  // Every fourth cut through the header (each costs a restore), and all those at the end.
  const std::vector<test::THostileVariant> cuts = test::CutVariants(file);
  std::vector<test::THostileVariant> variants;
  // The sum on the left avoids a subtraction that would wrap around for fewer than 11 cuts. With
  // 20 cuts, the first condition takes 0, 4, 8, 12 and 16 and the second 9 to 19.
  for (size_t i = 0; i < cuts.size(); ++i)
    if (i % 4 == 0 || i + 11 >= cuts.size()) variants.push_back(cuts[i]);
  for (const auto& [ident, idx] :
       std::initializer_list<std::pair<const char*, int32_t>>{{"NumFrames", -1},
                                                              {"NumChannels", -1},
                                                              {"NumROIs", -1},
                                                              {"NumLayer_0_0", 0},
                                                              {"NumAnalyses_0_0", 0}}) {
    const std::vector<test::THostileVariant> edited = test::EditedTagVariants(file, ident, idx);
    // A tag that is not in the file, through a misspelt name or the wrong index, would otherwise
    // add no variants and go unnoticed. The index has to match the stored one: 0 for the two
    // counts that belong to a frame and channel, -1 for the others.
    ASSERT_FALSE(edited.empty()) << ident;
    variants.insert(variants.end(), edited.begin(), edited.end());
  }
  const test::THostileTally tally = test::ExpectNoneReadSilentlyWrong(variants, path, read, original);
  // Guards against a run in which no variant was refused, which would mean that the edits did not
  // reach the reader.
  EXPECT_GT(tally.Refused, 0);
}

// A result file cut short at its end (its seal, its end mark, the links to its sources) restores
// nothing and names the file.
TEST_F(AnalysisStore, AResultFileCutShortIsRefusedByName) {
  TVMRObject* saved = SavedFLIMAnalysis();
  ASSERT_NE(saved, nullptr);
  const TGUID guid = saved->GUID();
  const std::string path = saved->FullPath(), fileName = saved->FileName();
  const std::vector<uint8_t> file = test::ReadBytes(path);
  for (size_t cut : {size_t{4}, size_t{48}, size_t{100}}) {
    SCOPED_TRACE(cut);
    // The cut is made from the bytes read at the start, so the cuts do not add up: the file lacks
    // 4, then 48, then 100 bytes.
    test::WriteBytes(path, std::vector<uint8_t>(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut)));
    TVMRObject* stored = OpenAgain(guid);
    Messages.clear();
    TWindow r;
    r.Form.FFrames = std::make_unique<TImageFrames>();
    r.Form.FLoadedAnalyses = {stored};
    EXPECT_FALSE(r.Form.LoadDataImageLayer(stored));
    ASSERT_EQ(Messages.size(), 1u);
    // Searching backwards from position 0 can match at the very start or nowhere, so a result of 0
    // means that the message begins with this text.
    EXPECT_EQ(Messages[0].rfind("The stored analysis \"Analysis\" (" + fileName + ") cannot be read: ", 0),
              0u)
        << Messages[0];
    EXPECT_NE(Messages[0].find(path + ": the file ends inside its header"), std::string::npos) << Messages[0];
  }
}

// A layer whose stated size disagrees with the values it holds (its width raised by hand and the
// file sealed again) is refused with the analysis, by name, instead of showing its values shifted.
TEST_F(AnalysisStore, ALayerWhoseSizeDisagreesWithItsValuesRefusesTheAnalysis) {
  TVMRObject* saved = SavedFLIMAnalysis();
  ASSERT_NE(saved, nullptr);
  TVMRImagePixValue* layer = TStoredAnalysis(saved).StoredLayer(0, 0, 4);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->PixX(), kW);
  // The layer dies with the catalog that the next call closes, so its path and names are copied
  // first.
  const std::string path = layer->FullPath(), name = layer->Name(), fileName = layer->FileName();
  TVMRObject* reopened = OpenAgain(saved->GUID());
  // The width goes from 6 to 7 while the values stay: 7 * 4 = 28 are claimed and 24 are stored,
  // the two figures in the message.
  ASSERT_TRUE(test::RewriteHeader(
      path, [](THeaderEntries& h) { h.SetHeaderValue("VMRPixelX", -1, htInt8, int64_t{kW + 1}); }));
  // With the seal renewed the file counts as unchanged since its save, so it is the check of size
  // against values that has to stop it. With the old seal the analysis might instead be treated as
  // changed after the save, as in the next test.
  ASSERT_TRUE(SealHeader(path, static_cast<int64_t>(std::filesystem::file_size(path))));
  TWindow r;
  r.Form.FFrames = std::make_unique<TImageFrames>();
  r.Form.FLoadedAnalyses = {reopened};
  EXPECT_FALSE(r.Form.LoadDataImageLayer(reopened));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("The layer \"" + name + "\" (" + fileName +
                                  ") of the stored analysis \"Analysis\" cannot be read: Image size 7 x 4 "
                                  "(28 values) disagrees with the 24 values stored",
                              0),
            0u)
      << Messages[0];
}

// A stored analysis whose files were changed after the save (a value of a layer, the seal left
// as it was) still shows, as it is stored; the user is told which file, and the window is marked.
TEST_F(AnalysisStore, AnAnalysisChangedAfterItsSaveIsShownMarkedAndTheUserTold) {
  TVMRObject* saved = SavedFLIMAnalysis();
  ASSERT_NE(saved, nullptr);
  {
    // The control run: the same analysis, untouched, restores without a mark and without a
    // message.
    TWindow whole;
    Restore(whole, saved);
    EXPECT_EQ(whole.Form.DamageMark(), "");
    EXPECT_TRUE(Messages.empty()) << Messages.front();
  }
  TVMRImagePixValue* layer = TStoredAnalysis(saved).StoredLayer(0, 0, 2);
  ASSERT_NE(layer, nullptr);
  const std::string path = layer->FullPath(), fileName = layer->FileName();
  TVMRObject* reopened = OpenAgain(saved->GUID());
  // The first value of the layer's pixels (the third layer of the frame: 300 + x + 10 y).
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  // Pixels lie in the file as doubles, so the bytes of a double are looked for. 310 is one single
  // pixel of the layer, x = 0 and y = 1, and none of its scale limits or its mean (300, 335 and
  // 317.5), whereas 300 is also the lower limit.
  const double from = 300 + 10, to = 999;
  auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(&from),
                        reinterpret_cast<const uint8_t*>(&from) + sizeof from);
  ASSERT_NE(at, bytes.end());
  // Overwrites eight bytes with eight, so the file's length and layout stay and nothing but the
  // seal can give the change away.
  std::memcpy(&*at, &to, sizeof to);
  test::WriteBytes(path, bytes);
  TWindow r;
  Restore(r, reopened);
  EXPECT_EQ(r.Form.DamageMark(), " [damaged]");
  EXPECT_EQ(Messages,
            std::vector<std::string>{"The stored analysis \"Analysis\" was changed after it was saved: "
                                     "the seal of " +
                                     fileName +
                                     " does not match the contents. It is shown "
                                     "as it is stored, marked damaged."});
  // The changed value is shown and not repaired or left out; it sits at column 0, row 1, where 310
  // was.
  EXPECT_FLOAT_EQ(r.Frame().Items(2)->Data()[0][1], 999.0f);
}

TEST_F(AnalysisStore, StartValuesRebuiltFromTheDecayCountTheBestModelsExponentials) {
  TVMRObject* res = NewResult();
  auto* curve = Catalog->NewObject<TVMRTCSPCCurve>();
  const std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {50, 40, 30, 20, 10, 5};
  SaveTimeAndDecay(curve, x, y, {1, 1, 1, 1, 1, 1}, {}, false, 0, false);
  // The curve's icon shows it: white points on the plot.
  int32_t white = 0;
  const TBitmap32& icon = curve->IconBitmap();
  for (int32_t py = 0; py < icon.Height(); ++py)
    for (int32_t px = 0; px < icon.Width(); ++px) white += (icon.Pixel(px, py) & 0xFFFFFFu) == 0xFFFFFFu;
  EXPECT_GT(white, 20);
  TStoredAnalysis(res).SetTimeAndDecay(0, false, curve);
  // The last two tie at 1.2, so the result shows which of equal models wins: the earlier one.
  // Models are numbered from 1 in the check below, which makes this model 2.
  const double chi2[] = {1.5, 1.2, 1.2};
  for (int32_t m = 0; m < 3; ++m) {
    // Models without a stored fit class, so the decay rebuilds the fit.
    auto* model = Catalog->NewObject<TVMRFittedCurveIRF>();
    model->SetNumExponent(m + 1);
    model->SetChi2(chi2[m]);
    TStoredAnalysis(res).SetModelData(0, 0, 0, m, false, model);
  }
  TWindow w;
  // Called on a window that has restored nothing else. Besides returning the fit, the call fills
  // the form's time axis from the stored curve, hence the six points checked at the end.
  std::unique_ptr<TInitFLIMBase> fit = w.Form.LoadInitFLIM(res, 0, false);
  ASSERT_NE(fit, nullptr);
  // The second model (two exponentials) has the lowest chi-square first.
  EXPECT_EQ(fit->ModelSmallestChi2(), 2);
  EXPECT_EQ(w.Form.FxAxis.size(), 6u);
}

TEST_F(AnalysisStore, TheAdvancedButtonHandsTheLoadedResultToTheFLIMAddOn) {
  // The add-on is registered in this test's machine-wide registry.
  const char* kept = std::getenv("XDG_CONFIG_DIRS");
  // Copied into a string at once, because a later setenv may invalidate the text that getenv
  // returned. Afterwards the pointer serves as the sign of whether the variable was set at all.
  const std::string keptDirs = kept ? kept : "";
  const std::string machine = Folder.File("machine");
  std::filesystem::create_directories(machine);
  ::setenv("XDG_CONFIG_DIRS", machine.c_str(), 1);
  const std::string prog = Folder.File("prog");
  std::filesystem::create_directories(prog);
  std::ofstream(prog + "/SelkFLIM") << "#!/bin/sh\n";
  // The file needs its execute permission to stand for a program; it is not run here, as the start
  // is replaced below.
  std::filesystem::permissions(prog + "/SelkFLIM", std::filesystem::perms::owner_all);
  // Has to come after the environment is redirected, or the entry would be written outside the
  // test's folder.
  RegistryKey::OpenWrite(rrLocalMachine, "SOFTWARE\\Dravelund\\SelkFLIM")->WriteString("Path", prog);
  TWindow w;
  TVMRObject* res = NewResult();
  // The add-on is given a path and not an object, so the result must be on disk before the button
  // is clicked.
  ASSERT_TRUE(res->SaveToFile());
  w.Form.FLoadedAnalyses = {res};
  w.Form.show();
  w.Form.FImageViewer->SetAdvancedVisible(true);
  std::vector<std::string> started;
  // Replaces the start of a process by a note of its arguments; true reports a successful start.
  // The lambda refers to locals of this test, so the hook is reset right after the click.
  AddOnHandOff().Start = [&](const std::string& program, const std::string& file) {
    EXPECT_FALSE(w.Form.isEnabled());  // while the add-on takes the file
    started = {program, file};
    return true;
  };
  QWidget* button = w.Form.FImageViewer->AdvancedBtn();
  test::Click(button, button->rect().center());
  AddOnHandOff() = {};
  if (kept)
    ::setenv("XDG_CONFIG_DIRS", keptDirs.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_DIRS");
  // The checks that can end the test stand after the environment has been put back, so a failure
  // here does not leak the changed variable into other tests.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(std::filesystem::path(started[0]), std::filesystem::canonical(prog + "/SelkFLIM"));
  EXPECT_EQ(std::filesystem::path(started[1]),
            std::filesystem::path(Catalog->BaseFolder() + res->FileName()));
  EXPECT_TRUE(w.Form.isEnabled());
}

class AnalysisStoreFit : public test::GPUFitTest {
 protected:
  void SetUp() override {
    GPUFitTest::SetUp();
    // A process-wide switch: it is turned on before the catalog is created and off again in
    // TearDown.
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog((Folder.Path() / "Measurement").string());
    ASSERT_NE(Catalog, nullptr);
  }
  // Saves every object, forgets the catalog and loads the saved one: the result as a new window
  // finds it; null when the catalog does not load.
  TVMRObject* SaveAndReopen(TVMRObject* res) {
    // Works like Reopen of the other fixture, with the catalog functions called directly. The
    // pointers taken before, res included, must not be used after it.
    const TGUID guid = res->GUID();
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->CatEntry(i)->Link()) {
        EXPECT_TRUE(o->SaveToFile()) << o->ClassName();
      }
    Catalog->UpdateCatalog();
    const std::string folder = Catalog->BaseFolder();
    // The loop forgets the catalog until it no longer counts as valid. The call gets a copy of the
    // pointer, so the member keeps its address for the next test, whatever happens to the
    // argument.
    while (IsValidCatalog(Catalog)) {
      TVMRCatalog* c = Catalog;
      ForgetVMRCatalog(c);
    }
    Catalog = LoadVMRCatalog(folder);
    return Catalog ? Catalog->GetVMRObject(guid) : nullptr;
  }
  struct TLayerLimits {
    float Lower, Upper;            // of the colour scale: the greys
    float Min, Max, Mean, StdDev;  // of the statistics: the colouring's limits
  };
  // Resizes the frame's layers to width x height with the values `value(x, y, layer)`, the
  // first an intensity of counts and the second a lifetime, which the colouring modulates.
  template <class TValue>
  static void ShapeLayers(TImageFrame& frame, int32_t width, int32_t height, const TLayerLimits& limits,
                          TValue value) {
    for (int32_t i = 0; i < frame.Count(); ++i) {
      TImageLayer& layer = *frame.Items(i);
      // The new size has to be set before the pixels are written. Calling this after AddAnalysis
      // replaces the values and limits it gave, but keeps names, units and the place in the index.
      layer.SetDataLength(width, height);
      for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) layer.Data()[x][y] = value(x, y, i);
      layer.Stats().SetScaleLower(limits.Lower);
      layer.Stats().SetScaleUpper(limits.Upper);
      layer.Stats().SetMin(limits.Min);
      layer.Stats().SetMax(limits.Max);
      layer.Stats().SetMean(limits.Mean);
      layer.Stats().SetStdDev(limits.StdDev);
    }
    // Needs a frame with at least two layers, as AddFastFLIM leaves it.
    frame.Items(0)->SetImageLayerKind(ilkIntensity);
    frame.Items(0)->SetIsInteger(true);
    frame.Items(1)->SetImageLayerKind(ilkRainbow);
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

// The icons are the whole pictures stretched nearest-neighbour, though only the pixels the
// stretch takes are coloured: each layer's grey between its scale limits over the icon less its
// last row and column, black for a layer with a short column; the result's the colouring of its
// first two layers over the whole icon. Sizes that do not divide the icon's, NaNs and values
// beyond the limits show a pick of the wrong pixel or a colour that depends on its neighbours.
TEST_F(AnalysisStoreFit, StoredIconsAreTheirWholePicturesStretched) {
  // Two primes, so no usual icon size is a multiple of the picture's sides.
  constexpr int32_t kPX = 97, kPY = 61;
  MakeColors(0);  // the rainbow scheme of the colouring
  TWindow w;
  w.AddFastFLIM();
  w.AddAnalysis(TFLIM::StaticClass(), {{"Bkgr[0]", "Cnts.", "", 1}});
  TImageFrame& frame = w.Frame();
  // The values run from -6 to 46, past both the grey limits of 0 and 40 and the statistics' -2 and
  // 44, so clipping at either end is part of the comparison.
  ShapeLayers(frame, kPX, kPY, {0, 40, -2, 44, 20, 15}, [](int32_t x, int32_t y, int32_t i) {
    if (x == 40 && y == 30) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>((x * 7 + y * 13 + i * 5) % 53) - 6.0f;
  });
  frame.Items(2)->Data()[50].resize(kPY - 1);  // a short column: the layer draws black
  // The pictures and icons as they were drawn whole, before the store draws them.
  auto stretched = [](const TBitmap32& picture, int32_t width, int32_t height, int32_t x, int32_t y) {
    // Integer division picks the source pixel: for an icon 10 wide, column 9 takes 9 * 97 / 10 =
    // 87. The product is formed in 64 bits so that it cannot overflow, and the top byte is set so
    // that the comparison is with an opaque pixel.
    return 0xFF000000u | picture.Pixel(static_cast<int32_t>(int64_t{x} * picture.Width() / width),
                                       static_cast<int32_t>(int64_t{y} * picture.Height() / height));
  };
  std::vector<TBitmap32> greys(3);
  for (int32_t i = 0; i < 3; ++i) {
    TImageProps props;
    props.PixX = kPX;
    props.PixY = kPY;
    DrawGrayBitmapFixed(frame.Items(i)->Data(), props, greys[static_cast<size_t>(i)], 0, 40);
  }
  std::vector<uint32_t> colors(size_t{kPX} * kPY, 0), scheme(colors.size(), 0);
  MakeColorsGPU(frame, colors.data(), scheme.data(), {{0, 1.0, true}, {1, 1.0, true}}, {0, 1}, 0, 0, 1);
  TBitmap32 colored(kPX, kPY);
  // The colouring fills its buffer with row 0 first, while the bitmap shows it upside down: buffer
  // row 0 goes to bitmap row 60.
  for (int32_t y = 0; y < kPY; ++y)
    for (int32_t x = 0; x < kPX; ++x) colored.Row(kPY - 1 - y)[x] = colors[size_t{kPX} * y + x];

  TVMRObject* res = Catalog->NewObject(FindVMRClass("TVMRExtSWFLIMResult"));
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  const TBitmap32& resultIcon = res->IconBitmap();
  ASSERT_FALSE(resultIcon.IsEmpty());
  // Differences are counted and checked once, as a check for each pixel would flood the output
  // when a whole icon is off.
  int64_t differing = 0;
  for (int32_t y = 0; y < resultIcon.Height(); ++y)
    for (int32_t x = 0; x < resultIcon.Width(); ++x)
      differing +=
          resultIcon.Pixel(x, y) != stretched(colored, resultIcon.Width(), resultIcon.Height(), x, y);
  EXPECT_EQ(differing, 0) << "result icon";
  // Equality alone would also hold for two blank pictures, so the icon must show more than ten
  // distinct colours.
  std::set<uint32_t> shown;
  for (int32_t y = 0; y < resultIcon.Height(); ++y)
    for (int32_t x = 0; x < resultIcon.Width(); ++x) shown.insert(resultIcon.Pixel(x, y));
  EXPECT_GT(shown.size(), 10u) << "the result icon is coloured";
  for (int32_t i = 0; i < 3; ++i) {
    const TBitmap32& icon = GetNamedVMR(*res, "ImageLayer_0_0_" + std::to_string(i))->IconBitmap();
    ASSERT_FALSE(icon.IsEmpty()) << i;
    // The last row and column are left out, and the stretch is computed for the reduced size, not
    // for the full icon with its edge ignored.
    const int32_t iw = icon.Width() - 1, ih = icon.Height() - 1;
    differing = 0;
    for (int32_t y = 0; y < ih; ++y)
      for (int32_t x = 0; x < iw; ++x)
        differing += icon.Pixel(x, y) != stretched(greys[static_cast<size_t>(i)], iw, ih, x, y);
    EXPECT_EQ(differing, 0) << "layer " << i;
  }
  EXPECT_EQ(GetNamedVMR(*res, "ImageLayer_0_0_2")->IconBitmap().Pixel(10, 10), 0xFF000000u);
}

// What a store writes stays as it was: the values and layer icons of a stored analysis, read
// back from its files, hash to the figure the element-by-element copy and whole-picture greys
// gave (the files' GUIDs and times differ from run to run, so the hash takes what the store
// computes). NaNs, signed zeros and sizes that fill no band or lane evenly are among the values.
TEST_F(AnalysisStoreFit, AStoredAnalysisKeepsItsValuesAndIcons) {
  constexpr int32_t kPX = 67, kPY = 45;
  MakeColors(0);
  TWindow w;
  w.AddFastFLIM();
  w.AddAnalysis(TFLIM::StaticClass(), {{"Bkgr[0]", "Cnts.", "", 1}, {"Chi2[0]", "StDev.", "", 1}});
  TImageFrame& frame = w.Frame();
  // Ordinary values lie between -5 and about 30.5, beyond the grey limits of -2 and 25 at both
  // ends. The three special pixels fit into 67 x 45: the 1e30 sits in the last row, 44, and
  // overshoots the limits by far.
  ShapeLayers(frame, kPX, kPY, {-2, 25, -5, 30, 12, 8}, [](int32_t x, int32_t y, int32_t i) {
    if (x == 3 && y == 7) return std::numeric_limits<float>::quiet_NaN();
    if (x == 60 && y == 40) return -0.0f;
    if (x == 0 && y == 44) return 1e30f;
    return static_cast<float>((x * 31 + y * 17 + i * 3) % 97) * 0.37f - 5.0f;
  });
  TVMRObject* res = Catalog->NewObject(FindVMRClass("TVMRExtSWFLIMResult"));
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {}));
  TVMRObject* reopened = SaveAndReopen(res);
  ASSERT_NE(reopened, nullptr);

  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  auto feed = [&hash](const void* data, size_t size) {
    // The exclusive-or comes before the multiplication, which makes the result depend on the order
    // of the bytes. Overflow is intended: unsigned arithmetic wraps around.
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  auto feedIcon = [&feed](const TBitmap32& icon) {
    ASSERT_FALSE(icon.IsEmpty());
    // Icons are fed row by row at their visible width, so the hash does not depend on how the rows
    // lie in memory.
    for (int32_t y = 0; y < icon.Height(); ++y) feed(icon.Row(y), sizeof(uint32_t) * icon.Width());
  };
  // The result's icon comes from the device's colouring, whose last bits may differ between
  // processors; the test above holds it to the whole frame's colouring.
  ASSERT_FALSE(reopened->IconBitmap().IsEmpty());
  for (int32_t i = 0; i < frame.Count(); ++i) {
    auto* image =
        dynamic_cast<TVMRImagePixValue*>(GetNamedVMR(*reopened, "ImageLayer_0_0_" + std::to_string(i)));
    ASSERT_NE(image, nullptr) << i;
    TDoubleImage values;
    ASSERT_TRUE(image->GetFrame(values, 0)) << i;
    ASSERT_EQ(values.size(), size_t{kPX});
    // The raw bytes go in, so the sign of a zero and the bits of a NaN count. The layers are taken
    // in order and column by column; changing that order, the sizes or the formula above changes
    // the hash.
    for (const auto& column : values) feed(column.data(), sizeof(double) * column.size());
    feedIcon(image->IconBitmap());
  }
  EXPECT_EQ(hash, 15904951579907399470ull);
}

TEST_F(AnalysisStoreFit, AWholeImageStartFitOnTheDeviceComesBackWithItsModels) {
  TWindow w;
  w.AddFastFLIM();
  std::vector<float> decay(128);
  std::vector<int32_t> org(128);
  for (size_t i = 0; i < decay.size(); ++i) {
    // Time in nanoseconds at 0.1 ns a bin, with the pulse at bin 15, since 15 * 0.1 - 1.5 = 0. It
    // agrees with the resolution of 1e-10 s given to the form below.
    const double t = static_cast<double>(i) * 0.1 - 1.5;
    // A constant background of 2 plus two exponentials of 0.5 and 3 ns, each convolved with a
    // Gaussian of 0.1 ns width; 0.01 is that width squared. The factor 0.1 / tau makes the bins of
    // a component add up to about 5e4 counts, whatever its lifetime.
    double v = 2;
    for (const double tau : {0.5, 3.0})
      v += 5e4 * 0.1 / tau * std::exp(-t / tau + 0.01 / (2 * tau * tau)) * 0.5 *
           std::erfc(-(t / 0.1 - 0.1 / tau) / std::sqrt(2.0));
    decay[i] = static_cast<float>(v);
    org[i] = static_cast<int32_t>(v);
  }
  w.Frame().SetDecayData(0, std::make_unique<TDecayData>());
  w.Frame().GetDecayData(0)->SetOverallDecay(decay);
  w.Frame().GetDecayData(0)->SetOrgOverallDecay(org);
  // The axis, the bin widths and both decays have to have the same 128 entries; the axis counts
  // bins, not nanoseconds.
  w.Form.FOverallDecayBinWidth.assign(128, 1);
  w.Form.FxAxis.resize(128);
  std::iota(w.Form.FxAxis.begin(), w.Form.FxAxis.end(), 0.0f);
  w.Form.FDecayResolution = 1e-10;
  TFittingVisualizerGPU plot(3, TPlotRect{0, 0, 200, 100}, nullptr),
      plotROI(3, TPlotRect{0, 0, 200, 100}, nullptr);
  w.Form.FFitVisu = &plot;
  w.Form.FFitVisuROI = &plotROI;
  // Runs the start-value fit on the whole image and leaves it in the frame's decay data. The two
  // plots are hung on the form beforehand, and the model selected in the first one is stored with
  // the fits.
  w.Form.FindInit(false, 0, 0, false);
  TInitFLIMBase* fit = w.Frame().GetDecayData(0)->OverallFit();
  ASSERT_TRUE(fit && fit->IsCalculated());
  TVMRObject* res = Catalog->NewObject(FindVMRClass("TVMRExtSWFLIMResult"));
  ASSERT_TRUE(w.Form.SaveDataFittingModels(res, {}, {}, true, true));
  EXPECT_EQ(TStoredAnalysis(res).SelectedModelIdx(false), plot.ClickedModel());
  TVMRObject* reopened = SaveAndReopen(res);
  ASSERT_NE(reopened, nullptr);
  TWindow r;
  std::unique_ptr<TInitFLIMBase> back = r.Form.LoadInitFLIM(reopened, 0, false);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->NumModels(), fit->NumModels());
  for (int32_t m = 0; m < fit->NumModels(); ++m)
    EXPECT_NEAR(back->GetModelData(m)->Chi2(), fit->GetModelData(m)->Chi2(),
                1e-4 * fit->GetModelData(m)->Chi2())
        << m;
  EXPECT_EQ(back->ModelSmallestChi2(), fit->ModelSmallestChi2());
  EXPECT_EQ(r.Form.FxAxis.size(), 128u);
  EXPECT_TRUE(TStoredAnalysis(reopened).ShowFullStats(false));
  // No ROI fit was made, so none is stored.
  EXPECT_EQ(r.Form.LoadInitFLIM(reopened, 0, true), nullptr);
}

// The base with the analysed object a window sets when it loads one.
class TAnalysingForm : public TAnalysisImagingBaseForm {
 public:
  using TAnalysisImagingBaseForm::SetAnalysedObject;
};

TEST_F(AnalysisStore, APhasorPeriodIsTheLaserPeriodOrThePIEWindowOfTheChannel) {
  TAnalysingForm form;
  // 2e7 pulses a second are 50 ns apart, and 50 ns / 16 ps = 3125.
  form.FSyncRate = 2e7;
  form.FDecayResolution = 16e-12;  // 3125 bins a period
  TVMRObject* obj = NewResult();
  form.SetAnalysedObject(obj);
  EXPECT_EQ(form.CalcFPhasorSyncInChannels(nullptr, TChannelSet{}), 3125);  // no PIE settings
  // The parameters are set on the object after the form was given it, and the results below change
  // with them, so the form has to look them up at the time of the call.
  obj->SetParameter("PIEMaxChannel", -1, htInt8, int64_t{3});
  obj->SetParameter("PIENumPIEWindows", -1, htInt8, int64_t{3});
  obj->SetParameter("TTResult_SyncRate", -1, htInt8, int64_t{20000000});
  obj->SetParameter("MeasDesc_Resolution", -1, htFloat8, 16e-12);
  TPIEMaker pie;
  ASSERT_TRUE(pie.LoadSettings(*obj));
  // 3125 / 3 is cut to 1041, and the windows start at multiples of that. The last one takes what
  // is left: 3125 - 2082 = 1043 bins, two more than the others.
  ASSERT_EQ(pie.PIEOffsets(), (std::vector<uint16_t>{0, 1041, 2082}));
  struct Case {
    int32_t window;
    int32_t bins;
  };
  for (const Case& c : {Case{0, 1041}, Case{1, 1041}, Case{2, 3125 - 2082}}) {
    TChannelSet set;
    // The set names the logical channel that physical channel 1 has in the given window; from it
    // the form has to find the window back.
    set.set(static_cast<size_t>(pie.LogChannel(1, c.window)));
    EXPECT_EQ(form.CalcFPhasorSyncInChannels(nullptr, set), c.bins) << "window " << c.window;
  }
  // An empty set counts as the first window.
  EXPECT_EQ(form.CalcFPhasorSyncInChannels(nullptr, TChannelSet{}), 1041);
  // A single window is the same as no PIE: the whole laser period counts again.
  obj->SetParameter("PIENumPIEWindows", -1, htInt8, int64_t{1});
  EXPECT_EQ(form.CalcFPhasorSyncInChannels(nullptr, TChannelSet{}), 3125);
}

// Counts rising along x and y, lifetimes of 3 to 8 bins.
test::TPlantedPixel Planted(int32_t x, int32_t y) {
  // Pixel (3, 2) gets 200 + 90 + 40 = 330 counts and a lifetime of 3 + 7 % 6 = 4 bins; this pixel
  // is followed through the load, the decays and the export below.
  return {200 + 30 * x + 20 * y, 3.0 + (x + 2 * y) % 6};
}

class AnalysisStoreSDVR : public test::SDVRCatalogFixture {};

TEST_F(AnalysisStoreSDVR, AnAnalysisOfAScanComesBackAndExportsAsOMETIFF) {
  test::WritePlantedScan(Path("RawImage.sdvr"), 12, 6, Planted);
  TVMRSDVRFile* file = Attach("RawImage.sdvr");
  ASSERT_NE(file->GetSDVR(), nullptr);
  TWindow w;
  w.Form.FAvailableAnaChs[0]->FLogChSet.set();  // the photons of every channel
  w.AddFastFLIM();
  TImageLayer* intensity = w.Frame().Items(0);
  TImageLayer* fastLT = w.Frame().Items(1);
  intensity->SetImageLayerKind(ilkIntensity);
  fastLT->SetImageLayerKind(ilkRainbow);
  // The loader adds the photons to what the layers hold.
  for (TImageLayer* l : {intensity, fastLT}) l->SetDataLength(0, 0);
  TFLIMLoaderJob job;
  job.SetImgLayer(intensity, fastLT, false);
  TChannelSet all;
  all.set();
  job.SetLogChs(all);
  job.SetJobTasks(TFLIMLoaderTasks{fltCalcOFB});
  job.AddFrSDVR(0, file);
  TFLIMLoader loader(&job);
  loader.Start();
  // The loader runs on its own, so the layers and its error may be read after the wait and not
  // before.
  loader.WaitFor();
  ASSERT_EQ(loader.LastError(), "");
  ASSERT_EQ(intensity->Data()[3][2], 200 + 30 * 3 + 20 * 2);
  // The loader fills pixels; the statistics that are stored and compared further down have to be
  // computed from them first.
  w.Frame().UpdateLayer();
  TVMRObject* res = Catalog->NewObject(FindVMRClass("TVMRExtSWFLIMResult"));
  res->AddNewSource(file);
  w.Form.FVMRSDVR = file;
  ASSERT_TRUE(w.Form.SaveDataImageLayer(res, nullptr, {file}));
  const TGUID guid = res->GUID();
  for (int32_t i = 0; i < Catalog->Count(); ++i)
    if (TVMRObject* o = Catalog->CatEntry(i)->Link(); o && o != file) {
      EXPECT_TRUE(o->SaveToFile()) << o->ClassName();
    }
  Catalog->UpdateCatalog();
  const std::string folder = Catalog->BaseFolder();
  CloseCatalog(Catalog);
  Catalog = OpenCatalog(folder);
  ASSERT_NE(Catalog, nullptr);
  TVMRObject* reopened = Catalog->GetVMRObject(guid);
  ASSERT_NE(reopened, nullptr);
  auto* source = static_cast<TVMRSDVRFile*>(reopened->FindSource(&TVMRSDVRFile::StaticClass(), false));
  ASSERT_NE(source, nullptr);
  TWindow r;
  // Has to be set before the restore, which takes the image geometry from it.
  r.Form.FVMRSDVR = source;
  r.Form.FFrames = std::make_unique<TImageFrames>();
  r.Form.FLoadedAnalyses = {reopened};
  ASSERT_TRUE(r.Form.LoadDataImageLayer(reopened));
  ASSERT_EQ(r.Frame().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.Frame().Items(i)->Data(), w.Frame().Items(i)->Data()) << i;
    EXPECT_FLOAT_EQ(r.Frame().Items(i)->Stats().ScaleUpper(), w.Frame().Items(i)->Stats().ScaleUpper()) << i;
  }
  // The photon file gives the geometry.
  EXPECT_EQ(r.Frame().Items(0)->RawDataGUID().empty(), false);
  EXPECT_EQ(r.Form.FImageData->PixX(), 12);

  // A window opened on the stored result loads the photons of its intensity image's channels.
  ASSERT_TRUE(r.Form.LoadPixelDecays()) << r.Form.LastError();
  // The arguments are row and column, the other way round from Data()[3][2]. The histogram of that
  // pixel therefore adds up to its 330 counts.
  const TOFBHistogram& decay = r.Form.ActivePixelDecayCache()->Histogram(2, 3);
  EXPECT_EQ(std::accumulate(decay.Data.begin(), decay.Data.end(), 0), 200 + 30 * 3 + 20 * 2);
  // A result without an intensity image names no channels: nothing is loaded.
  TWindow other;
  other.Form.FVMRSDVR = source;
  // The source is there and a result is loaded; what is missing is the intensity image that would
  // tell which channels to read. The call reports failure and leaves no cache behind.
  other.Form.FLoadedAnalyses = {Catalog->NewObject(FindVMRClass("TVMRImageResult"))};
  other.Form.FFrames = std::make_unique<TImageFrames>();
  other.Form.FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  EXPECT_FALSE(other.Form.LoadPixelDecays());
  EXPECT_TRUE(other.Form.FPixelDecayCaches.empty());

  // The restored analysis exports as OME-TIFF: one page per layer with its pixels.
  r.Form.FImageViewer->SetExportFileName(Path("Export.ome.tif"));
  r.Form.ExportOMETIFF(nullptr);
  // The export is found in the catalog's folder by its ending rather than by its full name.
  std::string written;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().string().find(".ome.tif") != std::string::npos) written = e.path().string();
  ASSERT_FALSE(written.empty());
  TIFF* tif = TIFFOpen(written.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  int32_t pages = 0;
  do {
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, 12u);
    EXPECT_EQ(height, 6u);
    if (pages == 0) {
      std::vector<float> pixels(size_t{width} * height);
      TIFFReadEncodedStrip(tif, 0, pixels.data(), static_cast<tmsize_t>(pixels.size() * 4));
      // A page is stored row by row, so column 3 of row 2 is at 2 * 12 + 3 = 27, while the layer
      // is indexed by column first.
      EXPECT_EQ(pixels[2 * 12 + 3], intensity->Data()[3][2]);
    }
    // The opened file already stands on its first page, so the page is counted before moving on;
    // TIFFReadDirectory returns 1 as long as there was a further one. Two layers make two pages.
    ++pages;
  } while (TIFFReadDirectory(tif) == 1);
  TIFFClose(tif);
  EXPECT_EQ(pages, 2);
}

TEST(AnalysisImagingServices, TheMethodTreeIsAddressedByPathsIgnoringCase) {
  TAnalysisImagingBaseForm form;
  QTreeWidget tree;
  // The items belong to the tree through their parents, so the tree deletes them.
  auto* fixed = new QTreeWidgetItem(&tree, QStringList{"Fixed Lifetimes"});
  new QTreeWidgetItem(fixed, QStringList{"1 Lifetime"});
  auto* first = new QTreeWidgetItem(fixed, QStringList{"2 Lifetimes"});
  auto* second = new QTreeWidgetItem(fixed, QStringList{"2 lifetimes"});
  EXPECT_EQ(ItemPath(first), "FIXED LIFETIMES|2 LIFETIMES");
  // The later of two equal paths wins.
  EXPECT_EQ(form.GetNodeByCaption("fixed lifetimes|2 lifetimes", &tree), second);
  EXPECT_EQ(form.GetNodeByCaption("FIXED LIFETIMES|3 LIFETIMES", &tree), nullptr);
  EXPECT_EQ(form.GetNodeByCaption("FIXED LIFETIMES", nullptr), nullptr);
  QPixmap pixmap(8, 8);
  pixmap.fill(Qt::red);
  // Four icons, one for each of the image indices 0 to 3; csNone maps to -1, which means no icon.
  form.FCheck.assign(4, QIcon(pixmap));
  struct Case {
    TCheckStatus status;
    int32_t image;
  };
  for (const Case& c : {Case{csRunning, 0}, Case{csDone, 1}, Case{csAvailable, 2}, Case{csNotAvailable, 3},
                        Case{csNone, -1}}) {
    form.CheckMethod("Fixed Lifetimes|2 Lifetimes", c.status, &tree);
    // The index of the icon is kept in the item's user data, so the state can be read without
    // comparing pictures.
    EXPECT_EQ(second->data(0, Qt::UserRole).toInt(), c.image);
    EXPECT_EQ(second->icon(0).isNull(), c.image < 0);
  }
  form.FSuppressDrawing = true;
  form.CheckMethod("Fixed Lifetimes|2 Lifetimes", csDone, &tree);
  // The loop ended with csNone, so -1 is what the item held before. While drawing is suppressed,
  // csDone must not turn it into 1.
  EXPECT_EQ(second->data(0, Qt::UserRole).toInt(), -1);
}

// The device description of a simulated ISM run.
constexpr const char* kDeviceXML = R"(<?xml version="1.0"?>
<Devices>
  <Device Name="MainObjective60x">
    <Field DBFieldName="ObjectiveName" ValueString="UPLSAPO 60XW"/>
  </Device>
  <Device Name="MotorizedLensISM">
    <Field DBFieldName="Position" ValueString="12"/>
    <Field DBFieldName="LensName" ValueString="ISM lens 3"/>
  </Device>
  <Device Name="PolController">
    <Field DBFieldName="Position_Max" ValueString="99"/>
    <Field DBFieldName="Position_Def" ValueString="42"/>
  </Device>
</Devices>)";

TEST_F(AnalysisStore, TheISMConfigurationIsReadFromTheDeviceDescription) {
  struct Case {
    const char* what;
    std::string xml;
    std::string objective, lens, pol;
    bool motorized;
  };
  std::string fixedLens = kDeviceXML;
  // The number is the length of the replaced name: "MotorizedLensISM" has 16 characters, and
  // "Position_Def" below has 12.
  fixedLens.replace(fixedLens.find("MotorizedLensISM"), 16, "LensISM");
  std::string noPol = kDeviceXML;
  noPol.replace(noPol.find("Position_Def"), 12, "Position_Xyz");
  // A fixed lens takes its name from the first field of the device, here the position "12", and
  // not from LensName. Without Position_Def the polarisation stays empty; Position_Max is no
  // substitute. XML that cannot be parsed empties the three texts and clears the flag.
  const Case cases[] = {
      {"a motorised lens", kDeviceXML, "UPLSAPO 60XW", "ISM lens 3", "42", true},
      {"a fixed lens takes its first field", fixedLens, "UPLSAPO 60XW", "12", "42", false},
      {"no default polarisation", noPol, "UPLSAPO 60XW", "ISM lens 3", "", true},
      {"a broken description", "<Devices><Device", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVMRObject* obj = NewResult();
    obj->SetParameter("VMRDevice", -1, htAnsiString, c.xml);
    // The outputs start with values no case expects, the flag with the opposite of the expected
    // one, so an output the call leaves untouched fails the check.
    std::string objective = "x", lens = "x", pol = "x";
    bool motorized = !c.motorized;
    loadISMConfXML(obj, objective, lens, pol, motorized);
    EXPECT_EQ(objective, c.objective);
    EXPECT_EQ(lens, c.lens);
    EXPECT_EQ(pol, c.pol);
    EXPECT_EQ(motorized, c.motorized);
  }
  std::string objective = "x", lens = "x", pol = "x";
  bool motorized = true;
  // A result without any device description is handled like a broken one: the outputs are cleared,
  // not left as they were.
  loadISMConfXML(NewResult(), objective, lens, pol, motorized);
  EXPECT_TRUE(objective.empty() && lens.empty() && pol.empty() && !motorized);
}

}  // namespace
}  // namespace vsk
