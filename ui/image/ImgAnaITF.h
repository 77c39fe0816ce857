#pragma once
// The analysis interfaces of an image frame: one object per analysis that knows its channels and
// settings and which of the frame's layers hold which of its results. The layers are listed in
// the interface's analysis index in a fixed order per kind; every layer getter is a fixed index
// or a small formula into that list, and answers null for a layer that is not there.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "data/ClusterResult.h"
#include "data/ISMTypes.h"
#include "data/ROIElement.h"
#include "fitting/ModelDataExp.h"
#include "ui/image/ImageLayer.h"

namespace vsk {

class TImgAnaITF;
class TOutputParam;
class TDeconvParBase;
class TVMRObject;

// How a frame was fitted.
enum TFittingMethod : int8_t {
  fmNone = -1,
  fmFixedLT = 0,
  fmFixedLTMLE = 1,
  fmVarLT = 2,
  fmVarLTMLE = 3,
  fmPattern = 4,
  fmPhasor = 5,
  fmFastFLIM = 6,
  fmSectioning = 7,
  fmDeconv = 8,
};

// The class of an analysis interface: its name, its base, and how to make one (null for the
// abstract classes).
struct TImgAnaITFClassInfo {
  const char* ClassName;
  const TImgAnaITFClassInfo* Parent;
  std::unique_ptr<TImgAnaITF> (*Create)(int32_t anaIdx);
  // The class itself or one of its descendants.
  bool InheritsFrom(const TImgAnaITFClassInfo* cls) const {
    for (const TImgAnaITFClassInfo* c = this; c; c = c->Parent)
      if (c == cls) return true;
    return false;
  }
};
using TImgAnaITFClass = const TImgAnaITFClassInfo*;

#define VSK_ANA_ITF_CLASS(Cls, Base, Factory)                   \
 public:                                                        \
  static TImgAnaITFClass StaticClass() {                        \
    static const TImgAnaITFClassInfo info{#Cls, Base, Factory}; \
    return &info;                                               \
  }                                                             \
  TImgAnaITFClass ClassType() const override {                  \
    return StaticClass();                                       \
  }                                                             \
                                                                \
 private:

// Which layers one analysis made, in the order of its output parameters; the layers belong to
// the frame.
class TAnalysisIndex {
 public:
  TImgAnaITFClass AnaITFType() const { return FAnaITFType; }
  void SetAnaITFType(TImgAnaITFClass value) { FAnaITFType = value; }
  int32_t AnaCh() const { return FAnaCh; }
  void SetAnaCh(int32_t value) { FAnaCh = value; }

  std::vector<TImageLayer*> FParameterLayers;  // not owned

 private:
  TImgAnaITFClass FAnaITFType = nullptr;
  int32_t FAnaCh = 0;
};

// One analysis channel of a file: its place in the file's channel list and its logical channels.
class TImgAnaCh {
 public:
  int32_t AnaChIdx() const { return FAnaChIdx; }
  void SetAnaChIdx(int32_t value) { FAnaChIdx = value; }
  const TChannelSet& LogicalChannelSet() const { return FLogChSet; }
  void SetLogicalChannelSet(const TChannelSet& value) { FLogChSet = value; }

  int32_t FAnaChIdx = 0;
  bool FIsModified = false;
  TChannelSet FLogChSet;
  std::string FName;
  void* FObjLink = nullptr;  // not owned
};

// The layer of `index` in the analysis index's list; null for no index or an index outside.
TImageLayer* GetParLayer(const TAnalysisIndex* analysisIndex, int32_t index);

class TImgAnaITF {
 public:
  static TImgAnaITFClass StaticClass() {
    static const TImgAnaITFClassInfo info{"TImgAnaITF", nullptr, nullptr};
    return &info;
  }
  virtual TImgAnaITFClass ClassType() const { return StaticClass(); }

  explicit TImgAnaITF(int32_t anaIdx) : FAnalysisIdx(anaIdx) {}
  virtual ~TImgAnaITF() = default;
  TImgAnaITF(const TImgAnaITF&) = delete;
  TImgAnaITF& operator=(const TImgAnaITF&) = delete;

  // The virtual constructor: an interface of class `cls`; null for an abstract class.
  static std::unique_ptr<TImgAnaITF> Create(TImgAnaITFClass cls, int32_t anaIdx);

  virtual int32_t GetNumAnaChs() const = 0;
  virtual int32_t GetNumOutputParam() const = 0;
  // Empties the channels and the output parameters.
  virtual void Clear();
  void ClearOutputParams() { FOutputParams.clear(); }

  int32_t AnalysisIdx() const { return FAnalysisIdx; }
  // The channels; entries are not owned. SetAnaCh replaces an existing entry and appends
  // otherwise, whatever the index.
  TImgAnaCh* GetAnaCh(int32_t index) const { return FAnaChs[static_cast<size_t>(index)]; }
  TImgAnaCh* AnaCh(int32_t index) const { return GetAnaCh(index); }
  void SetAnaCh(int32_t index, TImgAnaCh* value);
  int32_t NumAnaCh() const { return static_cast<int32_t>(FAnaChs.size()); }
  // The union of the channels' logical channels, kept until the channels change.
  const TChannelSet& GetLgChSum();

  TOutputParam* GetOutputParam(int32_t index) const { return FOutputParams[static_cast<size_t>(index)]; }
  TOutputParam* OutputParam(int32_t index) const { return GetOutputParam(index); }
  virtual void SetOutputParam(int32_t index, TOutputParam* value);
  int32_t NumOutputParam() const { return static_cast<int32_t>(FOutputParams.size()); }
  // Moves `aop` (its last occurrence) to `newIdx`, the entries between shifting by one; nothing
  // when it is not listed or the index is outside.
  void MoveOP(TOutputParam* aop, int32_t newIdx);

  int32_t FrameNr() const { return FFrameNr; }
  void SetFrameNr(int32_t value) { FFrameNr = value; }
  TAnalysisIndex* LayerIndex() const { return FLayerIndex; }
  void SetLayerIndex(TAnalysisIndex* value) { FLayerIndex = value; }
  TImgAnaITF* CreatorITFLink() const { return FCreatorITFLink; }
  void SetCreatorITFLink(TImgAnaITF* value) { FCreatorITFLink = value; }
  const std::string& DispName() const { return FDispName; }
  void SetDispName(std::string value) { FDispName = std::move(value); }
  const std::string& Ident() const { return FIdent; }
  void SetIdent(std::string value) { FIdent = std::move(value); }
  int32_t PixBinning() const { return FPixBinning; }
  void SetPixBinning(int32_t value) { FPixBinning = value; }
  // Null while the analysis has no reassignment of the detector array.
  const TRAVecEnty* RAVector() const { return FRAVector.get(); }
  void SetRAVector(const TRAVecEnty* value);
  bool TemplateLoaded() const { return FTemplateLoaded; }
  void SetTemplateLoaded(bool value) { FTemplateLoaded = value; }

 protected:
  TImageLayer* Layer(int32_t index) const { return GetParLayer(FLayerIndex, index); }

 private:
  int32_t FAnalysisIdx;
  std::vector<TImgAnaCh*> FAnaChs;  // not owned
  int32_t FFrameNr = 0;
  TAnalysisIndex* FLayerIndex = nullptr;  // the frame's
  TChannelSet FLogChSum;
  TImgAnaITF* FCreatorITFLink = nullptr;
  std::string FDispName;
  std::string FIdent;
  std::vector<TOutputParam*> FOutputParams;  // the series'
  int32_t FPixBinning = 1;
  std::unique_ptr<TRAVecEnty> FRAVector;
  bool FTemplateLoaded = false;
};

template <class T>
std::unique_ptr<TImgAnaITF> CreateAnaITF(int32_t anaIdx) {
  return std::make_unique<T>(anaIdx);
}

// The time bins a fit uses, one flag per bin, with their sum.
class TDecayMaskHolder {
 public:
  const std::vector<int32_t>& DecayMask() const { return FDecayMask.Mask; }
  int32_t DecayMaskPoints() const { return FDecayMask.NumPoints; }
  void SetDecayMask(const std::vector<int32_t>& value) { FDecayMask = MakeDecayMask(value); }

 protected:
  TDecayMask FDecayMask;
};

// The analyses that fit amplitudes.
class TFitterAnaITF : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TFitterAnaITF, TImgAnaITF::StaticClass(), nullptr)

