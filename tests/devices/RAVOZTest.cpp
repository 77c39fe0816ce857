// The galvo scan-box driver on the simulated library: connection, the box's lines, identity and
// clock, the calibration, the scan programs with the samples they put out, moves, and the run of a
// scan with its end.

#include "devices/RAVOZ.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "devices/RAVOZCurve.h"
#include "tests/devices/GalvoDriver.h"

namespace vsk::ni {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the galvo driver against the simulated DAQmx library: a test configures or disturbs the
// simulator through FSim, calls Driver, then compares the driver's answers with the tasks, writes,
// output voltages and digital lines the simulator recorded. The usual path is Connect, SetImage,
// InitMeasurement, StartScan, and then either StopScan or a wait for the scan's own end. That wait
// has two stages: FSim.WaitIdle lets the simulated library settle, and WaitForEndHandling lets the
// driver finish what the library reported. Messages of the fixture's first driver are collected in
// Log, so a test that needs to know what a single call logged clears Log first.
class Galvo : public test::GalvoFixture {
 protected:
  Galvo() {
    Driver = std::make_unique<TDVLSMScanner>();
    Driver->OnErrorMessage = [this](const std::string& line) { Log.Add(line); };
  }
  // Driver has to go before Log. Members are destroyed in reverse order of declaration, so without
  // this reset Log would die first, and a message sent while the driver shuts down would reach a
  // dead object through OnErrorMessage.
  ~Galvo() override { Driver.reset(); }

  // Returns void because ASSERT_TRUE needs that. A failed assertion leaves just this helper, not
  // the calling test, which then goes on with an unconnected driver.
  void Connect(bool withZ = true) {
    ASSERT_TRUE(Driver->Connect("Dev1", withZ)) << Driver->LastError();
    Driver->GetSupportText();  // learns the box's variant
  }
  // An XY image of `pixels` x `pixels` at 0.1 um per pixel from (-5, -5, 0) um, 1 us per pixel.
  void SetImage(int32_t pixels = 32, TTovMeasMode mode = mmImage) {
    // The settings below are overwritten on every call, but WithZAxis, the calibration, the
    // bidirectional settings and UseScanCorrection are left alone. A test that changes one of
    // those in a loop has to put it back itself.
    Driver->MeasMode = mode;
    Driver->ScanMode = smXY;
    Driver->PixX = Driver->PixY = pixels;
    Driver->PixZ = 3;
    Driver->PixelResolution = 0.1f;
    Driver->PixelStackResolution = 1.0f;
    Driver->StartPoint = T3DPoint{-5.0, -5.0, 0.0};
    Driver->NumFrames = 1;
    Driver->TimePerPixel = 1.0f;
  }
  // Counts the tasks held by the scan program alone. FSim.TaskCount also sees the three that
  // belong to the connection, so a cleared program gives 0 here and 3 there.
  int32_t TasksOfProgram() { return Driver->ScanPrg().Tasks.NumTasks(); }
  // A connected box running an endless 16 x 16 image.
  void StartEndlessScan() {
    Connect();
    SetImage(16);
    // Zero frames means no end. It must follow SetImage, which sets one frame.
    Driver->NumFrames = 0;
    ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
    ASSERT_TRUE(Driver->StartScan()) << Driver->LastError();
    ASSERT_TRUE(FSim.WaitIdle());
  }

