// The pattern pixel fitters: on PoCL the cluster fitter recovers the photons of three planted
// species and draws the clustering's labels as cluster layers; the ISM split recovers the
// in-focus and out-of-focus intensities of 23-bin decays; names, layouts and the texts of wrong
// patterns and lengths.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fitting/pixel/FLIMClusterFitter.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/fitting/pixel/PixelImages.h"
#include "ui/image/Cluster.h"

namespace vsk {
namespace {

using namespace test::pixel;

class PatternFit : public test::GPUFitTest {
 protected:
  void SetUp() override {
    test::GPUFitTest::SetUp();
    // Message texts are collected in Boxes for comparison. The handler is set on the class and
    // captures this, so TearDown has to remove it before the fixture is gone.
    TPixelatedBaseFitter::SetOnMessageBox([this](const std::string& text) { Boxes.push_back(text); });
  }
  void TearDown() override { TPixelatedBaseFitter::SetOnMessageBox(nullptr); }
  std::vector<std::string> Boxes;
};

// Lists the names in output order, which is also the order of the layers from AddLayers. The
// fitter's handler must be a THandlerImgLayer.
std::vector<std::string> Names(const TPixelatedBaseFitter& f) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i)
    names.push_back(dynamic_cast<THandlerImgLayer*>(f.GetOutHandl())->GetFitPar(i)->FName);
  return names;
}

// Belongs between construction and fit. The handler gets plain pointers, so the returned vector
// must outlive the fit; layer i receives output i, and a fitter without outputs yields an empty
// vector.
std::vector<std::unique_ptr<TImageLayer>> AddLayers(TPixelatedBaseFitter& f, int32_t nx, int32_t ny) {
  std::vector<std::unique_ptr<TImageLayer>> layers;
  for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) {
    layers.push_back(std::make_unique<TImageLayer>());
    layers.back()->SetDataLength(nx, ny);
    dynamic_cast<THandlerImgLayer*>(f.GetOutHandl())->AddLayer(layers.back().get());
  }
  return layers;
}

// Three species of 0.5, 1.5 and 4 ns, a band of the image each, with photons growing across it
// and a background of 2 %; the patterns are the unnormalised shapes times 7, the labels the
// species' clusters (1 .. 3; cluster 0 is the dropped dim one) at distances 0, 1, 3 by row.
struct TSpeciesImage {
  TImage Image;
  TClusterResult Result;
  std::vector<int32_t> Species;  // per pixel, y * nx + x
  // The expected amplitude of the pixel's own species: photons inside the bins, without the
  // background.
  std::vector<double> Photons;
};

