/*
 * Draws option buttons with their mark, optional swatch and caption, and lays them out column by
 * column in the client panel of a group. SetItems matches the number of buttons to the strings,
 * resets their states and places them; a resize places them again. A click goes through the
 * button's PanelClick, whose signals the group passes on under the same names with itself as
 * sender. Checking an item from code emits no signals. In the per-item accessors an index outside
 * the list reads as unchecked, disabled or black, and writing to it does nothing.
 */
#include "foundation/gui/CheckerGroup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/ColorSchemes.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/RichText.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

TColor LightPanel() {
  return IntermediateColor(clWhite, StyleColors().Panel, 0.1);
}

}  // namespace

// The background tone is computed once here, so a later change of the style colours reaches a
// button only through SetBackgroundColor.
TIndicatorChecker::TIndicatorChecker(QWidget* parent) : QWidget(parent), FBackgroundColor(LightPanel()) {}

void TIndicatorChecker::SetChecked(bool value) {
  FChecked = value;
  if (IsRadio()) {
    if (!value) return;
    update();
    // Siblings are cleared through the field, not through SetChecked. The search covers the direct
    // children of one parent, so radio items that must stay independent need different parents.
    if (QWidget* parent = parentWidget())
      for (QObject* o : parent->children())
        if (auto* other = qobject_cast<TIndicatorRadioButton*>(o); other && other != this) {
          other->FChecked = false;
          other->update();
        }
    return;
  }
  update();
}

int TIndicatorChecker::MinHeight() const {
  return QFontMetrics(font()).height();
}

// The layout measures all derive from the font height: a height of 20 gives a box of 22, a
// SmallDistance of 7.7 rounded to 8, and text starting at 30, or at 60 when there is a swatch.
int TIndicatorChecker::BoxHeight() const {
  return RoundToInt32(MinHeight() * 1.1);
}

int TIndicatorChecker::SmallDistance() const {
  return RoundToInt32(BoxHeight() * 0.35);
}

int TIndicatorChecker::TextLeft() const {
  const int l = BoxHeight() + SmallDistance();
  return FHasIndicator ? 2 * l : l;
}

int TIndicatorChecker::CaptionWidth() const {
  return QFontMetrics(font()).horizontalAdvance(FCaption);
}

int TIndicatorChecker::MinWidth() const {
  return TextLeft() + CaptionWidth();
}

void TIndicatorChecker::paintEvent(QPaintEvent*) {
  // The buffer is at least 1 x 1 because a painter cannot work on a null image. The inner block
  // ends its painter before the image is copied to the widget.
  QImage buffer(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  {
    QPainter p(&buffer);
    p.setFont(font());
    SetPen(p, StyleColors().ButtonFont, 1);
    FillRect(p, rect(), FBackgroundColor);
    const int h = height(), bh = BoxHeight(), sd = SmallDistance();
    const QRect textRect = RectFromEdges(TextLeft(), (h - TextHeight(p)) / 2, width(), h);
    SimpleParseTextOut(p, textRect, FCaption.toStdString());
    const QRect box = RectFromEdges(1, (h - bh) / 2, bh + 1, (bh + h) / 2);
    if (IsRadio())
      DrawRadioBtn(p, FBackgroundColor, box, FChecked);
    else
      DrawCheckBox(p, box, FChecked);
    // The swatch is as wide as the box but only SmallDistance high. With bh 22 and sd 8 it spans x
    // 30 to 52, and the caption follows at 60.
    if (FHasIndicator) {
      const int pen = std::max(1, RoundToInt32(bh / 11.0));
      const int top = (h - sd) / 2, bottom = (sd + h) / 2;
      SetPen(p, clBlack, pen);
      SetBrush(p, FIndicatorColor == clRainbowIndicator ? clBlack : FIndicatorColor);
      Rectangle(p, RectFromEdges(bh + sd, top, sd + 2 * bh, bottom));
      if (FIndicatorColor == clRainbowIndicator && bh > 6) {
        // Each column takes the scheme colour at its fraction of the inner width: with bh 22 and
        // sd 8, x runs from 32 to 48 and the fraction from 0/16 to 16/16. The test for bh > 6
        // keeps the divisor positive.
        for (int x = bh + sd + 2; x <= sd + 2 * bh - 4; ++x) {
          SetPen(p, SchemeCol(static_cast<float>(x - bh - sd - 2) / (bh - 6), Rainbow()), 1);
          p.drawLine(x, top + 1, x, bottom - pen);
        }
      }
    }
  }
  QPainter(this).drawImage(0, 0, buffer);
}

void TIndicatorChecker::mousePressEvent(QMouseEvent* event) {
  FPressed = event->button() == Qt::LeftButton;
}

void TIndicatorChecker::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs both the press and the release of the left button on this item; dragging off
  // before the release cancels it.
  const bool click =
      FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  FPressed = false;
  if (click) PanelClick();
}

