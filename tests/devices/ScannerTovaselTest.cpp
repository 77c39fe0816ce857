// The Tovasel scanner over the galvo driver on the simulated library: its devices, connection,
// configuration parameters and calibrations, scan checks, moves and prepared scans with their tags.

#include "devices/ScannerTovasel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "devices/DeviceText.h"
#include "tests/devices/FakeDrivers.h"
#include "tests/devices/GalvoDriver.h"
#include "tests/devices/PreparedTags.h"
#include "tests/devices/UnitHold.h"

namespace vsk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The scanner under test sits on the galvo driver, which talks to a simulated DAQmx library. The
// tests change parameters or calibrations on the scanner and look for the effect in three places:
// the scanner's answers, the driver's program and the simulator's outputs, lines and tasks.
// Positions become voltages through the calibration, 41740 V per metre for x and y and 200000 for
// z by default, and most expected numbers come from that. The order is Connect, Image, Prepare,
// ScanStart, ScanStop. The last test holds a move on another thread while the calibration changes.
class Tovasel : public test::GalvoFixture {
 protected:
  void Connect(bool withZ = true) {
    // The option is set before the connection, because the connection is what reads it to decide
    // whether z takes part.
    if (withZ) Scanner.SetScannerOptions({asUseZAxis});
    // A failed assertion leaves only this helper and not the calling test, so errors of later
    // lines may follow from a connection that failed here.
    ASSERT_TRUE(Scanner.Connect("Dev1")) << Scanner.LastError();
  }
  // An XY image of 64 x 64 pixels over 20 um from (-10, -10, 0) um, 2 us per pixel.
  TScanParameter& Image() {
    // The reference points at the scanner's own parameters. Every call starts from an empty set,
    // so a test can alter the returned image and the next call forgets the change.
    TScanParameter& p = Scanner.ScanParameter();
    p = TScanParameter();
    p.StartPoint = Set3DPoint(-10e-6f, -10e-6f, 0.0f);
    p.FastAxis = aiX;
    p.FastPixels = 64;
    p.FastLength = 20e-6f;
    p.SlowAxis = aiY;
    p.SlowPixels = 64;
    p.SlowLength = 20e-6f;
    p.NumberOfFrames = 1;
    p.TimePerPixel = 2e-6f;
    return p;
  }
  using TTag = test::TTag;
  // With false the preparation is expected to fail. The returned tags are those that the
  // preparation wrote, in their order.
  std::vector<TTag> Prepare(bool expected = true) { return test::PrepareWithTags(Scanner, expected); }
  static std::vector<std::string> Names(const std::vector<TTag>& tags) { return test::TagNames(tags); }

  // The scanner is a member, so every test gets a new and unconnected one with default parameters.
  TTovaselScanner Scanner;
};

TEST_F(Tovasel, IsRegisteredAndListsTheDevicesThatCarryTheBox) {
  EXPECT_THAT(RegisteredScannerClasses(), Contains(ScannerClassOf<TTovaselScanner>("TTovaselScanner")));
  // A device is listed either because its section says it has the scan box, like Dev1, or because
  // of its product number, like Dev3. Dev2 has another number and must be left out.
  FSim.Configure(
      "TimeScale = 0\n[Dev1]\nScanBox = yes\n[Dev2]\nProductNum = 0x1234\n[Dev3]\nProductNum = 0x759C\n");
  std::string error = "stale";
  const std::vector<std::string> devices =
      ScannerClassOf<TTovaselScanner>("TTovaselScanner")->GetAvailableDevices(error);
  EXPECT_THAT(devices, ElementsAre("Dev1", "Dev3"));
  EXPECT_EQ(error, "");

  FSim.InjectError("DAQmxGetSysDevNames", -200220);
  // When even the names of the devices cannot be read, the list is empty and the reason goes into
  // the text, begun with the scanner's name and ended with a line break so that several scanners
  // can add theirs.
  EXPECT_TRUE(TTovaselScanner::DoGetAvailableDevices(error).empty());
  EXPECT_THAT(error, StartsWith("Tovasel: Error get device names - "));
  EXPECT_THAT(error, ::testing::EndsWith("\r\n"));
}

