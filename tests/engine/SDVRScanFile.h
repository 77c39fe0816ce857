#pragma once
// Per-pixel photon files of a scanned image, written by the per-pixel writer as a measurement
// writes them: the writer set up with the scanner's tags, and a whole run of it over the scan's
// records. The engine's and the image layer's tests build their files with it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/VarValue.h"
#include "engine/SDVRWriterAnalysis.h"
#include "tests/engine/ImageStream.h"

namespace vsk::test {

// Header tags a test adds: integers are stored as htInt8, numbers as htFloat8, texts as
// htAnsiString.
struct TSDVRTag {
  std::string Ident;
  int32_t Idx = -1;
  TVarValue Value;
};
using TSDVRTags = std::vector<TSDVRTag>;

struct TSDVRFileOptions {
  int32_t AccumulateFrames = 0;  // -1 sums all frames, 0 stores every frame
  TSDVRTags Tags;
  TBinWidths BinWidths;  // empty: the writer's
  int32_t SorterThreads = 1;
  int64_t MeasTimeMs = 0;  // the run's time the measurement hands the writer at the end; 0: none
};

// A writer of the file at `path` (none when empty) with the scanner's tags of `scan`.
inline std::unique_ptr<TSDVRWriterAnalysis> MakeSDVRWriter(const std::string& path, const TImageScan& scan,
                                                           int32_t sorterThreads = 1) {
  auto writer = std::make_unique<TSDVRWriterAnalysis>(path, sorterThreads);
  writer->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{scan.PixX});
  writer->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{scan.PixY});
  writer->SetHeaderValue("ImgHdr_BiDirect", -1, htBool8, scan.Bidirect);
  writer->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{scan.LineStart});
  writer->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{scan.LineStop});
  writer->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{scan.Frame});
  return writer;
}

// A whole run of the writer over the records of `stream`, the scan of `scan`.
inline void WriteSDVRRun(const std::string& path, const TImageScan& scan, const TImageStream& stream,
                         const TSDVRFileOptions& options = {}) {
  const std::unique_ptr<TSDVRWriterAnalysis> writer = MakeSDVRWriter(path, scan, options.SorterThreads);
  for (const TSDVRTag& tag : options.Tags) {
    const TVarValue::TKind kind = tag.Value.Kind();
    writer->SetHeaderValue(tag.Ident, tag.Idx,
                           kind == TVarValue::vkString  ? htAnsiString
                           : kind == TVarValue::vkFloat ? htFloat8
                                                        : htInt8,
                           tag.Value);
  }
  if (!options.BinWidths.empty()) {
    ASSERT_TRUE(writer->SetBinWidths(options.BinWidths));
  }
  writer->SetNumAccumulateFrames(options.AccumulateFrames);
  if (options.MeasTimeMs > 0)
    writer->OnFinishRec = [ms = options.MeasTimeMs](const void*, int64_t& time) { time = ms; };
  writer->PrepareRecording();
  std::vector<uint32_t> records = stream.Records;
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  ASSERT_TRUE(writer->GotBlock(&block)) << writer->LastError();
  writer->FinishRecording(srEnded);
  EXPECT_FALSE(writer->WriteFailed());
}

// The same over the records of the scan, every frame stored, with the tags.
inline void WriteSDVRFile(const std::string& path, const TImageScan& scan, const TSDVRTags& tags = {}) {
  TSDVRFileOptions options;
  options.Tags = tags;
  WriteSDVRRun(path, scan, MakeImageStream(scan), options);
}

}  // namespace vsk::test
