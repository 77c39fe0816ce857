// The ISM-FLIM frame on the simulated instrument: the reassignment vectors of the store, under
// the keys of the instrument's array lens and objective, become the images' and the per-pixel
// writer's shifts, and each analysis channel gets its reassigned and its sum image.
#include <gtest/gtest.h>

// Before the message boxes' names, which its message types share.
#include "tests/instrument/system/SystemFixture.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "calibration/ISMDefaultReassignment.h"
#include "calibration/ISMLensSelection.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "devices/Zvlib.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/ExDetModel.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "libs/simbench/SimBench.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveImageHistograms.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/MeasISMFrame.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace test {
// The first result of the catalog the FLIM window takes, loaded into a shown window; the window
// is saved under that name where VSK_SAVE_RENDERS points.
bool ReopensInFLIMWindow(TVMRCatalog& Catalog, const std::string& RenderName);
}  // namespace test
namespace {

namespace fs = std::filesystem;

// The frame with its run steps in reach.
class TTestISMFrame : public TMeasISMFrame {
 public:
  using TMeasISMFrame::SetImageAnalyses;
  using TMeasISMFrame::TMeasISMFrame;
};

// The vectors under the instrument's objective and the frame's array lens, for every polarisation
// word, as the factory's set of the galvo scanner.
void FillISMStore(TMeasISMFrame& Frame, const TReassignmentVector& Vectors) {
  TGRX23ArrayAssembly* array = nullptr;
  for (TDetectorAssembly* a : Frame.DetectorList)
    if ((array = dynamic_cast<TGRX23ArrayAssembly*>(a)) != nullptr) break;
  ASSERT_NE(array, nullptr);
  ASSERT_NE(array->GetISMLens(), nullptr);
  const std::string lens = array->GetISMLens()->GetCurrentPositionString();
  TObjective* objective = DVAI()->System().GetMicBody()->GetObjective();
  ASSERT_NE(objective, nullptr);
  const std::string name = objective->GetCurrentPositionString();
  ASSERT_FALSE(lens.empty());
  ASSERT_FALSE(name.empty());
  for (const char* pol : {"Linear", "Circular", "Undefined"})
    ASSERT_TRUE(ISMDefaultReassignment().SetReassignment(name, lens, pol, 0, Vectors, true));
}

// The program's instrument object made by each test, and a data folder of its own with an empty
// store of reassignment vectors, which the tests fill.
class ISMInstrumentTest : public test::SystemTest {
 protected:
  void SetUp() override {
    test::SystemTest::SetUp();
    FDVAI.reset();
    test::CreateSampleLaserHeadList(FData);
    FDataEnv.emplace("VESKARON_DATA", (FData.Path().string() + "/").c_str());
    ClearDataFolderCache();
    std::ofstream(FData.Path() / kDefaultRAVectorsFile)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><RAVectors/>";
    ResetISMDefaultReassignment();
    // The motorized lens's calibrations, which scale the vectors, from the settings file that the
    // simulated instrument brings, installed as the program's start installs them.
    fs::copy_file(fs::path(VSK_BIN_DIR) / kGRX23SettingsFileName, FData.Path() / kGRX23SettingsFileName);
    InstallGRX23Settings();
  }
  void TearDown() override {
    FreeDVAI();
    GISMLensCalibrationsFactory = nullptr;
    ResetISMDefaultReassignment();
    FDataEnv.reset();
    ClearDataFolderCache();
    test::SystemTest::TearDown();
  }

  test::TempFolder FData;
  std::optional<test::ScopedEnv> FDataEnv;
};

// On the sample instrument: the array assembly, the objective and the lens give the keys of the
// store, which the test fills; a 20 nm pixel turns the vectors into shifts.
class MeasISMFrameOnInstrument : public ISMInstrumentTest {
 protected:
  void SetUp() override {
    ISMInstrumentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    InitDVAI();
    DVAI()->LoadConfig(test::SampleConfigPath());
    ASSERT_FALSE(DVAI()->System().HasError()) << DVAI()->System().LastErrorMsg();
    auto scanner = std::make_unique<test::TMeasTestScanner>();
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    SetCurrentScanner(Scanner);
    TScanParameter& p = Scanner->ScanParameter();
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.FastLength = p.SlowLength = 256 * 20e-9f;
    p.FastPixels = p.SlowPixels = 256;
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Frame = new TTestISMFrame(Host.get());
    Frame->Construct();
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
  }
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    delete Frame;
    CurrentMeasurement.reset();
    Writer.reset();
    Host.reset();
    SetCurrentScanner(nullptr);
    SetGalvoScanner(nullptr);
    ISMInstrumentTest::TearDown();
  }
  void FillStore(const TReassignmentVector& Vectors) {
    ASSERT_NO_FATAL_FAILURE(FillISMStore(*Frame, Vectors));
  }
  void StartWriter() {
    Writer = std::make_unique<TSDVRWriterAnalysis>((FData.Path() / "RawImage.sdvr").string());
    CurrentMeasurement = std::make_unique<TMeasurement>();
    CurrentMeasurement->SetSDVRWriter(Writer.get());
  }

