// Measurement runs end to end on the simulated unit: histograms, the FiFo stream, and the
// faults that the readouts must answer.

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "platform/DynamicLibrary.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/libs/tcspc/SimFixture.h"
#include "tests/platform/WaitUntil.h"

namespace zvtest {
namespace {

class ZvRun : public SimTest {
 protected:
  // The bench with one dye of 2 ns everywhere, its response 1 ns into a period of 100 ns (which
  // holds the whole decay), and the unit on it.
  void UseTwoNanosecondDye() {
    vsk::test::LoadBenchSample(
        "[bench]\nirf_fwhm_ps = 50\nirf_offset_ns = 1\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
        "[species a]\nbrightness_cps = 1e6\ndecay = 2.0\n[region r]\nspecies = a\n");
    SimBench_SetLaser(0, 1, 10e6, 0, 485, 1);
    S.Set(0, "bench", "1");
  }
};

TEST_F(ZvRun, HistogramRunSumsToTheCountsProduced) {
  S.Set(0, "hist_counts", "250000");
  Init(0);
  ASSERT_EQ(ZV_ClearHistMem(0), 0);
  ASSERT_EQ(ZV_StartMeas(0, 20), 0);
  int ctc = 0;
  ASSERT_TRUE(vsk::test::WaitUntil([&] { return ZV_CTCStatus(0, &ctc) != 0 || ctc != 0; }));
  ASSERT_EQ(ZV_CTCStatus(0, &ctc), 0);
  EXPECT_EQ(ctc, 1);
  ASSERT_EQ(ZV_StopMeas(0), 0);
  std::vector<unsigned> h(65536);
  for (int ch = 0; ch < 4; ++ch) {
    ASSERT_EQ(ZV_GetHistogram(0, h.data(), ch), 0);
    unsigned long long sum = 0;
    for (unsigned v : h) sum += v;
    EXPECT_EQ(sum, S.HistogramTotal(0, ch)) << ch;
    EXPECT_EQ(sum, 250000u);
    // A decay spread over the bins, not piled into the first two.
    EXPECT_GT(h[100], 0u) << ch;
    EXPECT_LT(h[100], h[2]) << ch;
  }
  std::vector<unsigned> all(65536 * 4);
  ASSERT_EQ(ZV_GetAllHistograms(0, all.data()), 0);
  unsigned long long total = 0;
  for (unsigned v : all) total += v;
  EXPECT_EQ(total, 4u * 250000u);
  EXPECT_EQ(ZV_GetHistogram(0, h.data(), 4), ZV_ERROR_INVALID_ARGUMENT_3);
  EXPECT_EQ(ZV_GetHistogram(0, h.data(), -1), ZV_ERROR_INVALID_ARGUMENT_3);
}

// With the bench, the histograms hold the planted sample's decay: its mean decay time is the
// lifetime after the instrument response's peak, the same as the T3 records give.
TEST_F(ZvRun, HistogramRunOnTheBenchHoldsThePlantedDecay) {
  ASSERT_NO_FATAL_FAILURE(UseTwoNanosecondDye());
  Init(0);
  ASSERT_EQ(ZV_ClearHistMem(0), 0);
  ASSERT_EQ(ZV_StartMeas(0, 20), 0);
  int ctc = 0;
  ASSERT_TRUE(vsk::test::WaitUntil([&] { return ZV_CTCStatus(0, &ctc) != 0 || ctc != 0; }));
  ASSERT_EQ(ZV_StopMeas(0), 0);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  std::vector<unsigned> h(65536);
  ASSERT_EQ(ZV_GetHistogram(0, h.data(), 0), 0);
  double sum = 0, weighted = 0;
  for (size_t i = 0; i < h.size(); ++i) sum += h[i], weighted += h[i] * (i * 5e-3);  // ns
  ASSERT_GT(sum, 1e4);
  EXPECT_NEAR(weighted / sum - 1.0, 2.0, 0.03 * 2.0);
  EXPECT_EQ(static_cast<unsigned long long>(sum), S.HistogramTotal(0, 0));
  ASSERT_EQ(ZV_GetHistogram(0, h.data(), 1), 0);
  EXPECT_EQ(*std::max_element(h.begin(), h.end()), 0u) << "no detector on channel 1";
}

// On the bench the unit counts the pulses of the bench's lasers, whatever rate the laser driver
// set: its sync rate and period follow laser 0, and a unit off the bench keeps its configured rate.
TEST_F(ZvRun, TheSyncOnTheBenchIsTheRateOfItsLasers) {
  const struct {
    const char* Bench;
    double LaserHz;
    double Expected;
  } cases[] = {{"1", 20e6, 20e6}, {"1", 80e6, 80e6}, {"0", 20e6, 40e6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("bench ") + c.Bench + ", laser at " + std::to_string(c.LaserHz));
    ZV_CloseDevice(0);
    ASSERT_EQ(S.Set(0, "bench", c.Bench), 0);
    SimBench_SetLaser(0, 1, c.LaserHz, 0, 485, 1);
    Init(2);
    int rate = 0;
    double period = 0;
    ASSERT_TRUE(vsk::test::WaitUntil([&] { return ZV_GetSyncRate(0, &rate) == 0 && rate > 0; }));
    EXPECT_NEAR(rate, c.Expected, 0.001 * c.Expected);
    ASSERT_EQ(ZV_GetSyncPeriod(0, &period), 0);
    EXPECT_NEAR(period, 1 / c.Expected, 1e-3 / c.Expected);
  }
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
}

// On the bench the inputs count its light, idle or in a run: an input without light reads its dark
// counts only, and an input without a detector nothing (the unit's configured rates are for a
// unit off the bench).
TEST_F(ZvRun, TheInputsOnTheBenchCountItsLight) {
  const std::string dark = "[bench]\nafterpulse = 0\ndark_cps = ";
  const std::string bright = "\n[species a]\nbrightness_cps = 4e6\n[region r]\nspecies = a\n";
  const struct {
    std::string Sample;
    int LaserOn;
    bool Running;
    int Lowest, Highest;  // input 0's rate, counts/s
  } cases[] = {{dark + "0", 0, false, 0, 0},
               {dark + "5000", 0, false, 2000, 9000},
               {dark + "0" + bright, 1, false, 100000, 100000000},
               {dark + "0" + bright, 1, true, 100000, 100000000},
               {dark + "0", 0, true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sample + (c.LaserOn ? ", laser on" : ", laser off") +
                 (c.Running ? ", running" : ", idle"));
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(c.Sample.c_str(), error, sizeof error), 0) << error;
    SimBench_SetLaser(0, c.LaserOn, 40e6, 0, 485, 1);
    ZV_CloseDevice(0);
    ASSERT_EQ(S.Set(0, "bench", "1"), 0);
    Init(2);
    std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
    if (c.Running) {
      // The run has made (and handed over) records over more than one counting span.
      const double from = SimBench_Now();
      ASSERT_EQ(ZV_StartMeas(0, 0), 0);
      ASSERT_TRUE(vsk::test::WaitUntil([&] {
        int n = 0;
        return ZV_ReadFiFo(0, buffer.data(), &n) == 0 && SimBench_Now() > from + 0.1;
      }));
    }
    int sync = 0, rates[4] = {};
    ASSERT_EQ(ZV_GetAllCountRates(0, &sync, rates), 0);
    if (c.Running) {
      ASSERT_EQ(ZV_StopMeas(0), 0);
    }
    EXPECT_GE(rates[0], c.Lowest);
    EXPECT_LE(rates[0], c.Highest);
    for (int ch = 1; ch < 4; ++ch) EXPECT_EQ(rates[ch], 0) << "input " << ch;
  }
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
}

// The decay times count in bins of the resolution the library reports: the base resolution times
// 2^binning, in histograms and in T3 records alike (a unit that kept its base bins under a
// binning put every decay 2^binning times too long in the program's eyes).
TEST_F(ZvRun, DecayTimesOnTheBenchCountInBinsOfTheBinnedResolution) {
  ASSERT_NO_FATAL_FAILURE(UseTwoNanosecondDye());
  const struct {
    int Mode, Binning;
  } cases[] = {{0, 0}, {0, 3}, {3, 0}, {3, 2}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.Mode) + ", binning " + std::to_string(c.Binning));
    Init(c.Mode);
    ASSERT_EQ(ZV_SetBinning(0, c.Binning), 0);
    double resolutionPs = 0;
    ASSERT_EQ(ZV_GetResolution(0, &resolutionPs), 0);
    EXPECT_DOUBLE_EQ(resolutionPs, 5.0 * (1 << c.Binning));
    double sum = 0, weighted = 0;  // photons, and their decay times in ns
    if (c.Mode == 0) {
      ASSERT_EQ(ZV_ClearHistMem(0), 0);
      ASSERT_EQ(ZV_StartMeas(0, 20), 0);
      int ctc = 0;
      ASSERT_TRUE(vsk::test::WaitUntil([&] { return ZV_CTCStatus(0, &ctc) != 0 || ctc != 0; }));
      ASSERT_EQ(ZV_StopMeas(0), 0);
      std::vector<unsigned> h(65536);
      ASSERT_EQ(ZV_GetHistogram(0, h.data(), 0), 0);
      for (size_t i = 0; i < h.size(); ++i) sum += h[i], weighted += h[i] * (i * resolutionPs * 1e-3);
    } else {
      ASSERT_EQ(ZV_StartMeas(0, 0), 0);
      std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
      while (sum < 50000) {
        int n = 0;
        ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
        for (int i = 0; i < n; ++i) {
          const unsigned r = buffer[static_cast<size_t>(i)];
          if (r & 0x80000000u) continue;
          sum += 1, weighted += ((r >> 10) & 0x7FFF) * resolutionPs * 1e-3;
        }
      }
      ASSERT_EQ(ZV_StopMeas(0), 0);
    }
    ASSERT_GT(sum, 1e4);
    // The mean decay time lies the lifetime after the response; a bin's photons count at its
    // start, half a bin early.
    EXPECT_NEAR(weighted / sum + resolutionPs * 0.5e-3 - 1.0, 2.0, 0.03 * 2.0);
  }
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
}