void TIndicatorChecker::PanelClick() {
  // Listeners of OnSelectionChanging still see the old state, those of the other two signals the
  // new one. A radio item that is already checked stays checked but still emits all three.
  emit OnSelectionChanging(this);
  SetChecked(IsRadio() ? true : !FChecked);
  emit OnSelectionChanged(this);
  emit OnChanged(this);
}

TBrightCheckerGroup::TBrightCheckerGroup(QWidget* parent) : TBrightGroupBox(parent) {}

void TBrightCheckerGroup::SetItems(const QStringList& items) {
  FItems = items;
  ItemsChange();
}

void TBrightCheckerGroup::ItemsChange() {
  // Until the loops below are done, FItems and FItemBtns can differ in length. UpdateButtons
  // indexes the buttons by the item count, so it must not run in between.
  FBlockUpdateButtons = true;
  const size_t n = static_cast<size_t>(FItems.size());
  while (FItemBtns.size() > n) {
    delete FItemBtns.back();
    FItemBtns.pop_back();
  }
  while (FItemBtns.size() < n) {
    // IsRadio is virtual, so the buttons are made here and not in the constructor, where the
    // override of a derived group would not be reached yet.
    TIndicatorChecker* b = IsRadio()
                               ? static_cast<TIndicatorChecker*>(new TIndicatorRadioButton(ClientPanel()))
                               : static_cast<TIndicatorChecker*>(new TIndicatorCheckbox(ClientPanel()));
    connect(b, &TIndicatorChecker::OnSelectionChanging, this, [this] { emit OnSelectionChanging(this); });
    connect(b, &TIndicatorChecker::OnChanged, this, [this] { emit OnChanged(this); });
    // This runs before the button emits OnChanged, so a handler of the group's OnChanged already
    // reads the clicked item from ItemIndex in a check-box group.
    connect(b, &TIndicatorChecker::OnSelectionChanged, this, [this, b] {
      const auto it = std::find(FItemBtns.begin(), FItemBtns.end(), b);
      if (it != FItemBtns.end()) FItemIndex = static_cast<int32_t>(it - FItemBtns.begin());
      emit OnSelectionChanged(this);
    });
    FItemBtns.push_back(b);
  }
  // Buttons kept from the previous list lose their checked state and caption but keep their swatch
  // and enabled state.
  for (size_t i = 0; i < n; ++i) {
    TIndicatorChecker* b = FItemBtns[i];
    b->setParent(ClientPanel());
    b->SetCheckedSilently(i == 0 && b->IsRadio());
    b->SetCaption(FItems[static_cast<qsizetype>(i)]);
    // A child added to a parent that is already visible stays hidden until it is shown.
    b->show();
    b->update();
  }
  FBlockUpdateButtons = false;
  UpdateButtons();
  // A panel that arranges this group (the image histogram panel) lays itself out again.
  if (QWidget* parent = parentWidget()) {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(parent, &request);
  }
}

void TBrightCheckerGroup::UpdateButtons() {
  if (FBlockUpdateButtons) return;
  // Without items the number of columns would become 0 and the column width below would be divided
  // by it.
  if (FItems.isEmpty()) return;
  const int count = static_cast<int>(FItems.size());
  const int lh = LineHgt();
  const int clientHeight = ClientPanel()->height();
  // FNumRows holds the number of columns, rounded up. Seven items with a line height of 20 in a
  // client height of 65 give 3 per column and (7 + 2) / 3 = 3 columns; item 4 then sits in column
  // 1, row 1.
  FMaxNumInCol = std::max(1, std::min(count, clientHeight / std::max(1, lh)));
  const int32_t columnsWere = FNumRows;
  FNumRows = (count + FMaxNumInCol - 1) / FMaxNumInCol;
  // Another number of columns is another width: the parent lays the box out again (a box
  // laid out while hidden took the columns of its height then, and kept that width).
  if (FNumRows != columnsWere) updateGeometry();
  // Rows spread over the full client height but never get closer than the font height, so in a
  // very low box the items run past the bottom instead of overlapping.
  const double rowPitch = std::max(static_cast<double>(QFontMetrics(font()).height()),
                                   static_cast<double>(clientHeight) / FMaxNumInCol);
  const double colWidth = static_cast<double>(ClientPanel()->width() - 10) / FNumRows;
  for (int i = 0; i < count; ++i) {
    FItemBtns[static_cast<size_t>(i)]->setGeometry(RoundToInt32((i / FMaxNumInCol) * colWidth) + 5,
                                                   RoundToInt32((i % FMaxNumInCol) * rowPitch),
                                                   RoundToInt32(colWidth), RoundToInt32(rowPitch));
  }
  update();
}

