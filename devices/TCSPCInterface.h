#pragma once
// The abstract TCSPC unit through which the whole program reaches photon-counting hardware, its
// input channels, the registry in which the drivers enrol, and the TCSPC log output.
//
// The public operations are template methods: they test the connection, take the device's
// recursive lock, log, call the protected driver operation (prefix Do) and keep what the driver
// accepted. Failures are results with a text in LastError(); nothing here throws on its own.
//
// A driver that asks for a unit thread (UseUnitThread) has its settings and its runs applied in the
// order of the calls: a setting from the GUI thread is kept at once and written by the unit's
// thread; a run's preparation, start and end, the mode and the markers wait for every setting
// queued before them, and so do the clear of the histogram memory and the automatic sync divider,
// which the GUI thread queues as commands. Reads of the data take the device lock. The GUI thread
// never waits for the unit: it reads the settings, ranges, resolution and support text kept by the
// operations that set them, and the values the unit measures (running, elapsed time, flags, debug
// text, count rates, warnings, sync period) as the unit's thread last read them before the call,
// asking that thread to read them anew. What it needs of the unit itself (a histogram, a run's
// steps through RunOnUnit) the unit's thread does while the GUI thread goes on processing its
// events.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceStrand.h"
#include "devices/EnumSet.h"
#include "devices/HeaderEntry.h"

namespace vsk {

enum TTCSPCMeasMode : uint8_t { HIST = 0, Rsrv1 = 1, T2 = 2, T3 = 3 };

enum TTCSPCSev : uint8_t { tsDebug = 0, tsInfo = 1, tsWarn = 2, tsError = 3 };

enum TTCSPCDevType : uint8_t {
  NoVosk = 0,
  Orlavosk = 1,
  Pelivosk = 2,
  Relmvosk = 3,
  Gandevosk = 4,
  Orlavosk40N = 5,
  Orlavosk40P = 6,
  Zentavosk = 7,
  Relmvosk70 = 8,
  Gandevosk90 = 9
};

enum TTCSPCFlag : uint8_t {
  flSysError = 0,
  flFifoFull = 1,
  flSoftError = 2,
  flSyncLost = 3,
  flRefLost = 4,
  flFifoHalf = 5,
  flFifoEmpty = 6,
  flOverflow = 7,
  flTimeOver = 8,
  flRamReady = 9,
  flScanActive = 10,
  flRunning = 11,
  flEventsLost = 12
};
using TTCSPCFlags = TEnumSet<TTCSPCFlag, uint16_t>;

enum TTCSPCFeature : uint8_t {
  feDLL = 0,
  feTTTR = 1,
  feMarker = 2,
  feLongRange = 3,
  feTriggerOut = 4,
  feProgDeadTime = 5
};
using TTCSPCFeatures = TEnumSet<TTCSPCFeature, uint8_t>;

enum TTCSPCWarning : uint8_t {
  waSyncZero = 0,
  waSyncLow = 1,
  waSyncHigh = 2,
  waRateZero = 3,
  waRateHigh = 4,
  waRateRatio = 5,
  waDividerOverOne = 6,
  waTimeSpanTooSmall = 7,
  waOffsetNotNeeded = 8,
  waDividerTooSmall = 9,
  waCountsDropped = 10,
  waUSB20Only = 11
};
using TTCSPCWarnings = TEnumSet<TTCSPCWarning, uint16_t>;

enum TChannelProperty : uint8_t {
  cpHasCFD = 0,
  cpHasLevelTrigger = 1,
  cpHasDeadTime = 2,
  cpHasOffset = 3,
  cpCFDTriggerLevelSwitchable = 4
};
using TChannelProperties = TEnumSet<TChannelProperty, uint8_t>;

// Unit-wide parameters; values are 64-bit integers in the driver's units.
enum TDevParameter : uint8_t {
  dpBinning = 0,
  dpSyncDiv = 1,
  dpOffset = 2,
  dpMarkerHoldOffTime = 3,
  dpTriggerOutPeriod = 4,
  dpAcqTime = 5,
  dpOflCompression = 6,
  dpStopOnOverflow = 7
};
constexpr int kDevParameterCount = 8;

// Per-input parameters; booleans travel as 0 and 1.
enum TChanParameter : uint8_t {
  paCFDLevel = 0,
  paCFDZeroCross = 1,
  paTriggerLevel = 2,
  paTriggerEdge = 3,
  paChanOffset = 4,
  paDeadTime = 5,
  paEnabled = 6
};
constexpr int kChanParameterCount = 7;

// Record-type codes of the time-tagged records of the two time-tag modes.
constexpr uint32_t kTTTRRecTypeT2 = 0x00010207;
constexpr uint32_t kTTTRRecTypeT3 = 0x00010307;
// The record-type code of a mode's records: 0 outside T2 and T3.
constexpr uint32_t TTTRRecTypeOf(TTCSPCMeasMode mode) {
  return mode == T2 ? kTTTRRecTypeT2 : mode == T3 ? kTTTRRecTypeT3 : 0;
}

// Both ends are allowed values.
struct TValueRange {
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
  friend bool operator==(const TValueRange&, const TValueRange&) = default;
};

const char* MeasModeName(TTCSPCMeasMode mode);
const char* DevTypeName(TTCSPCDevType type);
const char* DevParameterName(TDevParameter parameter);
const char* ChanParameterName(TChanParameter parameter);

// "DLL ", "TTTR ", "Marker ", "LR ", "TrgOut ", "ProgDT " for the members present, in bit order.
std::string FeaturesToString(TTCSPCFeatures features);

class TTCSPCDevice;
struct TTCSPCEntry;

// A driver class: its class-level operations and its constructor, reached without an instance.
struct TTCSPCDeviceClassRec {
  std::string (*GetTCSPCTypeIdent)();
  std::string (*GetLibVersion)();
  std::vector<TTCSPCEntry> (*DoGetAvailableDevices)(TTCSPCMeasMode AMeasMode, std::string& InitError);
  std::unique_ptr<TTCSPCDevice> (*Create)();

