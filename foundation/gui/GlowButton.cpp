/*
 * Paints push buttons that pulse, light up under the mouse and may carry a pull-down zone, and
 * lines them up in a tool bar. A glow button can stand alone or cover a Qt button, which it hides
 * and whose clicked signal it raises. A timer advances the pulse, the colour methods turn pulse,
 * hover and pressed state into colours, and paintEvent draws from those. Presses only record which
 * zone was hit; the release changes the down state, calls the handler or opens the menu. The bar
 * derives each button's place and radio group from its alignment and its order of adding.
 */
#include "foundation/gui/GlowButton.h"

#include <QEnterEvent>
#include <QFontInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

constexpr int kTickMs = 20;
constexpr int kTicksPerPaint = 4;

// A button text without its mnemonic marks ("&Save" draws "Save", "&&" one "&").
QString WithoutMnemonic(const QString& text) {
  // The character after a mark is copied unseen, which is how "R&&D" keeps one "&"; a mark at the
  // very end has nothing to underline and stays.
  QString r;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    r += text[i];
  }
  return r;
}

// The face inside the frame: the octagon of the frame filled with the brush colour.
void FillFrameFace(QPainter& p, const QRect& r, TColor color) {
  // The octagon reaches two pixels beyond the left and top edges, which is why InnerRect and
  // PulldownRect keep a margin of 2: an edge at 2 puts the outline at 0, still inside the widget.
  const TEdges e(r);
  QPolygon octagon;
  octagon << QPoint(e.L, e.T - 2) << QPoint(e.R - 1, e.T - 2) << QPoint(e.R + 1, e.T)
          << QPoint(e.R + 1, e.B - 1) << QPoint(e.R - 1, e.B + 1) << QPoint(e.L, e.B + 1)
          << QPoint(e.L - 2, e.B - 1) << QPoint(e.L - 2, e.T);
  p.setPen(Qt::NoPen);
  SetBrush(p, color);
  p.drawPolygon(octagon);
}

}  // namespace

TGlowButton::TGlowButton(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Its paint covers it whole: the parent is not painted under each pulse.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FTimer.setInterval(kTickMs);
  connect(&FTimer, &QTimer::timeout, this, &TGlowButton::Blinky);
  // A button that is not glowing stops this timer itself in Blinky once its glow has faded.
  FTimer.start();
}

TGlowButton::~TGlowButton() = default;

TGlowButton* TGlowButton::Plaster(QAbstractButton* button) {
  auto* glow = new TGlowButton(button->parentWidget());
  CopyControlHint(button, glow);
  glow->setGeometry(button->geometry());
  glow->FCaption = WithoutMnemonic(button->text());
  glow->setEnabled(button->isEnabled());
  glow->setFont(button->font());
  glow->setObjectName(button->objectName() + QStringLiteral("_GLOW"));
  // The covered button's own handlers run, with the covered button as their sender.
  QPointer<QAbstractButton> covered(button);
  glow->FMyClick = [covered](QObject*) {
    if (covered) emit covered->clicked(covered->isChecked());
  };
  // The covered button's own visibility must be read before the hide() below, or the glow button
  // would always start hidden.
  glow->setVisible(!IsExplicitlyHidden(button));
  button->hide();
  return glow;
}

TGlowButton* TGlowButton::PlasterOver(QPushButton* button) {
  if (!button) return nullptr;
  TGlowButton* glow = Plaster(button);
  glow->FButton = button;
  return glow;
}

TGlowButton* TGlowButton::PlasterOver(QToolButton* button) {
  if (!button) return nullptr;
  TGlowButton* glow = Plaster(button);
  glow->FSpeedButton = button;
  glow->FGroupIndex = button->property("GroupIndex").toInt();
  glow->FDown = button->isChecked();
  return glow;
}

void TGlowButton::SetCaption(const QString& caption) {
  FCaption = caption;
  update();
}

void TGlowButton::SetGlowing(bool value) {
  // The timer may have stopped after the last fade, so a change of state has to start it again;
  // Blinky then moves FGlow gradually towards the new state.
  if (value != FGlowing) FTimer.start();
  FGlowing = value;
}

