#pragma once
// The accumulated image of a run that sums its frames: for each pixel the photon words of every
// frame, collected while the run goes on and written once at its finish as the file's only
// frame, each pixel in the shorter of its two forms.
//
// A pixel keeps its words in order while it may still end in the photon form. Once its photons
// have grown past the size of its histogram (twice its photons above the bins times its
// channels: the finish writes it as a histogram whatever comes), it keeps only counts per channel
// and bin, and each word is counted as it comes. Counts are bytes; a pixel whose count of a bin
// passes 255 gets a second byte for that channel's bins, so the image costs one byte per bin and
// channel unless its pixels are bright. Counts saturate at 65,535, as the file stores them. The
// words of a counted pixel wait in a block of their own until it is full and are counted together:
// the pixel's counts are then read once for a block of words rather than once for each word.
//
// Memory is taken in units of 128 bytes: a block of a pixel's words, a channel's counts, or a table
// of units. The words a pixel gives up make the room of its counts, so memory stays bounded by
// the larger of the two however long the run is. A pixel's own record is 32 bytes, two to a line
// of memory, so that the pixels of a scan line lie close together. Each pixel also has a block
// of its own at a fixed place, in pixel order: its newest words (the tail of its words, or the
// words waiting to be counted) go there, so that a line's pixels write to adjacent blocks rather
// than to blocks scattered over the band's memory; a full tail of a pixel that keeps its words is
// copied into a block of its list.
//
// The image is cut into bands of rows, each with its own memory: photons of different bands can
// be added at the same time from different threads; one band takes one thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/PixelSorter.h"

namespace vsk {

struct TSmartPixel {
  uint32_t Num = 0;       // photons added (saturating)
  uint32_t Set = 0;       // the pixel's channels: an entry of its band's channel sets
  uint16_t HistRows = 0;  // counted: rows of counts, one per channel row of the band
  uint16_t Counted = 0;   // 0 while words are kept; then 1 + the words waiting in its tail
  // Words: the first and the last full block of its list (0 for none), the newest words in its
  // tail. Counted, up to 4 rows: the count units of rows 0 to 3; more rows: a table of them in
  // Slot[0]. Its tail then holds the words waiting to be counted and, in its last entry, the table
  // of the second bytes once one is needed.
  std::array<uint32_t, 4> Slot{};
  uint32_t Unused = 0;  // keeps the record at 32 bytes
};
static_assert(sizeof(TSmartPixel) == 32);

class TSmartImage {
 public:
  static constexpr int32_t kBandRows = 16;
  // Words in one block of a pixel.
  static constexpr int32_t kBlockWords = 62;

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

  // Adds Count photon words of one line to the pixel, whose channels they are.
  void Add(int32_t X, int32_t Y, const uint16_t* Words, int32_t Count, const TChannelBits& Channels);
  // Asks for the pixel's record and its tail a few pixels before adding to it.
  void Prefetch(int32_t X, int32_t Y) const {
    if (X < 0 || X >= FPixX || Y < 0 || Y >= FPixY) return;
    const size_t idx = Index(X, Y);
    __builtin_prefetch(&FPixels[idx], 1, 3);
    const TBand& band = FBands[static_cast<size_t>(BandOf(Y))];
    if (!band.Tails) return;
    const TUnit* tail = &band.Tails[idx - band.FirstPixel];
    __builtin_prefetch(tail, 1, 3);
    __builtin_prefetch(tail->Bytes + 64, 1, 3);
  }
  // Asks for the counts of a pixel whose waiting words are about to be counted, once the pixel's
  // record is at hand.
  void PrefetchTarget(int32_t X, int32_t Y) const;

  // The words of line Y as the file stores them: each pixel with photons in the shorter of its two
  // forms, ascending, then the end word. Out is replaced.
  void LineWords(int32_t Y, std::vector<uint16_t>& Out) const;
  // Gives up the memory of a band once its lines are written; its pixels read as empty after.
  void ReleaseBand(int32_t Band);

  // For tests: the bytes the image holds for its pixels' words and counts.
  size_t UnitBytes() const;

 private:
  union TUnit {
    uint16_t Words[64];  // a block: kBlockWords words, then the next block in Entries[31]
    uint8_t Bytes[128];  // counts of up to 128 bins
    uint32_t Entries[32];
  };
  static_assert(sizeof(TUnit) == 128);
  static constexpr uint32_t kChunkShift = 12;
  static constexpr uint32_t kChunkUnits = 1u << kChunkShift;

