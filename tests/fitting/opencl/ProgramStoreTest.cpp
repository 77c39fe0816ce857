// The program store on PoCL: product selection, include resolution, rebuilding exactly what
// changed, the binary cache and its keys, the programs kept for the device's context, include
// cycles and the kernel editor's entries.

#include "fitting/opencl/ProgramStore.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class ProgramStore : public ::testing::Test {
 protected:
  void SetUp() override {
    Log = &test::StartOpenCL();
    ASSERT_NE(OpenCLDevice(), nullptr);
    Progs.SetUseProgCache(false);
  }
  int32_t Row(const std::string& file) const {
    for (int32_t i = 0; i < Progs.Count(); ++i)
      if (Progs.FileName(i) == file) return i;
    return -1;
  }
  std::string CacheFile(const std::string& file) const {
    return (Folder.Path() / "cache" / (file + ".bin")).string();
  }
  void UseCache() {
    Progs.SetUseProgCache(true);
    Progs.SetProgCacheFolder((Folder.Path() / "cache").string());
  }
  // The key as the cache must compute it: the resolved source's CRC-32 continued over the
  // device's vendor, name, version and driver version, each with its zero byte.
  uint32_t ExpectedKey(int32_t row) const {
    const TProgEntry e = Progs.ProgEntry(row);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.IncludesResolved.data()),
                      static_cast<uInt>(e.IncludesResolved.size()));
    const TCLDeviceInfo& d = OpenCLDevice()->Info();
    const std::string text = d.Vendor + d.Name + d.Version + d.DriverVersion;
    return static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TGPULogLines* Log = nullptr;
  TProgs Progs;
  test::TempFolder Folder;
};

TEST_F(ProgramStore, BuildsEveryProgramOfTheProductAndSkipsTheOthers) {
  Log->Clear();
  ASSERT_TRUE(Progs.Refresh(true, ""));  // an empty product is "Veskaron"
  ASSERT_EQ(Progs.Count(), 62);
  EXPECT_TRUE(Progs.ProgEntry(Row("gputest.cl")).Compiled);
  EXPECT_TRUE(Progs.ProgEntry(Row("GaussFit.cl")).isListed);
  EXPECT_EQ(Progs.ProgEntry(Row("MLfitter.cl")).CompilerMessages, "Skipped. Deselected for Veskaron");
  EXPECT_EQ(Progs.ProgEntry(Row("TEST_cholesky.cl")).CompilerMessages, "Skipped. Deselected for Veskaron");
  EXPECT_EQ(Log->Count("gputest.cl: OK."), 1u);

  ASSERT_TRUE(Progs.Refresh(true, "SelkFCS"));
  int built = 0;
  for (int32_t i = 0; i < Progs.Count(); ++i) {
    const TProgEntry e = Progs.ProgEntry(i);
    if (e.Ident == PROG_NOCOMPILE) continue;
    if (e.FileName == "ML_LinFIT_MLE_SDVR.cl" || e.FileName == "ML_LinFIT_LS_SDVR.cl") {
      EXPECT_TRUE(e.Compiled) << e.FileName;
      ++built;
    } else {
      EXPECT_EQ(e.CompilerMessages, "Skipped. Deselected for SelkFCS") << e.FileName;
    }
  }
  EXPECT_EQ(built, 2);
  // A program no product builds is still handed out from its source.
  EXPECT_NE(Progs.GetGPUProgram(PROG_MLFitter_LS), nullptr);
  EXPECT_EQ(Progs.SWProdName(Row("MLfitter.cl"), 0), "");
  EXPECT_EQ(Progs.SWProdName(Row("MLfitter.cl"), 1), " ");
  EXPECT_EQ(Progs.SWProdName(Row("correlation.cl"), 2), "SelkISM");
}

