#pragma once
// The per-pixel writer: the record analysis that every image run carries. It cuts the decoded
// photons into scan lines between the scanner's line-start and line-stop markers, counts frames
// at the frame marker, and hands batches of finished lines to its pixel sorters
// (engine/PixelSorter.h), which assign the photons to pixels. From the sorted lines it keeps
// live images over all channels and over each fast analysis (a channel selection of a live
// view), checks a photon limit per pixel and, when it has a file name, writes the per-pixel
// photon file (engine/SDVRFormat.h). When frames are summed, the sorted photons are collected
// in an accumulated image (engine/SmartImage.h) that is written once at the finish.
//
// Calling order: create; SetBinWidths, the fast analyses and SetHeaderValue of the scanner's and
// the caller's tags; the TCSPC device's tags; PrepareRecording; blocks on the writer's worker;
// FinishRecording; the getters at any time.
//
// Every write is checked. After a failed write the file keeps its whole lines, takes no further
// line, and is completed at the finish with a directory of the lines it holds and a valid seal;
// the writer's next block fails with the reason, which ends the run.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/Bitmap32.h"
#include "data/ChannelSet.h"
#include "data/HeaderEntries.h"
#include "engine/DataDirectory.h"
#include "engine/ImageProps.h"
#include "engine/Measurement.h"
#include "engine/PixelSorter.h"
#include "engine/RecordAnalysis.h"

namespace vsk {

class TSmartImage;

enum TLinePos : uint8_t { lpInBetween, lpInLine };

// One pixel shift of the reassignment table of a detector array.
struct TPixelShift {
  int32_t X = 0;
  int32_t Y = 0;
};
using TReassignmentTable = std::array<TPixelShift, 23>;

// One live image pair over a channel selection. The sorters add to its images during a run;
// it is configured before PrepareRecording, which sizes and zeroes the images.
struct TFastAnalysis {
  TIntImage Image;        // photons per pixel
  TIntImage FLTImage;     // per pixel, the sum of the ends of its photons' decay bins
  TChannelSet Channels;   // stored channel numbers counted here
  bool SumFrames = true;  // false: each sorted line replaces its image row
  int32_t AnalysisChannelIdx = -1;
  bool WithReAssignment = false;
  TReassignmentTable ReassignmentTable{};
  std::array<int8_t, 256> ISMChannel{};  // table entry of each channel; outside 0..22: no shift
  bool DoFrameInt = false;               // count photons per frame inside ROIRect
  TPixelRect ROIRect;
  std::vector<int64_t> FrameIntArr;  // photons per frame inside ROIRect, 10,000 frames
};
using TFastAnalyses = std::vector<TFastAnalysis>;

// Paints a count image and its lifetime image (one bitmap pixel per image pixel) for the file's
// preview. The program installs the live image's lifetime colours at its start; until then the
// picture is the count image in grey, as the lifetime picture is drawn when its lifetimes span no
// range. The painter runs on the thread that finishes the recording.
using TFLIMBitmapPainter = std::function<void(const TIntImage& Counts, const TFLTImage& Lifetimes,
                                              const TImageProps& Props, TBitmap32& Bitmap)>;
void SetFLIMBitmapPainter(TFLIMBitmapPainter Painter);
// The grey picture above: each pixel white darkened by its count (counts scaled to 90 % of the
// peak).
void DrawCountBitmap(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                     TBitmap32& Bitmap);

class TSDVRWriterAnalysis final : public TRecordAnalysis {
 public:
  // Photons in one line buffer slice and lines of one batch at most.
  static constexpr int32_t kMaxBatchLines = 100;
  static constexpr int32_t kHoldBackMs = 20;
  static constexpr int32_t kFrameIntFrames = 10000;

