// The rack file of the simulated laser drivers: a file loads, or is refused with the reason
// and leaves the rack that was loaded before as it was.

#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "plugins/laser/simlib/SimulatedRack.h"

namespace vsk::fuzz {

namespace {

// Gives the refusal check something to lose: two drivers with a gap between their indices, one
// module with three numbers after its type and others with none, and settings that only one driver
// has.
constexpr std::string_view kKnownRack = R"(LibVersion = 1.1.40.0
[Driver 0]
Serial = MV2-1001
Trigger = 40000000
Module 1 = VCY
Module 2 = VUXD 80 40 20
Module 100 = VLY
[Driver 3]
Serial = MV2-0815
Shared = yes
Module 1 = VCY
)";

// Puts the rack into text so that two states compare as strings. A field that is not printed here,
// or a driver index above 7, takes no part in that comparison; an index without a driver is
// skipped.
std::string DescribeRack(morvi::sim::SimulatedRack& rack) {
  std::ostringstream out;
  out << rack.LibVersion << " " << rack.USBVersion.value_or("none") << "\n";
  for (int32_t usb = 0; usb < 8; ++usb) {
    const morvi::sim::SimDriver* driver = rack.Driver(usb);
    if (driver == nullptr) continue;
    out << usb << " " << driver->Serial << " " << driver->Product << " " << driver->Firmware << " "
        << driver->Shared << " " << driver->Plugged << " " << driver->TriggerHz << " " << driver->SyncDelayMs
        << ":";
    for (const morvi::sim::SimModule& m : driver->Modules) {
      out << " " << m.Slot << "/" << m.Type << "/" << m.Active;
      for (double clock : m.BaseClockMHz) out << "/" << clock;
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace

int FuzzLaserRack(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string known = scratch.Write("known.conf", kKnownRack);
  const std::string path = scratch.Write("rack.conf", data, size);
  morvi::sim::SimulatedRack rack;
  std::string error;
  Check(rack.Load(known, error), "the known rack loads: " + error);
  const std::string before = DescribeRack(rack);

  // Starts after the known rack is loaded and described, so that work falls outside the bound.
  AllocationBound bound(size);
  // Text left from the first load would let a refusal without a reason pass the check below.
  error.clear();
  // Loads into the same object that holds the known rack, so a refusal that came halfway would
  // show in its description.
  const bool loaded = NoThrow("loading a rack", [&] { return rack.Load(path, error); });
  if (loaded) {
    NoThrow("describing a rack", [&] { return DescribeRack(rack); });
    return 0;
  }
  Check(!error.empty(), "a refused rack says why");
  CheckEqual(before, DescribeRack(rack), "a refused rack leaves the loaded one as it was");
  return 0;
}

}  // namespace vsk::fuzz
