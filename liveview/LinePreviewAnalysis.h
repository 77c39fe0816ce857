#pragma once
// The line preview of a line scan: a record analysis that cuts the photon stream into scan lines
// at the line markers, spreads each finished line's photons over 256 preview pixels of equal
// duration and keeps, per channel selection, a ring of recent lines as a count image and a
// decay-bin sum image for the kymograph. It also ends the run when a line limit is reached.
//
// The photons of the open line are only appended to slices; they are placed into pixels once per
// line, at its stop marker. The rings are shared with the redraw threads through one lock, taken
// once per finished line and per read, never per photon; readers see completed rows only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "data/ChannelSet.h"
#include "engine/ImageProps.h"
#include "engine/PixelSorter.h"
#include "engine/RecordAnalysis.h"
#include "engine/SDVRWriterAnalysis.h"

namespace vsk {

// One channel selection with its ring of line images, indexed [row][pixel].
class TFastLineAnalysis {
 public:
  TFastLineAnalysis() = default;
  virtual ~TFastLineAnalysis() = default;

  TChannelSet Channels;     // the photon channels that count
  int32_t LineBinning = 1;  // scan lines summed into one row, at least 1
  int32_t MaxLines = 0;     // rows of the ring
  int32_t CurLineIdx = 0;   // the row being filled
  int32_t LinesBinned = 0;  // lines already summed into the current row
  TIntImage Image;          // photon counts
  TIntImage FLTImage;       // sums of the photons' decay-time bins
  bool FWraparound = false;

  void AddPhoton(int32_t XPos, uint16_t Channel, uint16_t DTime) {
    if (Channel > 255 || !Channels.test(Channel)) return;
    const auto row = static_cast<size_t>(CurLineIdx);
    const auto x = static_cast<size_t>(XPos);
    ++Image[row][x];
    FLTImage[row][x] += DTime;
  }
  void NextLine();
  // Rows of N pixels; the ring gets 2 N rows, all zero.
  void ResizeImage(int32_t N);
};

class TLinePreviewAnalysis : public TRecordAnalysis {
 public:
  TLinePreviewAnalysis();
  ~TLinePreviewAnalysis() override;

  // Before the recording starts: a selection of channels with its line binning (at least 1);
  // returns its index.
  int32_t AddFastLineAnalysis(const TChannelSet& ChannelSet, int32_t LineBinning);
  // The last PreviewPix completed rows of analysis Index, oldest first, as images indexed
  // [pixel along the line][row]: counts and mean decay bins (0 without photons). An index out of
  // range leaves the outputs untouched.
  void GetImages(int32_t Index, TIntImage& IntImage, TFLTImage& FastLTImage, TImageProps& Properties) const;
  int32_t GetLineBinning(int32_t Idx) const;
  int32_t LineBinning(int32_t Idx) const { return GetLineBinning(Idx); }
  // Seconds per scan line: measured between the last two line starts, or estimated from the
  // pixel dwell time until then.
  double GetTimePerLine() const;
  double TimePerLine() const { return GetTimePerLine(); }
  int32_t PreviewPix() const { return FPreviewPix; }
  int64_t NumLines() const { return FNumLines.load(std::memory_order_relaxed); }
  // Finished lines after which the run is ended; -1 never.
  int64_t NumLinesStop() const { return FNumLinesStop.load(std::memory_order_relaxed); }
  void SetNumLinesStop(int64_t Value) { FNumLinesStop.store(Value, std::memory_order_relaxed); }

  void PrepareRecording() override;
  bool GotBlock(PMemBlock Block) override;
  void FinishRecording(int32_t StopReason) override;
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;
  // The record handlers; public so that a caller may feed decoded events directly.
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override;
  void GotMarker(int64_t TimeTag, int32_t Markers) override;

 private:
  struct THandlers;
  // One selection with what the analysis thread gathers of a line before it enters the ring.
  struct TSelection {
    std::unique_ptr<TFastLineAnalysis> Analysis;
    std::vector<int64_t> Counts;
    std::vector<int64_t> Sums;
  };

  void StorePhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  void EndLine(int64_t TimeTag);
  void CheckLineLimit();
  void FreeSpaces();

  bool FIsBidirect = false;
  int32_t StartMarker = 2;
  int32_t StopMarker = 1;
  int64_t CurLine = 0;
  TPseudoPixel* TempSpace = nullptr;
  TLinePos LinePos = lpInBetween;
  TImageProps FImgProps;
  std::vector<TSelection> FastAnalyses;
  const int32_t FPreviewPix = 256;
  std::atomic<int64_t> FNumLines{0};
  std::atomic<int64_t> FNumLinesStop{-1};
  std::atomic<double> FTimePerPix{0};
  std::atomic<double> FGlobRes{0};  // seconds per time tag
  int64_t FStartMarkerTime = 0;
  std::atomic<int64_t> FLineLengthTime{0};
  TLineBufferStore FBuffers;
  // Guards the rings (and the list of selections) against the readers.
  mutable std::mutex FRingLock;
};

}  // namespace vsk
