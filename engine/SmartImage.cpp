/*
 * Gathers 16-bit words per pixel, each holding a channel and a bin, and writes image rows out as
 * records. A pixel first keeps its words in a tail and a linked list of full blocks; when they
 * exceed half of its channels times bins, Add turns them into counts, and the tail then holds
 * words waiting to be counted. Blocks, tables and counts are units from the band's chunks, named
 * by an index where 0 means none. The pixels of a band share its free list, channel sets and row
 * numbers, so two threads must not add to one band at once. LineWords has to read a row before
 * ReleaseBand drops its band.
 */
#include "engine/SmartImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/ParallelLoop.h"
#include "engine/SDVRRecord.h"

namespace vsk {

namespace {
constexpr int32_t kInlineRows = 4;

// A pixel gets a few words per line: copied in place, as a library copy per pixel cost more
// than the copying.
inline void CopyFew(const uint16_t* From, int32_t N, uint16_t* To) {
  for (; N >= 4; N -= 4, From += 4, To += 4) std::memcpy(To, From, 8);
  for (; N > 0; --N) *To++ = *From++;
}
}  // namespace

TSmartImage::TSmartImage(int32_t PixX, int32_t PixY, int32_t Bins)
    : FPixX(std::max(0, PixX)),
      FPixY(std::max(0, PixY)),
      FBins(std::clamp(Bins, 1, kSDVRMaxBins)),
      FPixels(static_cast<size_t>(FPixX) * static_cast<size_t>(FPixY)),
      FBands(static_cast<size_t>((FPixY + kBandRows - 1) / kBandRows)) {
  for (size_t i = 0; i < FBands.size(); ++i) {
    TBand& b = FBands[i];
    const int32_t y0 = static_cast<int32_t>(i) * kBandRows;
    b.FirstPixel = Index(0, y0);
    b.PixelCount = static_cast<size_t>(std::min(kBandRows, FPixY - y0)) * static_cast<size_t>(FPixX);
    b.RowOf.fill(-1);
    // Set 0 is the empty set. Sets, SetCounts and SetIndex must grow together, as one index serves
    // all three.
    b.Sets.emplace_back();
    b.SetCounts.push_back(0);
    b.SetIndex.emplace(TChannelBits{}, 0);
  }
}

TSmartImage::~TSmartImage() = default;

void TSmartImage::TUnmap::operator()(TUnit* Chunk) const {
  ::munmap(Chunk, kChunkUnits * sizeof(TUnit));
}

void TSmartImage::TUnmapTails::operator()(TUnit* Tails) const {
  ::munmap(Tails, Bytes);
}

void TSmartImage::MapTails(TBand& Band) {
  // Mapped whole: only the pages of pixels that get words become memory.
  const size_t bytes = std::max<size_t>(Band.PixelCount, 1) * sizeof(TUnit);
  void* tails = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (tails == MAP_FAILED) throw std::bad_alloc();
  Band.Tails = TTails(static_cast<TUnit*>(tails), TUnmapTails{bytes});
}

// Hands out the words oldest first. Listed blocks are full, so what Num leaves after them lies in
// the tail: Num = 2 * kBlockWords + 5 gives two full runs and one of 5. It is valid only until the
// pixel is counted, as Slot then holds no list.
template <class F>
void TSmartImage::ForEachWordRun(const TBand& Band, const TSmartPixel& Pixel, F&& Fn) const {
  // The full blocks of the list, then the tail with the rest.
  uint32_t left = Pixel.Num;
  for (uint32_t b = Pixel.Slot[0]; b != 0 && left > 0; b = Unit(Band, b).Entries[31]) {
    const uint32_t k = std::min<uint32_t>(left, kBlockWords);
    Fn(Unit(Band, b).Words, k);
    left -= k;
  }
  if (left > 0) Fn(Tail(Band, Pixel).Words, std::min<uint32_t>(left, kBlockWords));
}

// Takes a freed unit first, then the next one of the newest chunk. A freed unit still has its old
// contents, so a caller that relies on zeros must use NewZeroUnit.
uint32_t TSmartImage::NewUnit(TBand& Band) {
  if (Band.Free != 0) {
    const uint32_t idx = Band.Free;
    Band.Free = Unit(Band, idx).Entries[0];
    return idx;
  }
  if (Band.Chunks.empty() || Band.Used == kChunkUnits) {
    void* chunk = ::mmap(nullptr, kChunkUnits * sizeof(TUnit), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (chunk == MAP_FAILED) throw std::bad_alloc();
    Band.Chunks.emplace_back(static_cast<TUnit*>(chunk));
    // Unit 0 stands for none.
    Band.Used = Band.Chunks.size() == 1 ? 1 : 0;
  }
  return static_cast<uint32_t>(Band.Chunks.size() - 1) << kChunkShift | Band.Used++;
}

uint32_t TSmartImage::NewZeroUnit(TBand& Band) {
  const uint32_t idx = NewUnit(Band);
  std::memset(&Unit(Band, idx), 0, sizeof(TUnit));
  return idx;
}

void TSmartImage::FreeUnit(TBand& Band, uint32_t Idx) {
  Unit(Band, Idx).Entries[0] = Band.Free;
  Band.Free = Idx;
}

// Pixels with the same channels share one set and store just its index. In a new band, adding
// channel 3 to set 0 makes set 1, and adding channel 7 to that makes set 2; the next pixel to
// reach 3 and 7 gets set 2 again.
uint32_t TSmartImage::UnionSet(TBand& Band, uint32_t Set, const TChannelBits& Channels) {
  TChannelBits merged = Band.Sets[Set];
  merged |= Channels;
  const auto [it, fresh] = Band.SetIndex.emplace(merged, static_cast<uint32_t>(Band.Sets.size()));
  if (fresh) {
    Band.Sets.push_back(merged);
    Band.SetCounts.push_back(merged.Count());
  }
  return it->second;
}

// Two levels of 32 entries: row 70 is in sub-table 70 >> 5 = 2 at entry 70 & 31 = 6. Without
// Create a missing level gives null. The entry returned may itself be 0, which means the row has
// no unit yet.
uint32_t* TSmartImage::TableEntry(TBand& Band, uint32_t& Top, int32_t Row, bool Create) {
  if (Top == 0) {
    if (!Create) return nullptr;
    Top = NewZeroUnit(Band);
  }
  uint32_t* sub = &Unit(Band, Top).Entries[Row >> 5];
  if (*sub == 0) {
    if (!Create) return nullptr;
    // Units never move, so the entry stays where it is while another is taken.
    *sub = NewZeroUnit(Band);
  }
  return &Unit(Band, *sub).Entries[Row & 31];
}

const uint32_t* TSmartImage::TableEntry(const TBand& Band, uint32_t Top, int32_t Row) {
  if (Top == 0) return nullptr;
  const uint32_t sub = Unit(Band, Top).Entries[Row >> 5];
  return sub == 0 ? nullptr : &Unit(Band, sub).Entries[Row & 31];
}

// Up to kInlineRows rows, the slots name the count units directly; beyond that, Slot[0] is the top
// of a table. HistRows selects the layout, so it has to match what Slot holds.
uint32_t* TSmartImage::LowEntry(TBand& Band, TSmartPixel& Pixel, int32_t Row, bool Create) {
  if (Pixel.HistRows <= kInlineRows) return &Pixel.Slot[static_cast<size_t>(Row)];
  return TableEntry(Band, Pixel.Slot[0], Row, Create);
}

const uint32_t* TSmartImage::LowEntry(const TBand& Band, const TSmartPixel& Pixel, int32_t Row) {
  if (Pixel.HistRows <= kInlineRows) return &Pixel.Slot[static_cast<size_t>(Row)];
  return TableEntry(Band, Pixel.Slot[0], Row);
}

// Rows are numbered per band, in the order in which channels first need one, so a channel has the
// same row in all pixels of the band. If channel 40 took row 0 and channel 7 row 1, a pixel with
// only channel 7 gets HistRows 2 and leaves Slot[0] at 0.
void TSmartImage::GrowRows(TBand& Band, TSmartPixel& Pixel) {
  int32_t rows = Pixel.HistRows;
  Band.Sets[Pixel.Set].ForEach([&](uint32_t c) {
    if (Band.RowOf[c] < 0) Band.RowOf[c] = static_cast<int16_t>(Band.Rows++);
    rows = std::max<int32_t>(rows, Band.RowOf[c] + 1);
  });
  if (rows > kInlineRows && Pixel.HistRows <= kInlineRows) {
    // The rows move from the pixel's record into a table.
    std::array<uint32_t, kInlineRows> inlined{};
    std::copy_n(Pixel.Slot.begin(), kInlineRows, inlined.begin());
    std::fill_n(Pixel.Slot.begin(), kInlineRows, 0);
    uint32_t top = 0;
    for (int32_t r = 0; r < Pixel.HistRows; ++r)
      if (inlined[static_cast<size_t>(r)] != 0) *TableEntry(Band, top, r, true) = inlined[static_cast<size_t>(r)];
    Pixel.Slot[0] = top;
  }
  Pixel.HistRows = static_cast<uint16_t>(rows);
  Band.Sets[Pixel.Set].ForEach([&](uint32_t c) {
    uint32_t* entry = LowEntry(Band, Pixel, Band.RowOf[c], true);
    if (*entry == 0) *entry = NewZeroUnit(Band);
  });
}

// Runs when a low byte has wrapped from 255 to 0; one more in the high byte stands for the 256. If
// the high byte is already 255, the count was at its limit and the low byte is put back. High
// units exist only for rows that got this far.
void TSmartImage::Carry(TBand& Band, TSmartPixel& Pixel, int32_t Row, uint32_t Bin, uint8_t& Low) {
  uint32_t* entry = TableEntry(Band, HighTop(Band, Pixel), Row, true);
  if (*entry == 0) *entry = NewZeroUnit(Band);
  uint8_t& high = Unit(Band, *entry).Bytes[Bin];
  if (high == 0xFF)
    Low = 0xFF;  // 65,535 stays
  else
    ++high;
}

void TSmartImage::CountWords(TBand& Band, TSmartPixel& Pixel, const uint16_t* Words, int32_t Count) {
  const auto bins = static_cast<uint32_t>(FBins);
  const int32_t rows = Pixel.HistRows;
  for (int32_t i = 0; i < Count; ++i) {
    // The low 8 bits are the channel and the next 7 the bin: 0x0503 is channel 3, bin 5. Words
    // without a row in this pixel, or with a bin from FBins up, are dropped.
    const uint32_t w = Words[i];
    const int32_t row = Band.RowOf[w & 0xFF];
    const uint32_t bin = (w >> 8) & 0x7F;
    if (row < 0 || row >= rows || bin >= bins) continue;
    const uint32_t* entry = rows <= kInlineRows ? &Pixel.Slot[static_cast<size_t>(row)] : LowEntry(Band, Pixel, row);
    if (!entry || *entry == 0) continue;
    uint8_t& low = Unit(Band, *entry).Bytes[bin];
    if (++low == 0) [[unlikely]]
      Carry(Band, Pixel, row, bin, low);
  }
}

void TSmartImage::ToHistogram(TBand& Band, TSmartPixel& Pixel) {
  // The words are set aside and their blocks given back first, so that the counts can take them.
  TScratch<uint16_t> words(Pixel.Num);
  uint16_t* to = words.data();
  ForEachWordRun(Band, Pixel, [&to](const uint16_t* From, uint32_t N) { to = std::copy_n(From, N, to); });
  for (uint32_t b = Pixel.Slot[0]; b != 0;) {
    const uint32_t next = b == Pixel.Slot[1] ? 0 : Unit(Band, b).Entries[31];
    FreeUnit(Band, b);
    b = next;
  }
  Pixel.Slot.fill(0);
  Pixel.HistRows = 0;
  GrowRows(Band, Pixel);
  HighTop(Band, Pixel) = 0;
  // Counted is the number of waiting words plus 1, so 1 means a histogram with nothing waiting and
  // 0 a pixel that still keeps words.
  Pixel.Counted = 1;
  CountWords(Band, Pixel, words.data(), static_cast<int32_t>(to - words.data()));
}

// Channels must name every channel in Words that the pixel does not have yet, because CountWords
// skips words whose channel has no row. A position outside the image or a Count of 0 or less
// changes nothing.
void TSmartImage::Add(int32_t X, int32_t Y, const uint16_t* Words, int32_t Count,
                      const TChannelBits& Channels) {
  if (X < 0 || X >= FPixX || Y < 0 || Y >= FPixY || Count <= 0) return;
  TBand& band = FBands[static_cast<size_t>(BandOf(Y))];
  TSmartPixel& p = FPixels[Index(X, Y)];
  if (!band.Tails) MapTails(band);
  TUnit& tail = Tail(band, p);
  bool newChannels = false;
  {
    // The reference must end with this block, as UnionSet may move the elements of Sets.
    const TChannelBits& have = band.Sets[p.Set];
    for (size_t i = 0; i < 4; ++i) newChannels |= (Channels.Words[i] & ~have.Words[i]) != 0;
  }
  if (newChannels) p.Set = UnionSet(band, p.Set, Channels);
  if (p.Counted) {
    // For a counted pixel LineWords only asks whether Num is 0, so stopping at the maximum is
    // enough; a wrap to 0 would make the pixel vanish from its row.
    p.Num = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{p.Num} + static_cast<uint64_t>(Count),
                                                     std::numeric_limits<uint32_t>::max()));
    if (newChannels) GrowRows(band, p);
    uint16_t* waiting = tail.Words;
    uint32_t k = p.Counted - 1u;
    // With room for 2 and 5 words to add, 2 fill the tail, the whole tail is counted, and the
    // other 3 wait, which leaves Counted at 4.
    for (int32_t done = 0; done < Count;) {
      const auto n = std::min<int32_t>(kBlockWords - static_cast<int32_t>(k), Count - done);
      CopyFew(Words + done, n, waiting + k);
      k += static_cast<uint32_t>(n);
      done += n;
      if (k == kBlockWords) {
        CountWords(band, p, waiting, kBlockWords);
        k = 0;
      }
    }
    p.Counted = static_cast<uint16_t>(k + 1);
    return;
  }
  // The words go to the end of the pixel's tail; a full tail is copied to the end of its list.
  uint32_t filled = p.Num == 0 ? 0 : (p.Num - 1) % kBlockWords + 1;
  // A full tail stays in place until another word comes: Num = kBlockWords gives filled =
  // kBlockWords and not 0, and only then is a block taken for it.
  for (int32_t done = 0; done < Count;) {
    if (filled == kBlockWords) {
      const uint32_t b = NewUnit(band);
      TUnit& block = Unit(band, b);
      std::memcpy(block.Words, tail.Words, kBlockWords * sizeof(uint16_t));
      block.Entries[31] = 0;
      if (p.Slot[1] != 0)
        Unit(band, p.Slot[1]).Entries[31] = b;
      else
        p.Slot[0] = b;
      p.Slot[1] = b;
      filled = 0;
    }
    const auto n = std::min<int32_t>(kBlockWords - static_cast<int32_t>(filled), Count - done);
    CopyFew(Words + done, n, tail.Words + filled);
    filled += static_cast<uint32_t>(n);
    done += n;
  }
  // With 64 bins and one channel, 32 words stay as they are, since 64 is not above 64, and the
  // 33rd turns the pixel into a histogram.
  p.Num += static_cast<uint32_t>(Count);
  // Beyond this the finish writes a histogram anyway.
  if (2 * int64_t{p.Num} > int64_t{FBins} * band.SetCounts[p.Set]) ToHistogram(band, p);
}

