/*
 * Parses help page sources and checks the HTML made from them, the files written to disk and the
 * way back from a page to its source. Parsing takes the current time as an argument, because a
 * page's colour depends on how old its newest revision is. A made page carries its source in a
 * leading comment, and reading that comment back has to return the source unchanged.
 */
#include "help/PageTemplate.h"

#include <gtest/gtest.h>

#include "foundation/HelpFeed.h"
#include "help/HelpMarkup.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using namespace std::chrono;

// A fixed moment, so that the ages in the cases do not change with the day the tests run:
// 2025/12/29 is 355 days before it and 2025/12/24 is 360.
const system_clock::time_point kNow = sys_days(year(2026) / 12 / 19) + hours(12);

TEST(PageTemplate, TheColourFollowsTheNewestRevision) {
  struct TCase {
    const char* What;
    std::string Source;
    std::string Colour;
  };
  const std::string body = "@TYPE Text\r\n@START Hello";
  // Three outcomes are told apart: 323C3C for a recent newest revision, 80803C for an old one or
  // none, 803C3C when the newest is marked to do. The mark outranks the age, so a to do from 2020
  // still gives 803C3C, while one on an older revision does not count. The newest is found by date
  // and not by place; of two equal dates the first listed wins. The limit between recent and old
  // lies between the 355 and the 360 days tried here.
  const TCase cases[] = {
      {"no revision", body, "80803C"},
      {"a recent one", "@REV 2026/11/01\r\n" + body, "323C3C"},
      {"355 days old", "@REV 2025/12/29\r\n" + body, "323C3C"},
      {"360 days old", "@REV 2025/12/24\r\n" + body, "80803C"},
      {"to do on the newest, listed last",
       "@REV 2020/01/01\r\n@REV 2019/05/05\r\n@REV 2026/12/01 ToDo\r\n" + body, "803C3C"},
      {"to do on the newest, listed first", "@REV 2026/12/01 todo\r\n@REV 2020/01/01\r\n" + body, "803C3C"},
      {"to do on an older one", "@REV 2020/01/01 TODO\r\n@REV 2026/12/01\r\n" + body, "323C3C"},
      {"equal dates: the first decides", "@REV 2026/12/01\r\n@REV 2026/12/01 ToDo\r\n" + body, "323C3C"},
      {"an old to do", "@REV 2020/01/01 ToDo\r\n" + body, "803C3C"},
      {"a date past the clock's range, as any date to come", "@REV 2020/01/01\r\n@REV 9999/12/31\r\n" + body,
       "323C3C"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const auto page = TPageTemplate::Parse(c.Source, kNow);
    EXPECT_EQ(page->Colour(), c.Colour);
    // The index -1 asks for the main page; parameter pages are numbered from 0.
    const std::string html = page->GetAsHtml(-1);
    EXPECT_NE(html.find(c.Colour), std::string::npos);
    // The template's placeholder must be gone, not just the colour present somewhere.
    EXPECT_EQ(html.find("@@@COL@@@"), std::string::npos);
  }
}

TEST(PageTemplate, ABadRevisionDateIsSkippedAndLogged) {
  std::vector<std::string> logged;
  SetHelpLogMessageHandler([&](const std::string& text) { logged.push_back(text); });
  // The first date has a month 13, the second the wrong form. Both are logged in source order and
  // passed over, and the valid third still makes the page current.
  const auto page = TPageTemplate::Parse("@REV 2026/13/01\r\n@REV 26.11.2026\r\n@REV 2026/12/01\r\n@TYPE Text\r\n@START Hi",
                                         kNow);
  SetHelpLogMessageHandler({});
  EXPECT_TRUE(page->IsLastRevCurrent());
  EXPECT_NE(page->TextDoc().find("Hi"), std::string::npos);
  EXPECT_EQ(logged, (std::vector<std::string>{"TPageTemplate: revision tag with a bad date skipped: 2026/13/01",
                                              "TPageTemplate: revision tag with a bad date skipped: 26.11.2026"}));
}

TEST(PageTemplate, DefinitionsAreReadByTheirBrackets) {
  const auto page = TPageTemplate::Parse(
      "@TYPE Equation\r\n"
      "@DEF letters first are skipped\r\n"
      "@DEF { %tau} the lifetime\r\n"
      "@DEF ({ a} + { b}) read with a brace in front\r\n"
      "@DEF {{ I} = {{ a} * { %tau}}} the main formula",
      kNow);
  // Four tags give three definitions: one that starts with letters instead of a bracket adds no
  // entry at all.
  ASSERT_EQ(page->Defs().size(), 3u);
  ASSERT_TRUE(page->Defs()[0]);
  EXPECT_EQ(page->Defs()[0]->Annotation(), "the lifetime");
  // "(" opened the formula, "{" stands in its place; the ")" closes it.
  ASSERT_TRUE(page->Defs()[1]);
  EXPECT_EQ(page->Defs()[1]->Annotation(), "read with a brace in front");
  EXPECT_EQ(page->Defs()[2]->Annotation(), "the main formula");
  // The main formula links its parameter.
  const std::string main = page->GetAsHtml(-1);
  EXPECT_NE(main.find("xlink:href"), std::string::npos);
  // A formula the parser rejects leaves an empty definition.
  for (const char* broken : {"@TYPE Equation\r\n@DEF ((( never closed"}) {
    const auto rejected = TPageTemplate::Parse(broken, kNow);
    // Unlike a definition starting with letters, a rejected formula keeps its slot, so the count
    // is 1 and the entry is empty. Code that walks the definitions must test each entry before
    // using it.
    ASSERT_EQ(rejected->Defs().size(), 1u) << broken;
    EXPECT_FALSE(rejected->Defs()[0]) << broken;
    EXPECT_NE(rejected->GetAsHtml(-1).find("<body>\r\nNO EXPRESSION GIVEN\r\n</body>"), std::string::npos) << broken;
  }
}

TEST(PageTemplate, ThreeDefinitionsWriteThePageAndTwoParameterPages) {
  test::TempFolder temp;
  // The last definition is the main formula and goes into K.html; the ones before it become
  // parameter pages 0 and 1.
  const std::string source = "@REV 2026/12/01\r\n@TYPE Equation\r\n@DEF { a} first\r\n@DEF { b} second\r\n@DEF {{ a} + { b}} sum";
  const auto page = TPageTemplate::Parse(source, kNow);
  const std::string folder = temp.Path().string() + "/";
  std::string error;
  ASSERT_TRUE(page->Make(folder, "K", &error)) << error;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(temp.Path())) files.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no specified order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"K.html", "K_PARAM_0.html", "K_PARAM_1.html"}));
  for (const std::string& name : files) {
    const std::string text = test::ReadFileText(temp.Path() / name);
    // The parameter pages carry the complete source as well, not just their own definition. It
    // holds no comment end, so it stands there literally.
    EXPECT_TRUE(text.starts_with("<!--FRM" + source + "-->\r\n")) << name;
    EXPECT_TRUE(text.ends_with("\r\n</body>\r\n</html>")) << name;
    EXPECT_NE(text.find("323C3C"), std::string::npos) << name;
  }
  EXPECT_NE(test::ReadFileText(temp.Path() / "K_PARAM_0.html").find("first"), std::string::npos);
  EXPECT_NE(test::ReadFileText(temp.Path() / "K.html").find("sum"), std::string::npos);
  // The subfolder does not exist; Make reports failure and does not create it.
  EXPECT_FALSE(page->Make(folder + "missing/", "K", &error));
}

