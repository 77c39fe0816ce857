#include "fitting/MLFitter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "fitting/FitRandom.h"

namespace vsk {
namespace {

// e^2: the distance to a lower bound shrinks or grows at most by this factor per step.
constexpr double kMaxInternalStep = 2;
// How much more than the limit of the relative change of χ² the gradient at a step's start may
// promise (its squared cosine with the residuals, per variable) when the step gained less.
constexpr double kPromiseOverLimit = 10;

bool Contains(const std::vector<int32_t>& sets, int32_t d) {
  return std::find(sets.begin(), sets.end(), d) != sets.end();
}

}  // namespace

TMLFitter::TMLFitter() {
  SetDim(0, 0, 0, 1);
}

void TMLFitter::SetDim(int32_t numDataPoints, int32_t totalNumParameters, int32_t localNumParameters,
                       int32_t numDataSets) {
  FNumDatPts = std::max(numDataPoints, 0);
  FNumPar = std::max(totalNumParameters, 0);
  FNumRows = std::max(localNumParameters, 1);
  const auto n = static_cast<size_t>(FNumDatPts);
  const auto p = static_cast<size_t>(FNumPar);
  FParDat.assign(p, TParDat{});
  FParDat.shrink_to_fit();
  for (TParDat& d : FParDat) d.DataSetIndices = {0};
  FGradResids.assign((static_cast<size_t>(FNumRows) + 1) * n, 0.0);
  FCoeff.assign(p * p, 0.0);
  FSvCoeff.assign(p * p, 0.0);
  FSvInhom.assign(p, 0.0);
  FParCoeff.assign(p, 0.0);
  FRhs.assign(p, 0.0);
  FIdx.assign(p, 0);
  FIdy.assign(p, 0);
  FResids.assign(n, 0.0);
  FMeasCurve.assign(n, 0.0);
  FOldResids.assign(n, 0.0);
  FScratch.assign(n, 0.0);
  FHessWeight.assign(n, 0.0);
  FGradWeight.assign(n, 0.0);
  FBootstrap.assign(n, 1);
  FNumLinear = 0;
  FLinear.clear();
  if (numDataSets > 1) {
    FNumDataSets = numDataSets;
    FDataSets.assign(static_cast<size_t>(numDataSets), TDataSet{0, -1});
    FDataSets.back().DataUpper = FNumDatPts - 1;
  } else {
    FNumDataSets = 1;
    FDataSets.assign(1, TDataSet{0, FNumDatPts - 1});
  }
}

void TMLFitter::SetDataSet(int32_t dataSetIndex, int32_t dataStart) {
  if (dataSetIndex < 0 || dataSetIndex >= FNumDataSets) return;
  FDataSets[static_cast<size_t>(dataSetIndex)].DataLower = dataStart;
  if (dataSetIndex > 0) FDataSets[static_cast<size_t>(dataSetIndex) - 1].DataUpper = dataStart - 1;
  FDataSets.back().DataUpper = FNumDatPts - 1;
}

void TMLFitter::SetParam(const std::string& parName, int32_t paramIndex, double* valAddr,
                         double orderOfMagnitude, bool isLinear, const std::vector<int32_t>& dataSetIndices,
                         int32_t modelIndex) {
  if (paramIndex < 0 || paramIndex >= FNumPar) return;
  TParDat& d = FParDat[static_cast<size_t>(paramIndex)];
  d.ParName = parName;
  d.ValAddr = valAddr;
  d.OrderOfMagnitude = orderOfMagnitude > 0 ? orderOfMagnitude : 1.0;
  d.IsLinPar = isLinear;
  d.DataSetIndices.clear();
  for (int32_t s : dataSetIndices)
    if (s >= 0 && s < FNumDataSets && !Contains(d.DataSetIndices, s)) d.DataSetIndices.push_back(s);
  if (d.DataSetIndices.empty()) d.DataSetIndices.push_back(0);
  // A row outside the derivative matrix would overwrite another parameter's derivatives.
  d.ModelIndex = std::clamp(modelIndex, 0, FNumRows - 1);
}

void TMLFitter::SetParamBounds(int32_t paramIndex, double lower, double upper) {
  if (paramIndex < 0 || paramIndex >= FNumPar || std::isnan(lower) || std::isnan(upper) || !(lower < upper))
    return;
  TParDat& d = FParDat[static_cast<size_t>(paramIndex)];
  d.Lower = lower;
  d.Upper = upper;
}

double TMLFitter::MillisecondsSince(std::chrono::steady_clock::time_point start) const {
  return std::chrono::duration<double, std::milli>(FClock() - start).count();
}

// --- bounded parameters -------------------------------------------------------------------------
//
// Between two bounds the value is the logistic function of the variable, above a lower (below an
// upper) bound the bound plus (minus) its exponential: every finite variable lies strictly inside,
// and a step of the variable moves the value by its distance to the bound, never onto it.

double TMLFitter::FromInternal(const TParDat& d, double u) {
  const bool lower = d.Lower > -HUGE_VAL, upper = d.Upper < HUGE_VAL;
  u = std::clamp(u, -700.0, 700.0);
  double v;
  if (lower && upper) {
    v = d.Lower + (d.Upper - d.Lower) / (1 + std::exp(-u));
  } else {
    const double e = std::exp(u);
    v = lower ? d.Lower + e : d.Upper - e;
  }
  // Where the distance to a bound falls below the value's precision, the value stays one step
  // of that precision inside.
  if (!(v > d.Lower)) v = std::nextafter(d.Lower, HUGE_VAL);
  if (!(v < d.Upper)) v = std::nextafter(d.Upper, -HUGE_VAL);
  return v;
}

double TMLFitter::ToInternal(const TParDat& d, double v) {
  const bool lower = d.Lower > -HUGE_VAL, upper = d.Upper < HUGE_VAL;
  // A value on or beyond a bound starts a thousandth of its scale inside, where it still acts.
  const double inside = 1e-3 * d.OrderOfMagnitude;
  if (lower && upper) {
    double t = (v - d.Lower) / (d.Upper - d.Lower);
    const double least = std::min(inside / (d.Upper - d.Lower), 0.5);
    t = std::isnan(t) ? 0.5 : std::clamp(t, least, 1 - least);
    return std::log(t / (1 - t));
  }
  double gap = lower ? v - d.Lower : d.Upper - v;
  if (!(gap > 0) || std::isnan(gap)) gap = inside;
  return std::log(gap);
}

double TMLFitter::ValueByInternal(const TParDat& d, double v) {
  const bool lower = d.Lower > -HUGE_VAL, upper = d.Upper < HUGE_VAL;
  if (lower && upper) return (v - d.Lower) * (d.Upper - v) / (d.Upper - d.Lower);
  return lower ? v - d.Lower : v - d.Upper;
}

void TMLFitter::SyncInternal() {
  for (TParDat& d : FParDat) {
    if (!d.Bounded()) continue;
    const double v = *d.ValAddr;
    if (v == FromInternal(d, d.Internal)) continue;
    d.Internal = ToInternal(d, v);
    if (!(v > d.Lower && v < d.Upper)) *d.ValAddr = FromInternal(d, d.Internal);
  }
}

void TMLFitter::ApplyLimits() {
  FLimits();
  SyncInternal();
}

void TMLFitter::GetParam(int32_t index, std::string& parName, double*& parValue, double*& oldParValue,
                         double& orderOfMagnitude) {
  if (index < 0 || index >= FNumPar) return;
  TParDat& d = FParDat[static_cast<size_t>(index)];
  parName = d.ParName;
  parValue = d.ValAddr;
  oldParValue = &d.OldPar;
  orderOfMagnitude = d.OrderOfMagnitude;
}

// --- evaluations --------------------------------------------------------------------------------

double TMLFitter::InternalGetResids(std::vector<double>& values, TGetResidsMode mode, int32_t from,
                                    int32_t to, int32_t dataSet) {
  const double r = FGetResids(values.data(), FNumDatPts - 1, mode, dataSet);
  if (!FDoBootstrap) return r;
  from = std::max(from, 0);
  to = std::min(to, FNumDatPts - 1);
  double sum = 0;
  for (int32_t i = from; i <= to; ++i) {
    double& v = values[static_cast<size_t>(i)];
    v *= std::sqrt(static_cast<double>(FBootstrap[static_cast<size_t>(i)]));
    sum += v * v;
  }
  const int32_t dof = FNumDatPts - FNumPar;
  return dof >= 1 ? sum / dof : sum;
}

void TMLFitter::Evaluate(std::vector<double>& values, TGetResidsMode mode, int32_t dataSet) {
  if (dataSet < 0) {
    InternalGetResids(values, mode, 0, FNumDatPts - 1, -1);
  } else {
    const TDataSet& s = Set(dataSet);
    InternalGetResids(values, mode, s.DataLower, s.DataUpper, dataSet);
  }
}

double TMLFitter::MLEGetResids() {
  FGetResids(FResids.data(), FNumDatPts - 1, grmCalcTheor, -1);
  return NegLogLikelihood(FResids);
}

double TMLFitter::NegLogLikelihood(const std::vector<double>& model) const {
  double sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(FNumDatPts); ++i) {
    const double w = FDoBootstrap ? FBootstrap[i] : 1.0;
    const double m = FMeasCurve[i];
    const double f = model[i];
    if (m < 0.001)
      sum += std::fabs(f * w);
    else if (f > 1e-6)
      sum += (f - m * std::log(f)) * w;
    else
      sum += (1e-6 + 32.23619130191664 * f + 1000 * (f - 1e-6) * (f - 1e-6)) * w;
  }
  return std::isfinite(sum) ? sum : 1e38;
}

