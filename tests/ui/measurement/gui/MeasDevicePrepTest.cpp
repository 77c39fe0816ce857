// The instrument set-up from the chosen fluorophores on the simulated instrument (the sample
// configuration on the real device-control library, its lasers in the simulated rack): a 4 ns
// dye sets the laser rate in the one transaction the prepare-system window runs, and a dye the
// selector refuses opens none.
#include <gtest/gtest.h>

// First: the fixture's message routing names the library's message types, which the dialog
// types of the program would otherwise hide.
#include "tests/instrument/automation/AutomationFixture.h"
#include "tests/instrument/system/SystemFixture.h"

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "foundation/DVDCImport.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/FocusControl.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/DispatchingView.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/optical/gui/DyeFixture.h"
#include "ui/measurement/UserSettings.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/LaserSelection.h"
#include "ui/optical/SpectrumModel.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/ChromoForm.h"
#include "ui/optical/gui/DyeInstrument.h"

namespace vsk {
namespace {

const char* const kFilters = R"(<?xml version="1.0"?>
<FilterList>
  <Filter type="filter" name="520/35"><param type="band" value="520" width="35"/></Filter>
  <Filter type="filter" name="690/70"><param type="band" value="690" width="70"/></Filter>
  <Filter type="filter" name="Empty"><param type="OD" value="0"/></Filter>
  <Filter type="beamsplitter" name="50/50"><param type="beamsplitter" reflection="50" transmission="50"/></Filter>
  <Filter type="beamsplitter" name="560LP"><param type="longpass" value="560"/></Filter>
  <Filter type="beamsplitter" name="640LP"><param type="longpass" value="640"/></Filter>
  <Filter type="beamsplitter" name="Mirror"><param type="beamsplitter" reflection="100" transmission="0"/></Filter>
  <Filter type="dichroic" name="405/488/561/640"><param type="band" value="405" width="10"/><param type="band" value="488" width="10"/><param type="band" value="561" width="10"/><param type="band" value="640" width="10"/></Filter>
  <Filter type="dichroic" name="488/640"><param type="band" value="488" width="10"/><param type="band" value="640" width="10"/></Filter>
  <Filter type="dichroic" name="485/561"><param type="band" value="485" width="10"/><param type="band" value="561" width="10"/></Filter>
</FilterList>)";

const char* const kDyes = R"(<?xml version="1.0" encoding="utf-8"?>
<ChromophoreList>
  <Chromophore name="Four" short="F4">
    <Param excitation="501e-9" emission="523e-9" lifetime="4e-9">
      <Laser WL="488" priority="1"><Filter name="520/35"/></Laser>
    </Param>
  </Chromophore>
  <Chromophore name="Violet" short="V">
    <Param excitation="400e-9" emission="450e-9" lifetime="2e-9">
      <Laser WL="405" priority="1"><Filter name="520/35"/></Laser>
    </Param>
  </Chromophore>
</ChromophoreList>)";

class DevicePreparation : public test::SystemTest {
 protected:
  void SetUp() override {
    test::SystemTest::SetUp();
    FDVAI.reset();
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    InstallCatalogues();
    CreateFilterList(FData.Path().string() + "/");
    InitDVAI();
    DVAI()->LoadConfig(test::SampleConfigPath());
    ASSERT_NE(DVAI()->System().GetMOU(), nullptr) << DVAI()->System().LastErrorMsg();
    GetIdentsfromDB();
    FDyes.LoadChromophores((FData.Path() / kChromophoreListFileName).string());
    FDyes.BindLasers(&DVAI()->System());
    FDispatch.emplace();
    FView.emplace(*FDispatch);
    PrepareSystemWin().SetView(&*FView);
    PrepareSystemWin().RegisterDVDCMsgHandler();
    Host = test::ShownHost(1300, 1000);
  }
  void TearDown() override {
    PrepareSystemWin().UnregisterDVDCMsgHandler();
    PrepareSystemWin().SetView(nullptr);
    Host.reset();
    FView.reset();
    FDispatch.reset();
    FreeDVAI();
    ClearBeamPathNames();
    FreeFilterList();
    test::SystemTest::TearDown();
  }
  // The filter catalogue, dye library and laser-head catalogue of the data folder.
  virtual void InstallCatalogues() {
    std::ofstream(FData.Path() / kFilterListFileName) << kFilters;
    std::ofstream(FData.Path() / kChromophoreListFileName) << kDyes;
    test::CreateSampleLaserHeadList(FData);
  }
  static int32_t LibraryFrequency() {
    int32_t f = -1;
    EXPECT_EQ(DVDC_GetValueAsInt("Morvi2", "Frequency", -1, f), 0);
    return f;
  }

  test::TempFolder FData;
  TChromophoreLibrary FDyes;
  std::optional<test::MessageDispatch> FDispatch;
  std::optional<test::DispatchingView> FView;
  std::unique_ptr<QWidget> Host;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return ModalResultOf(mbOK);
  }};
};

