// The find-sample window on the instrument the program boots for `make run`: the sample
// "DVDevice.conf" and "DVDevice.db" beside the executables on the real device-control library,
// their CAN devices on the sample bus "DVDevice.cansim" (its moves run faster here), the simulated
// TCSPC unit and scanner and the simulated camera libraries. The frame's side-port button opens the
// window on the microscope body the configuration names, each mode's writes are read back from
// the library, and the frame's "Auto focus" reaches the configured autofocus.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "devices/CameraInterface.h"
#include "devices/IDSPeakBinding.h"
#include "devices/UEyeAPIInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "overview/gui/FindSampleWin.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/BootFixture.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/DispatchingView.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/measurement/gui/SampleInstrument.h"
#include "ui/measurement/gui/CameraSide.h"

namespace vsk {
namespace {

using test::ScopedEnv;

int32_t LibInt(const char* Device, const char* Field) {
  int32_t value = -99999;
  EXPECT_EQ(DVDC_GetValueAsInt(Device, Field, -1, value), 0) << Device << "." << Field;
  return value;
}
// 1 for true, 0 for false.
int32_t LibBool(const char* Device, const char* Field) {
  int32_t value = -99999;
  EXPECT_EQ(DVDC_GetValueAsBool(Device, Field, -1, value), 0) << Device << "." << Field;
  return value == -99999 ? value : int32_t(value != 0);
}

class FindSampleOnSampleInstrument : public test::SampleInstrumentTest {};

TEST_F(FindSampleOnSampleInstrument, TheFramesButtonRunsTheWindowOnTheConfiguredBodyInEveryMode) {
  TMicBody* body = DVAI()->System().GetMicBody();
  ASSERT_NE(body, nullptr);
  // The devices the configuration names, bound to the library's.
  struct Named {
    const char* What;
    TAutomationDevice* Device;
    const char* Name;
  } const named[] = {{"filter turret", body->GetFilterTurret(), "FilterTurret"},
                     {"epi lamp", body->GetEpiIllumination(), "EpiLamp"},
                     {"DIC prism", body->GetDicPrism(), "DicPrism"},
                     {"autofocus", body->GetAutofocus(), "Autofocus"},
                     {"epi shutter", body->GetShutterEpi(), "Shutters"},
                     {"side port", body->GetSidePort(), "SidePort"},
                     {"transmission lamp", body->GetTransIllumination(), "TransIllumination"}};
  for (const Named& n : named) {
    ASSERT_NE(n.Device, nullptr) << n.What;
    EXPECT_EQ(n.Device->GetDBDeviceName(), n.Name) << n.What;
  }
  TCamera* sideCamera = BootCameras().SideportCamera;
  ASSERT_NE(sideCamera, nullptr);
  EXPECT_NE(sideCamera->DebugText().find("4104000001"), std::string::npos)
      << "the side-port camera under its registered serial: " << sideCamera->DebugText();

  auto host = test::ShownHost(1300, 1000);
  auto* frame = test::MakeTestFrame(host.get());
  frame->setGeometry(host->rect());
  frame->show();
  TFindSampleWin win;
  SetFindSampleWin(&win);
  struct TUnset {
    ~TUnset() { SetFindSampleWin(nullptr); }
  } unset;
  frame->OpenMeasurementGUI();

  // What each mode writes, as the library then reads: side port, turret, transmission lamp, epi
  // lamp on, its UV source, DIC prism in the path, epi shutter open.
  struct Mode {
    TSidePortMode Mode;
    int32_t Port, Turret, Trans, Epi, UV, Dic, Shutter;
  } const modes[] = {
      {smEpi, 0, 3, 0, 1, 30, 0, 1}, {smDIC, 0, 2, 30, 0, 30, 1, 0}, {smTransmission, 0, 1, 30, 0, 30, 0, 0}};
  std::vector<std::string> failures;
  bool pointModeShown = true;
  TCamera* windowCamera = nullptr;
  test::WhenModalShown([&](QWidget* w) {
    ASSERT_EQ(w, &win);
    windowCamera = win.SidePortCamera();
    pointModeShown = win.ModeButtons[smDICPoint]->isVisibleTo(&win);
    for (const Mode& m : modes) {
      QRadioButton* button = win.ModeButtons[m.Mode];
      if (!button->isChecked())
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
      const std::string mode = SidePortModeToStr(m.Mode);
      const auto expect = [&](const char* Device, const char* Field, int32_t Want, bool Bool) {
        const int32_t got = Bool ? LibBool(Device, Field) : LibInt(Device, Field);
        if (got != Want)
          failures.push_back(mode + ": " + Device + "." + Field + " = " + std::to_string(got) + ", not " +
                             std::to_string(Want));
      };
      EXPECT_EQ(win.GetSidePortMode(), m.Mode);
      expect("SidePort", "Position", m.Port, false);
      expect("FilterTurret", "Position", m.Turret, false);
      expect("TransIllumination", "Brightness", m.Trans, false);
      expect("EpiLamp", "Enabled", m.Epi, true);
      expect("EpiLamp", "Intensity1", m.UV, false);
      expect("DicPrism", "InPath", m.Dic, true);
      expect("Shutters", "Epi", m.Shutter, true);
    }
    // In DIC mode a typed retardation goes to the prism.
    QTest::mouseClick(win.ModeButtons[smDIC], Qt::LeftButton, {},
                      QPoint(6, win.ModeButtons[smDIC]->height() / 2));
    ASSERT_TRUE(win.DICRetEdit->isVisibleTo(&win));
    win.DICRetEdit->Editor()->setFocus();
    win.DICRetEdit->Editor()->selectAll();
    QTest::keyClicks(win.DICRetEdit->Editor(), "120");
    QTest::keyClick(win.DICRetEdit->Editor(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
          int32_t v = 0;
          return DVDC_GetValueAsInt("DicPrism", "Retardation", -1, v) == 0 && v == 120;
        },
        600000))
        << LibInt("DicPrism", "Retardation");
    win.close();
  });
  // The side port starts at 1: the modes take it to 0, the end back to 1.
  int32_t request = 0;
  ASSERT_EQ(DVDC_SetValueAsInt("SidePort", "Position", -1, 1, 0, request), 0);
  ASSERT_TRUE(QTest::qWaitFor([] { return LibInt("SidePort", "Position") == 1; }, 600000));
  frame->EpiButton->setVisible(true);
  QTest::mouseClick(frame->EpiButton, Qt::LeftButton);
  std::string failed;
  for (const std::string& f : failures) failed += f + "\n";
  EXPECT_EQ(failed, "");
  EXPECT_EQ(windowCamera, sideCamera);
  EXPECT_TRUE(pointModeShown) << "the sample instrument has the galvo scanner: the DIC point scan is offered";
  // The end put the body back: the lamps and the prism off, the turret at 1, the side port
  // where it was.
  EXPECT_EQ(LibInt("SidePort", "Position"), 1);
  EXPECT_EQ(LibInt("FilterTurret", "Position"), 1);
  EXPECT_EQ(LibInt("TransIllumination", "Brightness"), 0);
  EXPECT_EQ(LibBool("EpiLamp", "Enabled"), 0);
  EXPECT_EQ(LibBool("DicPrism", "InPath"), 0);
  EXPECT_EQ(LibBool("Shutters", "Epi"), 0);

  // The frame's "Auto focus" reaches the configured autofocus, which the simulated scanner cannot
  // follow: it needs the analog input of a piezo controller. The box says so and unticks.
  QString box;
  test::WhenModalShown([&](QWidget* w) {
    if (auto* b = qobject_cast<QMessageBox*>(w)) box = b->text();
    w->close();
  });
  QTest::mouseClick(frame->EnableAutoFocus, Qt::LeftButton, {},
                    QPoint(6, frame->EnableAutoFocus->height() / 2));
  EXPECT_EQ(box.toStdString(), "Error enabling autofocus. \r\nCould not set PI scanner analog in channel.");
  EXPECT_FALSE(frame->EnableAutoFocus->isChecked());
  EXPECT_EQ(LibBool("Autofocus", "Enabled"), 0);
  frame->CloseMeasurementGUI();
  delete frame;
}

}  // namespace
}  // namespace vsk
