#pragma once
// The OpenCL programs of the system: a built-in table of sources, the products each is built
// for, include resolution, the builds of the selected programs (at a refresh, in the background
// after the start, or at a program's first fetch), and built programs handed out to the code
// that launches kernels. Each built program is also kept as a device
// binary in a per-user cache folder, keyed by its source, build options, device and driver.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

enum TProgEnum : uint8_t {
  PROG_NOCOMPILE,
  PROG_FCS_CORRELATION,
  PROG_FLCS_CORRELATION,
  PROG_INITSEARCH,
  PROG_INITSEARCH_SDVR,
  PROG_MLFitter_LS,
  PROG_MLFitter_MLE,
  PROG_MLFitter_MLE_SDVR,
  PROG_LINFIT_MLE,
  PROG_LINFIT_MLE_SDVR,
  PROG_LINFIT_LS,
  PROG_LINFIT_LS_SDVR,
  PROG_GAUSS_FIT,
  PROG_FCS_FIT,
  PROG_TEST_CHOLESKY,
  PROG_GPU_SMOOTHING,
  PROG_COLORING,
  PROG_TREP_MAKECOLORING,
  PROG_PHASOR,
  PROG_FFT,
  PROG_GPUTEST,
  PROG_ImgCorrelation,
  PROG_ConvVec,
  PROG_GlobFitLoss,
  PROG_FCS_FIT_SHORT,
  PROG_GAUSS_FIT_SHORT,
};
const char* ProgEnumName(TProgEnum ident);

// The products a source can be built for; the first is this program.
inline const char* const SWProducts[4] = {"Veskaron", "SelkFlim", "SelkISM", "SelkFCS"};

// One row of the built-in table.
struct TSourceRow {
  const char* FileName;
  const char* Code;
  TProgEnum ProgID;
  const char* SWProdNames;  // tab-separated; a single blank selects no product
};
// The 62 rows, in table order.
const std::vector<TSourceRow>& Sources();

struct TProgEntry {
  std::string FileName;
  std::string CompilerMessages;
  std::string OrgCode;
  std::string EditedCode;
  std::string IncludesResolved;
  TProgEnum Ident = PROG_NOCOMPILE;
  std::string IdentAsString;
  bool Compiled = false;
  std::vector<int32_t> Includes;
  std::vector<std::string> SWProds;
  bool isListed = false;
  bool IncludeCycle = false;  // the sources include each other: never built
  // Listed, but the refresh left its build to the program's first fetch (the start-up task).
  bool Deferred = false;
  uint32_t SourceCRC = 0;
  uint32_t SourceCRClastSuccess = 0;
  uint32_t CacheCRC = 0;
  bool CacheValid = false;
};

// Serialises the getters' look-ups and kept programs, and the modules that run their kernels one
// at a time. A getter's load or build runs outside it, under the compiler lock: a build of seconds
// under it kept every other fetch waiting, the GUI thread's paint among them.
std::mutex& GPULock();

class TProgs {
 public:
  TProgs() = default;
  ~TProgs();
  TProgs(const TProgs&) = delete;
  TProgs& operator=(const TProgs&) = delete;

  // Recomputes every entry and builds the selected ones; `doLoad` first reloads the table
  // (discarding edits). An empty product means "Veskaron". True when the device exists and no
  // selected program failed. Without `build` the selected entries get their keys but no build:
  // each is marked `Deferred` and built by its first fetch (the device's compiler takes a
  // program at a time, so building them all up front costs the start seconds).
  bool Refresh(bool doLoad, const std::string& swProdName, bool build = true);

  // A program built for the device's own context, or for `context`; null when no entry has the
  // identifier or the build fails. The caller owns the object; for the device's own context it
  // shares the program the store keeps, so that only the first fetch after the device was chosen
  // (or the source changed) builds or loads it. Safe from any thread.
  std::unique_ptr<TCLProgram> GetGPUProgram(TProgEnum ident);
  std::unique_ptr<TCLProgram> GetGPUProgContext(const TCLContext& context, TProgEnum ident);

