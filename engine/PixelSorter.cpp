#include "engine/PixelSorter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <thread>

#include "devices/TCSPCInterface.h"
#include "engine/SDVRRecord.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SmartImage.h"
#include "foundation/WorkerPool.h"
#include "platform/TypeName.h"

namespace vsk {

namespace {

constexpr uint32_t kMaxDecayTime = 32767;
// Free slices kept for the next lines (12 MiB); more go back to the system.
constexpr size_t kKeptSlices = 1024;
// The worker takes this many free slices under one lock.
constexpr size_t kTakenAtOnce = 32;
// A sorter keeps the capacity of its word buffer up to this many words between batches.
constexpr size_t kKeptWords = size_t{4} << 20;
// A line's photons are asked for this many ahead of the one read (8 lines of memory).
constexpr uint32_t kPrefetchAhead = 32;
// Frames summed: the accumulated image's pixels are asked for this many columns ahead (their
// records and tails), and the counts of those about to be counted this many.
constexpr int32_t kPixelsAhead = 16;
constexpr int32_t kCountsAhead = 6;

// The parts of a photon word (bins are below 128, so the word is the bin above the channel).
uint8_t WordChannel(uint16_t Word) {
  return static_cast<uint8_t>(Word & 0xFF);
}
uint8_t WordBin(uint16_t Word) {
  return static_cast<uint8_t>(Word >> 8);
}

// Appends a photon's word to a column (nothing for a decay time beyond the bins) and adds its
// channel and its bin end to the column's. The channels below 64 are collected in a register
// (Low), the others in High: bits set a word at a time in memory and then read as a whole set,
// once per column, made the processor wait for the stores before it could read them.
inline uint16_t* AddPhoton(const TSortSetup& S, const TLinePhoton& Photon, uint16_t* Out, uint64_t& Low,
                           TChannelBits& High, int64_t& BinEnds) {
  const uint32_t dtime = Photon.DTime();
  if (dtime > kMaxDecayTime) return Out;
  const uint8_t bin = S.ReverseSmart[dtime];
  const uint8_t chan = Photon.Chan();
  *Out++ = TSDVRRecord::PhotonWord(bin, chan);
  if (chan < 64) [[likely]]
    Low |= uint64_t{1} << chan;
  else
    High.Words[chan >> 6] |= uint64_t{1} << (chan & 63);
  BinEnds += S.BinStarts[bin];
  return Out;
}

template <class T>
void ClearKeeping(std::vector<T>& Vector, size_t KeepElements) {
  Vector.clear();
  if (Vector.capacity() > KeepElements) std::vector<T>().swap(Vector);
}

}  // namespace

// ---- line buffers ----

TLineBufferStore::~TLineBufferStore() {
  for (TTTTRSlice* s : FFreeSlices) delete s;
  for (TTTTRSlice* s : FTaken) delete s;
}

TPseudoPixel* TLineBufferStore::NewBuffer() {
  return new TPseudoPixel();
}

TTTTRSlice* TLineBufferStore::NewSlice() {
  if (FTaken.empty()) {
    std::lock_guard lock(FLock);
    const size_t n = std::min(FFreeSlices.size(), kTakenAtOnce);
    FTaken.assign(FFreeSlices.end() - static_cast<ptrdiff_t>(n), FFreeSlices.end());
    FFreeSlices.resize(FFreeSlices.size() - n);
  }
  TTTTRSlice* s = nullptr;
  if (!FTaken.empty()) {
    s = FTaken.back();
    FTaken.pop_back();
  } else {
    // Not zeroed: only the entries written are ever read.
    s = new TTTTRSlice;
  }
  s->Next = nullptr;
  return s;
}

void TLineBufferStore::ClearBuffer(TPseudoPixel& Buffer) {
  TTTTRSlice* s = Buffer.Start;
  Buffer.Start = Buffer.Last = nullptr;
  Buffer.Index = 0;
  std::lock_guard lock(FLock);
  while (s) {
    TTTTRSlice* next = s->Next;
    if (FFreeSlices.size() < kKeptSlices) {
      FFreeSlices.push_back(s);
    } else {
      delete s;
    }
    s = next;
  }
}

void TLineBufferStore::FreeBuffer(TPseudoPixel* Buffer) {
  if (!Buffer) return;
  ClearBuffer(*Buffer);
  delete Buffer;
}

void TLineBufferStore::FreeList(TPseudoPixel* First) {
  while (First) {
    TPseudoPixel* next = First->Next;
    FreeBuffer(First);
    First = next;
  }
}

// ---- sorter ----

TPixelSorter::TPixelSorter(TPixelSorterPool* APool, int32_t Idx)
    : TEngineThread("PixelSorter " + std::to_string(Idx), "TPixelSorter"), FPool(APool), FIdx(Idx) {
  Start();
}

TPixelSorter::~TPixelSorter() {
  TerminateAndWait();
  if (FTempSpace && FBackLink) FBackLink->LineBuffers().FreeList(FTempSpace);
}

void TPixelSorter::Assign(int64_t ATaskNum, TSDVRWriterAnalysis* ABackLink, TPseudoPixel* ATempSpace) {
  std::lock_guard lock(FStartLock);
  FTaskNum = ATaskNum;
  FBackLink = ABackLink;
  FTempSpace = ATempSpace;
}

void TPixelSorter::RestartMe() {
  {
    std::lock_guard lock(FStartLock);
    FHasBatch = true;
  }
  FStartEvent.notify_one();
}

void TPixelSorter::TerminatedSet() {
  { std::lock_guard lock(FStartLock); }
  FStartEvent.notify_one();
}

void TPixelSorter::Execute() {
  for (;;) {
    {
      std::unique_lock lock(FStartLock);
      FStartEvent.wait(lock, [this] { return FHasBatch || Terminated(); });
      if (Terminated()) return;
      FHasBatch = false;
    }
    try {
      SortBatch();
    } catch (const std::exception& e) {
      // What was sorted is stored; the batch's turn is released either way. The line that was
      // being sorted keeps its entry, without the words it had got so far.
      TCSPCLogOut(tsError, "Exception in sort thread: " + ExceptionClassName(e) + " " + e.what() +
                               " CurLineMem:  " + std::to_string(FLineMemory.size()));
      if (!FLineMemory.empty() && FLineMemory.back().WordCount == 0)
        FWords.resize(FLineMemory.back().WordStart);
    }
    if (Terminated()) {
      Cleanup();
      return;
    }
    if (FBackLink->OnBatchSorted) FBackLink->OnBatchSorted(FTaskNum);
    FBackLink->WriteDataFromThread(*this);
    Cleanup();
    FPool->FinishThread(this);
  }
}

void TPixelSorter::Cleanup() {
  if (FTempSpace) FBackLink->LineBuffers().FreeList(FTempSpace);
  FTempSpace = nullptr;
  ClearKeeping(FWords, kKeptWords);
  // It holds a whole line of the file of every frame: a long line's room is not kept.
  ClearKeeping(FColumn, kKeptWords);
  FLineMemory.clear();
  FResLines.clear();
  FBandLines.clear();
}

void TPixelSorter::SortBatch() {
  const TSortSetup& s = FBackLink->SortSetup();
  FMaxIntVal = 0;
  FWords.clear();
  FLineMemory.clear();
  FResLines.clear();
  if (s.Summed) {
    SortBatchIntoImage(s);
    return;
  }
  for (TPseudoPixel* b = FTempSpace; b; b = b->Next) {
    if (Terminated()) return;
    SortLine(s, *b);
    // The photons are no longer needed once their line is sorted.
    FBackLink->LineBuffers().ClearBuffer(*b);
  }
}

void TPixelSorter::SortBatchIntoImage(const TSortSetup& S) {
  // The batch's lines by band of rows (the tickets are ascending by band), each band's in line
  // order; a line outside the image adds nothing.
  FBandLines.resize(FBandTickets.size());
  for (auto& lines : FBandLines) lines.clear();
  size_t ordinal = 0;
  for (TPseudoPixel* b = FTempSpace; b; b = b->Next, ++ordinal) {
    const int32_t band = TSmartImage::BandOf(b->CurLine);
    const auto it = std::lower_bound(FBandTickets.begin(), FBandTickets.end(), std::make_pair(band, INT64_MIN));
    if (b->CurLine < 0 || b->CurLine >= S.PixY || it == FBandTickets.end() || it->first != band) {
      FBackLink->LineBuffers().ClearBuffer(*b);
      continue;
    }
    FBandLines[static_cast<size_t>(it - FBandTickets.begin())].emplace_back(b, ordinal);
  }
  if (FBackLink->OnBatchMerge) FBackLink->OnBatchMerge(FTaskNum, false);
  FBackLink->MergeInBandOrder(*this, [&](size_t Ticket) {
    for (const auto& [b, place] : FBandLines[Ticket]) {
      if (Terminated()) return;
      FLineOrdinal = place;
      SortLine(S, *b);
      FBackLink->LineBuffers().ClearBuffer(*b);
    }
  });
  if (FBackLink->OnBatchMerge) FBackLink->OnBatchMerge(FTaskNum, true);
  // The lines' statistics are summed in the order of the lines.
  std::sort(FResLines.begin(), FResLines.end(),
            [](const TResLine& A, const TResLine& B) { return A.Ordinal < B.Ordinal; });
}

void TPixelSorter::FindBoundaries(const TSortSetup& S, const TPseudoPixel& B) {
  const int32_t pixX = S.PixX;
  // The boundaries step on from the line start by its duration over the columns, summed as
  // doubles; a photon at or after one lies in a later column. As time tags are whole numbers,
  // t >= b holds exactly when t >= ceil(b): each boundary becomes the first time tag of its
  // column once per line, and the photons are compared as integers (the last entry, never
  // reached, ends the walk).
  const double dur = static_cast<double>(B.EndPos - B.StartPos) / pixX;
  FBoundaries.resize(static_cast<size_t>(pixX) + 1);
  double boundary = static_cast<double>(B.StartPos) + dur;
  for (int32_t k = 0; k < pixX; ++k, boundary += dur) {
    int64_t first = INT64_MAX;
    if (boundary < 0x1p62 && boundary > -0x1p62) {
      // The ceiling without a library call: the conversion cuts towards zero.
      first = static_cast<int64_t>(boundary);
      first += static_cast<double>(first) < boundary;
    } else if (boundary < 0) {
      first = INT64_MIN;
    }
    FBoundaries[static_cast<size_t>(k)] = first;
  }
  FBoundaries[static_cast<size_t>(pixX)] = INT64_MAX;
}

// The worker streamed the photons past the caches, so a line's first pass is their first read:
// the lines are asked for a few ahead (within a slice the processor would find them only page by
// page). Entry -1 asks for the first lines of the line.
void TPixelSorter::PrefetchAhead(size_t Slice, uint32_t Entry) const {
  constexpr uint32_t kAhead = kPrefetchAhead;
  auto prefetch = [this](size_t K, uint32_t E) {
    if (K < FSlices.size()) __builtin_prefetch(&FSlices[K]->Data[E], 0, 3);
  };
  if (Entry == UINT32_MAX) {
    for (uint32_t e = 0; e < kAhead; e += 4) prefetch(0, e);
    return;
  }
  if ((Entry & 3) != 0) return;
  const uint32_t ahead = Entry + kAhead;
  ahead < kSliceRecords ? prefetch(Slice, ahead) : prefetch(Slice + 1, ahead - kSliceRecords);
}

void TPixelSorter::FindRuns(const TSortSetup& S, const TPseudoPixel& B) {
  const int32_t pixX = S.PixX;
  FRuns.assign(static_cast<size_t>(pixX) + 1, 0);
  FindBoundaries(S, B);
  const int64_t* next = FBoundaries.data();  // next[i]: the first time tag of column i + 1
  int32_t i = 0;
  uint32_t j = 0;
  bool beyond = false;
  PrefetchAhead(0, UINT32_MAX);
  for (size_t k = 0; k < FSlices.size() && !beyond; ++k) {
    const TTTTRSlice* slice = FSlices[k];
    const uint32_t count = slice == B.Last ? B.Index : kSliceRecords;
    for (uint32_t e = 0; e < count; ++e, ++j) {
      PrefetchAhead(k, e);
      const int64_t t = slice->Data[e].Time;
      // A photon exactly on a boundary belongs to the later column.
      while (t >= next[i] && i < pixX) FRuns[static_cast<size_t>(++i)] = j;
      if (i >= pixX) {
        beyond = true;
        break;
      }
    }
  }
  for (int32_t k = i + 1; k <= pixX; ++k) FRuns[static_cast<size_t>(k)] = j;
}

void TPixelSorter::SortLine(const TSortSetup& S, const TPseudoPixel& B) {
  const bool inImage = B.CurLine >= 0 && B.CurLine < S.PixY;
  if (!S.Summing) {
    // A line outside the image still gets its entry (and its frame marker), without words.
    FLineMemory.push_back({FWords.size(), 0, B.IsFrameStart, B.EndPos - B.StartPos});
  }
  if (!inImage) return;
  const int32_t y = B.CurLine;
  // A fast analysis that reassigns photons adds them to other rows too, atomically; the rows of
  // the others are emptied with the line's additions, under their lock.
  for (TFastAnalysis& f : *S.FastAnalyses) {
    if (f.SumFrames || !f.WithReAssignment) continue;
    for (int32_t x = 0; x < S.PixX; ++x) {
      std::atomic_ref<int64_t>(f.Image[x][y]).exchange(0, std::memory_order_relaxed);
      std::atomic_ref<int64_t>(f.FLTImage[x][y]).exchange(0, std::memory_order_relaxed);
    }
  }
  FWindow = S.Window != nullptr ? S.Window->load(std::memory_order_acquire) : nullptr;
  // At most one entry per column for all channels and for each fast analysis.
  FLivePixels.resize(static_cast<size_t>(std::max(0, S.PixX)) * (1 + S.FastAnalyses->size()));
  FLiveCount = 0;
  FLineFrameInt.assign(S.FastAnalyses->size(), 0);

  FSlices.clear();
  for (TTTTRSlice* s = B.Start; s; s = s->Next) FSlices.push_back(s);
  bool anyPhotons = false;
  const bool reversed = S.IsBidirect && (y & 1) != 0;
  // A reversed line of the file of every frame needs its pixels' words in the order of its
  // columns, from the last photons to the first: its runs are found first.
  if (S.PixX > 0 && (S.Summing || !reversed)) {
    anyPhotons = SortInOnePass(S, B, reversed);
  } else if (S.PixX > 0) {
    FindRuns(S, B);
    for (int32_t x = 0; x < S.PixX; ++x) {
      const int32_t i = reversed ? S.PixX - 1 - x : x;
      const uint32_t first = FRuns[static_cast<size_t>(i)], end = FRuns[static_cast<size_t>(i) + 1];
      if (first < end) anyPhotons |= SortColumn(S, B, x, first, end);
    }
  }
  AddToLiveImages(S, y);
  FlushFrameCounts(S, B);

  if (S.Summing) {
    // Only lines with photons count for the accumulated image.
    if (anyPhotons) FResLines.push_back({y, B.EndPos - B.StartPos, FLineOrdinal});
  } else if (S.WriteWords) {
    FWords.push_back(kSDVREndOfLine);
    TLineMemory& line = FLineMemory.back();
    line.WordCount = FWords.size() - line.WordStart;
  }
}

bool TPixelSorter::SortInOnePass(const TSortSetup& S, const TPseudoPixel& B, bool Reversed) {
  // The photons of a column follow each other in time, so each photon is gathered into its
  // column as the boundaries are walked; the column goes from the column buffer into its pixel's
  // form, or (frames summed to a file) into its pixel of the accumulated image, whose pixels a few
  // columns ahead are asked for meanwhile.
  const int32_t pixX = S.PixX;
  FindBoundaries(S, B);
  const int64_t* next = FBoundaries.data();
  size_t photons = 0;
  for (const TTTTRSlice* slice : FSlices) photons += slice == B.Last ? B.Index : kSliceRecords;
  if (FColumn.size() < photons) FColumn.resize(photons);
  TSmartImage* const summed = S.Summed;
  const int32_t y = B.CurLine;
  const int32_t step = Reversed ? -1 : 1;
  auto columnOf = [&](int32_t I) { return Reversed ? pixX - 1 - I : I; };
  if (summed)
    for (int32_t k = 0; k < std::min(pixX, kPixelsAhead); ++k) summed->Prefetch(columnOf(k), y);
  bool any = false;
  int32_t i = 0;
  uint16_t* const column = FColumn.data();
  uint16_t* out = column;
  uint64_t low = 0;
  TChannelBits high;
  int64_t binEnds = 0;
  auto store = [&]() __attribute__((always_inline)) {
    if (out != column) {
      const int32_t x = columnOf(i);
      if (summed) {
        summed->Prefetch(x + step * kPixelsAhead, y);
        summed->PrefetchTarget(x + step * kCountsAhead, y);
      }
      any |= StoreColumn(S, B, x, column, static_cast<int32_t>(out - column), low, high, binEnds);
    }
    out = column;
    low = 0;
    high = {};
    binEnds = 0;
  };
  PrefetchAhead(0, UINT32_MAX);
  for (size_t k = 0; k < FSlices.size() && i < pixX; ++k) {
    const TTTTRSlice* slice = FSlices[k];
    const TTTTRSlice* following = k + 1 < FSlices.size() ? FSlices[k + 1] : nullptr;
    const uint32_t count = slice == B.Last ? B.Index : kSliceRecords;
    for (uint32_t e = 0; e < count; ++e) {
      // As PrefetchAhead, in the loop: a call per photon cost more than the prefetch.
      if ((e & 3) == 0) {
        if (e + kPrefetchAhead < kSliceRecords)
          __builtin_prefetch(&slice->Data[e + kPrefetchAhead], 0, 3);
        else if (following)
          __builtin_prefetch(&following->Data[e + kPrefetchAhead - kSliceRecords], 0, 3);
      }
      const TLinePhoton& r = slice->Data[e];
      // A photon exactly on a boundary belongs to the later column.
      if (r.Time >= next[i]) {
        store();
        while (r.Time >= next[i] && i < pixX) ++i;
        if (i >= pixX) break;
      }
      out = AddPhoton(S, r, out, low, high, binEnds);
    }
  }
  if (i < pixX) store();
  return any;
}

bool TPixelSorter::SortColumn(const TSortSetup& S, const TPseudoPixel& B, int32_t X, uint32_t First,
                              uint32_t End) {
  // The column's photons as photon words, in arrival order, into the column buffer from which
  // the pixel's form is written.
  if (FColumn.size() < End - First) FColumn.resize(End - First);
  uint16_t* const column = FColumn.data();
  uint16_t* out = column;
  uint64_t low = 0;
  TChannelBits high;
  int64_t binEnds = 0;
  for (uint32_t j = First; j < End;) {
    const TTTTRSlice* slice = FSlices[j >> kSliceShift];
    const uint32_t stop = std::min(End, ((j >> kSliceShift) + 1) << kSliceShift);
    for (; j < stop; ++j) {
      const TLinePhoton& r = slice->Data[j & (kSliceRecords - 1)];
      out = AddPhoton(S, r, out, low, high, binEnds);
    }
  }
  return StoreColumn(S, B, X, column, static_cast<int32_t>(out - column), low, high, binEnds);
}

bool TPixelSorter::StoreColumn(const TSortSetup& S, const TPseudoPixel& B, int32_t X, const uint16_t* Column,
                               int32_t Len, uint64_t LowChannels, const TChannelBits& HighChannels,
                               int64_t BinEnds) {
  const int32_t len = Len;
  if (len == 0) return false;
  FColumnWords = {Column, static_cast<size_t>(len)};
  // Word by word: a set put together in memory and read whole would wait for its stores again.
  const std::array<uint64_t, 4> channels = {HighChannels.Words[0] | LowChannels, HighChannels.Words[1],
                                            HighChannels.Words[2], HighChannels.Words[3]};
  for (size_t w = 0; w < 4; ++w) FColumnChannels.Words[w] = channels[w];
  FLivePixels[FLiveCount++] = {-1, X, len, BinEnds};
  // Channels are only ever added to the used set; an atomic step only for those new to this sorter.
  for (size_t w = 0; w < 4; ++w) {
    const uint64_t fresh = channels[w] & ~FSeenChannels.Words[w];
    if (fresh == 0) continue;
    (*S.UsedChannels)[w].fetch_or(fresh, std::memory_order_relaxed);
    FSeenChannels.Words[w] |= fresh;
  }
  if (!S.FastAnalyses->empty()) AddToFastAnalyses(S, B, X);

  if (!S.WriteWords) return true;
  if (S.Summing) {
    if (S.Summed) {
      TChannelBits set;
      for (size_t w = 0; w < 4; ++w) set.Words[w] = channels[w];
      S.Summed->Add(X, B.CurLine, Column, len, set);
    }
    return true;
  }
  // Only the file's own pixel forms need the number of channels (a library call per word here).
  const int32_t n = FColumnChannels.Count();
  if (len <= S.Bins * n) {
    AppendPhotonForm(X, n);
  } else {
    AppendHistogramForm(S, X, n);
  }
  return true;
}

void TPixelSorter::AddToFastAnalyses(const TSortSetup& S, const TPseudoPixel& B, int32_t X) {
  const int32_t y = B.CurLine;
  for (size_t a = 0; a < S.FastAnalyses->size(); ++a) {
    TFastAnalysis& f = (*S.FastAnalyses)[a];
    // The frame's count is shared by all sorters: the line's photons are summed here and added
    // to it once per line (FlushFrameCounts).
    auto countFrame = [&](int32_t x, int32_t yy, int64_t photons) {
      if (f.DoFrameInt && f.ROIRect.Contains(x, yy)) FLineFrameInt[a] += photons;
    };
    auto countAt = [&](int32_t x, int32_t yy, int64_t photons, int64_t ends) {
      std::atomic_ref<int64_t>(f.Image[x][yy]).fetch_add(photons, std::memory_order_relaxed);
      std::atomic_ref<int64_t>(f.FLTImage[x][yy]).fetch_add(ends, std::memory_order_relaxed);
      countFrame(x, yy, photons);
    };
    if (!f.WithReAssignment) {
      int64_t photons = 0, ends = 0, counted = 0, countedEnds = 0;
      if (const TLiveWindow* window = FWindow) {
        for (const uint16_t p : FColumnWords) {
          if (!f.Channels.test(WordChannel(p))) continue;
          const uint8_t bin = WordBin(p);
          ++photons;
          ends += S.BinStarts[bin];
          counted += window->Counted[bin];
          countedEnds += window->CountedEnds[bin];
        }
      } else {
        for (const uint16_t p : FColumnWords) {
          if (!f.Channels.test(WordChannel(p))) continue;
          ++photons;
          ends += S.BinStarts[WordBin(p)];
        }
      }
      if (photons > 0) {
        FLivePixels[FLiveCount++] = {static_cast<int32_t>(a), X, photons, ends, counted, countedEnds};
        countFrame(X, y, photons);
      }
      continue;
    }
    // Reassigned photons land on pixels of their own, one by one.
    for (const uint16_t p : FColumnWords) {
      const uint8_t channel = WordChannel(p);
      if (!f.Channels.test(channel)) continue;
      const int32_t entry = f.ISMChannel[channel];
      int32_t tx = X, ty = y;
      if (entry >= 0 && entry <= 22) {
        tx += f.ReassignmentTable[static_cast<size_t>(entry)].X;
        ty += f.ReassignmentTable[static_cast<size_t>(entry)].Y;
        if (tx < 0 || tx >= S.PixX || ty < 0 || ty >= S.PixY) continue;
      }
      countAt(tx, ty, 1, S.BinStarts[WordBin(p)]);
    }
  }
}

void TPixelSorter::FlushFrameCounts(const TSortSetup& S, const TPseudoPixel& B) {
  if (B.CurFrame < 0) return;
  const auto frame = static_cast<size_t>(B.CurFrame);
  for (size_t a = 0; a < FLineFrameInt.size(); ++a) {
    TFastAnalysis& f = (*S.FastAnalyses)[a];
    if (FLineFrameInt[a] != 0 && frame < f.FrameIntArr.size())
      std::atomic_ref<int64_t>(f.FrameIntArr[frame]).fetch_add(FLineFrameInt[a], std::memory_order_relaxed);
  }
}

void TPixelSorter::AddToLiveImages(const TSortSetup& S, int32_t Y) {
  bool resets = false;
  for (const TFastAnalysis& f : *S.FastAnalyses) resets |= !f.SumFrames && !f.WithReAssignment;
  if (FLiveCount == 0 && !resets) return;
  auto add = [](int64_t& Value, int64_t N) {
    std::atomic_ref<int64_t> v(Value);
    const int64_t sum = v.load(std::memory_order_relaxed) + N;
    v.store(sum, std::memory_order_relaxed);
    return sum;
  };
  std::lock_guard lock(S.RowLocks[Y / kLiveRowsPerLock]);
  for (size_t a = 0; a < S.FastAnalyses->size(); ++a) {
    TFastAnalysis& f = (*S.FastAnalyses)[a];
    if (f.SumFrames || f.WithReAssignment) continue;
    const auto clear = [Y](TIntImage& Image, int32_t X) {
      std::atomic_ref<int64_t>(Image[X][Y]).store(0, std::memory_order_relaxed);
    };
    for (int32_t x = 0; x < S.PixX; ++x) {
      clear(f.Image, x);
      clear(f.FLTImage, x);
    }
    if (FWindow == nullptr) continue;
    TLiveWindow::TPixel* const row = FWindow->Images[a].data() + static_cast<size_t>(Y) * static_cast<size_t>(S.PixX);
    for (int32_t x = 0; x < S.PixX; ++x)
      for (int64_t* v : {&row[x].Photons, &row[x].Counted, &row[x].CountedEnds})
        std::atomic_ref<int64_t>(*v).store(0, std::memory_order_relaxed);
  }
  // The fast analyses' images hold a column per vector, so each of their pixels lies on a line of
  // memory of its own (the image of all channels holds the line's pixels side by side): the
  // pixels a few entries ahead are asked for while these are added.
  constexpr size_t kAhead = 8;
  TLiveValue* const row = S.Live + static_cast<size_t>(Y) * static_cast<size_t>(S.PixX);
  auto prefetch = [&](const TLivePixel& p) {
    if (p.Analysis < 0) {
      __builtin_prefetch(&row[p.X], 1, 3);
      return;
    }
    TFastAnalysis& f = (*S.FastAnalyses)[static_cast<size_t>(p.Analysis)];
    __builtin_prefetch(&f.Image[p.X][Y], 1, 3);
    __builtin_prefetch(&f.FLTImage[p.X][Y], 1, 3);
  };
  for (size_t i = 0; i < std::min(kAhead, FLiveCount); ++i) prefetch(FLivePixels[i]);
  for (size_t i = 0; i < FLiveCount; ++i) {
    if (i + kAhead < FLiveCount) prefetch(FLivePixels[i + kAhead]);
    const TLivePixel& p = FLivePixels[i];
    if (p.Analysis < 0) {
      TLiveValue& value = row[p.X];
      const int64_t v = add(value.Photons, p.Photons);
      if (v >= FMaxIntVal) FMaxIntVal = v + 1;
      add(value.BinEnds, p.BinEnds);
    } else {
      TFastAnalysis& f = (*S.FastAnalyses)[static_cast<size_t>(p.Analysis)];
      add(f.Image[p.X][Y], p.Photons);
      add(f.FLTImage[p.X][Y], p.BinEnds);
      if (FWindow == nullptr) continue;
      TLiveWindow::TPixel& w = FWindow->Images[static_cast<size_t>(p.Analysis)]
                                   [static_cast<size_t>(Y) * static_cast<size_t>(S.PixX) + static_cast<size_t>(p.X)];
      add(w.Photons, p.Photons);
      add(w.Counted, p.Counted);
      add(w.CountedEnds, p.CountedEnds);
    }
  }
}

uint16_t* TPixelSorter::AppendPixelHead(bool Histogram, int32_t X, int32_t N, size_t Following) {
  const size_t at = FWords.size();
  FWords.resize(at + 2 + 3 * static_cast<size_t>(N) + Following);
  uint16_t* w = FWords.data() + at;
  *w++ = TSDVRRecord::SpecialWord(Histogram, static_cast<uint32_t>(X));
  *w++ = static_cast<uint16_t>(N & 0xFF);
  // Each channel with a float of 0.0 in two words.
  FColumnChannels.ForEach([&w](uint32_t c) {
    w[0] = static_cast<uint16_t>(c);
    w[1] = w[2] = 0;
    w += 3;
  });
  return w;
}

void TPixelSorter::AppendPhotonForm(int32_t X, int32_t N) {
  uint16_t* w = AppendPixelHead(false, X, N, FColumnWords.size());
  // A column holds a few words: copied four at a time in place, as a library copy per pixel cost
  // more than the copying.
  const uint16_t* from = FColumnWords.data();
  size_t n = FColumnWords.size();
  for (; n >= 4; n -= 4, from += 4, w += 4) std::memcpy(w, from, 8);
  for (; n > 0; --n) *w++ = *from++;
}

void TPixelSorter::AppendHistogramForm(const TSortSetup& S, int32_t X, int32_t N) {
  if (FCounts.empty()) FCounts.resize(size_t{256} * kSDVRMaxBins);
  FColumnChannels.ForEach([this](uint32_t c) {
    std::fill_n(FCounts.begin() + static_cast<ptrdiff_t>(c * kSDVRMaxBins), kSDVRMaxBins, 0);
  });
  for (const uint16_t p : FColumnWords) {
    uint16_t& count = FCounts[size_t{WordChannel(p)} * kSDVRMaxBins + WordBin(p)];
    if (count < 0xFFFF) ++count;
  }
  const auto bins = static_cast<size_t>(S.Bins);
  uint16_t* w = AppendPixelHead(true, X, N, 1 + static_cast<size_t>(N) * (1 + bins));
  *w++ = static_cast<uint16_t>(N);
  FColumnChannels.ForEach([&](uint32_t c) {
    *w++ = static_cast<uint16_t>(c);
    w = std::copy_n(FCounts.data() + size_t{c} * kSDVRMaxBins, bins, w);
  });
}

// ---- pool ----

int32_t TPixelSorterPool::DefaultThreads() {
  return std::clamp(UsableCores(), 2, 30);
}

TPixelSorterPool::TPixelSorterPool(int32_t Threads) {
  const int32_t n = Threads > 0 ? Threads : DefaultThreads();
  FAll.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    FAll.push_back(std::make_unique<TPixelSorter>(this, i));
    FWaitingThreads.push_back(FAll.back().get());
  }
}

