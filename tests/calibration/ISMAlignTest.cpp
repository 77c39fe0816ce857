// The detector-array alignment: the alignment state taken in one transaction and given back,
// the LED-stepped camera optimisation, the wheel positions from the filter catalogue, and the
// lens distance rated from two array features around the pinhole centre.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <optional>
#include <set>

#include "calibration/AutoAlignmentSupport.h"
#include "calibration/ISMAlign.h"
#include "calibration/ISMLensChange.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/calibration/AlignCamera.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Works at a focal length of 160 and a resolution of 1.377, where the two features are expected
// 68.08 pixels apart. The ratio is the measured distance over that figure, so 60 pixels give 60 /
// 68.08 = 0.881.
TEST(ISMSpotGeometry, ExpectedDistanceAndRatingFollowTheLensFocalLength) {
  const TSpotSearch s = ISMSpotSearch(1.377f, 160);
  EXPECT_NEAR(s.Expected, 68.08, 0.005);
  EXPECT_EQ(s.HalfWidth, 8);

  // Tolerance and style are separate answers: 0.881 is still in tolerance but already shows a
  // yellow arrow, while 1.175 and 0.588 are out and show red. Direction is true only for the row
  // where the features lie too far apart, so a change of sign in the comparison shows up here.
  struct Case {
    float Pixels;
    float Um, Ratio;
    bool InTolerance;
    TIndicatorStyle Style;
    bool Direction;
  };
  for (const Case& c :
       {Case{68, 249.7f, 0.999f, true, isOK, false}, Case{60, 220.3f, 0.881f, true, isArrowYellow, false},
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

// The half width is 2, so the window around (6, 5) covers x 4 to 8 and y 3 to 7 and holds both
// bright pixels. They tie at 90, and the one in the upper row wins although it lies further right.
TEST(ISMSpotGeometry, LocalMaxTakesTheFirstBrightestAndRefusesWindowsOutsideThePicture) {
  QImage picture(20, 10, QImage::Format_RGB32);
  // Green and blue are high in the background on purpose. A search by overall brightness would
  // prefer the background to the two pixels of pure red 90 and fail the test.
  picture.fill(qRgb(10, 200, 200));  // only the red byte counts
  picture.setPixel(7, 4, qRgb(90, 0, 0));
  picture.setPixel(5, 6, qRgb(90, 0, 0));
  QPoint p;
  ASSERT_TRUE(FindLocalMax(picture, {6, 5}, 2, p));
  EXPECT_EQ(p, QPoint(7, 4)) << "row order first";
  ASSERT_TRUE(FindLocalMax(picture, {2, 2}, 2, p));
  EXPECT_EQ(p, QPoint(0, 0)) << "a flat window gives its first pixel";
  // Each point puts one side of the window just past the 20 × 10 picture: 1 - 2 = -1, 18 + 2 = 20,
  // and the same for the rows. The window is refused rather than clipped, and the result point is
  // set to (-1, -1) so that no earlier hit survives.
  for (const QPoint outside : {QPoint(1, 5), QPoint(18, 5), QPoint(6, 1), QPoint(6, 8)}) {
    EXPECT_FALSE(FindLocalMax(picture, outside, 2, p)) << outside.x() << "," << outside.y();
    EXPECT_EQ(p, QPoint(-1, -1));
  }
}

// A pinhole camera that shows a given picture (the scripted spot without one).
class TPictureCamera : public TAlignCamera {
 public:
  // The size matches the 128 × 96 pictures that the tests build, so positions in a picture are
  // also positions on the camera.
  TPictureCamera() { Size = {128, 96}; }
  QImage Picture;

 protected:
  // The picture can be exchanged between two calls of the procedure, because it is looked up at
  // each snap. The assignment shares the pixel data until one side writes, as QImage does, so the
  // stored picture stays as it was for the next snap.
  bool DoSnapBitmap(QImage& Bitmap) override {
    if (Picture.isNull()) return TAlignCamera::DoSnapBitmap(Bitmap);
    ++Snaps;
    Bitmap = Picture;
    return true;
  }
};

// A dark picture with bright 3 × 3 features at the points.
QImage Features(std::initializer_list<QPoint> Points) {
  // The centre pixel at 250 stands above its ring at 120, so a search for the brightest pixel
  // lands exactly on the given point and not on the first pixel of a flat square. Parts of a
  // feature beyond the border are skipped.
  QImage picture(128, 96, QImage::Format_RGB32);
  picture.fill(qRgb(20, 20, 20));
  for (const QPoint p : Points)
    for (int y = p.y() - 1; y <= p.y() + 1; ++y)
      for (int x = p.x() - 1; x <= p.x() + 1; ++x)
        if (picture.valid(x, y))
          picture.setPixel(x, y, x == p.x() && y == p.y() ? qRgb(250, 250, 250) : qRgb(120, 120, 120));
  return picture;
}

// The instrument part the procedure works on: pinhole LED and pinhole in the confocal unit, the
// splitter, the ISM group with its LED, tilt mirror, dichroic and the array with its filter wheel
// and lens. Wheels carry catalogue filters.
class ISMAlignTest : public SystemTest {
 protected:
  // The variable is set before the cache is cleared, so the next lookup of the data folder finds
  // the temporary one. The stream is a temporary object that closes at the end of its statement,
  // which means the catalogue is complete on disk before LoadInstrument reads it.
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
           "<Filter type=\"dichroic\" name=\"Band\"><param type=\"band\" value=\"488\" "
           "width=\"10\"/></Filter>"
           "<Filter type=\"filter\" name=\"OD2\"><param type=\"OD\" value=\"2\"/></Filter>"
           "<Filter type=\"filter\" name=\"Open\"><param type=\"OD\" value=\"0\"/></Filter>"
           "</FilterList>";
  }
  // The order matters. The procedure goes first because it holds a pointer to the system, then the
  // catalogue, and the base class takes down the system last. The folder cache is cleared as well,
  // so the next test does not inherit the temporary path.
  void TearDown() override {
    FAlign.reset();
    FreeFilterList();
    ClearDataFolderCache();
    FData.reset();
    SystemTest::TearDown();
  }
  // Builds the fake devices, the system tree on top of them and the procedure, all with known
  // starting values. It can be called several times in one test, and each call starts again from
  // those values. The names in SplitterFilters take the positions 0, 1, 2 in order, and Lens picks
  // 160 mm (0) or 125 mm (1).
  void LoadInstrument(const std::vector<std::string>& SplitterFilters = {"R994", "R996", "Band"},
                      bool InvertX = false, int32_t Lens = 0) {
    // The catalogue keeps the wheels' name fields of the library it listed them from.
    FAlign.reset();
    FreeFilterList();
    CreateFilterList(FDataFolder.Path().string() + "/");
    // Emplacing destroys the library of an earlier call, so whatever refers to it has to be gone
    // by this line.
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& tilt = library.AddDevice("ISMTilt");
    FakeAutomationLibrary::AddField(tilt, "X", vtFloat, -5000, 5000).Float = 100;
    FakeAutomationLibrary::AddField(tilt, "Y", vtFloat, -5000, 5000).Float = -50;
    FakeAutoDevice& master = library.AddDevice("SecureBusMaster");
    FakeAutomationLibrary::AddField(master, "SafetyMode", vtInt, 0, 3).Int = 0;
    FakeAutoDevice& led = library.AddDevice("PinholeLED");
    FakeAutomationLibrary::AddField(led, "InPath", vtBool).Bool = true;
    FakeAutomationLibrary::AddField(led, "Brightness", vtInt, 0, 10).Int = 4;
    FakeAutoDevice& aled = library.AddDevice("AlignLED");
    FakeAutomationLibrary::AddField(aled, "Brightness", vtInt, 0, 10).Int = 0;
    FakeAutoDevice& splitter = library.AddDevice("Beamsplitter56");
    // The splitter starts on its third position, and the dichroic and array filter wheels on their
    // first. None of these is the position that Init chooses, so both the move and the later
    // return are visible in the tests.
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
    FakeAutomationLibrary::AddField(lens, "Position", vtInt, 0, 1).Int = Lens;
    FakeAutomationLibrary::AddNames(lens, "Names", "Position", 0, {"ISM 160 mm", "ISM 125 mm"});
    library.State().FinishAtOnce = true;
    library.Bind();
    LoadSystem(
        "<TMicControl Name=\"Control\"><TSecureBusMaster Name=\"Master\" DBDeviceName=\"SecureBusMaster\">"
        "<TSafetyMode DBFieldName=\"SafetyMode\"/></TSecureBusMaster></TMicControl>"
        "<TMOU Name=\"MOU\"><TConfocalUnit Name=\"CU\"><TPinholeLED Name=\"PLED\" "
        "DBDeviceName=\"PinholeLED\">"
        "<TEnabled DBFieldName=\"InPath\"/><TBrightness DBFieldName=\"Brightness\"/></TPinholeLED>"
        "</TConfocalUnit><TDetectionUnit Name=\"Detection\">"
        "<TBeamsplitter1234_56 Name=\"BS\" DBDeviceName=\"Beamsplitter56\"><TPosition "
        "DBFieldName=\"Position\"/>"
        "</TBeamsplitter1234_56><TDetectorGroupISM Name=\"Group\">"
        "<TTiltMirror Name=\"TM\" DBDeviceName=\"ISMTilt\"" +
        std::string(InvertX ? " InvertX=\"true\"" : "") +
        "><TPositionX DBFieldName=\"X\"/><TPositionY DBFieldName=\"Y\"/></TTiltMirror>"
        "<TAlignmentLED Name=\"ALED\" DBDeviceName=\"AlignLED\"><TBrightness DBFieldName=\"Brightness\"/>"
        "</TAlignmentLED><TDichroicWheel Name=\"Dic\" DBDeviceName=\"ISMDichroic\"><TPosition "
        "DBFieldName=\"Position\"/></TDichroicWheel>"
        "<TGRX23ArrayAssembly Name=\"Assembly\"><TGRX23Array Name=\"Array\" DBDeviceName=\"GRX23\">"
        "<TEnabled DBFieldName=\"Enabled\"/></TGRX23Array><TFilterWheel Name=\"AF\" "
        "DBDeviceName=\"ArrayFilter\">"
        "<TPosition DBFieldName=\"Position\"/></TFilterWheel>"
        "<TISMLens Name=\"Lens\" DBDeviceName=\"ISMLensChanger\"><TPosition DBFieldName=\"Position\"/>"
        "<TAutomationField DBFieldName=\"Names\"/></TISMLens>"
        "</TGRX23ArrayAssembly></TDetectorGroupISM></TDetectionUnit></TMOU>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    FCamera.Connect("pinhole");
    // Only the first camera role is filled, with the scripted camera. The roles are asked for
    // through a callback, which lets a test replace the procedure by one that finds no camera.
    FAlign.emplace(&Sys(), [this] { return TCameraRoles{&FCamera, nullptr, nullptr, nullptr}; });
    // Time is simulated: a wait only advances FNow by the requested milliseconds. Timeouts
    // therefore run out without real delay, but a loop that polled the clock without waiting would
    // never see it move.
    FAlign->SetGUIWait({[this] { return FNow; }, [this](uint32_t ms) { FNow += ms; }});
    // Drops the writes made while loading, so that TakeWrites reports only what the procedure
    // itself wrote.
    FFake->State().Writes.clear();
  }
  // Empties the log as it reads, so a second call returns only newer writes. The optional set
  // collects the distinct transaction numbers; its size tells how many transactions the writes
  // were spread over.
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
  // Gives null when the named device is not a position device, so a wrong name of this kind shows
  // up as a null wheel.
  TPositionDevice* Wheel(const std::string& Name) { return dynamic_cast<TPositionDevice*>(&SysDev(Name)); }

  // The procedure with the optimisation answers scripted (the last repeated).
  class TScripted : public TISMAlign {
   public:
    using TISMAlign::TISMAlign;
    // Has to hold at least one answer before the optimisation runs, because front() on an empty
    // deque is undefined. The last answer is not removed, so a single entry serves any number of
    // rounds.
    std::deque<TAlignLaserLevel> Answers;
    std::vector<int32_t> Seen;
    TBrightness* Watched = nullptr;

   protected:
    // Records the brightness of the watched LED at the moment of the call, before the procedure
    // reacts to the answer. Seen is thus the sequence of levels at which the camera was optimised,
    // not the sequence of writes. Msg is overwritten on each round and does not grow.
    TAlignLaserLevel RunOptimizeCamera(std::string& Msg) override {
      Msg = "optimised";
      Seen.push_back(align::ReadInt(Watched));
      const TAlignLaserLevel r = Answers.front();
      if (Answers.size() > 1) Answers.pop_front();
      return r;
    }
  };

  // The members are destroyed in reverse order: the procedure before the camera and the clock that
  // its callbacks use, and the environment variable before the folder it names.
  TempFolder FDataFolder;
  std::optional<ScopedEnv> FData;
  RecordingViews FViews;
  TPictureCamera FCamera;
  uint64_t FNow = 0;
  std::optional<TScripted> FAlign;
};

TEST_F(ISMAlignTest, WheelPositionsComeFromTheCataloguePercentagesRoundedToWholes) {
  LoadInstrument();
  // The percentages are rounded before they are compared: 99.6 becomes 100 and matches, 99.4
  // becomes 99 and does not. An argument of -1 leaves that percentage out of the comparison, and a
  // result of -1 means that no position fits.
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("BS"), 100, -1), 1) << "99.6 % counts as 100, 99.4 % does not";
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("Dic"), -1, 50), 1) << "a band filter is no reflector";
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("Dic"), -1, 100), -1);
  EXPECT_EQ(TISMAlign::GetODFilter(Wheel("AF"), 0), 1);
  // The density is asked for in hundredths, so the catalogue value 2 is found as 200.
  EXPECT_EQ(TISMAlign::GetODFilter(Wheel("AF"), 200), 0);
  EXPECT_EQ(TISMAlign::GetDichroic(nullptr, 100, -1), -1);
  EXPECT_EQ(FAlign->GetDichroicDetGroupISM(), Wheel("Dic"));
  EXPECT_EQ(FAlign->GetFilterWheelISM(), Wheel("AF"));
  int32_t f = 0;
  EXPECT_TRUE(FAlign->GetFocalLength(f));
  EXPECT_EQ(f, 160);
}

