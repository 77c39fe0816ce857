// The per-pixel writer fed with blocks of records directly: the file it writes word by word, the
// cutting of lines and frames, the pixel forms, the hold-back of lines, the order of the stored
// batches, the live images and the failure of writes.

#include "engine/SDVRWriterAnalysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "data/VMRObject.h"
#include "engine/SDVRFormat.h"
#include "foundation/WorkerPool.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SDVRFile.h"
#include "tests/engine/WJFFile.h"

namespace vsk {
namespace {

using test::ReadSDVR;
using test::TImageScan;
using test::TT3Encoder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The hold-back rule's clock: frozen unless a test moves it.
std::atomic<uint32_t> gTick{0};
uint32_t TestTick() {
  return gTick.load();
}

constexpr uint32_t kStart = 1, kStop = 2, kFrame = 4;  // marker bits of inputs 1, 2 and 3

// Records built by hand, in time order.
struct TRecords {
  std::vector<uint32_t> R;
  TT3Encoder E{R};
  TRecords& Marker(uint64_t t, uint32_t bits) {
    E.Marker(t, bits);
    return *this;
  }
  TRecords& Photon(uint64_t t, uint32_t detector, uint32_t dtime) {
    E.Photon(t, detector, dtime);
    return *this;
  }
  TRecords& Photons(uint64_t t, int32_t n, uint32_t detector, uint32_t dtime) {
    for (int32_t i = 0; i < n; ++i) E.Photon(t + i, detector, dtime);
    return *this;
  }
};

bool Feed(TSDVRWriterAnalysis& w, std::vector<uint32_t> records) {
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  return w.GotBlock(&block);
}

// Waits (with a deadline) until the condition holds.
template <class F>
bool Eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SDVRWriter : public ::testing::Test {
 protected:
  void SetUp() override { gTick = 0; }

  // A writer for an image of PixX x PixY pixels with line start, line stop and frame on marker
  // inputs 1, 2 and 3, as a scanner announces them.
  std::unique_ptr<TSDVRWriterAnalysis> Make(int32_t pixX, int32_t pixY, bool file = true,
                                            bool bidirect = false, int32_t threads = 2) {
    auto w = std::make_unique<TSDVRWriterAnalysis>(file ? Path : std::string(), threads);
    w->SetTickSource(TestTick);
    w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{pixX});
    w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{pixY});
    w->SetHeaderValue("ImgHdr_BiDirect", -1, htBool8, bidirect);
    w->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
    w->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
    w->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{3});
    return w;
  }

  // A whole run of the writer over the records.
  test::TSDVRContents Run(TSDVRWriterAnalysis& w, const std::vector<uint32_t>& records,
                          int32_t stopReason = srEnded) {
    w.PrepareRecording();
    EXPECT_TRUE(Feed(w, records));
    w.FinishRecording(stopReason);
    return ReadSDVR(Path);
  }

  test::TTempFolder Folder;
  std::string Path = Folder.File("RawImage.sdvr");
};

// A line of four pixels from 1000 to 1400 with two photons of detector 1 (stored channel 1) in
// pixel 3, in decay bins 5 and 7.
std::vector<uint32_t> OneLine() {
  return TRecords().Marker(1000, kStart).Photon(1310, 1, 5).Photon(1320, 1, 7).Marker(1400, kStop).R;
}

TEST_F(SDVRWriter, OneLineWordByWord) {
  struct Case {
    const char* name;
    int32_t accumulate;
    std::vector<uint16_t> words;
  } cases[] = {
      {"every frame stored, by the sorter",
       0,
       {0x8003, 0x0001, 0x0001, 0x0000, 0x0000, 0x0501, 0x0701, 0xFFFF}},
      {"frames summed, by the image writer", -1, {0x8003, 0x0000, 0x0000, 0x0501, 0x0701, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Make(4, 1);
    w->SetNumAccumulateFrames(c.accumulate);
    const auto f = Run(*w, OneLine());
    ASSERT_EQ(f.LoadResult, lhOK);
    EXPECT_EQ(f.Seal, csValid);
    ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
    ASSERT_EQ(f.Dir->FrameCount(), 1);
    ASSERT_EQ(f.Dir->GetNumLines(0), 1);
    EXPECT_EQ(f.Dir->GetLineOffset(0, 0), 0);
    EXPECT_THAT(f.LineWords(0, 0), ElementsAreArray(c.words));
    // The record area is exactly the line's words, the directory follows and ends the file.
    EXPECT_EQ(f.DirectoryPos, f.HeaderSize + static_cast<int64_t>(c.words.size()) * 2);
    EXPECT_EQ(f.FileSize(), f.DirectoryPos + 16);
    std::vector<uint8_t> directory(f.Bytes.begin() + f.DirectoryPos, f.Bytes.end());
    EXPECT_THAT(directory, ElementsAre(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  }
}

TEST_F(SDVRWriter, TheHeaderCarriesTheFileDescription) {
  SetCreatorSoftware("Veskaron", "1.2.3", 456);
  {
    auto w = Make(4, 1);
    w->SetHeaderValue("File_Comment", -1, htWideString, "cells");
    w->SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010307});
    w->SetHeaderValue("CreatorSW_Name", -1, htAnsiString, "someone else");
    w->OnFinishRec = [&w](const void* sender, int64_t& ms) {
      EXPECT_EQ(sender, w.get());
      ms = 4321;
    };
    w->PrepareRecording();
    w->SetHeaderValue("TTResult_SyncRate", -1, htInt8, int64_t{40000000});  // too late for the file
    ASSERT_TRUE(Feed(*w, OneLine()));
    w->FinishRecording(srUserStop);
  }
  SetCreatorSoftware("VMR unit", "0.0", 0);
  const auto f = ReadSDVR(Path);
  ASSERT_EQ(f.LoadResult, lhOK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Bytes.data()), 16), std::string("DVSDVR\0\0"
                                                                                        "1.0.00\0\0",
                                                                                        16));
  EXPECT_THAT(test::TagOrder(f.Header),
              ElementsAre("File_GUID", "File_CreatingTime", "File_Comment", "SDVRPrevImageLink",
                          "TTResult_StopReason", "Fast_Load_End", "CreatorSW_Name", "CreatorSW_Version",
                          "CreatorSW_SVNBuild", "CreatorSW_Modules", "ImgHdr_PixX", "ImgHdr_PixY",
                          "ImgHdr_BiDirect", "SDVRRecordFormat", "SDVRDirectoryPosition", "SDVRChannels",
                          "SDVRPrevImage", "SDVRBinWidths", "TTResult_StopAfter", "Header_End"));
  EXPECT_EQ(f.Text("CreatorSW_Name"), "Veskaron");
  EXPECT_EQ(f.Int("CreatorSW_SVNBuild"), 456);
  EXPECT_EQ(f.Int("SDVRRecordFormat"), 0);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srUserStop);
  EXPECT_EQ(f.Int("TTResult_StopAfter"), 4321);
  EXPECT_EQ(f.Int("SDVRPrevImageLink"), f.Header.GetEntryByName("SDVRPrevImage", -1)->OffsetInBin());
  const std::string channels = f.Text("SDVRChannels");
  ASSERT_EQ(channels.size(), 257u);
  EXPECT_EQ(channels, "." + std::string("V") + std::string(255, '.'));
  const auto* widths = f.Header.GetEntryAs<TFloatArray>("SDVRBinWidths", -1);
  ASSERT_NE(widths, nullptr);
  EXPECT_EQ(widths->Values(), std::vector<double>(128, 1.0));

  // The preview: the 4 x 1 image on black in the top left corner, 127 wide and 31 high; its only
  // pixel with photons (column 3) is the brightest and shows white.
  const auto* preview = f.Header.GetEntryAs<TBinaryBlob>("SDVRPrevImage", -1);
  ASSERT_NE(preview, nullptr);
  const std::vector<uint8_t>& bytes = preview->Bytes();
  ASSERT_EQ(bytes.size(), 65536u);
  auto pixel = [&](int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, &bytes[static_cast<size_t>(y * 128 + x) * 4], 4);
    return p;
  };
  EXPECT_EQ(pixel(100, 10), 0x00FFFFFFu);
  EXPECT_EQ(pixel(100, 30), 0x00FFFFFFu);
  EXPECT_EQ(pixel(100, 31), 0u);
  EXPECT_EQ(pixel(10, 10), 0u);
  EXPECT_EQ(pixel(127, 10), 0u);
}

