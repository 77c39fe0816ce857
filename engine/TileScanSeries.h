#pragma once
// Tile scans: a rectangle of the sample imaged as a grid of image measurements, one per tile,
// row by row, every row in the same direction, tiles placed at a pitch of exactly the tile size.
// TTileScanSeries serves a rectangle larger than the scanner's range: it moves the sample stage
// (the device "SampleStage" of the device-control library) from tile to tile and scans every
// tile with the same field. TSmallTileScanSeries serves a rectangle inside the scanner's range:
// the stage stays, the scan field moves. Both are driven as every series
// (engine/SeriesMeasurement.h); their raw files end in "Tile_" column "_" row, counted from 1.
//
// Positions are in metres; the header tags give the rectangle in micrometres.

#include <cstdint>
#include <string>

#include "engine/SeriesMeasurement.h"

namespace vsk {

class TTwoDimensionalSeries : public TSeriesMeasurement {
 public:
  bool GetMoreMeasurements() const override;
  int32_t GetNumberOfMeasurements() const override { return FSteps1 * FSteps2; }
  // Row-major tile number, from 0.
  int32_t GetCurrentMeasurement() const override { return FCurrentMeas2 * FSteps1 + FCurrentMeas1; }
  std::string GetRawFileName() const override;

  int32_t XSteps() const { return FSteps1; }
  void SetXSteps(int32_t Value) { FSteps1 = Value; }
  int32_t YSteps() const { return FSteps2; }
  void SetYSteps(int32_t Value) { FSteps2 = Value; }
  int32_t CurrentColumn() const { return FCurrentMeas1; }
  int32_t CurrentRow() const { return FCurrentMeas2; }

 protected:
  // The word before the column and row in the raw file names.
  virtual std::string FileWord() const { return "Series_"; }
  // The next column, or the first column of the next row.
  void Advance();
  // "Ready for ... series measurement i/N at Position = x;y".
  void LogPosition(const char* Which, double X, double Y) const;
  void AddRectangleTags(TMeasurement& AMeas, const char* IdentX, const char* IdentY, double X0, double X1,
                        double Y0, double Y1);

  int32_t FCurrentMeas1 = 0;
  int32_t FCurrentMeas2 = 0;
  int32_t FSteps1 = 0;
  int32_t FSteps2 = 0;
};

// Moves the sample stage from tile to tile.
class TTileScanSeries : public TTwoDimensionalSeries {
 public:
  TSeriesResult FirstMeasurementPoint() override;
  TSeriesResult NextMeasurementPoint() override;
  void AddTags(TMeasurement& AMeas) override;
  // Moves the sample stage to (X, Y) metres in whole micrometres and waits until it is there
  // (or the series is interrupted); false when the device-control library refuses a command.
  bool SetScanner(double X, double Y);

  // The device and fields of the stage.
  static constexpr const char* kStageDevice = "SampleStage";
  static constexpr const char* kStageFieldX = "Position_X";
  static constexpr const char* kStageFieldY = "Position_Y";

  double XWidth = 0;
  double YWidth = 0;
  double XPos = 0;
  double YPos = 0;
  // The rectangle; after the first point in stage positions of the first tile and one past the
  // last.
  double XStart = 0;
  double XEnd = 0;
  double YStart = 0;
  double YEnd = 0;

 protected:
  std::string FileWord() const override { return "Tile_"; }

 private:
  TSeriesResult MoveToTile(const char* Which);
};

// Moves the scan field from tile to tile inside the scanner's range.
class TSmallTileScanSeries : public TTwoDimensionalSeries {
 public:
  TSeriesResult FirstMeasurementPoint() override;
  TSeriesResult NextMeasurementPoint() override;
  void AddTags(TMeasurement& AMeas) override;

  double XWidth = 0;
  double YWidth = 0;
  double XStart = 0;
  double XEnd = 0;
  double YStart = 0;
  double YEnd = 0;

 protected:
  std::string FileWord() const override { return "Tile_"; }

 private:
  // Places the scan field at (X, Y) with the tile's size, within the scanner's range.
  void PlaceField(double X, double Y);
};

}  // namespace vsk
