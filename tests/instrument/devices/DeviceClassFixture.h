#pragma once
// The device classes of the detection path, the safety units, the stage, the ISM lens and the
// polarisation devices in a tree built from a small configuration against the fake
// device-control library; the instrument object's answers, the questions and dialogs and the
// transient messages are made up or recorded by the test.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PathAndControlClasses.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {

// The instrument object as the device classes see it.
class FakeInstrument : public TInstrumentContext {
 public:
  FakeInstrument() { SetInstrumentContext(this); }
  ~FakeInstrument() override { SetInstrumentContext(nullptr); }
  bool InSystemTree(const TBDObj&) const override { return InTree; }
  std::vector<int32_t> ActiveLaserWavelengths() const override { return Active; }
  std::string CurrentScanner() const override { return Scanner; }
  std::string MajorDichroicPosition() const override { return MajorDichroic; }
  std::string ObjectiveName() const override { return Objective; }
  bool EnableAutofocus(bool Enable, std::string& Msg) override {
    AutofocusCalls.push_back(Enable);
    Msg = AutofocusMessage;
    return AutofocusResult;
  }
  void SetTubeLensAndPinhole() override { ++TubeLensCalls; }
  bool AnyInputChannelHasIris() const override { return Iris; }
  std::optional<std::pair<bool, bool>> OscillatorSync() override { return Sync; }
  std::string PolControllerPolarisation() override { return Polarisation; }

  bool InTree = true;
  std::vector<int32_t> Active;
  std::string Scanner = "Tovasel";
  std::string MajorDichroic;
  std::string Objective;
  std::vector<bool> AutofocusCalls;
  std::string AutofocusMessage;
  bool AutofocusResult = true;
  int TubeLensCalls = 0;
  bool Iris = false;
  std::optional<std::pair<bool, bool>> Sync;
  std::string Polarisation;
};

// The questions and dialogs of the device classes, answered by the test.
class RecordingDeviceUI : public TDeviceClassUI {
 public:
  RecordingDeviceUI() { SetDeviceClassUI(this); }
  ~RecordingDeviceUI() override { SetDeviceClassUI(nullptr); }
  TQuestionAnswer AskWarning(const std::string& Text) override {
    Questions.push_back(Text);
    return Answer;
  }
  void ShowWarning(const std::string& Text) override { Warnings.push_back(Text); }
  std::optional<std::string> AskAccessCode() override {
    ++CodeDialogs;
    return TypedCode;
  }
  void WidenWindow(QWidget*, double) override {}

  TQuestionAnswer Answer = qaOK;
  std::optional<std::string> TypedCode;
  std::vector<std::string> Questions;
  std::vector<std::string> Warnings;
  int CodeDialogs = 0;
};

class DeviceClassTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    AddPathAndControlClasses(FTable);
    AddInstrumentClasses(FTable);
  }

  // The writes to the library of one field, as texts.
  std::vector<std::string> WritesOf(FakeAutomationLibrary& Library, const std::string& field) {
    return Library.Read<std::vector<std::string>>([&](FakeAutomationState& s) {
      std::vector<std::string> values;
      for (const FakeAutoWrite& w : s.Writes)
        if (w.Field == field) values.push_back(w.Value);
      return values;
    });
  }
  // The transient messages of one identifier, as texts.
  static std::vector<std::string> TextsOf(const RecordingFeed& Feed, int32_t ID) {
    std::vector<std::string> texts;
    for (const RecordingFeed::Transient& m : Feed.Messages)
      if (m.ID == ID) texts.push_back(m.Text);
    return texts;
  }
  template <class T>
  T& DevAs(const std::string& name) const {
    auto* device = dynamic_cast<T*>(&Dev(name));
    if (device == nullptr) throw std::runtime_error(name + " has another class");
    return *device;
  }

  FakeInstrument FInstrument;
  RecordingDeviceUI FUI;
  RecordingFeed FFeed;
};

}  // namespace vsk::test
