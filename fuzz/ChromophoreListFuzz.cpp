// The dye library "ChromophoreList.xml": a file that loads is saved and loads back with the same
// entries, types, flags, values, lasers, priorities and filters.

#include <bit>
#include <cmath>
#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "ui/optical/Chromophores.h"

namespace vsk::fuzz {

namespace {

// Equality here is by bit pattern, so 0.0f and -0.0f count as different while every NaN gives the
// same text whatever its payload. For example, 1.0f becomes "1065353216", with no rounding to hide
// a changed last digit.
std::string Bits(float v) {
  return std::isnan(v) ? "nan" : std::to_string(std::bit_cast<uint32_t>(v));
}

std::string DescribeLibrary(const TChromophoreLibrary& lib) {
  std::ostringstream out;
  // Entries, parameters, lasers and filters are written in stored order, so a library that comes
  // back merely reordered also counts as changed.
  for (const PChromophoreEntry& e : lib.ChromoList) {
    out << e->FName << "|" << e->FShortName << "|" << e->FAttribute << "|" << e->FHideEntry << "|"
        << e->IsFRETPair() << "|" << e->GetParamCount() << "\n";
    for (int32_t p = 0; p < e->GetParamCount(); ++p) {
      out << " " << Bits(e->GetExcWL(p)) << " " << Bits(e->GetEmWL(p)) << " " << Bits(e->GetLT(p)) << "\n";
      for (const TLaserFilterEntry& l : e->GetParam(p).SuiteableLaser) {
        out << "  " << l.LaserWL << " " << l.Priority;
        for (const std::string& f : l.FilterNames) out << " [" << f << "]";
        out << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace

int FuzzChromophoreList(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("ChromophoreList.xml", data, size);
  AllocationBound bound(size);
  TChromophoreLibrary lib;
  NoThrow("loading the dye library", [&] { lib.LoadChromophores(path); });
  // Taken before the save, so the comparison below also shows a change that saving itself makes to
  // the library. The load's outcome is not examined: whatever the library holds afterwards must
  // survive the round trip.
  const std::string described = NoThrow("a dye getter", [&] { return DescribeLibrary(lib); });
  const std::string copy = scratch.Path("Saved.xml");
  Check(NoThrow("saving the dye library", [&] { return lib.SaveChromophores(copy); }),
        "a dye library is saved");
  TChromophoreLibrary again;
  again.LoadChromophores(copy);
  CheckEqual(described, DescribeLibrary(again), "a saved dye library reads back unchanged");
  return 0;
}

}  // namespace vsk::fuzz