// --- derivatives and normal equations ----------------------------------------------------------

void TMLFitter::CalcGrad(bool modelValues, bool modelReady) {
  const size_t n = static_cast<size_t>(FNumDatPts);
  std::fill(FGradResids.begin(),
            FGradResids.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(FNumRows) * n), 0.0);
  // The curve of the unchanged parameters: the residuals of the last accepted point, or the
  // model values for the likelihood stage (evaluated here unless the caller has them).
  std::vector<double>& base = modelValues ? FScratch : FOldResids;
  if (modelValues && !modelReady) FGetResids(FScratch.data(), FNumDatPts - 1, grmCalcTheor, -1);
  if (CalcGradFromClient(modelValues)) return;
  for (TParDat& d : FParDat) {
    const double a = *d.ValAddr;
    double step;
    if (d.Bounded()) {
      // By the fitter's variable: the derivative is that of the value times its distance to the
      // bound, defined however close the value comes.
      step = 1e-3;
      *d.ValAddr = FromInternal(d, d.Internal + step);
      if (*d.ValAddr == a) step = 0;
    } else {
      const double h = std::max(d.OrderOfMagnitude / 1000, std::fabs(0.001 * a));
      *d.ValAddr = a + h;
      step = *d.ValAddr - a;
    }
    double* row = Row(d.ModelIndex);
    for (int32_t s : d.DataSetIndices) {
      if (modelValues)
        FGetResids(FResids.data(), FNumDatPts - 1, grmCalcTheor, s);
      else
        Evaluate(FResids, grmCalcGrad, s);
      const TDataSet& set = Set(s);
      const double inv = step != 0 ? 1 / step : 0.0;
      const int32_t lo = std::max(set.DataLower, 0), hi = std::min(set.DataUpper, FNumDatPts - 1);
      const double* changed = FResids.data();
      const double* unchanged = base.data();
      for (int32_t i = lo; i <= hi; ++i) row[i] = (changed[i] - unchanged[i]) * inv;
      if (hi >= lo) std::copy(base.begin() + lo, base.begin() + hi + 1, FResids.begin() + lo);
    }
    *d.ValAddr = a;
  }
}

