#pragma once
// A FLIM image run as a microscopist makes it, for the tests that judge its results: the FLIM
// frame over the simulated unit, galvo and bench with a sample of the test's making, its Start
// clicked, the stored folder's live result opened in the FLIM analysis window, and the stored
// photons read back as the file holds them.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "fitting/pixel/FitterStarter.h"
#include "foundation/ColorSchemes.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "libs/simbench/SimBench.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/MeasImaging.h"
#include "ui/measurement/gui/OnlineConfigBase.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk::test {

inline constexpr int kFLIMRunWaitCap = 600000;  // minutes, for a loaded machine

// The unit and the light of a run: the laser's rate, the unit's base resolution and binning.
struct TFLIMRunUnit {
  int32_t SyncRate = 40000000;
  int32_t ResolutionPs = 5;
  int32_t Binning = 0;  // the decay bins are 2^Binning base resolutions
};

// The photons of the stored file: every pixel's decay on the file's bins.
struct TStoredPhotons {
  std::vector<int32_t> Starts, Widths;  // in decay bins of `Resolution` seconds
  double Resolution = 0;
  double SyncRate = 0;
  double AcquisitionSeconds = 0;
  std::vector<std::vector<std::vector<double>>> Counts;  // [column][line][bin]
};

// The raw photon records of the stored run: each photon's decay time in the unit's bins, by the
// image column it was recorded in.
struct TRawPhotons {
  double Resolution = 0;  // seconds a decay time
  double SyncRate = 0;
  std::vector<std::vector<int32_t>> DTimes;  // [column]
};