  test::TMeasTestScanner* Scanner = nullptr;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TTestISMFrame* Frame = nullptr;
  std::unique_ptr<TSDVRWriterAnalysis> Writer;
};

TEST_F(MeasISMFrameOnInstrument, TheStoresVectorsBecomeTheImagesAndTheWritersShifts) {
  TReassignmentVector vectors{};
  vectors[0] = {65, -31};
  vectors[11] = {0, 0};
  vectors[22] = {-30, 50};
  ASSERT_NO_FATAL_FAILURE(FillStore(vectors));
  TReassignmentVector found{};
  ASSERT_TRUE(Frame->GetISMCalibration(found));
  EXPECT_EQ(found[0], vectors[0]);
  StartWriter();
  Writer->AddFastAnalysis();
  TLiveFastFLIMImage image;
  ASSERT_TRUE(Frame->SetRAVectorToFastAnalysis(0, &image));
  EXPECT_TRUE(image.WithReassignment());
  EXPECT_NEAR(image.ReassignmentVector()[0].X, 3.25, 1e-5);
  EXPECT_NEAR(image.ReassignmentVector()[0].Y, -1.55, 1e-5);
  const TReassignmentTable& table = Writer->FastAnalysis()[0].ReassignmentTable;
  EXPECT_EQ(table[0].X, 3);
  EXPECT_EQ(table[0].Y, -2);
  EXPECT_EQ(table[22].X, -2);  // -1.5
  EXPECT_EQ(table[22].Y, 2);   // 2.5
  // Another scan direction applies none.
  Overview->SetImageScanDirection(1);
  TLiveFastFLIMImage other;
  EXPECT_FALSE(Frame->SetRAVectorToFastAnalysis(0, &other));
  EXPECT_FALSE(other.WithReassignment());
}

// The sample's motorized lens starts at its calibrated default position with the polarisation
// controller "Free", for which the lens has no scale factors: there the vectors stand unscaled;
// off it they would need the scale factors, and no vectors are given.
TEST_F(MeasISMFrameOnInstrument, TheMotorizedLensGivesTheVectorsUnscaledAtItsDefaultPosition) {
  auto* lens = dynamic_cast<TISMMotorizedLens*>(GetGRX23ArrayAssembly(&DVAI()->System())->GetISMLens());
  ASSERT_NE(lens, nullptr);
  TPolController* controller = DVAI()->System().GetMOU()->GetConfocalUnit()->GetPolController();
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->GetCurrentPolarization(), ptUndefined);
  TReassignmentVector vectors{};
  vectors[0] = {65, -31};
  vectors[22] = {-30, 50};
  ASSERT_NO_FATAL_FAILURE(FillStore(vectors));
  const struct {
    double Motor;
    bool Found;
  } cases[] = {{5.0, true}, {6.0, false}, {5.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Motor);
    lens->GetMotorPosition()->SetValue(TVariant(c.Motor), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          CheckForDVDCMessages();
          const TVariant v = lens->GetMotorPosition()->GetValue(-1);
          return std::holds_alternative<double>(v) && std::get<double>(v) == c.Motor;
        },
        600000));
    TReassignmentVector found{};
    found[0] = {1, 1};
    EXPECT_EQ(Frame->GetISMCalibration(found), c.Found);
    if (c.Found) {
      EXPECT_EQ(found, vectors);
    }
  }
}

