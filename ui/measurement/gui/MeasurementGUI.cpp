/*
 * Ties the overview panel, the workspaces and the started hardware together in one widget. The
 * constructor builds the panel, opens the workspace from the settings store and installs callbacks
 * that the destructor withdraws again. InitMeasGUI then reads the slip mirror, the external sync
 * and the sample stage once and registers for their changes; from there on the message handlers
 * keep the active scanner, the sync channel's offset and the stage position up to date. Finished
 * analysis results go through UpdateOverview into the panels that list their measurement, or into
 * the overview file when none does. In the other direction, an entry chosen in the overview
 * reaches StartAnalysis.
 */
#include "ui/measurement/gui/MeasurementGUI.h"

#include <QApplication>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "devices/gui/TCSPCSettingsWin.h"
#include "engine/Measurement.h"
#include "foundation/DVDCImport.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/Prompt.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/DeviceRemoval.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "overview/OverviewSampleStage.h"
#include "overview/gui/DataBrowserWin.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/TilingPreviewWin.h"
#include "ui/measurement/gui/DockedOverview.h"
#include "ui/measurement/gui/InstrumentParts.h"

namespace vsk {

namespace {

// The first manager constructed; later ones do not replace it, and its destructor sets it back to
// null.
TMeasGUI* GMeasGUI = nullptr;

// A removal notice stays until it is cleared.
constexpr float kUntilCleared = 1e30f;

// This lookup and those below walk the instrument's objects anew on each call and answer null as
// soon as one link is missing, so callers need to test only the end result.
TConfocalUnit* Confocal() {
  TMOU* mou = InstrumentMOU();
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}

TSlipMirrorFB* SlipMirror() {
  TConfocalUnit* confocal = Confocal();
  return confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
}

// A field of the device-control library: its device and field names.
struct TLibraryField {
  std::string Device;
  std::string Field;
};

// Empty when the instrument has no slip mirror or the mirror has no position. Callers then fall
// back to the piezo path.
std::optional<TLibraryField> SlipMirrorPosition() {
  TSlipMirrorFB* slip = SlipMirror();
  TPosition* position = slip != nullptr ? slip->GetPosition() : nullptr;
  if (position == nullptr) return std::nullopt;
  return TLibraryField{slip->GetDBDeviceName(), position->FieldName()};
}

TVUXD* Oscillator() {
  TSystem* system = InstrumentSystem();
  TLaserDriver* driver = system != nullptr ? system->GetLaserDriver() : nullptr;
  return driver != nullptr ? driver->GetVUXD() : nullptr;
}

// Empty when there is no laser driver, no oscillator in it or no sync field; the sync then counts
// as internal.
std::optional<TLibraryField> ExternSyncField() {
  TVUXD* vuxd = Oscillator();
  TField* field = vuxd != nullptr ? vuxd->GetExternSync() : nullptr;
  if (field == nullptr) return std::nullopt;
  return TLibraryField{vuxd->GetDBDeviceName(), field->FieldName()};
}

// The slip mirror's position read from the library; false when there is none or the read fails.
bool ReadSlipPosition(int32_t& Position) {
  // The library answers 0 for success. After a failure Position should not be relied on, which is
  // why callers test the result or set their own default again.
  const std::optional<TLibraryField> field = SlipMirrorPosition();
  return field && DVDC_GetValueAsInt(field->Device, field->Field, -1, Position) == 0;
}

std::string Text(const char* S) {
  // Building a std::string from a null pointer is undefined, and message fields may be null.
  return S != nullptr ? std::string(S) : std::string();
}

std::string DocumentsFolder() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Falls back to the home folder where the platform names no documents folder.
  if (docs.isEmpty()) docs = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  return docs.toStdString();
}

// Field changes of exactly that device and field (any field for an empty one).
TDVDCFilter FieldChanges(const std::string& Device, const std::string& Field) {
  TDVDCFilter filter;
  filter.MessageTypes = MessageTypesOf({mtFieldChange});
  filter.DeviceNamePattern = Device;
  filter.FieldNamePattern = Field;
  return filter;
}

}  // namespace

