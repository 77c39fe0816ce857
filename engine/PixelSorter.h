#pragma once
// The pixel sorters of the per-pixel writer: worker threads that take a batch of finished scan
// lines (photons gathered between the line markers), cut each line's time span into its pixel
// columns, assign every photon to its column and decay bin, add the photons to the writer's live
// images and produce either the line's words of the per-pixel file or, when frames are summed,
// add each pixel's photon words to the accumulated image as its column is sorted. A pool keeps
// the sorters alive for the whole life of a writer; batches are sorted in parallel and stored
// through the writer strictly in the order they were handed over. When frames are summed, a
// sorter sorts the lines of a band of rows of the accumulated image once the earlier batches
// with lines there are done with that band, so that every pixel gets its frames in order and its
// words straight from the column, without a second pass over the sorted batch.
//
// Photons of a line are in time order, and the columns are found by walking a boundary forward
// once, so every column's photons form one run of the line's photons: a sorter finds the runs
// and reads each column's photons in place, without copying them per column.
//
// A sorter allocates nothing until its first batch; its buffers keep their capacity from batch
// to batch up to a limit and are released beyond it.

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/BlockAnalysis.h"
#include "engine/EngineThread.h"
#include "engine/ImageProps.h"

namespace vsk {

class TSDVRWriterAnalysis;
class TSmartImage;
struct TFastAnalysis;

// A set of stored channel numbers 0 to 255 as four 64-bit words.
struct TChannelBits {
  std::array<uint64_t, 4> Words{};

  // Sets the channel; true when it was not a member yet.
  bool Add(uint32_t Channel) {
    uint64_t& w = Words[Channel >> 6];
    const uint64_t bit = uint64_t{1} << (Channel & 63);
    const bool fresh = (w & bit) == 0;
    w |= bit;
    return fresh;
  }
  // Counted in registers: without the processor's bit-count instruction in the build,
  // std::popcount is a library call per word, which cost a sorter more than its column's photons.
  int32_t Count() const {
    int32_t n = 0;
    for (uint64_t w : Words) {
      if (w == 0) continue;
      w -= (w >> 1) & 0x5555555555555555ull;
      w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
      w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
      n += static_cast<int32_t>((w * 0x0101010101010101ull) >> 56);
    }
    return n;
  }
  TChannelBits& operator|=(const TChannelBits& Other) {
    for (size_t i = 0; i < 4; ++i) Words[i] |= Other.Words[i];
    return *this;
  }
  bool operator==(const TChannelBits&) const = default;
  // Calls F(channel) for each member, in ascending order.
  template <class F>
  void ForEach(F&& Fn) const {
    for (uint32_t i = 0; i < 4; ++i)
      for (uint64_t w = Words[i]; w != 0; w &= w - 1) Fn(i * 64 + static_cast<uint32_t>(std::countr_zero(w)));
  }
};

// One photon of a line buffer: its time tag, and its decay time (TCSPC time bins, low 16 bits)
// with its stored channel number (the decoded channel minus 1, in 8 bits, bits 23..16). Two
// aligned 64-bit words, so that the writer can stream them past its caches.
struct TLinePhoton {
  int64_t Time;
  uint64_t Info;

