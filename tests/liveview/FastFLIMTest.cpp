// The live fast-FLIM image on crafted images of a per-pixel writer: its limits follow the data
// by the fraction of 500 ms that passed, fixed limits stay, saturated pixels turn red and warn,
// the scripting accessor, and what it stores and exports when the run ends.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <functional>
#include <tuple>

#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRPixelatedValue.h"
#include "engine/CountRateAnalysis.h"
#include "liveview/LiveFastFLIMImage.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/TestScanner.h"
#include "tests/foundation/RecordingFeed.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {
namespace {

using test::TFastFLIMRun;
using test::TManualClock;
using test::TPixelPhotons;

TImageMinMax LimitsNow(TFastFLIMRun& run) {
  TIntImage counts;
  TFLTImage bins;
  TImageProps props;
  run.W->GetImages(run.Fast, counts, bins, props);
  TImageMinMax l;
  GetMinMax(counts, bins, props, l);
  return l;
}

// A left half of decay time 10 and a right half of decay time `right`, `n` photons each.
test::TPixelFn Halves(int32_t n, uint32_t right) {
  return [=](int32_t x, int32_t) { return TPixelPhotons{n, x < 8 ? 10u : right}; };
}

TEST(LiveFastFLIM, LimitsFollowTheDataByTheFractionOf500Ms) {
  TManualClock clock;
  TFastFLIMRun run(16, 16, 32);
  test::TTestScanner scanner;
  TLiveFastFLIMImage v;
  v.SetScanner(&scanner);
  v.SetFastAnalysisIdx(run.Fast);
  // Pixels of enough photons for their lifetimes to count.
  ASSERT_TRUE(run.Frame(Halves(12, 20)));
  v.Restart();
  EXPECT_EQ(v.MainChannel(), 1);
  EXPECT_DOUBLE_EQ(v.DecayResolution(), 5e-12);
  test::RenderMain(v);
  const TImageMinMax first = LimitsNow(run);
  TImageMinMax l = v.MainLimits();
  EXPECT_EQ(l.MaxC, first.MaxC) << "the first drawing after a restart takes the limits at once";
  EXPECT_DOUBLE_EQ(l.MinFLT, first.MinFLT);
  EXPECT_DOUBLE_EQ(l.MaxFLT, first.MaxFLT);

  // A brighter frame with a longer right half, 100 ms later: the lifetime limits move 20 %,
  // the intensity maximum jumps.
  ASSERT_TRUE(run.Frame(Halves(20, 60)));
  clock.Advance(100);
  test::RenderMain(v);
  const TImageMinMax second = LimitsNow(run);
  ASSERT_NE(second.MaxFLT, first.MaxFLT);
  l = v.MainLimits();
  EXPECT_EQ(l.MaxC, second.MaxC);
  EXPECT_NEAR(l.MaxFLT, first.MaxFLT * 0.8 + second.MaxFLT * 0.2, 1e-4);
  EXPECT_NEAR(l.MinFLT, first.MinFLT * 0.8 + second.MinFLT * 0.2, 1e-4);

  // A fixed maximum stays; after 500 ms the free limits take the data at once.
  v.EditScaleValueApplied(vsMaxGray, 7, false);
  clock.Advance(500);
  test::RenderMain(v);
  l = v.MainLimits();
  EXPECT_TRUE(l.MaxCFixed);
  EXPECT_EQ(l.MaxC, 7);
  EXPECT_DOUBLE_EQ(l.MaxFLT, second.MaxFLT);
  // Ticking the automatic box frees it again.
  v.EditScaleValueApplied(vsMaxGray, 7, true);
  clock.Advance(600);
  test::RenderMain(v);
  EXPECT_EQ(v.MainLimits().MaxC, second.MaxC);
  // A lifetime typed in ns is kept in bins.
  v.EditScaleValueApplied(vsMinRainbow, 0.25, false);
  EXPECT_NEAR(v.MainLimits().MinFLT, 0.25e-9 / 5e-12, 1e-3);
}

// The automatic lifetime range of a frame on crafted 16 × 16 images (lifetimes in decay bins, a
// window of 250 bins): pixels of a few photons do not set it, a dim image takes it from blocks of
// pixels with enough photons together, and it never passes the window.
TEST(LiveFastFLIM, TheAutomaticLifetimeRangeRestsOnWellCountedPixelsAndStaysInTheWindow) {
  TImageProps props;
  props.PixX = props.PixY = 16;
  using TFill = std::function<std::pair<int64_t, double>(size_t, size_t)>;  // photons, lifetime
  // Every 2 × 2 block of 3 photons a pixel with lifetimes 0, 50, 10 and 40: a mean of 25.
  const TFill dim = [](size_t x, size_t y) {
    static const double spread[2][2] = {{0, 50}, {10, 40}};
    return std::pair<int64_t, double>{3, spread[x % 2][y % 2]};
  };
  const auto bright = [](double Lifetime) {
    return TFill([=](size_t, size_t) { return std::pair<int64_t, double>{40, Lifetime}; });
  };
  const TFill single = [](size_t x, size_t y) {
    return std::pair<int64_t, double>{x == 3 && y == 5 ? 3 : 0, 30};
  };
  TImageMinMax none;  // no range yet
  TImageMinMax sofar;
  sofar.MinFLT = 20;
  sofar.MaxFLT = 30;
  const struct {
    const char* Name;
    TFill Fill;
    TImageMinMax Current;
    double Window;
    double Min, Max;  // the expected range (bins)
  } cases[] = {
      {"a dim image: the blocks' lifetimes", dim, none, 250, 25, 25},
      {"well-counted pixels", bright(25), none, 250, 25, 25},
      {"well-counted pixels beyond the window", bright(400), none, 250, 250, 250},
      {"without a window no bound", bright(400), none, 0, 400, 400},
      {"too few photons in all: the range so far stays", single, sofar, 250, 20, 30},
      {"too few photons in all and no range yet: the window", single, none, 250, 0, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIntImage counts(16, std::vector<int64_t>(16));
    TFLTImage lifetimes(16, std::vector<double>(16));
    for (size_t x = 0; x < 16; ++x)
      for (size_t y = 0; y < 16; ++y) std::tie(counts[x][y], lifetimes[x][y]) = c.Fill(x, y);
    const TImageMinMax limits = AutoLimits(counts, lifetimes, props, c.Current, c.Window);
    EXPECT_NEAR(limits.MinFLT, c.Min, 1e-9);
    EXPECT_NEAR(limits.MaxFLT, c.Max, 1e-9);
    TImageMinMax plain;
    GetMinMax(counts, lifetimes, props, plain);
    EXPECT_EQ(limits.MaxC, plain.MaxC) << "the intensity range is the usual one";
  }
}

// 256 x 256 pixels of 1024 syncs (102.4 µs), 12 of them with 500 photons.
test::TPixelFn TwelveBright() {
  return [](int32_t x, int32_t y) {
    const bool bright = y == 100 && x >= 10 && x < 22;
    return TPixelPhotons{bright ? 500 : (x + y) % 3 == 0 ? 1 : 0, 12};
  };
}

TEST(LiveFastFLIM, SaturatedPixelsAreRedAndWarnInTheHelpFeed) {
  TManualClock clock;
  TFastFLIMRun run(256, 256, 1024);
  test::TTestScanner scanner;
  struct Case {
    const char* name;
    double cps;
    const char* warning;
  } cases[] = {
      {"no limit", 0, nullptr},
      // 500 counts in the pixel's dwell.
      {"500 counts", 500 / (1024 * 1e-7) * (1 - 1e-9), "12 pixels (0.0%) exceed the user defined saturation limit. Check intensity only image."},
  };
  ASSERT_TRUE(run.Frame(TwelveBright()));
  TScanParameter& p = scanner.ScanParameter();
  p.FastPixels = p.SlowPixels = 256;
  p.FastLength = p.SlowLength = 25.6e-6f;  // the writer's pixels of 0.1 µm
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingFeed feed;
    TLiveFastFLIMImage v;
    v.SetScanner(&scanner);
    v.SetFastAnalysisIdx(run.Fast);
    v.SetSaturationLimit(c.cps);
    v.SetColorEnabled(false);
    v.Restart();
    QImage icon(300, 300, QImage::Format_RGB32);
    {
      QPainter p(&icon);
      QRect r(0, 0, 300, 300);
      v.RedrawIcon(p, r);
    }
    const QImage main = test::RenderMain(v, QSize(600, 600));
    int red = 0;
    for (int y = 0; y < main.height(); ++y)
      for (int x = 0; x < main.width(); ++x) red += main.pixel(x, y) == qRgb(255, 0, 0);
    if (!c.warning) {
      EXPECT_TRUE(feed.Messages.empty());
      EXPECT_EQ(red, 0);
      continue;
    }
    ASSERT_EQ(feed.Messages.size(), 1u);
    EXPECT_EQ(feed.Messages[0].Type, hmtWarning);
    EXPECT_EQ(feed.Messages[0].ID, 3001);
    EXPECT_EQ(feed.Messages[0].Text, c.warning);
    EXPECT_FLOAT_EQ(feed.Messages[0].Seconds, 10);
    EXPECT_GT(red, 12) << "the twelve pixels drawn red";
  }
}

TEST(LiveFastFLIM, TheScriptAccessorGivesCountsAndSeconds) {
  TFastFLIMRun run(4, 3);
  TLiveFastFLIMImage v;
  v.SetFastAnalysisIdx(run.Fast);
  TImageData4Py d;
  EXPECT_EQ(v.GetNumImages4Py(), 2);
  EXPECT_EQ(v.GetImageName4Py(1), "Fast Lifetime");
  EXPECT_FALSE(v.GetImageData4Py(2, d));
  ASSERT_TRUE(run.Frame([](int32_t, int32_t) { return TPixelPhotons{2, 9}; }));
  v.Restart();
  ASSERT_TRUE(v.GetImageData4Py(0, d));
  EXPECT_EQ(d.Img.size(), 4u);
  EXPECT_EQ(d.Img[3][2], 2);
  EXPECT_EQ(d.ImgUnit, "Counts");
  ASSERT_TRUE(v.GetImageData4Py(1, d));
  EXPECT_EQ(d.ImgUnit, "s");
  EXPECT_EQ(d.ImgDispPrefix, pfNano);
  TIntImage counts;
  TFLTImage bins;
  TImageProps props;
  run.W->GetImages(run.Fast, counts, bins, props);
  EXPECT_DOUBLE_EQ(d.Img[1][1], bins[1][1] * 5e-12);
  EXPECT_NEAR(d.PositionMax[0] - d.PositionMin[0], 4 * props.PixRes * 1e-6, 1e-12);
  EXPECT_EQ(d.PositionMax[2], d.PositionMin[2]);
}

// The photons of each decay time of the window of 128 bins: those of a decay of 12 bins behind a
// Gaussian response of 3 bins at bin 30, `Photons` in all, and one.
constexpr double kPlantedTau = 12;
std::vector<int32_t> PlantedDecay(double Photons = 1e4) {
  constexpr double kCentre = 30, kSigma = 3, kTau = kPlantedTau;
  const auto arrived = [&](double t) {
    const double z = (t - kCentre) / kSigma;
    const auto phi = [](double v) { return 0.5 * std::erfc(-v / std::sqrt(2.0)); };
    return phi(z) - std::exp(-(t - kCentre) / kTau + 0.5 * kSigma * kSigma / (kTau * kTau)) * phi(z - kSigma / kTau);
  };
  std::vector<int32_t> photons(128);
  for (int32_t d = 0; d < 128; ++d)
    photons[static_cast<size_t>(d)] = 1 + static_cast<int32_t>(std::lround(Photons * (arrived(d + 1) - arrived(d))));
  return photons;
}

// A count-rate analysis of 5 ps bins whose decay holds four times the photons of `Photons`, on
// input `Channel`, and `Stray` photons at decay time 100 on input 0.
void FillRates(TCountRateAnalysis& Rates, const std::vector<int32_t>& Photons, uint32_t Channel = 0,
               int32_t Stray = 0) {
  Rates.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 5e-12);
  Rates.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  Rates.PrepareRecording();
  std::vector<uint32_t> records;
  test::TT3Encoder e(records);
  for (size_t d = 0; d < Photons.size(); ++d)
    for (int32_t k = 0; k < 4 * Photons[d]; ++k) e.Photon(10, Channel, static_cast<uint32_t>(d));
  for (int32_t k = 0; k < Stray; ++k) e.Photon(10, 0, 100);
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  Rates.GotBlock(&block);
}

