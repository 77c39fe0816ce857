#pragma once
// The ideal geometry of the 23-element detector array (a hexagonal grid, stretched, rotated and
// shifted) fitted to measured reassignment vectors, so that every pixel, also one with too few
// photons, gets a consistent vector. Vectors are in image pixels.

#include <array>
#include <cstdint>
#include <string>

#include "ui/image/deconv/ImageGPUConv.h"

namespace vsk {

inline constexpr int32_t kRAPixelCount = 23;
inline constexpr int32_t kRAFitParamCount = 5;

// Grid position of each pixel in units of the pixel pitch, index = pixel number - 1.
struct TRAGridPos {
  double gx, gy;
};
extern const std::array<TRAGridPos, kRAPixelCount> RAGridPositions;
// Merit weight per pixel; the corner entries are never used.
extern const std::array<double, kRAPixelCount> RAMeritWeights;
// The four corners, left out of the merit and of the plausibility check.
inline constexpr std::array<int32_t, 4> RACornerIndices{0, 4, 18, 22};
bool IsRACorner(int32_t index);

struct TISMFitParam {
  std::string Name;
  std::string ParameterUnit;
  double FittedValue = 0;
  double InitValue = 0;
  double LowerLimit = 0;
  double UpperLimit = 0;
  bool IsLinear = false;
};

class TRAVecFit {
 public:
  TRAVecFit();

  void SetRHS(int32_t index, TDoublePoint value);
  TDoublePoint GetRHS(int32_t index) const;
  void SetUseChan(int32_t index, bool used);
  bool GetUsedChan(int32_t index) const;
  TDoublePoint GetFitCurve(int32_t index) const;
  // Parameters 0 to 4: "stretchX", "stretchY", "Rotangle", "OffsetX", "OffsetY"; an empty record
  // outside that range.
  TISMFitParam GetFitParam(int32_t index) const;

  // Fits the grid to the used pixels with a fresh fitter; without a used pixel besides the
  // corners nothing changes. Afterwards the parameters hold the fitted values and the model
  // vectors match them.
  void FitVec();

  // The model vector of a pixel at the current parameters.
  TDoublePoint ModelEquation(int32_t index) const;

 private:
  void CalcFittedCurve();
  double GetResids(double* values, int64_t high);
  void Limits();

  std::array<TISMFitParam, kRAFitParamCount> FFitParams;
  std::array<TDoublePoint, kRAPixelCount> FFittedCurve{};
  std::array<bool, kRAPixelCount> FChannelisUsed{};
  std::array<TDoublePoint, kRAPixelCount> FRHS{};
};

}  // namespace vsk
