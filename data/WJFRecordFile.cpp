#include "data/WJFRecordFile.h"

#include <algorithm>

#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"

namespace vsk {

std::string WJFRecordPath(const TVMRWJFFile& wjf) {
  if (!wjf.Catalog() || !IsPlainFileName(wjf.FileName())) return {};
  return wjf.Catalog()->BaseFolder() + wjf.FileName();
}

bool TWJFRecordFile::Open(TVMRWJFFile& wjf, std::string& error) {
  int64_t stated = 0;
  wjf.GetParameterAsInt("TTResult_NumberOfRecords", stated);
  Path = WJFRecordPath(wjf);
  if (Path.empty()) {
    error = "The raw file has no valid file name in its catalog folder.";
    return false;
  }
  if (!File.OpenRead(Path)) {
    error = "Cannot open " + Path + ": " + File.Error();
    return false;
  }
  Offset = wjf.GetBinaryOffset();
  const int64_t size = File.Size();
  if (Offset < 0 || size < Offset) {
    error = "The header of " + Path + " cannot be read.";
    return false;
  }
  Records = std::min(std::max<int64_t>(stated, 0), (size - Offset) / 4);
  return true;
}

int64_t TWJFRecordFile::ReadRecords(int64_t first, uint32_t* buffer, size_t count) const {
  const int64_t got = File.ReadAt(Offset + first * 4, buffer, count * 4);
  return got < 0 ? -1 : got / 4;
}

}  // namespace vsk
