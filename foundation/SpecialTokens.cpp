#include "foundation/SpecialTokens.h"

#include <charconv>
#include <cstdint>

namespace vsk {

namespace {

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The Greek alphabet in order, with the Latin look-alike that LaTeX needs where it has no
// command of its own ("" where it has one).
struct TGreekLetter {
  const char* Name;
  const char* CapitalLaTeX;
};
constexpr TGreekLetter kGreek[24] = {
    {"Alpha", "A"}, {"Beta", "B"},   {"Gamma", ""},    {"Delta", ""},  {"Epsilon", "E"}, {"Zeta", "Z"},
    {"Eta", "H"},   {"Theta", ""},   {"Iota", "I"},    {"Kappa", "K"}, {"Lambda", ""},   {"Mu", "M"},
    {"Nu", "N"},    {"Xi", ""},      {"Omicron", "O"}, {"Pi", ""},     {"Rho", "P"},     {"Sigma", ""},
    {"Tau", "T"},   {"Upsilon", ""}, {"Phi", ""},      {"Chi", "X"},   {"Psi", ""},      {"Omega", ""}};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

std::vector<TSpecialToken> MakeTokens() {
  std::vector<TSpecialToken> t = {
      {"%perc", {"%", "% ", "\\text{%} "}},
      {"%nbsp", {Utf8(0x2000), "~ ", "~ "}},
      {"%inf", {"∞", "infinity ", "\\infty "}},
      {"%perp", {"⊥", "func ⊥ ", "\\perp "}},
      {"%paral", {Utf8(0x2225), "func " + Utf8(0x2225) + " ", "\\parallel "}},
      {"%fac", {"!", "! ", "! "}},
  };
  // The code points skip the final sigma, which has no capital: U+03A2 is unassigned.
  auto codePoint = [](char32_t first, int k) { return first + static_cast<char32_t>(k < 17 ? k : k + 1); };
  for (int k = 0; k < 24; ++k) {
    const std::string name = kGreek[k].Name;
    const std::string latex = *kGreek[k].CapitalLaTeX ? std::string(kGreek[k].CapitalLaTeX) : "\\" + name;
    t.push_back({"%" + name, {Utf8(codePoint(0x391, k)), "%" + Upper(name) + " ", latex + " "}});
  }
  for (int k = 0; k < 24; ++k) {
    const std::string name = Lower(kGreek[k].Name);
    const std::string latex = name == "omicron" ? "o" : "\\" + name;
    t.push_back({"%" + name, {Utf8(codePoint(0x3B1, k)), "%" + name + " ", latex + " "}});
  }
  return t;
}

// Runs that spell a Greek letter's name, and the letter of the symbol font that draws it.
struct TGreekRun {
  const char* Name;
  const char* Letter;
  char32_t Unicode;
};
constexpr TGreekRun kGreekRuns[] = {
    {"alpha", "a", 0x3B1},  {"beta", "b", 0x3B2},   {"gamma", "g", 0x3B3},   {"Gamma", "G", 0x393},
    {"delta", "d", 0x3B4},  {"Delta", "D", 0x394},  {"epsilon", "e", 0x3B5}, {"eta", "h", 0x3B7},
    {"Eta", "H", 0x397},    {"phi", "j", 0x3C6},    {"Phi", "F", 0x3A6},     {"kappa", "k", 0x3BA},
    {"lambda", "l", 0x3BB}, {"Lambda", "L", 0x39B}, {"mu", "m", 0x3BC},      {"Mu", "M", 0x39C},
    {"pi", "p", 0x3C0},     {"Pi", "P", 0x3A0},     {"theta", "q", 0x3B8},   {"Theta", "Q", 0x398},
    {"rho", "r", 0x3C1},    {"sigma", "s", 0x3C3},  {"Sigma", "S", 0x3A3},   {"tau", "t", 0x3C4},
    {"psi", "y", 0x3C8},    {"Psi", "Y", 0x3A8},    {"omega", "w", 0x3C9},   {"Omega", "W", 0x3A9}};

struct TSpecialRun {
  const char* Text;
  const char* Replacement;
};
const TSpecialRun kSpecialRuns[] = {{"Perp", "⊥"}, {"Par", "||"}, {"UnitPercent", "×100%"}, {"Percent", "%"}};

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool IsInteger(std::string_view s) {
  std::string t = Trim(s);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size();
}

}  // namespace

void ParseSubscripts(std::string_view text, TSubscripts& runs) {
  runs.assign(1, TSubscript{});
  auto startRun = [&runs](float size) { runs.push_back(TSubscript{"", size, false}); };
  for (char c : text) {
    switch (c) {
      case '_':
        startRun(0.7f);
        break;
      case '[':
        startRun(1.0f);
        runs.back().cpt += c;
        break;
      case ']': {
        std::string& t = runs.back().cpt;
        t += c;
        if (t.size() >= 2 && IsInteger(std::string_view(t).substr(1, t.size() - 2))) runs.back().relSz = 0.7f;
        startRun(1.0f);
        break;
      }
      case '#':
        startRun(1.0f);
        break;
      default:
        runs.back().cpt += c;
    }
  }
  for (TSubscript& r : runs) {
    r.cpt = Trim(r.cpt);
    for (const TGreekRun& g : kGreekRuns) {
      if (r.cpt == g.Name) {
        r.cpt = g.Letter;
        r.IsGreek = true;
        break;
      }
    }
    if (!r.IsGreek) {
      for (const TSpecialRun& s : kSpecialRuns) {
        if (r.cpt == s.Text) {
          r.cpt = s.Replacement;
          break;
        }
      }
    }
    if (r.relSz < 1.0f && !r.cpt.empty() && r.cpt[0] == '[') {
      r.cpt.erase(0, 1);
      if (!r.cpt.empty()) r.cpt.pop_back();
    }
    if (r.cpt == "[]") r.cpt = " ";
  }
}

std::string SymbolToUnicode(std::string_view symbolLetter) {
  for (const TGreekRun& g : kGreekRuns)
    if (symbolLetter == g.Letter) return Utf8(g.Unicode);
  return std::string(symbolLetter);
}

const std::vector<TSpecialToken>& SpecialTokens() {
  static const std::vector<TSpecialToken> tokens = MakeTokens();
  return tokens;
}

void ReplaceGreekSpecial(std::string& text, TReplaceSpecialStyle style) {
  for (const TSpecialToken& t : SpecialTokens()) {
    const std::string& with = t.Replacement[style];
    size_t pos = text.find(t.Token);
    if (pos == std::string::npos) continue;
    std::string out;
    size_t from = 0;
    for (; pos != std::string::npos; pos = text.find(t.Token, from)) {
      out.append(text, from, pos - from).append(with);
      from = pos + t.Token.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
}

std::string ListAllSpecialTokens() {
  std::string s;
  for (const TSpecialToken& t : SpecialTokens()) {
    if (!s.empty()) s += ' ';
    s += t.Token;
  }
  return s;
}

}  // namespace vsk
