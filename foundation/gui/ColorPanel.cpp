/*
 * Paints a filled, bordered panel with one line of caption and reports double clicks. The setters
 * store style colours unresolved and paintEvent resolves them, so the getters return what was set
 * and a changed style shows at the next repaint.
 */
#include "foundation/gui/ColorPanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

TColor ResolveStyleColor(TColor color) {
  if (color == clStyleWindow) return StyleColors().EditBackground;
  if (color == clStyleButtonFace) return StyleColors().Panel;
  return color;
}

TColorPanel::TColorPanel(QWidget* parent) : QWidget(parent) {}

void TColorPanel::SetColor(TColor color) {
  FColor = color;
  update();
}

void TColorPanel::SetBorderColor(TColor color) {
  FBorderColor = color;
  update();
}

void TColorPanel::SetCaption(const QString& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  update();
}

void TColorPanel::SetAlignment(TAlignment alignment) {
  FAlignment = alignment;
  update();
}

void TColorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const TColor fill = ResolveStyleColor(FColor);
  // The border tests for clStyleWindow before resolving, because here that value means the fill
  // and not the edit background.
  const TColor border = FBorderColor == clStyleWindow ? fill : ResolveStyleColor(FBorderColor);
  SetPen(p, border, 2);
  SetBrush(p, fill);
  p.drawRect(QRect(1, 1, width() - 1, height() - 1));
  if (FCaption.isEmpty()) return;
  // The text colour depends on the stored FColor, since the resolved fill no longer tells whether
  // it came from clStyleWindow.
  SetPen(p, FColor == clStyleWindow ? StyleColors().EditText : StyleColors().WindowText, 1);
  const int tw = TextWidth(p, FCaption);
  const int y = (height() - TextHeight(p)) / 2 - 1;
  int x = 0;
  if (FAlignment == taRightJustify)
    x = width() - tw - 1;
  else if (FAlignment == taCenter)
    x = (width() - tw) / 2;
  TextOut(p, x, y, FCaption);
}

void TColorPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  emit OnDblClick(this);
  event->accept();
}

}  // namespace vsk
