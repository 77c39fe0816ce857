/*
 * Fits the micro-time histogram, splits the fit into one pattern per species and has the filter
 * creator turn the patterns into weights. InitializeInitFit installs an unfitted TInitFLIM around
 * the decay, FindInit replaces it with a fitted one, and CalcFilters then reads that fit. The
 * patterns pass through FFilterPattern, row 0 the background and row i + 1 component i, and the
 * filters keep that order. The creator gets the smoothed or fitted curve as its decay, not the
 * counts themselves.
 */
#include "analysis/FLCSFilterCalculation.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "fitting/InitFLIM.h"

namespace vsk {

namespace {
constexpr const char* kPrefix = "FLCSFilterCalculation: ";
constexpr int32_t kMaxComponents = 3;

std::string ExceptionMessage(const std::exception& e) {
  return std::string(kPrefix) + ExceptionClassName(e) + ": " + e.what();
}
}  // namespace

TFLCSFilterCalculation::TFLCSFilterCalculation() = default;
TFLCSFilterCalculation::~TFLCSFilterCalculation() = default;

void TFLCSFilterCalculation::SetLTFit(const TInitFLIM* Value) {
  FLTFit.reset();
  if (!Value) return;
  // The copy is filled aside and moved in last, so an Assign that throws leaves no fit rather than
  // a half-filled one.
  auto copy = std::make_unique<TInitFLIM>();
  copy->Assign(Value);
  FLTFit = std::move(copy);
}

int32_t TFLCSFilterCalculation::NumPoints() const {
  return FLTFit ? FLTFit->NumPoints() : 0;
}

// Writes the shortest digits that read back the same, whatever the locale: 3.14159e-9 s becomes
// "Lt: 3.142", 2.5e-9 s "Lt: 2.5". A tiny negative lifetime rounds to -0, which the comparison
// with 0 replaces so that no sign is printed.
std::string TFLCSFilterCalculation::LifetimeName(double seconds) {
  const double ns = std::round(seconds * 1e9 * 1000.0) / 1000.0;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, ns == 0 ? 0.0 : ns);
  return "Lt: " + std::string(buf, r.ptr);
}

bool TFLCSFilterCalculation::InitializeInitFit(const std::vector<int64_t>& Histo, double Resolution,
                                               const TFitRange& FittingRange) {
  FLastError.clear();
  try {
    if (!std::isfinite(Resolution) || !(Resolution > 0)) {
      FLastError = "Invalid resolution. Resolution must be positive and finite.";
      return false;
    }
    if (Histo.empty()) {
      FLastError = "Histogram is empty.";
      return false;
    }
    int64_t last = -1;
    for (int64_t i = static_cast<int64_t>(Histo.size()) - 1; i >= 0; --i)
      if (Histo[static_cast<size_t>(i)] > 0) {
        last = i;
        break;
      }
    if (last < 0) {
      FLastError = "Histogram contains no non-zero values.";
      return false;
    }
    // With the last count in bin 4095 the decay keeps bins 0 to 4090; with it in bin 3 the
    // difference is negative and one bin remains.
    const size_t n = static_cast<size_t>(std::max<int64_t>(last + 1 - 5, 1));
    std::vector<float> decay(n), time(n);
    for (size_t i = 0; i < n; ++i) {
      decay[i] = static_cast<float>(Histo[i]);
      time[i] = static_cast<float>(static_cast<double>(i) * Resolution);
    }
    const TInitFLIM fit(kMaxComponents, decay, std::vector<int32_t>(n, 1), time, Resolution, false);
    // FindInit takes its decay from FLTFit, so the unfitted object has to be in place first. The
    // fit held before is gone from here on, even when FindInit fails.
    SetLTFit(&fit);
    const bool ok = FindInit(FittingRange);
    if (!ok && FLastError.empty()) FLastError = "Failed to initialize lifetime fit.";
    return ok;
  } catch (const std::exception& e) {
    FLastError = ExceptionClassName(e) + ": " + e.what();
    return false;
  }
}

