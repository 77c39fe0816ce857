/*
 * Drives a photon-counting unit through its library and translates the generic device and channel
 * parameters into library calls. A new value is first brought into range by the "keep" methods,
 * which change it in place, and then sent, so the caller sees what the unit received. Channel 0 is
 * the sync input, and channel n is the library's input n - 1. Most results pass through Check,
 * which leaves the error text in FLastError. DoConnect opens and initialises the unit before it
 * sets any parameter, and DoReInitMeasMode repeats the initialisation and then writes the channel
 * values again.
 */
#include "devices/ZentavoskDevice.h"

#include <algorithm>
#include <limits>

#include "devices/Zvlib.h"

namespace vsk {

namespace {

// Registers the class as a side effect of its initialisation; ClassType refers to it.
const bool kRegistered = (RegisterTCSPCClass(TCSPCClassOf<TZentavoskDevice>()), true);

// Held in 64 bits because 4294967295 does not fit the signed 32-bit type used for the other
// parameters.
constexpr int64_t kMaxStopCount = std::numeric_limits<uint32_t>::max();

struct Range {
  int64_t Min, Max;
};

// The fixed ranges of the unit-wide parameters; the binning range comes from the unit.
Range DeviceRange(TDevParameter p) {
  // Binning and unknown parameters end in the empty default range, so callers treat binning before
  // they ask here. Apart from the stop count, each limit fits into int32_t, which DoSetDeviceValue
  // relies on for its cast.
  switch (p) {
    case dpSyncDiv:
      return {1, 16};
    case dpOffset:
      return {0, 100000000};
    case dpMarkerHoldOffTime:
      return {0, 25500};
    case dpTriggerOutPeriod:
      return {0, 16777215};
    case dpAcqTime:
      return {1, 360000000};
    case dpOflCompression:
      return {0, 255};
    case dpStopOnOverflow:
      return {0, kMaxStopCount};
    default:
      return {0, 0};
  }
}

T_ZV_Edges Edge(bool rising) {
  return rising ? ZV_EDGE_RISING : ZV_EDGE_FALLING;
}

}  // namespace

TZentavoskDevice::TZentavoskDevice() {
  UseUnitThread();
}

TZentavoskDevice::~TZentavoskDevice() {
  // Stopped before the unit is disconnected. Both steps belong here, since calls from the base
  // destructor no longer reach this class's overrides.
  FUnit.Stop();
  Disconnect();
}

TTCSPCDeviceClass TZentavoskDevice::ClassType() const {
  (void)kRegistered;
  return TCSPCClassOf<TZentavoskDevice>();
}

std::string TZentavoskDevice::GetErrorText(int32_t Code) {
  if (!ZVLibImportOK()) return "DLL not loaded";
  std::string text;
  if (ZV_GetErrorString(text, Code) != 0) return "Error get text for error: " + std::to_string(Code);
  return text;
}

// On failure the error text takes the place of the version, so the result is meant for display and
// not for comparison.
std::string TZentavoskDevice::GetLibVersion() {
  if (!ZVLibImportOK()) return "DLL not loaded";
  std::string version;
  const int32_t rc = ZV_GetLibraryVersion(version);
  if (rc == 0) return version;
  std::string name;
  return ZV_GetErrorString(name, rc) == 0 ? name : "Error get text for error";
}

TTCSPCList TZentavoskDevice::DoGetAvailableDevices(TTCSPCMeasMode, std::string& InitError) {
  TTCSPCList list;
  InitError.clear();
  if (!ZVLibImportOK()) {
    InitError = std::string("Unable to load ") + kZVLibFileName + "\r\n";
    return list;
  }
  // Tries each of the eight indices DoConnect accepts. A unit that opens is closed again at once,
  // so that DoConnect can open it later.
  for (int32_t i = 0; i < 8; ++i) {
    std::string serial;
    const int32_t rc = ZV_OpenDevice(i, serial);
    if (rc == 0) {
      list.push_back(TTCSPCEntry{Zentavosk, serial, TCSPCClassOf<TZentavoskDevice>(), i});
      // An index that merely fails to open counts as empty and is passed over in silence. Other
      // errors are collected line by line, and the search goes on.
      ZV_CloseDevice(i);
    } else if (rc != ZV_ERROR_DEVICE_OPEN_FAIL) {
      InitError += "Zentavosk150(" + std::to_string(i) + ") SN: " + serial + " Error: " + GetErrorText(rc) +
                   "(" + std::to_string(rc) + ")\r\n";
    }
  }
  return list;
}

// Leaves FLastError alone on success, so an older text can remain there; it means something only
// after a false.
bool TZentavoskDevice::Check(int32_t rc) {
  if (rc == 0) return true;
  FLastError = GetErrorText(rc);
  return false;
}

bool TZentavoskDevice::DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) {
  if (ADevIdx < 0 || ADevIdx > 7) {
    FLastError = "Illegal device index";
    return false;
  }
  std::string serial;
  int32_t rc = ZV_OpenDevice(ADevIdx, serial);
  if (rc != 0) {
    FLastError = "open error " + GetErrorText(rc);
    return false;
  }
  // The cast passes the number on unchanged, so both enumerations must keep the same values for
  // the same modes.
  rc = ZV_Initialize(ADevIdx, static_cast<T_ZV_Mode>(AMeasMode), 0);
  if (rc != 0) {
    FLastError = GetErrorText(rc);
    // Closes what was opened above, as FDevIdx does not hold this index yet and a later disconnect
    // could not do it.
    ZV_CloseDevice(ADevIdx);
    return false;
  }
  // Set before the channels and parameters below, whose library calls use FDevIdx and whose limits
  // depend on FMeasMode.
  FDevIdx = ADevIdx;
  FTCSPCType = Zentavosk;
  FMeasMode = AMeasMode;

  // If the count cannot be read it stays 0, and only the sync channel is created.
  int32_t inputs = 0;
  int32_t features = 0;
  ZV_GetNumOfInputChannels(FDevIdx, inputs);
  ZV_GetFeatures(FDevIdx, features);
  const bool deadTime = (features & 0x20) != 0;
  TChannelProperties props{cpHasLevelTrigger, cpHasOffset};
  if (deadTime) props.Include(cpHasDeadTime);
  // Runs up to and including inputs because the sync takes index 0: 4 inputs make 5 channels.
  for (int32_t i = 0; i <= inputs; ++i) {
    TTCSPCChannel* ch = AddChannel(i, props);
    // The sync starts at -100 on the falling edge, the inputs at 100 on the rising one. Level and
    // edge go to the unit together, so it has the final pair only after the second call.
    ch->SetValue(paTriggerLevel, i == 0 ? -100 : 100);
    ch->SetValue(paTriggerEdge, i == 0 ? 0 : 1);
    if (deadTime) ch->SetValue(paDeadTime, 0);
    ch->SetValue(paChanOffset, 0);
    if (i > 0 || AMeasMode != HIST) ch->SetValue(paEnabled, 1);
  }

  double baseResolution = 0;
  int32_t binSteps = 0;
  ZV_GetBaseResolution(FDevIdx, baseResolution, binSteps);
  // The library counts in picoseconds, the program in seconds: 10 becomes 1e-11. FBinSteps has to
  // be filled before the binning is set, as it limits the value.
  FBaseResolution = baseResolution * 1e-12;
  FBinSteps = binSteps;
  SetValue(dpBinning, 0);
  SetValue(dpOffset, 0);
  SetValue(dpOflCompression, 2);
  FHistoLengthRange = {1, 65536};
  // Both ends are equal because the records are read in blocks of one fixed size; DoGetTTTRData
  // refuses a smaller buffer.
  FTTTRRange = {kTTTRBlockRecords, kTTTRBlockRecords};
  SetValue(dpSyncDiv, AMeasMode == T2 ? 1 : 16);
  if (AMeasMode == HIST) SetValue(dpStopOnOverflow, 0);
  return true;
}

