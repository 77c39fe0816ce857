/*
 * Turns a prompt request into the modal result of a button. Prompt looks for an installed answerer
 * on every call and falls back to MessageBoxAnswer, which builds a QMessageBox and waits for the
 * user. PromptMessage takes the same path and drops the answer. The answerer is one unlocked
 * object for the whole program, exchanged through SetPromptAnswerer.
 */
#include "foundation/gui/Prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace vsk {
namespace {

// Created on first use, so it is ready even for a call made during static initialisation. The
// reference lets SetPromptAnswerer replace it in place.
TPromptAnswerer& Answerer() {
  static TPromptAnswerer answerer;
  return answerer;
}

struct TStandardOf {
  TMsgDlgBtn Button;
  QMessageBox::StandardButton Standard;
};
constexpr TStandardOf kStandards[] = {
    {mbYes, QMessageBox::Yes},           {mbNo, QMessageBox::No},        {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel},     {mbAbort, QMessageBox::Abort},  {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},     {mbAll, QMessageBox::YesToAll}, {mbNoToAll, QMessageBox::NoToAll},
    {mbYesToAll, QMessageBox::YesToAll}, {mbHelp, QMessageBox::Help},    {mbClose, QMessageBox::Close}};

int32_t MessageBoxAnswer(const TPromptRequest& R) {
  // No widget can exist without an application object, so the answer is 0, as for no button.
  if (qApp == nullptr) return 0;
  QMessageBox box(R.Parent != nullptr ? R.Parent : QApplication::activeWindow());
  static const char* const typeCaptions[] = {"Warning", "Error", "Information", "Confirm", ""};
  // The type is the index into typeCaptions, so that array must keep the order of TMsgDlgType.
  box.setWindowTitle(!R.Caption.isEmpty() ? R.Caption
                     : R.Type == mtCustom ? QApplication::applicationDisplayName()
                                          : QString(typeCaptions[R.Type]));
  box.setIcon(R.Type == mtWarning        ? QMessageBox::Warning
              : R.Type == mtError        ? QMessageBox::Critical
              : R.Type == mtConfirmation ? QMessageBox::Question
                                         : QMessageBox::Information);
  box.setText(R.Text);
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> buttons;
  for (const TStandardOf& s : kStandards) {
    // Buttons is a bit set: mbYes | mbNo passes this test for exactly those two table rows.
    if (!(R.Buttons & s.Button)) continue;
    // "All" has no standard button of its own (Yes to All is taken by mbYesToAll).
    QAbstractButton* b = s.Button == mbAll
                             ? static_cast<QAbstractButton*>(box.addButton("All", QMessageBox::YesRole))
                             : static_cast<QAbstractButton*>(box.addButton(s.Standard));
    // The pointer is remembered because the "All" button has no standard code by which exec()
    // could report it.
    buttons.emplace_back(b, s.Button);
    if (s.Button == R.DefaultButton)
      if (auto* push = qobject_cast<QPushButton*>(b)) box.setDefaultButton(push);
  }
  // A set without any known button still gets an OK, answered as mbOK.
  if (buttons.empty()) buttons.emplace_back(box.addButton(QMessageBox::Ok), mbOK);
  box.exec();
  // Closing the box counts as its escape button if Qt finds one, and a lone button is that, so
  // closing a plain notice answers OK.
  for (const auto& [button, id] : buttons)
    if (box.clickedButton() == button) return ModalResultOf(id);
  return 0;
}

}  // namespace

int32_t Prompt(const TPromptRequest& Request) {
  if (Answerer()) return Answerer()(Request);
  return MessageBoxAnswer(Request);
}

void PromptMessage(TMsgDlgType Type, const QString& Text, QWidget* Parent) {
  TPromptRequest request;
  request.Type = Type;
  request.Text = Text;
  request.Parent = Parent;
  Prompt(request);
}

TPromptAnswerer SetPromptAnswerer(TPromptAnswerer NewAnswerer) {
  // The previous answerer is moved out to the caller, who can put it back. TPromptAnswerScope
  // depends on this, so nested scopes must end in reverse order.
  return std::exchange(Answerer(), std::move(NewAnswerer));
}

}  // namespace vsk
