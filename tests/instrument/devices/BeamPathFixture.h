#pragma once
// Shared by the beam-path tests: a system root of the test that implements what the beam-path
// devices ask of the real one (its rules run by the real coordinator over the devices it finds
// by class and name) and records the calls and log lines; the beam-path classes in the table;
// the fake device-control library that records every write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/devices/BeamPathCoordination.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/PinholeIris.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

// A lens of the array detector that records where it is sent.
struct TestISMLens : TBeamPathTree::TISMLens {
  bool Motorized = true, Fits = true, Locked = false;
  std::vector<std::string> Moves;
  bool IsMotorized() override { return Motorized; }
  bool GetCheckSelectedLens() override { return Fits; }
  bool GetMotorPositionLocked() override { return Locked; }
  void MoveToCalibPos(const std::string& Scanner, const std::string& Objective, float WL) override {
    Moves.push_back(Scanner + " " + Objective + " " + std::to_string(WL));
  }
};

// What the test system knows beyond its tree: the lasers, the alignment record, the detector.
struct TestSystemState {
  std::vector<TBeamLaser> Active;
  std::vector<TBeamLaser> All;
  std::vector<int32_t> AuxChannels;
  std::vector<std::string> Aligned;  // dichroic position per input channel
  bool HasError = false;
  bool ISMActive = false;
  TestISMLens* Lens = nullptr;
  bool TovaselInBeam = false;
  std::string Objective;
  std::vector<std::string> Calls;
  std::vector<std::pair<TBeamPathLogLevel, std::string>> Log;
};
// The state the next system built reads; a test sets it before loading.
inline TestSystemState& NextSystemState() {
  static TestSystemState state;
  return state;
}

// Irises are the devices of class TIris in tree order, input channel = their order; the tube
// lens is the device "TubeLens", the pinhole LED the device "PinholeLED" (its TEnabled field).
class TTestSystem : public TContainer, public TBeamPathSystem, public TBeamPathTree {
 public:
  explicit TTestSystem(const TBDCreateArgs& Args) : TContainer(Args), S(NextSystemState()), Rules(*this) {}

  void SetTubeLensAndPinhole(TField* AFld) override {
    S.Calls.push_back("SetTubeLensAndPinhole");
    Rules.SetTubeLensAndPinhole(AFld);
  }
  void SetISMMotorizedLens() override { S.Calls.push_back("SetISMMotorizedLens"); }
  void SetLEDShutter(TAutomationField* AFld, uint64_t TransactionHandle) override {
    S.Calls.push_back("SetLEDShutter");
    Rules.SetLEDShutter(AFld, TransactionHandle);
  }
  void ResetLEDShutter(TField* AFld) override {
    S.Calls.push_back("ResetLEDShutter");
    Rules.ResetLEDShutter(AFld);
  }
  void CloseShutter(TField*) override {
    S.Calls.push_back("CloseShutter");
    CloseAllShutters(*this);
  }
  void TogglePolControllerDefPos() override { S.Calls.push_back("TogglePolControllerDefPos"); }
  void SetBeamAlign(TField*) override { S.Calls.push_back("SetBeamAlign"); }
  void SetAutofocus(TField*) override { S.Calls.push_back("SetAutofocus"); }
  std::vector<int32_t> BeamPathAllLaserWavelengths() override {
    std::vector<int32_t> out;
    for (const TBeamLaser& l : S.All) out.push_back(l.WL);
    return out;
  }
  std::vector<TBeamLaser> BeamPathActiveLasers() override { return S.Active; }
  std::string AlignedDichroicPosition(int32_t Channel) override {
    // Reads only what the record holds, like the real one.
    EXPECT_GE(Channel, 0);
    EXPECT_LT(Channel, kAlignedDichroicChannels) << "read beyond the alignment record";
    return Channel >= 0 && Channel < static_cast<int32_t>(S.Aligned.size())
               ? S.Aligned[static_cast<size_t>(Channel)]
               : std::string();
  }