  static uint64_t MakeInfo(uint32_t DTime, uint32_t Chan) { return (DTime & 0xFFFF) | (Chan & 0xFF) << 16; }
  uint32_t DTime() const { return static_cast<uint32_t>(Info & 0xFFFF); }
  uint8_t Chan() const { return static_cast<uint8_t>(Info >> 16); }
};
static_assert(sizeof(TLinePhoton) == 16);

// One slice of a line buffer: photons in arrival order.
inline constexpr uint32_t kSliceShift = 10;
inline constexpr uint32_t kSliceRecords = 1u << kSliceShift;
struct alignas(64) TTTTRSlice {
  std::array<TLinePhoton, kSliceRecords> Data;
  TTTTRSlice* Next;
};

// The photons of one scan line, gathered by the writer between a line-start and a line-stop
// marker, then owned by the sorter it is handed to. A line of memory of its own: the worker
// writes it for every photon while sorters free the buffers of earlier lines.
struct alignas(64) TPseudoPixel {
  TTTTRSlice* Start = nullptr;  // first slice
  TTTTRSlice* Last = nullptr;   // slice being filled
  uint32_t Index = 0;           // entries used in Last
  int32_t CurLine = 0;          // line number within the frame (0 = first line)
  int64_t EndPos = 0;           // time tag of the line-stop marker
  int64_t StartPos = 0;         // time tag of the line-start marker
  bool IsFrameStart = false;    // a frame marker came while this buffer was the current one
  int32_t CurFrame = 0;         // frame index of the line (frame number - 1)
  TPseudoPixel* Next = nullptr;
};

// Line buffers and their slices, shared by a writer (which fills them) and its sorters (which
// give them back); a small stock of free slices is kept so that a run does not allocate per
// slice. One lock per slice, never per photon.
class TLineBufferStore {
 public:
  TLineBufferStore() = default;
  ~TLineBufferStore();
  TLineBufferStore(const TLineBufferStore&) = delete;
  TLineBufferStore& operator=(const TLineBufferStore&) = delete;

  TPseudoPixel* NewBuffer();
  // The writer's worker only: it takes free slices a few at a time.
  TTTTRSlice* NewSlice();
  // Gives back a buffer with all its slices (and nothing of the buffers after it).
  void FreeBuffer(TPseudoPixel* Buffer);
  // Gives back a whole list of buffers.
  void FreeList(TPseudoPixel* First);
  // Gives back the slices of a buffer, which then holds no photons.
  void ClearBuffer(TPseudoPixel& Buffer);

 private:
  std::mutex FLock;
  std::vector<TTTTRSlice*> FFreeSlices;
  std::vector<TTTTRSlice*> FTaken;  // the worker's, without lock
};

// A pixel of the live image of all channels: its photons and the sum of their bin ends. The
// image is kept row by row, so that the pixels of a scan line lie side by side.
struct TLiveValue {
  int64_t Photons = 0;
  int64_t BinEnds = 0;
};

// The live window of a run: decay bins whose photons a live image counts on their own (each
// pixel's mean over the bins where the decay lies, without the photons that arrive evenly over
// the rest of the period), fixed once during the run. From then on the sorters add, per pixel of
// each fast analysis that reassigns no photon, its photons, those in the window and the sum of
// their bin ends.
struct TLiveWindow {
  int32_t First = 0, End = 0;               // the bins First to End - 1
  std::array<uint8_t, 128> Counted{};       // per bin: 1 inside the window
  std::array<int32_t, 128> CountedEnds{};   // per bin: its end inside the window, 0 outside
  // A pixel's sums; a line's pixels lie side by side, so that a sorter adding a line's pixels
  // reads and writes neighbouring lines of memory rather than one line for each value.
  struct TPixel {
    int64_t Photons = 0, Counted = 0, CountedEnds = 0;
  };
  // Per fast analysis PixX x PixY pixels row by row, none for a reassigning analysis.
  std::vector<std::vector<TPixel>> Images;
};

// What the sorters read of their writer during a run; fixed from the preparation to the finish.
struct TSortSetup {
  int32_t PixX = 0;
  int32_t PixY = 0;
  bool IsBidirect = false;
  bool Summing = false;     // frames go into the accumulated image
  bool WriteWords = false;  // the writer has a file: produce the words
  int32_t Bins = 1;
  const uint8_t* ReverseSmart = nullptr;  // bin of each decay time 0 .. 32767
  const int32_t* BinStarts = nullptr;     // end of each bin
  TLiveValue* Live = nullptr;  // PixX x PixY, row by row
  std::vector<TFastAnalysis>* FastAnalyses = nullptr;
  std::array<std::atomic<uint64_t>, 4>* UsedChannels = nullptr;
  // One lock per kLiveRowsPerLock rows of the live images: a sorter adds a line's pixels under
  // its rows' lock, with plain additions (two sorters may hold lines of the same row, of
  // different frames). Readers copy the images without it, value by value.
  std::mutex* RowLocks = nullptr;
  // Frames summed to a file: the accumulated image the sorted columns are added to.
  TSmartImage* Summed = nullptr;
  // The live window once it is fixed (null before); a sorter reads it once per line.
  const std::atomic<TLiveWindow*>* Window = nullptr;
};
inline constexpr int32_t kLiveRowsPerLock = 16;

// The file words of one line of a sorted batch (every frame stored).
struct TLineMemory {
  size_t WordStart = 0;  // into the batch's words
  size_t WordCount = 0;
  bool NewFrame = false;
  int64_t LineLength = 0;  // the line's duration in time tags
};

// One line with photons of a sorted batch (frames summed).
struct TResLine {
  int32_t LineNum = 0;
  int64_t LineLength = 0;
  size_t Ordinal = 0;  // the line's place in its batch
};

class TPixelSorterPool;

class TPixelSorter : public TEngineThread {
 public:
  // Starts the thread, which waits for its first batch.
  TPixelSorter(TPixelSorterPool* APool, int32_t Idx);
  ~TPixelSorter() override;