bool TMLFitter::CalcGradFromClient(bool modelValues) {
  if (!FGetDerivatives) return false;
  // Every parameter needs a row of its own (the normal equations read it over the parameter's
  // data sets only); parameters of different data sets that share one take their derivatives by
  // differences, set by set.
  FClientRows.resize(FParDat.size());
  for (size_t k = 0; k < FParDat.size(); ++k) {
    FClientRows[k] = Row(FParDat[k].ModelIndex);
    if (std::find(FClientRows.begin(), FClientRows.begin() + static_cast<std::ptrdiff_t>(k),
                  FClientRows[k]) != FClientRows.begin() + static_cast<std::ptrdiff_t>(k))
      return false;
  }
  if (!FGetDerivatives(FClientRows.data(), FNumDatPts - 1, modelValues ? grmCalcTheor : grmCalcGrad))
    return false;
  const size_t n = static_cast<size_t>(FNumDatPts);
  for (size_t k = 0; k < FParDat.size(); ++k) {
    const TParDat& d = FParDat[k];
    double* row = FClientRows[k];
    // A bounded parameter by the fitter's variable: times the value's derivative by it.
    if (d.Bounded()) {
      const double scale = ValueByInternal(d, *d.ValAddr);
      for (size_t i = 0; i < n; ++i) row[i] *= scale;
    }
    // With resampling every residual carries the square root of its point's count.
    if (FDoBootstrap && !modelValues)
      for (size_t i = 0; i < n; ++i) row[i] *= std::sqrt(static_cast<double>(FBootstrap[i]));
  }
  return true;
}