TEST_F(DevicePreparation, AFourNanosecondDyeSetsTheLaserRateInOneTransaction) {
  // The program's laser lines, as the block diagram fills them.
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  StoreHeartbeatTime(MonotonicMs());  // the bus master is a real one, without its simulated bus
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  ASSERT_FALSE(frame->LaserList.empty());
  ASSERT_GT(frame->SetupArranger->NumLasers(), 0);
  ASSERT_NE(FDyes.FindByName("Four"), nullptr);
  frame->SelectedEntries = {FDyes.FindByName("Four")};
  frame->PrepareDevicefromChromophores();
  EXPECT_EQ(LibraryFrequency(), 20000000);
  // At most two waits: all lasers off together, then the preparation's one transaction.
  EXPECT_LE(FView->Shown, 2);
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u) << "the window destroyed it";
  for (const std::string& p : Prompts) ADD_FAILURE() << p;
  // One analysis channel on the dye's detector, which carries its emission and is on.
  ASSERT_NE(frame->SetupArranger, nullptr);
  ASSERT_EQ(frame->SetupArranger->NumAnalysisChannels(), 1);
  TAnalysisChannel& channel = frame->SetupArranger->AnalysisChannels(0);
  ASSERT_GE(frame->SetupArranger->NumDetectors(), 1);
  EXPECT_TRUE(channel.DetectorActive(0));
  EXPECT_NEAR(frame->SetupArranger->Detectors(0).EmissionFluorophore(), 523, 1);
  EXPECT_TRUE(frame->SetupArranger->Detectors(0).IsOn());
  for (int32_t j = 1; j < frame->SetupArranger->NumDetectors(); ++j) {
    EXPECT_FALSE(channel.DetectorActive(j)) << j;
    EXPECT_FALSE(frame->SetupArranger->Detectors(j).IsOn()) << j;
  }
  // The instrument's detectors follow the arranger's, and the limits come from the filters.
  for (int32_t j = 0; j < frame->SetupArranger->NumDetectors(); ++j) {
    const TDetectorSettings& entry = frame->SetupArranger->Detectors(j);
    auto* assembly = static_cast<TDetectorAssembly*>(entry.ObjectLink());
    ASSERT_NE(assembly, nullptr);
    if (assembly->GetDetector() != nullptr) {
      EXPECT_EQ(assembly->GetDetector()->GetGlobalState(), entry.IsOn()) << j;
    }
  }
  // The first detector sees what its path's filters pass: the dye's 520/35 band, read from the
  // wheels' positions as they were set (the wheels count their positions from 1).
  EXPECT_EQ(frame->SetupArranger->Detectors(0).EmissionLower(), 503);
  EXPECT_EQ(frame->SetupArranger->Detectors(0).EmissionUpper(), 537);
  // The chosen beam splitter and detector filter are the wheels' positions of those names (the
  // sample wheels count their positions from 1).
  auto nameAtPosition = [](const TDeviceFilterList& wheel) {
    int32_t position = -1;
    std::string name;
    EXPECT_EQ(DVDC_GetValueAsInt(wheel.DeviceName, wheel.FieldName, -1, position), 0);
    EXPECT_EQ(DVDC_GetValueAsString(wheel.DeviceName, DescriptorText(wheel.FieldDesc->Name), position, name),
              0);
    return name;
  };
  const TDetectionWheels wheels = DetectionWheelsOf(InstrumentDetectionUnit(), *FilterList());
  ASSERT_TRUE(wheels.Emission.has_value());
  ASSERT_GE(frame->VCS().EmFilterIdx, 0);
  const TBaseFilter* emission = wheels.Emission->FilterList[static_cast<size_t>(frame->VCS().EmFilterIdx)];
  ASSERT_NE(emission, nullptr);
  EXPECT_EQ(nameAtPosition(*wheels.Emission), emission->FilterName);
  ASSERT_EQ(frame->VCS().VirtualChannels.size(), 1u);
  for (const TDetectorFilter* pair : frame->VCS().VirtualChannels[0]->ChoosenDetFilters) {
    ASSERT_TRUE(pair != nullptr && pair->Det != nullptr && pair->Filter != nullptr);
    EXPECT_EQ(nameAtPosition(*pair->Det), pair->Filter->FilterName) << pair->Det->DeviceName;
  }
  // Only the dye's laser is selected (the sample's external laser is not), and its output went on
  // with the transaction.
  for (int32_t i = 0; i < frame->SetupArranger->NumLasers(); ++i) {
    TLaserAssembly* assembly = frame->ArrangerLaserAssembly(i);
    ASSERT_TRUE(assembly != nullptr || frame->ArrangerExternalLaser(i) != nullptr) << i;
    EXPECT_EQ(frame->SetupArranger->LasersSelected(i),
              assembly != nullptr && assembly->Wavelength(wtNominal) == 488)
        << i;
  }
  delete frame;
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

