#pragma once
// Changes the header of a stored file in place, for fixtures of damaged or older files.

#include <functional>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

inline bool RewriteHeader(const std::string& path, const std::function<void(THeaderEntries&)>& change,
                          std::string_view magic = "DVDATA") {
  THeaderEntries header(path);
  if (header.LoadHeader(magic, false) != lhOK) return false;
  change(header);
  std::vector<uint8_t> image(static_cast<size_t>(header.MeasureHeader()));
  if (header.GetHeaderAsBinary(image.data(), magic) != static_cast<int64_t>(image.size())) return false;
  WriteBytes(path, image);
  return true;
}

// Replaces a float-array tag by its first `count` values.
inline void ShortenFloatArray(THeaderEntries& header, std::string_view ident, int64_t count,
                              int32_t idx = -1) {
  auto* array = header.GetEntryAs<TFloatArray>(ident, idx);
  std::vector<double> values = array->Values();
  values.resize(static_cast<size_t>(count));
  array->SetValues(std::move(values));
}

}  // namespace vsk::test
