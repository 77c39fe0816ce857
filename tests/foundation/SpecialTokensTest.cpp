/*
 * Checks the table of % tokens, its use in rewriting text, and the splitting of captions into
 * runs. One table feeds the first two: ListAllSpecialTokens gives its order, and
 * ReplaceGreekSpecial swaps each token for the spelling of the chosen style. ParseSubscripts works
 * without the % and marks a Greek run with a one-letter code, which SymbolToUnicode turns into the
 * letter to draw.
 */
#include "foundation/SpecialTokens.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vsk {
namespace {

TEST(SpecialTokens, ListHasAllTokensInTableOrder) {
  const std::string list = ListAllSpecialTokens();
  std::istringstream in(list);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  // 6 signs, 24 capitals and 24 small letters make 54, so capitals start at index 6 and small
  // letters at 30. The size is asserted because the lines below index into the vector.
  ASSERT_EQ(tokens.size(), 54u);
  // Extraction with >> skips any run of blanks, so a doubled separator would not show in the
  // vector and is looked for in the string itself.
  EXPECT_EQ(list.find("  "), std::string::npos);
  EXPECT_EQ(list.rfind("%perc %nbsp %inf %perp %paral %fac %Alpha %Beta %Gamma", 0), 0u);
  EXPECT_EQ(tokens[6 + 23], "%Omega");
  EXPECT_EQ(tokens[6 + 24], "%alpha");
  EXPECT_EQ(tokens[6 + 14], "%Omicron");
  EXPECT_EQ(tokens.back(), "%omega");
}

TEST(ReplaceGreekSpecial, RewritesIntoEachStyle) {
  // Tokens need no delimiter after them: %Gammas is %Gamma and an s. The LibreOffice and LaTeX
  // spellings bring their own trailing space, hence "%tau _D". The literal with \x80 is split
  // because a following b would be read as one more hex digit.
  struct Case {
    const char* text;
    const char* internal;
    const char* libreOffice;
    const char* latex;
  } cases[] = {
      {"%Gamma%gamma", "Γγ", "%GAMMA %gamma ", "\\Gamma \\gamma "},
      {"%tau_D = 2 ns", "τ_D = 2 ns", "%tau _D = 2 ns", "\\tau _D = 2 ns"},
      {"%Alpha%Rho%Chi%Eta", "ΑΡΧΗ", "%ALPHA %RHO %CHI %ETA ", "A P X H "},  // Latin look-alikes
      {"%omicron%Omicron", "οΟ", "%omicron %OMICRON ", "o O "},
      {"%Sigma%sigma%Tau%Omega%omega", "ΣσΤΩω", "%SIGMA %sigma %TAU %OMEGA %omega ",
       "\\Sigma \\sigma T \\Omega \\omega "},
      {"50%perc", "50%", "50% ", "50\\text{%} "},
      {"%inf%perp%paral%fac", "∞⊥∥!", "infinity func ⊥ func ∥ ! ", "\\infty \\perp \\parallel ! "},
      {"a%nbspb",
       "a\xE2\x80\x80"
       "b",
       "a~ b", "a~ b"},
      {"%ALPHA %Gammas", "%ALPHA Γs", "%ALPHA %GAMMA s", "%ALPHA \\Gamma s"},  // case-sensitive
      {"no tokens", "no tokens", "no tokens", "no tokens"},
  };
  for (const Case& c : cases) {
    // Indexed by the style's value below, so the order here must stay that of the enumerators.
    const char* expected[] = {c.internal, c.libreOffice, c.latex};
    for (TReplaceSpecialStyle style : {rssInternal, rssLibreOffice, rssLaTeX}) {
      std::string text = c.text;
      ReplaceGreekSpecial(text, style);
      EXPECT_EQ(text, expected[style]) << c.text << " style " << int(style);
    }
  }
}

TEST(ReplaceGreekSpecial, LettersAreTheUnicodeGreekAlphabet) {
  // Capitals skip U+03A2, which is unassigned; small letters use the medial sigma.
  std::string capitals, smalls;
  for (const TSpecialToken& t : SpecialTokens()) {
    // A capital after the % picks out the Greek capitals, as the six signs start with small
    // letters.
    if (t.Token.size() > 1 && t.Token[1] >= 'A' && t.Token[1] <= 'Z') capitals += t.Replacement[rssInternal];
  }
  EXPECT_EQ(capitals, "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ");
  std::string all;
  for (const char* name : {"alpha", "beta",  "gamma",  "delta",   "epsilon", "zeta", "eta",     "theta",
                           "iota",  "kappa", "lambda", "mu",      "nu",      "xi",   "omicron", "pi",
                           "rho",   "sigma", "tau",    "upsilon", "phi",     "chi",  "psi",     "omega"})
    all += std::string("%") + name;
  ReplaceGreekSpecial(all, rssInternal);
  EXPECT_EQ(all, "αβγδεζηθικλμνξοπρστυφχψω");
}

void ExpectRuns(const char* text, const std::vector<TSubscript>& expected) {
  TSubscripts runs;
  ParseSubscripts(text, runs);
  // A failed ASSERT leaves only this helper: it keeps the loop from indexing past the shorter
  // vector, while the caller goes on to its next caption.
  ASSERT_EQ(runs.size(), expected.size()) << text;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].cpt, expected[i].cpt) << text << " run " << i;
    EXPECT_FLOAT_EQ(runs[i].relSz, expected[i].relSz) << text << " run " << i;
    EXPECT_EQ(runs[i].IsGreek, expected[i].IsGreek) << text << " run " << i;
  }
}

