// The GPU curve-fit driver on PoCL: the Gauss profile fit with its bootstrap deviations, an FCS
// curve on hand-filled buffers, the choice of the short and long programs, the failures that are
// logged and recorded, and the host's handling of data, masks and ranges.

#include "fitting/FitBase.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fitting/GaussFit.h"
#include "fitting/MLFitter.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

class GPUFit : public test::GPUFitTest {};

// A Gaussian profile with Poisson counts: background, height, centre and standard deviation.
struct TProfile {
  std::vector<float> t, y;
};
TProfile NoisyGaussian(int n, double centre, double sigma, double height, double bkgr, uint32_t seed,
                       double t0 = 0, double dt = 1) {
  std::mt19937 random(seed);
  TProfile p;
  for (int i = 0; i < n; ++i) {
    const double t = t0 + i * dt;
    const double mean = bkgr + height * std::exp(-(t - centre) * (t - centre) / (2 * sigma * sigma));
    p.t.push_back(static_cast<float>(t));
    p.y.push_back(static_cast<float>(std::poisson_distribution<int>(mean)(random)));
  }
  return p;
}

// The initial values a client sets before a search (the section fit does so from its profile):
// the peak's position and height above the lowest point, the lowest point, a tenth of the axis.
void SetInitialValues(TFitBase& fit, const TProfile& p) {
  const auto top = std::max_element(p.y.begin(), p.y.end());
  const float bottom = *std::min_element(p.y.begin(), p.y.end());
  TModelDataBase* m = fit.Items(0);
  m->FitParam(0)->InitValue = p.t[static_cast<size_t>(top - p.y.begin())];
  m->FitParam(1)->InitValue = (p.t.back() - p.t.front()) / 10;
  m->FitParam(2)->InitValue = *top - bottom;
  m->FitParam(3)->InitValue = bottom;
}

// The asymptotic standard deviations of centre and FWHM of the fit's weighted least squares at
// the true parameters: sqrt of the diagonal of (Jᵀ·W·J)⁻¹.
void TheoryDeviations(const TProfile& p, double centre, double sigma, double height, double& sdCentre,
                      double& sdFWHM) {
  const double w1 = sigma * std::sqrt(2.0);  // the model's width parameter
  std::vector<double> a(16, 0.0);
  for (size_t i = 0; i < p.t.size(); ++i) {
    const double u = (p.t[i] - centre) / w1;
    const double e = std::exp(-u * u);
    const double j[4] = {height * e * 2 * u / w1, height * e * 2 * u * u / w1, e, 1};
    const double w = 1 / std::max(static_cast<double>(p.y[i]), 1.0);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) a[static_cast<size_t>(r * 4 + c)] += j[r] * j[c] * w;
  }
  TMLFitter solver;
  double var[2];
  for (int k = 0; k < 2; ++k) {
    std::vector<double> m = a, unit(4, 0.0);
    unit[static_cast<size_t>(k)] = 1;
    solver.SolveLinEq(m, 4, unit, 3);
    var[k] = unit[static_cast<size_t>(k)];
  }
  sdCentre = std::sqrt(var[0]);
  sdFWHM = 2 * std::sqrt(std::numbers::ln2) * std::sqrt(var[1]);
}

