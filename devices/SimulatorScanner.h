#pragma once
// The scanner half of the simulator: it hands scan preparation to the simulator interface. The
// class enrols in the scanner registry only when the program runs with the switch "simulator".

#include "devices/StandInScanner.h"

namespace vsk {

class TSimulatorScanner : public TStandInScanner {
 public:
  TSimulatorScanner();
  ~TSimulatorScanner() override;

  static std::string GetScannerTypeIdent() { return "Simulator Scanner"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TScannerClass ClassType() const override;
  std::string GetDebugText() override { return "Veskaron Scanner Simulator"; }

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  bool DoCheckScanParameter() override { return true; }
  bool DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) override;
  bool DoGetMarkerConfig(TMarkerConfig& Config) override;
};

}  // namespace vsk
