/*
 * Paints a set of paths through an enlarged buffer and keeps one hovered path glowing. Mouse moves
 * set the glow of the paths and raise a flag; while it is up, the timer repaints, and each paint
 * lowers or keeps it according to what the drawing reports. Subclasses follow along through the
 * two hooks called from the mouse handlers.
 */
#include "foundation/gui/BasePathPanel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

TBasePathPanel::TBasePathPanel(QWidget* parent, const TBasePathsClass& basePathsClass)
    : QWidget(parent), FBasePaths(basePathsClass()), FBackgroundColor(StyleColors().Panel) {
  setMouseTracking(true);
  // The paint covers the whole widget, so Qt need not erase it before each frame.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (parent) {
    setGeometry(parent->rect());
    // The panel is in no layout; watching the parent's resize events is what keeps it filling the
    // parent.
    parent->installEventFilter(this);
  }
  FBasePaths->SetBackgroundColor(FBackgroundColor);
  FBasePaths->SetOutLineColor(FOutlineColor);
  FTimer.setInterval(20);
  connect(&FTimer, &QTimer::timeout, this, &TBasePathPanel::Blinker);
  FTimer.start();
}

TBasePathPanel::~TBasePathPanel() = default;

bool TBasePathPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void TBasePathPanel::SetBackgroundColor(TColor c) {
  FBackgroundColor = c;
  FBasePaths->SetBackgroundColor(c);
  update();
}

void TBasePathPanel::SetOutlineColor(TColor c) {
  FOutlineColor = c;
  FBasePaths->SetOutLineColor(c);
  update();
}

void TBasePathPanel::Blinker() {
  // Repaints at once, and that paint sets the flag anew, so the ticks go idle by themselves once
  // no path blinks.
  if (FBlinkIsOn) repaint();
}

void TBasePathPanel::paintEvent(QPaintEvent*) {
  const int aa = FAntiAliasing;
  if (width() <= 0 || height() <= 0) return;
  if (FDBBmp.width() != aa * width() || FDBBmp.height() != aa * height())
    FDBBmp = QImage(aa * width(), aa * height(), QImage::Format_RGB32);
  FDBBmp.fill(ToQColor(FBackgroundColor));
  {
    QPainter buffer(&FDBBmp);
    // Only the head region is used, from the top: a 300 x 400 panel with a region of 150 at factor
    // 2 draws into 600 x 300 of a 600 x 800 buffer.
    FBasePaths->DrawToCanvas(buffer, QRect(0, 0, aa * width(), aa * HeadRegionHeight()), aa);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect(), FDBBmp);
  FBlinkIsOn = FBasePaths->HasBlinker();
}

void TBasePathPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  PnlMouseMove(event->buttons(), event->modifiers(), pos.x(), pos.y());
}

void TBasePathPanel::leaveEvent(QEvent*) {
  PnlMouseLeave();
}

void TBasePathPanel::PnlMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y) {
  const int32_t index = FBasePaths->OverIndex(x * FAntiAliasing, y * FAntiAliasing, true);
  // Held back until the other paths have been reported as stopped and OverChanged has run, so a
  // subclass hears the start last.
  std::string started;
  if (index != FOverIndex) {
    if (TPath* over = FBasePaths->Items(index)) {
      if (over->Glow() != 1) started = over->Name();
      over->SetGlow(1);
      // Lets the timer run even before the next paint has looked at the paths.
      FBlinkIsOn = true;
    }
    for (int32_t i = 0; i < Count(); ++i) {
      if (i == index) continue;
      TPath* p = FBasePaths->Items(i);
      if (p->Glow() != 0) BlinkChanged(p->Name(), false);
      p->SetGlow(0);
    }
    FOverIndex = index;
    OverChanged();
    update();
    if (index < 0) unsetCursor();
  }
  if (!started.empty()) BlinkChanged(started, true);
  emit OnMouseMove(this, buttons, modifiers, x, y);
}

void TBasePathPanel::PnlMouseLeave() {
  // Cleared before the hooks run, so they already find no path under the mouse.
  FOverIndex = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    TPath* p = FBasePaths->Items(i);
    // Tell subclasses, so that nothing stays armed for a click after the mouse has gone.
    if (p->Glow() != 0) BlinkChanged(p->Name(), false);
    p->SetGlow(0);
  }
  OverChanged();
  update();
  emit OnMouseLeave(this);
}

}  // namespace vsk
