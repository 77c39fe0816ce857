/*
 * Stands in for a photon-timing unit without hardware: settings are clamped to fixed ranges, runs
 * are started and ended, and count rates and histograms are made up from the simulator's state.
 * The measurement mode chosen on connecting or re-initialising decides the path of a run. In HIST
 * the class times the run itself and computes the curve on request; in the other modes the
 * simulator interface starts the run and hands over the data. Binning, offsets and sync rate all
 * feed the histogram, so a changed setting shows in the next one fetched.
 */
#include "devices/SimulationTCSPC.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "devices/SimulatorInterface.h"

namespace vsk {

namespace {

// Registration is a side effect of this initialiser: && skips it when the switch is absent, and
// the comma operator turns the call into a bool.
[[maybe_unused]] const bool kRegistered =
    SimulatorSwitch() && (RegisterTCSPCClass(TCSPCClassOf<TSimulationTCSPC>()), true);

constexpr int32_t kChannels = 7;
constexpr int32_t kInputRate = 1000;
constexpr const char* kNotRunning = "Simulator not running";

struct Range {
  int64_t Min, Max;
  bool Known;
};

// A parameter not listed comes back with Known false: DoKeepDeviceValue then leaves its value
// alone, while DoGetValueRange reports 0 to 0 for it.
Range DeviceRange(TDevParameter p) {
  switch (p) {
    case dpBinning:
      return {0, 22, true};
    case dpSyncDiv:
      return {1, 16, true};
    case dpOffset:
      return {0, 100000000, true};
    case dpMarkerHoldOffTime:
      return {0, 25500, true};
    case dpTriggerOutPeriod:
      return {0, 16777215, true};
    case dpAcqTime:
      return {1, 360000000, true};
    default:
      return {0, 0, false};
  }
}

}  // namespace

TSimulationTCSPC::TSimulationTCSPC() {
  UseUnitThread();
}

// Both calls belong in this destructor: once it has ended, virtual calls no longer reach this
// class's overrides, such as DoDisconnect.
TSimulationTCSPC::~TSimulationTCSPC() {
  FUnit.Stop();
  Disconnect();
}

TTCSPCDeviceClass TSimulationTCSPC::ClassType() const {
  return TCSPCClassOf<TSimulationTCSPC>();
}

TTCSPCList TSimulationTCSPC::DoGetAvailableDevices(TTCSPCMeasMode, std::string& InitError) {
  InitError.clear();
  return {TTCSPCEntry{Zentavosk, "Simulator", TCSPCClassOf<TSimulationTCSPC>(), 1}};
}

bool TSimulationTCSPC::DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) {
  // A second connect must not get past this line, or the channels would be added again; it also
  // leaves the device index and mode of the first one in place.
  if (GetIsConnected()) return true;
  FRunning = false;
  FDevIdx = ADevIdx;
  FTCSPCType = Zentavosk;
  FMeasMode = AMeasMode;
  for (int32_t i = 0; i < kChannels; ++i) {
    TTCSPCChannel* ch = AddChannel(i, {cpHasLevelTrigger, cpHasDeadTime, cpHasOffset});
    ch->SetValue(paTriggerLevel, -100);
    ch->SetValue(paTriggerEdge, 0);
    ch->SetValue(paDeadTime, 0);
    ch->SetValue(paChanOffset, 0);
  }
  // In seconds, so 10 ps; DoGetHistogram multiplies by 1e12 to get picoseconds.
  FBaseResolution = 1e-11;
  SetValue(dpBinning, 0);
  SetValue(dpOffset, 0);
  FHistoLengthRange = {1, 65536};
  FTTTRRange = {1048576, 1048576};
  SetValue(dpSyncDiv, AMeasMode == T2 ? 1 : 16);
  return true;
}

bool TSimulationTCSPC::DoReInitMeasMode(TTCSPCMeasMode AMeasMode) {
  FMeasMode = AMeasMode;
  for (const auto& ch : Channels())
    for (TChanParameter p : {paTriggerLevel, paTriggerEdge, paDeadTime, paChanOffset})
      ch->SetValue(p, ch->GetValue(p));
  // Entering T2 sets binning 1, hence 20 ps; any other mode keeps the present binning.
  SetValue(dpBinning, AMeasMode == T2 ? int64_t{1} : FDeviceValues[dpBinning].load());
  return true;
}

