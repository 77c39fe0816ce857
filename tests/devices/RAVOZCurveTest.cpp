/*
 * Checks the scanner drive curves from the bottom up: first the normalized profile tables and
 * their interpolation, then the sample arrays and trigger ticks that MakeScanArray derives from
 * them, then the text dumps of those arrays. Program fills the settings of a plain scan and Stack
 * builds a complete stack on top of it, so the expected volts and sample counts below all follow
 * from these two helpers. Curve tests work on a TScanPrg of their own, while the log output is
 * registered globally and has to be taken back by the test that sets it. The dump tests write into
 * temporary folders and read the files back byte by byte.
 */
#include "devices/RAVOZCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/platform/TempFolder.h"

namespace vsk::ni {
namespace {

// Rounding to 8 decimals costs up to 0.5e-8 per entry, so a comparison that combines two entries
// can be off by 1e-8; the tolerance sits just above that.
constexpr double kStored = 1.5e-8;  // the tables hold 8 decimals

TEST(ScanProfiles, HoldTheirTellingRowsAndSymmetries) {
  const auto& mono = MonoScanProfile();
  // Entry 116 is the start of the scan width (0) and entry 616 its end (1), so 500 of the 1000
  // entries carry the line. The values below 0 and above 1 are the overshoot in which the axis
  // turns round.
  const std::pair<int, double> rows[] = {
      {0, -0.19061619},  {5, -0.18975891},  {10, -0.18742652}, {15, -0.18374820}, {20, -0.17885683},
      {25, -0.17288730}, {30, -0.16597504}, {35, -0.15825449}, {40, -0.14985754}, {45, -0.14091224},
      {50, -0.13154135}, {55, -0.12186124}, {60, -0.11198072}, {65, -0.10200001}, {66, -0.10000001},
      {116, 0.0},        {366, 0.5},        {616, 1.0},        {732, 1.19061619}, {733, 1.19059961},
      {740, 1.18861257}, {750, 1.17964474}, {760, 1.16277341}, {770, 1.13740614}, {780, 1.10317589},
      {790, 1.05996903}, {800, 1.00794311}, {810, 0.94753343}, {820, 0.87944808}, {830, 0.80465116},
      {840, 0.72433493}, {850, 0.63988204}, {860, 0.55281928}, {866, 0.50000000},
  };
  for (const auto& [k, value] : rows) EXPECT_NEAR(mono[k], value, kStored) << k;
  for (int k = 67; k <= 665; ++k) ASSERT_NEAR(mono[k], (k - 116) * 0.002, kStored) << k;
  // The rise is point-symmetric about entry 366 (0.5): entry 0 at -0.19061619 and entry 732 at
  // 1.19061619 add up to 1.
  for (int k = 0; k <= 732; ++k) ASSERT_NEAR(mono[k], 1.0 - mono[732 - k], kStored) << k;
  // The fall has its own centre at entry 866, so k = 133 pairs entry 999 with entry 733. Together
  // with the check above this ties down both flanks of the period.
  for (int k = 0; k <= 133; ++k) ASSERT_NEAR(mono[866 + k], 1.0 - mono[866 - k], kStored) << k;
  EXPECT_NEAR(*std::max_element(mono.begin(), mono.end()) - *std::min_element(mono.begin(), mono.end()),
              1.38123238, kStored);
  // Rising up to the maximum, falling after it; the slope runs on smoothly into and out of the ramp.
  for (int k = 1; k <= 732; ++k) ASSERT_GT(mono[k], mono[k - 1]) << k;
  for (int k = 733; k < 1000; ++k) ASSERT_LT(mono[k], mono[k - 1]) << k;
  // These entries surround both ends of the linear part, 66 and 666. A jump in the step size there
  // would be a kink in the speed of the axis.
  for (int k : {64, 65, 66, 666, 667, 668}) {
    const double before = mono[k] - mono[k - 1], after = mono[k + 1] - mono[k];
    EXPECT_NEAR(before, after, 2e-5) << k;
  }
  // The slack of 1e-7 absorbs the rounding of the stored entries, which could otherwise make a
  // growing step look slightly smaller than the one before.
  for (int k = 1; k < 65; ++k)
    ASSERT_LE(mono[k] - mono[k - 1], mono[k + 1] - mono[k] + 1e-7) << "slope grows " << k;

  const auto& bi = BiScanProfile();
  for (int k = 0; k <= 732; ++k) ASSERT_EQ(bi[k], mono[k]) << k;
  // The way back mirrors the way out about entry 732. It stops at k = 731, giving 1464 entries (0
  // to 1463), because entry 1464 would be entry 0 of the next period. The mirror also explains the
  // two values below: 848 = 732 + 116 mirrors 616, and 1348 = 732 + 616 mirrors 116.
  for (int k = 1; k <= 731; ++k) ASSERT_EQ(bi[732 + k], bi[732 - k]) << k;
  EXPECT_NEAR(bi[848], 1.0, kStored);
  EXPECT_NEAR(bi[1348], 0.0, kStored);
}

TEST(ScanProfiles, InterpolateLinearlyAndHoldTheLastEntry) {
  const auto& mono = MonoScanProfile();
  const auto& bi = BiScanProfile();
  EXPECT_EQ(InterPolMono(115, 1000), mono[115]);
  // The arguments are a sample and the samples per period; the table position is sample * 1000 /
  // period. Sample 1 of 2000 is position 0.5, and sample 3 of 4000 below is 0.75.
  EXPECT_DOUBLE_EQ(InterPolMono(1, 2000), (mono[0] + mono[1]) / 2);
  EXPECT_DOUBLE_EQ(InterPolMono(3, 4000), mono[0] + (mono[1] - mono[0]) * 0.75);
  // Between entry 999 and the end of the period: entry 999, never a wrap to entry 0.
  EXPECT_EQ(InterPolMono(9995, 10000), mono[999]);
  EXPECT_EQ(InterPolMono(1000, 1000), mono[999]);
  EXPECT_EQ(InterPolBi(1463, 1464), bi[1463]);
  // 14635 * 1464 / 14640 is position 1463.5, past the last entry of the bidirectional table, so
  // the last entry is held here too.
  EXPECT_EQ(InterPolBi(14635, 14640), bi[1463]);
  EXPECT_EQ(InterPolMono(5, 0), mono[0]) << "a period of no samples";
}

// Sets only the mode, the pixels, the direction and the voltages; clock, wait and stack settings
// stay as the caller has them. It returns its argument so that it can be nested in the call that
// builds the array.
TScanPrg& Program(TScanPrg& p, TTovMeasMode mode, int32_t X, int32_t Y, bool bi) {
  p.MeasMode = mode;
  p.Pix = {X, Y};
  p.IsBi = bi;
  p.ScanVoltage = {-0.5f, 1.0f, 1.5f, 3.0f};  // width 2 V, height 2 V
  return p;
}

TEST(ScanCurves, PeriodsOffsetsAndTicks) {
  // The offset is the sample nearest to profile entry 116: 116 * 200 / 1000 = 23.2 gives 23, and
  // for the bidirectional table 116 * 3000 / 1464 = 237.7 gives 238.
  struct Case {
    const char* name;
    bool bi;
    int32_t X;
    int32_t period, offset, line, notLine;
    std::vector<int32_t> high, low;  // of four lines
  } cases[] = {
      {"unidirectional 100", false, 100, 200, 23, 100, 100, {100, 100, 100, 100}, {100, 100, 100, 100}},
      {"bidirectional 100", true, 100, 294, 23, 200, 94, {100, 100, 100, 100}, {48, 46, 48, 46}},
      {"unidirectional 512", false, 512, 1024, 119, 512, 512, {512, 512, 512, 512}, {512, 512, 512, 512}},
      {"bidirectional 1024",
       true,
       1024,
       3000,
       238,
       2048,
       952,
       {1024, 1024, 1024, 1024},
       {477, 475, 477, 475}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScanPrg p;
    MakeScanArray(Program(p, mmImage, c.X, 4, c.bi), 0.0, true);
    EXPECT_EQ(p.IsBi, c.bi);
    EXPECT_EQ(p.LinePoints + p.NotLinePoints, c.period);
    EXPECT_EQ(p.Offset, c.offset);
    EXPECT_EQ(p.LinePoints, c.line);
    EXPECT_EQ(p.NotLinePoints, c.notLine);
    EXPECT_EQ(p.Trigger.Offset, c.offset);
    EXPECT_EQ(p.Trigger.HighTicks, c.high);
    // High and low ticks must fill the period exactly, or the trigger drifts against the curve.
    // For 100 bidirectional pixels: the line runs from 23 to 123, 48 low ticks lead to 171, the
    // backward line ends at 271, and 46 more reach 317 = 294 + 23, the start of the next period.
    EXPECT_EQ(p.Trigger.LowTicks, c.low);
    // A bidirectional period holds two lines.
    EXPECT_EQ(p.GenArray.size(), static_cast<size_t>(c.period) * (c.bi ? 2 : 4));
  }
}

TEST(ScanCurves, TheFastAxisSweepsTheScanAreaAtConstantSpeed) {
  TScanPrg p;
  // A sample is profile value * width + left edge. Sample 23 is not exactly at the edge because
  // the offset is rounded from 23.2, which leaves it 0.002 widths early.
  MakeMonoArray(Program(p, mmImage, 100, 4, false), 0.0, true);
  // Samples 23 and 123 sit at profile entries 115 and 615: -0.002 and 0.998 scan widths.
  EXPECT_NEAR(p.GenArray[23].X, -0.002 * 2 - 0.5, 1e-7);
  EXPECT_NEAR(p.GenArray[123].X, 0.998 * 2 - 0.5, 1e-7);
  // One pixel is 5 profile entries of 0.002 on a width of 2 V, which is 0.02 V, or 2 V / 100
  // pixels.
  for (int k = 24; k <= 123; ++k) ASSERT_NEAR(p.GenArray[k].X - p.GenArray[k - 1].X, 0.02, 1e-7) << k;
  // Every later line repeats the first line's fast values.
  for (size_t k = 0; k < 200; ++k) ASSERT_EQ(p.GenArray[3 * 200 + k].X, p.GenArray[k].X) << k;
  // A width correction widens the amplitude.
  TScanPrg wider;
  // The correction is added to the width (2 + 0.5 = 2.5 V) while the left edge stays at -0.5 V, so
  // sample 123 moves from 1.496 V to 1.995 V.
  MakeMonoArray(Program(wider, mmImage, 100, 4, false), 0.5, true);
  EXPECT_NEAR(wider.GenArray[123].X, 0.998 * 2.5 - 0.5, 1e-7);
}

TEST(ScanCurves, TheSlowAxisStepsPerLineOnlyInAnImage) {
  // The step is height / lines = 2 V / 4 = 0.5 V from the top edge at 1 V. The last line is
  // therefore at 2.5 V, not at the bottom edge of 3 V.
  struct Case {
    TTovMeasMode mode;
    bool bi;
    std::vector<double> slow;  // of the four lines
  } cases[] = {
      {mmImage, false, {1.0, 1.5, 2.0, 2.5}},
      {mmLine, false, {1.0, 1.0, 1.0, 1.0}},
      {mmImage, true, {1.0, 1.5, 2.0, 2.5}},
      {mmLine, true, {1.0, 1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.bi ? " bi" : " mono"));
    TScanPrg p;
    MakeScanArray(Program(p, c.mode, 100, 4, c.bi), 0.0, true);
    const size_t period = static_cast<size_t>(p.LinePoints + p.NotLinePoints);
    // A bidirectional period jumps to the backward line's value at its middle.
    const size_t perLine = c.bi ? period / 2 : period;
    for (size_t line = 0; line < 4; ++line)
      for (size_t k = 0; k < perLine; ++k)
        ASSERT_EQ(p.GenArray[line * perLine + k].Y, c.slow[line]) << line << " " << k;
  }
}

TEST(ScanCurves, WithoutArraysOnlyThePointCountsChange) {
  // The sevens are markers: with the last argument false, the arrays, the trigger and the empty
  // line count must keep them, while the point counts and the offset are still computed, in the
  // stack mode as well.
  for (const bool stack : {false, true}) {
    TScanPrg p;
    Program(p, stack ? mmStack : mmImage, 100, 4, true);
    p.GenArray = {T2DPoint{7, 7}};
    p.GenArray3D = {T3DPoint{7, 7, 7}};
    p.Trigger.HighTicks = {7};
    p.Trigger.Offset = 7;
    p.NumEmptyLines = 7;
    MakeScanArray(p, 0.0, false);
    EXPECT_EQ(p.LinePoints, 200);
    EXPECT_EQ(p.NotLinePoints, 94);
    EXPECT_EQ(p.Offset, 23);
    EXPECT_EQ(p.GenArray.size(), 1u);
    EXPECT_EQ(p.GenArray3D.size(), 1u);
    EXPECT_EQ(p.Trigger.HighTicks, std::vector<int32_t>{7});
    EXPECT_EQ(p.Trigger.Offset, 7);
    EXPECT_EQ(p.NumEmptyLines, 7);
  }
}

TEST(ScanCurves, EmptyLinesCoverTheWaitBetweenPlanes) {
  // The line time is points * factor / clock, 100 * 10 / 1e6 = 1 ms here, and half of that when
  // bidirectional. The wait is rounded up to whole lines, so 30.1 lines become 31. A missing clock
  // or wait gives 0 lines; a null log text means that the messages are not checked.
  struct Case {
    int32_t factor;
    double clock;
    int32_t points;
    bool bi;
    double wait;
    int32_t lines;
    const char* log;
  } cases[] = {
      {10, 1e6, 100, false, 0.03, 30, "Calculated NumEmptyLines: 30"},  // line time 1 ms
      {10, 1e6, 100, true, 0.03, 60, "Calculated NumEmptyLines: 60"},   // two lines per period
      {10, 1e6, 100, false, 0.0301, 31, "Calculated NumEmptyLines: 31"},
      {10, 0.0, 100, false, 0.03, 0, nullptr},
      {10, 1e6, 100, false, 0.0, 0, nullptr},
      {0, 1e6, 100, false, 0.03, 0, "Calculated line time [s] is invalid: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<std::string> log;
    RegisterRAVOZCurveLogOutput([&](const std::string& line) { log.push_back(line); });
    TScanPrg p;
    p.SampFactor = c.factor;
    p.BaseClock = c.clock;
    p.LinePoints = c.points / 2;
    p.NotLinePoints = c.points - c.points / 2;
    p.IsBi = c.bi;
    p.StackWaitingTime = c.wait;
    EXPECT_EQ(CalcNumEmptyLines3D(&p), c.lines);
    if (c.log) {
      EXPECT_NE(std::find(log.begin(), log.end(), c.log), log.end());
    }
    // The callback holds a reference to the log of this pass, so it must be gone before that
    // vector is destroyed.
    RegisterRAVOZCurveLogOutput(nullptr);
  }
  EXPECT_EQ(CalcNumEmptyLines3D(nullptr), 0);
}

// A stack of 10 pixels (period 20), 2 lines and 3 planes from 1 V to 3 V with 2 empty periods.
TScanPrg& Stack(TScanPrg& p, bool bi, int32_t planes = 3) {
  Program(p, mmStack, 10, 2, bi);
  p.PixStack = planes;
  p.StackVoltage = {1.0f, 3.0f};
  p.SampFactor = 10;
  p.BaseClock = 1e6;
  p.StackWaitingTime = bi ? 0.0003 : 0.0004;  // 2 periods either way
  MakeScanArray(p, 0.0, true);
  return p;
}

TEST(ScanCurves, AUnidirectionalStackStepsZOncePerPlane) {
  TScanPrg p;
  Stack(p, false);
  ASSERT_EQ(p.NumEmptyLines, 2);
  // Two lines and two empty periods of 20 samples give 80 per plane. The 40 empty samples are
  // added to the low ticks of the plane's last line: 10 + 40 = 50.
  const size_t b = 20, plane = b * 2 + b * 2;
  ASSERT_EQ(p.GenArray.size(), plane);
  ASSERT_EQ(p.GenArray3D.size(), plane * 3);
  EXPECT_EQ(p.Trigger.HighTicks, std::vector<int32_t>(6, 10));
  EXPECT_EQ(p.Trigger.LowTicks, (std::vector<int32_t>{10, 50, 10, 50, 10, 50}));
  // Three planes from 1 V to 3 V have two gaps, so the step is 1 V. The fourth value is needed
  // because the empty lines after the last plane also move Z on by one step.
  const double z[] = {1.0, 2.0, 3.0, 4.0};
  for (size_t g = 0; g < 3; ++g) {
    for (size_t k = 0; k < 2 * b; ++k) {
      const T3DPoint& q = p.GenArray3D[g * plane + k];
      ASSERT_EQ(q.X, p.GenArray[k % b].X);
      ASSERT_EQ(q.Y, p.GenArray[k].Y);
      ASSERT_EQ(q.Z, z[g]) << g << " " << k;
    }
    // During the empty lines the beam rests at the first point and Z moves to the next plane.
    for (size_t k = 2 * b; k < plane; ++k) {
      const T3DPoint& q = p.GenArray3D[g * plane + k];
      ASSERT_EQ(q.X, p.GenArray[0].X);
      ASSERT_EQ(q.Y, p.GenArray[0].Y);
      ASSERT_EQ(q.Z, z[g + 1]) << g << " " << k;
    }
  }
  // The slow axis steps whatever the mode: lines at Top and Top + H/2.
  EXPECT_EQ(p.GenArray[0].Y, 1.0);
  EXPECT_EQ(p.GenArray[b].Y, 2.0);
}

TEST(ScanCurves, ABidirectionalStackStepsZOncePerPlane) {
  TScanPrg p;
  Stack(p, true);
  // b = 15, period 30 holding both lines; 2 empty periods.
  ASSERT_EQ(p.NumEmptyLines, 2);
  // One period of 30 holds both lines, followed by 60 empty samples. The ticks of a plane add up
  // to the same 90: 10 + 6 + 10 + 64, where 64 is 4 + 60.
  const size_t c = 30, plane = c + 2 * c;
  ASSERT_EQ(p.GenArray3D.size(), plane * 3);
  EXPECT_EQ(p.Trigger.HighTicks, std::vector<int32_t>(6, 10));
  EXPECT_EQ(p.Trigger.LowTicks, (std::vector<int32_t>{6, 64, 6, 64, 6, 64}));
  for (size_t k = 0; k < c; ++k) ASSERT_EQ(p.GenArray3D[2 * plane + k].Y, k < 15 ? 1.0 : 2.0) << k;
  // Sample 120 is the first empty one of the second plane and already has the Z of the third.
  EXPECT_EQ(p.GenArray3D[plane + c].Z, 3.0);
  EXPECT_EQ(p.GenArray3D[2 * plane].Z, 3.0);
  EXPECT_EQ(p.GenArray3D.back().Z, 4.0);
}

TEST(ScanCurves, OnePlaneHasNoPlaneDistance) {
  for (const bool bi : {false, true}) {
    TScanPrg p;
    Stack(p, bi, 1);
    // Without this check an empty array would pass the loop unnoticed. One plane has no gap to
    // divide the stack height by, so Z must stay at the start even during the empty lines.
    ASSERT_FALSE(p.GenArray3D.empty());
    for (const T3DPoint& q : p.GenArray3D) ASSERT_EQ(q.Z, 1.0);
  }
}

// The order of a directory listing is unspecified, so callers check that there is exactly one
// match before they use it.
std::vector<std::filesystem::path> Files(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  return found;
}

// A UTF-16 little-endian file of ASCII text, read back as bytes.
std::string ReadUtf16(const std::filesystem::path& file) {
  const std::string raw = test::ReadFileText(file);
  std::string text;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    // A helper that returns a value cannot use the ASSERT macros, so a wrong high byte is recorded
    // and reading goes on.
    EXPECT_EQ(raw[i + 1], '\0');
    text.push_back(raw[i]);
  }
  return text;
}

TEST(ScanDumps, TriggerRowsFollowTheTicks) {
  test::TempFolder folder;
  TTrigger t;
  t.HighTicks = {2, 1};
  t.LowTicks = {1, 3};
  WriteTriggerToFile(t, 1, folder.Path());
  const auto files = Files(folder.Path(), "Trigger_");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".dat");
  // The count of 1 limits the dump to the first pair of ticks: 2 high and 1 low make three rows,
  // and the second pair (1 and 3) leaves no trace.
  EXPECT_EQ(ReadUtf16(files[0]), " Line \t TrigLvl \r\n0\t1\r\n1\t1\r\n2\t0\r\n");
  // The length is given because the text contains a zero byte, which would otherwise end it after
  // the blank.
  EXPECT_EQ(test::ReadFileText(files[0]).substr(0, 2), std::string(" \0", 2)) << "no byte-order mark";
}

TEST(ScanDumps, StackArraysDumpAtMostThreePlanes) {
  test::TempFolder folder;
  TScanPrg p;
  Stack(p, false, 10);
  p.RealTrigger = p.Trigger;
  WriteStackArrays(&p, folder.Path());
  const auto curves = Files(folder.Path(), "GenArray3D_"), triggers = Files(folder.Path(), "Trigger_");
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_EQ(triggers.size(), 1u);
  const std::string curve = ReadUtf16(curves[0]);
  EXPECT_EQ(curve.rfind(" Line \t X \t Y \t Z \r\n0\t", 0), 0u);
  // A header and 3 planes of 80 samples; the rows count from 0, so 239 is the last one although
  // the stack has 10 planes.
  EXPECT_EQ(std::count(curve.begin(), curve.end(), '\n'), 1 + 3 * 80);
  EXPECT_NE(curve.find("\r\n239\t"), std::string::npos);
  EXPECT_EQ(curve.find("\r\n240\t"), std::string::npos);
  EXPECT_NE(curve.find("\t1.00000\r\n"), std::string::npos) << "five decimals with a decimal point";
  const std::string trigger = ReadUtf16(triggers[0]);
  EXPECT_EQ(std::count(trigger.begin(), trigger.end(), '\n'), 1 + 3 * (10 + 10 + 10 + 50));
}

TEST(ScanDumps, FaultsAreLoggedAndNothingIsWritten) {
  test::TempFolder folder;
  std::vector<std::string> log;
  RegisterRAVOZCurveLogOutput([&](const std::string& line) { log.push_back(line); });
  TTrigger unequal;
  unequal.HighTicks = {1, 2};
  unequal.LowTicks = {1};
  WriteTriggerToFile(unequal, 5, folder.Path());
  // Two empty lists have equal lengths, so this passes the mismatch check and is reported as empty
  // instead.
  WriteTriggerToFile(TTrigger{}, 5, folder.Path());
  WriteGenArrayToFile({}, 5, folder.Path());
  TScanPrg p;
  WriteStackArrays(&p, folder / "missing");
  // A null program adds no log line; the exact comparison below would show one.
  WriteStackArrays(nullptr, folder.Path());
  WriteGenArrayToFile({T3DPoint{}}, 1, folder / "missing");
  RegisterRAVOZCurveLogOutput(nullptr);
  ScanLogOut("goes nowhere");
  // The whole log is compared, so the order counts too: the missing folder is reported before any
  // "Writing" line, whereas the direct call for the array announces itself first and then fails to
  // create its file.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Stack scan: Writing Trigger.",
                     "Stack scan: There is a mismatch between the number of Trigger high and low ticks.",
                     "Stack scan: Writing Trigger.",
                     "Stack scan: Trigger is empty.",
                     "Stack scan: Writing GenArray3D.",
                     "Stack scan: GenArray is empty.",
                     "Stack scan: Directory for scan array files does not exist: \"" +
                         (folder / "missing").string() + "\"",
                     "Stack scan: Writing GenArray3D.",
                     "Stack scan: Could not create file to write GenArray.",
                 }));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(ScanDumps, ADumpReplacesALongerFileOfTheSameName) {
  test::TempFolder folder;
  const auto file = folder / "GenArray3D_20261218-111207_42.dat";
  {
    // The inner scope closes the old file, so its 1000 bytes are on disk before the dump is
    // written. If the dump did not truncate, the rest of them would follow its 8 bytes.
    std::ofstream old(file, std::ios::binary);
    old << std::string(1000, 'x');
  }
  ASSERT_TRUE(WriteDumpFile(file, "ab\r\n"));
  EXPECT_EQ(test::ReadFileText(file), std::string("a\0b\0\r\0\n\0", 8));
}

}  // namespace
}  // namespace vsk::ni
