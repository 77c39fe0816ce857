#pragma once
// The vertical, scrollable list of overview entries beside the map: each entry draws itself into
// one cell; the list lays the cells out, scrolls, tracks the mouse, shows each entry's hint at
// once, keeps one entry selected, forwards clicks, double clicks and close-button hits, and lets
// an entry be dragged (onto the map) with its own picture.

#include <QScrollBar>
#include <QSize>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/gui/DragDrop.h"
#include "overview/gui/BaseEntry.h"

namespace vsk::overview {

// The drag of an entry; the attached object is the entry itself.
class TEntryDropObject : public TControlDragObject {
  Q_OBJECT
 public:
  TEntryDropObject(QWidget* control, int x, int y, QObject* addObject, TBaseEntry* entry)
      : TControlDragObject(control, x, y, addObject), FEntry(entry) {}
  TBaseEntry* Entry() const { return FEntry; }

 private:
  TBaseEntry* FEntry;
};

class TOverviewMenu : public QWidget {
  Q_OBJECT
 public:
  explicit TOverviewMenu(QWidget* Owner = nullptr);
  ~TOverviewMenu() override;

  // Index < 0 appends; answers the entry's index.
  int32_t AddEntry(int32_t Index, TBaseEntry* BE);
  void ClearList();
  void DeleteEntry(int32_t Idx);
  void DeleteEntry(TBaseEntry* AEntry);
  TBaseEntry* GetEntry(int32_t Idx) const;
  int32_t EntryCount() const { return static_cast<int32_t>(FEntryList.size()); }
  int32_t IndexOf(const TBaseEntry* AEntry) const;
  bool OwnsEntries() const { return FOwnsEntries; }
  void SetOwnsEntries(bool Value) { FOwnsEntries = Value; }
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  TBaseEntry* CurrentEntry() const { return FCurrentEntry; }
  void SetCurrentEntry(TBaseEntry* Value);
  bool BlockUpdate() const { return FBlockUpdate; }
  void SetBlockUpdate(bool Value);
  void UpdateList();
  void RedrawMain();
  TBaseEntry* EntryByPos(const QPoint& Point) const;
  virtual void CloseEvent(TBaseEntry* Entry);

  QScrollBar* ScrollBar() const { return FScrollBar; }
  QWidget* MainPB() const { return FMainPB; }
  QSize EntrySize() const { return FEntrySize; }
  TEntryDropObject* DragObject() const { return FDragObject.get(); }

  TEntryEvent OnDblClickEntry, OnItemClose, OnEntryChange;
  std::function<void(TOverviewMenu* Sender)> OnItemIndexChange;

  // Called from the paint box.
  void PaintMainPB(QPainter& Canvas);
  void PBMouseDown(Qt::MouseButton Button, const QPoint& P);
  void PBMouseMove(const QPoint& P, const QPoint& GlobalPos);
  void PBMouseUp(Qt::MouseButton Button);
  void PBMouseLeave();
  void PBDblClick();
  // The raw delta, 120 a notch; the wheel is not passed on.
  void PBWheel(QWheelEvent& Event);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void UpdateScrollBar();
  void ScrollIdxToView(int32_t Idx);
  void ClickEntry(TBaseEntry* Entry);
  void NeedRedrawEvent(TBaseEntry* Entry);
  void Unhook(TBaseEntry* Entry);
  void RemoveAt(int32_t Idx);
  void StartEntryDrag(const QPoint& P);

  QScrollBar* FScrollBar;
  QWidget* FMainPB;
  std::vector<TBaseEntry*> FEntryList;
  bool FOwnsEntries = true;
  QSize FEntrySize;
  QPoint FMousePos;
  bool FLeftDown = false;
  QPoint FMouseDownPos;
  bool FDblClicked = false;
  std::unique_ptr<TEntryDropObject> FDragObject;
  int32_t FItemIndex = -1;
  TBaseEntry* FCurrentEntry = nullptr;
  TBaseEntry* FEntryOver = nullptr;
  int32_t LastHintIdx = -1;
  bool FBlockUpdate = false;
};

}  // namespace vsk::overview
