// Quillot: the viewer of the device-control library's log files, optionally given one to load.

#include <QApplication>

#include "tools/quillot/gui/LogMainWin.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vsk::quillot::TLFWMainWin window;
  window.show();
  return app.exec();
}