  std::unique_ptr<TDVLSMScanner> Driver;
  test::LineLog Log;
};

// ---- calibration ----------------------------------------------------------------------------------

TEST_F(Galvo, DriverDefaultsGiveTheDerivedRanges) {
  // The derived values agree with 41740 V/m for the mirrors and 200000 V/m for Z: 2.0 V / 41740 is
  // the 47.916 µm of HighSpeedRange, 0.03 V / 41740 is the 0.7187 µm of MinimalScanWidth, and 35
  // µm of Z takes 7 V.
  const TScanCalibration& c = Driver->ScanCalibration();
  EXPECT_EQ(c.LimitedSize, 2.0);
  EXPECT_EQ(c.XFactor, 1);
  EXPECT_EQ(c.ZFactor, 1);
  EXPECT_EQ(c.MinimalDeltaVoltage, 0.03);
  EXPECT_NEAR(c.ScanRange.X, 118.11, 0.01);
  EXPECT_NEAR(c.ScanRange.Y, 118.11, 0.01);
  EXPECT_NEAR(c.ScanRange.Z, 35.0, 1e-9);
  EXPECT_NEAR(c.HighSpeedRange, 47.916, 0.001);
  EXPECT_NEAR(c.MinimalScanWidth, 0.7187, 0.0001);

  // The class's own defaults differ where the driver overwrites them; Assign copies everything.
  TScanCalibration plain;
  EXPECT_EQ(plain.LimitedSize, 2.8);
  EXPECT_EQ(plain.XFactor, -1);
  EXPECT_NEAR(plain.ScanRange.X, 118.11, 0.01);
  plain.ObjectiveName = "63x water";
  // With a zero factor there is nothing to divide by, so Recalc must leave ScanRange.Z at its
  // earlier 35 µm instead of producing infinity.
  plain.Calib.Z = 0;  // skipped by the recalculation
  plain.Recalc();
  EXPECT_NEAR(plain.ScanRange.Z, 35.0, 1e-9);
  TScanCalibration copy;
  copy.Assign(&plain);
  // A null source must leave the copy as it is; the name and the zero Z factor checked next come
  // from the first Assign.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.ObjectiveName, "63x water");
  EXPECT_EQ(copy.Calib.Z, 0.0);
}

// PosToVoltage returns the voltage before the axis factor is applied, so the offset has to be
// multiplied by that factor in advance. For X: 0.4174 V - 0.5 V = -0.0826 V, and times -1 this
// gives 0.0826 V, which is the mirrored -0.4174 V plus the untouched offset of 0.5 V.
TEST_F(Galvo, PositionsBecomeVoltagesWithMirroredAxesAndRawOffsets) {
  TScanCalibration& c = Driver->ScanCalibration();
  c.Offset = T3DPoint{0.5, -0.25, 1.0};
  c.XFactor = -1;
  const T3DPoint v = Driver->PosToVoltage(T3DPoint{10.0, 20.0, 5.0});
  EXPECT_NEAR(v.X, 10e-6 * 41740 - 0.5, 1e-12);
  EXPECT_NEAR(v.Y, 20e-6 * 41740 - 0.25, 1e-12);
  EXPECT_NEAR(v.Z, 5e-6 * 200000 + 1.0, 1e-12);
  // After the axis factor the offset stays the raw output offset.
  EXPECT_NEAR(v.X * c.XFactor, -10e-6 * 41740 + 0.5, 1e-12);
}

// The limit itself is allowed, so 10.0 V and -10.0 V pass. The axes are tested in the order X, Y,
// Z and the first failure decides the message: with Y at 11 V and Z at 12 V just Y is named.
TEST_F(Galvo, VoltageCheckNamesTheFirstAxisBeyondItsLimit) {
  struct Case {
    T3DPoint V;
    const char* Message;
  } cases[] = {
      {{10.0, -10.0, 10.0}, ""},
      {{10.001, 0, 0}, "X Voltage exceeds maximum for this Axis (10.001 V > 10.000 V)"},
      {{-10.5, 0, 0}, "X Voltage exceeds minimum for this Axis (-10.500 V < -10.000 V)"},
      {{0, 11, 12}, "Y Voltage exceeds maximum for this Axis (11.000 V > 10.000 V)"},
      {{0, -10.25, 0}, "Y Voltage exceeds minimum for this Axis (-10.250 V < -10.000 V)"},
      {{0, 0, 10.002}, "Z Voltage exceeds maximum for this Axis (10.002 V > 10.000 V)"},
      {{0, 0, -20}, "Z Voltage exceeds minimum for this Axis (-20.000 V < -10.000 V)"},
  };
  for (const Case& c : cases) {
    // Starts with old text to show that a passing check empties the message rather than leaving
    // what was there.
    std::string message = "stale";
    EXPECT_EQ(Driver->CheckVoltage(c.V, message), std::string(c.Message).empty()) << c.Message;
    EXPECT_EQ(message, c.Message);
  }
  // The sign survives the rounding to three decimals, so a tiny negative voltage reads as minus
  // zero.
  EXPECT_EQ(FormatVoltageOut(-0.0004), "-0.000 V");
}

// ---- connection -----------------------------------------------------------------------------------

TEST_F(Galvo, ConnectReservesTheDeviceWritesTheLinesAndLoadsTheClockChip) {
  Connect();
  EXPECT_TRUE(Driver->Connected());
  EXPECT_EQ(Driver->DevName(), "Dev1");
  EXPECT_TRUE(Driver->PLLAvail());
  EXPECT_EQ(FSim.TaskState("Calvarenti64 Block Task"), 2) << "reserved";
  EXPECT_EQ(FSim.TaskState("MeasSignal Task"), 5);
  EXPECT_EQ(FSim.TaskState("ErrorSignal Task"), 5);
  // The order of the lines in this channel list is the order of the values in every write to the
  // task. Changing it here would change the meaning of each vector that ControlLines is compared
  // with.
  EXPECT_EQ(FSim.Calls("DAQmxCreateDOChan \"MeasSignal Task\""),
            std::vector<std::string>{"DAQmxCreateDOChan \"MeasSignal Task\" \"/Dev1/port0/line10, "
                                     "/Dev1/port0/line24, /Dev1/port0/line26, /Dev1/port0/line25, "
                                     "/Dev1/port0/line16\" \"\" 0"});
  // Master, not TTL, divide by four: the defaults.
  EXPECT_EQ(ControlLines(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
  // The lines are written once, then the clock chip's reset line is pulsed.
  std::vector<std::vector<double>> writes;
  for (int64_t i = 0; i < FSim.WriteCount(); ++i)
    if (FSim.Write(i).Task == "MeasSignal Task") writes.push_back(FSim.Write(i).Values);
  // The last value belongs to line16, the chip's reset. The other four lines keep their levels
  // during the pulse because the whole group is written each time.
  EXPECT_EQ(writes, (std::vector<std::vector<double>>{{0, 1, 0, 0, 0}, {0, 1, 0, 0, 1}, {0, 1, 0, 0, 0}}));
  EXPECT_GE(FSim.BoxWriteCount(), 205) << "the chip's whole register table";
  EXPECT_TRUE(Log.Has("PLL available."));
  EXPECT_FALSE(Driver->UseIniFile());
}

// The expected vectors follow from the options. The first value is the run signal, the second is
// high when the external input is not TTL, the third is high for a slave, and the fourth is high
// for a slave that divides by four. As master the divider option therefore has no effect: {true,
// true, true, false} gives all zeros although Div4 is set.
TEST_F(Galvo, OptionsRewriteAllControlLinesAtOnce) {
  Connect();
  struct Case {
    bool Master, TTL, Div4, Run;
    std::vector<int32_t> Lines;
  } cases[] = {
      {true, false, true, false, {0, 1, 0, 0, 0}},   {false, false, true, false, {0, 1, 1, 1, 0}},
      {false, false, false, false, {0, 1, 1, 0, 0}}, {true, true, true, false, {0, 0, 0, 0, 0}},
      {false, true, true, true, {1, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    Driver->SetIsMaster(c.Master);
    Driver->SetExtIsTTL(c.TTL);
    Driver->SetExtDividebyFour(c.Div4);
    Driver->SetMeasRunSignal(c.Run);
    EXPECT_EQ(ControlLines(), c.Lines) << c.Master << c.TTL << c.Div4 << c.Run;
    EXPECT_EQ(Driver->MeasRunSignal(), c.Run);
  }
}

// Every refused connect leaves the driver disconnected (and no task behind), except a second
// connect to another device, which keeps the working connection.
TEST_F(Galvo, RefusedConnectsTellWhy) {
  struct Case {
    const char* Name;
    const char* Device;
    std::string Config;  // applied after a first connect to Dev1 when `Second`
    bool Second;
    bool Result;
    std::string Error;
    bool ConnectedAfter;
  } cases[] = {
      {"empty name", "", "", false, false, "No device found.", false},
      {"reserved elsewhere", "Dev1", "Reserved = port1/line0", false, false,
       "Already in use. (Started twice?)", false},
      {"device gone", "Dev1", "Present = no", false, false, "Error Create Keeper Channel: ", false},
      {"unknown device", "Dev7", "", false, false, "Error Create Keeper Channel: ", false},
      {"again the same", "Dev1", "", true, true, "", true},
      {"another while connected", "Dev2", "", true, false,
       "Can't connect to \"Dev2\" because already connected to \"Dev1\" disconnect first.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Config is inserted before the [Dev2] heading and so counts for Dev1. Where Second is set it
    // is left out, which lets the first connect succeed. Dev2 exists in every case, so a refused
    // connect to it comes from the connection already held and not from a missing device.
    FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\n" + (c.Second ? "" : c.Config) + "\n[Dev2]\n");
    Log.Clear();
    // A driver of its own for each case, destroyed at the end of the loop body, so that no
    // reservation reaches into the next configuration.
    auto driver = std::make_unique<TDVLSMScanner>();
    driver->OnErrorMessage = [this](const std::string& line) { Log.Add(line); };
    if (c.Second) {
      ASSERT_TRUE(driver->Connect("Dev1", true)) << driver->LastError();
    }
    EXPECT_EQ(driver->Connect(c.Device, true), c.Result);
    EXPECT_THAT(driver->LastError(), StartsWith(c.Error));
    EXPECT_EQ(driver->Connected(), c.ConnectedAfter);
    if (c.ConnectedAfter) {
      EXPECT_EQ(driver->DevName(), "Dev1");
      EXPECT_EQ(FSim.TaskState("Calvarenti64 Block Task"), 2);
      EXPECT_EQ(ControlLines(), (std::vector<int32_t>{0, 1, 0, 0, 0}));
    } else {
      // A connect that fails halfway must also take back the tasks it had already created, or the
      // device would stay reserved.
      EXPECT_EQ(FSim.TaskCount(), 0);
      EXPECT_EQ(driver->DevName(), "");
    }
    if (c.Result && c.Second) {
      EXPECT_TRUE(Log.Has("Already connected to Dev1"));
    }
  }
}

TEST_F(Galvo, WithoutTheLibraryConnectFailsWithTheMissingDriverText) {
  // The library is chosen by a free function and not per driver, so this replaces it for Driver
  // although Driver already exists.
  LoadNILibFrom(TNILibChoice{"/nonexistent/DAQmxSim.so", {}});
  ASSERT_FALSE(NILibLoaded());
  EXPECT_FALSE(Driver->Connect("Dev1", true));
  EXPECT_EQ(Driver->LastError(),
            "Error Get Device names:  National Instruments driver not found (/nonexistent/DAQmxSim.so)");
  EXPECT_FALSE(Driver->Connected());
  EXPECT_EQ(Driver->GetSupportText(), "  NI-DAQ Libraries not found.");
  // Here -1 stands for a sweep that could not be tried at all; a failing library call gives its
  // own error code instead.
  EXPECT_EQ(Driver->MakeSecurityScan(), -1);
  // Puts the simulated library back, because the choice is not undone when Driver is destroyed.
  LoadNILibFrom(TNILibChoice{test::SimulatedDAQmxPath(), {}});
}

// One busy answer is tolerated and the second makes the driver give up on the chip. The connection
// itself must still succeed, since the clock chip is reported as missing in the log and the
// support text but is no condition for connecting.
TEST_F(Galvo, ABusyClockChipLeavesTheConnectionWithoutIt) {
  struct Case {
    int BusyReads;
    bool Available;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.BusyReads);
    FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\nPLLBusyReads = " + std::to_string(c.BusyReads) +
                   "\n");
    Log.Clear();
    TDVLSMScanner driver;
    driver.OnErrorMessage = [this](const std::string& line) { Log.Add(line); };
    ASSERT_TRUE(driver.Connect("Dev1", false)) << driver.LastError();
    EXPECT_EQ(driver.PLLAvail(), c.Available);
    EXPECT_EQ(Log.Has("PLL seems to be busy for a long time"), !c.Available);
    EXPECT_EQ(Log.Has("PLL not available."), !c.Available);
    EXPECT_EQ(driver.GetSupportText().find("PLL not available") != std::string::npos, !c.Available);
  }
}

// ---- identity, error lines and clock --------------------------------------------------------------

TEST_F(Galvo, SupportTextShowsLibraryDeviceAndBox) {
  EXPECT_EQ(Driver->GetSupportText(), "NI-DAQ - 21.3.0\r\n  no Tovasel/Galvant connected.");
  // The value 0x21 comes out as "HW: 2.1" in the text below. It is set before Connect, whose call
  // of GetSupportText already reads the box.
  FSim.SetBoxRegister(2, 0x6B, 0x21);
  Connect();
  const std::string text = Driver->GetSupportText();
  EXPECT_THAT(text, StartsWith("NI-DAQ - 21.3.0\r\n  Tovasel HW: 2.1 Serial: 4660\r\n  PCIe-6363, 7435C4C4, "
                               "01A2B3C4\r\n  Si3412"));
  EXPECT_TRUE(Driver->Tovasel());
  EXPECT_EQ(text.find("Error flags"), std::string::npos);

  // The error part of the text is added just when a fault is present, so the same call without a
  // fault, checked above, must not contain it.
  FSim.SetLine("Dev1/port0/line8", 0);
  EXPECT_THAT(Driver->GetSupportText(), HasSubstr("\r\n  Error flags: Y1 Error"));
}

// Error lines as the box drives them: each tested group only where it applies, and every fault
// that is present in the result.
TEST_F(Galvo, ErrorLinesReportEveryFaultThatIsPresent) {
  // The faults add up as bits. X is 1, Y2 is 4 and Lock Lost is 16, as the smaller cases show; Y1,
  // PLL and Sync Lost share the remaining 42 of the 63. The active level differs by line: line9
  // and line23 report a fault when high, the other four when low.
  struct Case {
    const char* Name;
    int BoxType;
    bool Master;
    bool ExternalSync;
    std::vector<std::pair<const char*, int>> Levels;
    int32_t Result;
    const char* Text;
  } cases[] = {
      {"healthy", 1, true, true, {}, 0, ""},
      {"X and lock lost on a Tovasel master",
       1,
       true,
       true,
       {{"line7", 0}, {"line21", 0}},
       1 | 16,
       "X Error, Lock Lost"},
      {"the same on a Galvant", 0, true, true, {{"line7", 0}, {"line21", 0}}, 16, "Lock Lost"},
      {"slave ignores the clock lines", 1, false, true, {{"line9", 1}, {"line23", 1}}, 4, "Y2 Error"},
      {"no external sync", 1, true, false, {{"line22", 0}}, 0, ""},
      {"all six",
       1,
       true,
       true,
       {{"line7", 0}, {"line8", 0}, {"line9", 1}, {"line23", 1}, {"line22", 0}, {"line21", 0}},
       63,
       "X Error, Y1 Error, Y2 Error, PLL Error, Sync Lost, Lock Lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\nBoxType = " + std::to_string(c.BoxType) + "\n");
    TDVLSMScanner driver;
    ASSERT_TRUE(driver.Connect("Dev1", true));
    // Needed before the check: this call tells the driver which box it has, and the X line is
    // tested on a Tovasel but ignored on a Galvant.
    driver.GetSupportText();
    driver.SetIsMaster(c.Master);
    driver.ScanCalibration().ExternalSync = c.ExternalSync;
    // The levels are changed after the connect, so the driver meets the faults on a box that
    // connected in good health.
    for (const auto& [line, level] : c.Levels)
      FSim.SetLine(("Dev1/port0/" + std::string(line)).c_str(), level);
    EXPECT_EQ(driver.CheckHWErrorStatus(), c.Result);
    EXPECT_EQ(driver.LastError(), c.Text);
  }
}

TEST_F(Galvo, ErrorLinesThatCannotBeReadAreReported) {
  Connect();
  FSim.InjectError("DAQmxReadDigitalLines", -200277);
  Driver->SetMeasRunSignal(true);
  // 64 lies outside the six fault bits, whose sum is at most 63, so a failed read can't be
  // mistaken for a reported fault.
  EXPECT_EQ(Driver->CheckHWErrorStatus(), 64);
  EXPECT_THAT(Driver->LastError(), StartsWith("Error read error bits: "));
  // With the error lines unreadable the driver takes back the run signal set above but keeps the
  // connection, because the device is still there.
  EXPECT_FALSE(Driver->MeasRunSignal());
  EXPECT_TRUE(Driver->Connected());

  // A device that has gone disconnects the driver.
  ASSERT_EQ(FSim.Set("Dev1", "Present", "no"), 0);
  // The same failing check on a device that is gone gives -1 and ends the connection, which must
  // release all its tasks as well.
  EXPECT_EQ(Driver->CheckHWErrorStatus(), -1);
  EXPECT_FALSE(Driver->Connected());
  EXPECT_EQ(FSim.TaskCount(), 0);
}

// The numbers fit a 320 MHz source and an even divider rounded up, so the frequency reached is not
// above the wish. For 15 MHz, 320 / 15 is 21.3, the next even divider is 22, and 320 / 22 is
// 14.545454 MHz. The second output has 16 as its smallest divider here, which holds it at 20 MHz
// while the first one runs at 40 MHz.
TEST_F(Galvo, ClockFrequencyTakesAnEvenDividerAndKeepsTheSecondOutputAt20MHz) {
  Connect();
  struct Case {
    int32_t Wish, Reached, First, Second;
  } cases[] = {
      {20000000, 20000000, 16, 16},
      {15000000, 14545454, 22, 22},
      {50000000, 40000000, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Wish);
    // SetPLLFrequency takes its argument by reference and replaces the wish with the frequency
    // reached, so it needs a copy of the constant case.
    int32_t f = c.Wish;
    EXPECT_TRUE(Driver->SetPLLFrequency(f));
    EXPECT_EQ(f, c.Reached);
    // The register holds half the divider minus one: 22 is stored as 10, 16 as 7.
    EXPECT_EQ(FSim.BoxRegister(2, 0x53), c.First / 2 - 1);
    EXPECT_EQ(FSim.BoxRegister(2, 0x50), c.Second / 2 - 1);
  }
}

// ---- debug settings file --------------------------------------------------------------------------

TEST_F(Galvo, DebugSettingsAreReadFromTheDataFolderOnly) {
  test::TempFolder logs, work;
  // Section and key names are found without regard to case: "[files]" and "writelogfile" work
  // here, "[Files]" in the curve dump test. The learn path names a folder that does not exist,
  // which is what switches that output off below.
  const std::string ini = std::string("[files]\nwritelogfile=1\nLogFilePath=") + logs.Path().string() +
                          "\nWriteLearnFile=1\nLearnFilePath=" + (logs.Path() / "missing").string() + "\n";
  // In the working folder it is never looked for.
  std::ofstream(work / kGalvoDebugIniName) << ini;
  // The working folder belongs to the whole process, so it is remembered here and restored after
  // the second connect. Otherwise later tests would run in a temporary folder that is about to be
  // deleted.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(work.Path().c_str()), 0);
  Connect();
  EXPECT_FALSE(Driver->UseIniFile());
  Driver->Disconnect();

  // The copy in the working folder is still there during this connect; the settings take effect
  // now because the file also lies in the data folder.
  std::ofstream(FData / kGalvoDebugIniName) << ini;
  Connect();
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_TRUE(Driver->UseIniFile());
  EXPECT_TRUE(Log.Has("Found Scanner_Galvant_Debug.ini - writing extended logs."));
  EXPECT_TRUE(Debug.Has("Use inifile: WriteLog: TRUE Path: " + logs.Path().string()));
  EXPECT_TRUE(Driver->WriteLogFile());
  EXPECT_FALSE(Driver->WriteLearnFile()) << "a folder that cannot be written switches it off";
  // Taken before Disconnect, which ends the logging; the file is read afterwards, when nothing
  // more is written to it.
  const std::string logFile = Driver->LogFileName();
  EXPECT_THAT(std::filesystem::path(logFile).filename().string(), StartsWith("Log_"));
  Driver->Disconnect();
  EXPECT_FALSE(Driver->WriteLogFile());
  EXPECT_THAT(test::ReadFileText(logFile), HasSubstr("Tovasel/Galvant: Connect to Dev1\r\n"));
}

// ---- scan programs --------------------------------------------------------------------------------

TEST_F(Galvo, DwellTimeKeepsToTheSampleRateAndTheLineFrequency) {
  // The dwell time is a whole number of 20 MHz ticks, and Factor is that number. The line
  // frequency is 1 / (Points * dwell): for 512 points, 18 ticks give 2170 Hz, above the 2100 Hz
  // allowed, while 19 ticks give 2056 Hz. With the 800 Hz limit of the wide scan, 24 ticks give
  // 814 Hz and 25 give 781 Hz.
  struct Case {
    int32_t Points;
    double AxisMaxFreq, Wish, Dwell;
    int32_t Factor;
    float VoltageWidth;
  } cases[] = {
      {1024, 2100, 1e-6, 1e-6, 20, 1.0f},
      {1024, 2100, 0.1e-6, 0.5e-6, 10, 1.0f},   // minimum factor 4 (5 MHz), then the 2 MHz cap
      {1024, 2100, 0.5e-6, 0.5e-6, 10, 1.0f},   // 1953 Hz is allowed
      {512, 2100, 0.5e-6, 0.95e-6, 19, 1.0f},   // 3906 Hz is not: the factor grows to 19
      {1024, 2100, 0.5e-6, 1.25e-6, 25, 2.5f},  // wider than LimitedSize: 800 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Points);
    TScanPrg p;
    p.BaseClock = 20e6;
    p.LinePoints = c.Points / 2;
    // The subtraction keeps the sum at Points, for odd numbers too. Turnaround points count
    // towards the line time just as the image points do.
    p.NotLinePoints = c.Points - c.Points / 2;
    p.AxisMaxFreq = c.AxisMaxFreq;
    p.ScanVoltage = {0.0f, 0.0f, c.VoltageWidth, 1.0f};
    EXPECT_NEAR(Driver->FindMinimalDwellTime(p, c.Wish), c.Dwell, 1e-12);
    EXPECT_EQ(p.SampFactor, c.Factor);
    EXPECT_NEAR(p.SampRate, 20e6 / c.Factor, 1e-6);
  }
  // A limit that no dwell time meets ends the search instead of running it for ever.
  TScanPrg p;
  p.BaseClock = 20e6;
  p.LinePoints = 500;
  p.NotLinePoints = 500;
  // No finite dwell time brings the line frequency down to 0 Hz, so the search needs its own end
  // and returns 0.
  p.AxisMaxFreq = 0;
  EXPECT_EQ(Driver->FindMinimalDwellTime(p, 1e-6), 0.0);
  // Without any points the line has no duration, so its frequency can't be formed; this must come
  // back as 0 with a log entry and not as a division by zero.
  p.LinePoints = p.NotLinePoints = 0;
  EXPECT_EQ(Driver->FindMinimalDwellTime(p, 1e-6), 0.0);
  EXPECT_TRUE(Log.Has("error cycle time is 0"));
}

TEST_F(Galvo, AnImageProgramPutsOutTheCurveWithItsAxisDirections) {
  Connect();
  // An odd count shows that the rounding happens before anything is derived from it: the right
  // edge below is -5 + 256 * 0.1 = 20.6 µm, not 20.5 µm.
  SetImage(255);
  Driver->ScanCalibration().YFactor = -1;
  // With the external sync off, the program is clocked by the device's own 20 MHz time base, which
  // BaseSource shows below.
  Driver->ScanCalibration().ExternalSync = false;
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  EXPECT_EQ(Driver->PixX, 256) << "odd pixel counts are made even";
  EXPECT_EQ(Driver->PixY, 256);
  TScanPrg& p = Driver->ScanPrg();
  EXPECT_EQ(p.Pix.X, 256);
  EXPECT_EQ(p.ScanChannels, "Dev1/ao0, Dev1/ao1");
  EXPECT_EQ(p.StaticAxis, "Dev1/ao2");
  EXPECT_EQ(p.ReadChannel, "Dev1/ai0");
  EXPECT_EQ(p.BaseSource, "20MHzTimeBase");
  EXPECT_EQ(p.SampFactor, 20);
  EXPECT_NEAR(p.ScanVoltage.Left, -5e-6 * 41740, 1e-6);
  EXPECT_NEAR(p.ScanVoltage.Right, (-5 + 25.6) * 1e-6 * 41740, 1e-5);
  EXPECT_TRUE(Driver->IsProgrammed());
  EXPECT_FALSE(Driver->IsRunning());
  EXPECT_EQ(FSim.TaskState("Scan Task"), 3);
  EXPECT_TRUE(Log.Has("Perform scan correction"));
  EXPECT_TRUE(Log.Has("After Optimize: LinePoints: 256 should be 256"));

  // The outputs got the curve with the Y axis mirrored, starting where the beam was moved to.
  const test::TRecordedWrite curve = FSim.LastWriteTo("Scan Task");
  ASSERT_EQ(curve.NumChannels, 2);
  for (int64_t k : {int64_t{0}, int64_t{777}, curve.SampsPerChan / 2}) {
    // The write may hold more samples than one pass of the curve, so the index wraps at the
    // array's length.
    const size_t i = static_cast<size_t>(k) % p.GenArray.size();
    EXPECT_EQ(curve.At(0, k), p.GenArray[i].X) << k;
    // GenArray holds the curve before the axis factors; the sign of YFactor enters when the
    // samples are written. The comparison is exact because a change of sign loses no digits.
    EXPECT_EQ(curve.At(1, k), -p.GenArray[i].Y) << k;
  }
  // RealGenArray is compared with the outputs as it stands, without a sign change in the test,
  // unlike GenArray above. The beam has to wait at the first sample so that the start of the scan
  // makes no jump.
  EXPECT_NEAR(FSim.AO("Dev1/ao0"), p.RealGenArray[0].X, 1e-9);
  EXPECT_NEAR(FSim.AO("Dev1/ao1"), p.RealGenArray[0].Y, 1e-9);
  EXPECT_NEAR(FSim.AO("Dev1/ao2"), 0.0, 1e-9);
  // No dump file without a folder for it.
  EXPECT_FALSE(Debug.HasPrefix("Write To File"));

  // The same image again skips the curve and the learning scan.
  Log.Clear();
  // Nothing was changed since the last call, so the program is reused, yet its task must still be
  // committed and ready to start.
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  EXPECT_TRUE(Log.Has("SameScan = True"));
  EXPECT_FALSE(Log.Has("Perform scan correction"));
  EXPECT_EQ(FSim.TaskState("Scan Task"), 3);
}

TEST_F(Galvo, TheCurveDumpGoesOnlyIntoTheConfiguredFolder) {
  test::TempFolder dumps;
  // Just the path is given, with no WriteLearnFile key, and that is enough for the dump to be
  // written.
  std::ofstream(FData / kGalvoDebugIniName) << "[Files]\nLearnFilePath=" << dumps.Path().string() << "\n";
  Connect();
  SetImage(16);
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dumps.Path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0].filename().string(), StartsWith("Data_"));
  EXPECT_THAT(files[0].filename().string(), ::testing::EndsWith("_GenArr.txt"));
  const std::string text = test::ReadFileText(files[0]);
  // Index, fast and slow value with eight decimals, tab-separated.
  EXPECT_THAT(text, ::testing::MatchesRegex("0\t-?[0-9]+\\.[0-9]{8}\t-?[0-9]+\\.[0-9]{8}\r\n1\t(.|\r|\n)*"));
  const TScanPrg& p = Driver->ScanPrg();
  double fast = 0, slow = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "0\t%lf\t%lf", &fast, &slow), 2);
  // The text is rounded to eight decimals, an error of at most 5e-9, so 1e-7 leaves room for it.
  EXPECT_NEAR(fast, p.GenArray[0].X, 1e-7);
  EXPECT_NEAR(slow, p.GenArray[0].Y, 1e-7);
  // The index starts again at 0 after the separator, so the dump holds two separate lists.
  EXPECT_THAT(text, HasSubstr("\r\n#### CUT OUT ####\r\n0\t"));
}

