#pragma once
// The overview's entry of one measurement folder (one catalog): its identity, folder and star
// rating, its sub-entries (one per stored data object, placed on the map in metres) with a
// selected and a front one, and the commands of its context menu: comment, open the folder,
// check the data for missing sub-entries and export the raw photon files.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Guid.h"
#include "overview/EntryPlacement.h"
#include "overview/OverviewTypes.h"
#include "overview/gui/BaseEntry.h"
#include "overview/gui/ObjectEntry.h"

namespace vsk {
class THeaderEntries;
class TRatingView;
class TVMRCatalog;
class TVMRObject;
}  // namespace vsk

namespace vsk::overview {

class TMeasEntry : public TBaseEntry {
  VSK_OV_ENTRY_CLASS(TMeasEntry)
 public:
  TMeasEntry();
  ~TMeasEntry() override;

  void AttatchCatalog(TVMRCatalog* Catalog);
  void SetName(const std::string& Value) override;
  bool GetEnabled() const override;
  void LoadRating();
  int32_t GetRating() const;
  int32_t Rating() const { return GetRating(); }
  // Clamped to 0 .. 5; the catalog is not written.
  void SetRating(int32_t Value);
  TRatingView& Stars() { return *FStars; }

  const std::string& Path() const { return FPath; }
  void SetPath(const std::string& Value) { FPath = Value; }
  const TGUID& GUID() const { return FGUID; }
  std::string BaseFolder;

  const std::vector<std::unique_ptr<TObjectEntry>>& Entries() const { return FEntries; }
  int32_t SelectedIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value) { FItemIndex = Value; }
  int32_t FrontItemIndex() const { return FFrontItemIndex; }
  void SetFrontItemIndex(int32_t Value);
  TObjectEntry* GetSelectedEntry();
  TObjectEntry* SelectedEntry() { return GetSelectedEntry(); }
  TObjectEntry* GetFrontEntry();
  TObjectEntry* FrontEntry() { return GetFrontEntry(); }
  // Makes the sub-entry the front entry and writes its picture as "index.png" into the folder.
  void SetFrontEntry(TObjectEntry* Entry);
  const QImage* GetMainBitmap();
  const QImage* MainIconBitmap() { return GetMainBitmap(); }
  TMapRect GetEntryRect() const;
  TObjectEntry* FindEntryByGUID(const TGUID& Guid) const;
  void EnableAllByGrpIdx(bool Enable, int64_t Group);
  // The other colour-scaled members of a series group follow one member's change.
  void ColorByGrpIdx(TScalableEntry* Sender, int64_t Group, bool UseColor);
  void ScaleAllByGrpIdx(TScalableEntry* Sender, int64_t Group, int32_t Channel, bool IsMin, float Value);
  // The colour-scaled images of each series group to common limits.
  void RescaleSeriesImages();
  int32_t WJFsInCatalog() const;

  // Takes the sub-entry out of the list, unbound, for the caller to free; the selected and front
  // indices go on naming the sub-entries they named, or the next one for the one taken.
  std::unique_ptr<TObjectEntry> TakeEntry(TObjectEntry* Entry);
  // Binds a made sub-entry to this entry under the name; answers its index.
  int32_t InitEntry(std::unique_ptr<TObjectEntry> Entry, const std::string& Name);
  // Adds the sub-entry of a data object of a catalog; answers its index. `Inlay` is unused.
  int32_t AddVMRObject(TVMRObject* Object, const std::string& Name, const std::string& Inlay = {});
  // The tags of the overview file under the prefix P ("OVMeas" and the position). Reading needs
  // `BaseFolder`; false drops the entry (missing tags, a folder that is no measurement folder of
  // the workspace). A GUID that is no GUID throws std::runtime_error: the file is then only
  // partly read, which its reader reports.
  void SaveTags(THeaderEntries& Header, const std::string& P);
  bool LoadTags(THeaderEntries& Header, const std::string& P);
  // The catalog the sub-entries read while the entry loads (null otherwise).
  TVMRCatalog* LoadingCatalog() const { return FLoadingCatalog; }
  void GetSettingsFromVMR(TVMRObject* Object, TObjectEntry* Entry);

  void DrawEntry(QPainter& Canvas, const QRect& Rect) override;
  void DrawStars(QPainter& Canvas, const QRect& Rect) override;
  const QRect& StarsClickRect() const { return FStarsClickRect; }
  void MouseDownEvent(Qt::MouseButton Button, const QPoint& Point, bool& Handled) override;
  void MouseMoveEvent(const QPoint& Point) override;
  void MouseLeaveEvent() override;
  void StartPopupMenu() override;

  QAction* MenuComment() const { return FMenuComment; }
  QAction* MenuCheckEntries() const { return FMenuCheckEntries; }
  QAction* MenuOpenInExplorer() const { return FMenuOpenInExplorer; }
  QAction* MenuExportWJF() const { return FMenuExportWJF; }
  QAction* MenuExportHDF5() const { return FMenuExportHDF5; }

  virtual void MenuCommentClick();
  virtual void MenuOpenInExplorerClick();
  virtual void MenuCheckDataClick();
  void MenuExportWJFClick() { MenuExportClick(oeWJF); }
  void MenuExportHDF5Click() { MenuExportClick(oeHDF5); }
  void MenuExportClickSingle(TOverviewExportFormat Format);
  void MenuExportClickMulti(TOverviewExportFormat Format);

  // The dialogs of the commands; tests answer them. Empty: the standard dialogs ask.
  // Save dialog: the suggested name, the filter and the default extension; nothing on cancel.
  static std::function<std::optional<std::string>(const std::string& Suggested, const QString& Filter,
                                                  const std::string& Extension)>
      OnSaveDialog;
  // Folder dialog with its title; nothing on cancel.
  static std::function<std::optional<std::string>(const QString& Title)> OnFolderDialog;
  // The comment editor: caption and text in, the edited text out.
  static std::function<std::string(const QString& Caption, const std::string& Text)> OnEditComment;

 private:
  void RatingChanged();
  void MenuExportClick(TOverviewExportFormat Format);
  // Copies or converts one raw file; false when nothing was written for a failure.
  bool ExportOne(TVMRCatalog& Catalog, int32_t CatIdx, TOverviewExportFormat Format,
                 const std::string& Target, bool Exists, bool Overwrite, bool ForAll, bool Multi);
  int32_t ClampIndex(int32_t& Index) const;

  int32_t FItemIndex = -1;
  std::vector<std::unique_ptr<TObjectEntry>> FEntries;
  std::string FPath;
  std::unique_ptr<TRatingView> FStars;
  QRect FStarsClickRect;
  TGUID FGUID{};
  int32_t FFrontItemIndex = -1;
  QAction* FMenuComment = nullptr;
  QAction* FMenuCheckEntries = nullptr;
  QAction* FMenuOpenInExplorer = nullptr;
  QAction* FMenuExportWJF = nullptr;
  QAction* FMenuExportHDF5 = nullptr;
  TVMRCatalog* FLoadingCatalog = nullptr;
};

}  // namespace vsk::overview
