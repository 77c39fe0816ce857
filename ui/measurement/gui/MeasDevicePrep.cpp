// The instrument set-up from the chosen fluorophores: the virtual channels of the selector, the
// laser rate for the longest lifetime and the TCSPC sync divider, and the one transaction the
// prepare-system window runs.
#include <algorithm>
#include <bitset>
#include <cmath>

#include "devices/TCSPCInterface.h"
#include "engine/PIEMaker.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/FocusControl.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/RunDeviceWork.h"
#include "ui/optical/SpectrumModel.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {

// The device position of entry `Index` of a filter list: the list starts at the first index of
// the device's position names, which need not be 0.
int32_t PositionOfListIndex(const TDeviceFilterList& List, int32_t Index) {
  // With a MinIndex of 1, list entry 0 becomes device position 1 and entry 2 becomes position 3.
  // Without a field description the index goes through unchanged.
  return Index + (List.FieldDesc != nullptr ? static_cast<int32_t>(List.FieldDesc->MinIndex) : 0);
}

}  // namespace

// The text opens with its own line break and the callers put another before it, so in a prompt it
// stands apart from the error by a blank line.
std::string TMeasBaseFrame::PrepareChromophoreAddErrorMsg() const {
  return "\r\nTry using the Customized Mode to self-configure the measurement setting.";
}

// The selector is made on first use and then kept by the frame, so the virtual channels of the
// last preparation stay readable until PrepareDevicefromChromophores clears them.
TVirtualChannelSelector& TMeasBaseFrame::VCS() {
  if (!FVCS) FVCS = std::make_unique<TVirtualChannelSelector>();
  return *FVCS;
}

// A null laser or one outside LaserList gives 0, the same as the first laser, so a caller cannot
// tell "not found" from "first" by the result.
int32_t TMeasBaseFrame::FindLaserPIEIdx(const TLaserAssembly* Laser) const {
  const auto it = std::find(LaserList.begin(), LaserList.end(), Laser);
  return it != LaserList.end() ? static_cast<int32_t>(it - LaserList.begin()) : 0;
}

// Hands the on/off state of the arranger's lasers, in arranger order, to the free function of the
// same name. The vsk:: qualifier is needed because this member hides that function; without it the
// call would look up the member itself. With no arranger the list of states is empty.
int32_t TMeasBaseFrame::PIEIdxToRealPIE(int32_t Index) const {
  std::vector<bool> on;
  if (SetupArranger != nullptr)
    for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i) on.push_back(SetupArranger->Lasers(i).IsOn());
  return vsk::PIEIdxToRealPIE(Index, on);
}

namespace {

// The place of an assembly among the detection unit's filter wheels (DetectionWheelsOf): two per
// group, 1 to 6; -1 for an assembly outside them.
int32_t WheelSlotOf(TDetectionUnit* Unit, const TDetectorAssembly* Assembly) {
  // The second group's first assembly (g = 1, a = 0) gets 1 * 2 + 0 + 1 = 3, even if the first
  // group holds a single assembly. The numbering therefore leaves gaps and is not a running count
  // of detectors. Assembly is only compared here and not dereferenced, so an unknown or null
  // pointer from an arranger link does no harm.
  for (int32_t g = 0; g < 3 && g < Unit->GetDetectorGroupCount(); ++g)
    if (TDetectorGroup* group = Unit->GetDetectorGroupByIdx(g))
      for (int32_t a = 0; a < 2 && a < group->GetDetectorAssemblyCount(); ++a)
        if (group->GetDetectorAssemblyByIdx(a) == Assembly) return g * 2 + a + 1;
  return -1;
}

// The arranger rows' places among the unit's filter wheels, as the channel planner numbers its
// detectors: the second group's detector is the second row but the third place.
std::vector<int32_t> RowSlots(TDetectionUnit* Unit, TExDetArranger& Arranger) {
  // The result has one entry per arranger row, in row order, which lets callers index it by row or
  // search it for a place. With one detector in each of two groups it holds 1 and 3. Without a
  // detection unit the rows are numbered 1, 2, 3 and so on; a row whose assembly is outside the
  // groups holds -1.
  std::vector<int32_t> places;
  for (int32_t j = 0; j < Arranger.NumDetectors(); ++j)
    places.push_back(Unit != nullptr ? WheelSlotOf(Unit, static_cast<const TDetectorAssembly*>(
                                                             Arranger.Detectors(j).ObjectLink()))
                                     : j + 1);
  return places;
}

}  // namespace

