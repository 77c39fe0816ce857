// The per-pixel file loader: files of the per-pixel writer read back line by line, as images and
// as a whole against the photons that went in; the header's values; pixel blocks built word by
// word; a table of damaged files; reads on many threads; the file of a running writer; and the
// data objects that open ".sdvr" files through it.

#include "engine/SDVRLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <thread>

#include "data/VMRRawDataFile.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/CountingNew.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SDVRCraft.h"
#include "tests/engine/SDVRFile.h"
#include "tests/engine/SDVRScanFile.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using test::ChannelList;
using test::PhotonWord;
using test::Special;
using test::TCraftedSDVR;
using test::TImageScan;
using test::TImageStream;
using test::operator<<;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Files reach the loader in two ways: TSDVRWriterAnalysis writes synthetic scans whose photon
// tally serves as the truth, and TCraftedSDVR writes chosen words, tags and directories. The
// decays are then read per line, per image and overall and compared bin by bin. A file that cannot
// be used makes IsValidFile false and leaves its reason in LastErrorMessage, while a partly
// damaged one stays readable and tells its loss through GetDamage. This word closes a line; inside
// a histogram's counts the same value is data.
constexpr uint16_t kEnd = 0xFFFF;

// Counts per pixel and bin of one line.
using TLineCounts = std::vector<std::array<uint32_t, kSDVRMaxBins>>;

// Keeps the counts alone, so a comparison through it does not look at NumCyclesEff.
TLineCounts CountsOf(const THistogramLine& line) {
  TLineCounts counts;
  for (const THistogram& h : line) counts.push_back(h.Data);
  return counts;
}

// The truth of a line (bins of width 1): frame and channel -1 for all.
TLineCounts Expected(const TImageStream& s, int32_t pixX, int32_t frame, int32_t line, int32_t channel) {
  // Every pixel starts with zeroed bins, so pixels without photons are compared as well.
  TLineCounts counts(static_cast<size_t>(pixX), std::array<uint32_t, kSDVRMaxBins>{});
  for (const auto& [key, n] : s.Photons) {
    // The tally's key is ordered frame, line, pixel, channel, bin.
    const auto [f, y, x, c, d] = key;
    if ((frame < 0 || f == frame) && y == line && (channel < 0 || c == channel))
      counts[static_cast<size_t>(x)][static_cast<size_t>(d)] += static_cast<uint32_t>(n);
  }
  return counts;
}

// The writer fed with a scan's records: a finished file.
class SDVRLoad : public ::testing::Test {
 protected:
  void WriteScan(const TImageScan& scan, const TImageStream& stream, bool sum = false) {
    test::TSDVRFileOptions options;
    // With -1 the writer adds all frames into one; with 0 it stores each frame by itself.
    options.AccumulateFrames = sum ? -1 : 0;
    options.Tags = {{"ImgHdr_PixResol", -1, 2e-7}, {"MeasDesc_Resolution", -1, 2.5e-11}};
    options.SorterThreads = 4;
    test::WriteSDVRRun(Path, scan, stream, options);
  }
  test::TTempFolder Folder;
  // Needs Folder, so it must stay declared after it: members are initialised in the order of their
  // declaration.
  std::string Path = Folder.File("RawImage.sdvr");
};

struct TScanCase {
  const char* name;
  int32_t pixX, pixY, frames, maxPhotons, detectors;
  bool sum;
};

TEST_F(SDVRLoad, FilesOfTheWriterReadBackAsThePhotonsThatWentIn) {
  const TScanCase cases[] = {
      {"photon blocks, three frames", 16, 6, 3, 5, 3, false},
      {"histogram blocks, two frames", 5, 3, 2, 300, 1, false},
      {"frames summed", 12, 5, 4, 40, 2, true},
  };
  for (const TScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImageScan scan;
    scan.PixX = c.pixX;
    scan.PixY = c.pixY;
    scan.Frames = c.frames;
    scan.Detectors = c.detectors;
    scan.MaxPhotonsPerPixel = c.maxPhotons;
    scan.PixelSyncs = c.maxPhotons + 4;
    // Gives each case its own but repeatable stream: seeds 19, 7 and 16.
    scan.Seed = static_cast<uint64_t>(c.pixX + c.frames);
    TImageStream stream = test::MakeImageStream(scan);
    // The file then holds a single frame, so the truth has to be folded into one frame too before
    // the keys can match.
    if (c.sum) stream.Photons = test::SumFrames(stream.Photons);
    // A fatal failure inside the helper only leaves the helper; the wrapper makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(WriteScan(scan, stream, c.sum));

    TSDVRLoader l(Path);
    ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
    EXPECT_EQ(l.LastErrorMessage(), "");
    const int32_t frames = c.sum ? 1 : c.frames;
    ASSERT_EQ(l.NumFrames(), frames);
    EXPECT_EQ(l.ImageSize(), (TImageSize{c.pixX, c.pixY}));
    EXPECT_EQ(l.GetCRCStatus(), csValid);
    // Channels are stored from 0: with three detectors 0, 1 and 2 are used and the other 253 are
    // not.
    for (int32_t ch = 0; ch < 256; ++ch) EXPECT_EQ(l.UsedChannels()[ch], ch < c.detectors) << ch;

    THistogramLine line;
    // Starts at -1, which asks for the sum over all frames, and then goes through the frames one
    // by one.
    for (int32_t f = -1; f < frames; ++f)
      for (int32_t y = 0; y < c.pixY; ++y) {
        ASSERT_TRUE(l.GetLineDecay(f, y, -1, line)) << l.LastErrorMessage();
        EXPECT_EQ(CountsOf(line), Expected(stream, c.pixX, f, y, -1)) << "frame " << f << " line " << y;
        // Reads the same line again for the last detector alone; with one detector this must equal
        // the sum over all channels.
        ASSERT_TRUE(l.GetLineDecay(f, y, c.detectors - 1, line));
        EXPECT_EQ(CountsOf(line), Expected(stream, c.pixX, f, y, c.detectors - 1))
            << "frame " << f << " line " << y;
      }

    THistogramPicture picture;
    ASSERT_TRUE(l.GetImageDecay(-1, -1, picture));
    // The picture is indexed column first, [x][y], so its outer size is the width.
    ASSERT_EQ(picture.size(), static_cast<size_t>(c.pixX));
    THistogram64 overall{};
    ASSERT_TRUE(l.GetOverallDecay(-1, -1, overall));
    THistogram64 truth{};
    for (int32_t y = 0; y < c.pixY; ++y) {
      const TLineCounts expected = Expected(stream, c.pixX, -1, y, -1);
      for (int32_t x = 0; x < c.pixX; ++x) {
        ASSERT_EQ(picture[x].size(), static_cast<size_t>(c.pixY));
        EXPECT_EQ(picture[x][y].Data, expected[x]) << x << "," << y;
        // Adds up the same truth over all pixels for the check of the overall decay, which has
        // 64-bit bins.
        for (size_t b = 0; b < kSDVRMaxBins; ++b) truth[b] += expected[x][b];
      }
    }
    EXPECT_EQ(overall, truth);
    // Everything the writer stores is read: nothing is told as damaged.
    EXPECT_EQ(l.GetDamage(), "");
  }
}

