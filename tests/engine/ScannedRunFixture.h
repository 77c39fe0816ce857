#pragma once
// Whole scanned measurements on the Zentavosk driver over the TCSPC library's simulated unit, with
// a scanner of the test's choice: the run writes a time-tagged photon file and ends by itself.

#include <gtest/gtest.h>

#include <string>

#include "devices/ScannerInterface.h"
#include "engine/Measurement.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"

namespace vsk::test {

class ScannedRunFixture : public ZentavoskRunFixture {
 protected:
  // Runs a measurement of `mode` with `scanner` into the photon file `fileName` of the test's folder
  // and returns the file.
  TWJFContents RunScanned(TScanner& scanner, TMeasMode mode, int32_t acqTimeMs, const std::string& fileName) {
    SimSet(0, "stream_records", "100000");  // a small file
    TWJFContents file = RecordScan(scanner, mode, acqTimeMs, fileName);
    EXPECT_FALSE(scanner.IsScanning());
    return file;
  }

  // The same with the unit as it is set up.
  TWJFContents RecordScan(TScanner& scanner, TMeasMode mode, int32_t acqTimeMs, const std::string& fileName) {
    EXPECT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
    EXPECT_TRUE(Dev.SetValue(dpAcqTime, acqTimeMs));
    const std::string path = Folder.File(fileName);
    {
      TMeasurement m;
      m.SetTCSPC(&Dev);
      m.SetScanner(&scanner);
      m.SetMeasMode(mode);
      m.SetAnalyseSDVR(false);
      m.SetWriteWJF(true);
      m.SetWJFFilename(path);
      EXPECT_TRUE(m.StartMeasurement()) << m.LastError();
      RunUntilItEnds(m);
      EXPECT_EQ(m.LastError(), "");
    }
    return ReadWJF(path);
  }
};

}  // namespace vsk::test