TMeasGUI* MeasGUI() {
  // Null before the first manager is built and after that one is gone.
  return GMeasGUI;
}

namespace {

// Adds the result to the panel's entries of its catalog that lack it, counting them in `Added`;
// answers whether the panel has such an entry at all. `Select`: the new sub-entry becomes the
// entry's selected one, and the panel builds its list again and saves.
template <class TPanel>
bool AddResultToEntries(TPanel& Panel, TVMRAnalysisResult& Result, const TGUID& Catalog, bool Select,
                        int32_t& Added) {
  // Found and Added answer different questions: an entry that already has the result counts as
  // found but adds nothing. With two entries of the catalog, one of them already holding the
  // result, the answer is true and Added grows by 1.
  bool found = false;
  for (int32_t i = 0; i < Panel.GetMeasEntryCount(); ++i) {
    overview::TMeasEntry* entry = Panel.GetMeasEntry(i);
    if (entry == nullptr || !(entry->GUID() == Catalog)) continue;
    found = true;
    // Makes a repeated call for the same result harmless, as no duplicate sub-entry arises.
    if (entry->FindEntryByGUID(Result.GUID()) != nullptr) continue;
    const int32_t index = entry->AddVMRObject(&Result, Result.Name());
    ++Added;
    if (!Select) continue;
    // The selection has to be set before the menu is rebuilt and the panel saved, so that both
    // show the new sub-entry.
    entry->SetItemIndex(index);
    Panel.RefreshSubMenu();
    Panel.SaveToHD();
  }
  return found;
}

}  // namespace

// Enters the result wherever its measurement is listed. True means that an entry for the
// measurement was found, even if it already held the result; a result without a catalog gives
// false.
bool UpdateOverview(TVMRAnalysisResult* Result) {
  TVMRCatalog* catalog = Result != nullptr ? Result->Catalog() : nullptr;
  if (catalog == nullptr) return false;
  const TGUID guid = catalog->GUID();
  // In the loops below the call stands to the left of the ||. Put the other way round, the first
  // hit would keep the remaining panels from getting the result.
  bool found = false;
  int32_t added = 0;
  // A reload of one panel by another's save changes entries, never the panels.
  for (TOverviewPanel* panel : std::vector<TOverviewPanel*>(OverViewlist()))
    found = AddResultToEntries(*panel, *Result, guid, true, added) || found;
  // Hosts of other kinds are passed over, since the cast gives null for them.
  for (TOverviewHostParts* host : OverviewHosts())
    if (auto* standIn = dynamic_cast<TStandInOverview*>(host))
      found = AddResultToEntries(*standIn, *Result, guid, true, added) || found;
  if (found) return true;
  // No open panel shows the workspace: its overview file is read, added to and written by a
  // panel of its own. A file that does not list the measurement is left as it is.
  const std::filesystem::path folder = std::filesystem::path(catalog->BaseFolder()).parent_path();
  TOverviewPanel workspace;
  // For the catalog folder "/data/WS/M1/" the first parent_path only drops the closing slash and
  // the second gives "/data/WS", to which the slash is added again. Without a closing slash at the
  // start the result would lie one level higher, at "/data".
  workspace.BaseFolder = folder.parent_path().string() + "/";
  workspace.LoadFromHD();
  // Select is false here, so the helper neither changes the selection nor saves; the one save
  // follows below.
  found = AddResultToEntries(workspace, *Result, guid, false, added);
  // Written only if something was added, which leaves the file untouched when the result is
  // already in it or the measurement is not listed.
  if (added > 0 && !workspace.SaveToHD())
    LogWarn(GUILogSource(), "UpdateOverview: the overview of " + workspace.BaseFolder + " was not written; " +
                                Result->Name() + " not added");
  if (!found)
    LogWarn(GUILogSource(), "UpdateOverview: no overview of " + workspace.BaseFolder + " lists " +
                                catalog->BaseFolder() + "; " + Result->Name() + " not added");
  return found;
}

