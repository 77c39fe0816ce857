// Parvane: the notice shown while the main program shuts down. It ends with code 0 in every
// case; bad arguments or a process it cannot watch end it before anything is shown (and before
// a display is needed).

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "tools/gui/DarkStyle.h"
#include "tools/parvane/ProcessWatch.h"
#include "tools/parvane/gui/EndMsgWin.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<vsk::TParvaneArguments> parsed = vsk::ParseParvaneArguments(args);
  if (!parsed) return 0;
  auto watch = std::make_unique<vsk::TProcessWatch>();
  if (!watch->Open(parsed->MainProgPid)) return 0;
  QApplication app(argc, argv);
  vsk::ActivateStyle("DVDark");
  vsk::TEndMsgWin window(QString::fromStdString(parsed->SoftwareName), std::move(watch));
  window.show();
  app.exec();
  return 0;
}
