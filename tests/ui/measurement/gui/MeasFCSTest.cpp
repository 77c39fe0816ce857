// The FCS in vitro type: the correlation choice and its label, the start check, the tags of its
// raw file, and whole point runs on the simulated instrument (the Zentavosk driver over the
// simulated TCSPC unit with molecules diffusing through the planted focus, the galvo scanner on
// the simulated DAQmx), whose stored correlation reopens in the FCS analysis window.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTest>

#include <bitset>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/FCSAnalysisWin.h"
#include "data/VMRCatalog.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "devices/ScannerTovasel.h"
#include "devices/ZentavoskDevice.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "fitting/FCSFit.h"
#include "fitting/MLFitter.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/HardwareDevices.h"
#include "libs/simbench/SimBench.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/FCSLiveView.h"
#include "liveview/LiveCPMTrace.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/export/H5Contents.h"
#include "tests/fitting/WeightedResiduals.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/measurement/gui/FCSRunSpread.h"
#include "tests/ui/measurement/gui/PointRunFixture.h"
#include "ui/measurement/gui/ConfigFCSWin.h"
#include "ui/measurement/gui/FitterConfigFCSWin.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/OnlineConfigFCSWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizer.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

TEST(FCSCorrelationLabel, TheLabelNamesTheCorrelationsOfTheChosenChannels) {
  struct TCase {
    int32_t A, B;
    const char* Text;
  };
  const TCase cases[] = {
      {-1, -1, "-"}, {-1, 0, "B×B"}, {0, -1, "A×A"}, {1, 1, "A×A"}, {0, 1, "A×A     B×B     A×B"}};
  for (const TCase& c : cases) EXPECT_EQ(ActiveCorrelationText(c.A, c.B), c.Text) << c.A << " " << c.B;
  std::bitset<256> set;
  set.set(1);
  set.set(255);
  const std::string map = ChannelMapText(set);
  ASSERT_EQ(map.size(), 256u);
  EXPECT_EQ(map.substr(0, 3), ".x.");
  EXPECT_EQ(map.back(), 'x');
  EXPECT_EQ(std::count(map.begin(), map.end(), 'x'), 2);
}

class TTestFCSFrame : public TMeasFCSFrame {
 public:
  using TMeasFCSFrame::AnalysisChannelsChanged;
  using TMeasFCSFrame::TMeasFCSFrame;
};

class MeasFCS : public test::PointRunFixture<TTestFCSFrame> {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    if (HasFatalFailure()) return;
    SimSet(0, "seed", "9");
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(Sample(), error, sizeof error), 0) << error;
    SimBench_SetDetector(0, 1, 400, 800, 0);
    SimBench_SetDetector(1, Detectors() > 1 ? 1 : 0, 400, 800, 0);
    StartBench(T3);
    if (HasFatalFailure()) return;
    ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(0);
    Online().FCSChoosePerformFit->SetIsChecked(false);
    Online().DoTCSPCFitting->SetIsChecked(false);
    Channels(Detectors());
  }
  void TearDown() override {
    ConfigFCSWin().ChooseSeriesMeasurement->SetItemIndex(0);
    PointRunFixture::TearDown();
    SimBench_SetDetector(1, 0, 400, 800, 0);
  }
  // `N` analysis channels, channel k on TCSPC input k; then the lists as the preparation from
  // the fluorophores fills them.
  void Channels(int32_t N) {
    std::vector<int32_t> inputs;
    for (int32_t k = 0; k < N; ++k) inputs.push_back(k);
    PointRunFixture::Channels(inputs);
    Frame->Correlation().FillChannels(true);
  }
  TOnlineConfigFCSWin& Online() { return *Frame->OnlineConfigFCSWin; }
  // The detectors on the bench, each on its own analysis channel.
  virtual int32_t Detectors() const { return 2; }
  // Molecules diffusing through the focus (τD = w0²/4D ≈ 156 µs).
  virtual const char* Sample() const {
    return "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n"
           "[diffusion solution]\nmolecules = 2\ndiffusion_um2_s = 100\nbrightness_cps = 1.5e5\nspecies = "
           "dye\n";
  }
};

TEST_F(MeasFCS, TheLauncherGetsTheFrameOfItsClass) {
  RegisterPointFrames();
  for (const char* type : {"TMeasFCSFrame", "TMeasFCSInCellsFrame", "TMeasFRETBurstFrame"}) {
    std::unique_ptr<TMeasBaseFrame> frame(CreateMeasFrame(type, "A point type", Host.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(dynamic_cast<TUnavailableMeasFrame*>(frame.get()), nullptr) << type;
    EXPECT_EQ(frame->ClassName(), type);
    UnregisterMeasFrameClass(type);
  }
}

TEST_F(MeasFCS, TheListsTakeTheAnalysisChannelsAndTheLabelFollowsTheUsersChoice) {
  EXPECT_EQ(Frame->AutoA->count(), 2);
  EXPECT_EQ(Frame->AutoA->currentIndex(), 0);
  EXPECT_EQ(Frame->AutoB->currentIndex(), 1);
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "A×A     B×B     A×B");
  EXPECT_EQ(Frame->AdditionalBox->title(), "  Correlation  ");
  test::SaveRender(Frame->grab().toImage(), "MeasFCSFrame");
  // The box holds its six controls inside its own area.
  for (QWidget* w : std::initializer_list<QWidget*>{Frame->AutoA, Frame->AutoB, Frame->ActiveCorrLabel})
    EXPECT_TRUE(Frame->AdditionalBox->rect().contains(w->geometry())) << w->objectName().toStdString();
  EXPECT_FALSE(Frame->ImagingPanel->isVisibleTo(Frame)) << "point measurements only";
  // The start box and the correlation box stand one below the other: neither hides the other's
  // caption.
  std::vector<QRect> boxes;
  for (TBrightGroupBox* box :
       Frame->MeasArranger->findChildren<TBrightGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
    if (box->isVisibleTo(Frame)) boxes.push_back(box->geometry());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[0].intersects(boxes[1])) << boxes[0].top() << ".." << boxes[0].bottom() << " and "
                                              << boxes[1].top() << ".." << boxes[1].bottom();
  // The user picks Det1 for B with the keyboard: the same channel twice is one autocorrelation.
  Frame->AutoB->setFocus();
  QTest::keyClick(Frame->AutoB, Qt::Key_Up);
  EXPECT_EQ(Frame->AutoB->currentIndex(), 0);
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "A×A");
  // One channel: both lists take it.
  Channels(1);
  EXPECT_EQ(Frame->AutoA->currentIndex(), 0);
  EXPECT_EQ(Frame->AutoB->currentIndex(), 0);
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "A×A");
  // A change of the channels keeps the choices that still exist.
  Channels(2);
  Frame->AutoB->setCurrentIndex(1);
  Frame->SetupArranger->AnalysisChannels(1).SetName("Renamed");
  Frame->AnalysisChannelsChanged();
  EXPECT_EQ(Frame->AutoB->currentText(), "Renamed");
}

