/*
 * Checks TXMLFile by writing a document and reading it back, by walking lists, and by failed
 * loads. Everything goes through a cursor: values are added and read at the current node, sections
 * and list entries move it down, and MoveUp or the end of a list moves it back. Reads take a
 * default, so a missing value needs no check of its own.
 */
#include "foundation/XMLFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

TEST(XMLFile, WritesAndReadsTypedValues) {
  test::TempFolder temp;
  const std::string file = (temp / "Project.xml").string();
  {
    TXMLFile x("Project");
    x.AddValue("Name", "Bursts \xC2\xB5s");
    x.AddValue("Count", 42);
    x.AddValue("Big", int64_t{1} << 40);
    x.AddValue("Shown", true);
    x.AddValue("Ratio", 0.25);
    x.OpenNewSection("Topics");
    for (const char* t : {"Intro", "Fit"}) {
      x.OpenNewSection("Topic");
      x.AddValue("Title", t);
      // Without this the second Topic would be nested in the first instead of standing beside it.
      x.MoveUp();
    }
    // The cursor is still in Topics here, yet the whole document is written, as the values of the
    // root are read back below.
    ASSERT_TRUE(x.SaveToFile(file));
  }
  TXMLFile x(file, "Project");
  EXPECT_EQ(x.LastError(), "");
  std::string text;
  bool flag = false;
  int32_t number = 0;
  double real = 0;
  x.GetValue("Name", text, "none");
  EXPECT_EQ(text, "Bursts \xC2\xB5s");
  x.GetValue("Missing", text, "none");
  EXPECT_EQ(text, "none");
  x.GetValue("Count", number, -1);
  EXPECT_EQ(number, 42);
  // 2^40 does not fit 32 bits; the default comes back rather than the low bits, which would be 0.
  x.GetValue("Big", number, -1);  // not a 32-bit integer
  EXPECT_EQ(number, -1);
  x.GetValue("Name", number, -2);
  EXPECT_EQ(number, -2);
  x.GetValue("Shown", flag, false);
  EXPECT_TRUE(flag);
  x.GetValue("Name", flag, true);  // any text but TRUE is false
  EXPECT_FALSE(flag);
  x.GetValue("Missing", flag, true);
  EXPECT_TRUE(flag);
  x.GetValue("Ratio", real, 0);
  EXPECT_EQ(real, 0.25);

  ASSERT_TRUE(x.Navigate("Topics"));
  std::vector<std::string> titles;
  x.OpenList("Topic");
  // Each step puts the cursor on the entry, so Title is read from that Topic.
  while (x.NavigateNextListEntry()) {
    x.GetValue("Title", text, "");
    titles.push_back(text);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Intro", "Fit"}));
  EXPECT_STREQ(x.CurrentNode().name(), "Topics");  // back on the list's node
  x.NavigateRoot();
  EXPECT_EQ(x.CurrentNode(), x.DocNode());
  x.MoveUp();  // never above the document node
  EXPECT_EQ(x.CurrentNode(), x.DocNode());
}

TEST(XMLFile, ListsSkipOtherElementsAndNest) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<r><e v='1'><s/><s/></e><other/><e v='2'/><e v='3'><s/></e></r>"));
  // Works on the caller's document without a copy, so doc must outlive x.
  TXMLFile x(doc.child("r"));
  int subEntries = 0;
  std::string values;
  x.OpenList("e");
  while (x.NavigateNextListEntry()) {
    values += x.CurrentNode().attribute("v").value();
    // Opened while the outer list is still in progress; running it to its end returns the cursor
    // to this e, from which the outer list goes on. The entries give 2 + 0 + 1 = 3.
    x.OpenList("s");
    while (x.NavigateNextListEntry()) ++subEntries;
  }
  EXPECT_EQ(values, "123");
  EXPECT_EQ(subEntries, 3);

  x.OpenList("none");  // no entry of the tag: false at once, cursor on the list's node
  EXPECT_FALSE(x.NavigateNextListEntry());
  EXPECT_EQ(x.CurrentNode(), doc.child("r"));
  EXPECT_FALSE(x.NavigateNextListEntry());  // no list open
}

TEST(XMLFile, FailedLoadsAreReportedAndHarmless) {
  test::TempFolder temp;
  const auto broken = temp / "broken.xml";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // loaded.
  std::ofstream(broken) << "<Project><Name>x</Project>";
  for (const std::string& file : {broken.string(), (temp / "missing.xml").string()}) {
    TXMLFile x(file, "Project");
    EXPECT_NE(x.LastError(), "") << file;
    EXPECT_FALSE(x.DocNode());
    EXPECT_FALSE(x.Navigate("Name"));
    std::string text;
    x.GetValue("Name", text, "d");
    EXPECT_EQ(text, "d");
    x.GetCurrentNodeValue(text, "c");
    EXPECT_EQ(text, "c");
    // With no node to work on, adding and opening a list must do nothing, and saving must report
    // failure.
    x.AddValue("Name", 1);
    x.OpenList("Topic");
    EXPECT_FALSE(x.NavigateNextListEntry());
    EXPECT_FALSE(x.SaveToFile((temp / "out.xml").string()));
  }
  // A loaded document without the named element.
  std::ofstream(temp / "other.xml") << "<Other/>";
  TXMLFile x((temp / "other.xml").string(), "Project");
  // LastError tells only of the load; a missing root element shows in DocNode alone, so a caller
  // has to test both.
  EXPECT_EQ(x.LastError(), "");
  EXPECT_FALSE(x.DocNode());
}

}  // namespace
}  // namespace vsk
