/*
 * Checks the rules for customized measurements as plain functions, comparing results with tables
 * of inputs and expected values. The timing plan is computed from a struct of driver readings, in
 * which separate flags tell whether a value was read, so no device is needed. The other tables
 * cover line speed, default names, the cleaning of names and short display texts. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/measurement/MeasCustomizedRules.h"

namespace vsk {
namespace {

// Without a scan speed the steps grow with the bar: 0.5 µs each up to 50, then 5 µs, so 75 gives
// 25 + 25 · 5 = 150 µs. The pairs 50/51 and 75/76 sit on either side of the changes.
TEST(MeasCustomizedRules, LineSpeedTable) {
  struct Case {
    int32_t Bar;
    double ScanSpeed;
    double Seconds;
  } cases[] = {
      {0, 0, 0},        {1, 0, 0.5e-6},  {50, 0, 25e-6},    {51, 0, 30e-6},   {75, 0, 150e-6},
      {76, 0, 425e-6},  {100, 0, 1625e-6}, {10, 0.5, 1e-3}, {0, 0.5, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CustomLineScanSpeed(c.Bar, c.ScanSpeed), c.Seconds, 1e-12) << c.Bar << " on " << c.ScanSpeed;
}

TEST(MeasCustomizedRules, PIEPlanTable) {
  auto rate = [](int32_t f) {
    TLaserDriverTiming t;
    t.ModeRead = true;
    t.Mode = 1;
    t.FrequencyRead = true;
    t.Frequency = f;
    return t;
  };
  TLaserDriverTiming alex;
  alex.ModeRead = true;
  alex.Mode = 2;
  alex.PeriodRead = true;
  alex.AlexPeriod = 100;
  TLaserDriverTiming unread;  // nothing answers: mode 1 without a rate
  TLaserDriverTiming other = rate(40000000);
  other.Mode = 3;
  // The period value of 100 is still in the copy; only its flag is cleared, so the flag must
  // decide.
  TLaserDriverTiming alexNoPeriod = alex;
  alexNoPeriod.PeriodRead = false;
  struct Case {
    const char* What;
    TLaserDriverTiming Timing;
    int32_t Lasers;
    double Resolution;
    int32_t Divider;
    // Two lasers at 40 MHz share the rate, giving 20 MHz. For ALEX, 100 µs give 10000 Hz and two
    // windows even with three lasers on, and a resolution of a thousandth of the period.
    TCustomPIEPlan Want;
  } cases[] = {
      {"two lasers at 40 MHz, 25 ps", rate(40000000), 2, 25e-12, 16, {true, 2, 20000000, 0, -1}},
      {"80 MHz with divider 8", rate(80000000), 1, 25e-12, 8, {true, 1, 80000000, 0, 16}},
      {"a period of 5 bins", rate(40000000), 1, 5e-9, 16, {true, 1, 40000000, 25e-12, -1}},
      {"no laser on", rate(40000000), 0, 25e-12, 16, {true, 0, 40000000, 0, -1}},
      {"ALEX 100 µs", alex, 3, 25e-12, 16, {true, 2, 10000, 100e-9, 1}},
      {"nothing read", unread, 2, 25e-12, 1, {true, 2, 0, 0, -1}},
      {"mode 3", other, 2, 25e-12, 1, {false, 0, 0, 0, -1}},
      {"ALEX without period", alexNoPeriod, 2, 25e-12, 1, {false, 0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    const TCustomPIEPlan p = PlanCustomPIE(c.Timing, c.Lasers, c.Resolution, c.Divider);
    EXPECT_EQ(p.ModeKnown, c.Want.ModeKnown) << c.What;
    EXPECT_EQ(p.NumPIEWindows, c.Want.NumPIEWindows) << c.What;
    EXPECT_EQ(p.SyncRate, c.Want.SyncRate) << c.What;
    EXPECT_NEAR(p.RequestResolution, c.Want.RequestResolution, 1e-18) << c.What;
    EXPECT_EQ(p.SyncDivider, c.Want.SyncDivider) << c.What;
  }
}

TEST(MeasCustomizedRules, DefaultNamesPerKindAndSeries) {
  // Rows follow the enum values of the kind and columns those of the series, so reordering either
  // enum breaks the table. An empty text marks a combination without a default name.
  const std::string want[3][7] = {
      {"Point", "Pointts", "Pointmp", "Pointzs", "Point", "TubeLens", "CorrCollar"},
      {"LineScan", "LineScants", "LineScanml", "LineScanzs", "", "", ""},
      {"FLIM", "FLIMts", "", "FLIMzs", "FLIMfastz", "", ""},
  };
  for (int k = 0; k < 3; ++k)
    for (int s = 0; s < 7; ++s)
      EXPECT_EQ(CustomDefaultMeasName(static_cast<TCustomMeasKind>(k), static_cast<TCustomSeries>(s)), want[k][s])
          << k << " " << s;
}

TEST(MeasCustomizedRules, ANameFromOutsideStaysOneFolder) {
  // Separators, colons, control characters and leading dots are dropped, while inner spaces and
  // the umlaut stay. A name can end up empty, as ".." does, so callers must expect that.
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"Sample 1", "Sample 1"}, {"../../etc", "etc"}, {"a/b\\c", "abc"}, {".hidden", "hidden"},
      {"..", ""},               {"x\ty\n", "xy"},     {"C:evil", "Cevil"}, {"Zelle_ü", "Zelle_ü"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanMeasurementName(c.In), c.Out) << c.In;
}

// Zero and negative reductions give no text, and larger ones are capped at 100%. Line counts are
// grouped with thin spaces (U+2009) and still written in full at 9.9 million, but shortened to one
// decimal at 12.3 million.
TEST(MeasCustomizedRules, ReadOuts) {
  EXPECT_EQ(BurstReductionText(0), "");
  EXPECT_EQ(BurstReductionText(-3), "");
  EXPECT_EQ(BurstReductionText(42.4), "42%");
  EXPECT_EQ(BurstReductionText(250), "100%");
  EXPECT_EQ(LineCountText(1234), "1\u2009234");
  EXPECT_EQ(LineCountText(9900000), "9\u2009900\u2009000");
  EXPECT_EQ(LineCountText(12345678), "12.3M");
}

}  // namespace
}  // namespace vsk
