/*
 * Runs a multi-exponential decay fit on the GPU, from raw counts to models with lifetimes, curves
 * and deviations. Construct stores the decay and creates models of 1, 2, 3 and more components;
 * EstimateInit bins the decay, asks the derived class for the IRF, runs many shots from different
 * start lifetimes and keeps each model's best. RunBootstrap then refits from those results to get
 * the deviations. The steps share FSmartBinVec, FDecBinned and FMaskBinned, which describe the
 * GPU's points, and FFitControl, whose DoBootstrap switches the filling methods between the two
 * runs. PrepareDecay must precede the other preparation steps.
 */
#include "fitting/InitFLIMBase.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>

#include "fitting/SmartBinning.h"
#include "foundation/ProgressThread.h"

namespace vsk {
namespace {

// To the nearest integer, halves to the even one; 0 for what is not a number, the nearest end
// for what lies beyond the 64-bit range.
int64_t RoundCount(double v) {
  // NaN is the one value unequal to itself. It and values out of range are dealt with before the
  // cast, which would be undefined for them; 9.2e18 lies just under 2^63, about 9.223e18.
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(std::nearbyint(v));
}

TGPUFitParam StatisticTemplate(const char* name, const char* ident, const char* unit, TPrefix prefix,
                               int32_t digits) {
  TGPUFitParam t;
  t.Name = name;
  // The identifier is the key by which SetStatistic finds the parameter again.
  t.Ident = ident;
  t.ParameterUnit = unit;
  t.SetPrefix(prefix);
  t.Digits = digits;
  t.Groupname = "Statistics";
  t.IsFitted = false;
  t.IsPlotted = true;
  return t;
}

// The shots of the search run the models together: model m (1-based) has the shots after
// kLastShot[m − 2] up to kLastShot[m − 1].
constexpr int32_t kLastShot[TModelDataExp::kMaxExp] = {9, 120, 550, 1200, 1980, 1990};

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

// Shots of one model from the same start lifetimes end alike (a search shot depends on nothing
// else): each such set is fitted once. The run of every shot into runOf, the runs' models and
// start lifetimes (nine each) into models and starts. The runs of the most components come first:
// they take the longest, and the device's cores run out of work together.
void DistinctShots(const std::vector<int32_t>& modelIdx, const std::vector<float>& startValues,
                   std::vector<size_t>& runOf, std::vector<int32_t>& models, std::vector<float>& starts) {
  // The stable sort puts the models with the most components first and keeps the shots of one
  // model in their order. Three shots of models 1, 2, 1, the two of model 1 starting alike, are
  // visited as 1, 0, 2 and give two runs: run 0 for model 2 and run 1 for model 1, so runOf
  // becomes {1, 0, 1}.
  std::vector<size_t> order(modelIdx.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return modelIdx[a] > modelIdx[b]; });
  std::map<std::array<uint32_t, 10>, size_t> seen;
  runOf.resize(modelIdx.size());
  for (const size_t k : order) {
    // The key compares the bits of the start values and not the floats, so equality is exact and
    // the map's ordering holds for every bit pattern.
    std::array<uint32_t, 10> key{static_cast<uint32_t>(modelIdx[k])};
    const auto from = startValues.begin() + static_cast<std::ptrdiff_t>(9 * k);
    for (size_t j = 0; j < 9; ++j) key[j + 1] = std::bit_cast<uint32_t>(from[static_cast<std::ptrdiff_t>(j)]);
    // models.size() is the index the new run will get, because the model is appended just below.
    // For a key already seen, the stored index is kept.
    const auto [at, fresh] = seen.try_emplace(key, models.size());
    if (fresh) {
      models.push_back(modelIdx[k]);
      starts.insert(starts.end(), from, from + 9);
    }
    runOf[k] = at->second;
  }
}

}  // namespace

TInitFLIMBase::~TInitFLIMBase() = default;

void TInitFLIMBase::Note(TGPUSeverity severity, const std::string& text, const char* method) {
  Fail(severity, text, method, text);
}

// --- construction -----------------------------------------------------------------------------

void TInitFLIMBase::Construct() {
  // Called from a constructor, so this reaches the override of the class whose constructor is
  // running, not that of a class derived further.
  InitializeFitandModels();
}

// The order matters: the statistics exist before SetDecay, which writes into them; the decay
// exists before the models, which take their number of points from it; and the resolution is
// settled before InitializeFitandModels copies it into the control record.
void TInitFLIMBase::Construct(int32_t maxExponentials, const std::vector<float>& decay,
                              const std::vector<int32_t>& binning, const std::vector<float>& timeAxis,
                              double resolution, bool isSmartBinned) {
  // The third bin's width is the unit in which the models measure time; a curve of fewer than
  // three bins falls back to 1.
  const int32_t w2 = binning.size() > 2 ? binning[2] : 1;
  FExternalSmartBinning = false;
  // Written as a negated comparison so that NaN is caught as well as zero and negative values; the
  // second test catches infinity.
  if (!(resolution > 0) || !std::isfinite(resolution)) {
    GPULog(gsWarning, "InitFit create: Invalid Resolution");
    resolution = 1.0;
  }
  FResolution = resolution;
  FisSmartBinned = isSmartBinned;

  FGeneralFitParams = std::make_unique<TFitModelData>("Statistics");
  const TGPUFitParam templates[] = {StatisticTemplate("Points", "Decaypts", "#", pfNone, 0),
                                    StatisticTemplate("Counts", "DecayCnts", "Cnts", pfKilo, 0),
                                    StatisticTemplate("Maximum", "MaxDecay", "Cnts", pfNone, 0),
                                    StatisticTemplate("Resol.", "DecayRes", "s", pfPico, 1),
                                    StatisticTemplate("Sel. Counts", "DecayCntsSel", "Cnts", pfKilo, 1)};
  FGeneralFitParams->SetNumPar(static_cast<int32_t>(std::size(templates)));
  for (int32_t i = 0; i < FGeneralFitParams->NumPar(); ++i) {
    FGeneralFitParams->FitParam(i)->Initialize(templates[i]);
    FGeneralFitParams->FitParam(i)->Index = i;
  }
  SetStatistic("DecayRes", FResolution * w2);

  SetDecay(decay, binning, timeAxis);
  CreateModelData(std::clamp(maxExponentials, 0, kMaxExp));
  InitializeFitandModels();
  for (int32_t i = 0; i < Count(); ++i)
    if (TModelDataExp* m = GetModelData(i)) {
      // Seconds per unit bin: a resolution of 25 ps and a third bin 2 wide give 50 ps.
      // EstimateInit sets it again from the GPU's own third bin, which may be wider.
      m->SetLTFac(static_cast<float>(FResolution * w2));
      m->SetNumPoints(NumPoints());
    }
  FMaxCurveLength = kMaxGPUPoints;
  GPULog(gsInfo, "InitFit create: ok");
}

void TInitFLIMBase::SetStatistic(const char* ident, double value) {
  // Fitters built without data have no statistics, so setting one does nothing there.
  if (!FGeneralFitParams) return;
  if (TGPUFitParamObj* p = FGeneralFitParams->FitParam(FGeneralFitParams->FitParamIdx(ident)))
    p->FittedValue = static_cast<float>(value);
}

