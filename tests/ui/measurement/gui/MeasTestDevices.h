/*
 * Stands in for the hardware by overriding the driver hooks of the scanner and TCSPC base classes,
 * so the base classes' own logic runs while no instrument is touched. Most hooks just report
 * success. The scanner keeps the last position it was sent to and gives it back when asked. The
 * TCSPC unit answers from public fields, which a test sets or reads directly.
 */
#pragma once
// The devices of the measurement page's tests: a scanner connected at once with a field of
// ±50 µm and the settings the test gives it, and a TCSPC unit with the inputs, binning range and
// count rates the test gives it.

#include <string>
#include <vector>

#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"

namespace vsk::test {

class TMeasTestScanner : public TScanner {
 public:
  static std::string GetScannerTypeIdent() { return "Measurement Test Scanner"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string&) { return {}; }
  TScannerClass ClassType() const override { return ScannerClassOf<TMeasTestScanner>("TMeasTestScanner"); }
  std::string GetDebugText() override { return "measurement test scanner"; }

  TMeasTestScanner() {
    FScannerHandle = 1;
    // In metres: X and Y run from -50 to 50 µm, but Z runs from 0 to 100 µm, so a negative Z lies
    // outside the field.
    FScanRange = {{-50e-6, 50e-6}, {-50e-6, 50e-6}, {0, 100e-6}};
  }
  float X = 0, Y = 0, Z = 0;
  bool FailMoves = false;

 protected:
  bool DoConnect(const std::string&) override { return true; }
  void DoDisconnect() override {}
  bool DoGotoPos(float x, float y, float z) override {
    // A refused move leaves the stored position as it was, so a later position query still reports
    // the place before the failure.
    if (FailMoves) {
      FLastError = "axis blocked";
      return false;
    }
    X = x;
    Y = y;
    Z = z;
    return true;
  }
  // Reports success without touching X, Y or Z, so a single-axis move does not show in the
  // position read back.
  bool DoGoToPos1(TAxisIdent, float) override { return true; }
  bool DoGetPos(float& x, float& y, float& z) override {
    x = X;
    y = Y;
    z = Z;
    return true;
  }
  bool DoCheckScanParameter() override { return true; }
  bool DoPrepareScan(const TOnAddHeaderEntry&) override { return true; }
  bool DoGetMarkerConfig(TMarkerConfig&) override { return true; }
  bool DoScanStart() override { return true; }
  bool DoScanStop() override { return true; }
};

class TMeasTestTCSPC : public TTCSPCDevice {
 public:
  static std::string GetTCSPCTypeIdent() { return "Measurement Test TCSPC"; }
  static std::string GetLibVersion() { return "1.0"; }
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode, std::string&) { return {}; }
  TTCSPCDeviceClass ClassType() const override { return TCSPCClassOf<TMeasTestTCSPC>(); }
  // Disconnecting must happen here: once this destructor has ended, a virtual call from the base
  // no longer reaches DoDisconnect of this class.
  ~TMeasTestTCSPC() override { Disconnect(); }

  // Set before Connect.
  int Inputs = 2;
  TValueRange BinningRange{0, 5};
  // Sync first.
  std::vector<int32_t> Rates{80000000, 1000, 2500};
  bool Running = false;
  int Ends = 0;

 protected:
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override {
    FDevIdx = ADevIdx;
    FMeasMode = AMeasMode;
    FBaseResolution = 250e-12;
    // The bound is inclusive because index 0 is the sync: with Inputs = 2 the channels 0, 1 and 2
    // are added, matching the three default Rates.
    for (int i = 0; i <= Inputs; ++i) AddChannel(i, {});
    return true;
  }
  void DoDisconnect() override { FDevIdx = -1; }
  bool DoReInitMeasMode(TTCSPCMeasMode) override { return true; }
  std::string DoGetSerialNumber() override { return "SN"; }
  std::string DoGetSupportText() override { return ""; }
  std::string DoGetDebugText() override { return ""; }
  // Each binning step doubles the base resolution of 250 ps: binning 0 gives 250 ps, 3 gives 2 ns
  // and 5, the top of the default range, gives 8 ns.
  double DoGetResolution() override { return FBaseResolution * double(1 << FDeviceValues[dpBinning]); }
  bool DoSetDeviceValue(TDevParameter, int64_t&) override { return true; }
  TValueRange DoGetValueRange(TDevParameter p) override {
    return p == dpBinning ? BinningRange : TValueRange{};
  }
  bool DoSetChannelValue(int32_t, TChanParameter, int64_t&) override { return true; }
  TValueRange DoGetChannelValueRange(int32_t, TChanParameter) override { return {}; }
  bool DoPrepareMeasurement(const TOnAddHeaderEntry&) override { return true; }
  bool DoStartMeasurement() override { return Running = true; }
  bool DoEndMeasurement() override {
    ++Ends;
    Running = false;
    return true;
  }
  double DoGetElapsedMeasurementTime() override { return 0; }
  bool DoGetIsRunning() override { return Running; }
  bool DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) override {
    // An index outside Rates reads as zero counts and still succeeds, so a test may give fewer
    // rates than there are channels.
    CountRate = ChanIdx >= 0 && ChanIdx < static_cast<int32_t>(Rates.size())
                    ? Rates[static_cast<size_t>(ChanIdx)]
                    : 0;
    return true;
  }
  TTCSPCFeatures DoGetFeatures() override { return {}; }
  TTCSPCWarnings DoGetWarnings() override { return {}; }
  TTCSPCFlags DoGetFlags() override { return {}; }
  bool DoClearHistogramMemory() override { return true; }
  bool DoGetHistogram(int32_t, uint32_t*, int32_t&) override { return false; }
  bool DoSetMarkerEnabled(bool, bool, bool, bool) override { return true; }
  bool DoSetMarkerEdgeRising(bool, bool, bool, bool) override { return true; }
  bool DoGetTTTRData(uint32_t*, int32_t& Count) override {
    Count = 0;
    return true;
  }
  uint32_t DoGetTTTRRecType() override { return 0; }
};

}  // namespace vsk::test
