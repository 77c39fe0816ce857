#include "app/gui/ControlClicks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "app/gui/LowerPanel.h"
#include "app/gui/MainWindow.h"
#include "app/gui/NavigationPageControl.h"
#include "app/gui/TitlePage.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/widgets/gui/LaserEdit.h"
#include "help/gui/HelpFrame.h"
#include "instrument/gui/BDWindows.h"
#include "instrument/model/Container.h"
#include "instrument/model/Device.h"
#include "overview/gui/OverviewMenu.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {
namespace {

QString Plain(QString Text) {
  return Text.remove(QLatin1Char('&'));
}

bool Shown(const QWidget* W) {
  return W->isVisible() && W->isEnabled() && W->window()->isVisible();
}

// The widgets to look among: those of the window of that title, or all.
QWidgetList Candidates(const QString& Window) {
  if (Window.isEmpty()) return QApplication::allWidgets();
  QWidgetList list;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == Window) {
      list << top;
      list << top->findChildren<QWidget*>();
    }
  return list;
}

// A shown, enabled button of that name: a push or tool button, or one of the program's glow
// buttons laid over one (named as the button it covers).
QWidget* FindButton(const QString& Window, const QString& Name) {
  for (QWidget* w : Candidates(Window)) {
    if (!Shown(w)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr)
      if (Plain(b->text()) == Name || b->objectName() == Name || b->toolTip() == Name) return b;
    if (auto* g = qobject_cast<TGlowButton*>(w); g != nullptr)
      if (g->Caption() == Name || g->objectName() == Name + QLatin1String("_GLOW") || g->toolTip() == Name)
        return g;
  }
  return nullptr;
}

// A shown, enabled combo box with an item of that text.
QComboBox* FindChoice(const QString& Window, const QString& Item) {
  for (QWidget* w : Candidates(Window))
    if (auto* c = qobject_cast<QComboBox*>(w); c != nullptr && Shown(c) && c->findText(Item) >= 0) return c;
  return nullptr;
}

// Moves the choice to its item of that text with the arrow keys, as the user does once it has the
// focus: each key chooses the item it comes to.
void ChooseWithKeys(QComboBox* Box, const QString& Item) {
  Box->setFocus(Qt::OtherFocusReason);
  const QPointer<QComboBox> box = Box;
  for (int steps = Box->count(); box != nullptr && box->currentText() != Item && steps > 0; --steps) {
    const int key = box->currentIndex() < box->findText(Item) ? Qt::Key_Down : Qt::Key_Up;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier);
      QCoreApplication::sendEvent(box, &event);
      if (box == nullptr) break;
    }
  }
}

// A shown label of that text that acts on a click (a link drawn as a label).
QLabel* FindLabel(const QString& Window, const QString& Name) {
  for (QWidget* w : Candidates(Window))
    if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && Shown(l) && Plain(l->text()) == Name) return l;
  return nullptr;
}

// The widget that takes the keys in that window (the window in front: the modal one, else the
// active one, else the main window), where it has the focus.
QWidget* KeyTarget(const QString& Window) {
  QWidget* window = nullptr;
  if (!Window.isEmpty()) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == Window) window = top;
  } else {
    window = QApplication::activeModalWidget();
    if (window == nullptr) window = QApplication::activeWindow();
    if (window == nullptr) window = MainGUI();
  }
  if (window == nullptr || !window->isVisible()) return nullptr;
  QWidget* focus = window->focusWidget();
  return focus != nullptr && Shown(focus) ? focus : window;
}

// The enabled entry of that text and the widget it was found in: a shown menu's first (a context
// menu holds the actions of the widget it opened on, which the user clicks in the menu).
std::pair<QAction*, QWidget*> FindAction(const QString& Window, const QString& Name) {
  const auto match = [&](const QAction* a) {
    return a->isEnabled() && !a->isSeparator() && Plain(a->text()) == Name;
  };
  const QWidgetList candidates = Candidates(Window);
  for (QWidget* w : candidates)
    if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible())
      for (QAction* a : menu->actions())
        if (match(a)) return {a, menu};
  for (QWidget* w : candidates)
    for (QAction* a : w->actions())
      if (match(a)) return {a, w};
  return {nullptr, nullptr};
}