TEST_F(ProgramStore, ResolvesIncludesDepthFirstInAnyCaseAndDropsUnknownOnes) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  const TProgEntry gauss = Progs.ProgEntry(Row("GaussFit.cl"));
  std::vector<int32_t> expected;
  for (const char* f : {"structsFCSGauss.cl", "sqrfloat.cl", "cholesky.cl", "calcFuncFCSGauss.cl",
                        "calcfuncgauss.cl", "random.cl", "ML_ALG.cl", "FitBase.cl"})
    expected.push_back(Row(f));
  EXPECT_EQ(gauss.Includes, expected);  // "calcfuncFCSGauss.cl" finds row 47
  EXPECT_EQ(gauss.IncludesResolved.find("#include"), std::string::npos);
  EXPECT_NE(gauss.IncludesResolved.find("FitterBase"), std::string::npos);
  const TProgEntry fit = Progs.ProgEntry(Row("Fitter_initsearch.cl"));
  // Every include line met counts, also those of a source already in (its guard keeps it once):
  // the structures take in the decay model and its IRF before the file names them itself.
  EXPECT_EQ(fit.Includes.size(), 13u);
  EXPECT_TRUE(fit.Compiled);
  const TProgEntry ml = Progs.ProgEntry(Row("MLfitter.cl"));
  EXPECT_EQ(ml.Includes.size(), 11u);  // "calc_func_deriv.cl" names no row and disappears
  const TProgEntry ls = Progs.ProgEntry(Row("ML_LinFit_LS.cl"));
  EXPECT_EQ(ls.Includes.back(), Row("LinFitter_LS.cl"));  // the kernel's source, which includes nothing
  EXPECT_TRUE(ls.Compiled);
}

TEST_F(ProgramStore, ARefreshRebuildsExactlyTheEditedSourcesAndTheirIncluders) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  Log->Clear();
  ASSERT_TRUE(Progs.Refresh(false, "Veskaron"));
  EXPECT_EQ(Log->Count(": OK."), 0u);
  Progs.SetEditedCode(Row("FitBase.cl"), Progs.EditedCode(Row("FitBase.cl")) + "\n// edited\n");
  ASSERT_TRUE(Progs.Refresh(false, "Veskaron"));
  EXPECT_EQ(Log->Count(": OK."), 4u);  // the Gauss and FCS fits, long and short
  for (const char* f : {"GaussFit.cl", "GaussFit_short.cl", "FCSFit.cl", "FcsFit_short.cl"})
    EXPECT_EQ(Log->Count(std::string(f) + ": OK."), 1u) << f;
}

TEST_F(ProgramStore, ASourceThatIncludesItselfFailsAloneAndIsReported) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  Progs.SetEditedCode(Row("sqrfloat.cl"), "#include \"LossGlobDec.cl\"\n");  // LossGlobDec includes sqrfloat
  Log->Clear();
  EXPECT_FALSE(Progs.Refresh(false, "Veskaron"));
  const TProgEntry loss = Progs.ProgEntry(Row("LossGlobDec.cl"));
  EXPECT_FALSE(loss.Compiled);
  EXPECT_TRUE(loss.IncludeCycle);
  EXPECT_NE(loss.CompilerMessages.find("Include cycle"), std::string::npos);
  EXPECT_GE(Log->Count("Include cycle"), 1u);
  EXPECT_TRUE(Progs.ProgEntry(Row("gputest.cl")).Compiled);  // the others go on
  EXPECT_EQ(Progs.GetGPUProgram(PROG_GlobFitLoss), nullptr);
  Progs.SetEditedCode(Row("gputest.cl"), "#include \"GPUTEST.cl\"\n");  // directly
  EXPECT_FALSE(Progs.Refresh(false, "Veskaron"));
  EXPECT_TRUE(Progs.ProgEntry(Row("gputest.cl")).IncludeCycle);
}

