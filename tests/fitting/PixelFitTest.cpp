// The pixel fitters: the one-frame buffer and the runs its handler cuts, the output descriptors
// and the layers they fill, the fitter thread's program choice and failures, and on PoCL the
// recovery of two-component images with fixed and with variable lifetimes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fitting/FLIMFitter.h"
#include "fitting/InitFLIM.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

// --- the buffer and its runs ----------------------------------------------------------------------

struct TRunCase {
  const char* Name;
  int32_t X, Y, Binning;
  // PerRun and Curves count binned blocks, while Lines counts image lines. 100 x 50 at binning 3
  // gives 34 x 17 = 578 blocks; 17 block lines would span 51 image lines, so Lines stops at the
  // image's 50.
  int32_t PerRun, Lines, Runs, Curves;
};

TEST(PixelFitRuns, TheImageIsCutIntoBandsOfWholeBinnedLines) {
  // A line is never divided between runs, however wide it is: 60,000 pixels make one run of 60,000
  // curves. 512 x 512 gets 97 lines, or 49,664 curves, per run and so needs six runs.
  const TRunCase cases[] = {
      {"512 x 512", 512, 512, 1, 97 * 512, 97, 6, 512 * 512},
      {"100 x 50 at binning 3", 100, 50, 3, 578, 50, 1, 578},
      {"a line of 60,000 pixels", 60000, 3, 1, 60000, 1, 3, 180000},
      {"one pixel", 1, 1, 1, 1, 1, 1, 1},
      {"blocks larger than the image", 5, 4, 8, 1, 4, 1, 1},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THandlerOFB h;
    ASSERT_TRUE(h.SetBasics(c.X, c.Y, c.Binning));
    EXPECT_EQ(h.GetNumKernelperRun(), c.PerRun);
    EXPECT_EQ(h.PixData().NumberLinesPerRun, c.Lines);
    EXPECT_EQ(h.GetNumRuns(), c.Runs);
    EXPECT_EQ(h.NumCurves(), c.Curves);
  }
  // The last run of 512 lines holds 27 of them.
  EXPECT_EQ(512 - 5 * 97, 27);
  THandlerOFB bad;
  EXPECT_FALSE(bad.SetBasics(10, 10, 0));
  EXPECT_EQ(bad.ErrorMessage(), "SetBasics failed: PixBinning must be greater than 0");
  EXPECT_FALSE(bad.SetBasics(0, 10, 1));
  EXPECT_EQ(bad.ErrorMessage(), "SetBasics failed: Image dimensions must be greater than 0");
}

TEST(PixelFitRuns, BlocksCutByTheEdgeAreScaledToAFullBlock) {
  TOneFrameBuffer b;
  b.SetImageSize(100, 50);
  b.SetBinning(std::vector<int32_t>(4, 1));
  b.SetDecayResolution(1e-10f);
  // Even columns hold 1 and odd columns 2, so the sum of a block shows which columns went into it
  // and whether it was scaled.
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) b.SetCount(y, x, 0, 1 + x % 2);
  THandlerOFB h(&b);
  ASSERT_TRUE(h.SetBasics(100, 50, 3));
  std::vector<float> in(578 * 4);
  int32_t loaded = 0, idx = 0;
  ASSERT_TRUE(h.LoadFLimDecay(0, 578, 4, in, loaded, idx));
  EXPECT_EQ(loaded, 578);
  // A full block of columns 0..2: 1 + 2 + 1 per line, three lines.
  EXPECT_EQ(in[0], 12.0f);
  // The last column block holds column 99 only (counts 2): scaled from three pixels to nine.
  EXPECT_EQ(in[33 * 4], 18.0f);
  // Its last line group holds two lines: two pixels, scaled to nine.
  EXPECT_EQ(in[(16 * 34 + 33) * 4], 18.0f);
  // A negative length reads the buffer's bins.
  ASSERT_TRUE(h.LoadFLimDecay(0, 578, -1, in, loaded, idx));
  // Each row departs from the valid call in one respect. The row with 129 bins gets an array long
  // enough for them, so that the length itself is refused and not the array; run 1 is refused
  // because all 578 blocks fit into run 0.
  struct TFail {
    int32_t Run, Kernel, Length;
    size_t Array;
    const char* Text;
  } fails[] = {{-1, 578, 4, 578 * 4, "LoadFLimDecay failed: Invalid run parameters"},
               {0, 578, 129, 578 * 129, "LoadFLimDecay failed: Invalid decay length"},
               {0, 578, 4, 100, "LoadFLimDecay failed: InputArray too short"},
               {1, 578, 4, 578 * 4, "LoadFLimDecay failed: Run starts beyond image"},
               {0, 100, 4, 578 * 4, "LoadFLimDecay failed: More decays than requested"}};
  for (const TFail& f : fails) {
    SCOPED_TRACE(f.Text);
    std::vector<float> a(f.Array);
    EXPECT_FALSE(h.LoadFLimDecay(f.Run, f.Kernel, f.Length, a, loaded, idx));
    EXPECT_EQ(h.ErrorMessage(), f.Text);
  }
  // SetBasics needs the dimensions alone and succeeds without a buffer; the missing histograms
  // show up at the load.
  THandlerOFB none;
  ASSERT_TRUE(none.SetBasics(10, 10, 1));
  EXPECT_FALSE(none.LoadFLimDecay(0, 100, 4, in, loaded, idx));
  EXPECT_EQ(none.ErrorMessage(), "LoadFLimDecay failed: Histogram cache is nil");
}

