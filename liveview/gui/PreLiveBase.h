#pragma once
// The entries of a live-view chooser: as a template a frame shows its name and an arrow that
// adds it; as a chosen entry it also shows its analysis channels, a preview check box and its
// configuration frames, takes a new name, is reordered by dragging it onto another entry and is
// removed when dropped well away from where it was grabbed. The three shared intermediate
// classes add the channel drop target (four channels, or exactly one) and the decay entry's
// "Sum Channels" and "Fitting".

#include <QFrame>

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/SettingsManager.h"
#include "liveview/PreLiveBaseSetting.h"

class QLabel;
class QPushButton;
class QToolButton;
class QCheckBox;
class QWidget;

namespace vsk {

class TLiveViewBase;
class TConfigPanel;
class TDragFrame;
class TDragCheckFrame;
class TSettingsManager;
class TPreLiveBase;
class TControlDragObject;
class TExDetArranger;

using TNameCheckEvent = std::function<bool(TPreLiveBase* Sender, const std::string& NewName)>;
using TGetLiveView = std::function<TLiveViewBase*(TPreLiveBase* Sender)>;
using TOnSortDrop = std::function<void(TPreLiveBase* Target, TPreLiveBase* Dropped, bool IsBefore)>;
using TPreLiveEvent = std::function<void(TPreLiveBase* Sender)>;

// The settings store of the entries (the GUI settings); none: the entries register nothing.
void SetPreLiveSettings(TSettingsManager* Settings);
TSettingsManager* PreLiveSettings();
// The excitation and detection arranger whose analysis channels the drop targets name; the
// customized measurement frame sets it. Null without one (the targets then draw nothing).
void SetOnGetSetupArranger(std::function<TExDetArranger*()> Callback);
TExDetArranger* SetupArranger();

class TPreLiveBase : public QFrame {
  Q_OBJECT
  friend class TImageEntryChecks;

 public:
  explicit TPreLiveBase(QWidget* Owner = nullptr);
  ~TPreLiveBase() override;
  virtual std::string ClassName() const { return "TPreLiveBase"; }

  virtual void SetIsTemplate(bool Value);
  virtual void SetHints();
  virtual void SaveToSetting(TPreLiveBaseSetting& Sett);
  virtual void LoadFromSetting(const TPreLiveBaseSetting& Sett);
  virtual void CreateConfigFrames();
  virtual void DestroyConfigFrames();
  virtual void StoreSettings();
  virtual void ResetSettings();
  virtual void RestoreSettings();
  virtual void GetSettingsList(std::vector<uint64_t>& HandleList);
  virtual void ProcessChanges(TLiveViewBase* LV) { (void)LV; }
  virtual void SettingsToLiveView(TLiveViewBase* LV) { (void)LV; }
  virtual void ClearButtonClick() {}

  bool IsTemplate() const { return FIsTemplate; }
  const std::string& LiveClass() const { return FLiveClass; }
  void SetLiveClass(const std::string& Value);
  const std::string& LiveName() const { return FLiveName; }
  void SetLiveName(const std::string& Value);
  bool HasASCIIExport() const { return FHasASCIIExport; }
  void SetHasASCIIExport(bool Value);
  bool DoExportASCII() const;
  void SetDoExportASCII(bool Value);
  bool ForPreview() const;
  void SetForPreview(bool Value);
  void Assign(const TPreLiveBase& Src);
  TLiveViewBase* LiveView() { return OnGetLiveView ? OnGetLiveView(this) : nullptr; }
  void SetOptHeight();
  // Asks for a new name and renames the entry, its frame group and its settings group.
  void RenameButtonClick();
  // The settings group of the entry: "Custom" + the panel's tag + "_" + the name.
  std::string SettingsGroup() const;
  TConfigPanel* ConfigPanel() const { return FConfigPanel; }
  int32_t ChooserTag() const { return FChooserTag; }
  void SetChooserTag(int32_t Value) { FChooserTag = Value; }
  QLabel* NameLabel() const { return FNameLabel; }
  QToolButton* AddRemButton() const { return FAddRemButton; }
  QPushButton* RenameButton() const { return FRenameButton; }
  QCheckBox* ForPreviewAlso() const { return FForPreviewAlso; }
  QWidget* CfgPanel() const { return FCfgPanel; }
  const std::vector<TDragFrame*>& ConfigFrames() const { return FConfigFramesList; }

