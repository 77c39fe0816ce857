// The FCS fit: its candidate models and parameters, the start values and parameter handling, the
// thinned and weighted input, the host-side curves, and recoveries of simulated correlation
// curves on PoCL, one curve alone and three side by side.

#include "fitting/FCSFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fitting/GaussFit.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

// The search is for a substring anywhere in the collected messages, so a caller may pass only part
// of a message, and earlier messages do not disturb the check.
bool Recorded(const TErrorState& state, const std::string& text) {
  return state.GetAllMessages().find(text) != std::string::npos;
}

// A correlation curve of one species with a triplet term on log-spaced lags (0.1 µs to 100 ms),
// as the model writes it: amplitude rho, diffusion time tauD and triplet time tauT in µs.
struct TCorrelation {
  // The three vectors run in parallel, one entry per lag. The lags t are in ms, while the
  // diffusion and triplet times are in µs, which is why the formulas multiply t by 1000.
  std::vector<float> t, g, sd;
};
// Every point gets the same absolute deviation, noise times rho, and c.sd holds exactly the
// deviation the scatter was drawn with, so a correct model should reach a reduced chi-square near
// 1. The fixed seed makes a curve repeatable. n must be at least 2, because the lag spacing
// divides by n - 1.
TCorrelation SimulatedCurve(int n, double rho, double tauD, double kappa, double T, double tauT, double noise,
                            uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, 1);
  TCorrelation c;
  const double sd = noise * rho;  // a share of the curve's amplitude
  for (int i = 0; i < n; ++i) {
    // The exponent runs from 0 to 1 over the points, so the first lag is 1e-4 ms (0.1 µs) and the
    // last 100 ms. With n = 60, neighbouring lags differ by a factor of about 1.26.
    const double t = 1e-4 * std::pow(1e6, i / (n - 1.0));
    const double u = 1000 * t / tauD;
    // The triplet factor is 1 at lag 0 and falls to 1 - T once t is far above tauT. So rho is the
    // amplitude with the triplet included: rho 0.625 and T 0.2 leave 0.5 for the diffusion part
    // alone.
    const double g =
        rho / ((1 + u) * std::sqrt(1 + u / (kappa * kappa))) * (1 + T * (std::exp(-1000 * t / tauT) - 1));
    c.t.push_back(static_cast<float>(t));
    c.g.push_back(static_cast<float>(g + sd * gauss(random)));
    c.sd.push_back(static_cast<float>(sd));
  }
  return c;
}

// The axis is linear and starts at 0.001, not at 0. It suits tests that look at data handling
// rather than at the curve's shape.
std::vector<float> Axis(size_t n) {
  std::vector<float> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = 0.001f * static_cast<float>(i + 1);
  return t;
}

