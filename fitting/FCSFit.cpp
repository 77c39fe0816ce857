/*
 * Sets up and evaluates the fit of diffusion curves with five candidate models per curve: one or
 * two species combined with up to two triplet terms. The candidates share one layout of 16
 * parameters, and those a candidate lacks are switched off rather than removed. The curves have to
 * be set before InitializeFitandModels, which creates the models from their number and length. The
 * Fill methods then flatten mask, curves, limits and start values into tables for the fit, and
 * TFCSData turns fitted values back into a curve, residuals and chi-square.
 */
#include "fitting/FCSFit.h"

#include <algorithm>
#include <cmath>
#include <utility>


namespace vsk {
namespace {

// One row of the parameter tables below. Fitted and Fixed are separate flags: N, C, mol. Brt. and
// D have neither, so they are not varied by the fit and not held by the user either.
struct TFCSTemplate {
  const char* Name;
  const char* Ident;
  const char* Unit;
  bool Fitted;
  bool Fixed;
  float Lower, Upper;
};

// The row order is the parameter index, since InitFitParams numbers the rows as it goes: general 0
// to 5, species 1 at 6 to 8, species 2 at 9 to 11, triplet 1 at 12 and 13, triplet 2 at 14 and 15.
// A row added or moved here shifts the ranges in kCandidates and the index constants of TFCSData.
const TFCSTemplate kGeneral[6] = {{"V_Eff", "General_V_Eff", "fl", false, true, 0.001f, 1e20f},
                                  {"%kappa", "General_kappa", "", true, false, 0.7f, 10},
                                  {"N", "General_N", "", false, false, 0.0001f, 1e20f},
                                  {"C", "General_C", "nmol/l", false, false, 0.0001f, 1e20f},
                                  {"cps", "General_cps", "cps", false, true, 0.1f, 1e20f},
                                  {"mol. Brt.", "General_mol_Brt.", "cpsm", false, false, 0.1f, 1e20f}};
const TFCSTemplate kSpecies[3] = {{"%rho", "Diffusion_rho", "", true, false, 0, 1000},
                                  {"%tau", "Diffusion_tau", "\xC2\xB5s", true, false, 0.001f, 100000},
                                  {"D", "Diffusion_D", "\xC2\xB5m\xC2\xB2/s", false, false, 0.001f, 1e20f}};
const TFCSTemplate kTriplet[2] = {{"T", "Triplet_T", "", true, false, 0, 500},
                                  {"%tau_Trip", "Triplet_tau_Trip", "\xC2\xB5s", true, false, 0.1f, 10}};

// The suffix goes on both name and identifier, so species 2 gets "%rho_2" and "Diffusion_rho_2";
// the general parameters pass an empty one.
TGPUFitParam FromTemplate(const TFCSTemplate& t, const std::string& suffix, int32_t index, int32_t group,
                          const char* groupName) {
  TGPUFitParam p;
  p.Name = t.Name + suffix;
  p.Ident = t.Ident + suffix;
  p.Index = index;
  p.GroupIdx = group;
  p.ParameterUnit = t.Unit;
  p.SetPrefix(pfNone);
  p.IsFitted = t.Fitted;
  p.IsFixed = t.Fixed;
  p.IsPlotted = true;
  p.LowerLimit = t.Lower;
  p.UpperLimit = t.Upper;
  p.Digits = 3;
  p.Groupname = groupName;
  return p;
}

struct TCandidate {
  const char* Name;
  const char* Ident;
  int32_t OffFirst, OffLast;  // the switched-off parameters as one range (see SwitchedOff)
  int32_t Species, Triplets;
};
// The row number is the model number k used throughout. Range 9 to 15 takes out species 2 and both
// triplets; 16 to 15 is empty and leaves all parameters on.
const TCandidate kCandidates[TFCSFit::kModelsPerCurve] = {
    {"Pure Diff. (Species: 1)", "FCSBase_S1_T0", 9, 15, 1, 0},
    {"Pure Diff. (Species: 2)", "FCSBase_S2_T0", 12, 15, 2, 0},
    {"Triplet (Species: 1; Tripl.: 1)", "FCSBase_S1_T1", 9, 11, 1, 1},
    {"Triplet (Species: 2; Tripl.: 1)", "FCSBase_S2_T1", 14, 15, 2, 1},
    {"Triplet (Species: 2; Tripl.: 2)", "FCSBase_S2_T2", 16, 15, 2, 2}};

// Tells whether candidate k lacks parameter i. A single range cannot hold the gap of candidate 2,
// which keeps triplet 1 (12, 13) between two parts that are off.
bool SwitchedOff(int32_t k, int32_t i) {
  const TCandidate& c = kCandidates[k];
  // Candidate 2 has neither species 2 (9..11) nor triplet 2 (14, 15).
  if (k == 2 && (i == 14 || i == 15)) return true;
  return i >= c.OffFirst && i <= c.OffLast;
}

// The first shot of each candidate: 21, 50, 50, 80 and 99 shots.
int32_t CandidateOfShot(int32_t j) {
  if (j <= 20) return 0;
  if (j <= 70) return 1;
  if (j <= 120) return 2;
  if (j <= 200) return 3;
  return 4;
}

}  // namespace

TFCSModelParams FCSCandidateParams(int32_t k) {
  if (k < 0 || k >= TFCSFit::kModelsPerCurve) return {};
  return {kCandidates[k].Species, kCandidates[k].Triplets};
}

// The reverse of FCSCandidateParams: 2 species and 1 triplet give 3. A pair without a candidate,
// such as 1 and 2, also gives 0, so a result of 0 does not prove a match.
int32_t FCSCandidateOf(int32_t species, int32_t triplets) {
  for (int32_t k = 0; k < TFCSFit::kModelsPerCurve; ++k)
    if (kCandidates[k].Species == species && kCandidates[k].Triplets == triplets) return k;
  return 0;
}

// --- TFCSData ------------------------------------------------------------------------------------

void TFCSData::Assign(const TFitModelData* src) {
  TModelDataBase::Assign(src);
  // The index layout is taken over only from another TFCSData; from a different model type just
  // the base part is copied.
  if (const auto* f = dynamic_cast<const TFCSData*>(src)) {
    FDiffIdx = f->FDiffIdx;
    FGeneralidx = f->FGeneralidx;
    FTripidx = f->FTripidx;
  }
}

void TFCSData::InitFitParams() {
  FFitParams.clear();
  SetNumPar(kNumPar);
  int32_t i = 0;
  // The argument i is read while the template is built, before the body of put advances it, so the
  // stored Index equals the slot the parameter lands in.
  const auto put = [&](const TGPUFitParam& p) { FitParam(i++)->Initialize(p); };
  for (const TFCSTemplate& t : kGeneral) put(FromTemplate(t, "", i, 0, "General"));
  // Group numbers are 1 and 2 for the species and 3 and 4 for the triplets; they match the
  // positions in FParamGroupNames, where 0 is the general group.
  for (int32_t s = 1; s <= 2; ++s)
    for (const TFCSTemplate& t : kSpecies) put(FromTemplate(t, "_" + std::to_string(s), i, s, "Species"));
  for (int32_t s = 1; s <= 2; ++s)
    for (const TFCSTemplate& t : kTriplet) put(FromTemplate(t, "_" + std::to_string(s), i, 2 + s, "Triplet"));
  FGeneralidx = 0;
  FDiffIdx = {kRho1, kRho2};
  FTripidx = {kT1, kT2};
  FParamGroupNames = {"General", "Diffusion Species 1", "Diffusion Species 2", "Diffusion Triplet 1",
                      "Diffusion Triplet 2"};
  FitParam(kVEff)->IsFixed = true;
  FitParam(kCps)->IsFixed = true;
}

// Evaluates S * R from the fitted values: S sums the diffusion terms and R is the triplet factor.
// With rho 1, tau 100, kappa 5 and t 0.1, u is 1 and the term is 1 / (2 * sqrt(1.04)), about 0.49.
// At t = 0 each exponential is 1, so R is 1 and the curve starts at the sum of the amplitudes
// whatever the triplets are.
double TFCSData::ModelValue(double t) const {
  const auto P = [this](int32_t i) {
    const TGPUFitParamObj* p = FitParam(i);
    return p ? static_cast<double>(p->FittedValue) : 0.0;
  };
  const double kappa = P(FGeneralidx + 1);
  // The lifetimes are in microseconds and the time axis is a thousand times coarser, hence the
  // factor.
  const double t1000 = 1000 * t;
  double S = 0, R = 1;
  // A term of amplitude 0 adds nothing; skipping it keeps a time of 0 from making it 0/0.
  for (int32_t j : FDiffIdx) {
    const double a = P(j);
    if (a == 0) continue;
    // The time of a term sits directly behind its amplitude in the layout; the triplet loop relies
    // on the same order.
    const double u = t1000 / P(j + 1);
    S += a / ((1 + u) * std::sqrt(1 + u / (kappa * kappa)));
  }
  for (int32_t k : FTripidx) {
    const double T = P(k);
    if (T == 0) continue;
    R += T * (std::exp(-t1000 / P(k + 1)) - 1);
  }
  return S * R;
}

// Unequal lengths are only warned about. The shortest length is returned, 90 for inputs of 100,
// 100, 90 and 100, so the callers can index all four vectors up to it.
size_t TFCSData::CheckedLength(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                               const std::vector<float>& other, const std::vector<int32_t>& mask,
                               const char* axisWarning, const char* method) const {
  if (static_cast<int64_t>(timeAxis.size()) != FNumPoints) GPULog(gsWarning, axisWarning);
  if (decay.size() != timeAxis.size() || other.size() != timeAxis.size() || mask.size() != timeAxis.size())
    GPULog(gsWarning, std::string("TFCSData.") + method + ": Input lengths differ.");
  return std::min({timeAxis.size(), decay.size(), other.size(), mask.size()});
}

void TFCSData::SetChi2FromResiduals(const std::vector<int32_t>& mask) {
  double chi = 0;
  int32_t points = 0;
  for (size_t i = 0; i < FResids.size() && i < mask.size(); ++i)
    if (mask[i] > 0) {
      chi += static_cast<double>(FResids[i]) * FResids[i];
      ++points;
    }
  // Chi-square is divided by the masked-in points less the active parameters: 100 points and 5
  // parameters give 95. The floor of 1 covers masks with too few points, where the difference
  // would be zero or negative.
  FChi2 = static_cast<float>(chi / std::max(points - NumParActive(), 1));
}

void TFCSData::CalcCurvesFromParameters(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                                        const std::vector<float>& weight, const std::vector<int32_t>& mask) {
  const size_t n =
      CheckedLength(timeAxis, decay, weight, mask, "FittingBase: TimeAxis length does not match NumPoints.",
                    "CalcCurvesFromParameters");
  // A sum of exactly 0 is taken as the sign that no fit has run. This is reported but does not
  // stop the calculation; with all values 0 the curve comes out as 0.
  double sum = 0;
  for (const auto& p : FFitParams) sum += p->FittedValue;
  if (sum == 0) {
    GPULog(gsInfo, "FittingBase: No Fit has run before the calculation of the DecayFit and Residuals");
    FErrorState.AddMessage(ClassName(), "CalcCurvesFromParameters",
                           "No Fit has run before the calculation of the DecayFit and Residuals");
  }
  FDecayFit.assign(n, 0.0f);
  FResids.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const double fit = ModelValue(timeAxis[i]);
    FDecayFit[i] = static_cast<float>(fit);
    // The weight is an inverse variance, so its root scales the difference; negative weights count
    // as 0. CalcResidsChi2 takes standard deviations instead and divides.
    FResids[i] =
        static_cast<float>((decay[i] - fit) * std::sqrt(std::max(static_cast<double>(weight[i]), 0.0)));
  }
  SetChi2FromResiduals(mask);
  CalcScore();
}

