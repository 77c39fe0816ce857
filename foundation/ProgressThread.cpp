/*
 * Runs workers on their own threads and keeps them in one locked list until they are removed.
 * Starting puts a worker into the list, passes on a session end that has already come, launches it
 * and then notifies the listener. Ending is cooperative: flags are set, and the worker's own code
 * has to read them. Waiting and listener calls happen outside the list's lock, so a worker or a
 * listener may use the list meanwhile. The time estimate and its formatting are plain calculations
 * without shared state.
 */
#include "foundation/ProgressThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace vsk {
namespace {

struct TThreadList {
  std::mutex Lock;
  std::vector<std::shared_ptr<TProgressThread>> Threads;
  std::function<void()> OnAdded;
};

// Allocated once and not destroyed, so the list remains usable by threads and destructors that run
// during program exit.
TThreadList& List() {
  static TThreadList* list = new TThreadList;
  return *list;
}

std::atomic<uint64_t> GNextId{1};
std::atomic<bool> GSessionEnds{false};

}  // namespace

TProgressThread::TProgressThread(std::string title, bool withStopButton, int32_t openAfterSeconds)
    : FId(GNextId++), FProgBarTitle(std::move(title)), FWithStopBtn(withStopButton), FProgPnlOpenAfter(openAfterSeconds) {}

TProgressThread::~TProgressThread() {
  FTerminated = true;
  WaitFor();
}

void TProgressThread::DoAborted() {
  SetIsAborted(true);
  FTerminated = true;
}

void TProgressThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      // A worker's failure ends the worker, never the program.
    }
    // Reached after a failure too, so a worker that threw still counts as finished.
    FFinished = true;
  });
}

void TProgressThread::WaitFor() {
  // A thread cannot join itself, so a call from the worker's own code returns at once.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

uint64_t StartProgressThread(std::shared_ptr<TProgressThread> thread) {
  if (!thread) return 0;
  const uint64_t id = thread->Id();
  std::function<void()> added;
  {
    TThreadList& l = List();
    std::lock_guard lock(l.Lock);
    l.Threads.push_back(thread);
    added = l.OnAdded;
  }
  // Checked after the insertion, while the session end sets its flag before it copies the list.
  // Whichever comes first, the thread is either in that copy or sees the flag here.
  if (GSessionEnds.load()) thread->DoAborted();
  thread->Start();
  if (added) added();
  return id;
}

bool IsThreadInGlobalList(uint64_t id) {
  return FindProgressThread(id) != nullptr;
}

std::shared_ptr<TProgressThread> FindProgressThread(uint64_t id) {
  TThreadList& l = List();
  std::lock_guard lock(l.Lock);
  for (const auto& t : l.Threads)
    if (t->Id() == id) return t;
  return nullptr;
}

std::vector<std::shared_ptr<TProgressThread>> ProgressThreadList() {
  TThreadList& l = List();
  std::lock_guard lock(l.Lock);
  return l.Threads;
}

bool RemoveProgressThread(uint64_t id) {
  // Holds the reference beyond the locked block: the wait and a possible destructor run unlocked,
  // since a worker that asks the list for something while ending would otherwise deadlock.
  std::shared_ptr<TProgressThread> freed;
  {
    TThreadList& l = List();
    std::lock_guard lock(l.Lock);
    const auto it = std::find_if(l.Threads.begin(), l.Threads.end(), [id](const auto& t) { return t->Id() == id; });
    if (it == l.Threads.end()) return false;
    freed = std::move(*it);
    l.Threads.erase(it);
  }
  freed->WaitFor();
  return true;  // freed here unless an owner still holds a strong reference
}

void EndProgressThreadsForSessionEnd() {
  GSessionEnds = true;
  for (const std::shared_ptr<TProgressThread>& thread : ProgressThreadList())
    if (!thread->Finished()) thread->DoAborted();
}

bool SessionEnds() { return GSessionEnds.load(); }

void FreeAllProgressThreads() {
  std::vector<std::shared_ptr<TProgressThread>> threads;
  {
    TThreadList& l = List();
    std::lock_guard lock(l.Lock);
    threads.swap(l.Threads);
  }
  // Newest first, each waited for before the next is asked to end. The list is already empty, so
  // lookups by identifier fail from here on.
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    (*it)->DoAborted();
    (*it)->WaitFor();
  }
}

void SetOnProgressThreadAdded(std::function<void()> event) {
  TThreadList& l = List();
  std::lock_guard lock(l.Lock);
  l.OnAdded = std::move(event);
}

TProgressEstimate EstimateProgress(int64_t elapsedMs, int64_t pos, int64_t minV, int64_t maxV, int64_t lastTotal) {
  TProgressEstimate e;
  e.Run = elapsedMs / 1000;
  const int64_t done = pos - minV;
  // Nothing done yet or an empty range gives no rate, so the last total is kept.
  if (done <= 0 || maxV <= minV) {
    e.Total = lastTotal;
    e.ToGo = std::clamp<int64_t>(lastTotal - e.Run, 0, 2147483647);
    return e;
  }
  // After 10000 ms at position 25 of 0 to 100 the raw total is 40 s. With a last total of 50 the
  // smoothed one is 0.9 * 50 + 0.1 * 40 = 49, which leaves 39 s to go.
  double total = std::nearbyint(elapsedMs / 1000.0 / static_cast<double>(done) * static_cast<double>(maxV - minV));
  if (lastTotal != 0) total = std::nearbyint(0.9 * static_cast<double>(lastTotal) + 0.1 * total);
  // The cap lies just below the int64_t maximum, which keeps the conversion defined.
  e.Total = static_cast<int64_t>(std::min(total, 9.2e18));
  e.ToGo = static_cast<int64_t>(std::clamp(std::nearbyint(total - static_cast<double>(e.Run)), 0.0, 2147483647.0));
  return e;
}

// 3725 seconds give "1:02:05"; negative input gives "0:00:00".
std::string FormatHMS(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace vsk
