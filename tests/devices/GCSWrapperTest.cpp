// The GCS wrapper on the simulated controller library: connections and their table, the refused
// firmware, the initialisation and the other command sequences as the controller receives them,
// the command levels, the password setting, the error texts, the waits and the call log.

#include "devices/GCSWrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "devices/PIGCS2DLL.h"
#include "tests/devices/PIScanLog.h"
#include "tests/devices/SimulatedPIGCS2.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The call log in a file of its own while it lives.
class CallLog {
 public:
  // Logging goes on before the file opens and, in the destructor, off after it closes. A line
  // logged with no file open would switch the log off, as AFailedLogWriteSwitchesTheLogOff shows.
  CallLog() {
    SetGCSLogEnabled(true);
    EXPECT_TRUE(GCSOpenLogFile(FFolder / "calls.txt"));
  }
  ~CallLog() {
    GCSCloseLogFile();
    SetGCSLogEnabled(false);
  }
  // Closes the file first, so that every line is on disk before it is read. The tests call this
  // after the last call whose lines they check.
  std::string Text() {
    GCSCloseLogFile();
    const std::string text = test::ReadFileText(FFolder / "calls.txt");
    SetGCSLogEnabled(true);
    // Append mode keeps the lines already written; the stream is a temporary and closes again at
    // once.
    std::ofstream(FFolder / "calls.txt", std::ios::app);
    return text;
  }

 private:
  test::TempFolder FFolder;
};

// Each test gets a fresh simulator and scan log. Tests make their connection themselves, because
// many of them must first change the simulator's configuration.
class GCSWrapper : public ::testing::Test {
 protected:
  int32_t Connect(const std::string& description = test::kSimDescription) {
    // Starts at a value that is neither a table position nor the -1 of a refused connect, so a
    // handle that was never written stands out.
    int32_t handle = -2;
    EXPECT_EQ(GCS_Connect(description, handle), 0);
    return handle;
  }
  // The expectation does not end the test, so the record comes back even after a failure. The
  // streamed text is evaluated only on failure, which matters because GCS_GetError takes the error
  // away from the controller.
  TScannerRec Initialised(int32_t handle, bool withZ = true) {
    TScannerRec rec;
    rec.WithzAxis = withZ;
    EXPECT_TRUE(GCS_InitController(handle, rec)) << GCS_DecodeError(handle, GCS_GetError(handle));
    return rec;
  }

  test::SimulatedPIGCS2 FSim;
  test::ScanLog FLog;
};

TEST_F(GCSWrapper, ConnectionNumbersArePositionsOfReusedTableEntries) {
  FSim.Configure("TimeScale = 0\n[0119000001]\n[0119000002]\n");
  const int32_t first = Connect();
  const int32_t second = Connect("PI E-727 Controller SN 0119000002");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // Closing marks entry 0 with ID -1 but does not remove it; otherwise the second controller,
  // known to its caller as number 1, would move to another position. The next connect then fills
  // the gap and answers 0 again.
  GCS_Disconnect(0);
  EXPECT_FALSE(FSim.IsConnected("0119000001"));
  EXPECT_EQ(GCSConnectionTable()[0].ID, -1);
  EXPECT_EQ(Connect(), 0) << "the first free entry is taken again";
  // A number outside the table is ignored: the size stays at the two entries made above.
  GCS_Disconnect(5);
  EXPECT_EQ(GCSConnectionTable().size(), 2u);
}

