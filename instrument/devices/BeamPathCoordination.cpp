/*
 * Keeps dependent beam path devices in step: a rule asks FTree for the devices involved, tests its
 * preconditions and then writes the new values or returns. The tube lens rule finishes its
 * calculation over the irises before it writes, so an early return leaves both positions
 * untouched. SetLEDShutter and ResetLEDShutter work as a pair over FDepententDeviceList: the first
 * records the LED's value for a wheel move, the second takes the record out and restores the
 * value. The free functions at the end gather switch-off writes in one transaction.
 */
#include "instrument/devices/BeamPathCoordination.h"

#include <cmath>
#include <cstdio>
#include <variant>

#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/DeviceIcons.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/model/Container.h"
#include "platform/Rounding.h"

namespace vsk {
namespace {

// Prefix of the log lines after which the tube lens rule gives up; the lines that begin with
// "Adjusting position" report a difference and let it go on.
constexpr char kNotAdjusted[] = "Position of tube lens and pinhole not adjusted. ";

bool BoolOf(const TField& Fld) {
  return std::get<bool>(ConvertFieldValue(Fld.Value(), vtBool, false));
}

// Whether a change of this field of this device moves the beam the pinhole sees.
bool IsAdjustingChange(const TDevice& Device, const TField& Fld) {
  // Both names must match exactly, so a class derived from one of these under another class name
  // does not trigger the adjustment.
  static constexpr const char* kPairs[][2] = {
      {"TIris", "TPosition"},
      {"TLaserHead", "TLaserEnabled"},
      {"TSlipMirrorFB", "TPosition"},
      {"TSidePort", "TPosition"},
  };
  const std::string device = Device.ClassName();
  const std::string field = Fld.ClassName();
  for (const auto& pair : kPairs)
    if (device == pair[0] && field == pair[1]) return true;
  return false;
}

// The position of a field, -1 without the field.
double PositionOf(TField* Fld) {
  // -1 equals none of the positions 0, 1 and 2 that the tube lens rule tests, so a missing side
  // port ends that rule.
  return Fld != nullptr ? FieldNumber(*Fld) : -1;
}

std::string Quoted(const std::string& Text) {
  return "\"" + Text + "\"";
}

}  // namespace

// Storing false runs the adjustment even if the flag was false before. SetTubeLensAndPinhole does
// not test the flag itself, so a caller that must respect it has to ask BlockAiryAdjustment()
// first.
void TBeamPathCoordinator::SetBlockAiryAdjustment(bool Value) {
  FBlockAiryAdjustment = Value;
  if (!Value) SetTubeLensAndPinhole(FTree.SidePortPosition());
}

void TBeamPathCoordinator::SetTubeLensAndPinhole(TField* AFld) {
  auto* device = AFld != nullptr ? dynamic_cast<TAutomationDevice*>(AFld->GetParent()) : nullptr;
  if (device == nullptr || FTree.HasError()) return;
  if (FTree.IsISMDetectorActive()) {
    FTree.Log(blDebug, std::string(kNotAdjusted) + "ISM detector active.");
    return;
  }
  const std::vector<TBeamPathTree::TChannelIris> irises = FTree.InputChannelIrises();
  TField* tubeLens = FTree.TubeLensPosition();
  TPinhole* pinhole = FTree.Pinhole();
  if (irises.empty() || tubeLens == nullptr || pinhole == nullptr) {
    FTree.Log(blInfo, std::string(kNotAdjusted) + "Missing iris, tube lens, or pinhole.");
    return;
  }

  // Only two combinations go on when there is a galvo slip mirror: mirror 0 with side port 2 gives
  // factor 2, mirror 1 with side port 1 gives factor 1. Without the mirror the side port must be
  // at 1. The factor goes into the pinhole calculation alone, not into the tube lens position.
  float factor = 1.0f;
  const double sidePort = PositionOf(FTree.SidePortPosition());
  if (TField* slipMirror = FTree.GalvoSlipMirrorPosition()) {
    const double mirror = FieldNumber(*slipMirror);
    if (mirror == 0 && sidePort == 2)
      factor = 2.0f;
    else if (mirror == 1 && sidePort == 1)
      factor = 1.0f;
    else
      return;
  } else if (sidePort != 1) {
    return;
  }

  if (device->HasError() || !IsAdjustingChange(*device, *AFld)) return;
  // An iris that is still moving has no final diameter to calculate from, so a single one that is
  // not fsCurrent ends the rule without a log line.
  for (const auto& entry : irises) {
    TPosition* position = entry.Iris->GetPosition();
    if (position == nullptr || position->FieldState() != fsCurrent) return;
  }

  // With no laser on, the first of all lasers serves as reference, and without any laser a default
  // TBeamLaser does. One reference wavelength applies to all the irises.
  std::vector<TBeamLaser> lasers = FTree.ActiveLasers();
  if (lasers.empty()) lasers = FTree.AllLasers();
  const TBeamLaser reference = lasers.empty() ? TBeamLaser{} : lasers.front();
  const bool auxiliary = reference.Channel >= 0 && FTree.IsAuxChannel(reference.Channel);
  FTree.Log(blDebug, "Position of tube lens and pinhole: WL = " + std::to_string(reference.WL) +
                         " nm, InputChannel = " + std::to_string(reference.Channel));

  // -1 means "no iris handled yet"; the > 0 and < 0 tests below rely on it to skip the comparison
  // for the first iris.
  float irisPos = -1, tlPos = -1, phPos = -1;
  for (const auto& entry : irises) {
    TIris& iris = *entry.Iris;
    TPosition& position = *iris.GetPosition();
    // For a reference laser on an auxiliary channel below 440 or above 640 nm the iris counts as
    // fully open, whatever its real position: 405 nm takes MaxValue(), 488 nm the current value.
    const bool outsideVisible = reference.WL < 440 || reference.WL > 640;
    const float diameter =
        auxiliary && outsideVisible ? position.MaxValue() : static_cast<float>(FieldNumber(position));
    if (irisPos > 0 && std::fabs(diameter - irisPos) > 0.1f) {
      FTree.Log(blInfo,
                std::string(kNotAdjusted) + "Iris diameters not the same for different InputChannels.");
      return;
    }
    irisPos = diameter;

    float value = 0;
    if (!iris.CalcTubeLensPos(irisPos, reference.WL, value)) {
      FTree.Log(blInfo, std::string(kNotAdjusted) + "Getting tube lens position from iris failed for iris " +
                            Quoted(iris.DispName()));
      return;
    }
    // Unlike different diameters, different results are not a reason to stop: the smaller one
    // wins. Tube lens positions 12.0 and 12.5 are logged and 12.0 is kept; the pinhole is treated
    // the same way with a tolerance of 0.3.
    if (tlPos > 0 && std::fabs(value - tlPos) > 0.1f)
      FTree.Log(blInfo,
                "Adjusting position of tube lens and pinhole: tube lens position not the same for different "
                "InputChannels.");
    tlPos = tlPos < 0 ? value : std::min(tlPos, value);

    if (!iris.CalcPinholePos(irisPos, reference.WL, value, factor)) {
      FTree.Log(blInfo, std::string(kNotAdjusted) + "Getting pinhole position from iris failed for iris " +
                            Quoted(iris.DispName()));
      return;
    }
    if (phPos > 0 && std::fabs(value - phPos) > 0.3f)
      FTree.Log(blInfo,
                "Adjusting position of tube lens and pinhole: pinhole position not the same for different "
                "InputChannels.");
    phPos = phPos < 0 ? value : std::min(phPos, value);

    char line[256];
    // TLPos and PHPos are the minima so far, so from the second iris on they may belong to an
    // earlier one.
    std::snprintf(line, sizeof line, "%s: IrisPos=%.4f, TLPos=%.4f, PHPos=%.4f", iris.DispName().c_str(),
                  irisPos, tlPos, phPos);
    FTree.Log(blDebug, line);
  }

  // Compared in rounded tenths to spare a needless move: 12.31 and 12.34 both give 123 and nothing
  // is written, while 12.31 and 12.42 give 123 and 124 and the lens moves.
  if (RoundToInt32(FieldNumber(*tubeLens) * 10) != RoundToInt32(static_cast<double>(tlPos) * 10))
    tubeLens->SetValue(TVariant(static_cast<double>(tlPos)), 0);
  // A locked pinhole does not receive phPos; its own AfterFieldChange runs instead, after the tube
  // lens has been given its new position.
  if (pinhole->GetIsLocked())
    pinhole->AfterFieldChange(nullptr);
  else
    pinhole->PositionSetValueInMu(phPos, 0);
}

void TBeamPathCoordinator::SetISMMotorizedLens() {
  TBeamPathTree::TISMLens* lens = FTree.ISMLens();
  if (lens == nullptr) {
    FTree.Log(blDebug, "ISM motorized lens: no GRX-23 or ISM lens found");
    return;
  }
  if (!lens->IsMotorized()) {
    FTree.Log(blDebug, "ISM motorized lens: ISM lens of wrong type");
    return;
  }
  if (!lens->GetCheckSelectedLens()) {
    FTree.Log(blWarning, "ISM motorized lens: mismatch of scanner and selected lens");
    return;
  }
  if (lens->GetMotorPositionLocked()) {
    FTree.Log(blInfo, "ISM motorized lens: motor position locked");
    return;
  }
  // There is no fallback to all lasers here as in the tube lens rule: with none on, the lens stays
  // where it is. The return also keeps the mean below from dividing by zero.
  const std::vector<TBeamLaser> lasers = FTree.ActiveLasers();
  if (lasers.empty()) {
    FTree.Log(blDebug, "ISM motorized lens: no wavelength found");
    return;
  }
  // Plain mean without weights: 488 and 561 nm give 524.5 nm.
  float sum = 0;
  for (const TBeamLaser& laser : lasers) sum += static_cast<float>(laser.WL);
  const float wl = sum / static_cast<float>(lasers.size());
  const std::string scanner = FTree.IsTovaselInBeam() ? "Tovasel" : "Piezo";
  const std::string objective = FTree.ObjectivePositionText();
  if (objective.empty()) {
    FTree.Log(blDebug, "ISM motorized lens: no objective found");
    return;
  }
  lens->MoveToCalibPos(scanner, objective, wl);
}

// Acts on the position field of a TFilterWheel or a class derived from it. Each accepted move
// leaves one record that ResetLEDShutter finds again by wheel and field, so both must be called
// with the same field.
void TBeamPathCoordinator::SetLEDShutter(TAutomationField* AFld, uint64_t TransactionHandle) {
  auto* wheel = AFld != nullptr ? dynamic_cast<TAutomationDevice*>(AFld->GetParent()) : nullptr;
  if (wheel == nullptr || FTree.HasError() || wheel->HasError()) return;
  if (dynamic_cast<TFilterWheel*>(wheel) == nullptr || dynamic_cast<TPosition*>(AFld) == nullptr) return;
  TAutomationField* inPath = FTree.PinholeLEDInPath();
  if (inPath == nullptr) return;

  auto record = std::make_unique<TDepententDevice>();
  record->SourceDevice = wheel;
  record->SourceField = AFld;
  record->TargetField = inPath;
  // Right for the first move only. If the LED was out (false), that move switches it to true, and
  // a second wheel starting now would read true; the loop below therefore copies the false kept by
  // the earlier record.
  record->TargetValue = inPath->Value();
  record->TransactionHandle = TransactionHandle;
  // Of several overlapping moves, the value from before the first one is restored.
  for (const auto& other : FDepententDeviceList)
    if (other->TargetField == inPath) {
      record->TargetValue = other->TargetValue;
      break;
    }
  // A repeated start of the same move adds no second record, since ResetLEDShutter removes one per
  // call and a leftover would hold the LED in the beam.
  for (const auto& other : FDepententDeviceList)
    if (other->SourceDevice == wheel && other->SourceField == AFld && other->TargetField == inPath) return;
  // Stored before the LED is switched, so the kept value is the one from before the write.
  FDepententDeviceList.push_back(std::move(record));
  if (!BoolOf(*inPath)) inPath->SetValueAndWait(TVariant(true), kLEDShutterWaitMs);
}

// Call it when the wheel's field has changed: while the field is not yet fsCurrent the record
// stays in the list and a later call has to finish the move.
void TBeamPathCoordinator::ResetLEDShutter(TField* AFld) {
  if (FDepententDeviceList.empty() || AFld == nullptr) return;
  auto* wheel = dynamic_cast<TAutomationDevice*>(AFld->GetParent());
  if (wheel == nullptr || AFld->FieldState() != fsCurrent) return;
  TAutomationField* target = nullptr;
  TVariant kept;
  bool found = false;
  for (auto it = FDepententDeviceList.begin(); it != FDepententDeviceList.end(); ++it)
    if ((*it)->SourceDevice == wheel && (*it)->SourceField == AFld) {
      // Target and value are copied out first because erase destroys the record that owns them.
      target = (*it)->TargetField;
      kept = (*it)->TargetValue;
      FDepententDeviceList.erase(it);
      found = true;
      break;
    }
  if (!found) return;
  for (const auto& other : FDepententDeviceList)
    if (other->TargetField == target) return;  // another move is still pending
  // The LED was switched to true for the move, so a kept true needs no write. A kept false is
  // written back, and so is any kept value if the tree now answers another LED field than the
  // recorded one.
  const bool keptValue = std::get<bool>(ConvertFieldValue(kept, vtBool, false));
  if (target != FTree.PinholeLEDInPath() || !keptValue) target->SetValueAndWait(kept, kLEDShutterWaitMs);
}

bool SwitchOffInOneTransaction(const TContainer& Root, const std::function<TEnabled*(TDevice&)>& SwitchOf) {
  // The transaction must exist before the loop, as each SetValue is tied to it by the window's
  // handle; Execute then runs them together. It is also called when no device had a switch.
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  window.AutoDestroyTransaction = true;
  for (TDevice* device : Root.AllDeviceList())
    if (TEnabled* state = SwitchOf(*device)) state->SetValue(TVariant(false), window.TransactionHandle);
  return window.Execute();
}

bool CloseAllShutters(const TContainer& Root) {
  // The cast also accepts classes derived from TShutter; other devices, and a shutter without its
  // enabled field, answer null and are passed over.
  return SwitchOffInOneTransaction(Root, [](TDevice& Device) -> TEnabled* {
    auto* shutter = dynamic_cast<TShutter*>(&Device);
    return shutter != nullptr ? shutter->GetState() : nullptr;
  });
}

}  // namespace vsk