// Compares the curve already in FDecayFit with other data; the model is not evaluated again and
// CalcScore is not called.
void TFCSData::CalcResidsChi2(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                              const std::vector<float>& std, const std::vector<int32_t>& mask) {
  const size_t n = CheckedLength(timeAxis, decay, std, mask,
                                 "FittingBase: TimeAxis length  does not match NumPoints.", "CalcResidsChi2");
  // Existing values of the fitted curve are kept and only missing points are filled with 0,
  // whereas the residuals are rebuilt from scratch.
  FDecayFit.resize(n, 0.0f);
  FResids.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    // A deviation of 0 is floored as the fit's weights are (variance at least 1e-10), so that the
    // residual stays finite.
    const double s = std::sqrt(std::max(static_cast<double>(std[i]) * std[i], 1e-10));
    FResids[i] = static_cast<float>((decay[i] - FDecayFit[i]) / s);
  }
  SetChi2FromResiduals(mask);
}

// --- TFCSFit -------------------------------------------------------------------------------------

TFCSFit::TFCSFit() {
  FIsWorking = false;
  SetNumShots(1000);
  FIsCalculated = false;
}

TFCSFit::TFCSFit(const std::vector<float>& decay, const std::vector<float>& timeAxis,
                 const std::vector<float>& decStd) {
  // The data has to come first: the models are created per curve and take their number of points
  // from it.
  SetDecay(decay, timeAxis);
  InitializeFitandModels();
  const size_t n = static_cast<size_t>(NumPoints());
  FDecStd.assign(1, std::vector<float>(n, 0.0f));
  std::copy_n(decStd.begin(), std::min(n, decStd.size()), FDecStd[0].begin());
  if (decStd.size() < n) {
    GPULog(gsWarning, "FittingBase: Length of Std curve does not match Decay");
    Record("Create", "Std is shorter than NumPoints. Filled with zeros.");
    // Set after InitializeFitandModels, which resets the flag to false.
    FInvalidStd = true;
  }
}

