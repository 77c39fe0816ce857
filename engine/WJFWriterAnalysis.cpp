#include "engine/WJFWriterAnalysis.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "data/HeaderSeal.h"
#include "devices/TCSPCInterface.h"
#include "engine/PIEMaker.h"
#include "engine/PhotonFile.h"

namespace vsk {

namespace {

// The header is serialised once with this much room beyond its measured size.
constexpr int64_t kHeaderSlack = 1000;

std::string WriteErrorText(int error) {
  return vsk::WriteErrorText("WJF", error);
}

}  // namespace

TWJFWriterAnalysis::TWJFWriterAnalysis(const std::string& AFilename) : FFileName(AFilename) {
  AddPhotonFileCreationTags(FHeader);

  FFd = CreatePhotonFileTemp(AFilename, FTempName);
  if (FFd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create " + AFilename);
}

TWJFWriterAnalysis::~TWJFWriterAnalysis() {
  CloseFile();
  // A recording that never finished leaves the earlier file of the name as it was.
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

void TWJFWriterAnalysis::CloseFile() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TWJFWriterAnalysis::Fail(const std::string& Text, int Error) {
  FLastError = Text;
  FWriteFailed = true;
  TCSPCLogOut(tsError, "TWJFWriterAnalysis: " + Text + " (" + FFileName +
                           (Error ? ": " + ErrnoText(Error) : "") + ")");
}

int64_t TWJFWriterAnalysis::WriteAt(int64_t Offset, const void* Data, int64_t Size, int& Error) {
  return WriteFully(FFd, Offset, Data, Size, Error);
}

void TWJFWriterAnalysis::TruncateTo(int64_t Size) {
  // Should even this fail, the record count still tells readers where the whole records end.
  if (::ftruncate(FFd, Size) != 0)
    TCSPCLogOut(tsError, "TWJFWriterAnalysis: cannot cut " + FFileName + " to " + std::to_string(Size) +
                             " bytes: " + ErrnoText(errno));
}

void TWJFWriterAnalysis::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                        const TVarValue& VarValue) {
  TBlockAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (FPrepared) return;
  FHeader.SetHeaderValue(AIdent, Idx, Typ, VarValue);
}

void TWJFWriterAnalysis::SetDetectorsInUse(const std::vector<bool>& InUse) {
  FUnitDetectorsInUse = InUse;
}

void TWJFWriterAnalysis::PrepareRecording() {
  if (FPrepared) return;
  FPrepared = true;
  if (FPIEMaker) FPIEMaker->SaveSettings(FHeader);
  if (!FUnitDetectorsInUse.empty() && !FHeader.GetEntryByName("DetectorCount", -1)) {
    FHeader.SetHeaderValue("DetectorCount", -1, htInt8, static_cast<int64_t>(FUnitDetectorsInUse.size()));
    for (size_t i = 0; i < FUnitDetectorsInUse.size(); ++i)
      FHeader.SetHeaderValue("DetectorInUse", static_cast<int32_t>(i), htBool8,
                             static_cast<bool>(FUnitDetectorsInUse[i]));
  }
  FHeader.SetHeaderValue("TTResultFormat_BitsPerRecord", -1, htInt8, int64_t{32});
  FHeader.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, int64_t{0});
  FHeader.SetHeaderValue("TTResult_StopAfter", -1, htInt8, int64_t{0});
  FHeader.SetHeaderValue("MeasDesc_AcquisitionTime", -1, htInt8, int64_t{0});
  FHeader.SetHeaderValue("TTResult_StopReason", -1, htInt8, int64_t{0});

  const int64_t size = FHeader.GetHeaderAsBinary(nullptr, kWJFFileMagic);
  std::vector<uint8_t> image(static_cast<size_t>(size + kHeaderSlack));
  if (size <= 0 || FHeader.GetHeaderAsBinary(image.data(), kWJFFileMagic) != size) {
    Fail("Error: Can't build the header", 0);
    return;
  }
  int error = 0;
  if (WriteAt(0, image.data(), size, error) != size) {
    Fail(WriteErrorText(error), error);
    // A file without a header holds nothing; leave it empty.
    TruncateTo(0);
    return;
  }
  FBinOffset = size;
  auto patchOffset = [this](const char* ident) {
    const int64_t offset = FHeader.ValueOffset(ident, -1);
    return offset > 0 ? offset : 0;
  };
  FRecordsOffset = patchOffset("TTResult_NumberOfRecords");
  FStopAfterOffset = patchOffset("TTResult_StopAfter");
  FAcquisitionTimeOffset = patchOffset("MeasDesc_AcquisitionTime");
  FStopReasonOffset = patchOffset("TTResult_StopReason");
}

bool TWJFWriterAnalysis::GotBlock(PMemBlock Block) {
  if (FWriteFailed) return false;
  if (FBinOffset == 0) {
    Fail("Error on write to WJF File: the header was not written", 0);
    return false;
  }
  const int64_t bytes = int64_t{Block->Size} * 4;
  if (bytes <= 0) return true;
  const int64_t written = FAllCounts.load(std::memory_order_relaxed);
  int error = 0;
  const int64_t n = WriteAt(FBinOffset + written, Block->Data, bytes, error);
  if (n == bytes) {
    FAllCounts.store(written + n, std::memory_order_relaxed);
    return true;
  }
  // Keep only whole records: a later record must never start off the 4-byte grid.
  const int64_t whole = (written + n) / 4 * 4;
  TruncateTo(FBinOffset + whole);
  FAllCounts.store(whole, std::memory_order_relaxed);
  Fail(n > 0 ? std::string("Error: Can't write all data to File") : WriteErrorText(error), error);
  return false;
}

void TWJFWriterAnalysis::FinishRecording(int32_t StopReason) {
  if (FFd < 0 || FTempName.empty()) return;
  if (FBinOffset <= 0) {
    // Nothing was recorded: the earlier file of the name stays.
    CloseFile();
    ::unlink(FTempName.c_str());
    FTempName.clear();
    return;
  }
  const bool ok = FRecordsOffset <= 0 || PatchHeaderInt64(FFd, FRecordsOffset, RecordsWritten());
  std::string error = CompleteResultTags(FFd, FBinOffset, ok, FStopReasonOffset, StopReason, FStopAfterOffset,
                                         OnFinishRec, this, FAcquisitionTimeOffset);
  if (!error.empty()) {
    FLastError = error;
    TCSPCLogOut(tsError, "TWJFWriterAnalysis: " + error + " (" + FFileName + ")");
  }
  // Even a file whose completion failed holds the run's whole records: it takes the name.
  error = CommitPhotonFile(FFd, FTempName, FFileName);
  if (error.empty()) {
    FTempName.clear();
  } else {
    FLastError = error;
    TCSPCLogOut(tsError, "TWJFWriterAnalysis: " + error);
  }
  // The finished file stays open, for reading only.
  CloseFile();
  FFd = ::open(RecordingFileName().c_str(), O_RDONLY | O_CLOEXEC);
  // Kept under its temporary name after a failed rename, it must outlive the writer.
  FTempName.clear();
}

}  // namespace vsk
