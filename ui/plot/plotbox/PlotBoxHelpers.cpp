/*
 * Turns computed plot values into text, clipped shapes, measured names and colours, keeping no
 * state between calls except in TSchemeTable. Number text is built from the exact decimal
 * expansion of the double and rounded on its characters, and LabelDecimals reads its answer back
 * out of that text. Lines and bars share two quick tests, wholly inside and wholly beyond one
 * edge, before any cutting is done. Both colour entry points run through Sample, so a prepared
 * table and a direct call follow the same arithmetic.
 */
#include "ui/plot/plotbox/PlotBoxHelpers.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "data/TextFormats.h"
#include "foundation/draw/RichText.h"
#include "ui/plot/plotbox/StringFormatting.h"

namespace vsk::scriptplot {

namespace {

QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Inside for the fast path of the clipped drawing: left and top inclusive, right and bottom
// exclusive.
bool Inside(int32_t x, int32_t y, const TRect& R) {
  return x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom;
}

// Both points on or beyond the same edge of R.
bool BeyondOneEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R) {
  return (y1 <= R.Top && y2 <= R.Top) || (y1 >= R.Bottom && y2 >= R.Bottom) ||
         (x1 <= R.Left && x2 <= R.Left) || (x1 >= R.Right && x2 >= R.Right);
}

}  // namespace

char DecimalSeparator() {
  return LocaleDecimalSeparator();
}

std::string RoundToStr(double x, int32_t Count) {
  if (std::isnan(x)) return "NaN";
  Count = std::max(0, Count);
  const double magnitude = std::fabs(x);
  // Written as a negated less-than, which also turns an infinity into the empty text.
  if (!(magnitude < 1e100)) return {};
  // The decimal digits of the magnitude as it is stored, exactly: below 2^53 a double has at
  // most 52 − exponent digits after the separator. Leading zeros above the units are never
  // written, the units digit always is.
  const int32_t exact = magnitude == 0 ? 0 : std::clamp(52 - std::ilogb(magnitude), 0, 1100);
  // Room for the longest result: up to 100 digits before the point, the point and at most 1100
  // decimals.
  char buffer[1300];
  // At least one decimal is requested so that the text has a '.' to split at, even for whole
  // numbers. to_chars writes '.' in every locale; the locale's separator goes in only when digits
  // is assembled.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, std::max(exact, 1));
  if (ec != std::errc()) return {};
  const std::string_view all(buffer, static_cast<size_t>(end - buffer));
  const size_t point = all.find('.');
  const std::string_view units = all.substr(0, point), decimals = all.substr(point + 1);
  const char separator = DecimalSeparator();
  // The digits up to one decimal more than asked, cut (not rounded) there.
  std::string digits(units);
  if (Count > 0) digits += separator;
  for (int32_t i = 0; i <= Count; ++i)
    digits += static_cast<size_t>(i) < decimals.size() ? decimals[static_cast<size_t>(i)] : '0';
  // Round on the extra decimal, then drop it.
  if (digits.back() >= '5') {
    // Carries leftwards from the last digit kept, stepping over the separator. With 9.96 and Count
    // 1, digits is "9.96": both nines become 0, the loop runs off the front, a 1 is inserted to
    // give "10.06", and dropping the extra decimal leaves "10.0".
    ptrdiff_t i = static_cast<ptrdiff_t>(digits.size()) - 2;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == separator) continue;
      if (digits[static_cast<size_t>(i)] != '9') {
        ++digits[static_cast<size_t>(i)];
        break;
      }
      digits[static_cast<size_t>(i)] = '0';
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  digits.pop_back();
  return (x < 0 ? "-" : "") + digits;
}

int32_t LabelDecimals(double Step) {
  // A step of 0.25 gives "0.25000", whose last digit other than 0 is two places after the
  // separator, hence 2. For 10 the search stops at the separator itself, hence 0. NaN and the
  // empty text have no separator and also give 0.
  const std::string s = RoundToStr(Step, 5);
  const size_t separator = s.find(DecimalSeparator());
  if (separator == std::string::npos) return 0;
  return static_cast<int32_t>(s.find_last_not_of('0') - separator);
}

void RotOut(TCanvas& Canvas, int32_t x, int32_t y, int32_t Angle, std::string_view Text) {
  Canvas.RotOut(x, y, Angle, Q(Text));
}

