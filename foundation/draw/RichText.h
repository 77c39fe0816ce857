#pragma once
// Drawing captions in the program's two mark-ups (foundation/SpecialTokens.h): the rich-text
// renderer of the subscript mark-up, and the simple parser of special tokens with one level of
// lowered subscripts.

#include <QFont>
#include <QRect>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ColorHelper.h"
#include "foundation/SpecialTokens.h"

class QPainter;

namespace vsk {

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Draws Greek runs in place of the symbol font.
inline constexpr const char* GreekFontFamily = "DejaVu Sans";

// Draws one caption of the subscript mark-up with its runs sharing the bottom edge.
class TRichTextOut {
 public:
  const std::string& Caption() const { return FCaption; }
  // Stores and parses the mark-up.
  void SetCaption(std::string_view caption);
  const TSubscripts& Subscripts() const { return FSubscripts; }
  // The width measured at the last drawing or size query.
  int32_t AutoWidth() const { return FAutoWidth; }

  // Fills the rectangle with the colour and draws the runs in the style's window-text colour.
  void Draw(QPainter& canvas, const QRect& r, TAlignment alignment, const QFont& font, TColor color);
  void GetSize(QPainter& canvas, const QFont& font, int32_t& width, int32_t& height);

 private:
  QFont RunFont(const QFont& base, const TSubscript& run, double greekFactor) const;

  std::string FCaption;
  int32_t FAutoWidth = 0;
  TSubscripts FSubscripts;
};

// Draws the text with its special tokens rewritten and "_" starting a subscript (up to the next
// blank or backslash), at the rectangle's top-left corner and clipped to its size.
void SimpleParseTextOut(QPainter& canvas, const QRect& r, std::string_view text);
// The same at (x, y), each piece clipped to a w × h rectangle at its own position when both
// are positive, unclipped otherwise.
void SimpleParseTextOut(QPainter& canvas, int x, int y, std::string_view text, int w = 0, int h = 0);
// The width SimpleParseTextOut needs for a text with at most one subscript.
int SimpleParseTextWidth(QPainter& canvas, std::string_view text);

}  // namespace vsk
