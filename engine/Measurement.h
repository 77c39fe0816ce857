#pragma once
// One acquisition run: the measurement binds a TCSPC device and, for scans, a scanner (both
// owned elsewhere) to the engine — the block FIFO and its reader thread, the analysis thread
// with one worker per analysis, the time-tagged photon writer, the per-pixel writer and any
// number of extra analyses — forwards the header entries of the devices and of the caller to
// every analysis, and starts and stops devices and threads in a fixed order.
//
// Use, from the GUI thread: create; set TCSPC, Scanner, MeasMode, WriteWJF/WJFFilename,
// AnalyseSDVR/WriteSDVR/SDVRFilename/SDVRBinWidths, FileComment, PIEMaker and the extra
// analyses (AddAnalysis); PrepareMeasurement; AddHeader for the caller's own tags;
// StartMeasurement; poll IsMeasurementRunning and BufferStatus; StopMeasurement (also after a
// run that ended by itself: it joins the threads and reports the run's error in LastError);
// StopReason; FinalizeAnalyses; free. Failures of preparation and start return false with a
// text in LastError.
//
// Analyses run in this order: time-tagged writer, per-pixel writer, extra analyses. The run
// ends by itself when the TCSPC device stops measuring (acquisition time over, a stop request
// of an analysis, the end of the scan seen by IsMeasurementRunning, a failed device read or a
// failed analysis); StopReason then tells which.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "devices/HeaderEntry.h"
#include "engine/BlockAnalysis.h"

namespace vsk {

class TTCSPCDevice;
class TScanner;
class TFiFoList;
class TMeasThread;
class TAnalysisThread;
class TWJFWriterAnalysis;
class TMeasurement;
class TSDVRLoader;

enum TMeasMode : uint8_t { mmPoint = 0, mmLine = 1, mmImage = 2 };

// The width of each decay bin of the per-pixel file, in TCSPC time bins.
using TBinWidths = std::vector<int32_t>;

// What a per-pixel writer that the measurement creates for itself is given.
struct TSDVRWriterSetup {
  std::string FileName;  // empty: live images only, no file
  TBinWidths BinWidths;  // empty: the writer's own bins
  std::string Comment;   // "File_Comment"
  TFinishRecEvent OnFinishRec;
};
// Creates that writer; raises when its file cannot be created. It is the engine's own per-pixel
// writer (engine/SDVRWriterAnalysis.h) unless another is set; while none is set, image runs carry
// only a per-pixel writer that was set through SetSDVRWriter.
using TSDVRWriterCreator = std::function<std::unique_ptr<TBlockAnalysis>(const TSDVRWriterSetup& Setup)>;
void SetSDVRWriterCreator(TSDVRWriterCreator Creator);

using TMeasurementEvent = std::function<void(TMeasurement& Measurement)>;
// Called after a successful preparation, after a successful start and at the end of every stop;
// empty unless another part assigns them.
extern TMeasurementEvent OnMeasurementPrepared;
extern TMeasurementEvent OnMeasurementStarted;
extern TMeasurementEvent OnMeasurementStopped;

class TMeasurement {
 public:
  TMeasurement();
  // Stops and joins the threads first, then frees the writers and the extra analyses.
  virtual ~TMeasurement();
  TMeasurement(const TMeasurement&) = delete;
  TMeasurement& operator=(const TMeasurement&) = delete;

  // Builds the FIFO, the threads and the writers and programs the scanner; a second call clears
  // the previous run first.
  virtual bool PrepareMeasurement();
  // Prepares first when needed, then starts the devices and the threads.
  virtual bool StartMeasurement();
  // Stops the scan and the TCSPC device and waits for the threads; ForceStop drops the blocks
  // not yet analysed. The files are complete afterwards.
  virtual void StopMeasurement(bool ForceStop = false);
  // The devices' part of the three above, for a caller that runs it on a worker thread: they
  // call none of the OnMeasurement... events, which the caller calls on its own thread after.
  bool PrepareDevices() { return DoPrepareMeasurement(); }
  bool StartDevices() { return DoStartMeasurement(); }
  void StopDevices(bool ForceStop = false) { Stop(ForceStop, false); }
  // Ends the devices' run and the threads of a prepared run, as freeing does, so that the
  // object can then be freed on another thread without reaching a device.
  void ReleaseDevices();
  // FinalizeAnalysis of every extra analysis, in the order they were added.
  void FinalizeAnalyses();

