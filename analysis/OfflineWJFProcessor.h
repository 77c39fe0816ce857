#pragma once
// Re-runs a stored time-tagged photon file (".wjf") through block analyses after the
// measurement, exactly as the engine feeds them during an acquisition: the file's header tags
// through SetHeaderValue, PrepareRecording, one GotBlock per chunk of raw records (at most
// 26,214,400) and FinishRecording with stop reason 1. A worker thread reads the chunks and
// gives each analysis a block worker of its own, so all analyses work on the same chunk side by
// side; the next chunk is read once every analysis is done with it.
//
// The caller (the GUI thread) prepares, starts, polls and stops; FinishProc runs on the worker
// after the last record, SyncProc and the termination notification on the caller's thread. The
// caller's waits for the worker serve SyncProc, so none of them dead-locks with it, and an
// analysis's failure ends the run with its text in LastError instead of leaving its thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/OwnerThreadCalls.h"
#include "data/HeaderEntries.h"
#include "engine/AnalysisThread.h"
#include "engine/BlockAnalysis.h"
#include "engine/EngineThread.h"

namespace vsk {

class TOfflineWJFProcessor;
class TPIEMaker;
class TVMRWJFFile;

// The worker of one run.
class TOfflineWJFProcThread : public TEngineThread {
 public:
  TOfflineWJFProcThread(TVMRWJFFile* AWJF, TOwnerThreadCalls& ACalls, size_t AChunkRecords);
  ~TOfflineWJFProcThread() override;

  void AddAnalysis(TBlockAnalysis* ANewAnalysis) { FListOfAnalyses.push_back(ANewAnalysis); }
  TBlockAnalysis* GetAnalysis(int32_t Idx) const;
  TBlockAnalysis* Analysis(int32_t Idx) const { return GetAnalysis(Idx); }
  int32_t GetAnalysisCount() const { return static_cast<int32_t>(FListOfAnalyses.size()); }
  int32_t AnalysisCount() const { return GetAnalysisCount(); }

  int32_t GetPercentDone() const { return FPercentDone.load(); }
  int32_t PercentDone() const { return GetPercentDone(); }
  void SetPercentDone(int32_t Value) { FPercentDone.exchange(Value); }
  // True from the start until the records are processed and the notifications ran.
  bool GetIsRunning() const { return FIsRunning.load(); }
  // True while SyncProc runs on the caller's thread.
  bool Synchronizing() const { return FSynchronizing.load(); }
  // The error of the run; read it once the worker is no longer running.
  const std::string& LastError() const { return FLastError; }

  void SetHeader(const THeaderEntries* Header) { FHeader = Header; }
  const THeaderEntries* HeaderEntries() const { return FHeader; }
  // Records handed to the analyses so far (for tests and progress).
  int64_t RecordsProcessed() const { return FRecords.load(); }
  int64_t ChunksProcessed() const { return FChunks.load(); }

  void StartRun();

  std::function<void(TOfflineWJFProcThread* Sender)> FinishProc;
  std::function<void()> SyncProc;
  std::function<void(TOfflineWJFProcThread* Sender)> OnTerminate;

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void Process();
  bool FinishAll();

  TVMRWJFFile* const FWJF;
  TOwnerThreadCalls& FCalls;
  const size_t FChunkRecords;
  std::vector<TBlockAnalysis*> FListOfAnalyses;
  const THeaderEntries* FHeader = nullptr;
  std::atomic<bool> FIsRunning{false};
  std::atomic<bool> FSynchronizing{false};
  std::atomic<int32_t> FPercentDone{0};
  std::atomic<int64_t> FRecords{0};
  std::atomic<int64_t> FChunks{0};
  std::string FLastError;
  TBlockCompletion FCompletion;
};

class TOfflineWJFProcessor {
 public:
  using TNotifyEvent = std::function<void(TOfflineWJFProcessor* Sender)>;

  TOfflineWJFProcessor();
  // Stops a run that still goes on (with force), then frees the analyses.
  virtual ~TOfflineWJFProcessor();
  TOfflineWJFProcessor(const TOfflineWJFProcessor&) = delete;
  TOfflineWJFProcessor& operator=(const TOfflineWJFProcessor&) = delete;

  // What the worker calls; subclasses override them.
  virtual void OfflWJFFinish(void* Sender);
  virtual void OfflWJFSync();
  virtual void OfflWJFTerminate(void* Sender);

  TVMRWJFFile* GetWJF() const { return FWJF; }
  TVMRWJFFile* WJF() const { return GetWJF(); }
  // Sets the file and WJFFilename from the catalog's folder and the object's file name.
  virtual void SetWJF(TVMRWJFFile* Value);
  const std::string& WJFFilename() const { return FWJFFilename; }

  // The processor owns the analysis from now on.
  TBlockAnalysis* AddAna(std::unique_ptr<TBlockAnalysis> ABlockAna);
  int32_t AnaCount() const { return static_cast<int32_t>(FAnaList.size()); }
  // Ends a run (with force) and frees the analyses, for a processor that sets up new ones for
  // its next run.
  void ClearAnalyses();

  bool PrepareProcessing() { return DoPrepareProcessing(); }
  bool StartProcessing() { return DoStartProcessing(); }
  // Without ForceStop waits until the whole file is processed; with it the run ends after the
  // current chunk. Called from inside SyncProc it returns at once and the worker is freed later.
  virtual void StopProcessing(bool ForceStop);
  void ClearProcessing();

  bool GetIsRunning() const;
  bool IsRunning() const { return GetIsRunning(); }
  int32_t GetPercentDone() const;
  int32_t PercentDone() const { return GetPercentDone(); }
  bool PrepareDone() const { return FPrepareDone; }
  // The reason of the last failed preparation or start, or of a run that ended with an error.
  std::string LastError() const;
  TOfflineWJFProcThread* ProcThread() const { return FProcThread.get(); }

  // Set from outside (not owned); without one the processor's own is loaded from the file.
  TPIEMaker* PIEMaker() const { return FPIEMaker; }
  void SetPIEMaker(TPIEMaker* Value) { FPIEMaker = Value; }

  // The records per chunk; the stored files are read in chunks of 26,214,400.
  size_t ChunkRecords() const { return FChunkRecords; }
  void SetChunkRecords(size_t Value) { FChunkRecords = Value == 0 ? 1 : Value; }

  TNotifyEvent FinishProc;
  std::function<void()> SyncProc;
  TNotifyEvent OnTerminateProcThread;
  TNotifyEvent OnWaitForStop;

 protected:
  virtual bool DoPrepareProcessing();
  virtual bool DoStartProcessing();
  TOwnerThreadCalls& Calls() { return FCalls; }

 private:
  // Waits for the worker's end, serving its calls, and frees it (and the header).
  void ReleaseWorker();

  TOwnerThreadCalls FCalls;
  TVMRWJFFile* FWJF = nullptr;
  std::unique_ptr<TPIEMaker> FInternPIEMaker;
  TPIEMaker* FPIEMaker = nullptr;
  std::unique_ptr<TOfflineWJFProcThread> FProcThread;
  // A worker stopped from inside its own SyncProc, freed at the next chance.
  std::unique_ptr<TOfflineWJFProcThread> FRetiredThread;
  bool FPrepareDone = false;
  std::string FLastError;
  std::unique_ptr<THeaderEntries> MyHeaderEntries;
  std::string FWJFFilename;
  std::vector<std::unique_ptr<TBlockAnalysis>> FAnaList;
  size_t FChunkRecords;
};

}  // namespace vsk