TEST_F(MeasFCS, WithoutAChosenChannelTheStartIsRefusedAndOnlyBSuffices) {
  Frame->AutoA->setCurrentIndex(-1);
  Frame->AutoB->setCurrentIndex(-1);
  ClickStart();
  EXPECT_FALSE(Frame->IsMeasurementRunning());
  EXPECT_EQ(LastPrompt(), "No correlation defined");
  EXPECT_TRUE(MeasFolders().empty());
  Frame->AutoB->setCurrentIndex(1);
  Frame->AutoAClick();
  EXPECT_EQ(Frame->ActiveCorrLabel->text(), "B×B");
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_NE(Frame->FCSTracer(), nullptr);
  // Only B: its channel in set B, none in A.
  EXPECT_TRUE(Frame->FCSTracer()->ChannelA.none());
  EXPECT_TRUE(Frame->FCSTracer()->ChannelB.test(2));
  EXPECT_EQ(Frame->FCSTracer()->ChannelB.count(), 1u);
  ASSERT_TRUE(WaitForIdle());
}

TEST_F(MeasFCS, APointRunCorrelatesStoresItsTagsAndReopensInTheFCSWindow) {
  Online().FCSChoosePerformFit->SetIsChecked(true);
  Online().MaxLag->SetValue(100);
  Frame->UseTimeLimitP->setChecked(false);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  const std::vector<std::string> views = ListedNames();
  ASSERT_GE(views.size(), 4u) << ::testing::PrintToString(views);
  EXPECT_EQ(views[0], "TFCSFitLiveView:FCS");
  EXPECT_NE(std::find(views.begin(), views.end(), "TLiveCPMTrace:Molecular brightness"), views.end());
  EXPECT_NE(std::find(views.begin(), views.end(), "TLiveHistograms:TCSPC"), views.end())
      << ::testing::PrintToString(views);
  EXPECT_EQ(Overview->LiveViewIndex(), 0) << "the default analysis FCS";
  TFCSTracer* tracer = Frame->FCSTracer();
  ASSERT_NE(tracer, nullptr);
  EXPECT_DOUBLE_EQ(tracer->MaxLagTime(), 0.1);
  EXPECT_FLOAT_EQ(tracer->IntegrationTime(), 1.0f);
  // The run goes on until the correlator has folded in its first job (a few one-second slices),
  // however slowly the machine runs; then the user stops it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard lock(tracer->OFR()->CurveLock);
        return tracer->OFR()->NumCurves > 0;
      },
      120000));
  ClickStart();
  ASSERT_TRUE(WaitForIdle());
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string name = folders[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("FCS_\\d{8}-\\d{6}"))) << name;
  const std::string raw = ReadAll(folders[0] / "RawData.wjf");
  ASSERT_FALSE(raw.empty());
  for (const char* tag : {"MeasurementType", "FCSCorrelationChannelName", "FCSCorrelationChannels",
                          "FCSMaxLagTime", "FCSNSub", "UseFLCSBkgr"})
    EXPECT_NE(raw.find(tag), std::string::npos) << tag;
  // Channel sets as maps: A the first input (logical 0, bit 1), B the second.
  std::string mapA(256, '.'), mapB(256, '.');
  mapA[1] = 'x';
  mapB[2] = 'x';
  EXPECT_NE(raw.find(mapA), std::string::npos);
  EXPECT_NE(raw.find(mapB), std::string::npos);
  // The stored correlation reopens in the FCS analysis window.
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  TVMRObject* result =
      FindResult(catalog, [](TVMRObject* o) { return TFCSAnalysisWin::CanHandleThisType(o); });
  ASSERT_NE(result, nullptr) << "no FCS result stored";
  // The files of the run are whole: the result, its curves and its photon file read undamaged.
  EXPECT_EQ(StoredDataDamage(result), "");
  TFCSAnalysisWin window;
  window.show();
  EXPECT_TRUE(window.LoadByVMR(result)) << window.LastError();
  window.close();
  // The run's photon file exports as Photon-HDF5 that h5py reads and the standard's rules accept.
  auto* wjf = dynamic_cast<TVMRWJFFile*>(
      FindResult(catalog, [](TVMRObject* o) { return dynamic_cast<TVMRWJFFile*>(o) != nullptr; }));
  ASSERT_NE(wjf, nullptr) << "no photon file stored";
  const QJsonObject root = test::ExportPhotonHDF5(*wjf, (Folder.Path() / "point.h5").string());
  // A correlation of one colour is no FRET measurement; the file names the run's raw file.
  EXPECT_NE(test::H5Text(root, "/photon_data/measurement_specs/measurement_type"), "smFRET");
  EXPECT_EQ(test::H5Text(root, "/provenance/filename"), "RawData.wjf");
  ForgetVMRCatalog(catalog);
}

