// The frame base on the program's instrument object: on the block diagram tests' instrument (the
// fake device-control library: two coupling units of two lasers, an input channel with an iris,
// a microscope body with side port, DIC prism and lamps) its lists of assemblies, the writes and
// controls that follow the instrument when it opens, and its block; on the simulated instrument
// (the sample configuration on the real library) its detectors and the autofocus.
#include <gtest/gtest.h>

#include <QTest>

#include <fstream>

#include "devices/gui/TCSPCSettingsWin.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/ExDetModel.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/optical/BDFixture.h"
#include "ui/measurement/gui/MeasurementGUI.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/LaserSelection.h"

// After the fixture: the library's message kinds there share names with the prompt's.
#include "foundation/gui/Prompt.h"

namespace vsk {
namespace {

class MeasFrameOnInstrument : public test::BDLogicTest {};

// A start from a script asks whether to go on with a system not set up for measuring (the side
// port at the eye piece), unless the installation lets scripts start unattended.
TEST_F(MeasFrameOnInstrument, AStartFromAScriptAsksUnlessUnattendedStartsAreAllowed) {
  ASSERT_NO_FATAL_FAILURE(Build(2));
  test::TempFolder data;
  test::ScopedEnv env("VESKARON_DATA", data.Path().c_str());
  ClearDataFolderCache();
  CreateSettingsManager();
  auto host = test::ShownHost(1300, 1000);
  ASSERT_NE(host, nullptr);
  test::TMeasTestFrame* frame = test::MakeTestFrame(host.get());
  int asked = 0;
  TPromptAnswerScope answers([&](const TPromptRequest&) {
    ++asked;
    return ModalResultOf(mbNo);
  });
  frame->SetStartedExternally(true);
  EXPECT_FALSE(frame->SystemSetUpForMeasurement());
  EXPECT_EQ(asked, 1);
  TSettingsManager& store = *HardwareSettings();
  uint64_t handle = store.GetSettingsHandle(kUnattendedStartGroup, kUnattendedStartName);
  if (handle == kNoSetting) handle = store.RegisterBool(kUnattendedStartGroup, kUnattendedStartName, false);
  store.SetBool(handle, true);
  EXPECT_TRUE(frame->SystemSetUpForMeasurement());
  EXPECT_EQ(asked, 1);
  // The installation's permission holds only for starts from outside.
  frame->SetStartedExternally(false);
  EXPECT_FALSE(frame->SystemSetUpForMeasurement());
  EXPECT_EQ(asked, 2);
  delete frame;
  FreeSettingsManager();
  ClearDataFolderCache();
}

TEST_F(MeasFrameOnInstrument, BuildsFromTheInstrumentAndOpensWithItsControls) {
  ASSERT_NO_FATAL_FAILURE(Build(2));
  ASSERT_NE(DVAI(), nullptr);
  auto host = test::ShownHost(1300, 1000);
  ASSERT_NE(host, nullptr);
  test::TMeasTestFrame* frame = test::MakeTestFrame(host.get());
  frame->setGeometry(host->rect());
  frame->show();
  EXPECT_EQ(frame->LaserList.size(), 4u);
  EXPECT_TRUE(frame->DetectorList.empty());
  ASSERT_NE(frame->ImgGUIHdr, nullptr);
  EXPECT_EQ(frame->ImgGUIHdr->StartCaption(), "Start");
  EXPECT_EQ(frame->PointGUIHdr->PreviewButton()->text(), "Preview");

  ClearWrites();
  frame->OpenMeasurementGUI();
  QCoreApplication::processEvents();
  // The oscillator module measures in laser mode 1, written at once.
  const std::vector<std::string> writes = Writes(0);
  EXPECT_NE(std::find(writes.begin(), writes.end(), "Osc.LaserMode=1"), writes.end());
  // The input channel's iris brings the focus controls; the body's devices its observation modes.
  EXPECT_TRUE(frame->FocusGUIPanel->isVisible());
  EXPECT_EQ(frame->TransmissionButton->isVisible(), IsSidePortModeAvailable(smTransmission));
  EXPECT_EQ(frame->DICButton->isVisible(), IsSidePortModeAvailable(smDIC));
  EXPECT_TRUE(frame->TransmissionButton->isVisible() || frame->EpiButton->isVisible() ||
              frame->DICButton->isVisible());
  frame->BlockGUIForMeas(true);
  EXPECT_FALSE(frame->ImgGUIHdr->StartButton()->isEnabled());
  frame->BlockGUIForMeas(false);
  EXPECT_TRUE(frame->JoyEnabled->isEnabled());
  frame->CloseMeasurementGUI();
  delete frame;
}

// The simulated instrument: the sample configuration on the real device-control library, its
// CAN devices on the simulated bus and its lasers in the simulated rack.
class MeasFrameOnSimulatedInstrument : public test::SystemTest {
 protected:
  void SetUp() override {
    test::SystemTest::SetUp();
    FDVAI.reset();  // the program's instrument object (DVAI()) is the one the frame asks
    test::CreateSampleLaserHeadList(FData);
  }
  void TearDown() override {
    FHost.reset();
    FreeDVAI();
    test::SystemTest::TearDown();
  }
  // The sample instrument as the program's instrument object, and a shown host for the frame.
  void Boot() {
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    InitDVAI();
    DVAI()->LoadConfig(test::SampleConfigPath());
    ASSERT_FALSE(DVAI()->System().HasError()) << DVAI()->System().LastErrorMsg();
    FHost = test::ShownHost(1300, 1000);
    ASSERT_NE(FHost, nullptr);
  }
  test::TempFolder FData;
  std::unique_ptr<QWidget> FHost;
};

TEST_F(MeasFrameOnSimulatedInstrument, TakesItsAssembliesAndOpensWithTheAutofocus) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  test::TMeasTestFrame* frame = test::MakeTestFrame(FHost.get());
  frame->show();
  EXPECT_FALSE(frame->LaserList.empty());
  EXPECT_FALSE(frame->DetectorList.empty());
  EXPECT_EQ(frame->SetupArranger->NumDetectors(), static_cast<int32_t>(frame->DetectorList.size()));
  for (size_t i = 0; i < frame->DetectorList.size(); ++i)
    EXPECT_EQ(frame->SetupArranger->Detectors(static_cast<int32_t>(i)).ObjectLink(), frame->DetectorList[i]);
  frame->OpenMeasurementGUI();
  QCoreApplication::processEvents();
  // The sample's microscope body has an autofocus: its box shows, and the focal plane follows it.
  EXPECT_TRUE(frame->EnableAutoFocus->isVisible());
  EXPECT_EQ(frame->EditZPos->isEnabled(), !frame->EnableAutoFocus->isChecked());
  ASSERT_TRUE(DVAI()->System().OnAutofocusEnabled);
  DVAI()->System().OnAutofocusEnabled(true);
  EXPECT_TRUE(frame->EnableAutoFocus->isChecked());
  EXPECT_FALSE(frame->EditZPos->isEnabled());
  DVAI()->System().OnAutofocusEnabled(false);
  EXPECT_TRUE(frame->EditZPos->isEnabled());
  frame->CloseMeasurementGUI();
  delete frame;
  EXPECT_FALSE(DVAI()->System().OnAutofocusEnabled);
}

TEST_F(MeasFrameOnSimulatedInstrument, TheDetectorArrayWritesItsHotPixelsIntoTheHeader) {
  test::ScopedEnv data("VESKARON_DATA", (FData.Path().string() + "/").c_str());
  ClearDataFolderCache();
  std::ofstream(FData / "DVGRX23Settings.xml")
      << "<DVGRX23Settings Version=\"1.0\"><HotPixels><HotPixel DBDeviceName=\"GRX23\" DetectorPixel=\"1\"/>"
         "<HotPixel DBDeviceName=\"GRX23\" DetectorPixel=\"23\"/><HotPixel DBDeviceName=\"Other\" "
         "DetectorPixel=\"2\"/></HotPixels></DVGRX23Settings>";
  ASSERT_NO_FATAL_FAILURE(Boot());
  test::TMeasTestFrame* frame = test::MakeTestFrame(FHost.get());
  const TRawDataTagInput in = frame->RawDataTagInput();
  std::vector<std::string> pixels;
  for (const TTagDetector& detector : in.Detectors)
    if (detector.IsArray23) pixels.push_back(detector.HotPixels);
  EXPECT_EQ(pixels, std::vector<std::string>{"V" + std::string(21, '.') + "V"});
  std::vector<std::string> tags;
  for (const TRawDataTag& tag : MakeRawDataTags(in))
    if (tag.Ident == "DetectorHotPixels") tags.push_back(tag.Value.AsString());
  EXPECT_NE(std::find(tags.begin(), tags.end(), pixels.front()), tags.end());
  delete frame;
  ClearDataFolderCache();
}

// The raw file names the instrument's lasers with their heads' wavelengths, which a Photon-HDF5
// export takes as its excitation wavelengths; an external laser's is the one the user entered
// (none in the sample: 0, which the export leaves out).
TEST_F(MeasFrameOnSimulatedInstrument, TheLasersGoIntoTheHeaderWithTheirWavelengths) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  // The program's laser lines, bound to the instrument as its laser panel binds them.
  struct TLines {
    ~TLines() {
      while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
    }
  } lines;
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  test::TMeasTestFrame* frame = test::MakeTestFrame(FHost.get());
  TRawDataTagInput in = frame->RawDataTagInput();
  delete frame;
  for (TTagLaser& laser : in.Lasers) laser.On = true;
  std::vector<double> wavelengths;
  std::vector<std::string> names;
  for (const TRawDataTag& tag : MakeRawDataTags(in)) {
    if (tag.Ident == "LaserWL") wavelengths.push_back(tag.Value.AsDouble());
    if (tag.Ident == "LaserName") names.push_back(tag.Value.AsString());
  }
  ASSERT_EQ(wavelengths.size(), in.Lasers.size());
  ASSERT_EQ(names.size(), in.Lasers.size());
  int32_t internal = 0;
  for (size_t i = 0; i < in.Lasers.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (in.Lasers[i].External) {
      EXPECT_EQ(names[i], "ExternalLaser_" + std::to_string(std::lround(wavelengths[i])) + "nm");
      continue;
    }
    ++internal;
    EXPECT_GT(wavelengths[i], 200);
    EXPECT_FALSE(names[i].empty());
  }
  EXPECT_GT(internal, 0);
}