// Each binning step doubles the bin width: binning 3 gives 10 ps * 8 = 80 ps.
double TSimulationTCSPC::DoGetResolution() {
  return FBaseResolution * static_cast<double>(std::pow(2.0f, static_cast<float>(FDeviceValues[dpBinning])));
}

// An out-of-range value is corrected, not refused, and the caller sees the result through the
// reference: a sync divider of 20 becomes 16.
bool TSimulationTCSPC::DoSetDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) {
  DoKeepDeviceValue(DeviceParameter, AValue);
  return true;
}

void TSimulationTCSPC::DoKeepDeviceValue(TDevParameter DeviceParameter, int64_t& AValue) {
  const Range r = DeviceRange(DeviceParameter);
  if (r.Known) AValue = std::clamp(AValue, r.Min, r.Max);
}

TValueRange TSimulationTCSPC::DoGetValueRange(TDevParameter DeviceParameter) {
  const Range r = DeviceRange(DeviceParameter);
  return {r.Min, r.Max};
}

bool TSimulationTCSPC::DoSetChannelValue(int32_t ChanIdx, TChanParameter Param, int64_t& Value) {
  if (Channel(ChanIdx) == nullptr) {
    FLastError = "Channel out of range";
    return false;
  }
  switch (Param) {
    case paTriggerLevel:
    case paChanOffset:
    case paDeadTime:
    case paTriggerEdge:
      DoKeepChannelValue(ChanIdx, Param, Value);
      return true;
    default:
      FLastError = "Value not supported";
      return false;
  }
}

void TSimulationTCSPC::DoKeepChannelValue(int32_t, TChanParameter Param, int64_t& Value) {
  switch (Param) {
    case paTriggerLevel:
      Value = std::clamp<int64_t>(Value, -1200, 1200);
      break;
    case paChanOffset:
      Value = std::clamp<int64_t>(Value, -99999, 99999);
      break;
    case paDeadTime:
      // Zero is kept as it is, while any other value is raised to at least 800: 500 becomes 800.
      // The reported range starts at 0, so values from 1 to 799 lie inside it and still change.
      if (Value != 0) Value = std::clamp<int64_t>(Value, 800, 160000);
      break;
    default:
      break;
  }
}

TValueRange TSimulationTCSPC::DoGetChannelValueRange(int32_t, TChanParameter Param) {
  switch (Param) {
    case paTriggerLevel:
      return {-1200, 1200};
    case paTriggerEdge:
      return {0, 1};
    case paChanOffset:
      return {-99999, 99999};
    case paDeadTime:
      return {0, 160000};
    default:
      return {0, 0};
  }
}

bool TSimulationTCSPC::DoPrepareMeasurement(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  AddBoolHeader(OnAddHeaderEntry, "FakeTCSPC", -1, true);
  AddBoolHeader(OnAddHeaderEntry, "TCSPCSimulation", -1, true);
  return true;
}

// A steady clock never runs backwards, so the unsigned difference taken in DoGetIsRunning cannot
// wrap.
uint64_t TSimulationTCSPC::NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool TSimulationTCSPC::DoStartMeasurement() {
  TSimulatorInterface* sim = SimulatorInterface();
  // Required in histogram mode too, because DoGetHistogram takes the lasers and the pulse shape
  // from the simulator.
  if (sim == nullptr) {
    FLastError = kNotRunning;
    return false;
  }
  // A histogram needs no scanner and no record reader: the unit times it itself.
  if (FMeasMode == HIST) {
    FStartMs = NowMs();
    FRunning = true;
    return true;
  }
  if (!sim->StartMeasurement()) {
    FLastError = sim->GetLastError();
    return false;
  }
  FRunning = true;
  return true;
}

bool TSimulationTCSPC::DoEndMeasurement() {
  FRunning = false;
  return true;
}