// A dye's preparation opens the light path to the detectors: the pinhole LED, which the
// instrument's idle state leaves in the path, goes out of it and off in the preparation's
// transaction, so that the start's check does not find the path blocked.
TEST_F(DevicePreparation, AChosenDyeTakesThePinholeLEDOutOfTheLightPath) {
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  StoreHeartbeatTime(MonotonicMs());
  TConfocalUnit* confocal = InstrumentMOU() != nullptr ? InstrumentMOU()->GetConfocalUnit() : nullptr;
  ASSERT_NE(confocal, nullptr);
  TPinholeLED* led = confocal->GetPinholeLED();
  ASSERT_TRUE(led != nullptr && led->GetInPath() != nullptr && led->GetBrightness() != nullptr);
  ASSERT_TRUE(led->GetInPath()->SetValueAndWait(TVariant(true), 10000));
  ASSERT_TRUE(led->GetBrightness()->SetValueAndWait(TVariant(int64_t{40}), 10000));
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  frame->SelectedEntries = {FDyes.FindByName("Four")};
  frame->PrepareDevicefromChromophores();
  EXPECT_EQ(FieldInt(led->GetInPath()->GetValue(-1)), 0);
  EXPECT_EQ(FieldInt(led->GetBrightness()->GetValue(-1)), 0);
  // What the start's check still finds (this fixture's side port stands at the eye piece) names
  // no pinhole LED.
  const size_t before = Prompts.size();
  (void)frame->SystemSetUpForMeasurement();
  for (size_t i = before; i < Prompts.size(); ++i)
    EXPECT_EQ(Prompts[i].find("Pinhole LED"), std::string::npos) << Prompts[i];
  delete frame;
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

// The count-rate edits of the settings window are named after what the sample instrument has
// cabled to the unit's 32 inputs: its two point detectors on the first inputs, the 23 elements of
// its detector array from input 9 on, and nothing on the others.
TEST_F(DevicePreparation, TheCountRateEditsAreNamedAfterTheInstrumentsDetectors) {
  auto device = std::make_unique<test::TMeasTestTCSPC>();
  device->Inputs = 32;
  device->Rates.resize(33, 0);
  ASSERT_TRUE(device->Connect(0, T3));
  SetActiveTCSPC(std::move(device));
  auto win = std::make_unique<TConfigFLIMWin>();
  win->UpdateChannels(nullptr);
  ASSERT_EQ(win->ChanEdits.size(), 32u);
  std::vector<QString> expected;
  for (int input = 1; input <= 32; ++input) expected.push_back(QString("TCSPC Channel %1").arg(input));
  expected[0] = "Detector 1";
  expected[1] = "Detector 2";
  for (int pixel = 1; pixel <= 23; ++pixel)
    expected[static_cast<size_t>(7 + pixel)] = QString("GRX-23 Pixel %1").arg(pixel);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(win->ChanEdits[i]->ValueName().toStdString(), expected[i].toStdString()) << "input " << i + 1;
  win.reset();
  SetActiveTCSPC(nullptr);
}

// The session's end that comes while the preparation runs (here as it chooses the power of the
// dye's laser, after all lasers went off): the signal's thread takes the hold of the device writes.
// The preparation gives up there: it starts no transaction after the end, so the dye's laser
// output does not go on and the laser rate stays; no box asks anything.
TEST_F(DevicePreparation, TheSessionsEndDuringItSwitchesNoLaserOn) {
  class TEndingFrame : public test::TMeasTestFrame {
   public:
    using TMeasTestFrame::TMeasTestFrame;
    TSetLaserPower GetSetLaserPower() const override {
      HoldDeviceWritesForSessionEnd();
      return lpFullPower;
    }
  };
  // Every wait shown, with its request and whether it came after the end.
  class TRecordingView : public test::DispatchingView {
   public:
    using DispatchingView::DispatchingView;
    bool ShowModal() override {
      Started.push_back({PrepareSystemWin().ReqID(), DeviceWritesHeld()});
      return DispatchingView::ShowModal();
    }
    std::vector<std::pair<int32_t, bool>> Started;
  } view(*FDispatch);
  struct TRelease {
    ~TRelease() { ReleaseDeviceWritesHold(); }
  } release;
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  StoreHeartbeatTime(MonotonicMs());
  const int32_t rate = LibraryFrequency();
  ASSERT_NE(rate, 20000000) << "the dye's rate must be a change";
  auto* frame = new TEndingFrame(Host.get());
  frame->Construct();
  ASSERT_FALSE(frame->LaserList.empty());
  PrepareSystemWin().SetView(&view);
  frame->SelectedEntries = {FDyes.FindByName("Four")};
  frame->PrepareDevicefromChromophores();
  PrepareSystemWin().SetView(&*FView);
  EXPECT_TRUE(DeviceWritesHeld()) << "the end came";
  for (const auto& [request, afterTheEnd] : view.Started)
    EXPECT_FALSE(afterTheEnd) << "transaction " << request << " started after the session's end";
  EXPECT_LE(view.Started.size(), 1u) << "only the lasers' first wait";
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u) << "destroyed";
  EXPECT_EQ(LibraryFrequency(), rate);
  int checked = 0;
  for (TLaserAssembly* assembly : frame->LaserList) {
    TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
    if (head == nullptr || head->GetLaserEnabled() == nullptr) continue;
    int32_t on = -1;
    ASSERT_EQ(DVDC_GetValueAsBool(head->GetLaserEnabled()->GetDBDeviceName(),
                                  head->GetLaserEnabled()->FieldName(), -1, on),
              0);
    EXPECT_EQ(on, 0) << head->HeadName();
    ++checked;
  }
  EXPECT_GT(checked, 0);
  for (const std::string& p : Prompts) ADD_FAILURE() << p;
  delete frame;
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

TEST_F(DevicePreparation, ARefusedDyeOpensNoTransaction) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  const int32_t before = LibraryFrequency();
  frame->SelectedEntries = {FDyes.FindByName("Violet")};
  frame->PrepareDevicefromChromophores();
  EXPECT_EQ(FView->Shown, 0);
  EXPECT_EQ(PrepareSystemWin().TransactionHandle, 0u);
  EXPECT_EQ(LibraryFrequency(), before);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].rfind("Error add fluorophore to list ", 0), 0u) << Prompts[0];
  EXPECT_NE(Prompts[0].find("Try using the Customized Mode"), std::string::npos);
  delete frame;
}

