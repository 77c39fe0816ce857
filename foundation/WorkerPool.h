#pragma once
// The program's one persistent pool of worker threads: parallel loops over index ranges, groups
// of tasks that are waited for together, and per-worker scratch memory for loop bodies.
//
// Why a pool of our own rather than Qt's global pool or TBB: the loops are the hot paths of the
// image and analysis code and must cost little per call (no allocation, no thread start), must
// nest (a loop body or a task may start a loop or a group of its own; the waiting thread runs
// work itself and waits only for work that is running), and must raise a body's exception again
// on the caller. Qt's pool gives none of the three (QtConcurrent allocates per call and blocks a
// pool thread that waits), and Debian builds neither Qt nor TBB with ThreadSanitizer, so every
// hand-over through them is invisible to the sanitizer and its races have to be suppressed
// wholesale. Here every hand-over (a helper joining a loop, leaving it, a task queued, taken,
// finished) passes through the pool's mutex, a release by one thread and an acquire by the next,
// which the sanitizer sees like any other lock.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vsk {

// The cores this process may run on: the processors of its affinity mask, at most its control
// group's processor quota (rounded up), at least 1.
int32_t UsableCores();
// The quota of the control group whose membership lines ("/proc/self/cgroup") are
// ProcCgroup, in cores rounded up, with the groups' file systems below Root ("/sys/fs/cgroup"):
// the smallest of the group and its parents (cgroup v2 "cpu.max", or v1 "cpu.cfs_quota_us" over
// "cpu.cfs_period_us"); 0 when none is set.
int32_t CgroupCpuQuota(const std::string& ProcCgroup, const std::string& Root);

class TTaskGroup;

// Scratch memory of one worker, taken and given back in stack order; once it has grown to what
// the loops of the program take, it allocates nothing more.
class TScratchArena {
 public:
  struct TMark {
    size_t Block = 0, Offset = 0;
  };
  TScratchArena() = default;
  TScratchArena(const TScratchArena&) = delete;
  TScratchArena& operator=(const TScratchArena&) = delete;
  ~TScratchArena();
  // Bytes aligned to Align (at most 64), valid until the mark taken before them is released.
  void* Take(size_t Bytes, size_t Align);
  TMark Position() const { return {FBlock, FOffset}; }
  void Release(TMark Mark) {
    FBlock = Mark.Block;
    FOffset = Mark.Offset;
  }
  // The arena of the calling thread: the pool's own for a pool worker, else one of the thread's.
  static TScratchArena& Current();

 private:
  struct TBlock {
    std::byte* Data = nullptr;
    size_t Size = 0;
  };
  std::vector<TBlock> FBlocks;
  size_t FBlock = 0, FOffset = 0;
};

// Count uninitialised values of a trivial type from the calling worker's scratch memory, given
// back at the end of the scope (in reverse order of taking, as scopes end).
template <class T>
class TScratch {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "scratch memory holds trivial values only");

 public:
  explicit TScratch(size_t Count)
      : FArena(TScratchArena::Current()),
        FMark(FArena.Position()),
        FData(static_cast<T*>(FArena.Take(Count * sizeof(T), alignof(T) < 64 ? 64 : alignof(T)))),
        FCount(Count) {}
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  ~TScratch() { FArena.Release(FMark); }
  T* data() const { return FData; }
  size_t size() const { return FCount; }
  T& operator[](size_t i) const { return FData[i]; }
  T* begin() const { return FData; }
  T* end() const { return FData + FCount; }

 private:
  TScratchArena& FArena;
  TScratchArena::TMark FMark;
  T* FData;
  size_t FCount;
};

class TWorkerPool {
 public:
  // A pool of Threads worker threads (the thread that calls a loop always works too).
  explicit TWorkerPool(int32_t Threads);
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;
  // Runs what is still queued, then ends the threads.
  ~TWorkerPool();

  // The program's pool, one thread fewer than the cores this process may run on.
  static TWorkerPool& Instance();

  int32_t Threads() const { return static_cast<int32_t>(FWorkers.size()); }
  // The threads that may work on one loop of Count indices, the caller included (at least 1).
  int32_t Workers(int64_t Count) const;