// A click on the TCSPC block of the instrument tree opens the unit's settings window, one
// window for every click; once the manager is gone the click does nothing.
TEST_F(MeasFrameOnSimulatedInstrument, TheTCSPCBlocksClickOpensTheUnitsSettings) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  TSettingsManager store((FData.Path() / "GUISettings.xml").string());
  TMeasGUIEnvironment env;
  env.Store = &store;
  env.DocumentsFolder = FData.Path().string();
  env.ProdMode = 0;
  auto manager = std::make_unique<TMeasGUI>(nullptr, env);
  manager->InitMeasGUI();
  TMicControl* control = DVAI()->System().GetMicControl();
  ASSERT_NE(control, nullptr);
  TTCSPC* block = control->GetTCSPC();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(manager->TCSPCSettingsWindow(), nullptr) << "made on first use";
  block->LeftMouseDown({5, 5});
  TTCSPCSettingsWin* window = manager->TCSPCSettingsWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isWindow());
  window->hide();
  block->LeftMouseDown({5, 5});
  EXPECT_EQ(manager->TCSPCSettingsWindow(), window);
  EXPECT_TRUE(window->isVisible());
  manager.reset();
  block->LeftMouseDown({5, 5});  // the manager is gone: nothing opens, nothing breaks
}

}  // namespace
}  // namespace vsk
