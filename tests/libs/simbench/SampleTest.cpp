// The planted sample's text form: what it reads, and how a broken file is refused with its line,
// leaving the bench's sample as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/simbench/Sample.h"
#include "libs/simbench/SimBench.h"

namespace simbench {
namespace {

// Most tests hand ParseSample a text and check either the fields it filled or the exact error it
// wrote. A region refers to its species by their index in the sample's list, so the order of
// definition matters to the checks. The last test goes through the SimBench calls instead and
// counts photons of a stream, because only the light shows which sample the bench really holds.
TEST(SampleText, ReadsSpeciesRegionsAndBenchTerms) {
  Sample s;
  std::string error;
  ASSERT_TRUE(
      ParseSample("[bench]\n"
                  "dark_cps = 10   # per detector\n"
                  "irf_fwhm_ps = 80\n"
                  "tilt_centre = 2 -40 25\n"
                  "tilt_centre = 0 7 8\n"
                  "displacer_centre = 2 0.5 -1.25\n"
                  "slip_z_um = -3\n"
                  "[region cells]\n"
                  "shape = circle 1 2 3\n"
                  "species = fast 0.5\n"
                  "species = slow\n"
                  "z = 0 2\n"
                  "[species fast]\n"
                  "decay = 1.0:0.3 4:0.7\n"
                  "emission_nm = 600 650\n"
                  "[species slow]\n"
                  "brightness_cps = 2e5\n",
                  s, error))
      << error;
  EXPECT_EQ(s.Bench.DarkCps, 10);
  EXPECT_EQ(s.Bench.IrfFwhmPs, 80);
  // The first number of the line picks the laser, the other two are its X and Y: "2 -40 25" fills
  // entry 2 with -40 and 25.
  EXPECT_EQ(s.Bench.TiltCentre[2][0], -40);
  EXPECT_EQ(s.Bench.TiltCentre[2][1], 25);
  EXPECT_EQ(s.Bench.TiltCentre[0][1], 8) << "one line a laser";
  // Laser 1 has no line of its own and keeps 0, though lasers 0 and 2 were set.
  EXPECT_EQ(s.Bench.TiltCentre[1][0], 0);
  EXPECT_EQ(s.Bench.DisplacerCentre[2][1], -1.25);
  EXPECT_EQ(s.Bench.SlipZUm, -3);
  ASSERT_EQ(s.Species.size(), 2u);
  ASSERT_EQ(s.Species[0].Decay.size(), 2u);
  // "4:0.7" is a lifetime of 4 ns with amplitude 0.7; terms keep the order in which the line gives
  // them.
  EXPECT_EQ(s.Species[0].Decay[1].TauNs, 4);
  EXPECT_EQ(s.Species[0].Decay[1].Amplitude, 0.7);
  EXPECT_EQ(s.Species[0].BandLowNm, 600);
  ASSERT_EQ(s.Regions.size(), 1u);
  const Region& r = s.Regions[0];
  ASSERT_EQ(r.Members.size(), 2u) << "a region may name a species defined after it";
  // The region stands before both species in the text, so its names can only become indices once
  // the later sections are read: fast is 0, slow is 1.
  EXPECT_EQ(r.Members[0].Index, 0);
  EXPECT_EQ(r.Members[0].Concentration, 0.5);
  EXPECT_EQ(r.Members[1].Index, 1);
  // The circle has its centre at (1, 2) and a radius of 3: the point at y = 4.9 is 2.9 away and
  // inside, the one at 5.1 is 3.1 away and outside.
  EXPECT_TRUE(r.Contains(1, 4.9));
  EXPECT_FALSE(r.Contains(1, 5.1));
  EXPECT_TRUE(r.HasZ);
}

TEST(SampleText, TheInstrumentsSampleFileReads) {
  std::ifstream in(std::string(VSK_BIN_DIR) + "/SimSample.sample");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  Sample s;
  std::string error;
  EXPECT_TRUE(ParseSample(text.str(), s, error)) << error;
  // Ties the test to the shipped file: adding or removing a region there means changing this
  // number.
  EXPECT_EQ(s.Regions.size(), 5u);
  // The built-in text is parsed into the Sample already filled above, so only its success is
  // checked.
  EXPECT_TRUE(ParseSample(DefaultSampleText(), s, error)) << error;
}

TEST(SampleText, BrokenLinesAreNamedByNumber) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"dark_cps = 1\n", "line 1: \"dark_cps\" stands before any section"},
      {"[bench]\n\ndark_cps = -1\n", "line 3: \"dark_cps\" must not be negative"},
      {"[bench]\nafterpulse = 2\n", "line 2: \"afterpulse\" is a probability (0..1)"},
      {"[bench]\nbrightness = 1\n", "line 2: unknown key \"brightness\" in [bench]"},
      {"[species a]\ndecay = 1.0:x\n",
       "line 2: \"1.0:x\" is not a lifetime (ns) with an optional \":amplitude\""},
      {"[species a]\ndecay = -1\n", "line 2: lifetimes must be positive, amplitudes not negative"},
      {"[species a]\nemission_nm = 600 500\n", "line 2: the emission band must rise"},
      {"[species a]\n[species a]\n", "line 2: species \"a\" is defined twice"},
      {"[region r]\nshape = rect 0 0 0 1\n", "line 2: a rect is X0 Y0 X1 Y1 with X1 > X0 and Y1 > Y0"},
      {"[region r]\nshape = hexagon\n", "line 2: unknown shape \"hexagon\""},
      {"[region r]\nshape = circle 1 2\n", "line 2: \"circle\" takes 3 number(s)"},
      {"[region r]\n# a comment\nspecies = ghost\n", "line 3: unknown species \"ghost\""},
      {"[lens]\n", "line 1: unknown section \"lens\""},
      {"[bench\n", "line 1: a section header ends with ']'"},
      {"[bench]\nno equals sign\n", "line 2: expected \"key = value\""},
      {"[bench]\ndark_cps = 1e999\n", "line 2: \"1e999\" is not a number"},
      {"[diffusion d]\nmolecules = 1\n", "line 1: [diffusion d] names no species"},
      {"[species a]\n[diffusion d]\nspecies = a\nfret = 1.5\n", "line 4: \"fret\" is an efficiency (0..1)"},
      {"[species a]\n[diffusion d]\nspecies = a\nblink = 1 -2 3\n",
       "line 4: \"blink\" takes a brightness and two rates, none negative"},
      {"[diffusion d]\nacceptor = nobody\n", "line 2: unknown species \"nobody\""},
      {"[species a]\n[diffusion d]\nspecies = a\ndiffusion_um2_s = 1e72\n",
       "line 4: \"diffusion_um2_s\" is at most 1e5"},
      {"[bench]\nfocus_w0_um = 0\n", "line 2: \"focus_w0_um\" must be positive"},
      {"[species a]\nr0 = 0.5\n", "line 2: \"r0\" lies between -0.2 and 0.4"},
      {"[bench]\ntilt_centre = 8 1 2\n", "line 2: \"tilt_centre\" names laser 0 to 7, then X and Y"},
      {"[bench]\ndisplacer_centre = 1.5 1 2\n",
       "line 2: \"displacer_centre\" names laser 0 to 7, then X and Y"},
      {"[bench]\ntilt_centre = 1 2\n", "line 2: \"tilt_centre\" takes 3 number(s)"},
  };
  for (const auto& c : cases) {
    // A new Sample for each case, so that nothing read before one error can reach the next text.
    Sample s;
    std::string error;
    EXPECT_FALSE(ParseSample(c.Text, s, error)) << c.Text;
    EXPECT_EQ(error, c.Error) << c.Text;
  }
}

