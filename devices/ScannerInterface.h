#pragma once
// The abstract beam or stage scanner through which the program moves the beam, checks and
// prepares scans and starts and stops them; the registry in which scanner drivers enrol; and the
// scanner log output. A driver that asks for a unit thread (UseUnitThread) has its unit's
// operations run in the order of the calls: the GUI thread's moves, settings and laser switches are
// queued and return at once, its position reads return the kept position; every other operation
// waits for what was queued before it. Without a unit thread a scanner is used from one thread at a
// time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "devices/DeviceStrand.h"
#include "devices/EnumSet.h"
#include "devices/HeaderEntry.h"
#include "devices/ScannerHelper.h"

namespace vsk {

enum TScanSev : uint8_t { ssDebug = 0, ssInfo = 1, ssWarn = 2, ssError = 3 };

enum TScannerProperty : uint8_t {
  apFramesSupport = 0,
  apHasJoystick = 1,
  apSupportsLaserBlanking = 2,
  apHasX = 3,
  apHasY = 4,
  apHasZ = 5,
  apStackScanSupport = 6
};
using TScannerProperties = TEnumSet<TScannerProperty, uint8_t>;

enum TScannerOption : uint8_t { asUseZAxis = 0 };
using TScannerOptions = TEnumSet<TScannerOption, uint8_t>;

// Both ends reachable, metres.
struct TAxisRange {
  double MinV = 0;
  double MaxV = 0;
};

struct TScanRange {
  TAxisRange X;
  TAxisRange Y;
  TAxisRange Z;
};

// The handle of a scanner that is not open: all bits set.
constexpr uint64_t kNoScannerHandle = ~uint64_t(0);

class TScanner;

// A scanner driver class: its class-level operations and its constructor.
struct TScannerClassRec {
  const char* ClassName;
  std::string (*GetScannerTypeIdent)();
  std::vector<std::string> (*DoGetAvailableDevices)(std::string& InitError);
  std::unique_ptr<TScanner> (*Create)();

  std::string ScannerTypeIdent() const { return GetScannerTypeIdent(); }
  // Empties InitError, then asks the driver for the connect texts of its scanners.
  std::vector<std::string> GetAvailableDevices(std::string& InitError) const {
    InitError.clear();
    return DoGetAvailableDevices(InitError);
  }
};
using TScannerClass = const TScannerClassRec*;

template <class T>
TScannerClass ScannerClassOf(const char* className) {
  static const TScannerClassRec rec{className, &T::GetScannerTypeIdent, &T::DoGetAvailableDevices,
                                    []() -> std::unique_ptr<TScanner> { return std::make_unique<T>(); }};
  return &rec;
}

struct TScannerEntry {
  std::string ConnectIdent;
  TScannerClass FClass = nullptr;
};
using TScannerList = std::vector<TScannerEntry>;

// Which TCSPC marker input (1 to 4, 0 for none) receives each scan marker, and whether it is
// active on the rising edge (not 0) or the falling edge (0).
struct TMarkerConfig {
  int32_t LineStart = 0;
  int32_t LineStartEdge = 0;
  int32_t LineStop = 0;
  int32_t LineStopEdge = 0;
  int32_t FrameChange = 0;
  int32_t FrameChangeEdge = 0;
};

class TScanner {
 public:
  TScanner();
  // A connected driver disconnects in its own destructor: the base can no longer reach the
  // driver's operations in its own.
  virtual ~TScanner();
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;
  // Every delete of a scanner, whoever owns it, first ends the unit thread (its queued operations
  // run) while the whole object lives: those operations call the driver's virtual operations, which
  // are gone as soon as the first destructor runs. Only then are the destructors called.
  void operator delete(TScanner* Scanner, std::destroying_delete_t);
  // The plain allocation, declared beside the delete above that frees it.
  static void* operator new(std::size_t Size);

  virtual TScannerClass ClassType() const = 0;
  std::string ScannerTypeIdent() const { return ClassType()->GetScannerTypeIdent(); }

  bool Connect(const std::string& AConnectStr);
  void Disconnect();
  // Moves to the point, each coordinate clamped to the scan range. Queued from the GUI thread: true,
  // the kept position is the target at once and the reached position after the move.
  bool GotoPos(float x, float y, float z);
  bool GotoPos(const T3DPoint& Point) { return GotoPos(Point.x, Point.y, Point.z); }
  // Moves one axis, unclamped.
  bool GoToPos(TAxisIdent Axis, float Value);
  // The kept position on the GUI thread of a scanner with a unit thread; else read from the unit
  // after everything queued before.
  bool GetPos(float& x, float& y, float& z);
  bool GetPos(T3DPoint& Point);
  bool GetPos(TAxisIdent Axis, float& Value);
  // Clamps the scan parameter to the scan range, then lets the driver check it.
  bool CheckScanParameter();
  // Lets the driver program the scan, then classifies it and writes the image header tags.
  bool PrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry);
  bool GetMarkerConfig(TMarkerConfig& Config);
  bool ScanStart();
  bool ScanStop();
  bool SecurityScan();
  void SetLaserEnabled(bool Value);
  void SetJoystickEnabled(bool Value);
  bool GetLaserEnabled() const { return FLaserEnabled; }
  bool GetJoystickEnabled() const { return FJoystickEnabled; }
  // Takes effect only while not connected.
  void SetScannerOptions(TScannerOptions Value);