// Without the maker's library and without ours the search still runs: the scanner only says why
// it offers nothing.
TEST_F(Tovasel, WithoutAnyDAQmxLibraryTheSearchReportsTheInitError) {
  LoadNILibFrom(TNILibChoice{"/nonexistent/DAQmxSim.so", {}});
  // The capture is set up before the search, since the message about the failed initialisation is
  // written while the search runs.
  test::LogCapture log;
  std::string error;
  const TScannerList found = SearchAvailableScanners(error);
  // The class must be absent from the result, while the search itself goes on to the end and may
  // still return other scanners.
  for (const TScannerEntry& e : found) EXPECT_NE(e.FClass->ClassName, std::string("TTovaselScanner"));
  EXPECT_THAT(error, HasSubstr("Tovasel: NIDAQmx not installed\r\n"));
  EXPECT_TRUE(log.Has("Tovasel Init Error: Tovasel: NIDAQmx not installed\r\n"));
  EXPECT_FALSE(Scanner.Connect("Dev1"));
  EXPECT_FALSE(Scanner.IsConnected());
  EXPECT_EQ(Scanner.GetDebugText(), "  NI-DAQ Libraries not found.");
  // The choice of library holds for the whole process, so the simulated one is loaded again for
  // the tests that follow.
  LoadNILibFrom(TNILibChoice{test::SimulatedDAQmxPath(), {}});
}

TEST_F(Tovasel, ConfigurationParametersStartFromTheDriverDefaults) {
  struct Row {
    const char* Name;
    const char* Label;
    double Value;
    bool ReadOnly;
  };
  // The two read-only values are derived from others through the x calibration: 2 V / 41740 is
  // 47.9157 um for the high-speed range, and 0.03 V / 41740 is 0.71874 um for the smallest scan
  // width.
  const Row floats[] = {
      {"MaxScanFreq.X", "Max scanning Frequency in X direction [Hz]", 2100, false},
      {"MaxScanFreq.Z", "Max scanning Frequency in Z direction [Hz]", 66.667, false},
      {"MaxVoltage.Y", "Max voltage in Y direction [V]", 7, false},
      {"Calib.Z", "Calibration for Z direction. [m/V]", 200000, false},
      {"LimitedSize", "Maximal Voltage range for high speed size scans. [V]", 2, false},
      {"InputFactor", "Factor the input must be multiply to fit to the corresponding output voltage", 4,
       false},
      {"DigitalDelay", "Digital delay between the output and input signal of the electronics [µs]", 7, false},
      {"MinimalDeltaVoltage", "Minimal scan width. [V]", 0.03, false},
      {"HighSpeedRange", "Scan range available for the full scanning speed. [µm]", 47.9157, true},
      {"MinimalScanWidth", "Minimal possible scan width. [µm]", 0.71874, true},
      {"StackWaitingTime", "Time between frames in fast z-scan. [s]", 0.03, false},
  };
  TConfigParameter& cfg = Scanner.ConfigParameter();
  for (const Row& r : floats) {
    SCOPED_TRACE(r.Name);
    // The cast checks the kind of the parameter too: a parameter with the right name but another
    // type gives null and fails here.
    auto* p = dynamic_cast<TFloatParam*>(cfg.ParamByName(r.Name));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PLabel, r.Label);
    EXPECT_NEAR(p->Value(), r.Value, 1e-4);
    EXPECT_EQ(p->ReadOnly, r.ReadOnly);
  }
  std::vector<std::string> names;
  for (int32_t i = 0; i < cfg.ParamCount(); ++i) names.push_back(cfg.Param(i)->Name);
  // The whole list is compared, so a parameter that is added, removed or moved must be changed
  // here as well.
  EXPECT_THAT(names,
              ElementsAre("IsMaster", "UseScanCorrection", "MaxScanFreq.X", "MaxScanFreq.Y", "MaxScanFreq.Z",
                          "MaxVoltage.X", "MaxVoltage.Y", "MaxVoltage.Z", "Offset.X", "Offset.Y", "Offset.Z",
                          "Calib.X", "Calib.Y", "Calib.Z", "ObjectiveName", "LimitedSizeFreq", "LimitedSize",
                          "InputFactor", "MinScanCorrFreq", "InvertX", "InvertY", "InvertZ", "DigitalDelay",
                          "MinimalDeltaVoltage", "ExternalSync", "HighSpeedRange", "MinimalScanWidth",
                          "StackWaitingTime", "BidirectionalOffset"));
  // The fallback handed over is the opposite of the expected value, so a parameter that does not
  // exist cannot pass by accident.
  EXPECT_TRUE(cfg.GetBoolValue("IsMaster", false));
  EXPECT_TRUE(cfg.GetBoolValue("ExternalSync", false));
  EXPECT_FALSE(cfg.GetBoolValue("InvertX", true));
  // The properties are already complete without a connection, z included.
  EXPECT_EQ(Scanner.ScannerProperties(), (TScannerProperties{apFramesSupport, apSupportsLaserBlanking, apHasX,
                                                             apHasY, apHasZ, apStackScanSupport}));
}

