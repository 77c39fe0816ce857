#include "ui/image/gui/FLIMResultAccess.h"

#include "data/VMRExtSWFLIMResult.h"
#include "data/VMRFLIMResult.h"

namespace vsk {

bool IsFLIMResult(TVMRObject* Obj) {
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

}  // namespace vsk
