#pragma once
// The formatted text of help topics: the bracket markup of a text laid out into measured lines
// for a width (Parse), drawn on a painter (Draw), with the rectangles of its links and anchors;
// and the process-wide cache of the pictures and formula pictures those texts show. GUI thread.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "help/Expression.h"

namespace vsk {

enum THelpTextAttributes : uint8_t {
  htaItalic,
  htaBold,
  htaUnderline,
  htaStrikeout,
  htaURL,
  htaIMG,
  htaEqLink,
  htaUnorderedList,
  htaOrderedList,
  htaListItem,
  htaEquation,
  htaSub,
  htaSup,
  htaSubSup,
  htaError,
  htaHeading
};
inline constexpr int kHelpTextAttributeCount = 16;

enum TOnOff : uint8_t { ooNone, ooOn, ooOff };
enum TBulletStyle : uint8_t { bsItem, bsPlain, bsNumbered };
enum TBulletNumberScheme : uint8_t { bnsNumber, bnsSmallLetter, bnsLargeLetter };

// One attribute change found in a text; the parameter is a link target, anchor, picture or
// equation file name.
class TAttribChange {
 public:
  TAttribChange(THelpTextAttributes AChange, std::string AURLText, TOnOff AOnOff, int32_t ASizeInCharWidth)
      : FOnOff(AOnOff), FChange(AChange), FURLText(std::move(AURLText)), FSizeInCharWidth(ASizeInCharWidth) {}
  THelpTextAttributes Change() const { return FChange; }
  const std::string& URLText() const { return FURLText; }
  TOnOff OnOff() const { return FOnOff; }
  int32_t SizeInCharWidth() const { return FSizeInCharWidth; }
  void SetChange(THelpTextAttributes v) { FChange = v; }
  void SetURLText(std::string v) { FURLText = std::move(v); }
  void SetOnOff(TOnOff v) { FOnOff = v; }
  void SetSizeInCharWidth(int32_t v) { FSizeInCharWidth = v; }

 private:
  TOnOff FOnOff;
  THelpTextAttributes FChange;
  std::string FURLText;
  int32_t FSizeInCharWidth;
};

class TAttribChangeItem;

// One entry of a line: a character (a code point), or an attribute entry (Character 0).
struct TFormattedCharacter {
  char32_t Character = 0;
  int32_t LinePosInPixels = 0;
  int32_t WidthInPixels = 0;
  int32_t HeightInPixels = 0;
  std::unique_ptr<TAttribChange> AttribChange;
  TAttribChangeItem* AttribChangeItem = nullptr;
};

// One laid-out line.
class TFormattedString {
 public:
  // Entry I, counted from 1.
  TFormattedCharacter& Item(int32_t I) { return FFormChars[static_cast<size_t>(I - 1)]; }
  const TFormattedCharacter& Item(int32_t I) const { return FFormChars[static_cast<size_t>(I - 1)]; }
  int32_t Length() const { return static_cast<int32_t>(FFormChars.size()); }
  int32_t LengthInPixels() const {
    return FFormChars.empty() ? 0 : FFormChars.back().LinePosInPixels + FFormChars.back().WidthInPixels;
  }
  int32_t TopInPixels() const { return FTopInPixels; }
  void SetTopInPixels(int32_t v) { FTopInPixels = v; }
  int32_t HeightInPixels() const { return FHeightInPixels; }
  int32_t MinHeightInPixels() const { return FMinHeightInPixels; }
  void SetMinHeightInPixels(int32_t v);

  TFormattedCharacter& NewChar();
  void Add(char32_t ACharacter, int32_t width, int32_t height);
  void Add(TFormattedCharacter&& AFormattedCharacter);
  void Add(std::unique_ptr<TAttribChange> AAttribChange, int32_t width, int32_t height);
  // Moves the entries behind the last blank (searched from the second-to-last entry) to `line`.
  void LineBreakLastSpace(TFormattedString& line);

 private:
  void Grow(int32_t height) { FHeightInPixels = std::max(FHeightInPixels, height); }
  std::vector<TFormattedCharacter> FFormChars;
  int32_t FTopInPixels = 0;
  int32_t FMinHeightInPixels = 0;
  int32_t FHeightInPixels = 0;  // the largest of the minimum and the entries' heights
};

// A node of the list tree: the root, an open list, or an item of one.
class TBulletPoint {
 public:
  TBulletPoint* New(TBulletStyle ABulletStyle);
  TBulletPoint* Parent() const { return FParent; }
  TBulletStyle BulletStyle() const { return FBulletStyle; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t v) { FNumber = v; }
  std::string GetBulletString() const;
  int32_t GetIndentMult() const;

