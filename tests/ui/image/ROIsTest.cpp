// The ROI bit-field set: masks in and out, ROIs added with gaps and across blocks, unique names,
// removal as a shift of the multi-word bit string, whole blocks installed, point tests.

#include "ui/image/ROIs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Width and height differ so that swapped axes show up, and the 80 pixels leave room for the
// highest ROI used here, 64, whose run covers pixels 64 to 68.
constexpr int32_t kW = 10, kH = 8;

// ROI r covers the run of r % 5 + 1 pixels that starts at pixel r (pixels counted row by row),
// so every ROI has a mask and a count of its own. r = -1 stands for an empty ROI.
TBoolMatrix MaskOf(int32_t r) {
  // The matrix is indexed column first, so pixel p lies at [p % 10][p / 10]. ROI 9 covers pixels 9
  // to 13, which wrap from (9, 0) to (0, 1) through (3, 1). Runs must end by pixel 79, as nothing
  // here checks the bounds. An empty ROI still gets a full-sized mask, all false.
  TBoolMatrix mask(kW, std::vector<bool>(kH, false));
  for (int32_t p = r; r >= 0 && p < r + r % 5 + 1; ++p) mask[p % kW][p / kW] = true;
  return mask;
}
int32_t CountOf(int32_t r) {
  return r < 0 ? 0 : r % 5 + 1;
}
// Both ends are included. The numbers are one above the indices: the ROI created at index 0 is
// named ROI 1.
std::vector<std::string> DefaultNames(int32_t from, int32_t to) {
  std::vector<std::string> names;
  for (int32_t n = from; n <= to; ++n) names.push_back("ROI " + std::to_string(n));
  return names;
}
// Both ends are included; `to` may be at most one below `from`, since a smaller value would turn
// into a huge size.
std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> values(static_cast<size_t>(to - from + 1));
  std::iota(values.begin(), values.end(), from);
  return values;
}
template <class T>
std::vector<T> Join(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The order of the indices matters: a high index first creates the ROIs below it as empty gaps,
// and a later call for one of those only fills its mask.
void SetROIs(TROIs& rois, const std::vector<int32_t>& indices) {
  for (int32_t r : indices) rois.SetBitField(r, MaskOf(r));
}

struct ROICase {
  const char* Name;
  std::function<void(TROIs&)> Build;
  std::vector<int32_t> Roster;  // the original ROI now at each index
  std::vector<std::string> Names;
  // Blocks of 64 ROIs each, one bit per ROI in every pixel's word.
  int32_t Blocks;
  // The present indices of the ROIs that were added by a mask of their own, in the order of
  // adding. ROIs that only fill a gap do not appear.
  std::vector<int32_t> CreationOrder;
};
void PrintTo(const ROICase& c, std::ostream* os) {
  *os << c.Name;
}

const ROICase kROICases[] = {
    {"Roi0OnEmpty", [](TROIs& s) { SetROIs(s, {0}); }, {0}, {"ROI 1"}, 1, {0}},
    {"Roi3OnEmpty", [](TROIs& s) { SetROIs(s, {3}); }, {-1, -1, -1, 3}, DefaultNames(1, 4), 1, {3}},
    {"Roi64OnEmpty",
     [](TROIs& s) { SetROIs(s, {64}); },
     Join(std::vector<int32_t>(64, -1), {64}),
     DefaultNames(1, 65),
     2,
     {64}},
    {"ExistingRoiDoesNotGrowTheSet",
     [](TROIs& s) {
       // Setting ROI 3 creates 0 to 3; ROI 1 then exists already, so it gets its mask but no entry
       // in the creation order.
       SetROIs(s, {3, 1});
     },
     {-1, 1, -1, 3},
     DefaultNames(1, 4),
     1,
     {3}},
    {"Remove1Of3",
     [](TROIs& s) {
       // ROI 2 moves down to index 1 and keeps its name, and its entry in the creation order drops
       // from 2 to 1.
       SetROIs(s, {0, 1, 2});
       s.RemoveIndex(1);
     },
     {0, 2},
     {"ROI 1", "ROI 3"},
     1,
     {0, 1}},
    {"Remove63Of65",
     [](TROIs& s) {
       // The removal leaves 64 ROIs, which fit one block, yet the second block is still expected;
       // the next case shows it gone at 63.
       SetROIs(s, Range(0, 64));
       s.RemoveIndex(63);
     },
     Join(Range(0, 62), {64}), Join(DefaultNames(1, 63), {"ROI 65"}), 2, Range(0, 63)},
    {"Remove63Of65ThenOneMore",
     [](TROIs& s) {
       SetROIs(s, Range(0, 64));
       s.RemoveIndex(63);
       s.RemoveIndex(10);
     },
     Join(Join(Range(0, 9), Range(11, 62)), {64}),
     Join(Join(DefaultNames(1, 10), DefaultNames(12, 63)), {"ROI 65"}), 1, Range(0, 62)},
    {"RemoveFirstOf64",
     [](TROIs& s) {
       // Every remaining ROI moves down one bit, so a mask left in place would show at the wrong
       // index.
       SetROIs(s, Range(0, 63));
       s.RemoveIndex(0);
     },
     Range(1, 63), DefaultNames(2, 64), 1, Range(0, 62)},
    {"RemoveUnknown",
     [](TROIs& s) {
       SetROIs(s, {0, 1});
       s.RemoveIndex(-1);
       s.RemoveIndex(2);
     },
     {0, 1},
     {"ROI 1", "ROI 2"},
     1,
     {0, 1}},
    {"RenamedRoi3",
     [](TROIs& s) {
       SetROIs(s, {0, 1});
       // Index 2 would by default be named ROI 3; as that name is now taken, the new ROI becomes
       // ROI 4.
       s.SetROIName(1, "ROI 3");
       SetROIs(s, {2});
     },
     {0, 1, 2},
     {"ROI 1", "ROI 3", "ROI 4"},
     1,
     {0, 1, 2}},
};

class ROISet : public ::testing::TestWithParam<ROICase> {};

TEST_P(ROISet, HoldsTheMasksNamesAndCountsOfItsROIs) {
  const ROICase& c = GetParam();
  TROIs rois;
  c.Build(rois);
  // Stops here on a mismatch, since the loop below uses the set's own count to index the roster
  // and names.
  ASSERT_EQ(rois.NumROIs(), static_cast<int32_t>(c.Roster.size()));
  EXPECT_EQ(rois.NumBitFields(), c.Blocks);
  for (int32_t i = 0; i < rois.NumROIs(); ++i) {
    SCOPED_TRACE("ROI " + std::to_string(i));
    const int32_t r = c.Roster[static_cast<size_t>(i)];
    const TBoolMatrix mask = MaskOf(r);
    EXPECT_EQ(rois.GetBitField(i), mask);
    EXPECT_EQ(rois.GetPoints(i), CountOf(r));
    EXPECT_EQ(rois.GetROIName(i), c.Names[static_cast<size_t>(i)]);
    // Gathers the 80 point tests into one expectation, so a wrong ROI fails once and not once per
    // pixel.
    bool pointsAgree = true;
    for (int32_t x = 0; x < kW; ++x)
      for (int32_t y = 0; y < kH; ++y) pointsAgree = pointsAgree && rois.IsInROI(i, x, y) == mask[x][y];
    EXPECT_TRUE(pointsAgree);
  }
  EXPECT_EQ(rois.RoiToBitList(), c.CreationOrder);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ROISet, ::testing::ValuesIn(kROICases),
                         [](const ::testing::TestParamInfo<ROICase>& info) { return info.param.Name; });

// Bit b of every word of a block, as a mask.
TBoolMatrix BitOfBlock(const TROIBitBlock& block, int bit) {
  TBoolMatrix mask(block.size());
  for (size_t x = 0; x < block.size(); ++x)
    for (uint64_t word : block[x]) mask[x].push_back((word >> bit & 1) != 0);
  return mask;
}

TEST(ROIBlocks, RoiLivesInBlockDiv64AtBitMod64) {
  TROIs rois;
  SetROIs(rois, {64});
  EXPECT_EQ(BitOfBlock(rois.GetBitFields(1), 0), MaskOf(64));
  // The gap ROIs 0 to 63 have a block of full size with no bit set, not an empty one.
  for (int bit = 0; bit < 64; ++bit) EXPECT_EQ(BitOfBlock(rois.GetBitFields(0), bit), MaskOf(-1)) << bit;

  // Removing ROI 63 of 65 carries ROI 64 from bit 0 of block 1 to bit 63 of block 0.
  TROIs full;
  SetROIs(full, Range(0, 64));
  full.RemoveIndex(63);
  EXPECT_EQ(BitOfBlock(full.GetBitFields(0), 63), MaskOf(64));
  // The bit that ROI 64 left must be cleared, or a ROI added there later would inherit its pixels.
  EXPECT_EQ(BitOfBlock(full.GetBitFields(1), 0), MaskOf(-1));
  EXPECT_EQ(BitOfBlock(full.GetBitFields(0), 62), MaskOf(62));

  EXPECT_TRUE(full.GetBitFields(-1).empty());
  EXPECT_TRUE(full.GetBitFields(2).empty());
}

TEST(ROIMasks, RewritingAMaskClearsTheRemovedPixelsAndRecounts) {
  TROIs rois;
  SetROIs(rois, {0, 1});
  rois.SetBitField(0, MaskOf(4));
  EXPECT_EQ(rois.GetPoints(0), 5);
  // Shrinks the mask from pixels 4 to 8 to pixel 0 alone: the five old bits must go, not just the
  // new one be set.
  rois.SetBitField(0, MaskOf(0));
  EXPECT_EQ(rois.GetBitField(0), MaskOf(0));
  EXPECT_EQ(rois.GetPoints(0), 1);
  EXPECT_EQ(rois.GetBitField(1), MaskOf(1));
  // Rewriting a mask adds no second entry to the creation order.
  EXPECT_THAT(rois.RoiToBitList(), ElementsAre(0, 1));
}

TEST(ROIMasks, UnknownROIsGiveEmptyMasksAndRaiseOnTheirCountsAndNames) {
  TROIs rois;
  EXPECT_TRUE(rois.GetBitField(0).empty());
  SetROIs(rois, {0, 1});
  EXPECT_TRUE(rois.GetBitField(-1).empty());
  EXPECT_TRUE(rois.GetBitField(2).empty());
  EXPECT_FALSE(rois.IsInROI(2, 0, 0));
  EXPECT_FALSE(rois.IsInROI(-1, 0, 0));
  EXPECT_THROW(rois.GetPoints(2), std::out_of_range);
  EXPECT_THROW(rois.GetROIName(-1), std::out_of_range);
  EXPECT_THROW(rois.SetROIName(2, "x"), std::out_of_range);
  // A negative index stores nothing.
  rois.SetBitField(-1, MaskOf(3));
  rois.SetBitFields(-1, 3, {});
  EXPECT_EQ(rois.NumROIs(), 2);
}

TEST(ROIMasks, MasksOfAnotherSizeAreCutToTheBlocks) {
  TROIs rois;
  SetROIs(rois, {0});
  // Larger than the image, with a short second column: the rest of that column counts as false.
  TBoolMatrix big(kW + 2, std::vector<bool>(kH + 1, true));
  big[1].resize(2);
  rois.SetBitField(0, big);
  // Of the 80 pixels only the six missing from column 1 are false, which gives 74; the surplus
  // columns and row do not count.
  EXPECT_EQ(rois.GetPoints(0), kW * kH - (kH - 2));
  const TBoolMatrix mask = rois.GetBitField(0);
  ASSERT_EQ(mask.size(), static_cast<size_t>(kW));
  EXPECT_EQ(mask[1], (std::vector<bool>{true, true, false, false, false, false, false, false}));
  EXPECT_FALSE(rois.IsInROI(0, kW, 0));
  EXPECT_FALSE(rois.IsInROI(0, 0, kH));
  EXPECT_FALSE(rois.IsInROI(0, -1, 0));
  EXPECT_FALSE(rois.IsInROI(0, 1e300, 0));

  // A new ROI sizes every block as its mask, keeping the words that fit.
  rois.SetBitField(1, TBoolMatrix(2, std::vector<bool>(2, true)));
  EXPECT_EQ(rois.GetBitField(0), (TBoolMatrix{{true, true}, {true, true}}));
  // An empty mask empties the blocks.
  rois.SetBitField(2, {});
  EXPECT_TRUE(rois.GetBitField(0).empty());
  EXPECT_EQ(rois.GetPoints(2), 0);
}

TEST(ROIPoints, PointsRoundHalvesToEven) {
  TROIs rois;
  TBoolMatrix mask(4, std::vector<bool>(3, false));
  mask[2][1] = true;
  rois.SetBitField(0, mask);
  // With halves rounded to even, x = 2.5 becomes 2 and hits the pixel (2, 1), while y = 0.5
  // becomes 0 and misses it; rounding halves up would reverse both results. x = 3.5 becomes 4,
  // past the last column, and NaN lies in no ROI.
  struct Case {
    double X, Y;
    bool In;
  } cases[] = {{2, 1, true},    {2.5, 1, true},    {1.5, 0.5, false}, {1.6, 1.49, true},
               {3.5, 1, false}, {2.4, 1.5, false}, {2, 2.5, false},   {std::nan(""), 1, false}};
  for (const Case& c : cases) EXPECT_EQ(rois.IsInROI(0, c.X, c.Y), c.In) << c.X << ", " << c.Y;
}

TEST(ROIImageSize, ResizingKeepsTheWordsThatFit) {
  TROIs rois;
  // A size alone already creates a block, before there is any ROI.
  rois.SetImageSize(3, 2);
  ASSERT_EQ(rois.NumBitFields(), 1);
  EXPECT_EQ(rois.GetBitFields(0), (TROIBitBlock{{0, 0}, {0, 0}, {0, 0}}));
  rois.SetBitField(0, {{true, false}, {false, true}, {true, true}});
  // Column 2 is dropped and a third row of zeros is added; the words of the other pixels stay at
  // their x and y.
  rois.SetImageSize(2, 3);
  EXPECT_EQ(rois.GetBitField(0), (TBoolMatrix{{true, false, false}, {false, true, false}}));
  // A negative width leaves the block in place but without columns.
  rois.SetImageSize(-1, 5);
  EXPECT_TRUE(rois.GetBitFields(0).empty());
}

TEST(ROIBlocks, InstalledBlocksAddNamedROIsWithoutCounts) {
  TROIs rois;
  rois.SetImageSize(kW, kH);
  TROIBitBlock block(kW, std::vector<uint64_t>(kH, 0));
  for (int32_t r : {0, 1})
    for (int32_t x = 0; x < kW; ++x)
      for (int32_t y = 0; y < kH; ++y)
        if (MaskOf(r)[x][y]) block[x][y] |= uint64_t{1} << r;
  rois.SetBitFields(0, 2, block);
  EXPECT_EQ(rois.NumROIs(), 2);
  EXPECT_EQ(rois.GetBitFields(0), block);
  EXPECT_EQ(rois.GetBitField(1), MaskOf(1));
  EXPECT_EQ(rois.NameROI(1), "ROI 2");
  // ROI 1 covers two pixels, but installing a block does not count them.
  EXPECT_EQ(rois.GetPoints(1), 0);
  EXPECT_TRUE(rois.RoiToBitList().empty());

  // A block beyond the others adds blocks of its size.
  rois.SetBitFields(2, 1, TROIBitBlock(2, std::vector<uint64_t>(3, 1)));
  EXPECT_EQ(rois.NumBitFields(), 3);
  EXPECT_EQ(rois.GetBitFields(1), TROIBitBlock(2, std::vector<uint64_t>(3, 0)));
  // The second argument is the number of ROIs added, so the set grows from 2 to 3 even though the
  // block went in at position 2.
  EXPECT_EQ(rois.NumROIs(), 3);
  EXPECT_EQ(rois.GetROIName(2), "ROI 3");
}

TEST(ROIFitter, KeepsTheTimeAxisBinsAndResolution) {
  TROIs rois;
  rois.InitializeROIFitter({0.5f, 1.5f, 2.5f}, {1, 1, 2}, 2.5e-11);
  EXPECT_THAT(rois.FitterBasics().xAxis, ElementsAre(0.5f, 1.5f, 2.5f));
  EXPECT_THAT(rois.FitterBasics().Binning, ElementsAre(1, 1, 2));
  EXPECT_EQ(rois.FitterBasics().Resolution, 2.5e-11);
  // Only as many axis values as bin widths.
  rois.InitializeROIFitter({0.5f, 1.5f, 2.5f}, {4}, 1e-10);
  // The axis keeps its length of three; the values without a bin width become 0.
  EXPECT_THAT(rois.FitterBasics().xAxis, ElementsAre(0.5f, 0, 0));
  EXPECT_THAT(rois.FitterBasics().Binning, ElementsAre(4));
}

TEST(ROINames, UniqueNamesSkipEveryNameTakenBefore) {
  TROIs rois;
  SetROIs(rois, {0, 1, 2});
  rois.SetROIName(0, "ROI 5");
  rois.SetROIName(1, "ROI 4");
  rois.SetROIName(2, "roi 6");
  // Index 3 tries ROI 4 (taken), ROI 5 (taken), then ROI 6 (names differ in case).
  EXPECT_EQ(rois.GetUniqueName(3), "ROI 6");
  // The search starts at the index plus one, and ROI 2 is free again since index 1 was renamed to
  // ROI 4.
  EXPECT_EQ(rois.GetUniqueName(1), "ROI 2");
}

}  // namespace
}  // namespace vsk
