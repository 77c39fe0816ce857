// The line preview: how it cuts hand-made photon streams into lines and pixels, its ring of rows
// and what readers see of it while lines arrive, the line length, and the line limit that ends
// the run; the kymograph that shows it: its time axis, limits and picture.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "liveview/LinePreviewAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveKymograph.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestScanner.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/liveview/LiveViewTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {
namespace {

// Marker input n arrives as bit n - 1 of the marker mask, so the inputs 1 and 2 that Configure
// writes to the header appear here as the values 1 and 2, and a record that carries both is 3.
constexpr int32_t kStartBit = 1;     // marker input 1
constexpr int32_t kStopBit = 2;      // marker input 2
// 256 pixels of 10 tags each, so the pixel of a photon can be read off its offset: offset 35 is
// pixel 3. Offsets of 2560 and more lie past the line.
constexpr int64_t kLineTags = 2560;  // 10 time tags per preview pixel
// Together with kLineTags this makes 3000 tags from one line start to the next, which is 30 µs at
// the 10 ns tags set in Configure.
constexpr int64_t kLineGap = 440;

// The defaults let a test name just the offset: {15} is a photon of channel 1 in decay bin 0. The
// channel has to be in the selection under test to be counted in its image.
struct TPhoton {
  int64_t Offset;  // time tags after the line start
  int32_t Channel = 1;
  int32_t DTime = 0;
};
using TLine = std::vector<TPhoton>;

// Must run before PrepareRecording in these tests, as the headers name the marker inputs and the
// time units of the run. The resolution makes a time tag 10 ns; the pixel time is in milliseconds
// and matters for TimePerLine until a line has been measured.
void Configure(TLinePreviewAnalysis& A, bool BiDirect = false) {
  A.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
  A.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
  A.SetHeaderValue("ImgHdr_BiDirect", -1, htBool8, BiDirect);
  A.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-8);
  A.SetHeaderValue("ImgHdr_TimePerPixel", -1, htFloat8, 0.01);
}

// Feeds the lines one after the other from time tag 1000 on; Joined: each line ends with the
// record that also starts the next.
void Feed(TLinePreviewAnalysis& A, const std::vector<TLine>& Lines, bool Joined = false, int64_t T = 1000) {
  for (size_t l = 0; l < Lines.size(); ++l) {
    if (!Joined || l == 0) A.GotMarker(T, kStartBit);
    // Photons go in between the two markers in the order given, so a test lists them by rising
    // offset to keep the stream in time order.
    for (const TPhoton& p : Lines[l]) A.GotPhoton(T + p.Offset, p.DTime, p.Channel);
    const int64_t end = T + kLineTags;
    const bool joinNext = Joined && l + 1 < Lines.size();
    // The last line ends with a plain stop even when Joined is set, so the stream does not leave a
    // line open. Of three joined lines, the first two end with the value 3 and the third with 2.
    A.GotMarker(end, joinNext ? (kStartBit | kStopBit) : kStopBit);
    // A joined line starts at the very tag where the previous one ended, so the gap falls away and
    // the period shrinks from 3000 to 2560 tags. T is a local copy: a caller that feeds the same
    // run again has to pass a later start itself.
    T = joinNext ? end : end + kLineGap;
  }
}

struct TImages {
  TIntImage Counts;
  TFLTImage Bins;
  TImageProps Props;
};
// Starts from empty images and properties at each call, so nothing from an earlier read can show
// through. Tests that check how GetImages treats images already filled call it directly instead.
TImages Read(const TLinePreviewAnalysis& A, int32_t Idx = 0) {
  TImages r;
  A.GetImages(Idx, r.Counts, r.Bins, r.Props);
  return r;
}
int64_t Total(const TIntImage& Image) {
  int64_t n = 0;
  for (const auto& column : Image)
    for (int64_t c : column) n += c;
  return n;
}

// The bit index is the channel number itself, with no shift by one: channel 3 is bit 3.
TChannelSet Channels(std::initializer_list<int> List) {
  TChannelSet s;
  for (int c : List) s.set(static_cast<size_t>(c));
  return s;
}