TEST_F(SDVRLoad, TheHeaderGivesTheImageTheBinsAndThePreview) {
  TImageScan scan;
  test::TSDVRFileOptions options;
  options.Tags = {
      {"ImgHdr_PixResol", -1, 2e-7}, {"MeasDesc_Resolution", -1, 2.5e-11}, {"TTResult_SyncRate", -1, 4e7}};
  // Bins of unequal width: each start is the sum of the widths before it, so 2, 2, 4, 8 begin at
  // 0, 2, 4 and 8.
  options.BinWidths = {2, 2, 4, 8};
  options.SorterThreads = 2;
  ASSERT_NO_FATAL_FAILURE(test::WriteSDVRRun(Path, scan, test::MakeImageStream(scan), options));
  TSDVRLoader l(Path);
  ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
  EXPECT_EQ(l.SmartBinLength(), 4);
  EXPECT_EQ(l.BinWidths(), (std::vector<int32_t>{2, 2, 4, 8}));
  EXPECT_EQ(l.BinStarts(), (std::vector<int32_t>{0, 2, 4, 8}));
  EXPECT_DOUBLE_EQ(l.PixelResolution(), 2e-7);
  EXPECT_DOUBLE_EQ(l.DecayResolution(), 2.5e-11);
  EXPECT_DOUBLE_EQ(l.SyncRate(), 4e7);
  EXPECT_EQ(l.RecordFormat(), 0);
  const TBitmap32* preview = l.GetPreviewBitmap();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Width(), 128);
  EXPECT_EQ(preview->Height(), 128);
  // The image of 8 x 4 pixels fills the top half, black below.
  int32_t lit = 0;
  // The mask drops the alpha byte, because black is stored as 0xFF000000 and would otherwise count
  // as lit. Scaled by 16, the 8 x 4 pixels cover 128 x 64.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 128; ++x) lit += (preview->Pixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 0);
  EXPECT_EQ(preview->Pixel(0, 127), 0xFF000000u);
  // A second call hands out the same bitmap and does not build another.
  EXPECT_EQ(l.GetPreviewBitmap(), preview);
}

TEST_F(SDVRLoad, ManyThreadsReadTheSameFileAtOnce) {
  TImageScan scan;
  scan.PixX = 32;
  scan.PixY = 32;
  scan.Frames = 2;
  scan.MaxPhotonsPerPixel = 20;
  scan.PixelSyncs = 24;
  const TImageStream stream = test::MakeImageStream(scan);
  ASSERT_NO_FATAL_FAILURE(WriteScan(scan, stream));
  TSDVRLoader l(Path);
  ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
  THistogramPicture reference;
  // Read before any thread starts, so it is the undisturbed result that all threads are compared
  // with.
  ASSERT_TRUE(l.GetImageDecay(-1, -1, reference));
  std::vector<std::thread> threads;
  std::atomic<int32_t> mismatches{0};
  for (int32_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own result buffers; what they share is the loader and the reference,
      // which they only read.
      THistogramLine line;
      THistogramPicture picture;
      for (int32_t round = 0; round < 4; ++round) {
        const int32_t y = (t * 7 + round) % scan.PixY;
        if (!l.GetLineDecay(-1, y, -1, line)) ++mismatches;
        for (int32_t x = 0; x < scan.PixX; ++x) mismatches += line[x].Data != reference[x][y].Data;
        // One whole image per thread, while others read lines; only its width is compared.
        if (round == 0 && (!l.GetImageDecay(-1, -1, picture) || picture.size() != reference.size()))
          ++mismatches;
      }
      if (l.GetCRCStatus() != csValid) ++mismatches;
    });
  // All threads must have ended before the count is read and before the loader they use goes away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// ---- blocks built word by word ----

// A loader on a crafted file of one frame whose line 0 holds Words.
struct TCraftedLine {
  explicit TCraftedLine(std::vector<uint16_t> words, int64_t bins = 128, int64_t pixX = 4) {
    TCraftedSDVR f;
    f.PixX = pixX;
    f.BinWidths = std::vector<double>(static_cast<size_t>(bins), 1.0);
    f.Frames = {{words, {kEnd}}};
    f.Write(Path);
    // Made only now, since the loader opens the file in its constructor.
    Loader = std::make_unique<TSDVRLoader>(Path);
  }
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  THistogramLine Read(int32_t channel = -1) {
    THistogramLine line;
    EXPECT_TRUE(Loader->IsValidFile()) << Loader->LastErrorMessage();
    EXPECT_TRUE(Loader->GetLineDecay(0, 0, channel, line)) << Loader->LastErrorMessage();
    return line;
  }
  test::TTempFolder Folder;
  std::string Path = Folder.File("Crafted.sdvr");
  // Declared last and so destroyed first, before the folder that holds its file.
  std::unique_ptr<TSDVRLoader> Loader;
};

