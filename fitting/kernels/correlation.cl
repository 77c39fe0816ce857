// "OnlineFCS": the raw correlation sums of one lag bin over one share of the staged photons.
// The header before this text declares TOneCorrPhoton and the macros WEIGHT_A(p), WEIGHT_B(p) (integer weights) and FILTER_FACTOR (the scale of those
// integers).
//
// Weights are integers, so the window sums and the products are kept exactly in 64 bits; only
// the squares, which outgrow 64 bits for large filtered windows, are summed in double precision.
// Time differences are unsigned 32-bit values summed in unsigned 64 bits: gaps longer than
// 2^32 - 1 units reach the kernel as zero-weight filler photons.
//
// Settings.PhotonsPerTask, when above 0, is the stride S of a table of checkpoints the host
// appends to the photons (after AbsPhotons records): for every S-th record its time since
// record 0 and the weights of records 0 up to it. The cursors then jump over whole strides to
// the start of a long lag instead of walking every photon; 0 means no table.

typedef struct __attribute__((packed)) {
  int PhotonsPerTask;
  long NumPhotons;
  long AbsPhotons;
} TCalcSettings;

typedef struct __attribute__((packed)) {
  int CountA;
  int CountB;
  int CountAB;
} TCorrelationCount;

typedef struct __attribute__((packed)) {
  double CurveA;
  double CurveB;
  double CurveAB;
  double CurveA_sqr;
  double CurveB_sqr;
  double CurveAB_sqr;
} TCorrelationPoint;

typedef struct __attribute__((packed)) {
  ulong Time;
  long A;
  long B;
} TCheckpoint;

// A cursor: the last record it has passed, that record's time and the weights of every record up
// to it; the window's weights are the difference of its two cursors. It keeps the time of the
// next record and of the next checkpoint, so that a cursor that does not move reads nothing.
typedef struct {
  long Idx;
  ulong Time;
  long A;
  long B;
  ulong NextTime;  // of record Idx + 1; ULONG_MAX past the last record
  long NextCp;     // the first checkpoint beyond Idx
  long CpIdx;      // its record
  ulong CpTime;    // its time; ULONG_MAX when there is none
} TCursor;

inline void Fetch(TCursor* c, __global const TOneCorrPhoton* photons, __global const TCheckpoint* table,
                  long checkpoints, long absPhotons) {
  const long next = c->Idx + 1;
  c->NextTime = next >= absPhotons ? ULONG_MAX : c->Time + (next == 0 ? 0 : (ulong)photons[next].TimeDist);
  c->CpTime = c->NextCp < checkpoints ? table[c->NextCp].Time : ULONG_MAX;
}

// Moves the cursor over every record whose time is at or before `target`.
inline void Advance(TCursor* c, __global const TOneCorrPhoton* photons, __global const TCheckpoint* table,
                    long stride, long checkpoints, long absPhotons, ulong target) {
  if (c->NextTime > target) return;
  if (c->CpTime <= target) {
    while (c->CpTime <= target) {
      c->Idx = c->CpIdx;
      c->Time = c->CpTime;
      c->A = table[c->NextCp].A;
      c->B = table[c->NextCp].B;
      ++c->NextCp;
      c->CpIdx += stride;
      c->CpTime = c->NextCp < checkpoints ? table[c->NextCp].Time : ULONG_MAX;
    }
    Fetch(c, photons, table, checkpoints, absPhotons);
  }
  while (c->NextTime <= target) {
    const long next = c->Idx + 1;
    c->Idx = next;
    c->Time = c->NextTime;
    c->A += WEIGHT_A(photons[next]);
    c->B += WEIGHT_B(photons[next]);
    c->NextTime = next + 1 >= absPhotons ? ULONG_MAX : c->Time + (ulong)photons[next + 1].TimeDist;
    if (next == c->CpIdx) {
      ++c->NextCp;
      c->CpIdx += stride;
      c->CpTime = c->NextCp < checkpoints ? table[c->NextCp].Time : ULONG_MAX;
    }
  }
}

// One work item's sums and counts.
typedef struct {
  long A, B, AB;
  double SqrA, SqrB, SqrAB;
  int CountA, CountB, CountAB;
} TSums;

inline void CountPhoton(TSums* s, long a, long b) {
  if (b != 0) ++s->CountB;
  if (a != 0) ++s->CountA;
  ++s->CountAB;
}

// A current photon (weights a, b) against its window's weights wa, wb.
inline void AddProducts(TSums* s, long a, long b, long wa, long wb) {
  const long pa = wa * a, pb = wb * b, pab = wb * a + wa * b;
  s->A += pa;
  s->B += pb;
  s->AB += pab;
  s->SqrA += (double)pa * (double)pa;
  s->SqrB += (double)pb * (double)pb;
  s->SqrAB += (double)pab * (double)pab;
}

