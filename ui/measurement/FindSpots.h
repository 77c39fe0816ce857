#pragma once
// The spot finder: diffraction-limited spots (single molecules) of an intensity image, as pixel
// positions on which the single-molecule types place one point measurement each. One object per
// search: the candidate list and a raised lower count limit stay in the object.

#include <cstdint>
#include <string>
#include <vector>

#include "data/VMRPixelatedValue.h"
#include "ui/image/ImageLayer.h"

namespace vsk {

using TDoubleMatrix = std::vector<std::vector<double>>;

// One candidate spot of a search.
struct TFoundMol {
  int32_t X = 0;
  int32_t Y = 0;
  bool isValid = true;
  double FilterValueFRETEff = 0;
  double FilterValueStoi = 0;
};

// An optional filter image with its accepted range.
struct TFilterValue {
  TDoubleMatrix Values;
  double Min = 0;
  double Max = 1;
};

class TFindSpots {
 public:
  TFindSpots();

  void SetIntensityFilterCounts(int32_t IntensityMaxCounts, int32_t IntensityMinCounts);
  // Fractions (the settings' whole percent divided by 100).
  void SetIntensityFilterPercent(double IntensityMaxPercent, double IntensityMinPercent);
  bool SetFRETFilter(const TDoubleImage& FRETFilterValues, double FRETMaxFilter, double FRETMinFilter);
  bool SetSTOIFilter(const TDoubleImage& StOIFilterValues, double STOIMaxFilter, double STOIMinFilter);
  void SetMinDiameter(bool CalcMinDiameter, double MinDiameter);
  void SetMinDistance(bool CalcMinDistance, double MinDistance);

  // True when at least one spot was accepted; the image is the caller's and stays as it is.
  bool FindSpots(const TInt64Image& AImage);

  int32_t GetNumSpots() const { return static_cast<int32_t>(FMolPointsList.size()); }
  int32_t NumSpots() const { return GetNumSpots(); }
  TDoublePoint GetSpot(int32_t Idx) const;
  TDoublePoint Spot(int32_t Idx) const { return GetSpot(Idx); }
  double MinDistance() const { return FMinDistance; }
  double MinDiameter() const { return FMinDiameter; }
  const std::string& LastError() const { return FLastError; }
  const std::vector<TFoundMol>& MolList() const { return FMolList; }
  int32_t IntensityMinCounts() const { return FIntensityMinCounts; }

  // The binomial approximation of a Gaussian of size 2r + 1 with the centre value 1, row-major.
  static std::vector<double> CreateGaussiankernel(int32_t r);
  // One pass of the 3 × 3 smoothing, edges repeated; Image is [x * Ny + y].
  static void GaussFilter(std::vector<double>& Image, int32_t Nx, int32_t Ny);
  // The diameter from the resolutions along both axes (pixels) of an Nx × Ny image.
  static double CombineAxisResolutions(double rx, double ry, int32_t Nx, int32_t Ny);

 private:
  bool CalculateMinDiameter(const TInt64Image& AImage);
  void ExtractSpots(const TInt64Image& AImage, int32_t r);
  void FilterSpots(int32_t r);

  TFilterValue FFRETFilterData;
  TFilterValue FStoiFilterData;
  bool FCalcMinDistance = true;
  double FMinDistance = 0;
  bool FCalcMinDiameter = true;
  double FMinDiameter = 0;
  double FIntensityMaxFraction = 0;
  double FIntensityMinfraction = 0;
  int32_t FIntensityMinCounts = 0;
  int32_t FIntensityMaxCounts = 0;
  std::string FLastError;
  std::vector<TDoublePoint> FMolPointsList;
  std::vector<TFoundMol> FMolList;
  int32_t FNx = 0;
  int32_t FNy = 0;
};

}  // namespace vsk
