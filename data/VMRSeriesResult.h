#pragma once
// Results that trace a value along a measurement series or along the frames or the time of one
// measurement: series traces with a link to each step's object, the intensity per frame (a FRAP
// trace for FRAP measurements) and the binned photon trace of a stored photon file.

#include <cstdint>
#include <string>

#include "data/VMRAnalysisResult.h"
#include "data/VMRCurve.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"

namespace vsk {

// The trace of one value over the steps of a series (numbered from 0), with its axis texts.
class TVMRSeriesResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRSeriesResult, TVMRAnalysisResult)

 public:
  TVMRCurve* SeriesTrace() { return FSeriesTrace.Get(*this, "SeriesTrace"); }
  void SetSeriesTrace(TVMRCurve* curve) { FSeriesTrace.Set(*this, "SeriesTrace", curve); }
  std::string XTitle() { return ReadString("SeriesTraceXTitle", -1, true); }
  void SetXTitle(const std::string& value) { SetParameter("SeriesTraceXTitle", -1, htAnsiString, value); }
  std::string XUnit() { return ReadString("SeriesTraceXUnit", -1, true); }
  void SetXUnit(const std::string& value) { SetParameter("SeriesTraceXUnit", -1, htAnsiString, value); }
  std::string YTitle() { return ReadString("SeriesTraceYTitle", -1, true); }
  void SetYTitle(const std::string& value) { SetParameter("SeriesTraceYTitle", -1, htAnsiString, value); }
  std::string YUnit() { return ReadString("SeriesTraceYUnit", -1, true); }
  void SetYUnit(const std::string& value) { SetParameter("SeriesTraceYUnit", -1, htAnsiString, value); }
  int32_t NumFiles() { return ParamInt32("NumFiles"); }
  void SetNumFiles(int32_t value) { SetParameter("NumFiles", -1, htInt8, value); }

  // The object of step `idx`, linked by GUID only: it does not become a source.
  void SetAnalysisResultGUID(int32_t idx, const TGUID& guid);
  TVMRObject* GetAnalysisResult(int32_t idx);
  // Also links, as the step's raw file, the photon file that the object derives from through
  // its first sources (the object itself when it is one and has no sources).
  void SetAnalysisResult(int32_t idx, TVMRObject* value);
  TVMRRawDataFile* GetRawFile(int32_t idx);

 private:
  TVMRLinkCache<TVMRCurve> FSeriesTrace;
};

class TVMROnlineTimeSeriesResult : public TVMRSeriesResult {
  VSK_VMR_CLASS(TVMROnlineTimeSeriesResult, TVMRSeriesResult)
};

class TVMROnlineMultiPointResult : public TVMRSeriesResult {
  VSK_VMR_CLASS(TVMROnlineMultiPointResult, TVMRSeriesResult)
};

// The image intensity over the frames of an image series.
class TVMROnlineIntPerFrameResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMROnlineIntPerFrameResult, TVMRAnalysisResult)

 public:
  TVMRCurve* IntPerFrameTrace() { return FIntPerFrameTrace.Get(*this, "IntPerFrameTrace"); }
  void SetIntPerFrameTrace(TVMRCurve* curve) { FIntPerFrameTrace.Set(*this, "IntPerFrameTrace", curve); }

 private:
  TVMRLinkCache<TVMRCurve> FIntPerFrameTrace;
};

// A FRAP measurement's trace: its phases and the raw files before and after bleaching, read
// from the trace when it is a FRAP curve (zero and none otherwise).
class TVMROnlineFRAPResult : public TVMROnlineIntPerFrameResult {
  VSK_VMR_CLASS(TVMROnlineFRAPResult, TVMROnlineIntPerFrameResult)

 public:
  TVMRFRAPCurve* FRAPTrace();
  int32_t BleachingPnts() { return FromTrace(&TVMRFRAPCurve::BleachingPnts, 0); }
  int32_t PreBleachingPnts() { return FromTrace(&TVMRFRAPCurve::PreBleachingPnts, 0); }
  int32_t PostBleachingPnts() { return FromTrace(&TVMRFRAPCurve::PostBleachingPnts, 0); }
  TVMRWJFFile* WJFPreBleach() { return FromTrace<TVMRWJFFile*>(&TVMRFRAPCurve::WJFPreBleach, nullptr); }
  TVMRWJFFile* WJFPostBleach() { return FromTrace<TVMRWJFFile*>(&TVMRFRAPCurve::WJFPostBleach, nullptr); }
  TVMRSDVRFile* SDVRPreBleach() { return FromTrace<TVMRSDVRFile*>(&TVMRFRAPCurve::SDVRPreBleach, nullptr); }
  TVMRSDVRFile* SDVRPostBleach() { return FromTrace<TVMRSDVRFile*>(&TVMRFRAPCurve::SDVRPostBleach, nullptr); }

 private:
  template <class R>
  R FromTrace(R (TVMRFRAPCurve::*getter)(), R none) {
    TVMRFRAPCurve* trace = FRAPTrace();
    return trace ? (trace->*getter)() : none;
  }
};

// The binned photon trace of a stored photon file.
class TVMRTimeTraceResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRTimeTraceResult, TVMRAnalysisResult)

 public:
  TVMRPointPixValue* TimeTrace() { return LinkAs<TVMRPointPixValue>("TimeTrace"); }
  void SetTimeTrace(TVMRPointPixValue* trace) { SetNamedVMR("TimeTrace", trace); }
  double MaxTime() { return ReadFloat("TimeTraceMaxTime", -1, true); }
  void SetMaxTime(double value) { SetParameter("TimeTraceMaxTime", -1, htFloat8, value); }
};

}  // namespace vsk
