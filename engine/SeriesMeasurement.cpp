/*
 * Runs a series from point to point: the base class starts it, saves and restores the scan
 * parameters, waits and writes tags, and the derived classes here add how a point is reached.
 * Their first and next steps call the base version before they move, wait or run a handler,
 * because the base saves or puts back the parameters that the step then changes. FCurrentMeas is
 * the position they share; it numbers the raw files, progress texts and tags, so it is advanced
 * before a handler runs. FStopped makes MoreMeasurements false and ends a running wait.
 */
#include "engine/SeriesMeasurement.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "data/VMRObject.h"
#include "devices/ScannerInterface.h"
#include "engine/Measurement.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

constexpr auto kWaitRound = std::chrono::milliseconds(25);

std::mutex gMessageLock;
std::function<void(const std::string&)> gMessageHandler;

void ShowSeriesMessage(const std::string& Text) {
  // The handler is copied under the lock and called after its release, so a handler that takes
  // long or sets another handler does not run into the held lock.
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(gMessageLock);
    handler = gMessageHandler;
  }
  if (handler)
    handler(Text);
  else
    LogWarn(GUILogSource(), Text);
}

// The GUI stays alive while a series waits on its thread.
void ProcessPendingEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

template <class TRow>
void SetChannels(std::vector<std::vector<TRow>>& Values, TSeriesValue& Owner, int32_t NumChannels) {
  // With no rows there is nothing to give channels to, so the owner makes one; Values must be the
  // owner's own vector for the loop below to see that row. Channels that remain keep their
  // numbers, new ones start at zero.
  if (Values.empty()) {
    ShowSeriesMessage("First dim TSeriesMultiValue still zero");
    Owner.SetSeriesSize(1);
  }
  for (auto& row : Values) row.resize(static_cast<size_t>(std::max(0, NumChannels)));
}

size_t Entries(int32_t NumEntries) {
  return static_cast<size_t>(std::max(0, NumEntries));
}

}  // namespace

void SetSeriesMessageHandler(std::function<void(const std::string&)> Handler) {
  std::lock_guard lock(gMessageLock);
  gMessageHandler = std::move(Handler);
}

// ---- series values ----

void TSeriesOneValue::SetSeriesSize(int32_t NumEntries) {
  Values.resize(Entries(NumEntries));
}

void TSeriesFCSValue::SetSeriesSize(int32_t NumEntries) {
  Values.resize(Entries(NumEntries));
}

void TSeriesOneValueChan::SetSeriesSize(int32_t NumEntries) {
  Values.resize(Entries(NumEntries));
}

void TSeriesOneValueChan::SetChannelSize(int32_t NumChannels) {
  SetChannels(Values, *this, NumChannels);
}

void TSeriesTwoValueChan::SetSeriesSize(int32_t NumEntries) {
  Values.resize(Entries(NumEntries));
}

void TSeriesTwoValueChan::SetChannelSize(int32_t NumChannels) {
  SetChannels(Values, *this, NumChannels);
}

// ---- the base ----

TSeriesMeasurement::TSeriesMeasurement() : ScanParams(std::make_unique<TScanParameter>()) {}

TSeriesMeasurement::~TSeriesMeasurement() = default;

uint64_t TSeriesMeasurement::TickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The returned pointer stays valid while the series holds the value, since a growing vector moves
// the owning pointers and not the objects. The value is not sized here; FirstMeasurementPoint and
// IncreaseNumPoints do that. Null is ignored and gives null.
TSeriesValue* TSeriesMeasurement::AddSeriesValue(std::unique_ptr<TSeriesValue> FNewValue) {
  if (!FNewValue) return nullptr;
  FNewValue->FSeries = this;
  SeriesValues.push_back(std::move(FNewValue));
  return SeriesValues.back().get();
}

void TSeriesMeasurement::AddResultLink(const TVMRObject& ANewVMR) {
  VMRFileList.push_back(ANewVMR.GUID());
}

