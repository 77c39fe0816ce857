// The frame's own settings in the GUI settings store (collector layout, scan speed, image size
// and stop conditions) and the loading of a named user setting into the frame.
#include <QCheckBox>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidgetItem>

#include "app/UserSettings.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/startup/HardwareUnit.h"
#include "ui/measurement/gui/CustomSizeWin.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/optical/VirtualChannels.h"

#include <cmath>
#include <ctime>

namespace vsk {

namespace {

// A stop condition: its box, its edit and their settings.
struct TStopCondition {
  QCheckBox* Box;
  TParamEdit* Edit;
  uint64_t UseHandle;
  uint64_t ValueHandle;
  double Default;
  bool Rounded;
};

// Now as the store's date-time number (days since 30 Dec 1899, local time).
double NowAsDateTime() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (static_cast<double>(t) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

}  // namespace

void TMeasBaseFrame::InitFrameSettings(TUserSettingsCategories Category) {
  TSettingsManager* store = GUISettings();
  if (store == nullptr) return;
  const std::string group = ClassName();
  THandleList& list = FSettingsList[Category];
  if (Category == uscGUISetting) {
    SettDropArea = list.AddHandle(store->RegisterString(group, "DropArea", ""));
  } else if (Category == uscMeasurement) {
    SettSpeedBar = list.AddHandle(store->RegisterInteger(group, "SpeedBar", 0));
    SettDefSize = list.AddHandle(store->RegisterInteger(group, "NumPix", 256));
    SettCustomSize = list.AddHandle(store->RegisterBool(group, "PixCustom", false));
    SettSizeRatio = list.AddHandle(store->RegisterInteger(group, "PixRatio", 0));
    SettUseFrameLimit = list.AddHandle(store->RegisterBool(group, "UseFrameLimit", false));
    SettFrameLimit = list.AddHandle(store->RegisterInteger(group, "FrameLimit", 5));
    SettUseTimeLimit = list.AddHandle(store->RegisterBool(group, "UseTimeLimit", false));
    SettTimeLimit = list.AddHandle(store->RegisterFloat(group, "TimeLimit", 5));
    SettUsePhotonLimit = list.AddHandle(store->RegisterBool(group, "UsePhotonLimit", false));
    SettPhotonLimit = list.AddHandle(store->RegisterInteger(group, "PhotonLimit", 1000));
    SettUsePhotonLimitP = list.AddHandle(store->RegisterBool(group, "UsePhotonLimitPoint", false));
    SettPhotonLimitP = list.AddHandle(store->RegisterFloat(group, "PhotonLimitPoint", 1));
    SettUseTimeLimitP = list.AddHandle(store->RegisterBool(group, "UseTimeLimitP", false));
    SettTimeLimitP = list.AddHandle(store->RegisterFloat(group, "TimeLimitP", 5));
  }
}

namespace {

// In the order the reload sets them.
std::vector<TStopCondition> StopConditions(TMeasBaseFrame& F, uint64_t UseFrame, uint64_t Frame,
                                           uint64_t UseTime, uint64_t Time, uint64_t UsePhoton,
                                           uint64_t Photon, uint64_t UseTimeP, uint64_t TimeP,
                                           uint64_t UsePhotonP, uint64_t PhotonP) {
  return {{F.UseFrameLimit, F.FrameLimitEdit, UseFrame, Frame, 5, true},
          {F.UseTimeLimit, F.TimeLimitEdit, UseTime, Time, 5, false},
          {F.UsePhotonLimit, F.PhotonsLimitEdit, UsePhoton, Photon, 1000, true},
          {F.UseTimeLimitP, F.TimeLimitEditP, UseTimeP, TimeP, 5, false},
          {F.UsePhotonLimitP, F.PhotonsLimitEditP, UsePhotonP, PhotonP, 1, false}};
}

// Sets a box and lets its handler (the edit's visibility) run even when the state stays.
void SetBox(QCheckBox* Box, bool On) {
  if (Box == nullptr) return;
  Box->setChecked(On);
  emit Box->toggled(On);
}

}  // namespace

void TMeasBaseFrame::StoreFrameSettings(TUserSettingsCategories Category) {
  TSettingsManager* store = GUISettings();
  if (store == nullptr || FBare) return;
  if (Category == uscGUISetting) {
    if (CollectorPanel != nullptr)
      store->SetString(SettDropArea, CollectorPanel->SaveCfgAsString().toStdString());
    return;
  }
  if (Category != uscMeasurement) return;
  if (ImgGUIHdr != nullptr) store->SetInteger(SettSpeedBar, ImgGUIHdr->BarPosition());
  store->SetInteger(SettDefSize, static_cast<int32_t>(GetImageSizeSettings() & 0xFFFFFFFFu));
  store->SetBool(SettCustomSize, SizeCustomButton != nullptr && SizeCustomButton->isChecked());
  store->SetInteger(SettSizeRatio, CustomSizeWin().ChooseAspect()->currentIndex());
  for (const TStopCondition& c : StopConditions(
           *this, SettUseFrameLimit, SettFrameLimit, SettUseTimeLimit, SettTimeLimit, SettUsePhotonLimit,
           SettPhotonLimit, SettUseTimeLimitP, SettTimeLimitP, SettUsePhotonLimitP, SettPhotonLimitP)) {
    if (c.Box != nullptr) store->SetBool(c.UseHandle, c.Box->isChecked());
    if (c.Edit == nullptr) continue;
    if (c.Rounded)
      store->SetInteger(c.ValueHandle, std::llround(c.Edit->Value()));
    else
      store->SetFloat(c.ValueHandle, c.Edit->Value());
  }
}

void TMeasBaseFrame::ReloadFrameSettings(TUserSettingsCategories Category) {
  TSettingsManager* store = GUISettings();
  if (store == nullptr || FBare) return;
  if (Category == uscGUISetting) {
    if (CollectorPanel != nullptr)
      CollectorPanel->LoadCfgFromString(QString::fromStdString(store->GetString(SettDropArea, "")));
    return;
  }
  if (Category != uscMeasurement) return;
  if (ImgGUIHdr != nullptr)
    ImgGUIHdr->SetBarPosition(static_cast<int32_t>(store->GetInteger(SettSpeedBar, 0)));
  SpeedBarChange(nullptr);
  QComboBox* aspect = CustomSizeWin().ChooseAspect();
  const int64_t ratio = store->GetInteger(SettSizeRatio, 0);
  if (ratio >= 0 && ratio < aspect->count()) aspect->setCurrentIndex(static_cast<int>(ratio));
  const int64_t pixels = store->GetInteger(SettDefSize, 256);
  if (store->GetBool(SettCustomSize, false)) {
    if (SizeCustomButton != nullptr) SizeCustomButton->setChecked(true);
    if (pixels > 0 && pixels <= 4096) CustomSizeWin().SetPixX(static_cast<int32_t>(pixels));
  } else {
    for (QToolButton* b : {Size64, Size128, Size256, Size512, Size1024})
      if (b != nullptr && b->property("Tag").toInt() == pixels) {
        b->setChecked(true);
        SizeButtonClick(b);
      }
  }
  for (const TStopCondition& c : StopConditions(
           *this, SettUseFrameLimit, SettFrameLimit, SettUseTimeLimit, SettTimeLimit, SettUsePhotonLimit,
           SettPhotonLimit, SettUseTimeLimitP, SettTimeLimitP, SettUsePhotonLimitP, SettPhotonLimitP)) {
    SetBox(c.Box, store->GetBool(c.UseHandle, false));
    if (c.Edit != nullptr) c.Edit->SetValue(store->GetFloat(c.ValueHandle, c.Default));
  }
}

void TMeasBaseFrame::ResetFrameSettings(TUserSettingsCategories Category) {
  if (FBare) return;
  if (Category == uscGUISetting) {
    if (CollectorPanel != nullptr) CollectorPanel->LoadCfgFromString({});
    return;
  }
  if (Category != uscMeasurement) return;
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetBarPosition(0);
  SpeedBarChange(nullptr);
  if (Size256 != nullptr) {
    Size256->setChecked(true);
    SizeButtonClick(Size256);
  }
  for (const TStopCondition& c : StopConditions(*this, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)) {
    SetBox(c.Box, false);
    if (c.Edit != nullptr) c.Edit->SetValue(c.Default);
  }
}

bool TMeasBaseFrame::LoadUserSettings(TUserSetting* Setting) {
  if (Setting == nullptr || ResetUserSettings == nullptr || !ResetUserSettings->isEnabled()) return false;
  if (IsMeasurementRunning()) {
    PromptMessage(mtInformation, "Measurement is running. Abort.", this);
    return false;
  }
  if (TGUIDTimeSetting* times = UserSettings().LastUsedTimes())
    times->SetDateTime(Setting->GUID(), NowAsDateTime());
  pugi::xml_node settings = Setting->GetSettingsNode();
  if (!settings) return false;
  for (pugi::xml_node e = settings.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element) continue;
    const std::string name = e.name();
    if (name == "Chromophores") {
      ChromophoreFromXML(e);
      continue;
    }
    if (name == "DeviceStatus") {
      // Device fields from a file are not written until they can be checked against the
      // automation model's limits.
      LogWarn(GUILogSource(), "User setting \"" + Setting->Name + "\": device status not loaded");
      continue;
    }
    for (TUserSettingsCategories c : {uscOnlineAnalyses, uscGUISetting, uscMeasurement, uscControlPad}) {
      if (name != UserSettingsCategoryElement[c]) continue;
      StoreConfig(c);
      if (TSettingsManager* store = GUISettings()) store->LoadFromXML(e);
      ReloadSettings(c, e);
    }
  }
  return true;
}

}  // namespace vsk