TEST_F(ProgramStore, TheCacheKeysEveryEntryAndReplacesWhatDoesNotFit) {
  UseCache();
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  const int32_t row = Row("Coloring.cl");
  EXPECT_EQ(Progs.ProgEntry(row).CacheCRC, ExpectedKey(row));
  const int32_t unlisted = Row("MLfitter.cl");
  EXPECT_EQ(Progs.ProgEntry(unlisted).CacheCRC, ExpectedKey(unlisted));  // unlisted entries are keyed too
  EXPECT_FALSE(fs::exists(CacheFile("Coloring.cl")));                    // the start-up build writes no file

  ASSERT_NE(Progs.GetGPUProgram(PROG_COLORING), nullptr);
  const std::string good = Bytes(CacheFile("Coloring.cl"));
  ASSERT_GT(good.size(), 4u);
  uint32_t key = 0;
  for (int b = 3; b >= 0; --b) key = key << 8 | static_cast<uint8_t>(good[static_cast<size_t>(b)]);
  EXPECT_EQ(key, ExpectedKey(row));

  // A binary the driver refuses either yields no program or one with a failed build (then
  // with the warning); either way the program is built from its source.
  struct TCase {
    const char* Name;
    std::string Content;
  } cases[] = {{"Missing", ""},
               {"ThreeBytes", "abc"},
               {"KeyOnly", good.substr(0, 4)},
               {"OtherKey", "\x01\x02\x03\x04" + good.substr(4)},
               {"RejectedBinary", good.substr(0, 4) + "not a device binary"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(CacheFile("Coloring.cl"));
    if (std::string(c.Name) != "Missing")
      std::ofstream(CacheFile("Coloring.cl"), std::ios::binary) << c.Content;
    Log->Clear();
    // A context of the test's own: the device's own context would be handed the kept program.
    const std::unique_ptr<TCLContext> context = OpenCLDevice()->CreateContext();
    EXPECT_NE(Progs.GetGPUProgContext(*context, PROG_COLORING), nullptr);
    EXPECT_LE(Log->Count("Cache: Error load cache: Coloring.cl"),
              std::string(c.Name) == "RejectedBinary" ? 1u : 0u);
    // Rebuilt and rewritten: the entry's key before a binary the device takes. The bytes need
    // not be those of the first build: PoCL's binary carries the kernels that any process has
    // run from its shared kernel cache by then.
    const std::string rewritten = Bytes(CacheFile("Coloring.cl"));
    ASSERT_GT(rewritten.size(), 4u);
    EXPECT_EQ(rewritten.substr(0, 4), good.substr(0, 4));
    const std::unique_ptr<TCLProgram> loaded = OpenCLDevice()->CreateProgramFromBin(
        *context, std::vector<unsigned char>(rewritten.begin() + 4, rewritten.end()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Status, CL_SUCCESS);
  }
  // A hit needs no build; no temporary file is left behind.
  EXPECT_NE(Progs.GetGPUProgram(PROG_COLORING), nullptr);
  for (const auto& f : fs::directory_iterator(Folder.Path() / "cache"))
    EXPECT_EQ(f.path().extension(), ".bin") << f.path();
}

cl_context ContextOf(const TCLProgram& program) {
  return program.Handle.getInfo<CL_PROGRAM_CONTEXT>()();
}

// Every fetch for the device's context shares one program, from any thread; a context of the
// caller's own gets its own program (keeping it would keep that context alive), and after the
// device is chosen again the program is the new context's, never the old one's.
TEST_F(ProgramStore, TheDevicesContextSharesOneProgramUntilTheDeviceIsChosenAgain) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  const std::unique_ptr<TCLProgram> first = Progs.GetGPUProgram(PROG_COLORING);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->Valid());
  const std::unique_ptr<TCLContext> shared = OpenCLDevice()->SharedContext();
  for (const TCLContext* context : {&OpenCLDevice()->DefaultContext(), shared.get()}) {
    const std::unique_ptr<TCLProgram> again = Progs.GetGPUProgContext(*context, PROG_COLORING);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Handle(), first->Handle());
    EXPECT_EQ(again->Status, CL_SUCCESS);
  }
  EXPECT_EQ(Progs.GetGPUProgram(PROG_COLORING)->Handle(), first->Handle());

  const std::unique_ptr<TCLContext> own = OpenCLDevice()->CreateContext();
  const std::unique_ptr<TCLProgram> ofOwn = Progs.GetGPUProgContext(*own, PROG_COLORING);
  ASSERT_NE(ofOwn, nullptr);
  EXPECT_NE(ofOwn->Handle(), first->Handle());
  EXPECT_EQ(ContextOf(*ofOwn), own->Handle());
  EXPECT_NE(Progs.GetGPUProgContext(*own, PROG_COLORING)->Handle(), ofOwn->Handle());

  // The first fetch of a program from several fitting threads at once: one program for all.
  std::vector<cl_program> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      if (const auto p = Progs.GetGPUProgram(PROG_GPUTEST)) got[i] = p->Handle();
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (cl_program p : got) EXPECT_EQ(p, got[0]);

  const cl_context before = ContextOf(*first);
  CloseOpenCL();
  InitializeOpenCL();
  ASSERT_NE(OpenCLDevice(), nullptr);
  const std::unique_ptr<TCLProgram> after = Progs.GetGPUProgram(PROG_COLORING);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->Handle(), first->Handle());
  EXPECT_NE(ContextOf(*after), before);
  EXPECT_EQ(ContextOf(*after), OpenCLDevice()->DefaultContext().Handle());
  const std::unique_ptr<TCLKernel> kernel = after->CreateKernel("Coloring");
  EXPECT_EQ(kernel->Status, CL_SUCCESS) << "the kernel is made on the new context";
  EXPECT_EQ(Progs.GetGPUProgram(PROG_COLORING)->Handle(), after->Handle());
}