// Sets up everything that needs no hardware; InitMeasGUI does the rest. The environment can
// replace the store, the mode, the documents folder and the clock, and unset members mean the
// program's own. Throws std::runtime_error if there is no settings store at all.
TMeasGUI::TMeasGUI(QWidget* Parent, TMeasGUIEnvironment Environment) : QWidget(Parent) {
  setObjectName("MeasGUI");
  // The callback holds this manager's address, so the destructor has to clear it.
  OnMeasurementPrepared = [this](TMeasurement& m) { AddDeviceVMR(m); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // One tiling preview for the overview; it goes with the panel, which may outlive the manager.
  auto* tilingPreview = new TTilingPreviewWin(nullptr);
  OverViewImage = new TDockedOverview(this, tilingPreview);
  tilingPreview->setParent(OverViewImage, tilingPreview->windowFlags());
  FOverview = OverViewImage;
  layout->addWidget(OverViewImage);
  TSettingsManager* store = Environment.Store != nullptr ? Environment.Store : GUISettings();
  if (store == nullptr) throw std::runtime_error("TMeasGUI: no GUI settings store");
  // A negative ProdMode means asking the program, 0 means off and a positive value means on.
  const bool prod = Environment.ProdMode < 0 ? IsProdMode() : Environment.ProdMode != 0;
  const std::string docs =
      Environment.DocumentsFolder.empty() ? DocumentsFolder() : Environment.DocumentsFolder;
  // The data browser's remembered base folders live in the same store; the workspace base of
  // this start becomes the newest of them.
  FStore = store;
  // The remembered folders must be loaded before the new path is added below, so that it joins the
  // existing list.
  LoadOldPathList(store);
  // The workspaces take their default place under the documents folder: with "/home/u/Documents"
  // that is "/home/u/Documents/VeskaronMeasurements".
  FWorkspaces = std::make_unique<TWorkspaces>(*store, prod,
                                              (std::filesystem::path(docs) / "VeskaronMeasurements").string(),
                                              std::move(Environment.Clock));
  AddNewPathToRemember(FWorkspaces->BaseFolder());
  OverViewImage->SetBaseFolder(FWorkspaces->Folder());
  SetCreatorSoftware("Veskaron", "2.1", 9077);
  // The answer is dropped here; UpdateOverview logs by itself when a result could not be added.
  OnUpdateOverview = [](TVMRAnalysisResult* r) { UpdateOverview(r); };
  // Only the first manager becomes the global one and receives the analyses started from the data
  // browsers.
  if (GMeasGUI == nullptr) {
    GMeasGUI = this;
    // The data browsers' maps open analyses as the measurement page's map does.
    OnStartAnalysis = [this](overview::TObjectEntry* Entry) { StartAnalysis(Entry); };
  }
}

// Takes back every registration that refers to this object. Anything new that is registered with
// the manager's address needs its counterpart here, or a later message would reach a freed object.
TMeasGUI::~TMeasGUI() {
  // The stage link is the manager's; a panel that lives on must not keep it.
  if (FOverview != nullptr) FOverview->SetSampleStageLink(nullptr);
  // Cleared first so that neither a starting measurement nor a finished analysis calls in during
  // the teardown.
  OnMeasurementPrepared = nullptr;
  OnUpdateOverview = nullptr;
  // Each flag says whether InitMeasGUI really registered the event, so nothing is removed that was
  // not added. The event must be built from the same method and object as at registration.
  if (FSlipRegistered) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasGUI::ScannerSwitchEvent>(this), nullptr);
  if (FSyncRegistered) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasGUI::MorviSyncSwitchEvent>(this), nullptr);
  if (FStageLinked) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasGUI::SampleScannerEvent>(this), nullptr);
  // The removal listener may outlive the manager: its notices must not reach a freed one.
  FreeDeviceRemoveListener();
  // A store of the caller's (not the program's) may go with the manager: the browser's folders
  // must not be written into it afterwards.
  if (FStore != GUISettings()) LoadOldPathList(nullptr);
  // A second manager leaves the global pointer and the callback of the first one alone.
  if (GMeasGUI == this) {
    GMeasGUI = nullptr;
    OnStartAnalysis = nullptr;
  }
}

