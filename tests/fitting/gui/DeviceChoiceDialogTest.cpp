// The device dialog: its lines, the selection by keys, and the offscreen choice.

#include "fitting/gui/DeviceChoiceDialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {
namespace {

// Two graphics devices of equal score make ScoreAndChoose return -2, the answer that calls for the
// dialog, and the lines made from the same list fill it. The test then works the dialog with a key
// and a mouse click.
TEST(DeviceChoiceDialog, ListsTheCandidatesAndReturnsTheSelectedLine) {
  std::vector<TDeviceCandidate> devices = {{"Radeon A", false, true, 0, 0, 0}, {"Radeon B", false, true, 0, 0, 1}};
  ASSERT_EQ(ScoreAndChoose(devices), -2);
  TDeviceChoiceDialog dialog(DeviceChoiceLines(devices));
  EXPECT_EQ(dialog.windowTitle(), "Choose calculation device");
  ASSERT_EQ(dialog.Choice()->count(), 2);
  EXPECT_EQ(dialog.Choice()->itemText(0), "Radeon A (30)");
  EXPECT_FALSE(dialog.Choice()->isEditable());
  dialog.show();
  QTest::keyClick(dialog.Choice(), Qt::Key_Down);
  EXPECT_EQ(dialog.Selected(), 1u);
  QPushButton* ok = dialog.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->width(), 100);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The choice must still be readable once the click has closed the dialog.
  EXPECT_EQ(dialog.Selected(), 1u);
}

}  // namespace
}  // namespace vsk
