// The customized mode on the simulated instrument: the templates of the selector's pages become
// the live views of each start, image runs are stored and reopen in the FLIM window, line runs
// write their photon file, and the PIE set-up follows the laser driver.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/BurstFinder.h"
#include "data/VMRCatalog.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "libs/simbench/SimBench.h"
#include "liveview/CalcImageLive.h"
#include "liveview/FCSLiveView.h"
#include "liveview/FrameIntensityTrace.h"
#include "liveview/ISMCountRates.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveRGBImage.h"
#include "liveview/LiveViewBase.h"
#include "liveview/SeriesTraceFCS.h"
#include "liveview/gui/LVChooser.h"
#include "liveview/gui/LiveViewSelectorWindow.h"
#include "liveview/gui/PreLiveBursts.h"
#include "liveview/gui/PreLiveFRET.h"
#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveTraces.h"
#include "liveview/online/FCSTracer.h"
#include "tests/analysis/FRETBenchSample.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/libs/simbench/WatchedCalls.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/gui/ConfigCustomWin.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {
namespace test {
// The first result of the catalog the FLIM window takes, loaded into a shown window; the window
// is saved under that name where VSK_SAVE_RENDERS points.
bool ReopensInFLIMWindow(TVMRCatalog& Catalog, const std::string& RenderName);
// The first result of the catalog the window takes, loaded into a shown window.
bool ReopensInFCSWindow(TVMRCatalog& Catalog);
bool ReopensInBurstFRETWindow(TVMRCatalog& Catalog);
}  // namespace test
namespace {

namespace fs = std::filesystem;

// The stand-in map with line selections: a line is 10 µm along x from its start.
class TLineOverview : public TStandInOverview, public ILineSelections {
 public:
  using TStandInOverview::TStandInOverview;
  int32_t NumLineSelections() const override { return static_cast<int32_t>(Lines.size()); }
  int32_t SelectedLineIndex() const override { return Selected; }
  void SetSelectedLineIndex(int32_t Index) override { Selected = Index; }
  bool SelectedIsLine() const override { return Selected >= 0; }
  void ClearLineSelections() override {
    Lines.clear();
    Selected = -1;
  }
  TCoordsResult CoordsToScanner(TSelectionStyle Style, TCoordsOptions Options, TTilingPlan& Plan) override {
    const TCoordsResult r = TStandInOverview::CoordsToScanner(Style, Options, Plan);
    if (Style == ssLine && r == stStart && Scanner() != nullptr && Selected >= 0) {
      TScanParameter& p = Scanner()->ScanParameter();
      p.StartPoint.x = static_cast<float>(Lines[static_cast<size_t>(Selected)]);
      p.StartPoint.y = 0;
      p.FastLength = 10e-6f;
    }
    return r;
  }
  std::vector<double> Lines;
  int32_t Selected = -1;
};

// The frame with its category steps in reach.
class TTestCustomFrame : public TMeasCustomizedModeFrame {
 public:
  using TMeasCustomizedModeFrame::HasFRETChannels;
  using TMeasCustomizedModeFrame::InitConfig;
  using TMeasCustomizedModeFrame::ReloadSettings;
  using TMeasCustomizedModeFrame::ResetSettings;
  using TMeasCustomizedModeFrame::StoreConfig;
  using TMeasCustomizedModeFrame::TMeasCustomizedModeFrame;
  // Each finished run exports its photon file this many times.
  void ExportWJF() override {
    for (int i = 0; i < Exports; ++i) TMeasCustomizedModeFrame::ExportWJF();
  }
  int Exports = 1;
};

class MeasCustomized : public test::ZentavoskRunFixture {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    // Earlier tests may leave the live views' globals naming their freed devices.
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
    // The scan on the bench's clock, so that its pixels see the planted sample.
    FSim.SetTimeScale(1.0);
    test::ResetBenchLightPath();
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    SetGalvoScanner(std::move(scanner));
    Connect(T3);
    SetInterlockStateQuery(test::QuietInterlock);
    SetCatalogWriting(true);
    // The frame and its templates keep their settings in the program's GUI settings.
    Data.emplace("VESKARON_DATA", Folder.Path().c_str());
    ClearDataFolderCache();
    CreateSettingsManager();
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TLineOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string());
    const double selection[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Frame = new TTestCustomFrame(Host.get());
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
    Frame->ImgGUIHdr->SetBarPosition(10);
    Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(0);
    // The simulated bench's laser runs at 40 MHz; without a laser driver the frame reads it here.
    Frame->ReadLaserTiming = [] {
      TLaserDriverTiming t;
      t.ModeRead = t.FrequencyRead = true;
      t.Frequency = 40000000;
      return t;
    };
  }
  void TearDown() override {
    if (Frame != nullptr && Frame->IsMeasurementRunning()) {
      Frame->LineStartButtonClick(nullptr);
      WaitForIdle();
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
    // The live views' globals would name the scanner and unit freed below.
    SetLiveScanner(nullptr);
    SetLiveTCSPC(nullptr);
    SimBench_SetTimeScale(1.0);
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    ZentavoskRunFixture::TearDown();
  }
  void Connect(TTCSPCMeasMode Mode) {
    SetActiveTCSPC(nullptr);
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, Mode)) << device->LastError();
    SetActiveTCSPC(std::move(device));
  }
  // The page's entries: these templates (by name), each on analysis channel 0.
  TPreLiveBase* Use(TLVChooser& Page, const std::vector<std::string>& Names) {
    Page.RemoveAllPreLiveViews();
    TPreLiveBase* first = nullptr;
    for (const std::string& n : Names) {
      TPreLiveBase* t = nullptr;
      for (TPreLiveBase* c : Page.Templates())
        if (c->LiveName() == n) t = c;
      EXPECT_NE(t, nullptr) << n;
      const int32_t i = Page.AddFromTemplate(t, n);
      TPreLiveBase* e = Page.PreLiveViews()[static_cast<size_t>(i)];
      if (auto* d = dynamic_cast<TPreLiveDetChan*>(e)) d->Channels.set(0);
      if (first == nullptr) first = e;
    }
    return first;
  }
  // Analysis channel k on TCSPC input k (and detector k), all under the one laser.
  void Channels(int32_t Count) {
    TExDetArranger& a = *Frame->SetupArranger;
    a.SetNumDetectors(Count);
    a.SetNumAnalysisChannels(Count);
    for (int32_t k = 0; k < Count; ++k) {
      TAnalysisChannel& c = a.AnalysisChannels(k);
      c.SetName("Det" + std::to_string(k + 1));
      c.SetPIEIndex(0);
      c.SetDetectorActive(k, true);
      c.SetTCSPCChnlActive(k, true);
    }
  }
  // A role template's entry with these analysis channels per role.
  template <class T>
  T* UseRoles(TLVChooser& Page, const std::string& Name, const std::vector<int32_t>& Roles) {
    TPreLiveBase* t = nullptr;
    for (TPreLiveBase* c : Page.Templates())
      if (c->LiveName() == Name) t = c;
    EXPECT_NE(t, nullptr) << Name;
    if (t == nullptr) return nullptr;
    const int32_t i = Page.AddFromTemplate(t, Name);
    auto* e = dynamic_cast<T*>(Page.PreLiveViews()[static_cast<size_t>(i)]);
    EXPECT_NE(e, nullptr) << Name;
    if (e == nullptr) return nullptr;
    for (size_t r = 0; r < Roles.size() && r < e->Channels.size(); ++r) e->Channels[r] = Roles[r];
    return e;
  }
  // The correlator's program on the OpenCL device (PoCL's processor device without a graphics
  // card), built from its source when first asked for; false without a device.
  static bool StartCorrelator() {
    static const bool started = [] {
      InitializeOpenCL();
      return OpenCLDevice() != nullptr && GPUProgs().Refresh(true, "Customized mode tests");
    }();
    return started;
  }
  void PointRun(double Seconds) {
    Frame->UseTimeLimitP->setChecked(true);
    Frame->TimeLimitEditP->SetValue(Seconds);
    QTest::mouseClick(Frame->PointGUIHdr->StartButton(), Qt::LeftButton);
  }
  bool WaitForIdle(int Ms = 600000) {
    return QTest::qWaitFor([&] { return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive(); },
                           Ms);
  }
  std::vector<fs::path> MeasFolders() const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(Folder.Path()))
      if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    return folders;
  }
  std::vector<std::string> LinkedClasses() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Frame->GetLiveViewCount(); ++i)
      names.push_back(Frame->Links().Link(i).LiveView->ClassName() + ":" + Frame->GetLiveViewName(i));
    return names;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const auto& [type, text] : Prompts)
      if (type == mtError) e.push_back(text);
    return e;
  }

  test::SimulatedDAQmx FSim;
  std::optional<test::ScopedEnv> Data;
  std::unique_ptr<QWidget> Host;
  TLineOverview* Overview = nullptr;
  TTestCustomFrame* Frame = nullptr;
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    if (AnswerAbort && (r.Buttons & mbAbort)) return ModalResultOf(mbAbort);
    if (Answer != 0 && (r.Buttons & Answer)) return ModalResultOf(static_cast<TMsgDlgBtn>(Answer));
    return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
  }};
  bool AnswerAbort = false;
  // The button every box that offers it is answered with; 0: the rule above.
  uint16_t Answer = 0;
};

