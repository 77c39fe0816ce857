/*
 * Exercises the scanner base class through a fake driver, together with the parameter lists, the
 * scan parameters and the class registry it works with. The fixture connects a scanner before each
 * test body and captures the log, so a test can check the return value, LastError, the logged text
 * and the calls that reached the driver. A scan is described by filling the scanner's own scan
 * parameters; CheckScanParameter fits them to the range, while PrepareScan classifies the axes,
 * runs the driver's preparation and passes header tags to a callback. Connection and scan state
 * decide what is allowed: options change while disconnected, and a running scan blocks a second
 * start.
 */
#include "devices/ScannerInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/DeviceText.h"
#include "tests/devices/FakeDrivers.h"

namespace vsk {
namespace {

using test::FakeScanner;
using test::LogCapture;
using test::TagList;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---- configuration parameters and scan parameter ----

TEST(ConfigParameter, LookupByIndexAndName) {
  TConfigParameter config;
  config.AddIntParam("Gain", "first", 1, false);
  config.AddFloatParam("Gain", "second", 2.0f, false);
  config.AddStringParam("Name", "text", "abc", false);
  EXPECT_EQ(config.ParamCount(), 3);
  // Indexes just outside 0 to 2 give a null pointer, so a caller can probe without checking the
  // count first.
  EXPECT_EQ(config.Param(-1), nullptr);
  EXPECT_EQ(config.Param(3), nullptr);
  EXPECT_EQ(config.Param(1)->PLabel, "second");
  // Duplicates: only the first is reached.
  EXPECT_EQ(config.ParamByName("Gain")->PLabel, "first");
  // The name is resolved before the type is compared. "Gain" leads to the integer entry, so the
  // float setter fails and the getter returns the caller's 9, although a float entry of that name
  // exists further on.
  EXPECT_FALSE(config.SetFloatValue("Gain", 5.0f));
  EXPECT_EQ(config.GetFloatValue("Gain", 9.0f), 9.0f);
  EXPECT_EQ(config.GetFloatValue("missing", 1.5f), 1.5f);
  EXPECT_FALSE(config.HasParameter("gain"));
  EXPECT_EQ(config.GetStringValue("Name", ""), "abc");
}

TEST(ConfigParameter, WritesNotifyAndRespectReadOnly) {
  TConfigParameter config;
  std::vector<std::string> changed;
  config.OnParamChanged = [&](TGenericParam* p) { changed.push_back(p->Name); };
  config.AddIntParam("Locked", "", 3, true);
  TBoolParam* flag = config.AddBoolParam("Flag", "", false, false);
  EXPECT_TRUE(changed.empty());  // adding does not notify

  // True here means that a parameter of this name and type was found, not that it changed: the
  // locked value stays 3 and no notification is sent. A type mismatch, as at the end of this test,
  // gives false.
  EXPECT_TRUE(config.SetIntValue("Locked", 8));
  EXPECT_EQ(config.GetIntValue("Locked", 0), 3);
  EXPECT_TRUE(changed.empty());

  EXPECT_TRUE(config.SetBoolValue("Flag", false));  // same value: still notifies
  flag->SetValue(true);
  flag->InternalSetValue(false);  // no notification
  // One entry comes from SetBoolValue and one from SetValue on the parameter itself.
  // InternalSetValue still stores its value, which is why the flag reads false afterwards.
  EXPECT_THAT(changed, ElementsAre("Flag", "Flag"));
  EXPECT_FALSE(config.GetBoolValue("Flag", true));
  EXPECT_FALSE(config.SetIntValue("Flag", 1));
}

TEST(ScanParameter, AssignKeepsTheDriverTimes) {
  TScanParameter src;
  src.StartPoint = Set3DPoint(1, 2, 3);
  src.FastAxis = aiY;
  src.FastPixels = 64;
  src.TimePerPixel = 1e-5f;
  src.TimePerLine = 0.01f;
  src.TimePerFrame = 2.0f;
  // Source and destination hold different times, so a copy would be visible: had Assign taken the
  // line time, 0.5 would have become 0.01.
  TScanParameter dst;
  dst.TimePerLine = 0.5f;
  dst.TimePerFrame = 7.0f;
  dst.Assign(src);
  EXPECT_EQ(dst.StartPoint.z, 3.0f);
  EXPECT_EQ(dst.FastAxis, aiY);
  EXPECT_EQ(dst.FastPixels, 64);
  EXPECT_EQ(dst.TimePerPixel, 1e-5f);
  EXPECT_EQ(dst.TimePerLine, 0.5f);
  EXPECT_EQ(dst.TimePerFrame, 7.0f);
}

TEST(ScanParameter, AxisToStr) {
  EXPECT_STREQ(AxisToStr(aiNone), "None");
  EXPECT_STREQ(AxisToStr(aiX), "X");
  EXPECT_STREQ(AxisToStr(aiZ), "Z");
  // A value outside the enumeration falls back to "None", so the result can be printed without a
  // range check.
  EXPECT_STREQ(AxisToStr(TAxisIdent(9)), "None");
}

// ---- scanner base ----

class ScannerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
  // connected scanner.
  void SetUp() override { ASSERT_TRUE(scanner.Connect("A")); }
  // Declared before the scanner, so it is constructed first and destroyed last, and is there for
  // the scanner's whole lifetime.
  LogCapture log;
  FakeScanner scanner;
};

TEST_F(ScannerTest, ConnectKeepsTheTextAndAppliesTheSettings) {
  EXPECT_EQ(scanner.ConnectStr(), "A");
  EXPECT_TRUE(log.Has("FakeScan Connect Scanner A"));
  EXPECT_TRUE(log.Has("FakeScan Connected Scanner A"));
  std::vector<std::string> seen;
  // A change in the parameter list travels through the scanner, which logs it and passes it on to
  // this handler. Adding "Speed" does not count as a change, so one name is seen and not two.
  scanner.OnConfigChanged = [&](TGenericParam* p) { seen.push_back(p->Name); };
  scanner.ConfigParameter().AddIntParam("Speed", "", 1, false);
  scanner.ConfigParameter().SetIntValue("Speed", 12);
  EXPECT_THAT(seen, ElementsAre("Speed"));
  EXPECT_TRUE(log.Has("FakeScan Parameter \"Speed\" changed 12"));
}

TEST_F(ScannerTest, GotoPosClampsAndLogsTheRequestedPoint) {
  // With limits of ±50 µm in x and y, the request (80, -60, 5) µm becomes (50, -50, 5) µm.
  ASSERT_TRUE(scanner.GotoPos(80e-6f, -60e-6f, 5e-6f));
  EXPECT_FLOAT_EQ(scanner.Pos[0], 50e-6f);
  EXPECT_FLOAT_EQ(scanner.Pos[1], -50e-6f);
  EXPECT_FLOAT_EQ(scanner.Pos[2], 5e-6f);
  // The line before last is searched because the ok message follows it. It must show the requested
  // x, which prints as 79.99... since 80e-6f lies slightly below 80 µm, and not the clamped 50.
  EXPECT_NE(log.Lines[log.Lines.size() - 2].Text.find("FakeScan Go to Pos: 79.99"), std::string::npos);
  EXPECT_TRUE(log.Has("FakeScan Go to Pos ok"));

  // One axis is not clamped.
  ASSERT_TRUE(scanner.GoToPos(aiX, 90e-6f));
  EXPECT_FLOAT_EQ(scanner.Pos[0], 90e-6f);
  EXPECT_FALSE(scanner.GoToPos(aiNone, 1e-6f));
  EXPECT_TRUE(log.Has("FakeScanError Go to Pos No axis given"));
}

TEST_F(ScannerTest, GetPosOfNoAxis) {
  scanner.GotoPos(1e-6f, 2e-6f, 3e-6f);
  float v = -1;
  EXPECT_TRUE(scanner.GetPos(aiY, v));
  EXPECT_FLOAT_EQ(v, 2e-6f);
  EXPECT_FALSE(scanner.GetPos(aiNone, v));
  EXPECT_EQ(scanner.LastError(), "No Axis given");
  T3DPoint p;
  EXPECT_TRUE(scanner.GetPos(p));
  EXPECT_FLOAT_EQ(p.z, 3e-6f);
}

TEST_F(ScannerTest, CheckScanParameterClampsToTheRange) {
  TScanParameter& p = scanner.ScanParameter();
  p.StartPoint = Set3DPoint(40e-6f, -70e-6f, 0);
  p.FastAxis = aiX;
  p.FastLength = 100e-6f;
  p.SlowAxis = aiY;
  p.SlowLength = 200e-6f;
  p.StackAxis = aiNone;
  p.StackLength = 5;
  // The start is clamped first and the length is then measured from the new start. In x, 40 µm
  // leaves 10 µm up to the limit of 50. In y, -70 moves to -50, which leaves 100 µm; measured from
  // the old start it would have been 120.
  ASSERT_TRUE(scanner.CheckScanParameter());
  EXPECT_NEAR(p.FastLength, 10e-6, 1e-9);
  EXPECT_FLOAT_EQ(p.StartPoint.y, -50e-6f);
  EXPECT_NEAR(p.SlowLength, 100e-6, 1e-9);
  // With no stack axis the length is not looked at, so even a value of 5 metres passes unchanged.
  EXPECT_EQ(p.StackLength, 5.0f);
  EXPECT_THAT(scanner.Calls, ElementsAre("Check"));
}

TEST_F(ScannerTest, CheckScanParameterRefusesZWithoutTheOption) {
  TScanParameter& p = scanner.ScanParameter();
  p.FastAxis = aiZ;
  p.FastLength = 50e-6f;
  p.StartPoint = Set3DPoint(0, 0, 5e-6f);
  // The axis is refused before the driver is asked, hence the empty call list.
  EXPECT_FALSE(scanner.CheckScanParameter());
  EXPECT_EQ(scanner.LastError(), "Illegal axis for scan (Z-axis not available with this scanner)");
  EXPECT_TRUE(scanner.Calls.empty());

  // Options change only while not connected.
  scanner.SetScannerOptions({asUseZAxis});
  EXPECT_FALSE(scanner.ScannerOptions().Contains(asUseZAxis));
  // The order matters: disconnect, set the options, connect again. The scan parameters survive
  // this, so p stays valid and keeps its values.
  scanner.Disconnect();
  scanner.SetScannerOptions({asUseZAxis});
  ASSERT_TRUE(scanner.Connect("A"));
  ASSERT_TRUE(scanner.CheckScanParameter());
  // From a start of 5 µm the requested 50 µm is cut to 15, as the z range ends at 20 µm.
  EXPECT_NEAR(p.FastLength, 15e-6, 1e-9);
}

TEST_F(ScannerTest, LaserAndJoystickSwitches) {
  scanner.SetLaserEnabled(true);
  EXPECT_TRUE(scanner.GetLaserEnabled());
  scanner.SetJoystickEnabled(true);
  // The request has no effect with this scanner; the setter returns nothing, so the getter has to
  // be asked whether the switch took.
  EXPECT_FALSE(scanner.GetJoystickEnabled());
  ASSERT_TRUE(scanner.ScanStart());
  // While a scan runs the laser switch is ignored without an error, so the laser stays on.
  scanner.SetLaserEnabled(false);
  EXPECT_TRUE(scanner.GetLaserEnabled());
}

TEST_F(ScannerTest, StartStopAndSecurityScan) {
  ASSERT_TRUE(scanner.ScanStart());
  EXPECT_FALSE(scanner.ScanStart());
  EXPECT_EQ(scanner.LastError(), "Scan is already running.");
  // A security scan needs an idle scanner: it is refused during the scan and succeeds after
  // ScanStop.
  EXPECT_FALSE(scanner.SecurityScan());
  EXPECT_TRUE(log.Has("Cannot perform Security Scan, Scan is running"));
  ASSERT_TRUE(scanner.ScanStop());
  EXPECT_TRUE(scanner.SecurityScan());
  scanner.Disconnect();
  EXPECT_FALSE(scanner.ScanStart());
  EXPECT_EQ(scanner.LastError(), "Scanner not connected.");
  EXPECT_FALSE(scanner.ScanStop());
}

// ---- registry ----

template <int N>
class ListedScanner : public FakeScanner {
 public:
  // The number gives every instantiation its own identity text and its own class entry, so the
  // registry can tell them apart although both pass the same class name.
  static std::string GetScannerTypeIdent() { return "Listed" + std::to_string(N); }
  static std::vector<std::string> DoGetAvailableDevices(std::string& initError) {
    if constexpr (N == 1) throw std::runtime_error("bus down");
    // An error text and a device list are returned together, because a driver may fail in part and
    // still offer devices. The empty name in the list must not turn into a scanner.
    initError = "half broken";
    return {"", "S1", "S2"};
  }
  TScannerClass ClassType() const override { return ScannerClassOf<ListedScanner<N>>("TListedScanner"); }
};

TEST(ScannerRegistry, RegisterLogsEveryTimeAndSearchSurvivesAFailingClass) {
  // The registry is shared by the whole process, so its content is kept here and registered again
  // at the end, in the same order, for the tests that follow.
  const std::vector<TScannerClass> saved = RegisteredScannerClasses();
  ClearScannerClasses();
  LogCapture log;
  // The class that throws goes first, so the search has to get past its failure to reach the
  // working one.
  RegisterScannerClass(ScannerClassOf<ListedScanner<1>>("TListedScanner"));
  RegisterScannerClass(ScannerClassOf<ListedScanner<0>>("TListedScanner"));
  RegisterScannerClass(ScannerClassOf<ListedScanner<0>>("TListedScanner"));
  // Registering a class again adds no second entry, yet it is logged again: three calls leave two
  // classes and two lines for Listed0.
  EXPECT_EQ(RegisteredScannerClasses().size(), 2u);
  EXPECT_EQ(std::count_if(log.Lines.begin(), log.Lines.end(),
                          [](const auto& l) { return l.Text == "Listed0 registered."; }),
            2);
  std::string initError;
  const TScannerList found = SearchAvailableScanners(initError);
  // Three names minus the empty one give two scanners. The exception of Listed1 does not leave the
  // search, and the error text ends up as that of Listed0.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].ConnectIdent, "S1");
  EXPECT_EQ(found[1].FClass, ScannerClassOf<ListedScanner<0>>("TListedScanner"));
  EXPECT_EQ(initError, "half broken");
  EXPECT_TRUE(log.Has("Listed0 Init Error: half broken"));
  EXPECT_TRUE(log.Has("Found scanner S2 (TListedScanner)"));
  ClearScannerClasses();
  for (TScannerClass c : saved) RegisterScannerClass(c);
}

// ---- scan preparation and image header ----

class PrepareScanTest : public ScannerTest {
 protected:
  TScanParameter& P() { return scanner.ScanParameter(); }
  // Base scan for the tests below: start (1, 2, 3) µm, 256 by 256 pixels over 100 by 100 µm, 10
  // slices over 9 µm, 10 µs per pixel and 3 frames. The values go in directly, without
  // CheckScanParameter, and PrepareScan uses them unclamped: a line along x ends at 101 µm
  // although the range stops at 50.
  void Scan(TAxisIdent fast, TAxisIdent slow, TAxisIdent stack = aiNone) {
    P().StartPoint = Set3DPoint(1e-6f, 2e-6f, 3e-6f);
    P().FastAxis = fast;
    P().SlowAxis = slow;
    P().StackAxis = stack;
    P().FastPixels = 256;
    P().SlowPixels = 256;
    P().StackPixels = 10;
    P().FastLength = 100e-6f;
    P().SlowLength = 100e-6f;
    P().StackLength = 9e-6f;
    P().TimePerPixel = 10e-6f;
    P().NumberOfFrames = 3;
  }
  // Find gives a null pointer for a missing tag, so the name must be present. std::get throws if
  // the value has another type, which makes each use a check of the tag's type too.
  static double D(const TagList& t, const char* n) { return std::get<double>(t.Find(n)->Value); }
  static int64_t I(const TagList& t, const char* n) { return std::get<int64_t>(t.Find(n)->Value); }
  TagList tags;
};

// The dimension is 1 for a point, 2 for a line, 3 for an image and 4 for a stack. Without a fast
// axis it is a point, even if a slow axis is set. The direction is 0 for XY, 1 for XZ and 2 for
// YZ. A refusal names the fast axis by letter and the slow one by number, so Y with Y gives "Y -
// 2".
TEST_F(PrepareScanTest, ClassifiesTheAxisCombinations) {
  struct Case {
    TAxisIdent fast, slow, stack;
    int64_t dimension;
    int64_t direction;  // -1: no direction tag
    const char* refusal;
  } cases[] = {
      {aiNone, aiY, aiNone, 1, -1, nullptr},
      {aiX, aiNone, aiNone, 2, -1, nullptr},
      {aiX, aiY, aiNone, 3, 0, nullptr},
      {aiX, aiY, aiZ, 4, 0, nullptr},
      {aiX, aiZ, aiNone, 3, 1, nullptr},
      {aiY, aiNone, aiNone, 2, -1, nullptr},
      {aiY, aiZ, aiNone, 3, 2, nullptr},
      {aiZ, aiNone, aiNone, 2, -1, nullptr},
      {aiX, aiX, aiNone, 0, -1, "Illegal Scan mode X - 1"},
      {aiY, aiX, aiNone, 0, -1, "Illegal Scan mode Y - 1"},
      {aiY, aiY, aiNone, 0, -1, "Illegal Scan mode Y - 2"},
      {aiZ, aiX, aiNone, 0, -1, "Illegal Scan mode Z - 1"},
  };
  for (const Case& c : cases) {
    Scan(c.fast, c.slow, c.stack);
    TagList t;
    const bool ok = scanner.PrepareScan(t.Callback());
    if (c.refusal) {
      EXPECT_FALSE(ok) << c.refusal;
      // The driver prepares before the axes are classified, so its tag is out already when the
      // combination is refused, and no header tag follows it.
      EXPECT_EQ(scanner.LastError(), c.refusal);
      // Only the driver's own tag came through.
      EXPECT_THAT(t.Names(), ElementsAre("DriverTag"));
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(I(t, "ImgHdr_Dimensions"), c.dimension) << int(c.fast) << int(c.slow);
    EXPECT_EQ(t.Tags[0].Name, "DriverTag");
    if (c.direction >= 0) {
      EXPECT_EQ(I(t, "ImgHdr_ScanDirection"), c.direction);
    }
  }
}

TEST_F(PrepareScanTest, StackTags) {
  scanner.SetProperties({apFramesSupport});
  Scan(aiX, aiY, aiZ);
  ASSERT_TRUE(scanner.PrepareScan(tags.Callback()));
  EXPECT_THAT(tags.Names(), ElementsAre("DriverTag", "ImgHdr_Dimensions", "ImgHdr_X0", "ImgHdr_Y0",
                                        "ImgHdr_PixX", "ImgHdr_PixY", "ImgHdr_PixZ", "ImgHdr_BiDirect",
                                        "ImgHdr_TimePerPixel", "ImgHdr_PixResol", "ImgHdr_PixResolZ",
                                        "ImgHdr_ScanDirection", "ImgHdr_StackDesc", "ImgHdr_MaxFrames"));
  // The pixel pitch divides by the pixel count, 100 µm / 256 = 0.390625. The slice pitch below
  // divides by the gaps between slices, 9 µm / (10 - 1) = 1.
  EXPECT_NEAR(D(tags, "ImgHdr_PixResol"), 0.390625, 1e-6);
  EXPECT_NEAR(D(tags, "ImgHdr_PixResolZ"), 1.0, 1e-6);
  // In a stack each slice is a frame, so the 10 slices are reported here and not the
  // NumberOfFrames of 3.
  EXPECT_EQ(I(tags, "ImgHdr_MaxFrames"), 10);
  EXPECT_EQ(I(tags, "ImgHdr_PixZ"), 10);
  EXPECT_NEAR(D(tags, "ImgHdr_X0"), 1.0, 1e-6);
  // Times are stored in milliseconds: 10 µs becomes 0.01.
  EXPECT_NEAR(D(tags, "ImgHdr_TimePerPixel"), 0.01, 1e-9);
  EXPECT_TRUE(log.Has("FakeScan" + std::string(19, ' ') + "Frames (=PixZ): 10"));
}

TEST_F(PrepareScanTest, ImageTagsAndFramesOnlyWithFrameSupport) {
  Scan(aiX, aiY);
  ASSERT_TRUE(scanner.PrepareScan(tags.Callback()));
  EXPECT_THAT(tags.Names(), ElementsAre("DriverTag", "ImgHdr_Dimensions", "ImgHdr_X0", "ImgHdr_Y0",
                                        "ImgHdr_PixX", "ImgHdr_PixY", "ImgHdr_BiDirect",
                                        "ImgHdr_TimePerPixel", "ImgHdr_PixResol", "ImgHdr_ScanDirection"));
  // The frame count is logged in either case; the tag for it appears once the scanner has the
  // frame support property.
  EXPECT_TRUE(log.Has("FakeScan" + std::string(19, ' ') + "Frames: 3"));
  scanner.SetProperties({apFramesSupport});
  TagList again;
  ASSERT_TRUE(scanner.PrepareScan(again.Callback()));
  EXPECT_EQ(I(again, "ImgHdr_MaxFrames"), 3);
}

TEST_F(PrepareScanTest, LineEndsAlongItsOwnAxis) {
  struct Case {
    TAxisIdent fast;
    double x1, y1;
  } cases[] = {{aiX, 101, 2}, {aiY, 1, 102}};
  for (const Case& c : cases) {
    Scan(c.fast, aiNone);
    TagList t;
    ASSERT_TRUE(scanner.PrepareScan(t.Callback()));
    // The length is added to the scanned axis alone: along x the line runs from (1, 2) to (101,
    // 2), along y to (1, 102).
    EXPECT_NEAR(D(t, "ImgHdr_X1"), c.x1, 1e-4) << int(c.fast);
    EXPECT_NEAR(D(t, "ImgHdr_Y1"), c.y1, 1e-4) << int(c.fast);
    EXPECT_EQ(I(t, "ImgHdr_PrevPix"), 256);
    // 256 pixels at 0.01 ms each make 2.56 ms per line.
    EXPECT_NEAR(D(t, "ImgHdr_TimePerLine"), 2.56, 1e-6);
    EXPECT_EQ(t.Find("ImgHdr_Z1"), nullptr);
  }
  // The last line was along Y: its end point moved in y.
  const T3DPoint s = P().StartPoint;
  const std::string x = MetresToMicrons(s.x), z = MetresToMicrons(s.z);
  EXPECT_TRUE(
      log.Has("FakeScan Line measurement Start: " + x + ", " + MetresToMicrons(s.y) + ", " + z + " µm"));
  // The end point is summed in double, since adding in single precision could round to other
  // digits and the text would no longer match. The time per pixel below is widened from float for
  // the same reason.
  EXPECT_TRUE(log.Has("FakeScan" + std::string(18, ' ') + "End: " + x + ", " +
                      MetresToMicrons(double(s.y) + P().FastLength) + ", " + z + " µm"));
  EXPECT_TRUE(log.Has("FakeScan" + std::string(18, ' ') +
                      "Pix: 256 Bidir: False Time per Pixel: " + FloatToStrG(double(10e-6f) * 1e3) + " ms"));
}

TEST_F(PrepareScanTest, ZTagsOnlyWithTheZOption) {
  scanner.Disconnect();
  scanner.SetScannerOptions({asUseZAxis});
  ASSERT_TRUE(scanner.Connect("A"));
  Scan(aiZ, aiNone);
  ASSERT_TRUE(scanner.PrepareScan(tags.Callback()));
  EXPECT_NEAR(D(tags, "ImgHdr_Z0"), 3, 1e-4);
  // Only z moves along this line, from 3 to 103 µm, while the end in x stays at its start of 1.
  EXPECT_NEAR(D(tags, "ImgHdr_Z1"), 103, 1e-4);
  EXPECT_NEAR(D(tags, "ImgHdr_X1"), 1, 1e-4);
}

TEST_F(PrepareScanTest, DegeneratePixelCountsGiveZeroPitchNotNaN) {
  scanner.SetProperties({apFramesSupport});
  Scan(aiX, aiY, aiZ);
  // One slice leaves no gap to divide by, and with a length of 0 the quotient would be 0/0. The
  // pitch must come out as exactly 0, as it must for an image with no pixels per line.
  P().StackPixels = 1;
  P().StackLength = 0;
  ASSERT_TRUE(scanner.PrepareScan(tags.Callback()));
  EXPECT_EQ(D(tags, "ImgHdr_PixResolZ"), 0.0);
  Scan(aiX, aiY);
  P().FastPixels = 0;
  TagList t;
  ASSERT_TRUE(scanner.PrepareScan(t.Callback()));
  EXPECT_EQ(D(t, "ImgHdr_PixResol"), 0.0);
}

TEST_F(PrepareScanTest, RefusalsAndDriverFailure) {
  Scan(aiX, aiY);
  // Switched on beforehand, so that the false recorded by the driver proves that PrepareScan
  // turned the laser off.
  scanner.SetLaserEnabled(true);
  scanner.PrepareResult = false;
  EXPECT_FALSE(scanner.PrepareScan(tags.Callback()));
  // Tags are written although the driver failed, and the laser went off before the driver ran.
  EXPECT_NE(tags.Find("ImgHdr_PixX"), nullptr);
  EXPECT_EQ(scanner.LastError(), "driver refused");
  EXPECT_THAT(scanner.LaserAtPrepare, ElementsAre(false));
  EXPECT_TRUE(log.Has("FakeScan Error Do Prepare scan driver refused"));

  // The driver is willing again, so the refusals that follow come from the scanner's own state
  // checks.
  scanner.PrepareResult = true;
  scanner.Scanning = true;
  EXPECT_FALSE(scanner.PrepareScan(tags.Callback()));
  EXPECT_EQ(scanner.LastError(), "Scan is already running.");
  scanner.Scanning = false;
  scanner.Disconnect();
  EXPECT_FALSE(scanner.PrepareScan(tags.Callback()));
  EXPECT_EQ(scanner.LastError(), "Scanner not connected.");
  EXPECT_TRUE(log.Has("FakeScan Error Prepare scan Scanner not connected."));
  // Still the one entry from the first call: a running scan or a missing connection ends
  // PrepareScan before it reaches the driver.
  EXPECT_EQ(scanner.LaserAtPrepare.size(), 1u);
}

TEST_F(PrepareScanTest, EmptyCallbackWritesNothing) {
  Scan(aiX, aiY);
  const size_t before = log.Lines.size();
  EXPECT_TRUE(scanner.PrepareScan(nullptr));
  // The count is compared with the one taken after connecting. Without a callback the scan is
  // still prepared and the result is true, but the log lines describing the scan are left out
  // together with the tags.
  EXPECT_EQ(log.Lines.size(), before + 1);  // only " Prepare Scan"
}

}  // namespace
}  // namespace vsk
