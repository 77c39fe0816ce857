#pragma once
// Binds the program's piezo controller binding to our simulated controller library and reaches the
// library's control calls (the same file opened again shares its state). Each fixture starts from
// one controller "0119000001" whose wave runs end at once (time scale 0), with the command-level
// password of the fixture set in the wrapper and in the controller, and an empty connection table.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/GCSWrapper.h"
#include "devices/PIGCS2DLL.h"
#include "devices/pigcs2sim/PIGCS2SimControl.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/SimJournal.h"

namespace vsk::test {

inline std::filesystem::path SimulatedPIGCS2Path() {
  return std::filesystem::path(VSK_BIN_DIR) / "PIGCS2Sim.so";
}

// The password that the fixtures' controllers accept.
inline constexpr const char* kSimPassword = "TESTPASS";
inline constexpr const char* kSimSerial = "0119000001";
inline constexpr const char* kSimDescription = "PI E-727 Controller SN 0119000001";

// A clock for the wrapper's (and the piezo scanner's) waits that only moves when they sleep or read
// it: every reading moves it by 1 ms. Nothing waits for real while it is installed.
class FakeGCSClock {
 public:
  FakeGCSClock() {
    SetGCSClock({[this] { return FNow += 1; }, [this](int32_t ms) { FNow += ms; }});
  }
  ~FakeGCSClock() { SetGCSClock({}); }
  FakeGCSClock(const FakeGCSClock&) = delete;
  FakeGCSClock& operator=(const FakeGCSClock&) = delete;
  int64_t Now() const { return FNow; }

 private:
  std::atomic<int64_t> FNow{0};
};

class SimulatedPIGCS2 {
 public:
  explicit SimulatedPIGCS2(const std::string& config = DefaultConfig()) {
    if (!PIDLLLoaded() || PIDLLFileName() != SimulatedPIGCS2Path().string())
      LoadPIDLLFrom(TPIDLLChoice{SimulatedPIGCS2Path(), {}});
    std::string error;
    FLibrary = DynamicLibrary::Open(SimulatedPIGCS2Path(), &error);
    if (!FLibrary) {
      ADD_FAILURE() << error;
      return;
    }
    Bind(FConfigure, "PIGCS2Sim_Configure");
    Bind(FSet, "PIGCS2Sim_Set");
    Bind(FInjectError, "PIGCS2Sim_InjectError");
    Bind(FClearFaults, "PIGCS2Sim_ClearFaults");
    Bind(FIsConnected, "PIGCS2Sim_IsConnected");
    Bind(FCommandLevel, "PIGCS2Sim_CommandLevel");
    Bind(FPosition, "PIGCS2Sim_Position");
    Bind(FServo, "PIGCS2Sim_Servo");
    Bind(FParameter, "PIGCS2Sim_Parameter");
    Bind(FWaveTable, "PIGCS2Sim_WaveTable");
    Bind(FGeneratorCycles, "PIGCS2Sim_GeneratorCycles");
    Bind(FGeneratorRate, "PIGCS2Sim_GeneratorRate");
    Bind(FTriggerPoints, "PIGCS2Sim_TriggerPoints");
    Bind(FTriggerParameter, "PIGCS2Sim_TriggerParameter");
    Bind(FPolarityRises, "PIGCS2Sim_PolarityRises");
    Bind(FGetJournal, "PIGCS2Sim_GetJournal");
    Bind(FClearJournal, "PIGCS2Sim_ClearJournal");
    GCSShutdown();
    GCSSetCommandLevelPassword(kSimPassword);
    Configure(config);
  }
  ~SimulatedPIGCS2() {
    for (size_t h = 0; h < GCSConnectionTable().size(); ++h) GCS_Disconnect(static_cast<int32_t>(h));
    GCSShutdown();
    GCSResetCommandLevelPassword();
    if (FConfigure) Configure(DefaultConfig());
  }
  SimulatedPIGCS2(const SimulatedPIGCS2&) = delete;
  SimulatedPIGCS2& operator=(const SimulatedPIGCS2&) = delete;

  static std::string DefaultConfig() {
    return std::string("TimeScale = 0\n[") + kSimSerial + "]\nPassword = " + kSimPassword +
           "\nAutoZeroed = yes\n";
  }