  // Creates the file when AFilename is not empty (raises std::system_error when it cannot);
  // SorterThreads 0 sizes the sorter pool to the machine. The file is recorded under a
  // temporary name beside AFilename: a file of the name stays as it is until FinishRecording
  // puts the sealed recording in its place, and a writer freed before that, or finished without
  // a header written, removes its temporary.
  explicit TSDVRWriterAnalysis(const std::string& AFilename, int32_t SorterThreads = 0);
  // Ends the sorters (a busy one without storing) and frees everything.
  ~TSDVRWriterAnalysis() override;

  // Takes the image geometry and the marker inputs whenever they come; copies the entry into
  // the file's header while that is not written yet (all but the record-format and marker tags,
  // the creator tags and "File_GUID").
  void SetHeaderValue(const std::string& AIdent, int32_t Idx, THeaderTypes Typ,
                      const TVarValue& VarValue) override;
  // Resets the run's state, sizes the images and writes the header (once). Raises for an image
  // wider than the 4096 pixels a line of the file can hold, or a negative size, and when the
  // header cannot be written.
  void PrepareRecording() override;
  // False (with LastError) once a write to the file failed.
  bool GotBlock(PMemBlock Block) override;
  // Hands over the held lines, waits for the sorters, writes the accumulated image, the
  // directory, the preview and the result tags, seals the header, renames the file onto its name
  // and keeps it open for reading only.
  void FinishRecording(int32_t StopReason) override;

  // The decay bins: the width of each in TCSPC time bins. 1 to 128 bins; more are cut to 128,
  // and an empty list is refused (false).
  bool SetBinWidths(const TBinWidths& Value);
  const TBinWidths& BinWidths() const { return FBinWidths; }
  // For each bin the sum of the widths up to and including it.
  const TBinWidths& BinStarts() const { return FBinStarts; }
  int32_t SmartBinLength() const { return FSmartBinLength; }

  // -1 sums all frames into one image; 0 or 1 stores every frame.
  int32_t NumAccumulateFrames() const { return FNumAccumulateFrames; }
  void SetNumAccumulateFrames(int32_t Value) { FNumAccumulateFrames = Value; }
  bool GetAccumulateFrames() const { return FNumAccumulateFrames < 0 || FNumAccumulateFrames > 1; }
  bool AccumulateFrames() const { return GetAccumulateFrames(); }

  TDataDirectory& DataDirectory() { return FDD; }
  // The fast analyses; configured before PrepareRecording (changes during a run are refused).
  int32_t GetFastAnalysis() const { return static_cast<int32_t>(FFastAnalysis.size()); }
  void SetFastAnalysis(int32_t Value);
  int32_t NumFastAnalysis() const { return GetFastAnalysis(); }
  TFastAnalyses& FastAnalysis() { return FFastAnalysis; }
  // Appends a fast analysis with the defaults (no channels, frames summed, no analysis channel,
  // no reassignment, no frame count) and returns its index; -1 during a run.
  int32_t AddFastAnalysis();
  // The first fast analysis that shows analysis channel Idx without reassignment and sums
  // frames as asked; -1 when there is none.
  int32_t FastIdxbyAnalysisChannelIdx(int32_t Idx, bool ASumFrames) const;

