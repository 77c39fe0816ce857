// A FLIM measurement as a microscopist makes it, judged by what the sample planted: the FLIM
// frame's Start clicked over the simulated unit, galvo and bench, the stored folder reopened in the
// FLIM analysis window, and the window's pixel fits, fast lifetimes, phasors and ROI fit compared
// with the lifetimes of the planted bands.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "foundation/ColorHelper.h"
#include "foundation/ColorSchemes.h"
#include "foundation/ProgressThread.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "libs/simbench/SimBench.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/ui/measurement/gui/BenchLightPath.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/MeasImaging.h"
#include "ui/measurement/gui/OnlineConfigBase.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitCap = 600000;  // minutes, for a loaded machine

struct TBand {
  double X0, X1;                                 // µm: the band's columns on the stage
  std::vector<std::pair<double, double>> Decay;  // lifetime (ns) and amplitude
};

// Four bands of 5 µm across the scan of 20 µm: three single lifetimes and one of two of equal
// amplitudes.
const std::vector<TBand>& Bands() {
  static const std::vector<TBand> bands = {
      {-10, -5, {{1.0, 1}}}, {-5, 0, {{2.5, 1}}}, {0, 5, {{4.0, 1}}}, {5, 10, {{0.6, 0.5}, {3.2, 0.5}}}};
  return bands;
}
constexpr size_t kDoubleBand = 3;

std::string BandSample(double IrfNs) {
  std::string s = "[bench]\nirf_fwhm_ps = 120\nirf_offset_ns = " + std::to_string(IrfNs) +
                  "\ndark_cps = 50\ndead_time_ns = 20\nafterpulse = 0.001\n";
  for (size_t b = 0; b < Bands().size(); ++b) {
    s += "[species band" + std::to_string(b) + "]\nbrightness_cps = 1e6\nemission_nm = 500 700\ndecay =";
    for (const auto& [tau, a] : Bands()[b].Decay) s += " " + std::to_string(tau) + ":" + std::to_string(a);
    s += "\n[region band" + std::to_string(b) + "]\nshape = rect " + std::to_string(Bands()[b].X0) +
         " -100 " + std::to_string(Bands()[b].X1) + " 100\nspecies = band" + std::to_string(b) + "\n";
  }
  return s;
}

