#include "liveview/online/OnlineCorrelator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "analysis/FLCSFilterCreator.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/WorkerPool.h"
#include "liveview/online/OnlineFCSFit.h"
#include "liveview/online/OnlineFCSPool.h"

namespace vsk {

namespace onlinefcs {

namespace {

// The photon blocks of freed slices, for the tracer's next ones: at 20 M photons/s a tick fills
// some 2,000 blocks (220 MB), and fresh ones cost a page fault per 4 KiB and their zeroing, a
// third of the tracer thread's time. A block's photons past its Index are never read, so a block
// given back is only emptied. At most kKeptBlocks (two ticks' at 20 M photons/s, 450 MB) are kept.
class TPhotonBlockStore {
 public:
  // Never freed: slices released while the statics go still give their blocks back.
  static TPhotonBlockStore& Instance() {
    static auto* store = new TPhotonBlockStore;
    return *store;
  }
  PPhotonBuffer Take() {
    {
      std::lock_guard lock(FLock);
      if (PPhotonBuffer b = FFree) {
        FFree = b->Next;
        --FCount;
        b->Index = 0;
        b->Next = nullptr;
        return b;
      }
    }
    return new TPhotonBuffer;
  }
  void Give(PPhotonBuffer chain) {
    PPhotonBuffer extra = nullptr;
    {
      std::lock_guard lock(FLock);
      while (chain) {
        PPhotonBuffer next = chain->Next;
        if (FCount < kKeptBlocks) {
          chain->Next = FFree;
          FFree = chain;
          ++FCount;
        } else {
          chain->Next = extra;
          extra = chain;
        }
        chain = next;
      }
    }
    FreePhotonBuffers(extra);
  }

 private:
  static constexpr size_t kKeptBlocks = 4096;
  std::mutex FLock;
  PPhotonBuffer FFree = nullptr;
  size_t FCount = 0;
};

}  // namespace

PPhotonBuffer NewPhotonBuffer() { return TPhotonBlockStore::Instance().Take(); }

PPseudoPixel NewPseudoPixel() {
  auto* p = new TPseudoPixel;
  p->Data = NewPhotonBuffer();
  return p;
}

void AcquirePseudoPixel(PPseudoPixel Pixel) { Pixel->Refs.fetch_add(1, std::memory_order_relaxed); }

void ReleasePseudoPixel(PPseudoPixel Pixel) {
  if (!Pixel || Pixel->Refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  TPhotonBlockStore::Instance().Give(Pixel->Data);
  delete Pixel;
}

}  // namespace onlinefcs

using namespace onlinefcs;

namespace {
int64_t CounterNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::atomic<uint64_t> GConfigIds{0};
std::atomic<int32_t> GFinishedJobs{0};
}  // namespace

// --- time marks ---------------------------------------------------------------------------------

TMeasureTime::TMeasureTime(int32_t AMaxTimes) {
  SetMaxTimes(AMaxTimes);
  TicksPerMilisecond = 1000000;  // the counter counts nanoseconds
}

void TMeasureTime::SetMaxTimes(int32_t Value) {
  FMaxTimes = std::max(Value, 1);
  FTimes.assign(static_cast<size_t>(FMaxTimes), 0);
  CurTime = std::min(CurTime, FMaxTimes - 1);
}

void TMeasureTime::Start() {
  CurTime = 0;
  FStartTime = CounterNow();
}

void TMeasureTime::TakeTime() {
  FTimes[static_cast<size_t>(CurTime)] = CounterNow();
  CurTime = std::min(CurTime + 1, FMaxTimes - 1);
}

std::string TMeasureTime::GetDistancesString() const {
  std::string s = "Distances:";
  char buf[64];
  for (int32_t i = 0; i < CurTime; ++i) {
    std::snprintf(buf, sizeof buf, " %.1f ms",
                  static_cast<double>(FTimes[static_cast<size_t>(i)] - FStartTime) / static_cast<double>(TicksPerMilisecond));
    s += buf;
  }
  return s;
}

// --- the correlator -----------------------------------------------------------------------------

TOnlineFCSResult::TOnlineFCSResult() {
  const auto started = std::chrono::steady_clock::now();
  if (TCLDevice* device = OpenCLDevice()) FGPUContext = device->CreateContext();
  GPULog(gsInfo, "CreateGPUcontex " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - started)
                                                         .count()));
}

TOnlineFCSResult::~TOnlineFCSResult() = default;

