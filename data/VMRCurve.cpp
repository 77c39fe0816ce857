/*
 * Holds curve points in memory and moves them to and from the tags of a data file. Loading and
 * saving run along the class chain: a derived class stores its own arrays first and then calls its
 * base to save, but calls its base first to load, because the base finds the number of points.
 * That number reaches the derived arrays through the virtual `SetNumPoints`, which keeps bin
 * widths and weights as long as the curve. Settings such as channels or the FCS type are object
 * parameters, read and written by name, and stay apart from the point arrays.
 */
#include "data/VMRCurve.h"

#include <algorithm>
#include <cmath>

#include "data/IndexedValues.h"

namespace vsk {

using detail::InRange;
using detail::kNaN;
using detail::PutAt;
using detail::ValueAt;

// The second name repeats the direct base that the header gives in `VSK_VMR_CLASS`. All four
// classes share the extension ".dvdat", so a file's extension alone does not tell which of them it
// holds.
VSK_DEFINE_VMR_CLASS(TVMRCurve, TVMRObject, "Curve", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRTCSPCCurve, TVMRCurve, "TCSPCCurve", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRFCSCurve, TVMRCurve, "FCSCurve", ".dvdat", "DVDATA", "Curve")
VSK_DEFINE_VMR_CLASS(TVMRFRAPCurve, TVMRCurve, "FRAPCurve", ".dvdat", "DVDATA", "Curve")

// --- TVMRCurve ---------------------------------------------------------------------------

int32_t TVMRCurve::GetNumPoints() {
  EnsureLoaded();
  return static_cast<int32_t>(FCurveData.size());
}

// Derived classes override this to size their per-point arrays, so code that changes the number of
// points calls it instead of resizing `FCurveData`. A negative count is taken as 0, and the
// min/max range is left as it was.
void TVMRCurve::SetNumPoints(int32_t value) {
  FCurveData.resize(static_cast<size_t>(std::max(value, 0)));
}

// NaN tells a missing point from a measured 0. Indexes start at 0, so with 10 points index 10
// already gives NaN.
double TVMRCurve::GetCurvePoint(int32_t idx) {
  EnsureLoaded();
  return InRange(FCurveData, idx) ? FCurveData[static_cast<size_t>(idx)].Y : kNaN;
}

void TVMRCurve::SetCurvePoint(int32_t idx, double value) {
  if (!InRange(FCurveData, idx)) return;
  FCurveData[static_cast<size_t>(idx)].Y = value;
  // The range starts at 0..0, so setting 5 and then 7 on a new curve gives 0..7, not 5..7.
  // Overwriting the largest value with a smaller one does not lower the maximum either;
  // `ResetMinMax` finds the exact range.
  FMinValue = std::min(FMinValue, value);
  FMaxValue = std::max(FMaxValue, value);
}

double TVMRCurve::GetXPoint(int32_t idx) {
  EnsureLoaded();
  return InRange(FCurveData, idx) ? FCurveData[static_cast<size_t>(idx)].X : kNaN;
}

void TVMRCurve::SetXPoint(int32_t idx, double value) {
  if (InRange(FCurveData, idx)) FCurveData[static_cast<size_t>(idx)].X = value;
}

// The reference is to the live points: a later `SetNumPoints` or load can move them, so iterators
// and element pointers must not be kept across one.
const std::vector<TCurvePoint>& TVMRCurve::CurveData() {
  EnsureLoaded();
  return FCurveData;
}

double TVMRCurve::MinValue() {
  EnsureLoaded();
  return FMinValue;
}

double TVMRCurve::MaxValue() {
  EnsureLoaded();
  return FMaxValue;
}

uint32_t TVMRCurve::Color() {
  return static_cast<uint32_t>(ReadInt("VMRColor", -1, false, 0x008000));
}

void TVMRCurve::SetColor(uint32_t color) {
  // Widening to 64 bits keeps a color with its top bit set positive, and the cast in `Color` gives
  // the same 32 bits back.
  SetParameter("VMRColor", -1, htInt8, int64_t{color});
}

// The first point seeds the range, so that 0 is included only if the curve reaches it: values 5,
// 3, 8 give 3..8. An empty curve gives 0..0.
void TVMRCurve::ResetMinMax() {
  FMinValue = FMaxValue = 0;
  for (size_t i = 0; i < FCurveData.size(); ++i) {
    const double y = FCurveData[i].Y;
    if (i == 0) {
      FMinValue = FMaxValue = y;
    } else {
      FMinValue = std::min(FMinValue, y);
      FMaxValue = std::max(FMaxValue, y);
    }
  }
}

// X is computed from the index instead of by repeated adding, so rounding errors do not build up:
// offset 2 and resolution 0.5 give 2, 2.5, 3.
void TVMRCurve::SetCurve(double offset, double resolution, std::span<const double> values) {
  SetNumPoints(static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < FCurveData.size(); ++i)
    FCurveData[i] = {offset + static_cast<double>(i) * resolution, values[i]};
  ResetMinMax();
}

void TVMRCurve::SetCurve(std::span<const double> xAxis, std::span<const double> values) {
  // The shorter input decides: 5 x values with 3 y values make a curve of 3 points, and neither
  // span is read past its end.
  SetNumPoints(static_cast<int32_t>(std::min(xAxis.size(), values.size())));
  for (size_t i = 0; i < FCurveData.size(); ++i) FCurveData[i] = {xAxis[i], values[i]};
  ResetMinMax();
}

void TVMRCurve::SetXAxis(double offset, double resolution) {
  // The status is set first because a later `EnsureLoaded` could otherwise read the stored file,
  // and `LoadFromStream` begins by clearing the points.
  SetDataStatus(dsLoaded);
  for (size_t i = 0; i < FCurveData.size(); ++i)
    FCurveData[i].X = offset + static_cast<double>(i) * resolution;
}

void TVMRCurve::SetXAxis(std::span<const double> xAxis) {
  SetDataStatus(dsLoaded);
  // The axis also sets the number of points: a shorter one cuts the curve, a longer one adds
  // points with Y = 0.
  SetNumPoints(static_cast<int32_t>(xAxis.size()));
  for (size_t i = 0; i < FCurveData.size(); ++i) FCurveData[i].X = xAxis[i];
}

bool TVMRCurve::SaveToStream(TFile& file) {
  // The tags must be complete before `TVMRObject::SaveToStream`, the only step here that is given
  // the file. If an array cannot be stored, that step is not reached.
  SetParameter("VMRCurveLength", -1, htInt8, static_cast<int64_t>(FCurveData.size()));
  std::vector<double> x(FCurveData.size()), y(FCurveData.size());
  for (size_t i = 0; i < FCurveData.size(); ++i) {
    x[i] = FCurveData[i].X;
    y[i] = FCurveData[i].Y;
  }
  return StoreFloatArray("VMRCurveX", -1, std::move(x)) && StoreFloatArray("VMRCurveY", -1, std::move(y)) &&
         TVMRObject::SaveToStream(file);
}

int64_t TVMRCurve::StoredLength() {
  const TBaseHeaderEntry* length = OwnTag("VMRCurveLength");
  if (!length) {
    Fail(3, ".LoadFromStream: ", "Tag \"VMRCurveLength\" not found");
    return -1;
  }
  const int64_t n = length->GetAsInt();
  // The upper limit comes from `SetNumPoints`, which takes an `int32_t`; a larger length would be
  // cut by the cast.
  if (n < 0 || n > INT32_MAX) {
    Fail(3, ".LoadFromStream: ", "Curve length " + std::to_string(n) + " is impossible");
    return -1;
  }
  return n;
}

bool TVMRCurve::LoadFromStream(TFile& file) {
  // The points are cleared first and filled only after both arrays have been read, so a failed
  // load leaves an empty curve with range 0..0.
  FCurveData.clear();
  FMinValue = FMaxValue = 0;
  if (!TVMRObject::LoadFromStream(file)) return false;
  int64_t n = StoredLength();
  if (n < 0) return false;
  // Arrays that hold more points than the stated length, and as many of them, are the curve:
  // the length gives way to them.
  const auto* xs = OwnTagAs<TFloatArray>("VMRCurveX");
  const auto* ys = OwnTagAs<TFloatArray>("VMRCurveY");
  // With a stated length of 100 and two arrays of 120, n becomes 120. With arrays of 120 and 110
  // it stays 100, as nothing tells which of the two is right.
  if (xs && ys && xs->Count() == ys->Count() && xs->Count() > n && xs->Count() <= INT32_MAX) {
    NoteDamage("it counts " + std::to_string(n) + " points in \"VMRCurveLength\", but its arrays hold " +
               std::to_string(xs->Count()) + "; the " + std::to_string(xs->Count()) + " stored are read");
    n = xs->Count();
  }
  // A value array shorter than the stated length is a broken file, not a curve of zeros.
  std::vector<double> x, y;
  if (n > 0 && (!ReadFloatArray("VMRCurveX", -1, n, x) || !ReadFloatArray("VMRCurveY", -1, n, y)))
    return false;
  // This virtual call also sizes the bin widths or weights of a derived curve before its own
  // `LoadFromStream` goes on.
  SetNumPoints(static_cast<int32_t>(n));
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) FCurveData[i] = {x[i], y[i]};
  ResetMinMax();
  return true;
}

