/*
 * Implements the custom-painted widgets and the value panels from which the block diagram is
 * assembled. Bars, shapes and pictures keep a little state and draw it in paintEvent, so a changed
 * colour or fill needs no more than a repaint request. The value panel hosts other widgets
 * instead: its fill methods hand the widget they made to Place, which records it in FFills, fits
 * it inside the border and raises it above the caption. Clear deletes what was recorded, and the
 * caption underneath shows again.
 */
#include "ui/optical/gui/BDControls.h"

#include <QPainter>
#include <QPainterPath>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/widgets/gui/DragFrame.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/gui/FieldFrames.h"

namespace vsk {

TColor BDPanelColor() {
  return IntermediateColor(0xFFFFFF, StyleColors().Panel, 0.1);
}

TBDBar::TBDBar(QWidget* Parent, const QString& Name, QRect Geometry) : QWidget(Parent) {
  setObjectName(Name);
  setGeometry(Geometry);
}

void TBDBar::SetColor(TColor Value) {
  // Setting the same colour again costs no repaint, which matters because the diagram recolours
  // whole lists of bars whenever it shows a method.
  if (FColor == Value) return;
  FColor = Value;
  update();
}

void TBDBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(FColor));
}

TBDShape::TBDShape(QWidget* Parent, const QString& Name, QRect Geometry, bool Rounded)
    : QWidget(Parent), FRounded(Rounded) {
  setObjectName(Name);
  setGeometry(Geometry);
  // Mouse events pass through to the widget beneath, so an outline laid across other controls does
  // not take their clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBDShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, FRounded);
  p.setPen(QPen(ToQColor(StyleColors().Border), 1));
  p.setBrush(FFilled ? QBrush(ToQColor(FFill)) : Qt::NoBrush);
  // The half-pixel inset puts the one-pixel pen on pixel centres: a 150 x 64 widget draws from 0.5
  // to 149.5 and from 0.5 to 63.5, so no side of the border is clipped.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (FRounded)
    p.drawRoundedRect(r, 6, 6);
  else
    p.drawRect(r);
}

TBDPicture::TBDPicture(QWidget* Parent, const QString& Name, QRect Geometry, TBDPictureKind Kind)
    : QWidget(Parent), FKind(Kind) {
  setObjectName(Name);
  setGeometry(Geometry);
}

void TBDPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
  const QColor glass(170, 200, 230);
  const QColor line(ToQColor(StyleColors().Border));
  p.setPen(QPen(line, 1));
  switch (FKind) {
    case bpDichroic: {
      p.setPen(QPen(glass, 4));
      p.drawLine(r.bottomLeft(), r.topRight());
      break;
    }
    case bpObjective: {
      QPainterPath path;
      path.moveTo(r.left(), r.top());
      path.lineTo(r.right(), r.top());
      // The body narrows to a third of its width at the bottom: in a 40 x 20 widget r spans 2 to
      // 38, and the lower edge runs from 26 back to 14.
      path.lineTo(r.center().x() + r.width() / 6, r.bottom());
      path.lineTo(r.center().x() - r.width() / 6, r.bottom());
      path.closeSubpath();
      p.setBrush(QColor(150, 150, 160));
      p.drawPath(path);
      break;
    }
    case bpFilterTurret:
      p.setBrush(QColor(120, 120, 130));
      p.drawEllipse(r);
      p.setBrush(glass);
      p.drawEllipse(QRectF(r.center().x() - r.width() / 6, r.top() + 3, r.width() / 3, r.height() / 3));
      break;
    case bpSideport:
    case bpSideportConfocal: {
      p.setBrush(QColor(130, 130, 140));
      p.drawRect(r);
      p.setPen(QPen(glass, 3));
      // The two side-port kinds share the box and differ in the direction of the mirror's
      // diagonal.
      if (FKind == bpSideport)
        p.drawLine(r.topLeft(), r.bottomRight());
      else
        p.drawLine(r.bottomLeft(), r.topRight());
      break;
    }
    case bpPinhole:
      p.fillRect(r, QColor(60, 60, 60));
      p.fillRect(QRectF(r.left(), r.center().y() - 2, r.width(), 4), Qt::white);
      break;
    case bpLaserWarning: {
      QPainterPath path;
      path.moveTo(r.center().x(), r.top());
      path.lineTo(r.right(), r.bottom());
      path.lineTo(r.left(), r.bottom());
      path.closeSubpath();
      p.setBrush(QColor(255, 210, 0));
      p.setPen(QPen(Qt::black, 1));
      p.drawPath(path);
      break;
    }
  }
}

TBDValuePanel::TBDValuePanel(QWidget* Parent, const QString& Name, QRect Geometry, bool Caption)
    : QFrame(Parent), FCaption(new QLabel(Caption ? QStringLiteral("missing") : QString(), this)) {
  setObjectName(Name);
  setGeometry(Geometry);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  FCaption->setAlignment(Qt::AlignCenter);
  FCaption->setGeometry(rect());
}

bool TBDValuePanel::Fill(TAutomationDevice& Device, TField* Field, bool Mixed) {
  TMainBDCollectorPanel* panel = CreateSingleCollectorPanel(Device, this, Field);
  // Tested before Place, so a failed creation leaves the earlier fills and FFilled as they were.
  if (panel == nullptr) return false;
  return Place(panel, Mixed);
}

void TBDValuePanel::Clear() {
  // A QPointer turns null when its widget was already destroyed elsewhere, and deleting null does
  // nothing, so no widget is freed twice.
  for (const QPointer<QWidget>& fill : FFills) delete fill.data();
  FFills.clear();
  FFilled = false;
}

bool TBDValuePanel::FillFrame(TDragFrame* Frame) {
  if (Frame == nullptr) return false;
  Frame->setParent(this);
  Frame->hide();
  // The hidden frame is recorded besides the panel made from it, so that Clear frees both.
  FFills.emplace_back(Frame);
  return Place(CreateSingleFramePanel(this, Frame), false);
}

bool TBDValuePanel::FillCopy(TDragFrame* Frame) {
  // The frame itself is not entered in FFills, because its device keeps it; Place records the
  // panel made here.
  return Frame != nullptr && Place(CreateSingleFramePanel(this, Frame), false);
}

bool TBDValuePanel::Place(QWidget* panel, bool Mixed) {
  FFills.emplace_back(panel);
  if (Mixed) {
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, ToQColor(BDPanelColor()));
    panel->setPalette(pal);
  }
  // contentsRect leaves the one-pixel border visible: a 150 x 22 panel gives its fill 148 x 20.
  panel->setGeometry(contentsRect());
  panel->raise();
  FFilled = true;
  return true;
}

}  // namespace vsk
