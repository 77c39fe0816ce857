#pragma once
// The result in which a lifetime analysis is exchanged with the external FLIM add-on program:
// an offline lifetime result with the state of the add-on's analysis (analysis channels,
// image-analysis interfaces with their reassignment vectors, output parameters, colour scales,
// framed fits and image layers, cluster settings and framed cluster results, deconvolution
// settings). Everything lies in the header and in named links, in a layout both programs share.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "data/DeconvPar.h"
#include "data/VMRExtSWFLIMResult.h"
#include "data/VMRFramedCurve.h"

namespace vsk {

class TVMRSelkFLIMResult : public TVMRExtSWFLIMResult {
  VSK_VMR_CLASS(TVMRSelkFLIMResult, TVMRExtSWFLIMResult)

 public:
  int32_t GetActiveROIIdx() { return ParamInt32Or("ActiveROIIdx", -1); }
  void SetActiveROIIdx(int32_t value) { SetParameter("ActiveROIIdx", -1, htInt8, value); }
  bool GetPhasor2ImgMode() { return ReadBool("P2IMode", -1, true); }
  void SetPhasor2ImgMode(bool value) { SetParameter("P2IMode", -1, htBool8, value); }
  int32_t GetNumAvailAnaChs() { return ParamInt32("NumAvailAnaChs"); }
  void SetNumAvailAnaChs(int32_t value) { SetParameter("NumAvailAnaChs", -1, htInt8, value); }
  int32_t GetNumImgAnaITF() { return ParamInt32("NumImgAnaITF"); }
  void SetNumImgAnaITF(int32_t value) { SetParameter("NumImgAnaITF", -1, htInt8, value); }
  int32_t GetNumOutputParams() { return ParamInt32("NumOutParam"); }
  void SetNumOutputParams(int32_t value) { SetParameter("NumOutParam", -1, htInt8, value); }
  int32_t GetNumFramedImageLayer() { return ParamInt32("NumFramedIL"); }
  void SetNumFramedImageLayer(int32_t value) { SetParameter("NumFramedIL", -1, htInt8, value); }
  int32_t GetFrameSelectorStep() { return ParamInt32Or("FrameSelectStep", -1); }
  void SetFrameSelectorStep(int32_t value) { SetParameter("FrameSelectStep", -1, htInt8, value); }
  int32_t GetFrameSelectorBinning() { return ParamInt32Or("FrameSelectBinning", -1); }
  void SetFrameSelectorBinning(int32_t value) { SetParameter("FrameSelectBinning", -1, htInt8, value); }

  // Analysis channels.
  std::string GetAvailAnaChName(int32_t idx) { return ReadString("AvailAnaChName", idx, true); }
  void SetAvailAnaChName(int32_t idx, const std::string& value) {
    SetParameter("AvailAnaChName", idx, htAnsiString, value);
  }
  int32_t GetAvailAnaChIdx(int32_t idx) { return ParamInt32Or("AvailAnaChIdx", -1, idx); }
  void SetAvailAnaChIdx(int32_t idx, int32_t value) { SetParameter("AvailAnaChIdx", idx, htInt8, value); }
  int32_t GetAvailAnaChPIEIdx(int32_t idx) { return ParamInt32Or("AvailAnaChPIEIdx", -1, idx); }
  void SetAvailAnaChPIEIdx(int32_t idx, int32_t value) {
    SetParameter("AvailAnaChPIEIdx", idx, htInt8, value);
  }
  std::string GetAvailAnaChDetectors(int32_t idx) { return ReadString("AvailAnaChDetectors", idx, true); }
  void SetAvailAnaChDetectors(int32_t idx, const std::string& value) {
    SetParameter("AvailAnaChDetectors", idx, htAnsiString, value);
  }
  TChannelSet GetAvailAnaChLogChSet(int32_t idx);
  void SetAvailAnaChLogChSet(int32_t idx, const TChannelSet& value);

