// Where the simulated unit keeps its busy lock: in the user's runtime folder, as the library
// does for a real unit, never beside its configuration file (which `make run` takes from the
// built tree, so two programs of one build would hold one lock and the tree would be written).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/tcspc/ZvApi.h"
#include "tests/platform/ChildTest.h"

namespace zvtest {
namespace {

namespace fs = std::filesystem;

bool HasBusyLock(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().ends_with("_busy.lock")) return true;
  return false;
}

// The library reads the simulated unit's configuration once, at its first open in a process: the
// test runs itself again with the configuration of its own and a runtime folder of its own.
TEST(ZvSimBusyLock, LiesInTheUsersRuntimeFolderNotBesideTheConfiguration) {
  const char* configured = std::getenv("VSK_ZVSIM_LOCK_CHILD");
  if (configured != nullptr) {
    char serial[16] = {};
    ASSERT_EQ(ZV_OpenDevice(0, serial), 0);
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "dvcyusb0_busy.lock"));
    EXPECT_FALSE(HasBusyLock(configured)) << "a lock beside the configuration";
    ZV_CloseDevice(0);
    return;
  }
  const fs::path root = fs::temp_directory_path() / ("zvsim_lock_" + std::to_string(::getpid()));
  fs::create_directories(root / "config");
  fs::create_directories(root / "runtime");
  std::ofstream(root / "config" / "ZvSimUnit.conf")
      << "idle_wait_ms = 5\ncalendar_start = 1767225600\n[unit 0]\n";
  vsk::test::ChildOptions options;
  options.Environment = {{"VSK_ZVSIM_LOCK_CHILD", (root / "config").string()},
                         {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                         {"VESKARON_ZVLIB_STUB", std::string(VSK_BIN_DIR) + "/ZvSimUnit.so"},
                         {"VESKARON_ZVSIM_CONFIG", (root / "config" / "ZvSimUnit.conf").string()}};
  EXPECT_TRUE(vsk::test::RunTestInChild("ZvSimBusyLock.LiesInTheUsersRuntimeFolderNotBesideTheConfiguration",
                                        options));
  EXPECT_FALSE(HasBusyLock(root / "config"));
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace zvtest
