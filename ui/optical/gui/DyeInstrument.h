#pragma once
// What the dye windows take from the instrument: the installed lasers (every laser assembly of
// every laser coupling unit, in order), the wavelengths of the laser-head catalogue, and the
// emission filters of the filter catalogue with whether one of the detector filter wheels holds
// them. The program answers from its instrument tree and catalogues; tests answer with tables.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsk {

class TLaserAssembly;
class TSystem;

struct TInstalledLaser {
  TLaserAssembly* LA = nullptr;
  int32_t NominalWL = 0;  // nm
};

// A catalogue filter of type "filter", in catalogue order.
struct TEmissionFilterChoice {
  std::string Name;
  bool Mounted = false;  // in one of the detector filter wheels
};

struct TDyeInstrument {
  std::function<std::vector<TInstalledLaser>()> InstalledLasers;
  std::function<std::vector<int32_t>()> CatalogueWavelengths;
  std::function<std::vector<TEmissionFilterChoice>()> EmissionFilters;

  // Each empty when the query is missing.
  std::vector<TInstalledLaser> Lasers() const;
  std::vector<int32_t> LaserCatalogue() const;
  std::vector<TEmissionFilterChoice> Filters() const;
};

// The installed laser that serves the named line WL (ServingLaserLine), or null.
TLaserAssembly* FindInstalledLaser(const std::vector<TInstalledLaser>& Lasers, int32_t WL);

// The system's lasers, the program's laser-head catalogue and filter catalogue, and the detector
// filter wheels of the system's detection unit. The system must outlive the answer's use; a null
// system has no lasers and no wheels.
TDyeInstrument DyeInstrumentOf(TSystem* System);

}  // namespace vsk
