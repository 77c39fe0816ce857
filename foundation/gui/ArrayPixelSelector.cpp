/*
 * Draws a hexagonal array of numbered circles into an oversized buffer and turns mouse hits on
 * that drawing into changes of the selection. The drawing step also stores the circles and ring
 * outlines it used, and the hit tests read those, so they answer for the last drawing. A change of
 * selection, colour, scale, size or hover marks the buffer stale, and the next paint or press
 * rebuilds it. The dialog wraps the selector between a header and a footer and runs modally until
 * OK, Cancel, Escape or, in read-only use, the mouse leaving the selector.
 */
#include "foundation/gui/ArrayPixelSelector.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/GlowButton.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

const double kSqrt3 = std::sqrt(3.0);
constexpr double kPi = 3.14159265358979323846;

// The ring of each pixel index: the centre, its six neighbours, the twelve around them and the
// four corners of the array.
constexpr int32_t kRings[ArrayPixelCount] = {3, 2, 2, 2, 3, 2, 1, 1, 2, 2, 1, 0,
                                             1, 2, 2, 1, 1, 2, 3, 2, 2, 2, 3};

int Round(double v) {
  return RoundToInt32(v);
}

QPolygon Polygon(const THexPts& pts) {
  return QPolygon(QList<QPoint>(pts.begin(), pts.end()));
}

}  // namespace

int32_t ArrayPixelRow(int32_t index) {
  return static_cast<int32_t>(std::trunc(index / 4.5));
}

// Subtracts the first index of the row, which is 0, 5, 9, 14 or 18. The 0.45 keeps odd rows off a
// rounding tie: row 1 gives 4.95, hence 5, while row 2 gives 9.45, hence 9. Pixel 7 is therefore
// column 2 of row 1.
int32_t ArrayPixelColumn(int32_t index) {
  return index - Round(4.5 * ArrayPixelRow(index) + 0.45);
}

int32_t ArrayPixelRing(int32_t index) {
  return index >= 0 && index < ArrayPixelCount ? kRings[index] : -1;
}

// Becomes a sibling of the placeholder rather than its child, since hiding the placeholder would
// hide a child with it.
TArrayPixelSelector::TArrayPixelSelector(QWidget* placeHolder)
    : QWidget(placeHolder ? placeHolder->parentWidget() : nullptr) {
  // Without tracking, Qt sends move events only while a button is held, and hovering would
  // highlight nothing.
  setMouseTracking(true);
  if (placeHolder) {
    setGeometry(placeHolder->geometry());
    placeHolder->hide();
    if (GetAlign(placeHolder) != alNone) SetAlign(this, GetAlign(placeHolder));
  }
}

bool TArrayPixelSelector::GetChannelSelected(int32_t index) const {
  return index >= 0 && index < ArrayPixelCount && FChannelSelected[index];
}

void TArrayPixelSelector::SetChannelSelected(int32_t index, bool value) {
  if (index < 0 || index >= ArrayPixelCount) return;
  FChannelSelected[index] = value;
  FNeedsRedraw = true;
  // Only schedules a paint, so a loop over all pixels ends in one redraw instead of 23.
  update();
}

void TArrayPixelSelector::SetEmissionWavelength(double nm) {
  FEmissionWavelength = nm;
  FNeedsRedraw = true;
  update();
}

void TArrayPixelSelector::SetAntiAliasing(int32_t value) {
  FAntiAliasing = std::clamp(value, 1, 10);
  FNeedsRedraw = true;
  update();
}

