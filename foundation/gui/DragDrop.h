#pragma once
// Dragging parameters, parameter frames, regions of interest and stored data objects onto
// plots, live views and collector panels. A drag object carries the item with a picture of the
// dragged control; every start and end of such a drag is announced process-wide; and a drop
// target panel, while a suitable drag is under way, fades its content and shows labelled drop
// regions, each deciding itself whether it takes the drop and what the drop does.
//
// A drag runs as: auto d = TControlDragObject::CreateWithHotSpot<TParDefDragObject>(control, x,
// y, item); d->Execute(); — the announcement of its end comes when the object is destroyed.

#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

class TControlDragObject;

// The announcements of drags; receivers connect through RegisterDragEvents.
class TDragNotifications : public QObject {
  Q_OBJECT
 signals:
  void Started(TControlDragObject* sender);
  void Stopped(TControlDragObject* sender);
};
// The process-wide announcer (created on first use, freed with the application).
TDragNotifications& DragNotifications();

// Connects the receiver's two methods to the announcements; a method already connected stays
// connected once. The connections end with the receiver.
template <class R>
void RegisterDragEvents(R* receiver, void (R::*onStarted)(TControlDragObject*),
                        void (R::*onStopped)(TControlDragObject*)) {
  if (onStarted)
    QObject::connect(&DragNotifications(), &TDragNotifications::Started, receiver, onStarted,
                     Qt::UniqueConnection);
  if (onStopped)
    QObject::connect(&DragNotifications(), &TDragNotifications::Stopped, receiver, onStopped,
                     Qt::UniqueConnection);
}
template <class R>
void UnRegisterDragEvents(R* receiver, void (R::*onStarted)(TControlDragObject*),
                          void (R::*onStopped)(TControlDragObject*)) {
  if (onStarted) QObject::disconnect(&DragNotifications(), &TDragNotifications::Started, receiver, onStarted);
  if (onStopped) QObject::disconnect(&DragNotifications(), &TDragNotifications::Stopped, receiver, onStopped);
}

// Draws over the picture of the dragged control.
using TDrawBitmapEvent = std::function<void(TControlDragObject* sender, QImage& bitmap)>;

class TControlDragObject : public QObject {
  Q_OBJECT
 public:
  // Use CreateWithHotSpot, which announces the drag once the object is complete.
  TControlDragObject(QWidget* control, int x, int y, QObject* addObject);
  // Announces the end of the drag.
  ~TControlDragObject() override;

  // The drag object of class T for the control, with the hot spot (x, y) inside it; every
  // drag-start receiver learns of it before this returns.
  template <class T = TControlDragObject, class... Args>
  static std::unique_ptr<T> CreateWithHotSpot(QWidget* control, int x, int y, QObject* addObject,
                                              Args&&... args) {
    auto d = std::make_unique<T>(control, x, y, addObject, std::forward<Args>(args)...);
    emit DragNotifications().Started(d.get());
    return d;
  }

  QWidget* Control() const { return FControl; }
  // The item carried with the drag; not owned.
  QObject* AddObject() const { return FAddObject; }
  int32_t X() const { return FX; }
  int32_t Y() const { return FY; }
  bool Canceled() const { return FCanceled; }
  void SetCanceled(bool value) { FCanceled = value; }
  const TDrawBitmapEvent& OnDrawBitmap() const { return FOnDrawBitmap; }
  void SetOnDrawBitmap(TDrawBitmapEvent e) { FOnDrawBitmap = std::move(e); }

  // The picture shown under the cursor: the control painted at its size, drawn over by
  // OnDrawBitmap, with the panel colour transparent; made again on every call.
  QPixmap GetDragImages();
  const QPixmap& DragImage() const { return FDragImage; }
  // The data a drop target finds this object in.
  QMimeData* CreateMimeData();
  // The drag object a drop target was handed; null for any other data (files, texts).
  static TControlDragObject* FromMimeData(const QMimeData* data);

  // Runs the drag with Qt's drag and drop; Canceled when nothing took the drop.
  Qt::DropAction Execute(Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction);

 private:
  QPointer<QWidget> FControl;
  QPointer<QObject> FAddObject;
  QPixmap FDragImage;
  int32_t FX, FY;
  TDrawBitmapEvent FOnDrawBitmap;
  bool FCanceled = false;
};

