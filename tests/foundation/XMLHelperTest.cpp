/*
 * Checks the attribute readers, the float writer, node lookup, parse error messages and file
 * saving and loading against small pugixml documents. The attribute tests are tables: a row's text
 * is parsed into the fixture's document, read through a helper and compared, and the row's text is
 * printed on failure. Node handles point into the document they came from, so a new parse or reset
 * ends their use. The file tests work in a temporary folder.
 */
#include "foundation/XMLHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

class XMLHelperTest : public ::testing::Test {
 protected:
  // Replaces the whole document with one element whose attributes are the given text. A handle
  // from an earlier call refers to freed data afterwards, so finish with one node before asking
  // for the next.
  pugi::xml_node Node(const char* attributes) {
    FDoc.reset();
    const std::string text = std::string("<n ") + attributes + "/>";
    EXPECT_TRUE(FDoc.load_string(text.c_str())) << text;
    return FDoc.child("n");
  }
  pugi::xml_document FDoc;
};

TEST_F(XMLHelperTest, IntegerAttributes) {
  struct Case {
    const char* attributes;
    // Defaults wider than 32 bits tell the two fallbacks apart. Text that does not convert gives
    // only the low half of the default: −(1ll << 32) − 1 is 0xFFFFFFFEFFFFFFFF, whose low half
    // 0xFFFFFFFF reads as −1.
    int64_t defaultValue;
    int64_t result;
  } cases[] = {
      {"v='42'", 7, 42},
      {"v=' -17 '", 7, -17},
      {"v='+5'", 7, 5},
      {"v='2147483647'", 7, 2147483647},
      {"v='4000000000'", 7, 7},                // outside 32 bits
      {"v='4000000000'", (1ll << 32) + 5, 5},  // the low 32 bits of the default
      {"v='x'", -(1ll << 32) - 1, -1},         // sign-extended
      {"v='1.5'", 3, 3},
      {"v=''", 3, 3},
      {"other='1'", (1ll << 40), (1ll << 40)},  // missing: the default as it is
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetIntAttribute(Node(c.attributes), "v", c.defaultValue), c.result) << c.attributes;
  // A null node counts as a missing attribute, so the default comes back.
  EXPECT_EQ(GetIntAttribute(pugi::xml_node(), "v", 9), 9);
}

TEST_F(XMLHelperTest, FloatAttributes) {
  struct Case {
    const char* attributes;
    float result;
  } cases[] = {
      {"v='1.5'", 1.5f}, {"v='1,5'", -1},   {"v=' 2.5E-3 '", 2.5e-3f}, {"v='.5'", 0.5f},
      {"v='-7'", -7},    {"v='1e300'", -1}, {"v='abc'", -1},           {"v='1.5x'", -1},
      {"v=''", -1},      {"v='1 000'", -1}, {"other='1'", -1},
  };
  // The default −1 marks a rejected text. One bad character rejects the whole value, so "1.5x"
  // does not yield 1.5, and 1e300 is refused because it exceeds the float range.
  for (const Case& c : cases)
    EXPECT_EQ(GetFloatAttribute(Node(c.attributes), "v", -1), c.result) << c.attributes;
  EXPECT_TRUE(std::isinf(GetFloatAttribute(Node("v='-INF'"), "v", 0)));
  // NaN is unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(GetFloatAttribute(Node("v='NAN'"), "v", 0)));
}

TEST_F(XMLHelperTest, BoolAttributes) {
  struct Case {
    const char* attributes;
    bool defaultValue;
    bool result;
  } cases[] = {
      {"v='TRUE'", false, true}, {"v='true'", false, true},  {"v='1'", false, true},
      {"v='-1'", false, true},   {"v='False'", true, false}, {"v='0'", true, false},
      {"v='yes'", false, false}, {"v='yes'", true, true},    {"other='1'", true, true},
  };
  // The unknown word "yes" is tried with both defaults, since a fixed answer would pass one of the
  // rows.
  for (const Case& c : cases)
    EXPECT_EQ(GetBoolAttribute(Node(c.attributes), "v", c.defaultValue), c.result) << c.attributes;
}

TEST_F(XMLHelperTest, StringAndFloatWriting) {
  pugi::xml_node n = Node("s='text'");
  EXPECT_EQ(GetStringAttribute(n, "s", "d"), "text");
  EXPECT_EQ(GetStringAttribute(n, "t", "d"), "d");
  struct Case {
    float value;
    const char* text;
  } cases[] = {{0.1f, "0.100000001490116"},   {1, "1"}, {-2.5f, "-2.5"}, {1e20f, "1.00000002004088E20"},
               {1e-7f, "1.0000000116861E-7"}, {0, "0"}};
  // The texts hold up to 15 significant digits of the float widened to double. 0.1f is
  // 0.10000000149011612, which gives 0.100000001490116; trailing zeros are dropped, as in
  // 1.0000000116861E-7.
  for (const Case& c : cases) {
    SetFloatAttribute(n, "f", c.value);
    EXPECT_STREQ(n.attribute("f").value(), c.text);
    // Nine significant digits already identify a float, so the value must come back exactly.
    EXPECT_EQ(GetFloatAttribute(n, "f", 99), c.value);
  }
  EXPECT_EQ(std::distance(n.attributes_begin(), n.attributes_end()), 2);  // replaced, not added
}

