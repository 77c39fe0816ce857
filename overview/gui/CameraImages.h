#pragma once
// Where the pictures of the find-sample window and of the frame's focus snapshot go: an images
// entry (a measurement folder of its own, "Images_" or "SpiralScan_" plus its time) that later
// pictures join while it is still the overview's first measurement entry, and the routine that
// adds a stored picture to the entry of its catalog on every open overview, or through the
// overview file when none shows it.

#include <QImage>
#include <string>

#include "data/VMRBitmap.h"

namespace vsk {

class TOverviewPanel;
class TVMRCatalog;
namespace overview {
class TMeasEntry;
}

// Adds a stored picture to the measurement entry of its catalog on every living overview panel
// (selecting it there), or, when no panel holds that catalog, to the overview file of the
// workspace above the catalog's folder. False when it reached no entry.
bool UpdateOverview(TVMRBitmap* B);

// The picture's pixels into the object's bitmap, stretched over its icon.
void SetPicture(TVMRBitmap& Image, const QImage& Picture);
// The object's icon as "index.png" of its folder unless the folder has one already.
void WriteFolderIconOnce(TVMRObject& Image);

// The images entry of one window. The catalog is held between `Begin` and `Release`; the entry
// itself is the overview's once it was added.
class TImagesEntry {
 public:
  ~TImagesEntry() { Release(); }

  // A new picture object in the current images entry, or in a new one with that folder prefix
  // when the overview's first measurement entry is not this entry any more. Null when no catalog
  // could be made or loaded.
  TVMRCameraBitmap* NewImage(TOverviewPanel& Overview, const std::string& Prefix);
  // After the object is filled and saved: a new entry goes to the top of the overview and is
  // selected; a picture of an entry the overview shows already is added to it there, and the
  // view zooms to the entry, squared, when asked.
  void AddToOverview(TOverviewPanel& Overview, TVMRCameraBitmap* Image, bool ZoomToEntry = true);
  // The catalog goes; the entry is kept and its catalog found again by folder.
  void Release();
  // The next picture starts a new entry.
  void Forget() {
    Release();
    FMeas = nullptr;
    FCatalogDir.clear();
  }

  overview::TMeasEntry* Meas() const { return FMeas; }
  TVMRCatalog* Catalog() const { return FCatalog; }
  const std::string& CatalogDir() const { return FCatalogDir; }
  int32_t ObjIdx() const { return FObjIdx; }
  // A picture went into an entry the overview had: its file must be saved at the end.
  bool HasSavedFile = false;

 private:
  overview::TMeasEntry* FMeas = nullptr;  // the overview's
  TVMRCatalog* FCatalog = nullptr;
  std::string FCatalogDir;
  int32_t FObjIdx = -1;
  bool FIsNew = false;
};

}  // namespace vsk
