#pragma once
// Time-tagged photon files as the engine's writer records them, listed in a catalog of a
// temporary folder, and the record builders of the two formats.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/VMRRawDataFile.h"
#include "engine/RecordAnalysis.h"
#include "engine/WJFWriterAnalysis.h"
#include "tests/data/CatalogFixture.h"

namespace vsk::test {

inline uint32_t T3Photon(uint32_t nsync, uint32_t dtime, uint32_t channel) {
  return channel << 25 | (dtime & 0x7FFF) << 10 | (nsync & 0x3FF);
}
inline uint32_t T3Overflow(uint32_t count = 1) {
  return 0x80000000u | 63u << 25 | (count & 0x3FF);
}
inline uint32_t T3Marker(uint32_t nsync, uint32_t bits) {
  return 0x80000000u | (bits & 0x3F) << 25 | (nsync & 0x3FF);
}
inline uint32_t T2Photon(uint32_t time, uint32_t channel) {
  return channel << 25 | (time & 0x1FFFFFF);
}
inline uint32_t T2Overflow(uint32_t count = 1) {
  return 0x80000000u | 63u << 25 | (count & 0x1FFFFFF);
}
inline uint32_t T2Marker(uint32_t time, uint32_t bits) {
  return 0x80000000u | (bits & 0x3F) << 25 | (time & 0x1FFFFFF);
}

// Tags beyond the record format and the resolutions.
struct TExtraTag {
  std::string Ident;
  TVarValue Value;
  int32_t Idx = -1;
};
using TTagList = std::vector<TExtraTag>;

class WJFFixture : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    SetCreatorSoftware("Veskaron", "2.1", 9077);
    Catalog = NewCatalog();
  }

  // Writes the records through the engine's writer into the catalog's folder and lists the file.
  // The tags are written as float64 when a double, else as int64 or text.
  TVMRWJFFile* Write(const std::string& name, uint32_t recType, const std::vector<uint32_t>& records,
                     double globRes = 25e-9, double decayRes = 25e-12, const TTagList& tags = {},
                     size_t blockRecords = 1 << 20) {
    const std::string path = Catalog->BaseFolder() + name;
    {
      TWJFWriterAnalysis w(path);
      w.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{recType});
      w.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, globRes);
      w.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, decayRes);
      for (const auto& [ident, value, idx] : tags) {
        const THeaderTypes type = value.Kind() == TVarValue::vkFloat    ? htFloat8
                                  : value.Kind() == TVarValue::vkString ? htAnsiString
                                                                        : htInt8;
        w.SetHeaderValue(ident, idx, type, value);
      }
      w.PrepareRecording();
      std::vector<uint32_t> block;
      for (size_t at = 0; at < records.size(); at += blockRecords) {
        block.assign(records.begin() + static_cast<std::ptrdiff_t>(at),
                     records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), at + blockRecords)));
        TMemBlock b{static_cast<int32_t>(block.size()), 0, block.data()};
        EXPECT_TRUE(w.GotBlock(&b)) << w.LastError();
      }
      w.FinishRecording(srEnded);
    }
    auto* wjf = Catalog->NewObject<TVMRWJFFile>();
    wjf->AttachFile(path);
    EXPECT_EQ(wjf->FileName(), name);
    return wjf;
  }

  TVMRCatalog* Catalog = nullptr;
};

}  // namespace vsk::test
