// The accumulated image of summed runs against a plain accumulation: the words each pixel got, in
// order, written in the shorter form, with counts per channel and bin saturating at 65,535.

#include "engine/SmartImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/SDVRRecord.h"

namespace vsk {
namespace {

// What the file must hold: every word of a pixel in order, and its channels. A pixel that once
// had more words than fit its histogram stays counted, even when channels that came later would
// make the photon form the shorter again.
struct TPlainImage {
  int32_t PixX, PixY, Bins;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint16_t>> Words;
  std::map<std::pair<int32_t, int32_t>, bool> Counted;

  std::vector<uint16_t> Line(int32_t y) const {
    std::vector<uint16_t> out;
    for (int32_t x = 0; x < PixX; ++x) {
      const auto it = Words.find({x, y});
      if (it == Words.end() || it->second.empty()) continue;
      std::map<uint32_t, std::vector<uint32_t>> counts;
      for (uint16_t w : it->second) {
        auto& c = counts[w & 0xFF];
        c.resize(static_cast<size_t>(Bins));
        if (((w >> 8) & 0x7F) < static_cast<uint32_t>(Bins)) ++c[(w >> 8) & 0x7F];
      }
      const auto n = static_cast<int64_t>(counts.size());
      if (!Counted.at({x, y})) {
        out.insert(out.end(), {TSDVRRecord::SpecialWord(false, static_cast<uint32_t>(x)), 0, 0});
        out.insert(out.end(), it->second.begin(), it->second.end());
        continue;
      }
      out.insert(out.end(), {TSDVRRecord::SpecialWord(true, static_cast<uint32_t>(x)), 0, 0,
                             static_cast<uint16_t>(n)});
      for (const auto& [channel, bins] : counts) {
        out.push_back(static_cast<uint16_t>(channel));
        for (uint32_t c : bins) out.push_back(static_cast<uint16_t>(std::min<uint32_t>(c, 0xFFFF)));
      }
    }
    out.push_back(kSDVREndOfLine);
    return out;
  }
};

// Adds the same words to both images.
void AddBoth(TSmartImage& image, TPlainImage& plain, int32_t x, int32_t y, const std::vector<uint16_t>& words) {
  TChannelBits channels;
  for (uint16_t w : words) channels.Add(w & 0xFF);
  image.Add(x, y, words.data(), static_cast<int32_t>(words.size()), channels);
  auto& to = plain.Words[{x, y}];
  to.insert(to.end(), words.begin(), words.end());
  TChannelBits all;
  for (uint16_t w : to) all.Add(w & 0xFF);
  bool& counted = plain.Counted[{x, y}];
  counted = counted || 2 * static_cast<int64_t>(to.size()) > int64_t{plain.Bins} * all.Count();
}

std::vector<uint16_t> Same(size_t n, uint32_t bin, uint32_t channel) {
  return std::vector<uint16_t>(n, TSDVRRecord::PhotonWord(bin, channel));
}

TEST(SmartImage, EachPixelEndsInTheShorterFormOfItsWords) {
  struct TCase {
    const char* name;
    int32_t bins;
    std::vector<std::vector<uint16_t>> adds;  // to pixel (1, 0), one after the other
  };
  auto mixed = [](size_t n, uint32_t channels) {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < n; ++i)
      w.push_back(TSDVRRecord::PhotonWord(static_cast<uint32_t>(i * 7 % 128), static_cast<uint32_t>(i % channels)));
    return w;
  };
  const std::vector<TCase> cases = {
      // Blocks of 62 words: 60 and 50 end in two blocks, in order.
      {"words across blocks", 128, {mixed(60, 2), mixed(50, 2)}},
      // A few words at a time over four blocks, in the photon form to its limit (256 words of 4
      // channels in 128 bins), then one more that makes it counted from all its blocks.
      {"words a few at a time over four blocks", 128,
       [&] {
         std::vector<std::vector<uint16_t>> adds;
         for (size_t n = 0; n < 256; n += 7) adds.push_back(mixed(std::min<size_t>(7, 256 - n), 4));
         return adds;
       }()},
      {"counted from four blocks", 128,
       [&] {
         std::vector<std::vector<uint16_t>> adds;
         for (size_t n = 0; n < 257; n += 7) adds.push_back(mixed(std::min<size_t>(7, 257 - n), 4));
         return adds;
       }()},
      {"64 photons of one channel stay words", 128, {mixed(40, 1), mixed(24, 1)}},
      {"65 photons of one channel are counted", 128, {mixed(40, 1), mixed(25, 1)}},
      {"counted in one add", 8, {mixed(300, 3)}},
      // A channel that comes after the pixel was counted gets its row then.
      {"a new channel after counting", 4, {mixed(9, 1), Same(5, 2, 7), Same(3, 3, 1)}},
      {"counted stays counted as channels come", 4, {Same(3, 0, 0), Same(1, 1, 1), Same(1, 1, 2), Same(1, 1, 3)}},
      {"300 in one bin carry into a second byte", 128, {Same(255, 5, 0), Same(1, 5, 0), Same(44, 5, 0), Same(3, 6, 0)}},
      {"70,000 in one bin stay at 65,535", 128, {Same(255, 1, 3), Same(69745, 1, 3), Same(2, 0, 3)}},
      // Bins beyond the file's are not counted, but the photons were the pixel's.
      {"bins beyond the file's", 4, {Same(20, 9, 0), Same(3, 1, 0)}},
  };
  for (const TCase& c : cases) {
    TSmartImage image(3, 2, c.bins);
    TPlainImage plain{3, 2, c.bins, {}, {}};
    for (const auto& words : c.adds) AddBoth(image, plain, 1, 0, words);
    std::vector<uint16_t> line;
    image.LineWords(0, line);
    EXPECT_EQ(line, plain.Line(0)) << c.name;
    image.LineWords(1, line);
    EXPECT_EQ(line, std::vector<uint16_t>{kSDVREndOfLine}) << c.name;
  }
}

TEST(SmartImage, ManyChannelsOfABandKeepTheirOwnRows) {
  // Channels come to the band in an order of their own, so that rows lie past the four a pixel's
  // record holds, and pixels of one band have rows of channels they never saw.
  TSmartImage image(6, 20, 16);
  TPlainImage plain{6, 20, 16, {}, {}};
  uint64_t seed = 5;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int32_t round = 0; round < 60; ++round)
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        std::vector<uint16_t> words;
        const auto n = static_cast<size_t>(next() % 4);
        // Pixel x sees channels up to 2x + 1 of 0 .. 11, the later ones only from round 20 on.
        const uint32_t channels = round < 20 ? 1 : static_cast<uint32_t>(2 * x + 2);
        for (size_t i = 0; i < n; ++i)
          words.push_back(TSDVRRecord::PhotonWord(static_cast<uint32_t>(next() % 16),
                                                  static_cast<uint32_t>((11 - next() % channels) % 256)));
        if (!words.empty()) AddBoth(image, plain, x, y, words);
      }
  std::vector<uint16_t> line;
  for (int32_t y = 0; y < 20; ++y) {
    image.LineWords(y, line);
    const std::vector<uint16_t> expected = plain.Line(y);
    const auto diff = std::mismatch(line.begin(), line.end(), expected.begin(), expected.end());
    EXPECT_EQ(line, expected) << y << " first difference at word " << (diff.first - line.begin());
  }
}

