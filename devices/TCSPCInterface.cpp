/*
 * Drives photon-counting units behind one common device class, whose public calls hand over to the
 * driver's Do... methods. When a unit thread is in use, calls that must not wait are queued in
 * FUnit and answered from kept values, which the queued work refreshes; otherwise they run
 * directly. FLock serialises work on the unit, FKeptValuesLock guards the shown settings, rates
 * and resolution; where both are held, FLock is taken first. Each setting of a known parameter
 * gets a rising number, so that a late outcome does not overwrite a newer value. A registry of
 * device classes feeds the search for units.
 */
#include "devices/TCSPCInterface.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "devices/DeviceText.h"

namespace vsk {

namespace {

// Built on first use, so classes may register and log from static initialisers of other files,
// before objects at namespace scope here would exist.
TTCSPCLogOutput& LogOutput() {
  static TTCSPCLogOutput output;
  return output;
}

std::vector<TTCSPCDeviceClass>& Registry() {
  static std::vector<TTCSPCDeviceClass> classes;
  return classes;
}

constexpr const char* kNotConnected = "Not connected";
constexpr const char* kNotHistMode = "TCSPC is not in Histogram measurement mode.";

}  // namespace

const char* MeasModeName(TTCSPCMeasMode mode) {
  switch (mode) {
    case HIST:
      return "HIST";
    case Rsrv1:
      return "Rsrv1";
    case T2:
      return "T2";
    case T3:
      return "T3";
  }
  return "?";
}

const char* DevTypeName(TTCSPCDevType type) {
  // Indexed by the enum value: the order must follow TTCSPCDevType, and a new type needs a new
  // entry and a new upper bound in the check.
  static const char* const names[] = {"NoVosk",      "Orlavosk",    "Pelivosk",  "Relmvosk",   "Gandevosk",
                                      "Orlavosk40N", "Orlavosk40P", "Zentavosk", "Relmvosk70", "Gandevosk90"};
  return type <= Gandevosk90 ? names[type] : "?";
}

const char* DevParameterName(TDevParameter parameter) {
  static const char* const names[] = {"dpBinning",           "dpSyncDiv",          "dpOffset",
                                      "dpMarkerHoldOffTime", "dpTriggerOutPeriod", "dpAcqTime",
                                      "dpOflCompression",    "dpStopOnOverflow"};
  return parameter < kDevParameterCount ? names[parameter] : "?";
}

const char* ChanParameterName(TChanParameter parameter) {
  static const char* const names[] = {"paCFDLevel",   "paCFDZeroCross", "paTriggerLevel", "paTriggerEdge",
                                      "paChanOffset", "paDeadTime",     "paEnabled"};
  return parameter < kChanParameterCount ? names[parameter] : "?";
}

std::string FeaturesToString(TTCSPCFeatures features) {
  static const char* const names[] = {"DLL ", "TTTR ", "Marker ", "LR ", "TrgOut ", "ProgDT "};
  std::string s;
  // The names follow the enum from feDLL to feProgDeadTime; each carries its trailing blank, so
  // DLL and Marker give "DLL Marker ".
  for (int f = feDLL; f <= feProgDeadTime; ++f)
    if (features.Contains(TTCSPCFeature(f))) s += names[f];
  return s;
}

// ---- log output and registry ----

void RegisterTCSPCLogOutput(TTCSPCLogOutput Output) {
  LogOutput() = std::move(Output);
}

void TCSPCLogOut(TTCSPCSev Sev, const std::string& Msg) {
  // Without a registered output, messages are dropped.
  if (LogOutput()) LogOutput()(Sev, Msg);
}

void RegisterTCSPCClass(TTCSPCDeviceClass AClass) {
  auto& classes = Registry();
  // Null and repeated registrations are ignored, so a class is searched once and its units are not
  // listed twice.
  if (AClass == nullptr || std::find(classes.begin(), classes.end(), AClass) != classes.end()) return;
  classes.push_back(AClass);
  TCSPCLogOut(tsDebug, AClass->TCSPCTypeIdent() + " registered.");
}

const std::vector<TTCSPCDeviceClass>& RegisteredTCSPCClasses() {
  return Registry();
}

void ClearTCSPCClasses() {
  Registry().clear();
}

TTCSPCList SearchAvailableVosks(TTCSPCMeasMode AMeasMode, std::string& InitError) {
  TCSPCLogOut(tsDebug, "Start searching for available TCSPCs");
  InitError.clear();
  TTCSPCList result;
  for (TTCSPCDeviceClass cls : Registry()) {
    // Whatever one driver class throws ends the search of that class only.
    try {
      const std::string ident = cls->TCSPCTypeIdent();
      TCSPCLogOut(tsDebug, "  Search for " + ident);
      std::string text;
      const TTCSPCList found = cls->GetAvailableDevices(AMeasMode, text);
      if (!text.empty()) {
        TCSPCLogOut(tsWarn, "InitError of " + ident + ": " + text);
        // Texts of several classes run together in registration order; a class that reports an
        // error can still contribute the units it found.
        InitError += text;
      }
      for (const TTCSPCEntry& e : found) {
        if (e.TCSPCType == NoVosk) continue;
        // The entry is rebuilt with cls, which ties the unit to the class whose search found it.
        result.push_back(TTCSPCEntry{e.TCSPCType, e.Serial, cls, e.DevIdx});
        TCSPCLogOut(tsInfo, "  found TCSPC " + e.Serial);
      }
    } catch (const std::exception& e) {
      TCSPCLogOut(tsError, "Exception when searching for Vosks: " + ExceptionClassName(e) + " " + e.what());
    } catch (...) {
      TCSPCLogOut(tsError, "Exception when searching for Vosks: unknown exception");
    }
  }
  TCSPCLogOut(tsDebug, "End searching for available TCSPCs");
  return result;
}

// ---- channel ----

TTCSPCChannel::TTCSPCChannel(TTCSPCDevice* ATCSPCDevice) : FTCSPCDevice(ATCSPCDevice) {}

// Queued, the channel shows the new value at once and corrects it when the driver has answered;
// otherwise the value changes only once the driver has accepted. P indexes the value arrays
// directly and must be below kChanParameterCount.
bool TTCSPCChannel::SetValue(TChanParameter P, int64_t Value) {
  FTCSPCDevice->Log(tsInfo, " Set Channel " + std::to_string(FChanIdx) + " Value " + ChanParameterName(P) +
                                " to " + std::to_string(Value));
  const bool queued = FTCSPCDevice->FUnit.Queues();
  int64_t kept = 0;
  uint64_t asked = 0;
  {
    std::lock_guard keep(FTCSPCDevice->FKeptValuesLock);
    // The order number of this request: if level 100 is asked as 1 and 200 as 2, request 1 finds
    // the counter at 2 when it runs and leaves the shown 200 alone.
    asked = ++FSettingsAsked[P];
    kept = FValues[P];
    if (queued) {
      int64_t shown = Value;
      // Takes the value by reference, so the driver class can adjust what is shown before the unit
      // has answered.
      FTCSPCDevice->DoKeepChannelValue(FChanIdx, P, shown);
      FValues[P] = shown;
    }
  }
  return FTCSPCDevice->FUnit.Command("Set channel value", [this, P, Value, queued, kept, asked] {
    std::lock_guard lock(FTCSPCDevice->FLock);
    int64_t copy = Value;
    const bool accepted = FTCSPCDevice->DoSetChannelValue(FChanIdx, P, copy);
    // What the driver made of the setting (or, refused, the value it replaced), unless a later
    // setting of the parameter was asked since: that one's value stands.
    std::lock_guard keep(FTCSPCDevice->FKeptValuesLock);
    if (FSettingsAsked[P] == asked) {
      if (accepted)
        FValues[P] = copy;
      else if (queued)
        FValues[P] = kept;
    }
    return accepted;
  });
}

TValueRange TTCSPCChannel::GetValueRange(TChanParameter P) {
  std::lock_guard lock(FTCSPCDevice->FLock);
  return FTCSPCDevice->DoGetChannelValueRange(FChanIdx, P);
}

int32_t TTCSPCChannel::GetCountRate() {
  int32_t rate = 0;
  // 0 stands for a failed or not yet kept read as well as for a silent input.
  return FTCSPCDevice->GetCountRate(FChanIdx, rate) ? rate : 0;
}

// ---- device ----

TTCSPCDevice::~TTCSPCDevice() {
  // Covers a device destroyed without delete, such as a local one; operator delete below hands the
  // unit to EndUnitThenDelete first.
  FUnit.Stop();
}

void* TTCSPCDevice::operator new(std::size_t Size) {
  return ::operator new(Size);
}

void TTCSPCDevice::operator delete(TTCSPCDevice* Device, std::destroying_delete_t) {
  // A destroying delete gets the object before any destructor has run. Ending the unit at this
  // point matters because its queued steps call virtual Do... methods, whose overrides would be
  // gone once the derived part is destroyed.
  EndUnitThenDelete(Device, Device->FUnit);
}

void TTCSPCDevice::UseUnitThread() {
  FUnit.Start(TCSPCTypeIdent() + " unit", [](const std::string& line) { TCSPCLogOut(tsWarn, line); });
}

void TTCSPCDevice::WaitForUnit() {
  FUnit.Drain();
}

bool TTCSPCDevice::RunOnUnit(const char* What, std::function<bool()> Step) {
  return FUnit.RunAnswering(What, std::move(Step));
}

void TTCSPCDevice::Log(TTCSPCSev Sev, const std::string& Literal) const {
  TCSPCLogOut(Sev, TCSPCTypeIdent() + Literal);
}

bool TTCSPCDevice::NotConnected() {
  if (GetIsConnected()) return false;
  SetLastError(kNotConnected);
  return true;
}

void TTCSPCDevice::SetLastError(const std::string& Text) {
  FLastError = Text;
}

std::string TTCSPCDevice::LastError() const {
  return FLastError.Get();
}

TTCSPCChannel* TTCSPCDevice::Channel(int32_t Idx) const {
  return Idx >= 0 && Idx < GetNumChannels() ? FChannels[Idx].get() : nullptr;
}

TTCSPCChannel* TTCSPCDevice::AddChannel(int32_t ChanIdx, TChannelProperties Properties) {
  auto channel = std::make_unique<TTCSPCChannel>(this);
  channel->FChanIdx = ChanIdx;
  channel->FChannelProperties = Properties;
  // Channel and the rate list go by position, so a driver adds channels in index order, the sync
  // input first: PrepareMeasurement writes FChannels[0] as the sync. The device owns the channel;
  // the returned pointer is good until Disconnect clears the list.
  FChannels.push_back(std::move(channel));
  return FChannels.back().get();
}

bool TTCSPCDevice::Connect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) {
  return FUnit.InOrder([&] { return ConnectInOrder(ADevIdx, AMeasMode); });
}

