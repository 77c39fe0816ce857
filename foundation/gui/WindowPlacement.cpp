#include "foundation/gui/WindowPlacement.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/gui/GlowButton.h"

namespace vsk {

QRect FitWindowIntoArea(const QRect& Client, const QMargins& Frame, const QSize& MinClient,
                        const QRect& Area) {
  const QSize room(Area.width() - Frame.left() - Frame.right(), Area.height() - Frame.top() - Frame.bottom());
  const QSize size = Client.size().boundedTo(room).expandedTo(MinClient);
  QRect outer(Client.topLeft() - QPoint(Frame.left(), Frame.top()), size.grownBy(Frame));
  if (outer.right() > Area.right()) outer.moveRight(Area.right());
  if (outer.bottom() > Area.bottom()) outer.moveBottom(Area.bottom());
  // Last, so that a window larger than the area keeps its title bar and left edge in sight.
  if (outer.left() < Area.left()) outer.moveLeft(Area.left());
  if (outer.top() < Area.top()) outer.moveTop(Area.top());
  return QRect(outer.topLeft() + QPoint(Frame.left(), Frame.top()), size);
}

bool IsPlacedWindow(const QWidget* Window) {
  if (Window == nullptr || !Window->isWindow()) return false;
  switch (Window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return !Window->testAttribute(Qt::WA_DontShowOnScreen);
  }
}

namespace {

// The window it stays above: its transient parent, else its parent's window.
QWidget* OwnerOf(const QWidget* Window) {
  if (const QWindow* handle = Window->windowHandle())
    if (const QWindow* owner = handle->transientParent())
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == owner) return w;
  if (QWidget* parent = Window->parentWidget()) return parent->window();
  return nullptr;
}

bool IsMaximized(const QWidget* Window) {
  return (Window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

}  // namespace

QSize MinimumClientSize(const QWidget* Window) {
  QSize min = Window->minimumSize();
  // A layout's minimum binds the window even where no minimum size was set on it.
  if (Window->layout() != nullptr && Window->layout()->sizeConstraint() != QLayout::SetNoConstraint)
    min = min.expandedTo(Window->layout()->totalMinimumSize());
  return min;
}

QRect AvailableAreaFor(const QWidget* Window) {
  QScreen* screen = QGuiApplication::screenAt(Window->geometry().center());
  if (screen == nullptr)
    if (const QWidget* owner = OwnerOf(Window)) screen = owner->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

namespace {

// The client rectangle a window asked for when it was placed under an expected frame.
constexpr const char* kAskedUnframed = "vskAskedUnframed";

bool Decorated(const QWidget* Window) {
  return (Window->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) == 0;
}

// Whether the window system has told the window's frame: once it is exposed (an X11 window
// manager frames a window only when it maps it), or at once where no window manager adds one.
bool FrameKnown(const QWidget* Window) {
  const QWindow* handle = Window->windowHandle();
  return handle != nullptr && (handle->isExposed() || !handle->frameMargins().isNull() || !Decorated(Window));
}

}  // namespace

int TitleWidth(const QWidget* Window) {
  if (Window->windowTitle().isEmpty()) return 0;
  QFont font = Window->font();
  font.setBold(true);
  // The window manager's icon and its three buttons beside the text, each about a title bar
  // high.
  const int title = Window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Window);
  return QFontMetrics(font).horizontalAdvance(Window->windowTitle()) + 5 * title;
}

QMargins ExpectedWindowFrame(const QWidget* Window) {
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w != Window && w->isVisible() && IsPlacedWindow(w) && Decorated(w) && FrameKnown(w))
      return w->windowHandle()->frameMargins();
  const QStyle* style = Window->style();
  const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, Window);
  const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Window);
  return QMargins(border, title + border, border, border);
}

QMargins WindowFrame(const QWidget* Window) {
  if (FrameKnown(Window)) return Window->windowHandle()->frameMargins();
  return Decorated(Window) ? ExpectedWindowFrame(Window) : QMargins();
}

