/*
 * Turns arbitrary text into usable names by replacing each unwanted character with "_", so a
 * cleaned string keeps its length, and appends index suffixes to identifiers.
 */
#include "foundation/NameHelpers.h"

namespace vsk {

namespace {

std::string Replace(std::string_view s, std::string_view forbidden) {
  std::string r(s);
  // Without the cast, bytes of 128 and above, as in UTF-8 text, would be negative where char is
  // signed and be replaced as control characters.
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 32 || forbidden.find(c) != std::string_view::npos) c = '_';
  return r;
}

}  // namespace

std::string SanitizeFileNameStr(std::string_view s) {
  std::string r = Replace(s, "\"*/:<>?\\|");
  if (!r.empty() && r.find_first_not_of('.') == std::string::npos) r.assign(r.size(), '_');
  return r;
}

std::string SanitizePathStr(std::string_view s) {
  return Replace(s, "\"<>|");
}

std::string SanitizeFullPathStr(std::string_view path, std::string_view fileName) {
  std::string r = SanitizePathStr(path);
  if (!r.empty() && r.back() != '/') r += '/';
  return r + SanitizeFileNameStr(fileName);
}

std::string GetIndexedIdent(std::string_view ident, std::span<const int32_t> indices) {
  std::string r(ident);
  for (int32_t i : indices) r += "_" + std::to_string(i);
  return r;
}

}  // namespace vsk
