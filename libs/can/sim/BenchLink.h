#pragma once
// Where the simulated nodes tell the simulated bench what their devices are set to, so that the
// photons of the simulated instrument follow them: a node parameter bound to a bench state
// ("bench.<n> = ..." in the configuration) is published on every change. The bench is the one the
// process has loaded already, else the shared library "SimBench.so" beside this library; without
// it nothing is published.

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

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
  Waveplate,
  ArraySplit
};

struct BenchBinding {
  BenchTarget Target = BenchTarget::Focus;
  int32_t Index = 0;   // the laser of an attenuator, the motor of an alignment, the channel of a
                       // detector or of its emission filter
  double Scale = 1.0;  // bench units per parameter unit
  // The lasers behind a main attenuator (bit n: laser n); Index is the first of them.
  uint8_t Lasers = 0;
  // An emission filter's band (nm, low and high) per position; a position without one passes no
  // light.
  std::map<int32_t, std::pair<double, double>> Bands;
  // The array beam splitter's share of the light sent to the detector array per position; a
  // position without one sends none there.
  std::map<int32_t, double> Shares;
};

// "attenuator:<laser>" (the value is its transmission 0..1), "main_attenuator:<laser>,<laser>,..."
// (the transmission of a unit's main attenuator, which the lasers listed pass after their own:
// the bench takes each laser's product of the two), "focus", "alignment:<motor>", "pinhole", "stage_x", "stage_y",
// "detector:<channel>" (a value other than 0 switches it on), "filter:<channel>" (the value is the
// filter's position), "waveplate:<plate>" (the polarisation controller's steps), "array_split"
// (the value is the position of the beam splitter in front of the detector array); false for
// any other text.
bool ParseBenchTarget(std::string_view text, BenchBinding& binding);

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
