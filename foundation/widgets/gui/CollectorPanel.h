#pragma once
// The collector panel: a panel the user fills by dropping frames or whole groups from any
// configuration panel on it. It shows linked copies (DragFrame.h), grouped as in their home
// window, and writes its content as a layout string (foundation/widgets/LayoutString.h) that rebuilds it
// later. While a drag it would take runs anywhere in the program, it shows a dimmed picture of
// its content with the hint "Drop here to add". Windows that fill a collector from code
// (AddChildFrame) switch dropping off; one-frame collectors derive from it and restrict the
// interaction types they take. GUI thread only.

#include <QImage>
#include <QScrollArea>
#include <QTimer>

#include <cstdint>

#include "foundation/widgets/gui/ConfigPanel.h"

namespace vsk {

class TCollectorPanel : public TDragFramePanel {
  Q_OBJECT
 public:
  explicit TCollectorPanel(QWidget* parent = nullptr);
  ~TCollectorPanel() override;

  // Adds a copy of the frame's main frame (of the frame itself when it is one); the copy may be
  // dragged out and removed only while dropping is allowed.
  TDragFrame* AddChildFrame(TDragFrame* mainFrame);
  // "base\group\value" of each copy in the order added, joined by "§".
  QString SaveCfgAsString() const;
  // Replaces every copy by copies of the registered frames the string names; entries that do
  // not parse, name no registered frame or repeat a shown one are skipped.
  void LoadCfgFromString(const QString& config);

  bool AllowDrop() const { return FAllowDrop; }
  // Also makes every copy shown removable by dragging (or not).
  void SetAllowDrop(bool value);
  // Whether frames of that kind may be dropped here; every kind here.
  virtual bool AcceptInteractionType(TDragFrameInteractionType type) const;

  // The panel is the sender of all three.
  void SetOnStartedDragging(TNotifyEvent e) { FOnStartedDragging = std::move(e); }
  void SetOnStoppedDragging(TNotifyEvent e) { FOnStoppedDragging = std::move(e); }
  // A drag over the panel that it would take.
  void SetOnAccept(TNotifyEvent e) { FOnAccept = std::move(e); }

  // The drop area shown during a drag, and the scroll box of the groups.
  QWidget* DropTarget() const { return FDropTarget; }
  QScrollArea* MainTarget() const { return FMainTarget; }
  // The widget in the scroll box that holds the groups.
  QWidget* GroupHost() const { return FMainTarget->widget(); }
  const QImage& BackBitmap() const { return FBackBitmap; }
  // The point size of the drop hint: a third of the panel's height, 25 at most.
  int DropHintFontSize() const;

  // The drag notifications of the program: the start of a drag the panel would take shows the
  // drop area, the end of any drag the content again.
  void StartedDragging(TControlDragObject* sender);
  void StoppDragging(TControlDragObject* sender);

  // What the drop area does; its drag and drop events call these.
  void DropTargetPaint(QPainter& p);
  virtual bool DropTargetDragOver(TControlDragObject* source);
  virtual void DropTargetDragDrop(TControlDragObject* source);

 protected:
  // A copy of main frame `main` in the group of its name.
  TDragFrame* AddCopy(TDragFrame* main);
  // Whether a shown copy has the main frame of `frame` (or `frame` itself) as main frame.
  bool HoldsCopyOf(const TDragFrame* frame) const;
  void FrameDeleted(QObject* sender);
  void MouseWheelEvent(QWheelEvent* event);
  void OnResizeTimer();

  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* FDropTarget;
  QScrollArea* FMainTarget;
  QTimer* FResizeTime;
  QImage FBackBitmap;
  TNotifyEvent FOnStartedDragging;
  TNotifyEvent FOnStoppedDragging;
  TNotifyEvent FOnAccept;
  bool FAllowDrop = true;
  bool FDestroying = false;
};

}  // namespace vsk
