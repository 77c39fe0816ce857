#pragma once
// The simulator of the program's "simulator" switch: it ties the simulated TCSPC unit and the
// simulated scanner together, so that the whole program can be set up and run on a computer
// without instruments. It produces no photon records; a scan preparation logs what would be
// simulated and then refuses, as the simulation of point and image measurements does not exist.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/SimulationIRF.h"

namespace vsk {

class TTCSPCDevice;
class TScanner;
class TSimulationTCSPC;
class TSimulatorScanner;

// Reads fields of the instrument's devices; the simulator takes the laser driver's state from
// it. The default reads through the device-control library.
class TDeviceFieldReader {
 public:
  virtual ~TDeviceFieldReader() = default;
  // 0 on success, a device-control code otherwise.
  virtual int32_t GetValueAsInt(const std::string& Device, const std::string& Field, int32_t Index,
                                int32_t& Value);
  virtual int32_t GetValueAsBool(const std::string& Device, const std::string& Field, int32_t Index,
                                 bool& Value);
  virtual std::string GetErrorText(int32_t Code);
};

// The reader in use; none restores the default.
void SetSimulatorFieldReader(TDeviceFieldReader* Reader);
TDeviceFieldReader& SimulatorFieldReader();

// One entry of the active measurement's selected fluorophores (wavelengths in metres, lifetimes
// in seconds); a FRET pair has a donor (0) and an acceptor (1).
struct TSimulatedFluorophore {
  std::string Name;
  bool FRETPair = false;
  float EmissionWL[2] = {};
  float LifeTime[2] = {};
};

// What the measurement GUI in use tells the simulator.
struct TSimulatedMeasurementGUI {
  std::string ClassName;
  std::vector<TSimulatedFluorophore> Fluorophores;
};

class TSimulatorInterface {
 public:
  // Links the active devices when they are the simulated ones; ready when both are.
  bool InitDevices(TTCSPCDevice* ActiveTCSPC, TScanner* ActiveScanner);
  // Logs what would be simulated; always false, with the reason in GetLastError.
  bool PrepareMeasurement();
  // Starts the run's clock for the acquisition time of the simulated unit.
  bool StartMeasurement();
  // Called by the simulated unit for each record read: delivers no records and ends the
  // measurement once its acquisition time has passed.
  bool GetPhotons(uint32_t* Buffer, int32_t BufferSize, int32_t& Count);
  const std::string& GetLastError() const { return FLastError; }
  bool ReadyToWork() const { return FReadyToWork; }

  // The measurement GUI in use, none when no measurement GUI is active.
  std::function<std::optional<TSimulatedMeasurementGUI>()> OnGetActiveMeasurement;
  // The wavelengths (nm) of the enabled lasers of the instrument.
  std::function<std::vector<double>()> OnGetEnabledLaserWavelengths;
  // The lasers whose pulses the unit's histogram mode shows (none: an empty histogram), and
  // the shape of their response.
  std::function<std::vector<TIRFLaser>()> OnGetIRFLasers;
  TIRFShape IRFShape;

 private:
  bool FReadyToWork = false;
  TSimulationTCSPC* LinkToTCPSC = nullptr;
  TSimulatorScanner* LinkToScanner = nullptr;
  uint32_t FStartTime = 0;
  uint32_t FEndTime = 0;
  std::string FLastError;
};

// True when the program runs with the switch "simulator" ("-" or "/", any case).
bool SimulatorSwitch();

// Start-up of the simulator, once the log is up: registers the log source "Sim" and, in
// simulator mode, creates the simulator interface and says so in the log.
void SimulatorStartup(bool SimulatorMode);
// Frees the simulator interface.
void SimulatorShutdown();
// The simulator interface; none outside simulator mode.
TSimulatorInterface* SimulatorInterface();
// The handle of the log source "Sim"; 0 before SimulatorStartup.
uint64_t SimLogSource();

// The tick count in milliseconds, wrapping at 2^32 (differences are taken modulo 2^32).
uint32_t TickCount();

}  // namespace vsk