// Asking is what ends a histogram run: started at 5000 ms with an acquisition time of 1000, it
// stops at the first query from 6000 ms on. A negative time counts as 0; cast directly to unsigned
// it would become huge and the run would not end.
bool TSimulationTCSPC::DoGetIsRunning() {
  if (FRunning && FMeasMode == HIST &&
      NowMs() - FStartMs >= static_cast<uint64_t>(std::max<int64_t>(FDeviceValues[dpAcqTime], 0)))
    FRunning = false;
  return FRunning;
}

bool TSimulationTCSPC::DoGetCountRate(int32_t ChanIdx, int32_t& CountRate) {
  if (ChanIdx != 0) {
    CountRate = kInputRate;
    return true;
  }
  TDeviceFieldReader& fields = SimulatorFieldReader();
  int32_t frequency = 0;
  const int32_t rc = fields.GetValueAsInt("Morvi2", "Frequency", -1, frequency);
  if (rc != 0) {
    FLastError = "Error ask Morvi2 for Sync rate: " + fields.GetErrorText(rc);
    return false;
  }
  CountRate = frequency;
  // In mode 1 the laser driver spreads its pulses over the enabled outputs.
  int32_t mode = 0;
  if (fields.GetValueAsInt("Morvi2", "Mode", -1, mode) == 0 && mode == 1) {
    int32_t outputs = 0;
    for (int i = 1; i <= 8; ++i) {
      bool enabled = false;
      if (fields.GetValueAsBool("Morvi2", "OutputEnabled" + std::to_string(i), -1, enabled) == 0 && enabled)
        ++outputs;
    }
    // With 40000000 Hz and four enabled outputs the rate is 10000000. None or one leaves the
    // frequency undivided, which also rules out a division by zero; an output whose field cannot
    // be read counts as disabled.
    if (outputs >= 2) CountRate = frequency / outputs;
  }
  return true;
}

bool TSimulationTCSPC::DoGetAllCountRates(std::vector<int32_t>& CountRate) {
  if (Channels().empty()) return false;
  return TTCSPCDevice::DoGetAllCountRates(CountRate);
}

bool TSimulationTCSPC::DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) {
  TSimulatorInterface* sim = SimulatorInterface();
  TTCSPCChannel* channel = Channel(ChanIdx);
  if (sim == nullptr || channel == nullptr || Buffer == nullptr || HistoLength <= 0) {
    FLastError = sim == nullptr ? kNotRunning : "Channel out of range";
    return false;
  }
  int32_t syncRate = 0;
  // The rate becomes the divisor for the period below, so zero must not pass.
  if (!DoGetCountRate(0, syncRate) || syncRate <= 0) return false;
  const std::vector<TIRFLaser> lasers =
      sim->OnGetIRFLasers ? sim->OnGetIRFLasers() : std::vector<TIRFLaser>{};
  // The sync edge is timed through the SYNC channel's offset, and the histogram starts the unit's
  // offset (ns) after it: both make every photon earlier.
  TTCSPCChannel* sync = Channel(0);
  const double syncOffsetPs =
      double(sync != nullptr ? sync->GetValue(paChanOffset) : 0) + double(FDeviceValues[dpOffset]) * 1000;
  // At 40 MHz the period is 25000 ps. With a unit offset of 2 ns and a SYNC offset of 500 ps, 2500
  // ps are subtracted, so a laser delayed by 1000 ps lands at -1500, folded to 23500 ps. The
  // counter as seed gives each call different noise, yet the same sequence for every new object.
  GenerateIRF(lasers, sim->IRFShape, 1e12 / syncRate, DoGetResolution() * 1e12,
              double(channel->GetValue(paChanOffset)), syncOffsetPs, true, ++FHistograms, Buffer,
              HistoLength);
  return true;
}

bool TSimulationTCSPC::DoGetTTTRData(uint32_t* Buffer, int32_t& Count) {
  TSimulatorInterface* sim = SimulatorInterface();
  if (sim == nullptr) {
    Count = 0;
    FLastError = kNotRunning;
    return false;
  }
  // Count brings the buffer's capacity in and is also passed to GetPhotons as an argument of its
  // own, so the capacity is saved first.
  const int32_t capacity = Count;
  if (sim->GetPhotons(Buffer, capacity, Count)) return true;
  FLastError = sim->GetLastError();
  return false;
}

}  // namespace vsk
