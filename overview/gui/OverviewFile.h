#pragma once
// The overview file of a workspace: its measurement entries with their sub-entries, ratings,
// names, map positions, selection and the pixels the data objects do not keep themselves, as a
// tagged header with the magic "DVOVER" in BaseFolder + ".Overview.dvov". The file is outside
// input: counts are checked against their payloads, folder names must name a measurement folder
// of the workspace, and a save replaces the file only once the new one is complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsk::overview {

class TMeasEntry;

inline constexpr const char* kOverviewFileSuffix = ".Overview.dvov";
inline constexpr const char* kOverviewPictureSuffix = ".Overview.png";
inline constexpr const char* kOverviewMagic = "DVOVER";

// The largest picture an entry takes from the file, per side and in all.
inline constexpr int kMaxStoredImageSide = 16384;
inline constexpr int64_t kMaxStoredImagePixels = int64_t{64} << 20;

// The file name of a workspace folder given with its trailing delimiter.
std::string OverviewFileName(const std::string& BaseFolder);

// Whether every tag of the measurement entry at that position, with that many sub-entries, keeps
// its name within the header's 31 characters.
bool OverviewTagsFit(size_t EntryIndex, size_t SubEntryCount);

// Writes the entries in list order. Refuses (false, `Error`) when a tag name would pass the
// header's 31 characters, which would make tags of different entries collide; the old file then
// stays as it was.
bool SaveOverviewFile(const std::string& BaseFolder, const std::vector<TMeasEntry*>& Entries,
                      std::string* Error = nullptr);

enum TOverviewLoadStatus : uint8_t {
  olsNoFile,   // no file, or not an overview file: no entries
  olsOK,       // every stored measurement entry that still has its folder was read
  olsPartial,  // some stored entries could not be read: saving now would lose them
};
// Reads the entries of the workspace's file in file order.
TOverviewLoadStatus LoadOverviewFile(const std::string& BaseFolder,
                                     std::vector<std::unique_ptr<TMeasEntry>>& Entries,
                                     std::string* Error = nullptr);

}  // namespace vsk::overview
