// The bench's photobleaching: the dose a scan program gives the cells under it, the recovery by
// exchange at the planted rate, the photons of a stream on a bleached spot, and the shipped
// sample's gel under the FRAP type's bleach.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/simbench/Bleach.h"
#include "libs/simbench/Sample.h"
#include "libs/simbench/SimBench.h"
#include "tests/libs/simbench/BenchRecords.h"

namespace vsk {
namespace {

simbench::Sample Parsed(const std::string& Text) {
  simbench::Sample s;
  std::string error;
  EXPECT_TRUE(simbench::ParseSample(Text, s, error)) << error;
  return s;
}

TEST(BenchBleach, ADoseBleachesTheCellsUnderTheBeamAndTheyRecoverAtThePlantedRate) {
  const simbench::Sample m = Parsed(
      "[species dye]\nbleach_per_s = 20\nrecovery_per_s = 0.5\n[species steady]\n"
      "[region all]\nshape = all\nspecies = dye\nspecies = steady\n");
  ASSERT_TRUE(simbench::BleachField::Bleaches(m));
  const simbench::BleachField none;
  // Two positions in one cell and one in another: 1000 ticks of 100 µs cycle over the three.
  const std::vector<double> pos = {1.01, 1.01, 0, 1.02, 1.03, 0, 3.05, 3.05, 0};
  const auto field = none.WithDose(m, pos, 1500, 1e4, 0.5, 10.0);
  // The first cell: 1000 visits of 100 µs = 0.1 s at half excitation; the other 0.05 s.
  const double first = std::exp(-20 * 0.5 * 0.1), second = std::exp(-20 * 0.5 * 0.05);
  struct TCase {
    int32_t Species;
    double X, Y, Time, Want;
  };
  const TCase cases[] = {
      {0, 1.05, 1.05, 10.0, first},
      {0, 3.05, 3.01, 10.0, second},
      {0, 1.05, 1.05, 12.0, 1 - (1 - first) * std::exp(-0.5 * 2)},
      {0, 1.05, 1.05, 9.0, 1},   // before the dose
      {0, 2.05, 1.05, 10.0, 1},  // a cell the beam did not visit
      {1, 1.05, 1.05, 10.0, 1},  // a dye that does not bleach
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(field->Remaining(m, c.Species, c.X, c.Y, c.Time), c.Want, 1e-6) << c.X << " " << c.Time;
  // A second dose multiplies what the first left, at its own time.
  const auto again = field->WithDose(m, {1.05, 1.05, 0}, 1000, 1e4, 1.0, 12.0);
  EXPECT_NEAR(again->Remaining(m, 0, 1.05, 1.05, 12.0), (1 - (1 - first) * std::exp(-1.0)) * std::exp(-2.0),
              1e-6);
  EXPECT_FALSE(
      simbench::BleachField::Bleaches(Parsed("[species dye]\n[region all]\nshape = all\nspecies = dye\n")));
}

// Photons per window of a stream that the beam holds on one spot.
int64_t PhotonsBetween(double From, double To) {
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 1, 11, From);
  std::vector<uint32_t> all, chunk(1 << 15);
  for (int64_t n; (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), To)) > 0;)
    all.insert(all.end(), chunk.begin(), chunk.begin() + n);
  SimBench_StreamClose(s);
  int64_t photons = 0;
  for (const test::TBenchEvent& e : test::DecodeBenchRecords(all, 3))
    if (e.Markers == 0) ++photons;
  return photons;
}

int64_t ParkOn(double Start, double X, double Y, uint64_t Ticks) {
  const double pos[2] = {X, Y};
  const int32_t axes[2] = {0, 1};
  return SimBench_StartScan(Start, 1e4, pos, 2, axes, 1, Ticks, nullptr, 0);
}

