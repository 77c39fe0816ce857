// The FRET lifetime pixel fitter: on PoCL, images of a donor mixed with its quenched form give
// back the planted efficiency and bound fraction with fixed and with variable lifetimes; the
// outputs' names and layouts, the clamped donor pair and what the analysis interface gets.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fitting/pixel/FLIMFRETFitter.h"
#include "fitting/InitFLIM.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/fitting/pixel/PixelImages.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {
namespace {

using namespace test::pixel;

// The planted efficiency is 1 - kTauQ / kTauD = 1 - 1.4 / 2.8 = 0.5, so changing either lifetime
// changes it too.
constexpr double kTauD = 2.8e-9, kTauQ = 1.4e-9;  // efficiency 0.5
constexpr double kBound = 0.3;                    // share of the quenched donor's amplitude

// Every pixel the same mixture (amplitudes, not photons, in the ratio 0.3 : 0.7), the photons
// changing across the image, Poisson noise.
TImage MakeFRETImage(int32_t nx, int32_t ny, double photons, uint32_t seed) {
  TImage im;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(kBins, 1));
  im.Buffer.SetDecayResolution(static_cast<float>(kRes));
  const std::vector<double> s0 = Shape(0), sq = Shape(kTauQ), sd = Shape(kTauD);
  // A component's photons go with amplitude times lifetime, so the amplitude share has to be
  // converted: 0.3 * 1.4 / (0.3 * 1.4 + 0.7 * 2.8) = 0.42 / 2.38, about 0.18. Weighting the shapes
  // with 0.3 directly would plant a larger bound fraction than kBound.
  const double photonShareQ = kBound * kTauQ / (kBound * kTauQ + (1 - kBound) * kTauD);
  std::mt19937 random(seed);
  im.Sum.assign(kBins, 0.0f);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      // The factor is taken at the pixel's centre and averages 1 over a row: with nx = 16 it runs
      // from 0.8125 to 1.1875, that is 16250 to 23750 for 20000 photons.
      const double total = photons * (0.8 + 0.4 * (x + 0.5) / nx);
      for (int32_t k = 0; k < kBins; ++k) {
        const auto kk = static_cast<size_t>(k);
        const double m =
            0.02 * total * s0[kk] + total * (photonShareQ * sq[kk] + (1 - photonShareQ) * sd[kk]);
        // One generator serves all pixels and bins in loop order, so a seed fixes the image for a
        // given standard library; reordering the loops changes the noise.
        im.Buffer.SetCount(y, x, k, static_cast<uint64_t>(std::poisson_distribution<int64_t>(m)(random)));
        // The sum is read back from the buffer, so the overall fit sees exactly the noisy counts
        // that the pixel fits get.
        im.Sum[kk] += static_cast<float>(im.Buffer.Histogram(y, x).Data[kk]);
      }
    }
  im.Buffer.Populated = true;
  return im;
}

// Fits the image's summed decay with numExp components. The pixel fitters receive the result as a
// raw pointer, so each test holds it in a local declared before the fitter.
std::unique_ptr<TInitFLIM> Overall(const TImage& im, int32_t numExp) {
  std::vector<float> axis;
  for (int32_t k = 0; k < kBins; ++k) axis.push_back(static_cast<float>(k * kRes));
  auto fit = std::make_unique<TInitFLIM>(numExp, im.Sum, std::vector<int32_t>(kBins, 1), axis, kRes, false);
  fit->EstimateInit();
  return fit;
}

std::vector<std::string> Names(const TFLIMFRETFitter& f) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) names.push_back(f.GetOutHandl()->GetFitPar(i)->FName);
  return names;
}

// Averages over all pixels, adding up in double; a layer without pixels would give NaN.
double Mean(const TImageLayer& l) {
  double s = 0;
  for (const auto& col : l.Data())
    for (float v : col) s += v;
  return s / (static_cast<double>(l.Width()) * l.Height());
}

class FRETFit : public test::GPUFitTest {};

struct TFRETCase {
  const char* Name;
  bool FixedLT;
  std::vector<std::string> Layers;  // with the donor 2 and the quenched donor 1
  TProgEnum Program;
};