TEST_F(Tovasel, ConnectSetsTheRangeAndAppliesTheConfiguration) {
  Connect();
  EXPECT_TRUE(Scanner.IsConnected());
  EXPECT_NEAR(Scanner.GetScanRange().X.MaxV, 118.11e-6, 1e-8);
  // 35 um at 200000 V per metre is an output of 7 V.
  EXPECT_NEAR(Scanner.GetScanRange().Z.MinV, -35e-6, 1e-12);
  EXPECT_EQ(Scanner.GetScanSpeed(), 0.1f);
  EXPECT_TRUE(Scanner.Driver().Tovasel()) << "learned from the identity text at the connect";
  EXPECT_THAT(Scanner.GetDebugText(), StartsWith("NI-DAQ - 21.3.0\r\n  Tovasel HW: "));

  // Every change copies all parameters into the driver; the options rewrite the control lines.
  ASSERT_TRUE(Scanner.ConfigParameter().SetBoolValue("IsMaster", false));
  // Giving up the master role shows at once on the control lines, without a new connection or a
  // scan.
  EXPECT_EQ(ControlLines(), (std::vector<int32_t>{0, 1, 1, 1, 0}));
  ASSERT_TRUE(Scanner.ConfigParameter().SetBoolValue("InvertY", true));
  ASSERT_TRUE(Scanner.ConfigParameter().SetFloatValue("LimitedSize", 3.0f));
  // The factor is read after a further parameter was changed. Since each change copies the whole
  // set, this shows that the later copy did not undo the inversion.
  EXPECT_EQ(Scanner.Driver().ScanCalibration().YFactor, -1);
  // The derived value follows its source: 3 V / 41740 is about 71.87 um, up from 47.92 um at 2 V.
  EXPECT_NEAR(Scanner.ConfigParameter().GetFloatValue("HighSpeedRange", 0), 3.0 / 41740 * 1e6, 1e-3);

  // A second connect of this one to another device is refused; the connection stays.
  EXPECT_FALSE(Scanner.Connect("Dev2"));
  EXPECT_THAT(Scanner.LastError(), StartsWith("Can't connect to \"Dev2\""));
  EXPECT_TRUE(Scanner.IsConnected());
  // The move proves that the refused connection left the old one usable, beyond the flag that says
  // it is connected.
  EXPECT_TRUE(Scanner.GotoPos(1e-6f, 0, 0)) << Scanner.LastError();

  Scanner.Disconnect();
  EXPECT_FALSE(Scanner.IsConnected());
  // Disconnecting has to remove every task from the library, because a task left behind would
  // still hold its channels.
  EXPECT_EQ(FSim.TaskCount(), 0);
}

TEST_F(Tovasel, ANewCalibrationIsShownInTheParametersAndTheRange) {
  Connect();
  ni::TScanCalibration objective;
  objective.ObjectiveName = "40x oil";
  // The x and y calibration is half the default, so the same voltage reaches twice as far. The
  // range below therefore grows from 118.11 um to 236.22 um.
  objective.Calib = ni::T3DPoint{20870, 20870, 100000};
  objective.XFactor = -1;
  objective.YFactor = 1;
  objective.ExternalSync = false;
  // The value is set before the calibration is applied, so that the check below can show it
  // surviving the copy.
  Scanner.ConfigParameter().SetIntValue("BidirectionalOffset", 5);
  Scanner.SetNewCalibration(&objective);
  // A null calibration changes nothing. Everything read below must still be that of the objective
  // set one line earlier.
  Scanner.SetNewCalibration(nullptr);
  const TConfigParameter& cfg = Scanner.ConfigParameter();
  EXPECT_EQ(cfg.GetStringValue("ObjectiveName", ""), "40x oil");
  EXPECT_EQ(cfg.GetFloatValue("Calib.X", 0), 20870.0f);
  EXPECT_TRUE(cfg.GetBoolValue("InvertX", false));
  EXPECT_FALSE(cfg.GetBoolValue("ExternalSync", true));
  EXPECT_EQ(cfg.GetIntValue("BidirectionalOffset", 0), 5) << "not part of a calibration";
  EXPECT_NEAR(Scanner.GetScanRange().X.MaxV, 2 * 118.11e-6, 1e-8);
  // 2.8 V / 20870 is about 134.2 um. The 2.8 V arrived with the new calibration and replaced the 2
  // V from before, so the limit of the high-speed range belongs to the set as well.
  EXPECT_NEAR(cfg.GetFloatValue("HighSpeedRange", 0), 2.8 / 20870 * 1e6, 1e-3);
}