TEST_F(MeasISMFrameOnInstrument, EachChannelGetsAReassignedAndASumImage) {
  TReassignmentVector vectors{};
  vectors[0] = {65, -31};
  ASSERT_NO_FATAL_FAILURE(FillStore(vectors));
  TExDetArranger& a = *Frame->SetupArranger;
  if (a.NumLasers() == 0) a.SetNumLasers(1);
  a.Lasers(0).SetIsOn(true);
  a.SetNumAnalysisChannels(1);
  TAnalysisChannel& c = a.AnalysisChannels(0);
  c.SetName("Dye");
  c.SetPIEIndex(0);
  c.SetTCSPCChnlActive(0, true);
  StartWriter();
  Frame->SetImageAnalyses();
  ASSERT_EQ(Writer->NumFastAnalysis(), 2);
  const TFastAnalysis& sum = Writer->FastAnalysis()[0];
  const TFastAnalysis& reassigned = Writer->FastAnalysis()[1];
  EXPECT_FALSE(sum.WithReAssignment);
  EXPECT_TRUE(reassigned.WithReAssignment);
  EXPECT_EQ(reassigned.Channels, sum.Channels);
  EXPECT_EQ(reassigned.ReassignmentTable[0].X, 3);
  EXPECT_EQ(reassigned.ReassignmentTable[0].Y, -2);
  EXPECT_EQ(reassigned.ISMChannel[0], -1) << "logical channel 0 is no element";
  std::vector<std::string> names;
  for (TLiveViewBase* v : Overview->ListedLiveViews()) names.push_back(v->Name());
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"Dye ISM-FLIM", "Dye FLIM [Sum]", "Dye LT Histogram", "Time Traces"}));
  auto* ism = dynamic_cast<TLiveFastFLIMImage*>(Overview->ListedLiveViews()[0]);
  auto* plain = dynamic_cast<TLiveFastFLIMImage*>(Overview->ListedLiveViews()[1]);
  auto* histogram = dynamic_cast<TImgHistoLiveView*>(Overview->ListedLiveViews()[2]);
  ASSERT_NE(ism, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(histogram, nullptr);
  EXPECT_EQ(ism->FastAnalysisIdx(), 1);
  EXPECT_TRUE(ism->WithReassignment());
  EXPECT_NEAR(ism->ReassignmentVector()[0].X, 3.25, 1e-5);
  EXPECT_EQ(plain->FastAnalysisIdx(), 0);
  EXPECT_FALSE(plain->WithReassignment());
  EXPECT_EQ(histogram->FastAnalysisIdx(), 1);
}

// The customized mode looks the vectors up as the ISM frame does, from the factory's sets: a user
// set of the same keys is the ISM frame's alone.
TEST_F(MeasISMFrameOnInstrument, TheCustomizedModeReassignsWithTheStoresFactoryVectors) {
  TReassignmentVector factory{};
  factory[0] = {65, -31};
  factory[22] = {-30, 50};
  ASSERT_NO_FATAL_FAILURE(FillStore(factory));
  TReassignmentVector user = factory;
  user[0] = {-45, 10};
  TObjective* objective = DVAI()->System().GetMicBody()->GetObjective();
  const std::string lens = GetGRX23ArrayAssembly(&DVAI()->System())->GetISMLens()->GetCurrentPositionString();
  for (const char* pol : {"Linear", "Circular", "Undefined"})
    ASSERT_TRUE(ISMDefaultReassignment().SetReassignment(objective->GetCurrentPositionString(), lens, pol, 0,
                                                         user, false));

  auto* custom = new TMeasCustomizedModeFrame(Host.get());
  custom->Construct();
  custom->SetOverViewPanel(Overview);
  std::array<std::array<float, 2>, 23> found{};
  ASSERT_TRUE(custom->GetISMCalibration(found));
  EXPECT_EQ(found[0], (std::array<float, 2>{65, -31}));
  EXPECT_EQ(found[22], (std::array<float, 2>{-30, 50}));
  TReassignmentVector ism{};
  ASSERT_TRUE(Frame->GetISMCalibration(ism));
  EXPECT_EQ(ism[0], user[0]) << "the ISM frame prefers the user's";
  // A run's image of 20 nm pixels gets the shifts in pixels.
  StartWriter();
  Writer->AddFastAnalysis();
  TLiveFastFLIMImage image;
  ASSERT_TRUE(custom->SetRAVectorToFastAnalysis(0, &image));
  EXPECT_TRUE(image.WithReassignment());
  EXPECT_NEAR(image.ReassignmentVector()[0].X, 3.25, 1e-5);
  EXPECT_EQ(Writer->FastAnalysis()[0].ReassignmentTable[0].X, 3);
  EXPECT_EQ(Writer->FastAnalysis()[0].ReassignmentTable[0].Y, -2);
  delete custom;
  SetActiveMeasFrame(Frame);
}