TEST(BenchBleach, AStreamOnABleachedSpotSeesItRecover) {
  char error[256];
  ASSERT_EQ(
      SimBench_LoadSampleText("[bench]\ndark_cps = 0\nafterpulse = 0\ndead_time_ns = 0\nmax_cps = 1e9\n"
                              "[species dye]\nbrightness_cps = 1e8\nbleach_per_s = 20\nrecovery_per_s = 0.5\n"
                              "[region all]\nshape = all\nspecies = dye\n",
                              error, sizeof error),
      0)
      << error;
  SimBench_SetLaser(0, 1, 40e6, 0, 485, 1);
  SimBench_SetAttenuator(0, 1);
  // Bleaching at full power for 0.1 s, then imaging the spot at 1 %.
  ParkOn(700.0, 1.0, 1.0, 1000);
  SimBench_SetAttenuator(0, 0.01);
  ParkOn(700.1, 1.0, 1.0, 0);
  const double full = 1e8 * 0.01 * 0.01;  // photons of an unbleached spot in 10 ms
  const double kept = std::exp(-20 * 0.1);
  struct TCase {
    double After;  // s after the bleaching
    double Share;
  };
  const TCase cases[] = {{0.0, 1 - (1 - kept) * std::exp(-0.5 * 0.005)},
                         {2.0, 1 - (1 - kept) * std::exp(-0.5 * 2.005)},
                         {30.0, 1.0}};
  for (const TCase& c : cases) {
    const double from = 700.1 + c.After;
    const auto n = static_cast<double>(PhotonsBetween(from, from + 0.01));
    // A pulse gives at most one photon: of the 400,000 pulses of the window, 1 - exp(-mu) do,
    // mu = 0.025 photons a pulse times the share (1 % fewer photons than the share says at full
    // brightness). The count is then near Poisson; the bound is 4.5 standard deviations of it (a
    // false failure 1 in 150,000 a case).
    const double pulses = 40e6 * 0.01;
    const double expected = pulses * -std::expm1(-full / pulses * c.Share);
    EXPECT_NEAR(n, expected, 4.5 * std::sqrt(expected)) << c.After;
  }
  SimBench_SetAttenuator(0, 1);
  ASSERT_EQ(SimBench_LoadSampleText("[species dye]\n[region all]\nshape = all\nspecies = dye\n", error,
                                    sizeof error),
            0);
}

// The shipped sample's gel under the FRAP type's default bleach (0.1 s at full power, the bleach
// area scanned at 0.1 µm): a 2 µm square keeps under a tenth of its dye and a 4 µm square loses
// at least a quarter, so that a FRAP run with the program's settings shows the bleach and its
// recovery at the planted rate.
TEST(BenchBleach, TheShippedGelBleachesUnderTheDefaultFRAPBleachAndRecovers) {
  std::ifstream in(std::string(VSK_BIN_DIR) + "/SimSample.sample");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const simbench::Sample m = Parsed(text.str());
  int32_t gel = -1;
  for (size_t i = 0; i < m.Species.size(); ++i)
    if (m.Species[i].Name == "gel") gel = static_cast<int32_t>(i);
  ASSERT_GE(gel, 0);
  // The area's centre, in the gel block.
  const double cx = 8.05, cy = -8.95;
  const auto bleached = [&](double SideUm) {
    const int n = static_cast<int>(std::lround(SideUm / simbench::BleachField::kCellUm));
    std::vector<double> pos;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        pos.insert(pos.end(), {cx + (x - n / 2) * 0.1, cy + (y - n / 2) * 0.1, 0.0});
    constexpr double kRate = 1e5;  // positions per second
    return simbench::BleachField().WithDose(m, pos, static_cast<int64_t>(0.1 * kRate), kRate, 1.0, 100.0);
  };
  const auto small = bleached(2), large = bleached(4);
  EXPECT_LT(small->Remaining(m, gel, cx, cy, 100.0), 0.1);
  EXPECT_LT(large->Remaining(m, gel, cx, cy, 100.0), 0.75);
  const double missing = 1 - small->Remaining(m, gel, cx, cy, 100.0);
  EXPECT_NEAR(1 - small->Remaining(m, gel, cx, cy, 102.0), missing * std::exp(-0.3 * 2), 1e-6);
}

}  // namespace
}  // namespace vsk