// --- TVMRTCSPCCurve ----------------------------------------------------------------------

void TVMRTCSPCCurve::SetNumPoints(int32_t value) {
  TVMRCurve::SetNumPoints(value);
  // New bins get width 0, so on a smart-binned curve their widths have to be set as well.
  FBinWidth.resize(FCurveData.size());
}

int32_t TVMRTCSPCCurve::GetBinWidthPoint(int32_t idx) {
  EnsureLoaded();
  // This test comes before the range check, so a curve without smart binning gives 1 even for an
  // index past its end.
  if (!IsSmartBinned()) return 1;
  if (!InRange(FBinWidth, idx)) return 0;
  return static_cast<int32_t>(SafeRound(FBinWidth[static_cast<size_t>(idx)]));
}

// Stores the width only; `GetBinWidthPoint` goes on giving 1 until the curve is marked with
// `SetIsSmartBinned(true)`.
void TVMRTCSPCCurve::SetBinningPoint(int32_t idx, int32_t value) {
  PutAt(FBinWidth, idx, value);
}

TChannelSet TVMRTCSPCCurve::Channels() {
  return StrToChannelSet(ReadString("VMRChannel", -1, true));
}

void TVMRTCSPCCurve::SetChannels(const TChannelSet& channels) {
  SetParameter("VMRChannel", -1, htAnsiString, ChannelSetToStr(channels));
}