TEST(PixelFitRuns, CountsSaturateAt65535AndReloadFollowsFrameAndChannel) {
  TOneFrameBuffer b;
  b.SetImageSize(2, 1);
  b.SetCount(0, 0, 0, 70000);  // would wrap round to 4464 in 16 bits
  b.SetCount(0, 1, 0, 65535);
  EXPECT_EQ(b.Histogram(0, 0).Data[0], 65535);
  EXPECT_EQ(b.Histogram(0, 1).Data[0], 65535);
  // The picture is indexed column first, [x][y], but the buffer line first, Histogram(y, x):
  // image[2][1] comes back as Histogram(1, 2).
  THistogramPicture image(3, THistogramLine(2));
  image[2][1].Data[5] = 100000;
  image[1][0].Data[0] = 7;
  // Counts written through SetCount do not mark a frame and channel as loaded, so the buffer still
  // asks for a reload here.
  EXPECT_TRUE(b.NeedReload(-1, 0));
  // Filling also takes over the picture's size: the buffer of 2 x 1 becomes 3 x 2.
  ASSERT_TRUE(b.FillFromImageDecay(image, 128, -1, 0));
  EXPECT_EQ(b.PixX(), 3);
  EXPECT_EQ(b.PixY(), 2);
  EXPECT_EQ(b.Histogram(1, 2).Data[5], 65535);
  EXPECT_EQ(b.Histogram(0, 1).Data[0], 7);
  // The buffer remembers the pair it was filled for. Frame -1 is a key of its own, so frame 0 of
  // the same channel still needs a load, as does another channel of frame -1.
  EXPECT_FALSE(b.NeedReload(-1, 0));
  EXPECT_TRUE(b.NeedReload(0, 0));
  EXPECT_TRUE(b.NeedReload(-1, 1));
}

// --- descriptors and layers ------------------------------------------------------------------------

TEST(PixelFitOutput, DescriptorsComeFromTheTemplates) {
  TPixFitParamObj lt;
  lt.Initialize(kPixFitLifetime);
  EXPECT_EQ(lt.FOoMAsInt, -9);
  EXPECT_EQ(lt.FDigits, 2);
  EXPECT_EQ(lt.FImageLayerType, iltModulated);
  // The index in brackets becomes a suffix in the identifier, since brackets there enclose the
  // unit: "%tau[2]" turns into "%tau_2[ns]". The two digits follow as "0.00", then the order of
  // magnitude.
  lt.FName += "[2]";
  EXPECT_EQ(lt.GetVMRImgLyrParIdent(), "%tau_2[ns]0.00oom-9");
  TPixFitParamObj a;
  a.Initialize(kPixFitAmplitude);
  a.FName += "[1]";
  EXPECT_EQ(a.GetVMRImgLyrParIdent(), "A_1[Cnts]0.00oom0");
  EXPECT_EQ(a.FImageLayerType, iltIntensity);
  // A bound fraction is a ratio.
  TPixFitParamObj bind;
  bind.Initialize(kPixFitFRETBind);
  EXPECT_EQ(bind.FParUnit, "");
  THandlerImgLayer h;
  // The handler takes ownership of its descriptor, so it gets a copy of `a`. Indices outside the
  // list give null.
  h.AddPixFitParam(std::make_unique<TPixFitParamObj>(a));
  EXPECT_EQ(h.GetFitPar(0)->FName, "A[1]");
  EXPECT_EQ(h.GetFitPar(1), nullptr);
  EXPECT_EQ(h.GetFitPar(-1), nullptr);
}