// The imaging frames switch their lasers on at the power of the smallest pulse, which the
// hardware settings keep per wavelength (100 when a line has none).
TEST_F(DevicePreparation, TheSmallestPulsePowerComesFromTheHardwareSettings) {
  class TSmallestPulseFrame : public test::TMeasTestFrame {
   public:
    using TMeasTestFrame::TMeasTestFrame;
    TSetLaserPower GetSetLaserPower() const override { return lpSmallestPulse; }
  };
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  StoreHeartbeatTime(MonotonicMs());
  // The stores' files go into the test's own folder.
  test::ScopedEnv data("VESKARON_DATA", FData.Path().c_str());
  ClearDataFolderCache();
  CreateSettingsManager();
  ASSERT_NE(HardwareSettings(), nullptr);
  HardwareSettings()->RegisterInteger("Laser", "488", 7);
  auto* frame = new TSmallestPulseFrame(Host.get());
  frame->Construct();
  frame->SelectedEntries = {FDyes.FindByName("Four")};
  frame->PrepareDevicefromChromophores();
  bool found = false;
  for (int32_t i = 0; i < frame->SetupArranger->NumLasers(); ++i) {
    TLaserAssembly* assembly = frame->ArrangerLaserAssembly(i);
    TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
    if (head == nullptr || assembly->Wavelength(wtNominal) != 488 || head->GetLaserIntensity() == nullptr)
      continue;
    found = true;
    EXPECT_EQ(FieldInt(head->GetLaserIntensity()->GetValue(-1)), 7);
  }
  EXPECT_TRUE(found);
  delete frame;
  FreeSettingsManager();
  ClearDataFolderCache();
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

// The laser driver's rate messages set the TCSPC sync divider and resolution; during a run they
// wait for its end.
TEST_F(DevicePreparation, LaserRateMessagesFollowWithTheSyncDividerAndWaitForTheRunsEnd) {
  auto device = std::make_unique<test::TMeasTestTCSPC>();
  ASSERT_TRUE(device->Connect(0, T3));
  test::TMeasTestTCSPC* tcspc = device.get();
  SetActiveTCSPC(std::move(device));
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  auto setFrequency = [&](int32_t Hz) {
    int32_t request = 0;
    ASSERT_EQ(DVDC_SetValueAsInt("Morvi2", "Frequency", -1, Hz, 0, request), 0);
    ASSERT_TRUE(FDispatch->Until([&] { return LibraryFrequency() == Hz; }));
  };
  TDVDCMessage msg{};
  msg.MsgType = mtFieldChange;
  msg.Device = const_cast<char*>("Morvi2");
  msg.Field = const_cast<char*>("Frequency");
  struct TCase {
    int32_t Hz;
    int64_t DividerBefore, DividerAfter;
    double Resolution;  // the binning of the test unit next below the rate's (2.5 ns: 2 ns)
  };
  for (const TCase& c : {TCase{40000000, 1, 16, 250e-12}, TCase{400000, 16, 1, 2e-9}}) {
    ASSERT_NO_FATAL_FAILURE(setFrequency(c.Hz));
    tcspc->SetSyncDivider(c.DividerBefore);
    tcspc->SetResolution(1e-9);
    // During a run nothing changes until the run has ended.
    frame->SetRunning(true);
    frame->TMeasBaseFrame::AutoEvent(&msg);
    EXPECT_EQ(tcspc->SyncDivider(), c.DividerBefore) << c.Hz;
    EXPECT_TRUE(frame->LaserRatePending());
    frame->FinishMeasurement();
    frame->SetRunning(false);
    EXPECT_EQ(tcspc->SyncDivider(), c.DividerAfter) << c.Hz;
    EXPECT_NEAR(tcspc->GetResolution(), c.Resolution, 1e-15) << c.Hz;
    EXPECT_FALSE(frame->LaserRatePending());
    // Outside a run at once.
    tcspc->SetSyncDivider(c.DividerBefore);
    frame->TMeasBaseFrame::AutoEvent(&msg);
    EXPECT_EQ(tcspc->SyncDivider(), c.DividerAfter) << c.Hz;
  }
  delete frame;
  SetActiveTCSPC(nullptr);
}

// A rate message while a start's device work is under way waits as well: until the run the start
// left live has ended, or at once when the start left none (it failed, or was refused).
TEST_F(DevicePreparation, ALaserRateMessageDuringAStartWaitsForTheStartsRunToEnd) {
  auto device = std::make_unique<test::TMeasTestTCSPC>();
  ASSERT_TRUE(device->Connect(0, T3));
  test::TMeasTestTCSPC* tcspc = device.get();
  SetActiveTCSPC(std::move(device));
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  int32_t request = 0;
  ASSERT_EQ(DVDC_SetValueAsInt("Morvi2", "Frequency", -1, 40000000, 0, request), 0);
  ASSERT_TRUE(FDispatch->Until([&] { return LibraryFrequency() == 40000000; }));
  TDVDCMessage msg{};
  msg.MsgType = mtFieldChange;
  msg.Device = const_cast<char*>("Morvi2");
  msg.Field = const_cast<char*>("Frequency");
  enum TOutcome { NoRun, RunLive, RunLiveWithStopAsked };
  for (const TOutcome outcome : {NoRun, RunLive, RunLiveWithStopAsked}) {
    SCOPED_TRACE(outcome);
    tcspc->SetSyncDivider(1);
    tcspc->SetResolution(1e-9);
    frame->HoldStart(true);
    ASSERT_TRUE(frame->RunStartUnderWay());
    frame->TMeasBaseFrame::AutoEvent(&msg);
    EXPECT_EQ(tcspc->SyncDivider(), 1) << "no divider changes under a starting run";
    EXPECT_NEAR(tcspc->GetResolution(), 1e-9, 1e-15);
    EXPECT_TRUE(frame->LaserRatePending());
    // The start ends: its run is live, or its stop asked leaves it live until the timer's tick.
    frame->SetRunning(outcome == RunLive);
    if (outcome == RunLiveWithStopAsked) frame->MeasTimer->start(3600000);
    frame->HoldStart(false);
    if (outcome != NoRun) {
      EXPECT_EQ(tcspc->SyncDivider(), 1);
      EXPECT_TRUE(frame->LaserRatePending());
      frame->MeasTimer->stop();
      frame->SetRunning(false);
      frame->FinishMeasurement();
    }
    EXPECT_EQ(tcspc->SyncDivider(), 16);
    EXPECT_NEAR(tcspc->GetResolution(), 250e-12, 1e-15) << "the unit's finest binning, for 25 ps";
    EXPECT_FALSE(frame->LaserRatePending());
  }
  delete frame;
  SetActiveTCSPC(nullptr);
}

// A user setting's device status: only writable fields of the automation model with values of
// their type inside their limits reach the instrument; hostile ones are skipped.
TEST_F(DevicePreparation, ADeviceStatusWritesOnlyKnownFieldsWithinTheirLimits) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  auto diameter = [] {
    float v = -1;
    EXPECT_EQ(DVDC_GetValueAsFloat("Pinhole", "Diameter", -1, v), 0);
    return v;
  };
  const float before = diameter();
  const float wanted = before == 250.0f ? 300.0f : 250.0f;
  auto setting = TUserSettingsStore::NewUserSetting("Hostile", frame->ClassName());
  pugi::xml_node values =
      setting->GetSettingsNode().append_child("DeviceStatus").append_child("DVAutomationValues");
  values.append_attribute("Version").set_value("1.0");
  auto field = [&](const char* device, const char* name, const std::string& value) {
    pugi::xml_node d = values.append_child("Device");
    d.append_attribute("Name").set_value(device);
    d.append_attribute("DBDeviceName").set_value(device);
    pugi::xml_node f = d.append_child("Field");
    f.append_attribute("DBFieldName").set_value(name);
    f.append_attribute("Value").set_value(value.c_str());
  };
  field("Pinhole", "Diameter", "5000");  // above its limit
  field("Pinhole", "Diameter", "nan");
  field("FilterWheelEmission", "Position", "99");  // no such position
  field("Morvi2", "Mode", "1; rm -rf /");          // not an integer
  field("NoSuchDevice", "Position", "1");
  field("Pinhole", "Diameter", std::to_string(static_cast<int>(wanted)));  // the one good value
  EXPECT_TRUE(frame->LoadUserSettings(setting.get()));
  EXPECT_FLOAT_EQ(diameter(), wanted);
  int32_t position = -1, mode = -1;
  EXPECT_EQ(DVDC_GetValueAsInt("FilterWheelEmission", "Position", -1, position), 0);
  EXPECT_NE(position, 99);
  EXPECT_EQ(DVDC_GetValueAsInt("Morvi2", "Mode", -1, mode), 0);
  EXPECT_GE(mode, 0);
  EXPECT_LE(mode, 2);
  // Nothing acceptable: no transaction at all.
  const int shown = FView->Shown;
  auto hostile = TUserSettingsStore::NewUserSetting("Only hostile", frame->ClassName());
  values = hostile->GetSettingsNode().append_child("DeviceStatus").append_child("DVAutomationValues");
  values.append_attribute("Version").set_value("1.0");
  field("Pinhole", "Diameter", "-3");
  EXPECT_TRUE(frame->LoadUserSettings(hostile.get()));
  EXPECT_EQ(FView->Shown, shown);
  EXPECT_FLOAT_EQ(diameter(), wanted);
  delete frame;
}

