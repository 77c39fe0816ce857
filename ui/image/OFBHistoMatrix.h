#pragma once
// The decays of an image's pixels, [line][pixel], 128 bins each, as the lifetime-image loader
// gathers them and the pixel fits, the phasor and the windows read them. A line keeps its counts
// in 8 bits a bin while each of them stays below 256 and in 16 bits from the first that passes
// (a few to a few hundred photons a pixel, most images, fit in 8), so that a 2048 x 2048 image
// takes half a gigabyte where 16 bits throughout took one. Counts beyond 65,535 stay at 65,535.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vsk {

inline constexpr int32_t kOFBHistogramBins = 128;

// One pixel's decay in 16-bit counts: a copy out of the matrix, and the record the phasor's sums
// read.
struct TOFBHistogram {
  float NumCyclesEff = 0;
  std::array<uint16_t, kOFBHistogramBins> Data{};
};
static_assert(sizeof(TOFBHistogram) == 260 && offsetof(TOFBHistogram, Data) == 4);

// One pixel's counts in the width its line holds them, valid while the matrix stays as it is. The
// pointer that `Visit` hands on reaches over the line's later pixels too, one after the other.
class TOFBCounts {
 public:
  TOFBCounts(const uint8_t* narrow, const uint16_t* wide) : FNarrow(narrow), FWide(wide) {}
  uint32_t operator[](size_t bin) const { return FWide ? FWide[bin] : FNarrow[bin]; }
  // Calls `f` with a pointer to the kOFBHistogramBins counts, `const uint8_t*` or `const
  // uint16_t*`, so that a loop over the bins is built for each width.
  template <class F>
  decltype(auto) Visit(F&& f) const {
    return FWide ? f(FWide) : f(FNarrow);
  }
  // The photons of the first `bins` bins.
  uint64_t Sum(size_t bins = kOFBHistogramBins) const {
    return Visit([bins](const auto* c) {
      uint64_t n = 0;
      for (size_t k = 0; k < bins; ++k) n += c[k];
      return n;
    });
  }

 private:
  const uint8_t* FNarrow;
  const uint16_t* FWide;
};

class TOFBHistoMatrix {
 public:
  TOFBHistoMatrix() = default;
  TOFBHistoMatrix(const TOFBHistoMatrix& other);
  TOFBHistoMatrix& operator=(const TOFBHistoMatrix& other);
  TOFBHistoMatrix(TOFBHistoMatrix&& other) noexcept;
  TOFBHistoMatrix& operator=(TOFBHistoMatrix&& other) noexcept;
  ~TOFBHistoMatrix() = default;

  // `lines` lines of `pixels` empty decays; negative sizes count as 0. The memory of a large line
  // is taken from the system as it is written.
  void Assign(int32_t lines, int32_t pixels);
  // The same size, each pixel's counts kept where the new size still holds it.
  void Resize(int32_t lines, int32_t pixels);
  // Frees the decays.
  void clear();
  // The number of lines.
  size_t size() const { return FLines.size(); }
  bool empty() const { return FLines.empty(); }
  size_t Pixels() const { return FPixels; }

  // Pixel `pixel` of line `line`, both inside the image; the second form counts the pixels line
  // after line.
  TOFBCounts Counts(size_t line, size_t pixel) const {
    const TLine& l = FLines[line];
    if (l.Wide) return {nullptr, static_cast<const uint16_t*>(l.Counts.get()) + pixel * kOFBHistogramBins};
    return {static_cast<const uint8_t*>(l.Counts.get()) + pixel * kOFBHistogramBins, nullptr};
  }
  TOFBCounts Counts(size_t index) const { return Counts(index / FPixels, index % FPixels); }
  // A copy of a pixel's decay.
  TOFBHistogram Histogram(size_t line, size_t pixel) const;

  // Sets a bin to a count of any size, 65,535 at most.
  void SetCount(size_t line, size_t pixel, size_t bin, uint64_t count);
  // Adds the first `bins` counts of `counts` to a pixel; true when a bin passed 65,535 and was
  // held there. Lines may be added to from different threads, each line from one at a time.
  bool Add(size_t line, size_t pixel, const uint32_t* counts, size_t bins);

  // Whether a line holds its counts in 16 bits.
  bool IsWide(size_t line) const { return FLines[line].Wide; }
  // The memory of a line's counts.
  std::span<const std::byte> LineBytes(size_t line) const;

 private:
  struct TFree {
    void operator()(void* p) const;
  };
  struct TLine {
    std::unique_ptr<void, TFree> Counts;  // 8 or 16 bits a bin
    bool Wide = false;
  };
  // `pixels` decays of `bytes` a bin, zero.
  static std::unique_ptr<void, TFree> NewCounts(size_t pixels, size_t bytes);
  // The line in 16 bits.
  void Widen(TLine& line) const;

  std::vector<TLine> FLines;
  size_t FPixels = 0;
};

}  // namespace vsk