bool TTCSPCDevice::ConnectInOrder(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) {
  FConnectIdx = ADevIdx;
  if (GetIsConnected()) {
    Log(tsWarn, " try to connected, but already connected to " + GetSerialNumber());
    SetLastError("Already connected");
    return false;
  }
  // Held across calls that take FLock again, such as KeepRanges and ReadResolution, so the lock
  // must be re-enterable by its own thread.
  std::lock_guard lock(FLock);
  Log(tsDebug, " Connect " + std::to_string(ADevIdx));
  if (!DoConnect(ADevIdx, AMeasMode)) {
    Log(tsError, " Error connect " + FLastError);
    return false;
  }
  const std::string serial = GetSerialNumber();
  FKeptSerial = serial;
  // Read ahead of the first question, as GetSupportText answers from the kept text while calls are
  // queued. Without a unit thread the text is read when asked for.
  if (FUnit.Active()) ReadSupportText();
  KeepRanges();
  // The number is taken before the read: a binning shown meanwhile has a higher one, and its
  // predicted resolution stands.
  ReadResolution(BinningAsked());
  Log(tsInfo, " Connected with " + serial);
  return true;
}

void TTCSPCDevice::Disconnect() {
  FUnit.InOrder([this] {
    if (!GetIsConnected()) return;
    std::lock_guard lock(FLock);
    Log(tsDebug, " Disconnect " + GetSerialNumber());
    DoDisconnect();
    // Channel pointers handed out earlier end here. Running as a turn in the unit's order lets
    // channel settings queued before, which hold such a pointer, finish first.
    FChannels.clear();
    // Kept readings go back to zero so that polls after a new connection do not show the former
    // unit's state.
    FFlagsRead.Value = 0;
    FRunningRead.Value = false;
    FKeptSerial.clear();
    FKeptSupportText.clear();
    FWarningsRead.Value = 0;
    FSyncPeriodRead.Value = 0;
    std::lock_guard keep(FKeptValuesLock);
    FKeptResolution = 0;
    FKeptRates.clear();
    FKeptRatesRead = false;
  });
}

