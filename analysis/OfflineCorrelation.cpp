#include "analysis/OfflineCorrelation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "fitting/InitFLIM.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/WorkerPool.h"
#include "platform/LargeArray.h"

namespace vsk {

void FreePhotonBuffers(PPhotonBuffer first) {
  while (first) {
    PPhotonBuffer next = first->Next;
    delete first;
    first = next;
  }
}

void TOfflineResult::PrepareSettings() {
  FDataA.assign(256, false);
  FDataB.assign(256, false);
  for (size_t c = 0; c < 256; ++c) {
    FDataA[c] = ChanA.test(c);
    FDataB[c] = ChanB.test(c);
  }
}

TOfflineFCSResult::TOfflineFCSResult() = default;
TOfflineFCSResult::~TOfflineFCSResult() = default;

void TOfflineFCSResult::PrepareSettings() {
  TOfflineResult::PrepareSettings();
  CalculateNsub(NSub, MaxLagTime, NumCurvePoints, GlobRes);
}

bool CalculateNsub(int32_t& Nsub, float& Lagtime, int32_t& Curvepoints, float Globres) {
  if (Globres == 0) return true;
  GPULog(gsInfo, "NSub calculation started");
  const double a = static_cast<double>(Lagtime) / 1000.0 / static_cast<double>(Globres);
  constexpr double kLongest = 4611686018427387904.0;  // 2^62 units
  if (!(a > 4) || !(a <= kLongest)) {
    GPULog(gsError, "NSub calculation failed: the longest lag must lie between 4 and 2^62 time units");
    return false;
  }
  // From i = max(Curvepoints, 4) on, n is 0 and the span i is below a at the latest when i is:
  // the search ends by then.
  const int64_t limit = std::max<int64_t>(Curvepoints, 4) + static_cast<int64_t>(std::min(a, 1e9)) + 1;
  int64_t found = -1;
  for (int64_t i = 4; i <= limit; ++i) {
    const int64_t n = Curvepoints / i;
    const double span =
        static_cast<double>(i) * (std::ldexp(1.0, static_cast<int>(std::min<int64_t>(n + 1, 1000))) - 1);
    if (span < a) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    GPULog(gsError, "NSub calculation failed: no cascade length fits the longest lag");
    return false;
  }
  Nsub = static_cast<int32_t>(std::max<int64_t>(found - 1, 1));
  GPULog(gsInfo, "NSub calculation complete, NSub: " + std::to_string(Nsub));
  int64_t points = 0, width = 1;
  double total = 0;
  for (;;) {
    for (int32_t k = 0; k < Nsub; ++k) {
      total += static_cast<double>(width);
      if (total > a) goto counted;
      ++points;
    }
    width *= 2;
  }
counted:
  Curvepoints = static_cast<int32_t>(std::min<int64_t>(points, std::numeric_limits<int32_t>::max()));
  GPULog(gsInfo, "CurvPoints calculation complete: " + std::to_string(Curvepoints));
  return true;
}

double SegmentStandardError(const std::vector<double>& values) {
  const size_t k = values.size();
  if (k < 2) return 0;
  double mean = 0;
  for (const double v : values) mean += v / static_cast<double>(k);
  double q = 0;
  for (const double v : values) q += (v - mean) * (v - mean);
  return std::sqrt(q / (static_cast<double>(k) * static_cast<double>(k - 1)));
}

std::vector<int64_t> LagWidths(int32_t Nsub, int32_t N) {
  std::vector<int64_t> w;
  if (Nsub < 1 || N < 1) return w;
  if ((N - 1) / Nsub > 61) return w;
  w.resize(static_cast<size_t>(N));
  for (int32_t g = 0; g < N; ++g) w[static_cast<size_t>(g)] = int64_t{1} << (g / Nsub);
  return w;
}

// --- the kernel environment -------------------------------------------------------------------

namespace {
#pragma pack(push, 1)
struct TCheckpoint {
  uint64_t Time;
  int64_t A, B;
};
struct TPairSettings {
  int64_t Records;
  int32_t ExactBins;
  int32_t Points;
  int32_t CellShift;
  int32_t Squares;
};
struct TCoarseEntry {
  int64_t Index;
  int64_t A, B;
};
struct TCoarseBin {
  int64_t Lag;
  int64_t CurrentFirst, CurrentCount, PartnerFirst, PartnerCount;
  int32_t Slot;
  int32_t Bins;
};
#pragma pack(pop)
static_assert(sizeof(TPairSettings) == 24 && sizeof(TCoarseEntry) == 24 && sizeof(TCoarseBin) == 48);
// The entry of the processor's route where every step's weights fit in 32 bits (plain weights of
// fewer than 2^31 records): the device's program reads TCoarseEntry, but the processor's walks
// write and read a third fewer bytes (the coarsening is bound by its writes).
struct TCompactEntry {
  int64_t Index;
  int32_t A, B;
};
static_assert(sizeof(TCompactEntry) == 16);
// Cells of the pair kernel's bin look-up, and the streams' entries below which cascades share a launch.
constexpr uint64_t kPairCells = 16384;
constexpr size_t kLaunchEntries = size_t{1} << 21;
// Bins of consecutive lags on the same streams that one work item of the coarse kernel counts
// together (its "GROUP_BINS").
constexpr int32_t kGroupBins = 32;
int64_t WeightA(const TOneCorrPhotonFCS& r) {
  return (r.Channel >> 1) & 1;
}
int64_t WeightB(const TOneCorrPhotonFCS& r) {
  return r.Channel & 1;
}
int64_t WeightA(const TOneCorrPhotonFLCS& r) {
  return r.ChannelA;
}
int64_t WeightB(const TOneCorrPhotonFLCS& r) {
  return r.ChannelB;
}

// Counts a current photon of weights a and b in `c`; false, counting nothing, for a photon of
// neither stream.
[[gnu::always_inline]] inline bool CountCurrent(TCorrelationCount& c, int64_t a, int64_t b) {
  if ((a | b) == 0) return false;
  c.CountB += b != 0;
  c.CountA += a != 0;
  ++c.CountAB;
  return true;
}

bool PowerOfTwo(int64_t w) {
  return w > 0 && (w & (w - 1)) == 0;
}
int32_t Log2(int64_t w) {
  return 63 - __builtin_clzll(static_cast<uint64_t>(w));
}

// The memory of the staged records and coarsened streams that correlations gave back, for the
// next ones: every correlation creates its kernel, stages its records and fills its first
// cascade's streams afresh (hundreds of megabytes for 10^7 photons), and fresh pages cost a fault
// and their zeroing (a tenth of a one-core correlation). At most kKeptBytes are kept, marked for
// the system to take back when memory runs short. Fresh memory comes on small pages: the first
// correlation of a process takes some 280 MB for 10^7 photons, which on huge pages fresh from a
// virtual machine's host took longer than the rest of the correlation (see ELargePages), while
// the later ones, on kept pages, ran within a few percent of huge pages' speed.
class TCorrelationMemory {
 public:
  // Never freed: what outlives the statics gives its memory back to it.
  static TCorrelationMemory& Instance() {
    static TCorrelationMemory* memory = new TCorrelationMemory;
    return *memory;
  }
  // At least `bytes` bytes of unknown contents, or null when the memory is not there; `got` is
  // what may be used.
  void* Take(size_t bytes, size_t& got) {
    std::lock_guard lock(FLock);
    auto best = FKept.end();
    for (auto k = FKept.begin(); k != FKept.end(); ++k)
      if (k->size() >= bytes && (best == FKept.end() || k->size() < best->size())) best = k;
    TLargeArray<std::byte> taken;
    if (best == FKept.end() && !FKept.empty()) {
      // None is large enough (a faster stream than before): the largest grows, keeping its pages,
      // and only what it lacks comes fresh; with room above the request, as fresh memory has.
      const auto largest = std::max_element(
          FKept.begin(), FKept.end(), [](const auto& x, const auto& y) { return x.size() < y.size(); });
      const size_t before = largest->size();
      if (largest->Grow(bytes + bytes / 8) || largest->Grow(bytes)) {
        FBytes += largest->size() - before;
        best = largest;
      }
    }
    if (best != FKept.end()) {
      taken = std::move(*best);
      FKept.erase(best);
      FBytes -= taken.size();
      // Fresh memory has some room above the request, so that the next run of a like stream fits.
    } else if (!taken.Allocate(bytes + bytes / 8, ELargePages::Small) &&
               !taken.Allocate(bytes, ELargePages::Small)) {
      return nullptr;
    }
    got = taken.size();
    FLent.push_back(std::move(taken));
    return FLent.back().data();
  }
  // Takes back what Take gave, the smallest kept arrays making room for it.
  void Give(void* data) {
    if (!data) return;
    std::lock_guard lock(FLock);
    const auto lent =
        std::find_if(FLent.begin(), FLent.end(), [data](const auto& a) { return a.data() == data; });
    if (lent == FLent.end()) return;
    TLargeArray<std::byte> array = std::move(*lent);
    FLent.erase(lent);
    if (array.size() > kKeptBytes) return;
    array.Discard();
    FBytes += array.size();
    FKept.push_back(std::move(array));
    while (FBytes > kKeptBytes) {
      const auto smallest = std::min_element(
          FKept.begin(), FKept.end(), [](const auto& x, const auto& y) { return x.size() < y.size(); });
      FBytes -= smallest->size();
      FKept.erase(smallest);
    }
  }

 private:
  static constexpr size_t kKeptBytes = size_t{768} << 20;
  std::mutex FLock;
  std::vector<TLargeArray<std::byte>> FKept, FLent;
  size_t FBytes = 0;
};

// A coarsened stream: entries in rising steps. Its memory is left as it comes until entries are
// written, so that room for the worst case costs no page that is not used; it goes back to the
// correlations' memory when the stream is freed.
// The entries are of the run's kind (TCoarseEntry or TCompactEntry), the same for all streams of
// a run.
class TSteps {
 public:
  TSteps() = default;
  TSteps(TSteps&& other) noexcept { Swap(other); }
  TSteps& operator=(TSteps&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~TSteps() { TCorrelationMemory::Instance().Give(FData); }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  template <class E>
  const E* data() const {
    return static_cast<const E*>(FData);
  }
  template <class E>
  E* data() {
    return static_cast<E*>(FData);
  }
  void SetSize(size_t n) { FSize = n; }
  void Swap(TSteps& other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FBytes, other.FBytes);
    std::swap(FSize, other.FSize);
  }
  // A first cascade's streams of 10^7 photons fill hundreds of megabytes on every correlation: the
  // correlations' memory holds the pages that earlier ones wrote.
  template <class E>
  void Reserve(size_t n) {
    if (n > SIZE_MAX / sizeof(E)) throw std::bad_alloc();
    if (n * sizeof(E) <= FBytes) return;
    size_t bytes = 0;
    void* grown = TCorrelationMemory::Instance().Take(n * sizeof(E), bytes);
    if (!grown) throw std::bad_alloc();
    if (FSize > 0) std::memcpy(grown, FData, FSize * sizeof(E));
    TCorrelationMemory::Instance().Give(FData);
    FData = grown;
    FBytes = bytes;
  }
  // Appends the entries of `other`, the room growing by halves at least.
  template <class E>
  void Append(const TSteps& other) {
    if ((FSize + other.FSize) * sizeof(E) > FBytes)
      Reserve<E>(std::max(FSize + other.FSize, FBytes / sizeof(E) + FBytes / sizeof(E) / 2));
    if (other.FSize > 0) std::memcpy(data<E>() + FSize, other.FData, other.FSize * sizeof(E));
    FSize += other.FSize;
  }

 private:
  void* FData = nullptr;
  size_t FBytes = 0, FSize = 0;
};

// Sums entries of equal steps into `out` without a branch on whether the step changed: the open
// entry is stored on every call and the position moves on only when a new step begins.
template <class E>
struct TStepMerger {
  using TWeight = decltype(E::A);
  E* Out;
  size_t Count = 0;
  int64_t Step, A = 0, B = 0;
  TStepMerger(E* out, int64_t first) : Out(out), Step(first) {}
  void Add(int64_t step, int64_t a, int64_t b) {
    const bool next = step != Step;
    Out[Count] = {Step, static_cast<TWeight>(A), static_cast<TWeight>(B)};
    Count += next;
    // Masked, not chosen: a step of a few items ends at random, and a branch on it is mispredicted
    // every few items.
    const int64_t keep = static_cast<int64_t>(next) - 1;
    A = (A & keep) + a;
    B = (B & keep) + b;
    Step = step;
  }
  size_t Finish() {
    Out[Count] = {Step, static_cast<TWeight>(A), static_cast<TWeight>(B)};
    return Count + 1;
  }
};

// The records and the coarsened entries go to the pool in pieces of this many.
constexpr size_t kPieceItems = size_t{1} << 16;

// The time of the first record of every piece of kPieceItems records, counted from record 0, and
// at the end the time of the last record: one pass over the stream, in parallel, that every
// coarsening of a run starts from.
template <class Rec>
uint64_t PieceTimes(const Rec* rec, size_t n, std::vector<uint64_t>& times) {
  const size_t pieces = (n + kPieceItems - 1) / kPieceItems;
  times.assign(pieces + 1, 0);
  ParallelFor(static_cast<int64_t>(pieces), [&](int64_t k, int32_t) {
    // From piece k's first record to the first of the next one, that one's distance included.
    const size_t from = static_cast<size_t>(k) * kPieceItems + 1;
    const size_t to = std::min(from + kPieceItems, n);
    uint64_t d = 0;
    for (size_t i = from; i < to; ++i) d += rec[i].TimeDist;
    times[static_cast<size_t>(k) + 1] = d;
  });
  for (size_t k = 1; k <= pieces; ++k) times[k] += times[k - 1];
  return times[pieces];
}
uint64_t PieceTimes(const void* records, size_t recordSize, size_t n, std::vector<uint64_t>& times) {
  if (recordSize == sizeof(TOneCorrPhotonFCS))
    return PieceTimes(static_cast<const TOneCorrPhotonFCS*>(records), n, times);
  return PieceTimes(static_cast<const TOneCorrPhotonFLCS*>(records), n, times);
}

// Counts the steps of a stream of rising keys.
template <class TStepOf, class TKey>
struct TStepCounter {
  TStepOf Step;
  size_t Steps = 0;
  int64_t Last = INT64_MIN;
  void Add(TKey key) {
    const int64_t x = Step(key);
    Steps += x != Last;
    Last = x;
  }
};

// Merges the weighted items of a stream into rising steps for up to three streams, the pieces of
// kPieceItems items side by side on the pool: a first pass counts each piece's steps (the streams
// of one limit in one walk), so that every piece writes straight to its place. A piece whose first
// step is the one the pieces before it ended on leaves that step's items to the piece that opened
// it, which walks on into the pieces after it while the step lasts. Items.Cursor(from, to) walks
// the items from `from` to `to` with a weight (Next(key, a, b) false at the end); StepOf(s) is the
// step of stream s as a function of the key; a null stream is not made; stream s takes the items
// before limit[s]. Each stream is written in a walk of its own, so that its open step stays in
// registers: a walk over the three at once kept them in memory. The streams' entries are E's.
template <class E, class TItems, class TStepOf>
void MergeInPieces(size_t count, const TItems& Items, const TStepOf& StepOf, TSteps* (&out)[3],
                   const size_t (&limit)[3]) {
  struct TPiece {
    size_t Count[3], Dst[3];
    int64_t First[3], Last[3];
    bool Merge[3];
  };
  using TKey = typename TItems::TKey;
  const size_t pieces = (count + kPieceItems - 1) / kPieceItems;
  TScratch<TPiece> info(pieces);
  ParallelFor(static_cast<int64_t>(pieces), [&](int64_t k, int32_t) {
    TPiece& p = info[static_cast<size_t>(k)];
    p = TPiece{};
    const size_t from = static_cast<size_t>(k) * kPieceItems, to = from + kPieceItems;
    for (int s = 0; s < 3; ++s) {
      if (!out[s]) continue;
      bool counted = false;
      for (int r = 0; r < s; ++r) counted |= out[r] && limit[r] == limit[s];
      if (counted) continue;
      int group[3] = {}, members = 0;
      for (int r = s; r < 3; ++r)
        if (out[r] && limit[r] == limit[s]) group[members++] = r;
      // The counters are unrolled into the walk, so that their state stays in registers.
      auto walk = [&](auto&... counter) {
        auto cursor = Items.Cursor(from, std::min(to, limit[s]));
        TKey key{};
        int64_t a, b;
        if (!cursor.Next(key, a, b)) return;
        const TKey first = key;
        do (counter.Add(key), ...);
        while (cursor.Next(key, a, b));
        int m = 0;
        ((p.Count[group[m]] = counter.Steps, p.First[group[m]] = counter.Step(first),
          p.Last[group[m]] = counter.Last, ++m),
         ...);
      };
      using TCounter = TStepCounter<decltype(StepOf(0)), TKey>;
      TCounter c0{StepOf(group[0])};
      if (members == 1) {
        walk(c0);
      } else {
        TCounter c1{StepOf(group[1])};
        if (members == 2) {
          walk(c0, c1);
        } else {
          TCounter c2{StepOf(group[2])};
          walk(c0, c1, c2);
        }
      }
    }
  });
  for (int s = 0; s < 3; ++s) {
    if (!out[s]) continue;
    size_t total = 0;
    bool any = false;
    int64_t last = 0;
    for (size_t k = 0; k < pieces; ++k) {
      TPiece& p = info[k];
      p.Dst[s] = total;
      if (p.Count[s] == 0) continue;
      p.Merge[s] = any && p.First[s] == last;
      total += p.Count[s] - p.Merge[s];
      last = p.Last[s];
      any = true;
    }
    out[s]->SetSize(0);
    out[s]->template Reserve<E>(total);
    out[s]->SetSize(total);
  }
  ParallelFor(static_cast<int64_t>(pieces), [&](int64_t k, int32_t) {
    const TPiece& p = info[static_cast<size_t>(k)];
    const size_t from = static_cast<size_t>(k) * kPieceItems;
    for (int s = 0; s < 3; ++s) {
      // A piece of one step that the pieces before it opened writes nothing.
      if (!out[s] || p.Count[s] == p.Merge[s]) continue;
      const auto step = StepOf(s);
      const size_t to = std::min(from + kPieceItems, limit[s]);
      auto cursor = Items.Cursor(from, to);
      TKey key{};
      int64_t a = 0, b = 0;
      cursor.Next(key, a, b);
      int64_t x = step(key);
      // Items of the step the pieces before ended on go to that entry; a later step follows.
      if (p.Merge[s])
        while (x == p.First[s]) {
          cursor.Next(key, a, b);
          x = step(key);
        }
      TStepMerger<E> merge(out[s]->template data<E>() + p.Dst[s], x);
      merge.Add(x, a, b);
      while (cursor.Next(key, a, b)) merge.Add(step(key), a, b);
      // The items of the pieces after this one at its last step.
      auto after = Items.Cursor(to, limit[s]);
      while (after.Next(key, a, b) && (x = step(key)) == merge.Step) merge.Add(x, a, b);
      merge.Finish();
    }
  });
}

// The weighted records of a staged stream from record `Begin` on, with their times counted from
// record 0 (Times are the stream's PieceTimes) as keys.
template <class Rec>
struct TRecordItems {
  using TKey = uint64_t;
  const Rec* Records;
  const uint64_t* Times;
  size_t Begin;
  struct TCursor {
    const Rec *At, *End;
    uint64_t Time;
    bool Next(uint64_t& key, int64_t& a, int64_t& b) {
      for (; At < End; ++At) {
        Time += At->TimeDist;
        a = WeightA(*At);
        b = WeightB(*At);
        if ((a | b) != 0) {
          key = Time;
          ++At;
          return true;
        }
      }
      return false;
    }
  };
  TCursor Cursor(size_t from, size_t to) const {
    from = std::max(from, Begin);
    if (from >= to) return {Records, Records, 0};
    const size_t k = from / kPieceItems;
    uint64_t t = Times[k];
    for (size_t i = k * kPieceItems + 1; i <= from; ++i) t += Records[i].TimeDist;
    // The walk adds the first record's distance again (the sum wraps back to t).
    return {Records + from, Records + to, t - Records[from].TimeDist};
  }
};

// The photons with a weight at steps floor((t + offset[s]) / 2^level) for each wanted stream s,
// stream s from the records from `begin` to limit[s]; times are the stream's PieceTimes (of these
// records or more), t counts from record 0.
template <class E, class Rec>
void CoarsenRecords(const Rec* rec, const std::vector<uint64_t>& times, int32_t level,
                    const int64_t (&offset)[3], TSteps* (&out)[3], const size_t (&limit)[3],
                    size_t begin = 0) {
  size_t n = 0;
  for (int s = 0; s < 3; ++s)
    if (out[s]) n = std::max(n, limit[s]);
  const TRecordItems<Rec> items{rec, times.data(), begin};
  auto stepOf = [&](int s) {
    return [add = static_cast<uint64_t>(offset[s]), level](uint64_t t) {
      return static_cast<int64_t>((t + add) >> level);
    };
  };
  MergeInPieces<E>(n, items, stepOf, out, limit);
}

// The entries of a coarsened stream, their steps as keys.
template <class E>
struct TEntryItems {
  using TKey = int64_t;
  const E* Entries;
  struct TCursor {
    const E *At, *End;
    bool Next(int64_t& key, int64_t& a, int64_t& b) {
      if (At == End) return false;
      key = At->Index;
      a = At->A;
      b = At->B;
      ++At;
      return true;
    }
  };
  TCursor Cursor(size_t from, size_t to) const {
    return from < to ? TCursor{Entries + from, Entries + to} : TCursor{Entries, Entries};
  }
};

// Steps floor((index + add) / 2) of a coarsened stream into `out`; in place (in and out the same)
// by way of `spare`, which then holds what `in` held before.
template <class E>
void HalveSteps(TSteps& in, int64_t add, TSteps& out, TSteps& spare) {
  if (&in == &out) {
    HalveSteps<E>(in, add, spare, spare);
    in.Swap(spare);
    return;
  }
  auto stepOf = [add](int) { return [add](int64_t index) { return (index + add) >> 1; }; };
  TSteps* outs[3] = {&out, nullptr, nullptr};
  const size_t limit[3] = {in.size(), 0, 0};
  MergeInPieces<E>(in.size(), TEntryItems<E>{in.data<E>()}, stepOf, outs, limit);
}

// The pair pass of the "PairCorrelation" program on the processor, for one task's share of the
// records, as the program counts it: a current photon's partners within one bin add up their
// weights, and the bin takes its products, and their squares, when the window closes. Plain weights
// keep the squares in integers (a window holds far fewer than 2^26 photons), filtered ones in
// doubles added in the program's order. Exact holds the task's 3 integer sums per bin, Sqr its 3
// squares; both start at zero.
template <class Rec, class TSquare>
void CountPairs(const Rec* rec, int64_t n, int64_t first, int64_t last, const uint64_t* ends, int32_t bins,
                const uint16_t* cells, int32_t cellShift, bool squares, int64_t* exact, TSquare* sqr,
                TCorrelationCount& count) {
  const uint64_t longest = ends[bins - 1];
  // Counted here and stored once: the tasks' counts lie side by side, and an increment per photon
  // would pull their cache line from core to core.
  TCorrelationCount own = count;
  for (int64_t i = first; i < last; ++i) {
    const int64_t a = WeightA(rec[i]), b = WeightB(rec[i]);
    if (!CountCurrent(own, a, b)) continue;
    // The open window: its bin (none yet, so that the first partner opens one), the bin's end and
    // its partners' summed weights.
    int32_t g = -1;
    uint64_t end = 0, d = 0;
    int64_t sa = 0, sb = 0;
    auto close = [&] {
      if (g < 0 || (sa | sb) == 0) return;
      const int64_t da = a * sa, db = b * sb, dab = a * sb + b * sa;
      int64_t* e = exact + 3 * g;
      e[0] += da;
      e[1] += db;
      e[2] += dab;
      if (!squares) return;
      TSquare* q = sqr + 3 * g;
      q[0] += static_cast<TSquare>(da) * static_cast<TSquare>(da);
      q[1] += static_cast<TSquare>(db) * static_cast<TSquare>(db);
      q[2] += static_cast<TSquare>(dab) * static_cast<TSquare>(dab);
    };
    for (int64_t j = i + 1; j < n; ++j) {
      d += rec[j].TimeDist;
      if (d > longest) break;
      if (d == 0) [[unlikely]]
        continue;  // a partner at the same time is no pair
      if (d > end) {
        close();
        g = cells[(d - 1) >> cellShift];
        while (ends[g] < d) ++g;
        end = ends[g];
        sa = sb = 0;
      }
      sa += WeightA(rec[j]);
      sb += WeightB(rec[j]);
    }
    close();
  }
  count = own;
}

// The exact bin of every delay from 0 to the longest exact one, found by arithmetic on the delay
// and one look-up, with no search: the cells split each octave of delays into 2^Mantissa equal
// parts (the delays below 2^(Mantissa + 1) one a cell), and a cell holding two bins moves on to
// the second past the first one's end. Delay 0, no pair, goes to a bin of its own past the last.
class TDelayBins {
 public:
  // False when some cell at the finest split tried would hold three bins or more (an axis far
  // narrower than a multi-tau one) or the bins do not fit 16 bits.
  bool Build(const std::vector<uint64_t>& ends) {
    FCells.clear();
    const size_t bins = ends.size();
    if (bins == 0 || bins >= 65535) return false;
    FLongest = ends.back();
    FEnds.assign(ends.begin(), ends.end());
    FEnds.push_back(std::numeric_limits<uint64_t>::max());
    const int32_t top = 63 - __builtin_clzll(FLongest | 1);
    bool fits = false;
    for (FMantissa = 4; FMantissa <= 12; ++FMantissa) {
      const size_t cells = static_cast<size_t>(std::max(top - FMantissa, 0) + 2) << FMantissa;
      FCells.assign(cells, static_cast<uint16_t>(bins));
      fits = true;
      size_t g = 0;
      for (size_t idx = 1; idx < cells && fits; ++idx) {
        const int32_t s = std::max(static_cast<int32_t>(idx >> FMantissa) - 1, 0);
        const uint64_t lo = static_cast<uint64_t>(idx - (static_cast<size_t>(s) << FMantissa)) << s;
        if (lo > FLongest) break;
        const uint64_t hi = std::min(lo + (uint64_t{1} << s) - 1, FLongest);
        while (ends[g] < lo) ++g;
        FCells[idx] = static_cast<uint16_t>(g);
        fits = hi <= ends[g] || g + 1 >= bins || hi <= ends[g + 1];
      }
      if (fits) break;
    }
    if (!fits) {
      FCells.clear();
      return false;
    }
    // Short axes also get a cell per delay: one load instead of the arithmetic.
    FDirect.clear();
    if (FLongest < kDirectDelays) {
      FDirect.resize(FLongest + 1);
      for (uint64_t d = 0; d <= FLongest; ++d) FDirect[d] = static_cast<uint16_t>(View().Of(d));
    }
    return true;
  }
  bool Valid() const { return !FCells.empty(); }
  uint64_t Longest() const { return FLongest; }
  uint32_t Count() const { return static_cast<uint32_t>(FEnds.size()); }  // the bins and delay 0's
  // The look-up in locals of the walk, so that the compiler keeps them in registers beside its stores.
  struct TView {
    const uint16_t* Cells;
    const uint64_t* Ends;
    int32_t Mantissa;
    uint32_t Of(uint64_t d) const {
      const int32_t s = std::max(63 - __builtin_clzll(d | 1), Mantissa) - Mantissa;
      const uint32_t g = Cells[(static_cast<size_t>(s) << Mantissa) + (d >> s)];
      return g + (d > Ends[g]);
    }
  };
  TView View() const { return {FCells.data(), FEnds.data(), FMantissa}; }
  struct TDirectView {
    const uint16_t* Cells;
    uint32_t Of(uint64_t d) const { return Cells[d]; }
  };
  // Empty unless the longest delay is below kDirectDelays.
  bool HasDirect() const { return !FDirect.empty(); }
  TDirectView DirectView() const { return {FDirect.data()}; }

