/*
 * Turns a stream of photon and marker records into a scrolling preview of scan lines, with one
 * ring of rows per channel selection. Photons between a start and a stop marker are collected in a
 * buffer. The stop marker sorts them into pixels by time, adds the line to each ring and may end
 * the measurement at a line limit. GetImages reads the newest complete rows from a ring, and
 * FRingLock keeps it from seeing half a line. PrepareRecording must run before a recording,
 * because it gives the rings their size.
 */
#include "liveview/LinePreviewAnalysis.h"

#include <algorithm>

#include "devices/TCSPCInterface.h"
#include "foundation/Logging.h"
#include "liveview/LiveContext.h"

namespace vsk {

// ---- one selection's ring ----

void TFastLineAnalysis::NextLine() {
  // The call comes before the line is added. With a LineBinning of 4, three calls stay on the row
  // and the fourth moves on, so its line is the first in the fresh row.
  if (++LinesBinned < LineBinning) return;
  LinesBinned = 0;
  if (++CurLineIdx >= MaxLines) {
    CurLineIdx = 0;
    FWraparound = true;
  }
  if (CurLineIdx < static_cast<int32_t>(Image.size())) {
    // Lines are added to a row, not assigned, so counts from the previous pass round the ring must
    // be cleared first.
    std::fill(Image[static_cast<size_t>(CurLineIdx)].begin(), Image[static_cast<size_t>(CurLineIdx)].end(),
              0);
    std::fill(FLTImage[static_cast<size_t>(CurLineIdx)].begin(),
              FLTImage[static_cast<size_t>(CurLineIdx)].end(), 0);
  }
}

// The ring holds 2 * N rows of N pixels, which leaves N finished rows to show besides the one
// being filled. A negative N counts as 0 and gives an empty ring.
void TFastLineAnalysis::ResizeImage(int32_t N) {
  const int32_t n = std::max(N, 0);
  FWraparound = false;
  MaxLines = 2 * n;
  Image.assign(static_cast<size_t>(MaxLines), std::vector<int64_t>(static_cast<size_t>(n), 0));
  FLTImage.assign(static_cast<size_t>(MaxLines), std::vector<int64_t>(static_cast<size_t>(n), 0));
  // A ring that shrank below the row kept from the last run starts again at its first row.
  if (CurLineIdx >= MaxLines) CurLineIdx = 0;
}

// ---- the analysis ----

TLinePreviewAnalysis::TLinePreviewAnalysis() = default;

TLinePreviewAnalysis::~TLinePreviewAnalysis() {
  FreeSpaces();
}

// Resetting the pointer makes repeated calls harmless and tells GotPhoton to count photons without
// storing them.
void TLinePreviewAnalysis::FreeSpaces() {
  if (TempSpace) FBuffers.FreeBuffer(TempSpace);
  TempSpace = nullptr;
}

// The returned index is the one GetLineBinning and GetImages take. A binning below 1 becomes 1.
// Only the line rows are sized here; the ring gets its rows in PrepareRecording.
int32_t TLinePreviewAnalysis::AddFastLineAnalysis(const TChannelSet& ChannelSet, int32_t ALineBinning) {
  auto a = std::make_unique<TFastLineAnalysis>();
  a->Channels = ChannelSet;
  a->LineBinning = std::max(ALineBinning, 1);
  std::lock_guard lock(FRingLock);
  const auto n = static_cast<size_t>(FPreviewPix);
  FastAnalyses.push_back(TSelection{std::move(a), std::vector<int64_t>(n, 0), std::vector<int64_t>(n, 0)});
  return static_cast<int32_t>(FastAnalyses.size()) - 1;
}

int32_t TLinePreviewAnalysis::GetLineBinning(int32_t Idx) const {
  std::lock_guard lock(FRingLock);
  if (Idx < 0 || Idx >= static_cast<int32_t>(FastAnalyses.size())) return 1;
  return FastAnalyses[static_cast<size_t>(Idx)].Analysis->LineBinning;
}

double TLinePreviewAnalysis::GetTimePerLine() const {
  const int64_t length = FLineLengthTime.load(std::memory_order_relaxed);
  if (length > 0) return static_cast<double>(length) * FGlobRes.load(std::memory_order_relaxed);
  return FTimePerPix.load(std::memory_order_relaxed) * 0.001 * FPreviewPix * 2;
}

// A marker input of 0 in the header becomes -1, which GotMarker never sees as fired.
void TLinePreviewAnalysis::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                          const TVarValue& VarValue) {
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (AIdent == "ImgHdr_BiDirect") FIsBidirect = VarValue.AsBool();
  // The header counts the marker inputs from 1.
  else if (AIdent == "ImgHdr_LineStart")
    StartMarker = static_cast<int32_t>(VarValue.AsInt64()) - 1;
  else if (AIdent == "ImgHdr_LineStop")
    StopMarker = static_cast<int32_t>(VarValue.AsInt64()) - 1;
  else if (AIdent == "ImgHdr_X0")
    FImgProps.X0 = static_cast<float>(VarValue.AsDouble());
  else if (AIdent == "ImgHdr_Y0")
    FImgProps.Y0 = static_cast<float>(VarValue.AsDouble());
  else if (AIdent == "ImgHdr_Z0")
    FImgProps.Z0 = static_cast<float>(VarValue.AsDouble());
  else if (AIdent == "ImgSamplePosX")
    FImgProps.SX = static_cast<float>(VarValue.AsDouble());
  else if (AIdent == "ImgSamplePosY")
    FImgProps.SY = static_cast<float>(VarValue.AsDouble());
  else if (AIdent == "ImgHdr_TimePerPixel")
    FTimePerPix.store(VarValue.AsDouble(), std::memory_order_relaxed);
  else if (AIdent == "MeasDesc_GlobalResolution")
    FGlobRes.store(VarValue.AsDouble(), std::memory_order_relaxed);
}

