#include "fitting/opencl/ProgramStore.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "foundation/ProgressThread.h"
#include "foundation/WorkerPool.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"
#include "platform/FileRead.h"
#include "platform/Text.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

const char* const kProgNames[] = {
    "PROG_NOCOMPILE",       "PROG_FCS_CORRELATION",   "PROG_FLCS_CORRELATION", "PROG_INITSEARCH",
    "PROG_INITSEARCH_SDVR", "PROG_MLFitter_LS",       "PROG_MLFitter_MLE",     "PROG_MLFitter_MLE_SDVR",
    "PROG_LINFIT_MLE",      "PROG_LINFIT_MLE_SDVR",   "PROG_LINFIT_LS",        "PROG_LINFIT_LS_SDVR",
    "PROG_GAUSS_FIT",       "PROG_FCS_FIT",           "PROG_TEST_CHOLESKY",    "PROG_GPU_SMOOTHING",
    "PROG_COLORING",        "PROG_TREP_MAKECOLORING", "PROG_PHASOR",           "PROG_FFT",
    "PROG_GPUTEST",         "PROG_ImgCorrelation",    "PROG_ConvVec",          "PROG_GlobFitLoss",
    "PROG_FCS_FIT_SHORT",   "PROG_GAUSS_FIT_SHORT"};