TEST_F(GPUFit, GaussProfileWithBootstrapDeviations) {
  const double centre = 150.3, sigma = 12, height = 1000;
  const TProfile p = NoisyGaussian(300, centre, sigma, height, 20, 11);
  TGaussFit fit(p.y, p.t);
  SetInitialValues(fit, p);
  EXPECT_EQ(fit.MaxIter(), 20);
  EXPECT_EQ(fit.NumShots(), 100);
  ASSERT_EQ(fit.Count(), 1);
  EXPECT_EQ(fit.Items(0)->ModelIdent(), "GaussianFit");
  fit.EstimateInit();
  ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
  EXPECT_TRUE(fit.EstimateInitSuccess());
  EXPECT_FALSE(fit.IsWorking());
  EXPECT_EQ(fit.GPUContext(), nullptr);  // the fit's own context is freed

  double sdCentre = 0, sdFWHM = 0;
  TheoryDeviations(p, centre, sigma, height, sdCentre, sdFWHM);
  const TModelDataBase* m = fit.Items(0);
  const TGPUFitParamObj* c = m->FitParam(0);
  const TGPUFitParamObj* fwhm = m->FitParam(4);
  EXPECT_EQ(fwhm->Ident, "FWHM");
  EXPECT_NEAR(c->FittedValue, centre, 4 * sdCentre);
  EXPECT_NEAR(fwhm->FittedValue, 2 * std::sqrt(2 * std::numbers::ln2) * sigma, 4 * sdFWHM);
  EXPECT_NEAR(m->Chi2(), 1, 0.3);
  EXPECT_EQ(m->DecayFit().size(), 300u);
  // The resampled fits spread as the fit's own uncertainty, which they would exceed by two thirds
  // if every drawn point weighed its count squared.
  ASSERT_TRUE(c->HasStd);
  EXPECT_GT(c->StdDev / sdCentre, 0.75);
  EXPECT_LT(c->StdDev / sdCentre, 1.33);
  EXPECT_GT(fwhm->StdDev / sdFWHM, 0.75);
  EXPECT_LT(fwhm->StdDev / sdFWHM, 1.33);
  EXPECT_EQ(Log->Count("InitFit start"), 1u);
  EXPECT_EQ(Log->Count("InitFit Bootstr start GPU"), 1u);
}

TEST_F(GPUFit, ShortAndLongProgramsByPointCount) {
  struct TCase {
    bool Gauss;
    size_t Points;
    TProgEnum Program;
  } cases[] = {{true, 512, PROG_GAUSS_FIT_SHORT},
               {true, 513, PROG_GAUSS_FIT},
               {false, 700, PROG_FCS_FIT_SHORT},
               {false, 701, PROG_FCS_FIT}};
  for (const TCase& c : cases) EXPECT_EQ(TFitBase::FitProgram(c.Gauss, c.Points), c.Program) << c.Points;
  // Both Gauss programs fit at their sizes.
  for (int n : {512, 513}) {
    SCOPED_TRACE(n);
    const TProfile p = NoisyGaussian(n, n / 2.0 + 0.4, 15, 800, 10, static_cast<uint32_t>(n));
    TGaussFit fit(p.y, p.t);
    SetInitialValues(fit, p);
    fit.EstimateInit();
    ASSERT_TRUE(fit.EstimateInitSuccess()) << fit.ErrorState().GetAllMessages();
    EXPECT_NEAR(fit.Items(0)->FitParam(0)->FittedValue, n / 2.0 + 0.4, 0.5);
  }
}

// One launch of FitterBase from a program of the store over (shots, 1): chi-squares and parameters.
struct TRawRun {
  std::vector<TRawData> Raw;
  std::vector<TRawDataHandl> Handl;
  std::vector<float> Init;
  std::vector<int32_t> Idx;
  std::vector<TParamHandling> Param;
  TFitControl Control;
  std::vector<float> Chi, Par;
  bool Launch(TProgEnum program) {
    TCLDevice& d = *OpenCLDevice();
    const auto context = d.CreateContext();
    const auto prog = GPUProgs().GetGPUProgContext(*context, program);
    if (!prog) return false;
    const auto queue = d.CreateCommandQueue(*context);
    const auto kernel = prog->CreateKernel("FitterBase");
    const auto in = [&](const void* data, size_t bytes) {
      return d.CreateBuffer(*context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                            const_cast<void*>(data));
    };
    Chi.assign(Idx.size(), -1);
    Par.assign(Idx.size() * static_cast<size_t>(Control.NumPar), 0);
    std::unique_ptr<TCLBuffer> b[8] = {in(Raw.data(), Raw.size() * 8),
                                       in(Handl.data(), Handl.size() * 8),
                                       in(Init.data(), Init.size() * 4),
                                       in(Idx.data(), Idx.size() * 4),
                                       in(Param.data(), Param.size() * 20),
                                       in(&Control, sizeof Control),
                                       d.CreateBuffer(*context, CL_MEM_WRITE_ONLY, Par.size() * 4),
                                       d.CreateBuffer(*context, CL_MEM_WRITE_ONLY, Chi.size() * 4)};
    for (cl_uint i = 0; i < 8; ++i) kernel->SetArg(i, *b[i]);
    return queue->Execute(*kernel, {Idx.size(), 1}) && queue->Read(*b[6], Par.data(), Par.size() * 4) &&
           queue->Read(*b[7], Chi.data(), Chi.size() * 4);
  }
};

