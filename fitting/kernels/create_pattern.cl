// The patterns of a decay's linear parameters: the background (the width of each point) and
// every component of unit amplitude, for the weighted linear least squares of their start.
#ifndef CREATE_PATTERN_CL
#define CREATE_PATTERN_CL

// Pattern 0 and the numexp components of lifetimes taus[0..], each of histl points, `stride`
// apart in patterns (`period`: the excitation period in unbinned bins, as tcspc_model takes it).
void create_pattern(const float* irf, const float* width, int histl, float period, const float* taus, int numexp,
                    float* patterns, int stride) {
  for (int i = 0; i < histl; ++i) patterns[i] = width[i];
  for (int e = 0; e < numexp; ++e)
    tcspc_component(irf, width, histl, period, 1.0f, taus[e], patterns + (e + 1) * stride, false, 0.0f, 0);
}

#endif
