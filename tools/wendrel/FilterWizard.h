#pragma once
// The filter-exchange wizard without its window: it connects the device-control library,
// offers the filter devices of a filter kind and the positions of one, moves or unlocks the
// wheel for the exchange, and records the new filter in the device database beside the program
// (one attribute changed, a backup first, saved through a temporary) and in the device's field.
// Every step goes to the wizard's own log file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DVDCImport.h"
#include "instrument/model/FilterList.h"

namespace vsk::wendrel {

struct TField {
  std::string FName;
  PFieldDescriptor FldDesc = nullptr;
};

struct TDevice {
  std::string DName;
  std::string DLabel;
  PDeviceDescriptor DevDesc = nullptr;
  std::vector<TField> Fields;
};

// Whether the main program runs: it holds its block of the companion channel while it does, and
// a block held by a live process of this user is the running program.
bool VeskaronRunning();

// The position of each kind that may be exchanged without the support code (0-based).
int32_t FreePosition(TFilterType Kind);

// Edits the "Value" of one entry of a database text in place, leaving every other byte as it
// was. Results as the wizard reports them: empty on success, else the error text.
std::string SetDatabaseEntry(std::string& Database, const std::string& DeviceName, const std::string& FieldName,
                             int32_t EntryIdx, const std::string& Value);

// Connect's refusal while the main program runs. Nothing is connected yet, so the user may close
// the main program and connect again.
inline constexpr char kMainProgramRunningError[] =
    "Error: Veskaron SW is running. Close it before exchanging a filter.";

struct TWizardOptions {
  std::filesystem::path ProgramFolder;  // "DVDevice.db", its backups and "AccessCodes.conf"
  std::string DataFolder;               // "FilterList.xml" and "Logs/", with a trailing '/'
  // Whether the main program runs (asked by Connect); the program asks the companion channel.
  std::function<bool()> MainProgramRunning;
  // Keeps the window alive while a wheel moves.
  std::function<void()> ProcessEvents;
  int32_t RequestTimeoutMs = 20000;
  int32_t RequestPollMs = 25;
  int32_t InitTimeoutMs = 90000;
};

class TFilterWizard {
 public:
  explicit TFilterWizard(TWizardOptions Options);
  ~TFilterWizard();

  // Registers the log source and opens the log file in the data folder's "Logs".
  void InitLog();
  // Empty on success, else the report's error.
  std::string ConnectLibrary();

  // The devices offered for a kind (indices into Devices()); the kind becomes the chosen one.
  std::vector<int32_t> SelectFilterType(TFilterType Kind);
  struct TDeviceChoice {
    std::vector<std::string> CurrentLines;  // one per position
    std::vector<std::string> NewFilters;    // catalogue filters of the kind
    std::string Warning;                    // positions the catalogue does not know
  };
  // Chooses the device (index into Devices()); with no positions or no new filter none is chosen.
  TDeviceChoice SelectDevice(int32_t DeviceIdx);
  void SelectPosition(int32_t Position) { FFilterIdxSelected = Position; }
  void SelectNewFilter(const std::string& Name) { FNewFilter = Name; }

  bool PositionChosen() const { return FFilterIdxSelected >= 0; }
  bool NeedsCode() const { return FFilterIdxSelected != FreePosition(FFilterTypeSelected); }
  // The installation's support code; the pause after a miss is the access codes'.
  bool CheckCode(const std::string& Code) const;
  // The text of the replace page; empty for an unknown kind.
  std::string ReplaceText() const;

  // Moves the wheel to its exchange position or unlocks it (entering), or re-initialises the
  // device (leaving). Empty on success, else the error (a request that did not finish in time).
  std::string SetExchangeMode(bool Entering);
  // Writes the new filter into the database file and the device. Empty on success.
  std::string WriteNewFilter();
  // The report's text, and its log line.
  std::string ReportText(const std::string& Error);
  // Takes and hands back the library's messages.
  void PollMessages();
  // A new catalogue, which reads the devices' positions again (SelectDevice then shows them).
  void ReloadCatalogue();

  void Log(const std::string& Text, int32_t Code = 0, TLogSeverity Severity = lsInfo);

  const std::vector<TDevice>& Devices() const { return FDevices; }
  int32_t DeviceIdxSelected() const { return FDeviceIdxSelected; }
  int32_t FilterIdxSelected() const { return FFilterIdxSelected; }
  TFilterType FilterTypeSelected() const { return FFilterTypeSelected; }
  const std::string& LogFile() const { return FLogFile; }
  const std::filesystem::path& DatabaseFile() const { return FDatabaseFile; }
  const TDeviceChoice& Choice() const { return FChoice; }

 private:
  bool FindFilterField(int32_t DeviceIdx, std::string& PositionFld, std::string& FilterFld, PFieldDescriptor& Desc) const;
  std::string FilterEntryText(const std::string& Name, int32_t Position) const;
  std::string RunTransaction(const std::string& Field, int32_t Value);
  void ClearDevice();

  TWizardOptions FOptions;
  std::filesystem::path FDatabaseFile;
  std::vector<TDevice> FDevices;
  uint64_t FLogHandle = 0;
  std::string FLogFile;
  std::string FDataBase;  // the database's text as read at Connect and as edited since
  bool FNeedsBackup = true;
  int32_t FDeviceIdxSelected = -1;
  std::string FPositionFldName;
  std::string FFilterFldName;
  int32_t FFilterMinIndex = 0;
  int32_t FFilterIdxSelected = -1;
  TFilterType FFilterTypeSelected = ftUnknown;
  std::string FNewFilter;
  TDeviceChoice FChoice;
  std::unique_ptr<TFilterList> FCatalogue;
};

}  // namespace vsk::wendrel