inline void StoreSums(__global TCorrelationPoint* results, __global TCorrelationCount* counts, size_t slot,
                      const TSums* s) {
  const double f2 = FILTER_FACTOR * FILTER_FACTOR;
  const double f4 = f2 * f2;
  results[slot].CurveA = (double)s->A / f2;
  results[slot].CurveB = (double)s->B / f2;
  results[slot].CurveAB = (double)s->AB / f2;
  results[slot].CurveA_sqr = s->SqrA / f4;
  results[slot].CurveB_sqr = s->SqrB / f4;
  results[slot].CurveAB_sqr = s->SqrAB / f4;
  counts[slot].CountA = s->CountA;
  counts[slot].CountB = s->CountB;
  counts[slot].CountAB = s->CountAB;
}

__kernel void OnlineFCS(__global const TOneCorrPhoton* photons, __global TCorrelationPoint* results,
                        __global TCorrelationCount* counts, __global const long* widths,
                        __global const TCalcSettings* settings) {
  const size_t id = get_global_id(0);
  const size_t id2 = get_global_id(1);
  const size_t points = get_global_size(0);
  const size_t tasks = get_global_size(1);
  const size_t slot = id + id2 * points;

  ulong binStart = 0;
  for (size_t g = 0; g < id; ++g) binStart += (ulong)widths[g];
  const ulong binEnd = binStart + (ulong)widths[id];

  const long numPhotons = settings->NumPhotons;
  const long absPhotons = settings->AbsPhotons;
  const long stride = settings->PhotonsPerTask > 0 ? settings->PhotonsPerTask : 0;
  const long checkpoints = stride > 0 ? (absPhotons + stride - 1) / stride : 0;
  __global const TCheckpoint* table = (__global const TCheckpoint*)(photons + absPhotons);
  const long share = numPhotons / (long)tasks;
  const long first = (long)id2 * share;
  const long last = (id2 == tasks - 1) ? numPhotons : first + share;

  TSums sums = {0, 0, 0, 0, 0, 0, 0, 0, 0};

  // Both cursors start at the photon before the first current one; task 0 starts at a virtual
  // photon at the time of the first photon, so the first photon's own difference is not read.
  // Without a table, times count from that photon; with one, from record 0.
  TCursor ref = {first - 1, 0, 0, 0, 0, 0, -1, 0};
  if (stride > 0 && first > 0) {
    const long k = (first - 1) / stride;
    ref.Idx = k * stride;
    ref.Time = table[k].Time;
    ref.A = table[k].A;
    ref.B = table[k].B;
    while (ref.Idx < first - 1) {
      ++ref.Idx;
      ref.Time += (ulong)photons[ref.Idx].TimeDist;
      ref.A += WEIGHT_A(photons[ref.Idx]);
      ref.B += WEIGHT_B(photons[ref.Idx]);
    }
  }
  ref.NextCp = stride > 0 ? (ref.Idx < 0 ? 0 : ref.Idx / stride + 1) : 0;
  ref.CpIdx = stride > 0 ? ref.NextCp * stride : -1;
  Fetch(&ref, photons, table, checkpoints, absPhotons);
  ulong now = ref.Time;
  TCursor start = ref, end = ref;
  bool placed = false;

  for (long i = first; i < last; ++i) {
    now += (i == 0) ? 0 : (ulong)photons[i].TimeDist;
    const long a = WEIGHT_A(photons[i]);
    const long b = WEIGHT_B(photons[i]);
    if (a == 0 && b == 0) continue;
    const ulong winStart = now + binStart;
    const ulong winEnd = now + binEnd;
    if (!placed) {
      // The first placement moves the start cursor alone and lets the end cursor go on from
      // there, so the photons before the window are passed once, not twice.
      Advance(&start, photons, table, stride, checkpoints, absPhotons, winStart);
      end = start;
      placed = true;
    }
    Advance(&end, photons, table, stride, checkpoints, absPhotons, winEnd);
    Advance(&start, photons, table, stride, checkpoints, absPhotons, winStart);
    const long wa = end.A - start.A, wb = end.B - start.B;
    CountPhoton(&sums, a, b);
    // Short lags mostly find an empty window: it adds nothing.
    if ((wa | wb) == 0) continue;
    AddProducts(&sums, a, b, wa, wb);
  }
  StoreSums(results, counts, slot, &sums);
}

