#pragma once
// The decisions of the main window that need no window: the measurement-type table, the veto
// on page changes, the texts of device-control errors and alarms, which files a companion may
// add to a catalog, and the names of the device-switch dialog.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

// One measurement type; the row number is the type index used throughout.
struct TMeasTypeRow {
  const char* Caption;   // the launcher's caption
  const char* LongName;  // in the manager's name list
  int32_t Column;        // the launcher column
  const char* FrameClass;
  const char* IconCaption;  // the overview page's title icon
  int32_t IconTag;
  int32_t LauncherImage;
  const char* Description;  // the launcher item's and the title icon's tool tip
};
inline constexpr int32_t kMeasTypeCount = 11;
const std::array<TMeasTypeRow, kMeasTypeCount>& MeasTypeTable();
// The launcher's column titles.
const std::array<const char*, 4>& LauncherColumns();
// The first tag of the user settings listed in the launcher (tag = this + position).
inline constexpr int32_t kUserSettingTagBase = 65535;
// The row whose frame class is `ClassName`; none when no row has it.
std::optional<int32_t> MeasTypeOfClass(std::string_view ClassName);

// Whether the navigation may leave page `CurrentPageIdx`: not from the overview page while the
// current measurement runs, and from no page while the active frame measures.
bool PageChangeAllowed(int32_t CurrentPageIdx, int32_t OverviewPageIdx, bool MeasurementRunning,
                       bool FrameMeasuring);

// The help system's message ids of device-control errors and alarms, and the code that is never
// shown.
inline constexpr int32_t kErrorMessageId = 2998;
inline constexpr int32_t kAlarmMessageId = 2999;
inline constexpr int32_t kSilentCode = -10039;
// The text of an error or alarm message (device and field names as UTF-8), with the library's
// error text in brackets when it gave one; none for other types and for the silent code.
std::optional<std::string> AlarmText(TMsgType Type, int32_t RequestID, int32_t Code,
                                     const std::string& Device, const std::string& Field,
                                     const std::string& ErrorText);

// A file a companion reports as saved may join a catalog only when it is a regular data file
// (".dvdat", no symbolic link) directly or further inside one of `Folders` (the data folder, the
// workspace folder); otherwise false with the reason.
bool AcceptSavedDataFile(const std::filesystem::path& File, const std::vector<std::filesystem::path>& Folders,
                         std::string& Why);

// "Fake " for a TCSPC serial number beginning with "42", else empty.
std::string FakePrefix(std::string_view Serial);
// The name of a serial number: the first line of `FakesFile` ("Fakes.txt" in the program's
// folder) that, trimmed and not empty, begins with the fourth character of `Text`, without its
// first two characters; `Text` itself without the file or such a line.
std::string LookUpFake(const std::string& Text, const std::filesystem::path& FakesFile);

}  // namespace vsk
