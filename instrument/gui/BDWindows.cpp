/*
 * Shows a container's block diagram in a window of its own or inside a given panel, and passes
 * mouse events back to the container. ShowBlockDiagram builds or revives the widgets and gives the
 * container a link to them; the link repaints, sets the cursor and takes the widgets down when it
 * is freed. The container composes the picture, and the paint box keeps it until its size changes
 * or Paint() sets a new one. The paint box holds a plain pointer to the container, so Detach()
 * must run before the container goes.
 */
#include "instrument/gui/BDWindows.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"

namespace vsk {
namespace {

TMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    // Extra buttons, such as back and forward, count as the left one.
    default:
      return mbLeft;
  }
}

TPoint PointOf(const QPointF& p) {
  return {static_cast<int32_t>(p.x()), static_cast<int32_t>(p.y())};
}

}  // namespace

QFont WindowFont(const std::string& Name, int32_t Height) {
  QString family = QString::fromStdString(Name);
  if (family.isEmpty() || family == QLatin1String("Tahoma") || family == QLatin1String("Segoe UI") ||
      family == QLatin1String("Arial"))
    family = QStringLiteral("Liberation Sans");
  QFont font(family);
  // The sign selects the unit: -12 gives 12 pixels, 12 gives 12 points, and 0 keeps Qt's default
  // size.
  if (Height < 0)
    font.setPixelSize(-Height);
  else if (Height > 0)
    font.setPointSize(Height);
  return font;
}

TBDMainFrm::TBDMainFrm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setFont(WindowFont("Segoe UI", -12));
}

void TBDMainFrm::MoveOntoScreenAt(const QPoint& Point) {
  QScreen* screen = QGuiApplication::screenAt(Point);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect outer = frameGeometry();
  // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a window 400
  // wide at x = 1800 moves to 1920 - 400 = 1520. The max comes last, so a window wider than the
  // area keeps its left edge on the screen.
  const int x = std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
  const int y = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
  move(x, y);
}

void TBDMainFrm::closeEvent(QCloseEvent* event) {
  event->accept();
  // Runs a copy, because the callback may free the display link, whose destructor clears OnClose
  // while the call is still going on.
  if (const std::function<void()> close = OnClose) close();
}

TBDPaintBox::TBDPaintBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BDPaintBox"));
  setMouseTracking(true);
  // Qt then does not erase the background, so paintEvent has to cover the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBDPaintBox::paintEvent(QPaintEvent*) {
  // Composes only when the size no longer fits; otherwise the stored picture is drawn. After
  // Detach() the last picture stays in use, and the fill below covers whatever it leaves free.
  if (Container != nullptr && Picture.size() != size())
    Picture = Container->ComposeDiagram(width(), height());
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(BdBgColor));
  painter.drawImage(0, 0, Picture);
}

void TBDPaintBox::mousePressEvent(QMouseEvent* event) {
  // Events can still arrive between Detach() and the deferred deletion, so each mouse handler
  // tests the pointer.
  if (Container == nullptr) return;
  const TPoint p = PointOf(event->position());
  Container->OnMouseDown(ButtonOf(event->button()), p.X, p.Y, PointOf(event->globalPosition()));
}

void TBDPaintBox::mouseMoveEvent(QMouseEvent* event) {
  if (Container == nullptr) return;
  const TPoint p = PointOf(event->position());
  Container->OnMouseMove(p.X, p.Y);
}

void TBDPaintBox::mouseReleaseEvent(QMouseEvent* event) {
  if (Container == nullptr) return;
  const TPoint p = PointOf(event->position());
  Container->OnMouseUp(ButtonOf(event->button()), p.X, p.Y);
}

TBDDisplayFrame::TBDDisplayFrame(QWidget* parent, TContainer& Container) : QWidget(parent) {
  setObjectName(QStringLiteral("BDDisplayFrame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FScrollBox = new QScrollArea(this);
  FScrollBox->setObjectName(QStringLiteral("BDScrollBox"));
  FScrollBox->setFrameShape(QFrame::NoFrame);
  // OnResize sets the paint box's size, so the scroll area must not do it.
  FScrollBox->setWidgetResizable(false);
  QPalette palette = FScrollBox->viewport()->palette();
  palette.setColor(QPalette::Window, ToQColor(BdBgColor));
  FScrollBox->viewport()->setPalette(palette);
  FScrollBox->viewport()->setAutoFillBackground(true);
  FPaintBox = new TBDPaintBox(nullptr);
  FPaintBox->Container = &Container;
  FScrollBox->setWidget(FPaintBox);
  // The viewport is watched, not this frame, because a scroll bar that appears or vanishes changes
  // the viewport alone.
  FScrollBox->viewport()->installEventFilter(this);
  layout->addWidget(FScrollBox);
}

void TBDDisplayFrame::Detach() {
  FPaintBox->Container = nullptr;
}

bool TBDDisplayFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FScrollBox->viewport() && event->type() == QEvent::Resize) OnResize();
  return QWidget::eventFilter(watched, event);
}

void TBDDisplayFrame::OnResize() {
  TContainer* container = Container();
  if (container == nullptr) return;
  const QSize client = FScrollBox->viewport()->size();
  // The larger value wins in each direction: a 800 x 600 viewport with a 1000 x 400 diagram gives
  // a 1000 x 600 paint box, which scrolls sideways and has no bare strip below.
  FPaintBox->resize(std::max(client.width(), container->GetWidth()),
                    std::max(client.height(), container->GetHeight()));
}

