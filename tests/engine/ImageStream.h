#pragma once
// GVT3 record streams of a scanned image for the per-pixel writer's tests: line-start and
// line-stop markers around each scan line, a frame marker after each frame, overflows as the
// sync count wraps, and a seeded number of photons in every pixel, placed inside the pixel's
// time span and never on a pixel boundary. The generator keeps which pixel, channel and decay
// time each photon belongs to, so a test can compare the file with the truth.

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace vsk::test {

// Writes GVT3 records (T3 time tags in sync periods), inserting overflow records as needed.
class TT3Encoder {
 public:
  explicit TT3Encoder(std::vector<uint32_t>& Out) : FOut(Out) {}

  void Photon(uint64_t Time, uint32_t Detector, uint32_t DTime) {
    FOut.push_back((Detector & 0x3F) << 25 | (DTime & 0x7FFF) << 10 | Sync(Time));
  }
  // Bits: the set of marker inputs (bit 0 = input 1).
  void Marker(uint64_t Time, uint32_t Bits) { FOut.push_back(0x80000000u | (Bits & 0xF) << 25 | Sync(Time)); }
  // Overflows up to the next whole period after Time, so that the records repeat seamlessly.
  void EndPeriod(uint64_t Time) { Sync((Time / 1024 + 1) * 1024); }

 private:
  uint32_t Sync(uint64_t Time) {
    while (Time >= FOfl + 1024) {
      const uint64_t n = std::min<uint64_t>((Time - FOfl) / 1024, 1023);
      FOut.push_back(0x80000000u | 63u << 25 | static_cast<uint32_t>(n));
      FOfl += n * 1024;
    }
    return static_cast<uint32_t>(Time - FOfl);
  }
  std::vector<uint32_t>& FOut;
  uint64_t FOfl = 0;
};

struct TImageScan {
  int32_t PixX = 8;
  int32_t PixY = 4;
  int32_t Frames = 1;
  bool Bidirect = false;
  int32_t Detectors = 2;           // photons come from detectors 0 .. Detectors - 1
  int32_t PixelSyncs = 16;         // sync periods per pixel
  int32_t LineGap = 40;            // sync periods from a line stop to the next line start
  int32_t MaxPhotonsPerPixel = 3;  // at most PixelSyncs - 2
  int32_t DTimes = 127;            // decay times drawn from 0 .. DTimes - 1
  uint64_t Seed = 1;
  bool FrameMarkers = true;
  int32_t LineStart = 1;  // marker inputs, from 1
  int32_t LineStop = 2;
  int32_t Frame = 3;
  // The records end on a whole overflow period, so that they can be played again and again.
  bool Repeatable = false;
};

// (frame, line, pixel, stored channel, decay time)
using TTruthKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

struct TImageStream {
  std::vector<uint32_t> Records;
  std::map<TTruthKey, int64_t> Photons;  // the photons inside the lines
  int64_t PhotonsInLines = 0;
  int64_t PhotonsOutside = 0;  // one in every gap between lines, never stored
};

inline TImageStream MakeImageStream(const TImageScan& Scan) {
  TImageStream s;
  TT3Encoder e(s.Records);
  uint64_t x = Scan.Seed * 0x9E3779B97F4A7C15ull + 7;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  const uint32_t start = 1u << (Scan.LineStart - 1), stop = 1u << (Scan.LineStop - 1);
  const uint32_t frame = Scan.Frame > 0 ? 1u << (Scan.Frame - 1) : 0;
  uint64_t t = 100;
  for (int32_t f = 0; f < Scan.Frames; ++f) {
    for (int32_t y = 0; y < Scan.PixY; ++y) {
      e.Marker(t, start);
      const bool reversed = Scan.Bidirect && (y & 1) != 0;
      for (int32_t slot = 0; slot < Scan.PixX; ++slot) {
        const int32_t pixel = reversed ? Scan.PixX - 1 - slot : slot;
        const auto photons =
            static_cast<int32_t>(next() % static_cast<uint64_t>(Scan.MaxPhotonsPerPixel + 1));
        for (int32_t k = 0; k < photons; ++k) {
          const auto detector = static_cast<uint32_t>(next() % static_cast<uint64_t>(Scan.Detectors));
          const auto dtime = static_cast<uint32_t>(next() % static_cast<uint64_t>(Scan.DTimes));
          e.Photon(t + static_cast<uint64_t>(slot) * Scan.PixelSyncs + 1 + k, detector, dtime);
          ++s.Photons[{f, y, pixel, static_cast<int32_t>(detector), static_cast<int32_t>(dtime)}];
          ++s.PhotonsInLines;
        }
      }
      t += static_cast<uint64_t>(Scan.PixX) * Scan.PixelSyncs;
      e.Marker(t, stop);
      // A photon between the lines, which belongs to no pixel.
      e.Photon(t + 1, 0, 5);
      ++s.PhotonsOutside;
      if (y + 1 == Scan.PixY && Scan.FrameMarkers && frame) e.Marker(t + Scan.LineGap / 2, frame);
      t += Scan.LineGap;
    }
  }
  if (Scan.Repeatable) e.EndPeriod(t);
  return s;
}

// The truth with every frame summed.
inline std::map<TTruthKey, int64_t> SumFrames(const std::map<TTruthKey, int64_t>& Photons) {
  std::map<TTruthKey, int64_t> sum;
  for (const auto& [k, n] : Photons)
    sum[{0, std::get<1>(k), std::get<2>(k), std::get<3>(k), std::get<4>(k)}] += n;
  return sum;
}

}  // namespace vsk::test