// The live image's lifetimes (in decay bins) of the run, its decay of all pixels in `Rates`, as a
// view started now reads them; of the run's fast analysis, or of all channels (no fast analysis).
std::vector<std::vector<double>> LiveLifetimes(TFastFLIMRun& Run, TCountRateAnalysis& Rates,
                                               bool AllChannels = false) {
  SetLiveCountRate(&Rates);
  TLiveFastFLIMImage v;
  v.SetFastAnalysisIdx(AllChannels ? -1 : Run.Fast);
  v.Restart();
  TImageData4Py d;
  const bool read = v.GetImageData4Py(1, d);
  SetLiveCountRate(nullptr);
  Rates.FinishRecording(srEnded);
  if (!read) return {};
  for (auto& column : d.Img)
    for (double& value : column) value /= Run.Dev.GetResolution();
  return d.Img;
}

// The writer counts each photon at its bin's end, half a bin after the photons of that bin lie on
// average: a pixel of a 12-bin decay behind a response of 3 bins (the count-rate analysis' decay
// holding the same photons, and one photon a bin spread evenly over the window) shows its planted
// lifetime, where the ends taken as the photons' times made it half a bin (4 %) long. The decay
// the lifetimes count from is that of all the image's channels: an image of two inputs whose first
// holds a dozen stray photons late in the window (as the outer elements of a detector array do)
// and whose second the decay shows it too, where the first input's decay alone put the response
// at the stray photons and every pixel at 0. A view without a fast analysis shows all channels,
// its decay that of all channels.
TEST(LiveFastFLIM, ThePixelsLifetimesAreThePlantedOnesThoughTheirPhotonsCountAtTheirBinsEnds) {
  const struct {
    const char* Name;
    bool TwoInputs;
    uint32_t DecayInput;
    int32_t Stray;  // photons late in the window on input 0
    bool AllChannels;
  } cases[] = {{"one input", false, 0, 0, false},
               {"two inputs, the decay on the second", true, 1, 12, false},
               {"no fast analysis: all channels", false, 0, 0, true}};
  const std::vector<int32_t> photons = PlantedDecay();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Room in each pixel's time for its photons of one decay time.
    TFastFLIMRun run(2, 2, 1024);
    if (c.TwoInputs) run.W->FastAnalysis()[static_cast<size_t>(run.Fast)].Channels.set(1);
    TCountRateAnalysis rates;
    FillRates(rates, photons, c.DecayInput, c.Stray);
    for (size_t d = 0; d < photons.size(); ++d) {
      const int32_t n = photons[d];
      ASSERT_TRUE(run.Frame([&](int32_t, int32_t) { return TPixelPhotons{n, static_cast<uint32_t>(d)}; }));
    }
    const std::vector<std::vector<double>> lifetimes = LiveLifetimes(run, rates, c.AllChannels);
    ASSERT_EQ(lifetimes.size(), 2u);
    for (const auto& column : lifetimes)
      for (const double bins : column) EXPECT_NEAR(bins, kPlantedTau, 0.01 * kPlantedTau);
  }
}

