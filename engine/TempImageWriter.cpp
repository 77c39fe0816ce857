#include "engine/TempImageWriter.h"

#include <algorithm>

#include "engine/SDVRRecord.h"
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

bool TTempImageWriter::Flush() {
  if (FFailed) return false;
  const auto bytes = static_cast<int64_t>(FBuffer.size() * 2);
  int error = 0;
  if (BackLink->WriteAt(FLineStart + FLineWritten, FBuffer.data(), bytes, error) != bytes) {
    BackLink->FailWrite(error);
    FFailed = true;
    return false;
  }
  FLineWritten += bytes;
  FBuffer.clear();
  return true;
}

void TTempImageWriter::WordValueToImgBuffer(uint16_t Word) {
  if (FBuffer.size() >= kBufferWords && !Flush()) return;
  FBuffer.push_back(Word);
}

void TTempImageWriter::WritePixel(int32_t X, int32_t Y, TSmartPixel& P) {
  const int32_t bins = SImage->Bins();
  const int32_t n = P.NumChannels;
  if (!P.Histogram && 2 * P.Num <= int64_t{bins} * n) {
    WordValueToImgBuffer(TSDVRRecord::SpecialWord(false, static_cast<uint32_t>(X)));
    // No channel list: a 0 channel count and a 0x0000 word.
    WordValueToImgBuffer(0);
    WordValueToImgBuffer(0);
    for (const TSmartPhotonBlock* b = P.Photons; b; b = b->Next)
      for (int32_t i = 0; i < b->Index; ++i) WordValueToImgBuffer(b->Photons[static_cast<size_t>(i)]);
    return;
  }
  WordValueToImgBuffer(TSDVRRecord::SpecialWord(true, static_cast<uint32_t>(X)));
  WordValueToImgBuffer(0);
  WordValueToImgBuffer(0);
  WordValueToImgBuffer(static_cast<uint16_t>(n));
  SImage->Settle(Y, P);
  if (!P.Histogram) {
    // Counted from the words: the rows of the channels present, each count at most 65,535.
    if (FCounts.empty()) FCounts.resize(size_t{256} * kSDVRMaxBins);
    P.Channels.ForEach([this](uint32_t c) {
      std::fill_n(FCounts.begin() + static_cast<ptrdiff_t>(c * kSDVRMaxBins), kSDVRMaxBins, 0);
    });
    for (const TSmartPhotonBlock* b = P.Photons; b; b = b->Next)
      for (int32_t i = 0; i < b->Index; ++i) {
        const TSDVRRecord r{b->Photons[static_cast<size_t>(i)]};
        uint16_t& c = FCounts[size_t{r.GetChannel()} * kSDVRMaxBins + r.GetDecayTime()];
        if (c < 0xFFFF) ++c;
      }
  }
  P.Channels.ForEach([&](uint32_t c) {
    WordValueToImgBuffer(static_cast<uint16_t>(c));
    const uint16_t* counts =
        P.Histogram ? SImage->Counts(Y, P, c) : FCounts.data() + size_t{c} * kSDVRMaxBins;
    for (int32_t bin = 0; bin < bins; ++bin) WordValueToImgBuffer(counts ? counts[bin] : 0);
  });
}

void TTempImageWriter::Execute() {
  TDataDirectory& dd = BackLink->FDD;
  // The image is a frame of its own unless frame 0 is still empty.
  if (dd.GetNumLines(0) > 0) dd.AddFrameMarker();
  FBuffer.reserve(std::min<size_t>(kBufferWords, size_t{1} << 16));
  for (int32_t y = 0; y < SImage->PixY() && !FFailed; ++y) {
    FLineStart = BackLink->FRecordEnd;
    FLineWritten = 0;
    for (int32_t x = 0; x < SImage->PixX(); ++x) {
      TSmartPixel& p = SImage->Pixel(x, y);
      if (p.Num > 0) WritePixel(x, y, p);
      SImage->Release(p);
    }
    WordValueToImgBuffer(kSDVREndOfLine);
    if (!Flush()) break;
    // Listed only once all its words are in the file.
    dd.AddLineMarker(FLineStart - BackLink->FBinOffset);
    BackLink->FRecordEnd = FLineStart + FLineWritten;
  }
  // Also after an exception the image goes with this object, which the writer frees at once.
  SImage.reset();
}

}  // namespace vsk
