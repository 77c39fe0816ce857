// The intensity-FRET and anisotropy windows on the offscreen platform: the channel roles of an
// opening, the refusals, the live load that recomputes the main quantity, the corrections of
// both windows, the histograms' ranges and pixel filters, a range that becomes an image ROI, the
// save that a new process reopens, and a close that comes while a live load runs.

#include "ui/image/gui/StStAnisoAnalysisWin.h"
#include "ui/image/gui/StStFRETAnalysisWin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>

#include "data/ROIElement.h"
#include "data/VMRBitmap.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/ColorSchemes.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "help/gui/HelpFrame.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Histogrammer.h"
#include "ui/plot/Marker.h"

namespace vsk {
namespace {

using TPlane = std::function<float(int32_t x, int32_t y)>;

constexpr const char* kChildFolder = "VSK_STST_REOPEN_FOLDER";

// A few photons per pixel, so that the loader has decays to sum without a large file.
test::TPlantedPixel Sparse(int32_t x, int32_t y) {
  return {4 + (x + y) % 3, (x + y) % 2 ? 16.0 : 4.0};
}

class StStAnalysisWinTest : public test::SDVRCatalogFixture {
 protected:
  void SetUp() override {
    test::SDVRCatalogFixture::SetUp();
    Catalog = NewCatalog("Sample A");
    MakeColors(ColorSchemeIndex());
    test::StartFitGPU();
    ASSERT_NE(OpenCLDevice(), nullptr);
    TAnalysisImagingBaseForm::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
  }
  void TearDown() override {
    TAnalysisImagingBaseForm::ShowMessage() = nullptr;
    test::SDVRCatalogFixture::TearDown();
  }