void TSmartImage::PrefetchTarget(int32_t X, int32_t Y) const {
  if (X < 0 || X >= FPixX || Y < 0 || Y >= FPixY) return;
  const TBand& band = FBands[static_cast<size_t>(BandOf(Y))];
  const TSmartPixel& p = FPixels[Index(X, Y)];
  // A tail that is about to fill is counted with this line's words.
  constexpr uint32_t kNearlyFull = kBlockWords - 8;
  if (!p.Counted || p.Counted - 1u < kNearlyFull || p.HistRows > kInlineRows) return;
  for (int32_t r = 0; r < p.HistRows; ++r) {
    const uint32_t unit = p.Slot[static_cast<size_t>(r)];
    if (unit == 0) continue;
    const uint8_t* counts = Unit(band, unit).Bytes;
    __builtin_prefetch(counts, 1, 3);
    __builtin_prefetch(counts + 64, 1, 3);
  }
}

void TSmartImage::ChannelCounts(const TBand& Band, const TSmartPixel& Pixel, uint32_t Channel,
                                uint16_t* Out) const {
  const auto bins = static_cast<size_t>(FBins);
  std::fill_n(Out, bins, 0);
  const int32_t row = Band.RowOf[Channel];
  if (row < 0 || row >= Pixel.HistRows) return;
  const uint32_t* low = LowEntry(Band, Pixel, row);
  if (!low || *low == 0) return;
  const uint8_t* lows = Unit(Band, *low).Bytes;
  for (size_t b = 0; b < bins; ++b) Out[b] = lows[b];
  const TUnit& tail = Tail(Band, Pixel);
  const uint32_t* high = TableEntry(Band, tail.Entries[31], row);
  // No table or no unit means that no count of this channel has passed 255. A high byte of 2 and a
  // low byte of 5 give 2 * 256 + 5 = 517.
  if (high && *high != 0) {
    const uint8_t* highs = Unit(Band, *high).Bytes;
    for (size_t b = 0; b < bins; ++b) Out[b] = static_cast<uint16_t>(Out[b] | highs[b] << 8);
  }
  // The words still waiting, as counting them would have added them.
  const uint16_t* waiting = tail.Words;
  for (uint32_t i = 0; i + 1u < Pixel.Counted; ++i) {
    const uint32_t w = waiting[i];
    const uint32_t bin = (w >> 8) & 0x7F;
    if ((w & 0xFF) == Channel && bin < bins && Out[bin] != 0xFFFF) ++Out[bin];
  }
}