  virtual std::string GetDebugText() = 0;
  virtual bool GetIsScanning() { return false; }
  virtual bool GetIsMoving() { return false; }
  virtual TScanRange GetScanRange() { return FScanRange; }
  virtual float GetScanSpeed() { return FMaxScanSpeed; }
  virtual bool GetIsConnected() const { return FScannerHandle != kNoScannerHandle; }

  bool IsConnected() const { return GetIsConnected(); }
  bool IsScanning() { return GetIsScanning(); }
  bool IsMoving() { return GetIsMoving(); }
  const std::string& ConnectStr() const { return FConnectStr; }
  TScannerProperties ScannerProperties() const { return FScannerProperties; }
  TScannerOptions ScannerOptions() const { return FScannerOptions; }
  TScanParameter& ScanParameter() { return *FScanParameter; }
  TConfigParameter& ConfigParameter() { return *FConfigParameter; }
  // A copy: a queued operation fails on the unit's thread.
  std::string LastError() const { return FLastError.Get(); }
  float EstimatedScanTime() const { return FEstimatedScanTime; }

  // Called after a configuration parameter changed and the driver applied it (or queued what the
  // unit needs of it).
  TParamNotify OnConfigChanged;

  // Waits until every queued unit operation has run; at once without a unit thread.
  void WaitForUnit();

 protected:
  virtual bool DoConnect(const std::string& AConnectStr) = 0;
  virtual void DoDisconnect() = 0;
  virtual bool DoGotoPos(float x, float y, float z) = 0;
  virtual bool DoGoToPos1(TAxisIdent Axis, float Value) = 0;
  virtual bool DoGetPos(float& x, float& y, float& z) = 0;
  virtual bool DoCheckScanParameter() = 0;
  virtual bool DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) = 0;
  virtual bool DoGetMarkerConfig(TMarkerConfig& Config) = 0;
  virtual bool DoScanStart() = 0;
  virtual bool DoScanStop() = 0;

  // Applies a changed setting; none after a successful connection.
  virtual void DoConfigChange(TGenericParam* Param) { (void)Param; }
  virtual void DoLaserEnabled(bool Value) { FLaserEnabled = Value; }
  // The base has no joystick.
  virtual void DoJoystickEnabled(bool) { FJoystickEnabled = false; }
  virtual bool DoSecurityScan() { return true; }

  void Log(TScanSev Sev, const std::string& Literal) const;

  // Gives the driver a unit thread. A delete ends it before any destructor; a driver's destructor
  // ends it all the same (FUnit.Stop()) for an object that is not deleted (a member, a local).
  void UseUnitThread();
  TUnitThread FUnit;
  // The position reads of the GUI thread see: the last target, then what the unit reached.
  void KeepPos(float x, float y, float z);
  T3DPoint KeptPos() const;

  uint64_t FScannerHandle = kNoScannerHandle;
  TScannerProperties FScannerProperties;
  TScannerOptions FScannerOptions;
  TScanRange FScanRange;
  float FMaxScanSpeed = 0;
  std::unique_ptr<TScanParameter> FScanParameter;
  std::unique_ptr<TConfigParameter> FConfigParameter;
  TLockedText FLastError;
  float FEstimatedScanTime = 0;
  std::atomic<bool> FLaserEnabled{false};
  std::atomic<bool> FJoystickEnabled{false};
  std::string FConnectStr;

 private:
  void ConfigChangeEvent(TGenericParam* Sender);
  bool ReadPos(float& x, float& y, float& z, const char* ErrorText);
  bool PrepareInOrder(const TOnAddHeaderEntry& OnAddHeaderEntry);
  bool StartInOrder();
  bool StopInOrder();
  // Reads the unit's position into the kept one; on the unit's turn.
  void RefreshKeptPos();
  // The end of a move on the unit's turn: the kept position, the log line, the result.
  bool MoveEnded(bool Ok);

  mutable std::mutex FKeptLock;
  T3DPoint FKeptPos;
  bool RefusePrepare(const std::string& Error);
  void WriteImageHeader(const TOnAddHeaderEntry& OnAdd, int32_t Dimension, int32_t Direction);
};

// Positions of scanner log lines: micrometres in the general number format.
std::string MetresToMicrons(double metres);

using TScanLogOutput = std::function<void(TScanSev Sev, const std::string& Msg)>;
void RegisterScanLogOutput(TScanLogOutput Output);
void ScanLogOut(TScanSev Sev, const std::string& Msg);

void RegisterScannerClass(TScannerClass AClass);
const std::vector<TScannerClass>& RegisteredScannerClasses();
void ClearScannerClasses();
// Asks every registered class for its scanners; a class that fails does not hide the others.
TScannerList SearchAvailableScanners(std::string& InitError);

}  // namespace vsk