// An underscore starts a run at 0.7 of the size, # returns to full size, and blanks around a run
// are dropped. A whole number in brackets becomes a subscript without them, other text keeps its
// brackets, and a closing bracket at the end still leaves an empty full-size run.
TEST(ParseSubscripts, SplitsCaptionsIntoRuns) {
  ExpectRuns("tau_D", {{"t", 1.0f, true}, {"D", 0.7f, false}});
  ExpectRuns("k[2]", {{"k", 1.0f, false}, {"2", 0.7f, false}, {"", 1.0f, false}});
  ExpectRuns("k[a]", {{"k", 1.0f, false}, {"[a]", 1.0f, false}, {"", 1.0f, false}});
  ExpectRuns("k[-12]", {{"k", 1.0f, false}, {"-12", 0.7f, false}, {"", 1.0f, false}});
  ExpectRuns("A_B#C", {{"A", 1.0f, false}, {"B", 0.7f, false}, {"C", 1.0f, false}});
  // The first subscript lasts until the next underscore, so it takes in " + I" and is no longer
  // the name Perp; the second is exactly Par and becomes "||".
  ExpectRuns("I_Perp + I_Par",
             {{"I", 1.0f, false}, {"Perp + I", 0.7f, false} /* not a whole run */, {"||", 0.7f, false}});
  ExpectRuns("I_Perp#", {{"I", 1.0f, false}, {"⊥", 0.7f, false}, {"", 1.0f, false}});
  ExpectRuns("E#UnitPercent", {{"E", 1.0f, false}, {"×100%", 1.0f, false}});
  ExpectRuns(" Delta _ Phi ", {{"D", 1.0f, true}, {"F", 0.7f, true}});
  ExpectRuns("[]", {{"", 1.0f, false}, {" ", 1.0f, false}, {"", 1.0f, false}});
  ExpectRuns("taus", {{"taus", 1.0f, false}});  // only whole runs are Greek
  ExpectRuns("", {{"", 1.0f, false}});
}

TEST(ParseSubscripts, GreekRunsDrawTheirOwnLetter) {
  struct Case {
    const char* name;
    const char* letter;
  } cases[] = {{"tau", "τ"}, {"Phi", "Φ"},   {"phi", "φ"}, {"Omega", "Ω"}, {"eta", "η"},
               {"Eta", "Η"}, {"theta", "θ"}, {"psi", "ψ"}, {"mu", "μ"},    {"Lambda", "Λ"}};
  for (const Case& c : cases) {
    TSubscripts runs;
    ParseSubscripts(c.name, runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].IsGreek) << c.name;
    // Only the text is passed, not IsGreek: "t" gives τ even if it came from a plain run, so the
    // flag has to be checked before converting.
    EXPECT_EQ(SymbolToUnicode(runs[0].cpt), c.letter) << c.name;
  }
  EXPECT_EQ(SymbolToUnicode("x"), "x");
  EXPECT_EQ(SymbolToUnicode("ab"), "ab");
}

}  // namespace
}  // namespace vsk