TFCSFit::TFCSFit(const std::vector<std::vector<float>>& decay, const std::vector<std::vector<float>>& decStd,
                 const std::vector<float>& timeAxis) {
  SetDecayMatrix(decay, timeAxis);
  InitializeFitandModels();
  const size_t n = static_cast<size_t>(NumPoints());
  // There is one row of deviations per curve whatever was passed in: missing rows and missing
  // tails stay 0, surplus rows are ignored.
  FDecStd.assign(FDecay.size(), std::vector<float>(n, 0.0f));
  if (decStd.size() != FDecay.size()) {
    GPULog(gsWarning, "FittingBase: Number of Std curves does not match Decay");
    Record("Create", "Number of Std curves does not match number of decays");
    FInvalidStd = true;
  }
  for (size_t c = 0; c < FDecStd.size() && c < decStd.size(); ++c) {
    std::copy_n(decStd[c].begin(), std::min(n, decStd[c].size()), FDecStd[c].begin());
    if (decStd[c].size() < n) {
      GPULog(gsWarning, "FittingBase: Length of Std curve does not match Decay");
      Record("Create", "Length of Std curve does not match Decay");
      FInvalidStd = true;
    }
  }
  // One additive value per parameter, all 0; FillParamHandling uses them when there is more than
  // one curve.
  FAddParamVec.assign(TFCSData::kNumPar, 0.0);
}