TSpeciesImage MakeSpecies(int32_t nx, int32_t ny, uint32_t seed) {
  TSpeciesImage s;
  TImage& im = s.Image;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(kBins, 1));
  im.Buffer.SetDecayResolution(static_cast<float>(kRes));
  const std::vector<std::vector<double>> shapes = {Shape(0.5e-9), Shape(1.5e-9), Shape(4e-9)};
  const std::vector<double> bg = Shape(0);
  // A fixed seed repeats the same counts on each run, so the tolerances of the tests do not fail
  // by chance now and then.
  std::mt19937 random(seed);
  TClusterLabels labels(static_cast<size_t>(nx), std::vector<TClusterLabel>(static_cast<size_t>(ny)));
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      // Integer division cuts the bands: with ny = 24, rows 0 to 7 are species 0, rows 8 to 15
      // species 1 and rows 16 to 23 species 2.
      const int32_t sp = 3 * y / ny;
      // With nx = 24 this grows from 2137.5 at x = 0 to 3862.5 at x = 23.
      const double photons = 3000 * (0.7 + 0.6 * (x + 0.5) / nx);
      double inRange = 0;  // a long decay's tail leaves the range
      for (double v : shapes[static_cast<size_t>(sp)]) inRange += v;
      s.Species.push_back(sp);
      // The fitter scales each pattern to sum 1, so its amplitude counts the photons inside the
      // bins. Compared with the full number, a species with a long tail would look too dim.
      s.Photons.push_back(photons * inRange);
      labels[static_cast<size_t>(x)][static_cast<size_t>(y)] = {sp + 1,
                                                                static_cast<float>(y % 3 == 2 ? 3 : y % 3)};
      for (int32_t k = 0; k < kBins; ++k) {
        const auto kk = static_cast<size_t>(k);
        // The background comes on top and is not part of Photons, so a fit that counted it into a
        // species would show a bias.
        const double m = photons * (0.02 * bg[kk] + shapes[static_cast<size_t>(sp)][kk]);
        im.Buffer.SetCount(y, x, k, static_cast<uint64_t>(std::poisson_distribution<int64_t>(m)(random)));
      }
    }
  im.Buffer.Populated = true;
  TSingleMatrix patterns;
  for (const auto& sh : shapes) {
    patterns.emplace_back();
    // The factor makes the fitter's own normalisation matter: with patterns used as they are,
    // amplitudes would come out at least seven times too small.
    for (double v : sh) patterns.back().push_back(static_cast<float>(7 * v));
  }
  s.Result.SetPatterns(3, patterns);
  s.Result.SetLabels(3, labels);
  s.Result.SetClusterLTs(3, {0.5e-9f, 1.5e-9f, 4e-9f});
  s.Result.SetClusterAmps(3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  s.Result.SetDropLowestIntensCluster(true);
  return s;
}

TEST_F(PatternFit, TheClusterFitRecoversThePlantedSpeciesAndDrawsTheLabels) {
  const int32_t nx = 24, ny = 24;
  TSpeciesImage s = MakeSpecies(nx, ny, 21);
  TFLIMClusterFitter f("", &s.Image.Buffer, &s.Result, 3, 1, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  // Three species and the dropped cluster 0 make four.
  EXPECT_EQ(f.NumCluster(), 4);
  // This order fixes the layer indices used below: 0 to 3 are the clusters, 4 the background, 5 to
  // 7 the species' amplitudes and 8 the Chi2.
  EXPECT_EQ(Names(f),
            (std::vector<std::string>{"Cluster[0]", "Cluster[1]", "Cluster[2]", "Cluster[3]", "Pattern Bkgr",
                                      "Pattern[1]", "Pattern[2]", "Pattern[3]", "Pattern Chi2"}));
  for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i)
    EXPECT_EQ(f.GetOutHandl()->GetFitPar(i)->FIdent,
              dynamic_cast<THandlerImgLayer*>(f.GetOutHandl())->GetFitPar(i)->FName);
  EXPECT_EQ(f.GetOutHandl()->GetFitPar(0)->FParUnit, "");
  // The patterns went back normalised, with the background pattern.
  for (const auto& row : s.Result.GetPatterns(3)) {
    double sum = 0;
    for (float v : row) sum += v;
    EXPECT_NEAR(sum, 1, 1e-5);
  }
  ASSERT_EQ(s.Result.BGPattern().size(), 128u);
  // The background pattern is flat, and its 128 bins also sum to 1.
  EXPECT_FLOAT_EQ(s.Result.BGPattern()[5], 1.0f / 128);

  auto layers = AddLayers(f, nx, ny);
  bool ended = false;
  f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
  f.Fitdirect();
  // The end event has fired by the time Fitdirect returns. A fit that fails leaves the flag false,
  // so the flag stands for success.
  ASSERT_TRUE(ended) << f.Errormessage();
  EXPECT_EQ(f.KernelProgram(), PROG_LINFIT_MLE_SDVR);
  double err = 0, other = 0, chi2 = 0;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const size_t p = static_cast<size_t>(y * nx + x);
      const auto ux = static_cast<size_t>(x), uy = static_cast<size_t>(y);
      const int32_t sp = s.Species[p];
      for (int32_t j = 0; j < 3; ++j) {
        // Layer data is indexed by column first, [x][y], while Species and Photons run row by row.
        const float a = layers[static_cast<size_t>(5 + j)]->Data()[ux][uy];
        // The signed relative error lets the Poisson noise average out and leaves a bias standing;
        // what lands in the two other species is summed as crosstalk.
        if (j == sp)
          err += a / s.Photons[p] - 1;
        else
          other += a / s.Photons[p];
      }
      chi2 += layers[8]->Data()[ux][uy];
      // The label's layer holds 1 / (distance + 1), the others nothing.
      const float d = y % 3 == 2 ? 3.0f : static_cast<float>(y % 3);
      // For example species 1 in a row with y % 3 == 2 has label 2 and distance 3, so layer 2
      // holds 1 / 4 and layers 0, 1 and 3 hold 0.
      for (int32_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(layers[static_cast<size_t>(k)]->Data()[ux][uy], k == sp + 1 ? 1 / (d + 1) : 0.0f);
    }
  EXPECT_NEAR(err / (nx * ny), 0, 0.02);
  // Each pixel adds two foreign amplitudes, hence the factor 2.
  EXPECT_LT(other / (nx * ny * 2), 0.02);
  // A mean near 1 says that the patterns explain the counts up to their Poisson noise.
  EXPECT_NEAR(chi2 / (nx * ny), 1, 0.15);

  TCluster itf(0);
  f.FillITF(&itf);
  EXPECT_EQ(itf.NumSpecies(), 3);
  // The interface counts the dropped cluster too, while its patterns and lifetimes come one per
  // species.
  EXPECT_EQ(itf.NumCluster(), 4);
  EXPECT_TRUE(itf.DropLowestIntensCluster());
  ASSERT_EQ(itf.Patterns().size(), 3u);
  EXPECT_EQ(itf.ClusterLTs().size(), 3u);
}

