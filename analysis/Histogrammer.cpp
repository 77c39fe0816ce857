/*
 * Stores the parameters, their marginal distributions and a grid of correlograms, one for each X
 * and Y pair. Adding a parameter on either axis extends the grid at once, so the accessors can
 * index it by the two list positions. Reads outside the bins give 0 and writes there are dropped.
 */
#include "analysis/Histogrammer.h"

#include <algorithm>

namespace vsk {

// Surviving bins keep their counts and a negative number leaves none. Correlograms already created
// keep their size.
void THistogramParameter::SetNumBins(int32_t value) {
  FMargDistr.resize(static_cast<size_t>(std::max(value, 0)));
}

// With 100 bins over 0 to 10, bin 0 gives 0.05 and bin 99 gives 9.95. Without bins the range
// counts as one bin, which avoids a division by zero; b itself is not checked.
double THistogramParameter::BinToValue(int32_t b) const {
  const int32_t bins = std::max(GetNumBins(), 1);
  return FParFrom + (b + 0.5) * (FParTo - FParFrom) / bins;
}

double THistogramParameter::GetMargDistr(int32_t b) const {
  return b >= 0 && b < GetNumBins() ? FMargDistr[static_cast<size_t>(b)] : 0.0;
}

void THistogramParameter::SetMargDistr(int32_t b, double value) {
  if (b >= 0 && b < GetNumBins()) FMargDistr[static_cast<size_t>(b)] = value;
}

TCorrelogram::TCorrelogram(int32_t numX, int32_t numY)
    : FNumX(std::max(numX, 0)), FNumY(std::max(numY, 0)), FBins(static_cast<size_t>(FNumX) * FNumY, 0.0) {}

double TCorrelogram::GetBins(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= FNumX || y >= FNumY) return 0;
  // One x column is contiguous: with FNumY = 4, bin (2, 1) sits at 2 * 4 + 1 = 9.
  return FBins[static_cast<size_t>(x) * FNumY + y];
}

void TCorrelogram::SetBins(int32_t x, int32_t y, double value) {
  if (x >= 0 && y >= 0 && x < FNumX && y < FNumY) FBins[static_cast<size_t>(x) * FNumY + y] = value;
}

THistogramParameter* THistogrammer::GetXPar(int32_t i) const {
  return i >= 0 && i < GetNumX() ? FXPars[static_cast<size_t>(i)].get() : nullptr;
}

THistogramParameter* THistogrammer::GetYPar(int32_t j) const {
  return j >= 0 && j < GetNumY() ? FYPars[static_cast<size_t>(j)].get() : nullptr;
}

TCorrelogram* THistogrammer::GetCorr(int32_t i, int32_t j) const {
  if (i < 0 || j < 0 || i >= GetNumX() || j >= GetNumY()) return nullptr;
  return FCorr[static_cast<size_t>(i)][static_cast<size_t>(j)].get();
}

THistogramParameter* THistogrammer::AddXPar(int32_t bins) {
  auto& par = FXPars.emplace_back(std::make_unique<THistogramParameter>());
  par->SetNumBins(bins);
  // The row is added even when there are no Y parameters yet, because AddYPar expects one row for
  // each X parameter.
  auto& row = FCorr.emplace_back();
  for (const auto& y : FYPars)
    row.push_back(std::make_unique<TCorrelogram>(par->GetNumBins(), y->GetNumBins()));
  return par.get();
}

THistogramParameter* THistogrammer::AddYPar(int32_t bins) {
  auto& par = FYPars.emplace_back(std::make_unique<THistogramParameter>());
  par->SetNumBins(bins);
  for (size_t i = 0; i < FXPars.size(); ++i)
    FCorr[i].push_back(std::make_unique<TCorrelogram>(FXPars[i]->GetNumBins(), par->GetNumBins()));
  // The pointer stays valid as the lists grow, since they hold the parameters through unique_ptr.
  return par.get();
}

}  // namespace vsk