  // The per-pixel photon file with its analysis channels (all on detector 0), named as given.
  TVMRSDVRFile* PhotonFile(const std::vector<std::string>& Names, int32_t W, int32_t H,
                           const std::function<test::TPlantedPixel(int32_t, int32_t)>& Plant = Sparse) {
    const std::string name = "RawImage" + std::to_string(++FileCount) + ".sdvr";
    test::TSDVRTags tags{{"AnaChCount", -1, static_cast<int64_t>(Names.size())}};
    for (size_t i = 0; i < Names.size(); ++i) {
      tags.push_back({"AnaChLgChannel", static_cast<int32_t>(i), std::string("V")});
      tags.push_back({"AnaChName", static_cast<int32_t>(i), Names[i]});
    }
    test::WritePlantedScan(Path(name), W, H, Plant, tags);
    return Attach(name);
  }
  TVMRImagePixValue* Image(const char* Cls, int32_t W, int32_t H, const TPlane& Value, int64_t AnaCh) {
    auto* image = static_cast<TVMRImagePixValue*>(Catalog->NewObject(FindVMRClass(Cls)));
    image->SetSize(W, H, 1);
    std::vector<std::vector<float>> m(static_cast<size_t>(W), std::vector<float>(static_cast<size_t>(H)));
    for (int32_t x = 0; x < W; ++x)
      for (int32_t y = 0; y < H; ++y) m[static_cast<size_t>(x)][static_cast<size_t>(y)] = Value(x, y);
    image->SetFrame(m, 0);
    TChannelSet channels;
    channels.set(0);
    image->SetLogChannels(channels);
    image->SetAnalysisChannel(AnaCh);
    return image;
  }
  // An online FRET result: acceptor and donor under donor excitation as given, a stored FRET
  // image of 0.9 everywhere, the stored channel numbers of the roles DD, AD, AA.
  TVMRObject* FRETResult(std::array<int64_t, 3> Roles, int32_t W, int32_t H, const TPlane& AD,
                         const TPlane& DD, int32_t FileChannels = 3) {
    const std::vector<std::string> names{"Donor", "FRET", "Acceptor", "Spare"};
    TVMRSDVRFile* file =
        PhotonFile(std::vector<std::string>(names.begin(), names.begin() + FileChannels), W, H);
    TVMRObject* r = Catalog->NewObject(FindVMRClass("TVMROnlineFRET"));
    r->SetName("Cell 3");
    SetNamedVMR(*r, "IntensitySumFRET",
                Image(
                    "TVMRIntensityImage", W, H, [](int, int) { return 0.0f; }, -1));
    SetNamedVMR(*r, "FRET",
                Image(
                    "TVMRFastLTImage", W, H, [](int, int) { return 0.9f; }, -1));
    SetNamedVMR(*r, "IntensityDD", Image("TVMRIntensityImage", W, H, DD, Roles[0]));
    SetNamedVMR(*r, "IntensityAD", Image("TVMRIntensityImage", W, H, AD, Roles[1]));
    SetNamedVMR(*r, "IntensityAA",
                Image(
                    "TVMRIntensityImage", W, H, [](int, int) { return 5.0f; }, Roles[2]));
    r->AddNewSource(file);
    return r;
  }
  TVMRObject* AnisoResult(std::array<int64_t, 2> Roles, int32_t W, int32_t H, const TPlane& Para,
                          const TPlane& Perp) {
    TVMRSDVRFile* file = PhotonFile({"Dye Perp", "Dye Parallel"}, W, H);
    TVMRObject* r = Catalog->NewObject(FindVMRClass("TVMROnlineAnisotropy"));
    r->SetName("Cell 4");
    SetNamedVMR(*r, "IntensitySum",
                Image(
                    "TVMRIntensityImage", W, H, [](int, int) { return 0.0f; }, -1));
    SetNamedVMR(*r, "Anisotropy",
                Image(
                    "TVMRFastLTImage", W, H, [](int, int) { return 0.9f; }, -1));
    SetNamedVMR(*r, "IntensityPara", Image("TVMRIntensityImage", W, H, Para, Roles[0]));
    SetNamedVMR(*r, "IntensityPerp", Image("TVMRIntensityImage", W, H, Perp, Roles[1]));
    r->AddNewSource(file);
    return r;
  }
  // A result whose photon file takes the loader long enough for events to come while it reads.
  TVMRObject* SlowResult() {
    auto bright = [](int32_t x, int32_t y) { return test::TPlantedPixel{60 + (x + y) % 5, 8.0}; };
    TVMRObject* r = Catalog->NewObject(FindVMRClass("TVMROnlineFRET"));
    r->SetName("Big");
    constexpr int32_t W = 192, H = 192;
    auto plane = [](int, int) { return 10.0f; };
    SetNamedVMR(*r, "IntensitySumFRET", Image("TVMRIntensityImage", W, H, plane, -1));
    for (const char* role : {"IntensityDD", "IntensityAD", "IntensityAA"})
      SetNamedVMR(*r, role, Image("TVMRIntensityImage", W, H, plane, -1));
    r->AddNewSource(PhotonFile({"Donor", "FRET", "Acceptor"}, W, H, bright));
    return r;
  }
  static TImageLayer* MainLayer(TStStAnalysisWin& w) {
    TImgAnaITF* itf = w.ActiveStStInterface();
    return itf && itf->LayerIndex() ? GetParLayer(itf->LayerIndex(), 0) : nullptr;
  }
  static float Main(TStStAnalysisWin& w, int32_t x, int32_t y) {
    return MainLayer(w)->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
  }
  std::vector<std::string> Messages;
  int32_t FileCount = 0;
};

TEST(StStAnalysisWin, TheStoredChannelsGiveTheRolesUnlessTheyAreMissingOutsideOrEqual) {
  const struct {
    const char* Name;
    std::vector<int64_t> Stored;
    int64_t Count;
    std::vector<int32_t> Channels;
    bool Restored;
  } cases[] = {
      {"in order", {0, 1, 2}, 3, {0, 1, 2}, true},           {"permuted", {2, 0, 1}, 3, {2, 0, 1}, true},
      {"two equal", {2, 2, 0}, 3, {0, 1, 2}, false},         {"one outside", {0, 1, 3}, 3, {0, 1, 2}, false},
      {"one unknown", {-1, 1, 2}, 3, {0, 1, 2}, false},      {"anisotropy swapped", {1, 0}, 2, {1, 0}, true},
      {"more channels than roles", {3, 1}, 4, {3, 1}, true},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> channels{9};
    EXPECT_EQ(StStRoleChannels(c.Stored, c.Count, channels), c.Restored) << c.Name;
    EXPECT_EQ(channels, c.Channels) << c.Name;
  }
}

// An opening takes the roles the stored numbers give into the analysis and the frame's
// steady-state interface; numbers that cannot be used give the first channels.
TEST_F(StStAnalysisWinTest, AnOpeningTakesTheChannelRolesOfItsRoleImages) {
  const struct {
    const char* Name;
    std::array<int64_t, 3> Stored;
    std::array<int32_t, 3> Slots;
    bool Restored;
  } cases[] = {
      {"permuted", {2, 0, 1}, {2, 0, 1}, true},
      {"two equal", {2, 2, 0}, {0, 1, 2}, false},
  };
  for (const auto& c : cases) {
    TStStFRETAnalysisWin w;
    ASSERT_TRUE(w.LoadByVMR(FRETResult(
        c.Stored, 4, 3, [](int, int) { return 30.0f; }, [](int, int) { return 70.0f; })))
        << c.Name << ": " << w.LastError();
    const TImgAnaITF* ana = w.FAvailableAnas.front().get();
    ASSERT_EQ(ana->NumAnaCh(), 3) << c.Name;
    for (int32_t k = 0; k < 3; ++k)
      EXPECT_EQ(ana->GetAnaCh(k)->FAnaChIdx, c.Slots[k]) << c.Name << " slot " << k;
    EXPECT_EQ(w.FRolesRestored, c.Restored) << c.Name;
    const TImgAnaITF* frame = w.ActiveStStInterface();
    ASSERT_NE(frame, nullptr) << c.Name;
    EXPECT_EQ(frame->GetAnaCh(1)->FAnaChIdx, c.Slots[1]) << c.Name;
  }
  // Anisotropy: parallel is slot 0, so stored 1 and 0 put parallel on channel 1.
  TStStAnisoAnalysisWin a;
  ASSERT_TRUE(a.LoadByVMR(AnisoResult(
      {1, 0}, 4, 3, [](int, int) { return 60.0f; }, [](int, int) { return 20.0f; })))
      << a.LastError();
  EXPECT_TRUE(a.FRolesRestored);
  EXPECT_EQ(a.FAvailableAnas.front()->GetAnaCh(0)->FAnaChIdx, 1);
  EXPECT_EQ(a.FAvailableAnas.front()->GetAnaCh(1)->FAnaChIdx, 0);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(StStAnalysisWinTest, AnOpeningIsRefusedForOtherObjectsMissingPhotonsOrTooFewChannels) {
  auto plane = [](int, int) { return 1.0f; };
  {
    TStStFRETAnalysisWin w;
    EXPECT_FALSE(
        TStStFRETAnalysisWin::CanHandleThisType(Catalog->NewObject(FindVMRClass("TVMRImageResult"))));
    EXPECT_FALSE(w.LoadByVMR(AnisoResult({0, 1}, 4, 3, plane, plane)));
    EXPECT_TRUE(w.LastError().empty());
  }
  {
    TStStFRETAnalysisWin w;
    TVMRObject* r = Catalog->NewObject(FindVMRClass("TVMROnlineFRET"));
    EXPECT_TRUE(TStStFRETAnalysisWin::CanHandleThisType(r));
    EXPECT_FALSE(w.LoadByVMR(r));
    EXPECT_EQ(w.LastError(), "SDVR Raw data missing");
  }
  // Neither of these shows a message.
  EXPECT_TRUE(Messages.empty());
  {
    TStStFRETAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(FRETResult({0, 1, 2}, 4, 3, plane, plane, 2)));
    EXPECT_EQ(w.LastError(), "Not enough analysis channels detected for a ststFRET analysis.");
    EXPECT_EQ(Messages, std::vector<std::string>{"Loading of analysis failed."});
    EXPECT_EQ(w.windowTitle().toStdString(), "Intensity FRET Analysis: Cell 3 [Measurement: Sample A]");
  }
  Messages.clear();
  {
    TStStAnisoAnalysisWin w;
    TVMRObject* r = Catalog->NewObject(FindVMRClass("TVMROnlineAnisotropy"));
    r->AddNewSource(PhotonFile({"Only"}, 4, 3));
    EXPECT_FALSE(w.LoadByVMR(r));
    EXPECT_EQ(w.LastError(), "Not enough analysis channels detected for an anisotropy analysis.");
    EXPECT_EQ(Messages, std::vector<std::string>{"Loading of analysis failed."});
  }
}

// The live load builds the five layers from the photon file and the result, fits the whole
// image and replaces the stored efficiency by the one of the default settings.
TEST_F(StStAnalysisWinTest, ALiveLoadRecomputesTheEfficiencyFromTheStoredImagesWithTheDefaults) {
  TStStFRETAnalysisWin w;
  w.resize(1200, 800);
  TVMRObject* r = FRETResult(
      {0, 1, 2}, 8, 6, [](int x, int) { return 10.0f + 10 * x; }, [](int, int y) { return 50.0f + y; });
  ASSERT_TRUE(w.LoadByVMR(r)) << w.LastError();
  EXPECT_EQ(w.windowTitle().toStdString(), "Intensity FRET Analysis: Cell 3 [Measurement: Sample A]");
  EXPECT_EQ(w.HelpFrame1->Feed(), "StStFRET");
  EXPECT_EQ(w.NodeStatus("FAST FLIM"), csDone);
  EXPECT_EQ(w.NodeStatus("STST FRET"), csDone);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Count(), 5);
  // Position 0 the loader's intensity of every photon, 2 the efficiency, 3 and 4 the channels.
  EXPECT_EQ(frame->Items(0)->Data()[3][2], Sparse(3, 2).Photons);
  EXPECT_EQ(frame->Items(0), w.FThresholdLayer);
  EXPECT_EQ(frame->Items(2), MainLayer(w));
  EXPECT_EQ(frame->Items(3), w.FChLayer1);
  EXPECT_EQ(frame->Items(4), w.FChLayer2);
  EXPECT_EQ(w.FChLayer1->Color(), 255);
  EXPECT_EQ(w.FChLayer2->Color(), 16711680);
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 6; ++y) {
      const double a = 10.0 + 10 * x, d = 50.0 + y;
      EXPECT_FLOAT_EQ(Main(w, x, y), static_cast<float>(a / (a + d))) << x << ", " << y;
    }
  // The pixel decays and the whole-image fit.
  ASSERT_NE(w.ActivePixelDecayCache(), nullptr);
  const TOFBHistogram& decay = w.ActivePixelDecayCache()->Histogram(2, 3);
  EXPECT_EQ(std::accumulate(decay.Data.begin(), decay.Data.end(), 0), Sparse(3, 2).Photons);
  ASSERT_EQ(w.FxAxis.size(), 128u);
  ASSERT_NE(frame->GetDecayData(0), nullptr);
  EXPECT_TRUE(frame->GetDecayData(0)->OverallFitIsCalculated());
  // The read-out's markers at bins 0 and 126.
  EXPECT_FLOAT_EQ(static_cast<float>(w.OverallInitPlot.DecayRangeMarkers[0]->X()), w.FxAxis[0]);
  EXPECT_FLOAT_EQ(static_cast<float>(w.OverallInitPlot.DecayRangeMarkers[1]->X()), w.FxAxis[126]);
  // The fixed views.
  std::vector<std::string> titles;
  for (int32_t i = 0; i < w.FImageViewer->NumRepresentations(); ++i)
    titles.push_back(w.FImageViewer->GetRespresentation(i)->Title());
  EXPECT_EQ(titles,
            (std::vector<std::string>{"FastFLIM", "FRET Efficiency", "Donor and acceptor intensities"}));
  EXPECT_TRUE(w.FImageViewer->GetRespresentation(0)->Minimized());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(StStAnalysisWinTest, TheFRETCorrectionsGiveTheEfficienciesOfTheirFormula) {
  TStStFRETAnalysisWin w;
  // Acceptor 30 and donor 70 everywhere but the dark pixel (5, 5).
  auto dark = [](int x, int y) { return x == 5 && y == 5; };
  ASSERT_TRUE(w.LoadByVMR(FRETResult(
      {0, 1, 2}, 256, 256, [=](int x, int y) { return dark(x, y) ? 0.0f : 30.0f; },
      [=](int x, int y) { return dark(x, y) ? 0.0f : 70.0f; })))
      << w.LastError();
  const struct {
    const char* Name;
    double CrossTalk, Gamma;
    double E;
  } cases[] = {
      {"defaults", 0, 1, 0.3},
      // Cross talk on the corrected donor: F = 30 - 0.1 * 70.
      {"cross talk 0.1", 0.1, 1, 23.0 / 93},
      {"cross talk 0.3", 0.3, 1, 9.0 / 79},
      {"gamma 2", 0, 2, 30.0 / 170},
  };
  for (const auto& c : cases) {
    w.FCrossTalkEdit->SetValue(c.CrossTalk);
    w.FGamma_StStEdit->SetValue(c.Gamma);
    QTest::mouseClick(w.Button3, Qt::LeftButton);
    EXPECT_NEAR(Main(w, 0, 0), c.E, 1e-6) << c.Name;
    EXPECT_TRUE(w.GetChanged()) << c.Name;
  }
  EXPECT_NEAR(9.0 / 79, 0.1139, 1e-4);
  // Gamma 2 with nothing left after the backgrounds: a zero denominator.
  EXPECT_TRUE(std::isnan(Main(w, 5, 5)));
  // Binning 3: 85 x 85 blocks of the means; the last row and column keep what they held.
  TImageLayer* main = MainLayer(w);
  for (int32_t i = 0; i < 256; ++i)
    main->Data()[255][static_cast<size_t>(i)] = main->Data()[static_cast<size_t>(i)][255] = -7;
  w.FGamma_StStEdit->SetValue(1);
  w.FFRETBins->SetValue(3);
  QTest::mouseClick(w.Button3, Qt::LeftButton);
  EXPECT_EQ(static_cast<const TStStFRET*>(w.ActiveStStInterface())->PixBinning(), 3);
  // The dark pixel's block (3..5, 3..5): means 30 * 8 / 9 and 70 * 8 / 9, still 0.3.
  EXPECT_NEAR(Main(w, 3, 3), 0.3, 1e-6);
  EXPECT_NEAR(Main(w, 254, 254), 0.3, 1e-6);
  for (int32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(Main(w, 255, i), -7) << i;
    EXPECT_EQ(Main(w, i, 255), -7) << i;
  }
}

TEST_F(StStAnalysisWinTest, TheAnisotropyCorrectionsGiveTheAnisotropiesOfTheirFormula) {
  TStStAnisoAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(AnisoResult(
      {0, 1}, 6, 5, [](int, int) { return 60.0f; }, [](int, int) { return 20.0f; })))
      << w.LastError();
  EXPECT_EQ(w.HelpFrame1->Feed(), "StStAnisoOffl");
  EXPECT_EQ(w.NodeStatus("STST ANISOTROPY"), csDone);
  const struct {
    const char* Name;
    double G, L1, L2;
    int32_t BkgrPara, BkgrPerp;
    double R;
  } cases[] = {
      {"defaults", 1, 0, 0, 0, 0, 0.4},
      // N = 0.4 * 72 + 1.7 * 20 = 62.8.
      {"G and high NA", 1.2, 0.1, 0.2, 0, 0, 52 / 62.8},
      {"backgrounds of both intensities", 1, 0, 0, 60, 20, std::nan("")},
      {"parallel background only", 1, 0, 0, 30, 0, 10.0 / 70},
  };
  for (const auto& c : cases) {
    w.FGFactorEdit->SetValue(c.G);
    w.FL1Edit->SetValue(c.L1);
    w.FL2Edit->SetValue(c.L2);
    w.FBkgrParaEdit->SetValue(c.BkgrPara);
    w.FBkgrPerpEdit->SetValue(c.BkgrPerp);
    w.ApplyAnisoSettings(w.Button3);
    if (std::isnan(c.R)) {
      EXPECT_TRUE(std::isnan(Main(w, 2, 2))) << c.Name;
    } else {
      EXPECT_NEAR(Main(w, 2, 2), c.R, 1e-6) << c.Name;
    }
  }
  EXPECT_NEAR(52 / 62.8, 0.8280, 1e-4);
  std::vector<std::string> titles;
  for (int32_t i = 0; i < w.FImageViewer->NumRepresentations(); ++i)
    titles.push_back(w.FImageViewer->GetRespresentation(i)->Title());
  EXPECT_EQ(titles, (std::vector<std::string>{"FastFLIM", "Anisotropy", "Intensities"}));
}

