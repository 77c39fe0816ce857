#pragma once
// The general curve fitter on the processor. The client declares its parameters by the addresses
// of the variables that hold them and supplies one callback that computes residuals, model values
// or measured values for the current values; the fitter minimises the sum of squared residuals
// by Levenberg-Marquardt, optionally refines by Poisson maximum likelihood, within a time budget,
// with optional bootstrap resampling, linear parameters given exact start values, and several
// data sets that share parameters (global fits).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsk {

// The request passed to the model callback.
enum TGetResidsMode : uint8_t {
  grmCalcAll,       // final evaluation: residuals of all points
  grmCalcAllMLE,    // final evaluation after the maximum-likelihood stage
  grmCalcGrad,      // residuals of one data set, for a derivative
  grmCalcResids,    // residuals of all points; the result is the goodness value minimised
  grmCalcLin,       // residuals with the linear parameters as set
  grmCalcLinRight,  // the right-hand side of the linear sub-problem
  grmCalcRaw,       // the measured values
  grmCalcTheor,     // the model values
};

struct TDataSet {
  int32_t DataLower = 0;   // first point (inclusive)
  int32_t DataUpper = -1;  // last point (inclusive)
};

struct TParDat {
  bool IsLinPar = false;
  std::vector<int32_t> DataSetIndices;
  double OrderOfMagnitude = 1;
  double* ValAddr = nullptr;
  double OldPar = 0;
  double TempS = 0;
  std::string ParName;
  int32_t ModelIndex = 0;  // row of the derivative matrix
  // Bounds the fitter keeps by a change of variable (see SetParamBounds); infinite when free.
  double Lower = -HUGE_VAL;
  double Upper = HUGE_VAL;
  double Internal = 0;  // the variable the fitter steps in, for a bounded parameter
  double OldInternal = 0;
  bool Bounded() const { return Lower > -HUGE_VAL || Upper < HUGE_VAL; }
};

class TMLFitter {
 public:
  // Writes one value per point into values[0..high] and, for grmCalcResids, returns the goodness
  // value; dataSet -1 asks for all data sets, otherwise only that set's points need be valid.
  using TGetResids =
      std::function<double(double* values, int64_t high, TGetResidsMode mode, int32_t dataSet)>;
  // Optional: the derivatives of the values `mode` asks for (grmCalcGrad: the residuals,
  // grmCalcTheor: the model values) by every parameter at the current values, parameter k's
  // into rows[k][0..high], of which the fitter reads the points of k's data sets; false where
  // the client has none, and the fitter takes differences. A fit whose parameters share a
  // derivative row takes differences throughout.
  using TGetDerivatives = std::function<bool(double* const* rows, int64_t high, TGetResidsMode mode)>;
  using TLimits = std::function<void()>;
  using TOnProgress = std::function<void(double position)>;

  TMLFitter();

