/*
 * Walks a rectangle as a grid of image measurements, column by column along a row and then row
 * after row. The shared base class keeps the column and row counters, turns them into file names,
 * log lines and header tags, and decides when the grid is finished. The two concrete series check
 * the grid, fix the tile size in their first point, and from then on derive each position from the
 * counters. One sends that position to the sample stage and waits for the move; the other writes
 * it into the scanner's scan parameters. The first point must succeed before the next is asked
 * for, because it sets the tile size and resets the counters.
 */
#include "engine/TileScanSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/ScannerInterface.h"
#include "engine/Measurement.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"

namespace vsk {

namespace {

double RangeWidth(const TAxisRange& Range) {
  return Range.MaxV - Range.MinV;
}

// Micrometres as the stage takes them, within what a 32-bit field can hold.
int32_t Microns(double Metres) {
  const double um = std::nearbyint(Metres * 1e6);
  // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
  if (!(um > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (um >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(um);
}

std::string PositionText(double X, double Y) {
  return FormatFixedFloatWithUnit(static_cast<float>(X), 3, "m") + ";" +
         FormatFixedFloatWithUnit(static_cast<float>(Y), 3, "m");
}

}  // namespace

// ---- two dimensions ----

bool TTwoDimensionalSeries::GetMoreMeasurements() const {
  // With 3 x 2 steps this turns false at column 2, row 1, the sixth tile; a stop ends the series
  // at whatever tile it has reached.
  return !((FCurrentMeas1 + 1 >= FSteps1 && FCurrentMeas2 + 1 >= FSteps2) || FStopped);
}

std::string TTwoDimensionalSeries::GetRawFileName() const {
  return RawFilePrefix() + FileWord() + std::to_string(FCurrentMeas1 + 1) + "_" +
         std::to_string(FCurrentMeas2 + 1);
}

// The row is not bounded here, so callers check for remaining measurements first. With 3 columns,
// (2, 0) is followed by (0, 1).
void TTwoDimensionalSeries::Advance() {
  if (++FCurrentMeas1 >= FSteps1) {
    FCurrentMeas1 = 0;
    ++FCurrentMeas2;
  }
}

void TTwoDimensionalSeries::LogPosition(const char* Which, double X, double Y) const {
  LogProgress(std::string("Ready for ") + Which + " series measurement " + PointText() +
              " at Position = " + PositionText(X, Y));
}

void TTwoDimensionalSeries::AddRectangleTags(TMeasurement& AMeas, const char* IdentX, const char* IdentY,
                                             double X0, double X1, double Y0, double Y1) {
  TSeriesMeasurement::AddTags(AMeas);
  // The unit tags read micrometres, so the values are micrometres.
  AddDimensionTags(AMeas, {{IdentX, "X-Position", "µm", X0 * 1e6, X1 * 1e6, FSteps1, FCurrentMeas1},
                           {IdentY, "Y-Position", "µm", Y0 * 1e6, Y1 * 1e6, FSteps2, FCurrentMeas2}});
}

// ---- stage tiles ----

bool TTileScanSeries::SetScanner(double X, double Y) {
  int32_t requestX = 0, requestY = 0;
  // Sends one axis command and keeps the library's request handle, which the wait below polls. A
  // refusal is logged with the library's own error text.
  auto send = [](const char* field, int32_t value, int32_t& request) {
    const int32_t rc = DVDC_SetValueAsInt(kStageDevice, field, -1, value, 0, request);
    if (rc == 0) return true;
    std::string text;
    DVDC_GetErrorText(rc, text);
    LogError(GUILogSource(), std::string(kStageDevice) + "." + field + " := " + std::to_string(value) +
                                 " refused (" + std::to_string(rc) + "): " + text);
    return false;
  };
  // Both moves are requested before the wait, so one wait covers the two axes. Y is not sent once
  // X has been refused.
  if (!send(kStageFieldX, Microns(X), requestX) || !send(kStageFieldY, Microns(Y), requestY)) return false;
  bool failed = false;
  WaitRounds(0, [&] {
    TRequestStatus sx = rsRunning, sy = rsRunning;
    // A library that no longer answers will never report the move done.
    if (DVDC_GetRequestStatus(requestX, sx) != 0 || DVDC_GetRequestStatus(requestY, sy) != 0) {
      // Returning true ends the wait here just as a finished move does; the flag tells the two
      // apart afterwards.
      failed = true;
      return true;
    }
    return sx == rsDone && sy == rsDone;
  });
  // An interrupted wait is no failure: the caller sees the interruption.
  return !failed;
}

TSeriesResult TTileScanSeries::MoveToTile(const char* Which) {
  if (!SetScanner(XPos, YPos)) return srError;
  // SetScanner also returns true when its wait was interrupted, so the stop has to be checked
  // before the position is reported as ready.
  if (FStopped) return srBreak;
  LogPosition(Which, XPos, YPos);
  return srOK;
}

TSeriesResult TTileScanSeries::FirstMeasurementPoint() {
  // Both directions need at least two tiles, which also keeps the divisions below away from zero.
  if (FSteps1 <= 1 || FSteps2 <= 1 || !FScanner) return srError;
  // Whole micrometres, as the stage moves.
  XWidth = std::nearbyint((XEnd - XStart) / FSteps1 * 1e6) * 1e-6;
  // 1000 µm in 3 steps gives a pitch of 333 µm, so the grid covers 999 µm. A pitch that rounds to
  // zero is refused next.
  YWidth = std::nearbyint((YEnd - YStart) / FSteps2 * 1e6) * 1e-6;
  if (XWidth <= 0 || YWidth <= 0) return srError;
  const TScanRange range = FScanner->GetScanRange();
  TScanParameter& scan = FScanner->ScanParameter();
  scan.FastLength = static_cast<float>(std::min(XWidth, RangeWidth(range.X)));
  scan.SlowLength = static_cast<float>(std::min(YWidth, RangeWidth(range.Y)));
  // Each tile is scanned from this offset to the stage position: a field centred on it, as far
  // as the scanner reaches.
  scan.StartPoint.x = static_cast<float>(std::max(-XWidth / 2, range.X.MinV));
  scan.StartPoint.y = static_cast<float>(std::max(-YWidth / 2, range.Y.MinV));
  // From here on stage positions: where the stage stands when a tile's field begins at the
  // wanted sample coordinate.
  XStart -= scan.StartPoint.x;
  YStart -= scan.StartPoint.y;
  // For a rectangle from 0 to 1000 µm in 4 steps the pitch is 250 µm. If the scanner reaches -125
  // µm, the start becomes 125 µm, the tiles stand at 125, 375, 625 and 875 µm, and the end is 1125
  // µm.
  XEnd = XStart + FSteps1 * XWidth;
  YEnd = YStart + FSteps2 * YWidth;
  const TSeriesResult r = TSeriesMeasurement::FirstMeasurementPoint();
  if (r != srOK) return r;
  FCurrentMeas1 = 0;
  FCurrentMeas2 = 0;
  XPos = XStart;
  YPos = YStart;
  return MoveToTile("first");
}

TSeriesResult TTileScanSeries::NextMeasurementPoint() {
  if (!MoreMeasurements()) return srEnd;
  // A break returns before the counters advance, so they still name the current tile.
  if (TSeriesMeasurement::NextMeasurementPoint() == srBreak) return srBreak;
  Advance();
  // Computed from the counters rather than by adding to the last position, so rounding errors do
  // not build up along the grid.
  XPos = XStart + FCurrentMeas1 * XWidth;
  YPos = YStart + FCurrentMeas2 * YWidth;
  return MoveToTile("next");
}

void TTileScanSeries::AddTags(TMeasurement& AMeas) {
  AddRectangleTags(AMeas, "ImgSamplePosX", "ImgSamplePosY", XStart, XEnd, YStart, YEnd);
}

// ---- tiles of the scan field ----

void TSmallTileScanSeries::PlaceField(double X, double Y) {
  const TScanRange range = FScanner->GetScanRange();
  TScanParameter& scan = FScanner->ScanParameter();
  scan.StartPoint.x = static_cast<float>(std::max(X, range.X.MinV));
  scan.StartPoint.y = static_cast<float>(std::max(Y, range.Y.MinV));
  scan.FastLength = static_cast<float>(std::min(XWidth, RangeWidth(range.X)));
  scan.SlowLength = static_cast<float>(std::min(YWidth, RangeWidth(range.Y)));
}

TSeriesResult TSmallTileScanSeries::FirstMeasurementPoint() {
  if (FSteps1 <= 1 || FSteps2 <= 1 || !FScanner) return srError;
  // No rounding to whole micrometres here, since no stage has to follow: 1000 µm in 3 steps stays
  // at 333.33 µm.
  XWidth = (XEnd - XStart) / FSteps1;
  YWidth = (YEnd - YStart) / FSteps2;
  // Also refuses a rectangle whose end does not lie beyond its start.
  if (XWidth <= 0 || YWidth <= 0) return srError;
  const TScanRange range = FScanner->GetScanRange();
  TScanParameter& scan = FScanner->ScanParameter();
  scan.FastLength = static_cast<float>(std::min(XWidth, RangeWidth(range.X)));
  scan.SlowLength = static_cast<float>(std::min(YWidth, RangeWidth(range.Y)));
  XEnd = XStart + FSteps1 * XWidth;
  YEnd = YStart + FSteps2 * YWidth;
  const TSeriesResult r = TSeriesMeasurement::FirstMeasurementPoint();
  if (r != srOK) return r;
  FCurrentMeas1 = 0;
  FCurrentMeas2 = 0;
  // XStart stays the wanted coordinate; only the scan parameters receive the value limited to the
  // scanner's range.
  PlaceField(XStart, YStart);
  LogPosition("first", XStart, YStart);
  return srOK;
}

TSeriesResult TSmallTileScanSeries::NextMeasurementPoint() {
  if (!MoreMeasurements()) return srEnd;
  if (TSeriesMeasurement::NextMeasurementPoint() == srBreak) return srBreak;
  Advance();
  const double x = XStart + FCurrentMeas1 * XWidth;
  const double y = YStart + FCurrentMeas2 * YWidth;
  PlaceField(x, y);
  // The field has already been placed at this point; a stop only keeps the tile from being
  // reported as ready.
  if (FStopped) return srBreak;
  LogPosition("next", x, y);
  return srOK;
}

void TSmallTileScanSeries::AddTags(TMeasurement& AMeas) {
  AddRectangleTags(AMeas, "ImgHdr_X0", "ImgHdr_Y0", XStart, XEnd, YStart, YEnd);
}

}  // namespace vsk
