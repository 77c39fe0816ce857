// The modelled IRF of the decay fit: a Gaussian peak with separate widths before and after its
// centre plus a symmetric satellite peak, on the positions of a smart-binned axis (point i lies
// at 1 + Σ_{k=2..i} width_k / width_2, so that with unit widths point i lies at i). Not
// normalised: the fit refers its amplitudes to the IRF's sum afterwards.
#ifndef CALC_IRF_FROM_PARA_CL
#define CALC_IRF_FROM_PARA_CL

// p: centre, left width, right width, satellite centre, satellite height. The IRF stays as it is
// when the axis has fewer than 3 points or no width at point 2.
void calc_IRF_from_para(const float* p, const float* width, int histl, float* irf) {
  if (histl < 3 || !(width[2] >= 1e-12f)) return;
  const float c = p[0], wl = p[1], wr = p[2], cs = p[3], h = p[4];
  float invL = 1.0f / fmax(2.0f * wl * wl, 1e-12f);
  const float invR = 1.0f / fmax(2.0f * wr * wr, 1e-12f);
  const float wm = 0.5f * (wl + wr);
  const float invS = 1.0f / fmax(2.0f * wm * wm, 1e-12f);
  const float unit = 1.0f / width[2];
  // From the point after the centre's on, the peak falls with the right width.
  const float after = trunc(c) + 1.0f;
  irf[0] = 0.0f;
  irf[1] = 0.0f;
  float x = 1.0f;
  for (int i = 2; i < histl; ++i) {
    if ((float)i >= after) invL = invR;
    x += width[i] * unit;
    const float d = x - c, ds = x - cs;
    irf[i] = exp(-d * d * invL) + h * exp(-ds * ds * invS);
  }
}

#endif