void ClickAt(QWidget* Target, QPoint At, bool Double, Qt::MouseButton Button = Qt::LeftButton) {
  const QPointF global = Target->mapToGlobal(At);
  std::vector<QEvent::Type> types = {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
  if (Double) types.insert(types.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
  for (QEvent::Type type : types) {
    const bool down = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    QMouseEvent e(type, QPointF(At), global, type == QEvent::MouseMove ? Qt::NoButton : Button,
                  down ? Button : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &e);
  }
}

// A right click as the window system gives it: the button, then the context menu event, which
// opens the widget's menu and returns when the menu closes.
void RightClickAt(QWidget* Target, QPoint At) {
  ClickAt(Target, At, false, Qt::RightButton);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, At, Target->mapToGlobal(At));
  QCoreApplication::sendEvent(Target, &menu);
}

// The text a key types, as the keyboard gives it with the key: a printable character alone or
// with Shift (a letter in lower case without it); none for other keys and combinations.
QString TypedText(QKeyCombination Key) {
  const Qt::KeyboardModifiers mods = Key.keyboardModifiers();
  if ((mods & ~Qt::ShiftModifier) != Qt::NoModifier) return {};
  const int key = Key.key();
  if (key < Qt::Key_Space || key > Qt::Key_AsciiTilde) return {};
  const QChar c(key);
  return mods & Qt::ShiftModifier ? QString(c) : QString(c.toLower());
}

// The main window's active navigation page, when it can take a click.
TNavigationPage* ClickablePage() {
  TMainGUI* main = MainGUI();
  if (main == nullptr || !Shown(main->NavigationPageControl())) return nullptr;
  return main->NavigationPageControl()->ActivePage();
}

// Clicks the drawn button of the active page that Match accepts, where it is drawn.
bool ClickPageRect(const std::function<bool(const TClickRect&)>& Match) {
  TNavigationPage* page = ClickablePage();
  if (page == nullptr) return false;
  for (int32_t r = 0; r < page->ClickRects().Count(); ++r) {
    const TClickRect* rect = page->ClickRects()[r];
    if (!Match(*rect)) continue;
    const TNavRect& n = rect->Rect;
    ClickAt(MainGUI()->NavigationPageControl(), QPoint((n.Left + n.Right) / 2, (n.Top + n.Bottom) / 2),
            false);
    return true;
  }
  return false;
}

// A launcher item of the main window's start page.
bool ClickLauncherItem(const QString& Caption) {
  auto* page = dynamic_cast<TTitlePage*>(ClickablePage());
  if (page == nullptr) return false;
  for (int32_t c = 0; c < page->GetNumColumns(); ++c)
    for (int32_t i = 0; i < page->GetColumns(c)->GetCount(); ++i) {
      const TColumnItem& item = page->GetColumns(c)->Item(i);
      if (QString::fromStdString(item.Caption) == Caption)
        return ClickPageRect([&](const TClickRect& r) { return r.IsTitleEntry && r.Tag == item.Tag; });
    }
  return false;
}

// What the steps do to an item of a shown list or tree.
enum TItemAction { iaOpen, iaCheck, iaContextMenu };

// The item of that text in a shown list or tree: double-clicked, made current and its check box
// toggled with the space bar, or right-clicked for its context menu. `Found` runs just before:
// the double click may open a modal window, and the menu runs a loop of its own, which runs the
// next steps.
bool ItemAction(const QString& Text, TItemAction Action, const std::function<void()>& Found) {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (view == nullptr || view->model() == nullptr || !Shown(view)) continue;
    const QModelIndexList found =
        view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, Text, 1, Qt::MatchExactly);
    if (found.isEmpty()) continue;
    view->scrollTo(found.front());
    Found();
    const QPoint at = view->visualRect(found.front()).center();
    if (Action == iaOpen) {
      ClickAt(view->viewport(), at, true);
      return true;
    }
    if (Action == iaContextMenu) {
      RightClickAt(view->viewport(), at);
      return true;
    }
    view->setFocus();
    view->setCurrentIndex(found.front());
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QCoreApplication::sendEvent(view, &key);
    }
    return true;
  }
  return false;
}

