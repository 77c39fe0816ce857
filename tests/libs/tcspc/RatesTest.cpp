// Count rates, the warning rules and the status flags.

#include <cstring>
#include <vector>

#include "tests/libs/tcspc/SimFixture.h"

namespace zvtest {
namespace {

class ZvRates : public SimTest {
 protected:
  int Warnings() {
    int sync = 0, rates[64] = {}, w = 0;
    EXPECT_EQ(ZV_GetAllCountRates(0, &sync, rates), 0);
    EXPECT_EQ(ZV_GetWarnings(0, &w), 0);
    return w;
  }
};

TEST_F(ZvRates, RatesAreCountsTimesTenAndZeroWhenDisabled) {
  S.Set(0, "ch2_rate", "5000");
  Init(2);
  int sync = 0, rates[4] = {}, rate = 0;
  ASSERT_EQ(ZV_GetAllCountRates(0, &sync, rates), 0);
  EXPECT_EQ(sync, 40000000);
  EXPECT_EQ(rates[2], 5000);
  EXPECT_EQ(ZV_GetCountRate(0, -1, nullptr), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_GetCountRate(0, 4, &rate), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_GetCountRate(0, 0, nullptr), ZV_ERROR_INVALID_ARGUMENT_3);
  ASSERT_EQ(ZV_SetSyncChannelEnable(0, 0), 0);
  ASSERT_EQ(ZV_GetAllCountRates(0, &sync, rates), 0);
  EXPECT_EQ(sync, 0);
  ASSERT_EQ(ZV_GetSyncRate(0, &sync), 0);
  EXPECT_EQ(sync, 0);
  S.Fault(0, "read", 0x80, 0, 1);
  EXPECT_EQ(ZV_GetAllCountRates(0, &sync, rates), ZV_ERROR_USB_VCMD_FAIL);

  double period = -1;
  ASSERT_EQ(ZV_GetSyncPeriod(0, &period), 0);
  EXPECT_NEAR(period, 25e-9, 1e-12);
  // The unit measures the divided sync; the period reported is that of the sync itself.
  ASSERT_EQ(ZV_SetSyncDiv(0, 16), 0);
  ASSERT_EQ(ZV_GetSyncPeriod(0, &period), 0);
  EXPECT_NEAR(period, 25e-9, 1e-12);
  S.SetRegister(0, 0x34, 0);
  ASSERT_EQ(ZV_GetSyncPeriod(0, &period), 0);
  EXPECT_EQ(period, 0.0);
}

TEST_F(ZvRates, FilteredRatesNeedFiltersAndTimeTagging) {
  Init(0);
  int sync = 0, rates[4] = {};
  EXPECT_EQ(ZV_GetRowFilteredRates(0, &sync, rates), ZV_ERROR_INVALID_MODE);
  ASSERT_EQ(ZV_Initialize(0, 3, 0), 0);
  ASSERT_EQ(ZV_GetRowFilteredRates(0, &sync, rates), 0);
  EXPECT_EQ(rates[0], 50000);
  ASSERT_EQ(ZV_GetMainFilteredRates(0, &sync, rates), 0);
  EXPECT_EQ(rates[0], 25000);
  ZV_CloseDevice(0);
  S.Set(0, "gateware", "1.2");
  Init(3);
  EXPECT_EQ(ZV_GetMainFilteredRates(0, &sync, rates), ZV_ERROR_INVALID_OPTION);
}

// The warning rules: unit settings and rates, and the bits they raise.
TEST_F(ZvRates, WarningRules) {
  const struct {
    const char* Name;
    int Mode;
    const char* SyncRate;
    const char* ChannelRate;
    int Divider;
    const char* MaxPacket;
    int Expected;
  } cases[] = {
      {"quiet histogramming", 0, "40000000", "100000", 1, "1024", 0},
      {"no sync, no input, USB 2", 0, "0", "0", 1, "512", 0x0001 | 0x0010 | 0x4000},
      {"very low sync", 0, "50", "0", 1, "1024", 0x0002 | 0x0010 | 0x0400},
      {"T3 at 80 MHz", 3, "80000000", "100000", 1, "1024", 0x0004 | 0x1000},
      {"T3 at 80 MHz, divider 8", 3, "80000000", "100000", 8, "1024", 0},
      {"T2 divider 2", 2, "40000000", "100000", 2, "1024", 0x0200},
      {"ratio over 5 percent", 0, "1000000", "60000", 1, "1024", 0x0100 | 0x0400},
      {"ratio in T2", 2, "1000000", "60000", 1, "1024", 0},
      {"T3 input too high", 3, "40000000", "30000000", 1, "1024", 0x0040 | 0x0100},
      {"T2 input too high at USB 2", 2, "40000000", "3000000", 1, "512", 0x0040 | 0x4000},
      {"histogramming divider 2", 0, "40000000", "100000", 2, "1024", 0x0200},
  };
  for (const auto& c : cases) {
    ZV_CloseDevice(0);
    S.Set(0, "sync_rate", c.SyncRate);
    S.Set(0, "channel_rate", c.ChannelRate);
    S.Set(0, "max_packet", c.MaxPacket);
    Init(c.Mode);
    ASSERT_EQ(ZV_SetSyncDiv(0, c.Divider), 0);
    EXPECT_EQ(Warnings(), c.Expected) << c.Name;
    int again = -1;
    ASSERT_EQ(ZV_GetWarnings(0, &again), 0);
    EXPECT_EQ(again, 0) << c.Name;  // reading cleared them
  }
}

TEST_F(ZvRates, TimeSpanAndOffsetWarnings) {
  S.Set(0, "sync_rate", "1000");  // 1 ms period: longer than 65536 bins of 5 ps
  S.Set(0, "channel_rate", "10");
  Init(0);
  EXPECT_EQ(Warnings(), 0x0400);
  ZV_CloseDevice(0);
  S.Set(0, "sync_rate", "40000000");
  Init(0);
  ASSERT_EQ(ZV_SetOffset(0, 10), 0);
  EXPECT_EQ(Warnings(), 0x0800);
}

TEST_F(ZvRates, WarningTextsInTheirOrder) {
  Init(0);
  std::vector<char> text(kZvDebugInfoBytes, 'x');
  ASSERT_EQ(ZV_GetWarningsText(0, text.data(), 0), 0);
  EXPECT_EQ(text[0], 'x');  // nothing written
  ASSERT_EQ(ZV_GetWarningsText(0, text.data(), 0x0400 | 0x1000 | 0x0100), 0);
  std::string s = text.data();
  size_t ratio = s.find("WARNING_INPT_RATE_RATIO"), small = s.find("WARNING_DIVIDER_TOO_SMALL"),
         span = s.find("WARNING_TIME_SPAN_TOO_SMALL");
  ASSERT_NE(span, std::string::npos);
  EXPECT_LT(ratio, small);
  EXPECT_LT(small, span);
  EXPECT_NE(s.find("over 5% \n"), std::string::npos);
  EXPECT_EQ(ZV_GetWarningsText(0, text.data(), -1), ZV_ERROR_INVALID_ARGUMENT_3);
  EXPECT_EQ(ZV_GetWarningsText(0, nullptr, 1), ZV_ERROR_INVALID_ARGUMENT_2);
}

TEST_F(ZvRates, FlagsFromStatusAndErrorWords) {
  const struct {
    const char* Name;
    int RefSource;
    const char* Status;
    const char* Error;
    const char* Locked;
    int Expected;
  } cases[] = {
      {"nothing", 0, "0", "0", "1", 0},
      {"status bit 8", 0, "0x100", "0", "1", 0x0001},
      {"FiFo full and sync lost", 0, "0", "0x0A", "1", 0x0002 | 0x0004},
      {"system error", 0, "0", "0x01", "1", 0x0010},
      {"reference unlocked", 2, "0", "0", "0", 0x0008},
      {"reference unlocked, internal clock", 0, "0", "0", "0", 0},
      {"error bit 15", 0, "0", "0x8000", "1", 0x0008},
      // With an external reference the flag "reference lost" joins what the unit reports,
      // instead of hiding a system error or a full FiFo.
      {"external reference, system error", 2, "0", "0x01", "1", 0x0008 | 0x0010},
      {"external reference, FiFo full", 7, "0", "0x02", "1", 0x0008 | 0x0002},
  };
  ASSERT_EQ(Open(), 0);
  for (const auto& c : cases) {
    S.Set(0, "status_bits", c.Status);
    S.Set(0, "error_reg", c.Error);
    S.Set(0, "ref_locked", c.Locked);
    ASSERT_EQ(ZV_Initialize(0, 2, c.RefSource), 0) << c.Name;
    int flags = -1;
    ASSERT_EQ(ZV_GetFlags(0, &flags), 0) << c.Name;
    EXPECT_EQ(flags, c.Expected) << c.Name;
  }
}

TEST_F(ZvRates, DroppedCountsRaiseFlagAndWarning) {
  Init(3);
  S.Set(0, "status_bits", "0x200");
  int flags = 0, warnings = 0;
  ASSERT_EQ(ZV_GetFlags(0, &flags), 0);
  EXPECT_EQ(flags, 0x0040);
  ASSERT_EQ(ZV_GetWarnings(0, &warnings), 0);
  EXPECT_EQ(warnings, 0x2000);
  S.Fault(0, "read", 0x00, 0, 1);
  EXPECT_EQ(ZV_GetFlags(0, &flags), ZV_ERROR_USB_VCMD_FAIL);
  EXPECT_EQ(flags, 0);
  S.Set(0, "error_reg", "0x10");
  S.Fault(0, "read", 0x0C, 0, 1);
  EXPECT_EQ(ZV_GetFlags(0, &flags), ZV_ERROR_USB_VCMD_FAIL);
}

}  // namespace
}  // namespace zvtest