TEST(PageTemplate, TextPagesAndPageSources) {
  const std::string html = MakePage("@TYPE Text\r\n@START Some [b]bold[/b] text");
  EXPECT_TRUE(html.starts_with("<!--FRM@TYPE Text\r\n@START Some [b]bold[/b] text-->\r\n"));
  EXPECT_NE(html.find("<div class=\"grid_right\">\r\n<div class=\"scrollable\">\r\n"), std::string::npos);
  EXPECT_NE(html.find("bold"), std::string::npos);
  std::string source = "kept";
  // Blanks ahead of the comment do not hinder the reading.
  EXPECT_TRUE(PageSource("  " + html, source));
  EXPECT_EQ(source, "@TYPE Text\r\n@START Some [b]bold[/b] text");
  source = "kept";
  // On failure the output keeps its former value, so a caller must go by the result and not by the
  // text.
  EXPECT_FALSE(PageSource("<html>no source</html>", source));
  EXPECT_EQ(source, "kept");
}

// A source holding the comment's end (an arrow in a help text) or the references its escape uses
// comes back whole, and nothing of it stands outside the comment; a page written before, which
// could hold no "-->", reads as it did.
TEST(PageTemplate, ASourceComesBackWholeWhateverItHolds) {
  const struct {
    const char* What;
    std::string Source;
  } cases[] = {
      {"an arrow", "@TYPE Text\r\n@START Click File --> Open.<img src=\"/etc/outside.png\">\r\nAll of it."},
      {"arrows at the ends", "--> @TYPE Text\r\n@START a--->b <!-- c --"},
      {"the escape's own references", "@TYPE Text\r\n@START &#62; &#38; &#64; &#38;#62; &amp; --&#62;"},
  };
  // The sources hold "-->" as well as references such as "&#62;", so an escape that replaced the
  // arrow but left a typed "&" alone would give back something other than what was typed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string html = MakePage(c.Source);
    std::string source;
    ASSERT_TRUE(PageSource(html, source));
    EXPECT_EQ(source, c.Source);
    // The comment ends where the page's head begins.
    const size_t end = html.find("-->");
    ASSERT_NE(end, std::string::npos);
    // Skips the three characters of the comment's end and the CRLF after it, then compares the
    // first six characters with those of the header. If the source's own arrow had ended the
    // comment, other text would stand here.
    EXPECT_EQ(html.substr(end + 3, 2 + FormulaHeader().size()).substr(2, 6), FormulaHeader().substr(0, 6));
    EXPECT_EQ(html.find("<img", end), std::string::npos) << "the planted picture stays in the comment";
  }
  std::string old;
  ASSERT_TRUE(PageSource("<!--FRM@TYPE Text\r\n@START a -> b & c @ d-->\r\n<html></html>", old));
  EXPECT_EQ(old, "@TYPE Text\r\n@START a -> b & c @ d");
}

}  // namespace
}  // namespace vsk
