#pragma once
// Drag frames: one labelled row for one setting, the building block of every settings window.
// The label area on the left shows the value name, a status light and, under the mouse, a drag
// handle; the value area on the right holds the control of the concrete class (NumericFrames.h,
// ChoiceFrames.h, TextFrames.h).
//
// A frame dragged out of its window and dropped on a collector panel (CollectorPanel.h) stays
// where it is as the main frame; the collector shows a linked copy of the same class. All classes
// keep main frame and copies in step by one mirror rule:
//  1. a getter of a shown value on a copy reads the main frame (when it has the copy's class);
//  2. a setter called from code sets the frame and every copy of its class; on a copy it sets
//     that copy alone unless the class says it goes to the main frame;
//  3. a user change on a copy goes to the main frame's setter when the main frame shows another
//     value, and is reported once, by the main frame;
//  4. a user change on a main frame reaches every copy that shows another value and is reported;
//  5. action events (a button press, an apply) of a copy are raised by the main frame.
// Owners therefore only deal with main frames: OnContentChange always has the main frame as
// sender. A frame also tells which game-pad element may operate it (GetInteractionType); the
// game-pad window calls Perform_dfitClick, Perform_dfitStep and Perform_dfitContinuum of the
// frame docked to a pad element, usually a copy.
//
// A class derived from a frame class overrides CreateEmpty so that collectors copy it as itself,
// and Assign when it has state of its own to copy. GUI thread only.

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/FrameRules.h"

namespace vsk {

class TConfigGroup;
class TDragFrame;

// An event of the kit: the sender is the main frame, a control or a timer, as each event says.
using TNotifyEvent = std::function<void(QObject* sender)>;

// The drag object of a dragged frame; drop targets take the frame from it.
class TFrameDropObject : public TControlDragObject {
  Q_OBJECT
 public:
  using TControlDragObject::TControlDragObject;
  TDragFrame* Frame() const;
};

// A Yes/No question centred on the parent's window; true for Yes.
bool ConfirmRemoval(QWidget* parent, const QString& question);

// The round status light of a frame's label area.
class TStatusLight : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusLight(QWidget* parent = nullptr);
  TColor Fill() const { return FColors.Fill; }
  TColor Outline() const { return FColors.Outline; }
  void SetColors(const TStatusLightColors& colors);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TStatusLightColors FColors;
};

class TDragFrame : public QWidget {
  Q_OBJECT
 public:
  // The designed size of a frame; concrete classes lay their controls out against the value
  // area of that size (ValueDesignWidth × FrameDesignHeight).
  static constexpr int FrameDesignWidth = 653;
  static constexpr int FrameDesignHeight = 38;
  static constexpr int LabelDesignWidth = 160;

  explicit TDragFrame(QWidget* parent = nullptr);
  // A copy leaves its main frame; a main frame leaves the global frame list and sets its copies
  // free (they act as main frames of their own from then on). Then OnDestroy.
  ~TDragFrame() override;

  // A new empty frame of this frame's own class with the given parent: collectors make their
  // copies this way.
  virtual TDragFrame* CreateEmpty(QWidget* parent) const;
  // Copies sort index, names, hint, visibility and enabled state of a frame; classes copy their
  // own state after this. Null is ignored.
  virtual void Assign(const TDragFrame* src);
  virtual TDragFrameInteractionType GetInteractionType() const { return dfitNone; }
  TDragFrameInteractionType InteractionType() const { return GetInteractionType(); }

  // Links `copy` to this main frame, unlinks it, or unlinks and frees every copy.
  virtual void AddChild(TDragFrame* copy);
  virtual void RemoveChild(TDragFrame* copy);
  virtual void RemoveAllChilds();

  // The game pad's operations; nothing here.
  virtual void Perform_dfitClick() {}
  virtual void Perform_dfitStep(int32_t /*delta*/) {}
  virtual void Perform_dfitContinuum(double /*position*/) {}

  // Identity: a copy answers with its main frame's names. Setting the base or value name
  // changes this frame only; setting the group name of a main frame renames the configuration
  // groups that show it and its copies.
  QString BaseName() const;
  void SetBaseName(const QString& value);
  QString GroupName() const;
  void SetGroupName(const QString& value);
  QString ValueName() const;
  void SetValueName(const QString& value);

  bool IsMain() const { return !FMainFrame; }
  TDragFrame* MainFrame() const { return FMainFrame; }
  bool HasChilds() const { return !FChilds.empty(); }
  // The linked copies in the order they were added.
  const std::vector<TDragFrame*>& Childs() const { return FChilds; }

  // Groups order their frames by it. Every new frame takes the next number of a count of all
  // frames created in the run; Assign copies it, so a copy sorts like its main frame.
  int32_t SortIdx() const { return FIdx; }
  void SetSortIdx(int32_t value) { FIdx = value; }

  // The frame's own visibility, passed between main frame and copies; the configuration group
  // that shows the frame lays itself out again.
  bool IsVisible() const;
  void SetIsVisible(bool value);
  // Whether the value area is usable; a disabled frame shows "not applicable" in its place.
  bool IsEnabled() const;
  void SetIsEnabled(bool value);

  // A copy with ForbidRemove cannot be removed by dragging it out of its collector.
  bool ForbidRemove() const { return FForbidRemove; }
  void SetForbidRemove(bool value) { FForbidRemove = value; }

