// Filtered FLCS: a staged photon is its time difference to the one before and its two filter
// weights as fixed point with two decimals (weight x 100).
typedef struct __attribute__((packed)) {
  uint TimeDist;
  short ChannelA;
  short ChannelB;
} TOneCorrPhoton;

#define WEIGHT_A(p) ((long)(p).ChannelA)
#define WEIGHT_B(p) ((long)(p).ChannelB)
#define FILTER_FACTOR 100.0

#include "correlation.cl"