// Each corner contributes 10 points: the two ends of the straight edge leading to it and 8 points
// on its arc. Here f is the distance from the centre to a sharp corner and g the distance to the
// centre of a rounding arc. With a equal to b, g is 0 and the outline becomes a circle of radius
// b.
void TArrayPixelSelector::RoundedHexagon(double a, double b, int cx, int cy, THexPts& pts) {
  pts.assign(60, QPoint());
  const double f = a / kSqrt3 * 2;
  const double g = (a - b) / kSqrt3 * 2;
  const double step = kPi / 3;
  for (int i = 0; i < 6; ++i) {
    const QPoint c0(cx + Round(f * std::cos(i * step)), cy + Round(f * std::sin(i * step)));
    const QPoint c1(cx + Round(f * std::cos((i + 1) * step)), cy + Round(f * std::sin((i + 1) * step)));
    const double ex = c1.x() - c0.x(), ey = c1.y() - c0.y();
    const double len = std::hypot(ex, ey);
    // Both corners can round to the same point when a is tiny; the edge then has no direction and
    // the division is skipped.
    const double ux = len > 0 ? ex / len : 0, uy = len > 0 ? ey / len : 0;
    // An arc of radius b touches the sides of a 120° corner at b / tan 60° from it, which is b /
    // sqrt(3).
    const QPoint shift(Round(ux * b / kSqrt3), Round(uy * b / kSqrt3));
    pts[10 * i] = c0 + shift;
    pts[10 * i + 1] = c1 - shift;
    const double acx = cx + g * std::cos((i + 1) * step), acy = cy + g * std::sin((i + 1) * step);
    for (int j = 1; j <= 8; ++j) {
      // The arc spans 60° centred on the corner's direction. Its ends, j = 0 and j = 9, are left
      // out because the edge points already stand there.
      const double angle = (i + 0.5 + j / 9.0) * step;
      pts[10 * i + 1 + j] = QPoint(Round(acx + b * std::cos(angle)), Round(acy + b * std::sin(angle)));
    }
  }
}

void TArrayPixelSelector::Redraw() {
  FNeedsRedraw = false;
  const int aa = FAntiAliasing;
  const int w = std::max(1, width() * aa), h = std::max(1, height() * aa);
  FDBBmp = QImage(w, h, QImage::Format_RGB32);
  // Sizes are in buffer pixels; len is half the distance between rows. For a 400 x 400 widget at
  // factor 2, the smaller of 800 and 692.8 gives len 66 and a circle radius of 53.
  const int len = Round(std::min<double>(w, h * kSqrt3 / 2) * 0.95 / 10);
  const int rad = Round(0.8 * len);
  const int cx0 = w / 2, cy0 = h / 2;
  QPainter p(&FDBBmp);
  const TColor panel = StyleColors().Panel;
  FillRect(p, FDBBmp.rect(), panel);
  // The outermost ring is a square far larger than the buffer, so a point outside the other
  // outlines still falls into ring 3.
  FHexPts[3] = {QPoint(-10000, -10000), QPoint(10000, -10000), QPoint(10000, 10000), QPoint(-10000, 10000)};
  for (int k = 2; k >= 0; --k) RoundedHexagon((2 * k + 1) * len, len, cx0, cy0, FHexPts[k]);
  // From the outside in, so that each smaller shape covers the middle of the one before and a
  // glowing ring shows only as a band.
  for (int k = 3; k >= 0; --k) {
    SetPen(p, IntermediateColor(panel, clWhite, 0.9), 3 * aa);
    SetBrush(p, k == FOverRing ? GlowColor : panel);
    p.drawPolygon(Polygon(FHexPts[k]));
  }
  QFont f = font();
  f.setPointSize(10 * aa);
  p.setFont(f);
  for (int i = 0; i < ArrayPixelCount; ++i) {
    const int r = ArrayPixelRow(i), u = ArrayPixelColumn(i);
    // Higher columns lie further left, and odd rows are shifted by half a column, which centres
    // their four pixels between the five of their neighbours.
    const int x = cx0 - Round((u - 2 + 0.5 * (r % 2)) * 2 * len / kSqrt3 * 2);
    const int y = cy0 - (r - 2) * 2 * len;
    SetPen(p, i == FOverCircleButton ? GlowColor : clBlack, 3 * aa);
    if (FChannelSelected[i]) {
      // The blend weight falls off as a bell curve around the middle: 1 for the centre pixel,
      // exp(-8/9), about 0.41, for the corners.
      const double g =
          std::exp(-std::pow((r - 2) / 3.0, 2)) * std::exp(-std::pow((u + 0.5 * (r % 2) - 2) / 3.0, 2));
      SetBrush(p, IntermediateColor(WLtoColor(static_cast<float>(FEmissionWavelength)), clBlack, g));
    } else {
      SetBrush(p, IntermediateColor(clWhite, panel, 0.25));
    }
    // Stored in widget pixels, unlike the ring outlines. The division truncates, so a radius of 53
    // at factor 2 becomes 26.
    FCircleButtons[i] = {x / aa, y / aa, rad / aa, i};
    p.drawEllipse(QPoint(x, y), rad, rad);
    const QString number = QString::number(i + 1);
    SetPen(p, clBlack, 1);
    TextOut(p, x - TextWidth(p, number) / 2, y - TextHeight(p) / 2, number);
  }
}

