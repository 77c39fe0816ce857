// Whole runs of the measurement frame on the simulated instrument: the Zentavosk driver over the
// simulated TCSPC unit, the galvo scanner on the simulated DAQmx, the planted sample below both.
// The start buttons are clicked, the frame's 500 ms timer watches the run, and the stop stores
// it; the folder, the tags of its raw files and the overview's entry are then checked.

#include <gtest/gtest.h>

// Before the prompt: the library's message kinds in the fixture share names with the prompt's.
#include "tests/instrument/automation/AutomationFixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "analysis/gui/SeriesTraceAnalysisWin.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/MeasRunWorker.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "engine/TileScanSeries.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/DVAI.h"
#include "libs/simbench/SimBench.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveCountRates.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/LiveViewBase.h"
#include "liveview/SeriesLiveBase.h"
#include "liveview/gui/WheelPaintBox.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewFile.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/export/H5Contents.h"
#include "tests/foundation/Spread.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "tests/ui/measurement/gui/StStWindowProbe.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/ConfigSMImageWin.h"
#include "ui/measurement/gui/MeasAnisotropyFrame.h"
#include "ui/measurement/gui/MeasFRETImgFrame.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/MeasImaging.h"
#include "ui/measurement/gui/MeasLTFRETFrame.h"
#include "ui/measurement/gui/MeasSingleMolFrame.h"
#include "ui/measurement/gui/MeasurementGUI.h"
#include "ui/measurement/gui/OnlineConfigAnisoWin.h"
#include "ui/measurement/gui/OnlineConfigBase.h"
#include "ui/measurement/gui/OnlineConfigFRETImgWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/measurement/gui/RunDeviceWork.h"
#include "ui/measurement/gui/SpotSelection.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// A live view that stores one result with an icon, tagged through the frame, and remembers what
// it was given.
class TStoringView : public TLiveViewBase {
 public:
  std::string ClassName() const override { return "TStoringView"; }
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override {
    ++Stored;
    ++StoredByAny;
    GroupIndex = LVIdx;
    HadWJF = ParentWJF != nullptr;
    HadSDVR = ParentSDVR != nullptr;
    if (Fail) throw std::runtime_error("view failed");
    auto* result = Catalog->NewObject<TVMRTCSPCResult>();
    result->SetName(SeriesAdd + Name());
    result->SetGroupIndex(LVIdx);
    result->IconBitmap().SetSize(8, 8, 0xFF00FF00u);
    AOnGetTags(this, result);
    result->SaveToFile();
    return result;
  }
  int Stored = 0;
  // Also after the views went: a preview's stop frees them.
  static inline int StoredByAny = 0;
  int32_t GroupIndex = 0;
  bool HadWJF = false;
  bool HadSDVR = false;
  bool Fail = false;
};

// A frame of the tests: one analysis channel on one detector, its analyses from the test.
class TRunFrame : public TMeasBaseFrame {
 public:
  using TMeasBaseFrame::TMeasBaseFrame;
  std::string ClassName() const override { return "TMeasRunTestFrame"; }
  std::function<void(TRunFrame&)> OnImageAnalyses;
  std::function<std::string(TRunFrame&)> OnImageName;
  void SetImageAnalyses() override {
    if (OnImageAnalyses) OnImageAnalyses(*this);
  }
  std::function<std::string(TRunFrame&)> OnPointName;
  std::string GetPointMeasurementName() override {
    return OnPointName ? OnPointName(*this) : TMeasBaseFrame::GetPointMeasurementName();
  }
  std::string GetImageMeasurementName() override {
    return OnImageName ? OnImageName(*this) : TMeasBaseFrame::GetImageMeasurementName();
  }
  // The whole filling fails after the views stored their data.
  bool FailFill = false;
  void FillMeasEntry(overview::TMeasEntry* Entry, TVMRObject* RawWJF, TVMRObject* RawSDVR) override {
    TMeasBaseFrame::FillMeasEntry(Entry, RawWJF, RawSDVR);
    if (FailFill) throw std::runtime_error("entry broken");
  }
};

class MeasRun : public test::ZentavoskRunFixture {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    InstallSDVRWriter();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "3");
    const char* sample =
        "[species dye]\nbrightness_cps = 2e6\ndecay = 2.5\n[region all]\nshape = rect -100 -100 100 100\n"
        "species = dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
    FSim.SetTimeScale(0.0);
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    Scanner = scanner.get();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, T3)) << device->LastError();
    Tcspc = device.get();
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery([this] {
      TInterlockState s;
      s.HasMaster = true;
      s.MasterIsFake = true;
      s.Mode = 0;
      s.Mask = InterlockMask;
      return s;
    });
    SetCatalogWriting(true);

    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Frame = new TRunFrame(Host.get());
    Frame->Construct();
    // Ticks closer than the instrument's 500 ms keep the runs short; the watch is the same.
    Frame->MeasTimer->setInterval(100);
    Frame->setGeometry(Host->rect());
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string());
    const double selection[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Frame->SetOverViewPanel(Overview);
    Frame->ScannerChanged();
    Frame->show();
    Frame->SetupArranger->SetNumLasers(1);
    Frame->SetupArranger->SetNumDetectors(1);
    Frame->SetupArranger->SetNumAnalysisChannels(1);
    // 64 × 64 pixels of 5 µs.
    Frame->SizeButtonClick(Frame->Size64);
    Frame->ImgGUIHdr->SetBarPosition(10);
  }
  void TearDown() override {
    if (Frame != nullptr && Frame->IsMeasurementRunning()) StopAndWait();
    delete Frame;
    Host.reset();
    ReleaseCurrentMeasurement();
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    ZentavoskRunFixture::TearDown();
  }

  // The frame limit of the scan (0: none).
  void SmallScan(int32_t Frames) {
    Frame->UseFrameLimit->setChecked(Frames > 0);
    Frame->FrameLimitEdit->SetValue(Frames > 0 ? Frames : 1);
  }
  void AddStoringView(bool Visible = true) {
    auto view = std::make_unique<TStoringView>();
    view->SetName("TCSPC");
    Views.push_back(view.get());
    Overview->AddLiveImage(std::move(view), Visible);
  }
  // The start button of the imaging header, clicked as the user does.
  void ClickImageStart() { QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton); }
  void ClickPointStart() { QTest::mouseClick(Frame->PointGUIHdr->StartButton(), Qt::LeftButton); }
  // Lets the frame's timer run until the run is stored (or the deadline passes).
  bool WaitForIdle(int Ms = 600000) {
    return QTest::qWaitFor([&] { return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive(); },
                           Ms);
  }
  void StopAndWait() {
    if (Frame->IsMeasurementRunning()) ClickImageStart();
    WaitForIdle();
  }
  // The measurement folders below the test's base folder.
  std::vector<fs::path> MeasFolders() const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(Folder.Path()))
      if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    return folders;
  }
  static std::vector<std::string> FileNames(const fs::path& Dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string ReadAll(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> ErrorsShown() const {
    std::vector<std::string> errors;
    for (const auto& [type, text] : Prompts)
      if (type == mtError) errors.push_back(text);
    return errors;
  }

  test::SimulatedDAQmx FSim;
  TTovaselScanner* Scanner = nullptr;
  TZentavoskDevice* Tcspc = nullptr;
  int32_t InterlockMask = 0;
  std::unique_ptr<QWidget> Host;
  TRunFrame* Frame = nullptr;
  TStandInOverview* Overview = nullptr;
  std::vector<TStoringView*> Views;
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
  }};
};

// The results' names on its overview entry, in the order listed.
std::vector<std::string> ResultNames(const overview::TMeasEntry& Entry) {
  std::vector<std::string> names;
  for (const auto& e : Entry.Entries()) names.push_back(e->Name());
  return names;
}

TEST_F(MeasRun, AnImageRunStoresItsFolderTagsAndOneEntry) {
  SmallScan(2);
  AddStoringView(true);
  AddStoringView(false);
  ClickImageStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Stop");
  EXPECT_TRUE(Frame->MeasTimer->isActive());
  EXPECT_EQ(CurrentMeasMode, mmImage);
  EXPECT_TRUE(CurrentMeasurementRunning()) << "the main window's veto sees the run";
  ASSERT_TRUE(WaitForIdle());
  EXPECT_FALSE(CurrentMeasurementRunning());
  EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Start");
  EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());

  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  EXPECT_EQ(name.rfind("FLIM_", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("FLIM_yyyymmdd-hhnnss").size()) << name;
  const std::vector<std::string> files = FileNames(folders[0]);
  for (const char* expected : {"RawImage.sdvr", "index.dvcat", "index.png"})
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  EXPECT_EQ(std::find(files.begin(), files.end(), "RawImage.wjf"), files.end())
      << "the base type writes no photon file";
  // The per-pixel file's header carries the description tags and the frame accumulation.
  const std::string sdvr = ReadAll(folders[0] / "RawImage.sdvr");
  EXPECT_NE(sdvr.find("SDVRAccumulateFrames"), std::string::npos);
  EXPECT_NE(sdvr.find("AnaChLgChannel"), std::string::npos);
  // Both views stored, the listed one from 1 and the hidden one from 1000000, beside the raw file.
  ASSERT_EQ(Views.size(), 2u);
  EXPECT_EQ(Views[0]->Stored, 1);
  EXPECT_EQ(Views[0]->GroupIndex, 1);
  EXPECT_EQ(Views[1]->GroupIndex, 1000000);
  EXPECT_TRUE(Views[0]->HadSDVR);
  EXPECT_FALSE(Views[0]->HadWJF);
  // One entry on the overview, of the folder, listing both results.
  ASSERT_EQ(Overview->Entries().size(), 1u);
  const overview::TMeasEntry& entry = *Overview->Entries()[0];
  EXPECT_EQ(fs::path(entry.Path()).parent_path(), folders[0]);
  EXPECT_EQ(ResultNames(entry), (std::vector<std::string>{"TCSPC", "TCSPC"}));
  EXPECT_EQ(Views[0]->MeasEntrySaveIdx(), 0);
  // The catalog lists the raw file and both results, and is released.
  EXPECT_EQ(CurrentCatalog, nullptr);
  const std::string catalog = ReadAll(folders[0] / "index.dvcat");
  EXPECT_NE(catalog.find("RawImage.sdvr"), std::string::npos);
  EXPECT_NE(catalog.find("TCSPCResult"), std::string::npos) << catalog;
  // The measurement stays until the next start.
  EXPECT_NE(CurrentMeasurement, nullptr);
}

TEST_F(MeasRun, TwoStartsInOneSecondGetFoldersOfTheirOwn) {
  const auto now = std::chrono::system_clock::now();
  const std::string first = NewMeasurementFolder(Folder.Path().string(), "Point", now);
  fs::create_directories(first);
  const std::string second = NewMeasurementFolder(Folder.Path().string(), "Point", now);
  EXPECT_EQ(second, first + "_1");
  fs::create_directories(second);
  EXPECT_EQ(NewMeasurementFolder(Folder.Path().string(), "Point", now), first + "_2");

  // Two point runs of one second each, started at once: two folders, each with its photon file.
  Frame->UseTimeLimitP->setChecked(true);
  Frame->TimeLimitEditP->SetValue(0.2);
  for (int run = 0; run < 2; ++run) {
    ClickPointStart();
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
    EXPECT_EQ(Frame->PointGUIHdr->StartCaption(), "Stop");
    ASSERT_TRUE(WaitForIdle());
  }
  EXPECT_TRUE(ErrorsShown().empty());
  std::vector<fs::path> points;
  for (const fs::path& f : MeasFolders())
    if (f.filename().string().rfind("Point_", 0) == 0 && f.string() != first && f.string() != second)
      points.push_back(f);
  ASSERT_EQ(points.size(), 2u);
  for (const fs::path& f : points) {
    const std::vector<std::string> files = FileNames(f);
    EXPECT_NE(std::find(files.begin(), files.end(), "RawData.wjf"), files.end()) << f;
    EXPECT_EQ(std::find(files.begin(), files.end(), "RawImage.sdvr"), files.end()) << f;
    EXPECT_GT(fs::file_size(f / "RawData.wjf"), 0u);
  }
  EXPECT_EQ(Overview->Entries().size(), 2u);
}

// The ways a run stops, each on its own start: the stop condition, the user, a TCSPC buffer
// overflow and an opened interlock. All store what they have.
TEST_F(MeasRun, TheStopTable) {
  struct TCase {
    const char* Name;
    int32_t Frames;
    std::function<void()> Stop;
    std::string Message;
  };
  const TCase cases[] = {
      {"frame limit", 2, nullptr, ""},
      {"user", 0, [this] { ClickImageStart(); }, ""},
      {"buffer overflow", 0,
       [this] {
         // The unit's error word says its FIFO ran over.
         SimSet(0, "error_reg", "2");
         SimSet(0, "status_bits", "16");
       },
       "Measurement stopped on TCSPC Buffer overflow."},
      {"interlock", 0, [this] { InterlockMask = 1; }, "Measurement stopped on Interlock. \n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Prompts.clear();
    InterlockMask = 0;
    SimSet(0, "status_bits", "0");
    SimSet(0, "error_reg", "0");
    SmallScan(c.Frames);
    ClickImageStart();
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
    if (c.Stop) {
      QTest::qWait(300);
      c.Stop();
    }
    ASSERT_TRUE(WaitForIdle());
    const std::vector<std::string> errors = ErrorsShown();
    if (c.Message.empty()) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.front().rfind(c.Message, 0), 0u) << errors.front();
    }
    // Stored all the same: the folder has its per-pixel file and catalog.
    const std::vector<fs::path> folders = MeasFolders();
    ASSERT_FALSE(folders.empty());
    const std::vector<std::string> files = FileNames(folders.back());
    EXPECT_NE(std::find(files.begin(), files.end(), "RawImage.sdvr"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "index.dvcat"), files.end());
    EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
    // A second apart, so that the next case's folder sorts last.
    fs::rename(folders.back(), Folder.Path() / ("zz" + std::to_string(&c - cases)));
  }
  EXPECT_EQ(Overview->Entries().size(), 4u);
}

// Starts that fail return to idle and leave no folder behind.
TEST_F(MeasRun, RefusedAndFailedStartsLeaveNoFolder) {
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::string Message;
  };
  const TCase cases[] = {
      {"no analysis channel", [this] { Frame->SetupArranger->SetNumAnalysisChannels(0); },
       "No Analysis Channels defined. Nothing to measure"},
      {"preparation",
       [this] {
         Frame->SetupArranger->SetNumAnalysisChannels(1);
         // The per-pixel file cannot be made.
         SetSDVRWriterCreator([](const TSDVRWriterSetup&) -> std::unique_ptr<TBlockAnalysis> {
           throw std::runtime_error("cannot create the file");
         });
       },
       "Prepare measurement failed: "},
      {"image analyses",
       [this] {
         InstallSDVRWriter();
         Frame->OnImageAnalyses = [](TRunFrame&) { throw std::runtime_error("no analysis"); };
       },
       "SetImageAnalyses: no analysis"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Prompts.clear();
    const std::vector<fs::path> before = MeasFolders();
    c.Arrange();
    SmallScan(2);
    ClickImageStart();
    EXPECT_FALSE(Frame->IsMeasurementRunning());
    EXPECT_FALSE(Frame->MeasTimer->isActive());
    EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Start");
    EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
    EXPECT_EQ(CurrentMeasurement, nullptr);
    EXPECT_EQ(CurrentCatalog, nullptr);
    const std::vector<std::string> errors = ErrorsShown();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.Message, 0), 0u) << errors[0];
    EXPECT_EQ(MeasFolders(), before);
  }
  InstallSDVRWriter();
  EXPECT_TRUE(Overview->Entries().empty());
}

