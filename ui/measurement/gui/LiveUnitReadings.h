#pragma once
// The TCSPC unit as the live views see it at two moments of the GUI thread: when a start restarts
// them, and when a stop draws the stored run's icons. What they ask of the unit there (its
// resolution, sync period and sync rate) is read beforehand on the run worker, at the end of the
// start's or the stop's device job, so that those moments reach no device.

#include <atomic>
#include <string>

#include "devices/TCSPCInterface.h"

namespace vsk {

class TLiveUnitReadings final : public TTCSPCDevice {
 public:
  static std::string GetTCSPCTypeIdent() { return "Live unit readings"; }
  static std::string GetLibVersion() { return ""; }
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode, std::string&) { return {}; }
  TTCSPCDeviceClass ClassType() const override { return TCSPCClassOf<TLiveUnitReadings>(); }

  // Off the GUI thread: reads now what the live views' restart asks of Unit (its resolution, sync
  // period and sync rate), or what the stored run's icons ask (its resolution and sync rate).
  void TakeForRestart(TTCSPCDevice& Unit);
  void TakeForIcons(TTCSPCDevice& Unit);
  void Forget() { FUnitRead = nullptr; }
  // The unit the readings are of, until they are used or forgotten.
  TTCSPCDevice* Unit() const { return FUnitRead.load(); }

  bool GetIsConnected() const override { return Unit() != nullptr; }
  double GetSyncPeriod() override { return FSyncPeriod.load(); }

 protected:
  bool DoConnect(int32_t, TTCSPCMeasMode) override { return false; }
  void DoDisconnect() override {}
  bool DoReInitMeasMode(TTCSPCMeasMode) override { return false; }
  std::string DoGetSerialNumber() override { return {}; }
  std::string DoGetSupportText() override { return {}; }
  std::string DoGetDebugText() override { return {}; }
  double DoGetResolution() override { return FResolution.load(); }
  bool DoSetDeviceValue(TDevParameter, int64_t&) override { return false; }
  TValueRange DoGetValueRange(TDevParameter) override { return {}; }
  bool DoSetChannelValue(int32_t, TChanParameter, int64_t&) override { return false; }
  TValueRange DoGetChannelValueRange(int32_t, TChanParameter) override { return {}; }
  bool DoPrepareMeasurement(const TOnAddHeaderEntry&) override { return false; }
  bool DoStartMeasurement() override { return false; }
  // An analysis that ends the run meanwhile ends the unit's.
  bool DoEndMeasurement() override;
  double DoGetElapsedMeasurementTime() override { return 0; }
  bool DoGetIsRunning() override { return false; }
  // The sync rate as read (0 when the unit could not tell); the inputs' rates are not kept.
  bool DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) override;
  TTCSPCFeatures DoGetFeatures() override { return {}; }
  TTCSPCWarnings DoGetWarnings() override { return {}; }
  TTCSPCFlags DoGetFlags() override { return {}; }
  bool DoClearHistogramMemory() override { return false; }
  bool DoGetHistogram(int32_t, uint32_t*, int32_t&) override { return false; }
  bool DoSetMarkerEnabled(bool, bool, bool, bool) override { return false; }
  bool DoSetMarkerEdgeRising(bool, bool, bool, bool) override { return false; }
  bool DoGetTTTRData(uint32_t*, int32_t& Count) override {
    Count = 0;
    return false;
  }
  uint32_t DoGetTTTRRecType() override { return 0; }

 private:
  std::atomic<TTCSPCDevice*> FUnitRead{nullptr};
  std::atomic<double> FResolution{0};
  std::atomic<double> FSyncPeriod{0};
  std::atomic<int32_t> FSyncRate{0};
};

// On the GUI thread, for the scope's life: the live views read Readings instead of the unit they
// show, when the readings are of that unit; the readings are used up then. Otherwise the views
// keep their device.
class TLiveUnitFromReadings {
 public:
  explicit TLiveUnitFromReadings(TLiveUnitReadings& Readings);
  ~TLiveUnitFromReadings();
  TLiveUnitFromReadings(const TLiveUnitFromReadings&) = delete;
  TLiveUnitFromReadings& operator=(const TLiveUnitFromReadings&) = delete;

 private:
  TLiveUnitReadings& FReadings;
  TTCSPCDevice* FShown = nullptr;
  bool FSwapped = false;
};

}  // namespace vsk
