// The measurement object: preparation, the order of devices and threads, header entries, the
// time-tagged file of whole runs and how runs end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "devices/TCSPCInterface.h"
#include "engine/AnalysisThread.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/RecordAnalysis.h"
#include "engine/WJFWriterAnalysis.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/engine/TestScanner.h"
#include "tests/engine/WJFFile.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using test::ReadWJF;
using test::TBlockingAnalysis;
using test::TCopyAnalysis;
using test::TFailingAnalysis;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Asks to stop the run once it has seen `Limit` records.
class TStopAtAnalysis : public TCopyAnalysis {
 public:
  // The base class has already stored the block when the limit is checked, so the block that
  // crosses it counts in full: with a limit of 20000 and blocks of 1000 records, the request comes
  // with the 20th block. It repeats on later blocks, because nothing here remembers that it was
  // made.
  explicit TStopAtAnalysis(size_t ALimit) : Limit(ALimit) {}
  bool GotBlock(PMemBlock Block) override {
    TCopyAnalysis::GotBlock(Block);
    if (Records.size() >= Limit && OnStopMeas) OnStopMeas(this, "Photon limit reached.");
    // The stop is asked for through the callback alone; the block itself counts as handled.
    return true;
  }
  const size_t Limit;
};

// Each test gets fresh devices and a measurement that knows only the TCSPC unit. That is enough
// for point runs; tests of line and image runs assign the scanner themselves. Both devices write
// into one call log under one lock, so the order of calls between them can be compared.
class Measurement : public ::testing::Test {
 protected:
  void SetUp() override {
    Dev.CallLog = &Calls;
    Dev.CallLogLock = &CallsLock;
    Scanner.CallLog = &Calls;
    Scanner.CallLogLock = &CallsLock;
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
    // devices being connected.
    ASSERT_TRUE(Dev.Connect(0, T3));
    ASSERT_TRUE(Scanner.Connect("test"));
    Dev.RecordsPerRead = 1000;
    Meas.SetTCSPC(&Dev);
  }

  // Has to come before the preparation, which is where the writer creates its file.
  void WriteFile() {
    Meas.SetWriteWJF(true);
    Meas.SetWJFFilename(Path);
  }
  // Waits for the run to end by itself, then stops it as the GUI does.
  void RunUntilItEnds() {
    // The deadline turns a hanging run into a test failure. ASSERT_LT returns from this helper
    // only, so StopMeasurement is then skipped while the calling test goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (Meas.IsMeasurementRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run does not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The run has already ended here, and this call must not replace its stop reason: the tests
    // still expect srEnded, srAnalysisStop or srDeviceError afterwards.
    Meas.StopMeasurement();
  }
  // Waits for a minimum only. The unit goes on delivering, so more than n records may have arrived
  // by the time this returns.
  void WaitForRecords(uint64_t n) {
    ASSERT_TRUE(test::WaitUntil([&] { return Dev.Delivered >= n; })) << "the unit did not deliver " << n;
  }
  // Returns a copy taken under the lock, so the caller can walk through it while devices still add
  // calls.
  std::vector<std::string> CallsSoFar() {
    std::lock_guard lock(CallsLock);
    return Calls;
  }
  // The file holds exactly the records the device delivered, in order, completed and sealed.
  test::TWJFContents ExpectTheWholeStream(int32_t stopReason) {
    // Call this only after the run has stopped: the seal, the stop reason and the final record
    // count are checked, and Delivered must no longer grow. The checks are EXPECTs because gtest's
    // ASSERTs need a function that returns void.
    auto f = ReadWJF(Path);
    EXPECT_EQ(f.LoadResult, lhOK);
    EXPECT_EQ(f.Seal, csValid);
    EXPECT_EQ(f.Int("TTResult_StopReason"), stopReason);
    EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), static_cast<int64_t>(f.Records.size()));
    EXPECT_EQ(f.Records.size(), Dev.Delivered.load());
    for (size_t n = 0; n < f.Records.size(); ++n) {
      if (f.Records[n] != Dev.Stream.Record(n)) {
        ADD_FAILURE() << "record " << n << " differs";
        // One lost record would shift all that follow, so the first difference is reported and the
        // rest skipped.
        break;
      }
    }
    return f;
  }

  // Members are freed in reverse order. The lock and the call list stand before the devices that
  // hold pointers to them, and the folder before the path that is built from it.
  std::mutex CallsLock;
  std::vector<std::string> Calls;
  test::TLogCapture Log;
  test::TTempFolder Folder;
  std::string Path = Folder.File("RawImage.wjf");
  test::TSyntheticTCSPC Dev{4096};
  test::TTestScanner Scanner;
  TMeasurement Meas;  // freed before the devices
};

