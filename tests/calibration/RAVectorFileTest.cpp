// The reassignment-vector text files: how lines of the accepted shapes read, what a file of too
// few, too many or bad lines reports, the numbers written, and the plausibility check.

#include "calibration/RAVectorFile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "calibration/RAVecFit.h"

namespace vsk {
namespace {

std::string Repeated(const std::string& line, int32_t count, const std::string& end = "\n") {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += line + end;
  return text;
}

TEST(RAVectorFile, LineShapes) {
  struct Case {
    const char* line;
    bool data;  // a data line
    bool faulty;
    float x, y;  // pixels at resolution 50 nm
  };
  const Case cases[] = {
      {"1.0E-07\t-2.0E-07", true, false, 2, -4},
      {"  1.0E-07 -2.0E-07  ", true, false, 2, -4},
      {"1.0E-07    -2.0E-07", true, false, 2, -4},
      {"\"1.0E-07\",\"-2.0E-07\"", true, false, 2, -4},
      {"\"1.0E-07\"\t\"-2.0E-07\"", true, false, 2, -4},
      {"\"1.0E-07\" \"-2.0E-07\"", true, false, 2, -4},
      {"1e-7\t-0.0000002\r", true, false, 2, -4},
      {"1.0E-07,-2.0E-07", false, false, 0, 0},  // a comma alone is no separator
      {"# X[m]\tY[m]", false, false, 0, 0},
      {"   ", false, false, 0, 0},
      {"1,5E-07\t-2.0E-07", true, true, 0, -4},  // a decimal comma does not read
      {"nan\tINF", true, true, 0, 0},
      {"1e300\t-2.0E-07", true, true, 0, -4},  // beyond a float's range
  };
  for (const Case& c : cases) {
    const TRAVectorFileRead read = ReadRAVectorLines(Repeated(c.line, 23), 50);
    EXPECT_EQ(read.DataLines, c.data ? 23 : 0) << c.line;
    EXPECT_EQ(read.Faulty, c.faulty) << c.line;
    EXPECT_FALSE(read.TooManyColumns) << c.line;
    EXPECT_FLOAT_EQ(read.Vectors[22].X, c.x) << c.line;
    EXPECT_FLOAT_EQ(read.Vectors[22].Y, c.y) << c.line;
  }
}

TEST(RAVectorFile, FileMessages) {
  // A plausible set: the start grid of the fit, 5 pixels a grid step, at 100 nm pixels.
  std::string grid;
  for (const TRAGridPos& g : RAGridPositions)
    grid += FormatRAVectorNumber(5 * g.gy * 1e-7) + "\t" + FormatRAVectorNumber(5 * g.gx * 1e-7) + "\n";
  struct Case {
    std::string text;
    int32_t dataLines;
    std::string message;
  };
  const Case cases[] = {
      {grid, 23, ""},
      {"# header\n\n" + grid, 23, ""},
      {Repeated("1\t2", 22), 22, "The File contains only 22 data sets"},
      {grid + Repeated("9\t9", 7), 30, "The File contains only 30 data sets"},
      {Repeated("1\t2", 3) + "1\t2\t3\n" + Repeated("1\t2", 19), 4, "Number of columns should be two."},
      {Repeated("x\t2", 23), 23, "An error has occurred, please check your data"},
      // Numbers that read but no grid fits them.
      {Repeated("2.0E-07\t-4.0E-07", 23), 23, "An error has occurred, please check your data"},
  };
  for (const Case& c : cases) {
    const TRAVectorFileRead read = ReadRAVectorLines(c.text, 100);
    EXPECT_EQ(read.DataLines, c.dataLines) << c.text.substr(0, 40);
    EXPECT_EQ(RAVectorReadMessage(read), c.message) << c.text.substr(0, 40);
  }
  // Lines beyond the 23rd are counted, never read.
  const TRAVectorFileRead thirty = ReadRAVectorLines(grid + Repeated("9\t9", 7), 100);
  EXPECT_FLOAT_EQ(thirty.Vectors[22].X, 10);
  EXPECT_FLOAT_EQ(thirty.Vectors[22].Y, 10);
}

TEST(RAVectorFile, WrittenNumbersReadBackToSevenDigits) {
  EXPECT_EQ(FormatRAVectorNumber(1.2345678e-7), "1.234568E-07");
  EXPECT_EQ(FormatRAVectorNumber(-9.876543e-8), "-9.876543E-08");
  EXPECT_EQ(FormatRAVectorNumber(0), "0.000000E+00");
  TReassignmentVector v{};
  for (size_t k = 0; k < v.size(); ++k)
    v[k] = {1.2345678f * static_cast<float>(k) - 7, -0.3333333f * static_cast<float>(k)};
  const std::string text = RAVectorFileText("Sample 1", v, 41.7);
  // A header is written as a comment, so that its words never read as a vector.
  EXPECT_EQ(text.substr(0, 23), "# Sample 1\n# X[m]\tY[m]\n");
  EXPECT_EQ(RAVectorFileText("# own", v, 41.7).substr(0, 18), "# own\n# X[m]\tY[m]\n");
  EXPECT_EQ(RAVectorFileText("", v, 41.7).substr(0, 13), "\n# X[m]\tY[m]\n");
  const TRAVectorFileRead back = ReadRAVectorLines(text, 41.7);
  ASSERT_EQ(back.DataLines, 23);
  for (size_t k = 0; k < v.size(); ++k) {
    EXPECT_NEAR(back.Vectors[k].X, v[k].X, 1e-6 * std::fabs(v[k].X) + 1e-12) << k;
    EXPECT_NEAR(back.Vectors[k].Y, v[k].Y, 1e-6 * std::fabs(v[k].Y) + 1e-12) << k;
  }
}

TEST(RAVectorFile, PlausibilityCheck) {
  // Whole pixels, as the correlation's peaks are.
  auto grid = [](double sX, double sY) {
    TReassignmentVector v{};
    for (size_t k = 0; k < v.size(); ++k)
      v[k] = {std::nearbyint(static_cast<float>(sY * RAGridPositions[k].gy)),
              std::nearbyint(static_cast<float>(sX * RAGridPositions[k].gx))};
    return v;
  };
  EXPECT_TRUE(RAVectorsPlausible(grid(5, 5)));
  EXPECT_TRUE(RAVectorsPlausible(grid(3, 7)));
  EXPECT_FALSE(RAVectorsPlausible(grid(2, 7)));     // stretch ratio 3.5
  EXPECT_FALSE(RAVectorsPlausible(grid(10, 2.5)));  // and 0.25
  TReassignmentVector centre{};
  centre[11] = {100, 0};  // the model's centre cannot leave ±0.5 pixel
  EXPECT_FALSE(RAVectorsPlausible(centre));
  // The corners do not count: wild corners of a good grid still pass.
  TReassignmentVector corners = grid(5, 5);
  for (int32_t k : RACornerIndices) corners[static_cast<size_t>(k)] = {80, -80};
  EXPECT_TRUE(RAVectorsPlausible(corners));
}

}  // namespace
}  // namespace vsk
