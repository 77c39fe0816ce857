#pragma once
// The online correlator of a running point measurement: the tracer hands it slices of the photon
// stream of two channel sets (pseudo-pixels), a worker of the correlation pool correlates each
// slice with the slices after it on the OpenCL device and folds the normalised AA, BB and AB
// curves into running averages with their standard deviations, a G0 estimate per job and, once
// enough jobs ran, an FLCS filter that weights every photon by its micro time.
//
// Threads: jobs run on the pool's workers, several at once; every curve, counter and fit field
// is guarded by CurveLock, which readers take for every copy. The micro-time histogram is
// counted atomically by the tracer's thread. The filter is published as one immutable vector.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/OfflineCorrelation.h"

namespace vsk {

class TCLContext;
class TCLProgram;
class TFCSGPUFitResult;

// The correlator's own records; the series value and the pixel sorter's line store elsewhere in
// the program carry the same names.
namespace onlinefcs {

enum TFLCSstate : uint8_t { fsFCS, fsBlockedFCS, fsFLCS };

struct TFCSSettings {
  int32_t NSub = 0;
  int32_t NumPoints = 0;
  double GlobRes = 0;
};

struct TFCSValue {
  float AA = 0, BB = 0, AB = 0;
};
using TFCSCurve = std::vector<TFCSValue>;

struct TFCSValueTime {
  int64_t Time = 0;
  float AA = 0, BB = 0, AB = 0;
};

struct TTempCurve {
  double NumShiftCurveA = 0, NumShiftCurveB = 0, NumShiftCurveAB = 0;
  double tempFCSA = 0, tempFCSB = 0, tempFCSAB = 0;
  double CurVarA = 0, CurVarB = 0, CurVarAB = 0;
  double CurrAccuA = 0, CurrAccuB = 0, CurrAccuAB = 0;
  double CurrAccuChunkA = 0, CurrAccuChunkB = 0, CurrAccuChunkAB = 0;
  double Var1AccuA = 0, Var1AccuB = 0, Var1AccuAB = 0;
  double Var2AccuA = 0, Var2AccuB = 0, Var2AccuAB = 0;
};
static_assert(sizeof(TTempCurve) == 21 * sizeof(double));
using TTempCurves = std::vector<TTempCurve>;

struct TFCSDoubleValue {
  double AA = 0, BB = 0, AB = 0;
};
using FCSDoubleArray = std::vector<TFCSDoubleValue>;
struct TFCSInt64Value {
  int64_t AA = 0, BB = 0, AB = 0;
};

constexpr int64_t kUnknownStart = INT64_MIN;

// One slice of the stream. The photon flags are bit 0 for set A and bit 1 for set B. A slice is
// read by its own job and by the jobs of the slices before it; every holder (the tracer's chain
// and each such job) keeps a reference, and the last one to let go frees it.
struct TPseudoPixel {
  PPhotonBuffer Data = nullptr;
  TPseudoPixel* NextPseudopixel = nullptr;
  int64_t NumPhotons = 0;
  // The time tag the slice begins at; kUnknownStart when whoever cut it did not say, and then its
  // first photon's is taken.
  int64_t StartTime = kUnknownStart;
  std::atomic<int32_t> Refs{1};
};
using PPseudoPixel = TPseudoPixel*;

// A new slice with one empty buffer, held once.
PPseudoPixel NewPseudoPixel();
// An empty photon block for a slice: one that a freed slice gave back where there is one.
PPhotonBuffer NewPhotonBuffer();
void AcquirePseudoPixel(PPseudoPixel Pixel);
// Drops one reference; the last frees the slice and its buffers.
void ReleasePseudoPixel(PPseudoPixel Pixel);

}  // namespace onlinefcs

// Marks of a performance counter; the distances of the first marks go to the log.
class TMeasureTime {
 public:
  explicit TMeasureTime(int32_t AMaxTimes);
  void SetMaxTimes(int32_t Value);
  int32_t MaxTimes() const { return FMaxTimes; }
  void Start();
  void Reset() { Start(); }
  void TakeTime();
  std::string GetDistancesString() const;
  std::string DistancesString() const { return GetDistancesString(); }

  int64_t TicksPerMilisecond = 1000000;
  int64_t FStartTime = 0;
  std::vector<int64_t> FTimes;
  int32_t CurTime = 0;
  int32_t FMaxTimes = 0;
};

class TOnlineFCSResult {
 public:
  TOnlineFCSResult();
  ~TOnlineFCSResult();
  TOnlineFCSResult(const TOnlineFCSResult&) = delete;
  TOnlineFCSResult& operator=(const TOnlineFCSResult&) = delete;

  // Resets the curves for a new run; the caller holds CurveLock. True.
  bool ConfigureFCS(const onlinefcs::TFCSSettings& Settings);
  // The lag of each bin's centre in ms for the time unit NGlobRes (s). True.
  bool CreateXAxis(double NGlobRes);
  // Builds the correlation program for this correlator's context; false with Msg filled when
  // it does not build (empty when there is no program at all).
  bool LoadKernel(std::string& Msg, bool AsFLCS);
  // Derives the filter from the micro-time histogram; false when the histogram is too short.
  // Only the caller that moved the state from fsFCS to fsBlockedFCS computes.
  bool CalcFLCSFilters(int32_t FilterEntry, int32_t FilterFactor);

