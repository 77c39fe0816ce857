#pragma once
// Photon streams with planted bursts for the burst searches: a Poisson background and bursts of
// a known size and rate at known times, as T3 records at 80 MHz (12.5 ns per time tag) with the
// overflows the unit would send.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/analysis/WJFFixture.h"

namespace vsk::test {

inline constexpr double kPlantedGlobRes = 12.5e-9;

struct TPlantedPhoton {
  int64_t Tag;
  uint16_t DTime;
  uint8_t Channel;  // detector channel, 0-based (the decoder numbers it + 1)
};

struct TPlantedBurst {
  int64_t FirstTag = 0, LastTag = 0;
  int32_t Photons[4] = {0, 0, 0, 0};  // per detector channel 0 … 3
};

struct TPlantedStream {
  std::vector<TPlantedPhoton> Photons;
  std::vector<TPlantedBurst> Bursts;

  // Background of `rate` photons per second over `seconds`, spread over the detector channels
  // by `weights`; each channel c has the micro time 100 + 200 c.
  void AddBackground(double rate, double seconds, std::mt19937_64& random, std::vector<double> weights = {1}) {
    std::exponential_distribution<double> gap(rate);
    std::discrete_distribution<int> channel(weights.begin(), weights.end());
    for (double t = gap(random); t < seconds; t += gap(random))
      Photons.push_back(Make(t, channel(random)));
  }
  // A burst of `photons` photons at `rate` per second from time `start`.
  void AddBurst(double start, int32_t photons, double rate, std::mt19937_64& random,
                std::vector<double> weights = {1}) {
    std::exponential_distribution<double> gap(rate);
    std::discrete_distribution<int> channel(weights.begin(), weights.end());
    TPlantedBurst b;
    double t = start;
    for (int32_t i = 0; i < photons; ++i) {
      const int c = channel(random);
      Photons.push_back(Make(t, c));
      ++b.Photons[c];
      if (i == 0) b.FirstTag = Photons.back().Tag;
      b.LastTag = Photons.back().Tag;
      t += gap(random);
    }
    Bursts.push_back(b);
  }
  static TPlantedPhoton Make(double t, int c) {
    return {static_cast<int64_t>(t / kPlantedGlobRes) + 1, static_cast<uint16_t>(100 + 200 * c),
            static_cast<uint8_t>(c)};
  }

  // T3 records in time order, overflows packed up to 1023 at a time; an overflow run up to
  // `endTag` closes the stream.
  std::vector<uint32_t> Records(int64_t endTag = 0) {
    std::stable_sort(Photons.begin(), Photons.end(),
                     [](const TPlantedPhoton& a, const TPlantedPhoton& b) { return a.Tag < b.Tag; });
    std::vector<uint32_t> out;
    int64_t ofl = 0;
    const auto reach = [&](int64_t tag) {
      while (tag - ofl >= 1024) {
        const int64_t n = std::min<int64_t>(1023, (tag - ofl) / 1024);
        out.push_back(T3Overflow(static_cast<uint32_t>(n)));
        ofl += n * 1024;
      }
    };
    for (const TPlantedPhoton& p : Photons) {
      reach(p.Tag);
      out.push_back(T3Photon(static_cast<uint32_t>(p.Tag - ofl), p.DTime, p.Channel));
    }
    reach(endTag);
    return out;
  }
};

// 1 kcps of background over `seconds` and `bursts` bursts of 150 photons at 100 kcps, 60 ms
// apart from 0.1 s on; the photons on detector channels 0, 1 and 2 by 5 : 3 : 2.
inline TPlantedStream HundredBursts(int32_t bursts = 100, double seconds = 0, uint64_t seed = 7) {
  std::mt19937_64 random(seed);
  TPlantedStream s;
  if (seconds <= 0) seconds = 0.1 + 0.06 * bursts + 0.1;
  s.AddBackground(1000, seconds, random, {5, 3, 2});
  for (int32_t k = 0; k < bursts; ++k) s.AddBurst(0.1 + 0.06 * k, 150, 100000, random, {5, 3, 2});
  return s;
}

}  // namespace vsk::test
