// A whole image measurement with the piezo scanner on the simulated controller library and the
// Zentavosk driver on the TCSPC library's simulated unit: the scan's header tags reach the photon
// file, and the run ends when the scanner has played its frames.

#include <gtest/gtest.h>

#include "devices/ScannerPI.h"
#include "tests/devices/SimulatedPIGCS2.h"
#include "tests/engine/ScannedRunFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

class PiezoRun : public test::ScannedRunFixture {
 protected:
  PiezoRun() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) {}

  void SetUp() override {
    ScannedRunFixture::SetUp();
    Scanner.SetScannerOptions({asUseZAxis});
    Scanner.ConfigParameter().SetFloatValue("LearningTime", 0.001f);
    ASSERT_TRUE(Scanner.Connect(test::kSimDescription)) << Scanner.LastError();
    TScanParameter& p = Scanner.ScanParameter();
    p.StartPoint = Set3DPoint(-5e-6f, -5e-6f, 2e-6f);
    p.FastAxis = aiX;
    p.FastPixels = 10;
    p.FastLength = 1e-6f;
    p.SlowAxis = aiY;
    p.SlowPixels = 10;
    p.TimePerPixel = 1e-4f;
  }
  void TearDown() override {
    Scanner.Disconnect();
    ScannedRunFixture::TearDown();
  }

  test::TWJFContents Run(int32_t frames) {
    Scanner.ScanParameter().NumberOfFrames = frames;
    return RunScanned(Scanner, mmImage, 60000, "Piezo.wjf");
  }

  test::TempFolder FData;
  test::ScopedEnv FDataEnv;
  test::SimulatedPIGCS2 FSim;
  test::FakeGCSClock FClock;
  TPIScanner Scanner;
};

TEST_F(PiezoRun, AnImageIsRecordedWithThePiezoTagsAndEndsWithItsFrames) {
  const test::TWJFContents f = Run(2);
  ASSERT_EQ(f.LoadResult, lhOK);
  EXPECT_EQ(f.Seal, csValid);
  EXPECT_EQ(f.Int("ImgHdr_Ident"), 7);
  EXPECT_EQ(f.Header.GetEntryValueAsFloat("ImgHdr_LearningTime", -1, 0), 0.001f);
  EXPECT_EQ(f.Int("ImgHdr_Dimensions"), 3);
  EXPECT_EQ(f.Int("ImgHdr_PixX"), 10);
  EXPECT_EQ(f.Int("ImgHdr_PixY"), 10);
  EXPECT_EQ(f.Int("ImgHdr_MaxFrames"), 2);
  EXPECT_EQ(f.Int("ImgHdr_LineStart"), 1);
  EXPECT_EQ(f.Int("ImgHdr_LineStop"), 2);
  EXPECT_EQ(f.Int("ImgHdr_Frame"), 3);
  EXPECT_NEAR(f.Header.GetEntryValueAsFloat("ImgHdr_Z0", -1, 0), 2.0, 1e-5);
  EXPECT_LT(f.Int("TTResult_StopAfter"), 60000) << "ended by the scan, not by the acquisition time";
  EXPECT_EQ(FSim.PolarityRises(3), 1) << "one frame marker between the two frames";
  EXPECT_EQ(FSim.Calls("PI_WGO 0 [1, 2] [385, 385]").size(), 2u);
}

}  // namespace
}  // namespace vsk
