// The planted sample of the simulated bench: a text reads, or is refused with the line it broke on,
// and reading it again gives the same.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "libs/simbench/Sample.h"

namespace vsk::fuzz {

int FuzzSimSample(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  simbench::Sample a, b;
  std::string errorA, errorB;
  const bool readA = NoThrow("reading a sample", [&] { return simbench::ParseSample(text, a, errorA); });
  const bool readB =
      NoThrow("reading a sample again", [&] { return simbench::ParseSample(text, b, errorB); });
  Check(readA == readB, "a sample reads the same twice");
  if (!readA) {
    Check(errorA.rfind("line ", 0) == 0, "a refused sample names its line: " + errorA);
    CheckEqual(errorA, errorB, "a refused sample says the same twice");
    return 0;
  }
  Check(a.Species.size() == b.Species.size() && a.Regions.size() == b.Regions.size() &&
            a.Diffusions.size() == b.Diffusions.size(),
        "a sample reads the same twice");
  for (const simbench::Region& r : a.Regions)
    for (const simbench::RegionSpecies& m : r.Members)
      Check(m.Index >= 0 && static_cast<size_t>(m.Index) < a.Species.size(), "a region's species exists");
  for (const simbench::Diffusion& d : a.Diffusions)
    Check(d.Species >= 0 && static_cast<size_t>(d.Species) < a.Species.size(), "a solution's species exists");
  return 0;
}

}  // namespace vsk::fuzz