 public:
  using TImgAnaITF::TImgAnaITF;

  virtual int32_t GetNumAmps() const = 0;
  virtual TImageLayer* GetALT() const { return nullptr; }
  virtual TImageLayer* GetALTIntens() const { return nullptr; }
  virtual int32_t GetAmpIdx(int32_t index) const = 0;
  virtual int32_t GetChi2Idx() const = 0;
  virtual TImageLayer* GetAmp(int32_t index) const { return Layer(GetAmpIdx(index)); }
  virtual TImageLayer* GetChi2() const { return Layer(GetChi2Idx()); }

  bool HasPositiveAmps() const { return FHasPositiveAmps; }
  void SetHasPositiveAmps(bool value) { FHasPositiveAmps = value; }

 private:
  bool FHasPositiveAmps = false;
};

// Intensity and fast lifetime.
class TFastFLIM : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TFastFLIM, TImgAnaITF::StaticClass(), CreateAnaITF<TFastFLIM>)

 public:
  using TImgAnaITF::TImgAnaITF;
  int32_t GetNumAnaChs() const override { return NumAnaCh(); }
  int32_t GetNumOutputParam() const override { return 2; }
  TImageLayer* GetIntensity() const { return Layer(0); }
  TImageLayer* GetFastLT() const { return Layer(1); }
};