// The rows of numbers of a ".dat" export under each of `Captions` (a line "#" and the caption
// starts its curve; an empty field is NaN).
std::map<std::string, std::vector<std::vector<double>>> DatCurves(const std::string& Text,
                                                                  const std::vector<std::string>& Captions) {
  std::map<std::string, std::vector<std::vector<double>>> curves;
  std::string name;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (std::find(Captions.begin(), Captions.end(), line.substr(1)) != Captions.end())
        name = line.substr(1);
      continue;
    }
    std::vector<double>& row = curves[name].emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');)
      row.push_back(cell.empty() ? std::nan("") : std::stod(cell));
  }
  return curves;
}

// True when the bytes are UTF-8 text.
bool IsUtf8(const std::string& Bytes) {
  const QString text = QString::fromUtf8(Bytes);
  return text.toUtf8().toStdString() == Bytes && !text.contains(QChar::ReplacementCharacter);
}

// A run started from the frame's Start with the automatic ASCII export of its FCS and TCSPC
// views ticked, with the online fit (the program's default) and without: beside the stored
// results each ".dat" holds, in UTF-8, the curves the run stored and the window shows, the lag
// times in ms.
class MeasFCSAutoExport : public MeasFCS, public ::testing::WithParamInterface<bool> {};

TEST_P(MeasFCSAutoExport, HoldsTheCurvesTheRunStored) {
  const bool fitting = GetParam();
  Online().FCSChoosePerformFit->SetIsChecked(fitting);
  Online().ExportPath->SetText(QString::fromStdString(Folder.Path().string()));
  Online().FCSAutoExportASCII->SetIsChecked(true);
  Online().TCSPCAutoExportASCII->SetIsChecked(true);
  Online().MaxLag->SetValue(100);
  TimeLimit(4);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle());
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string stem = folders[0].filename().string();
  const std::string fcs = ReadAll(Folder.Path() / (stem + "_FCS.dat"));
  const std::string tcspc = ReadAll(Folder.Path() / (stem + "_TCSPC.dat"));
  ASSERT_FALSE(fcs.empty());
  ASSERT_FALSE(tcspc.empty());
  EXPECT_TRUE(IsUtf8(fcs));
  EXPECT_TRUE(IsUtf8(tcspc));
  EXPECT_NE(fcs.find("\r\n#[ms]\t[]"), std::string::npos) << fcs.substr(0, 300);

  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  struct TSet {
    const char* Caption;  // of the curve in the export
    const char* Result;   // the stored result that holds it
  };
  const std::vector<TSet> sets = fitting
                                     ? std::vector<TSet>{{"A\xC3\x97"
                                                          "A",
                                                          " FCS Fit AA"},
                                                         {"B\xC3\x97"
                                                          "B",
                                                          " FCS Fit BB"},
                                                         {"A\xC3\x97"
                                                          "B",
                                                          " FCS Fit AB"}}
                                     : std::vector<TSet>{{"A", "FCS AA"}, {"B", "FCS BB"}, {"AB", "FCS AB"}};
  std::vector<std::string> captions;
  for (const TSet& set : sets) captions.push_back(set.Caption);
  const std::map<std::string, std::vector<std::vector<double>>> exported = DatCurves(fcs, captions);
  for (const TSet& set : sets) {
    SCOPED_TRACE(set.Caption);
    auto* result = static_cast<TVMRFCSResult*>(FindResult(catalog, [&](TVMRObject* o) {
      return o->InheritsFrom(TVMRFCSResult::StaticClass()) && o->Name() == set.Result;
    }));
    ASSERT_NE(result, nullptr);
    TVMRFCSCurve* curve = result->FCSCurve();
    ASSERT_NE(curve, nullptr);
    ASSERT_GT(curve->NumPoints(), 100);
    const auto it = exported.find(set.Caption);
    ASSERT_NE(it, exported.end()) << ::testing::PrintToString(fcs.substr(0, 600));
    ASSERT_EQ(it->second.size(), size_t(curve->NumPoints()));
    for (int32_t i = 0; i < curve->NumPoints(); ++i) {
      const std::vector<double>& row = it->second[size_t(i)];
      ASSERT_GE(row.size(), 2u);
      ASSERT_NEAR(row[0], curve->GetXPoint(i), 1e-6 * std::abs(curve->GetXPoint(i))) << i;
      ASSERT_NEAR(row[1], curve->GetCurvePoint(i), 1e-6 * std::abs(curve->GetCurvePoint(i)) + 1e-12) << i;
    }
  }
  // The decay of each channel, its counts per bin.
  double counts = 0;
  for (const auto& [name, rows] : DatCurves(tcspc, {}))
    for (const std::vector<double>& row : rows) counts += row.size() > 1 && row[1] > 0 ? row[1] : 0;
  EXPECT_GT(counts, 1000);
  ForgetVMRCatalog(catalog);
}

INSTANTIATE_TEST_SUITE_P(Views, MeasFCSAutoExport, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithTheOnlineFit" : "WithoutFit";
                         });

// A 30 s run of two molecules of one species in the focus (τD = w0²/4D ≈ 156 µs), counted by
// two detectors cross-correlated or by one correlated with itself, of a dye that may have a
// dark state.
struct TFCSRunCase {
  const char* Name;
  int32_t Detectors;
  double BrightnessCps = 1.5e5;         // of a molecule at the focus's centre, while bright
  double DarkShare = 0, DarkTauUs = 0;  // the share of the time the dye is dark, and its relaxation time

