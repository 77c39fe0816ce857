/*
 * Supplies laser and filter data through three replaceable query functions. DyeInstrumentOf binds
 * them to the instrument tree and the catalogues, and the member functions call them or return an
 * empty list. Nothing is cached: each call walks the sources again, so a caller sees their state
 * at that moment.
 */
#include "ui/optical/gui/DyeInstrument.h"

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/FilterList.h"
#include "instrument/system/System.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/SpectrumModel.h"

namespace vsk {

std::vector<TInstalledLaser> TDyeInstrument::Lasers() const {
  return InstalledLasers ? InstalledLasers() : std::vector<TInstalledLaser>{};
}

std::vector<int32_t> TDyeInstrument::LaserCatalogue() const {
  return CatalogueWavelengths ? CatalogueWavelengths() : std::vector<int32_t>{};
}

std::vector<TEmissionFilterChoice> TDyeInstrument::Filters() const {
  return EmissionFilters ? EmissionFilters() : std::vector<TEmissionFilterChoice>{};
}

TLaserAssembly* FindInstalledLaser(const std::vector<TInstalledLaser>& Lasers, int32_t WL) {
  // ServingLaserLine answers with an index into this list, so it must hold one entry per laser in
  // the same order. Index 1 of {488, 561} then means Lasers[1]; a negative index means no laser
  // serves the line.
  std::vector<int32_t> lines;
  lines.reserve(Lasers.size());
  for (const TInstalledLaser& l : Lasers) lines.push_back(l.NominalWL);
  const int32_t i = ServingLaserLine(lines, WL);
  return i >= 0 ? Lasers[static_cast<size_t>(i)].LA : nullptr;
}

TDyeInstrument DyeInstrumentOf(TSystem* System) {
  TDyeInstrument i;
  // The lambda holds only the pointer; the tree is walked when the query is called, not here.
  i.InstalledLasers = [System] {
    std::vector<TInstalledLaser> lasers;
    if (System == nullptr) return lasers;
    for (int32_t u = 0; u < System->GetLCUCount(); ++u) {
      TLCU* unit = System->GetLCUByIdx(u);
      if (unit == nullptr) continue;
      for (int32_t a = 0; a < unit->GetLaserAssemblyCount(); ++a)
        if (TLaserAssembly* assembly = unit->GetLaserAssemblyByIdx(a))
          lasers.push_back({assembly, assembly->Wavelength(wtNominal)});
    }
    return lasers;
  };
  i.CatalogueWavelengths = [] {
    std::vector<int32_t> wls;
    if (const TLaserHeadList* heads = LaserHeadList())
      for (int32_t h = 0; h < heads->GetLaserCount(); ++h) wls.push_back(heads->GetLaserByIdx(h)->NominalWL);
    return wls;
  };
  i.EmissionFilters = [System] {
    std::vector<TEmissionFilterChoice> filters;
    TFilterList* catalogue = FilterList();
    // This test must precede the wheel lookup, which dereferences the catalogue.
    if (catalogue == nullptr) return filters;
    // Without a system or its MOU the lookup receives a null detection unit.
    TMOU* mou = System != nullptr ? System->GetMOU() : nullptr;
    const TDetectionWheels wheels =
        DetectionWheelsOf(mou != nullptr ? mou->GetDetectionUnit() : nullptr, *catalogue);
    for (const std::unique_ptr<TBaseFilter>& f : catalogue->AllFilters()) {
      if (f->FilterType != ftFilter) continue;
      TEmissionFilterChoice& choice = filters.emplace_back();
      choice.Name = f->FilterName;
      // A wheel may be absent, hence the optional; the first one that holds the filter settles the
      // answer.
      for (const std::optional<TDeviceFilterList>& wheel : wheels.DetectorFilter)
        if (wheel && catalogue->IsFilterAvailAtDevice(wheel->DeviceName, wheel->FieldName, f->FilterName)) {
          choice.Mounted = true;
          break;
        }
    }
    return filters;
  };
  return i;
}

}  // namespace vsk
