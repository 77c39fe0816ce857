/*
 * Answers the driver hooks of TScanner from public fields that a test sets beforehand, with no
 * hardware behind them. Connecting sets a handle and a fixed range of -1 to 1 in three pairs.
 * Preparation and start return PrepareResult and StartResult, leaving a text in FLastError on
 * refusal. A successful start raises Scanning and a stop clears it, which is what GetIsScanning
 * reads back.
 */
#pragma once
// A scanner for the measurement's tests: it announces one image tag, reports the marker
// configuration it is given, and logs its preparation, start and stop into a shared call log.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "devices/ScannerInterface.h"

namespace vsk::test {

class TTestScanner : public TScanner {
 public:
  static std::string GetScannerTypeIdent() { return "Test Scanner"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string&) { return {}; }
  TScannerClass ClassType() const override { return ScannerClassOf<TTestScanner>("TTestScanner"); }
  std::string GetDebugText() override { return "test scanner"; }
  bool GetIsScanning() override { return Scanning; }

  bool PrepareResult = true;
  bool StartResult = true;
  int64_t PixX = 64;
  int64_t PixY = 0;  // announced when above 0
  TMarkerConfig Markers;
  std::atomic<bool> Scanning{false};
  // Set together with CallLogLock: Log() checks this pointer alone, then locks through the other.
  // Neither is owned, so both must outlive the scanner's last call.
  std::vector<std::string>* CallLog = nullptr;
  std::mutex* CallLogLock = nullptr;

 protected:
  void Log(const std::string& call) {
    if (!CallLog) return;
    std::lock_guard lock(*CallLogLock);
    CallLog->push_back(call);
  }
  bool DoConnect(const std::string&) override {
    FScannerHandle = 1;
    FScanRange = {{-1, 1}, {-1, 1}, {-1, 1}};
    return true;
  }
  void DoDisconnect() override { FScannerHandle = kNoScannerHandle; }
  bool DoGotoPos(float, float, float) override { return true; }
  bool DoGoToPos1(TAxisIdent, float) override { return true; }
  bool DoGetPos(float& x, float& y, float& z) override {
    x = y = z = 0;
    return true;
  }
  bool DoCheckScanParameter() override { return true; }
  bool DoPrepareScan(const TOnAddHeaderEntry& OnAdd) override {
    Log("scanner prepare");
    // Tags go out before PrepareResult is looked at, so a refused preparation has still announced
    // them.
    if (OnAdd) OnAdd(this, "ImgHdr_PixX", -1, vtInteger, THeaderValue(PixX));
    if (OnAdd && PixY > 0) OnAdd(this, "ImgHdr_PixY", -1, vtInteger, THeaderValue(PixY));
    if (!PrepareResult) FLastError = "mirror not found";
    return PrepareResult;
  }
  bool DoGetMarkerConfig(TMarkerConfig& Config) override {
    Config = Markers;
    return true;
  }
  bool DoScanStart() override {
    Log("scanner start");
    // A refused start is in the call log too, but leaves Scanning unchanged.
    if (!StartResult) {
      FLastError = "galvo stuck";
      return false;
    }
    Scanning = true;
    return true;
  }
  bool DoScanStop() override {
    Log("scanner stop");
    Scanning = false;
    return true;
  }
};

}  // namespace vsk::test
