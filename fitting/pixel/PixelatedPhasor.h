#pragma once
// The phasor (g, s) of every pixel of an image frame: each pixel's decay, pooled over a square
// neighbourhood, at a harmonic of the repetition period, calibrated with the phasor of the IRF
// (one decay for the image, or one per pixel). On the OpenCL device the image goes in blocks of
// whole lines of at most 7000 pixels, overlapping by the pooling margin; on the worker pool it
// goes whole. The two output layers receive g and s, and the owner takes them in the end event.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fitting/pixel/OneFrameBuffer.h"
#include "foundation/ProgressThread.h"
#include "ui/image/ImageLayer.h"

namespace vsk {

#pragma pack(push, 1)
struct TPhasorIRFData {
  int32_t NumBin = 0;
  int32_t PointBinning = 1;
  int32_t Harmonics = 1;
  int32_t SyncInChannels = 0;  // one repetition period in time channels
  int32_t IRFisArray = 0;      // > 0: the per-pixel IRF buffer is used
  int32_t FX = 0;
  int32_t FY = 0;  // lines of the current block
  float IRFangle = 0;
  float IRFlength = 0;
};
struct TPhasorCoord {
  float dataX = 0;
  float dataY = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPhasorIRFData) == 36);
static_assert(sizeof(TPhasorCoord) == 8);

// The phasor of the photons in the two first bins, before the response: the tail of the decays
// of the pulses before, which falls along them. Where the response lies late in the period the
// stored bins make them wide (two of 4.4 ns at 80 MHz), and photons taken as spread evenly over
// them would lie at their centres rather than where a falling tail puts them: at 4 ns its mean
// lies 0.4 ns before the first one's centre, which moved the phasor by 0.02 to 0.05. The tail is
// taken as the exponential over both bins whose ratio of photons in the one and the other is
// theirs (exact for one lifetime; for several, the longest one's tail is most of it there; even
// photons give the even spread), tabulated over the logarithm of that ratio, with half a photon
// added to each so that a bin without any keeps the ratio finite.
class TTailPhasor {
 public:
  static constexpr int32_t kIntervals = 512;
  static constexpr float kRange = 18;  // ln(N0 / N1) beyond ±18 is taken as ±18
  // At `Omega` radians a time channel, over the bins' widths in channels.
  TTailPhasor(double Omega, double W0, double W1);
  // The cosine and sine sums of N0 and N1 photons in the two bins.
  void Sums(float N0, float N1, float& G, float& S) const {
    const float n = N0 + N1;
    if (!(n > 0)) {
      G = S = 0;
      return;
    }
    const float x = std::clamp(std::log((N0 + 0.5f) / (N1 + 0.5f)), -kRange, kRange);
    const float at = (x + kRange) * (kIntervals / (2 * kRange));
    const int32_t i = std::min(static_cast<int32_t>(at), kIntervals - 1);
    const float f = at - static_cast<float>(i);
    const float* z = FTable + 2 * i;
    G = n * (z[0] + f * (z[2] - z[0]));
    S = n * (z[1] + f * (z[3] - z[1]));
  }
  // (g, s) per photon at each of the kIntervals + 1 points from ln ratio -kRange to kRange.
  const float* Table() const { return FTable; }

 private:
  float FTable[2 * (kIntervals + 1)];
};

// The phasor angle and length of an IRF decay, on the host.
class TPhasorInit {
 public:
  void SetIRF(const std::vector<float>& values) { FIRF = values; }
  void SetBinWidth(const std::vector<int32_t>& values) { FBinWidth = values; }
  // An IRF with fewer values than bins has no phasor: angle 0, length 0.
  void IRFSmartCalculation(int32_t syncInChannels, int32_t harmonics);
  float IRFangle() const { return FIRFangle; }
  float IRFlength() const { return FIRFlength; }

 private:
  std::vector<float> FIRF;
  std::vector<int32_t> FBinWidth;
  float FIRFangle = 0;
  float FIRFlength = 0;
};