TEST_F(GCSWrapper, ConnectFailuresLeaveNoEntry) {
  struct Case {
    const char* name;
    std::string description;
    int32_t code;
    bool libraryCalled;
  } cases[] = {
      // An empty description opens nothing; it is refused instead of giving a number for no
      // controller.
      {"empty description", "", -1, false},
      {"unknown controller", "PI E-727 Controller SN 1", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FSim.ClearJournal();
    // 7 is no valid answer here, so the -1 expected below must have been written by the failing
    // connect.
    int32_t handle = 7;
    EXPECT_EQ(GCS_Connect(c.description, handle), c.code);
    EXPECT_EQ(handle, -1);
    EXPECT_THAT(GCSConnectionTable(), IsEmpty());
    // Separates the two ways to get -1: the empty description is refused before the library is
    // called, the unknown controller only after PI_ConnectUSB was tried once.
    EXPECT_EQ(FSim.Calls("PI_ConnectUSB").size(), c.libraryCalled ? 1u : 0u);
  }
  // Handle -1 names no controller that could translate the code, so the text falls back to the
  // bare number.
  EXPECT_EQ(GCS_DecodeError(-1, -1), "Unknown Error -1");
}

TEST_F(GCSWrapper, WithoutTheLibraryEveryCallAnswersNotLoaded) {
  // Loading from a path that does not exist leaves no library functions to call; the calls below
  // then answer -13 instead of crashing.
  LoadPIDLLFrom(TPIDLLChoice{"/nonexistent/PIGCS2Sim.so", {}});
  int32_t handle = 3;
  EXPECT_EQ(GCS_Connect(test::kSimDescription, handle), -13);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(GCS_DecodeError(-1, -13), "Unknown Error -13");
  // The preset text shows that a failed enumeration leaves the caller's list alone, while a
  // connect that fails does overwrite its handle with -1.
  std::string list = "as it was";
  EXPECT_EQ(GCS_EnumerateUSB(list, "PI E-727"), -13);
  EXPECT_EQ(list, "as it was");
}

TEST_F(GCSWrapper, EnumerationListsTheControllersThatMatchTheFilter) {
  // The third controller has a description without the filter text, so three are present and two
  // are counted.
  FSim.Configure("TimeScale = 0\n[0119000001]\n[0119000002]\n[7]\nDescription = PI E-517 SN 7\n");
  std::string list;
  EXPECT_EQ(GCS_EnumerateUSB(list, "PI E-727"), 2);
  EXPECT_EQ(list, "PI E-727 Controller SN 0119000001\nPI E-727 Controller SN 0119000002\n");
  // No match is a success with 0 entries: the list of the call before is cleared, unlike in the
  // case without a library.
  EXPECT_EQ(GCS_EnumerateUSB(list, "nothing like it"), 0);
  EXPECT_EQ(list, "");
}

TEST_F(GCSWrapper, TheBrokenFirmwareIsRefusedAndReportedOnceWithoutTheLock) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    bool refused;
  } cases[] = {
      {"firmware 4.07", "Firmware", "0x40007", true},
      {"another firmware", "Firmware", "0x40008", false},
      {"the query fails", "FirmwareQuery", "fails", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's line is appended to the default configuration, so the cases differ in a single
    // setting.
    FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + c.key + " = " + c.value + "\n");
    // Starts each case without connections, so that an accepted controller gets number 0 and a
    // refused one leaves an empty table.
    GCSShutdown();
    std::vector<std::string> messages;
    bool lockFree = false;
    // The callback refers to variables of this loop round, so it must be removed again before they
    // go out of scope.
    SetGCSMessageOutput([&](const std::string& text) {
      messages.push_back(text);
      // Another thread could take the wrapper's lock meanwhile.
      std::thread([&] {
        // The attempt needs a second thread: a try from the thread that runs the callback could
        // not tell whether the wrapper still holds the lock there. A lock that was taken is
        // released by the same thread.
        lockFree = GCSLock().try_lock();
        if (lockFree) GCSLock().unlock();
      }).join();
    });
    int32_t handle = 9;
    const int32_t code = GCS_Connect(test::kSimDescription, handle);
    SetGCSMessageOutput(nullptr);
    if (c.refused) {
      EXPECT_EQ(code, -14);
      EXPECT_EQ(handle, -1);
      EXPECT_THAT(GCSConnectionTable(), IsEmpty());
      EXPECT_FALSE(FSim.IsConnected()) << "the library's connection is closed again";
      // Asserted, not just expected, because the next line reads the first message.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0],
                "PI E-725 Controller found.\r\nBroken Firmware 4.07 detected. Not useable for for this "
                "software.\r\nPlease contact support.");
      EXPECT_TRUE(lockFree);
      EXPECT_TRUE(FLog.Has("Broken Firmware 4.07 detected", ssError));
      EXPECT_EQ(GCS_DecodeError(handle, code), "Unknown Error -14");
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(handle, 0);
      EXPECT_THAT(messages, IsEmpty());
      GCS_Disconnect(handle);
    }
  }
}

