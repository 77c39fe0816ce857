/*
 * Converts between UTF-8 and single bytes by way of code points. One table serves both directions:
 * decoding indexes it by byte, encoding searches it by code point. The array functions wrap the
 * string ones and add the bounds and the terminating zero.
 */
#include "platform/Cp1252.h"

#include <cstdint>
#include <cstring>

#include "platform/Utf8.h"

namespace vsk {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the byte range maps to itself.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char EncodeCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // U+0081 is found in slot 1 and returns to 0x81, but U+0080 is in no slot and becomes '?'.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      AppendUtf8(out, kHigh[b - 0x80]);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The loop has no step of its own: DecodeUtf8 moves `i` past what it read.
  for (size_t i = 0; i < utf8.size();) out.push_back(EncodeCodePoint(DecodeUtf8(utf8, i)));
  return out;
}

void Utf8ToCp1252Array(std::string_view utf8, char* array, size_t size) {
  // Without room for even the zero nothing is written; `size - 1` below would wrap round.
  if (size == 0) return;
  const std::string ansi = Utf8ToCp1252(utf8);
  // The cut comes after the conversion, where each character is one byte, so it never splits one.
  const size_t n = ansi.size() < size - 1 ? ansi.size() : size - 1;
  std::memcpy(array, ansi.data(), n);
  // Clears the whole tail, not just one byte, so no earlier contents stay in the array.
  std::memset(array + n, 0, size - n);
}

std::string Cp1252ArrayToUtf8(const char* array, size_t size) {
  const void* zero = std::memchr(array, 0, size);
  const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - array) : size;
  return Cp1252ToUtf8(std::string_view(array, n));
}

}  // namespace vsk