void TLinePreviewAnalysis::PrepareRecording() {
  TRecordAnalysis::PrepareRecording();
  // With the length at 0, GetTimePerLine falls back to the header's estimate until this run has
  // measured its own.
  FLineLengthTime.store(0, std::memory_order_relaxed);
  FStartMarkerTime = 0;
  FNumLines.store(0, std::memory_order_relaxed);
  CurLine = 0;
  LinePos = lpInBetween;
  FreeSpaces();
  TempSpace = FBuffers.NewBuffer();
  // The redraw threads may be reading the rings right now.
  std::lock_guard lock(FRingLock);
  for (TSelection& s : FastAnalyses) {
    s.Analysis->ResizeImage(FPreviewPix);
    s.Counts.assign(static_cast<size_t>(FPreviewPix), 0);
    s.Sums.assign(static_cast<size_t>(FPreviewPix), 0);
  }
}

void TLinePreviewAnalysis::FinishRecording(int32_t StopReason) {
  TRecordAnalysis::FinishRecording(StopReason);
  FreeSpaces();
}

// Needs a valid TempSpace. The unsigned cast also turns away negative channels, as they become
// values far above 255.
inline void TLinePreviewAnalysis::StorePhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  // Photons outside every channel set (above 255) or without a decay time place nothing; the
  // pixels are cut by the line's time span alone, so leaving them out changes no other photon.
  if (LinePos != lpInLine || DTime < 0 || static_cast<uint32_t>(Channel) > 255) return;
  TPseudoPixel& b = *TempSpace;
  // Index counts only the records of the last slice. A new slice is appended only when that one is
  // full, and EndLine relies on this when it reads the earlier slices to their end.
  if (!b.Last || b.Index == kSliceRecords) [[unlikely]] {
    TTTTRSlice* s = FBuffers.NewSlice();
    if (b.Last)
      b.Last->Next = s;
    else
      b.Start = s;
    b.Last = s;
    b.Index = 0;
  }
  // Decay times above 65535 are stored as 65535.
  TLinePhoton& r = b.Last->Data[b.Index++];
  r.Time = TimeTag;
  r.Info =
      TLinePhoton::MakeInfo(static_cast<uint32_t>(std::min(DTime, 0xFFFF)), static_cast<uint32_t>(Channel));
}

void TLinePreviewAnalysis::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  CountPhoton(DTime, Channel);
  if (TempSpace) StorePhoton(TimeTag, DTime, Channel);
}

