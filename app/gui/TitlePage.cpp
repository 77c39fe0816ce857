/*
 * Draws a start page of button columns into the bitmap FDbbmp and registers a click rectangle for
 * the sizer and for each button it paints. DrawItems takes the item counts of the columns, has
 * TTitlePageLayout turn them into rectangles, then paints the sizer, separators, headings and
 * buttons in that order. FLastMaximized feeds the layout and also picks the arrow direction and
 * the icon set. Adding or clearing items only changes a column's list, so the change shows at the
 * next DrawItems.
 */
#include "app/gui/TitlePage.h"

#include <QPainter>

#include "app/NavigationGeometry.h"
#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

namespace {

constexpr TColor clSeparator = 0x66665C;
constexpr TColor clButtonInner = 0x45453B;
constexpr int32_t kSizerTag = 16777215;

QRect ToQRect(const TNavRect& r) {
  return RectFromEdges(r.Left, r.Top, r.Right, r.Bottom);
}

}  // namespace

void TColumn::AddItem(const std::string& ACaption, int32_t AImageIndex, int32_t ATag, const QImage* ABitmap,
                      const std::string& AHint) {
  // A bitmap wins over an image index, which is then stored as -1. Only the pointer is kept, so
  // the image must outlive the item.
  FItems.push_back({ACaption, ABitmap ? -1 : AImageIndex, ATag, ABitmap, AHint});
}

void TColumn::Clear() {
  // The first item survives, so a filled column never becomes empty here.
  if (FItems.size() > 1) FItems.resize(1);
}

TTitlePage::TTitlePage(TNavigationPageControl* Control) : TNavigationPage(Control) {}

void TTitlePage::SetNumColumns(int32_t Value) {
  Value = std::max(Value, 0);
  // Columns that remain keep their items, and new slots start null until the loop fills them.
  // Shrinking destroys the columns at the end, so pointers to them from GetColumns become invalid.
  FColumns.resize(static_cast<size_t>(Value));
  for (auto& column : FColumns)
    if (!column) column = std::make_unique<TColumn>(this);
  DrawItems();
}

TColumn* TTitlePage::GetColumns(int32_t Index) const {
  return Index >= 0 && Index < GetNumColumns() ? FColumns[static_cast<size_t>(Index)].get() : nullptr;
}

void TTitlePage::MoreClick() {
  if (FOnMoreClick) FOnMoreClick(this);
}

void TTitlePage::DrawItems() {
  TNavigationPage::DrawItems();
  // The base class draws first even when this page then has no bitmap or fewer than two columns
  // and adds nothing.
  if (FDbbmp.isNull() || GetNumColumns() < 2) return;

  std::vector<int32_t> counts;
  for (const auto& column : FColumns) counts.push_back(column->GetCount());
  const TTitlePageLayout layout(FDbbmp.width(), FDbbmp.height(), FNavigationPageControl->FixedTopHeight(),
                                counts, FLastMaximized);
  QPainter canvas(&FDbbmp);

  const TNavRect sizer = layout.SizerRect();
  FClickrects.New(sizer, [c = FNavigationPageControl](TClickRect* s) { c->SeparatorClick(s); }, kSizerTag,
                  false, nullptr, {});
  FillRect(canvas, ToQRect(sizer), clNavHeaderLine);
  const TColor arrow = RGBToColor(static_cast<uint8_t>(NavRound(0.75 * GetRValue(clNavHeader))),
                                  static_cast<uint8_t>(NavRound(0.75 * GetGValue(clNavHeader))),
                                  static_cast<uint8_t>(NavRound(0.75 * GetBValue(clNavHeader))));
  SetPen(canvas, arrow);
  SetBrush(canvas, arrow);
  const int32_t d = sizer.Width() / 3;
  const int32_t cx = sizer.Left + sizer.Width() / 2, cy = sizer.Top + sizer.Height() / 2;
  // The sign of s turns the three arrows: with d = 4 the base lies at cx + 4 and the tip at cx -
  // 4, pointing left, and maximized it is the reverse. Each is 4 * d = 16 high and their centres
  // are 8 * d = 32 apart.
  const int32_t s = FLastMaximized ? d : -d;
  for (int32_t j = -1; j <= 1; ++j) {
    const QPoint triangle[3] = {
        {cx - s, cy + 8 * d * j - 2 * d}, {cx - s, cy + 8 * d * j + 2 * d}, {cx + s, cy + 8 * d * j}};
    canvas.drawPolygon(triangle, 3);
  }

  // Each line fills the P pixels left of column k. Four columns get lines before columns 1 and 2
  // but none before the last, and two columns get none.
  if (!FLastMaximized)
    for (int32_t k = 1; k <= GetNumColumns() - 2; ++k)
      FillRect(
          canvas,
          RectFromEdges(layout.ColLeft(k) - layout.P, layout.CR.Top, layout.ColLeft(k), layout.CR.Bottom),
          clSeparator);

  const QFont headingFont = FontOfCellHeight(QStringLiteral("Arial"), layout.HeadingHeight());
  for (int32_t k = 0; k < GetNumColumns(); ++k) {
    int32_t x, y;
    layout.HeadingPos(k, x, y);
    canvas.setFont(headingFont);
    SetPen(canvas, clWhite);
    TextOut(canvas, x, y, QString::fromStdString(FColumns[static_cast<size_t>(k)]->Caption()));
    for (int32_t r = 0; r < FColumns[static_cast<size_t>(k)]->GetCount(); ++r)
      DrawButton(canvas, layout, k, r);
  }
}