  TPreLiveEvent OnDropCancel;
  TNameCheckEvent OnCheckName;
  TGetLiveView OnGetLiveView;
  TOnSortDrop OnSortDrop;
  TPreLiveEvent OnRemoveFromAnalyses;
  TPreLiveEvent OnAddToAnalyses;
  // The entry (or template) is being dragged (true) or was let go (false).
  std::function<void(TPreLiveBase* Sender, bool Dragging)> OnDragState;
  // Let go after a drag over no other entry, at the global point; true when the owner took the
  // drop (then neither a sort nor a removal follows).
  std::function<bool(TPreLiveBase* Sender, QPoint Global)> OnDropAt;
  // Asks for the new name (an input box "Select new name", "Name: "); tests answer it.
  std::function<bool(std::string& Name)> AskNewName;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // Register a setting of the entry in its group and keep the handle.
  uint64_t RegisterBool(const std::string& Name, bool Default);
  uint64_t RegisterInteger(const std::string& Name, int64_t Default);
  uint64_t RegisterFloat(const std::string& Name, double Default);
  void AddConfigFrame(TDragFrame* Frame);
  // Takes a frame off the panel and the frame list; its setting stays registered.
  void RemoveConfigFrame(TDragFrame* Frame);
  TDragCheckFrame* NewCheckFrame(const QString& ValueName, const QString& Hint);

  QWidget* FBasePanel;
  QWidget* FShape1;
  QWidget* FHeadPanel;
  QLabel* FNameLabel;
  QPushButton* FRenameButton;
  QToolButton* FAddRemButton;
  QWidget* FCfgPanel;
  QLabel* FAnalysisChanLabel;
  QPushButton* FClearButton;
  QCheckBox* FForPreviewAlso;
  QWidget* FFrames;
  TConfigPanel* FConfigPanel;
  std::string FLiveClass;
  std::string FLiveName;
  bool FIsTemplate = true;
  bool FHasASCIIExport = false;
  TDragCheckFrame* FExportASCII = nullptr;
  uint64_t SettExportASCII = kNoSetting;
  std::vector<TDragFrame*> FConfigFramesList;
  std::vector<uint64_t> FSettHandles;
  int32_t FChooserTag = 0;

 private:
  bool FPressed = false;
  bool FDragging = false;
  QPoint FHotSpot;
};

// An entry with a drop target for analysis channels (at most MaxChannels, 4 by default).
class TPreLiveDetChan : public TPreLiveBase {
  Q_OBJECT
 public:
  explicit TPreLiveDetChan(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveDetChan"; }
  void SaveToSetting(TPreLiveBaseSetting& Sett) override;
  void LoadFromSetting(const TPreLiveBaseSetting& Sett) override;
  void ClearButtonClick() override;
  // Whether a dragged analysis channel would be taken, and taking it.
  bool AcceptsChannel() const;
  void DropChannel(int32_t AnalysisIdx);
  int32_t NumChannels() const { return static_cast<int32_t>(Channels.count()); }
  int32_t MaxChannels() const { return FMaxChannels; }
  void SetMaxChannels(int32_t Value) { FMaxChannels = Value; }
  // The channels of the set that the arranger knows, in ascending order.
  std::vector<int32_t> KnownChannels() const;
  // The drop box's text: the arranger's names of the known channels, one a line, else
  // "<unassigned>" or the one-based numbers of the set.
  QString ChannelText() const;
  // What the drop box says: ChannelText, or its invitation while a channel is dragged.
  QString DropText() const;
  // An analysis channel is being dragged somewhere in the program: the box invites the drop.
  bool ValidAim() const { return FValidAim; }
  QLabel* DropBox() const { return FPB; }

  std::bitset<256> Channels;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void DraggingStarted(TControlDragObject* Sender);
  void DraggingStopped(TControlDragObject* Sender);
  void ShowChannels();

  int32_t FMaxChannels = 4;
  QLabel* FPB;
  bool FValidAim = false;
};

class TPreLiveOneDetChan : public TPreLiveDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveOneDetChan(QWidget* Owner = nullptr) : TPreLiveDetChan(Owner) { FMaxChannels = 1; }
  std::string ClassName() const override { return "TPreLiveOneDetChan"; }
};

// The decay entry: "Auto export ASCII", "Sum Channels" and "Fitting".
class TPreLiveTCSPC : public TPreLiveDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveTCSPC(QWidget* Owner = nullptr) : TPreLiveDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveTCSPC"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  bool SumChannels() const;
  bool WithFitting() const;

 private:
  uint64_t SettSumChannels = kNoSetting, SettFitting = kNoSetting;
  TDragCheckFrame* FSumChannels = nullptr;
  TDragCheckFrame* FWithFitting = nullptr;
};

}  // namespace vsk
