// Whole scanned measurements with the galvo scanner on the simulated DAQmx library and the Zentavosk
// driver on the TCSPC library's simulated unit: the scan's header tags reach the photon file.

#include <gtest/gtest.h>

#include "devices/ScannerTovasel.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/engine/ScannedRunFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Drives complete line and image scans and checks the header tags read back afterwards. SetUp
// connects Scanner to the simulated Dev1 and sets the scan parameters both tests share; a test
// changes what it needs through ScanParameter before calling Run. Run hands the scanner to the
// base fixture's RunScanned and returns the contents of Scan.wjf for the expectations.
class GalvoRun : public test::ScannedRunFixture {
 protected:
  GalvoRun() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) {}

  void SetUp() override {
    ScannedRunFixture::SetUp();
    Scanner.SetScannerOptions({asUseZAxis});
    // A failure here skips the test body, but TearDown still runs and calls Disconnect.
    ASSERT_TRUE(Scanner.Connect("Dev1")) << Scanner.LastError();
    TScanParameter& p = Scanner.ScanParameter();
    p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 1e-6f);
    p.FastAxis = aiX;
    p.FastPixels = 32;
    p.FastLength = 8e-6f;
    p.TimePerPixel = 5e-6f;
    p.NumberOfFrames = 1;
  }
  void TearDown() override {
    Scanner.Disconnect();
    ScannedRunFixture::TearDown();
  }

  test::TWJFContents Run(TMeasMode mode, int32_t acqTimeMs) {
    return RunScanned(Scanner, mode, acqTimeMs, "Scan.wjf");
  }
  // Declared before FDataEnv, whose constructor argument is this folder's path; members are
  // initialised in declaration order and destroyed in reverse.
  test::TempFolder FData;
  test::ScopedEnv FDataEnv;
  test::SimulatedDAQmx FSim;
  TTovaselScanner Scanner;
};

TEST_F(GalvoRun, ALineScanIsRecordedWithTheGalvoTags) {
  const test::TWJFContents f = Run(mmLine, 50);
  ASSERT_EQ(f.LoadResult, lhOK);
  EXPECT_EQ(f.Seal, csValid);
  EXPECT_EQ(f.Int("ImgHdr_Ident"), 9);
  EXPECT_EQ(f.Int("ImgHdr_Dimensions"), 2);
  EXPECT_EQ(f.Int("ImgHdr_PrevPix"), 32);
  EXPECT_EQ(f.Header.GetEntryValueAsFloat("ImgHdr_XCalibration", -1, 0), 41740.0);
  EXPECT_EQ(f.Header.GetEntryValueAsFloat("ImgHdr_ZCalibration", -1, 0), 200000.0);
  // The fallback "?" tells a missing tag from an empty one: the tag has to be present with no
  // text.
  EXPECT_EQ(f.Header.GetEntryValueAsString("ImgHdr_ObjectiveName", -1, "?"), "");
  EXPECT_GT(f.Header.GetEntryValueAsFloat("ImgHdr_LineFrequency", -1, 0), 100.0);
  EXPECT_EQ(f.Int("ImgHdr_LineStart"), 1);
  EXPECT_EQ(f.Int("ImgHdr_LineStop"), 2);
  EXPECT_EQ(f.Int("ImgHdr_Frame"), 3);
  // The start point's z of 1e-6f appears as 1.0 in the tag; the tolerance absorbs float rounding.
  EXPECT_NEAR(f.Header.GetEntryValueAsFloat("ImgHdr_Z0", -1, 0), 1.0, 1e-5);
  EXPECT_EQ(FSim.Line("Dev1/port0/line10"), 0) << "the measurement-running line is down again";
}

TEST_F(GalvoRun, AnImageScanEndsTheRunWhenItsFramesAreDone) {
  TScanParameter& p = Scanner.ScanParameter();
  p.SlowAxis = aiY;
  p.SlowPixels = 16;
  // One frame needs 16 * 32 pixels * 5e-6 s = 2.56 ms of dwell time, far below the 60000 ms
  // allowed.
  const test::TWJFContents f = Run(mmImage, 60000);
  ASSERT_EQ(f.LoadResult, lhOK);
  EXPECT_EQ(f.Int("ImgHdr_Ident"), 9);
  EXPECT_EQ(f.Int("ImgHdr_Dimensions"), 3);
  EXPECT_EQ(f.Int("ImgHdr_PixX"), 32);
  EXPECT_EQ(f.Int("ImgHdr_PixY"), 16);
  EXPECT_EQ(f.Int("ImgHdr_MaxFrames"), 1);
  EXPECT_EQ(f.Header.GetEntryValueAsFloat("ImgHdr_LineFrequency", -1, -1), -1) << "lines only";
  EXPECT_LT(f.Int("TTResult_StopAfter"), 60000) << "ended by the scan, not by the acquisition time";
  EXPECT_EQ(FSim.TaskCount(), 3) << "the scan's tasks are gone, the box stays reserved";
}

}  // namespace
}  // namespace vsk