bool TOnlineFCSResult::ConfigureFCS(const TFCSSettings& Settings) {
  GFinishedJobs = 0;
  JobsHanded = JobsFinished = TicksBehind = 0;
  LocalGlobRes = Settings.GlobRes;
  NumCurvePoints = std::max(Settings.NumPoints, 0);
  const size_t n = static_cast<size_t>(NumCurvePoints);
  XAxis.assign(n, 0);
  RealXAxis.assign(n, 0);
  FinalCurve.assign(n, {});
  FinalSTD.assign(n, TFCSValue{1, 1, 1});
  TempCurve.assign(n, {});
  CurrentCurve.assign(n, {});
  RunProducts.assign(n, {});
  RunShifted.assign(n, {});
  RunWeightA = RunWeightB = RunTime = 0;
  SpreadSums.assign(n, {});
  NumCurves = NumCurvesfcs = NumCurvesflcs = 0;
  OverAllHistogram.assign(65536, 0);
  const int32_t nsub = std::max(Settings.NSub, 1);
  int64_t w = 1;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && i % static_cast<size_t>(nsub) == 0 && w < (int64_t{1} << 62)) w *= 2;
    XAxis[i] = w;
  }
  FLCSFitready = false;
  FConfigId.store(++GConfigIds, std::memory_order_release);
  return true;
}

bool TOnlineFCSResult::CreateXAxis(double NGlobRes) {
  LocalGlobRes = NGlobRes;
  double s = 1;
  for (size_t i = 0; i < XAxis.size() && i < RealXAxis.size(); ++i) {
    RealXAxis[i] = static_cast<float>((s + static_cast<double>(XAxis[i]) / 2) * LocalGlobRes * 1000);
    s += static_cast<double>(XAxis[i]);
  }
  return true;
}

namespace {

// Why the program `Ident` could not be had: not among the programs, or its build failed.
std::string ProgramMissing(TProgEnum Ident) {
  TProgs& progs = GPUProgs();
  std::lock_guard lock(GPULock());
  for (int32_t i = 0; i < progs.Count(); ++i) {
    const TProgEntry entry = progs.ProgEntry(i);
    if (entry.Ident != Ident) continue;
    return " the correlation program " + entry.FileName + " (" + ProgEnumName(Ident) + ") did not build" +
           (entry.CompilerMessages.empty() ? std::string() : ": " + entry.CompilerMessages);
  }
  return std::string(" the correlation program ") + ProgEnumName(Ident) +
         " is missing from the OpenCL programs";
}

}  // namespace

bool TOnlineFCSResult::LoadKernel(std::string& Msg, bool AsFLCS) {
  Msg.clear();
  const TProgEnum ident = AsFLCS ? PROG_FLCS_CORRELATION : PROG_FCS_CORRELATION;
  try {
    if (!FGPUContext) {
      Msg = std::string(" no OpenCL device to run the correlation program ") + ProgEnumName(ident) + " on";
      return false;
    }
    OnlineFCSProgram = GPUProgs().GetGPUProgContext(*FGPUContext, ident);
    if (!OnlineFCSProgram) {
      Msg = ProgramMissing(ident);
      return false;
    }
    if (OnlineFCSProgram->Status == CL_SUCCESS) return true;
    std::string log;
    for (const char c : OnlineFCSProgram->BuildLog) {
      if (c == '\n') log += "\r\n";
      else log += c;
    }
    Msg = "Compilation: " + CLErrorText(OnlineFCSProgram->Status) + " ( " + std::to_string(OnlineFCSProgram->Status) +
          ")\r\n" + log;
    return false;
  } catch (const std::exception& e) {
    Msg = std::string("Error compile: exception ") + e.what();
    return false;
  }
}

bool TOnlineFCSResult::CalcFLCSFilters(int32_t FilterEntry, int32_t FilterFactor) {
  if (OverAllHistogram.size() < 2) return false;
  size_t n = 0;
  for (size_t i = OverAllHistogram.size() - 1; i >= 1; --i)
    if (std::atomic_ref<int32_t>(OverAllHistogram[i]).load(std::memory_order_relaxed) != 0) {
      n = i + 1;
      break;
    }
  if (n == 0) n = OverAllHistogram.size();
  if (n < 25) return false;
  std::vector<double> h(std::max<size_t>(n - 5, 1));
  for (size_t i = 0; i < h.size(); ++i)
    h[i] = std::atomic_ref<int32_t>(OverAllHistogram[i]).load(std::memory_order_relaxed);
  const size_t tail = std::min<size_t>(15, h.size());
  double B = 0;
  for (size_t i = h.size() - tail; i < h.size(); ++i) B += h[i];
  B /= static_cast<double>(tail);
  if (B <= 2) return true;
  // One calculation per correlator: the job that moves the state on computes, the others keep
  // correlating unfiltered.
  TFLCSstate expected = fsFCS;
  if (!StartFLCS.compare_exchange_strong(expected, fsBlockedFCS, std::memory_order_acq_rel)) return true;
  try {
    std::lock_guard lock(CurveLock);
    TFLCSFilterCreator creator;
    if (!TFLCSFilterCreator::MakeFLCSFilter(creator, h, B) ||
        static_cast<size_t>(FilterEntry) >= creator.Filterlist().size())
      throw std::runtime_error("no filter for the decay: " + creator.LastError());
    const std::vector<double>& f = creator.Filterlist()[static_cast<size_t>(FilterEntry)].Filter;
    auto v = std::make_shared<std::vector<int32_t>>(h.size(), 0);
    for (size_t k = 0; k + 1 < h.size() && k < f.size(); ++k) {
      const double r = std::nearbyint(f[k] * FilterFactor);
      (*v)[k] = std::isfinite(r) ? static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0)) : 0;
    }
    Filtervector.store(std::move(v), std::memory_order_release);
    FLCSBackground = static_cast<int64_t>(std::nearbyint(B));
    StartFLCS.store(fsFLCS, std::memory_order_release);
    GPULog(gsInfo, "FLCSFilter are calculated, Start of BG-correction");
  } catch (const std::exception& e) {
    StartFLCS.store(fsFCS, std::memory_order_release);
    GPULog(gsWarning, std::string("Exception in FLCSFilter calculation: exception ") + e.what());
  }
  return true;
}