// The histograms' ranges: the lifetime's and the main quantity's least lower bounds, and an
// empty range widened.
TEST_F(StStAnalysisWinTest, TheHistogramRangesKeepTheirLeastBoundsAndWidenAnEmptyRange) {
  auto plane = [](int, int) { return 10.0f; };
  TStStFRETAnalysisWin f;
  ASSERT_TRUE(f.LoadByVMR(FRETResult({0, 1, 2}, 4, 3, plane, plane))) << f.LastError();
  TImageHistoPanel& panel = *f.FHistoSelector;
  EXPECT_EQ(panel.HistoItems(), (QStringList{"E_FRET", "fast FLIM LT"}));
  // Item 0 shows first, with its own range; switching keeps each item's range.
  EXPECT_EQ(panel.ItemIndex(), 0);
  EXPECT_DOUBLE_EQ(panel.HistoMin(), 0);
  EXPECT_DOUBLE_EQ(panel.HistoMax(), 1);
  panel.SetHistoMax(0.7);
  f.HistogrammerChanging();
  panel.HistoSelector()->SetItemIndex(1);
  f.HistogrammerChanged();
  EXPECT_FALSE(panel.GetSelected(0));
  EXPECT_EQ(panel.HistoUnit(), "ns");
  EXPECT_DOUBLE_EQ(panel.HistoMax(), 10);
  EXPECT_DOUBLE_EQ(f.FItem0Max, 0.7);
  panel.SetSelected(1, true);
  panel.SetHistoMin(0);
  panel.SetHistoMax(0);
  f.UpdateHistogrammer(false);
  ASSERT_EQ(f.FHistogrammer->GetNumX(), 1);
  EXPECT_DOUBLE_EQ(f.FHistogrammer->GetXPar(0)->FParFrom, 0.001);
  EXPECT_DOUBLE_EQ(f.FHistogrammer->GetXPar(0)->FParTo, 0.0011);
  // Written back as the panel's maximum, which shows it at the panel's digits.
  EXPECT_DOUBLE_EQ(panel.MaxEdit()->OriginalValue(), 0.0011);
  // The main quantity alone: its lower bound is at least 0.001 in the FRET window.
  panel.SetSelected(1, false);
  panel.SetSelected(0, true);
  panel.SetHistoMax(1);
  f.UpdateHistogrammer(false);
  ASSERT_EQ(f.FHistogrammer->GetNumX(), 1);
  EXPECT_EQ(f.FHistogrammer->GetXPar(0)->FName, "FRET Efficiency");
  EXPECT_DOUBLE_EQ(f.FHistogrammer->GetXPar(0)->FParFrom, 0.001);

  TStStAnisoAnalysisWin a;
  ASSERT_TRUE(a.LoadByVMR(AnisoResult({0, 1}, 4, 3, plane, plane))) << a.LastError();
  EXPECT_DOUBLE_EQ(a.FHistoSelector->HistoMin(), -0.5);
  a.FHistoSelector->SetHistoRangeMin(-1);
  a.FHistoSelector->SetHistoMin(-0.8);
  a.UpdateHistogrammer(false);
  ASSERT_EQ(a.FHistogrammer->GetNumX(), 1);
  EXPECT_EQ(a.FHistogrammer->GetXPar(0)->FName, "Anisotropy");
  EXPECT_DOUBLE_EQ(a.FHistogrammer->GetXPar(0)->FParFrom, -0.501);
}

