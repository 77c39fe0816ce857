#pragma once
// The find-sample window's bench on the fake device-control library: a microscope body (side
// port at 1, turret at 5, lamps, DIC prism (retardation 40 in −150 to 250), epi shutter, pinhole LED in the
// path), four of the five detection-path devices at 3 (the emission wheel "EmF" is missing, so it never
// reads) and the sample stage at (1000, 2000) µm with its joystick fields and limits 0 to 10000 µm. Writes
// are read back as "Device.Field=Value", with " T" for a write into a transaction. The turret names its
// position 4 "EMPTY slot".

#include <gtest/gtest.h>

#include "foundation/DVDCImport.h"
#include "overview/FindSampleDevices.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

using L = FakeAutomationLibrary;

class FindSampleBench : public ::testing::Test {
 protected:
  void SetUp() override {
    L::AddField(FLibrary.AddDevice("Port"), "Position", vtInt, 0, 2).Int = 1;
    FakeAutoDevice& turret = FLibrary.AddDevice("Turret");
    L::AddField(turret, "Position", vtInt, 1, 8).Int = 5;
    L::AddNames(turret, "PositionNames", "Position", 1,
                {"Empty", "DIC", "DAPI", "EMPTY slot", "GFP", "RFP", "Cy5", "Custom"});
    L::AddField(FLibrary.AddDevice("Trans"), "Brightness", vtInt, 0, 100).Int = 12;
    FakeAutoDevice& epi = FLibrary.AddDevice("Epi");
    L::AddField(epi, "Enabled", vtBool);
    for (const char* f : {"Intensity1", "Intensity2", "Intensity3"}) L::AddField(epi, f, vtInt, 0, 100);
    FakeAutoDevice& dic = FLibrary.AddDevice("Dic");
    L::AddField(dic, "Enabled", vtBool);
    L::AddField(dic, "Retardation", vtInt, -150, 250).Int = 40;
    L::AddField(FLibrary.AddDevice("Shutter"), "State", vtBool);
    L::AddField(FLibrary.AddDevice("LED"), "InPath", vtBool).Bool = true;
    for (const char* name : {"BS12", "BS12_34", "BS1234_56", "Det1"})
      L::AddField(FLibrary.AddDevice(name), "Position", vtInt, 0, 8).Int = 3;
    FakeAutoDevice& stage = FLibrary.AddDevice("SampleStage");
    L::AddField(stage, "Position_X", vtInt, -100000, 100000).Int = 1000;
    L::AddField(stage, "Position_Y", vtInt, -100000, 100000).Int = 2000;
    L::AddField(stage, "JoystickMode", vtBool);
    L::AddField(stage, "SpeedVectorX", vtInt, -10000, 10000);
    L::AddField(stage, "SpeedVectorY", vtInt, -10000, 10000);
    for (auto [name, value] :
         {std::pair{"MinX", 0}, std::pair{"MaxX", 10000}, std::pair{"MinY", 0}, std::pair{"MaxY", 10000}})
      L::AddField(stage, name, vtInt, -100000, 100000).Int = value;
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    FDevices.SidePort = {"Port", "Position"};
    FDevices.Turret = {"Turret", "Position"};
    FDevices.TransLampBrightness = {"Trans", "Brightness"};
    FDevices.EpiLampEnabled = {"Epi", "Enabled"};
    FDevices.EpiLampDevice = "Epi";
    FDevices.DicEnabled = {"Dic", "Enabled"};
    FDevices.DicRetardation = {"Dic", "Retardation"};
    FDevices.EpiShutterState = {"Shutter", "State"};
    FDevices.PinholeLEDInPath = {"LED", "InPath"};
    ASSERT_EQ(DVDC_CreateTransaction(kT, false), 0);
  }
  void TearDown() override { DVDC_DestroyTransaction(kT); }
  // Each write as "Device.Field=Value" followed by " T" when it joined a transaction.
  std::vector<std::string> TakeWrites() {
    return FLibrary.Read<std::vector<std::string>>([](FakeAutomationState& s) {
      std::vector<std::string> texts;
      for (const FakeAutoWrite& w : s.Writes)
        texts.push_back(w.Device + "." + w.Field + "=" + w.Value + (w.Transaction != 0 ? " T" : ""));
      s.Writes.clear();
      return texts;
    });
  }
  void SetInt(const std::string& Device, const std::string& Field, int32_t Value) {
    FLibrary.Read<int>([&](FakeAutomationState& s) {
      for (FakeAutoDevice& d : s.Devices)
        if (Device == d.Descriptor.Name)
          for (FakeAutoField& f : d.Fields)
            if (Field == f.Descriptor.Name) {
              f.Int = Value;
              f.Bool = Value != 0;
            }
      return 0;
    });
  }

  FakeAutomationLibrary FLibrary;
  TFindSampleDevices FDevices;
  uint64_t kT = 0;
};

inline TFindSampleBeamPath FindSampleBenchPath() {
  TFindSampleBeamPath path;
  path.Devices = {TDBIdent{"BS12", "Position"}, TDBIdent{"BS12_34", "Position"},
                  TDBIdent{"BS1234_56", "Position"}, TDBIdent{"Det1", "Position"},
                  TDBIdent{"EmF", "Position"}};
  return path;
}

}  // namespace vsk::test