TEST(SmartImage, CountsTakeTheRoomOfTheWordsTheyReplace) {
  // A band of 16 lines of 512 pixels of 4 channels, 128 bins, brought past the photon form: each
  // pixel's counts (four rows of 128 bytes) fit in the blocks its 257 words took (five), so the
  // image holds little more than five units a pixel, not words and counts side by side.
  TSmartImage image(512, 16, 128);
  std::vector<uint16_t> words(4);
  TChannelBits channels;
  for (uint32_t c = 0; c < 4; ++c) channels.Add(c);
  for (int32_t round = 0; round < 80; ++round)
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 512; ++x) {
        for (uint32_t i = 0; i < 4; ++i)
          words[i] = TSDVRRecord::PhotonWord(static_cast<uint32_t>(round + x + i) % 128, i);
        image.Add(x, y, words.data(), 4, channels);
      }
  const size_t pixels = 512 * 16;
  EXPECT_LE(image.UnitBytes(), pixels * 5 * 128 + (size_t{512} << 10));
  std::vector<uint16_t> line;
  image.LineWords(3, line);
  // Every pixel in the histogram form: 4 words of head, 4 channels of 1 + 128 words, the end word.
  EXPECT_EQ(line.size(), 512 * (4 + 4 * 129) + 1u);
  image.ReleaseBand(0);
  EXPECT_EQ(image.UnitBytes(), 0u);
  image.LineWords(3, line);
  EXPECT_EQ(line, std::vector<uint16_t>{kSDVREndOfLine});
}

}  // namespace
}  // namespace vsk
