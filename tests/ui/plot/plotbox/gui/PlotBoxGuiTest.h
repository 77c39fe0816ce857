#pragma once
// Helpers of the tests of the plot-box control: a shown plot box with test fonts, left-button
// drags by real mouse events, and export files and messages caught instead of asked.

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/gui/PlotBox.h"

namespace vsk::scriptplot::test {

// Drags with the left button from a to b through their middle.
inline void Drag(QWidget* w, QPoint a, QPoint b) {
  QTest::mouseMove(w, a);
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, a);
  QTest::mouseMove(w, (a + b) / 2);
  QTest::mouseMove(w, b);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, b);
}

// Export files go to the name the test sets, messages are collected; both restored afterwards.
class CaughtDialogs {
 public:
  CaughtDialogs() : FOldChooser(ChooseExportFile), FOldMessage(ShowPlotMessage) {
    ChooseExportFile = [this](QWidget*, const QString&, const QString&, const QString&) { return File; };
    ShowPlotMessage = [this](QWidget*, const QString& Text) { Messages.push_back(Text.toStdString()); };
  }
  ~CaughtDialogs() {
    ChooseExportFile = FOldChooser;
    ShowPlotMessage = FOldMessage;
  }
  CaughtDialogs(const CaughtDialogs&) = delete;
  CaughtDialogs& operator=(const CaughtDialogs&) = delete;

  QString File;  // empty: the dialog was cancelled
  std::vector<std::string> Messages;

 private:
  TSaveFileChooser FOldChooser;
  TPlotMessage FOldMessage;
};

// A plot box of w × h in a shown host, with the test fonts and a curve from (0, 0) to (10, 10).
struct ShownPlotBox {
  ShownPlotBox(int w = 500, int h = 400) {
    Host = vsk::test::ShownHost(w, h);
    Box = new TPlotBox(Host.get());
    Box->Styles().Assign(*TestStyles());
    Box->setGeometry(0, 0, w, h);
    const std::vector<double> x = {0, 10}, y = {0, 10};
    Box->MainBox().AddCurve(std::span<const double>(x), std::span<const double>(y), apBottom, apLeft, clRed,
                            "c", 1, scsNone, 0, true, -1);
    Box->show();
    Box->PlotData();
    QCoreApplication::processEvents();
  }
  // A point inside the main area's plot rectangle, by fractions of it.
  QPoint At(double fx, double fy) const {
    const TAxis& b = Box->MainBox().AxisBottom();
    const TAxis& l = Box->MainBox().AxisLeft();
    return QPoint(b.Start.x() + static_cast<int>(fx * (b.Stop.x() - b.Start.x())),
                  l.Start.y() + static_cast<int>(fy * (l.Stop.y() - l.Start.y())));
  }
  std::unique_ptr<QWidget> Host;
  TPlotBox* Box = nullptr;
};

}  // namespace vsk::scriptplot::test