// Scans the galvo cannot run are refused before anything is programmed.
TEST_F(Tovasel, ScanParametersThatTheBoxCannotScanAreRefused) {
  const std::string kStackAxes =
      "Axis combination not supported: Fast z-scan needs x = fast, y = slow and z = stack axes. Other scan "
      "modes need stack = none.";
  struct Case {
    const char* Name;
    // Each case changes a valid image in one respect, so the refusal can have only that cause.
    std::function<void(TScanParameter&)> Set;
    std::string Error;
  } cases[] = {
      {"8 fast pixels", [](TScanParameter& p) { p.FastPixels = 8; }, "Fast Pixel number is illegal: 8"},
      {"4097 fast pixels", [](TScanParameter& p) { p.FastPixels = 4097; },
       "Fast Pixel number is illegal: 4097"},
      {"9 slow pixels", [](TScanParameter& p) { p.SlowPixels = 9; }, "Slow Pixel number is illegal: 9"},
      {"101 planes",
       [](TScanParameter& p) {
         // The limit for a stack is 100 planes, so 101 is the first number to be refused. The
         // stack axis is z, the one that is allowed, to keep the axis check out of the way.
         p.StackAxis = aiZ;
         p.StackPixels = 101;
       },
       "Stack pixel number is illegal: 101\r\nMaximum is 100."},
      {"fast Y, slow X", [](TScanParameter& p) { p.FastAxis = aiY, p.SlowAxis = aiX; },
       "Unknown Axis combination"},
      {"fast Z", [](TScanParameter& p) { p.FastAxis = aiZ, p.SlowAxis = aiNone; },
       "Unknown Axis combination"},
      {"point with a stack axis",
       [](TScanParameter& p) {
         // With no fast axis this is a point measurement, and a point cannot have a stack, even
         // along z.
         p.FastAxis = aiNone;
         p.StackAxis = aiZ;
       },
       kStackAxes},
      {"stack along Y",
       [](TScanParameter& p) {
         p.SlowAxis = aiZ;
         p.StackAxis = aiY;
       },
       kStackAxes},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set(Image());
    EXPECT_FALSE(Scanner.CheckScanParameter());
    EXPECT_EQ(Scanner.LastError(), c.Error);
    // Preparing without a check beforehand has to be refused in the same way, and the driver must
    // not be left with a program from the refused scan.
    Prepare(false);
    EXPECT_FALSE(Scanner.Driver().IsProgrammed());
  }
  // 10 and 4096 pixels are the limits themselves and are accepted, the counterpart to 8 and 4097
  // above.
  Image().FastPixels = 10;
  EXPECT_TRUE(Scanner.CheckScanParameter()) << Scanner.LastError();
  Image().FastPixels = 4096;
  EXPECT_TRUE(Scanner.CheckScanParameter()) << Scanner.LastError();
  Image().StackAxis = aiZ;
  // One plane has no neighbour to keep a distance from. The scan is still accepted, and the
  // resolution of the stack is 0.
  Scanner.ScanParameter().StackPixels = 1;
  EXPECT_TRUE(Scanner.CheckScanParameter()) << Scanner.LastError();
  EXPECT_EQ(Scanner.Driver().PixelStackResolution, 0.0f);
}

