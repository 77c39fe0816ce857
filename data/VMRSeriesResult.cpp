/*
 * Keeps two links for a step of a series: one to the step's object and one to the photon file
 * behind it. Setters and getters build the link name with the same helper, so both reach the same
 * entry. Storing an object writes its GUID first and then looks for the photon file, while storing
 * a bare GUID leaves the raw file link alone.
 */
#include "data/VMRSeriesResult.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRSeriesResult, TVMRAnalysisResult, "SeriesResult", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineTimeSeriesResult, TVMRSeriesResult, "TimeSeries", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineMultiPointResult, TVMRSeriesResult, "MultiPoint", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineIntPerFrameResult, TVMRAnalysisResult, "IntensityPerFrameResult", ".dvdat",
                     "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineFRAPResult, TVMROnlineIntPerFrameResult, "OnlineFRAPResult", ".dvdat",
                     "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMRTimeTraceResult, TVMRAnalysisResult, "Analyse", ".dvdat", "DVDATA", "Analysis")

namespace {

std::string StepLink(const char* kind, int32_t idx) {
  return kind + std::to_string(idx);
}

}  // namespace

void TVMRSeriesResult::SetAnalysisResultGUID(int32_t idx, const TGUID& guid) {
  SetParameter(NamedLinkIdent(StepLink("Analysis_", idx)), -1, htWideString, GUIDToString(guid));
}

TVMRObject* TVMRSeriesResult::GetAnalysisResult(int32_t idx) {
  return GetNamedVMR(StepLink("Analysis_", idx));
}

void TVMRSeriesResult::SetAnalysisResult(int32_t idx, TVMRObject* value) {
  // Null does not clear the step; links stored earlier stay.
  if (!value) return;
  SetAnalysisResultGUID(idx, value->GUID());
  // Source chains end: no object can be a source of one of its own sources.
  TVMRObject* current = value;
  while (!current->Sources().empty()) {
    current = current->Sources().front();
    // Without this stop the walk would run past a photon file that has sources itself.
    if (current->InheritsFrom(TVMRRawDataFile::StaticClass())) break;
  }
  // The walk can also end at a sourceless object of another kind; RawFile_ is then not written.
  if (current->InheritsFrom(TVMRRawDataFile::StaticClass())) SetNamedVMR(StepLink("RawFile_", idx), current);
}

TVMRRawDataFile* TVMRSeriesResult::GetRawFile(int32_t idx) {
  return LinkAs<TVMRRawDataFile>(StepLink("RawFile_", idx));
}

TVMRFRAPCurve* TVMROnlineFRAPResult::FRAPTrace() {
  TVMRCurve* trace = IntPerFrameTrace();
  return trace && trace->InheritsFrom(TVMRFRAPCurve::StaticClass()) ? static_cast<TVMRFRAPCurve*>(trace)
                                                                    : nullptr;
}

}  // namespace vsk
