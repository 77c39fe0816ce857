#pragma once
// T3 records of the detector array for the centre-of-mass tests and benchmark: photons of the
// pixels, marker records and the overflows between them, in the unit's record layout.

#include <array>
#include <cstdint>
#include <vector>

namespace vsk::test {

// The marker input of the frame change in these runs.
inline constexpr int32_t kFrameInput = 3;

struct TCoMRecords {
  int32_t FirstChan = 1;  // channel number of pixel 1
  std::vector<uint32_t> Records;
  int64_t Base = 0;  // time of the last overflow, in sync periods

  static bool IsMarker(uint32_t R) { return (R & 0x80000000u) && ((R >> 25) & 0x3F) != 63; }

  // The sync count of time T within the current overflow period, overflows emitted first.
  uint32_t At(int64_t T) {
    while (T - Base >= 1024) {
      const int64_t n = std::min<int64_t>((T - Base) / 1024, 1023);
      Records.push_back(0x80000000u | (63u << 25) | static_cast<uint32_t>(n));
      Base += n * 1024;
    }
    return static_cast<uint32_t>(T - Base);
  }
  // A photon of pixel p (channel number FirstChan + p - 1) at time T.
  void Photon(int32_t Pixel, int64_t T, uint32_t DTime = 100) {
    const uint32_t field = static_cast<uint32_t>(FirstChan + Pixel - 2);
    const uint32_t nsync = At(T);
    Records.push_back((field << 25) | ((DTime & 0x7FFF) << 10) | nsync);
  }
  // Marker input n (1 to 4) at time T.
  void Marker(int32_t Input, int64_t T) {
    const uint32_t nsync = At(T);
    Records.push_back(0x80000000u | (1u << (24 + Input)) | nsync);
  }
  // Counts[p - 1] photons of each pixel just before T, then the frame marker at T.
  void Frame(const std::array<int32_t, 23>& Counts, int64_t T, int32_t Input = kFrameInput) {
    for (int32_t p = 1; p <= 23; ++p)
      for (int32_t i = 0; i < Counts[p - 1]; ++i) Photon(p, T - 1, static_cast<uint32_t>(i & 0x7FFF));
    Marker(Input, T);
  }
};

}  // namespace vsk::test