TEST_F(FRETFit, DonorAndQuenchedDonorGiveTheirEfficiencyAndBoundFraction) {
  const int32_t nx = 16, ny = 16;
  const TImage im = MakeFRETImage(nx, ny, 20000, 11);
  const auto overall = Overall(im, 2);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  TModelDataExp& m = *overall->GetModelData(1);
  // The components as the overall fit found them.
  const int32_t donor = m.GetFLifetime(0) > m.GetFLifetime(1) ? 1 : 2, quenched = 3 - donor;
  // The two lifetimes lie close, so the whole image's fit spreads with the noise (about 3 % of the
  // quenched lifetime over seeds at these photons): it is held to the planted mixture within that,
  // and the pixel fits, which take its lifetimes, to its own mixture.
  const double tauD = m.GetFLifetime(donor - 1), tauQ = m.GetFLifetime(quenched - 1);
  // Both tolerances come to 0.14 ns: 5 % of 2.8 ns and 10 % of 1.4 ns.
  EXPECT_NEAR(tauD, kTauD, 0.05 * kTauD);
  EXPECT_NEAR(tauQ, kTauQ, 0.1 * kTauQ);
  // Component numbers count from 1 as in the layer names, the model's accessors from 0, hence the
  // - 1.
  const double bound = m.GetFAmplitude(quenched - 1) / (m.GetFAmplitude(0) + m.GetFAmplitude(1));
  EXPECT_NEAR(bound, kBound, 0.05);
  const std::vector<TFRETCase> cases = {
      {"fixed",
       true,
       {"Bkgr", "A[1]", "A[2]", "%Chi²", "%tau_AvAmp", "%tau_AvInt", "FRET eff.", "FRET bind."},
       PROG_LINFIT_MLE_SDVR},
      {"variable",
       false,
       {"Bkgr", "A[1]", "A[2]", "%Chi²", "%tau_AvAmp", "%tau_AvInt", "FRET eff.", "FRET bind."},
       PROG_MLFitter_MLE_SDVR},
  };
  for (const TFRETCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFLIMFRETFitter f("", &im.Buffer, overall.get(), 2, c.FixedLT, {donor, quenched}, 1, false, 0);
    ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
    f.SetPosAmps(true);
    std::vector<std::string> expected = c.Layers;
    // Only a fitted lifetime has a layer, right after its component's amplitude. "Bkgr" sits at 0
    // and A[q] at q, so the name goes in at q + 1: quenched 1 gives "Bkgr", "A[1]", "%tau[1]",
    // "A[2]".
    if (!c.FixedLT)
      expected.insert(expected.begin() + 1 + quenched, "%tau[" + std::to_string(quenched) + "]");
    EXPECT_EQ(Names(f), expected);
    std::vector<std::unique_ptr<TImageLayer>> layers;
    // Each layer is a heap object of its own, so the pointers handed to the fitter stay valid
    // while the vector grows.
    for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) {
      layers.push_back(std::make_unique<TImageLayer>());
      layers.back()->SetDataLength(nx, ny);
      f.GetOutHandl()->AddLayer(layers.back().get());
    }
    bool ended = false;
    // The flag is checked as soon as Fitdirect returns, so the callback must have run by then.
    f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
    f.Fitdirect();
    ASSERT_TRUE(ended) << f.Errormessage();
    EXPECT_EQ(f.KernelProgram(), c.Program);
    const size_t n = layers.size();
    // Counting from the end fits both cases, although the variable one has a layer more: the
    // efficiency is at 6 of 8 or 7 of 9, chi-square at 3 or 4.
    EXPECT_NEAR(Mean(*layers[n - 2]), 1 - tauQ / tauD, 0.02);
    EXPECT_NEAR(Mean(*layers[n - 1]), bound, 0.02);
    EXPECT_NEAR(Mean(*layers[n - 5]), 1, 0.15);  // chi-square
    if (!c.FixedLT) {
      EXPECT_NEAR(Mean(*layers[static_cast<size_t>(1 + quenched)]), tauQ, 0.05 * tauQ);
    }
  }
}

