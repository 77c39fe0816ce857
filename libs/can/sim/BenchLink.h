#pragma once
// Where the simulated nodes tell the simulated bench what their devices are set to, so that the
// photons of the simulated instrument follow them: a node parameter bound to a bench state
// ("bench.<n> = ..." in the configuration) is published on every change. The bench is the one the
// process has loaded already, else the shared library "SimBench.so" beside this library; without
// it nothing is published.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinlok::sim {

enum class BenchTarget : uint8_t {
  Attenuator,
  MainAttenuator,
  Focus,
  Alignment,
  Pinhole,
  StageX,
  StageY,
  Detector,
  Filter,
  Splitter,
  Waveplate,
  ArraySplit,
  Shutter,
  TiltX,
  TiltY,
  DisplacerX,
  DisplacerY
};

// The detector array's place among the channels of a filter's or splitter's light paths.
inline constexpr int32_t kArrayPath = 8;

// What a beam splitter at one position does: a dichroic edge (nm) that sends the light above it
// (long pass) or below it to the first of its two paths and the rest to the second, or a share
// 0..1 of all light for the first path and the rest for the second.
struct SplitterPosition {
  bool Dichroic = false;
  bool LongPass = true;
  double EdgeNm = 0;
  double FirstShare = 1;
};

struct BenchBinding {
  BenchTarget Target = BenchTarget::Focus;
  int32_t Index = 0;   // the laser of an attenuator, the motor of an alignment, the channel of a
                       // detector, the first path of a filter or splitter
  double Scale = 1.0;  // bench units per parameter unit
  // The lasers behind a main attenuator, a shutter or the steering of an input channel (bit n:
  // laser n); Index is the first of them.
  uint8_t Lasers = 0;
  // The light paths a filter stands in, or the two a splitter divides the light between: detector
  // channels 0..7 and kArrayPath.
  std::vector<int32_t> Paths;
  // A filter's band (nm, low and high) per position; a position without one passes no light.
  std::map<int32_t, std::pair<double, double>> Bands;
  // A splitter per position; a position without one passes no light to either path.
  std::map<int32_t, SplitterPosition> Splits;
  // The array beam splitter's share of the light sent to the detector array per position; a
  // position without one sends none there.
  std::map<int32_t, double> Shares;
  // The optic's name among the bench's filters and splitters: its node and parameter.
  std::string Optic;
};

// "attenuator:<laser>" (the value is its transmission 0..1), "main_attenuator:<laser>,<laser>,..."
// (the transmission of a unit's main attenuator, which the lasers listed pass after their own:
// the bench takes each laser's product of the two), "focus", "alignment:<motor>", "pinhole", "stage_x", "stage_y",
// "detector:<channel>" (a value other than 0 switches it on), "filter:<path>,<path>,..." (the value
// is the position of a filter in front of the detectors of these paths: channels 0..7 or "array"),
// "splitter:<path>,<path>" (the position of a beam splitter dividing the light between the two
// paths), "waveplate:<plate>" (the polarisation controller's steps), "array_split" (the value is
// the position of the beam splitter in front of the detector array), "shutter:<laser>,..." (open
// unless 0, in front of the lasers listed), "tilt_x:<laser>,...", "tilt_y:...", "displacer_x:...",
// "displacer_y:..." (the tilt mirror's steps and the beam displacer's units of the input channel
// that the lasers listed enter); false for any other text. A detector's light passes every filter and splitter of its path: it sees
// the band they all pass, and the product of the splitters' shares.
bool ParseBenchTarget(std::string_view text, BenchBinding& binding);

// A splitter position as the configuration gives it: "<edge>LP" or "<edge>SP" (a dichroic long or
// short pass, nm), or "<percent>%" (the share of the first path); false for any other text.
bool ParseSplitterPosition(std::string_view text, SplitterPosition& position);

// Forgets the filters and splitters published so far, as a new bus starts: its nodes publish
// their own at their registration.
void ForgetBenchOptics();

// The seam between the nodes and the bench: the parameter value, times the binding's scale.
void PublishToBench(const BenchBinding& binding, int32_t value);

// Tests replace what PublishToBench does (a main attenuator's value comes once per laser behind
// it); null restores the bench library.
using BenchPublisher = void (*)(BenchTarget target, int32_t index, double value);
void SetBenchPublisher(BenchPublisher publisher);

// The other way: a node parameter that reads a bench state ("bench_read.<n> = ..."), as a
// measuring device's node reads its sensor.
enum class BenchSource : uint8_t { MeterPower, MeterSaturated };

struct BenchReading {
  BenchSource Source = BenchSource::MeterPower;
  double Scale = 1.0;  // parameter units per bench unit
};

// "meter_power" (the power meter's reading in W, at most its full scale), "meter_saturated" (1
// while the light exceeds the meter's full scale, else 0); false for any other text.
bool ParseBenchSource(std::string_view text, BenchReading& reading);

// The bench's state times the reading's scale, rounded and held within 32 bits; false, with
// `value` unchanged, when there is no bench.
bool ReadFromBench(const BenchReading& reading, int32_t& value);

// Tests replace where ReadFromBench reads; null restores the bench library.
using BenchReader = bool (*)(BenchSource source, double& value);
void SetBenchReader(BenchReader reader);

// Tells the bench's watch of the GUI thread (SimBench_Entered) that the entry point of the
// simulated bridges was called; nothing without a bench.
void TellBenchEntered(const char* entryPoint);

}  // namespace brinlok::sim