// A pixel holds a whole number of evenly spread photons, whose count moves its mean over the whole
// window far more than its decay's photons do: the live image takes each pixel's mean over the
// bins where the decay of all pixels lies, from the writer's sums over the window it fixed early
// in the run. Pixels of four frames of the same decay of 12 bins as above (and one photon a bin
// over the window), then each with 0 to 150 more photons late in the window, beyond that decay's
// end, all show the planted lifetime; over the whole window the brightest of them read 9 % long.
TEST(LiveFastFLIM, EvenlySpreadPhotonsBeyondTheDecaysEndDoNotMoveAPixelsLifetime) {
  constexpr int32_t kLate = 115, kFrames = 4;
  const std::vector<int32_t> photons = PlantedDecay(1e4 / kFrames);
  const int32_t extra[2][2] = {{0, 30}, {80, 150}};  // per pixel, late photons
  TFastFLIMRun run(2, 2, 4096);
  TCountRateAnalysis rates;
  FillRates(rates, photons);
  for (int32_t f = 0; f < kFrames; ++f)
    ASSERT_TRUE(run.Frame(test::TPixelDecayFn([&](int32_t, int32_t) {
      std::vector<TPixelPhotons> decay;
      for (size_t t = 0; t < photons.size(); ++t) decay.push_back({photons[t], static_cast<uint32_t>(t)});
      return decay;
    })));
  const auto [first, end] = run.W->LiveWindow();
  EXPECT_GT(first, 0) << "the window starts before the response";
  EXPECT_LT(end, kLate) << "and ends before the late photons";
  EXPECT_GT(end, 30 + 3 * kPlantedTau) << "but after the decay";
  ASSERT_TRUE(run.Frame([&](int32_t x, int32_t y) {
    return TPixelPhotons{extra[x][y], static_cast<uint32_t>(kLate)};
  }));
  const std::vector<std::vector<double>> lifetimes = LiveLifetimes(run, rates);
  ASSERT_EQ(lifetimes.size(), 2u);
  for (size_t x = 0; x < 2; ++x)
    for (size_t y = 0; y < 2; ++y)
      EXPECT_NEAR(lifetimes[x][y], kPlantedTau, 0.01 * kPlantedTau)
          << "pixel " << x << ", " << y << " with " << extra[x][y] << " late photons";
}