bool TTCSPCDevice::SetMeasMode(TTCSPCMeasMode Value) {
  return FUnit.InOrder([&] { return SetMeasModeInOrder(Value); });
}

bool TTCSPCDevice::SetMeasModeInOrder(TTCSPCMeasMode Value) {
  if (!GetIsConnected()) {
    SetLastError("No TCSPC connected");
    return false;
  }
  std::lock_guard lock(FLock);
  Log(tsInfo, std::string(" Set Meas Mode ") + MeasModeName(Value));
  // The mode is noted only once the driver took it; the ranges and the resolution are then read
  // afresh, since they are kept per connection and mode.
  if (!DoReInitMeasMode(Value)) return false;
  FMeasMode = Value;
  if (FUnit.Active()) ReadSupportText();
  KeepRanges();
  ReadResolution(BinningAsked());
  return true;
}

bool TTCSPCDevice::StartMeasurement() {
  return FUnit.InOrder([this] { return StartInOrder(); });
}

bool TTCSPCDevice::StartInOrder() {
  if (NotConnected()) return false;
  std::lock_guard lock(FLock);
  if (GetIsRunning()) {
    Log(tsError, " Start Measurement, but measurement already running.");
    FLastError = "Measurement already running";
    return false;
  }
  Log(tsInfo, " Start Measurement");
  // What the unit measured of an earlier run says nothing of this one.
  FFlagsRead.Value = 0;
  FElapsedRead.Value = 0;
  if (!DoStartMeasurement()) {
    Log(tsError, " Error start Measurement " + FLastError);
    return false;
  }
  FIsRunning = true;
  // Set here too, so that a poll answered from the kept value sees the run before the first read
  // of the unit.
  FRunningRead.Value = true;
  Log(tsInfo, " successfully started");
  return true;
}

bool TTCSPCDevice::EndMeasurement() {
  return FUnit.InOrder([this] { return EndInOrder(); });
}

bool TTCSPCDevice::EndInOrder() {
  if (!GetIsConnected()) {
    Log(tsError, " Measurement stop failed, No TCSPC connected");
    SetLastError(kNotConnected);
    return false;
  }
  std::lock_guard lock(FLock);
  Log(tsDebug, " End measurement");
  // On failure the running flags stay set, so the run still counts as running and the stop can be
  // repeated.
  if (!DoEndMeasurement()) {
    Log(tsError, " Error stop measurement " + FLastError);
    return false;
  }
  FIsRunning = false;
  FRunningRead.Value = false;
  Log(tsDebug, " Measurement stopped.");
  return true;
}

void TTCSPCDevice::QueueUnitRead(std::atomic<bool>& Queued, const char* What, std::function<void()> Read) {
  // One read queued at a time: a timer's ticks do not pile reads up behind a long unit operation.
  if (Queued.exchange(true)) return;
  FUnit.Command(What, [this, &Queued, Read = std::move(Read)] {
    // Cleared before the read, not after: a request that arrives during the read may queue another
    // and so gets a value from after that moment. Queued is held by reference and must outlive the
    // command, as the device's own members do.
    Queued = false;
    // A disconnection may have run between queueing and now.
    if (GetIsConnected()) Read();
    return true;
  });
}

// Answers a poll without waiting: the caller gets the previous reading and the queued one serves
// the next poll. If 0 is kept and the unit then reads 250, the first poll returns 0 and the
// second, once the read has run, 250.
template <class T>
T TTCSPCDevice::ReadOrKept(T (TTCSPCDevice::*Read)(), TKeptReading<T>& Reading, const char* What) {
  if (!FUnit.Queues()) return (this->*Read)();
  // Taken before the fresh read is queued, which the unit's thread may run at once.
  const T kept = Reading.Value;
  QueueUnitRead(Reading.Queued, What, [this, Read] { (this->*Read)(); });
  return kept;
}

bool TTCSPCDevice::GetIsRunning() {
  if (NotConnected()) return false;
  return ReadOrKept(&TTCSPCDevice::ReadIsRunning, FRunningRead, "Read running");
}

bool TTCSPCDevice::ReadIsRunning() {
  std::lock_guard lock(FLock);
  // FIsRunning comes first, so the driver is asked only during a started run; a run that ended by
  // itself is seen through DoGetIsRunning.
  const bool running = FIsRunning && DoGetIsRunning();
  FRunningRead.Value = running;
  return running;
}

double TTCSPCDevice::GetElapsedTime() {
  if (NotConnected()) return 0;
  return ReadOrKept(&TTCSPCDevice::ReadElapsedTime, FElapsedRead, "Read elapsed time");
}

double TTCSPCDevice::ReadElapsedTime() {
  std::lock_guard lock(FLock);
  const double elapsed = DoGetElapsedMeasurementTime();
  FElapsedRead.Value = elapsed;
  return elapsed;
}

double TTCSPCDevice::GetResolution() {
  if (NotConnected()) return 0;
  if (FUnit.Queues()) return FKeptResolution;
  // The unit tells the resolution of its binning: the one of the settings queued before.
  return FUnit.InOrder([this] {
    std::lock_guard lock(FLock);
    return DoGetResolution();
  });
}