uint32_t Crc32(uint32_t crc, const std::string& bytes) {
  return static_cast<uint32_t>(
      ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string Upper(std::string_view text) {
  std::string u(text);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// The tab-separated product names: at most nine, each trimmed. An empty text leaves the list.
void SetSWProdNames(TProgEntry& entry, std::string_view text) {
  if (text.empty()) return;
  entry.SWProds.clear();
  size_t start = 0;
  while (entry.SWProds.size() < 9) {
    const size_t tab = text.find('\t', start);
    entry.SWProds.emplace_back(
        Trimmed(text.substr(start, tab == std::string_view::npos ? text.npos : tab - start)));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
}

// The build log with every line feed as CR LF.
std::string WithCRLF(const std::string& log) {
  std::string out;
  for (char c : log) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Cache files are named after entries; only plain names stay inside the cache folder.
bool IsCacheName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Writes "<folder>/<fileName>.bin": the key (little-endian) and the binary, through a temporary
// file renamed into place (one that a killed build leaves is cleared as every other of the
// program's temporaries). An empty text when it worked, else why not.
std::string WriteCacheFile(const std::string& folder, const std::string& fileName, uint32_t key,
                           const std::vector<unsigned char>& binary) {
  std::string bytes;
  bytes.reserve(4 + binary.size());
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(key >> shift));
  bytes.append(reinterpret_cast<const char*>(binary.data()), binary.size());
  std::string failure;
  if (!WriteFileAtomically(folder + "/" + fileName + ".bin", bytes, &failure) && failure.empty())
    failure = "Cannot write " + folder + "/" + fileName + ".bin";
  return failure;
}

void LogBackgroundEnd(int32_t built, int32_t failed, int32_t left) {
  GPULog(failed ? gsWarning : gsInfo, "Background builds ended: " + std::to_string(built) + " built, " +
                                          std::to_string(failed) + " failed, " + std::to_string(left) +
                                          " left to their first fetch");
}

// Logs a build's outcome (its messages, and the error when it failed) and returns whether it
// built; `messages` gets the build log (with CR LF). Background builds run side by side, so every
// line names its file.
bool ReportBuild(const std::string& fileName, const TCLProgram* program, std::string& messages) {
  if (!program) {
    messages = "CreateProgram failed.";
    return false;
  }
  messages = WithCRLF(program->BuildLog);
  const std::string trimmed(Trimmed(messages));
  GPULog(gsInfo, trimmed.empty() ? fileName + ": OK." : fileName + ": Compiler Messages:\r\n" + trimmed);
  if (program->Status == CL_SUCCESS) return true;
  GPULog(gsError, "Compile Error: " + fileName + ": " + CLErrorText(program->Status) + " (" +
                      std::to_string(program->Status) + ")");
  return false;
}

}  // namespace

const char* ProgEnumName(TProgEnum ident) {
  return ident <= PROG_GAUSS_FIT_SHORT ? kProgNames[ident] : "PROG_NOCOMPILE";
}

std::mutex& GPULock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

TProgs& GPUProgs() {
  static TProgs* store = new TProgs;  // fitting threads may still ask while statics go
  return *store;
}

std::string SourceUnitName;

// --- include resolution ---------------------------------------------------------------------

bool TProgs::ResolveIncludes(size_t index) {
  TProgEntry& entry = FProgs[index];
  entry.Includes.clear();
  entry.IncludeCycle = false;
  // Depth first in text order: the first include line of the text is replaced by the included
  // source, whose own include lines come next. The stack of the files being expanded finds a
  // source that includes itself (directly or through others), which would never end.
  std::vector<size_t> stack{index};
  std::function<std::string(const std::string&)> expand = [&](const std::string& code) {
    std::string out;
    size_t pos = 0;
    while (true) {
      const size_t inc = code.find("#include", pos);
      if (inc == std::string::npos) {
        out.append(code, pos);
        break;
      }
      out.append(code, pos, inc - pos);
      const size_t q1 = code.find('"', inc);
      const size_t q2 = q1 == std::string::npos ? q1 : code.find('"', q1 + 1);
      const std::string name = q2 == std::string::npos
                                   ? std::string()
                                   : Upper(Trimmed(std::string_view(code).substr(q1 + 1, q2 - q1 - 1)));
      const size_t lf = code.find('\n', inc);
      pos = lf == std::string::npos ? code.size() : lf + 1;
      for (size_t k = 0; k < FProgs.size(); ++k) {
        if (name.empty() || Upper(Trimmed(FProgs[k].FileName)) != name) continue;
        if (std::find(stack.begin(), stack.end(), k) != stack.end()) {
          entry.IncludeCycle = true;
          break;
        }
        entry.Includes.push_back(static_cast<int32_t>(k));
        stack.push_back(k);
        out += expand(FProgs[k].EditedCode);
        stack.pop_back();
        break;
      }
    }
    return out;
  };
  entry.IncludesResolved = expand(entry.EditedCode);
  return !entry.IncludeCycle;
}

// --- refresh --------------------------------------------------------------------------------

uint32_t TProgs::CacheKey(uint32_t sourceCRC, const TCLDevice& device) const {
  // No build options are used; they would join the key here.
  const TCLDeviceInfo& info = device.Info();
  const std::string text = info.Vendor + info.Name + info.Version + info.DriverVersion;
  return text.empty() ? sourceCRC : Crc32(sourceCRC, text);
}

bool TProgs::Refresh(bool doLoad, const std::string& swProdName, bool build) {
  // The sources and keys change under the background's copies: a later start takes the new ones.
  StopBackgroundBuilds();
  TCLDevice* device = OpenCLDevice();
  if (!device) return false;
  const std::string product = swProdName.empty() ? SWProducts[0] : swProdName;
  bool result = true;
  if (doLoad) {
    FProgs.clear();
    for (const TSourceRow& row : Sources()) {
      TProgEntry e;
      e.FileName = row.FileName;
      e.Ident = row.ProgID;
      e.IdentAsString = ProgEnumName(row.ProgID);
      e.OrgCode = e.EditedCode = row.Code;
      SetSWProdNames(e, row.SWProdNames);
      FProgs.push_back(std::move(e));
    }
  }
  FLastCompiled = -1;
  if (FOnRefresh) FOnRefresh(*this);
  for (size_t i = 0; i < FProgs.size(); ++i) {
    if (FStopRequest && FStopRequest()) return false;
    TProgEntry& e = FProgs[i];
    ResolveIncludes(i);
    // Every entry gets its key, listed or not, so that a getter never meets a stale one.
    e.SourceCRC = e.IncludesResolved.empty() ? 0 : Crc32(0, e.IncludesResolved);
    if (FUseProgCache) {
      e.CacheCRC = CacheKey(e.SourceCRC, *device);
      e.CacheValid = CheckProgCache(e.FileName, e.CacheCRC);
    } else {
      e.CacheCRC = 0;
      e.CacheValid = false;
    }
    e.isListed = false;
    e.Deferred = false;
    if (e.Ident == PROG_NOCOMPILE) {
      e.Compiled = false;
      e.CompilerMessages.clear();
      e.SourceCRC = e.SourceCRClastSuccess = e.CacheCRC = 0;
    } else {
      e.isListed = std::find(e.SWProds.begin(), e.SWProds.end(), product) != e.SWProds.end();
      if (!e.isListed) {
        e.Compiled = false;
        e.CompilerMessages = "Skipped. Deselected for " + product;
      } else if (e.IncludeCycle) {
        e.Compiled = false;
        e.CompilerMessages = "Include cycle: " + e.FileName + " includes itself.";
        GPULog(gsError, "Compile Error: " + e.CompilerMessages);
        result = false;
      } else if ((e.SourceCRC != e.SourceCRClastSuccess || !e.Compiled) && !build) {
        e.Compiled = false;
        e.CompilerMessages.clear();
        e.Deferred = true;
      } else if (e.SourceCRC != e.SourceCRClastSuccess || !e.Compiled) {
        std::unique_lock build(CompilerLock());
        if (OpenCLDevice() != device) return false;
        const std::unique_ptr<TCLProgram> program =
            device->CreateProgram(device->DefaultContext(), e.IncludesResolved);
        build.unlock();
        e.Compiled = ReportBuild(e.FileName, program.get(), e.CompilerMessages);
        if (e.Compiled)
          e.SourceCRClastSuccess = e.SourceCRC;
        else
          result = false;
      }
    }
    FLastCompiled = static_cast<int32_t>(i);
    if (FOnRefresh) FOnRefresh(*this);
  }
  return result;
}

// --- getters --------------------------------------------------------------------------------

std::unique_ptr<TCLProgram> TProgs::LoadFromCache(const TCLContext& context, const TProgEntry& entry) {
  if (!IsCacheName(entry.FileName)) return nullptr;
  std::string bytes;
  if (!ReadFileBytes(FProgCacheFolder + "/" + entry.FileName + ".bin", bytes) || bytes.size() < 4)
    return nullptr;
  uint32_t key = 0;
  for (int b = 3; b >= 0; --b) key = key << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(b)]);
  if (key != entry.CacheCRC) return nullptr;
  return LoadBinary(context, std::vector<unsigned char>(bytes.begin() + 4, bytes.end()),
                    "Cache: Error load cache: " + entry.FileName);
}

std::unique_ptr<TCLProgram> TProgs::LoadBinary(const TCLContext& context,
                                               const std::vector<unsigned char>& binary,
                                               const std::string& failure) {
  std::unique_ptr<TCLProgram> program = OpenCLDevice()->CreateProgramFromBin(context, binary);
  if (program && program->Status != CL_SUCCESS) {
    GPULog(gsWarning, failure + " " + std::to_string(program->Status));
    return nullptr;
  }
  return program;
}

std::unique_ptr<TCLProgram> TProgs::BuildFromSource(const TCLContext& context, const TProgEntry& entry) {
  if (entry.IncludeCycle) return nullptr;
  std::unique_ptr<TCLProgram> program = OpenCLDevice()->CreateProgram(context, entry.IncludesResolved);
  if (!program || program->Status != CL_SUCCESS) return nullptr;
  if (FUseProgCache) SaveProgCache(*program, entry.FileName, entry.CacheCRC);
  return program;
}

std::unique_ptr<TCLProgram> TProgs::Fetch(TCLDevice& device, const TCLContext& context, TProgEnum ident,
                                          bool anyCacheFile, std::unique_lock<std::mutex>& gpu) {
  const auto it =
      std::find_if(FProgs.begin(), FProgs.end(), [ident](const TProgEntry& e) { return e.Ident == ident; });
  if (it == FProgs.end()) return nullptr;
  const TProgEntry entry = *it;
  // Only the device's own context is kept: a caller's context of its own would stay alive here.
  const bool keepable = ident <= PROG_GAUSS_FIT_SHORT && context.Valid() &&
                        context.Handle() == device.DefaultContext().Handle();
  const auto shared = [&]() -> std::unique_ptr<TCLProgram> {
    const TKeptProgram& kept = FKept[ident];
    if (!keepable || !kept.Program() || kept.Context() != context.Handle() ||
        kept.SourceCRC != entry.SourceCRC)
      return nullptr;
    auto program = std::make_unique<TCLProgram>();
    program->Handle = kept.Program;
    program->BuildLog = kept.BuildLog;
    return program;
  };
  if (std::unique_ptr<TCLProgram> program = shared()) return program;
  // A load or build takes seconds: it runs under the compiler lock, not the GPU lock, so that no
  // fetch of a kept program (the GUI thread's paint among them) and no kernel run waits for it.
  // Another thread that wants the same program waits for it and then shares it. A build in the
  // background is waited for first, holding neither lock, and its binary loaded.
  gpu.unlock();
  const std::vector<unsigned char> built = TakeBackgroundBinary(ident, entry.SourceCRC);
  std::lock_guard build(CompilerLock());
  gpu.lock();
  if (OpenCLDevice() != &device) return nullptr;
  if (std::unique_ptr<TCLProgram> program = shared()) return program;
  gpu.unlock();
  std::unique_ptr<TCLProgram> program;
  if (!built.empty())
    program = LoadBinary(context, built, "Error loading the background build of " + entry.FileName);
  if (!program && FUseProgCache && (anyCacheFile || entry.CacheValid))
    program = LoadFromCache(context, entry);
  if (!program) program = BuildFromSource(context, entry);
  gpu.lock();
  if (keepable) {
    // A program that did not build is not kept (the next fetch tries again), nor is the one of
    // a source that has changed since.
    TKeptProgram& kept = FKept[ident];
    kept = {};
    if (program && program->Valid() && program->Status == CL_SUCCESS)
      kept = {context.Handle, program->Handle, entry.SourceCRC, program->BuildLog};
  }
  return program;
}

std::unique_ptr<TCLProgram> TProgs::GetGPUProgram(TProgEnum ident) {
  TCLDevice* device = OpenCLDevice();
  if (!device) return nullptr;
  std::unique_lock lock(GPULock());
  return Fetch(*device, device->DefaultContext(), ident, false, lock);
}

std::unique_ptr<TCLProgram> TProgs::GetGPUProgContext(const TCLContext& context, TProgEnum ident) {
  TCLDevice* device = OpenCLDevice();
  if (!device) return nullptr;
  std::unique_lock lock(GPULock());
  // The cache file is tried whenever it exists; one that cannot be opened or read is a miss.
  return Fetch(*device, context, ident, true, lock);
}

// --- background builds ------------------------------------------------------------------------

struct TProgs::TBackgroundJob {
  TProgEnum Ident = PROG_NOCOMPILE;
  std::string FileName;
  std::string Source;
  uint32_t SourceCRC = 0;
  uint32_t CacheCRC = 0;
  std::string CacheFolder;  // empty without the cache
};

TProgs::~TProgs() {
  StopBackgroundBuilds();
}

void TProgs::StartBackgroundBuilds(int32_t parallel) {
  std::lock_guard control(FBackgroundControl);
  StopBackgroundLocked();
  TCLDevice* device = OpenCLDevice();
  if (!device) return;
  std::vector<TBackgroundJob> jobs;
  {
    std::lock_guard gpu(GPULock());
    bool queued[PROG_GAUSS_FIT_SHORT + 1] = {};
    for (const TProgEntry& e : FProgs) {
      // The first fetch finds the first entry of an identifier: so does the background. A cache
      // file written since the refresh (the self-test's) is looked at again.
      if (!e.Deferred || e.IncludeCycle || e.Ident == PROG_NOCOMPILE || e.Ident > PROG_GAUSS_FIT_SHORT ||
          queued[e.Ident] || (FUseProgCache && CheckProgCache(e.FileName, e.CacheCRC)))
        continue;
      const TKeptProgram& kept = FKept[e.Ident];
      if (kept.Program() && kept.Context() == device->DefaultContext().Handle() &&
          kept.SourceCRC == e.SourceCRC)
        continue;
      queued[e.Ident] = true;
      jobs.push_back({e.Ident, e.FileName, e.IncludesResolved, e.SourceCRC, e.CacheCRC,
                      FUseProgCache && IsCacheName(e.FileName) ? FProgCacheFolder : std::string()});
    }
  }
  // The programs the GUI thread fetches (a phasor histogram's smoothing and colouring, the
  // layers' colouring) first: a window then waits for no build of its own.
  static constexpr TProgEnum kGUIPrograms[] = {PROG_GPU_SMOOTHING, PROG_COLORING, PROG_TREP_MAKECOLORING};
  std::stable_partition(jobs.begin(), jobs.end(), [](const TBackgroundJob& j) {
    return std::find(std::begin(kGUIPrograms), std::end(kGUIPrograms), j.Ident) != std::end(kGUIPrograms);
  });
  if (parallel <= 0) parallel = std::clamp((UsableCores() + 1) / 2, 1, 4);
  if (jobs.empty()) {
    LogBackgroundEnd(0, 0, 0);  // every program cached or kept: the line still tells the end
    return;
  }
  {
    std::lock_guard lock(FBackgroundLock);
    for (const TBackgroundJob& j : jobs) FBackground[j.Ident] = {bsQueued, j.SourceCRC, {}};
    FBackgroundStop = false;
    FBackgroundRunning = true;
    FBackgroundFailed = false;
  }
  if (this == &GPUProgs()) {
    // A program that ends without letting its devices go still lets no build run into its end.
    static const bool stopAtExit = std::atexit([] { GPUProgs().StopBackgroundBuilds(); }) == 0;
    (void)stopAtExit;
  }
  FBackgroundThread = std::thread([this, device, parallel, jobs = std::move(jobs)]() mutable {
    try {
      RunBackgroundJobs(*device, jobs, parallel);
    } catch (const std::exception& e) {
      GPULog(gsError, std::string("TProgs: background builds: ") + e.what());
    }
    std::unique_lock lock(FBackgroundLock);
    // What did not start is left to its first fetch, and so is a build that an exception broke off.
    int32_t built = 0, failed = 0, left = 0;
    for (TBackgroundBuild& b : FBackground) {
      left += b.State == bsQueued || b.State == bsBuilding;
      if (b.State == bsQueued || b.State == bsBuilding) b.State = bsNone;
    }
    for (const TBackgroundJob& j : jobs) {
      built += FBackground[j.Ident].State == bsBuilt;
      failed += FBackground[j.Ident].State == bsFailed;
    }
    FBackgroundRunning = false;
    lock.unlock();
    FBackgroundDone.notify_all();
    std::lock_guard report(FBackgroundReport);
    if (!FBackgroundAbandoned) LogBackgroundEnd(built, failed, left);
  });
}

void TProgs::RunBackgroundJobs(TCLDevice& device, std::vector<TBackgroundJob>& jobs, int32_t parallel) {
  size_t next = 0;  // under FBackgroundLock
  // Each compiling task builds in a context of its own: the processor device's compiler takes one
  // build of a context at a time, while builds of different contexts run side by side.
  const auto compile = [&] {
    std::unique_ptr<TCLContext> context;
    for (;;) {
      TBackgroundJob* job = nullptr;
      {
        std::lock_guard lock(FBackgroundLock);
        while (!job && next < jobs.size() && !FBackgroundStop && !SessionEnds()) {
          TBackgroundJob& j = jobs[next++];
          TBackgroundBuild& b = FBackground[j.Ident];
          if (b.State != bsQueued || b.SourceCRC != j.SourceCRC) continue;  // a fetch took it
          b.State = bsBuilding;
          job = &j;
        }
      }
      if (!job) return;
      if (!context) context = device.CreateContext();
      std::unique_ptr<TCLProgram> program;
      if (context->Valid() && context->Status == CL_SUCCESS)
        program = device.CreateProgram(*context, job->Source);
      else
        GPULog(gsError,
               "Compile Error: " + job->FileName + ": no context (" + std::to_string(context->Status) + ")");
      // The device compiler makes the binary only when asked for it (for a processor device, the
      // kernels' machine code), which may take as long as the build: it is asked for before the
      // report, so that the end, which abandons the builds under the report's lock, waits for none.
      std::vector<unsigned char> binary;
      cl_int binaryStatus = CL_SUCCESS;
      if (program && program->Status == CL_SUCCESS) {
        binary = program->Binary();
        // The report tells the build's outcome, the warning below the binary's.
        binaryStatus = std::exchange(program->Status, CL_SUCCESS);
      }
      std::string messages;
      std::unique_lock report(FBackgroundReport);
      // The end went on without this build: a fetch that waits for it builds itself.
      if (FBackgroundAbandoned)
        binary.clear();
      else if (ReportBuild(job->FileName, program.get(), messages) && binary.empty())
        GPULog(gsWarning, job->FileName + ": no binary of the build (" + std::to_string(binaryStatus) +
                              "): its first fetch builds it again");
      if (!binary.empty() && !job->CacheFolder.empty())
        if (const std::string failure =
                WriteCacheFile(job->CacheFolder, job->FileName, job->CacheCRC, binary);
            !failure.empty())
          GPULog(gsWarning, "Cache: Error saving " + job->FileName + ".bin: " + failure);
      {
        std::lock_guard lock(FBackgroundLock);
        TBackgroundBuild& b = FBackground[job->Ident];
        b.State = binary.empty() ? bsFailed : bsBuilt;
        b.Binary = std::move(binary);
        if (b.State == bsFailed) FBackgroundFailed = true;
      }
      report.unlock();
      program.reset();
      FBackgroundDone.notify_all();
    }
  };
  TTaskGroup group;
  for (int32_t i = 1; i < parallel; ++i) group.Run(compile);
  compile();
  group.Wait();
}

std::vector<unsigned char> TProgs::TakeBackgroundBinary(TProgEnum ident, uint32_t sourceCRC) {
  if (ident > PROG_GAUSS_FIT_SHORT) return {};
  std::unique_lock lock(FBackgroundLock);
  TBackgroundBuild& b = FBackground[ident];
  if (b.SourceCRC != sourceCRC) return {};
  if (b.State == bsQueued) {
    b.State = bsNone;
    return {};
  }
  FBackgroundDone.wait(lock, [&b] { return b.State != bsBuilding; });
  return b.State == bsBuilt && b.SourceCRC == sourceCRC ? b.Binary : std::vector<unsigned char>();
}

void TProgs::StopBackgroundBuilds() {
  std::lock_guard control(FBackgroundControl);
  StopBackgroundLocked();
}

void TProgs::StopBackgroundLocked() {
  {
    std::lock_guard lock(FBackgroundLock);
    FBackgroundStop = true;
  }
  if (FBackgroundThread.joinable()) FBackgroundThread.join();
}

bool TProgs::AbandonBackgroundBuilds() {
  std::lock_guard control(FBackgroundControl);
  int32_t inFlight = 0;
  bool abandon = false;
  {
    std::lock_guard report(FBackgroundReport);
    std::lock_guard lock(FBackgroundLock);
    FBackgroundStop = true;
    for (const TBackgroundBuild& b : FBackground) inFlight += b.State == bsBuilding;
    abandon = FBackgroundAbandoned = FBackgroundRunning && inFlight > 0;
  }
  if (!abandon) {
    StopBackgroundLocked();  // nothing in flight: the thread ends at once
    return false;
  }
  GPULog(gsInfo, "Background builds left to run out at the end: " + std::to_string(inFlight) + " in flight");
  FBuildsLeftRunning = true;
  FBackgroundThread.detach();
  return true;
}

bool TProgs::WaitBackgroundBuilds() {
  std::unique_lock lock(FBackgroundLock);
  FBackgroundDone.wait(lock, [this] { return !FBackgroundRunning; });
  return !FBackgroundFailed;
}

// --- cache files ----------------------------------------------------------------------------

bool TProgs::CheckProgCache(const std::string& fileName, uint32_t key) const {
  if (!FUseProgCache || !IsCacheName(fileName)) return false;
  const int fd = OpenRegularFile(FProgCacheFolder + "/" + fileName + ".bin");
  if (fd < 0) return false;
  unsigned char b[4];
  const bool whole = ::pread(fd, b, 4, 0) == 4;
  ::close(fd);
  if (!whole) return false;
  return (static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24) == key;
}

void TProgs::SaveProgCache(TCLProgram& program, const std::string& fileName, uint32_t key) {
  if (!FUseProgCache || !IsCacheName(fileName)) return;
  const std::vector<unsigned char> binary = program.Binary();
  const std::string failure = program.Status != CL_SUCCESS || binary.empty()
                                  ? "No program binary (" + std::to_string(program.Status) + ")"
                                  : WriteCacheFile(FProgCacheFolder, fileName, key, binary);
  if (!failure.empty()) GPULog(gsWarning, "Cache: Error saving " + fileName + ".bin: " + failure);
}

void TProgs::SetProgCacheFolder(const std::string& folder) {
  FProgCacheFolder = folder;
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directories(folder, ec);
}

std::string DefaultProgCacheFolder(int32_t buildNumber) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string base = xdg && *xdg == '/' ? xdg : std::string();
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.cache";
  }
  return base + "/Veskaron/" + std::to_string(buildNumber);
}