TEST_F(StStAnalysisWinTest, TheFRETHistogramCountsPixelsWhoseTwoIntensitiesLieWithinTheThresholds) {
  TStStFRETAnalysisWin w;
  // Column x: acceptor 298 + x for x >= 1, donor 700; x = 0 a dim pixel of 99.
  ASSERT_TRUE(w.LoadByVMR(FRETResult(
      {0, 1, 2}, 4, 2, [](int x, int) { return x == 0 ? 49.0f : 298.0f + x; },
      [](int x, int) { return x == 0 ? 50.0f : 700.0f; })))
      << w.LastError();
  w.FThresholdMinEdit->SetValue(100);
  w.FThresholdMaxEdit->SetValue(1000);
  QTest::mouseClick(w.btnHistoSettUpdate, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(w.FThresholdMin, 100);
  EXPECT_DOUBLE_EQ(w.FThresholdMax, 1000);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const int32_t main = frame->IndexOf(MainLayer(w)), h = 2;
  const struct {
    int32_t X;
    bool Counted;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};  // sums 99, 999, 1000, 1001
  for (const auto& c : cases) {
    const double v = w.GetValue(main, c.X * h + 1);
    EXPECT_EQ(!std::isnan(v), c.Counted) << "column " << c.X;
    if (c.Counted) {
      EXPECT_FLOAT_EQ(static_cast<float>(v), Main(w, c.X, 1));
    }
  }
  // The fast lifetime in its display unit, the intensity as it is.
  const int32_t fast = frame->IndexOf(frame->GetFastLT(0));
  const double lt = frame->GetFastLT(0)->Data()[1][0] / frame->GetFastLT(0)->GetOoM();
  EXPECT_NEAR(w.GetValue(fast, 1 * h), lt, 1e-6 * lt);
  // Inside the ROI page only the ROI's pixels count.
  w.FImageViewer->ROIMask().assign(4, std::vector<bool>(2, false));
  w.FImageViewer->ROIMask()[2][0] = true;
  w.FROIIsActive = true;
  EXPECT_FALSE(std::isnan(w.GetValue(main, 2 * h)));
  EXPECT_TRUE(std::isnan(w.GetValue(main, 1 * h)));
}

// A range marked on the whole-image histogram with both items chosen keeps the pixels whose
// efficiency and fast lifetime both lie in it.
TEST_F(StStAnalysisWinTest, ARangeOnBothItemsKeepsThePixelsInsideForBoth) {
  TStStFRETAnalysisWin w;
  // Efficiency 0.3 in the left half, 0.8 in the right one.
  ASSERT_TRUE(w.LoadByVMR(FRETResult(
      {0, 1, 2}, 4, 4, [](int x, int) { return x < 2 ? 30.0f : 80.0f; },
      [](int x, int) { return x < 2 ? 70.0f : 20.0f; })))
      << w.LastError();
  // Fast lifetime 0.4 ns in the upper half, 0.1 ns in the lower one.
  TImageLayer* lt = w.GetIndexedFrame(-1)->GetFastLT(0);
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 4; ++y)
      lt->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] = (y < 2 ? 0.4f : 0.1f) * 1e-9f;
  w.FHistoSelector->SetSelected(0, true);
  w.FHistoSelector->SetSelected(1, true);
  TROIRange range;
  range.SetXMin(0.2);
  range.SetXMax(0.6);
  TBoolMatrix map(4, std::vector<bool>(4, true));
  w.LTHistoROIChange(deMargDist, map, &range);
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(map[x][y], x < 2 && y < 2) << x << ", " << y;
  // On the ROI page's histogram a range only narrows what was chosen.
  TBoolMatrix roi(4, std::vector<bool>(4, false));
  roi[0][0] = roi[3][0] = true;
  w.LTHistoROIChange(deMargDistROI, roi, &range);
  EXPECT_TRUE(roi[0][0]);
  EXPECT_FALSE(roi[3][0]);
  EXPECT_FALSE(roi[1][1]);
}