TEST_F(SDVRWriter, ARunWithoutPhotonsStoresEmptyLines) {
  for (int32_t accumulate : {0, -1}) {
    SCOPED_TRACE(accumulate);
    auto w = Make(8, 3);
    w->SetNumAccumulateFrames(accumulate);
    TRecords r;
    for (int y = 0; y < 3; ++y) r.Marker(1000 + y * 1000, kStart).Marker(1800 + y * 1000, kStop);
    const auto f = Run(*w, r.R);
    ASSERT_TRUE(f.DirectoryRead);
    ASSERT_EQ(f.Dir->GetNumLines(0), 3);
    EXPECT_EQ(f.DirectoryPos - f.HeaderSize, 6);
    for (int y = 0; y < 3; ++y) EXPECT_THAT(f.LineWords(0, y), ElementsAre(0xFFFF));
    EXPECT_EQ(f.Text("SDVRChannels"), std::string(257, '.'));
    EXPECT_EQ(f.Seal, csValid);
  }
}

// One pixel, one line per frame; each frame holds the given photons.
struct TPixelCase {
  const char* name;
  int32_t accumulate;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> frames;  // (detector, dtime) runs of photons
  std::vector<int32_t> counts;                                     // photons of each run
  bool histogram;
};

TEST_F(SDVRWriter, EachPixelTakesTheShorterForm) {
  const TPixelCase cases[] = {
      // 128 bins: photon form while the photons are at most 128 per channel.
      {"256 photons of 2 channels", 0, {{{0, 3}, {1, 4}}}, {128, 128}, false},
      {"257 photons of 2 channels", 0, {{{0, 3}, {1, 4}}}, {128, 129}, true},
      {"70000 photons in one bin", 0, {{{2, 9}}}, {70000}, true},
      // The accumulated image: photon form while twice the photons are at most 128 per channel.
      {"64 photons of 1 channel, summed", -1, {{{0, 3}}}, {64}, false},
      {"65 photons of 1 channel, summed", -1, {{{0, 3}}}, {65}, true},
      {"70000 photons in one bin, summed", -1, {{{2, 9}}}, {70000}, true},
      {"60 and then 50 photons of 2 channels, summed",
       -1,
       {{{0, 1}, {1, 1}}, {{0, 2}, {1, 2}}},
       {30, 30, 25, 25},
       false},
      // Once a pixel keeps counts, later frames add to them.
      {"65 photons and then 150 more, summed", -1, {{{0, 3}}, {{0, 3}, {0, 4}}}, {65, 100, 50}, true},
      // Its words are given up, so a channel that comes only later keeps the histogram form.
      {"a channel that first comes after the counts began, summed", -1, {{{0, 3}}, {{1, 5}}}, {65, 10}, true},
  };
  for (const TPixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Make(1, 1);
    w->SetNumAccumulateFrames(c.accumulate);
    TRecords r;
    uint64_t t = 1000;
    size_t run = 0;
    std::map<std::pair<uint32_t, uint32_t>, int64_t> truth;
    std::vector<uint16_t> order;
    for (const auto& frame : c.frames) {
      r.Marker(t, kStart);
      for (const auto& [detector, dtime] : frame) {
        const int32_t n = c.counts[run++];
        r.Photons(t + 1, n, detector, dtime);
        t += static_cast<uint64_t>(n);
        truth[{detector, dtime}] += n;
        order.insert(order.end(), static_cast<size_t>(n), static_cast<uint16_t>(dtime << 8 | detector));
      }
      r.Marker(t + 10, kStop).Marker(t + 20, kFrame);
      t += 100;
    }
    const auto f = Run(*w, r.R);
    ASSERT_TRUE(f.DirectoryRead);
    const test::TSDVRLine line = f.Line(0, 0);
    EXPECT_EQ(line.Error, "");
    ASSERT_EQ(line.Pixels.size(), 1u);
    const test::TSDVRPixel& p = line.Pixels[0];
    EXPECT_EQ(p.Histogram, c.histogram);
    EXPECT_EQ(p.ChannelList, c.accumulate == 0);
    if (!c.histogram) {
      // Photon words in arrival order, over all frames.
      EXPECT_THAT(p.PhotonWords, ElementsAreArray(order));
      continue;
    }
    for (const auto& [key, n] : truth) {
      const auto& counts = p.Counts.at(static_cast<uint8_t>(key.first));
      ASSERT_EQ(counts.size(), 128u);
      EXPECT_EQ(counts[key.second], std::min<int64_t>(n, 65535));
    }
  }
}

