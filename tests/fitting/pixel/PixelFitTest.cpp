// The pixel fitters: the one-frame buffer and the runs its handler cuts, the output descriptors
// and the layers they fill, the fitter thread's program choice and failures, and on PoCL the
// recovery of two-component images with fixed and with variable lifetimes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/SDVRLoader.h"
#include "fitting/ExpConvolution.h"
#include "fitting/pixel/FLIMFitter.h"
#include "fitting/InitFLIM.h"
#include "fitting/pixel/SinglePixelFit.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/SDVRScanFile.h"
#include "tests/fitting/ExactDecay.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/fitting/pixel/PixelImages.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {
namespace {

using namespace test::pixel;

// --- the buffer and its runs ----------------------------------------------------------------------

struct TRunCase {
  const char* Name;
  int32_t X, Y, Binning;
  int32_t PerRun, Lines, Runs, Curves;
};

TEST(PixelFitRuns, TheImageIsCutIntoBandsOfWholeBinnedLines) {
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
  // The gated handler reads its second buffer while asked to.
  TOneFrameBuffer gate;
  gate.SetImageSize(100, 50);
  gate.SetCount(0, 0, 0, 7);
  THandlerOFBGated gated(&b, 3);
  ASSERT_TRUE(gated.SetBasics(100, 50, 3));
  gated.SetIRFCache(&gate);
  gated.SetDoLoadIRF(true);
  ASSERT_TRUE(gated.LoadFLimDecay(0, 578, 4, in, loaded, idx));
  EXPECT_EQ(in[0], 7.0f);
  gated.SetDoLoadIRF(false);
  ASSERT_TRUE(gated.LoadFLimDecay(0, 578, 4, in, loaded, idx));
  EXPECT_EQ(in[0], 12.0f);
  THandlerOFB none;
  ASSERT_TRUE(none.SetBasics(10, 10, 1));
  EXPECT_FALSE(none.LoadFLimDecay(0, 100, 4, in, loaded, idx));
  EXPECT_EQ(none.ErrorMessage(), "LoadFLimDecay failed: Histogram cache is nil");
}

// The decays of a run are staged side by side on the worker pool: every run of every shape
// holds each block's sums at its own place, as one pass over the blocks line after line has them.
TEST(PixelFitRuns, EveryRunHoldsItsBlocksInOrder) {
  struct TShape {
    const char* Name;
    int32_t X, Y, Binning;
  } shapes[] = {{"400 x 200, two runs", 400, 200, 1},
                {"301 x 170 at binning 3, both edges cut", 301, 170, 3},
                {"a line of 60,000 pixels in three runs", 60000, 3, 1},
                {"blocks larger than the image", 7, 5, 8}};
  constexpr int32_t kBins = 8;
  for (const TShape& s : shapes) {
    SCOPED_TRACE(s.Name);
    TOneFrameBuffer b;
    b.SetImageSize(s.X, s.Y);
    b.SetBinning(std::vector<int32_t>(kBins, 1));
    b.SetDecayResolution(1e-10f);
    for (int32_t y = 0; y < s.Y; ++y)
      for (int32_t x = 0; x < s.X; ++x)
        for (int32_t k = 0; k < kBins; ++k)
          b.SetCount(y, x, k, static_cast<uint64_t>((x * 7 + y * 13 + k * 5) % 23));
    THandlerOFB h(&b);
    ASSERT_TRUE(h.SetBasics(s.X, s.Y, s.Binning));
    const int32_t perRun = h.GetNumKernelperRun(), lines = h.PixData().NumberLinesPerRun, bin = s.Binning;
    std::vector<float> in(static_cast<size_t>(perRun) * kBins);
    int32_t total = 0;
    for (int32_t run = 0; run < h.GetNumRuns(); ++run) {
      int32_t loaded = 0, idx = 0;
      ASSERT_TRUE(h.LoadFLimDecay(run, perRun, kBins, in, loaded, idx)) << h.ErrorMessage();
      size_t d = 0;
      for (int32_t y0 = run * lines; y0 < std::min((run + 1) * lines, s.Y); y0 += bin)
        for (int32_t x0 = 0; x0 < s.X; x0 += bin, ++d) {
          const int32_t y1 = std::min(y0 + bin, s.Y), x1 = std::min(x0 + bin, s.X);
          for (int32_t k = 0; k < kBins; ++k) {
            double sum = 0;
            for (int32_t y = y0; y < y1; ++y)
              for (int32_t x = x0; x < x1; ++x) sum += b.Histogram(y, x).Data[static_cast<size_t>(k)];
            const double expected = std::nearbyint(sum * bin * bin / ((y1 - y0) * (x1 - x0)));
            ASSERT_EQ(in[d * kBins + static_cast<size_t>(k)], static_cast<float>(expected))
                << "run " << run << ", block at line " << y0 << ", column " << x0 << ", bin " << k;
          }
        }
      EXPECT_EQ(static_cast<size_t>(loaded), d) << "run " << run;
      total += loaded;
    }
    EXPECT_EQ(total, h.NumCurves());
  }
}

TEST(PixelFitRuns, CountsSaturateAt65535AndReloadFollowsFrameAndChannel) {
  TOneFrameBuffer b;
  b.SetImageSize(2, 1);
  b.SetCount(0, 0, 0, 70000);  // would wrap round to 4464 in 16 bits
  b.SetCount(0, 1, 0, 65535);
  EXPECT_EQ(b.Histogram(0, 0).Data[0], 65535);
  EXPECT_EQ(b.Histogram(0, 1).Data[0], 65535);
  THistogramPicture image(3, THistogramLine(2));
  image[2][1].Data[5] = 100000;
  image[1][0].Data[0] = 7;
  EXPECT_TRUE(b.NeedReload(-1, 0));
  ASSERT_TRUE(b.FillFromImageDecay(image, 128, -1, 0));
  EXPECT_EQ(b.PixX(), 3);
  EXPECT_EQ(b.PixY(), 2);
  EXPECT_EQ(b.Histogram(1, 2).Data[5], 65535);
  EXPECT_EQ(b.Histogram(0, 1).Data[0], 7);
  EXPECT_FALSE(b.NeedReload(-1, 0));
  EXPECT_TRUE(b.NeedReload(0, 0));
  EXPECT_TRUE(b.NeedReload(-1, 1));
}

TEST(PixelFitRuns, ThePerPixelFileFillsTheBufferLineByLine) {
  // A scan of 7 × 5 pixels written as a measurement writes it, read back by the loader.
  test::TImageScan scan;
  scan.PixX = 7;
  scan.PixY = 5;
  scan.MaxPhotonsPerPixel = 9;
  scan.Seed = 3;
  const test::TImageStream stream = test::MakeImageStream(scan);
  test::TTempFolder folder;
  const std::string path = folder.File("RawImage.sdvr");
  test::TSDVRFileOptions options;
  options.Tags = {{"ImgHdr_PixResol", -1, 2e-7}, {"MeasDesc_Resolution", -1, 2.5e-11}};
  ASSERT_NO_FATAL_FAILURE(test::WriteSDVRRun(path, scan, stream, options));
  TSDVRLoader loader(path);
  ASSERT_TRUE(loader.IsValidFile()) << loader.LastErrorMessage();
  THistogramPicture picture;
  ASSERT_TRUE(loader.GetImageDecay(-1, -1, picture));
  TOneFrameBuffer b;
  ASSERT_TRUE(b.FillFromImageDecay(picture, 128, -1, 0));
  EXPECT_EQ(b.PixX(), 7);
  EXPECT_EQ(b.PixY(), 5);
  std::vector<int64_t> truth(35, 0);
  for (const auto& [key, n] : stream.Photons)
    truth[static_cast<size_t>(std::get<1>(key) * 7 + std::get<2>(key))] += n;
  b.SetBinning(std::vector<int32_t>(128, 1));
  THandlerOFB h(&b);
  ASSERT_TRUE(h.SetBasics(7, 5, 1));
  std::vector<float> in(35 * 128);
  int32_t loaded = 0, idx = 0;
  ASSERT_TRUE(h.LoadFLimDecay(0, 35, 128, in, loaded, idx));
  ASSERT_EQ(loaded, 35);
  // Decay d is pixel d % 7 of line d / 7, as the loader's [column][line] has it.
  for (size_t d = 0; d < 35; ++d) {
    double sum = 0;
    for (size_t k = 0; k < 128; ++k) sum += in[d * 128 + k];
    EXPECT_EQ(sum, static_cast<double>(truth[d])) << d;
    EXPECT_EQ(in[d * 128 + 3], static_cast<float>(picture[d % 7][d / 7].Data[3]));
  }
  EXPECT_FALSE(b.FillFromImageDecay(picture, 129, -1, 0));
  EXPECT_FALSE(b.Populated);
}

// --- descriptors and layers ------------------------------------------------------------------------

TEST(PixelFitOutput, DescriptorsComeFromTheTemplates) {
  TPixFitParamObj lt;
  lt.Initialize(kPixFitLifetime);
  EXPECT_EQ(lt.FOoMAsInt, -9);
  EXPECT_EQ(lt.FDigits, 2);
  EXPECT_EQ(lt.FImageLayerType, iltModulated);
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
  for (int i = 0; i < 4; ++i) h.AddLayer(layers[static_cast<size_t>(i)].get());
  TImgFitProps props{5, 3, 2, 3};
  h.SetPixData(props);
  ASSERT_TRUE(h.AddOutputLayout(fbVarLT, 2, 3));
  std::vector<float> values;
  for (int blk = 0; blk < 6; ++blk) {
    values.push_back(10.0f + blk);
    values.push_back(20.0f + blk);
  }
  h.FillOutPut(values, 0, 6, fbVarLT);
  EXPECT_EQ(h.Errormessage(), "FillOutPut failed: Not enough output layers");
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

class PixelFit : public test::GPUFitTest {
 protected:
  void SetUp() override {
    test::GPUFitTest::SetUp();
    TPixelatedBaseFitter::SetOnMessageBox([this](const std::string& text) { Boxes.push_back(text); });
  }
  void TearDown() override { TPixelatedBaseFitter::SetOnMessageBox(nullptr); }

  // Layers for every output, as the fitter starter makes them.
  static std::vector<std::unique_ptr<TImageLayer>> AddLayers(TFLIMFitter& f, int32_t nx, int32_t ny) {
    std::vector<std::unique_ptr<TImageLayer>> layers;
    for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) {
      layers.push_back(std::make_unique<TImageLayer>());
      layers.back()->SetDataLength(nx, ny);
      f.GetOutHandl()->AddLayer(layers.back().get());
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

// A whole image fitted in the caller's thread, with the layers the fitter starter would make;
// checks the outputs' names and the program.
struct TImageFit {
  std::unique_ptr<TFLIMFitter> Fitter;
  std::vector<std::unique_ptr<TImageLayer>> Layers;
  bool Ended = false;
};

void FitImage(TImageFit& run, const TImage& im, const TInitFLIM& overall, bool fixedLT,
              const std::vector<std::string>& names, TProgEnum program, bool freeBackground = false) {
  const int32_t nx = im.Buffer.PixX(), ny = im.Buffer.PixY();
  run.Fitter = std::make_unique<TFLIMFitter>("", &im.Buffer, &overall, 2, fixedLT, 1, false, 0);
  TFLIMFitter& f = *run.Fitter;
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  f.SetPosAmps(true);
  f.SetFreeBackground(freeBackground);
  ASSERT_EQ(f.GetNumOutPutStruct(), static_cast<int32_t>(names.size()));
  for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) {
    run.Layers.push_back(std::make_unique<TImageLayer>());
    run.Layers.back()->SetDataLength(nx, ny);
    f.GetOutHandl()->AddLayer(run.Layers.back().get());
    EXPECT_EQ(f.GetOutHandl()->GetFitPar(i)->FName, names[static_cast<size_t>(i)]);
  }
  f.SetOnFitterEnd([&run](TPixelatedBaseFitter*) { run.Ended = true; });
  f.Fitdirect();
  ASSERT_TRUE(run.Ended) << f.Errormessage();
  EXPECT_EQ(f.KernelProgram(), program);
}

// The outputs of a variable-lifetime fit of two components.
const std::vector<std::string> kVariableOutputs = {"Bkgr",    "A[1]",  "%tau[1]",    "A[2]",
                                                   "%tau[2]", "%Chi²", "%tau_AvAmp", "%tau_AvInt"};

TEST_F(PixelFit, FixedLifetimesRecoverTheAmplitudesOfEveryPixel) {
  const int32_t nx = 48, ny = 32;
  const TImage im = MakeImage(nx, ny, 4000, 3);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  TImageFit run;
  FitImage(run, im, *overall, true, {"Bkgr", "A[1]", "A[2]", "%Chi²", "%tau_AvAmp", "%tau_AvInt"},
           PROG_LINFIT_MLE_SDVR);
  ASSERT_TRUE(run.Ended);
  const auto& layers = run.Layers;
  // Expected amplitudes: the overall amplitude shared out as the component's photons.
  TModelDataExp& m = *overall->GetModelData(1);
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
      const double e1 = m.GetFAmplitude(fast) * im.C1[p] / sum1;
      const double e2 = m.GetFAmplitude(1 - fast) * im.C2[p] / sum2;
      err1 +=
          layers[static_cast<size_t>(1 + fast)]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] / e1 -
          1;
      err2 +=
          layers[static_cast<size_t>(2 - fast)]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] / e2 -
          1;
    }
  EXPECT_NEAR(err1 / (nx * ny), 0, 0.02);
  EXPECT_NEAR(err2 / (nx * ny), 0, 0.02);
  EXPECT_NEAR(Mean(*layers[3]), 1, 0.15);
  EXPECT_GT(Mean(*layers[4]), kTau1);
  EXPECT_LT(Mean(*layers[5]), kTau2);
}

