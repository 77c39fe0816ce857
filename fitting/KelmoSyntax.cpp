/*
 * Picks a branch from the first character of each token: Next moves FRun over the token and leaves
 * its kind in FTokenID and its bounds in FTokenPos and FTokenEnd. Words go through IdentProc to a
 * search of TokenList, which the constructor fills from the three tables below. Of the scan state
 * only FRange and FComments outlive SetLine, so lines must come in order or have both restored
 * first. SetLine already scans the first token; callers then loop on Next until GetEol.
 */
#include "fitting/KelmoSyntax.h"

namespace vsk {

namespace {

// The keyword table in lookup order: the first exact (case-sensitive) match decides.
const char* const kKeys[] = {
    "application", "blue",     "calc",       "contents", "def",      "defaults",    "dependent",
    "end.",        "equation", "eventhandlers", "exec",  "fitmode",  "fitpar",      "fitted",
    "fit",         "green",    "group",      "guitype",  "independent", "keywords", "correction",
    "linear",      "methods",  "modpar",     "pointer",  "position", "public",      "readonly",
    "red",         "related",  "script",     "source",   "stepbystep", "variables"};
const char* const kIdentifs[] = {"and",   "else",   "end",        "event",   "except",     "finally", "serialize",
                                 "for",   "help",   "if",         "leastsquares", "menu", "method",  "not",
                                 "on",    "or",     "poisson",    "reconvolve", "repeat", "step",    "then",
                                 "to",    "try",    "until",      "while",   "xor"};
const char* const kConstants[] = {"TRUE", "FALSE"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

const std::vector<TKelmoAttribute>& TSynKelmoLangSyn::Attributes() {
  // GetTokenAttribute and GetDefaultAttribute address these entries by position, so inserting or
  // reordering one shifts their results. The list is built once and never changes, which keeps the
  // pointers they return valid.
  static const std::vector<TKelmoAttribute> attributes = {
      {"Comment", "Comment", false, true, 0x008000},
      {"identif", "identif", true, true, 0x800000},
      {"Identifier", "Identifier", false, false, -1},
      {"ReservedWord", "Reserved Word", true, false, 0x800000},
      {"Number", "Number", false, false, 0xFF0000},
      {"Space", "Space", false, false, -1},
      {"String", "String", false, false, 0x800080},
      {"vartypes", "vartypes", true, true, 0xFF0000},
      {"VarBool", "varBool", false, true, 0x808080},
      {"command", "command", true, false, 0x000000},
  };
  return attributes;
}

TSynKelmoLangSyn::TSynKelmoLangSyn() { InitIdent(); }

void TSynKelmoLangSyn::InitIdent() {
  for (const char* k : kKeys) AddToken(k, tkKey);
  for (const char* k : kIdentifs) AddToken(k, tkidentif);
  for (const char* k : kConstants) AddToken(k, tkConstant);
}

bool TSynKelmoLangSyn::IsIdentChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

std::string TSynKelmoLangSyn::GetKeyWords(TtkTokenKind kind) const {
  std::string out;
  for (const TToken& t : TokenList)
    if (t.typ == kind) {
      if (!out.empty()) out += ',';
      out += t.keyword;
    }
  return out;
}

TtkTokenKind TSynKelmoLangSyn::IdentKind(std::string_view word) const {
  // Whole words are compared, so "fit" and "fitted" cannot shadow each other. A word added later
  // through AddToken does not override a built-in one, since the earlier entry wins.
  for (const TToken& t : TokenList)
    if (t.keyword == word) return t.typ;
  return tkIdentifier;
}

const TKelmoAttribute* TSynKelmoLangSyn::GetTokenAttribute() const {
  const auto& a = Attributes();
  switch (FTokenID) {
    case tkComment: return &a[0];
    case tkidentif: return &a[1];
    case tkIdentifier:
    case tkUnknown: return &a[2];
    case tkKey: return &a[3];
    case tkNumber: return &a[4];
    case tkSpace: return &a[5];
    case tkString: return &a[6];
    case tkvartype: return &a[7];
    case tkConstant: return &a[8];
    case tkCommand: return &a[9];
    case tkNull: return nullptr;
  }
  return nullptr;
}

// The index is not a position in Attributes: 3 gives its entry 6 and 4 its entry 5.
const TKelmoAttribute* TSynKelmoLangSyn::GetDefaultAttribute(int32_t index) const {
  const auto& a = Attributes();
  switch (index) {
    case 0: return &a[0];
    case 1: return &a[2];
    case 2: return &a[3];
    case 3: return &a[6];
    case 4: return &a[5];
    default: return nullptr;
  }
}

void TSynKelmoLangSyn::SetLine(std::string_view line) {
  FLine.assign(line);
  FRun = 0;
  FTokenPos = FTokenEnd = 0;
  Next();
}

void TSynKelmoLangSyn::IdentProc() {
  FTokenID = tkIdentifier;
  std::string word;
  while (true) {
    const char c = At(FRun);
    if (IsIdentChar(c)) {
      word += c;
    } else if (word == "end" && c == ' ') {
      // Blanks after "end" belong to the token but not to the word: "end ." is "end.".
    } else if (word == "end" && c == '.') {
      word += c;
    } else {
      break;
    }
    ++FRun;
  }
  // For "end ." the word is "end.", a tkKey; a bare "end" is tkidentif, its token still covering
  // the blanks after it.
  FTokenID = IdentKind(word);
}

// Starts from the state carried into a line, or just after an opening brace that Next has counted.
// Braces nest: in "{a{b}c}d" the depth runs 1, 2, 1, 0 and the scan stops at d. Braces are tested
// before the depth, so "{a}{b}" is one token.
void TSynKelmoLangSyn::BraceCommentProc() {
  FTokenID = tkComment;
  while (FRun < FLine.size()) {
    const char c = FLine[FRun];
    if (c == '{') {
      ++FComments;
    } else if (c == '}') {
      --FComments;
    } else if (FComments <= 0) {
      FComments = 0;
      FRange = rsUnKnown;
      return;  // the comment ends before this character
    }
    ++FRun;
  }
  // The line ended inside the comment, or right after its last brace: a closed comment at the
  // line's end leaves the normal state for the next line.
  if (FComments <= 0) {
    FComments = 0;
    FRange = rsUnKnown;
  }
}

void TSynKelmoLangSyn::Next() {
  FTokenPos = FRun;
  const char c = At(FRun);
  // At the end of the line the comment state stays untouched, so an empty line inside a comment
  // yields tkNull and the comment goes on.
  if (FRange == rsBraceComment && FRun < FLine.size()) {
    BraceCommentProc();
    if (FRun != FTokenPos) {
      FTokenEnd = FRun;
      return;
    }
    // A depth restored as 0 ends the comment before its first character: scan normally.
  }
  if (FRun >= FLine.size() || c == '\0') {
    FTokenID = tkNull;
    // GetEol asks for FRun beyond the size: after the last real token it is still false and turns
    // true with this step.
    ++FRun;
  } else if (c == '\n') {
    FTokenID = tkSpace;
    ++FRun;
  } else if (c == '\r') {
    FTokenID = tkSpace;
    ++FRun;
    if (At(FRun) == '\n') ++FRun;
  } else if (static_cast<unsigned char>(c) <= 32) {
    FTokenID = tkSpace;
    ++FRun;
    while (FRun < FLine.size() && static_cast<unsigned char>(FLine[FRun]) <= 32 && FLine[FRun] != '\0' &&
           FLine[FRun] != '\n' && FLine[FRun] != '\r')
      ++FRun;
  } else if (c == '"') {
    FTokenID = tkString;
    ++FRun;
    while (FRun < FLine.size() && FLine[FRun] != '"') ++FRun;
    if (FRun < FLine.size()) ++FRun;  // the closing quote
  } else if (c == '$') {
    FTokenID = tkNumber;
    ++FRun;
    while (IsHexDigit(At(FRun))) ++FRun;
  } else if (c == '/') {
    if (At(FRun + 1) == '/') {
      FTokenID = tkComment;
      FRun = FLine.size();
    } else {
      FTokenID = tkUnknown;
      ++FRun;
    }
  } else if (IsDigit(c)) {
    // Dots are not counted, so "1.2.3" is one number, while "1e5" gives the number "1" and the
    // identifier "e5".
    FTokenID = tkNumber;
    while (IsDigit(At(FRun)) || At(FRun) == '.') ++FRun;
  } else if (IsIdentChar(c)) {
    IdentProc();
  } else if (c == '{') {
    FRange = rsBraceComment;
    FTokenID = tkComment;
    ++FComments;
    // The opening brace is already counted and must be passed over, or BraceCommentProc would
    // count it twice.
    ++FRun;
    BraceCommentProc();
  } else {
    FTokenID = tkUnknown;
    ++FRun;
  }
  // On the closing tkNull FRun is one past the size; the clamp makes GetToken an empty view.
  FTokenEnd = FRun > FLine.size() ? FLine.size() : FRun;
}

}  // namespace vsk