double TVMRTCSPCCurve::Resolution() {
  EnsureLoaded();
  return ReadFloat("MeasDesc_Resolution", -1, true);
}

bool TVMRTCSPCCurve::IsSmartBinned() {
  return ReadBool("IsSmartBinned", -1, true);
}

void TVMRTCSPCCurve::SetIsSmartBinned(bool value) {
  SetParameter("IsSmartBinned", -1, htBool8, value);
}

bool TVMRTCSPCCurve::SaveToStream(TFile& file) {
  return StoreFloatArray("VMRBinWidth", -1, FBinWidth) && TVMRCurve::SaveToStream(file);
}

bool TVMRTCSPCCurve::LoadFromStream(TFile& file) {
  if (!TVMRCurve::LoadFromStream(file)) return false;
  const auto n = static_cast<int64_t>(FCurveData.size());
  // An empty curve has no widths to read: the base load has already emptied `FBinWidth` through
  // `SetNumPoints(0)`.
  return n == 0 || ReadFloatArray("VMRBinWidth", -1, n, FBinWidth);
}

// --- TVMRFCSCurve ------------------------------------------------------------------------

void TVMRFCSCurve::SetNumPoints(int32_t value) {
  TVMRCurve::SetNumPoints(value);
  FWeightData.resize(FCurveData.size());
}

double TVMRFCSCurve::GetWeightPoint(int32_t idx) {
  EnsureLoaded();
  return ValueAt(FWeightData, idx);
}

void TVMRFCSCurve::SetWeightPoint(int32_t idx, double value) {
  PutAt(FWeightData, idx, value);
}

// The weights are not resized, so the curve needs its points first. With 5 points and 3 weights,
// points 3 and 4 keep their old weight.
void TVMRFCSCurve::SetWeighting(std::span<const double> weights) {
  const size_t n = std::min(FWeightData.size(), weights.size());
  std::copy_n(weights.begin(), n, FWeightData.begin());
}