// Passed to DecodeBlock as the receiver of its records. Photon can skip GotPhoton's null test
// because GotBlock has made sure of the buffer.
struct TLinePreviewAnalysis::THandlers {
  TLinePreviewAnalysis& A;
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    A.CountPhoton(DTime, Channel);
    A.StorePhoton(TimeTag, DTime, Channel);
  }
  void Marker(int64_t TimeTag, int32_t Markers) { A.GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { A.GotOverflow(Count); }
};

bool TLinePreviewAnalysis::GotBlock(PMemBlock Block) {
  // Blocks only come between the preparation and the finish, which make and free the space.
  if (!TempSpace) TempSpace = FBuffers.NewBuffer();
  THandlers handlers{*this};
  DecodeBlock(Block, handlers);
  return true;
}

// A start inside an open line and a stop outside one are ignored, so a missed stop makes the line
// run on to the next stop.
void TLinePreviewAnalysis::GotMarker(int64_t TimeTag, int32_t Markers) {
  TRecordAnalysis::GotMarker(TimeTag, Markers);
  if (!TempSpace) TempSpace = FBuffers.NewBuffer();
  auto fired = [Markers](int32_t Marker) { return Marker >= 0 && Marker < 31 && ((Markers >> Marker) & 1); };
  // The stop before the start: one record with both bits ends a line and opens the next.
  if (fired(StopMarker) && LinePos == lpInLine) {
    EndLine(TimeTag);
    LinePos = lpInBetween;
  }
  if (fired(StartMarker) && LinePos == lpInBetween) {
    LinePos = lpInLine;
    TempSpace->StartPos = TimeTag;
    // The first start of a run has no predecessor to measure from. The length spans start to
    // start, so it includes the time between lines.
    if (FStartMarkerTime > 0) FLineLengthTime.store(TimeTag - FStartMarkerTime, std::memory_order_relaxed);
    FStartMarkerTime = TimeTag;
  }
}

// Divides the line's time span evenly into n pixels. From 1000 to 3000 with n = 4 the width is
// 500, so a photon at 1500 falls in pixel 1, or in pixel 2 when the line is reversed. With
// bidirectional scanning every second line is reversed, beginning with the second.
void TLinePreviewAnalysis::EndLine(int64_t TimeTag) {
  TPseudoPixel& b = *TempSpace;
  b.CurLine = static_cast<int32_t>(CurLine);
  b.EndPos = TimeTag;
  const int32_t n = FPreviewPix;
  const double width = std::max(static_cast<double>(b.EndPos - b.StartPos) / n, 1.0);
  double boundary = static_cast<double>(b.StartPos) + width;
  const bool reversed = FIsBidirect && (b.CurLine & 1) != 0;

  // The walk goes into the analysis thread's own line rows; the ring sees the line only whole.
  int32_t i = 0;
  // The pixel index only moves forward, so the walk relies on photons being stored in time order.
  bool beyond = false;
  for (const TTTTRSlice* s = b.Start; s && !beyond; s = s->Next) {
    const uint32_t count = s == b.Last ? b.Index : kSliceRecords;
    for (uint32_t k = 0; k < count; ++k) {
      const TLinePhoton& p = s->Data[k];
      // A photon on a boundary belongs to the later pixel.
      while (static_cast<double>(p.Time) >= boundary) {
        ++i;
        boundary += width;
        if (i >= n) break;
      }
      if (i >= n) {
        beyond = true;  // photons after the last pixel are dropped
        break;
      }
      const auto x = static_cast<size_t>(reversed ? n - 1 - i : i);
      const uint8_t channel = p.Chan();
      const uint32_t dtime = p.DTime();
      // A photon counts in every selection whose set holds its channel, so selections may overlap.
      for (TSelection& sel : FastAnalyses) {
        if (!sel.Analysis->Channels.test(channel)) continue;
        ++sel.Counts[x];
        sel.Sums[x] += dtime;
      }
    }
  }

  {
    std::lock_guard lock(FRingLock);
    for (TSelection& sel : FastAnalyses) {
      TFastLineAnalysis& a = *sel.Analysis;
      // Must come before the adding, since it may move to a new row and zero it. It changes the
      // ring and so needs the lock.
      a.NextLine();
      if (a.CurLineIdx >= static_cast<int32_t>(a.Image.size())) continue;
      std::vector<int64_t>& counts = a.Image[static_cast<size_t>(a.CurLineIdx)];
      std::vector<int64_t>& sums = a.FLTImage[static_cast<size_t>(a.CurLineIdx)];
      const size_t m = std::min(counts.size(), sel.Counts.size());
      for (size_t x = 0; x < m; ++x) {
        counts[x] += sel.Counts[x];
        sums[x] += sel.Sums[x];
      }
    }
  }
  for (TSelection& sel : FastAnalyses) {
    std::fill(sel.Counts.begin(), sel.Counts.end(), 0);
    std::fill(sel.Sums.begin(), sel.Sums.end(), 0);
  }

  FBuffers.ClearBuffer(b);
  ++CurLine;
  FNumLines.fetch_add(1, std::memory_order_relaxed);
  // Comes last so that the line reaching the limit is already in the rings and the count.
  CheckLineLimit();
}

