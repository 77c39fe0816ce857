/*
 * Takes a snapshot of the instrument's selectable optics by walking from the system down to its
 * body, detection unit, confocal unit and scanners. A branch whose device is missing is passed
 * over, so its fields keep their defaults while the other branches still run. One helper builds
 * the names and the current entry for both the turret and the lens.
 */
#include "calibration/ISMCalibChoices.h"

#include <cmath>
#include <variant>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/startup/BootUp.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// A null field gives -1, which is also the fallback handed to the conversion, so callers need only
// a range test.
int32_t IntValue(const TField* field) {
  if (field == nullptr) return -1;
  return static_cast<int32_t>(std::get<int64_t>(ConvertFieldValue(field->Value(), vtInt, int64_t{-1})));
}

// The names of a position device from the position field's minimum to its maximum (the keys
// the store's clients pass are these names as the device reports its current position), and the
// entry of the current position.
void PositionChoices(TPositionDevice& device, std::vector<std::string>& names, int32_t& current) {
  names.clear();
  current = -1;
  TPosition* position = device.GetPosition();
  if (position == nullptr) return;
  const auto low = static_cast<int32_t>(std::lround(position->MinValue()));
  const auto high = static_cast<int32_t>(std::lround(position->MaxValue()));
  TField* texts = device.GetArrayField(position);
  for (int32_t p = low; p <= high; ++p)
    names.push_back(texts != nullptr ? std::string(Trimmed(PositionNameAt(texts, p))) : std::to_string(p));
  const int32_t value = IntValue(position);
  // Entries count from the lowest position, not from zero: with limits 1 to 6, position 3 becomes
  // entry 2. A position outside the limits leaves -1.
  if (value >= low && value <= high) current = value - low;
}

}  // namespace

TISMCalibChoices ISMCalibChoicesOf(TSystem* System) {
  TISMCalibChoices choices;
  if (System == nullptr) {
    TDVAI* dvai = DVAI();
    System = dvai != nullptr ? &dvai->System() : nullptr;
  }
  if (System == nullptr) return choices;
  if (TMicBody* body = System->GetMicBody())
    if (TObjective* turret = body->GetObjective())
      PositionChoices(*turret, choices.Objectives, choices.Objective);

  TMOU* mou = System->GetMOU();
  if (TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr) {
    choices.HasDetectionUnit = true;
    TGRX23ArrayAssembly* array = nullptr;
    // The scan does not stop at a match, so with several arrays the last one found supplies the
    // lens.
    for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g) {
      TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
      for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a)
        if (auto* found = dynamic_cast<TGRX23ArrayAssembly*>(group->GetDetectorAssemblyByIdx(a)))
          array = found;
    }
    if (TISMLensBase* lens = array != nullptr ? array->GetISMLens() : nullptr) {
      choices.HasISMLens = true;
      PositionChoices(*lens, choices.Lenses, choices.Lens);
    }
  }
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (TPolController* pol = confocal != nullptr ? confocal->GetPolController() : nullptr) {
    const int32_t value = IntValue(pol->GetDefPolPos());
    // The accepted range is the index range of kISMPolarisations; a null default position arrives
    // as -1 and is dropped here.
    if (value >= 0 && value <= 2) choices.Polarisation = value;
  }
  TScanner* current = CurrentScanner();
  // Without the null test, two null scanners would compare equal and report an active piezo.
  choices.PiezoActive = current != nullptr && current == PiezoScanner();
  return choices;
}

}  // namespace vsk
