#pragma once
// Entries whose analysis channels fill named roles, one channel each: the colours of an RGB
// image, the two values of a calculated image, the parallel and perpendicular channels of an
// anisotropy view. Each role has a label and a box beside it; a channel dragged from the
// arranger onto a box takes that role, the clear button empties every role. The boxes name the
// arranger's channel of their role.

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "liveview/gui/PreLiveBase.h"

namespace vsk {

class TPreLiveRoles;

// The drop target of one role.
class TRoleBox : public QWidget {
  Q_OBJECT
 public:
  TRoleBox(TPreLiveRoles* Owner, int32_t Role, QWidget* Parent);
  int32_t Role() const { return FRole; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  TPreLiveRoles* FOwner;
  int32_t FRole;
};

struct TEntryRole {
  QString Label;     // beside the box
  QString DropText;  // shown in the box while a channel is dragged
};

class TPreLiveRoles : public TPreLiveBase {
  Q_OBJECT
 public:
  // Roles laid out top to bottom in Columns columns, each label LabelWidth pixels wide.
  TPreLiveRoles(QWidget* Owner, std::vector<TEntryRole> Roles, int32_t Columns = 1, int32_t LabelWidth = 52);
  std::string ClassName() const override { return "TPreLiveRoles"; }
  void SaveToSetting(TPreLiveBaseSetting& Sett) override;
  // Exactly as many stored channels as roles fill them; other lengths change nothing (see
  // AcceptsStored for more).
  void LoadFromSetting(const TPreLiveBaseSetting& Sett) override;
  void ClearButtonClick() override;

  // The analysis-channel index (0-based) of each role; -1 unassigned.
  std::vector<int32_t> Channels;
  int32_t NumRoles() const { return static_cast<int32_t>(FRoles.size()); }
  TRoleBox* RoleBox(int32_t Role) const { return FBoxes[static_cast<size_t>(Role)]; }
  QLabel* RoleLabel(int32_t Role) const { return FLabels[static_cast<size_t>(Role)]; }
  // A drop of AnalysisIdx on a role (outside the roles: nothing); only that box repaints.
  void DropOnRole(int32_t Role, int32_t AnalysisIdx);
  bool ValidAim() const { return FValidAim; }
  // What a box shows: the drop text while a channel is dragged, else the channel's name, or
  // "<unassigned>", or UnknownText for an index the arranger does not have.
  QString RoleText(int32_t Role) const;
  void DrawRoleBox(QPainter& Canvas, const TRoleBox& Box) const;

 protected:
  // How many leading roles a stored list of Count channels fills; 0: it is refused.
  virtual int32_t AcceptsStored(int32_t Count) const { return Count == NumRoles() ? Count : 0; }
  virtual QString UnknownText(int32_t AnalysisIdx) const;
  void DraggingStarted(TControlDragObject* Sender);
  void DraggingStopped(TControlDragObject* Sender);
  void RepaintBoxes();

 private:
  std::vector<TEntryRole> FRoles;
  std::vector<TRoleBox*> FBoxes;
  std::vector<QLabel*> FLabels;
  bool FValidAim = false;
};

}  // namespace vsk