void TFCSFit::SetDecayMatrix(const std::vector<std::vector<float>>& decay,
                             const std::vector<float>& timeAxis) {
  // Without curves, the axis, mask and bin count are emptied too, so that nothing of the previous
  // data remains.
  if (decay.empty()) {
    FDecay.clear();
    FTimeAxis.clear();
    FDecMask.Mask.clear();
    FDecMask.NumPoints = 0;
    FFitControl.NumBin = 0;
    return;
  }
  if (decay[0].size() != timeAxis.size()) GPULog(gsWarning, "FittingBase: Length of Curves do not match");
  // The first curve and the axis set the common length. With 200 and 180 points it is 180, and
  // another curve of 150 points is padded with 30 zeros.
  const size_t n = std::min(decay[0].size(), timeAxis.size());
  FDecay.assign(decay.size(), std::vector<float>(n, 0.0f));
  for (size_t c = 0; c < decay.size(); ++c)
    std::copy_n(decay[c].begin(), std::min(n, decay[c].size()), FDecay[c].begin());
  FTimeAxis.assign(timeAxis.begin(), timeAxis.begin() + static_cast<std::ptrdiff_t>(n));
  // New data switches every point on; an earlier selection is lost.
  FDecMask.Mask.assign(n, 1);
  FDecMask.NumPoints = static_cast<int32_t>(n);
  FFitControl.NumBin = static_cast<int32_t>(n);
}