// A Gauss profile of n points weighted as counts, with `shots` shots from the true values and
// the centre and width fitted or not.
TRawRun GaussRun(int n, int shots, bool shapeFitted) {
  const TProfile p = NoisyGaussian(n, n / 2.0, 10, 500, 5, 1);
  TRawRun run;
  for (int i = 0; i < n; ++i) {
    run.Raw.push_back({p.y[static_cast<size_t>(i)], 1 / std::max(p.y[static_cast<size_t>(i)], 1.0f)});
    run.Handl.push_back({p.t[static_cast<size_t>(i)], 1});
  }
  for (int s = 0; s < shots; ++s)
    run.Init.insert(run.Init.end(), {n / 2.0f, 10 * std::sqrt(2.0f), 500, 5, 0});
  run.Idx.assign(static_cast<size_t>(shots), 0);
  run.Param.assign(5, TParamHandling{0, -1e20f, 1e20f, 0, 0});
  for (int i = shapeFitted ? 0 : 2; i < 4; ++i) run.Param[static_cast<size_t>(i)].IsFitted = 1;
  run.Control = {1, 5, n, 1, 0, 20};
  return run;
}

TEST_F(GPUFit, AWorkItemBeyondItsProgramsSizeReportsNoResult) {
  TRawRun fits = GaussRun(512, 1, true);
  ASSERT_TRUE(fits.Launch(PROG_GAUSS_FIT_SHORT));
  EXPECT_GT(fits.Chi[0], 0);
  EXPECT_LT(fits.Chi[0], 3);
  // Too many points for the short program: the slot says "no result", never what the memory held.
  TRawRun tooLong = GaussRun(513, 1, true);
  ASSERT_TRUE(tooLong.Launch(PROG_GAUSS_FIT_SHORT));
  EXPECT_EQ(tooLong.Chi[0], FLT_MAX);
}

// The resampling counts of work item `id` as the kernel draws them: a 32-bit linear congruential
// generator seeded with Seed·id + curve, advanced once per point, then one draw per weighted point.
std::vector<int> ResamplingCounts(uint32_t seed, int n) {
  uint32_t s = seed;
  const auto rand = [&s](uint32_t size) {
    s = s * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * size) >> 32);
  };
  std::vector<int> counts(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) rand(static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) ++counts[rand(static_cast<uint32_t>(n))];
  return counts;
}

TEST_F(GPUFit, ResampledFitsWeighEachPointByItsCount) {
  // Height and background alone enter the profile linearly: every resampled fit must end at the
  // least-squares solution in which each point weighs its weight times its count, and say so.
  const int n = 300, shots = 8;
  TRawRun run = GaussRun(n, shots, false);
  run.Control.DoBootstrap = shots;
  run.Control.Seed = 4321;
  run.Control.MaxIter = 10;
  ASSERT_TRUE(run.Launch(PROG_GAUSS_FIT_SHORT));
  for (int id = 0; id < shots; ++id) {
    SCOPED_TRACE(id);
    const std::vector<int> b = ResamplingCounts(4321u * static_cast<uint32_t>(id), n);
    double m00 = 0, m01 = 0, m11 = 0, r0 = 0, r1 = 0;
    for (int i = 0; i < n; ++i) {
      const double t = run.Handl[static_cast<size_t>(i)].TimeAxis - n / 2.0;
      const double g = std::exp(-t * t / 200);
      const double w = run.Raw[static_cast<size_t>(i)].Weights * b[static_cast<size_t>(i)];
      const double y = run.Raw[static_cast<size_t>(i)].RawData;
      m00 += w * g * g;
      m01 += w * g;
      m11 += w;
      r0 += w * g * y;
      r1 += w * y;
    }
    const double det = m00 * m11 - m01 * m01;
    const double height = (r0 * m11 - r1 * m01) / det;
    const double bkgr = (m00 * r1 - m01 * r0) / det;
    const float* P = &run.Par[static_cast<size_t>(id) * 5];
    // Converged, also when the minimum was reached within the first iterations.
    ASSERT_LT(run.Chi[static_cast<size_t>(id)], 3);
    // Within a few hundredths of how far the resampling moved the solution away from the start.
    EXPECT_NEAR(P[2], height, 0.03 * std::fabs(height - 500) + 1e-3 * height);
    EXPECT_NEAR(P[3], bkgr, 0.03 * std::fabs(bkgr - 5) + 1e-3);
  }
}