TEST_F(Tovasel, CheckedParametersAreClampedSquareAndFittedToTheClock) {
  Connect();
  TScanParameter& p = Image();
  // The start of 1 mm lies far outside the range and is moved to its end at 118.11 um. No length
  // is left from there, so the 100 um shrink to 0, and the check still succeeds.
  p.StartPoint = Set3DPoint(1e-3f, 0, 0);
  p.FastLength = 100e-6f;
  p.SlowLength = 1e-6f;
  ASSERT_TRUE(Scanner.CheckScanParameter()) << Scanner.LastError();
  EXPECT_NEAR(p.StartPoint.x, 118.11e-6, 1e-8) << "clamped into the scan range";
  EXPECT_NEAR(p.FastLength, 0.0, 1e-9) << "no room left beyond the start";

  struct Case {
    // A dwell time of 1 us can be kept. The wish of 0.1 us is raised to 0.5 us, the shortest this
    // image is given.
    float Wish, Dwell;
  } cases[] = {{1e-6f, 1e-6f}, {0.1e-6f, 0.5e-6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Wish);
    TScanParameter& q = Image();
    q.StartPoint = Set3DPoint(-20e-6f, -20e-6f, 0);
    q.FastPixels = q.SlowPixels = 512;
    q.FastLength = 40e-6f;  // about 1.67 V, within LimitedSize
    // This length is wrong on purpose. With as many slow pixels as fast ones, square pixels demand
    // 40 um, so the check must replace it.
    q.SlowLength = 1e-6f;
    q.TimePerPixel = c.Wish;
    ASSERT_TRUE(Scanner.CheckScanParameter()) << Scanner.LastError();
    EXPECT_NEAR(q.TimePerPixel, c.Dwell, 1e-12);
    // The driver holds the pixel size in micrometres, 40 / 512 = 0.078, while the parameters of
    // the scan are in metres.
    EXPECT_NEAR(Scanner.Driver().PixelResolution, 40.0 / 512, 1e-5);
    EXPECT_NEAR(q.SlowLength, 40e-6, 1e-10) << "square pixels";
    EXPECT_NEAR(q.TimePerFrame, q.TimePerLine * 512, 1e-9);
    if (c.Wish == 1e-6f) {
      // 512 pixels of 1 us take 512 us, but 976 lines per second means about 1025 us for a line.
      // Half of each line is thus spent outside the pixels, on turning and returning.
      EXPECT_NEAR(1.0 / q.TimePerLine, 976, 1);
    }
  }
}

TEST_F(Tovasel, PreparedScansWriteTheirTagsBeforeThoseOfTheGeometry) {
  Connect();
  Image();
  const std::vector<TTag> image = Prepare();
  const std::vector<std::string> names = Names(image);
  ASSERT_GE(names.size(), 9u);
  // The first eight tags are the driver's own, and the ninth opens those of the geometry. Only the
  // beginning is compared, so the geometry may add more tags after it.
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 9),
              ElementsAre("ImgHdr_Ident", "ImgHdr_XCalibration", "ImgHdr_YCalibration", "ImgHdr_ZCalibration",
                          "ImgHdr_XCalibOffset", "ImgHdr_YCalibOffset", "ImgHdr_ZCalibOffset",
                          "ImgHdr_ObjectiveName", "ImgHdr_Dimensions"));
  EXPECT_EQ(std::get<int64_t>(image[0].Value), 9);
  EXPECT_EQ(std::get<double>(image[1].Value), 41740.0);
  EXPECT_EQ(std::get<double>(image[3].Value), 200000.0);
  // The line frequency is written only for a line scan, as the second part of this test shows.
  EXPECT_THAT(Names(image), ::testing::Not(Contains("ImgHdr_LineFrequency")));
  EXPECT_TRUE(Scanner.Driver().IsProgrammed());

  TScanParameter& line = Image();
  // A line scan is an image without a slow axis, and its number of slow pixels goes to 0 with it.
  line.SlowAxis = aiNone;
  line.SlowPixels = 0;
  const std::vector<TTag> tags = Prepare();
  const auto found =
      std::find_if(tags.begin(), tags.end(), [](const TTag& t) { return t.Name == "ImgHdr_LineFrequency"; });
  ASSERT_NE(found, tags.end());
  const ni::TScanPrg& prg = Scanner.Driver().ScanPrg();
  // The clock divided by the factor gives the samples per second. Divided by all points of a line,
  // those outside the pixels included, it gives the lines per second.
  EXPECT_DOUBLE_EQ(std::get<double>(found->Value),
                   prg.BaseClock / prg.SampFactor / (prg.LinePoints + prg.NotLinePoints));
  EXPECT_EQ(prg.MeasMode, ni::mmLine);

  TMarkerConfig markers;
  ASSERT_TRUE(Scanner.GetMarkerConfig(markers));
  EXPECT_EQ(markers.LineStart, 1);
  EXPECT_EQ(markers.LineStartEdge, 1);
  EXPECT_EQ(markers.LineStop, 2);
  EXPECT_EQ(markers.LineStopEdge, 0);
  EXPECT_EQ(markers.FrameChange, 3);
  EXPECT_EQ(markers.FrameChangeEdge, 0);

  // A point: the beam goes to the start point and the gates wait for the start.
  TScanParameter& point = Image();
  point.FastAxis = aiNone;
  point.SlowAxis = aiNone;
  point.StartPoint = Set3DPoint(3e-6f, 4e-6f, 0);
  Prepare();
  EXPECT_EQ(Scanner.Driver().MeasMode, ni::mmPoint);
  EXPECT_EQ(FSim.TaskState("PointMeasurement"), 3);
  // 3 um times 41740 is 0.12522 V, and 4 um gives 0.16696 V on the second output. The preparation
  // has already sent the beam there.
  EXPECT_NEAR(FSim.AO("Dev1/ao0"), 3e-6 * 41740, 1e-6);
  EXPECT_NEAR(FSim.AO("Dev1/ao1"), 4e-6 * 41740, 1e-6);

  // A Galvant box writes its own identity.
  Scanner.Disconnect();
  // The kind of box is learned while connecting, so the configuration is changed between
  // Disconnect and Connect. The identity in the first tag then becomes 10 instead of 9.
  FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\nBoxType = 0\n");
  Connect();
  Image();
  EXPECT_EQ(std::get<int64_t>(Prepare()[0].Value), 10);
}