// The same sums by two faster routes, which the offline correlation takes instead of one pass
// per lag point: the short bins pair by pair, the long ones on coarsened streams.
//
// "PairCorrelation": for every current photon of its task, the partners up to the end of the last
// of the first ExactBins bins, each added to the window of the bin its delay falls into; a
// window's products are added when the partners leave it. Exact, and its cost is the number of
// pairs inside those bins rather than photons times bins.
typedef struct __attribute__((packed)) {
  long Records;
  int ExactBins;
  int Points;
  int CellShift;  // the bin of a delay d starts the search at cells[(d - 1) >> CellShift]
  int Squares;    // 0: the squares of the window products are not summed
} TPairSettings;

// Adds a photon's products with its window in bin g to the task's results; the first three
// fields of a result hold the integer sums' bits until the end.
inline void FlushWindow(__global TCorrelationPoint* out, int g, long a, long b, long wa, long wb, int squares) {
  __global long* exact = (__global long*)out;
  const long xa = wa * a, xb = wb * b, xab = wb * a + wa * b;
  exact[6 * g] += xa;
  exact[6 * g + 1] += xb;
  exact[6 * g + 2] += xab;
  if (!squares) return;
  out[g].CurveA_sqr += (double)xa * (double)xa;
  out[g].CurveB_sqr += (double)xb * (double)xb;
  out[g].CurveAB_sqr += (double)xab * (double)xab;
}

__kernel void PairCorrelation(__global const TOneCorrPhoton* photons, __global TCorrelationPoint* results,
                              __global TCorrelationCount* counts, __global const ulong* ends,
                              __global const ushort* cells, __global const TPairSettings* settings) {
  const long task = get_global_id(0);
  const long tasks = get_global_size(0);
  const long n = settings->Records;
  const int bins = settings->ExactBins;
  const int points = settings->Points;
  const int cellShift = settings->CellShift;
  const int squares = settings->Squares;
  const long share = n / tasks;
  const long first = task * share;
  const long last = task == tasks - 1 ? n : first + share;
  __global TCorrelationPoint* out = results + task * points;
  // The linear sums stay integers until the end: the first three fields of a result hold their
  // bits, written only through this pointer until they are converted.
  __global long* exact = (__global long*)out;
  for (int g = 0; g < bins; ++g) {
    exact[6 * g] = exact[6 * g + 1] = exact[6 * g + 2] = 0;
    out[g].CurveA_sqr = out[g].CurveB_sqr = out[g].CurveAB_sqr = 0;
  }
  const ulong longest = ends[bins - 1];
  int countA = 0, countB = 0, countAB = 0;
  for (long i = first; i < last; ++i) {
    const long a = WEIGHT_A(photons[i]);
    const long b = WEIGHT_B(photons[i]);
    if (a == 0 && b == 0) continue;
    if (b != 0) ++countB;
    if (a != 0) ++countA;
    ++countAB;
    ulong d = 0;
    int g = 0;
    if (!squares) {
      // The linear sums add pair by pair: each partner goes straight into its bin, without the
      // window's branches on whether its bin changed, which a processor mostly mispredicts.
      for (long j = i + 1; j < n; ++j) {
        d += (ulong)photons[j].TimeDist;
        if (d > longest) break;
        const long apart = d != 0;  // a partner at the same time is no pair
        const long pa = WEIGHT_A(photons[j]) * apart, pb = WEIGHT_B(photons[j]) * apart;
        const ulong at = d + (ulong)(1 - apart);
        g = cells[(at - 1) >> cellShift];
        while (ends[g] < at) ++g;
        exact[6 * g] += a * pa;
        exact[6 * g + 1] += b * pb;
        exact[6 * g + 2] += a * pb + b * pa;
      }
      continue;
    }
    long wa = 0, wb = 0;
    for (long j = i + 1; j < n; ++j) {
      d += (ulong)photons[j].TimeDist;
      if (d > longest) break;
      const long pa = WEIGHT_A(photons[j]), pb = WEIGHT_B(photons[j]);
      if ((pa | pb) == 0 || d == 0) continue;
      if (d > ends[g]) {
        if ((wa | wb) != 0) FlushWindow(out, g, a, b, wa, wb, squares);
        wa = wb = 0;
        // The first bin whose end is at or beyond the delay, from the bin of its cell's start.
        g = cells[(d - 1) >> cellShift];
        while (ends[g] < d) ++g;
      }
      wa += pa;
      wb += pb;
    }
    if ((wa | wb) != 0) FlushWindow(out, g, a, b, wa, wb, squares);
  }
  const double f2 = FILTER_FACTOR * FILTER_FACTOR;
  const double f4 = f2 * f2;
  for (int g = 0; g < bins; ++g) {
    const long sa = exact[6 * g], sb = exact[6 * g + 1], sab = exact[6 * g + 2];
    out[g].CurveA = (double)sa / f2;
    out[g].CurveB = (double)sb / f2;
    out[g].CurveAB = (double)sab / f2;
    out[g].CurveA_sqr /= f4;
    out[g].CurveB_sqr /= f4;
    out[g].CurveAB_sqr /= f4;
    counts[g + task * points].CountA = countA;
    counts[g + task * points].CountB = countB;
    counts[g + task * points].CountAB = countAB;
  }
}