// The photons of a run on the bench: a configured seed gives every run the same ones, "fresh" a
// new draw at each start, in time-tagged runs and histograms alike; anything else is refused. (A
// time-tagged run's records are made as the unit is read, and the spans it is read in take their
// turns at the bench's random numbers: runs of one seed begin alike.)
TEST_F(ZvRun, AFixedSeedRepeatsTheBenchsPhotonsAndAFreshOneDrawsNewOnesAtEveryStart) {
  ASSERT_NO_FATAL_FAILURE(UseTwoNanosecondDye());
  EXPECT_EQ(S.Set(0, "seed", "sometimes"), -1);
  // The first records of a run of 50 ms, which the unit's timer ends.
  const auto firstRecords = [&] {
    Init(3);
    std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
    std::vector<uint32_t> all;
    EXPECT_EQ(ZV_StartMeas(0, 50), 0);
    for (int ctc = 0, n = 1; ctc == 0 || n > 0;) {
      EXPECT_EQ(ZV_CTCStatus(0, &ctc), 0);
      EXPECT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
      all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(ZV_StopMeas(0), 0);
    EXPECT_GT(all.size(), 20000u);
    all.resize(std::min<size_t>(all.size(), 20));
    return all;
  };
  const auto histogram = [&] {
    Init(0);
    EXPECT_EQ(ZV_ClearHistMem(0), 0);
    EXPECT_EQ(ZV_StartMeas(0, 20), 0);
    int ctc = 0;
    EXPECT_TRUE(vsk::test::WaitUntil([&] { return ZV_CTCStatus(0, &ctc) != 0 || ctc != 0; }));
    EXPECT_EQ(ZV_StopMeas(0), 0);
    std::vector<unsigned> h(65536);
    EXPECT_EQ(ZV_GetHistogram(0, h.data(), 0), 0);
    EXPECT_GT(std::accumulate(h.begin(), h.end(), 0.0), 1e4);
    return h;
  };
  for (const char* seed : {"3", "fresh"}) {
    SCOPED_TRACE(std::string("seed = ") + seed);
    ASSERT_EQ(S.Set(0, "seed", seed), 0);
    const bool fresh = std::string(seed) == "fresh";
    EXPECT_EQ(firstRecords() == firstRecords(), !fresh);
    EXPECT_EQ(histogram() == histogram(), !fresh);
  }
  ASSERT_EQ(S.Set(0, "seed", "1"), 0);
}

// A unit with the detector array cabled to inputs 8 to 30: a T3 run on the bench puts the array's
// photons (and dark counts) on those inputs, the point detector's on input 0, and nothing on the
// others; a key that names no input is refused.
TEST_F(ZvRun, TheArraysElementsArriveOnTheInputsItIsCabledTo) {
  char error[256];
  ASSERT_EQ(
      SimBench_LoadSampleText("[bench]\ndark_cps = 5000\nafterpulse = 0\n[species a]\nbrightness_cps = 4e6\n"
                              "[region r]\nspecies = a\n",
                              error, sizeof error),
      0)
      << error;
  EXPECT_EQ(S.Set(0, "array_input", "63"), -1);
  EXPECT_EQ(S.Set(0, "array_input", "x"), -1);
  ASSERT_EQ(S.Set(0, "channels", "32"), 0);
  ASSERT_EQ(S.Set(0, "array_input", "8"), 0);
  S.Set(0, "bench", "1");
  Init(3);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
  std::vector<int64_t> counts(64, 0);
  int64_t photons = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (photons < 200000 && std::chrono::steady_clock::now() < until) {
    int n = 0;
    ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
    for (int i = 0; i < n; ++i) {
      const unsigned r = buffer[static_cast<size_t>(i)];
      if (r & 0x80000000u) continue;
      ++counts[(r >> 25) & 0x3F];
      ++photons;
    }
  }
  ASSERT_EQ(ZV_StopMeas(0), 0);
  SimBench_SetArray(-1, 0, 400, 800);
  ASSERT_GE(photons, 200000);
  int64_t array = 0;
  for (int ch = 0; ch < 64; ++ch) {
    const bool element = ch >= 8 && ch <= 30;
    if (element) {
      EXPECT_GT(counts[static_cast<size_t>(ch)], 0) << ch;
      array += counts[static_cast<size_t>(ch)];
    } else if (ch != 0) {
      EXPECT_EQ(counts[static_cast<size_t>(ch)], 0) << ch;
    }
  }
  // The array shares the light with the point detector of the same band.
  EXPECT_NEAR(static_cast<double>(array) / static_cast<double>(photons), 0.5, 0.02);
}

// The lines the program's log (the device-control library, loaded into this process as the
// program loads it) holds so far.
std::string ProgramLogLines() {
  static std::unique_ptr<vsk::DynamicLibrary> library;
  static int32_t (*getLogMessages)(char*, int32_t*, int32_t*) = nullptr;
  if (!library) {
    std::string error;
    library = vsk::DynamicLibrary::Open(std::string(VSK_BIN_DIR) + "/DVDeviceControl.so", &error);
    EXPECT_TRUE(library) << error;
    if (!library) return {};
    getLogMessages = reinterpret_cast<decltype(getLogMessages)>(library->Symbol("DVDC_GetLogMessages"));
  }
  if (getLogMessages == nullptr) return {};
  std::string lines;
  std::vector<char> buffer(1 << 20);
  for (int32_t index = 0;;) {
    int32_t size = static_cast<int32_t>(buffer.size());
    const int32_t before = index;
    if (getLogMessages(buffer.data(), &size, &index) != 0 || index == before) break;
    lines += std::string(buffer.data()) + "\r\n";
  }
  return lines;
}

// A time-tagged run on the bench holds the bench time its timer asks for, in records without a
// gap, and its elapsed time is that time, also when the bench cannot keep up with real time: a
// unit that makes a quarter of a second of bench time per second ("bench_pace") takes four times
// as long for it, and says so on stderr and in the program's log.
TEST_F(ZvRun, ABenchRunHoldsTheBenchTimeItsTimerAsksForAndSaysWhenTheBenchFallsBehind) {
  ProgramLogLines();
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText("[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\n"
                                    "[species a]\nbrightness_cps = 2e5\n[region r]\nspecies = a\n",
                                    error, sizeof error),
            0)
      << error;
  const struct {
    const char* Name;
    const char* Pace;
    bool Behind;  // (one that keeps up may still fall behind on a loaded machine)
  } cases[] = {{"a bench that keeps up", "0", false}, {"a bench at a quarter of real time", "0.25", true}};
  constexpr int kPresetMs = 1500;
  constexpr int kBins = 30;  // of 50 ms
  EXPECT_EQ(S.Set(0, "bench_pace", "-1"), -1);
  EXPECT_EQ(S.Set(0, "bench_pace", "fast"), -1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ZV_CloseDevice(0);
    ASSERT_EQ(S.Set(0, "bench", "1"), 0);
    ASSERT_EQ(S.Set(0, "bench_pace", c.Pace), 0);
    Init(2);
    testing::internal::CaptureStderr();
    ASSERT_EQ(ZV_StartMeas(0, kPresetMs), 0);
    std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
    std::vector<uint32_t> records;
    const auto take = [&](int n) { records.insert(records.end(), buffer.begin(), buffer.begin() + n); };
    // Until the unit's timer ends, then what it still holds after the stop.
    for (int ctc = 0; ctc == 0;) {
      int n = 0;
      ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
      take(n);
      ASSERT_EQ(ZV_CTCStatus(0, &ctc), 0);
    }
    ASSERT_EQ(ZV_StopMeas(0), 0);
    for (int n = 1; n > 0;) {
      ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
      take(n);
    }
    std::vector<int64_t> counts(kBins + 1, 0);
    for (const vsk::test::TBenchEvent& e : vsk::test::DecodeBenchRecords(records, 2))
      if (e.Markers == 0)
        ++counts[static_cast<size_t>(std::min<int64_t>(e.Time / 10000000000, kBins))];  // 50 ms of 5 ps
    const std::string log = testing::internal::GetCapturedStderr();
    // 2e5 counts/s: 10000 in each 50 ms, none beyond the timer's end.
    for (int b = 0; b < kBins; ++b) EXPECT_NEAR(counts[static_cast<size_t>(b)], 10000, 500) << "bin " << b;
    EXPECT_EQ(counts[kBins], 0);
    double elapsed = 0;
    ASSERT_EQ(ZV_GetElapsedMeasTime(0, &elapsed), 0);
    EXPECT_NEAR(elapsed, kPresetMs, 0.5);
    if (c.Behind) {
      EXPECT_NE(log.find("behind real time"), std::string::npos) << log;
      EXPECT_NE(log.find("with 1.500 s of bench time made"), std::string::npos) << log;
      const std::string program = ProgramLogLines();
      EXPECT_NE(program.find("-1;ZvSimUnit;the bench is "), std::string::npos) << program;
      EXPECT_NE(program.find("-1;ZvSimUnit;the run ends after "), std::string::npos) << program;
      EXPECT_NE(program.find(" with 1.500 s of bench time made"), std::string::npos) << program;
    }
  }
}

