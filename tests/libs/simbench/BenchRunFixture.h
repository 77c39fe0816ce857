#pragma once
// What the whole-chain tests of the simulated bench share: the Zentavosk driver on Zvlib and the
// simulated unit taking its records from the bench, a data folder of their own, a planted sample,
// and an image run of a scanner that writes the raw records.

#include <gtest/gtest.h>

#include <string>

#include "libs/simbench/SimBench.h"
#include "tests/engine/ScannedRunFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

class BenchRunFixture : public ScannedRunFixture {
 protected:
  BenchRunFixture() : FDataEnv("VESKARON_DATA", FData.Path().c_str()) {}

  // The unit on the bench with `seed`, and the bench with the sample `text`.
  void SetUpBench(const std::string& text, const char* seed = "3") {
    ScannedRunFixture::SetUp();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", seed);
    char error[256];
    ASSERT_EQ(SimBench_LoadSampleText(text.c_str(), error, sizeof error), 0) << error;
  }

  // Runs an image scan of `scanner` and returns the raw records' file.
  TWJFContents RunImage(TScanner& scanner) {
    TWJFContents file = RecordScan(scanner, mmImage, 60000, "Scan.wjf");
    Dev.Disconnect();
    return file;
  }

  TempFolder FData;
  ScopedEnv FDataEnv;
};

}  // namespace vsk::test