// "CoarseCorrelation": the bins of one cascade on streams coarsened to its width W. An entry is
// one coarse step with the summed weights of its photons; the current side steps at floor(t / W),
// the partner side at floor((t + Shift) / W), and a bin's partners of a current entry at step q
// are the partner entry at step q + Lag. Shift and Lag put the centre of that triangular delay
// window on the bin's centre, so its expected count is the bin's.
typedef struct __attribute__((packed)) {
  long Index;
  long A;
  long B;
} TCoarseEntry;

// One entry of a launch, which may hold the bins of several cascades: Bins bins of lags Lag,
// Lag + 1, ... (at most GROUP_BINS) into the slots from Slot on, and where their two streams lie
// in the launch's buffers.
#define GROUP_BINS 32
typedef struct __attribute__((packed)) {
  long Lag;
  long CurrentFirst;
  long CurrentCount;
  long PartnerFirst;
  long PartnerCount;
  int Slot;
  int Bins;
} TCoarseBin;

// Each current entry meets the partner entries of its group's lags in one pass over them, so a
// group of bins costs a walk over the current entries and their partners, not one per bin.
__kernel void CoarseCorrelation(__global const TCoarseEntry* currentAll, __global const TCoarseEntry* partnersAll,
                                __global TCorrelationPoint* results, __global TCorrelationCount* counts,
                                __global const TCoarseBin* bins, const int points) {
  const size_t id = get_global_id(0);
  const long task = get_global_id(1);
  const long tasks = get_global_size(1);
  const TCoarseBin bin = bins[id];
  __global const TCoarseEntry* current = currentAll + bin.CurrentFirst;
  __global const TCoarseEntry* partners = partnersAll + bin.PartnerFirst;
  const long n = bin.CurrentCount;
  const long m = bin.PartnerCount;
  const long lag = bin.Lag;
  const int group = bin.Bins;
  const long share = n / tasks;
  const long first = task * share;
  const long last = task == tasks - 1 ? n : first + share;

  long sumA[GROUP_BINS], sumB[GROUP_BINS], sumAB[GROUP_BINS];
  double sqrA[GROUP_BINS], sqrB[GROUP_BINS], sqrAB[GROUP_BINS];
  for (int s = 0; s < group; ++s) {
    sumA[s] = sumB[s] = sumAB[s] = 0;
    sqrA[s] = sqrB[s] = sqrAB[s] = 0;
  }
  int countA = 0, countB = 0, countAB = 0;
  long p = m;
  if (first < last) {
    const long target = current[first].Index + lag;
    long lo = 0, hi = m;
    while (lo < hi) {
      const long mid = lo + (hi - lo) / 2;
      if (partners[mid].Index < target) lo = mid + 1; else hi = mid;
    }
    p = lo;
  }
  for (long i = first; i < last; ++i) {
    const long a = current[i].A, b = current[i].B;
    if (a == 0 && b == 0) continue;
    if (b != 0) ++countB;
    if (a != 0) ++countA;
    ++countAB;
    const long from = current[i].Index + lag;
    while (p < m && partners[p].Index < from) ++p;
    for (long k = p; k < m && partners[k].Index < from + group; ++k) {
      const int s = (int)(partners[k].Index - from);
      const long wa = partners[k].A, wb = partners[k].B;
      const long pa = wa * a, pb = wb * b, pab = wb * a + wa * b;
      sumA[s] += pa;
      sumB[s] += pb;
      sumAB[s] += pab;
      sqrA[s] += (double)pa * (double)pa;
      sqrB[s] += (double)pb * (double)pb;
      sqrAB[s] += (double)pab * (double)pab;
    }
  }
  const double f2 = FILTER_FACTOR * FILTER_FACTOR;
  const double f4 = f2 * f2;
  for (int s = 0; s < group; ++s) {
    const size_t slot = (size_t)(bin.Slot + s) + (size_t)task * (size_t)points;
    results[slot].CurveA = (double)sumA[s] / f2;
    results[slot].CurveB = (double)sumB[s] / f2;
    results[slot].CurveAB = (double)sumAB[s] / f2;
    results[slot].CurveA_sqr = sqrA[s] / f4;
    results[slot].CurveB_sqr = sqrB[s] / f4;
    results[slot].CurveAB_sqr = sqrAB[s] / f4;
    counts[slot].CountA = countA;
    counts[slot].CountB = countB;
    counts[slot].CountAB = countAB;
  }
}
