// The piezo scanner on the simulated controller library: its devices, the connection with the
// travel and the axes present, coordinates and inversion, moves while a scan plays, the analogue z
// input, parking, the scan check, point measurements, the scan thread and its frame markers, the
// debug settings file and the log.

#include "devices/ScannerPI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "devices/PIGCS2DLL.h"
#include "tests/devices/PiezoScanner.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Each test drives the scanner through its public calls and then compares two records: what the
// scanner reports, and what the simulated controller FSim holds as positions, parameters and a
// journal of library calls. Faults are injected into FSim by function name just before the call
// that should meet them. A scan follows one order: Connect, Image to fill the scanner's own
// parameters, Prepare, ScanStart, and ScanStop at the end. Scanner coordinates are metres around
// the middle of the travel, while the controller counts micrometres from its own zero, so most
// expected positions are 50 plus or minus the distance moved.
class PiezoScanner : public test::PiezoFixture {};

TEST_F(PiezoScanner, IsRegisteredAndListsTheE727ControllersOnUSB) {
  EXPECT_THAT(RegisteredScannerClasses(), Contains(ScannerClassOf<TPIScanner>("TPIScanner")));
  // Section 7 describes itself as an E-517, so the search has to leave it out, and only the two
  // E-727 serial numbers may appear in the list.
  FSim.Configure("TimeScale = 0\n[0119000001]\n[7]\nDescription = PI E-517 SN 7\n[0119000003]\n");
  // The text starts out filled so that the test shows a successful search clearing it, not merely
  // leaving it alone.
  std::string error = "stale";
  EXPECT_THAT(ScannerClassOf<TPIScanner>("TPIScanner")->GetAvailableDevices(error),
              ElementsAre("PI E-727 Controller SN 0119000001", "PI E-727 Controller SN 0119000003"));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Scanner->ScannerTypeIdent(), "PI-Piezo");
}

TEST_F(PiezoScanner, WithoutTheLibraryNoDevicesAndTheReason) {
  LoadPIDLLFrom(TPIDLLChoice{"/nonexistent/libpi.so", {}});
  std::string error;
  EXPECT_THAT(TPIScanner::DoGetAvailableDevices(error), IsEmpty());
  EXPECT_EQ(error, "PI-Piezo: Cannot open /nonexistent/libpi.so\r\n");
  // The search passes on the loader's reason, whereas the connection fails with a bare error
  // number. The two texts are therefore checked separately.
  EXPECT_FALSE(Scanner->Connect(test::kSimDescription));
  EXPECT_EQ(Scanner->LastError(), "Unknown Error -13");
  EXPECT_FALSE(Scanner->IsConnected());
}

// The origin lies in the middle of the travel and a tenth of the travel stays free at either end,
// also when the travel does not begin at 0.
TEST_F(PiezoScanner, TheScanRangeStaysInsideTheTravel) {
  // The offset is the middle of the travel in controller micrometres, and half is 0.4 of its
  // length. For 10 to 110 the middle is 60; a tenth of 100 stays free at each end, which leaves 80
  // in all or 40 um to either side. For -20 to 60 the length of 80 leaves 64, so half is 32 um.
  struct Case {
    const char* travel;
    float offset;
    double half;  // metres
  } cases[] = {
      {"0, 100", 50.0f, 40e-6},
      {"10, 110", 60.0f, 40e-6},
      {"-20, 60", 20.0f, 32e-6},
      {"50, 250", 150.0f, 80e-6},
      // Half the upper limit lies outside this travel: the stage is looked for in its middle.
      {"60, 100", 80.0f, 16e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.travel);
    FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "Travel = " + c.travel + "\n");
    // The travel is changed first, then the library is shut down and the scanner replaced, so that
    // each case connects from the beginning and nothing learned from the previous travel is left
    // in use.
    GCSShutdown();
    NewScanner();
    Connect();
    const TScanRange r = Scanner->GetScanRange();
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(Scanner->PosOffset(a), c.offset);
    EXPECT_NEAR(r.X.MinV, -c.half, 1e-12);
    EXPECT_NEAR(r.X.MaxV, c.half, 1e-12);
    EXPECT_NEAR(r.Z.MaxV, c.half, 1e-12);
    // Every axis was moved to the middle to look for its stage, and is present.
    for (int a = 1; a <= 3; ++a) EXPECT_FLOAT_EQ(FSim.Position(a), c.offset);
    EXPECT_TRUE(Scanner->ScannerProperties().Contains(apHasX));
    EXPECT_TRUE(Scanner->ScannerProperties().Contains(apHasZ));
    // Both ends of the range can be reached.
    for (float v : {static_cast<float>(r.X.MinV), static_cast<float>(r.X.MaxV)}) {
      // The range is symmetric about the offset, so an inverted axis reaches its ends as well:
      // with offset 50, +40 um is 90 on a normal axis and 10 on an inverted one, both inside 0 to
      // 100.
      EXPECT_TRUE(Scanner->GotoPos(v, v, v)) << Scanner->LastError();
      float x = 0, y = 0, z = 0;
      ASSERT_TRUE(Scanner->GetPos(x, y, z));
      EXPECT_NEAR(x, v, 1e-9);
    }
    Scanner->Disconnect();
  }
  EXPECT_FLOAT_EQ(Scanner->GetScanSpeed(), 1.0f);
}