class TPhasor : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TPhasor, TImgAnaITF::StaticClass(), CreateAnaITF<TPhasor>)

 public:
  using TImgAnaITF::TImgAnaITF;
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return 2; }
  TImageLayer* GetPhasorX() const { return Layer(0); }
  TImageLayer* GetPhasorY() const { return Layer(1); }
  bool IntensWeighted() const { return FIntensWeighted; }
  void SetIntensWeighted(bool value) { FIntensWeighted = value; }
  int32_t Harmonics() const { return FHarmonics; }
  void SetHarmonics(int32_t value) { FHarmonics = value; }

 private:
  bool FIntensWeighted = false;
  int32_t FHarmonics = 0;
};

// Images of the pixels inside regions of a phasor plot; keeps the regions of the 2 x 2 plots.
class TPhasor2Img : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TPhasor2Img, TImgAnaITF::StaticClass(), CreateAnaITF<TPhasor2Img>)

 public:
  // Every cell holds a list with one empty entry.
  explicit TPhasor2Img(int32_t anaIdx);
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return NumOutputParam(); }
  TImageLayer* GetLayer(int32_t index) const { return Layer(index); }
  // x and y in 0..1, unchecked.
  TROIElementList* GetSavedPhasorROI(int32_t x, int32_t y) const {
    return FSavedPhasorROI[static_cast<size_t>(x)][static_cast<size_t>(y)].get();
  }
  // Takes the list over; the one it replaces is freed.
  void SetSavedPhasorROI(int32_t x, int32_t y, std::unique_ptr<TROIElementList> value) {
    FSavedPhasorROI[static_cast<size_t>(x)][static_cast<size_t>(y)] = std::move(value);
  }

 private:
  std::array<std::array<std::unique_ptr<TROIElementList>, 2>, 2> FSavedPhasorROI;
};

enum TRGBITFChannels : int32_t { rchRed = 0, rchGreen, rchBlue, rchCyan, rchMagenta, rchYellow };

class TRGB : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TRGB, TImgAnaITF::StaticClass(), CreateAnaITF<TRGB>)

 public:
  using TImgAnaITF::TImgAnaITF;
  int32_t GetNumAnaChs() const override { return NumAnaCh(); }
  // The output parameters that are set.
  int32_t GetNumOutputParam() const override;
  // The colour value a channel stands for (white for an unknown channel).
  static int32_t ChannelColor(int32_t channel);
  // The first of the analysis's layers in the channel's colour; null when none.
  TImageLayer* GetLayer(int32_t channel) const;
};

class TStStFRET : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TStStFRET, TImgAnaITF::StaticClass(), CreateAnaITF<TStStFRET>)

 public:
  using TImgAnaITF::TImgAnaITF;
  int32_t GetNumAnaChs() const override { return 3; }
  int32_t GetNumOutputParam() const override { return 3; }
  TImageLayer* GetFRET() const { return Layer(0); }
  TImageLayer* GetAemDex() const { return Layer(1); }
  TImageLayer* GetDemDex() const { return Layer(2); }

  int32_t BkgrAcc = 0;
  int32_t BkgrDon = 0;
  double CrossTalk = 0;
  double DirExc = 0;
  double GammaStSt = 0;
};

class TStStAnisotropy : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TStStAnisotropy, TImgAnaITF::StaticClass(), CreateAnaITF<TStStAnisotropy>)

 public:
  using TImgAnaITF::TImgAnaITF;
  int32_t GetNumAnaChs() const override { return 2; }
  int32_t GetNumOutputParam() const override { return 3; }
  TImageLayer* GetAniso() const { return Layer(0); }
  TImageLayer* GetPara() const { return Layer(1); }
  TImageLayer* GetPerp() const { return Layer(2); }

  int32_t BkgrIntensPara = 0;
  int32_t BkgrIntensPerp = 0;
  double GFactor = 0;
  double CorrL1 = 0;
  double CorrL2 = 0;
};