// How a drag that a control started ended: whether a drop target took it, and the screen point
// where it was let go.
struct TDragEnd {
  bool HasTarget = false;
  QPoint ScreenPos;
};
// Runs a drag that a control started and tells how it ended.
using TDragRunner = std::function<TDragEnd(TControlDragObject& drag)>;
// Qt's drag and drop (TControlDragObject::Execute) and the cursor position at its end, unless
// another runner was set. Tests set one that drops on a control of their choice (the offscreen
// platform ends every Qt drag at once).
TDragEnd RunDrag(TControlDragObject& drag);
// Replaces the runner; an empty one restores Qt's drag and drop. Returns the previous runner.
TDragRunner SetDragRunner(TDragRunner runner);

enum TParDefDragType : uint8_t { pddtParam, pddtFrame, pddtROI };

class TParDefDragObject : public TControlDragObject {
  Q_OBJECT
 public:
  TParDefDragObject(QWidget* control, int x, int y, QObject* addObject, TParDefDragType type = pddtParam)
      : TControlDragObject(control, x, y, addObject), FParDefDragType(type) {}
  TParDefDragType ParDefDragType() const { return FParDefDragType; }
  void SetParDefDragType(TParDefDragType t) { FParDefDragType = t; }

 private:
  TParDefDragType FParDefDragType;
};

// A drag of a stored data object.
class TVMRDataDragObject : public TControlDragObject {
  Q_OBJECT
 public:
  using TControlDragObject::TControlDragObject;
};

// Asked while dragging over (may the source drop here?) and called on a drop.
using TOnDroppy = std::function<bool(QObject* sender, TControlDragObject* source)>;

class TDropRegion {
 public:
  QRect DropRect() const { return FDropRect; }
  void SetDropRect(const QRect& r) { FDropRect = r; }
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& c) { FCaption = c; }
  const TOnDroppy& OnAllow() const { return FOnAllow; }
  void SetOnAllow(TOnDroppy f) { FOnAllow = std::move(f); }
  const TOnDroppy& OnAccept() const { return FOnAccept; }
  void SetOnAccept(TOnDroppy f) { FOnAccept = std::move(f); }
  // Passed as the sender of OnAccept; not owned.
  QObject* Target() const { return FTarget; }
  void SetTarget(QObject* t) { FTarget = t; }

 private:
  TOnDroppy FOnAccept;
  QRect FDropRect;  // in the panel's coordinates
  TOnDroppy FOnAllow;
  QString FCaption;
  QPointer<QObject> FTarget;
};

class TDropRegions {
 public:
  // A new region, appended.
  TDropRegion* New();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TDropRegion* Items(int32_t i) const { return i >= 0 && i < Count() ? FItems[i].get() : nullptr; }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TDropRegion>> FItems;
};

class TDropTargetPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TDropTargetPanel(QWidget* parent = nullptr);
  ~TDropTargetPanel() override;

  bool AllowDrop() const { return FAllowDrop; }
  void SetAllowDrop(bool value) { FAllowDrop = value; }
  TDropRegions& DropRegions() { return FDropRegions; }
  bool ForceHorizontalLabel() const { return FForceHorizontalLabel; }
  void SetForceHorizontalLabel(bool value) { FForceHorizontalLabel = value; }

  QWidget* DropHolder() const { return FDropHolder; }
  QWidget* DropTarget() const { return FDropTarget; }
  const QImage& BackBitmap() const { return FBackBitmap; }
  // The region's rectangle as it is shown and hit: clipped to the panel less one pixel.
  QRect ClippedRect(const TDropRegion& region) const;
  // Whether a region's caption is written horizontally.
  bool HorizontalLabel(const TDropRegion& region) const;
  // The region that decides a drag over the point: the last one containing it; null when none.
  TDropRegion* RegionAt(const QPoint& p) const;

  // The drag notifications: a parameter or data-object drag shows the faded picture and the
  // regions; the end of any drag hides them.
  virtual void StartedDragging(TControlDragObject* sender);
  virtual void StoppDragging(TControlDragObject* sender);

  // Paints the drop target: the faded picture, and each region framed with its caption.
  void PaintDropTarget(QPainter& p);

 signals:
  void OnStartedDragging(QObject* sender);
  void OnStoppedDragging(QObject* sender);
  // Kept for users of the panel; the panel's own drops do not raise it.
  void OnAccept(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The panel as it looks without the drop holder.
  QImage PanelPicture(TColor background);
  bool AllowsAt(const QPoint& p, TControlDragObject* source);

  QWidget* FDropTarget;
  QWidget* FDropHolder;
  QImage FBackBitmap;
  bool FTakingPicture = false;  // rendering a hidden panel resizes it again
  bool FAllowDrop = true;
  TDropRegions FDropRegions;
  bool FForceHorizontalLabel = false;
};

}  // namespace vsk