// --- one job ------------------------------------------------------------------------------------

// A coarsened bin's count strays from the exact one by about its own Poisson noise: at the
// stream's automatic width the first coarsened bins of a slice at 1 M photons/s lie some 2e-3 off.
// The width is the narrowest at which the sparser set's photons of the first slice meet
// kFirstCoarsePairs partners in a bin of it (some 4e-4 off), but not below half the automatic
// width, whose coarsened streams would hold about as many entries as there are photons, and
// kMostWidening times the automatic width at most, so that slow streams, which would need far
// wider bins, stay cheap. Half the automatic width counts: the automatic width doubles where the
// mean photon distance passes a power of two (4 units at 10 M photons/s with 25 ns units), and
// with it the pair-by-pair work, while the first coarsened bins would already hold enough pairs.
// Never below kNarrowest units, though: above 16 M photons/s half the automatic width is 2 units,
// whose streams hold nearly a step for every photon, so that the cascade of that width, its
// coarsening, halvings and bins, costs more than the pairs of its bins counted one by one (a job
// at 20 M photons/s took a tenth more processor time and ran a third longer at 2 units than at 4).
int64_t JobCoarseWidth(int64_t records, uint64_t duration, double nA, double nB, int64_t firstDuration) {
  constexpr double kFirstCoarsePairs = 4e6;
  constexpr int64_t kMostWidening = 8, kNarrowest = 4;
  const int64_t automatic = AutomaticCoarseWidth(records, duration);
  double n = 0;
  for (const double v : {std::abs(nA), std::abs(nB)})
    if (v > 0 && (n == 0 || v < n)) n = v;
  if (n == 0 || automatic > (std::numeric_limits<int64_t>::max() / kMostWidening)) return automatic;
  const double pairsPerUnit = n * n / static_cast<double>(std::max<int64_t>(firstDuration, 1));
  int64_t w = std::max<int64_t>(automatic / 2, kNarrowest);
  while (w < automatic * kMostWidening && static_cast<double>(w) * pairsPerUnit < kFirstCoarsePairs) w *= 2;
  return w;
}

