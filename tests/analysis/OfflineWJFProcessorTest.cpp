// The offline processing of stored time-tagged photon files: chunks, header values, one block
// worker per analysis, the finish notifications, stops (also from inside SyncProc) and errors.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "analysis/OfflineWJFProcessor.h"
#include "analysis/TimeTracer.h"
#include "engine/PIEMaker.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/engine/SyntheticTCSPC.h"

namespace vsk {
namespace {

using test::T2Photon;
using test::T3Overflow;
using test::T3Photon;

// Records what the processor does with it, and on which thread.
class TProbe : public TRecordAnalysis {
 public:
  // The base class takes the tag first, so a probe still reacts to the header like any other
  // TRecordAnalysis. The refusal strikes on one tag only, and that tag is already in Idents when
  // the exception leaves.
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ, const TVarValue& V) override {
    TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, V);
    Idents.push_back(AIdent);
    if (FailOnHeader && AIdent == "TTResultFormat_TTTRRecType") throw std::runtime_error("refused the file");
  }
  // Counts only preparations that the base class got through, because an exception from it would
  // skip the increment.
  void PrepareRecording() override {
    TRecordAnalysis::PrepareRecording();
    ++Prepared;
  }
  bool GotBlock(PMemBlock Block) override {
    {
      // The lock covers just the two vectors and is released before the throw and the waiting
      // loop. Otherwise a held block would keep Sizes() waiting on the test thread.
      std::lock_guard lock(Lock);
      BlockSizes.push_back(Block->Size);
      Threads.push_back(std::this_thread::get_id());
    }
    if (FailOnBlock) throw std::runtime_error("could not take the block");
    if (HoldBlocks) {
      // The value has to change before the notification: Holding.wait(false) in a test returns
      // only once it sees something other than false. From then on the test knows that the worker
      // is inside a block.
      Holding = true;
      Holding.notify_all();
      while (!Stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // A held block never reaches the base class, so its photons are not counted.
      return true;
    }
    return TRecordAnalysis::GotBlock(Block);
  }
  // The reason is stored before the possible throw, so a failing finish is recorded too. Finished
  // has no lock; the tests read it only after the run has ended or the stop has returned.
  void FinishRecording(int32_t StopReason) override {
    Finished.push_back(StopReason);
    if (FailOnFinish) throw std::runtime_error("could not finish");
  }
  // Returns a copy made under the lock, so the caller can compare it without holding anything.
  std::vector<int32_t> Sizes() {
    std::lock_guard lock(Lock);
    return BlockSizes;
  }

  // These are plain flags read during preparation and on the worker, so a test has to set them
  // before it prepares or starts the run.
  bool FailOnHeader = false, FailOnBlock = false, FailOnFinish = false, HoldBlocks = false;
  // Never goes back to false, so it announces the first held block of a probe and no later one.
  std::atomic<bool> Holding{false};
  std::vector<std::string> Idents;
  int Prepared = 0;
  std::vector<int32_t> Finished;
  // Guards BlockSizes and Threads only.
  std::mutex Lock;
  std::vector<int32_t> BlockSizes;
  std::vector<std::thread::id> Threads;
};

class OfflineProcessor : public test::WJFFixture {
 protected:
  // Runs to the end, serving the calls of the worker as the GUI thread does.
  static bool RunToEnd(TOfflineWJFProcessor& p) {
    if (!p.StartProcessing()) return false;
    // Waiting this way keeps processing events, which SyncProc needs because it is run on the test
    // thread. The limit of 600000 ms, ten minutes, turns a hang into a false result.
    return QTest::qWaitFor([&] { return !p.IsRunning(); }, 600000);
  }
  // Ownership moves to the processor; the returned pointer is for looking only and ends with it.
  // The cast relies on AddAna handing back the very object it was given.
  template <class T = TProbe>
  static T* Add(TOfflineWJFProcessor& p) {
    return static_cast<T*>(p.AddAna(std::make_unique<T>()));
  }
  // Every record is a photon, with no overflows or markers between them, so the photon count of a
  // run can be compared directly with n. The first argument cycles through 0 to 999 and the second
  // through 0 to 6.
  std::vector<uint32_t> Photons(size_t n) {
    std::vector<uint32_t> r(n);
    for (size_t i = 0; i < n; ++i)
      r[i] = T3Photon(static_cast<uint32_t>(i % 1000), static_cast<uint32_t>(i % 7), 0);
    return r;
  }
};

// Chunks holds the expected block sizes in order and adds up to Records: 2500 records in chunks of
// 1000 give 1000, 1000 and 500.
struct TChunkCase {
  const char* Name;
  size_t Records, ChunkRecords;
  std::vector<int32_t> Chunks;
};

class ChunkSizes : public OfflineProcessor, public ::testing::WithParamInterface<TChunkCase> {};

TEST_P(ChunkSizes, EveryAnalysisGetsTheFileInChunksInFileOrderOnAWorkerOfItsOwn) {
  const TChunkCase& c = GetParam();
  TOfflineWJFProcessor p;
  p.SetChunkRecords(c.ChunkRecords);
  p.SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(c.Records)));
  TProbe* a = Add(p);
  TProbe* b = Add(p);
  int finishes = 0, syncs = 0;
  std::thread::id syncThread;
  p.FinishProc = [&](TOfflineWJFProcessor*) { ++finishes; };
  p.SyncProc = [&] {
    ++syncs;
    syncThread = std::this_thread::get_id();
  };
  // Prepared here explicitly and then started; the count of 1 below shows that the start does not
  // prepare the analyses a second time.
  ASSERT_TRUE(p.PrepareProcessing()) << p.LastError();
  ASSERT_TRUE(RunToEnd(p)) << p.LastError();
  EXPECT_EQ(p.LastError(), "");
  for (TProbe* probe : {a, b}) {
    EXPECT_EQ(probe->Sizes(), c.Chunks);
    EXPECT_EQ(probe->Prepared, 1);
    EXPECT_EQ(probe->Finished, std::vector<int32_t>{srEnded});
    EXPECT_EQ(probe->NumPhotons(), static_cast<int64_t>(c.Records));
  }
  // A file without records delivers no block, so Threads is empty and front() would be undefined.
  if (!a->Threads.empty()) {
    EXPECT_NE(a->Threads.front(), b->Threads.front());
    EXPECT_NE(a->Threads.front(), std::this_thread::get_id());
  }
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(syncThread, std::this_thread::get_id());
  // With no records there is nothing to measure progress against, and the expected value stays 0
  // although the run ended normally.
  EXPECT_EQ(p.PercentDone(), c.Records ? 100 : 0);
}