TEST_F(ZvRun, HistogramLengthCodes) {
  Init(0);
  int len = 0;
  ASSERT_EQ(ZV_SetHistoLen(0, 6, &len), 0);
  EXPECT_EQ(len, 65536);
  EXPECT_EQ(ZV_SetHistoLen(0, 7, &len), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_SetHistoLen(0, -1, &len), ZV_ERROR_INVALID_ARGUMENT_2);
  ASSERT_EQ(ZV_SetHistoLen(0, 1, &len), 0);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  ASSERT_EQ(ZV_StopMeas(0), 0);
  std::vector<unsigned> h(2048 * 4);
  EXPECT_EQ(ZV_GetHistogram(0, h.data(), 0), ZV_ERROR_INVALID_LENGTH);
  ASSERT_EQ(ZV_GetAllHistograms(0, h.data()), 0);
  ASSERT_EQ(ZV_Initialize(0, 8, 0), 0);
  ASSERT_EQ(ZV_SetHistoLen(0, 3, &len), 0);
  EXPECT_EQ(len, 8192);
  EXPECT_EQ(ZV_SetHistoLen(0, 4, &len), ZV_ERROR_INVALID_ARGUMENT_2);
  ASSERT_EQ(ZV_Initialize(0, 2, 0), 0);
  EXPECT_EQ(ZV_SetHistoLen(0, 0, &len), ZV_ERROR_INVALID_MODE);
}