double TVMRFCSCurve::GetBGFilterPoint(int32_t idx) {
  EnsureLoaded();
  return ValueAt(FBgFLCSFilter, idx);
}

void TVMRFCSCurve::SetBGFilterPoint(int32_t idx, double value) {
  // The test keeps a filter at its own length: `SetUseFLCSBkgr` on each call would cut a filter of
  // 4096 bins to 200 on a curve of 200 points.
  if (!UseFLCSBkgr()) SetUseFLCSBkgr(true);
  PutAt(FBgFLCSFilter, idx, value);
}

void TVMRFCSCurve::SetBGFilter(std::span<const double> filter) {
  // Sets the parameter directly, as `SetUseFLCSBkgr` would also size the filter to the points,
  // which is not its length here.
  SetParameter("UseFLCSBkgr", -1, htBool8, true);
  FBgFLCSFilter.assign(filter.begin(), filter.end());
}

int32_t TVMRFCSCurve::BGFilterLength() {
  EnsureLoaded();
  return static_cast<int32_t>(FBgFLCSFilter.size());
}

TFCSCurveType TVMRFCSCurve::FCSType() {
  // `fcsUnknown` also means "not read yet", so the parameter is looked up again until it gives a
  // known type. A stored 7 is outside the enum and leaves the type unknown.
  if (FFCSType == fcsUnknown) {
    const int64_t type = ReadInt("FCSType", -1, true);
    if (type >= fcsUnknown && type <= fcsAB) FFCSType = static_cast<TFCSCurveType>(type);
  }
  return FFCSType;
}

void TVMRFCSCurve::SetFCSType(TFCSCurveType type) {
  FFCSType = type;
  SetParameter("FCSType", -1, htInt8, int64_t{type});
}

float TVMRFCSCurve::MaxLagTime() {
  return static_cast<float>(ReadFloat("FCSMaxLagTime", -1, true));
}
void TVMRFCSCurve::SetMaxLagTime(float value) {
  SetParameter("FCSMaxLagTime", -1, htFloat8, double{value});
}

bool TVMRFCSCurve::UseFLCSBkgr() {
  return ReadBool("UseFLCSBkgr", -1, true);
}

void TVMRFCSCurve::SetUseFLCSBkgr(bool value) {
  SetParameter("UseFLCSBkgr", -1, htBool8, value);
  // The resize happens when switching off too. `SetNumPoints` leaves the filter alone, so the
  // points should be set before this is called.
  FBgFLCSFilter.resize(FCurveData.size());
}

int64_t TVMRFCSCurve::FLCSBkgr() {
  return ReadInt("FLCSBkgr", -1, true);
}
void TVMRFCSCurve::SetFLCSBkgr(int64_t value) {
  SetParameter("FLCSBkgr", -1, htInt8, value);
}
int32_t TVMRFCSCurve::NSub() {
  return static_cast<int32_t>(ReadInt("FCSNSub", -1, true));
}
void TVMRFCSCurve::SetNSub(int32_t value) {
  SetParameter("FCSNSub", -1, htInt8, value);
}

TChannelSet TVMRFCSCurve::CorrelationChannels(int32_t group) {
  // The separator 'x' must match the one in `SetCorrelationChannels`, or the stored text is not
  // split as it was joined.
  return StrToChannelSet(ReadString("FCSCorrelationChannels", group, true), 'x');
}

void TVMRFCSCurve::SetCorrelationChannels(int32_t group, const TChannelSet& set) {
  SetParameter("FCSCorrelationChannels", group, htAnsiString, ChannelSetToStr(set, 'x'));
}

void TVMRFCSCurve::SetCorrelationsChannelName1(const std::string& name) {
  SetParameter("FCSCorrelationChannelName", 0, htWideString, name);
}

void TVMRFCSCurve::SetCorrelationsChannelName2(const std::string& name) {
  SetParameter("FCSCorrelationChannelName", 1, htWideString, name);
}

