#pragma once
// Photon files as the measurement writes them: header, records, the header sealed at the end.

#include <string>
#include <string_view>

#include "data/FileIO.h"
#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"

namespace vsk::test {

struct TPhotonFile {
  std::string Path;
  TGUID GUID;
  int64_t HeaderSize = 0;
};

// `guidText` "none" leaves "File_GUID" out; empty writes a new GUID.
inline TPhotonFile WritePhotonFile(const std::string& path, std::string_view magic, bool seal = true,
                                   std::string guidText = {}) {
  TPhotonFile file{path, NewGUID()};
  THeaderEntries header;
  header.AddEntry("Fast_Load_End", -1, htEmpty8);
  header.AddEntry("Header_End", -1, htEmpty8);
  if (guidText.empty()) guidText = GUIDToString(file.GUID);
  if (guidText != "none") header.SetHeaderValue("File_GUID", -1, htAnsiString, guidText);
  header.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 2.5e-11);
  header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, 0);
  TFile out;
  if (!out.CreateNew(path)) return file;
  file.HeaderSize = header.WriteHeaderToFile(out.Fd(), magic, false);
  const uint32_t records[] = {0x10000001, 0x20000002};
  out.WriteAt(file.HeaderSize, records, sizeof records);
  PatchHeaderInt64(out.Fd(), header.ValueOffset("TTResult_NumberOfRecords", -1), 2);
  if (seal) SealHeader(out.Fd(), file.HeaderSize);
  return file;
}

}  // namespace vsk::test
