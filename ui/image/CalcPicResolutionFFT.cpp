/*
 * Estimates the resolution of an image along one axis as the wavelength at which the power
 * spectrum of its lines sinks into the noise. CalcResolution clips outliers, FFT transforms the
 * lines on the OpenCL device and leaves their squared output in FFourierSpectrum, and
 * IdentifyResolution averages that over the lines, estimates the noise and looks for the crossing.
 * The steps share their data through members, so IdentifyResolution works on the spectrum of the
 * last successful FFT.
 */
#include "ui/image/CalcPicResolutionFFT.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "fitting/opencl/ProgramStore.h"

namespace vsk {

// Rounds a length up to a power of two and gives its exponent in numBits unless that is null. The
// loop runs once before its test, so the result is at least 4: length 4 gives 4 with 2 bits, 5
// gives 8 with 3, 1000 gives 1024 with 10.
int32_t TCalcPicResolutionFFT::TransformLength(int32_t length, int32_t* numBits) {
  int32_t n = 2, bits = 1;
  do {
    n *= 2;
    ++bits;
  } while (n < length);
  if (numBits) *numBits = bits;
  return n;
}

// The result is kNoResolution from the start and is replaced only when transform and evaluation
// both succeed. Exceptions end here and leave the same value.
void TCalcPicResolutionFFT::CalcResolution(TFourierDirection direction, const TInt64Matrix& image,
                                           double& resolution) {
  resolution = kNoResolution;
  FNx = static_cast<int32_t>(image.size());
  FNy = FNx > 0 ? static_cast<int32_t>(image[0].size()) : 0;
  if (FNx == 0 || FNy == 0) return;
  try {
    int64_t m = 0;
    bool first = true;
    for (const auto& row : image)
      for (const int64_t v : row) {
        if (first || v > m) m = v;
        first = false;
      }
    int64_t clip = m;
    if (m > 200) {
      // The first value at which the cumulative count reaches 99.99 % of the pixels: the value at
      // that rank of the sorted pixels (found without a histogram of m + 1 bins, which a single
      // hot pixel would make as large as its count).
      std::vector<int64_t> values;
      values.reserve(static_cast<size_t>(FNx) * static_cast<size_t>(FNy));
      for (const auto& row : image)
        for (const int64_t v : row) values.push_back(std::max<int64_t>(v, 0));
      const double threshold = 0.9999 * static_cast<double>(FNx) * static_cast<double>(FNy);
      // For 512 x 512 pixels the threshold is 262117.79 and the rank 262118, so the 26 values
      // ranked above it are cut to the clip. For 10 x 10 pixels the rank is 100, the maximum
      // itself, and nothing is cut.
      const auto rank = static_cast<size_t>(std::max(1.0, std::ceil(threshold)));
      if (rank <= values.size()) {
        std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(rank - 1), values.end());
        clip = values[rank - 1];
      }
    }
    // Clipping has to precede FFT, which divides by the largest value: one pixel of 1000000 among
    // values near 100 would press the others down to about 0.0001.
    TInt64Matrix clipped(image.size());
    for (size_t x = 0; x < image.size(); ++x) {
      clipped[x].resize(image[x].size());
      for (size_t y = 0; y < image[x].size(); ++y) clipped[x][y] = std::clamp<int64_t>(image[x][y], 0, clip);
    }
    if (FFT(direction, clipped) && IdentifyResolution()) resolution = FResolution;
  } catch (const std::exception& e) {
    GPULog(gsError, std::string("CalcResolution: ") + e.what());
    resolution = kNoResolution;
  } catch (...) {
    resolution = kNoResolution;
  }
}