// Programs that cannot be made say why; a program that failed is never taken as unchanged.
TEST_F(Galvo, RefusedProgramsTellWhy) {
  // The turnaround case shows why the image edges alone are not enough: with no offset, 236 µm
  // plus a width of 3.2 µm ends at 9.984 V, still within the limit, and it is the curve's path
  // beyond the image that passes 10 V. In the "too small" case 32 pixels of 0.1 µm give 3.2 µm
  // against a minimum of 5 µm.
  struct Case {
    const char* Name;
    std::function<void(TDVLSMScanner&)> Set;
    std::string Error;
  } cases[] = {
      {"XZ without the Z axis", [](TDVLSMScanner& d) { d.ScanMode = smXZ, d.WithZAxis = false; },
       "No ZAxis Available."},
      {"stack in the XZ plane", [](TDVLSMScanner& d) { d.MeasMode = mmStack, d.ScanMode = smXZ; },
       "Scan mode is illegal. For fast z-scan, scan mode has to be XY."},
      {"unknown plane", [](TDVLSMScanner& d) { d.ScanMode = static_cast<TTovScanMode>(3); },
       "Unknown ScanMode 3"},
      {"too small", [](TDVLSMScanner& d) { d.ScanCalibration().MinScanSize = 5.0; },
       "Scansize is too small 3.200 µm minimum: 5.000 µm"},
      {"start beyond the outputs", [](TDVLSMScanner& d) { d.ScanCalibration().Offset.X = 10.25; },
       "Startpoint out of range: X Voltage exceeds maximum for this Axis ("},
      {"lowest line beyond the outputs", [](TDVLSMScanner& d) { d.ScanCalibration().Offset.Y = -9.9; },
       "Startpoint out of range: Y Voltage exceeds minimum for this Axis ("},
      {"turnaround beyond the outputs", [](TDVLSMScanner& d) { d.StartPoint.X = 236.0; },
       "Endpoint out of range: X Voltage exceeds maximum for this Axis ("},
      {"unknown mode", [](TDVLSMScanner& d) { d.MeasMode = static_cast<TTovMeasMode>(7); },
       "Unknown measurement mode: 7"},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Driver->StopScan();
    SetImage(32);
    Driver->WithZAxis = true;
    // The cases change the calibration and WithZAxis, which SetImage does not reset. The class's
    // own defaults mirror X, so the factors are set back to 1 afterwards, as the driver has them.
    Driver->ScanCalibration() = TScanCalibration();
    Driver->ScanCalibration().XFactor = Driver->ScanCalibration().ZFactor = 1;
    c.Set(*Driver);
    // The second attempt has the same settings as the first. If the failed program were remembered
    // as the current one, it would pass as an unchanged scan and be accepted.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(Driver->InitMeasurement());
      EXPECT_THAT(Driver->LastError(), StartsWith(c.Error));
      EXPECT_FALSE(Driver->IsProgrammed());
    }
    // Refusal must leave no half-built set of tasks behind, whichever step found the problem.
    EXPECT_EQ(TasksOfProgram(), 0);
  }
  Driver->Disconnect();
  EXPECT_FALSE(Driver->InitMeasurement());
  EXPECT_EQ(Driver->LastError(), "Device not connected.");
}