// Flags and defaults are reset before the models are built. ConfigureModels and FillGroupIdxVec
// come last because both read the models that CreateModelData puts into the list.
void TFCSFit::InitializeFitandModels() {
  TFitBase::InitializeFitandModels();
  FInvalidStd = false;
  FIsCalculated = false;
  FIsWorking = false;
  SetMaxIter(15);
  SetNumShots(1000);
  // Assigned directly because SetMaxCurveLength would also overwrite NumBin, which SetDecayMatrix
  // set to the length of the data.
  FMaxCurveLength = kMaxPoints;
  CreateModelData(kModelsPerCurve);
  for (int32_t c = 0; c < DecDim(); ++c)
    for (int32_t k = 0; k < kModelsPerCurve; ++k) {
      TFCSData* m = Model(c, k);
      m->SetModelName(kCandidates[k].Name);
      m->SetModelIdent(kCandidates[k].Ident);
    }
  ConfigureModels();
  FillGroupIdxVec();
}

// Replaces the list with idx models per curve, curve after curve. Model() steps by
// kModelsPerCurve, so it finds the right entry only when idx equals that constant.
void TFCSFit::CreateModelData(int32_t idx) {
  Clear();
  for (int32_t c = 0; c < DecDim(); ++c)
    for (int32_t k = 0; k < idx; ++k) {
      auto m = std::make_unique<TFCSData>();
      m->SetIsPlotted(true);
      m->SetNumPoints(NumPoints());
      m->InitFitParams();
      Add(std::move(m));
    }
}

TFCSData* TFCSFit::Model(int32_t curve, int32_t k) const {
  // Model 2 of curve 1 is item 1 * 5 + 2 = 7. The result is null when the item is not a TFCSData.
  return dynamic_cast<TFCSData*>(Items(curve * kModelsPerCurve + k));
}

// Switches off what a candidate lacks but leaves the parameters in place, so an index means the
// same in all candidates. It never switches one on again; that takes InitFitParams.
void TFCSFit::ConfigureModels() {
  for (int32_t c = 0; c < DecDim(); ++c)
    for (int32_t k = 0; k < kModelsPerCurve; ++k) {
      TFCSData* m = Model(c, k);
      if (!m) continue;
      for (int32_t i = 0; i < m->NumPar(); ++i) {
        if (!SwitchedOff(k, i)) continue;
        TGPUFitParamObj* p = m->FitParam(i);
        p->IsFitted = p->IsPlotted = p->HasLowerLimit = p->HasUpperLimit = false;
        p->IsFixed = true;
      }
    }
}