 private:
  static constexpr uint64_t kDirectDelays = 16384;
  std::vector<uint16_t> FCells, FDirect;
  std::vector<uint64_t> FEnds;
  uint64_t FLongest = 0;
  int32_t FMantissa = 0;
};

// CountPairs by delay: every partner goes straight to the bin its delay names, with no branch on
// whether its window ended. The sums are integers, so they are the same in any order, and so are
// plain weights' squares: with them each partner adds (2 R + p) p to its bin, R the products of its
// window before it (reset when the bin changes), which adds up to the window's square; photons of
// many partners, whose windows are long and whose window branch is foreseen, walk window by window. The
// records' times and weights are copied a block of current photons at a time, with their partners after the
// block, into arrays of their own from the worker's scratch, so that the partner walk reads times that need
// no summing and no record layout. Plain weights add one packed word a partner, and with squares a second one
// (TPackedPairs). Filtered weights' squares are doubles whose rounding follows the windows: those go through
// CountPairs.
//
// Plain weights: the three sums of a bin packed in one word of 21, 21 and 22 bits, a partner adding
// the word its own and its current photon's set bits name, and the three squares in a second word
// alike. A partner of products C after its window's products R adds (2 R + C) C to the squares,
// fieldwise; C's fields are 0, 1 or 2, so R C is R masked where C is at least 1 plus R masked where
// it is 2. The words go into the bins' full sums before a field could overflow: a photon of P
// partners adds at most P to a linear field and 4 P^2 to a square's.
struct TPackedPairs {
  static constexpr int64_t kMostPartners = (int64_t{1} << 20) - 1;  // summed P between unpacks
  static constexpr int64_t kMostSquared = (int64_t{1} << 20) - 1;   // summed P^2
  static constexpr uint64_t kField[3] = {0x1FFFFF, uint64_t{0x1FFFFF} << 21, ~uint64_t{0} << 42};
  // What a partner of class c (2 A + B) adds for a current photon of class `current`.
  struct TClass {
    uint64_t Word, Square, AtLeastOne, Two;
  };
  static TClass Class(uint32_t current, uint32_t c) {
    const uint64_t a = current >> 1, b = current & 1, wa = c >> 1, wb = c & 1;
    const uint64_t f[3] = {a & wa, b & wb, (a & wb) + (b & wa)};
    TClass k{0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      k.Word |= f[i] << (21 * i);
      k.Square |= (f[i] * f[i]) << (21 * i);
      k.AtLeastOne |= f[i] >= 1 ? kField[i] : 0;
      k.Two |= f[i] == 2 ? kField[i] : 0;
    }
    return k;
  }
  // The words into the full sums (8 a bin, the squares from the fifth), and the words cleared: two
  // words a bin with squares, without them the linear word alone.
  static void Unpack(uint64_t* packed, size_t bins, bool squares, int64_t* sums) {
    const size_t words = squares ? 2 : 1;
    for (size_t g = 0; g < bins; ++g)
      for (size_t w = 0; w < words; ++w) {
        uint64_t& v = packed[words * g + w];
        int64_t* e = sums + 8 * g + 4 * w;
        e[0] += static_cast<int64_t>(v & 0x1FFFFF);
        e[1] += static_cast<int64_t>((v >> 21) & 0x1FFFFF);
        e[2] += static_cast<int64_t>(v >> 42);
        v = 0;
      }
  }
};

// The end of a block of current photons [from, to) with its partners: the first record after it
// more than `longest` units after its last photon, whose time from record `from` is `lastTime`.
template <class Rec>
int64_t BlockPartnerEnd(const Rec* rec, int64_t n, int64_t from, int64_t to, uint64_t longest, uint64_t& lastTime) {
  uint64_t t = 0;
  int64_t end = to;
  for (int64_t j = from + 1; j < to; ++j) t += rec[j].TimeDist;
  lastTime = t;
  for (; end < n; ++end) {
    t += rec[end].TimeDist;
    if (t - lastTime > longest) break;
  }
  return end;
}
// The times (from the block's first record) and weights of the block's m records and its
// partners, and past them an end that stops every walk: a time no delay reaches, weights 0.
template <class Rec>
void BlockTimesAndWeights(const Rec* rec, int64_t from, size_t m, uint64_t* time, int32_t* wa, int32_t* wb) {
  uint64_t t = 0;
  for (size_t k = 0; k < m; ++k) {
    const Rec& r = rec[from + static_cast<int64_t>(k)];
    if (k > 0) t += r.TimeDist;
    time[k] = t;
    wa[k] = static_cast<int32_t>(WeightA(r));
    wb[k] = static_cast<int32_t>(WeightB(r));
  }
  time[m] = std::numeric_limits<uint64_t>::max();
  wa[m] = wb[m] = 0;
}
// The most partners any of the first `current` photons has within `longest` units, from their
// times (rising, the last one past every delay).
inline int64_t MostPartners(const uint64_t* time, size_t current, uint64_t longest) {
  int64_t most = 0;
  for (size_t i = 0, e = 1; i < current; ++i) {
    e = std::max(e, i + 1);
    while (time[e] - time[i] <= longest) ++e;
    most = std::max(most, static_cast<int64_t>(e - i - 1));
  }
  return most;
}

// Walk(from, to, count) counts the squares of the current photons from `from` to `to` window by
// window: a block whose photons have many partners, whose windows hold many of them, goes there, as
// its packed squares would go into the full sums every few photons.
template <class Rec, class TBinOf, class TWalk>
void CountPairsByDelay(const Rec* rec, int64_t n, int64_t first, int64_t last, uint64_t longest,
                       uint32_t binCount, const TBinOf& bin, bool squares, int64_t* exact, int64_t* sqr,
                       TCorrelationCount& count, const TWalk& Walk) {
  constexpr int64_t kBlock = 2048;
  constexpr int64_t kMostPackedSquares = 128;  // partners a photon: 2 128^2 is far below kMostSquared
  static_assert(2 * kMostPackedSquares * kMostPackedSquares < TPackedPairs::kMostSquared);
  constexpr bool kPlain = std::is_same_v<Rec, TOneCorrPhotonFCS>;
  const uint32_t trash = binCount - 1;
  // Per bin its three sums and, a cache line with them, its three squares; and the packed words (the
  // linear word alone without squares, so that a partner's add needs no scaling of its bin).
  TScratch<int64_t> sums(static_cast<size_t>(binCount) * 8);
  std::fill(sums.begin(), sums.end(), 0);
  TScratch<uint64_t> words(kPlain ? 2 * static_cast<size_t>(binCount) : 0);
  std::fill(words.begin(), words.end(), 0);
  int64_t partners = 0, squared = 0;  // the bounds of the words' fields since they were unpacked
  // Without squares the words' second half is a second copy of the linear words.
  auto unpack = [&] {
    TPackedPairs::Unpack(words.data(), binCount, squares, sums.data());
    if (!squares) TPackedPairs::Unpack(words.data() + binCount, binCount, false, sums.data());
  };
  // What a partner of each class adds for a current photon of each class.
  TPackedPairs::TClass classes[4][4];
  for (uint32_t current = 0; current < 4; ++current)
    for (uint32_t c = 0; c < 4; ++c) classes[current][c] = TPackedPairs::Class(current, c);
  TCorrelationCount own = count;
  for (int64_t from = first; from < last; from += kBlock) {
    const int64_t to = std::min(from + kBlock, last);
    // The block's times from its first record, then the partners up to the longest delay after
    // its last photon.
    uint64_t lastTime = 0;
    const int64_t end = BlockPartnerEnd(rec, n, from, to, longest, lastTime);
    const auto m = static_cast<size_t>(end - from);
    TScratch<uint64_t> time(m + 1);
    TScratch<int32_t> wa(m + 1), wb(m + 1);
    TScratch<uint8_t> set(m + 1);
    BlockTimesAndWeights(rec, from, m, time.data(), wa.data(), wb.data());
    for (size_t k = 0; k <= m; ++k) set[k] = static_cast<uint8_t>(2 * (wa[k] != 0) + (wb[k] != 0));
    // A block whose records all belong to the same streams (one detector, or both streams alike)
    // adds the same word for every partner.
    bool uniform = true;
    for (size_t k = 1; k < m; ++k) uniform &= set[k] == set[0];
    const auto current = static_cast<size_t>(to - from);
    // The most partners a photon of the block has: a block where one could overflow a packed field
    // adds the full sums. Without squares the block's other records bound it far below the fields'
    // room; the walk that counts it costs a fifth of the pass.
    int64_t most = 0;
    if (kPlain) {
      most = static_cast<int64_t>(m) - 1;
      if (squares || 2 * most >= TPackedPairs::kMostPartners) most = MostPartners(time.data(), current, longest);
    }
    const bool packedBlock =
        kPlain && (squares ? most <= kMostPackedSquares : 2 * most < TPackedPairs::kMostPartners);
    if (squares && !packedBlock) {
      Walk(from, to, own);
      continue;
    }
    for (size_t i = 0; i < current; ++i) {
      const int64_t a = wa[i], b = wb[i];
      if (!CountCurrent(own, a, b)) continue;
      const uint64_t t0 = time[i];
      if (packedBlock) {
        const TPackedPairs::TClass* k = classes[set[i]];
        size_t j = i + 1;
        if (!squares && uniform) {
          // Partners in turn into two copies of the words, so that the runs of partners in one bin
          // wait on half as many adds before them.
          const uint64_t word = k[set[i]].Word;
          uint64_t* other = words.data() + binCount;
          for (;; j += 2) {
            const uint64_t d = time[j] - t0;
            if (d > longest) break;
            words[bin.Of(d)] += word;
            const uint64_t e = time[j + 1] - t0;
            if (e > longest) {
              ++j;
              break;
            }
            other[bin.Of(e)] += word;
          }
        } else if (!squares) {
          for (;; ++j) {
            const uint64_t d = time[j] - t0;
            if (d > longest) break;
            words[bin.Of(d)] += k[set[j]].Word;
          }
        } else {
          uint32_t open = trash;
          uint64_t r = 0;
          for (;; ++j) {
            const uint64_t d = time[j] - t0;
            if (d > longest) break;
            const uint32_t g = bin.Of(d);
            r &= -static_cast<uint64_t>(g == open);
            open = g;
            const TPackedPairs::TClass& c = k[set[j]];
            uint64_t* w = words.data() + 2 * static_cast<size_t>(g);
            w[0] += c.Word;
            w[1] += 2 * ((r & c.AtLeastOne) + (r & c.Two)) + c.Square;
            r += c.Word;
          }
        }
        const auto p = static_cast<int64_t>(j - i - 1);
        partners += p;
        squared += p * p;
        if (partners > TPackedPairs::kMostPartners - most ||
            (squares && squared > TPackedPairs::kMostSquared - most * most)) [[unlikely]] {
          unpack();
          partners = squared = 0;
        }
        continue;
      }
      // Filtered weights without squares, or a block too dense for packed fields: the full sums.
      // Squares never come here, so the partners go in turn to a bin's sums and to its squares'
      // places, and runs of partners in one bin wait on half as many adds.
      auto add = [&](int64_t* e, size_t j) {
        const int64_t pa = wa[j], pb = wb[j];
        e[0] += a * pa;
        e[1] += b * pb;
        e[2] += a * pb + b * pa;
      };
      for (size_t j = i + 1;; j += 2) {
        const uint64_t d = time[j] - t0;
        if (d > longest) break;
        add(sums.data() + 8 * static_cast<size_t>(bin.Of(d)), j);
        const uint64_t e = time[j + 1] - t0;
        if (e > longest) break;
        add(sums.data() + 8 * static_cast<size_t>(bin.Of(e)) + 4, j + 1);
      }
    }
  }
  if (kPlain) unpack();
  for (size_t g = 0; g < trash; ++g)
    for (size_t c = 0; c < 3; ++c) {
      const int64_t second = sums[8 * g + 4 + c];
      exact[3 * g + c] += sums[8 * g + c] + (squares ? 0 : second);
      if (squares) sqr[3 * g + c] += second;
    }
  count = own;
}
template <class Rec, class TWalk>
void CountPairsByDelay(const Rec* rec, int64_t n, int64_t first, int64_t last, const TDelayBins& bins,
                       bool squares, int64_t* exact, int64_t* sqr, TCorrelationCount& count,
                       const TWalk& Walk) {
  if (bins.HasDirect())
    CountPairsByDelay(rec, n, first, last, bins.Longest(), bins.Count(), bins.DirectView(), squares, exact,
                      sqr, count, Walk);
  else
    CountPairsByDelay(rec, n, first, last, bins.Longest(), bins.Count(), bins.View(), squares, exact, sqr,
                      count, Walk);
}

// The dense passes are built for the x86-64-v3 processors beside the baseline, the loader
// choosing by the processor; not under ThreadSanitizer, whose run time has not started when the
// loader calls the clones' resolver.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VSK_DENSE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define VSK_NO_CONTRACTION __attribute__((optimize("fp-contract=off")))
#else
#define VSK_DENSE_CLONES
#define VSK_NO_CONTRACTION
#endif

// The dense pair pass of plain weights: where a block's photons meet many partners each, its
// partners' weights are laid out as traces, one cell per time unit, and a current photon reads its
// window sums of a run of equal-width bins from one contiguous row instead of walking its
// partners one by one. The bins' window sums over a run of width W are the traces' sums over W
// units; they lie W phases side by side, phase p holding the windows that start at units p, p + W,
// ..., so that bin k of the run, k W units after the run's first delay, is cell k of the row of
// the photon's phase. The sums are the integers of the pair count, so the curves are the same.
struct TDenseRun {
  uint64_t First = 0, Width = 0;  // the run's first delay and its bins' width
  uint32_t Bin = 0, Bins = 0;     // its first bin and how many
};
struct TDenseRuns {
  static constexpr size_t kMostRuns = 32;
  TDenseRun Run[kMostRuns];
  size_t Count = 0;
  uint32_t Bins = 0;
  uint64_t Longest = 0;
  // False where the bins would make too many runs, or runs wider than a block's traces.
  bool Build(const std::vector<uint64_t>& ends) {
    Count = 0;
    Bins = static_cast<uint32_t>(ends.size());
    Longest = ends.empty() ? 0 : ends.back();
    uint64_t start = 0;
    for (size_t g = 0; g < ends.size(); ++g) {
      const uint64_t w = ends[g] - start;
      if (w == 0 || w > (uint64_t{1} << 16)) return false;
      if (Count > 0 && Run[Count - 1].Width == w) {
        ++Run[Count - 1].Bins;
      } else {
        if (Count == kMostRuns) return false;
        Run[Count++] = {start + 1, w, static_cast<uint32_t>(g), 1};
      }
      start = ends[g];
    }
    return Count > 0;
  }
};

// A photon's products with the window sums of one run, eight bins at a time: the lanes past the
// run's last bin add 0, so the rows need 8 cells of room past their ends.
using TDenseLanes = int32_t __attribute__((vector_size(32)));
constexpr size_t kDenseLanes = 8;
// (By reference: a vector passed by value would change the baseline build's calling convention.)
[[gnu::always_inline]] inline void LoadLanes(TDenseLanes& v, const int32_t* p) {
  std::memcpy(&v, p, sizeof v);
}
[[gnu::always_inline]] inline void AddLanesTo(int64_t* sums, const TDenseLanes& v, int32_t keep) {
  int32_t lanes[kDenseLanes];
  std::memcpy(lanes, &v, sizeof lanes);
  for (int32_t l = 0; l < keep; ++l) sums[l] += lanes[l];
}
// One run's eight bins from bin j of the run (`keep` lanes of them in the run) over a block's
// current photons, row cell at[i] for photon i: the sums in registers, in 32 bits, added into the
// 64-bit sums (6 arrays of `bins`, from the run's bin j) every `flush` photons with a weight,
// before they could pass 2^31.
template <bool kSquares>
[[gnu::always_inline]] inline void CountDenseLanes(const int32_t* ra, const int32_t* rb, const uint32_t* at,
                                                   const int32_t* wa, const int32_t* wb, size_t current,
                                                   int32_t keep, int64_t flush, size_t bins, int64_t* sums) {
  const TDenseLanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
  const TDenseLanes mask = lane < keep;
  for (size_t i = 0; i < current;) {
    TDenseLanes la = {}, lb = {}, lab = {}, qa = {}, qb = {}, qab = {};
    for (int64_t since = 0; i < current && since < flush; ++i) {
      const int32_t a = wa[i], b = wb[i];
      if ((a | b) == 0) continue;
      ++since;
      TDenseLanes sa, sb;
      LoadLanes(sa, ra + at[i]);
      LoadLanes(sb, rb + at[i]);
      sa &= mask;
      sb &= mask;
      // Plain weights are 0 or 1: a product is the window sum or 0, a mask and no multiplication.
      const TDenseLanes ma = TDenseLanes{} - a, mb = TDenseLanes{} - b;
      const TDenseLanes da = sa & ma, db = sb & mb, dab = (sb & ma) + (sa & mb);
      la += da;
      lb += db;
      lab += dab;
      if constexpr (kSquares) {
        qa += da * da;
        qb += db * db;
        qab += dab * dab;
      }
    }
    AddLanesTo(sums, la, keep);
    AddLanesTo(sums + bins, lb, keep);
    AddLanesTo(sums + 2 * bins, lab, keep);
    if constexpr (kSquares) {
      AddLanesTo(sums + 3 * bins, qa, keep);
      AddLanesTo(sums + 4 * bins, qb, keep);
      AddLanesTo(sums + 5 * bins, qab, keep);
    }
  }
}
// One block's current photons against the traces' rows, run by run and eight bins at a time, each
// bin's sums kept in registers over the block: per bin its sums into `sums` (6 arrays of `bins`).
// Rows[r] holds run r's A rows then its B rows, `span` cells a phase. Integers only: both builds
// count alike.
VSK_DENSE_CLONES
void CountDenseBlock(const TDenseRuns& runs, int32_t* const* rows, const size_t* spans, const uint64_t* time,
                     const int32_t* wa, const int32_t* wb, size_t current, bool squares, int64_t flush,
                     int64_t* sums, TCorrelationCount& count) {
  const size_t bins = runs.Bins;
  // Counted here and stored once: the shares' counts lie side by side.
  TCorrelationCount own = count;
  for (size_t i = 0; i < current; ++i) CountCurrent(own, wa[i], wb[i]);
  count = own;
  TScratch<uint32_t> at(current);
  for (size_t r = 0; r < runs.Count; ++r) {
    const TDenseRun& run = runs.Run[r];
    // The run's width as a shift where it is a power of two (every run of a multi-tau axis).
    const int32_t shift = PowerOfTwo(static_cast<int64_t>(run.Width)) ? Log2(static_cast<int64_t>(run.Width)) : -1;
    for (size_t i = 0; i < current; ++i) {
      const uint64_t base = time[i] + run.First;
      const uint64_t phase = shift >= 0 ? base & (run.Width - 1) : base % run.Width;
      const uint64_t cell = shift >= 0 ? base >> shift : base / run.Width;
      at[i] = static_cast<uint32_t>(static_cast<size_t>(phase) * spans[r] + static_cast<size_t>(cell));
    }
    const int32_t* ra = rows[r];
    const int32_t* rb = rows[r] + run.Width * spans[r];
    for (uint32_t j = 0; j < run.Bins; j += kDenseLanes) {
      const auto keep = static_cast<int32_t>(std::min<uint32_t>(kDenseLanes, run.Bins - j));
      int64_t* s = sums + run.Bin + j;
      if (squares)
        CountDenseLanes<true>(ra + j, rb + j, at.data(), wa, wb, current, keep, flush, bins, s);
      else
        CountDenseLanes<false>(ra + j, rb + j, at.data(), wa, wb, current, keep, flush, bins, s);
    }
  }
}

// The pair pass of plain weights for the current photons from `first` to `last`, block by block:
// dense where a block's photons meet partners enough for the rows to pay, else by `Sparse(from,
// to, count)`. Adds to exact (3 a bin) and, with squares, sqr.
template <class TSparse>
void CountPairsDense(const TOneCorrPhotonFCS* rec, int64_t n, int64_t first, int64_t last, const TDenseRuns& runs,
                     bool squares, int64_t* exact, int64_t* sqr, TCorrelationCount& count,
                     const TSparse& Sparse) {
  constexpr int64_t kBlock = 2048;
  // The traces of a block span at most this many units (its photons' times and the longest delay).
  constexpr uint64_t kMostUnits = uint64_t{1} << 16;
  // The largest window sum a photon may have: four times its square stays below 2^31.
  constexpr int64_t kMostPartners = 20000;
  const uint64_t longest = runs.Longest;
  const size_t bins = runs.Bins;
  TScratch<int64_t> sums(6 * bins);
  std::fill(sums.begin(), sums.end(), 0);
  for (int64_t from = first; from < last; from += kBlock) {
    const int64_t to = std::min(from + kBlock, last);
    uint64_t lastTime = 0;
    const int64_t end = BlockPartnerEnd(rec, n, from, to, longest, lastTime);
    const auto m = static_cast<size_t>(end - from);
    const uint64_t units = lastTime + longest + 1;
    // A photon's partners on average: the rows cost about a cell of every bin a photon.
    const double partners = static_cast<double>(m) * static_cast<double>(longest) / static_cast<double>(units);
    if (units > kMostUnits || 4 * partners < static_cast<double>(bins)) {
      Sparse(from, to, count);
      continue;
    }
    const auto u = static_cast<size_t>(units);
    TScratch<uint64_t> time(m + 1);
    TScratch<int32_t> wa(m + 1), wb(m + 1);
    BlockTimesAndWeights(rec, from, m, time.data(), wa.data(), wb.data());
    // The prefix sums of the partners' weights, of A from cell 0 and of B from cell u + 1.
    TScratch<int32_t> prefix(2 * (u + 1));
    std::fill(prefix.begin(), prefix.end(), 0);
    for (size_t k = 0; k < m; ++k) {
      prefix[time[k] + 1] += wa[k];
      prefix[u + 1 + time[k] + 1] += wb[k];
    }
    const auto current = static_cast<size_t>(to - from);
    // The most partners a photon has: at most the block's other records, else counted.
    auto most = static_cast<int64_t>(m) - 1;
    if (most > kMostPartners) most = MostPartners(time.data(), current, longest);
    if (most > kMostPartners) {
      Sparse(from, to, count);
      continue;
    }
    for (size_t c = 0; c < u; ++c) {
      prefix[c + 1] += prefix[c];
      prefix[u + 1 + c + 1] += prefix[u + 1 + c];
    }
    // Each run's rows: for phase p and cell j the window of `Width` units from unit j Width + p.
    int32_t* rowOf[TDenseRuns::kMostRuns];
    size_t spans[TDenseRuns::kMostRuns];
    size_t cells = 0;
    for (size_t r = 0; r < runs.Count; ++r) cells += 2 * static_cast<size_t>(runs.Run[r].Width) * (u / runs.Run[r].Width + 1);
    TScratch<int32_t> rows(cells + kDenseLanes);
    size_t at = 0;
    for (size_t r = 0; r < runs.Count; ++r) {
      const auto w = static_cast<size_t>(runs.Run[r].Width);
      const size_t span = u / w + 1;
      rowOf[r] = rows.data() + at;
      spans[r] = span;
      for (size_t side = 0; side < 2; ++side) {
        const int32_t* p = prefix.data() + side * (u + 1);
        for (size_t phase = 0; phase < w; ++phase) {
          int32_t* row = rows.data() + at + (side * w + phase) * span;
          for (size_t j = 0; j < span; ++j) {
            const size_t unit = j * w + phase;
            row[j] = unit + w <= u ? p[unit + w] - p[unit] : 0;
          }
        }
      }
      at += 2 * w * span;
    }
    const int64_t largest = 4 * most * most + 2 * most + 1;
    const int64_t flush = std::max<int64_t>(1, std::numeric_limits<int32_t>::max() / largest);
    CountDenseBlock(runs, rowOf, spans, time.data(), wa.data(), wb.data(), current, squares, flush, sums.data(),
                    count);
  }
  for (size_t g = 0; g < bins; ++g) {
    exact[3 * g] += sums[g];
    exact[3 * g + 1] += sums[bins + g];
    exact[3 * g + 2] += sums[2 * bins + g];
    if (!squares) continue;
    sqr[3 * g] += sums[3 * bins + g];
    sqr[3 * g + 1] += sums[4 * bins + g];
    sqr[3 * g + 2] += sums[5 * bins + g];
  }
}

// One share of the pair pass on the processor: by delay wherever that gives the same sums (every
// case but filtered weights' squares), else window by window. Squares go to sqr (plain weights) or
// weightedSqr (filtered ones).
void CountPairShare(const void* records, bool fcs, int64_t n, int64_t first, int64_t last,
                    const std::vector<uint64_t>& ends, const TDelayBins& byDelay, const uint16_t* cells,
                    int32_t cellShift, bool squares, int64_t* exact, int64_t* sqr, double* weightedSqr,
                    TCorrelationCount& count) {
  const auto bins = static_cast<int32_t>(ends.size());
  if (fcs) {
    const auto* rec = static_cast<const TOneCorrPhotonFCS*>(records);
    auto walk = [&](int64_t from, int64_t to, TCorrelationCount& c) {
      CountPairs(rec, n, from, to, ends.data(), bins, cells, cellShift, true, exact, sqr, c);
    };
    auto sparse = [&](int64_t from, int64_t to, TCorrelationCount& c) {
      if (byDelay.Valid())
        CountPairsByDelay(rec, n, from, to, byDelay, squares, exact, sqr, c, walk);
      else
        CountPairs(rec, n, from, to, ends.data(), bins, cells, cellShift, squares, exact, sqr, c);
    };
    TDenseRuns runs;
    if (runs.Build(ends))
      CountPairsDense(rec, n, first, last, runs, squares, exact, sqr, count, sparse);
    else
      sparse(first, last, count);
    return;
  }
  const auto* rec = static_cast<const TOneCorrPhotonFLCS*>(records);
  if (byDelay.Valid() && !squares)
    CountPairsByDelay(rec, n, first, last, byDelay, false, exact, nullptr, count,
                      [](int64_t, int64_t, TCorrelationCount&) {});
  else
    CountPairs(rec, n, first, last, ends.data(), bins, cells, cellShift, squares, exact, weightedSqr, count);
}

// Dense pieces of CountCoarse's work item: the partner steps that a piece of current steps meets
// are laid out one cell per step, their weights as doubles, so that a current step adds its
// products with the group's consecutive lags four lanes at a time. Every slot takes the same
// additions in the same order as the partner walk (a missing partner step adds 0), and its squares
// are the same roundings of the same products; the linear sums are summed as doubles within a
// piece only where every partial sum stays an exact integer, and added to the slot's integers.
using TCoarseLanes = double __attribute__((vector_size(32)));
constexpr int32_t kCoarseLanes = 4;
struct TCoarseSums {
  int64_t SumA[kGroupBins] = {}, SumB[kGroupBins] = {}, SumAB[kGroupBins] = {};
  double SqrA[kGroupBins] = {}, SqrB[kGroupBins] = {}, SqrAB[kGroupBins] = {};
};
// (By reference: a vector passed by value would change the baseline build's calling convention.)
[[gnu::always_inline]] inline void LoadLanes(TCoarseLanes& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}
[[gnu::always_inline]] inline void StoreLanes(double* p, const TCoarseLanes& v) {
  std::memcpy(p, &v, sizeof v);
}
// Current steps [from, to) against the partner cells `wa`, `wb` from partner step `low` on; sums
// and squares of the group's lags added to `sums`.
// Without multiply-add contraction: a fused square and sum would round once where the walk
// rounds twice.
template <class E, bool kSquares>
VSK_DENSE_CLONES VSK_NO_CONTRACTION
void CountCoarseDense(const E* current, int64_t from, int64_t to, int64_t lag, int32_t group, int64_t low,
                      const double* wa, const double* wb, TCoarseSums& sums, TCorrelationCount& own) {
  TCorrelationCount counted = own;  // counted in registers, stored once
  for (int64_t i = from; i < to; ++i) CountCurrent(counted, current[i].A, current[i].B);
  own = counted;
  // Four lags at a time over all the piece's current steps, their sums held in registers: each
  // slot still adds the steps in their order. (The sums have room for the lanes past the group.)
  static_assert(kGroupBins % kCoarseLanes == 0);
  for (int32_t at = 0; at < group; at += kCoarseLanes) {
    TCoarseLanes la = {}, lb = {}, lab = {}, qa, qb, qab;
    LoadLanes(qa, sums.SqrA + at);
    LoadLanes(qb, sums.SqrB + at);
    LoadLanes(qab, sums.SqrAB + at);
    for (int64_t i = from; i < to; ++i) {
      const int64_t ia = current[i].A, ib = current[i].B;
      if ((ia | ib) == 0) continue;
      const double a = static_cast<double>(ia), b = static_cast<double>(ib);
      const size_t base = static_cast<size_t>(current[i].Index + lag - low) + static_cast<size_t>(at);
      TCoarseLanes pa, pb;
      LoadLanes(pa, wa + base);
      LoadLanes(pb, wb + base);
      const TCoarseLanes da = pa * a, db = pb * b, dab = pb * a + pa * b;
      la += da;
      lb += db;
      lab += dab;
      if constexpr (kSquares) {
        // Apart, so that no compiler fuses a square and its sum.
        const TCoarseLanes sa = da * da, sb = db * db, sab = dab * dab;
        qa += sa;
        qb += sb;
        qab += sab;
      }
    }
    alignas(32) double lin[3][kCoarseLanes], sqr[3][kCoarseLanes];
    StoreLanes(lin[0], la);
    StoreLanes(lin[1], lb);
    StoreLanes(lin[2], lab);
    StoreLanes(sqr[0], qa);
    StoreLanes(sqr[1], qb);
    StoreLanes(sqr[2], qab);
    for (int32_t s = 0; s < kCoarseLanes && at + s < group; ++s) {
      sums.SumA[at + s] += static_cast<int64_t>(lin[0][s]);
      sums.SumB[at + s] += static_cast<int64_t>(lin[1][s]);
      sums.SumAB[at + s] += static_cast<int64_t>(lin[2][s]);
      sums.SqrA[at + s] = sqr[0][s], sums.SqrB[at + s] = sqr[1][s], sums.SqrAB[at + s] = sqr[2][s];
    }
  }
}

// The "CoarseCorrelation" program's work item (entry, task) on the processor, in the program's
// order: the task's share of the entry's current steps meets the partner steps of the entry's
// consecutive lags, and the sums and counts go to the slots the program writes. Without kSquares
// the squares are left at 0 (a run without squares clears them). Pieces of current steps whose
// partner steps lie close together go through CountCoarseDense, the others walk their partners.
template <class E, bool kSquares>
void CountCoarse(const E* currentAll, const E* partnersAll, const TCoarseBin& bin,
                 int64_t task, int64_t tasks, size_t points, double f2, TCorrelationPoint* results,
                 TCorrelationCount* counts) {
  const E* current = currentAll + bin.CurrentFirst;
  const E* partners = partnersAll + bin.PartnerFirst;
  const int64_t n = bin.CurrentCount, m = bin.PartnerCount, lag = bin.Lag;
  const int32_t group = bin.Bins;
  const int64_t share = n / tasks;
  const int64_t first = task * share;
  const int64_t last = task == tasks - 1 ? n : first + share;
  TCoarseSums sums;
  int64_t* sumA = sums.SumA;
  int64_t* sumB = sums.SumB;
  int64_t* sumAB = sums.SumAB;
  double* sqrA = sums.SqrA;
  double* sqrB = sums.SqrB;
  double* sqrAB = sums.SqrAB;
  TCorrelationCount own{};
  int64_t p = m;
  if (first < last) {
    const int64_t target = current[first].Index + lag;
    p = std::lower_bound(partners, partners + m, target,
                         [](const E& e, int64_t t) { return e.Index < t; }) -
        partners;
  }
  auto walk = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
      const int64_t a = current[i].A, b = current[i].B;
      if (!CountCurrent(own, a, b)) continue;
      const int64_t from = current[i].Index + lag;
      while (p < m && partners[p].Index < from) ++p;
      for (int64_t k = p; k < m && partners[k].Index < from + group; ++k) {
        const auto s = static_cast<size_t>(partners[k].Index - from);
        const int64_t wa = partners[k].A, wb = partners[k].B;
        const int64_t pa = wa * a, pb = wb * b, pab = wb * a + wa * b;
        sumA[s] += pa;
        sumB[s] += pb;
        sumAB[s] += pab;
        if constexpr (kSquares) {
          sqrA[s] += static_cast<double>(pa) * static_cast<double>(pa);
          sqrB[s] += static_cast<double>(pb) * static_cast<double>(pb);
          sqrAB[s] += static_cast<double>(pab) * static_cast<double>(pab);
        }
      }
    }
  };
  // A piece goes dense where its partner cells are at most a few per current step, and where every
  // product and every partial sum of the piece is an integer that a double holds exactly.
  constexpr int64_t kPiece = 1024, kCellsPerStep = 4;
  constexpr double kExact = 9007199254740992.0;  // 2^53
  for (int64_t from = first; from < last;) {
    const int64_t to = std::min(from + kPiece, last);
    const int64_t low = current[from].Index + lag, high = current[to - 1].Index + lag + group;
    const int64_t cells = high - low;
    if (cells > kCellsPerStep * (to - from) + 64) {
      walk(from, to);
      from = to;
      continue;
    }
    while (p < m && partners[p].Index < low) ++p;
    const auto room = static_cast<size_t>(cells + kCoarseLanes + kGroupBins);
    TScratch<double> wa(room), wb(room);
    std::fill(wa.begin(), wa.end(), 0.0);
    std::fill(wb.begin(), wb.end(), 0.0);
    double most = 0, summed = 0;
    for (int64_t k = p; k < m && partners[k].Index < high; ++k) {
      const auto at = static_cast<size_t>(partners[k].Index - low);
      wa[at] = static_cast<double>(partners[k].A);
      wb[at] = static_cast<double>(partners[k].B);
      most = std::max(most, std::abs(wa[at]) + std::abs(wb[at]));
    }
    for (int64_t i = from; i < to; ++i)
      summed += std::abs(static_cast<double>(current[i].A)) + std::abs(static_cast<double>(current[i].B));
    if (summed * most >= kExact) {
      walk(from, to);
    } else {
      CountCoarseDense<E, kSquares>(current, from, to, lag, group, low, wa.data(), wb.data(), sums, own);
    }
    from = to;
  }
  const double f4 = f2 * f2;
  for (int32_t s = 0; s < group; ++s) {
    const size_t slot = static_cast<size_t>(bin.Slot + s) + static_cast<size_t>(task) * points;
    results[slot] = {static_cast<double>(sumA[s]) / f2,
                     static_cast<double>(sumB[s]) / f2,
                     static_cast<double>(sumAB[s]) / f2,
                     sqrA[s] / f4,
                     sqrB[s] / f4,
                     sqrAB[s] / f4};
    counts[slot] = own;
  }
}
template <class E>
void CountCoarse(bool squares, const E* current, const E* partners, const TCoarseBin& bin, int64_t task,
                 int64_t tasks, size_t points, double f2, TCorrelationPoint* results,
                 TCorrelationCount* counts) {
  (squares ? CountCoarse<E, true> : CountCoarse<E, false>)(current, partners, bin, task, tasks, points, f2,
                                                           results, counts);
}