void TGlowButton::SetDown(bool value) {
  if (value) {
    // Going down releases every glow button of the same group under the same parent, this one
    // included, so FDown may be set only after the loop.
    if (QWidget* parent = parentWidget())
      for (QObject* o : parent->children())
        if (auto* b = qobject_cast<TGlowButton*>(o); b && b->FGroupIndex == FGroupIndex) {
          b->FDown = false;
          if (b->FSpeedButton) b->FSpeedButton->setChecked(false);
          b->update();
        }
    FDown = true;
  } else {
    // Without FAllowAllUp a down button cannot be released by itself; it goes up when another of
    // its group goes down.
    FDown = !FAllowAllUp;
  }
  if (FSpeedButton) FSpeedButton->setChecked(FDown);
  update();
}

void TGlowButton::SetPulldownMenu(QMenu* menu) {
  if (FPulldownMenu) disconnect(FPulldownMenu, nullptr, this, nullptr);
  FPulldownMenu = menu;
  if (menu)
    // The click that closes the menu must not open it again: the flag lasts until the events of
    // that click have been handled.
    connect(menu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { FPulldownOpen = false; }); });
  update();
}

QRect TGlowButton::PulldownRect() const {
  // For a button 100 wide and 30 high p is 24, so this zone spans 80 to 98 while InnerRect ends at
  // 74, leaving room for both frames.
  const int p = RoundToInt32(0.8 * height());
  return RectFromEdges(width() - p + 4, 2, width() - 2, height() - 2);
}

QRect TGlowButton::InnerRect() const {
  const int right = HasPulldown() ? width() - RoundToInt32(0.8 * height()) - 2 : width() - 2;
  return RectFromEdges(2, 2, right, height() - 2);
}

QRect TGlowButton::DarkRect(const QRect& r) {
  const TEdges e(r);
  return RectFromEdges(e.L + 2, (e.T + e.B) / 2, e.R - 2, e.B);
}

QRect TGlowButton::DarkRect2(const QRect& r) {
  const TEdges e(r);
  return RectFromEdges(e.L + 1, (e.T + e.B) / 2 + 2, e.R - 1, e.B - 1);
}

float TGlowButton::Light() const {
  // Hovering gives full light and overrides the pulse, even on a button that does not glow.
  return FHover ? 1.0f : FGlow * FBlink;
}

TColor TGlowButton::InnerBrightColor() const {
  if (!isEnabled()) return StyleColors().Panel;
  if (FDown || FPressed) return StyleColors().ButtonPressed;
  return IntermediateColor(BrightGlowColor, BrightBaseColor, Light());
}

TColor TGlowButton::InnerDarkColor() const {
  if (!isEnabled()) return StyleColors().Panel;
  if (FDown || FPressed) return StyleColors().ButtonPressed;
  return IntermediateColor(GlowColor, StyleColors().ButtonNormal, Light());
}

TColor TGlowButton::FontColor() const {
  return isEnabled() ? StyleColors().ButtonFont : StyleColors().GrayText;
}

void TGlowButton::Blinky() {
  // FBlink swings about 0.5 like a weight on a spring. The pull of 0.02 gives a period of 2π /
  // √0.02, about 44 ticks or 0.9 seconds. Taking the pull from the FBlink just updated keeps the
  // swing from growing.
  FBlink += FBlinkV;
  FBlinkV += (0.5f - FBlink) * 0.02f;
  if (FGlowing) {
    FGlowV = (1 - FGlow) * 0.2f;
  } else {
    // Each tick takes off a fifth, so a full glow needs 31 ticks, about 0.6 seconds, to fall to
    // 0.001; the tick after that stops the timer.
    FGlowV = -FGlow * 0.2f;
    if (FGlow <= 0.001f) FTimer.stop();
  }
  FGlow += FGlowV;
  // The pulse moves every tick, its picture every fourth (80 ms): smooth enough for a pulse of
  // a second, and a glowing button idles at a quarter of the paints. The last step is painted.
  if (++FTicksUnpainted >= kTicksPerPaint || !FTimer.isActive()) update();
}

