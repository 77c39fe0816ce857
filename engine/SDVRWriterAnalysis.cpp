/*
 * Collects the photons between a line's start and stop markers, has a pool of sorter threads work
 * on them in batches of lines, and stores the result as a per-pixel photon file with a directory
 * of line offsets and a preview picture. The decoding thread fills a chain of line buffers and
 * hands it over when enough lines are gathered, when they have waited too long, or at the last row
 * of the image. Without accumulation the batches append their words to the file in task order;
 * with accumulation they merge into one image, band by band in ticket order, which is written at
 * the end. Live images are read while the sorters add to them, so both sides rely on atomic
 * values. Bins, fast analyses and header values are set first, then come PrepareRecording, the
 * blocks and FinishRecording; the bin tables stay fixed in between.
 */
#include "engine/SDVRWriterAnalysis.h"

#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "data/HeaderSeal.h"
#include "devices/SimulatorInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/FastLifetime.h"
#include "engine/PIEMaker.h"
#include "engine/PhotonFile.h"
#include "engine/SDVRFormat.h"
#include "engine/SDVRRecord.h"
#include "engine/SmartImage.h"
#include "engine/TempImageWriter.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

// The header is serialised once with this much room beyond its measured size.
constexpr int64_t kHeaderSlack = 1000;

// Tags the writer takes for itself or that describe the time-tagged file, never copied.
constexpr std::string_view kNotCopied[] = {"TTResult_NumberOfRecords",
                                           "TTResultFormat_BitsPerRecord",
                                           "TTResultFormat_TTTRRecType",
                                           "ImgHdr_LineStart",
                                           "ImgHdr_LineStop",
                                           "ImgHdr_Frame",
                                           "CreatorSW_Name",
                                           "CreatorSW_Version",
                                           "CreatorSW_SVNBuild",
                                           "CreatorSW_Modules",
                                           "CreatorSW_ModuleName",
                                           "CreatorSW_ModuleVers",
                                           "CreatorSW_ContentVersion",
                                           "File_GUID"};

// Decides only about the new file's header. SetHeaderValue still takes a tag such as
// ImgHdr_LineStart for the writer's own use and passes it to the base class.
bool IsCopied(std::string_view Ident) {
  return std::find(std::begin(kNotCopied), std::end(kNotCopied), Ident) == std::end(kNotCopied);
}

// A local static is built at its first use, so the painter is ready whatever the order in which
// other units initialise their globals.
TFLIMBitmapPainter& Painter() {
  static TFLIMBitmapPainter painter = DrawCountBitmap;
  return painter;
}

uint8_t Clamp255(double v) {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

}  // namespace

// An empty function brings back the built-in painter, so MakeBitmap can call the painter without
// testing it.
void SetFLIMBitmapPainter(TFLIMBitmapPainter Painter_) {
  Painter() = Painter_ ? std::move(Painter_) : TFLIMBitmapPainter(DrawCountBitmap);
}

// Paints the counts in grey and ignores the lifetimes. With a peak of 200, c is 180: a count of 90
// gives 127.5, rounded to 128, and counts from 180 on give 255. The peak starts at 1, so an image
// without photons divides by 1 and comes out black. Counts is indexed column first and must cover
// PixX by PixY.
void DrawCountBitmap(const TIntImage& Counts, const TFLTImage&, const TImageProps& Props, TBitmap32& Bitmap) {
  const int32_t pixX = std::max(0, Props.PixX), pixY = std::max(0, Props.PixY);
  Bitmap.SetSize(pixX, pixY);
  int64_t peak = 1;
  for (int32_t x = 0; x < pixX; ++x)
    for (int32_t y = 0; y < pixY; ++y) peak = std::max(peak, Counts[x][y]);
  // The brightest tenth of the range saturates.
  const double c = std::max(1.0, std::nearbyint(0.9 * static_cast<double>(peak)));
  for (int32_t y = 0; y < pixY; ++y)
    for (int32_t x = 0; x < pixX; ++x) {
      // Counts above c give more than 255 here and rely on the clamp.
      const uint32_t v = Clamp255(static_cast<double>(Counts[x][y]) / c * 255.0);
      Bitmap.SetPixel(x, y, 0xFF000000u | v << 16 | v << 8 | v);
    }
}

// ---- creation ----

