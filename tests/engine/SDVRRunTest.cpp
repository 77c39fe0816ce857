// Whole image runs of the measurement with its per-pixel writer: a synthetic TCSPC unit plays a
// scanned image (line and frame markers, photons in known pixels) while the replay scanner
// prepares the scan of a recording with that geometry; the ".sdvr" beside the ".wjf" must hold
// exactly the photons of the lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/FakeScanner.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/ReplayScan.h"
#include "tests/engine/SDVRFile.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/WJFFile.h"

namespace vsk {
namespace {

using test::RunUntilItEnds;
using test::TImageScan;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TImageScan Image(int32_t PixX, int32_t PixY, int32_t Frames, int32_t MaxPhotonsPerPixel = 3) {
  TImageScan scan;
  scan.PixX = PixX;
  scan.PixY = PixY;
  scan.Frames = Frames;
  scan.MaxPhotonsPerPixel = MaxPhotonsPerPixel;
  return scan;
}

// One image run: its folder, the replay scanner, the synthetic unit and the measurement.
struct TImageRun {
  TImageRun() { InstallSDVRWriter(); }
  ~TImageRun() {
    M.StopMeasurement();
    Scanner.Disconnect();
    ClearFakeScanner();
  }

  // A recording with the scan's geometry for the replay scanner, which then prepares that scan.
  void ReplayScanOf(const TImageScan& scan) { test::ReplayScanOf(scan, Folder.Path(), Scanner); }

  // An image run over the stream's records; the per-pixel writer sums frames when asked to.
  void Prepare(const test::TImageStream& stream, bool sum, bool sdvrFile = true, bool wjfFile = true) {
    ASSERT_TRUE(Dev.Connect(0, T3));
    Dev.Script = &stream.Records;
    M.SetTCSPC(&Dev);
    M.SetScanner(&Scanner);
    M.SetMeasMode(mmImage);
    M.SetWriteWJF(wjfFile);
    M.SetWJFFilename(Folder.File("RawImage.wjf"));
    M.SetWriteSDVR(sdvrFile);
    M.SetSDVRFilename(SDVRPath);
    M.SetFileComment("cells");
    ASSERT_TRUE(M.PrepareMeasurement()) << M.LastError();
    Writer = dynamic_cast<TSDVRWriterAnalysis*>(M.SDVRWriter());
    ASSERT_NE(Writer, nullptr);
    Writer->SetNumAccumulateFrames(sum ? -1 : 0);
  }

