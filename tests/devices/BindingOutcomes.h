#pragma once
// The outcomes of loading an outside library through its binding, checked the same way for every
// binding: the flag, the handle, the bound entry points, the problem text and the variables.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "devices/OutsideLibrary.h"

namespace vsk::test {

// A binding as its module offers it.
struct TBinding {
  void (*LoadFrom)(const TOutsideLibraryChoice&);
  bool (*Loaded)();
  const DynamicLibrary* (*Handle)();
  int (*Bound)();
  std::string (*Problem)();
  std::string (*FileName)();
  // Every procedure variable with its name, in lookup order.
  std::vector<std::pair<const char*, void*>> (*Variables)();
};

struct TLoadOutcome {
  const char* Name;
  std::filesystem::path Library;
  bool Loaded;
  bool Handle;
  int Bound;
  const char* Problem;  // fragment of the problem text
};

inline void ExpectLoadOutcomes(const TBinding& b, const std::vector<TLoadOutcome>& cases) {
  for (const TLoadOutcome& c : cases) {
    SCOPED_TRACE(c.Name);
    b.LoadFrom(TOutsideLibraryChoice{c.Library, {}});
    EXPECT_EQ(b.Loaded(), c.Loaded);
    EXPECT_EQ(b.Handle() != nullptr, c.Handle);
    EXPECT_EQ(b.Bound(), c.Bound);
    EXPECT_NE(b.Problem().find(c.Problem), std::string::npos) << b.Problem();
    EXPECT_EQ(b.FileName(), c.Library.string());
    // The variables that are bound are exactly the entry points the library exports.
    for (const auto& [name, address] : b.Variables()) {
      const bool exported = c.Handle && b.Handle()->Symbol(name) != nullptr;
      EXPECT_EQ(address != nullptr, exported) << name;
    }
  }
}

}  // namespace vsk::test
