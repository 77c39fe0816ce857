// Topic files and help keys: sections, keys and feeds of long hints, types, file encodings.

#include "help/HelpTopics.h"
#include "help/TopicTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/FileRead.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

class HelpTopics : public ::testing::Test {
 protected:
  // The help folder is set through a free function and outlives a single test, so TearDown clears
  // it again. The temporary folder is a member: it exists before SetUp runs and is deleted after
  // TearDown.
  void SetUp() override { SetHelpFolder(Folder.Path().string()); }
  void TearDown() override { SetHelpFolder({}); }
  std::string In(const std::string& name) const { return (Folder.Path() / name).string(); }
  test::TempFolder Folder;
};

struct TSectionCase {
  const char* Name;
  const char* Text;
  TSectionKind Kind;
  const char* Expected;
};

class Sections : public ::testing::TestWithParam<TSectionCase> {};

// Opening and ending follow different rules. In "@TYPE Text @title My title @TEXT body" the title
// is found at its small tag, yet the type section runs past that tag up to "@TEXT" and yields
// "Text @title My title". The blanks and line ends around a section's text are dropped, those
// inside it stay.
TEST_P(Sections, StartAtTheirTagInAnyCaseAndEndAtTheNextCapitalTag) {
  EXPECT_EQ(GetSection(GetParam().Text, GetParam().Kind), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sections,
    ::testing::Values(
        TSectionCase{"Title", "@TYPE\r\nText\r\n@TITLE\r\n Lifetime \r\n@HEADER\r\nH\r\n", skTitle,
                     "Lifetime"},
        TSectionCase{"Type", "@TYPE\r\nEquation\r\n@TITLE\r\nX", skType, "Equation"},
        TSectionCase{"MultiLineKeepsCRLF", "@TEXT\r\nline 1\r\nline 2\r\n", skText, "line 1\r\nline 2"},
        TSectionCase{"Missing", "@TYPE\r\nText", skHeader, ""},
        TSectionCase{"SmallTitleStillOpens", "@TYPE Text @title My title @TEXT body", skTitle, "My title"},
        TSectionCase{"SmallTagDoesNotEndTheOneBefore", "@TYPE Text @title My title @TEXT body", skType,
                     "Text @title My title"},
        TSectionCase{"CapitalTagInsideTextEnds", "@HEADER see @TEXT here @TEXT body", skHeader, "see"},
        TSectionCase{"OrderDoesNotMatter", "@TEXT body @TYPE Control", skType, "Control"},
        TSectionCase{"FirstOccurrence", "@TITLE one @TITLE two", skTitle, "one"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HelpSections, AllFiveInKindOrder) {
  // "@DEF" is in capitals but is no section tag, so the equation section keeps it and ends at
  // "@TEXT".
  const TSections s = GetAllSections("@TYPE Equation @TITLE T @HEADER H @EQUATION @DEF x @TEXT B");
  EXPECT_EQ(s[skType], "Equation");
  EXPECT_EQ(s[skTitle], "T");
  EXPECT_EQ(s[skHeader], "H");
  EXPECT_EQ(s[skEquation], "@DEF x");
  EXPECT_EQ(s[skText], "B");
}

// What a user types (explanations, titles, texts) comes back as typed, whatever tags and
// references it holds: no definition or section more or less.
TEST(HelpSections, TextsHoldingTheFormatsTagsComeBackWhole) {
  // The samples hold definition tags, section tags in both cases, a bare "@" and character
  // references. The last kind shows whether an escape used in writing is told apart from the same
  // characters typed by the user.
  const std::string typed[] = {"see @DEF below and @Eq x @EqEnd {y}", "@TEXT @title a@b",
                               "&#64; &#38; &amp; @@"};
  TDefs defs;
  for (const std::string& text : typed) {
    // The constructor reads a whole definition: the equation "A = 1", the compiled form "{A}" and
    // the text "x". The two setters then replace text and equation but leave the compiled form,
    // which is why "{A}" is expected for each definition at the end.
    auto def = std::make_unique<TDef>(" @Eq A = 1 @EqEnd {A} x");
    def->SetText(text);
    // A "@DEF" inside the equation would start another definition if it were written as it stands;
    // the size check after reading would then see more than three.
    def->SetEquation("A = 1 @DEF " + text);
    defs.Add(std::move(def));
  }
  TSections sections;
  sections[skType] = "Equation";
  sections[skTitle] = typed[1];
  sections[skHeader] = typed[2];
  sections[skEquation] = MakeDefs(defs);
  sections[skText] = typed[0];
  // Two layers of writing are undone here: MakeDefs put the definitions into one section, and
  // MakeTemplate put that section among the others. GetAllSections undoes the outer layer and
  // GetFromSection the inner one.
  const TSections back = GetAllSections(MakeTemplate(sections));
  EXPECT_EQ(back[skType], "Equation");
  EXPECT_EQ(back[skTitle], typed[1]);
  EXPECT_EQ(back[skHeader], typed[2]);
  EXPECT_EQ(back[skText], typed[0]);
  TDefs read;
  read.GetFromSection(back[skEquation]);
  // This has to stop the test on a mismatch, since the loop indexes the typed samples by the count
  // of definitions read.
  ASSERT_EQ(read.size(), defs.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].Text(), typed[i]);
    EXPECT_EQ(read[i].Equation(), "A = 1 @DEF " + typed[i]);
    EXPECT_EQ(read[i].CompiledEquation(), "{A}");
  }
}

// The help folder the build puts beside the program: the start topics, the footer and the help
// frame's first page are there, every topic reads with a title, and every link leads to a topic.
TEST(ShippedHelp, HoldsTheStartTopicsAndEveryLinkLeadsToATopic) {
  const std::filesystem::path folder = std::filesystem::path(VSK_BIN_DIR) / "Help";
  for (const char* name :
       {"GettingStarted.dvht", "GettingStartedSearch.dvht", "Footer.dvfht", "HelpOnHelp.html"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
  // The first group takes the link's target up to the next quote; it is looked up below as a file
  // name relative to the help folder.
  const std::regex link("\\[/url=\"([^\"]*)\"\\]");
  size_t topics = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Footer files pass this filter too, so their links are checked, but they need no title and do
    // not count as topics.
    if (entry.path().extension() != ".dvht" && entry.path().extension() != ".dvfht") continue;
    SCOPED_TRACE(name);
    std::string text;
    ASSERT_TRUE(ReadTopicFile(entry.path().string(), text));
    if (entry.path().extension() == ".dvht") {
      ++topics;
      EXPECT_FALSE(GetSection(text, skTitle).empty());
    }
    // The iterators refer to the text without copying it, so it must stay unchanged during the
    // loop.
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m)
      EXPECT_TRUE(std::filesystem::is_regular_file(folder / (*m)[1].str())) << (*m)[1].str();
  }
  // Guards against a folder with too few topics, where the loop above would pass with little or
  // nothing to check.
  EXPECT_GE(topics, 3u);
}

struct TURLCase {
  const char* Name;
  const char* LongHint;
  const char* Topic;  // relative to the help folder, empty: none
  const char* Feed;   // "<kept>": the caller's value stays
  const char* Page;
};

// Takes the folder set-up from the fixture and adds the parameter through the bare interface;
// TestWithParam would bring in a second Test base.
class HelpURL : public HelpTopics, public ::testing::WithParamInterface<TURLCase> {};

TEST_P(HelpURL, SplitsKeyFeedAndPage) {
  const TURLCase& c = GetParam();
  // The marker value shows whether GetHelpURL wrote to an output at all, which an empty string
  // could not, as an empty feed is a valid result.
  std::string feed = "<kept>", page = "<kept>";
  const std::string topic = GetHelpURL(c.LongHint, feed, page);
  EXPECT_EQ(topic, *c.Topic ? In(std::string(c.Topic) + ".dvht") : "");
  EXPECT_EQ(GetHelpURL(c.LongHint), topic);
  EXPECT_EQ(feed, c.Feed);
  // The cast to a string makes this compare characters; two const char pointers would compare
  // addresses.
  EXPECT_EQ(page, std::string(c.Page) == "<kept>" ? "<kept>" : In(std::string(c.Page) + ".html"));
}

// The first "@@" divides key from feed, so "K@@MAIN@@X" gives the key "K" and the feed "MAIN@@X".
// A hint with a colon or a line break counts as plain text and leaves both outputs alone. "@@MAIN"
// has no key, so there is no topic and the page is kept, but the feed is still set. In a key,
// every character unfit for a file name becomes one underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpURL,
    ::testing::Values(TURLCase{"KeyFeed", "CAMERA_exptime@@MAIN", "CAMERA_exptime", "MAIN", "CAMERA_exptime"},
                      TURLCase{"NoFeed", "BURSTFRET_IntWeight", "BURSTFRET_IntWeight", "",
                               "BURSTFRET_IntWeight"},
                      TURLCase{"SecondMarkerStaysInFeed", "K@@MAIN@@X", "K", "MAIN@@X", "K"},
                      TURLCase{"Colon", "Time: in seconds", "", "<kept>", "<kept>"},
                      TURLCase{"TwoLines", "first\nsecond", "", "<kept>", "<kept>"},
                      TURLCase{"Empty", "", "", "<kept>", "<kept>"},
                      TURLCase{"SlashAndForbiddenChars", "a/b*c?d<e>f\"g|h\\i", "a_b_c_d_e_f_g_h_i", "",
                               "a_b_c_d_e_f_g_h_i"},
                      TURLCase{"OnlyFeed", "@@MAIN", "", "MAIN", "<kept>"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HelpKeys, HintPartsTypesAndRequests) {
  EXPECT_EQ(ShortHint("Exposure time|CAMERA_exptime@@MAIN"), "Exposure time");
  EXPECT_EQ(LongHint("Exposure time|CAMERA_exptime@@MAIN"), "CAMERA_exptime@@MAIN");
  EXPECT_EQ(LongHint("no bar"), "");
  EXPECT_EQ(StrToHelpType(" Equation "), htEquation);
  // Surrounding blanks are ignored but the case counts, and an unknown word falls back to simple
  // text instead of failing.
  EXPECT_EQ(StrToHelpType("equation"), htSimpleText);
  EXPECT_EQ(StrToHelpType("Control"), htControl);
  EXPECT_EQ(StrToHelpType(""), htSimpleText);
  EXPECT_EQ(HelpTypeToStr(htEquation), "Equation");
  EXPECT_EQ(HelpTypeToStr(htSimpleText), "Text");
  // With both flags set the first one decides.
  EXPECT_EQ(ShiftStateToRequest(true, true), nhwrNewWin);
  EXPECT_EQ(ShiftStateToRequest(false, true), nhwrNewTab);
  EXPECT_EQ(ShiftStateToRequest(false, false), nhwrSecondary);
  // Separators are refused, and so is any "..", even inside a name as in "x..y", which keeps a
  // page name from leading out of its folder.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "x..y", "../etc"})
    EXPECT_FALSE(IsPlainPageName(bad)) << bad;
  EXPECT_TRUE(IsPlainPageName("Tau_1"));
}

TEST_F(HelpTopics, TopicFilesAreReadByTheirByteOrderMarkElseAsWindows1252) {
  // Builds the same text in either byte order, mark first. Each character used fits in one 16-bit
  // unit, so splitting units into a high and a low byte is enough.
  auto utf16 = [](bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : std::u16string(u"@TITLE\nK\u00E4lte\n@TEXT\nx")) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  struct TCase {
    const char* Name;
    // The line ends are mixed on purpose: CRLF, a lone LF and a lone CR. Together with the other
    // encodings they must all come out as UTF-8 with CRLF and without the mark.
    std::string Bytes;
  } cases[] = {{"ansi", "@TITLE\r\nK\xE4lte\n@TEXT\rx"},
               {"utf8", "\xEF\xBB\xBF@TITLE\nK\xC3\xA4lte\r\n@TEXT\r\nx"},
               {"utf16le", utf16(false)},
               {"utf16be", utf16(true)}};
  for (const TCase& c : cases) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. Binary mode keeps the line ends as given.
    std::ofstream(In(c.Name), std::ios::binary) << c.Bytes;
    std::string text;
    ASSERT_TRUE(ReadTopicFile(In(c.Name), text)) << c.Name;
    EXPECT_EQ(text, "@TITLE\r\nK\xC3\xA4lte\r\n@TEXT\r\nx") << c.Name;
    EXPECT_EQ(GetSection(text, skTitle), "K\xC3\xA4lte") << c.Name;
  }
  std::string text = "unchanged";
  EXPECT_FALSE(ReadTopicFile(In("missing.dvht"), text));
  std::filesystem::create_directory(In("folder.dvht"));
  EXPECT_FALSE(ReadTopicFile(In("folder.dvht"), text));  // a folder opens, but cannot be read
}

}  // namespace
}  // namespace vsk