// Carries the result of MakeVirtualChannels into the arranger, so it has to run after that call.
// Names, types, laser indices and active detectors are set in the arranger at once, while the
// filter wheel positions only join the given transaction and move when that is executed.
void TMeasBaseFrame::AssignAnalysisChannels(uint64_t Transaction) {
  TVirtualChannelSelector& vcs = VCS();
  const int32_t detectors = SetupArranger->NumDetectors();
  const std::vector<int32_t> places = RowSlots(InstrumentDetectionUnit(), *SetupArranger);
  // Turns the planner's detector index into an arranger row by searching the places. With places 1
  // and 3, detector index 3 is row 1, and index 2 gives -1 because no row has that place. A pair
  // without a detector also gives -1.
  auto rowOf = [&places](const TDetectorFilter* Pair) {
    if (Pair == nullptr || Pair->Det == nullptr) return -1;
    const auto it = std::find(places.begin(), places.end(), Pair->Det->DetectorIndex);
    return it == places.end() ? -1 : static_cast<int32_t>(it - places.begin());
  };
  // Cleared before the channels are walked, so a detector that no channel picks this time does not
  // keep the fluorophore of an earlier preparation.
  for (int32_t j = 0; j < detectors; ++j) SetupArranger->Detectors(j).SetEmissionFluorophore(0);
  // Collects the rows used by at least one channel, over all channels. The on/off state can only
  // be decided after the loop, since a detector left out by one channel may be needed by the next.
  std::bitset<256> used;
  SetupArranger->SetNumAnalysisChannels(static_cast<int32_t>(vcs.VirtualChannels.size()));
  for (size_t i = 0; i < vcs.VirtualChannels.size(); ++i) {
    const TVirtualChannel& vc = *vcs.VirtualChannels[i];
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(static_cast<int32_t>(i));
    channel.SetPIEIndex(FindLaserPIEIdx(vc.LA));
    channel.SetName(vc.Name);
    for (const TDetectorFilter* pair : vc.ChoosenDetFilters) {
      // A pair whose detector has no row in the arranger is passed over here, but its filter wheel
      // is still set further down, because that step needs only the pair's own device.
      const int32_t d = rowOf(pair);
      if (d < 0 || d >= detectors) continue;
      // The emission wavelength is multiplied by 1e9, from metres to nanometres: 520e-9 becomes
      // 520. The value 1 given to a shared array is a marker and not a wavelength.
      TDetectorSettings& detector = SetupArranger->Detectors(d);
      // An array fed by two channels carries no single dye's emission.
      detector.SetEmissionFluorophore(
          detector.IsArray() && detector.HasFluorophore() ? 1 : vc.GetEmissionWL() * 1e9);
    }
    // The two enumerations share their ordinals from donor only (1) to perpendicular (5).
    channel.SetChannelType(vc.ChannelType >= vctDonorOnly && vc.ChannelType <= vctPerpendicular
                               ? static_cast<TChannelType>(vc.ChannelType)
                               : ctDefault);
    // Each row is first set inactive and then active if one of the channel's pairs leads to it, so
    // activity left from an earlier channel layout is overwritten as well.
    for (int32_t j = 0; j < detectors; ++j) {
      channel.SetDetectorActive(j, false);
      for (const TDetectorFilter* pair : vc.ChoosenDetFilters)
        if (rowOf(pair) == j) {
          channel.SetDetectorActive(j, true);
          if (j < 256) used.set(static_cast<size_t>(j));
        }
    }
    for (const TDetectorFilter* pair : vc.ChoosenDetFilters) {
      if (pair == nullptr || pair->Det == nullptr) continue;
      // The filter's place in its detector's own list gives the wheel position, by way of the
      // list's first index. A filter missing from that list is skipped and its wheel gets no
      // request.
      const auto& list = pair->Det->FilterList;
      const auto it = std::find(list.begin(), list.end(), pair->Filter);
      if (it == list.end()) continue;
      int32_t request = -1;
      DVDC_SetValueAsInt(pair->Det->DeviceName, pair->Det->FieldName, -1,
                         PositionOfListIndex(*pair->Det, static_cast<int32_t>(it - list.begin())),
                         Transaction, request);
    }
  }
  // Only rows whose state really changes are written. The change event is then raised once after
  // the loop, when all rows have their final state, and not once per row.
  for (int32_t j = 0; j < detectors; ++j) {
    const bool inUse = j < 256 && used.test(static_cast<size_t>(j));
    if (SetupArranger->Detectors(j).IsOn() != inUse) SetupArranger->Detectors(j).SetIsOn(inUse);
  }
  SetupArranger->DoDetectorChangeEvent();
}

// Reads the laser frequency back from the device, so it belongs after the transaction that sets it
// has been executed. With no laser on it reports success without calling MakePIESettings;
// otherwise the result is that of the PIE maker, whose LastError the caller shows.
bool TMeasBaseFrame::ConfigPIEMaker() {
  TTCSPCDevice* device = ActiveTCSPC();
  int32_t frequency = 0;
  // A failed read counts as frequency 0. The resolution is then left as it is, which also avoids
  // dividing by zero, and the PIE maker gets a sync rate of 0.
  if (DVDC_GetValueAsInt("Morvi2", "Frequency", -1, frequency) != 0) frequency = 0;
  if (frequency > 0 && device != nullptr) {
    // One laser period is split into 1000 steps: at 40 MHz the period is 25 ns and the requested
    // resolution 25 ps. The device may settle on another value, which is why the log and the PIE
    // maker use GetResolution afterwards and not this number.
    const double resolution = 1.0 / frequency / 1000;
    // The unit's binning is set through its library, on the run worker.
    WaitForDeviceWork("resolution", [device, resolution] { device->SetResolution(resolution); });
    LogDebug(
        GUILogSource(),
        "Morvi2 Frequency: " + FormatFixedFloatWithUnit(static_cast<float>(frequency), 2, "Hz") +
            " set resolution to " + FormatFixedFloatWithUnit(static_cast<float>(resolution), 2, "s") +
            " really set: " + FormatFixedFloatWithUnit(static_cast<float>(device->GetResolution()), 2, "s"));
  }
  int32_t on = 0;
  if (SetupArranger != nullptr)
    for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i)
      if (SetupArranger->Lasers(i).IsOn()) ++on;
  // The PIE maker takes a byte here, so the count is capped at 255 instead of wrapping round in
  // the cast. The channel count below is clamped for the same reason and is 0 without a device.
  FPIEMaker->SetNumPIEWindows(static_cast<uint8_t>(std::min(on, 255)));
  FPIEMaker->SetMaxTCSPCChannel(
      static_cast<uint8_t>(std::clamp(device != nullptr ? device->GetNumChannels() : 0, 0, 255)));
  // The lasers that are on share the pulse frequency: 40 MHz with two of them gives 20 MHz. The
  // max with 1 keeps the division valid when none is on.
  FPIEMaker->SetSyncRate(frequency / std::max(1, on));
  FPIEMaker->SetResolution(device != nullptr ? device->GetResolution() : 0);
  return on == 0 || FPIEMaker->MakePIESettings();
}

