#pragma once
// Reads a time-tagged photon file back for the tests (its header, its records and its seal), and
// limits the size of the files the test process may write.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "tests/data/TestFolder.h"

namespace vsk::test {

struct TWJFContents {
  int32_t LoadResult = lhCannotOpen;
  THeaderEntries Header;
  int64_t HeaderSize = 0;
  std::vector<uint32_t> Records;
  int64_t FileSize = 0;
  TCRCStatus Seal = csUnknown;

  int64_t Int(const char* ident, int32_t idx = -1) const {
    return Header.GetEntryValueAsInt(ident, idx, -999);
  }
};

inline TWJFContents ReadWJF(const std::string& path) {
  TWJFContents c;
  c.Header = THeaderEntries(path);
  c.LoadResult = c.Header.LoadHeader("DVTTTR", false);
  c.HeaderSize = c.Header.Offset();
  const std::vector<uint8_t> bytes = ReadBytes(path);
  c.FileSize = static_cast<int64_t>(bytes.size());
  if (c.LoadResult == lhOK && c.FileSize >= c.HeaderSize) {
    c.Records.resize(static_cast<size_t>((c.FileSize - c.HeaderSize) / 4));
    if (!c.Records.empty()) std::memcpy(c.Records.data(), bytes.data() + c.HeaderSize, c.Records.size() * 4);
    c.Seal = CheckHeaderSeal(path, c.HeaderSize);
  }
  return c;
}

// The identifiers of the header in file order.
inline std::vector<std::string> TagOrder(const THeaderEntries& header) {
  std::vector<std::string> tags;
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const TBaseHeaderEntry* e = header.GetEntry(i);
    tags.push_back(e->Idx() < 0 ? e->Ident() : e->Ident() + "[" + std::to_string(e->Idx()) + "]");
  }
  return tags;
}

// Lets the files of this process grow to `Bytes` at most while it lives; a write beyond fails
// as on a full disk.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limit = FOld;
    limit.rlim_cur = Bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldHandler)(int);
};

}  // namespace vsk::test