  // The writer's side of the hand-over: the batch (a list of line buffers the sorter frees), its
  // task number and its writer; then RestartMe wakes the sorter.
  void Assign(int64_t ATaskNum, TSDVRWriterAnalysis* ABackLink, TPseudoPixel* ATempSpace);
  // When frames are summed: the bands of rows of the accumulated image that the batch's lines
  // fall into, each with the batch's place in that band's order, ascending by band.
  std::vector<std::pair<int32_t, int64_t>>& BandTickets() { return FBandTickets; }
  void RestartMe();

  int32_t AIdx() const { return FIdx; }
  int64_t TaskNum() const { return FTaskNum; }
  // One more than the largest all-channel pixel count seen in the batch (0 for none).
  int64_t MaxIntVal() const { return FMaxIntVal; }

  // Results of the batch, for the writer's store step.
  const std::vector<uint16_t>& Words() const { return FWords; }
  const std::vector<TLineMemory>& LineMemory() const { return FLineMemory; }
  // In the order of the batch's lines.
  const std::vector<TResLine>& ResLines() const { return FResLines; }

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void SortBatch();
  // Frames summed to a file: the batch's lines band by band, in the bands' merge order.
  void SortBatchIntoImage(const TSortSetup& S);
  void SortLine(const TSortSetup& S, const TPseudoPixel& B);
  // The photon range of each column: photons [Runs[i], Runs[i + 1]) fall into pixel i of the
  // scan (before reversal); photons from Runs[PixX] on lie beyond the line.
  void FindRuns(const TSortSetup& S, const TPseudoPixel& B);
  // The first time tag of each column but the first, then INT64_MAX.
  void FindBoundaries(const TSortSetup& S, const TPseudoPixel& B);
  void PrefetchAhead(size_t Slice, uint32_t Entry) const;
  // The line's columns in one pass over its photons, without runs (all but the reversed lines of
  // a file of every frame). False when no photon of the line is stored.
  bool SortInOnePass(const TSortSetup& S, const TPseudoPixel& B, bool Reversed);
  // False when no photon of the column is stored.
  bool SortColumn(const TSortSetup& S, const TPseudoPixel& B, int32_t X, uint32_t First, uint32_t End);
  // Adds a column's stored photons (Len photon words) to the live images and the batch's results;
  // its channels are LowChannels (0 to 63) and HighChannels.
  bool StoreColumn(const TSortSetup& S, const TPseudoPixel& B, int32_t X, const uint16_t* Column, int32_t Len,
                   uint64_t LowChannels, const TChannelBits& HighChannels, int64_t BinEnds);
  void AddToFastAnalyses(const TSortSetup& S, const TPseudoPixel& B, int32_t X);
  // Adds the line's pixels to the live images (and empties the rows of the fast analyses that
  // show each line alone), under the lock of the line's rows.
  void AddToLiveImages(const TSortSetup& S, int32_t Y);
  // Adds the line's photons inside each fast analysis' rectangle to its frame's count.
  void FlushFrameCounts(const TSortSetup& S, const TPseudoPixel& B);
  void AppendPhotonForm(int32_t X, int32_t N);
  void AppendHistogramForm(const TSortSetup& S, int32_t X, int32_t N);
  // Appends a pixel's special word, channel count and channel list; returns where the words
  // after them go, Following words on.
  uint16_t* AppendPixelHead(bool Histogram, int32_t X, int32_t N, size_t Following);
  void Cleanup();

