#pragma once
// Image runs on the replay scanner: a recording with a scan's geometry makes the replay scanner
// prepare that scan while the synthetic unit plays the scanned image (tests/engine/ImageStream.h);
// the wait for the run's end comes with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/HeaderEntries.h"
#include "devices/FakeScanner.h"
#include "engine/Measurement.h"
#include "tests/data/TestFolder.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/RunWait.h"

namespace vsk::test {

// Keeps the scanner registry as it was, and forgets the recording; the replay scanner enrols
// when it finds one.
struct TKeptScannerClasses {
  TKeptScannerClasses() : Saved(RegisteredScannerClasses()) {}
  ~TKeptScannerClasses() {
    ClearFakeScanner();
    ClearScannerClasses();
    for (TScannerClass c : Saved) RegisterScannerClass(c);
  }
  TKeptScannerClasses(const TKeptScannerClasses&) = delete;
  TKeptScannerClasses& operator=(const TKeptScannerClasses&) = delete;
  std::vector<TScannerClass> Saved;
};

// Writes a recording with the scan's geometry into Folder for the replay scanner and connects
// Scanner to it, scanning X fast and Y slow.
inline void ReplayScanOf(const TImageScan& Scan, const std::filesystem::path& Folder, TFakeScanner& Scanner) {
  THeaderEntries h;
  h.AddEntry("Fast_Load_End", -1, htEmpty8);
  h.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{Scan.LineStart});
  h.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{Scan.LineStop});
  h.SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{Scan.Frame});
  h.SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{Scan.PixX});
  h.SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{Scan.PixY});
  h.SetHeaderValue("ImgHdr_BiDirect", -1, htBool8, Scan.Bidirect);
  h.AddEntry("Header_End", -1, htEmpty8);
  std::vector<uint8_t> bytes(static_cast<size_t>(h.GetHeaderAsBinary(nullptr, "DVTTTR")));
  ASSERT_EQ(h.GetHeaderAsBinary(bytes.data(), "DVTTTR"), static_cast<int64_t>(bytes.size()));
  WriteBytes((Folder / FakeScannerFileName(0)).string(), bytes);
  ASSERT_EQ(CheckForFakeScanner(Folder), 1);
  ASSERT_TRUE(Scanner.Connect("4200")) << Scanner.LastError();
  Scanner.ScanParameter().FastAxis = aiX;
  Scanner.ScanParameter().SlowAxis = aiY;
}

}  // namespace vsk::test
