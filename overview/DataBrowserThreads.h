#pragma once
// The data browser's workers: load threads that fill the items of the folder shown (pictures
// first, then times, ratings and named values) and the one search thread that walks a folder
// tree and tests every measurement folder. Each reaches the window only through a call queue
// that the GUI thread drains, also while it waits for a worker, and each is cancelled by a flag
// polled between items and directory entries.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "overview/FolderEntries.h"
#include "overview/SearchParams.h"

namespace vsk {

class TBrowserThread;

// Calls that workers run on the GUI thread, each waited for by its worker.
class TSyncQueue {
 public:
  TSyncQueue() = default;
  TSyncQueue(const TSyncQueue&) = delete;
  TSyncQueue& operator=(const TSyncQueue&) = delete;

  // Told (on the worker's thread) that a call waits: the owner makes the GUI thread drain.
  std::function<void()> OnPending;
  // Worker side: runs `Call` on the GUI thread and returns once it ran.
  void Synchronize(std::function<void()> Call);
  // GUI thread: runs the calls that wait, in order.
  void Drain();
  // GUI thread: runs the workers' calls until the thread has ended, then joins it.
  void WaitFor(TBrowserThread& Thread);

 private:
  friend class TBrowserThread;
  struct TCall {
    std::function<void()> Run;
    bool Done = false;
  };
  void ThreadEnded();
  bool RunOne(std::unique_lock<std::mutex>& Lock);

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TCall*> FCalls;
};

// A worker of a window: started once, cancelled cooperatively, joined by its owner.
class TBrowserThread {
 public:
  explicit TBrowserThread(TSyncQueue& Queue) : FQueue(Queue) {}
  virtual ~TBrowserThread();
  TBrowserThread(const TBrowserThread&) = delete;
  TBrowserThread& operator=(const TBrowserThread&) = delete;

  void Start();
  void Terminate() { FTerminated.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return FTerminated.load(std::memory_order_relaxed); }
  bool Ended() const { return FEnded.load(std::memory_order_acquire); }
  // GUI thread: waits while draining the queue (so the worker's pending calls run).
  void WaitFor() { FQueue.WaitFor(*this); }

 protected:
  virtual void Execute() = 0;
  virtual const char* ClassName() const = 0;
  void Synchronize(std::function<void()> Call) { FQueue.Synchronize(std::move(Call)); }

 private:
  friend class TSyncQueue;
  void Join();

  TSyncQueue& FQueue;
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FEnded{false};
};

// How many items each load thread of a folder of `Count` items takes, in list order.
std::vector<int32_t> LoadThreadShares(int32_t Count);

class TLoadEntriesThread : public TBrowserThread {
 public:
  using TBrowserThread::TBrowserThread;
  TNameList AddInfo;
  std::vector<TFolderEntry*> ToInspect;  // the window's items, owned there
  std::function<void(TLoadEntriesThread*)> OnImagesDone;
  std::function<void(TLoadEntriesThread*)> OnFinished;

 protected:
  void Execute() override;
  const char* ClassName() const override { return "TLoadEntriesThread"; }
};

class TSearchThread : public TBrowserThread {
 public:
  using TBrowserThread::TBrowserThread;
  void AddSearchParam(std::string Parameter, TRelation Relation, TSearchParamType ValueType, TVarValue Value);
  const std::vector<TSearchParam>& SearchParams() const { return FSearchParams; }

  // Reads one measurement folder (rating -2, the value "Name") and tests it.
  bool CheckMeasurementFolder(TFolderEntry& Entry);

  std::string BaseFolder;
  // On the GUI thread: a hit handed over, or null as the heartbeat.
  std::function<void(std::unique_ptr<TFolderEntry>)> OnResult;
  std::function<void(const std::string&)> OnFolder;
  // On the GUI thread, when the walk has ended by itself.
  std::function<void(TSearchThread*)> OnFinish;
  // The tick count (ms); tests may replace it.
  std::function<uint32_t()> TickCount;

 protected:
  void Execute() override;
  const char* ClassName() const override { return "TSearchThread"; }

 private:
  void SearchInFolder(const std::string& Folder);
  void HandOver(std::unique_ptr<TFolderEntry> Found);
  uint32_t Now() const;

  std::vector<TSearchParam> FSearchParams;
  uint32_t LastUpdate = 0;
  std::string FolderName;
  // Folders walked, by device and inode: a link or bind mount that leads back ends there.
  std::set<std::pair<uint64_t, uint64_t>> FVisited;
};

// The folder being searched as the panel shows it: up to 50 characters whole and left-aligned,
// longer ones as "..." and the last 51 characters, right-aligned.
std::string SearchFolderText(const std::string& Folder, bool& RightAligned);

// The steady tick count in milliseconds.
uint32_t BrowserTickCount();

}  // namespace vsk