TEST_F(StStAnalysisWinTest, ThePointerOverAPixelShowsItsDecayAndOffTheImageTheFitComesBack) {
  TStStFRETAnalysisWin w;
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto plane = [](int, int) { return 10.0f; };
  ASSERT_TRUE(w.LoadByVMR(FRETResult({0, 1, 2}, 8, 6, plane, plane))) << w.LastError();
  QApplication::processEvents();
  test::SaveRender(w.grab().toImage(), "StStFRETWindow");
  w.ViewOverPixel(3, 2);
  EXPECT_FALSE(PanelWidget(w.FPlotFitVisu)->isVisible());
  TCurve* decay = w.OverallInitPlot.Decay;
  ASSERT_EQ(decay->NumPoints(), 128);
  double sum = 0;
  for (int32_t k = 0; k < 128; ++k) sum += decay->GetY(k) * w.FOverallDecayBinWidth[static_cast<size_t>(k)];
  EXPECT_NEAR(sum, Sparse(3, 2).Photons, 1e-9);
  EXPECT_DOUBLE_EQ(decay->GetX(5), w.FxAxis[5]);
  EXPECT_EQ(w.OverallInitPlot.Resids->NumPoints(), 128);
  w.ViewOverPixel(-1, -1);
  EXPECT_TRUE(PanelWidget(w.FPlotFitVisu)->isVisible());
}

