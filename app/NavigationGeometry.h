#pragma once
// Where the main window's navigation draws its parts: the header of every navigation page (tabs,
// the band around the active tab, the title buttons) derived from the header height T, and the
// columns of item buttons of the title page. Rectangles count right and bottom exclusive, as
// the click rectangles test them. Pure arithmetic, usable without a window.

#include <cstdint>
#include <span>
#include <vector>

namespace vsk {

// A rectangle by its edges; Right and Bottom lie just outside.
struct TNavRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  friend bool operator==(const TNavRect&, const TNavRect&) = default;
};

// Rounds halves to even, as the drawing's arithmetic expects.
int32_t NavRound(double x);

struct TNavHeaderGeometry {
  explicit TNavHeaderGeometry(int32_t fixedTopHeight);

  int32_t T;  // header height
  int32_t L;  // header line width
  int32_t N;  // narrow line width (even)
  int32_t C;  // corner size
  int32_t I;  // tab icon size
  int32_t S;  // tab spacing
  int32_t IconTop;
  int32_t LineTop;
  int32_t ButtonTop;  // title buttons
  int32_t ButtonWidth;
  int32_t ButtonBottom;

  int32_t IconLeft(int32_t k) const { return (k + 1) * S - I; }
  int32_t IconRight(int32_t k) const { return IconLeft(k) + I; }
  // The click rectangle of tab k, where its image goes, and the outline of an inactive tab.
  TNavRect TabRect(int32_t k) const;
  TNavRect IconRect(int32_t k) const;
  TNavRect SmallIconRect(int32_t k) const;
};

// The layout of a title page of W × H pixels with header height T and the given numbers of
// items per column.
class TTitlePageLayout {
 public:
  TTitlePageLayout(int32_t w, int32_t h, int32_t t, std::span<const int32_t> itemCounts, bool maximized);

  int32_t NumColumns() const { return FN; }
  bool Maximized() const { return FMaximized; }

  int32_t F, M, Sn, Z, P;  // frame width, margin, narrow spacing, sizer and separator widths
  TNavRect CR;             // client rectangle
  int32_t B;               // heading bottom
  int32_t Q;               // rows per column
  int32_t Pm, Sm;          // row period and top spacing
  float Pn;                // period of the last column's rows (normal layout)
  int32_t Y;               // stacked rows (maximised layout)

  int32_t ColLeft(int32_t k) const;
  int32_t ColRight(int32_t k) const;
  int32_t FirstRow(int32_t k) const;
  TNavRect SizerRect() const;
  // Column k's button in row r; empty for rows the layout has no place for.
  TNavRect ButtonRect(int32_t k, int32_t r) const;
  static TNavRect InnerRect(const TNavRect& button, int32_t p);
  static TNavRect IconRect(const TNavRect& inner);
  // The top-left corner of column k's heading.
  void HeadingPos(int32_t k, int32_t& x, int32_t& y) const;
  // The row from which on the last column's buttons read "More..." while items remain.
  int32_t MoreRow() const { return FMaximized ? 29 : 14; }
  bool IsMoreButton(int32_t k, int32_t r) const;
  // The caption height of a button.
  int32_t CaptionHeight(const TNavRect& button) const;
  int32_t HeadingHeight() const;

 private:
  int32_t FW, FT, FN;
  bool FMaximized;
  std::vector<int32_t> FCounts;
  int32_t Count(int32_t k) const { return k >= 0 && k < FN ? FCounts[static_cast<size_t>(k)] : 0; }
};

}  // namespace vsk
