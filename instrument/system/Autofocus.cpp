/*
 * Hands the Z axis back and forth between the autofocus and the scanners, and picks the autofocus
 * entry for the objective in use. EnableAutofocus looks up the devices, returns early when the
 * autofocus or both scanners are missing, and then passes control to SwitchOn or SwitchOff, which
 * rely on a current scanner being there. Failure texts travel up through Msg, while the outcome
 * also goes to the enable switch and the system's callback. SetAutofocus is a separate path that
 * reacts to the objective's position and reports only to the log.
 */
#include "instrument/system/Autofocus.h"

#include <cmath>

#include "foundation/Logging.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/FieldValues.h"

namespace vsk {

namespace {

constexpr char kInvertZText[] =
    "Could set ScannerInvertZ to False. Check if Plugin_PriorPF850.dll has version 1.6 or above and if "
    "Autofocus field \"ScannerInvertZ (ParamID = 22)\" exists in DVDevice.db";

// The scanners as the hand-over sees them; the current one is the piezo scanner when open.
struct TAutofocusScanners {
  TScanner* Piezo = ConfocalScanner();
  TScanner* Galvo = GalvoScanner();
  // Reads the two members above, which are initialised in declaration order, so it must stay after
  // them. It is null only when there is neither scanner.
  TScanner* Current = Piezo != nullptr ? Piezo : Galvo;
};

// Writes `Writes` in one transaction of the prepare-system window and reads the enabled field
// back: true when it is on. When the window's run fails its text is the reason; when the device
// stays off it is switched off again.
bool SwitchOnInWindow(TEnabled& Enabled, const std::function<void(uint64_t)>& Writes, std::string& Msg,
                      bool& StaysOff) {
  TPrepareSystem& window = PrepareSystemWin();
  // The transaction has to exist before Writes runs, because the writes join it through its
  // handle.
  window.CreateTransaction();
  Writes(window.TransactionHandle);
  StaysOff = false;
  if (!window.Execute()) {
    Msg = window.ErrMsg();
    return false;
  }
  // A run that succeeds does not prove that the device took the value, so the result rests on what
  // the device reports; any nonzero number counts as on.
  if (DeviceNumber(&Enabled) != 0) return true;
  Enabled.SetValueAndWait(false, kFieldWaitMs);
  Msg = "Could not enable Autofocus.";
  StaysOff = true;
  return false;
}

bool SwitchOn(TAutofocus& Autofocus, TEnabled& Enabled, const TAutofocusScanners& Scanners,
              std::string& Msg) {
  TAutofocusZSetPoint* setPoint = Autofocus.GetZSetPoint();
  bool staysOff = false;
  // Without a piezo scanner no analog input needs preparing: the set point is zeroed and the
  // autofocus enabled under the same handle, so both belong to one transaction.
  if (Scanners.Piezo == nullptr)
    return SwitchOnInWindow(
        Enabled,
        [&](uint64_t Handle) {
          if (setPoint != nullptr) setPoint->SetValue(TVariant(0.0), Handle);
          Enabled.SetValue(TVariant(true), Handle);
        },
        Msg, staysOff);

  TScanner& piezo = *Scanners.Piezo;
  TScanner& current = *Scanners.Current;
  // Read before anything is changed, since this position serves both as the set point and as the
  // place to return to if the device stays off.
  float z = 0;
  if (!current.GetPos(aiZ, z)) {
    Msg = "Could not read scanner z-position.";
    return false;
  }
  const bool invert = current.ConfigParameter().GetBoolValue("InvertZ", true);
  // A nonzero result stops the procedure only when the inversion was to be turned off; with
  // InvertZ true it is ignored.
  if (Autofocus.ScannerInvertZ(invert) != 0 && !invert) {
    Msg = kInvertZText;
    return false;
  }
  // The set point is the scanner's Z times a million, so 0.00002 becomes 20. SwitchOff scales the
  // autofocus's read-back the other way.
  if (setPoint != nullptr) setPoint->SetValueAndWait(TVariant(static_cast<double>(z) * 1e6), kFieldWaitMs);
  // The channel is chosen before the input is enabled, so that an input that was off starts on
  // channel 0 and not on whichever was selected last.
  if (!piezo.ConfigParameter().SetIntValue("AnalogInChannel", 0)) {
    Msg = "Could not set PI scanner analog in channel.";
    return false;
  }
  if (!piezo.ConfigParameter().SetBoolValue("EnableAnalogIn", true)) {
    Msg = "Could not enable PI scanner analog in channel.";
    return false;
  }
  if (SwitchOnInWindow(
          Enabled, [&](uint64_t Handle) { Enabled.SetValue(TVariant(true), Handle); }, Msg, staysOff))
    return true;
  if (staysOff) {
    if (&current == &piezo)
      piezo.ConfigParameter().SetBoolValue("EnableAnalogIn", false);
    else
      piezo.ConfigParameter().SetIntValue("AnalogInChannel", 1);
    // The piezo may have followed the analog input in the meantime, so it is sent back to the Z
    // read at the start.
    current.GoToPos(aiZ, z);
  }
  return false;
}

// Has no result: a step that fails does not stop the ones after it, and a position that cannot be
// read only skips the move.
void SwitchOff(TAutofocus& Autofocus, TEnabled& Enabled, const TAutofocusScanners& Scanners) {
  Autofocus.ShowEnableSwitch(false);
  Enabled.SetValueAndWait(TVariant(false), kFieldWaitMs);
  TScanner& current = *Scanners.Current;
  if (TScanner* piezo = Scanners.Piezo) {
    if (&current == piezo) {
      piezo->ConfigParameter().SetBoolValue("EnableAnalogIn", false);
      return;
    }
    float z = 0;
    if (piezo->GetPos(aiZ, z)) current.GoToPos(aiZ, z);
    piezo->ConfigParameter().SetIntValue("AnalogInChannel", 1);
    return;
  }
  float z = 0;
  if (current.GetPos(aiZ, z)) {
    // The read-back counts in millionths of the scanner's unit: with z at 0.00001 and a read-back
    // of 5 the scanner goes to 0.000015.
    if (TAutofocusZRead* read = Autofocus.GetZRead()) z += static_cast<float>(DeviceNumber(read) * 0.000001);
    current.GoToPos(aiZ, z);
  }
  if (TAutofocusZSetPoint* setPoint = Autofocus.GetZSetPoint())
    setPoint->SetValueAndWait(TVariant(0.0), kFieldWaitMs);
}

}  // namespace

bool EnableAutofocus(TSystem& System, bool Enable, std::string& Msg) {
  Msg.clear();
  TMicBody* body = System.GetMicBody();
  TAutofocus* autofocus = body != nullptr ? body->GetAutofocus() : nullptr;
  TEnabled* enabled = autofocus != nullptr ? autofocus->GetEnabled() : nullptr;
  if (enabled == nullptr) {
    Msg = "No autofocus found.";
    return false;
  }
  const TAutofocusScanners scanners;
  if (scanners.Current == nullptr) {
    Msg = "No scanner found.";
    return false;
  }
  // Already on: running SwitchOn again would overwrite the set point, so this returns without
  // touching the scanners or raising the callback. Switching off has no such shortcut.
  if (Enable && FieldNumber(enabled) != 0) return true;
  bool result = true;
  if (Enable)
    result = SwitchOn(*autofocus, *enabled, scanners, Msg);
  else
    SwitchOff(*autofocus, *enabled, scanners);
  // False both after switching off and after a failed switch-on, so the switch falls back when
  // enabling did not work.
  autofocus->ShowEnableSwitch(result && Enable);
  if (System.OnAutofocusEnabled) System.OnAutofocusEnabled(result && Enable);
  return result;
}

int32_t AutofocusObjectiveFallback(const std::string& ObjectiveName, bool& Known) {
  Known = false;
  const TObjectiveParam* objective = ObjectiveParamOf(ObjectiveName);
  if (objective == nullptr) return -1;
  // Rounded to a whole number before comparing, so 99.6 counts as 100.
  const long magnification = std::lround(objective->Magnification);
  switch (objective->Medium) {
    case omAir:
      Known = true;
      // A known medium with another magnification gives -1 but leaves Known true, so an air
      // objective of 60 yields -1 and SetAutofocus skips its second warning.
      return magnification == 100 ? 2 : -1;
    case omWater:
      Known = true;
      return magnification == 60 ? 1 : -1;
    case omOil:
      Known = true;
      return magnification == 100 ? 0 : -1;
    default:
      return -1;
  }
}

void SetAutofocus(TSystem& System, TField* AFld) {
  if (AFld == nullptr || System.HasError()) return;
  auto* objective = dynamic_cast<TObjective*>(AFld->GetParent());
  if (objective == nullptr || objective->HasError() || dynamic_cast<TPosition*>(AFld) == nullptr) return;
  TMicBody* body = System.GetMicBody();
  TAutofocus* autofocus = body != nullptr ? body->GetAutofocus() : nullptr;
  if (autofocus == nullptr) return;
  TAutofocusObjective* list = autofocus->GetObjective();
  if (list == nullptr) return;

  const std::string name = objective->GetCurrentPositionString();
  int32_t index = -1;
  // The first entry with exactly this name wins. Without a names field the index stays -1 and the
  // fallback decides.
  if (TField* names = autofocus->GetArrayField(list))
    for (int32_t i = 0; i <= names->MaxIndex() && index < 0; ++i) {
      const TVariant text = ConvertFieldValue(names->GetValue(i), ::vtString, std::string());
      if (std::get<std::string>(text) == name) index = i;
    }
  if (index < 0) {
    LogWarn(DVAILog(), "\"" + name + "\" not found in aufofocus objective list");
    bool known = false;
    index = AutofocusObjectiveFallback(name, known);
    if (!known) LogWarn(DVAILog(), "No matching Autofocus.Objective found for \"" + name + "\"");
    // Nothing fits, so the autofocus keeps the entry it has.
    if (index < 0) return;
  }
  list->SetValue(TVariant(int64_t{index}), 0);
}

}  // namespace vsk