// ---- preparation ----

TEST_F(Measurement, PreparationNeedsTheDevicesOfItsMode) {
  // An empty Error marks the case that must succeed. The last row shows that a point run can be
  // prepared without a scanner, while line and image runs need one.
  struct {
    bool WithTCSPC, WithScanner;
    TMeasMode Mode;
    const char* Error;
  } cases[] = {{false, true, mmPoint, "no TCSPC assigned to measurement"},
               {true, false, mmLine, "no Scanner assigned to measurement"},
               {true, false, mmImage, "no Scanner assigned to measurement"},
               {true, false, mmPoint, ""}};
  for (const auto& c : cases) {
    TMeasurement m;
    m.SetTCSPC(c.WithTCSPC ? &Dev : nullptr);
    m.SetScanner(c.WithScanner ? &Scanner : nullptr);
    m.SetMeasMode(c.Mode);
    // `*c.Error == 0` is true only for the empty text, so one expression gives the expected result
    // for failing and succeeding rows alike.
    EXPECT_EQ(m.PrepareMeasurement(), *c.Error == 0) << c.Error;
    EXPECT_EQ(m.LastError(), c.Error);
    EXPECT_EQ(m.AnalysisThread() != nullptr, *c.Error == 0) << c.Error;
  }
}

// The object has no device at all. The start fails with the preparation's own message, which shows
// that it ran the preparation first.
TEST_F(Measurement, StartingUnpreparedPreparesFirst) {
  TMeasurement m;
  EXPECT_FALSE(m.StartMeasurement());
  EXPECT_EQ(m.LastError(), "no TCSPC assigned to measurement");
  EXPECT_EQ(Dev.Starts, 0);
}

// Two failures in a row on the same object: the scanner refuses first, then it agrees and the file
// writer fails. The second message must replace the first, and neither attempt may leave an
// analysis thread behind.
TEST_F(Measurement, FailuresOfScannerAndWriterStopThePreparation) {
  Meas.SetScanner(&Scanner);
  Meas.SetMeasMode(mmImage);
  Scanner.PrepareResult = false;
  EXPECT_FALSE(Meas.PrepareMeasurement());
  EXPECT_EQ(Meas.LastError(), "mirror not found");
  EXPECT_EQ(Meas.AnalysisThread(), nullptr);  // nothing of the failed preparation stays

  Scanner.PrepareResult = true;
  Meas.SetWriteWJF(true);
  // The folder "missing" is not created, so the file cannot be created either. The check below
  // compares only the start of the message, as the rest depends on the path and the system.
  Meas.SetWJFFilename(Folder.File("missing/RawImage.wjf"));
  EXPECT_FALSE(Meas.PrepareMeasurement());
  EXPECT_THAT(Meas.LastError(), HasSubstr("Cannot create WJF-File std::system_error Cannot create "));
  EXPECT_EQ(Meas.AnalysisThread(), nullptr);
}

TEST_F(Measurement, RefusesADeviceWithoutATimeTagReadSize) {
  // Declared before the measurement, so that it outlives the object that points to it.
  test::TSyntheticTCSPC none(0);
  ASSERT_TRUE(none.Connect(0, T3));
  TMeasurement m;
  m.SetTCSPC(&none);
  EXPECT_FALSE(m.PrepareMeasurement());
  EXPECT_EQ(m.LastError(), "TCSPC reports no usable time-tag read size (0 records)");
}