TEST_F(MeasCustomized, AnImageRunComposesItsTemplatesAndReopensInTheFLIMWindow) {
  // The FLIM image and the lifetime histogram share a fast analysis only while both sum frames.
  for (const bool lastFrame : {false, true}) {
    SCOPED_TRACE(lastFrame ? "only last frame" : "sum frames");
    TLVChooser& page = *Frame->SelectorWindow()->ImageChoose();
    auto* flim = static_cast<TPreLiveFLIM*>(Use(page, {"FLIM", "Lifetime histogram", "Frame Intensity Trace",
                                                       "Frame Intensity Trace", "TCSPC histogram"}));
    flim->Checks().OnlyLast()->SetIsChecked(lastFrame);
    ASSERT_EQ(flim->OnlyLastFrame(), lastFrame);
    Frame->UseFrameLimit->setChecked(true);
    Frame->FrameLimitEdit->SetValue(1);
    QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
    auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->NumFastAnalysis(), lastFrame ? 2 : 1);
    EXPECT_TRUE(writer->FastAnalysis()[0].Channels.any());
    // Two frame-intensity templates, one trace of all channels.
    EXPECT_EQ(LinkedClasses(),
              (std::vector<std::string>{"TLiveFastFLIMImage:FLIM", "TImgHistoLiveView:Lifetime histogram",
                                        "TFrameIntensityTrace:Frame Intensity Trace",
                                        "TLiveHistograms:TCSPC histogram"}));
    EXPECT_NE(Frame->GetOnlineLiveView("FLIM"), nullptr);
    // The photons of the planted dye reach the pixels while it runs.
    int64_t brightest = 0;
    (void)QTest::qWaitFor(
        [&] {
          if (Frame->MaxCountsPerPix->isVisible())
            brightest = std::max<int64_t>(brightest, Frame->MaxCountsPerPix->text().toLongLong());
          return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive();
        },
        600000);
    // A loaded machine may show the label only before the first photons: the writer keeps the
    // run's brightest pixel.
    brightest = std::max<int64_t>(brightest, writer->MaxCountsPerPixel());
    EXPECT_GT(brightest, 0);
    ASSERT_TRUE(WaitForIdle());
  }
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].filename().string().rfind("FLIM_", 0), 0u);
  ASSERT_TRUE(fs::exists(folders[0] / "RawImage.sdvr"));
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  // The stored image result opens in the FLIM window as the user's double click does.
  EXPECT_TRUE(test::ReopensInFLIMWindow(*catalog, "customized_flim.png"));
  ForgetVMRCatalog(catalog);
  // Once the overview let the views go, scripts no longer reach them.
  Overview->ClearLiveImages();
  EXPECT_EQ(Frame->GetOnlineLiveView("FLIM"), nullptr);
  EXPECT_EQ(Frame->GetLiveViewName(-1), "");
  EXPECT_EQ(Frame->GetLiveViewName(Frame->GetLiveViewCount()), "");
}

// A scan off the bench's clock leaves the per-pixel file without readable lines: the FLIM window
// still opens the image instead of waiting for them.
TEST_F(MeasCustomized, AnImageWithoutReadableLinesStillReopensInTheFLIMWindow) {
  FSim.SetTimeScale(0.0);
  SimBench_SetTimeScale(0.0);
  Use(*Frame->SelectorWindow()->ImageChoose(), {"FLIM"});
  Frame->UseFrameLimit->setChecked(true);
  Frame->FrameLimitEdit->SetValue(1);
  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  ASSERT_TRUE(WaitForIdle());
  ASSERT_EQ(MeasFolders().size(), 1u);
  TVMRCatalog* catalog = LoadVMRCatalog(MeasFolders()[0].string());
  ASSERT_NE(catalog, nullptr);
  EXPECT_TRUE(test::ReopensInFLIMWindow(*catalog, "customized_unmapped.png"));
  ForgetVMRCatalog(catalog);
}

