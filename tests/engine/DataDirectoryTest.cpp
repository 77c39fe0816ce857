// The word of the per-pixel photon file and the file's data directory.

#include "engine/DataDirectory.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/SDVRRecord.h"
#include "tests/data/TestFolder.h"

namespace vsk {
namespace {

using ::testing::HasSubstr;

TEST(SDVRRecord, WordsOfBothKinds) {
  struct Case {
    const char* name;
    uint16_t word;
    bool special;
    bool histogram;
    uint16_t pixel;
    uint8_t bin;
    uint8_t channel;
  };
  TSDVRRecord r;
  r.SetAsSpecial(true, 4095);
  const uint16_t histogramAt4095 = r.Data;
  // The pixel index keeps its 12 bits only.
  r.SetAsSpecial(false, 5000);
  const uint16_t photonsAt5000 = r.Data;
  r.SetAsPhoton(127, 3);
  const uint16_t photon = r.Data;
  // Only 7 bits of the bin.
  r.SetAsPhoton(200, 255);
  const uint16_t wideBin = r.Data;
  const Case cases[] = {
      {"histogram follows, pixel 4095", histogramAt4095, true, true, 4095, 0, 0},
      {"photons follow, pixel 5000 cut to 12 bits", photonsAt5000, true, false, 5000 & 0x0FFF, 0, 0},
      {"photon bin 127 channel 3", photon, false, false, 0, 127, 3},
      {"photon bin 200 keeps 7 bits", wideBin, false, false, 0, 200 & 0x7F, 255},
  };
  EXPECT_EQ(histogramAt4095, 0xCFFF);
  EXPECT_EQ(photonsAt5000, 0x8388);
  EXPECT_EQ(photon, 0x7F03);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSDVRRecord w{c.word};
    EXPECT_EQ(w.GetIsSpecial(), c.special);
    EXPECT_NE(w.Data, kSDVREndOfLine);
    if (c.special) {
      EXPECT_EQ(w.GetHistogramFollow(), c.histogram);
      EXPECT_EQ(w.GetPhotonsFollow(), !c.histogram);
      EXPECT_EQ(w.GetPixIdx(), c.pixel);
      EXPECT_EQ(w.Data & 0x3000, 0);
    } else {
      EXPECT_EQ(w.GetDecayTime(), c.bin);
      EXPECT_EQ(w.GetChannel(), c.channel);
    }
  }
}

// A frame of three lines and a frame of two, at offsets 0, 10, 20, 30, 40.
void TwoFrames(TDataDirectory& d) {
  d.AddFrameMarker();
  for (int64_t o : {0, 10, 20}) d.AddLineMarker(o);
  d.AddFrameMarker();
  for (int64_t o : {30, 40}) d.AddLineMarker(o);
}

TEST(DataDirectory, FramesOwnTheirLines) {
  TDataDirectory d;
  TwoFrames(d);
  EXPECT_EQ(d.FrameCount(), 2);
  EXPECT_EQ(d.LineCount(), 5);
  EXPECT_EQ(d.GetNumLines(0), 3);
  EXPECT_EQ(d.GetNumLines(1), 2);
  EXPECT_EQ(d.GetNumLines(-1), 0);
  EXPECT_EQ(d.GetNumLines(2), 0);
  EXPECT_EQ(d.GetLineOffset(1, 0), 30);
  EXPECT_EQ(d.GetLineOffset(0, 2), 20);
  EXPECT_EQ(d.GetLineOffset(1, 2), -1);
  EXPECT_EQ(d.GetLineOffset(2, 0), -1);
  EXPECT_EQ(d.GetLineOffset(0, -1), -1);
  EXPECT_EQ(d.GetLineLength(0, 0), 11);  // next offset - offset + 1
  EXPECT_EQ(d.GetLineLength(0, 2), 11);  // measured with the next frame's first line
  EXPECT_EQ(d.GetLineLength(5, 0), -1);
  // The last line of a directory still being filled has no data yet.
  EXPECT_LE(d.GetLineLength(1, 1), 0);
  EXPECT_EQ(d.LineOffsetAt(3), 30);
  EXPECT_EQ(d.LineOffsetAt(5), -1);

  d.Clear();
  EXPECT_EQ(d.FrameCount(), 0);
  EXPECT_EQ(d.GetNumLines(0), 0);
}

TEST(DataDirectory, SavedAndLoadedWithTheEndOfTheRecordArea) {
  TDataDirectory d;
  TwoFrames(d);
  const std::vector<uint8_t> bytes = d.SaveToBytes();
  ASSERT_EQ(bytes.size(), 52u);  // 4 + 2 x 4 + 5 x 8
  EXPECT_EQ(d.SavedSize(), 52);
  int32_t n = 0, first1 = 0;
  int64_t fourth = 0;
  std::memcpy(&n, bytes.data(), 4);
  std::memcpy(&first1, bytes.data() + 8, 4);
  std::memcpy(&fourth, bytes.data() + 12 + 3 * 8, 8);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(first1, 3);
  EXPECT_EQ(fourth, 30);

  constexpr int64_t kPosition = 5000, kHeader = 1000;
  TDataDirectory loaded;
  ASSERT_TRUE(loaded.LoadFromStream(bytes.data(), bytes.size(), kPosition, kHeader));
  EXPECT_EQ(loaded.FrameCount(), 2);
  EXPECT_EQ(loaded.LineCount(), 5);
  for (int32_t f = 0; f < 2; ++f)
    for (int32_t l = 0; l < d.GetNumLines(f); ++l)
      EXPECT_EQ(loaded.GetLineOffset(f, l), d.GetLineOffset(f, l));
  // The last line ends where the directory begins.
  EXPECT_EQ(loaded.GetLineLength(1, 1), (kPosition - kHeader) - 40 + 1);
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
}

TEST(DataDirectory, AFrameMarkerAfterTheLastLineIsAnEmptyFrame) {
  TDataDirectory d;
  TwoFrames(d);
  d.AddFrameMarker();
  EXPECT_EQ(d.FrameCount(), 3);
  EXPECT_EQ(d.GetNumLines(2), 0);
  const std::vector<uint8_t> bytes = d.SaveToBytes();
  EXPECT_EQ(bytes.size(), 56u);
  TDataDirectory loaded;
  ASSERT_TRUE(loaded.LoadFromStream(bytes.data(), bytes.size(), 100, 0));
  EXPECT_EQ(loaded.FrameCount(), 3);
  EXPECT_EQ(loaded.GetNumLines(1), 2);
  EXPECT_EQ(loaded.GetNumLines(2), 0);
}

TEST(DataDirectory, GrowsWithoutLosingOffsets) {
  TDataDirectory d;
  EXPECT_EQ(d.OffsetCapacity(), 4096u);
  d.AddFrameMarker();
  for (int64_t i = 0; i < 4097; ++i) d.AddLineMarker(i * 2);
  EXPECT_GE(d.OffsetCapacity(), 5096u);
  EXPECT_EQ(d.GetNumLines(0), 4097);
  EXPECT_EQ(d.GetLineOffset(0, 0), 0);
  EXPECT_EQ(d.GetLineOffset(0, 4095), 8190);
  EXPECT_EQ(d.GetLineOffset(0, 4096), 8192);
  EXPECT_EQ(d.GetLineLength(0, 4095), 3);
  for (int32_t f = 0; f < 150; ++f) d.AddFrameMarker();
  EXPECT_EQ(d.FrameCount(), 151);
  EXPECT_EQ(d.GetNumLines(0), 4097);
}

TEST(DataDirectory, DroppedLinesTakeTheirFramesAlong) {
  TDataDirectory d;
  TwoFrames(d);
  d.DropLinesFrom(4);
  EXPECT_EQ(d.FrameCount(), 2);
  EXPECT_EQ(d.GetNumLines(1), 1);
  d.DropLinesFrom(2);
  EXPECT_EQ(d.FrameCount(), 1);
  EXPECT_EQ(d.GetNumLines(0), 2);
  EXPECT_LE(d.GetLineLength(0, 1), 0);  // its successor is gone
}

// A long run of a fast scan: a million lines of 256-line frames. The directory that spills holds
// a bounded number of offsets however many lines it lists, and gives every one of them back, in
// its reads, its saved bytes and its file, also after lines among the spilled ones were dropped;
// its spill file has no name in the folder.
TEST(DataDirectory, ASpillingDirectoryHoldsABoundedShareAndGivesBackEveryOffset) {
  test::TTempFolder folder;
  constexpr int32_t kLines = 1000000, kFrameLines = 256;
  auto offsetOf = [](int64_t line) { return line * 3 + (line % 7); };
  TDataDirectory d, plain;
  ASSERT_TRUE(d.SpillBeside(folder.File("RawImage.sdvr")));
  size_t mostHeld = 0;
  for (int32_t line = 0; line < kLines; ++line) {
    if (line % kFrameLines == 0) d.AddFrameMarker(), plain.AddFrameMarker();
    d.AddLineMarker(offsetOf(line));
    plain.AddLineMarker(offsetOf(line));
    mostHeld = std::max(mostHeld, d.HeldOffsets());
  }
  // Between one and two blocks of 65,536 lines and their room; the plain directory holds them all.
  EXPECT_LE(mostHeld, size_t{200000});
  EXPECT_GE(plain.HeldOffsets(), size_t{kLines});
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  ASSERT_EQ(d.LineCount(), kLines);
  ASSERT_EQ(d.FrameCount(), plain.FrameCount());
  EXPECT_GE(d.OffsetCapacity(), size_t{kLines});
  for (const int32_t line : {0, 1, 65535, 65536, 131071, 131072, 500000, kLines - 2}) {
    SCOPED_TRACE(line);
    const int32_t frame = line / kFrameLines, within = line % kFrameLines;
    EXPECT_EQ(d.GetLineOffset(frame, within), offsetOf(line));
    EXPECT_EQ(d.LineOffsetAt(line), offsetOf(line));
    EXPECT_EQ(d.GetLineLength(frame, within), plain.GetLineLength(frame, within));
  }
  EXPECT_EQ(d.SavedSize(), plain.SavedSize());
  EXPECT_EQ(d.SaveToBytes(), plain.SaveToBytes());
  // Written piece by piece at a position of a file, and read from there again.
  const std::string file = folder.File("tail.bin");
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  int error = 0;
  EXPECT_EQ(d.SaveToFile(fd, 100, error), d.SavedSize());
  EXPECT_EQ(error, 0);
  TDataDirectory loaded;
  ASSERT_TRUE(loaded.LoadFromFile(fd, 100, 0));
  ::close(fd);
  EXPECT_EQ(loaded.LineCount(), kLines);
  EXPECT_EQ(loaded.SaveToBytes(), plain.SaveToBytes());
  // Lines dropped from among the spilled ones; the lines entered after them spill again.
  for (TDataDirectory* dir : {&d, &plain}) {
    dir->DropLinesFrom(70000);
    for (int32_t line = 70000; line < 300000; ++line) dir->AddLineMarker(offsetOf(line) + 1);
  }
  EXPECT_LE(d.HeldOffsets(), size_t{200000});
  EXPECT_EQ(d.LineOffsetAt(69999), offsetOf(69999));
  EXPECT_EQ(d.LineOffsetAt(70000), offsetOf(70000) + 1);
  EXPECT_EQ(d.SaveToBytes(), plain.SaveToBytes());
}

std::vector<uint8_t> Stored(int32_t frames, std::vector<int32_t> firsts, std::vector<int64_t> offsets) {
  std::vector<uint8_t> b(4 + firsts.size() * 4 + offsets.size() * 8);
  std::memcpy(b.data(), &frames, 4);
  if (!firsts.empty()) std::memcpy(b.data() + 4, firsts.data(), firsts.size() * 4);
  if (!offsets.empty()) std::memcpy(b.data() + 4 + firsts.size() * 4, offsets.data(), offsets.size() * 8);
  return b;
}

TEST(DataDirectory, DamagedDirectoriesUseOnlyWhatIsStored) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    int32_t frames;
    std::vector<int32_t> lines;  // per frame
  };
  std::vector<uint8_t> truncated = Stored(2, {0, 1}, {0, 8});
  truncated.resize(truncated.size() - 3);  // a part of the last offset is missing
  const Case cases[] = {
      {"no bytes", {}, false, 0, {}},
      {"a frame count of 2^31 - 1 in 12 bytes", Stored(0x7FFFFFFF, {0}, {0}), false, 0, {}},
      {"a negative frame count", Stored(-1, {}, {0, 8}), false, 0, {}},
      {"more frame indices than bytes", Stored(3, {0, 0}, {}), false, 0, {}},
      {"a first line beyond the offsets", Stored(2, {0, 7}, {0, 8, 16}), true, 2, {3, 0}},
      {"first lines that decrease", Stored(3, {0, 2, 1}, {0, 8, 16, 24}), true, 3, {2, 0, 2}},
      {"a negative first line", Stored(1, {-5}, {0, 8}), true, 1, {2}},
      {"a directory cut inside an offset", truncated, true, 2, {1, 0}},
      // A frame never takes the lines of an earlier one again.
      {"a first line that goes back", Stored(3, {0, 2, 0}, {0, 8, 16}), true, 3, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataDirectory d;
    std::string error;
    EXPECT_EQ(d.LoadFromStream(c.bytes.data(), c.bytes.size(), 100, 10, &error), c.loads);
    if (!c.loads) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(d.FrameCount(), 0);
      continue;
    }
    ASSERT_EQ(d.FrameCount(), c.frames);
    int32_t total = 0;
    for (int32_t f = 0; f < c.frames; ++f) {
      EXPECT_EQ(d.GetNumLines(f), c.lines[static_cast<size_t>(f)]) << "frame " << f;
      total += d.GetNumLines(f);
    }
    EXPECT_EQ(total, d.LineCount());
  }
}

