/*
 * Checks how a shared library is opened by absolute path, how its functions are bound to typed
 * pointers as one group, and how long its code stays mapped. The tests load
 * PlatformTestLibrary.so, which has to lie in VSK_TEST_BIN_DIR. The program's folder and the
 * version prefix check are covered as well.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

const std::filesystem::path kLibrary = std::filesystem::path(VSK_TEST_BIN_DIR) / "PlatformTestLibrary.so";

TEST(DynamicLibrary, RefusesRelativeAndMissingPaths) {
  std::string error;
  EXPECT_EQ(DynamicLibrary::Open("PlatformTestLibrary.so", &error), nullptr);
  EXPECT_NE(error.find("absolute"), std::string::npos);
  EXPECT_EQ(DynamicLibrary::Open("/nonexistent/folder/Nothing.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(DynamicLibrary::OpenSystem("./PlatformTestLibrary.so", &error), nullptr);
}

TEST(DynamicLibrary, BindsAllOrNothing) {
  std::string error;
  auto lib = DynamicLibrary::Open(kLibrary, &error);
  ASSERT_NE(lib, nullptr) << error;

  int (*alpha)() = nullptr;
  int (*beta)() = nullptr;
  int (*hidden)() = nullptr;
  const EntryPoint good[] = {Entry("Alpha", alpha), Entry("Beta", beta)};
  std::string missing;
  ASSERT_TRUE(BindEntryPoints(*lib, good, &missing));
  EXPECT_EQ(alpha(), 1);
  EXPECT_EQ(beta(), 2);

  // A hidden symbol counts as missing, and the slots bound before it are cleared again.
  const EntryPoint bad[] = {Entry("Alpha", alpha), Entry("Hidden", hidden), Entry("Beta", beta)};
  // The pointers still hold the addresses from the successful binding above. The null checks below
  // therefore show that a failed call clears every slot of its table, even `beta`, which stands
  // after the missing entry.
  EXPECT_FALSE(BindEntryPoints(*lib, bad, &missing));
  EXPECT_EQ(missing, "Hidden");
  EXPECT_EQ(alpha, nullptr);
  EXPECT_EQ(hidden, nullptr);
  EXPECT_EQ(beta, nullptr);
}

TEST(DynamicLibrary, FoldersAreAbsolute) {
  EXPECT_TRUE(ProgramFolder().is_absolute());
  // Holds only while the test program itself is built into VSK_TEST_BIN_DIR.
  EXPECT_EQ(ProgramFolder(), std::filesystem::path(VSK_TEST_BIN_DIR));
}

// The dot that ends a prefix closes its last number: with "1.0." neither "1.01" nor "1.0" matches.
// "11.0.1" shows that the match has to start at the first character.
TEST(VersionHasPrefix, Cases) {
  struct Case {
    const char* version;
    const char* prefix;
    bool expected;
  } cases[] = {{"1.0.3", "1.0.", true}, {"1.0.", "1.0.", true},  {"1.0", "1.0.", false},
               {"1.01", "1.0.", false}, {"11.0.1", "1.0.", false}, {"", "1.0.", false},
               {"4.0", "4.0", true}};
  for (const Case& c : cases) EXPECT_EQ(VersionHasPrefix(c.version, c.prefix), c.expected) << c.version;
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST(DynamicLibrary, AKeptLibraryOutlivesItsObject) {
  std::string error;
  auto lib = DynamicLibrary::Open(kLibrary, &error);
  ASSERT_NE(lib, nullptr) << error;
  int (*alpha)() = nullptr;
  const EntryPoint table[] = {Entry("Alpha", alpha)};
  ASSERT_TRUE(BindEntryPoints(*lib, table, nullptr));
  // Has to come before the reset: without it `alpha` could point into unmapped memory when it is
  // called below.
  lib->KeepLoaded();
  lib.reset();
  EXPECT_EQ(alpha(), 1);  // still mapped
}

}  // namespace
}  // namespace vsk
