#pragma once
// A node firmware file: text lines, each a colon and the hexadecimal digit pairs of one record
// of the usual hex-record format (count, address, type, data, checksum), the last one the
// end-of-file record. The whole file is checked before anything reaches the node.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halvern {

struct HexLine {
  static constexpr size_t kMaxBytes = 21;  // a record of up to 16 data bytes
  uint8_t Length = 0;
  uint8_t Bytes[kMaxBytes];
};

enum class HexFileResult { Ok, CannotOpen, Corrupt };

// Reads and checks the file: every line ends with a line end (LF or CR LF), holds a record whose
// count matches its length and whose checksum adds up, and the last one ends the file. On
// Corrupt, `problem` says which line and why.
HexFileResult ReadHexFile(const std::filesystem::path& path, std::vector<HexLine>& lines,
                          std::string& problem);

}  // namespace halvern
