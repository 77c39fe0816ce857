#pragma once
// The writer of the time-tagged photon file (".wjf", magic "DVTTTR"): the raw records of a run
// exactly as the TCSPC unit delivered them, behind a tagged header that describes the device,
// the scan, the record format and the run's result. It is the block analysis that the
// measurement runs first.
//
// Layout (little-endian): the tagged header of H bytes, then the 32-bit records in arrival
// order, without gaps. The end of the run patches "TTResult_NumberOfRecords" (records in the
// file), "TTResult_StopReason" (a TStopReason, in the low 4 bytes), "TTResult_StopAfter" and
// "MeasDesc_AcquisitionTime" (both the time measured, in milliseconds: a run stopped early took
// less than the unit's set time) in place and seals the header (data/HeaderSeal.h).
//
// Every write is checked: after a failed or short write the file keeps the whole records
// written before, takes no further block, and is completed and sealed as usual, so it stays
// readable; the failure ends the run.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "engine/BlockAnalysis.h"

namespace vsk {

inline constexpr const char* kWJFFileMagic = "DVTTTR";

class TWJFWriterAnalysis : public TBlockAnalysis {
 public:
  // Creates the file under a temporary name beside AFilename and sets the creation tags; raises
  // std::system_error when the file cannot be created. A file of the name stays as it is until
  // FinishRecording puts the sealed recording in its place; a writer freed before that, or
  // finished without a header written, removes its temporary.
  explicit TWJFWriterAnalysis(const std::string& AFilename);
  ~TWJFWriterAnalysis() override;

  // Adds or replaces a tag; tags that come after PrepareRecording cannot reach the file and are
  // dropped.
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;
  // The detectors of the run, one per input channel of the unit (the sync input is none):
  // "DetectorCount" and "DetectorInUse"[i], for readers that export the file. They are what
  // the file says only when nobody described the run's detectors ("DetectorCount") before the
  // recording starts: a frame's own list numbers them otherwise, and one set must not mix the
  // two.
  void SetDetectorsInUse(const std::vector<bool>& InUse);
  // Adds the result tags and writes the header.
  void PrepareRecording() override;
  // Appends the block's records; false with LastError when they cannot all be written.
  bool GotBlock(PMemBlock Block) override;
  // Patches the record count, the stop reason and the measurement time, seals the header,
  // renames the file onto its name and keeps it open for reading only.
  void FinishRecording(int32_t StopReason) override;

  // Supplies the measurement time in milliseconds at the finish (0 without).
  TFinishRecEvent OnFinishRec;

  const std::string& FileName() const { return FFileName; }
  // Where the records are: the temporary until the finish, the file's name after it.
  const std::string& RecordingFileName() const { return FTempName.empty() ? FFileName : FTempName; }
  const THeaderEntries& Header() const { return FHeader; }
  // The header size H, where the records begin; 0 before the header was written.
  int64_t BinOffset() const { return FBinOffset; }
  // Records in the file so far (any thread).
  int64_t RecordsWritten() const { return FAllCounts.load(std::memory_order_relaxed) / 4; }
  // The header was written and every block since went into the file.
  bool WriteFailed() const { return FWriteFailed; }

 private:
  // Writes Size bytes at Offset; returns the bytes written, fewer only on an error (in Error).
  int64_t WriteAt(int64_t Offset, const void* Data, int64_t Size, int& Error);
  // Keeps the text as LastError and logs it with the system's reason (Error, 0 for none).
  void Fail(const std::string& Text, int Error);
  void TruncateTo(int64_t Size);
  void CloseFile();

  std::string FFileName;
  std::string FTempName;  // while recording
  int FFd = -1;
  THeaderEntries FHeader;
  bool FPrepared = false;
  bool FWriteFailed = false;
  std::atomic<int64_t> FAllCounts{0};  // bytes of records written
  int64_t FRecordsOffset = 0;
  int64_t FStopReasonOffset = 0;
  int64_t FStopAfterOffset = 0;
  int64_t FAcquisitionTimeOffset = 0;
  int64_t FBinOffset = 0;
  std::vector<bool> FUnitDetectorsInUse;
};

}  // namespace vsk
