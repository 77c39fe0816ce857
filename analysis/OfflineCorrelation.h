#pragma once
// Auto- and cross-correlation of two channel sets of a stored photon list on the OpenCL device,
// with a multi-tau lag axis: plain FCS (every photon of a set weighs 1) and filtered FLCS
// (every photon weighs its set's filter value at its micro time). The photon list travels in
// chained blocks of 10,000 photons; the kernel works on compact staged records. The
// antibunching result shares the settings and the photon list (OfflineAntibunching.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/ChannelSet.h"

namespace vsk {

class TInitFLIM;
class TTaskGroup;

#pragma pack(push, 1)
struct TBufferPhoton {
  int64_t TimeTag;
  uint8_t Channel;
  uint16_t DTime;
};
// The staged photons of the two kernel programs: the time difference to the photon before and
// the set bits (plain) or the filter weights x 100 (filtered).
struct TOneCorrPhotonFCS {
  uint32_t TimeDist;
  int8_t Channel;
};
struct TOneCorrPhotonFLCS {
  uint32_t TimeDist;
  int16_t ChannelA;
  int16_t ChannelB;
};
struct TCalcSettings {
  int32_t PhotonsPerTask;
  int64_t NumPhotons;
  int64_t AbsPhotons;
};
struct TCorrelationPoint {
  double CurveA, CurveB, CurveAB, CurveA_sqr, CurveB_sqr, CurveAB_sqr;
};
struct TCorrelationCount {
  int32_t CountA, CountB, CountAB;
};
#pragma pack(pop)
static_assert(sizeof(TBufferPhoton) == 11 && sizeof(TOneCorrPhotonFCS) == 5 &&
              sizeof(TOneCorrPhotonFLCS) == 8 && sizeof(TCalcSettings) == 20 &&
              sizeof(TCorrelationPoint) == 48 && sizeof(TCorrelationCount) == 12);

// Appends the staged record of a photon d units after the one before it: a gap beyond the 32-bit
// difference goes in as zero-weight fillers of the largest difference, so the lags after it keep
// their length.
template <class Rec>
void AppendGap(std::vector<Rec>& records, uint64_t d) {
  while (d > 0xFFFFFFFFull) {
    Rec filler{};
    filler.TimeDist = 0xFFFFFFFFu;
    records.push_back(filler);
    d -= 0xFFFFFFFFull;
  }
  Rec r{};
  r.TimeDist = static_cast<uint32_t>(d);
  records.push_back(r);
}

// Leaves the elements of a vector uninitialised when it grows: for staged records, which are all
// written before they are read, so that the threads that write them touch their fresh pages first
// instead of one thread clearing them all.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <class U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... TArgs>
  void construct(U* p, TArgs&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<TArgs>(args)...);
  }
};

constexpr int32_t kPhotonsPerBuffer = 10000;
struct TPhotonBuffer {
  std::array<TBufferPhoton, kPhotonsPerBuffer> Photons{};
  int32_t Index = 0;
  TPhotonBuffer* Next = nullptr;
};
using PPhotonBuffer = TPhotonBuffer*;
// Frees a chain of blocks.
void FreePhotonBuffers(PPhotonBuffer first);

// Called before each segment; setting Terminated aborts the correlation.
using TNumberEvent = std::function<void(int32_t ChunkNum, int32_t AllChunks, bool& Terminated)>;

class TOfflineResult {
 public:
  virtual ~TOfflineResult() = default;
  // The channel tables of the two sets.
  virtual void PrepareSettings();
  bool GetIsChanA(int32_t Channel) const {
    return Channel >= 0 && Channel < 256 && !FDataA.empty() && FDataA[Channel];
  }
  bool GetIsChanB(int32_t Channel) const {
    return Channel >= 0 && Channel < 256 && !FDataB.empty() && FDataB[Channel];
  }
  const std::vector<double>& XAxis() const { return FxAxis; }

  std::vector<bool> FDataA, FDataB;
  std::vector<double> FxAxis;
  std::vector<double> yAA, yAAErr;
  PPhotonBuffer PhotonBuffer = nullptr;  // not owned
  int32_t NumCurvePoints = 0;
  float MaxLagTime = 0;  // ms for FCS, ns for antibunching
  float GlobRes = 0;     // s per time-tag unit
  int64_t NumPhotons = 0;
  double NumPhotonsA = 0, NumPhotonsB = 0;
  int64_t GlobalLastTimeTag = 0;
  TChannelSet ChanA, ChanB;
};

