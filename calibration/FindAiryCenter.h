#pragma once
// Finds the centre of an Airy ring pattern in a camera picture: the picture binned into a
// matrix, a start from a given point or a clipped intensity centroid, then ten random searches
// at once, each moving a candidate in Gaussian steps and keeping the candidate whose radial
// histogram (the intensity summed over rings around it) spreads most, its structure value.
// One caller at a time; Iterate runs its searches on the program's worker pool and returns
// when all of them have finished.

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

namespace vsk {

class TFindAiryCenter {
 public:
  static constexpr int32_t kSearches = 10;
  // A search draws at most this many candidates for one step before it clamps the last one into
  // the matrix: a start far outside, or a matrix of a single cell, would otherwise never end.
  static constexpr int32_t kMaxRedraws = 100;

  struct TResultSet {
    double FBest = 0;
    double FFoundX = 0, FFoundY = 0;
    std::vector<double> FHisto;
  };

  // Seeds the random generators from the clock.
  TFindAiryCenter();
  // Seeds them with a fixed value: search k then draws from Seed + k, so a search is repeatable.
  void SetSeed(uint64_t Seed) { FSeed = Seed; }

  // Bins the picture (any format; read as 32 bits, the red byte) into cells of Binning × Binning
  // pixels (below 1: 1), dropping an incomplete last block, and scales the matrix to at most 1.
  void SetBitmap(const QImage& Bitmap, int32_t Binning);
  // The search; XInit or YInit negative starts at the clipped centroid. A matrix without cells,
  // without light or without structure leaves every result at the start with structure 0.
  void Iterate(int32_t MaxIter, double XInit, double YInit);
  // The structure value of a centre in image pixels (result set 0's histogram is overwritten).
  double EstimateCenter(double Cx, double Cy);
  // The best centre in image pixels: the middle of its cell.
  double CenterX() const;
  double CenterY() const;
  // A bin of the best result's histogram; 0 outside it.
  double GetHisto(int32_t Channel) const;
  int32_t HistoLength() const;
  // The matrix as grey levels from its smallest (black) to its largest value (white); black
  // throughout for a matrix without structure.
  void MakeBitmap(QImage& Bitmap) const;

  int32_t IntensityThresholdPrc() const { return FIntensityThresholdPrc; }
  void SetIntensityThresholdPrc(int32_t Value) { FIntensityThresholdPrc = Value < 5 ? 5 : Value; }

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t ScanRange() const { return FScanRange; }
  int32_t Binning() const { return FBinning; }
  double Matrix(int32_t Column, int32_t Row) const { return FMatrix[size_t(Column) * FHeight + Row]; }
  const TResultSet& ResultSet(int32_t Idx) const { return FResultSets[size_t(Idx)]; }
  // The structure value of a candidate in matrix coordinates, into the result set's histogram.
  double HistogramCenter(double Cx, double Cy, TResultSet& Set) const;

 private:
  void SetScanRange(int32_t Value);
  const TResultSet& BestResultSet() const;
  bool HasStructure() const;

  std::array<TResultSet, kSearches> FResultSets;
  int32_t FWidth = 0, FHeight = 0;
  // Column-major: cell (column, row) at column × FHeight + row.
  std::vector<double> FMatrix;
  int32_t FScanRange = 0;
  int32_t FBinning = 1;
  int32_t FIntensityThresholdPrc = 5;
  uint64_t FSeed = 0;
};

}  // namespace vsk
