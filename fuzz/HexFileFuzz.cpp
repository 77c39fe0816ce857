// The node firmware file: a file that is taken holds only whole records whose counts and
// checksums add up, the last one ending the file; a file that is refused says which line and
// why, before anything reaches a node.

#include <numeric>

#include "fuzz/FuzzSupport.h"
#include "libs/can/halvern/HexFile.h"

namespace vsk::fuzz {

int FuzzHexFile(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("firmware.hex", data, size);
  AllocationBound bound(size);
  std::vector<halvern::HexLine> lines;
  std::string problem;
  const halvern::HexFileResult result =
      NoThrow("reading a firmware file", [&] { return halvern::ReadHexFile(path, lines, problem); });
  Check(result != halvern::HexFileResult::CannotOpen, "a firmware file that exists opens");
  if (result == halvern::HexFileResult::Corrupt) {
    Check(!problem.empty(), "a refused firmware file says why");
    return 0;
  }
  Check(!lines.empty(), "a firmware file that is taken holds a record");
  for (const halvern::HexLine& line : lines) {
    Check(line.Length >= 5 && line.Length <= halvern::HexLine::kMaxBytes, "a record has 5 to 21 bytes");
    Check(line.Bytes[0] + 5u == line.Length, "a record holds as many bytes as its count says");
    Check(std::accumulate(line.Bytes, line.Bytes + line.Length, 0u) % 256 == 0,
          "a record's checksum adds up");
  }
  Check(lines.back().Bytes[3] == 1, "the last record ends the file");
  return 0;
}

}  // namespace vsk::fuzz
