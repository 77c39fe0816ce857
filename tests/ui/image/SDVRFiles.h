#pragma once
// Per-pixel photon files for the image tests: written by the per-pixel writer as a measurement
// writes them (tests/engine/SDVRScanFile.h), and opened by the data objects through a loader that
// reads only their header.

#include <memory>
#include <string>

#include "data/HeaderEntries.h"
#include "data/SDVRLoaderItf.h"
#include "tests/engine/SDVRScanFile.h"

namespace vsk::test {

// Opens a per-pixel file as far as the data objects need it: its header, with the bin widths
// every such file carries.
class THeaderSDVRLoader : public ISDVRLoader {
 public:
  explicit THeaderSDVRLoader(const std::string& path) : FHeader(path) {
    FValid = FHeader.LoadHeader("DVSDVR", false) == lhOK && FHeader.GetEntryByName("SDVRBinWidths", -1);
  }
  bool IsValidFile() const override { return FValid; }
  std::string GetErrMsg() const override { return FValid ? "" : "not a per-pixel photon file"; }
  TCRCStatus GetCRCStatus() override { return csUnknown; }

 private:
  THeaderEntries FHeader;
  bool FValid = false;
};

inline void UseHeaderSDVRLoader() {
  SetSDVRLoaderFactory([](const std::string& path) { return std::make_unique<THeaderSDVRLoader>(path); });
}
inline void DropSDVRLoader() {
  SetSDVRLoaderFactory(nullptr);
}

}  // namespace vsk::test
