/*
 * Turns a cube of channel images into one shift vector per channel by correlating the images on
 * the OpenCL device in a worker thread. The constructors flatten the images into one float array,
 * and Start launches the thread whose virtual Execute uploads a reference and each channel in
 * turn, then hands the correlation matrix to the virtual CalcMaxCorr. In TISMRAVec the raw peaks
 * are kept apart before the grid fit overwrites the shared FCorrMax. Channel flags and ranges are
 * read by the worker without a lock, so they must be set before Start, and results read only after
 * the run has finished. ComputeISMRAVectors goes through this order in one blocking call.
 */
#include "calibration/ImgCorr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include "calibration/ISMRAVecRun.h"
#include "calibration/RAVecFit.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"

namespace vsk {

TImgCorr::TImgCorr(const TCountCube& cube, TImgCorrMode mode, int32_t referenceIndex)
    : FCPidx(referenceIndex), FICorrMode(mode) {
  const size_t channels = cube.size();
  FNx = channels > 0 ? static_cast<int32_t>(cube[0].size()) : 0;
  FNy = FNx > 0 ? static_cast<int32_t>(cube[0][0].size()) : 0;
  FPixels = static_cast<size_t>(FNx) * static_cast<size_t>(FNy);
  FImageCube.assign(channels * FPixels, 0.0f);
  for (size_t c = 0; c < channels; ++c) {
    float* out = FImageCube.data() + c * FPixels;
    // A channel smaller than channel 0 keeps zeros where it has no pixels.
    for (int32_t x = 0; x < FNx && x < static_cast<int32_t>(cube[c].size()); ++x) {
      const auto& column = cube[c][static_cast<size_t>(x)];
      // The flat index runs fastest along the first index: with FNx = 4, pixel (1, 2) lands at 2 *
      // 4 + 1 = 9.
      for (int32_t y = 0; y < FNy && y < static_cast<int32_t>(column.size()); ++y)
        out[static_cast<size_t>(y) * static_cast<size_t>(FNx) + static_cast<size_t>(x)] =
            static_cast<float>(column[static_cast<size_t>(y)]);
    }
  }
  FChanIsCorr.assign(channels, true);
  if (mode == icOverlab) {
    if (channels > 0) FChanIsCorr[0] = false;
  } else {
    // A 64 x 300 image gives ±63 and ±100. For an empty image the minimum is -1, which the outer
    // maximum lifts to 0, so the range stays [0, 0].
    const int32_t rx = std::min(FNx - 1, 100), ry = std::min(FNy - 1, 100);
    FCorrRangeX = {-std::max(rx, 0), std::max(rx, 0)};
    FCorrRangeY = {-std::max(ry, 0), std::max(ry, 0)};
  }
}

TImgCorr::TImgCorr(const std::vector<TFloatImage>& images, int32_t lastIndex, TImgCorrMode mode,
                   int32_t referenceIndex)
    : FCPidx(referenceIndex), FICorrMode(mode) {
  // A negative lastIndex gives no channels, and one beyond the list is cut: 3 images with
  // lastIndex 4 give min(3, 5) = 3.
  const size_t channels = lastIndex < 0 ? 0 : std::min(images.size(), static_cast<size_t>(lastIndex) + 1);
  FNx = channels > 0 ? static_cast<int32_t>(images[0].size()) : 0;
  FNy = FNx > 0 ? static_cast<int32_t>(images[0][0].size()) : 0;
  FPixels = static_cast<size_t>(FNx) * static_cast<size_t>(FNy);
  FImageCube.assign(channels * FPixels, 0.0f);
  for (size_t c = 0; c < channels; ++c)
    for (int32_t x = 0; x < FNx && x < static_cast<int32_t>(images[c].size()); ++x) {
      const auto& column = images[c][static_cast<size_t>(x)];
      for (int32_t y = 0; y < FNy && y < static_cast<int32_t>(column.size()); ++y)
        FImageCube[c * FPixels + static_cast<size_t>(y) * static_cast<size_t>(FNx) + static_cast<size_t>(x)] =
            column[static_cast<size_t>(y)];
    }
  FChanIsCorr.assign(channels, true);
  if (mode == icOverlab && channels > 0) FChanIsCorr[0] = false;
}

// Terminate is only looked at between channels, so destruction can block until the current channel
// is done. The join is required because destroying a joinable std::thread ends the program.
TImgCorr::~TImgCorr() {
  Terminate();
  WaitFor();
}

// An object runs once: a call during the run or after its end does nothing. The thread calls the
// virtual Execute, so it may only start once the derived object is fully constructed.
void TImgCorr::Start() {
  if (FThread.joinable() || FFinished.load()) return;
  FThread = std::thread([this] { Run(); });
}

void TImgCorr::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

void TImgCorr::Run() {
  // An exception leaving a thread function would end the program, so it becomes the run's error
  // text here.
  try {
    Execute();
  } catch (const std::exception& e) {
    Fail(std::string("ImCorr: ") + e.what());
    GPULog(gsError, ErrorText());
  }
  // Stored last, after results and error text are written, so a thread that sees Finished() as
  // true also sees those.
  FFinished.store(true);
}

bool TImgCorr::GetChanisCorr(int32_t channel) const {
  return channel >= 0 && channel < ChannelCount() && FChanIsCorr[static_cast<size_t>(channel)];
}

void TImgCorr::SetChanisCorr(int32_t channel, bool correlated) {
  if (channel >= 0 && channel < ChannelCount()) FChanIsCorr[static_cast<size_t>(channel)] = correlated;
}

TDoublePoint TImgCorr::GetMacCorr(int32_t channel) const {
  return channel >= 0 && static_cast<size_t>(channel) < FCorrMax.size()
             ? FCorrMax[static_cast<size_t>(channel)]
             : TDoublePoint{};
}

// The sum is kept in double because a float total would lose small counts in a large image.
float TImgCorr::Mean(int32_t c) const {
  const float* p = Channel(c);
  double sum = 0;
  for (size_t k = 0; k < FPixels; ++k) sum += p[k];
  return static_cast<float>(sum / static_cast<double>(FPixels < 2 ? 1 : FPixels));
}

void TImgCorr::FindPeak(const TCorrMatrix& M, float start, int32_t& bestI, int32_t& bestJ) {
  bestI = bestJ = 0;
  float best = start;
  for (int32_t i = 0; i < M.Lx; ++i)
    for (int32_t j = 0; j < M.Ly; ++j) {
      const float v = M(i, j);
      // With >= a later equal value replaces an earlier one: equal maxima at (2, 5) and (3, 1)
      // give (3, 1). A NaN fails the comparison and is passed over.
      if (v >= best) {
        best = v;
        bestI = i;
        bestJ = j;
      }
    }
}

void TImgCorr::CalcMaxCorr(const TCorrMatrix& M, int32_t channel) {
  int32_t i = 0, j = 0;
  FindPeak(M, 0.8f, i, j);
  // Position (0, 0) also means that nothing reached 0.8, so it is not taken as a peak. Otherwise
  // the offset turns the position into a shift: i = 103 with Offsetx = -100 gives 3.
  if (i != 0 || j != 0)
    FCorrMax[static_cast<size_t>(channel)] = {static_cast<double>(i + CorrData.Offsetx),
                                              static_cast<double>(j + CorrData.Offsety)};
}

void TImgCorr::Execute() {
  const int32_t channels = ChannelCount();
  // Channels that are skipped, fail with an exception or are not reached before termination keep
  // this (0, 0).
  FCorrMax.assign(static_cast<size_t>(channels), TDoublePoint{});
  if (channels == 0 || FNx == 0 || FNy == 0) {
    GPULog(gsInfo, "ImageCube too small. ImCorr is not possible.");
    Fail("ImageCube too small. ImCorr is not possible.");
    return;
  }
  CorrData = {};
  CorrData.Nx = FNx;
  CorrData.Ny = FNy;
  CorrData.Offsetx = FCorrRangeX.low;
  CorrData.Offsety = FCorrRangeY.low;
  // Both ends count: -100 to 100 gives 201 shifts. A range whose upper end lies below its lower
  // end gives less than 1 and is refused below.
  CorrData.OutPutLengthx = FCorrRangeX.up - FCorrRangeX.low + 1;
  CorrData.OutPutLengthy = FCorrRangeY.up - FCorrRangeY.low + 1;
  if (CorrData.OutPutLengthx < 1 || CorrData.OutPutLengthy < 1) {
    Fail("ImCorr: empty correlation range.");
    GPULog(gsError, ErrorText());
    return;
  }
  auto fail = [this](TGPUSeverity severity, const std::string& text) {
    GPULog(severity, text);
    Fail(text);
  };

  TCLDevice* device = OpenCLDevice();
  if (!device) return fail(gsError, "ImCorr: OpenCL device is not initialized.");
  // Declared before the program, queue, kernel and buffers, the context is destroyed after them,
  // whichever return is taken.
  const std::unique_ptr<TCLContext> context = device->CreateContext();
  if (!context || !context->Valid() || context->Status != CL_SUCCESS)
    return fail(gsError, "GPUContext creation failed");
  const std::unique_ptr<TCLProgram> program = GPUProgs().GetGPUProgContext(*context, PROG_ImgCorrelation);
  if (!program || !program->Valid() || program->Status != CL_SUCCESS)
    return fail(gsWarning, "GPUProg not compiled");
  const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(*context);
  const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("ImCorr");
  if (!queue || !queue->Valid() || !kernel || !kernel->Valid() || kernel->Status != CL_SUCCESS)
    return fail(gsWarning, "Initialization model not compiled.");
  const size_t imageBytes = FPixels * sizeof(float);
  const size_t lx = static_cast<size_t>(CorrData.OutPutLengthx),
               ly = static_cast<size_t>(CorrData.OutPutLengthy);
  const size_t resultBytes = lx * ly * sizeof(float);
  // The four buffers serve all channels; only their contents change from one pass to the next.
  const auto reference = device->CreateBuffer(*context, CL_MEM_READ_ONLY, imageBytes);
  const auto record = device->CreateBuffer(*context, CL_MEM_READ_ONLY, sizeof(Tcorrvalues));
  const auto image = device->CreateBuffer(*context, CL_MEM_READ_ONLY, imageBytes);
  const auto result = device->CreateBuffer(*context, CL_MEM_WRITE_ONLY, resultBytes);
  for (const auto* b : {&reference, &record, &image, &result})
    if (!*b || !(*b)->Valid() || (*b)->Status != CL_SUCCESS)
      return fail(gsError, "ImCorr: buffer creation failed");

  // The mean is only put into CorrData here; it reaches the device when the loop writes the
  // record, so this must run before that write.
  auto writeReference = [&](const float* data, float mean) {
    CorrData.MWCP = mean;
    return queue->Write(*reference, data, imageBytes) && kernel->SetArg(1, *reference);
  };
  // In this mode the reference is uploaded once and stays in its buffer for all channels.
  if (FICorrMode == icISM) {
    bool written = false;
    if (FCPidx >= 0 && FCPidx < channels) {
      written = writeReference(Channel(FCPidx), Mean(FCPidx));
    } else {
      // A reference index outside the cube is no error: the channels are correlated with a zero
      // image of mean 0, and none is skipped as the reference.
      const std::vector<float> zeros(FPixels, 0.0f);
      written = writeReference(zeros.data(), 0);
    }
    if (!written) return fail(gsInfo, " Commandqueue or Kernel issue");
  }

  TCorrMatrix M;
  M.Lx = CorrData.OutPutLengthx;
  M.Ly = CorrData.OutPutLengthy;
  M.Values.assign(lx * ly, 0.0f);
  for (int32_t c = 0; c < channels && !Terminated(); ++c) {
    // The value is set before the channel is worked on: with 23 channels the last one shows 22 /
    // 23, or 96. It does not reach 100, so the end must be read from Finished().
    FProgress.store(static_cast<int32_t>(std::nearbyint(100.0 * c / channels)));
    if (!FChanIsCorr[static_cast<size_t>(c)] || c == FCPidx) continue;
    try {
      if (FICorrMode == icOverlab) {
        // Channel 0 has no predecessor, and SetChanisCorr can switch it back on; without this line
        // Channel(-1) would point before the cube.
        if (c == 0) continue;
        if (!writeReference(Channel(c - 1), Mean(c - 1)))
          return fail(gsInfo, " Commandqueue or Kernel issue");
      }
      if (queue->Status != CL_SUCCESS) return fail(gsInfo, "Commandqueue  issue");
      CorrData.MWPic2 = Mean(c);
      if (!queue->Write(*image, Channel(c), imageBytes) ||
          !queue->Write(*record, &CorrData, sizeof CorrData) || !kernel->SetArg(0, *image) ||
          !kernel->SetArg(2, *record) || !kernel->SetArg(3, *result))
        return fail(gsInfo, " Commandqueue or Kernel issue");
      bool ran = false;
      {
        // The lock covers only the kernel run and its log lines; uploads and the read-back happen
        // outside it.
        std::lock_guard lock(GPULock());
        GPULog(gsInfo, "Image Correlation GPUKernel start");
        ran = queue->Execute(*kernel, {lx, ly});
        GPULog(gsInfo, "Image Correlation GPUKernel done");
      }
      if (!ran || !queue->Read(*result, M.Values.data(), resultBytes))
        return fail(gsInfo, " Commandqueue or Kernel issue: " + CLErrorText(queue->Status));
      CalcMaxCorr(M, c);
    } catch (const std::exception& e) {
      // An exception costs only this channel: the loop goes on and Failed() stays false. A queue
      // or kernel call that reports failure ends the whole run instead.
      GPULog(gsWarning, std::string("Exception in Online Correlation ") + e.what());
    }
  }
}

namespace {

// For n = 5, index -1 becomes 0 and 5 becomes 4. n must be at least 1, which the empty check in
// Filter3x3 ensures.
int32_t Clamped(int32_t i, int32_t n) {
  return std::clamp(i, 0, n - 1);
}

// The filter of every pixel from a copy of the image; `index` maps a neighbour's index into it.
template <class Index, class Filter>
void Filter3x3(TImgCorr::TFloatImage& image, Index index, Filter filter) {
  if (image.empty() || image[0].empty()) return;
  // Neighbours are read from this copy, since pixels already filtered in place would otherwise
  // feed into later windows.
  const TImgCorr::TFloatImage source = image;
  const auto nx = static_cast<int32_t>(source.size()), ny = static_cast<int32_t>(source[0].size());
  std::array<float, 9> window{};
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny && y < static_cast<int32_t>(image[static_cast<size_t>(x)].size()); ++y) {
      for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy) {
          const auto& column = source[static_cast<size_t>(index(x + dx, nx))];
          // A column shorter than the first one repeats its last value, so every column needs at
          // least one.
          const int32_t j = std::min(index(y + dy, ny), static_cast<int32_t>(column.size()) - 1);
          // The centre is w[4], its direct neighbours are w[1], w[3], w[5] and w[7], and the
          // corners are the other even positions.
          window[static_cast<size_t>((dx + 1) * 3 + dy + 1)] = column[static_cast<size_t>(j)];
        }
      image[static_cast<size_t>(x)][static_cast<size_t>(y)] = filter(window);
    }
}

}  // namespace