TSDVRWriterAnalysis::TSDVRWriterAnalysis(const std::string& AFilename, int32_t SorterThreads)
    : FFilename(AFilename), FTick(&TickCount) {
  // With an empty name no file is created, and the run serves the live images and the statistics.
  // Otherwise the file grows under a temporary name until CompleteFile gives it the final one.
  RegisterSDVRFastLoadTags();
  AddPhotonFileCreationTags(FSDVRHeader);
  if (!AFilename.empty()) {
    FFd = CreatePhotonFileTemp(AFilename, FTempName);
    if (FFd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create " + AFilename);
    // A run enters every scan line's offset: beyond the newest ones they wait beside the file, so
    // that a long run's memory does not grow with its lines.
    if (!FDD.SpillBeside(AFilename))
      TCSPCLogOut(tsWarn, "TSDVRWriterAnalysis: the line offsets of " + AFilename +
                                 " stay in memory (no file for them beside it: " + ErrnoText(errno) + ")");
  }
  // Frame 0 starts at line 0.
  FDD.AddFrameMarker();
  // The default of 128 bins of width 1 gives decay time 5 the bin 5; decay times from 127 on share
  // the last bin.
  SetBinWidths(TBinWidths(kSDVRMaxBins, 1));
  BitmapBuffer.assign(kSDVRPreviewBytes, 0);
  PixelSorterPool = std::make_unique<TPixelSorterPool>(SorterThreads);
}

// Sorters may still be waiting for their turn. They are woken and told to give up first, then the
// pool goes, and only then the buffers and the descriptor that its threads use.
TSDVRWriterAnalysis::~TSDVRWriterAnalysis() {
  {
    // Set under the lock although it is atomic: a sorter that has just tested its condition, but
    // does not sleep yet, would otherwise miss the notification.
    std::lock_guard lock(FNextThreadLock);
    FClosing = true;
  }
  FTurnChanged.notify_all();
  for (int32_t b = 0; b < FBandCount; ++b) {
    // A wait on an atomic returns only once the value has changed, so a notification alone would
    // not wake the sorters of MergeInBandOrder. The highest value ends the wait for whatever
    // ticket they hold, and their test of FClosing then ends the merge.
    FBandTurns[static_cast<size_t>(b)].store(INT64_MAX);
    FBandTurns[static_cast<size_t>(b)].notify_all();
  }
  PixelSorterPool.reset();
  FBuffers.FreeList(FTempSpaces);
  FTempSpaces = FTempSpace = nullptr;
  CloseFile();
  // A recording that never finished leaves the earlier file of the name as it was.
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

// May be called repeatedly: CompleteFile closes the descriptor and the destructor comes here
// again.
void TSDVRWriterAnalysis::CloseFile() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

// Replaces the bins and their lookup table, and returns false without a change for an empty list
// or during a run. Entries beyond the 128th are dropped. Widths of 1, 2 and 4 give the ends 1, 3
// and 7: decay time 0 falls into bin 0, 1 and 2 into bin 1, and 3 and above into bin 2.
bool TSDVRWriterAnalysis::SetBinWidths(const TBinWidths& Value) {
  // The bins stay as they are while the sorters use them, and a file needs 1 to 128 of them.
  if (Value.empty() || FSortSetup.ReverseSmart) return false;
  const size_t bins = std::min<size_t>(Value.size(), kSDVRMaxBins);
  FBinWidths.assign(Value.begin(), Value.begin() + static_cast<ptrdiff_t>(bins));
  FBinStarts.resize(bins);
  int32_t sum = 0;
  // Each entry is the end of its bin, exclusive, and thus the start of the next one. The lifetimes
  // built from these values are therefore means of bin ends.
  for (size_t i = 0; i < bins; ++i) FBinStarts[i] = sum += FBinWidths[i];
  FSmartBinLength = static_cast<int32_t>(bins);
  // The bin of every decay time: the first whose end lies beyond it, else the last bin.
  size_t j = 0;
  // The decay times rise, so j only moves forward and one pass fills the table. A bin of width 0
  // is stepped over unless it is the last.
  for (int32_t d = 0; d < static_cast<int32_t>(ReverseSmart.size()); ++d) {
    while (j < bins && d >= FBinStarts[j]) ++j;
    ReverseSmart[static_cast<size_t>(d)] = static_cast<uint8_t>(j < bins ? j : bins - 1);
  }
  return true;
}

// Refused during a run: the sorters hold a pointer to this vector, and a resize could move its
// elements away under them. A negative number counts as 0. New entries get their images in
// PrepareRecording.
void TSDVRWriterAnalysis::SetFastAnalysis(int32_t Value) {
  if (FSortSetup.ReverseSmart) return;
  FFastAnalysis.resize(static_cast<size_t>(std::max(0, Value)));
}

int32_t TSDVRWriterAnalysis::AddFastAnalysis() {
  // The sorters hold the array while a run goes on.
  if (FSortSetup.ReverseSmart) return -1;
  FFastAnalysis.emplace_back();
  return static_cast<int32_t>(FFastAnalysis.size()) - 1;
}

// Returns the first match. Analyses with re-assignment are passed over even if their channel index
// fits; -1 means that there is none.
int32_t TSDVRWriterAnalysis::FastIdxbyAnalysisChannelIdx(int32_t Idx, bool ASumFrames) const {
  for (size_t i = 0; i < FFastAnalysis.size(); ++i) {
    const TFastAnalysis& f = FFastAnalysis[i];
    if (f.AnalysisChannelIdx == Idx && !f.WithReAssignment && f.SumFrames == ASumFrames)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TSDVRWriterAnalysis::GetNumThreads() const {
  return PixelSorterPool ? PixelSorterPool->ThreadCount() : 0;
}

// The mean line length in time tags, multiplied by the global resolution; 0 before the first line.
// During a run the sum may already include a line that the count does not, as AddLineStatistics
// stores the sum first.
double TSDVRWriterAnalysis::GetAvgLineLength() const {
  const int64_t lines = FAllLineNum.load();
  return lines > 0 ? FAllLineLength.load() / static_cast<double>(lines) * FGlobRes : 0.0;
}

// ---- header entries ----

void TSDVRWriterAnalysis::SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                                         const TVarValue& VarValue) {
  // The writer's own fields follow the tags at any time, even after the header is in the file.
  // Marker numbers lose 1 to become bit positions: a line start of 3 sets StartMarker to 2, which
  // GotMarker tests as bit 2 of the marker mask.
  if (AIdent == "ImgHdr_BiDirect")
    FIsBidirect = VarValue.AsBool();
  else if (AIdent == "ImgHdr_PixX")
    FImgProps.PixX = static_cast<int32_t>(VarValue.AsInt64());
  else if (AIdent == "ImgHdr_PixY")
    FImgProps.PixY = static_cast<int32_t>(VarValue.AsInt64());
  // The tags hold the marker input numbers, from 1.
  else if (AIdent == "ImgHdr_LineStart")
    StartMarker = static_cast<int32_t>(VarValue.AsInt64()) - 1;
  else if (AIdent == "ImgHdr_LineStop")
    StopMarker = static_cast<int32_t>(VarValue.AsInt64()) - 1;
  else if (AIdent == "ImgHdr_Frame")
    FrameMarker = static_cast<int32_t>(VarValue.AsInt64()) - 1;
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
  else if (AIdent == "ImgHdr_PixResol")
    FImgProps.PixRes = static_cast<float>(VarValue.AsDouble());
  else if (AIdent == "ImgHdr_ScanDirection")
    FImgProps.ScanDir = static_cast<int32_t>(VarValue.AsInt64());
  else if (AIdent == "MeasDesc_GlobalResolution")
    FGlobRes = VarValue.AsDouble();

  // From here on the header must not change: CompleteFile patches values at offsets taken from the
  // header as it was written.
  if (IsHeaderWritten) return;
  TRecordAnalysis::SetHeaderValue(AIdent, Idx, Typ, VarValue);
  if (IsCopied(AIdent)) FSDVRHeader.SetHeaderValue(AIdent, Idx, Typ, VarValue);
}

// ---- preparation ----

void TSDVRWriterAnalysis::PrepareRecording() {
  // Sizes that cannot be stored are refused before any state of the run is touched. The rows have
  // no upper limit here, since the file's words hold the column and not the row.
  if (FImgProps.PixX < 0 || FImgProps.PixY < 0)
    throw std::invalid_argument("The image size " + std::to_string(FImgProps.PixX) + " x " +
                                std::to_string(FImgProps.PixY) + " is not valid");
  // The pixel index of the file's words has 12 bits.
  if (FImgProps.PixX > kSDVRMaxPixels)
    throw std::invalid_argument("The image is " + std::to_string(FImgProps.PixX) +
                                " pixels wide; a line of a per-pixel file holds at most " +
                                std::to_string(kSDVRMaxPixels));
  TRecordAnalysis::PrepareRecording();
  FCurFrameIntensity = 0;
  // A value of -1 means that no frame is complete yet; CheckForBleaching does nothing while the
  // first frame's intensity is not above 0.
  FFirstFrameIntensity = -1;
  FFrameIntensity = -1;
  // The limits must fall, as CheckForBleaching keeps the last one that lies above the signal.
  FWarnLimits = {0.8f, 0.5f, 0.2f};
  FAllLineLength = 0;
  FAllLineNum = 0;
  FMaxIntPix = 0;
  // Frames count from 1 here, while the arrays and the line buffers take FCurrentFrame - 1 as a
  // frame index from 0.
  FCurrentFrame = 1;
  StopAtNextFrameMarker = false;
  FStopRequested = false;
  if (FPIEMaker) FPIEMaker->SaveSettings(FSDVRHeader);

  // The line buffers start anew with one empty buffer. Photons that arrive before the first line
  // start are counted but not gathered, because LinePos says that no line is open.
  LastTime = FTick();
  LinePos = lpInBetween;
  FBuffers.FreeList(FTempSpaces);
  FTempSpaces = FTempSpace = nullptr;
  NewTempSpace();
  CurLine = 0;
  NumLines = 0;

  // The live image lies row by row in one vector, at y * PixX + x, unlike the TIntImage copies,
  // which are indexed column first.
  FLive.assign(static_cast<size_t>(std::max(0, FImgProps.PixX)) * static_cast<size_t>(std::max(0, FImgProps.PixY)),
               TLiveValue{});
  for (TFastAnalysis& f : FFastAnalysis) {
    SetImageSize(f.Image, f.FLTImage, FImgProps.PixX, FImgProps.PixY, true);
    if (f.DoFrameInt) f.FrameIntArr.assign(kFrameIntFrames, 0);
  }

  // These entries reserve room in the header for values known only at the end. The channel map and
  // the preview need their full length now, because they are later overwritten in place and the
  // photon words begin right behind the header.
  if (!IsHeaderWritten) {
    SetHeaderValue(std::string(kSDVRRecordFormat), -1, htInt8, int64_t{0});
    SetHeaderValue(std::string(kSDVRDirectoryPosition), -1, htInt8, int64_t{0});
    SetHeaderValue(std::string(kSDVRChannels), -1, htAnsiString, std::string(kSDVRChannelMapLength, '.'));
    SetHeaderValue(std::string(kSDVRPrevImageLink), -1, htInt8, int64_t{-1});
    if (auto* blob = dynamic_cast<TBinaryBlob*>(FSDVRHeader.AddEntryGet(kSDVRPrevImage, -1, htBinaryBlob)))
      blob->SetBytes(std::vector<uint8_t>(kSDVRPreviewBytes, 0));
    if (FPIEMaker) FPIEMaker->SaveSettings(FSDVRHeader);
    if (auto* widths = dynamic_cast<TFloatArray*>(FSDVRHeader.AddEntryGet(kSDVRBinWidths, -1, htFloatArray)))
      widths->SetValues(std::vector<double>(FBinWidths.begin(), FBinWidths.end()));
    SetHeaderValue("TTResult_StopAfter", -1, htInt8, int64_t{0});
    SetHeaderValue("TTResult_StopReason", -1, htInt8, int64_t{0});
    if (FFd >= 0) WriteHeader();
  }
  // An offset that is not positive becomes 0, so that 0 stands for an entry without a known place
  // in the file.
  auto valueOffset = [this](std::string_view ident) {
    const int64_t offset = FSDVRHeader.ValueOffset(ident, -1);
    return offset > 0 ? offset : 0;
  };
  FStopAfterOffset = valueOffset("TTResult_StopAfter");
  FStopReasonOffset = valueOffset("TTResult_StopReason");
  // Marker inputs 3 and 2 unless the scanner said otherwise.
  if (StartMarker < 0) StartMarker = 2;
  if (StopMarker < 0) StopMarker = 1;

  // The sorters see the run through this structure. Its pointers lead into the writer's own
  // vectors, which therefore must not be reallocated until FinishRecording. A set ReverseSmart
  // also serves as the sign that a run goes on, which the setters test.
  FSortSetup.PixX = FImgProps.PixX;
  FSortSetup.PixY = FImgProps.PixY;
  FSortSetup.IsBidirect = FIsBidirect;
  FSortSetup.Summing = GetAccumulateFrames();
  // Words are written only with an open file whose header is already in it, since the header's
  // size fixes where they begin.
  FSortSetup.WriteWords = FFd >= 0 && FBinOffset > 0;
  FSortSetup.Bins = FSmartBinLength;
  FSortSetup.ReverseSmart = ReverseSmart.data();
  FSortSetup.BinStarts = FBinStarts.data();
  FSortSetup.Live = FLive.data();
  FSortSetup.FastAnalyses = &FFastAnalysis;
  FSortSetup.UsedChannels = &UsedChannels;
  {
    // No sorter runs before the first hand-over.
    std::lock_guard lock(FWindowLock);
    FWindow.store(nullptr, std::memory_order_relaxed);
    FWindowStore.reset();
  }
  // A threshold of 0 turns off the automatic choice of a live window. That is the case when no
  // fast analysis without re-assignment exists, since SetLiveWindow gives images to no others.
  FWindowPhotons = std::any_of(FFastAnalysis.begin(), FFastAnalysis.end(),
                               [](const TFastAnalysis& f) { return !f.WithReAssignment; })
                       ? kWindowPhotons
                       : 0;
  FSortSetup.Window = &FWindow;
  // The division rounds up, so that a last incomplete group of rows has its lock too. If a lock
  // covered 8 rows, 20 rows would need (20 + 7) / 8 = 3 locks. An image without rows still gets
  // one.
  FRowLocks = std::make_unique<std::mutex[]>(
      static_cast<size_t>(std::max(1, (FImgProps.PixY + kLiveRowsPerLock - 1) / kLiveRowsPerLock)));
  FSortSetup.RowLocks = FRowLocks.get();

  {
    std::lock_guard lock(FTempImageLock);
    FTempImage.reset();
    FBandTurns.reset();
    FBandCount = 0;
    // Without a file the accumulated image would never be read.
    if (FSortSetup.Summing && FSortSetup.WriteWords) {
      FTempImage = std::make_unique<TSmartImage>(FImgProps.PixX, FImgProps.PixY, FSmartBinLength);
      FBandCount = FTempImage->Bands();
      // The turns start at 0 like the tickets, so the first batch that falls into a band finds it
      // due at once.
      FBandTurns = std::make_unique<std::atomic<int64_t>[]>(static_cast<size_t>(FBandCount));
      FBandTickets.assign(static_cast<size_t>(FBandCount), 0);
    }
    FSortSetup.Summed = FTempImage.get();
  }
}

// Serialises the header twice, first without a buffer to learn its size, then into memory, and
// throws if the two sizes differ. It goes to the start of the file in one piece; a short write
// empties the file and throws as well.
void TSDVRWriterAnalysis::WriteHeader() {
  const int64_t size = FSDVRHeader.GetHeaderAsBinary(nullptr, kSDVRFileMagic);
  std::vector<uint8_t> image(static_cast<size_t>(std::max<int64_t>(size, 0) + kHeaderSlack));
  if (size <= 0 || FSDVRHeader.GetHeaderAsBinary(image.data(), kSDVRFileMagic) != size)
    throw std::runtime_error("Error: Can't build the header of the SDVR File");
  int error = 0;
  if (WriteFully(FFd, 0, image.data(), size, error) != size) {
    // A file without its whole header holds nothing; leave it empty.
    if (::ftruncate(FFd, 0) != 0) TCSPCLogOut(tsError, "TSDVRWriterAnalysis: cannot empty " + FFilename);
    throw std::runtime_error(WriteErrorText("SDVR", error));
  }
  // The photon words begin here, and the directory counts its line offsets from this place.
  // FRecordEnd marks the end of the whole lines stored so far and moves on in StoreLines.
  FBinOffset = size;
  FRecordEnd = FWrittenBack = size;
  IsHeaderWritten = true;
  auto offset = [](int64_t value) { return value > 0 ? value : 0; };
  // CompleteFile patches these places, and leaves out those that are 0.
  FDirectoryPosOffset = offset(FSDVRHeader.ValueOffset(kSDVRDirectoryPosition, -1));
  FPrevImageLinkOffset = offset(FSDVRHeader.ValueOffset(kSDVRPrevImageLink, -1));
  FPrevImageDataOffset = offset(FSDVRHeader.PayloadOffset(kSDVRPrevImage, -1));
  const TBaseHeaderEntry* preview = FSDVRHeader.GetEntryByName(kSDVRPrevImage, -1);
  FPrevImageEntryOffset = preview ? preview->OffsetInBin() : 0;
  FChannelsDataOffset = offset(FSDVRHeader.PayloadOffset(kSDVRChannels, -1));
}

// ---- the worker: photons and markers ----

void TSDVRWriterAnalysis::NewTempSpace() {
  // Appends a buffer to the chain. FTempSpaces is its head and FTempSpace its tail, the buffer of
  // the line now being filled. Whoever gives the chain away must clear both, or the next buffer
  // would be linked to a list that belongs to a sorter.
  TPseudoPixel* b = FBuffers.NewBuffer();
  if (FTempSpace)
    FTempSpace->Next = b;
  else
    FTempSpaces = b;
  FTempSpace = b;
}

// Takes the same two steps as the Photon handler that GotBlock uses, so a change to one belongs in
// the other as well.
void TSDVRWriterAnalysis::GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  CountPhoton(DTime, Channel);
  GatherPhoton(TimeTag, DTime, Channel);
}

// Photons outside a line or with a negative decay time are not stored; CountPhoton has already
// counted them. The frame intensity includes photons of surplus lines, as those are dropped only
// when the line ends.
inline void TSDVRWriterAnalysis::GatherPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) {
  if (DTime < 0 || LinePos != lpInLine) return;
  ++FCurFrameIntensity;
  TPseudoPixel& b = *FTempSpace;
  // Index counts the used records of the last slice alone. A buffer without a slice gets its first
  // one here, a full slice gets a successor.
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
  // Stored channel numbers start at 0 (a decoded channel 0 becomes 255).
  const uint64_t info = TLinePhoton::MakeInfo(static_cast<uint32_t>(std::min(DTime, 0xFFFF)),
                                              static_cast<uint32_t>(Channel - 1));
#if defined(__x86_64__)
  // Streamed past the caches: the lines are read by a sorter on another core, and writing them
  // through the cache would wait for each line to come back from there first.
  _mm_stream_si64(reinterpret_cast<long long*>(&r.Time), TimeTag);
  _mm_stream_si64(reinterpret_cast<long long*>(&r.Info), static_cast<long long>(info));
#else
  r.Time = TimeTag;
  r.Info = info;
#endif
}

// The decoder's events, with the photon path inlined.
struct TSDVRWriterAnalysis::THandlers {
  TSDVRWriterAnalysis& W;
  void Photon(int64_t TimeTag, int32_t DTime, int32_t Channel) {
    W.CountPhoton(DTime, Channel);
    W.GatherPhoton(TimeTag, DTime, Channel);
  }
  void Marker(int64_t TimeTag, int32_t Markers) { W.GotMarker(TimeTag, Markers); }
  void Overflow(int32_t Count) { W.GotOverflow(Count); }
};

// Reports a failed write to the caller and decodes nothing more. The acquire load pairs with the
// release store in FailWrite, so the error text is complete once the flag is seen.
bool TSDVRWriterAnalysis::GotBlock(PMemBlock Block) {
  if (FWriteFailed.load(std::memory_order_acquire)) {
    FLastError = FWriteError;
    return false;
  }
  THandlers handlers{*this};
  DecodeBlock(Block, handlers);
  return true;
}

// Gives the whole chain to a sorter and, on request, begins a new one. From here on the batch
// belongs to the sorter, and the decoding thread does not touch it again.
void TSDVRWriterAnalysis::HandOver(bool StartNewList) {
#if defined(__x86_64__)
  // The streamed photons are visible to the sorter only after this fence.
  _mm_sfence();
#endif
  // Restarts the hold-back time that GotMarker measures at the line ends.
  LastTime = FTick();
  TPixelSorter* sorter = PixelSorterPool->GetNewThread();
  TPseudoPixel* batch = FTempSpaces;
  FTempSpaces = FTempSpace = nullptr;
  if (StartNewList) NewTempSpace();
  NumLines = 0;
  // This test comes before any ticket or task number is taken. A number used up by a batch that is
  // never sorted would leave the later batches waiting for a turn that does not come.
  if (!sorter) {
    FBuffers.FreeList(batch);
    return;
  }
  // The batch's place in the merge order of each band its lines fall into.
  std::vector<std::pair<int32_t, int64_t>>& tickets = sorter->BandTickets();
  tickets.clear();
  if (FBandTurns) {
    // Lines outside the image belong to no band, such as the one FinishRecording sends along.
    for (const TPseudoPixel* b = batch; b; b = b->Next)
      if (b->CurLine >= 0 && b->CurLine < FImgProps.PixY)
        tickets.emplace_back(TSmartImage::BandOf(b->CurLine), 0);
    // Duplicates are removed while the ticket numbers are still 0, so lines of bands 1, 0 and 1
    // leave one entry each for bands 0 and 1.
    std::sort(tickets.begin(), tickets.end());
    tickets.erase(std::unique(tickets.begin(), tickets.end()), tickets.end());
    // Only the decoding thread draws tickets, for a whole batch at a time. Batches therefore have
    // the same order in every band they share, and an earlier batch cannot wait for a later one.
    for (auto& [band, ticket] : tickets) ticket = FBandTickets[static_cast<size_t>(band)]++;
  }
  // The task numbers have no gaps, as WriteDataFromThread lets the batches through one number
  // after the other. PrepareRecording does not reset them.
  sorter->Assign(FCurrentThread++, this, batch);
  sorter->RestartMe();
}

// Acts once per run, on the first frame marker that finds the stop flag set. It asks for the end
// through OnStopMeas and does not itself stop the decoding, so later events are still taken.
void TSDVRWriterAnalysis::StopAtFrameLimit() {
  if (FStopRequested) return;
  FStopRequested = true;
  if (IsInfoLevel())
    LogInfo(GUILogSource(), "Measurement stopped because Frame limit reached or stop at next frame called.");
  TCSPCLogOut(tsInfo, "TCSPC End Measurement in SDVRAnalysis");
  if (OnStopMeas) OnStopMeas(this, "Frame limit reached or stop at next frame called");
}

void TSDVRWriterAnalysis::ChooseLiveWindow() {
  // Raised before the attempt: if the decay yields no window yet, the next attempt waits for four
  // times as many photons. A threshold of 1000 would go on to 4000 and 16000.
  FWindowPhotons *= 4;
  // The decay up to its highest decay time, as the live images see it in the count-rate analysis.
  std::vector<double> decay(kHistogramBins);
  size_t highest = 0;
  for (size_t d = 0; d < decay.size(); ++d) {
    decay[d] = static_cast<double>(GetFullHistogram(static_cast<uint16_t>(d)));
    if (decay[d] > 0) highest = d;
  }
  // Ends the decay after its highest filled bin; without any photon one empty bin remains.
  decay.resize(highest + 1);
  TGrowingDecayLifetime fit;
  const TBinnedFastLifetime fast = fit.Of(decay, FBinWidths, static_cast<double>(decay.size()));
  if (!fast.Windowed()) return;
  const auto [first, end] = fast.CountedBins();
  // The range includes first and excludes end. Success sets the threshold to 0, which ends the
  // attempts for this run.
  if (SetLiveWindow(static_cast<int32_t>(first), static_cast<int32_t>(end))) FWindowPhotons = 0;
}

// One event can carry several markers, and the order stop, frame, start matters. With all three
// set, the open line is closed in the old frame, the frame changes, and a new line opens in the
// new frame. A stop without an open line and a start inside one are ignored.
void TSDVRWriterAnalysis::GotMarker(int64_t TimeTag, int32_t Markers) {
  TRecordAnalysis::GotMarker(TimeTag, Markers);
  // A marker of -1 is not in use and does not fire. A mask of 5 fires the markers 0 and 2.
  auto fired = [Markers](int32_t Marker) { return Marker >= 0 && Marker < 31 && ((Markers >> Marker) & 1); };
  const int32_t pixY = FImgProps.PixY;

  if (fired(StopMarker) && LinePos == lpInLine) {
    // Tested at line ends, so that the photon path stays free of it.
    if (FWindowPhotons > 0 && NumPhotons() >= FWindowPhotons) {
      if (FWindow.load(std::memory_order_relaxed) == nullptr)
        ChooseLiveWindow();
      else
        FWindowPhotons = 0;  // set from outside
    }
    FNumFrames = FCurrentFrame;
    if (CurLine < pixY) {
      TPseudoPixel& b = *FTempSpace;
      b.CurLine = CurLine;
      b.EndPos = TimeTag;
      b.CurFrame = std::max(FCurrentFrame - 1, 0);
      // The line stays in the chain while the batch has room, rows follow and the batch is young.
      // NumLines counts the lines before this one: with a limit of 4, the fourth line finds
      // NumLines at 3 and goes out. The last row is handed over at once, as a pause may follow it.
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFE to 5 it is
      // 7.
      if (NumLines < kMaxBatchLines - 1 && CurLine < pixY - 1 &&
          static_cast<uint32_t>(FTick() - LastTime) <= static_cast<uint32_t>(kHoldBackMs)) {
        NewTempSpace();
        ++NumLines;
      } else {
        HandOver(true);
      }
    } else {
      // More lines than the image has: dropped until the next frame.
      FBuffers.FreeList(FTempSpaces);
      // The last row was handed over at its own end, so the chain held nothing but this surplus
      // line.
      FTempSpaces = FTempSpace = nullptr;
      NumLines = 0;
      NewTempSpace();
    }
    ++CurLine;
    LinePos = lpInBetween;
  }

  if (fired(FrameMarker)) {
    // A frame marker inside a line cuts the line off: its photons have no line end to be
    // placed by and belong to no line of the new frame, so they are dropped.
    if (LinePos == lpInLine) FBuffers.ClearBuffer(*FTempSpace);
    // Lines of the old frame that are not yet handed over stay in the chain and go out together
    // with the first ones of the new frame.
    CurLine = 0;
    LinePos = lpInBetween;
    LastTime = FTick();
    // The mark sits on the buffer of the next line, which makes that line the first of the new
    // frame.
    FTempSpace->IsFrameStart = true;
    // The flag may have been set in the middle of a frame, by a sorter that found the photon limit
    // exceeded. Acting on it here lets the frame be completed.
    if (StopAtNextFrameMarker) StopAtFrameLimit();
    FFrameIntensity = FCurFrameIntensity;
    if (FMakeFrIntArrAllCh) {
      // The array grows by 1000 frames at a time, and the lock keeps GetFrameIntArray from reading
      // while a resize moves it.
      std::lock_guard lock(FFrIntArrCritSec);
      const auto i = static_cast<size_t>(FCurrentFrame - 1);
      if (i >= FFrameIntArrayAllCh.size()) FFrameIntArrayAllCh.resize(FFrameIntArrayAllCh.size() + 1000, 0);
      FFrameIntArrayAllCh[i] = FCurFrameIntensity;
    }
    FCurFrameIntensity = 0;
    if (FCurrentFrame == 1) FFirstFrameIntensity = FFrameIntensity.load();
    // The GUI reads the completed frames from it.
    std::atomic_ref<int32_t>(FCurrentFrame).store(FCurrentFrame + 1, std::memory_order_relaxed);
  }

  // Photons are gathered from here to the next line stop or frame marker.
  if (fired(StartMarker) && LinePos == lpInBetween) {
    LinePos = lpInLine;
    FTempSpace->StartPos = TimeTag;
    if (FMakeFrTimeArr) {
      // Each line start overwrites its frame's entry: it ends as the start of the frame's last line.
      std::lock_guard lock(FFrTimeArrCritSec);
      const auto i = static_cast<size_t>(FCurrentFrame - 1);
      if (i >= FFrameTimeArray.size()) FFrameTimeArray.resize(FFrameTimeArray.size() + 1000, 0);
      FFrameTimeArray[i] = TimeTag;
    }
  }
}

// ---- the sorters' store step ----

void TSDVRWriterAnalysis::SetNewMaxInt(int64_t A) {
  // Raises the maximum with a separate load and store. That is enough because WriteDataFromThread
  // calls it under FNextThreadLock, so one sorter at a time gets here. A limit of 0 or less is no
  // limit; a pixel above the limit ends the run at the next frame marker.
  if (A <= FMaxIntPix.load(std::memory_order_relaxed)) return;
  FMaxIntPix.store(A, std::memory_order_relaxed);
  if (FCountsPerPixelLimit > 0 && FCountsPerPixelLimit < A) StopAtNextFrameMarker = true;
}

void TSDVRWriterAnalysis::AddLineStatistics(int64_t LineLength) {
  // The sum is added to without a compare-exchange and relies on FNextThreadLock, which its
  // callers hold. The atomics are there for GetAvgLineLength, which reads without the lock.
  FAllLineLength.store(FAllLineLength.load(std::memory_order_relaxed) + static_cast<double>(LineLength),
                       std::memory_order_relaxed);
  FAllLineNum.fetch_add(1, std::memory_order_relaxed);
}

// Each sorter comes here with its batch and waits until all batches with lower numbers are
// through. This order places the lines in the file as they were scanned, although the sorters
// finish in any order.
void TSDVRWriterAnalysis::WriteDataFromThread(TPixelSorter& Thread) {
  {
    std::unique_lock lock(FNextThreadLock);
    FTurnChanged.wait(lock, [&] { return FClosing.load() || Thread.TaskNum() <= FNextThreadToWrite; });
    if (FClosing) return;
    try {
      // The photon limit acts in every run, with or without file.
      SetNewMaxInt(Thread.MaxIntVal());
      // Accumulated lines have no words to store yet, so only their lengths count. The line that
      // merely carries a frame start lies outside the image and is left out.
      if (FSortSetup.Summing) {
        for (const TResLine& line : Thread.ResLines())
          if (line.LineNum >= 0 && line.LineNum < FImgProps.PixY) AddLineStatistics(line.LineLength);
      } else {
        StoreLines(Thread);
      }
    } catch (const std::exception& e) {
      TCSPCLogOut(tsError, "TSDVRWriterAnalysis: storing sorted lines failed: " + std::string(e.what()));
    }
    // Later batches must never wait for this one in vain.
    ++FNextThreadToWrite;
  }
  // All waiting sorters are woken, since each waits for a different number and a single wake-up
  // could reach the wrong one.
  FTurnChanged.notify_all();
}

// Returns the bytes written; fewer than asked for means a failure, with its code in Error.
int64_t TSDVRWriterAnalysis::WriteAt(int64_t At, const void* Data, int64_t Bytes, int& Error) {
  Error = 0;
  if (Bytes <= 0) return 0;
  return WriteFully(FFd, At, Data, Bytes, Error);
}

// The caller must have set FRecordEnd to the end of what shall remain. The text of the first
// failure is kept, and it is stored before the flag because GotBlock reads it as soon as it sees
// the flag.
void TSDVRWriterAnalysis::FailWrite(int Error) {
  // The file keeps its whole lines and nothing after them.
  if (::ftruncate(FFd, FRecordEnd) != 0)
    TCSPCLogOut(tsError, "TSDVRWriterAnalysis: cannot cut " + FFilename + " to " +
                             std::to_string(FRecordEnd) + " bytes: " + ErrnoText(errno));
  if (FWriteFailed.load()) return;
  FWriteError = WriteErrorText("SDVR", Error);
  FWriteFailed.store(true, std::memory_order_release);
  TCSPCLogOut(tsError, "TSDVRWriterAnalysis: " + FWriteError + " (" + FFilename + ")");
}

// Runs under FNextThreadLock, which also guards FRecordEnd and the directory here. After a failed
// write the lines still count for the statistics but are no longer stored.
void TSDVRWriterAnalysis::StoreLines(TPixelSorter& Thread) {
  const std::vector<TLineMemory>& lines = Thread.LineMemory();
  for (const TLineMemory& line : lines)
    if (line.LineLength > 0) AddLineStatistics(line.LineLength);
  if (!FSortSetup.WriteWords || FWriteFailed.load() || lines.empty()) return;

  // The batch's lines lie one after the other in its words: one write for all of them.
  const size_t first = lines.front().WordStart;
  const size_t end = lines.back().WordStart + lines.back().WordCount;
  const auto bytes = static_cast<int64_t>((end - first) * 2);
  int error = 0;
  const int64_t written = WriteAt(FRecordEnd, Thread.Words().data() + first, bytes, error);
  int64_t kept = 0;
  // After a short write the lines that fit completely are kept. With lines of 3 and 5 words and 10
  // bytes written, the first line ends at byte 6 and stays, the second would end at 16 and is left
  // out; kept is 6, and FailWrite cuts off the other 4 bytes.
  for (const TLineMemory& line : lines) {
    const auto start = static_cast<int64_t>((line.WordStart - first) * 2);
    const int64_t stop = start + static_cast<int64_t>(line.WordCount * 2);
    if (stop > written) break;
    // A line is listed only once its words are in the file.
    if (line.NewFrame) FDD.AddFrameMarker();
    FDD.AddLineMarker(FRecordEnd - FBinOffset + start);
    kept = stop;
  }
  FRecordEnd += kept;
  if (written < bytes) FailWrite(error);
#if defined(__linux__)
  // The lines go to the disk while the run goes on: the file's completion then waits for little,
  // and the system's share of unwritten pages never fills up to where it holds up the writes.
  constexpr int64_t kWriteBackBytes = int64_t{16} << 20;
  // This call starts the writing of these pages and gives no promise that they are on the disk
  // when it returns.
  if (FRecordEnd - FWrittenBack >= kWriteBackBytes) {
    ::sync_file_range(FFd, FWrittenBack, FRecordEnd - FWrittenBack, SYNC_FILE_RANGE_WRITE);
    FWrittenBack = FRecordEnd;
  }
#endif
}

// Calls SortBand with an index into the batch's tickets, once for each band, when the band's turn
// has reached the ticket. If one batch holds the first tickets of bands 0 and 1, and the next one
// the second of band 1 and the first of band 2, the latter merges band 2 at once and then waits
// for band 1.
void TSDVRWriterAnalysis::MergeInBandOrder(TPixelSorter& Thread, const std::function<void(size_t)>& SortBand) {
  const uint32_t t0 = FTick();
  const std::vector<std::pair<int32_t, int64_t>>& tickets = Thread.BandTickets();
  auto mergeBand = [&](size_t ticketIdx) {
    const auto [band, ticket] = tickets[ticketIdx];
    try {
      SortBand(ticketIdx);
    } catch (const std::exception& e) {
      TCSPCLogOut(tsError, "TSDVRWriterAnalysis: merging sorted lines failed: " + std::string(e.what()));
    }
    // Later batches must never wait for this one in vain.
    std::atomic<int64_t>& turn = FBandTurns[static_cast<size_t>(band)];
    // The release store pairs with the acquire load in the loop below: the next sorter sees
    // everything merged into this band, which needs no lock of its own.
    turn.store(ticket + 1, std::memory_order_release);
    turn.notify_all();
  };

  // A batch shares its first band with the batch before and its last with the one after: it
  // takes whichever of its bands are due, so that consecutive batches sort side by side instead
  // of each waiting for the whole of the one before.
  std::vector<uint8_t> merged(tickets.size(), 0);
  for (size_t left = tickets.size(); left > 0;) {
    // The value tickets.size() means that no band had to wait; otherwise this becomes the first
    // band that was not due in this pass.
    size_t waiting = tickets.size();
    for (size_t k = 0; k < tickets.size(); ++k) {
      if (merged[k]) continue;
      if (FClosing.load()) return;
      if (FBandTurns[static_cast<size_t>(tickets[k].first)].load(std::memory_order_acquire) >=
          tickets[k].second) {
        mergeBand(k);
        merged[k] = 1;
        --left;
      } else if (waiting == tickets.size()) {
        waiting = k;
      }
    }
    if (waiting == tickets.size() || left == 0) continue;
    std::atomic<int64_t>& turn = FBandTurns[static_cast<size_t>(tickets[waiting].first)];
    const int64_t t = turn.load(std::memory_order_acquire);
    // The wait returns at once if the turn no longer equals t, so a change between the load and
    // the wait is not lost. The loop then tests all remaining bands again.
    if (t < tickets[waiting].second && !FClosing.load()) turn.wait(t);
  }
  TCSPCLogOut(tsDebug, "Time to sort and merge " + std::to_string(Thread.ResLines().size()) +
                           " Lines: " + std::to_string(FTick() - t0) + " ms");
}

// ---- live images and frame statistics ----

namespace {

// The cast is needed because atomic_ref takes no const type here; the value is only read. Each
// value is whole by itself, but a photon count and its sum of bin ends may come from slightly
// different moments.
int64_t Peek(const int64_t& Value) {
  return std::atomic_ref<int64_t>(const_cast<int64_t&>(Value)).load(std::memory_order_relaxed);
}

// SetImageSize sizes two images at once, so the counts and the lifetimes each go in with an unused
// partner.
void SizeCopies(const TImageProps& Props, TIntImage& IntImage, TFLTImage* FastLTImage) {
  TIntImage unusedCounts;
  SetImageSize(IntImage, unusedCounts, Props.PixX, Props.PixY, true);
  TFLTImage unusedLifetimes;
  if (FastLTImage) SetImageSize(*FastLTImage, unusedLifetimes, Props.PixX, Props.PixY, true);
}

// The lifetime of a pixel's photons: the mean bin end, the sum itself below 2 photons.
double FastLifetime(int64_t Photons, int64_t BinEnds) {
  // Four photons with a sum of 20 give 5. Without photons the result is the sum, so nothing is
  // divided by 0.
  const auto sum = static_cast<double>(BinEnds);
  return Photons < 2 ? sum : sum / static_cast<double>(Photons);
}

// The sorters add to the images while they are copied: every value is read atomically.
void CopyLiveImage(const std::vector<TLiveValue>& Live, const TImageProps& Props, TIntImage& IntImage,
                   TFLTImage* FastLTImage) {
  // If the live image does not have the size in Props, for instance before the first run, the
  // copies keep the state that SizeCopies gave them.
  SizeCopies(Props, IntImage, FastLTImage);
  const auto pixX = static_cast<size_t>(std::max(0, Props.PixX));
  const auto pixY = static_cast<size_t>(std::max(0, Props.PixY));
  if (Live.size() != pixX * pixY) return;
  for (size_t y = 0; y < pixY; ++y)
    for (size_t x = 0; x < pixX; ++x) {
      const TLiveValue& v = Live[y * pixX + x];
      const int64_t n = Peek(v.Photons);
      IntImage[x][y] = n;
      if (FastLTImage) (*FastLTImage)[x][y] = FastLifetime(n, Peek(v.BinEnds));
    }
}

void CopyImages(const TIntImage& Counts, const TIntImage* BinEnds, const TImageProps& Props,
                TIntImage& IntImage, TFLTImage* FastLTImage) {
  // Copies the part that source and target have in common. Without bin ends for a pixel, its
  // lifetime stays as SizeCopies left it.
  SizeCopies(Props, IntImage, FastLTImage);
  const auto columns = std::min<size_t>(IntImage.size(), Counts.size());
  for (size_t x = 0; x < columns; ++x) {
    const size_t rows = std::min(IntImage[x].size(), Counts[x].size());
    for (size_t y = 0; y < rows; ++y) {
      const int64_t n = Peek(Counts[x][y]);
      IntImage[x][y] = n;
      if (!FastLTImage || !BinEnds || x >= BinEnds->size() || y >= (*BinEnds)[x].size()) continue;
      (*FastLTImage)[x][y] = FastLifetime(n, Peek((*BinEnds)[x][y]));
    }
  }
}

}  // namespace

void TSDVRWriterAnalysis::GetImages(int32_t Index, TIntImage& IntImage, TFLTImage& FastLTImage,
                                    TImageProps& Properties) const {
  // An index outside the fast analyses, such as -1, selects the writer's own live image.
  Properties = FImgProps;
  if (Index < 0 || Index >= GetFastAnalysis()) {
    CopyLiveImage(FLive, FImgProps, IntImage, &FastLTImage);
    return;
  }
  const TFastAnalysis& f = FFastAnalysis[static_cast<size_t>(Index)];
  CopyImages(f.Image, &f.FLTImage, FImgProps, IntImage, &FastLTImage);
}

// Sets the decay bins that the window images count, once per run, from First up to but not
// including End: 2 and 5 select the bins 2, 3 and 4. Returns false if a window is already set, if
// no run was prepared, or if the range is empty or leaves the bins.
bool TSDVRWriterAnalysis::SetLiveWindow(int32_t First, int32_t End) {
  std::lock_guard lock(FWindowLock);
  const auto bins = static_cast<int32_t>(std::min<size_t>(FBinStarts.size(), 128));
  if (FWindow.load(std::memory_order_relaxed) != nullptr || FSortSetup.Window == nullptr || First < 0 ||
      End <= First || End > bins)
    return false;
  auto window = std::make_shared<TLiveWindow>();
  window->First = First;
  window->End = End;
  for (int32_t k = First; k < End; ++k) {
    window->Counted[static_cast<size_t>(k)] = 1;
    window->CountedEnds[static_cast<size_t>(k)] = FBinStarts[static_cast<size_t>(k)];
  }
  // Analyses with re-assignment keep an empty entry, so the indices agree with those of the fast
  // analyses.
  window->Images.resize(FFastAnalysis.size());
  const size_t pixels = static_cast<size_t>(std::max(0, FImgProps.PixX)) * static_cast<size_t>(std::max(0, FImgProps.PixY));
  for (size_t a = 0; a < FFastAnalysis.size(); ++a)
    if (!FFastAnalysis[a].WithReAssignment) window->Images[a].assign(pixels, TLiveWindow::TPixel{});
  // The window is filled completely before its pointer is stored with release order, so a sorter
  // that loads it with acquire order finds the tables ready. FWindowStore keeps it alive for as
  // long as the pointer is in use.
  FWindowStore = std::move(window);
  FWindow.store(FWindowStore.get(), std::memory_order_release);
  return true;
}

// The caller shares the ownership, so the images it reads survive even if PrepareRecording drops
// the writer's window meanwhile.
std::shared_ptr<const TLiveWindow> TSDVRWriterAnalysis::CurrentWindow() const {
  std::lock_guard lock(FWindowLock);
  return FWindowStore;
}

// Without a window this is the empty range 0 to 0.
std::pair<int32_t, int32_t> TSDVRWriterAnalysis::LiveWindow() const {
  const std::shared_ptr<const TLiveWindow> window = CurrentWindow();
  return window != nullptr ? std::pair{window->First, window->End} : std::pair{0, 0};
}

// Fills the three images of a fast analysis from the live window. On false they are left
// untouched.
bool TSDVRWriterAnalysis::GetWindowImages(int32_t Index, TIntImage& Photons, TIntImage& Counted,
                                          TIntImage& CountedEnds) const {
  const std::shared_ptr<const TLiveWindow> window = CurrentWindow();
  // The window has the fast analyses of the run it was set in; more may have been added since.
  if (window == nullptr || Index < 0 || static_cast<size_t>(Index) >= window->Images.size() ||
      Index >= GetFastAnalysis() || FFastAnalysis[static_cast<size_t>(Index)].WithReAssignment)
    return false;
  const std::vector<TLiveWindow::TPixel>& pixels = window->Images[static_cast<size_t>(Index)];
  for (TIntImage* image : {&Photons, &Counted, &CountedEnds}) SizeCopies(FImgProps, *image, nullptr);
  const auto pixX = static_cast<size_t>(std::max(0, FImgProps.PixX));
  const auto pixY = static_cast<size_t>(std::max(0, FImgProps.PixY));
  // If the image size has changed since the window was set, the three images have the new size but
  // receive no values.
  if (pixels.size() != pixX * pixY) return true;
  for (size_t y = 0; y < pixY; ++y)
    for (size_t x = 0; x < pixX; ++x) {
      const TLiveWindow::TPixel& p = pixels[y * pixX + x];
      Photons[x][y] = Peek(p.Photons);
      Counted[x][y] = Peek(p.Counted);
      CountedEnds[x][y] = Peek(p.CountedEnds);
    }
  return true;
}

void TSDVRWriterAnalysis::GetIntImage(int32_t Index, TIntImage& IntImage, TImageProps& Properties) const {
  Properties = FImgProps;
  if (Index < 0 || Index >= GetFastAnalysis()) {
    CopyLiveImage(FLive, FImgProps, IntImage, nullptr);
    return;
  }
  CopyImages(FFastAnalysis[static_cast<size_t>(Index)].Image, nullptr, FImgProps, IntImage, nullptr);
}

// An index outside the fast analyses selects the intensities gathered in GotMarker. If there are
// none, AFrIntArr is left as it was.
void TSDVRWriterAnalysis::GetFrameIntArray(int32_t Index, std::vector<int64_t>& AFrIntArr) {
  if (Index < 0 || Index >= GetFastAnalysis()) {
    std::lock_guard lock(FFrIntArrCritSec);
    if (FFrameIntArrayAllCh.empty()) return;
    // The frames completed so far.
    const int32_t done = std::atomic_ref<int32_t>(FCurrentFrame).load(std::memory_order_relaxed) - 1;
    const size_t n = std::min(FFrameIntArrayAllCh.size(), static_cast<size_t>(std::max(0, done)));
    AFrIntArr.assign(FFrameIntArrayAllCh.begin(), FFrameIntArrayAllCh.begin() + static_cast<ptrdiff_t>(n));
    return;
  }
  const std::vector<int64_t>& frames = FFastAnalysis[static_cast<size_t>(Index)].FrameIntArr;
  if (frames.empty()) return;
  const size_t n = std::min(frames.size(), static_cast<size_t>(std::max(0, GetNumFrames())));
  AFrIntArr.resize(n);
  for (size_t i = 0; i < n; ++i) AFrIntArr[i] = Peek(frames[i]);
}

// Gives the frame times scaled by the global resolution; without stored times AFrTimeArr is left
// as it was.
void TSDVRWriterAnalysis::GetFrameTimeArray(std::vector<double>& AFrTimeArr) {
  std::lock_guard lock(FFrTimeArrCritSec);
  if (FFrameTimeArray.empty()) return;
  const size_t n = std::min(FFrameTimeArray.size(), static_cast<size_t>(std::max(0, GetNumFrames())));
  AFrTimeArr.resize(n);
  for (size_t i = 0; i < n; ++i) AFrTimeArr[i] = static_cast<double>(FFrameTimeArray[i]) * FGlobRes;
}

void TSDVRWriterAnalysis::CheckForBleaching() const {
  const int64_t first = FirstFrameIntensity();
  if (first <= 0) return;
  const auto r = static_cast<float>(static_cast<double>(FrameIntensity()) / static_cast<double>(first));
  float level = 0;
  // With 1000 photons in the first frame and 450 in the latest, r is 0.45: the limits 0.8 and 0.5
  // lie above it, 0.2 does not, and the message says 50%. A limit of 0 is skipped.
  for (float limit : FWarnLimits)
    if (limit > 0 && limit > r) level = limit;
  if (level <= 0) return;
  HelpPassTransientMessage(hmtWarning, 3000,
                           "Warning: Signal dropped below " + std::to_string(SafeRound(level * 100.0)) +
                               "% of signal in first frame",
                           5, "MAIN");
}

// ---- finish ----

void TSDVRWriterAnalysis::FinishRecording(int32_t StopReason) {
  // Sends out the remaining lines, waits for the sorters, writes an accumulated image and then
  // completes the file. The order matters, as each step needs the results of the one before.
  TRecordAnalysis::FinishRecording(StopReason);
  // Finished lines may still be held back in the chain. With none waiting, a line that is still
  // open is dropped below with its photons.
  if (NumLines > 0 && FTempSpace) {
    // The unfinished line goes along outside the image: it only carries a frame start.
    FTempSpace->EndPos = FTempSpace->StartPos;
    FTempSpace->CurLine = FImgProps.PixY + 1000;
    HandOver(false);
  }
  // From here on no batch is in work, so the file position, the directory and the images can be
  // used without the sorters' locks and turns.
  PixelSorterPool->WaitUntilIdle();
  if (FSortSetup.Summing && FSortSetup.WriteWords && !FWriteFailed.load()) StartTempWriter();
  FBuffers.FreeList(FTempSpaces);
  FTempSpaces = FTempSpace = nullptr;
  {
    // StartTempWriter has taken the image if it was to be written; after a failed write it is
    // still here and is freed.
    std::lock_guard lock(FTempImageLock);
    FTempImage.reset();
    FSortSetup.Summed = nullptr;
  }
  if (FFd >= 0) CompleteFile(StopReason);
  // The last batches and the completion can fail after the last call of GotBlock, so the error is
  // passed on here too.
  if (FWriteFailed.load()) FLastError = FWriteError;
  // Ends the run for the setters, which may change the bins and the fast analyses again.
  FSortSetup.ReverseSmart = nullptr;
}

// Takes the image over under the lock and returns only when the writer is done, because
// CompleteFile puts the directory behind the last line.
void TSDVRWriterAnalysis::StartTempWriter() {
  std::unique_ptr<TSmartImage> image;
  {
    std::lock_guard lock(FTempImageLock);
    image = std::move(FTempImage);
  }
  // A run that sorted no line still stores its image, of empty lines.
  if (!image) image = std::make_unique<TSmartImage>(FImgProps.PixX, FImgProps.PixY, FSmartBinLength);
  TTempImageWriter writer(this, std::move(image));
  writer.Start();
  writer.WaitFor();
}

// Writes the directory at Position, which moves forward in the file if lines have to make room for
// it. Each new attempt has fewer lines than the last, so the loop comes to an end. False means
// that the file has no directory.
bool TSDVRWriterAnalysis::WriteDirectory(int64_t& Position) {
  for (;;) {
    const int64_t size = FDD.SavedSize();
    int error = 0;
    const int64_t written = FDD.SaveToFile(FFd, Position, error);
    if (written == size) return true;
    // FailWrite cuts the file to FRecordEnd, which here removes the part of the directory already
    // written.
    FRecordEnd = Position;
    FailWrite(error);
    const int32_t lines = FDD.LineCount();
    // Only a lack of room is worth another attempt; giving up lines would not help against other
    // errors.
    if ((error != ENOSPC && error != EFBIG && error != EDQUOT) || lines == 0) return false;
    // No room for the directory: give up the last lines until their bytes make room for it.
    const int64_t missing = size - written;
    int32_t keep = lines;
    int64_t start = Position;
    // A dropped line frees its own bytes and the 8 of its directory entry. With 100 bytes missing
    // and lines of 40 bytes, one line frees 48, two 96 and three 144, so three are given up.
    while (keep > 0 && (Position - start) + 8 * int64_t{lines - keep} < missing) {
      --keep;
      start = FBinOffset + FDD.LineOffsetAt(keep);
    }
    FDD.DropLinesFrom(keep);
    TCSPCLogOut(tsError, "TSDVRWriterAnalysis: " + std::to_string(lines - keep) + " lines of " + FFilename +
                             " given up to make room for its directory");
    Position = start;
    FRecordEnd = start;
    if (::ftruncate(FFd, start) != 0) return false;
  }
}

// Fills the preview from the live image. If n were 100, an image of 512 x 256 pixels would take 99
// columns and 49 rows, and the rest would stay black.
void TSDVRWriterAnalysis::MakeBitmap() {
  const int32_t pixX = FImgProps.PixX, pixY = FImgProps.PixY;
  TIntImage counts;
  TFLTImage lifetimes;
  CopyLiveImage(FLive, FImgProps, counts, &lifetimes);
  TBitmap32 picture;
  if (pixX > 0 && pixY > 0) Painter()(counts, lifetimes, FImgProps, picture);

  // On black, into the top left corner with the aspect ratio kept.
  std::fill(BitmapBuffer.begin(), BitmapBuffer.end(), 0);
  if (picture.IsEmpty()) return;
  const double a = static_cast<double>(pixY) / pixX;
  const int32_t n = kSDVRPreviewSize;
  int32_t w = n - 1, h = n - 1;
  if (pixY < pixX)
    h = static_cast<int32_t>(std::nearbyint(n * a)) - 1;
  else
    w = static_cast<int32_t>(std::nearbyint(n / a)) - 1;
  // In a very flat or very narrow image the short side can round to 0 and end at -1. As 0 it
  // leaves the loops empty, and nothing is divided by it.
  w = std::clamp(w, 0, n);
  h = std::clamp(h, 0, n);
  for (int32_t y = 0; y < h; ++y) {
    // Takes the nearest source row at or above the exact place. As y is below h, the result stays
    // below the picture's height.
    const int32_t sy = static_cast<int32_t>(int64_t{y} * picture.Height() / h);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = static_cast<int32_t>(int64_t{x} * picture.Width() / w);
      // Blue, green, red and an unused fourth byte.
      const uint32_t c = picture.Pixel(sx, sy) & 0x00FFFFFFu;
      // The lowest byte of c, blue, comes first on a little-endian machine.
      std::memcpy(&BitmapBuffer[(static_cast<size_t>(y) * n + x) * 4], &c, 4);
    }
  }
}