TEST_F(Tovasel, APreparedScanStartsEndsAndStops) {
  Connect();
  EXPECT_FALSE(Scanner.ScanStart());
  EXPECT_EQ(Scanner.LastError(), "No scan programmed");
  Image();
  Prepare();
  ASSERT_TRUE(Scanner.ScanStart()) << Scanner.LastError();
  ASSERT_TRUE(FSim.WaitIdle());
  // Two waits are needed: the simulated hardware has to finish, and after that the driver has to
  // handle the end. Before the second, the scanner could still report a running scan.
  ASSERT_TRUE(Scanner.Driver().WaitForEndHandling(10));
  EXPECT_FALSE(Scanner.IsScanning()) << "one frame, ended by itself";

  // With 0 frames the scan does not end by itself, so the checks below cannot be overtaken by its
  // end.
  Image().NumberOfFrames = 0;
  Prepare();
  ASSERT_TRUE(Scanner.ScanStart()) << Scanner.LastError();
  EXPECT_TRUE(Scanner.IsScanning());
  EXPECT_FALSE(Scanner.IsMoving());
  // The security scan uses the same outputs, so it is refused while a scan is running, and the
  // scan must survive the attempt until it is stopped.
  EXPECT_FALSE(Scanner.SecurityScan());
  EXPECT_EQ(Scanner.LastError(), "Cannot perform Security Scan, Scan is running");
  ASSERT_TRUE(Scanner.ScanStop());
  EXPECT_FALSE(Scanner.IsScanning());
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
  // A stop keeps three tasks in the library for further use, unlike Disconnect, which brings the
  // number down to 0.
  EXPECT_EQ(FSim.TaskCount(), 3);
}

TEST_F(Tovasel, TheLaserReleaseEndsWithThePreparation) {
  Connect();
  FSim.SetTimeScale(1);
  Scanner.SetLaserEnabled(true);
  EXPECT_TRUE(Scanner.GetLaserEnabled());
  EXPECT_EQ(FSim.TaskState("LaserEnableTask"), 5);
  Image();
  Prepare();
  // The release was given for the time before the scan. Preparing takes it back and ends its task,
  // so that the laser is under the control of the scan from then on.
  EXPECT_FALSE(Scanner.GetLaserEnabled());
  EXPECT_EQ(FSim.TaskState("LaserEnableTask"), 0);
  EXPECT_EQ(FSim.TaskState("Scan Task"), 3);
}

