// The order of a frame's user settings under each sort, and their tips.
#include <gtest/gtest.h>

#include "ui/measurement/UserSettingOrder.h"

namespace vsk {
namespace {

TEST(UserSettingOrder, EachSortOrdersTheSameSettings) {
  // Created on days 10, 30, 20 and 30; only "Beta" was used since (day 40).
  const std::vector<TUserSettingKey> keys = {
      {"Gamma", 10, 0}, {"alpha", 30, 0}, {"Beta", 20, 40}, {"ALPHA", 30, 0}};
  struct TCase {
    TUserSettingSort Sort;
    std::vector<size_t> Order;
  };
  for (const TCase& c : {TCase{ussName, {1, 3, 2, 0}},  // case-blind, equal names keep their order
                         TCase{ussTime, {1, 3, 2, 0}}, TCase{ussLastUsed, {2, 1, 3, 0}}})
    EXPECT_EQ(UserSettingOrder(c.Sort, keys), c.Order) << c.Sort;
  // Two never-used settings: by creation, newest first.
  EXPECT_TRUE(UserSettingComesFirst(ussLastUsed, {"old", 1, 0}, {"older", 0.5, 0}));
  EXPECT_FALSE(UserSettingComesFirst(ussLastUsed, {"older", 0.5, 0}, {"old", 1, 0}));
}

TEST(UserSettingOrder, TheTipShowsACommentOnlyWhenItIsNotBlank) {
  EXPECT_EQ(UserSettingInfoTip("S", " \t "), "Setting: \"S\"");
  EXPECT_EQ(UserSettingInfoTip("S", "cells"), "Setting: \"S\"\r\nComment: \r\ncells");
}

}  // namespace
}  // namespace vsk