uint64_t TTCSPCDevice::BinningAsked() {
  std::lock_guard keep(FKeptValuesLock);
  return FSettingsAsked[dpBinning];
}

// Asked is the number of the binning request the read belongs to. If request 6 has been shown
// while the read for 5 was under way, 6 <= 5 fails and the result is dropped in favour of the
// value predicted for 6.
void TTCSPCDevice::ReadResolution(uint64_t Asked) {
  double resolution = 0;
  {
    std::lock_guard lock(FLock);
    resolution = DoGetResolution();
  }
  std::lock_guard keep(FKeptValuesLock);
  if (FSettingsShown[dpBinning] <= Asked) FKeptResolution = resolution;
}

double TTCSPCDevice::DoKeepResolution(int64_t Binning) {
  // Past 62 steps no unit counts; the clamp keeps the doubling finite.
  return std::ldexp(FBaseResolution, static_cast<int>(std::clamp<int64_t>(Binning, 0, 62)));
}

std::string TTCSPCDevice::GetSerialNumber() {
  if (NotConnected()) return "not connected";
  if (FUnit.Queues()) return FKeptSerial.Get();
  std::lock_guard lock(FLock);
  return DoGetSerialNumber();
}

std::string TTCSPCDevice::GetSupportText() {
  if (NotConnected()) return "Not connected.";
  if (FUnit.Queues()) return FKeptSupportText.Get();
  return ReadSupportText();
}

std::string TTCSPCDevice::ReadSupportText() {
  std::string text;
  {
    std::lock_guard lock(FLock);
    Log(tsDebug, " Get support text");
    text = DoGetSupportText();
  }
  Log(tsInfo, " support text: " + text);
  FKeptSupportText = text;
  return text;
}

std::string TTCSPCDevice::GetDebugText() {
  if (NotConnected()) return "Not connected.";
  if (!FUnit.Queues()) return ReadDebugText();
  // The text of the previous read; the queued one refreshes it for the next call.
  std::string kept = FKeptDebugText.Get();
  QueueUnitRead(FDebugReadQueued, "Read debug text", [this] { ReadDebugText(); });
  return kept;
}

std::string TTCSPCDevice::ReadDebugText() {
  std::string text;
  {
    std::lock_guard lock(FLock);
    Log(tsDebug, " Get Debug text");
    text = DoGetDebugText();
  }
  Log(tsInfo, " debug text: " + text);
  FKeptDebugText = text;
  return text;
}

TTCSPCFeatures TTCSPCDevice::GetFeatures() {
  if (NotConnected()) return {};
  // Features have no kept copy, so a caller waits here while another thread holds the unit.
  std::lock_guard lock(FLock);
  Log(tsDebug, " Get Features");
  const TTCSPCFeatures features = DoGetFeatures();
  Log(tsInfo, " Has Features " + FeaturesToString(features));
  return features;
}

TTCSPCWarnings TTCSPCDevice::GetWarnings() {
  if (NotConnected()) return {};
  // The warnings judge the settings: those queued before count.
  if (!FUnit.Queues()) return FUnit.InOrder([this] { return ReadWarnings(); });
  const TTCSPCWarnings kept = TTCSPCWarnings::FromBits(FWarningsRead.Value.load());
  QueueUnitRead(FWarningsRead.Queued, "Read warnings", [this] { ReadWarnings(); });
  return kept;
}

TTCSPCWarnings TTCSPCDevice::ReadWarnings() {
  std::lock_guard lock(FLock);
  Log(tsDebug, " Get Warnings");
  const TTCSPCWarnings warnings = DoGetWarnings();
  FWarningsRead.Value = warnings.ToBits();
  return warnings;
}

TTCSPCFlags TTCSPCDevice::GetFlags() {
  if (NotConnected()) return {};
  if (!FUnit.Queues()) return ReadFlags();
  const TTCSPCFlags kept = TTCSPCFlags::FromBits(FFlagsRead.Value.load());
  QueueUnitRead(FFlagsRead.Queued, "Read flags", [this] {
    // A run stopped on an error shows the unit's debug text: it is kept with the flags.
    const TTCSPCFlags flags = ReadFlags();
    if (flags.Contains(flSysError) || flags.Contains(flSoftError)) ReadDebugText();
  });
  return kept;
}

TTCSPCFlags TTCSPCDevice::ReadFlags() {
  std::lock_guard lock(FLock);
  const TTCSPCFlags flags = DoGetFlags();
  FFlagsRead.Value = flags.ToBits();
  // Logged on each read, so a flag that stays set repeats its line with each poll that reaches the
  // unit. Lost events are only a warning, the others errors.
  if (flags.Contains(flSysError)) Log(tsError, " get flags shows SysError");
  if (flags.Contains(flFifoFull)) Log(tsError, " get flags shows Fifo over run");
  if (flags.Contains(flSoftError)) Log(tsError, " get flags shows SoftError");
  if (flags.Contains(flRefLost)) Log(tsError, " get flags shows RefLost");
  if (flags.Contains(flSyncLost)) Log(tsError, " get flags shows SyncLost");
  if (flags.Contains(flEventsLost)) Log(tsWarn, " get flags shows EventsLost");
  return flags;
}

bool TTCSPCDevice::GetCountRate(int32_t ChanIdx, int32_t& CountRate) {
  if (NotConnected()) return false;
  if (FUnit.Queues()) {
    bool kept = false;
    {
      std::lock_guard keep(FKeptValuesLock);
      // CountRate is left untouched when no rate is kept for the channel; the false result tells
      // that from a rate of 0.
      kept = ChanIdx >= 0 && ChanIdx < static_cast<int32_t>(FKeptRates.size());
      if (kept) CountRate = FKeptRates[ChanIdx];
    }
    QueueRatesRead();
    return kept;
  }
  // The rates are those of the settings queued before (the sync divider, the inputs switched on).
  return FUnit.InOrder([&] {
    std::lock_guard lock(FLock);
    if (DoGetCountRate(ChanIdx, CountRate)) {
      std::lock_guard keep(FKeptValuesLock);
      // Only an existing entry is renewed: the list's length is set by ReadAllCountRates, where it
      // tells how many channels were read.
      if (ChanIdx >= 0 && ChanIdx < static_cast<int32_t>(FKeptRates.size())) FKeptRates[ChanIdx] = CountRate;
      return true;
    }
    Log(tsError, " Error Get Countrate of " + std::to_string(ChanIdx) + ": " + FLastError);
    return false;
  });
}