class TOfflineFCSResult : public TOfflineResult {
 public:
  TOfflineFCSResult();
  ~TOfflineFCSResult() override;
  // The tables, then the cascade length and the number of points (CalculateNsub).
  void PrepareSettings() override;
  void SetFilterA(const std::vector<double>& Value) { FFLCSFilter = Value; }
  void SetFilterB(const std::vector<double>& Value) { FFLCSFilterB = Value; }
  const std::vector<double>& FLCSFilter() const { return FFLCSFilter; }
  const std::vector<double>& FLCSFilterB() const { return FFLCSFilterB; }

  // Correlates the photon list of OFR; false (logged on the GPU log) when the device, context
  // or program is missing, the settings cannot be staged, or OnNewChunk aborted. The result
  // arrays change only on success. The standard deviations come from the spread of the run's
  // segments or, for a run too short for three, of its time slices.
  static bool DoFLCSCorrelation(TOfflineFCSResult& OFR, const std::vector<double>& FLCSFilter,
                                const std::vector<double>& FLCSFilterB, const TNumberEvent& OnNewChunk);

  std::vector<double> FFLCSFilter, FFLCSFilterB;
  int32_t NSub = 0;
  std::vector<double> yBB, yBBErr, yAB, yABErr;
  float Resolution = 0;
  bool DoFCS = true;
  std::unique_ptr<TInitFLIM> FInitFitFlcsA;
  int32_t FFilteridxA = 0, FSpecidxA = 0;
  std::unique_ptr<TInitFLIM> FInitFitFlcsB;
  int32_t FFilteridxB = 0, FSpecIdxB = 0;
};

class TOfflineABResult : public TOfflineResult {
 public:
  // The antibunching curve of the photon list into XAxis, yAA, yAAErr (2 N points); false when
  // a set holds no photon. OnNewChunk is not called: the computation runs to its end.
  bool DoABCorrelation(const TNumberEvent& OnNewChunk = {});
  // Asked between start photons; true ends the scan without a result. The recalculation thread
  // hands in its termination request.
  std::function<bool()> StopRequest;
  // The micro-time resolution in s of a T3 list, whose time tags count syncs (GlobRes is then the
  // sync period); 0 for T2 lists, whose time tags alone are the arrival times.
  double MicroResolution = 0;
};

// The lag points per cascade and the number of points that fit into the longest lag (Lagtime
// in ms, Globres in s per unit). False, with Nsub and Curvepoints unchanged, when the longest
// lag is not above 4 units or beyond 2^62 units; nothing happens when Globres is 0.
bool CalculateNsub(int32_t& Nsub, float& Lagtime, int32_t& Curvepoints, float Globres);

// The standard error of the mean of the segments' values at one lag: the spread of K segments
// divided by sqrt(K (K - 1)); 0 below two segments.
double SegmentStandardError(const std::vector<double>& values);

// The multi-tau bin widths: Nsub of width 1, Nsub of width 2, ... up to N points; empty when the
// widths would outgrow 2^62.
std::vector<int64_t> LagWidths(int32_t Nsub, int32_t N);

// How one lag bin is counted. Level 0: pair by pair, exactly. Level c >= 1: on streams coarsened
// to 2^c units, the current photons at step floor(t / 2^c) and their partners at step
// floor((t + Shift) / 2^c), a partner Lag steps after its current photon; the expected count is
// the exact one, the delays near the bin's edges counting in part to it and to its neighbours.
struct TCorrelationBinPlan {
  int32_t Level = 0;
  int64_t Shift = 0;
  int64_t Lag = 0;
};
// The plan of a lag axis: the bins narrower than coarseWidth, and every bin before the last one
// whose width is not a power of two of at least 2, are counted exactly; the rest coarsened.
std::vector<TCorrelationBinPlan> CorrelationBinPlan(const std::vector<int64_t>& widths, int64_t coarseWidth);
// The width from which a stream of `records` photons over `duration` units is coarsened: the
// power of two at or above twice the mean photon distance, so that a coarsened stream holds less
// than half of the photons and the exact bins a few partners per photon and cascade.
int64_t AutomaticCoarseWidth(int64_t records, uint64_t duration);