  bool Blinks() const { return DarkShare > 0; }
  std::string Sample() const {
    std::string text =
        "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n"
        "[diffusion solution]\nmolecules = 2\ndiffusion_um2_s = 100\nspecies = dye\n"
        "brightness_cps = " +
        std::to_string(BrightnessCps) + "\n";
    // Entered at T / τ, left at (1 - T) / τ: a triplet term of fraction T relaxing in τ.
    if (Blinks())
      text += "blink = 0 " + std::to_string(DarkShare / DarkTauUs * 1e6) + " " +
              std::to_string((1 - DarkShare) / DarkTauUs * 1e6) + "\n";
    return text;
  }
  // The model that holds the terms the sample plants.
  int32_t Candidate() const { return FCSCandidateOf(1, Blinks() ? 1 : 0); }
  // The stored online fits, the one to check last.
  std::vector<std::string> Fits() const {
    if (Detectors == 1) return {" FCS Fit AA"};
    return {" FCS Fit AA", " FCS Fit BB", " FCS Fit AB"};
  }
};

class MeasFCSRun : public MeasFCS, public ::testing::WithParamInterface<TFCSRunCase> {
 protected:
  int32_t Detectors() const override { return GetParam().Detectors; }
  const char* Sample() const override {
    FSample = GetParam().Sample();
    return FSample.c_str();
  }
  mutable std::string FSample;
};

// The bench's truth of the case, lags in µs.
test::TDiffusion TruthOf(const TFCSRunCase& Case, double TauDUs, double N) {
  test::TDiffusion truth;
  truth.N = N, truth.TauD = TauDUs;
  if (Case.Blinks()) truth.Dark = true, truth.T = Case.DarkShare, truth.TauT = Case.DarkTauUs;
  return truth;
}