TEST_F(PiezoScanner, InvertedAxesRunAgainstTheControllersDirection) {
  struct Case {
    bool invertY, invertZ;
    // The offset is 50 here. For y = 10 um an inverted axis 2 stands at 50 - 10 = 40 and a normal
    // one at 60; for z = -20 um axis 3 stands at 50 + 20 = 70 or at 30. The x axis is at 55 in
    // every case.
    double axis2, axis3;  // controller micrometres of (5, 10, -20) um
  } cases[] = {
      {true, true, 40, 70},
      {false, false, 60, 30},
      {true, false, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.invertY << c.invertZ);
    NewScanner();
    // Both directions are set before the connection, on a new scanner for each case, so no case
    // inherits the inversion of the one before.
    Scanner->ConfigParameter().SetBoolValue("InvertY", c.invertY);
    Scanner->ConfigParameter().SetBoolValue("InvertZ", c.invertZ);
    Connect();
    ASSERT_TRUE(Scanner->GotoPos(5e-6f, 10e-6f, -20e-6f)) << Scanner->LastError();
    EXPECT_NEAR(FSim.Position(1), 55, 1e-4);
    EXPECT_NEAR(FSim.Position(2), c.axis2, 1e-4);
    EXPECT_NEAR(FSim.Position(3), c.axis3, 1e-4);
    float x = 0, y = 0, z = 0;
    // Reading back must undo the same inversion. The expected coordinates are therefore those of
    // the move in every case, although the controller positions differ.
    ASSERT_TRUE(Scanner->GetPos(x, y, z));
    EXPECT_NEAR(x, 5e-6, 1e-10);
    EXPECT_NEAR(y, 10e-6, 1e-10);
    EXPECT_NEAR(z, -20e-6, 1e-10);
    // The single-axis move has to apply the inversion too: y = -10 um is 50 + 10 = 60 when
    // inverted and 40 when not.
    ASSERT_TRUE(Scanner->GoToPos(aiY, -10e-6f));
    EXPECT_NEAR(FSim.Position(2), c.invertY ? 60 : 40, 1e-4);
    Scanner->Disconnect();
  }
}

TEST_F(PiezoScanner, AnAxisWithoutAStageIsNotOffered) {
  struct Case {
    const char* missing;
    // The first flag is what the caller asks for; the last four are what the connection finds.
    // With axis 3 missing, z was requested but asUseZAxis must be gone afterwards, so later code
    // can rely on the option and not on the request.
    bool withZ;
    bool x, y, z, useZ;
  } cases[] = {
      {"", true, true, true, true, true},
      {"3", true, true, true, false, false},
      {"2", true, true, false, true, true},
      {"", false, true, true, false, false},  // z not asked for: not looked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "missing " << c.missing << " z " << c.withZ);
    FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "Missing = " + c.missing + "\n");
    GCSShutdown();
    NewScanner();
    Connect(c.withZ);
    const TScannerProperties props = Scanner->ScannerProperties();
    EXPECT_EQ(props.Contains(apHasX), c.x);
    EXPECT_EQ(props.Contains(apHasY), c.y);
    EXPECT_EQ(props.Contains(apHasZ), c.z);
    EXPECT_EQ(Scanner->ScannerOptions().Contains(asUseZAxis), c.useZ);
    Image();
    // The image scans x and y, so the check depends on y here: a missing axis 3 does not disturb
    // it, a missing axis 2 makes it fail.
    EXPECT_EQ(Scanner->CheckScanParameter(), c.y);
    if (!c.y) {
      EXPECT_EQ(Scanner->LastError(), "no X and Y Axis available for Scanning");
    }
    Scanner->Disconnect();
  }
}