void TTitlePage::DrawButton(QPainter& canvas, const TTitlePageLayout& layout, int32_t k, int32_t r) {
  const TNavRect button = layout.ButtonRect(k, r);
  // Rows the layout has no place for have an empty rectangle: never drawn, never hit.
  if (button.IsEmpty()) return;
  const TColumnItem& item = FColumns[static_cast<size_t>(k)]->Item(r);
  const bool highlighted = item.Tag == FNavigationPageControl->GetSelTag();
  const bool more = layout.IsMoreButton(k, r);
  const TNavRect inner = TTitlePageLayout::InnerRect(button, layout.P);
  FillRect(canvas, ToQRect(button), TitleButtonFrameColor(highlighted));
  FillRect(canvas, ToQRect(inner), clButtonInner);

  if (more) {
    // The "More..." button runs this page's own handler, while the others go to the control's
    // ItemClick.
    FClickrects.New(
        button, [this](TClickRect*) { MoreClick(); }, item.Tag, true, nullptr, item.Hint);
  } else {
    FClickrects.New(
        button, [c = FNavigationPageControl](TClickRect* s) { c->ItemClick(s); }, item.Tag, true, nullptr,
        item.Hint);
    const QRect iconRect = ToQRect(TTitlePageLayout::IconRect(inner));
    if (iconRect.width() > 0 && iconRect.height() > 0)
      canvas.drawImage(iconRect.topLeft(), ScaledIcon(GetButtonIcon(item, inner.Width()), iconRect.size()));
  }

  canvas.setFont(CaptionFont(layout.CaptionHeight(button)));
  SetPen(canvas, TitleButtonFontColor(highlighted));
  // The clip to the inner area must be undone by restore, or the next button would be cut to this
  // one.
  canvas.save();
  canvas.setClipRect(ToQRect(inner));
  // The text starts one button height in from the left, so a 40 high button at 100 has its caption
  // at 140.
  const int32_t textLeft = button.Left + button.Height();
  // A name longer than the button ends in an ellipsis instead of being cut off mid-letter.
  const QString caption = canvas.fontMetrics().elidedText(
      QStringLiteral(" ") + (more ? QStringLiteral("More...") : QString::fromStdString(item.Caption)),
      Qt::ElideRight, std::max(0, inner.Right - textLeft - 2));
  TextOut(canvas, textLeft, button.Top + button.Height() / 2 - TextHeight(canvas) / 2, caption);
  canvas.restore();
}

const QImage& TTitlePage::ScaledIcon(const QImage& icon, QSize size) {
  static const QImage none;
  if (icon.isNull()) return none;
  // The cache key follows the pixel data, so an altered icon is scaled anew. The returned
  // reference holds only until the cache is cleared.
  const auto key = std::make_tuple(icon.cacheKey(), size.width(), size.height());
  auto it = FScaled.find(key);
  if (it != FScaled.end()) return it->second;
  // Icons of items that left the page would pile up: start afresh now and then.
  if (FScaled.size() > 512) FScaled.clear();
  return FScaled.emplace(key, icon.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
      .first->second;
}

const QFont& TTitlePage::CaptionFont(int32_t height) {
  auto it = FFonts.find(height);
  if (it == FFonts.end())
    it = FFonts.emplace(height, FontOfCellHeight(QStringLiteral("Arial"), height)).first;
  return it->second;
}

QImage TTitlePage::GetButtonIcon(const TColumnItem& item, int32_t side) {
  if (item.Bitmap) return *item.Bitmap;
  const TImageCollection& large = FNavigationPageControl->NewAppIcons();
  const TImageCollection& small = FNavigationPageControl->NewAppIcons_sm();
  // Both collections must be filled before either is used, otherwise the resolution lists supply
  // the icon.
  if (large && small) {
    FResultMap = (FLastMaximized ? small : large)(item.ImageIndex, side);
    return FResultMap;
  }
  const TResolutionImageList& list =
      FLastMaximized ? FNavigationPageControl->AppIconsSmall() : FNavigationPageControl->AppIcons();
  return list.GetImage(item.ImageIndex, side);
}

}  // namespace vsk
