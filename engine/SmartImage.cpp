#include "engine/SmartImage.h"

#include <algorithm>

#include "engine/SDVRRecord.h"

namespace vsk {

namespace {
constexpr size_t kBlocksPerChunk = 1024;
constexpr size_t kCountsPerChunk = size_t{1} << 19;  // 1 MiB of counts
}  // namespace

TSmartImage::TSmartImage(int32_t PixX, int32_t PixY, int32_t Bins)
    : FPixX(std::max(0, PixX)),
      FPixY(std::max(0, PixY)),
      FBins(std::clamp(Bins, 1, kSDVRMaxBins)),
      FPixels(static_cast<size_t>(FPixX) * static_cast<size_t>(FPixY)),
      FBands(static_cast<size_t>((FPixY + kBandRows - 1) / kBandRows)) {
  for (TBand& b : FBands) b.RowOf.fill(-1);
}

TSmartImage::~TSmartImage() = default;

TSmartPhotonBlock* TSmartImage::NewBlock(TBand& Band) {
  TSmartPhotonBlock* b = Band.FreeBlocks;
  if (b) {
    Band.FreeBlocks = b->Next;
  } else {
    if (Band.BlockChunks.empty() || Band.BlocksUsed == kBlocksPerChunk) {
      Band.BlockChunks.push_back(std::make_unique<TSmartPhotonBlock[]>(kBlocksPerChunk));
      Band.BlocksUsed = 0;
    }
    b = &Band.BlockChunks.back()[Band.BlocksUsed++];
  }
  b->Index = 0;
  b->Next = nullptr;
  return b;
}

uint16_t* TSmartImage::NewCounts(TBand& Band, int32_t Rows) {
  const size_t n = static_cast<size_t>(Rows) * static_cast<size_t>(FBins);
  if (Band.CountChunks.empty() || Band.CountsUsed + n > kCountsPerChunk) {
    const size_t size = std::max(n, kCountsPerChunk);
    Band.CountChunks.push_back(std::make_unique<uint16_t[]>(size));
    Band.CountsUsed = 0;
  }
  uint16_t* counts = Band.CountChunks.back().get() + Band.CountsUsed;
  Band.CountsUsed += n;
  return counts;
}

void TSmartImage::GrowRows(TBand& Band, TSmartPixel& Pixel) {
  int32_t rows = Pixel.HistRows;
  Pixel.Channels.ForEach([&](uint32_t c) {
    if (Band.RowOf[c] < 0) Band.RowOf[c] = static_cast<int16_t>(Band.Rows++);
    rows = std::max(rows, Band.RowOf[c] + 1);
  });
  if (rows == Pixel.HistRows) return;
  uint16_t* counts = NewCounts(Band, rows);
  if (Pixel.Histogram) std::copy_n(Pixel.Histogram, static_cast<size_t>(Pixel.HistRows) * FBins, counts);
  Pixel.Histogram = counts;
  Pixel.HistRows = rows;
}

void TSmartImage::CountWords(TBand& Band, TSmartPixel& Pixel, const uint16_t* Words, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t w = Words[i];
    const int32_t row = Band.RowOf[w & 0xFF];
    const uint32_t bin = (w >> 8) & 0x7F;
    if (row < 0 || row >= Pixel.HistRows || bin >= static_cast<uint32_t>(FBins)) continue;
    uint16_t& c = Pixel.Histogram[static_cast<size_t>(row) * FBins + bin];
    if (c != 0xFFFF) ++c;
  }
}

void TSmartImage::ToHistogram(TBand& Band, TSmartPixel& Pixel) {
  GrowRows(Band, Pixel);
  for (const TSmartPhotonBlock* b = Pixel.Photons; b; b = b->Next)
    CountWords(Band, Pixel, b->Photons.data(), b->Index);
  // The counts stand for the words from now on; the pixel's own block takes the words to come,
  // the others go to other pixels.
  TSmartPhotonBlock* rest = Pixel.First.Next;
  Pixel.First.Next = nullptr;
  Pixel.First.Index = 0;
  Pixel.Photons = Pixel.Last = &Pixel.First;
  while (rest) {
    TSmartPhotonBlock* next = rest->Next;
    rest->Next = Band.FreeBlocks;
    Band.FreeBlocks = rest;
    rest = next;
  }
}

void TSmartImage::Settle(int32_t Y, TSmartPixel& Pixel) {
  if (!Pixel.Histogram || !Pixel.Photons || Y < 0 || Y >= FPixY) return;
  CountWords(FBands[static_cast<size_t>(BandOf(Y))], Pixel, Pixel.Photons->Photons.data(),
             Pixel.Photons->Index);
  Pixel.Photons->Index = 0;
}

const uint16_t* TSmartImage::Counts(int32_t Y, const TSmartPixel& Pixel, uint32_t Channel) const {
  if (!Pixel.Histogram || Y < 0 || Y >= FPixY || Channel > 255) return nullptr;
  const int32_t row = FBands[static_cast<size_t>(BandOf(Y))].RowOf[Channel];
  if (row < 0 || row >= Pixel.HistRows) return nullptr;
  return Pixel.Histogram + static_cast<size_t>(row) * FBins;
}

void TSmartImage::Release(TSmartPixel& Pixel) {
  Pixel.Photons = Pixel.Last = nullptr;
  Pixel.Histogram = nullptr;
  Pixel.HistRows = 0;
  Pixel.Num = 0;
}

void TSmartImage::Add(int32_t X, int32_t Y, const uint16_t* Words, int32_t Count,
                      const TChannelBits& Channels) {
  if (X < 0 || X >= FPixX || Y < 0 || Y >= FPixY || Count <= 0) return;
  TBand& band = FBands[static_cast<size_t>(BandOf(Y))];
  TSmartPixel& p = Pixel(X, Y);
  TChannelBits merged = p.Channels;
  merged |= Channels;
  const bool newChannels = !(merged == p.Channels);
  if (newChannels) {
    p.Channels = merged;
    p.NumChannels = merged.Count();
  }
  p.Num += Count;
  if (p.Histogram) {
    if (newChannels) GrowRows(band, p);
    // The words wait in the pixel's one block and go to the counts a block at a time.
    TSmartPhotonBlock& b = *p.Photons;
    for (int32_t done = 0; done < Count;) {
      const int32_t n = std::min(TSmartPhotonBlock::kWords - b.Index, Count - done);
      std::copy_n(Words + done, n, b.Photons.begin() + b.Index);
      b.Index += n;
      done += n;
      if (b.Index == TSmartPhotonBlock::kWords) {
        CountWords(band, p, b.Photons.data(), b.Index);
        b.Index = 0;
      }
    }
    return;
  }
  if (!p.Photons) {
    p.First.Index = 0;
    p.First.Next = nullptr;
    p.Photons = p.Last = &p.First;
  }
  for (int32_t done = 0; done < Count;) {
    int32_t free = TSmartPhotonBlock::kWords - p.Last->Index;
    if (free == 0) {
      TSmartPhotonBlock* b = NewBlock(band);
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
  if (2 * p.Num > int64_t{FBins} * p.NumChannels) ToHistogram(band, p);
}

}  // namespace vsk