// A source that fails to build gives no program, neither a kept one of its earlier text; mended,
// it builds again and is kept from then on.
TEST_F(ProgramStore, AFailedBuildIsNotKeptNorIsTheProgramOfAnEarlierSource) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  const int32_t row = Row("gputest.cl");
  const std::string good = Progs.EditedCode(row);
  const std::unique_ptr<TCLProgram> before = Progs.GetGPUProgram(PROG_GPUTEST);
  ASSERT_NE(before, nullptr);

  Progs.SetEditedCode(row, "__kernel void gputest( {");
  EXPECT_FALSE(Progs.Refresh(false, "Veskaron"));
  EXPECT_EQ(Progs.GetGPUProgram(PROG_GPUTEST), nullptr);
  EXPECT_EQ(Progs.GetGPUProgContext(OpenCLDevice()->DefaultContext(), PROG_GPUTEST), nullptr);

  Progs.SetEditedCode(row, good);
  ASSERT_TRUE(Progs.Refresh(false, "Veskaron"));
  const std::unique_ptr<TCLProgram> mended = Progs.GetGPUProgram(PROG_GPUTEST);
  ASSERT_NE(mended, nullptr);
  EXPECT_EQ(mended->Status, CL_SUCCESS);
  EXPECT_NE(mended->Handle(), before->Handle());
  EXPECT_EQ(Progs.GetGPUProgram(PROG_GPUTEST)->Handle(), mended->Handle());
}

TEST_F(ProgramStore, WithoutTheCacheNoFileIsTouched) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  Progs.SetProgCacheFolder((Folder.Path() / "cache").string());
  std::ofstream(CacheFile("Coloring.cl"), std::ios::binary) << "garbage";
  EXPECT_NE(Progs.GetGPUProgram(PROG_COLORING), nullptr);
  EXPECT_NE(Progs.GetGPUProgram(PROG_GPUTEST), nullptr);
  EXPECT_EQ(Bytes(CacheFile("Coloring.cl")), "garbage");
  EXPECT_FALSE(fs::exists(CacheFile("gputest.cl")));
}

TEST_F(ProgramStore, TheStartupTaskUsesTheUsersCacheFolderUnlessTold) {
  const std::string home = Folder.Path().string();
  ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
  EXPECT_EQ(DefaultProgCacheFolder(9077), home + "/Veskaron/9077");
  std::vector<std::string> steps;
  TProgs& global = GPUProgs();
  global.SetUseProgCache(false);
  EXPECT_EQ(GPUCompileTask(true, 9077, [&](const std::string& s) { steps.push_back(s); }),
            "GPU Compilation ok");
  EXPECT_FALSE(fs::exists(home + "/Veskaron"));  // "NoGPUCache"
  ASSERT_EQ(steps.size(), 63u);
  EXPECT_EQ(steps.front(), "GPU Compilation: 0/62");
  EXPECT_EQ(steps.back(), "GPU Compilation: 62/62");
  EXPECT_EQ(GPUCompileTask(false, 9077), "GPU Compilation ok");
  EXPECT_TRUE(fs::exists(home + "/Veskaron/9077/gputest.cl.bin"));  // the self-test's program
  global.SetUseProgCache(false);
  ::unsetenv("XDG_CACHE_HOME");
}

