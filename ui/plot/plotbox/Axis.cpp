/*
 * Carries out the step choice, the layout measurements and the painting of one plot axis. GetWidth
 * runs SetIncrement, which leaves the major step, minor count, prefix and divisor in members;
 * Draw, DrawLabels, DrawTitle and DrawGrid read these later, so measuring has to come before
 * painting. Values become pixels through a TAxisMapping snapshot built from the limits and the
 * Start and Stop points, and PosToValue goes the other way. Linear axes place marks at whole
 * multiples of the step, logarithmic ones at powers of ten, and both go through ForSteps, which
 * bounds the work.
 */
#include "ui/plot/plotbox/Axis.h"

#include <QString>

#include <algorithm>
#include <cmath>

#include "platform/Text.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {

// SetIncrement walks upward through this table, so the mantissas must stay in ascending order.
// Rows above 100 are there for steps that have to grow past the starting mantissa to fit the pixel
// spacing. MinorNo counts lines, not parts: 20 with 4 minor lines is cut into five parts of 4.
const TIncrementStep IncrementSteps[19] = {{0, 0, false},  {10, 4, false},   {15, 2, true},   {20, 4, false},
                                           {25, 4, true},  {30, 2, false},   {40, 3, false},  {50, 4, false},
                                           {75, 2, true},  {100, 4, false},  {150, 2, true},  {200, 4, false},
                                           {250, 4, true}, {300, 2, false},  {400, 3, false}, {500, 4, false},
                                           {750, 2, true}, {1000, 4, false}, {1500, 2, true}};

const char* const PrefixableUnits[19] = {"m", "s", "A", "K", "mol", "Hz", "N", "Pa",   "J",  "W",
                                         "C", "V", "F", "T", "H",   "l",  "g", "Cnts", "cps"};

// Each index stands for a factor of a thousand, so 1 gives "k" and -2 the micro sign, which takes
// two bytes in UTF-8 and is why the entries are strings. An index outside the table gives an empty
// string.
const char* PrefixChar(int32_t k) {
  static const char* const chars[17] = {"y", "z", "a", "f", "p", "n", "\xC2\xB5", "m", " ",
                                        "k", "M", "G", "T", "P", "E", "Z",        "Y"};
  return k >= -8 && k <= 8 ? chars[k + 8] : "";
}

