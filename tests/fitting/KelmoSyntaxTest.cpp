// The fit-model language's tokens: the word rules around "end", comments across lines, numbers,
// strings, the keyword lists and the attributes.

#include "fitting/KelmoSyntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vsk {
namespace {

struct TTok {
  std::string Text;
  TtkTokenKind Kind;
  bool operator==(const TTok&) const = default;
};

// GoogleTest prints the tokens of a failed comparison through this operator, which it finds
// because it stands in the namespace of TTok.
std::ostream& operator<<(std::ostream& os, const TTok& t) { return os << "'" << t.Text << "':" << int(t.Kind); }

// SetLine already reads the first token, so each token is stored before Next moves on. The
// scanner's comment state is not reset here: calls with the same scanner act like consecutive
// lines. An empty line gives an empty list.
std::vector<TTok> Tokens(TSynKelmoLangSyn& syn, const std::string& line) {
  std::vector<TTok> out;
  for (syn.SetLine(line); !syn.GetEol(); syn.Next()) out.push_back({std::string(syn.GetToken()), syn.GetTokenID()});
  return out;
}

struct TLineCase {
  const char* Line;
  std::vector<TTok> Expected;
};

// Blanks are tokens as well, so the texts joined together give the line back. Numbers know neither
// sign nor exponent, yet 1.2.3 is one number; an unclosed string runs to the line's end; a second
// dot after "end." stands alone.
TEST(KelmoSyntax, SplitsLinesIntoTokensOfTheirKind) {
  const std::vector<TLineCase> cases = {
      {"end .", {{"end .", tkKey}}},
      {"end.", {{"end.", tkKey}}},
      {"end", {{"end", tkidentif}}},
      {"end x", {{"end x", tkIdentifier}}},  // the word "endx", spanning the blank
      {"end.x", {{"end.x", tkIdentifier}}},
      {"end..", {{"end.", tkKey}, {".", tkUnknown}}},
      {"1.2.3", {{"1.2.3", tkNumber}}},
      {"1e5", {{"1", tkNumber}, {"e5", tkIdentifier}}},
      {"$1fG", {{"$1f", tkNumber}, {"G", tkIdentifier}}},
      {"-3", {{"-", tkUnknown}, {"3", tkNumber}}},
      {"\"open", {{"\"open", tkString}}},
      {"\"a\"b", {{"\"a\"", tkString}, {"b", tkIdentifier}}},
      {"TRUE true FALSE",
       {{"TRUE", tkConstant}, {" ", tkSpace}, {"true", tkIdentifier}, {" ", tkSpace}, {"FALSE", tkConstant}}},
      {"fitpar  poisson", {{"fitpar", tkKey}, {"  ", tkSpace}, {"poisson", tkidentif}}},
      {"Fitpar", {{"Fitpar", tkIdentifier}}},  // case-sensitive
      {"a // b {c", {{"a", tkIdentifier}, {" ", tkSpace}, {"// b {c", tkComment}}},
      {"a / b", {{"a", tkIdentifier}, {" ", tkSpace}, {"/", tkUnknown}, {" ", tkSpace}, {"b", tkIdentifier}}},
      {"/", {{"/", tkUnknown}}},
      {"{a {b} c} d", {{"{a {b} c}", tkComment}, {" ", tkSpace}, {"d", tkIdentifier}}},
      {"x\r\n", {{"x", tkIdentifier}, {"\r\n", tkSpace}}},
      {"\t x", {{"\t ", tkSpace}, {"x", tkIdentifier}}},
      {"#", {{"#", tkUnknown}}},
      {"", {}},
  };
  for (const TLineCase& c : cases) {
    // A new scanner for each line keeps the state of one case out of the next; each case must also
    // end outside a comment.
    TSynKelmoLangSyn syn;
    EXPECT_EQ(Tokens(syn, c.Line), c.Expected) << c.Line;
    EXPECT_EQ(syn.GetRange(), rsUnKnown) << c.Line;
  }
}

TEST(KelmoSyntax, BraceCommentsNestAcrossLinesAndLineCommentsEndWithTheirLine) {
  TSynKelmoLangSyn syn;
  EXPECT_EQ(Tokens(syn, "x { a { b"), (std::vector<TTok>{{"x", tkIdentifier}, {" ", tkSpace}, {"{ a { b", tkComment}}));
  EXPECT_EQ(syn.GetRange(), rsBraceComment);
  // The depth counts the braces still open: two after this line, one after the next, where the
  // keyword fitpar stays part of the comment, and none once the third line's brace closes it, so
  // that fit is a keyword again.
  EXPECT_EQ(syn.GetComments(), 2);
  // The next line continues the comment from its first character.
  EXPECT_EQ(Tokens(syn, "fitpar } still"), (std::vector<TTok>{{"fitpar } still", tkComment}}));
  EXPECT_EQ(syn.GetComments(), 1);
  EXPECT_EQ(Tokens(syn, "} fit"), (std::vector<TTok>{{"}", tkComment}, {" ", tkSpace}, {"fit", tkKey}}));
  EXPECT_EQ(syn.GetRange(), rsUnKnown);
  EXPECT_EQ(syn.GetComments(), 0);

  // A comment closed at the line's very end leaves the next line in the normal state.
  EXPECT_EQ(Tokens(syn, "{a}"), (std::vector<TTok>{{"{a}", tkComment}}));
  EXPECT_EQ(syn.GetRange(), rsUnKnown);
  EXPECT_EQ(Tokens(syn, "}"), (std::vector<TTok>{{"}", tkUnknown}}));

  // A line comment does not reach the next line.
  Tokens(syn, "// {");
  EXPECT_EQ(Tokens(syn, "fit"), (std::vector<TTok>{{"fit", tkKey}}));

  // A state restored as "in a comment" with depth 0 scans the line normally.
  syn.SetRange(rsBraceComment);
  // The range and the depth are two separate settings, so restoring the state at a line's start
  // takes both.
  syn.SetComments(0);
  EXPECT_EQ(Tokens(syn, "fit"), (std::vector<TTok>{{"fit", tkKey}}));

  syn.SetRange(rsBraceComment);
  syn.SetComments(3);
  syn.ResetRange();
  EXPECT_EQ(syn.GetRange(), rsUnKnown);
  EXPECT_EQ(syn.GetComments(), 0);
}

TEST(KelmoSyntax, KeywordListsAttributesAndSettings) {
  TSynKelmoLangSyn syn;
  // The 62 words add up from the lists below: 34 of kind tkKey (33 commas), 26 of kind tkidentif
  // (25 commas) and the 2 constants.
  EXPECT_EQ(syn.Keywords().size(), 62u);
  EXPECT_EQ(syn.GetKeyWords(tkConstant), "TRUE,FALSE");
  const std::string keys = syn.GetKeyWords(tkKey);
  // Searching backwards from position 0 tests the start of the string only. The 21 characters cut
  // off on the next line are the length of the expected ending.
  EXPECT_EQ(keys.rfind("application,blue,calc,", 0), 0u);
  EXPECT_EQ(keys.substr(keys.size() - 21), ",stepbystep,variables");
  EXPECT_NE(keys.find(",end.,"), std::string::npos);
  EXPECT_NE(keys.find(",fitted,fit,"), std::string::npos);
  const std::string identifs = syn.GetKeyWords(tkidentif);
  EXPECT_EQ(identifs.rfind("and,else,end,event,", 0), 0u);
  EXPECT_EQ(std::count(identifs.begin(), identifs.end(), ','), 25);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), ','), 33);
  EXPECT_EQ(syn.GetKeyWords(tkCommand), "");

  for (const char c : std::string("09AZ_az")) EXPECT_TRUE(TSynKelmoLangSyn::IsIdentChar(c)) << c;
  // The dot is no word character although "end." is a keyword, so a word's end cannot be found by
  // this test alone.
  for (const char c : std::string(".$ -{\"")) EXPECT_FALSE(TSynKelmoLangSyn::IsIdentChar(c)) << c;

  const auto& a = TSynKelmoLangSyn::Attributes();
  ASSERT_EQ(a.size(), 10u);
  EXPECT_STREQ(a[3].Name, "ReservedWord");
  EXPECT_STREQ(a[3].FriendlyName, "Reserved Word");
  EXPECT_TRUE(a[3].Bold);
  EXPECT_EQ(a[3].Colour, 0x800000);
  EXPECT_STREQ(syn.GetDefaultAttribute(1)->Name, "Identifier");
  EXPECT_STREQ(syn.GetDefaultAttribute(4)->Name, "Space");
  // Callers must expect null: here for a number without a default attribute, and further down for
  // the empty line, whose token is tkNull.
  EXPECT_EQ(syn.GetDefaultAttribute(5), nullptr);

  syn.SetLine("x");
  EXPECT_STREQ(syn.GetTokenAttribute()->Name, "Identifier");
  syn.SetLine("");
  EXPECT_EQ(syn.GetTokenID(), tkNull);
  EXPECT_EQ(syn.GetTokenAttribute(), nullptr);

  EXPECT_FALSE(syn.IsFilterStored());
  syn.SetDefaultFilter("Kelmo (*.kfm)|*.kfm");
  EXPECT_TRUE(syn.IsFilterStored());
  EXPECT_EQ(syn.GetSampleSource(), "Sample source for: \r\nSyntax Parser/Highlighter");
}

}  // namespace
}  // namespace vsk