TEST_F(MeasCustomized, ReassignmentAppliesOnlyWithItsShifts) {
  Frame->ReadISMVectors = [](std::array<std::array<float, 2>, 23>& v) {
    v[0] = {100, -250};
    v[1] = {62.5f, 0};
    return true;
  };
  // No per-pixel writer to shift: reassignment stays off instead of being claimed.
  TLiveFastFLIMImage image;
  EXPECT_FALSE(Frame->SetRAVectorToFastAnalysis(0, &image));
  EXPECT_FALSE(image.WithReassignment());
  // An image run on a scan of 125 nm pixels: the shifts in pixels, halves to even.
  auto* flim = Use(*Frame->SelectorWindow()->ImageChoose(), {"ISM-FLIM"});
  ASSERT_NE(flim, nullptr);
  Frame->UseFrameLimit->setChecked(true);
  Frame->FrameLimitEdit->SetValue(1);
  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter());
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->NumFastAnalysis(), 1);
  const TScanParameter& p = GalvoScanner()->ScanParameter();
  const double pixelNm = p.FastLength / p.FastPixels * 1e9;
  const TFastAnalysis& fast = writer->FastAnalysis()[0];
  EXPECT_TRUE(fast.WithReAssignment);
  EXPECT_EQ(fast.ReassignmentTable[0].X, RoundEvenInt(100 / pixelNm));
  EXPECT_EQ(fast.ReassignmentTable[0].Y, RoundEvenInt(-250 / pixelNm));
  EXPECT_EQ(fast.ReassignmentTable[2].X, 0);
  auto* view = dynamic_cast<TLiveFastFLIMImage*>(Frame->GetOnlineLiveView("ISM-FLIM"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->WithReassignment());
  EXPECT_NEAR(view->ReassignmentVector()[1].X, 62.5 / pixelNm, 1e-4);
  ASSERT_TRUE(WaitForIdle());
}

TEST_F(MeasCustomized, ADecayTemplateMakesNothingInT2) {
  Connect(T2);
  Use(*Frame->SelectorWindow()->PointChoose(), {"TCSPC histogram", "Time Trace"});
  Frame->UseTimeLimitP->setChecked(true);
  Frame->TimeLimitEditP->SetValue(0.3);
  QTest::mouseClick(Frame->PointGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  EXPECT_EQ(LinkedClasses(), (std::vector<std::string>{"TLiveCountRates:Time Trace"}));
  ASSERT_TRUE(WaitForIdle());
  ASSERT_EQ(MeasFolders().size(), 1u);
  EXPECT_EQ(MeasFolders()[0].filename().string().rfind("Point_", 0), 0u);
}

TEST_F(MeasCustomized, ALineRunWritesItsPhotonFileAndAMultiSeriesOfOneLineRunsSingle) {
  // "Multi Point/Line" with one line: a single line measurement under the plain name.
  Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(2);
  ASSERT_EQ(Frame->SeriesIndex(), 2);
  Overview->Lines = {0};
  Overview->Selected = 0;
  Use(*Frame->SelectorWindow()->LineChoose(), {"Kymograph", "Time Trace"});
  Frame->UseTimeLimitL->setChecked(true);
  Frame->TimeLimitEditL->SetValue(0.5);
  Frame->LineGUIHdr->SetBarPosition(20);
  QTest::mouseClick(Frame->LineGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  EXPECT_EQ(CurrentSeries, nullptr);
  EXPECT_EQ(Frame->LineGUIHdr->StartCaption(), "Stop");
  EXPECT_EQ(LinkedClasses(),
            (std::vector<std::string>{"TLiveKymograph:Kymograph", "TLiveCountRates:Time Trace"}));
  ASSERT_TRUE(WaitForIdle());
  // The series choice stays shown on the header: its button offers the series again.
  EXPECT_EQ(Frame->LineGUIHdr->StartCaption(), "Start Series");
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("LineScan_", 0), 0u) << folders[0];
  ASSERT_TRUE(fs::exists(folders[0] / "RawLine.wjf"));
  EXPECT_GT(fs::file_size(folders[0] / "RawLine.wjf"), 0u);

  // The same series refuses an image.
  QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().back(), "Multi Point measurement selected, no Image measurement possible.");
  EXPECT_EQ(MeasFolders().size(), 1u);
}