void ClipLine(TCanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R, bool& PenUp) {
  if (Inside(x1, y1, R) && Inside(x2, y2, R)) {
    if (PenUp) Canvas.MoveTo(x1, y1);
    PenUp = false;
    Canvas.LineTo(x2, y2);
    return;
  }
  if (BeyondOneEdge(x1, y1, x2, y2, R)) return;
  // Cut parametrically, first against top and bottom, then the rest against left and right.
  double ax = x1, ay = y1, bx = x2, by = y2;
  // Keeps the part of the segment between lo and hi along one axis, moving the other coordinate in
  // proportion. The first end always takes the lo crossing, so a segment running from high to low
  // comes out reversed.
  auto cut = [](double& ax, double& ay, double& bx, double& by, double lo, double hi, bool vertical) {
    const double a = vertical ? ay : ax, d = (vertical ? by : bx) - a;
    // A segment parallel to the edges has no crossing to compute and would divide by zero; one on
    // or outside an edge was already dropped by BeyondOneEdge.
    if (d == 0) return true;
    double t1 = (lo - a) / d, t2 = (hi - a) / d;
    if ((t1 < 0 && t2 < 0) || (t1 > 1 && t2 > 1)) return false;
    t1 = std::clamp(t1, 0.0, 1.0);
    t2 = std::clamp(t2, 0.0, 1.0);
    const double sx = ax, sy = ay, dx = bx - ax, dy = by - ay;
    ax = sx + t1 * dx, ay = sy + t1 * dy;
    bx = sx + t2 * dx, by = sy + t2 * dy;
    return true;
  };
  if (!cut(ax, ay, bx, by, R.Top, R.Bottom, true)) return;
  // This can still reject a segment that passes a corner. With R from 0 to 10 both ways, (-8, 5)
  // to (2, -5) is first cut to (-3, 0) and (-8, 5), which lies wholly left of R.
  if (!cut(ax, ay, bx, by, R.Left, R.Right, false)) return;
  Canvas.MoveTo(GuardedRound(ax), GuardedRound(ay));
  Canvas.LineTo(GuardedRound(bx), GuardedRound(by));
  // The pen may now rest on an edge or at the reversed end, so the next inside segment has to move
  // to its own start.
  PenUp = true;
}

void ClipBar(TCanvas& Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R) {
  if (Inside(x1, y1, R) && Inside(x2, y2, R)) {
    Canvas.Rectangle(x1, y1, x2, y2);
    return;
  }
  if (BeyondOneEdge(x1, y1, x2, y2, R)) return;
  // The limit is one past the edge, so with Right at 100 an x of 500 becomes 101. It is formed in
  // 64 bits because adding 1 to the largest int32_t would overflow.
  auto limitX = [&R](int32_t x) { return std::min<int64_t>(std::max(x, R.Left), int64_t{R.Right} + 1); };
  auto limitY = [&R](int32_t y) { return std::min<int64_t>(std::max(y, R.Top), int64_t{R.Bottom} + 1); };
  Canvas.Rectangle(static_cast<int32_t>(limitX(x1)), static_cast<int32_t>(limitY(y1)),
                   static_cast<int32_t>(limitX(x2)), static_cast<int32_t>(limitY(y2)));
}

int32_t TW(const TCanvas& Canvas, std::string_view Text) {
  return Canvas.TextWidth(Q(Text));
}

int32_t TH(const TCanvas& Canvas, std::string_view Text) {
  return Canvas.TextHeight(Q(Text));
}

void ParamNameOut(std::string_view Text, TCanvas& Canvas, const TRect& R, TColor Color, bool Vertical) {
  TRichTextOut rich;
  rich.SetCaption(Text);
  rich.Draw(Canvas, R, taLeftJustify, Color, Vertical ? 90 : 0);
}

