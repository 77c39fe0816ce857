// Colour helpers of the layer colouring. Colours are uint4 in the channel order of the images:
// blue, green, red, fourth byte. Rounding is to the nearest integer, halves to even (rint).

// The value of `layer` at (x, y) between its scale limits, limited to 0..1; 0.5 for an empty
// or reversed range. A value that is not a number stays so.
float NrmData(__global const float* Data, int layer, int x, int y, int dimX, int dimY,
              __global const float* ScaleMin, __global const float* ScaleMax) {
  const float lo = ScaleMin[layer], hi = ScaleMax[layer];
  float r = 0.5f;
  if (hi - lo > 0.0f) r = (Data[((size_t)layer * dimY + y) * dimX + x] - lo) / (hi - lo);
  if (r > 1.0f) r = 1.0f;
  if (r < 0.0f) r = 0.0f;
  return r;
}

// c1 x p / 100 + c2 x (1 - p / 100) per channel, the fourth channel 0; NaN counts as 50 %.
uint4 InterpolCol(uint4 c1, uint4 c2, float p) {
  const float r = isnan(p) ? 0.5f : p / 100.0f;
  const float3 v = rint(convert_float3(c1.xyz) * r + convert_float3(c2.xyz) * (1.0f - r));
  const uint3 c = convert_uint3(clamp(v, 0.0f, 255.0f));
  return (uint4)(c, 0u);
}

// The channel-wise maximum.
uint4 AddOverlay(uint4 c1, uint4 c2) {
  return max(c1, c2);
}

float ColLength(uint4 c) {
  return length(convert_float3(c.xyz));
}

// The scheme at r (0..1) between its n entries, keeping the brightness between that of the two
// neighbouring entries; black without entries.
uint4 SchemeCol(float r, __global const uint4* table, int n) {
  if (n <= 0 || isnan(r)) return (uint4)(0u);
  if (r <= 0.0f) return table[0];
  if (r >= 1.0f) return table[n - 1];
  const float t = r * (float)(n - 1);
  const int c1 = clamp((int)t, 0, n - 1), c2 = clamp((int)t + 1, 0, n - 1);
  const float d = t - trunc(t);
  const uint4 e1 = table[c1], e2 = table[c2];
  float3 q = rint(convert_float3(e2.xyz) * d + convert_float3(e1.xyz) * (1.0f - d));
  const float l = ColLength(e2) * d + ColLength(e1) * (1.0f - d);
  const float ql = length(q);
  if (ql != 0.0f) q = rint(q / ql * l);
  return (uint4)(convert_uint3(clamp(q, 0.0f, 255.0f)), 0u);
}

uint4 SchemeColInterpol(float r, float intensity, __global const uint4* table, int n) {
  return InterpolCol(SchemeCol(r, table, n), (uint4)(0u), intensity * 100.0f);
}

// The intensity-weighted mean of the parameter over the window of half-width s around (x, y),
// cut at the image border; 0 where the window holds no intensity.
float Smooth(__global const float* Data, int x, int y, int s, int intIdx, int ltIdx, int dimX, int dimY,
             __global const float* ScaleMin, __global const float* ScaleMax) {
  float nrm = 0.0f, res = 0.0f;
  for (int j = max(0, y - s); j <= min(dimY - 1, y + s); ++j)
    for (int i = max(0, x - s); i <= min(dimX - 1, x + s); ++i) {
      const float w = NrmData(Data, intIdx, i, j, dimX, dimY, ScaleMin, ScaleMax);
      nrm += w;
      res += w * NrmData(Data, ltIdx, i, j, dimX, dimY, ScaleMin, ScaleMax);
    }
  return nrm > 0.0f ? res / nrm : res;
}