bool TTCSPCDevice::GetAllCountRates(std::vector<int32_t>& CountRate) {
  CountRate.clear();
  if (NotConnected()) return false;
  if (!FUnit.Queues()) return GetCountRatesNow(CountRate);
  bool read = false;
  {
    std::lock_guard keep(FKeptValuesLock);
    CountRate = FKeptRates;
    // The list may hold rates although the last read failed; the flag tells whether it is
    // complete.
    read = FKeptRatesRead;
  }
  QueueRatesRead();
  return read;
}

// Reads the unit in the caller's turn even where GetAllCountRates would answer from the kept list,
// so the caller may wait.
bool TTCSPCDevice::GetCountRatesNow(std::vector<int32_t>& CountRate) {
  CountRate.clear();
  if (NotConnected()) return false;
  return FUnit.InOrder([&] { return ReadAllCountRates(CountRate); });
}

void TTCSPCDevice::QueueRatesRead() {
  // One read of all rates serves the reads of every channel.
  QueueUnitRead(FRatesReadQueued, "Read count rates", [this] {
    std::vector<int32_t> rates;
    ReadAllCountRates(rates);
  });
}

bool TTCSPCDevice::ReadAllCountRates(std::vector<int32_t>& CountRate) {
  std::lock_guard lock(FLock);
  const bool read = DoGetAllCountRates(CountRate);
  if (!read) Log(tsError, " Error Get all Countrates " + FLastError);
  std::lock_guard keep(FKeptValuesLock);
  // A failed read is kept as well: with four channels and a failure at channel 2, the base read
  // leaves channels 0 and 1 in the list, so GetCountRate still answers these from it and refuses 2
  // and 3.
  FKeptRates = CountRate;
  FKeptRatesRead = read;
  return read;
}

bool TTCSPCDevice::GetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) {
  if (NotConnected()) return false;
  if (!FUnit.Queues()) return ReadHistogram(ChanIdx, Buffer, HistoLength);
  // The caller's buffer outlives the read: the GUI thread comes back only once it has run.
  return RunOnUnit("Read histogram", [&] { return ReadHistogram(ChanIdx, Buffer, HistoLength); });
}

bool TTCSPCDevice::ReadHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) {
  // A disconnection queued before the read has come first.
  if (NotConnected()) return false;
  std::lock_guard lock(FLock);
  // SetMeasMode changes the mode under this same lock, so it stays put between the test and the
  // driver's read.
  if (FMeasMode != HIST) {
    Log(tsError, " cannot get histogram, not in Histo mode");
    FLastError = kNotHistMode;
    return false;
  }
  return DoGetHistogram(ChanIdx, Buffer, HistoLength);
}

bool TTCSPCDevice::ClearHistogramMemory() {
  if (NotConnected()) return false;
  // The mode changes only in a caller's turn, never queued: the GUI thread sees the mode its
  // queued clear will find.
  if (FUnit.Queues() && FMeasMode != HIST) {
    SetLastError(kNotHistMode);
    return false;
  }
  return FUnit.Command("Clear histogram memory", [this] {
    std::lock_guard lock(FLock);
    // The direct path has had no mode test yet; it is made here under the lock.
    if (FMeasMode != HIST) {
      FLastError = kNotHistMode;
      return false;
    }
    if (DoClearHistogramMemory()) return true;
    Log(tsError, " Error clear histogram memory " + FLastError);
    return false;
  });
}

bool TTCSPCDevice::GetTTTRData(uint32_t* Buffer, int32_t& Count) {
  if (NotConnected()) return false;
  // Records bypass the unit's queue and take only FLock, so a reader does not line up behind
  // queued commands, though a driver call in progress still holds it up.
  std::lock_guard lock(FLock);
  return DoGetTTTRData(Buffer, Count);
}

uint32_t TTCSPCDevice::GetTTTRRecType() {
  std::lock_guard lock(FLock);
  return DoGetTTTRRecType();
}

int64_t TTCSPCDevice::GetValue(TDevParameter DeviceParameter) {
  if (NotConnected()) return 0;
  int64_t value = 0;
  // The base answer is the kept value, without a driver call; a result of 0 also stands for an
  // unconnected device or an unknown parameter.
  DoGetDeviceValue(DeviceParameter, value);
  return value;
}

bool TTCSPCDevice::SetValue(TDevParameter DeviceParameter, int64_t AValue) {
  if (NotConnected()) return false;
  Log(tsDebug, std::string(" Set device Parameter ") + DevParameterName(DeviceParameter) + "  to " +
                   std::to_string(AValue));
  // A queued setting shows at once; a refusal brings back the value it replaced.
  std::optional<int64_t> replaced;
  // The address is passed only when the setting will be queued; a direct setting shows its value
  // after the driver has answered, and replaced stays empty.
  const uint64_t asked = AskSetting(DeviceParameter, FUnit.Queues() ? &AValue : nullptr, replaced);
  return FUnit.Command("Set device parameter", [this, DeviceParameter, AValue, asked, replaced] {
    return WriteSetting(DeviceParameter, AValue, asked, replaced);
  });
}

uint64_t TTCSPCDevice::AskSetting(TDevParameter P, const int64_t* Shown, std::optional<int64_t>& Replaced) {
  // A parameter the device does not know goes to the driver as it is, which refuses it.
  if (P >= kDevParameterCount) return 0;
  std::lock_guard keep(FKeptValuesLock);
  const uint64_t asked = ++FSettingsAsked[P];
  if (Shown != nullptr) {
    Replaced = FDeviceValues[P].load();
    int64_t shown = *Shown;
    DoKeepDeviceValue(P, shown);
    FDeviceValues[P] = shown;
    FSettingsShown[P] = asked;
    // Predicted rather than read, so GetResolution agrees with the shown binning before the unit
    // has taken it.
    if (P == dpBinning) FKeptResolution = DoKeepResolution(shown);
  }
  return asked;
}