// The FCS kind as its buffers are filled by hand: sixteen parameters in five groups.
class TFCSBuffers : public TFitBase {
 public:
  const char* FitClassName() const override { return "TFCSBuffers"; }
  bool Run(const std::vector<TRawData>& raw, const std::vector<TRawDataHandl>& handl,
           const std::vector<float>& init, const std::vector<int32_t>& idx,
           const std::vector<TParamHandling>& param, std::vector<float>& chi, std::vector<float>& par,
           TCLContext& context) {
    FDecay.assign(1, std::vector<float>(handl.size()));
    FNumShots = static_cast<int32_t>(idx.size());
    FFitControl = {7, 16, static_cast<int32_t>(handl.size()), 1, 0, 15};
    SetGPUContext(&context);
    chi.assign(idx.size(), 0);
    par.assign(idx.size() * 16, 0);
    return RunGPUFit(raw, handl, init, idx, param, chi, par);
  }
};

// The parameters of the FCS model used here: group 0 from 0, the species from 6 and 9, the
// triplet states from 12 and 14.
enum : int32_t {
  kVeff = 0,
  kKappa = 1,
  kN = 2,
  kRate = 4,
  kBright = 5,
  kA1 = 6,
  kTau1 = 7,
  kD1 = 8,
  kA2 = 9
};
enum : int32_t { kT1 = 12, kTauT1 = 13 };

TEST_F(GPUFit, FCSCurveGivesMoleculesAndDiffusionTime) {
  // One species (amplitude 0.05, 0.05 ms) with a triplet state (20 %, 3 µs), κ = 5: N = 25.
  const double a1 = 0.05, tau1 = 0.05, T1 = 0.2, tauT1 = 0.003, kappa = 5;
  const auto g = [&](double t) {
    const double u = t * 1000 / tau1;
    return a1 / ((1 + u) * std::sqrt(1 + u / (kappa * kappa))) * (1 + T1 * (std::exp(-t * 1000 / tauT1) - 1));
  };
  const auto context = OpenCLDevice()->CreateContext();
  for (int n : {200, 700, 701}) {
    SCOPED_TRACE(n);
    std::mt19937 random(static_cast<uint32_t>(n));
    std::normal_distribution<double> noise(0, 1e-4);
    std::vector<TRawData> raw;
    std::vector<TRawDataHandl> handl;
    for (int i = 0; i < n; ++i) {
      const double t = 1e-7 * std::pow(1e7, i / (n - 1.0));  // 0.1 µs to 1 s
      raw.push_back({static_cast<float>(g(t) + noise(random)), 1e8f});
      handl.push_back({static_cast<float>(t), 1});
    }
    std::vector<TParamHandling> param(16, TParamHandling{0, -1e20f, 1e20f, 0, 0});
    const int32_t groups[5] = {0, 6, 9, 12, 14};
    for (int k = 0; k < 5; ++k) param[static_cast<size_t>(k)].GroupidxVec = groups[k];
    for (int32_t p : {int32_t{kA1}, int32_t{kTau1}, int32_t{kT1}, int32_t{kTauT1}})
      param[static_cast<size_t>(p)].IsFitted = 1;
    param[kA1].LowerLimit = 1e-4f;
    param[kTau1].LowerLimit = 1e-4f;
    param[kT1].LowerLimit = 1e-3f;
    param[kT1].UpperLimit = 0.9f;
    param[kTauT1].LowerLimit = 1e-5f;
    // 64 shots from diffusion times 0.005 to 0.5 ms and triplet times 0.5 to 30 µs.
    std::vector<float> init;
    std::vector<int32_t> idx;
    for (int s = 0; s < 64; ++s) {
      std::vector<float> v(16, 0.0f);
      v[kVeff] = 1;
      v[kKappa] = static_cast<float>(kappa);
      v[kRate] = 50;
      v[kA1] = 0.1f;
      v[kTau1] = static_cast<float>(0.005 * std::pow(100.0, (s % 8) / 7.0));
      v[kT1] = 0.1f + 0.04f * static_cast<float>(s / 8);
      v[kTauT1] = static_cast<float>(0.0005 * std::pow(60.0, (s / 8) / 7.0));
      init.insert(init.end(), v.begin(), v.end());
      idx.push_back(0);
    }
    TFCSBuffers fit;
    std::vector<float> chi, par;
    ASSERT_TRUE(fit.Run(raw, handl, init, idx, param, chi, par, *context))
        << fit.ErrorState().GetAllMessages();
    const size_t best = static_cast<size_t>(std::min_element(chi.begin(), chi.end()) - chi.begin());
    const float* P = &par[best * 16];
    EXPECT_LT(chi[best], 2);
    EXPECT_NEAR(P[kN], 1 / ((1 - T1) * a1), 0.02 * 25);
    EXPECT_NEAR(P[kTau1], tau1, 0.03 * tau1);
    EXPECT_NEAR(P[kT1], T1, 0.02);
    const double w0 = std::cbrt(1 / kappa) / std::sqrt(std::numbers::pi);
    EXPECT_NEAR(P[kD1], w0 * w0 / (4 * tau1) * 1e6, 0.04 * w0 * w0 / (4 * tau1) * 1e6);
    EXPECT_NEAR(P[kBright], 50 / P[kN], 1e-3);
    EXPECT_FLOAT_EQ(P[kKappa], static_cast<float>(kappa));  // not fitted, kept
    EXPECT_FLOAT_EQ(P[kA2], 0);
  }
}