TEST(LinePreview, CutsLinesIntoRowsAndPixels) {
  // MeanBin is the mean over the photons of the pixel, not their sum: decay bins 100 and 200 in
  // one pixel give a count of 2 and a mean of 150.
  struct TExpect {
    int32_t X, Y;
    int64_t Count;
    double MeanBin;
  };
  struct Case {
    const char* What;
    int32_t Binning;
    bool BiDirect, Joined;
    std::vector<TLine> Lines;
    std::vector<TExpect> Expect;  // every other pixel is empty
  } cases[] = {
      {"the first line lands in row 1, shown once the next has ended",
       1,
       false,
       false,
       {{{5, 1, 40}}, {}},
       {{0, 1, 1, 40}}},
      {"the row being filled stays hidden", 1, false, false, {{{5}}}, {}},
      {"binning 3: lines 1-2 in row 0, 3-5 in row 1, 6 hidden in row 2",
       3,
       false,
       false,
       {{{15}}, {{25}}, {{35}}, {{45}}, {{55}}, {{65}}},
       {{1, 0, 1, 0}, {2, 0, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}},
      {"bidirectional: the second line (odd) runs from the right",
       1,
       true,
       false,
       {{{35}}, {{35}}, {}},
       {{3, 1, 1, 0}, {252, 2, 1, 0}}},
      {"a photon on a pixel boundary goes to the later pixel",
       1,
       false,
       false,
       {{{9, 1, 10}, {10, 1, 100}, {19, 1, 200}, {2559, 1, 7}}, {}},
       {{0, 1, 1, 10}, {1, 1, 2, 150}, {255, 1, 1, 7}}},
      {"photons at the line end and beyond are dropped",
       1,
       false,
       false,
       {{{kLineTags}, {kLineTags + 5}}, {}},
       {}},
      {"channels outside the set, above 255 or without decay time count nowhere",
       1,
       false,
       false,
       {{{5, 2}, {5, 300}, {5, 1, -1}, {5, 3, 8}}, {}},
       {{0, 1, 1, 8}}},
      {"one record with both bits ends a line and starts the next",
       1,
       false,
       true,
       {{{5}}, {{5}, {15}}, {}},
       {{0, 1, 1, 0}, {0, 2, 1, 0}, {1, 2, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TLinePreviewAnalysis a;
    Configure(a, c.BiDirect);
    // Channel 2 is left out of the set on purpose for the case of channels that must not count;
    // the returned value is the index that Read uses.
    ASSERT_EQ(a.AddFastLineAnalysis(Channels({1, 3}), c.Binning), 0);
    a.PrepareRecording();
    Feed(a, c.Lines, c.Joined);
    // Finished lines are counted at once, including the one whose row is still hidden from the
    // images.
    EXPECT_EQ(a.NumLines(), static_cast<int64_t>(c.Lines.size()));
    const TImages img = Read(a);
    ASSERT_EQ(img.Counts.size(), 256u);
    ASSERT_EQ(img.Counts[0].size(), 256u);
    EXPECT_EQ(img.Props.PixX, 256);
    EXPECT_EQ(img.Props.PixY, 256);
    int64_t expected = 0;
    for (const TExpect& e : c.Expect) {
      EXPECT_EQ(img.Counts[e.X][e.Y], e.Count) << e.X << "," << e.Y;
      EXPECT_DOUBLE_EQ(img.Bins[e.X][e.Y], e.MeanBin) << e.X << "," << e.Y;
      expected += e.Count;
    }
    // The pixels listed were compared one by one; an equal total then shows that no other pixel
    // holds a photon.
    EXPECT_EQ(Total(img.Counts), expected);
    a.FinishRecording(srEnded);
  }
}

TEST(LinePreview, IgnoresWhatLiesOutsideLines) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 0);  // binning below 1 counts as 1
  EXPECT_EQ(a.GetLineBinning(0), 1);
  a.PrepareRecording();
  a.GotPhoton(10, 0, 1);      // before any line
  a.GotMarker(20, kStopBit);  // a stop without a start
  a.GotMarker(100, kStartBit);
  a.GotPhoton(105, 3, 1);
  a.GotMarker(400, kStartBit);  // a start inside the open line is ignored
  a.GotMarker(100 + kLineTags, kStopBit);
  a.GotPhoton(3000, 0, 1);  // between lines
  // An empty second line, which completes row 1 and brings the photon at tag 105 into view. That
  // photon is 5 tags after the start at 100, hence pixel 0.
  Feed(a, {{}}, false, 5000);
  EXPECT_EQ(a.NumLines(), 2);
  const TImages img = Read(a);
  EXPECT_EQ(Total(img.Counts), 1);
  EXPECT_EQ(img.Counts[0][1], 1);
  EXPECT_EQ(a.NumPhotons(), 3) << "every photon is still counted";
}

// Two selections cut the same stream independently, each with its own channels and binning. An
// index outside the list reads as binning 1, and GetImages leaves the caller's images and
// properties as they were.
TEST(LinePreview, SelectionsBinningsAndIndicesOutOfRange) {
  TLinePreviewAnalysis a;
  Configure(a);
  EXPECT_EQ(a.AddFastLineAnalysis(Channels({1}), 1), 0);
  EXPECT_EQ(a.AddFastLineAnalysis(Channels({2}), 2), 1);
  EXPECT_EQ(a.GetLineBinning(1), 2);
  EXPECT_EQ(a.GetLineBinning(2), 1);
  EXPECT_EQ(a.GetLineBinning(-1), 1);
  a.PrepareRecording();
  Feed(a, {{{5, 1}, {5, 2}}, {{5, 1}, {5, 2}}, {{5, 2}}});
  EXPECT_EQ(Total(Read(a, 0).Counts), 2);
  EXPECT_EQ(Total(Read(a, 1).Counts), 1) << "binning 2: line 1 alone in row 0, lines 2 and 3 fill row 1";
  TImages untouched;
  // Values that no read would produce, so that any write by the two calls below would show.
  untouched.Counts = {{7}};
  untouched.Props.PixX = 3;
  a.GetImages(2, untouched.Counts, untouched.Bins, untouched.Props);
  a.GetImages(-1, untouched.Counts, untouched.Bins, untouched.Props);
  EXPECT_EQ(untouched.Counts, (TIntImage{{7}}));
  EXPECT_EQ(untouched.Props.PixX, 3);
}

TEST(LinePreview, TheRingWrapsAndShowsTheLast256Rows) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 1);
  a.PrepareRecording();
  // Line L carries one photon of decay bin L: each row tells which line it holds.
  std::vector<TLine> lines;
  for (int32_t l = 1; l <= 600; ++l) lines.push_back({{5, 1, l}});
  for (size_t done = 0; done < lines.size(); done += 100) {
    // The start tag continues where the previous hundred lines ended: the second call starts at
    // 1000 + 100 * 3000 = 301000, just as one long Feed would.
    Feed(a, std::vector<TLine>(lines.begin() + done, lines.begin() + done + 100), false,
         1000 + static_cast<int64_t>(done) * (kLineTags + kLineGap));
    const auto n = static_cast<int32_t>(done + 100);
    const TImages img = Read(a);
    const int32_t newest = n - 1;  // line n is still hidden in the row being filled
    // After 100 lines the newest shown is 99 and the oldest 1, so 99 rows are lit from row 1 on.
    // After 300 lines the newest is 299 and the oldest 44, and these 256 lines fill the image from
    // row 0, the oldest at the top.
    const int32_t oldest = std::max(newest - 255, 1);
    const int32_t shown = newest - oldest + 1;
    const int32_t first = n < 256 ? 1 : 0;  // before the wrap, row 0 (no line) leads
    for (int32_t y = 0; y < shown; ++y) {
      ASSERT_EQ(img.Counts[0][y + first], 1) << n << " lines, row " << y;
      ASSERT_DOUBLE_EQ(img.Bins[0][y + first], oldest + y) << n << " lines, row " << y;
    }
    EXPECT_EQ(Total(img.Counts), shown) << n << " lines";
  }
  // A new run starts with empty rows; what the last run showed is gone, also from the reader's
  // images that showed it.
  TImages kept = Read(a);
  // The stream may start again at tag 1000 because this opens a new run. The images in kept still
  // hold 256 lit rows, so the read below has to clear them as well as add the one new line.
  a.PrepareRecording();
  Feed(a, {{{5}}, {}});
  a.GetImages(0, kept.Counts, kept.Bins, kept.Props);
  EXPECT_EQ(Total(kept.Counts), 1);
}

