#pragma once
// One item of the data browser (a workspace folder with an overview map, a measurement folder
// with a catalog, or a plain folder) with its named values, and the reading that fills it off
// the GUI thread: pictures and time, the catalog's rating, comment and chosen data file, that
// file's tag header and the device state stored in it. The value names met are registered with
// their types for the search bar (see RegisterParamType for its bound).

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "data/HeaderEntries.h"

class QStandardItem;

namespace vsk {

enum TEntryType : uint8_t { etOverview, etMeasurement, etVMRFile, etFolder };

inline constexpr std::string_view kOverviewFileName = ".Overview.dvov";
inline constexpr std::string_view kOverviewPictureName = ".Overview.png";
inline constexpr std::string_view kCatalogPictureName = "index.png";

// A list of value names whose lookups ignore the case of ASCII letters, kept in order.
class TNameList {
 public:
  bool Contains(std::string_view Name) const { return IndexOf(Name) >= 0; }
  int32_t IndexOf(std::string_view Name) const;
  // False when the list holds the name already.
  bool Add(std::string_view Name);
  // False when the list does not hold the name.
  bool Remove(std::string_view Name);
  void Clear() {
    FNames.clear();
    FIndex.clear();
  }
  const std::vector<std::string>& Names() const { return FNames; }
  int32_t Count() const { return int32_t(FNames.size()); }

 private:
  std::vector<std::string> FNames;
  std::unordered_map<std::string, int32_t> FIndex;  // lower-cased name -> place in FNames
};

// One named value of an item.
class TDeviceEntry {
 public:
  std::string Caption;
  std::string Value;  // display text, with its unit
  bool UseNumValue = false;
  double NumValue = 0;  // in the header's own unit
};

class TFolderEntry {
 public:
  TFolderEntry();
  ~TFolderEntry();
  TFolderEntry(const TFolderEntry&) = delete;
  TFolderEntry& operator=(const TFolderEntry&) = delete;

  // The first value of exactly that caption, else null.
  TDeviceEntry* GetDevEntryByName(std::string_view Name) const;
  // Fills the named values from the header read (nothing without one); every caption goes to
  // `Names` unless there.
  void PopulateDevEntries(TNameList* Names);

  // The pictures at their sizes, blank; they are made only when something is drawn into them,
  // so the search's many folders that do not match cost no pictures.
  void MakePictures();

  const std::string& PathName() const { return FPathName; }
  const std::string& ShortName() const { return FShortName; }
  double Time() const { return FTime; }
  int32_t Rating() const { return FRating; }
  const std::vector<std::string>& SearchVals() const { return FSearchVals; }

  pugi::xml_document XML;                      // the catalog
  std::unique_ptr<pugi::xml_document> DevXML;  // the device state of the header's "VMRDevice"
  std::vector<std::unique_ptr<TDeviceEntry>> DevEntries;
  double FTime = 0;
  int32_t FRating = 0;
  std::string Comment;
  std::string FShortName;
  std::string FPathName;  // with a trailing "/"
  int32_t FIconIndex = -1;
  QImage FIcon;       // 128 x 128, null until drawn
  QImage FSmallIcon;  // 32 x 32, null until drawn
  QStandardItem* FListViewEntry = nullptr;
  std::unique_ptr<THeaderEntries> FH;
  std::vector<std::string> FSearchVals;
  TEntryType EntryType = etMeasurement;
};

// The kind of a folder (a path with or without its trailing "/").
TEntryType FolderEntryType(const std::string& Folder);
// A new item of a folder's subfolder: name, path with trailing "/", kind.
std::unique_ptr<TFolderEntry> NewFolderEntry(const std::string& Parent, const std::string& Name);

// The tag as one value appended to `List`; its index, or -1 without the tag.
int32_t HeaderEntryToDevList(const THeaderEntries& Header, std::string_view TagName, std::string_view Caption,
                             std::vector<std::unique_ptr<TDeviceEntry>>& List, std::string_view Unit,
                             float Factor, TNameList* Names);
// "8 significant digits, 1 decimal" in the locale's separator, as the values show numbers.
std::string FormatValueNumber(double Value);

// The creation time (local date-time) of a file or folder, 0 without attributes.
double GetFolderDate(const std::string& Path);

// The pictures of an item by its kind; measurement and overview pictures set the folder's time
// when `SetTime`. A missing or broken picture leaves them blank.
void LoadEntryPictures(TFolderEntry& Entry, bool SetTime = true);

// Reads the catalog text into the entry's rating and comment and answers the chosen data file:
// the first per-pixel photon file, else the last time-tagged one, else the first object. A name
// that would leave the folder is never chosen.
std::string ReadCatalogText(TFolderEntry& Entry, std::string_view Text);
// A measurement folder: catalog (rating reset to `ResetRating`), the chosen file's header, and
// with the search's `AddName` the value "Name" first; then the named values into `Names`.
void ReadMeasurementFolder(TFolderEntry& Entry, int32_t ResetRating, bool AddName, TNameList* Names);
// The device state text of a "VMRDevice" tag as text values; raises on malformed XML.
void AddDeviceStateEntries(TFolderEntry& Entry, std::string_view Text, TNameList* Names);

}  // namespace vsk