bool TFLCSFilterCalculation::FindInit(const TFitRange& FittingRange) {
  FLastError.clear();
  try {
    if (!FLTFit) {
      FLastError = std::string(kPrefix) + "Lifetime fit is not assigned.";
      return false;
    }
    if (NumPoints() <= 0) {
      FLastError = std::string(kPrefix) + "Lifetime fit contains no data points.";
      return false;
    }
    const double res = FLTFit->Resolution();
    if (!std::isfinite(res) || !(res > 0)) {
      FLastError = std::string(kPrefix) + "Invalid lifetime fit resolution.";
      return false;
    }
    // The new fit is estimated aside and installed only once IsCalculated confirms it. The range
    // becomes the mask before EstimateInit runs.
    TInitFLIM fit(kMaxComponents, FLTFit->Decays()[0], FLTFit->Binning(), FLTFit->TimeAxis(), res, false);
    fit.CalcMaskfromRange(FittingRange);
    fit.EstimateInit();
    if (!fit.IsCalculated()) {
      FLastError = std::string(kPrefix) + "Initial lifetime fit calculation failed.";
      return false;
    }
    SetLTFit(&fit);
    return true;
  } catch (const std::exception& e) {
    FLastError = ExceptionMessage(e);
    return false;
  }
}

std::vector<double> TFLCSFilterCalculation::CreateConstantFilter() const {
  const int32_t n = FLTFit ? NumPoints() : 32768;
  return std::vector<double>(static_cast<size_t>(std::max(n, 0)), 1.0);
}