TEST_F(MeasCustomized, ExportingThePhotonFileTwiceNumbersTheSecondCopy) {
  const fs::path exports = Folder.Path() / "exports";
  fs::create_directories(exports);
  Frame->SelectorWindow()->ExportWJF()->SetIsChecked(true);
  Frame->SelectorWindow()->ExportPathEdit()->SetExportFilePath(QString::fromStdString(exports.string()));
  Frame->Exports = 2;
  Overview->Lines = {0};
  Overview->Selected = 0;
  Use(*Frame->SelectorWindow()->LineChoose(), {"Time Trace"});
  Frame->UseTimeLimitL->setChecked(true);
  Frame->TimeLimitEditL->SetValue(0.3);
  QTest::mouseClick(Frame->LineGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  ASSERT_TRUE(WaitForIdle());
  ASSERT_EQ(MeasFolders().size(), 2u);  // the run's folder beside the exports
  const fs::path run = MeasFolders()[0];
  const std::string folder = run.filename().string();
  ASSERT_EQ(folder.rfind("LineScan_", 0), 0u) << folder;
  const fs::path raw = run / "RawLine.wjf";
  ASSERT_TRUE(fs::exists(exports / (folder + ".wjf")));
  ASSERT_TRUE(fs::exists(exports / (folder + "_1.wjf")));
  EXPECT_EQ(fs::file_size(exports / (folder + ".wjf")), fs::file_size(raw));
  EXPECT_EQ(fs::file_size(exports / (folder + "_1.wjf")), fs::file_size(raw));
}

TEST_F(MeasCustomized, LineStartsAreRefusedWithoutALineOrWithAFailedPIESetUp) {
  QTest::mouseClick(Frame->LineGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().back(), "No Line Selected to measure");
  // A laser driver in a mode that gives no PIE set-up: the start is refused, nothing is made.
  Overview->Lines = {0};
  Overview->Selected = 0;
  Frame->ReadLaserTiming = [] {
    TLaserDriverTiming t;
    t.ModeRead = true;
    t.Mode = 3;
    return t;
  };
  QTest::mouseClick(Frame->LineGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  EXPECT_EQ(Errors().back().rfind("PIE settings failed", 0), 0u) << Errors().back();
  EXPECT_TRUE(MeasFolders().empty());
  EXPECT_TRUE(Frame->LineGUIHdr->StartEnabled());
}

// The laser driver alternating its lasers with a period of 100 µs.
TLaserDriverTiming AlexTiming100us() {
  TLaserDriverTiming t;
  t.ModeRead = t.PeriodRead = true;
  t.Mode = 2;
  t.AlexPeriod = 100;
  return t;
}

TEST_F(MeasCustomized, PIEFollowsTheLaserDriver) {
  TExDetArranger& a = *Frame->SetupArranger;
  a.SetNumLasers(2);
  a.Lasers(0).SetIsOn(true);
  a.Lasers(1).SetIsOn(true);
  auto* device = ActiveTCSPC();
  device->SetResolution(25e-12);
  const double resolution = device->GetResolution();
  Frame->ReadLaserTiming = [] {
    TLaserDriverTiming t;
    t.ModeRead = t.FrequencyRead = true;
    t.Frequency = 40000000;
    return t;
  };
  ASSERT_TRUE(Frame->ConfigPIEMaker());
  EXPECT_EQ(Frame->PIEMaker().NumPIEWindows(), 2);
  EXPECT_EQ(Frame->PIEMaker().SyncRate(), 20000000);
  EXPECT_DOUBLE_EQ(device->GetResolution(), resolution);
  Frame->ReadLaserTiming = AlexTiming100us;
  ASSERT_TRUE(Frame->ConfigPIEMaker());
  EXPECT_EQ(Frame->PIEMaker().NumPIEWindows(), 2);
  EXPECT_EQ(Frame->PIEMaker().SyncRate(), 10000);
  EXPECT_LE(device->GetResolution(), 100e-9);
  EXPECT_GT(device->GetResolution(), 25e-12);
  EXPECT_EQ(device->GetValue(dpSyncDiv), 1);
}

TEST_F(MeasCustomized, ThePIESetUpAsksTheUnitOnTheRunWorker) {
  Frame->SetupArranger->SetNumLasers(2);
  Frame->SetupArranger->Lasers(1).SetIsOn(true);
  Frame->ReadLaserTiming = AlexTiming100us;
  TTCSPCDevice* device = ActiveTCSPC();
  const double base = device->GetResolution();
  // A divider and a resolution to set, and the resolution read back: they reach the unit from
  // the run worker (one thread is watched at a time).
  WaitForDeviceWork("watch", [] { SimBench_WatchThread(); });
  ASSERT_TRUE(Frame->ConfigPIEMaker());
  EXPECT_NE(test::WatchedUnitCalls(), "");
  // The windows are cut by the resolution the unit reports after the setting.
  EXPECT_GT(device->GetResolution(), base);
  EXPECT_DOUBLE_EQ(Frame->PIEMaker().Resolution(), device->GetResolution());
  EXPECT_EQ(Frame->PIEMaker().NumPIEWindows(), 2);
  // Again from the base resolution, with the GUI thread watched: it reaches no unit.
  device->SetResolution(base);
  ASSERT_DOUBLE_EQ(device->GetResolution(), base);
  SimBench_WatchThread();
  ASSERT_TRUE(Frame->ConfigPIEMaker());
  EXPECT_EQ(test::WatchedUnitCalls(), "");
  EXPECT_DOUBLE_EQ(Frame->PIEMaker().Resolution(), device->GetResolution());
  // A point start with the PIE set-up, its click answered without the GUI thread reaching the unit.
  SimBench_WatchThread();
  PointRun(0.3);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  EXPECT_EQ(test::WatchedUnitCalls(), "");
  ASSERT_TRUE(WaitForIdle());
}

TEST_F(MeasCustomized, SettingsReturnPerCategoryAndAResetShowsTheLineHeaderAgain) {
  // Imaging, line and point headers stacked in that order in the start box.
  EXPECT_LT(Frame->ImgGUIHdr->y(), Frame->LineGUIHdr->y());
  EXPECT_LT(Frame->LineGUIHdr->y(), Frame->PointGUIHdr->y());
  if (const char* dir = std::getenv("VSK_SAVE_RENDERS"))
    Frame->grab().save(QString::fromStdString(std::string(dir) + "/customized_frame.png"));
  QTest::mouseClick(Frame->LineGUIHdr->HideButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->LineGUIHdr->Hidden());
  Frame->UseLineLimit->setChecked(true);
  Frame->LineLimitEdit->SetValue(300);
  Frame->LineGUIHdr->SetBarPosition(76);
  Frame->StoreConfig(uscGUISetting);
  Frame->StoreConfig(uscMeasurement);
  // Another state, then the stored one back.
  Frame->LineGUIHdr->SetHidden(false);
  Frame->UseLineLimit->setChecked(false);
  Frame->LineGUIHdr->SetBarPosition(3);
  Frame->ReloadSettings(uscGUISetting, {});
  Frame->ReloadSettings(uscMeasurement, {});
  EXPECT_TRUE(Frame->LineGUIHdr->Hidden());
  EXPECT_FALSE(Frame->ImgGUIHdr->Hidden());
  EXPECT_TRUE(Frame->UseLineLimit->isChecked());
  EXPECT_FALSE(Frame->LineLimitEdit->isHidden());
  EXPECT_EQ(Frame->LineLimitEdit->Value(), 300);
  EXPECT_EQ(Frame->LineGUIHdr->BarPosition(), 76);
  EXPECT_NEAR(Frame->LineScanSpeed(), 425e-6, 1e-12);
  Frame->ResetSettings(uscGUISetting);
  Frame->ResetSettings(uscMeasurement);
  EXPECT_FALSE(Frame->LineGUIHdr->Hidden());
  EXPECT_FALSE(Frame->UseLineLimit->isChecked());
  EXPECT_EQ(Frame->LineLimitEdit->Value(), 20000);
}

TEST_F(MeasCustomized, AScriptsNameIsCleanedAndEmptyReturnsToTheDefault) {
  TDragDefEditFrame* edit = Frame->ConfigWin()->NameEdit;
  Frame->SetNextMeasurementName("../../Cells/A");
  EXPECT_FALSE(edit->UseDefault());
  EXPECT_EQ(edit->Text().toStdString(), "CellsA");
  Frame->SetNextMeasurementName("");
  EXPECT_TRUE(edit->UseDefault());
  Frame->SetNextMeasurementName("..");
  EXPECT_TRUE(edit->UseDefault());
}

TEST_F(MeasCustomized, AnUnmappedInputCountsInNoChannelSet) {
  // Input 1 lies outside the PIE maker's channels: it adds no bit, neither the sync's bit 0.
  Frame->SetupArranger->AnalysisChannels(0).SetTCSPCChnlActive(1, true);
  Frame->PIEMaker().SetNumPIEWindows(1);
  Frame->PIEMaker().SetMaxTCSPCChannel(1);
  Frame->PIEMaker().SetSyncRate(40000000);
  Frame->PIEMaker().SetResolution(25e-12);
  ASSERT_TRUE(Frame->PIEMaker().MakePIESettings());
  ASSERT_LT(Frame->PIEMaker().LogChannel(1, 0), 0);
  const std::bitset<256> record = Frame->RecordChannelSet(0);
  EXPECT_FALSE(record.test(0));
  EXPECT_EQ(record.count(), Frame->PIEMaker().LogChannel(0, 0) >= 0 ? 1u : 0u);
}

// The fit icon stands for the FCS fit settings: the frame offers them, and the main window shows
// the icon, only while the point list holds an FCS entry.
TEST_F(MeasCustomized, TheFitSettingsAreOfferedWhileThePointListHoldsAnFCSEntry) {
  int32_t told = 0;
  OnX2MenuChange = [&told] { ++told; };
  struct TReset {
    ~TReset() { OnX2MenuChange = nullptr; }
  } reset;
  TLVChooser& page = *Frame->SelectorWindow()->PointChoose();
  Use(page, {"Time Trace"});
  Frame->LiveAnalysesChange();
  EXPECT_FALSE(Frame->HasX2Menu());
  const int32_t before = told;
  ASSERT_NE(UseRoles<TPreLiveFCS>(page, "FCS", {0, -1}), nullptr);
  Frame->LiveAnalysesChange();
  EXPECT_TRUE(Frame->HasX2Menu());
  EXPECT_GT(told, before) << "the main window heard of it";
  page.RemoveAllPreLiveViews();
  Frame->LiveAnalysesChange();
  EXPECT_FALSE(Frame->HasX2Menu());
}

// An FCS template with channel B unset correlates A with itself and shows only A×A; the run's
// correlation is stored and reopens in the FCS window.
TEST_F(MeasCustomized, AnFCSPointRunFromItsTemplateCorrelatesAWithItselfAndReopensInTheFCSWindow) {
  if (!StartCorrelator()) GTEST_SKIP() << "no OpenCL device";
  std::string error;
  ASSERT_TRUE(test::LoadFRETBenchSample(error)) << error;
  Channels(2);
  TLVChooser& page = *Frame->SelectorWindow()->PointChoose();
  Use(page, {"Time Trace"});
  auto* fcs = UseRoles<TPreLiveFCS>(page, "FCS", {0, -1});
  ASSERT_NE(fcs, nullptr);
  fcs->SetLiveName("Correlation");
  for (TDragFrame* f : fcs->ConfigFrames())
    if (f->ValueName() == "Online Fitting") static_cast<TDragCheckFrame*>(f)->SetIsChecked(false);
  ASSERT_FALSE(fcs->WithFitting());
  PointRun(3);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  EXPECT_EQ(LinkedClasses(),
            (std::vector<std::string>{"TLiveCountRates:Time Trace", "TFCSLiveView:Correlation"}));

  // The view is "FCS" whatever its template's name; scripts find it by the template's.
  auto* view = dynamic_cast<TFCSLiveView*>(Frame->GetOnlineLiveView("Correlation"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Name(), "FCS");
  EXPECT_TRUE(view->ShowA());
  EXPECT_FALSE(view->ShowB());
  EXPECT_FALSE(view->ShowAB());
  TFCSTracer* tracer = view->FCSTracer();
  ASSERT_NE(tracer, nullptr);
  EXPECT_EQ(tracer->ChannelA, tracer->ChannelB);
  EXPECT_EQ(tracer->ChannelA, Frame->RecordChannelSet(0));
  EXPECT_FLOAT_EQ(tracer->IntegrationTime(), 1.0f);
  ASSERT_TRUE(WaitForIdle(600000));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_EQ(MeasFolders().size(), 1u);
  EXPECT_EQ(MeasFolders()[0].filename().string().rfind("Point_", 0), 0u);
  TVMRCatalog* catalog = LoadVMRCatalog(MeasFolders()[0].string());
  ASSERT_NE(catalog, nullptr);
  EXPECT_TRUE(test::ReopensInFCSWindow(*catalog));
  ForgetVMRCatalog(catalog);
  test::ResetFRETBenchDetectors();
}

// Burst templates share one burst finder, with the frame's burst-reduction stop; the stored
// bursts reopen in the burst FRET window.
TEST_F(MeasCustomized, ABurstPointRunFromItsTemplatesSharesOneFinderAndReopensInTheBurstFRETWindow) {
  std::string error;
  ASSERT_TRUE(test::LoadFRETBenchSample(error)) << error;
  Channels(3);
  TLVChooser& page = *Frame->SelectorWindow()->PointChoose();
  page.RemoveAllPreLiveViews();
  ASSERT_NE(UseRoles<TPreLiveBurstFRET>(page, "Burst FRET", {0, 1, 2}), nullptr);
  for (TPreLiveBase* c : page.Templates())
    if (c->LiveName() == "Burst Histograms") page.AddFromTemplate(c, "Burst Histograms");
  Frame->LiveAnalysesChange();
  ASSERT_TRUE(Frame->UseBurstredlimitP->isEnabled());
  Frame->UseBurstredlimitP->setChecked(true);
  Frame->BurstRedLimitEditP->SetValue(60);
  PointRun(2.5);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  EXPECT_EQ(LinkedClasses(),
            (std::vector<std::string>{"TLiveBurstAnalysis:Burst FRET", "TLiveBurstTrace:Burst Histograms"}));
  TBurstFinder* finder = Frame->CurrentBurstFinder();
  ASSERT_NE(finder, nullptr);
  EXPECT_EQ(finder->BurstReductionLimit, 60);
  EXPECT_EQ(finder->GetNumFastAnalyses(), 3);
  auto* fret = dynamic_cast<TLiveBurstAnalysis*>(Frame->GetOnlineLiveView("Burst FRET"));
  ASSERT_NE(fret, nullptr);
  // Each role its own fast analysis of the finder.
  EXPECT_EQ(std::set<int32_t>({fret->DemDexIdx(), fret->AemDexIdx(), fret->AemAexIdx()}).size(), 3u);
  EXPECT_TRUE(Frame->BurstRedLabelP->isVisibleTo(Frame));
  ASSERT_TRUE(WaitForIdle(600000));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_FALSE(Frame->BurstRedLabelP->isVisibleTo(Frame));
  ASSERT_EQ(MeasFolders().size(), 1u);
  TVMRCatalog* catalog = LoadVMRCatalog(MeasFolders()[0].string());
  ASSERT_NE(catalog, nullptr);
  EXPECT_TRUE(test::ReopensInBurstFRETWindow(*catalog));
  ForgetVMRCatalog(catalog);
  test::ResetFRETBenchDetectors();
}

// The image page's role kinds: the views each makes (or frees when a required role is missing)
// and how many fast analyses of the per-pixel writer they share.
TEST_F(MeasCustomized, TheImageKindsMakeTheirViewsFromTheirRoles) {
  Channels(2);
  struct TCase {
    const char* Name;
    std::function<void(TLVChooser&)> Fill;
    std::vector<std::string> Linked;
    int32_t FastAnalyses;
  };
  const std::vector<TCase> cases = {
      {"lifetime FRET image and histogram share channel 0's sums",
       [&](TLVChooser& p) {
         Use(p, {"LT-FRET", "LT-FRET histogram"});
       },
       {"TLiveLTFRETImage:LT-FRET", "TLTFRETHistoLiveView:LT-FRET histogram"},
       1},
      {"intensity FRET needs donor and FRET; its histogram without FRET is dropped",
       [&](TLVChooser& p) {
         p.RemoveAllPreLiveViews();
         UseRoles<TPreLiveStStFRET>(p, "ststFRET", {0, 1, -1});
         UseRoles<TPreLiveStStFRETHisto>(p, "ststFRET histogram", {0, -1, -1});
       },
       {"TLiveFRETImage:ststFRET"},
       2},
      {"anisotropy needs both; its histogram without the perpendicular channel is dropped",
       [&](TLVChooser& p) {
         p.RemoveAllPreLiveViews();
         UseRoles<TPreLiveStStAniso>(p, "ststAnisotropy", {0, 1});
         UseRoles<TPreLiveStStAnisoHisto>(p, "ststAnisotropy histogram", {1, -1});
       },
       {"TLiveAnisotropyImage:ststAnisotropy"},
       2},
      {"the multi-channel and calculated images are made even with unknown roles",
       [&](TLVChooser& p) {
         p.RemoveAllPreLiveViews();
         UseRoles<TPreLiveRGB>(p, "Multi-channel Intensity Image", {0, 7, -1, -1, -1, -1});
         UseRoles<TPreLiveCalc>(p, "Calc Image", {1, -1});
       },
       {"TLiveRGBImage:Multi-channel Intensity Image", "TCalcImageLive:Calc Image"},
       2},
      {"the array view and, outside a series, no series trace",
       [&](TLVChooser& p) {
         Use(p, {"ISM View", "Series Trace"});
       },
       {"TISMCountRates:ISM View"},
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLVChooser& page = *Frame->SelectorWindow()->ImageChoose();
    c.Fill(page);
    QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
    EXPECT_EQ(LinkedClasses(), c.Linked);
    auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->NumFastAnalysis(), c.FastAnalyses);
    if (auto* rgb = dynamic_cast<TLiveRGBImage*>(Frame->GetOnlineLiveView("Multi-channel Intensity Image"))) {
      EXPECT_GE(rgb->RedIdx(), 0);
      EXPECT_EQ(rgb->GreenIdx(), -1);
      EXPECT_EQ(rgb->RedName(), "Det1");
    }
    if (auto* calc = dynamic_cast<TCalcImageLive*>(Frame->GetOnlineLiveView("Calc Image"))) {
      EXPECT_GE(calc->FastAnalysisIdx1(), 0);
      EXPECT_EQ(calc->FastAnalysisIdx2(), -1);
    }
    if (auto* ism = dynamic_cast<TISMCountRates*>(Frame->GetOnlineLiveView("ISM View"))) {
      EXPECT_EQ(ism->Channels, Frame->RecordChannelSet(0));
    }
    QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForIdle());
  }
}

// Inside a series each series-trace view takes the series value of its own number, made on
// demand as an FCS value.
TEST_F(MeasCustomized, ASeriesTraceInATimeSeriesTakesItsOwnSeriesValue) {
  if (!StartCorrelator()) GTEST_SKIP() << "no OpenCL device";
  Channels(2);
  Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(1);
  Frame->ConfigWin()->NumTimeSeries->SetValue(2);
  Frame->ConfigWin()->TimeSeriesWait->SetValue(0);
  TLVChooser& page = *Frame->SelectorWindow()->PointChoose();
  page.RemoveAllPreLiveViews();
  ASSERT_NE(UseRoles<TPreLiveFCS>(page, "FCS", {0, 1}), nullptr);
  for (TPreLiveBase* c : page.Templates())
    if (c->LiveName() == "Series Trace") {
      const int32_t i = page.AddFromTemplate(c, "Series Trace");
      static_cast<TPreLiveDetChan*>(page.PreLiveViews()[static_cast<size_t>(i)])->Channels.set(0);
      static_cast<TPreLiveDetChan*>(page.PreLiveViews()[static_cast<size_t>(i)])->Channels.set(1);
    }
  PointRun(0.5);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  ASSERT_NE(CurrentSeries, nullptr);
  std::vector<TSeriesTraceFCS*> traces;
  for (int32_t i = 0; i < Frame->GetLiveViewCount(); ++i)
    if (auto* t = dynamic_cast<TSeriesTraceFCS*>(Frame->Links().Link(i).LiveView)) traces.push_back(t);
  ASSERT_EQ(traces.size(), 2u);
  ASSERT_GE(CurrentSeries->SeriesValues.size(), 2u);
  for (size_t k = 0; k < traces.size(); ++k) {
    EXPECT_EQ(traces[k]->SeriesValue(), CurrentSeries->SeriesValues[k].get()) << k;
    EXPECT_NE(traces[k]->FCSTracer(), nullptr);
  }
  Frame->PointStartButtonClick(nullptr);
  ASSERT_TRUE(WaitForIdle());
}

// A multi-line series measures every line in turn: each step selects its line, writes its own
// photon file in the series' folder and is linked to the series.
TEST_F(MeasCustomized, AMultiLineSeriesMeasuresEachLineInTurn) {
  Frame->ConfigWin()->ChooseSeriesMeasurement->SetItemIndex(2);
  Overview->Lines = {-5e-6, 5e-6};
  Overview->Selected = 0;
  Use(*Frame->SelectorWindow()->LineChoose(), {"Time Trace"});
  Frame->UseTimeLimitL->setChecked(true);
  Frame->TimeLimitEditL->SetValue(0.3);
  std::vector<float> starts;
  QTest::mouseClick(Frame->LineGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Errors().empty() ? "" : Errors().back());
  ASSERT_NE(CurrentSeries, nullptr);
  EXPECT_EQ(Frame->GetLineSeriesStatus(), "measure 1/2");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (Frame->IsMeasurementRunning() && GalvoScanner() != nullptr) {
          const float x = GalvoScanner()->ScanParameter().StartPoint.x;
          if (starts.empty() || starts.back() != x) starts.push_back(x);
        }
        return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive();
      },
      60000));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(Overview->Selected, 1);
  // The second step scanned the second line.
  EXPECT_EQ(starts, (std::vector<float>{-5e-6f, 5e-6f}));
  EXPECT_EQ(Frame->GetLineSeriesStatus(), "Series done");
  EXPECT_TRUE(Frame->LineGUIHdr->StartEnabled());
  ASSERT_EQ(MeasFolders().size(), 1u);
  const fs::path folder = MeasFolders()[0];
  EXPECT_EQ(folder.filename().string().rfind("LineScanml_", 0), 0u) << folder;
  std::vector<std::string> raws;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".wjf") raws.push_back(e.path().filename().string());
  std::sort(raws.begin(), raws.end());
  EXPECT_EQ(raws.size(), 2u) << ::testing::PrintToString(raws);
  // Both steps' photon files are results of the series.
  ASSERT_NE(CurrentSeries, nullptr);
  EXPECT_EQ(CurrentSeries->VMRFileList.size(), 2u);
  EXPECT_NE(
      std::find_if(Prompts.begin(), Prompts.end(), [](const auto& p) { return p.second == "End of Series"; }),
      Prompts.end());
}

