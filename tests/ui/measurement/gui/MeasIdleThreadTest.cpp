// The measurement frame idling on the instrument the program boots for `make run`: the focus
// camera's intensity test and the "Snapshot" button take their pictures off the GUI thread and
// show what came of them on it, and no call of the simulated camera libraries runs on the GUI
// thread meanwhile; and the shipped instrument's beam blanking lets a FRAP run start.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "devices/CameraInterface.h"
#include "devices/CameraSettings.h"
#include "foundation/gui/GlowButton.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BootUp.h"
#include "instrument/system/System.h"
#include "overview/gui/MeasEntry.h"
#include "tests/devices/SimulatedCameras.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/measurement/gui/SampleInstrument.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFRAPFrame.h"
#include "ui/measurement/gui/MeasSingleMolFrame.h"
#include "ui/optical/LaserSelection.h"

namespace vsk {
namespace {

class MeasFrameIdlesOnSampleInstrument : public test::SampleInstrumentTest {};

// The serial number in a camera's debug text among the simulated library's cameras, or "".
std::string SerialOf(TCamera& Camera, const std::vector<std::string>& Serials) {
  const std::string text = Camera.DebugText();
  for (const std::string& s : Serials)
    if (text.find(s) != std::string::npos) return s;
  return {};
}

TEST_F(MeasFrameIdlesOnSampleInstrument, TheFocusPicturesRunOffTheGUIThreadAndShowOnIt) {
  TCamera* camera = BootCameras().FocusCamera;
  ASSERT_NE(camera, nullptr);
  test::CameraSimControl uEye(test::SimulatedUEyePath()), peak(test::SimulatedPeakPath());
  ASSERT_TRUE(uEye.Ok() && peak.Ok());
  // The focus camera sees nothing but its white LED disc: every pixel saturated.
  const std::string serial = SerialOf(*camera, {"4002000002", "4103000001"});
  ASSERT_FALSE(serial.empty()) << camera->DebugText();
  for (const auto& [key, value] :
       {std::pair{"View", "led"}, std::pair{"UmPerPixel", "0.0001"}, std::pair{"Brightness", "0"}})
    ASSERT_TRUE(uEye.Set(serial, key, value)) << key;

  auto host = test::ShownHost(1300, 1000);
  auto* frame = test::MakeTestFrame(host.get());
  frame->setGeometry(host->rect());
  frame->show();
  TDockedOverview overview;
  overview.SetBaseFolder((FTemp.Path() / "Overview").string() + "/");
  frame->SetOverViewPanel(&overview);
  // The camera's going live is the worker's as well.
  uEye.WatchThread();
  peak.WatchThread();
  frame->SetFocusCamera(camera);
  ASSERT_TRUE(QTest::qWaitFor([&] { return camera->IsLive(); }, 600000));
  // The record holds the other simulated libraries too: only the cameras' entry points count.
  const std::string calls = uEye.WatchedCalls();
  EXPECT_EQ(calls.find("is_"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("peak_"), std::string::npos) << calls;
  frame->OpenMeasurementGUI();
  // From here on the frame idles: the GUI thread calls no camera library.
  uEye.WatchThread();
  peak.WatchThread();
  const int64_t framesBefore = uEye.FramesDelivered();

  TGlowButton* od0 = frame->GetPlastered(frame->CamOD[0]);
  TGlowButton* od1 = frame->GetPlastered(frame->CamOD[1]);
  ASSERT_TRUE(od0 != nullptr && od1 != nullptr);
  // The pointer enters the button before it clicks, as a real one does.
  QEnterEvent enter(od0->rect().center(), od0->mapTo(od0->window(), od0->rect().center()),
                    od0->mapToGlobal(od0->rect().center()));
  QCoreApplication::sendEvent(od0, &enter);
  QTest::mouseClick(od0, Qt::LeftButton, {}, od0->rect().center());
  ASSERT_TRUE(od0->Down());
  // Too bright under OD 0: the next denser filter glows once a picture has been worked out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return od1->Glowing(); }, 600000));
  EXPECT_GT(uEye.FramesDelivered(), framesBefore);
  EXPECT_GE(uEye.Calls("is_DirectRenderer 2 22"), 1) << "a snapshot of the live camera";
  // A snapshot reaches the overview.
  QTest::mouseClick(frame->Snapshot, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return overview.GetMeasEntryCount() == 1; }, 600000));
  EXPECT_EQ(overview.GetMeasEntry(0)->Entries().size(), 1u);
  EXPECT_EQ(uEye.WatchedCalls(), "");
  EXPECT_EQ(peak.WatchedCalls(), "");

  frame->CloseMeasurementGUI();
  frame->SetFocusCamera(nullptr);
  delete frame;  // it hands the overview back
  camera->SetIsLive(false);
}

// The single-molecule frame's attenuator switch, with nothing in its place, moves the main
// attenuator of every laser coupling unit through the prepare-system window.
TEST_F(MeasFrameIdlesOnSampleInstrument, TheSingleMoleculeAttenuatorSwitchMovesEveryMainAttenuator) {
  TSystem* system = InstrumentSystem();
  ASSERT_NE(system, nullptr);
  std::vector<TMainAttenuator*> attenuators;
  for (int32_t u = 0; u < system->GetLCUCount(); ++u)
    if (TLCU* lcu = system->GetLCUByIdx(u))
      if (TMainAttenuator* main = lcu->GetMainAttenuator(); main != nullptr && main->GetPosition() != nullptr)
        attenuators.push_back(main);
  ASSERT_FALSE(attenuators.empty()) << "the sample instrument has a main attenuator";
  const auto position = [](TMainAttenuator* main) {
    const TVariant value = main->GetPosition()->GetValue(-1);
    return std::holds_alternative<int64_t>(value) ? std::get<int64_t>(value) : int64_t{-1};
  };
  const int shown = FView->Shown;
  // The percent is the laser editor's: the device takes the position the editor's slider
  // stands for, across the whole range from the darkest to the brightest end.
  std::vector<std::vector<int64_t>> reached;
  for (const int32_t percent : {0, 40, 100}) {
    TMeasSingleMolFrame::SwitchAttenuatorTo(percent);
    reached.emplace_back();
    for (TMainAttenuator* main : attenuators) {
      const TAttenuatorScale scale = TAttenuatorScale::Of(main->GetPosition(), main->TransCalib(), -1);
      EXPECT_EQ(position(main), scale.ToPosition(percent)) << main->GetName() << " at " << percent << " %";
      reached.back().push_back(position(main));
    }
  }
  EXPECT_NE(reached.front(), reached.back()) << "0 % and 100 % are the two ends";
  EXPECT_EQ(FView->Shown, shown + 3) << "one transaction each, run by the window";
}

// The shipped instrument lets a FRAP run start as far as its beam blanking goes: the device is
// there and on, so the start is not refused for it.
TEST_F(MeasFrameIdlesOnSampleInstrument, ItsBeamBlankingIsOnSoFRAPIsNotRefusedForIt) {
  TFRAPStartFacts facts;
  ReadBeamBlanking(InstrumentSystem(), facts);
  EXPECT_TRUE(facts.HasBeamBlanking);
  EXPECT_TRUE(facts.BeamBlankingEnabled);
  const TFRAPRefusal refusal = CheckFRAPStart(facts);
  EXPECT_FALSE(refusal.Refused) << refusal.LogText;
}

}  // namespace
}  // namespace vsk
