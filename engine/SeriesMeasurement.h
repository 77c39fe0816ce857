#pragma once
// Measurement series: one measurement repeated at a sequence of points — the z positions of a
// stack, time points separated by a wait, the points of a point list, the positions of a device
// moved by a handler (a production series), or the tiles of a mosaic
// (engine/TileScanSeries.h). A series does not measure: the measurement GUI calls
// FirstMeasurementPoint once, then for every point prepares a measurement with the raw file
// names GetRawFileName() + ".wjf" / ".sdvr", writes the series tags into it with AddTags, runs
// it and, while MoreMeasurements, calls NextMeasurementPoint. The series moves the instrument to
// each point, restores the scanner's scan parameters between points, keeps one value per point
// for the live views and the GUIDs of the data objects the series produced.
//
// Everything runs on the GUI thread. Waits inside a series sleep in rounds of 25 ms and process
// the pending GUI events and OnWait in every round, so a Stop button (InterruptSeries) is seen
// at the next round.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "devices/ScannerHelper.h"

namespace vsk {

class TMeasurement;
class TScanner;
class TVMRObject;
class TSeriesMeasurement;
namespace overview {
// The measurement overview's entry of a series, kept for the GUI.
class TMeasEntry;
}  // namespace overview

enum TSeriesResult : uint8_t {
  srOK = 0,     // the point is set; measure it
  srEnd = 1,    // no further point
  srError = 2,  // the series cannot start or cannot reach the point
  srBreak = 3,  // the series was interrupted
};

// What a production series' handler leaves in PrepNextResult.
enum TPrepNextResult : uint8_t { pnrWait = 0, pnrOK = 1, pnrAbort = 2, pnrError = 3 };

// Values that live views enter per point (at index CurrentMeasurement).
class TSeriesValue {
 public:
  virtual ~TSeriesValue() = default;
  // Sizes the values to NumEntries points, keeping the existing ones and zeroing new ones.
  virtual void SetSeriesSize(int32_t NumEntries) = 0;
  TSeriesMeasurement* FSeries = nullptr;  // set by AddSeriesValue
};

struct TFCSValue {
  double Intensity = 0;
  double FastLT = 0;
  double MolBright[2] = {0, 0};  // channel A, channel B
};
static_assert(sizeof(TFCSValue) == 32);

struct TFLTValue {
  double Intensity = 0;
  double AvLT = 0;
};
static_assert(sizeof(TFLTValue) == 16);

class TSeriesOneValue : public TSeriesValue {
 public:
  void SetSeriesSize(int32_t NumEntries) override;
  std::vector<double> Values;
};

class TSeriesFCSValue : public TSeriesValue {
 public:
  void SetSeriesSize(int32_t NumEntries) override;
  std::vector<TFCSValue> Values;
};

// Per point a row of channels; new rows are empty until SetChannelSize.
class TSeriesOneValueChan : public TSeriesValue {
 public:
  void SetSeriesSize(int32_t NumEntries) override;
  // Gives every row NumChannels channels (one row when there is none yet, with a message).
  void SetChannelSize(int32_t NumChannels);
  std::vector<std::vector<double>> Values;
};

class TSeriesTwoValueChan : public TSeriesValue {
 public:
  void SetSeriesSize(int32_t NumEntries) override;
  void SetChannelSize(int32_t NumChannels);
  std::vector<std::vector<TFLTValue>> Values;
};

// Receives the series' messages for the user (the GUI shows them in a message box); without a
// handler they go to the log.
void SetSeriesMessageHandler(std::function<void(const std::string&)> Handler);

// One axis of a series as its header tags describe it.
struct TSeriesDimension {
  std::string Ident;  // the header tag that holds the point's coordinate
  std::string Label;
  std::string Unit;
  double Start = 0;
  double End = 0;
  int64_t Steps = 0;
  int64_t Current = 0;
};

class TSeriesMeasurement {
 public:
  TSeriesMeasurement();
  virtual ~TSeriesMeasurement();
  TSeriesMeasurement(const TSeriesMeasurement&) = delete;
  TSeriesMeasurement& operator=(const TSeriesMeasurement&) = delete;

