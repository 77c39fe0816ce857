#include "libs/can/sim/BenchLink.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/DynamicLibrary.h"

namespace brinlok::sim {
namespace {

// The bench's setters this library calls (libs/simbench/SimBench.h).
struct BenchLibrary {
  void (*SetAttenuator)(int laserId, double transmission) = nullptr;
  void (*SetFocus)(double zUm) = nullptr;
  void (*SetAlignment)(int motor, double steps) = nullptr;
  void (*SetPinhole)(double airyUnits) = nullptr;
  void (*SetStage)(double xUm, double yUm) = nullptr;
  void (*SetDetector)(int channel, int on, double bandLowNm, double bandHighNm, int polarisation) = nullptr;
  void (*SetWaveplate)(int plate, double steps) = nullptr;
  double (*ReadPowermeter)(int* saturated) = nullptr;
  void (*SetArraySplit)(double toArray) = nullptr;
  void (*Entered)(const char* entryPoint) = nullptr;
  std::unique_ptr<vsk::DynamicLibrary> Library;
};

void Anchor() {}

std::mutex GBenchLock;
std::atomic<BenchPublisher> GPublisher{nullptr};
std::atomic<BenchReader> GReader{nullptr};
double GStage[2] = {0, 0};  // under GBenchLock: the bench takes both axes at once
// Under GBenchLock: the bench takes a detector's state and its filter's band at once; these are
// the bench's defaults.
struct DetectorState {
  bool On = false;
  double Low = 400, High = 800;
};
DetectorState GDetectors[8] = {{true, 400, 800}};
// Under GBenchLock: each laser's own attenuator and its unit's main attenuator, whose product
// the bench takes as the laser's transmission.
double GOwnTransmission[8] = {1, 1, 1, 1, 1, 1, 1, 1};
double GMainTransmission[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// Found at the first publication: the bench that the process has loaded already (one bench a
// process, whichever library brought it in), else the one beside this library; empty without.
BenchLibrary& Bench() {
  static BenchLibrary bench = [] {
    BenchLibrary b;
    void* loaded = ::dlopen("SimBench.so", RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) {
      const std::filesystem::path folder = vsk::ModuleFolder(reinterpret_cast<const void*>(&Anchor));
      if (folder.empty()) return b;
      std::error_code ec;
      if (!std::filesystem::exists(folder / "SimBench.so", ec)) return b;
      std::string error;
      b.Library = vsk::DynamicLibrary::Open(folder / "SimBench.so", &error);
      if (!b.Library) return b;
      b.Library->KeepLoaded();
    }
    auto symbol = [&](const char* name) -> void* {
      return loaded ? ::dlsym(loaded, name) : b.Library->Symbol(name);
    };
    b.SetAttenuator = reinterpret_cast<decltype(b.SetAttenuator)>(symbol("SimBench_SetAttenuator"));
    b.SetFocus = reinterpret_cast<decltype(b.SetFocus)>(symbol("SimBench_SetFocus"));
    b.SetAlignment = reinterpret_cast<decltype(b.SetAlignment)>(symbol("SimBench_SetAlignment"));
    b.SetPinhole = reinterpret_cast<decltype(b.SetPinhole)>(symbol("SimBench_SetPinhole"));
    b.SetStage = reinterpret_cast<decltype(b.SetStage)>(symbol("SimBench_SetStage"));
    b.SetDetector = reinterpret_cast<decltype(b.SetDetector)>(symbol("SimBench_SetDetector"));
    b.SetWaveplate = reinterpret_cast<decltype(b.SetWaveplate)>(symbol("SimBench_SetWaveplate"));
    b.ReadPowermeter = reinterpret_cast<decltype(b.ReadPowermeter)>(symbol("SimBench_ReadPowermeter"));
    b.SetArraySplit = reinterpret_cast<decltype(b.SetArraySplit)>(symbol("SimBench_SetArraySplit"));
    b.Entered = reinterpret_cast<decltype(b.Entered)>(symbol("SimBench_Entered"));
    return b;  // a library found loaded keeps the reference dlopen took: it stays
  }();
  return bench;
}

void PublishToLibrary(BenchTarget target, int32_t index, double value, const BenchBinding* binding) {
  std::lock_guard lock(GBenchLock);
  BenchLibrary& b = Bench();
  switch (target) {
    case BenchTarget::Attenuator:
    case BenchTarget::MainAttenuator:
      if (index < 0 || index >= 8) break;
      (target == BenchTarget::Attenuator ? GOwnTransmission : GMainTransmission)[index] = value;
      if (b.SetAttenuator) b.SetAttenuator(index, GOwnTransmission[index] * GMainTransmission[index]);
      break;
    case BenchTarget::Focus:
      if (b.SetFocus) b.SetFocus(value);
      break;
    case BenchTarget::Alignment:
      if (b.SetAlignment) b.SetAlignment(index, value);
      break;
    case BenchTarget::Pinhole:
      if (b.SetPinhole) b.SetPinhole(value);
      break;
    case BenchTarget::Waveplate:
      if (b.SetWaveplate) b.SetWaveplate(index, value);
      break;
    case BenchTarget::ArraySplit:
      if (b.SetArraySplit) b.SetArraySplit(value);
      break;
    case BenchTarget::StageX:
    case BenchTarget::StageY:
      GStage[target == BenchTarget::StageX ? 0 : 1] = value;
      if (b.SetStage) b.SetStage(GStage[0], GStage[1]);
      break;
    case BenchTarget::Detector:
    case BenchTarget::Filter: {
      if (index < 0 || index >= 8) break;
      DetectorState& d = GDetectors[index];
      if (target == BenchTarget::Detector) {
        d.On = value != 0;
      } else {
        // A position without a band: a band no dye emits in.
        d.Low = 1, d.High = 2;
        if (binding != nullptr && std::isfinite(value)) {
          const auto band = binding->Bands.find(static_cast<int32_t>(std::lround(value)));
          if (band != binding->Bands.end()) d.Low = band->second.first, d.High = band->second.second;
        }
      }
      if (b.SetDetector) b.SetDetector(index, d.On ? 1 : 0, d.Low, d.High, 0);
      break;
    }
  }
}

bool ReadFromLibrary(BenchSource source, double& value) {
  BenchLibrary* b = nullptr;
  {
    // Only the first look-up needs the lock; the bench's own reads take the bench's.
    std::lock_guard lock(GBenchLock);
    b = &Bench();
  }
  if (b->ReadPowermeter == nullptr) return false;
  int saturated = 0;
  const double watts = b->ReadPowermeter(&saturated);
  value = source == BenchSource::MeterSaturated ? double(saturated) : watts;
  return true;
}

}  // namespace

namespace {

// The bench is found as this library loads, on the loading thread: found first on the bridge's
// start-up thread, which the device-control library's end joins at the process's exit, the
// lookup's dlopen waited there for the loader's lock that the exit holds, and the process never
// ended.
[[maybe_unused]] const bool GBenchFoundAtLoad = [] {
  std::lock_guard lock(GBenchLock);
  Bench();
  return true;
}();

}  // namespace

void TellBenchEntered(const char* entryPoint) {
  BenchLibrary* b = nullptr;
  {
    std::lock_guard lock(GBenchLock);
    b = &Bench();
  }
  if (b->Entered != nullptr) b->Entered(entryPoint);
}

namespace {

bool IndexAfter(std::string_view text, std::string_view name, int32_t& index) {
  if (text.size() <= name.size() + 1 || text.substr(0, name.size()) != name || text[name.size()] != ':')
    return false;
  const std::string_view digits = text.substr(name.size() + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  return error == std::errc() && end == digits.data() + digits.size() && index >= 0 && index < 8;
}

// "<name>:<laser>,<laser>,...", each laser 0..7, as a bit set.
bool LasersAfter(std::string_view text, std::string_view name, uint8_t& lasers) {
  if (text.size() <= name.size() + 1 || text.substr(0, name.size()) != name || text[name.size()] != ':')
    return false;
  uint8_t found = 0;
  std::string_view list = text.substr(name.size() + 1);
  for (;;) {
    const size_t comma = list.find(',');
    const std::string_view digits = list.substr(0, comma);
    int32_t laser = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), laser);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || laser < 0 ||
        laser >= 8)
      return false;
    found |= uint8_t(1u << laser);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  lasers = found;
  return true;
}

}  // namespace

bool ParseBenchTarget(std::string_view text, BenchBinding& binding) {
  binding.Index = 0;
  binding.Lasers = 0;
  if (IndexAfter(text, "attenuator", binding.Index)) {
    binding.Target = BenchTarget::Attenuator;
  } else if (LasersAfter(text, "main_attenuator", binding.Lasers)) {
    binding.Target = BenchTarget::MainAttenuator;
    while ((binding.Lasers >> binding.Index & 1) == 0) ++binding.Index;
  } else if (IndexAfter(text, "alignment", binding.Index)) {
    binding.Target = BenchTarget::Alignment;
  } else if (IndexAfter(text, "detector", binding.Index)) {
    binding.Target = BenchTarget::Detector;
  } else if (IndexAfter(text, "filter", binding.Index)) {
    binding.Target = BenchTarget::Filter;
  } else if (IndexAfter(text, "waveplate", binding.Index) && binding.Index < 2) {
    binding.Target = BenchTarget::Waveplate;
  } else if (text == "focus") {
    binding.Target = BenchTarget::Focus;
  } else if (text == "array_split") {
    binding.Target = BenchTarget::ArraySplit;
  } else if (text == "pinhole") {
    binding.Target = BenchTarget::Pinhole;
  } else if (text == "stage_x") {
    binding.Target = BenchTarget::StageX;
  } else if (text == "stage_y") {
    binding.Target = BenchTarget::StageY;
  } else {
    return false;
  }
  return true;
}

void PublishToBench(const BenchBinding& binding, int32_t value) {
  double scaled = value * binding.Scale;
  // The splitter's position becomes its share of the light for the array.
  if (binding.Target == BenchTarget::ArraySplit) {
    const auto share = binding.Shares.find(value);
    scaled = share != binding.Shares.end() ? share->second : 0.0;
  }
  const BenchPublisher publisher = GPublisher.load();
  auto publish = [&](int32_t index) {
    if (publisher)
      publisher(binding.Target, index, scaled);
    else
      PublishToLibrary(binding.Target, index, scaled, &binding);
  };
  if (binding.Target != BenchTarget::MainAttenuator) {
    publish(binding.Index);
    return;
  }
  for (int32_t laser = 0; laser < 8; ++laser)
    if ((binding.Lasers >> laser & 1) != 0) publish(laser);
}

void SetBenchPublisher(BenchPublisher publisher) {
  GPublisher.store(publisher);
}

bool ParseBenchSource(std::string_view text, BenchReading& reading) {
  if (text == "meter_power")
    reading.Source = BenchSource::MeterPower;
  else if (text == "meter_saturated")
    reading.Source = BenchSource::MeterSaturated;
  else
    return false;
  return true;
}

bool ReadFromBench(const BenchReading& reading, int32_t& value) {
  double state = 0;
  const BenchReader reader = GReader.load();
  if (!(reader ? reader(reading.Source, state) : ReadFromLibrary(reading.Source, state))) return false;
  const double scaled = state * reading.Scale;
  if (!std::isfinite(scaled)) return false;
  value = static_cast<int32_t>(std::llround(std::clamp(scaled, -2147483648.0, 2147483647.0)));
  return true;
}

void SetBenchReader(BenchReader reader) {
  GReader.store(reader);
}

}  // namespace brinlok::sim
