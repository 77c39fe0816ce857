// The libFuzzer entry of one target, chosen by the build (VSK_FUZZ_TARGET).

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vsk::fuzz::VSK_FUZZ_TARGET(data, size);
}

// AddressSanitizer keeps every distinct stack of an allocation and a free for the life of the
// process. A recursive parser fed mutated inputs makes new ones without end (the formula code's
// grew the fuzz program by 3 MB a second to a gigabyte and more in a quarter of an hour, with
// no leak of its own); ten frames still name where the memory came from, and keep the record
// small. ASAN_OPTIONS set by hand still wins.
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=10";
}