void TImgCorr::gaussfilter(TFloatImage& image) {
  Filter3x3(image, Clamped, [](const std::array<float, 9>& w) {
    // The weights add up to 4 + 4 * 2 + 4 = 16, so a flat image keeps its values; a lone 16 among
    // zeros becomes 4.
    return (4 * w[4] + 2 * (w[1] + w[3] + w[5] + w[7]) + (w[0] + w[2] + w[6] + w[8])) / 16;
  });
}

void TImgCorr::medianfilter(TFloatImage& image) {
  // The minimum matters for a single-pixel index range, where -1 would mirror to 1, outside the
  // image, and becomes 0.
  const auto mirrored = [](int32_t i, int32_t n) { return i < 0 ? std::min(-i, n - 1) : std::min(i, n - 1); };
  // The window is taken by value because nth_element reorders it; element 4 is then the fifth
  // smallest of nine.
  Filter3x3(image, mirrored, [](std::array<float, 9> w) {
    std::nth_element(w.begin(), w.begin() + 4, w.end());
    return w[4];
  });
}

void TImgCorr::Sobelfilter(TFloatImage& image) {
  // w[(dx + 1) * 3 + dy + 1]: dx along the first index, dy along the second.
  Filter3x3(image, Clamped, [](const std::array<float, 9>& w) {
    // The result is not normalised: an image rising by 1 per step of the first index gives gx = 8
    // and gy = 0 inside, and 4 at its two clamped edges.
    const float gx = (w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2]);
    const float gy = (w[2] + 2 * w[5] + w[8]) - (w[0] + 2 * w[3] + w[6]);
    return std::sqrt(gx * gx + gy * gy);
  });
}

