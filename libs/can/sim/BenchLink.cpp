/*
 * Links the simulated bus to an optical bench in SimBench.so: positions go out to the bench and
 * power meter readings come back. Configuration texts are parsed into bindings and readings;
 * PublishToBench and ReadFromBench then scale values and pass them to a replaceable hook or, when
 * none is set, to the bench library. Some bench calls take a combined value, such as both stage
 * axes or the whole band of a light path, so the latest parts are kept here and the combination is
 * sent again whenever one changes. GBenchLock guards that state and the look-up of the bench.
 * Without a bench, publications have no effect and readings fail.
 */
#include "libs/can/sim/BenchLink.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"

namespace brinlok::sim {
namespace {

// The bench's setters this library calls (libs/simbench/SimBench.h).
struct BenchLibrary {
  // A pointer stays null when there is no bench or it lacks the symbol, so callers test each one
  // before the call.
  void (*SetAttenuator)(int laserId, double transmission) = nullptr;
  void (*SetFocus)(double zUm) = nullptr;
  void (*SetAlignment)(int motor, double steps) = nullptr;
  void (*SetPinhole)(double airyUnits) = nullptr;
  void (*SetStage)(double xUm, double yUm) = nullptr;
  void (*SetDetector)(int channel, int on, double bandLowNm, double bandHighNm, int polarisation) = nullptr;
  void (*SetDetectorShare)(int channel, double share) = nullptr;
  void (*SetArrayBand)(double bandLowNm, double bandHighNm) = nullptr;
  void (*SetWaveplate)(int plate, double steps) = nullptr;
  double (*ReadPowermeter)(int* saturated) = nullptr;
  void (*SetArraySplit)(double toArray) = nullptr;
  void (*SetShutter)(int laserId, int open) = nullptr;
  void (*SetSteering)(int laserId, int element, double value) = nullptr;
  void (*Entered)(const char* entryPoint) = nullptr;
  // Set only when the bench was opened from this library's folder; empty when the process had it
  // loaded already.
  std::unique_ptr<vsk::DynamicLibrary> Library;
};

// Does nothing; its address lies inside this library, which lets Bench find the folder the library
// was loaded from.
void Anchor() {}

// Not recursive: Bench and PublishPath expect it to be held already and must not take it
// themselves.
std::mutex GBenchLock;
// The two hooks are atomic because they are read without GBenchLock. Null selects the bench
// library.
std::atomic<BenchPublisher> GPublisher{nullptr};
std::atomic<BenchReader> GReader{nullptr};
double GStage[2] = {0, 0};  // under GBenchLock: the bench takes both axes at once
// Under GBenchLock: the light path of each detector channel and of the array (kArrayPath): the
// detector's state and what each filter and splitter in front of it passes; the bench takes the
// band they all pass at once. Without optics a path passes the bench's default band.
struct PathStage {
  // The defaults pass everything: wavelengths in nm from 0 to 1e9 and the whole share.
  double Low = 0, High = 1e9, Share = 1;
};
struct DetectorPath {
  bool On = false;
  // Keyed by the optic's name, so a filter that moves replaces its own stage and leaves the others
  // in the path alone.
  std::map<std::string, PathStage> Optics;
};
// Detector 0 starts switched on and the other paths off.
DetectorPath GPaths[kArrayPath + 1] = {{true, {}}};
// Under GBenchLock: each laser's own attenuator and its unit's main attenuator, whose product
// the bench takes as the laser's transmission.
double GOwnTransmission[8] = {1, 1, 1, 1, 1, 1, 1, 1};
double GMainTransmission[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// Found at the first publication: the bench that the process has loaded already (one bench a
// process, whichever library brought it in), else the one beside this library; empty without.
BenchLibrary& Bench() {
  // The search runs once in the process and its result is kept, so a bench that was not found then
  // is not looked for again.
  static BenchLibrary bench = [] {
    BenchLibrary b;
    // RTLD_NOLOAD yields a handle only if the library is in the process already; nothing is loaded
    // by this call.
    void* loaded = ::dlopen("SimBench.so", RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) {
      const std::filesystem::path folder = vsk::ModuleFolder(reinterpret_cast<const void*>(&Anchor));
      if (folder.empty()) return b;
      // The error_code overload keeps a file system error from throwing; it counts as no bench.
      std::error_code ec;
      if (!std::filesystem::exists(folder / "SimBench.so", ec)) return b;
      std::string error;
      b.Library = vsk::DynamicLibrary::Open(folder / "SimBench.so", &error);
      if (!b.Library) return b;
      b.Library->KeepLoaded();
    }
    // Exactly one of the two sources is set at this point, since the branches that found neither
    // have returned.
    auto symbol = [&](const char* name) -> void* {
      return loaded ? ::dlsym(loaded, name) : b.Library->Symbol(name);
    };
    b.SetAttenuator = reinterpret_cast<decltype(b.SetAttenuator)>(symbol("SimBench_SetAttenuator"));
    b.SetFocus = reinterpret_cast<decltype(b.SetFocus)>(symbol("SimBench_SetFocus"));
    b.SetAlignment = reinterpret_cast<decltype(b.SetAlignment)>(symbol("SimBench_SetAlignment"));
    b.SetPinhole = reinterpret_cast<decltype(b.SetPinhole)>(symbol("SimBench_SetPinhole"));
    b.SetStage = reinterpret_cast<decltype(b.SetStage)>(symbol("SimBench_SetStage"));
    b.SetDetector = reinterpret_cast<decltype(b.SetDetector)>(symbol("SimBench_SetDetector"));
    b.SetDetectorShare = reinterpret_cast<decltype(b.SetDetectorShare)>(symbol("SimBench_SetDetectorShare"));
    b.SetArrayBand = reinterpret_cast<decltype(b.SetArrayBand)>(symbol("SimBench_SetArrayBand"));
    b.SetWaveplate = reinterpret_cast<decltype(b.SetWaveplate)>(symbol("SimBench_SetWaveplate"));
    b.ReadPowermeter = reinterpret_cast<decltype(b.ReadPowermeter)>(symbol("SimBench_ReadPowermeter"));
    b.SetArraySplit = reinterpret_cast<decltype(b.SetArraySplit)>(symbol("SimBench_SetArraySplit"));
    b.SetShutter = reinterpret_cast<decltype(b.SetShutter)>(symbol("SimBench_SetShutter"));
    b.SetSteering = reinterpret_cast<decltype(b.SetSteering)>(symbol("SimBench_SetSteering"));
    b.Entered = reinterpret_cast<decltype(b.Entered)>(symbol("SimBench_Entered"));
    return b;  // a library found loaded keeps the reference dlopen took: it stays
  }();
  return bench;
}

// What a filter or splitter at `position` passes to path `path`.
PathStage StageOf(const BenchBinding& binding, int32_t path, double position) {
  // An empty band with no share. PublishPath closes any path that contains such a stage.
  PathStage none{0, 0, 0};
  // Rounding an infinity or NaN has no defined result, so such a position blocks the light
  // instead.
  if (!std::isfinite(position)) return none;
  // Bands and splits are keyed by whole positions, so 2.6 looks up position 3. A position that is
  // not listed blocks the path.
  const int32_t at = static_cast<int32_t>(std::lround(position));
  if (binding.Target == BenchTarget::Filter) {
    const auto band = binding.Bands.find(at);
    return band == binding.Bands.end() ? none : PathStage{band->second.first, band->second.second, 1};
  }
  const auto split = binding.Splits.find(at);
  if (split == binding.Splits.end()) return none;
  const SplitterPosition& s = split->second;
  // For the first path listed, a 560 nm long-pass gives 560 to 1e9 and the second path gets 0 to
  // 560; a short-pass swaps them. A neutral splitter with FirstShare 0.3 gives 0.3 and 0.7.
  const bool first = !binding.Paths.empty() && path == binding.Paths.front();
  if (!s.Dichroic) return PathStage{0, 1e9, first ? s.FirstShare : 1 - s.FirstShare};
  // The first path takes what the dichroic passes on its side of the edge.
  return s.LongPass == first ? PathStage{s.EdgeNm, 1e9, 1} : PathStage{0, s.EdgeNm, 1};
}

// Tells the bench the band and share of a path's light, from its optics.
void PublishPath(const BenchLibrary& b, int32_t path) {
  const DetectorPath& p = GPaths[path];
  double low = 400, high = 800, share = 1;
  if (!p.Optics.empty()) {
    // Opened fully before the stages narrow it, so that optics alone set the band. A filter of 500
    // to 550 behind a 520 long-pass leaves 520 to 550, and shares of 0.8 and 0.5 leave 0.4.
    low = 0, high = 1e9;
    for (const auto& [name, stage] : p.Optics)
      low = std::max(low, stage.Low), high = std::min(high, stage.High), share *= stage.Share;
  }
  // A path that passes nothing: a band no dye emits in.
  if (!(high > low) || share <= 0) low = 1, high = 2, share = 0;
  // The array's setter takes no share, so a share of 0 shows there only through the closed band of
  // 1 to 2 nm.
  if (path == kArrayPath) {
    if (b.SetArrayBand) b.SetArrayBand(low, high);
    return;
  }
  if (b.SetDetector) b.SetDetector(path, p.On ? 1 : 0, low, high, 0);
  if (b.SetDetectorShare) b.SetDetectorShare(path, share);
}

// Stores the new part and sends the bench the combined value, all under GBenchLock, so that two
// threads cannot send combinations in the wrong order.
void PublishToLibrary(BenchTarget target, int32_t index, double value, const BenchBinding* binding) {
  std::lock_guard lock(GBenchLock);
  BenchLibrary& b = Bench();
  switch (target) {
    case BenchTarget::Attenuator:
    case BenchTarget::MainAttenuator:
      // The index selects an element of the eight-laser arrays, so one out of range is ignored.
      if (index < 0 || index >= 8) break;
      (target == BenchTarget::Attenuator ? GOwnTransmission : GMainTransmission)[index] = value;
      // An own attenuator at 0.5 behind a main one at 0.4 gives 0.2. Moving either sends the
      // product again.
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
      // The axis that did not move goes out with its last known value, 0 before its first
      // publication.
      if (b.SetStage) b.SetStage(GStage[0], GStage[1]);
      break;
    case BenchTarget::Shutter:
      if (b.SetShutter) b.SetShutter(index, value != 0 ? 1 : 0);
      break;
    case BenchTarget::TiltX:
    case BenchTarget::TiltY:
    case BenchTarget::DisplacerX:
    case BenchTarget::DisplacerY:
      // The element number is the target's distance from TiltX, so the order of these four targets
      // in the enumeration is part of the call.
      if (b.SetSteering)
        b.SetSteering(index, static_cast<int>(target) - static_cast<int>(BenchTarget::TiltX), value);
      break;
    case BenchTarget::Detector:
    case BenchTarget::Filter:
    case BenchTarget::Splitter: {
      // The array has filters and splitters but no detector to switch, so that combination is
      // ignored with the indices out of range.
      if (index < 0 || index > kArrayPath || (target == BenchTarget::Detector && index == kArrayPath)) break;
      DetectorPath& path = GPaths[index];
      if (target == BenchTarget::Detector)
        path.On = value != 0;
      else if (binding != nullptr)
        path.Optics[binding->Optic] = StageOf(*binding, index, value);
      // Switching a detector also sends its band and share again, since one bench call takes them
      // together.
      PublishPath(b, index);
      break;
    }
  }
}

// Returns false and leaves the value alone when the bench is absent or has no power meter.
bool ReadFromLibrary(BenchSource source, double& value) {
  BenchLibrary* b = nullptr;
  {
    // Only the first look-up needs the lock; the bench's own reads take the bench's.
    std::lock_guard lock(GBenchLock);
    // The pointer stays good after the lock is released, because Bench returns a static object
    // that is not changed once built.
    b = &Bench();
  }
  if (b->ReadPowermeter == nullptr) return false;
  int saturated = 0;
  const double watts = b->ReadPowermeter(&saturated);
  // One meter call delivers both the watts and the saturation flag; the source picks which is
  // handed on, the flag as 0 or 1.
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

// Passes the name of an entry point to the bench. The call is made after GBenchLock is released,
// so the bench does not run under it.
void TellBenchEntered(const char* entryPoint) {
  BenchLibrary* b = nullptr;
  {
    std::lock_guard lock(GBenchLock);
    b = &Bench();
  }
  if (b->Entered != nullptr) b->Entered(entryPoint);
}

namespace {

// Reads "<name>:<index>" with an index of 0 to 7: "detector:3" gives 3, while "detector:",
// "detector:8" and "detector:3x" fail. The index may have been overwritten even when the result is
// false.
bool IndexAfter(std::string_view text, std::string_view name, int32_t& index) {
  // The length test comes first: it makes sure that the colon's place exists and that at least one
  // character follows it.
  if (text.size() <= name.size() + 1 || text.substr(0, name.size()) != name || text[name.size()] != ':')
    return false;
  const std::string_view digits = text.substr(name.size() + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  return error == std::errc() && end == digits.data() + digits.size() && index >= 0 && index < 8;
}

// "<name>:<path>,<path>,...", each a detector channel 0..7 or "array", none twice.
bool PathsAfter(std::string_view text, std::string_view name, std::vector<int32_t>& paths) {
  if (text.size() <= name.size() + 1 || text.substr(0, name.size()) != name || text[name.size()] != ':')
    return false;
  // Collected apart, so the caller's list changes only when the whole text is good.
  std::vector<int32_t> found;
  std::string_view list = text.substr(name.size() + 1);
  for (;;) {
    const size_t comma = list.find(',');
    // Without a comma the count is npos, and substr takes the rest as the last item. A trailing
    // comma leaves an empty item, which fails.
    const std::string_view item = list.substr(0, comma);
    int32_t path = -1;
    if (item == "array") {
      path = kArrayPath;
    } else {
      auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), path);
      if (item.empty() || error != std::errc() || end != item.data() + item.size() || path < 0 || path >= 8)
        return false;
    }
    // A path listed twice would make the two sides of a splitter the same path.
    if (std::find(found.begin(), found.end(), path) != found.end()) return false;
    found.push_back(path);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  paths = std::move(found);
  return true;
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
    // "shutter:0,2" gives 0x05. Naming a laser twice sets the same bit again and does no harm.
    found |= uint8_t(1u << laser);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  lasers = found;
  return true;
}

}  // namespace

// Tries each form in turn and fills in the target with its index, lasers or paths. For a laser
// list the index becomes the lowest laser named: "main_attenuator:2,5" gives Lasers 0x24 and Index
// 2. After a false result the binding may be partly changed and must not be used.
bool ParseBenchTarget(std::string_view text, BenchBinding& binding) {
  binding.Index = 0;
  binding.Lasers = 0;
  binding.Paths.clear();
  if (IndexAfter(text, "attenuator", binding.Index)) {
    binding.Target = BenchTarget::Attenuator;
  } else if (LasersAfter(text, "main_attenuator", binding.Lasers)) {
    binding.Target = BenchTarget::MainAttenuator;
  } else if (LasersAfter(text, "shutter", binding.Lasers)) {
    binding.Target = BenchTarget::Shutter;
  } else if (LasersAfter(text, "tilt_x", binding.Lasers)) {
    binding.Target = BenchTarget::TiltX;
  } else if (LasersAfter(text, "tilt_y", binding.Lasers)) {
    binding.Target = BenchTarget::TiltY;
  } else if (LasersAfter(text, "displacer_x", binding.Lasers)) {
    binding.Target = BenchTarget::DisplacerX;
  } else if (LasersAfter(text, "displacer_y", binding.Lasers)) {
    binding.Target = BenchTarget::DisplacerY;
  } else if (IndexAfter(text, "alignment", binding.Index)) {
    binding.Target = BenchTarget::Alignment;
  } else if (IndexAfter(text, "detector", binding.Index)) {
    binding.Target = BenchTarget::Detector;
  } else if (PathsAfter(text, "filter", binding.Paths)) {
    binding.Target = BenchTarget::Filter;
    binding.Index = binding.Paths.front();
  } else if (PathsAfter(text, "splitter", binding.Paths) && binding.Paths.size() == 2) {
    // Exactly two paths are accepted, and their order matters: StageOf gives FirstShare or the
    // dichroic's passed side to the first.
    binding.Target = BenchTarget::Splitter;
    binding.Index = binding.Paths.front();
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
  while (binding.Lasers != 0 && (binding.Lasers >> binding.Index & 1) == 0) ++binding.Index;
  return true;
}

// Scales a position and publishes it once for each laser or path the binding names, or once for
// its index.
void PublishToBench(const BenchBinding& binding, int32_t value) {
  double scaled = value * binding.Scale;
  // The splitter's position becomes its share of the light for the array.
  if (binding.Target == BenchTarget::ArraySplit) {
    // Looked up by the unscaled position; one without an entry sends no light to the array.
    const auto share = binding.Shares.find(value);
    scaled = share != binding.Shares.end() ? share->second : 0.0;
  }
  // Loaded once, so every laser or path of this call goes to the same receiver even if the hook is
  // changed meanwhile.
  const BenchPublisher publisher = GPublisher.load();
  auto publish = [&](int32_t index) {
    if (publisher)
      publisher(binding.Target, index, scaled);
    else
      PublishToLibrary(binding.Target, index, scaled, &binding);
  };
  if (binding.Lasers != 0) {
    for (int32_t laser = 0; laser < 8; ++laser)
      if ((binding.Lasers >> laser & 1) != 0) publish(laser);
  } else if (binding.Target == BenchTarget::Filter || binding.Target == BenchTarget::Splitter) {
    // Each path gets the same position, and StageOf works out what that position passes to it.
    for (const int32_t path : binding.Paths) publish(path);
  } else {
    publish(binding.Index);
  }
}

// Accepts a dichroic such as "560LP" or "560SP", with its edge in nm, or a neutral share such as
// "30%", which gives FirstShare 0.3. The result is assigned only when the whole text is valid.
bool ParseSplitterPosition(std::string_view text, SplitterPosition& position) {
  SplitterPosition p;
  const auto number = [](std::string_view digits, double& v) {
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars also reads "inf" and "nan", so the value must be tested as finite besides using
    // up all the characters.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() && std::isfinite(v);
  };
  if (text.size() > 2 && (text.substr(text.size() - 2) == "LP" || text.substr(text.size() - 2) == "SP")) {
    p.Dichroic = true;
    p.LongPass = text.substr(text.size() - 2) == "LP";
    if (!number(text.substr(0, text.size() - 2), p.EdgeNm) || !(p.EdgeNm > 0)) return false;
  } else if (text.size() > 1 && text.back() == '%') {
    double percent = -1;
    if (!number(text.substr(0, text.size() - 1), percent) || percent < 0 || percent > 100) return false;
    p.FirstShare = percent / 100;
  } else {
    return false;
  }
  position = p;
  return true;
}

// Drops the stages of all paths, so that optics named by an earlier configuration stop narrowing
// them. Detector switches are kept and nothing is sent: a path shows its default band of 400 to
// 800 nm from its next publication.
void ForgetBenchOptics() {
  std::lock_guard lock(GBenchLock);
  for (DetectorPath& p : GPaths) p.Optics.clear();
}

// Null sends later publications to the bench library again; a call already under way keeps the
// hook it loaded.
void SetBenchPublisher(BenchPublisher publisher) {
  GPublisher.store(publisher);
}

// Sets only the source; the reading's scale is left as it was, and an unknown text changes
// nothing.
bool ParseBenchSource(std::string_view text, BenchReading& reading) {
  if (text == "meter_power")
    reading.Source = BenchSource::MeterPower;
  else if (text == "meter_saturated")
    reading.Source = BenchSource::MeterSaturated;
  else
    return false;
  return true;
}

// Reads a bench state as a whole number: 0.0025 with a scale of 1000000 gives 2500. On false the
// value is untouched.
bool ReadFromBench(const BenchReading& reading, int32_t& value) {
  double state = 0;
  const BenchReader reader = GReader.load();
  if (!(reader ? reader(reading.Source, state) : ReadFromLibrary(reading.Source, state))) return false;
  const double scaled = state * reading.Scale;
  // Tested before the clamp, which would let a NaN through to the rounding.
  if (!std::isfinite(scaled)) return false;
  // Clamped to the 32-bit range before rounding, so a very large reading ends at the limit instead
  // of overflowing the conversion.
  value = static_cast<int32_t>(std::llround(std::clamp(scaled, -2147483648.0, 2147483647.0)));
  return true;
}

void SetBenchReader(BenchReader reader) {
  GReader.store(reader);
}

}  // namespace brinlok::sim
