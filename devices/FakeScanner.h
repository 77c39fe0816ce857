#pragma once
// The replay scanner: it takes the scan geometry of a recorded image from the header of a
// time-tagged file "FAKETCSPC_<n>.wjf" (n = 0 to 7), so that a measurement prepares exactly the
// scan of the recording, and moves nothing. The recordings are looked for in one folder, beside
// the executable; the class enrols in the scanner registry when at least one is there, and it
// says in the scanner log whenever it is offered or connected.

#include <array>
#include <filesystem>
#include <string>

#include "devices/StandInScanner.h"

namespace vsk {

class TFakeScanner : public TStandInScanner {
 public:
  TFakeScanner() = default;
  ~TFakeScanner() override;

  static std::string GetScannerTypeIdent() { return "Fake Scanner"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TScannerClass ClassType() const override;
  std::string GetDebugText() override { return "Fake Scanner"; }

  int32_t PixX() const { return FPixX; }
  int32_t PixY() const { return FPixY; }
  int32_t ScannerIdent() const { return FScannerIdent; }

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  bool DoCheckScanParameter() override;
  bool DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) override;
  bool DoGetMarkerConfig(TMarkerConfig& Config) override;

 private:
  int32_t FPixX = 0;
  int32_t FPixY = 0;
  bool IsBiDir = false;
  int32_t FScannerIdent = 0;
};

// The file name of recording n.
std::string FakeScannerFileName(int32_t n);
// Looks for the recordings in `Folder` (at program start: beside the executable), keeps the
// connect texts "4200" to "4207" of those found and registers the replay scanner when there is
// one. Returns the number found.
int32_t CheckForFakeScanner(const std::filesystem::path& Folder);
// The folder of the last look-up, where the replay scanner also reads its recording.
const std::filesystem::path& FakeScannerFolder();
// The connect texts; empty for a recording that is not there.
const std::array<std::string, 8>& FakeScannerConnectStrings();
// Forgets the connect texts (at shutdown).
void ClearFakeScanner();

}  // namespace vsk