void TMLFitter::BuildNormalEquations(bool likelihood) {
  const size_t p = static_cast<size_t>(FNumPar);
  // Per point: the weight of the matrix and the factor of the gradient. Least squares: 1 and the
  // residual of the last accepted point; likelihood: m/φ²·w and (1 − m/φ)·w with φ = max(f, 1e-6)
  // in single precision.
  const double* hw = nullptr;
  const double* gw = FOldResids.data();
  if (likelihood) {
    for (size_t q = 0; q < static_cast<size_t>(FNumDatPts); ++q) {
      const double w = FDoBootstrap ? FBootstrap[q] : 1.0;
      const double phi = static_cast<float>(std::max(FScratch[q], 1e-6));
      const double mOverPhi = FMeasCurve[q] / phi;
      FHessWeight[q] = mOverPhi / phi * w;
      FGradWeight[q] = (1 - mOverPhi) * w;
    }
    hw = FHessWeight.data();
    gw = FGradWeight.data();
  }
  for (size_t k = 0; k < p; ++k) {
    const TParDat& dk = FParDat[k];
    const double* jk = Row(dk.ModelIndex);
    double g = 0;
    for (int32_t s : dk.DataSetIndices) g += WeightedDot(jk, gw, nullptr, Set(s));
    FSvInhom[k] = g;
    for (size_t l = k; l < p; ++l) {
      const TParDat& dl = FParDat[l];
      const double* jl = Row(dl.ModelIndex);
      double c = 0;
      for (int32_t s : dk.DataSetIndices)
        if (l == k || Contains(dl.DataSetIndices, s)) c += WeightedDot(jk, jl, hw, Set(s));
      FSvCoeff[k * p + l] = c;
      FSvCoeff[l * p + k] = c;
    }
  }
}

double TMLFitter::WeightedDot(const double* a, const double* b, const double* w, const TDataSet& set) const {
  // Four partial sums, so that the additions do not wait for each other; without weights (those
  // of least squares, all 1) one product less per point, the sums the same to the bit.
  const int32_t lo = std::max(set.DataLower, 0), hi = std::min(set.DataUpper, FNumDatPts - 1);
  const auto sum = [&](auto weight) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int32_t i = lo;
    for (; i + 3 <= hi; i += 4) {
      s0 += a[i] * b[i] * weight(i);
      s1 += a[i + 1] * b[i + 1] * weight(i + 1);
      s2 += a[i + 2] * b[i + 2] * weight(i + 2);
      s3 += a[i + 3] * b[i + 3] * weight(i + 3);
    }
    for (; i <= hi; ++i) s0 += a[i] * b[i] * weight(i);
    return (s0 + s1) + (s2 + s3);
  };
  if (!w) return sum([](int32_t) { return 1.0; });
  return sum([w](int32_t i) { return w[i]; });
}

