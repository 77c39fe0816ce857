#include "analysis/OfflineWJFProcessor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "data/WJFRecordFile.h"
#include "engine/PIEMaker.h"
#include "foundation/WorkerPool.h"
#include "platform/TypeName.h"

namespace vsk {

namespace {

// "ClassName: text" of a failure that leaves an analysis's call.
std::string FailureText(const TBlockAnalysis& analysis, const std::string& what) {
  return ClassNameOf(analysis) + ": " + what;
}

std::string ExceptionText(const std::exception& e) {
  return ExceptionClassName(e) + " " + e.what();
}

}  // namespace

// ---- worker ----

TOfflineWJFProcThread::TOfflineWJFProcThread(TVMRWJFFile* AWJF, TOwnerThreadCalls& ACalls, size_t AChunkRecords)
    : TEngineThread("Offline WJF Processing Thread", "TOfflineWJFProcThread"),
      FWJF(AWJF),
      FCalls(ACalls),
      FChunkRecords(std::max<size_t>(AChunkRecords, 1)) {}

TOfflineWJFProcThread::~TOfflineWJFProcThread() {
  TerminateAndWait();
}

TBlockAnalysis* TOfflineWJFProcThread::GetAnalysis(int32_t Idx) const {
  return Idx >= 0 && Idx < GetAnalysisCount() ? FListOfAnalyses[static_cast<size_t>(Idx)] : nullptr;
}

void TOfflineWJFProcThread::StartRun() {
  // Running from the start on, so a poll right after the start never sees a finished run.
  FIsRunning = true;
  Start();
}

void TOfflineWJFProcThread::TerminatedSet() {
  FCompletion.Wake();
  FCalls.Wake();
}

void TOfflineWJFProcThread::Execute() {
  SetPercentDone(0);
  bool finished = false;
  try {
    if (!FHeader) {
      FLastError = "Cannot process .wjf file as no WJF is assigend.";
    } else {
      Process();
      finished = FLastError.empty() && !Terminated() && FinishAll();
    }
  } catch (const std::exception& e) {
    FLastError = "TOfflineWJFProcThread: " + ExceptionText(e);
  } catch (...) {
    FLastError = "TOfflineWJFProcThread: unknown exception";
  }
  if (finished) {
    try {
      if (FinishProc) FinishProc(this);
      if (SyncProc && !Terminated()) {
        FSynchronizing = true;
        FCalls.Run(SyncProc);
      }
    } catch (const std::exception& e) {
      FLastError = "TOfflineWJFProcThread: " + ExceptionText(e);
    } catch (...) {
      FLastError = "TOfflineWJFProcThread: unknown exception";
    }
    FSynchronizing = false;
  }
  Terminate();
  FIsRunning = false;
  FCalls.Wake();
  if (OnTerminate) {
    // Delivered through the owner's event loop once this thread is done with everything.
    // The sender is only named: the owner may have freed this worker by the time it runs.
    FCalls.Post([call = OnTerminate, self = this] { call(self); });
  }
}

void TOfflineWJFProcThread::Process() {
  const size_t n = FListOfAnalyses.size();
  std::vector<std::unique_ptr<TBlockThreads>> threads;
  threads.reserve(n);
  for (TBlockAnalysis* analysis : FListOfAnalyses) {
    threads.push_back(std::make_unique<TBlockThreads>(analysis, &FCompletion));
    threads.back()->Start();
  }

  // The records the file holds, whatever its header states (the file object tells where the two
  // part).
  TWJFRecordFile source;
  int64_t total = 0;
  if (FWJF) {
    std::string error;
    if (!source.Open(*FWJF, error)) {
      FLastError = "TOfflineWJFProcThread: " + error;
      return;
    }
    total = source.Records;
  }
  // Two chunk buffers: the next chunk is read while the analyses work on the current one, so the
  // read is off the run's critical path.
  const size_t chunk = total > 0 ? std::min<size_t>(static_cast<size_t>(total), FChunkRecords) : 0;
  std::unique_ptr<uint32_t[]> buffers[2];
  if (total > 0) {
    buffers[0].reset(new uint32_t[chunk]);
    if (static_cast<size_t>(total) > chunk) buffers[1].reset(new uint32_t[chunk]);
  }

  int64_t remaining = total, position = 0, seq = 0;
  auto readNext = [&](uint32_t* into) -> int64_t {
    if (remaining <= 0) return 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(FChunkRecords)));
    const int64_t got = source.ReadRecords(position, into, want);
    if (got <= 0) {
      remaining = 0;  // a short or failed read ends the reading; what was read counts
      return 0;
    }
    remaining -= got;
    position += got;
    return got;
  };
  int32_t current = 0;
  int64_t got = total > 0 ? readNext(buffers[0].get()) : 0;
  while (got > 0 && !Terminated()) {
    TMemBlock block{static_cast<int32_t>(got), 0, buffers[current].get()};
    FCompletion.Begin(seq, static_cast<int32_t>(threads.size()));
    for (auto& t : threads) t->RestartWithNewBlock(&block, seq);
    const int64_t next = readNext(buffers[1 - current].get());
    const bool done = FCompletion.Wait(seq, TerminatedFlag());
    if (!done) {
      // Stopped: the analyses give up the chunk; it stays valid until every worker let it go.
      for (auto& t : threads) t->Terminate();
      for (auto& t : threads) t->WaitFor();
      break;
    }
    ++seq;
    FRecords.fetch_add(got);
    FChunks.fetch_add(1);
    for (size_t i = 0; i < threads.size(); ++i)
      if (threads[i]->Failed()) {
        FLastError = FailureText(*FListOfAnalyses[i], threads[i]->FailText());
        break;
      }
    if (!FLastError.empty()) break;
    SetPercentDone(static_cast<int32_t>(std::clamp<int64_t>(
        std::llround(static_cast<double>(position - next) / static_cast<double>(total) * 100.0), 0, 100)));
    got = next;
    current = 1 - current;
  }
  for (auto& t : threads) t->Terminate();
  threads.clear();  // joins every worker before the buffer goes
  if (!FLastError.empty() && !Terminated()) {
    // The others still complete what they hold (files are closed); the run ends with the error.
    for (TBlockAnalysis* analysis : FListOfAnalyses) try {
        analysis->FinishRecording(srAnalysisError);
      } catch (...) {
      }
  }
}