std::unique_ptr<TModelDataExp> TInitFLIMBase::NewModel(int32_t numExp) const {
  return std::make_unique<TModelDataExp>(std::to_string(numExp) + " Exp", numExp);
}

void TInitFLIMBase::AddModels(int32_t numModels, bool initParams) {
  Clear();
  // Model k goes to index k − 1 and has k components. Code throughout relies on this: methods that
  // take numExp look up numExp − 1, and FillParamHandling runs over m + 1 components for index m.
  for (int32_t k = 1; k <= numModels; ++k) {
    std::unique_ptr<TModelDataExp> m = NewModel(k);
    if (initParams) m->InitFitParams();
    m->SetModelIdent(std::string(ClassName()) + "_" + m->ModelName());
    m->SetIsPlotted(true);
    m->SetNumPoints(NumPoints());
    Add(std::move(m));
  }
}

void TInitFLIMBase::CreateModelData(int32_t numModels) {
  AddModels(numModels, false);
}

void TInitFLIMBase::InitializeFitandModels() {
  TFitBase::InitializeFitandModels();
  // Drops any widths given by SetSmartBinning, so such widths have to be set after this call.
  // PrepareDecay builds new ones otherwise.
  FExternalSmartBinning = false;
  FIsCalculated = false;
  FOwnMaxiter = 70;
  FFitControl.Maxiter = FOwnMaxiter;
  FFitControl.HistLength = kShortGPUPoints;
  FFitControl.IRFModel = 3;
  FFitControl.Resolution = static_cast<float>(FResolution);
  FFitControl.DoFRET = 0;
  FFitControl.DoBootstrap = 0;
  FFitControl.Seed = 0;  // drawn by each fit from its data
  FNumShots = 2000;
  FSmartBinVec.clear();
  FDecBinned.clear();
  // Stands after the assignments because it writes HistLength too. PrepareDecay later replaces
  // that with the real number of GPU points.
  SetMaxCurveLength(kMaxGPUPoints);
}

void TInitFLIMBase::SetMaxIter(int32_t value) {
  TFitBase::SetMaxIter(value);
  // A caller can lower the class's limit but not raise it: with an own limit of 80, a value of 50
  // gives 50, 200 gives 80, and 0 or less gives 80 again.
  FFitControl.Maxiter = value > 0 ? std::min(FOwnMaxiter, value) : FOwnMaxiter;
}

void TInitFLIMBase::SetMaxCurveLength(int32_t value) {
  FMaxCurveLength = std::clamp(value, 0, kMaxGPUPoints);
  FFitControl.HistLength = FMaxCurveLength;
}

// --- the decay --------------------------------------------------------------------------------