// A histogram that arrives short or not at all is an error, never a histogram with zero bins.
TEST_F(ZvRun, ShortOrFailedHistogramReadsAreErrors) {
  S.Set(0, "channels", "64");
  Init(0);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  ASSERT_EQ(ZV_StopMeas(0), 0);
  std::vector<unsigned> h(65536 * 64);
  S.Fault(0, "bulk_short", 0, 4, 1);
  EXPECT_EQ(ZV_GetHistogram(0, h.data(), 0), ZV_ERROR_USB_BULKRD_FAIL);
  S.Fault(0, "bulk_fail", 0, 0, 1);
  EXPECT_EQ(ZV_GetHistogram(0, h.data(), 0), ZV_ERROR_USB_BULKRD_FAIL);
  EXPECT_EQ(ZV_GetHistogram(0, h.data(), 0), 0);
  // 16 MiB move as four chunks of 4 MiB; a chunk that arrives short fails the readout.
  ASSERT_EQ(ZV_GetAllHistograms(0, h.data()), 0);
  S.Fault(0, "vendor", 0xE4, 0, 1);
  EXPECT_EQ(ZV_GetAllHistograms(0, h.data()), ZV_ERROR_USB_VCMD_FAIL);
  S.Fault(0, "bulk_short", 0, 1000, 1);
  EXPECT_EQ(ZV_GetAllHistograms(0, h.data()), ZV_ERROR_USB_BULKRD_FAIL);
}

