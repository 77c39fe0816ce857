/*
 * Carries a drag object through Qt's drag and drop inside the program and shows where it may be
 * dropped. Execute wraps the object in mime data, and the panel gets it back from each event with
 * FromMimeData. On the start notification a panel covers itself with a faded picture of its
 * contents and paints its drop regions on it; the destructor of the drag object sends the stop
 * notification that removes the cover. The regions' handlers decide what is allowed and carry out
 * the drop.
 */
#include "foundation/gui/DragDrop.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"

namespace vsk {

namespace {

constexpr const char* kDragFormat = "application/x-veskaron-control-drag";

// The data of a drag inside the program: the drag object itself.
class TControlDragMimeData : public QMimeData {
 public:
  explicit TControlDragMimeData(TControlDragObject* source) : FSource(source) {
    setData(QString::fromLatin1(kDragFormat), QByteArray());
  }
  TControlDragObject* Source() const { return FSource; }

 private:
  // The guarded pointer turns null when the drag object is destroyed, so mime data that outlives
  // it yields no source.
  QPointer<TControlDragObject> FSource;
};

// The paint box of the drop holder: the panel paints it.
class TDropPaintBox : public QWidget {
 public:
  // The paint box is a grandchild of the panel it points to, so it is destroyed along with it.
  TDropPaintBox(QWidget* parent, TDropTargetPanel* panel) : QWidget(parent), FPanel(panel) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FPanel->PaintDropTarget(p);
  }

 private:
  TDropTargetPanel* FPanel;
};

TColor PanelBackground() {
  return IntermediateColor(clWhite, StyleColors().Panel, 0.1);
}

}  // namespace

TDragNotifications& DragNotifications() {
  static TDragNotifications notifications;
  return notifications;
}

TControlDragObject::TControlDragObject(QWidget* control, int x, int y, QObject* addObject)
    : FControl(control), FAddObject(addObject), FX(x), FY(y) {}

TControlDragObject::~TControlDragObject() {
  // Only the base part of the object still exists here, so a receiver can no longer cast the
  // sender to a derived drag type. StoppDragging ignores its argument.
  emit DragNotifications().Stopped(this);
}