  // ---- live images and frame statistics, for the GUI thread while the run goes on ----
  // Copies the counts and fast lifetimes (mean bin end of the photons, in TCSPC time bins; the
  // sum itself below 2 photons) of fast analysis Index, or of all channels for an Index outside
  // the fast analyses. The images are PixX x PixY, zero while there is nothing to copy.
  void GetImages(int32_t Index, TIntImage& IntImage, TFLTImage& FastLTImage, TImageProps& Properties) const;
  void GetIntImage(int32_t Index, TIntImage& IntImage, TImageProps& Properties) const;
  // The live window (engine/PixelSorter.h): from now on, per pixel of each fast analysis that
  // reassigns no photon, its photons and those in the decay bins First to End - 1 with the sum of
  // their bin ends are kept too. Once a run, after PrepareRecording; false when it is set already
  // or the bins are not this run's (First below 0, End not above First or beyond the bins). The
  // writer sets it itself once the decay of all channels tells where that decay lies (the
  // counted bins of its fast lifetime, engine/FastLifetime.h): tried at a line's end from
  // kWindowPhotons photons on, again at four times as many while none is told.
  static constexpr int64_t kWindowPhotons = 10000;
  bool SetLiveWindow(int32_t First, int32_t End);
  // The bins of the live window as {First, End}; {0, 0} while none is set.
  std::pair<int32_t, int32_t> LiveWindow() const;
  // Copies, since the live window was set, the photons of fast analysis Index, those in the window
  // and the sum of their bin ends; false (the images left as they are) without a window or for an
  // analysis that reassigns photons.
  bool GetWindowImages(int32_t Index, TIntImage& Photons, TIntImage& Counted, TIntImage& CountedEnds) const;
  TImageSize GetImageSize() const { return {FImgProps.PixX, FImgProps.PixY}; }
  TImageSize ImageSize() const { return GetImageSize(); }
  // Photons per completed frame: of all channels for an Index outside the fast analyses (only
  // when MakeFrIntArrAllCh), else inside the fast analysis' rectangle. Leaves AFrIntArr as it is
  // while there is nothing to copy.
  void GetFrameIntArray(int32_t Index, std::vector<int64_t>& AFrIntArr);
  // The start of each frame's last line in seconds (only when MakeFrTimeArr); AFrTimeArr is left
  // as it is while there is none.
  void GetFrameTimeArray(std::vector<double>& AFrTimeArr);
  // Warns in the help feed "MAIN" when the last frame's photons fell below a warning level of
  // the first frame's.
  void CheckForBleaching() const;

  int32_t GetNumThreads() const;
  int32_t NumThreads() const { return GetNumThreads(); }
  const std::string& Filename() const { return FFilename; }
  // Where the lines are: the temporary until the finish, the file's name after it.
  const std::string& RecordingFilename() const { return FTempName.empty() ? FFilename : FTempName; }
  const TImageProps& ImgProps() const { return FImgProps; }
  bool IsBidirect() const { return FIsBidirect; }
  int64_t CountsPerPixelLimit() const { return FCountsPerPixelLimit; }
  void SetCountsPerPixelLimit(int64_t Value) { FCountsPerPixelLimit = Value; }
  // Ends the run at the next frame marker (also set by the photon limit).
  bool GetStopAtNextFrameMarker() const { return StopAtNextFrameMarker.load(); }
  void SetStopAtNextFrameMarker(bool Value) { StopAtNextFrameMarker = Value; }
  // One more than the largest pixel count of the stored batches (any thread).
  int64_t GetMaxCountsPerPixel() const { return FMaxIntPix.load(std::memory_order_relaxed); }
  int64_t MaxCountsPerPixel() const { return GetMaxCountsPerPixel(); }
  // Frame number of the latest completed line.
  int32_t GetNumFrames() const { return FNumFrames.load(std::memory_order_relaxed); }
  int32_t NumFrames() const { return GetNumFrames(); }
  // Seconds per stored line; 0 before the first.
  double GetAvgLineLength() const;
  double AvgLineLength() const { return GetAvgLineLength(); }
  int64_t FrameIntensity() const { return FFrameIntensity.load(std::memory_order_relaxed); }
  int64_t FirstFrameIntensity() const { return FFirstFrameIntensity.load(std::memory_order_relaxed); }
  const std::vector<float>& WarnLimits() const { return FWarnLimits; }
  void SetWarnLimits(std::vector<float> Value) { FWarnLimits = std::move(Value); }
  bool MakeFrIntArrAllCh() const { return FMakeFrIntArrAllCh; }
  void SetMakeFrIntArrAllCh(bool Value) { FMakeFrIntArrAllCh = Value; }
  bool MakeFrTimeArr() const { return FMakeFrTimeArr; }
  void SetMakeFrTimeArr(bool Value) { FMakeFrTimeArr = Value; }