// A view whose OME-TIFF export fails with an exception.
class TFailingExport : public TLiveFastFLIMImage {
 protected:
  void ExportTiff(TVMRObject*, const TIntImage&, const TFLTImage&, const TImageProps&, const std::string&,
                  const std::string&, TVMRCatalog*) override {
    throw std::runtime_error("disk full");
  }
};

class LiveFastFLIMStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCatalogWriting(true);
    Folder = Tmp.Folder() + "20260101-120000/";
    Catalog = NewVMRCatalog(Folder);
    ASSERT_NE(Catalog, nullptr);
    ASSERT_TRUE(Run.Frame([](int32_t x, int32_t) { return TPixelPhotons{x + 1, 20}; }));
  }
  void TearDown() override {
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  TVMRObject* Find(const std::string& name) {
    for (int32_t i = 0; i < Catalog->Count(); ++i) {
      TVMRObject* o = Catalog->CatEntry(i)->Link();
      if (o && o->Name() == name) return o;
    }
    return nullptr;
  }
  test::TTempFolder Tmp;
  std::string Folder;
  TVMRCatalog* Catalog = nullptr;
  TFastFLIMRun Run{8, 4};
};

TEST_F(LiveFastFLIMStore, IntensityLifetimeAndResultReachTheCatalogAndTheExports) {
  TLiveFastFLIMImage v;
  v.SetName("Live 1");
  v.SetFastAnalysisIdx(Run.Fast);
  v.SetDoAutoExpBmp(true);
  v.SetDoAutoExpTiff(true);
  v.Restart();
  std::vector<TVMRObject*> tagged;
  TLiveViewBase* resultSender = nullptr;
  auto tags = [&](TLiveViewBase* sender, TVMRObject* o) {
    tagged.push_back(o);
    if (sender) resultSender = sender;
  };
  TVMRObject* r = v.AddDataToCatalog(Catalog, 2, tags, nullptr, nullptr, "");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Name(), "Live 1 Online FastFLIM");
  ASSERT_TRUE(r->InheritsFrom(TVMROnlineFastFLIM::StaticClass()));
  auto* result = static_cast<TVMROnlineFastFLIM*>(r);
  EXPECT_EQ(tagged.size(), 3u);
  EXPECT_EQ(resultSender, &v);
  auto* intensity = dynamic_cast<TVMRIntensityImage*>(Find("Intensity"));
  auto* lifetime = dynamic_cast<TVMRFastLTImage*>(Find("Fast Lifetime"));
  ASSERT_NE(intensity, nullptr);
  ASSERT_NE(lifetime, nullptr);
  EXPECT_EQ(result->GetIntensity(), intensity);
  EXPECT_EQ(result->GetFastLT(), lifetime);
  int64_t group = 0;
  EXPECT_TRUE(result->GetParameterAsInt("VMRGroupIndex", group));
  EXPECT_EQ(group, 2);
  TInt64Image counts;
  ASSERT_TRUE(intensity->GetFrame(counts, 0));
  EXPECT_EQ(counts[7][3], 8);
  TDoubleImage seconds;
  ASSERT_TRUE(lifetime->GetFrame(seconds, 0));
  TIntImage c;
  TFLTImage bins;
  TImageProps props;
  Run.W->GetImages(Run.Fast, c, bins, props);
  EXPECT_NEAR(seconds[2][1], bins[2][1] * 5e-12, 1e-18) << "the lifetimes in seconds";
  EXPECT_EQ(lifetime->VUnit(), "s");
  EXPECT_EQ(lifetime->Prefix(), "n");
  TImageMinMax computed;
  GetMinMax(c, bins, props, computed);
  EXPECT_NEAR(lifetime->ScaleMax(), computed.MaxFLT * 5e-12, 1e-15) << "the computed range, no limit being fixed";
  EXPECT_FALSE(result->IconBitmap().IsEmpty());
  EXPECT_TRUE(std::filesystem::exists(Folder + "20260101-120000_Live 1 Online FastFLIM.bmp"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "20260101-120000_Live 1 Online FastFLIM.ome.tif"));
  // A second store of the same name gets the next free names.
  ASSERT_NE(v.AddDataToCatalog(Catalog, 2, tags, nullptr, nullptr, ""), nullptr);
  EXPECT_TRUE(std::filesystem::exists(Folder + "20260101-120000_Live 1 Online FastFLIM_1.bmp"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "20260101-120000_Live 1 Online FastFLIM_1.ome.tif"));
  // In a series the names carry the measurement's number.
  v.SetDoAutoExpTiff(false);
  TVMRObject* third = v.AddDataToCatalog(Catalog, 2, tags, nullptr, nullptr, "03. ");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Name(), "03. Live 1 Online FastFLIM");
}