// The shown laser list whose line of that laser has its details button in sight, and the button.
std::pair<TLaserEdit*, QRect> LaserDetailsButton(int32_t Laser) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* lasers = dynamic_cast<TLaserEdit*>(w); lasers != nullptr && Shown(lasers)) {
      const QRect button = lasers->DetailsButtonRect(Laser);
      if (lasers->rect().contains(button.center())) return {lasers, button};
    }
  return {nullptr, QRect()};
}

// The entry of that name in a shown overview list of that window (or of any): the list's paint
// box and the middle of the entry there. An entry not yet drawn in view is selected, which
// scrolls it into view, and is found at a later poll, once the list has drawn it; null then.
std::pair<QWidget*, QPoint> EntryInView(const QString& Window, const QString& Name) {
  for (QWidget* w : Candidates(Window)) {
    auto* list = qobject_cast<overview::TOverviewMenu*>(w);
    if (list == nullptr || !Shown(list) || !Shown(list->MainPB())) continue;
    for (int32_t i = 0; i < list->EntryCount(); ++i) {
      const overview::TBaseEntry* entry = list->GetEntry(i);
      if (entry == nullptr || QString::fromStdString(entry->Name()) != Name) continue;
      const QRect drawn = entry->ClickRect();
      if (!drawn.isEmpty() && list->MainPB()->rect().contains(drawn.center()))
        return {list->MainPB(), drawn.center()};
      if (list->ItemIndex() != i) list->SetItemIndex(i);
      list->MainPB()->update();
      return {nullptr, QPoint()};
    }
  }
  return {nullptr, QPoint()};
}

// The warning icon below the status lights of the main window's help frame, once the frame has
// warnings to show: the lights' panel (the frame's child that follows the mouse) and the icon's
// middle; null before.
std::pair<QWidget*, QPoint> WarningIcon() {
  TMainGUI* main = MainGUI();
  THelpFrame* help =
      main != nullptr && main->LowerPanel() != nullptr ? main->LowerPanel()->HelpFrame() : nullptr;
  if (help == nullptr || !help->HasWarnings() || !help->HasStatusLights()) return {nullptr, QPoint()};
  for (QWidget* w : help->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->hasMouseTracking() && Shown(w)) {
      const int icon = HelpIcons(QGuiApplication::primaryScreen() != nullptr &&
                                 QGuiApplication::primaryScreen()->geometry().height() > 2000)
                           .Height();
      return {w, QPoint(w->width() / 2, w->height() - 2 - icon / 2)};
    }
  return {nullptr, QPoint()};
}

// The field tag of the device of that label in a shown block diagram (the expert view), which
// opens the device's settings: the diagram's paint box and the tag's middle there. The tag shows
// while the mouse is over the device: the device is brought into view and the mouse moved onto
// it, and the tag is found at a later poll; null then.
std::pair<QWidget*, QPoint> DeviceTag(const QString& Label) {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* box = qobject_cast<TBDPaintBox*>(w);
    if (box == nullptr || box->Container == nullptr || !Shown(box)) continue;
    const TPoint origin = box->Container->GetLocAbs();
    for (TDevice* device : box->Container->AllDeviceList()) {
      if (QString::fromStdString(device->DispName()) != Label) continue;
      const TRect bounds = device->BoundsAt(-origin.X, -origin.Y);
      const QPoint middle((bounds.Left + bounds.Right) / 2, (bounds.Top + bounds.Bottom) / 2);
      if (!device->ShowFieldTag()) {
        for (QWidget* p = box->parentWidget(); p != nullptr; p = p->parentWidget())
          if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureVisible(middle.x(), middle.y(), bounds.Width(), bounds.Height());
            break;
          }
        QMouseEvent move(QEvent::MouseMove, QPointF(middle), box->mapToGlobal(QPointF(middle)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &move);
        return {nullptr, QPoint()};
      }
      const TRect& tag = device->FieldTagBounds();
      const TRect at = tag.PlacedAt(int64_t{bounds.Left} + tag.Left, int64_t{bounds.Top} + tag.Top);
      return {box, QPoint((at.Left + at.Right) / 2, (at.Top + at.Bottom) / 2)};
    }
  }
  return {nullptr, QPoint()};
}

TControlClicks* GRunning = nullptr;

}  // namespace

TControlClicks::TControlClicks(QObject* Parent, QStringList Steps,
                               std::function<void(const std::string&)> Log)
    : QObject(Parent), FSteps(std::move(Steps)), FLog(std::move(Log)) {
  FTimer.setInterval(100);
  connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
  if (!FSteps.isEmpty()) FTimer.start();
}