  // Image-analysis interfaces.
  std::string GetImgAnaITFName(int32_t idx) { return ReadString("ImgAnaITFName", idx, true); }
  void SetImgAnaITFName(int32_t idx, const std::string& value) {
    SetParameter("ImgAnaITFName", idx, htAnsiString, value);
  }
  std::string GetImgAnaITFIdent(int32_t idx) { return ReadString("ImgAnaITFIdent", idx, true); }
  void SetImgAnaITFIdent(int32_t idx, const std::string& value) {
    SetParameter("ImgAnaITFIdent", idx, htAnsiString, value);
  }
  std::string GetImgAnaITFType(int32_t idx) { return ReadString("ImgAnaITFType", idx, true); }
  void SetImgAnaITFType(int32_t idx, const std::string& value) {
    SetParameter("ImgAnaITFType", idx, htAnsiString, value);
  }
  int32_t GetImgAnaITFAnalysisIdx(int32_t idx) { return ParamInt32Or("ImgAnaITFAnalysisIdx", -1, idx); }
  void SetImgAnaITFAnalysisIdx(int32_t idx, int32_t value) {
    SetParameter("ImgAnaITFAnalysisIdx", idx, htInt8, value);
  }
  int32_t GetImgAnaITFTop(int32_t idx) { return ParamInt32("ImgAnaITFTop", idx); }
  void SetImgAnaITFTop(int32_t idx, int32_t value) { SetParameter("ImgAnaITFTop", idx, htInt8, value); }
  bool GetImgAnaITFTemplateLoaded(int32_t idx) { return ReadBool("ImgAnaITFTemplateLoaded", idx, true); }
  void SetImgAnaITFTemplateLoaded(int32_t idx, bool value) {
    SetParameter("ImgAnaITFTemplateLoaded", idx, htBool8, value);
  }
  // Channel numbers, stored as float values.
  std::vector<int32_t> GetImgAnaITFAnaChs(int32_t idx);
  void SetImgAnaITFAnaChs(int32_t idx, const std::vector<int32_t>& value);
  int32_t GetNumImgAnaITFRAVec(int32_t idx) { return ParamInt32("NumImgAnaITFRAVec", idx); }
  void SetNumImgAnaITFRAVec(int32_t idx, int32_t value) {
    SetParameter("NumImgAnaITFRAVec", idx, htInt8, value);
  }
  std::string GetImgAnaITFRAVecName(int32_t idx, int32_t raIdx);
  void SetImgAnaITFRAVecName(int32_t idx, int32_t raIdx, const std::string& value);
  std::vector<double> GetImgAnaITFRAVecX(int32_t idx, int32_t raIdx);
  void SetImgAnaITFRAVecX(int32_t idx, int32_t raIdx, const std::vector<double>& value);
  std::vector<double> GetImgAnaITFRAVecY(int32_t idx, int32_t raIdx);
  void SetImgAnaITFRAVecY(int32_t idx, int32_t raIdx, const std::vector<double>& value);
  // From the result's own header only.
  std::string GetFramedImgAnaITFName(int32_t frIdx, int32_t chIdx, int32_t anaIdx);
  void SetFramedImgAnaITFName(int32_t frIdx, int32_t chIdx, int32_t anaIdx, const std::string& value);

  // Output parameters; the integer flag, the lock and its limits from the own header only.
  std::string GetOPName(int32_t idx) { return ReadString("OutParamName", idx, true); }
  void SetOPName(int32_t idx, const std::string& value) {
    SetParameter("OutParamName", idx, htAnsiString, value);
  }
  std::string GetOPParUnit(int32_t idx) { return ReadString("OutParamUnit", idx, true); }
  void SetOPParUnit(int32_t idx, const std::string& value) {
    SetParameter("OutParamUnit", idx, htAnsiString, value);
  }
  std::string GetOPImgLayerKind(int32_t idx) { return ReadString("OutParamILKind", idx, true); }
  void SetOPImgLayerKind(int32_t idx, const std::string& value) {
    SetParameter("OutParamILKind", idx, htAnsiString, value);
  }
  std::string GetOPAnaClassType(int32_t idx) { return ReadString("OPAnaClassType", idx, true); }
  void SetOPAnaClassType(int32_t idx, const std::string& value) {
    SetParameter("OPAnaClassType", idx, htAnsiString, value);
  }
  int32_t GetOPAnalysisChannel(int32_t idx) { return ParamInt32Or("OPAnalysisChannel", -1, idx); }
  void SetOPAnalysisChannel(int32_t idx, int32_t value) {
    SetParameter("OPAnalysisChannel", idx, htInt8, value);
  }
  bool GetOPIsInteger(int32_t idx) { return ReadBool("OPIsInteger", idx, false); }
  void SetOPIsInteger(int32_t idx, bool value) { SetParameter("OPIsInteger", idx, htBool8, value); }
  bool GetOPIsLocked(int32_t idx) { return ReadBool("OutParamIsLocked", idx, false); }
  void SetOPIsLocked(int32_t idx, bool value) { SetParameter("OutParamIsLocked", idx, htBool8, value); }
  double GetOPLockedFrom(int32_t idx) { return ReadFloat("OutParamLockedFrom", idx, false); }
  void SetOPLockedFrom(int32_t idx, double value) {
    SetParameter("OutParamLockedFrom", idx, htFloat8, value);
  }
  double GetOPLockedTo(int32_t idx) { return ReadFloat("OutParamLockedTo", idx, false); }
  void SetOPLockedTo(int32_t idx, double value) { SetParameter("OutParamLockedTo", idx, htFloat8, value); }
  std::vector<int32_t> GetOPIndices(int32_t frIdx, int32_t chIdx, int32_t anaIdx);
  void SetOPIndices(int32_t frIdx, int32_t chIdx, int32_t anaIdx, const std::vector<int32_t>& value);