TEST_F(GCSWrapper, TheInitialisationSequence) {
  // Axis 3 gets a travel unlike the others, so a range stored under the wrong axis would show;
  // axes that are not yet zeroed bring PI_ATZ into the sequence.
  FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "Travel3 = 10, 210\nAutoZeroed = no\n");
  const int32_t h = Connect();
  const test::FakeGCSClock clock;
  // Drops what the connect recorded, so that only the initialisation is compared.
  FSim.ClearJournal();
  const TScannerRec rec = Initialised(h);
  // The order matters: zero, servo on, then the parameter writes between raising the command level
  // and returning it to 0. Queries such as PI_qATZ and PI_qTMN also run, but are not among the
  // commands listed here.
  EXPECT_THAT(FSim.Commands(),
              ElementsAre("PI_ATZ 0 \"1 2 3\" [0, 0, 0] [1, 1, 1]", "PI_SVO 0 \"1 2 3\" [1, 1, 1]",
                          "PI_CCL 0 1 (password)", "PI_SPA 0 \"4\" [0x02000200] [10] \"\"",
                          "PI_SPA 0 \"4\" [0x02000300] [2] \"\"", "PI_SPA 0 \"5\" [0x02000200] [110] \"\"",
                          "PI_SPA 0 \"5\" [0x02000300] [1] \"\"", "PI_CCL 0 0 (password)"));
  EXPECT_EQ(FSim.CommandLevel(), 0);
  EXPECT_EQ(FSim.Servo(3), 1);
  // Range arrays count from 0, so index 2 is axis 3 with its travel of 10 to 210; axis 1 keeps the
  // default upper end of 100.
  EXPECT_EQ(rec.MinRange[2], 10.0);
  EXPECT_EQ(rec.MaxRange[2], 210.0);
  EXPECT_EQ(rec.MaxRange[0], 100.0);
  EXPECT_THAT(rec.ControllerName, HasSubstr("E-727"));
  EXPECT_THAT(rec.ControllerName, HasSubstr("\r\n1=P-733.3CD\r\n2=P-733.3CD\r\n3=P-733.3CD\r\n"));
  EXPECT_FALSE(rec.IsProgrammed);

  // Zeroed axes are not zeroed again; without z only axes 1 and 2 take part.
  FSim.ClearJournal();
  const TScannerRec xy = Initialised(h, false);
  EXPECT_THAT(FSim.Calls("PI_ATZ"), IsEmpty());
  EXPECT_THAT(FSim.Calls("PI_SVO"), ElementsAre("PI_SVO 0 \"1 2\" [1, 1]"));
  EXPECT_EQ(xy.MinRange[2], 0.0) << "the third entries keep their values";
}

TEST_F(GCSWrapper, TheInitialisationStopsAtTheFirstFailedStep) {
  // The steps stand in the order in which the sequence reaches them. An empty text means that no
  // log line is checked for that step.
  struct Case {
    const char* function;
    const char* logged;
  } cases[] = {
      {"PI_qATZ", "ATZ enable gives Error"},
      {"PI_SVO", "SVO enable gives Error"},
      {"PI_qTMN", "qTMN enable gives Error"},
      {"PI_qTMX", "qTMX enable gives Error"},
      {"PI_CCL", ""},
  };
  // One connection serves all cases: a failed initialisation does not close it, and the next one
  // can run on the same number.
  const int32_t h = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    CallLog log;
    FSim.InjectError(c.function, 17);
    TScannerRec rec;
    rec.WithzAxis = true;
    EXPECT_FALSE(GCS_InitController(h, rec));
    // The failure stays readable for the caller after the function returned false; the injected
    // code 17 has this text in the controller.
    EXPECT_EQ(GCS_DecodeError(h, GCS_GetError(h)), "Parameter out of range");
    if (*c.logged != '\0') {
      EXPECT_THAT(log.Text(), HasSubstr(std::string("    GCS: ") + c.logged + "\r\n"));
    }
    EXPECT_EQ(FSim.CommandLevel(), 0);
  }
  // The mechanics corrections only log their failure; the sequence ends at level 0.
  CallLog log;
  // The arguments after the code are the good calls to let pass and the number of failures: one
  // write succeeds and the second fails, which is the second correction of channel 4, as the
  // expected log line says.
  FSim.InjectError("PI_SPA", 17, 1, 1);
  TScannerRec rec;
  EXPECT_TRUE(GCS_InitController(h, rec));
  EXPECT_THAT(log.Text(), HasSubstr("    GCS: error SPA set Mech Correction 2 for channel 4\r\n"));
  EXPECT_EQ(FSim.CommandLevel(), 0);
}

