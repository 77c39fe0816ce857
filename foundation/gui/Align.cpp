/*
 * Docks child widgets to the edges of their parent and keeps them there as sizes, visibility or
 * parents change. The settings are stored as dynamic properties on the widgets, and one
 * process-wide TAligner, installed as an event filter, reacts to their changes. The setters store
 * the property, have the widget watched and arrange at once; later events lead to the same
 * Arrange. Everything works on widgets and so belongs on the GUI thread.
 */
#include "foundation/gui/Align.h"

#include <QEvent>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <set>
#include <vector>

namespace vsk {

namespace {

constexpr const char* kAlign = "vskAlign";
constexpr const char* kBorderWidth = "vskAlignBorderWidth";
constexpr const char* kAutoHeight = "vskAutoHeight";

// Watches parents and aligned controls and re-arranges the parent when either changes.
class TAligner : public QObject {
 public:
  static TAligner& Instance() {
    static TAligner* aligner = new TAligner;  // lives as long as the process
    return *aligner;
  }
  void Watch(QWidget* w) {
    // The set makes sure that a widget gets the filter and the connection only once. Erasing it on
    // destruction matters because a later widget may have the same address and would otherwise go
    // unwatched.
    if (FWatched.insert(w).second) {
      w->installEventFilter(this);
      connect(w, &QObject::destroyed, this, [this, w] { FWatched.erase(w); });
    }
  }
  // `trigger` is the control whose change asks for the arrangement: it goes first among controls
  // at the same position.
  void Arrange(QWidget* parent, QWidget* trigger = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The cast holds because only Watch installs this filter, and it takes widgets.
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Resize:
        // The parent's new size, or an aligned control's new height or width.
        if (w->property(kBorderWidth).isValid() || w->property(kAutoHeight).isValid() || HasAligned(w))
          Arrange(w);
        // A widget can be both container and aligned child, so one resize may arrange its own
        // children and then its siblings.
        if (GetAlign(w) != alNone && w->parentWidget()) Arrange(w->parentWidget(), w);
        break;
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
        if (GetAlign(w) != alNone && w->parentWidget()) Arrange(w->parentWidget(), w);
        break;
      case QEvent::ParentChange:
        if (GetAlign(w) != alNone && w->parentWidget()) {
          // The new parent may never have held an aligned control. The old one closes its gap
          // through ChildRemoved.
          Watch(w->parentWidget());
          Arrange(w->parentWidget(), w);
        }
        break;
      case QEvent::ChildRemoved:
        Arrange(w);
        break;
      default:
        break;
    }
    // The event is only observed; the widget still has to handle it.
    return false;
  }

