#pragma once
// This process's resident memory as the kernel counts it, for the benchmarks that print a peak:
// the resident size now, the peak since the last ResetPeakResident, and the reset itself.

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vsk::bench {

// A field of /proc/self/status given in KiB ("VmHWM:", "VmRSS:"), in bytes; -1 if absent.
inline int64_t ProcessStatusBytes(const char* Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::char_traits<char>::length(Key);
  while (std::getline(in, line))
    if (line.compare(0, n, Key) == 0) return std::atoll(line.c_str() + n) * 1024;
  return -1;
}
inline int64_t ResidentBytes() {
  return ProcessStatusBytes("VmRSS:");
}
inline int64_t PeakResidentBytes() {
  return ProcessStatusBytes("VmHWM:");
}

// Lets the kernel's peak start again from the memory resident now, once what earlier work freed
// went back to the system.
inline void ResetPeakResident() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace vsk::bench
