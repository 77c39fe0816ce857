// The imaging helper functions on tiny layers: the binned anisotropy and FRET images, fit masks
// and ranges, the interface look-up, the colours of the lifetime scale, ROI averages, the
// clustering start, layers set up from per-pixel photon files and the default layer properties.

#include "ui/image/ImagingHelperFunctions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "analysis/ClusterThread.h"
#include "analysis/ImageClustering.h"
#include "ui/plot/Histogrammer.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "fitting/InitFLIM.h"
#include "foundation/ColorSchemes.h"
#include "tests/data/CatalogFixture.h"
#include "ui/image/ImageFrames.h"

namespace vsk {
namespace {

// A quiet NaN with its sign bit set. It is compared as bits because a NaN is not equal even to
// itself.
constexpr uint32_t kNaNBits = 0xFFC00000;

// A frame that owns the layers of the interface's analysis index, in order.
struct TItfFrame {
  // Owns the layers, indices and interfaces; the pointers that Make returns and stores are valid
  // only as long as this frame.
  TImageFrame Frame;
  // Points to the interface made last, so the order of Make calls decides what a test finds here.
  TImgAnaITF* Itf = nullptr;
  template <class T>
  T* Make(int32_t anaIdx, int32_t layers, int32_t w, int32_t h, float fill = 0) {
    auto itf = std::make_unique<T>(anaIdx);
    auto index = std::make_unique<TAnalysisIndex>();
    for (int32_t i = 0; i < layers; ++i) {
      auto layer = std::make_unique<TImageLayer>();
      layer->SetDataLength(w, h);
      for (auto& col : layer->Data()) std::fill(col.begin(), col.end(), fill);
      // The index keeps a plain pointer, taken before the move in the next statement hands the
      // layer to the frame and empties the local pointer.
      index->FParameterLayers.push_back(layer.get());
      Frame.Add(std::move(layer));
    }
    itf->SetLayerIndex(index.get());
    Frame.FIndex.push_back(std::move(index));
    // Must be read before the move below, after which itf is null.
    T* raw = itf.get();
    Frame.FImgAnaITFList.push_back(std::move(itf));
    Itf = raw;
    return raw;
  }
};

// Takes a plain function pointer, so only lambdas without captures can be passed.
void Fill(TImageLayer* layer, float (*f)(int32_t, int32_t)) {
  for (int32_t x = 0; x < layer->Width(); ++x)
    for (int32_t y = 0; y < layer->Height(); ++y) layer->Data()[x][y] = f(x, y);
}

TEST(ImagingHelper, AnisotropyOfBinnedBlocksLeavesTheRestAndGivesNaNForZeroDenominators) {
  TItfFrame f;
  auto* a = f.Make<TStStAnisotropy>(0, 3, 5, 5, -7.0f);
  // Blocks of 2 x 2 fit twice into 5 pixels, so column 4 and row 4 belong to no full block and
  // must keep the fill value -7.
  a->SetPixBinning(2);
  a->BkgrIntensPara = 1;
  a->BkgrIntensPerp = 1;
  a->GFactor = 1.5;
  a->CorrL1 = 0.1;
  a->CorrL2 = 0.05;
  Fill(a->GetPara(), [](int32_t x, int32_t y) { return float(3 + x + 2 * y); });
  Fill(a->GetPerp(), [](int32_t x, int32_t) { return x < 2 ? 1.0f : 2.0f; });
  // The block (0, 1) has P = S = 0 after the backgrounds: a zero denominator.
  for (int32_t x = 0; x < 2; ++x)
    for (int32_t y = 2; y < 4; ++y) a->GetPara()->Data()[x][y] = 1;
  CalcAnisoLayer(a);
  const auto& r = a->GetAniso()->Data();
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r[4][i], -7.0f) << "column 4 stays, row " << i;
    EXPECT_EQ(r[i][4], -7.0f) << "row 4 stays, column " << i;
  }
  // Block (1, 0): para 5, 6, 7, 8 and perp 2: P = 5.5, S = 1.
  const double G = 1.5, P = 5.5, S = 1.0;
  // The means less background are 6.5 - 1 = 5.5 and 2 - 1 = 1. With G x P = 8.25 this gives 7.25 /
  // (0.85 x 8.25 + 1.7) = 7.25 / 8.7125, about 0.832, for all four pixels of the block.
  const float expected = float((G * P - S) / ((1 - 3 * 0.05) * G * P + (2 - 3 * 0.1) * S));
  for (int32_t x = 2; x < 4; ++x)
    for (int32_t y = 0; y < 2; ++y) EXPECT_FLOAT_EQ(r[x][y], expected);
  for (int32_t x = 0; x < 2; ++x)
    for (int32_t y = 2; y < 4; ++y) EXPECT_EQ(std::bit_cast<uint32_t>(r[x][y]), kNaNBits);
}