TEST_F(Galvo, PlanesUseTheirOwnChannelsAndRestingAxis) {
  struct Case {
    TTovScanMode Plane;
    bool WithZ;
    const char* Channels;
    const char* Static;
    const char* Read;
  } cases[] = {
      {smXY, true, "Dev1/ao0, Dev1/ao1", "Dev1/ao2", "Dev1/ai0"},
      {smXY, false, "Dev1/ao0, Dev1/ao1", "", "Dev1/ai0"},
      {smXZ, true, "Dev1/ao0, Dev1/ao2", "Dev1/ao1", "Dev1/ai0"},
      {smYZ, true, "Dev1/ao1, Dev1/ao2", "Dev1/ao0", "Dev1/ai4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Channels);
    // Whether Z is used is decided at the connect, so each case gets a new driver. The assignment
    // destroys the old one first, which frees the device before Connect. The new driver has no
    // message handler, so nothing arrives in Log.
    Driver = std::make_unique<TDVLSMScanner>();
    Connect(c.WithZ);
    SetImage(32);
    Driver->ScanMode = c.Plane;
    Driver->StartPoint = T3DPoint{-1.0, -2.0, -3.0};
    ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
    const TScanPrg& p = Driver->ScanPrg();
    EXPECT_EQ(p.ScanChannels, c.Channels);
    EXPECT_EQ(p.StaticAxis, c.Static);
    EXPECT_EQ(p.ReadChannel, c.Read);
    EXPECT_EQ(FSim.LastWriteTo("Scan Task").Channels, c.Channels);
    // The resting axis stands at the start point's coordinate on it.
    const char* rest = c.Plane == smXZ ? "Dev1/ao1" : c.Plane == smYZ ? "Dev1/ao0" : "Dev1/ao2";
    // At the start point (-1, -2, -3) µm this is -0.08348 V for a resting Y, -0.04174 V for a
    // resting X and -0.6 V for a resting Z. Different coordinates keep a mixed-up axis from
    // passing.
    const double expected = c.Plane == smXZ   ? -2e-6 * 41740
                            : c.Plane == smYZ ? -1e-6 * 41740
                                              : -3e-6 * 200000;
    // Without the Z axis there is no resting output to look at; the empty StaticAxis above covers
    // that case.
    if (c.WithZ) {
      EXPECT_NEAR(FSim.AO(rest), expected, 1e-6);
    }
  }
}

TEST_F(Galvo, AStackPutsOutThreeAxesFromItsFirstPlane) {
  Connect();
  SetImage(16, mmStack);
  Driver->PixZ = 3;
  Driver->StartPoint.Z = 2.0;
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  const TScanPrg& p = Driver->ScanPrg();
  EXPECT_EQ(p.ScanChannels, "Dev1/ao0, Dev1/ao1, Dev1/ao2");
  EXPECT_EQ(p.StaticAxis, "");
  // Three planes 1 µm apart span two steps, so the stack reaches from 2 µm to 4 µm, not to 5 µm.
  // At 0.2 V per µm the last plane lies at 0.8 V and the first at 0.4 V.
  EXPECT_NEAR(p.StackRange.cx, 2.0, 1e-6);
  EXPECT_NEAR(p.StackRange.cy, 4.0, 1e-6);
  EXPECT_NEAR(p.StackVoltage.cy, 4e-6 * 200000, 1e-6);
  const test::TRecordedWrite curve = FSim.LastWriteTo("Scan Task");
  ASSERT_EQ(curve.NumChannels, 3);
  EXPECT_EQ(curve.At(2, 0), p.GenArray3D[0].Z);
  // Plane 3 of 3 begins two thirds into the curve.
  EXPECT_NEAR(curve.At(2, curve.SampsPerChan / 3 * 2), 4e-6 * 200000, 1e-6);
  // Z already waits at the first plane, as X and Y wait at the first sample of an image.
  EXPECT_NEAR(FSim.AO("Dev1/ao2"), 2e-6 * 200000, 1e-6);
}

// Scans slower than 200 us per pixel and YZ images skip the learning scan and keep it off.
TEST_F(Galvo, SlowAndYZScansSkipTheScanCorrection) {
  Connect();
  struct Case {
    TTovScanMode Plane;
    float Dwell;
    bool Learns;
  } cases[] = {{smXY, 200.0f, true}, {smXY, 200.5f, false}, {smYZ, 1.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Dwell);
    Log.Clear();
    SetImage(16);
    Driver->ScanMode = c.Plane;
    Driver->TimePerPixel = c.Dwell;
    // Set again for each case because InitMeasurement switches it off when it skips the learning
    // scan. The limit is inclusive: 200 µs still learns, 200.5 µs does not.
    Driver->UseScanCorrection = true;
    ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
    EXPECT_EQ(Log.Has("Perform scan correction"), c.Learns);
    EXPECT_EQ(Log.Has("Skip scan correction"), !c.Learns);
    EXPECT_EQ(Driver->UseScanCorrection, c.Learns);
  }
}

TEST_F(Galvo, TheBidirectionalOffsetShiftsOnlyWhatIsPutOut) {
  Connect();
  SetImage(16);
  Driver->IsBidirectional = true;
  Driver->BidirectionalOffset = 3;
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  const TScanPrg& p = Driver->ScanPrg();
  ASSERT_EQ(p.RealTrigger.LowTicks.size(), p.Trigger.LowTicks.size());
  // Forward and return lines are shifted in opposite directions, so each pair keeps its total
  // length: +3 on even entries, -3 on odd ones. Trigger stays unshifted and RealTrigger carries
  // the offset. The last entry is left out of the comparison.
  for (size_t i = 0; i + 1 < p.Trigger.LowTicks.size(); ++i)
    EXPECT_EQ(p.RealTrigger.LowTicks[i], p.Trigger.LowTicks[i] + (i % 2 == 0 ? 3 : -3)) << i;
  EXPECT_EQ(p.RealTrigger.HighTicks, p.Trigger.HighTicks);
  EXPECT_TRUE(Log.Has("Using bidirectional offset [px]: 3"));
}

TEST_F(Galvo, ALineProgramHasItsOwnFrameGate) {
  Connect();
  SetImage(64, mmLine);
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  const TScanPrg& p = Driver->ScanPrg();
  EXPECT_EQ(p.MeasMode, mmLine);
  // A line has no slow axis: the 64 rows of SetImage become 2, top and bottom get the same
  // voltage, and the single frame asked for becomes 0, the value that the endless scans use.
  EXPECT_EQ(p.Pix.Y, 2);
  EXPECT_EQ(p.Frames, 0);
  EXPECT_EQ(p.ScanVoltage.Top, p.ScanVoltage.Bottom);
  EXPECT_EQ(FSim.TaskState("Frame Line Task"), 4);
  EXPECT_TRUE(Log.Has("Create Frame Trigger 2 ..."));
  EXPECT_FALSE(Log.HasPrefix("After Optimize"));  // one learning pass, no correction passes
  EXPECT_TRUE(Log.HasPrefix("ScanFreq: "));
}

// ---- run control ----------------------------------------------------------------------------------

TEST_F(Galvo, AFiniteScanEndsByItselfAndLeavesNoTask) {
  Connect();
  SetImage(16);
  // Nothing has been prepared yet, so the start must be refused before any task or line is
  // touched.
  EXPECT_FALSE(Driver->StartScan());
  EXPECT_EQ(Driver->LastError(), "Scan not programmed, abort.");
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  ASSERT_TRUE(Driver->StartScan()) << Driver->LastError();
  ASSERT_TRUE(FSim.WaitIdle());
  // The library being idle is not enough: the driver finishes the end of a scan outside the
  // library's call-back, so the line and the tasks may be checked after this wait and not before.
  ASSERT_TRUE(Driver->WaitForEndHandling(10));
  EXPECT_FALSE(Driver->IsRunning());
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
  EXPECT_EQ(TasksOfProgram(), 0);
  EXPECT_EQ(FSim.TaskCount(), 3) << "only the keeper and the two line tasks";
  // The program's data outlives its tasks here. InitMeasurement must therefore not take an
  // unchanged scan as ready when the tasks are gone, which the second call below confirms.
  EXPECT_TRUE(Driver->IsProgrammed()) << "until the next removal";
  // The next scan is prepared anew.
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  EXPECT_EQ(FSim.TaskState("Scan Task"), 3);
}

TEST_F(Galvo, AnEndlessScanRunsUntilStopped) {
  StartEndlessScan();
  // With no end to handle the wait must return true at once and leave the scan running.
  ASSERT_TRUE(Driver->WaitForEndHandling(10));
  EXPECT_TRUE(Driver->IsRunning());
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 1);
  EXPECT_FALSE(Driver->StartScan());
  EXPECT_EQ(Driver->LastError(), "Scan already running.");
  EXPECT_FALSE(Driver->InitMeasurement());
  EXPECT_EQ(Driver->LastError(), "Scan already running.");
  // Read before StopScan, which empties the list; the log names the number of tasks that were
  // there.
  const int32_t n = TasksOfProgram();
  Log.Clear();
  EXPECT_TRUE(Driver->StopScan());
  EXPECT_TRUE(Log.Has("Stop all Tasks " + std::to_string(n) + " ..."));
  EXPECT_FALSE(Driver->IsRunning());
  EXPECT_FALSE(Driver->IsProgrammed());
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
  EXPECT_EQ(FSim.TaskCount(), 3);
  // Nothing left to stop: nothing logged.
  Log.Clear();
  // Stopping twice is allowed and reports success, so callers need not ask first whether a scan
  // runs.
  EXPECT_TRUE(Driver->StopScan());
  EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(Galvo, AFailedStartLeavesTheLineLowAndNoHandler) {
  Connect();
  SetImage(16);
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  // Injected after InitMeasurement because committing the tasks goes through the same library call
  // and would fail first.
  FSim.InjectError("DAQmxTaskControl", -200284);
  EXPECT_FALSE(Driver->StartScan());
  EXPECT_THAT(Driver->LastError(), StartsWith("Error starting scan: "));
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
  // A handler left behind by the failed start could report the end of a scan that never ran.
  EXPECT_FALSE(static_cast<bool>(Driver->ScanPrg().Tasks.OnTaskDone()));
}

// A device fault that ends the scan task ends the scan like its regular end.
TEST_F(Galvo, ATaskThatFailsEndsTheScan) {
  StartEndlessScan();
  // The failing task is the line gate and not the scan task: an error in one of the accompanying
  // tasks has to end the whole scan as well.
  ASSERT_EQ(FSim.FailTask("Line Task", -200621), 0);
  ASSERT_TRUE(FSim.WaitIdle());
  ASSERT_TRUE(Driver->WaitForEndHandling(10));
  EXPECT_FALSE(Driver->IsRunning());
  EXPECT_EQ(TasksOfProgram(), 0);
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
}

// The end of a scan is reported on the library's thread while the GUI thread clears the tasks (or
// stops, or starts the next scan): no lock is ever taken in two orders, no task is cleared inside
// its own call-back, and an end that comes late never ends the next scan.
TEST_F(Galvo, TheEndOfAScanRacesAClearOfTheTasks) {
  Connect();
  SetImage(16);
  Driver->NumFrames = 0;
  std::atomic<bool> finished{false};
  // Two threads blocking each other would hang the test for ever, and a blocked thread can't be
  // stopped from outside. The watchdog ends the process instead, unless all rounds are done within
  // 120 seconds.
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!finished && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!finished) {
      std::fprintf(stderr, "the end handler and the clear deadlocked\n");
      std::abort();
    }
  });
  for (int round = 0; round < 240; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
    ASSERT_TRUE(Driver->StartScan()) << Driver->LastError();
    // The device thread is created first and spins on this flag, so the time needed to start a
    // thread does not count towards the lag.
    std::atomic<bool> go{false};
    std::thread device([&] {
      while (!go) std::this_thread::yield();
      FSim.FailTask(round % 2 == 0 ? "Scan Task" : "Line Task", -200621);
    });
    go = true;
    // The clear comes a little before, with or a little after the fault, round by round.
    const auto lag = std::chrono::microseconds((round / 3) % 10 * 40);
    // Spins instead of sleeping, since a sleep may overshoot by more than the 40 µs between two
    // lags. The lag runs from 0 to 360 µs: in round 17, 17 / 3 is 5 and the lag is 200 µs.
    for (const auto until = std::chrono::steady_clock::now() + lag;
         std::chrono::steady_clock::now() < until;) {
    }
    // Variant and lag together repeat after 30 rounds, so 240 rounds go through every pair of them
    // eight times. Variant 2 clears nothing and leaves the end to the fault.
    const int variant = round % 3;
    if (variant == 0)
      Driver->ClearAllTasks();
    else if (variant == 1)
      Driver->StopScan();
    else
      Driver->IsRunning();
    // The fault is given by task name, and the next scan uses the same names. Without this join a
    // late call could hit the new scan and end it rightly, which would look like the error the
    // test is after.
    device.join();
    if (variant == 2) {
      // The fault ended the scan by itself.
      ASSERT_TRUE(FSim.WaitIdle());
      ASSERT_TRUE(Driver->WaitForEndHandling(10));
      EXPECT_FALSE(Driver->IsRunning());
      EXPECT_EQ(TasksOfProgram(), 0);
      EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
    }
    // The next scan starts at once, whatever end of the last one is still under way, and runs on.
    ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
    ASSERT_TRUE(Driver->StartScan()) << Driver->LastError();
    ASSERT_TRUE(FSim.WaitIdle());
    ASSERT_TRUE(Driver->WaitForEndHandling(10));
    // A late end of the previous scan would show here: it would have dropped the run signal, the
    // line or the tasks of the scan just started.
    EXPECT_TRUE(Driver->IsRunning());
    EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 1);
    EXPECT_EQ(FSim.TaskState("Scan Task"), 5);
    Driver->StopScan();
    EXPECT_EQ(TasksOfProgram(), 0);
    EXPECT_EQ(FSim.TaskCount(), 3);
  }
  finished = true;
  watchdog.join();
}