bool TVMRFCSCurve::SaveToStream(TFile& file) {
  if (!StoreFloatArray("VMRCurveWeight", -1, FWeightData)) return false;
  // The filter is stored only while background use is on, the same condition under which
  // `LoadFromStream` asks for it.
  if (UseFLCSBkgr() && !StoreFloatArray("FilterBGcorr", -1, FBgFLCSFilter)) return false;
  return TVMRCurve::SaveToStream(file);
}

bool TVMRFCSCurve::LoadFromStream(TFile& file) {
  if (!TVMRCurve::LoadFromStream(file)) return false;
  const auto n = static_cast<int64_t>(FCurveData.size());
  if (n == 0) return true;
  if (!ReadFloatArray("VMRCurveWeight", -1, n, FWeightData)) return false;
  if (!UseFLCSBkgr()) return true;
  // The filter has one weight per TCSPC bin, as many as it holds. Only an empty one on a curve
  // with points is lost (the live views stored it so, switched on before the curve had points):
  // the curve is read, the filter as zeros, and its lack told.
  const auto* filter = OwnTagAs<TFloatArray>("FilterBGcorr");
  if (filter && filter->Count() == 0) {
    NoteDamage("its FLCS background filter (\"FilterBGcorr\") holds 0 of its " + std::to_string(n) +
               " points; the rest reads as zeros");
    FBgFLCSFilter.assign(static_cast<size_t>(n), 0.0);
    return true;
  }
  // The filter's own count is the expected length, so 4096 bins on a curve of 200 points are read
  // in full. Only when the tag is absent or of another type is the number of points asked for.
  return ReadFloatArray("FilterBGcorr", -1, filter ? filter->Count() : n, FBgFLCSFilter);
}

// --- TVMRFRAPCurve -----------------------------------------------------------------------

int32_t TVMRFRAPCurve::Count(const char* ident) {
  EnsureLoaded();
  return static_cast<int32_t>(ReadInt(ident, -1, true));
}

int32_t TVMRFRAPCurve::BleachingPnts() {
  return Count("BleachingPnts");
}
void TVMRFRAPCurve::SetBleachingPnts(int32_t value) {
  SetParameter("BleachingPnts", -1, htInt8, value);
}
int32_t TVMRFRAPCurve::PreBleachingPnts() {
  return Count("PreBleachingPnts");
}
void TVMRFRAPCurve::SetPreBleachingPnts(int32_t value) {
  SetParameter("PreBleachingPnts", -1, htInt8, value);
}
int32_t TVMRFRAPCurve::PostBleachingPnts() {
  return Count("PostBleachingPnts");
}
void TVMRFRAPCurve::SetPostBleachingPnts(int32_t value) {
  SetParameter("PostBleachingPnts", -1, htInt8, value);
}

// Each link pairs one name with one cache member, and its getter and setter must use the same
// pair; otherwise a file set through one would not be found through the other.
TVMRWJFFile* TVMRFRAPCurve::WJFPreBleach() {
  return FWJFPreBleach.Get(*this, "PreBleachWJF");
}
void TVMRFRAPCurve::SetWJFPreBleach(TVMRWJFFile* file) {
  FWJFPreBleach.Set(*this, "PreBleachWJF", file);
}
TVMRWJFFile* TVMRFRAPCurve::WJFPostBleach() {
  return FWJFPostBleach.Get(*this, "PostBleachWJF");
}
void TVMRFRAPCurve::SetWJFPostBleach(TVMRWJFFile* file) {
  FWJFPostBleach.Set(*this, "PostBleachWJF", file);
}
TVMRSDVRFile* TVMRFRAPCurve::SDVRPreBleach() {
  return FSDVRPreBleach.Get(*this, "PreBleachSDVR");
}
void TVMRFRAPCurve::SetSDVRPreBleach(TVMRSDVRFile* file) {
  FSDVRPreBleach.Set(*this, "PreBleachSDVR", file);
}
TVMRSDVRFile* TVMRFRAPCurve::SDVRPostBleach() {
  return FSDVRPostBleach.Get(*this, "PostBleachSDVR");
}
void TVMRFRAPCurve::SetSDVRPostBleach(TVMRSDVRFile* file) {
  FSDVRPostBleach.Set(*this, "PostBleachSDVR", file);
}

}  // namespace vsk