// --- kernel editor --------------------------------------------------------------------------

std::string TProgs::SWProdName(int32_t i, int32_t j) const {
  if (i < 0 || i >= Count()) return " ";
  const TProgEntry& e = FProgs[static_cast<size_t>(i)];
  return j >= 0 && static_cast<size_t>(j) < e.SWProds.size() ? e.SWProds[static_cast<size_t>(j)] : " ";
}

int32_t TProgs::New(const std::string& fileName) {
  TProgEntry e;
  if (!fileName.empty()) {
    std::string text;
    ReadFileBytes(fileName, text);
    e.EditedCode = Utf8ToCp1252(text);
    e.FileName = fs::path(fileName).filename().string();
  } else {
    e.FileName = "new.cl";
  }
  e.Ident = PROG_NOCOMPILE;
  e.IdentAsString = "PROG_NOCOMPILE";
  FProgs.push_back(std::move(e));
  FHasFileListChange = true;
  return Count() - 1;
}

void TProgs::Remove(int32_t index) {
  if (index < 0 || index >= Count()) return;
  FProgs.erase(FProgs.begin() + index);
  FHasFileListChange = true;
}

namespace {
std::string CppLiteral(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
}  // namespace

std::string TProgs::MakeUnit() const {
  std::ostringstream unit;
  const char* crlf = "\r\n";
  unit << "// The built-in OpenCL sources, written by the kernel editor." << crlf << crlf
       << "enum TProgEnum : uint8_t {" << crlf << "  PROG_NOCOMPILE";
  for (const TProgEntry& e : FProgs)
    if (e.IdentAsString != "PROG_NOCOMPILE") unit << "," << crlf << "    " << e.IdentAsString;
  unit << crlf << "};" << crlf << crlf << "const TSourceRow Sources[" << Count() - 1 << " + 1] = {" << crlf;
  for (size_t i = 0; i < FProgs.size(); ++i) {
    const TProgEntry& e = FProgs[i];
    if (i > 0) unit << "," << crlf;
    unit << "  {" << CppLiteral(e.FileName) << ", ";
    // One literal per line of the trimmed source, joined with CR LF between them.
    const std::string code(Trimmed(e.EditedCode));
    size_t start = 0;
    bool first = true;
    while (true) {
      size_t end = code.find('\n', start);
      std::string line = code.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool last = end == std::string::npos;
      unit << (first ? "" : crlf) << (first ? "" : "   ") << CppLiteral(last ? line : line + "\r\n");
      first = false;
      if (last) break;
      start = end + 1;
    }
    std::string products;
    for (size_t j = 0; j < e.SWProds.size(); ++j) products += (j ? "\t" : "") + e.SWProds[j];
    unit << ", " << e.IdentAsString << ", " << CppLiteral(products.empty() ? " " : products) << "}";
  }
  unit << crlf << "};" << crlf << crlf << "const char* SourceUnitName = \"\";" << crlf
       << "const char* UnitFileName = \"\";" << crlf << "const char* UnitFilePath = \"\";" << crlf;
  return unit.str();
}

bool TProgs::Save(const std::function<bool(const std::string& question)>& confirm) {
  if (SourceUnitName.empty()) return false;
  if (!confirm || !confirm("Overwrite \"" + SourceUnitName + "\"?"))
    return false;  // the change stays recorded
  const std::string text = MakeUnit();
  const std::string temp = SourceUnitName + "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, SourceUnitName, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  for (TProgEntry& e : FProgs) e.OrgCode = e.EditedCode;
  FHasFileListChange = false;
  return true;
}

// --- start-up task ----------------------------------------------------------------------------

std::string GPUCompileTask(bool noGPUCache, int32_t buildNumber,
                           const std::function<void(const std::string&)>& progress,
                           const std::function<bool()>& stop) {
  TProgs& progs = GPUProgs();
  if (!noGPUCache) {
    progs.SetUseProgCache(true);
    progs.SetProgCacheFolder(DefaultProgCacheFolder(buildNumber));
  }
  if (progress)
    progs.SetOnRefresh([&progress](TProgs& p) {
      progress("GPU Compilation: " + std::to_string(p.LastCompiled() + 1) + "/" + std::to_string(p.Count()));
    });
  progs.SetStopRequest(stop);
  const bool refreshed = progs.Refresh(true, SWProducts[0], false);
  progs.SetStopRequest({});
  if (stop && stop()) {
    progs.SetOnRefresh({});
    return kGPUCompileStopped;
  }
  const int32_t test = GPU_Test();
  progs.SetOnRefresh({});
  return refreshed && test == 0 ? "GPU Compilation ok" : "GPU Compilation error.";
}

}  // namespace vsk