void TZentavoskDevice::DoDisconnect() {
  ZV_CloseDevice(FDevIdx);
  FDevIdx = -1;
}

bool TZentavoskDevice::DoReInitMeasMode(TTCSPCMeasMode AMeasMode) {
  if (ZV_Initialize(FDevIdx, static_cast<T_ZV_Mode>(AMeasMode), 0) != 0) return false;
  // Changed before the channel values are written, because DoKeepChannelValue decides by the mode
  // whether the sync may be off.
  FMeasMode = AMeasMode;
  for (const auto& ch : Channels()) {
    for (TChanParameter p : {paTriggerLevel, paTriggerEdge, paDeadTime, paChanOffset, paEnabled}) {
      // Without this test DoSetChannelValue would fail for such a channel and overwrite
      // FLastError.
      if (p == paDeadTime && !ch->ChannelProperties().Contains(cpHasDeadTime)) continue;
      ch->SetValue(p, ch->GetValue(p));
    }
  }
  if (AMeasMode == T2) {
    SetValue(dpBinning, 1);
  } else {
    // Only T2 allows the sync to be off, so it is switched on when leaving that mode.
    Channel(0)->SetEnabled(true);
    SetValue(dpBinning, FDeviceValues[dpBinning]);
  }
  if (AMeasMode == HIST) SetValue(dpStopOnOverflow, 0);
  return true;
}