TControlClicks* TControlClicks::FromEnvironment(QObject* Parent,
                                                std::function<void(const std::string&)> Log) {
  const QString steps = qEnvironmentVariable("VESKARON_TEST_CLICKS");
  if (steps.isEmpty()) return nullptr;
  GRunning = new TControlClicks(Parent, steps.split(QLatin1Char(';'), Qt::SkipEmptyParts), std::move(Log));
  return GRunning;
}

TControlClicks::~TControlClicks() {
  if (GRunning == this) GRunning = nullptr;
}

TControlClicks* TControlClicks::Running() {
  return GRunning;
}

bool TControlClicks::HasStepIn(const QString& WindowTitle) const {
  const QString scope = WindowTitle + QLatin1String(" > ");
  for (const QString& step : FSteps)
    if ((step.startsWith(QLatin1Char('?')) ? step.mid(1) : step).startsWith(scope)) return true;
  return false;
}

void TControlClicks::Poll() {
  if (FSteps.isEmpty()) {
    FTimer.stop();
    return;
  }
  // The controls act once the boot is over: the main window's navigation is enabled then.
  if (!FBooted) {
    if (MainGUI() == nullptr || !MainGUI()->NavigationPageControl()->isEnabled()) return;
    FBooted = true;
  }
  // A click may open a modal window whose loop runs the next steps; a timer does not fire while
  // its own handler runs, so the click comes from an event of its own.
  if (FPending) return;
  if (FClosedModalLevel > 0) {
    QWidget* modal = QApplication::activeModalWidget();
    const bool another = modal != nullptr && modal != FClosedModal && modal->isVisible();
    if (!another && QThread::currentThread()->loopLevel() >= FClosedModalLevel) return;
    FClosedModalLevel = 0;
  }
  FPending = true;
  QTimer::singleShot(0, this, [this] {
    FPending = false;
    if (FSteps.isEmpty()) return;
    if (!FSteps.front().startsWith(QLatin1Char('?'))) {
      Click(FSteps.front());
      return;
    }
    // Optional steps (questions that come only sometimes), one or several in a row: each is
    // clicked when its control is there, and those before it are passed over; all of them are
    // passed over once the step after them can be done instead.
    const QStringList steps = FSteps;
    qsizetype optional = 0;
    while (optional < steps.size() && steps[optional].startsWith(QLatin1Char('?'))) ++optional;
    for (qsizetype i = 0; i <= optional && i < steps.size(); ++i) {
      FSteps = steps.mid(i);
      const QString& step = steps[i];
      if (Click(step.startsWith(QLatin1Char('?')) ? step.mid(1) : step)) {
        if (FLog)
          for (qsizetype k = 0; k < i; ++k) FLog("Passed over: " + steps[k].toStdString());
        return;
      }
    }
    FSteps = steps;
  });
}