// A Gauss fit whose fill operations a test can change.
class TGaussProbe : public TGaussFit {
 public:
  using TGaussFit::TGaussFit;
  std::function<void(std::vector<float>&)> OnStartValues;
  std::function<void(std::vector<TParamHandling>&)> OnParamHandling;
  std::vector<std::pair<int32_t, int32_t>> Checked;  // iteration limit and shots at each check
  bool FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) override {
    const bool ok = TGaussFit::FillStartValues(initValues, numModelidx);
    if (OnStartValues) OnStartValues(initValues);
    return ok;
  }
  bool FillParamHandling(std::vector<TParamHandling>& paramHandl) override {
    const bool ok = TGaussFit::FillParamHandling(paramHandl);
    if (OnParamHandling) OnParamHandling(paramHandl);
    return ok;
  }
  bool CheckDataForGPU() override {
    Checked.emplace_back(FFitControl.MaxIter, FNumShots);
    return TGaussFit::CheckDataForGPU();
  }
  void SetShots(int32_t n) { FNumShots = n; }
};

TEST_F(GPUFit, EveryFitSearchesWithItsOwnLimits) {
  const TProfile p = NoisyGaussian(200, 100, 10, 500, 10, 5);
  TGaussProbe fit(p.y, p.t);
  fit.EstimateInit();
  fit.EstimateInit();
  // Search, bootstrap, search, bootstrap: the bootstrap's 10 iterations and 200 shots do not
  // carry over into the next search.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{20, 100}, {10, 200}, {20, 100}, {10, 200}};
  EXPECT_EQ(fit.Checked, expected);
  EXPECT_TRUE(fit.EstimateInitSuccess());
}

TEST_F(GPUFit, AParameterStartingAtZeroStillMoves) {
  // A profile centred at 0.3 µm on an axis from -5 to 5 µm, every shot starting at centre 0: a
  // derivative step of 1e-12 would be lost in single precision and the centre would never move.
  const TProfile p = NoisyGaussian(300, 0.3, 0.8, 400, 10, 9, -5, 10.0 / 299);
  TGaussProbe fit(p.y, p.t);
  SetInitialValues(fit, p);
  fit.OnStartValues = [](std::vector<float>& v) {
    for (size_t s = 0; s < v.size(); s += 5) v[s] = 0;
  };
  fit.EstimateInit();
  ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
  EXPECT_NEAR(fit.Items(0)->FitParam(0)->FittedValue, 0.3, 0.02);
}