// The deconvolved intensity; owns its deconvolution parameters.
class TDeconvInt : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TDeconvInt, TImgAnaITF::StaticClass(), CreateAnaITF<TDeconvInt>)

 public:
  // Parameters of an unknown point-spread function (-1, -1).
  explicit TDeconvInt(int32_t anaIdx);
  ~TDeconvInt() override;
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return 1; }
  TImageLayer* GetLayer() const { return Layer(0); }
  TDeconvParBase* DeconvPar() const { return FDeconvPar.get(); }
  // The parameters' own load and save for that object, frame, channel and analysis; false for
  // no object.
  bool Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj);
  bool Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const;

 private:
  std::unique_ptr<TDeconvParBase> FDeconvPar;
};

// The confocal image of a detector array.
class TISMConfInt : public TImgAnaITF {
  VSK_ANA_ITF_CLASS(TISMConfInt, TImgAnaITF::StaticClass(), CreateAnaITF<TISMConfInt>)

 public:
  using TImgAnaITF::TImgAnaITF;
  int32_t GetNumAnaChs() const override { return NumAnaCh(); }
  int32_t GetNumOutputParam() const override { return 1; }
  TImageLayer* GetConfocal() const { return Layer(0); }
};

// What the two lifetime-fit kinds share: the switch for lifetime layers, the number of
// components and a copy of the model they were fitted with.
class TLifetimeFitITF : public TFitterAnaITF, public TDecayMaskHolder {
 public:
  using TFitterAnaITF::TFitterAnaITF;
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumAmps() const override { return FNumExp; }
  // Lifetimes and averages, then the model freed.
  void Clear() override;

  bool LTOn() const { return FLTOn; }
  void SetLTOn(bool value) { FLTOn = value; }
  int32_t NumExp() const { return FNumExp; }
  void SetNumExp(int32_t value) { FNumExp = value; }
  TModelDataExp* ModelData() const { return FModelData.get(); }
  // Nothing for null; otherwise a new model of Value's class, name and components, assigned from
  // it, and NumExp becomes its number of components.
  void SetModelData(const TModelDataExp* value);
  TFittingMethod FitterMethod() const { return FFitterMethod; }
  void SetFitterMethod(TFittingMethod value) { FFitterMethod = value; }
  // The pixels' background was fitted in each one (not held at its share of the whole image's).
  bool FreeBackground() const { return FFreeBkgr; }
  void SetFreeBackground(bool value) { FFreeBkgr = value; }

 protected:
  int32_t L() const { return FLTOn ? 1 : 0; }

 private:
  bool FLTOn = false;
  bool FFreeBkgr = false;
  int32_t FNumExp = 0;
  std::unique_ptr<TModelDataExp> FModelData;
  TFittingMethod FFitterMethod = fmNone;
};

// A lifetime fit: background, amplitudes, lifetimes (when switched on), chi-square and the two
// average lifetimes; keeps the clustering results made from it.
class TFLIM : public TLifetimeFitITF {
  VSK_ANA_ITF_CLASS(TFLIM, TFitterAnaITF::StaticClass(), CreateAnaITF<TFLIM>)

 public:
  using TLifetimeFitITF::TLifetimeFitITF;
  int32_t GetNumOutputParam() const override { return NumExp() + 4 + L() * NumExp(); }

  int32_t GetBkgrIdx() const { return 0; }
  int32_t GetAmpIdx(int32_t index) const override;
  // -1 without lifetime layers.
  int32_t GetLTIdx(int32_t index) const;
  int32_t GetChi2Idx() const override { return NumExp() + 1 + L() * NumExp(); }
  int32_t GetALTIdx() const { return NumExp() + 2 + L() * NumExp(); }
  int32_t GetALTIntensIdx() const { return NumExp() + 3 + L() * NumExp(); }
  TImageLayer* GetBkgr() const { return Layer(GetBkgrIdx()); }
  TImageLayer* GetLT(int32_t index) const { return Layer(GetLTIdx(index)); }
  TImageLayer* GetALT() const override { return Layer(GetALTIdx()); }
  TImageLayer* GetALTIntens() const override { return Layer(GetALTIntensIdx()); }

  TClusterResult* AutoClusterResult() const { return FAutoClusterResult.get(); }
  void SetAutoClusterResult(std::unique_ptr<TClusterResult> value) { FAutoClusterResult = std::move(value); }
  TClusterResult* CustomClusterResult() const { return FCustomClusterResult.get(); }
  void SetCustomClusterResult(std::unique_ptr<TClusterResult> value) {
    FCustomClusterResult = std::move(value);
  }