TEST_F(MeasRun, APreviewStoresNothing) {
  AddStoringView(true);
  const int storedBefore = TStoringView::StoredByAny;
  QTest::mouseClick(Frame->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  EXPECT_TRUE(Frame->IsOsciRun());
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Stop");
  EXPECT_FALSE(Frame->ImgGUIHdr->PrevEnabled());
  QTest::qWait(300);
  ClickImageStart();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_TRUE(ErrorsShown().empty());
  EXPECT_TRUE(MeasFolders().empty());
  EXPECT_TRUE(Overview->Entries().empty());
  EXPECT_EQ(TStoringView::StoredByAny, storedBefore);
  EXPECT_TRUE(Overview->ListedLiveViews().empty()) << "the preview's views go with it";
  EXPECT_EQ(CurrentMeasurement, nullptr);
  EXPECT_EQ(CurrentCatalog, nullptr);
  const auto& calls = Overview->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ClearLiveImages"), calls.end());
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Start");
  EXPECT_TRUE(Frame->ImgGUIHdr->PrevEnabled());
}

// Sets the run worker's job notice between its jobs, on the worker, which alone reads it: jobs
// queued before are not raced.
void SetJobNotice(std::function<void(const std::string& Name)> Notice) {
  WaitForDeviceWork("job notice", [&Notice] { TMeasRunWorker::OnJobStarting = std::move(Notice); });
}

// Holds the run worker's job of one name until released: the test acts while a start's device
// work is under way.
class TJobHold {
 public:
  explicit TJobHold(std::string Name) : FName(std::move(Name)) {
    SetJobNotice([this](const std::string& Job) {
      if (Job != FName) return;
      std::unique_lock lock(FLock);
      ++FSeen;
      if (FReleased) return;
      FHeld = true;
      FWake.wait_for(lock, std::chrono::minutes(10), [this] { return FReleased; });
    });
  }
  ~TJobHold() {
    Release();
    SetJobNotice(nullptr);
  }
  bool Held() {
    std::lock_guard lock(FLock);
    return FHeld && !FReleased;
  }
  // How many jobs of the name have started, the held one included.
  int Seen() {
    std::lock_guard lock(FLock);
    return FSeen;
  }
  void Release() {
    {
      std::lock_guard lock(FLock);
      FReleased = true;
    }
    FWake.notify_all();
  }
  // Runs `Act` from the GUI thread's event loop as soon as the job is held, then releases the job.
  void OnHeld(std::function<void()> Act) {
    FPoll.setInterval(1);
    QObject::connect(&FPoll, &QTimer::timeout, [this, Act = std::move(Act)] {
      if (!Held()) return;
      FPoll.stop();
      Act();
      Release();
    });
    FPoll.start();
  }

 private:
  std::string FName;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FHeld = false;
  bool FReleased = false;
  int FSeen = 0;
  QTimer FPoll;
};

// A start goes on answering the window's events while the devices prepare and start: its button
// is the run's Stop then, and a stop clicked there stops the run once it has started.
TEST_F(MeasRun, AStartAnswersTheWindowWhileItsDevicesWorkAndHonoursAStopClickedMeanwhile) {
  AddStoringView(true);
  SmallScan(0);
  Frame->UseTimeLimitP->setChecked(false);
  struct TKind {
    const char* Name;
    bool Preview;
    TMeasGUIHeaderPnl* Header;
    std::function<void()> Click;
  };
  const TKind kinds[] = {
      {"image", false, Frame->ImgGUIHdr, [this] { ClickImageStart(); }},
      {"point", false, Frame->PointGUIHdr, [this] { ClickPointStart(); }},
      {"preview", true, Frame->ImgGUIHdr,
       [this] { QTest::mouseClick(Frame->ImgGUIHdr->PreviewButton(), Qt::LeftButton); }},
  };
  // Ahead: the job held is one queued before the click, so that the start's jobs wait behind it.
  struct TWhen {
    const char* Job;
    bool Stop;
    bool Ahead = false;
  };
  const TWhen whens[] = {{"start", false}, {"prepare", true}, {"start", true}, {"queued ahead", true, true}};
  for (const TKind& kind : kinds)
    for (const TWhen& when : whens) {
      SCOPED_TRACE(std::string(kind.Name) + ", held " + when.Job + (when.Stop ? ", stopped" : ""));
      Prompts.clear();
      const size_t foldersBefore = MeasFolders().size();
      bool answered = false;
      QString caption;
      bool enabled = false;
      bool timerActive = true;
      {
        TJobHold hold(when.Job);
        hold.OnHeld([&] {
          answered = true;
          caption = kind.Header->StartCaption();
          enabled = kind.Header->StartEnabled();
          timerActive = Frame->MeasTimer->isActive();
          if (when.Stop) QTest::mouseClick(kind.Header->StartButton(), Qt::LeftButton);
        });
        if (when.Ahead) PostDeviceWork(when.Job, [] {});
        kind.Click();
      }
      EXPECT_TRUE(answered) << "the window's events went on while the devices worked";
      if (!when.Ahead) {
        EXPECT_EQ(caption, "Stop");
      }
      EXPECT_TRUE(enabled);
      EXPECT_FALSE(timerActive);
      if (!when.Stop) {
        ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
        EXPECT_TRUE(Frame->MeasTimer->isActive());
        EXPECT_TRUE(MeasRunWorker().Watches(CurrentMeasurement.get())) << "the timer reads the kept state";
        EXPECT_TRUE(CurrentMeasurementRunning());
        QTest::mouseClick(kind.Header->StartButton(), Qt::LeftButton);
      }
      ASSERT_TRUE(WaitForIdle());
      EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
      EXPECT_FALSE(CurrentMeasurementRunning());
      EXPECT_EQ(kind.Header->StartCaption(), "Start");
      EXPECT_TRUE(kind.Header->StartEnabled());
      // A run stopped at once is stored as any other; a preview stores nothing.
      EXPECT_EQ(MeasFolders().size(), foldersBefore + (kind.Preview ? 0 : 1));
    }
}

// A series without a stop condition asks before it starts; a stop clicked while the start waited
// for its devices is the answer: the series neither asks nor starts, and the frame is ready.
TEST_F(MeasRun, AStopClickedBeforeASeriesBeganEndsItsStartWithoutAQuestion) {
  AddStoringView(true);
  SmallScan(0);
  Frame->UseTimeLimitP->setChecked(false);
  Frame->UsePhotonLimit->setChecked(false);
  Frame->UseTimeLimit->setChecked(false);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped while the start waits" : "not stopped");
    Prompts.clear();
    const size_t foldersBefore = MeasFolders().size();
    Frame->OnImageName = [this](TRunFrame&) {
      auto series = std::make_unique<TTimeSeries>();
      series->SetSteps(2);
      series->SetCurrentScanner(Scanner);
      series->FirstMeasurementPoint();
      CurrentSeries = std::move(series);
      return NewMeasurementFolder(Folder.Path().string(), "Time", std::chrono::system_clock::now());
    };
    {
      TJobHold hold("queued ahead");
      hold.OnHeld([&] {
        if (stop) QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
      });
      PostDeviceWork("queued ahead", [] {});
      ClickImageStart();
    }
    Frame->OnImageName = nullptr;
    bool asked = false;
    for (const auto& [type, text] : Prompts)
      asked |= text.rfind("Attempt to start a series measurement", 0) == 0;
    EXPECT_EQ(asked, !stop);
    if (!stop) {
      ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
      QTest::mouseClick(Frame->ImgGUIHdr->StartButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(CurrentMeasurementRunning());
    EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Start");
    EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
    EXPECT_EQ(MeasFolders().size(), foldersBefore + (stop ? 0 : 1));
    CurrentSeries.reset();
  }
}

// A preview stopped while it started ends at its timer's first tick; until then its button, which
// reads Stop, starts nothing: a start from there freed the preview's run, whose tick then had
// nothing to stop, and the frame stayed blocked once that start ended without a run.
TEST_F(MeasRun, APreviewStoppedWhileItStartsOffersNoStartUntilItsTickHasEndedIt) {
  AddStoringView(true);
  SmallScan(1);
  TMeasGUIHeaderPnl* header = Frame->ImgGUIHdr;
  const size_t foldersBefore = MeasFolders().size();
  // The preview's tick waits until the button has been looked at, however slow the machine.
  Frame->MeasTimer->setInterval(600000);
  {
    TJobHold hold("start");
    hold.OnHeld([&] { QTest::mouseClick(header->StartButton(), Qt::LeftButton); });
    QTest::mouseClick(header->PreviewButton(), Qt::LeftButton);
  }
  ASSERT_FALSE(Frame->IsMeasurementRunning());
  ASSERT_TRUE(Frame->MeasTimer->isActive()) << "the stopped preview ends at its timer's first tick";
  EXPECT_EQ(header->StartCaption(), "Stop");
  EXPECT_FALSE(header->StartEnabled());
  ClickImageStart();
  EXPECT_FALSE(Frame->RunStartUnderWay());
  Frame->MeasTimer->setInterval(100);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(MeasFolders().size(), foldersBefore) << "a click behind the stopped preview started a run";
  EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
  EXPECT_EQ(header->StartCaption(), "Start");
  EXPECT_TRUE(header->StartEnabled());
  EXPECT_TRUE(header->PrevEnabled());
  // The frame is ready: the next start measures its frame and stores it.
  ClickImageStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(MeasFolders().size(), foldersBefore + 1);
  EXPECT_EQ(header->StartCaption(), "Start");
  EXPECT_TRUE(header->StartEnabled());
}

// Preview, Stop, Preview clicked in quick succession, while the preview starts or once it runs:
// one run, stopped, and a frame ready for the next preview.
TEST_F(MeasRun, APreviewStoppedAndAskedAgainAtOnceRunsOnceAndLeavesTheFrameReady) {
  AddStoringView(true);
  TMeasGUIHeaderPnl* header = Frame->ImgGUIHdr;
  const auto clickPreview = [header] { QTest::mouseClick(header->PreviewButton(), Qt::LeftButton); };
  const auto stopThenPreview = [header, clickPreview] {
    QTest::mouseClick(header->StartButton(), Qt::LeftButton);
    clickPreview();
  };
  for (const bool whileStarting : {true, false}) {
    SCOPED_TRACE(whileStarting ? "while the preview starts" : "once the preview runs");
    Prompts.clear();
    int starts = 0;
    {
      TJobHold hold("start");
      hold.OnHeld([&] {
        if (whileStarting) stopThenPreview();
      });
      clickPreview();
      if (!whileStarting) {
        ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
        stopThenPreview();
      }
      ASSERT_TRUE(WaitForIdle());
      starts = hold.Seen();
    }
    EXPECT_EQ(starts, 1) << "the second preview click started no run";
    EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
    EXPECT_FALSE(CurrentMeasurementRunning());
    EXPECT_EQ(CurrentMeasurement, nullptr);
    EXPECT_EQ(header->StartCaption(), "Start");
    EXPECT_TRUE(header->StartEnabled());
    EXPECT_TRUE(header->PrevEnabled());
    // The frame is not stuck: the next preview runs and stops.
    clickPreview();
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
    QTest::mouseClick(header->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(header->StartCaption(), "Start");
    EXPECT_TRUE(header->PrevEnabled());
  }
}

// The unit refuses to start: its error is shown, and the frame is ready for the next start.
TEST_F(MeasRun, AStartWhoseDevicesFailShowsTheErrorAndLeavesTheFrameReady) {
  int (*simFault)(int, const char*, unsigned, unsigned, int) = nullptr;
  const EntryPoint table[] = {Entry("ZvSim_Fault", simFault)};
  std::string error;
  ASSERT_TRUE(BindEntryPoints(*Sim, table, &error)) << error;
  SmallScan(1);
  // The unit's timer read of its start fails, once.
  SetJobNotice([simFault](const std::string& Job) {
    if (Job == "start") simFault(0, "read", 0x06C, 0, 1);
  });
  ClickImageStart();
  SetJobNotice(nullptr);
  const std::vector<std::string> errors = ErrorsShown();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Start measurement failed: cannot start TCSPC", 0), 0u) << errors[0];
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  EXPECT_FALSE(Frame->MeasTimer->isActive());
  EXPECT_EQ(Frame->ImgGUIHdr->StartCaption(), "Start");
  EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
  EXPECT_EQ(CurrentMeasurement, nullptr);
  EXPECT_TRUE(MeasFolders().empty());
  // The next start runs and is stored.
  ClickImageStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(ErrorsShown().size(), 1u);
  EXPECT_EQ(MeasFolders().size(), 1u);
}

TEST_F(MeasRun, ATilingSeriesFillsOneFolderAndOneEntryStepByStep) {
  SmallScan(1);
  AddStoringView(true);
  Overview->NextCoordsResult = stTile;
  Overview->NextTilingPlan.TilesX = 2;
  Overview->NextTilingPlan.TilesY = 2;
  ClickImageStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_NE(dynamic_cast<TSmallTileScanSeries*>(CurrentSeries.get()), nullptr);
  EXPECT_EQ(Frame->ImgSeriesStatus(), "measure 1/4");
  ASSERT_TRUE(WaitForIdle(600000));
  EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
  // One folder of the series with the four tiles' per-pixel files.
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FLIMTile_", 0), 0u);
  const std::vector<std::string> files = FileNames(folders[0]);
  for (const char* tile : {"Tile_1_1.sdvr", "Tile_2_1.sdvr", "Tile_1_2.sdvr", "Tile_2_2.sdvr"})
    EXPECT_NE(std::find(files.begin(), files.end(), tile), files.end()) << tile;
  // One entry with the four steps' results, each named after its step.
  ASSERT_EQ(Overview->Entries().size(), 1u);
  EXPECT_EQ(ResultNames(*Overview->Entries()[0]),
            (std::vector<std::string>{"1. TCSPC", "2. TCSPC", "3. TCSPC", "4. TCSPC"}));
  // Rescaled, then shown whole.
  EXPECT_EQ(std::count(Overview->Calls().begin(), Overview->Calls().end(),
                       "ShowEntryArea " + Overview->Entries()[0]->Path()),
            1);
  EXPECT_EQ(Frame->ImgSeriesStatus(), "Series done");
  bool endShown = false;
  for (const auto& [type, text] : Prompts) endShown |= text == "End of Series";
  EXPECT_TRUE(endShown);
  // Every tile summed its frames.
  EXPECT_NE(ReadAll(folders[0] / "Tile_2_2.sdvr").find("SDVRAccumulateFrames"), std::string::npos);
}

// A time series made by the type's name: its steps run on; a step whose preparation fails ends
// the series with that step's message, and the steps stored stay.
TEST_F(MeasRun, ATimeSeriesStepsOnAndAFailedStepEndsIt) {
  AddStoringView(true);
  for (const bool failSecond : {false, true}) {
    SCOPED_TRACE(failSecond ? "second step fails" : "all steps run");
    Prompts.clear();
    SmallScan(1);
    int prepared = 0;
    SetSDVRWriterCreator(
        [&prepared, failSecond, base = SDVRWriterAnalysisCreator()](const TSDVRWriterSetup& setup) {
          if (++prepared == 2 && failSecond) throw std::runtime_error("disk full");
          return base(setup);
        });
    Frame->OnImageName = [this, failSecond](TRunFrame&) {
      auto series = std::make_unique<TTimeSeries>();
      series->SetSteps(failSecond ? 3 : 2);
      series->SetCurrentScanner(Scanner);
      series->FirstMeasurementPoint();
      CurrentSeries = std::move(series);
      return NewMeasurementFolder(Folder.Path().string(), "Time", std::chrono::system_clock::now());
    };
    ClickImageStart();
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
    ASSERT_TRUE(WaitForIdle(600000));
    InstallSDVRWriter();
    Frame->OnImageName = nullptr;
    const std::vector<std::string> errors = ErrorsShown();
    std::vector<fs::path> times;
    for (const fs::path& f : MeasFolders())
      if (f.filename().string().rfind("Time_", 0) == 0) times.push_back(f);
    ASSERT_FALSE(times.empty());
    const std::vector<std::string> files = FileNames(times.back());
    const overview::TMeasEntry& entry = *Overview->Entries().back();
    if (!failSecond) {
      EXPECT_TRUE(errors.empty()) << errors.front();
      EXPECT_EQ(ResultNames(entry), (std::vector<std::string>{"1. TCSPC", "2. TCSPC"}));
      EXPECT_NE(std::find(files.begin(), files.end(), "Series_2.sdvr"), files.end());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind("Prepare measurement failed: ", 0), 0u) << errors[0];
      EXPECT_NE(errors[0].find("disk full"), std::string::npos) << errors[0];
      EXPECT_EQ(ResultNames(entry), (std::vector<std::string>{"1. TCSPC"}));
      EXPECT_NE(std::find(files.begin(), files.end(), "Series_1.sdvr"), files.end());
      EXPECT_EQ(std::find(files.begin(), files.end(), "Series_3.sdvr"), files.end());
      EXPECT_NE(ReadAll(times.back() / "index.dvcat").find("Series_1.sdvr"), std::string::npos);
      for (const auto& [type, text] : Prompts) EXPECT_NE(text, "End of Series");
    }
    EXPECT_FALSE(Frame->IsMeasurementRunning());
    EXPECT_TRUE(Frame->ImgGUIHdr->StartEnabled());
    // Apart from the next round's folder.
    fs::rename(times.back(), Folder.Path() / (failSecond ? "done_failed" : "done_all"));
  }
}

// The online-analysis window's export of the photon file: the folder's name, then numbered.
class TExportWindow : public QWidget, public IWJFExportChoice {
 public:
  bool ExportWJFChecked() const override { return true; }
  std::string GetExportPath() const override { return Path; }
  std::string Path;
};

TEST_F(MeasRun, ThePhotonFileIsExportedUnderFreeNames) {
  TExportWindow window;
  window.Path = (Folder.Path() / "export").string();
  fs::create_directories(window.Path);
  Frame->OnlineConfigGUIWin = &window;
  Frame->UseTimeLimitP->setChecked(true);
  Frame->TimeLimitEditP->SetValue(0.2);
  std::vector<std::string> folders;
  for (int run = 0; run < 2; ++run) {
    ClickPointStart();
    ASSERT_TRUE(WaitForIdle());
    folders.push_back(fs::path(Overview->Entries().back()->Path()).parent_path().filename().string());
  }
  Frame->OnlineConfigGUIWin = nullptr;
  EXPECT_TRUE(ErrorsShown().empty());
  // Two runs of the same name (the second got its number) export beside each other.
  EXPECT_TRUE(fs::exists(fs::path(window.Path) / (folders[0] + ".wjf")));
  EXPECT_TRUE(fs::exists(fs::path(window.Path) / (folders[1] + ".wjf")));
  // A second export of a name is numbered.
  EXPECT_EQ(WJFExportTarget(window.Path, folders[1]),
            (fs::path(window.Path) / (folders[1] + "_1.wjf")).string());
}

// A catalog that cannot be written at the run's end (a full disk; here a folder in the way of its
// file) lists nothing of the run: its photon file leaves its final name, and the user is told.
TEST_F(MeasRun, ARunItsCatalogCannotListKeepsItsPhotonFileApartAndSaysSo) {
  SmallScan(2);
  AddStoringView(true);
  ClickImageStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  fs::remove(folders[0] / "index.dvcat");
  fs::create_directories(folders[0] / "index.dvcat" / "in the way");
  ASSERT_TRUE(WaitForIdle());
  const std::vector<std::string> errors = ErrorsShown();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("The run could not be listed in the catalog of " + folders[0].string(), 0), 0u)
      << errors[0];
  EXPECT_NE(errors[0].find((folders[0] / "RawImage.sdvr.unlisted").string()), std::string::npos) << errors[0];
  const std::vector<std::string> files = FileNames(folders[0]);
  EXPECT_EQ(std::find(files.begin(), files.end(), "RawImage.sdvr"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "RawImage.sdvr.unlisted"), files.end());
  EXPECT_FALSE(Frame->IsMeasurementRunning());
}

// A filling that fails as a whole is shown and logged; the entry and what was stored stay, and a
// series ends with the step.
TEST_F(MeasRun, AFailedEntryFillingIsShownAndKeepsWhatWasStored) {
  AddStoringView(true);
  for (const bool series : {false, true}) {
    SCOPED_TRACE(series ? "series" : "single image");
    Prompts.clear();
    const int storedBefore = Views[0]->Stored;
    SmallScan(1);
    Frame->FailFill = true;
    Frame->OnImageName = [this, series](TRunFrame&) {
      if (series) {
        auto s = std::make_unique<TTimeSeries>();
        s->SetSteps(3);
        s->SetCurrentScanner(Scanner);
        s->FirstMeasurementPoint();
        CurrentSeries = std::move(s);
      }
      return NewMeasurementFolder(Folder.Path().string(), series ? "Series" : "Single",
                                  std::chrono::system_clock::now());
    };
    ClickImageStart();
    ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
    ASSERT_TRUE(WaitForIdle(600000));
    Frame->FailFill = false;
    Frame->OnImageName = nullptr;
    const std::vector<std::string> errors = ErrorsShown();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "FillMeasEntry: entry broken");
    const overview::TMeasEntry& entry = *Overview->Entries().back();
    EXPECT_EQ(ResultNames(entry), (std::vector<std::string>{series ? "1. TCSPC" : "TCSPC"}));
    const fs::path folder = fs::path(entry.Path()).parent_path();
    EXPECT_NE(ReadAll(folder / "index.dvcat").find("TCSPCResult"), std::string::npos);
    EXPECT_EQ(Views[0]->Stored - storedBefore, 1) << "a series ends with the step";
    EXPECT_FALSE(Frame->IsMeasurementRunning());
  }
}

