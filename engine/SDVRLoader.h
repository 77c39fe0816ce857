#pragma once
// Reads a per-pixel photon file (engine/SDVRFormat.h) back: decays of single scan lines, of whole
// images or of the whole run, per channel or for a set of channels, the preview image and the
// state of the header seal. It opens stored files, and the file a running per-pixel writer is
// still writing, with that writer's directory, so that views can read lines while the run goes
// on (a line is readable once the next one is listed).
//
// Everything read from the file is bounded by the file: the image size and the number of decay
// bins by the format's limits, the directory by its bytes, each line by the record area, and a
// line's blocks by the line's words. A file that fails a check is refused with a text in
// LastErrorMessage; a loader never raises for a bad file. A file damaged only in part (its
// directory, or the words of some lines) is read as far as it is sound, and what could not be
// read is told once in the log and kept in GetDamage.
//
// The decay reads may run on many threads at once: lines are read with positioned reads, so
// they run side by side; error texts are kept under a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/Bitmap32.h"
#include "data/ChannelSet.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/SDVRLoaderItf.h"
#include "engine/DataDirectory.h"
#include "engine/ImageProps.h"
#include "engine/SDVRRecord.h"

namespace vsk {

// The decay of one pixel: counts per decay bin, and the sum of the values of the pixel's
// channel list (the sorters store 0.0 there).
struct THistogram {
  float NumCyclesEff = 0;
  std::array<uint32_t, kSDVRMaxBins> Data{};
};
using THistogramLine = std::vector<THistogram>;         // [column]
using THistogramPicture = std::vector<THistogramLine>;  // [column][line]
using THistogram64 = std::array<int64_t, kSDVRMaxBins>;
using TChannelArray = std::array<bool, 256>;

class TSDVRLoader final : public ISDVRLoader {
 public:
  // Opens and checks the file; with ExtDataDir (a running writer's, not owned) the directory is
  // not read from the file.
  explicit TSDVRLoader(const std::string& AFilename, TDataDirectory* ExtDataDir = nullptr);
  ~TSDVRLoader() override;
  TSDVRLoader(const TSDVRLoader&) = delete;
  TSDVRLoader& operator=(const TSDVRLoader&) = delete;

  // The decay of every pixel of line AY of frame AFrame (all frames summed when AFrame < 0) for
  // one channel number (all when AChannel < 0) or a set of them. False with LastErrorMessage
  // for a frame or line that does not exist, or (one frame) a line without data.
  bool GetLineDecay(int32_t AFrame, int32_t AY, int32_t AChannel, THistogramLine& Histogram);
  bool GetLineDecay(int32_t AFrame, int32_t AY, const TChannelSet& AChannels, THistogramLine& Histogram);
  // The same with the caller's buffer for the line's words, kept from call to call so that a
  // loop over many lines allocates nothing per line.
  bool GetLineDecay(int32_t AFrame, int32_t AY, const TChannelSet& AChannels, THistogramLine& Histogram,
                    std::vector<uint16_t>& Words);
  // Every pixel of the image, [column][line]; lines without data stay zero.
  bool GetImageDecay(int32_t AFrame, int32_t AChannel, THistogramPicture& Histogram);
  // The decay summed over all pixels.
  bool GetOverallDecay(int32_t AFrame, int32_t AChannel, THistogram64& Histogram);
  int32_t GetNumFrames() const;
  int32_t NumFrames() const { return GetNumFrames(); }
  // The preview, made on the first call; null (with LastErrorMessage) when the file has none.
  const TBitmap32* GetPreviewBitmap();
  const TBitmap32* PreviewBitmap() { return GetPreviewBitmap(); }

  // ISDVRLoader
  bool IsValidFile() const override { return FIsValidFile; }
  std::string GetErrMsg() const override;
  TCRCStatus GetCRCStatus() override;
  std::string GetDamage() const override;
  bool IsDamaged() const { return FDamaged.load(std::memory_order_relaxed); }

  std::string LastErrorMessage() const { return GetErrMsg(); }
  void SetErrMsg(const std::string& Text);
  const std::string& Filename() const { return FFilename; }
  const TChannelArray& UsedChannels() const { return FUsedChannels; }
  TImageSize ImageSize() const { return FSize; }
  double PixelResolution() const { return FPixResolution; }
  const std::vector<int32_t>& BinWidths() const { return FBinWidths; }
  const std::vector<int32_t>& BinStarts() const { return FBinStarts; }
  int32_t SmartBinLength() const { return FSmartBinLength; }
  double DecayResolution() const { return FResolution; }
  double SyncRate() const { return FSyncRate; }
  int64_t RecordFormat() const { return FRecordFormat; }
  const THeaderEntries& HeaderEntries() const { return *FHeader; }
  // The header size, where the record area begins.
  int64_t BinOffset() const { return FBinOffset; }

 private:
  using TSelection = std::array<bool, 256>;
  bool Open(TDataDirectory* ExtDataDir);
  bool Fail(const std::string& Text);
  bool ReadLineDecay(int32_t AFrame, int32_t AY, const TSelection& Sel, THistogramLine& Histogram,
                     std::vector<uint16_t>& Words);
  // Adds the words of line AY of frame F; false when the line has no data.
  bool AddLine(int32_t F, int32_t AY, const TSelection& Sel, THistogramLine& Histogram,
               std::vector<uint16_t>& Words);
  // The end of the readable bytes of the record area (file offsets), for a line starting at At.
  int64_t ReadableEnd(int64_t At);
  // Adds the line's words to the histograms; returns what in them could not be read (empty when
  // the line was whole).
  std::string GetHistogramLine(const uint16_t* W, size_t Count, const TSelection& Sel,
                               THistogramLine& Histogram) const;
  // Keeps and logs the first thing found that could not be read.
  void NoteDamage(const std::string& Text);
  // Notes a frame of the stored directory whose lines contradict the image's height.
  void NoteFrameDamage();
  // The lines that may hold data in the frames read (all frames when AFrame < 0).
  int32_t LinesToRead(int32_t AFrame) const;
  static TSelection Selection(int32_t AChannel);
  static TSelection Selection(const TChannelSet& AChannels);

  std::string FFilename;
  bool FIsValidFile = false;
  std::string FErrorMessage;
  int64_t FRecordFormat = -1;
  std::unique_ptr<THeaderEntries> FHeader;
  std::unique_ptr<TDataDirectory> FIntDataDir;
  TDataDirectory* FDataDir = nullptr;
  bool FLive = false;  // the directory is a running writer's
  int64_t FBinOffset = 0;
  int32_t FSmartBinLength = 0;
  TImageSize FSize;
  double FResolution = 0;
  double FSyncRate = 0;
  double FPixResolution = 0;
  std::vector<int32_t> FBinWidths;
  std::vector<int32_t> FBinStarts;
  TChannelArray FUsedChannels{};
  int FFd = -1;
  // Stored files: the end of the record area (the directory position). Live files: the file
  // size last seen.
  std::atomic<int64_t> FRecordEnd{0};
  std::mutex FFileLock;
  mutable std::mutex FErrMsgLock;
  std::atomic<bool> FDamaged{false};
  std::string FDamage;  // under FErrMsgLock
  std::unique_ptr<TBitmap32> FPreview;
  bool FPreviewMade = false;
  TCRCStatus FCRCStatus = csUnknown;
};

// Makes this loader the one the data objects open per-pixel files with.
void InstallSDVRLoader();

}  // namespace vsk
