#include "engine/AnalysisThread.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "devices/TCSPCInterface.h"
#include "engine/FiFoList.h"
#include "platform/TypeName.h"

namespace vsk {

// ---- completion ----

void TBlockCompletion::Begin(int64_t Block, int32_t Workers) {
  std::lock_guard lock(FLock);
  FPending[static_cast<size_t>(Block % kBlocks)] = Workers;
}

void TBlockCompletion::Done(int64_t Block) {
  bool last = false;
  {
    std::lock_guard lock(FLock);
    last = --FPending[static_cast<size_t>(Block % kBlocks)] == 0;
  }
  if (last) FChanged.notify_all();
}

bool TBlockCompletion::IsDone(int64_t Block) {
  std::lock_guard lock(FLock);
  return FPending[static_cast<size_t>(Block % kBlocks)] <= 0;
}

bool TBlockCompletion::Wait(int64_t Block, const std::atomic<bool>& Abort) {
  std::unique_lock lock(FLock);
  int32_t& pending = FPending[static_cast<size_t>(Block % kBlocks)];
  FChanged.wait(lock, [&] { return pending <= 0 || Abort.load(); });
  return pending <= 0;
}

void TBlockCompletion::Wake() {
  { std::lock_guard lock(FLock); }
  FChanged.notify_all();
}

// ---- worker ----

TBlockThreads::TBlockThreads(TBlockAnalysis* AAnalysis, TBlockCompletion* ACompletion)
    : TEngineThread("TBlockThread " + ClassNameOf(*AAnalysis), "TBlockThreads"),
      FAnalysis(AAnalysis),
      FCompletion(ACompletion) {}

TBlockThreads::~TBlockThreads() {
  TerminateAndWait();
}

void TBlockThreads::RestartWithNewBlock(PMemBlock ABlock, int64_t Seq) {
  {
    std::lock_guard lock(FLock);
    if (!FClosed && FCount < FQueue.size()) {
      FFinished = false;
      FQueue[(FHead + FCount) % FQueue.size()] = {ABlock, Seq};
      ++FCount;
      FWake.notify_one();
      return;
    }
  }
  // A worker that takes no more blocks is done with this one at once.
  if (FCompletion) FCompletion->Done(Seq);
}

void TBlockThreads::WaitFinished() const {
  while (!FFinished.load()) FFinished.wait(false);
}

void TBlockThreads::TerminatedSet() {
  { std::lock_guard lock(FLock); }
  FWake.notify_one();
  // A worker that never ran has nothing to stop (and its analysis may be gone already).
  if (Started()) FAnalysis->SetStopped();
}

void TBlockThreads::DropQueued() {
  while (FCount > 0) {
    const int64_t seq = FQueue[FHead].Seq;
    FHead = (FHead + 1) % FQueue.size();
    --FCount;
    if (FCompletion) FCompletion->Done(seq);
  }
}

void TBlockThreads::BlockDone(int64_t Seq) {
  if (FCount == 0 && !FBusy) {
    FFinished = true;
    FFinished.notify_all();
  }
  if (FCompletion) FCompletion->Done(Seq);
}

void TBlockThreads::Execute() {
  for (;;) {
    TQueued item;
    {
      std::unique_lock lock(FLock);
      FWake.wait(lock, [this] { return FCount > 0 || Terminated(); });
      if (Terminated()) {
        // Blocks handed over together with the end are given back unprocessed.
        FClosed = true;
        DropQueued();
        FFinished = true;
        FFinished.notify_all();
        return;
      }
      item = FQueue[FHead];
      FHead = (FHead + 1) % FQueue.size();
      --FCount;
      FBusy = true;
    }
    std::string error;
    try {
      if (!FAnalysis->GotBlock(item.Block))
        error = FAnalysis->LastError().empty() ? "GotBlock failed" : FAnalysis->LastError();
    } catch (const std::exception& e) {
      error = ExceptionClassName(e) + " " + e.what();
    } catch (...) {
      error = "unknown exception";
    }
    std::lock_guard lock(FLock);
    FBusy = false;
    if (!error.empty()) {
      FFailText = error;
      FFailed = true;
      // A failed analysis takes no further blocks.
      FClosed = true;
      DropQueued();
    }
    BlockDone(item.Seq);
    if (!error.empty()) return;
  }
}

// ---- analysis thread ----

TAnalysisThread::TAnalysisThread(TFiFoList* AFifo)
    : TEngineThread("Measurement Analysis Thread", "TAnalysisThread"), FFifo(AFifo) {}

TAnalysisThread::~TAnalysisThread() {
  TerminateAndWait();
}

void TAnalysisThread::AddAnalysis(TBlockAnalysis* ANewAnalysis) {
  if (!ANewAnalysis || Started()) return;
  FListOfAnalysis.push_back(ANewAnalysis);
  FThreads.push_back(std::make_unique<TBlockThreads>(ANewAnalysis, &FCompletion));
}

TBlockAnalysis* TAnalysisThread::GetAnalysis(int32_t Idx) const {
  return Idx >= 0 && Idx < GetAnalysisCount() ? FListOfAnalysis[Idx] : nullptr;
}

void TAnalysisThread::TerminatedSet() {
  FCompletion.Wake();
}

void TAnalysisThread::Execute() {
  try {
    BlockLoop();
    // The recorded reason; a run that ended without one ended by itself, or was cut off.
    int32_t reason = FFifo->StopReason();
    if (reason == srNone) reason = Terminated() ? srForcedStop : srEnded;
    FinishAll(reason);
  } catch (const std::exception& e) {
    TCSPCLogOut(tsError, "TAnalysisThread: " + std::string(e.what()));
  }
  // Teardown: every worker wakes, marks its analysis stopped and ends.
  for (auto& w : FThreads) w->Terminate();
  {
    std::lock_guard lock(FErrorLock);
    for (auto& w : FThreads) w->WaitFor();
  }
  Terminate();
}

void TAnalysisThread::BlockLoop() {
  std::vector<TBlockThreads*> active;
  for (auto& w : FThreads) {
    w->Start();
    active.push_back(w.get());
  }
  // How many blocks the analyses may work on side by side: the producer must keep a block of
  // its own and room to publish one.
  const int64_t ahead = std::clamp<int64_t>(FFifo->NumBlocks() - 2, 1, kBlocksAhead);
  std::array<PMemBlock, TBlockCompletion::kBlocks> lent{};
  int64_t next = 0, oldest = 0;
  // Gives the oldest block back once every analysis is done with it; false when the thread was
  // terminated (it keeps its blocks then: workers may still read them).
  auto giveBack = [&]() {
    const PMemBlock block = lent[static_cast<size_t>(oldest % TBlockCompletion::kBlocks)];
    FBlocks.fetch_add(1, std::memory_order_relaxed);
    FRecords.fetch_add(block->Size, std::memory_order_relaxed);
    for (size_t i = 0; i < active.size();) {
      if (active[i]->Failed()) {
        ReportFailure(*active[i]);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (Terminated()) return false;
    FFifo->ReadBlockFinished();
    ++oldest;
    return true;
  };
  for (;;) {
    while (oldest < next && FCompletion.IsDone(oldest))
      if (!giveBack()) return;
    if (next - oldest >= ahead) {
      if (!FCompletion.Wait(oldest, TerminatedFlag()) || !giveBack()) return;
      continue;
    }
    PMemBlock block = nullptr;
    if (!FFifo->GetNewReadBlock(block)) break;
    lent[static_cast<size_t>(next % TBlockCompletion::kBlocks)] = block;
    FCompletion.Begin(next, static_cast<int32_t>(active.size()));
    for (TBlockThreads* w : active) w->RestartWithNewBlock(block, next);
    ++next;
  }
  while (oldest < next)
    if (!FCompletion.Wait(oldest, TerminatedFlag()) || !giveBack()) return;
}

void TAnalysisThread::ReportFailure(TBlockThreads& Worker) {
  const std::string error = ClassNameOf(*Worker.Analysis()) + ": " + Worker.FailText();
  TCSPCLogOut(tsError, "Analysis Thread: analysis failed, " + error);
  FFifo->RecordStop(srAnalysisError, error);
  if (OnAnalysisError) OnAnalysisError(*Worker.Analysis(), error);
}

void TAnalysisThread::FinishAll(int32_t StopReason) {
  // An analysis finishes only once its worker has given up its block (after a forced stop it
  // may still be inside GotBlock, and is asked to return early).
  auto finish = [StopReason](TBlockAnalysis* analysis, TBlockThreads* worker) {
    if (!worker->FinishedProp()) {
      analysis->SetStopped();
      worker->WaitFinished();
    }
    try {
      analysis->FinishRecording(StopReason);
    } catch (const std::exception& e) {
      TCSPCLogOut(tsError,
                  ClassNameOf(*analysis) + ": FinishRecording " + ExceptionClassName(e) + " " + e.what());
    } catch (...) {
      TCSPCLogOut(tsError, ClassNameOf(*analysis) + ": FinishRecording unknown exception");
    }
  };
  if (FListOfAnalysis.size() == 1) {
    finish(FListOfAnalysis[0], FThreads[0].get());
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(FListOfAnalysis.size());
  for (size_t i = 0; i < FListOfAnalysis.size(); ++i)
    pool.emplace_back(finish, FListOfAnalysis[i], FThreads[i].get());
  for (std::thread& t : pool) t.join();
}

void TAnalysisThread::WhoIsStillRunning() {
  std::unique_lock lock(FErrorLock, std::try_to_lock);
  if (!lock.owns_lock())
    TCSPCLogOut(tsWarn, "Analysis Thread: Cannot lock Threads, currently destroying, Trying without");
  try {
    TCSPCLogOut(tsWarn, "Analysis Thread: List of threads still running");
    // The workers live as long as this object, so the list can be read without the lock.
    for (size_t i = 0; i < FThreads.size(); ++i) {
      if (FThreads[i]->FinishedProp()) continue;
      TCSPCLogOut(tsWarn, "Analysis Thread: " + std::to_string(i) +
                              " Thread still running: " + ClassNameOf(*FListOfAnalysis[i]));
    }
    TCSPCLogOut(tsWarn, "Analysis Thread: End of List");
  } catch (const std::exception& e) {
    TCSPCLogOut(tsWarn, "Analysis Thread: Exception on \"Who Is Still running\" " + ExceptionClassName(e) +
                            " " + e.what());
  }
}

}  // namespace vsk