int32_t TBrightCheckerGroup::ItemIndex() const {
  if (!IsRadio()) return FItemIndex;
  // Index 0 needs no test, as it is also the answer when nothing is checked or the group is empty.
  for (size_t i = 1; i < FItemBtns.size(); ++i)
    if (FItemBtns[i]->Checked()) return static_cast<int32_t>(i);
  return 0;
}

void TBrightCheckerGroup::SetItemIndex(int32_t index) {
  if (!IsRadio()) {
    // In a check-box group this only records the index; no box is checked or unchecked.
    FItemIndex = index;
    return;
  }
  // The clamp needs an upper bound that is not below 0, which an empty group cannot give.
  if (FItemBtns.empty()) return;
  SetSelected(std::clamp<int32_t>(index, 0, Count() - 1), true);
}

TIndicatorChecker* TBrightCheckerGroup::ItemButton(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(FItemBtns.size()) ? FItemBtns[static_cast<size_t>(i)] : nullptr;
}

bool TBrightCheckerGroup::GetSelected(int32_t i) const {
  const TIndicatorChecker* b = ItemButton(i);
  return b && b->Checked();
}

void TBrightCheckerGroup::SetSelected(int32_t i, bool value) {
  if (TIndicatorChecker* b = ItemButton(i)) b->SetChecked(value);
}

TColor TBrightCheckerGroup::GetIndicatorColors(int32_t i) const {
  const TIndicatorChecker* b = ItemButton(i);
  return b ? b->IndicatorColor() : clBlack;
}

void TBrightCheckerGroup::SetIndicatorColors(int32_t i, TColor color) {
  TIndicatorChecker* b = ItemButton(i);
  if (!b) return;
  b->SetIndicatorColor(color);
  b->SetHasIndicator(true);
  b->update();
}

bool TBrightCheckerGroup::GetBtnEnabled(int32_t i) const {
  const TIndicatorChecker* b = ItemButton(i);
  return b && b->isEnabled();
}

void TBrightCheckerGroup::SetBtnEnabled(int32_t i, bool value) {
  if (TIndicatorChecker* b = ItemButton(i)) b->setEnabled(value);
}

int TBrightCheckerGroup::LineHgt() const {
  return RoundToInt32((QFontMetrics(font()).height() + 1) * 1.1);
}

int TBrightCheckerGroup::AutoHgt() const {
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter p(&scratch);
  // Half a line is added as slack: 4 items with a line height of 20 take 90 pixels plus the offset
  // of the client area. The 1 x 1 image only provides a painter to measure with.
  return RoundToInt32((Count() + 0.5) * LineHgt()) + GetClientAreaYOffset(p, &font());
}

void TBrightCheckerGroup::SetHeightNumRows(int32_t numRows) {
  resize(width(), 2 * BorderWidth() + ClientPanel()->y() + numRows * LineHgt());
}

int TBrightCheckerGroup::MinWidth() const {
  // The client panel's inset, not its current width: a hidden box gets its resize event only
  // when shown, and a width measured against a stale client panel grew with every layout.
  int w = 60;
  // The extra 10 pixels are those UpdateButtons takes off the client width. A widest button of 100
  // gives 112 per column, so two columns ask for 224 and each gets (222 - 10) / 2 = 106.
  for (const TIndicatorChecker* b : FItemBtns) w = std::max(w, b->MinWidth() + 2 * kClientInset + 10);
  return w * FNumRows;
}

void TBrightCheckerGroup::SetHasBrightBackground(bool value) {
  // The buttons fill their own background, so they have to change tone together with the panel
  // behind them.
  for (TIndicatorChecker* b : FItemBtns) {
    b->SetBackgroundColor(value ? StyleColors().Panel : LightPanel());
    b->update();
  }
  TBrightGroupBox::SetHasBrightBackground(value);
}

void TBrightCheckerGroup::resizeEvent(QResizeEvent* event) {
  TBrightGroupBox::resizeEvent(event);
  UpdateButtons();
}

}  // namespace vsk