// While an image runs its time and counts show; the overview's deletion of the entry frees only
// a measurement that no longer runs; "Clear Points" empties the overview's points.
TEST_F(MeasRun, TheReadOutsFollowTheRunAndTheOverviewFreesOnlyAFinishedRun) {
  SmallScan(0);
  ClickImageStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  // The first tick shows the image's read-outs and hides the point's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->MeasTimeLabelP->isVisible(); }, 600000));
  EXPECT_TRUE(Frame->FrameNum->isVisible());
  EXPECT_TRUE(Frame->MeasTimeLabel->isVisible());
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(Frame->MeasTimeLabel->text()).hasMatch())
      << Frame->MeasTimeLabel->text().toStdString();
  EXPECT_TRUE(Frame->MaxCountsPerPix->isVisible());
  // The two counters say what they count.
  EXPECT_TRUE(QRegularExpression("^Frame \\d+$").match(Frame->FrameNum->text()).hasMatch())
      << Frame->FrameNum->text().toStdString();
  EXPECT_TRUE(QRegularExpression("^Max \\d+ cts$").match(Frame->MaxCountsPerPix->text()).hasMatch())
      << Frame->MaxCountsPerPix->text().toStdString();
  Overview->Events().OnDeleteCurrentMeasurement();
  EXPECT_NE(CurrentMeasurement, nullptr) << "a running measurement stays";
  ClickImageStart();
  ASSERT_TRUE(WaitForIdle());
  for (QLabel* label : {Frame->MeasTimeLabel, Frame->MaxCountsPerPix, Frame->FrameNum, Frame->MeasTimeLabelP})
    EXPECT_FALSE(label->isVisible()) << label->objectName().toStdString();
  ASSERT_NE(CurrentMeasurement, nullptr);
  Overview->Events().OnDeleteCurrentMeasurement();
  EXPECT_EQ(CurrentMeasurement, nullptr);
  EXPECT_EQ(CountRateMeter, nullptr);

  QTest::mouseClick(Frame->ClearPoints, Qt::LeftButton);
  EXPECT_EQ(Overview->Calls().back(), "ClearPointSelections");
}

// A point series of the type's making visits its points one after the other, each written as a
// photon file of the series' folder, and lists every point's results in one entry.
TEST_F(MeasRun, APointSeriesVisitsItsPointsIntoOneFolder) {
  AddStoringView(true);
  Frame->UseTimeLimitP->setChecked(true);
  Frame->TimeLimitEditP->SetValue(0.2);
  Frame->OnPointName = [this](TRunFrame& frame) {
    auto series = std::make_unique<TMultiPointSeries>();
    series->SetSteps(2);
    series->OnNextOverViewPoint = [&frame](TSeriesMeasurement&) { frame.MultiPointEvent(); };
    CurrentSeries = std::move(series);
    CurrentSeries->FirstMeasurementPoint();
    return NewMeasurementFolder(Folder.Path().string(), "Points", std::chrono::system_clock::now());
  };
  const size_t callsBefore = Overview->Calls().size();
  ClickPointStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  EXPECT_EQ(Frame->PointSeriesStatus(), "measure 1/2");
  ASSERT_TRUE(WaitForIdle(600000));
  Frame->OnPointName = nullptr;
  EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::vector<std::string> files = FileNames(folders[0]);
  for (const char* expected : {"Series_1.wjf", "Series_2.wjf"})
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;
  ASSERT_EQ(Overview->Entries().size(), 1u);
  EXPECT_EQ(ResultNames(*Overview->Entries()[0]), (std::vector<std::string>{"1. TCSPC", "2. TCSPC"}));
  EXPECT_TRUE(Views[0]->HadWJF);
  EXPECT_EQ(Frame->PointSeriesStatus(), "Series done");
  // Each point was handed to the scanner: the start's transfer and one for each of the two points.
  int transfers = 0;
  for (size_t i = callsBefore; i < Overview->Calls().size(); ++i)
    transfers += Overview->Calls()[i].rfind("CoordsToScanner 0", 0) == 0;
  EXPECT_EQ(transfers, 3);
}

