// The detector-array alignment: the alignment state taken in one transaction and given back,
// the LED-stepped camera optimisation, the wheel positions from the filter catalogue, and the
// lens distance rated from two array features around the pinhole centre.

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <optional>

#include "calibration/ISMAlign.h"
#include "calibration/AutoAlignmentSupport.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/calibration/AlignCamera.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

TEST(ISMSpotGeometry, ExpectedDistanceAndRatingFollowTheLensFocalLength) {
  const TSpotSearch s = ISMSpotSearch(1.377f, 160);
  EXPECT_NEAR(s.Expected, 68.08, 0.005);
  EXPECT_EQ(s.HalfWidth, 8);

  struct Case {
    float Pixels;
    float Um, Ratio;
    bool InTolerance;
    TIndicatorStyle Style;
    bool Direction;
  };
  for (const Case& c : {Case{68, 249.7f, 0.999f, true, isOK, false},
                        Case{60, 220.3f, 0.881f, true, isArrowYellow, false},
                        Case{80, 293.8f, 1.175f, false, isArrowRed, true},
                        Case{40, 146.9f, 0.588f, false, isArrowRed, false}}) {
    const TLensDistanceRating r = RateLensDistance(c.Pixels, 1.377f, 160);
    EXPECT_NEAR(r.Um, c.Um, 0.05) << c.Pixels;
    EXPECT_NEAR(r.Ratio, c.Ratio, 0.0005) << c.Pixels;
    EXPECT_EQ(r.InTolerance, c.InTolerance) << c.Pixels;
    EXPECT_EQ(r.Style, c.Style) << c.Pixels;
    EXPECT_EQ(r.Direction, c.Direction) << c.Pixels;
  }
}

TEST(ISMSpotGeometry, LocalMaxTakesTheFirstBrightestAndRefusesWindowsOutsideThePicture) {
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 200));  // only the red byte counts
  picture.setPixel(7, 4, qRgb(90, 0, 0));
  picture.setPixel(5, 6, qRgb(90, 0, 0));
  QPoint p;
  ASSERT_TRUE(FindLocalMax(picture, {6, 5}, 2, p));
  EXPECT_EQ(p, QPoint(7, 4)) << "row order first";
  ASSERT_TRUE(FindLocalMax(picture, {2, 2}, 2, p));
  EXPECT_EQ(p, QPoint(0, 0)) << "a flat window gives its first pixel";
  for (const QPoint outside : {QPoint(1, 5), QPoint(18, 5), QPoint(6, 1), QPoint(6, 8)}) {
    EXPECT_FALSE(FindLocalMax(picture, outside, 2, p)) << outside.x() << "," << outside.y();
    EXPECT_EQ(p, QPoint(-1, -1));
  }
}