void TBDDisplayFrame::Paint() {
  TContainer* container = Container();
  // Nothing is composed while the parent is hidden, so a window has to be shown before its first
  // paint.
  if (container == nullptr || parentWidget() == nullptr || !parentWidget()->isVisible()) return;
  FPaintBox->Picture = container->ComposeDiagram(FPaintBox->width(), FPaintBox->height());
  FPaintBox->update();
}

TBDDisplayLink::~TBDDisplayLink() {
  // Comes first, since the widgets outlive this link until the event loop deletes them and must
  // not reach the container any more.
  if (FFrame) FFrame->Detach();
  // Freed later: the window may be inside its own close event.
  if (FForm) {
    // Cleared so that a later close event of the dying window does not call back into the
    // container.
    FForm->OnClose = nullptr;
    FForm->hide();
    FForm->deleteLater();
  } else if (FFrame) {
    // Without a window of its own the frame sits in someone else's panel, so only the frame is
    // removed; otherwise it goes with its window.
    FFrame->hide();
    FFrame->deleteLater();
  }
}

void TBDDisplayLink::Paint() {
  if (FFrame) FFrame->Paint();
}

void TBDDisplayLink::SetCursor(TBDCursor Cursor) {
  if (FFrame)
    FFrame->BDPaintBox()->setCursor(Cursor == crHandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// With a display already set, a complete window is raised or shown again, a diagram in a caller's
// panel is left alone, and a window without a diagram gets one. Only a link whose widgets are both
// gone is dropped and built anew.
void ShowBlockDiagram(TContainer& Container, QWidget* Parent) {
  if (TBDDisplay* display = Container.BDDisplay()) {
    auto* link = dynamic_cast<TBDDisplayLink*>(display);
    if (link == nullptr) return;
    if (link->BDForm() != nullptr && link->BDFrame() != nullptr) {
      TBDMainFrm* form = link->BDForm();
      if (form->isVisible()) {
        form->raise();
        form->activateWindow();
      } else {
        form->show();
      }
      return;
    }
    if (link->BDFrame() != nullptr) return;
    if (TBDMainFrm* form = link->BDForm()) {
      // A window built ahead without its diagram (the system's expert view): the diagram goes
      // into it beside what it holds.
      auto* frame = new TBDDisplayFrame(form, Container);
      SetAlign(frame, alClient);
      frame->show();
      link->SetBDFrame(frame);
      if (auto* panel = form->findChild<TConfigPanel*>()) panel->ForceRecalcSize();
      form->show();
      Container.SetRefreshDisplay(true);
      frame->OnResize();
      Container.OnPaint();
      return;
    }
    Container.SetBDDisplay(nullptr);  // its window or panel freed it
  }
  TBDMainFrm* form = nullptr;
  TCollectorPanel* pane = nullptr;
  if (Parent == nullptr) {
    form = new TBDMainFrm;
    form->setObjectName(QStringLiteral("BDMainFrm"));
    form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint);
    form->setWindowTitle(QString::fromStdString(Container.DispName()));
    if (auto* top = dynamic_cast<TContainer*>(Container.GetTopParent()))
      form->setFont(WindowFont(top->GlobalFontName(), top->GlobalFontHeight()));
    form->resize(Container.GetWidth() + kBDFieldPaneWidth, Container.GetHeight());
    const QPoint cursor = QCursor::pos();
    // Placed at the mouse first, because MoveOntoScreenAt only corrects the window's current
    // position.
    form->move(cursor);
    form->MoveOntoScreenAt(cursor);
    form->OnClose = [&Container] { Container.OnCloseBD(); };
    pane = new TCollectorPanel(form);
    pane->setObjectName(QStringLiteral("FieldPane"));
    pane->resize(kBDFieldPaneWidth, Container.GetHeight());
    SetAlign(pane, alLeft);
    pane->SetAllowDrop(false);
    pane->SetCollapseInitially(true);
    // Collects only fields that are direct children of a device and already have a frame; the
    // others have nothing to show in the pane.
    for (TDevice* device : Container.AllDeviceList())
      for (const auto& child : device->ChildList())
        if (auto* field = dynamic_cast<TField*>(child.get());
            field != nullptr && field->DragFrame() != nullptr)
          pane->AddChildFrame(field->DragFrame());
    Parent = form;
  }
  auto* frame = new TBDDisplayFrame(Parent, Container);
  frame->setAutoFillBackground(true);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::Window, ToQColor(BdBgColor));
  frame->setPalette(palette);
  SetAlign(frame, alClient);
  frame->show();
  // For a diagram inside a given panel, form and pane are both null here, which later marks the
  // link as embedded.
  auto link = std::make_unique<TBDDisplayLink>(form, frame);
  link->FieldPane = pane;
  Container.SetBDDisplay(std::move(link));
  if (form != nullptr) form->show();
  Container.SetRefreshDisplay(true);
  // Sizes the paint box before the paint, so the picture is composed once at its final size.
  frame->OnResize();
  Container.OnPaint();
}

}  // namespace vsk