// The start-up builds only the self-test's program: each other program is built, and written to
// the cache, by its first fetch; the kernel editor's refresh builds them all.
TEST_F(ProgramStore, TheStartupTaskLeavesEachProgramToItsFirstFetch) {
  const std::string home = Folder.Path().string();
  ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
  TProgs& global = GPUProgs();
  Log->Clear();
  ASSERT_EQ(GPUCompileTask(false, 9078), "GPU Compilation ok");
  const fs::path cache = home + "/Veskaron/9078";
  auto cached = [&] {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(cache)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(cached(), std::vector<std::string>{"gputest.cl.bin"});
  EXPECT_EQ(Log->Count(": OK."), 0u);  // no refresh build
  int32_t deferred = 0;
  for (int32_t i = 0; i < global.Count(); ++i) {
    const TProgEntry e = global.ProgEntry(i);
    EXPECT_FALSE(e.Compiled) << e.FileName;
    EXPECT_EQ(e.Deferred, e.isListed) << e.FileName;
    deferred += e.Deferred;
  }
  EXPECT_EQ(deferred, 23);  // every program of the product

  const std::unique_ptr<TCLProgram> gauss = global.GetGPUProgram(PROG_GAUSS_FIT);
  ASSERT_NE(gauss, nullptr);
  EXPECT_EQ(gauss->Status, CL_SUCCESS);
  EXPECT_EQ(cached(), (std::vector<std::string>{"GaussFit.cl.bin", "gputest.cl.bin"}));

  ASSERT_TRUE(global.Refresh(false, "Veskaron"));
  for (int32_t i = 0; i < global.Count(); ++i) {
    const TProgEntry e = global.ProgEntry(i);
    EXPECT_FALSE(e.Deferred) << e.FileName;
    EXPECT_EQ(e.Compiled, e.isListed) << e.FileName;
  }
  // One build line per program: "OK." or, where the compiler warned, its messages (the platform's
  // own compiler may warn about its headers on some processors).
  EXPECT_EQ(Log->Count(": OK.") + Log->Count("Compiler Messages:"), 23u);
  EXPECT_EQ(Log->Count("Compile Error"), 0u);
  global.SetUseProgCache(false);
  ::unsetenv("XDG_CACHE_HOME");
}

// A program that ends during its boot asks the task to stop: it builds no further program.
TEST_F(ProgramStore, TheStartupTaskStopsBetweenProgramsWhenAsked) {
  GPUProgs().SetUseProgCache(false);
  std::vector<std::string> steps;
  bool stop = false;
  const std::string result = GPUCompileTask(
      true, 9077,
      [&](const std::string& s) {
        steps.push_back(s);
        stop = steps.size() == 3;  // after the second program
      },
      [&] { return stop; });
  EXPECT_EQ(result, kGPUCompileStopped);
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(GPUCompileTask(true, 9077), "GPU Compilation ok") << "the next start refreshes them all";
}

TEST_F(ProgramStore, TheKernelEditorAddsRemovesAndWritesTheTable) {
  ASSERT_TRUE(Progs.Refresh(true, "Veskaron"));
  std::ofstream(Folder.Path() / "extra.cl") << "// extra \xC3\xA4\n";
  EXPECT_EQ(Progs.New((Folder.Path() / "extra.cl").string()), 62);
  EXPECT_EQ(Progs.FileName(62), "extra.cl");
  EXPECT_EQ(Progs.EditedCode(62), "// extra \xE4\n");  // Windows-1252
  EXPECT_EQ(Progs.New(), 63);
  EXPECT_EQ(Progs.FileName(63), "new.cl");
  EXPECT_TRUE(Progs.HasFileListChange());
  Progs.Remove(62);
  EXPECT_EQ(Progs.FileName(62), "new.cl");
  Progs.SetIdentAsString(62, "PROG_EXTRA");

  const std::string unit = Progs.MakeUnit();
  EXPECT_NE(unit.find("enum TProgEnum : uint8_t {\r\n  PROG_NOCOMPILE,\r\n    PROG_FCS_CORRELATION,"),
            std::string::npos);
  EXPECT_NE(unit.find("    PROG_GAUSS_FIT_SHORT,\r\n    PROG_EXTRA\r\n};"), std::string::npos);
  EXPECT_NE(unit.find("Sources[62 + 1]"), std::string::npos);
  EXPECT_NE(unit.find("{\"MLfitter.cl\", "), std::string::npos);
  EXPECT_NE(unit.find("PROG_MLFitter_LS, \" \"}"), std::string::npos);
  EXPECT_NE(unit.find("\"Veskaron\\tSelkFlim\\tSelkISM\""), std::string::npos);

  // Saving asks first; a refusal keeps the list change recorded.
  SourceUnitName = (Folder.Path() / "KernelSources.cpp").string();
  std::string asked;
  EXPECT_FALSE(Progs.Save([&](const std::string& q) {
    asked = q;
    return false;
  }));
  EXPECT_EQ(asked, "Overwrite \"" + SourceUnitName + "\"?");
  EXPECT_TRUE(Progs.HasFileListChange());
  EXPECT_TRUE(Progs.Save([](const std::string&) { return true; }));
  EXPECT_FALSE(Progs.HasFileListChange());
  EXPECT_EQ(Bytes(SourceUnitName), unit);
  SourceUnitName.clear();
}

}  // namespace
}  // namespace vsk
