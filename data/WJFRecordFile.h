#pragma once
// The records of a stored time-tagged photon file (".wjf") for the readers that pass over the
// whole file (the Photon-HDF5 export, the offline processing): the file is opened only by a
// plain name inside its catalog's folder, and the records start at the end of its header and
// run to the end of the file. The count the header states is checked against the whole records
// the file holds: the readers read what the file holds, and `Damage` says where the two part.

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
  int64_t Records = 0;  // the whole records the file holds
  // What the file's records and its stated count disagree on, in words for the user, the file
  // named first; empty for a whole file.
  std::string Damage;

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

// The records behind a header against the count "TTResult_NumberOfRecords" states (`stated` is
// null when the header has none): empty when they agree, else what is missing or was not
// counted.
std::string WJFRecordDamage(const int64_t* stated, int64_t recordBytes);

}  // namespace vsk