TEST(SDVRBlocks, PhotonBlocksOfBothWriters) {
  std::vector<uint16_t> w;
  // The sorter's form with a channel list, the accumulated image's form without.
  w << std::vector<uint16_t>{Special(false, 1)} << ChannelList({{1, 0.0f}})
    << std::vector<uint16_t>{PhotonWord(5, 1), PhotonWord(7, 1)};
  w << std::vector<uint16_t>{Special(false, 2), 0, 0, PhotonWord(3, 0), PhotonWord(3, 5)};
  // A channel count of 0 and no 0x0000 word after it: the next word is a photon.
  w << std::vector<uint16_t>{Special(false, 3), 0, PhotonWord(9, 2), kEnd};
  TCraftedLine f(w);
  const THistogramLine line = f.Read();
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[1].Data[5], 1u);
  EXPECT_EQ(line[1].Data[7], 1u);
  // Both photons of pixel 2 lie in bin 3, on channels 0 and 5, so all channels give 2 and channel
  // 5 alone gives 1.
  EXPECT_EQ(line[2].Data[3], 2u);
  EXPECT_EQ(line[3].Data[9], 1u);
  // Pixel 0 has no block in the line and still gets a histogram, filled with zeros.
  EXPECT_EQ(line[0].Data, THistogram{}.Data);
  // One channel: photon words of the others do not count.
  const THistogramLine five = f.Read(5);
  EXPECT_EQ(five[2].Data[3], 1u);
  EXPECT_EQ(five[1].Data[5], 0u);
}

TEST(SDVRBlocks, PhotonRunsOfEveryLengthCountEachPhotonOfTheChosenChannels) {
  // Runs of 0 to 9 photons (the decode takes four words at a time) on the pixels of four lines'
  // worth of blocks, each run ended by the next block, the last by the end mark; a run on a
  // pixel outside the image between them. Channels 0 to 3 and bins in turn.
  std::vector<uint16_t> w;
  std::array<std::array<uint32_t, 128>, 4> placed[4] = {};  // [channel][pixel][bin]
  uint32_t next = 0;
  for (uint16_t run = 0; run <= 9; ++run) {
    // The pixels repeat and go back: pixel 0 gets the runs of 0, 4 and 8 photons, so blocks of the
    // same pixel have to add up to 12.
    const uint16_t pixel = run % 4;
    w.push_back(Special(false, pixel));
    w.push_back(0);
    w.push_back(0);
    for (uint16_t k = 0; k < run; ++k, ++next) {
      // The counter goes on from run to run. As 37 is odd, the first 128 photons fall into
      // different bins, so each of the 45 photons here has a bin of its own and a lost or
      // misplaced one shows.
      const uint32_t bin = (next * 37) % 128, channel = next % 4;
      w.push_back(PhotonWord(bin, channel));
      ++placed[channel][pixel][bin];
    }
    // This block is left out of the tally on purpose; its two photons must not turn up in any
    // pixel.
    if (run == 5) w << std::vector<uint16_t>{Special(false, 9), 0, 0, PhotonWord(1, 0), PhotonWord(2, 1)};
  }
  w.push_back(kEnd);
  TCraftedLine f(w);
  // No photon is on channel 7, so its expected counts are all 0.
  for (const int32_t channel : {-1, 0, 2, 7}) {
    SCOPED_TRACE(channel);
    const THistogramLine line = f.Read(channel);
    ASSERT_EQ(line.size(), 4u);
    for (size_t pixel = 0; pixel < 4; ++pixel)
      for (size_t bin = 0; bin < 128; ++bin) {
        uint32_t expected = 0;
        for (int32_t c = 0; c < 4; ++c)
          if (channel < 0 || channel == c) expected += placed[c][pixel][bin];
        ASSERT_EQ(line[pixel].Data[bin], expected) << "pixel " << pixel << " bin " << bin;
      }
  }
  // The block outside the image does not fail the read, but it is reported as damage.
  EXPECT_NE(f.Loader->GetDamage().find("pixel 9 lies outside the 4 pixels of a line"), std::string::npos);
}

TEST(SDVRBlocks, ASaturatedCountIsACountAndTheBinsAfterItCountToo) {
  // Histogram of channel 1 over 4 bins: 10, 20, 30, 65535 (saturated); channel 5: 1, 2, 3, 4.
  std::vector<uint16_t> w{Special(true, 0)};
  // After the list come the number of histogram blocks, 2, and then for each block its channel and
  // one count per bin.
  w << ChannelList({{1, 0.0f}, {5, 0.0f}})
    << std::vector<uint16_t>{2, 1, 10, 20, 30, 0xFFFF, 5, 1, 2, 3, 4, kEnd};
  // The file must have 4 bins: the bin count fixes the length of a histogram block, and the words
  // do not repeat it.
  TCraftedLine f(w, 4);
  THistogramLine line = f.Read();
  EXPECT_EQ(line[0].Data[0], 11u);
  EXPECT_EQ(line[0].Data[3], 65535u + 4u);
  line = f.Read(5);
  EXPECT_EQ(line[0].Data[3], 4u);
  line = f.Read(1);
  EXPECT_EQ(line[0].Data[2], 30u);
  EXPECT_EQ(line[0].Data[3], 65535u);
  // Another bin after the saturated one.
  TCraftedLine g({Special(true, 0), 0, 0, 1, 1, 7, 0xFFFF, 9, 11, kEnd}, 4);
  line = g.Read();
  EXPECT_EQ(line[0].Data[0], 7u);
  EXPECT_EQ(line[0].Data[1], 65535u);
  // Had 0xFFFF been taken for the end word, this bin and the next would be 0.
  EXPECT_EQ(line[0].Data[2], 9u);
  EXPECT_EQ(line[0].Data[3], 11u);
}

