#pragma once
// What the tests of the lifetime analysis window share: a catalog with a live result of a planted
// scan (its photon file, intensity and fast-lifetime images), a stored analysis made from it,
// the device the fits run on, the workers' hand-over to the GUI thread as the program installs
// it, the waits for the window's fits, and the clicks on its fit-model tree.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "foundation/draw/SharedImages.h"
#include "foundation/ColorSchemes.h"
#include "foundation/HelpFeed.h"
#include "foundation/ProgressThread.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/FLIMResultAccess.h"

namespace vsk {

// The cap of a wait for a window's work: minutes, for a loaded machine. A wait ends at once when
// the fault it looks for shows.
inline constexpr int kFLIMWaitCap = 600000;

inline QTreeWidgetItem* Node(TFLIMAnalysisWin& w, const std::string& path) {
  return w.GetNodeByCaption(path, w.FitModelConfig);
}

// The catalog's lifetime analyses named `name`, loaded.
inline std::vector<TVMRObject*> SavedAnalyses(TVMRCatalog& catalog, const std::string& name) {
  std::vector<TVMRObject*> found;
  for (int32_t i = 0; i < catalog.Count(); ++i) {
    TVMRObject* object = catalog.GetVMRObject(catalog.CatEntry(i)->GUID());
    if (!object || !IsExtSWFLIMResult(object)) continue;
    object->LoadFromFile();
    if (object->Name() == name) found.push_back(object);
  }
  return found;
}

// Clicks a node of the tree as the user does.
inline void ClickNode(TFLIMAnalysisWin& w, const std::string& path) {
  QTreeWidgetItem* item = Node(w, path);
  ASSERT_NE(item, nullptr) << path;
  w.FitModelConfig->scrollToItem(item);
  const QRect r = w.FitModelConfig->visualItemRect(item);
  QTest::mouseClick(w.FitModelConfig->viewport(), Qt::LeftButton, {}, r.center());
}

// Counts rising along x and y; half the pixels at 4 bins, half at 16 (a bi-exponential image).
inline test::TPlantedPixel Planted(int32_t x, int32_t y) {
  return {400 + 40 * x + 30 * y, (x + y) % 2 ? 16.0 : 4.0};
}

class FLIMAnalysisWinLoad : public test::SDVRCatalogFixture {
 protected:
  void SetUp() override {
    test::SDVRCatalogFixture::SetUp();
    // The colour tables and the badges' pictures the program makes at its start.
    MakeColors(ColorSchemeIndex());
    ASSERT_TRUE(LoadImages());
    test::StartFitGPU();
    ASSERT_NE(OpenCLDevice(), nullptr);
    // The fits' ends and the threads' end events on the GUI thread, as the program's start has it.
    InstallWorkerHandOver();
    TAnalysisImagingBaseForm::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
    RegisterHelpFeedReceiver(&Feed);
  }
  void TearDown() override {
    // Nothing the test started goes on running: every thread ended and was freed.
    EXPECT_TRUE(QTest::qWaitFor([] { return ProgressThreadList().empty(); }, kFLIMWaitCap))
        << ProgressThreadList().size() << " threads left";
    UnregisterHelpFeedReceiver(&Feed);
    TAnalysisImagingBaseForm::ShowMessage() = nullptr;
    RemoveWorkerHandOver();
    test::SDVRCatalogFixture::TearDown();
  }
  // A live lifetime result of the planted scan: its intensity and fast-lifetime images on the
  // photons of detector 0, the photon file as its source.
  TVMRObject* LiveResult(bool withFile = true, bool withFastLT = true, int32_t width = 8,
                         int32_t height = 6) {
    if (!withFile) return LiveResultOf(nullptr, nullptr, withFastLT, width, height);
    return LiveResultOf([](int32_t x, int32_t y) { return Planted(x, y).Photons; },
                        [](int32_t x, int32_t y, int32_t i, int32_t n) {
                          return test::PlantedResponseDTime(i, n, Planted(x, y).Tau);
                        },
                        withFastLT, width, height);
  }
  // The same of another planted image (no photons: without photon file).
  TVMRObject* LiveResultOf(const test::TPlantedCount& photons, const test::TPlantedDTime& dtime, bool withFastLT,
                           int32_t width, int32_t height) {
    const bool withFile = photons != nullptr;
    // 40 MHz: a period of 1000 time channels.
    if (withFile)
      test::WritePlantedPhotons(Path("RawImage.sdvr"), width, height, photons, dtime,
                                {{"TTResult_SyncRate", -1, 40e6}});
    TVMRObject* result = Catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"));
    result->SetName("Cells Online FastFLIM");
    auto* intensity =
        static_cast<TVMRPixelatedValue*>(Catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
    TChannelSet channels;
    channels.set(0);
    intensity->SetLogChannels(channels);
    SetNamedVMR(*result, "Intensity", intensity);
    if (withFastLT) SetNamedVMR(*result, "FastLT", Catalog->NewObject(FindVMRClass("TVMRFastLTImage")));
    if (withFile) result->AddNewSource(Attach("RawImage.sdvr"));
    return result;
  }
  // A live result loaded, fitted and stored as an analysis of this window (its layers, fits,
  // fitted model and method); `Extra` adds to the stored object while the window is open.
  TVMRObject* StoreAnalysis(int32_t& Layers, int32_t& N,
                            const std::function<void(TFLIMAnalysisWin&, TVMRObject*)>& Extra = {}) {
    TFLIMAnalysisWin w;
    TVMRObject* live = LiveResult();
    if (!w.LoadByVMR(live)) return nullptr;
    WaitForFit(w);
    N = w.GetIndexedFrame(-1)->NumExp();
    Layers = w.GetIndexedFrame(-1)->Count();
    TVMRObject* stored = Catalog->NewObject(FindVMRClass("TVMRExtSWFLIMResult"));
    stored->SetName("Cells FLIM analysis");
    TVMRObject* file = live->FindSource(&TVMRSDVRFile::StaticClass(), true);
    stored->AddNewSource(file);
    TChannelSet channels;
    channels.set(0);
    if (!w.SaveDataImageLayer(stored, live, {file}) ||
        !w.SaveDataFittingModels(stored, {channels}, {file}, false, false))
      return nullptr;
    // What saving the analysis adds besides: the fitted model and the method by name.
    auto* model = static_cast<TVMRFittedCurveIRF*>(Catalog->NewObject(FindVMRClass("TVMRFittedCurveIRF")));
    model->SetNumExponent(N);
    TStoredAnalysis(stored).SetModelData(0, 0, 1, 0, false, model);
    stored->SetParameter("FitterMethod", -1, htAnsiString, std::string("fmFixedLTMLE"));
    if (Extra) Extra(w, stored);
    return stored;
  }
  // Runs the GUI thread until the window's fit and phasor have ended and the progress timer has
  // freed their threads, which it does after their end events: the window then takes input. An
  // error on the help feed or a message box ends the wait at once; the fit must have ended then.
  void WaitForFit(TFLIMAnalysisWin& w) {
    const size_t errors = ErrorCount(), messages = Messages.size();
    const auto idle = [&w] {
      return ProgressThreadList().empty() && w.isEnabled() && w.FFitterStarter->GetIsFinished() &&
             w.NodeStatus("PHASOR") != csRunning;
    };
    (void)QTest::qWaitFor([&] { return idle() || ErrorCount() > errors || Messages.size() > messages; },
                          kFLIMWaitCap);
    ASSERT_TRUE(idle()) << "the fit did not end: enabled " << w.isEnabled() << ", fitter finished "
                        << w.FFitterStarter->GetIsFinished() << ", phasor " << int(w.NodeStatus("PHASOR"))
                        << ", threads " << ProgressThreadList().size() << ", errors " << ErrorText()
                        << ", messages " << (Messages.empty() ? "" : Messages.back());
  }
  size_t ErrorCount() {
    std::lock_guard lock(Feed.Lock);
    return Feed.Errors.size();
  }
  std::string ErrorText() {
    std::lock_guard lock(Feed.Lock);
    return Feed.Errors.empty() ? std::string() : Feed.Errors.back();
  }
  struct TFeed : IHelpFeedReceiver {
    std::string Feed() const override { return kFLIMAnalysisHelpFeed; }
    void SetStatus(TStatus) override {}
    void SetHasWarnings(bool) override {}
    void SetStatusMessage(const std::string&) override {}
    void PassTransientMessage(THelpMessageType type, int32_t, const std::string& text, float,
                              std::span<const int32_t>) override {
      std::lock_guard lock(Lock);
      if (type == hmtError) Errors.push_back(text);
    }
    std::mutex Lock;
    std::vector<std::string> Errors;
  } Feed;
  std::vector<std::string> Messages;
};

// The reassignment dialog as a record of what the window told it.
struct TFakeRAInput : IReassignmentInput {
  std::array<TDoublePoint, 24> Grid{}, Corr{};
  bool Enabled = true, Closed = false;
  int32_t Updates = 0;
  TDoublePoint GridFitValue(int32_t e) const override { return Grid.at(static_cast<size_t>(e)); }
  void SetGridFitValue(int32_t e, TDoublePoint v) override { Grid.at(static_cast<size_t>(e)) = v; }
  void SetCorrelationValue(int32_t e, TDoublePoint v) override { Corr.at(static_cast<size_t>(e)) = v; }
  void UpdateEntries(int32_t) override { ++Updates; }
  void SetInputEnabled(bool e) override { Enabled = e; }
  void CloseInput() override { Closed = true; }
  void SetResolution(double) override {}
  void SetHotPixels(const std::bitset<kISMDetectorCount>&) override {}
  void ShowInput() override {}
};

// A run of the vectors' computation that gives element i the grid-fit vector (i, 2) and the
// barycentre vector (-i, 3), finished after `Polls` polls of its state.
// What the window did with it is kept in `Record`, which outlives the run.
struct TFakeRAVecRun : IISMRAVecRun {
  struct TRecord {
    bool Started = false, Terminated = false;
  };
  int32_t Polls = 0;
  mutable int32_t Polled = 0;
  bool Failing = false;
  TRecord* Record = nullptr;
  void Start() override {
    if (Record) Record->Started = true;
  }
  bool Finished() const override { return ++Polled > Polls; }
  int32_t Progress() const override { return 50; }
  void Terminate() override {
    if (Record) Record->Terminated = true;
  }
  void WaitFor() override {}
  bool Failed() const override { return Failing; }
  std::string ErrorText() const override { return Failing ? "no device" : ""; }
  TDoublePoint GetRAVec(int32_t i) const override { return {1.0 * i, 2.0}; }
  TDoublePoint GetBaryRAVec(int32_t i) const override { return {-1.0 * i, 3.0}; }
};

// The window's reassignment hooks are the program's, set once at start-up: a test that sets them
// (or installs the calibration's) leaves them as it found them to the tests after it.
class FLIMAnalysisWinISM : public FLIMAnalysisWinLoad {
 protected:
  void SetUp() override {
    FLIMAnalysisWinLoad::SetUp();
    DefaultDialog = TFLIMAnalysisWin::ReassignmentDialog();
    DefaultRun = TFLIMAnalysisWin::ISMRAVecRun();
    DefaultVectors = TFLIMAnalysisWin::ISMDefaultVectors();
    DefaultSave = TFLIMAnalysisWin::ISMSaveDefaultVectors();
    DefaultAsk = TFLIMAnalysisWin::AskIgnore();
  }
  void TearDown() override {
    TFLIMAnalysisWin::ReassignmentDialog() = DefaultDialog;
    TFLIMAnalysisWin::ISMRAVecRun() = DefaultRun;
    TFLIMAnalysisWin::ISMDefaultVectors() = DefaultVectors;
    TFLIMAnalysisWin::ISMSaveDefaultVectors() = DefaultSave;
    TFLIMAnalysisWin::AskIgnore() = DefaultAsk;
    FLIMAnalysisWinLoad::TearDown();
  }
  TReassignmentDialogFactory DefaultDialog;
  TISMRAVecRunFactory DefaultRun;
  TISMDefaultVectors DefaultVectors;
  TISMSaveDefaultVectors DefaultSave;
  std::function<bool(const std::string&)> DefaultAsk;
};

}  // namespace vsk