// Returns null for an entry that is linked to something else, such as an external laser. The
// untyped link is cast and compared but not dereferenced before it is found in LaserList, so
// callers may use a non-null result as a laser assembly.
TLaserAssembly* TMeasBaseFrame::ArrangerLaserAssembly(int32_t Index) const {
  // The arranger's lasers link their assemblies; only those of the frame's list are trusted.
  auto* link = static_cast<TLaserAssembly*>(SetupArranger->Lasers(Index).ObjectLink());
  return std::find(LaserList.begin(), LaserList.end(), link) != LaserList.end() ? link : nullptr;
}

// The counterpart of ArrangerLaserAssembly for external lasers, with the same rule: the link is
// only compared until it is found among the system's own. Null means no link, no valid external
// lasers or no match.
TCustomLaser* TMeasBaseFrame::ArrangerExternalLaser(int32_t Index) const {
  // Only the system's own external lasers are trusted behind an arranger entry's link.
  void* link = SetupArranger->Lasers(Index).ObjectLink();
  TExtLasWrapper external;
  if (link == nullptr || !GetValidExtLasers(InstrumentSystem(), &external)) return nullptr;
  const auto it = std::find(external.ExtLas.begin(), external.ExtLas.end(), static_cast<TCustomLaser*>(link));
  return it != external.ExtLas.end() ? *it : nullptr;
}

// Besides switching the hardware it clears the selection of every arranger laser, so EnableLasers
// has to select the wanted ones again afterwards. Text gains one line for each laser or shutter
// that still reads as on, and the result is then false; false also follows when the window's
// transaction fails.
bool TMeasBaseFrame::SwitchUnusedLasersOff(std::string& Text) {
  // All lasers go off together in one transaction that the prepare-system window waits for once
  // (with its cancel), instead of one wait of up to a minute per laser on the GUI thread. An
  // external laser goes dark by its input channel's shutter.
  TPrepareSystem& window = PrepareSystemWin();
  // The shared window may already hold the caller's half-filled transaction. It is set aside so
  // that Execute below runs only the switch-off, and is put back on the way out together with its
  // auto-destroy flag, so the caller can go on filling it.
  const uint64_t outer = window.TransactionHandle;
  const bool outerAutoDestroy = window.AutoDestroyTransaction;
  window.TransactionHandle = 0;
  std::vector<TLaserHead*> heads;
  std::vector<std::pair<int32_t, TEnabled*>> externalShutters;  // arranger entry, shutter state
  for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i) {
    SetupArranger->SetLasersSelected(i, false);
    if (TLaserAssembly* assembly = ArrangerLaserAssembly(i)) {
      if (TLaserHead* head = assembly->GetLaserHead(); head != nullptr && head->GetLaserEnabled() != nullptr)
        heads.push_back(head);
    } else if (TCustomLaser* laser = ArrangerExternalLaser(i)) {
      TAuxChannel* channel = laser->AuxCh();
      TShutter* shutter = channel != nullptr ? channel->GetShutter() : nullptr;
      // An external laser without a shutter is still listed, with a null state: nothing can be
      // sent to it, but its arranger entry must be switched off below all the same.
      externalShutters.emplace_back(i, shutter != nullptr ? shutter->GetState() : nullptr);
    }
  }
  bool ok = true;
  const bool anyField = !heads.empty() || std::any_of(externalShutters.begin(), externalShutters.end(),
                                                      [](const auto& e) { return e.second != nullptr; });
  // Without a single field to write no transaction is made, so the window does not run for an
  // empty one.
  if (anyField && window.CreateTransaction() == 0) {
    window.AutoDestroyTransaction = true;
    for (TLaserHead* head : heads)
      head->GetLaserEnabled()->SetValue(TVariant(false), window.TransactionHandle);
    for (const auto& [entry, state] : externalShutters)
      if (state != nullptr) state->SetValue(TVariant(false), window.TransactionHandle);
    ok = window.Execute();
  }
  window.TransactionHandle = outer;
  window.AutoDestroyTransaction = outerAutoDestroy;
  // The success of the transaction is not taken as proof that the lasers are dark: the enabled
  // state is read back for each head. A read that fails is not counted as "still on".
  for (TLaserHead* head : heads) {
    if (head->GetLaserCW() != nullptr) head->GetLaserCW()->SetValue(TVariant(false), 0);
    int32_t on = 0;
    TAutomationField* enabled = head->GetLaserEnabled();
    if (DVDC_GetValueAsBool(enabled->GetDBDeviceName(), enabled->FieldName(), -1, on) == 0 && on != 0) {
      Text += "Laser " + head->HeadName() + " is still on\r\n";
      ok = false;
    }
  }
  for (const auto& [entry, state] : externalShutters) {
    SetupArranger->Lasers(entry).SetIsOn(false);
    int32_t open = 0;
    if (state != nullptr &&
        DVDC_GetValueAsBool(state->GetDBDeviceName(), state->FieldName(), -1, open) == 0 && open != 0) {
      Text += "The shutter of external laser " + SetupArranger->Lasers(entry).Name() + " is still open\r\n";
      ok = false;
    }
  }
  return ok;
}

