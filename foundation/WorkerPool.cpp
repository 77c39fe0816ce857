#include "foundation/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <system_error>

namespace vsk {

namespace {

// The arena of a pool worker; null on other threads, which get one of their own on first use.
thread_local TScratchArena* tArena = nullptr;

constexpr size_t kArenaAlign = 64;
constexpr size_t kFirstBlock = size_t{256} << 10;

// Cores from a quota and its period in microseconds; 0 for none ("max", -1 or unreadable).
int32_t QuotaCores(double Quota, double Period) {
  if (!(Quota > 0) || !(Period > 0)) return 0;
  return static_cast<int32_t>(std::max(1.0, std::ceil(Quota / Period - 1e-9)));
}

// The quota set for one group folder: v2's "cpu.max" ("<quota> <period>" or "max <period>"), or
// v1's two files.
int32_t FolderQuota(const std::string& Folder, bool V2) {
  if (V2) {
    std::ifstream in(Folder + "/cpu.max");
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    return QuotaCores(std::atof(quota.c_str()), period);
  }
  std::ifstream q(Folder + "/cpu.cfs_quota_us"), p(Folder + "/cpu.cfs_period_us");
  double quota = 0, period = 0;
  if (!(q >> quota) || !(p >> period)) return 0;
  return QuotaCores(quota, period);
}

}  // namespace

int32_t CgroupCpuQuota(const std::string& ProcCgroup, const std::string& Root) {
  int32_t smallest = 0;
  auto take = [&](int32_t cores) {
    if (cores > 0 && (smallest == 0 || cores < smallest)) smallest = cores;
  };
  // Walks from the group up to the root of its hierarchy.
  auto walk = [&](const std::string& Base, std::string Path, bool V2) {
    while (true) {
      take(FolderQuota(Base + (Path == "/" ? std::string() : Path), V2));
      if (Path.empty() || Path == "/") break;
      const size_t slash = Path.find_last_of('/');
      Path = slash == 0 || slash == std::string::npos ? std::string("/") : Path.substr(0, slash);
    }
  };
  std::istringstream lines(ProcCgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "<id>:<controllers>:<path>"
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      walk(Root, path, true);
      walk(Root + "/unified", path, true);
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "cpu") {
        // The v1 hierarchy is mounted as "cpu" or together with "cpuacct".
        walk(Root + "/cpu", path, false);
        walk(Root + "/" + controllers, path, false);
      }
  }
  return smallest;
}

