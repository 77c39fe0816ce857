#pragma once
// The analysis thread of a run and its block workers. The analysis thread takes each block from
// the FIFO, hands it to one worker thread per analysis at once, waits until every worker is
// done, and only then gives the block back; after the last block every analysis finishes, all
// in parallel. Each analysis thus runs on its own thread, and a block costs as long as its
// slowest analysis takes.
//
// An analysis that fails (its GotBlock raises or returns false) is reported once, gets no
// further blocks and still finishes; the others go on until the FIFO ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/BlockAnalysis.h"
#include "engine/EngineThread.h"

namespace vsk {

class TFiFoList;

// Counts the workers still busy with the current block.
class TBlockCompletion {
 public:
  void Begin(int32_t Workers);
  void Done();
  // Waits until every worker is done (true) or Abort is set (false); Wake rechecks Abort.
  bool Wait(const std::atomic<bool>& Abort);
  void Wake();

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int32_t FPending = 0;
};

// One worker: runs GotBlock of its analysis for every block it is given.
class TBlockThreads : public TEngineThread {
 public:
  // The analysis is not owned. With a completion, the worker reports each finished block to it.
  explicit TBlockThreads(TBlockAnalysis* AAnalysis, TBlockCompletion* ACompletion = nullptr);
  ~TBlockThreads() override;

  // Hands the next block to the worker and wakes it.
  void RestartWithNewBlock(PMemBlock ABlock);
  // True while the worker holds no block (also before the first one).
  bool FinishedProp() const { return FFinished.load(); }
  // Waits until the worker holds no block.
  void WaitFinished() const;
  // The worker's analysis failed on a block; the worker has ended.
  bool Failed() const { return FFailed.load(); }
  // Why; read it once Failed() is true.
  const std::string& FailText() const { return FFailText; }
  TBlockAnalysis* Analysis() const { return FAnalysis; }

 protected:
  void Execute() override;
  // Wakes the worker and marks its analysis stopped.
  void TerminatedSet() override;

 private:
  void SetFinished();

  TBlockAnalysis* const FAnalysis;
  TBlockCompletion* const FCompletion;
  std::mutex FLock;
  std::condition_variable FWake;
  PMemBlock FBlock = nullptr;
  bool FHasBlock = false;
  std::atomic<bool> FFinished{true};
  std::atomic<bool> FFailed{false};
  std::string FFailText;
};

class TAnalysisThread : public TEngineThread {
 public:
  // The FIFO is not owned and must outlive the thread. Created suspended.
  explicit TAnalysisThread(TFiFoList* AFifo);
  ~TAnalysisThread() override;

  // Appends an analysis (not owned; it must outlive a started thread); only before Start.
  void AddAnalysis(TBlockAnalysis* ANewAnalysis);
  // Null for an index outside the list.
  TBlockAnalysis* GetAnalysis(int32_t Idx) const;
  TBlockAnalysis* Analysis(int32_t Idx) const { return GetAnalysis(Idx); }
  int32_t GetAnalysisCount() const { return static_cast<int32_t>(FListOfAnalysis.size()); }
  int32_t AnalysisCount() const { return GetAnalysisCount(); }
  // Logs the analyses whose worker still holds a block (for a run that does not end).
  void WhoIsStillRunning();

  int64_t BlocksProcessed() const { return FBlocks.load(); }
  int64_t RecordsProcessed() const { return FRecords.load(); }

  // Called on the analysis thread once per failed analysis, after the failure was logged and
  // recorded as the run's stop reason; the measurement ends the run there.
  std::function<void(TBlockAnalysis& Analysis, const std::string& Error)> OnAnalysisError;

 protected:
  void Execute() override;
  // Wakes the wait for the workers.
  void TerminatedSet() override;

 private:
  void BlockLoop();
  void ReportFailure(TBlockThreads& Worker);
  void FinishAll(int32_t StopReason);

  TFiFoList* const FFifo;
  std::vector<TBlockAnalysis*> FListOfAnalysis;
  // One worker per analysis, alive as long as this object (joined at the end of Execute).
  std::vector<std::unique_ptr<TBlockThreads>> FThreads;
  TBlockCompletion FCompletion;
  std::mutex FErrorLock;
  std::atomic<int64_t> FBlocks{0};
  std::atomic<int64_t> FRecords{0};
};

}  // namespace vsk
