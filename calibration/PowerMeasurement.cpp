// The laser power measurement and its log.

#include "calibration/PowerMeasurement.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <iterator>

#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationSupport.h"
#include "foundation/HelpFeed.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"
#include "platform/FileRead.h"

namespace vsk {

namespace {

// Measures laser power with the power diode, one laser at a time. TPowerMeasurement isolates a
// laser by setting the other selected intensities to 0, then logs each result and stores it in
// that laser's list; TPowerMeasurementAUX isolates external lasers by their shutters and returns
// microwatts in a vector. Both prepare the beam path in PreProcess, take a diode background
// without laser light, correct each reading by the dichroic's reflection and finish with
// PostProcess. The interlock timer runs throughout, and FIsInterlock is tested between steps to
// abort.
constexpr int32_t kPowerLogMessage = 8000;

std::string LogPath() {
  return GetDataFolder() + "LaserPower.log";
}

// Rounded to that many significant digits.
double Significant(double Value, int Digits) {
  // Zero has no leading digit to round to, and infinities and NaN pass through unchanged.
  if (Value == 0 || !std::isfinite(Value)) return Value;
  char text[64];
  // One digit stands before the point, hence Digits - 1: 1234.5678 to 4 digits prints as 1.235e+03
  // and reads back as 1235.
  std::snprintf(text, sizeof text, "%.*e", Digits - 1, Value);
  return std::strtod(text, nullptr);
}

// One reading of the diode as a power through its calibration, and its raw reading.
double DiodeReadingPower(TPowerDiode* Diode, int32_t WL, bool ExtWL, double Background) {
  // Without a diode both helpers return 0, so callers need no check of their own.
  return Diode != nullptr ? Diode->GetPower(WL, ExtWL, Background, 1) : 0;
}
int32_t DiodeReading(TPowerDiode* Diode) {
  return Diode != nullptr ? align::ReadInt(Diode->GetADC()) : 0;
}

}  // namespace

// Rounded to the nearest whole number; under the default rounding mode a half goes to the even
// side, so 2.5 gives "2".
std::string PowerLogRepRate(float RepRate) {
  return std::to_string(int64_t(std::nearbyint(double(RepRate))));
}

// Seven significant digits first, then three decimals: 0.0123456789 W is 12345.6789 uW, rounds to
// 12345.68 and prints as "12345.680".
std::string PowerLogMicroWatts(double Watts) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", Significant(Watts * 1e6, 7));
  return text;
}

std::string PowerLogIris(bool HasIris, double Millimetres) {
  if (!HasIris) return "---";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f mm", Significant(Millimetres, 4));
  return text;
}

std::string PowerLogTime() {
  std::string time = CalibDateNow();
  // A UTC offset is shortened, so "12:00:00+00:00" ends as "12:00:00Z"; other offsets stay. The
  // length test keeps size() - 6 from wrapping around on a short string.
  if (time.size() > 6 && time.compare(time.size() - 6, 6, "+00:00") == 0)
    time.replace(time.size() - 6, 6, "Z");
  return time;
}

// Splits at line feeds and drops one carriage return before each. A line feed at the end adds no
// empty line, blank lines in between are kept, and a last line without a line feed still counts:
// "a\r\nb" gives "a" and "b".
std::vector<std::string> PowerLogLines(std::string_view Bytes) {
  std::vector<std::string> lines;
  while (!Bytes.empty()) {
    const size_t end = Bytes.find('\n');
    std::string_view line = Bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(Cp1252ToUtf8(line));
    Bytes.remove_prefix(end == std::string_view::npos ? Bytes.size() : end + 1);
  }
  return lines;
}

// The reverse of PowerLogLines. The lines are UTF-8 in memory and Windows-1252 on disk, where the
// micro sign takes one byte instead of two.
std::string PowerLogBytes(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& l : Lines) text += Utf8ToCp1252(l) + "\r\n";
  return text;
}

// For a known combination of settings only PowerMax is replaced, by the newest value even if it is
// smaller, and Entry is dropped. Otherwise the list takes ownership of Entry, which must not be
// null.
void StorePowerMax(TPowerMaxList& List, std::unique_ptr<TPowerMaxEntry> Entry) {
  for (const auto& e : List.Items)
    if (e->IsMatching(Entry->IsCW, Entry->Intensity, Entry->Reprate, Entry->IrisPos_um)) {
      e->PowerMax = Entry->PowerMax;
      return;
    }
  List.Items.push_back(std::move(Entry));
}