// The directory goes behind the last line, the header's reserved places are filled in, and at the
// end the file takes its final name. Until then an earlier file of that name is still in place.
void TSDVRWriterAnalysis::CompleteFile(int32_t StopReason) {
  if (FBinOffset <= 0) {
    // Nothing was recorded: the earlier file of the name stays.
    CloseFile();
    if (!FTempName.empty()) ::unlink(FTempName.c_str());
    FTempName.clear();
    return;
  }
  int64_t position = FRecordEnd;
  const bool directory = WriteDirectory(position);
  MakeBitmap();

  bool ok = true;
  // Without a directory the header keeps the 0 that PrepareRecording stored. The patches go on
  // after a failure; ok only gathers their outcome.
  if (directory && FDirectoryPosOffset > 0) ok &= PatchHeaderInt64(FFd, FDirectoryPosOffset, position);
  if (FPrevImageLinkOffset > 0) ok &= PatchHeaderInt64(FFd, FPrevImageLinkOffset, FPrevImageEntryOffset);
  if (FPrevImageDataOffset > 0)
    ok &= PatchHeaderBytes(FFd, FPrevImageDataOffset, BitmapBuffer.data(), BitmapBuffer.size());
  if (FChannelsDataOffset > 0) {
    TChannelSet used;
    // The used channels are bits in 64-bit words: channel 70 is bit 6 of word 1.
    for (uint32_t c = 0; c < 256; ++c)
      if ((UsedChannels[c >> 6].load() >> (c & 63)) & 1) used.set(c);
    // The 257th character stays ".".
    const std::string map = ChannelSetToStr(used);
    ok &= PatchHeaderBytes(FFd, FChannelsDataOffset, map.data(), map.size());
  }
  const std::string error = CompleteResultTags(FFd, FBinOffset, ok, FStopReasonOffset, StopReason,
                                               FStopAfterOffset, OnFinishRec, this);
  if (!error.empty()) {
    TCSPCLogOut(tsError, "TSDVRWriterAnalysis: " + error + " (" + FFilename + ")");
    // An earlier write error stays the one that is reported.
    if (!FWriteFailed.load()) {
      FWriteError = error;
      FWriteFailed = true;
    }
  }
  // Even a file whose completion failed holds the run's whole lines: it takes the name.
  if (!FTempName.empty()) {
    const std::string renamed = CommitPhotonFile(FFd, FTempName, FFilename);
    if (renamed.empty()) {
      // An empty name tells the destructor that there is no temporary file left to delete.
      FTempName.clear();
    } else {
      TCSPCLogOut(tsError, "TSDVRWriterAnalysis: " + renamed);
      if (!FWriteFailed.load()) {
        FWriteError = renamed;
        FWriteFailed = true;
      }
    }
  }
  // The finished file stays open, for reading only.
  CloseFile();
  FFd = ::open(RecordingFilename().c_str(), O_RDONLY | O_CLOEXEC);
  // Kept under its temporary name after a failed rename, it must outlive the writer.
  FTempName.clear();
  // Reading starts right behind the last line, where the directory was to begin.
  if (FFd >= 0) ::lseek(FFd, position, SEEK_SET);
  IsHeaderWritten = true;
}

// ---- the measurement's creator ----

TSDVRWriterCreator SDVRWriterAnalysisCreator() {
  // Without bin widths in the setup the writer keeps its 128 bins of width 1. The comment is set
  // before the run, while the header can still take entries.
  return [](const TSDVRWriterSetup& Setup) -> std::unique_ptr<TBlockAnalysis> {
    auto writer = std::make_unique<TSDVRWriterAnalysis>(Setup.FileName);
    if (!Setup.BinWidths.empty()) writer->SetBinWidths(Setup.BinWidths);
    writer->SetHeaderValue("File_Comment", -1, htWideString, Setup.Comment);
    writer->OnFinishRec = Setup.OnFinishRec;
    return writer;
  };
}

// Makes this writer available through the registered creator, so that the code creating it needs
// no knowledge of the class.
void InstallSDVRWriter() {
  SetSDVRWriterCreator(SDVRWriterAnalysisCreator());
}

}  // namespace vsk