bool TFLCSFilterCalculation::CalcFilters(int32_t NumExp) {
  FLastError.clear();
  if (!FLTFit || NumExp < 0) return true;
  if (NumExp > kMaxComponents) {
    FLastError = std::string(kPrefix) + "Invalid number of exponential components.";
    return false;
  }
  const int32_t np = NumPoints();
  if (np <= 0) {
    FLastError = std::string(kPrefix) + "Lifetime fit contains no data points.";
    return false;
  }
  try {
    // Both Create methods write into these rows and need them sized already: NumExp + 1 rows, so 2
    // components give 3. Up to here the patterns and filters of an earlier call are untouched;
    // afterwards they are lost even when this call fails.
    FFilterPattern.assign(static_cast<size_t>(NumExp) + 1, std::vector<double>(static_cast<size_t>(np), 0.0));
    std::vector<double> fit(static_cast<size_t>(np), 0.0);
    FFLCSFiltercreator.Clear();
    bool ok = false;
    if (NumExp == 1) {
      if (!CreateHeuristicBackgroundFilter(fit)) {
        if (FLastError.empty())
          FLastError = std::string(kPrefix) + "Heuristic background filter calculation failed.";
        return false;
      }
      // SetDecay empties the creator, so the patterns can only follow it.
      FFLCSFiltercreator.SetDecay(fit);
      FFLCSFiltercreator.AddPattern(FFilterPattern[0], "Background");
      FFLCSFiltercreator.AddPattern(FFilterPattern[1], "Background Correction");
      ok = FFLCSFiltercreator.Calculate();
    } else {
      int32_t modelIdx = -1;
      if (!CreateLifetimeFitFilters(NumExp, fit, modelIdx)) {
        FLastError = std::string(kPrefix) + "No suitable lifetime model found.";
        return false;
      }
      TModelDataExp& model = *FLTFit->GetModelData(modelIdx);
      FFLCSFiltercreator.SetDecay(fit);
      FFLCSFiltercreator.AddPattern(FFilterPattern[0], "Background");
      for (int32_t i = 0; i < NumExp; ++i)
        FFLCSFiltercreator.AddPattern(FFilterPattern[static_cast<size_t>(i) + 1],
                                      LifetimeName(model.GetFLifetime(i)));
      ok = FFLCSFiltercreator.Calculate();
    }
    if (!ok) {
      // Filters of a matrix that did not invert are not offered.
      FLastError = std::string(kPrefix) + FFLCSFiltercreator.LastError();
      FFLCSFiltercreator.Clear();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    FFLCSFiltercreator.Clear();
    FLastError = ExceptionMessage(e);
    return false;
  }
}

bool TFLCSFilterCalculation::CreateHeuristicBackgroundFilter(std::vector<double>& Fit) {
  if (!FLTFit) {
    FLastError = std::string(kPrefix) + "Lifetime fit is not assigned.";
    return false;
  }
  const int32_t np = NumPoints();
  if (np <= 0) {
    FLastError = std::string(kPrefix) + "No decay points available.";
    return false;
  }
  const size_t n = static_cast<size_t>(np);
  if (Fit.size() < n) {
    FLastError = std::string(kPrefix) + "Fit array is too small.";
    return false;
  }
  if (FFilterPattern.size() < 2 || FFilterPattern[0].size() < n || FFilterPattern[1].size() < n) {
    FLastError = std::string(kPrefix) + "Filter pattern arrays are invalid.";
    return false;
  }
  // The mean of the last 11 points (fewer in a short decay) is taken as the background, which
  // presumes that the fluorescence has died away by then.
  const std::vector<float>& decay = FLTFit->Decays()[0];
  const size_t tail = std::min<size_t>(11, decay.size());
  double bg = 0;
  for (size_t i = decay.size() - tail; i < decay.size(); ++i) bg += decay[i];
  if (tail > 0) bg /= static_cast<double>(tail);
  // Fit is a three-point moving average, with one neighbour less at either end. At a background of
  // 10 a smoothed 50 gives a corrected 40, and a smoothed 8 gives 0 instead of a negative value.
  for (size_t k = 0; k < n; ++k) {
    const size_t lo = k == 0 ? 0 : k - 1, hi = std::min(k + 1, n - 1);
    double sum = 0;
    for (size_t i = lo; i <= hi; ++i) sum += decay[i];
    Fit[k] = sum / static_cast<double>(hi - lo + 1);
    FFilterPattern[1][k] = Fit[k] - std::min(bg, Fit[k]);
    // Calculate normalises each pattern, so the height of this flat one does not change its
    // filter. The floor of 1 keeps its sum above zero; with a sum of zero Calculate would leave
    // all filters at zero.
    FFilterPattern[0][k] = bg > 1 ? bg : 1.0;
  }
  return true;
}

// Takes the first model with NumExp components. A miss sets no message; CalcFilters supplies one.
bool TFLCSFilterCalculation::CreateLifetimeFitFilters(int32_t NumExp, std::vector<double>& Fit,
                                                      int32_t& ModelIdx) {
  ModelIdx = -1;
  if (!FLTFit) return false;
  for (int32_t i = 0; i < FLTFit->Count(); ++i) {
    TModelDataExp* m = FLTFit->GetModelData(i);
    if (m && m->NumExp() == NumExp) {
      ModelIdx = i;
      break;
    }
  }
  if (ModelIdx < 0) return false;
  TModelDataExp& model = *FLTFit->GetModelData(ModelIdx);
  const auto& fitted = model.DecayFit();
  const auto& rows = model.ExpDecays();
  const float bg = model.GetBkgr();
  const size_t n = std::min(Fit.size(), FFilterPattern.empty() ? 0 : FFilterPattern[0].size());
  for (size_t i = 0; i < n; ++i) {
    Fit[i] = i < fitted.size() ? fitted[i] : 0.0;
    FFilterPattern[0][i] = bg;
    // Row 0 of ExpDecays is passed over: component j is row j times amplitude j - 1. Points the
    // model does not have count as 0.
    for (int32_t j = 1; j <= NumExp && static_cast<size_t>(j) < FFilterPattern.size(); ++j) {
      const bool has = static_cast<size_t>(j) < rows.size() && i < rows[static_cast<size_t>(j)].size();
      FFilterPattern[static_cast<size_t>(j)][i] =
          has ? static_cast<double>(rows[static_cast<size_t>(j)][i]) * model.GetFAmplitude(j - 1) : 0.0;
    }
  }
  return true;
}

}  // namespace vsk