// The instrument part the procedure works on: pinhole LED and pinhole in the confocal unit, the
// splitter, the ISM group with its LED, tilt mirror, dichroic and the array with its filter wheel
// and lens. Wheels carry catalogue filters.
class ISMAlignTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    FData.emplace("VESKARON_DATA", (FDataFolder.Path().string() + "/").c_str());
    ClearDataFolderCache();
    std::ofstream(FDataFolder.Path() / kFilterListFileName)
        << "<FilterList>"
           "<Filter type=\"beamsplitter\" name=\"R994\"><param type=\"beamsplitter\" reflection=\"99.4\" "
           "transmission=\"0.6\"/></Filter>"
           "<Filter type=\"beamsplitter\" name=\"R996\"><param type=\"beamsplitter\" reflection=\"99.6\" "
           "transmission=\"0.4\"/></Filter>"
           "<Filter type=\"beamsplitter\" name=\"R100\"><param type=\"beamsplitter\" reflection=\"100\" "
           "transmission=\"0\"/></Filter>"
           "<Filter type=\"dichroic\" name=\"T50\"><param type=\"beamsplitter\" reflection=\"50\" "
           "transmission=\"50\"/></Filter>"
           "<Filter type=\"dichroic\" name=\"Band\"><param type=\"band\" value=\"488\" width=\"10\"/></Filter>"
           "<Filter type=\"filter\" name=\"OD2\"><param type=\"OD\" value=\"2\"/></Filter>"
           "<Filter type=\"filter\" name=\"Open\"><param type=\"OD\" value=\"0\"/></Filter>"
           "</FilterList>";
    CreateFilterList(FDataFolder.Path().string() + "/");
  }
  void TearDown() override {
    FAlign.reset();
    FreeFilterList();
    ClearDataFolderCache();
    FData.reset();
    SystemTest::TearDown();
  }
  void LoadInstrument(const std::vector<std::string>& SplitterFilters = {"R994", "R996", "Band"}) {
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& led = library.AddDevice("PinholeLED");
    FakeAutomationLibrary::AddField(led, "InPath", vtBool).Bool = true;
    FakeAutomationLibrary::AddField(led, "Brightness", vtInt, 0, 10).Int = 4;
    FakeAutoDevice& aled = library.AddDevice("AlignLED");
    FakeAutomationLibrary::AddField(aled, "Brightness", vtInt, 0, 10).Int = 0;
    FakeAutoDevice& splitter = library.AddDevice("Beamsplitter56");
    FakeAutomationLibrary::AddField(splitter, "Position", vtInt, 0, 2).Int = 2;
    FakeAutomationLibrary::AddNames(splitter, "Names", "Position", 0, SplitterFilters);
    FakeAutoDevice& dichroic = library.AddDevice("ISMDichroic");
    FakeAutomationLibrary::AddField(dichroic, "Position", vtInt, 0, 1).Int = 0;
    FakeAutomationLibrary::AddNames(dichroic, "Names", "Position", 0, {"Band", "T50"});
    FakeAutoDevice& filter = library.AddDevice("ArrayFilter");
    FakeAutomationLibrary::AddField(filter, "Position", vtInt, 0, 1).Int = 0;
    FakeAutomationLibrary::AddNames(filter, "Names", "Position", 0, {"OD2", "Open"});
    FakeAutoDevice& array = library.AddDevice("GRX23");
    FakeAutomationLibrary::AddField(array, "Enabled", vtBool).Bool = true;
    FakeAutoDevice& lens = library.AddDevice("ISMLensChanger");
    FakeAutomationLibrary::AddField(lens, "Position", vtInt, 0, 1).Int = 0;
    FakeAutomationLibrary::AddNames(lens, "Names", "Position", 0, {"ISM 160 mm", "ISM 125 mm"});
    library.State().FinishAtOnce = true;
    library.Bind();
    LoadSystem(
        "<TMOU Name=\"MOU\"><TConfocalUnit Name=\"CU\"><TPinholeLED Name=\"PLED\" DBDeviceName=\"PinholeLED\">"
        "<TEnabled DBFieldName=\"InPath\"/><TBrightness DBFieldName=\"Brightness\"/></TPinholeLED>"
        "</TConfocalUnit><TDetectionUnit Name=\"Detection\">"
        "<TBeamsplitter1234_56 Name=\"BS\" DBDeviceName=\"Beamsplitter56\"><TPosition DBFieldName=\"Position\"/>"
        "</TBeamsplitter1234_56><TDetectorGroupISM Name=\"Group\">"
        "<TAlignmentLED Name=\"ALED\" DBDeviceName=\"AlignLED\"><TBrightness DBFieldName=\"Brightness\"/>"
        "</TAlignmentLED><TDichroicWheel Name=\"Dic\" DBDeviceName=\"ISMDichroic\"><TPosition "
        "DBFieldName=\"Position\"/></TDichroicWheel>"
        "<TGRX23ArrayAssembly Name=\"Assembly\"><TGRX23Array Name=\"Array\" DBDeviceName=\"GRX23\">"
        "<TEnabled DBFieldName=\"Enabled\"/></TGRX23Array><TFilterWheel Name=\"AF\" DBDeviceName=\"ArrayFilter\">"
        "<TPosition DBFieldName=\"Position\"/></TFilterWheel>"
        "<TISMLens Name=\"Lens\" DBDeviceName=\"ISMLensChanger\"><TPosition DBFieldName=\"Position\"/>"
        "<TAutomationField DBFieldName=\"Names\"/></TISMLens>"
        "</TGRX23ArrayAssembly></TDetectorGroupISM></TDetectionUnit></TMOU>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    FCamera.Connect("pinhole");
    FAlign.emplace(&Sys(), [this] { return TCameraRoles{&FCamera, nullptr, nullptr, nullptr}; });
    FAlign->SetGUIWait({[this] { return FNow; }, [this](uint32_t ms) { FNow += ms; }});
    FFake->State().Writes.clear();
  }
  std::vector<std::string> TakeWrites(std::set<uint64_t>* Transactions = nullptr) {
    std::vector<std::string> result;
    std::lock_guard lock(FFake->State().Lock);
    for (const FakeAutoWrite& w : FFake->State().Writes) {
      result.push_back(w.Device + "/" + w.Field + "=" + w.Value);
      if (Transactions != nullptr) Transactions->insert(w.Transaction);
    }
    FFake->State().Writes.clear();
    return result;
  }
  TPositionDevice* Wheel(const std::string& Name) { return dynamic_cast<TPositionDevice*>(&SysDev(Name)); }

  // The procedure with the optimisation answers scripted (the last repeated).
  class TScripted : public TISMAlign {
   public:
    using TISMAlign::TISMAlign;
    std::deque<TAlignLaserLevel> Answers;
    std::vector<int32_t> Seen;
    TBrightness* Watched = nullptr;

   protected:
    TAlignLaserLevel RunOptimizeCamera(std::string& Msg) override {
      Msg = "optimised";
      Seen.push_back(align::ReadInt(Watched));
      const TAlignLaserLevel r = Answers.front();
      if (Answers.size() > 1) Answers.pop_front();
      return r;
    }
  };

  TempFolder FDataFolder;
  std::optional<ScopedEnv> FData;
  TAlignCamera FCamera;
  uint64_t FNow = 0;
  std::optional<TScripted> FAlign;
};

