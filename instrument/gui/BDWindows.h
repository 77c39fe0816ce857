#pragma once
// The windows of the block diagram: TBDMainFrm, the window class of the container windows and
// the device field dialogs; TBDDisplayFrame, the scrolled paint box a container's diagram is
// painted on (in a window of its own, beside a pane with the frames of all the container's
// fields, or in a panel of a caller); and ShowBlockDiagram, which the model calls to show a
// container's diagram. The frame hands its mouse events to the container (Container.h), which
// decides what they do. GUI thread only.

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <string>

#include "instrument/model/Container.h"

namespace vsk {

class TCollectorPanel;

// The font of a window named as the configuration names it: the height in pixels when
// negative, in points otherwise; the Windows fonts by their stand-in, Liberation Sans.
QFont WindowFont(const std::string& Name, int32_t Height);

class TBDMainFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TBDMainFrm(QWidget* parent = nullptr);
  // Called when the user closes the window.
  std::function<void()> OnClose;
  // Moves the window so that all of it lies on the screen nearest to `Point`.
  void MoveOntoScreenAt(const QPoint& Point);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// The paint box: shows the last picture of the diagram and hands the mouse to the container.
class TBDPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TBDPaintBox(QWidget* parent);
  TContainer* Container = nullptr;
  QImage Picture;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TBDDisplayFrame : public QWidget {
  Q_OBJECT
 public:
  TBDDisplayFrame(QWidget* parent, TContainer& Container);

  QScrollArea* BDScrollBox() const { return FScrollBox; }
  TBDPaintBox* BDPaintBox() const { return FPaintBox; }
  TContainer* Container() const { return FPaintBox->Container; }
  // The container goes: the frame no longer reaches it.
  void Detach();

  // The paint box as large as the scroll box's client area, or the diagram when that is larger.
  void OnResize();
  // Paints the container's diagram when the frame's parent is visible.
  void Paint();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QScrollArea* FScrollBox;
  TBDPaintBox* FPaintBox;
};

// A container's open diagram: the window (none in a caller's panel) and its frame. Freeing it
// closes the window.
class TBDDisplayLink : public TBDDisplay {
 public:
  TBDDisplayLink(TBDMainFrm* Form, TBDDisplayFrame* Frame) : FForm(Form), FFrame(Frame) {}
  ~TBDDisplayLink() override;
  void Paint() override;
  void SetCursor(TBDCursor Cursor) override;
  TBDMainFrm* BDForm() const { return FForm; }
  TBDDisplayFrame* BDFrame() const { return FFrame; }
  // The diagram of a window built ahead without it.
  void SetBDFrame(TBDDisplayFrame* Frame) { FFrame = Frame; }
  // The pane of the fields' frames in a window of its own.
  TCollectorPanel* FieldPane = nullptr;

 private:
  QPointer<TBDMainFrm> FForm;
  QPointer<TBDDisplayFrame> FFrame;
};

// Width of the pane of field frames beside a container's diagram.
inline constexpr int kBDFieldPaneWidth = 400;

// Shows the container's diagram in `Parent`, or in a window of its own when Parent is null; a
// window already open comes to the front.
void ShowBlockDiagram(TContainer& Container, QWidget* Parent);

}  // namespace vsk