std::string TZentavoskDevice::DoGetSerialNumber() {
  std::string serial;
  const int32_t rc = ZV_GetSerialNumber(FDevIdx, serial);
  return rc == 0 ? serial : GetErrorText(rc);
}

// Builds the text step by step. If the hardware information fails, the error text ends it, while a
// module that cannot be read is just left out.
std::string TZentavoskDevice::DoGetSupportText() {
  std::string text = std::string(kZVLibFileName) + " Version: " + GetLibVersion();
  std::string model, part, version;
  const int32_t rc = ZV_GetHardwareInfo(FDevIdx, model, part, version);
  if (rc != 0) return text + "\r\n" + GetErrorText(rc);
  text += "\r\n" + model + " " + part + " " + version + " " + GetSerialNumber();
  int32_t modules = 0;
  if (ZV_GetNumOfModules(FDevIdx, modules) == 0) {
    for (int32_t m = 0; m < modules; ++m) {
      int32_t modelCode = 0, versionCode = 0;
      if (ZV_GetModuleInfo(FDevIdx, m, modelCode, versionCode) != 0) continue;
      text +=
          "\r\n" + std::to_string(m) + ".  " + std::to_string(modelCode) + " " + std::to_string(versionCode);
    }
  }
  return text;
}

std::string TZentavoskDevice::DoGetDebugText() {
  std::string text;
  const int32_t rc = ZV_GetDebugInfo(FDevIdx, text);
  return rc == 0 ? text : GetErrorText(rc);
}

double TZentavoskDevice::DoGetResolution() {
  double ps = 0;
  // Converts picoseconds to seconds, 250 to 2.5e-10; 0 stands for a failed query.
  return Check(ZV_GetResolution(FDevIdx, ps)) ? ps * 1e-12 : 0;
}

double TZentavoskDevice::DoKeepResolution(int64_t Binning) {
  // In T2 the unit times at its base resolution, whatever the binning.
  return FMeasMode == T2 ? FBaseResolution : TTCSPCDevice::DoKeepResolution(Binning);
}

TValueRange TZentavoskDevice::DoGetValueRange(TDevParameter DeviceParameter) {
  if (DeviceParameter == dpBinning) {
    double resolution = 0;
    int32_t binSteps = 0;
    // The highest binning is one less than the number of steps: 8 steps allow 0 to 7. A failure
    // gives a default range and leaves FLastError as it was.
    if (ZV_GetBaseResolution(FDevIdx, resolution, binSteps) != 0) return {};
    return {0, binSteps - 1};
  }
  const Range r = DeviceRange(DeviceParameter);
  return {r.Min, r.Max};
}

void TZentavoskDevice::DoKeepDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) {
  switch (DeviceParameter) {
    case dpBinning:
      // The inner limit keeps the upper bound at 0 or more while FBinSteps is still 0; std::clamp
      // is undefined when the upper bound lies below the lower.
      AValue = std::clamp<int64_t>(AValue, 0, std::max(FBinSteps - 1, 0));
      return;
    case dpStopOnOverflow:
      // 0 or less means no limit and becomes the largest count; 500 stays 500.
      AValue = AValue > 0 ? std::min(AValue, kMaxStopCount) : kMaxStopCount;
      return;
    case dpSyncDiv:
    case dpOffset:
    case dpMarkerHoldOffTime:
    case dpTriggerOutPeriod:
    case dpAcqTime:
    case dpOflCompression: {
      const Range r = DeviceRange(DeviceParameter);
      AValue = std::clamp(AValue, r.Min, r.Max);
      return;
    }
    default:
      return;
  }
}

