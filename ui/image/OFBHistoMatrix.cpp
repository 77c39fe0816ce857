#include "ui/image/OFBHistoMatrix.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vsk {

namespace {

constexpr size_t kBins = kOFBHistogramBins;

}  // namespace

TOFBHistoMatrix::TOFBHistoMatrix(const TOFBHistoMatrix& other) : FLines(other.FLines.size()), FPixels(other.FPixels) {
  const size_t values = FPixels * kBins;
  for (size_t y = 0; y < FLines.size(); ++y) {
    const TLine& from = other.FLines[y];
    TLine& to = FLines[y];
    if (from.Wide) {
      to.Wide.reset(new uint16_t[values]);
      std::copy_n(from.Wide.get(), values, to.Wide.get());
    } else if (from.Narrow) {
      to.Narrow.reset(new uint8_t[values]);
      std::copy_n(from.Narrow.get(), values, to.Narrow.get());
    }
  }
}

TOFBHistoMatrix& TOFBHistoMatrix::operator=(const TOFBHistoMatrix& other) {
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
  FLines = std::vector<TLine>(static_cast<size_t>(std::max(lines, 0)));
  FPixels = static_cast<size_t>(std::max(pixels, 0));
}

void TOFBHistoMatrix::Resize(int32_t lines, int32_t pixels) {
  const auto nx = static_cast<size_t>(std::max(pixels, 0));
  FLines.resize(static_cast<size_t>(std::max(lines, 0)));
  if (nx != FPixels) {
    const size_t kept = std::min(nx, FPixels) * kBins;
    for (TLine& line : FLines) {
      if (line.Wide) {
        std::unique_ptr<uint16_t[]> wide(new uint16_t[nx * kBins]());
        std::copy_n(line.Wide.get(), kept, wide.get());
        line.Wide = std::move(wide);
      } else if (line.Narrow) {
        std::unique_ptr<uint8_t[]> narrow(new uint8_t[nx * kBins]());
        std::copy_n(line.Narrow.get(), kept, narrow.get());
        line.Narrow = std::move(narrow);
      }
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

void TOFBHistoMatrix::CopyHistograms(size_t first, size_t count, TOFBHistogram* to) const {
  if (count == 0) return;
  size_t y = first / FPixels, x = first % FPixels;
  for (size_t i = 0; i < count; ++i, ++to) {
    to->NumCyclesEff = 0;
    Counts(y, x).Visit([to](const auto* c) { std::copy_n(c, kBins, to->Data.begin()); });
    if (++x == FPixels) {
      x = 0;
      ++y;
    }
  }
}

TOFBHistoMatrix::TLine& TOFBHistoMatrix::Written(size_t line) {
  TLine& l = FLines[line];
  if (!l.Wide && !l.Narrow) l.Narrow.reset(new uint8_t[FPixels * kBins]());
  return l;
}

void TOFBHistoMatrix::Widen(TLine& line) const {
  std::unique_ptr<uint16_t[]> wide(new uint16_t[FPixels * kBins]);
  std::copy_n(line.Narrow.get(), FPixels * kBins, wide.get());
  line.Wide = std::move(wide);
  line.Narrow.reset();
}

void TOFBHistoMatrix::SetCount(size_t line, size_t pixel, size_t bin, uint64_t count) {
  TLine& l = Written(line);
  const size_t at = pixel * kBins + bin;
  if (!l.Wide && count > 255) Widen(l);
  if (l.Wide)
    l.Wide[at] = count > 65535u ? uint16_t{65535} : static_cast<uint16_t>(count);
  else
    l.Narrow[at] = static_cast<uint8_t>(count);
}

bool TOFBHistoMatrix::Add(size_t line, size_t pixel, const uint32_t* counts, size_t bins) {
  TLine& l = Written(line);
  if (!l.Wide) {
    uint8_t* n = l.Narrow.get() + pixel * kBins;
    bool over = false;
    for (size_t k = 0; k < bins; ++k) over |= counts[k] > 255u - n[k];
    if (!over) {
      for (size_t k = 0; k < bins; ++k) n[k] = static_cast<uint8_t>(n[k] + counts[k]);
      return false;
    }
    Widen(l);
  }
  uint16_t* w = l.Wide.get() + pixel * kBins;
  uint64_t over = 0;
  for (size_t k = 0; k < bins; ++k) {
    const uint64_t v = uint64_t{w[k]} + counts[k];
    over |= v >> 16;
    w[k] = static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF));
  }
  return over != 0;
}

std::span<const std::byte> TOFBHistoMatrix::LineBytes(size_t line) const {
  const TLine& l = FLines[line];
  if (l.Wide) return std::as_bytes(std::span(l.Wide.get(), FPixels * kBins));
  if (l.Narrow) return std::as_bytes(std::span(l.Narrow.get(), FPixels * kBins));
  return {};
}

}  // namespace vsk
