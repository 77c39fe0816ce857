/*
 * Stores camera pictures in catalogs and brings them into the overview. TImagesEntry::NewImage
 * picks or makes the catalog and returns an empty picture object; the caller fills and saves it
 * and then calls AddToOverview, which relies on the FIsNew that NewImage left behind. A new
 * catalog becomes a new measurement entry, while a later picture goes through UpdateOverview into
 * the entry that exists.
 */
#include "overview/gui/CameraImages.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "data/VMRCatalog.h"
#include "foundation/draw/ImageFile.h"
#include "liveview/LiveImageSupport.h"
#include "overview/CameraImage.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/OverviewPanel.h"

namespace vsk {

using overview::TMeasEntry;

namespace {

// Adds B to the entries of its catalog on the panel; true when one held it.
bool AddToEntries(TOverviewPanel& Panel, TVMRBitmap* B, bool Select) {
  bool added = false;
  for (int32_t i = 0; i < Panel.GetMeasEntryCount(); ++i) {
    TMeasEntry* m = Panel.GetMeasEntry(i);
    if (m == nullptr || !(m->GUID() == B->Catalog()->GUID())) continue;
    // Counts as success without a second listing, so adding the same picture again is harmless to
    // the entry.
    if (m->FindEntryByGUID(B->GUID()) != nullptr) return true;  // listed already
    const int32_t sub = m->AddVMRObject(B, B->Name());
    added = true;
    // Without selection the loop goes on to further entries of the same catalog.
    if (!Select) continue;
    m->SetItemIndex(sub);
    Panel.RefreshSubMenu();
    if (sub >= 0 && sub < int32_t(m->Entries().size())) Panel.SelectEntry(m->Entries()[sub].get());
    return true;
  }
  return added;
}

}  // namespace

bool UpdateOverview(TVMRBitmap* B) {
  if (B == nullptr || B->Catalog() == nullptr) return false;
  for (TOverviewPanel* panel : OverViewlist())
    if (AddToEntries(*panel, B, true)) return true;
  // No open panel shows the catalog: through the overview file of its workspace.
  std::filesystem::path folder(B->Catalog()->BaseFolder());
  // A folder such as "/ws/Images_1/" has an empty file name, and its parent is just
  // "/ws/Images_1". After this step parent_path() gives the workspace "/ws" in both spellings.
  if (!folder.has_filename()) folder = folder.parent_path();
  TOverviewPanel temporary;
  temporary.BaseFolder = folder.parent_path().string() + "/";
  temporary.LoadFromHD();
  // Nobody sees this panel, so nothing is selected, and its file is written only if an entry took
  // the picture.
  const bool added = AddToEntries(temporary, B, false);
  if (added) temporary.SaveToHD();
  return added;
}

void SetPicture(TVMRBitmap& Image, const QImage& Picture) {
  // Gives 4 bytes per pixel, which the row copy below counts on. Rows are copied one by one
  // because a QImage line may be laid out differently from a TBitmap32 row.
  const QImage argb = Picture.convertToFormat(QImage::Format_ARGB32);
  TBitmap32& b = Image.GetBitmap();
  b.SetSize(argb.width(), argb.height());
  for (int y = 0; y < argb.height(); ++y)
    std::memcpy(b.Row(y), argb.constScanLine(y), size_t(argb.width()) * 4);
  liveimg::StretchOntoIcon(Image.IconBitmap(), b);
}

void WriteFolderIconOnce(TVMRObject& Image) {
  if (Image.Catalog() == nullptr) return;
  const std::filesystem::path png = std::filesystem::path(Image.Catalog()->BaseFolder()) / "index.png";
  std::error_code ec;
  // An existing icon file is left alone, so the first picture saved with an icon gives the folder
  // its look.
  if (std::filesystem::exists(png, ec)) return;
  const TBitmap32& icon = Image.IconBitmap();
  if (icon.IsEmpty()) return;
  std::string error;
  if (!SaveImageFile(liveimg::AsImage(icon), png.string(), "PNG", &error))
    overview::LogDebug(glsError, "Overview: cannot write " + png.string() + ": " + error);
}

TVMRCameraBitmap* TImagesEntry::NewImage(TOverviewPanel& Overview, const std::string& Prefix) {
  TMeasEntry* first = Overview.GetMeasEntryCount() > 0 ? Overview.GetMeasEntry(0) : nullptr;
  // The entry is compared by folder too: a freed entry's place may hold another one now.
  FIsNew = FMeas == nullptr || first != FMeas || first->Path() != FCatalogDir;
  if (FIsNew) {
    // Lets go of the former entry's catalog before FCatalog is overwritten.
    Release();
    FMeas = nullptr;
    FCatalogDir = CameraImagesFolder(Overview.BaseFolder, Prefix, std::time(nullptr));
    // A second entry within the same second must not fail on the first one's folder.
    std::error_code ec;
    // The last character, the closing slash, is cut so that the number joins the name: "Images_1/"
    // becomes "Images_1_2/", then "Images_1_3/", until a name is free.
    const std::string stem = FCatalogDir.substr(0, FCatalogDir.size() - 1);
    for (int n = 2; std::filesystem::exists(FCatalogDir, ec); ++n)
      FCatalogDir = stem + "_" + std::to_string(n) + "/";
    FCatalog = NewVMRCatalog(FCatalogDir);
    if (FCatalog == nullptr) {
      overview::LogDebug(glsError, "Overview: cannot make the images folder " + FCatalogDir);
      FCatalogDir.clear();
      return nullptr;
    }
  } else if (FCatalog == nullptr) {
    // After Release() the folder name and FMeas are still known, so the same entry goes on with
    // its catalog loaded anew.
    FCatalog = LoadVMRCatalog(FCatalogDir);
    if (FCatalog == nullptr) return nullptr;
  }
  return FCatalog->NewObject<TVMRCameraBitmap>();
}

void TImagesEntry::AddToOverview(TOverviewPanel& Overview, TVMRCameraBitmap* Image, bool ZoomToEntry) {
  if (FIsNew) {
    auto entry = std::make_unique<TMeasEntry>();
    entry->AttatchCatalog(FCatalog);
    FObjIdx = entry->AddVMRObject(Image, Image->Name());
    // The plain pointer is taken before the move hands the entry to the overview; NewImage
    // compares it later.
    FMeas = entry.get();
    FIsNew = false;
    Overview.AddMeasEntry(std::move(entry));
    Overview.SetItemIndex(0);
    return;
  }
  UpdateOverview(Image);
  HasSavedFile = true;
  if (ZoomToEntry && FObjIdx >= 0 && FObjIdx < Overview.GetMeasEntryCount()) {
    TMapRect r = Overview.GetMeasEntry(FObjIdx)->GetEntryRect();
    const float w = r.Width(), h = r.Height();
    // Widens the shorter side equally at both ends, so the centre stays: 2 wide and 6 high moves
    // left and right by 2 each and gives 6 by 6.
    if (w < h) {
      r.Left -= (h - w) / 2;
      r.Right += (h - w) / 2;
    } else {
      r.Top -= (w - h) / 2;
      r.Bottom += (w - h) / 2;
    }
    Overview.SetViewRect(r);
  }
  Overview.RedrawOverview();
}

void TImagesEntry::Release() {
  if (FCatalog != nullptr) ForgetVMRCatalog(FCatalog);
  FCatalog = nullptr;
}

}  // namespace vsk