bool TOfflineWJFProcThread::FinishAll() {
  std::vector<std::string> errors(FListOfAnalyses.size());
  TWorkerPool::Instance().ForRange(static_cast<int64_t>(FListOfAnalyses.size()), [&](int64_t b, int64_t e, int32_t) {
    for (int64_t i = b; i < e; ++i) {
      TBlockAnalysis& analysis = *FListOfAnalyses[static_cast<size_t>(i)];
      try {
        analysis.FinishRecording(srEnded);
      } catch (const std::exception& ex) {
        errors[static_cast<size_t>(i)] = FailureText(analysis, "FinishRecording " + ExceptionText(ex));
      } catch (...) {
        errors[static_cast<size_t>(i)] = FailureText(analysis, "FinishRecording unknown exception");
      }
    }
  });
  for (const std::string& e : errors)
    if (!e.empty()) {
      FLastError = e;
      return false;
    }
  return true;
}

// ---- processor ----

TOfflineWJFProcessor::TOfflineWJFProcessor() : FChunkRecords(TWJFRecordFile::kChunkRecords) {}

TOfflineWJFProcessor::~TOfflineWJFProcessor() {
  if (FProcThread) FProcThread->Terminate();
  ClearProcessing();
  FRetiredThread.reset();
  FAnaList.clear();
}

void TOfflineWJFProcessor::OfflWJFFinish(void* /*Sender*/) {
  if (FinishProc) FinishProc(this);
}

void TOfflineWJFProcessor::OfflWJFSync() {
  if (SyncProc) SyncProc();
}

void TOfflineWJFProcessor::OfflWJFTerminate(void* /*Sender*/) {
  if (OnTerminateProcThread) OnTerminateProcThread(this);
}

void TOfflineWJFProcessor::SetWJF(TVMRWJFFile* Value) {
  FWJF = Value;
  if (FWJF) {
    // Only a plain file name inside the catalog's folder is ever opened.
    FWJFFilename = WJFRecordPath(*FWJF);
  }
}

TBlockAnalysis* TOfflineWJFProcessor::AddAna(std::unique_ptr<TBlockAnalysis> ABlockAna) {
  FAnaList.push_back(std::move(ABlockAna));
  return FAnaList.back().get();
}

void TOfflineWJFProcessor::ClearAnalyses() {
  if (FProcThread) FProcThread->Terminate();
  ClearProcessing();
  FAnaList.clear();
}

bool TOfflineWJFProcessor::GetIsRunning() const {
  return FProcThread && FProcThread->GetIsRunning();
}

int32_t TOfflineWJFProcessor::GetPercentDone() const {
  return FProcThread ? FProcThread->GetPercentDone() : 0;
}

void TOfflineWJFProcessor::ReleaseWorker() {
  if (!FProcThread) return;
  if (FProcThread->Started())
    FCalls.WaitServing([this] { return !FProcThread->GetIsRunning(); }, std::chrono::milliseconds(10));
  // The run's error outlives its worker.
  if (FProcThread->Started() && !FProcThread->LastError().empty()) FLastError = FProcThread->LastError();
  FProcThread.reset();
}

