// The window of the ISM lens selection: its rows and list, the pre-selected lens, and the
// buttons that hand the choice on or cancel, pressed with the mouse and the keyboard.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "calibration/gui/ISMLensSelectionDialog.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

// Feeds one fixed view, with three text rows, three list items and item 1 preselected, to the lens
// dialog along three paths. Built directly, the dialog has its layout, list and painted buttons
// checked; built with a recording callback, it is clicked through a table of cases; run through
// the windows class, it goes through the modal path. In the last two the callback links the list
// to the caller: it receives the index of the chosen item, and its answer becomes the dialog's.
// The expected indices and texts follow from this view, so a change here moves them too.
TLensSelectionView SampleView() {
  return {{"Current lens: ISM 125 mm", "Wavelength(s): 488 nm, 640 nm", "Change lens to:"},
          {"f = 160 mm (optimized for 440 nm)", "f = 140 mm (440 - 640 nm)", "<Don't change lens>"},
          1};
}

TEST(ISMLensSelectionDialog, ShowsItsRowsAndPreselectsTheLens) {
  TISMLensSelectionDialog dialog(SampleView(), nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Select lens");
  EXPECT_EQ(dialog.size(), QSize(400, 300));
  std::vector<std::pair<int, QString>> rows;
  for (QLabel* label : dialog.findChildren<QLabel*>()) rows.emplace_back(label->y(), label->text());
  // Pairs sort by their y position first, so the rows compare from top to bottom whatever order
  // the labels were created in.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::pair<int, QString>>{{4, "Current lens: ISM 125 mm"},
                                                        {44, "Wavelength(s): 488 nm, 640 nm"},
                                                        {84, "Change lens to:"}}));
  EXPECT_EQ(dialog.LensCbox()->geometry().topLeft(), QPoint(4, 124));
  EXPECT_EQ(dialog.LensCbox()->width(), 350);
  EXPECT_FALSE(dialog.LensCbox()->isEditable());
  EXPECT_EQ(dialog.LensCbox()->count(), 3);
  EXPECT_EQ(dialog.LensCbox()->currentText(), "f = 140 mm (440 - 640 nm)");
  EXPECT_EQ(dialog.BtnCancel()->geometry(), QRect(95, 200, 80, 35));
  EXPECT_EQ(dialog.BtnNext()->geometry(), QRect(205, 200, 80, 35));

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QImage image = Grab(dialog);
  SaveRender(image, "ism_lens_selection");
  // This corner lies clear of the buttons, which end at x = 285 and y = 235, so it gives the plain
  // window colour.
  const TColor background = PixelAt(image, 390, 290);
  // The buttons stand out from the window in their places, and nothing is drawn between them.
  EXPECT_GT(CountPixelsIf(image, QRect(96, 201, 78, 33), [&](TColor c) { return !Near(c, background, 8); }),
            100);
  EXPECT_GT(CountPixelsIf(image, QRect(206, 201, 78, 33), [&](TColor c) { return !Near(c, background, 8); }),
            100);
  // The strip covers x = 178 to 201, inside the gap between Cancel's end at 175 and Next's start
  // at 205, with a few pixels left for the buttons' edges.
  EXPECT_EQ(CountPixelsIf(image, QRect(178, 200, 24, 35), [&](TColor c) { return !Near(c, background, 8); }),
            0);
}

TEST(ISMLensSelectionDialog, NextHandsOnTheChosenItemAndCancelDoesNot) {
  struct Case {
    const char* Name;
    bool PressNext;
    int KeysDown;  // moves of the list's selection before the button
    bool NextAnswer;
    std::vector<int32_t> Asked;
    bool Continue;
  } cases[] = {
      {"next on the preselected lens", true, 0, true, {1}, true},
      {"next after choosing with the keys", true, 1, true, {2}, true},
      {"next refused by the selection", true, 0, false, {1}, false},
      {"cancel", false, 1, true, {}, false},
  };
  for (const Case& c : cases) {
    // Declared before the dialog, because the dialog's callback refers to it and must not outlive
    // it.
    std::vector<int32_t> asked;
    TISMLensSelectionDialog dialog(SampleView(), [&](int32_t item) {
      asked.push_back(item);
      return c.NextAnswer;
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.LensCbox()->setFocus();
    for (int i = 0; i < c.KeysDown; ++i) QTest::keyClick(dialog.LensCbox(), Qt::Key_Down);
    QPushButton* button = c.PressNext ? dialog.BtnNext() : dialog.BtnCancel();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(asked, c.Asked) << c.Name;
    EXPECT_EQ(dialog.Continue(), c.Continue) << c.Name;
    EXPECT_FALSE(dialog.isVisible()) << c.Name;
    // A refused Next still closes the dialog as Accepted, so only Continue() tells a refusal from
    // a choice that was taken.
    EXPECT_EQ(dialog.result(), c.PressNext ? QDialog::Accepted : QDialog::Rejected) << c.Name;
  }
}

TEST(ISMLensSelectionDialog, WindowsRunTheDialogModallyAndGiveItsAnswer) {
  TISMLensSelectionWindows windows;
  int32_t asked = -1;
  // Set up before ShowSelection, which returns only when the modal dialog has ended; the click has
  // to come from inside that call.
  WhenModalShown([](QWidget* modal) {
    auto* dialog = dynamic_cast<TISMLensSelectionDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->BtnNext(), Qt::LeftButton, {}, dialog->BtnNext()->rect().center());
  });
  EXPECT_TRUE(windows.ShowSelection(SampleView(), [&](int32_t item) {
    asked = item;
    return true;
  }));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace vsk::test