// A whole ISM-FLIM run on the simulated instrument with its detector array: the sample
// instrument's ISM group (its motorized lens at its calibrated default position, so that the
// vectors are not scaled) on the real library, the simulated unit with the array cabled from
// input 8 and its photons from the bench, the Tovasel scanner on the simulated DAQmx, the store holding the
// bench's planted shifts. Started as the user does, answered as the user does, stored, and
// reopened in the FLIM window.
class MeasISMRun : public ISMInstrumentTest {
 protected:
  void SetUp() override {
    ISMInstrumentTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartUnit());

    const std::string bus = Write(test::SampleCanBusWithISM(FSplitterStart), "DVDevice.cansim");
    FCanBus.emplace("VESKARON_CAN_SIMULATION", bus.c_str());
    FRack.emplace("VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
    ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl());
    // The program's start-up hands the bus master's heartbeat to the device-message thread; this
    // fixture runs no message thread, so it beats for the bus from before the instrument starts.
    // Without it the keep-alive's first round, a second after the start, takes the bus for lost
    // and switches the lasers off, which lands in the middle of the run.
    StoreHeartbeatTime(MonotonicMs());
    FHeartbeat.setInterval(static_cast<int>(kKeepAliveRoundMs));
    QObject::connect(&FHeartbeat, &QTimer::timeout, [] { StoreHeartbeatTime(MonotonicMs()); });
    FHeartbeat.start();
    InitDVAI();
    DVAI()->LoadConfig(test::SampleConfigPath());
    ASSERT_FALSE(DVAI()->System().HasError()) << DVAI()->System().LastErrorMsg();