  // Supplies the value of "TTResult_StopAfter" (the measurement time in ms) at the finish.
  TFinishRecEvent OnFinishRec;

  const THeaderEntries& Header() const { return FSDVRHeader; }
  // The header size H, where the record area begins; 0 while no header was written.
  int64_t BinOffset() const { return FBinOffset; }
  bool WriteFailed() const { return FWriteFailed.load(); }
  // Batches handed to the sorters so far.
  int64_t HandOvers() const { return FCurrentThread; }

  // For the sorters: the run's fixed setup, and the store step of a sorted batch, which waits
  // for the batch's turn (the task numbers in hand-over order).
  const TSortSetup& SortSetup() const { return FSortSetup; }
  void WriteDataFromThread(TPixelSorter& Thread);
  // Frames summed to a file: calls SortBand(k) for each of the sorter's band tickets k once the
  // earlier batches with lines in that band are done with it, whichever is due first, and passes
  // the band on after it. Returns early once the sorters are being ended.
  void MergeInBandOrder(TPixelSorter& Thread, const std::function<void(size_t)>& SortBand);
  TLineBufferStore& LineBuffers() { return FBuffers; }
  // Called by a sorter after sorting a batch, before it waits for the batch's turn, and (frames
  // summed to a file) before and after it sorts the batch into the accumulated image; tests hold
  // batches there.
  std::function<void(int64_t TaskNum)> OnBatchSorted;
  std::function<void(int64_t TaskNum, bool Merged)> OnBatchMerge;

  // The millisecond tick count of the hold-back rule; the system's unless tests set one.
  void SetTickSource(uint32_t (*Source)()) { FTick = Source; }

 protected:
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override;
  void GotMarker(int64_t TimeTag, int32_t Markers) override;

 private:
  friend class TTempImageWriter;
  struct THandlers;

  // Appends a photon inside a line to the current line buffer.
  void GatherPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel);
  void NewTempSpace();
  void HandOver(bool StartNewList);
  void SetNewMaxInt(int64_t A);
  void StoreLines(TPixelSorter& Thread);
  void AddLineStatistics(int64_t LineLength);
  void WriteHeader();
  void CompleteFile(int32_t StopReason);
  bool WriteDirectory(int64_t& Position);
  void MakeBitmap();
  void StartTempWriter();
  void StopAtFrameLimit();
  void ChooseLiveWindow();
  // The live window now (null while none is set), kept alive for its reader.
  std::shared_ptr<const TLiveWindow> CurrentWindow() const;
  // Writes at a file position; returns the bytes written, fewer only after an error (in Error).
  int64_t WriteAt(int64_t At, const void* Data, int64_t Bytes, int& Error);
  // After a failed write: cuts the file back to its whole lines (FRecordEnd), keeps the first
  // failure as the run's error and takes no further line.
  void FailWrite(int Error);
  void CloseFile();

  // The worker's state, on a line of memory of its own: it changes with every photon, and a
  // sorter reading a field beside it would make the worker wait for the line every time.
  alignas(64) TPseudoPixel* FTempSpace = nullptr;  // line buffer being filled (the last of the list)
  TPseudoPixel* FTempSpaces = nullptr;             // first line buffer not yet handed over
  int64_t FCurFrameIntensity = 0;
  TLinePos LinePos = lpInBetween;
  int32_t CurLine = 0;
  int32_t NumLines = 0;
  uint32_t LastTime = 0;
  int32_t FCurrentFrame = 1;
  int32_t StopMarker = -1;
  int32_t StartMarker = -1;
  int32_t FrameMarker = -1;
  alignas(64) TLineBufferStore FBuffers;

  std::mutex FTempImageLock;
  std::unique_ptr<TSmartImage> FTempImage;