namespace {

// The staged records of one photon block: from record First to Last, the run's time before them
// Start and after them End (a record's time is the one before it plus its difference), and the
// set weights of the records before them.
struct TStagedPart {
  size_t First = 0, Last = 0;
  int64_t Start = 0, End = 0;
  int64_t WeightA = 0, WeightB = 0;
};

struct TStaged {
  int64_t Photons = 0, FirstRecords = 0, Records = 0;
  // The blocks' parts in order, and after them one that holds no record and ends past every time.
  std::vector<TStagedPart> Parts;
  double nA0 = 0, nB0 = 0, nA1 = 0, nB1 = 0;
  int64_t FirstTag = 0, FirstLastTag = 0, LastTag = 0;
};

// The staged records of the photon blocks go side by side on the pool: a first pass finds each
// block's records (its photons and the fillers of gaps beyond 32 bits) and latest time tag, so
// that every block then writes straight to its place. Weights(record, flags, dtime, a, b) sets a
// record's weights and hands back the set weights as whole numbers, `scale` of them a photon.
template <class Rec, class Weights>
TStaged Stage(TStagedRecords<Rec>& records, PPseudoPixel Pixel, int32_t visited, double scale, Weights weights) {
  constexpr uint64_t kLongest = 0xFFFFFFFFull;
  auto fillers = [](uint64_t d) { return d > kLongest ? (d - 1) / kLongest : 0; };
  struct TBlock {
    const TPhotonBuffer* Buffer;
    int32_t Slice, Count;
    int64_t FirstTag, LastTag, MaxTag;
    int64_t Prev;  // the latest time tag before the block
    bool First;    // the block holds the job's first photon
    size_t LocalRecords, Records, Dst;
    int64_t SumA, SumB;
    int64_t Span;  // the records' differences summed
  };
  std::vector<TBlock> blocks;
  PPseudoPixel p = Pixel;
  for (int32_t k = 0; k < visited && p; ++k, p = p->NextPseudopixel)
    for (PPhotonBuffer b = p->Data; b; b = b->Next) {
      const int32_t count = std::min(b->Index, kPhotonsPerBuffer);
      if (count > 0) blocks.push_back({b, k, count, 0, 0, 0, 0, false, 0, 0, 0, 0, 0, 0});
    }
  // The records of a block after its first photon, as long as no photon before it is later.
  ParallelFor(static_cast<int64_t>(blocks.size()), [&](int64_t index, int32_t) {
    TBlock& blk = blocks[static_cast<size_t>(index)];
    const TBufferPhoton* ph = blk.Buffer->Photons.data();
    int64_t latest = ph[0].TimeTag;
    size_t n = 1;
    for (int32_t i = 1; i < blk.Count; ++i) {
      const int64_t tag = ph[i].TimeTag;
      n += 1 + (tag < latest ? 0 : fillers(static_cast<uint64_t>(tag - latest)));
      latest = std::max(latest, tag);
    }
    blk.FirstTag = ph[0].TimeTag;
    blk.LastTag = ph[blk.Count - 1].TimeTag;
    blk.MaxTag = latest;
    blk.LocalRecords = n;
  });
  int64_t prev = 0;
  size_t total = 0;
  for (size_t index = 0; index < blocks.size(); ++index) {
    TBlock& blk = blocks[index];
    blk.Prev = prev;
    blk.First = index == 0;
    if (blk.Prev <= blk.FirstTag) {
      blk.Records =
          blk.LocalRecords + (blk.First ? 0 : fillers(static_cast<uint64_t>(blk.FirstTag - blk.Prev)));
    } else {
      // A photon before the block is later than its first one: counted against that one.
      const TBufferPhoton* ph = blk.Buffer->Photons.data();
      int64_t latest = prev;
      blk.Records = 0;
      for (int32_t i = 0; i < blk.Count; ++i) {
        const int64_t tag = ph[i].TimeTag;
        const bool first = blk.First && i == 0;
        blk.Records += 1 + (first || tag < latest ? 0 : fillers(static_cast<uint64_t>(tag - latest)));
        latest = std::max(latest, tag);
      }
    }
    blk.Dst = total;
    total += blk.Records;
    prev = std::max(prev, blk.MaxTag);
  }
  // Kept records are overwritten, not cleared first: only a grown stream costs a fill. A stream
  // beyond the room takes its room and an eighth more, so that the next tick's stream, a few
  // photons longer, still fits, without copying the old records over.
  if (total > records.capacity()) {
    records.clear();
    records.reserve(total + total / 8);
  }
  records.resize(total);
  ParallelFor(static_cast<int64_t>(blocks.size()), [&](int64_t index, int32_t) {
    TBlock& blk = blocks[static_cast<size_t>(index)];
    const TBufferPhoton* ph = blk.Buffer->Photons.data();
    Rec* out = records.data() + blk.Dst;
    int64_t latest = blk.Prev, sumA = 0, sumB = 0;
    uint64_t span = 0;
    for (int32_t i = 0; i < blk.Count; ++i) {
      const int64_t tag = ph[i].TimeTag;
      uint64_t d = (blk.First && i == 0) || tag < latest ? 0 : static_cast<uint64_t>(tag - latest);
      latest = std::max(latest, tag);
      span += d;
      // Gaps beyond 32 bits keep their length.
      for (; d > kLongest; d -= kLongest) {
        Rec filler{};
        filler.TimeDist = static_cast<uint32_t>(kLongest);
        *out++ = filler;
      }
      Rec r{};
      r.TimeDist = static_cast<uint32_t>(d);
      int64_t a = 0, b = 0;
      weights(r, ph[i].Channel, ph[i].DTime, a, b);
      *out++ = r;
      sumA += a;
      sumB += b;
    }
    blk.SumA = sumA;
    blk.SumB = sumB;
    blk.Span = static_cast<int64_t>(span);
  });
  TStaged s;
  int64_t sumA0 = 0, sumB0 = 0, sumA1 = 0, sumB1 = 0;
  s.FirstRecords = static_cast<int64_t>(total);
  bool firstFound = false;
  s.Parts.reserve(blocks.size() + 1);
  TStagedPart part;
  part.Start = part.End = blocks.empty() ? 0 : blocks.front().FirstTag;  // the first record's difference is 0
  for (const TBlock& blk : blocks) {
    part.First = blk.Dst;
    part.Last = blk.Dst + blk.Records;
    part.Start = part.End;
    part.End = part.Start + blk.Span;
    s.Parts.push_back(part);
    part.WeightA += blk.SumA;
    part.WeightB += blk.SumB;
    if (blk.Slice == 0) {
      sumA0 += blk.SumA, sumB0 += blk.SumB;
      s.FirstLastTag = blk.LastTag;
    } else if (blk.Slice == 1) {
      sumA1 += blk.SumA, sumB1 += blk.SumB;
    }
    if (blk.Slice > 0 && !firstFound) {
      s.FirstRecords = static_cast<int64_t>(blk.Dst);
      firstFound = true;
    }
    s.Photons += blk.Count;
  }
  part.First = part.Last = total;
  part.Start = part.End = std::numeric_limits<int64_t>::max();
  s.Parts.push_back(part);
  if (!blocks.empty()) {
    s.FirstTag = blocks.front().FirstTag;
    s.LastTag = blocks.back().LastTag;
  }
  s.nA0 = static_cast<double>(sumA0) / scale;
  s.nB0 = static_cast<double>(sumB0) / scale;
  s.nA1 = static_cast<double>(sumA1) / scale;
  s.nB1 = static_cast<double>(sumB1) / scale;
  s.Records = static_cast<int64_t>(total);
  return s;
}

// A weight a normalisation divides by: 1 unless above 1, so that a set without photons gives -1.
double Weight(double v) {
  return v > 1 ? v : 1.0;
}

// The set weights of the first slice [t0, t1) shifted by each lag bin's centre: those of the
// records before each shifted edge, the blocks' weights up to the block the edge falls in and
// then that block's records one by one (the record times only grow). Weights(record, a, b) reads
// a record's set weights; `scale` of them make a photon.
template <class Rec, class Weights>
void ShiftedWeights(const TStagedRecords<Rec>& records, const TStaged& s, int64_t t0, int64_t t1,
                    const std::vector<int64_t>& widths, double scale, Weights weights,
                    std::vector<TFCSDoubleValue>& shifted) {
  const size_t n = widths.size();
  shifted.assign(n, {});
  // The summed weights of the records whose times lie before x.
  auto before = [&](int64_t x, int64_t& a, int64_t& b) {
    // The first block that ends at or after x: the ones before it lie wholly before x.
    const auto part = std::partition_point(s.Parts.begin(), s.Parts.end(),
                                           [x](const TStagedPart& p) { return p.End < x; });
    a = part->WeightA;
    b = part->WeightB;
    int64_t time = part->Start;
    for (size_t k = part->First; k < part->Last; ++k) {
      const int64_t next = time + static_cast<int64_t>(records[k].TimeDist);
      if (next >= x) break;
      time = next;
      int64_t wa = 0, wb = 0;
      weights(records[k], wa, wb);
      a += wa;
      b += wb;
    }
  };
  auto below = [&](int64_t edge, double sign) {
    double start = 0;
    for (size_t i = 0; i < n; ++i) {
      // The first whole unit at or after the centre, as far as time tags reach.
      const double centre =
          std::ceil(static_cast<double>(edge) + start + (static_cast<double>(widths[i]) + 1) / 2);
      const int64_t x = centre < 9.2e18 ? static_cast<int64_t>(centre) : std::numeric_limits<int64_t>::max();
      int64_t a = 0, b = 0;
      before(x, a, b);
      shifted[i].AA += sign * static_cast<double>(a) / scale;
      shifted[i].BB += sign * static_cast<double>(b) / scale;
      start += static_cast<double>(widths[i]);
    }
  };
  below(t1, 1);
  below(t0, -1);
}

// Up to this many curves the result's error bars come from the products' spread within the jobs.
constexpr int32_t kOwnSpreadCurves = 3;

}  // namespace

