#include "libs/can/halvern/HexFile.h"

#include <fstream>
#include <numeric>

namespace halvern {
namespace {

constexpr uint8_t kEndOfFileRecord = 1;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Empty when the text is one good record, else what is wrong with it.
std::string ParseRecord(const std::string& text, HexLine& line) {
  if (text.empty() || text[0] != ':') return "does not start with a colon";
  if (text.size() % 2 == 0) return "has an odd number of hexadecimal digits";
  size_t count = (text.size() - 1) / 2;
  if (count > HexLine::kMaxBytes) return "is longer than 21 bytes";
  if (count < 5) return "is shorter than a record";
  for (size_t k = 0; k < count; ++k) {
    int high = HexDigit(text[1 + 2 * k]);
    int low = HexDigit(text[2 + 2 * k]);
    if (high < 0 || low < 0) return "holds a character that is not a hexadecimal digit";
    line.Bytes[k] = static_cast<uint8_t>(high << 4 | low);
  }
  line.Length = static_cast<uint8_t>(count);
  if (line.Bytes[0] + 5u != count) return "does not hold as many data bytes as its count says";
  if (std::accumulate(line.Bytes, line.Bytes + count, 0u) % 256 != 0) return "has a wrong checksum";
  return {};
}

}  // namespace

HexFileResult ReadHexFile(const std::filesystem::path& path, std::vector<HexLine>& lines,
                          std::string& problem) {
  lines.clear();
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return HexFileResult::CannotOpen;
  std::ifstream in(path, std::ios::binary);
  if (!in) return HexFileResult::CannotOpen;
  std::string text;
  size_t number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (in.eof()) {
      problem = "line " + std::to_string(number) + " has no line end";
      return HexFileResult::Corrupt;
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    HexLine line;
    if (std::string fault = ParseRecord(text, line); !fault.empty()) {
      problem = "line " + std::to_string(number) + " " + fault;
      return HexFileResult::Corrupt;
    }
    lines.push_back(line);
  }
  if (in.bad()) return HexFileResult::CannotOpen;
  if (lines.empty()) {
    problem = "the file holds no record";
    return HexFileResult::Corrupt;
  }
  if (lines.back().Bytes[3] != kEndOfFileRecord) {
    problem = "the last record does not end the file";
    return HexFileResult::Corrupt;
  }
  return HexFileResult::Ok;
}

}  // namespace halvern