  TPixelSorterPool* const FPool;
  const int32_t FIdx;
  std::mutex FStartLock;
  std::condition_variable FStartEvent;
  bool FHasBatch = false;

  int64_t FTaskNum = 0;
  TSDVRWriterAnalysis* FBackLink = nullptr;
  TPseudoPixel* FTempSpace = nullptr;
  int64_t FMaxIntVal = 0;

  std::vector<std::pair<int32_t, int64_t>> FBandTickets;
  std::vector<uint16_t> FWords;
  std::vector<TLineMemory> FLineMemory;
  std::vector<TResLine> FResLines;
  size_t FLineOrdinal = 0;                          // of the line being sorted
  // Frames summed: per band ticket, its lines with their places in the batch.
  std::vector<std::vector<std::pair<TPseudoPixel*, size_t>>> FBandLines;

  // Scratch of the line being sorted.
  std::vector<TTTTRSlice*> FSlices;
  std::vector<uint32_t> FRuns;
  std::vector<int64_t> FBoundaries;  // the first time tag of each column but the first
  // What the line adds to the live images: photons and bin ends per column, of all channels
  // (Analysis -1) or of a fast analysis that reassigns no photon.
  // With the live window, a fast analysis' entry also holds its photons in the window and their
  // bin ends.
  struct TLivePixel {
    int32_t Analysis;
    int32_t X;
    int64_t Photons;
    int64_t BinEnds;
    int64_t Counted = 0;
    int64_t CountedEnds = 0;
  };
  TLiveWindow* FWindow = nullptr;  // of the line being sorted
  std::vector<TLivePixel> FLivePixels;
  size_t FLiveCount = 0;
  std::vector<int64_t> FLineFrameInt;      // per fast analysis, the line's photons of its frame count
  std::vector<uint16_t> FColumn;           // room for a line's photon words
  std::span<const uint16_t> FColumnWords;  // the column's stored photons in arrival order
  TChannelBits FColumnChannels;
  std::vector<uint16_t> FCounts;  // 256 channels x 128 bins, for the histogram form
  TChannelBits FSeenChannels;     // channels this sorter already marked as used
};

// The sorters of one writer.
class TPixelSorterPool {
 public:
  // Threads sorters, all started and waiting; 0 sizes the pool to the machine.
  explicit TPixelSorterPool(int32_t Threads = 0);
  // Ends every sorter (a busy one without storing its batch) and joins them.
  ~TPixelSorterPool();
  TPixelSorterPool(const TPixelSorterPool&) = delete;
  TPixelSorterPool& operator=(const TPixelSorterPool&) = delete;

  // As many sorters as the process may use cores (its affinity and its control group's quota),
  // 2 to 30.
  static int32_t DefaultThreads();

  // A free sorter, waiting until one is free; null once the pool is terminated.
  TPixelSorter* GetNewThread();
  // The sorter's last step of a batch, after its results were stored.
  void FinishThread(TPixelSorter* AThread);
  int32_t GetRunningThreads() const { return FThreadsRunning.load(); }
  int32_t RunningThreads() const { return GetRunningThreads(); }
  int32_t ThreadCount() const { return static_cast<int32_t>(FAll.size()); }
  // Waits until no sorter is busy.
  void WaitUntilIdle();
  bool Terminated() const { return FTerminated.load(); }

 private:
  mutable std::mutex FListLock;
  std::condition_variable FChanged;
  std::vector<std::unique_ptr<TPixelSorter>> FAll;
  std::vector<TPixelSorter*> FWaitingThreads;
  std::vector<TPixelSorter*> FThreadList;
  std::atomic<int32_t> FThreadsRunning{0};
  std::atomic<bool> FTerminated{false};
};

}  // namespace vsk
