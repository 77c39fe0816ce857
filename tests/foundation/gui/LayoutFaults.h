#pragma once
// The controls of a window that its layout squeezed below their smallest height or laid over
// another control of their parent.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QWidget>

#include <string>
#include <vector>

#include "foundation/gui/ParamEdit.h"

namespace vsk::test {

// The faults as "name h < min" and "name over name", a button named with its text.
inline std::vector<std::string> SqueezedOrOverlapping(QWidget& Window) {
  std::vector<std::string> faults;
  const auto name = [](const QWidget* c) {
    const auto* b = qobject_cast<const QAbstractButton*>(c);
    return std::string(c->metaObject()->className()) + (b ? " \"" + b->text().toStdString() + "\"" : "");
  };
  std::vector<QWidget*> controls;
  for (QWidget* c : Window.findChildren<QWidget*>())
    if (c->isVisibleTo(&Window) && (qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
                                    qobject_cast<TParamEdit*>(c)))
      controls.push_back(c);
  for (QWidget* c : controls) {
    // An edit of a value (its box and its arrows) is as high as it asks to be.
    const int least = qobject_cast<TParamEdit*>(c) ? c->sizeHint().height() : c->minimumSizeHint().height();
    if (c->height() < least)
      faults.push_back(name(c) + " " + std::to_string(c->height()) + " < " + std::to_string(least));
    for (QWidget* d : controls)
      if (c < d && c->parentWidget() == d->parentWidget() && c->geometry().intersects(d->geometry()))
        faults.push_back(name(c) + " over " + name(d));
  }
  return faults;
}

}  // namespace vsk::test
