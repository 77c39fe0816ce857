// The sample configuration of the simulated instrument on the real device-control library: it
// loads without errors, answers the laser lists, builds the laser paths, writes back what it
// read, and its mandatory check names every component taken away.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>

#include "foundation/draw/CanvasHelpers.h"

#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/Polarisation.h"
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
  EXPECT_EQ(Sys().AllDeviceList().size(), 68u);  // the galvo scanner and its slip mirror among them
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
  // The external laser on channel 2, without a wavelength entered yet, comes first.
  const std::vector<TSetpointInfo> expected = {{0, 2}, {485, 0}, {561, 1}, {640, 0}};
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
  EXPECT_FALSE(FDVAI->SaveConfig((FFolder / "no" / "folder.conf").string()));

  // Loading another instrument renews the program-wide arbitrary fields (the external laser's
  // wavelength is one), so the first instrument is not used after it.
  auto again = MakeInstrument();
  again->LoadConfig(first);
  ASSERT_FALSE(again->System().HasError()) << again->System().LastErrorMsg();
  const std::string second = (FFolder / "second.conf").string();
  ASSERT_TRUE(again->SaveConfig(second));
  EXPECT_EQ(ReadFileText(second), text);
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
                                             "ExtLaserAttenuator",
                                             "PolController",
                                             "MajorDichroic",
                                             "SlipMirrorCalib",
                                             "SlipMirrorTovasel",
                                             "SidePort",
                                             "FilterTurret",
                                             "Autofocus",
                                             "TubeLens",
                                             "Pinhole",
                                             "FilterWheelEmission",
                                             "Beamsplitter1234_56",
                                             "Beamsplitter12_34",
                                             "ExitPortWheel",
                                             "EmissionFilter1",
                                             "EmissionFilter2",
                                             "EmissionFilterISM"};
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
  std::string text = SampleWithoutISM();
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
    {"FewerChannelsThanUnits", {"InputChannel2", "AuxChannel1"}, AllOpened(), "Container"},
    {"Detector", {"Detector2"}, AllOpened(), "Detector (DetectorGroup 1; DetectorAssembly 0)\r\n"},
    {"BeamsplitterBetweenGroups", {"Beamsplitter12_34"}, AllOpened(), "Beamsplitter12_34\r\n"},
    {"SafetyBusMaster", {"SecureBusMaster"}, AllOpened(), "SecureBusMaster\r\n"},
    {"TCSPCNotOpened", {}, Without(&TOpenedHardware::TCSPC), "TCSPC\r\n"},
    {"CameraNotOpened", {}, Without(&TOpenedHardware::PinholeCamera), "PinholeCamera\r\n"},
    {"NoScanner", {}, {true, false, false, true, true, true}, "Tovasel\r\nPIScanner\r\nScanner\r\n"},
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

// An internal laser and an external one on an auxiliary channel, through the one view.
TEST_F(SampleConfig, LaserWithAuxViewsBothKindsOfLaserAlike) {
  ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
  const std::string text = SampleWithExternalLaser();
  FDVAI->LoadConfig(Write(text));
  for (TDevice* device : Sys().AllDeviceList())
    EXPECT_FALSE(device->HasError()) << device->GetName() << ": " << device->ErrorString();
  ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
  auto containerNamed = [&](const std::string& name) -> TContainer& {
    for (TContainer* c : Sys().AllContainerList())
      if (c->GetName() == name) return *c;
    throw std::runtime_error("no container " + name);
  };
  auto& container = dynamic_cast<TCustomLaserContainer&>(containerNamed("Ext"));
  auto& channel = dynamic_cast<TAuxChannel&>(containerNamed("Aux1"));
  TCustomLaser* laser = container.GetCustomLaser();
  ASSERT_NE(laser, nullptr);
  if (container.GetAUXChannel() == nullptr) laser->SetAuxCh(&channel);

  auto& assembly = dynamic_cast<TLaserAssembly&>(containerNamed("Laser561"));
  const TLaserWithAux internal(&assembly);
  EXPECT_FALSE(internal.IsAuxLaser());
  EXPECT_EQ(internal.GetLink(), &assembly);
  EXPECT_EQ(internal.GetAttenuator(), &SysDev("LaserAttenuator561"));
  EXPECT_EQ(internal.GetShutter(), &SysDev("LaserShutter2"));
  EXPECT_EQ(internal.GetInputChanIndex(), 1) << "the second laser coupling unit";
  EXPECT_EQ(internal.Wavelength(wtReal), 561);

  const TLaserWithAux external(&container);
  EXPECT_TRUE(external.IsAuxLaser());
  EXPECT_EQ(external.GetLink(), &container);
  EXPECT_EQ(external.GetAttenuator(), &SysDev("PolAtt"));
  EXPECT_EQ(external.GetShutter(), &SysDev("AuxShutter"));
  EXPECT_EQ(external.GetInputChanIndex(), channel.GetInputChannelIndex());
  EXPECT_GE(external.GetInputChanIndex(), 2) << "after the two input channels";
  EXPECT_EQ(external.Wavelength(wtReal), 0) << "no wavelength entered yet";
  laser->GetWavelength()->SetFValue(TVariant(532.4));
  EXPECT_EQ(external.Wavelength(wtNominal), 532);
  // Without its wavelength field an external laser has none.
  auto* bare = TBDObj::Create<TCustomLaserContainer>(Sys(), pugi::xml_node());
  EXPECT_EQ(TLaserWithAux(bare).Wavelength(wtReal), -1);
  EXPECT_EQ(TLaserWithAux(bare).GetShutter(), nullptr);
  EXPECT_EQ(TLaserWithAux(bare).GetInputChanIndex(), -1);

  try {
    TLaserWithAux none;
    ADD_FAILURE() << "made without a laser";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Create without argument not supported");
  }
}

