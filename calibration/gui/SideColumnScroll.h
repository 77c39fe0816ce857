#pragma once
// The column of settings beside a calibration window's image, scrolled when the window is lower
// than the column: on a small screen the window fits and every setting stays in reach.

#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace vsk {

// A scroll area showing the widgets of `Column` (whose widgets move into it) at the column's
// width; the width leaves room for the scroll bar, shown or not, so the column never narrows.
inline QScrollArea* ScrolledSideColumn(QLayout* Column, QWidget* Parent) {
  auto* panel = new QWidget;
  panel->setLayout(Column);
  auto* area = new QScrollArea(Parent);
  area->setObjectName("SideColumnScroll");
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setWidget(panel);
  area->setFixedWidth(panel->sizeHint().width() + area->verticalScrollBar()->sizeHint().width());
  return area;
}

}  // namespace vsk