 private:
  static bool HasAligned(const QWidget* parent) {
    for (const QObject* o : parent->children())
      if (o->isWidgetType() && GetAlign(static_cast<const QWidget*>(o)) != alNone) return true;
    return false;
  }
  std::set<QWidget*> FWatched;
  std::set<QWidget*> FArranging;
};

void TAligner::Arrange(QWidget* parent, QWidget* trigger) {
  // Placing children and resizing the parent raise resize events that lead back here; the set ends
  // that recursion.
  if (!parent || FArranging.count(parent)) return;
  FArranging.insert(parent);
  // Handlers that run during the placement may delete the parent, so each further pass checks that
  // it still exists.
  QPointer<QWidget> guard(parent);
  // A parent with automatic height needs a second pass once its height has followed.
  for (int pass = 0; pass < 3 && guard; ++pass) {
    std::vector<QWidget*> byAlign[alClient + 1];
    for (QObject* o : parent->children()) {
      if (!o->isWidgetType()) continue;
      auto* w = static_cast<QWidget*>(o);
      // Dialogs and other windows can be children too, but they are not part of the layout.
      if (IsExplicitlyHidden(w) || w->isWindow()) continue;
      byAlign[GetAlign(w)].push_back(w);
    }
    auto sortBy = [trigger](std::vector<QWidget*>& v, auto key) {
      // The present position decides the order, so a control moves ahead of its siblings by being
      // placed nearer the edge. Bottom and right use negated far edges, which puts the outermost
      // control first.
      std::stable_sort(v.begin(), v.end(), [&](QWidget* a, QWidget* b) {
        return key(a) < key(b) || (key(a) == key(b) && a == trigger && b != trigger);
      });
    };
    sortBy(byAlign[alTop], [](QWidget* w) { return w->y(); });
    sortBy(byAlign[alBottom], [](QWidget* w) { return -(w->y() + w->height()); });
    sortBy(byAlign[alLeft], [](QWidget* w) { return w->x(); });
    sortBy(byAlign[alRight], [](QWidget* w) { return -(w->x() + w->width()); });
    const int b = AlignBorderWidth(parent);
    // The free area shrinks with each control. A parent of 200 × 100 with border 5 starts with 5
    // to 195 and 5 to 95; a top control 20 high and a bottom one 10 high leave 25 to 85 for the
    // left, right and client controls.
    int l = b, t = b, r = parent->width() - b, bottom = parent->height() - b;
    int stacked = 0;
    for (QWidget* w : byAlign[alTop]) {
      w->setGeometry(l, t, std::max(0, r - l), w->height());
      t += w->height();
      stacked += w->height();
    }
    for (QWidget* w : byAlign[alBottom]) {
      w->setGeometry(l, bottom - w->height(), std::max(0, r - l), w->height());
      bottom -= w->height();
      stacked += w->height();
    }
    for (QWidget* w : byAlign[alLeft]) {
      w->setGeometry(l, t, w->width(), std::max(0, bottom - t));
      l += w->width();
    }
    for (QWidget* w : byAlign[alRight]) {
      w->setGeometry(r - w->width(), t, w->width(), std::max(0, bottom - t));
      r -= w->width();
    }
    // Client controls all get the same remaining rectangle and lie on top of one another.
    for (QWidget* w : byAlign[alClient]) w->setGeometry(l, t, std::max(0, r - l), std::max(0, bottom - t));
    // Only top and bottom controls count towards the height: 20 and 10 with border 5 make 40. The
    // pass limit ends the loop if the parent cannot take that height, for instance because of a
    // minimum size.
    if (!AutoHeight(parent) || parent->height() == stacked + 2 * b) break;
    parent->resize(parent->width(), stacked + 2 * b);
  }
  // Uses the pointer only as a key, so it also works for a parent deleted meanwhile.
  FArranging.erase(parent);
}

}  // namespace

void SetAlign(QWidget* control, TAlign align) {
  if (!control) return;
  control->setProperty(kAlign, static_cast<int>(align));
  TAligner::Instance().Watch(control);
  // A control without a parent is arranged later, when ParentChange arrives.
  if (QWidget* parent = control->parentWidget()) {
    TAligner::Instance().Watch(parent);
    TAligner::Instance().Arrange(parent, control);
  }
}

TAlign GetAlign(const QWidget* control) {
  const QVariant v = control ? control->property(kAlign) : QVariant();
  const int a = v.isValid() ? v.toInt() : alNone;
  // A missing or out-of-range value counts as alNone, which keeps the index into byAlign within
  // bounds.
  return a >= alNone && a <= alClient ? static_cast<TAlign>(a) : alNone;
}

void SetAlignBorderWidth(QWidget* parent, int width) {
  if (!parent) return;
  parent->setProperty(kBorderWidth, std::max(0, width));
  TAligner::Instance().Watch(parent);
  TAligner::Instance().Arrange(parent);
}

int AlignBorderWidth(const QWidget* parent) {
  return parent ? parent->property(kBorderWidth).toInt() : 0;
}

void SetAutoHeight(QWidget* parent, bool on) {
  if (!parent) return;
  // An invalid QVariant removes the dynamic property, so the isValid test in eventFilter no longer
  // finds it.
  parent->setProperty(kAutoHeight, on ? QVariant(true) : QVariant());
  TAligner::Instance().Watch(parent);
  TAligner::Instance().Arrange(parent);
}

bool AutoHeight(const QWidget* parent) {
  return parent && parent->property(kAutoHeight).toBool();
}

// Needed after a plain move, for example, since the filter does not react to move events.
void AlignControls(QWidget* parent) {
  TAligner::Instance().Arrange(parent);
}

}  // namespace vsk