// The major dichroic: among the positions whose catalogue filter reflects every selected laser,
// the current one when it qualifies, else the first; the move joins the preparation's
// transaction. The sample dichroic holds "405/488/561/640", "488/640", "485/561", "Glass",
// "Mirror" and "Empty" at positions 1 to 6 ("Mirror" is a catalogue beam splitter that reflects
// everything; "Glass" and "Empty" are not in the catalogue). With a polarisation controller only
// positions calibrated for circular light count as settled: while none is, each later candidate
// replaces the one before, so the last qualifying position is taken.
TEST_F(DevicePreparation, TheMajorDichroicReflectsEverySelectedLaserAndKeepsTheCurrentOneWhenItCan) {
  struct TCase {
    std::vector<int32_t> Lasers;  // configured wavelengths, nm
    int32_t Current, Expected;
  };
  // 485 alone: every dichroic and the mirror; 561 and 640 together only the four-band one and the
  // mirror; 485 and 640: the four-band one, "488/640" and the mirror.
  const TCase plain[] = {{{485}, 1, 1},      {{485}, 3, 3},      {{485}, 4, 1},     {{561, 640}, 2, 1},
                         {{561, 640}, 5, 5}, {{485, 640}, 6, 1}, {{485, 640}, 2, 2}};
  const TCase uncalibrated[] = {{{485}, 1, 5}, {{561, 640}, 1, 5}};
  for (const bool withController : {false, true}) {
    SCOPED_TRACE(withController ? "with the polarisation controller" : "without it");
    while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
    FreeDVAI();
    InitDVAI();
    DVAI()->LoadConfig(withController ? test::SampleConfigPath()
                                      : Write(test::SampleWithout({"PolController"})));
    ASSERT_NE(DVAI()->System().GetMOU(), nullptr) << DVAI()->System().LastErrorMsg();
    TLaserSelection selection;
    ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
    test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
    auto position = [] {
      int32_t p = -1;
      EXPECT_EQ(DVDC_GetValueAsInt("MajorDichroic", "Position", -1, p), 0);
      return p;
    };
    auto select = [&](const std::vector<int32_t>& wavelengths) {
      for (int32_t i = 0; i < frame->SetupArranger->NumLasers(); ++i) {
        TLaserAssembly* assembly = frame->ArrangerLaserAssembly(i);
        frame->SetupArranger->SetLasersSelected(
            i, assembly != nullptr && std::find(wavelengths.begin(), wavelengths.end(),
                                                assembly->Wavelength(wtReal)) != wavelengths.end());
      }
    };
    for (const TCase& c : withController
                              ? std::vector<TCase>(std::begin(uncalibrated), std::end(uncalibrated))
                              : std::vector<TCase>(std::begin(plain), std::end(plain))) {
      int32_t request = 0;
      ASSERT_EQ(DVDC_SetValueAsInt("MajorDichroic", "Position", -1, c.Current, 0, request), 0);
      ASSERT_TRUE(FDispatch->Until([&] { return position() == c.Current; }));
      select(c.Lasers);
      PrepareSystemWin().CreateTransaction();
      PrepareSystemWin().AutoDestroyTransaction = true;
      std::string text;
      EXPECT_TRUE(frame->SelectMajorDichroic(PrepareSystemWin().TransactionHandle, text)) << text;
      EXPECT_TRUE(PrepareSystemWin().Execute());
      EXPECT_EQ(position(), c.Expected) << "current " << c.Current << ", first laser " << c.Lasers.front();
    }
    // No laser selected: nothing changes and nothing fails.
    select({});
    std::string text;
    EXPECT_TRUE(frame->SelectMajorDichroic(0, text));
    EXPECT_TRUE(text.empty());
    delete frame;
  }
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

// The base frame's polarisation: the controller moves to its calibrated linear set point, only
// once it has one, and not again while the axes stand there.
TEST_F(DevicePreparation, ThePolarisationControllerGoesToItsCalibratedLinearSetPoint) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  TPolController* controller = DVAI()->System().GetMOU()->GetConfocalUnit()->GetPolController();
  ASSERT_NE(controller, nullptr);
  InitCalibrationFile((FData.Path() / "none").string() + "/");
  controller->Calib()->Reload();
  EXPECT_FALSE(frame->PreparePolarisation(0)) << "no calibration, nothing to move to";
  std::ofstream(FData.Path() / kCalibrationFileName)
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVCalibrationFile Version=\"1.0\">"
         "<Calibration Type='PolControllerPos'><Polarization Type='Linear'>"
         "<Setpoint Wavelength='-1' L4='1200' L2='3400'/></Polarization></Calibration></DVCalibrationFile>";
  InitCalibrationFile(FData.Path().string() + "/");
  controller->Calib()->Reload();
  ASSERT_FALSE(controller->Calib()->HasError());
  EXPECT_TRUE(frame->PreparePolarisation(0));
  const auto steps = [](const char* Field) {
    int32_t v = -1;
    EXPECT_EQ(DVDC_GetValueAsInt("PolController", Field, -1, v), 0);
    return v;
  };
  EXPECT_TRUE(FDispatch->Until([&] { return steps("StepsX") == 1200 && steps("StepsY") == 3400; }))
      << steps("StepsX") << " " << steps("StepsY");
  EXPECT_TRUE(FDispatch->Until([&] { return controller->GetCurrentPolarization() == ptLinear; }));
  EXPECT_FALSE(frame->PreparePolarisation(0)) << "already linear";
  FreeCalibrationFile();
  delete frame;
}