void TGlowButton::paintEvent(QPaintEvent*) {
  // A paint for any reason, such as hovering, restarts the count of ticks.
  FTicksUnpainted = 0;
  // A new QImage holds undefined pixels, so the panel colour must fill it first. The inner block
  // ends its painter before the image is drawn.
  QImage buffer(size(), QImage::Format_RGB32);
  {
    QPainter p(&buffer);
    p.setFont(font());
    FillRect(p, rect(), StyleColors().Panel);
    auto face = [&](const QRect& r) {
      FillFrameFace(p, r, InnerBrightColor());
      SetBrush(p, InnerBrightColor());
      DrawButtonFrame(p, r, isEnabled());
      FillRect(p, DarkRect(r), InnerDarkColor());
      FillRect(p, DarkRect2(r), InnerDarkColor());
    };
    const QRect inner = InnerRect();
    face(inner);
    const TEdges e(inner);
    p.save();
    // A caption that is too wide is cut at both ends instead of running into the pull-down zone;
    // restore() lifts the clip before that zone is drawn.
    p.setClipRect(inner);
    SetPen(p, FontColor(), 1);
    TextOut(p, (e.L + e.R) / 2 - TextWidth(p, FCaption) / 2, (e.T + e.B) / 2 - TextHeight(p) / 2, FCaption);
    p.restore();
    if (HasPulldown()) {
      const QRect pr = PulldownRect();
      face(pr);
      const TEdges pe(pr);
      const int u = QFontMetrics(font()).height() / 12;
      const int cx = (pe.L + pe.R) / 2, cy = (pe.T + pe.B) / 2;
      SetPen(p, clButtonFont(), 1);
      SetBrush(p, clButtonFont());
      QPolygon tri;
      tri << QPoint(cx, cy + 2 * u) << QPoint(cx + 3 * u, cy - u) << QPoint(cx - 3 * u, cy - u);
      p.drawPolygon(tri);
    }
  }
  QPainter(this).drawImage(0, 0, buffer);
}

void TGlowButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SetGlowing(false);
  FGlow = 0;
  if (HasPulldown() && PulldownRect().contains(event->position().toPoint())) {
    // While the menu counts as open, a press on its zone is swallowed, so the release does not pop
    // it up again.
    if (!FPulldownOpen) FPressedPulldown = true;
  } else {
    FPressed = true;
  }
  update();
}

void TGlowButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPointer<TGlowButton> self(this);
  // The down state changes before the handler runs, so the handler already sees the new one.
  if (FPressed && FGroupIndex > 0) SetDown(!FDown);
  if (FPressed && FMyClick && IsUpClick()) {
    QObject* sender = FButton        ? static_cast<QObject*>(FButton.data())
                      : FSpeedButton ? static_cast<QObject*>(FSpeedButton.data())
                                     : static_cast<QObject*>(this);
    const TClickEvent click = FMyClick;  // the handler may free or change the button
    click(sender);
    // The handler may have deleted this button; no member may be touched then.
    if (!self) return;
  }
  FPressed = false;
  update();
  if (FPressedPulldown) {
    FPressedPulldown = false;
    FPulldownOpen = true;
    if (FPulldownMenu) FPulldownMenu->popup(mapToGlobal(QPoint(0, height())));
  }
}

void TGlowButton::mouseMoveEvent(QMouseEvent* event) {
  // While a mouse button is held Qt keeps sending moves here and holds back the leave event, so
  // the hover state has to follow the position.
  const bool inside = rect().contains(event->position().toPoint());
  if (inside == FHover) return;
  FHover = inside;
  update();
}

void TGlowButton::enterEvent(QEnterEvent*) {
  FHover = true;
  update();
}

void TGlowButton::leaveEvent(QEvent*) {
  FHover = false;
  update();
}