bool TTCSPCDevice::WriteSetting(TDevParameter P, int64_t Value, uint64_t Asked,
                                std::optional<int64_t> Replaced) {
  std::lock_guard lock(FLock);
  int64_t copy = Value;
  const bool accepted = DoSetDeviceValue(P, copy);
  // An unknown parameter has no entry in the arrays below, so the driver's answer is all there is.
  if (P >= kDevParameterCount) return accepted;
  // Accepted: the value as the driver left it in copy. Refused: the value a queued setting
  // replaced, or nothing for a direct one, which had shown nothing.
  const std::optional<int64_t> outcome = accepted ? std::optional<int64_t>(copy) : Replaced;
  if (!outcome) return accepted;
  {
    // What the unit made of the setting, unless a later setting of the parameter has shown its
    // value since: that one's value stands.
    std::lock_guard keep(FKeptValuesLock);
    // Queued settings 7 and 8 have both been shown, so 8 is noted when 7 is written: 8 > 7 keeps
    // the value of 8. Setting 8 then meets its own number, 8 > 8 is false, and its outcome is
    // stored.
    if (FSettingsShown[P] > Asked) return accepted;
    FDeviceValues[P] = *outcome;
    FSettingsShown[P] = Asked;
  }
  // Outside the block above, as ReadResolution takes FKeptValuesLock itself.
  if (P == dpBinning) ReadResolution(Asked);
  return accepted;
}

TValueRange TTCSPCDevice::GetValueRange(TDevParameter DeviceParameter) {
  // An unknown parameter has no kept range and goes to the driver.
  if (FUnit.Queues() && DeviceParameter < kDevParameterCount) {
    std::lock_guard lock(FKeptRangesLock);
    return FKeptRanges[DeviceParameter];
  }
  std::lock_guard lock(FLock);
  return DoGetValueRange(DeviceParameter);
}

void TTCSPCDevice::KeepRanges() {
  std::array<TValueRange, kDevParameterCount> ranges;
  {
    // The driver is asked into a local array first, so a caller wanting a kept range waits only
    // for the copy and not for the unit.
    std::lock_guard lock(FLock);
    for (int p = 0; p < kDevParameterCount; ++p) ranges[p] = DoGetValueRange(TDevParameter(p));
  }
  std::lock_guard lock(FKeptRangesLock);
  FKeptRanges = ranges;
}

bool TTCSPCDevice::SetMarkerEnabled(int32_t MarkerIdx, bool Value) {
  return FUnit.InOrder([&] { return SetMarkerEnabledInOrder(MarkerIdx, Value); });
}

bool TTCSPCDevice::SetMarkerEnabledInOrder(int32_t MarkerIdx, bool Value) {
  if (NotConnected()) return false;
  if (MarkerIdx < 0 || MarkerIdx > 3) {
    SetLastError("MarkerIdx out of range (0..3): " + std::to_string(MarkerIdx));
    Log(tsDebug, " Set Marker Enabled " + FLastError);
    return false;
  }
  std::lock_guard lock(FLock);
  Log(tsDebug, " Set Marker Enabled " + std::to_string(MarkerIdx) + " to " + BoolToStr(Value));
  FMarkerEnabled[MarkerIdx] = Value;
  const auto& m = FMarkerEnabled;
  // The driver takes all four markers in one call, so the three others are sent along unchanged.
  return DoSetMarkerEnabled(m[0], m[1], m[2], m[3]);
}

bool TTCSPCDevice::SetMarkerEdgeRising(int32_t MarkerIdx, bool Value) {
  return FUnit.InOrder([&] { return SetMarkerEdgeRisingInOrder(MarkerIdx, Value); });
}

bool TTCSPCDevice::SetMarkerEdgeRisingInOrder(int32_t MarkerIdx, bool Value) {
  if (NotConnected()) return false;
  if (MarkerIdx < 0 || MarkerIdx > 3) {
    SetLastError("MarkerIdx out of range (0..3): " + std::to_string(MarkerIdx));
    Log(tsDebug, " Set Marker Edge " + FLastError);
    return false;
  }
  std::lock_guard lock(FLock);
  Log(tsDebug, " Set Marker Edge Rising " + std::to_string(MarkerIdx) + " to " + BoolToStr(Value));
  FMarkerEdgeRising[MarkerIdx] = Value;
  const auto& m = FMarkerEdgeRising;
  return DoSetMarkerEdgeRising(m[0], m[1], m[2], m[3]);
}

bool TTCSPCDevice::GetMarkerEnabled(int32_t MarkerIdx) const {
  return MarkerIdx >= 0 && MarkerIdx <= 3 && FMarkerEnabled[MarkerIdx];
}

bool TTCSPCDevice::GetMarkerEdgeRising(int32_t MarkerIdx) const {
  return MarkerIdx >= 0 && MarkerIdx <= 3 && FMarkerEdgeRising[MarkerIdx];
}

// Chooses the coarsest binning whose resolution does not exceed Value. With a base of 4, binnings
// from 0 to 7 and Value 20, the steps are 4, 8, 16 and 32: the loop stops at 32 and keeps binning
// 2. If even the lowest binning is too coarse, it is taken all the same.
bool TTCSPCDevice::SetResolution(double Value) {
  if (NotConnected()) return false;
  const TValueRange range = GetValueRange(dpBinning);
  const int32_t lo = static_cast<int32_t>(range.MinValue);
  const int32_t hi = static_cast<int32_t>(range.MaxValue);
  int32_t b = lo;
  for (int32_t c = lo; c <= hi; ++c) {
    const double resolution = static_cast<double>(std::pow(2.0f, static_cast<float>(c))) * FBaseResolution;
    if (resolution > Value) break;
    b = c;
  }
  if (GetValue(dpBinning) != b) return SetValue(dpBinning, b);
  return true;
}

