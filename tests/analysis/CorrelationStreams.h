#pragma once
// Photon streams for the correlation tests: blinking emitters whose curve and scatter are known,
// and the chained blocks the correlations read.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/OfflineCorrelation.h"

namespace vsk::test {

// Emitters that switch on and off independently, and shine while on.
struct TEmitters {
  int32_t Count;
  double OnRate, OffRate;  // per s
  double Brightness;       // photons/s while on
};

// `seconds` of the photons of all emitters in time-tag units of `unit` s, each to channel 1 or 2
// at random, at micro time 100, in time order: 10 emitters on a fifth of the time, switching at
// 2000/s (the curve falls between 0.1 and 2 ms, from 0.4), and 3 that switch at 100/s; some 6e4
// photons/s.
inline std::vector<TBufferPhoton> BlinkingEmitterPhotons(double seconds, double unit, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<int64_t> tags;
  for (const TEmitters& k : {TEmitters{10, 400, 1600, 2.5e4}, TEmitters{3, 20, 80, 1e4}})
    for (int32_t e = 0; e < k.Count; ++e) {
      bool on = u(gen) < k.OnRate / (k.OnRate + k.OffRate);
      std::exponential_distribution<double> onDwell(k.OffRate), offDwell(k.OnRate), gap(k.Brightness);
      for (double t = 0; t < seconds;) {
        const double end = std::min(seconds, t + (on ? onDwell(gen) : offDwell(gen)));
        if (on)
          for (double x = t + gap(gen); x < end; x += gap(gen))
            tags.push_back(static_cast<int64_t>(x / unit));
        t = end;
        on = !on;
      }
    }
  std::sort(tags.begin(), tags.end());
  std::vector<TBufferPhoton> out;
  out.reserve(tags.size());
  for (const int64_t tag : tags) out.push_back({tag, static_cast<uint8_t>(u(gen) < 0.5 ? 1 : 2), 100});
  return out;
}

// A photon list in blocks of `perBlock` entries, freed with the list.
struct TPhotonList {
  PPhotonBuffer First = nullptr;
  int64_t Count = 0;
  explicit TPhotonList(const std::vector<TBufferPhoton>& photons, int32_t perBlock = kPhotonsPerBuffer) {
    PPhotonBuffer cur = nullptr;
    for (const TBufferPhoton& p : photons) {
      if (!cur || cur->Index >= perBlock) {
        auto* b = new TPhotonBuffer;
        (cur ? cur->Next : First) = b;
        cur = b;
      }
      cur->Photons[static_cast<size_t>(cur->Index++)] = p;
      ++Count;
    }
  }
  TPhotonList(const TPhotonList&) = delete;
  TPhotonList& operator=(const TPhotonList&) = delete;
  ~TPhotonList() { FreePhotonBuffers(First); }
};

}  // namespace vsk::test
