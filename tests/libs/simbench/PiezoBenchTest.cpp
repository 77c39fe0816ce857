// A piezo image scan on the simulated bench: the piezo driver on PIGCS2Sim, the Zentavosk driver
// on Zvlib and the simulated unit. The wave runs' trigger points give the line markers and the
// driver's frame marker comes between the frames, so each frame holds its lines.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/ScannerPI.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedPIGCS2.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/libs/simbench/BenchRunFixture.h"

namespace vsk {
namespace {

class PiezoBench : public test::BenchRunFixture {
 protected:
  void SetUp() override {
    SetUpBench("[species a]\nbrightness_cps = 2e5\n[region r]\nspecies = a\n");
    FSim.Set("TimeScale", "1", "");  // the waves take their time, as the photons do
    Scanner.SetScannerOptions({asUseZAxis});
    Scanner.ConfigParameter().SetFloatValue("LearningTime", 0.001f);
    ASSERT_TRUE(Scanner.Connect(test::kSimDescription)) << Scanner.LastError();
  }
  void TearDown() override {
    Scanner.Disconnect();
    ScannedRunFixture::TearDown();
  }

  test::SimulatedPIGCS2 FSim;
  TPIScanner Scanner;
};

TEST_F(PiezoBench, ImageScansGiveTheirLinesBetweenFrameMarkers) {
  const struct {
    const char* Name;
    int32_t Pixels, Lines, Frames;
  } cases[] = {
      {"two frames", 10, 10, 2},
      {"three frames of longer lines", 16, 10, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScanParameter& p = Scanner.ScanParameter();
    p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 2e-6f);
    p.FastAxis = aiX;
    p.FastPixels = c.Pixels;
    p.FastLength = 1e-6f;
    p.SlowAxis = aiY;
    p.SlowPixels = c.Lines;
    p.TimePerPixel = 1e-4f;
    p.NumberOfFrames = c.Frames;
    const test::TWJFContents f = RunImage(Scanner);
    ASSERT_EQ(f.LoadResult, lhOK);
    ASSERT_EQ(f.Int("ImgHdr_LineStart"), 1);
    ASSERT_EQ(f.Int("ImgHdr_LineStop"), 2);
    ASSERT_EQ(f.Int("ImgHdr_Frame"), 3);
    std::vector<int32_t> lines{0};
    int32_t inLine = 0;
    for (const test::TBenchEvent& e : test::DecodeBenchRecords(f.Records, 3)) {
      if (e.Markers & 2) {
        EXPECT_EQ(inLine, 1) << "a line ends that began";
        inLine = 0;
      }
      if (e.Markers & 4) {
        EXPECT_EQ(inLine, 0) << "the frame changes between lines";
        lines.push_back(0);
      }
      if (e.Markers & 1) {
        EXPECT_EQ(inLine, 0) << "a line begins after the last one ended";
        inLine = 1;
        ++lines.back();
      }
    }
    EXPECT_EQ(static_cast<int32_t>(lines.size()), c.Frames) << "a frame marker between frames";
    for (int32_t n : lines) EXPECT_EQ(n, c.Lines);
  }
}

// The image sits where the sample is: the driver puts an image's 0 at the middle of the stage's
// travel and, by its default settings, runs the stage's y and z against the image's, as the
// stage sits on the instrument. A disc planted off the centre in x and y, in a thin layer 2 µm
// deep, scanned in that plane over 20 × 20 µm around the sample's 0 in 1 µm pixels, lights the
// pixels around its place, its image neither shifted nor flipped.
TEST_F(PiezoBench, AnImageShowsThePlantedDiscAtItsPlace) {
  ASSERT_NO_FATAL_FAILURE(
      test::LoadBenchSample("[species a]\nbrightness_cps = 2e7\n"
                            "[region disc]\nshape = circle 4.5 -3.5 1.5\nspecies = a\nz = 2 1.5\n"));
  constexpr int32_t kPixels = 20;
  TScanParameter& p = Scanner.ScanParameter();
  p.StartPoint = Set3DPoint(-10e-6f, -10e-6f, 2e-6f);
  p.FastAxis = aiX;
  p.FastPixels = kPixels;
  p.FastLength = 20e-6f;
  p.SlowAxis = aiY;
  p.SlowPixels = kPixels;
  p.TimePerPixel = 1e-4f;
  p.NumberOfFrames = 1;
  const test::TWJFContents f = RunImage(Scanner);
  ASSERT_EQ(f.LoadResult, lhOK);
  // Each line's photons over its columns, the line's time between its start and stop markers.
  double sum = 0, sumColumn = 0, sumLine = 0;
  int32_t line = -1;
  int64_t lineStart = -1;
  std::vector<int64_t> inLine;
  for (const test::TBenchEvent& e : test::DecodeBenchRecords(f.Records, 3)) {
    if (e.Markers & 1) lineStart = e.Time, ++line, inLine.clear();
    if ((e.Markers & 2) && lineStart >= 0) {
      const double length = static_cast<double>(e.Time - lineStart);
      for (int64_t t : inLine) {
        const double column = std::floor(kPixels * static_cast<double>(t - lineStart) / length);
        sum += 1, sumColumn += column + 0.5, sumLine += line;
      }
      lineStart = -1;
    }
    if (e.Markers == 0 && lineStart >= 0) inLine.push_back(e.Time);
  }
  EXPECT_EQ(line + 1, kPixels);
  ASSERT_GT(sum, 1000) << "the disc is not in the image";
  // The disc's centre, 4.5 µm and -3.5 µm, is 14.5 µm and 6.5 µm from the image's corner; lines
  // lie at whole micrometres from it, columns span them.
  EXPECT_NEAR(sumColumn / sum, 14.5, 0.5);
  EXPECT_NEAR(sumLine / sum, 6.5, 0.5);
}

}  // namespace
}  // namespace vsk