bool TMLFitter::SolveLinEq(std::vector<double>& a, size_t stride, std::vector<double>& b, int32_t high) {
  const int32_t n = high + 1;
  if (n <= 0 || a.size() < static_cast<size_t>(n) * stride || b.size() < static_cast<size_t>(n)) return false;
  if (FIdx.size() < static_cast<size_t>(n)) FIdx.resize(static_cast<size_t>(n));
  if (FIdy.size() < static_cast<size_t>(n)) FIdy.resize(static_cast<size_t>(n));
  if (FRhs.size() < static_cast<size_t>(n)) FRhs.resize(static_cast<size_t>(n));
  const auto at = [&](int32_t r, int32_t c) -> double& {
    return a[static_cast<size_t>(r) * stride + static_cast<size_t>(c)];
  };
  for (int32_t i = 0; i < n; ++i) FIdx[static_cast<size_t>(i)] = FIdy[static_cast<size_t>(i)] = i;
  const auto idx = [&](int32_t i) { return FIdx[static_cast<size_t>(i)]; };
  const auto idy = [&](int32_t i) { return FIdy[static_cast<size_t>(i)]; };
  for (int32_t j = 0; j < n; ++j) {
    int32_t pr = j, pc = j;
    double best = std::fabs(at(idx(j), idy(j)));
    for (int32_t c = j; c < n; ++c)
      for (int32_t r = j; r < n; ++r) {
        const double v = std::fabs(at(idx(r), idy(c)));
        if (v > best) {
          best = v;
          pr = r;
          pc = c;
        }
      }
    if (best == 0) {
      std::fill(b.begin(), b.begin() + n, 0.0);
      return false;
    }
    std::swap(FIdx[static_cast<size_t>(j)], FIdx[static_cast<size_t>(pr)]);
    std::swap(FIdy[static_cast<size_t>(j)], FIdy[static_cast<size_t>(pc)]);
    const int32_t R = idx(j), C = idy(j);
    const double pivot = at(R, C);
    for (int32_t r = 0; r < n; ++r) {
      if (r == j) continue;
      const int32_t rr = idx(r);
      const double f = at(rr, C) / pivot;
      if (f == 0) continue;
      for (int32_t c = j; c < n; ++c) at(rr, idy(c)) -= f * at(R, idy(c));
      b[static_cast<size_t>(rr)] -= f * b[static_cast<size_t>(R)];
    }
  }
  for (int32_t j = 0; j < n; ++j)
    FRhs[static_cast<size_t>(idy(j))] = b[static_cast<size_t>(idx(j))] / at(idx(j), idy(j));
  std::copy_n(FRhs.begin(), n, b.begin());
  return true;
}

bool TMLFitter::CalcLinear() {
  if (FNumLinear == 0) return true;
  const size_t n = static_cast<size_t>(FNumDatPts);
  for (int32_t k : FLinear) *FParDat[static_cast<size_t>(k)].ValAddr = 0;
  Evaluate(FScratch, grmCalcLin, -1);
  for (int32_t k : FLinear) {
    TParDat& d = FParDat[static_cast<size_t>(k)];
    *d.ValAddr = 1;
    double* row = Row(d.ModelIndex);
    for (int32_t s : d.DataSetIndices) {
      Evaluate(FResids, grmCalcLin, s);
      const TDataSet& set = Set(s);
      for (int32_t i = std::max(set.DataLower, 0); i <= std::min(set.DataUpper, FNumDatPts - 1); ++i)
        row[static_cast<size_t>(i)] = FResids[static_cast<size_t>(i)] - FScratch[static_cast<size_t>(i)];
    }
    *d.ValAddr = 0;
  }
  Evaluate(FResids, grmCalcLinRight, -1);
  double* y = Row(FNumRows);
  std::copy_n(FResids.begin(), n, y);
  const size_t nl = static_cast<size_t>(FNumLinear);
  for (size_t a = 0; a < nl; ++a) {
    const TParDat& da = FParDat[static_cast<size_t>(FLinear[a])];
    const double* pa = Row(da.ModelIndex);
    double ba = 0;
    for (int32_t s : da.DataSetIndices) {
      const TDataSet& set = Set(s);
      for (int32_t i = std::max(set.DataLower, 0); i <= std::min(set.DataUpper, FNumDatPts - 1); ++i)
        ba += pa[i] * y[i];
    }
    FLinParCoeff[a] = ba;
    for (size_t b = a; b < nl; ++b) {
      const TParDat& db = FParDat[static_cast<size_t>(FLinear[b])];
      const double* pb = Row(db.ModelIndex);
      double c = 0;
      for (int32_t s : da.DataSetIndices) {
        if (!Contains(db.DataSetIndices, s)) continue;
        const TDataSet& set = Set(s);
        for (int32_t i = std::max(set.DataLower, 0); i <= std::min(set.DataUpper, FNumDatPts - 1); ++i)
          c += pa[i] * pb[i];
      }
      FLinCoeff[a * nl + b] = FLinCoeff[b * nl + a] = c;
    }
  }
  if (!SolveLinEq(FLinCoeff, nl, FLinParCoeff, FNumLinear - 1)) return false;
  for (size_t a = 0; a < nl; ++a) *FParDat[static_cast<size_t>(FLinear[a])].ValAddr = FLinParCoeff[a];
  return true;
}

// --- the fit ------------------------------------------------------------------------------------

void TMLFitter::SaveValues() {
  for (TParDat& d : FParDat) {
    d.OldPar = *d.ValAddr;
    d.OldInternal = d.Internal;
  }
}

