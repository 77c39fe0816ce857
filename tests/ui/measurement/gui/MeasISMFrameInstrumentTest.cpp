// The ISM-FLIM frame on the simulated instrument: the reassignment vectors of the store, under
// the keys of the instrument's array lens and objective, become the images' and the per-pixel
// writer's shifts, and each analysis channel gets its reassigned and its sum image.
#include <gtest/gtest.h>

#include <fstream>

#include "calibration/ISMDefaultReassignment.h"
#include "engine/CurrentMeasurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveImageHistograms.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/instrument/system/SystemFixture.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/gui/MeasISMFrame.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

// The frame with its run steps in reach.
class TTestISMFrame : public TMeasISMFrame {
 public:
  using TMeasISMFrame::TMeasISMFrame;
  using TMeasISMFrame::SetImageAnalyses;
};

// On the sample instrument: the array assembly, the objective and the lens give the keys of the
// store, which the test fills; a 20 nm pixel turns the vectors into shifts.
class MeasISMFrameOnInstrument : public test::SystemTest {
 protected:
  void SetUp() override {
    test::SystemTest::SetUp();
    FDVAI.reset();
    test::CreateSampleLaserHeadList(FData);
    FDataEnv.emplace("VESKARON_DATA", (FData.Path().string() + "/").c_str());
    ClearDataFolderCache();
    std::ofstream(FData.Path() / kDefaultRAVectorsFile) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><RAVectors/>";
    ResetISMDefaultReassignment();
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
    FreeDVAI();
    ResetISMDefaultReassignment();
    FDataEnv.reset();
    ClearDataFolderCache();
    test::SystemTest::TearDown();
  }
  // The vectors under the instrument's objective and lens, for every polarisation word, as the
  // factory's set of the galvo scanner.
  void FillStore(const TReassignmentVector& Vectors) {
    TGRX23ArrayAssembly* array = nullptr;
    for (TDetectorAssembly* a : Frame->DetectorList)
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
  void StartWriter() {
    Writer = std::make_unique<TSDVRWriterAnalysis>((FData.Path() / "RawImage.sdvr").string());
    CurrentMeasurement = std::make_unique<TMeasurement>();
    CurrentMeasurement->SetSDVRWriter(Writer.get());
  }

  test::TempFolder FData;
  std::optional<test::ScopedEnv> FDataEnv;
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

}  // namespace
}  // namespace vsk