  std::string TCSPCTypeIdent() const { return GetTCSPCTypeIdent(); }
  // Empties InitError, then asks the driver for the units it can open.
  std::vector<TTCSPCEntry> GetAvailableDevices(TTCSPCMeasMode AMeasMode, std::string& InitError) const;
};
using TTCSPCDeviceClass = const TTCSPCDeviceClassRec*;

// One unit found by a driver class; DevIdx is the index to pass to Connect.
struct TTCSPCEntry {
  TTCSPCDevType TCSPCType = NoVosk;
  std::string Serial;
  TTCSPCDeviceClass FClass = nullptr;
  int32_t DevIdx = -1;
};
using TTCSPCList = std::vector<TTCSPCEntry>;

inline std::vector<TTCSPCEntry> TTCSPCDeviceClassRec::GetAvailableDevices(TTCSPCMeasMode AMeasMode,
                                                                          std::string& InitError) const {
  InitError.clear();
  return DoGetAvailableDevices(AMeasMode, InitError);
}

// The class reference of a driver T, which provides the static members GetTCSPCTypeIdent,
// GetLibVersion and DoGetAvailableDevices and a default constructor.
template <class T>
TTCSPCDeviceClass TCSPCClassOf() {
  static const TTCSPCDeviceClassRec rec{
      &T::GetTCSPCTypeIdent, &T::GetLibVersion, &T::DoGetAvailableDevices,
      []() -> std::unique_ptr<TTCSPCDevice> { return std::make_unique<T>(); }};
  return &rec;
}

// One input of a unit: entry 0 of a device's channel list is the sync input.
class TTCSPCChannel {
 public:
  explicit TTCSPCChannel(TTCSPCDevice* ATCSPCDevice);

