#pragma once
// Curves: one x/y series of float64 points kept in float-array tags (decay histograms,
// correlation curves, FRAP traces), with their measurement parameters read from the object or
// the objects it derives from.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "data/VMRNamedLink.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"

namespace vsk {

struct TCurvePoint {
  double X = 0;
  double Y = 0;
};

class TVMRCurve : public TVMRObject {
  VSK_VMR_CLASS(TVMRCurve, TVMRObject)

 public:
  // Point access; getters load the object first and give NaN out of range, setters ignore an
  // index out of range and never load.
  virtual int32_t GetNumPoints();
  virtual void SetNumPoints(int32_t value);  // existing points keep their values, new ones are 0
  virtual double GetCurvePoint(int32_t idx);
  virtual void SetCurvePoint(int32_t idx, double value);  // only widens the min/max range
  virtual double GetXPoint(int32_t idx);
  virtual void SetXPoint(int32_t idx, double value);
  int32_t NumPoints() { return GetNumPoints(); }
  const std::vector<TCurvePoint>& CurveData();

  double MinValue();
  double MaxValue();
  uint32_t Color();  // 0x008000 when never set
  void SetColor(uint32_t color);

  void SetCurve(double offset, double resolution, std::span<const double> values);
  void SetCurve(std::span<const double> xAxis, std::span<const double> values);
  // Both mark the object loaded: a stored file is no longer read.
  void SetXAxis(double offset, double resolution);
  void SetXAxis(std::span<const double> xAxis);
  void ResetMinMax();

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;
  // The stored length n of a curve being loaded, checked, or -1 (with `LastError`).
  int64_t StoredLength();

  std::vector<TCurvePoint> FCurveData;
  double FMinValue = 0;
  double FMaxValue = 0;
};

// A decay histogram with the width of each bin in time bins.
class TVMRTCSPCCurve : public TVMRCurve {
  VSK_VMR_CLASS(TVMRTCSPCCurve, TVMRCurve)

 public:
  void SetNumPoints(int32_t value) override;
  // 1 when the curve is not smart-binned, 0 out of range, else the stored width rounded.
  int32_t GetBinWidthPoint(int32_t idx);
  void SetBinningPoint(int32_t idx, int32_t value);
  int32_t DecayBinning(int32_t idx) { return GetBinWidthPoint(idx); }
  TChannelSet Channels();
  void SetChannels(const TChannelSet& channels);
  double Resolution();  // seconds per time bin, 0 when unknown
  bool IsSmartBinned();
  void SetIsSmartBinned(bool value);

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  std::vector<double> FBinWidth;
};

enum TFCSCurveType : uint8_t { fcsUnknown = 0, fcsAA = 1, fcsBB = 2, fcsAB = 3 };

// A correlation curve with a weight per point and, for lifetime-filtered curves with background
// correction, the FLCS background filter.
class TVMRFCSCurve : public TVMRCurve {
  VSK_VMR_CLASS(TVMRFCSCurve, TVMRCurve)

 public:
  void SetNumPoints(int32_t value) override;
  double GetWeightPoint(int32_t idx);
  void SetWeightPoint(int32_t idx, double value);
  double Weighting(int32_t idx) { return GetWeightPoint(idx); }
  void SetWeighting(std::span<const double> weights);  // the first min(points, count) values
  double GetBGFilterPoint(int32_t idx);
  void SetBGFilterPoint(int32_t idx, double value);  // switches background use on first
  // The whole filter, one weight per TCSPC bin (its length is its own, not the curve's), with
  // background use switched on.
  void SetBGFilter(std::span<const double> filter);
  int32_t BGFilterLength();
  double BGFilter(int32_t idx) { return GetBGFilterPoint(idx); }

  TFCSCurveType FCSType();
  void SetFCSType(TFCSCurveType type);
  float MaxLagTime();
  void SetMaxLagTime(float value);
  bool UseFLCSBkgr();
  void SetUseFLCSBkgr(bool value);  // sizes the background filter to the points
  int64_t FLCSBkgr();
  void SetFLCSBkgr(int64_t value);
  int32_t NSub();
  void SetNSub(int32_t value);
  // The two correlated channel groups (parameter indexes 0 and 1).
  TChannelSet CorrelationsChannels1() { return CorrelationChannels(0); }
  TChannelSet CorrelationsChannels2() { return CorrelationChannels(1); }
  void SetCorrelationsChannels1(const TChannelSet& set) { SetCorrelationChannels(0, set); }
  void SetCorrelationsChannels2(const TChannelSet& set) { SetCorrelationChannels(1, set); }
  std::string CorrelationsChannelName1() { return ReadString("FCSCorrelationChannelName", 0, true); }
  std::string CorrelationsChannelName2() { return ReadString("FCSCorrelationChannelName", 1, true); }
  void SetCorrelationsChannelName1(const std::string& name);
  void SetCorrelationsChannelName2(const std::string& name);

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  TChannelSet CorrelationChannels(int32_t group);
  void SetCorrelationChannels(int32_t group, const TChannelSet& set);

  std::vector<double> FWeightData;
  std::vector<double> FBgFLCSFilter;
  TFCSCurveType FFCSType = fcsUnknown;
};

// The intensity trace of a FRAP measurement, linked to the raw files before and after bleaching.
class TVMRFRAPCurve : public TVMRCurve {
  VSK_VMR_CLASS(TVMRFRAPCurve, TVMRCurve)

 public:
  int32_t BleachingPnts();
  void SetBleachingPnts(int32_t value);
  int32_t PreBleachingPnts();
  void SetPreBleachingPnts(int32_t value);
  int32_t PostBleachingPnts();
  void SetPostBleachingPnts(int32_t value);

  TVMRWJFFile* WJFPreBleach();
  void SetWJFPreBleach(TVMRWJFFile* file);
  TVMRWJFFile* WJFPostBleach();
  void SetWJFPostBleach(TVMRWJFFile* file);
  TVMRSDVRFile* SDVRPreBleach();
  void SetSDVRPreBleach(TVMRSDVRFile* file);
  TVMRSDVRFile* SDVRPostBleach();
  void SetSDVRPostBleach(TVMRSDVRFile* file);

 private:
  int32_t Count(const char* ident);
  TVMRLinkCache<TVMRWJFFile> FWJFPostBleach;
  TVMRLinkCache<TVMRWJFFile> FWJFPreBleach;
  TVMRLinkCache<TVMRSDVRFile> FSDVRPostBleach;
  TVMRLinkCache<TVMRSDVRFile> FSDVRPreBleach;
};

}  // namespace vsk
