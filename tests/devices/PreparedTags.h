#pragma once
// The header tags that a scanner writes while it prepares a scan.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/ScannerInterface.h"

namespace vsk::test {

struct TTag {
  std::string Name;
  THeaderValue Value;
};

// Prepares the scanner's scan, expecting `expected` as the result, and returns the tags in the
// order written.
inline std::vector<TTag> PrepareWithTags(TScanner& scanner, bool expected = true) {
  std::vector<TTag> tags;
  EXPECT_EQ(scanner.PrepareScan(
                [&](const void*, const std::string& name, int32_t, TValueType, const THeaderValue& value) {
                  tags.push_back({name, value});
                }),
            expected)
      << scanner.LastError();
  return tags;
}

inline std::vector<std::string> TagNames(const std::vector<TTag>& tags) {
  std::vector<std::string> names;
  for (const TTag& t : tags) names.push_back(t.Name);
  return names;
}

}  // namespace vsk::test
