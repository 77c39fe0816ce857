// A planted sample on the simulated bench: a text the bench takes runs a short bench, a
// millisecond of T3 records with the beam at rest on the sample and while it scans a line, and
// the stream gets there with what a sample may ask of it (no allocation beyond the bound, no
// more records than the unit's most); a text it refuses names its line and changes nothing.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "libs/simbench/SimBench.h"

namespace vsk::fuzz {

namespace {

// Twice the most the bench delivers (10^9 counts per second, signal, dark counts and afterpulses
// together), for the overflow and marker records on top.
constexpr double kMaxRecordsPerSecond = 2e9;

// Fills the stream up to `until` and returns the records it wrote.
int64_t Run(SimBenchStream* Stream, double Until, std::vector<uint32_t>& Chunk) {
  int64_t records = 0;
  for (int64_t n;
       (n = SimBench_StreamFill(Stream, Chunk.data(), static_cast<int64_t>(Chunk.size()), Until)) > 0;)
    records += n;
  return records;
}

}  // namespace

int FuzzSampleOnBench(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // the bench takes a C string
  char error[512] = {};
  if (NoThrow("loading a sample",
              [&] { return SimBench_LoadSampleText(text.c_str(), error, sizeof error); }) != 0) {
    Check(std::strncmp(error, "line ", 5) == 0, std::string("a refused sample names its line: ") + error);
    return 0;
  }
  // The bench's own tables (the array, a scan's copy) are there whatever the sample; what the
  // sample's numbers size must stay within the input's bound.
  AllocationBound bound(size, 16, size_t{64} << 20);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  SimBench_SetDetector(0, 1, 400, 800, 0);
  SimBench_SetDetector(1, 1, 600, 700, 1);
  SimBench_SetBeam(0, 0, 0);
  std::vector<uint32_t> chunk(1 << 15);
  // Bench time, later than every run before, so that no program of an earlier input is still on:
  // a stream need not wait for the clock to get there.
  static double next = 100;
  const double start = next;
  next += 1;
  const double span = 5e-4;
  SimBenchStream* stream = SimBench_StreamOpen(3, 25, 8, 1, start);
  Check(stream != nullptr, "a stream opens");
  int64_t records = Run(stream, start + span, chunk);
  // A line of 64 positions across the sample, 10 µs each, again and again.
  std::vector<double> positions;
  for (int i = 0; i < 64; ++i) positions.push_back(-16 + 0.5 * i);
  const int32_t axis[] = {0};
  constexpr double kRate = 1e5;
  const int64_t scan = SimBench_StartScan(start + span, kRate, positions.data(), 1, axis, 64, 0, nullptr, 0);
  records += Run(stream, start + 2 * span, chunk);
  // A position's photons come once its whole tick is over: the stream may stop one tick short.
  Check(SimBench_StreamTime(stream) >= start + 2 * span - 1 / kRate - 1e-9,
        "the stream gets to the end of the span");
  SimBench_StreamClose(stream);
  SimBench_StopScan(scan, start + 2 * span);
  Check(static_cast<double>(records) <= kMaxRecordsPerSecond * 2 * span + 1e4,
        "no more records than the unit's most");
  for (char message[512]; SimBench_TakeMessage(message, sizeof message) > 0;) {
  }
  return 0;
}

}  // namespace vsk::fuzz
