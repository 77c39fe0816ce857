// The overview panel's measurement entries: adding a stored measurement, selecting, deleting
// with its folder, and keeping the overview file of the workspace and the other panels showing
// it in step.

#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "data/VMRCatalog.h"
#include "foundation/draw/ImageFile.h"
#include "foundation/gui/Prompt.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewFile.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"

namespace vsk {

namespace fs = std::filesystem;
using overview::LogDebug;
using overview::TBaseEntry;
using overview::TMeasEntry;
using overview::TObjectEntry;

namespace {

// An empty folder stays empty, so a name appended to it remains relative instead of starting at
// the root; "/data/ws" becomes "/data/ws/", and "/data/ws/" is left as it is.
std::string WithDelimiter(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

// The folder an entry may delete: one plain name directly inside the workspace, a real folder
// (no link) holding a catalog. Anything else is no measurement folder of ours.
// A folder as compared here: resolved, without a trailing separator.
fs::path Resolved(const fs::path& P, std::error_code& ec) {
  // weakly_canonical follows links and accepts a path whose tail does not exist. The trailing
  // separator has to go because std::filesystem compares "/ws/" and "/ws" as different paths, and
  // the caller tests for equality.
  fs::path r = fs::weakly_canonical(P, ec).lexically_normal();
  if (!r.has_filename() && r.has_parent_path()) r = r.parent_path();
  return r;
}

// Sets Folder only when it answers true. With the base "/ws", the path "/ws/m1/" gives the name
// "m1" and the parent "/ws", so Folder becomes "/ws/m1"; "/ws/sub/m1" is refused because its
// parent resolves to "/ws/sub".
bool IsDeletableMeasurementFolder(const std::string& BaseFolder, const std::string& Path, fs::path& Folder) {
  if (BaseFolder.empty() || Path.empty()) return false;
  fs::path p = fs::path(Path).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  const std::string name = p.filename().string();
  if (!IsPlainFileName(name)) return false;
  std::error_code ec;
  const fs::path base = Resolved(BaseFolder, ec);
  if (ec) return false;
  const fs::path parent = Resolved(p.parent_path(), ec);
  if (ec || parent != base) return false;
  // Built from the resolved base and the plain name. Resolving the whole path would already have
  // followed a link standing in the folder's place, and symlink_status below could no longer see
  // it.
  const fs::path folder = base / name;
  if (!fs::is_directory(fs::symlink_status(folder, ec)) ||
      !fs::is_regular_file(fs::symlink_status(folder / kCatalogFileName, ec)))
    return false;
  Folder = folder;
  return true;
}

}  // namespace

// Takes ownership and hands it to the main menu, which puts the entry at position 0. The result is
// 0 in each case, null included, so it tells the caller nothing about success.
int32_t TOverviewPanel::AddMeasEntry(std::unique_ptr<TMeasEntry> AMeasEntry) {
  if (!AMeasEntry) return 0;
  TMeasEntry* e = AMeasEntry.get();
  FMainMenu->AddEntry(0, AMeasEntry.release());
  e->LoadRating();
  BlockSwitchMode = false;
  // Without a scanner the map's limits grow to take in the current view: limits of 0 to 100 and a
  // view of -20 to 80 give -20 to 100. They never shrink here.
  if (!FMap->ScannerAssigned()) {
    TMapRect m = FMap->MaxRect();
    const TMapRect& v = FMap->ViewRect();
    FMap->SetMaxRect({std::min(m.Left, v.Left), std::min(m.Top, v.Top), std::max(m.Right, v.Right),
                      std::max(m.Bottom, v.Bottom)});
  }
  // While BlockSaving is set the entry is only listed: it is neither selected nor made the live
  // measurement, and no file is written.
  if (BlockSaving) return 0;
  try {
    // SetCurrentMeasurement reads this flag and leaves the map's mode alone while it is set. It is
    // cleared after the catch block, so a failed save does not leave it on.
    BlockSwitchMode = true;
    SetItemIndex(0);
    FLiveMeasurement = e;
    SaveToHD();
    UpdateOtherOverViews();
  } catch (const std::exception& ex) {
    // The measurement is stored; only its place in the overview failed: say so, go on.
    LogDebug(glsError, std::string("TOverviewPanel: ") + ex.what());
    PromptMessage(
        mtError,
        QStringLiteral("The measurement could not be added to the overview: ") + QString::fromUtf8(ex.what()),
        this);
  }
  BlockSwitchMode = false;
  FMainMenu->RedrawMain();
  FSubMenu->RedrawMain();
  return 0;
}

int32_t TOverviewPanel::IndexByName(const std::string& AName) const {
  for (int32_t i = 0; i < FMainMenu->EntryCount(); ++i)
    if (FMainMenu->GetEntry(i)->Name() == AName) return i;
  return -1;
}

// True means the measurement is in the list afterwards, whether it was added now or was there
// before, so repeated calls add no duplicate. A name that is no plain file name, a missing folder
// or a catalog that does not load gives false.
bool TOverviewPanel::CheckNewMeasurement(const std::string& ADirName) {
  if (!IsPlainFileName(ADirName)) return false;
  const std::string path = WithDelimiter(BaseFolder) + ADirName;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  if (IndexByName(ADirName) >= 0) return true;
  TVMRCatalog* catalog = LoadVMRCatalog(path);
  if (catalog == nullptr) return false;
  auto e = std::make_unique<TMeasEntry>();
  e->BaseFolder = BaseFolder;
  e->AttatchCatalog(catalog);
  e->MenuCheckDataClick();
  AddMeasEntry(std::move(e));
  // Pairs with LoadVMRCatalog above, and comes last because the entry is filled from the catalog
  // before that.
  ForgetVMRCatalog(catalog);
  return true;
}

// Null clears the selection. The menu is changed before the handler is called, so a handler that
// asks for the current entry finds the new one.
void TOverviewPanel::SetCurrentMeasurement(TMeasEntry* Value) {
  FMainMenu->SetCurrentEntry(Value);
  if (OnActiveEntryChanged) OnActiveEntryChanged(this);
  if (!FMap->LiveActive() && !BlockSwitchMode) FMap->SetOverviewMode(omDisplay);
  FMain->update();
  CheckBackToLiveView();
}

// Measurement entries are looked up first, then the objects in the sub menu; an entry found in
// neither list changes nothing.
void TOverviewPanel::SelectEntry(TBaseEntry* BE) {
  if (const int32_t i = FMainMenu->IndexOf(BE); i >= 0) {
    SetItemIndex(i);
    return;
  }
  if (const int32_t i = FSubMenu->IndexOf(BE); i >= 0) FSubMenu->SetItemIndex(i);
}

void TOverviewPanel::RefreshSubMenu() {
  auto* m = dynamic_cast<TMeasEntry*>(FMainMenu->CurrentEntry());
  // Only the counts are compared; equal counts leave the sub menu as it stands.
  if (m != nullptr && int32_t(m->Entries().size()) != FSubMenu->EntryCount()) MeasIndexChange();
}

// The other panels read the file again, so the caller has to save first. LoadFromHD does not call
// back into this method, which keeps panels on the same folder from reloading each other in a
// circle.
void TOverviewPanel::UpdateOtherOverViews() {
  // A reload may open or close panels' entries, never panels: the list is stable meanwhile.
  const std::vector<TOverviewPanel*> panels = OverViewlist();
  for (TOverviewPanel* p : panels)
    if (p != this && p->BaseFolder == BaseFolder) p->LoadFromHD();
}

void TOverviewPanel::EntryChanged() {
  FMain->update();
  SaveToHD();
  UpdateOtherOverViews();
}

// An object starts the analysis, a null sender resets view and selection, and a measurement entry
// does nothing.
void TOverviewPanel::EntryDblClicked(TBaseEntry* Sender) {
  if (auto* o = dynamic_cast<TObjectEntry*>(Sender)) {
    if (OnAnalysisStart) OnAnalysisStart(o);
  } else if (Sender == nullptr) {
    ResetViewRange();
    SetItemIndex(-1);
  }
}

void TOverviewPanel::ResetViewRange() {
  TMapRect view;
  bool first = true;
  for (int32_t i = 0; i < GetMeasEntryCount(); ++i) {
    const overview::TMeasEntry* m = GetMeasEntry(i);
    if (m->Entries().empty()) continue;
    // The first measurement with objects seeds the union, so a default rectangle never widens it.
    // If no measurement has objects, the view range stays as it was.
    if (first)
      view = m->GetEntryRect();  // the union of its objects
    else
      view.Unite(m->GetEntryRect());
    first = false;
  }
  if (!view.IsEmpty()) FMap->AssignViewRect(view);
  FMain->update();
}

void TOverviewPanel::EntryClose(TBaseEntry* Sender) {
  if (auto* m = dynamic_cast<TMeasEntry*>(Sender))
    DeleteMeasurement(m);
  else if (auto* o = dynamic_cast<TObjectEntry*>(Sender))
    DeleteAnalysis(o);
}

namespace {

bool ConfirmDelete(const QString& Text, QWidget* Parent) {
  TPromptRequest ask;
  ask.Type = mtConfirmation;
  ask.Text = Text;
  ask.Buttons = mbYes | mbNo;
  ask.DefaultButton = mbNo;
  ask.Parent = Parent;
  // Anything but an explicit Yes counts as a refusal.
  return Prompt(ask) == ModalResultOf(mbYes);
}

}  // namespace

// All refusals come before the first change: the user's No, a catalog still open, and a folder
// that fails the check leave list, selection and disk untouched.
void TOverviewPanel::DeleteMeasurement(TMeasEntry* E) {
  const QString name = QString::fromStdString(E->Name());
  if (!ConfirmDelete(
          QStringLiteral("Delete measurement: ") + name + QStringLiteral(" and all attached files?"), this))
    return;
  if (TVMRCatalog* open = CatalogByGUID(E->GUID())) {
    // Gives back the reference obtained by the lookup, as DeleteAnalysis does on its paths.
    ForgetVMRCatalog(open);
    PromptMessage(mtError,
                  QStringLiteral("Cannot delete measurement: ") + name +
                      QStringLiteral(" catalog is still open in this program."),
                  this);
    return;
  }
  // The folder name came from the overview file: only a measurement folder of this workspace
  // is removed, and never through a link.
  fs::path folder;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts as existing and has
  // to pass the folder check. A folder that is really gone skips the check, and only the list
  // entry is removed.
  const bool exists = !E->Path().empty() && fs::exists(fs::symlink_status(E->Path(), ec));
  if (exists && !IsDeletableMeasurementFolder(BaseFolder, E->Path(), folder)) {
    LogDebug(glsError,
             "TOverviewPanel: refused to delete " + E->Path() + ", no measurement folder of " + BaseFolder);
    PromptMessage(mtError,
                  QStringLiteral("Cannot delete measurement: ") + name +
                      QStringLiteral(" its folder is no measurement folder of this workspace."),
                  this);
    return;
  }
  // The handler runs while FLiveMeasurement still points to the entry.
  if (E == FLiveMeasurement) {
    if (OnDeleteCurrentMeasurement) OnDeleteCurrentMeasurement(this);
    FLiveMeasurement = nullptr;
  }
  // The selection has to let go of the entry before DeleteEntry below removes it from the main
  // menu.
  if (E == FMainMenu->CurrentEntry()) SetCurrentMeasurement(nullptr);
  // The colour scale must not outlive the entry it reads.
  if (FScaleEntry != nullptr && FScaleEntry->MeasEntry() == E) SetScaleEntry(nullptr);
  if (FSubMenu->EntryCount() > 0 && FSubMenu->IndexOf(E->Entries().front().get()) >= 0) FSubMenu->ClearList();
  if (exists) {
    // Removes the path that passed the check, not the text kept in the entry.
    fs::remove_all(folder, ec);
    if (ec) LogDebug(glsError, "TOverviewPanel: cannot delete " + folder.string() + ": " + ec.message());
  }
  FMainMenu->DeleteEntry(E);
  ListsChanged();
}

void TOverviewPanel::DeleteAnalysis(TObjectEntry* O) {
  const QString name = QString::fromStdString(O->Name());
  if (!ConfirmDelete(QStringLiteral("Delete Analysis: ") + name + QStringLiteral(" and all attached files?"),
                     this))
    return;
  TMeasEntry* M = O->MeasEntry();
  TVMRCatalog* catalog = nullptr;
  if (M != nullptr) {
    // An already open catalog is preferred, otherwise it is loaded from the measurement's folder.
    // If neither gives one, nothing is deleted and the entry stays in the list.
    catalog = CatalogByGUID(M->GUID());
    if (catalog == nullptr && !M->Path().empty()) catalog = LoadVMRCatalog(M->Path());
  }
  if (catalog != nullptr) {
    // Objects that another user of the catalog may hold are not deleted under it.
    if (catalog->UseCounter() > 1) {
      // The reference taken above counts as one, so a counter of 2 already means another holder.
      ForgetVMRCatalog(catalog);
      PromptMessage(mtError,
                    QStringLiteral("Cannot delete Analysis: ") + name +
                        QStringLiteral(" catalog is still open in this program."),
                    this);
      return;
    }
    // A source the measurement shows as an analysis of its own is the user's to delete.
    std::vector<TGUID> shown;
    for (const auto& e : M->Entries())
      if (e.get() != O) shown.push_back(e->VMRGUID());
    const TVMRDeleteResult result = catalog->DeleteVMRObject(O->VMRGUID(), shown);
    // Copied before the catalog is released, because the message below still needs the text
    // afterwards.
    const std::string error = catalog->LastError();
    ForgetVMRCatalog(catalog);
    switch (result) {
      case vdDeleted:
      case vdNotListed: {  // an object the catalog no longer lists leaves nothing to delete
        // Taking the entry out of the measurement keeps it alive in `taken` while the sub menu and
        // the colour scale drop their pointers; only then is it destroyed.
        std::unique_ptr<TObjectEntry> taken = M->TakeEntry(O);
        FSubMenu->DeleteEntry(O);
        if (FScaleEntry == O) FScaleEntry = nullptr;
        taken.reset();
        PromptMessage(mtInformation, QStringLiteral("Deleted Analysis ") + name, this);
        break;
      }
      case vdUsedAsSource:
        PromptMessage(mtError,
                      QStringLiteral("Unable to delete ") + name +
                          QStringLiteral(", file is referenced by other data file as source."),
                      this);
        break;
      case vdRawFile:
        PromptMessage(
            mtError,
            QStringLiteral("Unable to delete ") + name + QStringLiteral(", raw photon files are kept."),
            this);
        break;
      case vdWriteFailed:
        LogDebug(glsError,
                 "TOverviewPanel: " + O->Name() + " not deleted, the catalog was not written: " + error);
        PromptMessage(mtError,
                      QStringLiteral("Unable to delete ") + name +
                          QStringLiteral(", the catalog cannot be written: ") + QString::fromStdString(error),
                      this);
        break;
    }
  }
  ListsChanged();
}

void TOverviewPanel::ListsChanged() {
  FMain->update();
  SaveToHD();
  UpdateOtherOverViews();
}

// Answers whether the overview file was written; a picture that fails to save is only logged.
// IsSaving turns away a nested call, and after a partial read saving stays off until LoadFromHD
// succeeds in full.
bool TOverviewPanel::SaveToHD() {
  if (BlockSaving || IsSaving) return false;
  if (FPartialLoad) {
    LogDebug(glsError, "TOverviewPanel: the overview file of " + BaseFolder +
                           " was read only in part; it is not rewritten, to keep what was not read");
    return false;
  }
  if (BaseFolder.empty()) return false;
  std::error_code ec;
  fs::create_directory(BaseFolder, ec);
  IsSaving = true;
  setEnabled(false);
  bool ok = false;
  try {
    std::vector<TMeasEntry*> entries;
    for (int32_t i = 0; i < GetMeasEntryCount(); ++i)
      if (TMeasEntry* m = GetMeasEntry(i)) entries.push_back(m);
    std::string error;
    ok = overview::SaveOverviewFile(BaseFolder, entries, &error);
    if (!ok) LogDebug(glsError, "TOverviewPanel: the overview file was not saved: " + error);

    // The picture: every entry and the map origin, square on the larger side.
    TMapRect u{0, 0, 0, 0};
    for (TMeasEntry* m : entries) {
      if (m->Entries().empty()) continue;
      const TMapRect r = m->GetEntryRect();
      // Starting from zeros keeps the origin inside. An object from 10 to 30 across and 5 to 15
      // down gives 0 to 30 by 0 to 15, which is then made 30 by 30 to suit the square picture.
      u = {std::min(u.Left, r.Left), std::min(u.Top, r.Top), std::max(u.Right, r.Right),
           std::max(u.Bottom, r.Bottom)};
    }
    // Without any extent to show, the picture takes the map's current view.
    if (u.IsEmpty()) u = FMap->ViewRect();
    if (u.Width() > u.Height())
      u.SetHeight(u.Width());
    else
      u.SetWidth(u.Height());
    QImage picture(128, 128, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const bool gray = FDrawGrayLayer;
    // The picture is drawn without the grey layer, whatever the panel shows at the moment.
    FDrawGrayLayer = false;
    DrawOverView(picture, u);
    FDrawGrayLayer = gray;
    std::string pictureError;
    if (!SaveImageFile(picture, WithDelimiter(BaseFolder) + overview::kOverviewPictureSuffix, "PNG",
                       &pictureError))
      LogDebug(glsWarn, "TOverviewPanel: the overview picture was not saved: " + pictureError);
  } catch (const std::exception& ex) {
    LogDebug(glsError, std::string("TOverviewPanel: ") + ex.what());
    ok = false;
  }
  FMain->update();
  IsSaving = false;
  setEnabled(true);
  return ok;
}

void TOverviewPanel::LoadFromHD() {
  // The selection goes first, then the sub menu, then the main menu: the sub menu shows objects
  // that the measurement entries own, so it must be empty before those entries are cleared.
  SetCurrentMeasurement(nullptr);
  FSubMenu->ClearList();
  FMainMenu->ClearList();
  FLiveMeasurement = nullptr;
  FScaleEntry = nullptr;
  const TMapRect saved = FMap->ViewRect();
  // Keeps a half-filled list from being written over the file that is being read.
  BlockSaving = true;
  std::vector<std::unique_ptr<TMeasEntry>> entries;
  std::string error;
  // A panel without a folder counts as having no file, so it ends up empty but not marked as
  // partly read.
  const overview::TOverviewLoadStatus status =
      BaseFolder.empty() ? overview::olsNoFile : overview::LoadOverviewFile(BaseFolder, entries, &error);
  for (auto& e : entries) InternalAddMeasEntry(std::move(e));
  // Set anew on each load, so a later complete read allows saving again.
  FPartialLoad = status == overview::olsPartial;
  if (FPartialLoad) {
    LogDebug(glsError,
             "TOverviewPanel: the overview file of " + BaseFolder + " was read only in part: " + error);
    PromptMessage(
        mtWarning,
        QStringLiteral("The overview file was read only in part; it will not be saved until it reads "
                       "whole again: ") +
            QString::fromStdString(error),
        this);
  }
  FMap->SetViewRect(saved.IsEmpty() ? FMap->MaxRect() : saved);
  BlockSaving = false;
  FMainMenu->UpdateList();
  FSubMenu->UpdateList();
  FMain->update();
}

}  // namespace vsk