// An ROI drawn in the viewer opens the ROI page with the ROI's fit and histogram; removing the
// last one returns to the image page and disables the ROI page.
TEST_F(StStAnalysisWinTest, AViewerROIOpensTheROIPageAndRemovingItReturnsToTheImagePage) {
  TStStFRETAnalysisWin w;
  w.resize(1200, 800);
  auto plane = [](int x, int) { return 10.0f + x; };
  ASSERT_TRUE(w.LoadByVMR(FRETResult({0, 1, 2}, 8, 6, plane, plane))) << w.LastError();
  EXPECT_FALSE(w.TabROI->isEnabled());
  auto roi = std::make_unique<TROIRectangle>();
  roi->SetXMin(1);
  roi->SetYMin(1);
  roi->SetXMax(4);
  roi->SetYMax(3);
  w.FImageViewer->VectorROI().Add(std::move(roi));
  w.FImageViewer->CalcFullBoolMap();
  w.FImageViewer->UpdateROIsMap();
  w.ROIChange();
  EXPECT_TRUE(w.TabROI->isEnabled());
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);
  EXPECT_TRUE(w.FROIIsActive);
  // The settings move with the page; the ROI's decay was fitted.
  EXPECT_EQ(w.Panel6->parentWidget(), w.TabROI);
  TDecayData* data = w.GetIndexedFrame(-1)->GetDecayData(0);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(data->ROIDecayFitListCount(), 1);
  EXPECT_NE(data->GetListEntry(0)->ROIInitFit(), nullptr);
  // The ROI histogram counts only the ROI's pixels.
  TImageFrame* frame = w.GetIndexedFrame(-1);
  const int32_t main = frame->IndexOf(MainLayer(w));
  EXPECT_TRUE(std::isnan(w.GetValue(main, 0)));
  EXPECT_FALSE(std::isnan(w.GetValue(main, 2 * 6 + 2)));
  EXPECT_TRUE(w.GetChanged());

  w.FImageViewer->VectorROI().Clear();
  w.FImageViewer->CalcFullBoolMap();
  w.FImageViewer->UpdateROIsMap();
  w.ROIChange();
  EXPECT_FALSE(w.TabROI->isEnabled());
  EXPECT_EQ(w.PageControl1->currentIndex(), 0);
  EXPECT_FALSE(w.FROIIsActive);
  EXPECT_EQ(w.Panel6->parentWidget(), w.TabImage);
}

