#pragma once
// Helpers of the plot panel's tests: a shown host with the list of exporting controls, panels
// of a plot class on it, positions of data points in the panel, wheel events and the plot's
// messages captured.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ExportItems.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk::test {

// One notch of the wheel at a point of the widget (forward for steps > 0).
inline void Wheel(QWidget* w, QPoint local, int steps) {
  QWheelEvent e(QPointF(local), QPointF(w->mapToGlobal(local)), QPoint(), QPoint(0, 120 * steps),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

// Collects what the plots show the user while it lives.
class TPlotMessages {
 public:
  TPlotMessages() : FPrevious(plotbox::OnShowMessage) {
    plotbox::OnShowMessage = [this](const std::string& text) { Texts.push_back(text); };
  }
  ~TPlotMessages() { plotbox::OnShowMessage = FPrevious; }
  std::vector<std::string> Texts;

 private:
  plotbox::TShowMessage FPrevious;
};

class PlotPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateExportingControls();
    FHost = ShownHost(800, 600);
    ASSERT_NE(FHost, nullptr);
  }
  void TearDown() override {
    FHost.reset();
    FreeExportingControls();
  }
  // A shown panel of the plot class at the host's top-left corner.
  template <class TPlot>
  TVMRPlotPanel* NewPanel(int w = 500, int h = 400, QPoint at = QPoint(0, 0)) {
    auto* panel = new TVMRPlotPanel(FHost.get(), PlotClassOf<TPlot>());
    panel->setGeometry(QRect(at, QSize(w, h)));
    panel->show();
    QCoreApplication::processEvents();
    return panel;
  }
  template <class TPlot>
  static TPlot* PlotOf(TVMRPlotPanel* panel) {
    return dynamic_cast<TPlot*>(panel->VMRPlot());
  }
  // Where a data point of the grid lies in the panel.
  static QPoint At(TVMRPlotPanel* panel, const TCoordinateGrid* grid, double x, double y) {
    return QPoint(grid->XToScreen(x), grid->YToScreen(y) + panel->VMRPlot()->DrawRect().Top);
  }
  std::unique_ptr<QWidget> FHost;
};

}  // namespace vsk::test