  virtual bool GetMoreMeasurements() const = 0;
  virtual int32_t GetNumberOfMeasurements() const = 0;
  virtual int32_t GetCurrentMeasurement() const = 0;
  bool MoreMeasurements() const { return GetMoreMeasurements(); }
  int32_t NumberOfMeasurements() const { return GetNumberOfMeasurements(); }
  int32_t CurrentMeasurement() const { return GetCurrentMeasurement(); }

  // Starts the series (once) and sets its first point.
  virtual TSeriesResult FirstMeasurementPoint();
  // Sets the next point; srEnd after the last.
  virtual TSeriesResult NextMeasurementPoint();
  // The next step, or the next round of a wait, returns srBreak.
  virtual void InterruptSeries();
  // Writes the series tags into a prepared measurement.
  virtual void AddTags(TMeasurement& AMeas);
  // Path and base name (without extension) of the current point's raw files.
  virtual std::string GetRawFileName() const = 0;

  // Takes the value, which belongs to the series from now on; returns it.
  TSeriesValue* AddSeriesValue(std::unique_ptr<TSeriesValue> FNewValue);
  template <class T>
  T* AddSeriesValue(std::unique_ptr<T> FNewValue) {
    T* value = FNewValue.get();
    AddSeriesValue(std::unique_ptr<TSeriesValue>(std::move(FNewValue)));
    return value;
  }
  // Keeps the GUID of a data object that a point produced.
  void AddResultLink(const TVMRObject& ANewVMR);
  void DoOnWait();

  // The scanner the series moves and whose scan parameters it keeps (the instrument's current
  // scanner); not owned. Without one the series has nothing to restore or move.
  TScanner* CurrentScanner() const { return FScanner; }
  void SetCurrentScanner(TScanner* Value) { FScanner = Value; }

  const std::string& SeriesPrefix() const { return FSeriesPrefix; }
  void SetSeriesPrefix(const std::string& Value) { FSeriesPrefix = Value; }
  bool IsExpandable() const { return FIsExpandable; }
  bool Stopped() const { return FStopped; }
  // The 64-bit millisecond tick count at the first point; 0 before.
  uint64_t StartTime() const { return FStartTime; }

  // Called in every round of a wait, with the series.
  std::function<void(TSeriesMeasurement& Sender)> OnWait;

  TGUID GUID;                                 // kept by the GUI; never written by the series
  overview::TMeasEntry* MeasEntry = nullptr;  // the GUI's, not owned
  std::unique_ptr<TScanParameter> ScanParams;
  std::vector<std::unique_ptr<TSeriesValue>> SeriesValues;
  std::vector<TGUID> VMRFileList;
  std::string DirName;

  // The 64-bit millisecond tick count the series measures its waits and times with.
  static uint64_t TickCount64();

 protected:
  // Writes "SeriesDimension" and the tags of every dimension (index d for dimension d).
  static void AddDimensionTags(TMeasurement& AMeas, const std::vector<TSeriesDimension>& Dimensions);
  // Waits in rounds of 25 ms until Done() (or, without Done, until Ms have passed); false when the
  // series was interrupted meanwhile.
  bool WaitRounds(uint64_t Ms, const std::function<bool()>& Done = {});
  // DirName with a trailing path delimiter, then SeriesPrefix.
  std::string RawFilePrefix() const;
  // "i/N" of the current point, counted from 1.
  std::string PointText() const;
  static void LogProgress(const std::string& Text);

