// "Align from sample" on the instrument that `make run` boots: the program's drivers on the
// simulated libraries (the piezo scanner, the galvo's scan box, the uEye and IDS peak cameras, the
// laser rack) and the sample bus, whose tilt mirrors, beam displacers, shutters and pinhole LED
// steer and light what the alignment cameras see on the bench. The bench plants where each
// laser is centred; the tilt mirrors and displacers start elsewhere. The wizard is driven with
// clicks on its buttons, as a user would, and must end where the bench planted the optimum.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <list>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "calibration/gui/AutoAlignWnd.h"
#include "devices/GCSWrapper.h"
#include "devices/IDSPeakBinding.h"
#include "devices/NIDAQmxImport.h"
#include "devices/PIGCS2DLL.h"
#include "devices/UEyeAPIInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/gui/WindowPlacement.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/AlignmentFile.h"
#include "instrument/system/DVAI.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/ZvlibSimUnit.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/instrument/BootFixture.h"
#include "tests/instrument/system/SystemFixture.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/DispatchingView.h"
#include "tests/ui/measurement/gui/SampleInstrument.h"

namespace vsk {
namespace {

using test::ScopedEnv;

// A field's value as the library holds it.
double Lib(const char* Device, const char* Field) {
  float value = -99999;
  EXPECT_EQ(DVDC_GetValueAsFloat(Device, Field, -1, value), 0) << Device << "." << Field;
  return value;
}

class AlignFromSampleRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::RegisterSimulatedUnits(); }
  void SetUp() override {
    const std::filesystem::path bin = VSK_BIN_DIR;
    // What `make run` copies into a fresh data folder.
    for (const char* f : {"LaserHeadList.xml", "FilterList.xml", "DVCalibration.xml", "DVAutoAlignment.xml",
                          "DVGRX23Settings.xml", "ChromophoreList.xml", "DefaultRAVectors.xml"})
      std::filesystem::copy_file(bin / f, FTemp.Path() / f);
    test::PrepareSampleBoot();
    // The catalogues and calibration the program loads before it boots the hardware.
    CreateLaserHeadList(GetDataFolder());
    CreateFilterList(GetDataFolder());
    InitCalibrationFile(GetDataFolder());
    FBus.emplace("VESKARON_CAN_SIMULATION", test::FastSampleBus(FTemp.Path()).c_str());
    ueye::OpenDLLFrom(ueye::ChooseuEyeLib());
    peak::OpenDLLFrom(peak::ChoosePeakLib());
    FUnit.emplace(test::ZvSimUnitWithArray());
    ASSERT_TRUE(FUnit->Ready()) << FUnit->Problem();
    std::string problem;
    ASSERT_TRUE(GCSLoadCommandLevelPassword(bin / "PIGCS2.conf", &problem)) << problem;
    LoadPIDLLFrom(ChoosePIDLL());
    LoadNILibFrom(ChooseNILib());
    ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
    InstallAutoAlignment();  // as the program's start-up does before the boot
    ASSERT_NO_FATAL_FAILURE(test::RunBoot());
    ASSERT_FALSE(AnalysisOnly());
    FDispatch.emplace();
    FView.emplace(*FDispatch);
    PrepareSystemWin().SetView(&*FView);
    PrepareSystemWin().RegisterDVDCMsgHandler();
    // Every window opens inside its screen, as the program's start-up makes it.
    FPlacement = InstallWindowPlacement(qApp, [] { return nullptr; });
  }
  void TearDown() override {
    FreeAutoAlignWnd();
    delete FPlacement;
    TSystem::MakeAutoAlignment = nullptr;
    TSystem::AlignedDichroicRecord = nullptr;
    PrepareSystemWin().UnregisterDVDCMsgHandler();
    PrepareSystemWin().SetView(nullptr);
    FView.reset();
    FDispatch.reset();
    test::EndSampleBoot();
    FreeCalibrationFile();
    FreeFilterList();
    FreeLaserHeadList();
    GCSResetCommandLevelPassword();
    UnloadPIDLL();
    UnloadNILib();
    ueye::CloseDLL();
    peak::CloseDLL();
    FUnit.reset();
    char error[256];
    SimBench_LoadSample((std::filesystem::path(VSK_BIN_DIR) / "SimSample.sample").c_str(), error,
                        sizeof error);
  }