// The online fit of each curve is stored with its fitted curves, reopens in the FCS window with
// its count rate (the photons of the curve's channels per second, as the bench's molecules
// give them), and the stored fit, the window's fit of the stored curve and its fit of the curve
// it recalculates from the stored photons each meet the diffusion time and the mean number of
// molecules the bench made, and the dark state of a blinking dye.
TEST_P(MeasFCSRun, ItsFitsMeetTheBenchsDiffusionTimeAndMoleculesOnlineStoredAndInTheWindow) {
  const TFCSRunCase& c = GetParam();
#if defined(VSK_SANITIZED_BUILD)
  // The blinking dye's run goes the way of the other cases through the program (its bench steps
  // and triplet model have tests of their own), but its bench of microsecond steps and three
  // times the light takes ten minutes under a sanitizer: its numbers are checked in the default
  // build.
  if (c.Blinks()) GTEST_SKIP() << "the blinking dye's figures are checked in the default build";
  // The two detectors' run is the one detector's through the program, with the cross-correlation
  // the same kernel counts (its threads and memory are checked by the correlator's own tests);
  // three and a half minutes under a sanitizer, held to the same statistics in the default build.
  if (c.Detectors == 2) GTEST_SKIP() << "the cross-correlated run's figures are checked in the default build";
#endif
  EXPECT_EQ(Frame->ActiveCorrLabel->text().toStdString(), c.Detectors == 1 ? "A×A" : "A×A     B×B     A×B");
  Online().FCSChoosePerformFit->SetIsChecked(true);
  Online().MaxLag->SetValue(100);
  TimeLimit(30);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle(1800000));
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  double N = 0, tauD = 0;
  ASSERT_NO_FATAL_FAILURE(SolutionTruth(N, tauD));
  EXPECT_NEAR(tauD, 156.25, 1e-6);

  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  const auto storedFit = [&](const std::string& name) {
    return static_cast<TVMRFCSFitResult*>(FindResult(catalog, [&](TVMRObject* o) {
      return o->InheritsFrom(TVMRFCSFitResult::StaticClass()) && o->Name() == name;
    }));
  };
  // Each curve's online fit, with its fitted curves; one detector correlates only with itself.
  TVMRFCSFitResult* checked = nullptr;
  for (const std::string& name : c.Fits()) {
    TVMRFCSFitResult* result = storedFit(name);
    ASSERT_NE(result, nullptr) << name;
    EXPECT_GT(result->FitCurveCount(), 0) << name;
    checked = result;
  }
  if (c.Detectors == 1) {
    for (const char* name : {" FCS Fit BB", " FCS Fit AB"}) EXPECT_EQ(storedFit(name), nullptr) << name;
  }
  // The run's photons correlated here as the checked curve correlates them, on the curve's own
  // bins from 0.2 µs (a dark state's relaxation) or 1 µs (the diffusion), and the spread of the
  // case's model fitted to them.
  const test::TDiffusion truth = TruthOf(c, tauD, N);
  test::TRunSpread spread;
  ASSERT_NE(checked->FCSCurve(), nullptr);
  auto* wjf = FindOf<TVMRWJFFile>(catalog);
  ASSERT_NE(wjf, nullptr) << "no photon file stored";
  if (test::kRunFiguresChecked) {
    ASSERT_NO_FATAL_FAILURE(test::CountRunSpread(*checked->FCSCurve(), *wjf, static_cast<size_t>(c.Detectors),
                                                 c.Blinks() ? 2e-4 : 1e-3, truth, spread));
  }
  std::vector<TVMRFittedCurve*> stored;
  for (int32_t k = 0; k < checked->FitCurveCount(); ++k) stored.push_back(checked->GetFittedCurve(k));
  const std::unique_ptr<TFitBase> online = LoadInitFCSGaussfromFittedCurve(ftFCS, stored);
  test::ExpectFitMeetsTheTruth(online.get(), c.Candidate(), truth, spread, "online");
  if (HasFatalFailure()) return;
  // The count rate: the stored photons' against the bench's, within the spread of the segments'
  // rates. A molecule spread over the focal volume gives 2^-1.5 of the light at its centre; the
  // dye emits only while bright, and the light is shared among the detectors, each with its dark
  // counts. The online fit's rate is the photons' of its slices: they leave the run's last
  // slices out (at most 2 s of the 30), whose share f puts the rest's rate within sqrt(f) / (1 -
  // f), 0.35 at f = 0.1, of the run's rate's standard error from the whole run's.
  const double cps = online->Items(c.Candidate())->FitParam(TFCSData::kCps)->FittedValue;
  if (test::kRunFiguresChecked) {
    const double benchCps = N * c.BrightnessCps * (1 - c.DarkShare) / std::pow(2.0, 1.5) / c.Detectors + 50;
    std::cout << "[ FIGURES  ] the photons' rate " << (spread.PhotonCps / benchCps - 1) / spread.Rate
              << " standard errors off the bench's, the online fit's "
              << (cps / spread.PhotonCps - 1) / (0.35 * spread.Rate)
              << " of the left-out slices' off the photons'\n";
    EXPECT_NEAR(spread.PhotonCps, benchCps, test::kFiguresT * spread.Rate * benchCps)
        << "the stored photons' rate";
    EXPECT_NEAR(cps, spread.PhotonCps, test::kFiguresT * 0.35 * spread.Rate * spread.PhotonCps)
        << "the online fit's rate";
  }

  std::vector<std::string> messages;
  const auto shown = TFCSAnalysisWin::ShowMessage();
  TFCSAnalysisWin::ShowMessage() = [&](const std::string& text) { messages.push_back(text); };
  {
    TFCSAnalysisWin window;
    window.show();
    ASSERT_TRUE(window.LoadByVMR(checked)) << window.LastError();
    ASSERT_TRUE(window.HasFit());
    EXPECT_EQ(window.FCSType(), c.Detectors == 1 ? fcsAA : fcsAB);
    TModelDataBase* reopened = window.FCSFit()->Items(c.Candidate());
    ASSERT_TRUE(reopened->IsPlotted());
    // The plot draws the stored model's curve at the curve's lags.
    const TFitBase* plotted = window.FitPlot()->GetLTFit(0);
    ASSERT_NE(plotted, nullptr);
    const auto& model = dynamic_cast<const TFCSData&>(*plotted->Items(c.Candidate()));
    EXPECT_FLOAT_EQ(model.FitParam(TFCSData::kTau1)->FittedValue,
                    reopened->FitParam(TFCSData::kTau1)->FittedValue);
    const std::vector<float>& drawn = model.DecayFit();
    const std::vector<float>& lags = plotted->TimeAxis();
    const std::vector<int32_t>& mask = plotted->DecayMask();
    const double g0 = model.ModelValue(0);
    int32_t compared = 0, apart = 0;
    for (size_t i = 0; i < drawn.size() && i < lags.size() && i < mask.size(); ++i) {
      if (mask[i] <= 0) continue;
      ++compared;
      if (std::abs(drawn[i] - model.ModelValue(lags[i])) > 0.01 * g0 && apart++ == 0)
        ADD_FAILURE() << "the drawn fit " << drawn[i] << " at " << lags[i] << " ms, its model "
                      << model.ModelValue(lags[i]);
    }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(apart, 0);
    EXPECT_FLOAT_EQ(reopened->FitParam(TFCSData::kCps)->FittedValue, cps);
    EXPECT_NEAR(reopened->FitParam(TFCSData::kBrightness)->FittedValue,
                cps / reopened->FitParam(TFCSData::kN)->FittedValue, 0.01 * cps / N);
    QTest::mouseClick(window.NewFitBtn(), Qt::LeftButton);
    ASSERT_TRUE(window.HasFit());
    test::ExpectFitMeetsTheTruth(window.FCSFit(), c.Candidate(), truth, spread,
                                 "the window's fit of the stored curve");
    EXPECT_FLOAT_EQ(window.FCSFit()->Items(c.Candidate())->FitParam(TFCSData::kCps)->FittedValue, cps);
    QTest::mouseClick(window.RecalcButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.ThreadRunning() || !messages.empty(); }, 1800000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.HasFit() || !messages.empty(); }, 1800000));
    test::ExpectFitMeetsTheTruth(window.FCSFit(), c.Candidate(), truth, spread,
                                 "the window's fit of its recalculated curve");
    // The recalculated curve's fit takes the count rate of all the photons it counted, the online
    // fit's those of its slices: apart by the left-out slices' share, as above.
    if (test::kRunFiguresChecked) {
      EXPECT_NEAR(window.FCSFit()->Items(c.Candidate())->FitParam(TFCSData::kCps)->FittedValue, cps,
                  test::kFiguresT * 0.35 * spread.Rate * cps);
    }
  }
  TFCSAnalysisWin::ShowMessage() = shown;
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
  ForgetVMRCatalog(catalog);
}

// The blinking dye is dark a quarter of the time and relaxes in 4 µs, well apart from τD. Its
// triplet term takes the plateau at short lags that pins the diffusion's amplitude, so that τD
// trades with the structure parameter the more: twice as bright as the other runs, its runs'
// jackknife spreads τD by 2.3 % … 2.7 % (the others' by 1.8 % … 2.5 %), N by 0.5 % … 0.9 %, T by
// 1.3 % … 1.8 % and its time by 3.7 % … 4.6 %.
INSTANTIATE_TEST_SUITE_P(Runs, MeasFCSRun,
                         ::testing::Values(TFCSRunCase{"CrossCorrelated", 2}, TFCSRunCase{"OneDetector", 1},
                                           TFCSRunCase{"BlinkingDye", 2, 3e5, 0.25, 4}),
                         [](const ::testing::TestParamInfo<TFCSRunCase>& info) { return info.param.Name; });