// Selects and enables the lasers chosen by the virtual channels, after all others have been
// switched off. On false, Text holds the error and no laser has been selected. On true, Text may
// still hold warnings about lasers that stayed on, so callers should look at it in both cases. The
// selection made here is what SelectMajorDichroic reads later.
bool TMeasBaseFrame::EnableLasers(uint64_t Transaction, bool Enable, std::string& Text) {
  Text.clear();
  if (!LaserList.empty() && LaserList.front() != nullptr) {
    if (TSystem* system = InstrumentSystem())
      if (TLaserDriver* driver = system->GetLaserDriver())
        if (TVUXD* oscillator = driver->GetVUXD();
            oscillator != nullptr && oscillator->GetExternSync() != nullptr)
          oscillator->GetExternSync()->SetValue(TVariant(false), 0);
    if (TLaserHead* head = LaserList.front()->GetLaserHead();
        head != nullptr && head->GetLaserIntensity() != nullptr) {
      int32_t request = -1;
      int32_t code = 0;
      // The mode is written at once and not through the transaction, because its error code
      // decides here whether to go on at all. If the session's end holds device writes, the lambda
      // does not run and the method gives up with the cancel text.
      if (!RunUnlessDeviceWritesHeld([&] {
            code = DVDC_SetValueAsInt(head->GetLaserIntensity()->GetDBDeviceName(), "Mode", -1,
                                      Enable ? 1 : 0, 0, request);
          })) {
        Text = kSessionEndCancelText;
        return false;
      }
      if (code != 0) {
        std::string error;
        DVDC_GetErrorText(code, error);
        Text = "Error set Laser Mode to PIE: " + error;
        LogError(GUILogSource(), Text);
        return false;
      }
    }
  }
  std::string stillOn;
  // A laser that stays on is logged and reported through Text but does not stop the preparation.
  if (!SwitchUnusedLasersOff(stillOn)) LogWarn(GUILogSource(), stillOn);
  // The chosen lasers are matched to arranger entries by head name, and the first entry with that
  // name wins. A laser without an entry is reported to the user and left out, while the remaining
  // ones are still enabled.
  for (const TLaserChromophore& chosen : VCS().SelectedLasers.Items) {
    TLaserHead* wanted = chosen.LA != nullptr ? chosen.LA->GetLaserHead() : nullptr;
    if (wanted == nullptr) continue;
    int32_t match = -1;
    for (int32_t i = 0; i < SetupArranger->NumLasers() && match < 0; ++i)
      if (TLaserAssembly* assembly = ArrangerLaserAssembly(i))
        if (TLaserHead* head = assembly->GetLaserHead();
            head != nullptr && head->HeadName() == wanted->HeadName())
          match = i;
    if (match < 0) {
      PromptMessage(mtInformation, QString::fromStdString(
                                       LaserNotFoundText(wanted->HeadName(), wanted->Wavelength(wtNominal))));
      continue;
    }
    SetupArranger->SetLasersSelected(match, true);
    TLaserHead* head = ArrangerLaserAssembly(match)->GetLaserHead();
    if (head->GetLaserEnabled() != nullptr) head->GetLaserEnabled()->SetValue(TVariant(true), Transaction);
    // The negative start value means "leave the power alone", so with lpNoChange no intensity is
    // written. It differs from 0, which would be sent as a real setting.
    double power = -1;
    switch (GetSetLaserPower()) {
      case lpNoChange:
        break;
      case lpFullPower:
        power = 100;
        break;
      case lpSmallestPulse:
        power = SmallestPulsePower(head->Wavelength(wtNominal));
        break;
    }
    if (power >= 0 && head->GetLaserIntensity() != nullptr)
      head->GetLaserIntensity()->SetValue(TVariant(power), Transaction);
  }
  Text = stillOn;
  return true;
}

// Looks up the power stored for this wavelength under the "Laser" settings. Full power, 100, is
// the fallback in three cases: no settings store, no entry for the wavelength, or an entry without
// a readable number.
double TMeasBaseFrame::SmallestPulsePower(int32_t Wavelength) const {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return 100;
  const uint64_t handle = store->GetSettingsHandle("Laser", std::to_string(Wavelength));
  if (handle == kNoSetting) return 100;
  return static_cast<double>(store->GetInteger(handle, 100));
}