// An external laser in the arranger goes dark with the others: its input channel's shutter
// closes in the same transaction and its entry is switched off.
TEST_F(DevicePreparation, AnExternalLaserIsSwitchedOffByItsChannelsShutter) {
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
  FreeDVAI();
  InitDVAI();
  DVAI()->LoadConfig(Write(test::SampleWithExternalLaser()));
  ASSERT_NE(DVAI()->System().GetMOU(), nullptr) << DVAI()->System().LastErrorMsg();
  TCustomLaserContainer* ext = test::LinkExternalLaser(DVAI()->System(), 640);
  ASSERT_NE(ext, nullptr);
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  int32_t external = -1;
  for (int32_t i = 0; i < frame->SetupArranger->NumLasers(); ++i)
    if (frame->ArrangerExternalLaser(i) == ext->GetCustomLaser()) external = i;
  ASSERT_GE(external, 0) << "the external laser is the arranger's last line";
  EXPECT_EQ(frame->ArrangerLaserAssembly(external), nullptr);
  auto shutter = [] {
    int32_t open = -1;
    EXPECT_EQ(DVDC_GetValueAsBool("Shutters", "ExitPort", -1, open), 0);
    return open;
  };
  TShutter* channelShutter = ext->GetCustomLaser()->AuxCh()->GetShutter();
  ASSERT_NE(channelShutter, nullptr);
  channelShutter->GetState()->SetValue(TVariant(true), 0);
  ASSERT_TRUE(FDispatch->Until([&] { return shutter() != 0; })) << shutter();
  frame->SetupArranger->Lasers(external).SetIsOn(true);
  std::string text;
  EXPECT_TRUE(frame->EnableLasers(0, true, text)) << text;
  EXPECT_EQ(shutter(), 0);
  EXPECT_FALSE(frame->SetupArranger->Lasers(external).IsOn());
  EXPECT_FALSE(frame->SetupArranger->LasersSelected(external));
  EXPECT_TRUE(text.empty()) << text;
  delete frame;
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

// The customized mode's PIE laser mode goes to the laser driver past the automation fields: at
// the session's end it is held like their writes, and the start is told why.
TEST_F(DevicePreparation, AtTheSessionsEndTheCustomizedModesPIEModeIsNotWritten) {
  auto* frame = new TMeasCustomizedModeFrame(Host.get());
  frame->Construct();
  ASSERT_FALSE(frame->LaserList.empty());
  ASSERT_NE(frame->LaserList.front(), nullptr);
  TLaserHead* head = frame->LaserList.front()->GetLaserHead();
  ASSERT_TRUE(head != nullptr && head->GetLaserIntensity() != nullptr);
  const std::string device = head->GetLaserIntensity()->GetDBDeviceName();
  int32_t before = -1, after = -1;
  ASSERT_EQ(DVDC_GetValueAsInt(device, "Mode", -1, before), 0);
  {
    struct TRelease {
      ~TRelease() { ReleaseDeviceWritesHold(); }
    } release;
    HoldDeviceWritesForSessionEnd();
    std::string text;
    EXPECT_FALSE(frame->EnableLasers(0, before == 0, text));
    EXPECT_EQ(text, "Laser mode not set: the session ends");
  }
  ASSERT_EQ(DVDC_GetValueAsInt(device, "Mode", -1, after), 0);
  EXPECT_EQ(after, before);
  delete frame;
}

TEST_F(DevicePreparation, APreparationWithoutASuitableDichroicSaysSoAndStillRuns) {
  // A catalogue without the dichroics: no position reflects the dye's laser.
  std::ofstream(FData.Path() / kFilterListFileName)
      << std::string(kFilters).substr(
             0, std::string(kFilters).find("  <Filter type=\"beamsplitter\" name=\"Mirror\"")) +
             "</FilterList>";
  FreeFilterList();
  CreateFilterList(FData.Path().string() + "/");
  TLaserSelection selection;
  ASSERT_TRUE(selection.Init(&DVAI()->System(), GLasers()));
  StoreHeartbeatTime(MonotonicMs());
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  frame->SelectedEntries = {FDyes.FindByName("Four")};
  frame->PrepareDevicefromChromophores();
  EXPECT_EQ(LibraryFrequency(), 20000000) << "the rest of the preparation ran";
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_NE(Prompts[0].find(
                "Error select filters\r\nNo suitable major dichroic found for selected Laser combination."),
            std::string::npos)
      << Prompts[0];
  delete frame;
  while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
}

// The excitation-beam diameter goes to every input channel's iris at once; the focus knob shows
// the last iris's place in its range and moves until the irises, tube lens and pinhole settle.
TEST_F(DevicePreparation, TheBeamDiameterSetsEveryIrisAndTheFocusKnobFollows) {
  test::TMeasTestFrame* frame = test::MakeTestFrame(Host.get());
  TExcitationUnit* excitation = DVAI()->System().GetMOU()->GetExcitationUnit();
  ASSERT_NE(excitation, nullptr);
  std::vector<TIris*> irises;
  for (int32_t i = 0; i < excitation->GetInputChannelCount(); ++i)
    if (TIris* iris = excitation->GetInputChannelByIdx(i)->GetIris()) irises.push_back(iris);
  ASSERT_EQ(irises.size(), 2u);
  TPosition* last = irises.back()->GetPosition();
  ASSERT_NE(last, nullptr);
  const double minimum = last->MinValue(), maximum = last->MaxValue();
  ASSERT_LT(minimum, maximum);
  // The sample's irises open in whole steps.
  const double wanted = std::round(minimum + (maximum - minimum) / 3);
  const double g = (wanted - minimum) / (maximum - minimum);
  frame->VarPSF->SetValue(wanted);
  frame->VarPSFApply(frame->VarPSF);
  EXPECT_NEAR(frame->EditFocus->Position(), 1 - g, 1e-3);
  EXPECT_TRUE(frame->EditFocus->Moving());
  EXPECT_TRUE(frame->IrisTimer->isActive());
  EXPECT_FALSE(frame->FDisableFocusPosEvent);
  for (TIris* iris : irises) {
    const std::string device = iris->GetDBDeviceName();
    EXPECT_TRUE(FDispatch->Until([&] {
      int32_t v = -1;
      return DVDC_GetValueAsInt(device, "Position", -1, v) == 0 && v == wanted;
    })) << device;
  }
  // Once every field is current the knob stops showing movement.
  ASSERT_TRUE(FDispatch->Until([&] {
    QCoreApplication::processEvents();
    return !frame->EditFocus->Moving();
  }));
  EXPECT_FALSE(frame->IrisTimer->isActive());
  // While the frame itself moves the knob, an apply is ignored.
  frame->FDisableFocusPosEvent = true;
  frame->VarPSF->SetValue(maximum);
  frame->VarPSFApply(frame->VarPSF);
  EXPECT_FALSE(frame->IrisTimer->isActive());
  frame->FDisableFocusPosEvent = false;
  delete frame;
}

// The preparation as the simulated instrument ships: its own filter catalogue, laser heads and
// dye library, each dye chosen in the program's dye chooser with real clicks.
class ShippedDyePreparation : public DevicePreparation {
 protected:
  void InstallCatalogues() override {
    for (const char* name : {kFilterListFileName, kChromophoreListFileName, kLaserHeadListFileName})
      std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / name, FData.Path() / name);
    CreateLaserHeadList(FData.Path().string() + "/");
  }
  // The instrument's lasers, the program's dye chooser and a frame that opens it.
  void OpenChooser() {
    Selection = std::make_unique<TLaserSelection>();
    ASSERT_TRUE(Selection->Init(&DVAI()->System(), GLasers()));
    StoreHeartbeatTime(MonotonicMs());
    Chooser = std::make_unique<TChromoForm>(DyeInstrumentOf(&DVAI()->System()),
                                            (FData.Path() / kChromophoreListFileName).string());
    SetMeasChromoForm(Chooser.get());
    Frame = test::MakeTestFrame(Host.get());
  }
  void TearDown() override {
    delete Frame;
    SetMeasChromoForm(nullptr);
    Chooser.reset();
    while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
    Selection.reset();
    DevicePreparation::TearDown();
  }
  // "Show List", the dye's row and OK, each a click; false when the chooser does not offer it.
  // The preparation that follows shows no message.
  bool Choose(const char* Dye) {
    const int row = static_cast<int>(test::RowTexts(*Chooser->ChromoSources).indexOf(Dye));
    if (row < 0) return false;
    test::WhenModalShown([&](QWidget*) {
      test::ClickRow(*Chooser->ChromoSources, row);
      QTest::mouseClick(Chooser->OKButton, Qt::LeftButton);
    });
    QTest::mouseClick(Frame->ChromophoreList, Qt::LeftButton);
    for (const std::string& p : Prompts) ADD_FAILURE() << p;
    Prompts.clear();
    return true;
  }
  // The channel is recorded by one detector, whose range passes the emission.
  void ExpectOneDetectorSees(TAnalysisChannel& Channel, int32_t Emission) {
    int recording = 0;
    for (int32_t j = 0; j < Frame->SetupArranger->NumDetectors(); ++j) {
      if (!Channel.DetectorActive(j)) continue;
      ++recording;
      const TDetectorSettings& detector = Frame->SetupArranger->Detectors(j);
      EXPECT_LE(detector.EmissionLower(), Emission) << "detector " << j + 1;
      EXPECT_GE(detector.EmissionUpper(), Emission) << "detector " << j + 1;
    }
    EXPECT_EQ(recording, 1);
  }

  std::unique_ptr<TLaserSelection> Selection;
  std::unique_ptr<TChromoForm> Chooser;
  test::TMeasTestFrame* Frame = nullptr;
};