    InstallSDVRWriter();
    // As at the program's start: no scanner of an earlier image (an earlier test's, freed since),
    // so that opening the frame switches the beam path to the galvo scanner.
    LastImageScanner = nullptr;
    // The program-wide lasers are the instrument's alone, none an earlier test's frame added.
    while (GLasers().NumLasers() > 0) GLasers().DeleteLast();
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText("[species dye]\nbrightness_cps = 4e6\ndecay = 2.5\n[region spot]\n"
                                      "shape = rect -100 -100 100 100\nspecies = dye\n",
                                      error, sizeof error),
              0)
        << error;
    FDAQ.SetTimeScale(1.0);
    test::ResetBenchLightPath();
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, T3)) << device->LastError();
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery(test::QuietInterlock);
    SetCatalogWriting(true);

    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(FRuns.Path().string());
    const double selection[4] = {-5e-6, -5e-6, 10e-6, 10e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Frame = new TTestISMFrame(Host.get());
    Frame->Construct();
    Frame->MeasTimer->setInterval(100);
    Frame->setGeometry(Host->rect());
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
    Frame->OpenMeasurementGUI();
    Frame->ScannerChanged();
    Frame->show();
    Frame->SizeButtonClick(Frame->Size64);
    Frame->ImgGUIHdr->SetBarPosition(10);
    Frame->UseFrameLimit->setChecked(true);
    Frame->FrameLimitEdit->SetValue(1);
    ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
    if (auto* online = dynamic_cast<TOnlineConfigSMIWin*>(Frame->OnlineConfigFLIMWin))
      online->DoTCSPCFitting->SetIsChecked(false);
  }
  void TearDown() override {
    if (Frame != nullptr && Frame->IsMeasurementRunning()) {
      QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
      WaitForIdle();
    }
    if (Frame != nullptr) Frame->CloseMeasurementGUI();
    SetActiveMeasFrame(nullptr);
    delete Frame;
    Host.reset();
    ReleaseCurrentMeasurement();
    SetLiveScanner(nullptr);
    SetLiveTCSPC(nullptr);
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    SimBench_SetArray(-1, 0, 400, 800);
    ZV_CloseAllDevices();
    FreeZVLib();
    ISMInstrumentTest::TearDown();
    FHeartbeat.stop();
    ResetHeartbeatTime();
  }
  // The simulated unit afresh, with the array's inputs.
  void StartUnit() {
    const std::string config = "lock_dir = " + FData.Path().string() +
                               "\nidle_wait_ms = 5\ncalendar_start = 1767225600\nseed = 3\n" +
                               test::ZvSimUnitWithArray();
    const std::string file = (FData.Path() / "sim.conf").string();
    std::ofstream(file) << config;
    const std::string stub = std::string(VSK_BIN_DIR) + "/ZvSimUnit.so";
    ::setenv("VESKARON_ZVLIB_STUB", stub.c_str(), 1);
    ::setenv("VESKARON_ZVSIM_CONFIG", file.c_str(), 1);
    LoadZVLibFrom(std::filesystem::path(VSK_BIN_DIR) / "ZVLib64.so");
    ASSERT_TRUE(ZVLibImportOK()) << ZVLibLoadProblem();
    std::string error;
    FSimUnit = DynamicLibrary::Open(stub, &error);
    ASSERT_TRUE(FSimUnit) << error;
    int (*reset)(const char*) = nullptr;
    const EntryPoint table[] = {Entry("ZvSim_Reset", reset)};
    ASSERT_TRUE(BindEntryPoints(*FSimUnit, table, &error)) << error;
    std::string serial;
    ZV_OpenDevice(7, serial);
    ZV_CloseAllDevices();
    ASSERT_EQ(reset(config.c_str()), 0);
  }
  bool WaitForIdle(int Ms = 600000) {
    return QTest::qWaitFor([&] { return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive(); },
                           Ms);
  }
  // The analysis channel on laser 0 with every element of the array.
  int32_t ArrayChannel() {
    TExDetArranger& a = *Frame->SetupArranger;
    int32_t array = -1;
    for (int32_t d = 0; d < a.NumDetectors() && array < 0; ++d)
      if (a.Detectors(d).IsArray()) array = d;
    if (array < 0) return -1;
    if (a.NumLasers() == 0) a.SetNumLasers(1);
    a.Lasers(0).SetIsOn(true);
    a.SetNumAnalysisChannels(1);
    TAnalysisChannel& c = a.AnalysisChannels(0);
    c.SetName("GRX");
    c.SetPIEIndex(0);
    c.SetDetectorActive(array, true);
    const int32_t first = a.Detectors(array).FirstTCSPCChnlIdx();
    for (int32_t i = first; i < first + kISMDetectorCount; ++i) c.SetTCSPCChnlActive(i, true);
    return first;
  }

  // The laser on, as the fluorophore's preparation leaves it; the driver takes the writes on its
  // own thread and tells the bench. Then the bench's light path and detection as they start,
  // whatever earlier tests left there.
  void SwitchTheLaserOn() {
    ASSERT_FALSE(Frame->LaserList.empty());
    TLaserHead* head = Frame->LaserList.front()->GetLaserHead();
    ASSERT_TRUE(head != nullptr && head->GetLaserEnabled() != nullptr &&
                head->GetLaserIntensity() != nullptr);
    head->GetLaserIntensity()->SetValue(TVariant(100.0), 0);
    head->GetLaserEnabled()->SetValue(TVariant(true), 0);
    int32_t on = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return DVDC_GetValueAsBool("Morvi2", head->GetLaserEnabled()->FieldName(), -1, on) == 0 && on != 0;
        },
        600000));
    // The field reads on before the driver took the intensity too: until then its laser is dark.
    ASSERT_TRUE(QTest::qWaitFor([] { return SimBench_LaserEmits(0) != 0; }, 600000));
    test::ResetBenchLightPath();
    SimBench_SetCalibMirror(0);
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SimBench_SetArrayOptics(160, 0.6, 0.08, 0, 0);
  }
  // The second analysis channel, "Point", on the point detector of unit input 0; its detector
  // index in the arranger, -1 when there is none.
  int32_t PointChannel() {
    TExDetArranger& a = *Frame->SetupArranger;
    int32_t point = -1;
    for (int32_t d = 0; d < a.NumDetectors() && point < 0; ++d)
      if (!a.Detectors(d).IsArray() && a.Detectors(d).FirstTCSPCChnlIdx() == 0) point = d;
    if (point < 0) return -1;
    a.SetNumAnalysisChannels(2);
    TAnalysisChannel& c = a.AnalysisChannels(1);
    c.SetName("Point");
    c.SetPIEIndex(0);
    c.SetDetectorActive(point, true);
    c.SetTCSPCChnlActive(0, true);
    return point;
  }
  // Where the array's beam splitter starts ("ISM": all light on the array).
  int32_t FSplitterStart = 2;
  QTimer FHeartbeat;
  test::TempFolder FRuns;
  std::unique_ptr<DynamicLibrary> FSimUnit;
  test::SimulatedDAQmx FDAQ;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TTestISMFrame* Frame = nullptr;
  std::vector<TPromptRequest> Asked;
  // The lens of the galvo instrument is not the recommended one: the user goes on anyway.
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Asked.push_back(r);
    return ModalResultOf(r.Buttons & mbIgnore ? mbIgnore : r.Buttons & mbYes ? mbYes : mbOK);
  }};
};