TEST_F(SDVRWriter, PhotonsFallIntoTheColumnOfTheirTime) {
  // Four columns of 100 time tags from 1000 and from 2000; a photon on a boundary belongs to the
  // later column, one at the line's end to none.
  // Frames summed or not, the columns are the same.
  struct Case {
    const char* name;
    bool bidirect, summed;
    std::vector<int32_t> line0, line1;  // columns of the photons at +99, +100, +399
  } cases[] = {
      {"unidirectional", false, false, {0, 1, 3}, {0, 1, 3}},
      {"bidirectional: odd lines reversed", true, false, {0, 1, 3}, {3, 2, 0}},
      {"unidirectional, frames summed", false, true, {0, 1, 3}, {0, 1, 3}},
      {"bidirectional, frames summed", true, true, {0, 1, 3}, {3, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Make(4, 2, true, c.bidirect);
    w->SetNumAccumulateFrames(c.summed ? -1 : 0);
    TRecords r;
    for (uint64_t start : {1000, 2000})
      r.Marker(start, kStart)
          .Photon(start + 99, 0, 10)
          .Photon(start + 100, 0, 20)
          .Photon(start + 399, 0, 30)
          .Photon(start + 400, 0, 40)
          .Marker(start + 400, kStop);
    const auto f = Run(*w, r.R);
    test::TPhotonTally expected;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t k = 0; k < 3; ++k)
        expected[{0, y, (y ? c.line1 : c.line0)[static_cast<size_t>(k)], 0, 10 * (k + 1)}] = 1;
    std::string errors;
    EXPECT_EQ(f.Tally(&errors), expected);
    EXPECT_EQ(errors, "");
  }
  // Three columns of 133.3 time tags from 1000: the boundaries at 1133.3 and 1266.7 fall between
  // time tags, which belong to the column they are in.
  auto w = Make(3, 1);
  TRecords r;
  r.Marker(1000, kStart);
  const int32_t times[] = {1133, 1134, 1266, 1267, 1399};
  for (int32_t k = 0; k < 5; ++k) r.Photon(static_cast<uint64_t>(times[k]), 0, 10 * (k + 1));
  r.Marker(1400, kStop);
  const auto f = Run(*w, r.R);
  const int32_t columns[] = {0, 1, 1, 2, 2};
  test::TPhotonTally expected;
  for (int32_t k = 0; k < 5; ++k) expected[{0, 0, columns[k], 0, 10 * (k + 1)}] = 1;
  std::string errors;
  EXPECT_EQ(f.Tally(&errors), expected);
  EXPECT_EQ(errors, "");
}

TEST_F(SDVRWriter, EveryColumnOfAWideLineStartsAtItsBoundary) {
  // 512 columns of 1000.25 time tags each (exact in binary, so that the boundaries are exact
  // too), from a late start: a photon just before each boundary lies in the column before it,
  // one on it in the column it starts, as in exact arithmetic. Lines of no duration hold none.
  constexpr int32_t kPix = 512;
  constexpr uint64_t kLineStart = 40'000'000, kLineLength = 512'128;  // 512 x 1000.25
  auto w = Make(kPix, 2);
  TRecords r;
  test::TPhotonTally expected;
  r.Marker(kLineStart, kStart);
  auto photon = [&](uint64_t t, int32_t k) {
    const auto dtime = static_cast<uint32_t>(1 + k % 97);
    r.Photon(t, 0, dtime);
    // Column of t: floor((t - start) / 1000.25), in whole numbers.
    const auto column = static_cast<int32_t>(4 * (t - kLineStart) / 4001);
    ++expected[{0, 0, column, 0, static_cast<int32_t>(dtime)}];
  };
  for (int32_t k = 1; k < kPix; ++k) {
    const uint64_t first = kLineStart + (static_cast<uint64_t>(k) * 4001 + 3) / 4;  // ceil(k x 1000.25)
    photon(first - 1, k);
    photon(first, k);
  }
  photon(kLineStart + kLineLength - 1, kPix);
  r.Marker(kLineStart + kLineLength, kStop);
  const uint64_t second = kLineStart + 2 * kLineLength;
  r.Marker(second, kStart).Photon(second, 0, 5).Marker(second, kStop);
  const auto f = Run(*w, r.R);
  std::string errors;
  EXPECT_EQ(f.Tally(&errors), expected);
  EXPECT_EQ(errors, "");
}

TEST_F(SDVRWriter, MarkersCutLinesAndFrames) {
  struct Case {
    const char* name;
    std::function<void(TSDVRWriterAnalysis&)> setup;
    int32_t pixY;
    std::vector<uint32_t> records;
    std::vector<int32_t> linesPerFrame;
    test::TPhotonTally photons;
  };
  const Case cases[] = {
      {"markers 3 and 2 drive the lines when the scanner names none",
       [](TSDVRWriterAnalysis&) {},
       1,
       TRecords().Marker(1000, 4).Photon(1050, 0, 1).Marker(1100, 2).R,
       {1},
       {{{0, 0, 0, 0, 1}, 1}}},
      {"line start on marker input 1",
       [](TSDVRWriterAnalysis& w) {
         w.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
         w.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{4});
       },
       1,
       TRecords().Marker(1000, 1).Photon(1050, 0, 1).Marker(1100, 8).R,
       {1},
       {{{0, 0, 0, 0, 1}, 1}}},
      {"stop and start in one record end a line and start the next at the same time",
       nullptr,
       2,
       TRecords()
           .Marker(1000, kStart)
           .Photon(1050, 0, 1)
           .Marker(1100, kStop | kStart)
           .Photon(1150, 1, 2)
           .Marker(1200, kStop)
           .R,
       {2},
       {{{0, 0, 0, 0, 1}, 1}, {{0, 1, 0, 1, 2}, 1}}},
      {"stop, frame and start in one record: the first line of the new frame begins",
       nullptr,
       1,
       TRecords()
           .Marker(1000, kStart)
           .Photon(1050, 0, 1)
           .Marker(1100, kStop | kFrame | kStart)
           .Photon(1150, 1, 2)
           .Marker(1200, kStop)
           .R,
       {1, 1},
       {{{0, 0, 0, 0, 1}, 1}, {{1, 0, 0, 1, 2}, 1}}},
      {"photons outside lines are not stored",
       nullptr,
       1,
       TRecords()
           .Photon(900, 0, 3)
           .Marker(1000, kStart)
           .Photon(1050, 0, 1)
           .Marker(1100, kStop)
           .Photon(1150, 0, 3)
           .R,
       {1},
       {{{0, 0, 0, 0, 1}, 1}}},
      {"without a frame marker, lines beyond the image are dropped",
       [](TSDVRWriterAnalysis& w) {
         w.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
         w.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
         w.SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{0});
       },
       1,
       TRecords()
           .Marker(1000, kStart)
           .Photon(1050, 0, 1)
           .Marker(1100, kStop)
           .Marker(1150, kFrame)
           .Marker(1200, kStart)
           .Photon(1250, 0, 2)
           .Marker(1300, kStop)
           .R,
       {1},
       {{{0, 0, 0, 0, 1}, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_unique<TSDVRWriterAnalysis>(Path, 2);
    w->SetTickSource(TestTick);
    w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{1});
    w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{c.pixY});
    if (c.setup) {
      c.setup(*w);
    } else {
      w->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
      w->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
      w->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{3});
    }
    const auto f = Run(*w, c.records);
    ASSERT_TRUE(f.DirectoryRead);
    std::vector<int32_t> lines;
    for (int32_t i = 0; i < f.Dir->FrameCount(); ++i) lines.push_back(f.Dir->GetNumLines(i));
    EXPECT_EQ(lines, c.linesPerFrame);
    EXPECT_EQ(f.Tally(), c.photons);
  }
}

TEST_F(SDVRWriter, AFrameMarkerInsideALineDropsTheLinesPhotons) {
  auto w = Make(2, 2);
  TRecords r;
  r.Marker(1000, kStart).Photon(1010, 0, 1).Marker(1200, kStop);
  // The second line is cut off by the frame marker: its photons belong to no line.
  r.Marker(1300, kStart).Photons(1310, 5, 0, 50).Photon(1450, 0, 51).Marker(1480, kFrame);
  // The first line of the next frame, with one photon in its first column.
  r.Marker(2000, kStart).Photon(2010, 1, 60).Marker(2200, kStop);
  const auto f = Run(*w, r.R);
  ASSERT_TRUE(f.DirectoryRead);
  ASSERT_EQ(f.Dir->FrameCount(), 2);
  EXPECT_EQ(f.Dir->GetNumLines(0), 1);
  // The second entry of frame 1 is the unfinished line of the finish, without words.
  ASSERT_EQ(f.Dir->GetNumLines(1), 2);
  EXPECT_TRUE(f.LineWords(1, 1).empty());
  const test::TPhotonTally expected = {{{0, 0, 0, 0, 1}, 1}, {{1, 0, 0, 1, 60}, 1}};
  EXPECT_EQ(f.Tally(), expected);
}

