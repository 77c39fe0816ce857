#pragma once
// A small frame of the measurement page's tests, derived from the base: it records what reaches
// it, may hold the imaging settings window of its own, and may fail while it is built.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk::test {

class TMeasTestFrame : public TMeasBaseFrame {
 public:
  using TMeasBaseFrame::TMeasBaseFrame;
  ~TMeasTestFrame() override {
    if (Destroyed != nullptr) *Destroyed = true;
  }
  std::string ClassName() const override { return "TMeasTestFrame"; }
  void AutoEvent(PDVDCMessage Msg) override { Messages.push_back(Msg); }
  void JoyPosition(double X, double Y, double, double, double) override { Positions.push_back({X, Y}); }
  void JoyButtons(uint32_t Buttons) override { ButtonBits.push_back(Buttons); }
  void ImageStartButtonClick(QObject*) override { ++ImageStarts; }
  void PointStartButtonClick(QObject*) override { ++PointStarts; }

  // Set by the factory before Construct.
  bool WithSettingsWindow = false;
  bool FailInWindows = false;
  bool* Destroyed = nullptr;

  std::vector<PDVDCMessage> Messages;
  std::vector<std::pair<double, double>> Positions;
  std::vector<uint32_t> ButtonBits;
  int ImageStarts = 0;
  int PointStarts = 0;
  // A window of the frame's own (Qt frees it after the base has stored its settings).
  TConfigFLIMWin* OwnWindow = nullptr;

  void SetRunning(bool Value) { FIsMeasurementRunning = Value; }
  // The start guard, held as a start's handler holds it while the start's device work runs.
  void HoldStart(bool Value) {
    if (Value)
      FStart.emplace(*this);
    else
      FStart.reset();
  }
  // The protected steps, for the tests.
  using TMeasBaseFrame::InitConfig;
  using TMeasBaseFrame::ReloadSettings;
  using TMeasBaseFrame::ResetSettings;
  using TMeasBaseFrame::StoreConfig;
  using TMeasBaseFrame::VarPSFApply;
  using TMeasBaseFrame::PreparePolarisation;
  using TMeasBaseFrame::FDisableFocusPosEvent;

 protected:
  void CreateConfigWindows() override {
    TMeasBaseFrame::CreateConfigWindows();
    if (FailInWindows) throw std::runtime_error("no window");
    if (WithSettingsWindow) {
      OwnWindow = new TConfigFLIMWin(this);
      ConfigGUIWin = OwnWindow;
    }
  }

 private:
  std::optional<TStartUnderWay> FStart;
};

// A constructed test frame, as the registry makes it.
inline TMeasTestFrame* MakeTestFrame(QWidget* Owner, bool WithSettingsWindow = false) {
  auto* frame = new TMeasTestFrame(Owner);
  frame->WithSettingsWindow = WithSettingsWindow;
  frame->Construct();
  return frame;
}

}  // namespace vsk::test
