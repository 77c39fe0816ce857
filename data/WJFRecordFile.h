#pragma once
// The records of a stored time-tagged photon file (".wjf") for the readers that pass over the
// whole file (the Photon-HDF5 export, the offline processing): the file is opened only by a
// plain name inside its catalog's folder, the records start at the end of its header, and the
// count its header states is bounded by the whole records the file really holds, so a damaged
// count never sizes anything.

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/FileIO.h"

namespace vsk {

class TVMRWJFFile;

struct TWJFRecordFile {
  // The largest read of one pass step: 26,214,400 records.
  static constexpr size_t kChunkBytes = 104857600;
  static constexpr size_t kChunkRecords = kChunkBytes / 4;

  std::string Path;
  TFile File;
  int64_t Offset = 0;   // where the records begin
  int64_t Records = 0;  // the stated count, bounded by the file

  // False with the reason in `error` (no catalog or no plain file name, the file cannot be
  // opened, its header cannot be read).
  bool Open(TVMRWJFFile& wjf, std::string& error);
  // Reads up to `count` records from record `first` on; the whole records read (fewer only at
  // the end of the file), -1 on a read error.
  int64_t ReadRecords(int64_t first, uint32_t* buffer, size_t count) const;
};

// The full path of a stored photon file, or empty when it has no plain file name inside its
// catalog's folder.
std::string WJFRecordPath(const TVMRWJFFile& wjf);

}  // namespace vsk