std::string TMeasGUI::WorkspaceFolder() const {
  return OverViewImage != nullptr ? OverViewImage->BaseFolder() : std::string();
}

std::string TMeasGUI::GetCurrentWSName() const {
  // The closing slashes must go because filename() of a path ending in a slash is empty:
  // "/data/WS1//" becomes "/data/WS1" and gives "WS1". An empty folder gives an empty name.
  std::string folder = WorkspaceFolder();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return std::filesystem::path(folder).filename().string();
}

void TMeasGUI::NewWorkspace(const std::string& BaseFolder, const std::string& BaseName) {
  // The panel returns to display mode and drops its live images before the folder changes, so that
  // none of them carry over into the new workspace.
  OverViewImage->SetOverviewMode(omDisplay);
  OverViewImage->ClearLiveImages();
  OverViewImage->SetBaseFolder(FWorkspaces->NewWorkspace(BaseFolder, BaseName));
  // Only a base folder that took effect is remembered; the workspaces ignore one that is not there.
  std::error_code ec;
  // The overload with an error code is used so that an unreadable path counts as no directory
  // rather than throwing.
  if (!BaseFolder.empty() && std::filesystem::is_directory(BaseFolder, ec))
    AddNewPathToRemember(FWorkspaces->BaseFolder());
  OverViewImage->update();
  // Called last, so that a listener asking for the workspace name already gets the new one.
  if (OnWSNameChange) OnWSNameChange();
}

// ---- the started hardware ------------------------------------------------------------------

int64_t TMeasGUI::GetTCSPCSettingsOffset() {
  // The base offset is ExtSyncOffset with external sync and the first value of Offset otherwise;
  // TovaselOffset comes on top while the slip mirror stands at 0. With Offset 1200, internal sync
  // and the default of 4000 the result is 5200; with external sync and ExtSyncOffset 300 it is
  // 4300. Without a settings store it is 0.
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return 0;
  const TTCSPCSettings& handles = TCSPCSettings();
  // A sync state that cannot be read counts as internal.
  int32_t extSync = 0;
  if (const std::optional<TLibraryField> field = ExternSyncField())
    if (DVDC_GetValueAsBool(field->Device, field->Field, -1, extSync) != 0) extSync = 0;
  int64_t offset = 0;
  if (extSync) {
    offset = store->GetInteger(handles.ExtSyncOffset, 0);
  } else if (auto* array = dynamic_cast<TIntArraySetting*>(store->GetSettingsObject(handles.Offset))) {
    // Stays 0 if the stored object is not an integer array, as the cast then gives null.
    offset = array->GetValues(0);
  }
  // The addition needs a successful read as well as position 0, so an unreadable mirror counts as
  // not being in the galvo path.
  int32_t position = 1;
  if (ReadSlipPosition(position) && position == 0) offset += store->GetInteger(handles.TovaselOffset, 4000);
  return offset;
}

// Recomputes the whole offset from the present state instead of adjusting the old one, so it may
// be called any number of times. Channel 0 is the sync channel; without a device or channels
// nothing happens.
void TMeasGUI::ApplySyncOffset() {
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr || device->NumChannels() == 0) return;
  if (TTCSPCChannel* sync = device->Channel(0)) sync->SetValue(paChanOffset, GetTCSPCSettingsOffset());
}

