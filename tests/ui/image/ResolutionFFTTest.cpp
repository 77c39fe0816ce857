// The line transform "fourier" against FFTW, and the resolution estimate built on it: its
// curve, its failures and how it follows the blur of an image.

#include "ui/image/CalcPicResolutionFFT.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/GPUFitTest.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {
namespace {

using ResolutionFFT = test::GPUFitTest;

// Runs the kernel on `lines` lines of length n (a power of two) and returns re and im.
void RunFourier(const std::vector<float>& re, const std::vector<float>& im, int32_t n,
                std::vector<float>& outRe, std::vector<float>& outIm) {
  // The ASSERT macros return from the function they stand in, which therefore has to be void; the
  // spectrum goes out through the two references.
  TCLDevice& device = *OpenCLDevice();
  auto context = device.CreateContext();
  auto program = GPUProgs().GetGPUProgContext(*context, PROG_FFT);
  ASSERT_TRUE(program && program->Status == CL_SUCCESS) << (program ? program->BuildLog : std::string());
  auto queue = device.CreateCommandQueue(*context);
  // The size is taken from re and used for all four data buffers, so im must have the same length.
  const size_t bytes = re.size() * sizeof(float);
  auto b0 = device.CreateBuffer(*context, CL_MEM_READ_ONLY, bytes);
  auto b1 = device.CreateBuffer(*context, CL_MEM_READ_ONLY, bytes);
  auto b2 = device.CreateBuffer(*context, CL_MEM_WRITE_ONLY, bytes);
  auto b3 = device.CreateBuffer(*context, CL_MEM_WRITE_ONLY, bytes);
  auto b4 = device.CreateBuffer(*context, CL_MEM_READ_ONLY, sizeof(TFFTControls));
  // bits becomes the base-two logarithm of n, for example 3 for n = 8.
  int32_t bits = 0;
  while ((1 << bits) < n) ++bits;
  const TFFTControls controls{n, bits, 0, 1};
  ASSERT_TRUE(queue->Write(*b0, re.data(), bytes) && queue->Write(*b1, im.data(), bytes) &&
              queue->Write(*b4, &controls, sizeof controls));
  auto kernel = program->CreateKernel("fourier");
  // The argument order is real input, imaginary input, real output, imaginary output, controls,
  // and must match the kernel's signature.
  ASSERT_TRUE(kernel->SetArg(0, *b0) && kernel->SetArg(1, *b1) && kernel->SetArg(2, *b2) &&
              kernel->SetArg(3, *b3) && kernel->SetArg(4, *b4));
  // One work item transforms one whole line: 3 lines of 8 values are 24 / 8 = 3 items.
  ASSERT_TRUE(queue->Execute(*kernel, {re.size() / size_t(n)}));
  outRe.resize(re.size());
  outIm.resize(re.size());
  ASSERT_TRUE(queue->Read(*b2, outRe.data(), bytes) && queue->Read(*b3, outIm.data(), bytes));
}

TEST_F(ResolutionFFT, KernelEqualsTheUnnormalisedTransformOfFFTW) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  constexpr size_t kLines = 3;
  // The range covers the lengths the estimate can use, from the shortest transform of 4 to the
  // longest of 4096.
  for (int32_t n = 4; n <= 4096; n *= 2) {
    std::vector<float> re(kLines * size_t(n)), im(re.size()), outRe, outIm;
    for (size_t i = 0; i < re.size(); ++i) {
      re[i] = u(rng);
      im[i] = u(rng);
    }
    RunFourier(re, im, n, outRe, outIm);
    // The kernel's forward transform has the positive exponent: FFTW's backward direction,
    // which FFTW leaves unnormalised too.
    fftw_complex* in = fftw_alloc_complex(size_t(n));
    fftw_complex* out = fftw_alloc_complex(size_t(n));
    // The plan is tied to these two arrays, so one plan serves all lines as long as they are
    // refilled in place.
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (size_t l = 0; l < kLines; ++l) {
      for (size_t i = 0; i < size_t(n); ++i) {
        in[i][0] = re[l * size_t(n) + i];
        in[i][1] = im[l * size_t(n) + i];
      }
      fftw_execute(plan);
      // The error is measured against the line's largest spectral value. Relative to each value by
      // itself, single-precision noise would dominate wherever the spectrum is close to zero.
      double scale = 0, worst = 0;
      for (size_t k = 0; k < size_t(n); ++k) scale = std::max(scale, std::hypot(out[k][0], out[k][1]));
      for (size_t k = 0; k < size_t(n); ++k)
        worst = std::max(
            worst, std::hypot(outRe[l * size_t(n) + k] - out[k][0], outIm[l * size_t(n) + k] - out[k][1]));
      EXPECT_LE(worst / scale, 1e-4) << "N " << n << " line " << l;
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
}

TEST_F(ResolutionFFT, EmptyZeroAndTooLongImagesGiveFivePixels) {
  TCalcPicResolutionFFT calc;
  // r is set back to -1 before each call, so a 5.0 must have been written by that call and not
  // left over from the one before.
  double r = -1;
  calc.CalcResolution(fdX, {}, r);
  EXPECT_EQ(r, 5.0);
  r = -1;
  calc.CalcResolution(fdY, TInt64Matrix(8, std::vector<int64_t>(8, 0)), r);
  EXPECT_EQ(r, 5.0);
  EXPECT_TRUE(calc.FourierSpectrum().empty()) << "an image of zeros never reaches the device";
  // Empty and all-zero images give the default result silently; the overlong line below is logged.
  EXPECT_TRUE(Log->Lines.empty());
  // A line the kernel cannot transform fails instead of reading back an unwritten spectrum.
  TInt64Matrix wide(4097, std::vector<int64_t>(1, 3));
  r = -1;
  // fdX lines run along the first index, so this image is one line of 4097 pixels, one more than
  // the limit.
  calc.CalcResolution(fdX, wide, r);
  EXPECT_EQ(r, 5.0);
  EXPECT_EQ(Log->Count("longer than 4096"), 1u);
  r = -1;
  // Along the second index the same image is 4097 lines of one pixel each, so the length limit is
  // not touched.
  calc.CalcResolution(fdY, wide, r);  // lines of one pixel are fine
  EXPECT_NE(r, -1);
  // Lengths go up to the next power of two, with 4 as the minimum; a power of two such as 4096
  // stays as it is.
  EXPECT_EQ(TCalcPicResolutionFFT::TransformLength(1), 4);
  EXPECT_EQ(TCalcPicResolutionFFT::TransformLength(100), 128);
  EXPECT_EQ(TCalcPicResolutionFFT::TransformLength(4096), 4096);
}

TEST_F(ResolutionFFT, ManyLinesRunWithoutExhaustingTheDevicesStack) {
  // Each line's work item keeps two arrays of 4096 values: work-groups of many such items once
  // overran the stack of the processor device's threads.
  TInt64Matrix img(8, std::vector<int64_t>(4096));
  // The pattern yields values from 0 to 10, which is where the divisor 10.0 below comes from.
  for (size_t x = 0; x < 8; ++x)
    for (size_t y = 0; y < 4096; ++y) img[x][y] = int64_t((x * 7 + y * 3) % 11);
  TCalcPicResolutionFFT calc;
  ASSERT_TRUE(calc.FFT(fdX, img));
  ASSERT_EQ(calc.FourierSpectrum().size(), 4096u);
  // The last line's constant term: the sum of its values over the largest value, squared.
  double dc = 0;
  for (size_t x = 0; x < 8; ++x) dc += double(img[x][4095]) / 10.0;
  // The last line holds 9, 5, 1, 8, 4, 0, 7 and 3, with sum 37, so dc is 3.7 and the expected term
  // 13.69. Checking the last line shows that the run reached the end.
  EXPECT_NEAR(calc.FourierSpectrum()[4095][0], dc * dc, 1e-4 * dc * dc);
}

TEST_F(ResolutionFFT, AHundredPixelLineGivesSixtyThreeCurvePoints) {
  TInt64Matrix line(100, std::vector<int64_t>(1));
  for (size_t x = 0; x < 100; ++x) line[x][0] = int64_t(50 + 40 * std::sin(0.3 * double(x)));
  TCalcPicResolutionFFT calc;
  ASSERT_TRUE(calc.FFT(fdX, line));
  ASSERT_EQ(calc.FourierSpectrum().size(), 1u);
  ASSERT_EQ(calc.FourierSpectrum()[0].size(), 128u);
  // IdentifyResolution works on the spectrum that FFT left in the object, so it must come after
  // it.
  ASSERT_TRUE(calc.IdentifyResolution());
  ASSERT_EQ(calc.FourierCurve().size(), 63u);
  // 100 pixels are transformed with N = 128, giving N / 2 - 1 = 63 points. Wavelengths rise from
  // 256 / 63, about 4.06, to 256 at the last point.
  for (size_t i = 0; i < 63; ++i) EXPECT_DOUBLE_EQ(calc.FourierWaveLength()[i], 256.0 / double(63 - i));
  // One pixel: N = 4, one curve point.
  ASSERT_TRUE(calc.FFT(fdX, TInt64Matrix(1, std::vector<int64_t>(1, 9))));
  ASSERT_TRUE(calc.IdentifyResolution());
  EXPECT_EQ(calc.FourierCurve().size(), 1u);
}

// Spots of Gaussian blur sigma on a noisy background, 128 x 128.
TInt64Matrix Spots(double sigma, uint32_t seed) {
  // The centres are drawn before the noise, so the same seed puts the spots at the same places for
  // each sigma and the blur is what changes.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(8, 120);
  std::vector<std::pair<double, double>> centres(60);
  for (auto& c : centres) c = {pos(rng), pos(rng)};
  TInt64Matrix img(128, std::vector<int64_t>(128));
  for (size_t x = 0; x < 128; ++x)
    for (size_t y = 0; y < 128; ++y) {
      // The background of 5 also keeps the mean of the Poisson distribution above zero far from
      // the spots.
      double v = 5;
      for (const auto& [cx, cy] : centres) {
        const double dx = double(x) - cx, dy = double(y) - cy;
        v += 150 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      }
      img[x][y] = std::poisson_distribution<int64_t>(v)(rng);
    }
  return img;
}

TEST_F(ResolutionFFT, EstimateGrowsWithTheBlurOfSpots) {
  double last = 0;
  for (const double sigma : {1.0, 2.0, 4.0}) {
    TCalcPicResolutionFFT calc;
    double rx = 0, ry = 0;
    const TInt64Matrix img = Spots(sigma, 3);
    calc.CalcResolution(fdX, img, rx);
    calc.CalcResolution(fdY, img, ry);
    EXPECT_GT(rx, last) << "sigma " << sigma;
    EXPECT_GT(ry, last) << "sigma " << sigma;
    // The next, stronger blur must exceed the smaller of the two estimates in both directions.
    last = std::min(rx, ry);
  }
  // A failed estimate returns 5.0, which could pass for a real one, so the log must show that none
  // failed.
  EXPECT_EQ(Log->Count("CalcResolution"), 0u);
}

TEST_F(ResolutionFFT, FrameResolutionIsInTheLayersLengthUnit) {
  TImageFrame frame;
  auto itf = std::make_unique<TFastFLIM>(0);
  auto index = std::make_unique<TAnalysisIndex>();
  auto layer = std::make_unique<TImageLayer>();
  const TInt64Matrix img = Spots(2.0, 5);
  layer->SetDataLength(128, 128);
  for (size_t x = 0; x < 128; ++x)
    for (size_t y = 0; y < 128; ++y) layer->Data()[x][y] = float(img[x][y]);
  layer->SetPixelResolution(0.05f);
  // The raw pointer is taken before the move; moving the unique_ptr hands the layer to the frame
  // without changing its address.
  index->FParameterLayers.push_back(layer.get());
  frame.Add(std::move(layer));
  itf->SetLayerIndex(index.get());
  frame.FImgAnaITFList.push_back(std::move(itf));
  double rx = -1, ry = -1;
  // The analysis already points to the index, but FIndex is still empty, so the call must refuse
  // and leave rx untouched.
  EXPECT_FALSE(CalcResol(&frame, 0, rx, ry)) << "channel 0 is not below the count of index entries";
  EXPECT_EQ(rx, -1);
  frame.FIndex.push_back(std::move(index));
  ASSERT_TRUE(CalcResol(&frame, 0, rx, ry));
  TCalcPicResolutionFFT calc;
  double px = 0, py = 0;
  calc.CalcResolution(fdX, img, px);
  calc.CalcResolution(fdY, img, py);
  // The factor stays a float like the layer's own resolution. A double 0.05 differs by about
  // 7.5e-10 per pixel, which at 5 pixels is already beyond the tolerance of 1e-9.
  EXPECT_NEAR(rx, px * 0.05f, 1e-9);
  EXPECT_NEAR(ry, py * 0.05f, 1e-9);
}

}  // namespace
}  // namespace vsk
