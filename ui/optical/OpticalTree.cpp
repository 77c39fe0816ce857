// What the dye library and the spectrum model take from the instrument tree: the installed
// lasers and the wheels of the detection unit. Kept apart so that the file formats link without
// the tree.

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/SpectrumModel.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

// lasers and lines grow in step, so the index ServingLaserLine returns for a wavelength also picks
// the assembly; an entry added to one list but not the other would bind dyes to the wrong laser. A
// null System leaves both empty, and the entries are then bound against that empty set.
void TChromophoreLibrary::BindLasers(TSystem* System) {
  std::vector<TLaserAssembly*> lasers;
  std::vector<int32_t> lines;
  for (int32_t u = 0; System != nullptr && u < System->GetLCUCount(); ++u) {
    TLCU* unit = System->GetLCUByIdx(u);
    if (unit == nullptr) continue;
    for (int32_t a = 0; a < unit->GetLaserAssemblyCount(); ++a)
      if (TLaserAssembly* assembly = unit->GetLaserAssemblyByIdx(a)) {
        lasers.push_back(assembly);
        lines.push_back(assembly->Wavelength(wtNominal));
      }
  }
  auto find = [&](int32_t WL) -> TLaserAssembly* {
    const int32_t i = ServingLaserLine(lines, WL);
    return i >= 0 ? lasers[static_cast<size_t>(i)] : nullptr;
  };
  for (const PChromophoreEntry& entry : ChromoList) entry->BindSuitableLasers(find);
}

namespace {

// Gives no list when the wheel is absent, when it has no position field, or when the catalogue
// finds nothing for its device and field names.
std::optional<TDeviceFilterList> ListOf(TPositionDevice* Wheel, TFilterList& Catalogue) {
  if (Wheel == nullptr || Wheel->GetPosition() == nullptr) return std::nullopt;
  TDeviceFilterList list;
  if (!Catalogue.DeviceFilterList(Wheel->GetDBDeviceName(), Wheel->GetPosition()->FieldName(), list))
    return std::nullopt;
  return list;
}

}  // namespace

TDetectionWheels DetectionWheelsOf(TDetectionUnit* Unit, TFilterList& Catalogue) {
  TDetectionWheels w;
  if (Unit == nullptr) return w;
  TDetectorGroup* groups[3]{};
  for (int32_t g = 0; g < 3 && g < Unit->GetDetectorGroupCount(); ++g)
    groups[g] = Unit->GetDetectorGroupByIdx(g);
  // The place of a filter wheel follows from its position in the tree, so a missing group or
  // assembly leaves a gap and does not shift later ones. The first assembly of the second group (g
  // 1, a 0) lands at index 2, the wheel of detector 3.
  for (int32_t g = 0; g < 3; ++g) {
    if (groups[g] == nullptr) continue;
    for (int32_t a = 0; a < 2 && a < groups[g]->GetDetectorAssemblyCount(); ++a)
      if (TDetectorAssembly* assembly = groups[g]->GetDetectorAssemblyByIdx(a))
        w.DetectorFilter[static_cast<size_t>(g * 2 + a)] = ListOf(assembly->GetFilter(), Catalogue);
  }
  if (groups[0] != nullptr) w.BS12 = ListOf(groups[0]->GetDichroic(), Catalogue);
  // The dichroic of an ISM group in second place is filed under BS56 instead of BS34, unless a
  // third group exists and supplies BS56 itself. The cast of a missing second group gives null, so
  // the flag also proves groups[1] is there.
  const bool secondIsISM = dynamic_cast<TDetectorGroupISM*>(groups[1]) != nullptr;
  if (groups[1] != nullptr && !secondIsISM) w.BS34 = ListOf(groups[1]->GetDichroic(), Catalogue);
  if (groups[2] != nullptr)
    w.BS56 = ListOf(groups[2]->GetDichroic(), Catalogue);
  else if (secondIsISM)
    w.BS56 = ListOf(groups[1]->GetDichroic(), Catalogue);
  w.BS1234 = ListOf(Unit->GetBeamsplitter12_34(), Catalogue);
  w.BS123456 = ListOf(Unit->GetBeamsplitter1234_56(), Catalogue);
  w.Exit = ListOf(Unit->GetBeamsplitterExit(), Catalogue);
  w.Emission = ListOf(Unit->GetFilterWheelEmission(), Catalogue);
  return w;
}

// Parts that cannot be read keep their defaults. An assembly without a laser head or enable field
// thus has an empty EnableField, which SortLasers places before all names.
TLaserFacts LaserFactsOf(TLaserAssembly* LA) {
  TLaserFacts facts;
  if (LA == nullptr) return facts;
  facts.Name = LA->GetName();
  facts.NominalWL = LA->Wavelength(wtNominal);
  if (TLaserHead* head = LA->GetLaserHead())
    if (TLaserEnabled* enabled = head->GetLaserEnabled()) facts.EnableField = enabled->GetName();
  return facts;
}

// FWheels must be filled before Init, which creates detectors only for wheels present in it.
// Without a DVAI, a MOU or a catalogue it stays empty and the planner has no detectors.
TVirtualChannelSelector::TVirtualChannelSelector() : FCatalogue(FilterList()), FLaserFacts(LaserFactsOf) {
  TDVAI* dvai = DVAI();
  TMOU* mou = dvai != nullptr ? dvai->System().GetMOU() : nullptr;
  if (mou != nullptr && FilterList() != nullptr)
    FWheels = DetectionWheelsOf(mou->GetDetectionUnit(), *FilterList());
  std::array<TDetectorType, 6> types{};
  for (size_t i = 0; i < types.size(); ++i) types[i] = DetectionIdents().DetectorType[i];
  Init(types);
}

}  // namespace vsk
