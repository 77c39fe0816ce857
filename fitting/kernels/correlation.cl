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

  long sumA = 0, sumB = 0, sumAB = 0;
  double sqrA = 0, sqrB = 0, sqrAB = 0;
  int countA = 0, countB = 0, countAB = 0;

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
    if (b != 0) ++countB;
    if (a != 0) ++countA;
    ++countAB;
    // Short lags mostly find an empty window: it adds nothing.
    if ((wa | wb) == 0) continue;
    const long pa = wa * a, pb = wb * b, pab = wb * a + wa * b;
    sumA += pa;
    sumB += pb;
    sumAB += pab;
    sqrA += (double)pa * (double)pa;
    sqrB += (double)pb * (double)pb;
    sqrAB += (double)pab * (double)pab;
  }

  const double f2 = FILTER_FACTOR * FILTER_FACTOR;
  const double f4 = f2 * f2;
  results[slot].CurveA = (double)sumA / f2;
  results[slot].CurveB = (double)sumB / f2;
  results[slot].CurveAB = (double)sumAB / f2;
  results[slot].CurveA_sqr = sqrA / f4;
  results[slot].CurveB_sqr = sqrB / f4;
  results[slot].CurveAB_sqr = sqrAB / f4;
  counts[slot].CountA = countA;
  counts[slot].CountB = countB;
  counts[slot].CountAB = countAB;
}