void TFCSFit::FillGroupIdxVec() {
  FGroupIdx.assign(static_cast<size_t>(MaxNumPar()), 0);
  if (Count() == 0) {
    Fail(gsWarning, "FillGroupIdxVec: count = 0, GroupIdx not filled", "FillGroupIdxVec",
         "count = 0, GroupIdx not filled");
    return;
  }
  const auto* m = dynamic_cast<const TFCSData*>(Items(0));
  if (!m) {
    Fail(gsWarning, "FillGroupIdxVec: GroupIdx not filled, because theobjectlist does not contain TFCSData.",
         "FillGroupIdxVec", "GroupIdx not filled, because the objectlist does not contain TFCSData.");
    return;
  }
  const int32_t groups[5] = {m->Generalidx(), m->DiffIdx()[0], m->DiffIdx()[1], m->Tripidx()[0],
                             m->Tripidx()[1]};
  // The first five entries hold the index of each group's first parameter, 0, 6, 9, 12 and 14 in
  // the layout above; the rest stay 0. The second bound covers a vector shorter than five.
  for (size_t i = 0; i < 5 && i < FGroupIdx.size(); ++i) FGroupIdx[i] = groups[i];
}

void TFCSFit::SetMaxCurveLength(int32_t value) {
  // Values outside the range are clamped, not refused.
  FMaxCurveLength = std::clamp(value, 0, kMaxPoints);
  FFitControl.NumBin = FMaxCurveLength;
}

bool TFCSFit::FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) {
  // Replaces the shot count set at initialization, since the shots are divided among the
  // candidates by fixed bounds.
  FNumShots = kShots;
  constexpr int32_t np = TFCSData::kNumPar;
  initValues.assign(static_cast<size_t>(kShots) * np, 0.0f);
  numModelidx.assign(kShots, 0);
  const TModelDataBase* first = Items(0);
  const auto init = [first](int32_t i) {
    const TGPUFitParamObj* p = first ? first->FitParam(i) : nullptr;
    return p ? p->InitValue : 0.0f;
  };
  // The start values of these two come from the first model in the list; a brightness below 1 is
  // raised to 1.
  const float vEff = init(TFCSData::kVEff), cps = std::max(init(TFCSData::kCps), 1.0f);
  for (int32_t j = 0; j < kShots; ++j) {
    float* v = &initValues[static_cast<size_t>(j) * np];
    v[TFCSData::kVEff] = vEff;
    v[TFCSData::kKappa] = 5;
    v[TFCSData::kCps] = cps;
    v[TFCSData::kRho1] = 1;
    v[TFCSData::kRho2] = 1;
    const float r = static_cast<float>(FRandom.Below(5));
    // The shot number walks through nine decades and the random draw picks an odd multiple within
    // one. For j = 39 and r = 2 this is 0.01 * 1000 * 5 = 50.
    const float tau1 = 0.01f * std::pow(10.0f, static_cast<float>(j % 9)) * (2 * r + 1);
    v[TFCSData::kTau1] = tau1;
    // The ratio of the two times changes every nine shots: tau2 is twice tau1, then a fifth, then
    // a fiftieth of it. For j = 39 the divisor is 5, so 50 becomes 10.
    v[TFCSData::kTau2] = tau1 / (0.5f * std::pow(10.0f, static_cast<float>((j / 9) % 3)));
    v[TFCSData::kT1] = 0.5f;
    // The offset keeps the time above 0 when the draw is 0, because the triplet term divides by
    // it.
    v[TFCSData::kTauT1] = static_cast<float>(FRandom.Below(120)) + 0.01f;
    v[TFCSData::kT2] = 0.1f;
    v[TFCSData::kTauT2] = static_cast<float>(FRandom.Below(120)) + 0.01f;
    const int32_t k = CandidateOfShot(j);
    numModelidx[static_cast<size_t>(j)] = k;
    // Terms the candidate does not fit start, and stay, at 0.
    if (const TModelDataBase* m = Items(k))
      for (int32_t i = TFCSData::kRho1; i < np; ++i) {
        const TGPUFitParamObj* p = m->FitParam(i);
        if (p && !p->IsFitted) v[i] = 0;
      }
  }
  return true;
}