// The end of a scan is handed over without the driver lock: a done call-back never waits for a
// thread that holds it (as one that clears the tasks does, which the library may make wait for the
// call-back in turn).
TEST_F(Galvo, TheDoneCallBackNeverWaitsForTheDriverLock) {
  StartEndlessScan();
  // Guards inside and release, which the holder thread and the test thread share. It is the test's
  // own lock and has nothing to do with the driver's.
  std::mutex lock;
  std::condition_variable changed;
  bool inside = false, release = false;
  // The driver logs this line while it holds its lock; the log sink keeps it there.
  Driver->OnErrorMessage = [&](const std::string& line) {
    // Other messages return before the captured locals are touched. This matters because Driver
    // lives in the fixture and is destroyed after those locals.
    if (line.rfind("Error read error bits: ", 0) != 0) return;
    std::unique_lock<std::mutex> guard(lock);
    inside = true;
    changed.notify_all();
    // Waiting inside the message handler keeps the calling driver method, and so the driver's
    // lock, in place until release is set. The time limit keeps a failed test from hanging.
    changed.wait_for(guard, std::chrono::minutes(10), [&] { return release; });
  };
  // Makes the read in CheckHWErrorStatus fail, which is what produces the message the handler
  // waits for.
  FSim.InjectError("DAQmxReadDigitalLines", -200277);
  std::thread holder([&] { Driver->CheckHWErrorStatus(); });
  {
    std::unique_lock<std::mutex> guard(lock);
    // The fault may come only once the holder thread is known to be inside the handler, or the
    // call-back could run before the lock is taken and prove nothing.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(10), [&] { return inside; }));
  }
  ASSERT_EQ(FSim.FailTask("Scan Task", -200621), 0);
  // The lock is still held at this point, so the library can become idle within 3 seconds only if
  // the call-back returned without it.
  EXPECT_TRUE(FSim.WaitIdle(3.0)) << "the done call-back waited for the driver lock";
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
    changed.notify_all();
  }
  // Joined before the wait for the end handling, so the lock has been given back when the driver
  // cleans up after the scan.
  holder.join();
  ASSERT_TRUE(Driver->WaitForEndHandling(10));
  EXPECT_FALSE(Driver->IsRunning());
  EXPECT_EQ(TasksOfProgram(), 0);
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0);
}