// The live decay and count-rate views of a run: a curve per TCSPC input and PIE window of every
// analysis channel whose laser is on, named after the detector; four traces a count-rate view.
TEST_F(MeasRun, TheLiveDecayAndTraceViewsHaveACurvePerChannelAndPIEWindow) {
  TExDetArranger& a = *Frame->SetupArranger;
  a.SetNumLasers(3);
  a.SetNumDetectors(3);
  for (int32_t l = 0; l < 3; ++l) {
    a.Lasers(l).SetName("L" + std::to_string(l));
    a.Lasers(l).SetIsOn(l < 2);  // the third laser is off
  }
  a.SetNumAnalysisChannels(3);
  for (int32_t c = 0; c < 3; ++c) {
    TAnalysisChannel& channel = a.AnalysisChannels(c);
    channel.SetName("A" + std::to_string(c));
    channel.SetPIEIndex(c);
    for (int32_t d = 0; d < 3; ++d) channel.SetDetectorActive(d, true);
  }
  // Two lasers on at 40 MHz, as the preparation makes the windows.
  TPIEMaker& pie = Frame->PIEMaker();
  pie.SetNumPIEWindows(2);
  pie.SetMaxTCSPCChannel(4);
  pie.SetSyncRate(20000000);
  pie.SetResolution(Tcspc->GetResolution());
  ASSERT_TRUE(pie.MakePIESettings()) << pie.LastError();
  Frame->InitMeasurement();

  const int32_t decay = Frame->CreateLiveTCSPC(false, false, "");
  ASSERT_EQ(decay, 0);
  auto* hist = dynamic_cast<TLiveHistograms*>(Overview->HiddenLiveViews().at(0));
  ASSERT_NE(hist, nullptr) << "not visible: kept apart";
  ASSERT_EQ(hist->Channels().size(), 6u);
  EXPECT_EQ(hist->Channels()[0].Name, "A0 Detector 1");
  EXPECT_EQ(hist->PIEWindowNames()[0], "L0");
  EXPECT_EQ(hist->PIEWindowNames()[1], "L1");
  std::vector<int32_t> windows;
  for (const THistChannels& c : hist->Channels()) windows.push_back(c.PIEIdx);
  EXPECT_EQ(std::count(windows.begin(), windows.end(), 0), 3);
  EXPECT_EQ(std::count(windows.begin(), windows.end(), 1), 3);

  const int32_t traces = Frame->CreateTimeTrace(true, 0.01);
  const std::vector<TLiveViewBase*> listed = Overview->ListedLiveViews();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(traces, 0);
  auto* first = dynamic_cast<TLiveCountRates*>(listed[0]);
  auto* second = dynamic_cast<TLiveCountRates*>(listed[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetNumChannels(), 4);
  EXPECT_EQ(second->GetNumChannels(), 2);
  EXPECT_EQ(first->GetCurveName4Py(0), "L0; Detector 1");

  // Outside T3 mode there is no decay view.
  ASSERT_TRUE(Tcspc->SetMeasMode(T2));
  EXPECT_EQ(Frame->CreateLiveTCSPC(true, false, ""), -1);
  ASSERT_TRUE(Tcspc->SetMeasMode(T3));
  EXPECT_EQ(Overview->ListedLiveViews().size(), 2u);
  Frame->ClearMeasurement(true);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The FLIM frame docked in the measurement GUI manager's overview: an image run on the simulated
// instrument scans the view the docked map shows, stores into the workspace of the day, its raw
// data carries the type and the instrument's state, and its folder reopens with the images the
// live views stored.
TEST_F(MeasRun, AFLIMRunThroughTheManagersWorkspaceStoresAndReopens) {
  // An instrument object without devices: its field values are the raw data's "VMRDevice". It
  // brings its own interlock query, which the fixture's replaces again.
  InitDVAI();
  SetInterlockStateQuery(test::QuietInterlock);
  TSettingsManager store((Folder.Path() / "GUISettings.xml").string());
  TMeasGUIEnvironment env;
  env.Store = &store;
  env.DocumentsFolder = Folder.Path().string();
  env.ProdMode = 0;
  TMeasGUI manager(Host.get(), env);
  auto* flim = new TMeasFLIMFrame(Host.get());
  flim->Construct();
  flim->MeasTimer->setInterval(100);
  flim->setGeometry(Host->rect());
  flim->SetOverViewPanel(manager.OverViewImage);
  SetActiveMeasFrame(flim);
  flim->ScannerChanged();
  flim->show();
  flim->SetupArranger->SetNumLasers(1);
  flim->SetupArranger->SetNumDetectors(1);
  flim->SetupArranger->SetNumAnalysisChannels(1);
  flim->SetupArranger->Lasers(0).SetIsOn(true);
  flim->SetupArranger->AnalysisChannels(0).SetTCSPCChnlActive(0, true);
  flim->SizeButtonClick(flim->Size64);
  flim->ImgGUIHdr->SetBarPosition(10);
  flim->UseFrameLimit->setChecked(true);
  flim->FrameLimitEdit->SetValue(2);
  ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
  // The docked map shows a 20 µm square off the field's centre: that is what the run scans.
  const TScanRange field = Scanner->GetScanRange();
  const float cx = static_cast<float>((field.X.MinV + field.X.MaxV) / 2);
  const float cy = static_cast<float>((field.Y.MinV + field.Y.MaxV) / 2);
  const TMapRect view{cx + 5e-6f, cy - 15e-6f, cx + 25e-6f, cy + 5e-6f};
  manager.OverViewImage->SetViewRect(view);
  ASSERT_EQ(manager.OverViewImage->ViewRect(), view) << "the view lies inside the field";
  // The frame's own online window decides the views; no online fit keeps the run short.
  auto* online = dynamic_cast<TOnlineConfigSMIWin*>(flim->OnlineConfigFLIMWin);
  ASSERT_NE(online, nullptr);
  online->DoTCSPCFitting->SetIsChecked(false);

  QTest::mouseClick(flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  const TScanParameter& scanned = Scanner->ScanParameter();
  EXPECT_EQ(scanned.FastAxis, aiX);
  EXPECT_EQ(scanned.SlowAxis, aiY);
  EXPECT_NEAR(scanned.StartPoint.x, view.Left, 1e-9);
  EXPECT_NEAR(scanned.StartPoint.y, view.Top, 1e-9);
  EXPECT_NEAR(scanned.FastLength, 20e-6, 1e-9);
  EXPECT_NEAR(scanned.SlowLength, 20e-6, 1e-9);
  EXPECT_EQ(scanned.FastPixels, 64);
  // The live images: per analysis channel a lifetime image and its histogram, then the trace and
  // the decay.
  std::vector<std::string> classes;
  for (TLiveViewBase* v : manager.OverViewImage->ListedLiveViews()) classes.push_back(v->ClassName());
  ASSERT_GE(classes.size(), 2u);
  EXPECT_EQ(classes[0], "TLiveFastFLIMImage");
  EXPECT_EQ(classes[1], "TImgHistoLiveView");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !flim->IsMeasurementRunning() && !flim->MeasTimer->isActive(); }, 600000));
  EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();

  const fs::path workspace = manager.WorkspaceFolder();
  ASSERT_TRUE(fs::is_directory(workspace)) << workspace;
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(workspace))
    if (e.is_directory()) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FLIM_", 0), 0u);
  const std::string sdvr = ReadAll(folders[0] / "RawImage.sdvr");
  EXPECT_NE(sdvr.find("MeasurementType"), std::string::npos);
  EXPECT_NE(sdvr.find("VMRDevice"), std::string::npos);
  EXPECT_NE(sdvr.find("DVAutomationValues"), std::string::npos);
  // No stage answers here: no stage tags.
  EXPECT_EQ(sdvr.find("ImgSamplePosX"), std::string::npos);
  ASSERT_EQ(manager.OverViewImage->GetMeasEntryCount(), 1);
  EXPECT_FALSE(manager.OverViewImage->GetMeasEntry(0)->Entries().empty());
  // Listed, selected and written by the docked panel: the workspace's overview file and its
  // picture, which another panel of the workspace reads back.
  EXPECT_EQ(manager.OverViewImage->GetItemIndex(), 0);
  EXPECT_EQ(manager.OverViewImage->LiveMeasurement(), manager.OverViewImage->GetMeasEntry(0));
  EXPECT_EQ(QImage(QString::fromStdString((workspace / overview::kOverviewPictureSuffix).string())).size(),
            QSize(128, 128));
  {
    TOverviewPanel reader;
    reader.BaseFolder = manager.OverViewImage->TOverviewPanel::BaseFolder;
    reader.LoadFromHD();
    ASSERT_EQ(reader.GetMeasEntryCount(), 1);
    EXPECT_EQ(reader.GetMeasEntry(0)->Path(), manager.OverViewImage->GetMeasEntry(0)->Path());
    EXPECT_EQ(reader.GetMeasEntry(0)->Entries().size(),
              manager.OverViewImage->GetMeasEntry(0)->Entries().size());
  }

  // Reopened: the catalog lists the raw file and what the views stored.
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  std::vector<std::string> types;
  int32_t opened = 0;
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    types.push_back(catalog->CatEntry(i)->TypeName());
    if (catalog->GetVMRObject(catalog->CatEntry(i)->GUID()) != nullptr) ++opened;
  }
  EXPECT_EQ(opened, catalog->Count());
  ForgetVMRCatalog(catalog);
  for (const char* type : {"TVMRSDVRFile", "TVMRIntensityImage", "TVMRFastLTImage"})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end())
        << type << ::testing::PrintToString(types);
  // The overview's entry of the folder, made from its catalog as Check Data makes it: the lifetime
  // image lies where the view was, at the view's size.
  {
    TVMRCatalog* reopened = LoadVMRCatalog(folders[0].string());
    ASSERT_NE(reopened, nullptr);
    overview::TMeasEntry entry;
    entry.AttatchCatalog(reopened);
    entry.MenuCheckDataClick();
    const overview::TObjectEntry* image = nullptr;
    for (const auto& e : entry.Entries())
      if (!image && e->ClassName() == "TScalableEntry") image = e.get();
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->GetObjectRect().Left, view.Left, 1e-8);
    EXPECT_NEAR(image->GetObjectRect().Top, view.Top, 1e-8);
    EXPECT_NEAR(image->GetObjectRect().Width(), 20e-6, 1e-8);
    EXPECT_NEAR(image->GetObjectRect().Height(), 20e-6, 1e-8);
    ForgetVMRCatalog(reopened);
  }
  SetActiveMeasFrame(nullptr);
  delete flim;
  FreeDVAI();
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The FLIM type's own frame on an overview of its own: one laser per analysis channel, a small
// image, no online fit.
class MeasFLIMRun : public MeasRun {
 protected:
  void SetUp() override {
    MeasRun::SetUp();
    if (HasFatalFailure()) return;
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string());
    const double selection[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Flim = MakeFrame();
    Flim->Construct();
    Flim->MeasTimer->setInterval(100);
    Flim->setGeometry(Host->rect());
    Flim->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Flim);
    Flim->ScannerChanged();
    Flim->show();
    Flim->SizeButtonClick(Flim->Size64);
    Flim->ImgGUIHdr->SetBarPosition(10);
    Flim->UseFrameLimit->setChecked(true);
    Flim->FrameLimitEdit->SetValue(1);
    ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
    auto* online = dynamic_cast<TOnlineConfigSMIWin*>(Flim->OnlineConfigFLIMWin);
    ASSERT_NE(online, nullptr);
    online->DoTCSPCFitting->SetIsChecked(false);
    ScanOnTheBenchClock();
  }
  void TearDown() override {
    if (Flim != nullptr && Flim->IsMeasurementRunning()) {
      QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
      WaitForFlim();
    }
    ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
    ConfigFLIMWin().SetWriteWJF(false);
    SetActiveMeasFrame(nullptr);
    CurrentSeries.reset();
    delete Flim;
    MeasRun::TearDown();
  }
  // Analysis channel k on laser k; the lasers listed in `On` are switched on.
  void Channels(const std::vector<bool>& On) {
    const auto n = static_cast<int32_t>(On.size());
    Flim->SetupArranger->SetNumLasers(n);
    Flim->SetupArranger->SetNumDetectors(1);
    Flim->SetupArranger->SetNumAnalysisChannels(n);
    for (int32_t k = 0; k < n; ++k) {
      Flim->SetupArranger->Lasers(k).SetIsOn(On[static_cast<size_t>(k)]);
      TAnalysisChannel& channel = Flim->SetupArranger->AnalysisChannels(k);
      channel.SetName("Channel " + std::to_string(k + 1));
      channel.SetPIEIndex(k);
      channel.SetDetectorActive(0, true);
      channel.SetTCSPCChnlActive(0, true);
    }
  }
  bool WaitForFlim(int Ms = 600000) {
    return QTest::qWaitFor([&] { return !Flim->IsMeasurementRunning() && !Flim->MeasTimer->isActive(); }, Ms);
  }
  // The scan on the bench's clock, so that its pixels see the planted sample (at time scale 0 a
  // frame passes before a photon arrives), and the bench's light path as it starts, whatever the
  // instrument of an earlier test told it.
  void ScanOnTheBenchClock() {
    FSim.SetTimeScale(1.0);
    test::ResetBenchLightPath();
  }
  std::vector<std::string> ListedClassesAndNames() const {
    std::vector<std::string> views;
    for (TLiveViewBase* v : Overview->ListedLiveViews()) views.push_back(v->ClassName() + ":" + v->Name());
    return views;
  }
  // The mean over the pixels of each stored image of one class, in the catalog's order.
  // The mean over the pixels of a stored value image that hold a value within [Low, High], with
  // its standard error from the pixels' spread.
  struct TPixelMean {
    double Mean = -99, StdErr = INFINITY;
    int64_t Pixels = 0;
  };
  static TPixelMean MeanOf(TVMRPixelatedValue* Image, double Low, double High) {
    TPixelMean m;
    if (Image == nullptr) return m;
    double sum = 0, squares = 0;
    for (int64_t p = 0; p < Image->NumPixels(); ++p) {
      const double v = Image->GetPPixelValue(p);
      if (std::isfinite(v) && v >= Low && v <= High) sum += v, squares += v * v, ++m.Pixels;
    }
    const auto n = static_cast<double>(m.Pixels);
    if (m.Pixels > 0) m.Mean = sum / n;
    if (m.Pixels > 1) m.StdErr = std::sqrt(std::max(0.0, squares - sum * sum / n) / (n - 1) / n);
    return m;
  }
  // A mean held to a planted value within a goal: the pixels are thousands, so the normal's
  // two-sided quantile at 1e-5 (4.4 standard errors) must lie within the goal.
  static void ExpectMeanWithinGoal(const TPixelMean& M, double Planted, double Goal,
                                   const std::string& What) {
    test::ExpectWithinGoal(M.Mean, Planted, Goal, M.StdErr, test::NormalQuantile(1e-5),
                           What + " over " + std::to_string(M.Pixels) + " pixels");
  }
  static std::vector<TPixelMean> StoredImageMeans(const fs::path& Dir, const std::string& Type) {
    std::vector<TPixelMean> means;
    TVMRCatalog* catalog = LoadVMRCatalog(Dir.string());
    if (catalog == nullptr) return means;
    for (int32_t i = 0; i < catalog->Count(); ++i) {
      auto* image = dynamic_cast<TVMRPixelatedValue*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID()));
      if (image == nullptr || catalog->CatEntry(i)->TypeName() != Type) continue;
      means.push_back(MeanOf(image, -INFINITY, INFINITY));
    }
    ForgetVMRCatalog(catalog);
    return means;
  }
  // The GUIDs of the catalog's objects of one class, in the catalog's order.
  static std::vector<std::pair<std::string, TGUID>> ObjectsOf(const fs::path& Dir, const std::string& Type) {
    std::vector<std::pair<std::string, TGUID>> found;
    TVMRCatalog* catalog = LoadVMRCatalog(Dir.string());
    if (catalog == nullptr) return found;
    for (int32_t i = 0; i < catalog->Count(); ++i)
      if (catalog->CatEntry(i)->TypeName() == Type) {
        TVMRObject* object = catalog->GetVMRObject(catalog->CatEntry(i)->GUID());
        found.emplace_back(object != nullptr ? object->Name() : std::string(), catalog->CatEntry(i)->GUID());
      }
    ForgetVMRCatalog(catalog);
    return found;
  }

  virtual TMeasImagingFrame* MakeFrame() { return new TMeasFLIMFrame(Host.get()); }
  TMeasImagingFrame* Flim = nullptr;
};

TEST_F(MeasFLIMRun, ASingleImageStoresItsFolderAndTypeAndLinksNothing) {
  Channels({true});
  ConfigFLIMWin().SetWriteWJF(true);
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim());
  EXPECT_TRUE(ErrorsShown().empty()) << ErrorsShown().front();
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  EXPECT_TRUE(QRegularExpression("^FLIM_\\d{8}-\\d{6}$").match(QString::fromStdString(name)).hasMatch())
      << name;
  const std::vector<std::string> files = FileNames(folders[0]);
  for (const char* file : {"RawImage.sdvr", "RawImage.wjf"})
    EXPECT_NE(std::find(files.begin(), files.end(), file), files.end())
        << file << ::testing::PrintToString(files);
  const std::string sdvr = ReadAll(folders[0] / "RawImage.sdvr");
  const size_t tag = sdvr.find("MeasurementType");
  ASSERT_NE(tag, std::string::npos);
  // The type word alone: no FRET channels, no anisotropy.
  EXPECT_NE(sdvr.find("FLIM", tag + 15), std::string::npos);
  EXPECT_EQ(sdvr.find("FLIM;", tag), std::string::npos);
  EXPECT_EQ(ObjectsOf(folders[0], "TVMROnlineFastFLIM").size(), 1u);
  EXPECT_EQ(CurrentSeries, nullptr) << "a single image makes no series to link into";
  // What the run recorded: the planted dye's photons in every pixel, its lifetime of 2.5 ns.
  const std::vector<TPixelMean> photons = StoredImageMeans(folders[0], "TVMRIntensityImage");
  const std::vector<TPixelMean> lifetime = StoredImageMeans(folders[0], "TVMRFastLTImage");
  ASSERT_EQ(photons.size(), 1u);
  ASSERT_EQ(lifetime.size(), 1u);
  EXPECT_GT(photons[0].Mean, 5) << "photons per pixel";
  ExpectMeanWithinGoal(lifetime[0], 2.5e-9, 0.125e-9, "the fast lifetime's mean over the pixels");
  // Its photon file as Photon-HDF5: the photons of a T3 image run (the scan's markers none), of
  // a pulsed laser.
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  TVMRWJFFile* wjf = nullptr;
  for (int32_t i = 0; i < catalog->Count() && wjf == nullptr; ++i)
    wjf = dynamic_cast<TVMRWJFFile*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID()));
  ASSERT_NE(wjf, nullptr);
  const QJsonObject h5 = test::ExportPhotonHDF5(*wjf, (Folder.Path() / "image.h5").string());
  const QJsonObject objects = h5.value("objects").toObject();
  EXPECT_EQ(objects.value("/setup/lifetime").toObject().value("value").toInt(), 1);
  EXPECT_EQ(objects.value("/setup/excitation_cw").toObject().value("value").toArray(),
            QJsonArray({QJsonValue(0)}));
  EXPECT_GT(objects.value("/photon_data/timestamps").toObject().value("shape").toArray().at(0).toInt(), 1000);
  ForgetVMRCatalog(catalog);
}