TEST_F(GCSWrapper, AnAutoZeroThatTakesTooLongEndsTheInitialisation) {
  // The axes would answer "moving" far longer than any wait lasts, so only the time limit can end
  // the loop.
  FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "AutoZeroed = no\nAutoZeroReads = 100000000\n");
  const int32_t h = Connect();
  const test::FakeGCSClock clock;
  CallLog log;
  TScannerRec rec;
  EXPECT_FALSE(GCS_InitController(h, rec));
  // The clock counts milliseconds: the wait gives up after 60 s and overshoots by less than one
  // second of simulated time.
  EXPECT_GT(clock.Now(), 60000);
  EXPECT_LT(clock.Now(), 61000);
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("    GCS: Starting AutoZero ATZ\r\n"));
  EXPECT_THAT(text, HasSubstr("    GCS: AutoZero needed too long\r\n"));
  // The sequence stops before the servo is switched on, since PI_SVO follows the zeroing.
  EXPECT_THAT(FSim.Calls("PI_SVO"), IsEmpty());
}

TEST_F(GCSWrapper, AShortAutoZeroIsWaitedFor) {
  FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "AutoZeroed = no\nAutoZeroReads = 3\n");
  const int32_t h = Connect();
  const test::FakeGCSClock clock;
  Initialised(h);
  EXPECT_EQ(FSim.Calls("PI_IsMoving").size(), 4u) << "three moving answers, then the axes stand";
  // A fresh record, but the same controller: whether zeroing is needed is asked of the controller
  // and not remembered in the record.
  TScannerRec again;
  again.WithzAxis = true;
  FSim.ClearJournal();
  EXPECT_TRUE(GCS_InitController(h, again));
  EXPECT_THAT(FSim.Calls("PI_ATZ"), IsEmpty()) << "zeroed now";
}

// A write at the raised command level that fails never leaves the controller there.
TEST_F(GCSWrapper, TheCommandLevelReturnsToZeroWhateverFails) {
  struct Case {
    const char* name;
    int skip;  // good PI_SPA calls before the failing one
    bool repeats;
  } cases[] = {
      {"InitDDL, the DDL write", 0, false},
      {"SetRepeats, generator 1", 0, true},
      {"SetRepeats, generator 2", 1, true},
  };
  const int32_t h = Connect();
  Initialised(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FSim.ClearJournal();
    // Only one write fails. With a skip of 0 it is the first PI_SPA of the sequence; with 1 the
    // write for generator 1 passes and that for generator 2 fails.
    FSim.InjectError("PI_SPA", 60, c.skip, 1);
    if (c.repeats)
      EXPECT_NE(GCS_SetRepeats(h, 3, 4), 0) << "the result is the cycles' write";
    else
      EXPECT_TRUE(GCS_InitDDL(h, 1, 2)) << "the result is the generators' binding";
    EXPECT_EQ(FSim.CommandLevel(), 0);
    // The last level command must be the return to 0, even though the write before it failed.
    EXPECT_EQ(FSim.Calls("PI_CCL").back(), "PI_CCL 0 0 (password)");
  }
  // Without a failure the same sequences as the controller receives them.
  FSim.ClearJournal();
  // The bits 1 and 4 stand for tables 1 and 3, bound to generators 1 and 3, while the clearing
  // before it covers all three.
  EXPECT_TRUE(GCS_InitDDL(h, 1, 4));
  EXPECT_THAT(FSim.Commands(),
              ElementsAre("PI_WCL 0 [1, 2, 3]", "PI_DTC 0 [1, 2, 3]", "PI_WSL 0 [1, 3] [1, 3]",
                          "PI_CCL 0 1 (password)", "PI_SPA 0 \"\" [0x1400000A] [1] \"\"", "PI_DPO 0 \"\"",
                          "PI_CCL 0 0 (password)"));
  FSim.ClearJournal();
  EXPECT_NE(GCS_SetRepeats(h, 3, 0), 0);
  EXPECT_THAT(FSim.Commands(), ElementsAre("PI_WGC 0 [1, 2] [1, 1]", "PI_CCL 0 1 (password)",
                                           "PI_SPA 0 \"1\" [0x14000001] [35] \"\"",
                                           "PI_SPA 0 \"2\" [0x14000001] [35] \"\"", "PI_CCL 0 0 (password)"));
  EXPECT_EQ(FSim.GeneratorCycles(1), 1) << "a count below 1 sends 1";
}

