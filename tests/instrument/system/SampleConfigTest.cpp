// The sample configuration of the simulated instrument on the real device-control library: it
// loads without errors, answers the laser lists, builds the laser paths, writes back what it
// read, and its mandatory check names every component taken away.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"

#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"
#include "instrument/system/SystemContext.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

class SampleConfig : public SystemTest {
 protected:
  void LoadSample() {
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    FDVAI->LoadConfig(SampleConfigPath());
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  }
  // The path indexes of the laser paths that leave the device.
  std::vector<int32_t> LaserPathsOf(const std::string& device) const {
    std::vector<int32_t> indexes;
    for (TOpPath* path : SysDev(device).OpPathList())
      if (path->PathType() == ptLaser) indexes.push_back(path->PathIdx());
    std::sort(indexes.begin(), indexes.end());
    return indexes;
  }
};

TEST_F(SampleConfig, LoadsWithEveryDeviceBoundAndStartsTheKeepAlive) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  EXPECT_EQ(Sys().AllDeviceList().size(), 46u);
  for (TDevice* device : Sys().AllDeviceList())
    EXPECT_FALSE(device->HasError()) << device->GetName() << ": " << device->ErrorString();
  EXPECT_TRUE(SecureBusMasterThread()->Started());
  EXPECT_TRUE(Sys().RefreshDisplay());
  EXPECT_EQ(BdBgColor, ToTColor(QGuiApplication::palette().color(QPalette::Window)))
      << "the style's window colour";
  EXPECT_EQ(Sys().GetScanner(), "Piezo");
  EXPECT_EQ(Sys().GetLCUCount(), 2);
  EXPECT_EQ(Sys().GetLCUByIdx(1)->GetLCUIndex(), 1);
  EXPECT_EQ(Sys().GetLCUByIdx(-1), nullptr);
  EXPECT_EQ(Sys().GetLCUByIdx(2), nullptr);
}

TEST_F(SampleConfig, ListsTheLasersByWavelengthThenChannel) {
  TempFolder data;
  CreateSampleLaserHeadList(data);
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  const std::vector<TSetpointInfo> expected = {{485, 0}, {561, 1}, {640, 0}};
  EXPECT_EQ(Sys().GetAllLaserWavelengthsAndIndex(wtReal), expected);
  EXPECT_EQ(Sys().GetAllLaserWavelengths(wtReal), (std::vector<int32_t>{485, 561, 640}));
  EXPECT_EQ(Sys().GetAllLaserWavelengths(wtNominal), (std::vector<int32_t>{488, 561, 640}));
  auto& head = dynamic_cast<TLaserHead&>(SysDev("LaserHead561"));
  EXPECT_TRUE(head.GetHasCW());
  EXPECT_EQ(head.Wavelength(wtReal), 561);

  // Switched on as the device confirms it, a laser joins the active lists.
  auto* output = head.GetLaserEnabled();
  ASSERT_NE(output, nullptr);
  output->SetFValue(true);
  EXPECT_EQ(Sys().GetActiveLaserWavelengthsAndIndex(wtNominal), (std::vector<TSetpointInfo>{{561, 1}}));
}

