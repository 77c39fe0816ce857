#include "engine/SmartImage.h"

#include <algorithm>

#include "engine/SDVRRecord.h"

namespace vsk {

namespace {
constexpr size_t kBlocksPerChunk = 1024;
}  // namespace

TSmartImage::TSmartImage(int32_t PixX, int32_t PixY, int32_t Bins)
    : FPixX(std::max(0, PixX)),
      FPixY(std::max(0, PixY)),
      FBins(std::clamp(Bins, 1, kSDVRMaxBins)),
      FPixels(static_cast<size_t>(FPixX) * static_cast<size_t>(FPixY)) {}

TSmartImage::~TSmartImage() = default;

TSmartPhotonBlock* TSmartImage::NewBlock() {
  TSmartPhotonBlock* b = FFreeBlocks;
  if (b) {
    FFreeBlocks = b->Next;
  } else {
    if (FChunks.empty() || FUsedInChunk == kBlocksPerChunk) {
      FChunks.push_back(std::make_unique<TSmartPhotonBlock[]>(kBlocksPerChunk));
      FUsedInChunk = 0;
    }
    b = &FChunks.back()[FUsedInChunk++];
  }
  b->Index = 0;
  b->Next = nullptr;
  return b;
}

void TSmartImage::Release(TSmartPixel& Pixel) {
  for (TSmartPhotonBlock* b = Pixel.Photons; b;) {
    TSmartPhotonBlock* next = b->Next;
    b->Next = FFreeBlocks;
    FFreeBlocks = b;
    b = next;
  }
  Pixel.Photons = Pixel.Last = nullptr;
  if (Pixel.Histogram)
    FHistogramBytes -=
        static_cast<int64_t>(Pixel.Histogram->Counts.size() * 2 + Pixel.Histogram->Channels.size());
  Pixel.Histogram.reset();
  Pixel.Num = 0;
}

int64_t TSmartImage::MemoryUsed() const {
  return static_cast<int64_t>(FChunks.size() * kBlocksPerChunk * sizeof(TSmartPhotonBlock)) + FHistogramBytes;
}

void TSmartImage::CountWords(TSmartHistogram& Histogram, const uint16_t* Words, int32_t Count) const {
  for (int32_t i = 0; i < Count; ++i) {
    const TSDVRRecord r{Words[i]};
    const auto row = std::lower_bound(Histogram.Channels.begin(), Histogram.Channels.end(), r.GetChannel());
    const uint8_t bin = r.GetDecayTime();
    if (row == Histogram.Channels.end() || *row != r.GetChannel() || bin >= FBins) continue;
    uint16_t& c = Histogram.Counts[static_cast<size_t>(row - Histogram.Channels.begin()) * FBins + bin];
    if (c < 0xFFFF) ++c;
  }
}

void TSmartImage::AddRows(TSmartPixel& Pixel) {
  TSmartHistogram& h = *Pixel.Histogram;
  std::vector<uint8_t> channels;
  Pixel.Channels.ForEach([&](uint32_t c) { channels.push_back(static_cast<uint8_t>(c)); });
  if (channels == h.Channels) return;
  std::vector<uint16_t> counts(channels.size() * FBins, 0);
  for (size_t old = 0, row = 0; old < h.Channels.size(); ++old) {
    while (channels[row] != h.Channels[old]) ++row;
    std::copy_n(h.Counts.begin() + static_cast<ptrdiff_t>(old * FBins), FBins,
                counts.begin() + static_cast<ptrdiff_t>(row * FBins));
  }
  FHistogramBytes +=
      static_cast<int64_t>((counts.size() - h.Counts.size()) * 2 + channels.size() - h.Channels.size());
  h.Channels = std::move(channels);
  h.Counts = std::move(counts);
}

void TSmartImage::ToHistogram(TSmartPixel& Pixel) {
  Pixel.Histogram = std::make_unique<TSmartHistogram>();
  AddRows(Pixel);
  for (const TSmartPhotonBlock* b = Pixel.Photons; b; b = b->Next)
    CountWords(*Pixel.Histogram, b->Photons.data(), b->Index);
  // The words go back for other pixels; the counts stand for them from now on.
  const int64_t num = Pixel.Num;
  auto histogram = std::move(Pixel.Histogram);
  Release(Pixel);
  Pixel.Histogram = std::move(histogram);
  Pixel.Num = num;
}

void TSmartImage::Add(int32_t X, int32_t Y, const uint16_t* Words, int32_t Count,
                      const TChannelBits& Channels) {
  if (X < 0 || X >= FPixX || Y < 0 || Y >= FPixY || Count <= 0) return;
  TSmartPixel& p = Pixel(X, Y);
  const TChannelBits before = p.Channels;
  p.Channels |= Channels;
  p.NumChannels = p.Channels.Count();
  p.Num += Count;
  if (p.Histogram) {
    if (!(p.Channels == before)) AddRows(p);
    CountWords(*p.Histogram, Words, Count);
    return;
  }
  if (!p.Photons) p.Photons = p.Last = NewBlock();
  for (int32_t done = 0; done < Count;) {
    int32_t free = TSmartPhotonBlock::kWords - p.Last->Index;
    if (free == 0) {
      TSmartPhotonBlock* b = NewBlock();
      p.Last->Next = b;
      p.Last = b;
      free = TSmartPhotonBlock::kWords;
    }
    const int32_t n = std::min(free, Count - done);
    std::copy_n(Words + done, n, p.Last->Photons.begin() + p.Last->Index);
    p.Last->Index += n;
    done += n;
  }
  // Beyond this the finish writes a histogram anyway.
  if (2 * p.Num > int64_t{FBins} * p.NumChannels) ToHistogram(p);
}

}  // namespace vsk