QPixmap TControlDragObject::GetDragImages() {
  QImage bitmap;
  if (FControl) bitmap = FControl->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  if (bitmap.isNull()) bitmap = QImage(1, 1, QImage::Format_ARGB32);
  if (FOnDrawBitmap) FOnDrawBitmap(this, bitmap);
  // The loop below reads each line as 32-bit pixels, so the format is set again after the drawing
  // callback has had the image.
  bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  const QRgb transparent = ToQColor(StyleColors().Panel).rgb();
  for (int y = 0; y < bitmap.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
    // The panel colour serves as the transparent key, compared without alpha. Pixels inside the
    // control that happen to have that colour turn transparent too.
    for (int x = 0; x < bitmap.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
  }
  FDragImage = QPixmap::fromImage(bitmap);
  return FDragImage;
}

QMimeData* TControlDragObject::CreateMimeData() {
  return new TControlDragMimeData(this);
}

TControlDragObject* TControlDragObject::FromMimeData(const QMimeData* data) {
  // The class of the mime data identifies the program's own drags, so data from another process
  // gives null, as does a null pointer.
  const auto* ours = dynamic_cast<const TControlDragMimeData*>(data);
  return ours ? ours->Source() : nullptr;
}

Qt::DropAction TControlDragObject::Execute(Qt::DropActions actions) {
  QDrag drag(FControl ? static_cast<QObject*>(FControl.data()) : static_cast<QObject*>(this));
  drag.setMimeData(CreateMimeData());
  drag.setPixmap(GetDragImages());
  drag.setHotSpot(QPoint(FX, FY));
  // The call returns only when the drag has ended, so FCanceled is valid from here on; a drop that
  // no target accepted counts as canceled.
  const Qt::DropAction action = drag.exec(actions);
  FCanceled = action == Qt::IgnoreAction;
  return action;
}

namespace {
TDragRunner& DragRunner() {
  static TDragRunner runner;
  return runner;
}
}  // namespace

TDragEnd RunDrag(TControlDragObject& drag) {
  // An installed runner replaces the whole Qt drag and supplies the result itself.
  if (DragRunner()) return DragRunner()(drag);
  TDragEnd end;
  end.HasTarget = drag.Execute() != Qt::IgnoreAction;
  end.ScreenPos = QCursor::pos();
  return end;
}

TDragRunner SetDragRunner(TDragRunner runner) {
  // The previous runner is handed back so that the caller can reinstall it; setting an empty one
  // returns to the real drag.
  TDragRunner previous = std::move(DragRunner());
  DragRunner() = std::move(runner);
  return previous;
}

TDropRegion* TDropRegions::New() {
  // Each region has its own allocation, so the returned pointer stays valid when the list grows.
  FItems.push_back(std::make_unique<TDropRegion>());
  return FItems.back().get();
}

TDropTargetPanel::TDropTargetPanel(QWidget* parent) : QWidget(parent) {
  setAcceptDrops(true);
  setAutoFillBackground(false);
  FDropHolder = new QWidget(this);
  FDropHolder->setObjectName(QStringLiteral("DropHolder"));
  FDropHolder->hide();
  SetAlign(FDropHolder, alClient);
  FDropTarget = new TDropPaintBox(FDropHolder, this);
  FDropTarget->setObjectName(QStringLiteral("DropTarget"));
  SetAlign(FDropTarget, alClient);
  RegisterDragEvents(this, &TDropTargetPanel::StartedDragging, &TDropTargetPanel::StoppDragging);
}

TDropTargetPanel::~TDropTargetPanel() {
  UnRegisterDragEvents(this, &TDropTargetPanel::StartedDragging, &TDropTargetPanel::StoppDragging);
}

// The one-pixel inset keeps the dotted frame inside the target: in a target of 100 x 50, regions
// are cut to x 1 to 98 and y 1 to 48. Painting and hit tests share this rectangle, so a region cut
// to nothing is neither drawn nor hit.
QRect TDropTargetPanel::ClippedRect(const TDropRegion& region) const {
  return region.DropRect().intersected(FDropTarget->rect().adjusted(1, 1, -1, -1));
}

bool TDropTargetPanel::HorizontalLabel(const TDropRegion& region) const {
  return FForceHorizontalLabel || region.DropRect().width() > region.DropRect().height();
}

TDropRegion* TDropTargetPanel::RegionAt(const QPoint& p) const {
  TDropRegion* found = nullptr;
  // The search goes on after a hit, so where regions overlap the last one wins, which is also the
  // one painted on top.
  for (int32_t i = 0; i < FDropRegions.Count(); ++i)
    if (ClippedRect(*FDropRegions.Items(i)).contains(p)) found = FDropRegions.Items(i);
  return found;
}

QImage TDropTargetPanel::PanelPicture(TColor background) {
  QImage img(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  img.fill(ToQColor(background));
  // The holder is hidden so that the cover does not appear in its own picture. Its explicit hidden
  // state is saved because a child of an unshown panel is not visible even when it was never
  // hidden.
  const bool holderShown = !IsExplicitlyHidden(FDropHolder);
  FDropHolder->hide();
  render(&img);
  FDropHolder->setVisible(holderShown);
  return img;
}

void TDropTargetPanel::StartedDragging(TControlDragObject* sender) {
  if (!FAllowDrop || !(qobject_cast<TParDefDragObject*>(sender) || qobject_cast<TVMRDataDragObject*>(sender)))
    return;
  const bool holderShown = !IsExplicitlyHidden(FDropHolder);
  FDropHolder->hide();
  QImage faded = PanelPicture(StyleColors().Panel);
  {
    QPainter p(&faded);
    // The regions are blanked in the faded copy, so that after the blend their contents show only
    // weakly behind the labels.
    for (int32_t i = 0; i < FDropRegions.Count(); ++i)
      FillRect(p, FDropRegions.Items(i)->DropRect().intersected(rect()), StyleColors().Panel);
  }
  FBackBitmap = PanelPicture(PanelBackground());
  {
    QPainter p(&FBackBitmap);
    // The result is 80 % of the faded copy over 20 % of the normal picture: a channel of 200 in
    // the copy and 100 in the picture becomes 180.
    p.setOpacity(204.0 / 255.0);
    p.drawImage(0, 0, faded);
  }
  FDropHolder->setVisible(holderShown);
  FDropHolder->raise();
  FDropHolder->show();
  FDropTarget->update();
  emit OnStartedDragging(this);
}

void TDropTargetPanel::StoppDragging(TControlDragObject*) {
  FDropHolder->hide();
  emit OnStoppedDragging(this);
}

void TDropTargetPanel::PaintDropTarget(QPainter& p) {
  p.drawImage(0, 0, FBackBitmap);
  const TColor text = StyleColors().ButtonFont;
  for (int32_t i = 0; i < FDropRegions.Count(); ++i) {
    const TDropRegion& region = *FDropRegions.Items(i);
    const QRect r = ClippedRect(region);
    if (r.isEmpty()) continue;
    SetPen(p, text, 1, Qt::DotLine);
    p.setBrush(Qt::NoBrush);
    // Qt draws an outline one pixel beyond the width and height of the rectangle, hence the
    // reduction.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QFont f(QStringLiteral("Liberation Sans"));
    // A third of the shorter side, from the unclipped region: 60 x 30 gives 10 points, 300 x 200
    // gives 66 and is cut to 25. The lower bound matters because Qt rejects a point size of 0.
    f.setPointSize(
        std::clamp(std::min(region.DropRect().height() / 3, region.DropRect().width() / 3), 1, 25));
    p.setFont(f);
    SetPen(p, text, 1);
    const QFontMetrics fm(f);
    const int tw = fm.horizontalAdvance(region.Caption()), th = fm.height();
    const QPoint c = r.center();
    // For the turned label, text width and height swap roles. With the centre at (50, 100), a
    // width of 60 and a height of 20, it starts at (40, 130) and runs upwards.
    if (HorizontalLabel(region))
      TextOut(p, c.x() - tw / 2, c.y() - th / 2, region.Caption());
    else
      RotOut(p, c.x() - th / 2, c.y() + tw / 2, 90, region.Caption());
  }
}

void TDropTargetPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillRect(p, rect(), PanelBackground());
}

void TDropTargetPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The children are aligned first, so that the picture taken below shows them in their new
  // places.
  AlignControls(this);
  // Rendering a panel that is not shown sends its pending resize again: one picture is enough.
  if (FTakingPicture) return;
  FTakingPicture = true;
  FBackBitmap = PanelPicture(PanelBackground());
  FTakingPicture = false;
}