TEST_F(GPUFit, UserBoundsHoldAndReversedOnesAreTakenAsMeant) {
  const TProfile p = NoisyGaussian(200, 100.4, 8, 600, 10, 6);
  struct TCase {
    const char* Name;
    float Lower, Upper, Expected;
  } cases[] = {{"bounds around the centre, reversed", 110, 90, 100.4f},
               {"an upper bound below it", 0, 95, 95}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGaussFit fit(p.y, p.t);
    TGPUFitParamObj* centre = fit.Items(0)->FitParam(0);
    centre->HasLowerLimit = centre->HasUpperLimit = true;
    centre->LowerLimit = c.Lower;
    centre->UpperLimit = c.Upper;
    fit.EstimateInit();
    ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
    EXPECT_NEAR(centre->FittedValue, c.Expected, 0.3);
  }
}

TEST_F(GPUFit, AModelWithoutAFiniteShotHasNoResult) {
  const TProfile p = NoisyGaussian(100, 50, 8, 300, 5, 2);
  TGaussProbe fit(p.y, p.t);
  TModelDataBase* m = fit.Items(0);
  m->SetNumPoints(100);
  m->SetDecayFit(std::vector<float>(100, 7.0f));
  // No parameter is fitted: every work item stops before it fits.
  fit.OnParamHandling = [](std::vector<TParamHandling>& h) {
    for (TParamHandling& r : h) r.IsFitted = 0;
  };
  fit.EstimateInit();
  EXPECT_FALSE(fit.IsCalculated());
  EXPECT_FALSE(fit.EstimateInitSuccess());
  EXPECT_EQ(m->Chi2(), FLT_MAX);
  EXPECT_EQ(m->DecayFit(), std::vector<float>(100, 0.0f));
  EXPECT_EQ(m->Score(), 0);
  EXPECT_TRUE(Recorded(fit.ErrorState(),
                       "TGaussFit.EstimateInit: No shot of model Gaussian returned a finite chi-square"));
  EXPECT_EQ(Log->Count("InitFit Bootstr start"), 0u);
}

struct TFailureCase {
  const char* Name;
  int Points;
  std::function<void(TGaussProbe&)> Prepare;
  const char* Logged;
  const char* Recorded;
};

TEST_F(GPUFit, FailuresAreLoggedAndRecordedNeverRaised) {
  const TFailureCase cases[] = {
      {"two points", 2, {}, "Curve too short: minimum required is 3",
       "TGaussFit.FillDecayInput: Curve too short: minimum required is 3, no initvalues are generated."},
      {"no shots", 50, [](TGaussProbe& f) { f.SetNumShots(0); }, "NumKernel is zero.",
       "TGaussFit.FillStartValues: NumShots is 0, no InitValues created"},
      {"too many shots", 50, [](TGaussProbe& f) { f.SetNumShots(1000001); }, "FittingBase: CheckData Failed",
       "TGaussFit.CheckDataForGPU: NumShots is smaller than 1 or above 1e6"},
      {"no curve", 0, {}, "TimeAxis is empty or NumPoints is zero.",
       "TGaussFit.FillStartValues: TimesAxis is empty or NumPoints is zero. No InitValues created"},
      {"no model", 50, [](TGaussProbe& f) { f.Clear(); }, "Model data is empty",
       "TGaussFit.FillStartValues: Model data is empty, no InitValues created"},
      {"mask beyond the points", 50, [](TGaussProbe& f) { f.SetDecayMask(std::vector<int32_t>(50, 0)); },
       "Invalid DecayMask bounds ", "TGaussFit.FillDecayInput: Invalid DecayMask bounds, no initvalues are generated."},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log->Clear();
    const TProfile p = NoisyGaussian(c.Points, c.Points / 2.0, 5, 100, 1, 3);
    TGaussProbe fit(p.y, p.t);
    if (c.Prepare) c.Prepare(fit);
    if (fit.Count() > 0) fit.Items(0)->FitParam(0)->FittedValue = 42;
    fit.EstimateInit();
    EXPECT_FALSE(fit.IsCalculated());
    EXPECT_FALSE(fit.IsWorking());
    EXPECT_EQ(Log->Count(c.Logged), 1u);
    EXPECT_TRUE(Recorded(fit.ErrorState(), c.Recorded)) << fit.ErrorState().GetAllMessages();
    EXPECT_EQ(fit.ErrorState().ErrorNumber(), 2) << fit.ErrorState().GetAllMessages();  // and why it stopped
    if (fit.Count() > 0) {
      EXPECT_EQ(fit.Items(0)->FitParam(0)->FittedValue, 42);  // the model keeps what it had
    }
  }
  // The bootstrap of a short curve stops before the GPU.
  const TProfile two = NoisyGaussian(2, 1, 1, 10, 1, 3);
  TGaussFit shortFit(two.y, two.t);
  EXPECT_FALSE(shortFit.RunBootstrap());
  EXPECT_EQ(Log->Count("InitFit Bootstr: Curve too short."), 1u);
  EXPECT_TRUE(Recorded(shortFit.ErrorState(), "TGaussFit.RunBootstrap: Curve too short"));
}

