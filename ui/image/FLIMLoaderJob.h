#pragma once
// The job of the lifetime-image loader: which frames of which per-pixel photon files (".sdvr")
// to read, the layers that receive the intensity and the fast lifetime, what else to compute,
// and the place where the results land. The ISM job adds the confocal layer, the first
// detector element's channel and the reassignment vectors of the detector elements.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/ChannelSet.h"
#include "devices/EnumSet.h"
#include "ui/image/OFBHistoMatrix.h"

namespace vsk {

class TImageLayer;
class TVMRSDVRFile;

enum TFLIMLoaderTask : uint8_t {
  fltCalcOFB = 0,           // keep the per-pixel decays
  fltCalcReducedStats = 1,  // compute the reduced overall decay
  fltReadSeriesParam = 2,   // read the series parameters of the first file into the layers
  fltMakeBmp = 3,           // render the two images into the job's bitmaps
  fltCalcISMIntensity = 4,  // keep the intensity of every detector element
};
using TFLIMLoaderTasks = TEnumSet<TFLIMLoaderTask, uint8_t>;

// A frame to load and the file it is in.
class TFrameNrSDVR {
 public:
  int32_t FrameNr = 0;
  TVMRSDVRFile* SDVRFile = nullptr;  // not owned
};

struct TRAShiftPoint {
  int32_t X = 0;
  int32_t Y = 0;
};
// The reassignment shift of every TCSPC channel, in whole pixels.
using TRAShiftVec = std::array<TRAShiftPoint, 256>;
// Counts per detector element and pixel: [element][x][y].
using TInt643DMatrix = std::vector<std::vector<std::vector<int64_t>>>;

class TFLIMLoaderJob {
 public:
  TFLIMLoaderJob() = default;
  // Frees the bitmaps and the frame entries, not the files or the layers.
  virtual ~TFLIMLoaderJob() = default;
  TFLIMLoaderJob(const TFLIMLoaderJob&) = delete;
  TFLIMLoaderJob& operator=(const TFLIMLoaderJob&) = delete;

  void AddFrSDVR(int32_t frNr, TVMRSDVRFile* sdvrFile);
  // Null for an index outside the list.
  TFrameNrSDVR* GetFrSDVR(int32_t idx) const;
  TFrameNrSDVR* FrSDVR(int32_t idx) const { return GetFrSDVR(idx); }
  int32_t GetNumFrSDVR() const { return static_cast<int32_t>(FFrSDVRList.size()); }
  int32_t NumFrSDVR() const { return GetNumFrSDVR(); }

  // Sets both target layers (neither may be null) and whether bitmaps of the intensity layer's
  // size are to be rendered; replacing layers already set is reported in LastError.
  void SetImgLayer(TImageLayer* intLayer, TImageLayer* fastLTLayer, bool createBmps);
  TImageLayer* IntImgLayer() const { return FIntImgLayer; }
  TImageLayer* FastLTImgLayer() const { return FFastLTImgLayer; }

  // Two zero-filled bitmaps of 4 bytes per pixel (blue, green, red, a fourth byte); false, and
  // none, for a size below 1 x 1 or when the memory is not there.
  bool CreateBmpMemory();
  int32_t BmpWidth() const { return FBmpWidth; }
  int32_t BmpHeight() const { return FBmpHeight; }
  uint32_t* IntBmpPntr() const { return FIntBmpPntr.get(); }
  uint32_t* FastLTBmpPntr() const { return FFastLTBmpPntr.get(); }

  // Whether the job can run; the reasons why not are listed in LastError.
  virtual bool CheckSettings();

  TFLIMLoaderTasks JobTasks() const { return FJobTasks; }
  void SetJobTasks(TFLIMLoaderTasks value) { FJobTasks = value; }
  const std::string& LastError() const { return FLastError; }
  void SetLastError(std::string value) { FLastError = std::move(value); }
  const TChannelSet& LogChs() const { return FLogChs; }
  void SetLogChs(const TChannelSet& value) { FLogChs = value; }

  // The results.
  TOFBHistoMatrix& OFBMatrix() { return FOFBMatrix; }
  const TOFBHistoMatrix& OFBMatrix() const { return FOFBMatrix; }
  std::vector<int32_t>& OrgDecay() { return FOrgDecay; }
  const std::vector<int32_t>& OrgDecay() const { return FOrgDecay; }
  std::vector<float>& RedDecay() { return FRedDecay; }
  const std::vector<float>& RedDecay() const { return FRedDecay; }

 private:
  int32_t FBmpHeight = 0;
  int32_t FBmpWidth = 0;
  std::vector<std::unique_ptr<TFrameNrSDVR>> FFrSDVRList;
  std::unique_ptr<uint32_t[]> FFastLTBmpPntr;
  TImageLayer* FFastLTImgLayer = nullptr;  // not owned
  std::unique_ptr<uint32_t[]> FIntBmpPntr;
  TImageLayer* FIntImgLayer = nullptr;  // not owned
  TFLIMLoaderTasks FJobTasks;
  std::string FLastError;
  TChannelSet FLogChs;
  TOFBHistoMatrix FOFBMatrix;
  std::vector<int32_t> FOrgDecay;
  std::vector<float> FRedDecay;
};

class TFLJobISM : public TFLIMLoaderJob {
 public:
  TFLJobISM() = default;

  // Also needs the confocal layer and the first detector element's channel.
  bool CheckSettings() override;

  TImageLayer* ConfImgLayer() const { return FConfImgLayer; }
  void SetConfLayer(TImageLayer* confLayer) { FConfImgLayer = confLayer; }
  // The TCSPC channel of the first detector element; -1 while unset.
  int32_t FirstISMChannel() const { return FFirstISMChannel; }
  void SetFirstISMChannel(int32_t value) { FFirstISMChannel = value; }
  TInt643DMatrix& ISMIntensity() { return FISMIntensity; }
  const TInt643DMatrix& ISMIntensity() const { return FISMIntensity; }
  TRAShiftVec& RAVector() { return FRAVector; }
  const TRAShiftVec& RAVector() const { return FRAVector; }

 private:
  TImageLayer* FConfImgLayer = nullptr;  // not owned
  int32_t FFirstISMChannel = -1;
  TInt643DMatrix FISMIntensity;
  TRAShiftVec FRAVector{};
};

}  // namespace vsk
