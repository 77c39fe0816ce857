// The clock list and the library version check, tested directly.

#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/laser/LaserDriverClock.h"
#include "plugins/laser/Morvi2Library.h"

namespace morvi {
namespace {

// Builds a list from base clocks of 80, 40 and 20 MHz with the modes 2, 3 and 4, each divided by 1
// up to `dividers`.
TLaserDriverClockList Clocks(uint16_t dividers) {
  TLaserDriverClockList list;
  AddBaseClock(list, 2, 80e6, dividers);
  AddBaseClock(list, 3, 40e6, dividers);
  AddBaseClock(list, 4, 20e6, dividers);
  return list;
}

// The list falls in frequency, so the first entry not above the request is also the closest one
// from below. 40 MHz exists as 80/2 in mode 2 and as 40/1 in mode 3; mode 2 was added first and
// wins.
TEST(LaserDriverClock, SearchPicksTheFirstEntryNotAboveTheRequest) {
  const TLaserDriverClockList vux = Clocks(255);
  const TLaserDriverClockList vuxd = Clocks(65535);
  struct Case {
    const TLaserDriverClockList* list;
    double request;
    uint8_t mode;
    uint16_t divider;
  } cases[] = {
      // Equal frequencies: the lowest trigger mode and divider.
      {&vux, 40e6, 2, 2},
      {&vux, 20e6, 2, 4},
      {&vux, 80e6, 2, 1},
      // Above every entry: the highest base clock.
      {&vux, 1e9, 2, 1},
      // Between two entries: the next lower one (80/7 MHz lies below 13 MHz, 40/3 above).
      {&vux, 13e6, 2, 7},
      // Below every entry: the last one.
      {&vux, 1.0, 4, 255},
      {&vuxd, 1.0, 4, 65535},
      {&vuxd, -5.0, 4, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const TLaserDriverClock* clock = FindClock(*c.list, c.request);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->BaseClkIdx, c.mode);
    EXPECT_EQ(clock->Divider, c.divider);
  }
  // An empty list has no last entry to fall back on, so the result is null.
  EXPECT_EQ(FindClock({}, 1e6), nullptr);
}

TEST(LaserDriverClock, ListHoldsEveryDividerOfEveryBaseClock) {
  const TLaserDriverClockList list = Clocks(65535);
  // The full count shows that equal frequencies are not merged: 80/2 and 40/1 both stay in the
  // list.
  ASSERT_EQ(list.size(), 3u * 65535u);
  EXPECT_DOUBLE_EQ(list.front().MainClock, 80e6);
  EXPECT_DOUBLE_EQ(list.back().MainClock, 20e6 / 65535);
  // Merged in order: the same list as sorting every entry.
  TLaserDriverClockList sorted = list;
  std::sort(sorted.begin(), sorted.end(), [](const TLaserDriverClock& a, const TLaserDriverClock& b) {
    return TLaserDriverClockListComparer(0).Compare(a, b) < 0;
  });
  // ASSERT ends the test at the first difference; EXPECT could report up to 196605 of them.
  for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].Index, sorted[i].Index) << i;
  // 80 MHz / 3 is not a whole number of hertz, 80 MHz / 5 is.
  const auto find = [&](uint8_t mode, uint16_t divider) {
    // The result is dereferenced without a check, so ask only for modes 2 to 4 and dividers from 1
    // up.
    return *std::find_if(list.begin(), list.end(), [&](const TLaserDriverClock& c) {
      return c.BaseClkIdx == mode && c.Divider == divider;
    });
  };
  EXPECT_FALSE(find(2, 3).IsInteger);
  EXPECT_TRUE(find(2, 5).IsInteger);
  // Indices count from 0 in the order of adding: mode 2 takes 0 to 65534, so the first entry of
  // mode 3 gets 65535.
  EXPECT_EQ(find(3, 1).Index, 65535);
}

TEST(LaserDriverClock, ComparerOrdersByFallingFrequencyThenIndex) {
  TLaserDriverClockListComparer comparer;
  const TLaserDriverClock high{2000.0, true, 2, 1, 5}, low{1000.4, false, 2, 2, 1},
      close{2000.2, false, 3, 1, 9};
  // The result is the second frequency minus the first in whole hertz: 1000.4 - 2000.0 = -999.6
  // gives -1000.
  EXPECT_EQ(comparer.Compare(high, low), -1000);
  EXPECT_EQ(comparer.Compare(low, high), 1000);
  EXPECT_EQ(comparer.Compare(close, high), -1);  // less than a hertz apart still orders by frequency
  TLaserDriverClock twin = high;
  twin.Index = 7;
  // With equal frequencies the index decides, so only an entry compared with itself gives 0.
  EXPECT_EQ(comparer.Compare(high, twin), -1);
  EXPECT_EQ(comparer.Compare(twin, high), 1);
  EXPECT_EQ(comparer.Compare(high, high), 0);
  // The quick ordering that sorting uses agrees with Compare.
  for (const auto& [a, b] :
       {std::pair{high, low}, {low, high}, {close, high}, {high, twin}, {twin, high}, {high, high}})
    EXPECT_EQ(comparer(a, b), comparer.Compare(a, b) < 0);
  comparer.SetMode(5);
  // After a request for mode 5 the comparer reports mode 0, the falling order.
  EXPECT_EQ(comparer.Mode(), 0);
  comparer.SetMode(1);
  // Mode 1 turns the order of frequencies round: the pair that gave -1000 above now gives 1000.
  EXPECT_EQ(comparer.Compare(high, low), 1000);
  for (const auto& [a, b] : {std::pair{high, low}, {low, high}, {high, twin}, {high, high}})
    EXPECT_EQ(comparer(a, b), comparer.Compare(a, b) < 0);
}

// 40 MHz / 2 = 20 MHz lies above a request of 15 MHz, so the divider is 3. The largest divider
// caps the result: for 1 Hz it stays at 255, although the clock is then far above the request.
// 13333333 Hz still gives 3, although 40 MHz / 3 is a third of a hertz higher.
TEST(LaserDriverClock, ExternalDividerIsTheSmallestNotAboveTheRequest) {
  struct Case {
    double external, request;
    uint16_t maxDivider, divider;
  } cases[] = {
      {40e6, 15e6, 65535, 3}, {40e6, 40e6, 65535, 1}, {40e6, 50e6, 65535, 1},
      {40e6, 20e6, 255, 2},   {40e6, 1.0, 255, 255},  {40e6, 13333333.0, 65535, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(ExternalDivider(c.external, c.request, c.maxDivider), c.divider);
  }
  // At this size a float holds whole hertz only, so 13333333.33 becomes 13333333, the last request
  // of the table, which has to lead back to the same divider.
  EXPECT_EQ(static_cast<float>(40e6 / ExternalDivider(40e6, 15e6, 65535)), 13333333.0f);
}

TEST(LibraryVersion, ComparesNumberByNumber) {
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {
      {"1.1.32.", true},  {"1.2.32.", true},  {"1.1.32.0", true}, {"1.1.100", true},
      {"1.1.33", true},   {"1.10.0", true},   {"2.0", true},      {"1.1.40.0 (build 7)", true},
      {"1.1.31.", false}, {"1.0.40.", false}, {"1.1.4.0", false}, {"1.1", false},
      {"1.1.3", false},   {"0.9.99", false},  {"", false},        {"abc", false},
      {"v1.2.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LibraryVersionUpToDate(c.version), c.accepted) << '"' << c.version << '"';
}

}  // namespace
}  // namespace morvi