TEST(SDVRBlocks, CountsAddUpBeyondSixteenBits) {
  // Three frames with 40000 photons in bin 0 of pixel 0.
  TCraftedSDVR c;
  c.BinWidths = std::vector<double>(2, 1.0);
  // One histogram block for channel 0 with the two counts 40000 and 0.
  const std::vector<uint16_t> line{Special(true, 0), 0, 0, 1, 0, 40000, 0, kEnd};
  c.Frames = {{line, {kEnd}}, {line, {kEnd}}, {line, {kEnd}}};
  test::TTempFolder folder;
  c.Write(folder.File("Bright.sdvr"));
  TSDVRLoader l(folder.File("Bright.sdvr"));
  THistogramLine h;
  ASSERT_TRUE(l.GetLineDecay(-1, 0, -1, h)) << l.LastErrorMessage();
  // Kept in 16 bits, the sum would wrap to 120000 - 65536 = 54464.
  EXPECT_EQ(h[0].Data[0], 120000u);
  THistogram64 overall{};
  ASSERT_TRUE(l.GetOverallDecay(-1, -1, overall));
  EXPECT_EQ(overall[0], 120000);
}

TEST(SDVRBlocks, TheChannelListGivesTheCyclesOfTheSelectedChannels) {
  std::vector<uint16_t> w{Special(false, 0)};
  w << ChannelList({{1, 1.5f}, {2, 2.25f}}) << std::vector<uint16_t>{PhotonWord(1, 1), kEnd};
  TCraftedLine f(w);
  // The cycles come from the list and not from the photons: channel 2 has none and still adds its
  // 2.25 to the 1.5 of channel 1.
  EXPECT_FLOAT_EQ(f.Read()[0].NumCyclesEff, 3.75f);
  EXPECT_FLOAT_EQ(f.Read(2)[0].NumCyclesEff, 2.25f);
}