// The planted phasor of a band at the angular frequency ω: each component's position on the
// semicircle, weighted by its share of the photons (amplitude times lifetime).
std::pair<double, double> PlantedPhasor(const TBand& Band, double Omega) {
  double g = 0, s = 0, sum = 0;
  for (const auto& [tau, a] : Band.Decay) {
    const double wt = Omega * tau * 1e-9;
    g += a * tau / (1 + wt * wt);
    s += a * tau * wt / (1 + wt * wt);
    sum += a * tau;
  }
  return {g / sum, s / sum};
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct TRunSettings {
  const char* Name;
  int32_t SyncRate;
  int32_t ResolutionPs;
  double IrfNs;
  bool PreviewFirst;  // the bins then come from the preview's measured decay
  int32_t Binning = 0;  // the unit's decay bins are 2^Binning base resolutions
  // How far the window's phasor may lie from the planted one. At 20 MHz a pixel sees a photon
  // in about one period of twenty, and the detector's 20 ns dead time loses the later photons of
  // a period that had an earlier one: the recorded decays are that much faster, which at the
  // fourth harmonic moves the phasors by up to 0.009 (with no dead time they lie within 0.001
  // there, as at 40 and 80 MHz). The pixel fits and fast lifetimes show it by about 0.5 %.
  double PhasorBound = 0.01;
  // Frames of the image: 40 give about 1000 photons a pixel. The weighted least-squares fit of a
  // pixel's few photons comes out short by a share that falls as the photons grow: at 80 MHz and
  // 12 ps, without the detector's dead time, the 4 ns band's median lies 4.5 % low at 250 photons,
  // 1.6 % at 1000 and 0.6 % at 4000 (the fast lifetime within 0.5 % at each), and the dead time
  // takes another 0.6 %, so that setting takes twice the frames.
  int32_t Frames = 40;
};

void PrintTo(const TRunSettings& Settings, std::ostream* Out) {
  *Out << Settings.Name;
}

class MeasFLIMAccuracy : public test::ZentavoskRunFixture,
                         public ::testing::WithParamInterface<TRunSettings> {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    InstallSDVRWriter();
    const TRunSettings& p = GetParam();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "11");
    SimSet(0, "sync_rate", std::to_string(p.SyncRate).c_str());
    SimSet(0, "resolution_ps", std::to_string(p.ResolutionPs).c_str());
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(BandSample(p.IrfNs).c_str(), error, sizeof error), 0) << error;
    FSim.SetTimeScale(1.0);
    test::ResetBenchLightPath();
    SimBench_SetLaser(0, 1, p.SyncRate, 0, 485, 1);
    auto scanner = std::make_unique<TTovaselScanner>();
    ASSERT_TRUE(scanner->Connect("Dev1")) << scanner->LastError();
    SetGalvoScanner(std::move(scanner));
    auto device = std::make_unique<TZentavoskDevice>();
    ASSERT_TRUE(device->Connect(0, T3)) << device->LastError();
    device->SetBinning(p.Binning);
    ASSERT_EQ(device->Binning(), p.Binning) << device->LastError();
    SetActiveTCSPC(std::move(device));
    SetInterlockStateQuery(test::QuietInterlock);
    SetCatalogWriting(true);
    // What the program's start sets up for the analysis windows.
    MakeColors(ColorSchemeIndex());
    test::StartFitGPU();
    ASSERT_NE(OpenCLDevice(), nullptr);
    InstallWorkerHandOver();
    // The first image of the program's run: its bins are estimated.
    SetGlobalBinWidth();
    FirstMeasurement = true;

    Host = test::ShownHost(1280, 800);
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
    // 64 × 64 pixels, at 40 frames about 1000 photons a pixel, so that a band's median of the pixel
    // fits lies within 1 to 2 % of the lifetime (at 250 its skew alone takes 2 to 4.5 % off the 4 ns
    // band).
    Flim->SizeButtonClick(Flim->Size64);
    Flim->ImgGUIHdr->SetBarPosition(50);
    Flim->UseFrameLimit->setChecked(true);
    Flim->FrameLimitEdit->SetValue(p.Frames);
    ConfigFLIMWin().ChooseSeriesMeasurement->SetItemIndex(0);
    auto* online = dynamic_cast<TOnlineConfigSMIWin*>(Flim->OnlineConfigFLIMWin);
    ASSERT_NE(online, nullptr);
    online->DoTCSPCFitting->SetIsChecked(false);
  }
  void TearDown() override {
    if (Flim != nullptr && Flim->IsMeasurementRunning()) {
      QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
      WaitForFrame();
    }
    SetActiveMeasFrame(nullptr);
    delete Flim;
    Host.reset();
    ReleaseCurrentMeasurement();
    EXPECT_TRUE(QTest::qWaitFor([] { return ProgressThreadList().empty(); }, kWaitCap));
    RemoveWorkerHandOver();
    SetInterlockStateQuery(nullptr);
    SetGalvoScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetCatalogWriting(false);
    ZentavoskRunFixture::TearDown();
  }
  bool WaitForFrame() {
    return QTest::qWaitFor([&] { return !Flim->IsMeasurementRunning() && !Flim->MeasTimer->isActive(); },
                           kWaitCap);
  }
  // Runs the GUI thread until the window takes input again and no fit or phasor runs.
  static bool WaitForWindow(TFLIMAnalysisWin& w) {
    return QTest::qWaitFor(
        [&w] {
          return w.isEnabled() && w.FFitterStarter->GetIsFinished() && w.NodeStatus("PHASOR") != csRunning &&
                 ProgressThreadList().empty();
        },
        kWaitCap);
  }
  // The band of a pixel column, or -1 near a border between bands.
  static int32_t BandOf(int32_t Column, int32_t Columns) {
    const double x = -10 + 20.0 * (Column + 0.5) / Columns;
    for (size_t b = 0; b < Bands().size(); ++b)
      if (x > Bands()[b].X0 + 0.7 && x < Bands()[b].X1 - 0.7) return static_cast<int32_t>(b);
    return -1;
  }
  // Per band, the median of a layer's pixels.
  static std::vector<double> BandMedians(const TImageLayer* L) {
    std::vector<std::vector<double>> values(Bands().size());
    if (L == nullptr) return std::vector<double>(Bands().size(), NAN);
    const auto& d = L->Data();
    for (int32_t x = 0; x < static_cast<int32_t>(d.size()); ++x) {
      const int32_t b = BandOf(x, static_cast<int32_t>(d.size()));
      if (b < 0) continue;
      for (float v : d[static_cast<size_t>(x)])
        if (std::isfinite(v)) values[static_cast<size_t>(b)].push_back(v);
    }
    std::vector<double> m;
    for (const auto& v : values) m.push_back(Median(v));
    return m;
  }
  static const TImageLayer* Layer(const TImageFrame& Frame, const std::string& Name) {
    for (int32_t i = 0; i < Frame.Count(); ++i)
      if (Frame.Items(i)->Name() == Name) return Frame.Items(i);
    return nullptr;
  }
  // The stored run's live lifetime result.
  TVMRObject* StoredLiveResult(TVMRCatalog*& Catalog) {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(Folder.Path()))
      if (e.is_directory()) folders.push_back(e.path());
    EXPECT_EQ(folders.size(), 1u);
    Catalog = folders.size() == 1 ? LoadVMRCatalog(folders[0].string()) : nullptr;
    if (Catalog == nullptr) return nullptr;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (Catalog->CatEntry(i)->TypeName() == "TVMROnlineFastFLIM")
        return Catalog->GetVMRObject(Catalog->CatEntry(i)->GUID());
    return nullptr;
  }
  // A rectangle drawn as the user draws it, over pixels x0..x1 of every row but the edges' of the
  // first view. The press waits until the view is what lies under the mouse (no panel over it):
  // false if it never is.
  static bool DrawRectangleROI(TImageViewer& Viewer, int32_t X0, int32_t X1) {
    for (QAction* a : Viewer.ROIMenu()->actions())
      if (a->text() == "Rectangle") a->trigger();
    // A disabled window drops the mouse: the press waits until the window takes input again and
    // no panel lies over the corners, which are placed on the picture as it is laid out then (a
    // panel that goes lays the views out anew).
    QWidget* top = Viewer.View()->window();
    const auto under = [&](const QPoint& p) {
      QWidget* at = top->childAt(Viewer.View()->mapTo(top, p));
      return at == Viewer.View() || Viewer.View()->isAncestorOf(at);
    };
    // The corners count once they stay where they were at the poll before.
    QPoint a(-1, -1), b(-1, -1);
    const auto ready = [&] {
      TRepresentation* rep = Viewer.GetRespresentation(0);
      if (!Viewer.View()->isEnabled() || rep == nullptr) return false;
      const QPoint lastA = a, lastB = b;
      a = QPoint(rep->XToScreen(X0), rep->YToScreen(1));
      b = QPoint(rep->XToScreen(X1), rep->YToScreen(Viewer.GetPixY() - 2));
      return a == lastA && b == lastB && under(a) && under(b);
    };
    if (!QTest::qWaitFor(ready, kWaitCap)) return false;
    const auto move = [&Viewer](const QPoint& p, Qt::MouseButtons buttons) {
      QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(Viewer.View()->mapToGlobal(p)), Qt::NoButton,
                    buttons, Qt::NoModifier);
      QApplication::sendEvent(Viewer.View(), &e);
    };
    move(a, Qt::NoButton);
    QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, a);
    move(b, Qt::LeftButton);
    QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, b);
    return true;
  }

  test::SimulatedDAQmx FSim;
  std::unique_ptr<QWidget> Host;
  TStandInOverview* Overview = nullptr;
  TMeasImagingFrame* Flim = nullptr;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return r.Buttons & mbYes ? ModalResultOf(mbYes) : ModalResultOf(mbOK);
  }};
};