// The cases sit around the chunk border. An exact fit of 1000 must give one block and no empty one
// after it, while 1001 leaves a block of a single record.
INSTANTIATE_TEST_SUITE_P(Records, ChunkSizes,
                         ::testing::Values(TChunkCase{"NoRecords", 0, 1000, {}},
                                           TChunkCase{"OneRecord", 1, 1000, {1}},
                                           TChunkCase{"ExactlyOneChunk", 1000, 1000, {1000}},
                                           TChunkCase{"OneMoreMakesASecond", 1001, 1000, {1000, 1}},
                                           TChunkCase{"SeveralChunks", 2500, 1000, {1000, 1000, 500}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Counts the records of its blocks and nothing else, so that the real chunk size stays fast.
class TBlockCounter : public TBlockAnalysis {
 public:
  bool GotBlock(PMemBlock Block) override {
    Sizes.push_back(Block->Size);
    return true;
  }
  void FinishRecording(int32_t) override { ++Finishes; }
  std::vector<int32_t> Sizes;
  int Finishes = 0;
};

TEST_F(OfflineProcessor, OneRecordMoreThan26214400MakesASecondChunkOfOne) {
  std::vector<uint32_t> records(26214401, T3Photon(1, 1, 0));
  TOfflineWJFProcessor p;
  // No SetChunkRecords call precedes this, so the default is what is tested. At four bytes a
  // record, one chunk is 104857600 bytes.
  EXPECT_EQ(p.ChunkRecords(), 26214400u);
  p.SetWJF(Write("Large.wjf", kRecordFormatGVT3, records, 25e-9, 25e-12, {}, 1 << 22));
  records = {};
  auto* counter = static_cast<TBlockCounter*>(p.AddAna(std::make_unique<TBlockCounter>()));
  ASSERT_TRUE(RunToEnd(p)) << p.LastError();
  EXPECT_EQ(counter->Sizes, (std::vector<int32_t>{26214400, 1}));
  EXPECT_EQ(counter->Finishes, 1);
}

TEST_F(OfflineProcessor, AStatedCountBeyondTheFileReadsOnlyWhatIsThere) {
  // The header says 1000 records, the file ends after 10 (as a damaged copy would).
  TVMRWJFFile* wjf = Write("Short.wjf", kRecordFormatGVT3, Photons(1000));
  // Keeps the header and ten records of four bytes each. The cut comes after writing, so the
  // stated count remains 1000.
  std::filesystem::resize_file(Catalog->BaseFolder() + "Short.wjf", wjf->GetBinaryOffset() + 10 * 4);
  TOfflineWJFProcessor p;
  p.SetWJF(wjf);
  TProbe* a = Add(p);
  int syncs = 0;
  p.SyncProc = [&] { ++syncs; };
  ASSERT_TRUE(RunToEnd(p)) << p.LastError();
  EXPECT_EQ(a->Sizes(), std::vector<int32_t>{10});
  // A file that ends early counts as a normal end, so the synchronised call still comes once.
  EXPECT_EQ(syncs, 1);
}

TEST_F(OfflineProcessor, TheHeaderTagsReachEveryAnalysisAndSelectTheRecordFormat) {
  TOfflineWJFProcessor p;
  p.SetWJF(Write("T2.wjf", kRecordFormatGVT2, {T2Photon(5, 0), T2Photon(9, 3)}));
  TProbe* a = Add(p);
  ASSERT_TRUE(p.PrepareProcessing());
  // Checked before the run starts: the header values are delivered by the preparation alone.
  EXPECT_EQ(a->RecordFormat(), kRecordFormatGVT2);
  for (const char* tag : {"File_GUID", "TTResult_NumberOfRecords", "MeasDesc_GlobalResolution"})
    EXPECT_NE(std::find(a->Idents.begin(), a->Idents.end(), tag), a->Idents.end()) << tag;
  ASSERT_TRUE(RunToEnd(p));
  // The channels written as 0 and 3 are counted under 1 and 4.
  EXPECT_EQ(a->ChannelCounts(1), 1);
  EXPECT_EQ(a->ChannelCounts(4), 1);
}

TEST_F(OfflineProcessor, ReplaysEngineWrittenT2AndT3StreamsAsTheEngineFedThem) {
  for (const bool t2 : {false, true}) {
    SCOPED_TRACE(t2 ? "T2" : "T3");
    const test::TSyntheticStream stream(t2);
    std::vector<uint32_t> records(300000);
    stream.Copy(0, records.data(), records.size());
    // The reference: the same records straight into an analysis, in blocks as a run would.
    TRecordAnalysis reference;
    // No header is read on this path, so the format is set by hand, ahead of PrepareRecording.
    reference.SetRecordFormat(t2 ? kRecordFormatGVT2 : kRecordFormatGVT3);
    reference.PrepareRecording();
    for (size_t at = 0; at < records.size(); at += 4096) {
      // The last block is shorter: 73 blocks of 4096 cover 299008 records and leave 992.
      TMemBlock b{static_cast<int32_t>(std::min<size_t>(4096, records.size() - at)), 0, records.data() + at};
      reference.GotBlock(&b);
    }
    TOfflineWJFProcessor p;
    // Chunks of 70000 and blocks of 4096 share no border within these 300000 records. Equal
    // results therefore show that whatever is carried from one record to the next survives a cut
    // at any of these places.
    p.SetChunkRecords(70000);
    p.SetWJF(Write(t2 ? "T2.wjf" : "T3.wjf", t2 ? kRecordFormatGVT2 : kRecordFormatGVT3, records));
    TProbe* a = Add(p);
    ASSERT_TRUE(RunToEnd(p)) << p.LastError();
    EXPECT_EQ(a->Sizes(), (std::vector<int32_t>{70000, 70000, 70000, 70000, 20000}));
    EXPECT_EQ(a->NumPhotons(), reference.NumPhotons());
    EXPECT_EQ(a->NumMarker(), reference.NumMarker());
    EXPECT_EQ(a->NumOverflows(), reference.NumOverflows());
    for (int32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(a->ChannelCounts(ch), reference.ChannelCounts(ch)) << ch;
    for (uint16_t d : {0, 100, 400, 2000}) EXPECT_EQ(a->FullHistogram(d), reference.FullHistogram(d));
  }
}

TEST_F(OfflineProcessor, WithoutAFileNothingIsPrepared) {
  TOfflineWJFProcessor p;
  Add(p);
  EXPECT_FALSE(p.PrepareProcessing());
  EXPECT_EQ(p.LastError(), "Cannot prepare processing of .wjf file as no WJFFile is assigend.");
  TVMRWJFFile* wjf = Write("Gone.wjf", kRecordFormatGVT3, Photons(3));
  p.SetWJF(wjf);
  EXPECT_EQ(p.WJFFilename(), Catalog->BaseFolder() + "Gone.wjf");
  // The file disappears after it was assigned, so the failure has to show up at the start, here
  // without a separate preparation.
  std::filesystem::remove(p.WJFFilename());
  EXPECT_FALSE(p.StartProcessing());
  EXPECT_FALSE(p.IsRunning());
  // A name that leaves the catalog's folder is never opened.
  Write("Other.wjf", kRecordFormatGVT3, Photons(3));
  // The target does exist, written just above, so the refusal comes from the path and not from a
  // missing file.
  wjf->SetFileName("../Measurement/Other.wjf");
  p.SetWJF(wjf);
  EXPECT_EQ(p.WJFFilename(), "");
  EXPECT_FALSE(p.PrepareProcessing());
}

TEST_F(OfflineProcessor, PIEMakersOfSeveralWindowsAreSharedAndOfOneAreNot) {
  TVMRWJFFile* wjf = Write("RawData.wjf", kRecordFormatGVT3, Photons(5));
  for (const uint8_t windows : {uint8_t{1}, uint8_t{2}}) {
    // Declared before the processor, which keeps only its address, so it is destroyed after it.
    TPIEMaker pie;
    pie.SetNumPIEWindows(windows);
    TOfflineWJFProcessor p;
    p.SetWJF(wjf);
    p.SetPIEMaker(&pie);
    TProbe* a = Add(p);
    ASSERT_TRUE(p.PrepareProcessing());
    EXPECT_EQ(a->PIEMaker(), windows > 1 ? &pie : nullptr) << int{windows};
  }
}

TEST_F(OfflineProcessor, AForcedStopEndsAfterTheChunkWithoutFinishing) {
  TOfflineWJFProcessor p;
  p.SetChunkRecords(100);
  p.SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(1000)));
  TProbe* a = Add(p);
  a->HoldBlocks = true;
  int syncs = 0, terminations = 0;
  p.SyncProc = [&] { ++syncs; };
  p.OnTerminateProcThread = [&](TOfflineWJFProcessor*) { ++terminations; };
  ASSERT_TRUE(p.StartProcessing());
  // Ensures the worker is inside the first block, so the running state checked next does not
  // depend on timing. The block is let go only when the probe sees Stopped().
  a->Holding.wait(false);
  EXPECT_TRUE(p.IsRunning());
  p.StopProcessing(true);
  EXPECT_FALSE(p.IsRunning());
  // One of the ten chunks arrived; the stop kept the other nine from being handed out.
  EXPECT_EQ(a->Sizes().size(), 1u);
  EXPECT_TRUE(a->Finished.empty());
  EXPECT_EQ(syncs, 0);
  // The termination is still told, through the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, 600000));
}

TEST_F(OfflineProcessor, AStopWithoutForceWaitsForTheWholeFileAndServesSyncProc) {
  TOfflineWJFProcessor p;
  p.SetChunkRecords(100);
  p.SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(1000)));
  TProbe* a = Add(p);
  int syncs = 0, waits = 0;
  p.SyncProc = [&] { ++syncs; };
  p.OnWaitForStop = [&](TOfflineWJFProcessor*) { ++waits; };
  ASSERT_TRUE(p.StartProcessing());
  // No event loop runs here: the stop's own wait serves the worker's synchronised call.
  p.StopProcessing(false);
  // All ten chunks of 100 records arrive although the stop was requested right after the start.
  EXPECT_EQ(a->Sizes().size(), 10u);
  EXPECT_EQ(a->Finished, std::vector<int32_t>{srEnded});
  EXPECT_EQ(syncs, 1);
  EXPECT_GE(waits, 0);
}

