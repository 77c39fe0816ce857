/*
 * Reads and writes lifetime-FRET results through base object pointers, testing the run-time class
 * before each downcast. One test accepts every lifetime-FRET result, the other just the stored
 * analyses, and each accessor is gated by the one that matches its cast. For null or an object of
 * another class the getters return null or false and the setters do nothing, so callers need no
 * test of their own.
 */
#include "ui/image/gui/LTFRETResultAccess.h"

#include "analysis/AnalysisSupport.h"
#include "data/VMRCatalog.h"
#include "data/VMRFRETResult.h"

namespace vsk {

bool IsLTFRETResult(TVMRObject* Obj) {
  return Obj && Obj->InheritsFrom(TVMRLTFRETResult::StaticClass());
}
bool IsOfflineLTFRETResult(TVMRObject* Obj) {
  return Obj && Obj->InheritsFrom(TVMROfflineLTFRETResult::StaticClass());
}

TVMRImagePixValue* LTFRETResultIntensity(TVMRObject* Obj) {
  return IsLTFRETResult(Obj) ? static_cast<TVMRLTFRETResult*>(Obj)->GetIntensity() : nullptr;
}
TVMRImagePixValue* LTFRETResultEfficiency(TVMRObject* Obj) {
  return IsLTFRETResult(Obj) ? static_cast<TVMRLTFRETResult*>(Obj)->GetLTFRET() : nullptr;
}

TVMRObject* NewOfflineLTFRETResult(TVMRCatalog& Catalog) {
  return Catalog.NewObject<TVMROfflineLTFRETResult>();
}

void SetOfflineLTFRETFit(TVMRObject* Obj, const std::string& FitterMethod, int32_t DonorIdx, bool LTOn,
                         int32_t QuDonorIdx, bool PositiveAmps) {
  if (!IsOfflineLTFRETResult(Obj)) return;
  auto* res = static_cast<TVMROfflineLTFRETResult*>(Obj);
  res->SetFitterMethod(FitterMethod);
  res->SetDonorIdx(DonorIdx);
  res->SetLTOn(LTOn);
  res->SetQuDonorIdx(QuDonorIdx);
  res->SetHasPositiveAmps(PositiveAmps);
}

bool OfflineLTFRETRange(TVMRObject* Obj, const std::string& Name, double& Lower, double& Upper) {
  // The class test comes first, so Lower and Upper stay untouched for an object of another class.
  return IsOfflineLTFRETResult(Obj) && static_cast<TVMROfflineLTFRETResult*>(Obj)->GetHistoRange(Name, Lower, Upper);
}

void SetOfflineLTFRETRange(TVMRObject* Obj, const std::string& Name, double Lower, double Upper) {
  if (IsOfflineLTFRETResult(Obj)) static_cast<TVMROfflineLTFRETResult*>(Obj)->SetHistoRange(Name, Lower, Upper);
}

void SetLTFRETResultPhasor(TVMRObject* Obj, bool IntensWeighted, int32_t Harmonics) {
  if (!IsLTFRETResult(Obj)) return;
  auto* res = static_cast<TVMRLTFRETResult*>(Obj);
  res->SetPhasorIntensWeighted(IntensWeighted);
  res->SetPhasorHarmonics(Harmonics);
}

bool SaveLTFRETResult(TVMRObject* Obj) {
  // An object of another class also gives false, with no write tried. The overview is updated
  // after a successful write, not before.
  if (!IsLTFRETResult(Obj) || !Obj->SaveToFile()) return false;
  DoUpdateOverview(static_cast<TVMRLTFRETResult*>(Obj));
  return true;
}

}  // namespace vsk
