// "OnlineFCS": the raw correlation sums of one lag bin over one share of the staged photons.
// The header before this text declares TOneCorrPhoton and the macros WEIGHT_A(p), WEIGHT_B(p) (integer weights) and FILTER_FACTOR (the scale of those
// integers).
//
// Weights are integers, so the window sums and the products are kept exactly in 64 bits; only
// the squares, which outgrow 64 bits for large filtered windows, are summed in double precision.
// Time differences are unsigned 32-bit values summed in unsigned 64 bits: gaps longer than
// 2^32 - 1 units reach the kernel as zero-weight filler photons.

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
  const long share = numPhotons / (long)tasks;
  const long first = (long)id2 * share;
  const long last = (id2 == tasks - 1) ? numPhotons : first + share;

  long sumA = 0, sumB = 0, sumAB = 0;
  double sqrA = 0, sqrB = 0, sqrAB = 0;
  int countA = 0, countB = 0, countAB = 0;

  // Times are relative to the photon before the first current one; task 0 starts at a virtual
  // photon at the time of the first photon, so the first photon's own difference is not read.
  ulong now = 0;
  long endIdx = first - 1, startIdx = first - 1;
  ulong endTime = 0, startTime = 0;
  long wa = 0, wb = 0;
  bool placed = false;

  for (long i = first; i < last; ++i) {
    now += (i == 0) ? 0 : (ulong)photons[i].TimeDist;
    const long a = WEIGHT_A(photons[i]);
    const long b = WEIGHT_B(photons[i]);
    if (a == 0 && b == 0) continue;
    const ulong winStart = now + binStart;
    const ulong winEnd = now + binEnd;
    if (!placed) {
      // The first placement walks the start cursor alone and lets the end cursor continue from
      // there, so the photons before the window are passed once, not twice.
      while (startIdx + 1 < absPhotons) {
        const ulong t = startTime + ((startIdx + 1 == 0) ? 0 : (ulong)photons[startIdx + 1].TimeDist);
        if (t > winStart) break;
        startTime = t;
        ++startIdx;
      }
      endIdx = startIdx;
      endTime = startTime;
      placed = true;
    }
    while (endIdx + 1 < absPhotons) {
      const ulong t = endTime + ((endIdx + 1 == 0) ? 0 : (ulong)photons[endIdx + 1].TimeDist);
      if (t > winEnd) break;
      endTime = t;
      ++endIdx;
      wa += WEIGHT_A(photons[endIdx]);
      wb += WEIGHT_B(photons[endIdx]);
    }
    while (startIdx + 1 < absPhotons) {
      const ulong t = startTime + ((startIdx + 1 == 0) ? 0 : (ulong)photons[startIdx + 1].TimeDist);
      if (t > winStart) break;
      startTime = t;
      ++startIdx;
      wa -= WEIGHT_A(photons[startIdx]);
      wb -= WEIGHT_B(photons[startIdx]);
    }
    if (b != 0) ++countB;
    if (a != 0) ++countA;
    ++countAB;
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