// Position 0 puts the galvo scanner in the beam and any other value the piezo. MoveOther also
// parks the scanner that left the beam; it is false at start-up and true when the mirror switches
// later.
void TMeasGUI::ApplyScannerPath(int32_t Position, bool MoveOther) {
  TScanner* piezo = PiezoScanner();
  TScanner* galvo = GalvoScanner();
  if (Position != 0) {
    if (MoveOther) LogInfo(GUILogSource(), "New active Scanner: " + std::to_string(Position) + " PI-Piezo");
    if (piezo != nullptr) {
      // Without a piezo the current scanner stays as it was, but the galvo is still marked as out
      // of the beam below.
      SetCurrentScanner(piezo);
      if (MoveOther && galvo != nullptr) {
        float x = 0, y = 0, z = 0;
        // The position is read for its z alone: a galvo at (10, -5, 3) goes to (0, 0, 3), so
        // parking does not change the focus height.
        galvo->GetPos(x, y, z);
        galvo->GotoPos(0, 0, z);
      }
    }
    SetGalvoInBeam(false);
  } else {
    if (MoveOther) LogInfo(GUILogSource(), "New active Scanner: 0 Tovasel");
    if (galvo != nullptr) SetCurrentScanner(galvo);
    // A piezo without an x axis is not moved.
    if (MoveOther && piezo != nullptr && piezo->ScannerProperties().Contains(apHasX)) {
      float x = 0, y = 0, z = 0;
      piezo->GetPos(x, y, z);
      piezo->GotoPos(0, 0, z);
    }
    SetGalvoInBeam(true);
  }
  // The path decides whether TovaselOffset applies, so the offset follows each change. It is
  // computed from the mirror position read from the library, not from the Position argument.
  ApplySyncOffset();
}