TEST(LinePreview, TimePerLine) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.PrepareRecording();
  // Without a measured line, 0.01 ms per pixel, 256 pixels, there and back.
  EXPECT_DOUBLE_EQ(a.TimePerLine(), 0.01 * 0.001 * 256 * 2);
  // The line time is measured from start to start, so it takes a second line start to replace the
  // estimate of 0.01 ms * 256 * 2 = 5.12 ms by the measured 3000 tags, 30 µs.
  Feed(a, {{}});
  EXPECT_DOUBLE_EQ(a.TimePerLine(), 0.01 * 0.001 * 256 * 2) << "one line start measures nothing";
  Feed(a, {{}}, false, 1000 + kLineTags + kLineGap);
  EXPECT_DOUBLE_EQ(a.TimePerLine(), (kLineTags + kLineGap) * 1e-8);
  // A new run drops the measured time and falls back to the estimate from the header.
  a.PrepareRecording();
  EXPECT_DOUBLE_EQ(a.TimePerLine(), 0.01 * 0.001 * 256 * 2);
}

// The limit is checked as lines finish. A limit of 0 therefore still lets one line through, just
// as a limit of 1 would be expected to, while a negative one turns the check off. Lines that
// arrive after the end must not stop the device a second time.
TEST(LinePreview, TheLineLimitEndsTheRun) {
  struct Case {
    int64_t Limit;
    int32_t Lines;
    int32_t EndsAfter;  // 0: never
  } cases[] = {{0, 3, 1}, {-1, 5, 0}, {3, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    test::TSyntheticTCSPC dev;
    ASSERT_TRUE(dev.Connect(0, T3));
    ASSERT_TRUE(dev.StartMeasurement());
    SetLiveTCSPC(&dev);
    TLinePreviewAnalysis a;
    Configure(a);
    a.SetNumLinesStop(c.Limit);
    a.PrepareRecording();
    int64_t t = 1000;
    for (int32_t l = 1; l <= c.Lines; ++l, t += kLineTags + kLineGap) {
      Feed(a, {{}}, false, t);
      EXPECT_EQ(dev.MeasurementRunning(), c.EndsAfter == 0 || l < c.EndsAfter) << "line " << l;
    }
    EXPECT_EQ(dev.Ends.load(), c.EndsAfter == 0 ? 0 : 1) << "a stopped device is not stopped again";
    // The device lives in this loop pass, so the global pointer to it has to be cleared before it
    // goes out of scope.
    SetLiveTCSPC(nullptr);
  }
  // Without a device the limit changes nothing.
  TLinePreviewAnalysis a;
  Configure(a);
  a.SetNumLinesStop(0);
  a.PrepareRecording();
  Feed(a, {{}, {}});
  EXPECT_EQ(a.NumLines(), 2);
}

TEST(LinePreview, DecodesRecordBlocks) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 1);
  a.PrepareRecording();
  // Layout of a 32-bit T3 record: the top bit marks special records, then come 6 bits of channel
  // or marker bits, 15 bits of decay time and 10 bits of sync count. The channel field counts from
  // 0, so field 0 is channel 1.
  auto marker = [](uint32_t bits, uint32_t nsync) { return 0x80000000u | bits << 25 | nsync; };
  auto photon = [](uint32_t field, uint32_t dtime, uint32_t nsync) {
    return field << 25 | dtime << 10 | nsync;
  };
  // A special record with the field 63 is an overflow of the 10-bit sync counter, here by one turn
  // of 1024. The start marker after it, with count 10, is thus at sync 1034, which is 1024 after
  // the first start.
  const uint32_t overflow = 0x80000000u | 63u << 25 | 1u;
  std::vector<uint32_t> records = {marker(kStartBit, 10),  photon(0, 7, 510), photon(1, 9, 510),
                                   marker(kStopBit, 1010), overflow,          marker(kStartBit, 10),
                                   marker(kStopBit, 1010)};
  TMemBlock block;
  block.Data = records.data();
  block.Size = static_cast<int32_t>(records.size());
  ASSERT_TRUE(a.GotBlock(&block));
  EXPECT_EQ(a.NumLines(), 2);
  const TImages img = Read(a);
  // 1000 sync periods over 256 pixels: period 500 is in pixel 128.
  EXPECT_EQ(img.Counts[128][1], 1);
  EXPECT_DOUBLE_EQ(img.Bins[128][1], 7);
  EXPECT_EQ(Total(img.Counts), 1) << "the photon of channel 2 is not in the set";
  EXPECT_DOUBLE_EQ(a.TimePerLine(), 1024 * 1e-8);
}

