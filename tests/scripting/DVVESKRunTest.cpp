// A whole image run of the customized mode started, watched and read by a script, on the simulated
// instrument (the TCSPC library's simulated unit, the simulated DAQmx scan box and the simulated
// bench with a planted dye). The test runs in a process of its own.
#include <QTest>

#include <filesystem>
#include <optional>

#include "data/VMRCatalog.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "libs/simbench/SimBench.h"
#include "liveview/LiveContext.h"
#include "liveview/gui/LVChooser.h"
#include "liveview/gui/LiveViewSelectorWindow.h"
#include "liveview/gui/PreLiveBase.h"
#include "scripting/gui/DVVESKModule.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/libs/simbench/WatchedCalls.h"
#include "tests/scripting/ScriptRunSupport.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// The editor's script run on the instrument of a whole run.
class DVVESKRun : public test::ZentavoskRunFixture {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    SetLiveScanner(nullptr);
    SetLiveTCSPC(nullptr);
    InstallSDVRWriter();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "3");
    const char* sample =
        "[species dye]\nbrightness_cps = 2e6\ndecay = 2.5\n[region all]\nshape = rect -100 -100 100 100\n"
        "species = dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
    // The scan on the bench's clock, so that its pixels see the planted dye.
    FSim.SetTimeScale(1.0);
    test::ResetBenchLightPath();
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, T3)) << device->LastError();
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery(test::QuietInterlock);
    SetCatalogWriting(true);
    Data.emplace("VESKARON_DATA", Folder.Path().c_str());
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder((Folder.Path() / "Workspace").string());
    fs::create_directories(Folder.Path() / "Workspace");
    const double selection[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Frame = new TMeasCustomizedModeFrame(Host.get());
    Frame->Construct();
    Frame->MeasTimer->setInterval(100);
    Frame->setGeometry(Host->rect());
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
    Frame->OpenMeasurementGUI();
    Frame->ScannerChanged();
    Frame->show();
    TExDetArranger& a = *Frame->SetupArranger;
    a.SetNumLasers(1);
    a.SetNumDetectors(1);
    a.SetNumAnalysisChannels(1);
    a.Lasers(0).SetIsOn(true);
    TAnalysisChannel& c = a.AnalysisChannels(0);
    c.SetName("Det1");
    c.SetPIEIndex(0);
    c.SetDetectorActive(0, true);
    c.SetTCSPCChnlActive(0, true);
    Frame->SizeButtonClick(Frame->Size64);
    Frame->ImgGUIHdr->SetBarPosition(0);
    Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(0);
    Frame->ReadLaserTiming = [] {
      TLaserDriverTiming t;
      t.ModeRead = t.FrequencyRead = true;
      t.Frequency = 40000000;
      return t;
    };
    // The image page makes a TCSPC histogram of the one channel.
    TLVChooser& page = *Frame->SelectorWindow()->ImageChoose();
    page.RemoveAllPreLiveViews();
    for (TPreLiveBase* t : page.Templates())
      if (t->LiveName() == "TCSPC histogram") {
        const int32_t i = page.AddFromTemplate(t, "TCSPC histogram");
        if (auto* d = dynamic_cast<TPreLiveDetChan*>(page.PreLiveViews()[static_cast<size_t>(i)]))
          d->Channels.set(0);
      }
    ASSERT_EQ(page.PreLiveViews().size(), 1u);
    Script.emplace();
    Script->SetUp();
    ConnectVeskPy(*Script->Editor);
  }
  void TearDown() override {
    if (Script) {
      DisconnectVeskPy(*Script->Editor);
      Script->Editor.reset();
      Script->TearDown();
      Script.reset();
    }
    if (Frame != nullptr && Frame->IsMeasurementRunning()) {
      ActiveTCSPC()->EndMeasurement();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !Frame->IsMeasurementRunning(); }, 600000));
    }
    SetActiveMeasFrame(nullptr);
    CurrentSeries.reset();
    delete Frame;
    Host.reset();
    SetPreLiveSettings(nullptr);
    FreeSettingsManager();
    ClearDataFolderCache();
    Data.reset();
    ReleaseCurrentMeasurement();
    SetLiveScanner(nullptr);
    SetLiveTCSPC(nullptr);
    SimBench_SetTimeScale(1.0);
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    ZentavoskRunFixture::TearDown();
  }

  // The folders of the workspace that hold a stored run's catalog.
  std::vector<fs::path> CatalogFolders() const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::recursive_directory_iterator(Folder.Path() / "Workspace"))
      if (e.is_regular_file() && e.path().filename() == "index.dvcat")
        folders.push_back(e.path().parent_path());
    return folders;
  }

  // The script editor's fixture, used here as a part (its set-up and tear-down are ours to call).
  struct TEditorPart : test::ScriptEditorTest {
    void SetUp() override { test::ScriptEditorTest::SetUp(); }
    void TearDown() override { test::ScriptEditorTest::TearDown(); }
    void TestBody() override {}
    using test::ScriptEditorTest::CheckCalls;
    using test::ScriptEditorTest::Connect;
    using test::ScriptEditorTest::Editor;
  };

  test::SimulatedDAQmx FSim;
  std::optional<test::ScopedEnv> Data;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TMeasCustomizedModeFrame* Frame = nullptr;
  std::optional<TEditorPart> Script;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
  }};
};