bool TCalcPicResolutionFFT::FFT(TFourierDirection direction, const TInt64Matrix& image) {
  FNx = static_cast<int32_t>(image.size());
  FNy = FNx > 0 ? static_cast<int32_t>(image[0].size()) : 0;
  if (FNx == 0 || FNy == 0) return false;
  for (const auto& row : image)
    if (static_cast<int32_t>(row.size()) != FNy) return false;
  double maxValue = static_cast<double>(image[0][0]);
  for (const auto& row : image)
    for (const int64_t v : row) maxValue = std::max(maxValue, static_cast<double>(v));
  // An image of zeros has no scale to divide by and no spectrum to evaluate.
  if (maxValue == 0) return false;

  const int32_t lineLength = direction == fdX ? FNx : FNy;
  const int32_t lines = direction == fdX ? FNy : FNx;
  int32_t bits = 0;
  const int32_t n = TransformLength(lineLength, &bits);
  // The kernel leaves longer lines unwritten; reading that back would be taken for a spectrum.
  if (n > kMaxPicSize) {
    GPULog(gsError, "CalcResolution: image line longer than " + std::to_string(kMaxPicSize) + " pixels");
    return false;
  }
  const auto M = static_cast<size_t>(lines), N = static_cast<size_t>(n);
  // Zeros fill each line from its own length up to n, and the imaginary part stays zero because
  // pixels are real.
  std::vector<float> re(M * N, 0.0f), im(M * N, 0.0f);
  for (size_t l = 0; l < M; ++l)
    for (size_t p = 0; p < static_cast<size_t>(lineLength); ++p) {
      // The first index of the image is x. For fdX a line runs along x at a fixed y, so the line
      // number is the second index.
      const int64_t v = direction == fdX ? image[p][l] : image[l][p];
      re[l * N + p] = static_cast<float>(static_cast<double>(v) / maxValue);
    }

  TCLDevice* device = OpenCLDevice();
  if (!device) {
    GPULog(gsError, "CalcResolution: OpenCL device is not initialized.");
    return false;
  }
  const std::unique_ptr<TCLContext> context = device->SharedContext();
  if (!context || !context->Valid() || context->Status != CL_SUCCESS) {
    GPULog(gsWarning, "CalcResolution: Context creation failed");
    return false;
  }
  const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*context, PROG_FFT);
  if (!program || !program->Valid() || program->Status != CL_SUCCESS) return false;

  const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(*context);
  const size_t bytes = M * N * sizeof(float);
  auto inRe = device->CreateBuffer(*context, CL_MEM_READ_ONLY, bytes);
  auto inIm = device->CreateBuffer(*context, CL_MEM_READ_ONLY, bytes);
  auto outRe = device->CreateBuffer(*context, CL_MEM_WRITE_ONLY, bytes);
  auto outIm = device->CreateBuffer(*context, CL_MEM_WRITE_ONLY, bytes);
  auto controlsBuffer = device->CreateBuffer(*context, CL_MEM_READ_ONLY, sizeof(TFFTControls));
  for (const auto* b : {&inRe, &inIm, &outRe, &outIm, &controlsBuffer})
    if (!*b || !(*b)->Valid()) {
      GPULog(gsError, "CalcResolution: buffer creation failed");
      return false;
    }
  TFFTControls controls;
  // NyPow and NumBits must describe the same length, such as 1024 and 10; both come from one
  // TransformLength call.
  controls.NyPow = n;
  controls.NumBits = bits;
  controls.BackTrafo = 0;
  controls.Specials = 1;
  if (!queue || !queue->Valid() || !queue->Write(*inRe, re.data(), bytes) ||
      !queue->Write(*inIm, im.data(), bytes) || !queue->Write(*controlsBuffer, &controls, sizeof controls)) {
    GPULog(gsError, "CalcResolution: writing the lines failed");
    return false;
  }
  const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("fourier");
  if (!kernel || !kernel->Valid() || !kernel->SetArg(0, *inRe) || !kernel->SetArg(1, *inIm) ||
      !kernel->SetArg(2, *outRe) || !kernel->SetArg(3, *outIm) || !kernel->SetArg(4, *controlsBuffer)) {
    GPULog(gsError, "CalcResolution: kernel \"fourier\" not available");
    return false;
  }
  bool ran = false;
  {
    // Only the kernel run holds the lock shared with other GPU work; buffers are filled and read
    // outside it.
    std::lock_guard lock(GPULock());
    // One line per work-group: each line's work item keeps two arrays of 4096 values, and the
    // processor device keeps a whole group's on its thread's stack, which a group of many lines
    // overruns.
    ran = queue->Execute(*kernel, {M}, {1});
  }
  if (!ran || !queue->Read(*outRe, re.data(), bytes)) {
    GPULog(gsError, "CalcResolution: kernel run failed: " + CLErrorText(queue->Status));
    return false;
  }
  // re now holds the kernel's first output in place of the input. Squaring turns it into power, so
  // its sign no longer matters.
  FFourierSpectrum.assign(M, std::vector<double>(N));
  for (size_t l = 0; l < M; ++l)
    for (size_t k = 0; k < N; ++k) {
      const double v = re[l * N + k];
      FFourierSpectrum[l][k] = v * v;
    }
  return true;
}