void TSeriesMeasurement::DoOnWait() {
  if (OnWait) OnWait(*this);
}

void TSeriesMeasurement::InterruptSeries() {
  FStopped = true;
}

TSeriesResult TSeriesMeasurement::FirstMeasurementPoint() {
  // A series starts only once.
  if (FStartTime != 0) return srError;
  // 0 means not started, so a tick of 0 is raised to 1.
  FStartTime = std::max<uint64_t>(1, TickCount64());
  FStopped = false;
  // This is the copy that NextMeasurementPoint puts back, so it is taken before a derived class
  // moves the scanner.
  if (FScanner) ScanParams->Assign(FScanner->ScanParameter());
  for (const auto& value : SeriesValues) value->SetSeriesSize(NumberOfMeasurements());
  return srOK;
}

TSeriesResult TSeriesMeasurement::NextMeasurementPoint() {
  if (FStopped) return srBreak;
  // Every point starts from the scan parameters of the first.
  if (FScanner) FScanner->ScanParameter().Assign(*ScanParams);
  return srOK;
}

void TSeriesMeasurement::AddTags(TMeasurement& AMeas) {
  const uint64_t now = TickCount64();
  const double seconds =
      FStartTime > 0 && now >= FStartTime ? static_cast<double>(now - FStartTime) / 1000.0 : 0.0;
  AMeas.AddHeader("SeriesTimePoint", -1, htFloat8, seconds);
}

void TSeriesMeasurement::AddDimensionTags(TMeasurement& AMeas,
                                          const std::vector<TSeriesDimension>& Dimensions) {
  AMeas.AddHeader("SeriesDimension", -1, htInt8, static_cast<int64_t>(Dimensions.size()));
  for (size_t i = 0; i < Dimensions.size(); ++i) {
    const TSeriesDimension& d = Dimensions[i];
    const auto idx = static_cast<int32_t>(i);
    AMeas.AddHeader("SeriesIdent", idx, htAnsiString, d.Ident);
    AMeas.AddHeader("SeriesLabel", idx, htAnsiString, d.Label);
    AMeas.AddHeader("SeriesIdentUnit", idx, htAnsiString, d.Unit);
    AMeas.AddHeader("SeriesAsRange", idx, htBool8, true);
    AMeas.AddHeader("SeriesStart", idx, htFloat8, d.Start);
    AMeas.AddHeader("SeriesEnd", idx, htFloat8, d.End);
    AMeas.AddHeader("SeriesSteps", idx, htInt8, d.Steps);
    AMeas.AddHeader("SeriesCurrent", idx, htInt8, d.Current);
  }
}

// Sleeps at least one round, even when Ms is 0 or Done would be true at once. With Done given, Ms
// is not looked at and the wait ends by Done or by a stop.
bool TSeriesMeasurement::WaitRounds(uint64_t Ms, const std::function<bool()>& Done) {
  const uint64_t t0 = TickCount64();
  for (;;) {
    std::this_thread::sleep_for(kWaitRound);
    ProcessPendingEvents();
    DoOnWait();
    // Checked after the events and OnWait, where a stop may just have been set, and before the end
    // condition, so a stop wins when both come in the same round.
    if (FStopped) return false;
    // More than Ms must have passed: with Ms = 100 and rounds of exactly 25 ms, the fourth round
    // sees 100 and goes on, and the fifth ends the wait at 125.
    if (Done ? Done() : TickCount64() - t0 > Ms) return true;
  }
}

std::string TSeriesMeasurement::RawFilePrefix() const {
  std::string path = DirName;
  // An empty DirName gets no slash, which would point to the root. "data" with the prefix "A"
  // gives "data/A", and the first point of a one-dimensional series is then "data/ASeries_1".
  if (!path.empty() && path.back() != '/') path += '/';
  return path + FSeriesPrefix;
}