  void SetDim(int32_t numDataPoints, int32_t totalNumParameters, int32_t localNumParameters,
              int32_t numDataSets);
  void SetDataSet(int32_t dataSetIndex, int32_t dataStart);
  void SetParam(const std::string& parName, int32_t paramIndex, double* valAddr, double orderOfMagnitude,
                bool isLinear, const std::vector<int32_t>& dataSetIndices, int32_t modelIndex);
  void SetDoMLE(bool value) { FDoMLE = value; }
  // Keeps a parameter strictly between lower and upper (either may be infinite) by fitting an
  // unbounded variable that maps onto the interval, so that the derivatives stay those of an
  // interior point: a parameter clamped onto a bound where the model stops depending on it (a
  // lifetime at 0) could never leave it. A value on or beyond a bound starts just inside it.
  void SetParamBounds(int32_t paramIndex, double lower, double upper);
  // The clock of the time budget; the steady clock unless a test sets its own.
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(TClock clock) { FClock = clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now); }

  // True when the fit converged; false at once when a fit already runs on this object.
  bool FitIt(bool activateBootstrap, bool calcSingle, const TOnProgress& onProgress = {}, double startPos = 0,
             double finesse = 1);
  // The maximum-likelihood stage alone (FitIt runs it when DoMLE is set).
  bool FitItMLE(bool calcSingle, const TOnProgress& onProgress = {}, double startPos = 0, double finesse = 1);

  void GetParam(int32_t index, std::string& parName, double*& parValue, double*& oldParValue,
                double& orderOfMagnitude);
  int32_t GetNumParams() const { return FNumPar; }
  int32_t NumParams() const { return FNumPar; }
  int32_t GetRunning() const { return FRunning.load(); }
  // A client stops a running fit by setting 0.
  void SetRunning(int32_t value) { FRunning.store(value); }
  static void LimitsStub() {}

  // Gauss-Jordan elimination of the high + 1 equations a·x = b with full pivoting; a is stored by
  // rows of `stride`. b receives the solution; false (and a zero solution) for a zero pivot.
  bool SolveLinEq(std::vector<double>& a, size_t stride, std::vector<double>& b, int32_t high);
  // The Poisson negative log-likelihood of the model values against the measured ones.
  double MLEGetResids();

  double ChiLim() const { return FChiLim; }
  void SetChiLim(double value) { FChiLim = value; }
  double MaxTime() const { return FMaxTime; }
  void SetMaxTime(double value) { FMaxTime = value; }
  int32_t MaxIter() const { return FMaxIter; }
  void SetMaxIter(int32_t value) { FMaxIter = value; }
  int32_t MaxIterMLE() const { return FMaxIterMLE; }
  void SetMaxIterMLE(int32_t value) { FMaxIterMLE = value; }
  bool DoMLE() const { return FDoMLE; }
  int32_t Iterations() const { return FIterations; }
  double BestMLE() const { return FBestMLE; }
  const std::string& ErrorLog() const { return FErrorLog; }
  void SetErrorLog(std::string value) { FErrorLog = std::move(value); }
  const TGetResids& GetResids() const { return FGetResids; }
  void SetGetResids(TGetResids value) { FGetResids = std::move(value); }
  const TGetDerivatives& GetDerivatives() const { return FGetDerivatives; }
  void SetGetDerivatives(TGetDerivatives value) { FGetDerivatives = std::move(value); }
  const TLimits& Limits() const { return FLimits; }
  void SetLimits(TLimits value) { FLimits = value ? std::move(value) : TLimits(&TMLFitter::LimitsStub); }
  const std::vector<int32_t>& Bootstrap() const { return FBootstrap; }

 private:
  // The callback over [from, to]; with resampling each value is weighted by the square root of
  // its point's count (so that squares, derivatives and normal equations carry the count once)
  // and the result is the resampled sum of squares per degree of freedom.
  double InternalGetResids(std::vector<double>& values, TGetResidsMode mode, int32_t from, int32_t to,
                           int32_t dataSet);
  // Derivatives of the residuals (or, for the likelihood stage, of the model values) by every
  // parameter, over its own data sets, into its row of FGradResids.
  void CalcGrad(bool modelValues, bool modelReady);
  // CalcGrad from the client's derivatives; false when it has none for these values.
  bool CalcGradFromClient(bool modelValues);
  bool CalcLinear();
  // The normal equations of the least-squares or likelihood stage from the derivative rows.
  void BuildNormalEquations(bool likelihood);
  void Evaluate(std::vector<double>& values, TGetResidsMode mode, int32_t dataSet);
  double NegLogLikelihood(const std::vector<double>& model) const;
  // Σ a·b·w over the points of a data set; w null: all 1.
  double WeightedDot(const double* a, const double* b, const double* w, const TDataSet& set) const;
  double* Row(int32_t modelIndex) {
    return &FGradResids[static_cast<size_t>(modelIndex) * static_cast<size_t>(FNumDatPts)];
  }
  const TDataSet& Set(int32_t i) const { return FDataSets[static_cast<size_t>(i)]; }
  void SaveValues();
  void RestoreValues();
  // The fitter's variable of every bounded parameter from its value (after the client or the
  // linear start changed it), and the value from the variable.
  void SyncInternal();
  static double FromInternal(const TParDat& d, double u);
  static double ToInternal(const TParDat& d, double v);
  // The derivative of a bounded parameter's value v by the fitter's variable.
  static double ValueByInternal(const TParDat& d, double v);
  void ApplyLimits();
  double MillisecondsSince(std::chrono::steady_clock::time_point start) const;
  bool SolveStep();
  // Whether the gradient last built, at a point of χ² `chi`, promises a gain below the limit of
  // its relative change (to a margin).
  bool PromisedLittle(double chi) const;
  void Progress(const TOnProgress& onProgress, double startPos, double finesse, double p) const;

  double FBestMLE = 0;
  int32_t FNumDataSets = 1;
  std::vector<TDataSet> FDataSets;
  std::vector<int32_t> FIdx, FIdy;
  std::vector<TParDat> FParDat;
  int32_t FNumDatPts = 0;
  int32_t FNumPar = 0;
  int32_t FNumLinear = 0;
  std::atomic<int32_t> FRunning{0};
  int32_t FNumRows = 1;
  std::vector<double> FGradResids;       // FNumRows + 1 rows of FNumDatPts
  std::vector<double> FCoeff, FSvCoeff;  // FNumPar × FNumPar
  std::vector<double> FSvInhom;
  std::vector<double> FLinCoeff;  // FNumLinear × FNumLinear
  std::vector<double> FResids, FMeasCurve, FOldResids;
  std::vector<double> FParCoeff;
  std::vector<double> FLinParCoeff;
  std::vector<int32_t> FBootstrap;
  bool FDoBootstrap = false;
  double FChiLim = 0.0005;
  double FLambda = 0;
  double FMaxTime = 1.0;
  int32_t FIterations = -1;
  int32_t FMaxIter = 0;
  TGetResids FGetResids;
  TGetDerivatives FGetDerivatives;
  std::vector<double*> FClientRows;  // every parameter's row of FGradResids, for FGetDerivatives
  TLimits FLimits = &TMLFitter::LimitsStub;
  TClock FClock = &std::chrono::steady_clock::now;
  std::string FErrorLog;
  int32_t FMaxIterMLE = 4;
  bool FDoMLE = false;
  std::vector<double> FScratch;  // model values of the unchanged parameters in the likelihood stage
  std::vector<double> FHessWeight, FGradWeight;         // per-point weights of the normal equations
  std::vector<int32_t> FLinear;                         // indices of the linear parameters
  std::vector<double> FRhs;                             // a copy of the right side for the solver
};

}  // namespace vsk
