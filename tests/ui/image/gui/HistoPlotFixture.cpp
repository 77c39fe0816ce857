/*
 * Builds histogram plots with or without a panel and drives a panel through its menu and mouse
 * events. The selection cell is (0, 0) for a phasor plot and (0, -1) otherwise, and building and
 * counting must agree on it. A plot made without a panel is freed by the caller, while a shown one
 * belongs to its panel.
 */
#include "tests/ui/image/gui/HistoPlotFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <memory>

#include "data/ROIElement.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk::test {

THistogramPlot* NewHistoPlot(bool phasor, bool selected) {
  auto* plot = new THistogramPlot(TPlotRect{0, 0, 200, 100}, nullptr);
  plot->SetIsPhasor(phasor);
  if (selected) {
    auto list = std::make_unique<TROIElementList>();
    list->Add(std::make_unique<TROIMap>(4, 4));
    plot->SetROIGrid(0, phasor ? 0 : -1, std::move(list));
    plot->SetActiveROIIdx(0);
  }
  return plot;
}

void FreeHistoPlot(THistogramPlot* plot) {
  delete plot;
}

// Null entries are skipped, and a cell without a list counts as 0.
int32_t HistoPlotSelections(const THistogramPlot& plot) {
  const TROIElementList* list = plot.GetROIGrid(0, plot.IsPhasor() ? 0 : -1);
  int32_t n = 0;
  if (list)
    for (int32_t i = 0; i < list->Count(); ++i) n += list->Items(i) != nullptr;
  return n;
}

THistogramPlot* NewShownHistoPlot(QWidget* parent, QRect where, bool phasor, QWidget*& panel) {
  auto owned = std::make_unique<THistogramPlot>(TPlotRect{0, 0, where.width(), where.height()}, nullptr);
  // Taken before the move below empties `owned`; it stays valid only as long as the panel keeps
  // the plot.
  THistogramPlot* plot = owned.get();
  plot->SetIsPhasor(phasor);
  plot->SetNumYParam(1);
  for (TAxis* a : {plot->GetXParamAxis(0), plot->GetYParamAxis(0), plot->XAxis(), plot->YAxis()}) {
    a->SetAxMin(0);
    a->SetAxMax(100);
  }
  plot->ResetZoom();
  auto* p = new TVMRPlotPanel(parent, std::move(owned));
  p->setGeometry(where);
  p->show();
  // Delivers the pending show and resize events, so that the repaint works on the final geometry.
  QCoreApplication::processEvents();
  p->Repaint();
  panel = p;
  ChooseHistoTool(p, phasor ? 2 : 1);
  return plot;
}

void ChooseHistoTool(QWidget* panel, int32_t tag) {
  // The tag alone does not decide: an entry must also be in menu group 1. Without a match nothing
  // is triggered.
  for (QAction* a : static_cast<TVMRPlotPanel*>(panel)->PopupMenu()->actions())
    if (!a->isSeparator() && a->data().toInt() == tag && MenuGroupIndex(*a) == 1) a->trigger();
}

void DragSelection(QWidget* panel, THistogramPlot& plot, QPointF from, QPointF to) {
  auto* p = static_cast<TVMRPlotPanel*>(panel);
  const TCoordinateGrid* grid = plot.IsPhasor() ? plot.Correl(0, 0) : plot.MargX(0);
  // Data to panel pixels; only y is shifted, by the top of the draw rectangle.
  auto at = [&](QPointF d) {
    return QPoint(grid->XToScreen(d.x()), grid->YToScreen(d.y()) + p->VMRPlot()->DrawRect().Top);
  };
  const QPoint a = at(from), b = at(to), mid = (a + b) / 2;
  QTest::mouseMove(p, a);
  QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, a);
  // The moves are sent directly so that they report the left button as held. From (20, 80) to (60,
  // 40) they visit (40, 60), then the end.
  for (const QPoint& q : {mid, b}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(q), QPointF(p->mapToGlobal(q)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(p, &e);
  }
  QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, b);
}

}  // namespace vsk::test