TEST_F(ISMAlignTest, WheelPositionsComeFromTheCataloguePercentagesRoundedToWholes) {
  LoadInstrument();
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("BS"), 100, -1), 1) << "99.6 % counts as 100, 99.4 % does not";
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("Dic"), -1, 50), 1) << "a band filter is no reflector";
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("Dic"), -1, 100), -1);
  EXPECT_EQ(TISMAlign::GetODFilter(Wheel("AF"), 0), 1);
  EXPECT_EQ(TISMAlign::GetODFilter(Wheel("AF"), 200), 0);
  EXPECT_EQ(TISMAlign::GetDichroic(nullptr, 100, -1), -1);
  EXPECT_EQ(FAlign->GetDichroicDetGroupISM(), Wheel("Dic"));
  EXPECT_EQ(FAlign->GetFilterWheelISM(), Wheel("AF"));
  int32_t f = 0;
  EXPECT_TRUE(FAlign->GetFocalLength(f));
  EXPECT_EQ(f, 160);
}

TEST_F(ISMAlignTest, WithoutAFullReflectorTheSplitterIsLeftAlone) {
  LoadInstrument({"R994", "Band"});
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("BS"), 100, -1), -1);
}

TEST_F(ISMAlignTest, OptimisationStepsTheLEDUntilTheCameraIsSatisfiedOrTheLEDIsAtItsLimit) {
  LoadInstrument();
  TBrightness* led = FAlign->GetAlignBrightness();
  ASSERT_NE(led, nullptr);
  FAlign->Watched = led;
  ASSERT_TRUE(FAlign->Init(nullptr));
  struct Case {
    int32_t Start;
    std::deque<TAlignLaserLevel> Answers;
    bool Result;
    std::vector<int32_t> Seen;
    std::string Msg;
  };
  const Case cases[] = {
      {3, {alLow}, false, {3, 6, 10}, "optimised: OptimizeCamera: alLow"},
      {5, {alHigh, alOsci, alHigh, alHigh}, false, {5, 2, 1, 0}, "optimised: OptimizeCamera: alHigh, alOsci"},
      {5, {alLow, alOK}, true, {5, 10}, "optimised"},
      {5, {alMaxIter}, false, {5}, "optimised: OptimizeCamera: alMaxIter"},
      {5, {alError}, false, {5}, "optimised: OptimizeCamera: alError"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(align::WriteAndWait(led, TVariant(int64_t{c.Start})));
    FAlign->Answers = c.Answers;
    FAlign->Seen.clear();
    std::string msg;
    EXPECT_EQ(FAlign->IterateOptimizeCamera(led, msg), c.Result) << c.Msg;
    EXPECT_EQ(FAlign->Seen, c.Seen) << c.Msg;
    EXPECT_EQ(msg, c.Msg);
  }
  // An answer that swings for ever stops after twenty rounds.
  ASSERT_TRUE(align::WriteAndWait(led, TVariant(int64_t{5})));
  FAlign->Answers = {alLow, alHigh};
  for (int i = 0; i < 30; ++i) FAlign->Answers.push_back(i % 2 != 0 ? alLow : alHigh);
  FAlign->Seen.clear();
  std::string msg;
  EXPECT_FALSE(FAlign->IterateOptimizeCamera(led, msg));
  EXPECT_EQ(FAlign->Seen.size(), 20u);
  EXPECT_EQ(msg, "optimised: Max number of iterartions reached for camera optimization.");
  FAlign->CloseForm();
}

}  // namespace
}  // namespace vsk::test
