#pragma once
// Laser heads that are only numbers, seen by the simulated TCSPC unit in histogram mode through
// OnGetIRFLasers, on a clock that the waits move on: the pulse-width calibration's test bench.

#include <gtest/gtest.h>

#include <map>

#include "calibration/PulseWidthCalibration.h"
#include "devices/SimulationIRF.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"

namespace vsk::test {

class DriverFields : public TDeviceFieldReader {
 public:
  int32_t GetValueAsInt(const std::string&, const std::string& Field, int32_t, int32_t& Value) override {
    if (Field != "Frequency") return -3;
    Value = 10000000;
    return 0;
  }
  int32_t GetValueAsBool(const std::string&, const std::string&, int32_t, bool&) override { return -3; }
  std::string GetErrorText(int32_t) override { return "Unknown field."; }
};

// Heads that are only numbers: the simulated unit sees them through OnGetIRFLasers.
class FakeHeadsCalibration : public TPulseWidthCalibration {
 public:
  explicit FakeHeadsCalibration(TTCSPCDevice* Dev) : TPulseWidthCalibration(nullptr, Dev) {
    Now = [this] { return Clock; };
    Sleep = [this](int32_t Ms) { Clock += Ms; };
  }
  std::vector<TPulseHead> Heads{{"LCU", "LA 640", "LDH 640", 640, true, nullptr},
                                {"LCU", "LA 532", "Fiber 532", 532, false, nullptr},
                                {"LCU", "LA 485", "LDH 485", 485, true, nullptr}};
  std::vector<double> Intensity = std::vector<double>(3, 77.0);
  std::vector<bool> On = std::vector<bool>(3, true);
  std::vector<int32_t> DichroicMoves;
  int32_t FailingDichroic = 0;
  std::map<int32_t, int32_t> Stored{{640, 50}, {485, 50}};
  std::function<void(int32_t, double, bool)> OnSet;  // head, intensity, emission
  double Clock = 0;

 protected:
  std::vector<TPulseHead> EnumerateHeads() override { return Heads; }
  void SetLaser(int32_t Head, double I, bool O) override {
    Clock += 50;
    Intensity[size_t(Head)] = I;
    On[size_t(Head)] = O;
    if (OnSet) OnSet(Head, I, O);
  }
  bool SetMainDichroid(int32_t WL, std::string& Why) override {
    DichroicMoves.push_back(WL);
    if (WL == FailingDichroic) {
      Why = "the major dichroic did not move";
      return false;
    }
    return true;
  }
  bool StoreShortest(int32_t WL, int32_t Power) override {
    if (!Stored.count(WL)) return false;
    Stored[WL] = Power;
    return true;
  }
};

class PulseWidthRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSimulatorFieldReader(&fields);
    SimulatorStartup(true);
    ASSERT_TRUE(tcspc.Connect(1, T3));
    ASSERT_TRUE(scanner.Connect("Simulator"));
    ASSERT_TRUE(SimulatorInterface()->InitDevices(&tcspc, &scanner));
    // 10 ps bins; the pulses are shortest (60 ps) at 62 %, and steeply wider away from it so that
    // the counting noise of the flat bottom makes no candidate of its own.
    SimulatorInterface()->IRFShape = {60, 62, 0.5, 2};
    SimulatorInterface()->OnGetIRFLasers = [this] {
      std::vector<TIRFLaser> lasers;
      for (size_t h = 0; Current != nullptr && h < Current->Heads.size(); ++h)
        lasers.push_back({bool(Current->On[h]), 20000.0 + 9000.0 * h, Current->Intensity[h], 5000});
      return lasers;
    };
  }
  void TearDown() override {
    SimulatorShutdown();
    SetSimulatorFieldReader(nullptr);
  }

  DriverFields fields;
  TSimulationTCSPC tcspc;
  TSimulatorScanner scanner;
  FakeHeadsCalibration calib{&tcspc};
  // The heads whose light the unit sees.
  FakeHeadsCalibration* Current = &calib;
};

}  // namespace vsk::test