// --- the fine cascades in segments of time ------------------------------------------------------
//
// The cascades of a run follow one another, each from the streams of the one before, and every one
// of them is a few loops on the pool that end together: some hundred hand-overs a run, each waiting
// for its slowest piece, which on a core shared with other work waits for that core. The fine
// cascades, whose lags are short, are counted instead in segments of the run's time that the pool
// takes one by one, each on one thread from its own records: its current photons those of its time,
// its partners those from its start to a fine cascade's reach beyond its end. Its steps are those of
// the run's grid, and a segment's length is a power of two at least the widest fine step, so that no
// current step of a fine cascade lies in two segments: every pair of steps the run counts is counted
// once, by the segment of its current step, with the same partner step. The linear sums and counts are
// the run's to the last bit, and so the squares of plain weights; those of filtered weights are added
// in another order, to their rounding. A segment's streams are a few hundred kilobytes and stay in the
// core's caches from one cascade to the next; the coarse cascades go on from the first streams the
// segments leave them, which are short, instead of walking the records again.

// The segments of a run's time: segment k holds the records from Begin[k] to Begin[k + 1], those of
// the times k 2^Shift to (k + 1) 2^Shift. The first Current segments hold the current photons (those
// before the run's leading limit), and their partners are the records from Begin[k] to End[k], which
// reach Reach units beyond the segment. Where coarse cascades follow, every segment also hands them
// its part of their first streams at Level, the last fine one: its current steps, and its records'
// steps on the grid of offset Offset, the shifted stream whose halvings give the coarse cascades'
// partner steps; each part at most Room entries.
struct TSegments {
  int32_t Shift = 0, Level = 0;
  uint64_t Reach = 0;
  size_t Fine = 0;  // the bins from the first coarsened one to this one are counted in segments
  int64_t Offset = -1;
  size_t Current = 0, Room = 0;
  std::vector<size_t> Begin, End;
  std::vector<uint64_t> BeginTime;
  size_t Count() const { return Begin.empty() ? 0 : Begin.size() - 1; }
};

