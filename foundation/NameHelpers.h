#pragma once
// Names made from user input or file content: safe file names and folder paths, and the
// indexed identifiers of parameters and links ("Chan_1_2"). Usable on any thread.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vsk {

// S with the control characters 0 to 31, the double quote and * / : < > ? \ | replaced by "_".
// A name of dots alone ("." or "..") becomes as many "_", so a cleaned name always names an
// entry inside its folder, never the folder itself or its parent.
std::string SanitizeFileNameStr(std::string_view s);
// S with the control characters 0 to 31, the double quote and < > | replaced by "_"; folder
// separators, colons and ".." stay (the path is the caller's, not a name from outside).
std::string SanitizePathStr(std::string_view s);
// The cleaned folder and the cleaned file name joined with one "/"; the file name alone when
// the folder is empty.
std::string SanitizeFullPathStr(std::string_view path, std::string_view fileName);

// Ident followed, for each index in order, by "_" and the index in decimal.
std::string GetIndexedIdent(std::string_view ident, std::span<const int32_t> indices);
inline std::string GetIndexedIdent(std::string_view ident, std::initializer_list<int32_t> indices) {
  return GetIndexedIdent(ident, std::span<const int32_t>(indices.begin(), indices.size()));
}

}  // namespace vsk