// Two species through the focus, equally bright: τD 50 µs and 1 ms, one molecule of each.
class MeasFCSTwoSpecies : public MeasFCS {
 protected:
  const char* Sample() const override {
    return "[species dye]\nbrightness_cps = 1e5\ndecay = 3.5\n"
           "[diffusion fast]\nmolecules = 1\ndiffusion_um2_s = 312.5\nbrightness_cps = 1.5e5\nspecies = dye\n"
           "[diffusion slow]\nmolecules = 1\ndiffusion_um2_s = 15.625\nbrightness_cps = 1.5e5\nspecies = "
           "dye\n";
  }
};

// The two-species model's diffusion times (µs, the shorter first) and molecules.
struct TTwoSpecies {
  double Fast, Slow, N;
  double Chi2 = 0;  // of the plain fit: the weighted squared residuals at its end
};
TTwoSpecies TwoSpeciesOf(const TModelDataBase& Model) {
  const double a = Model.FitParam(TFCSData::kTau1)->FittedValue,
               b = Model.FitParam(TFCSData::kTau2)->FittedValue;
  return {std::min(a, b), std::max(a, b), Model.FitParam(TFCSData::kN)->FittedValue};
}

// A plain double-precision least-squares fit of G(τ) = Σ ρi / (1 + τ/τi) / sqrt(1 + τ/(κ² τi))
// to the points of `Fit`'s curve that its mask keeps, weighted by 1/sd² as the program's fit
// weights them, with the structure parameter in the program's limits, from start values of
// neither fit's making, or from `Start`'s diffusion times and molecules.
TTwoSpecies PlainTwoSpeciesFit(TFCSFit& Fit, const TTwoSpecies* Start = nullptr) {
  const std::vector<float> y = Fit.GetDecVec(0), sd = Fit.GetStd();
  std::vector<double> t, g, w;
  for (size_t i = 0; i < y.size(); ++i)
    if (Fit.DecayMask()[i] > 0 && sd[i] > 0) {
      t.push_back(1000 * Fit.TimeAxis()[i]);  // µs
      g.push_back(y[i]);
      w.push_back(1 / static_cast<double>(sd[i]));
    }
  double rho1 = g.front() / 2, rho2 = g.front() / 2, tau1 = 0.3, tau2 = 30, kappa = 5;  // τ in 100 µs
  if (Start != nullptr) {
    rho1 = rho2 = 0.5 / Start->N;
    tau1 = Start->Fast / 100;
    tau2 = Start->Slow / 100;
  }
  const auto model = [&](size_t k) {
    const auto term = [&](double rho, double tau) {
      const double u = t[k] / (100 * tau);
      return rho / (1 + u) / std::sqrt(1 + u / (kappa * kappa));
    };
    return term(rho1, tau1) + term(rho2, tau2);
  };
  TMLFitter fitter;
  fitter.SetDim(static_cast<int32_t>(t.size()), 5, 5, 1);
  fitter.SetParam("rho1", 0, &rho1, 0.1, false, {0}, 0);
  fitter.SetParam("tau1", 1, &tau1, 1, false, {0}, 1);
  fitter.SetParam("rho2", 2, &rho2, 0.1, false, {0}, 2);
  fitter.SetParam("tau2", 3, &tau2, 1, false, {0}, 3);
  fitter.SetParam("kappa", 4, &kappa, 1, false, {0}, 4);
  // The structure parameter within the program's limits: below them lie minima of no focus.
  fitter.SetParamBounds(4, 0.7, 10);
  fitter.SetGetResids(test::WeightedResiduals(g, w, model));
  fitter.FitIt(false, false);
  double chi2 = 0;
  for (size_t k = 0; k < t.size(); ++k) chi2 += std::pow(w[k] * (g[k] - model(k)), 2);
  return {100 * std::min(tau1, tau2), 100 * std::max(tau1, tau2), 1 / (rho1 + rho2), chi2};
}

