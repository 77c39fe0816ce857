#pragma once
// Turns the micro-time histogram of one correlation channel set into FLCS filters: a lifetime fit
// of the histogram on the OpenCL device gives the species patterns (background plus two or three
// exponential components), or a heuristic background estimate gives background and corrected
// decay, and the filter creator computes one filter per pattern. Failures leave a message in
// LastError; nothing raises.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/FLCSFilterCreator.h"
#include "data/FitRange.h"

namespace vsk {

class TInitFLIM;

class TFLCSFilterCalculation {
 public:
  TFLCSFilterCalculation();
  ~TFLCSFilterCalculation();

  // Keeps a copy of Value (none when null); the caller keeps its own object.
  void SetLTFit(const TInitFLIM* Value);
  TInitFLIM* LTFit() const { return FLTFit.get(); }
  TFLCSFilterCreator& FLCSFilter() { return FFLCSFiltercreator; }
  const TFLCSFilterCreator& FLCSFilter() const { return FFLCSFiltercreator; }
  const TMatrix& FilterPattern() const { return FFilterPattern; }
  const std::string& LastError() const { return FLastError; }

  // Builds a decay from the counts per bin (the five bins before the end of the non-zero range
  // dropped) and fits it within the range.
  bool InitializeInitFit(const std::vector<int64_t>& Histo, double Resolution, const TFitRange& FittingRange);
  // Refits the current fit's decay within the range; the previous fit stays on failure.
  bool FindInit(const TFitRange& FittingRange);
  // Patterns and filters for NumExp components: 1 the heuristic background separation, 0, 2 and
  // 3 the lifetime fit's model of that many components. Below 0, or without a fit, nothing
  // changes (true).
  bool CalcFilters(int32_t NumExp);
  // Ones as long as the fit's decay, 32,768 of them without a fit.
  std::vector<double> CreateConstantFilter() const;
  bool CreateHeuristicBackgroundFilter(std::vector<double>& Fit);
  bool CreateLifetimeFitFilters(int32_t NumExp, std::vector<double>& Fit, int32_t& ModelIdx);

  // The name of a lifetime filter: "Lt: " and the lifetime in ns rounded to 3 decimals.
  static std::string LifetimeName(double seconds);

 private:
  int32_t NumPoints() const;

  std::unique_ptr<TInitFLIM> FLTFit;
  TFLCSFilterCreator FFLCSFiltercreator;
  TMatrix FFilterPattern;
  std::string FLastError;
};

}  // namespace vsk
