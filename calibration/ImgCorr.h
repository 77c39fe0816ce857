#pragma once
// Reassignment vectors of the detector array from a measured image: on the OpenCL device every
// channel image is cross-correlated with a reference channel and the shift of the highest
// correlation is the channel's vector; `TISMRAVec` then fits the array's grid to the 23 raw
// vectors. Vectors are in image pixels (shift along the first and the second index). The run
// is a worker thread; its owner reads the progress while it runs and the results after it ended.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ui/image/deconv/ImageGPUConv.h"

namespace vsk {

enum TImgCorrMode : uint8_t {
  icISM,      // every channel against one reference channel
  icOverlab,  // every channel against the channel before it
};

struct TRange {
  int32_t low = 0;
  int32_t up = 0;
};

#pragma pack(push, 1)
// The record the kernel reads.
struct Tcorrvalues {
  int32_t Nx = 0;
  int32_t Ny = 0;
  int32_t Offsetx = 0;
  int32_t Offsety = 0;
  float MWPic2 = 0;
  float MWCP = 0;
  int32_t OutPutLengthx = 0;
  int32_t OutPutLengthy = 0;
};
#pragma pack(pop)
static_assert(sizeof(Tcorrvalues) == 32);

// One correlation result: M(i, j) is the sum at shift (i + Offsetx, j + Offsety).
struct TCorrMatrix {
  int32_t Lx = 0;
  int32_t Ly = 0;
  std::vector<float> Values;  // (i, j) at j * Lx + i, as the kernel writes it
  float operator()(int32_t i, int32_t j) const {
    return Values[static_cast<size_t>(j) * static_cast<size_t>(Lx) + static_cast<size_t>(i)];
  }
};

class TImgCorr {
 public:
  using TCountCube = std::vector<std::vector<std::vector<int64_t>>>;  // [channel][first][second]
  using TFloatImage = std::vector<std::vector<float>>;                // [first][second]

  // From counts: every channel takes the size of channel 0. In icISM mode the ranges are ±(size
  // - 1), at most ±100, along each index; in icOverlab mode they stay [0, 0] and channel 0 is not
  // correlated.
  TImgCorr(const TCountCube& cube, TImgCorrMode mode, int32_t referenceIndex);
  // From float images 0 to lastIndex; the ranges stay [0, 0].
  TImgCorr(const std::vector<TFloatImage>& images, int32_t lastIndex, TImgCorrMode mode,
           int32_t referenceIndex);
  // Asks the run to end and waits for it.
  virtual ~TImgCorr();
  TImgCorr(const TImgCorr&) = delete;
  TImgCorr& operator=(const TImgCorr&) = delete;

  void Start();
  // Stops before the next channel.
  void Terminate() { FTerminated.store(true); }
  void WaitFor();
  bool Finished() const { return FFinished.load(); }

  int32_t Progress() const { return FProgress.load(); }
  int32_t ChannelCount() const { return static_cast<int32_t>(FChanIsCorr.size()); }
  TRange CorrRangeX() const { return FCorrRangeX; }
  TRange CorrRangeY() const { return FCorrRangeY; }
  void SetCorrRangeX(TRange r) { FCorrRangeX = r; }
  void SetCorrRangeY(TRange r) { FCorrRangeY = r; }
  bool GetChanisCorr(int32_t channel) const;
  void SetChanisCorr(int32_t channel, bool correlated);
  // The peak shift of the channel; (0, 0) beyond the channels.
  TDoublePoint GetMacCorr(int32_t channel) const;
  TDoublePoint CorrMax(int32_t channel) const { return GetMacCorr(channel); }

  // Filters of one image, in place (the correlation run uses none of them); an image without
  // rows stays as it is. The 3 x 3 binomial smoothing and the Sobel gradient magnitude clamp
  // their neighbours into the image; the 3 x 3 median mirrors an index below 0 (-1 becomes 1)
  // and clamps one beyond the last.
  static void gaussfilter(TFloatImage& image);
  static void medianfilter(TFloatImage& image);
  static void Sobelfilter(TFloatImage& image);

  // After the run: whether the correlation could not run (no device, no program, a queue or
  // kernel failure), and why. A run that ended so has no usable vectors.
  bool Failed() const { return !FErrorText.empty(); }
  const std::string& ErrorText() const { return FErrorText; }

 protected:
  // The correlation run; on the worker thread.
  virtual void Execute();
  // Peak search of one channel's correlation: from 0.8 up, the last of equal maxima wins; a
  // peak at the first element leaves the channel's entry alone.
  virtual void CalcMaxCorr(const TCorrMatrix& M, int32_t channel);
  bool Terminated() const { return FTerminated.load(); }
  void Fail(const std::string& reason) { FErrorText = reason; }
  // The position of the largest element at or above `start` in scan order (first index outer),
  // the later of equal ones; (0, 0) when none reaches `start`.
  static void FindPeak(const TCorrMatrix& M, float start, int32_t& bestI, int32_t& bestJ);

  std::vector<TDoublePoint> FCorrMax;
  Tcorrvalues CorrData;

 private:
  void Run();
  const float* Channel(int32_t c) const { return FImageCube.data() + static_cast<size_t>(c) * FPixels; }
  float Mean(int32_t c) const;

  std::vector<float> FImageCube;  // channel c's (x, y) at c * Nx * Ny + y * Nx + x
  int32_t FNx = 0;
  int32_t FNy = 0;
  size_t FPixels = 0;
  TRange FCorrRangeX;
  TRange FCorrRangeY;
  int32_t FCPidx = 0;
  TImgCorrMode FICorrMode = icISM;
  std::vector<bool> FChanIsCorr;
  std::atomic<int32_t> FProgress{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::string FErrorText;
  std::thread FThread;
};

// TImgCorr of the 23 array channels followed by the grid fit.
class TISMRAVec : public TImgCorr {
 public:
  using TImgCorr::TImgCorr;
  ~TISMRAVec() override;

  // The grid-fitted vector of a pixel index; (0, 0) from 23 on.
  TDoublePoint GetRAVec(int32_t index) const;
  TDoublePoint RAVecGridFit(int32_t index) const { return GetRAVec(index); }
  // The raw correlation vector; (0, 0) from 23 on.
  TDoublePoint GetBaryRAVec(int32_t index) const;
  TDoublePoint RAVecCorr(int32_t index) const { return GetBaryRAVec(index); }

  // The grid fit of the current peak shifts: correlated channels are used, every pixel gets its
  // model vector.
  void FitRAVec();

 protected:
  void Execute() override;
  // Every element counts (the scan starts from -1) and the raw vector is kept.
  void CalcMaxCorr(const TCorrMatrix& M, int32_t channel) override;

 private:
  std::array<TDoublePoint, 24> FBaryShiftVec{};
};

}  // namespace vsk