  // Colour scales per frame and layer, in single precision, from the own header only.
  float GetScaleLower(int32_t frIdx, int32_t laIdx) { return Scale("ScaleLower_", frIdx, laIdx); }
  void SetScaleLower(int32_t frIdx, int32_t laIdx, float value) {
    SetScale("ScaleLower_", frIdx, laIdx, value);
  }
  float GetScaleMean(int32_t frIdx, int32_t laIdx) { return Scale("ScaleMean_", frIdx, laIdx); }
  void SetScaleMean(int32_t frIdx, int32_t laIdx, float value) {
    SetScale("ScaleMean_", frIdx, laIdx, value);
  }
  float GetScaleStdDev(int32_t frIdx, int32_t laIdx) { return Scale("ScaleStdDev_", frIdx, laIdx); }
  void SetScaleStdDev(int32_t frIdx, int32_t laIdx, float value) {
    SetScale("ScaleStdDev_", frIdx, laIdx, value);
  }
  float GetScaleUpper(int32_t frIdx, int32_t laIdx) { return Scale("ScaleUpper_", frIdx, laIdx); }
  void SetScaleUpper(int32_t frIdx, int32_t laIdx, float value) {
    SetScale("ScaleUpper_", frIdx, laIdx, value);
  }

  // Framed fits per channel (of the whole image for a negative ROI index), per interface and
  // channel, and framed image layers.
  TVMRFramedCurve* GetFramedCurve(int32_t chIdx, int32_t roiIdx);
  void SetFramedCurve(int32_t chIdx, int32_t roiIdx, TVMRFramedCurve* value);
  TVMRFramedCurve* GetFramedCurveIF(int32_t chIdx, const std::string& ifName);
  void SetFramedCurveIF(int32_t chIdx, const std::string& ifName, TVMRFramedCurve* value);
  TVMRFramedImagePixValue* GetFramedImageLayer(int32_t idx);
  void SetFramedImageLayer(int32_t idx, TVMRFramedImagePixValue* value);

  // A new interface owned by the caller, or none when a required item is missing.
  std::unique_ptr<TClusterSettings> GetClusterAnaITF(int32_t frIdx, int32_t chIdx);
  void SetClusterAnaITF(int32_t frIdx, int32_t chIdx, const TClusterSettings& value);

  // The cluster result of the automatic and of the custom clustering, kept as frame `frIdx` of
  // framed images per channel. A new result owned by the caller, or none (with a debug line
  // naming the failed step).
  std::unique_ptr<TClusterResult> GetFramedAutoClusterResult(int32_t frIdx, int32_t chIdx) {
    return GetFramedClusterResult("", frIdx, chIdx);
  }
  std::unique_ptr<TClusterResult> GetFramedCustClusterResult(int32_t frIdx, int32_t chIdx) {
    return GetFramedClusterResult("Cust", frIdx, chIdx);
  }
  // False (with `LastError`) when no model gives the sizes, or when the sizes differ from those
  // of the frames an image already holds; nothing is stored then.
  bool SetFramedAutoClusterResult(int32_t frIdx, int32_t chIdx, const TClusterResult& value) {
    return SetFramedClusterResult("", frIdx, chIdx, value);
  }
  bool SetFramedCustClusterResult(int32_t frIdx, int32_t chIdx, const TClusterResult& value) {
    return SetFramedClusterResult("Cust", frIdx, chIdx, value);
  }

  // The regions of interest of the phasor-to-image mode of a frame and channel: a new list owned
  // by the caller, none when no entry is stored. An entry that cannot be rebuilt stays empty.
  std::unique_ptr<TROIElementList> GetPhasor2ImgROI(int32_t frIdx, int32_t chIdx);
  void SetPhasor2ImgROI(int32_t frIdx, int32_t chIdx, const TROIElementList* value);

  // Nothing without settings to load or save.
  void GetDeconvPar(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TDeconvParBase* deconvPar) {
    if (deconvPar) deconvPar->Load(this, frIdx, chIdx, anaIdx);
  }
  void SetDeconvPar(int32_t frIdx, int32_t chIdx, int32_t anaIdx, const TDeconvParBase* deconvPar) {
    if (deconvPar) deconvPar->Save(this, frIdx, chIdx, anaIdx);
  }

 private:
  int32_t ParamInt32Or(std::string_view ident, int32_t fallback, int32_t idx = -1) {
    return static_cast<int32_t>(ReadInt(ident, idx, true, fallback));
  }
  float Scale(std::string_view stem, int32_t frIdx, int32_t laIdx);
  void SetScale(std::string_view stem, int32_t frIdx, int32_t laIdx, float value);
  std::vector<int32_t> IntArrayParam(const std::string& ident, int32_t idx);
  std::unique_ptr<TClusterResult> GetFramedClusterResult(const std::string& prefix, int32_t frIdx,
                                                         int32_t chIdx);
  bool SetFramedClusterResult(const std::string& prefix, int32_t frIdx, int32_t chIdx,
                              const TClusterResult& value);
};

}  // namespace vsk