  test::TTempFolder Folder;
  std::string SDVRPath = Folder.File("RawImage.sdvr");
  TFakeScanner Scanner;
  test::TSyntheticTCSPC Dev{1 << 16};
  TMeasurement M;
  TSDVRWriterAnalysis* Writer = nullptr;
};

// Keeps the scanner registry as it was; the replay scanner enrols when it finds a recording.
class SDVRRun : public ::testing::Test {
 protected:
  void SetUp() override { SavedClasses = RegisteredScannerClasses(); }
  void TearDown() override {
    ClearScannerClasses();
    for (TScannerClass c : SavedClasses) RegisterScannerClass(c);
  }
  std::vector<TScannerClass> SavedClasses;
};

struct TRunCase {
  const char* name;
  int32_t pixX, pixY, frames;
  bool bidirect, sum;
  int32_t detectors;
};

TEST_F(SDVRRun, TheFileHoldsExactlyThePhotonsOfTheLines) {
  const TRunCase cases[] = {
      {"unidirectional, every frame", 32, 16, 3, false, false, 2},
      {"bidirectional, every frame", 31, 16, 3, true, false, 4},
      {"unidirectional, frames summed", 24, 40, 5, false, true, 2},
      {"bidirectional, frames summed", 17, 9, 4, true, true, 4},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImageScan scan = Image(c.pixX, c.pixY, c.frames, 5);
    scan.Bidirect = c.bidirect;
    scan.Detectors = c.detectors;
    scan.Seed = static_cast<uint64_t>(c.pixX * 1000 + c.frames);
    const test::TImageStream stream = test::MakeImageStream(scan);
    {
      TImageRun run;
      run.ReplayScanOf(scan);
      run.Prepare(stream, c.sum);
      ASSERT_TRUE(run.M.StartMeasurement()) << run.M.LastError();
      RunUntilItEnds(run.M);
      EXPECT_EQ(run.M.StopReason(), srEnded);
      EXPECT_EQ(run.M.LastError(), "");
      EXPECT_EQ(run.Writer->NumFrames(), c.frames);

      const auto f = test::ReadSDVR(run.SDVRPath);
      ASSERT_EQ(f.LoadResult, lhOK);
      EXPECT_EQ(f.Seal, csValid);
      ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
      ASSERT_EQ(f.Dir->FrameCount(), c.sum ? 1 : c.frames);
      for (int32_t fr = 0; fr < f.Dir->FrameCount(); ++fr) EXPECT_EQ(f.Dir->GetNumLines(fr), c.pixY);
      std::string errors;
      EXPECT_EQ(f.Tally(&errors), c.sum ? test::SumFrames(stream.Photons) : stream.Photons);
      EXPECT_EQ(errors, "");
      EXPECT_EQ(f.Int("ImgHdr_PixX"), c.pixX);
      EXPECT_EQ(f.Int("ImgHdr_PixY"), c.pixY);
      EXPECT_EQ(f.Text("File_Comment"), "cells");
      EXPECT_EQ(f.Int("TTResult_StopReason"), srEnded);
      EXPECT_EQ(f.Text("SDVRChannels"), std::string(static_cast<size_t>(c.detectors), 'V') +
                                            std::string(257 - static_cast<size_t>(c.detectors), '.'));
      // The time-tagged file beside it holds the whole stream.
      const auto wjf = test::ReadWJF(run.Folder.File("RawImage.wjf"));
      EXPECT_EQ(wjf.Seal, csValid);
      EXPECT_EQ(wjf.Records, stream.Records);
    }
  }
}

TEST_F(SDVRRun, TheMeasurementsWriterTakesTheRunsSetup) {
  TImageRun r;
  TImageScan scan;
  const test::TImageStream stream = test::MakeImageStream(scan);
  r.ReplayScanOf(scan);
  r.M.SetSDVRBinWidths({2, 2, 4});
  r.Prepare(stream, false);
  EXPECT_EQ(r.Writer->BinWidths(), (TBinWidths{2, 2, 4}));
  EXPECT_EQ(r.Writer->Filename(), r.SDVRPath);
  EXPECT_TRUE(r.Writer->OnFinishRec);
  EXPECT_TRUE(r.Writer->OnStopMeas);
  r.Dev.ElapsedSeconds = 1.25;
  ASSERT_TRUE(r.M.StartMeasurement()) << r.M.LastError();
  RunUntilItEnds(r.M);
  const auto f = test::ReadSDVR(r.SDVRPath);
  EXPECT_EQ(f.Bins, 3);
  EXPECT_EQ(f.Int("TTResult_StopAfter"), 1250);
  // Without a file the writer still makes the live images.
  TImageRun live;
  live.ReplayScanOf(scan);
  live.Prepare(stream, false, false, false);
  EXPECT_EQ(live.Writer->Filename(), "");
}

TEST_F(SDVRRun, AFailedWriteEndsTheRunWithAClearError) {
  TImageRun r;
  const TImageScan scan = Image(64, 32, 40);
  const test::TImageStream stream = test::MakeImageStream(scan);
  r.ReplayScanOf(scan);
  // Without the time-tagged file, whose writes would fail first.
  r.Prepare(stream, false, true, false);
  // Delivered over about a second, so that the failure of the first batch ends the run early.
  r.Dev.RecordsPerSecond = static_cast<double>(stream.Records.size());
  // The header (about 70 kB) and a few frames fit.
  test::TFileSizeLimit room(200000);
  ASSERT_TRUE(r.M.StartMeasurement()) << r.M.LastError();
  RunUntilItEnds(r.M);
  EXPECT_EQ(r.M.StopReason(), srAnalysisError);
  EXPECT_THAT(r.M.LastError(),
              StartsWith("TSDVRWriterAnalysis: Error on write to SDVR File: std::system_error write: "));
  EXPECT_LT(r.Dev.Delivered.load(), stream.Records.size());

  const auto f = test::ReadSDVR(r.SDVRPath);
  EXPECT_EQ(f.Seal, csValid);
  ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
  EXPECT_EQ(f.FileSize(), f.DirectoryPos + f.Dir->SavedSize());
  EXPECT_EQ(f.Int("TTResult_StopReason"), srAnalysisError);
  // Every line listed is whole and holds its photons.
  ASSERT_GT(f.Dir->LineCount(), 0);
  std::string errors;
  const test::TPhotonTally tally = f.Tally(&errors);
  EXPECT_EQ(errors, "");
  for (const auto& [key, n] : tally) EXPECT_EQ(stream.Photons.at(key), n);
  int64_t listed = 0;
  for (int32_t fr = 0; fr < f.Dir->FrameCount(); ++fr)
    for (int32_t y = 0; y < f.Dir->GetNumLines(fr); ++y)
      for (const auto& [key, n] : stream.Photons)
        if (std::get<0>(key) == fr && std::get<1>(key) == y) listed += n;
  int64_t stored = 0;
  for (const auto& [key, n] : tally) stored += n;
  EXPECT_EQ(stored, listed);
}

TEST_F(SDVRRun, AnAccumulatedImageThatCannotBeWrittenSaysSo) {
  TImageRun r;
  const TImageScan scan = Image(128, 64, 2, 5);
  const test::TImageStream stream = test::MakeImageStream(scan);
  r.ReplayScanOf(scan);
  r.Prepare(stream, true, true, false);
  // The header (about 70 kB) and about half of the image's 150 kB fit.
  test::TFileSizeLimit room(150000);
  ASSERT_TRUE(r.M.StartMeasurement()) << r.M.LastError();
  RunUntilItEnds(r.M);
  EXPECT_THAT(r.M.LastError(), StartsWith("TSDVRWriterAnalysis: Error on write to SDVR File: "));
  const auto f = test::ReadSDVR(r.SDVRPath);
  EXPECT_EQ(f.Seal, csValid);
  ASSERT_TRUE(f.DirectoryRead) << f.DirectoryError;
  EXPECT_GT(f.Dir->GetNumLines(0), 0);
  EXPECT_LT(f.Dir->GetNumLines(0), 64);
}

TEST_F(SDVRRun, ThePhotonLimitStopsARunWithoutFile) {
  TImageRun r;
  const TImageScan scan = Image(16, 8, 200, 4);
  const test::TImageStream stream = test::MakeImageStream(scan);
  r.ReplayScanOf(scan);
  r.Prepare(stream, false, false, false);
  r.Writer->SetCountsPerPixelLimit(20);
  r.Dev.RecordsPerSecond = static_cast<double>(stream.Records.size()) / 2;
  ASSERT_TRUE(r.M.StartMeasurement()) << r.M.LastError();
  RunUntilItEnds(r.M);
  EXPECT_EQ(r.M.StopReason(), srAnalysisStop);
  EXPECT_LT(r.Writer->NumFrames(), 200);
  EXPECT_GT(r.Writer->MaxCountsPerPixel(), 20);
  EXPECT_FALSE(std::filesystem::exists(r.SDVRPath));
}

TEST_F(SDVRRun, AnImageWiderThanTheFileCanHoldIsRefused) {
  TImageRun r;
  const TImageScan scan = Image(5000, 2, 1);
  const test::TImageStream stream = test::MakeImageStream(scan);
  r.ReplayScanOf(scan);
  r.Prepare(stream, false);
  EXPECT_FALSE(r.M.StartMeasurement());
  EXPECT_THAT(r.M.LastError(),
              HasSubstr("TSDVRWriterAnalysis: std::invalid_argument The image is 5000 pixels wide"));
  r.M.StopMeasurement();
}

}  // namespace
}  // namespace vsk