TEST_F(MeasFLIMRun, ATimeSeriesLinksTheFastLifetimeResultsOfItsStepsInOrder) {
  Channels({true});
  TConfigFLIMWin& win = ConfigFLIMWin();
  win.ChooseSeriesMeasurement->SetItemIndex(1);
  win.NumTimeSeries->SetValue(3);
  win.TimeSeriesWait->SetValue(0);
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim(600000));
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FLIMts_", 0), 0u) << folders[0];
  ASSERT_NE(CurrentSeries, nullptr);
  const auto results = ObjectsOf(folders[0], "TVMROnlineFastFLIM");
  std::vector<std::string> names;
  for (const auto& r : results) names.push_back(r.first);
  ASSERT_EQ(results.size(), 3u) << ::testing::PrintToString(names);
  // Step order: the series prefix of each result's name.
  std::vector<TGUID> byStep(3);
  for (const auto& [name, guid] : results) {
    ASSERT_GE(name.size(), 3u);
    const int step = name[0] - '1';
    ASSERT_TRUE(step >= 0 && step < 3 && name.compare(1, 2, ". ") == 0) << name;
    byStep[static_cast<size_t>(step)] = guid;
  }
  EXPECT_EQ(CurrentSeries->VMRFileList, byStep) << "only the fast-lifetime results, each once, in step order";
}

// The FLIM frame, noting at each step's start what the series trace shows: the trace views
// listed, the photons of the steps so far and the points the trace draws.
class TSeriesWatchFLIMFrame : public TMeasFLIMFrame {
 public:
  using TMeasFLIMFrame::TMeasFLIMFrame;
  struct TStepSeen {
    int32_t Step = -1;
    int32_t Traces = 0;
    bool LinkedToTheRun = false;
    std::vector<double> Values;
    int32_t CurvePoints = -1;
  };
  std::vector<TStepSeen> Seen;

 protected:
  void SetImageSeriesAnalyses() override {
    TMeasFLIMFrame::SetImageSeriesAnalyses();
    TStepSeen seen;
    seen.Step = CurrentSeries->CurrentMeasurement();
    auto* value = dynamic_cast<TSeriesOneValue*>(CurrentSeries->SeriesValues.at(0).get());
    for (TLiveViewBase* view : OverView()->ListedLiveViews()) {
      auto* trace = dynamic_cast<TSeriesTrace1*>(view);
      if (trace == nullptr || trace->Name() != "Series Trace") continue;
      ++seen.Traces;
      seen.LinkedToTheRun = value != nullptr && trace->SeriesValue() == value &&
                            trace->CountRateMeter() == CountRateMeter && trace->Channel() == -1;
      QImage canvas(240, 120, QImage::Format_ARGB32);
      QPainter painter(&canvas);
      trace->RedrawMain(painter, canvas.rect());
      seen.CurvePoints = trace->MainCurveOf()->NumPoints();
    }
    if (value != nullptr) seen.Values = value->Values;
    Seen.push_back(seen);
  }
};

struct TSeriesTraceCase {
  const char* Name;
  int32_t SeriesItem;  // of the configuration window's series choice
  const char* FolderPrefix;
  const char* ResultType;
  bool AutoExport;  // the online window's text export of series results
};

class MeasFLIMSeriesTrace : public MeasFLIMRun, public ::testing::WithParamInterface<TSeriesTraceCase> {
 protected:
  TMeasImagingFrame* MakeFrame() override { return Watch = new TSeriesWatchFLIMFrame(Host.get()); }
  TSeriesWatchFLIMFrame* Watch = nullptr;
};

// A time or z series started from the frame's button lists one "Series Trace" per step that
// grows by one point per measurement; after the last step the trace of the photons of every
// step is the series' stored result, linked to each step's lifetime result.
TEST_P(MeasFLIMSeriesTrace, GrowsByOnePointPerStepAndIsStoredAfterTheLast) {
  constexpr int32_t kSteps = 3;
  Channels({true});
  TConfigFLIMWin& win = ConfigFLIMWin();
  win.NumTimeSeries->SetValue(kSteps);
  win.TimeSeriesWait->SetValue(0);
  win.ZSeriesStartPos->SetValue(0);
  win.ZSeriesStopPos->SetValue(1);
  win.ZSeriesNumSteps->SetValue(kSteps);
  win.ChooseSeriesMeasurement->SetItemIndex(GetParam().SeriesItem);
  auto* online = dynamic_cast<TOnlineConfigSMIWin*>(Flim->OnlineConfigFLIMWin);
  ASSERT_NE(online, nullptr);
  online->SeriesHistAutoExportASCII->SetIsChecked(GetParam().AutoExport);
  test::TTempFolder exportFolder;
  const fs::path exportDir = exportFolder.Path();
  const QString exportPath = online->ExportPath->Text();
  online->ExportPath->SetText(QString::fromStdString(exportDir.string()));
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim(600000));
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  ASSERT_EQ(Watch->Seen.size(), static_cast<size_t>(kSteps));
  for (int32_t k = 0; k < kSteps; ++k) {
    const TSeriesWatchFLIMFrame::TStepSeen& seen = Watch->Seen[static_cast<size_t>(k)];
    SCOPED_TRACE("step " + std::to_string(k + 1));
    EXPECT_EQ(seen.Step, k);
    EXPECT_EQ(seen.Traces, 1) << "one trace per one-value dimension, made anew each step";
    EXPECT_TRUE(seen.LinkedToTheRun) << "the series' value, the run's count rates, all channels";
    ASSERT_EQ(seen.Values.size(), static_cast<size_t>(kSteps));
    for (int32_t j = 0; j < kSteps; ++j)
      if (j < k)
        EXPECT_GT(seen.Values[static_cast<size_t>(j)], 0) << "the photons of step " << j + 1;
      else
        EXPECT_EQ(seen.Values[static_cast<size_t>(j)], 0) << "step " << j + 1 << " has not run yet";
    // A single point is drawn as a short line of two.
    EXPECT_EQ(seen.CurvePoints, k == 0 ? 2 : k + 1);
  }
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind(GetParam().FolderPrefix, 0), 0u) << folders[0];
  ASSERT_NE(CurrentSeries, nullptr);
  auto* value = dynamic_cast<TSeriesOneValue*>(CurrentSeries->SeriesValues.at(0).get());
  ASSERT_NE(value, nullptr);
  const auto stored = ObjectsOf(folders[0], GetParam().ResultType);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, "Series Trace");
  const std::vector<TPixelMean> photons = StoredImageMeans(folders[0], "TVMRIntensityImage");
  ASSERT_EQ(photons.size(), static_cast<size_t>(kSteps));
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  auto* result = dynamic_cast<TVMRSeriesResult*>(catalog->GetVMRObject(stored[0].second));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->YTitle(), "Intensity");
  EXPECT_EQ(result->YUnit(), "Counts");
  TVMRCurve* trace = result->SeriesTrace();
  ASSERT_NE(trace, nullptr);
  ASSERT_EQ(trace->NumPoints(), kSteps);
  for (int32_t k = 0; k < kSteps; ++k) {
    EXPECT_EQ(trace->GetXPoint(k), k + 1) << "the measurement number";
    EXPECT_EQ(trace->GetCurvePoint(k), value->Values[static_cast<size_t>(k)]);
    // Every photon of the step is in one of the image's 64 x 64 pixels or was lost at a line end.
    EXPECT_GE(trace->GetCurvePoint(k), 0.9 * photons[static_cast<size_t>(k)].Mean * 64 * 64)
        << "step " << k + 1;
  }
  ASSERT_EQ(CurrentSeries->VMRFileList.size(), static_cast<size_t>(kSteps));
  for (int32_t k = 0; k < kSteps; ++k) {
    TVMRObject* step = result->GetAnalysisResult(k);
    ASSERT_NE(step, nullptr) << "step " << k + 1;
    EXPECT_EQ(step->GUID(), CurrentSeries->VMRFileList[static_cast<size_t>(k)]);
  }
  ForgetVMRCatalog(catalog);
  const std::vector<std::string> exported = FileNames(exportDir);
  if (GetParam().AutoExport)
    EXPECT_EQ(exported, std::vector<std::string>{folders[0].filename().string() + "_Series Trace.dat"});
  else
    EXPECT_TRUE(exported.empty()) << ::testing::PrintToString(exported);
  online->SeriesHistAutoExportASCII->SetIsChecked(false);
  online->ExportPath->SetText(exportPath);
}

INSTANTIATE_TEST_SUITE_P(
    TimeAndZ, MeasFLIMSeriesTrace,
    ::testing::Values(TSeriesTraceCase{"TimeSeries", 1, "FLIMts_", "TVMROnlineTimeSeriesResult", true},
                      TSeriesTraceCase{"ZSeries", 2, "FLIMzs_", "TVMROnlineMultiPointResult", false}),
    [](const ::testing::TestParamInfo<TSeriesTraceCase>& Info) { return Info.param.Name; });

// The settings window's resolution chosen and its series skip clicked during a time series, as
// the user does: the skip ends each point and the series goes on to the next, and no call of the
// GUI thread reaches the simulated unit meanwhile.
TEST_F(MeasFLIMRun, TheSeriesSkipEndsEachPointAndNeitherItNorTheResolutionChoiceCallsTheUnitOnTheGUIThread) {
  Channels({true});
  Flim->UseFrameLimit->setChecked(false);  // each point scans until it is skipped
  TConfigFLIMWin& win = ConfigFLIMWin();
  win.ChooseSeriesMeasurement->SetItemIndex(1);
  win.NumTimeSeries->SetValue(2);
  win.TimeSeriesWait->SetValue(0);
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win, 600000));
  win.UpdateChannels(nullptr);
  QComboBox* res = win.ResEdit->ComboBox();
  ASSERT_GT(res->count(), 1);
  win.SetResolutionSetable(true);
  const int64_t binning = Tcspc->Binning();
  SimBench_WatchThread();
  res->setFocus();
  QTest::keyClick(res, binning + 1 < res->count() ? Qt::Key_Down : Qt::Key_Up);
  const int64_t chosen = binning + 1 < res->count() ? binning + 1 : binning - 1;
  EXPECT_EQ(Tcspc->Binning(), chosen) << "the choice shows at once";
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  for (int32_t point = 0; point < 2; ++point) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return CurrentSeries != nullptr && CurrentSeries->CurrentMeasurement() == point &&
                 Flim->IsMeasurementRunning() && !Flim->RunStartUnderWay() && Flim->MeasTimer->isActive();
        },
        600000));
    QTest::mouseClick(win.SeriesSkipButton->Button1(), Qt::LeftButton);
  }
  ASSERT_TRUE(WaitForFlim(600000));
  int32_t length = 0;
  ASSERT_EQ(SimBench_GetWatchedCalls(nullptr, &length), 0);
  std::string calls(static_cast<size_t>(std::max(length, 1)), '\0');
  ASSERT_EQ(SimBench_GetWatchedCalls(calls.data(), &length), 0);
  calls.resize(calls.find('\0') == std::string::npos ? calls.size() : calls.find('\0'));
  EXPECT_EQ(calls, "") << "calls of the GUI thread into the simulated unit";
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  EXPECT_EQ(Tcspc->Binning(), chosen);
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ObjectsOf(folders[0], "TVMROnlineFastFLIM").size(), 2u) << "both points measured and stored";
  win.hide();
}

TEST_F(MeasFLIMRun, AChannelWhoseLaserIsOffGetsNoImageButTheTraceAndDecayStay) {
  Channels({false, true});
  Flim->SetupArranger->AnalysisChannels(0).SetName("Dark");
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  const std::vector<std::string> views = ListedClassesAndNames();
  ASSERT_GE(views.size(), 4u) << ::testing::PrintToString(views);
  EXPECT_EQ(views[0], "TLiveFastFLIMImage:Channel 2");
  EXPECT_EQ(views[1], "TImgHistoLiveView:Channel 2 LT Histogram");
  for (const std::string& v : views) EXPECT_EQ(v.find("Dark"), std::string::npos) << v;
  bool trace = false, decay = false;
  for (TLiveViewBase* v : Overview->ListedLiveViews()) {
    trace = trace || dynamic_cast<TLiveCountRates*>(v) != nullptr;
    decay = decay || v->Name() == "TCSPC";
  }
  EXPECT_TRUE(trace);
  EXPECT_TRUE(decay);
  // The default analysis "Image" shows the first image.
  EXPECT_EQ(Overview->LiveViewIndex(), 0);
  ASSERT_TRUE(WaitForFlim());
}

// The instrument's preparation for a chosen dye, shown (its modal window waiting for the
// transactions) for the test's lifetime or until the test ends it.
struct TPreparing : TPrepareSystemView {
  TPreparing() : Before(PrepareSystemWin().View()) { PrepareSystemWin().SetView(this); }
  ~TPreparing() override { PrepareSystemWin().SetView(Before); }
  bool ShowModal() override { return true; }
  bool IsShowing() const override { return Showing; }
  void CloseOK() override { Showing = false; }
  bool Showing = true;
  TPrepareSystemView* Before;
};

// The preparation for a chosen dye waits for its transactions in a modal window; a preview asked
// from behind it (the control pad, a script) comes while the dye's laser is still off. It starts
// once the preparation is over, with the dye's image in the map's place, instead of at once with
// no image and traces without a curve.
TEST_F(MeasFLIMRun, APreviewAskedWhileTheInstrumentIsPreparedStartsWithTheDyesImageOnceItIsReady) {
  TPreparing preparing;
  Channels({false});

  QTest::mouseClick(Flim->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Flim->IsMeasurementRunning()) << "started before the dye's laser is on";
  EXPECT_TRUE(Overview->ListedLiveViews().empty());
  // The preparation switches the laser on and ends; a second press meanwhile changes nothing.
  QTest::mouseClick(Flim->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
  Flim->SetupArranger->Lasers(0).SetIsOn(true);
  preparing.Showing = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Flim->IsMeasurementRunning(); }, 600000));
  const std::vector<TLiveViewBase*> views = Overview->ListedLiveViews();
  ASSERT_FALSE(views.empty());
  auto* image = dynamic_cast<TLiveFastFLIMImage*>(views.front());
  ASSERT_NE(image, nullptr) << views.front()->ClassName();
  EXPECT_EQ(image->Name(), "Channel 1");
  // Shown in a paint box as the overview shows it, the counts in grey.
  image->SetColorEnabled(false);
  auto box = std::make_unique<TWheelPaintBox>(image, Host.get());
  box->setGeometry(Host->width() - 420, 0, 420, 420);
  box->show();
  // The planted dye fills the scan: the picture in the box shows it, not the empty panel.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The overview's live timer asks for the frames.
        image->ForceRedrawMain();
        const QRect drawn = image->ImageRectNow().intersected(box->rect());
        if (drawn.width() < 32 || drawn.height() < 32) return false;
        const QImage shot = box->grab().toImage();
        int lit = 0, all = 0;
        for (int y = drawn.top(); y <= drawn.bottom(); y += 4)
          for (int x = drawn.left(); x <= drawn.right(); x += 4, ++all)
            lit +=
                QColor(shot.pixel(x, y)).value() > 60 && shot.pixel(x, y) != QColor(0xF0, 0xF0, 0xF0).rgb();
        return lit > all / 2;
      },
      600000));
  box.reset();
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForFlim());
}

