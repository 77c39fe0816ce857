#pragma once
// Driver of the Zentavosk TCSPC units over the TCSPC hardware library (see Zvlib.h). Channel 0
// is the sync input, channel i the library's input channel i - 1. The class enrols in the TCSPC
// registry when the program loads.

#include <atomic>
#include <string>

#include "devices/TCSPCInterface.h"

namespace vsk {

class TZentavoskDevice : public TTCSPCDevice {
 public:
  // Records of one time-tag read; a smaller buffer is refused.
  static constexpr int32_t kTTTRBlockRecords = 1048576;

  TZentavoskDevice();
  ~TZentavoskDevice() override;

  static std::string GetTCSPCTypeIdent() { return "Zentavosk"; }
  static std::string GetLibVersion();
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode AMeasMode, std::string& InitError);
  TTCSPCDeviceClass ClassType() const override;

  // The text of a library code: its name, or why there is none.
  static std::string GetErrorText(int32_t Code);

 protected:
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override;
  void DoDisconnect() override;
  bool DoReInitMeasMode(TTCSPCMeasMode AMeasMode) override;
  std::string DoGetSerialNumber() override;
  std::string DoGetSupportText() override;
  std::string DoGetDebugText() override;
  double DoGetResolution() override;
  bool DoSetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) override;
  TValueRange DoGetValueRange(TDevParameter DeviceParameter) override;
  bool DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) override;
  void DoKeepDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) override;
  void DoKeepChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) override;
  TValueRange DoGetChannelValueRange(int32_t ChanIdx, TChanParameter Param) override;
  bool DoPrepareMeasurement(const TOnAddHeaderEntry& OnAddHeaderEntry) override;
  bool DoStartMeasurement() override;
  bool DoEndMeasurement() override;
  double DoGetElapsedMeasurementTime() override;
  bool DoGetIsRunning() override;
  bool DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) override;
  bool DoGetAllCountRates(std::vector<int32_t>& CountRate) override;
  double DoGetSyncPeriod() override;
  double DoKeepResolution(int64_t Binning) override;
  TTCSPCFeatures DoGetFeatures() override;
  TTCSPCWarnings DoGetWarnings() override;
  TTCSPCFlags DoGetFlags() override;
  bool DoClearHistogramMemory() override;
  bool DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) override;
  bool DoSetMarkerEnabled(bool E0, bool E1, bool E2, bool E3) override;
  bool DoSetMarkerEdgeRising(bool R0, bool R1, bool R2, bool R3) override;
  bool DoGetTTTRData(uint32_t* Buffer, int32_t& Count) override;
  uint32_t DoGetTTTRRecType() override;

 private:
  // The binning steps of the unit, read at the connection; a setting queued from the GUI thread
  // clamps to them while the unit's thread may read them anew.
  std::atomic<int32_t> FBinSteps{0};
  // Keeps the text of a failed library call; true for 0.
  bool Check(int32_t rc);
};

}  // namespace vsk
