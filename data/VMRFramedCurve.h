#pragma once
// Framed curves: one data object holding a curve per frame of a series, each with fits of its
// own, all in the object's one header under the prefixes "CE<frame>_" and "CE<frame>_<fit>_".
// Loading reads only the index of frames; a frame's data is read when it is first asked for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/VMRFittedCurve.h"

namespace vsk {

// One fit of one frame.
class TFramedFitEntry {
 public:
  const std::string& FitClassname() const { return FFitClassname; }
  void SetFitClassname(std::string name) { FFitClassname = std::move(name); }
  const std::string& ModelIdent() const { return FModelIdent; }
  void SetModelIdent(std::string ident) { FModelIdent = std::move(ident); }
  double Chi2() const { return FChi2; }
  void SetChi2(double value) { FChi2 = value; }
  double IRFScale() const { return FIRFScale; }
  void SetIRFScale(double value) { FIRFScale = value; }
  int32_t IRFModel() const { return FIRFModel; }
  void SetIRFModel(int32_t value) { FIRFModel = value; }

  int32_t Len() const { return static_cast<int32_t>(FFitCurveX.size()); }
  int32_t IRFLen() const { return static_cast<int32_t>(FIRFX.size()); }
  void SetFitCurveLength(int32_t length);  // model x, model y and residuals
  void SetIRFLength(int32_t length);       // IRF x and y
  // NaN out of range; setters ignore an index out of range.
  double GetCurveX(int32_t idx) const;
  double GetCurveY(int32_t idx) const;
  void SetCurveX(int32_t idx, double value);
  void SetCurveY(int32_t idx, double value);
  double Residual(int32_t idx) const;
  void SetResidual(int32_t idx, double value);
  double IRFX(int32_t idx) const;
  double IRFY(int32_t idx) const;
  void SetIRFX(int32_t idx, double value);
  void SetIRFY(int32_t idx, double value);

  int32_t GetFitModelParams(int32_t idx) const;        // 0 out of range
  void SetFitModelParams(int32_t idx, int32_t value);  // grows the array; a negative index is ignored
  int32_t FitModelParamCount() const { return static_cast<int32_t>(FFitModelParams.size()); }

  TFitParam* GetFitParam(std::string_view ident) const;
  TFitParam* FitParam(std::string_view ident) const { return GetFitParam(ident); }
  // Sets `value->Ident` to `ident`; the list then holds `value` and no other parameter of that
  // identifier.
  TFitParam* SetFitParam(std::string_view ident, std::unique_ptr<TFitParam> value);
  TFitParam* FitEntry(int32_t idx) const;
  int32_t FitEntryCount() const { return static_cast<int32_t>(FFitParams.size()); }

 private:
  friend class TVMRFramedCurve;
  std::string FFitClassname;
  std::vector<int32_t> FFitModelParams;
  std::vector<double> FFitCurveX, FFitCurveY;
  std::vector<double> FIRFX, FIRFY;
  std::vector<double> FResidual;
  TFitParamList FFitParams;
  std::string FModelIdent;
  double FChi2 = 0;
  double FIRFScale = 0;
  int32_t FIRFModel = 0;
};

// The curve of one frame.
class TFramedCurveEntry {
 public:
  explicit TFramedCurveEntry(int32_t frameIdx) : FFrameIdx(frameIdx) {}

  int32_t FrameIdx() const { return FFrameIdx; }
  bool IsLoaded() const { return FIsLoaded; }
  int32_t Len() const { return static_cast<int32_t>(FCurveX.size()); }
  // Resizes x, y and mask; the weights only while weighting is in use, the bin widths only
  // while smart-binned.
  void SetCurveLength(int32_t length);
  bool HasWeighting() const { return FHasWeighting; }
  void SetHasWeighting(bool value);
  bool IsSmartbinned() const { return FIsSmartBinned; }
  void SetIsSmartBinned(bool value);

  double GetCurveX(int32_t idx) const;  // NaN out of range
  double GetCurveY(int32_t idx) const;
  void SetCurveX(int32_t idx, double value);
  void SetCurveY(int32_t idx, double value);
  double Weight(int32_t idx) const;
  void SetWeight(int32_t idx, double value);
  double BinWidth(int32_t idx) const;
  void SetBinWidth(int32_t idx, double value);
  bool DecayMask(int32_t idx) const;  // false out of range
  void SetDecayMask(int32_t idx, bool value);

  int32_t AddFitEntry(std::unique_ptr<TFramedFitEntry> fit);  // returns its position
  TFramedFitEntry* GetFitEntry(int32_t fitIdx) const;         // null out of range
  TFramedFitEntry* FitEntries(int32_t fitIdx) const { return GetFitEntry(fitIdx); }
  int32_t NumFitEntries() const { return static_cast<int32_t>(FFitEntries.size()); }

 private:
  friend class TVMRFramedCurve;
  bool FIsLoaded = false;
  int32_t FFrameIdx;
  std::vector<std::unique_ptr<TFramedFitEntry>> FFitEntries;
  std::vector<double> FCurveX, FCurveY;
  bool FHasWeighting = false;
  std::vector<double> FWeighting;
  bool FIsSmartBinned = false;
  std::vector<double> FBinWidths;
  std::vector<double> FDecayMask;
};

class TVMRFramedCurve : public TVMRObject {
  VSK_VMR_CLASS(TVMRFramedCurve, TVMRObject)

 public:
  // The entry of a frame, its data read when needed; null when there is none, or with
  // `createIfNotExists` a new empty entry for the frame.
  TFramedCurveEntry* GetCurveEntry(int32_t frameIdx, bool createIfNotExists);
  TFramedCurveEntry* GetEntry(int32_t entryIdx);  // by list position; null out of range
  TFramedCurveEntry* Entry(int32_t entryIdx) { return GetEntry(entryIdx); }
  int32_t FrameIdxToEntryIdx(int32_t frameIdx);  // -1 when none
  int32_t GetNumEntries();
  int32_t NumEntries() { return GetNumEntries(); }
  double GetResolution();
  double Resolution() { return GetResolution(); }

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  void ReadEntry(TFramedCurveEntry& entry);
  void ReadFit(const std::string& prefix, TFramedFitEntry& fit);
  bool WriteEntry(const TFramedCurveEntry& entry);
  bool WriteFit(const std::string& prefix, const TFramedFitEntry& fit);
  std::vector<double> TagValues(const std::string& ident, bool& present);

  std::vector<std::unique_ptr<TFramedCurveEntry>> FCurveEntries;
};

class TVMRFramedTCSPCCurve : public TVMRFramedCurve {
  VSK_VMR_CLASS(TVMRFramedTCSPCCurve, TVMRFramedCurve)
};

class TVMRFramedFCSCurve : public TVMRFramedCurve {
  VSK_VMR_CLASS(TVMRFramedFCSCurve, TVMRFramedCurve)
};

}  // namespace vsk
