#pragma once
// A histogrammer: a named set of X and Y parameters, each with its bins and marginal
// distribution, and the two-dimensional correlogram of every X with every Y parameter. The
// image frames keep one for their lifetime histogram; the analyses that fill it come later.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

// One parameter of a histogrammer, binned evenly over [FParFrom, FParTo].
class THistogramParameter {
 public:
  int32_t GetNumBins() const { return static_cast<int32_t>(FMargDistr.size()); }
  // Sets the number of bins; new bins count 0.
  void SetNumBins(int32_t value);
  // The value at the centre of bin b.
  double BinToValue(int32_t b) const;
  // The marginal distribution of bin b; 0 outside the bins.
  double GetMargDistr(int32_t b) const;
  void SetMargDistr(int32_t b, double value);

  std::string FName;
  std::string FParUnit;
  int32_t FParIdx = 0;
  int32_t FColor = 0;
  double FParFrom = 0;
  double FParTo = 0;

 private:
  std::vector<double> FMargDistr;
};

// The counts of an X against a Y parameter.
class TCorrelogram {
 public:
  TCorrelogram(int32_t numX, int32_t numY);
  // The count of bin (x, y); 0 outside the bins.
  double GetBins(int32_t x, int32_t y) const;
  void SetBins(int32_t x, int32_t y, double value);

  const int32_t FNumX;
  const int32_t FNumY;

 private:
  std::vector<double> FBins;  // x-major
};

class THistogrammer {
 public:
  explicit THistogrammer(std::string name) : FName(std::move(name)) {}

  int32_t GetNumX() const { return static_cast<int32_t>(FXPars.size()); }
  int32_t GetNumY() const { return static_cast<int32_t>(FYPars.size()); }
  // Null outside the lists.
  THistogramParameter* GetXPar(int32_t i) const;
  THistogramParameter* GetYPar(int32_t j) const;
  // The correlogram of X parameter i and Y parameter j, sized by their bins when the parameters
  // were added; null outside the lists.
  TCorrelogram* GetCorr(int32_t i, int32_t j) const;

  // Appends a parameter (with `bins` bins) and the correlograms it takes part in.
  THistogramParameter* AddXPar(int32_t bins);
  THistogramParameter* AddYPar(int32_t bins);

  std::string FName;
  double FSmoothingInChannels = 0;

 private:
  std::vector<std::unique_ptr<THistogramParameter>> FXPars;
  std::vector<std::unique_ptr<THistogramParameter>> FYPars;
  std::vector<std::vector<std::unique_ptr<TCorrelogram>>> FCorr;  // [x][y]
};

}  // namespace vsk