  int32_t ChanIdx() const { return FChanIdx; }
  TChannelProperties ChannelProperties() const { return FChannelProperties; }
  TTCSPCDevice* Device() const { return FTCSPCDevice; }

  // The value last accepted by the driver (or queued for it); no driver call, no lock.
  int64_t GetValue(TChanParameter P) const { return FValues[P]; }
  // Applies a value through the driver under the device lock; the (possibly corrected) value is
  // kept only when the driver accepts it. Queued from the GUI thread of a device with a unit
  // thread: kept at once, true, and put back when the driver refuses it. A later setting's value
  // stands over an earlier one's outcome.
  bool SetValue(TChanParameter P, int64_t Value);
  TValueRange GetValueRange(TChanParameter P);
  bool GetEnabled() const { return GetValue(paEnabled) != 0; }
  bool SetEnabled(bool b) { return SetValue(paEnabled, b ? 1 : 0); }
  // Counts per second; 0 when the device cannot tell.
  int32_t GetCountRate();

  int64_t CFDLevel() const { return GetValue(paCFDLevel); }
  int64_t CFDZeroCross() const { return GetValue(paCFDZeroCross); }
  int64_t TriggerLevel() const { return GetValue(paTriggerLevel); }
  int64_t TriggerEdgeRising() const { return GetValue(paTriggerEdge); }
  int64_t Offset() const { return GetValue(paChanOffset); }
  int64_t DeadTime() const { return GetValue(paDeadTime); }

 private:
  friend class TTCSPCDevice;
  TTCSPCDevice* FTCSPCDevice;
  int32_t FChanIdx = -1;
  TChannelProperties FChannelProperties;
  std::array<std::atomic<int64_t>, kChanParameterCount> FValues{0, 0, 0, 0, 0, 0, 1};
  // How many settings of each parameter were asked (under the device's FKeptValuesLock): the
  // driver's outcome of a setting is kept only while no later one was asked.
  std::array<uint64_t, kChanParameterCount> FSettingsAsked{};
};

class TTCSPCDevice {
 public:
  TTCSPCDevice() = default;
  // A connected driver disconnects in its own destructor: the base can no longer reach the
  // driver's operations in its own.
  virtual ~TTCSPCDevice();
  TTCSPCDevice(const TTCSPCDevice&) = delete;
  TTCSPCDevice& operator=(const TTCSPCDevice&) = delete;
  // Every delete of a device, whoever owns it, first ends the unit thread (its queued operations
  // run) while the whole object lives: those operations call the driver's virtual operations, which
  // are gone as soon as the first destructor runs. Only then are the destructors called.
  void operator delete(TTCSPCDevice* Device, std::destroying_delete_t);
  // The plain allocation, declared beside the delete above that frees it.
  static void* operator new(std::size_t Size);

  // The driver's class reference (its type identifier opens every log line).
  virtual TTCSPCDeviceClass ClassType() const = 0;
  std::string TCSPCTypeIdent() const { return ClassType()->GetTCSPCTypeIdent(); }

