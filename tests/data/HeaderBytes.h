/*
 * Builds header images byte by byte, so that a test can compare the header code with bytes that
 * code had no part in. The calls append to one growing vector and return the builder, so a chain
 * reads in file order: prolog, records with their payloads, end record. Neither lengths nor order
 * are checked, which lets a test build damaged headers the same way as whole ones.
 */
#pragma once
// Hand-built header bytes for the tests: every record is written field by field here, not by the
// code under test.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vsk::test {

class TBytes {
 public:
  TBytes& Raw(std::initializer_list<uint8_t> bytes) {
    FBytes.insert(FBytes.end(), bytes);
    return *this;
  }
  // Pads with zeros or cuts to exactly width bytes; a text that fills the width gets no NUL.
  TBytes& Text(std::string_view text, size_t width) {
    for (size_t i = 0; i < width; ++i) FBytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
  TBytes& I32(int32_t v) { return Little(static_cast<uint64_t>(static_cast<uint32_t>(v)), 4); }
  TBytes& U32(uint32_t v) { return Little(v, 4); }
  TBytes& I64(int64_t v) { return Little(static_cast<uint64_t>(v), 8); }
  TBytes& F64(double v) { return Little(std::bit_cast<uint64_t>(v), 8); }
  TBytes& Zeros(size_t n) {
    FBytes.insert(FBytes.end(), n, 0);
    return *this;
  }
  TBytes& Append(const TBytes& other) {
    FBytes.insert(FBytes.end(), other.FBytes.begin(), other.FBytes.end());
    return *this;
  }
  // Magic and version.
  TBytes& Prolog(std::string_view magic) { return Text(magic, 8).Text("1.0.00", 8); }
  // One 48-byte record.
  TBytes& Record(std::string_view ident, int32_t idx, uint32_t code, int64_t value) {
    return Text(ident, 32).I32(idx).U32(code).I64(value);
  }
  TBytes& FastLoadEnd() { return Record("Fast_Load_End", -1, 0xFFFF0008, 0); }
  TBytes& HeaderEnd() { return Record("Header_End", -1, 0xFFFF0008, 0); }

  const std::vector<uint8_t>& Get() const { return FBytes; }
  size_t Size() const { return FBytes.size(); }

 private:
  // Shifting puts the low byte first whatever the byte order of the host.
  TBytes& Little(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> FBytes;
};

}  // namespace vsk::test
