// The laser power log "LaserPower.log": whatever its bytes, they read as lines without throwing,
// and the lines written back read as the same lines (no line is lost, split or altered by a
// save, whatever characters it holds).

#include <string>
#include <vector>

#include "calibration/PowerMeasurement.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

int FuzzPowerLog(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  const std::vector<std::string> lines =
      NoThrow("reading the power log", [&] { return PowerLogLines(bytes); });
  size_t breaks = 0;
  for (const char c : bytes) breaks += c == '\n';
  Check(lines.size() == breaks + (bytes.empty() || bytes.back() == '\n' ? 0 : 1), "one line per line break");
  const std::string saved = NoThrow("writing the power log", [&] { return PowerLogBytes(lines); });
  const std::vector<std::string> again =
      NoThrow("reading the written log", [&] { return PowerLogLines(saved); });
  Check(again == lines, "the written log reads as the lines it was written from");
  CheckEqual(saved, PowerLogBytes(again), "the log writes the same twice");
  return 0;
}

}  // namespace vsk::fuzz