TEST_P(MeasFLIMAccuracy, TheWindowsLifetimesFastLifetimesAndPhasorsAreThePlantedOnes) {
  const TRunSettings& p = GetParam();
  if (p.PreviewFirst) {
    // A preview as the user watches it before the image: a few frames of the same scan.
    QTest::mouseClick(Flim->ImgGUIHdr->PreviewButton(), Qt::LeftButton);
    ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back());
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
          const auto* writer =
              CurrentMeasurement ? dynamic_cast<const TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter())
                                 : nullptr;
          return writer != nullptr && writer->GetNumFrames() >= 2;
        },
        kWaitCap));
    // The start button reads "Stop" while the preview runs.
    QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForFrame());
    ASSERT_FALSE(FirstMeasurement);
  }
  QTest::mouseClick(Flim->ImgGUIHdr->StartButton(), Qt::LeftButton);
  ASSERT_TRUE(Flim->IsMeasurementRunning()) << (Prompts.empty() ? "" : Prompts.back());
  ASSERT_TRUE(WaitForFrame());
  for (const std::string& text : Prompts) ADD_FAILURE() << "shown: " << text;
  TVMRCatalog* catalog = nullptr;
  TVMRObject* live = StoredLiveResult(catalog);
  ASSERT_NE(live, nullptr);

  TFLIMAnalysisWin w;
  w.resize(1280, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.LoadByVMR(live)) << w.LastError();
  ASSERT_TRUE(WaitForWindow(w));
  TImageFrame* frame = w.GetIndexedFrame(-1);
  ASSERT_NE(frame, nullptr);
  const double omega = 2 * std::numbers::pi * p.SyncRate;

  // The fast lifetime of each single band, within 5 %.
  const std::vector<double> fast = BandMedians(Layer(*frame, "Fast Lifetime"));
  for (size_t b = 0; b < kDoubleBand; ++b)
    EXPECT_NEAR(fast[b] * 1e9, Bands()[b].Decay[0].first, 0.05 * Bands()[b].Decay[0].first)
        << "fast lifetime, band " << b;
  // The phasor of every band within 0.01 of its planted place at the harmonic the window took.
  const auto* phasor = GetAnaInterface<TPhasor>(frame, 0);
  ASSERT_NE(phasor, nullptr);
  const std::vector<double> g = BandMedians(Layer(*frame, "PhasorX")),
                            s = BandMedians(Layer(*frame, "PhasorY"));
  for (size_t b = 0; b < Bands().size(); ++b) {
    const auto [pg, ps] = PlantedPhasor(Bands()[b], omega * std::max(phasor->Harmonics(), 1));
    EXPECT_NEAR(g[b], pg, p.PhasorBound) << "phasor g, band " << b << ", harmonic " << phasor->Harmonics();
    EXPECT_NEAR(s[b], ps, p.PhasorBound) << "phasor s, band " << b << ", harmonic " << phasor->Harmonics();
  }

  // The double band as an ROI: its fit of two lifetimes, their shares within 0.05. The ROI holds
  // about 550 000 photons, a sixth of them from the fast component: over repeated runs its fitted
  // lifetime spreads by 2 % (the slow one's by 0.8 %), so it is held to 8 %, the slow one to 5 %.
  const int32_t n = w.FImageViewer->GetPixX();
  const auto column = [n](double Um) { return (Um + 10) / 20 * n; };
  ASSERT_TRUE(DrawRectangleROI(*w.FImageViewer,
                               static_cast<int32_t>(std::ceil(column(Bands()[kDoubleBand].X0 + 0.7))),
                               static_cast<int32_t>(std::floor(column(Bands()[kDoubleBand].X1 - 0.7))) - 1));
  ASSERT_TRUE(WaitForWindow(w));
  TDecayData* data = frame->GetDecayData(0);
  ASSERT_NE(data, nullptr);
  const auto roiPixels = [&w] {
    int32_t n = 0;
    for (const auto& column : w.FImageViewer->ROIMask())
      n += static_cast<int32_t>(std::count(column.begin(), column.end(), true));
    return n;
  };
  ASSERT_GE(data->ROIDecayFitListCount(), 1)
      << w.FImageViewer->VectorROI().Count() << " ROIs of " << roiPixels() << " pixels, ROI page "
      << (w.PageControl1->currentIndex() == 1) << ", ROI tool " << w.FImageViewer->GetROISelectionModeStr()
      << (w.FImageViewer->ROIBtnDown() ? " down" : " up") << ", window enabled " << w.isEnabled();
  const TROIDecayFit* roi = data->GetListEntry(w.ActiveROIIdx());
  ASSERT_TRUE(roi != nullptr && roi->IsCalculatedInit());
  TModelDataExp* two = roi->ROIInitFit()->GetModelData(1);
  ASSERT_NE(two, nullptr);
  std::vector<std::pair<double, double>> fitted;  // lifetime (ns), share of the amplitude
  const double amplitudes = two->GetFAmplitude(0) + two->GetFAmplitude(1);
  for (int32_t i = 0; i < 2; ++i)
    fitted.emplace_back(two->GetFLifetime(i) * 1e9, two->GetFAmplitude(i) / amplitudes);
  std::sort(fitted.begin(), fitted.end());
  for (size_t i = 0; i < 2; ++i) {
    const auto [tau, a] = Bands()[kDoubleBand].Decay[i];
    const double bound = i == 0 ? 0.08 : 0.05;
    EXPECT_NEAR(fitted[i].first, tau, bound * tau) << "ROI fit, component " << i;
    EXPECT_NEAR(fitted[i].second, a, 0.05) << "ROI fit, share of component " << i;
  }

  // The pixel fit of one variable lifetime, chosen in the tree as the user does: each single
  // band's median within 3 %.
  QTreeWidgetItem* node = w.GetNodeByCaption("VARIABLE LIFETIMES|1 LIFETIME", w.FitModelConfig);
  ASSERT_NE(node, nullptr);
  w.FitModelConfig->scrollToItem(node);
  QTest::mouseClick(w.FitModelConfig->viewport(), Qt::LeftButton, {},
                    w.FitModelConfig->visualItemRect(node).center());
  ASSERT_TRUE(WaitForWindow(w));
  const std::vector<double> tau = BandMedians(Layer(*frame, "LT[1]"));
  for (size_t b = 0; b < kDoubleBand; ++b)
    EXPECT_NEAR(tau[b] * 1e9, Bands()[b].Decay[0].first, 0.03 * Bands()[b].Decay[0].first)
        << "pixel fit, band " << b;
  ForgetVMRCatalog(catalog);
}

INSTANTIATE_TEST_SUITE_P(Settings, MeasFLIMAccuracy,
                         ::testing::Values(TRunSettings{"At40MHzBy5ps", 40000000, 5, 1.5, false},
                                           TRunSettings{"At80MHzBy12ps", 80000000, 12, 1.5, false, 0, 0.01, 80},
                                           TRunSettings{"AfterAPreviewWithALateResponse", 40000000, 5, 2.2,
                                                        true},
                                           // The shipped instrument's: 20 MHz, bins of 8 × 5 ps.
                                           TRunSettings{"At20MHzBy40ps", 20000000, 5, 1.5, false, 3, 0.015}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
