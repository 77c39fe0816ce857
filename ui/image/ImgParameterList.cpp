/*
 * Keeps parallel arrays in step by resizing them together, so one index finds a layer's value,
 * scale, label and pointer; adding fills the new last slot.
 */
#include "ui/image/ImgParameterList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/image/ImageLayer.h"

namespace vsk {

void TImgParameterList::SetNumParameters(int32_t n) {
  FNumParameters = std::max(0, n);
  const auto len = static_cast<size_t>(FNumParameters);
  FValues.resize(len);
  FOOM.resize(len, 1);
  FNamesUnits.resize(len);
  FLayer.resize(len, nullptr);
}

void TImgParameterList::Add(const TImageLayer* ALayer, int32_t X, int32_t Y) {
  if (!ALayer || X < 0 || X >= ALayer->Width() || Y < 0 || Y >= ALayer->Height()) return;
  if (std::find(FLayer.begin(), FLayer.end(), ALayer) != FLayer.end()) return;
  const auto& data = ALayer->Data();
  // The data is indexed column first, and its real extent is checked apart from Width and Height.
  if (static_cast<size_t>(X) >= data.size() || static_cast<size_t>(Y) >= data[static_cast<size_t>(X)].size())
    return;
  // Grows only after every check has passed, so a rejected layer leaves no blank entry.
  SetNumParameters(FNumParameters + 1);
  const auto i = static_cast<size_t>(FNumParameters - 1);
  FNamesUnits[i] = ALayer->Name() + "[" + ALayer->DataUnit() + "]";
  FOOM[i] = ALayer->GetOoM();
  FValues[i] = data[static_cast<size_t>(X)][static_cast<size_t>(Y)];
  FLayer[i] = ALayer;
}

std::string TImgParameterList::GetValueDisplay(int32_t i) const {
  double oom = GetOOM(i);
  // A zero or non-finite scale shows the raw value; otherwise 2500 at 1000 gives "2.50".
  if (oom == 0 || !std::isfinite(oom)) oom = 1;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", GetValues(i) / oom);
  return text;
}

}  // namespace vsk
