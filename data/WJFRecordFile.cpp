/*
 * Locates the 4-byte records behind a photon file's header and reads them in blocks. Open must
 * succeed before ReadRecords, because it opens the file and sets the Offset that turns a record
 * number into a byte position.
 */
#include "data/WJFRecordFile.h"

#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"

namespace vsk {

namespace {

std::string Records(int64_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

}  // namespace

std::string WJFRecordPath(const TVMRWJFFile& wjf) {
  // Without this check a name holding a path could lead out of the catalog's folder.
  if (!wjf.Catalog() || !IsPlainFileName(wjf.FileName())) return {};
  return wjf.Catalog()->BaseFolder() + wjf.FileName();
}

std::string WJFRecordDamage(const int64_t* stated, int64_t recordBytes) {
  // For example, 4002 bytes hold 1000 whole records and 2 bytes of a partial one. If the header
  // states 1003, the text reports the last 3 as missing and then the 2 extra bytes.
  const int64_t held = recordBytes / 4, partial = recordBytes % 4;
  std::string damage;
  if (!stated)
    damage = "its header states no record count (\"TTResult_NumberOfRecords\"); the " + Records(held) +
             " the file holds are read";
  else if (*stated > held)
    damage = "its header states " + Records(*stated) + ", but the file holds only " + std::to_string(held) +
             ": the last " + Records(*stated - held) + (*stated - held == 1 ? " is" : " are") + " missing";
  else if (*stated < held)
    damage = "its header states " + Records(*stated) +
             " (\"TTResult_NumberOfRecords\"), but the file holds " + std::to_string(held) +
             "; all of them are read";
  if (partial > 0)
    damage += (damage.empty() ? "" : "; ") + std::string("the file ends inside a record (") +
              std::to_string(partial) + " bytes after the last whole one)";
  return damage;
}

bool TWJFRecordFile::Open(TVMRWJFFile& wjf, std::string& error) {
  Path = WJFRecordPath(wjf);
  if (Path.empty()) {
    error = "The raw file has no valid file name in its catalog folder.";
    return false;
  }
  if (!File.OpenRead(Path)) {
    error = "Cannot open " + Path + ": " + File.Error();
    return false;
  }
  // A header read only in part gives no place where the records begin.
  Offset = wjf.GetBinaryOffset();
  const int64_t size = File.Size();
  if (Offset <= 0 || size < Offset || wjf.DataStatus() == dsError) {
    error = "The header of " + Path + " cannot be read" +
            (wjf.LastError().empty() ? "." : ": " + wjf.LastError());
    return false;
  }
  // The division drops a partial record at the end, so it is not counted.
  Records = (size - Offset) / 4;
  Damage = wjf.GetDamage();
  if (!Damage.empty()) Damage = Path + ": " + Damage;
  return true;
}

int64_t TWJFRecordFile::ReadRecords(int64_t first, uint32_t* buffer, size_t count) const {
  // The buffer needs room for `count` records; record 10 starts at Offset + 40.
  const int64_t got = File.ReadAt(Offset + first * 4, buffer, count * 4);
  return got < 0 ? -1 : got / 4;
}

}  // namespace vsk