TEST(ImagingHelper, FRETOfBinnedBlocksUsesTheBlockMeans) {
  TItfFrame f;
  auto* fr = f.Make<TStStFRET>(0, 3, 4, 2);
  fr->SetPixBinning(2);
  fr->BkgrAcc = 2;
  fr->BkgrDon = 1;
  fr->CrossTalk = 0.1;
  fr->DirExc = 0.5;
  fr->GammaStSt = 0.8;
  Fill(fr->GetAemDex(), [](int32_t x, int32_t y) { return float(10 + x + y); });
  Fill(fr->GetDemDex(), [](int32_t x, int32_t) { return x < 2 ? 21.0f : 1.0f; });
  // The second block's acceptor mean 11.5 + 2 ... chosen so that c + gamma * Dn = 0 is not hit.
  CalcFRETLayer(fr);
  const auto& e = fr->GetFRET()->Data();
  // The expected formula, with the direct excitation 0.5 and the crosstalk 0.1 written out. Both
  // arguments are block means with the background already taken off.
  auto efficiency = [](double a, double dn) {
    const double c = a - 0.5 - 0.1 * dn;
    return float(c / (c + 0.8 * dn));
  };
  for (int32_t y = 0; y < 2; ++y) {
    // Left block: the acceptor values 10, 11, 11, 12 average 11, less 2 is 9, and the donor is 21
    // - 1 = 20. So c = 9 - 0.5 - 2 = 6.5 and the efficiency is 6.5 / 22.5, about 0.289.
    EXPECT_FLOAT_EQ(e[0][y], efficiency(11 - 2, 20));
    EXPECT_FLOAT_EQ(e[1][y], efficiency(11 - 2, 20));
    // In the right block the donor is 1 - 1 = 0, so c = 11 - 0.5 = 10.5 stands alone in the
    // denominator and the efficiency is 1.
    EXPECT_FLOAT_EQ(e[2][y], efficiency(13 - 2, 0));
    EXPECT_FLOAT_EQ(e[3][y], efficiency(13 - 2, 0));
  }
  // Nothing happens without one of the three layers.
  fr->LayerIndex()->FParameterLayers.pop_back();
  fr->GetFRET()->Data()[0][0] = 42;
  CalcFRETLayer(fr);
  EXPECT_EQ(fr->GetFRET()->Data()[0][0], 42);
  CalcFRETLayer(nullptr);
  CalcAnisoLayer(nullptr);
}

TEST(ImagingHelper, MaskFromRangeIsUsableOnlyWithTwoBinsInside) {
  std::vector<float> t(128);
  for (size_t i = 0; i < t.size(); ++i) t[i] = 0.1f * float(i);
  // The limits are inclusive and the bins lie 0.1 apart: 1.05 to 5.05 takes bin 11 at 1.1 through
  // bin 50 at 5.0.
  struct TCase {
    float Lower, Upper;
    bool Usable;
    int32_t First, Last;  // the bins inside, -1 for none
  } cases[] = {
      {1.05f, 5.05f, true, 11, 50},  {-1.0f, 100.0f, true, 0, 127},
      {5.1f, 1.0f, false, -1, -1},    // lower above upper: nothing inside
      {20.0f, 30.0f, false, -1, -1},  // beside the axis
      {2.0f, 2.05f, false, 20, 20},   // one bin
  };
  for (const TCase& c : cases) {
    std::vector<int32_t> mask;
    // The initialiser gives the upper limit first, the reverse of the order in TCase.
    EXPECT_EQ(calcMaskFromRange(t, mask, {c.Upper, c.Lower}), c.Usable) << c.Lower << " " << c.Upper;
    ASSERT_EQ(mask.size(), 128u);
    for (int32_t i = 0; i < 128; ++i)
      EXPECT_EQ(mask[size_t(i)], c.First >= 0 && i >= c.First && i <= c.Last ? 1 : 0)
          << c.Lower << " bin " << i;
    // The way back is tried only for usable masks. It returns the positions of the outer bins, 1.1
    // and 5.0, and not the limits 1.05 and 5.05 that made the mask.
    if (!c.Usable || c.First < 0) continue;
    TFitRange back;
    calcRangeFromMask(t, mask, back);
    EXPECT_EQ(back.LowerLimit, t[size_t(c.First)]);
    EXPECT_EQ(back.UpperLimit, t[size_t(c.Last)]);
  }
  TFitRange empty;
  // An empty mask gives the last axis value as lower limit and 0 as upper. The limits are crossed,
  // and such a range again selects no bin.
  calcRangeFromMask(t, std::vector<int32_t>(128, 0), empty);
  EXPECT_EQ(empty.LowerLimit, t[127]);
  EXPECT_EQ(empty.UpperLimit, 0);
}