// A saved FRET analysis in a new process: the names of the channels on the role images, the
// roles without the warning, the corrections, the histogram ranges.
TEST_F(StStAnalysisWinTest, ReopenInChildProcess) {
  const char* folder = std::getenv(kChildFolder);
  if (!folder) GTEST_SKIP() << "run by ASavedAnalysisReopensInANewProcessWithItsRolesAndSettings";
  TVMRCatalog* catalog = OpenCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  TVMRObject* saved = nullptr;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (TVMRObject* o = catalog->GetVMRObject(catalog->CatEntry(i)->GUID()); o && o->Name() == "Saved FRET")
      saved = o;
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->ClassName(), "TVMROfflineFRETResult");
  // The histograms of the image read back from the file with their marginals.
  auto* histos = TStoredAnalysis(saved).Histos(0, 0);
  ASSERT_NE(histos, nullptr);
  EXPECT_GT(histos->NumValues(), 0);
  ASSERT_GT(histos->NumXParams(), 0);
  EXPECT_EQ(histos->GetXMarginalDistribution(0).size(), static_cast<size_t>(histos->GetXNumBins(0)));
  auto nameOf = [saved](const char* link) {
    std::string name;
    if (TVMRObject* image = GetNamedVMR(*saved, link))
      image->GetParameterAsString("AnalysisChannelName", name, -1, false);
    return name;
  };
  EXPECT_EQ(nameOf("IntensityDD"), "Donor");
  EXPECT_EQ(nameOf("IntensityAD"), "FRET");
  EXPECT_EQ(nameOf("IntensityAA"), "Acceptor");
  TStStFRETAnalysisWin w;
  ASSERT_TRUE(w.LoadByVMR(saved)) << w.LastError();
  EXPECT_TRUE(w.FRolesRestored);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(w.FAvailableAnas.front()->GetAnaCh(k)->FAnaChIdx, k);
  EXPECT_DOUBLE_EQ(w.FBkgrAccEdit->Value(), 3);
  EXPECT_DOUBLE_EQ(w.FBkgrDonEdit->Value(), 2);
  EXPECT_DOUBLE_EQ(w.FCrossTalkEdit->Value(), 0.1);
  EXPECT_DOUBLE_EQ(w.FDirExcEdit->Value(), 0.5);
  EXPECT_DOUBLE_EQ(w.FGamma_StStEdit->Value(), 1.5);
  EXPECT_DOUBLE_EQ(w.FFRETBins->Value(), 2);
  EXPECT_DOUBLE_EQ(w.FItem0Min, 0.2);
  EXPECT_DOUBLE_EQ(w.FItem0Max, 0.9);
  EXPECT_DOUBLE_EQ(w.FTMin, 1);
  EXPECT_DOUBLE_EQ(w.FTMax, 6);
  EXPECT_DOUBLE_EQ(w.FHistoSelector->HistoMin(), 0.2);
  // The stored efficiency of the saved settings, not recomputed with the defaults.
  const double a = 30 - 3, d = 70 - 2, c = a - 0.5 - 0.1 * d;
  EXPECT_NEAR(Main(w, 0, 0), c / (c + 1.5 * d), 1e-6);
  // The viewer's ROI came back, with the ROI page it opened.
  ASSERT_EQ(w.FImageViewer->VectorROI().Count(), 1);
  auto* roi = dynamic_cast<TROIRectangle*>(w.FImageViewer->VectorROI().Items(0));
  ASSERT_NE(roi, nullptr);
  EXPECT_DOUBLE_EQ(roi->XMax(), 3);
  EXPECT_TRUE(w.TabROI->isEnabled());
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);
  EXPECT_FALSE(w.GetChanged());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(StStAnalysisWinTest, ASavedAnalysisReopensInANewProcessWithItsRolesAndSettings) {
  auto countBitmaps = [this] {
    int32_t n = 0;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID());
          o && o->ClassName() == "TVMRBitmap")
        ++n;
    return n;
  };
  {
    TStStFRETAnalysisWin w;
    TVMRObject* live = FRETResult(
        {0, 1, 2}, 6, 4, [](int, int) { return 30.0f; }, [](int, int) { return 70.0f; });
    ASSERT_TRUE(w.LoadByVMR(live)) << w.LastError();
    w.FBkgrAccEdit->SetValue(3);
    w.FBkgrDonEdit->SetValue(2);
    w.FCrossTalkEdit->SetValue(0.1);
    w.FDirExcEdit->SetValue(0.5);
    w.FGamma_StStEdit->SetValue(1.5);
    w.FFRETBins->SetValue(2);
    w.ApplyFRETSettings(w.Button3);
    w.FHistoSelector->SetHistoMin(0.2);
    w.FHistoSelector->SetHistoMax(0.9);
    w.FTMin = 1;
    w.FTMax = 6;
    // A viewer ROI, stored with the analysis.
    auto roi = std::make_unique<TROIRectangle>();
    roi->SetXMin(1);
    roi->SetYMin(1);
    roi->SetXMax(3);
    roi->SetYMax(2);
    w.FImageViewer->VectorROI().Add(std::move(roi));
    w.FImageViewer->CalcFullBoolMap();
    w.FImageViewer->UpdateROIsMap();
    w.ROIChange();
    // Two user views: the picture is the later one's.
    TImageFrame* frame = w.GetIndexedFrame(-1);
    for (int32_t layer : {3, 4})
      if (TRepresentation* rep = w.FImageViewer->NewRepresentation("User-Defined", false))
        rep->AddIndex(0, layer);
    const int32_t before = countBitmaps();
    QImage later;
    w.FImageViewer->GetRespresentation(w.FImageViewer->NumRepresentations() - 1)->DrawToBitmap(later);
    ASSERT_FALSE(later.isNull());
    w.SaveData("Saved FRET");
    EXPECT_FALSE(w.GetChanged());
    EXPECT_EQ(countBitmaps(), before + 1);
    TVMRObject* saved = nullptr;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID()); o && o->Name() == "Saved FRET")
        saved = o;
    ASSERT_NE(saved, nullptr);
    auto* bitmap = dynamic_cast<TVMRBitmap*>(GetNamedVMR(*saved, "OverviewBmp"));
    ASSERT_NE(bitmap, nullptr);
    const QImage argb = later.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(bitmap->Bitmap().Width(), argb.width());
    ASSERT_EQ(bitmap->Bitmap().Height(), argb.height());
    const int32_t y = argb.height() / 2;
    EXPECT_EQ(0, std::memcmp(bitmap->Bitmap().Row(y), argb.constScanLine(y),
                             static_cast<size_t>(argb.width()) * 4));
    // The shared acceptor image keeps the source's numbers.
    EXPECT_EQ(GetNamedVMR(*saved, "IntensityAA"), GetNamedVMR(*live, "IntensityAA"));
    (void)frame;
  }
  {
    // A viewer that holds an ROI already cannot take the stored one.
    TVMRObject* saved = nullptr;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID()); o && o->Name() == "Saved FRET")
        saved = o;
    ASSERT_NE(saved, nullptr);
    TStStFRETAnalysisWin taken;
    taken.FImageViewer->VectorROI().Add(std::make_unique<TROIRectangle>());
    EXPECT_FALSE(taken.LoadByVMR(saved));
    EXPECT_EQ(taken.LastError(), "Loading offline analysis: Expected no ROI to exist for FActiveROIIdx=0");
    EXPECT_EQ(Messages, std::vector<std::string>{"Loading of analysis failed."});
    Messages.clear();
  }
  test::RunTestInChild({{kChildFolder, Catalog->BaseFolder()}}, "StStAnalysisWinTest.ReopenInChildProcess",
                       60000);
}