bool TTCSPCDevice::AutoSetSyncDiv() {
  if (!GetIsConnected()) {
    SetLastError("not connected");
    return false;
  }
  const TValueRange range = GetValueRange(dpSyncDiv);
  // T2 takes the smallest divider whatever the sync rate is.
  if (FMeasMode == T2) {
    SetValue(dpSyncDiv, range.MinValue);
    return true;
  }
  if (FUnit.Queues()) {
    // Asked now, so that a setting of the divider queued after this one stands.
    std::optional<int64_t> none;
    // A null Shown takes a number without showing a value, since the divider is not known until
    // the rate has been read.
    const uint64_t asked = AskSetting(dpSyncDiv, nullptr, none);
    return FUnit.Command("Auto set sync divider", [this, range, asked] {
      std::optional<int64_t> divider;
      if (!DividerForSyncRate(range, divider)) return false;
      // With no replaced value given, a refusal leaves the shown divider alone.
      if (divider) WriteSetting(dpSyncDiv, *divider, asked, std::nullopt);
      return true;
    });
  }
  std::optional<int64_t> divider;
  if (!DividerForSyncRate(range, divider)) return false;
  if (divider) SetValue(dpSyncDiv, *divider);
  return true;
}

bool TTCSPCDevice::DividerForSyncRate(const TValueRange& Range, std::optional<int64_t>& Divider) {
  int32_t rate = 0;
  if (!GetCountRate(0, rate)) return false;
  // With dividers 1 to 16, a sync rate of 80000000 gives 16 and exactly 11000000 gives 1. A rate
  // of 0 sets no divider, so AutoSetSyncDiv leaves the present one and still reports success.
  if (rate != 0) Divider = rate > 11000000 ? Range.MaxValue : Range.MinValue;
  return true;
}

std::string TTCSPCDevice::DecodeWarnings(TTCSPCWarnings Warnings) {
  if (Warnings.Empty()) return {};
  return DoDecodeWarnings(Warnings);
}

bool TTCSPCDevice::SaveDebugDump(const std::string& FilePath) {
  std::lock_guard lock(FLock);
  std::string path = FilePath;
  // The driver method receives a path that ends in '/', whether or not the caller wrote it.
  if (path.empty() || path.back() != '/') path += '/';
  return DoSaveDebugDump(path);
}

double TTCSPCDevice::GetSyncPeriod() {
  return ReadOrKept(&TTCSPCDevice::ReadSyncPeriod, FSyncPeriodRead, "Read sync period");
}

double TTCSPCDevice::ReadSyncPeriod() {
  std::lock_guard lock(FLock);
  const double period = DoGetSyncPeriod();
  FSyncPeriodRead.Value = period;
  return period;
}

double TTCSPCDevice::DoGetSyncPeriod() {
  int32_t rate = 0;
  // A rate of 80000000 gives 1.25e-8 s; 0 means that no period can be told.
  if (DoGetCountRate(0, rate) && rate > 0) return 1.0 / rate;
  return 0;
}

void TTCSPCDevice::DoGetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) {
  AValue = DeviceParameter < kDevParameterCount ? FDeviceValues[DeviceParameter].load() : 0;
}

bool TTCSPCDevice::DoGetAllCountRates(std::vector<int32_t>& CountRate) {
  CountRate.assign(FChannels.size(), 0);
  for (size_t i = 0; i < CountRate.size(); ++i) {
    if (!DoGetCountRate(static_cast<int32_t>(i), CountRate[i])) {
      CountRate.resize(i);
      return false;
    }
  }
  return true;
}

bool TTCSPCDevice::DoSaveDebugDump(const std::string&) {
  FLastError = "SaveDebugDump not implemented";
  return false;
}

std::string TTCSPCDevice::DoDecodeWarnings(TTCSPCWarnings Warnings) {
  struct Text {
    TTCSPCWarning Warning;
    const char* Lines;
  };
  // The texts come out in the order of this table; each is followed by an empty line, the last one
  // too.
  static const Text texts[] = {
      {waSyncZero, "WARNING_SYNC_RATE_ZERO:\nThere is no signal at the sync input."},
      {waSyncLow,
       "WARNING_SYNC_RATE_VERY_LOW:\nThe detected pulse rate at the sync input is very low\nand cannot be "
       "determined accurately."},
      {waSyncHigh, "WARNING_SYNC_RATE_TOO_HIGH:\nThe pulse rate at the sync input is too high."},
      {waRateZero, "WARNING_INPT_RATE_ZERO:\nThere is no signal at any of the input channels."},
      {waRateHigh, "WARNING_INPT_RATE_TOO_HIGH:\nThe pulse rate at the input channels\nis too high."},
      {waRateRatio,
       "WARNING_INPT_RATE_RATIO:\nThe pulse rate ratio R(ch)/R(sync) is over 5%\nfor at least one input "
       "channel.\nThis may cause pile-up and deadtime artefacts."},
      {waDividerOverOne,
       "WARNING_DIVIDER_GREATER_ONE:\nThe sync divider is >1 and probably not useful for the\ncurrent "
       "measurement conditions."},
      {waTimeSpanTooSmall,
       "WARNING_TIME_SPAN_TOO_SMALL:\nThe sync period is longer than the measurable time\nspan at the "
       "current "
       "resolution. Events falling outside\nthis span will not be recorded."},
      {waOffsetNotNeeded,
       "WARNING_OFFSET_UNNECESSARY:\nAn offset >0 is unnecessary at the current sync\nrate and resolution. "
       "Events will be dropped."},
      {waDividerTooSmall,
       "WARNING_DIVIDER_TOO_SMALL:\nThe sync divider is too small for the\ncurrent sync rate."},
      {waCountsDropped,
       "WARNING_COUNTS_DROPPED:\nCounts have been dropped on at least one input channel,\nmost likely due to "
       "very high input rates."},
      {waUSB20Only,
       "WARNING_USB20_SPEED_ONLY:\nThe Zentavosk is designed for USB-3 superspeed (5Gbits/s)\nbut it is "
       "currently connected only at USB-2 speed (480Mbits/s).\nThis will result in severely limited "
       "throughput."},
  };
  std::string s;
  for (const Text& t : texts) {
    if (!Warnings.Contains(t.Warning)) continue;
    s += t.Lines;
    s += "\n\n";
  }
  return s;
}