bool TZentavoskDevice::DoSetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) {
  switch (DeviceParameter) {
    case dpBinning: {
      double resolution = 0;
      int32_t binSteps = 0;
      // The steps are read again before the value is limited, so the limit does not rest on an
      // older count.
      if (!Check(ZV_GetBaseResolution(FDevIdx, resolution, binSteps))) return false;
      FBinSteps = binSteps;
      DoKeepDeviceValue(DeviceParameter, AValue);
      return Check(ZV_SetBinning(FDevIdx, static_cast<int32_t>(AValue)));
    }
    case dpStopOnOverflow: {
      // Must be read before the value is adjusted: that turns 0 into 4294967295, and the stop
      // would then always be on.
      const bool stop = AValue > 0;
      DoKeepDeviceValue(DeviceParameter, AValue);
      return Check(ZV_SetStopOverflow(FDevIdx, stop, static_cast<uint32_t>(AValue)));
    }
    // This first switch rejects unsupported parameters before the value is touched; the second one
    // makes the calls for the rest.
    case dpSyncDiv:
    case dpOffset:
    case dpMarkerHoldOffTime:
    case dpTriggerOutPeriod:
    case dpAcqTime:
    case dpOflCompression:
      break;
    default:
      return Check(ZV_ERROR_INVALID_ARGUMENT);
  }
  DoKeepDeviceValue(DeviceParameter, AValue);
  const int32_t v = static_cast<int32_t>(AValue);
  switch (DeviceParameter) {
    case dpSyncDiv:
      return Check(ZV_SetSyncDiv(FDevIdx, v));
    case dpOffset:
      return Check(ZV_SetOffset(FDevIdx, v));
    case dpMarkerHoldOffTime:
      return Check(ZV_SetMarkerHoldoffTime(FDevIdx, v));
    case dpTriggerOutPeriod:
      return Check(ZV_SetTriggerOutput(FDevIdx, v));
    case dpOflCompression:
      return Check(ZV_SetOflCompression(FDevIdx, v));
    default:
      return true;  // the acquisition time is only kept, for the start
  }
}

TValueRange TZentavoskDevice::DoGetChannelValueRange(int32_t, TChanParameter Param) {
  switch (Param) {
    case paTriggerLevel:
      return {-1200, 1200};
    case paTriggerEdge:
    case paEnabled:
      return {0, 1};
    case paChanOffset:
      return {-99999, 99999};
    case paDeadTime:
      // 0 means switched off. Values from 1 to 799 lie in this range, but DoKeepChannelValue
      // raises them to 800.
      return {0, 160000};
    default:
      return {0, 0};
  }
}

void TZentavoskDevice::DoKeepChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) {
  const TTCSPCChannel* ch = Channel(ChanIdx);
  if (ch == nullptr) return;
  switch (Param) {
    case paTriggerLevel:
      Value = std::clamp<int64_t>(Value, -1200, 1200);
      return;
    case paChanOffset:
      Value = std::clamp<int64_t>(Value, -99999, 99999);
      return;
    case paDeadTime:
      // With dead time available, 0 stays 0, 500 becomes 800 and 200000 becomes 160000.
      Value = !ch->ChannelProperties().Contains(cpHasDeadTime) || Value == 0
                  ? 0
                  : std::clamp<int64_t>(Value, 800, 160000);
      return;
    case paEnabled:
      // The sync input can be switched off only in T2.
      if (ChanIdx == 0 && FMeasMode != T2) Value = 1;
      return;
    default:
      return;
  }
}