TEST_F(PatternFit, ClustersCountFromOneWithoutTheDroppedOne) {
  TSpeciesImage s = MakeSpecies(6, 6, 22);
  s.Result.SetDropLowestIntensCluster(false);
  TFLIMClusterFitter f("", &s.Image.Buffer, &s.Result, 3, 1, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  EXPECT_EQ(Names(f), (std::vector<std::string>{"Cluster[1]", "Cluster[2]", "Cluster[3]", "Pattern Bkgr",
                                                "Pattern[1]", "Pattern[2]", "Pattern[3]", "Pattern Chi2"}));
  // Label 3 lies beyond the three cluster layers.
  auto layers = AddLayers(f, 6, 6);
  // Labels index the layers directly. With cluster 0 dropped there are four cluster layers and
  // label 3 fits; here the indices end at 2.
  EXPECT_FALSE(f.FillClusterLayer());
  EXPECT_EQ(Log->Count("FillClusterLayer: LayerList too short"), 1u);
}

TEST_F(PatternFit, BadClusterInputGivesItsText) {
  TSpeciesImage s = MakeSpecies(4, 4, 23);
  struct TCase {
    const char* Name;
    // Taking references lets a case replace the buffer, the result or the species number as well
    // as change the image in place.
    std::function<void(TSpeciesImage&, const TOneFrameBuffer*&, TClusterResult*&, int32_t&)> Spoil;
    const char* Text;
  };
  const std::vector<TCase> cases = {
      {"no result",
       [](TSpeciesImage&, const TOneFrameBuffer*&, TClusterResult*& r, int32_t&) { r = nullptr; },
       "TFLIMClusterFitter.Create: Invalid input parameters"},
      {"no species", [](TSpeciesImage&, const TOneFrameBuffer*&, TClusterResult*&, int32_t& n) { n = 0; },
       "TFLIMClusterFitter.Create: Invalid input parameters"},
      {"no resolution",
       [](TSpeciesImage& si, const TOneFrameBuffer*&, TClusterResult*&, int32_t&) {
         si.Image.Buffer.SetDecayResolution(0);
       },
       "TFLIMClusterFitter.Create: Invalid decay resolution"},
      {"no binning",
       [](TSpeciesImage& si, const TOneFrameBuffer*&, TClusterResult*&, int32_t&) {
         si.Image.Buffer.SetBinning({});
       },
       "TFLIMClusterFitter.Create: Empty decay binning"},
      {"zero pattern",
       [](TSpeciesImage& si, const TOneFrameBuffer*&, TClusterResult*&, int32_t&) {
         // One empty row is enough to fail the fitter: a pattern that sums to zero cannot be
         // scaled to sum 1.
         TSingleMatrix p = si.Result.GetPatterns(3);
         p[1].assign(p[1].size(), 0.0f);
         si.Result.SetPatterns(3, p);
       },
       "CreatePattern failed: Fitting is not possible. Please reduce the number of fit parameters."},
      {"short patterns",
       [](TSpeciesImage& si, const TOneFrameBuffer*&, TClusterResult*&, int32_t&) {
         // 100 values per pattern do not match the 128 bins of the decays.
         si.Result.SetPatterns(3, TSingleMatrix(3, std::vector<float>(100, 1.0f)));
       },
       "CreatePattern failed: Fitting is not possible. Please reduce the number of fit parameters."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Built anew for each case, since Spoil changes the image and its result.
    TSpeciesImage si = MakeSpecies(4, 4, 24);
    const TOneFrameBuffer* buffer = &si.Image.Buffer;
    TClusterResult* result = &si.Result;
    int32_t species = 3;
    c.Spoil(si, buffer, result, species);
    // The constructor does not throw on bad input; it reports through InitFailed and Errormessage,
    // and both must be set.
    TFLIMClusterFitter f("", buffer, result, species, 1, false, 0);
    EXPECT_TRUE(f.InitFailed());
    EXPECT_EQ(f.Errormessage(), c.Text);
  }
  // The zero norm's own text, before the constructor replaces it.
  TSingleMatrix p = s.Result.GetPatterns(3);
  // Spoiled in a copy first: ok has to be built from good patterns, and the direct call of
  // CreatePattern then meets the zero row. The message counts patterns from 0.
  p[2].assign(p[2].size(), 0.0f);
  TFLIMClusterFitter ok("", &s.Image.Buffer, &s.Result, 3, 1, false, 0);
  ASSERT_FALSE(ok.InitFailed());
  s.Result.SetPatterns(3, p);
  EXPECT_FALSE(ok.CreatePattern());
  EXPECT_EQ(ok.Errormessage(), "CreatePattern failed: Cluster pattern 2 has zero norm");
  EXPECT_TRUE(ok.IRForPattern().empty());
}

// 23-bin ISM decays: an in-focus pattern peaked early and a broad out-of-focus one.
struct TISMImage {
  TOneFrameBuffer Buffer;
  // The 23 in-focus values come first, the 23 out-of-focus values after them.
  std::vector<float> Pattern;  // 46 values
  std::vector<double> InFocus, OutOfFocus;
};

// Passing bins other than 23 builds a buffer of the wrong length: the pattern keeps 23 values per
// part, and bins from 23 on get no counts.
TISMImage MakeISM(int32_t nx, int32_t ny, int32_t bins, uint32_t seed) {
  TISMImage im;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(static_cast<size_t>(bins), 1));
  im.Buffer.SetDecayResolution(1e-9f);
  std::vector<double> in(23), out(23);
  double si = 0, so = 0;
  for (int32_t k = 0; k < 23; ++k) {
    // The peak of 1 lies at bin 6 with a sigma of 2, so bin 8 has exp(-0.5), about 0.61. The broad
    // part stays between 0.5 and 1.5.
    in[static_cast<size_t>(k)] = std::exp(-0.5 * std::pow((k - 6) / 2.0, 2));
    out[static_cast<size_t>(k)] = 1 + 0.5 * std::cos(k / 4.0);
    si += in[static_cast<size_t>(k)];
    so += out[static_cast<size_t>(k)];
  }
  // With both parts scaled to sum 1, a and b below are directly the expected photon numbers.
  for (double& v : in) v /= si;
  for (double& v : out) v /= so;
  for (double v : in) im.Pattern.push_back(static_cast<float>(v));
  for (double v : out) im.Pattern.push_back(static_cast<float>(v));
  std::mt19937 random(seed);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      // a changes only along x and b only along y, so swapped parts or axes would show. On 12 x 10
      // pixels a runs from 2000 to 4200 and b from 500 to 3200.
      const double a = 2000 + 200.0 * x, b = 500 + 300.0 * y;
      im.InFocus.push_back(a);
      im.OutOfFocus.push_back(b);
      for (int32_t k = 0; k < bins && k < 23; ++k) {
        const double m = a * in[static_cast<size_t>(k)] + b * out[static_cast<size_t>(k)];
        im.Buffer.SetCount(y, x, k, static_cast<uint64_t>(std::poisson_distribution<int64_t>(m)(random)));
      }
    }
  im.Buffer.Populated = true;
  return im;
}

