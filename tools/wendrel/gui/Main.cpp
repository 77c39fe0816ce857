// Wendrel: the filter-exchange wizard, run while the main program is closed. It binds the
// device-control library and the database beside itself and keeps its log in the data folder.

#include <QApplication>

#include "foundation/DVDCImport.h"
#include "platform/DataFolder.h"
#include "tools/gui/DarkStyle.h"
#include "tools/wendrel/gui/WendrelWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vsk::ActivateStyle("DVDark");
  vsk::LoadLib(vsk::ProgramFolder());
  int rc = 0;
  {
    vsk::wendrel::TWizardOptions options;
    options.ProgramFolder = vsk::ProgramFolder();
    options.DataFolder = vsk::FindDataFolder(options.ProgramFolder);
    options.MainProgramRunning = vsk::wendrel::VeskaronRunning;
    vsk::wendrel::TForm1 window(std::move(options));
    window.show();
    rc = app.exec();
  }
  vsk::CloseLib();
  return rc;
}