// The brightest pixel of the run's frame with the laser on throughout: 30 to 40 counts on the bench's
// dye; a laser that went dark early in the frame leaves a few.
constexpr int64_t kLitFrameCounts = 15;

TEST_F(MeasISMRun, AnImageOfTheArrayIsReassignedStoredAndReopensInTheFLIMWindow) {
#if defined(__SANITIZE_THREAD__)
  // Under the thread sanitizer the laser driver's simulated head does not report itself on within
  // the wait (no race is reported; the frame's own tests run there).
  GTEST_SKIP() << "the slowed laser driver";
#endif
  ASSERT_EQ(ArrayChannel(), test::kISMArrayFirstInput);
  TReassignmentVector planted{};
  for (int32_t e = 0; e < kISMDetectorCount; ++e) {
    double x = 0, y = 0, share = 0;
    ASSERT_EQ(SimBench_ArrayElement(e + 1, &x, &y, &share), 0);
    planted[static_cast<size_t>(e)] = {static_cast<float>(x * 1000), static_cast<float>(y * 1000)};
  }
  ASSERT_NE(planted[0], TPointF{}) << "the outer elements see shifted";
  ASSERT_NO_FATAL_FAILURE(FillISMStore(*Frame, planted));
  ASSERT_NO_FATAL_FAILURE(SwitchTheLaserOn());

  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Asked.empty() ? "" : Asked.back().Text.toStdString());
  EXPECT_FALSE(Frame->ChooseOptimizedRes->isEnabled());
  auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter());
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->NumFastAnalysis(), 2);
  const TFastAnalysis& reassigned = writer->FastAnalysis()[1];
  EXPECT_FALSE(writer->FastAnalysis()[0].WithReAssignment);
  EXPECT_TRUE(reassigned.WithReAssignment);
  // Each element's logical channel feeds its own table entry.
  std::vector<int32_t> elements;
  for (int8_t e : reassigned.ISMChannel)
    if (e >= 0) elements.push_back(e);
  std::sort(elements.begin(), elements.end());
  ASSERT_EQ(elements.size(), static_cast<size_t>(kISMDetectorCount));
  EXPECT_EQ(elements.front(), 0);
  EXPECT_EQ(elements.back(), kISMDetectorCount - 1);
  // One count-rate trace of all elements and one of the centre element; one summed decay.
  std::map<std::string, std::vector<std::string>> curves;
  for (TLiveViewBase* v : Overview->ListedLiveViews())
    for (int32_t i = 0; i < v->GetNumCurves4Py(); ++i) curves[v->Name()].push_back(v->GetCurveName4Py(i));
  EXPECT_EQ(curves["Time Traces"], (std::vector<std::string>{"GRX [sum]", "GRX [center]"}));
  EXPECT_EQ(curves["TCSPC"], (std::vector<std::string>{"GRX"}));
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(Frame->ChooseOptimizedRes->isEnabled());
  // Nothing switches the laser on again during a run: on now, it lit the whole frame.
  EXPECT_NE(SimBench_LaserEmits(0), 0) << "the laser went dark during the run";
  EXPECT_GE(writer->MaxCountsPerPixel(), kLitFrameCounts) << "the array's photons reach the pixels";

  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(FRuns.Path()))
    if (e.is_directory()) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("ISM_", 0), 0u) << folders[0];
  EXPECT_TRUE(fs::exists(folders[0] / "RawImage.sdvr"));
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  std::vector<std::string> names;
  TVMROnlineFastFLIM* ism = nullptr;
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    auto* result = dynamic_cast<TVMROnlineFastFLIM*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID()));
    if (result == nullptr) continue;
    names.push_back(result->Name());
    if (result->GetIsReassignedImage()) ism = result;
    EXPECT_NE(result->GetIntensity(), nullptr) << result->Name();
  }
  EXPECT_EQ(names.size(), 2u) << "the reassigned and the sum image";
  ASSERT_NE(ism, nullptr);
  EXPECT_NE(ism->Name().find("GRX ISM-FLIM"), std::string::npos) << ism->Name();
  // The live lifetime image of the reassigned photons: the dye's 2.5 ns in its lit pixels.
  {
    TSingleMatrix counts, seconds;
    ASSERT_TRUE(ism->GetIntensity() != nullptr && ism->GetIntensity()->GetFrame(counts, 0));
    ASSERT_TRUE(ism->GetFastLT() != nullptr && ism->GetFastLT()->GetFrame(seconds, 0));
    std::vector<double> lit;
    for (size_t x = 0; x < counts.size() && x < seconds.size(); ++x)
      for (size_t y = 0; y < counts[x].size() && y < seconds[x].size(); ++y)
        if (counts[x][y] >= kLitFrameCounts) lit.push_back(seconds[x][y] * 1e9);
    ASSERT_GT(lit.size(), 100u);
    std::nth_element(lit.begin(), lit.begin() + static_cast<ptrdiff_t>(lit.size() / 2), lit.end());
    EXPECT_NEAR(lit[lit.size() / 2], 2.5, 0.25) << "median of the live image's " << lit.size() << " lit pixels";
  }
  const TScanParameter& p = GalvoScanner()->ScanParameter();
  const double pixelNm = p.FastLength / p.FastPixels * 1e9;
  EXPECT_NEAR(ism->GetReassignVector()[0].X, planted[0].X / pixelNm, 1e-4);
  EXPECT_NEAR(ism->GetReassignVector()[0].Y, planted[0].Y / pixelNm, 1e-4);
  EXPECT_TRUE(test::ReopensInFLIMWindow(*catalog, "ism_run_flim.png"));
  if (const char* dir = std::getenv("VSK_SAVE_RENDERS"))
    Frame->grab().save(QString::fromStdString(std::string(dir) + "/ism_run_frame.png"));
  ForgetVMRCatalog(catalog);
}