int32_t ParamNameWidth(std::string_view Text, TCanvas& Canvas) {
  int32_t width = 0;
  size_t pos = 0;
  for (;;) {
    const size_t open = Text.find('{', pos);
    if (open == std::string_view::npos) break;
    width += TW(Canvas, Text.substr(pos, open - pos));
    // An unclosed brace makes the group run to the end of the text. Groups don't nest: the first
    // '}' closes.
    const size_t close = std::min(Text.find('}', open + 1), Text.size());
    std::string_view group = Text.substr(open + 1, close - open - 1);
    const QString name = Canvas.FontName();
    const int32_t size = Canvas.FontSize();
    if (!group.empty() && group[0] == 'G') {
      Canvas.SetFontName(QString::fromLatin1(GreekFontFamily));
      group.remove_prefix(1);
    } else if (!group.empty() && (group[0] == '^' || group[0] == '_')) {
      // A size of 12 gives 7.2, measured at 7. Name and size are put back after each group, so the
      // marks never add up and the caller's font is unchanged on return.
      Canvas.SetFontSize(static_cast<int32_t>(std::nearbyint(0.6 * size)));
      group.remove_prefix(1);
    }
    width += TW(Canvas, group);
    Canvas.SetFontName(name);
    Canvas.SetFontSize(size);
    pos = std::min(close + 1, Text.size());
  }
  return width + TW(Canvas, Text.substr(pos));
}

namespace {

// The nearest integer of 0 ≤ v < 2^23, halves to the even neighbour: adding 2^23 leaves no
// fraction in single precision, so the addition itself rounds (rint, without its sign handling).
float RoundSmall(float v) {
  constexpr float kShift = 8388608.0f;
  // Relies on the two operations being carried out in order in single precision; compiler options
  // that let float sums be regrouped would reduce this to v.
  return (v + kShift) - kShift;
}

float Length(TColor c) {
  const auto r = static_cast<float>(GetRValue(c)), g = static_cast<float>(GetGValue(c)),
             b = static_cast<float>(GetBValue(c));
  return std::sqrt(r * r + g * g + b * b);
}

// The scheme's colours with their lengths; the lengths computed here when not given.
TColor Sample(float x, std::span<const TColor> colors, const float* lengths) {
  // Tested before the end colours, so an infinite x gives black and not the first or last colour.
  if (colors.empty() || !std::isfinite(x)) return clBlack;
  if (x <= 0) return colors.front();
  if (x >= 1) return colors.back();
  const int32_t high = static_cast<int32_t>(colors.size()) - 1;
  // With three colours and x = 0.75, t is 1.5, so the sample lies halfway between the second and
  // third colours.
  const float t = x * static_cast<float>(high);
  const auto i = static_cast<int32_t>(t);
  const float f = t - static_cast<float>(i), g = 1 - f;
  // With a single colour high is 0, and the clamp brings the upper index back from 1 to 0.
  const int32_t lo = std::clamp(i, 0, high), hi = std::clamp(i + 1, 0, high);
  const TColor a = colors[static_cast<size_t>(lo)], b = colors[static_cast<size_t>(hi)];
  auto mix = [f, g](uint8_t upper, uint8_t lower) {
    return RoundSmall(static_cast<float>(upper) * f + static_cast<float>(lower) * g);
  };
  float r = mix(GetRValue(b), GetRValue(a)), gr = mix(GetGValue(b), GetGValue(a)),
        bl = mix(GetBValue(b), GetBValue(a));
  // Halfway from (255, 0, 0) to (0, 0, 255) the channels mix to (128, 0, 128), about 181 long. The
  // blended length is 255, so they are stretched to (180, 0, 180).
  const float target = (lengths ? lengths[hi] : Length(b)) * f + (lengths ? lengths[lo] : Length(a)) * g;
  const float length = std::sqrt(r * r + gr * gr + bl * bl);
  // Black mixed with black has length 0 and stays as it is, avoiding a division by zero.
  if (length != 0) {
    // Channels and lengths are at most 255 · √3, so the rescaled channels stay small.
    r = RoundSmall(r / length * target);
    gr = RoundSmall(gr / length * target);
    bl = RoundSmall(bl / length * target);
  }
  // Stretching can pass 255: halfway between white and pure red, the red channel reaches about
  // 284. The limit must come before the cast, which is undefined for values out of range.
  auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  return RGBToColor(channel(r), channel(gr), channel(bl));
}

}  // namespace

TColor SchemeCol(float x, std::span<const TColor> Colors) {
  return Sample(x, Colors, nullptr);
}

// Copies the colours, so the caller's array need not outlive the table. FLengths runs parallel to
// FColors and must keep its order and size, because Sample uses one index for both.
TSchemeTable::TSchemeTable(std::span<const TColor> Colors) : FColors(Colors.begin(), Colors.end()) {
  FLengths.reserve(FColors.size());
  for (const TColor c : FColors) FLengths.push_back(Length(c));
}

TColor TSchemeTable::operator()(float x) const {
  return Sample(x, FColors, FLengths.data());
}

}  // namespace vsk::scriptplot