// The catalogue does list a filter with exactly 100 % reflection, but it sits on no wheel. Only
// filters the wheel carries may be chosen, so the answer is -1.
TEST_F(ISMAlignTest, WithoutAFullReflectorTheSplitterIsLeftAlone) {
  LoadInstrument({"R994", "Band"});
  EXPECT_EQ(TISMAlign::GetDichroic(Wheel("BS"), 100, -1), -1);
}

TEST_F(ISMAlignTest, OptimisationStepsTheLEDUntilTheCameraIsSatisfiedOrTheLEDIsAtItsLimit) {
  LoadInstrument();
  TBrightness* led = FAlign->GetAlignBrightness();
  ASSERT_NE(led, nullptr);
  // The scripted optimisation reads this LED on every round, so it has to be set before the first
  // one.
  FAlign->Watched = led;
  ASSERT_TRUE(FAlign->Init(nullptr));
  struct Case {
    int32_t Start;
    std::deque<TAlignLaserLevel> Answers;
    bool Result;
    std::vector<int32_t> Seen;
    std::string Msg;
  };
  // Too dark doubles the LED level up to its limit of 10, so 3 goes to 6 and then 10; too bright
  // or oscillating halves it in whole numbers, so 5 goes to 2, 1 and 0. The loop gives up when the
  // next step would leave the range. The message names each failing level once, however often it
  // came, and names none after a success. alMaxIter and alError end the loop at once.
  const Case cases[] = {
      {3, {alLow}, false, {3, 6, 10}, "optimised: OptimizeCamera: alLow"},
      {5, {alHigh, alOsci, alHigh, alHigh}, false, {5, 2, 1, 0}, "optimised: OptimizeCamera: alHigh, alOsci"},
      {5, {alLow, alOK}, true, {5, 10}, "optimised"},
      {5, {alMaxIter}, false, {5}, "optimised: OptimizeCamera: alMaxIter"},
      {5, {alError}, false, {5}, "optimised: OptimizeCamera: alError"},
  };
  for (const Case& c : cases) {
    // Each case sets its own starting level, since the case before may have left the LED at a
    // limit.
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
  // The levels run 5, 10, 5, 2, 4, 2, 4 and so on. The LED never sits at the limit towards which
  // the answer pushes it, so only the count of rounds can end the loop. The 32 answers outlast the
  // twenty rounds, so the repeated last answer plays no part.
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

namespace vsk::test {
namespace {

// What the procedure told its window.
struct RecordingAlignView {
  // The first callback empties this list, so it holds the lines of the latest round only. Arrows
  // and Errors grow until a test clears them.
  std::vector<std::string> Debug;
  std::vector<std::pair<TIndicatorStyle, bool>> Arrows;
  std::vector<std::string> Errors;
  // The callbacks keep a pointer to this record. It must not be moved, and must stay alive, while
  // the procedure can still report to it.
  TISMAlignView View() {
    return {[this] { Debug.clear(); }, [this](const std::string& s) { Debug.push_back(s); },
            [this](TIndicatorStyle s, bool d) { Arrows.emplace_back(s, d); },
            [this](const std::string& s) { Errors.push_back(s); }};
  }
};

int32_t Value(TField* Field) {
  return align::ReadInt(Field);
}

TEST_F(ISMAlignTest, InitTakesTheAlignmentStateInOneTransactionAndCloseGivesItBack) {
  LoadInstrument();
  TPinholeLED& pled = dynamic_cast<TPinholeLED&>(SysDev("PLED"));
  // A resolution other than 1 is set beforehand, since otherwise neither the switch to pixels nor
  // the return to the old value could be seen.
  FCamera.Calibration().FResolution = {0.5f, 0.5f};
  ASSERT_TRUE(FAlign->Init(nullptr));
  std::set<uint64_t> transactions;
  const std::vector<std::string> writes = TakeWrites(&transactions);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "GRX23/Enabled=False") << "the array is off before anything moves";
  // The expected positions follow from the wheels' filters: 1 is R996 on the splitter, T50 on the
  // dichroic wheel and Open on the array filter wheel. The alignment LED goes to its upper limit,
  // while the pinhole LED goes dark and out of the path.
  for (const char* write : {"PinholeLED/InPath=False", "PinholeLED/Brightness=0", "Beamsplitter56/Position=1",
                            "AlignLED/Brightness=10", "ISMDichroic/Position=1", "ArrayFilter/Position=1"})
    EXPECT_NE(std::find(writes.begin(), writes.end(), write), writes.end()) << write;
  EXPECT_EQ(transactions.size(), 2u) << "the array's direct write, then one transaction";
  EXPECT_EQ(FAlign->CameraSelected(), &FCamera);
  EXPECT_EQ(FCamera.Calibration().FResolution, (TFloatPoint{1, 1})) << "selections are placed in pixels";
  EXPECT_TRUE(FCamera.OverlayFeatures().Contains(ofSelection));

  EXPECT_TRUE(FAlign->CloseForm());
  // These are the starting values from LoadInstrument. They must come back exactly, including the
  // pinhole LED's brightness of 4, which Init had set to 0.
  EXPECT_EQ(Value(Wheel("BS")->GetPosition()), 2);
  EXPECT_EQ(Value(Wheel("Dic")->GetPosition()), 0);
  EXPECT_EQ(Value(Wheel("AF")->GetPosition()), 0);
  EXPECT_TRUE(align::ReadSwitch(pled.GetInPath()));
  EXPECT_EQ(Value(pled.GetBrightness()), 4);
  EXPECT_EQ(Value(FAlign->GetAlignBrightness()), 0);
  EXPECT_EQ(FCamera.Calibration().FResolution, (TFloatPoint{0.5f, 0.5f}));
  EXPECT_FALSE(FCamera.OverlayFeatures().Contains(ofSelection));
}

// Covers two ways to fail: no camera for the pinhole role, and a transaction that does not start.
// In both, a caller who gets false need not undo anything.
TEST_F(ISMAlignTest, AFailedInitLeavesTheInstrumentAndCamerasAsBefore) {
  LoadInstrument();
  FAlign.reset();
  FAlign.emplace(&Sys(), [] { return TCameraRoles{}; });  // no pinhole camera
  FAlign->SetGUIWait({[this] { return FNow; }, [this](uint32_t ms) { FNow += ms; }});
  EXPECT_FALSE(FAlign->Init(nullptr));
  EXPECT_EQ(Value(Wheel("BS")->GetPosition()), 2);
  EXPECT_EQ(Value(Wheel("Dic")->GetPosition()), 0);
  EXPECT_EQ(Value(Wheel("AF")->GetPosition()), 0);
  EXPECT_EQ(Value(FAlign->GetAlignBrightness()), 0);
  EXPECT_TRUE(align::ReadSwitch(dynamic_cast<TPinholeLED&>(SysDev("PLED")).GetInPath()));

  // A transaction the library refuses fails Init too.
  LoadInstrument();
  // A start result other than 0 makes the fake library turn the transaction down. It is set back
  // to 0 after the call so that later writes are accepted again.
  FFake->State().StartResult = 1;
  FCamera.Live = true;
  EXPECT_FALSE(FAlign->Init(nullptr));
  FFake->State().StartResult = 0;
  EXPECT_EQ(Value(Wheel("BS")->GetPosition()), 2);
  // No camera stays selected after a failure, so a null here also tells that the procedure is not
  // ready.
  EXPECT_EQ(FAlign->CameraSelected(), nullptr);
}

TEST_F(ISMAlignTest, LensDistanceIsRatedFromTheFeaturesAboveAndBelowThePinhole) {
  LoadInstrument();
  ASSERT_TRUE(FAlign->Init(nullptr));
  RecordingAlignView view;
  FAlign->SetView(view.View());
  // The features are searched half the expected distance above and below the centre, 34 pixels
  // each way, which gives the rows 14 and 82. With the half width of 8 the windows cover rows 6 to
  // 22 and 74 to 90, and all three cases lie inside them.
  FAlign->SetPinholeCenter({64, 48});
  struct Case {
    int Top, Bottom;
    std::string Hint;
    TIndicatorStyle Style;
    bool Direction;
  };
  // The distances are 68, 60 and 80 pixels, the same as in the rating test, so the hint and arrow
  // can be compared with the ratios there: 0.999, 0.881 and 1.175. A yellow arrow still comes with
  // the "just right" hint because the ratio is in tolerance.
  for (const Case& c : {Case{14, 82, "Lens position just right", isOK, false},
                        Case{18, 78, "Lens position just right", isArrowYellow, false},
                        Case{8, 88, "Move lens closer to array", isArrowRed, true}}) {
    FCamera.Picture = Features({{64, c.Top}, {64, c.Bottom}});
    view.Arrows.clear();
    std::string msg;
    FAlign->StartLensAdjust(msg);
    EXPECT_EQ(msg, "") << c.Top;
    // The number of lines stays at six on each pass, which shows that the list is emptied before a
    // new result and not appended to.
    ASSERT_EQ(view.Debug.size(), 6u) << c.Top;
    EXPECT_EQ(view.Debug[0], c.Hint);
    EXPECT_EQ(view.Debug[4], "Found bright spot. X=64, Y=" + std::to_string(c.Top) + " [pixel]");
    EXPECT_EQ(view.Arrows, (std::vector<std::pair<TIndicatorStyle, bool>>{{c.Style, c.Direction}}));
  }
  // These lines belong to the last case of the loop: 88 - 8 = 80 pixels, and 80 / 68.08 = 1.175.
  EXPECT_EQ(view.Debug[1], "Distance in pixel: 80.0");
  EXPECT_EQ(view.Debug[2], "Distance in \xC2\xB5m: 293.8");
  EXPECT_EQ(view.Debug[3], "Ratio distance real / expected: 1.175");
  int spots = 0;
  // Each round marks two spots. After three rounds there would be six boxes if the old ones
  // stayed.
  for (int32_t i = 0; i < FCamera.Selections().Count(); ++i)
    spots += FCamera.Selections().Items(i)->Caption == "SPOT" ? 1 : 0;
  EXPECT_EQ(spots, 2) << "the boxes of earlier rounds are removed";

  // A centre too near the top: nothing is drawn and the list keeps its lines.
  FAlign->SetPinholeCenter({64, 20});
  view.Arrows.clear();
  std::string msg;
  FAlign->StartLensAdjust(msg);
  EXPECT_EQ(msg, "Error finding max top");
  EXPECT_EQ(view.Debug.size(), 6u);
  EXPECT_TRUE(view.Arrows.empty());
  // A centre that was never measured is not a number. It has to end in the same error and must not
  // be turned into a pixel position.
  FAlign->SetPinholeCenter({NAN, NAN});
  FAlign->StartLensAdjust(msg);
  EXPECT_EQ(msg, "Error finding max top");
  FAlign->CloseForm();
}

TEST_F(ISMAlignTest, AnotherSensorVersionRefusesTheManualLensAdjustment) {
  // The file has to be in the data folder before LoadInstrument creates the procedure, whose
  // resolution and sensor version are checked straight after.
  std::ofstream(FDataFolder.Path() / kGRX23SettingsFileName)
      << "<DVGRX23Settings Version=\"1.3\"><PinholeCamera><PixelResolution Value=\"2.5\"/></PinholeCamera>"
         "<Sensor><SensorVersion Value=\"2\"/></Sensor></DVGRX23Settings>";
  LoadInstrument();
  EXPECT_FLOAT_EQ(FAlign->PixelResolution(), 2.5f);
  EXPECT_EQ(FAlign->SensorVersion(), 2);
  RecordingAlignView view;
  FAlign->SetView(view.View());
  std::string msg;
  FAlign->StartLensAdjust(msg);
  // The second call shows that the refusal is reported every time, and that the message is
  // replaced and not appended to the text already in msg.
  FAlign->StartLensAdjust(msg);
  EXPECT_EQ(msg, "Motorized ISM lens, manual optimization not supported.");
  EXPECT_EQ(view.Errors, std::vector<std::string>(2, msg));
  EXPECT_TRUE(view.Debug.empty());
}

TEST_F(ISMAlignTest, PinholeCentreIsMarkedAndThePinholeLEDEndsDarkWhateverHappens) {
  LoadInstrument();
  TPinholeLED& pled = dynamic_cast<TPinholeLED&>(SysDev("PLED"));
  ASSERT_TRUE(FAlign->Init(nullptr));
  RecordingAlignView view;
  FAlign->SetView(view.View());
  // Here the pinhole LED is watched, not the alignment LED that is stepped in the optimisation
  // test. Seen then shows how bright the pinhole was at each camera optimisation.
  FAlign->Watched = pled.GetBrightness();
  // The one answer stays in the queue and serves both optimisations of a measurement, and those of
  // the second measurement too.
  FAlign->Answers = {alOK};
  QImage disc(128, 96, QImage::Format_RGB32);
  disc.fill(qRgb(0, 0, 0));
  // The square covers columns 38 to 42 and rows 28 to 32, so its centre is (40, 30) without a
  // fraction.
  for (int y = 28; y <= 32; ++y)
    for (int x = 38; x <= 42; ++x) disc.setPixel(x, y, qRgb(200, 200, 200));
  FCamera.Picture = disc;
  std::string msg;
  ASSERT_TRUE(FAlign->GetPinholeCenter(msg, false)) << msg;
  EXPECT_TRUE(FAlign->IsPHCenterSet());
  EXPECT_EQ(FAlign->PinholeCenter(), QPointF(40, 30));
  EXPECT_EQ(FAlign->Seen, (std::vector<int32_t>{10, 0})) << "lit at 10 for its picture, dark for the array's";
  ASSERT_EQ(FCamera.Selections().Count(), 1);
  EXPECT_EQ(FCamera.Selections().Items(0)->Caption, "PH");
  EXPECT_EQ(view.Debug, std::vector<std::string>{"Found pinhole center. X=40.00, Y=30.00 [pixel]"});
  EXPECT_FALSE(align::ReadSwitch(pled.GetInPath()));
  EXPECT_EQ(Value(pled.GetBrightness()), 0);
  // The alignment LED is back at the level Init gave it, ready for the lens adjustment that
  // follows a measured centre.
  EXPECT_EQ(Value(FAlign->GetAlignBrightness()), 10);

  // A second measurement replaces the cross; a failed optimisation leaves the LED dark too.
  ASSERT_TRUE(FAlign->GetPinholeCenter(msg, false));
  EXPECT_EQ(FCamera.Selections().Count(), 1);
  // The failure comes after two good measurements, so a centre is already stored. It has to be
  // dropped, or the lens would be rated around an outdated position.
  FAlign->Answers = {alError};
  EXPECT_FALSE(FAlign->GetPinholeCenter(msg, false));
  EXPECT_EQ(msg, "optimised: OptimizeCamera: alError");
  EXPECT_FALSE(FAlign->IsPHCenterSet());
  EXPECT_FALSE(align::ReadSwitch(pled.GetInPath()));
  EXPECT_EQ(Value(pled.GetBrightness()), 0);
  FAlign->CloseForm();
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The step grows as the focal length shrinks. The coarse step of 48 at 125 mm corresponds to 48 ×
// 125 / 160 = 37.5 at 160 mm, rounded to 38; the fine step of 2.4 corresponds to 1.875, rounded to
// 2. A focal length of 0 gives no step instead of a division by zero.
TEST(ISMLensChangeStep, StepScalesWithTheFocalLength) {
  using C = TISMLensChange;
  EXPECT_EQ(C::TiltStep(C::amCoarse, 160), 38);
  EXPECT_EQ(C::TiltStep(C::amFine, 160), 2);
  EXPECT_EQ(C::TiltStep(C::amCoarse, 125), 48);
  EXPECT_EQ(C::TiltStep(C::amFine, 125), 2) << "2.4 rounds down";
  EXPECT_EQ(C::TiltStep(C::amCoarse, 0), 0);
}

TEST_F(ISMAlignTest, ArrowsMoveOneTiltMirrorAxisAgainstAnInvertedAxis) {
  using C = TISMLensChange;
  struct Case {
    bool InvertX;
    int32_t Lens;
    C::TAlignMethod Method;
    C::TTiltMove Move;
    double X, Y;
  };
  // Every case starts from X = 100 and Y = -50. Up adds the step to Y, -50 + 38 = -12, and right
  // adds it to X, 100 + 48 = 148 with the 125 mm lens. With X inverted the signs swap, so left
  // gives 100 + 38 = 138 and right 100 - 2 = 98.
  for (const Case& c :
       {Case{false, 0, C::amCoarse, C::tmUp, 100, -12}, Case{false, 0, C::amCoarse, C::tmDown, 100, -88},
        Case{false, 0, C::amFine, C::tmLeft, 98, -50}, Case{false, 1, C::amCoarse, C::tmRight, 148, -50},
        Case{true, 0, C::amCoarse, C::tmLeft, 138, -50}, Case{true, 1, C::amFine, C::tmRight, 98, -50}}) {
    // Loading anew for each case puts the mirror back to its start, so the moves do not add up.
    // Init is not called, which leaves the mirror's move as the only write in the log.
    LoadInstrument({"R996"}, c.InvertX, c.Lens);
    TTiltMirror* mirror = FAlign->GetTiltMirror();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->InvertX(), c.InvertX);
    ASSERT_TRUE(C::MoveTiltMirror(*FAlign, c.Method, c.Move)) << int(c.Move);
    std::set<uint64_t> transactions;
    // Counting the writes catches a move that also rewrites the other axis with its old value,
    // which the position checks below could not tell.
    EXPECT_EQ(TakeWrites(&transactions).size(), 1u) << "one axis";
    EXPECT_EQ(transactions.size(), 1u);
    EXPECT_EQ(align::Read(mirror->GetPositionX()), c.X) << int(c.Move);
    EXPECT_EQ(align::Read(mirror->GetPositionY()), c.Y) << int(c.Move);
  }
}

}  // namespace
}  // namespace vsk::test
