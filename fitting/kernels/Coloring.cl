// Colours a smoothed image field of the plot onto its field image, one work item per pixel.
// Row y of the images counts from the bottom scan line; the smoothed values hold the
// rectangle column by column, each column from the top row down. The colour percentage of a
// value is a quarter its rank among the field's distinct values and three quarters its place
// between the extremes; the field's colour (fading into the second colour over the upper part
// of the scale) is added onto the pixel, every channel limited to 255. NaN values leave the
// pixel as it is.

__constant sampler_t kPixel = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

// The position of the last sorted value below z: 0 at or below the first, n - 1 at or above
// the last.
int Rank(float z, __global const float* sorted, int n) {
  if (n < 2 || z <= sorted[0]) return 0;
  if (z >= sorted[n - 1]) return n - 1;
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (z > sorted[mid])
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

__kernel void Coloring(__read_only image2d_t input, __global const float* smoothed, __global const int* height,
                       __global const float* sorted, __global const int* count, __global const uint* color,
                       __global const uint* second, __global const float* range, __write_only image2d_t output) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int h = height[0];
  const float4 old = rint(read_imagef(input, kPixel, (int2)(x, y)) * 255.0f);  // r, g, b, a
  const float lo = range[0], hi = range[1];
  float3 result = old.xyz;
  const float z = smoothed[x * h + (h - 1 - y)];
  if (hi - lo > 0 && !isnan(z)) {
    const int n = count[0];
    const float rankPart = n >= 2 ? 0.25f * (float)Rank(z, sorted, n) / (float)(n - 1) : 0.0f;
    const float p = rankPart + 0.75f * clamp((z - lo) / (hi - lo), 0.0f, 1.0f);
    const float3 c = (float3)((float)color[2], (float)color[1], (float)color[0]);
    const bool hasSecond = (second[0] | second[1] | second[2] | second[3]) != 0;
    float3 mixed = c;
    float ratio = fmin(p, 1.0f);
    if (hasSecond) {
      const float3 s = (float3)((float)second[2], (float)second[1], (float)second[0]);
      const float q = (p - 0.3f) * 3.0f;
      mixed = q < 0.0f ? c : q > 1.0f ? s : rint(s * q + c * (1.0f - q));
      ratio = fmin(2.0f * p, 1.0f);
    }
    if (ratio > 0.0f) result = fmin(rint(old.xyz + mixed * ratio), 255.0f);
  }
  write_imagef(output, (int2)(x, y), (float4)(result / 255.0f, 0.0f));
}