// A line of bright pixels among dim ones: the buffer holds the dim lines' counts in 8 bits and the
// bright line's, whose bins pass 255, in 16; each pixel's amplitudes are its planted photons
// whichever it is in.
TEST_F(PixelFit, ABrightLineAmongDimOnesFitsAsPlanted) {
  constexpr int32_t nx = 48, ny = 6, kBright = 4;
  TImage im;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(kBins, 1));
  im.Buffer.SetDecayResolution(static_cast<float>(kRes));
  const std::vector<double> s0 = Shape(0), s1 = Shape(kTau1), s2 = Shape(kTau2);
  std::mt19937 random(17);
  im.Sum.assign(kBins, 0.0f);
  uint64_t brightest = 0;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const double f = 0.25 + 0.5 * (x + 0.5) / nx, total = y == kBright ? 40000 : 400;
      im.C1.push_back(total * f);
      im.C2.push_back(total * (1 - f));
      for (int32_t k = 0; k < kBins; ++k) {
        const auto kk = static_cast<size_t>(k);
        const double m = 0.02 * total * s0[kk] + im.C1.back() * s1[kk] + im.C2.back() * s2[kk];
        const auto v = static_cast<uint64_t>(std::poisson_distribution<int64_t>(m)(random));
        brightest = std::max(brightest, v);
        im.Buffer.SetCount(y, x, k, v);
        im.Sum[kk] += static_cast<float>(v);
      }
    }
  im.Buffer.Populated = true;
  ASSERT_GT(brightest, 1000u);
  for (int32_t y = 0; y < ny; ++y) ASSERT_EQ(im.Buffer.Decays().IsWide(static_cast<size_t>(y)), y == kBright);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  TImageFit run;
  FitImage(run, im, *overall, true, {"Bkgr", "A[1]", "A[2]", "%Chi²", "%tau_AvAmp", "%tau_AvInt"},
           PROG_LINFIT_MLE_SDVR);
  ASSERT_TRUE(run.Ended);
  TModelDataExp& m = *overall->GetModelData(1);
  const int32_t fast = m.GetFLifetime(0) < m.GetFLifetime(1) ? 0 : 1;
  double sum1 = 0, sum2 = 0;
  for (size_t p = 0; p < im.C1.size(); ++p) {
    sum1 += im.C1[p];
    sum2 += im.C2[p];
  }
  // Per line and component, each pixel's amplitude over its planted one, less one: their mean
  // within five standard errors of none (and 1 % for the fit's own bias), every bright pixel
  // within six of its line's deviations.
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t c = 0; c < 2; ++c) {
      SCOPED_TRACE("line " + std::to_string(y) + ", component " + std::to_string(c + 1));
      const TSingleMatrix& amplitudes = run.Layers[static_cast<size_t>(c == 0 ? 1 + fast : 2 - fast)]->Data();
      std::vector<double> errors;
      for (int32_t x = 0; x < nx; ++x) {
        const size_t p = static_cast<size_t>(y * nx + x);
        const double planted =
            c == 0 ? m.GetFAmplitude(fast) * im.C1[p] / sum1 : m.GetFAmplitude(1 - fast) * im.C2[p] / sum2;
        errors.push_back(amplitudes[static_cast<size_t>(x)][static_cast<size_t>(y)] / planted - 1);
      }
      double mean = 0, squares = 0;
      for (double e : errors) mean += e / nx;
      for (double e : errors) squares += (e - mean) * (e - mean);
      const double sd = std::sqrt(squares / (nx - 1));
      EXPECT_NEAR(mean, 0, 5 * sd / std::sqrt(nx) + 0.01);
      if (y == kBright) {
        for (int32_t x = 0; x < nx; ++x)
          EXPECT_NEAR(errors[static_cast<size_t>(x)], mean, 6 * sd) << "pixel " << x;
      }
    }
}