  onlinefcs::TFLCSstate FLCSState() const { return StartFLCS.load(std::memory_order_acquire); }
  // The current filter (weights × 100 per micro-time bin), null before it exists.
  std::shared_ptr<const std::vector<int32_t>> Filter() const { return Filtervector.load(std::memory_order_acquire); }
  // Counts one photon of set A or B into the micro-time histogram (the tracer's thread).
  void CountMicroTime(uint16_t DTime) {
    // The tracer's thread is the only one that counts (the workers read): a load and a store
    // instead of a locked add, which took half of the tracer's time per photon.
    std::atomic_ref<int32_t> bin(OverAllHistogram[DTime]);
    bin.store(bin.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  // Identifies the lag axis a worker prepared its kernel for.
  uint64_t ConfigId() const { return FConfigId.load(std::memory_order_acquire); }

  // The correlator's ticks: the jobs handed to the pool (one per slice), the jobs done (also those
  // that had nothing to publish), and the hand-overs that found an earlier job of this correlator
  // still running, whose tick was left behind. Counted from the last ConfigureFCS.
  std::atomic<int64_t> JobsHanded{0}, JobsFinished{0}, TicksBehind{0};

  double LocalGlobRes = 1.0;
  double MeasT = 0;
  int32_t NumCurvePoints = 0;
  std::vector<int64_t> XAxis;
  std::vector<float> RealXAxis;
  std::mutex CurveLock;
  uint32_t CurveCrc = 0;
  onlinefcs::TFCSCurve FinalCurve, CurrentCurve, FinalSTD;
  onlinefcs::TTempCurves TempCurve;
  int32_t NumCurves = 0, NumCurvesfcs = 0, NumCurvesflcs = 0;
  std::vector<int32_t> OverAllHistogram;
  std::atomic<std::shared_ptr<const std::vector<int32_t>>> Filtervector;
  std::atomic<bool> UseFLCS{false};
  std::atomic<onlinefcs::TFLCSstate> StartFLCS{onlinefcs::fsFCS};
  int64_t FLCSBackground = 0;
  std::unique_ptr<TCLProgram> OnlineFCSProgram;
  std::vector<onlinefcs::TFCSValueTime> CurrentG0s;
  // The result curve's sums over the jobs that form it: the products of every lag point, the
  // weights and time of the jobs' first slices, and per lag point their weights shifted by the
  // lag (RunShifted.AB unused). FinalCurve / NumCurves is their correlation, normalised by the
  // run's intensities: each job's own would add the variance of its intensity, a negative offset
  // at every lag of about 2 ∫G dτ over a slice's time. The partners of a lag are expected from the
  // shifted weights: the unshifted ones would add the difference between the photons of one lag
  // at the two ends of the run, or of a job, noise beyond the pairs' own at long lags.
  std::vector<onlinefcs::TFCSDoubleValue> RunProducts, RunShifted;
  double RunWeightA = 0, RunWeightB = 0, RunTime = 0;
  // The spread the standard deviation comes from, per lag point: the result jobs' curves on the
  // normalisation of the result curve, their sums and squares, and the sums of the means of their
  // chunks of 20 (the squares of these means are the Var2Accu fields, the chunk under way is
  // summed in CurrAccuChunk).
  struct TSpreadSums {
    onlinefcs::TFCSDoubleValue JobCurves, JobSquares, ChunkMeans;
  };
  std::vector<TSpreadSums> SpreadSums;
  double NumPhotonsA = 0, NumPhotonsB = 0;
  int64_t LastTimeTag = 0;
  std::unique_ptr<TFCSGPUFitResult> FCSFitGPU;
  std::atomic<bool> DoFit{false};
  bool FLCSFitready = false;
  std::unique_ptr<TCLContext> FGPUContext;

 private:
  std::atomic<uint64_t> FConfigId{0};
};

// Staged records, which a job writes before the kernel reads them: the pool's threads that write
// them touch their fresh pages first, side by side, instead of one thread clearing hundreds of
// megabytes at a stream's first job.
template <class T>
using TStagedRecords = std::vector<T, TUninitialisedAllocator<T>>;

// The scratch a worker keeps from job to job: the staged photons and a kernel environment
// prepared for one lag axis, so that a job allocates only when its stream grew.
struct TCorrelationScratch {
  TStagedRecords<TOneCorrPhotonFCS> FCS;
  TStagedRecords<TOneCorrPhotonFLCS> FLCS;
  std::vector<TCorrelationPoint> Sums;
  std::vector<TCorrelationCount> Counts;
  // Kept while the lag axis and the record kind stay, also from one run to the next: preparing
  // builds a context and loads the program.
  std::unique_ptr<TCorrelationKernel> Kernel;
  std::vector<int64_t> KernelWidths;
  bool KernelFCS = true;
};

// The width from which a job coarsens its bins: `records` staged over `duration` units, the first
// slice's photons weighing nA and nB over `firstDuration` units. The narrowest from half the
// stream's automatic width on whose first coarsened bins hold enough pairs to stay near the exact
// count.
int64_t JobCoarseWidth(int64_t records, uint64_t duration, double nA, double nB, int64_t firstDuration);

// One job: correlates the photons of Pixel with those of the Chunks - 1 pseudo-pixels after it
// and publishes the curves into OFR. Never frees the pseudo-pixels.
void DoFLCSCorrelate(TCorrelationScratch& Heap, onlinefcs::PPseudoPixel Pixel, int32_t Chunks, int32_t ThreadNum,
                     TOnlineFCSResult& OFR);

}  // namespace vsk