TEST_F(Measurement, AnalysesRunWriterFirstThenPerPixelWriterThenExtras) {
  // This writer belongs to the test and is destroyed before the fixture's Meas, which is why the
  // run's threads have to be gone by the end of the test body.
  TCopyAnalysis external;
  Meas.SetScanner(&Scanner);
  Meas.SetMeasMode(mmImage);
  Meas.SetSDVRWriter(&external);
  Meas.SetSDVRBinWidths({1, 2, 3});
  Meas.SetFileComment("comment");
  WriteFile();
  auto* first = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  auto* second = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  ASSERT_TRUE(Meas.PrepareMeasurement()) << Meas.LastError();

  TAnalysisThread* thread = Meas.AnalysisThread();
  ASSERT_EQ(thread->GetAnalysisCount(), 4);
  // Expected order: the time-tagged writer at 0, the per-pixel writer at 1, then the added
  // analyses at 2 and 3 in the order they were added.
  EXPECT_EQ(thread->GetAnalysis(0), Meas.WJFWriter());
  EXPECT_EQ(thread->GetAnalysis(1), &external);
  EXPECT_EQ(thread->GetAnalysis(2), first);
  EXPECT_EQ(thread->GetAnalysis(3), second);
  // The preparation connects the stop callback of an added analysis; the outside writer is left
  // without one, as checked below.
  EXPECT_TRUE(first->OnStopMeas);
  // The outside writer is used as it is: it only sees the forwarded tags.
  EXPECT_EQ(external.Header("File_Comment"), nullptr);
  EXPECT_NE(external.Header("ImgHdr_PixX"), nullptr);
  EXPECT_FALSE(external.OnStopMeas);
  Meas.StopMeasurement();  // frees the threads, which know the outside writer
}

TEST_F(Measurement, OnlyImageRunsCreateAPerPixelWriter) {
  std::vector<TSDVRWriterSetup> created;
  // The creator is set for the whole program, not for this measurement, and it refers to the local
  // `created`. It is therefore taken out again at the end of the test. A file name containing
  // "refuse" makes it throw before the setup is stored.
  SetSDVRWriterCreator([&created](const TSDVRWriterSetup& setup) -> std::unique_ptr<TBlockAnalysis> {
    if (setup.FileName.find("refuse") != std::string::npos) throw std::runtime_error("disk full");
    created.push_back(setup);
    return std::make_unique<TCopyAnalysis>();
  });
  Meas.SetScanner(&Scanner);
  for (TMeasMode mode : {mmPoint, mmLine}) {
    // Both flags are set again on each pass because the preparation of a point or line run
    // switches them off.
    Meas.SetMeasMode(mode);
    Meas.SetAnalyseSDVR(true);
    Meas.SetWriteSDVR(true);
    ASSERT_TRUE(Meas.PrepareMeasurement());
    EXPECT_FALSE(Meas.AnalyseSDVR());
    EXPECT_FALSE(Meas.WriteSDVR());
    EXPECT_EQ(Meas.SDVRWriter(), nullptr);
  }
  EXPECT_TRUE(created.empty());

  Meas.SetMeasMode(mmImage);
  // The line run before has cleared both flags, so they need to be set once more for the image
  // run.
  Meas.SetAnalyseSDVR(true);
  Meas.SetWriteSDVR(true);
  Meas.SetSDVRFilename(Folder.File("RawImage.sdvr"));
  Meas.SetSDVRBinWidths({4, 4, 8});
  Meas.SetFileComment("cells");
  ASSERT_TRUE(Meas.PrepareMeasurement()) << Meas.LastError();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].FileName, Folder.File("RawImage.sdvr"));
  EXPECT_EQ(created[0].BinWidths, (TBinWidths{4, 4, 8}));
  EXPECT_EQ(created[0].Comment, "cells");
  ASSERT_TRUE(created[0].OnFinishRec);
  // No time-tagged file is written in this test, so the per-pixel writer moves up to place 0.
  EXPECT_EQ(Meas.AnalysisThread()->GetAnalysis(0), Meas.SDVRWriter());

  // A writer created here is freed by the next preparation and made again.
  Meas.SetWriteSDVR(false);
  ASSERT_TRUE(Meas.PrepareMeasurement());
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[1].FileName, "");

  Meas.SetWriteSDVR(true);
  Meas.SetSDVRFilename(Folder.File("refuse.sdvr"));
  // An exception from the creator must not leave the preparation; it becomes a false result with
  // the exception's type and text in LastError.
  EXPECT_FALSE(Meas.PrepareMeasurement());
  EXPECT_EQ(Meas.LastError(), "Cannot create SDVR-File std::runtime_error disk full");
  SetSDVRWriterCreator(nullptr);
}