// The offset of a shifted stream for the cascades of the plan from bin h on, from their level
// `level`: one that agrees with the shifts of as many of the following cascades as it can (the
// partner steps of a cascade at level l come from its halving at level l - 1 where the shift agrees
// with the offset below 2^(l - 1)); -1 when no cascade of that level follows.
int64_t AgreeingOffset(const std::vector<TCorrelationBinPlan>& plan, size_t h, int32_t level) {
  int64_t agreeing = -1;
  for (; h < plan.size() && plan[h].Level == level; ++level) {
    const int64_t offset = plan[h].Shift % (int64_t{1} << (level - 1));
    if (agreeing >= 0 && (offset - agreeing) % (int64_t{1} << (level - 2)) != 0) break;
    agreeing = offset;
    while (h < plan.size() && plan[h].Level == level) ++h;
  }
  return agreeing;
}

// The segment length and the fine bins of a plan for `n` records over `duration` units, `records`
// records a segment on average: no fine bin reaches beyond an eighth of a segment past its end, so
// that a segment's partners are at most an eighth more than its current photons. Fine is 0 when no
// bin is fine or the run would be one segment.
TSegments SegmentPlan(const std::vector<TCorrelationBinPlan>& plan, size_t exactBins, size_t n,
                      uint64_t duration, uint64_t leadingDuration, int64_t records) {
  TSegments s;
  if (records <= 0 || n < 2 || exactBins >= plan.size()) return s;
  const double span = static_cast<double>(records) * static_cast<double>(duration) / static_cast<double>(n);
  while (s.Shift < 62 && static_cast<double>(uint64_t{1} << s.Shift) < span) ++s.Shift;
  const uint64_t length = uint64_t{1} << s.Shift;
  // A level is counted in segments whole or not at all; the levels rise along the plan.
  size_t fine = exactBins;
  uint64_t reach = 0;
  for (size_t g = exactBins; g < plan.size();) {
    const int32_t c = plan[g].Level;
    uint64_t r = 0;
    bool fits = c < 62;
    size_t e = g;
    for (; e < plan.size() && plan[e].Level == c; ++e)
      if (fits && plan[e].Lag + 1 <= (int64_t{1} << (61 - c)))
        r = std::max(r, static_cast<uint64_t>(plan[e].Lag + 1) << c);
      else
        fits = false;
    if (!fits || r > length / 8) break;
    reach = std::max(reach, r);
    fine = g = e;
  }
  if (fine == exactBins || (leadingDuration >> s.Shift) == 0) return s;
  s.Fine = fine;
  s.Reach = reach;
  s.Level = plan[fine - 1].Level;
  s.Room = (size_t{1} << (s.Shift - s.Level)) + 2;
  // The coarse cascades' shifted stream. The next level reaches beyond an eighth of a segment, so a
  // part holds fewer than 16 times that level's last lag in entries; a room beyond 2^16 entries (a
  // plan of thousands of points a cascade) is not kept, and the coarse cascades walk the records.
  if (fine < plan.size() && s.Room <= (size_t{1} << 16)) s.Offset = AgreeingOffset(plan, fine, plan[fine].Level);
  return s;
}

// Where the segments begin and where their partners end: one walk over the records' pieces of
// kPieceItems, side by side on the pool, from their PieceTimes. The segments run to the last current
// record's (at leadingEnd) or, where coarse cascades follow, to the last record's.
template <class Rec>
void FindSegments(const Rec* rec, size_t n, const std::vector<uint64_t>& times,
                  uint64_t leadingEnd, TSegments& s) {
  s.Current = static_cast<size_t>(leadingEnd >> s.Shift) + 1;
  const size_t count = s.Offset >= 0 ? static_cast<size_t>(times.back() >> s.Shift) + 1 : s.Current;
  s.Begin.assign(count + 1, n);
  s.BeginTime.assign(count + 1, 0);
  s.End.assign(s.Current, n);
  s.Begin[0] = 0;
  const uint64_t reach = s.Reach;
  const int32_t shift = s.Shift;
  const auto segments = static_cast<int64_t>(count), current = static_cast<int64_t>(s.Current);
  // Past the last segment's partners, and past the segments' ends, no piece has anything to say.
  const uint64_t last = s.Offset >= 0 ? UINT64_MAX : (static_cast<uint64_t>(s.Current) << shift) + reach;
  const size_t pieces = (n + kPieceItems - 1) / kPieceItems;
  ParallelFor(static_cast<int64_t>(pieces), [&](int64_t p, int32_t) {
    const size_t from = static_cast<size_t>(p) * kPieceItems, to = std::min(from + kPieceItems, n);
    uint64_t t = times[static_cast<size_t>(p)];
    if (from > 0 && t - rec[from].TimeDist > last) return;
    // The segment the record before began in, and the segment whose partners it ends.
    auto segment = [shift](uint64_t time) { return static_cast<int64_t>(time >> shift); };
    auto ending = [shift, reach](uint64_t time) {
      return time < reach ? int64_t{-1} : static_cast<int64_t>((time - reach) >> shift);
    };
    int64_t before = 0, ended = -1;
    if (from > 0) {
      const uint64_t previous = t - rec[from].TimeDist;
      before = segment(previous);
      ended = ending(previous);
    }
    for (size_t i = from; i < to; ++i) {
      if (i > from) t += rec[i].TimeDist;
      if (segment(t) != before) {
        const int64_t now = segment(t);
        for (int64_t k = before + 1; k <= std::min(now, segments); ++k) {
          s.Begin[static_cast<size_t>(k)] = i;
          s.BeginTime[static_cast<size_t>(k)] = t;
        }
        before = now;
      }
      if (ending(t) != ended) {
        const int64_t now = ending(t);
        // Segment k - 1's partners end where the reach passes segment k's start.
        for (int64_t k = std::max<int64_t>(ended + 1, 1); k <= std::min(now, current); ++k)
          s.End[static_cast<size_t>(k - 1)] = i;
        ended = now;
        if (now >= current && before >= segments) break;
      }
    }
  });
}

// The time of record i from record 0, from the PieceTimes of the records.
template <class Rec>
uint64_t RecordTime(const Rec* rec, const std::vector<uint64_t>& times, size_t i) {
  const size_t piece = i / kPieceItems;
  uint64_t t = times[piece];
  for (size_t j = piece * kPieceItems + 1; j <= i; ++j) t += rec[j].TimeDist;
  return t;
}
uint64_t RecordTime(const void* records, size_t recordSize, const std::vector<uint64_t>& times, size_t i) {
  if (recordSize == sizeof(TOneCorrPhotonFCS))
    return RecordTime(static_cast<const TOneCorrPhotonFCS*>(records), times, i);
  return RecordTime(static_cast<const TOneCorrPhotonFLCS*>(records), times, i);
}

// Steps floor((t + offset) / 2^level) of the weighted records from `begin` to `end`, the record at
// `begin` timed `time` on the run's grid; their number.
template <class E, class Rec>
size_t CoarsenSpan(const Rec* rec, size_t begin, size_t end, uint64_t time, int32_t level, int64_t offset,
                   E* out) {
  size_t i = begin;
  for (; i < end; ++i) {
    if (i > begin) time += rec[i].TimeDist;
    if ((WeightA(rec[i]) | WeightB(rec[i])) != 0) break;
  }
  if (i >= end) return 0;
  const auto add = static_cast<uint64_t>(offset);
  TStepMerger<E> merge(out, static_cast<int64_t>((time + add) >> level));
  merge.Add(merge.Step, WeightA(rec[i]), WeightB(rec[i]));
  for (++i; i < end; ++i) {
    time += rec[i].TimeDist;
    const int64_t a = WeightA(rec[i]), b = WeightB(rec[i]);
    if ((a | b) == 0) continue;
    merge.Add(static_cast<int64_t>((time + add) >> level), a, b);
  }
  return merge.Finish();
}

// Steps floor((index + add) / 2^shift) of `count` entries; their number.
template <class E>
size_t RebinSteps(const E* in, size_t count, int64_t add, int32_t shift, E* out) {
  if (count == 0) return 0;
  TStepMerger<E> merge(out, (in[0].Index + add) >> shift);
  for (size_t i = 0; i < count; ++i) merge.Add((in[i].Index + add) >> shift, in[i].A, in[i].B);
  return merge.Finish();
}

// Segment k's fine cascades on the calling thread: the bins from `first` to s.Fine of the plan into
// results and counts (one slot per bin from `first`), as CountCoarse counts them with one work item;
// where coarse cascades follow, its part of their first streams into `steps` and `shifted` (s.Room
// entries each), their numbers into stepCount and shiftedCount.
template <class E, class Rec>
void CountSegment(const Rec* rec, size_t leading, const TSegments& s, size_t k,
                  const std::vector<TCorrelationBinPlan>& plan, size_t first, bool squares, double f2,
                  TCorrelationPoint* results, TCorrelationCount* counts, E* steps, size_t& stepCount, E* shifted,
                  size_t& shiftedCount) {
  const size_t begin = s.Begin[k];
  const uint64_t time = s.BeginTime[k];
  stepCount = shiftedCount = 0;
  if (s.Offset >= 0)
    shiftedCount = CoarsenSpan(rec, begin, s.Begin[k + 1], time, s.Level, s.Offset, shifted);
  const size_t currentEnd = k < s.Current ? std::min(s.Begin[k + 1], leading) : begin;
  if (currentEnd <= begin) return;
  const size_t end = std::max(s.End[k], currentEnd);
  const size_t points = s.Fine - first;
  TScratch<E> current(currentEnd - begin + 1), currentNext(currentEnd - begin + 1);
  TScratch<E> partner(end - begin + 1), ownShifted(end - begin + 1), shiftedNext(end - begin + 1);
  E* cur = current.data();
  E* curSpare = currentNext.data();
  E* par = partner.data();
  E* sh = ownShifted.data();
  E* shSpare = shiftedNext.data();
  size_t curCount = 0, parCount = 0, shCount = 0;
  int32_t curLevel = -1, shLevel = -1;
  int64_t shOffset = 0;
  for (size_t g = first; g < s.Fine;) {
    const int32_t c = plan[g].Level;
    const int64_t v = plan[g].Shift;
    size_t groupEnd = g;
    while (groupEnd < s.Fine && plan[groupEnd].Level == c && plan[groupEnd].Shift == v) ++groupEnd;
    if (curLevel < 0) {
      curCount = CoarsenSpan(rec, begin, currentEnd, time, c, 0, cur);
    } else if (curLevel < c) {
      curCount = RebinSteps(cur, curCount, 0, c - curLevel, curSpare);
      std::swap(cur, curSpare);
    }
    curLevel = c;
    // The partner steps as the whole run's cascades find them: from a shifted stream at half the
    // width whose offset agrees with the cascade's shift below that width, else from the records
    // together with the shifted stream that agrees with as many of the following cascades as can.
    const int64_t half = int64_t{1} << (c - 1);
    if (shLevel >= 0 && shLevel <= c - 1 && (v - shOffset) % half == 0) {
      if (shLevel < c - 1) {
        shCount = RebinSteps(sh, shCount, 0, c - 1 - shLevel, shSpare);
        std::swap(sh, shSpare);
        shLevel = c - 1;
      }
      parCount = RebinSteps(sh, shCount, (v - shOffset) / half, 1, par);
    } else {
      parCount = CoarsenSpan(rec, begin, end, time, c, v, par);
      const int64_t nextOffset = AgreeingOffset(plan, groupEnd, c + 1);
      shLevel = -1;
      if (nextOffset >= 0) {
        shCount = CoarsenSpan(rec, begin, end, time, c, nextOffset, sh);
        shLevel = c;
        shOffset = nextOffset;
      }
    }
    for (size_t h = g; h < groupEnd;) {
      size_t last = h + 1;
      while (last < groupEnd && last - h < static_cast<size_t>(kGroupBins) && plan[last].Lag == plan[last - 1].Lag + 1)
        ++last;
      const TCoarseBin bin{plan[h].Lag,           0, static_cast<int64_t>(curCount), 0, static_cast<int64_t>(parCount),
                           static_cast<int32_t>(h - first), static_cast<int32_t>(last - h)};
      CountCoarse(squares, cur, par, bin, 0, 1, points, f2, results, counts);
      h = last;
    }
    g = groupEnd;
  }
  if (s.Offset >= 0) {
    std::memcpy(steps, cur, curCount * sizeof(E));
    stepCount = curCount;
  }
}

// The segments' parts of a stream, each at the start of its room of `room` entries, moved together
// into one stream of rising steps: a step on both sides of a segment's start is summed into one.
template <class E>
void StitchSegments(TSteps& stream, size_t room, const std::vector<size_t>& counts) {
  E* d = stream.data<E>();
  size_t total = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    const E* part = d + k * room;
    size_t i = 0;
    if (counts[k] > 0 && total > 0 && d[total - 1].Index == part[0].Index) {
      d[total - 1].A += part[0].A;
      d[total - 1].B += part[0].B;
      i = 1;
    }
    if (counts[k] > i) std::memmove(d + total, part + i, (counts[k] - i) * sizeof(E));
    total += counts[k] - i;
  }
  stream.SetSize(total);
}
}  // namespace

std::vector<TCorrelationBinPlan> CorrelationBinPlan(const std::vector<int64_t>& widths, int64_t coarseWidth) {
  std::vector<TCorrelationBinPlan> plan(widths.size());
  size_t exact = 0;
  for (size_t g = 0; g < widths.size(); ++g)
    if (!(widths[g] >= 2 && PowerOfTwo(widths[g]) && widths[g] >= coarseWidth)) exact = g + 1;
  int64_t tau0 = 0;
  for (size_t g = 0; g < widths.size(); ++g) {
    const int64_t w = widths[g];
    if (g >= exact) {
      // The partners of the current step q lie at q + Lag on the shifted grid: the delays from
      // (Lag - 1) W - Shift to (Lag + 1) W - Shift, weighted as a triangle centred on the bin's
      // centre tau0 + W / 2.
      const int64_t h = tau0 + w / 2;
      const int64_t v = w - h % w;
      plan[g] = {Log2(w), v, (h + v) / w};
    }
    tau0 += w;
  }
  return plan;
}

int64_t AutomaticCoarseWidth(int64_t records, uint64_t duration) {
  if (records < 2) return std::numeric_limits<int64_t>::max();
  const double target = 2.0 * static_cast<double>(duration) / static_cast<double>(records);
  int64_t w = 2;
  while (static_cast<double>(w) < target && w < (int64_t{1} << 62)) w *= 2;
  return w;
}

struct TCorrelationKernel::TImpl {
  TCLDevice* Device = nullptr;
  std::unique_ptr<TCLContext> Context;
  std::unique_ptr<TCLCommandQueue> Queue;
  std::unique_ptr<TCLProgram> Program;
  std::unique_ptr<TCLKernel> Kernel, PairKernel, CoarseKernel;
  std::unique_ptr<TCLBuffer> Results, Counts, Widths, Settings, Photons, Ends, Cells, PairArgs, Bins;
  size_t PhotonCapacity = 0, RecordSize = 0, Points = 0, Partitions = 0;
  std::vector<int64_t> WidthHost;
  std::vector<TCorrelationPoint> ResultHost;
  std::vector<TCorrelationCount> CountHost;
  std::vector<int64_t> Exact;
  std::vector<TCheckpoint> Table;
  TSteps Steps, Shifted, Partner, Spare;
  std::vector<uint64_t> PieceTimes;
  TSteps BatchSteps, BatchPartner;
  std::vector<TCoarseBin> BinTable;
  std::vector<uint16_t> CellHost;
  TDelayBins DelayBins;  // the processor's look-up of the exact bins, when it has one
  // The pair pass on the processor: its bins of the last run (0 when the device counted them),
  // each task's results and counts of those bins, and its integer sums and squares meanwhile.
  bool PairsOnHost = false;
  // Whether the last run counted every bin on the processor, its results in ResultHost and
  // CountHost: the coarsened bins go where the pairs go.
  bool AllOnHost = false;
  size_t PairBins = 0;
  std::function<void()> FoldPairs;  // set while pair tasks run
  std::vector<uint64_t> EndHost;
  std::vector<TCorrelationPoint> PairResults;
  std::vector<TCorrelationCount> PairCounts;
  std::vector<int64_t> PairExact;
  std::vector<int64_t> PairSqr;         // the squares of plain weights
  std::vector<double> PairWeightedSqr;  // and of filtered ones
  // RunSlices: each slice's current steps of the cascade at hand, the pieces of its pair pass
  // (slice, first and end record), and the slices' pair sums (3 per bin) and squares.
  std::vector<TSteps> SliceSteps;
  struct TSlicePiece {
    size_t Slice;
    int64_t First, Last;
  };
  std::vector<TSlicePiece> SlicePieces;
  std::vector<int64_t> SliceExact;
  std::vector<double> SliceSqr;
  size_t SliceTasks = 1;  // work items per slice and coarsened bin
  // The segments of the fine cascades of the run at hand, and each segment's sums and counts of
  // every fine bin.
  TSegments Segments;
  std::vector<TCorrelationPoint> SegmentResults;
  std::vector<TCorrelationCount> SegmentCounts;
  std::vector<size_t> SegmentSteps, SegmentShifted;  // the entries of each segment's parts
};

TCorrelationKernel::TCorrelationKernel() = default;
bool TCorrelationKernel::PairsOnHost() const {
  return F && F->PairsOnHost;
}
size_t TCorrelationKernel::LastSegments() const {
  return F && F->Segments.Fine > 0 ? F->Segments.Count() : 0;
}
TCorrelationKernel::~TCorrelationKernel() = default;

