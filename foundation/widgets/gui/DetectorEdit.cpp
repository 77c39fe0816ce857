/*
 * Paints the detector rows into an off-screen image, which paintEvent copies to the widget, and
 * lets a click switch a detector on or off. List() decides whether all this works on the program's
 * shared detector list or on the editor's private one. Redraw measures the font and stores the
 * sizes from which RowRect, LabelRect, SymbolRect and SwitchRect are computed; the mouse handlers
 * test against the same rectangles, so they match the picture only after a Redraw.
 */
#include "foundation/widgets/gui/DetectorEdit.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/SymbolDrawing.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"

namespace vsk {

TDetectorEdit::TDetectorEdit(QWidget* AOwner) : QWidget(AOwner) {
  DetectorEdits().Add(this);
  if (AOwner) setFont(AOwner->font());
  // The image covers the whole widget, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Delivers moves without a pressed button, which the hand cursor over a switch depends on.
  setMouseTracking(true);
}

TDetectorEdit::~TDetectorEdit() {
  DetectorEdits().Remove(this);
  // Entries can be null, since RemoveDependent leaves empty slots.
  for (TAnalysisChannelEdit* edit : FDependentEdits)
    if (edit) edit->ForgetDetectorControl(this);
}

// Only marks the image as stale; several requests before the next paint cost one Redraw.
void TDetectorEdit::RequestRepaint() {
  FNeedsRedraw = true;
  update();
}

TDetectors& TDetectorEdit::List() const {
  return FDisplayOnly ? const_cast<TDetectors&>(FDetectorsSwitch) : GDetectors();
}

void TDetectorEdit::SetDisplayOnly(bool Value) {
  FDisplayOnly = Value;
  RequestRepaint();
}

void TDetectorEdit::SetNumDetectors(int32_t Value) {
  TDetectors& list = List();
  // A negative count is taken as zero. Going from 2 to 4 detectors calls Add(2) and then Add(3).
  Value = std::max(Value, 0);
  while (list.Count() > Value) list.DeleteLast();
  while (list.Count() < Value) list.Add(list.Count());
  MarkDependents();
  RequestRepaint();
}

void TDetectorEdit::DoDetectorChange() {
  if (List().OnDetectorChange) List().OnDetectorChange(List());
}

void TDetectorEdit::RemoveDependent(TAnalysisChannelEdit* Edit) {
  // Slots are emptied and not erased, so a loop already running over the list keeps valid
  // iterators.
  for (auto& e : FDependentEdits)
    if (e == Edit) e = nullptr;
}

void TDetectorEdit::MarkDependents() {
  for (TAnalysisChannelEdit* edit : FDependentEdits)
    if (edit) edit->ForceRedraw();
}

// With FLH = 20 and a client top of 16, row 0 lies between the edges 17 and 37 and row 1 begins at
// 37.
QRect TDetectorEdit::RowRect(int32_t d) const {
  return RectFromEdges(1, d * FLH + FMainClientRect.top() + 1, width() - 1,
                       (d + 1) * FLH + FMainClientRect.top() + 1);
}

QRect TDetectorEdit::LabelRect(int32_t d) const {
  const QRect row = RowRect(d);
  const int right = row.left() + row.width();
  return RectFromEdges(right - FLabelWidth - 2 * FTH, row.top(), right - 1, row.top() + row.height());
}

// Extends 0.6 text heights plus one pixel to either side of the row's middle, cut to the row: for
// FTH = 10 that is 7 pixels up and down. In a narrow editor the width can reach zero or less,
// which Redraw checks before drawing.
QRect TDetectorEdit::SymbolRect(int32_t d) const {
  const QRect row = RowRect(d);
  const int top = row.top(), bottom = row.top() + row.height();
  const int m = (top + bottom) / 2;
  return RectFromEdges(3 * FTH, std::max(m - RoundPx(FTH * 0.6) - 1, top + 1), LabelRect(d).left() - 10,
                       std::min(m + RoundPx(FTH * 0.6) + 1, bottom - 2));
}

// Three steps wide and half as high as the symbol, near its right end. A symbol 150 wide and 20
// high at left 30 gives q = 5 and step = 10, so the switch runs from 145 to 175.
QRect TDetectorEdit::SwitchRect(int32_t d) const {
  const QRect s = SymbolRect(d);
  const int q = s.height() / 4;
  const int step = std::max(RoundPx(q * 1.4), s.width() / 15);
  const int right = s.left() + s.width() - RoundPx(step * 0.5);
  return RectFromEdges(right - 3 * step, s.top() + q, right, s.top() + 3 * q);
}

void TDetectorEdit::Redraw() {
  FNeedsRedraw = false;
  // At least 1 x 1, because a QPainter cannot draw on an empty image.
  if (FDBBmp.size() != size()) FDBBmp = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  FDBBmp.fill(ToQColor(StyleColors().Panel));
  QPainter p(&FDBBmp);
  p.setFont(font());
  // Measured from a fixed sample, so the label column is equally wide in every row.
  FLabelWidth = TextWidth(p, QStringLiteral("888 - 888 nm "));
  FTH = TextHeight(p);
  FMainClientRect = rect();
  FMainClientRect.setTop(GetClientAreaYOffset(p));
  const TDetectors& list = List();
  // At least one row, which keeps the division below valid for an empty list. A client height of
  // 101 with 4 rows gives FLH = 25.
  const int32_t rows = std::max(1, std::min(list.Count(), FMaxVisibleIndex + 1));
  FLH = std::max(1, (FMainClientRect.height() - 1) / rows);
  FTextOffs = (FLH - FTH) / 2;
  DrawGroupFrame(p, rect(), QStringLiteral("Emission Detectors"), false, false, false);
  p.setFont(font());
  SetPen(p, clButtonFont());
  if (list.Count() == 0) {
    p.save();
    p.setClipRect(FMainClientRect.adjusted(1, 1, -1, -1));
    TextOut(p, FMainClientRect.left() + 3, FMainClientRect.top() + 3,
            QStringLiteral("<no detectors available>"));
    p.restore();
    return;
  }
  for (int32_t d = 0; d <= std::min(list.Count() - 1, FMaxVisibleIndex); ++d) {
    const TDetectorSettings& det = list[d];
    const QRect row = RowRect(d);
    // Rows are tinted in pairs: 0 and 1 get 0.1, 2 and 3 get 0.25, 4 and 5 get 0.1 again. The line
    // above each even row separates the pairs.
    const double mix = (d / 2) % 2 == 0 ? 0.1 : 0.25;
    FillRect(p, row, IntermediateColor(clWhite, StyleColors().Panel, mix));
    if (d % 2 == 0) {
      SetPen(p, clButtonFont());
      p.drawLine(0, row.top() - 1, width() - 1, row.top() - 1);
    }
    SetPen(p, clButtonFont());
    const QRect label = LabelRect(d);
    TextOut(p, 3, label.top() + FTextOffs, QStringLiteral(" %1").arg(det.DetectorNumber()));
    const QString band = QString::fromStdString(DetectorBandText(det.EmissionLower(), det.EmissionUpper()));
    p.save();
    p.setClipRect(label);
    TextOut(p, label.left() + label.width() - FTH - TextWidth(p, band), label.top() + FTextOffs, band);
    p.restore();
    // A narrow editor leaves the symbol no room: drawn anyway, the array's grid covered the band.
    if (const QRect symbol = SymbolRect(d); symbol.width() > 0)
      DrawDetector(p, symbol, det.HasFluorophore() && det.IsOn(), static_cast<float>(det.EmissionFluorophore()),
                   det.Polarization(), -1, false, det.IsArray(), false, false, FDummy);
    if (det.HasFluorophore()) DrawSwitch(p, SwitchRect(d), det.IsOn(), clWhite);
  }
  SetPen(p, clButtonFont());
  const int bottom = FMainClientRect.top() + FMainClientRect.height() - 1;
  p.drawLine(0, bottom, width() - 1, bottom);
}

void TDetectorEdit::paintEvent(QPaintEvent*) {
  if (FNeedsRedraw || FDBBmp.size() != size()) Redraw();
  QPainter p(this);
  p.drawImage(0, 0, FDBBmp);
}

void TDetectorEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Done at once and not at the next paint, so the hit rectangles already fit the new size when a
  // mouse event comes first.
  Redraw();
  update();
}

void TDetectorEdit::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  Qt::CursorShape cursor = Qt::ArrowCursor;
  for (int32_t d = 0; d <= std::min(NumDetectors() - 1, FMaxVisibleIndex); ++d)
    if (List()[d].HasFluorophore() && SwitchRect(d).contains(pt)) cursor = Qt::PointingHandCursor;
  setCursor(cursor);
}

void TDetectorEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pt = event->position().toPoint();
  for (int32_t d = 0; d <= std::min(NumDetectors() - 1, FMaxVisibleIndex); ++d) {
    TDetectorSettings& det = List()[d];
    if (!det.HasFluorophore() || !SwitchRect(d).contains(pt)) continue;
    // The detector is switched before any handler runs, so the handlers see the new state.
    det.SetIsOn(!det.IsOn());
    DoDetectorChange();
    if (FOnChange) FOnChange(this);
    DetectorEdits().InvalidateAll();
    if (FDisplayOnly) RequestRepaint();
    return;
  }
}

}  // namespace vsk
