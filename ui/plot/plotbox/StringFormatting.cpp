/*
 * Shows captions with subscripts, superscripts, Greek letters and symbols. ParseSubscripts cuts a
 * caption into pieces, each with a relative size and a flag for raised text, and replaces symbol
 * names. TRichTextOut keeps the pieces of its caption; GetSize measures them and Draw sets them
 * one after another along the text direction. Both change the canvas font for each piece and put
 * it back at the end, and Draw relies on this when it calls GetSize first.
 */
#include "ui/plot/plotbox/StringFormatting.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QString>

#include "data/TextFormats.h"
#include "platform/Text.h"

namespace vsk::scriptplot {

// 24 small letters, the final sigma and 24 capitals make the 49 entries. Each holds the name
// written in captions, the character itself and its HTML form.
const TNamedSymbol GreekLetters[49] = {
    {"alpha", "α", "&alpha;"},     {"beta", "β", "&beta;"},       {"gamma", "γ", "&gamma;"},
    {"delta", "δ", "&delta;"},     {"epsilon", "ε", "&epsilon;"}, {"zeta", "ζ", "&zeta;"},
    {"eta", "η", "&eta;"},         {"theta", "θ", "&theta;"},     {"iota", "ι", "&iota;"},
    {"kappa", "κ", "&kappa;"},     {"lambda", "λ", "&lambda;"},   {"mu", "μ", "&mu;"},
    {"nu", "ν", "&nu;"},           {"xi", "ξ", "&xi;"},           {"omicron", "ο", "&omicron;"},
    {"pi", "π", "&pi;"},           {"rho", "ρ", "&rho;"},         {"sigmaf", "ς", "&sigmaf;"},
    {"sigma", "σ", "&sigma;"},     {"tau", "τ", "&tau;"},         {"upsilon", "υ", "&upsilon;"},
    {"phi", "φ", "&phi;"},         {"chi", "χ", "&chi;"},         {"psi", "ψ", "&psi;"},
    {"omega", "ω", "&omega;"},     {"Alpha", "Α", "&Alpha;"},     {"Beta", "Β", "&Beta;"},
    {"Gamma", "Γ", "&Gamma;"},     {"Delta", "Δ", "&Delta;"},     {"Epsilon", "Ε", "&Epsilon;"},
    {"Zeta", "Ζ", "&Zeta;"},       {"Eta", "Η", "&Eta;"},         {"Theta", "Θ", "&Theta;"},
    {"Iota", "Ι", "&Iota;"},       {"Kappa", "Κ", "&Kappa;"},     {"Lambda", "Λ", "&Lambda;"},
    {"Mu", "Μ", "&Mu;"},           {"Nu", "Ν", "&Nu;"},           {"Xi", "Ξ", "&Xi;"},
    {"Omicron", "Ο", "&Omicron;"}, {"Pi", "Π", "&Pi;"},           {"Rho", "Ρ", "&Rho;"},
    {"Sigma", "Σ", "&Sigma;"},     {"Tau", "Τ", "&Tau;"},         {"Upsilon", "Υ", "&Upsilon;"},
    {"Phi", "Φ", "&Phi;"},         {"Chi", "Χ", "&Chi;"},         {"Psi", "Ψ", "&Psi;"},
    {"Omega", "Ω", "&Omega;"}};

const TNamedSymbol SpecialSymbols[6] = {
    {"Perp", "⊥", "&perp;"}, {"Par", "||", "||"},       {"UnitPercent", "×100%", "&times;100%"},
    {"Percent", "%", "%"},   {"[°]", "[°]", "[&deg;]"}, {"[°C]", "[°C]", "[&deg;C]"}};

namespace {

constexpr float kSmall = 0.7f;

bool IsInteger(std::string_view s) {
  int32_t v = 0;
  return TryStrToInt32(s, v);
}

// Rounds to the nearest whole size: 8 at 0.7 is 5.6 and gives 6.
int32_t RoundSize(int32_t size, float relSz) {
  return static_cast<int32_t>(std::nearbyint(static_cast<float>(size) * relSz));
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// "_" opens a small low piece, "^" a small raised one and "|" returns to full size; the signs
// themselves are dropped. "m^2|/s" gives "m", a raised "2" and "/s".
void ParseSubscripts(std::string_view Text, TSubscripts& Subscripts, bool Html) {
  Subscripts.assign(1, TSubscript{});
  auto open = [&Subscripts](float size, bool high) { Subscripts.push_back(TSubscript{"", size, high}); };
  for (const char c : Text) {
    switch (c) {
      case '_':
        open(kSmall, false);
        break;
      case '^':
        open(kSmall, true);
        break;
      case '|':
        open(1.0f, false);
        break;
      default: {
        // A bracket gets a piece of its own, so that its content can be judged and names such as
        // "[°C]" can match as a whole.
        if (c == '[') open(1.0f, false);
        std::string& t = Subscripts.back().cpt;
        t += c;
        if (c == ']') {
          // A whole number in brackets is an index and is set small: "a[1]" gives "a" and a small
          // "1", whereas "[mm]" keeps its size and brackets.
          if (t.size() >= 2 && IsInteger(std::string_view(t).substr(1, t.size() - 2)))
            Subscripts.back().relSz = kSmall;
          open(1.0f, false);
        }
      }
    }
  }
  for (TSubscript& s : Subscripts) {
    s.cpt = std::string(Trimmed(s.cpt));
    // A name must fill the whole piece and match in case: "Omega" gives Ω and "omega" ω, but
    // "alphabet" stays as it is.
    for (const TNamedSymbol& g : GreekLetters) {
      if (s.cpt == g.Name) {
        s.cpt = Html ? g.Html : g.Text;
        break;
      }
    }
    for (const TNamedSymbol& g : SpecialSymbols) {
      if (s.cpt == g.Name) {
        s.cpt = Html ? g.Html : g.Text;
        break;
      }
    }
    // Takes the brackets off a numeric index. Other bracketed pieces have full size and do not
    // come in here.
    if (s.relSz < 1.0f && !s.cpt.empty() && s.cpt[0] == '[') {
      s.cpt.erase(0, 1);
      if (!s.cpt.empty()) s.cpt.pop_back();
    }
    if (s.cpt == "[]") s.cpt = " ";
  }
}

// The caption is parsed once here; measuring and drawing then work on the stored pieces.
void TRichTextOut::SetCaption(std::string_view Value) {
  FCaption = std::string(Value);
  ParseSubscripts(FCaption, FSubscripts, false);
}

void TRichTextOut::GetSize(TCanvas& Canvas, int32_t& Width, int32_t& Height) {
  const QString name = Canvas.FontName();
  const int32_t size = Canvas.FontSize();
  int32_t width = 0, lastStart = 0, lastEnd = 0;
  bool afterHigh = false;
  for (const TSubscript& s : FSubscripts) {
    Canvas.SetFontName(name);
    Canvas.SetFontSize(RoundSize(size, s.relSz));
    const int32_t w = Canvas.TextWidth(Q(s.cpt));
    // A small piece right after a raised one starts where that one started. With widths 10, 6 and
    // 5 for "a^2_b", "a" ends at 13, the "2" reaches from 13 to 22 and the "b" from 13 to 21, so
    // the width is 22. The limit 0.9 lies between the small size 0.7 and full size.
    if (afterHigh && s.relSz < 0.9f) {
      // Stacked under the superscript before it.
      const int32_t end = lastStart + w + 3;
      width = std::max(lastEnd, end);
      lastEnd = end;
    } else {
      lastStart = width;
      lastEnd = width + w + 3;
      width = lastEnd;
    }
    afterHigh = s.IsHigh;
  }
  Canvas.SetFontSize(size);
  Canvas.SetFontName(name);
  Width = width;
  FAutoWidth = width;
  // Measured after the base font is back, so the height does not depend on the last piece.
  Height = Canvas.TextHeight(QStringLiteral("|")) - 1;
}

TRect TRichTextOut::GetSize(TCanvas& Canvas) {
  int32_t w = 0, h = 0;
  GetSize(Canvas, w, h);
  return TRect{0, 0, w, h};
}

void TRichTextOut::Draw(TCanvas& Canvas, const TRect& ClientRect, TAlignment Alignment, TColor Color,
                        int32_t Rot) {
  // Screen y grows downwards, hence the negative sine. The direction of the text is (a, b): (1, 0)
  // at 0 degrees and (0, -1), straight up, at 90.
  const double angle = Rot * std::numbers::pi / 180.0;
  const float a = static_cast<float>(std::cos(angle)), b = static_cast<float>(-std::sin(angle));
  Canvas.SetFontColor(Color);
  Canvas.SetBrushClear();
  // The height of the base font, taken before the pieces change the size; small pieces are lowered
  // by their difference from it.
  const int32_t H = Canvas.TextHeight(QStringLiteral("|"));
  int32_t W = 0, unused = 0;
  GetSize(Canvas, W, unused);
  const QString name = Canvas.FontName();
  const int32_t size = Canvas.FontSize();

  float x = 0, y = 0;
  const TRect& r = ClientRect;
  switch (Alignment) {
    case taRightJustify:
      x = static_cast<float>(r.Right - W), y = static_cast<float>(r.Top);
      break;
    case taCenter:
      // Goes back half the width from the centre along the text direction. At 90 degrees the text
      // therefore starts W / 2 below the centre and runs up through it.
      x = (static_cast<float>(r.Left) + static_cast<float>(r.Right)) / 2 - a * static_cast<float>(W) / 2;
      y = (static_cast<float>(r.Top) + static_cast<float>(r.Bottom)) / 2 - b * static_cast<float>(W) / 2;
      break;
    default:
      // Text at 90 degrees runs upwards and so starts at the bottom edge.
      x = static_cast<float>(r.Left), y = static_cast<float>(Rot == 90 ? r.Bottom : r.Top);
  }
  // Moved up by the same 5 pixels as raised text, which could otherwise lose its top at the edge
  // of the rectangle.
  const TRect raised{r.Left, r.Top - 5, r.Right, r.Bottom - 5};
  float lastX = x, lastY = y;
  bool afterHigh = false;
  for (const TSubscript& s : FSubscripts) {
    Canvas.SetFontName(name);
    Canvas.SetFontSize(RoundSize(size, s.relSz));
    if (afterHigh && s.relSz < 0.9f) x = lastX, y = lastY;
    // Only the output position is rounded; x and y keep their fractions, so rounding errors do not
    // add up from piece to piece.
    const int32_t rx = static_cast<int32_t>(std::nearbyint(x)), ry = static_cast<int32_t>(std::nearbyint(y));
    if (s.IsHigh) {
      if (Rot == 0)
        RotOut(Canvas, rx, ry - 5, raised, Rot, s.cpt);
      else
        RotOut(Canvas, rx, ry, r, Rot, s.cpt);
    } else {
      // Lowered onto the baseline of the base font.
      const auto drop = static_cast<float>(H - Canvas.TextHeight(QStringLiteral("|")));
      // The shift is at right angles to the text direction. With a base height of 20 and a small
      // one of 14, the piece moves 6 down at 0 degrees and 6 to the right at 90; one more pixel
      // down is added in both cases.
      RotOut(Canvas, static_cast<int32_t>(std::nearbyint(x - drop * b)),
             static_cast<int32_t>(std::nearbyint(y + drop * a)) + 1, r, Rot, s.cpt);
    }
    lastX = x, lastY = y;
    // Must be measured while the font of this piece is still set.
    const auto advance = static_cast<float>(Canvas.TextWidth(Q(s.cpt)) + 1);
    x += a * advance;
    y += b * advance;
    afterHigh = s.IsHigh;
  }
  Canvas.SetFontSize(size);
  Canvas.SetFontName(name);
}

void RotOut(TCanvas& Canvas, int32_t X, int32_t Y, const TRect& ClipRect, int32_t Angle,
            std::string_view Text) {
  // The length is passed along because a string_view need not end with a zero byte.
  Canvas.RotOut(X, Y, Angle, QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())), &ClipRect);
}

}  // namespace vsk::scriptplot
