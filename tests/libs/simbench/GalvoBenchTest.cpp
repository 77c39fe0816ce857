// Whole scans on the simulated bench as a user runs them: the galvo driver on DAQmxSim, the
// Zentavosk driver on Zvlib and the simulated unit, the measurement writing the raw records. The
// markers in the file follow the geometry of the scan program the driver made.

#include <gtest/gtest.h>

#include <string>

#include "devices/ScannerTovasel.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/libs/simbench/BenchRunFixture.h"

namespace vsk {
namespace {

class GalvoBench : public test::BenchRunFixture {
 protected:
  void SetUp() override {
    SetUpBench("[species a]\nbrightness_cps = 2e6\n[region r]\nspecies = a\n");
    FSim.SetTimeScale(1.0);  // the scan takes its time, as the photons do
    Scanner.SetScannerOptions({asUseZAxis});
    ASSERT_TRUE(Scanner.Connect("Dev1")) << Scanner.LastError();
  }
  void TearDown() override {
    Scanner.Disconnect();
    ScannedRunFixture::TearDown();
  }

  test::SimulatedDAQmx FSim;
  TTovaselScanner Scanner;
};

TEST_F(GalvoBench, ScansGiveMarkersInTheGeometryOfTheirProgram) {
  const struct {
    const char* Name;
    TAxisIdent Fast, Slow;
    bool Bidirectional;
    int32_t FastPixels, SlowPixels, Frames;
  } cases[] = {
      {"XY unidirectional", aiX, aiY, false, 32, 24, 2},
      {"XY bidirectional", aiX, aiY, true, 32, 24, 2},
      {"XZ", aiX, aiZ, false, 20, 16, 1},
      {"YZ", aiY, aiZ, false, 20, 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScanParameter& p = Scanner.ScanParameter();
    p = TScanParameter{};
    p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 1e-6f);
    p.FastAxis = c.Fast;
    p.SlowAxis = c.Slow;
    p.FastPixels = c.FastPixels;
    p.SlowPixels = c.SlowPixels;
    p.FastLength = 8e-6f;
    p.TimePerPixel = 10e-6f;
    p.IsBidirectional = c.Bidirectional;
    p.NumberOfFrames = c.Frames;
    const test::TWJFContents f = RunImage(Scanner);
    ASSERT_EQ(f.LoadResult, lhOK);
    ASSERT_EQ(f.Int("ImgHdr_LineStart"), 1);
    ASSERT_EQ(f.Int("ImgHdr_LineStop"), 2);
    ASSERT_EQ(f.Int("ImgHdr_Frame"), 3);
    int32_t frames = 0, photons = 0, inLine = 0, linesInFrame = 0;
    int64_t lineStart = 0;
    std::vector<int32_t> lines;
    std::vector<int64_t> durations;
    for (const test::TBenchEvent& e : test::DecodeBenchRecords(f.Records, 3)) {
      if (e.Markers == 0) {
        ++photons;
        continue;
      }
      if (e.Markers & 2) {
        EXPECT_EQ(inLine, 1) << "a line ends that began";
        inLine = 0;
        durations.push_back(e.Time - lineStart);
      }
      if (e.Markers & 4) {
        EXPECT_EQ(inLine, 0) << "a frame ends between lines";
        ++frames;
        lines.push_back(linesInFrame);
        linesInFrame = 0;
      }
      if (e.Markers & 1) {
        EXPECT_EQ(inLine, 0) << "a line begins after the last one ended";
        inLine = 1;
        lineStart = e.Time;
        ++linesInFrame;
      }
    }
    EXPECT_EQ(inLine, 0);
    EXPECT_EQ(linesInFrame, 0) << "no line after the last frame";
    EXPECT_EQ(frames, c.Frames);
    for (int32_t n : lines) EXPECT_EQ(n, c.SlowPixels);
    // Every line lasts as long as the line pulse holds it: the same for all lines, at least the
    // pixels' dwell (10 µs, 400 syncs at 40 MHz each).
    ASSERT_FALSE(durations.empty());
    for (int64_t d : durations) EXPECT_EQ(d, durations.front());
    EXPECT_GE(durations.front(), c.FastPixels * 400);
    EXPECT_GT(photons, 0);
  }
}


// The image sits where the sample is: a stripe planted at x −1 … 0 µm, scanned from −5 µm over
// 8 µm in 32 pixels, lights pixels 16 to 19 of every line, in both directions of a bidirectional
// scan: the learning scan places the pixels by the galvos' position feedback, so the bench's beam
// must lag the outputs as the feedback says the mirrors do.
TEST_F(GalvoBench, AnImageShowsThePlantedStripeAtItsPlace) {
  std::string error(256, '\0');
  ASSERT_EQ(SimBench_LoadSampleText("[species a]\nbrightness_cps = 2e7\n[region stripe]\nshape = rect -1 -20 0 20\n"
                                    "species = a\n",
                                    error.data(), static_cast<int>(error.size())),
            0)
      << error.c_str();
  for (const bool bidirectional : {false, true}) {
    SCOPED_TRACE(bidirectional ? "bidirectional" : "unidirectional");
    TScanParameter& p = Scanner.ScanParameter();
    p = TScanParameter{};
    p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 1e-6f);
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.FastPixels = 32;
    p.SlowPixels = 16;
    p.FastLength = 8e-6f;
    p.TimePerPixel = 10e-6f;
    p.IsBidirectional = bidirectional;
    p.NumberOfFrames = 1;
    const test::TWJFContents f = RunImage(Scanner);
    ASSERT_EQ(f.LoadResult, lhOK);
    // Columns of the forward and of the backward lines apart, so that one cannot hide the other.
    std::vector<double> columns[2] = {std::vector<double>(32, 0.0), std::vector<double>(32, 0.0)};
    int64_t lineStart = -1;
    int32_t line = -1;
    for (const test::TBenchEvent& e : test::DecodeBenchRecords(f.Records, 3)) {
      if (e.Markers & 1) lineStart = e.Time, ++line;
      if (e.Markers & 2) lineStart = -1;
      if (e.Markers != 0 || lineStart < 0) continue;
      const bool backward = bidirectional && line % 2 == 1;
      const int64_t k = (e.Time - lineStart) / 400;  // 10 µs of 40 MHz syncs
      const int64_t column = backward ? 31 - k : k;
      if (column >= 0 && column < 32) columns[backward ? 1 : 0][static_cast<size_t>(column)] += 1;
    }
    for (int direction = 0; direction < (bidirectional ? 2 : 1); ++direction) {
      double sum = 0, weighted = 0;
      for (size_t c = 0; c < 32; ++c)
        sum += columns[direction][c], weighted += columns[direction][c] * (static_cast<double>(c) + 0.5);
      ASSERT_GT(sum, 100) << direction;
      // The learning finds the turning points as whole samples, so the backward lines, placed
      // after the forward ones by the learned gap, may sit one pixel off.
      EXPECT_NEAR(weighted / sum, 18.0, direction == 0 ? 0.5 : 1.25) << (direction == 0 ? "forward " : "backward ")
                                             << ::testing::PrintToString(columns[direction]);
    }
  }
}

}  // namespace
}  // namespace vsk