void TMeasGUI::InitMeasGUI() {
  if (FInitialized) return;
  // Set before the work begins, so the events and notices below cannot be registered twice.
  FInitialized = true;
  // 1-2. The scanner path from the slip mirror (the piezo's without one).
  int32_t position = 1;
  // The handler is registered only if the position could also be read; the flag tells the
  // destructor to remove it.
  if (const std::optional<TLibraryField> field = SlipMirrorPosition(); field && ReadSlipPosition(position)) {
    RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasGUI::ScannerSwitchEvent>(this),
                          FieldChanges(field->Device, field->Field), nullptr, 0);
    FSlipRegistered = true;
  } else {
    // The failed read may have changed the variable, so the piezo default is restored.
    position = 1;
  }
  // False because this only takes over the state found at start and should move no scanner out of
  // the way.
  ApplyScannerPath(position, false);
  // 3. The laser driver's external sync changes the sync channel's offset.
  if (const std::optional<TLibraryField> field = ExternSyncField()) {
    RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasGUI::MorviSyncSwitchEvent>(this),
                          FieldChanges(field->Device, field->Field), nullptr, 0);
    FSyncRegistered = true;
  }
  // 4. The sample stage: its link only when both axes answer.
  int32_t x = 0, y = 0;
  // The library's integer is scaled by 1e-6, so 12500 becomes 0.0125. SampleScannerEvent has to
  // use the same factor.
  if (DVDC_GetValueAsInt("SampleStage", "Position_X", -1, x) == 0) {
    SampleStageX = x * 1e-6;
    if (DVDC_GetValueAsInt("SampleStage", "Position_Y", -1, y) == 0) {
      SampleStageY = y * 1e-6;
      // The empty field name lets one registration deliver both the positions and the travel
      // limits, which the handler tells apart by name.
      RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMeasGUI::SampleScannerEvent>(this),
                            FieldChanges("SampleStage", ""), nullptr, 0);
      FStageLinked = true;
    }
  }
  // The overview's stage link; the panel probes it from here on.
  FSampleStage = std::make_unique<TDVDCSampleStage>();
  // The panel only borrows the pointer, and the destructor withdraws it before the link is freed.
  OverViewImage->SetSampleStageLink(FSampleStage.get());
  // 5. A full-range overview scan of the scanner in the beam, which goes to the field's middle.
  if (TScanner* scanner = CurrentScanner()) {
    const TScanRange r = scanner->GetScanRange();
    TScanParameter& p = scanner->ScanParameter();
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    // The scan starts at the lower corner, in the middle of z. For X -50 to 50, Y -40 to 40 and Z
    // 0 to 20 it starts at (-50, -40, 10) with lengths 100 and 80, and the scanner moves to (0, 0,
    // 10).
    p.StartPoint.x = static_cast<float>(r.X.MinV);
    p.StartPoint.y = static_cast<float>(r.Y.MinV);
    p.StartPoint.z = static_cast<float>((r.Z.MinV + r.Z.MaxV) / 2);
    // The absolute value keeps the length positive even if a range is given with its ends swapped.
    p.FastLength = static_cast<float>(std::fabs(r.X.MaxV - r.X.MinV));
    p.SlowLength = static_cast<float>(std::fabs(r.Y.MaxV - r.Y.MinV));
    p.FastPixels = 256;
    p.SlowPixels = 256;
    p.IsBidirectional = false;
    p.NumberOfFrames = -1;
    p.TimePerPixel = 0;
    scanner->GotoPos(static_cast<float>((r.X.MinV + r.X.MaxV) / 2),
                     static_cast<float>((r.Y.MinV + r.Y.MaxV) / 2),
                     static_cast<float>((r.Z.MinV + r.Z.MaxV) / 2));
    // Comes after all parameters are set, so that they are checked together.
    scanner->CheckScanParameter();
  }
  OverViewImage->SetScanner(CurrentScanner());
  // The panel can outlive the manager and keeps this callback. QPointer turns null when the
  // manager is destroyed, and a later click then does nothing. The TCSPC block's click handler
  // below relies on the same guard.
  OverViewImage->OnAnalysisStart = [self = QPointer<TMeasGUI>(this)](overview::TObjectEntry* Entry) {
    if (self) self->StartAnalysis(Entry);
  };
  // 7. A click on the TCSPC block opens the unit's settings.
  if (TSystem* system = InstrumentSystem())
    if (TMicControl* control = system->GetMicControl())
      if (TTCSPC* block = control->GetTCSPC())
        block->OnClick = [self = QPointer<TMeasGUI>(this)](TDevice&) {
          if (self) self->OpenTCSPCSettings();
        };
  // 9. The removal notices.
  RegisterRemovalNotices();
}

void TMeasGUI::OpenTCSPCSettings() {
  // Built on the first click and reused afterwards.
  if (FTCSPCSettingsWin == nullptr) {
    TTCSPCSettingsInputs inputs;
    // The inputs are functions, not values, so the window sees the device, path and sync state of
    // the moment it asks, even after the hardware has changed.
    inputs.ActiveTCSPC = [] { return ActiveTCSPC(); };
    inputs.HasGalvoScanner = [] { return GalvoScanner() != nullptr; };
    inputs.GalvoPathInUse = [] {
      int32_t position = 1;
      // An unreadable mirror answers false here, in line with the offset calculation.
      return ReadSlipPosition(position) && position == 0;
    };
    inputs.ExternalSync = [] {
      int32_t on = 0;
      const std::optional<TLibraryField> field = ExternSyncField();
      return field && DVDC_GetValueAsBool(field->Device, field->Field, -1, on) == 0 && on != 0;
    };
    inputs.Settings = [] { return HardwareSettings(); };
    // A window of its own, owned by the manager.
    FTCSPCSettingsWin = new TTCSPCSettingsWin(std::move(inputs), this);
    // With a parent alone the widget would be embedded in the panel; the flag makes it a window of
    // its own while the parent still deletes it.
    FTCSPCSettingsWin->setWindowFlag(Qt::Window);
  }
  FTCSPCSettingsWin->OpenMe();
}