bool PlaceWindowOnScreen(QWidget* Window) {
  const QRect area = AvailableAreaFor(Window);
  if (area.isEmpty()) return true;
  // A maximized or full-screen window takes the area the window system gives it.
  if (IsMaximized(Window)) return true;
  const QMargins frame = WindowFrame(Window);
  const QRect client = Window->geometry();
  // Fitted under a frame it may not get: what it asked for, to be fitted again once the frame is
  // known.
  Window->setProperty(kAskedUnframed, FrameKnown(Window) ? QVariant() : QVariant(client));
  const QSize min = MinimumClientSize(Window);
  // Wide enough for its title where the area and its largest width allow.
  QRect wanted = client;
  if (Decorated(Window))
    wanted.setWidth(std::max(client.width(), std::min({TitleWidth(Window), Window->maximumWidth(),
                                                       area.width() - frame.left() - frame.right()})));
  const QRect fitted = FitWindowIntoArea(wanted, frame, min, area);
  if (fitted.size() != client.size()) Window->resize(fitted.size());
  if (fitted.topLeft() != client.topLeft())
    Window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
  return min.width() + frame.left() + frame.right() <= area.width() &&
         min.height() + frame.top() + frame.bottom() <= area.height();
}

namespace {

bool IsControl(const QWidget* W) {
  return W->focusPolicy() != Qt::NoFocus || qobject_cast<const QAbstractButton*>(W) != nullptr ||
         qobject_cast<const TGlowButton*>(W) != nullptr;
}

// The viewport of a scroll area: what lies beyond its edge is reached by scrolling.
bool IsScrollViewport(const QWidget* W) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(W->parentWidget());
  return area != nullptr && area->viewport() == W;
}

bool Reachable(const QWidget* Control, const QWidget* Window) {
  QRect r = Control->rect();
  for (const QWidget* w = Control; w != Window; w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    if (parent == nullptr) return false;
    r.translate(w->pos());
    if (IsScrollViewport(parent)) {
      r = parent->rect();
      continue;
    }
    if (!parent->rect().contains(r)) return false;
  }
  return true;
}

// Whether the control's centre lies in sight within every scroll area around it: one scrolled
// away is reached by scrolling, and nothing can be said of what covers it.
bool CentreScrolledIntoView(const QWidget* Control, const QWidget* Window) {
  QPoint at = Control->rect().center();
  for (const QWidget* w = Control; w != Window && w->parentWidget() != nullptr; w = w->parentWidget()) {
    at += w->pos();
    if (IsScrollViewport(w->parentWidget()) && !w->parentWidget()->rect().contains(at)) return false;
  }
  return true;
}

// The widget that takes a click at the control's centre when that is another one (a sibling, or
// a child of one, laid over it); null when the click reaches the control.
const QWidget* CoveredBy(const QWidget* Control, const QWidget* Window) {
  if (!CentreScrolledIntoView(Control, Window)) return nullptr;
  const QWidget* hit = Window->childAt(Control->mapTo(Window, Control->rect().center()));
  // Nothing or one of its parents: the control lets clicks through itself, nothing lies over it.
  if (hit == nullptr || hit == Control || Control->isAncestorOf(hit) || hit->isAncestorOf(Control))
    return nullptr;
  return hit;
}

std::string Size(const QSize& S) {
  return std::to_string(S.width()) + " x " + std::to_string(S.height());
}

std::string Rect(const QRect& R) {
  return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + Size(R.size());
}

std::string ControlName(const QWidget* W) {
  if (!W->objectName().isEmpty()) return W->objectName().toStdString();
  if (const auto* b = qobject_cast<const QAbstractButton*>(W); b != nullptr && !b->text().isEmpty())
    return "\"" + b->text().toStdString() + "\"";
  return W->metaObject()->className();
}

}  // namespace

std::vector<QWidget*> ControlsOutOfSight(const QWidget* Window) {
  std::vector<QWidget*> out;
  const QRect area = AvailableAreaFor(Window);
  // A maximized or full-screen window has the area the window system gives it.
  const bool inside = area.isEmpty() || IsMaximized(Window) || area.contains(Window->frameGeometry());
  for (QWidget* w : Window->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(Window) || !IsControl(w) || w->rect().isEmpty()) continue;
    if (!inside || !Reachable(w, Window) || CoveredBy(w, Window) != nullptr) out.push_back(w);
  }
  return out;
}