class ZvStream : public SimTest {
 protected:
  // Reads until `records` arrived (or a call fails); checks each against the unit's stream.
  void ReadAll(uint64_t records, uint64_t* errors) {
    std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
    uint64_t got = 0;
    int idle = 0;
    while (got < records && idle < 50) {
      int n = -1;
      ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
      idle = n == 0 ? idle + 1 : 0;
      for (int i = 0; i < n; ++i)
        if (buffer[static_cast<size_t>(i)] != S.StreamRecord(0, got + static_cast<uint64_t>(i))) ++*errors;
      got += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(got, records);
  }
};

TEST_F(ZvStream, EveryRecordInOrderInT2AndT3) {
  for (int mode : {3, 2}) {
    ZV_CloseDevice(0);
    S.Set(0, "stream_records", "3000000");
    Init(mode);
    ASSERT_EQ(ZV_StartMeas(0, 0), 0);
    uint64_t errors = 0;
    ReadAll(3000000, &errors);
    EXPECT_EQ(errors, 0u) << mode;
    int n = -1;
    std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
    ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
    EXPECT_EQ(n, 0);  // nothing more: no records and success
    ASSERT_EQ(ZV_StopMeas(0), 0);
  }
}

TEST_F(ZvStream, AHistogramAfterATimeTaggedRunIsNotReadFromItsQueuedTransfers) {
  Init(0);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  ASSERT_EQ(ZV_StopMeas(0), 0);
  std::vector<unsigned> before(65536);
  ASSERT_EQ(ZV_GetHistogram(0, before.data(), 0), 0);

  S.Set(0, "stream_records", "3000000");
  Init(3);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
  int n = -1;
  ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
  ASSERT_EQ(ZV_StopMeas(0), 0);

  // Re-initialised for histograms, before any run: the FiFo transfers still queued from the
  // time-tagged run must not land in the histogram's smaller buffer.
  Init(0);
  std::vector<unsigned> after(65536);
  EXPECT_EQ(ZV_GetHistogram(0, after.data(), 0), 0);
  EXPECT_EQ(after, before);
}

TEST_F(ZvStream, RecordsKeepArrivingWhileTheUnitProducesThem) {
  S.Set(0, "stream_records", "400000");
  S.Set(0, "stream_rate", "4000000");  // 0.1 s of data
  Init(3);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  uint64_t errors = 0;
  ReadAll(400000, &errors);
  EXPECT_EQ(errors, 0u);
  ASSERT_EQ(ZV_StopMeas(0), 0);
}

TEST_F(ZvStream, TransferSizeFollowsTheFillLevel) {
  S.Set(0, "stream_records", "100000000");
  Init(3);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
  int n = 0;
  // The first two transfers were queued at the start with 4 MiB each.
  const struct {
    unsigned Level;
    int NextRecords;  // what the transfer queued two calls before delivers
  } cases[] = {{0, 1048576}, {8, 1048576}, {9, 16384}, {0x20200, 16384}, {512, 18432}, {0, 1048576}};
  for (const auto& c : cases) {
    S.SetRegister(0, 0x03C, c.Level);
    ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
    EXPECT_EQ(n, c.NextRecords) << c.Level;
  }
  EXPECT_EQ(ZV_ReadFiFo(0, nullptr, &n), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_ReadFiFo(0, buffer.data(), nullptr), ZV_ERROR_INVALID_ARGUMENT_3);
}

TEST_F(ZvStream, FailuresOfTheQueuedReadsAreReported) {
  S.Set(0, "stream_records", "100000000");
  Init(3);
  std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
  int n = 0;
  S.Fault(0, "submit_fail", 0, 0, 1);
  EXPECT_EQ(ZV_StartMeas(0, 0), ZV_ERROR_BULKRDINIT_FAIL);
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
  // A failed transfer is an error, and so is every later read of that slot: it never turns into
  // an endless "no data".
  S.Fault(0, "bulk_fail", 0, 0, 1);
  EXPECT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), ZV_ERROR_USB_BULKRD_FAIL);
  EXPECT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), ZV_ERROR_USB_BULKRD_FAIL);  // until the next start
  // A transfer that could not be queued again is reported the same way.
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  S.Fault(0, "submit_fail", 0, 0, 1);
  ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
  ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
  EXPECT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), ZV_ERROR_USB_BULKRD_FAIL);
  // A short transfer delivers the whole records it holds.
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  S.Fault(0, "bulk_short", 0, 4194304 - 10, 1);
  ASSERT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), 0);
  EXPECT_EQ(n, 2);
  S.Fault(0, "read", 0x03C, 0, 1);
  EXPECT_EQ(ZV_ReadFiFo(0, buffer.data(), &n), ZV_ERROR_USB_VCMD_FAIL);
}