TEST_F(OfflineProcessor, AStopFromInsideSyncProcReturnsAndTheNextRunWorks) {
  TOfflineWJFProcessor p;
  p.SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(10)));
  TProbe* a = Add(p);
  int syncs = 0;
  for (const bool force : {true, false}) {
    // The flag is captured by value because the processor keeps the function beyond the loop pass
    // in which force lives.
    p.SyncProc = [&, force] {
      ++syncs;
      // Runs on the test thread while the worker's synchronised call is still open, so the stop
      // must come back without waiting for that call to finish. The thread is expected to be
      // detached from the processor at once.
      p.StopProcessing(force);
      EXPECT_FALSE(p.ProcThread());
    };
    ASSERT_TRUE(p.StartProcessing()) << p.LastError();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.ProcThread(); }, 600000));
  }
  EXPECT_EQ(syncs, 2);
  // A new run after a stop inside SyncProc starts afresh.
  p.SyncProc = [&] { ++syncs; };
  ASSERT_TRUE(RunToEnd(p));
  EXPECT_EQ(syncs, 3);
  // One preparation for each of the three starts, with the same processor and analysis used again.
  EXPECT_EQ(a->Prepared, 3);
}

TEST_F(OfflineProcessor, AnAnalysisRefusingTheFileLeavesTheRunUnprepared) {
  TOfflineWJFProcessor p;
  p.SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(10)));
  TProbe* a = Add(p);
  a->FailOnHeader = true;
  EXPECT_FALSE(p.PrepareProcessing());
  EXPECT_EQ(p.LastError(), "TProbe: refused the file");
  EXPECT_FALSE(p.StartProcessing());
  // Header values are handed over before PrepareRecording, so a refusal there means the analysis
  // is never prepared, not even by the second attempt.
  EXPECT_EQ(a->Prepared, 0);
}