// Loads a good sample, then a broken text and an unreadable path, and measures the light
// afterwards.
TEST(SampleText, TheBenchKeepsItsSampleWhenANewOneIsBroken) {
  char error[256];
  // Dead time, afterpulses and dark counts are all 0, so the species' brightness alone sets the
  // count below.
  ASSERT_EQ(SimBench_LoadSampleText("[bench]\ndead_time_ns = 0\nafterpulse = 0\ndark_cps = 0\n[species "
                                    "a]\nbrightness_cps = 4e6\n[region r]\nspecies = a\n",
                                    error, sizeof error),
            0)
      << error;
  EXPECT_EQ(SimBench_LoadSampleText("[species a]\nbrightness_cps = 1\n[region r]\nspecies = b\n", error,
                                    sizeof error),
            -1);
  EXPECT_STREQ(error, "line 4: unknown species \"b\"");
  EXPECT_EQ(SimBench_LoadSample("/nonexistent/sample", error, sizeof error), -1);
  // A file that cannot be read has no line to name, so the message gives the path.
  EXPECT_STREQ(error, "cannot read /nonexistent/sample");
  // Still the first sample: about 4e6 counts/s at the beam's rest position.
  SimBench_SetBeam(0, 0, 0);
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 4, 3, 100.0);
  std::vector<uint32_t> records(1 << 16);
  int64_t photons = 0;
  // One call returns at most a buffer of 65536 records, hence the loop until none is left before
  // 100.010 s. Records with the top bit set are not photons and are left out.
  for (int64_t n;
       (n = SimBench_StreamFill(s, records.data(), static_cast<int64_t>(records.size()), 100.010)) > 0;)
    for (int64_t i = 0; i < n; ++i) photons += (records[static_cast<size_t>(i)] & 0x80000000u) == 0;
  SimBench_StreamClose(s);
  // 10 ms at 4e6 counts/s give 40000 photons with a Poisson spread of 200; five spreads and 400
  // more allow 38600 to 41400.
  EXPECT_NEAR(static_cast<double>(photons), 4e6 * 0.01, 5 * std::sqrt(4e6 * 0.01) + 400);
}

}  // namespace
}  // namespace simbench
