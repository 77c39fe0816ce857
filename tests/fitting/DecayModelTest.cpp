// The multi-exponential decay models and their IRF models: the fixed parameter layout, curves
// on plain and smart-binned axes, derived values, bootstrap deviations, prefixes and colours, the
// modelled, shifted and tail IRFs, and the log entries of bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "fitting/ModelData.h"
#include "fitting/ModelDataExp.h"
#include "foundation/ColorHelper.h"
#include "tests/fitting/ExactDecay.h"
#include "tests/fitting/opencl/OpenCLTest.h"

namespace vsk {
namespace {

class DecayModel : public ::testing::Test {
 protected:
  void SetUp() override {
    Log = &test::StartOpenCL();
    Log->Clear();
  }
  // A model of n components with its parameters, on `points` points.
  template <class T = TModelDataExp>
  static std::unique_ptr<T> Make(int32_t n, int32_t points = 0) {
    auto m = std::make_unique<T>(std::to_string(n) + " Exp", n);
    m->InitFitParams();
    m->SetNumPoints(points);
    return m;
  }
  test::TGPULogLines* Log = nullptr;
};

struct TLayoutCase {
  const char* Name;
  std::function<std::unique_ptr<TModelDataExp>(int32_t)> Create;
  int32_t IRFParams;  // parameters between the lifetimes and the derived ones
  std::vector<std::string> IRFIdents;
  int32_t NumIRFPara;
  int32_t IRFModel;
};

TEST_F(DecayModel, ParameterLayoutOfEveryModelClass) {
  const TLayoutCase cases[] = {
      {"exponentials", [](int32_t n) { return std::make_unique<TModelDataExp>("m", n); }, 0, {}, 0, 0},
      {"modelled IRF",
       [](int32_t n) { return std::make_unique<TModelData>("m", n); },
       5,
       {"IRFCenter", "Widthleft", "Widthright", "CenterSatellite", "RelAmplSatellite"},
       5,
       0},
      {"shifted IRF",
       [](int32_t n) { return std::make_unique<TModelDatashift>("m", n); },
       6,
       {"IRFCenter", "Widthleft", "Widthright", "CenterSatellite", "RelAmplSatellite", "IRFShift"},
       6,
       10},
      {"tail",
       [](int32_t n) { return std::make_unique<TModelDataTail>("m", n); },
       2,
       {"IRFifx_binned", "IRFifx_unbinned"},
       0,
       0},
  };
  for (const TLayoutCase& c : cases)
    for (int32_t n : {1, 3, 6}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(n) + " components");
      const auto m = c.Create(n);
      m->InitFitParams();
      ASSERT_EQ(m->NumPar(), 13 + c.IRFParams + 2 * n + 3);
      EXPECT_EQ(m->NumIrfParams(), c.NumIRFPara);
      EXPECT_EQ(m->IRFModel(), c.IRFModel);
      EXPECT_EQ(m->FitParam(0)->Ident, "Bkgr");
      EXPECT_EQ(m->FitParam(0)->GroupIdx, -1);
      for (int32_t i = 0; i < 6; ++i) {
        const TGPUFitParamObj* a = m->FitParam(2 * i + 1);
        const TGPUFitParamObj* t = m->FitParam(2 * i + 2);
        EXPECT_EQ(a->Name, "A_" + std::to_string(i + 1));
        EXPECT_EQ(a->Ident, "A[" + std::to_string(i) + "]");
        EXPECT_EQ(t->Name, "%tau_" + std::to_string(i + 1));
        EXPECT_EQ(t->Ident, "t[" + std::to_string(i) + "]");
        EXPECT_EQ(t->Groupname, "Lifetime" + std::to_string(i + 1));
        EXPECT_EQ(t->GetUnit(), "ns");
        EXPECT_EQ(a->GetUnit(), "kCnts");
        EXPECT_EQ(t->Index, i + 1);
        EXPECT_EQ(t->IsPlotted, i < n);
        EXPECT_TRUE(t->IsFitted);
      }
      for (size_t k = 0; k < c.IRFIdents.size(); ++k)
        EXPECT_EQ(m->FitParam(13 + static_cast<int32_t>(k))->Ident, c.IRFIdents[k]);
      const int32_t d = 13 + c.IRFParams;
      EXPECT_EQ(m->FitParam(d)->Ident, "A_Rel1");
      EXPECT_EQ(m->FitParam(d + n - 1)->Groupname, "Lifetime" + std::to_string(n) + "\\+Calculated");
      EXPECT_EQ(m->FitParam(d + n)->Ident, "%tau_AvAmp");
      EXPECT_EQ(m->FitParam(d + n + 1)->Ident, "%tau_AvInt");
      EXPECT_EQ(m->FitParam(d + n + 2)->Name, "I_sum");
      EXPECT_EQ(m->FitParam(d + n + 2)->Ident, "Intens");
      EXPECT_EQ(m->FitParam(d + n + 2)->Index, 1);
      EXPECT_EQ(m->FitParam(d + 2 * n + 2)->Ident, "Intens_" + std::to_string(n));
      EXPECT_EQ(m->FitParam(d + 2 * n + 2)->Index, n + 1);
      EXPECT_EQ(m->ParamGroupName(5), " Exp. 6");
    }
  const auto shift = Make<TModelDatashift>(2);
  EXPECT_EQ(shift->FitParam(18)->GetUnit(), "ps");
  EXPECT_TRUE(shift->FitParam(18)->IsPlotted);
  EXPECT_EQ(shift->FitParam(18)->GroupIdx, 0);
  EXPECT_FLOAT_EQ(shift->FitParam(18)->LowerLimit, -10);
}

TEST_F(DecayModel, ComponentCountsOutOfRangeAreLoggedAndClamped) {
  TModelDataExp seven("m", 7);
  EXPECT_EQ(seven.NumExp(), 6);
  EXPECT_EQ(Log->Count("TModelDataExp.Create: NumExp out of range"), 1u);
  const auto m = Make(2);
  m->SetNumExp(0);
  EXPECT_EQ(m->NumExp(), 2);
  EXPECT_EQ(Log->Count("SetNumExp: Invalid value"), 1u);
  EXPECT_NE(m->ErrorState().GetAllMessages().find("TModelDataExp.SetNumExp: Invalid value"),
            std::string::npos);
  m->SetNumExp(3);
  EXPECT_EQ(m->ModelName(), "3 Exp");
  EXPECT_TRUE(m->FitParam(6)->IsPlotted);  // the third lifetime
}

TEST_F(DecayModel, AccessorsGiveNeutralValuesOutOfRange) {
  const auto m = Make(2);
  m->SetLifetime(1, 4e-9f);
  m->SetFAmplitude(1, 50);
  m->SetLTFac(1e-9f);
  EXPECT_FLOAT_EQ(m->GetFLifetime(1), 4e-9f);
  EXPECT_FLOAT_EQ(m->GetLiftimeGPU(1), 4);
  struct TCase {
    const char* Logged;
    std::function<double()> Call;
    double Expected;
  } cases[] = {
      // Like its siblings, a missing lifetime reads as 0, never as a plausible 1 s.
      {"GetFLifetime: Index out of range", [&] { return m->GetFLifetime(6); }, 0},
      {"GetFLifetimeStd: Index out of range", [&] { return m->GetFLifetimeStd(-1); }, 0},
      {"GetFAmplitude: Index out of range", [&] { return m->GetFAmplitude(9); }, 0},
      {"GetFAmplitudeStd: Index out of range", [&] { return m->GetFAmplitudeStd(6); }, 0},
      {"GetLTIsFitted: Index out of range", [&] { return m->GetLTIsFitted(6) ? 1 : 0; }, 0},
      {"GetLiftimeGPU: Index out of range", [&] { return m->GetLiftimeGPU(7); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Logged);
    EXPECT_DOUBLE_EQ(c.Call(), c.Expected);
    EXPECT_EQ(Log->Count(c.Logged), 1u);
  }
  m->SetLTFac(0);
  EXPECT_FLOAT_EQ(m->GetLiftimeGPU(1), 1);
  EXPECT_EQ(Log->Count("GetLiftimeGPU: FLTFac = 0"), 1u);
  m->SetFAmplitude(-1, 3);
  EXPECT_EQ(Log->Count("SetFAmplitude: Invalid index"), 1u);
  m->SetLifetimeStd(0, -2);
  EXPECT_FALSE(m->FitParam(2)->HasStd);
  EXPECT_DOUBLE_EQ(m->GetFLifetimeStd(0), 0);
  m->SetBgrStd(0.5);
  EXPECT_TRUE(m->FitParam(0)->HasStd);
  EXPECT_DOUBLE_EQ(m->GetBkgrStd(), 0.5);

  const auto few = std::make_unique<TModelDataExp>("empty", 1);  // no parameters yet
  EXPECT_FLOAT_EQ(few->GetBkgr(), 0);
  EXPECT_EQ(Log->Count("GetBkgr: Parameter missing"), 1u);
}

// A unit IRF at point 2 of 40 bins, a lifetime of 20 bins: the point itself holds the decay of
// an excitation spread over it, the later points its exponential, and every point the decay that
// the excitations before carry over (the window is one period).
TEST_F(DecayModel, OnePointIRFGivesBackgroundPlusTheDecayOfARepeatedExcitation) {
  const int32_t n = 40;
  const auto m = Make(2, n);
  std::vector<float> irf(n, 0.0f);
  irf[2] = 1;
  m->SetIRF(irf);
  m->SetBgr(5);
  m->SetFAmplitude(0, 1000);
  m->SetLifetime(0, 2e-9f);
  m->SetFAmplitude(1, 300);
  m->SetLifetime(1, 0);  // a component without a lifetime contributes nothing
  const double res = 1e-10;
  m->CalcCurvesFromParameters(std::vector<int32_t>(n, 1), res, false);
  const double l = res / 2e-9, q = std::exp(-l), E = (1 - q) / l, D = (l - 1 + q) / (l * l);
  // What the decay holds at the window's end, carried over by every period before.
  const double wrapped = E * std::pow(q, n - 3) / (1 - std::pow(q, n));
  ASSERT_EQ(m->DecayFit().size(), static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const double own = k == 2 ? D : k > 2 ? E * E * std::pow(q, k - 3) : 0;
    const double unit = own + E * wrapped * std::pow(q, k);
    EXPECT_NEAR(m->DecayFit()[static_cast<size_t>(k)], 5 + 1000 * unit, 1e-3) << k;
    EXPECT_NEAR(m->ExpDecays()[1][static_cast<size_t>(k)], unit, 1e-6);
    EXPECT_FLOAT_EQ(m->ExpDecays()[0][static_cast<size_t>(k)], 1.0f / n);
    EXPECT_EQ(m->ExpDecays()[2][static_cast<size_t>(k)], 0.0f);
    EXPECT_EQ(m->Resids()[static_cast<size_t>(k)], 0.0f);
  }
}

// An IRF spread over many points, on plain and smart-binned axes: the curve and the component
// rows are the exact counts of every point, the component times its amplitude in the curve and
// the background times the widths.
TEST_F(DecayModel, TheCurveAndTheRowsAreTheExactCountsOfThePoints) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Widths;
    bool SmartBinned;
  };
  std::vector<int32_t> smart = {30, 20};
  smart.insert(smart.end(), 60, 4);
  smart.insert(smart.end(), 20, 8);
  smart.insert(smart.end(), 20, 16);
  smart.push_back(5);  // the last point ends at the decay's last count
  const TCase cases[] = {{"3 bins", std::vector<int32_t>(3, 1), false},
                         {"9 bins", std::vector<int32_t>(9, 1), false},
                         {"256 bins", std::vector<int32_t>(256, 1), false},
                         {"1023 bins", std::vector<int32_t>(1023, 1), false},
                         {"smart bins", smart, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t n = c.Widths.size();
    const auto m = Make(2, static_cast<int32_t>(n));
    m->SetLTFac(4e-11f);  // unit bins of 4 bins of 10 ps
    std::vector<float> irf(std::min<size_t>(n, 200));
    for (size_t i = 0; i < irf.size(); ++i)
      irf[i] = static_cast<float>(std::exp(-std::pow((static_cast<double>(i) - 30) / 4, 2)) + 1e-3);
    m->SetIRF(irf);
    m->SetBgr(2);
    m->SetFAmplitude(0, 900);
    m->SetLifetime(0, 1.5e-9f);
    m->SetFAmplitude(1, 200);
    m->SetLifetime(1, 7e-9f);
    const double res = c.SmartBinned ? 1e-11 : 5e-11;
    m->CalcCurvesFromParameters(c.Widths, res, c.SmartBinned);
    std::vector<double> widths(n, 1.0), shares(n, 0.0), curve(n);
    for (size_t k = 0; k < n; ++k) {
      if (c.SmartBinned) widths[k] = c.Widths[k];
      if (k < irf.size()) shares[k] = irf[k];
      curve[k] = 2 * widths[k];
    }
    std::vector<double> rows[2];
    for (int32_t e = 0; e < 2; ++e) {
      // Lifetimes in unbinned bins.
      rows[e] = test::Exact(shares, widths, m->GetFLifetime(e) / res, 0);
      for (size_t k = 0; k < n; ++k) curve[k] += m->GetFAmplitude(e) * rows[e][k];
    }
    const double scale = *std::max_element(curve.begin(), curve.end());
    for (size_t k = 0; k < n; ++k) {
      ASSERT_NEAR(m->DecayFit()[k], curve[k], 5e-6 * scale) << k;
      ASSERT_FLOAT_EQ(m->ExpDecays()[0][k], c.SmartBinned ? static_cast<float>(widths[k]) : 1.0f / n) << k;
      for (int32_t e = 0; e < 2; ++e)
        ASSERT_NEAR(m->ExpDecays()[static_cast<size_t>(e) + 1][k], rows[e][k],
                    5e-6 * *std::max_element(rows[e].begin(), rows[e].end()))
            << k;
    }
  }
}

TEST_F(DecayModel, DerivedValues) {
  const auto m = Make(2);
  m->SetFAmplitude(0, 300);
  m->SetLifetime(0, 1e-9f);
  m->SetFAmplitude(1, 100);
  m->SetLifetime(1, 4e-9f);
  m->FitParam(m->FitParamIdx("A_Rel1"))->HasStd = true;
  m->CalcRelAmpl();
  const auto value = [&](const char* ident) { return m->FitParam(m->FitParamIdx(ident))->FittedValue; };
  EXPECT_FLOAT_EQ(value("A_Rel1"), 75);
  EXPECT_FLOAT_EQ(value("A_Rel2"), 25);
  EXPECT_FALSE(m->FitParam(m->FitParamIdx("A_Rel1"))->HasStd);
  EXPECT_NEAR(value("%tau_AvAmp"), 1.75e-9, 1e-15);        // Σ A·τ / Σ A
  EXPECT_NEAR(value("%tau_AvInt"), 1900e-9 / 700, 1e-15);  // Σ A·τ² / Σ A·τ
  m->CalcIntens(1e-11);
  EXPECT_NEAR(value("Intens_1"), 300 * 1e-9 / 1e-11, 1e-2);
  EXPECT_NEAR(value("Intens"), (300e-9 + 400e-9) / 1e-11, 1e-2);
  m->CalcIntens(0);
  EXPECT_EQ(Log->Count("CalcIntens: Invalid Resolution"), 1u);

  // FRET from the donor (4 ns) and the quenched donor (1 ns).
  m->InitandCreateFretParams();
  EXPECT_EQ(m->FitParamIdx("%tau_AvAmp"), -1);
  m->CalcFRETPara(1, 0);
  EXPECT_FLOAT_EQ(value("FRET_Eff"), 75);
  EXPECT_FLOAT_EQ(value("FRET_Bind"), 75);
  m->SetFAmplitude(1, -300);
  m->CalcFRETPara(1, 0);
  EXPECT_NEAR(value("FRET_Bind") / (100 * 300 / 1e-6), 1, 1e-6);
  m->CalcFRETPara(2, 0);
  EXPECT_EQ(Log->Count("CalcFRETPara: Invalid donor index"), 1u);

  const auto zero = Make(3);
  zero->CalcRelAmpl();
  EXPECT_EQ(zero->FitParam(zero->FitParamIdx("A_Rel2"))->FittedValue, 0);
  EXPECT_EQ(zero->FitParam(zero->FitParamIdx("%tau_AvAmp"))->FittedValue, 0);

  zero->SetChi2(1);
  zero->CalcScore();
  EXPECT_FLOAT_EQ(zero->Score(), static_cast<float>(2.5 * 45 / 15 - 0.5));
  zero->SetChi2(100);
  zero->CalcScore();
  EXPECT_EQ(zero->Score(), 0);
}

TEST_F(DecayModel, BootstrapDeviationsFromTheModelsShots) {
  // Two models of three values per shot, three shots each; this is the two-component model, so
  // its shots come second.
  const auto m = Make(2);
  const std::vector<float> values = {9, 9,  9, 9, 9,  9, 9, 9,  9,   // model 1
                                     1, 10, 0, 2, 20, 0, 3, 30, 0};  // model 2
  m->CalcVariance(values, {0, 0, 0, 1, 1, 1}, 3, 3, "Bkgr");
  EXPECT_NEAR(m->GetBkgrStd(), std::sqrt(2.0 / 3), 1e-6);
  EXPECT_NEAR(m->GetFAmplitudeStd(0), 10 * std::sqrt(2.0 / 3), 1e-5);
  EXPECT_TRUE(m->FitParam(2)->HasStd);
  // A shot with a chi-square above 1e35 is left out; when none is left the deviations are 0.
  m->CalcVariance(values, {0, 0, 0, 1, 3.4e38f, 1}, 3, 3, "Bkgr");
  EXPECT_NEAR(m->GetBkgrStd(), 1, 1e-6);
  m->CalcVariance(values, {0, 0, 0, 1e36f, 1e36f, 1e36f}, 3, 3, "Bkgr");
  EXPECT_EQ(m->GetBkgrStd(), 0);
  EXPECT_TRUE(m->FitParam(0)->HasStd);
  m->CalcVariance(values, {0, 0, 0, 1, 1, 1}, 0, 3, "Bkgr");
  EXPECT_EQ(Log->Count("CalcVariance: Invalid dimensions"), 1u);
  m->ClearStd();
  EXPECT_FALSE(m->FitParam(0)->HasStd);
}

TEST_F(DecayModel, PrefixesAndLifetimeColours) {
  const auto m = Make(3);
  struct TCase {
    int32_t Index;
    float Value;
    TPrefix Expected;
  } cases[] = {{2, 3e-9f, pfNano}, {4, 2e-12f, pfPico}, {6, 5e-5f, pfMikro}, {1, 5e4f, pfKilo},
               {3, 2e7f, pfMega},  {5, 500, pfNone},    {0, 3e10f, pfGiga}};
  for (const TCase& c : cases) m->FitParam(c.Index)->FittedValue = c.Value;
  m->AutoPrefix();
  for (const TCase& c : cases) EXPECT_EQ(m->FitParam(c.Index)->Prefix, c.Expected) << c.Index;

  // Ranks by lifetime: equal lifetimes keep their index order.
  m->SetLifetime(0, 5e-9f);
  m->SetLifetime(1, 1e-9f);
  m->SetLifetime(2, 1e-9f);
  m->MakeLTColor();
  EXPECT_EQ(m->FitParam(4)->Color, static_cast<int32_t>(LTToColor(0, 2)));
  EXPECT_EQ(m->FitParam(6)->Color, static_cast<int32_t>(LTToColor(1, 2)));
  EXPECT_EQ(m->FitParam(2)->Color, static_cast<int32_t>(LTToColor(2, 2)));
  EXPECT_EQ(m->FitParam(1)->Color, m->FitParam(2)->Color);
}

TEST_F(DecayModel, CopiesEmptyingAndRefusedInput) {
  const auto m = Make(2, 5);
  m->SetLTFac(2e-11f);
  m->SetIRFModel(10);
  m->SetLifetime(0, 2e-9f);
  m->CalcCurvesFromParameters(std::vector<int32_t>(5, 1), 1e-11, false);
  m->SetIRF(std::vector<float>(6, 1));
  EXPECT_EQ(Log->Count("SetIRF: Too many points"), 1u);
  m->SetExpDecays(std::vector<std::vector<float>>(2, std::vector<float>(5)));
  EXPECT_EQ(Log->Count("SetExpDecays: Row count mismatch"), 1u);
  m->SetExpDecays(std::vector<std::vector<float>>(3, std::vector<float>(4)));
  EXPECT_EQ(Log->Count("SetExpDecays: Column count mismatch"), 1u);

  const auto copy = Make(4);
  copy->Assign(m.get());
  EXPECT_EQ(copy->NumExp(), 2);
  EXPECT_EQ(copy->ModelName(), "2 Exp");
  EXPECT_FLOAT_EQ(copy->LTFac(), 2e-11f);
  EXPECT_EQ(copy->IRFModel(), 10);
  EXPECT_FLOAT_EQ(copy->GetFLifetime(0), 2e-9f);
  EXPECT_EQ(copy->ExpDecays().size(), 3u);
  EXPECT_EQ(copy->ExpDecays()[1], m->ExpDecays()[1]);
  TModelDataBase other("other");
  copy->Assign(&other);
  EXPECT_EQ(Log->Count("Assign: Invalid source type"), 1u);

  const auto vars = Make(1);
  vars->CopyVar(m.get());
  EXPECT_EQ(vars->NumExp(), 2);
  EXPECT_FLOAT_EQ(vars->LTFac(), 2e-11f);
  EXPECT_FLOAT_EQ(vars->GetFLifetime(0), 0);  // values are not taken
  vars->CopyVar(nullptr);
  EXPECT_EQ(Log->Count("CopyVar: Source is nil"), 1u);

  m->EmptyModelData();
  EXPECT_EQ(m->NumPoints(), 0);
  EXPECT_TRUE(m->IRF().empty());
  EXPECT_TRUE(m->DecayFit().empty());
  EXPECT_EQ(m->ExpDecays().size(), 3u);
  EXPECT_EQ(m->GetFLifetime(0), 0);
  EXPECT_EQ(m->IRFModel(), 0);
}

// --- IRF models -----------------------------------------------------------------------------

// A modelled IRF: centre 4, left width 1, right width 3, a negligible satellite at 9.
template <class T = TModelData>
std::unique_ptr<T> ModelledIRF(int32_t points, int32_t n = 1) {
  auto m = std::make_unique<T>("m", n);
  m->InitFitParams();
  m->SetNumPoints(points);
  m->SetLTFac(1e-10f);
  m->SetIRFCenter(4);
  m->SetWidthLeft(1);
  m->SetWidthRight(3);
  m->SetCenterSatellite(9);
  m->SetRelAmplSatellite(1e-6f);
  return m;
}

// The peak's integral over every point: the left width before the centre, the right one after it,
// alike on the binned axis and the unbinned one of the same points.
TEST_F(DecayModel, ModelledIRFSwitchesToTheRightWidthAtTheCentre) {
  const std::vector<float> decay(30, 10.0f);
  for (bool binned : {true, false}) {
    SCOPED_TRACE(binned ? "binned" : "unbinned");
    const auto m = ModelledIRF(30);
    if (binned)
      m->CalcIRFfromParametersBinned(decay, std::vector<int32_t>(30, 1));
    else
      m->CalcIRFfromParametersunbinned(decay, 1, 2);
    const std::vector<float>& irf = m->IRF();
    ASSERT_EQ(irf.size(), 30u);
    // Point i spans [i, i + 1): point 3 lies before the centre 4 (width 1), the others after it
    // (width 3); each holds the peak's integral over it.
    const auto after = [](double a, double b) {
      return std::erf(b / (3 * std::sqrt(2.0))) - std::erf(a / (3 * std::sqrt(2.0)));
    };
    EXPECT_NEAR(irf[3] / irf[4], std::erf(1 / std::sqrt(2.0)) / 3 / after(0, 1), 1e-5);
    EXPECT_NEAR(irf[5] / irf[4], after(1, 2) / after(0, 1), 1e-5);
    EXPECT_NEAR(irf[6] / irf[4], after(2, 3) / after(0, 1), 1e-5);
    EXPECT_NEAR(std::accumulate(irf.begin(), irf.end(), 0.0), 1.0, 1e-5);
    EXPECT_EQ(irf[0], 0);
    EXPECT_EQ(irf[1], 0);
    EXPECT_NEAR(m->IRFScaleforPlot(), 10 / irf[4], 1e-3);
  }
}

// The unbinned IRF is the modelled shape integrated over every bin: the bins of each point add up
// to the point's share, so that the curve shown on the unbinned axis is the one fitted on the
// points, and within a point they follow the shape, not an even spread.
TEST_F(DecayModel, TheUnbinnedIRFIsTheShapeOverEveryBinAndAddsUpToEachPointsShare) {
  std::vector<int32_t> widths = {3, 1};
  widths.insert(widths.end(), 30, 2);
  const auto binned = ModelledIRF(32);
  binned->CalcIRFfromParametersBinned(std::vector<float>(32, 1), widths);
  const auto unbinned = ModelledIRF(64);
  unbinned->CalcIRFfromParametersunbinned(std::vector<float>(64, 1), 2, 4);
  float shape[5];
  ASSERT_TRUE(unbinned->IRFShape(shape, true));
  bool uneven = false;
  for (size_t k = 2; k < 32; ++k) {
    const size_t j = 4 + 2 * (k - 2);
    EXPECT_NEAR(unbinned->IRF()[j] + unbinned->IRF()[j + 1], binned->IRF()[k], 1e-6) << k;
    // Bin j spans [j, j + 1) of the unbinned axis: the half before the centre holds more.
    const float a = unbinned->IRF()[j], b = unbinned->IRF()[j + 1];
    if (j + 1 <= shape[0]) {
      EXPECT_LE(a, b * (1 + 1e-5f)) << k;
    }
    if (static_cast<float>(j) >= shape[0] + 1) {
      EXPECT_GE(a, b * (1 - 1e-5f)) << k;
    }
    uneven = uneven || std::fabs(a - b) > 1e-3f * (a + b);
  }
  EXPECT_TRUE(uneven);
  for (size_t j = 0; j < 4; ++j) EXPECT_EQ(unbinned->IRF()[j], 0.0f);
}

TEST_F(DecayModel, ModelledIRFShiftAndItsFailures) {
  // Equal widths and a satellite of 1e-6: one Gaussian of unit sum, centred on point 20.
  const auto m = ModelledIRF(40);
  m->SetWidthRight(1);
  m->SetIRFCenter(20.5f);
  m->CalcIRFfromParametersBinned(std::vector<float>(40, 1), std::vector<int32_t>(40, 1));
  const std::vector<float> plain = m->IRF();
  EXPECT_EQ(std::max_element(plain.begin(), plain.end()) - plain.begin(), 20);
  EXPECT_NEAR(plain[20], std::erf(0.5 / std::sqrt(2.0)), 1e-5);

  // A shift of one unit bin's duration moves the peak one point later, on both axes.
  const auto shifted = ModelledIRF<TModelDatashift>(40);
  shifted->SetWidthRight(1);
  shifted->SetIRFCenter(20.5f);
  shifted->FitParam(TModelData::kIRFShift)->FittedValue = 1e-10f;
  shifted->CalcIRFfromParametersBinned(std::vector<float>(40, 1), std::vector<int32_t>(40, 1));
  EXPECT_NEAR(shifted->IRF()[21], plain[20], 1e-6);
  shifted->CalcIRFfromParametersunbinned(std::vector<float>(40, 1), 1, 2);
  EXPECT_NEAR(shifted->IRF()[21], plain[20], 1e-6);

  const auto bad = ModelledIRF(12);
  bad->CalcIRFfromParametersBinned({1, 1}, {1, 1});
  EXPECT_EQ(Log->Count("CalcIRFBinned: Invalid input or parameters"), 1u);
  EXPECT_EQ(bad->IRF(), std::vector<float>(12, 0.0f));
  EXPECT_EQ(bad->IRFScaleforPlot(), 0);
  bad->CalcIRFfromParametersBinned(std::vector<float>(12, 1), {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(Log->Count("CalcIRFBinned: Invalid binning or FLTFac"), 1u);
  bad->CalcIRFfromParametersunbinned(std::vector<float>(12, 1), 1, 12);
  EXPECT_EQ(Log->Count("CalcIRFUnbinned: Invalid input"), 1u);
  bad->CalcIRFfromParametersunbinned(std::vector<float>(20, 1), 1, 2);
  EXPECT_EQ(Log->Count("CalcIRFUnbinned: Decay length mismatch"), 1u);
  EXPECT_EQ(bad->IRF().size(), 12u);
  EXPECT_EQ(bad->GetIRFCenter(), 4);

  const auto limits = ModelledIRF(0);
  limits->SetIRFLimits(60);
  EXPECT_FLOAT_EQ(limits->FitParam(13)->UpperLimit, 20);
  EXPECT_FLOAT_EQ(limits->FitParam(14)->UpperLimit, 6);
  EXPECT_FLOAT_EQ(limits->FitParam(16)->UpperLimit, 23);
  limits->SetIRFLimits(6);
  EXPECT_FLOAT_EQ(limits->FitParam(13)->UpperLimit, 5);
  TModelData bare("bare", 1);
  bare.SetIRFLimits(60);
  EXPECT_EQ(Log->Count("SetIRFLimits: Parameters missing"), 1u);
  bare.GetWidthLeft();
  EXPECT_EQ(Log->Count("GetWidthLeft: Missing parameter"), 1u);
}

TEST_F(DecayModel, TailIRFIsOneUnitPointAndTheCentroidFollowsTheIRF) {
  const auto tail = Make<TModelDataTail>(2, 128);
  tail->SetIRFIdxBinned(200);
  tail->SetIRFIdxUnBinned(7.5f);  // rounds to the even 8
  EXPECT_EQ(tail->GetIRFidxBinned(), 200);
  tail->CalcIRFfromParametersBinned({}, std::vector<int32_t>(128, 1));
  ASSERT_EQ(tail->IRF().size(), 128u);
  EXPECT_EQ(tail->IRF()[127], 1);
  EXPECT_EQ(std::accumulate(tail->IRF().begin(), tail->IRF().end(), 0.0f), 1);
  tail->CalcIRFfromParametersunbinned(std::vector<float>(300, 1), 1, 0);
  ASSERT_EQ(tail->IRF().size(), 300u);
  EXPECT_EQ(tail->IRF()[8], 1);

  std::vector<float> axis(300);
  for (size_t i = 0; i < axis.size(); ++i) axis[i] = 0.5f * static_cast<float>(i);
  EXPECT_DOUBLE_EQ(tail->CalcIRFCP(axis), 4);
  EXPECT_DOUBLE_EQ(tail->CalcIRFCP(std::vector<float>(10)), 0);
  EXPECT_EQ(Log->Count("CalcIRFCP: XAxis length mismatch"), 1u);
  const auto none = Make(1, 10);
  EXPECT_DOUBLE_EQ(none->CalcIRFCP(std::vector<float>(10, 3)), 0);  // an IRF of zeros
}

}  // namespace
}  // namespace vsk
