/*
 * Runs one measurement from preparation to clean-up. PrepareMeasurement builds the FIFO, the two
 * threads and the file writers and sets up the scanner; StartMeasurement passes on the device's
 * header entries and sets scanner, device and threads going; StopMeasurement winds them down.
 * Records flow from the device through the reader into the FIFO and on to the analyses, which can
 * end the run by a callback that only stops the device. FRunLock guards the replacement of FIFO
 * and threads, so that other threads can ask for progress meanwhile. The FIFO outlives both
 * threads, which keeps the stop reason readable after a stop.
 */
#include "engine/Measurement.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <thread>

#include "devices/ScannerInterface.h"
#include "devices/SimulatorInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/AnalysisThread.h"
#include "engine/FiFoList.h"
#include "engine/MeasRunWorker.h"
#include "engine/MeasThread.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/WJFWriterAnalysis.h"
#include "data/TextFormats.h"
#include "platform/TypeName.h"

namespace vsk {

TMeasurementEvent OnMeasurementPrepared;
TMeasurementEvent OnMeasurementStarted;
TMeasurementEvent OnMeasurementStopped;

namespace {

TSDVRWriterCreator& SDVRWriterCreator() {
  // The writer of the engine from the start, so that every program that measures has it.
  static TSDVRWriterCreator creator = SDVRWriterAnalysisCreator();
  return creator;
}

THeaderTypes HeaderTypeOf(TValueType ValueType) {
  switch (ValueType) {
    case vtInteger:
      return htInt8;
    case vtDouble:
      return htFloat8;
    case vtBoolean:
      return htBool8;
    case vtString:
      break;
  }
  return htAnsiString;
}

TVarValue VarValueOf(const THeaderValue& Value) {
  return std::visit([](const auto& v) { return TVarValue(v); }, Value);
}

std::string ExceptionText(const std::exception& e) {
  return ExceptionClassName(e) + " " + e.what();
}

}  // namespace

void SetSDVRWriterCreator(TSDVRWriterCreator Creator) {
  SDVRWriterCreator() = std::move(Creator);
}

TMeasurement::TMeasurement() = default;

// Swaps the new object in under FRunLock, then frees the old one, now in Value, with the lock
// released: ~TMeasThread waits for its thread, and a progress query must not wait along with it.
// Passing {} empties the slot.
template <class T>
void TMeasurement::PublishRunObject(std::unique_ptr<T>& Slot, std::unique_ptr<T> Value) {
  {
    std::lock_guard lock(FRunLock);
    Slot.swap(Value);
  }
  Value.reset();
}

TMeasurement::~TMeasurement() {
  // A worker's watch must not reach the freed run, nor take a later one at its address for it.
  TMeasRunWorker::ForgetRun(this);
  // The threads reach the analyses until they have ended, so they go first.
  if (FDevicesReleased)
    FreeRunMemory();
  else
    ClearMeasurement();
  FAddAna.clear();
}

// From here on the destructor calls FreeRunMemory alone and skips EndDevicesAndThreads, the step
// that ends FTCSPC and FScanner.
void TMeasurement::ReleaseDevices() {
  EndDevicesAndThreads();
  FDevicesReleased = true;
}

void TMeasurement::SetSDVRWriter(TBlockAnalysis* Value) {
  // A writer created here stays until the run it belongs to is cleared: its threads may use it.
  SDVRW = Value;
}

// The measurement owns the analysis from now on and keeps it from run to run, since
// ClearMeasurement leaves FAddAna alone. DoPrepareMeasurement registers the list with the analysis
// thread, so an analysis added later joins at the next preparation. Null is ignored and gives
// null.
TBlockAnalysis* TMeasurement::AddAnalysis(std::unique_ptr<TBlockAnalysis> NAnalysis) {
  if (!NAnalysis) return nullptr;
  NAnalysis->OnStopMeas = [this](const void* Sender, const std::string& StopMsg) {
    StopMeasFromAna(Sender, StopMsg);
  };
  FAddAna.push_back(std::move(NAnalysis));
  return FAddAna.back().get();
}

void TMeasurement::SetPIEMaker(const TPIEMaker* Value) {
  FPIEMaker = Value;
  for (auto& a : FAddAna) a->SetPIEMaker(Value);
}

void TMeasurement::FinalizeAnalyses() {
  for (auto& a : FAddAna) {
    try {
      a->FinalizeAnalysis();
    } catch (const std::exception& e) {
      TCSPCLogOut(tsError, ClassNameOf(*a) + ": FinalizeAnalysis " + ExceptionText(e));
    }
  }
}

void TMeasurement::SetStopTimeouts(uint32_t FifoStopMs, uint32_t EscalateMs) {
  FFifoStopMs = FifoStopMs;
  FEscalateMs = EscalateMs;
}

// ---- header entries ----

void TMeasurement::ForwardHeader(const std::string& Ident, int32_t Index, THeaderTypes Type,
                                 const TVarValue& Value) {
  // Without an analysis thread, so before a preparation and after a stop, the entry is dropped.
  // Otherwise each analysis gets it even when another throws, and only the first error stays in
  // FHeaderError, which AddHeader, PrepareScanner and DoStartMeasurement clear beforehand and
  // check afterwards.
  if (!FAnalysisThread) return;
  for (int32_t i = 0; i < FAnalysisThread->GetAnalysisCount(); ++i) {
    TBlockAnalysis* analysis = FAnalysisThread->GetAnalysis(i);
    try {
      analysis->SetHeaderValue(Ident, Index, Type, Value);
    } catch (const std::exception& e) {
      TCSPCLogOut(tsError, ClassNameOf(*analysis) + ": header entry " + Ident + ": " + e.what());
      if (FHeaderError.empty()) FHeaderError = e.what();
    }
  }
}

void TMeasurement::AddHeader(const std::string& Ident, int32_t Index, THeaderTypes ValueType,
                             const TVarValue& Value) {
  FHeaderError.clear();
  ForwardHeader(Ident, Index, ValueType, Value);
  if (!FHeaderError.empty()) FLastError = FHeaderError;
}

void TMeasurement::TCSPCAddHeader(const void*, const std::string& Ident, int32_t Index, TValueType ValueType,
                                  const THeaderValue& Value) {
  ForwardHeader(Ident, Index, HeaderTypeOf(ValueType), VarValueOf(Value));
}

void TMeasurement::ScannerAddHeader(const void*, const std::string& Ident, int32_t Index,
                                    TValueType ValueType, const THeaderValue& Value) {
  ForwardHeader(Ident, Index, HeaderTypeOf(ValueType), VarValueOf(Value));
}

// ---- preparation ----

bool TMeasurement::PrepareMeasurement() {
  if (!DoPrepareMeasurement()) return false;
  if (OnMeasurementPrepared) OnMeasurementPrepared(*this);
  return true;
}

bool TMeasurement::DoPrepareMeasurement() {
  // Both checks come before ClearMeasurement, so a call refused here leaves the previous run as it
  // was.
  if (!FTCSPC) {
    FLastError = "no TCSPC assigned to measurement";
    return false;
  }
  if (!FScanner && FMeasMode != mmPoint) {
    FLastError = "no Scanner assigned to measurement";
    return false;
  }
  ClearMeasurement();
  // Only image runs have a per-pixel writer.
  if (FMeasMode == mmPoint || FMeasMode == mmLine) {
    // The flags stay off after this run too, until they are set again.
    FAnalyseSDVR = false;
    FWriteSDVR = false;
  }
  if (!PrepareFifoAndThreads() || !PrepareWriters()) {
    // Nothing of a failed preparation stays, the FIFO's memory least of all.
    ClearMeasurement();
    return false;
  }
  for (auto& a : FAddAna) FAnalysisThread->AddAnalysis(a.get());
  // The scanner comes last because its header entries pass through ForwardHeader, which reaches
  // only analyses already registered with FAnalysisThread.
  if (FScanner && !PrepareScanner()) {
    ClearMeasurement();
    return false;
  }
  FPrepareDone = true;
  return true;
}

bool TMeasurement::PrepareFifoAndThreads() {
  // One block takes one full device read, and TFiFoList counts records in int32_t, hence the upper
  // bound. A maximum of 1048576 records gives blocks of 4 MB, at 4 bytes a record.
  const int64_t blockSize = FTCSPC->TTTRRange().MaxValue;
  if (blockSize < 1 || blockSize > std::numeric_limits<int32_t>::max()) {
    FLastError = "TCSPC reports no usable time-tag read size (" + std::to_string(blockSize) + " records)";
    return false;
  }
  try {
    PublishRunObject(Fifo, std::make_unique<TFiFoList>(kFifoBlocks, static_cast<int32_t>(blockSize)));
  } catch (const std::bad_alloc&) {
    FLastError =
        "Cannot allocate the Fifo of " + std::to_string(kFifoBlocks * blockSize * 4 / 1048576) + " MB";
    return false;
  }
  // Both threads are given a plain pointer to the FIFO, so it has to exist first and go last.
  // Neither is started before DoStartMeasurement.
  PublishRunObject(FMeasThread, std::make_unique<TMeasThread>(FTCSPC, Fifo.get()));
  auto analysis = std::make_unique<TAnalysisThread>(Fifo.get());
  analysis->OnAnalysisError = [this](TBlockAnalysis&, const std::string& Error) { OnAnalysisFailed(Error); };
  PublishRunObject(FAnalysisThread, std::move(analysis));
  return true;
}

bool TMeasurement::PrepareWriters() {
  if (FWriteWJF) {
    try {
      WJFW = std::make_unique<TWJFWriterAnalysis>(FWJFFilename);
    } catch (const std::exception& e) {
      FLastError = "Cannot create WJF-File " + ExceptionText(e);
      return false;
    }
    WJFW->SetHeaderValue("File_Comment", -1, htWideString, FComment);
    WJFW->OnFinishRec = [this](const void* Sender, int64_t& MeasTime) { GetMeasTime(Sender, MeasTime); };
    WJFW->SetHeaderValue("Measurement_SubMode", -1, htInt8, int64_t{FMeasMode + 1});
    if (FTCSPC) {
      std::vector<bool> inUse;
      // Entry 0 stands for channel 1, as channel 0 is skipped: with three channels, 1 enabled and
      // 2 not, the vector is {true, false}.
      for (int32_t i = 1; i < FTCSPC->GetNumChannels(); ++i)
        inUse.push_back(FTCSPC->Channel(i) != nullptr && FTCSPC->Channel(i)->GetEnabled());
      WJFW->SetDetectorsInUse(inUse);
    }
    FAnalysisThread->AddAnalysis(WJFW.get());
  }
  if (FAnalyseSDVR) {
    // A writer set from outside is used as it is.
    if (!SDVRW && SDVRWriterCreator()) {
      TSDVRWriterSetup setup;
      setup.FileName = FWriteSDVR ? FSDVRFilename : std::string();
      setup.BinWidths = FBinWidths;
      setup.Comment = FComment;
      setup.OnFinishRec = [this](const void* Sender, int64_t& MeasTime) { GetMeasTime(Sender, MeasTime); };
      try {
        FOwnedSDVRW = SDVRWriterCreator()(setup);
      } catch (const std::exception& e) {
        FLastError = "Cannot create SDVR-File " + ExceptionText(e);
        return false;
      }
      SDVRW = FOwnedSDVRW.get();
      // Its frame and photon limits end the run as the limits of an extra analysis do.
      SDVRW->OnStopMeas = [this](const void* Sender, const std::string& StopMsg) {
        StopMeasFromAna(Sender, StopMsg);
      };
    }
    if (SDVRW) FAnalysisThread->AddAnalysis(SDVRW);
  }
  return true;
}

bool TMeasurement::PrepareScanner() {
  const TOnAddHeaderEntry onAdd = [this](const void* Sender, const std::string& Ident, int32_t Index,
                                         TValueType ValueType, const THeaderValue& Value) {
    ScannerAddHeader(Sender, Ident, Index, ValueType, Value);
  };
  FHeaderError.clear();
  if (!FScanner->PrepareScan(onAdd)) {
    FLastError = FScanner->LastError();
    return false;
  }
  if (FMeasMode == mmLine || FMeasMode == mmImage) {
    TMarkerConfig markers;
    FScanner->GetMarkerConfig(markers);
    for (int32_t m = 0; m < 4; ++m) FTCSPC->SetMarkerEnabled(m, true);
    const std::pair<int32_t, int32_t> edges[] = {{markers.LineStart, markers.LineStartEdge},
                                                 {markers.LineStop, markers.LineStopEdge},
                                                 {markers.FrameChange, markers.FrameChangeEdge}};
    // The scanner counts markers from 1 and the device from 0: a LineStart of 2 sets the edge of
    // marker 1. Numbers outside 1 to 4 are passed over here, while the header entries below carry
    // them unchanged.
    for (const auto& [marker, edge] : edges)
      if (marker >= 1 && marker <= 4) FTCSPC->SetMarkerEdgeRising(marker - 1, edge != 0);
    onAdd(FScanner, "ImgHdr_LineStart", -1, vtInteger, THeaderValue(int64_t{markers.LineStart}));
    onAdd(FScanner, "ImgHdr_LineStop", -1, vtInteger, THeaderValue(int64_t{markers.LineStop}));
    onAdd(FScanner, "ImgHdr_Frame", -1, vtInteger, THeaderValue(int64_t{markers.FrameChange}));
  }
  if (!FHeaderError.empty()) {
    FLastError = FHeaderError;
    return false;
  }
  return true;
}

void TMeasurement::ClearMeasurement() {
  EndDevicesAndThreads();
  FreeRunMemory();
}

void TMeasurement::EndDevicesAndThreads() {
  FPrepareDone = false;
  // A run cut off here loses the blocks not yet analysed.
  if (Fifo && FMeasThread && FMeasThread->IsRunning()) Fifo->RecordStop(srForcedStop);
  if (FTCSPC) {
    TCSPCLogOut(tsInfo, "TCSPC End Measurement in TMeasurement.ClearMeasurement");
    FTCSPC->EndMeasurement();
  }
  if (FScanner && FScanner->GetIsScanning()) {
    ScanLogOut(ssWarn, "Scan still running on clear measurement");
    FScanner->ScanStop();
  }
  // Wakes a reader waiting on a full ring and a consumer waiting on an empty one; without it the
  // waits below might never return.
  if (Fifo) Fifo->SetStopIt(true);
  if (FMeasThread) {
    FMeasThread->Terminate();
    FMeasThread->WaitFor();
    PublishRunObject(FMeasThread, {});
  }
  if (FAnalysisThread) {
    FAnalysisThread->Terminate();
    FAnalysisThread->WaitFor();
    PublishRunObject(FAnalysisThread, {});
  }
}

void TMeasurement::FreeRunMemory() {
  // The loader reads the writer's directory: it goes first.
  FSDVR.reset();
  WJFW.reset();
  // Only a writer created by PrepareWriters is forgotten; one set from outside stays for the next
  // run.
  if (SDVRW == FOwnedSDVRW.get()) SDVRW = nullptr;
  FOwnedSDVRW.reset();
  PublishRunObject(Fifo, {});
}

// ---- start ----

bool TMeasurement::StartMeasurement() {
  if (!DoStartMeasurement()) return false;
  if (OnMeasurementStarted) OnMeasurementStarted(*this);
  return true;
}

bool TMeasurement::StartScanner() {
  if (FScanner->ScanStart()) return true;
  FLastError = "Unable to start scanner, " + FScanner->LastError();
  // Stop may put a device or writer error into FLastError, so the scanner's message is kept and
  // restored.
  const std::string error = FLastError;
  // No start was announced: no stop is either.
  Stop(false, false);
  FLastError = error;
  return false;
}

bool TMeasurement::DoStartMeasurement() {
  // Prepares through the public method, so OnMeasurementPrepared is raised here as well.
  // FPrepareDone drops with every stop or clear, so a second start gets a new FIFO and new
  // threads.
  if (!FPrepareDone && !PrepareMeasurement()) return false;

  FHeaderError.clear();
  FTCSPC->PrepareMeasurement(
      [this](const void* Sender, const std::string& Ident, int32_t Index, TValueType ValueType,
             const THeaderValue& Value) { TCSPCAddHeader(Sender, Ident, Index, ValueType, Value); });
  // An analysis that cannot take the run's record format must not see a single block.
  if (!FHeaderError.empty()) {
    FLastError = FHeaderError;
    return false;
  }
  for (int32_t i = 0; i < FAnalysisThread->GetAnalysisCount(); ++i) {
    TBlockAnalysis* analysis = FAnalysisThread->GetAnalysis(i);
    try {
      analysis->SetPIEMaker(FPIEMaker);
      analysis->PrepareRecording();
    } catch (const std::exception& e) {
      FLastError = ClassNameOf(*analysis) + ": " + ExceptionText(e);
      return false;
    }
  }

  if (FMeasMode == mmPoint && FScanner && !StartScanner()) return false;
  FTCSPCStartedAt = NowAsDateTime();
  if (!FTCSPC->StartMeasurement()) {
    FLastError = "cannot start TCSPC, " + FTCSPC->LastError();
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The writer's name is read before its threads run: a run that ends at once renames its file
  // from the analysis thread.
  auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(SDVRW);
  const std::string recording = writer ? writer->RecordingFilename() : std::string();
  FMeasThread->Start();
  FAnalysisThread->Start();
  FMeasThread->WaitUntilStarted();
  FAnalysisThread->WaitUntilStarted();
  // Line and image scans start only now, so that no line marker is lost.
  if ((FMeasMode == mmLine || FMeasMode == mmImage) && FScanner && !StartScanner()) return false;

  // Views read the per-pixel file through the writer's directory while it grows.
  if (FWriteSDVR && writer && !writer->Filename().empty())
    FSDVR = std::make_unique<TSDVRLoader>(recording, &writer->DataDirectory());
  return true;
}

// ---- running ----

bool TMeasurement::GetMeasurementRunnning() {
  // Read under the lock, while the device is asked and ended without it. The state dates from
  // before EndMeasurement: the call that finds the scan finished may still return true, and false
  // follows once the reader thread has ended.
  bool running = false;
  {
    std::lock_guard lock(FRunLock);
    if (!FMeasThread) return false;
    running = FMeasThread->IsRunning();
  }
  if ((FMeasMode == mmLine || FMeasMode == mmImage) && FScanner && !FScanner->GetIsScanning()) {
    TCSPCLogOut(tsInfo, "TCSPC End Measurement in TMeasurement.GetMeasurementRunnning");
    FTCSPC->EndMeasurement();
  }
  return running;
}

bool TMeasurement::ReaderRunning() const {
  std::lock_guard lock(FRunLock);
  return FMeasThread && FMeasThread->IsRunning();
}

int32_t TMeasurement::GetBufferStatus() const {
  std::lock_guard lock(FRunLock);
  return FMeasThread && Fifo ? Fifo->GetBufferFill() : 0;
}

int64_t TMeasurement::BlocksRead() const {
  std::lock_guard lock(FRunLock);
  return Fifo ? Fifo->BlocksPublished() : 0;
}

int64_t TMeasurement::BlocksAnalysed() const {
  std::lock_guard lock(FRunLock);
  // Falls back to 0 when Stop frees the analysis thread, unlike BlocksRead, which lasts as long as
  // the FIFO.
  return FAnalysisThread ? FAnalysisThread->BlocksProcessed() : 0;
}

TStopReason TMeasurement::StopReason() const {
  std::lock_guard lock(FRunLock);
  return Fifo ? Fifo->StopReason() : srNone;
}

void TMeasurement::GetMeasTime(const void*, int64_t& MeasTime) {
  // An elapsed time of 12.3456 becomes 12346; without a device MeasTime keeps the caller's value.
  if (FTCSPC) MeasTime = static_cast<int64_t>(std::nearbyint(FTCSPC->GetElapsedTime() * 1000));
}

// Ends the device only and waits for no thread, so an analysis may call it from its own. The
// reader then sees GetIsRunning turn false, takes what the device still holds and sets the FIFO's
// stop flag, after which no more blocks come.
void TMeasurement::EndTCSPC(const std::string& Why) {
  if (!FTCSPC || !FTCSPC->GetIsRunning()) return;
  TCSPCLogOut(tsInfo, Why);
  FTCSPC->EndMeasurement();
}

void TMeasurement::StopMeasFromAna(const void*, const std::string& StopMsg) {
  if (!FTCSPC || !FTCSPC->GetIsRunning()) return;
  // Recorded before the device ends, or the reader's srEnded could come first and win.
  if (Fifo) Fifo->RecordStop(srAnalysisStop, StopMsg);
  EndTCSPC("Measurement stopped from an analysis: " + StopMsg);
}

void TMeasurement::OnAnalysisFailed(const std::string& Error) {
  TCSPCLogOut(tsError, "Measurement stopped, an analysis failed: " + Error);
  EndTCSPC("TCSPC End Measurement after an analysis failed");
}

// ---- stop ----

template <class TThread, class TEscalate>
void TMeasurement::WaitForThread(TThread& Thread, TEscalate Escalate) {
  // Waits in slices of 10 ms so that OnWaitForStop keeps being called. Escalate gets the tick the
  // wait began at and returns true to start the count afresh, so an escalation repeats until the
  // thread ends.
  uint32_t start = TickCount();
  while (Thread.IsRunning()) {
    Thread.WaitForEnd(std::chrono::milliseconds(10));
    if (OnWaitForStop) OnWaitForStop(*this);
    if (Escalate(start)) start = TickCount();
  }
}

void TMeasurement::StopMeasurement(bool ForceStop) {
  Stop(ForceStop, true);
}

void TMeasurement::Stop(bool ForceStop, bool Notify) {
  // Recorded before anything stops, so that the reader's own end does not take its place.
  if (Fifo && FMeasThread && FMeasThread->IsRunning())
    Fifo->RecordStop(ForceStop ? srForcedStop : srUserStop);
  if (FScanner) FScanner->ScanStop();
  if (GetMeasurementRunnning()) {
    TCSPCLogOut(tsInfo, "TCSPC End Measurement in TMeasurement.StopMeasurement");
    FTCSPC->EndMeasurement();
  }
  if (ForceStop && Fifo) {
    Fifo->RecordStop(srForcedStop);
    if (FAnalysisThread) FAnalysisThread->Terminate();
    // The flag goes up before the ring is emptied, so that a reader waiting for room gives up
    // instead of filling it. Published blocks not yet handed out are lost.
    Fifo->SetStopIt(true);
    Fifo->ClearFifo();
  }
  if (FMeasThread) {
    FMeasThread->Terminate();
    WaitForThread(*FMeasThread, [this](uint32_t start) {
      // Unsigned subtraction survives the wrap of the tick count: from 4294967290 to 5 gives 11.
      const uint32_t waited = TickCount() - start;
      // A reader stuck on a full ring first gets time for the analyses to make room. With limits
      // of 500 and 2000, the flag is set from 501 ms on, and at 2001 ms the ring is emptied too
      // and the count restarts.
      if (waited > FFifoStopMs) Fifo->SetStopIt(true);
      if (waited <= FEscalateMs) return false;
      TCSPCLogOut(tsWarn, "Error stopping MeasThread, clearing Fifo");
      Fifo->SetStopIt(true);
      Fifo->ClearFifo();
      return true;
    });
  }
  if (FAnalysisThread) {
    // The reader sets the stop flag on its way out, so the analysis thread can finish the
    // published blocks and end by itself; it is told to terminate only after more than
    // FEscalateMs.
    WaitForThread(*FAnalysisThread, [this](uint32_t start) {
      if (TickCount() - start <= FEscalateMs) return false;
      FAnalysisThread->WhoIsStillRunning();
      FAnalysisThread->Terminate();
      return true;
    });
    FAnalysisThread->Terminate();
  }
  // Raised before the thread objects are freed, so a handler can still read BlocksAnalysed.
  if (Notify && OnMeasurementStopped) OnMeasurementStopped(*this);
  if (FMeasThread) {
    FMeasThread->WaitFor();
    PublishRunObject(FMeasThread, {});
  }
  if (FAnalysisThread) {
    FAnalysisThread->WaitFor();
    PublishRunObject(FAnalysisThread, {});
  }
  // Without its threads the run is no longer prepared: a start after this prepares it anew.
  FPrepareDone = false;
  // A run that failed says why; so does a per-pixel file that could not be completed at the finish.
  if (Fifo && (Fifo->StopReason() == srDeviceError || Fifo->StopReason() == srAnalysisError))
    FLastError = Fifo->StopError();
  else if (SDVRW && !SDVRW->LastError().empty())
    FLastError = ClassNameOf(*SDVRW) + ": " + SDVRW->LastError();
}

}  // namespace vsk