TISMRAVec::~TISMRAVec() {
  // The run calls this class's overrides: it must end before this part of the object goes.
  Terminate();
  WaitFor();
}

// Reads FCorrMax, which holds the raw peaks until FitRAVec has replaced them with the model
// vectors.
TDoublePoint TISMRAVec::GetRAVec(int32_t index) const {
  return index >= 0 && index < kRAPixelCount ? GetMacCorr(index) : TDoublePoint{};
}

TDoublePoint TISMRAVec::GetBaryRAVec(int32_t index) const {
  return index >= 0 && index < kRAPixelCount ? FBaryShiftVec[static_cast<size_t>(index)] : TDoublePoint{};
}

void TISMRAVec::CalcMaxCorr(const TCorrMatrix& M, int32_t channel) {
  int32_t i = 0, j = 0;
  FindPeak(M, -1.0f, i, j);
  const TDoublePoint peak{static_cast<double>(i + CorrData.Offsetx),
                          static_cast<double>(j + CorrData.Offsety)};
  // Unlike the base version, a peak at the first element is stored too. The second copy is needed
  // because the fit overwrites FCorrMax.
  FCorrMax[static_cast<size_t>(channel)] = peak;
  if (channel >= 0 && channel < static_cast<int32_t>(FBaryShiftVec.size()))
    FBaryShiftVec[static_cast<size_t>(channel)] = peak;
}