  std::string FFilename;
  std::string FTempName;  // while recording
  TDataDirectory FDD;
  int FFd = -1;
  int64_t FStopAfterOffset = 0;
  int64_t FStopReasonOffset = 0;
  int64_t FDirectoryPosOffset = 0;
  int64_t FPrevImageLinkOffset = 0;
  int64_t FPrevImageEntryOffset = 0;
  int64_t FPrevImageDataOffset = 0;
  int64_t FChannelsDataOffset = 0;
  bool IsHeaderWritten = false;
  THeaderEntries FSDVRHeader;
  int64_t FBinOffset = 0;
  int64_t FRecordEnd = 0;    // file position after the last whole line
  int64_t FWrittenBack = 0;  // the lines before this position were handed to the disk
  std::vector<uint8_t> BitmapBuffer;
  TBinWidths FBinWidths;
  TBinWidths FBinStarts;
  std::atomic<int32_t> FNumFrames{0};
  std::unique_ptr<TPixelSorterPool> PixelSorterPool;
  std::mutex FNextThreadLock;
  std::condition_variable FTurnChanged;
  // The sorters are being ended: no batch waits for its turn any more.
  std::atomic<bool> FClosing{false};
  // For each band of rows of the accumulated image, the ticket of the batch whose lines are merged
  // next, and (the worker's) the ticket the next batch with lines there gets: the merges of one
  // band follow the hand-over order, those of different bands run side by side.
  std::unique_ptr<std::atomic<int64_t>[]> FBandTurns;
  std::vector<int64_t> FBandTickets;
  int32_t FBandCount = 0;
  int64_t FCurrentThread = 0;
  int64_t FNextThreadToWrite = 0;
  TFastAnalyses FFastAnalysis;
  int32_t FNumAccumulateFrames = 0;
  std::atomic<bool> StopAtNextFrameMarker{false};
  bool FStopRequested = false;
  int64_t FCountsPerPixelLimit = 0;  // photon limit of the brightest pixel; 0: none
  std::atomic<int64_t> FMaxIntPix{0};
  TImageProps FImgProps;
  std::atomic<int64_t> FFirstFrameIntensity{-1};
  double FGlobRes = 1;
  bool FIsBidirect = false;
  std::vector<float> FWarnLimits;
  std::atomic<int64_t> FFrameIntensity{-1};
  std::vector<int64_t> FFrameIntArrayAllCh;
  std::vector<int64_t> FFrameTimeArray;
  bool FMakeFrIntArrAllCh = false;
  bool FMakeFrTimeArr = false;
  std::mutex FFrIntArrCritSec;
  std::mutex FFrTimeArrCritSec;
  std::atomic<double> FAllLineLength{0};
  std::atomic<int64_t> FAllLineNum{0};
  std::vector<TLiveValue> FLive;  // the live image of all channels
  std::array<uint8_t, 32768> ReverseSmart{};
  int32_t FSmartBinLength = 0;
  std::array<std::atomic<uint64_t>, 4> UsedChannels{};
  TSortSetup FSortSetup;
  std::unique_ptr<std::mutex[]> FRowLocks;  // the live images' rows, kLiveRowsPerLock each
  // Guards FWindowStore. The sorters use FWindow alone (none runs once the next run's preparation
  // drops the window); a view copies FWindowStore under the lock, which keeps the window alive
  // while it reads it even when the next run drops it.
  mutable std::mutex FWindowLock;
  std::shared_ptr<TLiveWindow> FWindowStore;
  std::atomic<TLiveWindow*> FWindow{nullptr};
  int64_t FWindowPhotons = 0;  // the worker's next try; 0: none (no fast analysis counts one)
  std::atomic<bool> FWriteFailed{false};
  std::string FWriteError;
  uint32_t (*FTick)() = nullptr;
};

// The creator of this writer for the measurement: the file, the bin widths, "File_Comment" and
// the finish handler of its setup.
TSDVRWriterCreator SDVRWriterAnalysisCreator();
// Sets it as the measurement's creator again (after a test replaced it).
void InstallSDVRWriter();

}  // namespace vsk