class TPixelatedPhasor : public TProgressThread {
 public:
  static constexpr int32_t kMaxWorkItems = 7000;
  static constexpr int32_t kNumBin = 128;
  using TPhasorEndEvent = std::function<void(TPixelatedPhasor* sender)>;
  // Where the sums run. Automatic takes the worker pool when the OpenCL device is the processor
  // itself: its kernels run on the same cores, behind a copy of every block into its staging.
  enum TPhasorRoute : uint8_t { prAutomatic, prHost, prDevice };
  // The instructions the worker pool's sums take: plain code, eight float lanes (AVX2 with fused
  // multiply-adds), or for 8-bit decays 64 counts an instruction in integers (AVX-512 VNNI; the
  // 16-bit ones as with AVX2). A run takes the asked one where the processor has it, else the best
  // below it; tests and benchmarks ask for each to compare them.
  enum TSumsPath : uint8_t { spPlain, spAVX2, spVNNI };
  static TSumsPath BestSumsPath();

  TPixelatedPhasor(const TOneFrameBuffer* histogramCache, const std::vector<float>& irf,
                   int32_t syncInChannel, std::string progBarTitle, bool withStopBtn,
                   int32_t progPnlOpenAfter);
  // Frees every layer still in the list.
  ~TPixelatedPhasor() override;

  // Slot i replaced when it exists, else the layer appended. The list owns its layers; the layer
  // a slot held goes back to the caller, so an owner takes a layer by setting its slot to null.
  void SetOutputLayer(int32_t i, TImageLayer* layer);
  TImageLayer* GetOutputLayer(int32_t i) const;
  int32_t OutputLayerCount() const { return static_cast<int32_t>(FOutputLayers.size()); }
  // Empties the list without freeing the layers.
  void ClearOutputLayers();

  void SetOnPhasorEnd(TPhasorEndEvent event) { FOnPhasorEnd = std::move(event); }
  void PhasorFinished();

  const TOneFrameBuffer* IRFCache() const { return FIRFCache; }
  void SetIRFCache(const TOneFrameBuffer* cache) { FIRFCache = cache; }
  int32_t IRFisArray() const { return FIRFData.IRFisArray; }
  void SetIRFisArray(int32_t value) { FIRFData.IRFisArray = value; }
  int32_t Harmonics() const { return FIRFData.Harmonics; }
  void SetHarmonics(int32_t value) { FIRFData.Harmonics = value; }
  int32_t PointBinning() const { return FIRFData.PointBinning; }
  void SetPointsbinning(int32_t value) { FIRFData.PointBinning = value < 1 ? 1 : value; }
  int32_t Channel() const { return Fchannel; }
  void SetChannel(int32_t value) { Fchannel = value; }
  const TPhasorIRFData& IRFData() const { return FIRFData; }
  TPhasorRoute Route() const { return FRoute; }
  void SetRoute(TPhasorRoute value) { FRoute = value; }
  TSumsPath SumsPath() const { return FSumsPath; }
  void SetSumsPath(TSumsPath value) { FSumsPath = value; }
  // Whether the last run summed on the worker pool (it launched no kernel then).
  bool RanOnHost() const { return FRanOnHost; }

  // What the last run did: true only when every line was computed and the end event raised.
  bool Succeeded() const { return FSucceeded; }
  // The kernel launches of the last run by their first lines (none when it ran on the worker pool).
  const std::vector<int32_t>& BlockStarts() const { return FBlockStarts; }

  // The run in the calling thread.
  void Run();

 protected:
  void Execute() override;

 private:
  bool CheckInput();
  bool OnHost() const;
  bool RunBlocks();
  bool RunOnHost();

  std::unique_ptr<TPhasorInit> FPhasorInitialisation;
  const TOneFrameBuffer* FHistogramCache = nullptr;  // not owned
  const TOneFrameBuffer* FIRFCache = nullptr;        // not owned
  TPhasorEndEvent FOnPhasorEnd;
  std::vector<std::unique_ptr<TImageLayer>> FOutputLayers;
  TPhasorIRFData FIRFData;
  int32_t Fchannel = 0;
  TPhasorRoute FRoute = prAutomatic;
  TSumsPath FSumsPath = spVNNI;
  bool FSucceeded = false;
  bool FRanOnHost = false;
  std::vector<int32_t> FBlockStarts;
};

}  // namespace vsk
