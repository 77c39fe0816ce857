// Whole scans on the simulated bench as a user runs them: the galvo driver on DAQmxSim, the
// Zentavosk driver on Zvlib and the simulated unit, the measurement writing the raw records. The
// markers in the file follow the geometry of the scan program the driver made.

#include <gtest/gtest.h>

#include <string>

#include "devices/ScannerTovasel.h"
#include "libs/simbench/SimBench.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ScannedRunFixture.h"
#include "tests/libs/simbench/BenchRecords.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

class GalvoBench : public test::ScannedRunFixture {
 protected:
  GalvoBench() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) {}

  void SetUp() override {
    ScannedRunFixture::SetUp();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "3");
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText("[species a]\nbrightness_cps = 2e6\n[region r]\nspecies = a\n", error,
                                      sizeof error),
              0)
        << error;
    FSim.SetTimeScale(1.0);  // the scan takes its time, as the photons do
    Scanner.SetScannerOptions({asUseZAxis});
    ASSERT_TRUE(Scanner.Connect("Dev1")) << Scanner.LastError();
  }
  void TearDown() override {
    Scanner.Disconnect();
    ScannedRunFixture::TearDown();
  }

  // Runs an image scan and returns the raw records' file.
  test::TWJFContents Run() {
    EXPECT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
    EXPECT_TRUE(Dev.SetValue(dpAcqTime, 60000));
    const std::string path = Folder.File("Scan.wjf");
    {
      TMeasurement m;
      m.SetTCSPC(&Dev);
      m.SetScanner(&Scanner);
      m.SetMeasMode(mmImage);
      m.SetAnalyseSDVR(false);
      m.SetWriteWJF(true);
      m.SetWJFFilename(path);
      EXPECT_TRUE(m.StartMeasurement()) << m.LastError();
      test::RunUntilItEnds(m);
      EXPECT_EQ(m.LastError(), "");
    }
    Dev.Disconnect();
    return test::ReadWJF(path);
  }

  test::TempFolder FData;
  test::ScopedEnv FDataEnv;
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
    const test::TWJFContents f = Run();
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

}  // namespace
}  // namespace vsk