TEST(FCSFit, CandidatesAndParameters) {
  TFCSFit fit(std::vector<float>(50, 0.1f), Axis(50), std::vector<float>(50, 0.01f));
  EXPECT_STREQ(fit.FitClassName(), "FCSFit");
  EXPECT_FALSE(fit.IsGauss());
  EXPECT_EQ(fit.MaxIter(), 15);
  EXPECT_EQ(fit.NumShots(), 1000);
  EXPECT_EQ(fit.MaxDecayLength(), 2010);
  EXPECT_FALSE(fit.InvalidStd());
  ASSERT_EQ(fit.Count(), 5);
  // Each entry is the index of a group's first parameter: 0 to 5 are general, 6 to 8 and 9 to 11
  // the two species, 12 to 13 and 14 to 15 the two triplet terms. The unused places stay 0.
  EXPECT_EQ(fit.GroupIdx(), (std::vector<int32_t>{0, 6, 9, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  struct TCandidateRow {
    const char *Name, *Ident;
    std::vector<int32_t> Fitted;
  } rows[] = {{"Pure Diff. (Species: 1)", "FCSBase_S1_T0", {1, 6, 7}},
              {"Pure Diff. (Species: 2)", "FCSBase_S2_T0", {1, 6, 7, 9, 10}},
              {"Triplet (Species: 1; Tripl.: 1)", "FCSBase_S1_T1", {1, 6, 7, 12, 13}},
              {"Triplet (Species: 2; Tripl.: 1)", "FCSBase_S2_T1", {1, 6, 7, 9, 10, 12, 13}},
              {"Triplet (Species: 2; Tripl.: 2)", "FCSBase_S2_T2", {1, 6, 7, 9, 10, 12, 13, 14, 15}}};
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const TModelDataBase* m = fit.Items(k);
    EXPECT_EQ(m->ModelName(), rows[k].Name);
    EXPECT_EQ(m->ModelIdent(), rows[k].Ident);
    EXPECT_EQ(m->NumPoints(), 50);
    // The indices are collected in ascending order, so the lists in rows must be ascending too for
    // the comparison to hold.
    std::vector<int32_t> fitted;
    for (int32_t i = 0; i < m->NumPar(); ++i)
      if (m->FitParam(i)->IsFitted) fitted.push_back(i);
    EXPECT_EQ(fitted, rows[k].Fitted);
    EXPECT_EQ(m->NumParActive(), static_cast<int32_t>(rows[k].Fitted.size()));
    // A term switched off is not plotted and is fixed.
    for (int32_t i = 6; i < 16; ++i) {
      const TGPUFitParamObj* p = m->FitParam(i);
      const bool on = std::find(rows[k].Fitted.begin(), rows[k].Fitted.end(), i) != rows[k].Fitted.end() ||
                      i == 8 || i == 11;
      if (i == 8 || i == 11) continue;  // D is derived, plotted with its species
      EXPECT_EQ(p->IsPlotted, on) << i;
      EXPECT_EQ(p->IsFixed, !on) << i;
    }
  }
  struct TParamRow {
    int32_t Index;
    const char *Name, *Ident, *Unit;
    int32_t Group;
    const char* GroupName;
    float Lower, Upper;
    bool Fixed;
  } params[] = {{0, "V_Eff", "General_V_Eff", "fl", 0, "General", 0.001f, 1e20f, true},
                {1, "%kappa", "General_kappa", "", 0, "General", 0.7f, 10, false},
                {3, "C", "General_C", "nmol/l", 0, "General", 0.0001f, 1e20f, false},
                {4, "cps", "General_cps", "cps", 0, "General", 0.1f, 1e20f, true},
                {5, "mol. Brt.", "General_mol_Brt.", "cpsm", 0, "General", 0.1f, 1e20f, false},
                {9, "%rho_2", "Diffusion_rho_2", "", 2, "Species", 0, 1000, false},
                {7, "%tau_1", "Diffusion_tau_1", "\xC2\xB5s", 1, "Species", 0.001f, 100000, false},
                {11, "D_2", "Diffusion_D_2", "\xC2\xB5m\xC2\xB2/s", 2, "Species", 0.001f, 1e20f, false},
                {14, "T_2", "Triplet_T_2", "", 4, "Triplet", 0, 500, false},
                {13, "%tau_Trip_1", "Triplet_tau_Trip_1", "\xC2\xB5s", 3, "Triplet", 0.1f, 10, false}};
  // The last candidate has two species and two triplets, so all of the parameter rows above can be
  // read from this one model.
  const TModelDataBase* full = fit.Items(4);
  for (const TParamRow& r : params) {
    SCOPED_TRACE(r.Ident);
    const TGPUFitParamObj* p = full->FitParam(r.Index);
    EXPECT_EQ(p->Name, r.Name);
    EXPECT_EQ(p->Ident, r.Ident);
    EXPECT_EQ(p->ParameterUnit, r.Unit);
    EXPECT_EQ(p->GroupIdx, r.Group);
    EXPECT_EQ(p->Groupname, r.GroupName);
    EXPECT_EQ(p->LowerLimit, r.Lower);
    EXPECT_EQ(p->UpperLimit, r.Upper);
    // The limits exist as stored numbers, but neither flag is switched on by default.
    EXPECT_FALSE(p->HasLowerLimit || p->HasUpperLimit);
    EXPECT_EQ(p->IsFixed, r.Fixed);
    EXPECT_EQ(p->Digits, 3);
  }
  EXPECT_EQ(full->ParamGroupName(3), "Diffusion Triplet 1");
}

TEST(FCSFit, StartValuesOfTheCandidates) {
  TFCSFit fit(std::vector<float>(30, 0.2f), Axis(30), std::vector<float>(30, 0.01f));
  // Both values are set on the first candidate alone. The loop below expects them in the rows of
  // all five candidates, so candidate 0 acts as the source for the whole fit.
  fit.Items(0)->FitParam(TFCSData::kVEff)->InitValue = 0.4f;
  fit.Items(0)->FitParam(TFCSData::kCps)->InitValue = 0.2f;  // raised to 1
  std::vector<float> v;
  std::vector<int32_t> idx;
  ASSERT_TRUE(fit.FillStartValues(v, idx));
  // There is one candidate index per start row and 16 parameter values per row, so parameter i of
  // row j sits at v[j * 16 + i].
  ASSERT_EQ(idx.size(), 300u);
  ASSERT_EQ(v.size(), 300u * 16);
  int32_t perCandidate[5] = {};
  for (int32_t k : idx) ++perCandidate[k];
  // The 300 rows are split unevenly, with more for candidates that have more fitted parameters.
  // The rows of a candidate are contiguous: 21 + 50 + 50 + 80 = 201 is where candidate 4 begins.
  EXPECT_EQ(std::vector<int32_t>(perCandidate, perCandidate + 5), (std::vector<int32_t>{21, 50, 50, 80, 99}));
  EXPECT_EQ(idx[20], 0);
  EXPECT_EQ(idx[21], 1);
  EXPECT_EQ(idx[201], 4);
  for (size_t j = 0; j < 300; ++j) {
    SCOPED_TRACE(j);
    const float* s = &v[j * 16];
    EXPECT_EQ(s[0], 0.4f);
    EXPECT_EQ(s[1], 5);
    EXPECT_EQ(s[4], 1);
    // The first diffusion time cycles through nine decades, 0.01 to 1e6, and is an odd multiple
    // from 1 to 9 of its decade. Row 12 has 12 % 9 = 3, so its decade is 10 and it may start at
    // 10, 30, 50, 70 or 90.
    const double decade = 0.01 * std::pow(10.0, static_cast<double>(j % 9));
    const double odd = s[7] / decade;  // 2r + 1 for r in 0..4
    EXPECT_NEAR(odd, std::round(odd), 1e-3 * odd);
    EXPECT_EQ(static_cast<int>(std::round(odd)) % 2, 1);
    EXPECT_LE(std::round(odd), 9);
    if (idx[j] == 0) {
      // Candidate 0: rho2, both triplets and their times start at 0.
      for (int32_t i : {9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(s[i], 0) << i;
      EXPECT_EQ(s[6], 1);
    }
    if (idx[j] == 4) {
      // The ratio of the two diffusion times changes after each block of nine rows, so that it
      // combines with all the decades. Row 210 gives 210 / 9 = 23 and 23 % 3 = 2, so tau_2 is
      // tau_1 / 50; for k = 0 the divisor is 0.5 and tau_2 is twice tau_1.
      const double k = static_cast<double>((j / 9) % 3);
      EXPECT_NEAR(s[10], s[7] / (0.5 * std::pow(10.0, k)), 1e-4 * s[10]);
      EXPECT_EQ(s[12], 0.5f);
      EXPECT_EQ(s[14], 0.1f);
      EXPECT_GE(s[13], 0.01f);
      EXPECT_LE(s[13], 119.01f);
    }
  }
  // The handling table: candidate 0's rows never fit species 2 or the triplets; the limits are the
  // stored values.
  std::vector<TParamHandling> h;
  ASSERT_TRUE(fit.FillParamHandling(h));
  // The table has 16 rows for each of the 5 candidates, so parameter i of candidate k is row k *
  // 16 + i, and row 79 is the last triplet time of candidate 4.
  ASSERT_EQ(h.size(), 80u);
  for (int32_t i : {9, 10, 12, 13, 14, 15}) EXPECT_EQ(h[static_cast<size_t>(i)].IsFitted, 0) << i;
  EXPECT_EQ(h[7].IsFitted, 1);
  EXPECT_EQ(h[4 * 16 + 15].IsFitted, 1);
  EXPECT_EQ(h[13].LowerLimit, 0.1f);
  EXPECT_EQ(h[13].UpperLimit, 10);
  // The group starts are laid along the rows of a candidate: row 1 holds the second group's start,
  // 6, and row 4 the fifth's, 14. The pattern starts again at row 16 for the next candidate.
  EXPECT_EQ(h[1].GroupidxVec, 6);
  EXPECT_EQ(h[4].GroupidxVec, 14);
  EXPECT_EQ(h[16 + 1].GroupidxVec, 6);
  EXPECT_EQ(h[0].AddVec, 0);  // one curve: no additional parameters
}

TEST(FCSFit, AdditionalParametersOfSeveralCurves) {
  const std::vector<float> t = Axis(20);
  // The form for several curves takes the deviations before the time axis, whereas the form for
  // one curve takes the axis second and the deviations last.
  TFCSFit fit({std::vector<float>(20, 0.1f), std::vector<float>(20, 0.2f)},
              {std::vector<float>(20, 0.01f), std::vector<float>(20, 0.02f)}, t);
  ASSERT_EQ(fit.DecDim(), 2);
  ASSERT_EQ(fit.Count(), 10);
  // The models are stored curve by curve, five to a curve: index 7 is curve 1, candidate 2.
  EXPECT_EQ(fit.Items(7)->ModelIdent(), "FCSBase_S1_T1");
  EXPECT_EQ(fit.AddParamVec(), std::vector<double>(16, 0.0));
  // The additional parameters come in pairs per curve, the effective volume at 2c and the count
  // rate at 2c + 1, so 2 and 3 belong to curve 1. Curve 0 takes its pair from the first model
  // instead.
  fit.SetAddParam(2, 0.7);
  fit.SetAddParam(3, 12000);
  std::vector<TParamHandling> h;
  ASSERT_TRUE(fit.FillParamHandling(h));
  EXPECT_FLOAT_EQ(h[2].AddVec, 0.7f);
  EXPECT_FLOAT_EQ(h[3].AddVec, 12000);
  EXPECT_EQ(fit.GetAddParam(3), 12000);
  // Writing past the end lengthens the list to just hold the index, 20 + 1 = 21 entries, and the
  // gap between is filled with 0.
  fit.SetAddParam(20, 5);
  EXPECT_EQ(fit.AddParamVec().size(), 21u);
  EXPECT_EQ(fit.AddParamVec()[17], 0);
  // The data table holds the curves one after the other.
  std::vector<TRawDataHandl> handl;
  std::vector<TRawData> raw;
  std::vector<std::vector<float>> w;
  ASSERT_TRUE(fit.FillDecayInput(handl, raw, w));
  ASSERT_EQ(raw.size(), 40u);
  // With 20 points per curve, entry 20 is the first point of the second curve. Its weight is the
  // inverse square of its own deviation, 1 / 0.02² = 2500.
  EXPECT_FLOAT_EQ(raw[20].RawData, 0.2f);
  EXPECT_FLOAT_EQ(raw[20].Weights, 1 / (0.02f * 0.02f));
  EXPECT_EQ(fit.GetDecVec(1), std::vector<float>(20, 0.2f));

  TFCSFit one(std::vector<float>(4, 1), Axis(4), {});
  one.SetAddParam(3, 9);
  // Reading does not lengthen the list as writing does: an index out of range gives 1.0 and leaves
  // a message.
  EXPECT_EQ(one.GetAddParam(7), 1.0);
  EXPECT_TRUE(Recorded(one.ErrorState(), "TFCSFit.GetAddParam: idx out of range"));
  EXPECT_TRUE(one.GetDecVec(1).empty());
  EXPECT_TRUE(Recorded(one.ErrorState(), "TFCSFit.GetDecVec: idx out of range"));
  TFCSFit empty;
  EXPECT_TRUE(empty.GetStd().empty());
  EXPECT_TRUE(Recorded(empty.ErrorState(), "TFCSFit.GetStd: No FDecStd  exists"));
}

// A fit with missing or short deviations is still built: the gaps are filled with 0, a message is
// recorded and InvalidStd tells the caller that the weights cannot be taken at face value.
TEST(FCSFit, MissingDeviationsArePaddedAndFlagged) {
  struct TCase {
    const char* Name;
    std::vector<std::vector<float>> Std;
    const char* Recorded;
    // What the second curve's deviations must look like after construction; in the short case the
    // given values stay in front and only the tail is filled.
    std::vector<float> Second;
  } cases[] = {
      {"complete",
       {std::vector<float>(6, 0.5f), std::vector<float>(6, 0.5f)},
       nullptr,
       std::vector<float>(6, 0.5f)},
      {"one missing",
       {std::vector<float>(6, 0.5f)},
       "Number of Std curves does not match number of decays",
       std::vector<float>(6, 0)},
      {"one short",
       {std::vector<float>(6, 0.5f), std::vector<float>(4, 0.5f)},
       "Length of Std curve does not match Decay",
       {0.5f, 0.5f, 0.5f, 0.5f, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFCSFit fit({std::vector<float>(6, 1), std::vector<float>(6, 1)}, c.Std, Axis(6));
    EXPECT_EQ(fit.InvalidStd(), c.Recorded != nullptr);
    if (c.Recorded) {
      EXPECT_TRUE(Recorded(fit.ErrorState(), std::string("TFCSFit.Create: ") + c.Recorded));
    }
    ASSERT_EQ(fit.DecStd().size(), 2u);
    EXPECT_EQ(fit.DecStd()[1], c.Second);
  }
  TFCSFit shortStd(std::vector<float>(5, 1), Axis(5), {0.1f, 0.1f});
  EXPECT_TRUE(shortStd.InvalidStd());
  EXPECT_TRUE(
      Recorded(shortStd.ErrorState(), "TFCSFit.Create: Std is shorter than NumPoints. Filled with zeros."));
  EXPECT_EQ(shortStd.GetStd(), (std::vector<float>{0.1f, 0.1f, 0, 0, 0}));
  // A deviation of 0 weighs 1e10, never infinitely.
  std::vector<TRawDataHandl> handl;
  std::vector<TRawData> raw;
  std::vector<std::vector<float>> w;
  ASSERT_TRUE(shortStd.FillDecayInput(handl, raw, w));
  // This matches a deviation floored at 1e-5, as 1 / (1e-5)² = 1e10. The given deviation of 0.1
  // keeps its plain weight, 1 / 0.1² = 100.
  EXPECT_FLOAT_EQ(raw[4].Weights, 1e10f);
  EXPECT_FLOAT_EQ(w[0][0], 100);
}

// The masked span is counted with both ends, must hold at least 3 points, and is thinned by a
// whole step when it exceeds the length limit. A refused input returns false and records why.
TEST(FCSFit, MaskSpansAndThinning) {
  struct TCase {
    const char* Name;
    int32_t Points, First, Last;
    int32_t MaxLength;
    int64_t Kept;  // -1: refused
    const char* Recorded;
  } cases[] = {
      {"span of 2", 20, 5, 6, 2010, -1,
       "TFCSFit.FillDecayInput: Curve too short: minimum required is 3, RawDataInput is not filled."},
      {"span of 3", 20, 5, 7, 2010, 3, nullptr},
      {"nothing masked", 20, 30, 0, 2010, -1,
       "TFCSFit.FillDecayInput: Invalid DecayMask bounds, RawDataInput is not filled."},
      {"4020 thin to every second", 4100, 40, 4059, 2010, 2010, nullptr},
      {"2010 all", 2100, 40, 2049, 2010, 2010, nullptr},
      {"a length of 0 keeps the program's limit", 2100, 40, 2049, 0, 2010, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t n = static_cast<size_t>(c.Points);
    TFCSFit fit(std::vector<float>(n, 0.3f), Axis(n), std::vector<float>(n, 0.1f));
    std::vector<int32_t> mask(n, 0);
    // In the "nothing masked" case First is above Last, so this loop does not run and the mask
    // stays all 0.
    for (int32_t i = c.First; i <= c.Last && i < c.Points; ++i) mask[static_cast<size_t>(i)] = 1;
    fit.SetDecayMask(mask);
    // A length of 0 is accepted here and the table row expects 2010 points all the same, so 0
    // stands for no tighter limit rather than for an empty curve.
    fit.SetMaxCurveLength(c.MaxLength);
    std::vector<TRawDataHandl> handl;
    std::vector<TRawData> raw;
    std::vector<std::vector<float>> w;
    EXPECT_EQ(fit.FillDecayInput(handl, raw, w), c.Kept >= 0);
    if (c.Recorded) {
      EXPECT_TRUE(Recorded(fit.ErrorState(), c.Recorded)) << fit.ErrorState().GetAllMessages();
    }
    if (c.Kept < 0) continue;
    EXPECT_EQ(static_cast<int64_t>(handl.size()), c.Kept);
    EXPECT_EQ(handl[0].TimeAxis, fit.TimeAxis()[static_cast<size_t>(c.First)]);
    // Only the span of 4020 gets here. It is twice the limit, so every second point is kept and
    // the second kept point lies two places after the first.
    if (c.Kept > 3 && c.Last - c.First + 1 > 2010) {
      EXPECT_EQ(handl[1].TimeAxis, fit.TimeAxis()[static_cast<size_t>(c.First + 2)]);
    }
    // The weights returned apart from the table are neither cut to the mask nor thinned: they keep
    // one entry per point of the whole curve.
    EXPECT_EQ(w[0].size(), n);
  }
  TFCSFit fit(std::vector<float>(10, 0.3f), Axis(10), {});
  // The length is clamped to 0 to 2010, and the fit control's bin count has to follow it, as the
  // two are set together.
  for (auto [in, out] : {std::pair{5000, 2010}, {-3, 0}, {700, 700}}) {
    fit.SetMaxCurveLength(in);
    EXPECT_EQ(fit.MaxDecayLength(), out) << in;
    EXPECT_EQ(fit.FitControl().NumBin, out) << in;
  }
}

// A correlation's tail scatters round 0: its points below 0 are data, and the mask from a fit
// range keeps them, so that the range a fit hands back gives the next fit the same points.
// Exact zeros at the ends (lags not computed) stay out.
TEST(FCSFit, TheMaskKeepsTheTailBelowZeroAndTheRangeStaysAsItWas) {
  const std::vector<float> y = {0, 0.5f, 0.3f, 0.1f, -0.01f, 0.005f, -0.002f, -0.001f, 0};
  const size_t n = y.size();
  TFCSFit fit(y, Axis(n), std::vector<float>(n, 0.01f));
  const std::vector<int32_t> kept = {0, 1, 1, 1, 1, 1, 1, 1, 0};
  TFitRange range{fit.TimeAxis().back(), fit.TimeAxis().front()};  // upper, lower
  // The second round starts from the range that the first one handed back. A mask that stopped at
  // the first negative point would shorten the range and show up here.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(fit.CalcMaskfromRange(range));
    EXPECT_EQ(fit.DecayMask(), kept);
    fit.CalcRangefromMask(range);
    EXPECT_EQ(range.LowerLimit, fit.TimeAxis()[1]);
    EXPECT_EQ(range.UpperLimit, fit.TimeAxis()[7]);
  }
  // A mask set by hand goes through the same trimming: even with ones everywhere, the exact zeros
  // at both ends are taken out.
  fit.SetDecayMask(std::vector<int32_t>(n, 1));
  EXPECT_EQ(fit.DecayMask(), kept);
}

TEST(FCSFit, HostCurvesAndFreshData) {
  const TCorrelation c = SimulatedCurve(60, 0.5, 80, 5, 0.2, 3, 0.01, 1);
  TFCSFit fit(c.g, c.t, c.sd);
  // Candidate 2 has one species and one triplet, the kind of curve simulated above, and five
  // fitted parameters.
  TFCSData* m = fit.Model(0, 2);
  ASSERT_NE(m, nullptr);
  std::vector<float> w(60);
  for (size_t i = 0; i < 60; ++i) w[i] = 1 / (c.sd[i] * c.sd[i]);
  // Never fitted: the message, and a flat curve at 0.
  m->CalcCurvesFromParameters(c.t, c.g, w, fit.DecayMask());
  EXPECT_TRUE(Recorded(m->ErrorState(),
                       "TFCSData.CalcCurvesFromParameters: No Fit has run before the calculation "
                       "of the DecayFit and Residuals"));
  EXPECT_EQ(m->DecayFit(), std::vector<float>(60, 0.0f));
  // The simulation's own parameters at their model indices: kappa at 1, rho at 6, tau_1 at 7, T_1
  // at 12 and its time at 13. The remaining zeros switch off the second species and the second
  // triplet.
  const float values[16] = {1, 5, 0, 0, 0, 0, 0.5f, 80, 0, 0, 0, 0, 0.2f, 3, 0, 0};
  for (int32_t i = 0; i < 16; ++i) m->FitParam(i)->FittedValue = values[i];
  m->CalcCurvesFromParameters(c.t, c.g, w, fit.DecayMask());
  double chi = 0;
  for (size_t i = 0; i < 60; ++i) {
    const double u = 1000 * c.t[i] / 80.0;
    const double g =
        0.5 / ((1 + u) * std::sqrt(1 + u / 25)) * (1 + 0.2 * (std::exp(-1000 * c.t[i] / 3.0) - 1));
    EXPECT_NEAR(m->DecayFit()[i], g, 1e-5);
    EXPECT_NEAR(m->Resids()[i], (c.g[i] - g) / c.sd[i], 1e-2);
    chi += std::pow((c.g[i] - g) / c.sd[i], 2);
  }
  // Chi-square is reduced by the degrees of freedom, 60 points less the 5 fitted parameters. The
  // score is built from this value and the same parameter count.
  EXPECT_NEAR(m->Chi2(), chi / (60 - 5), 1e-3 * m->Chi2());
  EXPECT_EQ(m->Score(), ModelScore(m->Chi2(), 5));
  const std::vector<float> curve = m->DecayFit();

  // A fresh, shorter curve: the tail and its deviations become 0; the curve stays, the
  // residuals are against the new data.
  std::vector<float> fresh(c.g.begin(), c.g.begin() + 40);
  for (float& v : fresh) v += 0.001f;
  const float score = m->Score();
  // The new curve has 40 points but 50 deviations are passed. The deviations beyond the data are
  // dropped as well, so entry 45 is 0 although 0.002 was given for it.
  fit.FillNewDecay(fresh, c.t, std::vector<float>(50, 0.002f));
  EXPECT_TRUE(fit.DecayIsNotOriginal());
  EXPECT_EQ(fit.GetDecay()[45], 0);
  EXPECT_EQ(fit.GetStd()[39], 0.002f);
  EXPECT_EQ(fit.GetStd()[45], 0);
  EXPECT_EQ(m->DecayFit(), curve);
  EXPECT_NEAR(m->Resids()[10], (fresh[10] - curve[10]) / 0.002, 1e-2);
  // With a deviation of 1e-5 the residual is 1e5 times the curve's value, so the tolerance is
  // scaled with the curve and amounts to 1 percent of the residual.
  EXPECT_NEAR(m->Resids()[45], (0 - curve[45]) / 1e-5, std::fabs(curve[45]) * 1e3);  // floored deviation
  EXPECT_TRUE(std::isfinite(m->Resids()[45]));
  // New data refreshes the residuals only. The score still describes the fit that was made on the
  // old data.
  EXPECT_EQ(m->Score(), score);
}

TEST(FCSFit, AssignCopiesModelsOnlyBetweenFCSFits) {
  const TCorrelation c = SimulatedCurve(30, 0.5, 80, 5, 0.2, 3, 0.01, 2);
  TFCSFit src(c.g, c.t, c.sd);
  // A value that differs from the defaults, so that the check after Assign shows that fitted
  // values are copied and not just the model layout.
  src.Items(3)->FitParam(7)->FittedValue = 77;
  TFCSFit copy;
  EXPECT_EQ(copy.Count(), 0);
  copy.Assign(&src);
  ASSERT_EQ(copy.Count(), 5);
  EXPECT_EQ(copy.Items(3)->FitParam(7)->FittedValue, 77);
  EXPECT_EQ(copy.Items(3)->ModelName(), "Triplet (Species: 2; Tripl.: 1)");
  EXPECT_EQ(copy.DecStd(), src.DecStd());
  EXPECT_EQ(copy.Model(0, 4)->Tripidx()[1], 14);
  // A Gauss source gives the base part only; a Gauss fit assigned from an FCS fit has no models.
  TGaussFit gauss(std::vector<float>(10, 3), Axis(10));
  copy.Assign(&gauss);
  // The five models stay from the earlier assignment, while the number of points is already that
  // of the Gauss fit.
  EXPECT_EQ(copy.Count(), 5);
  EXPECT_EQ(copy.NumPoints(), 10);
  gauss.Assign(&src);
  EXPECT_EQ(gauss.Count(), 0);
}

// Both recovery tests fit on the device the base fixture provides, then use ExpectDerived to check
// that the quantities computed from the fitted ones agree with each other.
class FCSFitGPU : public test::GPUFitTest {
 protected:
  static constexpr double kNA = 6.02214076e23;
  // The derived values of a fitted model with effective volume v and count rate cps.
  static void ExpectDerived(const TModelDataBase& m) {
    const auto P = [&](int32_t i) { return static_cast<double>(m.FitParam(i)->FittedValue); };
    // The share of molecules not in a triplet state. The particle number is the inverse of this
    // share times the summed amplitudes: 0.8 and 0.625 give N = 2.
    const double T = 1 - P(12) - P(14);
    double S = P(6) + P(9);
    // Without any amplitude the sum counts as 1, and the product below is floored at 1e-12, so N
    // stays finite.
    if (S == 0) S = 1;
    const double N = 1 / std::max(T * S, 1e-12);
    EXPECT_NEAR(P(2), N, 1e-4 * N);
    EXPECT_NEAR(P(5), P(4) / N, 1e-4 * P(5));
    // The volume is in fl, so 1e-15 turns it into litres and 1e9 turns mol/l into nmol/l. N = 2 in
    // 0.5 fl comes to about 6.64 nmol/l.
    const double C = N / P(0) / (kNA * 1e-15) * 1e9;
    EXPECT_NEAR(P(3), C, 1e-3 * C);
    // This inverts V = π^1.5 · kappa · w0³. As 1 fl is 1 µm³, w0 is in µm: V = 0.5 and kappa = 5
    // give about 0.262 µm.
    const double w0 = std::cbrt(P(0) / P(1)) / std::sqrt(std::numbers::pi);
    // tau_1 is in µs, so 1e6 brings the result to µm²/s. With w0 = 0.262 µm and 50 µs, D is about
    // 343.
    const double D = w0 * w0 / (4 * P(7)) * 1e6;
    EXPECT_NEAR(P(8), D, 1e-3 * D);
  }
};

TEST_F(FCSFitGPU, OneSpeciesWithTriplet) {
  // τD 50 µs, κ 5, N 2, T 0.2, τT 2 µs: the amplitude is 1 / (N·(1 − T)).
  const double N = 2, T = 0.2, tauD = 50, tauT = 2;
  const TCorrelation c = SimulatedCurve(400, 1 / (N * (1 - T)), tauD, 5, T, tauT, 0.01, 7);
  TFCSFit fit(c.g, c.t, c.sd);
  fit.Items(0)->FitParam(TFCSData::kVEff)->InitValue = 0.5f;
  fit.Items(0)->FitParam(TFCSData::kCps)->InitValue = 20000;
  fit.SetMaxIter(20);
  fit.EstimateInit();
  ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
  EXPECT_TRUE(fit.EstimateInitSuccess()) << fit.ErrorState().GetAllMessages();
  const TModelDataBase& triplet = *fit.Items(2);
  EXPECT_NEAR(triplet.FitParam(TFCSData::kTau1)->FittedValue, tauD, 0.05 * tauD);
  EXPECT_NEAR(triplet.FitParam(TFCSData::kN)->FittedValue, N, 0.05 * N);
  EXPECT_NEAR(triplet.FitParam(TFCSData::kT1)->FittedValue, T, 0.03);
  // The deviations passed in are those the noise was drawn with, so chi-square should be near 1.
  // With some 395 degrees of freedom its natural spread is about 0.07, well inside the tolerance.
  EXPECT_NEAR(triplet.Chi2(), 1, 0.3);
  EXPECT_FLOAT_EQ(triplet.FitParam(TFCSData::kVEff)->FittedValue, 0.5f);
  EXPECT_FLOAT_EQ(triplet.FitParam(TFCSData::kCps)->FittedValue, 20000);
  ExpectDerived(triplet);
  // The triplet candidates beat pure diffusion in chi-square, and the one of this curve's kind
  // scores above both pure diffusion candidates.
  for (auto [withTriplet, pure] : {std::pair{2, 0}, {3, 1}})
    EXPECT_LT(fit.Items(withTriplet)->Chi2(), fit.Items(pure)->Chi2()) << withTriplet;
  for (int32_t pure : {0, 1}) EXPECT_GT(triplet.Score(), fit.Items(pure)->Score()) << pure;
  // Candidate 0 never fits species 2 or a triplet term: their amplitudes stay 0.
  for (int32_t i : {9, 12, 14}) EXPECT_EQ(fit.Items(0)->FitParam(i)->FittedValue, 0) << i;
  EXPECT_TRUE(triplet.FitParam(TFCSData::kTau1)->HasStd);
  EXPECT_GT(triplet.FitParam(TFCSData::kTau1)->StdDev, 0);
  EXPECT_EQ(triplet.DecayFit().size(), 400u);
}

TEST_F(FCSFitGPU, ThreeCurvesSideBySide) {
  const double tauD[3] = {40, 80, 160};
  std::vector<std::vector<float>> g, sd;
  std::vector<float> t;
  for (int c = 0; c < 3; ++c) {
    const TCorrelation curve =
        SimulatedCurve(200, 0.4 + 0.1 * c, tauD[c], 5, 0.15, 3, 0.01, 20u + static_cast<uint32_t>(c));
    g.push_back(curve.g);
    sd.push_back(curve.sd);
    // The lags depend only on the number of points, so all three curves have the same axis and
    // keeping the last one is enough.
    t = curve.t;
  }
  TFCSFit fit(g, sd, t);
  fit.Items(0)->FitParam(TFCSData::kVEff)->InitValue = 0.5f;
  fit.Items(0)->FitParam(TFCSData::kCps)->InitValue = 10000;
  fit.SetMaxIter(20);
  // Curve 0 has its volume and count rate from the first model, so the loop starts at 1. Curve 1
  // gets 0.75 and 20000 at places 2 and 3, curve 2 gets 1.0 and 30000 at 4 and 5.
  for (int c = 1; c < 3; ++c) {
    fit.SetAddParam(2 * c, 0.5 + 0.25 * c);
    fit.SetAddParam(2 * c + 1, 10000.0 * (c + 1));
  }
  fit.EstimateInit();
  ASSERT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const TModelDataBase& m = *fit.Model(c, 2);
    EXPECT_NEAR(m.FitParam(TFCSData::kTau1)->FittedValue, tauD[c], 0.05 * tauD[c]);
    // N is 1 / (rho · (1 - T)) with T = 0.15. Curve 0 has rho 0.4, so N is about 2.94; the
    // tolerance is 5 percent of it.
    EXPECT_NEAR(m.FitParam(TFCSData::kN)->FittedValue, 1 / ((0.4 + 0.1 * c) * 0.85),
                0.05 / ((0.4 + 0.1 * c) * 0.85));
    // Differing volumes and count rates per curve would expose a mix-up of the additional
    // parameters between curves, which equal values would hide.
    EXPECT_FLOAT_EQ(m.FitParam(TFCSData::kVEff)->FittedValue,
                    c == 0 ? 0.5f : static_cast<float>(0.5 + 0.25 * c));
    EXPECT_FLOAT_EQ(m.FitParam(TFCSData::kCps)->FittedValue, 10000.0f * static_cast<float>(c + 1));
    ExpectDerived(m);
  }
}

}  // namespace
}  // namespace vsk