// A refused move keeps the position last reached, and its text keeps the reason.
TEST_F(Tovasel, AFailedMoveTellsItsRealReason) {
  struct Case {
    const char* Name;
    std::function<void(test::SimulatedDAQmx&)> Fault;
    std::function<bool(TTovaselScanner&)> Move;
    std::vector<std::string> Parts;
  } cases[] = {
      {"voltage beyond the outputs",
       nullptr,
       [](TTovaselScanner& s) { return s.GoToPos(aiX, 300e-6f); },
       {"Error on GoToPosOne: Error GotoPosOne: X Voltage exceeds maximum for this Axis (12.522 V > 10.000 "
        "V)"}},
      {"unknown axis",
       nullptr,
       [](TTovaselScanner& s) { return s.GoToPos(aiNone, 1e-6f); },
       {"Error on GoToPosOne: unknown Axis \"None\""}},
      {"the library refuses",
       [](test::SimulatedDAQmx& sim) { sim.InjectError("DAQmxCreateTask", -200220); },
       [](TTovaselScanner& s) { return s.GotoPos(2e-6f, 2e-6f, 0); },
       {"Error on GoToPos: Error GotoXYZ: ", "-200220"}},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from the same known position, which is the one that must still be reported
    // after the refused move.
    ASSERT_TRUE(Scanner.GotoPos(1e-6f, -1e-6f, 0.5e-6f)) << Scanner.LastError();
    // The first two cases need no fault and have an empty function, and calling an empty one would
    // throw.
    if (c.Fault) c.Fault(FSim);
    EXPECT_FALSE(c.Move(Scanner));
    EXPECT_THAT(Scanner.LastError(), StartsWith(c.Parts[0]));
    // Where there are two parts, the second is the library's own error number: the text must carry
    // the cause along with the step that failed.
    for (const std::string& part : c.Parts) EXPECT_THAT(Scanner.LastError(), HasSubstr(part));
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(Scanner.GetPos(x, y, z));
    EXPECT_NEAR(x, 1e-6, 1e-12);
    EXPECT_NEAR(y, -1e-6, 1e-12);
    EXPECT_NEAR(z, 0.5e-6, 1e-12);
    // The fault is removed before the next case, whose first move has to succeed.
    FSim.ClearFaults();
  }
  ASSERT_TRUE(Scanner.GoToPos(aiZ, 2e-6f));
  float z = 0;
  ASSERT_TRUE(Scanner.GetPos(aiZ, z));
  EXPECT_NEAR(z, 2e-6, 1e-12);
  // 2 um times the z calibration of 200000 gives 0.4 V.
  EXPECT_NEAR(FSim.AO("Dev1/ao2"), 0.4, 1e-6);
}

TEST_F(Tovasel, TheSecurityScanCopiesTheDriversErrorWhenItFails) {
  Connect();
  FSim.SetTimeScale(0.01);
  EXPECT_TRUE(Scanner.SecurityScan()) << Scanner.LastError();
  FSim.InjectError("DAQmxWaitUntilTaskDone", -200560);
  EXPECT_FALSE(Scanner.SecurityScan());
  EXPECT_THAT(Scanner.LastError(), StartsWith("Error Wait for end of Task: "));
}

// A galvo scanner whose moves are long: each holds the box driver's lock and the calibration it
// began with until the test lets it go.
class TSlowGalvo : public TTovaselScanner {
 public:
  // Only a reference to the hold is kept, so the hold has to live longer than the scanner. The
  // test declares it first for this reason.
  explicit TSlowGalvo(test::TUnitHold& AHold) : FHold(AHold) {}
  // The flag stays off until the scanner is connected, so no move made before that can get stuck
  // in the hold.
  bool HoldMoves = false;

 protected:
  bool DoGotoPos(float x, float y, float z) override {
    if (!HoldMoves) return TTovaselScanner::DoGotoPos(x, y, z);
    const auto lock = Driver().Hold();
    // The calibration is pinned before the wait begins. A change that arrives while the move is
    // held can then no longer reach it, and the base class's move below runs with the pinned one.
    const ni::TDVLSMScanner::TCalibrationPin pin(Driver());
    FHold.Enter();
    return TTovaselScanner::DoGotoPos(x, y, z);
  }

 private:
  test::TUnitHold& FHold;
};

// The output of a move to Um on an axis under a calibration.
double Volts(const ni::TScanCalibration& c, double Um, int Axis) {
  const double calib[] = {c.Calib.X, c.Calib.Y, c.Calib.Z};
  const double offset[] = {c.Offset.X, c.Offset.Y, c.Offset.Z};
  const int32_t factor[] = {c.XFactor, c.YFactor, c.ZFactor};
  // The factor is applied twice to the offset, so the offset keeps its sign and only the distance
  // is inverted. For 3 um, 20870 V per metre, offset 0.5 and factor -1 this is (0.06261 - 0.5) *
  // -1 = 0.43739 V.
  return (Um * 1e-6 * calib[Axis] + offset[Axis] * factor[Axis]) * factor[Axis];
}