// The progress panel's stop ends a live load as failed, at once.
TEST_F(StStAnalysisWinTest, TheStopOfTheProgressPanelEndsALiveLoadAsFailed) {
  TVMRObject* r = SlowResult();
  TStStFRETAnalysisWin w;
  bool pressed = false;
  QTimer::singleShot(0, [&pressed] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* panel = qobject_cast<TProgressPanel*>(top); panel && panel->StopButton()) {
        QTest::mouseClick(panel->StopButton(), Qt::LeftButton);
        pressed = true;
      }
  });
  EXPECT_FALSE(w.LoadByVMR(r));
  EXPECT_TRUE(pressed) << "the load's progress panel";
  EXPECT_FALSE(w.FClosedDuringLoad);
  EXPECT_EQ(Messages, std::vector<std::string>{"Loading of analysis failed."});
  // The window waits for the stopped loader when it goes.
}

// A close while the live load polls its loader: the window outlives the loop, the load ends as
// stopped, and the window goes afterwards.
TEST_F(StStAnalysisWinTest, ACloseDuringALiveLoadStopsItAndFreesTheWindowAfterTheLoop) {
  TVMRObject* r = SlowResult();
  QPointer<TStStFRETAnalysisWin> w = new TStStFRETAnalysisWin;
  // The load runs from an event of the program's loop, as an opening from the data browser does;
  // the close comes while it polls its loader.
  bool loaded = true, closedDuringLoad = false, outlived = false;
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    QTimer::singleShot(0, w.data(), [&w] { w->close(); });
    loaded = w->LoadByVMR(r);
    outlived = !w.isNull();
    if (outlived) closedDuringLoad = w->FClosedDuringLoad;
    loop.quit();
  });
  bool capped = false;
  QTimer::singleShot(std::chrono::minutes(10), &loop, [&] {
    capped = true;
    loop.quit();
  });
  loop.exec();
  ASSERT_FALSE(capped) << "the load did not return within minutes";
  EXPECT_TRUE(outlived) << "the window outlived the load";
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(closedDuringLoad);
  EXPECT_EQ(Messages, std::vector<std::string>{"Loading of analysis failed."});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull()) << "the closed window went after the load";
}

}  // namespace
}  // namespace vsk