namespace {

// The most ticks, labels or grid lines one axis draws, whatever its limits and step.
constexpr int64_t kMaxSteps = 100000;
// The tick length in pixels.
constexpr int32_t kTic = 5;

// Calls f(i) for i from lo to hi, at most kMaxSteps times.
template <class F>
void ForSteps(int64_t lo, int64_t hi, F f) {
  // The sum is taken in 64 bits, so it cannot overflow for bounds that come from 32-bit rounding.
  // Past the cap the upper steps are dropped; with lo above hi, f is never called.
  hi = std::min(hi, lo + kMaxSteps - 1);
  for (int64_t i = lo; i <= hi; ++i) f(i);
}

int32_t Round(double v) {
  return GuardedRound(v);
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Takes a snapshot, so later changes to the axis do not reach a mapping already handed out. With
// Start.x 50, Stop.x 250 and limits 0 to 10 the x factor is 20, which puts the value 3 at 50 + 60
// = 110. On a log axis from 1 to 100 the factor is 200 / ln 100, which puts 10 halfway, at 150.
TAxisMapping TAxis::Mapping() const {
  TAxisMapping m;
  m.FEqual = FMin == FMax;
  m.FLog = FAxisScale == atLog;
  m.FMin = FMin;
  m.FMax = FMax;
  m.FStart = Start;
  m.FStop = Stop;
  // Widened before subtracting, because the difference of two 32-bit coordinates may not fit in 32
  // bits.
  const auto dx = static_cast<double>(int64_t{Stop.x()} - Start.x()),
             dy = static_cast<double>(int64_t{Stop.y()} - Start.y());
  // Leaves both factors at zero and avoids dividing by a zero span.
  if (m.FEqual) return m;
  if (!m.FLog) {
    m.FFactorX = dx / (FMax - FMin);
    m.FFactorY = dy / (FMax - FMin);
  } else if (FMin > 0 && FMax > 0) {
    m.FLogValid = true;
    const double l = std::log(FMax / FMin);
    m.FFactorX = dx / l;
    m.FFactorY = dy / l;
  }
  return m;
}

void TAxis::Assign(const TAxis& Axis) {
  if (&Axis == this) return;
  FOptions = Axis.FOptions;
  FAxisScale = Axis.FAxisScale;
  FMin = Axis.FMin;
  FMax = Axis.FMax;
  FTitle = Axis.FTitle;
  FaxUnit = Axis.FaxUnit;
  FTextPosition = Axis.FTextPosition;
  FForcedWidth = Axis.FForcedWidth;
  MinSet = Axis.MinSet;
  MaxSet = Axis.MaxSet;
  Prefix = Axis.Prefix;
  DivideFac = Axis.DivideFac;
  VertTextShift = Axis.VertTextShift;
  MinorNo = Axis.MinorNo;
  Start = Axis.Start;
  Stop = Axis.Stop;
}

double TAxis::PosToValue(int32_t Pos) const {
  const bool horizontal = IsHorizontal();
  const int32_t s = horizontal ? Start.x() : Start.y(), e = horizontal ? Stop.x() : Stop.y();
  if (e == s || (horizontal ? FMax == FMin : FMin >= FMax)) return s;
  const double span = static_cast<double>(int64_t{e} - s);
  auto value = [&](int64_t p) {
    const double f = static_cast<double>(p - s) / span;
    return FAxisScale == atLog ? FMin * std::exp(f * std::log(FMax / FMin)) : FMin + f * (FMax - FMin);
  };
  // The neighbouring pixels give the local resolution, which varies along a log axis. For limits 0
  // to 10 over 200 pixels one pixel is worth 0.05, so d is 0.025, k is -2 - 1 = -3 and the result
  // is rounded to multiples of 0.001.
  const double a = value(int64_t{Pos} - 1), b = value(Pos), c = value(int64_t{Pos} + 1);
  const double d = std::max(std::fabs(b - c) / 2, std::fabs(b - a) / 2);
  // One decade finer than half a pixel's worth.
  const int32_t k = GuardedRound(std::log10(d)) - 1;
  const double u = std::pow(10.0, k);
  const double result = GuardedRound(b / u) * u;
  return std::isfinite(result) ? result : 0;
}

// Starts from a tenth of the span, snaps it to the nearest table row and then widens it until the
// pixel spacing is met. The spacing is measured with the current Start and Stop, so these must
// already be laid out. Equal or NaN limits leave the earlier choice untouched.
void TAxis::SetIncrement(int32_t MinDist) {
  if (FMin == FMax || std::isnan(FMin) || std::isnan(FMax)) return;
  Increment = std::fabs(FMax - FMin) / 10;
  if (!std::isfinite(Increment)) {
    Increment = 1;
    return;
  }
  // The step's mantissa in [10, 100) and its decade.
  int32_t e = 0;
  while (Increment * std::pow(10.0, e) < 10 && e < 400) ++e;
  while (Increment * std::pow(10.0, e) >= 100 && e > -400) --e;
  const double mantissa = Increment * std::pow(10.0, e);
  // A linear axis replaces this with a table step scaled back by 10^e. A log axis keeps the bare
  // mantissa, as its ticks, labels and grid go by decades.
  Increment = mantissa;
  const bool integer = HasOption(aoForceInteger);
  auto excluded = [integer](int32_t row) { return integer && IncrementSteps[row].NotInteger; };
  int32_t row = 1;
  // The strict comparison keeps the smaller row on a tie: a mantissa of 35 picks 30, not 40. Row 1
  // is a permitted start even with aoForceInteger.
  for (int32_t r = 2; r <= 18; ++r)
    if (std::fabs(IncrementSteps[r].Mantissa - mantissa) <
            std::fabs(IncrementSteps[row].Mantissa - mantissa) &&
        !excluded(r))
      row = r;

  if (FAxisScale == atLin) {
    const TAxisMapping map = Mapping();
    // The mapping is linear, so the distance from the pixel of 0 to that of one step holds for any
    // two neighbouring steps, even if 0 lies outside the limits.
    const QPoint p0 = map.Place(0);
    // Squares and sum wrap around in 32 bits, as unsigned arithmetic defines it.
    auto distance = [&](int32_t r) {
      const QPoint p = map.Place(IncrementSteps[r].Mantissa / std::pow(10.0, e));
      const uint32_t dx = static_cast<uint32_t>(p.x()) - static_cast<uint32_t>(p0.x());
      const uint32_t dy = static_cast<uint32_t>(p.y()) - static_cast<uint32_t>(p0.y());
      return GuardedRound(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    };
    // For limits 0 to 10 over 200 pixels and MinDist 50, the rows 10, 15, 20 and 25 measure 20,
    // 30, 40 and 50 pixels, so the step becomes 2.5. With aoForceInteger 15 and 25 are passed over
    // and the step is 3.
    while (row < 18 && distance(row) < MinDist) {
      int32_t next = row + 1;
      while (next <= 18 && excluded(next)) ++next;
      // No wider row is left, so the last permitted one stays even when it is narrower than
      // MinDist.
      if (next > 18) break;
      row = next;
    }
    Increment = IncrementSteps[row].Mantissa / std::pow(10.0, e);
    MinorNo = IncrementSteps[row].MinorNo;
  }

  // The order of magnitude of the labels: thousands, or millions for a squared unit.
  const double m = std::max(std::fabs(FMax), std::fabs(FMin));
  const bool squared = SquaredUnit();
  const int32_t perStep = squared ? 6 : 3;
  const double low = squared ? 0.009 : 1, high = squared ? 11000 : 1100;
  // Here k counts the scaling applied to the limit, hence the sign change afterwards. A largest
  // limit of 25000 needs one division by 1000, which gives k = 1: with the unit Hz the prefix is
  // "k", DivideFac is 1000 and 20000 is labelled 20. Limits up to 1100 stay unscaled.
  int32_t k = 0;
  while (m * std::pow(10.0, perStep * k) < low && k < 120) ++k;
  while (m * std::pow(10.0, perStep * k) > high && k > -120) --k;
  k = -k;
  // The step is already set at this point; just the scaling of the labels is switched off.
  // DrawTitle trims the blank prefix away.
  if (FAxisScale == atLog || HasOption(aoForceNoExp)) {
    Prefix = " ";
    DivideFac = 1;
    return;
  }
  if (HasPrefixableUnit() && k >= -8 && k <= 8)
    Prefix = PrefixChar(k);
  else if (k != 0)
    Prefix = "10^" + std::to_string(perStep * k) + "|";
  else
    Prefix.clear();
  DivideFac = std::pow(10.0, perStep * k);
}

// Looks for the UTF-8 superscript two. A unit with a slash, such as m/s², does not count and is
// scaled in thousands.
bool TAxis::SquaredUnit() const {
  return FaxUnit.find("\xC2\xB2") != std::string::npos && FaxUnit.find('/') == std::string::npos;
}

// Shows two decimals more than the labels of the same step. A log axis prints the undivided value
// without a prefix.
std::string TAxis::GetOutTxt(double Value) const {
  const int32_t decimals =
      HasOption(aoForceInteger)
          ? 0
          : LabelDecimals(static_cast<float>(DivideFac != 0 ? Increment / DivideFac : Increment)) + 2;
  if (FAxisScale == atLog) return RoundToStr(Value, decimals) + " " + FaxUnit;
  if (DivideFac == 0) return {};
  return RoundToStr(Value / DivideFac, decimals) + " " + Prefix + FaxUnit;
}

void TAxis::GetOrderOfMagnitude(double& Fac, std::string& APrefix) const {
  Fac = DivideFac;
  APrefix = Prefix;
}

void TAxis::ValidateMinMax() {
  if (FMax == FMin) {
    if (FMin != 0) {
      const double v = FMin;
      FMin = 0;
      FMax = 2 * v;
    } else {
      FMin = -0.5;
      FMax = 0.5;
    }
  }
  // Comes after the equal-limits case, which can itself leave an infinite limit: two limits of
  // +infinity first become 0 and infinity, then 0 and 100.
  if (!std::isfinite(FMin)) FMin = 0;
  if (!std::isfinite(FMax)) FMax = FMin + 100;
}

// Compares the whole unit, so "Hz" matches but "kHz" or "m/s" does not.
bool TAxis::HasPrefixableUnit() const {
  return std::any_of(std::begin(PrefixableUnits), std::end(PrefixableUnits),
                     [this](const char* u) { return FaxUnit == u; });
}

int32_t TAxis::GetWidth(TCanvas& Canvas, const TStyleRec& Styles, bool GetForced) {
  if (std::isinf(FMin)) FMin = 0;
  if (std::isinf(FMax)) FMax = FMin + 100;
  Canvas.SetFont(*Styles.TicFont);
  const int32_t h = Canvas.TextHeight(QStringLiteral("-0.123456789"));
  const int32_t w = Canvas.TextWidth(QStringLiteral("888.888"));
  const bool horizontal = IsHorizontal();
  // Runs before the forced-width return, so that an axis of fixed width also gets a step and
  // divisor. The spacing keeps labels apart: by text width along a horizontal axis, by line height
  // along a vertical one.
  SetIncrement(horizontal ? std::max(50, w) : std::max(8, Round(1.1 * h)));
  if (HasOption(aoForceWidth) && GetForced) {
    Canvas.SetFont(*Styles.TitleFont);
    VertTextShift = FForcedWidth - TH(Canvas, "|");
    return FForcedWidth;
  }
  int32_t result = 0;
  if (!horizontal) VertTextShift = 0;
  if (HasOption(aoShowLabels)) {
    Canvas.SetFont(*Styles.TicFont);
    if (horizontal) {
      result += Round(1.2 * TH(Canvas, "|"));
    } else {
      int32_t labels = 10;
      if (FAxisScale == atLog) {
        // Stands for a "10" with an exponent of three digits, measured at full size although the
        // exponent is drawn smaller.
        labels = TW(Canvas, "10888");
      } else if (Increment > 0) {
        const int32_t decimals = LabelDecimals(Increment / DivideFac);
        // Formats the same multiples with the same decimals as DrawLabels, so the widest label
        // fits the room returned here.
        ForSteps(GuardedRound(FMin / Increment), GuardedRound(FMax / Increment), [&](int64_t i) {
          labels = std::max(labels,
                            TW(Canvas, RoundToStr(static_cast<double>(i) * Increment / DivideFac, decimals)));
        });
      }
      result += labels;
      VertTextShift = labels;
    }
  }
  if (HasOption(aoShowTitle)) {
    Canvas.SetFont(*Styles.TitleFont);
    result += Round(1.2 * TH(Canvas, "|"));
  }
  return result;
}

void TAxis::Draw(TCanvas& Canvas, const TStyleRec& Styles) {
  Canvas.SetBrushClear();
  Canvas.SetPen(Styles.FrameColor, Styles.FrameLineWidth);
  Canvas.MoveTo(Start.x(), Start.y());
  Canvas.LineTo(Stop.x(), Stop.y());
  const TAxisMapping map = Mapping();
  // A linear axis with a zero step and positive limits falls through to decade ticks.
  const bool linearSteps = FAxisScale == atLin && Increment != 0;
  const bool decades = !linearSteps && FMin > 0 && FMax > 0;

  if (HasOption(aoShowTics)) {
    // Ticks run to the side of the line opposite the labels. The limit test drops the extra steps
    // that the loops visit because their bounds are rounded.
    auto tic = [&](double v) {
      if (!(FMin <= v && v <= FMax)) return;
      const QPoint p = map.Place(v);
      Canvas.MoveTo(p.x(), p.y());
      switch (FTextPosition) {
        case apBottom:
          Canvas.LineTo(p.x(), p.y() - kTic);
          break;
        case apLeft:
          Canvas.LineTo(p.x() + kTic, p.y());
          break;
        case apTop:
          Canvas.LineTo(p.x(), p.y() + kTic);
          break;
        case apRight:
          Canvas.LineTo(p.x() - kTic, p.y());
          break;
      }
    };
    if (linearSteps)
      ForSteps(int64_t{GuardedRound(FMin / Increment)} - 1, int64_t{GuardedRound(FMax / Increment)} + 1,
               [&](int64_t i) { tic(static_cast<double>(i) * Increment); });
    else if (decades)
      ForSteps(GuardedRound(std::log10(FMin)), GuardedRound(std::log10(FMax)),
               [&](int64_t i) { tic(std::pow(10.0, static_cast<double>(i))); });
  }

  // Stays 0 without labels, which lets the title of a horizontal axis move up to the line.
  int32_t labelHeight = 0;
  if (HasOption(aoShowLabels)) {
    Canvas.SetFont(*Styles.TicFont);
    DrawLabels(Canvas, labelHeight);
  }
  if (HasOption(aoShowTitle)) DrawTitle(Canvas, Styles, labelHeight);
  Canvas.Flush();
}

void TAxis::DrawLabels(TCanvas& Canvas, int32_t& LabelHeight) {
  const int32_t th = TH(Canvas, "|");
  const int32_t H = Round(1.2 * th), g = Round(0.2 * th);
  LabelHeight = H;
  const TAxisMapping map = Mapping();
  const bool linearSteps = FAxisScale == atLin && Increment != 0;
  if (linearSteps) {
    const int32_t decimals = LabelDecimals(Increment / DivideFac);
    const int32_t clipWidth = Canvas.ClipBox().width();
    ForSteps(GuardedRound(FMin / Increment), GuardedRound(FMax / Increment), [&](int64_t i) {
      // Multiplying the index instead of adding up steps keeps rounding errors from growing along
      // the axis.
      const double v = static_cast<double>(i) * Increment;
      if (!(FMin <= v && v <= FMax)) return;
      const std::string s = RoundToStr(v / DivideFac, decimals);
      const int32_t w = TW(Canvas, s);
      const QPoint p = map.Place(v);
      const int32_t x = p.x(), y = p.y();
      switch (FTextPosition) {
        case apBottom:
          // A label that would cross the right edge is moved to end there: with x 195, width 20
          // and clip width 200 it starts at 180 instead of 185.
          Canvas.TextOut(x + w / 2 > clipWidth ? clipWidth - w : x - w / 2, y + g, Q(s));
          break;
        case apLeft:
          Canvas.TextOut(x - w - g, y - H / 2, Q(s));
          break;
        case apTop:
          Canvas.TextOut(x - w / 2, y - H, Q(s));
          break;
        case apRight:
          Canvas.TextOut(x + g, y - H / 2, Q(s));
          break;
      }
    });
  } else if (FMin > 0 && FMax > 0) {
    const int32_t size = Canvas.FontSize();
    const int32_t ten = TW(Canvas, "10");
    ForSteps(GuardedRound(std::log10(FMin)), GuardedRound(std::log10(FMax)), [&](int64_t i) {
      const double v = std::pow(10.0, static_cast<double>(i));
      if (!(FMin <= v && v <= FMax)) return;
      const std::string exponent = std::to_string(i);
      const int32_t W = TW(Canvas, exponent) + ten;
      const QPoint p = map.Place(v);
      const int32_t x = p.x(), y = p.y();
      int32_t ox = 0, oy = 0;
      switch (FTextPosition) {
        case apBottom:
          ox = x - W / 2, oy = y + g;
          break;
        case apLeft:
          ox = x - W - g, oy = y - H / 2;
          break;
        case apTop:
          ox = x - W / 2, oy = y - H;
          break;
        case apRight:
          ox = x + g, oy = y - H / 2;
          break;
      }
      Canvas.TextOut(ox, oy, QStringLiteral("10"));
      // The exponent is drawn at 70 percent size and raised by an eighth of a line. The size must
      // be restored afterwards, since the next "10" and the width measurements rely on the full
      // size.
      Canvas.SetFontSize(Round(0.7 * size));
      Canvas.TextOut(ox + ten, oy - H / 8, Q(exponent));
      Canvas.SetFontSize(size);
    });
  }
}

void TAxis::DrawTitle(TCanvas& Canvas, const TStyleRec& Styles, int32_t LabelHeight) {
  Canvas.SetFont(*Styles.TitleFont);
  const int32_t th = TH(Canvas, "|");
  const int32_t H = Round(1.2 * th), g = Round(0.2 * th), L = LabelHeight;
  std::string text = FTitle;
  const std::string unit(Trimmed(Prefix + FaxUnit));
  if (!unit.empty()) text += " [" + unit + "]";
  std::string plain;
  // Braces, underscores and carets are left out of the measured width, while ParamNameOut still
  // receives the full text. A prefix of "10^6|" therefore counts without its caret.
  for (const char c : text)
    if (c != '{' && c != '}' && c != '_' && c != '^') plain += c;
  const int64_t w = TW(Canvas, plain);
  const int64_t sx = Start.x(), sy = Start.y(), ex = Stop.x(), ey = Stop.y();
  // The sums are formed in 64 bits and clamped here, so extreme axis points cannot wrap around in
  // the rectangle.
  auto r32 = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return TRect{c(l), c(t), c(r), c(b)};
  };
  TRect r;
  bool vertical = false;
  switch (FTextPosition) {
    case apBottom:
      r = r32((sx + ex - w) / 2, sy + g + L, (sx + ex + w) / 2, sy + H + g + L);
      break;
    case apLeft:
      r = r32(sx - VertTextShift - H, (sy + ey - w) / 2, sx - VertTextShift, (sy + ey + w) / 2);
      vertical = true;
      break;
    case apTop:
      // The title stands one line above the labels, in a band of one line's height.
      r = r32((sx + ex - w) / 2, sy - H - L, (sx + ex + w) / 2, sy - L);
      break;
    case apRight:
      // For a line height H of 12 the band runs from 4 to 16 pixels beyond the labels, leaving a
      // small gap.
      r = r32(sx + VertTextShift + Round(0.3 * H), (sy + ey - w) / 2, sx + VertTextShift + Round(1.3 * H),
              (sy + ey + w) / 2);
      vertical = true;
      break;
  }
  ParamNameOut(text, Canvas, r, Styles.TitleFont->Color, vertical);
}

void TAxis::DrawGrid(TCanvas& Canvas, const TRect& ClipRect, const TStyleRec& Styles) {
  // Minor lines depend on this too: aoMinorGrid alone draws nothing.
  if (!HasOption(aoMajorGrid)) return;
  const TAxisMapping map = Mapping();
  const bool horizontal = IsHorizontal();
  auto line = [&](double v, bool major) {
    if (major)
      Canvas.SetPen(Styles.GridMajorColor, Styles.GridMajorLineWidth);
    else
      Canvas.SetPen(Styles.GridMinorColor, Styles.GridMinorLineWidth);
    const QPoint p = map.Place(v);
    if (horizontal) {
      Canvas.MoveTo(p.x(), ClipRect.Top);
      Canvas.LineTo(p.x(), ClipRect.Bottom);
    } else {
      Canvas.MoveTo(ClipRect.Left, p.y());
      Canvas.LineTo(ClipRect.Right, p.y());
    }
  };
  const bool minor = HasOption(aoMinorGrid);
  if (FAxisScale == atLin && Increment != 0) {
    // MinorNo lines cut a step into n parts, and the indices divisible by n are major. With
    // Increment 10 and MinorNo 4, n is 5 and lines fall every 2 units: j = 5 gives the major line
    // at 10, j = 6 a minor one at 12.
    const int32_t n = MinorNo + 1;
    ForSteps(GuardedRound(FMin / Increment * n), GuardedRound(FMax / Increment * n), [&](int64_t j) {
      const double u = static_cast<double>(j) * Increment / n;
      // Unlike the ticks, lines exactly on a limit are skipped.
      if (!(FMin < u && u < FMax)) return;
      const bool major = j % n == 0;
      if (major || minor) line(u, major);
    });
  } else if (FMin > 0 && FMax > 0) {
    ForSteps(int64_t{GuardedRound(std::log10(FMin))} - 1, GuardedRound(std::log10(FMax)), [&](int64_t i) {
      const double decade = std::pow(10.0, static_cast<double>(i));
      if (FMin < decade && decade < FMax) line(decade, true);
      if (!minor) return;
      for (int32_t k = 2; k <= 9; ++k) {
        const double v = k * decade;
        if (FMin < v && v < FMax) line(v, false);
      }
    });
  }
  Canvas.SetPenColor(clBlack);
  Canvas.Flush();
}

}  // namespace vsk::scriptplot
