// The plot data files of the script plot windows, read as tables of numbers with comments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/TempFolder.h"
#include "ui/plot/plotbox/PlotDataFile.h"

namespace vsk::scriptplot {
namespace {

// Feeds short texts to ParsePlotData and compares the resulting table or the reason for refusal,
// then reads real files through ReadPlotDataFile. Accepted and refused texts are two tables of
// cases, each run by one parameterised test, so a new rule of the format usually needs just a new
// row. A parse gives either Ok with a table or an error message with an empty table. The file
// tests cover what the text alone can't show: a missing file and line ends read from disk.
struct TAcceptedCase {
  // Becomes the end of the test's name, so it must be unique within the table and consist of
  // letters, digits or underscores.
  const char* Name;
  const char* Text;
  std::vector<float> x;
  // One vector per y column, not per line of the file: "0 1.5" and "1 2.5" give the single column
  // {1.5, 2.5}.
  std::vector<std::vector<float>> Columns;
  // "x" and "y" are expected where the text names no titles.
  const char* XTitle;
  const char* YTitle;
  // Comment lines from before and after the data in file order, without the line that was used for
  // the titles.
  std::vector<std::string> Comments;
};

class PlotDataAccepted : public ::testing::TestWithParam<TAcceptedCase> {};

TEST_P(PlotDataAccepted, GivesTheTable) {
  const TAcceptedCase& c = GetParam();
  const TPlotDataParse p = ParsePlotData(c.Text);
  // Stops here on a refused text, so the parser's message is shown instead of a row of table
  // differences.
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Table.x, c.x);
  EXPECT_EQ(p.Table.Columns, c.Columns);
  EXPECT_EQ(p.Table.XTitle, c.XTitle);
  EXPECT_EQ(p.Table.YTitle, c.YTitle);
  EXPECT_EQ(p.Table.Comments, c.Comments);
}

// Titles come from the last comment before the data, and just when it has two words and no "#". So
// "wave length" names the axes and leaves the comments, while "measured today" stays a comment
// because "# by hand" follows it. Runs of spaces and tabs separate fields, and blank lines and CR
// LF are accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, PlotDataAccepted,
    ::testing::Values(
        TAcceptedCase{
            "TitleLine", "time signal\n0 1.5\n1 2.5\n", {0, 1}, {{1.5f, 2.5f}}, "time", "signal", {}},
        TAcceptedCase{"AlignedColumnsAndTabs",
                      "  0     1.5\t\t 3\r\n\t1  2.5   4  \r\n\r\n",
                      {0, 1},
                      {{1.5f, 2.5f}, {3, 4}},
                      "x",
                      "y",
                      {}},
        TAcceptedCase{
            "ExponentsBothCases", "1e-3 2E+1\n-2.5E2 +.5\n", {1e-3f, -250}, {{20, 0.5f}}, "x", "y", {}},
        TAcceptedCase{"CommentsKeepTheirOrder",
                      "measured today\n# by hand\n0 1\n1 2\nend of data\n",
                      {0, 1},
                      {{1, 2}},
                      "x",
                      "y",
                      {"measured today", "# by hand", "end of data"}},
        TAcceptedCase{"TitlesFromTheLastCommentOnly",
                      "first line here\nwave length\n0 1\n1 2\n",
                      {0, 1},
                      {{1, 2}},
                      "wave",
                      "length",
                      {"first line here"}},
        TAcceptedCase{"AHashLineGivesNoTitles",
                      "#time signal\n0 1\n1 2\n",
                      {0, 1},
                      {{1, 2}},
                      "x",
                      "y",
                      {"#time signal"}},
        TAcceptedCase{"RunsOfSpacesInTheTitleLine",
                      "time     signal\n0 1\n1 2\n",
                      {0, 1},
                      {{1, 2}},
                      "time",
                      "signal",
                      {}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
  const char* Name;
  const char* Text;
  const char* Reason;  // part of the message
};

class PlotDataRefused : public ::testing::TestWithParam<TRefusedCase> {};

// The reason is searched for within the message, so the wording around it may change without
// breaking a case.
TEST_P(PlotDataRefused, SaysWhy) {
  const TPlotDataParse p = ParsePlotData(GetParam().Text);
  EXPECT_FALSE(p.Ok);
  EXPECT_NE(p.Error.find(GetParam().Reason), std::string::npos) << p.Error;
  // No half-read table is left behind: in "0 1\n1 2 3\n" the first line is good, yet its x value
  // is dropped.
  EXPECT_TRUE(p.Table.x.empty());
}

// The first data line sets the number of fields, and lines are counted from 1. A "#" followed by
// numbers is refused rather than taken as a comment, a comma neither separates fields nor marks
// decimals, and 1E39 exceeds the largest single, about 3.4E38.
INSTANTIATE_TEST_SUITE_P(
    Files, PlotDataRefused,
    ::testing::Values(TRefusedCase{"Empty", "", "no data lines"},
                      TRefusedCase{"OnlyComments", "just words\nmore words\n", "no data lines"},
                      TRefusedCase{"OneColumn", "1\n2\n", "fewer than two columns"},
                      TRefusedCase{"HashNumbersAreNeitherCommentNorData", "# 1 2\n0 1\n", "is not a number"},
                      TRefusedCase{"AnotherFieldCount", "0 1\n1 2 3\n", "Line 2 has 3 values instead of 2"},
                      TRefusedCase{"CommaDecimal", "0 1,5\n", "\"1,5\" is not a number"},
                      TRefusedCase{"TwoPoints", "0 1..5\n", "is not a number"},
                      TRefusedCase{"BareExponent", "0 1E\n", "is not a number"},
                      TRefusedCase{"BeyondSingles", "0 1E39\n", "is not a number"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlotDataFile, AMissingFileIsRefused) {
  test::TempFolder temp;
  // The folder is there but the file isn't, and this is reported in the result just as a bad text
  // is.
  const TPlotDataParse p = ReadPlotDataFile((temp / "none.dat").string());
  EXPECT_FALSE(p.Ok);
  EXPECT_NE(p.Error.find("cannot be read"), std::string::npos);
}

TEST(PlotDataFile, AFileIsReadAsItsText) {
  test::TempFolder temp;
  // Binary mode writes the CR LF pairs unchanged on every platform, and the braces around the
  // stream close it, so the whole text is on disk before it is read.
  const auto path = temp / "a.dat";
  { std::ofstream(path, std::ios::binary) << "t I\r\n0 1\r\n1 2\r\n"; }
  const TPlotDataParse p = ReadPlotDataFile(path.string());
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_EQ(p.Table.XTitle, "t");
  EXPECT_EQ(p.Table.Columns, (std::vector<std::vector<float>>{{1, 2}}));
}

}  // namespace
}  // namespace vsk::scriptplot
