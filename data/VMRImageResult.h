#pragma once
// The stored form of an image analysis. It holds no pixels: its settings, the layout of the
// analysed image set and the state the analysis window was left in are parameters of its
// header, and its images, decays, fitted models and bitmaps are named links to other objects of
// the catalog.
//
// Names of per-frame and per-channel parameters and links are a text and decimal numbers joined
// by underscores ("NumAnalyses_" frame "_" channel); frame 0 is the integrated image, frame k is
// frame k − 1 of the series.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/ImageViewerStates.h"
#include "data/ROIHeaderEntries.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRBitmap.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRTCSPCResult.h"

namespace vsk {

// `text` followed by the numbers in decimal, joined by underscores.
std::string NumberedIdent(std::string_view text, std::initializer_list<int64_t> numbers);

struct TImageResolution {
  double ResolX = 0;  // pixel size in x and y
  double ResolY = 0;
};

// The saved settings of a section (line profile) through the image.
struct TSectionDataSave {
  double Width = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, EX = 0, EY = 0;
  int64_t ActiveSecRepr = 0;
  bool HasFit = false;
  std::string ImageLayer;  // the layer the section was taken from
};

class TVMRImageResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRImageResult, TVMRAnalysisResult)

 public:
  // Parameter getters search the sources too and give the default of their parameter when it
  // is found nowhere; setters create the parameter or overwrite the value of an existing one.
  int32_t GetNumChannels();  // cached once above 0
  void SetNumChannels(int32_t value);
  int32_t GetNumFrames();  // cached once above 0
  void SetNumFrames(int32_t value);
  int32_t GetActiveChannel();  // 0 when absent
  void SetActiveChannel(int32_t value);
  int32_t GetActiveFrame();  // −1 when absent
  void SetActiveFrame(int32_t value);
  bool GetIsSeries();
  void SetIsSeries(bool value);
  int32_t GetNumROIs() { return ParamInt32("NumROIs"); }
  void SetNumROIs(int32_t value) { SetParameter("NumROIs", -1, htInt8, value); }
  int32_t GetPhasorHarmonics() { return ParamInt32("PhasorHarmonics"); }
  void SetPhasorHarmonics(int32_t value) { SetParameter("PhasorHarmonics", -1, htInt8, value); }
  int32_t GetTabIndex() { return ParamInt32("TabIndex"); }
  void SetTabIndex(int32_t value) { SetParameter("TabIndex", -1, htInt8, value); }
  bool GetPhasorIntensWeighted() { return ReadBool("PhasorIntensWeighted", -1, true); }
  void SetPhasorIntensWeighted(bool value) { SetParameter("PhasorIntensWeighted", -1, htBool8, value); }
  bool GetROIBtnState() { return ReadBool("ROIBtnState", -1, true); }
  void SetROIBtnState(bool value) { SetParameter("ROIBtnState", -1, htBool8, value); }
  std::string GetROIBtnSelection() { return ReadString("ROIBtnSelection", -1, true); }
  void SetROIBtnSelection(const std::string& value) {
    SetParameter("ROIBtnSelection", -1, htAnsiString, value);
  }
  double GetThresholdMin() { return ReadFloat("HistoThresholdMin", -1, true); }
  void SetThresholdMin(double value) { SetParameter("HistoThresholdMin", -1, htFloat8, value); }
  double GetThresholdMax() { return ReadFloat("HistoThresholdMax", -1, true); }
  void SetThresholdMax(double value) { SetParameter("HistoThresholdMax", -1, htFloat8, value); }
  TImageResolution GetImageResolution();
  void SetImageResolution(const TImageResolution& value);

  // Per frame and channel; the header index is channel + frame × `GetNumChannels()`.
  int32_t GetNumAnalyses(int32_t frIdx, int32_t chIdx);
  void SetNumAnalyses(int32_t frIdx, int32_t chIdx, int32_t value);
  int32_t GetNumLayer(int32_t frIdx, int32_t chIdx);
  void SetNumLayer(int32_t frIdx, int32_t chIdx, int32_t value);
  int32_t GetPhasorBinning(int32_t frIdx, int32_t chIdx);  // 1 when absent
  void SetPhasorBinning(int32_t frIdx, int32_t chIdx, int32_t value);
  // The first layer of analysis `anaIdx`; its layers run up to the first of the next one.
  int32_t GetAnalysisLayers(int32_t frIdx, int32_t chIdx, int32_t anaIdx);
  void SetAnalysisLayers(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t value);
  std::string GetAnalysisTypes(int32_t frIdx, int32_t chIdx, int32_t anaIdx);
  void SetAnalysisTypes(int32_t frIdx, int32_t chIdx, int32_t anaIdx, const std::string& value);

  // The ROI variants when `isROI` is set.
  int32_t GetSelectedModelIdx(bool isROI);
  void SetSelectedModelIdx(bool isROI, int32_t value);
  bool GetShowFullStats(bool isROI);
  void SetShowFullStats(bool isROI, bool value);

  // The zoom factor reads back clamped to 1 ... 10 (1 when absent).
  void GetImageViewerZoom(int64_t& zoomCenterX, int64_t& zoomCenterY, int64_t& zoomCenterVPX,
                          int64_t& zoomCenterVPY, double& zoomFactor);
  void SetImageViewerZoom(int32_t zoomCenterX, int32_t zoomCenterY, int32_t zoomCenterVPX,
                          int32_t zoomCenterVPY, double zoomFactor);

  // Linked objects; none when absent or of another class. The decays, the overview bitmap and
  // the section data set are remembered once found.
  TVMRImagePixValue* GetImageLayer(int32_t frIdx, int32_t chIdx, int32_t laIdx);
  void SetImageLayer(int32_t frIdx, int32_t chIdx, int32_t laIdx, TVMRImagePixValue* value);
  TVMRHistogrammerResult* GetVMRHistos(int32_t frIdx, int32_t histIdx);
  void SetVMRHistos(int32_t frIdx, int32_t histIdx, TVMRHistogrammerResult* value);
  TVMRFittedCurveIRF* GetModelData(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx, int32_t anaIdx);
  void SetModelData(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx, int32_t anaIdx,
                    TVMRFittedCurveIRF* value);
  TVMRFittedCurveIRF* GetROIModel(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx, int32_t anaIdx);
  void SetROIModel(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx, int32_t anaIdx,
                   TVMRFittedCurveIRF* value);
  TVMRTCSPCCurve* GetTimeAndDecay(int32_t chIdx);
  void SetTimeAndDecay(int32_t chIdx, TVMRTCSPCCurve* value);
  TVMRTCSPCCurve* GetTimeAndDecayROI(int32_t chIdx);
  void SetTimeAndDecayROI(int32_t chIdx, TVMRTCSPCCurve* value);
  TVMRTCSPCCurve* GetOrgTimeAndDecay(int32_t chIdx);
  void SetOrgTimeAndDecay(int32_t chIdx, TVMRTCSPCCurve* value);
  TVMRTCSPCCurve* GetOrgTimeAndDecayROI(int32_t chIdx);
  void SetOrgTimeAndDecayROI(int32_t chIdx, TVMRTCSPCCurve* value);
  TVMRCurve* GetOverallDecay(int32_t chIdx);
  void SetOverallDecay(int32_t chIdx, TVMRCurve* value);
  TVMRBitmap* GetOverviewBmp() { return FOverviewBmp.Get(*this, "OverviewBmp"); }
  void SetOverviewBmp(TVMRBitmap* value) { FOverviewBmp.Set(*this, "OverviewBmp", value); }
  TVMRFCSFitResult* GetSectionDataSet() { return FSectionDataSet.Get(*this, "SectionDataSet"); }
  void SetSectionDataSet(TVMRFCSFitResult* value) { FSectionDataSet.Set(*this, "SectionDataSet", value); }

  // The items of `list` of analysis channel `chIdx` are stored, numbered in list order.
  void SetFixedReprState(int32_t frIdx, int32_t chIdx,
                         const std::vector<std::unique_ptr<TFixedReprState>>* list);
  // Replaces the contents of `list` by the stored items.
  void GetFixedReprState(int32_t frIdx, int32_t chIdx, std::vector<std::unique_ptr<TFixedReprState>>& list);
  void SetUserDefRepr(int32_t frIdx, int32_t chIdx, const std::vector<std::unique_ptr<TUserDefRepr>>* list);
  void GetUserDefRepr(int32_t frIdx, int32_t chIdx, std::vector<std::unique_ptr<TUserDefRepr>>& list);

  // From the result's own header only; what is not stored comes from `panel` when given, else
  // the defaults (0, the lower bound + 1, 10 bins) or what `data` holds.
  void GetHistoSelData(int32_t frIdx, int32_t chIdx, THistoSelectorData& data, const IImageHistoPanel* panel);
  void SetHistoSelData(int32_t frIdx, int32_t chIdx, const THistoSelectorData& data);
  // Two values per name (lower, upper); with any other count nothing happens. A target whose
  // bound is not stored keeps its value.
  void GetHistoSelMinMax(const std::vector<std::string>& names, const std::vector<double*>& targets);
  void SetHistoSelMinMax(const std::vector<std::string>& names, const std::vector<double>& values);

  // Owned by the result; none when the section was never stored.
  TSectionDataSave* GetSectionData();
  void SetSectionData(const TSectionDataSave& value);

  // The region of interest `roiIdx` of a plot (or image view) of a frame, stored under the prefix
  // "ROIElem": a new element owned by the caller; none when it was never stored or cannot be
  // rebuilt. A composite keeps an empty entry for a part that cannot.
  std::unique_ptr<TROIElement> GetROIElements(int32_t frIdx, int32_t plotIdx, int32_t roiIdx);
  void SetROIElements(int32_t frIdx, int32_t plotIdx, int32_t roiIdx, const TROIElement* element);
  // One element under `prefix` and the numbers a, b and c, at header index `part` (-1 for a single
  // element, else the part of a composite).
  void StoreROIElementAsHeaderEntry(const std::string& prefix, const TROIElement* element, int32_t a,
                                    int32_t b, int32_t c, int32_t part);
  std::unique_ptr<TROIElement> GetROIElementFromHeaderEntry(const std::string& prefix, int32_t a, int32_t b,
                                                            int32_t c, int32_t part);

 protected:
  // The entry names of the element c of the regions a and b under `prefix`.
  static TROIEntryNames ROIEntryNames(const std::string& prefix, int32_t a, int32_t b, int32_t c) {
    return {prefix, ROIEntryKey({a, b}), ROIEntryKey({a, b, c})};
  }
  // A count read from a file, bounded by the tags of the result and its sources (each item
  // needs one).
  int64_t BoundedSearchedCount(int64_t count);

 private:
  // A file's channel count may be any number: an index beyond int32 names no entry.
  int32_t FrameChannelIdx(int32_t frIdx, int32_t chIdx) {
    const int64_t index = chIdx + static_cast<int64_t>(frIdx) * GetNumChannels();
    return static_cast<int32_t>(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX));
  }
  using TDecayCaches = std::map<int32_t, TVMRLinkCache<TVMRTCSPCCurve>>;
  TVMRTCSPCCurve* CachedDecay(TDecayCaches& caches, std::string_view stem, int32_t chIdx);
  void SetCachedDecay(TDecayCaches& caches, std::string_view stem, int32_t chIdx, TVMRTCSPCCurve* value);

  int32_t FActiveChannel = -1;
  int32_t FActiveFrame = -2;
  bool FIsSeries = false;
  int32_t FNumChannels = 0;
  int32_t FNumFrames = 0;
  std::unique_ptr<TSectionDataSave> FSectionDataSave;
  TVMRLinkCache<TVMRFCSFitResult> FSectionDataSet;
  TDecayCaches FTimeAndDecay, FTimeAndDecayROI, FOrgTimeAndDecay, FOrgTimeAndDecayROI;
  std::map<int32_t, TVMRLinkCache<TVMRCurve>> FOverallDecay;
  TVMRLinkCache<TVMRBitmap> FOverviewBmp;
};

}  // namespace vsk
