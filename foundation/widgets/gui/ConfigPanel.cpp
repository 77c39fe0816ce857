/*
 * Each frame pointer can sit in three lists at once: its group's, its panel's and the program-wide
 * one. Frames come in through AddDragFrame, InternAddDragFrame and AddEntry. They leave through
 * RemoveDragFrame or through their own destructor, which reports to the group and from there to
 * the panel. Whoever adds a way out has to clear all three lists. RecalcSize is the layout step
 * that follows a change to a group's frames, and a group drag runs from press and move into
 * RunDrag and may end with the group's frames deleted.
 */
#include "foundation/widgets/gui/ConfigPanel.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "foundation/gui/Align.h"

namespace vsk {

namespace {

// A plain static vector would be destroyed at exit, while a frame that outlives it still calls
// RemoveFromGlobalList from its destructor.
std::vector<TDragFrame*>& GlobalList() {
  static auto* list = new std::vector<TDragFrame*>;  // lives as long as the process
  return *list;
}

// The mouse must move this far along one axis before a group drag starts.
constexpr int kGroupDragThreshold = 2;
// The margin below each group box.
constexpr int kGroupSpacing = 3;

// Takes out every occurrence and does nothing when there is none, so removal paths may overlap:
// RemoveDragFrame unregisters a frame and the frame's destructor then tries again.
template <class T>
void Erase(std::vector<T*>& v, const T* item) {
  v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

// Asks the frame's getters, so a copy is matched by the names of its main frame and not by those
// it stores itself.
bool SameNames(const TDragFrame* f, const QString& base, const QString& group, const QString& value) {
  return f->BaseName() == base && f->GroupName() == group && f->ValueName() == value;
}

}  // namespace

TConfigGroup* TGroupDropObject::Group() const {
  return qobject_cast<TConfigGroup*>(Control());
}

const std::vector<TDragFrame*>& GlobalFrameList() {
  return GlobalList();
}

void RemoveFromGlobalList(TDragFrame* frame) {
  Erase(GlobalList(), frame);
}

TConfigGroup::TConfigGroup(QWidget* parent) : TBrightGroupBox(parent) {
  SetHasBrightBackground(true);
  SetIsCollapsible(true);
  SetBorderWidth(kGroupSpacing);
}

TConfigGroup::~TConfigGroup() = default;

void TConfigGroup::AddEntry(TDragFrame* frame) {
  if (!frame) return;
  // A frame added twice is listed once, but it is still reparented, sorted and laid out again.
  if (std::find(FItems.begin(), FItems.end(), frame) == FItems.end()) FItems.push_back(frame);
  // The alignment stays off until RecalcSize has moved the frame to its place; that method then
  // sets alTop.
  SetAlign(frame, alNone);
  // Read before setParent, because Qt hides a widget when its parent changes and the frame's own
  // state could no longer be told.
  const bool hidden = IsExplicitlyHidden(frame);
  frame->setParent(ClientPanel());
  frame->setVisible(!hidden);
  // Frames with equal sort indices keep the order in which they were added.
  std::stable_sort(FItems.begin(), FItems.end(), TFrameComparer());
  RecalcSize();
}

void TConfigGroup::RemoveEntry(TDragFrame* frame) {
  Erase(FItems, frame);
  RecalcSize();
}

// Called from the frame's destructor. FPanel is null once the panel has gone, and then only the
// group's own list is updated.
void TConfigGroup::FrameGone(TDragFrame* frame) {
  RemoveEntry(frame);
  if (FPanel) FPanel->FrameGone(frame);
}

TDragFrame* TConfigGroup::Items(int32_t idx) const {
  return idx >= 0 && idx < NumItems() ? FItems[idx] : nullptr;
}

// For visible frames 32 and 40 high with a hidden one between them, the tops are 0 and 32, s ends
// at 72 and the client panel becomes 78 high.
void TConfigGroup::RecalcSize() {
  // The frames are stacked from the top in list order: placed where they belong before they
  // are aligned, so the alignment keeps that order.
  int s = 0;
  for (TDragFrame* f : FItems)
    if (f->IsVisible()) {
      f->move(0, s);
      s += f->height();
    }
  for (TDragFrame* f : FItems)
    if (GetAlign(f) != alTop) SetAlign(f, alTop);
  AlignControls(ClientPanel());
  ClientPanel()->resize(ClientPanel()->width(), s + 6);
  // A collapsed box keeps its height; only its client panel takes the new size.
  if (!Collapsed()) resize(width(), TopClientArea() + 3 + s + 6 + BorderWidth() + 2);
  // The box may have grown or shrunk, so its neighbours have to move.
  if (QWidget* p = parentWidget()) AlignControls(p);
}

void TConfigGroup::mousePressEvent(QMouseEvent* event) {
  TBrightGroupBox::mousePressEvent(event);
  FDragPending = event->button() == Qt::LeftButton && !IsOverCollapser() && !FDragObject;
  FPressPos = event->globalPosition().toPoint();
}

void TConfigGroup::mouseMoveEvent(QMouseEvent* event) {
  TBrightGroupBox::mouseMoveEvent(event);
  if (!FDragPending || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint p = event->globalPosition().toPoint();
  // Either axis alone is enough: a move by (1, 1) starts nothing, one by (2, 0) starts the drag.
  if (std::abs(p.x() - FPressPos.x()) < kGroupDragThreshold &&
      std::abs(p.y() - FPressPos.y()) < kGroupDragThreshold)
    return;
  // Cleared before RunDrag, so further moves cannot start a second drag from the same press.
  FDragPending = false;
  // The group may be destroyed while the drag runs; its members are touched afterwards only if it
  // still exists.
  QPointer<TConfigGroup> self(this);
  StartDragEvent(p);
  const TDragEnd end = RunDrag(*FDragObject);
  if (self) EndDragEvent(end);
}

void TConfigGroup::mouseReleaseEvent(QMouseEvent* event) {
  FDragPending = false;
  TBrightGroupBox::mouseReleaseEvent(event);
}

void TConfigGroup::StartDragEvent(const QPoint& screenPos) {
  const QPoint hot = mapFromGlobal(screenPos);
  // The first frame stands for the whole group; an empty group does not count as main.
  const bool isMain = !FItems.empty() && FItems.front()->IsMain();
  FDragObject =
      TControlDragObject::CreateWithHotSpot<TGroupDropObject>(this, hot.x(), hot.y(), nullptr, isMain);
}

void TConfigGroup::EndDragEvent(const TDragEnd& end) {
  // Read first, since the reset frees the object that holds it.
  const bool isMain = FDragObject->IsMain;
  FDragObject.reset();
  // A group of main frames is never removed by dragging, and a drop on a target or back onto the
  // group itself changes nothing.
  if (end.HasTarget || isMain || rect().contains(mapFromGlobal(end.ScreenPos))) return;
  QPointer<TConfigGroup> self(this);
  const bool yes = ConfirmRemoval(this, QStringLiteral("Remove Group ") + Caption() +
                                            QStringLiteral(" and all it's values from the list? "));
  if (!self || !yes) return;
  // The collector drops each frame as it goes, and then this group once its handling is over.
  const std::vector<TDragFrame*> frames = FItems;
  // Works on a copy of the list, because each deleted frame erases itself from FItems through
  // FrameGone.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (TDragFrame* main = (*it)->MainFrame()) main->RemoveChild(*it);
    delete *it;
  }
}

TDragFramePanel::TDragFramePanel(QWidget* parent) : TClientPanel(parent) {}

TDragFramePanel::~TDragFramePanel() {
  // The groups and frames are freed after this panel's own part: they must not call it then.
  for (TConfigGroup* g : FGroups) g->FPanel = nullptr;
}

TConfigGroup* TDragFramePanel::GetGroupbyName(const QString& name) const {
  for (TConfigGroup* g : FGroups)
    if (g->Caption() == name) return g;
  return nullptr;
}

TConfigGroup* TDragFramePanel::MakeNewGroup(const QString& name, QWidget* parent) {
  auto* g = new TConfigGroup(parent ? parent : this);
  g->FPanel = this;
  g->SetCaption(name);
  // Placed after every existing group, so the alignment keeps the order of creation.
  g->move(0, static_cast<int>(FGroups.size()) * 10000);
  // The height of an empty box, the same sum that RecalcSize reaches with s = 0.
  g->resize(g->parentWidget()->width(), g->TopClientArea() + 3 + 6 + g->BorderWidth() + 2);
  if (FCollapseInitially) g->SetCollapsed(true);
  FGroups.push_back(g);
  SetAlign(g, alTop);
  g->show();
  return g;
}

// Does not look for the frame in FItems, so the caller must keep duplicates out, as AddDragFrame
// does with the global list.
void TDragFramePanel::InternAddDragFrame(TDragFrame* frame) {
  if (!frame) return;
  TConfigGroup* g = GetGroupbyName(frame->GroupName());
  if (!g) g = MakeNewGroup(frame->GroupName(), nullptr);
  g->AddEntry(frame);
  FItems.push_back(frame);
}

TDragFrame* TDragFramePanel::FrameByGrpName(const QString& base, const QString& group,
                                            const QString& value) const {
  for (TDragFrame* f : FItems)
    if (SameNames(f, base, group, value)) return f;
  return nullptr;
}

TDragFrame* TDragFramePanel::GlobFrameByGrpName(const QString& base, const QString& group,
                                                const QString& value) {
  for (TDragFrame* f : GlobalList())
    if (SameNames(f, base, group, value)) return f;
  return nullptr;
}

void TDragFramePanel::RenameGroup(const QString& oldName, const QString& newName) {
  TConfigGroup* g = GetGroupbyName(oldName);
  if (!g) return;
  g->SetCaption(newName);
  // A main frame passes the name on to its copies and their boxes; a copy only stores it.
  for (int32_t i = 0; i < g->NumItems(); ++i) g->Items(i)->SetGroupName(newName);
}

bool TDragFramePanel::IsValidDragFrame(const TDragFrame* frame) const {
  // Compares pointers and never reads through the argument.
  return std::find(FItems.begin(), FItems.end(), frame) != FItems.end();
}

TDragFrame* TDragFramePanel::DragFrame(int32_t idx) const {
  return idx >= 0 && idx < Count() ? FItems[idx] : nullptr;
}

void TDragFramePanel::ForceResize() {
  for (TConfigGroup* g : FGroups) g->RecalcSize();
  AlignControls(this);
  for (TConfigGroup* g : FGroups) g->update();
}

void TDragFramePanel::FrameGone(TDragFrame* frame) {
  Erase(FItems, frame);
}

TConfigPanel::TConfigPanel(QWidget* parent) : TDragFramePanel(parent) {}

void TConfigPanel::AddDragFrame(TDragFrame* frame) {
  if (!frame) return;
  std::vector<TDragFrame*>& global = GlobalList();
  if (std::find(global.begin(), global.end(), frame) != global.end()) return;
  InternAddDragFrame(frame);
  frame->SetBaseName(FBaseName);
  global.push_back(frame);
}

void TConfigPanel::RemoveDragFrame(TDragFrame* frame) {
  if (!IsValidDragFrame(frame)) return;
  TConfigGroup* g = GetGroupbyName(frame->GroupName());
  if (!g) return;
  RemoveFromGlobalList(frame);
  frame->RemoveAllChilds();
  // Without a parent the frame finds no owning group in its destructor, so FrameGone is not called
  // and both lists are cleared here by hand. It also keeps the frame from being freed as a child
  // of the group below, which would make the final delete a second one.
  frame->setParent(nullptr);
  Erase(FItems, frame);
  Erase(g->FItems, frame);
  if (g->FItems.empty()) {
    Erase(FGroups, g);
    g->setParent(nullptr);
    delete g;
  }
  delete frame;
}

void TConfigPanel::HideGroup(const QString& name) {
  if (TConfigGroup* g = GetGroupbyName(name)) g->hide();
}

void TConfigPanel::ForceRecalcSize() {
  for (TConfigGroup* g : FGroups) g->RecalcSize();
}

void TConfigPanel::SetBaseName(const QString& value) {
  FBaseName = value;
  for (TDragFrame* f : FItems) f->SetBaseName(value);
}

}  // namespace vsk
