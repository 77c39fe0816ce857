#pragma once
// What the steady-state image types (intensity FRET, anisotropy) share: the edits of their online
// windows (a correction factor without unit to three digits, an intensity threshold in counts, a
// plain check box) and the refusal of a start that lacks their channels.

#include <QString>
#include <QWidget>

#include <string>

#include "foundation/Logging.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk::ststsupport {

inline TDragFloatEditFrame* Factor(QWidget* Parent, double Value) {
  auto* edit = new TDragFloatEditFrame(Parent);
  edit->SetDigits(3);
  edit->SetIncrement(0.001);
  edit->SetValue(Value);
  return edit;
}

inline TDragIntEditFrame* Threshold(QWidget* Parent) {
  auto* edit = new TDragIntEditFrame(Parent);
  edit->SetValueUnit("counts");
  edit->SetMin(0);
  edit->SetUseMin(true);
  edit->SetValue(1);
  return edit;
}

inline TDragCheckFrame* Check(QWidget* Parent, bool Checked) {
  auto* box = new TDragCheckFrame(Parent);
  box->SetIsChecked(Checked);
  return box;
}

inline const char* TrueFalse(bool Value) {
  return Value ? "True" : "False";
}

// The error box (centred, OK) and the line in the log; the start goes no further.
inline bool RefuseStart(const std::string& Dialog, const std::string& Log) {
  LogError(GUILogSource(), Log);
  PromptMessage(mtError, QString::fromStdString(Dialog));
  return false;
}

}  // namespace vsk::ststsupport