// A question of the preparation may take the user to another page (the ISM frame's "Go to
// Configuration" for a better objective): a start asked before it does not follow behind that
// page, where the running measurement would keep the user from its live views and its Stop. Back
// on the page, Start starts.
TEST_F(MeasFLIMRun, AStartAskedWhileTheInstrumentIsPreparedIsDroppedWhenItsPageIsLeftMeanwhile) {
  TPreparing preparing;
  Channels({true});
  const QList<QTimer*> timers = Flim->findChildren<QTimer*>();
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  QPointer<QTimer> waiting;
  for (QTimer* t : Flim->findChildren<QTimer*>())
    if (!timers.contains(t)) waiting = t;
  ASSERT_NE(waiting, nullptr) << "the start does not wait for the preparation";
  EXPECT_FALSE(Flim->IsMeasurementRunning());
  // The main window shows another page: the frame's page is hidden.
  Flim->hide();
  preparing.Showing = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiting == nullptr; }, 600000));
  EXPECT_FALSE(Flim->IsMeasurementRunning()) << "the run started behind another page";
  EXPECT_EQ(Flim->ImgGUIHdr->StartButton()->text().toStdString(), "Start");
  EXPECT_TRUE(MeasFolders().empty());
  Flim->show();
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim());
  EXPECT_EQ(MeasFolders().size(), 1u);
}

// The laser list that the laser answer below switches on.
TExDetArranger* GLaserArranger = nullptr;
void LaserSwitchedOn(void*, PDVDCMessage Msg) {
  if (Msg->MsgType == mtFieldChange && std::string(Msg->Device) == "Laser485" &&
      std::string(Msg->Field) == "Enabled" && GLaserArranger != nullptr)
    GLaserArranger->Lasers(0).SetIsOn(true);
}

// The laser a chosen dye needs reports itself on through a device message that the 100 ms timer
// has not handed over yet when the preview is pressed: the preview takes it in first and shows the
// dye's image.
TEST_F(MeasFLIMRun, APreviewTakesInTheLasersAnswerThatIsOnItsWay) {
  test::FakeAutomationLibrary library;
  library.Bind();
  test::MessageDispatch dispatch;
  GLaserArranger = Flim->SetupArranger;
  RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&LaserSwitchedOn>(), nullptr, 1);
  Channels({false});
  library.Post(test::ChangeMessage("Laser485", "Enabled", 1, 7));
  ASSERT_TRUE(QTest::qWaitFor([] { return MsgBoxPeekMessage() > 0; }, 600000));

  QTest::mouseClick(Flim->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning());
  EXPECT_TRUE(Flim->SetupArranger->Lasers(0).IsOn());
  const std::vector<std::string> views = ListedClassesAndNames();
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views.front(), "TLiveFastFLIMImage:Channel 1") << ::testing::PrintToString(views);
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForFlim());
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&LaserSwitchedOn>(), nullptr);
  GLaserArranger = nullptr;
}

// The FLIM-FRET type on the same bench: a donor channel and a FRET channel.
class MeasLTFRETRun : public MeasFLIMRun {
 protected:
  TMeasImagingFrame* MakeFrame() override { return new TMeasLTFRETFrame(Host.get()); }
  TMeasLTFRETFrame& LTFRETFrame() { return *static_cast<TMeasLTFRETFrame*>(Flim); }
};

TEST_F(MeasLTFRETRun, TheFRETViewsFollowTheFRETChannelAndTheRunStoresTheLifetimeFRETResult) {
  Channels({true, true});
  Flim->SetupArranger->AnalysisChannels(0).SetChannelType(ctDonorOnly);
  Flim->SetupArranger->AnalysisChannels(1).SetChannelType(ctFRET);
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  const std::vector<std::string> views = ListedClassesAndNames();
  ASSERT_GE(views.size(), 6u) << ::testing::PrintToString(views);
  EXPECT_EQ(views[0].rfind("TLiveLTFRETImage:", 0), 0u) << views[0];
  EXPECT_EQ(views[1], "TLTFRETHistoLiveView:FRET Efficiency");
  EXPECT_EQ(views[2], "TLiveFastFLIMImage:Channel 1");
  EXPECT_EQ(views[4], "TLiveFastFLIMImage:Channel 2");
  // Both FRET views on the FRET channel's fast analysis, not the first one.
  ASSERT_NE(LTFRETFrame().LTFRET, nullptr);
  const auto* fretImage = dynamic_cast<TLiveFastFLIMImage*>(Overview->ListedLiveViews()[4]);
  ASSERT_NE(fretImage, nullptr);
  EXPECT_EQ(LTFRETFrame().LTFRET->FastAnalysisIdx(), fretImage->FastAnalysisIdx());
  EXPECT_NE(LTFRETFrame().LTFRET->FastAnalysisIdx(), 0);
  const auto* histogram = dynamic_cast<TLTFRETHistoLiveView*>(Overview->ListedLiveViews()[1]);
  ASSERT_NE(histogram, nullptr);
  EXPECT_EQ(histogram->FastAnalysisIdx, fretImage->FastAnalysisIdx());
  // The default analysis "Image" shows the lifetime-FRET image.
  EXPECT_EQ(Overview->LiveViewIndex(), 0);
  ASSERT_TRUE(WaitForFlim());
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FLIMFRET_", 0), 0u) << folders[0];
  EXPECT_EQ(ObjectsOf(folders[0], "TVMROnlineFRETImg").size(), 1u);
  // The donor's window holds the planted dye's photons (the bench's second laser is off).
  const std::vector<TPixelMean> photons = StoredImageMeans(folders[0], "TVMRIntensityImage");
  ASSERT_FALSE(photons.empty());
  double most = 0;
  for (const TPixelMean& m : photons) most = std::max(most, m.Mean);
  EXPECT_GT(most, 5) << "photons per pixel";
}

TEST_F(MeasLTFRETRun, WithoutAFRETChannelThereAreNoFRETViews) {
  Channels({true});
  Flim->SetupArranger->AnalysisChannels(0).SetChannelType(ctDonorOnly);
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  const std::vector<std::string> views = ListedClassesAndNames();
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views[0], "TLiveFastFLIMImage:Channel 1");
  for (const std::string& v : views) EXPECT_EQ(v.find("FRET"), std::string::npos) << v;
  EXPECT_EQ(LTFRETFrame().LTFRET, nullptr);
  ASSERT_TRUE(WaitForFlim());
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(ObjectsOf(folders[0], "TVMROnlineFRETImg").empty());
}

// The single-molecule type on a sample of planted spots: bright discs on a faint background.
class MeasSingleMolRun : public MeasFLIMRun {
 protected:
  void SetUp() override {
    MeasFLIMRun::SetUp();
    if (HasFatalFailure()) return;
    // Four spots in the first quarter of the field (x and y below 0), two in the third (x below
    // 0, y above), none in the other two.
    const char* sample =
        "[species dye]\nbrightness_cps = 2e7\ndecay = 2.5\n[region background]\nshape = all\nspecies = dye "
        "0.005\n"
        "[region a]\nshape = circle -7 -7 0.4\nspecies = dye\n[region b]\nshape = circle -3 -7 0.4\nspecies "
        "= dye\n"
        "[region c]\nshape = circle -7 -3 0.4\nspecies = dye\n[region d]\nshape = circle -3 -3 0.4\nspecies "
        "= dye\n"
        "[region e]\nshape = circle -7 5 0.4\nspecies = dye\n[region f]\nshape = circle -3 5 0.4\nspecies = "
        "dye\n";
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(sample, error, sizeof error), 0) << error;
    TConfigSMImageWin& win = ConfigSMImageWin();
    win.ResetAll();
    win.FindSpotSize->SetIsAuto(false);
    win.FindSpotSize->SetValue(1);
    Channels({true});
    Flim->UseTimeLimitP->setChecked(true);
    Flim->TimeLimitEditP->SetValue(0.2);
  }
  void TearDown() override {
    OnFindSpots = nullptr;
    ConfigSMImageWin().ResetAll();
    MeasFLIMRun::TearDown();
  }
  // The frame with its FRET flag open to the test (the chosen fluorophores set it).
  struct TTestSingleMolFrame : TMeasSingleMolFrame {
    using TMeasSingleMolFrame::TMeasSingleMolFrame;
    void MarkFRET() { HasFRETChannels = true; }
  };
  TMeasImagingFrame* MakeFrame() override { return new TTestSingleMolFrame(Host.get()); }
  TTestSingleMolFrame& SingleMol() { return *static_cast<TTestSingleMolFrame*>(Flim); }
  // A 2 × 2 tiling with the attenuator at 80 % and +30 % for the points; the finder answers four
  // spots, none, two and none for the tiles, or, with RealFinder, looks into the tiles' images.
  void StartTiling(bool RealFinder = false) {
    Overview->NextCoordsResult = stTile;
    Overview->NextTilingPlan.TilesX = 2;
    Overview->NextTilingPlan.TilesY = 2;
    Flim->SetupArranger->SetMainAttenuatorPos(80);
    ConfigSMImageWin().UseAttforPoint->SetIsChecked(true);
    ConfigSMImageWin().ChangeAttenuationforPoint->SetValue(30);
    SingleMol().OnSwitchAttenuator = [this](int32_t Position) { Attenuator.push_back(Position); };
    ConfigFLIMWin().SetWriteWJF(true);
    OnFindSpots = [this, RealFinder](const TSpotFinderInput& In, TSpotFinderOutput& Out) {
      if (RealFinder) {
        const bool found = RunFindSpots(In, Out);
        FoundPerTile.push_back(Out.Spots);
        ++TilesSearched;
        return found;
      }
      const std::vector<std::vector<std::pair<double, double>>> spots = {
          {{10, 10}, {40, 10}, {10, 40}, {40, 40}}, {}, {{20, 30}, {50, 30}}, {}};
      Out.Spots = spots[static_cast<size_t>(std::min(TilesSearched++, 3))];
      Out.MinDiameter = In.MinDiameter;
      Out.MinDistance = 7;
      Out.LastError = Out.Spots.empty() ? "no points found." : "";
      return !Out.Spots.empty();
    };
    QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
    Overview->NextCoordsResult = stStart;  // the points are single positions
  }
  std::vector<int32_t> Attenuator;
  int32_t TilesSearched = 0;
  std::vector<std::vector<std::pair<double, double>>> FoundPerTile;
  static std::vector<std::string> Matching(const std::vector<std::string>& Names, const std::string& Part) {
    std::vector<std::string> found;
    for (const std::string& n : Names)
      if (n.find(Part) != std::string::npos) found.push_back(n);
    return found;
  }
};

TEST_F(MeasSingleMolRun, OneSelectionRunsASingleTraceAndTwoAMultiPointSeries) {
  // The analysis channel counts the photons of detector 1.
  Flim->SetupArranger->AnalysisChannels(0).SetDetectorActive(0, true);
  Overview->AddPoint(-7e-6, -7e-6);
  QTest::mouseClick(Flim->PointGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim());
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("SingleMol_", 0), 0u) << folders[0];
  const std::string raw = ReadAll(folders[0] / "RawData.wjf");
  const size_t tag = raw.find("MeasurementType");
  ASSERT_NE(tag, std::string::npos);
  EXPECT_NE(raw.find("Trace", tag), std::string::npos);
  EXPECT_EQ(raw.find("Trace;FRET", tag), std::string::npos);
  {
    // The point's stored photons reopen in the time-trace window, one trace per analysis
    // channel, with the photons the run counted.
    TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
    ASSERT_NE(catalog, nullptr);
    TVMRWJFFile* file = nullptr;
    for (int32_t i = 0; i < catalog->Count() && file == nullptr; ++i)
      file = dynamic_cast<TVMRWJFFile*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID()));
    ASSERT_NE(file, nullptr);
    test::ExportPhotonHDF5(*file, (Folder.Path() / "trace.h5").string());  // held to the format
    TTimeTraceFrame trace(Host.get());
    trace.setGeometry(0, 0, 900, 500);
    trace.show();
    ASSERT_TRUE(trace.StartViaWJFFile(file, std::vector<int32_t>{})) << trace.LastError();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !trace.Processing() && trace.RecalcTrace()->text() == "Recalc Time Trace"; }, 600000));
    ASSERT_EQ(trace.Curves().size(), static_cast<size_t>(Flim->SetupArranger->NumAnalysisChannels()));
    double counts = 0;
    for (TCurve* c : trace.Curves())
      for (int32_t k = 0; k < c->NumPoints(); ++k) counts += c->GetY(k);
    EXPECT_GT(counts, 0);
    EXPECT_GT(trace.MaxTime(), 0);
    ForgetVMRCatalog(catalog);
  }
  // Two selections: one series folder with a trace per point.
  Overview->AddPoint(-3e-6, 5e-6);
  QTest::mouseClick(Flim->PointGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim());
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  folders = MeasFolders();
  ASSERT_EQ(folders.size(), 2u);
  const fs::path series =
      folders[0].filename().string().rfind("MultiPoint_", 0) == 0 ? folders[0] : folders[1];
  EXPECT_EQ(series.filename().string().rfind("MultiPoint_", 0), 0u) << series;
  const std::vector<std::string> files = FileNames(series);
  EXPECT_EQ(Matching(files, ".wjf").size(), 2u) << ::testing::PrintToString(files);
  // The series' traces are stored as multi-point results, which the series trace window opens.
  std::vector<std::string> traces;
  for (const auto& [name, guid] : ObjectsOf(series, "TVMROnlineMultiPointResult")) traces.push_back(name);
  // With the detector's inputs in a PIE window the lifetime views store theirs too.
  EXPECT_EQ(traces, (std::vector<std::string>{"Series Trace Intensity", "Series Lifetime Histogram",
                                              "Series Trace Lifetime"}));
  {
    // The series traces reopen in their window with a value for each of the two points.
    TVMRCatalog* catalog = LoadVMRCatalog(series.string());
    ASSERT_NE(catalog, nullptr);
    for (const auto& [name, guid] : ObjectsOf(series, "TVMROnlineMultiPointResult")) {
      if (name.rfind("Series Trace", 0) != 0) continue;
      TVMRObject* result = catalog->GetVMRObject(guid);
      ASSERT_TRUE(TSeriesTraceAnalysisWin::CanHandleThisType(result)) << name;
      TSeriesTraceAnalysisWin window;
      ASSERT_TRUE(window.LoadByVMR(result)) << name << ": " << window.LastError();
      ASSERT_NE(window.Curve(), nullptr) << name;
      EXPECT_EQ(window.Curve()->NumPoints(), 2) << name;
    }
    ForgetVMRCatalog(catalog);
  }
}

