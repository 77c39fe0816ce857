/*
 * Paints a marked-up caption through an owned TRichTextOut, which also measures it; the widget
 * itself keeps only alignment and fill colour. The setters store their value and call update(), so
 * several changes in a row can share one paintEvent.
 */
#include "foundation/gui/RichLabel.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

namespace vsk {

TRichLabel::TRichLabel(QWidget* parent)
    : QWidget(parent), FRichTextOut(std::make_unique<TRichTextOut>()), FColor(StyleColors().Panel) {}

TRichLabel::~TRichLabel() = default;

const std::string& TRichLabel::Caption() const {
  return FRichTextOut->Caption();
}

void TRichLabel::SetCaption(const std::string& caption) {
  FRichTextOut->SetCaption(caption);
  update();
}

void TRichLabel::SetAlignment(TAlignment a) {
  FAlignment = a;
  update();
}

void TRichLabel::SetColor(TColor c) {
  FColor = c;
  update();
}

void TRichLabel::PlasterOver(QWidget* control) {
  if (!control) return;
  // The parent comes first because the geometry is in its coordinates. Reparenting also hides the
  // label, so show() is needed at the end.
  setParent(control->parentWidget());
  setGeometry(control->geometry());
  if (auto* label = qobject_cast<QLabel*>(control)) SetCaption(label->text().toStdString());
  control->hide();
  show();
}

void TRichLabel::SetSize() {
  // Measuring takes a QPainter, and one on the widget itself belongs in paintEvent, so a one-pixel
  // image stands in.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter p(&scratch);
  int32_t w = 0, h = 0;
  FRichTextOut->GetSize(p, font(), w, h);
  resize(w, h);
}

void TRichLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FRichTextOut->Draw(p, rect(), FAlignment, font(), FColor);
}

}  // namespace vsk