TEST_F(DVVESKRun, AScriptRecordsAnImageAndReadsItsLiveView) {
  Script->Connect();
  Script->CheckCalls(
      "import orvel_dvvesk as v\nimport orvel_dvtool as t\n"
      "def wait():\n"
      "    n = 0\n"
      "    while v.meas_status() and n < 1200:\n"
      "        t.gui_sleep(25)\n"
      "        n += 1\n"
      "    return v.meas_status()\n"
      "def curve():\n"
      "    return v.get_analysis('TCSPC histogram', 'Det1 Detector 1', 'Curve')\n",
      {
          // About 8 ms a pixel, 2 s a frame: the run still scans when the refused second start
          // comes, however long the first start's tail takes on a loaded machine.
          {"v.set_scan_property('Img', 'ScanSpeed', 85)", "''"},
          {"v.set_scan_property('Img', 'ImageSize', (16, 16))", "''"},
          {"v.set_scan_property('Img', 'StopOnNumFrames', 1)", "''"},
          {"v.set_scan_property('Img', 'NumFrames', 1)", "''"},
          {"v.set_next_measurement_name('ByScript')", "''"},
          {"v.set_write_wjf_file(1)", "''"},
          {"v.start_meas('image')", "''"},
          {"v.meas_status()", "True"},
          {"v.start_meas('point')", "'Measurement already running.'"},
          {"v.get_path_to_wjf()", "('Not possible while measurement is running.', '')"},
          {"wait()", "False"},
          {"round(v.get_elapsed_meas_time()[1], 1) > 0", "True"},
          {"v.get_analysis_names()", "('', ['TCSPC histogram'])"},
          {"v.get_analysis_types('FLIM', 'Curve')[0]", "'No live analysis with this name exists.'"},
          // A kind that is none has its own reason, not the last call's.
          {"v.get_analysis_types('TCSPC histogram', 'Curves')",
           "('Analysis kind \"Curves\" not supported.', None)"},
          {"v.get_analysis_types('TCSPC histogram', 'Curve')", "('', ['Det1 Detector 1'])"},
          {"curve()[0]", "''"},
          {"sorted(curve()[1])",
           "['axis_title_x', 'axis_title_y', 'data_x', 'data_y', 'name', 'unit_x', 'unit_y']"},
          {"sum(curve()[1]['data_y']) > 0", "True"},
          {"v.get_path_to_wjf()[1].endswith('.wjf')", "True"},
      });
  for (const std::string& p : Prompts) ADD_FAILURE() << "prompt: " << p;
  EXPECT_FALSE(Frame->StartedExternally());
  // The run stored its catalog in the folder of the name the script gave.
  const std::vector<fs::path> folders = CatalogFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(folders[0].filename().string().find("ByScript"), std::string::npos) << folders[0];
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  EXPECT_GT(catalog->Count(), 0);
  ForgetVMRCatalog(catalog);
}

TEST_F(DVVESKRun, AScriptsStopEndsTheRunAsTheStopButtonDoes) {
  Script->Connect();
  // Frames enough to outlast the test's steps on a loaded machine: only the stop ends the run.
  Script->CheckCalls("import orvel_dvvesk as v\n",
                     {
                         {"v.stop_meas()", "''"},  // nothing runs: nothing happens
                         {"v.set_scan_property('Img', 'ScanSpeed', 85)", "''"},
                         {"v.set_scan_property('Img', 'ImageSize', (16, 16))", "''"},
                         {"v.set_scan_property('Img', 'StopOnNumFrames', 1)", "''"},
                         {"v.set_scan_property('Img', 'NumFrames', 1000)", "''"},
                         {"v.set_next_measurement_name('Stopped')", "''"},
                         {"v.start_meas('image')", "''"},
                         {"v.meas_status()", "True"},
                     });
  ASSERT_TRUE(Frame->IsMeasurementRunning());
  ASSERT_FALSE(Frame->RunStartUnderWay());
  // The stop's device work belongs to the run worker: the GUI thread reaches no unit.
  SimBench_WatchThread();
  Script->CheckCalls("import orvel_dvvesk as v\n", {{"v.stop_meas()", "''"}});
  EXPECT_EQ(test::WatchedUnitCalls(), "");
  // As after a click on Stop: the button is disabled until the run is stored, then the start.
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  EXPECT_FALSE(Frame->ImgGUIHdr->StartEnabled());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !Frame->MeasTimer->isActive() && Frame->ImgGUIHdr->StartEnabled(); }, 600000));
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption().toStdString(), "Start");
  EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
  EXPECT_FALSE(Frame->StartedExternally());
  Script->CheckCalls("import orvel_dvvesk as v\n", {{"v.meas_status()", "False"}, {"v.stop_meas()", "''"}});
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  for (const std::string& p : Prompts) ADD_FAILURE() << "prompt: " << p;
  // The stopped run is stored in the folder of the script's name, as a stopped run is.
  const std::vector<fs::path> folders = CatalogFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(folders[0].filename().string().find("Stopped"), std::string::npos) << folders[0];
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  EXPECT_GT(catalog->Count(), 0);
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
