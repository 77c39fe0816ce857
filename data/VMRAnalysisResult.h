#pragma once
// The base of every stored analysis result: its settings and scalar outcomes are parameters of
// its header, its curves and images named links to other objects of the catalog. Also the small
// object that stores the state of an image viewer.

#include <cstdint>
#include <span>
#include <string>

#include "data/VMRNamedLink.h"
#include "data/VMRObject.h"

namespace vsk {

// Accessors of the results follow one pattern: parameter getters read the result's own header
// and then its sources, giving the default of the parameter when it is found nowhere; link
// getters resolve the link once, keep it only when it is of the expected class, and ask again
// next time when it was not.
class TVMRAnalysisResult : public TVMRObject {
  VSK_VMR_CLASS(TVMRAnalysisResult, TVMRObject)

 public:
  TVMRObject* GetNamedVMR(std::string_view ident) { return vsk::GetNamedVMR(*this, ident); }
  void SetNamedVMR(std::string_view ident, TVMRObject* object) { vsk::SetNamedVMR(*this, ident, object); }
  // From the result's own header only; 0 when absent.
  int64_t GetGroupIndex() { return ReadInt("VMRGroupIndex", -1, false); }
  int64_t GroupIndex() { return GetGroupIndex(); }
  void SetGroupIndex(int64_t value) { SetParameter("VMRGroupIndex", -1, htInt8, value); }

 protected:
  int32_t ParamInt32(std::string_view ident, int32_t idx = -1) {
    return static_cast<int32_t>(ReadInt(ident, idx, true));
  }
  // Single-precision values, stored as float64.
  float ParamFloat32(std::string_view ident, int32_t idx = -1) {
    return static_cast<float>(ReadFloat(ident, idx, true));
  }
  void SetParamFloat32(std::string_view ident, int32_t idx, float value) {
    SetParameter(ident, idx, htFloat8, double{value});
  }
  // The single-precision parameter that `i` picks from a fixed list of names; an index outside
  // the list reads 0 and writes nothing.
  float ListedFloat32(std::span<const char* const> names, int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < names.size() ? ParamFloat32(names[static_cast<size_t>(i)])
                                                           : 0.0f;
  }
  void SetListedFloat32(std::span<const char* const> names, int32_t i, float value) {
    if (i >= 0 && static_cast<size_t>(i) < names.size())
      SetParamFloat32(names[static_cast<size_t>(i)], -1, value);
  }
  // The same parameters as the stored float64 values, without rounding them to single precision.
  double ListedFloat64(std::span<const char* const> names, int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < names.size()
               ? ReadFloat(names[static_cast<size_t>(i)], -1, true)
               : 0.0;
  }
  void SetListedFloat64(std::span<const char* const> names, int32_t i, double value) {
    if (i >= 0 && static_cast<size_t>(i) < names.size())
      SetParameter(names[static_cast<size_t>(i)], -1, htFloat8, value);
  }
  // A link resolved on every call, none when the object is not a T.
  template <class T>
  T* LinkAs(std::string_view ident) {
    TVMRObject* linked = GetNamedVMR(ident);
    return linked && linked->InheritsFrom(T::StaticClass()) ? static_cast<T*>(linked) : nullptr;
  }
};

// The state of an image viewer; registered so that catalogs listing one can load it.
class TVMROAImageViewer : public TVMRObject {
  VSK_VMR_CLASS(TVMROAImageViewer, TVMRObject)

 public:
  std::string ImageViewerXML() { return ReadString("ImageViewerData", -1, true); }
  void SetImageViewerXML(const std::string& xml) { SetParameter("ImageViewerData", -1, htAnsiString, xml); }
  int64_t ReprIdxAmps() { return ReadInt("ReprIdxAmps", -1, true); }
  void SetReprIdxAmps(int64_t value) { SetParameter("ReprIdxAmps", -1, htInt8, value); }
  int64_t ReprIdxFastLT() { return ReadInt("ReprIdxFastLT", -1, true); }
  void SetReprIdxFastLT(int64_t value) { SetParameter("ReprIdxFastLT", -1, htInt8, value); }
};

}  // namespace vsk