TEST_F(XMLHelperTest, PathsAndChildLists) {
  // Comments are dropped by the default parse flags; without parse_comments the list of all
  // children would have four entries.
  ASSERT_TRUE(FDoc.load_string("<a><b><c x='1'/></b><b><c x='2'/></b>text<!--note--><B/></a>",
                               pugi::parse_default | pugi::parse_comments));
  const pugi::xml_node a = FDoc.child("a");
  // The number passed with the path is the index of the last step taken: 1 follows b and c, −1
  // takes no step and returns the start, and 2 fails because c has no child d.
  const std::vector<std::string> path = {"b", "c", "d"};
  EXPECT_EQ(GetNodeByPath(a, path, 1).attribute("x").as_int(), 1);  // first child at every step
  EXPECT_EQ(GetNodeByPath(a, path, -1), a);
  EXPECT_FALSE(GetNodeByPath(a, path, 2));
  EXPECT_FALSE(GetNodeByPath(a, path, 9));
  EXPECT_FALSE(GetNodeByPath(pugi::xml_node(), path, 0));

  EXPECT_EQ(GetChildNodes(a, "b").size(), 2u);
  EXPECT_EQ(GetChildNodes(a, "B").size(), 1u);  // exact case
  EXPECT_EQ(GetChildNodes(a, "").size(), 5u);   // every child node, text and comment too
  EXPECT_TRUE(GetChildNodes(pugi::xml_node(), "").empty());
}

TEST(XMLParseError, TextNamesLineAndPosition) {
  const std::string source = "<?xml version=\"1.0\"?>\n<SettingsList>\n\t<Group name=\"a\">\n\t</Grop>\n";
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(source.data(), source.size());
  ASSERT_FALSE(result);
  // The source line is stored with its tab, while the formatted message starts at the first
  // visible character. The column is taken from the result.
  const TXMLParseError e = XMLParseErrorOf(result, source);
  EXPECT_EQ(e.Line, 4);
  EXPECT_EQ(e.SrcText, "\t</Grop>");
  EXPECT_EQ(FormatEDOMParseError(e), std::string(result.description()) +
                                         " Line: 4, Position: " + std::to_string(e.LinePos) + ". </Grop>...");

  TXMLParseError longLine{" reason ", 1, 5, std::string(150, 'x') + "\xC3\xA4"};
  // The cut counts characters, not bytes: 99 x and one two-byte letter make 100 characters in 101
  // bytes. A cut after 100 bytes would split the letter.
  longLine.SrcText = std::string(99, 'x') + "\xC3\xA4\xC3\xA4";
  EXPECT_EQ(FormatEDOMParseError(longLine),
            "reason Line: 1, Position: 5. " + std::string(99, 'x') + "\xC3\xA4...");
}

TEST(SaveXMLFile, WritesTheWholeDocumentWithTabs) {
  test::TempFolder temp;
  pugi::xml_document doc;
  std::string error;
  const std::string file = (temp / "out.xml").string();
  auto saved = [&] {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // A document without a declaration gets one.
  ASSERT_TRUE(doc.load_string("<a><b/></a>"));
  // An inner node is passed, yet the file must start at the root element.
  ASSERT_TRUE(SaveXMLFile(doc.child("a").child("b"), file, &error)) << error;
  EXPECT_EQ(saved(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\n\t<b />\n</a>\n");
  // Without parse_declaration the parser would drop the declaration, and saving would write the
  // standard one instead of keeping this one.
  ASSERT_TRUE(doc.load_string("<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
                              pugi::parse_default | pugi::parse_declaration));
  ASSERT_TRUE(SaveXMLFile(doc, file, &error)) << error;
  EXPECT_EQ(saved(), "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a />\n");
  EXPECT_FALSE(SaveXMLFile(pugi::xml_node(), file, &error));
}

TEST(LoadXMLFile, UnreadableFilesAreErrors) {
  test::TempFolder temp;
  pugi::xml_document doc;
  for (const char* name : {"missing.xml", "folder.xml"}) {
    // A directory with a file's name exists here. Some systems let it be opened and fail only on
    // reading, so that case must end in the same message as a missing file.
    std::filesystem::create_directories(temp / "folder.xml");
    std::string error;
    EXPECT_FALSE(LoadXMLFile((temp / name).string(), doc, error)) << name;
    EXPECT_EQ(error, "cannot read " + (temp / name).string());
  }
}

}  // namespace
}  // namespace vsk