// Each dye is excited by its laser, and the detector that records it sees its emission through
// every wheel of the path: its own filter, the beam splitters and the common emission wheel,
// which opens, and the splitter in front of the detector array, which sends the light to the
// point detectors even when an array run left it at the array.
TEST_F(ShippedDyePreparation, EachDyeIsRecordedThroughAPathThatPassesItsEmission) {
  ASSERT_NO_FATAL_FAILURE(OpenChooser());
  const struct {
    const char* Dye;
    int32_t Laser;     // nm
    int32_t Emission;  // nm
  } cases[] = {{"Alexa 488", 485, 519}, {"Alexa 568", 561, 603}, {"Atto 655", 640, 684}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dye);
    int32_t request = 0;
    ASSERT_EQ(DVDC_SetValueAsInt("Beamsplitter1234_56", "Position", -1, 2, 0, request), 0);  // "ISM"
    ASSERT_TRUE(FDispatch->Until([] {
      int32_t p = -1;
      return DVDC_GetValueAsInt("Beamsplitter1234_56", "Position", -1, p) == 0 && p == 2;
    }));
    Frame->SetSelectedChromophores({});
    if (!Choose(c.Dye)) {
      ADD_FAILURE() << "the chooser does not offer it";
      continue;
    }
    ASSERT_EQ(Frame->SelectedEntries.size(), 1u);
    for (int32_t i = 0; i < Frame->SetupArranger->NumLasers(); ++i) {
      TLaserAssembly* assembly = Frame->ArrangerLaserAssembly(i);
      EXPECT_EQ(Frame->SetupArranger->LasersSelected(i),
                assembly != nullptr && assembly->Wavelength(wtNominal) == c.Laser)
          << i;
    }
    ASSERT_EQ(Frame->SetupArranger->NumAnalysisChannels(), 1);
    ExpectOneDetectorSees(Frame->SetupArranger->AnalysisChannels(0), c.Emission);
    std::string emission, split;
    int32_t position = -1;
    ASSERT_EQ(DVDC_GetValueAsInt("FilterWheelEmission", "Position", -1, position), 0);
    ASSERT_EQ(DVDC_GetValueAsString("FilterWheelEmission", "FilterNames", position, emission), 0);
    EXPECT_EQ(emission, "Empty");
    ASSERT_EQ(DVDC_GetValueAsInt("Beamsplitter1234_56", "Position", -1, position), 0);
    ASSERT_EQ(DVDC_GetValueAsString("Beamsplitter1234_56", "FilterNames", position, split), 0);
    EXPECT_EQ(split, "1-4");
  }
}