// ---- moves ----------------------------------------------------------------------------------------

// Moves that are refused leave every output where it was.
TEST_F(Galvo, RefusedMovesTellWhyAndMoveNothing) {
  // The voltages in the messages follow from the factors: 251.557 µm * 0.04174 V is 10.500 V, -51
  // µm * 0.2 V is -10.200 V and 300 µm gives 12.522 V. An axis name may be in lower case and is
  // reported in upper case.
  struct Case {
    const char* Name;
    bool WithZ;
    bool Scanning;
    TTovScanMode Plane;
    std::function<bool(TDVLSMScanner&)> Move;
    std::string Error;
  } cases[] = {
      {"X beyond 10 V", true, false, smXY,
       [](TDVLSMScanner& d) {
         return d.GotoPos(T3DPoint{251.557, 0, 0});
       },
       "Error GotoPos: X Voltage exceeds maximum for this Axis (10.500 V > 10.000 V)"},
      {"Z below -10 V", true, false, smXY,
       [](TDVLSMScanner& d) {
         return d.GotoPos(T3DPoint{0, 0, -51});
       },
       "Error GotoPos: Z Voltage exceeds minimum for this Axis (-10.200 V < -10.000 V)"},
      {"one axis beyond", true, false, smXY, [](TDVLSMScanner& d) { return d.GotoPosOne("y", 300.0f); },
       "Error GotoPosOne: Y Voltage exceeds maximum for this Axis (12.522 V > 10.000 V)"},
      {"unknown axis", true, false, smXY, [](TDVLSMScanner& d) { return d.GotoPosOne("W", 1.0f); },
       "unknown Axis \"W\""},
      {"XY scan without Z", false, true, smXY,
       [](TDVLSMScanner& d) {
         return d.GotoPos(T3DPoint{1, 1, 1});
       },
       "No Axis free to move"},
      {"scanned axis", true, true, smXY, [](TDVLSMScanner& d) { return d.GotoPosOne("X", 1.0f); },
       "Axis not free to move"},
      {"not connected", true, false, smXY,
       [](TDVLSMScanner& d) {
         d.Disconnect();
         return d.GotoPos(T3DPoint{});
       },
       "Device not connected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Replacing the driver also ends the endless scan a former case may have left running;
    // otherwise the device would still be reserved at the next Connect.
    Driver = std::make_unique<TDVLSMScanner>();
    Connect(c.WithZ);
    // Moves away from zero first, so a refused call that wrongly put out zeros would be noticed.
    ASSERT_TRUE(Driver->GotoPos(T3DPoint{1.0, 2.0, 3.0})) << Driver->LastError();
    if (c.Scanning) {
      SetImage(16);
      Driver->ScanMode = c.Plane;
      Driver->NumFrames = 0;
      Driver->StartPoint = T3DPoint{1.0, 2.0, 3.0};
      ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
      ASSERT_TRUE(Driver->StartScan());
    }
    // Read as late as possible, after the scan has been prepared and started, because both of
    // these may move the outputs.
    const double ao[3] = {FSim.AO("Dev1/ao0"), FSim.AO("Dev1/ao1"), FSim.AO("Dev1/ao2")};
    EXPECT_FALSE(c.Move(*Driver));
    EXPECT_EQ(Driver->LastError(), c.Error);
    EXPECT_EQ(FSim.AO("Dev1/ao0"), ao[0]);
    EXPECT_EQ(FSim.AO("Dev1/ao1"), ao[1]);
    EXPECT_EQ(FSim.AO("Dev1/ao2"), ao[2]);
  }
}

// GotoPos applies the axis factor before writing, so Y at 20 µm becomes -0.8348 V. GotoPosOne
// writes one axis and must leave the others alone. During a scan GotoPos moves what is free and
// ignores the scanned coordinates without an error, while GotoPosOne on a scanned axis is refused,
// as the test above shows.
TEST_F(Galvo, MovesPutTheMirroredVoltagesOnTheOutputs) {
  Connect();
  Driver->ScanCalibration().YFactor = -1;
  ASSERT_TRUE(Driver->GotoPos(T3DPoint{10.0, 20.0, 5.0})) << Driver->LastError();
  EXPECT_NEAR(FSim.AO("Dev1/ao0"), 10e-6 * 41740, 1e-9);
  EXPECT_NEAR(FSim.AO("Dev1/ao1"), -20e-6 * 41740, 1e-9);
  EXPECT_NEAR(FSim.AO("Dev1/ao2"), 1.0, 1e-9);
  EXPECT_TRUE(Log.HasPrefix("Goto:(10; 20; 5)µm. Raw:("));
  ASSERT_TRUE(Driver->GotoPosOne("x", 5.0f));
  EXPECT_NEAR(FSim.AO("Dev1/ao0"), 5e-6 * 41740, 1e-9);
  EXPECT_NEAR(FSim.AO("Dev1/ao1"), -20e-6 * 41740, 1e-9);

  // During a scan only the resting axis moves: Z in the XY plane, X in the YZ plane.
  struct Case {
    TTovScanMode Plane;
    const char* Moves;
    double Expected;
  } cases[] = {{smXY, "Dev1/ao2", 4e-6 * 200000}, {smYZ, "Dev1/ao0", 7e-6 * 41740}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Moves);
    SetImage(16);
    Driver->ScanMode = c.Plane;
    Driver->NumFrames = 0;
    ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
    ASSERT_TRUE(Driver->StartScan());
    // Taken while the scan runs, so the comparison afterwards shows the effect of GotoPos alone.
    const double x = FSim.AO("Dev1/ao0"), y = FSim.AO("Dev1/ao1"), z = FSim.AO("Dev1/ao2");
    ASSERT_TRUE(Driver->GotoPos(T3DPoint{7.0, 3.0, 4.0})) << Driver->LastError();
    EXPECT_NEAR(FSim.AO(c.Moves), c.Expected, 1e-9);
    if (c.Plane == smXY) {
      EXPECT_EQ(FSim.AO("Dev1/ao0"), x);
      EXPECT_EQ(FSim.AO("Dev1/ao1"), y);
    } else {
      EXPECT_EQ(FSim.AO("Dev1/ao1"), y);
      EXPECT_EQ(FSim.AO("Dev1/ao2"), z);
    }
    Driver->StopScan();
  }
}

