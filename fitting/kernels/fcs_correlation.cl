// Plain FCS: a staged photon is its time difference to the one before and its set bits (bit 1
// set A, bit 0 set B); every photon of a set weighs 1.
typedef struct __attribute__((packed)) {
  uint TimeDist;
  char Channel;
} TOneCorrPhoton;

#define WEIGHT_A(p) ((long)(((p).Channel >> 1) & 1))
#define WEIGHT_B(p) ((long)((p).Channel & 1))
#define FILTER_FACTOR 1.0

#include "correlation.cl"
