#pragma once
// Configuration panels: a settings window hands its drag frames (DragFrame.h) to one
// TConfigPanel, which shows each in a collapsible group box named after the frame's group name
// (made on first use, stacked from the top in creation order, frames inside ordered by their
// sort index), names it with the panel's base name and registers it in the program-wide frame
// list. That list is how a collector panel finds a stored frame by its base, group and value
// names. TDragFramePanel, the base of configuration and collector panels, owns the groups, the
// list of frames shown and the lookups. A group can be dragged as a whole onto a collector.
// GUI thread only.

#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/gui/BrightGroupBox.h"
#include "foundation/gui/ClientPanel.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/DragFrame.h"

namespace vsk {

class TConfigGroup;
class TDragFramePanel;

// The drag object of a dragged group. IsMain: the group's first frame is a main frame, so the
// group comes from a configuration panel (collectors take only such groups).
class TGroupDropObject : public TControlDragObject {
  Q_OBJECT
 public:
  TGroupDropObject(QWidget* control, int x, int y, QObject* addObject, bool isMain)
      : TControlDragObject(control, x, y, addObject), IsMain(isMain) {}
  TConfigGroup* Group() const;
  bool IsMain = false;
};

// Orders frames by their sort index.
struct TFrameComparer {
  bool operator()(const TDragFrame* left, const TDragFrame* right) const {
    return left->SortIdx() < right->SortIdx();
  }
};

// The frames registered by configuration panels, in registration order; a main frame leaves it
// when it is removed or destroyed.
const std::vector<TDragFrame*>& GlobalFrameList();
void RemoveFromGlobalList(TDragFrame* frame);

// A group box of a configuration or collector panel; its caption is the group's name.
class TConfigGroup : public TBrightGroupBox {
  Q_OBJECT
 public:
  explicit TConfigGroup(QWidget* parent = nullptr);
  ~TConfigGroup() override;

  // Puts the frame into the client panel, in the order of the sort index, and lays out.
  void AddEntry(TDragFrame* frame);
  void RemoveEntry(TDragFrame* frame);
  TDragFrame* Items(int32_t idx) const;
  int32_t NumItems() const { return static_cast<int32_t>(FItems.size()); }
  // Stacks the visible frames (hidden ones take no room and keep their place) and sizes the
  // box to them.
  void RecalcSize();

  TGroupDropObject* DragObject() const { return FDragObject.get(); }
  // The panel that made the group; null once that panel is gone.
  TDragFramePanel* Panel() const { return FPanel; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TDragFrame;
  friend class TDragFramePanel;
  friend class TConfigPanel;
  void StartDragEvent(const QPoint& screenPos);
  void EndDragEvent(const TDragEnd& end);
  // A frame destroyed while the group still showed it.
  void FrameGone(TDragFrame* frame);

  std::unique_ptr<TGroupDropObject> FDragObject;
  std::vector<TDragFrame*> FItems;
  TDragFramePanel* FPanel = nullptr;
  bool FDragPending = false;
  QPoint FPressPos;
};

class TDragFramePanel : public TClientPanel {
  Q_OBJECT
 public:
  explicit TDragFramePanel(QWidget* parent = nullptr);
  ~TDragFramePanel() override;

  // The first group with exactly this caption, or null.
  virtual TConfigGroup* GetGroupbyName(const QString& name) const;
  // A new group with this caption after the existing ones, in `parent` (the panel when null).
  virtual TConfigGroup* MakeNewGroup(const QString& name, QWidget* parent);
  // Places the frame in the group of its group name (made when missing) and lists it.
  virtual void InternAddDragFrame(TDragFrame* frame);

  // The first shown frame with exactly these names (as the frame reports them), or null.
  TDragFrame* FrameByGrpName(const QString& base, const QString& group, const QString& value) const;
  // The same over the global frame list: the frame registered first.
  static TDragFrame* GlobFrameByGrpName(const QString& base, const QString& group, const QString& value);
  // Renames the group and its frames; nothing when no group has the old name.
  void RenameGroup(const QString& oldName, const QString& newName);
  bool IsValidDragFrame(const TDragFrame* frame) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Null outside 0..Count − 1.
  TDragFrame* DragFrame(int32_t idx) const;
  const std::vector<TConfigGroup*>& Groups() const { return FGroups; }
  // Every group lays itself out, then the panel.
  void ForceResize();
  // New groups start collapsed; existing ones keep their state.
  bool CollapseInitially() const { return FCollapseInitially; }
  void SetCollapseInitially(bool value) { FCollapseInitially = value; }

 protected:
  friend class TConfigGroup;
  // Drops a frame that is being destroyed from the list of frames shown.
  virtual void FrameGone(TDragFrame* frame);

  bool FCollapseInitially = false;
  std::vector<TConfigGroup*> FGroups;
  std::vector<TDragFrame*> FItems;
};

class TConfigPanel : public TDragFramePanel {
  Q_OBJECT
 public:
  explicit TConfigPanel(QWidget* parent = nullptr);

  // Shows and registers a frame and gives it the panel's base name; a frame that some panel
  // has registered already is ignored.
  void AddDragFrame(TDragFrame* frame);
  // Unregisters the frame, frees its copies and the frame, and a group it leaves empty; nothing
  // for a frame the panel does not show.
  void RemoveDragFrame(TDragFrame* frame);
  // Hides the first group of that name.
  void HideGroup(const QString& name);
  void ForceRecalcSize();
  const QString& BaseName() const { return FBaseName; }
  // Renames the panel and every frame it shows.
  void SetBaseName(const QString& value);

 private:
  QString FBaseName;
};

}  // namespace vsk