TEST_F(GPUFit, NoDeviceIsLoggedAndRecorded) {
  const TProfile p = NoisyGaussian(60, 30, 5, 100, 1, 4);
  TGaussFit fit(p.y, p.t);
  CloseOpenCL();
  fit.EstimateInit();
  InitializeOpenCL();
  EXPECT_FALSE(fit.IsCalculated());
  EXPECT_EQ(Log->Count("InitFit: OpenCL device is not initialized."), 1u);
  EXPECT_TRUE(Recorded(fit.ErrorState(), "TGaussFit.EstimateInit: OpenCL device is not initialized"));
  ASSERT_NE(OpenCLDevice(), nullptr);
}

TEST_F(GPUFit, LentContextStaysWithItsOwner) {
  const TProfile p = NoisyGaussian(120, 60, 6, 300, 4, 8);
  TGaussFit fit(p.y, p.t);
  const auto context = OpenCLDevice()->CreateContext();
  fit.SetGPUContext(context.get());
  fit.EstimateInit();
  EXPECT_TRUE(fit.EstimateInitSuccess());
  EXPECT_EQ(fit.GPUContext(), context.get());
  TGaussFit copy;
  copy.Assign(&fit);
  EXPECT_TRUE(copy.IsCalculated());
  EXPECT_EQ(copy.GetDecay(), fit.GetDecay());
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_FLOAT_EQ(copy.Items(0)->FitParam(0)->FittedValue, fit.Items(0)->FitParam(0)->FittedValue);
  EXPECT_EQ(copy.GPUContext(), nullptr);
}

