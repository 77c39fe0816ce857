#pragma once
// The one way the program's windows put a question or a notice to the user: a message box unless
// an answerer is installed (a test answering for the user, a program without a screen), so that
// every caller and its tests go through the same door. GUI thread only.

#include <QString>

#include <cstdint>
#include <functional>

#include "foundation/gui/MessageDialogs.h"

class QWidget;

namespace vsk {

struct TPromptRequest {
  TMsgDlgType Type = mtInformation;
  QString Caption;
  QString Text;
  uint16_t Buttons = mbOK;  // a set of TMsgDlgBtn
  TMsgDlgBtn DefaultButton = mbOK;
  QWidget* Parent = nullptr;  // the box is centred on it (the active window when null)
};

// Answers a request with the modal result of a button (ModalResultOf), 0 for none.
using TPromptAnswerer = std::function<int32_t(const TPromptRequest&)>;

// Asks through the installed answerer, or through a modal message box.
int32_t Prompt(const TPromptRequest& Request);
// A notice with one OK button.
void PromptMessage(TMsgDlgType Type, const QString& Text, QWidget* Parent = nullptr);

// Installs an answerer (an empty one restores the message box) and gives back the previous one.
TPromptAnswerer SetPromptAnswerer(TPromptAnswerer Answerer);

// An answerer for the life of a scope; the previous one returns at its end.
class TPromptAnswerScope {
 public:
  explicit TPromptAnswerScope(TPromptAnswerer Answerer) : FPrevious(SetPromptAnswerer(std::move(Answerer))) {}
  ~TPromptAnswerScope() { SetPromptAnswerer(std::move(FPrevious)); }
  TPromptAnswerScope(const TPromptAnswerScope&) = delete;
  TPromptAnswerScope& operator=(const TPromptAnswerScope&) = delete;

 private:
  TPromptAnswerer FPrevious;
};

}  // namespace vsk