// Readers copy the ring while lines arrive and while a new run resizes it; every row they see
// is a whole line of 5 photons.
TEST(LinePreview, ReadersSeeWholeRowsOnly) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 1);
  a.PrepareRecording();
  std::atomic<bool> done{false};
  std::atomic<int32_t> broken{0};
  std::atomic<int32_t> reads{0};
  std::thread reader([&] {
    TImages img;
    // The reader goes on until it has made at least three reads, even if the feeding thread is
    // done before it gets going; otherwise the test could pass without having looked at an image.
    while (!done.load() || reads.load() < 3) {
      a.GetImages(0, img.Counts, img.Bins, img.Props);
      for (int32_t y = 0; y < 256; ++y) {
        int64_t row = 0;
        for (int32_t x = 0; x < 256; ++x) row += img.Counts[x][y];
        // 0 is a row without a line, 5 a complete one. Any other sum means that a row was copied
        // while it was being filled or cleared.
        if (row != 0 && row != 5) broken.fetch_add(1);
      }
      reads.fetch_add(1);
    }
  });
  TLine line;
  // Offsets 100, 580, 1060, 1540 and 2020: five photons in five different pixels, so a row copied
  // halfway would miss some of them.
  for (int64_t o = 100; o < 2500; o += 480) line.push_back({o});
  ASSERT_EQ(line.size(), 5u);
  int64_t t = 1000;
  for (int32_t round = 0; round < 4; ++round) {
    // 300 lines per round exceed the 256 rows, so the ring wraps under the reader before the next
    // PrepareRecording empties it.
    for (int32_t l = 0; l < 300; ++l, t += kLineTags + kLineGap) Feed(a, {line}, false, t);
    a.PrepareRecording();
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(broken.load(), 0);
}

