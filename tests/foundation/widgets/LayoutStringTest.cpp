#include "foundation/widgets/LayoutString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsk {
namespace {

using Entries = std::vector<TFrameIdentity>;

struct RoundTripCase {
  const char* Name;
  Entries Frames;
  const char* Text;
};

class LayoutRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LayoutRoundTrip, WrittenAndReadBack) {
  const RoundTripCase& c = GetParam();
  EXPECT_EQ(FormatLayoutString(c.Frames), c.Text);
  EXPECT_EQ(ParseLayoutString(c.Text), c.Frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", {}, ""},
                      RoundTripCase{"One", {{"TFLIMFrame", "Scan", "Pixels"}}, "TFLIMFrame\\Scan\\Pixels"},
                      RoundTripCase{"TwoOfAGroup",
                                    {{"A", "G", "V1"}, {"A", "G", "V2"}},
                                    "A\\G\\V1\xC2\xA7"
                                    "A\\G\\V2"},
                      // A value name keeps its backslashes: all after the second one is the value.
                      RoundTripCase{"BackslashInValue", {{"A", "G", "C:\\Data\\x"}}, "A\\G\\C:\\Data\\x"},
                      RoundTripCase{"EmptyBase", {{"", "G", "V"}}, "\\G\\V"},
                      RoundTripCase{
                          "Utf8Names", {{"Fenster", "Größe", "µm × µm"}}, "Fenster\\Größe\\µm × µm"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ParseCase {
  const char* Name;
  const char* Text;
  Entries Frames;
};

class LayoutParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LayoutParse, Entries) {
  EXPECT_EQ(ParseLayoutString(GetParam().Text), GetParam().Frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutParse,
    ::testing::Values(ParseCase{"BlanksAroundNamesAreIgnored",
                                "  A \\ G\t\\ V \xC2\xA7 B\\H\\W ",
                                {{"A", "G", "V"}, {"B", "H", "W"}}},
                      ParseCase{"OneBackslashIsSkipped",
                                "A\\V\xC2\xA7"
                                "B\\H\\W",
                                {{"B", "H", "W"}}},
                      ParseCase{"NoBackslashIsSkipped",
                                "garbage\xC2\xA7"
                                "B\\H\\W",
                                {{"B", "H", "W"}}},
                      ParseCase{"EmptyGroupOrValueIsSkipped",
                                "A\\\\V\xC2\xA7"
                                "A\\G\\ \xC2\xA7"
                                "B\\H\\W",
                                {{"B", "H", "W"}}},
                      ParseCase{"EmptyItemsAreDropped",
                                "\xC2\xA7\xC2\xA7"
                                "A\\G\\V\xC2\xA7\xC2\xA7",
                                {{"A", "G", "V"}}},
                      // Line breaks split too (the cockpit writes one line per dock site).
                      ParseCase{
                          "LineBreaksSplit", "A\\G\\V\r\n\r\nB\\H\\W\n", {{"A", "G", "V"}, {"B", "H", "W"}}},
                      // Quotation marks keep "§" and line breaks inside, and stay in the item.
                      ParseCase{"QuotedStretch",
                                "A\\G\\\"x\xC2\xA7y\"\xC2\xA7"
                                "B\\H\\'a\nb'",
                                {{"A", "G", "\"x\xC2\xA7y\""}, {"B", "H", "'a\nb'"}}},
                      ParseCase{"UnclosedQuoteRunsToTheEnd",
                                "A\\G\\'V\xC2\xA7"
                                "B\\H\\W",
                                {{"A", "G",
                                  "'V\xC2\xA7"
                                  "B\\H\\W"}}},
                      // Duplicates stand: the panel skips frames it already shows.
                      ParseCase{"DuplicatesAreKept",
                                "A\\G\\V\xC2\xA7"
                                "A\\G\\V",
                                {{"A", "G", "V"}, {"A", "G", "V"}}},
                      // A base name with a backslash does not survive: its second part becomes the group.
                      ParseCase{"BackslashInBaseShifts", "A\\B\\G\\V", {{"A", "B", "G\\V"}}},
                      // Neither does "§" in a name: it splits the entry.
                      ParseCase{"SectionSignInValueSplits", "A\\G\\V\xC2\xA7W", {{"A", "G", "V"}}},
                      // A lone byte of a broken character is kept as it is.
                      ParseCase{"BrokenUtf8", "A\\G\\\xC2", {{"A", "G", "\xC2"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