// Two species through the focus, two detectors cross-correlated, 30 s: the online fit is stored
// with its curves, and the window's fit of the curve it recalculates from the stored photons
// finds both diffusion times and the molecules the bench made.
//
// The bounds are the statistics of 30 s of photons, not the fit's: kFiguresT standard errors of
// the same model fitted to the run's photons, jackknifed over 30 segments, which gave 6.0 % …
// 7.7 % for the 50 µs species, 7.1 % … 8.6 % for the 1 ms one and 0.9 % for N. Twelve such runs
// (seeds 1-12) spread the window's values by a standard deviation of 6.2 % for the 1 ms species
// (mean +1.4 % ± 1.8 %), 4.3 % for the 50 µs species (mean +2.0 % ± 1.2 %) and 0.8 % for N (mean
// +0.7 %); a plain multiple-tau of the same photons in Python, fitted by scipy's curve_fit with
// this model and the errors of ten parts of the run, spread as much (6.9 % and 5.3 %, means
// −0.3 % and +1.1 %). The slow species' molecule crosses the focus some 30 000 times in 30 s,
// and its τD trades with the free structure parameter. A fault of the fit itself hides within
// such bounds, so the window's values are also held to a plain least-squares fit of the same
// points and weights, which the statistics do not move: started from the window's values, the
// plain fit stays there (they are a minimum of the same sum of squares), and that minimum is as
// deep as the one it finds from start values of its own. Where the slow τD and the structure
// parameter trade, the two minima may lie 15 % apart at one depth, so their values are not
// compared with each other.
TEST_F(MeasFCSTwoSpecies, TheWindowsFitOfTheRecalculatedCurveMeetsBothDiffusionTimesAndTheMolecules) {
#if defined(VSK_SANITIZED_BUILD)
  // The one-species runs take the same path through the program; what this run adds is the fit of
  // two species, arithmetic that is the same in every build: five minutes under a sanitizer.
  GTEST_SKIP() << "the two species' figures are checked in the default build";
#endif
  int (*solutionTruth)(int, int, double*, double*) = nullptr;
  std::string error;
  const EntryPoint table[] = {Entry("ZvSim_SolutionTruth", solutionTruth)};
  ASSERT_TRUE(BindEntryPoints(*Sim, table, &error)) << error;
  Online().FCSChoosePerformFit->SetIsChecked(true);
  Online().MaxLag->SetValue(100);
  TimeLimit(30);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle(1800000));
  for (const auto& [type, text] : Prompts) EXPECT_NE(type, mtError) << text;
  double tauD[2] = {}, N = 0;
  for (int p = 0; p < 2; ++p) {
    double n = 0;
    ASSERT_EQ(solutionTruth(0, p, &n, &tauD[p]), 0);
    N += n;  // equally bright: the correlation's N is their sum
  }
  EXPECT_NEAR(tauD[0] * 1e6, 50, 1e-6);
  EXPECT_NEAR(tauD[1] * 1e6, 1000, 1e-6);

  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  auto* cross = static_cast<TVMRFCSFitResult*>(FindResult(catalog, [&](TVMRObject* o) {
    return o->InheritsFrom(TVMRFCSFitResult::StaticClass()) && o->Name() == " FCS Fit AB";
  }));
  ASSERT_NE(cross, nullptr);
  EXPECT_GT(cross->FitCurveCount(), 1) << "the one- and the two-species fits";
  // The spread of the two species' figures: the bench's model fitted to the run's photons as the
  // cross-correlation counts them, from 1 µs to 100 ms.
  test::TDiffusion truth;
  truth.N = N, truth.TauD = 1e6 * tauD[0], truth.Two = true, truth.Share2 = 0.5, truth.TauD2 = 1e6 * tauD[1];
  test::TRunSpread spread;
  ASSERT_NE(cross->FCSCurve(), nullptr);
  auto* wjf = FindOf<TVMRWJFFile>(catalog);
  ASSERT_NE(wjf, nullptr) << "no photon file stored";
  ASSERT_NO_FATAL_FAILURE(test::CountRunSpread(*cross->FCSCurve(), *wjf, 2, 1e-3, truth, spread));

  std::vector<std::string> messages;
  const auto shown = TFCSAnalysisWin::ShowMessage();
  TFCSAnalysisWin::ShowMessage() = [&](const std::string& text) { messages.push_back(text); };
  {
    TFCSAnalysisWin window;
    window.show();
    ASSERT_TRUE(window.LoadByVMR(cross)) << window.LastError();
    QTest::mouseClick(window.NewFitBtn(), Qt::LeftButton);
    ASSERT_TRUE(window.HasFit());
    QTest::mouseClick(window.RecalcButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.ThreadRunning() || !messages.empty(); }, 1800000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.HasFit() || !messages.empty(); }, 1800000));
    TFCSFit& fit = *window.FCSFit();
    const TModelDataBase& two = *fit.Items(FCSCandidateOf(2, 0));
    ASSERT_TRUE(two.IsPlotted());
    const TTwoSpecies found = TwoSpeciesOf(two);
    std::cout << "[ FIGURES  ] the window's fit: τD " << 100 * (found.Fast / truth.TauD - 1) << " % ("
              << (found.Fast / truth.TauD - 1) / spread.Fit.TauD << " standard errors) and "
              << 100 * (found.Slow / truth.TauD2 - 1) << " % ("
              << (found.Slow / truth.TauD2 - 1) / spread.Fit.TauD2 << "), N " << 100 * (found.N / N - 1)
              << " % (" << (found.N / N - 1) / spread.Fit.N << ")\n";
    EXPECT_NEAR(found.Fast, truth.TauD, test::kFiguresT * spread.Fit.TauD * truth.TauD);
    EXPECT_NEAR(found.Slow, truth.TauD2, test::kFiguresT * spread.Fit.TauD2 * truth.TauD2);
    EXPECT_NEAR(found.N, N, test::kFiguresT * spread.Fit.N * N);
    const TTwoSpecies plain = PlainTwoSpeciesFit(fit);
    const TTwoSpecies polished = PlainTwoSpeciesFit(fit, &found);
    EXPECT_NEAR(found.Fast, polished.Fast, 0.01 * polished.Fast);
    EXPECT_NEAR(found.Slow, polished.Slow, 0.01 * polished.Slow);
    EXPECT_NEAR(found.N, polished.N, 0.005 * polished.N);
    EXPECT_LE(polished.Chi2, plain.Chi2 * 1.001) << "the plain fit found a deeper minimum at " << plain.Fast
                                                 << " and " << plain.Slow << " µs, N " << plain.N;
  }
  TFCSAnalysisWin::ShowMessage() = shown;
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
  ForgetVMRCatalog(catalog);
}

TEST_F(MeasFCS, AStartWithoutTheCorrelationProgramSaysThatItIsMissing) {
  TProgs& progs = GPUProgs();
  const int32_t index = test::ProgramIndex(PROG_FCS_CORRELATION);
  ASSERT_GE(index, 0);
  progs.Remove(index);
  ClickStart();
  if (Frame->IsMeasurementRunning()) {
    ClickStart();
    EXPECT_TRUE(WaitForIdle());
  }
  // The store's own table again, for the tests that follow.
  ASSERT_TRUE(progs.Refresh(true, "Correlation tests"));
  std::vector<std::string> errors;
  for (const auto& [type, text] : Prompts)
    if (text.starts_with("Error Load FCS Analyse:")) errors.push_back(text);
  EXPECT_EQ(errors,
            (std::vector<std::string>{"Error Load FCS Analyse: the correlation program PROG_FCS_CORRELATION "
                                      "is missing from the OpenCL programs"}));
}

