#pragma once
// A burst finder with bursts of chosen photon counts per channel, for the burst views: channel
// 1 holds the donor photons after donor excitation (D), channel 2 the acceptor photons after
// donor excitation (F), channel 3 the acceptor photons after acceptor excitation (A), each its
// own fast analysis in this order. By default photons of a burst come 1 µs apart, bursts 10 ms
// apart, time tags of 10 ns, under a fixed threshold of 100 kcps.

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/BurstFinder.h"
#include "engine/Measurement.h"
#include "liveview/LiveContext.h"

namespace vsk::test {

struct TPlantedCounts {
  int32_t F = 0, D = 0, A = 0;
};

class TPlantedFinder {
 public:
  static constexpr int32_t kD = 0, kF = 1, kA = 2;  // fast-analysis indices

  // Res: seconds per time tag; Spacing: time tags between the photons of a burst.
  explicit TPlantedFinder(double Res = 1e-8, int64_t Spacing = 100, int32_t Threshold = 100000)
      : FSpacing(Spacing), FGap(static_cast<int64_t>(0.01 / Res)) {
    F.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, Res);
    for (int c = 1; c <= 3; ++c) {
      TChannelSet s;
      s.set(static_cast<size_t>(c));
      F.AddFastAnalysis(s, c - 1);
    }
    F.SetThreshold(Threshold);
    F.PrepareRecording();
  }
  // Bursts of these counts, the channels interleaved through each burst.
  void Add(const std::vector<TPlantedCounts>& Bursts) {
    std::vector<TOneTTTRRecord> photons;
    for (const TPlantedCounts& b : Bursts) {
      int32_t left[3] = {b.D, b.F, b.A};
      for (int32_t n = b.D + b.F + b.A; n > 0;) {
        for (int c = 0; c < 3; ++c)
          if (left[c] > 0) {
            --left[c];
            --n;
            photons.push_back({FT, 0, static_cast<uint8_t>(c + 1), 0});
            FT += FSpacing;
          }
      }
      FT += FGap - FSpacing;  // 10 ms of silence ends the burst
    }
    // A lone photon far behind makes the finder close the last burst.
    photons.push_back({FT, 0, 1, 0});
    FT += FGap;
    F.CheckPhotons(photons.data(), photons.size());
  }
  void Add(const TPlantedCounts& B, int32_t Times) {
    Add(std::vector<TPlantedCounts>(static_cast<size_t>(Times), B));
  }

  // The time tag after the last photon.
  int64_t Now() const { return FT; }

  TBurstFinder F;

 private:
  int64_t FSpacing;
  int64_t FGap;
  int64_t FT = 1000;
};

// A current measurement for the scope: the views draw only while one exists.
struct TLiveScope {
  TMeasurement M;
  TLiveScope() { SetLiveMeasurement(&M); }
  ~TLiveScope() { SetLiveMeasurement(nullptr); }
};

}  // namespace vsk::test