bool TControlClicks::Click(const QString& Step) {
  // The click may open a modal window and return only when that closes: the step is done
  // before it, so that the next one runs from the modal window's loop.
  const QString step = Step;
  const auto done = [this, step] {
    FSteps.removeFirst();
    if (FSteps.isEmpty()) FTimer.stop();
    if (FLog) FLog("Clicked: " + step.toStdString());
  };
  for (const auto& [prefix, action] : {std::pair{QLatin1String("open:"), iaOpen},
                                       {QLatin1String("check:"), iaCheck},
                                       {QLatin1String("context:"), iaContextMenu}}) {
    if (!Step.startsWith(prefix)) continue;
    return ItemAction(Step.mid(prefix.size()), action, done);
  }
  if (Step.startsWith(QLatin1String("running:"))) {
    // A click that acts on a run: it waits until the active frame's run is live, its start done.
    const TMeasBaseFrame* frame = ActiveMeasFrame();
    if (frame == nullptr || !frame->IsMeasurementRunning() || frame->RunStartUnderWay()) return false;
    return Click(Step.mid(8));
  }
  if (Step.startsWith(QLatin1String("device:"))) {
    const auto [box, at] = DeviceTag(Step.mid(7));
    if (box == nullptr) return false;
    done();
    ClickAt(box, at, false);
    return true;
  }
  if (Step == QLatin1String("lights:warning")) {
    const auto [lights, at] = WarningIcon();
    if (lights == nullptr) return false;
    done();
    ClickAt(lights, at, false);
    return true;
  }
  if (Step.startsWith(QLatin1String("launcher:"))) {
    if (!ClickLauncherItem(Step.mid(9))) return false;
    done();
    return true;
  }
  if (Step.startsWith(QLatin1String("tab:"))) {
    bool number = false;
    const int32_t tab = Step.mid(4).toInt(&number);
    TNavigationPageControl* control = MainGUI() != nullptr ? MainGUI()->NavigationPageControl() : nullptr;
    if (!number || control == nullptr || tab < 0 || tab >= control->GetNavigationPageCount()) return false;
    const std::string hint = control->Page(tab)->Hint();
    if (!ClickPageRect(
            [&](const TClickRect& r) { return !r.IsTitleEntry && r.Tag == tab && r.Hint == hint; }))
      return false;
    done();
    return true;
  }
  if (Step.startsWith(QLatin1String("laser:"))) {
    bool number = false;
    const auto [lasers, button] = LaserDetailsButton(Step.mid(6).toInt(&number));
    if (!number || lasers == nullptr) return false;
    // The details dialog is modal: the step is done before the click that opens it.
    done();
    ClickAt(lasers, button.center(), false);
    return true;
  }
  if (Step.startsWith(QLatin1String("icon:"))) {
    bool number = false;
    const int32_t tag = Step.mid(5).toInt(&number);
    if (!number || !ClickPageRect([tag](const TClickRect& r) { return !r.IsTitleEntry && r.Tag == tag; }))
      return false;
    done();
    return true;
  }
  const qsizetype scope = Step.indexOf(QLatin1String(" > "));
  const QString window = scope >= 0 ? Step.left(scope) : QString();
  const QString name = scope >= 0 ? Step.mid(scope + 3) : Step;
  // A modal window that runs its own event loop (one level below the program's).
  const QPointer<QWidget> modal = QApplication::activeModalWidget();
  const int level = QThread::currentThread()->loopLevel();
  const auto noteClosedModal = [&] {
    if (modal == nullptr || modal->isVisible() || level < 2) return;
    FClosedModal = modal;
    FClosedModalLevel = level;
  };
  if (name.startsWith(QLatin1String("key:"))) {
    const QKeySequence keys(name.mid(4));
    QWidget* target = KeyTarget(window);
    if (keys.isEmpty() || target == nullptr) return false;
    done();
    const QPointer<QWidget> receiver = target;
    for (int i = 0; i < keys.count() && receiver != nullptr; ++i)
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        if (receiver == nullptr) break;
        QKeyEvent key(type, keys[i].key(), keys[i].keyboardModifiers(), TypedText(keys[i]));
        QCoreApplication::sendEvent(receiver, &key);
      }
    noteClosedModal();
    return true;
  }
  if (name.startsWith(QLatin1String("choose:"))) {
    QComboBox* box = FindChoice(window, name.mid(7));
    if (box == nullptr) return false;
    done();
    ChooseWithKeys(box, name.mid(7));
    return true;
  }
  if (name.startsWith(QLatin1String("entry:"))) {
    const auto [box, at] = EntryInView(window, name.mid(6));
    if (box == nullptr) return false;
    // The window the double click opens may load in a loop of its own: the step is done first.
    done();
    ClickAt(box, at, true);
    noteClosedModal();
    return true;
  }
  if (QWidget* button = FindButton(window, name)) {
    done();
    ClickAt(button, button->rect().center(), false);
    noteClosedModal();
    return true;
  }
  if (const auto [action, owner] = FindAction(window, name); action != nullptr) {
    done();
    // An entry of a shown menu is clicked where it is drawn, which also closes the menu.
    auto* menu = qobject_cast<QMenu*>(owner);
    if (menu != nullptr && menu->isVisible() && !menu->actionGeometry(action).isEmpty())
      ClickAt(menu, menu->actionGeometry(action).center(), false);
    else
      action->trigger();
    noteClosedModal();
    return true;
  }
  if (QLabel* label = FindLabel(window, name)) {
    done();
    ClickAt(label, label->rect().center(), false);
    noteClosedModal();
    return true;
  }
  return false;
}

}  // namespace vsk
