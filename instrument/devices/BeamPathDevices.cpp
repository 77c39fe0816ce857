/*
 * Decides which laser paths are shown behind shutters and the slip mirror, and answers calibrated
 * transmission or reflection factors. The devices load their curves through TCalibCurveList and
 * look them up with CalibFactorAt at their current position. A field change runs through
 * AfterFieldChange, which updates the paths or hands the new position to the TBeamPathSystem found
 * by BeamPathSystemOf; without such a system that step is left out. Path updates run from a device
 * to those behind it, so a device sets its own paths before it passes the update on.
 */
#include "instrument/devices/BeamPathDevices.h"

#include <cmath>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "foundation/HelpFeed.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/automation/DeviceIcons.h"
#include "instrument/devices/BeamPathSystem.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/model/OpPath.h"

namespace vsk {

bool CalibFactorAt(const TCalibCurveList& List, const char* Type, TField* Position, int32_t WL,
                   float& Factor) {
  // Set before any test, so the caller can multiply by the factor even when the result is false.
  Factor = 1;
  if (List.CalibType() != Type || Position == nullptr) return false;
  const auto x = static_cast<float>(FieldNumber(*Position));
  bool found = false;
  // The loop does not stop at a hit: of several curves for the wavelength the last one with a
  // number wins. Values 0.8 and 0.7 give 0.7, while 0.8 followed by NaN keeps 0.8. The wavelength
  // must match exactly, with no interpolation between neighbours.
  for (int32_t i = 0; i < List.Count(); ++i) {
    const TCalibCurve* curve = List.Items(i);
    if (curve->Wavelength() != WL) continue;
    const float v = curve->GetYValueFromX(x);
    if (std::isnan(v)) continue;
    Factor = v;
    found = true;
  }
  return found;
}

std::string LoadCalibForWavelengths(TCalibCurveList& List, const std::vector<int32_t>& Wavelengths,
                                    const std::string& DeviceName) {
  // Collects the failures in the order given: 488 and 640 without curves become "488 nm, 640 nm".
  // A wavelength listed twice is also named twice.
  std::string missing;
  for (const int32_t wl : Wavelengths)
    if (!List.LoadCalib(wl, -1, false)) missing += (missing.empty() ? "" : ", ") + std::to_string(wl) + " nm";
  return missing.empty() ? std::string()
                         : "No calibration found for " + DeviceName + "\r\n  Missing wavelengths: " + missing;
}

// ---------------------------------------------------------------------------------------------

void TShutter::AfterFieldChange(TField*) {
  if (GetState() != nullptr) UpdateOpPaths();
}

void TShutter::UpdateOpPaths() {
  TEnabled* state = GetState();
  for (TOpPath* path : FOpPathList) {
    if (path->PathType() != ptLaser || path->FromDev() == nullptr) continue;
    // CopyLaserPathShow comes first and the shutter then narrows its result: an open one leaves
    // the flag as it is, a closed one clears it. A path that is already hidden thus stays hidden
    // behind an open shutter.
    CopyLaserPathShow(*path);
    if (state != nullptr)
      path->SetPathShow(path->PathShow() && std::get<bool>(ConvertFieldValue(state->Value(), vtBool, false)));
  }
  // Must follow the loop, because the devices behind build on the flags set here.
  UpdateDownstreamOpPaths();
}

// ---------------------------------------------------------------------------------------------

TSlipMirrorFB::TSlipMirrorFB(const TBDCreateArgs& Args)
    : TSlipMirror(Args), FTransCalib(std::make_unique<TCalibCurveList>("TovaselTrans")) {
  // Without a system there are no wavelengths to load, so the list gets no curves here and
  // GetTransmission answers 1 and false.
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  if (system == nullptr) return;
  const std::string text =
      LoadCalibForWavelengths(*FTransCalib, system->BeamPathAllLaserWavelengths(), GetName());
  if (text.empty()) return;
  if (TAutomationUI* ui = AutomationUI()) ui->ShowMessage(text);
}

TSlipMirrorFB::~TSlipMirrorFB() = default;

// ---------------------------------------------------------------------------------------------

void TMainAttenuator::LoadCalib() {
  // Created on the first call and reused later; until then GetTransmission finds a null pointer
  // and answers 1 and false.
  if (FTransCalib == nullptr) FTransCalib = std::make_unique<TCalibCurveList>("MainAttenuatorTrans");
  const auto* lcu = dynamic_cast<const TLCU*>(GetParent());
  if (lcu == nullptr) return;
  std::vector<int32_t> wavelengths;
  // The curves are looked up by exact wavelength, so GetTransmission has to be asked with the same
  // nominal values that are loaded here.
  for (int32_t i = 0; i < lcu->GetLaserAssemblyCount(); ++i)
    wavelengths.push_back(lcu->GetLaserAssemblyByIdx(i)->Wavelength(wtNominal));
  const std::string text = LoadCalibForWavelengths(*FTransCalib, wavelengths, GetName());
  if (text.empty()) return;
  if (TAutomationUI* ui = AutomationUI()) ui->ShowMessage(text);
}

bool TMainAttenuator::GetTransmission(int32_t WL, float& Trans) {
  Trans = 1;
  return FTransCalib != nullptr &&
         CalibFactorAt(*FTransCalib, "MainAttenuatorTrans", GetPosition(), WL, Trans);
}

void TSlipMirrorFB::AfterFieldChange(TField* Fld) {
  // The base class handles the change first. The system is then told about position changes alone;
  // a null field fails the cast and ends here too.
  TSlipMirror::AfterFieldChange(Fld);
  TPosition* position = GetPosition();
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  if (dynamic_cast<TPosition*>(Fld) == nullptr || position == nullptr || system == nullptr) return;
  system->SetBeamAlign(position);
  system->SetTubeLensAndPinhole(position);
  system->TogglePolControllerDefPos();
  system->SetISMMotorizedLens();
}

void TSlipMirrorFB::UpdateOpPaths() {
  // Both start as null because the mirror may lack an exit; the uses below test for it.
  TDevice* first = nullptr;
  TDevice* second = nullptr;
  GetExits(first, second);
  TPosition* position = GetPosition();
  const bool inBeam = position != nullptr && FieldNumber(*position) != 0;
  for (TOpPath* path : FOpPathList) {
    if (path->PathType() != ptLaser || path->FromDev() == nullptr) continue;
    CopyLaserPathShow(*path);
    // Only hides: out of the beam, or for a path to the first exit, the flag stays as
    // CopyLaserPathShow left it.
    if (inBeam && second != nullptr && path->ToDev() == second) path->SetPathShow(false);
  }
  // Both exits are updated, the hidden one as well, so that the devices behind it learn that their
  // light is gone.
  if (first != nullptr) first->UpdateOpPaths();
  if (second != nullptr) second->UpdateOpPaths();
}

bool TSlipMirrorFB::GetTransmission(int32_t WL, float& Trans) {
  return CalibFactorAt(*FTransCalib, "TovaselTrans", GetPosition(), WL, Trans);
}

// ---------------------------------------------------------------------------------------------

TMajorDichroic::TMajorDichroic(const TBDCreateArgs& Args)
    : TDichroicWheel(Args), FReflCalib(std::make_unique<TCalibCurveList>("MajorDichroicRefl")) {
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  if (system == nullptr) return;
  std::vector<int32_t> missing;
  for (const int32_t wl : system->BeamPathAllLaserWavelengths()) {
    // The result of LoadCalib is not used; HasError decides whether the wavelength counts as
    // missing. Each missing one gets its own transient message instead of one joint text.
    FReflCalib->LoadCalib(wl, -1, false);
    if (FReflCalib->HasError(wl, -1)) missing.push_back(wl);
  }
  for (const int32_t wl : missing)
    HelpPassTransientMessage(hmtError, kMissingCalibrationMessage,
                             "Major Dichroic calibration for " + std::to_string(wl) + " nm missing", 10.0f,
                             "MAIN");
}

TMajorDichroic::~TMajorDichroic() = default;

void TMajorDichroic::AfterFieldChange(TField* Fld) {
  TDichroicWheel::AfterFieldChange(Fld);
  TPosition* position = GetPosition();
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  // In contrast to the slip mirror, the dichroic does not ask for tube lens, pinhole or ISM lens
  // to be adjusted.
  if (dynamic_cast<TPosition*>(Fld) == nullptr || position == nullptr || system == nullptr) return;
  system->SetBeamAlign(position);
  system->TogglePolControllerDefPos();
}

bool TMajorDichroic::GetReflection(int32_t WL, float& Refl) {
  return CalibFactorAt(*FReflCalib, "MajorDichroicRefl", GetPosition(), WL, Refl);
}

// Compares position names, not numbers, so the record for a channel must hold the text that
// GetCurrentPositionString gives. Without a system or an active laser the answer is false.
bool TMajorDichroic::CheckNeedAlignment() {
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  if (system == nullptr) return false;
  const std::string current = GetCurrentPositionString();
  // A set, so that several lasers on one channel cause one comparison; lasers with a channel
  // outside 0 to 255, such as -1, are left out.
  std::set<int32_t> channels;
  for (const TBeamLaser& laser : system->BeamPathActiveLasers())
    if (laser.Channel >= 0 && laser.Channel <= 255) channels.insert(laser.Channel);
  for (const int32_t channel : channels) {
    // The alignment record holds the first channels only: a laser on a channel beyond it was
    // never aligned for this position.
    if (channel >= kAlignedDichroicChannels) return true;
    if (system->AlignedDichroicPosition(channel) != current) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------

void AddBeamPathClasses(TBDClassTable& Table) {
  // A new class of this group needs its own line here, and the list in the header's comment has to
  // follow.
  Table.Add<TLockPinhole>();
  Table.Add<TPinhole>();
  Table.Add<TIris>();
  Table.Add<TSlipMirror>();
  Table.Add<TSlipMirrorCalib>();
  Table.Add<TSidePort>();
  Table.Add<TFilterWheel>();
  Table.Add<TFilterWheelEmission>();
  Table.Add<TDichroicWheel>();
  Table.Add<TFilterTurret>();
  Table.Add<TBrightness>();
  Table.Add<TIllumination>();
  Table.Add<TShutter>();
  Table.Add<TSlipMirrorFB>();
  Table.Add<TMajorDichroic>();
}

}  // namespace vsk
