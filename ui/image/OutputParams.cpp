/*
 * Finds or makes the parameter that equal results share, and passes a record's scale through that
 * parameter's lock. Reads take the locked limits while the lock is on; writes store the record's
 * own limit as well, so after unlocking a record shows what was last written through it.
 */
#include "ui/image/OutputParams.h"

namespace vsk {

TOutputParam* TOutputParams::New(const TImgAnaITF* analysis, const std::string& name,
                                 const std::string& parUnit, TImageLayerKind imageLayerKind, bool isInteger) {
  // Without an analysis the key is a null class and index 0, so such results share a parameter by
  // name and kind.
  const TImgAnaITFClass cls = analysis ? analysis->ClassType() : nullptr;
  const int32_t anaIdx = analysis ? analysis->AnalysisIdx() : 0;
  for (const auto& p : FItems)
    if (p->AnalysisChannel() == anaIdx && p->AnaClass() == cls && p->Name() == name &&
        p->ImageLayerKind() == imageLayerKind)
      return p.get();
  auto& p = FItems.emplace_back(std::make_unique<TOutputParam>());
  p->SetAnaClass(cls);
  p->SetAnalysisChannel(anaIdx);
  p->SetName(name);
  p->SetParUnit(parUnit);
  p->SetImageLayerKind(imageLayerKind);
  p->SetIsInteger(isInteger);
  return p.get();
}

double TDataIndexRecord::GetScaleMin() const {
  return FOutputParam && FOutputParam->IsLocked() ? FOutputParam->LockedFrom() : FScaleMin;
}

void TDataIndexRecord::SetScaleMin(double value) {
  FScaleMin = value;
  if (FOutputParam && FOutputParam->IsLocked()) FOutputParam->SetLockedFrom(value);
}

double TDataIndexRecord::GetScaleMax() const {
  return FOutputParam && FOutputParam->IsLocked() ? FOutputParam->LockedTo() : FScaleMax;
}

void TDataIndexRecord::SetScaleMax(double value) {
  FScaleMax = value;
  if (FOutputParam && FOutputParam->IsLocked()) FOutputParam->SetLockedTo(value);
}

}  // namespace vsk