// Writes one record for each pixel with words, in rising x, and then the end-of-line word, which
// stands alone for a row without words or outside the image.
void TSmartImage::LineWords(int32_t Y, std::vector<uint16_t>& Out) const {
  Out.clear();
  if (Y < 0 || Y >= FPixY) {
    Out.push_back(kSDVREndOfLine);
    return;
  }
  const TBand& band = FBands[static_cast<size_t>(BandOf(Y))];
  const auto bins = static_cast<size_t>(FBins);
  std::vector<uint16_t> fromWords;  // counts of a pixel still holding words; rarely needed
  for (int32_t x = 0; x < FPixX; ++x) {
    const TSmartPixel& p = FPixels[Index(x, Y)];
    if (p.Num == 0) continue;
    const int32_t n = band.SetCounts[p.Set];
    const size_t at = Out.size();
    if (!p.Counted && 2 * int64_t{p.Num} <= int64_t{FBins} * n) {
      Out.resize(at + 3 + p.Num);
      uint16_t* w = Out.data() + at;
      *w++ = TSDVRRecord::SpecialWord(false, static_cast<uint32_t>(x));
      // No channel list: a 0 channel count and a 0x0000 word.
      *w++ = 0;
      *w++ = 0;
      ForEachWordRun(band, p, [&w](const uint16_t* From, uint32_t N) { w = std::copy_n(From, N, w); });
      continue;
    }
    // Four leading words, then for each channel its number and FBins counts: 2 channels with 64
    // bins take 4 + 2 * 65 = 134 words. The write pointer is taken after the resize, which may
    // move the data.
    Out.resize(at + 4 + static_cast<size_t>(n) * (1 + bins));
    uint16_t* w = Out.data() + at;
    *w++ = TSDVRRecord::SpecialWord(true, static_cast<uint32_t>(x));
    *w++ = 0;
    *w++ = 0;
    *w++ = static_cast<uint16_t>(n);
    if (!p.Counted) {
      // Counted from the words: each count at most 65,535.
      fromWords.assign(size_t{256} * kSDVRMaxBins, 0);
      ForEachWordRun(band, p, [&fromWords](const uint16_t* From, uint32_t N) {
        for (uint32_t i = 0; i < N; ++i) {
          const TSDVRRecord r{From[i]};
          uint16_t& c = fromWords[size_t{r.GetChannel()} * kSDVRMaxBins + r.GetDecayTime()];
          if (c < 0xFFFF) ++c;
        }
      });
    }
    band.Sets[p.Set].ForEach([&](uint32_t c) {
      *w++ = static_cast<uint16_t>(c);
      if (p.Counted)
        ChannelCounts(band, p, c, w);
      else
        std::copy_n(fromWords.data() + size_t{c} * kSDVRMaxBins, bins, w);
      w += bins;
    });
  }
  Out.push_back(kSDVREndOfLine);
}

// The pixels are reset together with the memory because their slots are indices into the chunks.
// Channel sets and row numbers stay valid, and a later Add maps new tails and chunks.
void TSmartImage::ReleaseBand(int32_t Band) {
  if (Band < 0 || Band >= Bands()) return;
  TBand& band = FBands[static_cast<size_t>(Band)];
  const int32_t y0 = Band * kBandRows, y1 = std::min(FPixY, y0 + kBandRows);
  for (int32_t y = y0; y < y1; ++y)
    std::fill_n(FPixels.begin() + static_cast<ptrdiff_t>(Index(0, y)), FPixX, TSmartPixel{});
  std::vector<TChunk>().swap(band.Chunks);
  band.Tails.reset();
  band.Used = band.Free = 0;
}

// Counts mapped sizes, so the tails of a band are included in full even where their pages were
// never touched. Pixel records and channel sets are left out.
size_t TSmartImage::UnitBytes() const {
  size_t n = 0;
  for (const TBand& b : FBands) {
    n += b.Chunks.size() * kChunkUnits * sizeof(TUnit);
    if (b.Tails) n += b.PixelCount * sizeof(TUnit);
  }
  return n;
}

}  // namespace vsk