// ---- the kymograph ----

TEST(LiveKymograph, TheHeightStandsForTheTimeOfTheShownLines) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 2);
  a.PrepareRecording();
  TLiveKymograph v;
  EXPECT_EQ(v.ShownTime(), 0) << "without a line preview";
  v.SetLinePreview(&a);
  v.SetFastAnalysisIdx(0);
  // Line starts 100,000 tags of 10 ns apart: 1 ms per line.
  for (int64_t t : {1000, 101000, 201000}) {
    // Markers by hand, since Feed has a fixed period of 3000 tags. With 1 ms per line and 2 lines
    // per row, the 256 rows stand for 0.512 s, whatever number of them is filled; the text rounds
    // this to 0.5 s.
    a.GotMarker(t, kStartBit);
    a.GotMarker(t + 90000, kStopBit);
  }
  EXPECT_DOUBLE_EQ(v.ShownTime(), 1e-3 * 256 * 2);
  EXPECT_EQ(v.HeightText(), "Time = 0.5 s");
}

TEST(LiveKymograph, ScaleLimitsAreEditedInCountsAndNanoseconds) {
  test::TSyntheticTCSPC dev;  // bins of 5 ps
  ASSERT_TRUE(dev.Connect(0, T3));
  SetLiveTCSPC(&dev);
  TLiveKymograph v;
  v.Restart();
  EXPECT_DOUBLE_EQ(v.DecayResolution(), 5e-12);
  std::vector<TValueEditRequest> opened;
  SetValueEditorOpener([&](TImageLive*, const TValueEditRequest& q) { opened.push_back(q); });
  // The editor works in nanoseconds, the limits in decay bins: 2.0 ns at 5 ps per bin is 400 bins.
  // The request opened below has to convert back to 2.0. The last argument false makes the limit a
  // fixed one.
  v.EditScaleValueApplied(vsMinRainbow, 2.0, false);
  EXPECT_NEAR(v.MainLimits().MinFLT, 400, 1e-6);
  const QRect at(30, 40, 60, 14);
  for (TValueScaleEntry e : {vsMinGray, vsMaxGray, vsMinRainbow, vsMaxRainbow, vsMinBlue})
    v.ClickToScaleValue(at, e);
  // The opener holds a reference to the local list, so it is taken out again before the test ends.
  SetValueEditorOpener({});
  ASSERT_EQ(opened.size(), 5u);
  struct Expect {
    const char* Title;
    int32_t Digits;
    double Value;
    bool IsAuto;
  } expect[] = {{"Min Intensity", 0, 0, true},
                {"Max Intensity", 0, 0, true},
                {"Min Lifetime", 3, 2.0, false},
                {"Max Lifetime", 3, 0, true}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(opened[i].Title, expect[i].Title);
    EXPECT_EQ(opened[i].Digits, expect[i].Digits);
    EXPECT_NEAR(opened[i].Value, expect[i].Value, 1e-9);
    EXPECT_EQ(opened[i].IsAuto, expect[i].IsAuto);
    EXPECT_EQ(opened[i].At, at.topLeft());
    EXPECT_EQ(opened[i].Height, at.height() + 2);
    EXPECT_EQ(opened[i].MinValue, -2147483648.0);
    EXPECT_EQ(opened[i].MaxValue, 2147483648.0);
  }
  EXPECT_TRUE(opened[4].Title.isEmpty()) << "no title for another entry";
  v.EditScaleValueApplied(vsMinRainbow, 3.0, false);
  EXPECT_NEAR(v.MainLimits().MinFLT, 600, 1e-6);
  EXPECT_TRUE(v.MainLimits().MinFLTFixed);
  SetLiveTCSPC(nullptr);
}