void TOfflineWJFProcessor::ClearProcessing() {
  FPrepareDone = false;
  if (FProcThread) {
    FProcThread->Terminate();
    FCalls.SetRefusing(true);
    if (FCalls.Serving() && FProcThread->Synchronizing()) {
      // Inside the worker's own SyncProc: it ends once that returns.
      FRetiredThread = std::move(FProcThread);
    } else {
      ReleaseWorker();
    }
  }
  if (FRetiredThread && !FRetiredThread->Synchronizing()) {
    FCalls.WaitServing([this] { return !FRetiredThread->GetIsRunning(); }, std::chrono::milliseconds(10));
    FRetiredThread.reset();
  }
  if (FPIEMaker == FInternPIEMaker.get()) FPIEMaker = nullptr;
  FInternPIEMaker.reset();
  MyHeaderEntries.reset();
}

bool TOfflineWJFProcessor::DoPrepareProcessing() {
  if (FWJF) SetWJF(FWJF);
  std::error_code ec;
  if (FWJFFilename.empty() || !std::filesystem::is_regular_file(FWJFFilename, ec)) {
    FLastError = "Cannot prepare processing of .wjf file as no WJFFile is assigend.";
    return false;
  }
  ClearProcessing();
  FCalls.SetRefusing(false);
  FInternPIEMaker = std::make_unique<TPIEMaker>();
  FProcThread = std::make_unique<TOfflineWJFProcThread>(FWJF, FCalls, FChunkRecords);

  MyHeaderEntries = std::make_unique<THeaderEntries>(FWJFFilename);
  // A header that cannot be read leaves no entries: the run then reads nothing.
  MyHeaderEntries->LoadHeader("DVTTTR", false);
  for (int32_t i = 0; i < MyHeaderEntries->GetCount(); ++i) {
    const TBaseHeaderEntry* entry = MyHeaderEntries->GetEntry(i);
    const TVarValue value = entry->GetAsVariant();
    for (auto& analysis : FAnaList) {
      try {
        analysis->SetHeaderValue(entry->Ident(), entry->Idx(), entry->Typ(), value);
      } catch (const std::exception& e) {
        // An analysis that refuses the file (an unknown record format): not prepared.
        FLastError = FailureText(*analysis, e.what());
        ClearProcessing();
        return false;
      }
    }
  }

  if (!FPIEMaker) {
    FPIEMaker = FInternPIEMaker.get();
    // A file without PIE settings keeps the identity map (and one window at most).
    if (FWJF && !FInternPIEMaker->LoadSettings(*FWJF)) FInternPIEMaker->SetNumPIEWindows(0);
  }
  if (FPIEMaker && FPIEMaker->NumPIEWindows() > 1)
    for (auto& analysis : FAnaList) analysis->SetPIEMaker(FPIEMaker);

  FProcThread->SetHeader(MyHeaderEntries.get());
  for (auto& analysis : FAnaList) FProcThread->AddAnalysis(analysis.get());
  if (FinishProc) FProcThread->FinishProc = [this](TOfflineWJFProcThread* t) { OfflWJFFinish(t); };
  if (SyncProc) FProcThread->SyncProc = [this] { OfflWJFSync(); };
  if (OnTerminateProcThread) FProcThread->OnTerminate = [this](TOfflineWJFProcThread* t) { OfflWJFTerminate(t); };
  FPrepareDone = true;
  FLastError.clear();
  return true;
}

bool TOfflineWJFProcessor::DoStartProcessing() {
  if (!FPrepareDone && !PrepareProcessing()) return false;
  for (auto& analysis : FAnaList) {
    try {
      analysis->PrepareRecording();
    } catch (const std::exception& e) {
      FLastError = FailureText(*analysis, std::string("PrepareRecording ") + e.what());
      return false;
    }
  }
  // A later start prepares again: every run gets a new worker and header.
  FPrepareDone = false;
  FProcThread->StartRun();
  FProcThread->WaitUntilStarted();
  return true;
}

void TOfflineWJFProcessor::StopProcessing(bool ForceStop) {
  if (FProcThread) {
    TOfflineWJFProcThread* worker = FProcThread.get();
    if (ForceStop) {
      worker->Terminate();
      // A run stopped with force completes nothing, also when its last chunk was already done.
      FCalls.SetRefusing(true);
    }
    const bool insideSync = FCalls.Serving() && worker->Synchronizing();
    if (worker->Started() && !insideSync)
      FCalls.WaitServing([worker] { return !worker->GetIsRunning() || worker->Synchronizing(); },
                         std::chrono::milliseconds(10), [this] {
                           if (OnWaitForStop) OnWaitForStop(this);
                         });
    worker->Terminate();
    if (insideSync) {
      FRetiredThread = std::move(FProcThread);
    } else {
      ReleaseWorker();
    }
  }
  MyHeaderEntries.reset();
}

std::string TOfflineWJFProcessor::LastError() const {
  if (FProcThread && FProcThread->Started() && !FProcThread->GetIsRunning() && !FProcThread->LastError().empty())
    return FProcThread->LastError();
  return FLastError;
}

}  // namespace vsk