TEST_F(Measurement, MarkersFollowTheScannersConfiguration) {
  Meas.SetScanner(&Scanner);
  Meas.SetMeasMode(mmLine);
  // Marker numbers count from 1 here, while the device counts from 0. Line start 3 with edge 1
  // makes device marker 2 rising; line stop 2 with edge 0 makes device marker 1 falling. Frame
  // marker 7 would be device marker 6, which is beyond the four the device has.
  Scanner.Markers = {3, 1, 2, 0, 7, 1};  // the frame marker is out of range
  // Set beforehand so that a change to a marker the scanner does not use would show.
  ASSERT_TRUE(Dev.SetMarkerEdgeRising(3, true));
  auto* copy = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  ASSERT_TRUE(Meas.PrepareMeasurement());
  // All four inputs are enabled, not just the two that the scan uses.
  for (int32_t m = 0; m < 4; ++m) EXPECT_TRUE(Dev.GetMarkerEnabled(m)) << m;
  EXPECT_FALSE(Dev.GetMarkerEdgeRising(0));
  EXPECT_FALSE(Dev.GetMarkerEdgeRising(1));
  EXPECT_TRUE(Dev.GetMarkerEdgeRising(2));
  EXPECT_TRUE(Dev.GetMarkerEdgeRising(3));  // untouched
  ASSERT_NE(copy->Header("ImgHdr_LineStart"), nullptr);
  EXPECT_EQ(copy->Header("ImgHdr_LineStart")->Value.AsInt64(), 3);
  EXPECT_EQ(copy->Header("ImgHdr_LineStop")->Value.AsInt64(), 2);
  // The header keeps the scanner's number as configured, although no input of the unit matches it.
  EXPECT_EQ(copy->Header("ImgHdr_Frame")->Value.AsInt64(), 7);
  EXPECT_EQ(copy->Header("ImgHdr_Frame")->Typ, htInt8);
}

// The tag is sent twice with different values. The first, before the preparation, must not arrive;
// the second must, so the value read back is 2.
TEST_F(Measurement, CallerTagsReachTheAnalysesOnlyOncePrepared) {
  auto* copy = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  Meas.AddHeader("Series_Index", -1, htInt8, int64_t{1});
  EXPECT_TRUE(copy->Headers.empty());
  ASSERT_TRUE(Meas.PrepareMeasurement());
  Meas.AddHeader("Series_Index", -1, htInt8, int64_t{2});
  ASSERT_NE(copy->Header("Series_Index"), nullptr);
  EXPECT_EQ(copy->Header("Series_Index")->Value.AsInt64(), 2);
}

