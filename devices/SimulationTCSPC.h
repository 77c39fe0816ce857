#pragma once
// The simulated TCSPC unit of the simulator mode: seven channels (sync and six inputs), 10 ps
// base resolution, no photon records; in histogram mode the lasers' instrument response, an
// acquisition ending by itself after its acquisition time. It takes its sync rate from the laser
// driver's fields. The class enrols in the TCSPC registry only when the program runs with the
// switch "simulator". It has a unit thread, as the hardware drivers do.

#include <string>

#include "devices/TCSPCInterface.h"

namespace vsk {

class TSimulationTCSPC : public TTCSPCDevice {
 public:
  TSimulationTCSPC();
  ~TSimulationTCSPC() override;

  static std::string GetTCSPCTypeIdent() { return "Simulator"; }
  static std::string GetLibVersion() { return "internal"; }
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode AMeasMode, std::string& InitError);
  TTCSPCDeviceClass ClassType() const override;

 protected:
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override;
  void DoDisconnect() override { FDevIdx = -1; }
  bool DoReInitMeasMode(TTCSPCMeasMode AMeasMode) override;
  std::string DoGetSerialNumber() override { return "Simulator"; }
  std::string DoGetSupportText() override { return "Veskaron TCSPC Simulator"; }
  std::string DoGetDebugText() override { return "Veskaron TCSPC Simulator"; }
  double DoGetResolution() override;
  bool DoSetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) override;
  TValueRange DoGetValueRange(TDevParameter DeviceParameter) override;
  bool DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) override;
  // A setting queued from the GUI thread shows the value the unit will make of it.
  void DoKeepDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) override;
  void DoKeepChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) override;
  TValueRange DoGetChannelValueRange(int32_t ChanIdx, TChanParameter Param) override;
  bool DoPrepareMeasurement(const TOnAddHeaderEntry& OnAddHeaderEntry) override;
  bool DoStartMeasurement() override;
  bool DoEndMeasurement() override;
  double DoGetElapsedMeasurementTime() override { return 0; }
  // A histogram acquisition ends once its acquisition time has passed, as a real unit's does;
  // a T2 or T3 run ends when the simulator's record reader finds its time over.
  bool DoGetIsRunning() override;
  bool DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) override;
  bool DoGetAllCountRates(std::vector<int32_t>& CountRate) override;
  TTCSPCFeatures DoGetFeatures() override { return {feDLL, feTTTR, feMarker, feProgDeadTime}; }
  TTCSPCWarnings DoGetWarnings() override { return {}; }
  TTCSPCFlags DoGetFlags() override { return {}; }
  bool DoClearHistogramMemory() override { return true; }
  // The instrument response of the lasers the simulator names, on the channel's offset against
  // the SYNC channel's and the unit's histogram offset (ns), drawn anew at every call.
  bool DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) override;
  bool DoSetMarkerEnabled(bool, bool, bool, bool) override { return true; }
  bool DoSetMarkerEdgeRising(bool, bool, bool, bool) override { return true; }
  bool DoGetTTTRData(uint32_t* Buffer, int32_t& Count) override;
  uint32_t DoGetTTTRRecType() override { return TTTRRecTypeOf(FMeasMode); }
  // The unit's clock in ms; the bench's steady clock.
  virtual uint64_t NowMs();

 private:
  bool FRunning = false;
  uint64_t FStartMs = 0;
  uint64_t FHistograms = 0;
};

}  // namespace vsk
