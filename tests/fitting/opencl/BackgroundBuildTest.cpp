// The program store's builds side by side after a start that left every program to its first
// fetch: each program built once and cached as a build one by one does, the fetch that comes
// during the builds, a failed build and its log, and a stop or a release of the devices while
// programs are being built.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "fitting/opencl/ProgramStore.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// The build lines of the log: one per program built from its source in the background.
size_t BuildLines(test::TGPULogLines& log) {
  return log.Count(": OK.") + log.Count(": Compiler Messages:");
}

class BackgroundBuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    Log = &test::StartOpenCL();
    ASSERT_NE(OpenCLDevice(), nullptr);
    Log->Clear();
  }
  // A store as the start leaves it: every program of the product keyed, none built.
  void Deferred(TProgs& progs, const fs::path& cache) {
    progs.SetUseProgCache(true);
    progs.SetProgCacheFolder(cache.string());
    ASSERT_TRUE(progs.Refresh(true, "Veskaron", false));
  }
  static std::vector<TProgEnum> Listed(const TProgs& progs) {
    std::vector<TProgEnum> idents;
    for (int32_t i = 0; i < progs.Count(); ++i)
      if (progs.ProgEntry(i).Deferred) idents.push_back(progs.ProgEntry(i).Ident);
    return idents;
  }
  // The cache folder's files and their bytes.
  static std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder, ec)) {
      std::ifstream in(f.path(), std::ios::binary);
      files[f.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  test::TGPULogLines* Log = nullptr;
  test::TempFolder Folder;
};

// Every program of the product is built once, its cache file written with its key; the fetches
// afterwards build nothing, and the next start finds every file valid and builds nothing either.
TEST_F(BackgroundBuilds, BuildEveryProgramOnceAndFillTheCache) {
  const fs::path cache = Folder.Path() / "cache";
  TProgs progs;
  Deferred(progs, cache);
  const std::vector<TProgEnum> listed = Listed(progs);
  ASSERT_EQ(listed.size(), 23u);
  progs.StartBackgroundBuilds();
  ASSERT_TRUE(progs.WaitBackgroundBuilds());
  EXPECT_EQ(BuildLines(*Log), 23u);
  EXPECT_EQ(Log->Count("Compile Error"), 0u);
  const auto files = Files(cache);
  EXPECT_EQ(files.size(), 23u);
  for (int32_t i = 0; i < progs.Count(); ++i) {
    const TProgEntry e = progs.ProgEntry(i);
    if (!e.Deferred) continue;
    const auto file = files.find(e.FileName + ".bin");
    ASSERT_NE(file, files.end()) << e.FileName;
    EXPECT_TRUE(progs.CheckProgCache(e.FileName, e.CacheCRC)) << e.FileName;
  }
  for (const TProgEnum ident : listed) {
    const auto program = progs.GetGPUProgram(ident);
    ASSERT_NE(program, nullptr) << ProgEnumName(ident);
    EXPECT_EQ(program->Status, CL_SUCCESS) << ProgEnumName(ident);
  }
  EXPECT_EQ(BuildLines(*Log), 23u);
  EXPECT_EQ(Files(cache), files) << "a fetch of a built program writes no file";

  TProgs next;
  Deferred(next, cache);
  next.StartBackgroundBuilds();
  EXPECT_TRUE(next.WaitBackgroundBuilds());
  EXPECT_EQ(BuildLines(*Log), 23u) << "every cache file is valid";
  EXPECT_EQ(Log->Count("Background builds ended: 0 built, 0 failed, 0 left"), 1u);
  EXPECT_EQ(Files(cache), files);
}

// Four builds at once give the binaries that one build at a time gives, byte for byte. The device
// compiler packs into a binary whatever its cache holds of the program, also kernels that another
// process launched meanwhile, so the test runs as a child with a cache of its own.
TEST_F(BackgroundBuilds, SideBySideGiveTheBinariesOfOneByOne) {
  const char* child = std::getenv("VSK_SIDEBYSIDE_CHILD");
  if (child == nullptr) {
    const std::string proof = (Folder.Path() / "proof").string();
    EXPECT_EQ(
        test::RunChild(
            "BackgroundBuilds.SideBySideGiveTheBinariesOfOneByOne",
            {"VSK_SIDEBYSIDE_CHILD=" + proof, "POCL_CACHE_DIR=" + (Folder.Path() / "pocl").string()}, proof),
        "23 alike");
    return;
  }
  std::map<std::string, std::string> binaries[2];
  const int32_t parallel[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    const fs::path cache = Folder.Path() / ("cache" + std::to_string(parallel[k]));
    TProgs progs;
    Deferred(progs, cache);
    progs.StartBackgroundBuilds(parallel[k]);
    ASSERT_TRUE(progs.WaitBackgroundBuilds()) << parallel[k];
    binaries[k] = Files(cache);
  }
  std::string verdict =
      std::to_string(binaries[0].size()) + (binaries[1] == binaries[0] ? " alike" : " differ:");
  for (const auto& [name, bytes] : binaries[1])
    if (binaries[0].count(name) == 0 || binaries[0].at(name) != bytes) verdict += " " + name;
  std::ofstream(child) << verdict;
}

// A fetch while the programs are being built gets its program: it waits for its build, loads the
// binary built, or builds the program itself before the background comes to it; no program is
// built twice, and every one of them is cached.
TEST_F(BackgroundBuilds, AFetchDuringTheBuildsGetsItsProgramBuiltOnce) {
  const fs::path cache = Folder.Path() / "cache";
  TProgs progs;
  Deferred(progs, cache);
  const std::vector<TProgEnum> listed = Listed(progs);
  progs.StartBackgroundBuilds(2);
  // From the last program back, as fitting threads would ask at once.
  std::vector<std::thread> threads;
  std::vector<int> ok(listed.size());
  for (size_t t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = listed.size(); i-- > 0;) {
        if (i % 3 != t) continue;
        const auto program = progs.GetGPUProgram(listed[i]);
        ok[i] = program && program->Status == CL_SUCCESS &&
                program->CreateKernel("no such kernel")->Status == CL_INVALID_KERNEL_NAME;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(progs.WaitBackgroundBuilds());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_TRUE(ok[i]) << ProgEnumName(listed[i]);
  EXPECT_LE(BuildLines(*Log), 23u);
  EXPECT_EQ(Files(cache).size(), 23u);
}

// A source that does not build: the background reports it with its build log and the others
// build; its fetch gives no program, as a fetch that built it would.
TEST_F(BackgroundBuilds, AFailedBuildReportsItsLogAndTheOthersBuild) {
  const fs::path cache = Folder.Path() / "cache";
  TProgs progs;
  progs.SetUseProgCache(true);
  progs.SetProgCacheFolder(cache.string());
  ASSERT_TRUE(progs.Refresh(true, "Veskaron", false));
  int32_t row = -1;
  for (int32_t i = 0; i < progs.Count(); ++i)
    if (progs.FileName(i) == "Coloring.cl") row = i;
  ASSERT_GE(row, 0);
  progs.SetEditedCode(row, "__kernel void Coloring(__global float* x) { x[0] = undeclared_name; }");
  ASSERT_TRUE(progs.Refresh(false, "Veskaron", false));
  progs.StartBackgroundBuilds();
  EXPECT_FALSE(progs.WaitBackgroundBuilds());
  EXPECT_EQ(Log->Count("Compile Error: Coloring.cl: CL_BUILD_PROGRAM_FAILURE"), 1u);
  EXPECT_EQ(Log->Count("Coloring.cl: Compiler Messages:"), 1u);
  EXPECT_EQ(Log->Count("undeclared_name"), 1u) << "the compiler's own message";
  EXPECT_EQ(Log->Count("Compile Error"), 1u);
  EXPECT_EQ(progs.GetGPUProgram(PROG_COLORING), nullptr);
  const auto files = Files(cache);
  EXPECT_EQ(files.size(), 22u);
  EXPECT_EQ(files.count("Coloring.cl.bin"), 0u);
}

// A stop (the refresh's, or the release of the devices at the program's end) while programs are
// being built waits for the builds in flight and starts no other; what was not built is left to
// its first fetch.
TEST_F(BackgroundBuilds, AStopDuringTheBuildsWaitsForThoseInFlightAndStartsNoOther) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "devices let go" : "stopped");
    Log->Clear();
    // Letting the devices go stops the program's own store; after it, no program of the earlier
    // device is kept there.
    TProgs own;
    TProgs& progs = release ? GPUProgs() : own;
    const fs::path cache = Folder.Path() / (release ? "released" : "stopped");
    Deferred(progs, cache);
    const std::vector<TProgEnum> listed = Listed(progs);
    progs.StartBackgroundBuilds(2);
    ASSERT_TRUE(test::WaitUntil([&] { return BuildLines(*Log) != 0; }, std::chrono::minutes(10),
                                std::chrono::microseconds(0)))
        << "no background build began";
    if (release)
      CloseOpenCL();
    else
      progs.StopBackgroundBuilds();
    const size_t built = BuildLines(*Log);
    EXPECT_LT(built, 23u);
    EXPECT_EQ(Files(cache).size(), built) << "every build that ended wrote its file";
    EXPECT_TRUE(progs.WaitBackgroundBuilds());
    EXPECT_EQ(BuildLines(*Log), built);
    if (release) {
      InitializeOpenCL();
      ASSERT_NE(OpenCLDevice(), nullptr);
    }
    // The last program of the list was not built: its fetch builds and caches it.
    const auto files = Files(cache);
    std::string last;
    for (int32_t i = 0; i < progs.Count(); ++i)
      if (progs.ProgEntry(i).Deferred && progs.ProgEntry(i).Ident == listed.back()) last = progs.FileName(i);
    ASSERT_EQ(files.count(last + ".bin"), 0u) << last;
    const auto program = progs.GetGPUProgram(listed.back());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->Status, CL_SUCCESS);
    EXPECT_EQ(Files(cache).size(), built + 1);
    progs.SetUseProgCache(false);
  }
}

}  // namespace
}  // namespace vsk