// The production series' steps: the tube lens must confirm its move, the correction collar is
// moved by the user, who may abort.
TEST_F(MeasCustomized, TheProductionStepsGoOnOnlyWhenTheMoveIsConfirmed) {
  TProdSeries collar;
  collar.SetStart(0.13);
  collar.SetStop(0.21);
  collar.SetSteps(9);
  collar.OnPrepNext = [&](TSeriesMeasurement&) { Frame->ProdSeriesNextCCPos(collar); };
  Prompts.clear();
  EXPECT_EQ(collar.FirstMeasurementPoint(), srOK);
  ASSERT_FALSE(Prompts.empty());
  EXPECT_EQ(Prompts.back().second, "Move correction colar to 0.13");
  EXPECT_EQ(collar.NextMeasurementPoint(), srOK);
  EXPECT_EQ(Prompts.back().second, "Move correction colar to 0.14");
  AnswerAbort = true;
  EXPECT_NE(collar.NextMeasurementPoint(), srOK);
  // No tube lens on this instrument: the move is not confirmed and the series does not start.
  TProdSeries lens;
  lens.SetStart(1);
  lens.SetStop(3);
  lens.SetSteps(3);
  lens.OnPrepNext = [&](TSeriesMeasurement&) { Frame->ProdSeriesNextTLPos(lens); };
  EXPECT_NE(lens.FirstMeasurementPoint(), srOK);
}