// Every database device and field the sample configuration names is in the sample database, and
// every CAN device of the database has a node on the sample's simulated bus.
TEST(SampleFiles, TheConfigurationNamesOnlyWhatTheDatabaseAndTheBusHave) {
  pugi::xml_document db, conf;
  ASSERT_TRUE(db.load_file((std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db").c_str()));
  ASSERT_TRUE(conf.load_file(SampleConfigPath().c_str()));
  std::map<std::string, std::set<std::string>> fields;
  std::set<std::string> canSerials;
  for (pugi::xml_node device : db.child("DVDCDatabase").children("Device")) {
    std::set<std::string>& names = fields[device.attribute("Name").value()];
    for (pugi::xml_node field : device.child("Fields").children("Field"))
      names.insert(field.attribute("Name").value());
    if (std::string(device.attribute("DeviceType").value()) == "TCANDeviceEntry")
      canSerials.insert(device.attribute("Serial").value());
  }
  int32_t named = 0;
  for (pugi::xpath_node hit : conf.select_nodes("//*[@DBDeviceName]")) {
    const pugi::xml_node device = hit.node();
    const std::string name = device.attribute("DBDeviceName").value();
    ASSERT_EQ(fields.count(name), 1u) << device.attribute("Name").value() << " names " << name;
    for (pugi::xml_node field : device.children()) {
      if (!field.attribute("DBFieldName")) continue;
      ++named;
      EXPECT_EQ(fields[name].count(field.attribute("DBFieldName").value()), 1u)
          << name << "." << field.attribute("DBFieldName").value();
    }
  }
  EXPECT_GT(named, 90) << "the check saw the fields";
  const std::string bus = ReadFileText((std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim").string());
  for (const std::string& serial : canSerials)
    EXPECT_NE(bus.find("serial = " + serial + "\n"), std::string::npos) << "no node for " << serial;
}

// The devices the simulated CAN nodes serve: a write through the device class reaches the node,
// its change message comes back into the field, and a motorised device's move takes the time of
// its simulated node (its speed in the sample bus) before that message.
struct NodeDeviceCase {
  const char* Name;
  const char* Device;  // in the tree
  const char* Field;   // its database field
  double Value;
  int32_t MoveMs;  // the least time the node takes
};

const NodeDeviceCase kNodeDevices[] = {
    {"FilterTurret", "FilterTurret", "Position", 4, 1500},    // 3 positions at 2 per second
    {"ExitPortWheel", "ExitPortWheel", "Position", 3, 2000},  // 2 positions at 1 per second
    {"DicPrismIn", "DicPrism", "InPath", 1, 300},
    {"DicRetardation", "DicPrism", "Retardation", 250, 250},
    {"EpiLamp", "EpiIllumination", "Brightness", 80, 0},
    {"AutofocusZ", "Autofocus", "ZSetPoint", 12.5, 62},  // 1250 bus units at 20000 per second
    {"PowermeterWavelength", "Powermeter", "Wavelength", 640, 0},
    {"SafetyMode", "SecureBusMaster", "SafetyMode", 1, 0},
    {"PolControllerL4", "PolController", "X", 45, 500},            // 90 degrees per second
    {"PolControllerSteps", "PolController", "StepsY", 5000, 500},  // 10000 steps per second
};

class NodeDevices : public SampleConfig, public ::testing::WithParamInterface<NodeDeviceCase> {};

TEST_P(NodeDevices, WriteReachesTheNodeAndItsChangeComesBack) {
  const NodeDeviceCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  MessageDispatch dispatch;
  TAutomationField* field = nullptr;
  for (const auto& child : SysDev(c.Device).ChildList())
    if (auto* f = dynamic_cast<TAutomationField*>(child.get()); f != nullptr && f->FieldName() == c.Field)
      field = f;
  ASSERT_NE(field, nullptr) << c.Device << "." << c.Field;
  ASSERT_NE(FieldNumber(field), c.Value) << "the case must change the value";
  const auto start = std::chrono::steady_clock::now();
  field->SetValue(TVariant(c.Value), 0);
  EXPECT_EQ(field->FieldState(), fsUpdating);
  // A poll of the field that was under way when the write went out may answer the old value
  // first (the field then reads current for a moment): the change is the message with the new one.
  ASSERT_TRUE(dispatch.Until([&] { return field->FieldState() == fsCurrent && FieldNumber(field) == c.Value; }))
      << "no change message";
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(took.count(), c.MoveMs - 20) << "the move took no time";
  EXPECT_DOUBLE_EQ(FieldNumber(field), c.Value);
  // The node holds it: the library reads it back from the node.
  const std::string dbDevice = field->GetDBDeviceName();
  float onNode = -1;
  ASSERT_EQ(DVDC_GetValueAsFloat(dbDevice, c.Field, -1, onNode), 0);
  EXPECT_FLOAT_EQ(onNode, static_cast<float>(c.Value));
}

INSTANTIATE_TEST_SUITE_P(Sample, NodeDevices, ::testing::ValuesIn(kNodeDevices),
                         [](const ::testing::TestParamInfo<NodeDeviceCase>& info) {
                           return info.param.Name;
                         });

}  // namespace
}  // namespace vsk::test
