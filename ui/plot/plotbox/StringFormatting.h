#pragma once
// Names of quantities with subscripts, superscripts and Greek letters, as the script plots write
// axis titles and legend names. Mark-up: "_" starts a subscript, "^" a superscript, "|" returns
// to normal text, a bracketed integer ("x[2]") is a subscript, and a segment that is exactly a
// Greek letter's name ("tau") or one of a few symbol names ("Perp") becomes that letter.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/plot/plotbox/Canvas.h"

namespace vsk::scriptplot {

struct TSubscript {
  std::string cpt;      // the segment's text (UTF-8)
  float relSz = 1.0f;   // size relative to the base font: 1 normal, 0.7 sub- and superscripts
  bool IsHigh = false;  // a superscript
  bool operator==(const TSubscript&) const = default;
};
using TSubscripts = std::vector<TSubscript>;

struct TNamedSymbol {
  const char* Name;
  const char* Text;  // UTF-8
  const char* Html;
};
// The 49 Greek letters: the small ones alpha … omega with the final sigma "sigmaf", then the
// capitals Alpha … Omega.
extern const TNamedSymbol GreekLetters[49];
// "Perp", "Par", "UnitPercent", "Percent", "[°]" and "[°C]".
extern const TNamedSymbol SpecialSymbols[6];

// Splits the marked-up text into segments; with Html the letters and symbols are written as
// HTML entities ("&alpha;") instead of Unicode.
void ParseSubscripts(std::string_view Text, TSubscripts& Subscripts, bool Html);

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Draws one marked-up caption along a baseline that may be turned.
class TRichTextOut {
 public:
  const std::string& Caption() const { return FCaption; }
  // Stores and parses the text, with Unicode letters.
  void SetCaption(std::string_view Value);
  const TSubscripts& Subscripts() const { return FSubscripts; }
  // The width measured by the last GetSize.
  int32_t AutoWidth() const { return FAutoWidth; }

  // Measured in the canvas font: each segment counts its text width plus 3, a sub-size
  // segment after a superscript stacks under it; the height is the text height of "|" − 1.
  void GetSize(TCanvas& Canvas, int32_t& Width, int32_t& Height);
  TRect GetSize(TCanvas& Canvas);
  // The caption in the colour, clipped to the rectangle, its baseline turned by Rot degrees
  // counter-clockwise; upward text with left alignment starts at the bottom-left corner. The
  // font colour and a clear brush stay set afterwards.
  void Draw(TCanvas& Canvas, const TRect& ClientRect, TAlignment Alignment, TColor Color, int32_t Rot);

 private:
  std::string FCaption;
  int32_t FAutoWidth = 0;
  TSubscripts FSubscripts;
};

// The text at (X, Y), clipped to the rectangle, turned counter-clockwise by Angle degrees.
void RotOut(TCanvas& Canvas, int32_t X, int32_t Y, const TRect& ClipRect, int32_t Angle,
            std::string_view Text);

}  // namespace vsk::scriptplot