// Picks a dichroic position that reflects all selected lasers and adds the move to the
// transaction. It relies on the selection made by EnableLasers and must run after it. True is also
// returned when there is nothing to choose from or no laser is selected; false, with Text set,
// means that no known filter suits the lasers.
bool TMeasBaseFrame::SelectMajorDichroic(uint64_t Transaction, std::string& Text) {
  Text.clear();
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TMajorDichroic* dichroic = confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
  TPosition* position = dichroic != nullptr ? dichroic->GetPosition() : nullptr;
  if (position == nullptr || SetupArranger == nullptr) return true;  // nothing to choose
  const std::string device = dichroic->GetDBDeviceName();
  const TField* namesField = dichroic->GetArrayField(position);
  const std::string nameField = namesField != nullptr ? namesField->FieldName() : "PositionNames";
  struct TCandidate {
    std::string Name;
    int32_t Position = 0;
    TBaseFilter* Filter = nullptr;
  };
  std::vector<TCandidate> candidates;
  TFilterList* filters = FilterList();
  const auto first = static_cast<int32_t>(std::lrint(position->MinValue()));
  const auto last = static_cast<int32_t>(std::lrint(position->MaxValue()));
  // The names are read from the device position by position, both ends included. A position whose
  // name cannot be read or is not in the filter list is left out, as its reflection is unknown.
  for (int32_t p = first; filters != nullptr && p <= last; ++p) {
    std::string name;
    if (DVDC_GetValueAsString(device, nameField, p, name) != 0) continue;
    if (TBaseFilter* filter = filters->GetFilterByName(name, ftUnknown))
      candidates.push_back({name, p, filter});
  }
  // Only lasers with an assembly of the frame's list count here; a selected external laser would
  // add no wavelength.
  std::vector<int32_t> wavelengths;
  for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i)
    if (SetupArranger->LasersSelected(i))
      if (TLaserAssembly* assembly = ArrangerLaserAssembly(i))
        wavelengths.push_back(assembly->Wavelength(wtReal));
  if (wavelengths.empty()) {
    LogInfo(GUILogSource(), "No Lasers selected, major dichroic Filter not changed");
    return true;
  }
  // A filter stays only if it reflects every wavelength: with 485 and 640 nm selected, one that
  // reflects just 485 is dropped. The wavelengths are whole nanometres and the filter is asked in
  // metres, hence the 1e-9.
  std::erase_if(candidates, [&](const TCandidate& c) {
    return !std::all_of(wavelengths.begin(), wavelengths.end(), [&](int32_t wl) {
      return c.Filter->IsWLReflected(static_cast<float>(wl * 1e-9), pNone);
    });
  });
  int32_t current = -1;
  if (DVDC_GetValueAsInt(device, position->FieldName(), -1, current) != 0) current = -1;
  // A position calibrated for circular light wins; among those the current one. While the best
  // so far is uncalibrated, every later candidate takes its place.
  TPolController* controller = confocal->GetPolController();
  // This points into the candidates vector, so nothing may be added to or erased from it from here
  // on.
  const TCandidate* best = nullptr;
  bool bestCalibrated = false;
  // Take A uncalibrated, B calibrated, C calibrated and current, D calibrated: A is taken as the
  // first, B replaces it because A is uncalibrated, C replaces B as the current one, and D changes
  // nothing. Without a polarisation controller all candidates count as calibrated, so the current
  // position is kept if it suits and otherwise the first one is used.
  for (const TCandidate& c : candidates) {
    const bool calibrated = controller == nullptr || controller->HasCalib(c.Name, ptCircularR, wavelengths);
    if ((calibrated && c.Position == current) || best == nullptr || !bestCalibrated) {
      best = &c;
      bestCalibrated = calibrated;
    }
  }
  if (best == nullptr) {
    Text = "No suitable major dichroic found for selected Laser combination.";
    return false;
  }
  LogInfo(GUILogSource(), "Found suitable major dichroic Filter " + best->Name);
  position->SetValue(TVariant(int64_t{best->Position}), Transaction);
  return true;
}

// Leaves before any text is built when the info level is off. Missing lasers, fluorophores,
// detectors or filters show as 0 or an empty name, so an incomplete channel can still be logged.
void TMeasBaseFrame::LogVirtualChannels() {
  if (!IsInfoLevel()) return;
  const TVirtualChannelSelector& vcs = VCS();
  for (size_t i = 0; i < vcs.VirtualChannels.size(); ++i) {
    const TVirtualChannel& vc = *vcs.VirtualChannels[i];
    TLaserHead* head = vc.LA != nullptr ? vc.LA->GetLaserHead() : nullptr;
    std::string line = std::to_string(i + 1) + " " + (vc.CE != nullptr ? vc.CE->FName : std::string()) +
                       " Laser: " + std::to_string(head != nullptr ? head->Wavelength(wtNominal) : 0) +
                       " Detector(s): ";
    for (size_t j = 0; j < vc.ChoosenDetFilters.size(); ++j) {
      const TDetectorFilter* pair = vc.ChoosenDetFilters[j];
      line += std::to_string(j + 1) + ". Detector " +
              (pair != nullptr && pair->Det != nullptr ? pair->Det->DeviceName : std::string()) + " Filter " +
              (pair != nullptr && pair->Filter != nullptr ? pair->Filter->FilterName : std::string()) + " ";
    }
    LogInfo(GUILogSource(), line);
  }
}

