#pragma once
// The thread that writes the accumulated image of a run that sums its frames (engine/SmartImage.h)
// into the per-pixel file at the finish: one line after the other as a frame of its own, each
// pixel in the shorter of its two forms. The lines of a band of rows are put together side by
// side on the worker pool and written in order, and the band's memory is given back once they
// are in the file. The writer starts it and waits for it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/EngineThread.h"

namespace vsk {

class TSDVRWriterAnalysis;
class TSmartImage;

class TTempImageWriter : public TEngineThread {
 public:
  // Takes the image, which it frees when it is done.
  TTempImageWriter(TSDVRWriterAnalysis* ABackLink, std::unique_ptr<TSmartImage> ASImage);
  ~TTempImageWriter() override;

 protected:
  void Execute() override;

 private:
  TSDVRWriterAnalysis* const BackLink;
  std::unique_ptr<TSmartImage> SImage;
  std::vector<std::vector<uint16_t>> FLines;  // the words of the lines of one band
};

}  // namespace vsk