TEST_F(MeasSingleMolRun, AFRETChannelMarksThePointsRawDataAsFRETTraces) {
  SingleMol().MarkFRET();
  Overview->AddPoint(-3e-6, -3e-6);
  QTest::mouseClick(Flim->PointGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim());
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_NE(ReadAll(folders[0] / "RawData.wjf").find("Trace;FRET"), std::string::npos);
}

TEST_F(MeasSingleMolRun, ATilingMeasuresTheSpotsOfEachTileInOneSeries) {
  StartTiling();
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim(600000));
  EXPECT_EQ(TilesSearched, 4) << "the spots of every tile were looked for";
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u) << "the points are stored in the tiling's folder";
  EXPECT_EQ(folders[0].filename().string().rfind("FLIMTile_", 0), 0u) << folders[0];
  const std::vector<std::string> files = FileNames(folders[0]);
  const std::vector<std::string> points = Matching(Matching(files, "_Series_"), ".wjf");
  EXPECT_EQ(points.size(), 6u) << ::testing::PrintToString(files);
  for (const std::string& p : points)
    EXPECT_NE(ReadAll(folders[0] / p).find("AssociatedImageGUID"), std::string::npos) << p;
  EXPECT_EQ(Overview->Entries().size(), 1u) << "one entry for tiles and points";
  // One series for the spots of all tiles: its steps numbered on from tile to tile, each file
  // named after the tile its spots were found on.
  for (int32_t step = 1; step <= 6; ++step) {
    const std::string tile = step <= 4 ? "Tile_1_1_" : "Tile_1_2_";
    EXPECT_EQ(Matching(points, tile + "Series_" + std::to_string(step) + ".wjf").size(), 1u)
        << step << " " << ::testing::PrintToString(points);
  }
  // Points at 80 + 30 clamped to 100, the tiles at 80; the stop leaves the tile position.
  ASSERT_FALSE(Attenuator.empty());
  EXPECT_EQ(Attenuator.front(), 100);
  EXPECT_EQ(Attenuator.back(), 80);
  EXPECT_EQ(std::count(Attenuator.begin(), Attenuator.end(), 100), 2) << ::testing::PrintToString(Attenuator);
  EXPECT_EQ(PausedTiling().CurrentSeriesSave, nullptr);
  EXPECT_EQ(PausedMultiPoint().CurrentSeriesSave, nullptr);
}

// The tiles scanned on the bench's clock: the spot finder finds the planted discs in the
// stored tile images, four in the first tile, two in the third, none in the others.
TEST_F(MeasSingleMolRun, ATilingFindsThePlantedSpotsInItsScannedTiles) {
  ScanOnTheBenchClock();
  Flim->SetupArranger->AnalysisChannels(0).SetDetectorActive(0, true);
  // The discs give some 90 counts at their centre, the background up to 5 in a pixel: without a
  // count limit the brightest speck of an empty tile is its spot.
  ConfigSMImageWin().FindSpotIntensCountMin->SetValue(20);
  StartTiling(true);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(WaitForFlim(600000));
  for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
  ASSERT_EQ(FoundPerTile.size(), 4u);
  std::vector<size_t> counts;
  for (const auto& tile : FoundPerTile) counts.push_back(tile.size());
  EXPECT_EQ(counts, (std::vector<size_t>{4, 0, 2, 0})) << ::testing::PrintToString(FoundPerTile);
  // Each spot on its disc: the finder takes a disc's brightest pixel, which the counts' noise puts
  // anywhere on the disc's flat top (its radius 0.4 µm, 2.56 pixels); 64 pixels over a tile of
  // 10 µm, pixel k centred on (k + 0.5) · 0.15625 µm from the tile's corner.
  const auto pixel = [](double Um, double Corner) { return (Um - Corner) / 0.15625 - 0.5; };
  constexpr double kDiscRadius = 0.4 / 0.15625;
  const std::vector<std::vector<std::pair<double, double>>> planted = {
      {{-7, -7}, {-3, -7}, {-7, -3}, {-3, -3}}, {}, {{-7, 5}, {-3, 5}}, {}};
  const double corners[4][2] = {{-10, -10}, {0, -10}, {-10, 0}, {0, 0}};
  for (size_t t = 0; t < FoundPerTile.size() && t < planted.size(); ++t)
    for (const auto& [x, y] : FoundPerTile[t]) {
      bool near = false;
      for (const auto& [px, py] : planted[t])
        near = near || std::hypot(x - pixel(px, corners[t][0]), y - pixel(py, corners[t][1])) <= kDiscRadius;
      EXPECT_TRUE(near) << "tile " << t << ": a spot at (" << x << ", " << y << ") is no planted disc";
    }
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(Matching(Matching(FileNames(folders[0]), "_Series_"), ".wjf").size(), 6u);
}

TEST_F(MeasSingleMolRun, AStopWhileTheSpotsAreMeasuredFreesTheTilingAndRestoresTheAttenuator) {
  StartTiling();
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  ASSERT_TRUE(QTest::qWaitFor([] { return PausedTiling().CurrentSeriesSave != nullptr; }, 600000));
  ASSERT_EQ(Attenuator, std::vector<int32_t>{100});
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForFlim(600000));
  EXPECT_EQ(PausedTiling().CurrentSeriesSave, nullptr);
  EXPECT_EQ(PausedMultiPoint().CurrentSeriesSave, nullptr);
  EXPECT_EQ(Attenuator.back(), 80);
  EXPECT_FALSE(SingleMol().UseDeltaAtt);
  EXPECT_FALSE(Flim->IsMeasurementRunning());
  EXPECT_EQ(MeasFolders().size(), 1u);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The steady-state types on the same bench, with one laser and two detectors behind filters of
// their own: the planted dyes give the ratios that the stored images must show.
class MeasStStRun : public MeasFLIMRun {
 protected:
  void SetUp() override {
    MeasFLIMRun::SetUp();
    ScanOnTheBenchClock();
  }
  void TearDown() override {
    MeasFLIMRun::TearDown();
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SimBench_SetDetector(1, 0, 400, 800, 0);
  }
  void LoadSample(const std::string& Text) {
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(Text.c_str(), error, sizeof error), 0) << error;
  }
  struct TRole {
    std::string Name;
    int32_t Input;
    TChannelType Type;
  };
  // Every channel in the one laser's window, on its detector and TCSPC input.
  void RoleChannels(const std::vector<TRole>& Roles) {
    TExDetArranger& arranger = *Flim->SetupArranger;
    arranger.SetNumLasers(1);
    arranger.SetNumDetectors(2);
    arranger.SetNumAnalysisChannels(static_cast<int32_t>(Roles.size()));
    arranger.Lasers(0).SetIsOn(true);
    for (size_t k = 0; k < Roles.size(); ++k) {
      TAnalysisChannel& channel = arranger.AnalysisChannels(static_cast<int32_t>(k));
      channel.SetName(Roles[k].Name);
      channel.SetPIEIndex(0);
      // Detector d on TCSPC input d.
      channel.SetDetectorActive(Roles[k].Input, true);
      channel.SetTCSPCChnlActive(Roles[k].Input, true);
      channel.SetChannelType(Roles[k].Type);
    }
  }
  // Starts a run without frame limit, lets `During` act on it, stops it as the user does and
  // waits for the stored run's one folder.
  fs::path RunToFolder(const std::function<void()>& During = {}) {
    Flim->UseFrameLimit->setChecked(false);
    QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
    EXPECT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
    if (!Flim->IsMeasurementRunning()) return {};
    if (During) During();
    // Two frames at least, then the stop.
    QTest::qWait(150);
    EXPECT_TRUE(Flim->IsMeasurementRunning()) << "only the stop ends this run";
    if (Flim->IsMeasurementRunning()) QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitForFlim());
    for (const std::string& e : ErrorsShown()) ADD_FAILURE() << e;
    const std::vector<fs::path> folders = MeasFolders();
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders[0];
  }
  // A copy of the stored folder, whose catalog is then read from its files as a new process
  // would read it, not taken from the open one.
  fs::path CopyOf(const fs::path& Dir) const {
    const fs::path copy = Folder.Path() / "reopened" / Dir.filename();
    fs::create_directories(copy.parent_path());
    fs::copy(Dir, copy, fs::copy_options::recursive);
    return copy;
  }
  std::string MeasurementTypeTag(const fs::path& Dir) const {
    const std::string sdvr = ReadAll(Dir / "RawImage.sdvr");
    const size_t tag = sdvr.find("MeasurementType");
    if (tag == std::string::npos) return {};
    for (const char* type : {"FLIM;FRET;Anisotropy", "FLIM;FRET", "FLIM;Anisotropy"})
      if (sdvr.find(type, tag) != std::string::npos && sdvr.find(type, tag) < tag + 64) return type;
    return "FLIM";
  }
};

// What the preparation from a FRET pair sets, set by the test.
class TTestFRETImgFrame : public TMeasFRETImgFrame {
 public:
  using TMeasFRETImgFrame::HasFRETChannels;
  using TMeasFRETImgFrame::TMeasFRETImgFrame;
};

class MeasFRETImgRun : public MeasStStRun {
 protected:
  TMeasImagingFrame* MakeFrame() override { return new TTestFRETImgFrame(Host.get()); }
  TTestFRETImgFrame& FRETFrame() { return *static_cast<TTestFRETImgFrame*>(Flim); }
  // A donor three times as bright as its acceptor, each seen by one detector only.
  void PlantPair() {
    LoadSample(
        "[species donor]\nbrightness_cps = 3e6\nemission_nm = 500 550\ndecay = 2.5\n"
        "[species acceptor]\nbrightness_cps = 1e6\nemission_nm = 650 700\ndecay = 1.2\n"
        "[region all]\nshape = rect -100 -100 100 100\nspecies = donor\nspecies = acceptor\n");
    SimBench_SetDetector(0, 1, 500, 560, 0);
    SimBench_SetDetector(1, 1, 640, 710, 0);
  }
};

// A FRET pair on a donor, a FRET and an acceptor channel: the FRET views come first, on the
// channels of their roles; the stored efficiency is the planted ratio until the detection factor
// changes during the run, which the next tick hands to the running image.
TEST_F(MeasFRETImgRun, TheFRETViewsTakeTheirRolesChannelsAndTheStoredEfficiencyFollowsTheFactors) {
  PlantPair();
  RoleChannels({{"Donor", 0, ctDonorOnly}, {"FRET", 1, ctFRET}, {"Acceptor", 1, ctAcceptorOnly}});
  FRETFrame().HasFRETChannels = true;
  // The virtual channels of the chosen fluorophores: the first FRET pair among them names the
  // image.
  auto& virtualChannels = Flim->VCS().VirtualChannels;
  virtualChannels.clear();
  for (const char* shortName : {"", "CFP-YFP", "Other"}) {
    auto entry = *shortName ? std::make_shared<TFRETPairEntry>() : std::make_shared<TChromophoreEntry>();
    entry->FShortName = *shortName ? shortName : "GFP";
    virtualChannels.push_back(std::make_unique<TVirtualChannel>());
    virtualChannels.back()->CE = entry;
  }
  TOnlineConfigFRETImgWin& win = *FRETFrame().OnlineConfigFRETWin;
  const fs::path folder = RunToFolder([&] {
    const std::vector<std::string> views = ListedClassesAndNames();
    ASSERT_GE(views.size(), 8u) << ::testing::PrintToString(views);
    EXPECT_EQ(views[0], "TLiveFRETImage:CFP-YFP FRET Efficiency");
    EXPECT_EQ(views[1], "TLiveViewFRET:FRET Efficiency Histogram");
    EXPECT_EQ(views[2], "TLiveFastFLIMImage:Donor");
    EXPECT_EQ(views[3], "TImgHistoLiveView:Donor LT Histogram");
    const auto* image = dynamic_cast<TLiveFRETImage*>(Overview->ListedLiveViews()[0]);
    const auto* histogram = dynamic_cast<TLiveViewFRET*>(Overview->ListedLiveViews()[1]);
    ASSERT_TRUE(image != nullptr && histogram != nullptr);
    // The fast analyses in channel order: donor 0, FRET 1, acceptor 2.
    EXPECT_EQ(image->IdxDD, 0);
    EXPECT_EQ(image->IdxAD, 1);
    EXPECT_EQ(image->IdxAA, 2);
    EXPECT_EQ(histogram->IdxDD(), 0);
    EXPECT_EQ(histogram->IdxAD(), 1);
    EXPECT_EQ(histogram->IdxAA(), 2);
    EXPECT_EQ(Overview->LiveViewIndex(), 0) << "the default analysis \"FRET\" shows the FRET image";
    // The detection ratio doubles while the run goes on; the timer tells the views.
    win.Gamma_StSt->SetValue(2);
    win.IntThresholdEdit->SetValue(3);
    auto* running = dynamic_cast<TLiveFRETImage*>(Overview->ListedLiveViews()[0]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return running->GetGamma_StSt() == 2; }, 600000));
    EXPECT_EQ(running->GetThreshold(), 3);
    EXPECT_EQ(dynamic_cast<TLiveViewFRET*>(Overview->ListedLiveViews()[1])->Gamma_StSt(), 2);
  });
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(QRegularExpression("^FRETImg_\\d{8}-\\d{6}$")
                  .match(QString::fromStdString(folder.filename().string()))
                  .hasMatch())
      << folder;
  EXPECT_EQ(MeasurementTypeTag(folder), "FLIM;FRET");
  // Reopened as a new process would: the FRET result with its images.
  TVMRCatalog* catalog = LoadVMRCatalog(CopyOf(folder).string());
  ASSERT_NE(catalog, nullptr);
  std::vector<TVMROnlineFRET*> results;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (auto* r = dynamic_cast<TVMROnlineFRET*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID())))
      results.push_back(r);
  ASSERT_EQ(results.size(), 1u);
  TVMROnlineFRET& fret = *results[0];
  EXPECT_EQ(fret.Name(), "CFP-YFP FRET Efficiency OnlineFRET");
  ASSERT_NE(fret.GetIntensityDD(), nullptr);
  ASSERT_NE(fret.GetIntensityAD(), nullptr);
  // E = A / (A + gamma D): 1 / (1 + 2 · 3) with the factor of the run's end, not 1 / 4.
  ExpectMeanWithinGoal(MeanOf(fret.GetFRET(), 0, 1), 1.0 / 7, 0.04, "the efficiency");
  ForgetVMRCatalog(catalog);
}