TPixelSorterPool::~TPixelSorterPool() {
  {
    std::lock_guard lock(FListLock);
    FTerminated = true;
  }
  FChanged.notify_all();
  for (auto& t : FAll) t->Terminate();
  FAll.clear();  // joins every sorter
}

TPixelSorter* TPixelSorterPool::GetNewThread() {
  std::unique_lock lock(FListLock);
  FChanged.wait(lock, [this] { return FTerminated.load() || !FWaitingThreads.empty(); });
  if (FTerminated) return nullptr;
  TPixelSorter* t = FWaitingThreads.back();
  FWaitingThreads.pop_back();
  FThreadList.push_back(t);
  FThreadsRunning = static_cast<int32_t>(FThreadList.size());
  return t;
}

void TPixelSorterPool::FinishThread(TPixelSorter* AThread) {
  {
    std::lock_guard lock(FListLock);
    if (FTerminated) return;
    const auto it = std::find(FThreadList.begin(), FThreadList.end(), AThread);
    if (it == FThreadList.end()) return;
    FThreadList.erase(it);
    FWaitingThreads.push_back(AThread);
    FThreadsRunning = static_cast<int32_t>(FThreadList.size());
  }
  FChanged.notify_all();
}

void TPixelSorterPool::WaitUntilIdle() {
  std::unique_lock lock(FListLock);
  FChanged.wait(lock, [this] { return FTerminated.load() || FThreadList.empty(); });
}

}  // namespace vsk