// A shipped FRET pair, chosen with real clicks, gives the three channels of the FRET types: the
// donor and the FRET light under the donor's laser, the acceptor under its own, each recorded by
// one detector that sees its emission.
TEST_F(ShippedDyePreparation, AShippedFRETPairGivesDonorFRETAndAcceptorChannels) {
  ASSERT_NO_FATAL_FAILURE(OpenChooser());
  ASSERT_TRUE(Choose("Alexa 488-Alexa 568")) << "the chooser does not offer the pair";
  ASSERT_EQ(Frame->SelectedEntries.size(), 1u);
  ASSERT_EQ(Frame->SetupArranger->NumAnalysisChannels(), 3);
  const int32_t emissions[] = {519, 603, 603};  // nm: donor, FRET, acceptor
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ExpectOneDetectorSees(Frame->SetupArranger->AnalysisChannels(k), emissions[k]);
  }
  for (int32_t i = 0; i < Frame->SetupArranger->NumLasers(); ++i) {
    TLaserAssembly* assembly = Frame->ArrangerLaserAssembly(i);
    const int32_t wl = assembly != nullptr ? assembly->Wavelength(wtNominal) : 0;
    EXPECT_EQ(Frame->SetupArranger->LasersSelected(i), wl == 485 || wl == 561) << wl;
  }
}

}  // namespace
}  // namespace vsk