TEST_F(FRETFit, ThreeComponentsWithTheSecondQuenchedGiveTenLayers) {
  const TImage im = MakeFRETImage(8, 8, 20000, 12);
  const auto overall = Overall(im, 3);
  ASSERT_NE(overall->GetModelData(2), nullptr);
  TFLIMFRETFitter f("", &im.Buffer, overall.get(), 3, false, {1, 2}, 1, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  EXPECT_EQ(Names(f), (std::vector<std::string>{"Bkgr", "A[1]", "A[2]", "%tau[2]", "A[3]", "%Chi²",
                                                "%tau_AvAmp", "%tau_AvInt", "FRET eff.", "FRET bind."}));
  std::vector<int32_t> map;
  for (const TStartvalues& v : f.StartValues()) map.push_back(v.ParamIsFittedMap);
  // The five values before the 99s match the first five names in number and order; 2 and 6 are
  // absent, just as "%tau[1]" and "%tau[3]" are among the names.
  EXPECT_EQ(map, (std::vector<int32_t>{0, 1, 3, 4, 5, 99, 99}));
  // Ten is the background, three amplitudes, one lifetime, chi-square, two average lifetimes and
  // two FRET values; with fixed lifetimes the one lifetime drops out.
  EXPECT_EQ(TFLIMFRETFitter::NumOutputs(fmVarLTMLE, 3), 10);
  EXPECT_EQ(TFLIMFRETFitter::NumOutputs(fmFixedLTMLE, 3), 9);
}

TEST_F(FRETFit, TheDonorPairIsClampedAndTheInterfaceGetsIt) {
  const TImage im = MakeFRETImage(8, 8, 5000, 13);
  const auto overall = Overall(im, 2);
  ASSERT_TRUE(overall->IsCalculated());
  struct TCase {
    bool FixedLT;
    TFRETPair Pair;
    int32_t Donor, Quenched;       // clamped, from 1
    int32_t ITFDonor, ITFQuDonor;  // the interface's, from 0
    bool LTOn;
  };
  // Out-of-range numbers move to the nearest of 1 and 2: {0, 5} becomes 1, 2 and {3, -1} becomes
  // 2, 1. The interface gets them less one, except that with fixed lifetimes its quenched index is
  // 0; only the first case shows this, since 2 would otherwise give 1.
  for (const TCase& c : {TCase{true, {0, 5}, 1, 2, 0, 0, false}, TCase{false, {0, 5}, 1, 2, 0, 1, true},
                         TCase{false, {3, -1}, 2, 1, 1, 0, true}, TCase{true, {2, 1}, 2, 1, 1, 0, false}}) {
    TFLIMFRETFitter f("", &im.Buffer, overall.get(), 2, c.FixedLT, c.Pair, 1, false, 0);
    ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
    EXPECT_EQ(f.FitterLimits().FFRETidx, 1);
    EXPECT_EQ(f.FitterLimits().FFRETDonor, c.Donor);
    EXPECT_EQ(f.FitterLimits().FFRETQuDonor, c.Quenched);
    TLTFRET itf(0);
    // The interface is filled straight after construction; no pixel fit has to run first.
    f.FillITF(&itf);
    EXPECT_EQ(itf.DonorIdx, c.ITFDonor);
    EXPECT_EQ(itf.QuDonorIdx, c.ITFQuDonor);
    EXPECT_EQ(itf.LTOn(), c.LTOn);
    EXPECT_EQ(itf.FitterMethod(), c.FixedLT ? fmFixedLTMLE : fmVarLTMLE);
    ASSERT_NE(itf.ModelData(), nullptr);
    EXPECT_EQ(itf.NumExp(), 2);
  }
}

TEST_F(FRETFit, WithoutAnOverallFitTheFitterFailsToInitialise) {
  const TImage im = MakeFRETImage(4, 4, 100, 14);
  // The image is valid and only the overall fit is null, so the failure comes from that alone. It
  // shows in InitFailed and leaves no outputs, so a loop over them does nothing.
  TFLIMFRETFitter f("", &im.Buffer, nullptr, 2, true, {1, 2}, 1, false, 0);
  EXPECT_TRUE(f.InitFailed());
  EXPECT_EQ(f.GetNumOutPutStruct(), 0);
}

}  // namespace
}  // namespace vsk
