#pragma once
// Per-pixel photon files for the image tests: written by the per-pixel writer as a measurement
// writes them, and opened by the data objects through a loader that reads only their header.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/SDVRLoaderItf.h"
#include "data/VarValue.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"

namespace vsk::test {

// Header tags a test adds: integers are stored as htInt8, texts as htAnsiString.
struct TSDVRTag {
  std::string Ident;
  int32_t Idx = -1;
  TVarValue Value;
};
using TSDVRTags = std::vector<TSDVRTag>;

// The per-pixel writer fed with the records of a scanned image of `scan.Frames` frames, every
// frame stored, with the scanner's tags and `tags`.
inline void WriteSDVRFile(const std::string& path, const TImageScan& scan, const TSDVRTags& tags = {}) {
  const TImageStream stream = MakeImageStream(scan);
  TSDVRWriterAnalysis writer(path, 1);
  writer.SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{scan.PixX});
  writer.SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{scan.PixY});
  writer.SetHeaderValue("ImgHdr_BiDirect", -1, htBool8, scan.Bidirect);
  writer.SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{scan.LineStart});
  writer.SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{scan.LineStop});
  writer.SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{scan.Frame});
  for (const TSDVRTag& tag : tags)
    writer.SetHeaderValue(tag.Ident, tag.Idx, tag.Value.Kind() == TVarValue::vkString ? htAnsiString : htInt8,
                          tag.Value);
  writer.SetNumAccumulateFrames(0);
  writer.PrepareRecording();
  std::vector<uint32_t> records = stream.Records;
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  EXPECT_TRUE(writer.GotBlock(&block));
  writer.FinishRecording(srEnded);
  EXPECT_FALSE(writer.WriteFailed());
}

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
