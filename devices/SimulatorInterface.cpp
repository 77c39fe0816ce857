/*
 * Runs the simulated measurement between two linked devices: SimulatorStartup creates the single
 * interface object, InitDevices links the devices, and the three measurement methods refuse to
 * work until both links are set. A scan preparation queries the GUI and laser callbacks, logs what
 * it learns and leaves its reason in FLastError. StartMeasurement turns the unit's acquisition
 * time into an end tick, which GetPhotons later compares with the clock to end the run. Device
 * fields are read through a replaceable reader, so another source can take the place of the
 * device-control library.
 */
#include "devices/SimulatorInterface.h"

#include <chrono>
#include <memory>

#include "devices/DeviceText.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorScanner.h"
#include "devices/WaitWindow.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "platform/CommandLine.h"

namespace vsk {

namespace {

TDeviceFieldReader GDefaultReader;
TDeviceFieldReader* GReader = nullptr;
std::unique_ptr<TSimulatorInterface> GInterface;
uint64_t GSimLog = 0;

std::string Metres(float v) {
  return FormatFixedFloatWithUnit(v, 1, "m");
}
std::string Seconds(float v) {
  return FormatFixedFloatWithUnit(v, 1, "s");
}

void SetStep(int32_t step, const std::string& text) {
  // Without a wait window the step is dropped, so PrepareMeasurement also runs when none is open.
  if (TWaitWindow* w = WaitWindow()) w->SetStep(step, 4, text);
}

}  // namespace

int32_t TDeviceFieldReader::GetValueAsInt(const std::string& Device, const std::string& Field, int32_t Index,
                                          int32_t& Value) {
  return DVDC_GetValueAsInt(Device, Field, Index, Value);
}

int32_t TDeviceFieldReader::GetValueAsBool(const std::string& Device, const std::string& Field, int32_t Index,
                                           bool& Value) {
  int32_t v = 0;
  const int32_t rc = DVDC_GetValueAsBool(Device, Field, Index, v);
  // Value changes only on success, so a caller's preset survives a failed read.
  if (rc == 0) Value = v != 0;
  return rc;
}

std::string TDeviceFieldReader::GetErrorText(int32_t Code) {
  std::string text;
  DVDC_GetErrorText(Code, text);
  return text;
}

void SetSimulatorFieldReader(TDeviceFieldReader* Reader) {
  // The reader stays the caller's: it must outlive its use here or be replaced by null first.
  GReader = Reader;
}

TDeviceFieldReader& SimulatorFieldReader() {
  return GReader ? *GReader : GDefaultReader;
}

uint32_t TickCount() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count starts again from 0 after about 49.7 days.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SimulatorSwitch() {
  return FindCmdLineSwitch(CommandLineArguments(), "simulator");
}

void SimulatorStartup(bool SimulatorMode) {
  DVDC_RegisterLogSource("Sim", "Simulator", GSimLog);
  if (!SimulatorMode) return;
  GInterface = std::make_unique<TSimulatorInterface>();
  LogWarn(GSimLog, "Simulator enabled!");
}

void SimulatorShutdown() {
  // Pointers handed out by SimulatorInterface dangle from here on.
  GInterface.reset();
}

TSimulatorInterface* SimulatorInterface() {
  return GInterface.get();
}

uint64_t SimLogSource() {
  return GSimLog;
}

bool TSimulatorInterface::InitDevices(TTCSPCDevice* ActiveTCSPC, TScanner* ActiveScanner) {
  // A device of another type, or null, gives a null link. The links own nothing, so InitDevices
  // must run again before a linked device is freed or exchanged.
  LinkToTCPSC = dynamic_cast<TSimulationTCSPC*>(ActiveTCSPC);
  LinkToScanner = dynamic_cast<TSimulatorScanner*>(ActiveScanner);
  FReadyToWork = LinkToTCPSC != nullptr && LinkToScanner != nullptr;
  return FReadyToWork;
}

bool TSimulatorInterface::StartMeasurement() {
  if (!FReadyToWork) {
    LogError(GSimLog, "StartMeasurement called but the devices are not simulator devices.");
    FLastError = "Simulator Devices not properly assigned.";
    return false;
  }
  const int64_t acqTime = LinkToTCPSC->GetValue(dpAcqTime);
  LogInfo(GSimLog, "Start measurement for " + std::to_string(acqTime) + " ms");
  FStartTime = TickCount();
  // Unsigned addition may wrap: a start at 4294967280 plus 100 ms gives an end tick of 84, which
  // GetPhotons handles by subtracting.
  FEndTime = FStartTime + static_cast<uint32_t>(acqTime);
  return true;
}

bool TSimulatorInterface::GetPhotons(uint32_t*, int32_t, int32_t& Count) {
  // A run without records: nothing is read until the acquisition time has passed, then the
  // measurement ends, which the reader sees as the unit no longer running.
  Count = 0;
  if (!FReadyToWork) {
    FLastError = "Simulator Devices not properly assigned.";
    return false;
  }
  // The signed difference orders ticks across the wrap: with the end at 84, tick 80 gives -4 and
  // the run goes on, tick 84 gives 0 and ends it. This holds for spans below 2^31 ms, about 24.8
  // days. The running check keeps a later call from ending the run twice.
  if (static_cast<int32_t>(TickCount() - FEndTime) >= 0 && LinkToTCPSC->GetIsRunning()) {
    TCSPCLogOut(tsInfo, "TCSPC End Measurement in GetPhotons Simulator");
    LinkToTCPSC->EndMeasurement();
  }
  return true;
}

bool TSimulatorInterface::PrepareMeasurement() {
  if (!FReadyToWork) {
    LogError(GSimLog, "Simulator.PrepareMeasurement called but the devices are not simulator devices.");
    FLastError = "Simulator Devices not properly assigned.";
    return false;
  }
  const TWaitWindowCloser closer;
  LogInfo(GSimLog, "PrepareMeasurement started");
  SetStep(1, "Prepare measurement");

  // An unset callback counts as no active GUI; calling an empty std::function would throw.
  const std::optional<TSimulatedMeasurementGUI> gui =
      OnGetActiveMeasurement ? OnGetActiveMeasurement() : std::optional<TSimulatedMeasurementGUI>();
  if (!gui) {
    FLastError = "No Measurement GUI active";
    LogError(GSimLog, FLastError);
  } else {
    LogInfo(GSimLog, "Active Measurement GUI: " + gui->ClassName);
    if (IsDebugLevel()) {
      for (const TSimulatedFluorophore& f : gui->Fluorophores) {
        if (f.FRETPair) {
          LogDebug(GSimLog, "- selected chromophore pair: " + f.Name + " emission " +
                                Metres(f.EmissionWL[0]) + ";" + Metres(f.EmissionWL[1]) +
                                " LifeTime: " + Seconds(f.LifeTime[0]) + ";" + Seconds(f.LifeTime[1]));
        } else {
          LogDebug(GSimLog, "- selected chromophore: " + f.Name + " emission " + Metres(f.EmissionWL[0]) +
                                " LifeTime: " + Seconds(f.LifeTime[0]));
        }
      }
    }
  }

  int32_t syncRate = 0;
  LinkToTCPSC->GetCountRate(0, syncRate);
  LinkToTCPSC->GetResolution();

  const std::vector<double> lasers =
      OnGetEnabledLaserWavelengths ? OnGetEnabledLaserWavelengths() : std::vector<double>();
  for (double wavelength : lasers)
    LogDebug(GSimLog, "Laser with WL: " + FloatToStrG(wavelength) + " nm enabled");
  if (lasers.size() > 1) {
    int32_t mode = 0;
    SimulatorFieldReader().GetValueAsInt("Morvi2", "Mode", -1, mode);
  }

  const TScanParameter& scan = LinkToScanner->ScanParameter();
  if (scan.FastAxis != aiNone && scan.SlowAxis != aiNone) {
    LogDebug(GSimLog, "Image measurement");
    TMarkerConfig markers;
    LinkToScanner->GetMarkerConfig(markers);
    FLastError = "image simulation not implemented in simulator";
  } else {
    LogDebug(GSimLog, "Point measurement");
    SetStep(2, "waiting 3 sec");
    // The 3 s wait is cut into steps so that window messages are handled in between.
    WaitInSteps(3000, [] {
      if (TWaitWindow* w = WaitWindow()) w->ProcessMessages();
    });
    FLastError = "point simulation not implemented in simulator";
  }
  return false;
}

}  // namespace vsk