TEST_F(SDVRWriter, LinesAreHeldBackUntilTheImageEndsOrABatchIsFull) {
  auto line = [](uint64_t t) {
    return TRecords().Marker(t, kStart).Photon(t + 5, 0, 1).Marker(t + 10, kStop).R;
  };
  {
    SCOPED_TRACE("four lines within 20 ms");
    auto w = Make(1, 4);
    w->PrepareRecording();
    for (int y = 0; y < 3; ++y) ASSERT_TRUE(Feed(*w, line(1000 + 100 * y)));
    EXPECT_EQ(w->HandOvers(), 0);
    ASSERT_TRUE(Feed(*w, line(1300)));
    EXPECT_EQ(w->HandOvers(), 1);
    // A fifth line before the frame marker is beyond the image.
    ASSERT_TRUE(Feed(*w, line(1400)));
    EXPECT_EQ(w->HandOvers(), 1);
    w->FinishRecording(srEnded);
    const auto f = ReadSDVR(Path);
    EXPECT_EQ(f.Dir->GetNumLines(0), 4);
    EXPECT_EQ(f.Tally().size(), 4u);
  }
  {
    SCOPED_TRACE("150 lines within 20 ms leave in batches of 100 and 50");
    auto w = Make(1, 150);
    w->PrepareRecording();
    for (int y = 0; y < 99; ++y) ASSERT_TRUE(Feed(*w, line(1000 + 100 * y)));
    EXPECT_EQ(w->HandOvers(), 0);
    ASSERT_TRUE(Feed(*w, line(1000 + 100 * 99)));
    EXPECT_EQ(w->HandOvers(), 1);
    for (int y = 100; y < 149; ++y) ASSERT_TRUE(Feed(*w, line(1000 + 100 * y)));
    EXPECT_EQ(w->HandOvers(), 1);
    ASSERT_TRUE(Feed(*w, line(1000 + 100 * 149)));
    EXPECT_EQ(w->HandOvers(), 2);
    w->FinishRecording(srEnded);
    EXPECT_EQ(ReadSDVR(Path).Dir->GetNumLines(0), 150);
  }
  {
    SCOPED_TRACE("lines more than 20 ms apart leave one by one");
    auto w = Make(1, 4);
    w->PrepareRecording();
    for (int y = 0; y < 4; ++y) {
      gTick += 21;
      ASSERT_TRUE(Feed(*w, line(1000 + 100 * y)));
      EXPECT_EQ(w->HandOvers(), y + 1);
    }
    w->FinishRecording(srEnded);
  }
}

TEST_F(SDVRWriter, BatchesAreStoredInHandOverOrder) {
  // Six lines, each its own batch; the first batch is held after sorting until the others are
  // sorted too, so they wait for it.
  auto w = Make(4, 6, true, false, 4);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int64_t> sorted;
  bool firstHeld = false;
  w->OnBatchSorted = [&](int64_t task) {
    std::unique_lock l(lock);
    sorted.push_back(task);
    changed.notify_all();
    if (task == 0)
      firstHeld = changed.wait_for(l, std::chrono::minutes(10), [&] { return sorted.size() >= 3; });
  };
  w->PrepareRecording();
  for (uint32_t y = 0; y < 6; ++y) {
    gTick += 30;
    ASSERT_TRUE(Feed(*w, TRecords()
                             .Marker(1000 + 1000 * y, kStart)
                             .Photon(1010 + 1000 * y, 0, y)
                             .Marker(1400 + 1000 * y, kStop)
                             .R));
  }
  w->FinishRecording(srEnded);
  EXPECT_EQ(w->HandOvers(), 6);
  // Two later batches were sorted before the first one was stored.
  EXPECT_TRUE(firstHeld);
  const auto f = ReadSDVR(Path);
  ASSERT_EQ(f.Dir->GetNumLines(0), 6);
  for (int32_t y = 0; y < 6; ++y) {
    if (y > 0) {
      EXPECT_GT(f.Dir->GetLineOffset(0, y), f.Dir->GetLineOffset(0, y - 1));
    }
    const test::TSDVRLine line = f.Line(0, y);
    ASSERT_EQ(line.Pixels.size(), 1u) << y;
    EXPECT_THAT(line.Pixels[0].PhotonWords, ElementsAre(y << 8)) << y;
  }
}

