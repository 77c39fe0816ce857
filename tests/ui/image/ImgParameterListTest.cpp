// The values under the mouse: one entry per layer, pixels outside the layer ignored.
#include "ui/image/ImgParameterList.h"

#include <gtest/gtest.h>

#include "tests/ui/image/LayerFixtures.h"

namespace vsk {
namespace {

TEST(ImgParameterList, ListsEachLayerOnceWithItsValueInItsOrderOfMagnitude) {
  TImageLayer tau, counts;
  test::FillConstant(tau, 4, 3, 2.5e-9f);
  tau.SetName("Tau");
  tau.SetDataUnit("s");
  tau.SetOoM(1e-9f);
  test::FillRamp(counts, 4, 3);
  counts.SetName("Counts");
  TImgParameterList list;
  list.Add(&tau, 3, 2);
  list.Add(&tau, 0, 0);  // already listed
  // Outside the layer: the column at its width, the row at its height, negatives.
  for (const auto& [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}}) list.Add(&counts, x, y);
  list.Add(nullptr, 0, 0);
  ASSERT_EQ(list.NumParameters(), 1);
  EXPECT_EQ(list.GetNamesUnits(0), "Tau[s]");
  EXPECT_EQ(list.GetValueDisplay(0), "2.50");
  EXPECT_FLOAT_EQ(static_cast<float>(list.GetOOM(0)), 1e-9f);
  list.Add(&counts, 1, 2);
  ASSERT_EQ(list.NumParameters(), 2);
  EXPECT_EQ(list.GetValues(1), 1 * 3 + 2 + 1);
  EXPECT_EQ(list.GetNamesUnits(1), "Counts[]");
  EXPECT_EQ(list.GetLayer(1), &counts);
  EXPECT_THROW(list.GetValues(2), std::out_of_range);
  EXPECT_THROW(list.GetValues(-1), std::out_of_range);
  list.SetNumParameters(1);
  EXPECT_EQ(list.GetNamesUnits(0), "Tau[s]");
  list.SetNumParameters(0);
  list.Add(&tau, 0, 0);
  EXPECT_EQ(list.NumParameters(), 1);
}

}  // namespace
}  // namespace vsk