void TArrayPixelSelector::paintEvent(QPaintEvent*) {
  if (FNeedsRedraw || FDBBmp.isNull()) Redraw();
  QPainter p(this);
  SmoothDraw(p, FDBBmp, rect());
}

void TArrayPixelSelector::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FNeedsRedraw = true;
  repaint();
}

int32_t TArrayPixelSelector::PixelAt(const QPoint& client) const {
  // The radius is 0 until the first drawing, so no pixel is hit before then.
  for (const TCircleButton& b : FCircleButtons)
    if (b.r > 0 && b.IsIn(client.x(), client.y())) return b.Tag;
  return -1;
}

int32_t TArrayPixelSelector::RingAt(const QPoint& client) const {
  // The outlines are kept in buffer coordinates, so the point is scaled up to them.
  const QPoint s = client * FAntiAliasing;
  for (int k = 0; k < ArrayRingCount; ++k)
    if (!FHexPts[k].empty() && PathContains(s.x(), s.y(), FHexPts[k])) return k;
  return -1;
}

// A pixel takes precedence over the ring it lies on, so at most one of the two indices is set. An
// unchanged target returns early, which saves a full redraw on each mouse move.
void TArrayPixelSelector::Hover(const QPoint& p) {
  const int32_t pixel = PixelAt(p);
  const int32_t ring = pixel < 0 ? RingAt(p) : -1;
  if (pixel == FOverCircleButton && ring == FOverRing) return;
  FOverCircleButton = pixel;
  FOverRing = ring;
  FNeedsRedraw = true;
  repaint();
}