TAlignedGlowButton* TDVToolButtons::New() {
  auto* b = new TAlignedGlowButton(FDVToolBar);
  // Qt keeps a child added to a visible parent hidden until it is shown, and ArrangeToolButtons
  // skips hidden buttons.
  b->show();
  FItems.push_back(b);
  return b;
}

TDVToolBar::TDVToolBar(QWidget* parent) : QWidget(parent), FDVToolButtons(this) {
  // A font of 10 pixels gives a bar 22 high and, from that height, a default button width of 66;
  // hence the resize comes first.
  resize(parent ? parent->width() : width(), RoundToInt32(2.2 * QFontInfo(font()).pixelSize()));
  SetAlign(this, alTop);
  FDefaultButtonWidth = 3 * height();
}

TAlignedGlowButton* TDVToolBar::AddButton(const QString& caption, TClickEvent onClick,
                                          TDVToolButtonAlignment alignment, TDVToolButtonStyle style,
                                          bool small, bool allowAllUp) {
  TAlignedGlowButton* b = FDVToolButtons.New();
  b->SetCaption(caption);
  b->SetMyClick(std::move(onClick));
  b->SetAlignment(alignment);
  b->setEnabled(true);
  b->SetDVToolButtonStyle(style);
  b->SetAllowAllUp(allowAllUp);
  b->SetSmall(small);
  // Runs last because the layout reads the alignment, style and size set above.
  ArrangeToolButtons();
  return b;
}

void TDVToolBar::ArrangeToolButtons() {
  // l and r are the free edges, moving inwards by each button's width plus a gap of 4. In a bar 20
  // high with widths of 60, a left button sits at 0 and a spaced one after it at 64 + 10 = 74,
  // leaving l at 138.
  int l = 0, r = width(), gl = 1, gr = FDVToolButtons.Count();
  const int half = height() / 2;
  for (int32_t i = 0; i < FDVToolButtons.Count(); ++i) {
    TAlignedGlowButton* b = FDVToolButtons.Items(i);
    if (b->isHidden()) continue;  // a hidden button takes no room from the others
    b->resize(b->width(), height());  // the pull-down zone grows with the height
    int w = b->Small() ? FSmallDefaultButtonWidth : FDefaultButtonWidth;
    if (b->HasPulldown()) w += b->PulldownRect().width();
    const bool radio = b->DVToolButtonStyle() == dvtbsRadio;
    int left = 0;
    switch (b->Alignment()) {
      case dvtbaLeft:
        left = l;
        b->SetGroupIndex(radio ? gl : 0);
        l += w + 4;
        break;
      case dvtbaLeftWithSpace:
        left = l + half;
        // A spaced button opens a new radio group, which the unspaced radio buttons after it on
        // the same side join. Hidden buttons are skipped above and open none.
        ++gl;
        b->SetGroupIndex(radio ? gl : 0);
        l += half + w + 4;
        break;
      case dvtbaRight:
        left = r - w;
        b->SetGroupIndex(radio ? gr : 0);
        r -= w + 4;
        break;
      case dvtbaRightWithSpace:
        left = r - w - half;
        ++gr;
        b->SetGroupIndex(radio ? gr : 0);
        r -= w + half + 4;
        break;
    }
    b->setGeometry(left, 0, w, height());
  }
  // When both sides overlap, the right-hand buttons move as one block behind the left-hand ones: l
  // = 300 and r = 250 shift them by 50, and what no longer fits is cut off at the bar's right
  // edge.
  if (r < l)
    for (int32_t i = 0; i < FDVToolButtons.Count(); ++i) {
      TAlignedGlowButton* b = FDVToolButtons.Items(i);
      if (!b->isHidden() && (b->Alignment() == dvtbaRight || b->Alignment() == dvtbaRightWithSpace))
        b->move(b->x() + l - r, b->y());
    }
}

void TDVToolBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillRect(p, rect(), StyleColors().Panel);
}

void TDVToolBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Right-hand buttons are placed from the bar's width and all visible ones take its height, so
  // each resize lays them out anew.
  ArrangeToolButtons();
}

}  // namespace vsk