void TISMRAVec::FitRAVec() {
  // Makes sure there are 23 entries for the loops below, adding zeros when the cube has fewer
  // channels.
  FCorrMax.resize(static_cast<size_t>(std::max(ChannelCount(), kRAPixelCount)));
  TRAVecFit fit;
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    fit.SetRHS(k, FCorrMax[static_cast<size_t>(k)]);
    // A reference channel marked as correlated takes part with its untouched (0, 0), the shift of
    // an image against itself.
    fit.SetUseChan(k, GetChanisCorr(k));
  }
  fit.FitVec();
  // The inputs are overwritten, so a second call would fit the already fitted vectors.
  for (int32_t k = 0; k < kRAPixelCount; ++k) FCorrMax[static_cast<size_t>(k)] = fit.GetFitCurve(k);
}

void TISMRAVec::Execute() {
  // Checked before any device work, because the fit addresses exactly 23 channels.
  if (ChannelCount() != kRAPixelCount) {
    FCorrMax.assign(static_cast<size_t>(ChannelCount()), TDoublePoint{});
    Fail("ImCorr: the image cube must hold the 23 array channels.");
    GPULog(gsError, ErrorText());
    return;
  }
  TImgCorr::Execute();
  // Vectors of a run that could not correlate are zeros: fitting a grid to them would hand
  // out a plausible-looking but meaningless set.
  if (Failed()) return;
  FitRAVec();
}

