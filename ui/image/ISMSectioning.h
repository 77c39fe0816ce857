#pragma once
// The ISM sectioning analyses, which part in-focus from out-of-focus light with the elements of
// the detector array: the intensity form with one pattern per focus, the lifetime form with a
// matrix of decay patterns. Both keep their factors, decay mask and fit parameters as typed
// header parameters of a data object, key "ISMSec..._<channel>_<analysis>" with the frame as
// entry index, so that a saved result opens again.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/image/ImgAnaITF.h"

namespace vsk {

class TISMSectioningBase : public TImgAnaITF, public TDecayMaskHolder {
  VSK_ANA_ITF_CLASS(TISMSectioningBase, TImgAnaITF::StaticClass(), nullptr)

 public:
  explicit TISMSectioningBase(int32_t anaIdx);
  ~TISMSectioningBase() override;

  float IFFactor() const { return FIFFactor; }
  void SetIFFactor(float value) { FIFFactor = value; }
  float OoFFactor() const { return FOoFFactor; }
  void SetOoFFactor(float value) { FOoFFactor = value; }
  TISMSecFitParams* ISMSecFitParams() const { return FISMSecFitParams.get(); }
  void SetISMSecFitParams(const TISMSecFitParams& value) { FISMSecFitParams->Assign(value); }

  // Read and write the parameters of frame `frIdx`, channel `chIdx` and analysis `anaIdx` of
  // the stored result; false for no object and when a stored parameter cannot be used.
  virtual bool Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj);
  virtual bool Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const;

 private:
  float FIFFactor = 0;
  float FOoFFactor = 0;
  std::unique_ptr<TISMSecFitParams> FISMSecFitParams;
};

class TISMSectioning : public TISMSectioningBase {
  VSK_ANA_ITF_CLASS(TISMSectioning, TISMSectioningBase::StaticClass(), CreateAnaITF<TISMSectioning>)

 public:
  using TISMSectioningBase::TISMSectioningBase;
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return 3; }
  TImageLayer* GetinFLayer() const { return Layer(0); }
  TImageLayer* GetoutFLayer() const { return Layer(1); }

  // One value per detector element; the setters keep 23 values, missing ones 0.
  const std::vector<float>& InFocusPattern() const { return FinFocPattern; }
  void SetinFocusPattern(const std::vector<float>& value);
  const std::vector<float>& OutFocusPattern() const { return FoutFocPattern; }
  void SetoutFocusPattern(const std::vector<float>& value);

  bool Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) override;
  bool Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const override;

 private:
  std::vector<float> FinFocPattern;
  std::vector<float> FoutFocPattern;
};

class TISMFlimSectioning : public TISMSectioningBase {
  VSK_ANA_ITF_CLASS(TISMFlimSectioning, TISMSectioningBase::StaticClass(), CreateAnaITF<TISMFlimSectioning>)

 public:
  using TISMSectioningBase::TISMSectioningBase;
  int32_t GetNumAnaChs() const override { return 1; }
  int32_t GetNumOutputParam() const override { return FNumPattern + 1; }

  int32_t NumExp() const { return FNumExp; }
  int32_t NumPattern() const { return FNumPattern; }
  // One row per pattern.
  const TSingleMatrix& Pattern() const { return FPattern; }
  // 3, 5, 7, 9 or 11 rows make (rows - 1) / 2 components; any other count empties the matrix
  // and sets NumPattern and NumExp to -1.
  void SetPattern(const TSingleMatrix& value);
  // Whether a number of patterns describes components (3, 5 ... 11).
  static bool IsValidPatternCount(int64_t count);

  // True when the base parameters and the whole pattern matrix were read. A blob that does not
  // hold NumPattern equal rows, or an entry of another type, leaves the patterns as they were.
  bool Load(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) override;
  // False, writing nothing, unless the matrix holds NumPattern rows of a length above 0.
  bool Save(int32_t frIdx, int32_t chIdx, int32_t anaIdx, TVMRObject* obj) const override;

 private:
  int32_t FNumExp = 0;
  int32_t FNumPattern = 0;
  TSingleMatrix FPattern;
};

}  // namespace vsk