// The image's background follows each pixel's photons (as afterpulses and scattered light do):
// it is fitted in every pixel.
TEST_F(PixelFit, VariableLifetimesRecoverTheLifetimes) {
  const TImage im = MakeImage(24, 16, 20000, 5);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  TImageFit run;
  FitImage(run, im, *overall, false, kVariableOutputs, PROG_MLFitter_MLE_SDVR, true);
  ASSERT_TRUE(run.Ended);
  const auto& layers = run.Layers;
  const double t1 = Mean(*layers[2]), t2 = Mean(*layers[4]);
  EXPECT_NEAR(std::min(t1, t2), kTau1, 0.03 * kTau1);
  EXPECT_NEAR(std::max(t1, t2), kTau2, 0.03 * kTau2);
  EXPECT_NEAR(Mean(*layers[5]), 1, 0.15);
}

// How far the deviance of a variable-lifetime fit's parameters lies above its maximum of the
// likelihood within the limits: half the Newton decrement gᵀH⁻¹g of the Poisson deviance (the
// model in double precision, Fisher information as its curvature) over the parameters free to
// move, the background held where it sits at its lower limit and pressed below it. 0 at the
// maximum; about the deviance a full step would still gain elsewhere.
double DevianceAboveMaximum(const TPixelatedBaseFitter& f, const std::vector<double>& decay,
                            std::vector<double> par, bool& bgHeld) {
  const int32_t n = f.NumBin();
  const std::vector<int32_t> bins = f.GetBinning(), mask = f.GetDecayMask();
  const std::vector<double> irf(f.IRForPattern().begin(), f.IRForPattern().end());
  const std::vector<double> width(bins.begin(), bins.end());
  const double unit = f.Resolution() * bins[2];
  for (size_t p = 2; p < par.size(); p += 2) par[p] /= unit;
  const size_t np = par.size();
  // Rows: background, then each component's amplitude (its curve) and lifetime (a times the
  // curve's derivative).
  std::vector<std::vector<double>> J(np, std::vector<double>(static_cast<size_t>(n)));
  std::vector<double> model(static_cast<size_t>(n), 0.0);
  J[0] = width;
  for (size_t e = 0; 2 * e + 2 < np; ++e)
    tcspc_double::tcspc_component_dtau(irf.data(), width.data(), n, 0.0, par[2 * e + 1], par[2 * e + 2],
                                       J[2 * e + 2].data(), J[2 * e + 1].data(), nullptr);
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    model[k] = par[0] * width[k];
    for (size_t e = 0; 2 * e + 2 < np; ++e) model[k] += par[2 * e + 1] * J[2 * e + 1][k];
  }
  std::vector<double> g(np, 0.0), H(np * np, 0.0);
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    if (mask[k] <= 0) continue;
    const double fk = std::max(model[k], 1e-10);
    for (size_t a = 0; a < np; ++a) {
      g[a] += J[a][k] * (1 - decay[k] / fk);
      for (size_t b = 0; b < np; ++b) H[a * np + b] += J[a][k] * J[b][k] / fk;
    }
  }
  bgHeld = par[0] <= f.StartValues()[0].SVLowerLimit && g[0] > 0;
  std::vector<size_t> free;
  for (size_t a = bgHeld ? 1 : 0; a < np; ++a) free.push_back(a);
  // H x = g on the free parameters by Gaussian elimination (H is well conditioned after scaling
  // by its diagonal).
  const size_t m = free.size();
  std::vector<double> A(m * (m + 1));
  for (size_t i = 0; i < m; ++i) {
    const double si = 1 / std::sqrt(H[free[i] * np + free[i]]);
    for (size_t j = 0; j < m; ++j)
      A[i * (m + 1) + j] = H[free[i] * np + free[j]] * si / std::sqrt(H[free[j] * np + free[j]]);
    A[i * (m + 1) + m] = g[free[i]] * si;
  }
  for (size_t c = 0; c < m; ++c)
    for (size_t r = c + 1; r < m; ++r) {
      const double t = A[r * (m + 1) + c] / A[c * (m + 1) + c];
      for (size_t j = c; j <= m; ++j) A[r * (m + 1) + j] -= t * A[c * (m + 1) + j];
    }
  // x = S⁻¹H⁻¹g for the scaling S, so gᵀH⁻¹g = Σ (Sg)ᵢ xᵢ.
  std::vector<double> x(m);
  double decrement = 0;
  for (size_t i = m; i-- > 0;) {
    double v = A[i * (m + 1) + m];
    for (size_t j = i + 1; j < m; ++j) v -= A[i * (m + 1) + j] * x[j];
    x[i] = v / A[i * (m + 1) + i];
    decrement += x[i] * g[free[i]] / std::sqrt(H[free[i] * np + free[i]]);
  }
  return decrement / 2;
}

// Without a background, a background freed in every pixel has its best value at its limit of 0
// in about half of the pixels. The other parameters still end at the likelihood's maximum there:
// a step that moved them as if the background had gone on below its limit would leave them short
// of it.
TEST_F(PixelFit, VariableLifetimesEndAtTheMaximumWithTheBackgroundAtItsLimit) {
  const int32_t nx = 16, ny = 16;
  const TImage im = MakeImage(nx, ny, 2000, 21, 0.0);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  TImageFit run;
  FitImage(run, im, *overall, false, kVariableOutputs, PROG_MLFitter_MLE_SDVR, true);
  ASSERT_TRUE(run.Ended);
  int32_t held = 0;
  double worst = 0;
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      std::vector<double> par;
      for (size_t l = 0; l < 5; ++l)
        par.push_back(run.Layers[l]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)]);
      const auto& counts = im.Buffer.Histogram(y, x).Data;
      const std::vector<double> decay(counts.begin(), counts.begin() + kBins);
      bool bgHeld = false;
      const double above = DevianceAboveMaximum(*run.Fitter, decay, par, bgHeld);
      held += bgHeld ? 1 : 0;
      worst = std::max(worst, above);
    }
  EXPECT_GT(held, nx * ny / 5);
  EXPECT_LT(worst, 0.01);
}

// Bands of a few lines (four unless asked otherwise); records the progress at every run and
// stops the fit when the run `stopAt` has been loaded, if asked to (the first run is loaded while
// the device is set up).
class TBandsOfFour : public THandlerOFB {
 public:
  static constexpr int32_t kNoStop = -1;
  TBandsOfFour(const TOneFrameBuffer* buffer, TPixelatedBaseFitter* fitter, int32_t stopAt, int32_t lines = 4)
      : THandlerOFB(buffer), Fitter(fitter), StopAt(stopAt) {
    SetBasics(buffer->PixX(), buffer->PixY(), 1);
    FPixDat.NumberLinesPerRun = lines;
    FNumKernelPerRun = lines * buffer->PixX();
    FNumRuns = (buffer->PixY() + lines - 1) / lines;
  }
  bool LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                     int32_t& numLoadedDecays, int32_t& inputIdx) override {
    Progress.push_back(Fitter->GetProgress());
    if (run == StopAt) Fitter->DoAborted();
    return THandlerOFB::LoadFLimDecay(run, numKernel, decayLength, inputArray, numLoadedDecays, inputIdx);
  }
  TPixelatedBaseFitter* Fitter;
  int32_t StopAt;
  std::vector<int32_t> Progress;
};