TEST(ImagingHelper, InterfaceLookUpTakesDerivedClassesAndTheAnalysisNumber) {
  TItfFrame f;
  // Shares analysis number 0 with the FRET interface and comes first in the list, so the look-up
  // for number 0 below must also test the class.
  f.Make<TFastFLIM>(0, 2, 2, 2);
  auto* flim1 = f.Make<TFLIM>(1, 1, 2, 2);
  auto* fret0 = f.Make<TLTFRET>(0, 1, 2, 2);
  EXPECT_EQ(GetAnaInterface(&f.Frame, TFLIM::StaticClass(), 1), flim1);
  // The class exists only under number 1; a matching class with another number is not taken.
  EXPECT_EQ(GetAnaInterface(&f.Frame, TFLIM::StaticClass(), 0), nullptr);
  // Asking for the base class finds the derived TLTFRET and passes over the fast-FLIM interface
  // with the same number.
  EXPECT_EQ(GetAnaInterface(&f.Frame, TFitterAnaITF::StaticClass(), 0), fret0);
  EXPECT_EQ(GetAnaInterface<TFitterAnaITF>(&f.Frame, 1), flim1);
  EXPECT_EQ(GetAnaIdx(&f.Frame, TFLIM::StaticClass(), 1), flim1->LayerIndex());
  EXPECT_EQ(GetAnaIdx(&f.Frame, TPhasor::StaticClass(), 0), nullptr);
  EXPECT_EQ(GetAnaInterface(nullptr, TFLIM::StaticClass(), 1), nullptr);
}

TEST(ImagingHelper, IndexColoursSpanTheLifetimeScaleWithAtLeastOneAsMaximum) {
  MakeColors(0);
  // A count of 1 would make the top index 0, so the scale maximum is held at 1. Otherwise it is
  // the count less one: index 2 of 5 is coloured as 2 on a scale of 4.
  EXPECT_EQ(IndexToColor(0, 1), LTToColor(0, 1));
  EXPECT_EQ(IndexToColor(0, 2), LTToColor(0, 1));
  EXPECT_EQ(IndexToColor(1, 2), LTToColor(1, 1));
  EXPECT_EQ(IndexToColor(2, 5), LTToColor(2, 4));
  EXPECT_NE(IndexToColor(0, 2), IndexToColor(1, 2));
}