TEST_F(PatternFit, TheISMSplitRecoversInFocusAndOutOfFocusIntensities) {
  const int32_t nx = 12, ny = 10;
  const TISMImage im = MakeISM(nx, ny, 23, 31);
  TFLIMIntISMFitter f("", &im.Buffer, im.Pattern, 1, false, 0);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Names(f), (std::vector<std::string>{"Int IF", "Int OoF", "%Chi²"}));
  // The identifier is spelt Oof where the name has OoF, so the two texts are not interchangeable
  // here as they are in the cluster fitter.
  EXPECT_EQ(f.GetFlimOutPar(1)->FIdent, "Int Oof");
  // The index just past the three outputs gives null.
  EXPECT_EQ(f.GetFlimOutPar(3), nullptr);
  auto layers = AddLayers(f, nx, ny);
  bool ended = false;
  f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
  f.Fitdirect();
  ASSERT_TRUE(ended) << f.Errormessage();
  EXPECT_EQ(f.KernelProgram(), PROG_LINFIT_MLE_SDVR);
  double e1 = 0, e2 = 0;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const size_t p = static_cast<size_t>(y * nx + x);
      e1 += layers[0]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] / im.InFocus[p] - 1;
      e2 += layers[1]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] / im.OutOfFocus[p] - 1;
    }
  EXPECT_NEAR(e1 / (nx * ny), 0, 0.02);
  EXPECT_NEAR(e2 / (nx * ny), 0, 0.03);
}