// ---- gates, point program, security scan, backup ---------------------------------------------------

TEST_F(Galvo, TheLaserReleaseHoldsTheGatesUntilItIsWithdrawn) {
  Connect();
  // At time scale 0 a pulse would be over at once and the gate tasks would look finished. In real
  // time 2^31 ticks of 100 Hz last about 248 days, so the gates are still open when they are
  // checked.
  FSim.SetTimeScale(1);  // the gates stay open for days
  ASSERT_TRUE(Driver->LaserEnabled(true)) << Driver->LastError();
  EXPECT_EQ(FSim.TaskState("Pixel Laser Task"), 5);
  EXPECT_EQ(FSim.TaskState("LaserEnableTask"), 5);
  ASSERT_TRUE(FSim.WaitIdle());
  EXPECT_EQ(FSim.TaskState("LaserEnableTask"), 5) << "high for 2^31 ticks of 100 Hz";
  EXPECT_EQ(
      FSim.Calls("DAQmxSetCOPulseTerm \"LaserEnableTask\""),
      (std::vector<std::string>{"DAQmxSetCOPulseTerm \"LaserEnableTask\" \"Dev1/ctr1\" \"/Dev1/PFI7\"",
                                "DAQmxSetCOPulseTerm \"LaserEnableTask\" \"Dev1/ctr3\" \"/Dev1/PFI12\""}));
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0) << "no measurement runs";
  ASSERT_TRUE(Driver->LaserEnabled(false));
  EXPECT_EQ(TasksOfProgram(), 0);
  EXPECT_EQ(FSim.TaskCount(), 3);

  // A gate task that could not be completed never becomes a scan task that could be started.
  FSim.InjectError("DAQmxTaskControl", -200022);
  EXPECT_FALSE(Driver->LaserEnabled(true));
  EXPECT_THAT(Driver->LastError(), StartsWith("Error Commit Task: "));
  EXPECT_FALSE(Driver->IsProgrammed());
  EXPECT_FALSE(Driver->StartScan());
  EXPECT_EQ(Driver->LastError(), "Scan not programmed, abort.");
}

