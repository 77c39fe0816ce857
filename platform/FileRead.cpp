#include "platform/FileRead.h"

#include <fstream>
#include <iterator>

namespace vsk {

bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    // The stream buffer throws where reading fails underneath it.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);
  }
  if (in.bad()) {
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace vsk
