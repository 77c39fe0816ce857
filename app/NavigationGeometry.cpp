/*
 * Computes pixel rectangles for the navigation header and the title page from the window's
 * measures, drawing nothing itself. Each constructor derives its base measures once, and the
 * methods then place single tabs, buttons and headings from them, so a changed size needs a new
 * object. The title page has two arrangements: normally the columns stand side by side, while
 * maximized all but the last are stacked on the left of the sizer and the last fills a grid of
 * three on its right.
 */
#include "app/NavigationGeometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/CommonFunctions.h"

namespace vsk {

int32_t NavRound(double x) {
  return static_cast<int32_t>(RoundHalfEven(x));
}

// ---- header ----------------------------------------------------------------------------------

TNavHeaderGeometry::TNavHeaderGeometry(int32_t fixedTopHeight) : T(fixedTopHeight) {
  L = T / 25;
  const int32_t r = NavRound(0.6 * L);
  // Rounded up to an even number so that `SmallIconRect` can halve it exactly: T = 125 gives L =
  // 5, r = 3 and N = 4.
  N = r + (r % 2);
  C = 3 * L;
  I = NavRound(0.8 * T);
  S = NavRound(1.4 * I);
  IconTop = T - I;
  LineTop = IconTop - L;
  // The factor is a single-precision constant of the drawing code.
  const float factor = 0.6f;
  ButtonTop = NavRound(T * (1.0 - static_cast<double>(factor)) / 2);
  ButtonWidth = NavRound(static_cast<double>(factor) * T);
  ButtonBottom = ButtonTop + ButtonWidth;
}

TNavRect TNavHeaderGeometry::TabRect(int32_t k) const {
  return {IconLeft(k), IconTop - L, IconRight(k), T};
}

TNavRect TNavHeaderGeometry::IconRect(int32_t k) const {
  return {IconLeft(k), IconTop - L, IconRight(k), T - L};
}

TNavRect TNavHeaderGeometry::SmallIconRect(int32_t k) const {
  const TNavRect r = IconRect(k);
  // Grows sideways into the neighbouring space and gives up height at the top only; the bottom
  // edge stays that of `IconRect`.
  return {r.Left - N / 2, r.Top + N / 2, r.Right + N / 2 + 1, r.Bottom};
}

// ---- title page ------------------------------------------------------------------------------

TTitlePageLayout::TTitlePageLayout(int32_t w, int32_t h, int32_t t, std::span<const int32_t> itemCounts,
                                   bool maximized)
    : FW(w),
      FT(t),
      FN(static_cast<int32_t>(itemCounts.size())),
      FMaximized(maximized),
      FCounts(itemCounts.begin(), itemCounts.end()) {
  F = NavRound((w - t) * 1.4 / 100);
  CR = {NavRound(w / 100.0), t + F, w - NavRound(w / 100.0), h - F};
  B = CR.Top + NavRound(4.0 * CR.Height() / 100);
  M = NavRound(w / 100.0);
  Sn = NavRound(h / 100.0);
  Z = NavRound(0.57 * w / 100);
  P = NavRound(0.07 * w / 100);
  // The fullest column before the last sets the row pitch for all of them, with at least four
  // rows, so their buttons line up across the columns.
  Q = 4;
  for (int32_t k = 0; k + 1 < FN; ++k) Q = std::max(Q, Count(k));
  Pm = NavRound(static_cast<double>(CR.Bottom - B) / Q);
  Sm = NavRound(4.0 * (CR.Bottom - B) / 100);
  // Fifteen rows share the height. `Sn` is added because each button ends `Sn` above its row's
  // end, which puts the bottom of row 14 back on `CR.Bottom`, apart from rounding.
  Pn = static_cast<float>(CR.Bottom + Sn - B - Sm) / 15.0f;
  Y = 0;
  // Counts one heading row per column besides its items: 2, 2 and 6 items before the last column
  // give 13. With a single column it stays 0, but only columns before the last divide by it.
  for (int32_t k = 0; k + 1 < FN; ++k) Y += Count(k) + 1;
}

int32_t TTitlePageLayout::ColLeft(int32_t k) const {
  // Works in percent of the width. Of four columns at width 1000, column 1 starts at 25.3 %, pixel
  // 253; the last is pushed a further 0.5 % right, to 756.
  float x = static_cast<float>(k) * 99.6f / static_cast<float>(FN) + 0.4f;
  if (k == FN - 1) x += 0.5f;
  return NavRound(FW * static_cast<double>(x) / 100);
}

int32_t TTitlePageLayout::ColRight(int32_t k) const {
  const float x =
      k == FN - 1 ? 99.2f : static_cast<float>(k + 1) * 99.6f / static_cast<float>(FN) + 0.4f - 0.07f;
  return NavRound(FW * static_cast<double>(x) / 100);
}

int32_t TTitlePageLayout::FirstRow(int32_t k) const {
  // Starts at 1 because row 0 is the first heading. With 2, 2 and 6 items the columns' first items
  // are in rows 1, 4 and 7, each heading one row above.
  int32_t row = 1;
  for (int32_t j = 0; j < k; ++j) row += Count(j) + 1;
  return row;
}

TNavRect TTitlePageLayout::SizerRect() const {
  const int32_t right = FMaximized ? NavRound(25.0 * FW / 100) : ColLeft(FN - 1);
  return {right - Z, CR.Top, right, CR.Bottom};
}

TNavRect TTitlePageLayout::ButtonRect(int32_t k, int32_t r) const {
  const bool last = k == FN - 1;
  if (!FMaximized) {
    TNavRect b{ColLeft(k) + CR.Left, 0, ColRight(k) - M, 0};
    if (!last) {
      b.Top = B + Sm + r * Pm;
      b.Bottom = B + (r + 1) * Pm;
    } else if (r > 14) {
      // Rows beyond the fifteenth get an inverted rectangle outside the page, so callers still
      // receive a value for them.
      b.Top = -100;
      b.Bottom = -101;
    } else {
      b.Top = B + Sm + NavRound(r * static_cast<double>(Pn));
      b.Bottom = B + Sm + NavRound((r + 1) * static_cast<double>(Pn)) - Sn;
    }
    return b;
  }
  const TNavRect sizer = SizerRect();
  if (!last) {
    // The height is rounded once for all rows, so the buttons stay equally tall even where
    // rounding makes the distance between their tops differ by a pixel.
    const int32_t e = NavRound(static_cast<double>(Sn + CR.Bottom - FT) / Y);
    const int32_t top = FT + NavRound(static_cast<double>(r + FirstRow(k)) / Y * (CR.Bottom + Sn - FT));
    return {CR.Left, top, sizer.Left - M, top + e - Sn};
  }
  if (r >= 30) return {-100, -100, -101, -101};
  // Rows needed for three buttons each, rounded up, but at least 4: 20 items need 7. The height is
  // divided by 10 rows at most, which matches the limit of 30 buttons above.
  const int32_t g = std::max(4, (Count(k) + 2) / 3);
  const float cw = static_cast<float>(CR.Right - sizer.Right - M) / 3.0f;
  const float ch = static_cast<float>(CR.Bottom - B) / static_cast<float>(std::min(g, 10));
  const int32_t col = r % 3, row = r / 3;
  return {sizer.Right + M + NavRound(col * static_cast<double>(cw)),
          B + M + NavRound(row * static_cast<double>(ch)),
          sizer.Right + NavRound((col + 1) * static_cast<double>(cw)),
          B + NavRound((row + 1) * static_cast<double>(ch))};
}

TNavRect TTitlePageLayout::InnerRect(const TNavRect& button, int32_t p) {
  return {button.Left + p, button.Top + p, button.Right - p, button.Bottom - p};
}

TNavRect TTitlePageLayout::IconRect(const TNavRect& inner) {
  return {inner.Left, inner.Top, inner.Left + inner.Height(), inner.Bottom};
}

void TTitlePageLayout::HeadingPos(int32_t k, int32_t& x, int32_t& y) const {
  if (!FMaximized) {
    x = ColLeft(k) + M;
    y = CR.Top;
  } else if (k != FN - 1) {
    x = CR.Left;
    // Uses the same row scale as the maximized buttons, one row before the column's first item,
    // shifted down by `F`.
    y = FT + F + NavRound(static_cast<double>(FirstRow(k) - 1) / Y * (CR.Bottom + Sn - FT));
  } else {
    x = SizerRect().Right + M;
    y = FT + F;
  }
}

bool TTitlePageLayout::IsMoreButton(int32_t k, int32_t r) const {
  // The column's last item is excluded, so no row qualifies when `MoreRow()` is at or beyond it.
  return k == FN - 1 && MoreRow() <= r && r < Count(k) - 1;
}

int32_t TTitlePageLayout::CaptionHeight(const TNavRect& button) const {
  const int32_t large = NavRound(1.2 * FW / 100);
  // The large size needs a button five times as tall: at width 1000 it is 12, and a button below
  // 60 gets 9.
  return button.Height() < 5 * large ? NavRound(0.9 * FW / 100) : large;
}

int32_t TTitlePageLayout::HeadingHeight() const {
  return NavRound(1.4 * FW / 100);
}

}  // namespace vsk