// ---- header tags ----

void TTCSPCDevice::AddIntegerHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index,
                                    int64_t Value) {
  // Without a callback nothing is written, so preparation also runs without a header; the other
  // three helpers do the same.
  if (OnAdd) OnAdd(this, Name, Index, vtInteger, THeaderValue(Value));
}

void TTCSPCDevice::AddFloatHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index,
                                  double Value) {
  if (OnAdd) OnAdd(this, Name, Index, vtDouble, THeaderValue(Value));
}

void TTCSPCDevice::AddBoolHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index,
                                 bool Value) {
  if (OnAdd) OnAdd(this, Name, Index, vtBoolean, THeaderValue(Value));
}

void TTCSPCDevice::AddStringHeader(const TOnAddHeaderEntry& OnAdd, const std::string& Name, int32_t Index,
                                   const std::string& Value) {
  if (OnAdd) OnAdd(this, Name, Index, vtString, THeaderValue(Value));
}

bool TTCSPCDevice::PrepareMeasurement(const TOnAddHeaderEntry& OnAdd) {
  return FUnit.InOrder([&] { return PrepareInOrder(OnAdd); });
}

// The common tags go out before DoPrepareMeasurement, so any tags the driver adds follow them, and
// a refusal by the driver comes after they were written. An index of -1 marks a tag that occurs
// once; input channels count from 0 without the sync, so channel 1 is written as index 0.
bool TTCSPCDevice::PrepareInOrder(const TOnAddHeaderEntry& OnAdd) {
  Log(tsDebug, " Prepare Measurement");
  AddIntegerHeader(OnAdd, "Measurement_Mode", -1, FMeasMode);
  AddStringHeader(OnAdd, "HW_Type", -1, DevTypeName(FTCSPCType));
  AddStringHeader(OnAdd, "HW_SerialNo", -1, GetSerialNumber());
  AddIntegerHeader(OnAdd, "HW_Markers", -1, 4);
  for (int32_t m = 0; m < 4; ++m) {
    AddBoolHeader(OnAdd, "HWMarkers_Enabled", m, FMarkerEnabled[m]);
    AddBoolHeader(OnAdd, "HWMarkers_RisingEdge", m, FMarkerEdgeRising[m]);
  }
  AddFloatHeader(OnAdd, "HW_BaseResolution", -1, FBaseResolution);
  AddIntegerHeader(OnAdd, "MeasDesc_BinningFactor", -1, GetValue(dpBinning));
  AddFloatHeader(OnAdd, "MeasDesc_Resolution", -1, GetResolution());

  std::vector<int32_t> rates;
  // The result is not needed: a failed read leaves a shorter list, and the size tests below omit
  // the rate tags of channels beyond it.
  GetAllCountRates(rates);

  // The input tags of one channel, under the conditions of its properties.
  auto addChannelTags = [&](const TTCSPCChannel& ch, const char* prefix, int32_t index) {
    const std::string p = prefix;
    const TChannelProperties props = ch.ChannelProperties();
    if (props.Contains(cpHasCFD)) {
      AddIntegerHeader(OnAdd, p + "CFDLevel", index, ch.GetValue(paCFDLevel));
      AddIntegerHeader(OnAdd, p + "CFDZeroCross", index, ch.GetValue(paCFDZeroCross));
    }
    if (props.Contains(cpHasLevelTrigger)) {
      AddIntegerHeader(OnAdd, p + "TrgLevel", index, ch.GetValue(paTriggerLevel));
      AddIntegerHeader(OnAdd, p + "TrgEdge", index, ch.GetValue(paTriggerEdge));
    }
    if (props.Contains(cpHasOffset)) AddIntegerHeader(OnAdd, p + "Offset", index, ch.GetValue(paChanOffset));
    if (props.Contains(cpHasDeadTime)) AddIntegerHeader(OnAdd, p + "TdCode", index, ch.GetValue(paDeadTime));
  };

  if (!FChannels.empty()) {
    if (!rates.empty()) AddIntegerHeader(OnAdd, "TTResult_SyncRate", -1, rates[0]);
    addChannelTags(*FChannels[0], "HWSync_", -1);
  }
  AddIntegerHeader(OnAdd, "HW_InpChannels", -1, GetNumChannels() - 1);
  for (int32_t i = 1; i < GetNumChannels(); ++i) {
    if (static_cast<int32_t>(rates.size()) > i)
      AddIntegerHeader(OnAdd, "TTResult_InputRate", i - 1, rates[i]);
    addChannelTags(*FChannels[i], "HWInpChan_", i - 1);
  }

  if (FMeasMode == T3) {
    // In T3 the global resolution is the sync period: a rate of 40000000 gives 2.5e-8 s. Without a
    // rate, 1.0 fills the tag and MeasDesc_InvalidSync marks it as no measured period.
    if (!rates.empty() && rates[0] != 0) {
      AddFloatHeader(OnAdd, "MeasDesc_GlobalResolution", -1, 1.0 / rates[0]);
    } else {
      AddFloatHeader(OnAdd, "MeasDesc_GlobalResolution", -1, 1.0);
      AddBoolHeader(OnAdd, "MeasDesc_InvalidSync", -1, true);
    }
  } else {
    AddFloatHeader(OnAdd, "MeasDesc_GlobalResolution", -1, FBaseResolution);
  }
  AddIntegerHeader(OnAdd, "TTResultFormat_TTTRRecType", -1, static_cast<int64_t>(GetTTTRRecType()));
  return DoPrepareMeasurement(OnAdd);
}

}  // namespace vsk