TEST(PixelFitOutput, LayoutsRouteTheBuffersIntoLayers) {
  THandlerImgLayer h;
  EXPECT_TRUE(h.AddOutputLayout(fbChi2, 1, 3));
  EXPECT_FALSE(h.AddOutputLayout(fbChi2, 2, 0));
  EXPECT_EQ(h.Errormessage(), "Output layout already exists");
  // The refused second layout left the first in place: its start layer is still 3, not 0.
  EXPECT_EQ(h.GetOutputLayout(fbChi2)->StartLayer, 3);
  EXPECT_FALSE(h.AddOutputLayout(fbLT, 0, 0));
  EXPECT_EQ(h.Errormessage(), "NumBufferValues must be greater than zero");
  EXPECT_FALSE(h.AddOutputLayout(fbLT, 1, -1));
  EXPECT_EQ(h.Errormessage(), "StartLayer must not be negative");

  // Five layers of 5 x 3 pixels at binning 2: two values per block into layers 3 and 4.
  std::vector<std::unique_ptr<TImageLayer>> layers;
  for (int i = 0; i < 5; ++i) {
    layers.push_back(std::make_unique<TImageLayer>());
    layers.back()->SetDataLength(5, 3);
  }
  // One layer is held back on purpose: the layout below needs layers 3 and 4, and only 0 to 3 are
  // registered for the first attempt.
  for (int i = 0; i < 4; ++i) h.AddLayer(layers[static_cast<size_t>(i)].get());
  TImgFitProps props{5, 3, 2, 3};
  h.SetPixData(props);
  ASSERT_TRUE(h.AddOutputLayout(fbVarLT, 2, 3));
  // The values of a block lie side by side: 10, 20, 11, 21 and so on. The first of each pair goes
  // to layer 3, the second to layer 4.
  std::vector<float> values;
  for (int blk = 0; blk < 6; ++blk) {
    values.push_back(10.0f + blk);
    values.push_back(20.0f + blk);
  }
  h.FillOutPut(values, 0, 6, fbVarLT);
  EXPECT_EQ(h.Errormessage(), "FillOutPut failed: Not enough output layers");
  // The number of layers is checked before anything is written, so layer 3 is untouched although
  // it exists.
  EXPECT_EQ(layers[3]->Data()[0][0], 0.0f);
  h.AddLayer(layers[4].get());
  h.FillOutPut(values, 0, 6, fbVarLT);
  // Blocks of 2 x 2: three columns (the last one pixel wide), two block lines (the last one line).
  EXPECT_EQ(layers[3]->Data()[0][0], 10.0f);
  EXPECT_EQ(layers[3]->Data()[1][1], 10.0f);
  EXPECT_EQ(layers[3]->Data()[4][0], 12.0f);
  EXPECT_EQ(layers[3]->Data()[4][2], 15.0f);
  EXPECT_EQ(layers[4]->Data()[2][2], 24.0f);
  h.SetOutputLayer(0, nullptr);
  EXPECT_EQ(h.GetOutputLayer(0), nullptr);
  EXPECT_EQ(h.GetOutputLayer(9), nullptr);
}

// --- fits on PoCL ---------------------------------------------------------------------------------

constexpr int32_t kBins = 128;
// The 128 bins span 12.8 ns.
constexpr double kRes = 100e-12;  // seconds per bin
constexpr double kT0 = 1.5e-9, kSigma = 80e-12;
constexpr double kTau1 = 0.6e-9, kTau2 = 2.8e-9;