// A stop ends the fit without its end event: asked while the device is set up (the first run
// loading beside it), before any run; asked while a later run loads, after that run, the runs
// before it keeping their lines.
TEST_F(PixelFit, AStopEndsTheFitWithoutTheEndEvent) {
  struct Case {
    int32_t StopAt;
    std::vector<bool> Filled;  // per run of four lines of a 16 x 12 image
  };
  const Case cases[] = {{0, {false, false, false}}, {1, {true, true, false}}};
  const TImage im = MakeImage(16, 12, 2000, 7);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.StopAt);
    Log->Clear();
    TFLIMFitter f("Fit", &im.Buffer, overall.get(), 2, true, 1, true, 0);
    ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
    f.SetPosAmps(true);
    auto in = std::make_unique<TBandsOfFour>(&im.Buffer, &f, c.StopAt);
    f.GetOutHandl()->SetPixData(in->PixData());
    f.SetInPutHandler(std::move(in));
    const auto layers = AddLayers(f, 16, 12);
    bool ended = false;
    f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
    f.Start();
    f.WaitFor();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(f.GetIsAborted());
    EXPECT_EQ(Log->Count("Terminated "), 1u);
    EXPECT_TRUE(Boxes.empty());
    for (size_t run = 0; run < c.Filled.size(); ++run) {
      const float amplitude = layers[1]->Data()[5][4 * run + 1];
      EXPECT_EQ(amplitude > 0.0f, c.Filled[run]) << "run " << run;
    }
  }
}

// Bands of four lines whose load fails at one run: it returns false, or throws.
class TFailingBands : public TBandsOfFour {
 public:
  TFailingBands(const TOneFrameBuffer* buffer, TPixelatedBaseFitter* fitter, int32_t failAt, bool toThrow)
      : TBandsOfFour(buffer, fitter, kNoStop), FailAt(failAt), Throw(toThrow) {}
  bool LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                     int32_t& numLoadedDecays, int32_t& inputIdx) override {
    if (run == FailAt && Throw) throw std::runtime_error("the frame went away");
    if (run == FailAt) return false;
    return TBandsOfFour::LoadFLimDecay(run, numKernel, decayLength, inputArray, numLoadedDecays, inputIdx);
  }
  int32_t FailAt;
  bool Throw;
};

// The first run is loaded beside the set-up, the others in turn: a load that fails or throws at
// either ends the fit as failed, with the load's reason, and the runs before it fill their lines.
TEST_F(PixelFit, AFailedLoadEndsTheFitWithItsReason) {
  const TImage im = MakeImage(16, 8, 2000, 7);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  const struct {
    int32_t FailAt;
    bool Throw;
    const char* Reason;
  } cases[] = {{0, false, "Error loading Decays"},
               {0, true, "Exception in RunFit"},
               {1, false, "Error loading Decays"},
               {1, true, "Exception in RunFit"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Reason) + " at run " + std::to_string(c.FailAt));
    Log->Clear();
    Boxes.clear();
    TFLIMFitter f("Fit", &im.Buffer, overall.get(), 2, true, 1, false, 0);
    ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
    auto in = std::make_unique<TFailingBands>(&im.Buffer, &f, c.FailAt, c.Throw);
    f.GetOutHandl()->SetPixData(in->PixData());
    f.SetInPutHandler(std::move(in));
    const auto layers = AddLayers(f, 16, 8);
    bool ended = false;
    f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
    f.Fitdirect();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(f.GetIsAborted());
    EXPECT_EQ(f.Errormessage(), c.Reason);
    EXPECT_EQ(Log->Count("Error in RunFit " + std::string(c.Reason)), 1u);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "TPixelatedFitter error: " + std::string(c.Reason));
    // The first band's lines are fitted only when its load succeeded.
    EXPECT_EQ(layers[1]->Data()[5][1] > 0.0f, c.FailAt > 0);
    EXPECT_EQ(layers[1]->Data()[5][6], 0.0f);
  }
}

// However the frame is cut into runs and launches, and however the device's threads share
// them out, every pixel's fit is the same to the last bit: one run cut into four launches queued
// at once, runs of one line (a single work-group each, fitted by one thread of the device) and
// runs of five lines (launches of unequal sizes, the last run shorter).
TEST_F(PixelFit, EveryPixelFitsAlikeHoweverTheFrameIsSplit) {
  const int32_t nx = 64, ny = 12;
  const TImage im = MakeImage(nx, ny, 2000, 13);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated()) << overall->ErrorState().GetAllMessages();
  for (const bool fixedLT : {true, false}) {
    SCOPED_TRACE(fixedLT ? "fixed lifetimes" : "variable lifetimes");
    // 0: the fitter's own runs.
    const auto fit = [&](int32_t lines, size_t& launchSize) {
      TFLIMFitter f("", &im.Buffer, overall.get(), 2, fixedLT, 1, false, 0);
      EXPECT_FALSE(f.InitFailed()) << f.Errormessage();
      f.SetPosAmps(true);
      if (lines > 0) {
        auto in = std::make_unique<TBandsOfFour>(&im.Buffer, &f, TBandsOfFour::kNoStop, lines);
        f.GetOutHandl()->SetPixData(in->PixData());
        f.SetInPutHandler(std::move(in));
      }
      auto layers = AddLayers(f, nx, ny);
      bool ended = false;
      f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
      f.Fitdirect();
      EXPECT_TRUE(ended) << f.Errormessage();
      launchSize = f.LaunchSize();
      return layers;
    };
    size_t launchSize = 0;
    const auto whole = fit(0, launchSize);
    EXPECT_EQ(launchSize, 192u);
    for (const int32_t lines : {1, 5}) {
      SCOPED_TRACE(lines);
      const auto split = fit(lines, launchSize);
      EXPECT_EQ(launchSize, lines == 1 ? 64u : 128u);
      ASSERT_EQ(split.size(), whole.size());
      size_t differ = 0;
      for (size_t l = 0; l < whole.size(); ++l)
        for (int32_t x = 0; x < nx; ++x)
          for (int32_t y = 0; y < ny; ++y) {
            const float a = whole[l]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
            const float b = split[l]->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
            if (std::memcmp(&a, &b, sizeof a) != 0) ++differ;
          }
      EXPECT_EQ(differ, 0u);
    }
    // The fits are real ones: every pixel has its chi-square.
    const size_t chi = fixedLT ? 3 : 5;
    EXPECT_NEAR(Mean(*whole[chi]), 1, 0.2);
  }
}

struct TFailCase {
  const char* Name;
  int32_t Bins;
  bool Fixed;
  const char* Logged;
  const char* Boxed;  // empty: no message box
};

TEST_F(PixelFit, ProgramsAndGPUSetUpFailuresFollowMethodAndLength) {
  const struct {
    TFittingMethod Method;
    int32_t Bins;
    TProgEnum Program;
  } choices[] = {{fmFixedLTMLE, 128, PROG_LINFIT_MLE_SDVR}, {fmFixedLTMLE, 129, PROG_LINFIT_MLE},
                 {fmFixedLT, 128, PROG_LINFIT_LS_SDVR},     {fmFixedLT, 200, PROG_LINFIT_LS},
                 {fmVarLTMLE, 128, PROG_MLFitter_MLE_SDVR}, {fmVarLTMLE, 129, PROG_MLFitter_MLE}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.Bins);
    TPixelatedBaseFitter f("", c.Method != fmVarLTMLE, false, 0);
    f.SetFitterMethod(c.Method);
    f.SetGPUContext(&OpenCLDevice()->DefaultContext());
    ASSERT_NE(f.CompGPUkernel(c.Method, c.Bins), nullptr);
    EXPECT_EQ(f.KernelProgram(), c.Program);
  }
  TPixelatedBaseFitter none("", true, false, 0);
  EXPECT_EQ(none.CompGPUkernel(fmFixedLTMLE, 128), nullptr);
  EXPECT_EQ(none.Errormessage(), "CreateKernel: GPU context is not available.");
  none.SetGPUContext(&OpenCLDevice()->DefaultContext());
  EXPECT_EQ(none.CompGPUkernel(fmPattern, 128), nullptr);
  EXPECT_EQ(none.Errormessage(), "CreateKernel: Unknown fitter method.");
  Boxes.clear();

  // 702 variable bins: beyond the kernel; the message box says why.
  TPixelatedBaseFitter big("", false, false, 0);
  big.SetNumBin(702);
  big.SetNumExp(2);
  big.SetIRForPattern(std::vector<float>(702, 1.0f / 702));
  auto in = std::make_unique<TInputHandleSPF>(std::vector<float>(702, 10.0f));
  big.SetInPutHandler(std::move(in));
  big.Fitdirect();
  EXPECT_EQ(Log->Count("InitGPU: Kernel limit exceeded."), 1u);
  EXPECT_EQ(Log->Count("InitGPU failed"), 1u);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "TPixelatedFitter error: InitGPU failed: InitGPU: Kernel limit exceeded.");
  EXPECT_TRUE(big.GetIsAborted());
}