// Without the three roles the start is refused with the FRET-pair box and leaves no folder; a
// pair whose channels were set by hand, not prepared from a FRET pair, runs without FRET views.
TEST_F(MeasFRETImgRun, WithoutItsThreeRolesTheStartIsRefusedAndWithoutAPairThereAreNoFRETViews) {
  PlantPair();
  RoleChannels({{"Donor", 0, ctDonorOnly}, {"FRET", 1, ctFRET}});
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(Flim->IsMeasurementRunning());
  EXPECT_EQ(ErrorsShown(), std::vector<std::string>{"No suitable FRET Pair defined as fluorophore, no FRET "
                                                    "measurement possible.\r\nSelect FRET Pair to create "
                                                    "Analysis channels for FRET"});
  EXPECT_TRUE(MeasFolders().empty());
  Prompts.clear();
  RoleChannels({{"Donor", 0, ctDonorOnly}, {"FRET", 1, ctFRET}, {"Acceptor", 1, ctAcceptorOnly}});
  FRETFrame().HasFRETChannels = false;
  const fs::path folder = RunToFolder([&] {
    const std::vector<std::string> views = ListedClassesAndNames();
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views[0], "TLiveFastFLIMImage:Donor");
    for (const std::string& v : views) EXPECT_EQ(v.find("FRET Efficiency"), std::string::npos) << v;
  });
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(ObjectsOf(folder, "TVMROnlineFRET").empty());
}

// The main layer of a steady-state window against the stored channel images of its result:
// `Expected` of the two intensities of each pixel (NaN where it has none), pixel by pixel.
void ExpectMainFromImages(const TStStProbe& Probe, TVMRPixelatedValue* First, TVMRPixelatedValue* Second,
                          const std::function<double(double, double)>& Expected) {
  ASSERT_TRUE(First != nullptr && Second != nullptr);
  ASSERT_GT(Probe.Width, 0);
  ASSERT_EQ(static_cast<int64_t>(Probe.Main.size()), First->NumPixels());
  int32_t compared = 0;
  for (int32_t x = 0; x < Probe.Width; ++x)
    for (int32_t y = 0; y < Probe.Height; ++y) {
      // The stored images count their pixels row by row.
      const int64_t p = int64_t{y} * Probe.Width + x;
      const double e = Expected(First->GetPPixelValue(p), Second->GetPPixelValue(p));
      const float shown = Probe.Main[static_cast<size_t>(x * Probe.Height + y)];
      if (std::isnan(e)) {
        EXPECT_TRUE(std::isnan(shown)) << x << ", " << y;
      } else {
        EXPECT_NEAR(shown, e, 1e-5) << x << ", " << y;
        ++compared;
      }
    }
  EXPECT_GT(compared, 0);
}

// The stored run opens in the intensity-FRET window: the roles come back from the role images,
// and the efficiency is the stored acceptor and donor images' with the default settings, not the
// stored one of the run's detection factor.
TEST_F(MeasFRETImgRun, TheStoredRunOpensInTheIntensityFRETWindowWithTheDefaultEfficiency) {
  PlantPair();
  RoleChannels({{"Donor", 0, ctDonorOnly}, {"FRET", 1, ctFRET}, {"Acceptor", 1, ctAcceptorOnly}});
  FRETFrame().HasFRETChannels = true;
  auto& virtualChannels = Flim->VCS().VirtualChannels;
  virtualChannels.clear();
  for (const char* shortName : {"", "CFP-YFP"}) {
    auto entry = *shortName ? std::make_shared<TFRETPairEntry>() : std::make_shared<TChromophoreEntry>();
    entry->FShortName = *shortName ? shortName : "GFP";
    virtualChannels.push_back(std::make_unique<TVirtualChannel>());
    virtualChannels.back()->CE = entry;
  }
  TOnlineConfigFRETImgWin& win = *FRETFrame().OnlineConfigFRETWin;
  const fs::path folder = RunToFolder([&] { win.Gamma_StSt->SetValue(2); });
  ASSERT_FALSE(folder.empty());
  TVMRCatalog* catalog = LoadVMRCatalog(CopyOf(folder).string());
  ASSERT_NE(catalog, nullptr);
  TVMROnlineFRET* fret = nullptr;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (auto* r = dynamic_cast<TVMROnlineFRET*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID())))
      fret = r;
  ASSERT_NE(fret, nullptr);
  const TStStProbe probe = ProbeStStWindow(fret, true);
  ASSERT_TRUE(probe.Loaded) << probe.LastError;
  EXPECT_EQ(probe.Caption, "Intensity FRET Analysis: " + fret->Name() +
                               " [Measurement: " + folder.filename().string() + "]");
  EXPECT_TRUE(probe.RolesRestored);
  EXPECT_EQ(probe.Roles, (std::vector<int32_t>{0, 1, 2}));
  ExpectMainFromImages(probe, fret->GetIntensityAD(), fret->GetIntensityDD(),
                       [](double a, double d) { return a + d == 0 ? std::nan("") : a / (a + d); });
  ForgetVMRCatalog(catalog);
}

class MeasAnisotropyRun : public MeasStStRun {
 protected:
  TMeasImagingFrame* MakeFrame() override { return new TMeasAnisotropyFrame(Host.get()); }
  TMeasAnisotropyFrame& AnisoFrame() { return *static_cast<TMeasAnisotropyFrame*>(Flim); }
  // A dye of fundamental anisotropy 0.3 that does not rotate, seen through two polarisers.
  void PlantAnisotropy() {
    LoadSample(
        "[species dye]\nbrightness_cps = 3e6\ndecay = 2.5\nr0 = 0.3\n"
        "[region all]\nshape = rect -100 -100 100 100\nspecies = dye\n");
    SimBench_SetDetector(0, 1, 400, 800, 1);
    SimBench_SetDetector(1, 1, 400, 800, 2);
  }
};

// A parallel and a perpendicular channel: the views are named after the parallel channel without
// its word, on the fast analyses of their roles; the stored result carries the planted anisotropy
// and the G factor changed during the run.
TEST_F(MeasAnisotropyRun, TheAnisotropyViewsTakeTheirRolesAndTheStoredResultHasThePlantedAnisotropy) {
  PlantAnisotropy();
  // The perpendicular channel first, so that the roles' indices are not simply the order.
  RoleChannels({{"Dye Perp", 1, ctPerpendicular}, {"Dye PARALLEL", 0, ctParallel}});
  TOnlineConfigAnisoWin& win = *AnisoFrame().OnlineConfigAnisoWin;
  const fs::path folder = RunToFolder([&] {
    const std::vector<std::string> views = ListedClassesAndNames();
    ASSERT_GE(views.size(), 6u) << ::testing::PrintToString(views);
    EXPECT_EQ(views[0], "TLiveAnisotropyImage:Dye  Anisotropy");
    EXPECT_EQ(views[1], "TLiveViewAniso:Dye  Anisotropy Histogram");
    EXPECT_EQ(views[2], "TLiveFastFLIMImage:Dye Perp");
    EXPECT_EQ(views[4], "TLiveFastFLIMImage:Dye PARALLEL");
    auto* image = dynamic_cast<TLiveAnisotropyImage*>(Overview->ListedLiveViews()[0]);
    auto* histogram = dynamic_cast<TLiveViewAniso*>(Overview->ListedLiveViews()[1]);
    ASSERT_TRUE(image != nullptr && histogram != nullptr);
    EXPECT_EQ(image->IdxPara, 1);
    EXPECT_EQ(image->IdxPerp, 0);
    EXPECT_EQ(histogram->IndexPara(), 1);
    EXPECT_EQ(histogram->IndexPerp(), 0);
    EXPECT_EQ(Overview->LiveViewIndex(), 0) << "the default analysis \"Anisotropy\" shows the image";
    // An edit of the window reaches the views at once, through the window's event.
    win.L1->SetValue(0.01);
    ASSERT_TRUE(win.L1->OnContentChange());
    win.L1->OnContentChange()(win.L1);
    EXPECT_DOUBLE_EQ(image->GetL1(), 0.01);
    EXPECT_DOUBLE_EQ(histogram->L1(), 0.01);
    win.L1->SetValue(0);
    // A value set without the event: the next tick brings it.
    win.GFactor->SetValue(1.25);
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->GetGFac() == 1.25 && image->GetL1() == 0; }, 600000));
    EXPECT_DOUBLE_EQ(histogram->GFactor(), 1.25);
  });
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(QRegularExpression("^AnisoImg_\\d{8}-\\d{6}$")
                  .match(QString::fromStdString(folder.filename().string()))
                  .hasMatch())
      << folder;
  EXPECT_EQ(MeasurementTypeTag(folder), "FLIM");
  TVMRCatalog* catalog = LoadVMRCatalog(CopyOf(folder).string());
  ASSERT_NE(catalog, nullptr);
  std::vector<TVMROnlineAnisotropy*> results;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (auto* r = dynamic_cast<TVMROnlineAnisotropy*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID())))
      results.push_back(r);
  ASSERT_EQ(results.size(), 1u);
  TVMROnlineAnisotropy& aniso = *results[0];
  EXPECT_EQ(aniso.Name(), "Dye  Anisotropy OnlineAnisotropy");
  EXPECT_DOUBLE_EQ(aniso.GetGFactor(), 1.25);
  // r = (G P - S) / (G P + 2 S) of the planted P : S = 1.6 : 0.7 with G = 1.25.
  const double p = 1 + 2 * 0.3, s = 1 - 0.3, g = 1.25;
  ExpectMeanWithinGoal(MeanOf(aniso.GetAnisotropy(), -0.5, 1), (g * p - s) / (g * p + 2 * s), 0.05,
                       "the anisotropy");
  ForgetVMRCatalog(catalog);
}

// Without a parallel and a perpendicular channel the start is refused with the Part's box; a
// perpendicular channel whose laser is off leaves the other views but no anisotropy views.
TEST_F(MeasAnisotropyRun, WithoutBothPolarisationsTheStartIsRefusedAndADarkRoleHasNoAnisotropyViews) {
  PlantAnisotropy();
  RoleChannels({{"Dye parallel", 0, ctParallel}});
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  EXPECT_FALSE(Flim->IsMeasurementRunning());
  EXPECT_EQ(ErrorsShown(), std::vector<std::string>{
                               "No suitable Fluorophore for Anisotropy selected, no Anisotropy measurement "
                               "possible.\r\nSelect a different fluorophore create Analysis channels for "
                               "Anisotropy measurement"});
  EXPECT_TRUE(MeasFolders().empty());
  Prompts.clear();
  RoleChannels({{"Dye parallel", 0, ctParallel}, {"Dye perpendicular", 1, ctPerpendicular}});
  // The perpendicular channel in the window of a second laser that is off.
  Flim->SetupArranger->SetNumLasers(2);
  Flim->SetupArranger->Lasers(1).SetIsOn(false);
  Flim->SetupArranger->AnalysisChannels(1).SetPIEIndex(1);
  const fs::path folder = RunToFolder([&] {
    const std::vector<std::string> views = ListedClassesAndNames();
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views[0], "TLiveFastFLIMImage:Dye parallel");
    for (const std::string& v : views) EXPECT_EQ(v.find("Anisotropy"), std::string::npos) << v;
    EXPECT_EQ(Overview->LiveViewIndex(), 0) << "the first fast-lifetime image stands in";
  });
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(ObjectsOf(folder, "TVMROnlineAnisotropy").empty());
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// A fast z-scan of several steps on each FRET and anisotropy type: the photon limit of the
// brightest pixel, which would end the stack after its first step, is cleared for the run.
class MeasFastZStack : public MeasFLIMRun, public ::testing::WithParamInterface<int> {
 protected:
  TMeasImagingFrame* MakeFrame() override {
    switch (GetParam()) {
      case 0:
        return new TMeasLTFRETFrame(Host.get());
      case 1:
        return new TMeasFRETImgFrame(Host.get());
      default:
        return new TMeasAnisotropyFrame(Host.get());
    }
  }
};

TEST_P(MeasFastZStack, ClearsThePhotonLimitForTheStack) {
  Channels({true});
  TConfigFLIMWin& win = ConfigFLIMWin();
  win.ZSeriesStartPos->SetValue(0);
  win.ZSeriesStopPos->SetValue(2);
  win.ZSeriesNumSteps->SetValue(3);
  win.ChooseSeriesMeasurement->SetItemIndex(3);
  Flim->UsePhotonLimit->setChecked(true);
  Flim->PhotonsLimitEdit->SetValue(50);
  // The check of each type's channels is not what this is about: let every type start.
  TAnalysisChannel& channel = Flim->SetupArranger->AnalysisChannels(0);
  channel.SetChannelType(GetParam() == 2 ? ctParallel : ctFRET);
  if (GetParam() != 0) {
    Flim->SetupArranger->SetNumAnalysisChannels(GetParam() == 2 ? 2 : 3);
    const TChannelType roles[2][2] = {{ctDonorOnly, ctAcceptorOnly}, {ctPerpendicular, ctPerpendicular}};
    for (int32_t k = 1; k < Flim->SetupArranger->NumAnalysisChannels(); ++k) {
      TAnalysisChannel& more = Flim->SetupArranger->AnalysisChannels(k);
      more.SetPIEIndex(0);
      more.SetTCSPCChnlActive(0, true);
      more.SetChannelType(roles[GetParam() - 1][k - 1]);
    }
  }
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back().second);
  auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->CountsPerPixelLimit(), 0) << Flim->ClassName();
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForFlim());
}

std::string FastZStackTypeName(const ::testing::TestParamInfo<int>& Info) {
  static const char* const kNames[] = {"LifetimeFRET", "IntensityFRET", "Anisotropy"};
  return kNames[Info.param];
}
INSTANTIATE_TEST_SUITE_P(FRETAndAnisotropyTypes, MeasFastZStack, ::testing::Values(0, 1, 2),
                         FastZStackTypeName);

// The stored run opens in the anisotropy window: parallel on the channel of its role, the
// anisotropy the stored images' with the default settings.
TEST_F(MeasAnisotropyRun, TheStoredRunOpensInTheAnisotropyWindowWithTheDefaultAnisotropy) {
  PlantAnisotropy();
  RoleChannels({{"Dye Perp", 1, ctPerpendicular}, {"Dye PARALLEL", 0, ctParallel}});
  TOnlineConfigAnisoWin& win = *AnisoFrame().OnlineConfigAnisoWin;
  const fs::path folder = RunToFolder([&] { win.GFactor->SetValue(1.25); });
  ASSERT_FALSE(folder.empty());
  TVMRCatalog* catalog = LoadVMRCatalog(CopyOf(folder).string());
  ASSERT_NE(catalog, nullptr);
  TVMROnlineAnisotropy* aniso = nullptr;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (auto* r = dynamic_cast<TVMROnlineAnisotropy*>(catalog->GetVMRObject(catalog->CatEntry(i)->GUID())))
      aniso = r;
  ASSERT_NE(aniso, nullptr);
  const TStStProbe probe = ProbeStStWindow(aniso, false);
  ASSERT_TRUE(probe.Loaded) << probe.LastError;
  EXPECT_TRUE(probe.RolesRestored);
  // The perpendicular channel is analysis channel 0, the parallel one channel 1.
  EXPECT_EQ(probe.Roles, (std::vector<int32_t>{1, 0}));
  ExpectMainFromImages(probe, aniso->GetIntensityPara(), aniso->GetIntensityPerp(), [](double p, double q) {
    return p + 2 * q == 0 ? std::nan("") : (p - q) / (p + 2 * q);
  });
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
