/*
 * Carries a photon file from a temporary beside its target, through its creation tags and
 * positional writes, to the completed header and the final rename. The functions hold no open file
 * of their own: the descriptor from CreatePhotonFileTemp is passed back in by the caller, and
 * nothing here closes it. CompleteResultTags must succeed before CommitPhotonFile, which publishes
 * whatever the temporary contains. Failures come back as values, either an error number or a text
 * that is empty on success.
 */
#include "engine/PhotonFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/TextFormats.h"
#include "data/VMRObject.h"
#include "platform/AtomicFile.h"
#include "platform/TypeName.h"

namespace vsk {

void AddPhotonFileCreationTags(THeaderEntries& Header) {
  Header.AddEntry(kFastLoadEnd, -1, htEmpty8);
  Header.AddEntry(kHeaderEnd, -1, htEmpty8);
  Header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
  Header.SetHeaderValue("File_CreatingTime", -1, htDateTime, TVarValue::DateTime(NowAsDateTime()));
  const TCreatorSoftware& creator = CreatorSoftware();
  Header.SetHeaderValue("CreatorSW_Name", -1, htAnsiString, creator.Name);
  Header.SetHeaderValue("CreatorSW_Version", -1, htAnsiString, creator.Version);
  Header.SetHeaderValue("CreatorSW_SVNBuild", -1, htInt8, int64_t{creator.Build});
  Header.SetHeaderValue("CreatorSW_Modules", -1, htInt8, int64_t{0});
  if (!SystemSerial().empty()) Header.SetHeaderValue("SystemSerial", -1, htAnsiString, SystemSerial());
}

// Each pass resumes behind the bytes already taken: with 100 bytes for offset 1000 and a first
// write of 60, the next asks for 40 at 1060. A Size of 0 returns 0 with Error 0.
int64_t WriteFully(int Fd, int64_t Offset, const void* Data, int64_t Size, int& Error) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  int64_t done = 0;
  Error = 0;
  while (done < Size) {
    const ssize_t n = ::pwrite(Fd, bytes + done, static_cast<size_t>(Size - done), Offset + done);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, and repeating it could loop forever.
    Error = n < 0 ? errno : ENOSPC;
    break;
  }
  return done;
}

std::string CompleteResultTags(int Fd, int64_t HeaderSize, bool PatchedSoFar, int64_t StopReasonOffset,
                               int32_t StopReason, int64_t StopAfterOffset,
                               const TFinishRecEvent& OnFinishRec, const void* Sender,
                               int64_t AcquisitionTimeOffset) {
  // The patches are joined with &=, which does not short-circuit, so one failure does not keep the
  // later values from being written.
  bool ok = PatchedSoFar;
  if (StopReasonOffset > 0) ok &= PatchHeaderInt32(Fd, StopReasonOffset, StopReason);
  if (StopAfterOffset > 0 || AcquisitionTimeOffset > 0) {
    int64_t measTime = 0;
    // Asked once, so both time tags get the same value.
    if (OnFinishRec) OnFinishRec(Sender, measTime);
    if (StopAfterOffset > 0) ok &= PatchHeaderInt64(Fd, StopAfterOffset, measTime);
    if (AcquisitionTimeOffset > 0) ok &= PatchHeaderInt64(Fd, AcquisitionTimeOffset, measTime);
  }
  if (!ok) return "Error: Can't complete the header: " + ErrnoText(errno);
  std::string error;
  if (!SealHeader(Fd, HeaderSize, &error)) return error;
  return {};
}

int CreatePhotonFileTemp(const std::string& FileName, std::string& TempName) {
  // What a run killed in this folder left behind goes before this run writes beside it.
  RemoveStaleTemporaries(std::filesystem::path(FileName).parent_path());
  // Shared by all threads, so simultaneous calls in one process try different names.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempName = FileName + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const int fd = ::open(TempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Whatever holds the name (a file, a link planted there) is someone else's: take the next.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string CommitPhotonFile(int Fd, const std::string& TempName, const std::string& FileName) {
  // Flushed before the rename, so that a crash cannot leave the final name on data that never
  // reached the disk.
  if (::fsync(Fd) != 0) return "Error: Can't flush " + TempName + ": " + ErrnoText(errno);
  if (std::rename(TempName.c_str(), FileName.c_str()) != 0)
    return "Error: Can't rename " + TempName + " to " + FileName + ": " + ErrnoText(errno);
  return {};
}

std::string ErrnoText(int Error) {
  return std::system_error(Error, std::generic_category()).code().message();
}

std::string WriteErrorText(const std::string& Kind, int Error) {
  // Built only for its type name and text, never thrown.
  const std::system_error e(Error, std::generic_category(), "write");
  return "Error on write to " + Kind + " File: " + ExceptionClassName(e) + " " + e.what();
}

}  // namespace vsk