int32_t UsableCores() {
  int32_t cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  std::ifstream in("/proc/self/cgroup");
  const std::string groups((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int32_t quota = CgroupCpuQuota(groups, "/sys/fs/cgroup");
  if (quota > 0) cores = std::min(cores, quota);
  return std::max(1, cores);
}

// ---------------------------------------------------------------------------------------------
// TScratchArena

TScratchArena::~TScratchArena() {
  for (TBlock& b : FBlocks) ::operator delete (b.Data, std::align_val_t{kArenaAlign});
}

void* TScratchArena::Take(size_t Bytes, size_t Align) {
  Align = std::clamp<size_t>(Align, 1, kArenaAlign);
  if (Bytes == 0) Bytes = 1;
  for (;;) {
    if (FBlock < FBlocks.size()) {
      TBlock& b = FBlocks[FBlock];
      const size_t at = (FOffset + Align - 1) / Align * Align;
      if (at <= b.Size && Bytes <= b.Size - at) {
        FOffset = at + Bytes;
        return b.Data + at;
      }
      if (FOffset == 0) {
        // Nothing of this block is in use (nor of any after it): it may be replaced by a larger one.
        const size_t size = std::max(Bytes, 2 * b.Size);
        ::operator delete (b.Data, std::align_val_t{kArenaAlign});
        b.Data = nullptr;
        b.Data = static_cast<std::byte*>(::operator new (size, std::align_val_t{kArenaAlign}));
        b.Size = size;
        continue;
      }
      ++FBlock;
      FOffset = 0;
      continue;
    }
    const size_t size = std::max({Bytes, kFirstBlock, FBlocks.empty() ? size_t{0} : 2 * FBlocks.back().Size});
    FBlocks.push_back({static_cast<std::byte*>(::operator new (size, std::align_val_t{kArenaAlign})), size});
  }
}

TScratchArena& TScratchArena::Current() {
  if (tArena) return *tArena;
  thread_local TScratchArena own;
  tArena = &own;
  return own;
}

// ---------------------------------------------------------------------------------------------
// TWorkerPool

TWorkerPool::TWorkerPool(int32_t Threads) {
  const auto n = static_cast<size_t>(std::max(0, Threads));
  FArenas.reserve(n);
  for (size_t i = 0; i < n; ++i) FArenas.push_back(std::make_unique<TScratchArena>());
  FWorkers.reserve(n);
  try {
    for (size_t i = 0; i < n; ++i) FWorkers.emplace_back(&TWorkerPool::WorkerMain, this, i);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the loops share out their work among those that started.
  }
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  for (std::thread& t : FWorkers) t.join();
}

TWorkerPool& TWorkerPool::Instance() {
  // Never destroyed: a loop started from a static object's destructor still finds its pool.
  static TWorkerPool* pool = new TWorkerPool(UsableCores() - 1);
  return *pool;
}

int32_t TWorkerPool::Workers(int64_t Count) const {
  return static_cast<int32_t>(std::clamp<int64_t>(Count, 1, int64_t{Threads()} + 1));
}

void TWorkerPool::RunLoop(TLoop& Loop, int64_t Count, int64_t MinChunk) {
  if (Count <= 0) return;
  const int32_t workers = Workers(Count);
  // Several pieces per worker, so that pieces of uneven cost even out among them.
  Loop.Count = Count;
  Loop.Chunk = std::max({int64_t{1}, MinChunk, Count / (int64_t{workers} * 8)});
  const int64_t pieces = (Count - 1) / Loop.Chunk + 1;
  const auto helpers = static_cast<int32_t>(std::min<int64_t>(workers - 1, pieces - 1));
  if (helpers > 0) {
    int32_t sleeping = 0;
    {
      std::lock_guard lock(FLock);
      Loop.HelpersLeft = helpers;
      Loop.Queued = true;
      Loop.Prev = FLastLoop;
      (FLastLoop ? FLastLoop->NextQueued : FFirstLoop) = &Loop;
      FLastLoop = &Loop;
      sleeping = FSleeping;
    }
    // As many as may join: the others would only wake to find the loop taken (and a worker that
    // is not asleep finds the loop before it sleeps).
    if (helpers >= sleeping)
      FWake.notify_all();
    else
      for (int32_t i = 0; i < helpers; ++i) FWake.notify_one();
  }
  // The caller works too, so a loop started on a pool thread (or on a pool with no free
  // thread) always makes progress; it then waits only for pieces that helpers are running.
  WorkOn(Loop, 0);
  if (helpers > 0) {
    std::unique_lock lock(FLock);
    Unqueue(Loop);
    Loop.Done.wait(lock, [&] { return Loop.Active == 0; });
  }
  if (Loop.Error) std::rethrow_exception(Loop.Error);
}

void TWorkerPool::WorkOn(TLoop& Loop, int32_t Slot) {
  try {
    while (!Loop.Failed.load(std::memory_order_relaxed)) {
      const int64_t begin = Loop.Next.fetch_add(Loop.Chunk, std::memory_order_relaxed);
      if (begin >= Loop.Count) break;
      Loop.Run(Loop.Context, begin, std::min(Loop.Count, begin + Loop.Chunk), Slot);
    }
  } catch (...) {
    Loop.Failed.store(true, std::memory_order_relaxed);
    std::lock_guard lock(FLock);
    if (!Loop.Error) Loop.Error = std::current_exception();
  }
}

void TWorkerPool::Unqueue(TLoop& Loop) {
  if (!Loop.Queued) return;
  (Loop.Prev ? Loop.Prev->NextQueued : FFirstLoop) = Loop.NextQueued;
  (Loop.NextQueued ? Loop.NextQueued->Prev : FLastLoop) = Loop.Prev;
  Loop.Prev = Loop.NextQueued = nullptr;
  Loop.Queued = false;
}

void TWorkerPool::RunTask(TTask& Task) {
  std::exception_ptr error;
  try {
    Task.Work();
  } catch (...) {
    error = std::current_exception();
  }
  // The task's captures end before its group hears of it, so Wait returns after them.
  Task.Work = nullptr;
  std::lock_guard lock(FLock);
  Task.Group->Finished(error);
}

void TWorkerPool::WorkerMain(size_t Index) {
  tArena = FArenas[Index].get();
  std::unique_lock lock(FLock);
  for (;;) {
    if (FFirstLoop) {
      TLoop& loop = *FFirstLoop;
      if (--loop.HelpersLeft == 0 || loop.Next.load(std::memory_order_relaxed) >= loop.Count) Unqueue(loop);
      ++loop.Active;
      lock.unlock();
      WorkOn(loop, loop.NextSlot.fetch_add(1, std::memory_order_relaxed));
      lock.lock();
      // Signalled under the lock: the caller cannot see Active at 0 and end the loop's life
      // before this thread has let go of it.
      if (--loop.Active == 0) loop.Done.notify_one();
      continue;
    }
    if (!FTasks.empty()) {
      TTask task = std::move(FTasks.front());
      FTasks.pop_front();
      lock.unlock();
      RunTask(task);
      lock.lock();
      continue;
    }
    if (FStop) return;
    ++FSleeping;
    FWake.wait(lock);
    --FSleeping;
  }
}

// ---------------------------------------------------------------------------------------------
// TTaskGroup

TTaskGroup::~TTaskGroup() {
  try {
    Wait();
  } catch (...) {
  }
}

void TTaskGroup::Run(std::function<void()> Task) {
  bool sleeping = false;
  {
    std::lock_guard lock(FPool.FLock);
    ++FPending;
    FPool.FTasks.push_back({std::move(Task), this});
    sleeping = FPool.FSleeping > 0;
  }
  // With every worker busy, one of them takes the task when it looks for work next.
  if (sleeping) FPool.FWake.notify_one();
}

void TTaskGroup::Finished(std::exception_ptr Error) {
  if (Error && !FError) FError = std::move(Error);
  if (--FPending == 0) FDone.notify_all();
}

void TTaskGroup::Wait() {
  std::unique_lock lock(FPool.FLock);
  for (;;) {
    auto own = std::find_if(FPool.FTasks.begin(), FPool.FTasks.end(),
                            [this](const TWorkerPool::TTask& t) { return t.Group == this; });
    if (own != FPool.FTasks.end()) {
      TWorkerPool::TTask task = std::move(*own);
      FPool.FTasks.erase(own);
      lock.unlock();
      FPool.RunTask(task);
      lock.lock();
      continue;
    }
    if (FPending == 0) break;
    FDone.wait(lock);
  }
  std::exception_ptr error = std::exchange(FError, nullptr);
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

}  // namespace vsk