// The raw file describes the run's detectors once: by the caller's list when it gives one (a
// frame's detectors, with their labels), by the unit's inputs in use otherwise; never a count
// of one beside the flags of the other.
TEST_F(Measurement, TheRawFileDescribesItsDetectorsByOneListOnly) {
  struct TDetectorTag {
    std::string Label;
    bool InUse;
  };
  struct TCase {
    const char* Name;
    std::vector<TDetectorTag> Described;  // by the caller after the preparation; empty: none
  } cases[] = {{"the unit's inputs", {}},
               {"a frame's two detectors", {{"SPAD 1", false}, {"SPAD 2", true}}},
               {"a frame's single detector", {{"HPD", true}}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Makes the unit end each of the three runs by itself after 1000 records.
    Dev.TotalRecords = 1000;
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetWriteWJF(true);
    m.SetWJFFilename(Path);
    ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
    // The caller's tags have to come between preparation and start: earlier they would not reach
    // the writer, and the start is where the unit's own list would be added.
    for (size_t d = 0; d < c.Described.size(); ++d) {
      m.AddHeader("Detector", static_cast<int32_t>(d), htAnsiString, c.Described[d].Label);
      m.AddHeader("DetectorInUse", static_cast<int32_t>(d), htBool8, c.Described[d].InUse);
    }
    if (!c.Described.empty())
      m.AddHeader("DetectorCount", -1, htInt8, static_cast<int64_t>(c.Described.size()));
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    ASSERT_TRUE(test::WaitUntil([&] { return !m.IsMeasurementRunning(); })) << "the run did not end";
    m.StopMeasurement();

    const auto f = ReadWJF(Path);
    ASSERT_EQ(f.LoadResult, lhOK);
    const int64_t count = f.Int("DetectorCount");
    std::vector<bool> expected;
    for (const TDetectorTag& d : c.Described) expected.push_back(d.InUse);
    // Without a caller's list, the flags are those of the unit's channels from 1 on. Channel 0 is
    // left out, so channel 1 becomes detector 0 and the count is one less than GetNumChannels.
    if (c.Described.empty())
      for (int32_t i = 1; i < Dev.GetNumChannels(); ++i) expected.push_back(Dev.Channel(i)->GetEnabled());
    ASSERT_EQ(count, static_cast<int64_t>(expected.size()));
    // Looks through the whole header instead of asking for known indices, so entries left over
    // from the other list are found: with a count of 2, a DetectorInUse with index 2 fails.
    for (int32_t i = 0; i < f.Header.GetCount(); ++i) {
      const TBaseHeaderEntry* e = f.Header.GetEntry(i);
      if (e->Ident() != "DetectorInUse" && e->Ident() != "Detector") continue;
      EXPECT_GE(e->Idx(), 0) << e->Ident();
      EXPECT_LT(e->Idx(), count) << e->Ident() << "[" << e->Idx() << "] beyond the count";
    }
    for (int32_t d = 0; d < count; ++d) {
      // The default is the opposite of the expected flag, so a missing entry fails too and cannot
      // pass by chance.
      EXPECT_EQ(f.Header.GetEntryValueAsBool("DetectorInUse", d, !expected[static_cast<size_t>(d)]),
                expected[static_cast<size_t>(d)])
          << d;
      // The unit's own list carries no labels, so there the default "(none)" has to come back.
      EXPECT_EQ(f.Header.GetEntryValueAsString("Detector", d, "(none)"),
                c.Described.empty() ? "(none)" : c.Described[static_cast<size_t>(d)].Label);
    }
  }
}

// ---- start ----

TEST_F(Measurement, PointScansStartBeforeTheTCSPCLineAndImageScansAfter) {
  struct {
    TMeasMode Mode;
    std::vector<std::string> Order;
  } cases[] = {{mmPoint, {"scanner start", "TCSPC start"}},
               {mmLine, {"TCSPC start", "scanner start"}},
               {mmImage, {"TCSPC start", "scanner start"}}};
  for (const auto& c : cases) {
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetScanner(&Scanner);
    m.SetMeasMode(c.Mode);
    ASSERT_TRUE(m.PrepareMeasurement());
    {
      // Drops the calls of the preparation and of earlier cases; only those made by the start are
      // compared.
      std::lock_guard lock(CallsLock);
      Calls.clear();
    }
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    std::vector<std::string> starts;
    for (const std::string& call : CallsSoFar())
      if (call == "scanner start" || call == "TCSPC start") starts.push_back(call);
    EXPECT_EQ(starts, c.Order) << c.Mode;
    m.StopMeasurement();
  }
}

// An image run starts the TCSPC unit before the scanner, so the unit is already running when the
// scanner fails. The start has to stop it again and take down the prepared threads before it
// returns false.
TEST_F(Measurement, AFailedScannerStartStopsTheRun) {
  Meas.SetScanner(&Scanner);
  Meas.SetMeasMode(mmImage);
  Scanner.StartResult = false;
  WriteFile();
  EXPECT_FALSE(Meas.StartMeasurement());
  EXPECT_EQ(Meas.LastError(), "Unable to start scanner, galvo stuck");
  EXPECT_FALSE(Meas.IsMeasurementRunning());
  EXPECT_FALSE(Dev.MeasurementRunning());
  EXPECT_EQ(Meas.AnalysisThread(), nullptr);
}

TEST_F(Measurement, AnUnsupportedRecordFormatStopsTheStart) {
  // The record analysis rejects this format while the run is being started. The device's start
  // count stays 0, so the rejection has to come before the unit is started. The message gives the
  // format as eight hex digits.
  Dev.RecordType = 0x00010407;
  Meas.AddAnalysis(std::make_unique<TRecordAnalysis>());
  EXPECT_FALSE(Meas.StartMeasurement());
  EXPECT_EQ(Meas.LastError(), "Unsupported Record Format, $00010407");
  EXPECT_EQ(Dev.Starts, 0);
}

TEST_F(Measurement, TheStartGivesEveryAnalysisThePIEMapAndTheTCSPCTags) {
  TPIEMaker pie;
  auto* copy = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  // An analysis added earlier gets the map at once, before any preparation. The file writer does
  // not exist yet and must have it by the time the start returns.
  Meas.SetPIEMaker(&pie);
  EXPECT_EQ(copy->PIEMaker(), &pie);
  // The run goes on until it is stopped, so what the start handed over is read while it runs,
  // through copies taken under the analysis's lock.
  Dev.TotalRecords = 10;
  // After its 10 records the unit stays in its run, so no finish call can slip in among the checks
  // below.
  Dev.EndWhenDelivered = false;
  WriteFile();
  ASSERT_TRUE(Meas.StartMeasurement()) << Meas.LastError();
  EXPECT_EQ(Meas.WJFWriter()->PIEMaker(), &pie);
  // A finish would add a second entry, so this also shows that the run is still going on.
  EXPECT_THAT(copy->CallsSoFar(), ElementsAre("Prepare"));
  const auto recordType = copy->HeaderSoFar("TTResultFormat_TTTRRecType");
  ASSERT_TRUE(recordType);
  EXPECT_EQ(recordType->Value.AsInt64(), 0x00010307);
  // Index -1 stands for an entry without an index; the marker entry is one of a numbered series,
  // so 0 is asked for.
  for (const auto& [ident, idx, typ] :
       {std::tuple{"HW_SerialNo", -1, htAnsiString}, std::tuple{"MeasDesc_Resolution", -1, htFloat8},
        std::tuple{"HWMarkers_Enabled", 0, htBool8}}) {
    const auto header = copy->HeaderSoFar(ident, idx);
    ASSERT_TRUE(header) << ident;
    EXPECT_EQ(header->Typ, typ) << ident;
  }
  Meas.StopMeasurement();
  EXPECT_FALSE(Meas.IsMeasurementRunning());
  EXPECT_EQ(copy->CallsSoFar().front(), "Prepare");
}

// ---- whole runs ----

TEST_F(Measurement, ARunWritesEveryDeliveredRecordIntoTheTimeTaggedFile) {
  // At 1000 records per read this takes 300 reads, so the stream passes through the threads in
  // many blocks.
  Dev.TotalRecords = 300000;
  Dev.ElapsedSeconds = 2.5;
  Meas.SetFileComment("whole run");
  WriteFile();
  ASSERT_TRUE(Meas.StartMeasurement()) << Meas.LastError();
  RunUntilItEnds();
  EXPECT_EQ(Meas.StopReason(), srEnded);
  EXPECT_EQ(Meas.LastError(), "");
  EXPECT_EQ(Meas.BufferStatus(), 0);
  const auto f = ExpectTheWholeStream(srEnded);
  EXPECT_EQ(f.Records.size(), 300000u);
  // The unit's 2.5 seconds are stored as 2500 milliseconds.
  EXPECT_EQ(f.Int("TTResult_StopAfter"), 2500);
  EXPECT_EQ(f.Int("Measurement_SubMode"), 1);
  EXPECT_EQ(f.Int("TTResultFormat_TTTRRecType"), 0x00010307);
  EXPECT_EQ(f.Header.GetEntryValueAsString("HW_SerialNo", -1, ""), "SYN0001");
  EXPECT_EQ(f.Header.GetEntryValueAsString("File_Comment", -1, ""), "whole run");
  EXPECT_TRUE(Log.Has("TCSPC End Measurement in TMeasThread"));
}

TEST_F(Measurement, ARunOfASetTimeEndsByItself) {
  // How many records fit into this time depends on the machine, so the test asks only that there
  // are some and that none is lost.
  Dev.RunMs = 30;
  WriteFile();
  ASSERT_TRUE(Meas.StartMeasurement());
  RunUntilItEnds();
  EXPECT_EQ(Meas.StopReason(), srEnded);
  const auto f = ExpectTheWholeStream(srEnded);
  EXPECT_GT(f.Records.size(), 0u);
}

TEST_F(Measurement, TheUsersStopIsRecorded) {
  WriteFile();
  ASSERT_TRUE(Meas.StartMeasurement());
  WaitForRecords(50000);
  // A stop without force lets the waiting blocks through: the file must hold all that the unit
  // delivered, including what came after the 50000 waited for.
  Meas.StopMeasurement();
  EXPECT_FALSE(Meas.IsMeasurementRunning());
  EXPECT_EQ(Meas.StopReason(), srUserStop);
  EXPECT_EQ(Meas.LastError(), "");
  EXPECT_TRUE(Log.Has("TCSPC End Measurement in TMeasurement.StopMeasurement"));
  ExpectTheWholeStream(srUserStop);
}

TEST_F(Measurement, TheEndOfTheScanEndsLineRuns) {
  Meas.SetScanner(&Scanner);
  Meas.SetMeasMode(mmLine);
  WriteFile();
  ASSERT_TRUE(Meas.StartMeasurement());
  WaitForRecords(10000);
  // The unit has no end of its own here, so only the scanner's state can end this run.
  Scanner.Scanning = false;  // the scan is over
  RunUntilItEnds();
  // The log names the place that stopped the unit: the check for a running measurement, which
  // RunUntilItEnds keeps calling.
  EXPECT_TRUE(Log.Has("TCSPC End Measurement in TMeasurement.GetMeasurementRunnning"));
  EXPECT_EQ(Meas.StopReason(), srEnded);
  const auto f = ExpectTheWholeStream(srEnded);
  EXPECT_EQ(f.Int("Measurement_SubMode"), 2);
  EXPECT_EQ(f.Int("ImgHdr_PixX"), 64);
}

TEST_F(Measurement, AnAnalysisCanEndTheRun) {
  WriteFile();
  Meas.AddAnalysis(std::make_unique<TStopAtAnalysis>(20000));
  ASSERT_TRUE(Meas.StartMeasurement());
  RunUntilItEnds();
  // The reason tells this end from a user's stop, and LastError stays empty because a request from
  // an analysis is not an error.
  EXPECT_EQ(Meas.StopReason(), srAnalysisStop);
  EXPECT_TRUE(Log.Has("Measurement stopped from an analysis: Photon limit reached."));
  EXPECT_EQ(Meas.LastError(), "");
  ExpectTheWholeStream(srAnalysisStop);
}

TEST_F(Measurement, AFailedDeviceReadEndsTheRunAsAnError) {
  // One read fails in the middle of the run. Records delivered before it must still be written and
  // the file sealed, with the device's message in LastError.
  Dev.FailRead = 5;
  WriteFile();
  ASSERT_TRUE(Meas.StartMeasurement());
  RunUntilItEnds();
  EXPECT_EQ(Meas.StopReason(), srDeviceError);
  EXPECT_EQ(Meas.LastError(), "GetTTTRData Error Synthetic read failure");
  ExpectTheWholeStream(srDeviceError);
}

TEST_F(Measurement, AFailingAnalysisEndsTheRunCleanly) {
  WriteFile();
  auto* failing = Meas.AddAnalysis(std::make_unique<TFailingAnalysis>(3, true));
  auto* other = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  ASSERT_TRUE(Meas.StartMeasurement());
  RunUntilItEnds();
  EXPECT_EQ(Meas.StopReason(), srAnalysisError);
  EXPECT_EQ(Meas.LastError(), "TFailingAnalysis: std::runtime_error decoder lost its way");
  EXPECT_TRUE(
      Log.Has("Measurement stopped, an analysis failed: TFailingAnalysis: std::runtime_error decoder lost "
              "its way"));
  // An analysis that has failed is still finished, exactly once.
  EXPECT_EQ(failing->Finishes, 1);
  // The others received every block up to the end.
  EXPECT_EQ(other->Records.size(), Dev.Delivered.load());
  ExpectTheWholeStream(srAnalysisError);
}

TEST_F(Measurement, AFullDiskEndsTheRunAndKeepsTheFileReadable) {
  WriteFile();
  // Prepared before the limit applies, so creating the file is not affected and the failure comes
  // during the run.
  ASSERT_TRUE(Meas.PrepareMeasurement());
  {
    // Files may grow to 1048576 bytes within this block. The limit is lifted at the closing brace,
    // before the file is read back.
    test::TFileSizeLimit limit(1 << 20);
    ASSERT_TRUE(Meas.StartMeasurement());
    RunUntilItEnds();
  }
  EXPECT_EQ(Meas.StopReason(), srAnalysisError);
  EXPECT_EQ(Meas.LastError(), "TWJFWriterAnalysis: Error: Can't write all data to File");
  auto f = ReadWJF(Path);
  ASSERT_EQ(f.LoadResult, lhOK);
  EXPECT_EQ(f.Seal, csValid);
  // Four bytes per record after the header: a write cut off in the middle of a record must leave
  // no stray bytes behind.
  EXPECT_EQ(f.FileSize, f.HeaderSize + 4 * static_cast<int64_t>(f.Records.size()));
  EXPECT_EQ(f.Int("TTResult_NumberOfRecords"), static_cast<int64_t>(f.Records.size()));
  EXPECT_EQ(f.Int("TTResult_StopReason"), srAnalysisError);
  // The file has to be filled up to the last whole record. With a header of 5001 bytes, for
  // example, 1043575 bytes remain, which gives 260893 records and 3 bytes unused.
  EXPECT_EQ(f.Records.size(), static_cast<size_t>((1 << 20) - f.HeaderSize) / 4);
  for (size_t n = 0; n < f.Records.size(); ++n) ASSERT_EQ(f.Records[n], Dev.Stream.Record(n)) << n;
}

TEST_F(Measurement, AForcedStopDropsTheWaitingBlocks) {
  WriteFile();
  auto* blocking = Meas.AddAnalysis(std::make_unique<TBlockingAnalysis>());
  ASSERT_TRUE(Meas.StartMeasurement());
  // Once the analysis holds a block, later blocks queue up behind it. The 100000 records waited
  // for next make sure there is something to drop.
  blocking->WaitUntilHolding();
  WaitForRecords(100000);
  Meas.StopMeasurement(true);
  EXPECT_EQ(Meas.StopReason(), srForcedStop);
  EXPECT_TRUE(blocking->SawStopped);
  EXPECT_FALSE(blocking->FinishedWhileHolding);
  const auto f = ReadWJF(Path);
  EXPECT_EQ(f.Seal, csValid);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srForcedStop);
  // Fewer records than delivered are expected here, unlike after a normal stop, yet the file is
  // still sealed.
  EXPECT_LT(f.Records.size(), Dev.Delivered.load());
}