TEST(ImagingHelper, ROIAveragesCoverEveryLayerOfLoadedFramesOnly) {
  TImageFrames frames;
  auto makeFrame = [&](bool loaded, float base) {
    auto frame = std::make_unique<TImageFrame>();
    for (int32_t l = 0; l < 2; ++l) {
      auto layer = std::make_unique<TImageLayer>();
      layer->SetDataLength(3, 4);
      // Each layer lies 10 above the one before, so a mix-up of layers shows in the averages.
      for (int32_t x = 0; x < 3; ++x)
        for (int32_t y = 0; y < 4; ++y) layer->Data()[x][y] = base + 10 * l + x + 3 * y;
      frame->Add(std::move(layer));
    }
    frame->SetHasBeenLoaded(loaded);
    return frames.Add(std::move(frame));
  };
  makeFrame(true, 0);
  makeFrame(false, 100);
  TBoolMatrix mask(3, std::vector<bool>(4, false));
  mask[1][1] = mask[2][3] = true;  // values 4 and 11 on layer 0
  // ROI 0 covers two pixels with the mean (4 + 11) / 2 = 7.5, and 17.5 on layer 1. ROI 1 is empty
  // and its average must be 0, not a division by zero.
  frames.SetROIMask(mask, 0);
  frames.SetROIMask(TBoolMatrix(3, std::vector<bool>(4, false)), 1);
  // A mark on the frame that is not loaded; if the call visited this frame, the -1 would be
  // replaced.
  frames.Items(1)->Items(0)->SetROIAvgValue(0, -1);
  LoadROILayersAvgVal(&frames, 0);
  LoadROILayersAvgVal(&frames, 1);
  EXPECT_DOUBLE_EQ(frames.Items(0)->Items(0)->GetROIAvgValue(0), 7.5);
  EXPECT_DOUBLE_EQ(frames.Items(0)->Items(1)->GetROIAvgValue(0), 17.5);
  EXPECT_DOUBLE_EQ(frames.Items(0)->Items(1)->GetROIAvgValue(1), 0);
  EXPECT_DOUBLE_EQ(frames.Items(1)->Items(0)->GetROIAvgValue(0), -1) << "an unloaded frame is skipped";
  LoadROILayersAvgVal(nullptr, 0);
}

// A frame with a lifetime fit of `fitExp` components and the fast-FLIM layers of channel 0.
struct TClusterFrame : TItfFrame {
  TClusterFrame(int32_t frameExp, int32_t fitExp, int32_t w, int32_t h) {
    Make<TFastFLIM>(0, 2, w, h, 1.0f);
    // Made after the fast-FLIM interface, so Itf points to the lifetime fit, which the clustering
    // test relies on.
    auto* flim = Make<TFLIM>(0, fitExp + 4, w, h);
    flim->SetNumExp(fitExp);
    for (int32_t i = 0; i < fitExp; ++i) {
      TImageLayer* amp = flim->GetAmp(i);
      for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) amp->Data()[x][y] = float((x * 7 + y * 3 + i * 5) % 11);
      // Must follow the filling: the clustering test compares the means it gets with these
      // statistics.
      amp->UpdateStats(nullptr, nullptr);
    }
    // Given apart from fitExp so that a test can make the frame and the fit disagree.
    Frame.SetNumExp(frameExp);
    // Only channel 0 gets an overall fit, so a request for channel 1 finds none.
    auto decays = std::make_unique<TDecayData>();
    decays->SetOverallFit(std::make_unique<TInitFLIM>());
    Frame.SetDecayData(0, std::move(decays));
  }
};

TEST(ImagingHelper, ClusteringAsksOneClusterMoreAndSamplesAboutTenThousandPixels) {
  struct TCase {
    int32_t W, H, Sampling;
  } cases[] = {{64, 64, 1}, {320, 320, 10}};
  // The sampling step is the pixel count over 10000, at least 1: 320 x 320 = 102400 gives 10, and
  // 64 x 64 = 4096 gives 1.
  for (const TCase& c : cases) {
    TClusterFrame f(2, 2, c.W, c.H);
    std::unique_ptr<TClusterThread> thread = ClusterDecays(&f.Frame, 0, 2, 5);
    ASSERT_NE(thread, nullptr);
    // The thread is told to stop and waited for before its fields are read, since a running thread
    // could still change them. The test looks at the prepared input, not at a clustering result.
    thread->DoAborted();
    thread->WaitFor();
    // The call asked for 2 to 5 clusters; both limits are raised by one.
    EXPECT_EQ(thread->NumClustersMin, 3);
    EXPECT_EQ(thread->NumClustersMax, 6);
    EXPECT_EQ(thread->FSampling, c.Sampling);
    EXPECT_EQ(thread->FNumPixels, c.W * c.H);
    ASSERT_EQ(thread->FAmpMat.size(), size_t(c.W * c.H));
    // Row x + w * y, column j: amplitude j at [x][y].
    EXPECT_EQ(thread->FAmpMat[size_t(3 + c.W * 2)][1], float((3 * 7 + 2 * 3 + 5) % 11));
    EXPECT_EQ(thread->FAmpMean[1], f.Itf->LayerIndex()->FParameterLayers[2]->Stats().ScaleMean());
    EXPECT_NE(thread->InitFLIM, nullptr);
  }
}