TEST(SDVRBlocks, BlocksThatRunPastTheLineEndIt) {
  struct Case {
    const char* name;
    // Each line starts with a whole block that puts one photon into bin 1 of pixel 0. The broken
    // block claims more than follows: 5 channels need 15 words where 2 are left, and one histogram
    // block needs a channel and 128 counts where 3 words are left.
    std::vector<uint16_t> words;  // line 0, without an end word
  } cases[] = {
      {"a channel list", {Special(false, 0), 0, PhotonWord(1, 0), Special(false, 1), 5, 1, 0}},
      {"a histogram block", {Special(false, 0), 0, PhotonWord(1, 0), Special(true, 1), 0, 0, 1, 0, 3, 3}},
      {"a special word at the end", {Special(false, 0), 0, PhotonWord(1, 0), Special(true, 1)}},
      {"a block count beyond the words",
       {Special(false, 0), 0, PhotonWord(1, 0), Special(true, 1), 0, 0, 0x7FFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCraftedLine f(c.words);
    const THistogramLine line = f.Read();
    // What came before the broken block is read; the block adds nothing.
    EXPECT_EQ(line[0].Data[1], 1u);
    // No part of the broken block may be counted, such as the two counts of 3 in the cut
    // histogram.
    EXPECT_EQ(line[1].Data, THistogram{}.Data);
  }
}

TEST(SDVRBlocks, PixelsOutsideTheImageAreSkipped) {
  // 4095 is the largest number that the 12 pixel bits of a block word can hold. The reader has to
  // step over the contents of both blocks to reach the end word.
  TCraftedLine f({Special(false, 9), 0, 0, PhotonWord(1, 0), Special(true, 4095), 0, 0, 1, 0, 1, 1, kEnd}, 2);
  for (const THistogram& h : f.Read()) EXPECT_EQ(h.Data, THistogram{}.Data);
}

TEST(SDVRBlocks, FramesAndLinesAreChecked) {
  TCraftedSDVR c;
  // The image has three lines, more than any frame stores, which separates an illegal line number
  // from a line that is missing in a frame.
  c.PixY = 3;
  // Frame 0 has two lines, frame 1 one, frame 2 none.
  const std::vector<uint16_t> one{Special(false, 0), 0, 0, PhotonWord(2, 0), kEnd};
  c.Frames = {{one, one}, {one}, {}};
  test::TTempFolder folder;
  c.Write(folder.File("Frames.sdvr"));
  TSDVRLoader l(folder.File("Frames.sdvr"));
  ASSERT_EQ(l.NumFrames(), 3);
  THistogramLine h;
  EXPECT_FALSE(l.GetLineDecay(3, 0, -1, h));
  EXPECT_EQ(l.LastErrorMessage(), "Illegal Frame number");
  EXPECT_TRUE(h.empty());
  EXPECT_FALSE(l.GetLineDecay(0, 3, -1, h));
  EXPECT_EQ(l.LastErrorMessage(), "Illegal line number");
  EXPECT_FALSE(l.GetLineDecay(0, -1, -1, h));
  EXPECT_EQ(l.LastErrorMessage(), "Illegal line number");
  EXPECT_FALSE(l.GetLineDecay(1, 1, -1, h));
  EXPECT_EQ(l.LastErrorMessage(), "Line not found");
  // A negative frame sums the line over the frames that have it.
  ASSERT_TRUE(l.GetLineDecay(-1, 0, -1, h));
  EXPECT_EQ(h[0].Data[2], 2u);
  ASSERT_TRUE(l.GetLineDecay(-1, 1, -1, h));
  EXPECT_EQ(h[0].Data[2], 1u);
  EXPECT_FALSE(l.GetLineDecay(-1, 2, -1, h));  // no frame has line 2
  // Image decays of a frame without all lines: the missing ones are zero.
  THistogramPicture p;
  // A missing line does not fail the image read, although its text is left in LastErrorMessage. A
  // frame that does not exist does fail it.
  ASSERT_TRUE(l.GetImageDecay(1, -1, p));
  EXPECT_EQ(p[0][0].Data[2], 1u);
  EXPECT_EQ(p[0][1].Data[2], 0u);
  EXPECT_EQ(l.LastErrorMessage(), "Line not found");
  EXPECT_FALSE(l.GetImageDecay(3, -1, p));
  EXPECT_EQ(l.LastErrorMessage(), "Illegal Frame number");
  THistogram64 overall;
  // Marks the result, to show that a refused call leaves it untouched.
  overall.fill(-7);
  EXPECT_FALSE(l.GetOverallDecay(3, -1, overall));
  EXPECT_EQ(overall[0], -7);
  ASSERT_TRUE(l.GetOverallDecay(-1, -1, overall));
  // Two lines of frame 0 and one of frame 1, with one photon each.
  EXPECT_EQ(overall[2], 3);

  // A negative frame of a file of one frame reads that frame.
  c.Frames = {{one}};
  c.Write(folder.File("One.sdvr"));
  TSDVRLoader single(folder.File("One.sdvr"));
  ASSERT_TRUE(single.GetLineDecay(-1, 0, -1, h));
  EXPECT_EQ(h[0].Data[2], 1u);
  // The height is still 3, so the number is legal and the error is the one for a line that is not
  // stored.
  EXPECT_FALSE(single.GetLineDecay(-1, 1, -1, h));
  EXPECT_EQ(single.LastErrorMessage(), "Line not found");
}

TEST(SDVRHeader, TheChannelMapAndTheBinWidths) {
  TCraftedSDVR c;
  // White space takes no channel number: the marks that count are V, dot and V for the channels 0,
  // 1 and 2. Counted by position, the second V would be channel 6.
  c.Channels = "V .\r\n V";
  c.BinWidths = std::vector<double>{1, 0, 0, 4};
  c.Frames = {{{kEnd}}};
  test::TTempFolder folder;
  c.Write(folder.File("Map.sdvr"));
  TSDVRLoader l(folder.File("Map.sdvr"));
  ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
  for (int32_t ch = 0; ch < 256; ++ch) EXPECT_EQ(l.UsedChannels()[ch], ch == 0 || ch == 2) << ch;
  // A width of 0 is read as 1, which also moves the starts: 1, 1 and 1 put the last bin at 3.
  EXPECT_EQ(l.BinWidths(), (std::vector<int32_t>{1, 1, 1, 4}));
  EXPECT_EQ(l.BinStarts(), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(SDVRHeader, ThePreviewMustBeThereAndWhole) {
  test::TTempFolder folder;
  struct Case {
    const char* name;
    // The preview has 128 x 128 pixels of 4 bytes, 65536 in all, so the second case is one byte
    // short.
    std::optional<std::vector<uint8_t>> preview;
    const char* error;
  } cases[] = {
      {"missing", std::nullopt, "Preview not found"},
      {"short", std::vector<uint8_t>(65535, 7), "Preview has illegal size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCraftedSDVR f;
    f.Preview = c.preview;
    f.Frames = {{{kEnd}}};
    f.Write(folder.File("Preview.sdvr"));
    TSDVRLoader l(folder.File("Preview.sdvr"));
    // The file stays valid without a usable preview; only the request for the bitmap fails.
    ASSERT_TRUE(l.IsValidFile());
    EXPECT_EQ(l.GetPreviewBitmap(), nullptr);
    EXPECT_EQ(l.LastErrorMessage(), c.error);
  }
}

TEST(SDVRHeader, TheSealIsCheckedOnce) {
  test::TTempFolder folder;
  const std::string path = folder.File("Seal.sdvr");
  TCraftedSDVR c;
  c.Frames = {{{kEnd}}};
  // The header's size, from which the third case finds the seal in the header's last four bytes.
  const int64_t h = c.Write(path);
  THeaderEntries written(path);
  ASSERT_EQ(written.LoadHeader("DVSDVR", false), lhOK);
  // The place of one value inside the sealed header; changing a byte there leaves the seal present
  // but no longer matching.
  const int64_t value = written.ValueOffset("TTResult_SyncRate", -1);
  ASSERT_GT(value, 0);
  struct Case {
    const char* name;
    int64_t at;
    std::vector<uint8_t> bytes;
    TCRCStatus status;
  } cases[] = {
      {"as written", 0, {}, csValid},
      {"a header value changed", value, {0x55}, csInvalid},
      {"no seal", h - 4, {0, 0, 0, 0}, csMissing},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Starts each case from a whole file, so the change of the case before is gone.
    c.Write(path);
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    std::copy(k.bytes.begin(), k.bytes.end(), bytes.begin() + k.at);
    test::WriteBytes(path, bytes);
    TSDVRLoader l(path);
    ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
    EXPECT_EQ(l.GetCRCStatus(), k.status);
    // Kept once checked.
    c.Write(path);
    EXPECT_EQ(l.GetCRCStatus(), k.status);
  }
}

// ---- damaged files ----

struct TDamage {
  const char* name;
  // Runs on the description before the file is written, so the header is sealed with the damage in
  // it.
  std::function<void(TCraftedSDVR&)> change;
  const char* error;  // the start of the text
};

// Lays out a directory as the frame count, the first line of each frame and the byte offset of
// each line. The count is passed separately so that it can contradict the lists. One frame with
// two lines takes 4 + 4 + 16 = 24 bytes.
std::vector<uint8_t> Directory(int32_t frames, std::vector<int32_t> firsts, std::vector<int64_t> offsets) {
  std::vector<uint8_t> d(4 + firsts.size() * 4 + offsets.size() * 8);
  std::memcpy(d.data(), &frames, 4);
  // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
  if (!firsts.empty()) std::memcpy(d.data() + 4, firsts.data(), firsts.size() * 4);
  if (!offsets.empty()) std::memcpy(d.data() + 4 + firsts.size() * 4, offsets.data(), offsets.size() * 8);
  return d;
}

TEST(SDVRDamage, ADamagedFileIsRefusedWithAClearTextAndNoLargeAllocation) {
  const TDamage cases[] = {
      {"no record format", [](TCraftedSDVR& f) { f.RecordFormat.reset(); },
       "Not supported record format (found -1, expected 0)"},
      {"another record format", [](TCraftedSDVR& f) { f.RecordFormat = 1; },
       "Not supported record format (found 1, expected 0)"},
      {"no image", [](TCraftedSDVR& f) { f.PixX = f.PixY = 0; }, "Not an Image (Size is 0)"},
      {"wider than a line holds", [](TCraftedSDVR& f) { f.PixX = 4097; }, "Not an Image (Size is 4097 x 2)"},
      {"a negative size", [](TCraftedSDVR& f) { f.PixY = -2; }, "Not an Image (Size is 4 x -2)"},
      {"a size beyond 32 bits", [](TCraftedSDVR& f) { f.PixY = int64_t{1} << 40; },
       "Not an Image (Size is 4 x "},
      {"no bins", [](TCraftedSDVR& f) { f.BinWidths.reset(); }, "SmartBinning parameter not found in File."},
      {"bins of another type",
       [](TCraftedSDVR& f) {
         f.BinWidths.reset();
         // Write calls this after setting its own tags; the float array is left out above, so the
         // integer is the only entry of that name.
         f.EditHeader = [](THeaderEntries& h) {
           h.SetHeaderValue("SDVRBinWidths", -1, htInt8, int64_t{128});
         };
       },
       "SmartBinning parameter not found in File."},
      {"more than 128 bins", [](TCraftedSDVR& f) { f.BinWidths = std::vector<double>(129, 1.0); },
       "Not supported number of decay bins (found 129, expected 1 to 128)"},
      {"no bin at all", [](TCraftedSDVR& f) { f.BinWidths = std::vector<double>{}; },
       "Not supported number of decay bins (found 0, expected 1 to 128)"},
      {"a bin width that is no number",
       [](TCraftedSDVR& f) {
         f.BinWidths = std::vector<double>{1, NAN};
       },
       "SmartBinning parameter not found in File."},
      {"a negative bin width", [](TCraftedSDVR& f) { f.BinWidths = std::vector<double>{-1e300}; },
       "SmartBinning parameter not found in File."},
      {"no directory position", [](TCraftedSDVR& f) { f.DirectoryPosition = 0; },
       "Data directory position entry is invalid"},
      {"a directory position inside the header", [](TCraftedSDVR& f) { f.DirectoryPosition = 100; },
       "Data directory position entry is invalid"},
      {"a directory position beyond the file",
       [](TCraftedSDVR& f) { f.DirectoryPosition = int64_t{1} << 40; },
       "Data directory position entry is invalid"},
      {"a frame count of 2^31", [](TCraftedSDVR& f) { f.Directory = Directory(INT32_MIN, {}, {}); },
       "Error open file: The data directory claims"},
      {"a frame count beyond the bytes",
       [](TCraftedSDVR& f) { f.Directory = Directory(INT32_MAX, {0}, {0}); },
       "Error open file: The data directory claims"},
      {"no directory",
       [](TCraftedSDVR& f) {
         // Two bytes are less than the frame count alone needs.
         f.Directory = std::vector<uint8_t>{1, 0};
       },
       "Error open file: The data directory is missing"},
      {"a line beyond the record area",
       [](TCraftedSDVR& f) {
         // 2 to the 40th is the 1099511627776 in the expected text, far beyond the few words
         // written.
         f.Directory = Directory(1, {0}, {0, int64_t{1} << 40});
       },
       "Error open file: the data directory places line 1 at 1099511627776"},
      {"a line before the record area", [](TCraftedSDVR& f) { f.Directory = Directory(1, {0}, {-8}); },
       "Error open file: the data directory places line 0 at -8"},
  };
  test::TTempFolder folder;
  for (const TDamage& c : cases) {
    SCOPED_TRACE(c.name);
    TCraftedSDVR f;
    f.Frames = {{{Special(false, 0), 0, 0, PhotonWord(1, 0), kEnd}, {kEnd}}};
    c.change(f);
    const std::string path = folder.File("Damaged.sdvr");
    f.Write(path);
    // Watches the loader's construction alone, so that nothing the test allocates before or after
    // counts.
    test::gLargest = 0;
    test::gWatch = true;
    TSDVRLoader l(path);
    test::gWatch = false;
    EXPECT_FALSE(l.IsValidFile());
    EXPECT_THAT(l.LastErrorMessage(), StartsWith(c.error));
    // The limit is 1 MiB. A directory that claims INT32_MAX frames would need about 8 GiB for the
    // first lines, so its count has to be checked against the bytes before memory is taken.
    EXPECT_LT(test::gLargest.load(), size_t{1} << 20);
    // An invalid loader answers every request with false.
    THistogramLine line;
    THistogramPicture picture;
    THistogram64 overall{};
    EXPECT_FALSE(l.GetLineDecay(0, 0, -1, line));
    EXPECT_FALSE(l.GetImageDecay(0, -1, picture));
    EXPECT_FALSE(l.GetOverallDecay(0, -1, overall));
    EXPECT_THAT(l.LastErrorMessage(), StartsWith(c.error));  // the first error stays
  }
}

TEST(SDVRDamage, FilesThatAreNoPerPixelFiles) {
  test::TTempFolder folder;
  TCraftedSDVR f;
  f.Frames = {{{kEnd}}};
  const std::string path = folder.File("File.sdvr");
  const int64_t header = f.Write(path);
  ASSERT_GT(header, 0);
  // The sound bytes from which the damaged cases are made; the file itself is overwritten in every
  // round.
  const std::vector<uint8_t> good = test::ReadBytes(path);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"an empty file", {}, "Error open file: "},
      {"another magic",
       [&] {
         auto b = good;
         // Both magics have six letters, so only the kind of file changes and the rest of the
         // header stays in place.
         std::memcpy(b.data(), "DVTTTR", 6);
         return b;
       }(),
       "Error open file: "},
      {"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + header / 2),
       "Error open file: the header of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(path, c.bytes);
    TSDVRLoader l(path);
    EXPECT_FALSE(l.IsValidFile());
    EXPECT_THAT(l.LastErrorMessage(), StartsWith(c.error));
  }
  TSDVRLoader missing(folder.File("Missing.sdvr"));
  EXPECT_FALSE(missing.IsValidFile());
  EXPECT_THAT(missing.LastErrorMessage(), StartsWith("Error open file: "));
  // Without a header that could be read there is no seal to judge, which is not the same as a
  // missing one.
  EXPECT_EQ(missing.GetCRCStatus(), csUnknown);
}

TEST(SDVRDamage, OffsetsThatGoBackGiveALineWithoutData) {
  test::TTempFolder folder;
  TCraftedSDVR f;
  f.PixY = 3;
  // The line has no end word, so it ends where its bytes end.
  const std::vector<uint16_t> line{Special(false, 0), 0, 0, PhotonWord(1, 0), PhotonWord(1, 0)};  // 10 bytes
  f.Frames = {{line}};
  f.Directory = Directory(1, {0}, {0, 10, 0});
  const std::string path = folder.File("Lines.sdvr");
  f.Write(path);
  TSDVRLoader l(path);
  // An offset that goes back does not refuse the file; it costs only the line whose length it
  // spoils.
  ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
  THistogramLine h;
  ASSERT_TRUE(l.GetLineDecay(0, 0, -1, h));
  EXPECT_EQ(h[0].Data[1], 2u);
  EXPECT_FALSE(l.GetLineDecay(0, 1, -1, h));  // its length is 0 - 10 + 1
  EXPECT_EQ(l.LastErrorMessage(), "Line not found");
  ASSERT_TRUE(l.GetLineDecay(0, 2, -1, h));  // the last line runs to the directory
  EXPECT_EQ(h[0].Data[1], 2u);
}

// ---- files of the writer damaged in part ----

// Photons of all pixels, bins and frames that the loader reads.
int64_t PhotonsRead(TSDVRLoader& l) {
  // Zeroed first, so a failed read gives 0 photons next to the reported failure.
  THistogram64 overall{};
  EXPECT_TRUE(l.GetOverallDecay(-1, -1, overall)) << l.LastErrorMessage();
  int64_t n = 0;
  for (const int64_t c : overall) n += c;
  return n;
}

TEST_F(SDVRLoad, AFileDamagedInPartIsReadAsFarAsItIsSoundAndTellsWhatItLost) {
  TImageScan scan;
  scan.PixX = 16;
  scan.PixY = 8;
  scan.Frames = 3;
  scan.MaxPhotonsPerPixel = 5;
  scan.PixelSyncs = 9;
  const TImageStream stream = test::MakeImageStream(scan);
  // The whole file must give this number, and each damaged one more than 0 but less than this.
  const int64_t photons = stream.PhotonsInLines;
  const struct {
    const char* name;
    bool sum;
    // Damages the bytes of the file f.
    std::function<void(std::vector<uint8_t>&, const test::TSDVRContents& f)> damage;
    const char* told;
    bool toldAtOpening;  // the directory's damage; a line's is found when the line is read
  } cases[] = {
      {"a frame's first line far beyond the lines", false,
       [](std::vector<uint8_t>& b, const test::TSDVRContents& f) {
         const int32_t huge = INT32_MAX;
         // Skips the frame count and the first line of frame 0, 4 bytes each, to reach the entry
         // of frame 1.
         std::memcpy(&b[static_cast<size_t>(f.DirectoryPos + 4 + 4)], &huge, 4);
       },
       "The data directory starts frame 1 at line 2147483647", true},
      {"a summed file cut 12 bytes before its end", true,
       [](std::vector<uint8_t>& b, const test::TSDVRContents&) { b.resize(b.size() - 12); },
       "The data directory ends 4 bytes into a line offset", true},
      {"a line's block claiming 255 channels", false,
       [](std::vector<uint8_t>& b, const test::TSDVRContents& f) {
         // The word after the first pixel's block word.
         const uint16_t claimed = 255;
         // Two bytes past the start of the line is the second word, the channel count. A list of
         // 255 channels would need 765 words.
         std::memcpy(&b[static_cast<size_t>(f.HeaderSize + f.Dir->GetLineOffset(0, 0) + 2)], &claimed, 2);
       },
       "line 0 of frame 0: the block of pixel 0 at word 0 claims 255 channels", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case. The summed file has one frame of 8 lines, so its directory ends
    // in 8-byte offsets; cutting 12 bytes removes the last one and half of the one before, which
    // leaves the 4 bytes the text tells of.
    ASSERT_NO_FATAL_FAILURE(WriteScan(scan, stream, c.sum));
    {
      // Reads the file before it is damaged, so that any loss below comes from the damage alone.
      TSDVRLoader whole(Path);
      ASSERT_TRUE(whole.IsValidFile()) << whole.LastErrorMessage();
      EXPECT_EQ(PhotonsRead(whole), photons);
      EXPECT_FALSE(whole.IsDamaged());
    }
    const test::TSDVRContents f = test::ReadSDVR(Path);
    ASSERT_TRUE(f.DirectoryRead);
    std::vector<uint8_t> bytes = f.Bytes;
    c.damage(bytes, f);
    test::WriteBytes(Path, bytes);

    // Has to stand before the loader, because damage to the directory is already logged while the
    // file is opened.
    test::TLogCapture log;
    TSDVRLoader l(Path);
    ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
    const int64_t read = PhotonsRead(l);
    EXPECT_GT(read, 0);
    EXPECT_LT(read, photons);
    EXPECT_TRUE(l.IsDamaged());
    EXPECT_THAT(l.GetDamage(), StartsWith(c.told));
    // Told once in the log, however often the lost part is read.
    PhotonsRead(l);
    EXPECT_EQ(log.Count("TSDVRLoader: " + Path + " is damaged, its sound data are read: " + l.GetDamage()),
              1);
    // The message is the only line in the log, so neither the opening nor the two reads added
    // another.
    EXPECT_EQ(log.Lines().size(), 1u);
    // The data objects open the file through the same loader.
    const std::unique_ptr<ISDVRLoader> opened = SDVRLoaderFactory()(Path);
    // No line has been read through this loader yet, so it knows of damage only if the directory
    // showed it.
    EXPECT_EQ(opened->GetDamage().empty(), !c.toldAtOpening);
  }
}

// A flipped byte in the name or the index of an image size's tag loses that size: the height
// comes from the directory's frames, the file is marked damaged and every photon is read; a lost
// width cannot be found and refuses the file.
TEST_F(SDVRLoad, ALostImageSizeIsDamage) {
  const TImageScan scan{.PixX = 8, .PixY = 6, .Frames = 2, .PixelSyncs = 9, .MaxPhotonsPerPixel = 5};
  const TImageStream stream = test::MakeImageStream(scan);
  const int64_t photons = stream.PhotonsInLines;
  const struct {
    const char* name;
    const char* tag;
    size_t byte;          // of the tag's 48-byte record: 0 .. 31 the name, 32 .. 35 the index
    const char* refused;  // null: read, marked damaged
  } cases[] = {{"the height's name", "ImgHdr_PixY", 0, nullptr},
               {"the height's index", "ImgHdr_PixY", 32, nullptr},
               {"the width's name", "ImgHdr_PixX", 0, "Not an Image (its width \"ImgHdr_PixX\" is missing)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(WriteScan(scan, stream));
    std::vector<uint8_t> bytes = test::ReadBytes(Path);
    // The terminating zero keeps the search from stopping at a longer name that begins in the same
    // way.
    const std::string tag(c.tag, std::strlen(c.tag) + 1);  // with its terminating zero
    const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    at[static_cast<std::ptrdiff_t>(c.byte)] ^= 0x01;
    test::WriteBytes(Path, bytes);

    test::TLogCapture log;
    TSDVRLoader l(Path);
    if (c.refused) {
      EXPECT_FALSE(l.IsValidFile());
      EXPECT_EQ(l.LastErrorMessage(), c.refused);
      continue;
    }
    ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
    EXPECT_EQ(l.ImageSize().cx, 8);
    // Six lines in each of the two frames of the directory give back the lost height.
    EXPECT_EQ(l.ImageSize().cy, 6);
    EXPECT_TRUE(l.IsDamaged());
    EXPECT_THAT(l.GetDamage(), HasSubstr("\"ImgHdr_PixY\" is missing"));
    EXPECT_EQ(PhotonsRead(l), photons);
  }
}

// ---- the file of a running writer ----

TEST_F(SDVRLoad, TheFileOfARunningWriterIsReadThroughItsDirectory) {
  TImageScan scan;
  scan.PixX = 8;
  scan.PixY = 6;
  scan.Frames = 1;
  const TImageStream stream = test::MakeImageStream(scan);
  const std::unique_ptr<TSDVRWriterAnalysis> writer = test::MakeSDVRWriter(Path, scan, 2);
  TSDVRWriterAnalysis& w = *writer;
  // Comes before the loader, which opens the file that the recording writes to.
  w.PrepareRecording();
  // The loader is given the writer's own directory, since that of the file is not yet complete. It
  // uses it by pointer, so the writer must outlive the loader, as the order of declaration
  // ensures.
  TSDVRLoader l(w.RecordingFilename(), &w.DataDirectory());
  ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
  THistogramLine h;
  EXPECT_FALSE(l.GetLineDecay(0, 0, -1, h));  // nothing stored yet
  // A copy, because the block takes a pointer to words that may be changed and the stream is
  // const.
  std::vector<uint32_t> records = stream.Records;
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  ASSERT_TRUE(w.GotBlock(&block));
  // Every line of the image goes to the sorters by the last one; wait until all are stored.
  ASSERT_TRUE(test::WaitUntil([&] { return w.DataDirectory().LineCount() == scan.PixY; }));
  // Leaves out the last line, as a line's length comes from the offset of the next one.
  for (int32_t y = 0; y + 1 < scan.PixY; ++y) {
    ASSERT_TRUE(l.GetLineDecay(0, y, -1, h)) << y;
    EXPECT_EQ(CountsOf(h), Expected(stream, scan.PixX, 0, y, -1)) << y;
  }
  // The last line has no following offset yet.
  EXPECT_FALSE(l.GetLineDecay(0, scan.PixY - 1, -1, h));
  w.FinishRecording(srEnded);
}

// ---- the data objects ----

class SDVRDataObject : public test::CatalogFixture {};

TEST_F(SDVRDataObject, ARawImageOpensItsFileWithTheLoader) {
  // The data objects get their loader through this factory, so it must be set before a file is
  // opened.
  ASSERT_TRUE(SDVRLoaderFactory());
  TVMRCatalog* catalog = NewCatalog();
  TCraftedSDVR f;
  f.Frames = {{{Special(false, 0), 0, 0, PhotonWord(1, 0), kEnd}, {kEnd}}};
  // Gives the file an identity of its own; the second file below gets a different one, so the
  // catalog can hold both.
  f.EditHeader = [](THeaderEntries& h) {
    h.SetHeaderValue("File_GUID", -1, htAnsiString, std::string("{0F4C3B0A-1111-4222-8333-444455556666}"));
  };
  f.Write(catalog->BaseFolder() + "RawImage.sdvr");
  auto* raw = catalog->NewObject<TVMRSDVRFile>();
  raw->AttachFile(catalog->BaseFolder() + "RawImage.sdvr");
  ASSERT_EQ(raw->FileName(), "RawImage.sdvr") << raw->LastError();
  EXPECT_TRUE(raw->LoadFromFile()) << raw->LastError();
  EXPECT_EQ(raw->GetCRCStatus(), csValid);
  // The object hands out the interface, and the cast shows that the loader tested here is behind
  // it.
  auto* loader = dynamic_cast<TSDVRLoader*>(raw->GetSDVR());
  ASSERT_NE(loader, nullptr);
  THistogramLine h;
  EXPECT_TRUE(loader->GetLineDecay(0, 0, -1, h));

  // A file the loader refuses: the object reports the loader's text and the file.
  const char* wideGUID = "{0F4C3B0A-1111-4222-8333-444455557777}";
  // More than the 128 bins allowed, so the header is sound and sealed but the loader refuses the
  // file.
  f.BinWidths = std::vector<double>(200, 1.0);
  f.EditHeader = [&](THeaderEntries& h) {
    h.SetHeaderValue("File_GUID", -1, htAnsiString, std::string(wideGUID));
  };
  f.Write(catalog->BaseFolder() + "Wide.sdvr");
  TGUID guid;
  // Adds the file to the catalog by its name, which yields the GUID for fetching the object below.
  ASSERT_TRUE(catalog->AddExtVMRObj("Wide.sdvr", guid));
  auto* wide = catalog->GetVMRObjectAs<TVMRSDVRFile>(guid);
  ASSERT_NE(wide, nullptr);
  EXPECT_FALSE(wide->LoadFromFile());
  EXPECT_EQ(wide->LastError(), "Not supported number of decay bins (found 200, expected 1 to 128) (" +
                                   catalog->BaseFolder() + "Wide.sdvr)");
}

}  // namespace
}  // namespace vsk
