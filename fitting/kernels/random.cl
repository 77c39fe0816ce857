// The random resampling of the bootstrap fits.
#ifndef RANDOM_CL
#define RANDOM_CL

// A uniform integer 0 .. size-1 from the 32-bit linear congruential state.
uint Rand(uint* state, uint size) {
  *state = *state * 134775813u + 1u;
  return (uint)(((ulong)(*state) * (ulong)size) >> 32);
}

// Resampling counts of the points with a non-zero weight: as many draws as there are such
// points, each raising the count of one of them. The generator first advances once per point.
// Draws are made by rank among the weighted points; for the usual unbroken run of weighted points
// the rank is the position after the first one, otherwise the counts are moved from their ranks
// to the points of those ranks, so that a point outside the weighted ones never takes a draw.
void FillBootstrap(uint* state, int histl, const float* weights, float* counts) {
  int first = -1;
  int num = 0;
  int last = -1;
  for (int i = 0; i < histl; ++i) {
    counts[i] = 0.0f;
    Rand(state, (uint)histl);
  }
  for (int i = 0; i < histl; ++i) {
    if (weights[i] == 0.0f) continue;
    if (first < 0) first = i;
    last = i;
    ++num;
  }
  if (num == 0) return;
  for (int k = 0; k < num; ++k) {
    const int idx = (int)Rand(state, (uint)num) + first;
    if (idx >= 0 && idx < histl) counts[idx] += 1.0f;
  }
  if (last - first + 1 == num) return;
  // The weighted point of rank r lies at or after first + r: moving from the highest rank down
  // never overwrites a count that is still to be moved.
  int pos = last;
  for (int r = num - 1; r >= 0; --r) {
    while (weights[pos] == 0.0f) --pos;
    const float c = counts[first + r];
    counts[first + r] = 0.0f;
    counts[pos] = c;
    --pos;
  }
}

#endif
