/*
 * Turns bracket markup into measured lines and replays those lines on a painter. Parse offers each
 * position to GetAttributes, which consumes tags, and hands the rest to AddChar, which appends
 * characters and wraps. Attribute changes are stored as entries among the characters, and both
 * passes run them through ProcessAttributes, so Draw rebuilds font, colour, list depth and
 * numbering instead of reading them from the lines. Both passes start with BeginPass, which takes
 * the painter's current font as the default; Draw therefore needs the font Parse measured with,
 * although Parse leaves the painter with a changed one. Pictures enter the process-wide cache
 * during parsing and are found again by name for measuring and drawing.
 */
#include "help/FormattedText.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "foundation/ColorHelper.h"
#include "foundation/SpecialTokens.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/EquationView.h"
#include "help/HelpTopics.h"
#include "platform/Text.h"

namespace vsk {

namespace {

QColor HelpTextColor() {
  return ToQColor(clHelpTextColor());
}
QColor LinkColor() {
  return ToQColor(clLinkColor());
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double v) {
  return static_cast<int32_t>(std::lround(v));
}

// Decodes to whole code points, so an offset into the result counts characters and one above
// U+FFFF still makes a single entry with a single width.
std::u32string ToU32(std::string_view utf8) {
  const QList<uint> ucs4 = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
  std::u32string out;
  out.reserve(static_cast<size_t>(ucs4.size()));
  for (uint c : ucs4) out.push_back(static_cast<char32_t>(c));
  return out;
}

std::string ToUtf8(const std::u32string& text) {
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

QString Char32ToQString(char32_t c) {
  return QString::fromUcs4(&c, 1);
}

bool StartsWith(const std::u32string& text, size_t offset, std::string_view tag) {
  // The offset must not lie beyond the end of the text: the subtraction is unsigned and would wrap
  // to a huge length.
  if (text.size() - offset < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i)
    if (text[offset + i] != static_cast<char32_t>(static_cast<unsigned char>(tag[i]))) return false;
  return true;
}

// Everything up to and including the first double quote goes, and everything from the next one.
std::string RemoveQuotes(std::string s) {
  // With ="a.png" the result is a.png; with a lone quote, as in ="a.png, it is also a.png, and
  // text without quotes comes back unchanged.
  const size_t first = s.find('"');
  if (first == std::string::npos) return s;
  s.erase(0, first + 1);
  const size_t next = s.find('"');
  if (next != std::string::npos) s.erase(next);
  return s;
}

// Despite the name, trailing text is not skipped: " 20 " gives 20, but "20px", "", "+" and numbers
// above INT32_MAX give 0.
int32_t LeadingInteger(std::string_view s) {
  // Delphi's StrToIntDef: the whole text must be a number, else 0.
  const std::string t = std::string(Trimmed(std::string(s)));
  if (t.empty()) return 0;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return 0;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
    // Checked after each digit, so v stays far below the int64_t limit however long the digit
    // string is.
    if (v > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(t[0] == '-' ? -v : v);
}

// A file of the help folder named by a topic: relative and without a step out of the folder.
std::string HelpFilePath(const std::string& name) {
  // An empty result stands for a refused name, a missing file and a directory alike; callers then
  // leave the cached picture empty.
  if (!IsHelpFolderRelativeName(QString::fromStdString(name))) return {};
  const std::string path = HintPath() + name;
  // With the error code, a failing file query counts as "no regular file" instead of throwing out
  // of the parser.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

// A tag with a parameter is listed without its closing bracket, because the parameter runs from
// there to the next "]". ooNone marks tags that stand alone and have no closing partner.
struct TTagDef {
  std::string_view Tag;
  THelpTextAttributes Attribute;
  TOnOff OnOff;
  bool HasParameter;
};
// In the order they are tried.
constexpr TTagDef kTags[] = {
    {"_", htaSub, ooOn, false},
    {"^", htaSup, ooOn, false},
    {" ", htaSubSup, ooOff, false},
    {"[i]", htaItalic, ooOn, false},
    {"[/i]", htaItalic, ooOff, false},
    {"[b]", htaBold, ooOn, false},
    {"[/b]", htaBold, ooOff, false},
    {"[u]", htaUnderline, ooOn, false},
    {"[/u]", htaUnderline, ooOff, false},
    {"[s]", htaStrikeout, ooOn, false},
    {"[/s]", htaStrikeout, ooOff, false},
    {"[e]", htaEquation, ooOn, false},
    {"[/e]", htaEquation, ooOff, false},
    {"[h]", htaHeading, ooOn, false},
    {"[/h", htaHeading, ooOff, true},
    {"[ul]", htaUnorderedList, ooOn, false},
    {"[/ul]", htaUnorderedList, ooOff, false},
    {"[ol]", htaOrderedList, ooOn, false},
    {"[/ol]", htaOrderedList, ooOff, false},
    {"[li]", htaListItem, ooOn, false},
    {"[/li]", htaListItem, ooOff, false},
    {"[url]", htaURL, ooOn, false},
    {"[/url", htaURL, ooOff, true},
    {"[img", htaIMG, ooNone, true},
    {"[eq", htaEqLink, ooNone, true},
};

// These tags may nest or repeat, so GetAttributes exempts them from its check that a tag really
// changes the current on/off state.
bool IsListTag(THelpTextAttributes a) {
  return a == htaUnorderedList || a == htaOrderedList || a == htaListItem || a == htaIMG || a == htaEqLink;
}

}  // namespace

int32_t FontPixelHeight(const QFont& f) {
  // Qt reports -1 as the pixel size of a font set in points; such a font is converted, so 9 points
  // become 9 * 96 / 72 = 12 pixels.
  if (f.pixelSize() > 0) return f.pixelSize();
  return std::max(1, Round(f.pointSizeF() * 96.0 / 72.0));
}

// --- lines ---------------------------------------------------------------------------------

void TFormattedString::SetMinHeightInPixels(int32_t v) {
  FMinHeightInPixels = v;
  Grow(v);
}

TFormattedCharacter& TFormattedString::NewChar() {
  // The position is read before the entry is appended, since LengthInPixels measures up to the
  // last entry and would otherwise see the new, still empty one.
  const int32_t pos = LengthInPixels();
  FFormChars.emplace_back();
  FFormChars.back().LinePosInPixels = pos;
  return FFormChars.back();
}

void TFormattedString::Add(char32_t ACharacter, int32_t width, int32_t height) {
  TFormattedCharacter& c = NewChar();
  c.Character = ACharacter;
  // Character 0 marks attribute entries, so it takes no room when added as a character.
  c.WidthInPixels = ACharacter ? width : 0;
  c.HeightInPixels = ACharacter ? height : 0;
  Grow(c.HeightInPixels);
}

// Used when a word moves to another line: the old position is replaced by the end of this line,
// while width and height keep their measured values.
void TFormattedString::Add(TFormattedCharacter&& AFormattedCharacter) {
  const int32_t pos = LengthInPixels();
  AFormattedCharacter.LinePosInPixels = pos;
  Grow(AFormattedCharacter.HeightInPixels);
  FFormChars.push_back(std::move(AFormattedCharacter));
}

void TFormattedString::Add(std::unique_ptr<TAttribChange> AAttribChange, int32_t width, int32_t height) {
  TFormattedCharacter& c = NewChar();
  c.AttribChange = std::move(AAttribChange);
  c.WidthInPixels = width;
  c.HeightInPixels = height;
  Grow(height);
}

// The blank itself stays at the end of this line. Without a blank nothing moves: the overlong word
// keeps what it has here and its remaining characters go to the new line. The new line inherits
// the minimum height either way.
void TFormattedString::LineBreakLastSpace(TFormattedString& line) {
  line.SetMinHeightInPixels(FMinHeightInPixels);
  if (FFormChars.size() < 2) return;
  size_t blank = FFormChars.size() - 1;
  bool found = false;
  // The decrement comes before the test's body, so with 5 entries the search starts at index 3.
  // The entry just added is passed over, because breaking behind a blank at the very end would
  // move nothing.
  while (blank-- > 0) {
    if (FFormChars[blank].Character == U' ') {
      found = true;
      break;
    }
  }
  if (!found) return;
  for (size_t i = blank + 1; i < FFormChars.size(); ++i) line.Add(std::move(FFormChars[i]));
  FFormChars.resize(blank + 1);
  // The moved entries may have been the tallest, and Grow can only increase the height, so it is
  // rebuilt from the minimum and the entries left.
  FHeightInPixels = FMinHeightInPixels;
  for (const TFormattedCharacter& c : FFormChars) Grow(c.HeightInPixels);
}

// --- bullets -------------------------------------------------------------------------------

TBulletPoint* TBulletPoint::New(TBulletStyle ABulletStyle) {
  // Only items advance the counter, so a nested list between two items does not use up a number.
  // The counter belongs to the parent, so each list counts from 1.
  if (ABulletStyle == bsItem) ++FNumCounter;
  auto child = std::make_unique<TBulletPoint>();
  child->FNumber = FNumCounter;
  child->FParent = this;
  child->FBulletStyle = ABulletStyle;
  // A numbered list directly inside another takes the next scheme: numbers, small letters, large
  // letters. A fourth level keeps the default and shows numbers again, as does a numbered list
  // inside a plain one.
  if (FBulletStyle == bsNumbered && FBulletNumberScheme != bnsLargeLetter)
    child->FBulletNumberScheme = static_cast<TBulletNumberScheme>(FBulletNumberScheme + 1);
  FChildren.push_back(std::move(child));
  return FChildren.back().get();
}

// The parent list decides the form of the mark. The third item gives "(3)", "(c)" (0x60 + 3) or
// "(C)" (0x40 + 3) by scheme; an item outside any list hangs on the root and gets an empty string.
std::string TBulletPoint::GetBulletString() const {
  if (!FParent) return {};
  if (FParent->FBulletStyle == bsPlain) return "   \xE2\x80\xA2";
  if (FParent->FBulletStyle == bsNumbered) {
    switch (FParent->FBulletNumberScheme) {
      case bnsNumber:
        return "(" + std::to_string(FNumber) + ")";
      case bnsSmallLetter:
        return "(" + ToUtf8(std::u32string(1, static_cast<char32_t>(0x60 + FNumber))) + ")";
      case bnsLargeLetter:
        return "(" + ToUtf8(std::u32string(1, static_cast<char32_t>(0x40 + FNumber))) + ")";
    }
  }
  return {};
}

// Counts the open lists up to the root. The root and the items have style bsItem and add nothing,
// so two nested lists give 2.
int32_t TBulletPoint::GetIndentMult() const {
  return (FBulletStyle != bsItem ? 1 : 0) + (FParent ? FParent->GetIndentMult() : 0);
}

// --- the cache -----------------------------------------------------------------------------

TAttribChangeItem* TAttribChangeItems::ItemByLink(std::string_view ALink) const {
  for (const auto& item : FItems)
    if (item->Link == ALink) return item.get();
  return nullptr;
}

// Asking for a known link returns the existing entry, which keeps links unique. Entries are held
// by pointer, so a returned address survives growth of the vector but not Clear.
TAttribChangeItem* TAttribChangeItems::New(std::string_view ALink) {
  if (TAttribChangeItem* item = ItemByLink(ALink)) return item;
  FItems.push_back(std::make_unique<TAttribChangeItem>());
  FItems.back()->Link = ALink;
  return FItems.back().get();
}

TAttribChangeItems& AttribChangeItems() {
  static TAttribChangeItems items;
  return items;
}

// --- the list ------------------------------------------------------------------------------

TFormattedStringList::TFormattedStringList() = default;
TFormattedStringList::~TFormattedStringList() = default;

std::u32string TFormattedStringList::LineText(int32_t i) const {
  std::u32string out;
  const TFormattedString& line = Line(i);
  for (int32_t k = 1; k <= line.Length(); ++k)
    if (line.Item(k).Character) out.push_back(line.Item(k).Character);
  return out;
}

// The single place where the painter's font changes during a pass. Painter font, FTextHeight and
// FWidths must change together, because CharWidth stores what the painter measures in the table
// FWidths points to.
void TFormattedStringList::SetFont(QPainter& ACanvas, const QFont& given) {
  // Whole-pixel advances: the widths measured one character at a time then add up to what a
  // run of them draws, so styled words do not leave gaps behind them.
  QFont font = given;
  font.setHintingPreference(QFont::PreferFullHinting);
  ACanvas.setFont(font);
  FTextHeight = QFontMetrics(font).height();
  FWidths = nullptr;
  for (TWidthTable& t : FWidthTables)
    if (t.Font == font) FWidths = &t;
  if (!FWidths) {
    FWidthTables.push_back({font, {}});
    // -1 means "not measured yet"; 0 cannot serve, as it is a possible width.
    FWidthTables.back().Widths.fill(-1);
    FWidths = &FWidthTables.back();
  }
}

void TFormattedStringList::SetColor(QPainter& ACanvas, const QColor& color) {
  FColor = color;
  ACanvas.setPen(color);
}

int32_t TFormattedStringList::CharWidth(QPainter& ACanvas, char32_t c) {
  if (c < 256 && FWidths) {
    int16_t& w = FWidths->Widths[c];
    if (w < 0)
      w = static_cast<int16_t>(ACanvas.fontMetrics().horizontalAdvance(QChar(static_cast<char16_t>(c))));
    return w;
  }
  return ACanvas.fontMetrics().horizontalAdvance(Char32ToQString(c));
}

// Resets all state that attribute entries change, so that Parse and Draw start alike and replaying
// the same entries gives the same result.
void TFormattedStringList::BeginPass(QPainter& ACanvas) {
  FDefaultFont = ACanvas.font();
  FDefaultFont.setHintingPreference(QFont::PreferFullHinting);
  FDefaultPixelHeight = FontPixelHeight(FDefaultFont);
  // This leaves FWidths pointing at a destroyed table; SetFont on the next line clears it and
  // creates the table for the default font.
  FWidthTables.clear();
  SetFont(ACanvas, FDefaultFont);
  FColor = ACanvas.pen().color();
  FIsOn.fill(false);
  FRoot = std::make_unique<TBulletPoint>();
  FBulletPoints = FRoot.get();
  FNextBulletString.clear();
}

int32_t TFormattedStringList::GetCurrentIndent() const {
  return (FBulletPoints ? FBulletPoints->GetIndentMult() : 0) * FSingleIndent;
}

TFormattedString& TFormattedStringList::NewLine(QPainter& ACanvas,
                                                std::unique_ptr<TFormattedString> ANewLine) {
  (void)ACanvas;
  if (!ANewLine) {
    ANewLine = std::make_unique<TFormattedString>();
    // A line that receives no text is half a text line high, so empty lines in a topic show as
    // small gaps. The first character raises the height to the full FTextHeight.
    ANewLine->SetMinHeightInPixels(FTextHeight / 2);
  }
  // The top is fixed here from the line above, so that line must have its final height: entries
  // are only ever added to the last line, and a wrap shortens the old line before it calls this.
  ANewLine->SetTopInPixels(FLines.empty() ? FBorderWidth
                                          : FLines.back()->TopInPixels() + FLines.back()->HeightInPixels());
  FLines.push_back(std::move(ANewLine));
  return *FLines.back();
}

void TFormattedStringList::AddChar(QPainter& ACanvas, char32_t ACharacter) {
  if (FLines.empty()) NewLine(ACanvas);
  // Dropped so that "\r\n" makes one line break, not a break plus a stray character.
  if (ACharacter == U'\r') return;
  if (ACharacter == U'\n') {
    NewLine(ACanvas);
    return;
  }
  // LineBreakLastSpace looks for the plain blank only, so a no-break blank keeps a formula from
  // being split at its spaces.
  if (FIsOn[htaEquation] && ACharacter == U' ') ACharacter = U'\u00A0';
  TFormattedString& line = *FLines.back();
  line.Add(ACharacter, CharWidth(ACanvas, ACharacter), FTextHeight);
  // The character is added first and tested afterwards, so the one that overflows moves along with
  // its word. With a right margin of 400, a border of 5 and one indent of 30, the line may reach
  // 365 pixels.
  if (line.LengthInPixels() > FRightMarginPos - FBorderWidth - GetCurrentIndent()) {
    auto next = std::make_unique<TFormattedString>();
    line.LineBreakLastSpace(*next);
    NewLine(ACanvas, std::move(next));
  }
}

// Measures the entry, stores it, then applies its effect, so characters that follow are measured
// in the new font. GetAttributes has put the picture into the cache beforehand; without a cached
// one its size counts as 0.
void TFormattedStringList::AddChar(QPainter& ACanvas, std::unique_ptr<TAttribChange> AAttribChange,
                                   TLinkRects& LinkRects) {
  if (FLines.empty()) NewLine(ACanvas);
  int32_t w = 0, h = 0;
  const TAttribChangeItem* item = nullptr;
  if (AAttribChange->Change() == htaIMG || AAttribChange->Change() == htaEqLink)
    item = AttribChangeItems().ItemByLink(AAttribChange->URLText());
  if (AAttribChange->Change() == htaIMG) {
    // Measured from the cached picture: the file is read once per name.
    const int32_t pw = item ? item->ViewMap.width() : 0;
    const int32_t ph = item ? item->ViewMap.height() : 0;
    const int32_t n = AAttribChange->SizeInCharWidth();
    if (n > 0) {
      // A width beyond any page (a damaged topic's number) is held at the widest picture drawn,
      // which the drawing scales the picture to.
      constexpr double kWidestPicture = 4096;
      // For n = 20 and an underscore 8 pixels wide, w is 160; a picture of 400 x 300 then gets 120
      // pixels of height plus one text line.
      w = Round(std::min(static_cast<double>(n) * CharWidth(ACanvas, U'_'), kWidestPicture));
      h = (pw > 0 ? Round(std::min(static_cast<double>(ph) / pw * w, kWidestPicture)) : 0) + FTextHeight;
    } else {
      w = pw;
      h = ph + FTextHeight;
    }
  } else if (AAttribChange->Change() == htaEqLink && item) {
    w = item->ViewMap.width();
    h = item->ViewMap.height();
  }
  // The reference stays good after the move below, because only the pointer changes hands and the
  // object itself stays where it is.
  const TAttribChange& change = *AAttribChange;
  FLines.back()->Add(std::move(AAttribChange), w, h);
  ProcessAttributes(ACanvas, change, LinkRects);
}

// Returns true when something was consumed and Offset moved past it; false leaves Offset alone,
// and Parse adds the character as plain text.
bool TFormattedStringList::GetAttributes(QPainter& ACanvas, size_t& Offset, const std::u32string& Text,
                                         TLinkRects& LinkRects) {
  const char32_t c = Text[Offset];
  if (c != U' ' && c != U'[' && c != U'^' && c != U'_') return false;
  for (const TTagDef& tag : kTags) {
    if (!StartsWith(Text, Offset, tag.Tag)) continue;
    const THelpTextAttributes a = tag.Attribute;
    if (a == htaSub || a == htaSup || a == htaSubSup) {
      // Outside a formula "_", "^" and the blank are ordinary characters: no later tag matches
      // them, so the loop runs out and false is returned.
      if (!FIsOn[htaEquation]) continue;
      // Inside a formula a blank ends an open subscript or superscript and is itself not shown;
      // otherwise it stays a blank. In "x_1 + y" the first blank closes the subscript and the
      // second is kept.
      if (a == htaSubSup) {
        Offset += 1;
        if (FIsOn[htaSub])
          AddChar(ACanvas, std::make_unique<TAttribChange>(htaSub, "", ooOff, 0), LinkRects);
        else if (FIsOn[htaSup])
          AddChar(ACanvas, std::make_unique<TAttribChange>(htaSup, "", ooOff, 0), LinkRects);
        else
          AddChar(ACanvas, U' ');
        return true;
      }
    }
    // Opening what is open or closing what is closed, such as a "[/b]" without "[b]", is shown as
    // the literal tag in red and leaves that attribute's state alone. For a tag with a parameter,
    // the parameter follows as ordinary text.
    if (!IsListTag(a) && FIsOn[a] == (tag.OnOff == ooOn)) {
      AddChar(ACanvas, std::make_unique<TAttribChange>(htaError, "", ooOn, 0), LinkRects);
      for (char ch : tag.Tag) AddChar(ACanvas, static_cast<char32_t>(static_cast<unsigned char>(ch)));
      AddChar(ACanvas, std::make_unique<TAttribChange>(htaError, "", ooOff, 0), LinkRects);
      Offset += tag.Tag.size();
      return true;
    }
    Offset += tag.Tag.size();
    std::string parameter;
    int32_t size = 0;
    if (tag.HasParameter) {
      const size_t close = Text.find(U']', Offset);
      std::u32string raw;
      if (close == std::u32string::npos) {
        // No "]": the rest of the text without its last character.
        if (Text.size() > Offset + 1) raw = Text.substr(Offset, Text.size() - Offset - 1);
        Offset = Text.size();
      } else {
        raw = Text.substr(Offset, close - Offset);
        Offset = close + 1;
      }
      parameter = ToUtf8(raw);
      // The width is cut off before the quotes go, since RemoveQuotes drops everything behind the
      // closing quote. From ="a.png"|20 come size 20 and the name a.png.
      if (a == htaIMG) {
        const size_t bar = parameter.find('|');
        if (bar != std::string::npos) {
          size = LeadingInteger(std::string_view(parameter).substr(bar + 1));
          parameter.erase(bar);
        }
      }
      parameter = RemoveQuotes(std::move(parameter));
      if (a == htaIMG && !AttribChangeItems().ItemByLink(parameter)) {
        // The entry is made before the file is looked for, so a missing or refused name is
        // remembered as an empty picture and not looked up again for each use.
        TAttribChangeItem* item = AttribChangeItems().New(parameter);
        const std::string path = HelpFilePath(parameter);
        if (!path.empty()) {
          item->ViewMap.load(QString::fromStdString(path));  // a picture that does not read stays empty
          AttribChangeItems().CountFileRead();
        }
      } else if (a == htaEqLink && !AttribChangeItems().ItemByLink(parameter)) {
        TAttribChangeItem* item = AttribChangeItems().New(parameter);
        if (!HelpFilePath(parameter).empty()) {
          int centre = 0;
          item->ViewMap = GetViewMapFromEquationFile(FDefaultFont, QString::fromStdString(parameter),
                                                     &item->SvLinkRects, &centre);
          item->NumPos = centre;
          AttribChangeItems().CountFileRead();
        }
      }
    }
    // An open subscript or superscript ends before the formula does. Closing it sets the size to
    // 1.2 times the default, so it has to come before the entry that restores the normal size.
    if (a == htaEquation) {
      if (FIsOn[htaSub]) AddChar(ACanvas, std::make_unique<TAttribChange>(htaSub, "", ooOff, 0), LinkRects);
      if (FIsOn[htaSup]) AddChar(ACanvas, std::make_unique<TAttribChange>(htaSup, "", ooOff, 0), LinkRects);
    }
    AddChar(ACanvas, std::make_unique<TAttribChange>(a, parameter, tag.OnOff, size), LinkRects);
    // The item entry is the last one on the old line and the item's text starts on a new one. Line
    // breaks written after the tag are skipped, as they would add empty lines.
    if (a == htaListItem) {
      while (Offset < Text.size() && (Text[Offset] == U'\n' || Text[Offset] == U'\r')) ++Offset;
      NewLine(ACanvas);
    }
    return true;
  }
  return false;
}

// Opens a rectangle at the pen position with no real width yet; CloseRects or the end of the line
// sets its right edge.
void TFormattedStringList::AppendRect(QPainter& ACanvas, TLinkRects& LinkRects, bool target) {
  (void)ACanvas;
  TLinkRect r;
  r.Rect = QRect(QPoint(Fx, Fy), QPoint(Fx, Fy + FTextHeight));
  r.IsTarget = target;
  LinkRects.push_back(std::move(r));
}

namespace {
// Every rectangle without link text, walking back from the last, gets `text`; the last one
// ends at x.
void CloseRects(TLinkRects& rects, const std::string& text, int32_t x) {
  for (auto it = rects.rbegin(); it != rects.rend() && it->LinkText.empty(); ++it) it->LinkText = text;
  if (!rects.empty()) rects.back().Rect.setRight(x);
}
}  // namespace

void TFormattedStringList::ProcessAttributes(QPainter& ACanvas, const TAttribChange& change,
                                             TLinkRects& LinkRects) {
  const bool on = change.OnOff() == ooOn;
  QFont f = ACanvas.font();
  // Scales the default height, not the current one, so successive changes do not multiply. With a
  // default of 20 pixels a formula uses 24 and its subscripts 18.
  auto setPixel = [&](double factor) { f.setPixelSize(std::max(1, Round(FDefaultPixelHeight * factor))); };
  switch (change.Change()) {
    case htaItalic:
      f.setItalic(on);
      break;
    case htaBold:
      f.setBold(on);
      break;
    case htaUnderline:
      f.setUnderline(on);
      break;
    case htaStrikeout:
      f.setStrikeOut(on);
      break;
    case htaURL:
      if (on) {
        SetColor(ACanvas, LinkColor());
        AppendRect(ACanvas, LinkRects, false);
      } else {
        SetColor(ACanvas, HelpTextColor());
        CloseRects(LinkRects, change.URLText(), Fx);
      }
      break;
    case htaUnorderedList:
    case htaOrderedList:
      if (on)
        FBulletPoints = FBulletPoints->New(change.Change() == htaUnorderedList ? bsPlain : bsNumbered);
      else if (FBulletPoints->Parent())
        FBulletPoints = FBulletPoints->Parent();
      break;
    case htaListItem:
      // The item is created only to count and to form its mark; FBulletPoints stays on the list,
      // so the next item becomes a sibling. Draw paints the mark at the start of the following
      // line.
      if (on) FNextBulletString = FBulletPoints->New(bsItem)->GetBulletString();
      break;
    case htaEquation:
      if (on) {
        f.setFamily(QStringLiteral("Times New Roman"));
        setPixel(1.2);
        f.setItalic(true);
      } else {
        f.setFamily(FDefaultFont.family());
        f.setPixelSize(FDefaultPixelHeight);
        f.setItalic(false);
      }
      break;
    case htaSub:
    case htaSup:
      setPixel(on ? 0.9 : 1.2);
      break;
    case htaError:
      SetColor(ACanvas, on ? QColor(Qt::red) : HelpTextColor());
      f.setBold(on);
      break;
    case htaHeading:
      if (on) {
        const QColor t = HelpTextColor();
        // Mixes 70 percent white into the text colour: a channel of 55 becomes 178.5 + 16.5 = 195.
        SetColor(ACanvas, QColor(Round(255 * 0.7 + t.red() * 0.3), Round(255 * 0.7 + t.green() * 0.3),
                                 Round(255 * 0.7 + t.blue() * 0.3)));
        if (FDefaultFont.pixelSize() > 0)
          setPixel(1.2);
        else
          f.setPointSize(std::max(1, Round(FDefaultFont.pointSizeF() * 1.2)));
        // Set now and not at the end of the method, because AppendRect takes its height from
        // FTextHeight, which must already be that of the heading font.
        SetFont(ACanvas, f);
        AppendRect(ACanvas, LinkRects, true);
      } else {
        SetColor(ACanvas, HelpTextColor());
        if (FDefaultFont.pixelSize() > 0)
          f.setPixelSize(FDefaultPixelHeight);
        else
          f.setPointSizeF(FDefaultFont.pointSizeF());
        // Anchors are stored with a leading "#": both "=intro" and "#intro" give "#intro", and an
        // empty parameter gives "#".
        std::string anchor = std::string(Trimmed(change.URLText()));
        if (!anchor.empty() && anchor.front() == '=') anchor.erase(0, 1);
        if (anchor.empty() || anchor.front() != '#') anchor.insert(0, "#");
        CloseRects(LinkRects, anchor, Fx);
      }
      break;
    case htaIMG:
    case htaEqLink:
    case htaSubSup:
      break;
  }
  if (f != ACanvas.font()) SetFont(ACanvas, f);
  FIsOn[change.Change()] = on;
}

void TFormattedStringList::Parse(std::string_view Text, QPainter& ACanvas, int32_t& MaxHgt) {
  FLines.clear();
  MaxHgt = 0;
  BeginPass(ACanvas);
  if (std::string(Trimmed(std::string(Text))).empty()) {
    FRoot.reset();
    return;
  }
  // An indent of 0 means "not set": it is measured once in the default font and kept for later
  // texts.
  if (FSingleIndent == 0) FSingleIndent = ACanvas.fontMetrics().horizontalAdvance(QStringLiteral("(88) "));
  std::string replaced(Text);
  ReplaceGreekSpecial(replaced, rssInternal);
  const std::u32string text = ToU32(replaced);
  // Parsing does not move Fx and Fy, so the rectangles made here have no useful position and are
  // thrown away; Draw makes the real ones.
  TLinkRects scratch;
  for (size_t offset = 0; offset < text.size();) {
    if (GetAttributes(ACanvas, offset, text, scratch)) continue;
    AddChar(ACanvas, text[offset]);
    ++offset;
  }
  FBulletPoints = nullptr;
  FRoot.reset();
  if (!FLines.empty()) MaxHgt = FLines.back()->TopInPixels() + FLines.back()->HeightInPixels();
}

void TFormattedStringList::Draw(QPainter& ACanvas, const QRect& DrawRect, TLinkRects& LinkRects) {
  BeginPass(ACanvas);
  LinkRects.clear();
  ACanvas.setBrush(Qt::NoBrush);
  const int32_t canvasHeight = ACanvas.device() ? ACanvas.device()->height() : INT32_MAX;
  int32_t equationCounter = 0;
  QString run;
  int32_t runX = 0, runY = 0;
  // Characters are gathered into a run and painted together. The run must go out before any
  // attribute entry is processed, or it would be drawn in the next font and colour. drawText
  // expects the baseline, hence the added ascent.
  auto flush = [&] {
    if (run.isEmpty()) return;
    ACanvas.drawText(QPoint(runX, runY + ACanvas.fontMetrics().ascent()), run);
    run.clear();
  };
  for (const auto& linePtr : FLines) {
    const TFormattedString& line = *linePtr;
    Fx = DrawRect.left() + FBorderWidth + FBulletPoints->GetIndentMult() * FSingleIndent;
    Fy = DrawRect.top() + line.TopInPixels();
    const bool visible = Fy + line.HeightInPixels() >= 0 && Fy < canvasHeight;
    // A link that continues from the line above gets a further rectangle here. All of them still
    // lack their target, which CloseRects fills in when the closing tag arrives.
    if (FIsOn[htaURL]) AppendRect(ACanvas, LinkRects, false);
    if (!FNextBulletString.empty()) {
      if (visible)
        ACanvas.drawText(QRect(Fx - FSingleIndent, Fy, 1 << 20, 1 << 16),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(FNextBulletString));
      FNextBulletString.clear();
    }
    for (int32_t k = 1; k <= line.Length(); ++k) {
      const TFormattedCharacter& entry = line.Item(k);
      if (entry.Character) {
        if (visible) {
          int32_t offset = 0;
          if (FIsOn[htaSub])
            offset = line.HeightInPixels() - Round(FTextHeight * 0.85);
          else if (FIsOn[htaSup])
            offset = -Round(FTextHeight * 0.25);
          if (run.isEmpty()) {
            runX = Fx;
            runY = Fy + offset;
          }
          run += Char32ToQString(entry.Character);
        }
        Fx += entry.WidthInPixels;
        continue;
      }
      flush();
      if (!entry.AttribChange) continue;
      const TAttribChange& change = *entry.AttribChange;
      ProcessAttributes(ACanvas, change, LinkRects);
      if (change.Change() == htaIMG) {
        // Looked up by name on each drawing, as the cache may have been cleared since Parse. The
        // line then keeps its measured room but shows no picture.
        const TAttribChangeItem* item = AttribChangeItems().ItemByLink(change.URLText());
        if (visible && item && !item->ViewMap.isNull())
          SmoothDraw(ACanvas, item->ViewMap,
                     QRect((DrawRect.width() - entry.WidthInPixels) / 2, Fy, entry.WidthInPixels,
                           entry.HeightInPixels));
        Fx = DrawRect.left() + FBorderWidth + FBulletPoints->GetIndentMult() * FSingleIndent;
      } else if (change.Change() == htaEqLink) {
        ++equationCounter;
        const TAttribChangeItem* item = AttribChangeItems().ItemByLink(change.URLText());
        const int32_t numPos = item ? item->NumPos : 0;
        QFont bold = ACanvas.font();
        bold.setBold(true);
        SetFont(ACanvas, bold);
        SetColor(ACanvas, LinkColor());
        const QString number = QStringLiteral("(%1)").arg(equationCounter);
        const int32_t h = ACanvas.fontMetrics().height();
        // Centres the number on the formula's NumPos: with NumPos 30 and a text height of 16 it
        // starts 22 pixels below the line's top.
        const int32_t top = Fy + numPos - h / 2;
        if (visible) ACanvas.drawText(QRect(Fx, top, 1 << 20, 1 << 16), Qt::AlignLeft | Qt::AlignTop, number);
        // The number and the picture each get a rectangle with the same target, so either one
        // leads to the equation.
        LinkRects.push_back(
            {QRect(QPoint(Fx, top),
                   QPoint(Fx + ACanvas.fontMetrics().horizontalAdvance(number), Fy + numPos + h / 2)),
             false, change.URLText()});
        bold.setBold(false);
        SetFont(ACanvas, bold);
        SetColor(ACanvas, HelpTextColor());
        // The room for three digits is fixed, so formulas line up whether their number is (1) or
        // (100).
        const int32_t picX = Fx + ACanvas.fontMetrics().horizontalAdvance(QStringLiteral("(888)"));
        const QSize size = item ? item->ViewMap.size() : QSize(0, 0);
        if (visible && item && !item->ViewMap.isNull()) ACanvas.drawImage(QPoint(picX, Fy), item->ViewMap);
        LinkRects.push_back({QRect(QPoint(picX, Fy), QPoint(picX + size.width(), Fy + size.height())), false,
                             change.URLText()});
      }
    }
    flush();
    // A link still open at the end of the line has its rectangle end with the line's text; the
    // next line starts a new one.
    if (FIsOn[htaURL] && !LinkRects.empty()) LinkRects.back().Rect.setRight(Fx);
  }
  FBulletPoints = nullptr;
  FRoot.reset();
}

}  // namespace vsk
