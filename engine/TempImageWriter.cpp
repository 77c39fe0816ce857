#include "engine/TempImageWriter.h"

#include <algorithm>

#include "engine/ParallelLoop.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SmartImage.h"

namespace vsk {

TTempImageWriter::TTempImageWriter(TSDVRWriterAnalysis* ABackLink, std::unique_ptr<TSmartImage> ASImage)
    : TEngineThread("SDVR Temp Image Writer", "TTempImageWriter"),
      BackLink(ABackLink),
      SImage(std::move(ASImage)) {}

TTempImageWriter::~TTempImageWriter() {
  TerminateAndWait();
}

void TTempImageWriter::Execute() {
  TDataDirectory& dd = BackLink->FDD;
  // The image is a frame of its own unless frame 0 is still empty.
  if (dd.GetNumLines(0) > 0) dd.AddFrameMarker();
  const int32_t pixY = SImage->PixY();
  FLines.resize(static_cast<size_t>(TSmartImage::kBandRows));
  bool failed = false;
  for (int32_t band = 0; band < SImage->Bands() && !failed; ++band) {
    const int32_t y0 = band * TSmartImage::kBandRows;
    const int32_t lines = std::min(TSmartImage::kBandRows, pixY - y0);
    ParallelFor(lines, [&](int64_t i, int32_t) {
      SImage->LineWords(y0 + static_cast<int32_t>(i), FLines[static_cast<size_t>(i)]);
    });
    for (int32_t i = 0; i < lines; ++i) {
      const std::vector<uint16_t>& words = FLines[static_cast<size_t>(i)];
      const int64_t start = BackLink->FRecordEnd;
      const auto bytes = static_cast<int64_t>(words.size() * 2);
      int error = 0;
      if (BackLink->WriteAt(start, words.data(), bytes, error) != bytes) {
        BackLink->FailWrite(error);
        failed = true;
        break;
      }
      // Listed only once all its words are in the file.
      dd.AddLineMarker(start - BackLink->FBinOffset);
      BackLink->FRecordEnd = start + bytes;
    }
    SImage->ReleaseBand(band);
  }
  // Also after an exception the image goes with this object, which the writer frees at once.
  FLines.clear();
  SImage.reset();
}

}  // namespace vsk
