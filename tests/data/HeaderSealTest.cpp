/*
 * Checks the header seal, a CRC-32 in which the first two bytes of the header are replaced by
 * fixed ones, against zlib's crc32. The first tests work on bytes in memory, fed whole or in
 * pieces. The later ones seal a file and check it: the seal sits in the last four bytes of the
 * header, so those are left out of the sum, and so is what follows the header.
 */
#include "data/HeaderSeal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <random>

#include "data/FileIO.h"
#include "tests/data/TestFolder.h"

namespace vsk {
namespace {

// The bytes run 7, 8, 9 and so on, so the first two differ from 0x02 and 0x04 and a missing
// replacement would show.
std::vector<uint8_t> SampleHeader() {
  std::vector<uint8_t> bytes(200);
  std::iota(bytes.begin(), bytes.end(), uint8_t{7});
  return bytes;
}

TEST(HeaderSeal, ReplacesTheFirstTwoBytesBy0x02And0x04) {
  std::vector<uint8_t> bytes = SampleHeader();
  std::vector<uint8_t> replaced = bytes;
  replaced[0] = 0x02;
  replaced[1] = 0x04;
  const auto expected = static_cast<uint32_t>(crc32(0, replaced.data(), static_cast<uInt>(replaced.size())));
  EXPECT_EQ(HeaderSealCrc(bytes.data(), bytes.size()), expected);

  bytes[0] ^= 0xFF;
  bytes[1] ^= 0xFF;
  EXPECT_EQ(HeaderSealCrc(bytes.data(), bytes.size()), expected);
  bytes[2] ^= 0x01;
  EXPECT_NE(HeaderSealCrc(bytes.data(), bytes.size()), expected);
}

TEST(HeaderSeal, IncrementalChecksumDoesNotDependOnThePieces) {
  const std::vector<uint8_t> bytes = SampleHeader();
  const uint32_t whole = HeaderSealCrc(bytes.data(), bytes.size());
  // A split at 1 falls between the two replaced bytes, so the object has to remember its position
  // across calls. A split at 0 starts with an empty piece, which must change nothing.
  for (size_t split : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{150}}) {
    THeaderSealCrc crc;
    crc.Update(bytes.data(), split);
    crc.Update(bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(crc.Value(), whole) << split;
    EXPECT_EQ(crc.BytesFed(), static_cast<int64_t>(bytes.size()));
  }
}

// The seal must stay zlib's CRC-32 whichever implementation computes it: random headers of sizes
// around the vector widths, fed in random pieces, against zlib over the replaced bytes.
TEST(HeaderSeal, GivesZlibsCrcOnRandomDataInRandomPieces) {
  std::mt19937_64 random(104);
  for (size_t size : {size_t{3}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64}, size_t{65},
                      size_t{255}, size_t{256}, size_t{1000}, size_t{4096}, size_t{1} << 20}) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> replaced = bytes;
    replaced[0] = kHeaderSealBytes[0];
    replaced[1] = kHeaderSealBytes[1];
    const auto expected = static_cast<uint32_t>(crc32(0, replaced.data(), static_cast<uInt>(size)));
    EXPECT_EQ(HeaderSealCrc(bytes.data(), size), expected) << size;
    THeaderSealCrc crc;
    for (size_t done = 0; done < size;) {
      // A piece may be empty; the loop then draws again. The fixed seed repeats the same pieces in
      // each run.
      const size_t piece = std::min<size_t>(size - done, random() % 300);
      crc.Update(bytes.data() + done, piece);
      done += piece;
    }
    EXPECT_EQ(crc.Value(), expected) << size;
  }
}

TEST(HeaderSeal, StatusComparesComputedAndStoredValues) {
  EXPECT_EQ(SealStatus(5, 5), csValid);
  // Equality is tested before a stored zero is taken as a missing seal, so a header whose checksum
  // really is 0 counts as valid.
  EXPECT_EQ(SealStatus(0, 0), csValid);
  EXPECT_EQ(SealStatus(5, 0), csMissing);
  EXPECT_EQ(SealStatus(5, 6), csInvalid);
}

TEST(HeaderSeal, SealingAFileMakesItValidUntilAByteChanges) {
  test::TTempFolder folder;
  const std::string path = folder.File("file.wjf");
  std::vector<uint8_t> bytes = SampleHeader();
  // Four zero bytes at the end are the unsealed state; other bytes there would be compared as a
  // seal and give csInvalid.
  std::fill(bytes.end() - 4, bytes.end(), 0);
  bytes.insert(bytes.end(), {9, 9, 9, 9});  // records after the header are not covered
  test::WriteBytes(path, bytes);
  const int64_t headerSize = 200;

  EXPECT_EQ(CheckHeaderSeal(path, headerSize), csMissing);
  std::string error;
  ASSERT_TRUE(SealHeader(path, headerSize, &error)) << error;
  EXPECT_EQ(CheckHeaderSeal(path, headerSize), csValid);

  struct Change {
    size_t Offset;
    TCRCStatus Expected;
  } changes[] = {{0, csValid}, {1, csValid}, {203, csValid}, {2, csInvalid}, {195, csInvalid}};
  for (const Change& c : changes) {
    std::vector<uint8_t> changed = test::ReadBytes(path);
    changed[c.Offset] ^= 0x10;
    const std::string other = folder.File("changed.wjf");
    test::WriteBytes(other, changed);
    EXPECT_EQ(CheckHeaderSeal(other, headerSize), c.Expected) << c.Offset;
  }
}

TEST(HeaderSeal, FilesTooShortOrMissingAreUnknown) {
  test::TTempFolder folder;
  const std::string path = folder.File("short.wjf");
  test::WriteBytes(path, std::vector<uint8_t>(50, 1));
  std::string error;
  EXPECT_EQ(CheckHeaderSeal(path, 100, &error), csUnknown);
  EXPECT_FALSE(error.empty());
  // A header size of zero or below is answered like a short file.
  EXPECT_EQ(CheckHeaderSeal(path, 0), csUnknown);
  EXPECT_EQ(CheckHeaderSeal(path, -1), csUnknown);
  EXPECT_FALSE(SealHeader(path, 100, &error));
  EXPECT_EQ(CheckHeaderSeal(folder.File("missing.wjf"), 100, &error), csUnknown);
}

}  // namespace
}  // namespace vsk
