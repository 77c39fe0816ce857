// The offset tool's database lines ("DVDevice.db" read as lines): whatever they hold, the laser
// driver's element is taken from them without throwing, whole from its opening line to its own
// closing line, with only the values of the lasers' delay fields changed; without it, the
// export lists the offset fields alone.

#include <string>
#include <vector>

#include "calibration/OffsetTool.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

std::vector<std::string> SplitCRLF(const std::string& Text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < Text.size();) {
    const size_t end = Text.find("\r\n", at);
    if (end == std::string::npos) Fail("a line of the element is not ended by CR LF");
    lines.push_back(Text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The device named by the first "<Device Name=" of the lines, so that inputs reach the element.
std::string FirstDeviceName(const std::vector<std::string>& Lines) {
  const std::string key = "<Device Name=\"";
  for (const std::string& line : Lines)
    if (const size_t at = line.find(key); at != std::string::npos) {
      const size_t end = line.find('"', at + key.size());
      if (end != std::string::npos) return line.substr(at + key.size(), end - at - key.size());
    }
  return "Morvi2";
}

}  // namespace

int FuzzOffsetDatabase(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  ScratchFolder folder;
  const std::vector<std::string> db = NoThrow("reading the database lines", [&] {
    return ReadDatabaseLines(folder.Write("DVDevice.db", data, size));
  });
  const std::string device = FirstDeviceName(db);
  const std::vector<TLaserExportEntry> lasers = {
      {"Laser 1", device, "CoarseDelay1", LaserDelayText(-3.5), {}},
      {"Laser 2", device, "CoarseDelay2", LaserDelayText(12.125), {}},
      {"Laser 3", device + "_2", "CoarseDelay1", LaserDelayText(5), {}},
  };
  std::string block;
  const bool built =
      NoThrow("taking the laser driver's element", [&] { return BuildLaserDeviceBlock(db, lasers, block); });
  const std::string text = NoThrow("making the export", [&] { return LaserOffsetsFileText(db, lasers, 50); });
  const std::string closing = "Lasers that were not measured successfully: current value written.\r\n";
  Check(text.size() >= closing.size() &&
            text.compare(text.size() - closing.size(), closing.size(), closing) == 0,
        "the export ends with its closing remark");
  if (!built) {
    Check(block.empty(), "no element, no block");
    Check(text.rfind("(laser block not found in DVDevice.db", 0) == 0,
          "without the element the fields are listed");
    return 0;
  }
  Check(text.rfind(block, 0) == 0, "the export starts with the element");
  const std::vector<std::string> taken = SplitCRLF(block);
  Check(!taken.empty() && taken.front().find("<Device Name=\"" + device + "\"") != std::string::npos,
        "the element starts at its device's opening line");
  // Where the element lies in the database: the first line of the device, as the block says.
  size_t start = 0;
  while (start < db.size() && db[start].find("<Device Name=\"" + device + "\"") == std::string::npos) ++start;
  Check(start + taken.size() <= db.size(), "the element lies within the database");
  for (size_t i = 0; i < taken.size(); ++i) {
    const std::string& was = db[start + i];
    if (taken[i] == was) continue;
    bool delayLine = false;
    for (const TLaserExportEntry& l : lasers)
      delayLine |= was.find("Name=\"" + l.FieldName + "\"") != std::string::npos &&
                   taken[i].find(" Value=\"" + l.DelayText + "\"") != std::string::npos;
    Check(delayLine, "only the delay fields' lines of the element change: " + was);
  }
  const std::string& last = taken.back();
  const size_t a = last.find_first_not_of(" \t");
  Check(a != std::string::npos && last.substr(a, last.find_last_not_of(" \t") - a + 1) == "</Device>",
        "the element ends at its closing line");
  return 0;
}

}  // namespace vsk::fuzz