bool TFCSFit::FillParamHandling(std::vector<TParamHandling>& paramHandl) {
  const int32_t np = TFCSData::kNumPar;
  paramHandl.assign(static_cast<size_t>(kModelsPerCurve * np), TParamHandling{});
  for (int32_t k = 0; k < kModelsPerCurve; ++k) {
    const TModelDataBase* m = Items(k);
    for (int32_t i = 0; i < np; ++i) {
      // The table is flat, one block of 16 per candidate: parameter 12 of candidate 2 is entry 44.
      // The models of the first curve stand for all curves.
      TParamHandling& h = paramHandl[static_cast<size_t>(k * np + i)];
      const TGPUFitParamObj* p = m ? m->FitParam(i) : nullptr;
      if (p) {
        h.IsFitted = p->IsFitted ? 1 : 0;
        h.LowerLimit = p->LowerLimit;
        h.UpperLimit = p->UpperLimit;
      }
      h.GroupidxVec = static_cast<size_t>(i) < FGroupIdx.size() ? FGroupIdx[static_cast<size_t>(i)] : 0;
    }
  }
  // The index of an additive value is a position in the flat table, not a parameter number within
  // each candidate. For a single curve AddVec keeps its default.
  if (DecDim() > 1)
    for (size_t i = 0; i < FAddParamVec.size() && i < paramHandl.size(); ++i)
      paramHandl[i].AddVec = static_cast<float>(FAddParamVec[i]);
  return true;
}

// Reduces the curves to the points between the first and last masked-in one, thinned to the length
// limit. On failure it returns false before any of the three outputs is touched.
bool TFCSFit::FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                             std::vector<std::vector<float>>& weights) {
  const std::vector<int32_t>& mask = FDecMask.Mask;
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i] > 0) {
      if (first < 0) first = static_cast<int64_t>(i);
      last = static_cast<int64_t>(i);
    }
  if (first < 0 || last < first) {
    Fail(gsWarning, "Invalid DecayMask bounds ", "FillDecayInput",
         "Invalid DecayMask bounds, RawDataInput is not filled.");
    return false;
  }
  // The span counts masked-out points inside the range as well.
  const int64_t span = last - first + 1;
  if (span < 3) {
    Fail(gsInfo, "Curve too short: minimum required is 3", "FillDecayInput",
         "Curve too short: minimum required is 3, RawDataInput is not filled.");
    return false;
  }
  // A length of 0 sets no limit of its own: the program's limit holds.
  const int64_t maxLength = FMaxCurveLength > 0 ? FMaxCurveLength : kMaxPoints;
  // Rounded up so that the limit holds: 1000 points with a limit of 300 give step 4 and at most
  // 250 points, where step 3 would leave 334.
  const int64_t step = span > maxLength ? (span + maxLength - 1) / maxLength : 1;
  std::vector<size_t> kept;
  for (int64_t i = first; i <= last; i += step)
    if (mask[static_cast<size_t>(i)] > 0) kept.push_back(static_cast<size_t>(i));
  rawDataHandl.clear();
  for (size_t i : kept) rawDataHandl.push_back({FTimeAxis[i], 1});
  const size_t n = static_cast<size_t>(NumPoints());
  // The weights cover every point of a curve, while the raw data below takes only the kept ones.
  weights.assign(FDecay.size(), std::vector<float>(n, 0.0f));
  for (size_t c = 0; c < FDecay.size(); ++c)
    for (size_t i = 0; i < n; ++i) {
      const double s = c < FDecStd.size() && i < FDecStd[c].size() ? FDecStd[c][i] : 0.0;
      // The inverse variance: a deviation of 0.01 gives 10000. The floor caps the weight at 1e10,
      // which also applies where no deviation exists.
      weights[c][i] = static_cast<float>(1 / std::max(s * s, 1e-10));
    }
  rawData.clear();
  rawData.reserve(FDecay.size() * kept.size());
  // Curves follow one another, so point m of curve c is at c * kept.size() + m, and all share the
  // one time axis in rawDataHandl.
  for (size_t c = 0; c < FDecay.size(); ++c)
    for (size_t i : kept) rawData.push_back({FDecay[c][i], weights[c][i]});
  return true;
}