 private:
  TBulletPoint* FParent = nullptr;
  TBulletStyle FBulletStyle = bsItem;
  int32_t FNumber = 0;
  int32_t FNumCounter = 0;
  TBulletNumberScheme FBulletNumberScheme = bnsNumber;
  std::vector<std::unique_ptr<TBulletPoint>> FChildren;
};

// One cache entry: a picture of the help folder, an equation file's picture or a displayed
// formula's picture, keyed by its name or formula code.
class TAttribChangeItem {
 public:
  std::string Link;
  TLinkRects SvLinkRects;
  QImage ViewMap;
  int32_t NumPos = 0;
};

// The picture cache of the process. It grows with every new picture and formula and is emptied
// only when a topic is saved, so a file is read once per name.
class TAttribChangeItems {
 public:
  TAttribChangeItem* ItemByLink(std::string_view ALink) const;
  TAttribChangeItem* New(std::string_view ALink);
  void Clear() {
    FItems.clear();
    FFilesRead = 0;
  }
  size_t Count() const { return FItems.size(); }
  // How many picture and equation files were read into the cache so far.
  size_t FilesRead() const { return FFilesRead; }
  void CountFileRead() { ++FFilesRead; }

 private:
  std::vector<std::unique_ptr<TAttribChangeItem>> FItems;
  size_t FFilesRead = 0;
};
TAttribChangeItems& AttribChangeItems();

// The lines of one text.
class TFormattedStringList {
 public:
  TFormattedStringList();
  ~TFormattedStringList();

  int32_t RightMarginPos() const { return FRightMarginPos; }
  void SetRightMarginPos(int32_t v) { FRightMarginPos = v; }
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t v) { FBorderWidth = v; }
  int32_t IndentSpacing() const { return FSingleIndent; }
  void SetSingleIndent(int32_t v) { FSingleIndent = v; }

  // Lays `Text` (UTF-8 help markup) out for the current margin, border and indent; MaxHgt is the
  // bottom of the last line, 0 without lines. The canvas font changes on the way.
  void Parse(std::string_view Text, QPainter& ACanvas, int32_t& MaxHgt);
  // Draws the lines parsed last into DrawRect (a negative top scrolls) and replaces LinkRects by
  // the links and anchors drawn. Lines outside the canvas keep their state changes and rectangles
  // but draw no glyphs.
  void Draw(QPainter& ACanvas, const QRect& DrawRect, TLinkRects& LinkRects);

  int32_t Count() const { return static_cast<int32_t>(FLines.size()); }
  const TFormattedString& Line(int32_t i) const { return *FLines[static_cast<size_t>(i)]; }
  // The text of a line (attribute entries left out), for tests and checks.
  std::u32string LineText(int32_t i) const;

 private:
  struct TTag;
  void AddChar(QPainter& ACanvas, char32_t ACharacter);
  void AddChar(QPainter& ACanvas, std::unique_ptr<TAttribChange> AAttribChange, TLinkRects& LinkRects);
  TFormattedString& NewLine(QPainter& ACanvas, std::unique_ptr<TFormattedString> ANewLine = nullptr);
  int32_t GetCurrentIndent() const;
  bool GetAttributes(QPainter& ACanvas, size_t& Offset, const std::u32string& Text, TLinkRects& LinkRects);
  void ProcessAttributes(QPainter& ACanvas, const TAttribChange& AAttribChange, TLinkRects& LinkRects);
  void BeginPass(QPainter& ACanvas);
  void SetFont(QPainter& ACanvas, const QFont& font);
  void SetColor(QPainter& ACanvas, const QColor& color);
  void AppendRect(QPainter& ACanvas, TLinkRects& LinkRects, bool target);
  // Width and height of a character in the painter's font; widths of the first 256 code points
  // are kept per font for the pass.
  int32_t CharWidth(QPainter& ACanvas, char32_t c);
  int32_t LineHeight() const { return FTextHeight; }

  std::vector<std::unique_ptr<TFormattedString>> FLines;
  int32_t FRightMarginPos = 0;
  int32_t FSingleIndent = 0;
  QFont FDefaultFont;
  int32_t FDefaultPixelHeight = 0;
  std::array<bool, kHelpTextAttributeCount> FIsOn{};
  std::unique_ptr<TBulletPoint> FRoot;
  TBulletPoint* FBulletPoints = nullptr;
  std::string FNextBulletString;
  int32_t Fx = 0;
  int32_t Fy = 0;
  int32_t FBorderWidth = 0;
  QColor FColor;
  int32_t FTextHeight = 0;  // TextHeight("|") in the current font
  // Width tables of the fonts met in this pass.
  struct TWidthTable {
    QFont Font;
    std::array<int16_t, 256> Widths;
  };
  std::deque<TWidthTable> FWidthTables;  // a deque keeps FWidths valid
  TWidthTable* FWidths = nullptr;
};

// The pixel height of a font (its pixel size, or its point size at 96 pixels per inch).
int32_t FontPixelHeight(const QFont& font);

}  // namespace vsk
