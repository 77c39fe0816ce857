// The simulated laser-driver library tells the bench which lasers emit: a laser's intensity and its
// controller's soft lock decide whether the planted sample gives photons.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "platform/DynamicLibrary.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/Spread.h"

namespace vsk {
namespace {

constexpr double kSpanS = 0.02;

// The counts of `kSpanS` of bench time from `at`, the beam at its rest position.
int64_t Counts(double at, uint64_t seed) {
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 1, seed, at);
  std::vector<uint32_t> records(1 << 16);
  int64_t photons = 0;
  for (int64_t n;
       (n = SimBench_StreamFill(s, records.data(), static_cast<int64_t>(records.size()), at + kSpanS)) > 0;)
    for (int64_t i = 0; i < n; ++i) photons += (records[static_cast<size_t>(i)] & 0x80000000u) == 0;
  SimBench_StreamClose(s);
  return photons;
}

// The simulated laser-driver library on a rack file of the test's making, its driver 0 open.
struct TSimRack {
  test::TTempFolder Folder;
  std::unique_ptr<DynamicLibrary> Lib;
  int32_t (*Close)(int32_t) = nullptr;
  int32_t (*Intensity)(int32_t, int32_t, uint16_t) = nullptr;

  template <class F>
  F Symbol(const char* Name) const {
    return reinterpret_cast<F>(Lib->Symbol(Name));
  }
  void Open(const std::string& Rack) {
    std::ofstream(Folder.File("rack.conf")) << Rack;
    std::string error;
    Lib = DynamicLibrary::Open(std::string(VSK_BIN_DIR) + "/Plugins/Morvi2_SimLib.so", &error);
    ASSERT_TRUE(Lib) << error;
    auto load = Symbol<int32_t (*)(const char*, char*, int32_t)>("MORVI2_SIM_LoadRack");
    auto open = Symbol<int32_t (*)(int32_t, char*, char*)>("MORVI2_USB_OpenDevice");
    Close = Symbol<int32_t (*)(int32_t)>("MORVI2_USB_CloseDevice");
    Intensity = Symbol<int32_t (*)(int32_t, int32_t, uint16_t)>("MORVI2_VLY_SetIntensityFineStep");
    ASSERT_TRUE(load && open && Close && Intensity);
    char loadError[256];
    ASSERT_EQ(load(Folder.File("rack.conf").c_str(), loadError, sizeof loadError), 0) << loadError;
    char product[256] = "", serial[256] = "";
    ASSERT_EQ(open(0, product, serial), 0);
  }
};

TEST(LaserBench, TheRacksLasersDecideTheExcitation) {
  TSimRack rack;
  ASSERT_NO_FATAL_FAILURE(
      rack.Open("[Driver 0]\nSerial = MV2-1\nModule 1 = VCY\nModule 2 = VUX 80 40 20\n"
                "Module 100 = VLY\n"));
  auto softLock = rack.Symbol<int32_t (*)(int32_t, int32_t, uint8_t)>("MORVI2_VCY_SetLaserSoftLock");
  ASSERT_TRUE(softLock);

  char sampleError[256];
  ASSERT_EQ(SimBench_LoadSampleText("[bench]\ndark_cps = 1000\ndead_time_ns = 0\nafterpulse = 0\n"
                                    "[species a]\nbrightness_cps = 1e6\n[region r]\nspecies = a\n",
                                    sampleError, sizeof sampleError),
            0);
  const struct {
    const char* Name;
    uint16_t Intensity;
    bool Locked;
    double Rate;
  } cases[] = {
      {"dark", 0, false, 1000},
      {"half intensity", 500, false, 0.5e6 + 1000},
      {"full intensity", 1000, false, 1e6 + 1000},
      {"soft-locked", 1000, true, 1000},
  };
  // Without dead time and afterpulses the counts are Poisson, of the planted rates' mean: each
  // case's within the bounds that a sound bench leaves in all but 1 of 40,000 runs, so that the
  // four pass in all but 1 of 10,000.
  test::RunSeeds seeds;
  double at = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(rack.Intensity(0, 100, c.Intensity), 0);
    ASSERT_EQ(softLock(0, 1, c.Locked ? 1 : 0), 0);
    const int64_t counts = Counts(at, seeds.Next());
    const test::CountBounds bounds = test::PoissonCountBounds(c.Rate * kSpanS, 1e-4 / 4);
    std::printf("%s: %lld counts, expected %.0f\n", c.Name, static_cast<long long>(counts), c.Rate * kSpanS);
    EXPECT_GE(counts, bounds.Low);
    EXPECT_LE(counts, bounds.High);
    at += 1;
  }
  rack.Close(0);
  // The bench's own laser again for the other tests.
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
}

