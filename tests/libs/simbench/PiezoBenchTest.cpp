// A piezo image scan on the simulated bench: the piezo driver on PIGCS2Sim, the Zentavosk driver
// on Zvlib and the simulated unit. The wave runs' trigger points give the line markers and the
// driver's frame marker comes between the frames, so each frame holds its lines.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vsk