TEST_F(PixelFit, AnOverallFitOfAnotherLengthIsRefused) {
  TImage im = MakeImage(4, 4, 1000, 1);
  std::vector<float> sum(im.Sum.begin(), im.Sum.begin() + 64), axis;
  for (int32_t k = 0; k < 64; ++k) axis.push_back(static_cast<float>(k * kRes));
  TInitFLIM overall(2, sum, std::vector<int32_t>(64, 1), axis, kRes, false);
  overall.EstimateInit();
  ASSERT_TRUE(overall.IsCalculated());
  TFLIMFitter f("", &im.Buffer, &overall, 2, true, 1, false, 0);
  EXPECT_TRUE(f.InitFailed());
  EXPECT_NE(f.Errormessage().find("Curve Length do not match"), std::string::npos);
  f.Fitdirect();
  EXPECT_EQ(Log->Count("Fitter initialization failed. Measurement data may not be suitable for fitting."),
            1u);
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_TRUE(f.GetIsAborted());
}

TEST_F(PixelFit, TheSinglePixelFitRefitsTheModelsAmplitudes) {
  const TImage im = MakeImage(8, 8, 3000, 2);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  for (const int32_t bins : {128, 200}) {
    SCOPED_TRACE(bins);
    TModelData model("2 Exp", 2);
    model.Assign(overall->GetModelData(1));
    // The decay at half the counts, stretched to the length (the tail beyond 128 repeats it).
    std::vector<float> decay(static_cast<size_t>(bins));
    for (int32_t k = 0; k < bins; ++k)
      decay[static_cast<size_t>(k)] = 0.5f * im.Sum[static_cast<size_t>(std::min(k, kBins - 1))];
    std::vector<int32_t> mask(static_cast<size_t>(bins), 1), widths(static_cast<size_t>(bins), 1);
    const float a0 = model.GetFAmplitude(0), a1 = model.GetFAmplitude(1);
    TSinglePixelFit spf(&model, decay, widths, mask, kRes, false, false);
    ASSERT_FALSE(spf.InitFailed()) << spf.Errormessage();
    spf.SetGPUContext(&OpenCLDevice()->DefaultContext());
    spf.Fitdirect();
    EXPECT_EQ(spf.KernelProgram(), bins > 128 ? PROG_LINFIT_LS : PROG_LINFIT_LS_SDVR);
    if (bins == 128) {
      EXPECT_NEAR(model.GetFAmplitude(0), 0.5 * a0, 0.02 * a0);
      EXPECT_NEAR(model.GetFAmplitude(1), 0.5 * a1, 0.02 * a1);
    }
    EXPECT_EQ(model.GetBkgrStd(), 0);
    EXPECT_EQ(model.GetFAmplitudeStd(0), 0);
    EXPECT_EQ(model.GetFLifetimeStd(1), 0);
  }
  TModelData model("2 Exp", 2);
  TSinglePixelFit one(&model, {1.0f}, {1}, {1}, kRes, false, false);
  EXPECT_EQ(one.Errormessage(), "SPF: Binning, Decay or Mask not correct");
  TSinglePixelFit empty(&model, {1.0f, 2.0f}, {1, 1}, {1, 1}, kRes, false, false);
  EXPECT_EQ(empty.Errormessage(), "SPF: InitData not correct");
  TModelData fitted("2 Exp", 2);
  fitted.Assign(overall->GetModelData(1));
  TSinglePixelFit halves(&fitted, {2.5f, 3.5f, 1.0f}, {1, 1, 1}, {1, 1, 1}, kRes, false, false);
  EXPECT_EQ(halves.RoundedDecay(), (std::vector<int32_t>{2, 4, 1}));
}

TEST_F(PixelFit, NegativeAmplitudesOnlyInTheLeastSquaresProgram) {
  TPixelatedBaseFitter f("", true, false, 0);
  f.SetPosAmps(false);
  // The bound stays in the start values; the program decides when it runs.
  EXPECT_EQ(f.StartValues()[1].SVLowerLimit, 1e-6f);
  const TImage im = MakeImage(8, 8, 3000, 2);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  // A decay with no slow component at all: its amplitude is below zero only when allowed.
  TModelData model("2 Exp", 2);
  model.Assign(overall->GetModelData(1));
  const int32_t slow = model.GetFLifetime(0) > model.GetFLifetime(1) ? 0 : 1;
  // The fast component less some of the slow one: only a negative slow amplitude fits it.
  const std::vector<double> fast = Shape(kTau1), slowShape = Shape(kTau2);
  std::vector<float> decay(200, 0.0f);
  for (int32_t k = 0; k < 128; ++k) {
    const auto kk = static_cast<size_t>(k);
    decay[kk] = static_cast<float>(std::max(0.0, 2e4 * fast[kk] + 200 * Shape(0)[kk] - 1e3 * slowShape[kk]));
  }
  std::vector<int32_t> ones(200, 1);
  for (const bool allow : {false, true}) {
    TModelData m("2 Exp", 2);
    m.Assign(&model);
    TSinglePixelFit spf(&m, decay, ones, ones, kRes, false, allow);
    spf.SetGPUContext(&OpenCLDevice()->DefaultContext());
    spf.Fitdirect();
    if (allow) {
      EXPECT_LT(m.GetFAmplitude(slow), 0);
    } else {
      EXPECT_GE(m.GetFAmplitude(slow), 0);
    }
  }
  // The likelihood program keeps the bound and says so.
  TModelData m("2 Exp", 2);
  m.Assign(&model);
  std::vector<int32_t> ones128(128, 1);
  TSinglePixelFit spf(&m, std::vector<float>(decay.begin(), decay.begin() + 128), ones128, ones128, kRes,
                      false, true);
  spf.SetGPUContext(&OpenCLDevice()->DefaultContext());
  spf.Fitdirect();
  EXPECT_EQ(Log->Count("PixelatedFitter: amplitudes stay positive in a maximum-likelihood fit"), 1u);
  EXPECT_GE(m.GetFAmplitude(slow), 0);
}