TEST_F(PiezoScanner, AFailedInitialisationClosesTheConnection) {
  // The two cases break the initialisation at different points, and both after the USB connection
  // can already be open. Whatever step fails, the controller has to be released and its command
  // level put back to 0.
  struct Case {
    const char* name;
    const char* function;  // injected fault, or none
    const char* password;  // of the wrapper
    const char* error;
  } cases[] = {
      {"wrong password", nullptr, "WRONGPWD", "Password invalid"},
      {"travel query refused", "PI_qTMX", test::kSimPassword, "Parameter out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The password belongs to the wrapper and not to the scanner, so it outlives a failed
    // connection and has to be set anew for every case.
    GCSSetCommandLevelPassword(c.password);
    if (c.function != nullptr) FSim.InjectError(c.function, 17);
    EXPECT_FALSE(Scanner->Connect(test::kSimDescription));
    EXPECT_EQ(Scanner->LastError(), c.error);
    EXPECT_FALSE(Scanner->IsConnected());
    EXPECT_FALSE(FSim.IsConnected()) << "the controller is free again";
    EXPECT_EQ(FSim.CommandLevel(), 0);
  }
  // Once the cause is gone the same scanner connects to the same controller.
  GCSSetCommandLevelPassword(test::kSimPassword);
  // This is the same Scanner object that failed twice above. A failed connection must leave
  // nothing behind in it that would block a later one.
  Connect();
  EXPECT_TRUE(FSim.IsConnected());
}

TEST_F(PiezoScanner, TheBrokenFirmwareIsReportedOnce) {
  FSim.Set("Firmware", "0x40007");
  int messages = 0;
  // The callback counts messages, because the point is that the user sees exactly one, even if the
  // fault is noticed at several places.
  SetGCSMessageOutput([&](const std::string&) { ++messages; });
  EXPECT_FALSE(Scanner->Connect(test::kSimDescription));
  // The callback refers to the local counter, so it has to be removed before the test returns; a
  // later message would otherwise write to a variable that no longer exists.
  SetGCSMessageOutput(nullptr);
  EXPECT_EQ(Scanner->LastError(), "Unknown Error -14");
  EXPECT_EQ(messages, 1);
  EXPECT_FALSE(Scanner->IsConnected());
}

TEST_F(PiezoScanner, TheAnalogueInputTakesOverAxis3) {
  Connect();
  EXPECT_EQ(FSim.Parameter("3", PI_PARAM_CONTROL_INPUT), 0.0) << "the connection applies every parameter";
  // The expected control input is 4 for channel 0, 5 for channel 1 and 0 when the analogue input
  // is off. The second case starts with the input already on, so there only the channel differs
  // from the state before.
  struct Case {
    bool enable;
    int64_t channel;
    double input;
  } cases[] = {{true, 1, 5}, {true, 0, 4}, {false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Scanner->ConfigParameter().SetIntValue("AnalogInChannel", c.channel);
    Scanner->ConfigParameter().SetBoolValue("EnableAnalogIn", c.enable);
    EXPECT_EQ(FSim.Parameter("3", PI_PARAM_CONTROL_INPUT), c.input);
    EXPECT_EQ(Scanner->IsInternalZ(), c.input == 0);
    // An axis driven from outside must not be moved by the scanner as well. The same move is
    // accepted again as soon as the control input is back at 0.
    EXPECT_EQ(Scanner->GoToPos(aiZ, 1e-6f), c.input == 0);
    if (c.input != 0) {
      EXPECT_EQ(Scanner->LastError(), "Z is controlled by external device, cannot move");
    }
    // Changing the parameter needs a raised command level. It has to be back at 0 after each
    // switch, whichever way the switch went.
    EXPECT_EQ(FSim.CommandLevel(), 0);
  }
  // A refused switch keeps the state and says why.
  FSim.InjectError("PI_SPA", 60);
  Scanner->ConfigParameter().SetBoolValue("EnableAnalogIn", true);
  // The last case left z internal, so a refused switch must still report internal z: the state
  // follows what the controller accepted, not what the parameter asked for.
  EXPECT_TRUE(Scanner->IsInternalZ());
  EXPECT_EQ(Scanner->LastError(), "Protected Param: current Command Level (CCL) too low");
}

TEST_F(PiezoScanner, SingleAxisMovesAndTheirRefusals) {
  // The connection leaves z out on purpose, so that the refusal for a missing z axis can be seen
  // next to the one for no axis at all.
  Connect(false);
  EXPECT_FALSE(Scanner->GoToPos(aiNone, 0));
  EXPECT_EQ(Scanner->LastError(), "No axis given");
  EXPECT_FALSE(Scanner->GoToPos(aiZ, 0));
  EXPECT_EQ(Scanner->LastError(), "Scanner has no z Axis");
  ASSERT_TRUE(Scanner->GoToPos(aiX, 20e-6f));
  // 20 um from the middle is 50 + 20 = 70. The refused move below would need 110, beyond the end
  // of the travel at 100.
  EXPECT_NEAR(FSim.Position(1), 70, 1e-4);
  // Beyond the travel the controller refuses the move; its text is kept.
  EXPECT_FALSE(Scanner->GoToPos(aiX, 60e-6f));
  EXPECT_EQ(Scanner->LastError(), "Error move: Position out of limits.");
}

TEST_F(PiezoScanner, ParkingAndUnparking) {
  Connect();
  ASSERT_TRUE(Scanner->GotoPos(5e-6f, 6e-6f, 7e-6f));
  Scanner->UnParkScanner();
  EXPECT_FALSE(Scanner->IsParked()) << "not parked: nothing happens";
  Scanner->ParkScanner();
  EXPECT_TRUE(Scanner->IsParked());
  // The parking position is the controller's own zero. In scanner coordinates that lies outside
  // the scan range, which ends at 10 on the controller's side, so parking cannot go through an
  // ordinary checked move to a point.
  for (int a = 1; a <= 3; ++a) EXPECT_EQ(FSim.Position(a), 0.0);
  EXPECT_TRUE(FLog.Has("PI-Piezo Scanner parked", ssWarn));
  // A single-axis move unparks first: back to the saved position, then the move.
  ASSERT_TRUE(Scanner->GoToPos(aiX, 1e-6f));
  EXPECT_FALSE(Scanner->IsParked());
  // Before parking the axes stood at 55, 44 and 43. Axis 1 ends at 51 because of the move, while
  // axes 2 and 3 can only be right if the saved position was restored first.
  EXPECT_NEAR(FSim.Position(1), 51, 1e-4);
  EXPECT_NEAR(FSim.Position(2), 44, 1e-4);
  EXPECT_NEAR(FSim.Position(3), 43, 1e-4);
  EXPECT_TRUE(FLog.Has("PI-Piezo Scanner unparked", ssWarn));
  // A move to a point only clears the flag.
  Scanner->ParkScanner();
  ASSERT_TRUE(Scanner->GotoPos(0, 0, 0));
  EXPECT_FALSE(Scanner->IsParked());
  // The count is still 1 because a move to a point gives all three coordinates. Restoring the
  // saved position first would be a needless detour, so no second message appears.
  EXPECT_EQ(FLog.Count("Scanner unparked"), 1);
}

TEST_F(PiezoScanner, TheScanCheck) {
  Connect();
  struct Case {
    const char* name;
    TAxisIdent fast, slow;
    // The limits are 10 and 4096 pixels, both included. The first case uses one limit for each
    // direction, and the cases with 9 and 4097 lie just outside them.
    int32_t fastPixels, slowPixels;
    bool ok;
    const char* error;
  } cases[] = {
      {"XY", aiX, aiY, 10, 4096, true, ""},
      {"XZ", aiX, aiZ, 64, 64, true, ""},
      {"YZ", aiY, aiZ, 64, 64, true, ""},
      {"YX", aiY, aiX, 64, 64, false, "Unknown Axis combination"},
      {"ZX", aiZ, aiX, 64, 64, false, "Unknown Axis combination"},
      {"a line", aiX, aiNone, 64, 0, false, "Line scan not supported"},
      {"9 pixels", aiX, aiY, 9, 64, false, "Fast Pixel number is illegal: 9"},
      {"4097 pixels", aiX, aiY, 4097, 64, false, "Fast Pixel number is illegal: 4097"},
      {"9 lines", aiX, aiY, 64, 9, false, "Slow Pixel number is illegal: 9"},
      {"a point", aiNone, aiNone, 0, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image(c.fastPixels, c.slowPixels, c.fast, c.slow);
    EXPECT_EQ(Scanner->CheckScanParameter(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(Scanner->LastError(), c.error);
    }
  }
  // Without z the base refuses a z scan before the driver sees it.
  Scanner->Disconnect();
  NewScanner();
  Connect(false);
  Image(64, 64, aiX, aiZ);
  EXPECT_FALSE(Scanner->CheckScanParameter());
}

TEST_F(PiezoScanner, TheDwellTimeIsRaisedForLargePixels) {
  Connect();
  // The dwell time must be at least 1 ms per micrometre of pixel size and never under 0.1 ms. A 2
  // um pixel needs 2 ms; a 0.05 um pixel would need 0.05 ms but meets the lower limit of 0.1 ms;
  // 0.5 ms for a 0.1 um pixel is long enough and stays.
  struct Case {
    float pixel;  // um
    float timePerPixel;
    float raised;
  } cases[] = {{2.0f, 1e-3f, 2e-3f}, {0.05f, 0.05e-3f, 1e-4f}, {0.1f, 0.5e-3f, 0.5e-3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel);
    // The check corrects the scanner's own parameters, and this reference points at them. The
    // values read after the call are therefore the corrected ones.
    TScanParameter& p = Image(20, 20);
    p.FastLength = 20 * c.pixel * 1e-6f;
    p.TimePerPixel = c.timePerPixel;
    ASSERT_TRUE(Scanner->CheckScanParameter()) << Scanner->LastError();
    EXPECT_NEAR(p.TimePerPixel, c.raised, 1e-9);
    EXPECT_NEAR(p.SlowLength, p.FastLength, 1e-12) << "square pixels";
    EXPECT_GT(p.TimePerFrame, 0);
    // A frame is its 20 lines and nothing else, so no extra time for the return may be added to
    // the frame alone.
    EXPECT_NEAR(p.TimePerLine * 20, p.TimePerFrame, 1e-6);
  }
}

TEST_F(PiezoScanner, AMoveOfTheGuiThreadReturnsAtOnceAndAWorkerSeesItDone) {
  Connect();
  // From here the test's thread is the GUI thread.
  int argc = 1;
  char name[] = "devices_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // The unit's thread is held at its first clock reading, inside the move (the wait for the stage).
  FClock.reset();
  const std::thread::id gui = std::this_thread::get_id();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held{false};
  std::atomic<int64_t> now{0};
  SetGCSClock({[&] {
                 // The exchange lets just one reading stop: the first one made by a thread other
                 // than this one. Readings of the GUI thread must pass, because it would otherwise
                 // wait for a release that only it can give.
                 if (std::this_thread::get_id() != gui && !held.exchange(true)) {
                   entered.set_value();
                   test::WaitReady(released);
                 }
                 // Every reading advances the time a little and every sleep adds its length, so
                 // waits with a time limit still come to an end without any real time passing.
                 return now += 1;
               },
               [&](int32_t ms) { now += ms; }});

  // The call returns true although the move is still held, so for the GUI thread true means
  // accepted, not arrived.
  ASSERT_TRUE(Scanner->GotoPos(5e-6f, 10e-6f, -20e-6f));
  ASSERT_TRUE(test::WaitReady(entered.get_future())) << "the move never reached the controller";
  // The GUI thread is back while the move goes on; it reads the target.
  EXPECT_FALSE(FLog.Has(" Go to Pos ok"));
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(Scanner->GetPos(x, y, z));
  EXPECT_NEAR(x, 5e-6, 1e-10);
  EXPECT_NEAR(z, -20e-6, 1e-10);

  // A worker's read waits for the move and reads the controller.
  std::latch started(1);
  bool read = false;
  float wx = 0, wy = 0, wz = 0;
  std::thread worker([&] {
    started.count_down();
    read = Scanner->GetPos(wx, wy, wz);
  });
  started.wait();
  release.set_value();
  // The result variables are plain ones written by the worker, and the join is what makes it
  // correct to read them here.
  worker.join();
  ASSERT_TRUE(read) << Scanner->LastError();
  EXPECT_NEAR(wx, 5e-6, 1e-10);
  EXPECT_NEAR(wy, 10e-6, 1e-10);
  EXPECT_NEAR(wz, -20e-6, 1e-10);
  EXPECT_NEAR(FSim.Position(1), 55, 1e-4);
  const std::string log = FLog.All();
  ASSERT_NE(log.find(" Go to Pos ok"), std::string::npos) << log;
  // The position must have been logged after the end of the move. A read that had overtaken the
  // move would show up in the opposite order.
  EXPECT_GT(log.rfind(" Get Pos: "), log.find(" Go to Pos ok")) << log;

  // A worker's setting is in force when it returns; the GUI thread's once the unit has run it.
  std::thread setting([&] { Scanner->ConfigParameter().SetBoolValue("EnableAnalogIn", true); });
  setting.join();
  EXPECT_FALSE(Scanner->IsInternalZ());
  Scanner->ConfigParameter().SetBoolValue("EnableAnalogIn", false);
  // On the GUI thread the setting is only queued, so the state is checked after the unit has run
  // it. The worker's setting above needs no such wait.
  Scanner->WaitForUnit();
  EXPECT_TRUE(Scanner->IsInternalZ());
  // The clock functions refer to locals of this test, so they are taken out before those go out of
  // scope.
  SetGCSClock({});
}

TEST_F(PiezoScanner, APointMeasurementMovesThereAndSwitchesTheLaserOutput) {
  Connect();
  TScanParameter& p = Scanner->ScanParameter();
  p = TScanParameter();
  p.StartPoint = Set3DPoint(1e-6f, 2e-6f, 3e-6f);
  const std::vector<test::TTag> tags = Prepare();
  // The driver writes its identity tag first and the tags for the geometry follow, so the position
  // in the list is checked along with the count.
  ASSERT_EQ(tags.size(), 1u + 4u) << "the driver's tag and the base's point tags";
  EXPECT_EQ(tags[0].Name, "ImgHdr_Ident");
  EXPECT_EQ(std::get<int64_t>(tags[0].Value), 7);
  EXPECT_NEAR(FSim.Position(1), 51, 1e-4);
  // y is inverted by default, so the start point of 2 um puts axis 2 at 50 - 2 = 48. The
  // preparation already makes this move, before the start.
  EXPECT_NEAR(FSim.Position(2), 48, 1e-4);
  ASSERT_TRUE(Scanner->ScanStart()) << Scanner->LastError();
  EXPECT_FALSE(Scanner->IsScanning()) << "a point has no thread";
  // The parameter is 0 only while the point is being measured. The stop has to bring it back to 1,
  // although there is no scan thread that could do it.
  EXPECT_EQ(FSim.TriggerParameter(2, 7), 0.0);
  ASSERT_TRUE(Scanner->ScanStop());
  EXPECT_EQ(FSim.TriggerParameter(2, 7), 1.0);
}

TEST_F(PiezoScanner, AnImageNeedsASuccessfulPreparation) {
  Connect();
  Image();
  EXPECT_FALSE(Scanner->ScanStart());
  EXPECT_EQ(Scanner->LastError(), "Error start scan: not programmed.");
  FSim.InjectError("PI_DTC", 17);
  // A preparation that fails half way must not count as one. The start below has to be refused
  // with the same text as if no preparation had been tried.
  Prepare(false);
  EXPECT_EQ(Scanner->LastError(), "Error init DDL: Parameter out of range.");
  EXPECT_FALSE(Scanner->ScanStart());
  EXPECT_EQ(Scanner->LastError(), "Error start scan: not programmed.");
}

TEST_F(PiezoScanner, FramesAreMarkedBetweenEachOther) {
  Connect();
  struct Case {
    int32_t frames;
    // A marker separates two frames, so n frames give n - 1 markers: none for a single frame, two
    // for three.
    int32_t markers;
  } cases[] = {{1, 0}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Image().NumberOfFrames = c.frames;
    Prepare();
    FSim.ClearJournal();
    // The simulator counts the rises over its whole life, so the number from before the start is
    // subtracted.
    const int32_t before = FSim.PolarityRises(3);
    ASSERT_TRUE(Scanner->ScanStart()) << Scanner->LastError();
    WaitForTheScanToEnd();
    EXPECT_EQ(FSim.PolarityRises(3) - before, c.markers);
    // The generators are started once for each frame, and the journal was cleared after the
    // preparation so that only these starts are counted.
    EXPECT_EQ(FSim.Calls("PI_WGO 0 [1, 2] [385, 385]").size(), static_cast<size_t>(c.frames));
    ASSERT_TRUE(Scanner->ScanStop());
  }
}

TEST_F(PiezoScanner, WithoutAFrameCountTheScanRunsUntilStopped) {
  Connect();
  Image().NumberOfFrames = 0;
  Prepare();
  FSim.ClearJournal();
  ASSERT_TRUE(Scanner->ScanStart());
  // The time limit only keeps a hanging scan from blocking the test run. The loop normally ends
  // once the third frame has started, which shows that a count of 0 means no end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (FSim.Calls("PI_WGO 0 [1, 2] [385, 385]").size() < 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(Scanner->IsScanning());
  // The refused second start must leave the running scan alone, so the stop after it still has to
  // succeed.
  EXPECT_FALSE(Scanner->ScanStart()) << "running";
  ASSERT_TRUE(Scanner->ScanStop());
  EXPECT_FALSE(Scanner->IsScanning());
}

TEST_F(PiezoScanner, WhileAnImagePlaysOnlyTheThirdAxisMoves) {
  Connect();
  Image().NumberOfFrames = 0;
  Prepare();
  // From here the waves take their real time: a frame lasts more than a second.
  RealTime();
  ASSERT_TRUE(Scanner->ScanStart());
  // Moves made by the start of the scan must not be counted, so the journal is cleared between the
  // start and the move under test.
  FSim.ClearJournal();
  ASSERT_TRUE(Scanner->GotoPos(0, 0, 12e-6f)) << Scanner->LastError();
  ASSERT_EQ(FSim.Calls("PI_MOV").size(), 1u);
  // The x and y of the call are ignored while the waves drive those axes. Only axis 3 is
  // commanded, to 50 - 12 = 38, in a single call.
  EXPECT_THAT(FSim.Calls("PI_MOV")[0], StartsWith("PI_MOV 0 \"3\" [3"));
  EXPECT_NEAR(FSim.Position(3), 38, 1e-4);
  EXPECT_FALSE(Scanner->GoToPos(aiX, 0));
  EXPECT_EQ(Scanner->LastError(), "Scan running, cannot move axis");
  EXPECT_FALSE(Scanner->GoToPos(aiY, 0));
  EXPECT_TRUE(Scanner->GoToPos(aiZ, 0));
  EXPECT_TRUE(Scanner->IsScanning());
  ASSERT_TRUE(Scanner->ScanStop());
  EXPECT_FALSE(Scanner->IsScanning());
  EXPECT_THAT(FSim.Calls("PI_WGO 0 [1, 2] [0, 0]"), Not(IsEmpty())) << "the thread stops the generators";
}

TEST_F(PiezoScanner, AGeneratorThatDoesNotStartFailsTheScanStart) {
  Connect();
  Image();
  Prepare();
  FSim.InjectError("PI_WGO", 17);
  // The generators are started by the scan thread, yet the failure of the first start comes back
  // as the result of ScanStart, and no scan is left running.
  EXPECT_FALSE(Scanner->ScanStart());
  EXPECT_EQ(Scanner->LastError(), "Error start scan: Parameter out of range.");
  EXPECT_FALSE(Scanner->IsScanning());
}

TEST_F(PiezoScanner, AFailedReturnBetweenFramesIsLoggedByTheScanThread) {
  Connect();
  Image().NumberOfFrames = 2;
  Prepare();
  // The start of the scan succeeds; the return to the start after the first frame fails.
  FSim.InjectError("PI_MOV", 7, 1, 1);
  ASSERT_TRUE(Scanner->ScanStart()) << Scanner->LastError();
  WaitForTheScanToEnd();
  EXPECT_TRUE(FLog.Has("PI-Piezo Error set start position.", ssError));
  // The failure happens after ScanStart has returned, so the log is the only place that tells of
  // it. The caller's own last error must stay empty.
  EXPECT_EQ(Scanner->LastError(), "") << "the last error belongs to the thread that drives the scanner";
  ASSERT_TRUE(Scanner->ScanStop());
}

TEST_F(PiezoScanner, AServoCycleThatCannotBeReadFailsTheCheck) {
  Connect();
  Image();
  FSim.InjectError("PI_qSPA", 54);
  EXPECT_FALSE(Scanner->CheckScanParameter());
  EXPECT_EQ(Scanner->LastError(), "Error get servo cycle time: Unknown parameter.");
  // Also when the query fails only while the scan is programmed.
  FSim.InjectError("PI_qSPA", 54, 1, 1);
  // The preparation checks the parameters first and then queries the cycle time again. The first
  // query passes here and the second fails, so the programming needs its own handling of this
  // error.
  Prepare(false);
  EXPECT_EQ(Scanner->LastError(), "Error get servo cycle time: Unknown parameter.");
}

TEST_F(PiezoScanner, TheMarkerConfiguration) {
  TMarkerConfig m;
  // No connection is made, so the marker numbers must be available before one exists.
  ASSERT_TRUE(Scanner->GetMarkerConfig(m));
  EXPECT_EQ(m.LineStart, 1);
  EXPECT_EQ(m.LineStartEdge, 1);
  EXPECT_EQ(m.LineStop, 2);
  EXPECT_EQ(m.LineStopEdge, 0);
  EXPECT_EQ(m.FrameChange, 3);
  EXPECT_EQ(m.FrameChangeEdge, 0);
}

TEST_F(PiezoScanner, TheDebugTextIsTheIdentification) {
  Connect();
  EXPECT_THAT(Scanner->GetDebugText(), StartsWith("Physik Instrumente (simulated), E-727, 0119000001"));
  // The function returns only a text, so a failed query has to be reported in that text itself.
  FSim.InjectError("PI_qIDN", 2);
  EXPECT_EQ(Scanner->GetDebugText(), "Error to get DebugText Unknown command");
}

// ---- the debug settings file and the log --------------------------------------------------------

TEST_F(PiezoScanner, TheDebugSettingsFileSwitchesTheCallLogOn) {
  test::TempFolder logs;
  // The stream is a temporary and is closed at the end of this statement, so the settings are
  // complete on disk before the new scanner reads them.
  std::ofstream(FData / kPIDebugIniName)
      << "[Files]\nWriteLogFile=1\nLogFilePath=" << logs.Path().string() << "\n[Tweeks]\nOffsetNum=7\n";
  // The settings are read while the scanner is created: the call log is on before the connection,
  // which is why the connection itself can be found in the log.
  NewScanner();
  EXPECT_EQ(Scanner->DebugIniPath(), (FData / kPIDebugIniName).string());
  EXPECT_TRUE(GCSLogEnabled());
  Connect();
  Image().IsBidirectional = true;
  Prepare();
  EXPECT_EQ(Scanner->OffsetNum(), 7);
  EXPECT_TRUE(FLog.Has("Use inifile: Writelearn: False Path:  OffsetNum: 7", ssInfo));
  // The scanner is destroyed before the folder is read, so the log is looked at only when its
  // writer is gone.
  Scanner.reset();
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(logs.Path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(files[0].filename().string(), StartsWith("Log_"));
  const std::string text = test::ReadFileText(files[0]);
  EXPECT_THAT(text, HasSubstr("    GCS: E7XX_ConnectUSB(\"PI E-727 Controller SN 0119000001\")\r\n"));
  EXPECT_THAT(text, HasSubstr("    GCS: Initalize Controller E-72x\r\n"));
  EXPECT_THAT(text, HasSubstr("Scanner: New Scan: "));
  // 36 points for 0.72 ms means 0.02 ms for each point. The line appears because the image is
  // bidirectional.
  EXPECT_THAT(text, HasSubstr("Scanner: Info Backward Offset: -36 = -0.72 ms\r\n"));
  // The switch belongs to the wrapper and outlives the scanner, so it is turned off again for the
  // tests that follow.
  SetGCSLogEnabled(false);
}

TEST_F(PiezoScanner, DebugLinesWaitForTheWrappersLock) {
  test::TempFolder logs;
  SetGCSLogEnabled(true);
  ASSERT_TRUE(GCSOpenLogFile(logs / "calls.txt"));
  std::atomic<bool> written{false};
  // The thread is declared outside the block so that it can be joined after the lock is released.
  // Joining inside would wait for a writer that is itself waiting for this lock.
  std::thread writer;
  {
    const std::lock_guard<std::recursive_mutex> held(GCSLock());
    writer = std::thread([&] {
      DebugOut(ssInfo, "from the scan thread");
      written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written) << "the line waits while another thread holds the lock";
  }
  writer.join();
  EXPECT_TRUE(written);
  // The file is closed before it is read, so that the whole line is in it.
  GCSCloseLogFile();
  SetGCSLogEnabled(false);
  // The same line goes to two places with different beginnings: the call log marks it as coming
  // from the scanner, the application log names the device.
  EXPECT_EQ(test::ReadFileText(logs / "calls.txt"), "Scanner: from the scan thread\r\n");
  EXPECT_TRUE(FLog.Has("PI-Piezo from the scan thread", ssInfo));
}

}  // namespace
}  // namespace vsk