namespace {

// The position fields of the irises of the excitation unit's input channels, in channel order.
std::vector<TPosition*> IrisPositions(TMOU* Mou) {
  std::vector<TPosition*> result;
  TExcitationUnit* excitation = Mou != nullptr ? Mou->GetExcitationUnit() : nullptr;
  for (int32_t i = 0; excitation != nullptr && i < excitation->GetInputChannelCount(); ++i)
    if (TInputChannel* channel = excitation->GetInputChannelByIdx(i))
      if (TIris* iris = channel->GetIris(); iris != nullptr && iris->GetPosition() != nullptr)
        result.push_back(iris->GetPosition());
  return result;
}

}  // namespace

void TMeasBaseFrame::VarPSFApply(QObject* Sender) {
  (void)Sender;
  // The flag is set while this method moves the focus knob itself, which keeps a change event
  // caused by that from coming back in here.
  if (FDisableFocusPosEvent || VarPSF == nullptr) return;
  const std::vector<TPosition*> irises = IrisPositions(InstrumentMOU());
  if (irises.empty()) return;
  for (TPosition* iris : irises) iris->SetValue(TVariant(VarPSF->Value()), 0);
  const TPosition* last = irises.back();
  const double minimum = last->MinValue();
  const double maximum = last->MaxValue();
  // Scales the last iris's position to 0..1 over its range; the knob runs the other way. In a
  // range of 0 to 8 a reading of 2 gives g = 0.25 and a knob position of 0.75. A range without
  // width would divide by zero, so g is 1 there and the knob goes to 0.
  const double g = maximum == minimum ? 1.0 : (FieldNumber(last) - minimum) / (maximum - minimum);
  if (EditFocus != nullptr) {
    // The knob follows without sending its position back to the irises.
    FDisableFocusPosEvent = true;
    EditFocus->SetPosition(1 - g);
    EditFocus->SetMoving(true);
    FDisableFocusPosEvent = false;
  }
  // Starts the polling: IrisTimerTimer clears the knob's moving mark once the devices have come to
  // rest.
  if (IrisTimer != nullptr) IrisTimer->start();
}

// Stops the timer first and starts it again only while something is still moving, so the polling
// ends by itself. The last iris, the tube lens and the pinhole must all be at rest before the
// knob's moving mark is cleared.
void TMeasBaseFrame::IrisTimerTimer() {
  if (IrisTimer != nullptr) IrisTimer->stop();
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  const std::vector<TPosition*> irises = IrisPositions(mou);
  TTubeLens* tubeLens = confocal != nullptr ? confocal->GetTubeLens() : nullptr;
  TPinhole* pinhole = confocal != nullptr ? confocal->GetPinhole() : nullptr;
  if (irises.empty() || tubeLens == nullptr || pinhole == nullptr) return;
  // A device without a position field counts as at rest; otherwise the polling would wait for it
  // without end.
  auto still = [](const TField* Field) { return Field == nullptr || Field->FieldState() == fsCurrent; };
  if (still(irises.back()) && still(tubeLens->GetPosition()) && still(pinhole->GetPosition())) {
    if (EditFocus != nullptr) EditFocus->SetMoving(false);
  } else if (IrisTimer != nullptr) {
    IrisTimer->start();
  }
}

namespace {
// A count and not a flag: a preparation may run the GUI while it waits, and if a second one began
// inside it, the end of the inner one must not report the outer one as finished.
int GDyePreparations = 0;  // GUI thread
}  // namespace

bool DyePreparationRunning() {
  return GDyePreparations > 0;
}