bool TCorrelationKernel::Prepare(bool doFCS, const std::vector<int64_t>& widths, int32_t partitions) {
  auto fail = [this](const std::string& text) {
    FLastError = text;
    GPULog(gsError, text);
    F.reset();
    return false;
  };
  F = std::make_unique<TImpl>();
  F->Device = OpenCLDevice();
  if (!F->Device) return fail("FCSCorrelation: OpenCL device is not initialized.");
  if (widths.empty() || partitions < 1) return fail("FCSCorrelation: no lag points to correlate.");
  F->Context = F->Device->CreateContext();
  if (!F->Context || !F->Context->Valid() || F->Context->Status != CL_SUCCESS)
    return fail("GPUContext creation failed");
  F->Queue = F->Device->CreateCommandQueue(*F->Context);
  if (!F->Queue || !F->Queue->Valid() || F->Queue->Status != CL_SUCCESS)
    return fail("FCSCorrelation: command queue creation failed: " +
                CLErrorText(F->Queue ? F->Queue->Status : 0));
  F->Program =
      GPUProgs().GetGPUProgContext(*F->Context, doFCS ? PROG_FCS_CORRELATION : PROG_FLCS_CORRELATION);
  if (!F->Program || !F->Program->Valid() || F->Program->Status != CL_SUCCESS)
    return fail("Initialization model not compiled.");
  F->Kernel = F->Program->CreateKernel("OnlineFCS");
  F->PairKernel = F->Program->CreateKernel("PairCorrelation");
  F->CoarseKernel = F->Program->CreateKernel("CoarseCorrelation");
  for (const auto* k : {F->Kernel.get(), F->PairKernel.get(), F->CoarseKernel.get()})
    if (!k || !k->Valid() || k->Status != CL_SUCCESS) return fail("Initialization model not compiled.");
  F->Points = widths.size();
  F->Partitions = static_cast<size_t>(partitions);
  F->RecordSize = doFCS ? sizeof(TOneCorrPhotonFCS) : sizeof(TOneCorrPhotonFLCS);
  F->WidthHost = widths;
  const size_t slots = F->Points * F->Partitions;
  // The pair kernel keeps its integer sums in its result slots: read and written.
  F->Results = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_WRITE, slots * sizeof(TCorrelationPoint));
  F->Counts = F->Device->CreateBuffer(*F->Context, CL_MEM_WRITE_ONLY, slots * sizeof(TCorrelationCount));
  F->Widths = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, F->Points * sizeof(int64_t));
  F->Ends = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, F->Points * sizeof(uint64_t));
  F->Bins = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, F->Points * sizeof(TCoarseBin));
  F->Cells = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, kPairCells * sizeof(uint16_t));
  F->Settings = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, sizeof(TCalcSettings));
  F->PairArgs = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, sizeof(TPairSettings));
  for (const auto* b : {F->Results.get(), F->Counts.get(), F->Widths.get(), F->Ends.get(), F->Bins.get(),
                        F->Cells.get(), F->Settings.get(), F->PairArgs.get()})
    if (!b || !b->Valid() || b->Status != CL_SUCCESS) return fail("FCSCorrelation: buffer creation failed");
  if (!F->Queue->Write(*F->Widths, widths.data(), F->Points * sizeof(int64_t)))
    return fail("FCSCorrelation: writing the lag widths failed: " + CLErrorText(F->Queue->Status));
  F->ResultHost.resize(slots);
  F->CountHost.resize(slots);
  F->PairsOnHost = FPairRoute == prHost || (FPairRoute == prAutomatic && F->Device->Info().IsCPU);
  return true;
}

namespace {
// A device buffer of at least `bytes`, grown when needed.
bool EnsureBuffer(TCLDevice& device, const TCLContext& context, std::unique_ptr<TCLBuffer>& buffer,
                  size_t& capacity, size_t bytes) {
  if (bytes <= capacity && buffer) return true;
  buffer = device.CreateBuffer(context, CL_MEM_READ_ONLY, std::max<size_t>(bytes, 1));
  if (!buffer || !buffer->Valid() || buffer->Status != CL_SUCCESS) {
    capacity = 0;
    return false;
  }
  capacity = std::max<size_t>(bytes, 1);
  return true;
}
}  // namespace

namespace {
// A read-only device buffer over host memory that stays untouched while the kernels read it: a
// processor device reads it in place instead of a copy.
std::unique_ptr<TCLBuffer> HostBuffer(TCLDevice& device, const TCLContext& context, const void* data,
                                      size_t bytes) {
  static const TCoarseEntry kNothing{};
  if (bytes == 0) {
    data = &kNothing;
    bytes = sizeof kNothing;
  }
  auto b =
      device.CreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR, bytes, const_cast<void*>(data));
  if (!b || !b->Valid() || b->Status != CL_SUCCESS) return nullptr;
  return b;
}
}  // namespace

bool TCorrelationKernel::RunPerLagPoint(const void* records, size_t n) {
  auto fail = [this](const std::string& text) {
    FLastError = text;
    GPULog(gsError, text);
    return false;
  };
  // The checkpoints behind the records: every Stride-th record's time since record 0 and the
  // weights up to and including it.
  const size_t stride = static_cast<size_t>(std::max(FCheckpointStride, 0));
  F->Table.clear();
  if (stride > 0) {
    F->Table.reserve((n + stride - 1) / stride);
    uint64_t t = 0;
    int64_t a = 0, b = 0;
    auto walk = [&](const auto* rec) {
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) t += rec[i].TimeDist;
        a += WeightA(rec[i]);
        b += WeightB(rec[i]);
        if (i % stride == 0) F->Table.push_back({t, a, b});
      }
    };
    if (F->RecordSize == sizeof(TOneCorrPhotonFCS))
      walk(static_cast<const TOneCorrPhotonFCS*>(records));
    else
      walk(static_cast<const TOneCorrPhotonFLCS*>(records));
  }
  const size_t tableBytes = F->Table.size() * sizeof(TCheckpoint);
  const size_t bytes = n * F->RecordSize + tableBytes;
  if (!EnsureBuffer(*F->Device, *F->Context, F->Photons, F->PhotonCapacity, bytes))
    return fail("FCSCorrelation: photon buffer creation failed");
  const TCalcSettings settings{static_cast<int32_t>(stride), static_cast<int64_t>(n),
                               static_cast<int64_t>(n)};
  if (!F->Queue->Write(*F->Settings, &settings, sizeof settings) ||
      !F->Queue->Write(*F->Photons, records, n * F->RecordSize) ||
      (tableBytes > 0 &&
       (F->Queue->Status = F->Queue->Handle.enqueueWriteBuffer(F->Photons->Handle, CL_TRUE, n * F->RecordSize,
                                                               tableBytes, F->Table.data())) != CL_SUCCESS))
    return fail("FCSCorrelation: writing the photons failed: " + CLErrorText(F->Queue->Status));
  TCLKernel& k = *F->Kernel;
  if (!k.SetArg(0, *F->Photons) || !k.SetArg(1, *F->Results) || !k.SetArg(2, *F->Counts) ||
      !k.SetArg(3, *F->Widths) || !k.SetArg(4, *F->Settings))
    return fail("FCSCorrelation: setting the kernel arguments failed: " + CLErrorText(k.Status));
  bool ran = false;
  {
    std::lock_guard lock(GPULock());
    GPULog(gsInfo, "Start GPUKernel FCSCorrelation");
    ran = F->Queue->Execute(k, {F->Points, F->Partitions});
  }
  if (!ran) return fail("FCSCorrelation: kernel run failed: " + CLErrorText(F->Queue->Status));
  return true;
}

namespace {
// The first record from `leading` on that lies more than `reach` units after record leading - 1:
// no record before `leading` has a partner within reach from there on.
template <class Rec>
size_t LeadingPairEnd(const Rec* rec, size_t leading, size_t n, uint64_t reach) {
  uint64_t d = 0;
  size_t j = leading;
  for (; j < n; ++j) {
    d += rec[j].TimeDist;
    if (d > reach) break;
  }
  return j;
}
size_t LeadingPairEnd(const void* records, size_t recordSize, size_t leading, size_t n, uint64_t reach) {
  if (leading == 0) return 0;
  if (recordSize == sizeof(TOneCorrPhotonFCS))
    return LeadingPairEnd(static_cast<const TOneCorrPhotonFCS*>(records), leading, n, reach);
  return LeadingPairEnd(static_cast<const TOneCorrPhotonFLCS*>(records), leading, n, reach);
}
}  // namespace