TEST_F(Measurement, AStopThatHangsEscalates) {
  // Short limits, so that the stop soon gives up waiting and moves on to its next step.
  Meas.SetStopTimeouts(20, 100);
  auto* blocking = Meas.AddAnalysis(std::make_unique<TBlockingAnalysis>());
  int waits = 0;
  // Called repeatedly while the stop waits, which is why more than five calls are expected below.
  Meas.OnWaitForStop = [&waits](TMeasurement&) { ++waits; };
  ASSERT_TRUE(Meas.StartMeasurement());
  blocking->WaitUntilHolding();
  // The analysis holds its block until it is stopped: the ring fills, the reader waits for a
  // free block, and the analysis thread for the analysis.
  ASSERT_TRUE(test::WaitUntil([&] { return Meas.BufferStatus() >= 100; })) << "the ring did not fill";
  Meas.StopMeasurement();
  EXPECT_TRUE(Log.Has("Analysis Thread: List of threads still running"));
  EXPECT_TRUE(Log.Has("Analysis Thread: 0 Thread still running: TBlockingAnalysis"));
  EXPECT_TRUE(blocking->SawStopped);
  EXPECT_EQ(blocking->Finishes, 1);
  // The escalation does not change the reason: it stays the user's stop, while a stop that is
  // forced from the outset reports srForcedStop.
  EXPECT_EQ(Meas.StopReason(), srUserStop);
  EXPECT_GT(waits, 5);
}