TEST_F(PixelFit, ProgressCountsTheRunsDone) {
  const TImage im = MakeImage(8, 12, 2000, 8);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  TFLIMFitter f("", &im.Buffer, overall.get(), 2, true, 1, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  auto in = std::make_unique<TBandsOfFour>(&im.Buffer, &f, TBandsOfFour::kNoStop);
  auto* bands = in.get();
  f.GetOutHandl()->SetPixData(in->PixData());
  f.SetInPutHandler(std::move(in));
  const auto layers = AddLayers(f, 8, 12);
  f.Fitdirect();
  EXPECT_EQ(bands->Progress, (std::vector<int32_t>{0, 50, 100}));
  EXPECT_FALSE(f.GetIsAborted());
}

TEST_F(PixelFit, TheFitterChecksItsSettingsAndData) {
  TPixelatedBaseFitter f("", true, false, 0);
  EXPECT_EQ(f.NumBin(), 128);
  EXPECT_EQ(f.GetDecayMask()[126], 1);
  EXPECT_EQ(f.GetDecayMask()[127], 0);
  ASSERT_EQ(f.StartValues().size(), 3u);
  EXPECT_EQ(f.StartValues()[2].ParamIsFittedMap, 2);
  f.SetPosAmps(false);
  for (const TStartvalues& v : f.StartValues()) EXPECT_EQ(v.SVLowerLimit, 1e-6f);
  f.SetIRForPattern(std::vector<float>(384, 1.0f));
  f.SetResolution(1e-10f);
  EXPECT_TRUE(f.CheckDataforFit());
  f.SetIRForPattern(std::vector<float>(256, 1.0f));
  EXPECT_FALSE(f.CheckDataforFit());
  EXPECT_EQ(f.Errormessage(), "Fitting: wrong pattern length");
  f.SetIRForPattern(std::vector<float>(384, 1.0f));
  f.SetResolution(0);
  EXPECT_FALSE(f.CheckDataforFit());
  EXPECT_EQ(f.Resolution(), 1.0f);
  EXPECT_EQ(Log->Count("Fitting: Resolution is missing."), 1u);

  TPixelatedBaseFitter v("", false, false, 0);
  ASSERT_EQ(v.StartValues().size(), 5u);
  EXPECT_EQ(v.StartValues()[1].SVLowerLimit, 1e-6f);
  EXPECT_EQ(v.StartValues()[2].SVLowerLimit, kMinPositiveSingle);  // a lifetime
  v.SetIRForPattern(std::vector<float>(127, 1.0f));
  EXPECT_FALSE(v.CheckDataforFit());
  EXPECT_EQ(v.Errormessage(), "Fitting: wrong IRF length");
  v.SetNumExp(0);
  EXPECT_EQ(v.Errormessage(), "Fitting: wrong IRF lengthLoading of Initial Data failed");
  EXPECT_TRUE(Boxes.empty());
  // The starter's call with start values another fitter left: a message box.
  v.SetFitterMethod(fmFixedLT);
  v.SetNumExp(3);
  v.SetFitterMethod(fmVarLTMLE);
  v.SetPosAmps(true);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("Number of StartValues not correct"), std::string::npos);
}

// A lifetime fitter with a model of the test's choice.
class TModelFitter : public TPixelatedFitter {
 public:
  using TPixelatedFitter::TPixelatedFitter;
  void SetModel(std::unique_ptr<TModelDataExp> model) { FInitData = std::move(model); }
};

TEST_F(PixelFit, VariableLifetimesFitOnlyTheFreeOnesAndNeedAnIRF) {
  const TImage im = MakeImage(8, 8, 20000, 4);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  TModelDataExp& two = *overall->GetModelData(1);
  const int32_t slow = two.GetFLifetime(0) > two.GetFLifetime(1) ? 1 : 2;
  two.SetLifetimeIsFixed(slow - 1, true);
  const float fixedTau = two.GetFLifetime(slow - 1);
  for (const bool freeBackground : {false, true}) {
    SCOPED_TRACE(freeBackground ? "the background free" : "the background held");
    TImageFit run;
    FitImage(run, im, *overall, false, kVariableOutputs, PROG_MLFitter_MLE_SDVR, freeBackground);
    ASSERT_TRUE(run.Ended);
    std::vector<int32_t> map;
    for (const TStartvalues& v : run.Fitter->StartValues()) map.push_back(v.ParamIsFittedMap);
    // Both amplitudes and the free lifetime, and the background when it is free.
    const std::vector<int32_t> fitted =
        slow == 2 ? std::vector<int32_t>{1, 2, 3} : std::vector<int32_t>{1, 3, 4};
    std::vector<int32_t> expected = fitted;
    if (freeBackground) expected.insert(expected.begin(), 0);
    expected.resize(5, 99);
    EXPECT_EQ(map, expected);
    // The fixed lifetime stays at the model's value in every pixel.
    for (const auto& col : run.Layers[static_cast<size_t>(2 * slow)]->Data())
      for (float t : col) EXPECT_NEAR(t, fixedTau, 1e-6 * fixedTau);
  }

  TModelFitter f("", false, false, 0);
  auto model = std::make_unique<TModelDataExp>("2 Exp", 2);
  model->InitFitParams();
  model->SetNumPoints(128);
  model->SetIRF(std::vector<float>(128, 0.0005f / 128));
  f.SetModel(std::move(model));
  EXPECT_FALSE(f.LoadFromModelData(false));
  EXPECT_EQ(f.Errormessage(), "pixelated fitter: irf not valid.");
}

// An image whose column x holds one lifetime, tauOf(x), of `photons` a pixel over a flat
// background of `darkPerBin` in every bin of every pixel (dark counts), with Poisson noise; and
// its whole-image fit of up to three components.
struct TBandImage {
  TImage Image;
  std::unique_ptr<TInitFLIM> Overall;
};
TBandImage BandImage(int32_t nx, int32_t ny, const std::function<double(int32_t)>& tauOf, double photons,
                     double darkPerBin, uint32_t seed) {
  TBandImage b;
  TImage& im = b.Image;
  im.Buffer.SetImageSize(nx, ny);
  im.Buffer.SetBinning(std::vector<int32_t>(kBins, 1));
  im.Buffer.SetDecayResolution(static_cast<float>(kRes));
  im.Sum.assign(kBins, 0.0f);
  std::mt19937 random(seed);
  for (int32_t x = 0; x < nx; ++x) {
    const std::vector<double> shape = Shape(tauOf(x));
    for (int32_t y = 0; y < ny; ++y)
      for (size_t k = 0; k < static_cast<size_t>(kBins); ++k) {
        const auto v = std::poisson_distribution<int64_t>(photons * shape[k] + darkPerBin)(random);
        im.Buffer.SetCount(y, x, static_cast<int32_t>(k), static_cast<uint64_t>(v));
        im.Sum[k] += static_cast<float>(v);
      }
  }
  im.Buffer.Populated = true;
  std::vector<float> axis;
  for (int32_t k = 0; k < kBins; ++k) axis.push_back(static_cast<float>(k * kRes));
  b.Overall = std::make_unique<TInitFLIM>(3, im.Sum, std::vector<int32_t>(kBins, 1), axis, kRes, false);
  b.Overall->EstimateInit();
  return b;
}

// Fits every pixel in the caller's thread into layers of the image's size.
std::vector<std::unique_ptr<TImageLayer>> FitInCallersThread(TFLIMFitter& f, const TOneFrameBuffer& buffer) {
  f.SetPosAmps(true);
  std::vector<std::unique_ptr<TImageLayer>> layers;
  for (int32_t i = 0; i < f.GetNumOutPutStruct(); ++i) {
    layers.push_back(std::make_unique<TImageLayer>());
    layers.back()->SetDataLength(buffer.PixX(), buffer.PixY());
    f.GetOutHandl()->AddLayer(layers.back().get());
  }
  bool ended = false;
  f.SetOnFitterEnd([&ended](TPixelatedBaseFitter*) { ended = true; });
  f.Fitdirect();
  EXPECT_TRUE(ended) << f.Errormessage();
  return layers;
}

// The median of a layer's pixels in columns [x0, x1), and four deviations of that median (from
// the values' quartiles).
std::pair<double, double> ColumnsMedian(const TImageLayer& l, int32_t x0, int32_t x1) {
  std::vector<double> v;
  for (int32_t x = x0; x < x1; ++x) v.insert(v.end(), l.Data()[static_cast<size_t>(x)].begin(), l.Data()[static_cast<size_t>(x)].end());
  std::sort(v.begin(), v.end());
  const double iqr = v[v.size() * 3 / 4] - v[v.size() / 4];
  return {v[v.size() / 2], 4 * 1.2533 * iqr / 1.349 / std::sqrt(static_cast<double>(v.size()))};
}

