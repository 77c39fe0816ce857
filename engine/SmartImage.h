#pragma once
// The accumulated image of a run that sums its frames: for each pixel the photon words of every
// frame, collected while the run goes on and written once at its finish as the file's only
// frame. Words are kept in blocks of 100 linked per pixel, so adding never moves earlier words.
//
// A pixel whose photons have grown past the size of its histogram (twice its photons above the
// bins times its channels: the finish would write it as a histogram) keeps its counts per
// channel and bin from then on instead of its words, so that memory stays bounded by the image's
// histograms however long the run is. Counts saturate at 65,535, as the file stores them.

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
using PSmartPhotonBlock = TSmartPhotonBlock*;

// The counts of a pixel per channel, the rows in ascending channel order.
struct TSmartHistogram {
  std::vector<uint8_t> Channels;
  std::vector<uint16_t> Counts;  // Channels.size() rows of the image's bins
};

struct TSmartPixel {
  TSmartPhotonBlock* Photons = nullptr;  // first block; null when the pixel holds no words
  TSmartPhotonBlock* Last = nullptr;     // block being filled
  int64_t Num = 0;                       // photons added
  TChannelBits Channels;                 // channel numbers present
  int32_t NumChannels = 0;
  std::unique_ptr<TSmartHistogram> Histogram;  // once the words were given up
};

class TSmartImage {
 public:
  // An image of PixX x PixY empty pixels for a file of Bins decay bins.
  TSmartImage(int32_t PixX, int32_t PixY, int32_t Bins);
  ~TSmartImage();
  TSmartImage(const TSmartImage&) = delete;
  TSmartImage& operator=(const TSmartImage&) = delete;

  int32_t PixX() const { return FPixX; }
  int32_t PixY() const { return FPixY; }
  int32_t Bins() const { return FBins; }
  TSmartPixel& Pixel(int32_t X, int32_t Y) { return FPixels[Index(X, Y)]; }
  const TSmartPixel& Pixel(int32_t X, int32_t Y) const { return FPixels[Index(X, Y)]; }

  // Adds Count photon words of one line to the pixel, whose channels they are.
  void Add(int32_t X, int32_t Y, const uint16_t* Words, int32_t Count, const TChannelBits& Channels);
  // Empties the pixel and gives its blocks back for other pixels.
  void Release(TSmartPixel& Pixel);
  // Bytes held by blocks and histograms.
  int64_t MemoryUsed() const;

 private:
  size_t Index(int32_t X, int32_t Y) const { return static_cast<size_t>(X) * static_cast<size_t>(FPixY) + Y; }
  TSmartPhotonBlock* NewBlock();
  void ToHistogram(TSmartPixel& Pixel);
  void AddRows(TSmartPixel& Pixel);
  void CountWords(TSmartHistogram& Histogram, const uint16_t* Words, int32_t Count) const;

  const int32_t FPixX;
  const int32_t FPixY;
  const int32_t FBins;
  std::vector<TSmartPixel> FPixels;
  std::vector<std::unique_ptr<TSmartPhotonBlock[]>> FChunks;
  size_t FUsedInChunk = 0;
  TSmartPhotonBlock* FFreeBlocks = nullptr;
  int64_t FHistogramBytes = 0;
};

}  // namespace vsk