void TCorrelationKernel::StartHostPairs(const void* records, int64_t n, int32_t exactBins, int32_t cellShift,
                                        const std::vector<uint64_t>& ends, TTaskGroup& group) {
  const auto bins = static_cast<size_t>(exactBins);
  const size_t tasks = F->Partitions;
  const bool fcs = F->RecordSize == sizeof(TOneCorrPhotonFCS);
  const int64_t share = n / static_cast<int64_t>(tasks);
  // Plain weights sum to integers, which add up alike in any order: their shares go to the pool in
  // pieces, so that a loop started beside them (the coarsening) finds a free worker soon. Filtered
  // weights with squares keep one task per share, as the squares' rounding follows the order of the
  // sums.
  constexpr int64_t kPieceRecords = 16384, kMostPieces = 16;
  const bool anyOrder = fcs || !FSquares;
  const auto pieces =
      static_cast<size_t>(anyOrder ? std::clamp<int64_t>(share / kPieceRecords, 1, kMostPieces) : 1);
  const size_t slots = tasks * pieces;
  F->PairBins = bins;
  F->EndHost = ends;
  F->PairResults.assign(tasks * bins, TCorrelationPoint{});
  F->PairCounts.assign(slots, TCorrelationCount{});
  // Each piece's sums start a cache line after the end of the previous piece's, so that no two
  // pieces write into one line.
  const size_t stride = (bins * 3 + 7) / 8 * 8 + 8;
  F->PairExact.assign(slots * stride, 0);
  F->PairSqr.assign(fcs ? slots * stride : 0, 0);
  F->PairWeightedSqr.assign(fcs ? 0 : slots * stride, 0.0);
  for (size_t u = 0; u < tasks; ++u)
    for (size_t k = 0; k < pieces; ++k)
      group.Run([this, records, n, cellShift, share, stride, tasks, pieces, u, k, fcs] {
        // The program's shares of the records, so that each share's sums are those of its work item.
        const int64_t from = static_cast<int64_t>(u) * share;
        const int64_t to = u == tasks - 1 ? n : from + share;
        const int64_t step = (to - from) / static_cast<int64_t>(pieces);
        const int64_t first = from + static_cast<int64_t>(k) * step;
        const int64_t last = k == pieces - 1 ? to : first + step;
        const size_t slot = u * pieces + k;
        int64_t* exact = F->PairExact.data() + slot * stride;
        TCorrelationCount& count = F->PairCounts[slot];
        // Plain weights keep their squares in integers: a window holds far fewer than 2^26 photons.
        // Filtered ones in doubles, as the program does.
        CountPairShare(records, fcs, n, first, last, F->EndHost, F->DelayBins, F->CellHost.data(), cellShift,
                       FSquares, exact, fcs ? F->PairSqr.data() + slot * stride : nullptr,
                       fcs ? nullptr : F->PairWeightedSqr.data() + slot * stride, count);
      });
  // Once every piece is done: each share's sums and counts from its pieces.
  F->FoldPairs = [this, bins, tasks, pieces, stride, fcs] {
    const double f2 = fcs ? 1.0 : 1e4, f4 = f2 * f2;
    for (size_t u = 0; u < tasks; ++u) {
      TCorrelationCount count{};
      for (size_t k = 0; k < pieces; ++k) {
        const TCorrelationCount& c = F->PairCounts[u * pieces + k];
        count.CountA += c.CountA, count.CountB += c.CountB, count.CountAB += c.CountAB;
      }
      F->PairCounts[u] = count;  // pieces of later shares lie behind this slot
      for (size_t g = 0; g < bins; ++g) {
        int64_t e[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        double wq[3] = {0, 0, 0};
        for (size_t k = 0; k < pieces; ++k) {
          const size_t at = (u * pieces + k) * stride + 3 * g;
          for (int c = 0; c < 3; ++c) {
            e[c] += F->PairExact[at + c];
            if (fcs)
              q[c] += F->PairSqr[at + c];
            else
              wq[c] += F->PairWeightedSqr[at + c];
          }
        }
        TCorrelationPoint& p = F->PairResults[u * bins + g];
        p.CurveA = static_cast<double>(e[0]) / f2;
        p.CurveB = static_cast<double>(e[1]) / f2;
        p.CurveAB = static_cast<double>(e[2]) / f2;
        p.CurveA_sqr = (fcs ? static_cast<double>(q[0]) : wq[0]) / f4;
        p.CurveB_sqr = (fcs ? static_cast<double>(q[1]) : wq[1]) / f4;
        p.CurveAB_sqr = (fcs ? static_cast<double>(q[2]) : wq[2]) / f4;
      }
    }
    F->PairCounts.resize(tasks);
  };
}

void TCorrelationKernel::StartSlicePairs(const void* records, int64_t n, int32_t exactBins, int32_t cellShift,
                                         const std::vector<uint64_t>& ends, TTaskGroup& group) {
  const std::vector<int64_t>& bounds = *FSlices;
  const size_t slices = bounds.size() - 1, bins = static_cast<size_t>(exactBins);
  const bool fcs = F->RecordSize == sizeof(TOneCorrPhotonFCS);
  // About 64 pieces over the run, so that the coarsening beside them finds a free worker soon.
  constexpr int64_t kFewestRecords = 16384, kPieces = 64;
  const int64_t pieceRecords = std::max<int64_t>(kFewestRecords, n / kPieces);
  F->SlicePieces.clear();
  for (size_t k = 0; k < slices; ++k)
    for (int64_t first = bounds[k]; first < bounds[k + 1]; first += pieceRecords)
      F->SlicePieces.push_back({k, first, std::min(first + pieceRecords, bounds[k + 1])});
  const size_t pieces = F->SlicePieces.size();
  F->PairBins = bins;
  F->EndHost = ends;
  F->PairCounts.assign(pieces, TCorrelationCount{});
  const size_t stride = (bins * 3 + 7) / 8 * 8 + 8;  // a cache line between two pieces' sums
  F->PairExact.assign(pieces * stride, 0);
  F->PairSqr.assign(fcs ? pieces * stride : 0, 0);
  F->PairWeightedSqr.assign(fcs ? 0 : pieces * stride, 0.0);
  for (size_t p = 0; p < pieces; ++p)
    group.Run([this, records, n, cellShift, stride, p, fcs] {
      const TImpl::TSlicePiece& piece = F->SlicePieces[p];
      int64_t* exact = F->PairExact.data() + p * stride;
      CountPairShare(records, fcs, n, piece.First, piece.Last, F->EndHost, F->DelayBins, F->CellHost.data(),
                     cellShift, FSquares, exact, fcs ? F->PairSqr.data() + p * stride : nullptr,
                     fcs ? nullptr : F->PairWeightedSqr.data() + p * stride, F->PairCounts[p]);
    });
  F->FoldPairs = [this, slices, bins, pieces, stride, fcs] {
    F->SliceExact.assign(slices * bins * 3, 0);
    F->SliceSqr.assign(slices * bins * 3, 0.0);
    for (size_t p = 0; p < pieces; ++p) {
      const size_t at = F->SlicePieces[p].Slice * bins * 3;
      for (size_t i = 0; i < bins * 3; ++i) {
        F->SliceExact[at + i] += F->PairExact[p * stride + i];
        F->SliceSqr[at + i] +=
            fcs ? static_cast<double>(F->PairSqr[p * stride + i]) : F->PairWeightedSqr[p * stride + i];
      }
    }
  };
}

bool TCorrelationKernel::RunCascades(const void* records, size_t n, uint64_t duration) {
  auto fail = [this](const std::string& text) {
    FLastError = text;
    GPULog(gsError, text);
    return false;
  };
  FLastCoarseWidth =
      FCoarseWidth > 0 ? FCoarseWidth : AutomaticCoarseWidth(static_cast<int64_t>(n), duration);
  const std::vector<TCorrelationBinPlan> plan = CorrelationBinPlan(F->WidthHost, FLastCoarseWidth);
  size_t exactBins = 0;
  while (exactBins < plan.size() && plan[exactBins].Level == 0) ++exactBins;
  // The pair kernel's look-up names bins in 16 bits.
  if (exactBins > 65535) return RunPerLagPoint(records, n);
  const bool fcs = F->RecordSize == sizeof(TOneCorrPhotonFCS);
  // Each launch holds the GPU lock alone; the host's staging of the next cascade runs outside it.
  auto launch = [&](TCLKernel& k, const std::vector<size_t>& global) {
    std::vector<size_t> local(global.size(), 1);
    std::lock_guard lock(GPULock());
    GPULog(gsInfo, "Start GPUKernel FCSCorrelation");
    return F->Queue->Execute(k, global, local);
  };

  // The pair kernel runs while the host builds the coarsened streams: it is waited for before
  // the first coarse launch and on every way out, as the records it reads belong to the caller.
  // It holds the GPU lock until then.
  std::unique_ptr<TCLBuffer> pairPhotons;
  std::unique_lock<std::mutex> pairLock;
  std::optional<TTaskGroup> hostPairs;
  struct TPairWait {
    TCLCommandQueue& Queue;
    std::unique_lock<std::mutex>& Lock;
    cl_int Wait() {
      if (!Lock.owns_lock()) return CL_SUCCESS;
      const cl_int status = Queue.Handle.finish();
      Lock.unlock();
      return status;
    }
    ~TPairWait() { Wait(); }
  } pairWait{*F->Queue, pairLock};
  if (exactBins > 0) {
    std::vector<uint64_t> ends(exactBins);
    uint64_t edge = 0;
    for (size_t g = 0; g < exactBins; ++g) ends[g] = edge += static_cast<uint64_t>(F->WidthHost[g]);
    // The cells: for every 2^shift delays (from 1 on) the bin of the first.
    int32_t shift = 0;
    while (((edge - 1) >> shift) >= kPairCells) ++shift;
    F->CellHost.resize(static_cast<size_t>((edge - 1) >> shift) + 1);
    for (size_t cell = 0, g = 0; cell < F->CellHost.size(); ++cell) {
      const uint64_t d = (static_cast<uint64_t>(cell) << shift) + 1;
      while (ends[g] < d) ++g;
      F->CellHost[cell] = static_cast<uint16_t>(g);
    }
    if (FSlices || F->PairsOnHost) {
      if (!F->DelayBins.Build(ends))
        GPULog(gsDebug, "FCSCorrelation: the exact bins are walked window by window");
    }
    // Leading current photons find their exact partners before the first record beyond reach.
    const size_t pairs = FLeading < n ? LeadingPairEnd(records, F->RecordSize, FLeading, n, edge) : n;
    const TPairSettings settings{static_cast<int64_t>(pairs), static_cast<int32_t>(exactBins),
                                 static_cast<int32_t>(F->Points), shift, FSquares ? 1 : 0};
    if (FSlices) {
      StartSlicePairs(records, settings.Records, settings.ExactBins, shift, ends, hostPairs.emplace());
    } else if (F->PairsOnHost) {
      // The processor counts the pairs on the pool while the streams are coarsened beside it.
      StartHostPairs(records, settings.Records, settings.ExactBins, shift, ends, hostPairs.emplace());
    } else {
      pairPhotons = HostBuffer(*F->Device, *F->Context, records, pairs * F->RecordSize);
      const TCLBuffer* photons = pairPhotons.get();
      if (!photons) return fail("FCSCorrelation: photon buffer creation failed");
      if (!F->Queue->Write(*F->PairArgs, &settings, sizeof settings) ||
          !F->Queue->Write(*F->Ends, ends.data(), exactBins * sizeof(uint64_t)) ||
          !F->Queue->Write(*F->Cells, F->CellHost.data(), F->CellHost.size() * sizeof(uint16_t)))
        return fail("FCSCorrelation: writing the photons failed: " + CLErrorText(F->Queue->Status));
      TCLKernel& k = *F->PairKernel;
      if (!k.SetArg(0, *photons) || !k.SetArg(1, *F->Results) || !k.SetArg(2, *F->Counts) ||
          !k.SetArg(3, *F->Ends) || !k.SetArg(4, *F->Cells) || !k.SetArg(5, *F->PairArgs))
        return fail("FCSCorrelation: setting the kernel arguments failed: " + CLErrorText(k.Status));
      pairLock = std::unique_lock(GPULock());
      GPULog(gsInfo, "Start GPUKernel FCSCorrelation");
      F->Queue->Status = F->Queue->Handle.enqueueNDRangeKernel(k.Handle, cl::NullRange,
                                                               cl::NDRange(F->Partitions), cl::NDRange(1));
      if (F->Queue->Status == CL_SUCCESS) F->Queue->Status = F->Queue->Handle.flush();
      if (F->Queue->Status != CL_SUCCESS) {
        pairWait.Wait();
        return fail("FCSCorrelation: kernel run failed: " + CLErrorText(F->Queue->Status));
      }
    }
  }
  // The device's pair kernel holds the GPU lock and must end before a coarse launch; the
  // processor's pair tasks write only their own arrays and run on beside the launches.
  auto devicePairsDone = [&] {
    if (!pairLock.owns_lock()) return true;
    if ((F->Queue->Status = pairWait.Wait()) != CL_SUCCESS)
      return fail("FCSCorrelation: kernel run failed: " + CLErrorText(F->Queue->Status));
    return true;
  };
  auto pairDone = [&] {
    if (hostPairs) {
      try {
        hostPairs->Wait();
      } catch (const std::exception& e) {
        hostPairs.reset();
        F->FoldPairs = nullptr;
        return fail(std::string("FCSCorrelation: counting the pairs failed: ") + e.what());
      }
      hostPairs.reset();
      if (F->FoldPairs) F->FoldPairs();
      F->FoldPairs = nullptr;
    }
    return devicePairsDone();
  };

  // The coarsened streams' entries: compact where the processor counts every bin and no step's
  // weights can pass 32 bits (plain weights of fewer than 2^31 records).
  const bool compact = F->PairsOnHost && fcs && n < (size_t{1} << 31);
  // The processor's route counts the fine cascades in segments of time (not RunSlices, whose slices
  // take the current steps of their own).
  F->Segments = TSegments{};
  const size_t leading = std::min(FLeading, n);
  if (F->PairsOnHost && !FSlices && leading > 0) {
    const uint64_t leadingEnd = RecordTime(records, F->RecordSize, F->PieceTimes, leading - 1);
    F->Segments = SegmentPlan(plan, exactBins, n, duration, leadingEnd, FSegmentRecords);
    if (F->Segments.Fine > exactBins) {
      if (fcs)
        FindSegments(static_cast<const TOneCorrPhotonFCS*>(records), n, F->PieceTimes, leadingEnd,
                     F->Segments);
      else
        FindSegments(static_cast<const TOneCorrPhotonFLCS*>(records), n, F->PieceTimes, leadingEnd,
                     F->Segments);
    }
  }
  auto cascades = [&](auto entryKind) -> bool {
    using E = decltype(entryKind);
    // The coarsened streams of one cascade come from those of the one before: the current steps by
    // halving, the partner steps from a stream at half the width whose offset agrees with the
    // cascade's shift below that width (the bins of a multi-tau axis all agree with one offset).
    // The current steps come from the leading records alone, the partner steps from all: one call.
    auto coarsen = [&](int32_t level, const int64_t(&offset)[3], TSteps*(&out)[3]) {
      const size_t limit[3] = {std::min(FLeading, n), n, n};
      if (fcs)
        CoarsenRecords<E>(static_cast<const TOneCorrPhotonFCS*>(records), F->PieceTimes, level, offset, out,
                          limit);
      else
        CoarsenRecords<E>(static_cast<const TOneCorrPhotonFLCS*>(records), F->PieceTimes, level, offset, out,
                          limit);
    };
    // RunSlices: every slice's current steps on the run's grid, from its own records.
    const size_t sliceCount = FSlices ? FSlices->size() - 1 : 0;
    F->SliceSteps.resize(sliceCount);
    auto coarsenSlices = [&](int32_t level) {
      const int64_t offsets[3] = {0, 0, 0};
      for (size_t k = 0; k < sliceCount; ++k) {
        TSteps* outs[3] = {&F->SliceSteps[k], nullptr, nullptr};
        const size_t limit[3] = {static_cast<size_t>((*FSlices)[k + 1]), 0, 0};
        const auto begin = static_cast<size_t>((*FSlices)[k]);
        if (fcs)
          CoarsenRecords<E>(static_cast<const TOneCorrPhotonFCS*>(records), F->PieceTimes, level, offsets,
                            outs, limit, begin);
        else
          CoarsenRecords<E>(static_cast<const TOneCorrPhotonFLCS*>(records), F->PieceTimes, level, offsets,
                            outs, limit, begin);
      }
    };
    // The cascades with small streams share a launch; the bins' entries say where their streams lie.
    auto runBins = [&](const E* steps, size_t stepCount, const E* partner, size_t partnerCount) {
      if (F->PairsOnHost) {
        const auto tasks = static_cast<int64_t>(F->Partitions);
        const double f2 = fcs ? 1.0 : 1e4;
        ParallelFor(static_cast<int64_t>(F->BinTable.size()) * tasks, [&](int64_t item, int32_t) {
          CountCoarse(FSquares, steps, partner, F->BinTable[static_cast<size_t>(item / tasks)], item % tasks,
                      tasks, F->Points, f2, F->ResultHost.data(), F->CountHost.data());
        });
        F->BinTable.clear();
        return true;
      }
      if (!devicePairsDone()) return false;
      // The device's program reads TCoarseEntry, the only kind of a run off the processor's route.
      const auto current = HostBuffer(*F->Device, *F->Context, steps, stepCount * sizeof(E));
      const auto partners = HostBuffer(*F->Device, *F->Context, partner, partnerCount * sizeof(E));
      if (!current || !partners) return fail("FCSCorrelation: photon buffer creation failed");
      if (!F->Queue->Write(*F->Bins, F->BinTable.data(), F->BinTable.size() * sizeof(TCoarseBin)))
        return fail("FCSCorrelation: writing the photons failed: " + CLErrorText(F->Queue->Status));
      TCLKernel& k = *F->CoarseKernel;
      const cl_int points = static_cast<cl_int>(F->Points);
      if (!k.SetArg(0, *current) || !k.SetArg(1, *partners) || !k.SetArg(2, *F->Results) ||
          !k.SetArg(3, *F->Counts) || !k.SetArg(4, *F->Bins) ||
          (k.Status = k.Handle.setArg(5, points)) != CL_SUCCESS)
        return fail("FCSCorrelation: setting the kernel arguments failed: " + CLErrorText(k.Status));
      if (!launch(k, {F->BinTable.size(), F->Partitions}))
        return fail("FCSCorrelation: kernel run failed: " + CLErrorText(F->Queue->Status));
      F->BinTable.clear();
      return true;
    };
    // Consecutive bins whose lags follow each other go into one entry; the number of entries added.
    auto appendBins = [&](size_t from, size_t to, int64_t currentFirst, int64_t partnerFirst) {
      size_t added = 0;
      for (size_t g = from; g < to; ++added) {
        size_t last = g + 1;
        while (last < to && last - g < static_cast<size_t>(kGroupBins) &&
               plan[last].Lag == plan[last - 1].Lag + 1)
          ++last;
        F->BinTable.push_back({plan[g].Lag, currentFirst, static_cast<int64_t>(F->Steps.size()), partnerFirst,
                               static_cast<int64_t>(F->Partner.size()), static_cast<int32_t>(g),
                               static_cast<int32_t>(last - g)});
        g = last;
      }
      return added;
    };
    // RunSlices: the bins [from, to) of one cascade for every slice, slice k's sums in the slots of
    // bin k * Points + g; the slices share the work items of one loop.
    auto countSliceBins = [&](size_t from, size_t to) {
      const size_t before = F->BinTable.size();
      appendBins(from, to, 0, 0);
      const size_t groups = F->BinTable.size() - before;
      const auto tasks = static_cast<int64_t>(F->SliceTasks);
      const double f2 = fcs ? 1.0 : 1e4;
      const size_t points = F->Points * sliceCount;
      ParallelFor(static_cast<int64_t>(groups * sliceCount) * tasks, [&](int64_t item, int32_t) {
        const auto which = static_cast<size_t>(item / tasks);
        const size_t k = which % sliceCount;
        TCoarseBin bin = F->BinTable[before + which / sliceCount];
        bin.CurrentCount = static_cast<int64_t>(F->SliceSteps[k].size());
        bin.Slot += static_cast<int32_t>(k * F->Points);
        CountCoarse(FSquares, F->SliceSteps[k].data<E>(), F->Partner.data<E>(), bin, item % tasks, tasks,
                    points, f2, F->ResultHost.data(), F->CountHost.data());
      });
      F->BinTable.resize(before);
    };
    F->BinTable.clear();
    F->BatchSteps.SetSize(0);
    F->BatchPartner.SetSize(0);
    // The fine cascades in segments, tasks of the pool; the coarse cascades below start from the
    // streams the segments leave.
    TSegments& segments = F->Segments;
    const size_t fineBins = segments.Fine > exactBins ? segments.Fine - exactBins : 0;
    int32_t stepLevel = -1, shiftedLevel = -1;
    int64_t shiftedOffset = 0;
    if (fineBins > 0) {
      const size_t count = segments.Count(), room = segments.Room;
      const bool stitch = segments.Offset >= 0;
      F->SegmentResults.assign(segments.Current * fineBins, TCorrelationPoint{});
      F->SegmentCounts.assign(F->SegmentResults.size(), TCorrelationCount{});
      F->SegmentSteps.assign(count, 0);
      F->SegmentShifted.assign(count, 0);
      if (stitch) {
        for (TSteps* stream : {&F->Steps, &F->Shifted}) {
          stream->SetSize(0);
          stream->Reserve<E>(count * room);
        }
      }
      const double f2 = fcs ? 1.0 : 1e4;
      {
        TTaskGroup tasks;
        for (size_t k = 0; k < count; ++k)
          tasks.Run([this, records, fcs, f2, k, fineBins, exactBins, room, stitch, leading, &plan, &segments] {
            TCorrelationPoint* results = F->SegmentResults.data() + std::min(k, segments.Current) * fineBins;
            TCorrelationCount* counts = F->SegmentCounts.data() + std::min(k, segments.Current) * fineBins;
            E* steps = stitch ? F->Steps.data<E>() + k * room : nullptr;
            E* shifted = stitch ? F->Shifted.data<E>() + k * room : nullptr;
            if (fcs)
              CountSegment<E>(static_cast<const TOneCorrPhotonFCS*>(records), leading, segments, k, plan, exactBins,
                              FSquares, f2, results, counts, steps, F->SegmentSteps[k], shifted,
                              F->SegmentShifted[k]);
            else
              CountSegment<E>(static_cast<const TOneCorrPhotonFLCS*>(records), leading, segments, k, plan,
                              exactBins, FSquares, f2, results, counts, steps, F->SegmentSteps[k], shifted,
                              F->SegmentShifted[k]);
          });
        try {
          tasks.Wait();
        } catch (const std::exception& e) {
          return fail(std::string("FCSCorrelation: counting the fine cascades failed: ") + e.what());
        }
      }
      // The segments' sums of a fine bin go to the first work item's slots, as the integers they
      // are; the other work items' slots are cleared.
      for (size_t j = 0; j < fineBins; ++j) {
        int64_t e[3] = {0, 0, 0};
        double q[3] = {0, 0, 0};
        TCorrelationCount c{};
        for (size_t k = 0; k < segments.Current; ++k) {
          const TCorrelationPoint& r = F->SegmentResults[k * fineBins + j];
          const TCorrelationCount& rc = F->SegmentCounts[k * fineBins + j];
          e[0] += std::llround(r.CurveA * f2), e[1] += std::llround(r.CurveB * f2);
          e[2] += std::llround(r.CurveAB * f2);
          q[0] += r.CurveA_sqr, q[1] += r.CurveB_sqr, q[2] += r.CurveAB_sqr;
          c.CountA += rc.CountA, c.CountB += rc.CountB, c.CountAB += rc.CountAB;
        }
        const size_t g = exactBins + j;
        for (size_t u = 0; u < F->Partitions; ++u) {
          F->ResultHost[g + u * F->Points] =
              u == 0 ? TCorrelationPoint{static_cast<double>(e[0]) / f2, static_cast<double>(e[1]) / f2,
                                         static_cast<double>(e[2]) / f2, q[0], q[1], q[2]}
                     : TCorrelationPoint{};
          F->CountHost[g + u * F->Points] = u == 0 ? c : TCorrelationCount{};
        }
      }
      if (stitch) {
        StitchSegments<E>(F->Steps, room, F->SegmentSteps);
        StitchSegments<E>(F->Shifted, room, F->SegmentShifted);
        stepLevel = shiftedLevel = segments.Level;
        shiftedOffset = segments.Offset;
      }
    }
    for (size_t g = exactBins + fineBins; g < plan.size();) {
      const int32_t c = plan[g].Level;
      const int64_t v = plan[g].Shift;
      size_t end = g;
      while (end < plan.size() && plan[end].Level == c && plan[end].Shift == v) ++end;
      // The partner steps of a cascade come from the shifted stream at half its width when that
      // stream's offset agrees with the cascade's shift below that width; else straight from the
      // records, together with the shifted stream the next cascade will want.
      const int64_t half = int64_t{1} << (c - 1);
      const bool shiftedFits = shiftedLevel >= 0 && shiftedLevel <= c - 1 && (v - shiftedOffset) % half == 0;
      const bool stepsFit = stepLevel >= 0 && stepLevel <= c;
      if (!shiftedFits || !stepsFit) {
        const int64_t nextOffset = AgreeingOffset(plan, end, c + 1);
        const int64_t offsets[3] = {0, v, std::max<int64_t>(nextOffset, 0)};
        TSteps* outs[3] = {stepsFit || FSlices ? nullptr : &F->Steps, shiftedFits ? nullptr : &F->Partner,
                           shiftedFits || nextOffset < 0 ? nullptr : &F->Shifted};
        coarsen(c, offsets, outs);
        if (!stepsFit && FSlices) coarsenSlices(c);
        if (!stepsFit) stepLevel = c;
        if (!shiftedFits) {
          shiftedLevel = nextOffset < 0 ? -1 : c;
          shiftedOffset = std::max<int64_t>(nextOffset, 0);
        }
      }
      for (; stepLevel < c; ++stepLevel) {
        if (!FSlices) HalveSteps<E>(F->Steps, 0, F->Steps, F->Spare);
        for (TSteps& steps : F->SliceSteps) HalveSteps<E>(steps, 0, steps, F->Spare);
      }
      if (shiftedFits) {
        for (; shiftedLevel < c - 1; ++shiftedLevel) HalveSteps<E>(F->Shifted, 0, F->Shifted, F->Spare);
        HalveSteps<E>(F->Shifted, (v - shiftedOffset) / half, F->Partner, F->Spare);
      }
      if (FSlices) {
        countSliceBins(g, end);
      } else if (F->Steps.size() + F->Partner.size() >= kLaunchEntries) {
        // A large cascade runs from its own streams, after the batch before it.
        std::vector<TCoarseBin> own;
        const size_t added = appendBins(g, end, 0, 0);
        own.assign(F->BinTable.end() - static_cast<std::ptrdiff_t>(added), F->BinTable.end());
        F->BinTable.resize(F->BinTable.size() - own.size());
        if (!F->BinTable.empty() && !runBins(F->BatchSteps.data<E>(), F->BatchSteps.size(),
                                             F->BatchPartner.data<E>(), F->BatchPartner.size()))
          return false;
        F->BatchSteps.SetSize(0);
        F->BatchPartner.SetSize(0);
        F->BinTable = std::move(own);
        if (!runBins(F->Steps.data<E>(), F->Steps.size(), F->Partner.data<E>(), F->Partner.size()))
          return false;
      } else {
        appendBins(g, end, static_cast<int64_t>(F->BatchSteps.size()),
                   static_cast<int64_t>(F->BatchPartner.size()));
        F->BatchSteps.Append<E>(F->Steps);
        F->BatchPartner.Append<E>(F->Partner);
        if (F->BatchSteps.size() + F->BatchPartner.size() >= kLaunchEntries) {
          if (!runBins(F->BatchSteps.data<E>(), F->BatchSteps.size(), F->BatchPartner.data<E>(),
                       F->BatchPartner.size()))
            return false;
          F->BatchSteps.SetSize(0);
          F->BatchPartner.SetSize(0);
        }
      }
      g = end;
    }
    if (!F->BinTable.empty() && !runBins(F->BatchSteps.data<E>(), F->BatchSteps.size(),
                                         F->BatchPartner.data<E>(), F->BatchPartner.size()))
      return false;
    return true;
  };
  if (!(compact ? cascades(TCompactEntry{}) : cascades(TCoarseEntry{}))) return false;
  if (!pairDone()) return false;
  F->AllOnHost = F->PairsOnHost;
  return true;
}

bool TCorrelationKernel::Run(const void* records, int64_t count, std::vector<TCorrelationPoint>& sums,
                             std::vector<TCorrelationCount>* counts) {
  auto fail = [this](const std::string& text) {
    FLastError = text;
    GPULog(gsError, text);
    return false;
  };
  if (!F) return fail("FCSCorrelation: kernel not prepared");
  sums.assign(F->Points, TCorrelationPoint{});
  if (counts) counts->assign(F->Points, TCorrelationCount{});
  if (count <= 0) return true;
  const size_t n = static_cast<size_t>(count);
  F->PairBins = 0;
  F->AllOnHost = false;
  if (FPerLagPoint) {
    if (!RunPerLagPoint(records, n)) return false;
  } else {
    // Every coarsening of the run starts its pieces from these times.
    const uint64_t duration = PieceTimes(records, F->RecordSize, n, F->PieceTimes);
    if (!RunCascades(records, n, duration)) return false;
  }
  const size_t slots = F->Points * F->Partitions;
  if (!F->AllOnHost &&
      (!F->Queue->Read(*F->Results, F->ResultHost.data(), slots * sizeof(TCorrelationPoint)) ||
       (counts && !F->Queue->Read(*F->Counts, F->CountHost.data(), slots * sizeof(TCorrelationCount)))))
    return fail("FCSCorrelation: reading the results failed: " + CLErrorText(F->Queue->Status));
  // The bins the processor counted pair by pair.
  for (size_t u = 0; F->PairBins > 0 && u < F->Partitions; ++u)
    for (size_t g = 0; g < F->PairBins; ++g) {
      F->ResultHost[g + u * F->Points] = F->PairResults[u * F->PairBins + g];
      F->CountHost[g + u * F->Points] = F->PairCounts[u];
    }
  // Each partition's linear sums are whole multiples of 1 / FilterFactor^2: they are added as
  // the integers they are, so the total stays exact.
  const double f2 = F->RecordSize == sizeof(TOneCorrPhotonFCS) ? 1.0 : 1e4;
  F->Exact.assign(3 * F->Points, 0);
  for (size_t u = 0; u < F->Partitions; ++u)
    for (size_t g = 0; g < F->Points; ++g) {
      const TCorrelationPoint& p = F->ResultHost[g + u * F->Points];
      TCorrelationPoint& s = sums[g];
      F->Exact[3 * g] += std::llround(p.CurveA * f2);
      F->Exact[3 * g + 1] += std::llround(p.CurveB * f2);
      F->Exact[3 * g + 2] += std::llround(p.CurveAB * f2);
      s.CurveA_sqr += p.CurveA_sqr;
      s.CurveB_sqr += p.CurveB_sqr;
      s.CurveAB_sqr += p.CurveAB_sqr;
      if (counts) {
        const TCorrelationCount& c = F->CountHost[g + u * F->Points];
        (*counts)[g].CountA += c.CountA;
        (*counts)[g].CountB += c.CountB;
        (*counts)[g].CountAB += c.CountAB;
      }
    }
  for (size_t g = 0; g < F->Points; ++g) {
    sums[g].CurveA = static_cast<double>(F->Exact[3 * g]) / f2;
    sums[g].CurveB = static_cast<double>(F->Exact[3 * g + 1]) / f2;
    sums[g].CurveAB = static_cast<double>(F->Exact[3 * g + 2]) / f2;
    // The pair kernel left its bins' squares out: so are the others'.
    if (!FSquares) sums[g].CurveA_sqr = sums[g].CurveB_sqr = sums[g].CurveAB_sqr = 0;
  }
  return true;
}

bool TCorrelationKernel::CanRunSlices() const {
  // The pair pass's look-up names bins in 16 bits: more exact bins walk each lag point instead.
  return F && F->PairsOnHost && !FPerLagPoint && F->Points <= 65535;
}

bool TCorrelationKernel::RunSlices(const void* records, int64_t count, const std::vector<int64_t>& bounds,
                                   std::vector<TCorrelationPoint>& whole,
                                   std::vector<std::vector<TCorrelationPoint>>& slices) {
  auto fail = [this](const std::string& text) {
    FLastError = text;
    GPULog(gsError, text);
    return false;
  };
  if (!F) return fail("FCSCorrelation: kernel not prepared");
  if (!CanRunSlices()) return fail("FCSCorrelation: slices are counted on the processor's route only");
  const bool cut = bounds.size() >= 2 && bounds.front() == 0 &&
                   bounds.back() == std::max<int64_t>(count, 0) &&
                   std::is_sorted(bounds.begin(), bounds.end());
  if (!cut) return fail("FCSCorrelation: the slices' bounds do not cut the records");
  const size_t K = bounds.size() - 1;
  whole.assign(F->Points, TCorrelationPoint{});
  slices.assign(K, std::vector<TCorrelationPoint>(F->Points));
  if (count <= 0) return true;
  const size_t n = static_cast<size_t>(count);
  // The coarsened bins' work items of a slice: the slices together about as many as a run's.
  F->SliceTasks = std::max<size_t>(1, (F->Partitions + K - 1) / K);
  const size_t slots = F->Points * K * F->SliceTasks;
  F->ResultHost.assign(std::max(slots, F->Points * F->Partitions), TCorrelationPoint{});
  F->CountHost.assign(F->ResultHost.size(), TCorrelationCount{});
  F->PairBins = 0;
  F->SliceExact.clear();
  F->SliceSqr.clear();
  const uint64_t duration = PieceTimes(records, F->RecordSize, n, F->PieceTimes);
  // The bounds are the caller's: the kernel forgets them on every way out, a throw included.
  struct TSliceScope {
    TCorrelationKernel& Kernel;
    ~TSliceScope() {
      Kernel.FSlices = nullptr;
      Kernel.F->SliceSteps.clear();
    }
  };
  bool ok = false;
  {
    FSlices = &bounds;
    const TSliceScope scope{*this};
    ok = RunCascades(records, n, duration);
  }
  if (!ok) return false;
  // Each slice's linear sums as the integers they are, and the whole run's as theirs added up.
  const double f2 = F->RecordSize == sizeof(TOneCorrPhotonFCS) ? 1.0 : 1e4;
  const size_t bins = F->PairBins;
  std::vector<int64_t> total(3 * F->Points, 0);
  for (size_t k = 0; k < K; ++k)
    for (size_t g = 0; g < F->Points; ++g) {
      int64_t e[3] = {0, 0, 0};
      TCorrelationPoint& p = slices[k][g];
      if (g < bins) {
        const size_t at = (k * bins + g) * 3;
        for (int c = 0; c < 3; ++c) e[c] = F->SliceExact[at + c];
        p.CurveA_sqr = F->SliceSqr[at] / (f2 * f2);
        p.CurveB_sqr = F->SliceSqr[at + 1] / (f2 * f2);
        p.CurveAB_sqr = F->SliceSqr[at + 2] / (f2 * f2);
      } else {
        for (size_t u = 0; u < F->SliceTasks; ++u) {
          const TCorrelationPoint& r = F->ResultHost[k * F->Points + g + u * F->Points * K];
          e[0] += std::llround(r.CurveA * f2);
          e[1] += std::llround(r.CurveB * f2);
          e[2] += std::llround(r.CurveAB * f2);
          p.CurveA_sqr += r.CurveA_sqr;
          p.CurveB_sqr += r.CurveB_sqr;
          p.CurveAB_sqr += r.CurveAB_sqr;
        }
      }
      if (!FSquares) p.CurveA_sqr = p.CurveB_sqr = p.CurveAB_sqr = 0;
      p.CurveA = static_cast<double>(e[0]) / f2;
      p.CurveB = static_cast<double>(e[1]) / f2;
      p.CurveAB = static_cast<double>(e[2]) / f2;
      TCorrelationPoint& w = whole[g];
      for (int c = 0; c < 3; ++c) total[3 * g + static_cast<size_t>(c)] += e[c];
      w.CurveA_sqr += p.CurveA_sqr;
      w.CurveB_sqr += p.CurveB_sqr;
      w.CurveAB_sqr += p.CurveAB_sqr;
    }
  for (size_t g = 0; g < F->Points; ++g) {
    whole[g].CurveA = static_cast<double>(total[3 * g]) / f2;
    whole[g].CurveB = static_cast<double>(total[3 * g + 1]) / f2;
    whole[g].CurveAB = static_cast<double>(total[3 * g + 2]) / f2;
  }
  return true;
}

namespace {
// Takes the first `bins` sums and counts of another run off; the linear sums, whole multiples of
// 1 / f2, as the integers they are.
void SubtractSums(std::vector<TCorrelationPoint>& sums, std::vector<TCorrelationCount>* counts,
                  const std::vector<TCorrelationPoint>& other,
                  const std::vector<TCorrelationCount>& otherCounts, size_t bins, double f2) {
  auto minus = [f2](double& x, double y) {
    x = static_cast<double>(std::llround(x * f2) - std::llround(y * f2)) / f2;
  };
  for (size_t g = 0; g < bins; ++g) {
    TCorrelationPoint& p = sums[g];
    const TCorrelationPoint& r = other[g];
    minus(p.CurveA, r.CurveA), minus(p.CurveB, r.CurveB), minus(p.CurveAB, r.CurveAB);
    p.CurveA_sqr -= r.CurveA_sqr, p.CurveB_sqr -= r.CurveB_sqr, p.CurveAB_sqr -= r.CurveAB_sqr;
    if (counts && g < otherCounts.size()) {
      (*counts)[g].CountA -= otherCounts[g].CountA;
      (*counts)[g].CountB -= otherCounts[g].CountB;
      (*counts)[g].CountAB -= otherCounts[g].CountAB;
    }
  }
}
}  // namespace

bool TCorrelationKernel::RunDifference(const void* records, int64_t leading, int64_t count,
                                       std::vector<TCorrelationPoint>& sums,
                                       std::vector<TCorrelationCount>* counts) {
  std::vector<TCorrelationPoint> rest;
  std::vector<TCorrelationCount> restCounts;
  const auto* from = static_cast<const uint8_t*>(records) + static_cast<size_t>(leading) * F->RecordSize;
  if (!Run(records, count, sums, counts) || !Run(from, count - leading, rest, counts ? &restCounts : nullptr))
    return false;
  SubtractSums(sums, counts, rest, restCounts, sums.size(),
               F->RecordSize == sizeof(TOneCorrPhotonFCS) ? 1.0 : 1e4);
  return true;
}

bool TCorrelationKernel::RunLeading(const void* records, int64_t leading, int64_t count,
                                    std::vector<TCorrelationPoint>& sums,
                                    std::vector<TCorrelationCount>* counts) {
  if (!F) {
    FLastError = "FCSCorrelation: kernel not prepared";
    GPULog(gsError, FLastError);
    return false;
  }
  if (leading >= count) return Run(records, count, sums, counts);
  if (leading <= 0) return Run(records, 0, sums, counts);
  const size_t n = static_cast<size_t>(count), first = static_cast<size_t>(leading);
  // Both passes below must split the axis alike: the width is fixed for this call.
  const int64_t width =
      FCoarseWidth > 0 ? FCoarseWidth
                       : AutomaticCoarseWidth(count, PieceTimes(records, F->RecordSize, n, F->PieceTimes));
  const std::vector<TCorrelationBinPlan> plan = CorrelationBinPlan(F->WidthHost, width);
  size_t exactBins = 0;
  uint64_t reach = 0;
  while (exactBins < plan.size() && plan[exactBins].Level == 0)
    reach += static_cast<uint64_t>(F->WidthHost[exactBins++]);
  const int64_t savedWidth = FCoarseWidth;
  FCoarseWidth = width;
  // The routes that walk each lag point count every bin exactly: the difference is exact as well.
  if (FPerLagPoint || exactBins > 65535) {
    const bool ok = RunDifference(records, leading, count, sums, counts);
    FCoarseWidth = savedWidth;
    return ok;
  }

  // The pair kernel counts every photon of its records as a current one. The records after the
  // leading ones that are still within reach of them are counted on their own as well and taken
  // off: a few photons instead of a second pass over the whole stream.
  std::vector<TCorrelationPoint> tail;
  std::vector<TCorrelationCount> tailCounts;
  const size_t pairEnd = LeadingPairEnd(records, F->RecordSize, first, n, reach);
  bool ok = true;
  if (exactBins > 0 && pairEnd > first) {
    const auto* from = static_cast<const uint8_t*>(records) + first * F->RecordSize;
    ok = Run(from, static_cast<int64_t>(pairEnd - first), tail, &tailCounts);
  }
  if (ok) {
    FLeading = first;
    ok = Run(records, count, sums, counts);
    FLeading = SIZE_MAX;
  }
  FCoarseWidth = savedWidth;
  if (!ok) return false;
  SubtractSums(sums, counts, tail, tailCounts, std::min(exactBins, tail.size()),
               F->RecordSize == sizeof(TOneCorrPhotonFCS) ? 1.0 : 1e4);
  return true;
}

// --- the offline correlation ------------------------------------------------------------------

namespace {

int16_t FixedWeight(bool member, const std::vector<double>& filter, uint16_t dtime) {
  if (!member || filter.empty()) return 0;
  const double v = std::nearbyint(filter[std::min<size_t>(dtime, filter.size() - 1)] * 100.0);
  if (!(v == v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

struct TSegment {
  int64_t FirstRecord = 0;
  double SA = 0, SB = 0, T = 1;
};

// Large staged records take the correlations' memory, which holds the pages of earlier stagings.
template <class T>
struct TNoInitAllocator : TUninitialisedAllocator<T> {
  template <class U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() = default;
  template <class U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  static constexpr size_t kLarge = size_t{4} << 20;  // bytes
  T* allocate(size_t n) {
    if (n < kLarge / sizeof(T)) return std::allocator<T>::allocate(n);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    size_t got = 0;
    void* p = TCorrelationMemory::Instance().Take(n * sizeof(T), got);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n < kLarge / sizeof(T))
      std::allocator<T>::deallocate(p, n);
    else
      TCorrelationMemory::Instance().Give(p);
  }
};
template <class Rec>
using TRecords = std::vector<Rec, TNoInitAllocator<Rec>>;

// A record's weights as the segments sum them.
double SummedA(const TOneCorrPhotonFCS& r) {
  return static_cast<double>(WeightA(r));
}
double SummedB(const TOneCorrPhotonFCS& r) {
  return static_cast<double>(WeightB(r));
}
double SummedA(const TOneCorrPhotonFLCS& r) {
  return r.ChannelA / 100.0;
}
double SummedB(const TOneCorrPhotonFLCS& r) {
  return r.ChannelB / 100.0;
}

// The weights of `count` records added to a and b as record by record: plain weights are whole
// numbers, whose sum is exact in any order, so they are counted in integers.
template <class Rec>
void AddWeights(const Rec* r, int64_t count, double& a, double& b) {
  if constexpr (std::is_same_v<Rec, TOneCorrPhotonFCS>) {
    int64_t sa = 0, sb = 0;
    for (int64_t k = 0; k < count; ++k) {
      sa += WeightA(r[k]);
      sb += WeightB(r[k]);
    }
    a += static_cast<double>(sa);
    b += static_cast<double>(sb);
  } else {
    for (int64_t k = 0; k < count; ++k) {
      a += SummedA(r[k]);
      b += SummedB(r[k]);
    }
  }
}

// The set bits of a plain record by channel.
struct TFCSWeights {
  int8_t Bits[256];
  explicit TFCSWeights(const TOfflineResult& r) {
    for (int32_t c = 0; c < 256; ++c) Bits[c] = static_cast<int8_t>(2 * r.GetIsChanA(c) + r.GetIsChanB(c));
  }
  void Set(TOneCorrPhotonFCS& rec, uint8_t channel, uint16_t /*dtime*/, double& sA, double& sB) const {
    const int8_t bits = Bits[channel];
    rec.Channel = bits;
    sA += (bits >> 1) & 1;
    sB += bits & 1;
  }
};

// The filter weights x 100 of a filtered record by micro time, looked up instead of rounded per
// photon; a channel outside a set weighs 0 in it.
struct TFLCSWeights {
  bool InA[256], InB[256];
  std::vector<int16_t> A, B;
  TFLCSWeights(const TOfflineResult& r, const std::vector<double>& filterA,
               const std::vector<double>& filterB) {
    for (int32_t c = 0; c < 256; ++c) {
      InA[c] = r.GetIsChanA(c);
      InB[c] = r.GetIsChanB(c);
    }
    // Micro times are 16 bits: a longer filter's tail is never looked up.
    A.resize(std::min<size_t>(filterA.size(), 0x10000));
    for (size_t i = 0; i < A.size(); ++i) A[i] = FixedWeight(true, filterA, static_cast<uint16_t>(i));
    B.resize(std::min<size_t>(filterB.size(), 0x10000));
    for (size_t i = 0; i < B.size(); ++i) B[i] = FixedWeight(true, filterB, static_cast<uint16_t>(i));
  }
  static int16_t Weight(bool member, const std::vector<int16_t>& table, uint16_t dtime) {
    if (!member || table.empty()) return 0;
    return table[std::min<size_t>(dtime, table.size() - 1)];
  }
  void Set(TOneCorrPhotonFLCS& rec, uint8_t channel, uint16_t dtime, double& sA, double& sB) const {
    rec.ChannelA = Weight(InA[channel], A, dtime);
    rec.ChannelB = Weight(InB[channel], B, dtime);
    sA += rec.ChannelA / 100.0;
    sB += rec.ChannelB / 100.0;
  }
};

// The segments of K times P photons (the last one takes the rest), photon by photon in order:
// each one's first record, summed weights and duration, the totals and the last time tag.
struct TSegmentCounter {
  std::vector<TSegment>& Seg;
  const int64_t K, P;
  double &TotalA, &TotalB;
  double SA = 0, SB = 0;  // of the open segment; the caller adds each photon's weights
  int64_t SegStart = 0, InSeg = 0, Open = 0;
  // After the photon whose record comes before `next`; tag() gives its time tag.
  template <class TTag>
  void Next(const TTag& tag, int64_t next) {
    if (++InSeg != P || Open >= K - 1) return;
    const int64_t t = tag();
    TSegment& s = Seg[static_cast<size_t>(Open)];
    s.SA = SA;
    s.SB = SB;
    s.T = static_cast<double>(t - SegStart);
    TotalA += SA;
    TotalB += SB;
    SA = SB = 0;
    SegStart = t;
    InSeg = 0;
    Seg[static_cast<size_t>(++Open)].FirstRecord = next;
  }
  void Finish(int64_t lastTag) {
    TotalA += SA;
    TotalB += SB;
    TSegment& last = Seg.back();
    last.SA = SA > 1 ? SA : 1;
    last.SB = SB > 1 ? SB : 1;
    const double t = static_cast<double>(lastTag - SegStart);
    last.T = t < 2 ? 1 : t;
  }
};

// The records of the photon list in order, with fillers after gaps beyond 32 bits.
template <class Rec, class Weights>
void StageRecordsInOrder(const TOfflineResult& OFR, int64_t total, const Weights& weights, TRecords<Rec>& rec,
                         TSegmentCounter& segments, int64_t& lastTag) {
  rec.resize(static_cast<size_t>(total));
  size_t used = 0;
  int64_t prev = 0, done = 0;
  bool firstPhoton = true;
  for (PPhotonBuffer b = OFR.PhotonBuffer; b && done < total; b = b->Next) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(b->Index, total - done));
    for (int32_t i = 0; i < count; ++i) {
      const TBufferPhoton& p = b->Photons[static_cast<size_t>(i)];
      const int64_t tag = p.TimeTag;  // a packed field: read, never bound
      // A time tag that goes backwards moves nothing.
      uint64_t d = firstPhoton || tag < prev ? 0 : static_cast<uint64_t>(tag - prev);
      if (firstPhoton) segments.SegStart = tag;
      firstPhoton = false;
      prev = std::max(prev, tag);
      lastTag = tag;
      if (d > 0xFFFFFFFFull) {
        // Zero-weight fillers of the largest difference, so the lags after the gap keep their length.
        const size_t fillers = static_cast<size_t>((d - 1) / 0xFFFFFFFFull);
        rec.resize(rec.size() + fillers);
        Rec filler{};
        filler.TimeDist = 0xFFFFFFFFu;
        for (size_t f = 0; f < fillers; ++f) rec[used++] = filler;
        d -= fillers * 0xFFFFFFFFull;
      }
      Rec& r = rec[used++];
      r = Rec{};
      r.TimeDist = static_cast<uint32_t>(d);
      weights.Set(r, p.Channel, p.DTime, segments.SA, segments.SB);
      segments.Next([tag] { return tag; }, static_cast<int64_t>(used));
    }
    done += count;
  }
  rec.resize(used);
  segments.Finish(lastTag);
}

// The staging over the photon blocks on the worker pool, when every time tag follows the one
// before it by 0 to 2^32 - 1 units: then no photon needs a filler and its record is its index.
// The segments' sums are then added in photon order as the staging in order adds them, so both
// give the same numbers; any other list is staged in order.
template <class Rec, class Weights>
void StageRecords(const TOfflineResult& OFR, int64_t total, const Weights& weights, TRecords<Rec>& rec,
                  TSegmentCounter& segments, int64_t& lastTag) {
  struct TBlock {
    const TPhotonBuffer* Buffer;
    int64_t First, Count, Before;  // Before: the time tag of the photon before the block's first
  };
  std::vector<TBlock> blocks;
  int64_t done = 0, before = 0;
  for (PPhotonBuffer b = OFR.PhotonBuffer; b && done < total; b = b->Next) {
    const int64_t count = std::min<int64_t>(std::max(b->Index, 0), total - done);
    if (count == 0) continue;
    if (done == 0) before = b->Photons[0].TimeTag;
    blocks.push_back({b, done, count, before});
    before = b->Photons[static_cast<size_t>(count - 1)].TimeTag;
    done += count;
  }
  if (done < 2 * kPhotonsPerBuffer || blocks.size() < 4) {
    StageRecordsInOrder(OFR, total, weights, rec, segments, lastTag);
    return;
  }
  rec.resize(static_cast<size_t>(done));
  std::atomic<bool> inOrder{true};
  ParallelForRange(
      static_cast<int64_t>(blocks.size()),
      [&](int64_t first, int64_t end, int32_t) {
        bool ok = true;
        double ignored = 0;
        for (int64_t k = first; k < end; ++k) {
          const TBlock& block = blocks[static_cast<size_t>(k)];
          int64_t prev = block.Before;
          Rec* out = rec.data() + block.First;
          for (int64_t i = 0; i < block.Count; ++i) {
            const TBufferPhoton& p = block.Buffer->Photons[static_cast<size_t>(i)];
            const int64_t tag = p.TimeTag;
            const uint64_t d = static_cast<uint64_t>(tag - prev);
            ok &= tag >= prev && d <= 0xFFFFFFFFull;
            prev = tag;
            Rec r{};
            r.TimeDist = static_cast<uint32_t>(d);
            weights.Set(r, p.Channel, p.DTime, ignored, ignored);
            out[i] = r;
          }
        }
        if (!ok) inOrder = false;
      },
      4);
  if (!inOrder) {
    StageRecordsInOrder(OFR, total, weights, rec, segments, lastTag);
    return;
  }
  const auto tagOf = [&](int64_t photon) {
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), photon,
                                     [](int64_t v, const TBlock& b) { return v < b.First; }) -
                    1;
    return static_cast<int64_t>(it->Buffer->Photons[static_cast<size_t>(photon - it->First)].TimeTag);
  };
  segments.SegStart = tagOf(0);
  const Rec* r = rec.data();
  // The photons up to the open segment's last add their weights in one loop, then the last one
  // closes it as it would photon by photon.
  for (int64_t i = 0; i < done;) {
    const bool lastSegment = segments.Open >= segments.K - 1 || segments.P <= segments.InSeg;
    const int64_t stop = lastSegment ? done : std::min(done, i + segments.P - segments.InSeg);
    AddWeights(r + i, stop - i, segments.SA, segments.SB);
    segments.InSeg += stop - i - 1;
    i = stop;
    segments.Next([&] { return tagOf(i - 1); }, i);
  }
  lastTag = tagOf(done - 1);
  segments.Finish(lastTag);
}