TEST(ImagingHelper, ClusteringNeedsAFitWhoseComponentsAreTheFrames) {
  // The frame has three components and its fit two, so no thread is created.
  TClusterFrame mismatch(3, 2, 8, 8);
  EXPECT_EQ(ClusterDecays(&mismatch.Frame, 0, 2, 5), nullptr);
  TClusterFrame other(2, 2, 8, 8);
  EXPECT_EQ(ClusterDecays(&other.Frame, 1, 2, 5), nullptr) << "no fit of channel 1";
  EXPECT_EQ(ClusterDecays(nullptr, 0, 2, 5), nullptr);
}

TEST(ImagingHelper, HistogrammerCopyKeepsParametersWeightingAndCorrelogramSwitches) {
  THistogrammer src("src"), dst("dst");
  TGetValue value = [](THistogrammer*, int32_t, int32_t idx, double& v) { v = idx; };
  // The two parameters differ in axis, index, range, bins and flags, so a copy that mixes them up
  // fails.
  src.AddParameter("tau", 3, 0, 5, 50, value, axX, false, true, "ns", 0x00FF00, true);
  src.AddParameter("A", 4, 1, 9, 20, value, axY, true, false, "Cnts", 0x0000FF, false);
  src.AddWeighting(7, value);
  src.SetNumValues(12);
  src.SetSmoothingInChannels(1.5);
  src.SetEnabled(0, 0, true);
  // Already in the target before the copy; the count of one x parameter below shows that it is
  // replaced and not added to.
  dst.AddParameter("old", 1, 0, 1, 2, value, axX, false, false, "", 0, false);
  CopyHistogrammer(&src, &dst);
  ASSERT_EQ(dst.GetNumX(), 1);
  ASSERT_EQ(dst.GetNumY(), 1);
  const THistogramParameter& x = *dst.GetXPar(0);
  EXPECT_EQ(x.FName, "tau");
  EXPECT_EQ(x.FParIdx, 3);
  EXPECT_EQ(x.NumBins(), 50);
  EXPECT_EQ(x.FParUnit, "ns");
  EXPECT_EQ(x.FColor, 0x00FF00);
  EXPECT_TRUE(x.FGlobalBinning);
  EXPECT_FALSE(x.FIsInteger) << "the copy is never an integer parameter";
  EXPECT_EQ(dst.GetYPar(0)->FName, "A");
  EXPECT_TRUE(dst.GetYPar(0)->FDefaultBinning);
  EXPECT_EQ(dst.GetNumValues(), 12);
  EXPECT_DOUBLE_EQ(dst.SmoothingInChannels(), 1.5);
  // The weighting is checked through its record, as it is not one of the x or y parameters.
  EXPECT_TRUE(dst.GetWeightRecord().IsSet);
  EXPECT_EQ(dst.GetWeightRecord().ParIndex, 7);
  EXPECT_TRUE(dst.GetEnabled(0, 0));
}

TEST(ImagingHelper, DefaultLayerPropertiesByKind) {
  // One row per kind. The RGB kind shares name and unit with the intensity kind and differs only
  // in its decimals and analysis name.
  struct TCase {
    TImageLayerKind Kind;
    const char *Name, *Unit, *Prefix;
    float OoM;
    int32_t Decimals;
    const char* Ana;
  } cases[] = {
      {ilkRainbow, "Fast Lifetime", "s", "n", 1e-9f, 2, "0@Fast LT"},
      {ilkIntensity, "Intensity", "Cnts", "", 1, 0, "0@Fast LT"},
      {ilkRGB, "Intensity", "Cnts", "", 1, 1, "0@Intensity"},
  };
  for (const TCase& c : cases) {
    TImageLayer layer;
    // Binning and colour get values of their own first, to show that the call resets them to 1 and
    // white.
    layer.SetBinning(4);
    layer.SetColor(0x123456);
    SetDefaultLayerProps(&layer, c.Kind);
    EXPECT_EQ(layer.Name(), c.Name);
    EXPECT_EQ(layer.DataUnit(), c.Unit);
    EXPECT_EQ(layer.DataPrefix(), c.Prefix);
    EXPECT_FLOAT_EQ(layer.DataOrderOfMagnitude(), c.OoM);
    EXPECT_EQ(layer.DataDecimals(), c.Decimals);
    EXPECT_EQ(layer.AnaDispName(), c.Ana);
    EXPECT_EQ(layer.Binning(), 1);
    EXPECT_EQ(layer.Color(), 0xFFFFFF);
    EXPECT_EQ(layer.ImageLayerKind(), c.Kind);
  }
  SetDefaultLayerProps(nullptr, ilkRGB);
}