void TMLFitter::RestoreValues() {
  for (TParDat& d : FParDat) {
    *d.ValAddr = d.OldPar;
    d.Internal = d.OldInternal;
  }
}

bool TMLFitter::SolveStep() {
  const size_t p = static_cast<size_t>(FNumPar);
  FCoeff = FSvCoeff;
  for (size_t k = 0; k < p; ++k) FCoeff[k * p + k] *= 1 + FLambda;
  FParCoeff = FSvInhom;
  if (!SolveLinEq(FCoeff, p, FParCoeff, FNumPar - 1)) return false;
  // A bounded variable whose value hardly moves it (near a bound, or where the model saturates)
  // is given a huge step by the linear model, which would carry the value onto the bound at
  // once: the whole step is shortened until no such variable moves by more than kMaxInternalStep.
  double largest = 0;
  for (size_t k = 0; k < p; ++k)
    if (FParDat[k].Bounded()) largest = std::max(largest, std::fabs(FParCoeff[k]));
  if (largest > kMaxInternalStep)
    for (size_t k = 0; k < p; ++k) FParCoeff[k] *= kMaxInternalStep / largest;
  for (size_t k = 0; k < p; ++k) {
    TParDat& d = FParDat[k];
    if (d.Bounded()) {
      d.Internal -= FParCoeff[k];
      *d.ValAddr = FromInternal(d, d.Internal);
    } else {
      *d.ValAddr -= FParCoeff[k];
    }
  }
  return true;
}

bool TMLFitter::PromisedLittle(double chi) const {
  // At a minimum the residuals stand nearly square to every variable's derivative: a step that
  // gains little there was promised little. Far from it a step may gain little while the gradient
  // at its start promises much: a step shortened for a bounded variable that would move too far,
  // or a full step where the linear model bends away.
  const size_t p = static_cast<size_t>(FNumPar);
  for (size_t k = 0; k < p; ++k) {
    const double g = FSvInhom[k], c = FSvCoeff[k * p + k];
    if (g * g > kPromiseOverLimit * FChiLim * c * chi) return false;
  }
  return true;
}

void TMLFitter::Progress(const TOnProgress& onProgress, double startPos, double finesse, double p) const {
  if (onProgress) onProgress(startPos + finesse * p);
}

bool TMLFitter::FitIt(bool activateBootstrap, bool calcSingle, const TOnProgress& onProgress, double startPos,
                      double finesse) {
  int32_t idle = 0;
  if (!FRunning.compare_exchange_strong(idle, 1)) return false;
  struct TEnd {
    std::atomic<int32_t>& Running;
    ~TEnd() { Running.store(0); }
  } end{FRunning};
  // Without a model, or with a parameter whose variable was never declared, there is nothing to fit.
  if (!FGetResids || FNumDatPts < 1 ||
      std::any_of(FParDat.begin(), FParDat.end(), [](const TParDat& d) { return d.ValAddr == nullptr; }))
    return false;

  FLinear.clear();
  for (int32_t k = 0; k < FNumPar; ++k)
    if (FParDat[static_cast<size_t>(k)].IsLinPar) FLinear.push_back(k);
  FNumLinear = static_cast<int32_t>(FLinear.size());
  FLinCoeff.assign(FLinear.size() * FLinear.size(), 0.0);
  FLinParCoeff.assign(FLinear.size(), 0.0);

  if (calcSingle) {
    Evaluate(FResids, grmCalcAll, -1);
    return true;
  }
  const double budget = FMaxTime * 1000 * (FDoMLE ? 2.0 / 3.0 : 1.0);
  FDoBootstrap = false;
  FLambda = 0.01;
  FIterations = 0;
  double chidiff = 1e30;
  const auto start = FClock();
  if (activateBootstrap) {
    FDoBootstrap = true;
    std::fill(FBootstrap.begin(), FBootstrap.end(), 0);
    for (int32_t i = 0; i < FNumDatPts; ++i) ++FBootstrap[FitRandom(static_cast<uint32_t>(FNumDatPts))];
  }
  SyncInternal();
  ApplyLimits();
  CalcLinear();
  ApplyLimits();
  double chiold = InternalGetResids(FOldResids, grmCalcResids, 0, FNumDatPts - 1, -1);
  bool accepted = true;
  bool converged = false;
  double chiAtGradient = chiold;
  while (true) {
    ++FIterations;
    SaveValues();
    if (accepted) {
      CalcGrad(false, false);
      BuildNormalEquations(false);
      chiAtGradient = chiold;
    }
    if (SolveStep()) {
      ApplyLimits();
      const double chi = InternalGetResids(FResids, grmCalcResids, 0, FNumDatPts - 1, -1);
      if (chi >= chiold || !std::isfinite(chi)) {
        FLambda *= 3;
        RestoreValues();
        accepted = false;
      } else {
        chidiff = chiold - chi;
        FLambda /= 3;
        chiold = chi;
        FOldResids.swap(FResids);
        accepted = true;
      }
      // A model that fits exactly has converged, whatever the last step did to the damping.
      if (chiold == 0) {
        converged = true;
        break;
      }
      if (chidiff > 0 && FChiLim > chidiff / chiold && PromisedLittle(chiAtGradient)) {
        converged = true;
        break;
      }
      if (FRunning.load() == 0 || (FMaxIter > 0 && FIterations >= FMaxIter)) break;
      if (MillisecondsSince(start) > budget) break;
    } else {
      FLambda *= 3;
      RestoreValues();
      accepted = false;
    }
    if (onProgress) {
      double p = MillisecondsSince(start) / budget;
      if (FMaxIter > 0) p = std::max(p, static_cast<double>(FIterations) / (FMaxIter + FMaxIterMLE));
      Progress(onProgress, startPos, finesse, p);
    }
    if (FLambda > 100000) break;
  }
  converged = converged || FLambda <= 0.01;
  Evaluate(FResids, grmCalcAll, -1);
  if (FDoMLE && FRunning.load() != 0) converged = FitItMLE(false, onProgress, startPos, finesse) && converged;
  FDoBootstrap = false;
  Evaluate(FResids, grmCalcAll, -1);
  return converged;
}

