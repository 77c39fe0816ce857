// The directory at the end of a per-pixel photon file ".sdvr": a directory that reads answers
// every frame and line, and written again reads back with the same frames, lines, offsets and
// lengths; one that does not fit its bytes leaves the directory empty.

#include <sstream>

#include "engine/DataDirectory.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

// A file with a header of 4 KiB and 1 MiB of records before its directory.
constexpr int64_t kHeaderSize = 4096;
constexpr int64_t kPosition = kHeaderSize + (int64_t{1} << 20);

std::string DescribeDirectory(const TDataDirectory& d) {
  std::ostringstream out;
  out << d.FrameCount() << " frames, " << d.LineCount() << " lines\n";
  for (int32_t f = -1; f <= d.FrameCount(); ++f) {
    out << f << ": " << d.NumLines(f);
    for (int32_t l = -1; l <= d.NumLines(f); ++l)
      out << " " << d.LineOffset(f, l) << "+" << d.LineLength(f, l);
    out << "\n";
  }
  return out.str();
}

}  // namespace

int FuzzSDVRDirectory(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  TDataDirectory directory;
  std::string error;
  if (!NoThrow("reading a directory",
               [&] { return directory.LoadFromStream(data, size, kPosition, kHeaderSize, &error); })) {
    Check(!error.empty(), "a directory that does not read says why");
    Check(directory.FrameCount() == 0 && directory.LineCount() == 0,
          "a directory that does not read is empty");
    return 0;
  }
  const std::string described = NoThrow("a directory getter", [&] { return DescribeDirectory(directory); });
  const std::vector<uint8_t> bytes = directory.SaveToBytes();
  Check(static_cast<int64_t>(bytes.size()) == directory.SavedSize(), "a directory is as large as it says");
  TDataDirectory again;
  Check(again.LoadFromStream(bytes.data(), bytes.size(), kPosition, kHeaderSize, &error),
        "a written directory reads back: " + error);
  CheckEqual(described, DescribeDirectory(again), "a written directory reads back the same");
  return 0;
}

}  // namespace vsk::fuzz
