#pragma once
// The chooser of the live views of one scan kind of the customized mode: the palette of
// templates on the left, the ordered entries of the next measurement on the right. Templates are
// dragged onto the list (or added by their arrow), entries are reordered by dragging, renamed and
// removed. The list is kept as one settings object, "LiveTemplates", and rebuilt from it; the
// first count-rate entry carries the shared count-rate integration time.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/PreLiveBaseSetting.h"
#include "liveview/gui/PreLiveBase.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vsk {

class TLVChooser;

// The stored entry list: the attribute "valid" on the setting's own element, one "LiveTemplate"
// child per entry.
class TLVSetting : public TSettingsClass {
 public:
  void SaveToXML(pugi::xml_node node) override;
  // False (the list unchanged) without a node or while the own element is not "valid".
  bool LoadFromXML(pugi::xml_node node, bool bind) override;
  const char* ClassName() const override { return "TLVSetting"; }

  std::vector<std::unique_ptr<TPreLiveBaseSetting>> PreSettings;
};

using TSettingsGetDefault = std::function<void(TLVChooser* Sender, TLVSetting& Setting)>;

class TLVChooser : public QWidget {
  Q_OBJECT
 public:
  // Tag: 1 point, 2 line, 3 image; it is part of every entry's settings group.
  explicit TLVChooser(int32_t Tag, QWidget* Owner = nullptr);
  ~TLVChooser() override;
  int32_t Tag() const { return FTag; }

  // A new palette template of class T.
  template <class T>
  T* AddPreLiveTemplate(const std::string& LiveName, const std::string& LiveClass) {
    auto* t = new T(nullptr);
    AdoptTemplate(t, LiveName, LiveClass, [](QWidget* Owner) -> TPreLiveBase* { return new T(Owner); });
    return t;
  }
  // A new entry made from Source; its index in the list, -1 without a source.
  int32_t AddFromTemplate(TPreLiveBase* Source, const std::string& DefaultName);
  void RemovePreLiveView(TPreLiveBase* Entry);
  void RemoveAllPreLiveViews();
  TPreLiveBase* EntryByName(const std::string& Name) const;
  TPreLiveBase* GetTemplateByClassNames(const std::string& TemplateClass, const std::string& LiveClass) const;

  void InitConfig(const std::string& Group, std::vector<uint64_t>& Handles);
  // Rebuilds the list from the stored setting; with a user-setting element its values load too.
  void ReloadSettings(pugi::xml_node UserSetting = {});
  void StoreConfig();
  void ResetAll();
  void GetSettingsList(std::vector<uint64_t>& Handles) const;
  // After every change of the list: the integration-time edit, the heights and the series
  // traces' brightness beside FCS entries.
  void UpdateConfigGUI();
  // Moves Dropped before or after Target.
  void SortDropEvent(TPreLiveBase* Target, TPreLiveBase* Dropped, bool IsBefore);

  // Seconds; 0.1 without a count-rate entry.
  double CRMIntTime() const;
  const std::vector<TPreLiveBase*>& PreLiveViews() const { return FPreLiveViews; }
  const std::vector<TPreLiveBase*>& Templates() const { return FTemplates; }
  TDragIntEditFrame* IntCrmTime() const { return FIntCrmTime; }
  QScrollArea* FromBox() const { return FFromBox; }
  QScrollArea* ToBox() const { return FToBox; }
  QWidget* DropTarget() const { return FDropTarget; }
  TLVSetting* Setting() const { return FLVS; }

  TSettingsGetDefault OnSettingsGetDefault;
  std::function<void(TLVChooser* Sender)> OnAnalysesChange;
  // The questions and messages of the chooser: true for Yes (or OK). Tests answer them.
  std::function<bool(const QString& Text, bool Question)> AskUser;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  using TMaker = std::function<TPreLiveBase*(QWidget* Owner)>;
  void AdoptTemplate(TPreLiveBase* T, const std::string& LiveName, const std::string& LiveClass, TMaker Make);
  void OnAddAnalysisClick(TPreLiveBase* Sender);
  void OnRemoveAnalysisClick(TPreLiveBase* Sender);
  void DropCancel(TPreLiveBase* Sender);
  bool CheckNameEvent(TPreLiveBase* Sender, const std::string& NewName);
  bool DropAt(TPreLiveBase* Sender, QPoint Global);
  void DragState(TPreLiveBase* Sender, bool Dragging);
  bool HasFCSEntry() const;
  // Takes an entry off the list's panel, its frames and settings with it; freed later.
  void DetachEntry(TPreLiveBase* Entry);
  // Takes the integration-time edit out of the entry that holds it.
  void DropIntCrmTime(TPreLiveBase* Holder);
  void LayoutEntries();
  void AnalysesChanged();

  int32_t FTag;
  QScrollArea* FFromBox;
  QWidget* FFromPanel;
  QVBoxLayout* FFromLayout;
  QLabel* FLabel1;
  QScrollArea* FToBox;
  QWidget* FToPanel;
  QVBoxLayout* FToLayout;
  QWidget* FDropTarget;
  QImage* FBackBitmap;
  TLVSetting* FLVS = nullptr;  // owned by the settings store
  uint64_t SettLV = kNoSetting, SettCRM = kNoSetting;
  std::vector<TPreLiveBase*> FTemplates;
  std::vector<TMaker> FMakers;  // one per template
  QPointer<TDragIntEditFrame> FIntCrmTime;
  std::vector<TPreLiveBase*> FPreLiveViews;
};

}  // namespace vsk
