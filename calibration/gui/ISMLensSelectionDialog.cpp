/*
 * Shows the lens choice as a modal window and hands the chosen list index to a callback, whose
 * answer becomes the result. TISMLensSelectionWindows makes a new dialog for each selection and
 * reads that answer after exec returns.
 */
#include "calibration/gui/ISMLensSelectionDialog.h"

#include <QLabel>
#include <QMessageBox>

namespace vsk {

TISMLensSelectionDialog::TISMLensSelectionDialog(const TLensSelectionView& View,
                                                 std::function<bool(int32_t Item)> Next, QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FNext(std::move(Next)) {
  setWindowTitle("Select lens");
  setFixedSize(400, 300);
  int top = 4;
  for (const std::string& text : View.Labels) {
    auto* label = new QLabel(QString::fromStdString(text), this);
    label->move(4, top);
    label->adjustSize();
    // Labels are 40 pixels apart and the list follows them: two labels stand at 4 and 44, the list
    // at 84.
    top += 40;
  }
  FLensCbox = new QComboBox(this);
  FLensCbox->setEditable(false);
  for (const std::string& item : View.Items) FLensCbox->addItem(QString::fromStdString(item));
  FLensCbox->setCurrentIndex(View.Selected);
  FLensCbox->setGeometry(4, top, 350, FLensCbox->sizeHint().height());
  FBtnCancel = new QPushButton("Cancel", this);
  FBtnCancel->setGeometry(95, 200, 80, 35);
  FBtnNext = new QPushButton("Next", this);
  FBtnNext->setGeometry(205, 200, 80, 35);
  FBtnNext->setDefault(true);
  connect(FBtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  connect(FBtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
}

void TISMLensSelectionDialog::BtnCancelClick() {
  FContinue = false;
  reject();
}

// The callback runs while the window is still open. The window closes with accept even when the
// callback refuses, so callers must ask Continue and not the dialog code.
void TISMLensSelectionDialog::BtnNextClick() {
  FContinue = FNext && FNext(FLensCbox->currentIndex());
  accept();
}

void TISMLensSelectionWindows::ShowMessage(const std::string& Text) {
  QMessageBox::information(nullptr, "Veskaron", QString::fromStdString(Text));
}

// Cancel and the title bar's close button leave Continue false.
bool TISMLensSelectionWindows::ShowSelection(const TLensSelectionView& View,
                                             const std::function<bool(int32_t Item)>& Next) {
  TISMLensSelectionDialog dialog(View, Next);
  dialog.exec();
  return dialog.Continue();
}

}  // namespace vsk