bool TDropTargetPanel::AllowsAt(const QPoint& p, TControlDragObject* source) {
  TDropRegion* region = RegionAt(p);
  // A point outside the regions, or a region without an OnAllow handler, refuses the drag.
  return region && region->OnAllow() && region->OnAllow()(this, source);
}

void TDropTargetPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting the entry keeps the move events coming; each of them decides by its position.
  if (TControlDragObject::FromMimeData(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TDropTargetPanel::dragMoveEvent(QDragMoveEvent* event) {
  TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
  if (source && AllowsAt(event->position().toPoint(), source))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TDropTargetPanel::dropEvent(QDropEvent* event) {
  TControlDragObject* source = TControlDragObject::FromMimeData(event->mimeData());
  if (!source) {
    event->ignore();
    return;
  }
  const QPoint p = event->position().toPoint();
  // Count is read again on each turn, which keeps the index in range when a handler removes
  // regions.
  for (int32_t i = 0; i < FDropRegions.Count(); ++i) {
    const TDropRegion* region = FDropRegions.Items(i);
    if (!ClippedRect(*region).contains(p) || !region->OnAccept()) continue;
    const TOnDroppy accept = region->OnAccept();  // a handler may change the regions
    accept(region->Target(), source);
  }
  event->acceptProposedAction();
}

}  // namespace vsk