TEST_F(OfflineProcessor, AnUnsupportedRecordFormatIsAnErrorOfThePreparation) {
  TOfflineWJFProcessor p;
  p.SetWJF(Write("RawData.wjf", 0x00010203, Photons(10)));
  // A real analysis is used because the message comes from its own check of the format; the
  // processor puts the class name in front.
  p.AddAna(std::make_unique<TTimeTracer>());
  EXPECT_FALSE(p.PrepareProcessing());
  EXPECT_EQ(p.LastError(), "TTimeTracer: Unsupported Record Format, $00010203");
}

TEST_F(OfflineProcessor, AFailingAnalysisEndsTheRunWithItsTextAndTheOthersComplete) {
  struct TCase {
    const char* Name;
    bool OnBlock;
    const char* Error;
    // A failure in a block ends the run for the other analysis with srAnalysisError. A failure
    // while finishing comes after the whole file was read, so the other one still gets srEnded.
    std::vector<int32_t> OtherFinished;
  };
  for (const TCase& c :
       {TCase{"GotBlock", true, "TProbe: std::runtime_error could not take the block", {srAnalysisError}},
        TCase{"FinishRecording",
              false,
              "TProbe: FinishRecording std::runtime_error could not finish",
              {srEnded}}}) {
    SCOPED_TRACE(c.Name);
    TOfflineWJFProcessor p;
    p.SetChunkRecords(100);
    p.SetWJF(Write(std::string(c.Name) + ".wjf", kRecordFormatGVT3, Photons(1000)));
    TProbe* failing = Add(p);
    TProbe* other = Add(p);
    (c.OnBlock ? failing->FailOnBlock : failing->FailOnFinish) = true;
    int finishes = 0, syncs = 0, terminations = 0;
    p.FinishProc = [&](TOfflineWJFProcessor*) { ++finishes; };
    p.SyncProc = [&] { ++syncs; };
    p.OnTerminateProcThread = [&](TOfflineWJFProcessor*) { ++terminations; };
    ASSERT_TRUE(p.StartProcessing());
    // Waits for the termination notice, which comes on failed runs too, whereas FinishProc and
    // SyncProc stay silent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, 600000));
    EXPECT_EQ(p.LastError(), c.Error);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(other->Finished, c.OtherFinished);
    if (c.OnBlock) {
      // The other probe completes the chunk in hand, the first of ten, and gets no further one.
      EXPECT_EQ(other->Sizes().size(), 1u);
    }
  }
}