TEST_F(MeasFCS, InT2ModeFLCSIsForcedOffAndAZeroLagBecomesOneMillisecond) {
  SetActiveTCSPC(nullptr);
  ConnectTCSPC(T2);
  Online().FLCSBkgr->SetIsChecked(true);
  // A lag of 0 as a stored setting could hand it (the edit's own lower limit aside).
  Online().MaxLag->SetMin(0);
  Online().MaxLag->SetValue(0);
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  EXPECT_FALSE(Online().FLCSBkgr->IsChecked());
  ASSERT_NE(Frame->FCSTracer(), nullptr);
  EXPECT_FALSE(Frame->FCSTracer()->UseFLCS());
  EXPECT_DOUBLE_EQ(Frame->FCSTracer()->MaxLagTime(), 0.001);
  EXPECT_EQ(ListedNames()[0], "TFCSLiveView:FCS") << "no fit view with fitting off";
  ASSERT_TRUE(WaitForIdle());
}

// The series: the folder's default word follows the type, a single point stays "FCS", and z
// starts in metres.
TEST_F(MeasFCS, SeriesTypesNameTheirFoldersAndOnePointIsASingleMeasurement) {
  TConfigFCSWin& win = ConfigFCSWin();
  TimeLimit(0.2);
  struct TCase {
    int32_t Code;
    const char* Prefix;
    bool Series;
  };
  const TCase cases[] = {{1, "FCSts_", true}, {2, "FCS_", false}, {3, "FCSzs_", true}};
  win.NumTimeSeries->SetValue(2);
  win.TimeSeriesWait->SetValue(0);
  win.ZSeriesNumSteps->SetValue(2);
  win.ZSeriesStartPos->SetValue(12.5);
  win.ZSeriesStopPos->SetValue(13);
  Overview->AddPoint(0, 0);  // one point: no multi-point series
  for (const TCase& c : cases) {
    win.ChooseSeriesMeasurement->SetItemIndex(c.Code);
    EXPECT_TRUE(Frame->PointSeriesStatusVisible()) << c.Code;
    CurrentSeries.reset();
    const std::string folder = Frame->GetPointMeasurementName();
    EXPECT_EQ(fs::path(folder).filename().string().rfind(c.Prefix, 0), 0u) << folder;
    EXPECT_EQ(CurrentSeries != nullptr, c.Series) << c.Code;
    if (c.Code == 3) {
      auto* z = dynamic_cast<TZScanMeasurement*>(CurrentSeries.get());
      ASSERT_NE(z, nullptr);
      EXPECT_DOUBLE_EQ(z->zStart, 1.25e-5);
      EXPECT_DOUBLE_EQ(z->zStop, 1.3e-5);
    }
  }
  // Two points make the multi-point series.
  Overview->AddPoint(1e-6, 0);
  win.ChooseSeriesMeasurement->SetItemIndex(2);
  CurrentSeries.reset();
  EXPECT_EQ(fs::path(Frame->GetPointMeasurementName()).filename().string().rfind("FCSmp_", 0), 0u);
  ASSERT_NE(dynamic_cast<TMultiPointSeries*>(CurrentSeries.get()), nullptr);
  EXPECT_EQ(CurrentSeries->NumberOfMeasurements(), 2);
  Overview->ClearPointSelections();
  win.ChooseSeriesMeasurement->SetItemIndex(0);
  EXPECT_FALSE(Frame->PointSeriesStatusVisible());
  CurrentSeries.reset();
  // A time series of two points stores both steps into one "FCSts" folder.
  win.ChooseSeriesMeasurement->SetItemIndex(1);
  Online().DoSeriesTrFCSIntensity->SetIsChecked(true);
  TimeLimit(0.3);
  ClickStart();
  ASSERT_TRUE(Frame->IsMeasurementRunning()) << LastPrompt();
  ASSERT_TRUE(WaitForIdle(600000));
  const std::vector<fs::path> folders = MeasFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].filename().string().rfind("FCSts_", 0), 0u);
  ASSERT_NE(CurrentSeries, nullptr);
  EXPECT_EQ(CurrentSeries->CurrentMeasurement(), 1) << "both steps ran";
  // The series links the correlation results it stores, and nothing else.
  TVMRCatalog* catalog = LoadVMRCatalog(folders[0].string());
  ASSERT_NE(catalog, nullptr);
  // The series trace of the intensity is stored after the last step with one point per step,
  // each the photons the step counted.
  TVMRSeriesResult* trace = nullptr;
  for (int32_t e = 0; e < catalog->Count(); ++e)
    if (auto* r = catalog->GetVMRObjectAs<TVMROnlineTimeSeriesResult>(catalog->CatEntry(e)->GUID());
        r != nullptr && r->Name() == "Series Trace Intensity")
      trace = r;
  ASSERT_NE(trace, nullptr);
  ASSERT_NE(trace->SeriesTrace(), nullptr);
  ASSERT_EQ(trace->SeriesTrace()->NumPoints(), 2);
  for (int32_t k = 0; k < 2; ++k) EXPECT_GT(trace->SeriesTrace()->GetCurvePoint(k), 0) << "step " << k + 1;
  const size_t before = CurrentSeries->VMRFileList.size();
  Frame->AddTagsToVMR(nullptr, catalog->NewObject<TVMROnlineFCS>());
  Frame->AddTagsToVMR(nullptr, catalog->NewObject<TVMROnlineTCSPC>());
  EXPECT_EQ(CurrentSeries->VMRFileList.size(), before + 1);
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
