#pragma once
// What the two photon-file writers share: the tags every photon file opens with, checked
// positional writes, and the texts of write failures.

#include <cstdint>
#include <string>

#include "engine/BlockAnalysis.h"

namespace vsk {

class THeaderEntries;

// "Fast_Load_End" and "Header_End", then "File_GUID" (a new GUID), "File_CreatingTime" (now),
// the creator tags of the data objects and "SystemSerial" when the serial number is known.
void AddPhotonFileCreationTags(THeaderEntries& Header);

// Writes Size bytes at Offset, over short writes; returns the bytes written, fewer only after an
// error (in Error; a write that takes nothing counts as a full disk).
int64_t WriteFully(int Fd, int64_t Offset, const void* Data, int64_t Size, int& Error);

// Completes the header of a finished photon file: writes the stop reason (its low 4 bytes) and
// the measurement time that OnFinishRec supplies (0 without it) at their value offsets when they
// are known (above 0; the time at AcquisitionTimeOffset too), then seals the header.
// PatchedSoFar tells whether the writer's own patches went well. Returns the error text; empty
// when the header is complete and sealed.
std::string CompleteResultTags(int Fd, int64_t HeaderSize, bool PatchedSoFar, int64_t StopReasonOffset,
                               int32_t StopReason, int64_t StopAfterOffset,
                               const TFinishRecEvent& OnFinishRec, const void* Sender,
                               int64_t AcquisitionTimeOffset = 0);

// A photon file is recorded under a temporary name beside its own and renamed onto that name once
// it is sealed, so that an earlier file of the name stays whole until the new one is complete.
// The temporary is created exclusively with a name of this process's own ("<name>.tmp<pid>_<n>");
// returns its descriptor (read and write) and its name, or -1 with errno.
int CreatePhotonFileTemp(const std::string& FileName, std::string& TempName);
// Flushes the sealed temporary to the disk and renames it onto FileName; returns the error
// text, empty when the file is in place.
std::string CommitPhotonFile(int Fd, const std::string& TempName, const std::string& FileName);

// The system's text of an error number.
std::string ErrnoText(int Error);
// "Error on write to <Kind> File: " and the text of a raised write error.
std::string WriteErrorText(const std::string& Kind, int Error);

}  // namespace vsk