TEST_F(GCSWrapper, TheOtherSequencesAsTheControllerReceivesThem) {
  const int32_t h = Connect();
  Initialised(h);
  struct Case {
    const char* name;
    std::function<bool()> call;
    std::vector<std::string> commands;
  } cases[] = {
      {"trigger outputs to a known state",
       [&] { return GCS_TWC(h); },
       {"PI_TWC 0", "PI_CTO 0 [1, 2, 3] [3, 3, 3] [4, 4, 4]"}},
      {"wave table rate and record rate",
       [&] { return GCS_SetSensMult(h, 1, 2, 9); },
       {"PI_WTR 0 [0] [9] [1]", "PI_RTR 0 9"}},
      {"one axis to its start: no wave offset",
       [&] {
         // Three values are offered, but bit set 1 names only axis 1, so just the 10 is sent.
         const double pos[3] = {10, 20, 30};
         return GCS_SetStartPos(h, 1, pos);
       },
       {"PI_MOV 0 \"1\" [10]"}},
      {"all axes to the start and the wave offsets",
       [&] {
         const double pos[3] = {10, 20, 30};
         // 7 = 1 + 2 + 4 names all three axes, and this adds the wave offsets after the move.
         return GCS_SetStartPos(h, 7, pos);
       },
       {"PI_MOV 0 \"1 2 3\" [10, 20, 30]", "PI_WOS 0 [1, 2, 3] [10, 20, 30]"}},
      {"analogue input 5 for axis 3",
       [&] { return GCS_SetAnalogInput(h, 5); },
       {"PI_CCL 0 1 (password)", "PI_SPA 0 \"3\" [0x06000500] [5] \"\"", "PI_CCL 0 0 (password)"}},
      {"laser on", [&] { return GCS_LaserBlanking(h, true); }, {"PI_CTO 0 [2] [7] [0]"}},
      {"frame marker",
       [&] { return GCS_SendFrameMarker(h); },
       {"PI_CTO 0 [3] [7] [0]", "PI_CTO 0 [3] [7] [1]"}},
      {"data recorder", [&] { return GCS_DRC(h, {2}, 2, {2}, {0}) != 0; }, {"PI_DRC 0 [2] \"2\" [2]"}},
      {"two trigger points",
       [&] {
         // The caller gives positions, outputs and the count; the wrapper itself adds the last
         // array, a 1 for each point.
         return GCS_TWS(h, {7, 7}, {1, 2}, 2) != 0;
       },
       {"PI_TWS 0 [1, 2] [7, 7] [1, 1]"}},
      {"a wave segment",
       [&] { return GCS_WAV_LIN(h, 2, 5, 10, 0, 2, 1.5, 0.25, 20) != 0; },
       {"PI_WAV_LIN 0 2 5 10 0 2 1.5 0.25 20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is compared with its own commands only, in exact order and number.
    FSim.ClearJournal();
    EXPECT_TRUE(c.call());
    EXPECT_EQ(FSim.Commands(), c.commands);
  }
  // The simulator's state confirms the first case: parameter 3 was set to 4 on all outputs, and
  // the later cases write only parameter 7.
  EXPECT_EQ(FSim.TriggerParameter(1, 3), 4.0);
  // The frame marker writes 0 and then 1, which makes exactly one rising edge on output 3.
  EXPECT_EQ(FSim.PolarityRises(3), 1);
}

TEST_F(GCSWrapper, BitSetsThatNameNothingMakeNoLibraryCall) {
  const int32_t h = Connect();
  Initialised(h);
  FSim.ClearJournal();
  double pos[3] = {0, 0, 0};
  // 42 is a mark: it must survive, as a refused query does not touch its output.
  int32_t running = 42;
  EXPECT_EQ(GCS_WAV_LIN(h, 3, 0, 10, 0, 2, 1, 0, 10), 0) << "two tables";
  EXPECT_EQ(GCS_SetRepeats(h, 1, 5), 0) << "one generator";
  // 0 names no axis, and 8 in the next call is the bit beyond axis 3; both are refused before the
  // library is asked.
  EXPECT_FALSE(GCS_MOV(h, 0, pos));
  EXPECT_FALSE(GCS_qPOS(h, 8, pos));
  EXPECT_FALSE(GCS_WGO(h, 0, nullptr));
  EXPECT_FALSE(GCS_SetSensMult(h, 1, 0, 1));
  EXPECT_EQ(GCS_WaitForMoving(h, 0), 0);
  EXPECT_FALSE(GCS_IsGeneratorRunning(h, 0, running));
  EXPECT_EQ(running, 42);
  // The whole journal is checked, not just the commands, so a query would fail the test too.
  EXPECT_THAT(FSim.Journal(), IsEmpty());
}

TEST_F(GCSWrapper, AnEntryWithoutAControllerFailsEverything) {
  // Numbers outside the table, and a closed entry.
  const int32_t h = Connect();
  GCS_Disconnect(h);
  FSim.ClearJournal();
  // -1 lies below the table, h is the closed entry 0, 1 is the first number past the end of a
  // table of one entry, and 5 lies well beyond it.
  for (int32_t handle : {-1, h, 1, 5}) {
    SCOPED_TRACE(handle);
    TScannerRec rec;
    int32_t running = 42;
    double pos[3] = {0, 0, 0};
    char buffer[16] = "untouched";
    EXPECT_FALSE(GCS_InitController(handle, rec));
    EXPECT_EQ(GCS_GetError(handle), -1);
    // Here a closed entry and a number outside the table answer differently, so callers cannot
    // take a single value as the sign of a missing controller.
    EXPECT_EQ(GCS_GetMinimalWaveSize(handle), handle == h ? 400 : 1);
    EXPECT_EQ(GCS_GetTriggerOffset(handle), handle == h ? -1 : 0);
    EXPECT_EQ(GCS_GetStartTrigger(handle), 1);
    EXPECT_EQ(GCS_GetStopTrigger(handle), 2);
    EXPECT_FALSE(GCS_IsGeneratorRunning(handle, 3, running));
    EXPECT_EQ(running, 42);
    EXPECT_FALSE(GCS_MOV(handle, 3, pos));
    EXPECT_FALSE(GCS_TranslateError(handle, 0, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(GCS_GetSensorTime(handle), -1.0);
    EXPECT_EQ(GCS_DecodeError(handle, 7), "Unknown Error 7");
  }
  EXPECT_THAT(FSim.Journal(), IsEmpty());
}

TEST_F(GCSWrapper, AxisHelpers) {
  // Axes are bits: 1, 2 and 4 for axes 1, 2 and 3. So 5 = 1 + 4 gives "1 3", and 11 = 8 + 2 + 1
  // gives "1 2" because the 8 is ignored.
  struct Case {
    TCtlType typ;
    int32_t axes;
    const char* text;
    std::vector<int32_t> ids;
  } cases[] = {
      {ctE72x, 7, "1 2 3", {1, 2, 3}},
      {ctE72x, 2, "2", {2}},
      {ctE72x, 5, "1 3", {1, 3}},
      {ctE72x, 6, "2 3", {2, 3}},
      {ctE72x, 0, "", {}},
      {ctUnknown, 7, "", {1, 2, 3}},
      {ctE72x, 8, "", {}},
      {ctE72x, 11, "1 2", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axes);
    EXPECT_EQ(FormAxisDescriptor(c.typ, c.axes), c.text);
    int32_t ids[3] = {9, 9, 9};
    int32_t count = -1;
    // This helper takes no controller type, which is why the unknown type has an empty text but
    // still three numbers. The count tells how many entries are valid.
    FormIntAxisDescriptor(c.axes, ids, count);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + count), c.ids);
  }
}

TEST_F(GCSWrapper, MovesPositionsAndOverflowOfAMissingStage) {
  FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "Missing = 3\n");
  const int32_t h = Connect();
  Initialised(h);
  const double target[3] = {12.5, 40, 60};
  EXPECT_TRUE(GCS_MOV(h, 7, target));
  double pos[3] = {0, 0, 0};
  // Results are packed from the front: bit set 6 names axes 2 and 3, so pos[0] is axis 2 and
  // pos[1] is axis 3.
  EXPECT_TRUE(GCS_qPOS(h, 6, pos));
  EXPECT_EQ(pos[0], 40.0);
  EXPECT_EQ(pos[1], 60.0);
  int32_t ovf[3] = {9, 9, 9};
  EXPECT_TRUE(GCS_qOVF(h, 7, ovf));
  EXPECT_THAT(ovf, ElementsAre(0, 0, 1));
  // Out of the travel the controller refuses, and says why.
  const double far = 150;
  EXPECT_FALSE(GCS_MOV(h, 1, &far));
  EXPECT_EQ(GCS_DecodeError(h, GCS_GetError(h)), "Position out of limits");
  EXPECT_EQ(GCS_GetError(h), 0) << "the error was taken";
  EXPECT_EQ(GCS_DecodeError(h, 0), "No error");
}

TEST_F(GCSWrapper, TheSettleWaitEndsAfterATenthOfASecondOrAFailedQuery) {
  FSim.Configure(test::SimulatedPIGCS2::DefaultConfig() + "SettleReads = 100000000\n");
  const int32_t h = Connect();
  Initialised(h);
  const double target = 30;
  ASSERT_TRUE(GCS_MOV(h, 1, &target));
  EXPECT_TRUE(GCS_IsMoving(h, 1));
  {
    const test::FakeGCSClock clock;
    CallLog log;
    // A timeout is not reported in the result, which is 0 as for axes that stand; only the log
    // tells them apart.
    EXPECT_EQ(GCS_WaitForMoving(h, 3), 0);
    EXPECT_GT(clock.Now(), 100);
    EXPECT_LT(clock.Now(), 200);
    EXPECT_THAT(log.Text(),
                HasSubstr("    GCS: Timeout at least one axis does not stop to move after 0.1s: XTrue "
                          "Y:False Z:False\r\n"));
  }
  FSim.ClearJournal();
  // Axis 1 still counts as moving, so a single query shows that the failure ended the wait and not
  // a standing axis.
  FSim.InjectError("PI_IsMoving", 2);
  EXPECT_EQ(GCS_WaitForMoving(h, 1), 0);
  EXPECT_EQ(FSim.Calls("PI_IsMoving").size(), 1u);
  // A standing axis ends the wait at the first query.
  FSim.Set("SettleReads", "0");
  ASSERT_TRUE(GCS_MOV(h, 2, &target));
  FSim.ClearJournal();
  EXPECT_EQ(GCS_WaitForMoving(h, 2), 0);
  EXPECT_EQ(FSim.Calls("PI_IsMoving").size(), 1u);
  EXPECT_FALSE(GCS_IsMoving(h, 2));
}

TEST_F(GCSWrapper, TheCallLogLines) {
  const int32_t h = Connect();
  Initialised(h);
  // Opened after the connect and the initialisation, so their lines are not part of the text
  // compared below.
  CallLog log;
  std::string list;
  const double pos[3] = {1, 2.5, 3};
  int32_t ovf[3];
  GCS_EnumerateUSB(list, "PI E-727");
  GCS_MOV(h, 3, pos);
  GCS_SetStartPos(h, 7, pos);
  GCS_qOVF(h, 4, ovf);
  GCS_SetSensMult(h, 2, 4, 3);
  GCS_WAV_LIN(h, 1, 10, 20, 2, 5, -1.5, 0.125, 40);
  // The count 0 is logged as 1, the value that is sent, and bit set 5 as generators 1 and 3.
  GCS_SetRepeats(h, 5, 0);
  GCS_SetAnalogInput(h, 4);
  GCS_DRC(h, {1}, 1, {2}, {7});
  GCS_TWC(h);
  GCS_LaserBlanking(h, false);
  GCS_Disconnect(h);
  const std::string text = log.Text();
  // The whole text is compared, so an additional line, another order or a changed number format
  // fails the test as well.
  EXPECT_EQ(text,
            "    GCS: GCS_EnumerateUSB(\"PI E-727\"): 1 = \"PI E-727 Controller SN 0119000001\n\"\r\n"
            "    GCS: GCS_MOV(0, \"1 2\", [1.0000, 2.5000])\r\n"
            "    GCS: GCS_SetStartPos(0, \"1 2 3\", [1.0000, 2.5000, 3.0000])\r\n"
            "    GCS: GCS_qOVF(0, \"3)\r\n"
            "    GCS: GCS_SetSensMult(0, \"23\", 3)\r\n"
            "    GCS: GCS_WAV_LIN(0, 1, 10, 20, 2, 5, -1.5, 0.125, 40)\r\n"
            "    GCS: GCS_SetRepeats(0, \"1 3\", 1)\r\n"
            "    GCS: GCS_SetAnalogInput(0, 4)\r\n"
            "    GCS: GCS_DRC(0, 1, \"1\", 2, 7)\r\n"
            "    GCS: Set Trigger mode CTO: True\r\n"
            "    GCS: Laser on: False\r\nPI_CTO(2,7,1)\r\n"
            "    GCS: E7XX_CloseConnection(0)\r\n");
}

TEST_F(GCSWrapper, AFailedLogWriteSwitchesTheLogOff) {
  // The order leaves the log switched on with no file behind it; the first line written then
  // switches it off.
  SetGCSLogEnabled(true);
  GCSCloseLogFile();  // switched on, but no file
  GCSLogLine("lost");
  EXPECT_FALSE(GCSLogEnabled());
  const int32_t h = Connect();
  EXPECT_EQ(h, 0) << "the call goes on without the log";
}

TEST_F(GCSWrapper, ATriggerModeThatFailsLogsTheControllersText) {
  const int32_t h = Connect();
  Initialised(h);
  CallLog log;
  FSim.InjectError("PI_CTO", 17);
  EXPECT_FALSE(GCS_TWC(h));
  EXPECT_THAT(
      log.Text(),
      HasSubstr(
          "    GCS: Set Trigger mode CTO: False\r\n    GCS:   Error message: Parameter out of range\r\n"));
}

// ---- the command-level password -----------------------------------------------------------------

TEST_F(GCSWrapper, ThePasswordIsASettingOfTheInstallation) {
  struct Case {
    const char* name;
    const char* file;  // null: no file
    bool accepted;
    const char* problem;
  } cases[] = {
      {"the key", "CommandLevelPassword = TESTPASS\n", true, ""},
      {"any case of the key, comments and blanks", "# installation\ncommandlevelpassword=  TESTPASS  ; set\n",
       true, ""},
      {"no file", nullptr, false, "cannot read"},
      {"no key", "Other = TESTPASS\n", false, "CommandLevelPassword missing"},
      {"lower case", "CommandLevelPassword = testpass\n", false, "is not eight uppercase letters"},
      {"too short", "CommandLevelPassword = TESTPAS\n", false, "is not eight uppercase letters"},
      {"a blank inside", "CommandLevelPassword = TEST PAS\n", false, "is not eight uppercase letters"},
  };
  const int32_t h = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::filesystem::path path = folder / "PIGCS2.conf";
    // A null text leaves the file absent, which is a different problem from a file without the
    // key.
    if (c.file != nullptr) std::ofstream(path) << c.file;
    std::string problem;
    EXPECT_EQ(GCSLoadCommandLevelPassword(path, &problem), c.accepted);
    EXPECT_THAT(problem, HasSubstr(c.problem));
    // These seven letters begin both the full and the too short value, so one check covers both.
    EXPECT_THAT(problem, Not(HasSubstr("TESTPAS"))) << "never the value";
    TScannerRec rec;
    // A refused load must also drop the password accepted in an earlier case; otherwise the
    // initialisation would still succeed here.
    EXPECT_EQ(GCS_InitController(h, rec), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(GCS_DecodeError(h, GCS_GetError(h)), "Password invalid");
    }
    EXPECT_EQ(FSim.CommandLevel(), 0);
  }
}