TEST_F(Measurement, FreeingARunningMeasurementEndsItsThreads) {
  // Held by pointer, so that the test can free it in the middle of a run.
  auto m = std::make_unique<TMeasurement>();
  m->SetTCSPC(&Dev);
  m->SetWriteWJF(true);
  m->SetWJFFilename(Path);
  TCopyAnalysis* copy = m->AddAnalysis(std::make_unique<TCopyAnalysis>());
  ASSERT_TRUE(m->StartMeasurement());
  WaitForRecords(10000);
  // `copy` belongs to the measurement and must not be used after the reset below. What happened at
  // the end is therefore read from the device and the file.
  EXPECT_EQ(copy->Finishes, 0);
  m.reset();
  EXPECT_FALSE(Dev.MeasurementRunning());
  const auto f = ReadWJF(Path);
  EXPECT_EQ(f.Seal, csValid);
  // Freeing the object counts as a forced stop, but the file is still completed and sealed.
  EXPECT_EQ(f.Int("TTResult_StopReason"), srForcedStop);
}

TEST_F(Measurement, FinalizeReachesTheExtraAnalysesInOrder) {
  auto* a = Meas.AddAnalysis(std::make_unique<TCopyAnalysis>());
  Dev.TotalRecords = 1;
  ASSERT_TRUE(Meas.StartMeasurement());
  RunUntilItEnds();
  Meas.FinalizeAnalyses();
  // The list has no entry for the block that arrived, so it shows only the calls around the run:
  // Finalize comes after the finish, and only when it is asked for.
  EXPECT_THAT(a->Calls, ElementsAre("Prepare", "Finish 1", "Finalize"));
}

}  // namespace
}  // namespace vsk