// A negative limit means none. The check runs only at a line's end, so a limit of 0 stops after
// the first line. Once the device has stopped, lines still being decoded ask for no second stop.
void TLinePreviewAnalysis::CheckLineLimit() {
  const int64_t limit = FNumLinesStop.load(std::memory_order_relaxed);
  if (limit < 0 || FNumLines.load(std::memory_order_relaxed) < limit) return;
  TTCSPCDevice* device = LiveTCSPC();
  if (!device || !device->GetIsRunning()) return;
  if (IsInfoLevel()) LogInfo(LVLogSource(), "Measurement stopped because Line limit reached.");
  device->EndMeasurement();
}

// An index out of range leaves the outputs untouched. The images are indexed [x][y] while the ring
// is [row][x], so copying transposes. The lifetime image holds the mean decay time per pixel in
// the record's raw units, and 0 where no photon fell.
void TLinePreviewAnalysis::GetImages(int32_t Index, TIntImage& IntImage, TFLTImage& FastLTImage,
                                     TImageProps& Properties) const {
  std::lock_guard lock(FRingLock);
  if (Index < 0 || Index >= static_cast<int32_t>(FastAnalyses.size())) return;
  const TFastLineAnalysis& a = *FastAnalyses[static_cast<size_t>(Index)].Analysis;
  const int32_t n = FPreviewPix;
  Properties = FImgProps;
  Properties.PixX = n;
  Properties.PixY = n;
  // Every output row is written: rows without a source row are zero, never the last run's.
  IntImage.assign(static_cast<size_t>(n), std::vector<int64_t>(static_cast<size_t>(n), 0));
  FastLTImage.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
  // A ring not yet sized for n pixels gives an all-zero image.
  if (a.MaxLines < n || static_cast<int32_t>(a.Image.size()) < a.MaxLines) return;

  // The n rows before the one being filled, oldest first.
  int32_t out = 0;
  auto copyRow = [&](int32_t row) {
    const std::vector<int64_t>& counts = a.Image[static_cast<size_t>(row)];
    const std::vector<int64_t>& sums = a.FLTImage[static_cast<size_t>(row)];
    const auto y = static_cast<size_t>(out++);
    for (int32_t x = 0; x < n; ++x) {
      const int64_t c = counts[static_cast<size_t>(x)];
      IntImage[static_cast<size_t>(x)][y] = c;
      FastLTImage[static_cast<size_t>(x)][y] =
          c > 0 ? static_cast<double>(sums[static_cast<size_t>(x)]) / static_cast<double>(c) : 0.0;
    }
  };
  const int32_t cur = a.CurLineIdx;
  // After a wrap the older rows sit at the ring's end. With n = 4, 8 rows and cur = 1, rows 5, 6
  // and 7 are copied here and row 0 below. Before a wrap only the rows below cur are copied, from
  // the first output row on.
  if (a.FWraparound && cur < n)
    for (int32_t row = a.MaxLines - (n - cur); row < a.MaxLines; ++row) copyRow(row);
  for (int32_t row = std::max(0, cur - n); row < cur; ++row) copyRow(row);
}

}  // namespace vsk