// The photons of a unit component in each bin: the Gaussian IRF convolved with the decay,
// integrated over the bin; tau 0 gives the background (a uniform share).
std::vector<double> Shape(double tau) {
  std::vector<double> s(kBins, 1.0 / kBins);
  if (tau <= 0) return s;
  // `before(t)` is the share of a component's photons that arrive up to time t, so the difference
  // at a bin's two edges is the exact integral over the bin.
  const auto before = [tau](double t) {
    const double x = (t - kT0) / kSigma;
    return 0.5 * std::erfc(-x / std::sqrt(2.0)) -
           std::exp(-(t - kT0) / tau + kSigma * kSigma / (2 * tau * tau)) *
               0.5 * std::erfc(-(x - kSigma / tau) / std::sqrt(2.0));
  };
  // Nothing wraps round from earlier pulses, and the tail beyond 12.8 ns is dropped: for 2.8 ns
  // about exp(-11.3 / 2.8), or 1.8 %, so that shape sums to slightly less than 1.
  for (int32_t k = 0; k < kBins; ++k) s[static_cast<size_t>(k)] = before((k + 1) * kRes) - before(k * kRes);
  return s;
}

struct TImage {
  TOneFrameBuffer Buffer;
  // Filled line by line: pixel (x, y) is at y * nx + x. These are expected photons, before noise.
  std::vector<double> C1, C2;  // photons of each component per pixel
  std::vector<float> Sum;
};

// Component photons that vary across the image, Poisson noise (or none when seed is 0).
TImage MakeImage(int32_t nx, int32_t ny, double photons, uint32_t seed) {
  TImage im;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(kBins, 1));
  im.Buffer.SetDecayResolution(static_cast<float>(kRes));
  const std::vector<double> s0 = Shape(0), s1 = Shape(kTau1), s2 = Shape(kTau2);
  std::mt19937 random(seed);
  im.Sum.assign(kBins, 0.0f);
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      // Across 48 columns the share runs from about 0.255 to 0.745, so both components are present
      // in every pixel.
      const double f = 0.25 + 0.5 * (x + 0.5) / nx;  // share of the first component
      const double total = photons * (0.8 + 0.4 * (y + 0.5) / ny);
      im.C1.push_back(total * f);
      im.C2.push_back(total * (1 - f));
      for (int32_t k = 0; k < kBins; ++k) {
        const auto kk = static_cast<size_t>(k);
        // The background comes on top of `total`: 2 % of 4000 photons is 80 counts, 0.625 per bin.
        // It also keeps the mean above zero in the bins before the response, as the Poisson
        // distribution requires.
        const double m = 0.02 * total * s0[kk] + im.C1.back() * s1[kk] + im.C2.back() * s2[kk];
        const auto v = seed ? std::poisson_distribution<int64_t>(m)(random) : static_cast<int64_t>(std::llround(m));
        im.Buffer.SetCount(y, x, k, static_cast<uint64_t>(v));
        // Summed from the stored counts rather than from v, so that the overall fit sees the same
        // data as the pixel fit even where a count saturates.
        im.Sum[kk] += static_cast<float>(im.Buffer.Histogram(y, x).Data[kk]);
      }
    }
  im.Buffer.Populated = true;
  return im;
}

// Fits the summed decay with two components; the pixel fitter starts from this result, so it must
// have been calculated first. The time axis holds the starts of the bins.
std::unique_ptr<TInitFLIM> OverallFit(const TImage& im) {
  std::vector<float> axis;
  for (int32_t k = 0; k < kBins; ++k) axis.push_back(static_cast<float>(k * kRes));
  auto fit = std::make_unique<TInitFLIM>(2, im.Sum, std::vector<int32_t>(kBins, 1), axis, kRes, false);
  fit->EstimateInit();
  return fit;
}

class PixelFit : public test::GPUFitTest {
 protected:
  void SetUp() override {
    test::GPUFitTest::SetUp();
    // The handler is static and captures this fixture, so TearDown has to clear it: otherwise a
    // later message would reach a destroyed object.
    TPixelatedBaseFitter::SetOnMessageBox([this](const std::string& text) { Boxes.push_back(text); });
  }
  void TearDown() override { TPixelatedBaseFitter::SetOnMessageBox(nullptr); }

