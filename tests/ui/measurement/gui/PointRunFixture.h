#pragma once
// Point runs of a measurement frame on the simulated instrument: the Zentavosk driver over the
// simulated TCSPC unit with the bench's planted sample below it, the galvo scanner on the
// simulated DAQmx, a closed interlock and an overview of the test's own. The start button is
// clicked, the frame's timer watches the run, and every question is answered Yes (or OK) and
// remembered.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/VMRCatalog.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "libs/simbench/SimBench.h"
#include "liveview/LiveViewBase.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk::test {

template <class TFrame>
class PointRunFixture : public ZentavoskRunFixture {
 protected:
  // The bench's sample and the unit's mode, then the frame.
  void StartBench(TTCSPCMeasMode Mode) {
    InstallSDVRWriter();
    SimSet(0, "bench", "1");
    // The bench is one for the whole program: its light path as a fresh one has it, whatever
    // earlier tests left.
    SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
    SimBench_SetAttenuator(0, 1);
    SimBench_SetPinhole(1);
    SimBench_SetFocus(0);
    SimBench_SetStage(0, 0);
    SimBench_SetBeam(0, 0, 0);
    FSim.SetTimeScale(0.0);
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    SetGalvoScanner(std::move(scanner));
    ConnectTCSPC(Mode);
    SetInterlockStateQuery(test::QuietInterlock);
    SetCatalogWriting(true);
    Host = ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Overview = new TStandInOverview(Host.get());
    Overview->SetBaseFolder(Folder.Path().string());
    Frame = new TFrame(Host.get());
    Frame->Construct();
    // Ticks closer than the instrument's 500 ms keep the runs short; the watch is the same.
    Frame->MeasTimer->setInterval(100);
    Frame->setGeometry(Host->rect());
    Frame->SetOverViewPanel(Overview);
    SetActiveMeasFrame(Frame);
    Frame->OpenMeasurementGUI();
    Frame->show();
  }
  void TearDown() override {
    if (Frame != nullptr && Frame->IsMeasurementRunning()) {
      ClickStart();
      WaitForIdle();
    }
    SetActiveMeasFrame(nullptr);
    CurrentSeries.reset();
    delete Frame;
    Host.reset();
    ReleaseCurrentMeasurement();
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    ZentavoskRunFixture::TearDown();
  }
  void ConnectTCSPC(TTCSPCMeasMode Mode) {
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, Mode)) << device->LastError();
    SetActiveTCSPC(std::move(device));
  }
  // Analysis channel k on one laser and TCSPC input Inputs[k] (none for -1), of type Types[k].
  void Channels(const std::vector<int32_t>& Inputs, const std::vector<TChannelType>& Types = {}) {
    TExDetArranger& a = *Frame->SetupArranger;
    const auto n = static_cast<int32_t>(Inputs.size());
    a.SetNumLasers(1);
    a.SetNumDetectors(std::max(n, 1));
    a.SetNumAnalysisChannels(n);
    a.Lasers(0).SetIsOn(true);
    for (int32_t k = 0; k < n; ++k) {
      TAnalysisChannel& channel = a.AnalysisChannels(k);
      channel.SetName("Det" + std::to_string(k + 1));
      channel.SetPIEIndex(0);
      if (k < static_cast<int32_t>(Types.size())) channel.SetChannelType(Types[static_cast<size_t>(k)]);
      // A channel kept from an earlier call starts without inputs.
      for (int32_t d = 0; d < a.NumTCSPCChannels(); ++d) {
        channel.SetTCSPCChnlActive(d, false);
        channel.SetDetectorActive(d, false);
      }
      const int32_t input = Inputs[static_cast<size_t>(k)];
      if (input < 0) continue;
      channel.SetDetectorActive(input, true);
      channel.SetTCSPCChnlActive(input, true);
    }
  }
  void ClickStart() { QTest::mouseClick(Frame->PointGUIHdr->StartButton(), Qt::LeftButton); }
  void ClickPreview() { QTest::mouseClick(Frame->PointGUIHdr->PreviewButton(), Qt::LeftButton); }
  bool WaitForIdle(int Ms = 600000) {
    return QTest::qWaitFor([&] { return !Frame->IsMeasurementRunning() && !Frame->MeasTimer->isActive(); },
                           Ms);
  }
  void TimeLimit(double Seconds) {
    Frame->UseTimeLimitP->setChecked(true);
    Frame->TimeLimitEditP->SetValue(Seconds);
  }
  std::vector<std::filesystem::path> MeasFolders() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& e : std::filesystem::directory_iterator(Folder.Path()))
      if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    return folders;
  }
  static std::string ReadAll(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> names;
    for (TLiveViewBase* v : Overview->ListedLiveViews()) names.push_back(v->ClassName() + ":" + v->Name());
    return names;
  }
  std::string LastPrompt() const { return Prompts.empty() ? std::string() : Prompts.back().second; }
  // The first object of the folder's catalog that Accept takes; the catalog stays loaded until
  // the caller forgets it.
  template <class F>
  static TVMRObject* FindResult(TVMRCatalog* Catalog, F Accept) {
    for (int32_t i = 0; Catalog != nullptr && i < Catalog->Count(); ++i) {
      TVMRObject* o = Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID());
      if (o != nullptr && Accept(o)) return o;
    }
    return nullptr;
  }

  // The catalog of the run's one measurement folder, forgotten with its holder (none, and a
  // failure, unless there is exactly one folder).
  struct TForgetCatalog {
    void operator()(TVMRCatalog* C) const { ForgetVMRCatalog(C); }
  };
  using TRunCatalog = std::unique_ptr<TVMRCatalog, TForgetCatalog>;
  TRunCatalog LoadRunCatalog() const {
    const std::vector<std::filesystem::path> folders = MeasFolders();
    EXPECT_EQ(folders.size(), 1u);
    return TRunCatalog(folders.size() == 1 ? LoadVMRCatalog(folders[0].string()) : nullptr);
  }
  // The bench's mean number of molecules in the focus and diffusion time (µs) of its solution's
  // first species. Use with ASSERT_NO_FATAL_FAILURE.
  void SolutionTruth(double& N, double& TauDUs) {
    int (*truth)(int, int, double*, double*) = nullptr;
    std::string error;
    const EntryPoint table[] = {Entry("ZvSim_SolutionTruth", truth)};
    ASSERT_TRUE(BindEntryPoints(*Sim, table, &error)) << error;
    ASSERT_EQ(truth(0, 0, &N, &TauDUs), 0);
    TauDUs *= 1e6;
  }
  // The first object of the catalog of class T or derived from it.
  template <class T>
  static T* FindOf(TVMRCatalog* Catalog) {
    return static_cast<T*>(
        FindResult(Catalog, [](TVMRObject* o) { return o->InheritsFrom(T::StaticClass()); }));
  }

  SimulatedDAQmx FSim;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TFrame* Frame = nullptr;
  std::vector<std::pair<TMsgDlgType, std::string>> Prompts;
  // Questions are answered No instead.
  bool AnswerNo = false;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.emplace_back(r.Type, r.Text.toStdString());
    if (!(r.Buttons & mbYes)) return ModalResultOf(mbOK);
    return ModalResultOf(AnswerNo ? mbNo : mbYes);
  }};
};

}  // namespace vsk::test