bool TZentavoskDevice::DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) {
  TTCSPCChannel* ch = Channel(ChanIdx);
  if (ch == nullptr) {
    FLastError = "Channel out of range";
    return false;
  }
  const bool on = Value != 0;
  DoKeepChannelValue(ChanIdx, Param, Value);
  const bool sync = ChanIdx == 0;
  // The library counts the inputs from 0. For the sync this is -1 and is not used.
  const int32_t input = ChanIdx - 1;
  // The library takes level and edge in one call, so a change of one sends the stored value of the
  // other with it.
  auto setTrigger = [&](int64_t level, bool rising) {
    const int32_t l = static_cast<int32_t>(level);
    return Check(sync ? ZV_SetSyncEdgeTrg(FDevIdx, l, Edge(rising))
                      : ZV_SetInputEdgeTrg(FDevIdx, input, l, Edge(rising)));
  };
  switch (Param) {
    case paTriggerLevel:
      return setTrigger(Value, ch->GetValue(paTriggerEdge) == 1);
    case paTriggerEdge:
      return setTrigger(ch->GetValue(paTriggerLevel), Value == 1);
    case paChanOffset: {
      const int32_t v = static_cast<int32_t>(Value);
      return Check(sync ? ZV_SetSyncChannelOffset(FDevIdx, v) : ZV_SetInputChannelOffset(FDevIdx, input, v));
    }
    case paDeadTime: {
      if (!ch->ChannelProperties().Contains(cpHasDeadTime)) return Check(ZV_ERROR_FUNCTION_MISSING);
      // Switched off, the unit keeps a dead time in range all the same.
      const int32_t v = on ? static_cast<int32_t>(Value) : 800;
      return Check(sync ? ZV_SetSyncDeadTime(FDevIdx, on, v) : ZV_SetInputDeadTime(FDevIdx, input, on, v));
    }
    case paEnabled:
      // Tests the adjusted value and not the requested one: outside T2 the sync has been forced to
      // 1 and is sent as enabled.
      if (!sync) return Check(ZV_SetInputChannelEnable(FDevIdx, input, Value != 0));
      return Check(ZV_SetSyncChannelEnable(FDevIdx, Value != 0));
    default:
      FLastError = "Value not supported";
      return false;
  }
}

bool TZentavoskDevice::DoPrepareMeasurement(const TOnAddHeaderEntry&) {
  return true;
}

bool TZentavoskDevice::DoStartMeasurement() {
  // The only place where the acquisition time reaches the unit, so a change during a measurement
  // takes effect at the next start.
  return Check(ZV_StartMeas(FDevIdx, static_cast<int32_t>(FDeviceValues[dpAcqTime])));
}

bool TZentavoskDevice::DoEndMeasurement() {
  return Check(ZV_StopMeas(FDevIdx));
}

double TZentavoskDevice::DoGetElapsedMeasurementTime() {
  double ms = 0;
  return Check(ZV_GetElapsedMeasTime(FDevIdx, ms)) ? ms / 1000.0 : 0;
}

bool TZentavoskDevice::DoGetIsRunning() {
  int32_t status = 0;
  // Status 0 means the measurement still runs. A failed query reads as not running, so a loop
  // waiting for the end does not hang on an error.
  return Check(ZV_CTCStatus(FDevIdx, status)) && status == 0;
}

bool TZentavoskDevice::DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) {
  int32_t rate = 0;
  const int32_t rc =
      ChanIdx == 0 ? ZV_GetSyncRate(FDevIdx, rate) : ZV_GetCountRate(FDevIdx, ChanIdx - 1, rate);
  // On failure the caller's CountRate keeps its old value.
  if (!Check(rc)) return false;
  CountRate = rate;
  return true;
}

bool TZentavoskDevice::DoGetAllCountRates(std::vector<int32_t>& CountRate) {
  // One place per channel: the sync rate goes to index 0 and the input rates follow from index 1,
  // the same order as the channels.
  CountRate.assign(Channels().size(), 0);
  if (CountRate.empty()) return false;
  if (Check(ZV_GetAllCountRates(FDevIdx, &CountRate[0], CountRate.data() + 1))) return true;
  // Emptied, so that the zeros filled in above are not taken for measured rates.
  CountRate.clear();
  return false;
}

double TZentavoskDevice::DoGetSyncPeriod() {
  double period = 0;
  return Check(ZV_GetSyncPeriod(FDevIdx, period)) ? period : 0;
}