// There is no scanner member here, because every case builds its own together with a new hold.
class GalvoOnTheGuiThread : public test::GalvoFixture {};

TEST_F(GalvoOnTheGuiThread, ACalibrationChangeDuringAMoveNeitherWaitsForItNorMixesIntoIt) {
  // This makes the test's thread the GUI thread, so a move returns at once and runs on the unit's
  // thread. Without it the held move would block the test itself.
  const test::TGuiThread gui;
  // The two ways a calibration changes: an objective's whole set, and one parameter.
  struct TCase {
    const char* Name;
    // The function changes the scanner and records the same change in the set that is handed over,
    // from which the expected voltages are worked out later.
    std::function<void(TTovaselScanner&, ni::TScanCalibration&)> Change;
  };
  const TCase cases[] = {
      {"an objective's calibration",
       [](TTovaselScanner& galvo, ni::TScanCalibration& next) {
         next.ObjectiveName = "40x oil";
         next.Calib = ni::T3DPoint{20870, 30000, 100000};
         next.Offset = ni::T3DPoint{0.5, -0.25, 0};
         next.XFactor = -1;
         galvo.SetNewCalibration(&next);
       }},
      {"a calibration parameter",
       [](TTovaselScanner& galvo, ni::TScanCalibration& next) {
         // Only x changes here, so the y and z outputs are expected to be the same before and
         // after.
         next.Calib.X = 20870;
         ASSERT_TRUE(galvo.ConfigParameter().SetFloatValue("Calib.X", 20870.0f));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The order matters: the hold is destroyed after the scanner that refers to it.
    test::TUnitHold hold;
    TSlowGalvo galvo(hold);
    galvo.SetScannerOptions({asUseZAxis});
    ASSERT_TRUE(galvo.Connect("Dev1")) << galvo.LastError();
    // This is a copy, taken while nothing is moving, and it stays as it is when the driver gets
    // its new calibration.
    const ni::TScanCalibration before = galvo.Driver().ScanCalibration();
    galvo.HoldMoves = true;

    ASSERT_TRUE(galvo.GotoPos(3e-6f, 4e-6f, 1e-6f));
    // Only after this has the move pinned its calibration and taken the lock. A change made
    // earlier might come before the move and prove nothing.
    hold.WaitEntered();
    ni::TScanCalibration next = before;
    c.Change(galvo, next);
    // The move is still waiting although the change has already returned, so the change did not
    // need the lock that the move is holding.
    EXPECT_TRUE(hold.Held()) << "the change waited for the move";
    EXPECT_EQ(galvo.ConfigParameter().GetFloatValue("Calib.X", 0), 20870.0f);
    // The parameter and the driver both show the new value while the old move is still under way,
    // so the move must be working from its pin and not from the driver's current set.
    EXPECT_EQ(galvo.Driver().ScanCalibration().Calib.X, 20870.0);

    // The outputs of the move to (3, 4, 1) um, every axis under the one calibration.
    const auto expectOutputs = [&](const ni::TScanCalibration& calibration, const char* which) {
      const struct {
        const char* Line;
        double Um;
      } axes[] = {{"Dev1/ao0", 3}, {"Dev1/ao1", 4}, {"Dev1/ao2", 1}};
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(FSim.AO(axes[axis].Line), Volts(calibration, axes[axis].Um, axis), 1e-6)
            << axes[axis].Line << ": " << which;
    };
    hold.Release();
    // The outputs are written on the unit's thread, so they can be compared only after that thread
    // has finished the move.
    galvo.WaitForUnit();
    // For the objective's case x must be at 3 um * 41740 = 0.12522 V here. A move that mixed in
    // the new set would show a different voltage on at least one axis.
    expectOutputs(before, "the held move keeps the calibration it began with");
    // The target is the same as before, so any difference in the outputs comes from the
    // calibration alone: with the objective, x goes from 0.12522 V to 0.43739 V.
    ASSERT_TRUE(galvo.GotoPos(3e-6f, 4e-6f, 1e-6f));
    galvo.WaitForUnit();
    expectOutputs(next, "the next move takes the new one");
  }
}

}  // namespace
}  // namespace vsk