TEST_F(SDVRWriter, SummedFramesKeepTheirOrderInEveryPixel) {
  // 40 lines (three bands of rows of the accumulated image), each line its own batch, six frames;
  // every seventh batch is held a little, so that batches finish out of order.
  auto w = Make(2, 40, true, false, 4);
  w->SetNumAccumulateFrames(-1);
  w->OnBatchSorted = [](int64_t task) {
    if (task % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  w->PrepareRecording();
  uint64_t t = 1000;
  for (uint32_t frame = 0; frame < 6; ++frame) {
    TRecords r;
    for (int y = 0; y < 40; ++y) {
      r.Marker(t, kStart).Photon(t + 10, 0, frame).Photon(t + 60, 1, 10 + frame).Marker(t + 100, kStop);
      t += 200;
      gTick += 30;
      ASSERT_TRUE(Feed(*w, r.R));
      r.R.clear();
    }
    ASSERT_TRUE(Feed(*w, TRecords().Marker(t, kFrame).R));
    t += 100;
  }
  w->FinishRecording(srEnded);
  EXPECT_EQ(w->HandOvers(), 240);
  const auto f = ReadSDVR(Path);
  ASSERT_EQ(f.Dir->FrameCount(), 1);
  ASSERT_EQ(f.Dir->GetNumLines(0), 40);
  for (int32_t y = 0; y < 40; ++y) {
    const test::TSDVRLine line = f.Line(0, y);
    ASSERT_EQ(line.Pixels.size(), 2u) << y;
    std::vector<uint16_t> left, right;
    for (uint16_t frame = 0; frame < 6; ++frame) {
      left.push_back(static_cast<uint16_t>(frame << 8));
      right.push_back(static_cast<uint16_t>((10 + frame) << 8 | 1));
    }
    EXPECT_THAT(line.Pixels[0].PhotonWords, ElementsAreArray(left)) << y;
    EXPECT_THAT(line.Pixels[1].PhotonWords, ElementsAreArray(right)) << y;
  }
}

// A long run compressed: 40,000 frames of 8 lines stored frame by frame, as a fast scan gives
// thousands of lines a second. The writer's directory holds a bounded share of the 320,000 line
// offsets while the run goes on (memory that levels off), and the file lists every line.
TEST_F(SDVRWriter, ALongRunHoldsABoundedShareOfItsLineOffsets) {
  constexpr int32_t kFrames = 40000, kRows = 8;
  auto w = Make(4, kRows);
  w->SetNumAccumulateFrames(0);
  w->PrepareRecording();
  uint64_t t = 1000;
  size_t mostHeld = 0;
  for (int32_t frame = 0; frame < kFrames;) {
    TRecords r;
    for (int32_t k = 0; k < 500; ++k, ++frame) {
      for (int32_t y = 0; y < kRows; ++y, t += 100) r.Marker(t, kStart).Photon(t + 10, 0, 3).Marker(t + 80, kStop);
      r.Marker(t, kFrame);
      t += 50;
    }
    ASSERT_TRUE(Feed(*w, r.R));
    mostHeld = std::max(mostHeld, w->DataDirectory().HeldOffsets());
  }
  w->FinishRecording(srEnded);
  mostHeld = std::max(mostHeld, w->DataDirectory().HeldOffsets());
  EXPECT_LE(mostHeld, size_t{200000});
  EXPECT_TRUE(std::filesystem::exists(Path));
  const auto f = ReadSDVR(Path);
  ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
  EXPECT_EQ(f.Seal, csValid);
  EXPECT_EQ(f.FileSize(), f.DirectoryPos + f.Dir->SavedSize());
  ASSERT_EQ(f.Dir->LineCount(), kFrames * kRows);
  for (const int32_t frame : {0, 8191, 8192, 20000, kFrames - 1}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(f.Dir->GetNumLines(frame), kRows);
    EXPECT_EQ(f.Line(frame, kRows - 1).Pixels.size(), 1u);
  }
}

// The summed file of seeded runs of many frames against a plain accumulation of the same records
// stored frame by frame: each pixel holds the words of all frames in frame order, in the photon
// form while that is the shorter, else its counts per channel. The words of both files are also
// pinned by digests of the files this writer wrote before its accumulation and its sorting were
// reorganised.
struct TSummedRunCase {
  const char* Name;
  int32_t PixX, PixY, Frames, Detectors, MaxPhotons;
  TBinWidths Widths;
  uint64_t Digest;        // of the summed file's line words
  uint64_t FramesDigest;  // of every line's words in the file of every frame
};

// FNV-1a over the bytes of the words, low byte first.
void AddToDigest(uint64_t& Digest, const std::vector<uint16_t>& Words) {
  for (uint16_t word : Words)
    for (int32_t b = 0; b < 2; ++b) Digest = (Digest ^ ((word >> (8 * b)) & 0xFF)) * 1099511628211ull;
}
constexpr uint64_t kDigestStart = 1469598103934665603ull;
void PrintTo(const TSummedRunCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class SDVRSummedRun : public SDVRWriter, public ::testing::WithParamInterface<TSummedRunCase> {};

TEST_P(SDVRSummedRun, EqualsAPlainAccumulation) {
  const TSummedRunCase& tc = GetParam();
  TImageScan scan;
  scan.PixX = tc.PixX;
  scan.PixY = tc.PixY;
  scan.Frames = tc.Frames;
  scan.Detectors = tc.Detectors;
  scan.MaxPhotonsPerPixel = tc.MaxPhotons;
  scan.Seed = 68;
  const test::TImageStream stream = test::MakeImageStream(scan);
  const TBinWidths& widths = tc.Widths;

  auto run = [&](int32_t accumulate) {
    auto w = Make(scan.PixX, scan.PixY, true, false, 4);
    w->SetBinWidths(widths);
    w->SetNumAccumulateFrames(accumulate);
    w->PrepareRecording();
    // In pieces of a few lines, with the clock moving, so that batches are small and many.
    for (size_t at = 0; at < stream.Records.size(); at += 997) {
      gTick += 7;
      const size_t end = std::min(stream.Records.size(), at + 997);
      EXPECT_TRUE(Feed(*w, std::vector<uint32_t>(stream.Records.begin() + static_cast<ptrdiff_t>(at),
                                                 stream.Records.begin() + static_cast<ptrdiff_t>(end))));
    }
    w->FinishRecording(srEnded);
    return ReadSDVR(Path);
  };

  // The plain accumulation: every pixel's words in frame order and its channels. A pixel whose
  // words once outgrew its histogram is written as one, even if channels that came later would
  // make the words the shorter form again.
  const test::TSDVRContents frames = run(0);
  ASSERT_EQ(frames.Dir->FrameCount(), scan.Frames);
  uint64_t framesDigest = kDigestStart;
  for (int32_t f = 0; f < scan.Frames; ++f)
    for (int32_t y = 0; y < scan.PixY; ++y) AddToDigest(framesDigest, frames.LineWords(f, y));
  EXPECT_EQ(framesDigest, tc.FramesDigest);
  const auto pixels = static_cast<size_t>(scan.PixX * scan.PixY);
  std::vector<std::vector<uint16_t>> words(pixels);
  std::vector<std::set<uint8_t>> channels(pixels);
  std::vector<bool> counted(pixels);
  for (int32_t f = 0; f < scan.Frames; ++f)
    for (int32_t y = 0; y < scan.PixY; ++y)
      for (const test::TSDVRPixel& p : frames.Line(f, y).Pixels) {
        ASSERT_FALSE(p.Histogram);
        const auto i = static_cast<size_t>(y * scan.PixX + p.Pixel);
        words[i].insert(words[i].end(), p.PhotonWords.begin(), p.PhotonWords.end());
        for (uint16_t word : p.PhotonWords) channels[i].insert(static_cast<uint8_t>(word & 0xFF));
        if (2 * words[i].size() > widths.size() * channels[i].size()) counted[i] = true;
      }

  const test::TSDVRContents summed = run(-1);
  ASSERT_EQ(summed.Dir->FrameCount(), 1);
  ASSERT_EQ(summed.Dir->GetNumLines(0), scan.PixY);
  int32_t photonForms = 0, histograms = 0;
  uint64_t digest = kDigestStart;
  for (int32_t y = 0; y < scan.PixY; ++y) {
    AddToDigest(digest, summed.LineWords(0, y));
    const test::TSDVRLine line = summed.Line(0, y);
    ASSERT_TRUE(line.Ended && line.Error.empty()) << y << ": " << line.Error;
    size_t next = 0;
    for (int32_t x = 0; x < scan.PixX; ++x) {
      const std::vector<uint16_t>& expected = words[static_cast<size_t>(y * scan.PixX + x)];
      if (expected.empty()) continue;
      ASSERT_LT(next, line.Pixels.size()) << x << "," << y;
      const test::TSDVRPixel& p = line.Pixels[next++];
      ASSERT_EQ(p.Pixel, x) << y;
      std::map<uint8_t, std::vector<uint16_t>> counts;
      for (uint16_t word : expected) {
        auto& c = counts[static_cast<uint8_t>(word & 0xFF)];
        c.resize(widths.size());
        ++c[(word >> 8) & 0x7F];
      }
      if (!counted[static_cast<size_t>(y * scan.PixX + x)]) {
        ++photonForms;
        EXPECT_FALSE(p.Histogram) << x << "," << y;
        EXPECT_THAT(p.PhotonWords, ElementsAreArray(expected)) << x << "," << y;
      } else {
        ++histograms;
        EXPECT_TRUE(p.Histogram) << x << "," << y;
        EXPECT_EQ(p.Counts, counts) << x << "," << y;
      }
    }
    EXPECT_EQ(next, line.Pixels.size()) << y;
  }
  EXPECT_GT(photonForms, 50);
  EXPECT_GT(histograms, 50);
  EXPECT_EQ(digest, tc.Digest);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SDVRSummedRun,
    ::testing::Values(
        // Sixteen bins of 8 time bins each, so that pixels of one, two or three channels pass into
        // the histogram form at different frames, some before a channel of theirs first shows.
        TSummedRunCase{"ThreeChannelsSixteenBins", 24, 40, 14, 3, 3, TBinWidths(16, 8),
                       18252641919793930551ull, 10027831868483097514ull},
        // The benchmark's kind of run, smaller: 128 bins, 4 channels, 3.5 photons per pixel and
        // frame, so that about a third of the pixels end in the photon form.
        TSummedRunCase{"FourChannels128Bins", 64, 48, 75, 4, 7, TBinWidths(128, 1), 9189244516069229799ull,
                       12192146615889033133ull}),
    [](const ::testing::TestParamInfo<TSummedRunCase>& info) { return std::string(info.param.Name); });

TEST_F(SDVRWriter, ALaterFrameMergesOnlyAfterTheEarlierOne) {
  // The first frame's batch is held just before its merge until the second frame's batch has
  // come to its own merge, and a while longer: the second must wait, and the pixel gets the first
  // frame's photon first.
  auto w = Make(1, 1, true, false, 2);
  w->SetNumAccumulateFrames(-1);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, bool>> events;
  bool laterMergedFirst = false;
  auto has = [&](int64_t task, bool merged) {
    return std::find(events.begin(), events.end(), std::make_pair(task, merged)) != events.end();
  };
  w->OnBatchMerge = [&](int64_t task, bool merged) {
    std::unique_lock l(lock);
    events.emplace_back(task, merged);
    changed.notify_all();
    if (task != 0 || merged) return;
    changed.wait_for(l, std::chrono::minutes(10), [&] { return has(1, false); });
    // The later batch must not merge while the earlier one has not.
    laterMergedFirst = changed.wait_for(l, std::chrono::milliseconds(100), [&] { return has(1, true); });
  };
  w->PrepareRecording();
  ASSERT_TRUE(Feed(
      *w, TRecords().Marker(1000, kStart).Photon(1010, 0, 1).Marker(1100, kStop).Marker(1150, kFrame).R));
  ASSERT_TRUE(Feed(*w, TRecords().Marker(1200, kStart).Photon(1210, 0, 2).Marker(1300, kStop).R));
  w->FinishRecording(srEnded);
  // Both stood at their merges together, and the later one did not merge while the earlier one
  // was held. (Once the earlier merge is done the later may report before the earlier does.)
  auto at = [&](int64_t task, bool merged) {
    return std::find(events.begin(), events.end(), std::make_pair(task, merged)) - events.begin();
  };
  ASSERT_EQ(events.size(), 4u);
  EXPECT_LT(at(1, false), at(0, true));
  EXPECT_FALSE(laterMergedFirst);
  const test::TSDVRLine line = ReadSDVR(Path).Line(0, 0);
  ASSERT_EQ(line.Pixels.size(), 1u);
  EXPECT_THAT(line.Pixels[0].PhotonWords, ElementsAre(0x0100, 0x0200));
}

TEST_F(SDVRWriter, BinWidthsMapDecayTimesToBins) {
  auto w = Make(1, 1);
  EXPECT_FALSE(w->SetBinWidths({}));
  EXPECT_EQ(w->SmartBinLength(), 128);
  ASSERT_TRUE(w->SetBinWidths(TBinWidths(200, 2)));
  EXPECT_EQ(w->SmartBinLength(), 128);
  ASSERT_TRUE(w->SetBinWidths({1, 2, 3}));
  EXPECT_EQ(w->BinStarts(), (TBinWidths{1, 3, 6}));
  TRecords r;
  r.Marker(1000, kStart);
  // Decay times 0 | 1 2 | 3 4 5 | and all later ones in the last bin.
  const uint32_t dtimes[] = {0, 1, 2, 3, 5, 6, 32767};
  for (uint32_t i = 0; i < 7; ++i) r.Photon(1001 + i, 0, dtimes[i]);
  r.Marker(1100, kStop);
  const auto f = Run(*w, r.R);
  EXPECT_EQ(f.Bins, 3);
  EXPECT_THAT(f.Header.GetEntryAs<TFloatArray>("SDVRBinWidths", -1)->Values(), ElementsAre(1.0, 2.0, 3.0));
  const test::TSDVRLine line = f.Line(0, 0);
  ASSERT_EQ(line.Pixels.size(), 1u);
  ASSERT_TRUE(line.Pixels[0].Histogram);  // 7 photons of 1 channel > 3 bins
  EXPECT_THAT(line.Pixels[0].Counts.at(0), ElementsAre(1, 2, 4));
  // The bins cannot change while the sorters use them.
  w = Make(1, 1);
  w->PrepareRecording();
  EXPECT_FALSE(w->SetBinWidths({5}));
  w->FinishRecording(srEnded);
  EXPECT_TRUE(w->SetBinWidths({5}));
}

TEST_F(SDVRWriter, ASyncChannelPast63KeepsItsPlaceBesideTheDetectors) {
  // GVT2 records: a sync record is a photon of channel 0, stored as 255. In two frames, pixel 0
  // gets detectors 0, 63 and 2 and a sync photon, pixel 1 a sync photon alone: the file of every
  // frame lists the channels, the summed one counts them.
  auto photon = [](uint32_t detector, uint32_t t) { return (detector & 0x3F) << 25 | t; };
  auto sync = [](uint32_t t) { return 0x80000000u | t; };
  auto marker = [](uint32_t bits, uint32_t t) { return 0x80000000u | bits << 25 | t; };
  const struct {
    const char* name;
    int32_t accumulate;
  } cases[] = {{"every frame", 0}, {"summed", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Make(2, 1);
    w->SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{0x00010207});
    w->SetNumAccumulateFrames(c.accumulate);
    std::vector<uint32_t> records;
    test::TPhotonTally expected;
    for (int32_t frame = 0; frame < 2; ++frame) {
      const uint32_t t = 1000 + 1000 * static_cast<uint32_t>(frame);
      const int32_t f = c.accumulate == 0 ? frame : 0;
      records.insert(records.end(), {marker(kStart, t), photon(0, t + 10), sync(t + 20), photon(63, t + 30),
                                     photon(2, t + 40), sync(t + 150), marker(kStop, t + 200),
                                     marker(kFrame, t + 300)});
      for (int32_t channel : {0, 255, 63, 2}) ++expected[{f, 0, 0, channel, 0}];
      ++expected[{f, 0, 1, 255, 0}];
    }
    const auto f = Run(*w, records);
    ASSERT_TRUE(f.DirectoryRead);
    std::string errors;
    EXPECT_EQ(f.Tally(&errors), expected);
    EXPECT_EQ(errors, "");
    if (c.accumulate == 0) {
      const test::TSDVRLine line = f.Line(1, 0);
      ASSERT_EQ(line.Pixels.size(), 2u);
      EXPECT_THAT(line.Pixels[0].ListedChannels, ElementsAre(0, 2, 63, 255));
      EXPECT_THAT(line.Pixels[1].ListedChannels, ElementsAre(255));
    }
    std::string map(257, '.');
    for (size_t channel : {0, 2, 63, 255}) map[channel] = 'V';
    EXPECT_EQ(f.Text("SDVRChannels"), map);
  }
}

TEST_F(SDVRWriter, FastAnalysesFollowTheirChannels) {
  TImageScan scan;
  scan.PixX = 6;
  scan.PixY = 3;
  scan.Frames = 2;
  scan.Detectors = 2;
  scan.MaxPhotonsPerPixel = 4;
  const test::TImageStream stream = test::MakeImageStream(scan);
  // One sorter, so that the rows replaced line by line end as the last frame left them.
  auto w = Make(scan.PixX, scan.PixY, false, false, 1);
  w->SetFastAnalysis(4);
  TFastAnalyses& fa = w->FastAnalysis();
  fa[0].Channels.set(0);  // channel 0, all frames
  fa[1].Channels.set(0);  // channels 0 and 1, each line replacing its row
  fa[1].Channels.set(1);
  fa[1].SumFrames = false;
  fa[2].Channels.set(1);  // channel 1 moved one column to the right
  fa[2].WithReAssignment = true;
  fa[2].ISMChannel.fill(-1);
  fa[2].ISMChannel[1] = 0;
  fa[2].ReassignmentTable[0] = {1, 0};
  fa[3].Channels.set(0);  // channel 0 counted per frame inside columns 1..2 of lines 0..1
  fa[3].DoFrameInt = true;
  fa[3].ROIRect = {1, 0, 3, 2};
  w->PrepareRecording();
  ASSERT_TRUE(Feed(*w, stream.Records));
  w->FinishRecording(srEnded);

  TIntImage sumCh0(6, std::vector<int64_t>(3)), lastFrame(6, std::vector<int64_t>(3)), shifted = sumCh0;
  int64_t roi[2] = {};
  for (const auto& [k, n] : stream.Photons) {
    const auto [frame, y, x, channel, dtime] = k;
    if (channel == 0) sumCh0[x][y] += n;
    if (frame == 1) lastFrame[x][y] += n;
    if (channel == 1 && x + 1 < 6) shifted[x + 1][y] += n;
    if (channel == 0 && x >= 1 && x < 3 && y < 2) roi[frame] += n;
  }
  EXPECT_EQ(fa[0].Image, sumCh0);
  EXPECT_EQ(fa[1].Image, lastFrame);
  EXPECT_EQ(fa[2].Image, shifted);
  ASSERT_EQ(fa[3].FrameIntArr.size(), 10000u);
  EXPECT_EQ(fa[3].FrameIntArr[0], roi[0]);
  EXPECT_EQ(fa[3].FrameIntArr[1], roi[1]);
  // The lifetime sums: with bins of width 1 each photon adds its decay time + 1.
  int64_t ends = 0;
  for (const auto& [k, n] : stream.Photons)
    if (std::get<3>(k) == 0 && std::get<2>(k) == 2 && std::get<1>(k) == 1) ends += n * (std::get<4>(k) + 1);
  EXPECT_EQ(fa[0].FLTImage[2][1], ends);
  EXPECT_EQ(w->NumFrames(), 2);
  EXPECT_GT(w->GetAvgLineLength(), 0);
}

// The per-frame counts inside a rectangle, from many sorters at once, with photons shifted into
// and out of the rectangle by the reassignment, with frames stored and summed.
TEST_F(SDVRWriter, FrameCountsOfARectangleSumOverAllSorters) {
  const TImageScan scan{.PixX = 16, .PixY = 12, .Frames = 5, .MaxPhotonsPerPixel = 6};
  const test::TImageStream stream = test::MakeImageStream(scan);
  const TPixelRect rect{3, 2, 11, 9};
  for (const bool summed : {false, true}) {
    SCOPED_TRACE(summed ? "frames summed" : "every frame");
    auto w = Make(scan.PixX, scan.PixY, true, false, 4);
    w->SetNumAccumulateFrames(summed ? -1 : 0);
    w->SetFastAnalysis(2);
    TFastAnalyses& fa = w->FastAnalysis();
    for (TFastAnalysis& f : fa) {
      f.Channels.set(0);
      f.Channels.set(1);
      f.DoFrameInt = true;
      f.ROIRect = rect;
    }
    // The second moves channel 1 two columns left and one row down.
    fa[1].WithReAssignment = true;
    fa[1].ISMChannel.fill(-1);
    fa[1].ISMChannel[1] = 0;
    fa[1].ReassignmentTable[0] = {-2, 1};
    w->PrepareRecording();
    ASSERT_TRUE(Feed(*w, stream.Records));
    w->FinishRecording(srEnded);

    std::vector<int64_t> inside(static_cast<size_t>(scan.Frames)), moved = inside;
    for (const auto& [k, n] : stream.Photons) {
      const auto [frame, y, x, channel, dtime] = k;
      if (rect.Contains(x, y)) inside[static_cast<size_t>(frame)] += n;
      const int32_t tx = channel == 1 ? x - 2 : x, ty = channel == 1 ? y + 1 : y;
      if (tx >= 0 && ty < scan.PixY && rect.Contains(tx, ty)) moved[static_cast<size_t>(frame)] += n;
    }
    ASSERT_GT(inside[0], 0);
    for (size_t f = 0; f < inside.size(); ++f) {
      EXPECT_EQ(fa[0].FrameIntArr[f], inside[f]) << "frame " << f;
      EXPECT_EQ(fa[1].FrameIntArr[f], moved[f]) << "frame " << f;
    }
    EXPECT_EQ(fa[0].FrameIntArr[inside.size()], 0);
  }
}

TEST_F(SDVRWriter, ThePhotonLimitStopsEveryKindOfRun) {
  struct Case {
    const char* name;
    bool file;
    int32_t accumulate;
  } cases[] = {
      {"with file, every frame", true, 0},
      {"with file, frames summed", true, -1},
      {"without file, every frame", false, 0},
      {"without file, frames summed", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Make(1, 1, c.file);
    w->SetNumAccumulateFrames(c.accumulate);
    w->SetCountsPerPixelLimit(100);
    std::vector<std::string> stops;
    w->OnStopMeas = [&stops](const void*, const std::string& why) { stops.push_back(why); };
    w->PrepareRecording();
    ASSERT_TRUE(Feed(*w, TRecords().Marker(1000, kStart).Photons(1001, 150, 0, 3).Marker(1200, kStop).R));
    ASSERT_TRUE(Eventually([&] { return w->MaxCountsPerPixel() > 0; }));
    EXPECT_EQ(w->MaxCountsPerPixel(), 151);  // one more than the brightest pixel
    EXPECT_TRUE(w->GetStopAtNextFrameMarker());
    EXPECT_TRUE(stops.empty());
    ASSERT_TRUE(Feed(*w, TRecords().Marker(1300, kFrame).Marker(1400, kFrame).R));
    EXPECT_THAT(stops, ElementsAre("Frame limit reached or stop at next frame called"));
    w->FinishRecording(srAnalysisStop);
  }
}

TEST_F(SDVRWriter, ImagesWiderThanALineOfTheFileAreRefused) {
  struct Case {
    int32_t pixX, pixY;
    const char* error;
  } cases[] = {
      {4096, 1, nullptr},
      {4097, 1, "a line of a per-pixel file holds at most 4096"},
      {-1, 4, "is not valid"},
      {4, -1, "is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixX);
    auto w = Make(c.pixX, c.pixY);
    if (!c.error) {
      EXPECT_NO_THROW(w->PrepareRecording());
      w->FinishRecording(srEnded);
      continue;
    }
    try {
      w->PrepareRecording();
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
}

TEST_F(SDVRWriter, ASorterPoolCostsNothingUntilItSorts) {
  EXPECT_EQ(TPixelSorterPool::DefaultThreads(), std::clamp(UsableCores(), 2, 30));
  // As many sorters as the cores the process may use, not as the machine has.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  for (const int allowed : {1, 3}) {
    if (CPU_COUNT(&all) < allowed) continue;
    int32_t sorters = 0;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (int c = 0, n = 0; n < allowed; ++c)
        if (CPU_ISSET(c, &all)) CPU_SET(c, &some), ++n;
      if (sched_setaffinity(0, sizeof(some), &some) == 0)
        sorters = TSDVRWriterAnalysis(std::string()).NumThreads();
    }).join();
    EXPECT_EQ(sorters, std::max(2, allowed)) << allowed << " cores allowed";
  }
  const size_t before = mallinfo2().uordblks;
  auto w = std::make_unique<TSDVRWriterAnalysis>(Path);
  w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{512});
  w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{512});
  w->PrepareRecording();
  EXPECT_EQ(w->NumThreads(), TPixelSorterPool::DefaultThreads());
  // The two live images of 512 x 512 counts take 4 MiB; the sorters add next to nothing.
  EXPECT_LT(mallinfo2().uordblks - before, size_t{8} << 20);
  w->FinishRecording(srEnded);
}

// ---- failed writes ----

// 8 lines of 16 pixels, about 250 bytes each.
TImageScan FailureScan() {
  TImageScan scan;
  scan.PixX = 16;
  scan.PixY = 8;
  scan.MaxPhotonsPerPixel = 6;
  return scan;
}

// The lines the file lists hold exactly the photons of those lines.
void ExpectWholeLines(const test::TSDVRContents& f, const test::TImageStream& stream, int32_t frame = 0) {
  EXPECT_EQ(f.Seal, csValid);
  ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
  EXPECT_EQ(f.FileSize(), f.DirectoryPos + f.Dir->SavedSize());
  const int32_t lines = f.Dir->GetNumLines(frame);
  std::map<test::TTruthKey, int64_t> truth;
  for (const auto& [k, n] : stream.Photons)
    if (std::get<1>(k) < lines) truth[k] = n;
  std::string errors;
  EXPECT_EQ(f.Tally(&errors), truth);
  EXPECT_EQ(errors, "");
}

class SDVRWriteFailure : public SDVRWriter {
 protected:
  // The layout of the file of a run that has room: header size, line offsets, directory position.
  test::TSDVRContents Unlimited(const test::TImageStream& stream, int32_t accumulate) {
    auto w = Make(16, 8);
    w->SetNumAccumulateFrames(accumulate);
    return Run(*w, stream.Records);
  }
};

TEST_F(SDVRWriteFailure, AFailedLineWriteEndsTheRunAndKeepsTheWholeLines) {
  const test::TImageStream stream = test::MakeImageStream(FailureScan());
  const auto full = Unlimited(stream, 0);
  ASSERT_EQ(full.Dir->GetNumLines(0), 8);
  // Room for four lines and a little of the fifth.
  const int64_t limit = full.HeaderSize + full.Dir->GetLineOffset(0, 4) + 100;
  {
    test::TFileSizeLimit room(static_cast<rlim_t>(limit));
    auto w = Make(16, 8);
    w->PrepareRecording();
    ASSERT_TRUE(Feed(*w, stream.Records));
    ASSERT_TRUE(Eventually([&] { return w->WriteFailed(); }));
    EXPECT_FALSE(Feed(*w, {}));
    EXPECT_THAT(w->LastError(), HasSubstr("Error on write to SDVR File: std::system_error write: "));
    w->FinishRecording(srAnalysisError);
  }
  const auto f = ReadSDVR(Path);
  EXPECT_EQ(f.Dir->GetNumLines(0), 4);
  EXPECT_EQ(f.Int("TTResult_StopReason"), srAnalysisError);
  ExpectWholeLines(f, stream);
}

TEST_F(SDVRWriteFailure, ADirectoryWithoutRoomGivesUpTheLastLines) {
  const test::TImageStream stream = test::MakeImageStream(FailureScan());
  const auto full = Unlimited(stream, 0);
  // Every line fits, the directory does not.
  test::TFileSizeLimit room(static_cast<rlim_t>(full.DirectoryPos));
  auto w = Make(16, 8);
  w->PrepareRecording();
  ASSERT_TRUE(Feed(*w, stream.Records));
  w->FinishRecording(srEnded);
  EXPECT_THAT(w->LastError(), HasSubstr("Error on write to SDVR File"));
  const auto f = ReadSDVR(Path);
  EXPECT_EQ(f.Dir->GetNumLines(0), 7);
  ExpectWholeLines(f, stream);
}

TEST_F(SDVRWriteFailure, AFailedWriteOfTheAccumulatedImageKeepsItsWholeLines) {
  const test::TImageStream stream = test::MakeImageStream(FailureScan());
  const auto full = Unlimited(stream, -1);
  ASSERT_EQ(full.Dir->GetNumLines(0), 8);
  const int64_t limit = full.HeaderSize + full.Dir->GetLineOffset(0, 3) + 100;
  {
    test::TFileSizeLimit room(static_cast<rlim_t>(limit));
    auto w = Make(16, 8);
    w->SetNumAccumulateFrames(-1);
    w->PrepareRecording();
    ASSERT_TRUE(Feed(*w, stream.Records));
    w->FinishRecording(srEnded);
    EXPECT_THAT(w->LastError(), HasSubstr("Error on write to SDVR File: std::system_error write: "));
  }
  const auto f = ReadSDVR(Path);
  EXPECT_EQ(f.Dir->GetNumLines(0), 3);
  ExpectWholeLines(f, stream);
}

TEST_F(SDVRWriteFailure, AHeaderThatCannotBeWrittenRefusesTheRun) {
  test::TFileSizeLimit room(100);
  auto w = Make(4, 4);
  try {
    w->PrepareRecording();
    ADD_FAILURE() << "prepared";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Error on write to SDVR File"));
  }
  // The refused run leaves no file of the name, and its temporary goes with the writer.
  EXPECT_FALSE(std::filesystem::exists(Path));
  w.reset();
  EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
}

}  // namespace
}  // namespace vsk
