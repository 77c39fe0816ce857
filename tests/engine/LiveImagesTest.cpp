// What live views read from the per-pixel writer while an image run goes on: the count and
// fast-lifetime images of all channels and of the fast analyses, the photons and times per
// frame, the fast analyses' management, and the bleaching warning in the help feed; then the
// same reads following a whole running measurement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "devices/FakeScanner.h"
#include "engine/Measurement.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/HelpFeed.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/ReplayScan.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/WJFFile.h"
#include "tests/foundation/RecordingFeed.h"

namespace vsk {
namespace {

using test::TImageScan;
using test::TT3Encoder;
using ::testing::ElementsAre;

constexpr uint32_t kStart = 1, kStop = 2, kFrame = 4;  // marker bits of inputs 1, 2 and 3

bool Feed(TSDVRWriterAnalysis& w, std::vector<uint32_t> records) {
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  return w.GotBlock(&block);
}

// A writer without file for an image of PixX x PixY with the markers on inputs 1, 2 and 3.
std::unique_ptr<TSDVRWriterAnalysis> Writer(int32_t pixX, int32_t pixY, int32_t threads = 2) {
  auto w = std::make_unique<TSDVRWriterAnalysis>(std::string(), threads);
  w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{pixX});
  w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{pixY});
  w->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
  w->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
  w->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{3});
  w->SetHeaderValue("ImgHdr_X0", -1, htFloat8, 1e-5);
  w->SetHeaderValue("ImgHdr_PixResol", -1, htFloat8, 2e-7);
  w->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  return w;
}

// Frames of one line of two pixels (from 1000 + 1000 f, 100 time tags per pixel) with the given
// photons of channel number 1 in pixel 0, each frame ended by its frame marker.
std::vector<uint32_t> FramesOfOneLine(const std::vector<std::vector<uint32_t>>& DTimesPerFrame) {
  std::vector<uint32_t> r;
  TT3Encoder e(r);
  uint64_t t = 1000;
  for (const auto& dtimes : DTimesPerFrame) {
    e.Marker(t, kStart);
    for (size_t i = 0; i < dtimes.size(); ++i) e.Photon(t + 10 + i, 0, dtimes[i]);
    e.Marker(t + 200, kStop);
    e.Marker(t + 300, kFrame);
    t += 1000;
  }
  return r;
}