// The control pad as the application layer installs it: it records what the frame asks.
class TFakePad : public IControlPad {
 public:
  void SetOnStartImgMeas(THandler H) override { ImgMeas = std::move(H); }
  void SetOnStartImgPrev(THandler H) override { ImgPrev = std::move(H); }
  void SetOnStartLineMeas(THandler H) override { LineMeas = std::move(H); }
  void SetOnStartLinePrev(THandler H) override { LinePrev = std::move(H); }
  void SetOnStartPointMeas(THandler H) override { PointMeas = std::move(H); }
  void SetOnStartPointPrev(THandler H) override { PointPrev = std::move(H); }
  void SetOnZChanged(THandler H) override { ZChanged = std::move(H); }
  void ActivatePad() override { ++Activated; }
  void SetPadEnabled(bool On) override { Enabled.push_back(On); }
  double ZPos() const override { return Z; }
  void SetZPos(double Value) override { Z = Value; }
  void InitConfig(TSettingsManager*, const std::string& Group, THandleList&) override { InitGroup = Group; }
  void StoreConfig() override { Calls += "store "; }
  void ReloadSettings() override { Calls += "reload "; }
  void ResetAll() override { Calls += "reset "; }
  void DrawToCanvas(QPainter& Canvas, const QRect& Rect, QColor) override {
    Canvas.fillRect(Rect, Qt::red);
    DrawnIn = Rect;
  }
  void ShowWindow() override { ++Shown; }
  void DisableWindow() override { ++Disabled; }