void TArrayPixelSelector::mouseMoveEvent(QMouseEvent* event) {
  if (FReadOnly) return;
  Hover(event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void TArrayPixelSelector::mousePressEvent(QMouseEvent* event) {
  if (FReadOnly) return;
  if (FNeedsRedraw || FDBBmp.isNull()) Redraw();  // hit areas of the current size
  Hover(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    if (FOverCircleButton >= 0) {
      FChannelSelected[FOverCircleButton] = !FChannelSelected[FOverCircleButton];
      FNeedsRedraw = true;
      update();
    } else if (FOverRing >= 0) {
      // Counts selected minus unselected pixels of the ring. A tie or a minority selects them all,
      // a majority clears them: in ring 1, 3 of 6 gives 0 and selects, 4 of 6 gives 2 and clears.
      int n = 0;
      for (int i = 0; i < ArrayPixelCount; ++i)
        if (kRings[i] == FOverRing) n += FChannelSelected[i] ? 1 : -1;
      for (int i = 0; i < ArrayPixelCount; ++i)
        if (kRings[i] == FOverRing) FChannelSelected[i] = n < 1;
      FNeedsRedraw = true;
      update();
    }
  }
  // Emitted after the selection is updated, so a connected slot reads the new state.
  emit OnChange(this);
  QWidget::mousePressEvent(event);
}

void TArrayPixelSelector::leaveEvent(QEvent* event) {
  if (FReadOnly) {
    emit OnPopupEnd(this);
    return;
  }
  FOverCircleButton = FOverRing = -1;
  FNeedsRedraw = true;
  update();
  QWidget::leaveEvent(event);
}

TArrayPixelEdit::TArrayPixelEdit(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setGeometry(0, 0, 400, 400);
  FMainPanel = new QWidget(this);
  // Must precede the creation of the selector, which copies this alignment from the panel and then
  // stands in its place.
  SetAlign(FMainPanel, alClient);
  FHeader = new QWidget(this);
  FHeader->resize(400, 20);
  SetAlign(FHeader, alTop);
  FFooter = new QWidget(this);
  FFooter->resize(400, 20);
  SetAlign(FFooter, alBottom);
  FAllBtn = new QPushButton(QStringLiteral("All"), FHeader);
  FNoneBtn = new QPushButton(QStringLiteral("None"), FHeader);
  FOKBtn = new QPushButton(QStringLiteral("OK"), FFooter);
  FCancelBtn = new QPushButton(QStringLiteral("Cancel"), FFooter);
  // Keeps the Enter key from pressing one of these buttons, as a dialog does with auto-default
  // ones.
  for (QPushButton* b : {FAllBtn, FNoneBtn, FOKBtn, FCancelBtn}) b->setAutoDefault(false);
  connect(FOKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  FArrayPixelSelector = new TArrayPixelSelector(FMainPanel);
  connect(FArrayPixelSelector, &TArrayPixelSelector::OnPopupEnd, this, &QDialog::reject);
  connect(FAllBtn, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < ArrayPixelCount; ++i) SetChannelSelected(i, true);
  });
  connect(FNoneBtn, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < ArrayPixelCount; ++i) SetChannelSelected(i, false);
  });
  PlaceButtons();
}

void TArrayPixelEdit::SetReadOnly(bool value) {
  FReadOnly = value;
  FArrayPixelSelector->SetReadOnly(value);
  FHeader->setVisible(!value);
  FFooter->setVisible(!value);
}

QPoint TArrayPixelEdit::PopupPosition(int x0, int y0) const {
  if (FReadOnly) return {x0 - width() / 2, y0 - height() / 2};
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize s = screen ? screen->geometry().size() : QSize(0, 0);
  int left = x0, top = y0;
  // Flips to the other side of the point when the margin would be crossed: on a screen 1920 wide,
  // a 400 wide pop-up at 1600 would end at 2000, beyond 1890, and opens at 1200.
  if (left + width() > s.width() - 30) left = x0 - width();
  if (top + height() > s.height() - 30) top = y0 - height();
  return {left, top};
}

bool TArrayPixelEdit::Execute(int x0, int y0, double emissionWavelength, bool readOnly) {
  // Comes before the placement, which depends on the mode. The selector keeps toggled pixels after
  // a cancel too, so only the result tells the caller whether to take them over.
  SetReadOnly(readOnly);
  move(PopupPosition(x0, y0));
  FArrayPixelSelector->SetEmissionWavelength(emissionWavelength);
  return exec() == QDialog::Accepted;
}

void TArrayPixelEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TArrayPixelEdit::PlaceButtons() {
  // Three columns with gaps of 5: a width of 400 gives buttons 126 wide. The header fills from the
  // left, the footer from the right.
  const int bw = (FHeader->width() - 5) / 3 - 5;
  FAllBtn->setGeometry(5, 0, bw, FHeader->height());
  FNoneBtn->setGeometry(5 + bw + 5, 0, bw, FHeader->height());
  FOKBtn->setGeometry(FFooter->width() - bw - 5, 0, bw, FFooter->height());
  FCancelBtn->setGeometry(FOKBtn->x() - bw - 5, 0, bw, FFooter->height());
}

void TArrayPixelEdit::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The header and footer need their new widths before the buttons are placed in them.
  AlignControls(this);
  PlaceButtons();
}

}  // namespace vsk
