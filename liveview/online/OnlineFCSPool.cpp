#include "liveview/online/OnlineFCSPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "liveview/online/OnlineFCSFit.h"

namespace vsk {

using namespace onlinefcs;

namespace {

struct TOnlineFCSThread {
  int32_t ThreadNum = 0;
  PPseudoPixel Data = nullptr;
  int32_t Chunks = 0;
  int32_t Held = 0;  // the slices of Data's chain this job holds a reference on
  TOnlineFCSResult* FOFR = nullptr;
  bool Event = false;
  bool Terminated = false;
  std::condition_variable Wake;
  TCorrelationScratch Heap;
  std::thread Thread;
};

struct TPool {
  std::mutex Lock;
  std::condition_variable Freed;
  std::vector<std::unique_ptr<TOnlineFCSThread>> All;
  std::deque<TOnlineFCSThread*> Idle;
  std::vector<TOnlineFCSThread*> Busy;
  int32_t JobCounter = 0;
  bool Started = false;
  ~TPool() { Stop(); }
  void Stop();
};

TPool& Pool() {
  static TPool pool;
  return pool;
}

std::mutex GLogLock;
TFCSLogCallback GLog;

void ReleaseJob(TOnlineFCSThread& w) {
  PPseudoPixel p = w.Data;
  for (int32_t k = 0; k < w.Held && p; ++k) {
    PPseudoPixel next = p->NextPseudopixel;
    ReleasePseudoPixel(p);
    p = next;
  }
  w.Data = nullptr;
  w.Held = 0;
}

void Execute(TOnlineFCSThread& w) {
  TPool& pool = Pool();
  for (;;) {
    std::unique_lock lock(pool.Lock);
    w.Wake.wait(lock, [&] { return w.Event; });
    w.Event = false;
    if (w.Terminated) return;
    const int32_t num = w.ThreadNum;
    lock.unlock();
    FCSLog(gsDebug, "Start Online FCS Thread " + std::to_string(num));
    try {
      if (w.Data && w.FOFR) {
        DoFLCSCorrelate(w.Heap, w.Data, w.Chunks, num, *w.FOFR);
        if (w.FOFR->DoFit) DoFit(*w.FOFR);
      }
    } catch (const std::exception& e) {
      FCSLog(gsError, "Online FCS Thread " + std::to_string(num) + " Correlate Exception: exception " + e.what() +
                          " stack \r\n");
    }
    if (w.FOFR) w.FOFR->JobsFinished.fetch_add(1, std::memory_order_acq_rel);
    try {
      // The staged records keep their room for the next job (a shrink to their size made every
      // job whose stream grew by a photon take fresh memory and fault in all of its pages).
      ReleaseJob(w);
    } catch (const std::exception& e) {
      FCSLog(gsError, "Online FCS Thread " + std::to_string(num) + " Cleanup Exception: exception " + e.what());
    }
    FCSLog(gsDebug, "End Online FCS Thread " + std::to_string(num));
    lock.lock();
    std::erase(pool.Busy, &w);
    pool.Idle.push_back(&w);
    pool.Freed.notify_all();
    lock.unlock();
    FCSLog(gsDebug, "Ended Online FCS Thread " + std::to_string(num));
  }
}

void StartLocked(TPool& pool, int32_t count) {
  const int32_t first = static_cast<int32_t>(pool.All.size());
  for (int32_t i = 1; i <= count; ++i) {
    auto w = std::make_unique<TOnlineFCSThread>();
    w->ThreadNum = first + i;
    TOnlineFCSThread* raw = w.get();
    pool.Idle.push_back(raw);
    pool.All.push_back(std::move(w));
    raw->Thread = std::thread([raw] { Execute(*raw); });
  }
  pool.Started = true;
}

void EnsureStarted(TPool& pool) {
  if (!pool.Started) StartLocked(pool, 10);
}

void TPool::Stop() {
  std::vector<std::unique_ptr<TOnlineFCSThread>> workers;
  {
    std::lock_guard lock(Lock);
    for (auto& w : All) {
      w->Terminated = true;
      w->Event = true;
      w->Wake.notify_all();
    }
    workers.swap(All);
    Idle.clear();
    Busy.clear();
    Started = false;
  }
  // A worker busy with a job ends it first and then sees its termination.
  for (auto& w : workers)
    if (w->Thread.joinable()) w->Thread.join();
}

}  // namespace

void InitThreads(int32_t Count) {
  TPool& pool = Pool();
  std::lock_guard lock(pool.Lock);
  StartLocked(pool, std::max(Count, 0));
}

void StartThread(PPseudoPixel Data, int32_t Chunks, TOnlineFCSResult* OFR) {
  // The references are taken here, on the tracer's thread, while the chain cannot change.
  int32_t held = 0;
  for (PPseudoPixel p = Data; p && held < Chunks; p = p->NextPseudopixel, ++held) AcquirePseudoPixel(p);
  if (OFR) {
    // A job of an earlier tick still running: this tick's job starts behind.
    const int64_t handed = OFR->JobsHanded.fetch_add(1, std::memory_order_acq_rel);
    if (OFR->JobsFinished.load(std::memory_order_acquire) < handed)
      OFR->TicksBehind.fetch_add(1, std::memory_order_relaxed);
  }
  TPool& pool = Pool();
  std::unique_lock lock(pool.Lock);
  EnsureStarted(pool);
  while (pool.Idle.empty()) {
    if (OFR && OFR->FCSFitGPU) OFR->FCSFitGPU->IsOverloadedShutDown.store(true);
    pool.Freed.wait_for(lock, std::chrono::milliseconds(1));
    EnsureStarted(pool);
  }
  // The worker freed last: its scratch and kernel are warm and its stream buffers already faulted
  // in, where one idle longest would touch fresh pages for a job's streams.
  TOnlineFCSThread* w = pool.Idle.back();
  pool.Idle.pop_back();
  pool.Busy.push_back(w);
  w->ThreadNum = pool.JobCounter;
  pool.JobCounter = pool.JobCounter == INT32_MAX ? 0 : pool.JobCounter + 1;
  w->Data = Data;
  w->Chunks = Chunks;
  w->Held = held;
  w->FOFR = OFR;
  w->Event = true;
  w->Wake.notify_all();
}

bool AllThreadsFinished() {
  TPool& pool = Pool();
  std::lock_guard lock(pool.Lock);
  return pool.Busy.empty();
}

void TerminateThreads() { Pool().Stop(); }

int32_t PoolThreadCount() {
  TPool& pool = Pool();
  std::lock_guard lock(pool.Lock);
  EnsureStarted(pool);
  return static_cast<int32_t>(pool.All.size());
}

void SetOnFCSLog(TFCSLogCallback Callback) {
  std::lock_guard lock(GLogLock);
  GLog = std::move(Callback);
}

void FCSLog(TGPUSeverity Severity, const std::string& Text) {
  TFCSLogCallback cb;
  {
    std::lock_guard lock(GLogLock);
    cb = GLog;
  }
  if (cb) cb(Severity, Text);
}

}  // namespace vsk