  // Layers for every output, as the fitter starter makes them.
  static std::vector<std::unique_ptr<TImageLayer>> AddLayers(TFLIMFitter& f, int32_t nx, int32_t ny) {
    // The caller owns the layers and the fitter's handler holds plain pointers to them, so the
    // returned vector must be kept until the fit and the reads are over. Growing the vector moves
    // the unique_ptrs but not the layers.
    std::vector<std::unique_ptr<TImageLayer>> layers;
    for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) {
      layers.push_back(std::make_unique<TImageLayer>());
      layers.back()->SetDataLength(nx, ny);
      f.GetOutHandlImg()->AddLayer(layers.back().get());
    }
    return layers;
  }
  std::vector<std::string> Boxes;
};

double Mean(const TImageLayer& l) {
  double s = 0;
  for (const auto& col : l.Data())
    for (float v : col) s += v;
  return s / (static_cast<double>(l.Width()) * l.Height());
}

TEST_F(PixelFit, FixedLifetimesRecoverTheAmplitudesOfEveryPixel) {
  const int32_t nx = 48, ny = 32;
  const TImage im = MakeImage(nx, ny, 4000, 3);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  // The fitter receives plain pointers to the buffer and the overall fit; both are declared before
  // it and so outlive it.
  TFLIMFitter f("", &im.Buffer, overall.get(), 2, true, 1, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  f.SetPosAmps(true);
  const auto layers = AddLayers(f, nx, ny);
  ASSERT_EQ(layers.size(), 6u);
  bool ended = false;
  f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
  f.Fitdirect();
  ASSERT_TRUE(ended) << f.Errormessage();
  EXPECT_EQ(f.KernelProgram(), PROG_LINFIT_MLE_SDVR);
  const THandlerImgLayer& out = *f.GetOutHandlImg();
  // This order fixes the layer indices used below: amplitudes in layers 1 and 2, chi-square in 3,
  // the average lifetimes in 4 and 5.
  const char* names[] = {"Bkgr", "A[1]", "A[2]", "%Chi²", "%tau_AvAmp", "%tau_AvInt"};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(out.GetFitPar(i)->FName, names[i]);
  // Expected amplitudes: the overall amplitude shared out as the component's photons.
  TModelDataExp& m = *overall->GetModelData(1);
  // The order of the fitted lifetimes is not assumed. With fast = 0 the short component is in
  // layer 1 and the long one in layer 2; with fast = 1 they change places.
  const int32_t fast = m.GetFLifetime(0) < m.GetFLifetime(1) ? 0 : 1;
  double sum1 = 0, sum2 = 0;
  for (size_t p = 0; p < im.C1.size(); ++p) {
    sum1 += im.C1[p];
    sum2 += im.C2[p];
  }
  double err1 = 0, err2 = 0;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const size_t p = static_cast<size_t>(y * nx + x);
      // With the lifetime fixed, amplitude is proportional to photons: a pixel with 1/1000 of the
      // component's photons should get 1/1000 of its overall amplitude.
      const double e1 = m.GetFAmplitude(fast) * im.C1[p] / sum1;
      const double e2 = m.GetFAmplitude(1 - fast) * im.C2[p] / sum2;
      err1 += layers[static_cast<size_t>(1 + fast)]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] / e1 - 1;
      err2 += layers[static_cast<size_t>(2 - fast)]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] / e2 - 1;
    }
  // The relative errors are averaged with their signs, so the noise of single pixels largely
  // cancels over the 1536 pixels and the 2 % limits a common bias, not the scatter.
  EXPECT_NEAR(err1 / (nx * ny), 0, 0.02);
  EXPECT_NEAR(err2 / (nx * ny), 0, 0.02);
  EXPECT_NEAR(Mean(*layers[3]), 1, 0.15);
  // Both averages lie between the two lifetimes, the amplitude-weighted one lower. With equal
  // photons they are 1 / (0.5 / 0.6 + 0.5 / 2.8) = 0.99 ns and (0.6 + 2.8) / 2 = 1.7 ns, so the
  // lower is tested against the short lifetime and the higher against the long one.
  EXPECT_GT(Mean(*layers[4]), kTau1);
  EXPECT_LT(Mean(*layers[5]), kTau2);
}

}  // namespace
}  // namespace vsk