TEST_F(GPUFit, BufferChecksNameTheFirstShortfall) {
  TGaussFit fit;
  const TFitControl control{0, 5, 10, 2, 0, 20};
  struct TBuffers {
    std::vector<TParamHandling> Param = std::vector<TParamHandling>(10);
    std::vector<float> Init = std::vector<float>(15);
    std::vector<int32_t> Idx = {0, 1, 1};
    std::vector<TRawData> Raw = std::vector<TRawData>(10);
    std::vector<TRawDataHandl> Handl = std::vector<TRawDataHandl>(10);
    std::vector<float> Chi = std::vector<float>(3);
    std::vector<float> Par = std::vector<float>(15);
  };
  struct TCase {
    const char* Message;
    std::function<void(TBuffers&, TFitControl&)> Break;
  } cases[] = {
      {"", [](TBuffers&, TFitControl&) {}},
      {"ParamInput too small", [](TBuffers& b, TFitControl&) { b.Param.pop_back(); }},
      {"ModelIdxVec too small/big. It has to equal NumShots",
       [](TBuffers& b, TFitControl&) { b.Idx.push_back(0); }},
      {"Invalid ModelIdxVec ", [](TBuffers& b, TFitControl&) { b.Idx[1] = 2; }},
      {"RawDataHandlInput too small", [](TBuffers& b, TFitControl&) { b.Handl.pop_back(); }},
      {"RawDataInput too small", [](TBuffers& b, TFitControl&) { b.Raw.pop_back(); }},
      {"InitValues too small", [](TBuffers& b, TFitControl&) { b.Init.pop_back(); }},
      {"InitValues too small (bootstrap)",
       [](TBuffers& b, TFitControl& c) {
         c.DoBootstrap = 3;
         b.Init.resize(9);
       }},
      {"OutputChi too small", [](TBuffers& b, TFitControl&) { b.Chi.pop_back(); }},
      {"OutputFitPara too small", [](TBuffers& b, TFitControl&) { b.Par.pop_back(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TBuffers b;
    TFitControl ctl = control;
    c.Break(b, ctl);
    std::string msg;
    EXPECT_EQ(fit.CheckGPUFitBuffers(b.Param, b.Init, b.Idx, b.Raw, b.Handl, b.Chi, b.Par, ctl, 3, 1, msg),
              *c.Message == 0);
    EXPECT_EQ(msg, c.Message);
  }
}

TEST_F(GPUFit, DataMaskAndRange) {
  TGaussFit fit;
  fit.SetDecay(std::vector<float>(100, 1.0f), std::vector<float>(90, 2.0f));
  EXPECT_EQ(Log->Count("FittingBase: Length of Curves do not match"), 1u);
  EXPECT_EQ(fit.NumPoints(), 90);
  EXPECT_EQ(fit.DecayMaskPoints(), 90);

  // The mask is kept to the span of the data (points 2 to 6 hold counts).
  std::vector<float> y = {0, 0, 3, 5, 0, 4, 2, 0, 0, 0};
  std::vector<float> t(10);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(i);
  fit.SetDecay(y, t);
  fit.SetDecayMask(std::vector<int32_t>(10, 1));
  EXPECT_EQ(fit.DecayMask(), (std::vector<int32_t>{0, 0, 1, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(fit.DecayMaskPoints(), 5);
  fit.SetDecayMask(std::vector<int32_t>(9, 1));
  EXPECT_EQ(Log->Count("Mask Length not correct"), 1u);
  EXPECT_EQ(fit.DecayMaskPoints(), 5);

  TFitRange range{5.5f, 3};  // upper, lower
  EXPECT_TRUE(fit.CalcMaskfromRange(range));
  EXPECT_EQ(fit.DecayMask(), (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 0, 0, 0, 0}));
  TFitRange back;
  fit.CalcRangefromMask(back);
  EXPECT_EQ(back.LowerLimit, 3);
  EXPECT_EQ(back.UpperLimit, 5);
  const TFitRange failing[] = {{3.5f, 3}, {2, 5}};  // one point; reversed
  for (const TFitRange& r : failing) EXPECT_FALSE(fit.CalcMaskfromRange(r));
  EXPECT_EQ(Log->Count("invalid Fitting Range"), 2u);
  EXPECT_TRUE(Recorded(fit.ErrorState(), "TGaussFit.CalcMaskFromRange: invalid fitting range"));
  fit.CalcRangefromMask(back);  // nothing is masked in
  EXPECT_EQ(back.LowerLimit, 9);
  EXPECT_EQ(back.UpperLimit, 0);

  // With no counts anywhere the mask is taken over the whole curve.
  fit.SetDecay(std::vector<float>(6, 0.0f), std::vector<float>(6, 1.0f));
  fit.SetDecayMask({1, 0, 1, 1, 0, 1});
  EXPECT_EQ(fit.DecayMask(), (std::vector<int32_t>{1, 0, 1, 1, 0, 1}));

  TGaussFit empty;
  empty.CalcRangefromMask(back);
  EXPECT_TRUE(empty.GetDecay().empty());
  empty.Assign(nullptr);
  EXPECT_TRUE(Recorded(empty.ErrorState(),
                       "TGaussFit.CalcRangefromMask: Length(TimeAxis) = 0, nothing is calculated"));
  EXPECT_TRUE(Recorded(empty.ErrorState(), "TGaussFit.GetDecay: Dimension of FDecay = 0"));
  EXPECT_TRUE(
      Recorded(empty.ErrorState(), "TGaussFit.Assign: src is not TFitBase, nothing has been assigned."));
}

}  // namespace
}  // namespace vsk