TEST_F(Galvo, APointProgramMovesThereAndArmsTheGates) {
  Connect();
  SetImage(16, mmPoint);
  Driver->StartPoint = T3DPoint{3.0, -4.0, 1.0};
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  // InitMeasurement itself moves the beam in point mode, so the outputs stand at the target before
  // any start: 3 µm * 0.04174 V is 0.12522 V.
  EXPECT_NEAR(FSim.AO("Dev1/ao0"), 3e-6 * 41740, 1e-9);
  EXPECT_NEAR(FSim.AO("Dev1/ao1"), -4e-6 * 41740, 1e-9);
  EXPECT_EQ(FSim.TaskState("PointMeasurement"), 3) << "committed, started by the scan start";
  EXPECT_EQ(Driver->ScanPrg().ScanChannels, "");
  EXPECT_TRUE(Driver->IsProgrammed());
  Driver->NumFrames = 0;
  FSim.SetTimeScale(1);  // the gates stay open for days
  ASSERT_TRUE(Driver->StartScan()) << Driver->LastError();
  ASSERT_TRUE(FSim.WaitIdle());
  EXPECT_TRUE(Driver->IsRunning());
  EXPECT_EQ(FSim.TaskState("PointMeasurement"), 5);
  Driver->StopScan();
  FSim.SetTimeScale(0);

  Driver->StartPoint = T3DPoint{300.0, 0.0, 0.0};
  EXPECT_FALSE(Driver->InitMeasurement());
  // The move is part of preparing the program, so its error text is passed on unchanged and the
  // program is dropped: 300 µm would need 12.522 V.
  EXPECT_THAT(Driver->LastError(), StartsWith("Error GotoPos: X Voltage exceeds maximum"));
  EXPECT_FALSE(Driver->IsProgrammed());
}

TEST_F(Galvo, TheSecurityScanSweepsBothMirrorsTenTimes) {
  Connect();
  FSim.SetTimeScale(0.01);
  // A programmed idle scan does not keep the sweep from its outputs.
  SetImage(16);
  // The sweep needs the same outputs and also names its task "Scan Task", so the idle program's
  // tasks have to be cleared first. That program then counts as gone.
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  Log.Clear();
  EXPECT_EQ(Driver->MakeSecurityScan(), 0) << Driver->LastError();
  EXPECT_TRUE(Log.Has("Exit Security Scan."));
  EXPECT_FALSE(Driver->IsProgrammed()) << "prepared anew before its start";
  const test::TRecordedWrite sweep = FSim.LastWriteTo("Scan Task");
  // The samples checked below fit ten sine periods of 1000 samples: sample 250 is a quarter
  // period, the 7 V peak, and sample 2500 is two and a half periods, a zero crossing. Both mirrors
  // get the same values.
  ASSERT_EQ(sweep.SampsPerChan, 10000);
  EXPECT_NEAR(sweep.At(0, 2500), 0.0, 1e-9);
  EXPECT_NEAR(sweep.At(1, 2500), 0.0, 1e-9);
  EXPECT_NEAR(sweep.At(0, 250), 7.0, 1e-12);
  EXPECT_NEAR(sweep.At(1, 250), 7.0, 1e-12);
  EXPECT_EQ(FSim.TaskCount(), 3);

  FSim.InjectError("DAQmxStartTask", -200479);
  // The library's own code is returned, and the sweep's tasks must be gone after the failure too.
  EXPECT_EQ(Driver->MakeSecurityScan(), -200479);
  EXPECT_TRUE(Log.HasPrefix("Exit Security Scan with error Error Start Task: "));
  EXPECT_EQ(FSim.TaskCount(), 3);
}

TEST_F(Galvo, ABackupKeepsTheProgramButNotItsTasks) {
  Connect();
  SetImage(16);
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  Driver->BackupScanPrg();
  ASSERT_NE(Driver->ScanPrgBackup(), nullptr);
  // The copy must not share the tasks, since clearing them through one program would leave the
  // other with dead handles.
  EXPECT_EQ(Driver->ScanPrgBackup()->ScanTask, nullptr);
  EXPECT_EQ(Driver->ScanPrgBackup()->Tasks.NumTasks(), 0);
  const size_t points = Driver->ScanPrg().GenArray.size();
  // A different size makes the two programs distinguishable, so the restore can be recognised by
  // the number of points and by Pix.X.
  SetImage(32);
  ASSERT_TRUE(Driver->InitMeasurement()) << Driver->LastError();
  EXPECT_NE(Driver->ScanPrg().GenArray.size(), points);
  Driver->RestoreScanPrg();
  EXPECT_EQ(Driver->ScanPrg().GenArray.size(), points);
  EXPECT_EQ(Driver->ScanPrg().Pix.X, 16);
  Driver->DeleteBackupScanPrg();
  EXPECT_EQ(Driver->ScanPrgBackup(), nullptr);
  // Without a backup the restore must do nothing; Pix.X still has the 16 of the restore before.
  Driver->RestoreScanPrg();
  EXPECT_EQ(Driver->ScanPrg().Pix.X, 16);
}

}  // namespace
}  // namespace vsk::ni