  // After a refresh that left programs to their first fetch: builds them side by side on the
  // worker pool, at most `parallel` at once (0: half the cores, at most four), each compiling
  // task in a context of its own, and keeps their binaries (and cache files). A fetch then loads
  // its program's binary, waits for its build in flight, or builds it itself when its build has
  // not started yet. Programs with a valid cache file are left to it. Returns at once.
  void StartBackgroundBuilds(int32_t parallel = 0);
  // Starts no further build and waits for those in flight; the refresh, letting the devices go
  // and the program's end call it, so that no build runs into them.
  void StopBackgroundBuilds();
  // Waits until the background builds have ended; true when none failed.
  bool WaitBackgroundBuilds();
  // The program's end: starts no further build and does not wait for those in flight, whose
  // results nobody will use; none of them logs, saves a cache file or keeps its binary from now
  // on. True when some were in flight: they run on with their device, which must then outlive
  // them (the process ends before they do, see BuildsLeftRunning).
  bool AbandonBackgroundBuilds();
  bool BuildsLeftRunning() const { return FBuildsLeftRunning.load(); }

  void SaveProgCache(TCLProgram& program, const std::string& fileName, uint32_t key);
  bool CheckProgCache(const std::string& fileName, uint32_t key) const;
  bool UseProgCache() const { return FUseProgCache; }
  void SetUseProgCache(bool on) { FUseProgCache = on; }
  const std::string& ProgCacheFolder() const { return FProgCacheFolder; }
  // Stores the folder and creates it (with missing parents).
  void SetProgCacheFolder(const std::string& folder);

  void SetOnRefresh(std::function<void(TProgs&)> handler) { FOnRefresh = std::move(handler); }
  // Asked before each program is built; true ends the refresh there (it then reports failure).
  void SetStopRequest(std::function<bool()> stop) { FStopRequest = std::move(stop); }
  int32_t LastCompiled() const { return FLastCompiled; }
  void SetLastCompiled(int32_t value) { FLastCompiled = value; }
  int32_t Count() const { return static_cast<int32_t>(FProgs.size()); }
  bool HasFileListChange() const { return FHasFileListChange; }

  TProgEntry ProgEntry(int32_t i) const { return FProgs.at(static_cast<size_t>(i)); }
  const std::string& EditedCode(int32_t i) const { return FProgs.at(static_cast<size_t>(i)).EditedCode; }
  void SetEditedCode(int32_t i, std::string code) {
    FProgs.at(static_cast<size_t>(i)).EditedCode = std::move(code);
  }
  const std::string& FileName(int32_t i) const { return FProgs.at(static_cast<size_t>(i)).FileName; }
  void SetFileName(int32_t i, std::string name) {
    FProgs.at(static_cast<size_t>(i)).FileName = std::move(name);
  }
  const std::string& IdentAsString(int32_t i) const {
    return FProgs.at(static_cast<size_t>(i)).IdentAsString;
  }
  void SetIdentAsString(int32_t i, std::string text) {
    FProgs.at(static_cast<size_t>(i)).IdentAsString = std::move(text);
  }
  std::string SWProdName(int32_t i, int32_t j) const;
  void SetSWProds(int32_t i, std::vector<std::string> products) {
    FProgs.at(static_cast<size_t>(i)).SWProds = std::move(products);
  }
  bool isListed(int32_t i) const { return FProgs.at(static_cast<size_t>(i)).isListed; }

  // The kernel editor: a new entry (from a file, or an empty "new.cl"), removal, and writing the
  // source table module back (after the confirmation).
  int32_t New(const std::string& fileName = {});
  void Remove(int32_t index);
  std::string MakeUnit() const;
  // False when no module file is known or the user cancels (the list change stays recorded) or
  // the file cannot be written.
  bool Save(const std::function<bool(const std::string& question)>& confirm);

