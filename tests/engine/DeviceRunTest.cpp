// Whole measurements on the program's own stand-ins for the hardware: the Zentavosk driver on the
// TCSPC library with the library's simulated unit below it, and the simulator's TCSPC unit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"
#include "devices/ZentavoskDevice.h"
#include "devices/Zvlib.h"
#include "engine/Measurement.h"
#include "engine/RecordAnalysis.h"
#include "platform/DynamicLibrary.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"

namespace vsk {
namespace {

using test::RunUntilItEnds;

// The tests of this class share the folder, the driver object and the simulator settings of the
// fixture; each test makes its own measurement and hands the finished file to the check below.
class ZentavoskRun : public test::ZentavoskRunFixture {
 protected:
  // The file holds only records of the unit's stream, from its first record on.
  test::TWJFContents ExpectTheStream(const std::string& path) {
    auto f = test::ReadWJF(path);
    EXPECT_EQ(f.LoadResult, lhOK);
    EXPECT_EQ(f.Seal, csValid);
    EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), static_cast<int64_t>(f.Records.size()));
    // Record n of the file must equal record n of the stream. One lost or doubled record shifts
    // those behind it, so the mismatches are counted and reported as a single failure instead of
    // one for each record.
    size_t wrong = 0;
    for (size_t n = 0; n < f.Records.size(); ++n) wrong += f.Records[n] != SimStreamRecord(0, n);
    EXPECT_EQ(wrong, 0u);
    return f;
  }
};

TEST_F(ZentavoskRun, ATimedRunWritesTheUnitsWholeStream) {
  // The exact counts at the end of this test rest on this limit.
  SimSet(0, "stream_records", "2500000");
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 100));
  const std::string path = Folder.File("RawImage.wjf");
  TMeasurement m;
  m.SetTCSPC(&Dev);
  m.SetWriteWJF(true);
  m.SetWJFFilename(path);
  // The measurement takes ownership of the analysis, so the plain pointer is read only while m is
  // still in scope.
  auto* decoder = m.AddAnalysis(std::make_unique<TRecordAnalysis>());
  ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
  RunUntilItEnds(m);

  EXPECT_EQ(m.StopReason(), srEnded);
  EXPECT_EQ(m.LastError(), "");
  const auto f = ExpectTheStream(path);
  EXPECT_EQ(f.Records.size(), 2500000u);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srEnded);
  EXPECT_EQ(f.Int("TTResultFormat_TTTRRecType"), 0x00010307);
  EXPECT_EQ(f.Header.GetEntryValueAsString("HW_Type", -1, ""), "Zentavosk");
  EXPECT_EQ(f.Header.GetEntryValueAsString("HW_SerialNo", -1, ""), "1000001");
  // A lower bound only, as a run may last somewhat longer than the time that was set.
  EXPECT_GE(f.Int("TTResult_StopAfter"), 100);
  // Each record counts as exactly one of photon, marker or overflow, so the sum shows that the
  // analysis got the whole stream, as the file did.
  EXPECT_EQ(decoder->NumPhotons() + decoder->NumMarker() + decoder->NumOverflows(), 2500000);
}

TEST_F(ZentavoskRun, AStoppedRunKeepsWhatTheDriverDelivered) {
  SimSet(0, "stream_rate", "20000000");
  ASSERT_TRUE(Dev.Connect(0, T2)) << Dev.LastError();
  // 600 times the setting of the timed run, so that the stop below ends this run and not its time.
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 60000));
  const std::string path = Folder.File("RawImage.wjf");
  TMeasurement m;
  m.SetTCSPC(&Dev);
  m.SetWriteWJF(true);
  m.SetWJFFilename(path);
  ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(m.IsMeasurementRunning());
  m.StopMeasurement();

  EXPECT_EQ(m.StopReason(), srUserStop);
  // Read while m still exists: the file must be complete and sealed once StopMeasurement returns.
  const auto f = ExpectTheStream(path);
  // How many records arrive before the stop depends on timing, so only their order and presence
  // are checked.
  EXPECT_GT(f.Records.size(), 0u);
  EXPECT_EQ(f.Int("TTResultFormat_TTTRRecType"), 0x00010207);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srUserStop);
}

TEST(SimulatorRun, TheSimulatedUnitRunsItsTimeWithoutRecords) {
  SimulatorStartup(true);
  TSimulationTCSPC tcspc;
  TSimulatorScanner scanner;
  ASSERT_TRUE(tcspc.Connect(1, T3)) << tcspc.LastError();
  ASSERT_TRUE(SimulatorInterface()->InitDevices(&tcspc, &scanner));
  ASSERT_TRUE(tcspc.SetValue(dpAcqTime, 50));
  test::TTempFolder folder;
  const std::string path = folder.File("RawImage.wjf");
  {
    TMeasurement m;
    m.SetTCSPC(&tcspc);
    m.SetWriteWJF(true);
    m.SetWJFFilename(path);
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    RunUntilItEnds(m);
    EXPECT_EQ(m.StopReason(), srEnded);
  }
  const auto f = test::ReadWJF(path);
  ASSERT_EQ(f.LoadResult, lhOK);
  EXPECT_EQ(f.Seal, csValid);
  // Without records the file ends where its header does.
  EXPECT_EQ(f.FileSize, f.HeaderSize);
  EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), 0);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srEnded);
  EXPECT_TRUE(f.Header.GetEntryValueAsBool("TCSPCSimulation", -1, false));
  EXPECT_EQ(f.Header.GetEntryValueAsString("HW_SerialNo", -1, ""), "Simulator");
  tcspc.Disconnect();
  SimulatorShutdown();
}

}  // namespace
}  // namespace vsk