TEST_F(SampleConfig, LaserPathsFollowTheSystemPathsFromEveryHead) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  // Heads in tree order: 640 nm (0), 485 nm (1), 561 nm (2).
  EXPECT_EQ(LaserPathsOf("LaserHead640"), (std::vector<int32_t>{0}));
  EXPECT_EQ(LaserPathsOf("MainAttenuator1"), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(LaserPathsOf("Iris1"), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(LaserPathsOf("Iris2"), (std::vector<int32_t>{2}));
  EXPECT_EQ(LaserPathsOf("MajorDichroic"), (std::vector<int32_t>{0, 1, 2}))
      << "not along the fluorescence path";
  EXPECT_EQ(LaserPathsOf("SidePort"), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(LaserPathsOf("TubeLens").empty());
  // A second update (re-initialisation) builds no second set.
  Sys().Reinit();
  EXPECT_EQ(LaserPathsOf("SidePort"), (std::vector<int32_t>{0, 1, 2}));
}

// The simulated instrument's own catalogue and calibration, as the simulator copies them beside
// the executables: every laser head reports its assembly's wavelength, every calibrated device
// finds its curves, and the stage offers its default range.
TEST_F(SampleConfig, AgreesWithTheSimulatedInstrumentsCatalogueAndCalibration) {
  const std::string bin = std::string(VSK_BIN_DIR) + "/";
  CreateLaserHeadList(bin);
  InitCalibrationFile(bin);
  ASSERT_NE(CalibrationRoot(), pugi::xml_node());
  RecordingFeed feed;
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  FreeCalibrationFile();
  for (const std::string& message : FUI.Messages) ADD_FAILURE() << message;
  // (The data folder of the test has no values file of the last run, which is said as well.)
  for (const RecordingFeed::Transient& message : feed.Messages)
    if (message.ID == kMissingCalibrationMessage) ADD_FAILURE() << message.Text;
  int32_t heads = 0;
  for (TDevice* device : Sys().AllDeviceList()) {
    auto* head = dynamic_cast<TLaserHead*>(device);
    if (head == nullptr) continue;
    ++heads;
    EXPECT_GT(head->Wavelength(wtNominal), 0) << head->GetName();
    EXPECT_EQ(head->Wavelength(wtNominal), head->Wavelength(wtReal)) << head->GetName();
  }
  EXPECT_EQ(heads, 3);
  float trans = 0;
  EXPECT_TRUE(dynamic_cast<TAttenuator&>(SysDev("LaserAttenuator561")).GetTransmission(561, trans));
  EXPECT_LT(trans, 1.0f);
  auto& stage = dynamic_cast<TSampleStage&>(SysDev("SampleStage"));
  EXPECT_NE(stage.GetSampleStageRangeDefMaxX(), nullptr);
  EXPECT_NE(stage.GetSampleStageRangeDefMinY(), nullptr);
}

TEST_F(SampleConfig, WritesBackWhatItRead) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  const std::string first = (FFolder / "first.conf").string();
  ASSERT_TRUE(FDVAI->SaveConfig(first));
  const std::string text = ReadFileText(first);
  for (const char* kept :
       {"Serial=\"UI-1240LE-M 4002000002\"", "X1=\"720\"", "HeadName=\"LDH 640\"", "Wavelength=\"640\"",
        "DBFieldName=\"Intensity1\"", "PathType=\"FL\"", "<TSystem Name=\"System\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  EXPECT_EQ(text.find("ptLaser"), std::string::npos);

  auto again = MakeInstrument();
  again->LoadConfig(first);
  ASSERT_FALSE(again->System().HasError()) << again->System().LastErrorMsg();
  const std::string second = (FFolder / "second.conf").string();
  ASSERT_TRUE(again->SaveConfig(second));
  EXPECT_EQ(ReadFileText(second), text);
  EXPECT_FALSE(FDVAI->SaveConfig((FFolder / "no" / "folder.conf").string()));
}

TEST_F(SampleConfig, TracksPositionWritesOfTheDevicesOfInterestUntilTheyFinish) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  Sys().InitBusyDevsOfInterest();
  const std::vector<std::string> expected = {"MainAttenuator1",
                                             "LaserAttenuator1",
                                             "LaserAttenuator2",
                                             "MainAttenuator2",
                                             "LaserAttenuator3",
                                             "Iris1",
                                             "Iris2",
                                             "MajorDichroic",
                                             "SlipMirrorCalib",
                                             "SidePort",
                                             "TubeLens",
                                             "Pinhole",
                                             "FilterWheelEmission",
                                             "Beamsplitter12_34",
                                             "EmissionFilter1",
                                             "EmissionFilter2"};
  EXPECT_EQ(Sys().BusyDevsOfInterest(), expected);

  std::vector<bool> changes;
  OnBusyDeviceChange = [&](bool busy) { changes.push_back(busy); };
  CreateMessageBox();
  StartMessageBox();
  // The laser driver's mode is a position, but not of a device of interest.
  dynamic_cast<TVUXD&>(SysDev("VUXD")).GetLaserMode()->SetValue(int64_t{1}, 0);
  EXPECT_FALSE(Sys().GetIsDevBusy());
  dynamic_cast<TPositionDevice&>(SysDev("SidePort")).GetPosition()->SetValue(int64_t{1}, 0);
  EXPECT_TRUE(Sys().GetIsDevBusy());
  ASSERT_EQ(Sys().BusyDevList().size(), 1u);
  EXPECT_EQ(Sys().BusyDevList()[0].DeviceName, "SidePort");
  const bool idle = EventsUntil([&] {
    CheckForDVDCMessages();
    return !Sys().GetIsDevBusy();
  });
  KillMessageBox();
  DestroyMessageBox();
  EXPECT_TRUE(idle) << "the change message of the write ends its entry";
  // Every change message ends with the idle report while nothing is busy.
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(std::count(changes.begin(), changes.end(), true), 1);
  EXPECT_EQ(changes.back(), false);
}

// A detector array as the second group needs the 1234/56 splitter in place of the 12/34 one.
TEST_F(SampleConfig, AnArrayGroupBehindTheOuterSplitterNeedsNoInnerOne) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  std::string text = ReadFileText(SampleConfigPath());
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace("TBeamsplitter12_34", "TBeamsplitter1234_56");
  replace("<TDetectorGroup Name=\"DetectorGroup2\"", "<TDetectorGroupISM Name=\"DetectorGroup2\"");
  const size_t second = text.find("<TDetectorGroupISM");
  ASSERT_NE(second, std::string::npos);
  text.replace(text.find("</TDetectorGroup>", second), 17, "</TDetectorGroupISM>");
  FDVAI->LoadConfig(Write(text));
  EXPECT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();

  // With a plain second group the inner splitter is missing.
  replace("TDetectorGroupISM", "TDetectorGroup");
  FDVAI->LoadConfig(Write(text));
  EXPECT_EQ(Sys().LastErrorMsg(), "Missing components:\r\nBeamsplitter12_34\r\n");
}

struct MissingCase {
  const char* Name;
  std::vector<std::string> Removed;  // elements taken out of the sample
  TOpenedHardware Opened;
  const char* Lines;  // after "Missing components:\r\n"
};

TOpenedHardware Without(bool TOpenedHardware::*member) {
  TOpenedHardware opened = AllOpened();
  opened.*member = false;
  return opened;
}

const MissingCase kMissing[] = {
    {"PinholeLED", {"PinholeLED"}, AllOpened(), "PinholeLED\r\n"},
    {"ShutterOfSecondUnit", {"LaserShutter2"}, AllOpened(), "Shutter (LCU 2)\r\n"},
    {"HeadAndAttenuator",
     {"LaserHead485", "LaserAttenuator485"},
     AllOpened(),
     "LaserHead (LCU 1; LaserAssembly 2)\r\nLaserAttenuator (LCU 1; LaserAssembly 2)\r\n"},
    {"TiltMirrorOfSecondChannel", {"TiltMirror2"}, AllOpened(), "TiltMirror (InputChannel 1)\r\n"},
    {"FewerChannelsThanUnits", {"InputChannel2"}, AllOpened(), "Container"},
    {"Detector", {"Detector2"}, AllOpened(), "Detector (DetectorGroup 1; DetectorAssembly 0)\r\n"},
    {"BeamsplitterBetweenGroups", {"Beamsplitter12_34"}, AllOpened(), "Beamsplitter12_34\r\n"},
    {"SafetyBusMaster", {"SecureBusMaster"}, AllOpened(), "SecureBusMaster\r\n"},
    {"TCSPCNotOpened", {}, Without(&TOpenedHardware::TCSPC), "TCSPC\r\n"},
    {"CameraNotOpened", {}, Without(&TOpenedHardware::PinholeCamera), "PinholeCamera\r\n"},
    {"NoScanner", {}, {true, false, false, true, true, true}, "PIScanner\r\nScanner\r\n"},
};

class MissingComponent : public SampleConfig, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingComponent, IsNamedAndTheLoadEndsThere) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  FOpened = GetParam().Opened;
  const std::string path = Write(GetParam().Removed.empty() ? ReadFileText(SampleConfigPath())
                                                            : SampleWithout(GetParam().Removed));
  FDVAI->LoadConfig(path);
  EXPECT_TRUE(Sys().HasError());
  EXPECT_EQ(Sys().LastErrorMsg(), std::string("Missing components:\r\n") + GetParam().Lines);
  EXPECT_FALSE(SecureBusMasterThread()->Started()) << "no keep-alive for an incomplete instrument";
  EXPECT_GT(Sys().ChildCount(), 0) << "the tree stays for the diagnosis";
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingComponent, ::testing::ValuesIn(kMissing),
                         [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.Name; });