// Runs the whole set-up in a fixed order: plan the virtual channels, collect all device moves in
// the window's transaction, execute it once, then do what needs the finished state. Errors in
// planning stop it with a prompt; later ones are gathered in message and shown together at the
// end, after the remaining steps have been tried.
void TMeasBaseFrame::PrepareDevicefromChromophores() {
  if (SetupArranger == nullptr) return;
  // A start asked meanwhile waits for the whole preparation, not only for its windows.
  ++GDyePreparations;
  // The destructor lowers the count on every way out, including the early returns below.
  struct TDone {
    ~TDone() { --GDyePreparations; }
  } done;
  // The session's end holds the device writes: the preparation gives up where it stands, with its
  // transaction unstarted (the lasers' first wait runs the GUI, and the end may come inside it).
  TPrepareSystem& window = PrepareSystemWin();
  // Called after the steps that can run the GUI. An open transaction is destroyed and its handle
  // set to 0, so the shared window keeps no handle to a transaction that no longer exists. Callers
  // must return at once on true.
  auto cancelled = [&window] {
    if (!DeviceWritesHeld()) return false;
    if (window.TransactionHandle != 0) {
      DVDC_DestroyTransaction(window.TransactionHandle);
      window.TransactionHandle = 0;
    }
    LogWarn(GUILogSource(), "Device preparation for the fluorophores cancelled: the session ends");
    return true;
  };
  if (cancelled()) return;
  HasFRETChannels = false;
  LogDebug(GUILogSource(), "Prepare System for selected fluorophores");
  TVirtualChannelSelector& vcs = VCS();
  // Emptied before PrepareVirtualChannels and the fluorophores fill it, as the selector is kept
  // between preparations and would otherwise mix in the earlier choice.
  vcs.Clear();
  double longest = 0;
  std::string message;
  PrepareVirtualChannels(vcs);
  for (const PChromophoreEntry& entry : SelectedEntries) {
    if (entry == nullptr) continue;
    if (!vcs.AddChromophore(entry)) {
      LogError(GUILogSource(),
               "Error Add fluorophore " + entry->FName + " to virtual channels: " + vcs.LastError());
      PromptMessage(mtError, QString::fromStdString("Error add fluorophore to list " + vcs.LastError() +
                                                    "\r\n" + PrepareChromophoreAddErrorMsg()));
      return;
    }
    longest = std::max(longest, static_cast<double>(entry->GetLongestLifetime()));
    if (entry->IsFRETPair()) HasFRETChannels = true;
  }

  // Opened only after all fluorophores have been accepted, so the return on a failed add above
  // leaves no transaction behind.
  window.CreateTransaction();
  window.AutoDestroyTransaction = true;
  // The slowest dye sets the laser rate, since its decay has to fit between two pulses. If no
  // entry has a lifetime above 0, the rate and the sync divider stay as they are.
  if (longest > 0) {
    const TSyncChoice choice = SyncRateForLifetime(longest);
    LogInfo(GUILogSource(),
            "Longest Lifetime : " + FormatFixedFloatWithUnit(static_cast<float>(longest), 2, "s") +
                " SyncRate: " + FormatFixedFloatWithUnit(static_cast<float>(choice.Requested), 2, "Hz"));
    LogInfo(GUILogSource(), "SyncRate as 80Mhz divider: " +
                                FormatFixedFloatWithUnit(static_cast<float>(choice.Sync), 2, "Hz"));
    if (!LaserList.empty() && LaserList.front() != nullptr)
      if (TLaserHead* head = LaserList.front()->GetLaserHead())
        if (TLaserIntensity* intensity = head->GetLaserIntensity()) {
          int32_t request = -1;
          DVDC_SetValueAsInt(intensity->GetDBDeviceName(), "Frequency", -1, choice.Sync,
                             window.TransactionHandle, request);
        }
    // Unlike the laser frequency, the divider is set on the device directly and takes effect
    // before the transaction is executed. It is worked out from the same rate, choice.Sync, and
    // from the range the device allows, so the two belong together.
    if (TTCSPCDevice* device = ActiveTCSPC()) {
      const TValueRange range = device->GetValueRange(dpSyncDiv);
      device->SetSyncDivider(
          SyncDividerFor(choice.Sync, device->MeasMode() == T3, range.MinValue, range.MaxValue));
    }
  }
  if (!vcs.MakeVirtualChannels()) {
    DVDC_DestroyTransaction(window.TransactionHandle);
    window.TransactionHandle = 0;
    const std::string text = "Error creating Application channels: " + vcs.LastError();
    LogError(GUILogSource(), text);
    PromptMessage(mtError, QString::fromStdString(text + "\r\n" + PrepareChromophoreAddErrorMsg()));
    return;
  }
  if (!vcs.Warnings().empty()) {
    std::string text = "Attention: \r\n\r\n";
    for (const std::string& w : vcs.Warnings()) text += w + "\r\n";
    LogWarn(GUILogSource(), text);
    PromptMessage(mtWarning, QString::fromStdString(text));
  }
  LogVirtualChannels();
  AssignAnalysisChannels(window.TransactionHandle);
  SetBeamSplitters(window.TransactionHandle);
  // This must come before SelectMajorDichroic, which reads the laser selection made here. It also
  // borrows the window for a transaction of its own and restores the handle, so the steps below go
  // on filling the same one.
  if (std::string text; !EnableLasers(window.TransactionHandle, true, text))
    message += "Error enable Laser\r\n" + text;
  else if (!text.empty())
    message += text;
  if (cancelled()) return;
  if (std::string text; !SelectMajorDichroic(window.TransactionHandle, text))
    message += "Error select filters\r\n" + text + "\r\n" + PrepareChromophoreAddErrorMsg();
  LCUShutterOperation(false);
  PrepareLightPath(window.TransactionHandle);
  PrepareSystemScanner(window.TransactionHandle);
  if (!window.Execute()) message += " Error to prepare system. " + window.ErrMsg() + "\r\n";
  if (cancelled()) return;
  // Sent with handle 0, outside the transaction and only after it has been executed, when the
  // dichroic is already in its new position.
  PreparePolarisation(0);
  // Skipped without virtual channels. It follows the execution because it reads the laser
  // frequency that the transaction has just set.
  if (!vcs.VirtualChannels.empty() && !ConfigPIEMaker())
    message += " Error to make PIE Settings\r\n" + FPIEMaker->LastError();
  if (!message.empty()) {
    LogInfo(GUILogSource(), "PrepareDevicefromChromophores Message: " + message);
    PromptMessage(mtError, QString::fromStdString(message + "\r\n" + PrepareChromophoreAddErrorMsg()));
  }
  CheckNeedAlignment();
  UpdateDetectorLimits();
}

// Adds the positions of the beam splitter, exit and emission wheels picked by the planner to the
// transaction. The detectors' own filter wheels are set in AssignAnalysisChannels.
void TMeasBaseFrame::SetBeamSplitters(uint64_t Transaction) {
  TDetectionUnit* unit = InstrumentDetectionUnit();
  TFilterList* filters = FilterList();
  if (unit == nullptr || filters == nullptr) return;
  const TDetectionWheels wheels = DetectionWheelsOf(unit, *filters);
  const TVirtualChannelSelector& vcs = VCS();
  const std::pair<const std::optional<TDeviceFilterList>*, int32_t> chosen[] = {
      {&wheels.BS12, vcs.BS12Idx},         {&wheels.BS34, vcs.BS34Idx}, {&wheels.BS1234, vcs.BS1234Idx},
      {&wheels.BS123456, vcs.BS123456Idx}, {&wheels.BS56, vcs.BS56Idx}, {&wheels.Exit, vcs.BSExitIdx},
      {&wheels.Emission, vcs.EmFilterIdx}};
  for (const auto& [wheel, index] : chosen) {
    // A negative index means that the planner chose nothing for this wheel, and an empty optional
    // that the instrument lacks it; both leave the device untouched.
    if (index < 0 || !wheel->has_value()) continue;
    int32_t request = -1;
    DVDC_SetValueAsInt((*wheel)->DeviceName, (*wheel)->FieldName, -1, PositionOfListIndex(**wheel, index),
                       Transaction, request);
  }
}

