#pragma once
// Reopens a catalog in a new process of this very test program, so that files written here are
// read back by a process that shares no memory with this one.

#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/ChildTest.h"

namespace vsk::test {

inline constexpr const char* kChildFolder = "VSK_DATA_CHILD_FOLDER";
inline constexpr const char* kChildOutput = "VSK_DATA_CHILD_OUTPUT";

// Reopens the catalog of `folder` in a new process (CatalogChild.DescribesTheCatalogOfAnotherProcess)
// and returns how that process describes it; empty (with a failure) when the child did not run
// its case to its end.
inline std::string DescribeCatalogInChild(const std::string& folder, const std::string& output) {
  ChildOptions options;
  options.Environment = {{kChildFolder, folder}, {kChildOutput, output}};
  const ::testing::AssertionResult run =
      RunTestInChild("CatalogChild.DescribesTheCatalogOfAnotherProcess", options);
  if (!run) {
    ADD_FAILURE() << run.message();
    return {};
  }
  std::ifstream in(output);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vsk::test
