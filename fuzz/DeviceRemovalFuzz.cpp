// The USB removals as the system reports them: the device path of a removal (first line) and
// udev's action, device type, vendor, model and product properties (the next five lines). A
// removal that reaches the callbacks carries valid ids and a serial in upper case without "_".

#include <algorithm>
#include <cctype>

#include "fuzz/FuzzSupport.h"
#include "instrument/startup/DeviceRemoval.h"

namespace vsk::fuzz {

int FuzzDeviceRemoval(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= text.size() && lines.size() < 6;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.resize(6);

  SetDeviceRemovalSourceFactory({});
  TDevRemoveClass listener;
  // The listener catches what callbacks throw: the removals are checked after delivery.
  struct Removal {
    int32_t VID;
    int32_t PID;
    std::string Serial;
  };
  std::vector<Removal> removals;
  listener.Add(
      std::make_unique<TDeviceReg>(-1, -1, "", [&](int32_t vid, int32_t pid, const std::string& serial) {
        removals.push_back({vid, pid, serial});
      }));
  NoThrow("a removal's device path", [&] {
    listener.DeliverPath(lines[0]);
    return 0;
  });
  Check(removals.size() <= 1, "one removal calls a registration once");
  for (const Removal& r : removals) {
    Check(r.VID > 0 && r.PID > 0, "a removal carries valid ids");
    Check(r.Serial.find('_') == std::string::npos, "a removal's serial has no underscore");
    Check(
        std::none_of(r.Serial.begin(), r.Serial.end(), [](unsigned char c) { return std::islower(c) != 0; }),
        "a removal's serial is upper case");
  }

  int32_t vid = 0;
  int32_t pid = 0;
  if (NoThrow("udev's properties",
              [&] { return RemovalFromUdev(lines[1], lines[2], lines[3], lines[4], lines[5], vid, pid); }))
    Check(vid > 0 && pid > 0, "a udev removal carries valid ids");
  return 0;
}

}  // namespace vsk::fuzz