class SDVRLayerTest : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
    // The catalogue creates the file and hands out a plain pointer, so the fixture does not delete
    // it.
    File = Catalog->NewObject<TVMRSDVRFile>();
  }
  // Index -1 stands for a tag without an index; the series tags use 0 and 1 for their dimensions.
  void Set(const char* tag, int32_t idx, THeaderTypes type, const TVarValue& v) {
    File->SetParameter(tag, idx, type, v);
  }
  TVMRCatalog* Catalog = nullptr;
  TVMRSDVRFile* File = nullptr;
};

TEST_F(SDVRLayerTest, GeometryFromTheTagsWithTheirDefaults) {
  TImageLayer bare;
  // Without tags the layer becomes a single pixel with resolution 1, while the frame number comes
  // from the argument.
  LoadSDVRDataBasic(3, &bare, File);
  EXPECT_EQ(bare.Width(), 1);
  EXPECT_EQ(bare.Height(), 1);
  EXPECT_FLOAT_EQ(bare.PixelResolution(), 1.0f);
  EXPECT_EQ(bare.FrameNumber(), 3);

  Set("ImgHdr_X0", -1, htFloat8, 1.5);
  // The sample position is added to the image offset: 1.5 + 10 = 11.5. No such tag is set for y,
  // so Y0 stays at -2.
  Set("ImgSamplePosX", -1, htFloat8, 10.0);
  Set("ImgHdr_Y0", -1, htFloat8, -2.0);
  Set("ImgHdr_PixX", -1, htInt8, int64_t{6});
  Set("ImgHdr_PixY", -1, htInt8, int64_t{4});
  Set("ImgHdr_PixResol", -1, htFloat8, 0.25);
  Set("File_GUID", -1, htAnsiString, std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  TImageLayer layer;
  LoadSDVRDataBasic(0, &layer, File);
  EXPECT_FLOAT_EQ(layer.X0(), 11.5f);
  EXPECT_FLOAT_EQ(layer.Y0(), -2.0f);
  EXPECT_EQ(layer.Width(), 6);
  EXPECT_EQ(layer.Height(), 4);
  EXPECT_FLOAT_EQ(layer.PixelResolution(), 0.25f);
  EXPECT_EQ(layer.RawDataGUID(), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST_F(SDVRLayerTest, ZStackSeriesParameterFollowsTheFrameNumber) {
  Set("ImgHdr_StackDesc", -1, htInt8, int64_t{0});
  Set("ImgHdr_Z0", -1, htFloat8, 2.0);
  Set("ImgHdr_PixResolZ", -1, htFloat8, 0.5);
  // Frame 4 lies at 2.0 + 4 x 0.5 = 4.0. A negative frame number stays at the start, 2.0, and does
  // not step back to 1.5.
  for (const auto& [frame, z] : {std::pair{4, 4.0f}, std::pair{-1, 2.0f}}) {
    TImageLayer layer;
    LoadSDVRDataBasic(frame, &layer, File);
    ASSERT_EQ(layer.SeriesParameter().size(), 1u);
    EXPECT_EQ(layer.SeriesParameter()[0].Name, "Z-Position");
    EXPECT_FLOAT_EQ(layer.SeriesParameter()[0].Value, z);
    EXPECT_EQ(layer.SeriesParameter()[0].VUnit, "µm");
  }
}

TEST_F(SDVRLayerTest, TwoDimensionalSeriesTakeTheirLabelsOrTheMendedPair) {
  Set("SeriesDimension", -1, htInt8, int64_t{2});
  // The identifiers are themselves tag names: the value of the first dimension is read from the
  // tag PosX set below.
  Set("SeriesIdent", 0, htAnsiString, std::string("PosX"));
  Set("SeriesIdent", 1, htAnsiString, std::string("PosY"));
  Set("SeriesIdentUnit", 0, htAnsiString, std::string("mm"));
  Set("SeriesIdentUnit", 1, htAnsiString, std::string("mm"));
  Set("PosX", -1, htFloat8, 1.25);
  Set("PosY", -1, htFloat8, -3.5);
  // Only one label is filled, and with the name of the other axis. The call then puts both names
  // in order, fills the layer and returns true.
  Set("SeriesLabel", 0, htAnsiString, std::string("Y-Position"));
  Set("SeriesLabel", 1, htAnsiString, std::string());
  TImageLayer mended;
  EXPECT_TRUE(LoadSDVRSeriesParFix2D(&mended, File));
  ASSERT_EQ(mended.SeriesParameter().size(), 2u);
  EXPECT_EQ(mended.SeriesParameter()[0].Name, "X-Position");
  EXPECT_EQ(mended.SeriesParameter()[1].Name, "Y-Position");
  EXPECT_FLOAT_EQ(mended.SeriesParameter()[0].Value, 1.25f);
  EXPECT_FLOAT_EQ(mended.SeriesParameter()[1].Value, -3.5f);
  EXPECT_EQ(mended.SeriesParameter()[1].VUnit, "mm");

  Set("SeriesLabel", 0, htAnsiString, std::string("Tile X"));
  Set("SeriesLabel", 1, htAnsiString, std::string("Tile Y"));
  TImageLayer stored;
  // With both labels present the function returns false, and the general loader takes over with
  // the stored labels.
  EXPECT_FALSE(LoadSDVRSeriesParFix2D(&stored, File));
  LoadSDVRSeriesParameter(&stored, File);
  ASSERT_EQ(stored.SeriesParameter().size(), 2u);
  EXPECT_EQ(stored.SeriesParameter()[0].Name, "Tile X");
  EXPECT_EQ(stored.SeriesParameter()[1].Name, "Tile Y");
  EXPECT_FLOAT_EQ(stored.SeriesParameter()[1].Value, -3.5f);
}

TEST_F(SDVRLayerTest, ImageObjectsGiveNameUnitsKindAndTheResultGUID) {
  auto* intensity = Catalog->NewObject<TVMRIntensityImage>();
  intensity->SetName("Intensity Ch1");
  intensity->SetVUnit("Cnts");
  // Prefix, factor, decimals and binning differ from the defaults of an intensity layer, so the
  // checks show that they come from the image object.
  intensity->SetPrefix("k");
  intensity->SetFactor(1000);
  intensity->SetDecimals(1);
  intensity->SetPixelBinning(2);
  auto* lifetime = Catalog->NewObject<TVMRFastLTImage>();
  const TGUID guid = NewGUID();
  TImageLayer a, b;
  // Set to black first, so the white found later must have been written by the load.
  a.SetColor(0);
  LoadSDVRData(1, &a, File, intensity, guid);
  LoadSDVRData(1, &b, File, lifetime, guid);
  EXPECT_EQ(a.Name(), "Intensity Ch1");
  EXPECT_EQ(a.DataUnit(), "Cnts");
  EXPECT_EQ(a.DataPrefix(), "k");
  EXPECT_FLOAT_EQ(a.DataOrderOfMagnitude(), 1000);
  EXPECT_EQ(a.DataDecimals(), 1);
  EXPECT_EQ(a.Binning(), 2);
  EXPECT_EQ(a.Color(), 0xFFFFFF);
  EXPECT_EQ(a.ImageLayerKind(), ilkIntensity);
  EXPECT_EQ(a.AnaDispName(), "0@Fast LT");
  EXPECT_EQ(a.ResultFileGUID(), GUIDToString(guid));
  EXPECT_EQ(a.FrameNumber(), 1);
  // The layer kind follows from the class of the image object: the fast lifetime image gives the
  // rainbow kind, the intensity image the intensity kind.
  EXPECT_EQ(b.ImageLayerKind(), ilkRainbow);
  EXPECT_EQ(b.AnaDispName(), "0@Fast LT");
}

}  // namespace
}  // namespace vsk