void TMeasBaseFrame::PrepareLightPath(uint64_t Transaction) {
  // Only what differs goes into the transaction: an unchanged field would hold it up for nothing.
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (confocal == nullptr) return;
  // The values are compared as whole numbers, which suits the switches and positions used here but
  // would miss a change within the same integer. A missing field is skipped.
  auto setIfDiffers = [Transaction](TField* Field, const TVariant& Value) {
    if (Field != nullptr && FieldInt(Field->GetValue(-1)) != FieldInt(Value))
      Field->SetValue(Value, Transaction);
  };
  if (TPinholeLED* led = confocal->GetPinholeLED()) {
    setIfDiffers(led->GetBrightness(), TVariant(int64_t{0}));
    setIfDiffers(led->GetInPath(), TVariant(false));
  }
  if (TSlipMirrorCalib* slip = confocal->GetSlipMirrorCalib())
    setIfDiffers(slip->GetPosition(), TVariant(int64_t{1}));
}

// Moves to the default position for linear polarisation. False means either that there is no
// controller or that the move was refused.
bool TMeasBaseFrame::PreparePolarisation(uint64_t Transaction) {
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TPolController* controller = confocal != nullptr ? confocal->GetPolController() : nullptr;
  return controller != nullptr && controller->MoveToDefPol(ptLinear, Transaction);
}

void TMeasBaseFrame::CheckNeedAlignment() {
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TMajorDichroic* dichroic = confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
  if (dichroic == nullptr || AutoAlignGlow == nullptr) return;
  // The button is shown when alignment is due but is not hidden again when it is not; only the
  // glow and the hint follow the state both ways.
  const bool due = dichroic->CheckNeedAlignment();
  if (due) AutoAlignGlow->setVisible(true);
  AutoAlignGlow->SetGlowing(due);
  // The pulse says why.
  SetControlHint(AutoAlignGlow,
                 due ? "Auto Align: the beam path was aligned for another major dichroic than the one in place; "
                       "align it again for this one|MEASGUI_AutoAlign"
                     : "Auto Align: aligns the beam path for the major dichroic in place|MEASGUI_AutoAlign");
}

// Refreshes the emission range and polarisation shown for each detector. It depends on the wheel
// and splitter positions, so the preparation calls it last, after the moves.
void TMeasBaseFrame::UpdateDetectorLimits() {
  if (SetupArranger == nullptr) return;
  TDetectionUnit* unit = InstrumentDetectionUnit();
  TFilterList* filters = FilterList();
  if (unit == nullptr || filters == nullptr) return;
  const TDetectionWheels wheels = DetectionWheelsOf(unit, *filters);
  const std::vector<int32_t> places = RowSlots(unit, *SetupArranger);
  for (int32_t i = 0; i < SetupArranger->NumDetectors(); ++i) {
    TDetectorSettings& entry = SetupArranger->Detectors(i);
    // The range follows the assembly's own wheel and the splitters of its place in the unit, as
    // the channel planner numbers them; the row's number names the detector to the user (the
    // second group's detector is "2" but sits behind the splitters of place 3).
    const int32_t slot = places[static_cast<size_t>(i)];
    const int32_t det = entry.IsArray() ? entry.DetectorNumber() : slot;
    TDetectorData data;
    // A row outside the detection groups, or one whose range cannot be worked out, keeps the
    // limits it had.
    if (slot < 0 || !GetDetectorRange(wheels, det, slot, data)) continue;
    entry.SetEmissionLower(data.MinWL);
    entry.SetEmissionUpper(data.MaxWL);
    entry.SetPolarization(data.Pol);
  }
  SetupArranger->ForceRedraw();
}

// Passes the arranger's on/off states on to the detectors, writing only those that differ, so
// repeated events send nothing new. The link is compared with DetectorList before it is used, and
// an entry linked to anything else is skipped.
void TMeasBaseFrame::DetectorChangeEvent() {
  if (SetupArranger == nullptr) return;
  for (int32_t i = 0; i < SetupArranger->NumDetectors(); ++i) {
    const TDetectorSettings& entry = SetupArranger->Detectors(i);
    // Only the frame's own assemblies are linked to the entries.
    auto* assembly = static_cast<TDetectorAssembly*>(entry.ObjectLink());
    if (assembly == nullptr ||
        std::find(DetectorList.begin(), DetectorList.end(), assembly) == DetectorList.end())
      continue;
    TDetector* detector = assembly->GetDetector();
    if (detector != nullptr && detector->GetGlobalState() != entry.IsOn())
      detector->SetGlobalState(entry.IsOn(), 0);
  }
}

}  // namespace vsk