std::string TSeriesMeasurement::PointText() const {
  return std::to_string(CurrentMeasurement() + 1) + "/" + std::to_string(NumberOfMeasurements());
}

void TSeriesMeasurement::LogProgress(const std::string& Text) {
  if (IsInfoLevel()) LogInfo(GUILogSource(), Text);
}

// ---- one dimension ----

bool TOneDimensionalSeries::GetMoreMeasurements() const {
  return FCurrentMeas + 1 < FSteps && !FStopped;
}

std::string TOneDimensionalSeries::GetRawFileName() const {
  return RawFilePrefix() + "Series_" + std::to_string(FCurrentMeas + 1);
}

void TOneDimensionalSeries::AddDimension(TMeasurement& AMeas, const TSeriesDimension& Dimension) {
  // The call must be qualified: the derived AddTags methods call AddDimension, so a virtual call
  // would recurse without end.
  TSeriesMeasurement::AddTags(AMeas);
  AddDimensionTags(AMeas, {Dimension});
}

// ---- z series ----

void TZScanMeasurement::MoveToZ(double Z) {
  if (!FScanner) return;
  T3DPoint& start = FScanner->ScanParameter().StartPoint;
  start.z = static_cast<float>(Z);
  // The move is not checked: the point is measured where the scanner got to.
  FScanner->GotoPos(start);
}

TSeriesResult TZScanMeasurement::FirstMeasurementPoint() {
  const TSeriesResult r = TSeriesMeasurement::FirstMeasurementPoint();
  if (r != srOK) return r;
  if (FSteps < 2 || zStart == zStop) return srError;
  MoveToZ(zStart);
  // Both ends are points: 0 to 8 µm in 5 steps gives 2 µm, and index 4 lands on zStop.
  zDelta = (zStop - zStart) / (FSteps - 1);
  FCurrentMeas = 0;
  LogProgress("Ready for first series measurement " + PointText() +
              " at z = " + FormatFixedFloatWithUnit(static_cast<float>(zStart), 3, "m"));
  return srOK;
}

TSeriesResult TZScanMeasurement::NextMeasurementPoint() {
  if (!MoreMeasurements()) return srEnd;
  // The restore comes before the move, so that it cannot overwrite the z that MoveToZ sets.
  if (TSeriesMeasurement::NextMeasurementPoint() == srBreak) return srBreak;
  if (++FCurrentMeas >= FSteps) return srEnd;
  const double z = zStart + zDelta * FCurrentMeas;
  MoveToZ(z);
  LogProgress("Ready for next measurement " + PointText() +
              " at z = " + FormatFixedFloatWithUnit(static_cast<float>(z), 3, "m"));
  return srOK;
}

void TZScanMeasurement::AddTags(TMeasurement& AMeas) {
  AddDimension(AMeas, {"ImgHdr_Z0", "Z-Position", "µm", zStart * 1e6, zStop * 1e6, FSteps, FCurrentMeas});
}

// ---- time series ----

TSeriesResult TTimeSeries::FirstMeasurementPoint() {
  const TSeriesResult r = TSeriesMeasurement::FirstMeasurementPoint();
  if (r == srOK) LogProgress("Ready for first series measurement " + PointText());
  return r;
}

TSeriesResult TTimeSeries::NextMeasurementPoint() {
  if (!MoreMeasurements()) return srEnd;
  if (TSeriesMeasurement::NextMeasurementPoint() == srBreak) return srBreak;
  if (++FCurrentMeas >= FSteps) return srEnd;
  // The index is already that of the coming point, so OnWait handlers see the point being waited
  // for. The wait counts from this call; the time of the measurement itself is not deducted.
  if (WaitTime > 0) {
    if (IsDebugLevel())
      LogDebug(GUILogSource(),
               "Wait for next time series measurement for " + std::to_string(WaitTime) + " ms");
    if (!WaitRounds(WaitTime)) return srBreak;
  }
  LogProgress("Ready for next time series measurement " + PointText() + ". ");
  return srOK;
}

