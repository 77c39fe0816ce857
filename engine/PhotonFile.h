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
// are known (above 0), then seals the header. PatchedSoFar tells whether the writer's own patches
// went well. Returns the error text; empty when the header is complete and sealed.
std::string CompleteResultTags(int Fd, int64_t HeaderSize, bool PatchedSoFar, int64_t StopReasonOffset,
                               int32_t StopReason, int64_t StopAfterOffset,
                               const TFinishRecEvent& OnFinishRec, const void* Sender);

// The system's text of an error number.
std::string ErrnoText(int Error);
// "Error on write to <Kind> File: " and the text of a raised write error.
std::string WriteErrorText(const std::string& Kind, int Error);

}  // namespace vsk
