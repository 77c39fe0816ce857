/*
 * Gives access to lifetime results through plain TVMRObject pointers, so that callers never need
 * the result classes' headers. Each accessor first checks the object's class at run time and only
 * then casts it; null or another class yields an empty value, false or no action. A new result is
 * made in the catalog, filled through the setters and finally written by SaveAnalysisResult.
 */
#include "ui/image/gui/FLIMResultAccess.h"

#include "data/VMRExtSWFLIMResult.h"
#include "data/VMRFLIMResult.h"
#include "analysis/AnalysisSupport.h"
#include "data/VMRCatalog.h"

namespace vsk {

bool IsFLIMResult(TVMRObject* Obj) {
  // The null test comes first, so the callers below may pass null and still cast without a check
  // of their own.
  return Obj && Obj->InheritsFrom(TVMRFLIMResult::StaticClass());
}
bool IsExtSWFLIMResult(TVMRObject* Obj) {
  return Obj && Obj->InheritsFrom(TVMRExtSWFLIMResult::StaticClass());
}

TVMRImagePixValue* FLIMResultIntensity(TVMRObject* Obj) {
  return IsFLIMResult(Obj) ? static_cast<TVMRFLIMResult*>(Obj)->GetIntensity() : nullptr;
}

TVMRImagePixValue* FLIMResultFastLT(TVMRObject* Obj) {
  return IsFLIMResult(Obj) ? static_cast<TVMRFLIMResult*>(Obj)->GetFastLT() : nullptr;
}

std::vector<std::pair<double, double>> FLIMResultReassignVector(TVMRObject* Obj) {
  std::vector<std::pair<double, double>> v;
  if (!IsFLIMResult(Obj)) return v;
  for (const TPointF& p : static_cast<TVMRFLIMResult*>(Obj)->GetReassignVector()) v.emplace_back(p.X, p.Y);
  return v;
}

TVMRObject* NewExtSWFLIMResult(TVMRCatalog& Catalog) {
  return Catalog.NewObject<TVMRExtSWFLIMResult>();
}

void SetExtSWFLIMFit(TVMRObject* Obj, const std::string& FitterMethod, bool PositiveAmps, bool FreeBackground) {
  if (!IsExtSWFLIMResult(Obj)) return;
  auto* res = static_cast<TVMRExtSWFLIMResult*>(Obj);
  res->SetFitterMethod(FitterMethod);
  res->SetHasPositiveAmps(PositiveAmps);
  res->SetFreeBackground(FreeBackground);
}

void SetFLIMResultPhasor(TVMRObject* Obj, bool IntensWeighted, int32_t Harmonics) {
  if (!IsFLIMResult(Obj)) return;
  auto* res = static_cast<TVMRFLIMResult*>(Obj);
  res->SetPhasorIntensWeighted(IntensWeighted);
  res->SetPhasorHarmonics(Harmonics);
}

std::unique_ptr<TClusterResult> ExtSWFLIMClusterResult(TVMRObject* Obj, int32_t F, int32_t C) {
  return IsExtSWFLIMResult(Obj) ? static_cast<TVMRExtSWFLIMResult*>(Obj)->GetClusterResult(F, C) : nullptr;
}

bool SetExtSWFLIMClusterResult(TVMRObject* Obj, int32_t F, int32_t C, const TClusterResult& Result) {
  return IsExtSWFLIMResult(Obj) && static_cast<TVMRExtSWFLIMResult*>(Obj)->SetClusterResult(F, C, Result);
}

void SetFLIMResultReassignment(TVMRObject* Obj, const std::vector<std::pair<double, double>>& Vectors) {
  if (!IsFLIMResult(Obj)) return;
  auto* res = static_cast<TVMRFLIMResult*>(Obj);
  TVMRReassigment v{};
  // The shorter of the two lengths ends the copy. Given two vectors, entries 0 and 1 are filled
  // and the rest keep their default from v{}; surplus vectors are dropped.
  for (size_t i = 0; i < v.size() && i < Vectors.size(); ++i)
    v[i] = {static_cast<float>(Vectors[i].first), static_cast<float>(Vectors[i].second)};
  res->SetReassignVector(v);
  res->SetIsReassignedImage(true);
}

bool SaveAnalysisResult(TVMRObject* Obj) {
  // The class check runs before the write, so an object of another class is never saved here, and
  // the overview is updated only after a successful write.
  if (!IsFLIMResult(Obj) || !Obj->SaveToFile()) return false;
  DoUpdateOverview(static_cast<TVMRFLIMResult*>(Obj));
  return true;
}

}  // namespace vsk
