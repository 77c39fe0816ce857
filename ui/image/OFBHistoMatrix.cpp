/*
 * Keeps the counts of each line in one zeroed block, 128 bins per pixel and pixel after pixel, so
 * a bin lies at pixel × 128 + bin. A block starts with one byte a bin; SetCount and Add swap it
 * for a two-byte copy at the first count that does not fit, and no method narrows it again in
 * place. A line's Wide flag tells how its block is read, so block and flag must change together.
 * Line, pixel and bin numbers are not checked.
 */
#include "ui/image/OFBHistoMatrix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vsk {

namespace {

constexpr size_t kBins = kOFBHistogramBins;

}  // namespace

void TOFBHistoMatrix::TFree::operator()(void* p) const {
  std::free(p);
}

// From calloc: a large line's zero pages are the system's until written, and the workers that
// fill the lines touch them, not the thread that sized the matrix.
std::unique_ptr<void, TOFBHistoMatrix::TFree> TOFBHistoMatrix::NewCounts(size_t pixels, size_t bytes) {
  // Asks for at least one element: calloc may return null for a size of 0, which the next line
  // would take for a lack of memory.
  void* p = std::calloc(std::max<size_t>(pixels * kBins, 1), bytes);
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<void, TFree>(p);
}

TOFBHistoMatrix::TOFBHistoMatrix(const TOFBHistoMatrix& other)
    : FLines(other.FLines.size()), FPixels(other.FPixels) {
  for (size_t y = 0; y < FLines.size(); ++y) {
    const TLine& from = other.FLines[y];
    const size_t bytes = from.Wide ? 2 : 1;
    FLines[y].Counts = NewCounts(FPixels, bytes);
    FLines[y].Wide = from.Wide;
    std::memcpy(FLines[y].Counts.get(), from.Counts.get(), FPixels * kBins * bytes);
  }
}

TOFBHistoMatrix& TOFBHistoMatrix::operator=(const TOFBHistoMatrix& other) {
  // Copies into a temporary and then moves it in, so that a failed allocation leaves this matrix
  // as it was.
  if (this != &other) *this = TOFBHistoMatrix(other);
  return *this;
}

TOFBHistoMatrix::TOFBHistoMatrix(TOFBHistoMatrix&& other) noexcept
    : FLines(std::move(other.FLines)), FPixels(std::exchange(other.FPixels, 0)) {
  other.FLines.clear();
}

TOFBHistoMatrix& TOFBHistoMatrix::operator=(TOFBHistoMatrix&& other) noexcept {
  FLines = std::move(other.FLines);
  FPixels = std::exchange(other.FPixels, 0);
  other.FLines.clear();
  return *this;
}

void TOFBHistoMatrix::Assign(int32_t lines, int32_t pixels) {
  FPixels = static_cast<size_t>(std::max(pixels, 0));
  FLines = std::vector<TLine>(static_cast<size_t>(std::max(lines, 0)));
  for (TLine& line : FLines) line.Counts = NewCounts(FPixels, 1);
}

void TOFBHistoMatrix::Resize(int32_t lines, int32_t pixels) {
  const auto nx = static_cast<size_t>(std::max(pixels, 0));
  // Going from 100 to 60 pixels keeps 60 × 128 = 7,680 bins a line. FPixels must hold the old
  // width until the loop ends, as it decides which lines are copied.
  const size_t kept = std::min(nx, FPixels) * kBins;
  const size_t old = FLines.size();
  FLines.resize(static_cast<size_t>(std::max(lines, 0)));
  for (size_t y = 0; y < FLines.size(); ++y) {
    TLine& line = FLines[y];
    if (y >= old) {
      line.Counts = NewCounts(nx, 1);
    } else if (nx != FPixels) {
      const size_t bytes = line.Wide ? 2 : 1;
      std::unique_ptr<void, TFree> counts = NewCounts(nx, bytes);
      std::memcpy(counts.get(), line.Counts.get(), kept * bytes);
      line.Counts = std::move(counts);
    }
  }
  FPixels = nx;
}

void TOFBHistoMatrix::clear() {
  FLines.clear();
  FLines.shrink_to_fit();
  FPixels = 0;
}

TOFBHistogram TOFBHistoMatrix::Histogram(size_t line, size_t pixel) const {
  TOFBHistogram h;
  Counts(line, pixel).Visit([&h](const auto* c) { std::copy_n(c, kBins, h.Data.begin()); });
  return h;
}

// Expects a narrow line: the block is read as bytes whatever Wide says.
void TOFBHistoMatrix::Widen(TLine& line) const {
  std::unique_ptr<void, TFree> wide = NewCounts(FPixels, 2);
  std::copy_n(static_cast<const uint8_t*>(line.Counts.get()), FPixels * kBins,
              static_cast<uint16_t*>(wide.get()));
  line.Counts = std::move(wide);
  line.Wide = true;
}

void TOFBHistoMatrix::SetCount(size_t line, size_t pixel, size_t bin, uint64_t count) {
  TLine& l = FLines[line];
  const size_t at = pixel * kBins + bin;
  // A count of 300 widens the line first; 70,000 does so too and is then stored as 65,535.
  if (!l.Wide && count > 255) Widen(l);
  if (l.Wide)
    static_cast<uint16_t*>(l.Counts.get())[at] =
        count > 65535u ? uint16_t{65535} : static_cast<uint16_t>(count);
  else
    static_cast<uint8_t*>(l.Counts.get())[at] = static_cast<uint8_t>(count);
}

bool TOFBHistoMatrix::Add(size_t line, size_t pixel, const uint32_t* counts, size_t bins) {
  TLine& l = FLines[line];
  if (!l.Wide) {
    uint8_t* n = static_cast<uint8_t*>(l.Counts.get()) + pixel * kBins;
    bool over = false;
    // Checks all bins before changing one: with 200 in a bin and 60 to add, 60 > 255 - 200 leaves
    // the line untouched, and the whole addition is then done on the widened copy.
    for (size_t k = 0; k < bins; ++k) over |= counts[k] > 255u - n[k];
    if (!over) {
      for (size_t k = 0; k < bins; ++k) n[k] = static_cast<uint8_t>(n[k] + counts[k]);
      return false;
    }
    Widen(l);
  }
  uint16_t* w = static_cast<uint16_t*>(l.Counts.get()) + pixel * kBins;
  uint64_t over = 0;
  for (size_t k = 0; k < bins; ++k) {
    // Summed in 64 bits so that a large 32-bit count cannot wrap. 65,000 + 1,000 = 66,000 leaves 1
    // after the shift, which reports the overflow.
    const uint64_t v = uint64_t{w[k]} + counts[k];
    over |= v >> 16;
    w[k] = static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF));
  }
  return over != 0;
}

std::span<const std::byte> TOFBHistoMatrix::LineBytes(size_t line) const {
  const TLine& l = FLines[line];
  return {static_cast<const std::byte*>(l.Counts.get()), FPixels * kBins * (l.Wide ? 2 : 1)};
}

}  // namespace vsk