TPowerMeasurement::TPowerMeasurement(TSystem* Sys) : TAutomationProc(Sys) {
  std::error_code error;
  // No log yet is a normal start with an empty list, so it gives no warning.
  if (!std::filesystem::exists(LogPath(), error)) return;
  std::istringstream in = RegularFileStream(LogPath());
  // On some platforms a directory can be opened like a file, so a good stream alone doesn't prove
  // a readable log.
  if (!in || std::filesystem::is_directory(LogPath(), error)) {
    HelpPassTransientMessage(hmtWarning, kPowerLogMessage, "Power log can not be loaded", 10, "MAIN");
    return;
  }
  FPowerLog = PowerLogLines(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Puts the slip mirror to the diode's side, the attenuators to their maximum and the shutters to
// their measuring state, as far as their fields are in FFieldValueList. The changes are collected
// first and executed together at the end.
bool TPowerMeasurement::PreProcess() {
  if (!TAutomationProc::PreProcess()) return false;
  if (TPinholeLED* led = GetPinholeLED()) align::WriteAndWait(led->GetInPath(), TVariant(true));
  TRunTransaction run;
  TSlipMirrorCalib* calib = GetSlipMirrorCalib();
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    TField* field = FFieldValueList.Items(i).Field();
    if (field == nullptr) continue;
    TDevice* device = field->ParentDevice();
    if (calib != nullptr && field == calib->GetPosition()) run.Set(field, CalibInt(0));
    // The typeid comparison takes fields that are exactly TPosition; a class derived from it is
    // left alone.
    if (dynamic_cast<TAttenuator*>(device) != nullptr && typeid(*field) == typeid(TPosition))
      run.Set(field, TVariant(double(field->MaxValue())));
    if (auto* shutter = dynamic_cast<TShutter*>(device);
        shutter != nullptr && dynamic_cast<TEnabled*>(field) != nullptr)
      run.Set(field, TVariant(dynamic_cast<TLCU*>(shutter->GetParent()) != nullptr));
  }
  return run.Execute();
}

double TPowerMeasurement::DiodePower(int32_t WL, bool ExtWL, double Background) {
  return DiodeReadingPower(GetPowerDiode(), WL, ExtWL, Background);
}

int32_t TPowerMeasurement::DiodeADC() {
  return DiodeReading(GetPowerDiode());
}

// Takes Power in watts and appends one line to the log in memory, then rewrites the whole file
// from it. Without a laser head or either attenuator nothing is logged.
void TPowerMeasurement::SavePowerLog(TLaserAssembly* LA, int32_t RepRate, const std::string& Dichroic,
                                     double Power) {
  if (LA == nullptr || LA->GetLaserHead() == nullptr || LA->GetAttenuator() == nullptr ||
      LA->GetMainAttenuator() == nullptr)
    return;
  TLaserHead* head = LA->GetLaserHead();
  TIris* iris = nullptr;
  const int32_t unit = LA->GetLCU() != nullptr ? LA->GetLCU()->GetLCUIndex() : -1;
  // The iris belongs to the laser if its input channel has the index of the laser's LCU; the first
  // match ends the search.
  for (int32_t i = 0; i < GetIrisCount() && iris == nullptr; ++i) {
    auto* channel = dynamic_cast<TInputChannel*>(GetIris(i)->GetParent());
    if (channel != nullptr && channel->GetInputChannelIndex() == unit) iris = GetIris(i);
  }
  std::string line = PowerLogTime() + ";  ";
  line += "Wavelength: " + std::to_string(LA->Wavelength(wtNominal)) + " nm (" + head->GetName() + ");  ";
  line += "Intensity: " + std::to_string(align::ReadInt(head->GetLaserIntensity())) + " %;  ";
  line += std::string("CW: ") + (align::ReadSwitch(head->GetLaserCW()) ? "True" : "False") + ";  ";
  line += "RepRate: " + std::to_string(RepRate) + " Hz;  ";
  line += "MajorDichroic: " + Dichroic + ";  ";
  line += "Power: " + PowerLogMicroWatts(Power) + " \xC2\xB5W;  ";
  line += "Attenuator: " + std::to_string(align::ReadInt(LA->GetAttenuator()->GetPosition())) + " %;  ";
  line +=
      "MainAttenuator: " + std::to_string(align::ReadInt(LA->GetMainAttenuator()->GetPosition())) + " %;  ";
  line += "Iris: " + PowerLogIris(iris != nullptr, iris != nullptr ? align::Read(iris->GetPosition()) : 0);
  FPowerLog.push_back(line);
  // A failed write leaves the old log whole and the lines in memory for the next one.
  const bool ok = WriteFileAtomically(LogPath(), PowerLogBytes(FPowerLog), nullptr);
  if (!ok) HelpPassTransientMessage(hmtWarning, kPowerLogMessage, "Power log can not be saved", 10, "MAIN");
}

// Returns true at once if no laser in the list is enabled. The selected entries are raw pointers
// into List, which must not change until the measurement ends.
bool TPowerMeasurement::MeasurePower(TLaserPowerList& List) {
  if (!FIsReady) return false;
  std::vector<TPowerMaxList*> selected;
  for (const auto& entry : List.Items) {
    // This check is what allows the plain static_cast on the selected entries further down.
    auto* LA = dynamic_cast<TLaserAssembly*>(const_cast<TContainer*>(entry->LaserAssembly));
    if (LA != nullptr && LA->GetLaserHead() != nullptr &&
        align::ReadSwitch(LA->GetLaserHead()->GetLaserEnabled()))
      selected.push_back(entry.get());
  }
  if (selected.empty()) return true;
  SetIsRunning(true);
  InterlockTimer().start();
  // Called once directly, so the first test of FIsInterlock doesn't have to wait for a timer tick.
  OnInterlockTimer();
  // The steps sit in a lambda so that each early return still passes through the timer stop,
  // PostProcess and SetIsRunning(false) below.
  bool ok = [&] {
    if (!PreProcess() || FIsInterlock) return false;
    std::vector<float> kept;
    {
      TRunTransaction off;
      for (TPowerMaxList* entry : selected) {
        TLaserHead* head =
            static_cast<TLaserAssembly*>(const_cast<TContainer*>(entry->LaserAssembly))->GetLaserHead();
        // Remembered in the order of selected, because kept[k] is used later to restore laser k.
        // All are at 0 before the background is read, so none of them adds to it.
        kept.push_back(float(align::Read(head->GetLaserIntensity())));
        off.Set(head->GetLaserIntensity(), TVariant(0.0));
      }
      if (!off.Execute() || FIsInterlock) return false;
    }
    TVUXD* oscillator = GetVUXD();
    float rate = oscillator != nullptr ? float(align::Read(oscillator->GetLaserFrequency())) : 0;
    // In this mode the lasers share the oscillator's rate: 40 MHz with 4 selected lasers counts as
    // 10 MHz each.
    if (oscillator != nullptr && align::ReadInt(oscillator->GetLaserMode()) == 1)
      rate /= float(selected.size());
    GUISleep(1000, AutomationWait());
    const double background = DiodeADC();
    TMajorDichroic* dichroic = GetMajorDichroic();
    for (size_t k = 0; k < selected.size(); ++k) {
      if (FIsInterlock) return false;
      auto* LA = static_cast<TLaserAssembly*>(const_cast<TContainer*>(selected[k]->LaserAssembly));
      TLaserHead* head = LA->GetLaserHead();
      const int32_t position = GetMajorDichroicPosition(LA->Wavelength(wtReal));
      // A laser with no matching dichroic position is passed over without failing the run.
      if (position < 0) continue;
      {
        TRunTransaction on;
        // The dichroic is moved only if it isn't there yet, and an intensity that was 0 before
        // isn't written again.
        if (dichroic != nullptr && align::ReadInt(dichroic->GetPosition()) != position)
          on.Set(dichroic->GetPosition(), CalibInt(position));
        if (kept[k] > 0) on.Set(head->GetLaserIntensity(), TVariant(double(kept[k])));
        if (!on.Execute() || FIsInterlock) return false;
      }
      const bool cw = align::ReadSwitch(head->GetLaserCW());
      // The CW setting waits 20 s before the reading, the pulsed one 5 s.
      GUISleep(cw ? 20000 : 5000, AutomationWait());
      if (FIsInterlock) return false;
      const int32_t wl = LA->Wavelength(wtNominal);
      double power = DiodePower(wl, false, background);
      float refl = 0;
      // An unknown or nearly zero reflection ends the run, as the next line divides by it. A diode
      // power of 2e-6 W at a reflection of 0.02 becomes 1e-4 W.
      if (dichroic == nullptr || !dichroic->GetReflection(wl, refl) || std::abs(refl) < 1e-6) return false;
      power /= refl;
      SavePowerLog(LA, int32_t(std::nearbyint(double(rate))), dichroic->GetCurrentPositionString(), power);
      auto entry = std::make_unique<TPowerMaxEntry>();
      entry->IsCW = cw;
      entry->Intensity = float(align::Read(head->GetLaserIntensity()));
      // Rounded up here but to the nearest in the log: 333.3 is stored as 334 and logged as 333.
      // StorePowerMax compares this value, so a change of rounding would stop new entries from
      // matching old ones.
      entry->Reprate = int32_t(std::ceil(double(rate)));
      entry->PowerMax = power;
      entry->IrisPos_um = -1;
      for (int32_t i = 0; i < GetIrisCount(); ++i) {
        auto* channel = dynamic_cast<TInputChannel*>(GetIris(i)->GetParent());
        if (channel != nullptr && LA->GetLCU() != nullptr &&
            channel->GetInputChannelIndex() == LA->GetLCU()->GetLCUIndex()) {
          // Millimetres become micrometres in steps of 100, so 1.26 mm gives 13 * 100 = 1300.
          // Small differences in position thus still match the same entry. Without an iris the
          // value stays -1.
          entry->IrisPos_um =
              int32_t(std::nearbyint(float(align::Read(GetIris(i)->GetPosition())) * 10)) * 100;
          break;
        }
      }
      // Back to 0 before the next laser is measured, or its light would add to that reading. A
      // single laser has no successor and keeps its intensity.
      if (selected.size() > 1 && !align::WriteAndWait(head->GetLaserIntensity(), TVariant(0.0))) return false;
      StorePowerMax(*selected[k], std::move(entry));
    }
    return true;
  }();
  InterlockTimer().stop();
  // PostProcess stands first so that it also runs after a failure; with the operands swapped, &&
  // would skip it.
  ok = PostProcess() && ok;
  SetIsRunning(false);
  return ok;
}

// Disables the enabled shutters of the LCUs and of the external lasers, so the background is read
// without their light, and brings the slip mirror back from the meter to the diode. Only fields
// that need a change are written.
bool TPowerMeasurementAUX::PreProcess() {
  if (FSystem == nullptr || !TAutomationProc::PreProcess()) return false;
  if (TPinholeLED* led = GetPinholeLED()) align::WriteAndWait(led->GetInPath(), TVariant(true));
  TRunTransaction run;
  for (int32_t u = 0; u < FSystem->GetLCUCount(); ++u)
    if (TLCU* unit = FSystem->GetLCUByIdx(u); unit != nullptr && unit->GetShutter() != nullptr &&
                                              align::ReadSwitch(unit->GetShutter()->GetEnabled()))
      run.Set(unit->GetShutter()->GetEnabled(), TVariant(false));
  for (int32_t i = 0; i < FSystem->GetCustomLaserCount(); ++i)
    if (TCustomLaserContainer* c = FSystem->GetCustomLaserByIdx(i))
      if (TAuxChannel* aux = c->GetAUXChannel(); aux != nullptr && aux->GetShutter() != nullptr &&
                                                 align::ReadSwitch(aux->GetShutter()->GetEnabled()))
        run.Set(aux->GetShutter()->GetEnabled(), TVariant(false));
  if (TSlipMirrorCalib* calib = GetSlipMirrorCalib();
      calib != nullptr && align::ReadInt(calib->GetPosition()) == 1)
    run.Set(calib->GetPosition(), CalibInt(0));
  return run.Execute();
}

double TPowerMeasurementAUX::DiodePower(int32_t WL, bool ExtWL, double Background) {
  return DiodeReadingPower(GetPowerDiode(), WL, ExtWL, Background);
}

int32_t TPowerMeasurementAUX::DiodeADC() {
  return DiodeReading(GetPowerDiode());
}

// Powers gets one value per entry of List, in microwatts and at the same index. It is filled with
// -1 before any check, so -1 marks a laser that was not measured. With no laser enabled the call
// returns true.
bool TPowerMeasurementAUX::MeasurePower(const std::vector<TCustomLaser*>& List, std::vector<double>& Powers) {
  Powers.assign(List.size(), -1.0);
  if (!FIsReady || List.empty()) return false;
  bool any = false;
  for (TCustomLaser* laser : List) any = any || (laser != nullptr && laser->Enabled());
  if (!any) return true;
  SetIsRunning(true);
  InterlockTimer().start();
  OnInterlockTimer();
  bool ok = [&] {
    if (!PreProcess() || FIsInterlock) return false;
    GUISleep(1000, AutomationWait());
    const double background = DiodeADC();
    TMajorDichroic* dichroic = GetMajorDichroic();
    for (size_t j = 0; j < List.size(); ++j) {
      if (FIsInterlock) return false;
      TCustomLaser* laser = List[j];
      // Skipped lasers keep their -1, and the others are still measured.
      if (laser == nullptr || !laser->Enabled() || laser->AuxCh() == nullptr ||
          laser->GetWavelength() == nullptr)
        continue;
      const int32_t wl = align::ReadInt(laser->GetWavelength());
      const int32_t position = GetMajorDichroicPosition(wl);
      if (position < 0) continue;
      TShutter* shutter = laser->AuxCh()->GetShutter();
      {
        TRunTransaction on;
        if (dichroic != nullptr && align::ReadInt(dichroic->GetPosition()) != position)
          on.Set(dichroic->GetPosition(), CalibInt(position));
        if (shutter != nullptr) on.Set(shutter->GetEnabled(), TVariant(true));
        if (!on.Execute() || FIsInterlock) return false;
      }
      GUISleep(1000, AutomationWait());
      const double power = DiodePower(wl, true, background);
      float refl = 1;
      // Unlike the measurement of the built-in lasers, an unknown reflection counts as 1 here,
      // which leaves the diode's reading uncorrected.
      if (dichroic == nullptr || !dichroic->GetReflection(wl, refl)) refl = 1;
      if (std::abs(refl) < 1e-12) return false;
      // From watts to microwatts: 5e-6 W at a reflection of 0.05 gives 100.
      Powers[j] = power / refl * 1e6;
      // Only one external laser may reach the diode at a time, so this shutter closes before the
      // next one opens.
      if (shutter != nullptr) align::WriteAndWait(shutter->GetEnabled(), TVariant(false));
    }
    return true;
  }();
  InterlockTimer().stop();
  ok = PostProcess() && ok;
  SetIsRunning(false);
  return ok;
}

namespace {

// Set from outside through SetShowLaserPowerDlg, which keeps this code free of the dialog itself.
// While it is empty, RunDialog returns without a message.
TShowLaserPowerDlg GShowLaserPowerDlg;

// Runs the dialog once; a second call while it is open (from its own event loop) does nothing.
void RunDialog(bool& Open, const std::function<bool()>& Measure, const std::function<bool()>& Running) {
  if (Open || !GShowLaserPowerDlg) return;
  Open = true;
  GShowLaserPowerDlg(Measure, Running);
  Open = false;
}

}  // namespace

void SetShowLaserPowerDlg(TShowLaserPowerDlg Show) {
  GShowLaserPowerDlg = std::move(Show);
}

// Gives TSystem the factories for both measurement classes, so it can create them knowing only
// their base class.
void InstallPowerMeasurement() {
  TSystem::MakePowerMeasurement = [](TSystem& System) -> std::unique_ptr<TAutomationProc> {
    return std::make_unique<TPowerMeasurement>(&System);
  };
  TSystem::MakePowerMeasurementAUX = [](TSystem& System) -> std::unique_ptr<TAutomationProc> {
    return std::make_unique<TPowerMeasurementAUX>(&System);
  };
}

void TPowerMeasurement::ShowLaserPowerDlg(TLaserPowerList& List) {
  if (!FIsReady) {
    ShowAutomationMessage("Error while initializing calibration class");
    return;
  }
  // The callbacks hold this object and List by reference, so both must outlive the dialog. The
  // first one measures, the second tells the dialog whether a run is in progress.
  RunDialog(
      FDialogOpen, [this, &List] { return MeasurePower(List); }, [this] { return IsRunning(); });
}

void TPowerMeasurementAUX::ShowLaserPowerDlg(const std::vector<TCustomLaser*>& List,
                                             std::vector<double>& Powers) {
  if (!FIsReady) {
    ShowAutomationMessage("Error while initializing TPowerMeasurementAUX");
    return;
  }
  // Tested here as well as in RunDialog, because a second call would otherwise reset Powers while
  // the open dialog is still using it.
  if (FDialogOpen) return;
  if (List.empty()) {
    ShowAutomationMessage("Power measurement of custom lasers aborted. No custom lasers active.");
    return;
  }
  // If the dialog closes without a measurement, the caller finds -1 for each laser.
  Powers.assign(List.size(), -1.0);
  RunDialog(
      FDialogOpen, [this, &List, &Powers] { return MeasurePower(List, Powers); },
      [this] { return IsRunning(); });
}

}  // namespace vsk
