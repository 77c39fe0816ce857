#pragma once
// The contract of every online analysis of a measurement (photon-file writers, count rates, live
// views, online correlators, ...): a TBlockAnalysis receives every block of raw time-tag records
// of the run once, on a worker thread of its own, and finishes in parallel with the others.
//
// Life of an analysis object (it serves one run):
//   SetHeaderValue     GUI thread: scanner and caller entries at preparation, TCSPC entries at
//                      the start; may come while the worker runs (then too late for files)
//   PIEMaker           set at the start, before PrepareRecording
//   PrepareRecording   GUI thread, once, after all TCSPC header entries, before any block
//   GotBlock           the analysis' own worker thread, once per block, in FIFO order; the
//                      first block of a run holds no records
//   FinishRecording    once after the last block, on a thread of its own, in parallel with the
//                      other analyses; never while GotBlock runs
//   FinalizeAnalysis   GUI thread, after the stop (analyses added to the measurement only)

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "data/HeaderEntries.h"
#include "data/VarValue.h"

namespace vsk {

class TPIEMaker;

// One block of the FIFO: Size raw 32-bit records at Data, shared read-only by all analyses.
struct TMemBlock {
  int32_t Size = 0;
  int32_t Status = 0;  // not used by the engine; stays 0
  uint32_t* Data = nullptr;
};
using PMemBlock = TMemBlock*;

// Why a run ended, as the photon files record it in "TTResult_StopReason".
enum TStopReason : int32_t {
  srNone = 0,           // the run has not ended (the value a file holds until it is completed)
  srEnded = 1,          // the measurement ended by itself: acquisition time over, end of the scan
  srUserStop = 2,       // stopped through the measurement's StopMeasurement
  srAnalysisStop = 3,   // an analysis asked to stop (photon, pixel or frame limit)
  srDeviceError = 4,    // reading the TCSPC device failed
  srAnalysisError = 5,  // an analysis failed (raised, or could not write its file)
  srForcedStop = 6,     // stopped with unread blocks discarded
};
const char* StopReasonText(int32_t Reason);

// The request of an analysis (or of one of its plug-ins) to end the run, with a reason text.
using TStopMeasEvent = std::function<void(const void* Sender, const std::string& StopMsg)>;
// Asks the owner of a writer for the measurement time in milliseconds when the file is finished.
using TFinishRecEvent = std::function<void(const void* Sender, int64_t& MeasTime)>;

#pragma pack(push, 1)
// One decoded record, for analyses that buffer photons.
struct TOneTTTRRecord {
  int64_t Time;    // time tag
  uint16_t DTime;  // decay-time bin
  uint8_t Chan;    // channel number
  uint8_t Mark;    // marker bits
};
#pragma pack(pop)
static_assert(sizeof(TOneTTTRRecord) == 12);

class TBlockAnalysis {
 public:
  TBlockAnalysis() = default;
  virtual ~TBlockAnalysis() = default;
  TBlockAnalysis(const TBlockAnalysis&) = delete;
  TBlockAnalysis& operator=(const TBlockAnalysis&) = delete;

  // Resets all state of a recording.
  virtual void PrepareRecording() {}
  // Processes Block->Size records at Block->Data without writing to them and keeps no reference
  // after returning; returns promptly once Stopped() is set. False (with LastError) or an
  // exception means the analysis failed for good: it gets no further blocks, the failure is
  // reported and the run ends.
  virtual bool GotBlock(PMemBlock Block) = 0;
  // Completes the recording (closes files); StopReason is a TStopReason.
  virtual void FinishRecording(int32_t StopReason) = 0;
  // Stores the results of an extra analysis after the run.
  virtual void FinalizeAnalysis() {}
  // Takes over a header entry (tag name, index or -1, tag type, value).
  virtual void SetHeaderValue(const std::string& /*AIdent*/, int32_t /*Idx*/, THeaderTypes /*Typ*/,
                              const TVarValue& /*VarValue*/) {}

  // The map of pulsed interleaved excitation of the run, not owned; null without PIE.
  const TPIEMaker* PIEMaker() const { return FPIEMaker; }
  virtual void SetPIEMaker(const TPIEMaker* Value) { FPIEMaker = Value; }

  const std::string& LastError() const { return FLastError; }
  // Set when the analysis' worker is terminated (or asked to give up its block); never cleared.
  bool Stopped() const { return FStopped.load(std::memory_order_relaxed); }
  void SetStopped() { FStopped.store(true, std::memory_order_relaxed); }

  // Called from the worker thread to end the run; set by the measurement.
  TStopMeasEvent OnStopMeas;

 protected:
  std::string FLastError;
  const TPIEMaker* FPIEMaker = nullptr;

 private:
  std::atomic<bool> FStopped{false};
};

}  // namespace vsk