TEST_F(PatternFit, TheISMSplitRefusesWrongLengths) {
  const TISMImage wide = MakeISM(4, 4, 128, 32);
  TFLIMIntISMFitter f("", &wide.Buffer, wide.Pattern, 1, false, 0);
  // A wrong number of bins is reported by a message box during construction, and the fitter is
  // left without outputs.
  ASSERT_EQ(Boxes, (std::vector<std::string>{"TPixelatedFitter error: Wrong Binning Length"}));
  EXPECT_EQ(f.GetNumOutPutStruct(), 0);

  // Boxes keeps growing across fitters, so it is emptied before the next one is built.
  Boxes.clear();
  TFLIMIntISMFitter none("", nullptr, wide.Pattern, 1, false, 0);
  EXPECT_EQ(Boxes, (std::vector<std::string>{"TPixelatedFitter error: Decay Data not found."}));

  Boxes.clear();
  const TISMImage im = MakeISM(4, 4, 23, 33);
  // Half a pattern, 23 values instead of 46, passes the constructor without a box. The length is
  // refused when the fit runs, which logs the text and does not fire the end event.
  TFLIMIntISMFitter shortPattern(
      "", &im.Buffer, std::vector<float>(im.Pattern.begin(), im.Pattern.begin() + 23), 1, false, 0);
  EXPECT_TRUE(Boxes.empty());
  auto layers = AddLayers(shortPattern, 4, 4);
  bool ended = false;
  shortPattern.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
  shortPattern.Fitdirect();
  EXPECT_FALSE(ended);
  EXPECT_EQ(Log->Count("Fitting: wrong pattern length"), 1u);
}

}  // namespace
}  // namespace vsk
