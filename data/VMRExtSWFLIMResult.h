#pragma once
// The offline lifetime analysis's result: a lifetime image result with the outcome of the
// pattern clustering of the decays (patterns, amplitudes, lifetimes and per-pixel labels of the
// models of 2 to 5 species, the decay mask and the drop flag), global patterns, parameters of
// user-defined representations, per-pixel region matrices and decay caches, region names and the
// fitter method as text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/ClusterResult.h"
#include "data/VMRFLIMResult.h"

namespace vsk {

using TUInt64Matrix = std::vector<std::vector<uint64_t>>;             // [x][y]
using TUInt16Cube = std::vector<std::vector<std::vector<uint16_t>>>;  // [x][y][time bin]

class TVMRExtSWFLIMResult : public TVMRFLIMResult {
  VSK_VMR_CLASS(TVMRExtSWFLIMResult, TVMRFLIMResult)

 public:
  // The parameter "FitterMethod" as text (the lifetime image result reads it as a number).
  std::string GetFitterMethod() { return ReadString("FitterMethod", -1, true); }
  void SetFitterMethod(const std::string& value) { SetParameter("FitterMethod", -1, htAnsiString, value); }
  bool GetHasPositiveAmps() { return ReadBool("FLIMPositiveAmps", -1, true); }
  void SetHasPositiveAmps(bool value) { SetParameter("FLIMPositiveAmps", -1, htBool8, value); }
  // The variable-lifetime pixel fits freed the background in every pixel; absent: held.
  bool GetFreeBackground() { return ReadBool("FLIMFreeBkgr", -1, true); }
  void SetFreeBackground(bool value) { SetParameter("FLIMFreeBkgr", -1, htBool8, value); }
  int32_t GetFrameFitterMethod(int32_t frIdx, int32_t chIdx);
  void SetFrameFitterMethod(int32_t frIdx, int32_t chIdx, int32_t value);
  int32_t GetPatternSetIdx(int32_t frIdx, int32_t chIdx, int32_t anaIdx);
  void SetPatternSetIdx(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t value);
  std::string GetROINames(int32_t frIdx, int32_t roiIdx);
  void SetROINames(int32_t frIdx, int32_t roiIdx, const std::string& value);

  // Float arrays, kept as float64: empty when absent; an empty array leaves a stored one as it
  // was (and adds an empty one when there is none).
  std::vector<float> GetGlobalPattern(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t patIdx);
  void SetGlobalPattern(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t patIdx,
                        const std::vector<float>& value);
  std::vector<float> GetGlobalPatternSets(int32_t setIdx, int32_t patIdx);
  void SetGlobalPatternSets(int32_t setIdx, int32_t patIdx, const std::vector<float>& value);
  std::vector<float> GetUserDefReprs(int32_t frIdx, int32_t chIdx, int32_t reprIdx);
  void SetUserDefReprs(int32_t frIdx, int32_t chIdx, int32_t reprIdx, const std::vector<float>& value);

  // Sized by the linked intensity image (and, for the decay caches, the channel's decay); empty
  // without them. A short blob leaves the rest 0.
  TUInt64Matrix GetROIs(int32_t frIdx, int32_t roiIdx);
  void SetROIs(int32_t frIdx, int32_t roiIdx, const TUInt64Matrix& value);
  TUInt16Cube GetIntegrPxlDecayCaches(int32_t chIdx);
  void SetIntegrPxlDecayCaches(int32_t chIdx, const TUInt16Cube& value);

  TVMRImagePixValue* GetFSBitmap(int32_t chIdx);
  void SetFSBitmap(int32_t chIdx, TVMRImagePixValue* value);

  // A new result owned by the caller; none (with a debug line naming the failed step) when it
  // cannot be rebuilt.
  std::unique_ptr<TClusterResult> GetClusterResult(int32_t frIdx, int32_t chIdx);
  // Writes the four images of the frame and channel, reusing those linked before (an image that
  // was saved already is saved again), and the mask and drop flag.
  bool SetClusterResult(int32_t frIdx, int32_t chIdx, const TClusterResult& value);

 protected:
  std::vector<double> FloatArrayParam(const std::string& ident, int32_t idx, bool searchSources,
                                      bool withWarning);
  // Adds the float array when absent and fills it when `values` is not empty.
  void SetFloatArrayParam(const std::string& ident, int32_t idx, std::vector<double> values);
  // The bytes of a blob, none when absent or of another type.
  const std::vector<uint8_t>* BlobParam(const std::string& ident, int32_t idx, bool searchSources,
                                        bool withWarning);
  // Adds the blob when absent and replaces its bytes (when it is a blob).
  void SetBlobParam(const std::string& ident, int32_t idx, std::vector<uint8_t> bytes);
  // The decay mask as one byte per element (1 where it is not 0); the blob is added when absent
  // and takes the bytes of a mask that is not empty.
  void SetMaskParam(const std::string& ident, const std::vector<int32_t>& mask);
  // The image of class T linked under `name`, loaded so that it can be written again; none when
  // there is no such image.
  template <class T>
  T* ReusableImage(const std::string& name);
  // Names a new image, gives it the result's raw-data sources and links it; saves a reused image
  // that was saved before. False when that save failed.
  bool FinishClusterImage(TVMRPixelatedValue* image, const std::string& name, bool reused);
  void ClusterFail(const std::string& message) { Fail(0, ".", message); }
};

}  // namespace vsk

namespace vsk {

template <class T>
T* TVMRExtSWFLIMResult::ReusableImage(const std::string& name) {
  T* linked = LinkAs<T>(name);
  return linked && linked->LoadFromFile() ? linked : nullptr;
}

}  // namespace vsk
