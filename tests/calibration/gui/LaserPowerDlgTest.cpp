// The laser power measurement's modal window: its first tick measures, a close or Escape during
// the measurement is refused, and it closes once the measurement has returned.

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "calibration/gui/LaserPowerDlg.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

TEST(LaserPowerDlg, MeasuresOnItsFirstTickAndRefusesToCloseMeanwhile) {
  bool running = false;
  int measured = 0;
  bool visibleAfterRefusedClose = false;
  TLaserPowerDlg* shown = nullptr;
  TLaserPowerDlg dialog(
      [&] {
        ++measured;
        running = true;
        // The user tries to close it while the lasers are being read.
        shown->close();
        QTest::keyClick(shown, Qt::Key_Escape);
        visibleAfterRefusedClose = shown->isVisible();
        running = false;
        return true;
      },
      [&] { return running; });
  shown = &dialog;
  EXPECT_EQ(dialog.windowTitle(), "Measure Laser Power");
  QStringList texts;
  for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
  EXPECT_EQ(texts, (QStringList{"Measuring laser power.", "Please wait."}));
  EXPECT_EQ(dialog.Timer1()->interval(), 100);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &dialog, [&] { dialog.done(QDialog::Rejected); });
  deadline.start(600000);  // minutes: only a dialog that never closes itself reaches it
  dialog.exec();
  EXPECT_TRUE(deadline.isActive()) << "the dialog closed itself";
  EXPECT_EQ(measured, 1);
  EXPECT_TRUE(visibleAfterRefusedClose);
  EXPECT_TRUE(dialog.Result());
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace vsk::test
