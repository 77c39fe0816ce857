/*
 * Cuts an image into runs of bounded size and turns the stored pixel counts of one run into a flat
 * float array. SetBasics fixes the geometry and computes the runs; the getters report that result,
 * and LoadFrom uses the same FPixDat to find the image lines a run covers, so both agree on where
 * a run begins. The geometry has to be set before a load, or the load fails on its size checks.
 * Errors go through Fail, which keeps the text, logs it and gives false for the caller to pass on.
 */
#include "fitting/pixel/InputHandler.h"

#include <algorithm>
#include <cmath>

#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/WorkerPool.h"

namespace vsk {

// The result is false for both severities, so a check can end with a single return of this call;
// asError picks the log level alone.
bool TInputHandler::Fail(const std::string& text, bool asError) {
  FErrorMessage = text;
  GPULog(asError ? gsError : gsWarning, text);
  return false;
}

int32_t TInputHandler::GetNumKernelperRun() {
  // With 70,000 curves this gives 30,000, and GetNumRuns then gives 3; a negative count becomes 0.
  return std::clamp(FNumCurves, 0, 30000);
}

int32_t TInputHandler::GetNumRuns() {
  const int32_t perRun = GetNumKernelperRun();
  // An empty set ends here, since the division below needs perRun above 0.
  if (FNumCurves <= 0 || perRun <= 0) return 0;
  return (FNumCurves + perRun - 1) / perRun;
}

bool TInputHandler2d::SetBasics(int32_t nx, int32_t ny, int32_t pixBinning) {
  if (pixBinning <= 0) return Fail("SetBasics failed: PixBinning must be greater than 0");
  if (nx <= 0 || ny <= 0) return Fail("SetBasics failed: Image dimensions must be greater than 0");
  FPixDat.PixX = nx;
  FPixDat.PixY = ny;
  FPixDat.PixBinning = pixBinning;
  // -1 marks the run counts as not computed, which the getters test for; the calculation replaces
  // it with 0 at once, even when it fails.
  FNumRuns = -1;
  FNumKernelPerRun = -1;
  return CalcNumberlinesandRuns();
}

// Works in whole blocks, so no binned block is split between two runs. For 512 x 512 pixels at
// binning 1: 512 columns, 50000 / 512 = 97 block rows, 49,664 decays and 97 lines per run, and 6
// runs, the last with 27 lines.
bool TInputHandler2d::CalcNumberlinesandRuns() {
  // Zeroed first, so that a failure leaves 0 runs instead of the counts of an earlier image.
  FNumRuns = 0;
  FNumKernelPerRun = 0;
  FPixDat.NumberLinesPerRun = 0;
  const int32_t b = FPixDat.PixBinning;
  if (b <= 0) return Fail("CalcNumberlinesandRuns failed: PixBinning must be greater than 0");
  if (FPixDat.PixX <= 0 || FPixDat.PixY <= 0)
    return Fail("CalcNumberlinesandRuns failed: Image dimensions must be greater than 0", false);
  // Rounded up: at binning 3 a width of 512 gives 171 columns, the last one 2 pixels wide.
  const int32_t cols = (FPixDat.PixX + b - 1) / b;
  const int32_t rows = (FPixDat.PixY + b - 1) / b;
  // One row is the minimum, so an image with more than kMaxDecaysPerRun columns gets runs above
  // that limit.
  const int32_t rowsPerRun = std::clamp(kMaxDecaysPerRun / cols, 1, rows);
  FNumKernelPerRun = cols * rowsPerRun;
  // In 64 bits: b · rowsPerRun may pass the 32-bit range for a tall image of huge blocks.
  FPixDat.NumberLinesPerRun =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(b) * rowsPerRun, FPixDat.PixY));
  FNumRuns = (FPixDat.PixY + FPixDat.NumberLinesPerRun - 1) / FPixDat.NumberLinesPerRun;
  FNumCurves = cols * rows;
  return true;
}

int32_t TInputHandler2d::GetNumKernelperRun() {
  if (FNumKernelPerRun < 0 && !CalcNumberlinesandRuns()) return 0;
  return std::max(FNumKernelPerRun, 0);
}

int32_t TInputHandler2d::GetNumRuns() {
  // A failed calculation leaves 0, not -1, so later calls return 0 without logging the same error
  // again.
  if (FNumRuns < 0 && !CalcNumberlinesandRuns()) return 0;
  return std::max(FNumRuns, 0);
}

bool THandlerOFB::LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength, std::vector<float>& inputArray,
                                int32_t& numLoadedDecays, int32_t& inputIdx) {
  (void)inputIdx;
  return LoadFrom(FHistogramCache, run, numKernel, decayLength, inputArray, numLoadedDecays);
}