TEST_F(ZvRun, RunControlAndTimer) {
  Init(3);
  EXPECT_EQ(ZV_StartMeas(0, 360000001), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_StartMeas(0, -1), ZV_ERROR_INVALID_ARGUMENT_2);
  double elapsed = -1;
  ASSERT_EQ(ZV_SetMeasControl(0, 6, 1, 1), 0);
  ASSERT_EQ(ZV_GetElapsedMeasTime(0, &elapsed), 0);
  EXPECT_EQ(elapsed, 0.0);  // before the first start
  ASSERT_EQ(ZV_StartMeas(0, 360000000), 0);
  EXPECT_EQ(LastCommand(0x204, 0), 3600000000u);
  EXPECT_EQ(LastCommand(0x204, 1), 7u | 0x40 | 0x80 | 0x100);
  ASSERT_EQ(ZV_StopMeas(0), 0);
  EXPECT_EQ(LastCommand(0x204, 0), 0u);
  EXPECT_EQ(LastCommand(0x204, 1), 1u | 0x40 | 0x80);
  ASSERT_EQ(ZV_GetElapsedMeasTime(0, &elapsed), 0);
  double frozen = elapsed;
  EXPECT_GT(frozen, 0.0);
  ASSERT_EQ(ZV_GetElapsedMeasTime(0, &elapsed), 0);
  EXPECT_EQ(elapsed, frozen);

  int ctc = -1;
  const struct {
    unsigned Timer;
    int Status;
  } timers[] = {{1, 0}, {3, 1}, {2, 1}, {0, 1}};
  for (const auto& t : timers) {
    S.SetRegister(0, 0x06C, t.Timer);
    ASSERT_EQ(ZV_CTCStatus(0, &ctc), 0);
    EXPECT_EQ(ctc, t.Status) << t.Timer;
  }
  unsigned w2 = 0, w1 = 0, w0 = 0;
  ASSERT_EQ(ZV_GetStartTime(0, &w2, &w1, &w0), 0);
  EXPECT_EQ(w2, 0x5Au);
  EXPECT_EQ(ZV_GetStartTime(0, &w2, &w1, nullptr), ZV_ERROR_INVALID_ARGUMENT_4);
}

