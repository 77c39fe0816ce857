#pragma once
// Questions whose verification check box the caller keeps ("Do not ask again"), and the memo
// window of a data object's metadata.

#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QString>
#include <cstdint>

namespace vsk {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// The twelve buttons, as bits of a set.
enum TMsgDlgBtn : uint16_t {
  mbYes = 1 << 0,
  mbNo = 1 << 1,
  mbOK = 1 << 2,
  mbCancel = 1 << 3,
  mbAbort = 1 << 4,
  mbRetry = 1 << 5,
  mbIgnore = 1 << 6,
  mbAll = 1 << 7,
  mbNoToAll = 1 << 8,
  mbYesToAll = 1 << 9,
  mbHelp = 1 << 10,
  mbClose = 1 << 11,
};
// The modal result of a button (Yes 6, No 7, OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, All 12,
// No to all 13, Yes to all 14, Help -1, Close 8).
int32_t ModalResultOf(TMsgDlgBtn button);

// Asks modally; `verified` goes in as the box's state and comes back as it was left (unchanged
// when no dialog could be shown). The result is the pressed button's modal result, 0 when none.
// `onShown` (tests) runs once the dialog is up.
int32_t MessageDlgVerification(const QString& caption, const QString& title, const QString& text,
                               const QString& verificationText, TMsgDlgType type, uint16_t buttons,
                               TMsgDlgBtn defaultButton, int32_t helpContext, bool& verified,
                               const std::function<void(QMessageBox&)>& onShown = {});

// The window "Meta Data" with its one memo.
class TVMRMemoForm : public QDialog {
  Q_OBJECT

 public:
  TVMRMemoForm();
  void printMemo(const QString& text) { Settings->appendPlainText(text); }
  QPlainTextEdit* Settings;
};

}  // namespace vsk