  // Appends an extra analysis, which the measurement owns from now on, and routes its stop
  // requests to StopMeasFromAna. Returns it.
  TBlockAnalysis* AddAnalysis(std::unique_ptr<TBlockAnalysis> NAnalysis);
  template <class T>
  T* AddAnalysis(std::unique_ptr<T> NAnalysis) {
    T* analysis = NAnalysis.get();
    AddAnalysis(std::unique_ptr<TBlockAnalysis>(std::move(NAnalysis)));
    return analysis;
  }
  // Gives a header entry to every analysis of the run; nothing before the preparation or after
  // the stop.
  void AddHeader(const std::string& Ident, int32_t Index, THeaderTypes ValueType, const TVarValue& Value);

  TMeasMode MeasMode() const { return FMeasMode; }
  void SetMeasMode(TMeasMode Value) { FMeasMode = Value; }
  TTCSPCDevice* TCSPC() const { return FTCSPC; }
  void SetTCSPC(TTCSPCDevice* Value) { FTCSPC = Value; }
  TScanner* Scanner() const { return FScanner; }
  void SetScanner(TScanner* Value) { FScanner = Value; }
  // A per-pixel writer set here before the preparation is used as it is and never freed here.
  TBlockAnalysis* SDVRWriter() const { return SDVRW; }
  void SetSDVRWriter(TBlockAnalysis* Value);
  bool WriteWJF() const { return FWriteWJF; }
  void SetWriteWJF(bool Value) { FWriteWJF = Value; }
  const std::string& WJFFilename() const { return FWJFFilename; }
  void SetWJFFilename(const std::string& Value) { FWJFFilename = Value; }
  bool AnalyseSDVR() const { return FAnalyseSDVR; }
  void SetAnalyseSDVR(bool Value) { FAnalyseSDVR = Value; }
  bool WriteSDVR() const { return FWriteSDVR; }
  void SetWriteSDVR(bool Value) { FWriteSDVR = Value; }
  const std::string& SDVRFilename() const { return FSDVRFilename; }
  void SetSDVRFilename(const std::string& Value) { FSDVRFilename = Value; }
  const TBinWidths& SDVRBinWidths() const { return FBinWidths; }
  void SetSDVRBinWidths(const TBinWidths& Value) { FBinWidths = Value; }
  const std::string& FileComment() const { return FComment; }
  void SetFileComment(const std::string& Value) { FComment = Value; }
  const std::string& LastError() const { return FLastError; }
  const TPIEMaker* PIEMaker() const { return FPIEMaker; }
  // Stores the map and gives it to every extra analysis; the start gives it to all analyses.
  void SetPIEMaker(const TPIEMaker* Value);

  // The date-time at which the TCSPC device was told to start: the zero of the run's macro times
  // (0 before the first start).
  double TCSPCStartedAt() const { return FTCSPCStartedAt; }

  // The run's state below may be read on any thread while another one (the run worker)
  // prepares, starts, stops or frees the run.
  bool IsMeasurementRunning() { return GetMeasurementRunnning(); }
  int32_t BufferStatus() const { return GetBufferStatus(); }
  // False without reader thread, else whether it runs. In line and image runs it also ends the
  // TCSPC measurement once the scanner has stopped scanning.
  bool GetMeasurementRunnning();
  // Whether the reader thread runs, without asking any device.
  bool ReaderRunning() const;
  // The FIFO's fill level in percent; 0 without reader thread.
  int32_t GetBufferStatus() const;
  // Why the run ended (srNone while it runs or before it started); kept until the next
  // preparation.
  TStopReason StopReason() const;

  // Called with the measurement in every wait round of a stop (about every 10 ms).
  std::function<void(TMeasurement& Sender)> OnWaitForStop;

  // The writers and the analysis thread of the prepared run; null when there is none.
  TWJFWriterAnalysis* WJFWriter() const { return WJFW.get(); }
  // The loader on the per-pixel file of the run, opened at the start with the writer's
  // directory; null without a per-pixel file. Kept until the run is cleared.
  TSDVRLoader* SDVR() const { return FSDVR.get(); }
  TAnalysisThread* AnalysisThread() const { return FAnalysisThread.get(); }
  // Blocks of records the reader has handed on, and blocks every analysis is done with; both 0
  // before a run is prepared. While the analyses lag, the second trails the first.
  int64_t BlocksRead() const;
  int64_t BlocksAnalysed() const;