void DoFLCSCorrelate(TCorrelationScratch& Heap, PPseudoPixel Pixel, int32_t Chunks, int32_t ThreadNum,
                     TOnlineFCSResult& OFR) {
  GPULog(gsInfo, "Start FLCS-Correlation");
  TMeasureTime times(10);
  times.Start();
  const bool useFLCS = OFR.UseFLCS.load();
  const int32_t tasks = useFLCS ? 170 : 100;
  int32_t fcsCurves = 0, resultCurves = 0;
  uint64_t config = 0;
  std::vector<int64_t> widths;
  {
    std::lock_guard lock(OFR.CurveLock);
    fcsCurves = OFR.NumCurvesfcs;
    resultCurves = OFR.NumCurvesflcs;
    widths = OFR.XAxis;
    config = OFR.ConfigId();
  }
  if (useFLCS && OFR.FLCSState() == fsFCS && fcsCurves > 4) OFR.CalcFLCSFilters(0, 100);

  int64_t N = 0;
  int32_t visited = 0;
  for (PPseudoPixel p = Pixel; p && visited < Chunks; p = p->NextPseudopixel) {
    N += p->NumPhotons;
    ++visited;
  }
  if (N == 0 || !Pixel || Pixel->NumPhotons == 0) {
    GPULog(gsInfo, "No Photons!");
    return;
  }
  try {
    // The filter is read once, so the whole job weighs with one vector.
    const std::shared_ptr<const std::vector<int32_t>> filter = OFR.FLCSState() == fsFLCS ? OFR.Filter() : nullptr;
    const bool filtered = useFLCS && filter && !filter->empty();
    TStaged s;
    const void* records = nullptr;
    if (!useFLCS) {
      s = Stage(Heap.FCS, Pixel, visited, 1.0,
                [](TOneCorrPhotonFCS& r, uint8_t flags, uint16_t, int64_t& a, int64_t& b) {
                  const bool inA = flags & 1, inB = flags & 2;
                  r.Channel = static_cast<int8_t>(2 * inA + inB);
                  a = inA;
                  b = inB;
                });
      records = Heap.FCS.data();
    } else {
      auto weight = [&](bool member, uint16_t dtime) -> int16_t {
        if (!member) return 0;
        if (!filtered) return 100;
        const int32_t v = (*filter)[std::min<size_t>(dtime, filter->size() - 1)];
        return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
      };
      s = Stage(Heap.FLCS, Pixel, visited, 100.0,
                [&](TOneCorrPhotonFLCS& r, uint8_t flags, uint16_t dtime, int64_t& a, int64_t& b) {
                  r.ChannelA = weight(flags & 1, dtime);
                  r.ChannelB = weight(flags & 2, dtime);
                  a = r.ChannelA;
                  b = r.ChannelB;
                });
      records = Heap.FLCS.data();
    }
    if (s.Photons != N) GPULog(gsError, "Numwritten <> NumPhotons");
    // The first slice's weights shifted by every lag, for the normalisation of the result curve.
    const double T = OFR.MeasT > 1 ? OFR.MeasT : 1.0;
    const int64_t t0 = Pixel->StartTime != kUnknownStart ? Pixel->StartTime : s.FirstTag;
    const PPseudoPixel second = visited > 1 ? Pixel->NextPseudopixel : nullptr;
    const int64_t t1 = second && second->StartTime != kUnknownStart
                           ? second->StartTime
                           : t0 + static_cast<int64_t>(std::llround(T));
    std::vector<TFCSDoubleValue> shifted;
    if (!useFLCS)
      ShiftedWeights(
          Heap.FCS, s, t0, t1, widths, 1.0,
          [](const TOneCorrPhotonFCS& r, int64_t& a, int64_t& b) {
            a = (r.Channel >> 1) & 1;
            b = r.Channel & 1;
          },
          shifted);
    else
      ShiftedWeights(
          Heap.FLCS, s, t0, t1, widths, 100.0,
          [](const TOneCorrPhotonFLCS& r, int64_t& a, int64_t& b) {
            a = r.ChannelA;
            b = r.ChannelB;
          },
          shifted);
    times.TakeTime();
    GPULog(gsInfo, "FCS start GPU-Correlation");

    if (!OpenCLDevice() || !OFR.FGPUContext) {
      GPULog(gsError, "No Device!");
      return;
    }
    if (!Heap.Kernel || Heap.KernelWidths != widths || Heap.KernelFCS != !useFLCS) {
      Heap.Kernel = std::make_unique<TCorrelationKernel>();
      Heap.KernelWidths.clear();
      if (widths.empty() || !Heap.Kernel->Prepare(!useFLCS, widths, tasks)) {
        GPULog(gsError, "Commandqueue or Kernel issue " + Heap.Kernel->LastError());
        Heap.Kernel.reset();
        return;
      }
      Heap.KernelWidths = widths;
      Heap.KernelFCS = !useFLCS;
    }
    TCorrelationKernel& kernel = *Heap.Kernel;
    // The squares of the products give a job's own spread, which is the result's error bar only
    // while the result holds at most kOwnSpreadCurves curves; later ones take the spread of the
    // curves themselves, and a job into the unfiltered curves of a filtered run has none. Without
    // them the pair pass and the coarse bins add the linear sums alone, the same sums.
    const bool intoResult = !useFLCS || filtered;
    kernel.SetSquares(intoResult && resultCurves < kOwnSpreadCurves);
    // The photons of the first slice are the ones whose partners are searched, among all staged
    // photons.
    kernel.SetCoarseWidth(JobCoarseWidth(s.Records,
                                         static_cast<uint64_t>(std::max<int64_t>(s.LastTag - s.FirstTag, 0)),
                                         s.nA0, s.nB0, s.FirstLastTag - s.FirstTag));
    GPULog(gsDebug, "Start Online FLCSKernel");
    if (!kernel.RunLeading(records, s.FirstRecords, s.Records, Heap.Sums, &Heap.Counts)) {
      GPULog(gsWarning, "Commandqueue or Kernel issue " + kernel.LastError());
      return;
    }
    GPULog(gsDebug, "End Online FLCSKernel");
    times.TakeTime();

    const size_t n = widths.size();
    // G and Sd on the job's own normalisation, Gr on the result curve's: the job's share of the
    // result, whose spread over the jobs is the result's.
    std::vector<TFCSDoubleValue> G(n), Sd(n), Gr(n);
    std::vector<TFCSInt64Value> C(n);
    double g = 0;
    for (size_t i = 0; i < n && i < Heap.Sums.size(); ++i) {
      const TCorrelationPoint& p = Heap.Sums[i];
      const double w = widths[i] < 2 ? 1.0 : static_cast<double>(widths[i]);
      auto mix = [&](double n0, double n1) {
        const double v = (n0 + n1 * g / T) / (g / T + 1);
        return v > 1 ? v : 1.0;
      };
      const double nA = mix(s.nA0, s.nA1), nB = mix(s.nB0, s.nB1);
      auto cnt = [](int64_t c) { return c < 2 ? 1.0 : static_cast<double>(c); };
      C[i] = {Heap.Counts[i].CountA, Heap.Counts[i].CountB, Heap.Counts[i].CountAB};
      auto spread = [](double s2, double s1, double c) { return std::sqrt(std::max(0.0, s2 - s1 * s1 / c)); };
      Sd[i].AA = spread(p.CurveA_sqr, p.CurveA, cnt(C[i].AA)) * T / (w * nA * nA);
      Sd[i].BB = spread(p.CurveB_sqr, p.CurveB, cnt(C[i].BB)) * T / (w * nB * nB);
      Sd[i].AB = spread(p.CurveAB_sqr, p.CurveAB, cnt(C[i].AB)) * T / (2 * w * nA * nB);
      G[i].AA = p.CurveA * T / (w * nA * nA) - 1;
      G[i].BB = p.CurveB * T / (w * nB * nB) - 1;
      G[i].AB = p.CurveAB * T / (2 * w * nA * nB) - 1;
      const double a0 = Weight(s.nA0), b0 = Weight(s.nB0);
      const double a1 = Weight(shifted[i].AA), b1 = Weight(shifted[i].BB);
      Gr[i] = {p.CurveA * T / (w * a0 * a1) - 1, p.CurveB * T / (w * b0 * b1) - 1,
               p.CurveAB * T / (w * (a0 * b1 + b0 * a1)) - 1};
      g += static_cast<double>(widths[i]);
    }
    times.TakeTime();

    {
      std::lock_guard lock(OFR.CurveLock);
      // A reconfiguration while the job ran leaves it nothing to publish into.
      if (OFR.FinalCurve.size() != n || OFR.ConfigId() != config) return;
      OFR.NumPhotonsA += s.nA0;
      OFR.NumPhotonsB += s.nB0;
      OFR.LastTimeTag = s.FirstLastTag;
      TFCSValueTime g0{s.LastTag, 0, 0, 0};
      int32_t g0n = 0;
      for (size_t i = 0; i < n; ++i) {
        OFR.CurrentCurve[i] = {static_cast<float>(G[i].AA), static_cast<float>(G[i].BB), static_cast<float>(G[i].AB)};
        if (i > 3 && OFR.RealXAxis[i] > 0.002f && OFR.RealXAxis[i] < 0.01f) {
          g0.AA += OFR.CurrentCurve[i].AA, g0.BB += OFR.CurrentCurve[i].BB, g0.AB += OFR.CurrentCurve[i].AB;
          ++g0n;
        }
      }
      if (g0n > 0) g0.AA /= static_cast<float>(g0n), g0.BB /= static_cast<float>(g0n), g0.AB /= static_cast<float>(g0n);
      OFR.CurrentG0s.push_back(g0);
      if (!intoResult) {
        OFR.NumCurves = ++OFR.NumCurvesfcs;
        for (size_t i = 0; i < n; ++i) {
          TTempCurve& t = OFR.TempCurve[i];
          t.tempFCSA += G[i].AA, t.tempFCSB += G[i].BB, t.tempFCSAB += G[i].AB;
          OFR.FinalCurve[i] = {static_cast<float>(t.tempFCSA), static_cast<float>(t.tempFCSB), static_cast<float>(t.tempFCSAB)};
        }
      } else {
        OFR.NumCurves = ++OFR.NumCurvesflcs;
        OFR.RunWeightA += s.nA0;
        OFR.RunWeightB += s.nB0;
        OFR.RunTime += T;
        const double runA = Weight(OFR.RunWeightA), runB = Weight(OFR.RunWeightB);
        // The standard error of the averaged curve from the spread of the curves that form it:
        // of the means of the chunks of 20 once four are complete, of the single curves from four
        // on, and before that from the products' own spread within the jobs.
        const int32_t N = OFR.NumCurves;
        const int32_t K = N / 20;
        const bool E = N % 20 == 0;
        std::vector<TFCSDoubleValue> v(n);
        for (size_t i = 0; i < n; ++i) {
          TTempCurve& t = OFR.TempCurve[i];
          TOnlineFCSResult::TSpreadSums& spread = OFR.SpreadSums[i];
          auto accumulate = [](double G, double sd, double c, double& accu, double& var1, double& shift) {
            accu += G;
            var1 += (sd * c) * (sd * c);
            shift += c;
          };
          accumulate(G[i].AA, Sd[i].AA, static_cast<double>(C[i].AA), t.CurrAccuA, t.Var1AccuA,
                     t.NumShiftCurveA);
          accumulate(G[i].BB, Sd[i].BB, static_cast<double>(C[i].BB), t.CurrAccuB, t.Var1AccuB,
                     t.NumShiftCurveB);
          accumulate(G[i].AB, Sd[i].AB, static_cast<double>(C[i].AB), t.CurrAccuAB, t.Var1AccuAB,
                     t.NumShiftCurveAB);
          auto share = [](double g, double& chunk, double& curves, double& squares) {
            chunk += g;
            curves += g;
            squares += g * g;
          };
          share(Gr[i].AA, t.CurrAccuChunkA, spread.JobCurves.AA, spread.JobSquares.AA);
          share(Gr[i].BB, t.CurrAccuChunkB, spread.JobCurves.BB, spread.JobSquares.BB);
          share(Gr[i].AB, t.CurrAccuChunkAB, spread.JobCurves.AB, spread.JobSquares.AB);
          TFCSDoubleValue& run = OFR.RunProducts[i];
          TFCSDoubleValue& runShifted = OFR.RunShifted[i];
          if (i < Heap.Sums.size()) {
            run.AA += Heap.Sums[i].CurveA;
            run.BB += Heap.Sums[i].CurveB;
            run.AB += Heap.Sums[i].CurveAB;
          }
          runShifted.AA += shifted[i].AA;
          runShifted.BB += shifted[i].BB;
          const double runA1 = Weight(runShifted.AA), runB1 = Weight(runShifted.BB);
          const double w = widths[i] < 2 ? 1.0 : static_cast<double>(widths[i]);
          const double curves = static_cast<double>(N);
          OFR.FinalCurve[i] = {
              static_cast<float>(curves * (run.AA * OFR.RunTime / (w * runA * runA1) - 1)),
              static_cast<float>(curves * (run.BB * OFR.RunTime / (w * runB * runB1) - 1)),
              static_cast<float>(curves * (run.AB * OFR.RunTime / (w * (runA * runB1 + runB * runA1)) - 1))};
          auto sigma = [&](double& chunk, double& var2, double& chunkMeans, double sum, double squares,
                           double var1, double shift) {
            if (E) {
              var2 += (chunk / 20) * (chunk / 20);
              chunkMeans += chunk / 20;
              chunk = 0;
            }
            if (K > 3 || N > kOwnSpreadCurves) {
              // The sample variance of a chunk's mean, or of a single curve, over the curves the
              // average holds now, the chunk under way among them.
              double var = 0;
              if (K > 3) {
                const double mean = chunkMeans / K;
                var = (var2 - K * mean * mean) / (K - 1) * 20 / N;
              } else {
                const double mean = sum / N;
                var = (squares - N * mean * mean) / (N - 1) / N;
              }
              const double sd = std::sqrt(std::max(var, 0.0));
              return sd < 1e-12 ? 1.0 : sd;
            }
            return std::sqrt(std::max(var1, 0.0)) / (shift > 1 ? shift : 1.0);
          };
          v[i].AA = sigma(t.CurrAccuChunkA, t.Var2AccuA, spread.ChunkMeans.AA, spread.JobCurves.AA,
                          spread.JobSquares.AA, t.Var1AccuA, t.NumShiftCurveA);
          v[i].BB = sigma(t.CurrAccuChunkB, t.Var2AccuB, spread.ChunkMeans.BB, spread.JobCurves.BB,
                          spread.JobSquares.BB, t.Var1AccuB, t.NumShiftCurveB);
          v[i].AB = sigma(t.CurrAccuChunkAB, t.Var2AccuAB, spread.ChunkMeans.AB, spread.JobCurves.AB,
                          spread.JobSquares.AB, t.Var1AccuAB, t.NumShiftCurveAB);
        }
        // Smoothed about each point, as the offline correlation does, so σ does not trail the
        // curve by a point.
        if (n >= 4)
          for (size_t i = 0; i < n; ++i) {
            TFCSDoubleValue r = v[i];
            if (i >= 2 && i + 2 < n) {
              r.AA = (v[i - 1].AA + 2 * v[i].AA + v[i + 1].AA) / 4;
              r.BB = (v[i - 1].BB + 2 * v[i].BB + v[i + 1].BB) / 4;
              r.AB = (v[i - 1].AB + 2 * v[i].AB + v[i + 1].AB) / 4;
            }
            OFR.FinalSTD[i] = {static_cast<float>(r.AA), static_cast<float>(r.BB), static_cast<float>(r.AB)};
          }
      }
      if (++OFR.CurveCrc == 0xFFFFFFFFu) OFR.CurveCrc = 0;
      if (!useFLCS || filtered) OFR.FLCSFitready = true;
    }
    times.TakeTime();
    GPULog(gsInfo, times.GetDistancesString());
    const int32_t done = ++GFinishedJobs;
    GPULog(gsInfo, "End F(L)CS-Correlation");
    GPULog(gsDebug, std::to_string(done) + " " + std::to_string(ThreadNum) + "   " + times.GetDistancesString());
  } catch (const std::exception& e) {
    GPULog(gsWarning, std::string("Exception in Online Correlation exception ") + e.what());
  }
}

}  // namespace vsk
