/*
 * Shows a modal message box built from a set of button bits and turns the pressed button into a
 * number, and defines a small metadata window. One table ties each button bit to its Qt button and
 * its result, and both the dialog and ModalResultOf read it. The dialog remembers which result
 * belongs to which button object and looks up the clicked one after exec returns.
 */
#include "foundation/gui/MessageDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vsk {
namespace {

// One row per button bit. Rows are added to the dialog in table order, whatever bits are set.
struct TButtonInfo {
  TMsgDlgBtn Button;
  QMessageBox::StandardButton Standard;
  int32_t Result;
};
const TButtonInfo kButtons[] = {{mbYes, QMessageBox::Yes, 6},          {mbNo, QMessageBox::No, 7},
                                {mbOK, QMessageBox::Ok, 1},            {mbCancel, QMessageBox::Cancel, 2},
                                {mbAbort, QMessageBox::Abort, 3},      {mbRetry, QMessageBox::Retry, 4},
                                {mbIgnore, QMessageBox::Ignore, 5},    {mbAll, QMessageBox::YesToAll, 12},
                                {mbNoToAll, QMessageBox::NoToAll, 13}, {mbYesToAll, QMessageBox::YesToAll, 14},
                                {mbHelp, QMessageBox::Help, -1},       {mbClose, QMessageBox::Close, 8}};

// The platform's standard caption of a button.
QString StandardCaption(const TButtonInfo& b) {
  // mbAll and mbYesToAll share one Qt standard button, so their captions are looked up by text to
  // keep them apart. The others are read from a temporary box that is never shown.
  switch (b.Button) {
    case mbAll:
      return QApplication::translate("QPlatformTheme", "All");
    case mbYesToAll:
      return QApplication::translate("QPlatformTheme", "Yes to All");
    default: {
      QMessageBox probe;
      return probe.addButton(b.Standard)->text();
    }
  }
}

}  // namespace

// A value that is not exactly one of the bits, such as a combination of two, gives 0.
int32_t ModalResultOf(TMsgDlgBtn button) {
  for (const TButtonInfo& b : kButtons)
    if (b.Button == button) return b.Result;
  return 0;
}

int32_t MessageDlgVerification(const QString& caption, const QString& title, const QString& text,
                               const QString& verificationText, TMsgDlgType type, uint16_t buttons,
                               TMsgDlgBtn defaultButton, int32_t helpContext, bool& verified,
                               const std::function<void(QMessageBox&)>& onShown) {
  (void)helpContext;
  // Qt widgets can't be created without an application object, so this test must come before the
  // box.
  if (!qApp) return 0;
  QMessageBox box;
  // Indexed by TMsgDlgType, so the order must follow that enum. An explicit caption takes
  // precedence, and mtCustom uses the application's name.
  static const char* const typeCaptions[] = {"Warning", "Error", "Information", "Confirm", ""};
  box.setWindowTitle(!caption.isEmpty()       ? caption
                     : type == mtCustom ? QApplication::applicationDisplayName()
                                        : QString(typeCaptions[type]));
  box.setIcon(type == mtWarning ? QMessageBox::Warning : type == mtError ? QMessageBox::Critical : QMessageBox::NoIcon);
  box.setText(title);
  box.setInformativeText(text);
  std::vector<std::pair<QAbstractButton*, int32_t>> results;
  for (const TButtonInfo& b : kButtons) {
    if (!(buttons & b.Button)) continue;
    QPushButton* button = box.addButton(StandardCaption(b), QMessageBox::ActionRole);
    results.emplace_back(button, b.Result);
    // A default button that is not in the set is ignored.
    if (b.Button == defaultButton) box.setDefaultButton(button);
  }
  auto* check = new QCheckBox(verificationText, &box);
  check->setChecked(verified);
  box.setCheckBox(check);
  // The zero timer fires once exec runs its event loop. Capturing by reference works because exec
  // blocks, keeping both objects alive.
  if (onShown) QTimer::singleShot(0, &box, [&box, &onShown] { onShown(box); });
  box.exec();
  // The check box belongs to the dialog and must be read before the dialog goes out of scope. Its
  // state is stored whichever button was pressed.
  verified = check->isChecked();
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  return 0;
}

TVMRMemoForm::TVMRMemoForm() {
  setWindowTitle("Meta Data");
  auto* column = new QVBoxLayout(this);
  Settings = new QPlainTextEdit(this);
  // printMemo appends, so this text stays as the first line.
  Settings->setPlainText("MetaData");
  column->addWidget(Settings);
}

}  // namespace vsk