 private:
  std::unique_ptr<TClusterResult> FAutoClusterResult;
  std::unique_ptr<TClusterResult> FCustomClusterResult;
};

// A lifetime FRET fit: efficiency, bound fraction, background, amplitudes, the one lifetime
// layer, chi-square and the two average lifetimes.
class TLTFRET : public TLifetimeFitITF {
  VSK_ANA_ITF_CLASS(TLTFRET, TFitterAnaITF::StaticClass(), CreateAnaITF<TLTFRET>)

 public:
  using TLifetimeFitITF::TLifetimeFitITF;
  int32_t GetNumOutputParam() const override { return NumExp() + 6 + L(); }

  int32_t GetFRETEffIdx() const { return 0; }
  int32_t GetFRETBindIdx() const { return 1; }
  int32_t GetBkgrIdx() const { return 2; }
  int32_t GetAmpIdx(int32_t index) const override;
  // After the amplitude of the last component whose lifetime the model holds fixed; -1 without
  // lifetime layers or without a fixed component.
  int32_t GetLTIdx() const;
  int32_t GetChi2Idx() const override { return NumExp() + 3 + L(); }
  int32_t GetALTIdx() const { return NumExp() + 4 + L(); }
  int32_t GetALTIntensIdx() const { return NumExp() + 5 + L(); }
  TImageLayer* GetFRETEff() const { return Layer(GetFRETEffIdx()); }
  TImageLayer* GetFRETBind() const { return Layer(GetFRETBindIdx()); }
  TImageLayer* GetBkgr() const { return Layer(GetBkgrIdx()); }
  TImageLayer* GetLT() const { return Layer(GetLTIdx()); }
  TImageLayer* GetALT() const override { return Layer(GetALTIdx()); }
  TImageLayer* GetALTIntens() const override { return Layer(GetALTIntensIdx()); }

  int32_t DonorIdx = 0;
  int32_t QuDonorIdx = 0;
};

// Amplitudes of fixed decay patterns.
class TPatternMatching : public TFitterAnaITF, public TDecayMaskHolder {
  VSK_ANA_ITF_CLASS(TPatternMatching, TFitterAnaITF::StaticClass(), CreateAnaITF<TPatternMatching>)

 public:
  using TFitterAnaITF::TFitterAnaITF;
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return FNumPattern + 3; }
  int32_t GetNumAmps() const override { return FNumPattern; }
  int32_t GetAmpIdx(int32_t index) const override { return index >= 0 && index < FNumPattern ? index : -1; }
  int32_t GetChi2Idx() const override { return -1; }
  // Base Clear, no patterns.
  void Clear() override;

  int32_t NumPattern() const { return FNumPattern; }
  void SetNumPattern(int32_t value) { FNumPattern = value; }
  int32_t PatternIdx() const { return FPatternIdx; }
  void SetPatternIdx(int32_t value) { FPatternIdx = value; }
  // Null until the first pattern is added.
  const std::vector<std::vector<float>>* GlobalPatternSet() const { return FGlobalPatternSet.get(); }
  // Appends the pattern; NumPattern becomes the number of patterns.
  void AddPattern(const std::vector<float>& pattern);

 private:
  int32_t FNumPattern = 0;
  int32_t FPatternIdx = 0;
  std::unique_ptr<std::vector<std::vector<float>>> FGlobalPatternSet;
};

// The first interface of the list that is of class `cls` (or derived from it) and has the
// analysis index; null when none or for no list.
TImgAnaITF* GetAna(const std::vector<std::unique_ptr<TImgAnaITF>>* list, TImgAnaITFClass cls, int32_t anaIdx);
template <class T>
T* GetAna(const std::vector<std::unique_ptr<TImgAnaITF>>* list, int32_t anaIdx) {
  return static_cast<T*>(GetAna(list, T::StaticClass(), anaIdx));
}

// Both exist, with the same index, logical channels and name.
bool AnaChsEqual(const TImgAnaCh* a, const TImgAnaCh* b);

// Adds the analysis channels that the header of a per-pixel photon file describes (searching
// the object's sources too) to `list`, unless an equal one is listed. True when at least one
// channel was described; false for no file or no list.
bool ExtractAnaChs(TVMRObject* file, std::vector<std::unique_ptr<TImgAnaCh>>* list);

}  // namespace vsk