bool THandlerOFB::LoadFrom(const TOneFrameBuffer* buffer, int32_t run, int32_t numKernel, int32_t decayLength,
                           std::vector<float>& inputArray, int32_t& numLoadedDecays) {
  // Set before the checks, so a failed load reports 0 decays.
  numLoadedDecays = 0;
  const TImgFitProps& p = FPixDat;
  if (!buffer) return Fail("LoadFLimDecay failed: Histogram cache is nil");
  if (p.PixX <= 0 || p.PixY <= 0 || p.PixBinning <= 0) return Fail("LoadFLimDecay failed: Invalid image dimensions");
  if (run < 0 || numKernel <= 0 || p.NumberLinesPerRun <= 0)
    return Fail("LoadFLimDecay failed: Invalid run parameters");
  // A negative length asks for the buffer's own, the number of its bin widths. The upper limit
  // keeps the loops inside the fixed sums array.
  if (decayLength < 0) decayLength = static_cast<int32_t>(buffer->Binning().size());
  if (decayLength <= 0 || decayLength > kOFBHistogramBins) return Fail("LoadFLimDecay failed: Invalid decay length");
  if (static_cast<int64_t>(inputArray.size()) < static_cast<int64_t>(numKernel) * decayLength)
    return Fail("LoadFLimDecay failed: InputArray too short");
  const int64_t first = static_cast<int64_t>(run) * p.NumberLinesPerRun;
  if (first >= p.PixY) return Fail("LoadFLimDecay failed: Run starts beyond image");
  // The handler's image must lie inside the buffer: a buffer resized under the fit (or one of
  // another image) would otherwise be read beyond its records.
  if (buffer->PixX() < p.PixX || buffer->PixY() < p.PixY)
    return Fail("LoadFLimDecay failed: Invalid image dimensions");

  const int32_t b = p.PixBinning;
  const int64_t lines = std::min<int64_t>(p.NumberLinesPerRun, p.PixY - first);
  const int64_t cols = (p.PixX + b - 1) / b;
  const int64_t count = (lines + b - 1) / b * cols;
  // The array was checked for numKernel decays, so a larger count would write past its end.
  if (count > numKernel) return Fail("LoadFLimDecay failed: More decays than requested");
  const double full = static_cast<double>(b) * b;
  float* out = inputArray.data();
  // Spread over the worker pool: the fitter waits for the first run's decays before the device
  // gets anything, and one thread staging them keeps every other core idle meanwhile. Each decay
  // has its own place in the array, so the pieces write nothing in common.
  TWorkerPool::Instance().ForRange(
      count,
      [&](int64_t begin, int64_t end, int32_t) {
        uint32_t sums[kOFBHistogramBins];
        for (int64_t i = begin; i < end; ++i) {
          const auto y0 = static_cast<int32_t>(first + i / cols * b);
          const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(y0 + int64_t{b}, p.PixY));
          const auto x0 = static_cast<int32_t>(i % cols * b);
          const int32_t x1 = std::min(x0 + b, p.PixX);
          std::fill(sums, sums + decayLength, 0u);
          for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
              buffer->Counts(y, x).Visit([&](const auto* d) {
                for (int32_t k = 0; k < decayLength; ++k) sums[k] += d[k];
              });
          const int32_t n = (y1 - y0) * (x1 - x0);
          float* decay = out + static_cast<size_t>(i) * static_cast<size_t>(decayLength);
          if (n == b * b) {
            for (int32_t k = 0; k < decayLength; ++k) decay[k] = static_cast<float>(sums[k]);
          } else {
            // A block cut by the image's edge counts as a full one.
            const double scale = full / std::max(n, 1);
            // At binning 3 an edge block of 2 x 3 pixels has the scale 9 / 6 = 1.5, so a sum of 4
            // becomes 6. Rounding keeps the values whole, like the counts of full blocks.
            for (int32_t k = 0; k < decayLength; ++k)
              decay[k] = static_cast<float>(std::nearbyint(sums[k] * scale));
          }
        }
      },
      64);
  const auto written = static_cast<int32_t>(count);
  numLoadedDecays = written;
  return true;
}

THandlerOFBGated::THandlerOFBGated(const TOneFrameBuffer* buffer, int32_t pixBinning) : THandlerOFB(buffer) {
  (void)pixBinning;
}

bool THandlerOFBGated::LoadFLimDecay(int32_t run, int32_t numKernel, int32_t decayLength,
                                     std::vector<float>& inputArray, int32_t& numLoadedDecays, int32_t& inputIdx) {
  (void)inputIdx;
  // The flag is read at each call, so the same run can be loaded from either buffer in turn. The
  // geometry is shared, so the second buffer must be at least as large as the image; a null one
  // fails in LoadFrom.
  return LoadFrom(FDoLoadIRF ? FIRFCache : FHistogramCache, run, numKernel, decayLength, inputArray,
                  numLoadedDecays);
}

}  // namespace vsk