void TInitFLIMBase::SetDecay(const std::vector<float>& decay, const std::vector<int32_t>& binning,
                             const std::vector<float>& timeAxis) {
  // Curves of unequal length are cut to the shortest, with a warning, so that one index is valid
  // in all three afterwards.
  const size_t m = std::min({decay.size(), binning.size(), timeAxis.size()});
  if (binning.size() != decay.size() || timeAxis.size() != decay.size())
    GPULog(gsWarning, "InitFlim: Length of Curves do not match");
  const auto cut = [m](const auto& v) {
    return std::vector(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
  };
  FDecay.assign(1, cut(decay));
  FOrgBinning = cut(binning);
  FTimeAxis = cut(timeAxis);
  // The last point is left out of the fit: 256 points leave 255 selected. A curve of one point
  // keeps it.
  FDecMask.Mask.assign(m, 1);
  if (m >= 2) FDecMask.Mask.back() = 0;
  FDecMask.NumPoints = static_cast<int32_t>(m >= 2 ? m - 1 : m);

  double counts = 0, top = 0;
  for (size_t i = 0; i < m; ++i) {
    counts += static_cast<double>(RoundCount(decay[i]));
    // The maximum is taken per unit of bin width, so a bin 4 wide holding 800 counts stands for
    // 200.
    top = std::max(top, decay[i] / static_cast<double>(std::max(binning[i], 1)));
  }
  SetStatistic("Decaypts", static_cast<double>(m));
  SetStatistic("DecayCnts", counts);
  SetStatistic("DecayCntsSel", m > 0 ? counts - static_cast<double>(RoundCount(decay[m - 1])) : 0);
  SetStatistic("MaxDecay", top);
}

// Fills the GPU's view of the decay: FDecBinned, FMaskBinned and FSmartBinVec, all of one length.
// A decay longer than FMaxCurveLength is gathered into bins, a shorter one goes point by point.
// Returns false, after a logged message unless there is no decay at all, when nothing can be
// fitted.
bool TInitFLIMBase::PrepareDecay() {
  if (FDecay.empty()) return false;
  // A single NaN or infinite count would spread through the sums and the chi-square of every shot,
  // so the decay is refused as a whole.
  if (!std::all_of(FDecay[0].begin(), FDecay[0].end(), [](float v) { return std::isfinite(v); })) {
    GPULog(gsWarning, "InitFlim: The decay holds counts that are not numbers");
    return false;
  }
  const int32_t points = NumPoints();
  size_t b = 0;
  if (FExternalSmartBinning) {
    // The widths must not outnumber the decay's points, because the copying below reads one point
    // and one mask value for each width.
    if (points < 3 || points > FMaxCurveLength || points < static_cast<int32_t>(FSmartBinVec.size())) {
      GPULog(gsWarning, "InitFlim: Invalid external SmartBinningVec for current curve length");
      return false;
    }
    b = FSmartBinVec.size();
  } else {
    b = static_cast<size_t>(std::clamp(points, 0, FMaxCurveLength));
  }
  try {
    FDecBinned.assign(b, 0.0f);
    FMaskBinned.assign(b, 0);
    if (points > FMaxCurveLength) {
      FSmartBinVec.resize(b);
      CalcBinnedDecayData();
      // FisSmartBinned tells whether the data curve itself lies on the GPU's bins. False here
      // makes the IRF and the displayed curves be calculated on the unbinned axis, although the
      // GPU works on bins.
      FisSmartBinned = false;  // the data curve itself stays unbinned
    } else {
      const std::vector<float>& d = FDecay[0];
      bool wide = false;
      for (size_t i = 0; i < b; ++i) {
        FDecBinned[i] = d[i];
        FMaskBinned[i] = FDecMask.Mask[i];
      }
      if (!FExternalSmartBinning) {
        FSmartBinVec.resize(b);
        // Widths below 1 are raised to 1, so each point covers some time.
        for (size_t i = 0; i < b; ++i) FSmartBinVec[i] = std::max(FOrgBinning[i], 1);
      }
      for (int32_t w : FSmartBinVec) wide = wide || w > 1;
      // One bin wider than 1 is enough to make the data's axis a binned one.
      if (wide) FisSmartBinned = true;
      if (b > 1) FMaskBinned.back() = 0;
    }
  } catch (const std::exception&) {
    GPULog(gsError, "InitFlim: decay preparation failed, InitFit not possible");
    return false;
  }
  // The width of the third GPU point is the unit of the lifetimes, the start values and the
  // IRF's positions: without it there is nothing to fit.
  if (FSmartBinVec.size() < 3 || FSmartBinVec[2] < 1) {
    GPULog(gsWarning, "InitFlim: A decay of fewer than 3 points cannot be fitted");
    return false;
  }
  // This length later sizes the GPU's arrays and is compared with kShortGPUPoints when the program
  // is chosen.
  FFitControl.HistLength = static_cast<int32_t>(b);
  return true;
}

// Adds the decay up into the GPU's bins and brings the unbinned mask into line with them. Widths
// 1, 1, 2 over counts 5, 7, 3, 4 with mask 0, 1, 1, 1 give counts 5, 7, 7 and bin mask 0, 1, 1.
// The last bin is then switched off, so the unbinned mask ends as 0, 1, 0, 0 with one selected
// point.
void TInitFLIMBase::CalcBinnedDecayData() {
  const std::vector<float>& d = FDecay[0];
  const size_t n = d.size();
  const size_t b = FDecBinned.size();
  if (!FExternalSmartBinning) {
    std::vector<int64_t> hist(n);
    // Bin widths are chosen from whole counts, with negative values taken as 0. The sums below
    // still use the decay as it was given.
    for (size_t i = 0; i < n; ++i) hist[i] = std::max<int64_t>(RoundCount(d[i]), 0);
    FSmartBinVec.assign(b, 0);
    MakeBinWidths(hist, FSmartBinVec, false);
  }
  FMaskBinned.assign(b, 0);
  size_t pos = 0;
  std::vector<int32_t> mask(n, 0);
  for (size_t j = 0; j < b; ++j) {
    const size_t w = static_cast<size_t>(std::max(FSmartBinVec[j], 0));
    double sum = 0;
    int32_t on = 1;
    for (size_t k = 0; k < w; ++k, ++pos) {
      if (pos >= n) {
        on = 0;
        continue;
      }
      sum += d[pos];
      // The minimum lets one masked point switch off its whole bin, since the bin's sum contains
      // that point's counts.
      on = std::min(on, FDecMask.Mask[pos]);
    }
    FDecBinned[j] = static_cast<float>(sum);
    FMaskBinned[j] = on;
  }
  if (b > 1) FMaskBinned.back() = 0;
  // Every unbinned point takes the mask of the GPU point that holds it.
  pos = 0;
  for (size_t j = 0; j < b && pos < n; ++j)
    for (int32_t k = 0; k < FSmartBinVec[j] && pos < n; ++k, ++pos) mask[pos] = FMaskBinned[j];
  // The chi-square of the displayed curve is summed over this mask, so it covers the same stretch
  // of the decay that the GPU fitted.
  FDecMask.Mask = mask;
  FDecMask.NumPoints =
      static_cast<int32_t>(std::count_if(mask.begin(), mask.end(), [](int32_t v) { return v > 0; }));
}

// Carries a mask of the decay's own points over to the GPU's bins, which PrepareDecay must have
// set up. A bin is on when all its points are; one reaching past the decay's end is off.
void TInitFLIMBase::CalcBinnedDecayMask(const std::vector<int32_t>& mask) {
  const size_t n = FDecay.empty() ? 0 : FDecay[0].size();
  const size_t b = FDecBinned.size();
  if (mask.size() < n || FMaskBinned.size() < b || FSmartBinVec.size() < b) {
    GPULog(gsWarning, "InitFlim: Invalid array length in CalcBinnedDecayMask");
    return;
  }
  size_t pos = 0;
  for (size_t j = 0; j < b; ++j) {
    int32_t on = 1;
    for (int32_t k = 0; k < FSmartBinVec[j]; ++k, ++pos) on = pos < n ? std::min(on, mask[pos]) : 0;
    FMaskBinned[j] = on;
  }
}

// Takes over a caller's bin widths for a decay that is already binned. All checks come before the
// first assignment, so a refused vector leaves the earlier binning as it was.
void TInitFLIMBase::SetSmartBinning(const std::vector<int32_t>& widths) {
  const int32_t points = NumPoints();
  if (static_cast<int32_t>(widths.size()) > points || points > FMaxCurveLength || points <= 2 ||
      widths.size() < 3) {
    GPULog(gsWarning, "InitFlim: Invalid external SmartBinningVec length");
    return;
  }
  if (std::any_of(widths.begin(), widths.end(), [](int32_t w) { return w < 0; })) {
    GPULog(gsWarning, "InitFlim: Negative value in external SmartBinningVec");
    return;
  }
  if (widths[2] < 1) {
    GPULog(gsWarning, "InitFlim: SmartBinningVec[2] must be at least 1");
    return;
  }
  // From the fourth bin on, a width repeats the one before or doubles it: 1, 1, 1, 2, 2, 4 passes,
  // while 1, 1, 1, 3 and 1, 1, 2, 1 are refused. As the third is at least 1, the later ones are
  // too; the first two may be 0.
  for (size_t i = 3; i < widths.size(); ++i)
    if (widths[i] != widths[i - 1] && widths[i] != 2 * widths[i - 1]) {
      GPULog(gsWarning, "InitFlim: Invalid SmartBinning progression");
      return;
    }
  FSmartBinVec = widths;
  if (std::any_of(widths.begin(), widths.end(), [](int32_t w) { return w > 1; })) FisSmartBinned = true;
  // Makes PrepareDecay keep these widths instead of deriving its own; InitializeFitandModels
  // clears the flag.
  FExternalSmartBinning = true;
}

bool TInitFLIMBase::PrepareIRF(std::vector<float>&, bool) {
  return true;
}

// --- settings and models ----------------------------------------------------------------------

void TInitFLIMBase::SetDoFret(int32_t value) {
  FFitControl.DoFRET = value;
  if (TModelDataExp* m = GetModelData(0)) m->SetIsPlotted(false);
}

void TInitFLIMBase::SetSelectedModel(int32_t value) {
  FSelectedModel = std::clamp(value, 0, Count());
}

TModelDataExp* TInitFLIMBase::GetModelData(int32_t i) const {
  return dynamic_cast<TModelDataExp*>(Items(i));
}

// Collects the models that describe the decay about as well as the best one, in order of their
// number of components.
std::vector<const TModelDataExp*> TInitFLIMBase::FittingModels() const {
  const auto hasResult = [](const TModelDataExp* m) {
    // A chi-square of 0 or less, an infinite one or FLT_MAX marks a model without a usable result.
    return m && m->Chi2() > 0 && std::isfinite(m->Chi2()) && m->Chi2() < FLT_MAX;
  };
  double best = FLT_MAX;
  for (int32_t i = 0; i < Count(); ++i)
    if (hasResult(GetModelData(i))) best = std::min<double>(best, GetModelData(i)->Chi2());
  // A model fits as well as the best when its reduced chi-square lies within three of its
  // deviations, sqrt(2 / degrees of freedom), of the best one's.
  std::vector<const TModelDataExp*> fitting;
  for (int32_t i = 0; i < Count(); ++i) {
    const TModelDataExp* m = GetModelData(i);
    if (!hasResult(m)) continue;
    // Each component counts two parameters and the background one, plus those of the IRF. With 200
    // points, two components and five IRF parameters this is 190, so the allowance is
    // 3·sqrt(2/190) ≈ 0.31: a best chi-square of 1.10 admits models up to about 1.44.
    const double dof = std::max(DecayMaskPoints() - (2 * m->NumExp() + 1 + m->NumIrfParams()), 1);
    if (m->Chi2() <= best * (1 + 3 * std::sqrt(2 / dof))) fitting.push_back(m);
  }
  return fitting;
}

const TModelDataExp* TInitFLIMBase::ResponseModel() const {
  const std::vector<const TModelDataExp*> fitting = FittingModels();
  // The list follows the models' order, so its front is the one with the fewest components that
  // still fits.
  return fitting.empty() ? nullptr : fitting.front();
}

double TInitFLIMBase::LeastFittingBackground() const {
  // −1 stands for no fitting model. It cannot be mistaken for a background, because negative
  // backgrounds are raised to 0 before they are compared.
  double least = -1;
  for (const TModelDataExp* m : FittingModels()) {
    const double b = std::max(0.0f, m->FitParam(0)->FittedValue);
    if (least < 0 || b < least) least = b;
  }
  return least;
}

int32_t TInitFLIMBase::GetIRFPara() const {
  const TModelDataExp* m = GetModelData(0);
  return m ? m->NumIrfParams() : 0;
}

// Replaces the first value from SetDecay, which knew just the default mask, by the counts of the
// GPU points that took part in the fit.
void TInitFLIMBase::CalcSelCounts() {
  double sum = 0;
  for (size_t i = 0; i < FDecBinned.size() && i < FMaskBinned.size(); ++i)
    if (FMaskBinned[i] > 0) sum += static_cast<double>(RoundCount(FDecBinned[i]));
  SetStatistic("DecayCntsSel", sum);
}

// numExp counts from 1. The binned or the unbinned axis is chosen by FisSmartBinned, so that the
// IRF matches the curve that CalcCurvesFromParameters builds next.
void TInitFLIMBase::CalcIRFfromParameters(int32_t numExp) {
  if (numExp <= 0) return GPULog(gsInfo, "NumExp < 1");
  TModelDataExp* m = GetModelData(numExp - 1);
  if (!m || FSmartBinVec.size() < 3 || FDecay.empty()) return;
  if (FisSmartBinned)
    m->CalcIRFfromParametersBinned(FDecBinned, FSmartBinVec);
  else
    m->CalcIRFfromParametersunbinned(FDecay[0], FSmartBinVec[2], FSmartBinVec[0] + FSmartBinVec[1]);
}

void TInitFLIMBase::CalcCurvesFromParameters(int32_t numExp) {
  if (numExp <= 0) return GPULog(gsInfo, "NumExp < 1");
  TModelDataExp* m = GetModelData(numExp - 1);
  if (!m || FDecay.empty()) return;
  // On a binned axis the model has one point per GPU bin, otherwise one per point of the decay.
  const int32_t points = FisSmartBinned ? static_cast<int32_t>(FSmartBinVec.size()) : NumPoints();
  if (points != m->NumPoints()) {
    GPULog(gsWarning, "TModelData: NumPoints does not match ModelData.NumPoints.");
    m->SetNumPoints(points);
  }
  m->CalcCurvesFromParameters(FisSmartBinned ? FSmartBinVec : FOrgBinning, FResolution, FisSmartBinned);
  const std::vector<float>& d = FDecay[0];
  const std::vector<float>& fit = m->DecayFit();
  std::vector<float> resids(fit.size(), 0.0f);
  double chi = 0;
  for (size_t i = 0; i < resids.size() && i < d.size(); ++i) {
    // Each residual is in units of the expected counting error: 120 counts against a fit of 100
    // give 20 / 10 = 2. The floor of 0.1 keeps a fit near 0 from dividing by zero; one count
    // against a fit of 0 gives about 3.2.
    resids[i] = static_cast<float>((d[i] - fit[i]) / std::sqrt(std::max(static_cast<double>(fit[i]), 0.1)));
    if (i < FDecMask.Mask.size() && FDecMask.Mask[i] > 0) chi += static_cast<double>(resids[i]) * resids[i];
  }
  m->SetResids(resids);
  // This overwrites the chi-square that came from the GPU. The divisor is the selected points less
  // 2·numExp + 1, so 250 points and two components give 245, and it is held at 1 or more for very
  // short selections.
  m->SetChi2(static_cast<float>(chi / std::max(FDecMask.NumPoints - (2 * numExp + 1), 1)));
  m->CalcScore();
}

// Looks at the first three models at most and returns a number counted from 1, or 0 if none of
// them has a result. The strict comparison gives a tie to the model with fewer components: 1.30,
// 1.05, 1.05 returns 2.
int32_t TInitFLIMBase::SmallestChi2Model(const std::vector<float>& chi2, const std::vector<bool>& hasResult) {
  int32_t best = 0;
  for (size_t i = 0; i < std::min<size_t>({3, chi2.size(), hasResult.size()}); ++i)
    if (hasResult[i] && (best == 0 || chi2[i] < chi2[static_cast<size_t>(best - 1)]))
      best = static_cast<int32_t>(i) + 1;
  return best;
}

// --- the GPU inputs ---------------------------------------------------------------------------

bool TInitFLIMBase::FillDecayInput(TRawDataArrayTCSPC& rawData, TFlimDecayHandlingArray& decayHandling) {
  const size_t b = FDecBinned.size();
  if (FSmartBinVec.size() != b || FMaskBinned.size() != b) {
    GPULog(gsWarning, "InitFlimBase: Inconsistent decay input array lengths");
    return false;
  }
  rawData.resize(b);
  decayHandling.resize(b);
  for (size_t i = 0; i < b; ++i) {
    // The variance of a count is about the count itself, hence the weight 1 / count. The floor of
    // 1 gives empty bins the weight 1 instead of a division by zero.
    rawData[i] = {FDecBinned[i], 1.0f / std::max(FDecBinned[i], 1.0f)};
    decayHandling[i] = {FSmartBinVec[i], FMaskBinned[i]};
  }
  return true;
}

// Lays out the start of each shot in one of two forms. The search has nine lifetimes per shot, in
// unit bins; the refit has twenty values per model, shared by all its shots. FNumShots is set to
// match in both cases.
bool TInitFLIMBase::FillStartValues(std::vector<float>& startValues, std::vector<int32_t>& modelIdx) {
  const int32_t models = std::min(Count(), kMaxExp);
  if (models <= 0) return false;
  if (FFitControl.DoBootstrap > 0) {
    const int32_t shots = FFitControl.DoBootstrap;
    // Two models at 100 shots each give 40 values and 200 shots, the first hundred of model 1. A
    // model's fitted values stand at the front of its twenty, and places 18 and 19 take random
    // numbers.
    startValues.assign(static_cast<size_t>(20 * models), 0.0f);
    modelIdx.clear();
    for (int32_t m = 0; m < models; ++m) {
      const TModelDataExp* model = GetModelData(m);
      for (int32_t p = 0; p < kParamRecords; ++p) {
        const TGPUFitParamObj* par = model ? model->FitParam(p) : nullptr;
        startValues[static_cast<size_t>(20 * m + p)] = par ? par->FittedValue : 0.0f;
      }
      startValues[static_cast<size_t>(20 * m + 18)] = static_cast<float>(FRandom.Below(1000));
      startValues[static_cast<size_t>(20 * m + 19)] = static_cast<float>(FRandom.Below(1000));
      modelIdx.insert(modelIdx.end(), static_cast<size_t>(shots), m + 1);
    }
    FNumShots = shots * models;
    return true;
  }

  if (FSmartBinVec.size() < 3 || FSmartBinVec[2] < 1) {
    GPULog(gsWarning, "InitFlim: No unit bin for the start values");
    return false;
  }
  const double span = std::accumulate(FSmartBinVec.begin(), FSmartBinVec.end(), 0.0);
  // A third of the decay's time range in unit bins.
  const int64_t L = RoundCount(span / 3 / FSmartBinVec[2]);
  // Widths that add up to 3000 with a third bin of 2 give L = 500. The upper bound keeps L within
  // what the 32-bit random draw accepts.
  if (L < 1 || L > INT32_MAX) {
    GPULog(gsWarning, "InitFlim: The decay is too short for start values");
    return false;
  }
  // With three models this is 550 + 1 = 551 shots: 0 to 9 for model 1, 10 to 120 for model 2 and
  // 121 to 550 for model 3.
  const size_t shots = static_cast<size_t>(kLastShot[models - 1] + 1);
  modelIdx.assign(shots, 0);
  startValues.assign(9 * shots, 0.0f);
  FNumShots = static_cast<int32_t>(shots);
  const auto random = [this](int64_t n) { return static_cast<int64_t>(FRandom.Below(static_cast<uint32_t>(n))); };
  // Draws the next lifetime below the fraction f of the one before, so a shot's lifetimes run from
  // long to short. For v = 100 and f = 0.6, b is 60 and the result is 1 + random(59). Once b falls
  // below 2 there is no room left and the result stays at 1.
  const auto nextVal = [&](int64_t v, double f) {
    const int64_t b = RoundCount(static_cast<double>(v) * f);
    return b >= 2 ? 1 + random(b - 1) : int64_t{1};
  };
  for (int32_t m = 1; m <= models; ++m) {
    TModelDataExp* model = GetModelData(m - 1);
    const double f = m == 2 ? 0.6 : m <= 4 ? 0.8 : 0.9;
    const int32_t from = m == 1 ? 0 : kLastShot[m - 2] + 1;
    for (int32_t k = from; k <= kLastShot[m - 1]; ++k) {
      float* tau = &startValues[static_cast<size_t>(9 * k)];
      modelIdx[static_cast<size_t>(k)] = m;
      if (m == 1) {
        // A single component needs no random draw: its ten shots step evenly up to L, so L = 500
        // gives 50, 100 and on to 500.
        tau[0] = static_cast<float>(RoundCount(static_cast<double>(L) / 10 * (k + 1)));
      } else {
        int64_t v = 1 + random(L);
        tau[0] = static_cast<float>(v);
        for (int32_t e = 1; e < m; ++e) {
          v = nextVal(v, f);
          tau[e] = static_cast<float>(v);
        }
      }
      // A lifetime held by the user replaces the drawn one in every shot. Shots that become equal
      // through this are run once, as DistinctShots merges them: a one-component model with its
      // lifetime held shrinks from ten shots to one run.
      if (model)
        for (int32_t e = 0; e < m; ++e)
          if (model->GetLTIsFitted(e) && model->GetLTIsFixed(e)) tau[e] = model->GetLiftimeGPU(e);
    }
  }
  return true;
}

// Writes one block of kParamRecords records per model, holding the limits and the list of
// parameters to vary. In the search it also corrects and completes limits in the models
// themselves, and the refit then reads those stored values.
bool TInitFLIMBase::FillParamHandling(TFLIMParamHandlingArray& paramHandling) {
  if (Count() <= 0) {
    GPULog(gsWarning, "InitFlim: Invalid number of models");
    return false;
  }
  // Checked for every model beforehand, because the loop below uses each parameter without testing
  // it for null.
  for (int32_t m = 0; m < Count(); ++m)
    if (!GetModelData(m) || GetModelData(m)->NumPar() < kParamRecords) {
      GPULog(gsWarning, "InitFlim: Invalid FitParam array length");
      return false;
    }
  if (FSmartBinVec.empty()) {
    GPULog(gsWarning, "InitFlim: SmartBinning vector is empty");
    return false;
  }
  const bool bootstrap = FFitControl.DoBootstrap > 0;
  // The decay's time range in seconds.
  const double range = std::accumulate(FSmartBinVec.begin(), FSmartBinVec.end(), 0.0) * FResolution;
  paramHandling.assign(static_cast<size_t>(kParamRecords * Count()), TFLIMParamHandling{});
  for (int32_t m = 0; m < Count(); ++m) {
    TModelDataExp* model = GetModelData(m);
    TFLIMParamHandling* block = &paramHandling[static_cast<size_t>(kParamRecords * m)];
    int32_t fitted = 0;
    for (int32_t p = 0; p < kParamRecords; ++p) {
      TGPUFitParamObj* par = model->FitParam(p);
      TFLIMParamHandling& r = block[p];
      r.Modelidx = m;
      if (bootstrap) {
        r.LowerLimit = par->LowerLimit;
        r.UpperLimit = par->UpperLimit;
      } else {
        // Limits given the wrong way round are exchanged in the parameter itself, so the models
        // hold them in order afterwards too.
        if (par->LowerLimit > par->UpperLimit) std::swap(par->LowerLimit, par->UpperLimit);
        r.LowerLimit = par->HasLowerLimit ? par->LowerLimit : 1e-20f;
        r.UpperLimit = par->HasUpperLimit ? par->UpperLimit : 1e20f;
      }
      // The numbers of the varied parameters are packed at the front of the block, whichever
      // record they belong to. If parameters 0, 1 and 2 are fitted and 1 is held, record 0 maps to
      // 0 and record 1 maps to 2.
      if (par->IsFitted && !par->IsFixed) block[fitted++].FittingMap = p;
    }
    if (bootstrap) continue;
    // Parameter 0 is the background; component e has its amplitude at 2e + 1 and its lifetime at
    // 2e + 2. The model at index m has m + 1 components, hence the inclusive bound.
    for (int32_t e = 0; e <= m; ++e) {
      TGPUFitParamObj* a = model->FitParam(2 * e + 1);
      TFLIMParamHandling& ra = block[2 * e + 1];
      if (!a->HasUpperLimit) {
        // A lower limit of 1e-9 instead of 0 keeps the amplitude above zero. A nonzero lower limit
        // from the user stays.
        if (!a->HasLowerLimit || a->LowerLimit == 0) ra.LowerLimit = a->LowerLimit = 1e-9f;
        ra.UpperLimit = a->UpperLimit = 1e20f;
      }
      TGPUFitParamObj* t = model->FitParam(2 * e + 2);
      TFLIMParamHandling& rt = block[2 * e + 2];
      // Lifetimes may reach 15 times the measured range, so a decay of 50 ns allows 750 ns; the
      // default lower end is 1e-11 s, which is 10 ps.
      if (!t->HasUpperLimit) rt.UpperLimit = t->UpperLimit = static_cast<float>(15 * range);
      if (!t->HasLowerLimit) rt.LowerLimit = t->LowerLimit = 1e-11f;
    }
  }
  return true;
}

// --- the run ----------------------------------------------------------------------------------

TProgEnum TInitFLIMBase::FitProgram(int32_t histLength) {
  return histLength > kShortGPUPoints ? PROG_INITSEARCH : PROG_INITSEARCH_SDVR;
}

// Checks the inputs, builds the program, runs the shots and reads the results back. On success
// chi2 holds one value and fitPar one row of numPar values per shot, even where several shots
// shared a run. The last three outputs carry results in the refit; in the search they are
// placeholders of one element.
bool TInitFLIMBase::RunGPUFit(const TRawDataArrayTCSPC& rawData, const TFlimDecayHandlingArray& decayHandling,
                              const std::vector<float>& irf, const std::vector<float>& startValues,
                              const std::vector<int32_t>& modelIdx,
                              const TFLIMParamHandlingArray& paramHandling, int32_t histLength,
                              int32_t numPar, std::vector<float>& chi2, std::vector<float>& fitPar,
                              std::vector<float>& amRel, std::vector<float>& avLT,
                              std::vector<float>& intens) {
  GPULog(gsInfo, "InitFlim start GPU");
  try {
    const size_t shots = modelIdx.size();
    const bool bootstrap = FFitControl.DoBootstrap > 0;
    const auto h = static_cast<size_t>(std::max(histLength, 0));
    // The kernel reads as far as the control record and the shots say: every input must reach.
    const size_t models = paramHandling.size() / kParamRecords;
    const int32_t irfModel = bootstrap ? 0 : FFitControl.IRFModel;
    // The floats the IRF input must hold: five parameters, one curve per model, or one curve for
    // all. Three models on 256 points need 768 in the refit and 256 in a search with a single
    // curve.
    const size_t irfNeeded = irfModel == 1 ? 5 : irfModel == 0 ? models * h : h;
    // The kernel takes any model index as 1 to 6 components.
    const bool shotsFit = std::all_of(modelIdx.begin(), modelIdx.end(), [&](int32_t v) {
      const auto m = static_cast<size_t>(std::clamp(v, 1, kMaxExp));
      return m <= models && (!bootstrap || startValues.size() >= 20 * m);
    });
    // Set before the buffers are created, because the control record is copied to the device at
    // that moment; a later change would not reach the kernel.
    FFitControl.HistLength = histLength;
    if (shots == 0 || h == 0 || rawData.size() < h || decayHandling.size() < h || irf.size() < irfNeeded ||
        !shotsFit || (!bootstrap && startValues.size() < 9 * shots) ||
        numPar != 13 + (irfModel == 1 ? 5 : 0)) {
      Note(gsWarning, "InitFlimBase: GPU input does not match the fit control", "RunGPUFit");
      return false;
    }
    TCLDevice* device = OpenCLDevice();
    if (!device || !FGPUContext) {
      Note(gsError, "InitFit: OpenCL device is not initialized.", "RunGPUFit");
      return false;
    }
    auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<TCLProgram> program =
        GPUProgs().GetGPUProgContext(*FGPUContext, FitProgram(histLength));
    if (!program) {
      Note(gsWarning, "Initialization model not compiled.", "RunGPUFit");
      return false;
    }
    GPULog(gsInfo, "GPUFit Compilation: " + std::to_string(ElapsedMs(started)) + " ms");
    // Building the program can take long, so the end of the session is checked again before any
    // shot is started.
    if (SessionEnds()) {
      Note(gsInfo, "Terminated after the fit's program build", "RunGPUFit");
      return false;
    }
    const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(*FGPUContext);
    const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("fitter");
    if (!queue->Valid() || queue->Status != CL_SUCCESS || !kernel->Valid() || kernel->Status != CL_SUCCESS) {
      GPULog(gsInfo, " Commandqueue or Kernel issue");
      Record("RunGPUFit", "Commandqueue or Kernel issue");
      return false;
    }
    // The search fits each distinct shot once; a resampled refit draws by its shot's number.
    std::vector<size_t> runOf;
    std::vector<int32_t> runModels;
    std::vector<float> runStarts;
    if (!bootstrap) DistinctShots(modelIdx, startValues, runOf, runModels, runStarts);
    const std::vector<int32_t>& runModel = bootstrap ? modelIdx : runModels;
    const std::vector<float>& runStart = bootstrap ? startValues : runStarts;
    const size_t runs = runModel.size();
    chi2.assign(runs, 0.0f);
    fitPar.assign(static_cast<size_t>(numPar) * runs, 0.0f);
    const size_t extra = bootstrap ? static_cast<size_t>(std::max(FNumShots, 0)) : 0;
    // An OpenCL buffer cannot have size 0, and the kernel's arguments must all be set, so unused
    // outputs get one element.
    amRel.assign(bootstrap ? extra * 6 : 1, 0.0f);
    avLT.assign(bootstrap ? extra * 2 : 1, 0.0f);
    intens.assign(bootstrap ? extra * 7 : 1, 0.0f);
    // The three extra outputs are sized from FNumShots while the kernel runs one work item per
    // shot, so a smaller FNumShots would let it write past their ends.
    if (bootstrap && extra < shots) {
      Note(gsWarning, "InitFlimBase: GPU input does not match the fit control", "RunGPUFit");
      return false;
    }
    const auto input = [&](const void* data, size_t bytes) {
      // OpenCL's interface takes a pointer to non-const data, but with these flags it just copies
      // from it.
      return device->CreateBuffer(*FGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                                  const_cast<void*>(data));
    };
    const auto output = [&](size_t bytes) {
      return device->CreateBuffer(*FGPUContext, CL_MEM_WRITE_ONLY, bytes);
    };
    // The place in this array is the kernel's argument number, so the order here and the kernel's
    // parameter list must change together. Buffers 7 to 11 are the outputs read below.
    std::unique_ptr<TCLBuffer> buffers[12] = {
        input(rawData.data(), h * sizeof(TRawData)),
        input(decayHandling.data(), h * sizeof(TFLIMDecayHandling)),
        input(irf.data(), irf.size() * sizeof(float)),
        input(&FFitControl, sizeof(TFLIMFitControl)),
        input(runModel.data(), runs * sizeof(int32_t)),
        input(runStart.data(), runStart.size() * sizeof(float)),
        input(paramHandling.data(), paramHandling.size() * sizeof(TFLIMParamHandling)),
        output(chi2.size() * sizeof(float)),
        output(fitPar.size() * sizeof(float)),
        output(amRel.size() * sizeof(float)),
        output(avLT.size() * sizeof(float)),
        output(intens.size() * sizeof(float))};
    for (cl_uint i = 0; i < 12; ++i)
      if (!buffers[i]->Valid() || buffers[i]->Status != CL_SUCCESS || !kernel->SetArg(i, *buffers[i])) {
        Note(gsError, " Commandqueue or Kernel issue", "RunGPUFit");
        return false;
      }
    started = std::chrono::steady_clock::now();
    // A processor device runs the work items of a work-group one after the other in one thread:
    // one work item per group spreads the shots over its cores.
    const std::vector<size_t> local = device->Info().IsCPU ? std::vector<size_t>{1} : std::vector<size_t>{};
    if (!queue->Execute(*kernel, {runs}, local)) {
      Note(gsError, " Commandqueue or Kernel issue", "RunGPUFit");
      return false;
    }
    GPULog(gsInfo, "GPUFit done: " + std::to_string(ElapsedMs(started)) + " ms");
    bool read = queue->Read(*buffers[7], chi2.data(), chi2.size() * sizeof(float)) &&
                queue->Read(*buffers[8], fitPar.data(), fitPar.size() * sizeof(float));
    if (bootstrap)
      read = read && queue->Read(*buffers[9], amRel.data(), amRel.size() * sizeof(float)) &&
             queue->Read(*buffers[10], avLT.data(), avLT.size() * sizeof(float)) &&
             queue->Read(*buffers[11], intens.data(), intens.size() * sizeof(float));
    if (!read) {
      Note(gsError, " Commandqueue or Kernel issue", "RunGPUFit");
      return false;
    }
    // Spreads the runs back over the shots. If shots 0 and 2 shared run 1, both get its chi-square
    // and its row of parameters, so callers can index by shot without knowing of the merging.
    if (!bootstrap) {
      std::vector<float> shotChi2(shots), shotPar(static_cast<size_t>(numPar) * shots);
      const auto row = static_cast<size_t>(numPar);
      for (size_t k = 0; k < shots; ++k) {
        shotChi2[k] = chi2[runOf[k]];
        std::copy_n(fitPar.begin() + static_cast<std::ptrdiff_t>(row * runOf[k]), row,
                    shotPar.begin() + static_cast<std::ptrdiff_t>(row * k));
      }
      chi2.swap(shotChi2);
      fitPar.swap(shotPar);
    }
    return true;
  } catch (const std::exception& e) {
    Note(gsError, "InitFlimBase: " + ExceptionClassName(e) + ": " + e.what(), "RunGPUFit");
    return false;
  }
}

void TInitFLIMBase::TakeShot(TModelDataExp& model, const float* values, int32_t count) {
  // Copies as many values as both sides have. Parameters beyond count, such as those the kernel
  // does not fit, keep what they held.
  for (int32_t p = 0; p < std::min(count, model.NumPar()); ++p) model.FitParam(p)->FittedValue = values[p];
}

// The whole fit: prepare the decay, get the IRF, fill the inputs, search, take each model's best
// shot and, if asked for, refit for the deviations. Every failure is noted and ends the fit with
// FIsCalculated still false.
void TInitFLIMBase::EstimateInit() {
  FIsWorking = true;
  FIsCalculated = false;
  FEstimateInitSuccess = false;
  GPULog(gsInfo, "InitFlim start");
  // Every fit searches with the class's own limit, capped by the caller's, whatever the last
  // bootstrap left in the control record.
  FFitControl.DoBootstrap = 0;
  FFitControl.Maxiter = FSearchMaxIter > 0 ? std::min(FOwnMaxiter, FSearchMaxIter) : FOwnMaxiter;
  // The destructor runs on every way out, early returns and exceptions included, so the working
  // flag is cleared and an owned context freed without each return having to do it.
  struct TEnd {
    TInitFLIMBase& Fit;
    ~TEnd() {
      Fit.FIsWorking = false;
      Fit.FreeOwnedContext();
    }
  } end{*this};
  const auto fail = [this](TGPUSeverity severity, const std::string& text) {
    Note(severity, text, "EstimateInit");
  };
  // A fit asked for after the session's end began (a window still loading) builds and runs no
  // program: the end does not wait for it.
  if (SessionEnds()) return fail(gsInfo, "Terminated before the fit's set-up");
  try {
    if (!PrepareDecay()) return fail(gsWarning, "InitFlim start: PrepareDecay failed");
    // Seeding comes before anything is drawn, since both the kernel's seed and the random start
    // lifetimes are taken from FRandom.
    SeedFromData(1);
    FFitControl.Seed = static_cast<int32_t>(FRandom.Below(10000));
    std::vector<float> irf;
    // Must stand between PrepareDecay, whose bins it uses, and FillDecayInput, which copies the
    // mask: the tail fit still clears mask points in here.
    if (!PrepareIRF(irf, false)) return fail(gsWarning, "InitFlim start: PrepareIRF failed");
    const auto histLen = static_cast<int32_t>(FSmartBinVec.size());
    for (int32_t i = 0; i < Count(); ++i)
      if (TModelDataExp* m = GetModelData(i)) {
        // The GPU counts time in units of its third bin, which after binning can be wider than the
        // data's: 4 points of 25 ps make 100 ps per unit.
        m->SetLTFac(static_cast<float>(FResolution * FSmartBinVec[2]));
        if (FFitControl.DoFRET == 1) m->InitandCreateFretParams();
      }
    TRawDataArrayTCSPC rawData;
    TFlimDecayHandlingArray decayHandling;
    std::vector<float> startValues;
    std::vector<int32_t> modelIdx;
    TFLIMParamHandlingArray paramHandling;
    if (!FillDecayInput(rawData, decayHandling))
      return fail(gsWarning, "InitFlim start: FillDecayInput failed");
    if (!FillStartValues(startValues, modelIdx))
      return fail(gsWarning, "InitFlim start: FillStartValues failed");
    if (!FillParamHandling(paramHandling)) return fail(gsWarning, "InitFlim start: FillParamHandling failed");
    if (!OpenCLDevice()) return fail(gsError, "InitFit: OpenCL device is not initialized.");
    if (!EnsureContext("EstimateInit")) return;
    // The kernel writes the background and components, then the modelled IRF's parameters.
    const int32_t stride = 13 + (FFitControl.IRFModel == 1 ? 5 : 0);
    std::vector<float> chi2, fitPar, amRel, avLT, intens;
    if (!RunGPUFit(rawData, decayHandling, irf, startValues, modelIdx, paramHandling, histLen, stride, chi2,
                   fitPar, amRel, avLT, intens))
      return fail(gsError, "RunGPUFit creation failed");
    // Waits until here because the mask has its final form after PrepareIRF.
    CalcSelCounts();

    std::vector<float> bestChi;
    // Gives for each model the number of its best shot, or a negative number if none is usable.
    const std::vector<int64_t> best = BestShots(chi2, 0, modelIdx, 1, Count(), bestChi);
    std::vector<bool> hasResult(static_cast<size_t>(Count()), false);
    std::vector<float> modelChi(static_cast<size_t>(Count()), FLT_MAX);
    for (int32_t i = 0; i < Count(); ++i) {
      TModelDataExp* m = GetModelData(i);
      if (!m) continue;
      if (best[static_cast<size_t>(i)] < 0) {
        // No shot of the model ended with a finite chi-square: it has nothing to show.
        m->EmptyModelData();
        // Here fail just records the message. The loop goes on, so one model without a result does
        // not spoil the others.
        fail(gsWarning, "InitFlim: " + NoFiniteShot(*m));
        continue;
      }
      m->SetChi2(bestChi[static_cast<size_t>(i)]);
      // Picks the row of the best shot: shot 37 with 18 values per row starts at 666. The
      // parameters come first because the IRF, the curves and all the derived values below are
      // calculated from them.
      TakeShot(*m, &fitPar[static_cast<size_t>(stride * best[static_cast<size_t>(i)])], stride);
      CalcIRFfromParameters(i + 1);
      CalcCurvesFromParameters(i + 1);
      m->CalcRelAmpl();
      if (FFitControl.DoFRET > 0) m->CalcFRETPara(FFitControl.Donor, FFitControl.QuDonor);
      m->CalcIntens(FResolution);
      m->AutoPrefix();
      m->MakeLTColor();
      hasResult[static_cast<size_t>(i)] = true;
      // Takes the chi-square that CalcCurvesFromParameters has just recalculated, not the GPU's,
      // so the models are compared on the curves that are shown.
      modelChi[static_cast<size_t>(i)] = m->Chi2();
    }
    FModelSmallestChi2 = SmallestChi2Model(modelChi, hasResult);
    if (FModelSmallestChi2 == 0) return fail(gsWarning, "InitFlim: No model has a result");
    // RunBootstrap sets IRFModel to 0 for its own run; restoring it lets a later search use the
    // class's model again.
    const int32_t irfModel = FFitControl.IRFModel;
    if (FWithDeviations) RunBootstrap();
    FFitControl.IRFModel = irfModel;
    FIsCalculated = true;
    // RunBootstrap clears FHasStd at its start and sets it at its end. A refit that fails
    // therefore leaves the fit calculated, with its models usable, but not marked as a success.
    FEstimateInitSuccess = FHasStd;
  } catch (const std::exception& e) {
    FIsCalculated = false;
    fail(gsError, std::string("InitFlim Exception: ") + e.what());
  }
}

// Repeats the fit kBootstrapShots times per model and takes the scatter of the results as the
// deviations. It needs the models' fitted values and the GPU's bins, so a search must have gone
// before.
bool TInitFLIMBase::RunBootstrap() {
  FHasStd = false;
  GPULog(gsInfo, "InitFlim Bootstr. start");
  const auto started = std::chrono::steady_clock::now();
  // Set before the filling methods are called, since they, and RunGPUFit too, choose their layout
  // by this field.
  FFitControl.DoBootstrap = kBootstrapShots;
  SeedFromData(2);
  FFitControl.Seed = static_cast<int32_t>(FRandom.Below(10000));
  FNumShots = kBootstrapShots * Count();
  FFitControl.Maxiter = 20;
  FFitControl.IRFModel = 0;  // each model's own fitted IRF, fixed
  FFitControl.Resolution = static_cast<float>(FResolution);
  const auto histLen = static_cast<int32_t>(FDecBinned.size());
  // The background and six components of two parameters each make 13. The IRF is held, so its five
  // parameters are missing from the rows, as RunGPUFit demands for this mode.
  constexpr int32_t numPar = 13;
  TRawDataArrayTCSPC rawData;
  TFlimDecayHandlingArray decayHandling;
  std::vector<float> irf, startValues;
  std::vector<int32_t> modelIdx;
  TFLIMParamHandlingArray paramHandling;
  try {
    const auto failed = [this](const char* text) {
      Note(gsInfo, text, "RunBootstrap");
      return false;
    };
    if (!FillDecayInput(rawData, decayHandling)) return failed("InitFlim Bootstr. FillDecayInput failed");
    if (!PrepareIRF(irf, true)) return failed("InitFlim Bootstr. PrepareIRF failed");
    if (!FillStartValues(startValues, modelIdx)) return failed("InitFlim Bootstr. FillStartValues failed");
    if (!FillParamHandling(paramHandling)) return failed("InitFlim Bootstr. FillParamHandling failed");
  } catch (const std::exception& e) {
    Note(gsError,
         std::string("Exception Bootstrap: InitFLIM Decay + IRF preparation") + e.what() + " stack \r\n",
         "RunBootstrap");
    return false;
  }
  // A context that was there on entry, as when EstimateInit calls, is left for its holder to free.
  // One that EnsureContext makes below is freed on leaving.
  const bool lent = FGPUContext != nullptr;
  struct TEnd {
    TInitFLIMBase& Fit;
    bool Lent;
    ~TEnd() {
      if (!Lent) Fit.FreeOwnedContext();
    }
  } end{*this, lent};
  try {
    if (!EnsureContext("RunBootstrap")) return false;
    std::vector<float> chi2, fitPar, amRel, avLT, intens;
    if (!RunGPUFit(rawData, decayHandling, irf, startValues, modelIdx, paramHandling, histLen, numPar, chi2,
                   fitPar, amRel, avLT, intens)) {
      Note(gsWarning, "RunGPUFit failed", "RunBootstrap");
      return false;
    }
    for (int32_t i = 0; i < Count(); ++i)
      if (TModelDataExp* m = GetModelData(i)) {
        // Each call takes a table with one row per shot, the row's width and the identifier of the
        // first parameter concerned. The widths 13, 6, 2 and 7 must agree with the sizes RunGPUFit
        // gives these arrays.
        m->CalcVariance(fitPar, chi2, kBootstrapShots, numPar, "Bkgr");
        m->CalcVariance(amRel, chi2, kBootstrapShots, 6, "A_Rel1");
        m->CalcVariance(avLT, chi2, kBootstrapShots, 2, FFitControl.DoFRET ? "FRET_Eff" : "%tau_AvAmp");
        m->CalcVariance(intens, chi2, kBootstrapShots, 7, "Intens");
      }
    GPULog(gsInfo, "Bootstrap Time: " + std::to_string(ElapsedMs(started)));
    FHasStd = true;
    return true;
  } catch (const std::exception& e) {
    Note(gsError, std::string("Bootstrap Exception: ") + e.what(), "RunBootstrap");
    return false;
  }
}

// --- copy -------------------------------------------------------------------------------------

void TInitFLIMBase::Assign(const TFitBase* source) {
  // The base part is taken from any kind of fit; the rest needs a source of this family, and for
  // another the method ends after the cast.
  TFitBase::Assign(source);
  const auto* src = dynamic_cast<const TInitFLIMBase*>(source);
  if (!src) return;
  FModelSmallestChi2 = src->FModelSmallestChi2;
  FisSmartBinned = src->FisSmartBinned;
  FResolution = src->FResolution;
  FOrgBinning = src->FOrgBinning;
  FSmartBinVec = src->FSmartBinVec;
  FDecBinned = src->FDecBinned;
  FMaskBinned = src->FMaskBinned;
  // The control record is copied field by field, so the iteration limit and seed of this fit are
  // not taken from the source here.
  FFitControl.HistLength = src->FFitControl.HistLength;
  FFitControl.IRFModel = src->FFitControl.IRFModel;
  FFitControl.DoFRET = src->FFitControl.DoFRET;
  FFitControl.Donor = src->FFitControl.Donor;
  FFitControl.QuDonor = src->FFitControl.QuDonor;
  FIsCalculated = src->FIsCalculated.load();
  // The models are created by this object's own class and then filled one by one, so each fit owns
  // its models and a change in one does not reach the other.
  CreateModelData(src->Count());
  for (int32_t i = 0; i < src->Count(); ++i) {
    // A slot that is empty in the source is emptied here too, which keeps index and number of
    // components in step.
    if (!src->Items(i))
      FModels[static_cast<size_t>(i)].reset();
    else if (Items(i))
      Items(i)->Assign(src->Items(i));
  }
  // Without statistics in the source, none are left here. Otherwise a new set is built and filled
  // parameter by parameter, so the two fits share nothing.
  FGeneralFitParams.reset();
  if (const TFitModelData* g = src->FGeneralFitParams.get()) {
    FGeneralFitParams = std::make_unique<TFitModelData>(g->ModelName());
    FGeneralFitParams->SetNumPar(g->NumPar());
    for (int32_t i = 0; i < g->NumPar(); ++i) FGeneralFitParams->FitParam(i)->Assign(g->FitParam(i));
  }
}

}  // namespace vsk
