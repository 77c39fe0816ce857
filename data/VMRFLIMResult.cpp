/*
 * Implements the fitted-curve slots and the detector reassignment vector of a lifetime result.
 * Each curve slot pairs a cache with a link name built from the same index, while the vector is
 * held in memory and mirrored in two float arrays, one per coordinate.
 */
#include "data/VMRFLIMResult.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRFLIMResult, TVMRImageResult, "FLIM", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineFastFLIM, TVMRFLIMResult, "FastFLIMOnline", ".dvdat", "DVDATA", "Analysis")

namespace {

constexpr const char* kReassignmentX = "ReassignmentVectorX";
constexpr const char* kReassignmentY = "ReassignmentVectorY";

std::string FittedCurveName(int32_t idx) {
  return NumberedIdent("VMRCurveIRF", {idx});
}

}  // namespace

TVMRFittedCurveIRF* TVMRFLIMResult::GetFittedCurve(int32_t idx) {
  // The range check comes before the cast, since a negative index would turn into a huge array
  // position.
  if (idx < 0 || idx >= kNumFittedCurves) return nullptr;
  return FFittedCurves[static_cast<size_t>(idx)].Get(*this, FittedCurveName(idx));
}

void TVMRFLIMResult::SetFittedCurve(int32_t idx, TVMRFittedCurveIRF* value) {
  if (idx < 0 || idx >= kNumFittedCurves) return;
  FFittedCurves[static_cast<size_t>(idx)].Set(*this, FittedCurveName(idx), value);
}

TVMRReassigment TVMRFLIMResult::GetReassignVector() {
  if (!FReassignmentLoaded) {
    auto read = [this](const char* ident, float TPointF::*coordinate) {
      // Sources are not searched, so a vector belonging to another result is not picked up. X and
      // Y are read independently: if one array is unusable, the other still loads.
      auto* array = dynamic_cast<TFloatArray*>(GetParameter(ident, -1, false, false));
      if (!array || array->Count() != static_cast<int64_t>(FReassignmentVector.size())) return;
      const std::vector<double>& values = array->Values();
      if (values.size() != FReassignmentVector.size()) return;
      for (size_t i = 0; i < values.size(); ++i)
        FReassignmentVector[i].*coordinate = static_cast<float>(values[i]);
    };
    read(kReassignmentX, &TPointF::X);
    read(kReassignmentY, &TPointF::Y);
    FReassignmentLoaded = true;
  }
  return FReassignmentVector;
}

// The loaded flag is not touched: a first read afterwards fetches the same values from the header,
// or keeps the member where an entry could not be stored.
void TVMRFLIMResult::SetReassignVector(const TVMRReassigment& value) {
  FReassignmentVector = value;
  auto store = [this](const char* ident, float TPointF::*coordinate) {
    auto* array = dynamic_cast<TFloatArray*>(AddParameter(ident, -1, htFloatArray));
    if (!array) return;
    std::vector<double> values(FReassignmentVector.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = FReassignmentVector[i].*coordinate;
    array->SetValues(std::move(values));
  };
  store(kReassignmentX, &TPointF::X);
  store(kReassignmentY, &TPointF::Y);
}

}  // namespace vsk