// Lines with Photons photons of decay bin Bin in each of the first Pixels pixels.
std::vector<TLine> UniformLines(int32_t Lines, int32_t Pixels, int32_t Photons, int32_t Bin) {
  TLine line;
  // Pixel x begins at tag x * 10, so Photons may be 10 at most, or the rest would spill into the
  // next pixel. The offsets rise throughout, as Feed needs them.
  for (int32_t x = 0; x < Pixels; ++x)
    for (int32_t k = 0; k < Photons; ++k) line.push_back({x * 10 + k, 1, Bin});
  return std::vector<TLine>(static_cast<size_t>(Lines), line);
}

TEST(LiveKymograph, LimitsFollowTheLinesByTheFractionOf500Ms) {
  test::TManualClock clock;
  test::TSyntheticTCSPC dev;  // bins of 5 ps
  ASSERT_TRUE(dev.Connect(0, T3));
  SetLiveTCSPC(&dev);
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 1);
  a.PrepareRecording();
  TLiveKymograph v;
  v.SetLinePreview(&a);
  v.SetFastAnalysisIdx(0);
  v.Restart();
  int64_t t = 1000;
  auto feed = [&](const std::vector<TLine>& lines) {
    Feed(a, lines, false, t);
    t += static_cast<int64_t>(lines.size()) * (kLineTags + kLineGap);
  };
  // The limits that the shown lines alone would give, worked out apart from the view. It has to be
  // called while the same lines are in the ring as at the drawing it is compared with.
  auto fresh = [&] {
    TImages img = Read(a);
    TImageMinMax m;
    GetMinMax(img.Counts, img.Bins, img.Props, m);
    return m;
  };
  feed(UniformLines(4, 10, 2, 100));
  test::RenderMain(v);
  const TImageMinMax first = fresh();
  TImageMinMax l = v.MainLimits();
  EXPECT_EQ(l.MinC, 0);
  EXPECT_EQ(l.MaxC, first.MaxC) << "the first drawing after a restart takes the limits at once";
  EXPECT_DOUBLE_EQ(l.MaxFLT, first.MaxFLT);
  EXPECT_DOUBLE_EQ(l.MinFLT, first.MinFLT);

  // 100 ms later, brighter and later lines: the count maximum jumps, the lifetimes move 20 %.
  feed(UniformLines(300, 10, 5, 200));
  clock.Advance(100);
  // The fresh limits weigh in by the time since the last drawing over 500 ms: 100 ms gives 0.2 new
  // and 0.8 old. A rising count maximum is exempt and is taken over in full.
  test::RenderMain(v);
  const TImageMinMax second = fresh();
  ASSERT_GT(second.MaxC, first.MaxC);
  ASSERT_NE(second.MaxFLT, first.MaxFLT);
  l = v.MainLimits();
  EXPECT_EQ(l.MaxC, second.MaxC);
  EXPECT_NEAR(l.MaxFLT, first.MaxFLT * 0.8 + second.MaxFLT * 0.2, 1e-3);
  EXPECT_NEAR(l.MinFLT, first.MinFLT * 0.8 + second.MinFLT * 0.2, 1e-3);
  // A dimmer maximum blends down; a fixed limit stays, a free minimum is forced to 0.
  v.EditScaleValueApplied(vsMinGray, 3, true);
  v.EditScaleValueApplied(vsMaxRainbow, 0.75, false);  // ns
  // 300 lines replace all 256 rows, so none of the brighter lines is left to hold the maximum up.
  feed(UniformLines(300, 10, 1, 200));
  clock.Advance(250);
  test::RenderMain(v);
  const TImageMinMax third = fresh();
  ASSERT_LT(third.MaxC, second.MaxC);
  l = v.MainLimits();
  EXPECT_EQ(l.MinC, 0);
  // 250 ms of 500 ms: half the old maximum and half the new, rounded to a whole count.
  EXPECT_EQ(l.MaxC, std::llround(second.MaxC * 0.5 + third.MaxC * 0.5));
  EXPECT_TRUE(l.MaxFLTFixed);
  // The 0.75 ns typed above are 150 bins of 5 ps; the blending must not touch them.
  EXPECT_NEAR(l.MaxFLT, 150, 1e-4) << "kept as typed, in bins";
  // 500 ms or more: the fresh limits at once, the fixed one still kept.
  clock.Advance(500);
  test::RenderMain(v);
  EXPECT_EQ(v.MainLimits().MaxC, third.MaxC);
  EXPECT_DOUBLE_EQ(v.MainLimits().MinFLT, third.MinFLT);
  EXPECT_NEAR(v.MainLimits().MaxFLT, 150, 1e-4);
  SetLiveTCSPC(nullptr);
}