// Offsets farther apart than any line of a file give nothing to read, not a length that wrapped.
TEST(DataDirectory, OffsetsTooFarApartGiveNoLength) {
  TDataDirectory d;
  const std::vector<uint8_t> bytes = Stored(1, {0}, {20, INT64_MIN + 10, INT64_MAX});
  ASSERT_TRUE(d.LoadFromStream(bytes.data(), bytes.size(), 100, 10));
  EXPECT_LE(d.GetLineLength(0, 0), 0);
  EXPECT_LE(d.GetLineLength(0, 1), 0);
}

TEST(DataDirectory, LoadsFromTheEndOfAFile) {
  test::TTempFolder folder;
  const std::string path = folder.File("tail.bin");
  TDataDirectory d;
  TwoFrames(d);
  std::vector<uint8_t> file(300, 0xAB);
  const std::vector<uint8_t> bytes = d.SaveToBytes();
  file.insert(file.end(), bytes.begin(), bytes.end());
  test::WriteBytes(path, file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TDataDirectory loaded;
  ASSERT_TRUE(loaded.LoadFromFile(fd, 300, 200));
  EXPECT_EQ(loaded.LineCount(), 5);
  EXPECT_EQ(loaded.GetLineLength(1, 1), 100 - 40 + 1);
  std::string error;
  EXPECT_FALSE(loaded.LoadFromFile(fd, 10000, 200, &error));
  EXPECT_THAT(error, HasSubstr("outside the file"));
  EXPECT_EQ(loaded.LineCount(), 0);
  ::close(fd);
}

}  // namespace
}  // namespace vsk