bool ComputeISMRAVectors(const std::vector<std::vector<std::vector<int64_t>>>& cube, int32_t reference,
                         const std::vector<bool>& correlated, TISMVectorList& grid, TISMVectorList& raw,
                         const std::function<void()>& idle, std::string* error) {
  TISMRAVec run(cube, icISM, reference);
  // Channels beyond the end of `correlated` count as not marked.
  for (int32_t c = 0; c < run.ChannelCount(); ++c)
    run.SetChanisCorr(c, static_cast<size_t>(c) < correlated.size() && correlated[static_cast<size_t>(c)]);
  run.Start();
  // `idle` runs on the caller's thread and may be empty. If it throws, the destructor of `run`
  // stops and joins the worker.
  while (!run.Finished()) {
    if (idle) idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  run.WaitFor();
  if (run.Failed()) {
    // On failure `grid` and `raw` keep what they held before the call.
    if (error != nullptr) *error = run.ErrorText();
    return false;
  }
  grid.clear();
  raw.clear();
  for (int32_t k = 0; k < kRAPixelCount; ++k) {
    const TDoublePoint g = run.RAVecGridFit(k), r = run.RAVecCorr(k);
    grid.emplace_back(g.X, g.Y);
    raw.emplace_back(r.X, r.Y);
  }
  return true;
}

}  // namespace vsk
