#pragma once
// The values of the layers under the mouse in the image viewer: one entry per layer, with its
// name and unit, its order of magnitude and the value at the pixel, for the owner's read-out.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class TImageLayer;

class TImgParameterList {
 public:
  int32_t NumParameters() const { return FNumParameters; }
  // Keeps the first entries; a negative count means 0.
  void SetNumParameters(int32_t n);
  // The layer's value at (X, Y); nothing for a pixel outside the layer or a layer already listed.
  void Add(const TImageLayer* ALayer, int32_t X, int32_t Y);
  // std::out_of_range outside the entries.
  double GetValues(int32_t i) const { return FValues.at(Index(i)); }
  double GetOOM(int32_t i) const { return FOOM.at(Index(i)); }
  const std::string& GetNamesUnits(int32_t i) const { return FNamesUnits.at(Index(i)); }
  const TImageLayer* GetLayer(int32_t i) const { return FLayer.at(Index(i)); }
  // The value in units of its order of magnitude, with two decimals.
  std::string GetValueDisplay(int32_t i) const;

 private:
  static size_t Index(int32_t i) { return i < 0 ? SIZE_MAX : static_cast<size_t>(i); }
  int32_t FNumParameters = 0;
  std::vector<double> FValues;
  std::vector<double> FOOM;
  std::vector<std::string> FNamesUnits;
  std::vector<const TImageLayer*> FLayer;  // not owned
};

}  // namespace vsk