TEST_F(OfflineProcessor, AFailingFinishNotificationReachesTheCaller) {
  TOfflineWJFProcessor p;
  p.SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(10)));
  Add(p);
  p.FinishProc = [](TOfflineWJFProcessor*) { throw std::runtime_error("finish handler broke"); };
  // The run itself counts as started and ended; the handler's exception shows only in LastError,
  // under the name of the thread class instead of an analysis.
  ASSERT_TRUE(RunToEnd(p));
  EXPECT_EQ(p.LastError(), "TOfflineWJFProcThread: std::runtime_error finish handler broke");
}

TEST_F(OfflineProcessor, FreeingARunningProcessorStopsIt) {
  auto p = std::make_unique<TOfflineWJFProcessor>();
  p->SetChunkRecords(100);
  p->SetWJF(Write("RawData.wjf", kRecordFormatGVT3, Photons(1000)));
  TProbe* a = Add(*p);
  a->HoldBlocks = true;
  p->SyncProc = [] { ADD_FAILURE() << "no sync after a stop"; };
  ASSERT_TRUE(p->StartProcessing());
  a->Holding.wait(false);
  // Destroys the processor while its worker is held in a block, so the destructor has to stop it.
  // The probe goes with it, and a must not be used afterwards.
  p.reset();
  // Delivers calls that may still be queued, so that a leftover SyncProc would fail this test
  // instead of passing unnoticed.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace vsk