TTCSPCFeatures TZentavoskDevice::DoGetFeatures() {
  int32_t bits = 0;
  if (!Check(ZV_GetFeatures(FDevIdx, bits))) return {};
  // Only the lowest six bits are passed on, so the order of the feature set must match the
  // library's bits; 0x60 becomes 0x20.
  return TTCSPCFeatures::FromBits(static_cast<uint8_t>(bits & 0x3F));
}

TTCSPCWarnings TZentavoskDevice::DoGetWarnings() {
  static const struct {
    int32_t Bit;
    TTCSPCWarning Warning;
  } map[] = {{0x0001, waSyncZero},       {0x0002, waSyncLow},          {0x0004, waSyncHigh},
             {0x0010, waRateZero},       {0x0040, waRateHigh},         {0x0100, waRateRatio},
             {0x0200, waDividerOverOne}, {0x0400, waTimeSpanTooSmall}, {0x0800, waOffsetNotNeeded},
             {0x4000, waUSB20Only}};
  int32_t bits = 0;
  TTCSPCWarnings warnings;
  // A failed query gives no warnings and leaves FLastError alone, unlike the flags below. Bits
  // missing from the table are ignored; 0x0011 gives waSyncZero and waRateZero.
  if (ZV_GetWarnings(FDevIdx, bits) != 0) return warnings;
  for (const auto& m : map)
    if (bits & m.Bit) warnings.Include(m.Warning);
  return warnings;
}

TTCSPCFlags TZentavoskDevice::DoGetFlags() {
  static const struct {
    int32_t Bit;
    TTCSPCFlag Flag;
  } map[] = {{0x01, flOverflow}, {0x02, flFifoFull}, {0x04, flSyncLost},  {0x08, flRefLost},
             {0x10, flSysError}, {0x20, flRunning},  {0x40, flEventsLost}};
  int32_t bits = 0;
  TTCSPCFlags flags;
  if (!Check(ZV_GetFlags(FDevIdx, bits))) return flags;
  for (const auto& m : map)
    if (bits & m.Bit) flags.Include(m.Flag);
  return flags;
}

bool TZentavoskDevice::DoClearHistogramMemory() {
  return Check(ZV_ClearHistMem(FDevIdx));
}

bool TZentavoskDevice::DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) {
  // The unit's lengths are 1024 << code, code 0 to 6; take the longest that fits the caller's buffer.
  if (HistoLength < 1024) {
    FLastError = "Illegal Buffer size";
    return false;
  }
  // For a buffer of 5000 the code stops at 2, a length of 4096, as 8192 would not fit; 65536
  // reaches code 6.
  int32_t code = 0;
  while (code < 6 && (1024 << (code + 1)) <= HistoLength) ++code;
  int32_t length = 0;
  if (!Check(ZV_SetHistoLen(FDevIdx, code, length))) return false;
  // The length reported by the unit is what counts. It is checked before the read, which is not
  // told the size of the buffer.
  if (length > HistoLength) {
    FLastError = "Illegal Buffer size";
    return false;
  }
  HistoLength = length;
  // Inputs start at channel 1, so the sync channel has no histogram of its own here.
  return Check(ZV_GetHistogram(FDevIdx, Buffer, ChanIdx - 1));
}

bool TZentavoskDevice::DoSetMarkerEnabled(bool E0, bool E1, bool E2, bool E3) {
  return Check(ZV_SetMarkerEnable(FDevIdx, E0, E1, E2, E3));
}

bool TZentavoskDevice::DoSetMarkerEdgeRising(bool R0, bool R1, bool R2, bool R3) {
  return Check(ZV_SetMarkerEdges(FDevIdx, Edge(R0), Edge(R1), Edge(R2), Edge(R3)));
}

bool TZentavoskDevice::DoGetTTTRData(uint32_t* Buffer, int32_t& Count) {
  // The read call gets no size, so the buffer must hold a whole block even if fewer records are
  // waiting. Count goes in as the room and comes back as the number of records read.
  if (Count < kTTTRBlockRecords) {
    FLastError = "Illegal Buffer size";
    return false;
  }
  int32_t n = 0;
  if (!Check(ZV_ReadFiFo(FDevIdx, Buffer, n))) return false;
  Count = n;
  return true;
}

uint32_t TZentavoskDevice::DoGetTTTRRecType() {
  return TTTRRecTypeOf(FMeasMode);
}

}  // namespace vsk
