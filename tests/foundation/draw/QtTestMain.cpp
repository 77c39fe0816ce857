// The main of the test programs that draw: a Qt application (widgets when VSK_TEST_WIDGETS is
// defined) on the offscreen platform unless QT_QPA_PLATFORM names another (xvfb-run sets xcb),
// with the program's test font, so that every machine draws alike.
#include <gtest/gtest.h>

#include <QFont>
#include <QtGlobal>

#ifdef VSK_TEST_WIDGETS
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#endif

#include "tests/foundation/draw/RenderTest.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  TTestApplication app(argc, argv);
  TTestApplication::setFont(vsk::test::TestFont());
  return RUN_ALL_TESTS();
}