// Registers a notice for each device that may lose its connection. All callbacks capture this
// manager, which is why the destructor frees the listener.
void TMeasGUI::RegisterRemovalNotices() {
  RegisterDeviceRemoveEvent([this](int32_t, int32_t, const std::string& s) { BrinlokRemoveEvent(s); },
                            kdBrinlok, "");
  if (TTCSPCDevice* device = ActiveTCSPC())
    RegisterDeviceRemoveEvent([this](int32_t, int32_t, const std::string& s) { ZentavoskRemoveEvent(s); },
                              kdZentavosk, device->GetSerialNumber());
  if (PiezoScanner() != nullptr)
    RegisterDeviceRemoveEvent([this](int32_t, int32_t, const std::string& s) { PIScannerRemoveEvent(s); },
                              kdPIE727, "");
  // The oscillator object is used only for its name. The serial number needed for the registration
  // is looked up in the library's device descriptions by that name.
  TVUXD* vuxd = Oscillator();
  TInitStatus status{};
  int32_t count = 0;
  if (vuxd == nullptr || DVDC_GetInitalizationStatus(status, count) != 0) return;
  const std::string name = vuxd->GetDBDeviceName();
  for (int32_t i = 0; i < count; ++i) {
    std::string xml;
    // A description that cannot be fetched or parsed is skipped and the search goes on.
    if (DVDC_GetDeviceXMLDescription(i, xml) != 0) continue;
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) continue;
    // Accepts both shapes of a description: a Device element below the root, or Device as the root
    // itself.
    const pugi::xml_node device =
        doc.document_element().child("Device") ? doc.document_element().child("Device") : doc.child("Device");
    if (!device || name != device.attribute("Name").value()) continue;
    RegisterDeviceRemoveEvent([this](int32_t, int32_t, const std::string& s) { Morvi2RemoveEvent(s); },
                              kdMorvi2, device.attribute("Serial").value());
    // The first device with the name is enough, so the notice is registered once.
    break;
  }
}

// ---- messages ------------------------------------------------------------------------------

void TMeasGUI::ScannerSwitchEvent(void*, PDVDCMessage Msg) {
  if (Msg == nullptr) return;
  // A message without an integer says nothing of the mirror's position.
  const std::optional<int32_t> position = MessageInt(*Msg);
  if (!position) return;
  // True, because the mirror has really switched and the scanner that left the beam should be
  // parked.
  ApplyScannerPath(*position, true);
  // After the switch, so that listeners receive the scanner now in use.
  if (OnScannerChange) OnScannerChange(CurrentScanner());
}

void TMeasGUI::MorviSyncSwitchEvent(void*, PDVDCMessage) {
  // The message content is not needed, since the offset is computed from the library's current
  // values.
  ApplySyncOffset();
}

void TMeasGUI::SampleScannerEvent(void*, PDVDCMessage Msg) {
  if (Msg == nullptr) return;
  // A message without a field name becomes an empty text and matches none of the branches.
  const std::string field = Text(Msg->Field);
  const std::optional<int32_t> value = MessageInt(*Msg);
  if (field == "Position_X") {
    // Without an integer the last known position stays, rather than jumping to zero.
    if (!value) return;
    SampleStageX = *value * 1e-6;
    OverViewImage->Map().SetSampleStageX(static_cast<float>(SampleStageX));
  } else if (field == "Position_Y") {
    if (!value) return;
    SampleStageY = *value * 1e-6;
    OverViewImage->Map().SetSampleStageY(static_cast<float>(SampleStageY));
  } else if (field == "MaxX" || field == "MinX" || field == "MaxY" || field == "MinY") {
    // New travel limits widen or narrow the map's largest rectangle.
    OverViewImage->SetScanner(OverViewImage->ScannerLink());
  }
}

void TMeasGUI::BrinlokRemoveEvent(const std::string&) {
  HelpPassTransientMessage(
      hmtError, 2997,
      "Error \u2013 connection interrupted! One possible reason could be the release of the "
      "emergency stop button! Check the system before switching it on again.",
      kUntilCleared, "MAIN");
}

