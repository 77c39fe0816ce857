#pragma once
// The analysis thread of a run and its block workers. The analysis thread takes each block from
// the FIFO and hands it to one worker thread per analysis; each worker works through its blocks
// in order, so the analyses run side by side, each on its own earlier blocks, up to a few blocks
// apart. A block goes back to the FIFO once every worker is done with it, the oldest first;
// after the last block every analysis finishes, all in parallel. A slow block of one analysis
// thus holds up the others only when they are that many blocks ahead.
//
// An analysis that fails (its GotBlock raises or returns false) is reported once, gets no
// further blocks and still finishes; the others go on until the FIFO ends.

#include <array>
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

// Counts, for each block handed out and not yet given back, the workers still busy with it.
// Blocks are numbered in the order they are handed out; at most kBlocks are open at once.
class TBlockCompletion {
 public:
  static constexpr int32_t kBlocks = 16;
  void Begin(int64_t Block, int32_t Workers);
  void Done(int64_t Block);
  bool IsDone(int64_t Block);
  // Waits until every worker is done with the block (true) or Abort is set (false); Wake
  // rechecks Abort.
  bool Wait(int64_t Block, const std::atomic<bool>& Abort);
  void Wake();

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::array<int32_t, kBlocks> FPending{};
};

// One worker: runs GotBlock of its analysis for every block it is given, in the order given.
class TBlockThreads : public TEngineThread {
 public:
  // The analysis is not owned. With a completion, the worker reports each finished block to it.
  explicit TBlockThreads(TBlockAnalysis* AAnalysis, TBlockCompletion* ACompletion = nullptr);
  ~TBlockThreads() override;

  // Hands the next block (number Seq of the completion) to the worker and wakes it. A worker
  // whose analysis failed, or that has ended, counts the block done at once.
  void RestartWithNewBlock(PMemBlock ABlock, int64_t Seq = 0);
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
  // The block is done; with FLock held, Empty tells whether none is left.
  void BlockDone(int64_t Seq);
  // Counts every waiting block done unprocessed (with FLock held).
  void DropQueued();

  struct TQueued {
    PMemBlock Block = nullptr;
    int64_t Seq = 0;
  };
  TBlockAnalysis* const FAnalysis;
  TBlockCompletion* const FCompletion;
  std::mutex FLock;
  std::condition_variable FWake;
  // The blocks waiting, in order (a ring of the completion's size).
  std::array<TQueued, TBlockCompletion::kBlocks> FQueue{};
  size_t FHead = 0, FCount = 0;
  bool FBusy = false;    // a block is being worked on
  bool FClosed = false;  // failed or ended: blocks are counted done at once
  std::atomic<bool> FFinished{true};
  std::atomic<bool> FFailed{false};
  std::string FFailText;
};

class TAnalysisThread : public TEngineThread {
 public:
  // Blocks the analyses may work on side by side at most (fewer in a small FIFO).
  static constexpr int64_t kBlocksAhead = 4;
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
