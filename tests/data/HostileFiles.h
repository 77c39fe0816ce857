#pragma once
// Hostile variants of a file the program wrote, and the check that a reader reads none of them
// silently wrong: the file cut short at many points (inside its header's records, at its end,
// through its data), and the values of its count and size fields edited to neighbours, halves
// and doubles, zero, negative and huge numbers, with the header resealed so that its seal
// vouches for the edit. Each variant must be refused with a message that names the file, read
// with its damage told (naming the file), or read exactly as the original was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/HeaderSeal.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

struct THostileVariant {
  std::string What;  // what was done to the file, for the failure messages
  std::vector<uint8_t> Bytes;
};

// A tag record of a header image: where it stands, and its value field.
struct THeaderTagPlace {
  std::string Ident;
  int32_t Idx = -1;
  uint32_t TypeCode = 0;
  int64_t Record = 0;      // offset of the record
  int64_t PayloadEnd = 0;  // offset just past the record and its payload
};

// The tag records of a header image up to "Header_End" (all of them when it has none).
inline std::vector<THeaderTagPlace> HeaderTagPlaces(const std::vector<uint8_t>& file) {
  std::vector<THeaderTagPlace> tags;
  int64_t at = 16;
  const auto size = static_cast<int64_t>(file.size());
  while (at + 48 <= size) {
    THeaderTagPlace tag;
    tag.Record = at;
    const char* ident = reinterpret_cast<const char*>(file.data() + at);
    tag.Ident.assign(ident, strnlen(ident, 32));
    std::memcpy(&tag.Idx, file.data() + at + 32, 4);
    std::memcpy(&tag.TypeCode, file.data() + at + 36, 4);
    int64_t value = 0;
    std::memcpy(&value, file.data() + at + 40, 8);
    int64_t payload = 0;
    if (tag.TypeCode == 0x4001FFFF || tag.TypeCode == 0x4002FFFF)
      payload = static_cast<uint32_t>(value);
    else if (tag.TypeCode == 0x2001FFFF || tag.TypeCode == 0xFFFFFFFF)
      payload = value;
    tag.PayloadEnd = at + 48 + payload;
    tags.push_back(tag);
    if (tag.Ident == "Header_End" || payload < 0) break;
    at = tag.PayloadEnd;
  }
  return tags;
}

inline int64_t HeaderImageSize(const std::vector<uint8_t>& file) {
  const std::vector<THeaderTagPlace> tags = HeaderTagPlaces(file);
  return tags.empty() || tags.back().Ident != "Header_End" ? 0 : tags.back().PayloadEnd;
}

inline bool HeaderImageSealed(const std::vector<uint8_t>& file) {
  const int64_t size = HeaderImageSize(file);
  if (size < 20) return false;
  uint32_t stored = 0;
  std::memcpy(&stored, file.data() + size - 4, 4);
  return stored == HeaderSealCrc(file.data(), static_cast<size_t>(size - 4));
}

inline void ResealHeaderImage(std::vector<uint8_t>& file) {
  const int64_t size = HeaderImageSize(file);
  if (size < 20) return;
  const uint32_t seal = HeaderSealCrc(file.data(), static_cast<size_t>(size - 4));
  std::memcpy(file.data() + size - 4, &seal, 4);
}

// Counts a hostile file may state where `value` stood: its neighbours, half and double, zero,
// one, two, negative and huge values.
inline std::vector<int64_t> HostileCounts(int64_t value) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> counts = {0,         1,         2,         -1,        -5,        value - 1,
                                 value + 1, value / 2, value * 2, INT32_MAX, INT32_MIN, kMax};
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  std::erase(counts, value);
  return counts;
}

// The file cut short: inside its first 16 bytes, at the start, inside the value and at the end
// of every record of its header, inside every payload, around the end of the header, at eighths
// of what follows the header and at its last 1 to 100 bytes.
inline std::vector<THostileVariant> CutVariants(const std::vector<uint8_t>& file) {
  const auto size = static_cast<int64_t>(file.size());
  std::vector<int64_t> points = {0, 7, 15, 16, 17};
  for (const THeaderTagPlace& tag : HeaderTagPlaces(file)) {
    for (int64_t in : {int64_t{0}, int64_t{40}, int64_t{47}}) points.push_back(tag.Record + in);
    if (tag.PayloadEnd > tag.Record + 48) points.push_back((tag.Record + 48 + tag.PayloadEnd) / 2);
  }
  const int64_t header = HeaderImageSize(file);
  for (int64_t d : {-5, -4, -1, 1, 2, 3, 4}) points.push_back(header + d);
  for (int64_t eighth = 1; eighth < 8; ++eighth) points.push_back(header + (size - header) * eighth / 8);
  for (int64_t tail : {1, 2, 3, 4, 5, 8, 16, 40, 48, 64, 100}) points.push_back(size - tail);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::vector<THostileVariant> variants;
  for (int64_t at : points)
    if (at >= 0 && at < size)
      variants.push_back({"cut to " + std::to_string(at) + " of its " + std::to_string(size) + " bytes",
                          std::vector<uint8_t>(file.begin(), file.begin() + at)});
  return variants;
}