// The standard errors of a run correlated as one segment, from the spread of the curves of its
// time slices: the photons of each slice as the current ones, their partners wherever they lie,
// and each slice's curve normalised by the slice's weights and by those of the slice shifted by
// the lag, as the curve of the whole run is by the run's. The kernel's sums of squares treat the
// photons as independent and the cells of coarsened bins as photons; the slices' spread holds
// what the photons share. Slices of twice the longest lag, where the run holds eight, keep
// their curves nearly independent and the partners beyond each slice half its work; false when
// the kernel fails. Where the kernel counts all slices in one pass (RunSlices), every pair is
// counted once and `whole` gets the run's sums with `wholeCounted` set; else the slices run one
// by one on grids of their own, and the caller counts the run.
template <class Rec>
bool SliceStandardErrors(TCorrelationKernel& kernel, const Rec* rec, int64_t count,
                         const std::vector<int64_t>& W, const std::vector<double>& tau0, double duration,
                         double span, std::vector<double>& EAA, std::vector<double>& EBB,
                         std::vector<double>& EAB, std::vector<TCorrelationPoint>& whole,
                         bool& wholeCounted) {
  wholeCounted = false;
  const size_t n = W.size();
  EAA.assign(n, 0);
  EBB.assign(n, 0);
  EAB.assign(n, 0);
  if (count < 2 || !(duration >= 2)) return true;
  const int64_t slices =
      std::clamp<int64_t>(static_cast<int64_t>(duration / (2 * std::max(span, 1.0))), 4, 30);
  const double length = duration / static_cast<double>(slices);
  // The edges of the slices (beyond the last record for the last one) and, below each edge, the
  // first record at or after it and the summed weights before it.
  const size_t edges = static_cast<size_t>(slices) + 1;
  std::vector<double> edge(edges);
  for (size_t j = 0; j < edges; ++j) edge[j] = static_cast<double>(j) * length;
  edge.back() = duration + 1;
  std::vector<int64_t> first(edges, count), reach(edges - 1, count);
  std::vector<double> belowA(edges), belowB(edges);
  // The summed weights before each edge shifted by the centre of each lag bin: before the first
  // record at or after the shifted time, in the same walk (the sums before a record are the same
  // from whichever edge they are reached).
  std::vector<double> shiftedA(edges * n), shiftedB(edges * n);
  std::vector<std::pair<double, size_t>> shifted(edges * n);
  for (size_t j = 0; j < edges; ++j)
    for (size_t g = 0; g < n; ++g)
      shifted[j * n + g] = {edge[j] + tau0[g] + (static_cast<double>(W[g]) + 1) / 2, j * n + g};
  std::sort(shifted.begin(), shifted.end());
  {
    uint64_t t = 0;
    double a = 0, b = 0;
    size_t j = 0, r = 0, q = 0;
    for (int64_t i = 0; i < count; ++i) {
      t += i > 0 ? rec[i].TimeDist : 0;
      const double time = static_cast<double>(t);
      for (; j < edges && edge[j] <= time; ++j) first[j] = i, belowA[j] = a, belowB[j] = b;
      // The partners of a slice lie within the longest lag after its end.
      for (; r + 1 < edges && edge[r + 1] + span < time; ++r) reach[r] = i;
      for (; q < shifted.size() && shifted[q].first <= time; ++q)
        shiftedA[shifted[q].second] = a, shiftedB[shifted[q].second] = b;
      a += SummedA(rec[i]);
      b += SummedB(rec[i]);
    }
    for (; j < edges; ++j) belowA[j] = a, belowB[j] = b;
    for (; q < shifted.size(); ++q) shiftedA[shifted[q].second] = a, shiftedB[shifted[q].second] = b;
  }
  std::vector<double> G(static_cast<size_t>(slices) * n * 3), U(G.size());
  std::vector<TCorrelationPoint> sums;
  std::vector<std::vector<TCorrelationPoint>> sliceSums;
  if (kernel.CanRunSlices()) {
    // The records before the first edge (none: it lies at record 0's time) belong to no slice.
    std::vector<int64_t> bounds(first.begin(), first.end());
    bounds.front() = 0;
    bounds.back() = count;
    if (!kernel.RunSlices(rec, count, bounds, whole, sliceSums)) return false;
    wholeCounted = true;
  }
  for (int64_t k = 0; k < slices; ++k) {
    const size_t j = static_cast<size_t>(k);
    const int64_t from = first[j], leading = first[j + 1] - from;
    if (leading <= 0) continue;
    if (wholeCounted)
      sums.swap(sliceSums[j]);
    else if (!kernel.RunLeading(rec + from, leading, std::max(reach[j], first[j + 1]) - from, sums, nullptr))
      return false;
    const double a0 = belowA[j + 1] - belowA[j], b0 = belowB[j + 1] - belowB[j];
    for (size_t g = 0; g < n; ++g) {
      const double w = std::max<double>(static_cast<double>(W[g]), 1);
      const double a1 = shiftedA[(j + 1) * n + g] - shiftedA[j * n + g];
      const double b1 = shiftedB[(j + 1) * n + g] - shiftedB[j * n + g];
      const double u[3] = {a0 * a1, b0 * b1, (a0 * b1 + b0 * a1) / 2};
      const double p[3] = {sums[g].CurveA, sums[g].CurveB, sums[g].CurveAB / 2};
      for (size_t c = 0; c < 3; ++c) {
        if (!(u[c] > 0)) continue;
        const size_t at = (j * n + g) * 3 + c;
        U[at] = u[c];
        G[at] = p[c] * length / (w * u[c]) - 1;
      }
    }
  }
  // The standard error of the weighted mean of the slices' curves, each weighing its expected
  // products: the slices that reach beyond the run at long lags count for what they hold.
  std::vector<double>* E[3] = {&EAA, &EBB, &EAB};
  for (size_t g = 0; g < n; ++g)
    for (size_t c = 0; c < 3; ++c) {
      double su = 0, sug = 0;
      int64_t used = 0;
      for (size_t j = 0; j < static_cast<size_t>(slices); ++j) {
        const size_t at = (j * n + g) * 3 + c;
        if (U[at] <= 0) continue;
        su += U[at];
        sug += U[at] * G[at];
        ++used;
      }
      if (used < 2) continue;
      const double mean = sug / su;
      double q = 0;
      for (size_t j = 0; j < static_cast<size_t>(slices); ++j) {
        const size_t at = (j * n + g) * 3 + c;
        if (U[at] > 0) q += U[at] * U[at] * (G[at] - mean) * (G[at] - mean);
      }
      (*E[c])[g] = std::sqrt(q * static_cast<double>(used) / static_cast<double>(used - 1)) / su;
    }
  return true;
}