TEST(LiveKymograph, DrawsTheLinesDownTheImageArea) {
  TLinePreviewAnalysis a;
  Configure(a);
  a.AddFastLineAnalysis(Channels({1}), 1);
  a.PrepareRecording();
  test::TTestScanner scanner;
  TLiveKymograph v;
  v.SetScanner(&scanner);
  v.SetFastAnalysisIdx(0);
  // Without the color the picture shows intensity alone, which the checks below read as lightness.
  v.SetColorEnabled(false);
  v.Restart();

  // Without a line preview: the empty picture.
  QImage img = test::RenderMain(v);
  QRect r = v.ImageRectNow();
  ASSERT_GT(r.width(), 100);
  EXPECT_EQ(QColor(img.pixel(r.center())), QColor(Qt::black));

  // 100 lines lit in their left half: the upper part of the area, left half, is bright.
  v.SetLinePreview(&a);
  Feed(a, UniformLines(100, 128, 3, 10));
  img = test::RenderMain(v);
  r = v.ImageRectNow();
  // Takes fractions of the image area instead of pixels, so the probes hold for any size of the
  // area: 50.0 / 256 is row 50 however far the picture is stretched.
  const auto at = [&](double fx, double fy) {
    return QColor(
        img.pixel(r.left() + static_cast<int>(fx * r.width()), r.top() + static_cast<int>(fy * r.height())));
  };
  EXPECT_GT(at(0.25, 50.0 / 256).lightness(), 200) << "row 50, left half";
  EXPECT_LT(at(0.75, 50.0 / 256).lightness(), 30) << "row 50, right half";
  EXPECT_LT(at(0.25, 200.0 / 256).lightness(), 30) << "row 200: no line yet";

  // The icon: the same picture over the whole icon below its frame.
  const QImage icon = test::RenderIcon(v);
  EXPECT_GT(QColor(icon.pixel(75, 120)).lightness(), 200) << "upper left";
  EXPECT_LT(QColor(icon.pixel(225, 120)).lightness(), 30) << "upper right";
  EXPECT_LT(QColor(icon.pixel(75, 260)).lightness(), 30) << "lower left";
}

}  // namespace
}  // namespace vsk