// One correlation launch environment: context, queue, kernels and buffers for N lag points and U
// partitions, reused for every segment of a run. The photon records go in as raw bytes of the
// program's record layout.
class TCorrelationKernel {
 public:
  TCorrelationKernel();
  ~TCorrelationKernel();
  // False with the logged reason in LastError.
  bool Prepare(bool doFCS, const std::vector<int64_t>& widths, int32_t partitions);
  // Runs over `count` staged records and adds the partitions' sums per lag point into `sums`
  // (N entries) and, when given, their counts into `counts`.
  bool Run(const void* records, int64_t count, std::vector<TCorrelationPoint>& sums,
           std::vector<TCorrelationCount>* counts);
  // Runs with only the first `leading` of the `count` records as current photons, their partners
  // taken from all `count`: what Run over all records less Run over those from `leading` on
  // gives, in one pass. The bins counted pair by pair agree with that difference to the last bit;
  // the coarsened ones count on one grid from record 0 for both sides.
  bool RunLeading(const void* records, int64_t leading, int64_t count, std::vector<TCorrelationPoint>& sums,
                  std::vector<TCorrelationCount>* counts);
  // Runs over `count` records cut into slices at `bounds` (rising record indices from 0 to
  // count): slice k's current photons are records bounds[k] to bounds[k + 1], their partners all
  // records after them, and every slice is counted on the grid of the whole run, so that the
  // slices' linear sums add up to Run's over all records, to the last bit. Each pair is counted
  // once: `whole` gets Run's sums and `slices` each slice's (no counts); the squares of `whole`
  // are the slices' added up, which for a coarsened step cut by a bound are two squares instead of
  // Run's one. Only where CanRunSlices holds; false with the reason in LastError otherwise or for
  // bounds that do not cut the records.
  bool RunSlices(const void* records, int64_t count, const std::vector<int64_t>& bounds,
                 std::vector<TCorrelationPoint>& whole, std::vector<std::vector<TCorrelationPoint>>& slices);
  // Whether RunSlices can run: the bins on the processor (PairsOnHost), the short ones pair by
  // pair and the long ones coarsened.
  bool CanRunSlices() const;
  const std::string& LastError() const { return FLastError; }
  // The stride of the checkpoint table that lets the per-lag kernel's cursors jump to long lags;
  // 0 lets them walk every photon.
  void SetCheckpointStride(int32_t Value) { FCheckpointStride = Value; }
  // Walks the photons once per lag point and counts every bin exactly (slow at long lags)
  // instead of counting the short bins pair by pair and the long ones on coarsened streams.
  void SetPerLagPoint(bool Value) { FPerLagPoint = Value; }
  // The width from which bins are coarsened; 0 (the default) takes AutomaticCoarseWidth of each
  // run's records, a width beyond the longest bin counts every bin pair by pair.
  void SetCoarseWidth(int64_t Value) { FCoarseWidth = Value; }
  // The coarsening width of the last run.
  int64_t LastCoarseWidth() const { return FLastCoarseWidth; }
  // The records a segment of the fine cascades holds on average on the processor's route (see
  // RunCascades); 0 counts every cascade over the whole run. The sums, squares and counts are the
  // same either way, the squares of filtered weights to their rounding.
  void SetSegmentRecords(int64_t Value) { FSegmentRecords = Value; }
  // The number of segments the last run's fine cascades were counted in (0 for none).
  size_t LastSegments() const;
  // Whether the squares of the products are summed (the default); without them the pair by pair
  // bins, which cost most, add only the linear sums, and the sums' squares come back as 0.
  void SetSquares(bool Value) { FSquares = Value; }
  // Where the bins are counted, the short ones pair by pair and the coarsened ones: on the
  // processor's worker pool when the OpenCL device is the processor itself (it counts them faster
  // there than the device does, without a launch), or as asked. Takes effect at the next Prepare.
  enum TPairRoute : uint8_t { prAutomatic, prHost, prDevice };
  void SetPairRoute(TPairRoute Value) { FPairRoute = Value; }
  // Whether the last Prepare chose the processor for the bins.
  bool PairsOnHost() const;

 private:
  // Counts the pairs of the first n records in the first exactBins bins (ending at ends) on tasks
  // of the group, one per partition, as the device's pair program would.
  void StartHostPairs(const void* records, int64_t n, int32_t exactBins, int32_t cellShift,
                      const std::vector<uint64_t>& ends, TTaskGroup& group);
  // The same for the slices of RunSlices: each slice's current photons in pieces of their own.
  void StartSlicePairs(const void* records, int64_t n, int32_t exactBins, int32_t cellShift,
                       const std::vector<uint64_t>& ends, TTaskGroup& group);
  bool RunPerLagPoint(const void* records, size_t n);
  bool RunCascades(const void* records, size_t n, uint64_t duration);
  bool RunDifference(const void* records, int64_t leading, int64_t count,
                     std::vector<TCorrelationPoint>& sums, std::vector<TCorrelationCount>* counts);
  // The current photons of RunCascades: the records before this one (all when beyond them).
  size_t FLeading = SIZE_MAX;
  // The slices' bounds of RunSlices while it runs RunCascades.
  const std::vector<int64_t>* FSlices = nullptr;
  int32_t FCheckpointStride = 1024;
  bool FPerLagPoint = false;
  bool FSquares = true;
  TPairRoute FPairRoute = prAutomatic;
  int64_t FCoarseWidth = 0, FLastCoarseWidth = 0;
  int64_t FSegmentRecords = int64_t{1} << 15;
  struct TImpl;
  std::unique_ptr<TImpl> F;
  std::string FLastError;
};

}  // namespace vsk
