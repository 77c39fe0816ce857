/*
 * Fills a panel with one flat colour, worked out anew at each paint so that changed style colours
 * show at the next repaint.
 */
#include "foundation/gui/ClientPanel.h"

#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

TClientPanel::TClientPanel(QWidget* parent) : QWidget(parent) {}

void TClientPanel::SetBackground(bool value) {
  FBackground = value;
  update();
}

TColor TClientPanel::Color() const {
  return FBackground ? StyleColors().Panel : IntermediateColor(clWhite, StyleColors().Panel, 0.1);
}

void TClientPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillRect(p, rect(), Color());
}

void TClientPanel::resizeEvent(QResizeEvent* event) {
  update();
  QWidget::resizeEvent(event);
  // Only direct child widgets are repainted; the type test also makes the static cast valid.
  for (QObject* o : children())
    if (o->isWidgetType()) static_cast<QWidget*>(o)->update();
}

}  // namespace vsk