// The value of the integer or float tag `ident` (index `idx`) set to each hostile count, the
// header resealed when the original was sealed. None when the file has no such tag.
inline std::vector<THostileVariant> EditedTagVariants(const std::vector<uint8_t>& file,
                                                      std::string_view ident, int32_t idx = -1) {
  const bool sealed = HeaderImageSealed(file);
  std::vector<THostileVariant> variants;
  for (const THeaderTagPlace& tag : HeaderTagPlaces(file)) {
    if (tag.Ident != ident || tag.Idx != idx) continue;
    const int64_t at = tag.Record + 40;
    const bool isFloat = tag.TypeCode == 0x20000008;
    int64_t value = 0;
    double number = 0;
    std::memcpy(&value, file.data() + at, 8);
    std::memcpy(&number, file.data() + at, 8);
    for (int64_t count : HostileCounts(isFloat ? static_cast<int64_t>(number) : value)) {
      std::vector<uint8_t> bytes = file;
      const double asFloat = static_cast<double>(count);
      std::memcpy(bytes.data() + at, isFloat ? static_cast<const void*>(&asFloat) : &count, 8);
      if (sealed) ResealHeaderImage(bytes);
      variants.push_back({"\"" + std::string(ident) + "\"[" + std::to_string(idx) + "] set to " +
                              std::to_string(count) + (sealed ? ", resealed" : ""),
                          std::move(bytes)});
    }
  }
  return variants;
}

// A little-endian field of 4 or 8 bytes at `offset` (of a format without a tagged header) set to
// each hostile count.
inline std::vector<THostileVariant> EditedFieldVariants(const std::vector<uint8_t>& file, int64_t offset,
                                                        int32_t bytes, std::string_view name) {
  std::vector<THostileVariant> variants;
  if (offset < 0 || offset + bytes > static_cast<int64_t>(file.size())) return variants;
  int64_t value = 0;
  if (bytes == 4) {
    int32_t v = 0;
    std::memcpy(&v, file.data() + offset, 4);
    value = v;
  } else {
    std::memcpy(&value, file.data() + offset, 8);
  }
  for (int64_t count : HostileCounts(value)) {
    if (bytes == 4 && (count < INT32_MIN || count > INT32_MAX)) continue;
    std::vector<uint8_t> edited = file;
    const auto narrow = static_cast<int32_t>(count);
    std::memcpy(edited.data() + offset, bytes == 4 ? static_cast<const void*>(&narrow) : &count,
                static_cast<size_t>(bytes));
    variants.push_back({std::string(name) + " set to " + std::to_string(count), std::move(edited)});
  }
  return variants;
}

// What a reader made of a file.
struct THostileReading {
  enum TKind { Refused, Damaged, Whole } Kind = Whole;
  std::string Message;  // why it was refused, or what damage it told
  std::string Content;  // a description of what was read (of a whole or damaged reading)
};
using THostileReader = std::function<THostileReading(const std::string& path)>;

struct THostileTally {
  int32_t Refused = 0, Damaged = 0, Same = 0;
  int32_t All() const { return Refused + Damaged + Same; }
};

// Writes each variant to `path`, reads it, and fails the test for a variant read whole that
// differs from the reading of the original, and for one refused or told damaged without a
// message that names the file. `readOriginal` is the original's reading. Counts the outcomes.
inline THostileTally ExpectNoneReadSilentlyWrong(const std::vector<THostileVariant>& variants,
                                                 const std::string& path, const THostileReader& read,
                                                 const THostileReading& original) {
  THostileTally tally;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  for (const THostileVariant& variant : variants) {
    WriteBytes(path, variant.Bytes);
    const THostileReading reading = read(path);
    switch (reading.Kind) {
      case THostileReading::Whole:
        if (reading.Content == original.Content)
          ++tally.Same;
        else
          ADD_FAILURE() << name << " " << variant.What << ": read silently wrong:\n"
                        << reading.Content.substr(0, 2000) << "\ninstead of\n"
                        << original.Content.substr(0, 2000);
        break;
      case THostileReading::Refused:
      case THostileReading::Damaged:
        (reading.Kind == THostileReading::Refused ? tally.Refused : tally.Damaged) += 1;
        if (reading.Message.find(name) == std::string::npos)
          ADD_FAILURE() << name << " " << variant.What << ": "
                        << (reading.Kind == THostileReading::Refused ? "refused" : "told damaged")
                        << " without naming the file: " << reading.Message;
        break;
    }
  }
  return tally;
}

}  // namespace vsk::test