  THandler ImgMeas, ImgPrev, LineMeas, LinePrev, PointMeas, PointPrev, ZChanged;
  int Activated = 0, Shown = 0, Disabled = 0;
  std::vector<bool> Enabled;
  double Z = 0;
  std::string InitGroup, Calls;
  QRect DrawnIn;
};

TEST_F(MeasCustomized, TheControlPadStartsTheFramesRunsAndFollowsItsZ) {
  TFakePad pad;
  SetControlPad(&pad);
  struct TReset {
    ~TReset() { SetControlPad(nullptr); }
  } reset;
  Frame->OpenMeasurementGUI();
  EXPECT_EQ(pad.Activated, 1);
  // The pad's line start is the frame's: without a line it is refused as the button's is.
  ASSERT_TRUE(pad.LineMeas && pad.PointMeas && pad.ImgMeas && pad.ZChanged);
  pad.LineMeas(nullptr);
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().back(), "No Line Selected to measure");
  // A z from the pad becomes the frame's (as far as the scanner went), and back.
  pad.Z = 12.5;
  pad.ZChanged(nullptr);
  EXPECT_DOUBLE_EQ(pad.Z, Frame->EditZPos->Value());
  Frame->EditZPos->SetValue(3);
  Frame->ZPosChanged(nullptr);
  EXPECT_DOUBLE_EQ(pad.Z, Frame->EditZPos->Value());
  QTest::mouseClick(Frame->CfgHMIButton, Qt::LeftButton);
  EXPECT_EQ(pad.Shown, 1);
  // The pad draws into the frame's panel, in the panel's size.
  Frame->HMIPanel->show();
  const QImage drawn = Frame->HMIPanel->grab().toImage();
  EXPECT_EQ(pad.DrawnIn, Frame->HMIPanel->rect());
  EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(Qt::red));
  Frame->InitConfig(uscControlPad);
  EXPECT_EQ(pad.InitGroup, "TMeasCustomizedModeFrame");
  Frame->StoreConfig(uscControlPad);
  Frame->ReloadSettings(uscControlPad, {});
  Frame->ResetSettings(uscControlPad);
  EXPECT_EQ(pad.Calls, "store reload reset ");
  // Without a game pad the frame cannot hold the stick: the box goes off and so does the pad.
  Frame->JoyEnabled->setChecked(true);
  Frame->JoyEnabledClick();
  EXPECT_FALSE(Frame->JoyEnabled->isChecked());
  EXPECT_EQ(pad.Enabled, std::vector<bool>{false});
  Frame->CloseMeasurementGUI();
  EXPECT_EQ(pad.Disabled, 1);
}

