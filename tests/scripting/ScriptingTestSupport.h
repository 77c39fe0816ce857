#pragma once
// Fake runtime folders for the discovery tests, written into a temporary folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/data/TestFolder.h"

namespace vsk::test {

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A file that passes for a shared object of this machine (an ELF header and nothing more).
inline void WriteFakeLibrary(const std::filesystem::path& file, bool sixtyFour = true) {
  std::string h(64, '\0');
  h[0] = 0x7f, h[1] = 'E', h[2] = 'L', h[3] = 'F';
  h[4] = sixtyFour ? 2 : 1;
  h[5] = 1;
  h[16] = 3;  // ET_DYN
#if defined(__x86_64__)
  h[18] = 62;
#else
  h[18] = static_cast<char>(183);
#endif
  WriteText(file, h);
}

}  // namespace vsk::test
