#pragma once
// A control's hint in the program's form "short|long": the dynamic property "hint" that the
// help frames read, with the short part as the control's tool tip; and the hints of a control
// that draws several items of its own, each with a hint of its own.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace vsk {

// A control that draws items of its own (a page header's icons, the launcher's items), each with
// a hint: the hint shows as the tool tip of the item under the mouse and the help follows it, and
// a child of the control never takes it for its own.
class THintAtPoint {
 public:
  virtual ~THintAtPoint() = default;
  // The hint of the item at the point (the control's coordinates), empty where there is none or
  // a child of the control lies; the point becomes the one HintRect answers for.
  virtual QString HintAt(QPoint Local) const = 0;
  // The rectangle of the item at the point last asked for, empty where there was none.
  virtual QRect HintRect() const = 0;
};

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
