// The program's end while its OpenCL programs are still being built in the background after a
// start on cold caches (the program store's and the device compiler's): it does not wait for the
// builds in flight, whose results nobody would use, starts no other, and leaves only whole cache
// files behind.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/app/ShellTest.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class GPUBuildsAtTheEnd : public test::ShellFixture {
 protected:
  std::string Log() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder.Path() / "data" / "Logs", ec))
      if (e.path().extension() == ".dvlog") {
        std::ifstream in(e.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }
    return {};
  }
  // Waits for the line; the cap only ends a program that hangs.
  bool LogHas(const std::string& line) const {
    const auto end = std::chrono::steady_clock::now() + 600s;
    while (Log().find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

TEST_F(GPUBuildsAtTheEnd, ATerminateDuringTheBuildsEndsCleanlyWithoutWaitingForThoseInFlight) {
  const fs::path cache = Folder.Path() / "cache";
  test::TPeer program(File("out.txt"),
                      {{"QT_QPA_PLATFORM", "offscreen"},
                       {"VESKARON_DATA", (Folder.Path() / "data").string()},
                       {"XDG_RUNTIME_DIR", Folder.Path().string()},
                       {"XDG_CACHE_HOME", cache.string()},
                       {"XDG_CONFIG_HOME", (Folder.Path() / "config").string()},
                       // The device compiler's own cache, empty: every build takes its time.
                       {"POCL_CACHE_DIR", (cache / "pocl").string()}},
                      // The debug level logs the modules' ends ("End GPU").
                      {"-a", "-log=debug"}, std::string(VSK_BIN_DIR) + "/Veskaron");
  // The background's first program built: the others are still to come.
  ASSERT_TRUE(LogHas(".cl: OK.")) << Log();
  ::kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << Log();
  const std::string log = Log();
  const size_t end = log.find(";End GPU\r\n");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(end, log.find("Program terminated")) << log;
  // The builds in flight when the end comes to the graphics card are left to run out: none is told
  // after that, and the program ends.
  const size_t left = log.find("Background builds left to run out at the end: ", end);
  if (left != std::string::npos) {
    EXPECT_EQ(log.find(".cl: OK.", left), std::string::npos) << "a build told after the builds were left";
    EXPECT_EQ(log.find("Background builds ended", left), std::string::npos) << log;
  } else {
    // The session's end starts no build, and those in flight may all end during the end's steps
    // before the graphics card's (on a loaded machine): then there is none to leave, and every
    // one was told before; a build told after it is one the end waited for.
    std::cout << "The builds in flight ran out before the end came to the graphics card\n";
    EXPECT_NE(log.find("Background builds ended"), std::string::npos) << log;
    EXPECT_EQ(log.find(".cl: OK.", end), std::string::npos) << "the end waited for a build:\n" << log;
  }
  EXPECT_EQ(log.find("Compile Error"), std::string::npos) << log;
  // Every cache file is whole: no temporary file is left, and each program built is there.
  size_t built = 0;
  for (size_t at = 0; (at = log.find(".cl: OK.", at)) != std::string::npos; ++at) ++built;
  size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(cache / "Veskaron")) {  // "<build>/<file>.bin"
    if (f.is_directory()) continue;
    EXPECT_EQ(f.path().extension(), ".bin") << f.path();
    ++files;
  }
  EXPECT_EQ(files, built + 1) << "the self-test's program and those built in the background";
  EXPECT_LT(built, 23u) << "the end came before the last build";
}

}  // namespace
}  // namespace vsk