// The same run on the sample instrument's beam splitter at "50/50": the bench sends half the
// light to the array and half to the point detector, and each channel's images get photons
// (with the splitter at "ISM", as the run above has it, the point detector gets none).
class MeasISMRunSplit : public MeasISMRun {
 protected:
  MeasISMRunSplit() { FSplitterStart = 3; }
};

// The photons of a result's intensity image.
double IntensitySum(TVMROnlineFastFLIM& Result) {
  TVMRIntensityImage* intensity = Result.GetIntensity();
  if (intensity == nullptr) return -1;
  double sum = 0;
  for (int64_t b = 0; b < intensity->BlockCount(); ++b) {
    int32_t length = 0;
    const double* values = intensity->GetPixelBlock(static_cast<int32_t>(b), length);
    for (int32_t i = 0; values != nullptr && i < length; ++i) sum += values[i];
  }
  return sum;
}

TEST_F(MeasISMRunSplit, TheSplitterLightsTheArrayAndThePointDetector) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the slowed laser driver";
#endif
  ASSERT_EQ(ArrayChannel(), test::kISMArrayFirstInput);
  ASSERT_GE(PointChannel(), 0);
  int32_t splitter = 0;
  ASSERT_EQ(DVDC_GetValueAsInt("Beamsplitter1234_56", "Position", -1, splitter), 0);
  EXPECT_EQ(splitter, 3);
  TReassignmentVector none{};
  ASSERT_NO_FATAL_FAILURE(FillISMStore(*Frame, none));
  ASSERT_NO_FATAL_FAILURE(SwitchTheLaserOn());

  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Asked.empty() ? "" : Asked.back().Text.toStdString());
  ASSERT_TRUE(WaitForIdle());
  EXPECT_NE(SimBench_LaserEmits(0), 0) << "the laser went dark during the run";

  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(FRuns.Path()))
    if (e.is_directory()) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  std::map<std::string, double> photons;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (auto* result = dynamic_cast<TVMROnlineFastFLIM*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID())))
      photons[result->Name()] = IntensitySum(*result);
  ForgetVMRCatalog(catalog);
  double array = 0, point = 0;
  for (const auto& [name, sum] : photons) {
    if (name.rfind("GRX", 0) == 0) array = std::max(array, sum);
    if (name.rfind("Point", 0) == 0) point = std::max(point, sum);
  }
  EXPECT_GT(array, 0) << "the array's photons";
  EXPECT_GT(point, 0) << "the point detector's photons";
  // (How much each gets is the bench's to test: the run's length on the bench varies.)
}

}  // namespace
}  // namespace vsk
