#include "analysis/OfflineCorrelation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "fitting/InitFLIM.h"
#include "fitting/opencl/ProgramStore.h"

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
    const double span = static_cast<double>(i) * (std::ldexp(1.0, static_cast<int>(std::min<int64_t>(n + 1, 1000))) - 1);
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
#pragma pack(pop)
int64_t WeightA(const TOneCorrPhotonFCS& r) { return (r.Channel >> 1) & 1; }
int64_t WeightB(const TOneCorrPhotonFCS& r) { return r.Channel & 1; }
int64_t WeightA(const TOneCorrPhotonFLCS& r) { return r.ChannelA; }
int64_t WeightB(const TOneCorrPhotonFLCS& r) { return r.ChannelB; }
}  // namespace

struct TCorrelationKernel::TImpl {
  TCLDevice* Device = nullptr;
  std::unique_ptr<TCLContext> Context;
  std::unique_ptr<TCLCommandQueue> Queue;
  std::unique_ptr<TCLProgram> Program;
  std::unique_ptr<TCLKernel> Kernel;
  std::unique_ptr<TCLBuffer> Results, Counts, Widths, Settings, Photons;
  size_t PhotonCapacity = 0, RecordSize = 0, Points = 0, Partitions = 0;
  std::vector<TCorrelationPoint> ResultHost;
  std::vector<TCorrelationCount> CountHost;
  std::vector<int64_t> Exact;
  std::vector<TCheckpoint> Table;
};

TCorrelationKernel::TCorrelationKernel() = default;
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
  if (!F->Context || !F->Context->Valid() || F->Context->Status != CL_SUCCESS) return fail("GPUContext creation failed");
  F->Queue = F->Device->CreateCommandQueue(*F->Context);
  if (!F->Queue || !F->Queue->Valid() || F->Queue->Status != CL_SUCCESS)
    return fail("FCSCorrelation: command queue creation failed: " + CLErrorText(F->Queue ? F->Queue->Status : 0));
  F->Program = GPUProgs().GetGPUProgContext(*F->Context, doFCS ? PROG_FCS_CORRELATION : PROG_FLCS_CORRELATION);
  if (!F->Program || !F->Program->Valid() || F->Program->Status != CL_SUCCESS)
    return fail("Initialization model not compiled.");
  F->Kernel = F->Program->CreateKernel("OnlineFCS");
  if (!F->Kernel || !F->Kernel->Valid() || F->Kernel->Status != CL_SUCCESS)
    return fail("Initialization model not compiled.");
  F->Points = widths.size();
  F->Partitions = static_cast<size_t>(partitions);
  F->RecordSize = doFCS ? sizeof(TOneCorrPhotonFCS) : sizeof(TOneCorrPhotonFLCS);
  const size_t slots = F->Points * F->Partitions;
  F->Results = F->Device->CreateBuffer(*F->Context, CL_MEM_WRITE_ONLY, slots * sizeof(TCorrelationPoint));
  F->Counts = F->Device->CreateBuffer(*F->Context, CL_MEM_WRITE_ONLY, slots * sizeof(TCorrelationCount));
  F->Widths = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, F->Points * sizeof(int64_t));
  F->Settings = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, sizeof(TCalcSettings));
  for (const auto* b : {F->Results.get(), F->Counts.get(), F->Widths.get(), F->Settings.get()})
    if (!b || !b->Valid() || b->Status != CL_SUCCESS) return fail("FCSCorrelation: buffer creation failed");
  if (!F->Queue->Write(*F->Widths, widths.data(), F->Points * sizeof(int64_t)))
    return fail("FCSCorrelation: writing the lag widths failed: " + CLErrorText(F->Queue->Status));
  F->ResultHost.resize(slots);
  F->CountHost.resize(slots);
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
  if (bytes > F->PhotonCapacity) {
    F->Photons = F->Device->CreateBuffer(*F->Context, CL_MEM_READ_ONLY, bytes);
    if (!F->Photons || !F->Photons->Valid() || F->Photons->Status != CL_SUCCESS) {
      F->PhotonCapacity = 0;
      return fail("FCSCorrelation: photon buffer creation failed");
    }
    F->PhotonCapacity = bytes;
  }
  const TCalcSettings settings{static_cast<int32_t>(stride), count, count};
  if (!F->Queue->Write(*F->Settings, &settings, sizeof settings) ||
      !F->Queue->Write(*F->Photons, records, n * F->RecordSize) ||
      (tableBytes > 0 && (F->Queue->Status = F->Queue->Handle.enqueueWriteBuffer(
                              F->Photons->Handle, CL_TRUE, n * F->RecordSize, tableBytes, F->Table.data())) != CL_SUCCESS))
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
  const size_t slots = F->Points * F->Partitions;
  if (!F->Queue->Read(*F->Results, F->ResultHost.data(), slots * sizeof(TCorrelationPoint)) ||
      (counts && !F->Queue->Read(*F->Counts, F->CountHost.data(), slots * sizeof(TCorrelationCount))))
    return fail("FCSCorrelation: reading the results failed: " + CLErrorText(F->Queue->Status));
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
  }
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