void TFCSFit::Assign(const TFitBase* src) {
  TFitBase::Assign(src);
  const auto* f = dynamic_cast<const TFCSFit*>(src);
  if (!f) return;
  FDecStd = f->FDecStd;
  // The models are rebuilt as separate copies, so the two fits share no model objects. A source of
  // another type contributes just its base part.
  Clear();
  for (int32_t i = 0; i < f->Count(); ++i) {
    auto m = std::make_unique<TFCSData>(f->Items(i)->ModelName());
    m->Assign(f->Items(i));
    Add(std::move(m));
  }
  FIsCalculated = f->IsCalculated();
}

// Overwrites the first curve and its deviations in place. The stored length and time axis stay;
// the axis passed in only limits how many points are taken, and the remaining points become 0.
void TFCSFit::FillNewDecay(const std::vector<float>& decay, const std::vector<float>& timeAxis,
                           const std::vector<float>& decStd) {
  if (FDecay.empty()) return;
  std::vector<float>& y = FDecay[0];
  if (FDecStd.empty()) FDecStd.assign(1, {});
  std::vector<float>& s = FDecStd[0];
  s.resize(y.size(), 0.0f);
  const size_t n = std::min({y.size(), decay.size(), timeAxis.size()});
  for (size_t i = 0; i < y.size(); ++i) {
    y[i] = i < n ? decay[i] : 0.0f;
    s[i] = i < n && i < decStd.size() ? decStd[i] : 0.0f;
  }
  // The fitted curves are kept; just residuals and chi-square are recalculated against the new
  // data.
  for (const auto& model : FModels)
    if (auto* m = dynamic_cast<TFCSData*>(model.get())) m->CalcResidsChi2(FTimeAxis, y, s, FDecMask.Mask);
  FDecayIsNotOriginal = true;
}

double TFCSFit::GetAddParam(int32_t idx) {
  if (idx < 0 || static_cast<size_t>(idx) >= FAddParamVec.size()) {
    Record("GetAddParam", "idx out of range");
    // An invalid index is recorded and answered with 1, not with the 0 that unset entries hold.
    return 1.0;
  }
  return FAddParamVec[static_cast<size_t>(idx)];
}

void TFCSFit::SetAddParam(int32_t idx, double value) {
  if (idx < 0) return;
  // Grows the vector on demand and fills the gap with 0, so entries can be set in any order; a
  // negative index is ignored.
  if (static_cast<size_t>(idx) >= FAddParamVec.size()) FAddParamVec.resize(static_cast<size_t>(idx) + 1, 0.0);
  FAddParamVec[static_cast<size_t>(idx)] = value;
}

std::vector<float> TFCSFit::GetDecVec(int32_t idx) {
  if (idx < 0 || idx >= DecDim()) {
    Record("GetDecVec", "idx out of range");
    return {};
  }
  return FDecay[static_cast<size_t>(idx)];
}

// Returns a copy of the deviations of the first curve, or an empty vector with a recorded message
// when there are none.
std::vector<float> TFCSFit::GetStd() {
  if (FDecStd.empty()) {
    Record("GetStd", "No FDecStd  exists");
    return {};
  }
  return FDecStd[0];
}

}  // namespace vsk