// The sums of the pairs whose current photon lies in one segment and whose partner lies in a
// later one, added to `cross`: each segment counts only its own pairs, and the curve of the run
// needs them all, since the rate at a segment's end may differ from the run's mean. At each
// segment's end, the photons within the longest lag of it are counted with their partners after
// the end and without them, both on the same coarsening.
template <class Rec>
bool CrossSegmentPairs(TCorrelationKernel& kernel, const Rec* rec, int64_t records,
                       const std::vector<TSegment>& seg, double span, std::vector<TCorrelationPoint>& cross) {
  const uint64_t reach = static_cast<uint64_t>(span) - 1;
  std::vector<TCorrelationPoint> with, without;
  for (size_t k = 0; k + 1 < seg.size(); ++k) {
    const int64_t end = seg[k + 1].FirstRecord;
    if (end <= seg[k].FirstRecord) continue;
    // The segment's photons within reach of its last one, and the records after it within reach.
    int64_t from = end - 1;
    for (uint64_t d = 0; from > seg[k].FirstRecord; --from) {
      d += rec[from].TimeDist;  // from the photon before `from` to the segment's last one
      if (d > reach) break;
    }
    int64_t to = end;
    uint64_t duration = 0;
    for (uint64_t d = 0; to < records; ++to) {
      d += rec[to].TimeDist;  // from the segment's last photon
      if (d > reach) break;
      duration = d;
    }
    if (from >= end || to <= end) continue;
    for (int64_t i = from + 1; i < end; ++i) duration += rec[i].TimeDist;
    kernel.SetCoarseWidth(AutomaticCoarseWidth(to - from, duration));
    const bool ok = kernel.RunLeading(rec + from, end - from, to - from, with, nullptr) &&
                    kernel.Run(rec + from, end - from, without, nullptr);
    kernel.SetCoarseWidth(0);
    if (!ok) return false;
    for (size_t g = 0; g < cross.size(); ++g) {
      cross[g].CurveA += with[g].CurveA - without[g].CurveA;
      cross[g].CurveB += with[g].CurveB - without[g].CurveB;
      cross[g].CurveAB += with[g].CurveAB - without[g].CurveAB;
    }
  }
  return true;
}

// The weights of the run's photons at each lag bin as current photons (`current`) and as
// partners (`partner`), A in .first and B in .second: each photon counts for the share of the
// bin's delays that stay within the run after it, or before it, so that the uncorrelated pairs
// expected in a bin come from the photons that can form them, whatever the rate at the ends.
// Only the photons within the longest lag of an end count in part: a photon `room` units inside
// the run misses 1 - clamp((room - tau0) / W, 0, 1) of a bin, which over the photons between two
// bin edges is their weights' and their weighted rooms' sums. The pieces of the run that reach
// an end add these sums side by side on the pool.
template <class Rec>
void OverlapWeights(const Rec* rec, int64_t count, const std::vector<int64_t>& W, const std::vector<double>& tau0,
                    double totalA, double totalB, std::vector<std::pair<double, double>>& current,
                    std::vector<std::pair<double, double>>& partner) {
  const size_t n = W.size();
  current.assign(n, {totalA, totalB});
  partner.assign(n, {totalA, totalB});
  if (count <= 0 || n == 0) return;
  std::vector<double> edge(tau0.begin(), tau0.end());
  const double reach = tau0.back() + static_cast<double>(W.back());
  edge.push_back(reach);
  std::vector<uint64_t> times;
  const size_t records = static_cast<size_t>(count);
  const double duration = static_cast<double>(PieceTimes(rec, records, times));
  const int64_t pieces = static_cast<int64_t>(times.size()) - 1;
  // The sums of the photons between two edges: weights of A and B, and their rooms times them;
  // per worker, the bins of the end and then those of the start.
  struct TSums {
    double A = 0, B = 0, RoomA = 0, RoomB = 0;
  };
  std::vector<std::vector<TSums>> sums(static_cast<size_t>(ParallelWorkers(pieces)), std::vector<TSums>(2 * n));
  ParallelFor(pieces, [&](int64_t p, int32_t slot) {
    const size_t first = static_cast<size_t>(p) * kPieceItems, last = std::min(first + kPieceItems, records);
    const double start = static_cast<double>(times[static_cast<size_t>(p)]);
    const double end = static_cast<double>(times[static_cast<size_t>(p) + 1]);
    const bool endFar = duration - end >= reach;
    if (start >= reach && endFar) return;
    TSums* out = sums[static_cast<size_t>(slot)].data();
    auto add = [&](TSums& s, double a, double b, double room) {
      s.A += a;
      s.B += b;
      s.RoomA += a * room;
      s.RoomB += b * room;
    };
    // The bin of each side, found once and then followed as the time grows.
    auto binOf = [&](double room) {
      return static_cast<size_t>(std::upper_bound(edge.begin(), edge.end(), room) - edge.begin()) - 1;
    };
    size_t fromEnd = binOf(duration - start), fromStart = binOf(start);
    uint64_t t = times[static_cast<size_t>(p)];
    for (size_t i = first; i < last; ++i) {
      if (i > first) t += rec[i].TimeDist;
      const double a = SummedA(rec[i]), b = SummedB(rec[i]);
      if (a == 0 && b == 0) continue;
      const double before = static_cast<double>(t), after = duration - before;
      if (after < reach) {
        while (edge[fromEnd] > after) --fromEnd;
        add(out[fromEnd], a, b, after);
      }
      if (before < reach) {
        while (edge[fromStart + 1] <= before) ++fromStart;
        add(out[n + fromStart], a, b, before);
      } else if (endFar) {
        break;  // the rest of the piece lies beyond the longest lag of both ends
      }
    }
  });
  // A photon below a bin's start misses it whole; between its edges, in part.
  for (int side = 0; side < 2; ++side) {
    std::vector<std::pair<double, double>>& out = side == 0 ? current : partner;
    TSums below;
    for (size_t g = 0; g < n; ++g) {
      TSums in;
      for (const std::vector<TSums>& s : sums) {
        const TSums& x = s[static_cast<size_t>(side) * n + g];
        in.A += x.A, in.B += x.B, in.RoomA += x.RoomA, in.RoomB += x.RoomB;
      }
      const double w = static_cast<double>(std::max<int64_t>(W[g], 1)), lift = 1 + edge[g] / w;
      out[g].first -= below.A + in.A * lift - in.RoomA / w;
      out[g].second -= below.B + in.B * lift - in.RoomB / w;
      below.A += in.A;
      below.B += in.B;
    }
  }
}
}  // namespace

bool TOfflineFCSResult::DoFLCSCorrelation(TOfflineFCSResult& OFR, const std::vector<double>& FLCSFilter,
                                          const std::vector<double>& FLCSFilterB,
                                          const TNumberEvent& OnNewChunk) {
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  auto elapsedMs = [&] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count());
  };
  const int32_t N = OFR.NumCurvePoints;
  GPULog(gsDebug, "---");
  GPULog(gsDebug, "Start FCS with: NSub = " + std::to_string(OFR.NSub) +
                      " Number of FCS Curve Points = " + std::to_string(N));
  if (!OpenCLDevice()) {
    GPULog(gsError, "FCSCorrelation: OpenCL device is not initialized.");
    return false;
  }
  const std::vector<int64_t> W = LagWidths(OFR.NSub, N);
  if (W.empty()) {
    GPULog(gsError, "FCSCorrelation: invalid lag axis (NSub " + std::to_string(OFR.NSub) + ", " +
                        std::to_string(N) + " points)");
    return false;
  }
  if (OFR.FDataA.size() < 256 || OFR.FDataB.size() < 256) OFR.TOfflineResult::PrepareSettings();
  const size_t n = static_cast<size_t>(N);
  std::vector<double> tau0(n), tauMid(n);
  double span = 1;
  for (size_t g = 0; g < n; ++g) {
    tau0[g] = span - 1;
    tauMid[g] = tau0[g] + static_cast<double>(W[g]) / 2;
    span += static_cast<double>(W[g]);
  }

  int64_t K =
      static_cast<int64_t>(static_cast<double>(std::max<int64_t>(OFR.GlobalLastTimeTag, 0)) / (20 * span));
  K = std::clamp<int64_t>(K, 1, 20);
  if (K < 3) K = 1;
  const int64_t total = std::max<int64_t>(OFR.NumPhotons, 0);
  if (total < K) K = 1;  // fewer photons than segments: one segment holds them all
  const int64_t P = total / K;

  // Staging: one record per photon, plus fillers ahead of photons after gaps beyond 32 bits.
  const bool fcs = OFR.DoFCS;
  TRecords<TOneCorrPhotonFCS> recFCS;
  TRecords<TOneCorrPhotonFLCS> recFLCS;
  std::vector<TSegment> seg(static_cast<size_t>(K));
  double totalA = 0, totalB = 0;
  int64_t lastTag = 0;
  TSegmentCounter segments{seg, K, P, totalA, totalB};
  if (fcs)
    StageRecords(OFR, total, TFCSWeights(OFR), recFCS, segments, lastTag);
  else
    StageRecords(OFR, total, TFLCSWeights(OFR, FLCSFilter, FLCSFilterB), recFLCS, segments, lastTag);
  const int64_t records = static_cast<int64_t>(fcs ? recFCS.size() : recFLCS.size());
  GPULog(gsDebug, "Time for prepare data: " + elapsedMs() + " ms");

  TCorrelationKernel kernel;
  if (!kernel.Prepare(fcs, W, fcs ? 100 : 170)) return false;
  // The errors come from the spread of segments, or of a single segment's slices: never from the
  // squares.
  kernel.SetSquares(false);

  const size_t rows = static_cast<size_t>(K);
  std::vector<std::vector<double>> RAA(rows, std::vector<double>(n)), RBB = RAA, RAB = RAA;
  std::vector<TCorrelationPoint> sums;
  std::vector<double> EAA(n), EBB(n), EAB(n), MAA(n), MBB(n), MAB(n);
  // A run of one segment takes its errors from its time slices, which may count the run as well.
  auto sliceErrors = [&](bool& wholeCounted) {
    return fcs ? SliceStandardErrors(kernel, recFCS.data(), records, W, tau0, seg[0].T, span, EAA, EBB, EAB,
                                     sums, wholeCounted)
               : SliceStandardErrors(kernel, recFLCS.data(), records, W, tau0, seg[0].T, span, EAA, EBB, EAB,
                                     sums, wholeCounted);
  };
  bool slicesDone = false;
  for (int64_t k = 0; k < K; ++k) {
    if (OnNewChunk) {
      bool terminated = false;
      OnNewChunk(static_cast<int32_t>(k), static_cast<int32_t>(K), terminated);
      if (terminated) return false;
    }
    const int64_t from = seg[static_cast<size_t>(k)].FirstRecord;
    const int64_t to = k + 1 < K ? seg[static_cast<size_t>(k + 1)].FirstRecord : records;
    const void* data = fcs ? static_cast<const void*>(recFCS.data() + from)
                           : static_cast<const void*>(recFLCS.data() + from);
    bool wholeCounted = false;
    if (K == 1 && kernel.CanRunSlices()) {
      if (!sliceErrors(wholeCounted)) return false;
      slicesDone = true;
    }
    if (!wholeCounted && !kernel.Run(data, to - from, sums, nullptr)) return false;
    const size_t row = static_cast<size_t>(k);
    for (size_t g = 0; g < n; ++g) {
      RAA[row][g] += sums[g].CurveA;
      RBB[row][g] += sums[g].CurveB;
      RAB[row][g] += sums[g].CurveAB;
    }
  }
  GPULog(gsInfo, "FCS: Correlated Data tranferred at CPU, now calculate Means and Variance");
  GPULog(gsDebug, "Time with data transfer but without compile: " + elapsedMs() + " ms");

  auto fixZero = [](double e) { return e < 1e-12 ? 0.1 : e; };
  // The denominators of a segment's normalisation: no weight of a set, or a lag beyond the
  // segment's duration, must not divide by zero.
  auto weight = [](double s) { return s > 0 ? s : 1.0; };
  auto rest = [](double T, double tm) { return std::max(T - tm, 1.0); };
  if (K == 1) {
    bool wholeCounted = false;
    if (!slicesDone && !sliceErrors(wholeCounted)) return false;
    for (size_t g = 0; g < n; ++g) {
      EAA[g] = fixZero(EAA[g]);
      EBB[g] = fixZero(EBB[g]);
      EAB[g] = fixZero(EAB[g]);
    }
  }
  // The curve is the pairs of the whole run over the uncorrelated pairs its photons can form:
  // each segment's own intensities would add the variance of its intensity, a negative offset of
  // about 2 ∫G dτ over the segment's duration, which the long lags would show, and the run's mean
  // ones would take the pairs lost at the run's and the segments' ends for pairs at the mean rate,
  // an offset growing with the lag where the rate there differs. The segments give only the spread.
  std::vector<TCorrelationPoint> cross(n);
  if (K > 1 && !(fcs ? CrossSegmentPairs(kernel, recFCS.data(), records, seg, span, cross)
                     : CrossSegmentPairs(kernel, recFLCS.data(), records, seg, span, cross)))
    return false;
  std::vector<std::pair<double, double>> current, partner;
  if (fcs)
    OverlapWeights(recFCS.data(), records, W, tau0, totalA, totalB, current, partner);
  else
    OverlapWeights(recFLCS.data(), records, W, tau0, totalA, totalB, current, partner);
  double runT = 0;
  for (size_t row = 0; row < static_cast<size_t>(K); ++row) runT += seg[row].T;
  for (size_t g = 0; g < n; ++g) {
    const double w = std::max<double>(static_cast<double>(W[g]), 1);
    double AA = cross[g].CurveA, BB = cross[g].CurveB, AB = cross[g].CurveAB;
    for (size_t row = 0; row < static_cast<size_t>(K); ++row) {
      AA += RAA[row][g];
      BB += RBB[row][g];
      AB += RAB[row][g];
    }
    const auto [a0, b0] = current[g];
    const auto [a1, b1] = partner[g];
    const double r = rest(runT, tauMid[g]) / w;
    MAA[g] = AA * r / weight(a0 * a1) - 1;
    MBB[g] = BB * r / weight(b0 * b1) - 1;
    MAB[g] = AB * r / weight(a0 * b1 + b0 * a1) - 1;
  }
  for (size_t row = 0; row < static_cast<size_t>(K); ++row) {
    const TSegment& s = seg[row];
    for (size_t g = 0; g < n; ++g) {
      const double w = std::max<double>(static_cast<double>(W[g]), 1), r = rest(s.T, tauMid[g]);
      RAA[row][g] = RAA[row][g] / weight(s.SA) / w * s.T / weight(s.SA) * s.T / r - 1;
      RBB[row][g] = RBB[row][g] / w / r * s.T / weight(s.SB) * s.T / weight(s.SB) - 1;
      RAB[row][g] = RAB[row][g] / w / r * s.T / weight(s.SA) * s.T / weight(s.SB) / 2 - 1;
    }
  }
  if (K > 2) {
    std::vector<double> column(static_cast<size_t>(K));
    auto spread = [&](const std::vector<std::vector<double>>& R, size_t g) {
      for (size_t row = 0; row < column.size(); ++row) column[row] = R[row][g];
      return fixZero(SegmentStandardError(column));
    };
    for (size_t g = 0; g < n; ++g) {
      EAA[g] = spread(RAA, g);
      EBB[g] = spread(RBB, g);
      EAB[g] = spread(RAB, g);
    }
  }
  auto smooth = [n](const std::vector<double>& e) {
    std::vector<double> out = e;
    for (size_t g = 2; g + 3 <= n; ++g) out[g] = (e[g - 1] + 2 * e[g] + e[g + 1]) / 4;
    return out;
  };
  OFR.FxAxis.resize(n);
  for (size_t g = 0; g < n; ++g)
    OFR.FxAxis[g] = (1 + tau0[g] + static_cast<double>(W[g]) / 2) * static_cast<double>(OFR.GlobRes) * 1000;
  OFR.yAA = MAA;
  OFR.yBB = MBB;
  OFR.yAB = MAB;
  OFR.yAAErr = smooth(EAA);
  OFR.yBBErr = smooth(EBB);
  OFR.yABErr = smooth(EAB);
  OFR.NumPhotonsA = totalA;
  OFR.NumPhotonsB = totalB;
  OFR.GlobalLastTimeTag = lastTag;
  GPULog(gsInfo, "FCS: End of Correlation");
  return true;
}

}  // namespace vsk