bool TCalcPicResolutionFFT::IdentifyResolution() {
  const size_t a = FFourierSpectrum.size();
  const size_t b = a > 0 ? FFourierSpectrum[0].size() : 0;
  if (a == 0 || b == 0) return false;
  FResolution = 0;
  std::vector<double> mean(b), spread(b);
  for (size_t k = 0; k < b; ++k) {
    double sum = 0, sum2 = 0;
    for (size_t l = 0; l < a; ++l) {
      const double s = FFourierSpectrum[l][k];
      sum += s;
      sum2 += s * s;
    }
    const double ad = static_cast<double>(a);
    mean[k] = sum / ad;
    // The root of the summed squared deviations divided by the line count is the standard error of
    // the mean. Rounding can push the difference slightly below zero for nearly equal lines, hence
    // the max.
    spread[k] = std::sqrt(std::max(0.0, sum2 - sum * sum / ad)) / ad;
  }
  // Leaves out bin 0, the constant part, and bin b / 2, which has no mirror partner. A length of
  // 1024 gives 511 entries.
  const int64_t half = static_cast<int64_t>(b / 2) - 1;
  const auto c = static_cast<size_t>(half > 1 ? half : 1);
  FFouriercurve.assign(c, 0);
  FFourierWaveLength.assign(c, 0);
  FFourierStDev.assign(c, 0);
  FFourierResids.assign(c, 0);
  for (size_t j = 0; j < c; ++j) {
    // Stores the curve from short to long wavelengths, each entry joining bin k with its mirror b
    // - k. For b = 1024, k = 511 goes to entry 0 with wavelength 4.008 and k = 1 to entry 510 with
    // 2048.
    const size_t k = j + 1, i = c - 1 - j;
    FFouriercurve[i] = mean[k] + mean[b - k];
    FFourierWaveLength[i] = 2.0 * static_cast<double>(b) / static_cast<double>(k);
    FFourierStDev[i] = std::sqrt(spread[k] * spread[k] + spread[b - k] * spread[b - k]);
  }

  // First noise estimate: the mean of the entries with the shortest wavelengths. 511 entries use
  // 21 of them, 31 entries use 7.
  const int64_t e = std::clamp<int64_t>((static_cast<int64_t>(c) - 1) / 5, 3, 20);
  const size_t used = std::min(static_cast<size_t>(e) + 1, c);
  double noise = 0;
  for (size_t i = 0; i < used; ++i) noise += FFouriercurve[i];
  noise /= static_cast<double>(used);

  // The most frequent curve value, in steps of 1/40, is preferred as noise level: 0.51 falls into
  // bin 20 and stands for 0.5. Ties go to the lower bin. If bin 0 wins, the mean above is kept.
  std::vector<int32_t> histogram(1001, 0);
  for (const double v : FFouriercurve) {
    const double r = std::nearbyint(v * 40.0);
    if (r >= 0 && r <= 999) ++histogram[static_cast<size_t>(r)];
  }
  size_t mode = 0;
  for (size_t bin = 1; bin < histogram.size(); ++bin)
    if (histogram[bin] > histogram[mode]) mode = bin;
  if (mode > 0) noise = static_cast<double>(mode) / 40.0;

  for (size_t i = 0; i < c; ++i) FFourierResids[i] = (FFouriercurve[i] - noise) / FFourierStDev[i];
  // Searches from the longest wavelength down for the first entry below the noise. This result
  // lasts only if the smoothed test further down finds nothing.
  for (size_t i = c; i-- > 0;)
    if (noise > FFouriercurve[i]) {
      FResolution = FFourierWaveLength[i];
      break;
    }
  std::vector<double> smoothed(c);
  for (size_t i = 0; i < c; ++i) {
    // Averages up to 11 neighbours, fewer at the ends: entry 0 uses entries 0 to 5. The separate
    // vector keeps already smoothed values out of later sums.
    const size_t lo = i >= 5 ? i - 5 : 0, hi = std::min(c - 1, i + 5);
    double sum = 0;
    for (size_t j = lo; j <= hi; ++j) sum += FFourierResids[j];
    smoothed[i] = sum / static_cast<double>(hi - lo + 1);
  }
  for (size_t i = 0; i < c; ++i) {
    FFourierResids[i] = smoothed[i];
    // Later matches overwrite earlier ones, so the longest wavelength whose smoothed excess is
    // under 2 standard errors wins. If neither search matches, FResolution stays 0.
    if (smoothed[i] < 2) FResolution = FFourierWaveLength[i];
  }
  return true;
}

}  // namespace vsk