class TFLIMFrameRun : public ZentavoskRunFixture {
 protected:
  // The bench with the sample, the unit and the galvo; the FLIM frame of one channel shown at
  // 1280 x 800 over a 20 µm scan of `Pixels` (64 or 128) a side at the speed bar's middle (the
  // same time, so the same photons, a pixel), stopping after `Frames` frames. Nothing has
  // measured yet: the run's bins are fixed at its start.
  void StartBench(const std::string& Sample, const TFLIMRunUnit& Unit, int32_t Frames, int32_t Pixels = 64) {
    FBenchStarted = true;
    InstallSDVRWriter();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "11");
    SimSet(0, "sync_rate", std::to_string(Unit.SyncRate).c_str());
    SimSet(0, "resolution_ps", std::to_string(Unit.ResolutionPs).c_str());
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(Sample.c_str(), error, sizeof error), 0) << error;
    FSim.SetTimeScale(1.0);
    ResetBenchLightPath();
    SimBench_SetLaser(0, 1, Unit.SyncRate, 0, 485, 1);
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, T3)) << device->LastError();
    device->SetBinning(Unit.Binning);
    ASSERT_EQ(device->Binning(), Unit.Binning) << device->LastError();
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery(QuietInterlock);
    SetCatalogWriting(true);
    MakeColors(ColorSchemeIndex());
    StartFitGPU();
    ASSERT_NE(OpenCLDevice(), nullptr);
    InstallWorkerHandOver();
    SetGlobalBinWidth();
    FirstMeasurement = true;

    Host = ShownHost(1280, 800);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string());
    const double selection[4] = {-10e-6, -10e-6, 20e-6, 20e-6};
    std::copy(std::begin(selection), std::end(selection), Overview->ImageSelection);
    Flim = new TMeasFLIMFrame(Host.get());
    Flim->Construct();
    Flim->MeasTimer->setInterval(100);
    Flim->setGeometry(Host->rect());
    Flim->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Flim);
    Flim->ScannerChanged();
    Flim->show();
    TExDetArranger& arranger = *Flim->SetupArranger;
    arranger.SetNumLasers(1);
    arranger.SetNumDetectors(1);
    arranger.SetNumAnalysisChannels(1);
    arranger.Lasers(0).SetIsOn(true);
    TAnalysisChannel& channel = arranger.AnalysisChannels(0);
    channel.SetName("Bands");
    channel.SetPIEIndex(0);
    channel.SetDetectorActive(0, true);
    channel.SetTCSPCChnlActive(0, true);
    Flim->SizeButtonClick(Pixels == 128 ? Flim->Size128 : Flim->Size64);
    Flim->ImgGUIHdr->SetBarPosition(50);
    Flim->UseFrameLimit->setChecked(true);
    Flim->FrameLimitEdit->SetValue(Frames);
    ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
    auto* online = dynamic_cast<TOnlineConfigSMIWin*>(Flim->OnlineConfigFLIMWin);
    ASSERT_NE(online, nullptr);
    online->DoTCSPCFitting->SetIsChecked(false);
  }

  void TearDown() override {
    if (!FBenchStarted) {
      ZentavoskRunFixture::TearDown();
      return;
    }
    if (Flim != nullptr && Flim->IsMeasurementRunning()) {
      QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
      WaitForFrame();
    }
    if (Catalog != nullptr) ForgetVMRCatalog(Catalog);
    SetActiveMeasFrame(nullptr);
    delete Flim;
    Host.reset();
    ReleaseCurrentMeasurement();
    EXPECT_TRUE(QTest::qWaitFor([] { return ProgressThreadList().empty(); }, kFLIMRunWaitCap));
    RemoveWorkerHandOver();
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    ZentavoskRunFixture::TearDown();
  }

  // The frame's Start clicked, and the run waited for to its stop and storing.
  void RunToTheEnd() {
    QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back());
    ASSERT_TRUE(WaitForFrame());
  }
  bool WaitForFrame() {
    return QTest::qWaitFor([&] { return !Flim->IsMeasurementRunning() && !Flim->MeasTimer->isActive(); },
                           kFLIMRunWaitCap);
  }
  // Runs the GUI thread until the window takes input again and no fit or phasor runs.
  static bool WaitForWindow(TFLIMAnalysisWin& W) {
    return QTest::qWaitFor(
        [&W] {
          return W.isEnabled() && W.FFitterStarter->GetIsFinished() && W.NodeStatus("PHASOR") != csRunning &&
                 ProgressThreadList().empty();
        },
        kFLIMRunWaitCap);
  }
  // The stored run's folder.
  std::filesystem::path RunFolder() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& e : std::filesystem::directory_iterator(Folder.Path()))
      if (e.is_directory()) folders.push_back(e.path());
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? std::filesystem::path() : folders[0];
  }
  // The stored run's live lifetime result, from its catalog (kept in `Catalog`).
  TVMRObject* StoredLiveResult() {
    const std::filesystem::path folder = RunFolder();
    if (Catalog == nullptr && !folder.empty()) Catalog = LoadVMRCatalog(folder.string());
    if (Catalog == nullptr) return nullptr;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (Catalog->CatEntry(i)->TypeName() == "TVMROnlineFastFLIM")
        return Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID());
    return nullptr;
  }
  // The window opened on the stored run as the user opens it, at 1280 x 800.
  void OpenStored(TFLIMAnalysisWin& W) {
    TVMRObject* live = StoredLiveResult();
    ASSERT_NE(live, nullptr);
    W.resize(1280, 800);
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    ASSERT_TRUE(W.LoadByVMR(live)) << W.LastError();
    ASSERT_TRUE(WaitForWindow(W));
    ASSERT_NE(W.GetIndexedFrame(-1), nullptr);
  }
  // A fit method chosen in the window's tree as the user does.
  static void ChooseFit(TFLIMAnalysisWin& W, const char* Caption) {
    QTreeWidgetItem* node = W.GetNodeByCaption(Caption, W.FitModelConfig);
    ASSERT_NE(node, nullptr) << Caption;
    W.FitModelConfig->scrollToItem(node);
    QTest::mouseClick(W.FitModelConfig->viewport(), Qt::LeftButton, {},
                      W.FitModelConfig->visualItemRect(node).center());
    ASSERT_TRUE(WaitForWindow(W));
  }
  static const TImageLayer* Layer(const TImageFrame& Frame, const std::string& Name) {
    for (int32_t i = 0; i < Frame.Count(); ++i)
      if (Frame.Items(i)->Name() == Name) return Frame.Items(i);
    return nullptr;
  }
  // The stored photon file read back: the pixels' decays of all frames.
  TStoredPhotons StoredPhotons() {
    TStoredPhotons s;
    std::filesystem::path file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder.Path()))
      if (e.path().extension() == ".sdvr") file = e.path();
    EXPECT_FALSE(file.empty());
    TSDVRLoader loader(file.string());
    EXPECT_TRUE(loader.IsValidFile()) << loader.LastErrorMessage();
    THistogramPicture picture;
    EXPECT_TRUE(loader.GetImageDecay(-1, -1, picture)) << loader.LastErrorMessage();
    s.Starts = loader.BinStarts();
    s.Widths = loader.BinWidths();
    s.Resolution = loader.DecayResolution();
    s.SyncRate = loader.SyncRate();
    s.AcquisitionSeconds = loader.HeaderEntries().GetEntryValueAsFloat("MeasDesc_AcquisitionTime", -1, 0);
    for (const THistogramLine& column : picture) {
      s.Counts.emplace_back();
      for (const THistogram& pixel : column)
        s.Counts.back().emplace_back(pixel.Data.begin(),
                                     pixel.Data.begin() + static_cast<ptrdiff_t>(s.Widths.size()));
    }
    return s;
  }

  // The photons of the run's raw photon file (".wjf"), read record by record: the line markers
  // give each line's start and end, a photon's column is its time's share of its line (reversed
  // on the way back of a bidirectional scan).
  TRawPhotons RawPhotons() {
    TRawPhotons raw;
    std::filesystem::path file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder.Path()))
      if (e.path().extension() == ".wjf") file = e.path();
    EXPECT_FALSE(file.empty()) << "no raw photon file";
    if (file.empty()) return raw;
    const TWJFContents w = ReadWJF(file.string());
    EXPECT_EQ(w.LoadResult, lhOK);
    raw.Resolution = w.Header.GetEntryValueAsFloat("MeasDesc_Resolution", -1, 0);
    raw.SyncRate = w.Header.GetEntryValueAsFloat("TTResult_SyncRate", -1, 0);
    const int64_t columns = w.Int("ImgHdr_PixX"), lines = w.Int("ImgHdr_PixY");
    const bool bidirectional = w.Int("ImgHdr_BiDirect") == 1;
    const int32_t lineStart = 1 << (w.Int("ImgHdr_LineStart") - 1), lineStop = 1 << (w.Int("ImgHdr_LineStop") - 1),
                  frame = 1 << (w.Int("ImgHdr_Frame") - 1);
    EXPECT_GT(columns, 0);
    EXPECT_GT(lines, 0);
    if (columns <= 0 || lines <= 0) return raw;
    raw.DTimes.resize(static_cast<size_t>(columns));
    std::vector<TBenchEvent> line;
    int64_t start = -1, index = 0;
    VisitBenchRecords(w.Records, 3, [&](const TBenchEvent& e) {
      if (e.Markers == 0) {
        if (start >= 0) line.push_back(e);
        return;
      }
      if ((e.Markers & lineStop) && start >= 0 && e.Time > start) {
        const bool back = bidirectional && index % 2 == 1;
        for (const TBenchEvent& photon : line) {
          const auto x = std::min<int64_t>(columns - 1, (photon.Time - start) * columns / (e.Time - start));
          raw.DTimes[static_cast<size_t>(back ? columns - 1 - x : x)].push_back(photon.DTime);
        }
        ++index;
        start = -1;
      }
      if (e.Markers & frame) index = 0;
      if (e.Markers & lineStart) {
        start = e.Time;
        line.clear();
      }
    });
    return raw;
  }

  bool FBenchStarted = false;
  SimulatedDAQmx FSim;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TMeasImagingFrame* Flim = nullptr;
  TVMRCatalog* Catalog = nullptr;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
  }};
};

}  // namespace vsk::test