  // Body(Begin, End, Slot) for consecutive pieces [Begin, End) that together cover 0 .. Count - 1
  // once, each piece at least MinChunk long (except the last); Slot is in 0 .. Workers(Count) - 1
  // and no two threads of this loop share one. Returns when every piece is done; the first
  // exception of a body stops the pieces not yet started and is raised again here.
  template <class TBody>
  void ForRange(int64_t Count, TBody&& Body, int64_t MinChunk = 1) {
    using TFn = std::remove_reference_t<TBody>;
    TLoop loop;
    loop.Run = [](void* ctx, int64_t b, int64_t e, int32_t slot) { (*static_cast<TFn*>(ctx))(b, e, slot); };
    loop.Context = const_cast<void*>(static_cast<const void*>(std::addressof(Body)));
    RunLoop(loop, Count, MinChunk);
  }

  // Body(Index, Slot) for every index 0 .. Count - 1, as ForRange.
  template <class TBody>
  void For(int64_t Count, TBody&& Body, int64_t MinChunk = 1) {
    ForRange(
        Count,
        [&Body](int64_t b, int64_t e, int32_t slot) {
          for (int64_t i = b; i < e; ++i) Body(i, slot);
        },
        MinChunk);
  }

 private:
  friend class TTaskGroup;
  struct TLoop {
    void (*Run)(void*, int64_t, int64_t, int32_t) = nullptr;
    void* Context = nullptr;
    int64_t Count = 0, Chunk = 1;
    std::atomic<int64_t> Next{0};
    std::atomic<int32_t> NextSlot{1};
    std::atomic<bool> Failed{false};
    // Guarded by the pool's mutex:
    int32_t HelpersLeft = 0;  // helpers that may still join
    int32_t Active = 0;       // helpers inside the loop
    TLoop* Prev = nullptr;    // neighbours in the queue of loops that take helpers
    TLoop* NextQueued = nullptr;
    bool Queued = false;
    std::exception_ptr Error;
    std::condition_variable Done;
  };
  struct TTask {
    std::function<void()> Work;
    TTaskGroup* Group = nullptr;
  };

  void RunLoop(TLoop& Loop, int64_t Count, int64_t MinChunk);
  void WorkOn(TLoop& Loop, int32_t Slot);
  void Unqueue(TLoop& Loop);
  void WorkerMain(size_t Index);
  void RunTask(TTask& Task);

  std::mutex FLock;
  std::condition_variable FWake;
  TLoop* FFirstLoop = nullptr;  // loops wait in a list of their own, so that queuing allocates nothing
  TLoop* FLastLoop = nullptr;
  std::deque<TTask> FTasks;
  bool FStop = false;
  int32_t FSleeping = 0;  // workers waiting on FWake
  std::vector<std::unique_ptr<TScratchArena>> FArenas;
  std::vector<std::thread> FWorkers;
};

// Tasks run side by side on a pool and waited for together. Run and Wait belong to the thread
// that owns the group; the tasks themselves may start loops and groups of their own.
class TTaskGroup {
 public:
  explicit TTaskGroup(TWorkerPool& Pool = TWorkerPool::Instance()) : FPool(Pool) {}
  TTaskGroup(const TTaskGroup&) = delete;
  TTaskGroup& operator=(const TTaskGroup&) = delete;
  // Waits for what is still running; an exception not yet raised by Wait is dropped.
  ~TTaskGroup();
  void Run(std::function<void()> Task);
  // Runs queued tasks of this group on the calling thread, waits for those that others run, and
  // raises again the first exception of a task since the last Wait.
  void Wait();

 private:
  friend class TWorkerPool;
  void Finished(std::exception_ptr Error);  // with the pool's mutex held
  TWorkerPool& FPool;
  int64_t FPending = 0;  // guarded by the pool's mutex
  std::exception_ptr FError;
  std::condition_variable FDone;
};

// The program's parallel loops, on the program's pool.
inline int32_t ParallelWorkers(int64_t Count) {
  return TWorkerPool::Instance().Workers(Count);
}

// Body(Index, Slot), Slot in 0 .. ParallelWorkers(Count) - 1 (for per-thread buffers).
template <class TBody>
void ParallelFor(int64_t Count, TBody&& Body, int64_t MinChunk = 1) {
  TWorkerPool::Instance().For(Count, std::forward<TBody>(Body), MinChunk);
}

// Body(Begin, End, Slot) over consecutive pieces of 0 .. Count - 1.
template <class TBody>
void ParallelForRange(int64_t Count, TBody&& Body, int64_t MinChunk = 1) {
  TWorkerPool::Instance().ForRange(Count, std::forward<TBody>(Body), MinChunk);
}

}  // namespace vsk
