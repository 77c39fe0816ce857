#include "engine/AnalysisThread.h"

#include <exception>
#include <thread>

#include "devices/TCSPCInterface.h"
#include "engine/FiFoList.h"
#include "platform/TypeName.h"

namespace vsk {

// ---- completion ----

void TBlockCompletion::Begin(int32_t Workers) {
  std::lock_guard lock(FLock);
  FPending = Workers;
}

void TBlockCompletion::Done() {
  bool last = false;
  {
    std::lock_guard lock(FLock);
    last = --FPending == 0;
  }
  if (last) FChanged.notify_all();
}

bool TBlockCompletion::Wait(const std::atomic<bool>& Abort) {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return FPending <= 0 || Abort.load(); });
  return FPending <= 0;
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

void TBlockThreads::RestartWithNewBlock(PMemBlock ABlock) {
  {
    std::lock_guard lock(FLock);
    FFinished = false;
    FBlock = ABlock;
    FHasBlock = true;
  }
  FWake.notify_one();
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

void TBlockThreads::SetFinished() {
  FFinished = true;
  FFinished.notify_all();
  if (FCompletion) FCompletion->Done();
}

void TBlockThreads::Execute() {
  for (;;) {
    PMemBlock block = nullptr;
    {
      std::unique_lock lock(FLock);
      FWake.wait(lock, [this] { return FHasBlock || Terminated(); });
      if (Terminated()) {
        // A block handed over together with the end is given back unprocessed.
        if (FHasBlock) {
          FHasBlock = false;
          lock.unlock();
          SetFinished();
        }
        return;
      }
      FHasBlock = false;
      block = FBlock;
    }
    std::string error;
    try {
      if (!FAnalysis->GotBlock(block))
        error = FAnalysis->LastError().empty() ? "GotBlock failed" : FAnalysis->LastError();
    } catch (const std::exception& e) {
      error = ExceptionClassName(e) + " " + e.what();
    } catch (...) {
      error = "unknown exception";
    }
    if (!error.empty()) {
      FFailText = error;
      FFailed = true;
    }
    SetFinished();
    // A failed analysis takes no further blocks.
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
  PMemBlock block = nullptr;
  while (FFifo->GetNewReadBlock(block)) {
    FCompletion.Begin(static_cast<int32_t>(active.size()));
    for (TBlockThreads* w : active) w->RestartWithNewBlock(block);
    // A terminated thread leaves at once and keeps the block: its workers may still read it.
    if (!FCompletion.Wait(TerminatedFlag())) return;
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
    if (Terminated()) return;
    FFifo->ReadBlockFinished();
  }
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