void TTimeSeries::AddTags(TMeasurement& AMeas) {
  AddDimension(AMeas, {"SeriesTimePoint", "Time", "s", 1, static_cast<double>(FSteps), FSteps, FCurrentMeas});
  AMeas.AddHeader("SeriesWaitTime", 0, htFloat8, static_cast<double>(WaitTime) / 1000.0);
}

// ---- multi-point series ----

TMultiPointSeries::TMultiPointSeries(bool IsExpandable) {
  FIsExpandable = IsExpandable;
}

TSeriesResult TMultiPointSeries::FirstMeasurementPoint() {
  const TSeriesResult r = TSeriesMeasurement::FirstMeasurementPoint();
  if (r != srOK) return r;
  if (FSteps <= 0 || !OnNextOverViewPoint) return srError;
  FCurrentMeas = 0;
  OnNextOverViewPoint(*this);
  return srOK;
}

TSeriesResult TMultiPointSeries::NextMeasurementPoint() {
  if (!MoreMeasurements()) return srEnd;
  ++FCurrentMeas;
  if (TSeriesMeasurement::NextMeasurementPoint() == srBreak) return srBreak;
  if (OnNextOverViewPoint) OnNextOverViewPoint(*this);
  return srOK;
}

// Three points and an Increment of 2 give five, and the values of the first three are kept.
// Increment 0 with IsLastInc closes the series to further points and returns false.
bool TMultiPointSeries::IncreaseNumPoints(int32_t Increment, bool IsLastInc) {
  bool grown = false;
  if (FIsExpandable && Increment > 0) {
    FSteps += Increment;
    for (const auto& value : SeriesValues) value->SetSeriesSize(NumberOfMeasurements());
    grown = true;
  }
  if (IsLastInc) FIsExpandable = false;
  return grown;
}

void TMultiPointSeries::AddTags(TMeasurement& AMeas) {
  // While points may still follow, the end is not known.
  const int64_t steps = FIsExpandable ? -1 : FSteps;
  // While the series is open, -1 goes out both as the end and as the number of steps.
  AddDimension(AMeas,
               {"SeriesCurrent", "Point number", "", 1, static_cast<double>(steps), steps, FCurrentMeas});
}

// ---- production series ----

TSeriesResult TProdSeries::Prepare() {
  // Reset before each call, so that the answer for the previous point cannot count for this one.
  // The handler has to answer before it returns: with no handler, or an answer still at pnrWait,
  // the result is srError.
  FPrepNextResult = pnrWait;
  if (OnPrepNext) OnPrepNext(*this);
  switch (FPrepNextResult) {
    case pnrOK:
      LogProgress("Ready for next measurement " + PointText());
      return srOK;
    case pnrAbort:
      return srBreak;
    default:
      return srError;
  }
}

TSeriesResult TProdSeries::FirstMeasurementPoint() {
  // A second start runs the first point's steps again.
  TSeriesMeasurement::FirstMeasurementPoint();
  // A single point has no step; no point at all cannot be measured.
  if (FSteps < 1) return srError;
  // 10 to 20 in 5 steps gives 2.5. It is set before Prepare because the handler may read
  // Position().
  FDelta = FSteps > 1 ? (FStop - FStart) / (FSteps - 1) : 0.0;
  return Prepare();
}

TSeriesResult TProdSeries::NextMeasurementPoint() {
  if (!MoreMeasurements()) return srEnd;
  if (TSeriesMeasurement::NextMeasurementPoint() == srBreak) return srBreak;
  if (++FCurrentMeas >= FSteps) return srEnd;
  return Prepare();
}

void TProdSeries::AddTags(TMeasurement& AMeas) {
  AddDimension(AMeas, {"SeriesPosition", FSeriesLabel, FSeriesUnit, FStart, FStop, FSteps, FCurrentMeas});
  AMeas.AddHeader("SeriesPosition", 0, htFloat8, Position());
}

}  // namespace vsk