  // Raised by the destructor with the frame as sender.
  const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent e) { FOnDestroy = std::move(e); }
  // The user changed the value; the sender is the main frame.
  const TNotifyEvent& OnContentChange() const { return FOnContentChange; }
  void SetOnContentChange(TNotifyEvent e) { FOnContentChange = std::move(e); }

  TDragFrameStatus Status() const { return FStatus; }
  // Lights the frame (and, on a main frame, every copy).
  void SetStatus(TDragFrameStatus value);

  // The drag in progress, null otherwise.
  TFrameDropObject* DragObject() const { return FDragObject.get(); }
  // The configuration group that shows the frame (directly or in its client panel), or null.
  TConfigGroup* OwningGroup() const;

  QWidget* LabelPanel() const { return FLabelPanel; }
  QWidget* ValuePanel() const { return FValuePanel; }
  QLabel* NameLabel() const { return FNameLabel; }
  QWidget* PnlDisabled() const { return FPnlDisabled; }
  QLabel* LblDisabled() const { return FLblDisabled; }
  QWidget* DragIconPanel() const { return FDragIconPanel; }
  QLabel* IconDragable() const { return FIconDragable; }
  TStatusLight* Shape1() const { return FShape1; }
  QTimer* HideDragableIconTimer() const { return FHideDragableIconTimer; }

 protected:
  // Reports a user change: on a copy through its main frame, on a main frame to
  // OnContentChange; nothing while FBlockEvents is set.
  void DoChangeEvent();
  // Step 3 of the mirror rule: hands a copy's user change to the main frame through `apply`
  // and reports it, once: a main frame whose setter reported the change itself is not
  // reported again.
  template <class F>
  void ReportThroughMain(F apply) {
    TDragFrame* main = FMainFrame;
    const uint64_t before = main->FReports;
    apply();
    if (main->FReports == before) DoChangeEvent();
  }
  // The main frame when it is of class T (a copy's getters read it), else null.
  template <class T>
  T* MainAs() const {
    return dynamic_cast<T*>(FMainFrame.data());
  }
  // Calls f for every copy of class T.
  template <class T, class F>
  void ForEachChild(F f) const {
    const std::vector<TDragFrame*> childs = FChilds;  // f may unlink copies
    for (TDragFrame* c : childs)
      if (auto* t = dynamic_cast<T*>(c)) f(t);
  }

  // The check box of a frame of class T that tells a toggle late, once every copy has
  // followed: the handling of a change of `box`, with `timer` as the delay of the report ...
  template <class T>
  void DeferredCheckClick(QCheckBox* T::*box, QTimer* timer) {
    const bool state = (static_cast<T*>(this)->*box)->isChecked();
    if (T* main = MainAs<T>()) {
      // The main frame's own handling brings the copies into step and starts its delay.
      if ((main->*box)->isChecked() != state) (main->*box)->setChecked(state);
      return;
    }
    ForEachChild<T>([box, state](T* c) {
      if ((c->*box)->isChecked() != state) c->template SetDeferredCheck<T>(box, state);
    });
    if (!FBlockEvents) timer->start();
  }
  // ... and its setter from code: this frame and every copy, without a report of their own.
  template <class T>
  void SetDeferredCheck(QCheckBox* T::*box, bool value) {
    const QScopedValueRollback block(FBlockEvents, true);
    QCheckBox* own = static_cast<T*>(this)->*box;
    if (own->isChecked() != value) own->setChecked(value);
    ForEachChild<T>([box, value](T* c) {
      if ((c->*box)->isChecked() != value) (c->*box)->setChecked(value);
    });
  }

  // Makes a control of the value area start drags like the label area. A control that acts on
  // the mouse itself (a radio button) passes the events on; any other is only a place to grab.
  void HookDragHandlers(QWidget* control, bool passEventsOn = false);
  // Places the controls of the value area; called whenever it changes size.
  virtual void LayoutValuePanel() {}
  // Lays out the label area (light, name); called whenever it changes size.
  void LabelPanelResize();

  bool eventFilter(QObject* watched, QEvent* event) override;

  // Raised while code sets the frame's controls: no change is reported then.
  bool FBlockEvents = false;

 private:
  void FrameMouseDown(QWidget* sender, QMouseEvent* event);
  void FrameMouseUp(QWidget* sender, QMouseEvent* event);
  void FrameMouseMove(QWidget* sender, QMouseEvent* event);
  void FrameMouseEnter(QWidget* sender);
  void FrameMouseLeave(QWidget* sender);
  void FrameStartDrag(const QPoint& screenPos);
  void FrameEndDrag(const TDragEnd& end);
  void HideDragableIconTimerTimer();

  QWidget* FLabelPanel;
  QWidget* FValuePanel;
  QLabel* FNameLabel;
  QWidget* FPnlDisabled;
  QLabel* FLblDisabled;
  QWidget* FDragIconPanel;
  QLabel* FIconDragable;
  QTimer* FHideDragableIconTimer;
  TStatusLight* FShape1;

  bool FMouseDown = false;
  QPoint MouseDownPos;
  int32_t FIdx;
  QString FBaseName;
  QString FGroupName;
  TNotifyEvent FOnDestroy;
  TNotifyEvent FOnContentChange;
  TDragFrameStatus FStatus = dfsNone;
  bool FForbidRemove = false;
  std::unique_ptr<TFrameDropObject> FDragObject;
  std::vector<TDragFrame*> FChilds;
  QPointer<TDragFrame> FMainFrame;
  // How many changes this frame has reported (ReportThroughMain counts on it).
  uint64_t FReports = 0;
  // The hooked controls (null once freed) and whether each passes its mouse events on.
  std::vector<std::pair<QPointer<QObject>, bool>> FHooked;
};

}  // namespace vsk