// The spot finder's FRET filters are offered exactly with FRET values to filter by, and not
// changed while a run goes on.
TEST_F(MeasCustomized, TheSpotFindersFRETFiltersFollowTheFRETChannels) {
  TConfigCustomWin& win = *Frame->ConfigWin();
  for (const bool fret : {true, false}) {
    Frame->HasFRETChannels = fret;
    Frame->OverViewActiveEntryChanged();
    for (TDragFrame* f :
         {static_cast<TDragFrame*>(win.FindSpotFRETEffMax), static_cast<TDragFrame*>(win.FindSpotFRETEffMin),
          static_cast<TDragFrame*>(win.FindSpotFRETStoiMax),
          static_cast<TDragFrame*>(win.FindSpotFRETStoiMin)})
      EXPECT_EQ(f->IsEnabled(), fret);
  }
  Frame->EntryHasFRETResult = [] { return true; };
  Frame->OverViewActiveEntryChanged();
  EXPECT_TRUE(win.FindSpotFRETEffMax->IsEnabled());
}

// Line and image scans hand the settings window's learning time and bidirectional offset to
// the scanners that take them.
TEST_F(MeasCustomized, ScansWriteTheBidirectionalOffsetToTheGalvoScanner) {
  ASSERT_TRUE(GalvoScanner()->ConfigParameter().HasParameter("BidirectionalOffset"));
  for (const TSelectionStyle style : {ssLine, ssImage}) {
    const int32_t offset = style == ssLine ? 3 : 5;
    Frame->ConfigWin()->SetBiDirOffset(offset);
    Frame->GetScannerOptions(style);
    EXPECT_EQ(GalvoScanner()->ConfigParameter().GetIntValue("BidirectionalOffset", -1), offset) << style;
  }
}

// Before an image start with the detector array on: the unmet recommendations are put to the
// user (unless an answer is remembered), then the array's lens is checked.
TEST_F(MeasCustomized, TheBestISMPerformanceQuestionAndTheLensCheckGateAnImageStart) {
  int switched = 0;
  OnSwitchToConfiguration = [&] { ++switched; };
  struct TReset {
    ~TReset() { OnSwitchToConfiguration = nullptr; }
  } reset;
  struct TCase {
    const char* Name;
    std::string Lines;
    TMsgDlgBtn Question;  // the answer to the question
    bool Remember;
    int LensDecided;  // 1 recommended, 0 not recommended, -1 undecided
    TMsgDlgBtn LensAnswer;
    bool Allowed;
    int Asked, Switched;
  };
  const std::vector<TCase> cases = {
      {"nothing to recommend, a suitable lens", "", mbIgnore, false, 1, mbIgnore, true, 0, 0},
      {"ignored, a suitable lens", "- Pinhole to 500 µm (currently 100 µm)\r\n", mbIgnore, false, 1, mbIgnore,
       true, 1, 0},
      {"aborted", "- x\r\n", mbAbort, false, 1, mbIgnore, false, 1, 0},
      {"to the configuration", "- x\r\n", mbYes, false, 1, mbIgnore, false, 1, 1},
      {"a lens that does not suit, ignored", "", mbIgnore, false, 0, mbIgnore, true, 0, 0},
      {"a lens that does not suit, aborted", "", mbIgnore, false, 0, mbAbort, false, 0, 0},
      {"an undecided lens check, aborted", "", mbIgnore, false, -1, mbAbort, false, 0, 0},
      {"an undecided lens check, ignored", "", mbIgnore, false, -1, mbIgnore, true, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Frame->FSavedBestPerformanceDlgResult = -1;
    switched = 0;
    int asked = 0;
    std::string question;
    Frame->ReadISMRecommendations = [&] { return c.Lines; };
    Frame->AskBestISMPerformance = [&](const QString& Text, bool& Remember) {
      ++asked;
      question = Text.toStdString();
      Remember = c.Remember;
      return ModalResultOf(c.Question);
    };
    Frame->CheckISMLens = [&](bool& Recommended) {
      Recommended = c.LensDecided == 1;
      return c.LensDecided >= 0;
    };
    Answer = c.LensAnswer;
    Prompts.clear();
    EXPECT_EQ(Frame->IsImageMeasurementAllowed(), c.Allowed);
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(switched, c.Switched);
    if (c.Asked > 0) {
      EXPECT_EQ(question, "For best ISM performance: \r\n" + c.Lines +
                              "\r\nGo to Configuration in order to change settings?");
    }
    if (c.LensDecided == 0) {
      ASSERT_FALSE(Prompts.empty());
      EXPECT_EQ(Prompts.back().second.rfind("The current lens in front of SPD23 detector is not optimal", 0),
                0u);
    } else if (c.LensDecided < 0) {
      ASSERT_FALSE(Prompts.empty());
      EXPECT_EQ(Prompts.back().second, "Error Checking for ISM Lens");
    }
  }
  // A remembered answer is applied without asking again while the frame exists.
  Frame->FSavedBestPerformanceDlgResult = -1;
  int asked = 0;
  Frame->ReadISMRecommendations = [] { return std::string("- x\r\n"); };
  Frame->AskBestISMPerformance = [&](const QString&, bool& Remember) {
    ++asked;
    Remember = true;
    return ModalResultOf(mbAbort);
  };
  Frame->CheckISMLens = [](bool& Recommended) { return Recommended = true; };
  EXPECT_FALSE(Frame->IsImageMeasurementAllowed());
  EXPECT_FALSE(Frame->IsImageMeasurementAllowed());
  EXPECT_EQ(asked, 1);
  Answer = 0;
}

}  // namespace
}  // namespace vsk