TEST(LiveImages, CountsAndFastLifetimesOfAllChannelsAndOfEachFastAnalysis) {
  // One sorter, so that the row replaced line by line ends as the last frame left it.
  auto w = Writer(2, 1, 1);
  ASSERT_EQ(w->AddFastAnalysis(), 0);
  ASSERT_EQ(w->AddFastAnalysis(), 1);
  TFastAnalyses& fa = w->FastAnalysis();
  fa[0].Channels.set(0);
  fa[1].Channels.set(0);
  fa[1].SumFrames = false;
  w->PrepareRecording();
  // Frame 1: one photon in the bin ending at 7; frame 2: bins ending at 7 and 9.
  ASSERT_TRUE(Feed(*w, FramesOfOneLine({{6}, {6, 8}})));
  w->FinishRecording(srEnded);

  struct Case {
    const char* name;
    int32_t index;
    int64_t counts;
    double lifetime;
  } cases[] = {
      {"all channels", -1, 3, (7 + 7 + 9) / 3.0},
      {"all channels, index past the analyses", 2, 3, (7 + 7 + 9) / 3.0},
      {"summing frames", 0, 3, (7 + 7 + 9) / 3.0},
      {"each line replacing its row", 1, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIntImage counts;
    TFLTImage lifetimes;
    TImageProps props;
    w->GetImages(c.index, counts, lifetimes, props);
    ASSERT_EQ(counts.size(), 2u);
    ASSERT_EQ(counts[0].size(), 1u);
    EXPECT_EQ(counts[0][0], c.counts);
    EXPECT_DOUBLE_EQ(lifetimes[0][0], c.lifetime);
    EXPECT_EQ(counts[1][0], 0);
    EXPECT_EQ(lifetimes[1][0], 0);
    EXPECT_EQ(props.PixX, 2);
    EXPECT_FLOAT_EQ(props.X0, 1e-5f);
    TIntImage only;
    w->GetIntImage(c.index, only, props);
    EXPECT_EQ(only, counts);
  }
  EXPECT_EQ(w->GetImageSize(), (TImageSize{2, 1}));
}

// The live window: from the moment it is set, each pixel's photons, those in the window's bins
// and the sum of their bin ends, for a fast analysis that sums frames and for one whose rows each
// line replaces; once a run, and only for bins of the run.
TEST(LiveImages, TheLiveWindowKeepsEachPixelsPhotonsInItsBinsFromTheMomentItIsSet) {
  auto w = Writer(2, 1, 1);
  for (int32_t a = 0; a < 3; ++a) ASSERT_EQ(w->AddFastAnalysis(), a);
  TFastAnalyses& fa = w->FastAnalysis();
  for (TFastAnalysis& f : fa) f.Channels.set(0);
  fa[1].SumFrames = false;
  fa[2].WithReAssignment = true;
  EXPECT_FALSE(w->SetLiveWindow(5, 8)) << "before the run";
  w->PrepareRecording();
  // Before the window: a photon in the window's bins that it does not count. The frames after it
  // are fed later, their time tags following on.
  const std::vector<uint32_t> before = FramesOfOneLine({{6}});
  std::vector<uint32_t> after = FramesOfOneLine({{6}, {6, 7, 20}, {7, 4}});
  ASSERT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  after.erase(after.begin(), after.begin() + static_cast<ptrdiff_t>(before.size()));
  ASSERT_TRUE(Feed(*w, before));
  // Wait for the sorter: the window counts the lines sorted after it is set.
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps props;
  for (int32_t i = 0; i < 6000; ++i) {
    w->GetImages(0, counts, lifetimes, props);
    if (counts[0][0] == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(counts[0][0], 1);
  const struct {
    int32_t First, End;
  } refused[] = {{-1, 3}, {3, 3}, {4, 2}, {0, 129}};
  for (const auto& r : refused) EXPECT_FALSE(w->SetLiveWindow(r.First, r.End)) << r.First << " to " << r.End;
  EXPECT_EQ(w->LiveWindow(), (std::pair<int32_t, int32_t>{0, 0}));
  // Bins 5, 6 and 7 (of one decay time each): decay times 5 to 7, their bins ending at 6 to 8.
  ASSERT_TRUE(w->SetLiveWindow(5, 8));
  EXPECT_FALSE(w->SetLiveWindow(0, 2)) << "once a run";
  EXPECT_EQ(w->LiveWindow(), (std::pair<int32_t, int32_t>{5, 8}));
  ASSERT_TRUE(Feed(*w, after));
  w->FinishRecording(srEnded);
  // An analysis added after the run has no images in the run's window, which stays until the next.
  ASSERT_EQ(w->AddFastAnalysis(), 3);
  w->FastAnalysis()[3].Channels.set(0);

  struct Case {
    const char* Name;
    int32_t Index;
    int64_t Photons, Counted, CountedEnds;  // of pixel 0
  } cases[] = {
      {"summing frames", 0, 5, 3, 7 + 8 + 8},
      {"each line replacing its row", 1, 2, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIntImage photons, counted, ends;
    ASSERT_TRUE(w->GetWindowImages(c.Index, photons, counted, ends));
    ASSERT_EQ(photons.size(), 2u);
    EXPECT_EQ(photons[0][0], c.Photons);
    EXPECT_EQ(counted[0][0], c.Counted);
    EXPECT_EQ(ends[0][0], c.CountedEnds);
    EXPECT_EQ(photons[1][0], 0);
    EXPECT_EQ(counted[1][0], 0);
  }
  TIntImage photons, counted, ends;
  EXPECT_FALSE(w->GetWindowImages(2, photons, counted, ends)) << "a reassigning analysis";
  EXPECT_FALSE(w->GetWindowImages(-1, photons, counted, ends)) << "all channels";
  EXPECT_FALSE(w->GetWindowImages(3, photons, counted, ends)) << "added after the run";
  // The next run starts without a window.
  w->PrepareRecording();
  EXPECT_EQ(w->LiveWindow(), (std::pair<int32_t, int32_t>{0, 0}));
  EXPECT_FALSE(w->GetWindowImages(0, photons, counted, ends));
  w->FinishRecording(srEnded);
}

// A view reads the window while the next run's preparation drops it (the sanitizer trees tell a
// read of a freed window).
TEST(LiveImages, AViewReadsTheLiveWindowWhileRunsReplaceIt) {
  auto w = Writer(16, 16, 1);
  ASSERT_EQ(w->AddFastAnalysis(), 0);
  w->FastAnalysis()[0].Channels.set(0);
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0};
  std::thread view([&] {
    TIntImage photons, counted, ends;
    while (!done.load()) {
      const auto [first, end] = w->LiveWindow();
      if (first != 0 && first != 5) ADD_FAILURE() << "window from " << first << " to " << end;
      if (w->GetWindowImages(0, photons, counted, ends)) reads.fetch_add(1);
    }
  });
  for (int32_t run = 0; run < 200 || (reads.load() < 20 && run < 200000); ++run) {
    w->PrepareRecording();
    const bool set = w->SetLiveWindow(5, 8);
    w->FinishRecording(srEnded);
    if (!set) {
      ADD_FAILURE() << "run " << run << " got no window";
      break;
    }
  }
  done = true;
  view.join();
  EXPECT_GT(reads.load(), 0);
}

TEST(LiveImages, EveryPixelOfAWiderThanHighImageKeepsItsOwnCounts) {
  // Three columns, two rows: pixel (x, y) gets 1 + x + 3y photons, row 0 in the bin ending at 7,
  // row 1 in the bin ending at 9; a fast analysis of the same channel must show the same image.
  auto w = Writer(3, 2);
  ASSERT_EQ(w->AddFastAnalysis(), 0);
  w->FastAnalysis()[0].Channels.set(0);
  w->PrepareRecording();
  std::vector<uint32_t> r;
  TT3Encoder e(r);
  for (uint32_t y = 0; y < 2; ++y) {
    const uint64_t t = 1000 + 1000 * y;
    e.Marker(t, kStart);
    for (uint32_t x = 0; x < 3; ++x)
      for (uint32_t i = 0; i < 1 + x + 3 * y; ++i) e.Photon(t + 100 * x + 10 + i, 0, y == 0 ? 6 : 8);
    e.Marker(t + 300, kStop);
  }
  ASSERT_TRUE(Feed(*w, r));
  w->FinishRecording(srEnded);
  TIntImage counts, fastCounts;
  TFLTImage lifetimes, fastLifetimes;
  TImageProps props;
  w->GetImages(-1, counts, lifetimes, props);
  w->GetImages(0, fastCounts, fastLifetimes, props);
  ASSERT_EQ(counts.size(), 3u);
  for (size_t x = 0; x < 3; ++x) {
    ASSERT_EQ(counts[x].size(), 2u);
    for (size_t y = 0; y < 2; ++y) {
      EXPECT_EQ(counts[x][y], static_cast<int64_t>(1 + x + 3 * y)) << x << "," << y;
      EXPECT_DOUBLE_EQ(lifetimes[x][y], y == 0 ? 7 : 9) << x << "," << y;
    }
  }
  EXPECT_EQ(counts, fastCounts);
  EXPECT_EQ(lifetimes, fastLifetimes);
  EXPECT_EQ(w->GetMaxCountsPerPixel(), 7);
}

TEST(LiveImages, OnePhotonIsItsOwnLifetime) {
  auto w = Writer(1, 1);
  w->PrepareRecording();
  ASSERT_TRUE(Feed(*w, FramesOfOneLine({{6}})));
  w->FinishRecording(srEnded);
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps props;
  w->GetImages(-1, counts, lifetimes, props);
  EXPECT_EQ(counts[0][0], 1);
  EXPECT_DOUBLE_EQ(lifetimes[0][0], 7);
}

TEST(LiveImages, ImagesBeforeTheRunAreZeroOfTheImageSize) {
  auto w = Writer(3, 2);
  w->AddFastAnalysis();
  TIntImage counts{{5}};
  TFLTImage lifetimes{{5}};
  TImageProps props;
  w->GetImages(0, counts, lifetimes, props);
  EXPECT_EQ(counts, TIntImage(3, std::vector<int64_t>(2, 0)));
  EXPECT_EQ(lifetimes, TFLTImage(3, std::vector<double>(2, 0)));
}

TEST(LiveImages, PhotonsAndTimesPerFrame) {
  auto w = Writer(2, 1);
  w->SetMakeFrIntArrAllCh(true);
  w->SetMakeFrTimeArr(true);
  const int32_t roi = w->AddFastAnalysis();
  w->FastAnalysis()[roi].Channels.set(0);
  w->FastAnalysis()[roi].DoFrameInt = true;
  w->FastAnalysis()[roi].ROIRect = {0, 0, 1, 1};
  std::vector<int64_t> untouched{-1};
  std::vector<double> times{-1};
  w->GetFrameIntArray(-1, untouched);
  w->GetFrameTimeArray(times);
  EXPECT_THAT(untouched, ElementsAre(-1));  // nothing before the run
  EXPECT_THAT(times, ElementsAre(-1));

  w->PrepareRecording();
  ASSERT_TRUE(Feed(*w, FramesOfOneLine({{1, 2, 3}, {1}, {1, 2}})));
  w->FinishRecording(srEnded);
  std::vector<int64_t> all, inside;
  w->GetFrameIntArray(-1, all);
  w->GetFrameIntArray(roi, inside);
  EXPECT_THAT(all, ElementsAre(3, 1, 2));
  EXPECT_THAT(inside, ElementsAre(3, 1, 2));
  w->GetFrameTimeArray(times);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_DOUBLE_EQ(times[0], 1000 * 1e-7);  // the start of the frame's last line
  EXPECT_DOUBLE_EQ(times[2], 3000 * 1e-7);
  EXPECT_EQ(w->GetNumFrames(), 3);
  EXPECT_DOUBLE_EQ(w->GetAvgLineLength(), 200 * 1e-7);
}

TEST(LiveImages, FastAnalysesAreFoundByTheirAnalysisChannel) {
  auto w = Writer(2, 1);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(w->AddFastAnalysis(), i);
  TFastAnalyses& fa = w->FastAnalysis();
  // The defaults of a new one.
  EXPECT_TRUE(fa[0].Channels.none());
  EXPECT_TRUE(fa[0].SumFrames);
  EXPECT_EQ(fa[0].AnalysisChannelIdx, -1);
  EXPECT_FALSE(fa[0].WithReAssignment);
  EXPECT_FALSE(fa[0].DoFrameInt);
  fa[0].AnalysisChannelIdx = 1;
  fa[0].WithReAssignment = true;
  fa[1].AnalysisChannelIdx = 1;
  fa[2].AnalysisChannelIdx = 1;
  fa[2].SumFrames = false;
  fa[3].AnalysisChannelIdx = 2;
  EXPECT_EQ(w->FastIdxbyAnalysisChannelIdx(1, true), 1);  // the first skips reassignment
  EXPECT_EQ(w->FastIdxbyAnalysisChannelIdx(1, false), 2);
  EXPECT_EQ(w->FastIdxbyAnalysisChannelIdx(2, true), 3);
  EXPECT_EQ(w->FastIdxbyAnalysisChannelIdx(2, false), -1);
  EXPECT_EQ(w->FastIdxbyAnalysisChannelIdx(7, true), -1);
  // Not while the sorters use them.
  w->PrepareRecording();
  EXPECT_EQ(w->AddFastAnalysis(), -1);
  w->FinishRecording(srEnded);
  EXPECT_EQ(w->GetFastAnalysis(), 4);
}

TEST(LiveImages, TheBleachingWarningNamesTheLevelTheSignalFellBelow) {
  struct Case {
    const char* name;
    std::vector<int32_t> photons;  // per frame
    const char* warning;           // none when empty
  } cases[] = {
      {"before the first frame", {}, ""},
      {"down to 40 %", {10, 4}, "Warning: Signal dropped below 50% of signal in first frame"},
      {"down to 90 %", {10, 9}, ""},
      {"down to 10 %", {10, 1}, "Warning: Signal dropped below 20% of signal in first frame"},
      {"a first frame without photons", {0, 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingFeed frame;
    auto w = Writer(2, 1);
    w->PrepareRecording();
    std::vector<std::vector<uint32_t>> frames;
    for (int32_t n : c.photons) frames.emplace_back(static_cast<size_t>(n), 3u);
    ASSERT_TRUE(Feed(*w, FramesOfOneLine(frames)));
    w->CheckForBleaching();
    w->FinishRecording(srEnded);
    if (*c.warning == 0) {
      EXPECT_TRUE(frame.Messages.empty());
      continue;
    }
    ASSERT_EQ(frame.Messages.size(), 1u);
    EXPECT_EQ(frame.Messages[0].Type, hmtWarning);
    EXPECT_EQ(frame.Messages[0].ID, 3000);
    EXPECT_EQ(frame.Messages[0].Text, c.warning);
    EXPECT_FLOAT_EQ(frame.Messages[0].Seconds, 5);
  }
}

// ---- a whole run ----

// The live reads of an image run on the replay scanner and the synthetic unit, while it runs
// at a pace that lets the views look in, and the loader on its growing file.
TEST(LiveImagesOfARun, TheViewsFollowTheRunningMeasurement) {
  test::TKeptScannerClasses kept;
  TImageScan scan;
  scan.PixX = 16;
  scan.PixY = 8;
  scan.Frames = 20;
  scan.MaxPhotonsPerPixel = 4;
  const test::TImageStream stream = test::MakeImageStream(scan);
  test::TTempFolder folder;
  InstallSDVRWriter();
  TFakeScanner scanner;
  ASSERT_NO_FATAL_FAILURE(test::ReplayScanOf(scan, folder.Path(), scanner));
  test::TSyntheticTCSPC dev{1 << 12};
  ASSERT_TRUE(dev.Connect(0, T3));
  dev.Script = &stream.Records;
  // About a second for the whole run.
  dev.RecordsPerSecond = static_cast<double>(stream.Records.size());
  dev.RecordsPerRead = 2000;
  {
    TMeasurement m;
    m.SetTCSPC(&dev);
    m.SetScanner(&scanner);
    m.SetMeasMode(mmImage);
    m.SetWriteSDVR(true);
    const std::string path = folder.File("RawImage.sdvr");
    m.SetSDVRFilename(path);
    ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
    auto* writer = dynamic_cast<TSDVRWriterAnalysis*>(m.SDVRWriter());
    ASSERT_NE(writer, nullptr);
    writer->SetMakeFrIntArrAllCh(true);
    EXPECT_EQ(m.SDVR(), nullptr);
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    ASSERT_NE(m.SDVR(), nullptr);
    ASSERT_TRUE(m.SDVR()->IsValidFile()) << m.SDVR()->LastErrorMessage();

    // While it runs: the counts grow, the frames count up, the loader reads the first line.
    int64_t seenMid = 0;
    bool lineRead = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (m.IsMeasurementRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      TIntImage counts;
      TImageProps props;
      writer->GetIntImage(-1, counts, props);
      int64_t total = 0;
      for (const auto& column : counts)
        for (int64_t n : column) total += n;
      if (total > 0 && total < stream.PhotonsInLines) seenMid = total;
      THistogramLine line;
      lineRead |= m.SDVR()->GetLineDecay(0, 0, -1, line);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m.StopMeasurement();
    EXPECT_EQ(m.StopReason(), srEnded);
    EXPECT_GT(seenMid, 0) << "the images were never seen in the middle of the run";
    EXPECT_TRUE(lineRead);

    // At the end: the images and frame counts are the whole run's.
    TIntImage counts;
    TFLTImage lifetimes;
    TImageProps props;
    writer->GetImages(-1, counts, lifetimes, props);
    TIntImage truth(16, std::vector<int64_t>(8, 0));
    std::vector<int64_t> perFrame(20, 0);
    for (const auto& [k, n] : stream.Photons) {
      truth[std::get<2>(k)][std::get<1>(k)] += n;
      perFrame[std::get<0>(k)] += n;
    }
    EXPECT_EQ(counts, truth);
    std::vector<int64_t> frames;
    writer->GetFrameIntArray(-1, frames);
    EXPECT_EQ(frames, perFrame);
    // The loader on the writer's directory reads every line but the last one listed.
    THistogramLine line;
    ASSERT_TRUE(m.SDVR()->GetLineDecay(-1, 0, -1, line));
    int64_t sum = 0;
    for (const THistogram& p : line)
      for (uint32_t v : p.Data) sum += v;
    int64_t expected = 0;
    for (int32_t x = 0; x < 16; ++x) expected += truth[x][0];
    EXPECT_EQ(sum, expected);
  }
  scanner.Disconnect();
}

}  // namespace
}  // namespace vsk