template <class Rec>
void AppendGap(std::vector<Rec>& records, uint64_t d) {
  // A gap beyond the 32-bit difference goes in as zero-weight fillers of the largest difference.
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

}  // namespace

bool TOfflineFCSResult::DoFLCSCorrelation(TOfflineFCSResult& OFR, const std::vector<double>& FLCSFilter,
                                          const std::vector<double>& FLCSFilterB, const TNumberEvent& OnNewChunk) {
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  auto elapsedMs = [&] {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count());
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

  int64_t K = static_cast<int64_t>(static_cast<double>(std::max<int64_t>(OFR.GlobalLastTimeTag, 0)) / (20 * span));
  K = std::clamp<int64_t>(K, 1, 20);
  if (K < 3) K = 1;
  const int64_t total = std::max<int64_t>(OFR.NumPhotons, 0);
  if (total < K) K = 1;  // fewer photons than segments: one segment holds them all
  const int64_t P = total / K;

  // Staging: one record per photon, plus fillers ahead of photons after gaps beyond 32 bits.
  const bool fcs = OFR.DoFCS;
  std::vector<TOneCorrPhotonFCS> recFCS;
  std::vector<TOneCorrPhotonFLCS> recFLCS;
  (fcs ? static_cast<void>(recFCS.reserve(static_cast<size_t>(total))) : recFLCS.reserve(static_cast<size_t>(total)));
  std::vector<TSegment> seg(static_cast<size_t>(K));
  double totalA = 0, totalB = 0, sA = 0, sB = 0;
  int64_t segStart = 0, prev = 0, inSeg = 0, done = 0, k = 0, lastTag = 0;
  bool firstPhoton = true;
  for (PPhotonBuffer b = OFR.PhotonBuffer; b && done < total; b = b->Next) {
    for (int32_t i = 0; i < b->Index && done < total; ++i, ++done) {
      const TBufferPhoton& p = b->Photons[static_cast<size_t>(i)];
      const int64_t tag = p.TimeTag;  // a packed field: read, never bound
      // A time tag that goes backwards moves nothing.
      const uint64_t d = firstPhoton || tag < prev ? 0 : static_cast<uint64_t>(tag - prev);
      if (firstPhoton) segStart = tag;
      firstPhoton = false;
      prev = std::max(prev, tag);
      lastTag = tag;
      const bool inA = OFR.GetIsChanA(p.Channel), inB = OFR.GetIsChanB(p.Channel);
      if (fcs) {
        AppendGap(recFCS, d);
        recFCS.back().Channel = static_cast<int8_t>(2 * inA + inB);
        sA += inA;
        sB += inB;
      } else {
        AppendGap(recFLCS, d);
        TOneCorrPhotonFLCS& r = recFLCS.back();
        r.ChannelA = FixedWeight(inA, FLCSFilter, p.DTime);
        r.ChannelB = FixedWeight(inB, FLCSFilterB, p.DTime);
        sA += r.ChannelA / 100.0;
        sB += r.ChannelB / 100.0;
      }
      if (++inSeg == P && k < K - 1) {
        seg[static_cast<size_t>(k)].SA = sA;
        seg[static_cast<size_t>(k)].SB = sB;
        seg[static_cast<size_t>(k)].T = static_cast<double>(tag - segStart);
        totalA += sA;
        totalB += sB;
        sA = sB = 0;
        segStart = tag;
        inSeg = 0;
        ++k;
        seg[static_cast<size_t>(k)].FirstRecord = static_cast<int64_t>(fcs ? recFCS.size() : recFLCS.size());
      }
    }
  }
  const int64_t records = static_cast<int64_t>(fcs ? recFCS.size() : recFLCS.size());
  totalA += sA;
  totalB += sB;
  {
    TSegment& last = seg.back();
    last.SA = sA > 1 ? sA : 1;
    last.SB = sB > 1 ? sB : 1;
    const double t = static_cast<double>(lastTag - segStart);
    last.T = t < 2 ? 1 : t;
  }
  GPULog(gsDebug, "Time for prepare data: " + elapsedMs() + " ms");

  TCorrelationKernel kernel;
  if (!kernel.Prepare(fcs, W, fcs ? 100 : 170)) return false;

  const size_t rows = static_cast<size_t>(std::max<int64_t>(K, 3));
  std::vector<std::vector<double>> RAA(rows, std::vector<double>(n)), RBB = RAA, RAB = RAA;
  std::vector<TCorrelationPoint> sums;
  std::vector<TCorrelationCount> counts;
  for (k = 0; k < K; ++k) {
    if (OnNewChunk) {
      bool terminated = false;
      OnNewChunk(static_cast<int32_t>(k), static_cast<int32_t>(K), terminated);
      if (terminated) return false;
    }
    const int64_t from = seg[static_cast<size_t>(k)].FirstRecord;
    const int64_t to = k + 1 < K ? seg[static_cast<size_t>(k + 1)].FirstRecord : records;
    const void* data = fcs ? static_cast<const void*>(recFCS.data() + from) : static_cast<const void*>(recFLCS.data() + from);
    if (!kernel.Run(data, to - from, sums, K == 1 ? &counts : nullptr)) return false;
    const size_t row = static_cast<size_t>(k);
    for (size_t g = 0; g < n; ++g) {
      RAA[row][g] += sums[g].CurveA;
      RBB[row][g] += sums[g].CurveB;
      RAB[row][g] += sums[g].CurveAB;
      if (K == 1) {
        RAA[1][g] += sums[g].CurveA_sqr;
        RBB[1][g] += sums[g].CurveB_sqr;
        RAB[1][g] += sums[g].CurveAB_sqr;
      }
    }
  }
  GPULog(gsInfo, "FCS: Correlated Data tranferred at CPU, now calculate Means and Variance");
  GPULog(gsDebug, "Time with data transfer but without compile: " + elapsedMs() + " ms");

  std::vector<double> EAA(n), EBB(n), EAB(n), MAA(n), MBB(n), MAB(n);
  auto fixZero = [](double e) { return e < 1e-12 ? 0.1 : e; };
  // The denominators of a segment's normalisation: no weight of a set, or a lag beyond the
  // segment's duration, must not divide by zero.
  auto weight = [](double s) { return s > 0 ? s : 1.0; };
  auto rest = [](double T, double tm) { return std::max(T - tm, 1.0); };
  if (K == 1) {
    for (size_t g = 0; g < n; ++g) {
      const TSegment& s = seg[0];
      const double w = std::max<double>(static_cast<double>(W[g]), 1), r = rest(s.T, tauMid[g]);
      auto sd = [&](double sum, double sqr, int32_t cnt) {
        const double c = std::max<double>(cnt, 1);
        return std::sqrt(std::max(sqr - sum * sum / c, 0.0));
      };
      EAA[g] = fixZero(sd(RAA[0][g], RAA[1][g], counts[g].CountA) / w / r * s.T / weight(s.SA) * s.T / weight(s.SA));
      EBB[g] = fixZero(sd(RBB[0][g], RBB[1][g], counts[g].CountB) / w / r * s.T / weight(s.SB) * s.T / weight(s.SB));
      EAB[g] = fixZero(sd(RAB[0][g], RAB[1][g], counts[g].CountAB) / w / r * s.T / std::max(s.SA, 1.0) * s.T /
                       std::max(s.SB, 1.0) / 2);
    }
  }
  for (size_t row = 0; row < static_cast<size_t>(K); ++row) {
    const TSegment& s = seg[row];
    for (size_t g = 0; g < n; ++g) {
      const double w = std::max<double>(static_cast<double>(W[g]), 1), r = rest(s.T, tauMid[g]);
      RAA[row][g] = RAA[row][g] / weight(s.SA) / w * s.T / weight(s.SA) * s.T / r - 1;
      RBB[row][g] = RBB[row][g] / w / r * s.T / weight(s.SB) * s.T / weight(s.SB) - 1;
      RAB[row][g] = RAB[row][g] / w / r * s.T / weight(s.SA) * s.T / weight(s.SB) / 2 - 1;
      MAA[g] += RAA[row][g] / static_cast<double>(K);
      MBB[g] += RBB[row][g] / static_cast<double>(K);
      MAB[g] += RAB[row][g] / static_cast<double>(K);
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
