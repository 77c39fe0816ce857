#pragma once
// A control's hint in the program's form "short|long": the dynamic property "hint" that the
// help frames read, with the short part as the control's tool tip.

#include <QString>
#include <QVariant>
#include <QWidget>

namespace vsk {

inline void SetControlHint(QWidget* control, const QString& hint) {
  if (!control) return;
  control->setProperty("hint", hint);
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  control->setToolTip(bar < 0 ? hint : hint.left(bar));
}

inline QString ControlHint(const QWidget* control) {
  return control ? control->property("hint").toString() : QString();
}

// Copies the hint and tool tip of a placeholder to the control that takes its place.
inline void CopyControlHint(const QWidget* from, QWidget* to) {
  if (!from || !to) return;
  to->setProperty("hint", from->property("hint"));
  to->setToolTip(from->toolTip());
}

}  // namespace vsk