  void Configure(const std::string& text) {
    char error[256] = {};
    ASSERT_EQ(FConfigure(text.c_str(), error, sizeof error), 0) << error;
  }
  void Set(const char* key, const char* value, const char* serial = kSimSerial) {
    ASSERT_EQ(FSet(serial, key, value), 0) << key << " = " << value;
  }
  // The next calls of `function` fail with `code` (after `skip` good ones; `count` -1: all).
  void InjectError(const char* function, int32_t code, int32_t skip = 0, int32_t count = 1) {
    ASSERT_EQ(FInjectError(function, code, skip, count), 0);
  }
  void ClearFaults() { FClearFaults(); }
  bool IsConnected(const char* serial = kSimSerial) { return FIsConnected(serial) == 1; }
  int32_t CommandLevel(const char* serial = kSimSerial) { return FCommandLevel(serial); }
  double Position(int32_t axis, const char* serial = kSimSerial) { return FPosition(serial, axis); }
  int32_t Servo(int32_t axis) { return FServo(kSimSerial, axis); }
  // NaN when the program never wrote it.
  double Parameter(const char* item, uint32_t parameter) {
    double value = 0;
    return FParameter(kSimSerial, item, parameter, &value) == 0 ? value : std::nan("");
  }
  std::vector<double> WaveTable(int32_t table) {
    std::vector<double> values(static_cast<size_t>(std::max(FWaveTable(kSimSerial, table, nullptr, 0), 0)));
    FWaveTable(kSimSerial, table, values.data(), static_cast<int32_t>(values.size()));
    return values;
  }
  int32_t GeneratorCycles(int32_t generator) { return FGeneratorCycles(kSimSerial, generator); }
  int32_t GeneratorRate(int32_t generator) { return FGeneratorRate(kSimSerial, generator); }
  std::vector<int32_t> TriggerPoints(int32_t line) {
    std::vector<int32_t> points(
        static_cast<size_t>(std::max(FTriggerPoints(kSimSerial, line, nullptr, 0), 0)));
    FTriggerPoints(kSimSerial, line, points.data(), static_cast<int32_t>(points.size()));
    return points;
  }
  double TriggerParameter(int32_t line, int32_t parameter) {
    double value = 0;
    return FTriggerParameter(kSimSerial, line, parameter, &value) == 0 ? value : std::nan("");
  }
  int32_t PolarityRises(int32_t line) { return FPolarityRises(kSimSerial, line); }

  std::string Journal() { return ReadJournal(FGetJournal); }
  // The journal's lines that begin with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) { return JournalLines(Journal(), prefix); }
  // The journal's lines without the queries that change nothing.
  std::vector<std::string> Commands() {
    std::vector<std::string> lines;
    std::istringstream in(Journal());
    for (std::string line; std::getline(in, line);) {
      const std::string name = line.substr(0, line.find(' '));
      if (name.rfind("PI_q", 0) == 0 || name == "PI_IsMoving" || name == "PI_IsGeneratorRunning" ||
          name == "PI_GetError" || name == "PI_TranslateError")
        continue;
      lines.push_back(line);
    }
    return lines;
  }
  void ClearJournal() { FClearJournal(); }

 private:
  template <typename Fn>
  void Bind(Fn*& slot, const char* name) {
    slot = reinterpret_cast<Fn*>(FLibrary->Symbol(name));
    if (slot == nullptr) ADD_FAILURE() << "missing " << name;
  }

  std::unique_ptr<DynamicLibrary> FLibrary;
  decltype(&PIGCS2Sim_Configure) FConfigure = nullptr;
  decltype(&PIGCS2Sim_Set) FSet = nullptr;
  decltype(&PIGCS2Sim_InjectError) FInjectError = nullptr;
  decltype(&PIGCS2Sim_ClearFaults) FClearFaults = nullptr;
  decltype(&PIGCS2Sim_IsConnected) FIsConnected = nullptr;
  decltype(&PIGCS2Sim_CommandLevel) FCommandLevel = nullptr;
  decltype(&PIGCS2Sim_Position) FPosition = nullptr;
  decltype(&PIGCS2Sim_Servo) FServo = nullptr;
  decltype(&PIGCS2Sim_Parameter) FParameter = nullptr;
  decltype(&PIGCS2Sim_WaveTable) FWaveTable = nullptr;
  decltype(&PIGCS2Sim_GeneratorCycles) FGeneratorCycles = nullptr;
  decltype(&PIGCS2Sim_GeneratorRate) FGeneratorRate = nullptr;
  decltype(&PIGCS2Sim_TriggerPoints) FTriggerPoints = nullptr;
  decltype(&PIGCS2Sim_TriggerParameter) FTriggerParameter = nullptr;
  decltype(&PIGCS2Sim_PolarityRises) FPolarityRises = nullptr;
  decltype(&PIGCS2Sim_GetJournal) FGetJournal = nullptr;
  decltype(&PIGCS2Sim_ClearJournal) FClearJournal = nullptr;
};

}  // namespace vsk::test