TEST_F(LiveFastFLIMStore, AFailedExportKeepsTheStoredResult) {
  TFailingExport v;
  v.SetName("Live 1");
  v.SetFastAnalysisIdx(Run.Fast);
  v.SetDoAutoExpTiff(true);
  v.Restart();
  TVMRObject* r = nullptr;
  EXPECT_NO_THROW(r = v.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(Catalog->IsValidVMRObject(r));
  EXPECT_NE(Find("Intensity"), nullptr);
  EXPECT_FALSE(r->IconBitmap().IsEmpty());
}

TEST_F(LiveFastFLIMStore, NothingIsStoredForAnIndexOutsideTheAnalyses) {
  const int32_t before = Catalog->Count();
  TLiveFastFLIMImage v;
  v.SetFastAnalysisIdx(5);
  EXPECT_EQ(v.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(Catalog->Count(), before);
}

TEST(LiveFastFLIMLatestFrame, AViewOfTheLatestFrameOnlyStoresNothing) {
  test::TTempFolder tmp;
  SetCatalogWriting(true);
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "m/");
  ASSERT_NE(catalog, nullptr);
  {
    TFastFLIMRun run(8, 4, 16, false);
    ASSERT_TRUE(run.Frame([](int32_t, int32_t) { return TPixelPhotons{1, 20}; }));
    TLiveFastFLIMImage v;
    v.SetFastAnalysisIdx(run.Fast);
    EXPECT_EQ(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
    EXPECT_EQ(catalog->Count(), 0);
  }
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

}  // namespace
}  // namespace vsk
