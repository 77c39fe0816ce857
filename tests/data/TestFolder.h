#pragma once
// A unique temporary folder per test, removed with everything in it when the test ends.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"

namespace vsk::test {

// The common test folder with the two path forms the data tests use.
class TTempFolder : public TempFolder {
 public:
  std::string File(const std::string& name) const { return (Path() / name).string(); }
  // The folder with a trailing delimiter, as catalogs keep it.
  std::string Folder() const { return Path().string() + "/"; }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vsk::test