  bool HasError() override { return S.HasError; }
  bool IsISMDetectorActive() override { return S.ISMActive; }
  std::vector<TChannelIris> InputChannelIrises() override {
    std::vector<TChannelIris> out;
    for (TDevice* d : AllDeviceList())
      if (auto* iris = dynamic_cast<TIris*>(d)) out.push_back({iris, static_cast<int32_t>(out.size())});
    return out;
  }
  bool IsAuxChannel(int32_t Channel) override {
    for (const int32_t c : S.AuxChannels)
      if (c == Channel) return true;
    return false;
  }
  TField* TubeLensPosition() override {
    TDevice* d = GetDeviceByName("TubeLens");
    return d != nullptr ? d->GetMainField(0) : nullptr;
  }
  template <class T>
  T* First() {
    for (TDevice* d : AllDeviceList())
      if (auto* t = dynamic_cast<T*>(d)) return t;
    return nullptr;
  }
  TPinhole* Pinhole() override { return First<TPinhole>(); }
  TField* GalvoSlipMirrorPosition() override {
    auto* m = First<TSlipMirrorFB>();
    return m != nullptr ? m->GetPosition() : nullptr;
  }
  TField* SidePortPosition() override {
    auto* p = First<TSidePort>();
    return p != nullptr ? p->GetPosition() : nullptr;
  }
  std::vector<TBeamLaser> ActiveLasers() override { return S.Active; }
  std::vector<TBeamLaser> AllLasers() override { return S.All; }
  TAutomationField* PinholeLEDInPath() override {
    auto* led = dynamic_cast<TEnabledDevice*>(GetDeviceByName("PinholeLED"));
    return led != nullptr ? led->GetEnabled() : nullptr;
  }
  void Log(TBeamPathLogLevel Level, const std::string& Text) override { S.Log.emplace_back(Level, Text); }
  TISMLens* ISMLens() override { return S.Lens; }
  bool IsTovaselInBeam() override { return S.TovaselInBeam; }
  std::string ObjectivePositionText() override { return S.Objective; }

  TestSystemState& S;
  TBeamPathCoordinator Rules;
};

class BeamPathTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    NextSystemState() = {};
    AddBeamPathClasses(FTable);
    TPrepareSystem& w = PrepareSystemWin();
    w.TransactionHandle = 0;
    w.AutoDestroyTransaction = false;
  }
  void TearDown() override {
    AutomationTest::TearDown();
    FreeCalibrationFile();
  }

  // Writes a calibration file with these calibrations into the data folder and loads it.
  void Calibrations(const std::string& calibrations) {
    const std::string folder = FData.Path().string() + "/";
    std::ofstream(folder + kCalibrationFileName)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVCalibrationFile Version=\"1.0\">" << calibrations
        << "</DVCalibrationFile>";
    InitCalibrationFile(folder);
  }
  static std::string Curve(int32_t wl, const std::string& values, float start = 0, float step = 1) {
    std::ostringstream out;
    out << "<Property Wavelength='" << wl << "' PosMin='" << start << "' PosDelta='" << step << "'><Data>"
        << values << "</Data></Property>";
    return out.str();
  }

  // A curve of points, each line "y, x".
  static std::string Points(int32_t wl, const std::string& lines) {
    return "<Property Wavelength='" + std::to_string(wl) + "'><Data>" + lines + "</Data></Property>";
  }

  // Builds the elements under a test system root named "System".
  TTestSystem& LoadSystem(const std::string& xml) {
    const std::string text = "<Config><TTestSystem Name=\"System\" Label=\"System\"/>" + xml + "</Config>";
    const pugi::xml_parse_result parsed = FDoc.load_string(text.c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    pugi::xml_node config = FDoc.document_element();
    auto root = TBDObj::CreateRoot<TTestSystem>(config.first_child());
    config.remove_child(config.first_child());
    std::string error;
    EXPECT_TRUE(ReadXMLNode(FTable, config, root.get(), error)) << error;
    root->Update();
    TTestSystem& system = *root;
    FRoot = std::move(root);
    return system;
  }
  TTestSystem& System() const { return dynamic_cast<TTestSystem&>(*FRoot); }

  // The writes the library saw, as "Device.Field=Value" plus "@T" inside a transaction.
  std::vector<std::string> Writes() {
    return FLib.Read<std::vector<std::string>>([](FakeAutomationState& s) {
      std::vector<std::string> out;
      for (const FakeAutoWrite& w : s.Writes)
        out.push_back(w.Device + "." + w.Field + "=" + w.Value + (w.Transaction != 0 ? "@T" : ""));
      return out;
    });
  }
  void ClearWrites() {
    FLib.Read<int>([](FakeAutomationState& s) {
      s.Writes.clear();
      return 0;
    });
  }
  // The library confirms the field's pending write: its change message with the value.
  template <class T>
  void Confirm(TAutomationField& field, T value) {
    field.SetMessage(
        ChangeMessage(field.GetDBDeviceName(), field.FieldName(), value, field.RequestID())->Rec);
  }

  FakeAutomationLibrary FLib;
  TempFolder FData;
};

}  // namespace vsk::test