bool TMLFitter::FitItMLE(bool calcSingle, const TOnProgress& onProgress, double startPos, double finesse) {
  if (!FGetResids || FNumDatPts < 1 ||
      std::any_of(FParDat.begin(), FParDat.end(), [](const TParDat& d) { return d.ValAddr == nullptr; }))
    return true;
  FGetResids(FMeasCurve.data(), FNumDatPts - 1, grmCalcRaw, -1);
  if (calcSingle) {
    FGetResids(FMeasCurve.data(), FNumDatPts - 1, grmCalcAllMLE, -1);
    return true;
  }
  const double budget = FMaxTime / 3 * 1000;
  FLambda = 0.01;
  FIterations = 0;
  SyncInternal();
  const auto start = FClock();
  bool accepted = true;
  double L = 0;
  double g = 1e30;
  // After an accepted step the model values and the likelihood of the new point are known: the
  // next derivative step starts from them instead of evaluating them again.
  bool modelReady = false;
  double acceptedL = 0;
  while (true) {
    ++FIterations;
    SaveValues();
    if (accepted) {
      CalcGrad(true, modelReady);
      L = modelReady ? acceptedL : NegLogLikelihood(FScratch);
      BuildNormalEquations(true);
    }
    bool rejected = true;
    if (SolveStep()) {
      ApplyLimits();
      const double next = MLEGetResids();
      if (next < L) {
        rejected = false;
        FLambda /= 2;
        if (FLambda == 0) FLambda = 1e-30;
        g = std::fabs(L - next) / std::fabs(L + 0.001);
        FScratch.swap(FResids);
        acceptedL = next;
        modelReady = true;
      }
    }
    if (rejected) {
      FLambda *= 2;
      RestoreValues();
    }
    accepted = !rejected;
    if (L == 0 || (g > 0 && g < FChiLim && FIterations > 3)) break;
    if (FRunning.load() == 0 || (FMaxIterMLE > 0 && FIterations >= FMaxIterMLE)) break;
    if (MillisecondsSince(start) > budget) break;
    if (onProgress) {
      double p = (MillisecondsSince(start) / budget + 2) / 3;
      if (FMaxIterMLE > 0)
        p = std::max(p, static_cast<double>(FMaxIter + FIterations) / (FMaxIter + FMaxIterMLE));
      Progress(onProgress, startPos, finesse, p);
    }
    if (FLambda > 100000) break;
  }
  FBestMLE = L;
  // Back to the point at which L was evaluated, so that the values and BestMLE belong together.
  RestoreValues();
  FGetResids(FMeasCurve.data(), FNumDatPts - 1, grmCalcAllMLE, -1);
  return true;
}

}  // namespace vsk
