// The frame's own settings in the GUI settings store (collector layout, scan speed, image size
// and stop conditions) and the loading of a named user setting into the frame.
#include <QCheckBox>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidgetItem>

#include "foundation/Logging.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/UserSettings.h"
#include "ui/measurement/gui/CustomSizeWin.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/optical/VirtualChannels.h"

#include <cmath>
#include <ctime>

namespace vsk {

namespace {

// A stop condition: its box, its edit and their settings.
struct TStopCondition {
  // Box and Edit may each be null when a frame lacks the widget, so the loops over the conditions
  // test them before use.
  QCheckBox* Box;
  TParamEdit* Edit;
  // Store handles of the on/off state and of the limit. The reset passes 0 for both because it
  // works on the widgets alone.
  uint64_t UseHandle;
  uint64_t ValueHandle;
  // Put into the edit on a reset and used as the fallback when the store is read, so it has to
  // agree with the default registered in InitFrameSettings.
  double Default;
  // True for the frame limit and for PhotonLimit, which are registered as integers and so must be
  // written with SetInteger; the other limits are floats.
  bool Rounded;
};

// Now as the store's date-time number (days since 30 Dec 1899, local time).
double NowAsDateTime() {
  // 25569 is the day number of 1 Jan 1970 in this count, and tm_gmtoff is the local offset from
  // UTC in seconds, daylight saving included. For t = 43200 at an offset of 3600 the result is
  // 46800 / 86400 + 25569 = 25569.5417, which is 13:00 local time on 1 Jan 1970.
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (static_cast<double>(t) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

}  // namespace

// Registers the settings of one category and keeps their handles twice: in the Sett members, which
// storing and reloading use, and in FSettingsList, from which GetSettingsList feeds the XML
// export. It has to run before those methods touch the category. Only the two categories named
// below register anything here.
void TMeasBaseFrame::InitFrameSettings(TUserSettingsCategories Category) {
  TSettingsManager* store = GUISettings();
  if (store == nullptr) return;
  // The class name is the group, so frames of different classes keep separate values under the
  // same keys.
  const std::string group = ClassName();
  THandleList& list = FSettingsList[Category];
  if (Category == uscGUISetting) {
    SettDropArea = list.AddHandle(store->RegisterString(group, "DropArea", ""));
  } else if (Category == uscMeasurement) {
    SettSpeedBar = list.AddHandle(store->RegisterInteger(group, "SpeedBar", 0));
    SettDefSize = list.AddHandle(store->RegisterInteger(group, "NumPix", 256));
    SettCustomSize = list.AddHandle(store->RegisterBool(group, "PixCustom", false));
    SettSizeRatio = list.AddHandle(store->RegisterInteger(group, "PixRatio", 0));
    // The type of each limit must match its Rounded flag in StopConditions, and its default must
    // match the Default there: 5, 5, 1000, 1 and 5 in the order of these lines.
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
  // All ten handles have the same type, so the compiler does not notice a swapped pair. Mind that
  // the time limit with the P suffix comes before the photon limit with that suffix here, while
  // InitFrameSettings registers them the other way round.
  return {{F.UseFrameLimit, F.FrameLimitEdit, UseFrame, Frame, 5, true},
          {F.UseTimeLimit, F.TimeLimitEdit, UseTime, Time, 5, false},
          {F.UsePhotonLimit, F.PhotonsLimitEdit, UsePhoton, Photon, 1000, true},
          {F.UseTimeLimitP, F.TimeLimitEditP, UseTimeP, TimeP, 5, false},
          {F.UsePhotonLimitP, F.PhotonsLimitEditP, UsePhotonP, PhotonP, 1, false}};
}

// Sets a box and lets its handler (the edit's visibility) run even when the state stays.
void SetBox(QCheckBox* Box, bool On) {
  // QCheckBox emits toggled by itself only when the state changes, hence the explicit emit. When
  // the state does change, the handler runs twice, so it must bear being repeated with the same
  // value.
  if (Box == nullptr) return;
  Box->setChecked(On);
  emit Box->toggled(On);
}

}  // namespace

// Copies the state of the widgets into the store, the opposite direction of ReloadFrameSettings.
// Nothing is written without a store or when FBare is set, and a widget that is missing leaves its
// stored value as it was.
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
  // Only the low 32 bits of the size settings are kept as the pixel count: 0x0000010000000200 is
  // stored as 0x200, that is 512.
  store->SetInteger(SettDefSize, static_cast<int32_t>(GetImageSizeSettings() & 0xFFFFFFFFu));
  store->SetBool(SettCustomSize, SizeCustomButton != nullptr && SizeCustomButton->isChecked());
  // What is stored is the position in the aspect list, not the ratio itself, so reordering the
  // list changes the meaning of values already saved.
  store->SetInteger(SettSizeRatio, CustomSizeWin().ChooseAspect()->currentIndex());
  for (const TStopCondition& c : StopConditions(
           *this, SettUseFrameLimit, SettFrameLimit, SettUseTimeLimit, SettTimeLimit, SettUsePhotonLimit,
           SettPhotonLimit, SettUseTimeLimitP, SettTimeLimitP, SettUsePhotonLimitP, SettPhotonLimitP)) {
    if (c.Box != nullptr) store->SetBool(c.UseHandle, c.Box->isChecked());
    if (c.Edit == nullptr) continue;
    // llround rounds halves away from zero, so 4.6 is stored as 5 and 2.5 as 3.
    if (c.Rounded)
      store->SetInteger(c.ValueHandle, std::llround(c.Edit->Value()));
    else
      store->SetFloat(c.ValueHandle, c.Edit->Value());
  }
}

// Brings the store's values into the widgets and runs their handlers, so that everything depending
// on them follows. The fallbacks given to the getters repeat the registered defaults.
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
  // Called by hand so that the speed is applied even if the bar did not move or there is no image
  // header.
  SpeedBarChange(nullptr);
  QComboBox* aspect = CustomSizeWin().ChooseAspect();
  const int64_t ratio = store->GetInteger(SettSizeRatio, 0);
  // A saved index may not fit the present list. With four entries 0 to 3 are taken, while -1 or 4
  // leaves the current choice alone.
  if (ratio >= 0 && ratio < aspect->count()) aspect->setCurrentIndex(static_cast<int>(ratio));
  const int64_t pixels = store->GetInteger(SettDefSize, 256);
  // NumPix serves both cases: with PixCustom set it is the free width, otherwise it must equal the
  // Tag of one of the size buttons.
  if (store->GetBool(SettCustomSize, false)) {
    if (SizeCustomButton != nullptr) SizeCustomButton->setChecked(true);
    // The glow button laid over a tool button has a down state of its own, which setChecked on the
    // tool button is not relied on to change. GetPlastered may answer null.
    if (TGlowButton* glow = GetPlastered(SizeCustomButton)) glow->SetDown(true);
    // Widths outside 1 to 4096 are ignored and the window keeps the one it has.
    if (pixels > 0 && pixels <= 4096) CustomSizeWin().SetPixX(static_cast<int32_t>(pixels));
  } else {
    // A count that belongs to no button, such as 300, changes nothing and the former size stays
    // selected.
    for (QToolButton* b : {Size64, Size128, Size256, Size512, Size1024})
      if (b != nullptr && b->property("Tag").toInt() == pixels) {
        b->setChecked(true);
        if (TGlowButton* glow = GetPlastered(b)) glow->SetDown(true);
        // setChecked does not emit clicked, so the click handler has to be called for the new size
        // to take effect.
        SizeButtonClick(b);
      }
  }
  for (const TStopCondition& c : StopConditions(
           *this, SettUseFrameLimit, SettFrameLimit, SettUseTimeLimit, SettTimeLimit, SettUsePhotonLimit,
           SettPhotonLimit, SettUseTimeLimitP, SettTimeLimitP, SettUsePhotonLimitP, SettPhotonLimitP)) {
    SetBox(c.Box, store->GetBool(c.UseHandle, false));
    // Integer limits are read through GetFloat as well, because the edit takes a floating value in
    // either case.
    if (c.Edit != nullptr) c.Edit->SetValue(store->GetFloat(c.ValueHandle, c.Default));
  }
}

// Sets the widgets to their defaults without writing to the store itself; a later
// StoreFrameSettings carries the values over. For that reason it needs no store, unlike storing
// and reloading.
void TMeasBaseFrame::ResetFrameSettings(TUserSettingsCategories Category) {
  if (FBare) return;
  if (Category == uscGUISetting) {
    if (CollectorPanel != nullptr) CollectorPanel->LoadCfgFromString({});
    return;
  }
  if (Category != uscMeasurement) return;
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetBarPosition(0);
  SpeedBarChange(nullptr);
  // 256 is also the registered default of NumPix, so a reset and a first start agree.
  if (Size256 != nullptr) {
    Size256->setChecked(true);
    if (TGlowButton* glow = GetPlastered(Size256)) glow->SetDown(true);
    SizeButtonClick(Size256);
  }
  // The handles are zero because the loop reads nothing but Box, Edit and Default.
  for (const TStopCondition& c : StopConditions(*this, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)) {
    SetBox(c.Box, false);
    if (c.Edit != nullptr) c.Edit->SetValue(c.Default);
  }
}

// Applies a named setting element by element. False means that nothing was applied: no setting,
// the reset button missing or disabled, a measurement running, or no settings node. True says only
// that the elements were gone through; the result of LoadDeviceStatus is not passed on.
bool TMeasBaseFrame::LoadUserSettings(TUserSetting* Setting) {
  if (Setting == nullptr || ResetUserSettings == nullptr || !ResetUserSettings->isEnabled()) return false;
  if (IsMeasurementRunning()) {
    PromptMessage(mtInformation, "Measurement is running. Abort.", this);
    return false;
  }
  // The time of use is noted here so that the list rebuilt after a double click can already sort
  // by it.
  if (TGUIDTimeSetting* times = UserSettings().LastUsedTimes())
    times->SetDateTime(Setting->GUID(), NowAsDateTime());
  pugi::xml_node settings = Setting->GetSettingsNode();
  if (!settings) return false;
  for (pugi::xml_node e = settings.first_child(); e; e = e.next_sibling()) {
    // Skips comments and text between the elements.
    if (e.type() != pugi::node_element) continue;
    const std::string name = e.name();
    if (name == "Chromophores") {
      ChromophoreFromXML(e);
      continue;
    }
    if (name == "DeviceStatus") {
      LoadDeviceStatus(e);
      continue;
    }
    for (TUserSettingsCategories c : {uscOnlineAnalyses, uscGUISetting, uscMeasurement, uscControlPad}) {
      if (name != UserSettingsCategoryElement[c]) continue;
      // The order counts. StoreConfig first brings the frame's present state into the store, then
      // the element is laid over it, and then the frame is refreshed from the result. If
      // StoreConfig came after the load, the old widget values would replace the loaded ones.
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
  // The number is the address that RedoSettingsList put into the item. Until it is found in the
  // store it is only compared and not dereferenced, because the setting may already be deleted.
  auto* setting = reinterpret_cast<TUserSetting*>(Item->data(0, Qt::UserRole).value<quintptr>());
  // The list may be older than the store: only a setting the store still holds is handed out.
  for (const std::unique_ptr<TUserSetting>& s : UserSettings().Settings())
    if (s.get() == setting) return setting;
  return nullptr;
}

// Rebuilds the list from the store for this frame's class. Every item is deleted on the way, so a
// QTreeWidgetItem pointer taken earlier must not be used after this call.
void TMeasBaseFrame::RedoSettingsList() {
  if (SettingsView == nullptr) return;
  std::vector<TUserSetting*> settings;
  UserSettings().GetUserSettingList(ClassName(), settings);
  const TGUIDTimeSetting* times = UserSettings().LastUsedTimes();
  // keys[i] describes settings[i]. UserSettingOrder answers with indices, which are valid for both
  // lists only while they stay parallel.
  std::vector<TUserSettingKey> keys;
  for (TUserSetting* s : settings)
    keys.push_back({s->Name, s->CreationTime, times != nullptr ? times->GetDateTime(s->GUID()) : 0.0});
  // Stops repainting while the list is emptied and filled; it must be switched on again at the end
  // or the view stays frozen.
  SettingsView->setUpdatesEnabled(false);
  SettingsView->clear();
  for (size_t i : UserSettingOrder(FSettingsSort, keys)) {
    TUserSetting* s = settings[i];
    auto* item = new QTreeWidgetItem(SettingsView, QStringList{QString::fromStdString(s->Name)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(s)));
    // scaled ignores the aspect ratio by default, so a 64 by 32 picture is squeezed to 32 by 32
    // when that is the icon size.
    if (!s->Icon.isNull())
      item->setIcon(0, QIcon(QPixmap::fromImage(s->Icon.scaled(SettingsView->iconSize()))));
    item->setToolTip(0, QString::fromStdString(UserSettingInfoTip(s->Name, s->Comment)));
  }
  SettingsView->setUpdatesEnabled(true);
}

void TMeasBaseFrame::SortByClick(TUserSettingSort Sort) {
  // The order is kept in the member, so later rebuilds of the list use it too.
  FSettingsSort = Sort;
  RedoSettingsList();
}

void TMeasBaseFrame::SettingsViewDblClick(QTreeWidgetItem* Item) {
  // The same condition as in LoadUserSettings, tested earlier so that no selection is logged while
  // loading is barred.
  if (ResetUserSettings == nullptr || !ResetUserSettings->isEnabled()) return;
  TUserSetting* setting = SettingOfItem(Item);
  if (setting == nullptr) return;
  LogInfo(GUILogSource(), "User selected Setting to load " + setting->Name);
  LoadUserSettings(setting);
  // Loading changes the time of last use, which can move the setting within the list. Item is
  // invalid from here on.
  RedoSettingsList();
}

}  // namespace vsk

namespace vsk {

void TMeasBaseFrame::ResetUserSettingsClick(QObject* Sender) {
  (void)Sender;
  LogInfo(GUILogSource(), "Reset settings in " + ClassName());
  // Chromophores and virtual channels are not among the categories of the loop below and are
  // therefore cleared by hand.
  SetSelectedChromophores({});
  VCS().Clear();
  if (SetupArranger != nullptr) {
    SetupArranger->SetNumAnalysisChannels(0);
    // Takes the emission fluorophore from each detector, then repaints the arranger once after the
    // loop rather than per detector.
    for (int32_t i = 0; i < SetupArranger->NumDetectors(); ++i)
      SetupArranger->Detectors(i).SetEmissionFluorophore(0);
    SetupArranger->update();
  }
  // The same four categories that LoadUserSettings passes through the store; uscDeviceStatus is
  // not among them.
  for (TUserSettingsCategories c : {uscMeasurement, uscGUISetting, uscOnlineAnalyses, uscControlPad})
    ResetSettings(c);
}

}  // namespace vsk

namespace vsk {

// The dialogs are plugged in from outside. Each hook is tested before it is called: saving and the
// list then only log a warning, and without AskForPass protected settings refuse.
TUserSettingsDialogHooks UserSettingsDialogHooks;

namespace {

// The elements of a user setting's category under its settings element, made when missing.
pugi::xml_node CategoryElement(pugi::xml_node Settings, TUserSettingsCategories Category) {
  const char* name = UserSettingsCategoryElement[Category];
  // Looks before appending, since append_child would add a second element of the same name and
  // later lookups by name would find only the first.
  pugi::xml_node e = Settings.child(name);
  return e ? e : Settings.append_child(name);
}

// The password of a protected setting; without a prompt a protected setting stays closed.
bool PasswordPassed(TUserSetting* Setting) {
  if (!Setting->GetHasPassword()) return true;
  return UserSettingsDialogHooks.AskForPass && UserSettingsDialogHooks.AskForPass(Setting);
}

}  // namespace

// Asks for name and contents, collects the checked categories as XML in a new setting, and hands
// that setting to the store, asking again if the name is taken.
void TMeasBaseFrame::SaveUserSettingsClick(QObject* Sender) {
  (void)Sender;
  if (!UserSettingsDialogHooks.Save) {
    LogWarn(GUILogSource(), "Save user settings not available");
    return;
  }
  TUserSettingsSaveRequest request;
  UserSettings().GetUserSettingList(ClassName(), request.OldNames);
  // Every category starts checked; the dialog gets the request by reference and may clear some.
  request.Checked.fill(true);
  if (!UserSettingsDialogHooks.Save(request)) {
    RedoSettingsList();
    return;
  }
  // The setting belongs to this pointer until SaveUserSetting takes it over.
  std::unique_ptr<TUserSetting> setting = TUserSettingsStore::NewUserSetting(request.Name, ClassName());
  setting->MeasGUIName = MeasGUIName();
  setting->Comment = request.Comment;
  setting->Icon = request.Icon;
  LogInfo(GUILogSource(), "Save user settings as " + request.Name);
  pugi::xml_node settings = setting->GetSettingsNode();
  if (!settings) return;
  TSettingsManager* store = GUISettings();
  for (TUserSettingsCategories c :
       {uscOnlineAnalyses, uscMeasurement, uscGUISetting, uscChromophore, uscDeviceStatus, uscControlPad}) {
    if (!request.Checked[c]) continue;
    pugi::xml_node e = CategoryElement(settings, c);
    if (c == uscChromophore) {
      ChromophoreToXML(e);
    } else if (c == uscDeviceStatus) {
      // Without an instrument the element has already been made and stays empty.
      if (DVAI() != nullptr) DVAI()->SaveAutomationValues(e);
    } else {
      // As on loading, the store must first receive the current state; otherwise SaveToXML would
      // write what was stored last.
      StoreConfig(c);
      // A fresh list for each category, because GetSettingsList appends and would otherwise carry
      // handles into the next element.
      THandleList handles;
      GetSettingsList(c, handles);
      if (store != nullptr) store->SaveToXML(handles, e);
    }
  }
  // Copied because SaveUserSetting receives the pointer itself and may empty it, while the
  // question below still needs the name.
  const std::string name = setting->Name;
  // A refusal that leaves the setting in our hands is taken as a name already in use, and the same
  // object is then offered again with overwriting allowed.
  if (!UserSettings().SaveUserSetting(setting, false) && setting) {
    TPromptRequest ask;
    ask.Type = mtWarning;
    ask.Text = QString::fromStdString("There is already a Setting with the name \"" + name + "\" Overwrite?");
    ask.Buttons = mbYes | mbNo;
    if (Prompt(ask) == ModalResultOf(mbYes)) {
      const bool saved = UserSettings().SaveUserSetting(setting, true);
      PromptMessage(mtInformation, saved ? "Successfully saved" : "Not Saved!", this);
    }
  }
  RedoSettingsList();
}

void TMeasBaseFrame::GetSettingsList(TUserSettingsCategories Category, THandleList& List) const {
  // Adds to List without clearing it, so that callers can gather several sources.
  const THandleList& own = FSettingsList[Category];
  List.insert(List.end(), own.begin(), own.end());
}

void TMeasBaseFrame::DeleteUserSettingMenuClick(QObject* Sender) {
  (void)Sender;
  if (SettingsView == nullptr) return;
  TUserSetting* setting = SettingOfItem(SettingsView->currentItem());
  if (setting == nullptr) return;
  TPromptRequest ask;
  ask.Type = mtConfirmation;
  ask.Text = QString::fromStdString("Delete setting \"" + setting->Name + "\"?");
  ask.Buttons = mbYes | mbNo;
  // No is the default, so pressing Enter by accident deletes nothing.
  ask.DefaultButton = mbNo;
  // The password is asked for only after a Yes.
  if (Prompt(ask) != ModalResultOf(mbYes) || !PasswordPassed(setting)) return;
  // The item goes before the setting it points to, so the tree holds no address of a freed
  // setting.
  delete SettingsView->takeTopLevelItem(SettingsView->indexOfTopLevelItem(SettingsView->currentItem()));
  UserSettings().DeleteUserSetting(setting);
  RedoSettingsList();
}

void TMeasBaseFrame::Protect1Click(QObject* Sender) {
  (void)Sender;
  if (SettingsView == nullptr) return;
  TUserSetting* setting = SettingOfItem(SettingsView->currentItem());
  // An existing password has to be passed before a new one can be set.
  if (setting == nullptr || !PasswordPassed(setting) || !UserSettingsDialogHooks.SetPass) return;
  std::string password;
  if (!UserSettingsDialogHooks.SetPass(password)) return;
  std::string error;
  if (!setting->SetPassword(password, &error)) {
    PromptMessage(mtError, QString::fromStdString("Not Saved!\r\n" + error), this);
    return;
  }
  // The password reaches the file only through this save. A failure here is logged without a
  // message to the user.
  if (!setting->SaveSettings(setting->FileName(), &error))
    LogError(GUILogSource(), "Protect " + setting->Name + ": " + error);
}

void TMeasBaseFrame::SettingsListMenuClick(QObject* Sender) {
  (void)Sender;
  if (UserSettingsDialogHooks.ShowList)
    UserSettingsDialogHooks.ShowList(*this);
  else
    LogWarn(GUILogSource(), "Settings list not available");
}

// Builds a filtered copy of the element and gives only that copy to the instrument. Skipped fields
// do not make the result false; that happens when there is no instrument or when it refuses the
// copy.
bool TMeasBaseFrame::LoadDeviceStatus(pugi::xml_node Element) {
  TDVAI* dvai = DVAI();
  if (dvai == nullptr) {
    LogWarn(GUILogSource(), "Device status not loaded: no instrument");
    return false;
  }
  // Only fields the instrument's automation model knows, that are writable, and whose stored
  // value is of their type and inside their limits reach the instrument; each write is logged.
  pugi::xml_document checked;
  pugi::xml_node base = checked.append_child("DeviceStatus");
  const pugi::xml_node values = Element.child("DVAutomationValues");
  pugi::xml_node out = base.append_child("DVAutomationValues");
  for (const pugi::xml_attribute a : values.attributes()) out.append_attribute(a.name()).set_value(a.value());
  int32_t accepted = 0;
  for (pugi::xml_node device = values.child("Device"); device; device = device.next_sibling("Device")) {
    const std::string dev = device.attribute("DBDeviceName").value();
    // Stays null until a field of this device is accepted, so a device whose fields are all
    // skipped does not appear in the copy.
    pugi::xml_node outDevice;
    for (pugi::xml_node field = device.child("Field"); field; field = field.next_sibling("Field")) {
      const std::string name = field.attribute("DBFieldName").value();
      const std::string value = field.attribute("Value").value();
      TDVDCFieldEntry* entry = GDVDCDeviceList.GetFieldByName(dev, name);
      TAutomationField* target = entry != nullptr ? entry->AutomationField() : nullptr;
      // The test on the attribute itself tells a missing Value from an empty one, as value() gives
      // an empty text for both.
      if (target == nullptr || target->IsReadOnly() || !field.attribute("Value") ||
          !DeviceStatusValueAllowed({static_cast<uint8_t>(target->ValueType()), target->MinValue(), target->MaxValue()},
                                    value)) {
        // The value comes from a file and may be very long, so the log gets its first 64
        // characters.
        LogWarn(GUILogSource(), "Device status: " + dev + "." + name + " = \"" + value.substr(0, 64) + "\" skipped");
        continue;
      }
      if (!outDevice) {
        outDevice = out.append_child("Device");
        for (const pugi::xml_attribute a : device.attributes()) outDevice.append_attribute(a.name()).set_value(a.value());
      }
      outDevice.append_copy(field);
      LogInfo(GUILogSource(), "Device status: " + dev + "." + name + " := " + value);
      ++accepted;
    }
  }
  // With nothing accepted the instrument is not called at all, and this counts as success.
  if (accepted == 0) return true;
  std::string message;
  if (dvai->LoadAutomationValues(base, message, false)) return true;
  PromptMessage(mtError, QString::fromStdString("Could not load user settings.\r\n" + message), this);
  return false;
}

}  // namespace vsk