namespace vsk {

TUserSetting* TMeasBaseFrame::SettingOfItem(const QTreeWidgetItem* Item) const {
  if (Item == nullptr) return nullptr;
  auto* setting = reinterpret_cast<TUserSetting*>(Item->data(0, Qt::UserRole).value<quintptr>());
  // The list may be older than the store: only a setting the store still holds is handed out.
  for (const std::unique_ptr<TUserSetting>& s : UserSettings().Settings())
    if (s.get() == setting) return setting;
  return nullptr;
}

void TMeasBaseFrame::RedoSettingsList() {
  if (SettingsView == nullptr) return;
  std::vector<TUserSetting*> settings;
  UserSettings().GetUserSettingList(ClassName(), settings);
  const TGUIDTimeSetting* times = UserSettings().LastUsedTimes();
  std::vector<TUserSettingKey> keys;
  for (TUserSetting* s : settings)
    keys.push_back({s->Name, s->CreationTime, times != nullptr ? times->GetDateTime(s->GUID()) : 0.0});
  SettingsView->setUpdatesEnabled(false);
  SettingsView->clear();
  for (size_t i : UserSettingOrder(FSettingsSort, keys)) {
    TUserSetting* s = settings[i];
    auto* item = new QTreeWidgetItem(SettingsView, QStringList{QString::fromStdString(s->Name)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(s)));
    if (!s->Icon.isNull())
      item->setIcon(0, QIcon(QPixmap::fromImage(s->Icon.scaled(SettingsView->iconSize()))));
    item->setToolTip(0, QString::fromStdString(UserSettingInfoTip(s->Name, s->Comment)));
  }
  SettingsView->setUpdatesEnabled(true);
}

void TMeasBaseFrame::SortByClick(TUserSettingSort Sort) {
  FSettingsSort = Sort;
  RedoSettingsList();
}

void TMeasBaseFrame::SettingsViewDblClick(QTreeWidgetItem* Item) {
  if (ResetUserSettings == nullptr || !ResetUserSettings->isEnabled()) return;
  TUserSetting* setting = SettingOfItem(Item);
  if (setting == nullptr) return;
  LogInfo(GUILogSource(), "User selected Setting to load " + setting->Name);
  LoadUserSettings(setting);
  RedoSettingsList();
}

}  // namespace vsk

namespace vsk {

void TMeasBaseFrame::ResetUserSettingsClick(QObject* Sender) {
  (void)Sender;
  LogInfo(GUILogSource(), "Reset settings in " + ClassName());
  SetSelectedChromophores({});
  VCS().Clear();
  if (SetupArranger != nullptr) {
    SetupArranger->SetNumAnalysisChannels(0);
    for (int32_t i = 0; i < SetupArranger->NumDetectors(); ++i)
      SetupArranger->Detectors(i).SetEmissionFluorophore(0);
    SetupArranger->update();
  }
  for (TUserSettingsCategories c : {uscMeasurement, uscGUISetting, uscOnlineAnalyses, uscControlPad})
    ResetSettings(c);
}

}  // namespace vsk