  struct TBitsHash {
    size_t operator()(const TChannelBits& B) const {
      uint64_t h = 0;
      for (uint64_t w : B.Words) h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };

  // Chunks are mapped from the system and given back to it whole, so that the memory of one run
  // is not kept by the allocator of a thread for the next.
  struct TUnmap {
    void operator()(TUnit* Chunk) const;
  };
  using TChunk = std::unique_ptr<TUnit[], TUnmap>;
  struct TUnmapTails {
    size_t Bytes;  // no initialiser: the enclosing class must see the deleter as default-constructible
    void operator()(TUnit* Tails) const;
  };
  using TTails = std::unique_ptr<TUnit[], TUnmapTails>;

  // The memory and the channel rows of one band of rows.
  struct TBand {
    std::vector<TChunk> Chunks;
    uint32_t Used = 0;  // units handed out of the last chunk
    uint32_t Free = 0;  // first free unit, 0 for none
    std::array<int16_t, 256> RowOf;  // row of each channel in the band's histograms, -1 none
    int32_t Rows = 0;
    std::vector<TChannelBits> Sets;  // Sets[0] is empty
    std::vector<int32_t> SetCounts;
    std::unordered_map<TChannelBits, uint32_t, TBitsHash> SetIndex;
    size_t FirstPixel = 0;  // index of the band's first pixel
    size_t PixelCount = 0;
    TTails Tails;  // a unit per pixel, in pixel order; mapped with the band's first words
  };

  size_t Index(int32_t X, int32_t Y) const { return static_cast<size_t>(Y) * static_cast<size_t>(FPixX) + X; }
  static TUnit& Unit(TBand& Band, uint32_t Idx) { return Band.Chunks[Idx >> kChunkShift][Idx & (kChunkUnits - 1)]; }
  static const TUnit& Unit(const TBand& Band, uint32_t Idx) {
    return Band.Chunks[Idx >> kChunkShift][Idx & (kChunkUnits - 1)];
  }
  static uint32_t NewUnit(TBand& Band);
  static uint32_t NewZeroUnit(TBand& Band);
  static void FreeUnit(TBand& Band, uint32_t Idx);
  uint32_t UnionSet(TBand& Band, uint32_t Set, const TChannelBits& Channels);
  // The entry of row Row in the two-level table Top; null where a level is missing and Create is
  // false.
  static uint32_t* TableEntry(TBand& Band, uint32_t& Top, int32_t Row, bool Create);
  static const uint32_t* TableEntry(const TBand& Band, uint32_t Top, int32_t Row);
  static uint32_t* LowEntry(TBand& Band, TSmartPixel& Pixel, int32_t Row, bool Create);
  static const uint32_t* LowEntry(const TBand& Band, const TSmartPixel& Pixel, int32_t Row);
  // Makes room for every channel of the pixel in its counts.
  void GrowRows(TBand& Band, TSmartPixel& Pixel);
  void ToHistogram(TBand& Band, TSmartPixel& Pixel);
  static void MapTails(TBand& Band);
  TUnit& Tail(TBand& Band, const TSmartPixel& Pixel) const {
    return Band.Tails[static_cast<size_t>(&Pixel - FPixels.data()) - Band.FirstPixel];
  }
  const TUnit& Tail(const TBand& Band, const TSmartPixel& Pixel) const {
    return Band.Tails[static_cast<size_t>(&Pixel - FPixels.data()) - Band.FirstPixel];
  }
  uint32_t& HighTop(TBand& Band, TSmartPixel& Pixel) const { return Tail(Band, Pixel).Entries[31]; }
  // Calls Fn(words, count) for the words of a pixel that keeps its words, in order.
  template <class F>
  void ForEachWordRun(const TBand& Band, const TSmartPixel& Pixel, F&& Fn) const;
  void CountWords(TBand& Band, TSmartPixel& Pixel, const uint16_t* Words, int32_t Count);
  void Carry(TBand& Band, TSmartPixel& Pixel, int32_t Row, uint32_t Bin, uint8_t& Low);
  // The count of each bin of the channel (zeros where the pixel has none of it).
  void ChannelCounts(const TBand& Band, const TSmartPixel& Pixel, uint32_t Channel, uint16_t* Out) const;

  const int32_t FPixX;
  const int32_t FPixY;
  const int32_t FBins;
  std::vector<TSmartPixel> FPixels;
  std::vector<TBand> FBands;
};

}  // namespace vsk