std::string PlacementReport(const QWidget* Window) {
  const std::vector<QWidget*> hidden = ControlsOutOfSight(Window);
  std::string text = "Window \"" + Window->windowTitle().toStdString() + "\" at " +
                     Rect(Window->frameGeometry()) + (IsMaximized(Window) ? " maximized" : "") + " on " +
                     Rect(AvailableAreaFor(Window));
  if (const QWidget* owner = OwnerOf(Window))
    text += ", above \"" + owner->windowTitle().toStdString() + "\"";
  text += ", " + std::to_string(hidden.size()) + " controls out of sight";
  for (size_t i = 0; i < hidden.size() && i < 5; ++i) {
    text += (i == 0 ? ": " : ", ") + ControlName(hidden[i]);
    if (const QWidget* cover = CoveredBy(hidden[i], Window)) text += " under " + ControlName(cover);
  }
  return text;
}

namespace {

class TWindowPlacement : public QObject {
 public:
  TWindowPlacement(QObject* Parent, std::function<QWidget*()> MainWindow,
                   std::function<void(const std::string&, bool)> OnPlaced)
      : QObject(Parent), FMainWindow(std::move(MainWindow)), FOnPlaced(std::move(OnPlaced)) {}

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Expose && !FFrameToLearn.empty()) {
      FrameExposed(Watched);
      return false;
    }
    if (Event->type() != QEvent::Show || !Watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(Watched);
    if (!IsPlacedWindow(window)) return false;
    KeepAboveMainWindow(window);
    if (!FrameKnown(window)) {
      std::erase_if(FFrameToLearn, [window](const auto& entry) { return entry.first == window; });
      FFrameToLearn.emplace_back(window, WindowFrame(window));
    }
    const bool fits = PlaceWindowOnScreen(window);
    // Told once the show is over: the window's own show handler may still size it.
    if (FOnPlaced)
      QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(window), fits] {
        if (w != nullptr && w->isVisible()) FOnPlaced(PlacementReport(w), fits);
      });
    return false;
  }

 private:
  // A window whose owner is not shown (a panel kept out of sight until it is docked) would stay
  // above nothing the user sees: it stays above the main window as one without an owner.
  void KeepAboveMainWindow(QWidget* Window) {
    QWidget* main = FMainWindow ? FMainWindow() : nullptr;
    if (main == nullptr || main == Window) return;
    if (const QWidget* owner = OwnerOf(Window); owner != nullptr && owner->isVisible()) return;
    QWindow* handle = Window->windowHandle();
    if (handle == nullptr) return;
    main->winId();
    handle->setTransientParent(main->windowHandle());
  }

  // A window placed with the frame it was expected to get is placed again once the window system
  // has framed it, when that frame is another: its title bar or bottom edge would lie beyond the
  // area otherwise.
  void FrameExposed(QObject* Watched) {
    std::erase_if(FFrameToLearn, [](const auto& entry) { return entry.first == nullptr; });
    for (size_t i = 0; i < FFrameToLearn.size(); ++i) {
      QWidget* window = FFrameToLearn[i].first;
      if (window->windowHandle() != Watched || !FrameKnown(window)) continue;
      const QMargins expected = FFrameToLearn[i].second;
      FFrameToLearn.erase(FFrameToLearn.begin() + static_cast<std::ptrdiff_t>(i));
      const QVariant asked = window->property(kAskedUnframed);
      if (!window->isVisible() || WindowFrame(window) == expected || !asked.isValid()) return;
      // Fitted anew from what it asked for: under a smaller frame it takes the room it wanted.
      window->setGeometry(asked.toRect());
      PlaceWindowOnScreen(window);
      return;
    }
  }

  std::function<QWidget*()> FMainWindow;
  std::function<void(const std::string&, bool)> FOnPlaced;
  std::vector<std::pair<QPointer<QWidget>, QMargins>> FFrameToLearn;
};

}  // namespace

QObject* InstallWindowPlacement(QObject* Application, std::function<QWidget*()> MainWindow,
                                std::function<void(const std::string& Report, bool Fits)> OnPlaced) {
  auto* filter = new TWindowPlacement(Application, std::move(MainWindow), std::move(OnPlaced));
  Application->installEventFilter(filter);
  return filter;
}

}  // namespace vsk
