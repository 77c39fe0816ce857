#pragma once
// The two caption mark-ups of the program. Subscript mark-up: "_" starts a subscript run, "#"
// ends it, a bracketed integer ("k[2]") is a subscript, and runs spelling a Greek letter's name
// ("tau_D") are drawn as that letter. Special tokens: "%alpha", "%perp", "%inf" ... stand for
// Greek letters and signs and rewrite into the program's text, LibreOffice Math or LaTeX.

#include <string>
#include <string_view>
#include <vector>

namespace vsk {

struct TSubscript {
  std::string cpt;       // the run's text
  float relSz = 1.0f;    // size relative to the base font: 1.0 normal, 0.7 subscript
  bool IsGreek = false;  // cpt is a letter of the Greek symbol font
};
using TSubscripts = std::vector<TSubscript>;

void ParseSubscripts(std::string_view text, TSubscripts& runs);
// The Unicode Greek letter (UTF-8) that a Greek run's symbol-font letter stands for; the text
// itself for anything else.
std::string SymbolToUnicode(std::string_view symbolLetter);

enum TReplaceSpecialStyle : uint8_t { rssInternal, rssLibreOffice, rssLaTeX };

struct TSpecialToken {
  std::string Token;
  std::string Replacement[3];  // by TReplaceSpecialStyle
};
// The 54 tokens in the order they are applied.
const std::vector<TSpecialToken>& SpecialTokens();

// Replaces every occurrence of each token, case-sensitively, row by row.
void ReplaceGreekSpecial(std::string& text, TReplaceSpecialStyle style);
// The tokens in table order, separated by single blanks.
std::string ListAllSpecialTokens();

}  // namespace vsk
