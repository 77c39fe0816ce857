// The C entry points of "EqParser.so".

#include <cstring>

#include "libs/eqparser/EqParser.h"

#define EQP_EXPORT extern "C" __attribute__((visibility("default")))

EQP_EXPORT void GetVersion(char* DLLVersion) {
  if (DLLVersion == nullptr) return;
  std::memcpy(DLLVersion, eqparser::kVersion, std::strlen(eqparser::kVersion) + 1);
}

EQP_EXPORT int32_t Compile(const TOnStandardReduce* DefReduce, const char* Source) {
  if (DefReduce == nullptr) return -1;
  return eqparser::Parse(*DefReduce, Source);
}

// Kept for the interface; the program compiles in one call.
EQP_EXPORT int32_t InitCompile(int32_t Index, const char* Source) {
  (void)Index;
  (void)Source;
  return 0;
}

EQP_EXPORT int32_t FinalizeCompile(int32_t Index, const TOnStandardReduce* DefReduce) {
  (void)Index;
  (void)DefReduce;
  return 0;
}