// The safety, detection and stage classes of the sample configuration, seen through the system.
TEST_F(SampleConfig, DeviceClassesFindTheirFieldsAndTheSystem) {
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  TMicControl* control = Sys().GetMicControl();
  ASSERT_NE(control, nullptr);
  TSecureBusMaster* master = control->GetSecureBusMaster();
  ASSERT_EQ(master, &SysDev("SecureBusMaster"));
  EXPECT_NE(master->GetSafetyMode(), nullptr);
  EXPECT_NE(master->GetCombiEventMask(), nullptr);
  EXPECT_NE(master->GetNodeExistMask(), nullptr);
  ASSERT_NE(control->GetWatermonitor(), nullptr);
  EXPECT_NE(control->GetWatermonitor()->GetWaterError(), nullptr);
  EXPECT_EQ(control->GetTCSPC(), &SysDev("TCSPC"));
  EXPECT_EQ(control->GetMarkerSwitch(), &SysDev("MarkerSwitch"));
  auto& stage = dynamic_cast<TSampleStage&>(SysDev("SampleStage"));
  EXPECT_NE(stage.GetSampleStageInitCenter(), nullptr);
  EXPECT_NE(stage.GetSampleStageRangeYMax(), nullptr);
  // The device classes see the instrument object's system.
  TInstrumentContext* context = InstrumentContext();
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->InSystemTree(stage));
  EXPECT_EQ(context->CurrentScanner(), "Piezo");
  EXPECT_EQ(SystemContextOf(*master), context);
}

}  // namespace
}  // namespace vsk::test
