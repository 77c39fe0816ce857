/*
 * Colours Kelmo source text in a QScintilla editor by running the scanner FSyn over one whole line
 * at a time. The editor calls styleText for a range of bytes; the scanner's state at the end of
 * each line is stored in Scintilla's line state, from which the next line starts. Style numbers
 * are indices into TSynKelmoLangSyn::Attributes(), so the names, colours and fonts the editor asks
 * for come from the same table. RegisterKelmoHighlighter adds a factory for the lexer to the list
 * that PlaceableHighlighters returns.
 */
#include "fitting/gui/KelmoLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <mutex>

namespace vsk {

namespace {

// The style of a token kind: the index of its attribute (tkNull and tkUnknown as identifiers).
int StyleOf(TtkTokenKind kind) {
  switch (kind) {
    case tkComment: return 0;
    case tkidentif: return 1;
    case tkKey: return 3;
    case tkNumber: return 4;
    case tkSpace: return 5;
    case tkString: return 6;
    case tkvartype: return 7;
    case tkConstant: return 8;
    case tkCommand: return 9;
    case tkIdentifier:
    case tkUnknown:
    case tkNull: return 2;
  }
  // Reached only by a value outside the listed kinds, which is then styled as an identifier.
  return 2;
}

std::vector<TPlaceableHighlighter>& Highlighters() {
  static std::vector<TPlaceableHighlighter> list;
  return list;
}

}  // namespace

// The commas become blanks because Scintilla separates the words of a keyword list by white space.
// The lists stay in members, so the pointers keywords() returns remain valid as long as the lexer.
TKelmoLexer::TKelmoLexer(QObject* parent) : QsciLexerCustom(parent) {
  FKeywords[0] = FSyn.GetKeyWords(tkKey);
  FKeywords[1] = FSyn.GetKeyWords(tkidentif);
  FKeywords[2] = FSyn.GetKeyWords(tkConstant);
  for (std::string& k : FKeywords)
    for (char& c : k)
      if (c == ',') c = ' ';
}

// An empty text tells QScintilla that the style number is not in use.
QString TKelmoLexer::description(int style) const {
  const auto& attributes = TSynKelmoLangSyn::Attributes();
  if (style < 0 || style >= static_cast<int>(attributes.size())) return {};
  return attributes[static_cast<size_t>(style)].FriendlyName;
}

QColor TKelmoLexer::defaultColor(int style) const {
  const auto& attributes = TSynKelmoLangSyn::Attributes();
  if (style < 0 || style >= static_cast<int>(attributes.size()) || attributes[static_cast<size_t>(style)].Colour < 0)
    return QsciLexerCustom::defaultColor(style);
  // Red is the lowest byte: 0x00FF0000 gives red 0, green 0, blue 255. A negative Colour never
  // gets here and leaves the base class's colour.
  const int32_t c = attributes[static_cast<size_t>(style)].Colour;  // 0x00BBGGRR
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QFont TKelmoLexer::defaultFont(int style) const {
  QFont font = QsciLexerCustom::defaultFont(style);
  const auto& attributes = TSynKelmoLangSyn::Attributes();
  if (style >= 0 && style < static_cast<int>(attributes.size())) {
    font.setBold(attributes[static_cast<size_t>(style)].Bold);
    font.setItalic(attributes[static_cast<size_t>(style)].Italic);
  }
  return font;
}

// Sets count from 1, hence the index set - 1; any other number gives null.
const char* TKelmoLexer::keywords(int set) const {
  return set >= 1 && set <= 3 ? FKeywords[set - 1].c_str() : nullptr;
}

void TKelmoLexer::styleText(int start, int end) {
  QsciScintilla* ed = editor();
  if (ed == nullptr) return;
  int line = 0;
  int index = 0;
  ed->lineIndexFromPosition(start, &line, &index);
  const int lines = ed->lines();
  // The state the line before left.
  if (line > 0) {
    const long state = ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, static_cast<unsigned long>(line - 1));
    FSyn.SetRange(static_cast<TRangeState>(state & 0xFF));
    FSyn.SetComments(static_cast<int32_t>(state >> 8));
  } else {
    FSyn.ResetRange();
  }
  // Styling starts at the beginning of the line even when start lies inside it, since the scanner
  // works on whole lines.
  long pos = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  startStyling(static_cast<int>(pos));
  for (; line < lines; ++line) {
    const long from = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long to = ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
    // The last line has no next line to end it, so the document's length does. The other lines
    // include their line-end characters.
    const long length = (line + 1 < lines ? to : ed->length()) - from;
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // Scintilla writes a zero byte after the text; it lands on the string's own terminator, so the
    // buffer needs no extra byte.
    if (length > 0)
      ed->SendScintilla(QsciScintilla::SCI_GETTEXTRANGE, from, from + length, bytes.data());
    for (FSyn.SetLine(bytes); !FSyn.GetEol(); FSyn.Next()) {
      const size_t size = FSyn.GetToken().size();
      if (size > 0) setStyling(static_cast<int>(size), StyleOf(FSyn.GetTokenID()));
    }
    // A line comment ends with its line; only a brace comment carries over.
    if (FSyn.GetRange() != rsBraceComment) FSyn.ResetRange();
    const int state = PackState(FSyn.GetRange(), FSyn.GetComments());
    const long before = ed->SendScintilla(QsciScintilla::SCI_GETLINESTATE, static_cast<unsigned long>(line));
    ed->SendScintilla(QsciScintilla::SCI_SETLINESTATE, static_cast<unsigned long>(line), static_cast<long>(state));
    // Past the asked range, go on only while the state handed to the next line changed.
    if (from + length >= end && before == state) break;
  }
}

const std::vector<TPlaceableHighlighter>& PlaceableHighlighters() { return Highlighters(); }

void RegisterKelmoHighlighter() {
  static std::once_flag once;
  std::call_once(once, [] {
    Highlighters().push_back({"Kelmo", [](QObject* parent) -> QsciLexer* { return new TKelmoLexer(parent); }});
  });
}

}  // namespace vsk