  bool Connect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode);
  void Disconnect();
  bool SetMeasMode(TTCSPCMeasMode Value);
  bool StartMeasurement();
  bool EndMeasurement();
  // Read by the unit's thread for the GUI thread (see above).
  bool GetIsRunning();
  double GetElapsedTime();
  // The GUI thread gets the one kept by the connection, the last change of mode and the settings of
  // the binning: a binning queued from it shows at once as the resolution the driver expects of it
  // (DoKeepResolution), until the unit's thread reads the unit's after the setting.
  double GetResolution();
  // The GUI thread gets the one the connection read: it does not change while connected.
  std::string GetSerialNumber();
  // The GUI thread gets the one the connection or the last change of mode read.
  std::string GetSupportText();
  // Read by the unit's thread for the GUI thread, and with the flags when they show an error.
  std::string GetDebugText();
  TTCSPCFeatures GetFeatures();
  // Read by the unit's thread for the GUI thread; any other thread reads the unit.
  TTCSPCWarnings GetWarnings();
  TTCSPCFlags GetFlags();
  // Read by the unit's thread for the GUI thread, which gets the rates of that thread's last read of
  // all of them: false before the first read and for a channel that read did not reach.
  bool GetCountRate(int32_t ChanIdx, int32_t& CountRate);
  bool GetAllCountRates(std::vector<int32_t>& CountRate);
  // The rates as the unit counts them now, read on every thread: the GUI thread waits for the unit
  // as it does for a run's start. For a caller that needs them fresh, such as a script's read or a
  // calibration step after a move.
  bool GetCountRatesNow(std::vector<int32_t>& CountRate);
  // Copies one histogram of at most HistoLength counts; HistoLength returns the number written. On
  // the GUI thread the unit's thread reads it after the operations queued before (RunOnUnit).
  bool GetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength);
  // Queued from the GUI thread, which gets false at once only outside the histogram mode.
  bool ClearHistogramMemory();
  // Count: in, the capacity of Buffer in records; out, the number of records read.
  bool GetTTTRData(uint32_t* Buffer, int32_t& Count);
  uint32_t GetTTTRRecType();
  // The kept value: what the driver accepted, or what a queued setting will make of it. No lock.
  int64_t GetValue(TDevParameter DeviceParameter);
  bool SetValue(TDevParameter DeviceParameter, int64_t AValue);
  // The GUI thread gets the ranges the connection and the last change of mode read.
  TValueRange GetValueRange(TDevParameter DeviceParameter);
  bool SetMarkerEnabled(int32_t MarkerIdx, bool Value);
  bool SetMarkerEdgeRising(int32_t MarkerIdx, bool Value);
  bool GetMarkerEnabled(int32_t MarkerIdx) const;
  bool GetMarkerEdgeRising(int32_t MarkerIdx) const;
  int32_t GetNumChannels() const { return static_cast<int32_t>(FChannels.size()); }
  // Picks the largest binning whose resolution does not exceed Value (seconds).
  bool SetResolution(double Value);
  // Sets the sync divider for the sync rate. From the GUI thread the rate is read and the divider
  // set on the unit's thread, in the order of the calls; the divider kept shows it from then on.
  bool AutoSetSyncDiv();
  std::string DecodeWarnings(TTCSPCWarnings Warnings);
  bool SaveDebugDump(const std::string& FilePath);
  // Writes the measurement's header tags through the callback, then lets the driver add its own.
  // The unit's set acquisition time is not among them: it is a limit, not the time measured,
  // which the photon files record when the run ends.
  bool PrepareMeasurement(const TOnAddHeaderEntry& OnAddHeaderEntry);

  virtual bool GetIsConnected() const { return FDevIdx >= 0; }
  // Read by the unit's thread for the GUI thread; any other thread reads the unit (DoGetSyncPeriod).
  virtual double GetSyncPeriod();
  // Waits until every queued setting has been written; at once without a unit thread.
  void WaitForUnit();
  // Runs Step as one operation of the unit's thread after everything queued before it, for a
  // caller on the GUI thread that needs the unit itself (a histogram's clear, start, wait and
  // read): that thread goes on processing its events until Step has run, and every call inside
  // Step reaches the unit at once. Returns Step's result; false when Step throws or the device is
  // being freed. Off the GUI thread, or without a unit thread, Step runs on its caller in its turn.
  bool RunOnUnit(const char* What, std::function<bool()> Step);

  bool IsConnected() const { return GetIsConnected(); }
  // A copy: the unit's thread, the reader thread and the GUI thread all fail calls.
  std::string LastError() const;
  TTCSPCMeasMode MeasMode() const { return FMeasMode; }
  TTCSPCDevType TCSPCType() const { return FTCSPCType; }
  double BaseResolution() const { return FBaseResolution; }
  TValueRange HistoLengthRange() const { return FHistoLengthRange; }
  TValueRange TTTRRange() const { return FTTTRRange; }
  int32_t ConnectionIdx() const { return FConnectIdx; }
  int32_t NumChannels() const { return GetNumChannels(); }
  const std::vector<std::unique_ptr<TTCSPCChannel>>& Channels() const { return FChannels; }
  TTCSPCChannel* Channel(int32_t Idx) const;

  int64_t Binning() { return GetValue(dpBinning); }
  void SetBinning(int64_t v) { SetValue(dpBinning, v); }
  int64_t SyncDivider() { return GetValue(dpSyncDiv); }
  void SetSyncDivider(int64_t v) { SetValue(dpSyncDiv, v); }
  int64_t Offset() { return GetValue(dpOffset); }
  void SetOffset(int64_t v) { SetValue(dpOffset, v); }
  int64_t MarkerHoldOffTime() { return GetValue(dpMarkerHoldOffTime); }
  void SetMarkerHoldOffTime(int64_t v) { SetValue(dpMarkerHoldOffTime, v); }
  int64_t TriggerOutPeriod() { return GetValue(dpTriggerOutPeriod); }
  void SetTriggerOutPeriod(int64_t v) { SetValue(dpTriggerOutPeriod, v); }
  int64_t AcqTime() { return GetValue(dpAcqTime); }
  void SetAcqTime(int64_t v) { SetValue(dpAcqTime, v); }
  int64_t OflCompression() { return GetValue(dpOflCompression); }
  void SetOflCompression(int64_t v) { SetValue(dpOflCompression, v); }
  int64_t StopOnOverflow() { return GetValue(dpStopOnOverflow); }
  void SetStopOnOverflow(int64_t v) { SetValue(dpStopOnOverflow, v); }

  // For drivers: appends a channel of this device with that index and property set.
  TTCSPCChannel* AddChannel(int32_t ChanIdx, TChannelProperties Properties);
  void EnterLock() { FLock.lock(); }
  void LeaveLock() { FLock.unlock(); }

  // The header tags, one callback call each; nothing happens for an empty callback.
  void AddIntegerHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index,
                        int64_t Value);
  void AddFloatHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index, double Value);
  void AddBoolHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index, bool Value);
  void AddStringHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index,
                       const std::string& Value);

 protected:
  friend class TTCSPCChannel;

  virtual bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) = 0;
  virtual void DoDisconnect() = 0;
  virtual bool DoReInitMeasMode(TTCSPCMeasMode AMeasMode) = 0;
  virtual std::string DoGetSerialNumber() = 0;
  virtual std::string DoGetSupportText() = 0;
  virtual std::string DoGetDebugText() = 0;
  virtual double DoGetResolution() = 0;
  virtual bool DoSetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) = 0;
  virtual TValueRange DoGetValueRange(TDevParameter DeviceParameter) = 0;
  virtual bool DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) = 0;
  virtual TValueRange DoGetChannelValueRange(int32_t ChanIdx, TChanParameter Param) = 0;
  virtual bool DoPrepareMeasurement(const TOnAddHeaderEntry& OnAddHeaderEntry) = 0;
  virtual bool DoStartMeasurement() = 0;
  virtual bool DoEndMeasurement() = 0;
  virtual double DoGetElapsedMeasurementTime() = 0;
  virtual bool DoGetIsRunning() = 0;
  virtual bool DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) = 0;
  virtual TTCSPCFeatures DoGetFeatures() = 0;
  virtual TTCSPCWarnings DoGetWarnings() = 0;
  virtual TTCSPCFlags DoGetFlags() = 0;
  virtual bool DoClearHistogramMemory() = 0;
  virtual bool DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) = 0;
  virtual bool DoSetMarkerEnabled(bool E0, bool E1, bool E2, bool E3) = 0;
  virtual bool DoSetMarkerEdgeRising(bool R0, bool R1, bool R2, bool R3) = 0;
  virtual bool DoGetTTTRData(uint32_t* Buffer, int32_t& Count) = 0;
  virtual uint32_t DoGetTTTRRecType() = 0;

  // Runs on the reading thread without the device lock, which a unit operation may hold: a driver
  // answers from what it keeps, never from the unit.
  virtual void DoGetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue);
  // The value the driver will make of a setting, known without the unit: what a queued setting
  // keeps (and the GUI shows) at once. None here.
  virtual void DoKeepDeviceValue(TDevParameter, int64_t&) {}
  virtual void DoKeepChannelValue(int32_t, TChanParameter, int64_t&) {}
  // The resolution the unit will have at that binning (as DoKeepDeviceValue keeps it), known
  // without the unit: the base resolution doubled with each binning step.
  virtual double DoKeepResolution(int64_t Binning);
  // Seconds, 0 when the unit cannot tell; under the device lock. By default from the sync rate.
  virtual double DoGetSyncPeriod();
  // Fills one element per channel; on a failure the array ends before the channel that failed.
  virtual bool DoGetAllCountRates(std::vector<int32_t>& CountRate);
  virtual bool DoSaveDebugDump(const std::string& FilePath);
  virtual std::string DoDecodeWarnings(TTCSPCWarnings Warnings);

  void Log(TTCSPCSev Sev, const std::string& Literal) const;
  // Gives the driver a unit thread. A delete ends it before any destructor; a driver's destructor
  // ends it all the same (FUnit.Stop()) for an object that is not deleted (a member, a local).
  void UseUnitThread();
  TUnitThread FUnit;
  // Holds the device lock for a driver operation that the base does not wrap.
  std::unique_lock<std::recursive_mutex> HoldLock() { return std::unique_lock(FLock); }

  int32_t FDevIdx = -1;
  TLockedText FLastError;
  TTCSPCMeasMode FMeasMode = HIST;
  // Written by the setting's caller and the unit's thread, read by any thread without the lock.
  std::array<std::atomic<int64_t>, kDevParameterCount> FDeviceValues{};
  // Per parameter, the settings asked so far and the latest of them whose value is kept: a
  // setting's outcome is kept only while no later one has shown its value (one queued from the GUI
  // thread shows it when asked, the automatic sync divider once written), so that a read never goes
  // back to an older setting. The lock is held for the compare and the store only, never across a
  // unit operation; it guards the kept count rates too.
  std::array<uint64_t, kDevParameterCount> FSettingsAsked{};
  std::array<uint64_t, kDevParameterCount> FSettingsShown{};
  std::mutex FKeptValuesLock;
  double FBaseResolution = 0;
  TValueRange FHistoLengthRange;
  TValueRange FTTTRRange;
  TTCSPCDevType FTCSPCType = NoVosk;

 private:
  bool NotConnected();
  void SetLastError(const std::string& Text);
  // The operations that wait for the queued settings, run on their caller's turn.
  bool ConnectInOrder(int32_t ADevIdx, TTCSPCMeasMode AMeasMode);
  bool SetMeasModeInOrder(TTCSPCMeasMode Value);
  bool StartInOrder();
  bool EndInOrder();
  bool SetMarkerEnabledInOrder(int32_t MarkerIdx, bool Value);
  bool SetMarkerEdgeRisingInOrder(int32_t MarkerIdx, bool Value);
  bool PrepareInOrder(const TOnAddHeaderEntry& OnAdd);
  // A value the unit measures as its last read kept it, and whether a fresh read is queued.
  template <class T>
  struct TKeptReading {
    std::atomic<T> Value{};
    std::atomic<bool> Queued{false};
  };
  // The GUI thread's read of a value the unit measures: queues Read for the unit's thread unless a
  // read is queued there already (Queued).
  void QueueUnitRead(std::atomic<bool>& Queued, const char* What, std::function<void()> Read);
  // A value the unit measures: read now off the GUI thread; on it, the one kept by the last Read
  // before the call (whichever thread runs first, the fresh read queued then is the next call's).
  template <class T>
  T ReadOrKept(T (TTCSPCDevice::*Read)(), TKeptReading<T>& Reading, const char* What);
  // The reads of the unit under the device lock: each keeps what it read for the GUI thread.
  // ReadFlags logs the errors the flags show.
  TTCSPCFlags ReadFlags();
  bool ReadIsRunning();
  double ReadElapsedTime();
  std::string ReadDebugText();
  TTCSPCWarnings ReadWarnings();
  bool ReadAllCountRates(std::vector<int32_t>& CountRate);
  std::string ReadSupportText();
  bool ReadHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength);
  void QueueRatesRead();
  double ReadSyncPeriod();
  // Reads the unit's resolution and keeps it unless a setting of the binning asked after the one
  // numbered BinningAsked has shown its own.
  void ReadResolution(uint64_t BinningAsked);
  uint64_t BinningAsked();
  void KeepRanges();
  // A setting of a known parameter in two steps. Asking numbers it (FSettingsAsked) and, with a
  // value to show, keeps that at once and returns the value it replaced in Replaced. Writing sets
  // the unit under the device lock and keeps what the unit made of the setting, or Replaced when the
  // unit refuses it, unless a later setting of the parameter has shown its value since.
  uint64_t AskSetting(TDevParameter P, const int64_t* Shown, std::optional<int64_t>& Replaced);
  bool WriteSetting(TDevParameter P, int64_t Value, uint64_t Asked, std::optional<int64_t> Replaced);
  // The divider the sync rate asks for, empty when the rate is zero; false when it cannot be read.
  bool DividerForSyncRate(const TValueRange& Range, std::optional<int64_t>& Divider);

  int32_t FConnectIdx = -1;
  std::vector<std::unique_ptr<TTCSPCChannel>> FChannels;
  bool FIsRunning = false;
  std::array<bool, 4> FMarkerEnabled{};
  std::array<bool, 4> FMarkerEdgeRising{};
  // What the GUI thread reads: kept by the last read of the unit or by the operation that set it,
  // with whether a read is queued for the unit's thread.
  TKeptReading<uint16_t> FFlagsRead;
  TKeptReading<bool> FRunningRead;
  TKeptReading<double> FElapsedRead;
  TLockedText FKeptDebugText;
  std::atomic<bool> FDebugReadQueued{false};
  TKeptReading<uint16_t> FWarningsRead;
  TKeptReading<double> FSyncPeriodRead;
  // Written under FKeptValuesLock, with the binning it follows.
  std::atomic<double> FKeptResolution{0};
  // The last read of all count rates (under FKeptValuesLock): the array ends before a channel that
  // failed, and FKeptRatesRead tells whether every channel was read.
  std::vector<int32_t> FKeptRates;
  bool FKeptRatesRead = false;
  std::atomic<bool> FRatesReadQueued{false};
  TLockedText FKeptSerial;
  TLockedText FKeptSupportText;
  mutable std::mutex FKeptRangesLock;
  std::array<TValueRange, kDevParameterCount> FKeptRanges{};
  mutable std::recursive_mutex FLock;
};

// The TCSPC log output: one receiver of every line of the TCSPC device layer. Written only during
// start-up and shutdown.
using TTCSPCLogOutput = std::function<void(TTCSPCSev Sev, const std::string& Msg)>;
void RegisterTCSPCLogOutput(TTCSPCLogOutput Output);
// Hands a line to the registered receiver; drops it when none is registered.
void TCSPCLogOut(TTCSPCSev Sev, const std::string& Msg);

// The registry of driver classes, filled by the drivers' start-up code.
void RegisterTCSPCClass(TTCSPCDeviceClass AClass);
const std::vector<TTCSPCDeviceClass>& RegisteredTCSPCClasses();
// Empties the registry (at shutdown).
void ClearTCSPCClasses();
// Asks every registered class for its units; a class that fails does not hide the others.
TTCSPCList SearchAvailableVosks(TTCSPCMeasMode AMeasMode, std::string& InitError);

}  // namespace vsk