TEST_F(GCSWrapper, WithoutASettingTheFileBesideTheExecutableIsReadOnce) {
  EXPECT_EQ(GCSPasswordFile(), ProgramFolder() / "PIGCS2.conf");
  // A file at this place would supply a password and change what the calls below do, so the test
  // stops here if there is one.
  ASSERT_FALSE(std::filesystem::exists(GCSPasswordFile())) << "a test never installs one";
  // Forgets the password set so far, so that the next initialisation has to look for the file.
  GCSResetCommandLevelPassword();
  const int32_t h = Connect();
  TScannerRec rec;
  EXPECT_FALSE(GCS_InitController(h, rec));
  // The second attempt fails in the same way but must not read the file or warn again: the count
  // below stays at 1.
  EXPECT_FALSE(GCS_InitController(h, rec));
  EXPECT_EQ(
      FLog.Count("GCSWrapper: no command-level password: cannot read " + GCSPasswordFile().string(), ssWarn),
      1);
}

TEST_F(GCSWrapper, ThePasswordIsNeverLogged) {
  const int32_t h = Connect();
  CallLog log;
  TScannerRec rec;
  rec.WithzAxis = true;
  ASSERT_TRUE(GCS_InitController(h, rec));
  // Together with the initialisation, these calls run the sequences that raise the command level,
  // and so each of them sends the password.
  GCS_InitDDL(h, 1, 2);
  GCS_SetRepeats(h, 3, 2);
  GCS_SetAnalogInput(h, 0);
  EXPECT_THAT(log.Text(), Not(HasSubstr(test::kSimPassword)));
  EXPECT_THAT(FLog.All(), Not(HasSubstr(test::kSimPassword)));
  EXPECT_THAT(FSim.Journal(), Not(HasSubstr(test::kSimPassword)));
}

}  // namespace
}  // namespace vsk
