#pragma once
// The one codec between the program's UTF-8 text and the Windows-1252 ("ANSI") bytes of files
// and C interfaces that the instrument's Windows software shares.

#include <string>
#include <string_view>

namespace vsk {

// Every byte maps to one code point; the five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, so nothing is lost.
std::string Cp1252ToUtf8(std::string_view ansi);

// Code points outside Windows-1252, and malformed UTF-8, become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// Copies `utf8` as Windows-1252 into a fixed text array of `size` bytes, always zero-terminated
// and cut to fit (used for the text arrays of packed records).
void Utf8ToCp1252Array(std::string_view utf8, char* array, size_t size);

// Reads a zero-terminated Windows-1252 text array of `size` bytes that may fill the array
// without a terminating zero; never reads past it.
std::string Cp1252ArrayToUtf8(const char* array, size_t size);

}  // namespace vsk