void TMeasGUI::ZentavoskRemoveEvent(const std::string& Serial) {
  TTCSPCDevice* device = ActiveTCSPC();
  // The active device may no longer be the one the notice was registered for, so a removal with
  // another serial number is ignored.
  if (device == nullptr || device->GetSerialNumber() != Serial) return;
  HelpPassTransientMessage(hmtError, 1001, "Error \u2013 Zentavosk USB connection interrupted.",
                           kUntilCleared, "MAIN");
}

void TMeasGUI::PIScannerRemoveEvent(const std::string&) {
  HelpPassTransientMessage(hmtError, 1011, "Error \u2013 Piezo Scanner USB connection interrupted.",
                           kUntilCleared, "MAIN");
}

void TMeasGUI::Morvi2RemoveEvent(const std::string& Serial) {
  HelpPassTransientMessage(hmtError, 2996,
                           "Error \u2013 Laserdriver USB " + Serial + " connection interrupted.",
                           kUntilCleared, "MAIN");
}

// ---- analyses ------------------------------------------------------------------------------

void TMeasGUI::StartAnalysis(overview::TObjectEntry* Sender) {
  // Loading a catalog and opening a window can take a while.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Restores the cursor on every way out, including the early returns and exceptions.
  struct TRestoreCursor {
    ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restoreCursor;
  overview::TMeasEntry* measurement = Sender != nullptr ? Sender->MeasEntry() : nullptr;
  if (measurement == nullptr) return;
  TVMRCatalog* catalog = LoadVMRCatalog(measurement->Path());
  if (catalog == nullptr) return;
  // Created only once a catalog is loaded, so the catalog is forgotten exactly when this method
  // got one. Being declared later, it runs before the cursor is restored.
  struct TRelease {
    TVMRCatalog*& Catalog;
    ~TRelease() { ForgetVMRCatalog(Catalog); }
  } release{catalog};
  try {
    TVMRObject* object = catalog->GetVMRObject(Sender->VMRGUID());
    // The entry can name an object that the catalog does not hold; nothing is opened then.
    if (object == nullptr) return;
    // 1 means that no analysis fits the type, 2 that one failed to start, with the reason in
    // AnalysisStartError. Other results need no message.
    switch (StartAnalysisViaVMRResult(object)) {
      case 1:
        PromptMessage(mtInformation, QStringLiteral("No Analysis found resposible for such type"), this);
        break;
      case 2: {
        const std::string text = "Analysis failed to start: " + AnalysisStartError();
        LogError(GUILogSource(), text);
        PromptMessage(mtError, QString::fromStdString(text), this);
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    // The exception ends here with a log entry, because it must not travel on into the Qt event
    // loop.
    LogError(GUILogSource(), std::string("TMeasGUI: ") + e.what());
  }
}

// ---- the raw data --------------------------------------------------------------------------

void TMeasGUI::AddDeviceVMR(TMeasurement& Measurement) {
  // Adds the instrument's state to the raw data just before a measurement runs. What cannot be
  // read gets no header, so a reader can tell a missing value from a zero.
  if (TDVAI* dvai = DVAI()) {
    std::ostringstream values;
    if (dvai->SaveAutomationValues(values))
      Measurement.AddHeader("VMRDevice", -1, htAnsiString, TVarValue(values.str()));
  }
  float v = 0;
  // The header gets the library's number unscaled, unlike SampleStageX, which is multiplied by
  // 1e-6.
  if (DVDC_GetValueAsFloat("SampleStage", "Position_X", -1, v) == 0)
    Measurement.AddHeader("ImgSamplePosX", -1, htFloat8, TVarValue(static_cast<double>(v)));
  if (DVDC_GetValueAsFloat("SampleStage", "Position_Y", -1, v) == 0)
    Measurement.AddHeader("ImgSamplePosY", -1, htFloat8, TVarValue(static_cast<double>(v)));
}

}  // namespace vsk