  std::string FSeriesPrefix;
  bool FIsExpandable = false;
  bool FStopped = false;
  uint64_t FStartTime = 0;
  TScanner* FScanner = nullptr;
};

// The series of one axis: FSteps points, the current one FCurrentMeas (from 0); its raw files
// end in "Series_" and the point's number from 1.
class TOneDimensionalSeries : public TSeriesMeasurement {
 public:
  bool GetMoreMeasurements() const override;
  int32_t GetNumberOfMeasurements() const override { return FSteps; }
  int32_t GetCurrentMeasurement() const override { return FCurrentMeas; }
  std::string GetRawFileName() const override;
  int32_t Steps() const { return FSteps; }
  void SetSteps(int32_t Value) { FSteps = Value; }

 protected:
  // The tags of the series' one dimension.
  void AddDimension(TMeasurement& AMeas, const TSeriesDimension& Dimension);
  int32_t FCurrentMeas = 0;
  int32_t FSteps = 0;
};

// A z stack from zStart to zStop (metres) in FSteps points; the scanner moves in z.
class TZScanMeasurement : public TOneDimensionalSeries {
 public:
  TSeriesResult FirstMeasurementPoint() override;
  TSeriesResult NextMeasurementPoint() override;
  void AddTags(TMeasurement& AMeas) override;

  double zDelta = 0;
  double zStart = 0;
  double zStop = 0;

 private:
  void MoveToZ(double Z);
};

// FSteps points in time, WaitTime milliseconds from the end of one to the start of the next.
class TTimeSeries : public TOneDimensionalSeries {
 public:
  TSeriesResult FirstMeasurementPoint() override;
  TSeriesResult NextMeasurementPoint() override;
  void AddTags(TMeasurement& AMeas) override;

  uint64_t WaitTime = 0;
};

// The points of a point list kept by the GUI, whose OnNextOverViewPoint handler moves to point
// CurrentMeasurement; an expandable series gets more points while it runs.
class TMultiPointSeries : public TOneDimensionalSeries {
 public:
  explicit TMultiPointSeries(bool IsExpandable = false);
  TSeriesResult FirstMeasurementPoint() override;
  TSeriesResult NextMeasurementPoint() override;
  void AddTags(TMeasurement& AMeas) override;
  // Adds Increment points to an expandable series (true); IsLastInc makes the series fixed.
  bool IncreaseNumPoints(int32_t Increment, bool IsLastInc);

  std::function<void(TSeriesMeasurement& Sender)> OnNextOverViewPoint;
};

// Positions FStart + CurrentMeasurement × FDelta of a device that the OnPrepNext handler moves;
// the handler reports in PrepNextResult.
class TProdSeries : public TOneDimensionalSeries {
 public:
  TSeriesResult FirstMeasurementPoint() override;
  TSeriesResult NextMeasurementPoint() override;
  void AddTags(TMeasurement& AMeas) override;

  TPrepNextResult PrepNextResult() const { return FPrepNextResult; }
  void SetPrepNextResult(TPrepNextResult Value) { FPrepNextResult = Value; }
  const std::string& SeriesLabel() const { return FSeriesLabel; }
  void SetSeriesLabel(const std::string& Value) { FSeriesLabel = Value; }
  const std::string& SeriesUnit() const { return FSeriesUnit; }
  void SetSeriesUnit(const std::string& Value) { FSeriesUnit = Value; }
  // The first and the last position, in the unit SeriesUnit.
  double Start() const { return FStart; }
  void SetStart(double Value) { FStart = Value; }
  double Stop() const { return FStop; }
  void SetStop(double Value) { FStop = Value; }
  double Delta() const { return FDelta; }
  // The position of the current point.
  double Position() const { return FStart + FCurrentMeas * FDelta; }

  std::function<void(TSeriesMeasurement& Sender)> OnPrepNext;

 private:
  // Lets the handler move to the current point and maps its answer.
  TSeriesResult Prepare();
  TPrepNextResult FPrepNextResult = pnrWait;
  double FStart = 0;
  double FStop = 0;
  double FDelta = 0;
  std::string FSeriesLabel;
  std::string FSeriesUnit;
};

}  // namespace vsk
