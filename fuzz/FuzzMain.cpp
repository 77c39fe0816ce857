// The libFuzzer entry of one target, chosen by the build (VSK_FUZZ_TARGET).

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vsk::fuzz::VSK_FUZZ_TARGET(data, size);
}