// An image of one lifetime at the photons of ordinary imaging, with the same flat background in
// every pixel. Its variable-lifetime fit holds each pixel's background at its share of the
// whole-image fit's, which the Bkgr layer shows, and gives the lifetime; a background free in
// every pixel takes the tail of these few photons and the lifetimes come out short.
TEST_F(PixelFit, AVariableFitHoldsEachPixelsBackgroundAtItsShareOfTheImages) {
  const int32_t nx = 32, ny = 32;
  constexpr double kDarkPerBin = 0.01;
  const TBandImage b = BandImage(nx, ny, [](int32_t) { return kTau2; }, 50, kDarkPerBin, 9);
  ASSERT_TRUE(b.Overall->IsCalculated()) << b.Overall->ErrorState().GetAllMessages();
  // The whole-image background, as precise as its fit's resampled deviation says, shared by the
  // pixels.
  ASSERT_NE(b.Overall->ResponseModel(), nullptr);
  TModelDataExp* reference = b.Overall->GetModelData(b.Overall->ResponseModel()->NumExp() - 1);
  const double darkError = 4 * reference->GetBkgrStd() / (nx * ny);
  ASSERT_GT(darkError, 0);

  struct TCase {
    const char* Name;
    int32_t Binning;
    bool Free;
  } cases[] = {{"held", 1, false}, {"held, pixels binned by 2", 2, false}, {"free", 1, true}};
  std::vector<std::pair<double, double>> medians;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFLIMFitter f("", &b.Image.Buffer, b.Overall.get(), 1, false, c.Binning, false, 0);
    ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
    f.SetFreeBackground(c.Free);
    const double block = c.Binning * c.Binning;
    if (!c.Free) {
      EXPECT_NEAR(f.HeldBackground(), kDarkPerBin * block, darkError * block);
    }
    const std::vector<std::unique_ptr<TImageLayer>> layers = FitInCallersThread(f, b.Image.Buffer);
    // The Bkgr layer holds the background used, per pixel.
    if (!c.Free) {
      for (const auto& col : layers[0]->Data())
        for (float v : col) ASSERT_FLOAT_EQ(v, f.HeldBackground() / static_cast<float>(block));
    }
    medians.push_back(ColumnsMedian(*layers[2], 0, nx));
  }
  // Held, the planted lifetime within four deviations of the median (and 1 %, the fit's own
  // share at 50 photons); free, short of it by more than the spread allows.
  for (size_t i = 0; i < 2; ++i)
    EXPECT_NEAR(medians[i].first, kTau2, medians[i].second + 0.01 * kTau2) << cases[i].Name;
  EXPECT_LT(medians[2].first, medians[0].first - medians[0].second) << "free";
}