 private:
  // The cache key of a resolved source: its CRC-32 continued over the build options and over the
  // device's vendor, name, version and driver version (each with its zero byte).
  uint32_t CacheKey(uint32_t sourceCRC, const TCLDevice& device) const;
  std::unique_ptr<TCLProgram> LoadFromCache(const TCLContext& context, const TProgEntry& entry);
  std::unique_ptr<TCLProgram> BuildFromSource(const TCLContext& context, const TProgEntry& entry);
  // Under GPULock (`gpu`, held on entry and on return): the kept program when it fits, else a
  // load (from any cache file, or only from one the last refresh found valid) or a build, kept
  // when it succeeds. The load or build itself runs with `gpu` unlocked, under the compiler lock
  // (none when the device has been let go meanwhile).
  std::unique_ptr<TCLProgram> Fetch(TCLDevice& device, const TCLContext& context, TProgEnum ident,
                                    bool anyCacheFile, std::unique_lock<std::mutex>& gpu);
  bool ResolveIncludes(size_t index);
  struct TBackgroundJob;
  void RunBackgroundJobs(TCLDevice& device, std::vector<TBackgroundJob>& jobs, int32_t parallel);
  // A program from a device binary; null (and `failure` with the status in the log) when the
  // device refuses it.
  static std::unique_ptr<TCLProgram> LoadBinary(const TCLContext& context,
                                                const std::vector<unsigned char>& binary,
                                                const std::string& failure);
  // Before a fetch's own load or build: waits for the program's background build in flight and
  // returns its binary (empty when there is none for this source), or takes the program off the
  // background's list when its build has not started.
  void StopBackgroundLocked();  // under FBackgroundControl
  std::vector<unsigned char> TakeBackgroundBinary(TProgEnum ident, uint32_t sourceCRC);

  std::vector<TProgEntry> FProgs;
  std::function<void(TProgs&)> FOnRefresh;
  std::function<bool()> FStopRequest;
  int32_t FLastCompiled = -1;
  bool FHasFileListChange = false;
  bool FUseProgCache = false;
  std::string FProgCacheFolder;
  // The programs built for the device's own context, by identifier. Each holds the context it
  // was built for, so a context made after the device was chosen again never shares its handle;
  // the source's CRC tells a program of an edited source from the present one.
  struct TKeptProgram {
    cl::Context Context;
    cl::Program Program;
    uint32_t SourceCRC = 0;
    std::string BuildLog;
  };
  TKeptProgram FKept[PROG_GAUSS_FIT_SHORT + 1];
  // The background builds, by identifier, under FBackgroundLock; FBackgroundDone is told when a
  // build ends and when the background's thread has ended.
  enum TBackgroundState : uint8_t { bsNone, bsQueued, bsBuilding, bsBuilt, bsFailed };
  struct TBackgroundBuild {
    TBackgroundState State = bsNone;
    uint32_t SourceCRC = 0;
    std::vector<unsigned char> Binary;
  };
  std::mutex FBackgroundControl;  // one start or stop at a time
  std::mutex FBackgroundLock;
  std::condition_variable FBackgroundDone;
  TBackgroundBuild FBackground[PROG_GAUSS_FIT_SHORT + 1];
  bool FBackgroundStop = false;
  bool FBackgroundRunning = false;
  bool FBackgroundFailed = false;
  // Held while a build's outcome is told (log, cache file, binary): once the builds are abandoned
  // under it, none is told any more.
  std::mutex FBackgroundReport;
  bool FBackgroundAbandoned = false;  // under FBackgroundReport
  std::atomic<bool> FBuildsLeftRunning{false};
  std::thread FBackgroundThread;  // owns the pool's tasks; joined by StopBackgroundBuilds
};

// The one store of the program.
TProgs& GPUProgs();

// The file the source table module is written to by Save; empty in builds that do not know it.
extern std::string SourceUnitName;

// The start-up task: cache on (folder "<cache home>/Veskaron/<build>") unless `noGPUCache`,
// refreshes the programs of this product without building them (each is built, or loaded from
// the cache, when it is first fetched), runs the self-test, which builds its own program.
// Returns "GPU Compilation ok" or "GPU Compilation error.", or kGPUCompileStopped when `stop`
// said so before the last program.
inline constexpr const char* kGPUCompileStopped = "GPU Compilation stopped.";
std::string GPUCompileTask(bool noGPUCache, int32_t buildNumber,
                           const std::function<void(const std::string&)>& progress = {},
                           const std::function<bool()>& stop = {});
// "<$XDG_CACHE_HOME or ~/.cache>/Veskaron/<build>".
std::string DefaultProgCacheFolder(int32_t buildNumber);

}  // namespace vsk
