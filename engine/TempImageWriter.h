#pragma once
// The thread that writes the accumulated image of a run that sums its frames (engine/SmartImage.h)
// into the per-pixel file at the finish: one line after the other as a frame of its own, each
// pixel in the shorter of its two forms, with the blocks of a pixel given back as they are read.
// The writer starts it and waits for it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/EngineThread.h"

namespace vsk {

class TSDVRWriterAnalysis;
class TSmartImage;
struct TSmartPixel;

class TTempImageWriter : public TEngineThread {
 public:
  // Words written in one call at most (10 MiB).
  static constexpr size_t kBufferWords = 5242880;

  // Takes the image, which it frees when it is done.
  TTempImageWriter(TSDVRWriterAnalysis* ABackLink, std::unique_ptr<TSmartImage> ASImage);
  ~TTempImageWriter() override;

 protected:
  void Execute() override;

 private:
  void WritePixel(int32_t X, int32_t Y, TSmartPixel& P);
  void WordValueToImgBuffer(uint16_t Word);
  // Writes the buffer at the end of the line being written; false after a failed write.
  bool Flush();

  TSDVRWriterAnalysis* const BackLink;
  std::unique_ptr<TSmartImage> SImage;
  std::vector<uint16_t> FBuffer;
  std::vector<uint16_t> FCounts;
  int64_t FLineStart = 0;    // file position where the current line begins
  int64_t FLineWritten = 0;  // bytes of the current line written so far
  bool FFailed = false;
};

}  // namespace vsk