TEST_F(ZvRun, ExternallyStartedRunsSendNoStart) {
  Init(3, 0, 8);
  ASSERT_EQ(ZV_SetMeasControl(0, 4, 1, 1), 0);
  ASSERT_EQ(ZV_StartMeas(0, 100), 0);
  EXPECT_EQ(S.CommandCount(0, 0x204), 1);  // only the control command, no start
  EXPECT_EQ(S.VendorRequestCount(0, 0xE4), 1);
}

TEST_F(ZvRun, StartFailuresAndTimeTaggingFeature) {
  S.Set(0, "features", "0x3E");
  Init(3);
  EXPECT_EQ(ZV_StartMeas(0, 10), ZV_ERROR_INVALID_OPTION);
  EXPECT_NE(DebugInfo().find("device state: 5 = STATE_INITDONE"), std::string::npos);
  ASSERT_EQ(ZV_Initialize(0, 0, 0), 0);
  S.Fault(0, "noack", 0x204, 0, 1);
  EXPECT_EQ(ZV_StartMeas(0, 10), ZV_ERROR_MB_ACK_TIMEOUT);
  // A failing error-register read while the run starts is reported, and the index is free after.
  S.Set(0, "error_reg", "0x01");
  S.Fault(0, "read", 0x0C, 0, 1);
  EXPECT_EQ(ZV_StartMeas(0, 10), ZV_ERROR_USB_VCMD_FAIL);
  EXPECT_NE(DebugInfo().find("occurred in: ZV_StartMeas"), std::string::npos);
  EXPECT_EQ(ZV_StartMeas(0, 10), ZV_ERROR_STATUS_FAIL);  // the system error itself
  S.Set(0, "error_reg", "0");
  EXPECT_EQ(ZV_StartMeas(0, 10), 0);
}

}  // namespace
}  // namespace zvtest