// An image of two lifetimes, a short one beside a long one: the one-component fit of the whole
// image does not fit its decay, and bends its response to make up for the missing component. The
// pixels take the response of a whole-image model that fits, and each half's one-lifetime fit
// gives its own lifetime.
TEST_F(PixelFit, TheVariableFitTakesTheResponseOfAWholeImageModelThatFits) {
  const int32_t nx = 16, ny = 16;
  constexpr double kShort = 0.3e-9, kLong = 1.8e-9;
  const TBandImage b = BandImage(nx, ny, [](int32_t x) { return x < nx / 2 ? kShort : kLong; }, 3000, 0, 4);
  ASSERT_TRUE(b.Overall->IsCalculated()) << b.Overall->ErrorState().GetAllMessages();
  ASSERT_NE(b.Overall->ResponseModel(), nullptr);
  EXPECT_GE(b.Overall->ResponseModel()->NumExp(), 2);
  TFLIMFitter f("", &b.Image.Buffer, b.Overall.get(), 1, false, 1, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  const std::vector<std::unique_ptr<TImageLayer>> layers = FitInCallersThread(f, b.Image.Buffer);
  for (const auto& [half, tau] : {std::pair{0, kShort}, std::pair{1, kLong}}) {
    const auto [median, error] = ColumnsMedian(*layers[2], half * nx / 2, (half + 1) * nx / 2);
    EXPECT_NEAR(median, tau, error + 0.005 * tau) << "lifetime " << tau;
  }
}

// Lifetimes of 5, 8 and 12 ns wrapping round a window of 12.8 ns (as at 80 MHz) at 730 photons a
// pixel, with a flat 0.1 % of afterpulses: the whole image's decay fits as well without a
// background as with one, whatever its fits from random starts happen to end at, and the pixels
// hold none (the dimmest pixels' fit, which trades the wrapped tails for a background, gave 1.2
// and 6 % of their photons on these draws: every band 1.5 % short and more). On the first draw
// the search with the background held at 0 ended 18 above its least; on the second the least
// held at 0 lies 10.8 above the least free, beyond the old bound of 9 (the difference of an image
// without a background is 0 or chi-square of one degree of freedom, beyond 10.8 in 5 of 10^4
// draws; 1 of the 300 seeds 1 to 300).
TEST_F(PixelFit, WrappedLifetimesHoldNoBackgroundWhereTheImageFitsWithoutOne) {
  const int32_t nx = 128;
  constexpr double kPhotons = 730, kAfterpulses = 0.001;
  const double planted = kAfterpulses * kPhotons / kBins;
  const double bands[] = {5e-9, 8e-9, 12e-9};
  const auto tauOf = [&](int32_t x) { return bands[x < nx / 3 ? 0 : x < 2 * nx / 3 ? 1 : 2]; };
  for (const uint32_t seed : {1u, 201u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TBandImage b = BandImage(nx, nx, tauOf, kPhotons, planted, seed);
    ASSERT_TRUE(b.Overall->IsCalculated()) << b.Overall->ErrorState().GetAllMessages();
    TFLIMFitter f("", &b.Image.Buffer, b.Overall.get(), 1, false, 1, false, 0);
    ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
    EXPECT_LE(f.HeldBackground(), planted);
    const std::vector<std::unique_ptr<TImageLayer>> layers = FitInCallersThread(f, b.Image.Buffer);
    // Each band's median lifetime within four of its deviations and 0.5 % (the edges of the bands
    // left out).
    for (int32_t band = 0; band < 3; ++band) {
      const auto [median, error] = ColumnsMedian(*layers[2], band * nx / 3 + 1, (band + 1) * nx / 3 - 1);
      EXPECT_NEAR(median, bands[band], error + 0.005 * bands[band]) << "band " << band;
    }
  }
}

TEST_F(PixelFit, BinnedPixelsFillBlocksAndDimPixelsGetNothing) {
  TImage im = MakeImage(100, 50, 1500, 6);
  // A pixel of 4 photons in its fitted bins.
  for (int32_t k = 0; k < kOFBHistogramBins; ++k) im.Buffer.SetCount(0, 0, k, k == 20 ? 4 : 0);
  const auto overall = OverallFit(im);
  ASSERT_TRUE(overall->IsCalculated());
  TFLIMFitter f("", &im.Buffer, overall.get(), 2, true, 3, false, 0);
  ASSERT_FALSE(f.InitFailed()) << f.Errormessage();
  EXPECT_EQ(f.GetInHandl()->GetNumRuns(), 1);
  EXPECT_EQ(f.GetInHandl()->GetNumKernelperRun(), 578);
  f.SetPosAmps(true);
  const auto layers = AddLayers(f, 100, 50);
  f.Fitdirect();
  ASSERT_FALSE(f.GetIsAborted()) << f.Errormessage();
  EXPECT_EQ(f.FitterLimits().FPixBinning, 3);
  const auto& a1 = layers[1]->Data();
  // Blocks of 3 × 3, the last column and line cut at the border.
  EXPECT_EQ(a1[3][3], a1[5][5]);
  EXPECT_NE(a1[2][2], a1[3][3]);
  EXPECT_EQ(a1[99][48], a1[99][49]);
  EXPECT_NE(a1[98][49], a1[99][49]);
  // Amplitudes per pixel (the block's divided by nine): near those of a pixel fit.
  TModelDataExp& m = *overall->GetModelData(1);
  const int32_t fast = m.GetFLifetime(0) < m.GetFLifetime(1) ? 0 : 1;
  double sum1 = 0;
  for (double c : im.C1) sum1 += c;
  const double expected = m.GetFAmplitude(fast) * im.C1[static_cast<size_t>(25 * 100 + 50)] / sum1;
  EXPECT_NEAR(layers[static_cast<size_t>(1 + fast)]->Data()[50][25], expected, 0.1 * expected);

  // A dim pixel alone: fitted without binning it gets background and amplitudes 0.
  TFLIMFitter one("", &im.Buffer, overall.get(), 2, true, 1, false, 0);
  one.SetPosAmps(true);
  const auto single = AddLayers(one, 100, 50);
  one.Fitdirect();
  ASSERT_FALSE(one.GetIsAborted());
  for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(single[static_cast<size_t>(l)]->Data()[0][0], 0.0f);
  EXPECT_GT(single[1]->Data()[1][0], 0.0f);

  TFLIM itf(0);
  f.FillITF(&itf);
  ASSERT_NE(itf.ModelData(), nullptr);
  EXPECT_EQ(itf.ModelData()->NumExp(), 2);
  EXPECT_EQ(itf.FitterMethod(), fmFixedLTMLE);
  EXPECT_EQ(itf.PixBinning(), 3);
  EXPECT_TRUE(itf.HasPositiveAmps());
  EXPECT_FALSE(itf.LTOn());
  EXPECT_EQ(itf.DecayMask(), f.GetDecayMask());
}

// Keeps the values of one buffer type.
class TKeepOutput : public TOutPutHandler {
 public:
  void FillOutPut(const std::vector<float>& outArry, int32_t, int32_t numKernel,
                  TFitBufferType bufferType) override {
    const TOutputBufferLayout* l = GetOutputLayout(bufferType);
    Values[bufferType].assign(outArry.begin(), outArry.begin() + numKernel * l->NumBufferValues);
  }
  std::vector<float> Values[4];
};

// A variable-lifetime fitter of single decays on bins of one raw bin each, its start values open
// to the test.
struct TOneDecayFitter : TPixelatedBaseFitter {
  TOneDecayFitter(int32_t n, int32_t numExp, const std::vector<float>& irf, const std::vector<int32_t>& mask,
                  float resolution)
      : TPixelatedBaseFitter("", false, false, 0) {
    SetNumBin(n);
    SetNumExp(numExp);
    SetBinning(std::vector<int32_t>(static_cast<size_t>(n), 1));
    SetDecayMask(mask);
    SetResolution(resolution);
    SetIRForPattern(irf);
    SetPosAmps(true);
  }
  std::vector<TStartvalues>& Starts() { return FStartValues; }
  // The fitted parameters of one decay (background, then amplitude and lifetime of each
  // component); none when the fit was aborted.
  std::vector<float> Fit(const std::vector<float>& decay) {
    const auto np = static_cast<int32_t>(FStartValues.size());
    auto out = std::make_unique<TKeepOutput>();
    out->AddOutputLayout(fbLT, np, 0);
    out->AddOutputLayout(fbChi2, 1, np);
    auto* kept = out.get();
    SetOutHandler(std::move(out));
    SetInPutHandler(std::make_unique<TInputHandleSPF>(decay));
    Fitdirect();
    return GetIsAborted() ? std::vector<float>{} : kept->Values[fbLT];
  }
};

TEST_F(PixelFit, TheLongVariableLifetimeProgramFitsADecayOf200Bins) {
  const int32_t n = 200;
  // One component of 30 bins on a Gaussian IRF at bin 20, noise-free (but for rounding), from 10 % off.
  std::vector<float> irf(n), decay(n);
  double sum = 0;
  for (int32_t k = 0; k < n; ++k)
    sum += irf[static_cast<size_t>(k)] = static_cast<float>(std::exp(-0.5 * std::pow((k - 20) / 2.0, 2)));
  for (float& v : irf) v = static_cast<float>(v / sum);
  const std::vector<double> unit =
      test::Exact(std::vector<double>(irf.begin(), irf.end()), std::vector<double>(n, 1.0), 30, 0);
  for (int32_t k = 0; k < n; ++k)
    decay[static_cast<size_t>(k)] = static_cast<float>(std::round(3 + 5000 * unit[static_cast<size_t>(k)]));
  TOneDecayFitter f(n, 1, irf, std::vector<int32_t>(n, 1), 1e-10f);
  std::vector<TStartvalues>& sv = f.Starts();
  sv[0].StartValues = 2;
  sv[1].StartValues = 4500;
  sv[2].StartValues = 27e-10f;
  const std::vector<float> par = f.Fit(decay);
  ASSERT_FALSE(f.GetIsAborted()) << f.Errormessage();
  EXPECT_EQ(f.KernelProgram(), PROG_MLFitter_MLE);
  ASSERT_EQ(par.size(), 3u);
  EXPECT_NEAR(par[2], 30e-10, 0.01 * 30e-10);
  EXPECT_NEAR(par[1], 5000, 0.01 * 5000);
}

// Two decays of a 512 × 512 frame like the benchmark's (2 % background), with its overall fit's
// IRF and start values: from the amplitudes' least squares, the first step of each crosses a
// curved valley of the deviance to a point a hair lower, far less than the curvature promised.
// Taken for convergence, that left them more than 15 above the maximum.
TEST_F(PixelFit, AStepThatGainsFarLessThanExpectedIsNoConvergence) {
  const std::vector<std::vector<float>> decays = {
      {0,   1,  0,  2,  0,  1,  1,  1,  0,  2,  1,  1,  3,  21, 85, 159, 183, 190, 201, 143, 134, 106,
       103, 78, 65, 66, 45, 52, 46, 42, 44, 34, 41, 24, 21, 20, 17, 31,  17,  19,  13,  12,  9,   18,
       13,  11, 8,  12, 12, 10, 7,  11, 6,  7,  13, 6,  7,  2,  11, 6,   6,   5,   0,   7,   7,   6,
       13,  7,  3,  8,  3,  8,  2,  8,  3,  3,  5,  4,  9,  7,  4,  2,   2,   8,   6,   2,   3,   2,
       8,   2,  2,  4,  3,  2,  0,  3,  3,  2,  2,  2,  4,  1,  5,  4,   1,   2,   0,   3,   2,   1,
       3,   2,  3,  0,  0,  2,  0,  1,  1,  1,  0,  0,  2,  2,  1,  2,   2,   2},
      {1,  2,  0,  0,  0,  0,  0,  1,  0,  0,  0,  0,  1,  20, 79, 146, 192, 176, 148, 139, 120, 108,
       87, 66, 61, 71, 50, 43, 46, 41, 26, 19, 18, 15, 21, 20, 13, 19,  11,  8,   20,  10,  6,   6,
       6,  14, 7,  5,  12, 9,  14, 7,  6,  4,  6,  8,  6,  6,  2,  6,   4,   5,   5,   5,   5,   4,
       5,  0,  8,  1,  4,  8,  2,  4,  5,  2,  3,  6,  2,  1,  2,  3,   1,   1,   6,   1,   4,   1,
       3,  3,  3,  4,  3,  3,  1,  0,  1,  1,  0,  1,  5,  0,  0,  3,   2,   0,   1,   3,   0,   1,
       2,  1,  0,  1,  0,  0,  1,  1,  1,  0,  0,  1,  1,  1,  0,  0,   0,   2}};
  std::vector<float> irf(kBins, 0.0f);
  const float shares[] = {4.59197125e-08f, 8.90842421e-06f, 0.000631673087f, 0.0147797083f,
                          0.119880602f,    0.361089557f,    0.373650581f,    0.116559997f,
                          0.0129642896f,   0.000431141962f, 3.48313824e-06f, 9.75669057e-09f};
  std::copy(std::begin(shares), std::end(shares), irf.begin() + 9);
  std::vector<int32_t> mask(kBins, 1);
  mask.back() = 0;
  for (const std::vector<float>& decay : decays) {
    TOneDecayFitter f(kBins, 2, irf, mask, static_cast<float>(kRes));
    f.Starts() = {{0, 81962.2266f, 1e20f, 0.0f},
                  {1, 9351850.0f, 3.40282347e38f, 1e-6f},
                  {2, 2.80149881e-09f, 1.92e-07f, 1e-11f},
                  {3, 43645032.0f, 3.40282347e38f, 1e-6f},
                  {4, 6.00992978e-10f, 1.92e-07f, 1e-11f}};
    const std::vector<float> fitted = f.Fit(decay);
    ASSERT_FALSE(f.GetIsAborted()) << f.Errormessage();
    EXPECT_EQ(f.KernelProgram(), PROG_MLFitter_MLE_SDVR);
    ASSERT_EQ(fitted.size(), 5u);
    const std::vector<double> par(fitted.begin(), fitted.end());
    bool bgHeld = false;
    EXPECT_LT(DevianceAboveMaximum(f, std::vector<double>(decay.begin(), decay.end()), par, bgHeld), 0.01);
  }
}

}  // namespace
}  // namespace vsk