  // The window's state and its log, for the failure messages.
  std::string Log() const {
    const TAutoAlignWnd& w = AutoAlignWnd();
    return "state " + std::to_string(int(w.GuiState())) + ", " + w.btnStart->text().toStdString() + ":\n" +
           w.Memo1->toPlainText().toStdString();
  }
  void Next() {
    TAutoAlignWnd& w = AutoAlignWnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.btnNext->isEnabled(); }, kCapMs)) << Log();
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
  }
  bool Reaches(TAutoAlignWnd::TGuiState State) {
    return QTest::qWaitFor([&] { return AutoAlignWnd().GuiState() == State; }, kCapMs);
  }
  static constexpr int kCapMs = 600000;

  test::TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
  ScopedEnv FRack{"VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str()};
  ScopedEnv FUEye{"VESKARON_UEYE_SIM", (std::string(VSK_BIN_DIR) + "/uEyeSim.so").c_str()};
  ScopedEnv FPeak{"VESKARON_IDS_PEAK_SIM", (std::string(VSK_BIN_DIR) + "/IDSPeakSim.so").c_str()};
  ScopedEnv FDAQmx{"VESKARON_DAQMX_SIM", (std::string(VSK_BIN_DIR) + "/DAQmxSim.so").c_str()};
  ScopedEnv FPI{"VESKARON_PI_GCS2_SIM", (std::string(VSK_BIN_DIR) + "/PIGCS2Sim.so").c_str()};
  std::optional<ScopedEnv> FBus;
  std::optional<test::ZvlibSimUnit> FUnit;
  std::optional<test::MessageDispatch> FDispatch;
  std::optional<test::DispatchingView> FView;
  QObject* FPlacement = nullptr;
};

TEST_F(AlignFromSampleRun, TheWizardFindsThePlantedAlignmentOfTheShippedSample) {
  char error[256];
  ASSERT_EQ(SimBench_LoadSample((std::filesystem::path(VSK_BIN_DIR) / "SimSample.sample").c_str(), error,
                                sizeof error),
            0)
      << error;
  // The piezo's path, as the measurement page the user came from set it.
  SwitchToPiezo(0);
  ASSERT_TRUE(QTest::qWaitFor([] { return Lib("SidePort", "Position") == kSidePortPiezo; }, kCapMs));
  ASSERT_TRUE(ShowAutoAlignWnd(&DVAI()->System(), amSample));
  TAutoAlignWnd& w = AutoAlignWnd();
  ASSERT_TRUE(Reaches(TAutoAlignWnd::gsSmpWaitForLaserSelect)) << Log();
  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_TRUE(Reaches(TAutoAlignWnd::gsSmpWaitForSample)) << Log();
  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_TRUE(Reaches(TAutoAlignWnd::gsSmpWaitForFocus)) << Log();
  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_TRUE(Reaches(TAutoAlignWnd::gsSmpWaitForAiry)) << Log();
  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_TRUE(Reaches(TAutoAlignWnd::gsIdle)) << Log();
  EXPECT_NE(Log().find("========== Alignment procedure done =========="), std::string::npos) << Log();
  test::SaveRender(w.grab().toImage(), "AlignFromSampleDone");
  // The log at its last line.
  EXPECT_EQ(w.Memo1->verticalScrollBar()->value(), w.Memo1->verticalScrollBar()->maximum());
  // The 640 nm laser of laser unit 1 was chosen: its channel's tilt mirror stands where the bench
  // centres it on the pinhole, its displacer stays where the bench centres the beam (within a
  // fine step of 0.2), and the file holds them with the laser-beam camera's set-point of the
  // centred beam.
  EXPECT_EQ(Lib("TiltMirror1", "X"), 23) << Log();
  EXPECT_EQ(Lib("TiltMirror1", "Y"), -17) << Log();
  EXPECT_NEAR(Lib("BeamDisplacer1", "X"), 0, 0.1) << Log();
  EXPECT_NEAR(Lib("BeamDisplacer1", "Y"), 0, 0.1) << Log();
  pugi::xml_document stored;
  ASSERT_TRUE(stored.load_file((FTemp.Path() / kAlignmentFileName).c_str()));
  const pugi::xml_node tilt = stored.find_node([](pugi::xml_node n) {
    return std::string_view(n.name()) == "Tiltmirror" && n.attribute("Index").as_int(-1) == 0;
  });
  ASSERT_TRUE(tilt) << "the channel's alignment is stored";
  EXPECT_EQ(tilt.attribute("XValue").as_int(), 23);
  EXPECT_EQ(tilt.attribute("YValue").as_int(), -17);
  const pugi::xml_node displacer = stored.find_node([](pugi::xml_node n) {
    return std::string_view(n.name()) == "Beamdisplacer" && n.attribute("Index").as_int(-1) == 0;
  });
  ASSERT_TRUE(displacer);
  EXPECT_NEAR(displacer.attribute("XValue").as_double(), 0, 0.1);
  EXPECT_NEAR(displacer.attribute("YValue").as_double(), 0, 0.1);
  // The laser-beam camera's set-point: the centred beam in the middle of its 1280 × 1024 pixels.
  const pugi::xml_node setpoint = stored.find_node([](pugi::xml_node n) {
    return std::string_view(n.name()) == "Setpoint" && n.attribute("Wavelength").as_int() == 640;
  });
  ASSERT_TRUE(setpoint);
  EXPECT_NEAR(setpoint.attribute("XValue").as_double(), 640, 3);
  EXPECT_NEAR(setpoint.attribute("YValue").as_double(), 512, 3);
}

}  // namespace
}  // namespace vsk