// An interleaved sequence (laser mode 1: a step of one pulse at output 0 and one at output 1)
// fires the two lasers on alternate pulses of the 20 MHz oscillator: the sync comes at 10 MHz and
// the second laser's photons half a sync period after the first's; one step of both fires them
// together on every pulse.
TEST(LaserBench, AnInterleavedSequenceFiresTheLasersOnAlternatePulses) {
  TSimRack rack;
  ASSERT_NO_FATAL_FAILURE(
      rack.Open("[Driver 0]\nSerial = MV2-2\nModule 1 = VCY\nModule 2 = VUXD 80 40 20\n"
                "Module 100 = VLY\nModule 101 = VLY\n"));
  auto lengths =
      rack.Symbol<int32_t (*)(int32_t, int32_t, const uint32_t*)>("MORVI2_VUXD_SetBurstLengthArray");
  ASSERT_TRUE(lengths);
  // A dye of each laser (485 and 561 nm), shortlived, their light 1 ns after their pulse.
  char sampleError[256];
  ASSERT_EQ(
      SimBench_LoadSampleText("[bench]\ndark_cps = 0\ndead_time_ns = 0\nafterpulse = 0\nirf_offset_ns = 1\n"
                              "laser_nm = 485 561\n"
                              "[species blue]\nbrightness_cps = 1e6\nexcitation_nm = 440 520\ndecay = 0.5\n"
                              "[species yellow]\nbrightness_cps = 1e6\nexcitation_nm = 530 600\ndecay = 0.5\n"
                              "[region r]\nspecies = blue\nspecies = yellow\n",
                              sampleError, sizeof sampleError),
      0)
      << sampleError;
  const uint32_t together[8] = {1, 0, 0, 0, 0, 0, 0, 0}, interleaved[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* Name;
    const uint32_t* Lengths;
    int Laser;
    double SyncHz, DelayNs;
  } cases[] = {
      {"together, the first laser", together, 0, 20e6, 1},
      {"together, the second laser", together, 1, 20e6, 1},
      {"interleaved, the first laser", interleaved, 0, 10e6, 1},
      {"interleaved, the second laser", interleaved, 1, 10e6, 51},
  };
  double at = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(lengths(0, 2, c.Lengths), 0);
    ASSERT_EQ(rack.Intensity(0, 100, c.Laser == 0 ? 1000 : 0), 0);
    ASSERT_EQ(rack.Intensity(0, 101, c.Laser == 1 ? 1000 : 0), 0);
    EXPECT_DOUBLE_EQ(SimBench_SyncRate(), c.SyncHz);
    // The photons' times after their sync (T3 records of 25 ps bins).
    SimBenchStream* s = SimBench_StreamOpen(3, 25, 1, 11, at);
    std::vector<uint32_t> records(1 << 16);
    double sum = 0;
    int64_t photons = 0;
    for (int64_t n;
         (n = SimBench_StreamFill(s, records.data(), static_cast<int64_t>(records.size()), at + 0.01)) > 0;)
      for (int64_t i = 0; i < n; ++i) {
        const uint32_t r = records[static_cast<size_t>(i)];
        if (r & 0x80000000u) continue;
        sum += ((r >> 10) & 0x7FFF) * 0.025;
        ++photons;
      }
    SimBench_StreamClose(s);
    ASSERT_GT(photons, 5000);
    // The mean time after the pulse: its offset plus the dye's half a nanosecond.
    EXPECT_NEAR(sum / static_cast<double>(photons), c.DelayNs + 0.5, 0.2);
    at += 1;
  }
  rack.Close(0);
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  SimBench_SetLaser(1, 0, 40e6, 0, 485, 1);
}

}  // namespace
}  // namespace vsk