  // The finish handler of the writers: the elapsed TCSPC time in milliseconds. Any thread.
  void GetMeasTime(const void* Sender, int64_t& MeasTime);
  // The stop request of an analysis: ends the TCSPC measurement while it runs. Any thread.
  void StopMeasFromAna(const void* Sender, const std::string& StopMsg);

  // How long a stop waits before it stops the FIFO (10 s) and before it drops its blocks or
  // gives up on the analyses' workers, again after each such step (60 s).
  void SetStopTimeouts(uint32_t FifoStopMs, uint32_t EscalateMs);

  // Records per FIFO block are the TCSPC device's largest read; the ring holds this many.
  static constexpr int32_t kFifoBlocks = 200;

 protected:
  virtual bool DoPrepareMeasurement();
  // Ends devices and threads of a prepared run and frees its FIFO and writers.
  virtual void ClearMeasurement();
  virtual bool DoStartMeasurement();

  // The header callbacks given to the TCSPC device and the scanner.
  void TCSPCAddHeader(const void* Sender, const std::string& Ident, int32_t Index, TValueType ValueType,
                      const THeaderValue& Value);
  void ScannerAddHeader(const void* Sender, const std::string& Ident, int32_t Index, TValueType ValueType,
                        const THeaderValue& Value);

 private:
  // Gives an entry to every analysis of the analysis thread; keeps the first failure.
  void ForwardHeader(const std::string& Ident, int32_t Index, THeaderTypes Type, const TVarValue& Value);
  void Stop(bool ForceStop, bool Notify);
  // The two halves of ClearMeasurement: the devices and threads, then the memory they used.
  void EndDevicesAndThreads();
  void FreeRunMemory();
  bool PrepareFifoAndThreads();
  bool PrepareWriters();
  bool PrepareScanner();
  bool StartScanner();
  void OnAnalysisFailed(const std::string& Error);
  void EndTCSPC(const std::string& Why);
  // Waits for a thread to end in rounds of 10 ms with OnWaitForStop between them.
  template <class TThread, class TEscalate>
  void WaitForThread(TThread& Thread, TEscalate Escalate);
  // Sets one of the run's objects that other threads read (Fifo, FMeasThread, FAnalysisThread)
  // under FRunLock; the object it replaces is freed after the lock is left.
  template <class T>
  void PublishRunObject(std::unique_ptr<T>& Slot, std::unique_ptr<T> Value);

  bool FPrepareDone = false;
  bool FDevicesReleased = false;
  double FTCSPCStartedAt = 0;
  // The thread that prepares, starts and stops the run changes these only under FRunLock and
  // reads them without it; any other thread reads them under it.
  mutable std::mutex FRunLock;
  std::unique_ptr<TFiFoList> Fifo;
  std::unique_ptr<TMeasThread> FMeasThread;
  std::unique_ptr<TAnalysisThread> FAnalysisThread;
  TTCSPCDevice* FTCSPC = nullptr;
  TScanner* FScanner = nullptr;
  std::string FComment;
  TMeasMode FMeasMode = mmPoint;
  bool FWriteSDVR = false;
  TBlockAnalysis* SDVRW = nullptr;
  std::unique_ptr<TBlockAnalysis> FOwnedSDVRW;  // the writer created here, until the run is cleared
  std::unique_ptr<TSDVRLoader> FSDVR;
  std::string FSDVRFilename;
  TBinWidths FBinWidths;
  bool FWriteWJF = false;
  std::unique_ptr<TWJFWriterAnalysis> WJFW;
  std::string FWJFFilename;
  std::string FLastError;
  std::vector<std::unique_ptr<TBlockAnalysis>> FAddAna;
  bool FAnalyseSDVR = true;
  const TPIEMaker* FPIEMaker = nullptr;
  std::string FHeaderError;
  uint32_t FFifoStopMs = 10000;
  uint32_t FEscalateMs = 60000;
};

}  // namespace vsk
