#pragma once
// The accumulated image of a run that sums its frames: for each pixel the photon words of every
// frame, collected while the run goes on and written once at its finish as the file's only
// frame. Words are kept in blocks of 100 linked per pixel, so adding never moves earlier words.
//
// A pixel whose photons have grown past the size of its histogram (twice its photons above the
// bins times its channels: the finish would write it as a histogram) keeps its counts per
// channel and bin from then on, and only one block of words more, which it adds to the counts
// whenever the block is full; so memory stays bounded by the image's histograms however long the
// run is, and the counts are touched a block at a time rather than once per photon. Counts
// saturate at 65,535, as the file stores them.
//
// The image is cut into bands of rows, each with its own memory: photons of different bands can
// be added at the same time from different threads; one band takes one thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/PixelSorter.h"

namespace vsk {

struct TSmartPhotonBlock {
  static constexpr int32_t kWords = 100;
  std::array<uint16_t, kWords> Photons;  // photon words
  int32_t Index = 0;                     // words used
  TSmartPhotonBlock* Next = nullptr;
};

struct TSmartPixel {
  TSmartPhotonBlock* Photons = nullptr;  // first block (First once used); null while empty
  TSmartPhotonBlock* Last = nullptr;     // block being filled
  // Once the words were given up: HistRows rows of counts per bin, one per channel of the band
  // (in the band's order of channels); the words since then wait in First.
  uint16_t* Histogram = nullptr;
  int64_t Num = 0;  // photons added
  TChannelBits Channels;
  int32_t NumChannels = 0;
  int32_t HistRows = 0;
  // The pixel's first block lies with it, so that adding a line walks memory in order.
  TSmartPhotonBlock First;
};

class TSmartImage {
 public:
  static constexpr int32_t kBandRows = 16;

  // An image of PixX x PixY empty pixels for a file of Bins decay bins.
  TSmartImage(int32_t PixX, int32_t PixY, int32_t Bins);
  ~TSmartImage();
  TSmartImage(const TSmartImage&) = delete;
  TSmartImage& operator=(const TSmartImage&) = delete;

  int32_t PixX() const { return FPixX; }
  int32_t PixY() const { return FPixY; }
  int32_t Bins() const { return FBins; }
  int32_t Bands() const { return static_cast<int32_t>(FBands.size()); }
  static int32_t BandOf(int32_t Y) { return Y / kBandRows; }
  TSmartPixel& Pixel(int32_t X, int32_t Y) { return FPixels[Index(X, Y)]; }
  const TSmartPixel& Pixel(int32_t X, int32_t Y) const { return FPixels[Index(X, Y)]; }

  // Adds Count photon words of one line to the pixel, whose channels they are.
  void Add(int32_t X, int32_t Y, const uint16_t* Words, int32_t Count, const TChannelBits& Channels);
  // Asks for the pixel's memory a few pixels before adding to it: the pixels of a line lie far
  // apart in a large image, and adding cannot overlap the waits for them.
  void Prefetch(int32_t X, int32_t Y) const {
    if (X < 0 || X >= FPixX || Y < 0 || Y >= FPixY) return;
    const char* p = reinterpret_cast<const char*>(&FPixels[Index(X, Y)]);
    for (size_t at = 0; at < sizeof(TSmartPixel); at += 64) __builtin_prefetch(p + at, 1, 3);
  }
  // Adds the waiting words of a pixel kept as a histogram to its counts.
  void Settle(int32_t Y, TSmartPixel& Pixel);
  // The counts of a channel of a settled pixel kept as a histogram; null when the pixel has none
  // of it.
  const uint16_t* Counts(int32_t Y, const TSmartPixel& Pixel, uint32_t Channel) const;
  // Empties the pixel (its memory goes with the image).
  void Release(TSmartPixel& Pixel);

 private:
  // The memory and the channel rows of one band of rows.
  struct TBand {
    std::vector<std::unique_ptr<TSmartPhotonBlock[]>> BlockChunks;
    size_t BlocksUsed = 0;
    TSmartPhotonBlock* FreeBlocks = nullptr;  // given up by pixels that keep counts
    std::vector<std::unique_ptr<uint16_t[]>> CountChunks;
    size_t CountsUsed = 0;
    std::array<int16_t, 256> RowOf;  // row of each channel in the band's histograms, -1 none
    int32_t Rows = 0;
  };

  size_t Index(int32_t X, int32_t Y) const { return static_cast<size_t>(Y) * static_cast<size_t>(FPixX) + X; }
  TSmartPhotonBlock* NewBlock(TBand& Band);
  uint16_t* NewCounts(TBand& Band, int32_t Rows);
  // Makes room for every channel of the pixel in its histogram.
  void GrowRows(TBand& Band, TSmartPixel& Pixel);
  void ToHistogram(TBand& Band, TSmartPixel& Pixel);
  void CountWords(TBand& Band, TSmartPixel& Pixel, const uint16_t* Words, int32_t Count);

  const int32_t FPixX;
  const int32_t FPixY;
  const int32_t FBins;
  std::vector<TSmartPixel> FPixels;
  std::vector<TBand> FBands;
};

}  // namespace vsk
