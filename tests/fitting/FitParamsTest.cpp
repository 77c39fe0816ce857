// Fit parameters, the error state and the model data of the fits.

#include "fitting/FitParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vsk {
namespace {

TEST(FitParam, TemplatesUnitsAndTheUsersChoices) {
  TGPUFitParam t;
  t.Name = "\xCF\x84_1";
  t.Ident = "tau1";
  t.ParameterUnit = "s";
  // One prefix drives both the factor and the text: nano gives OOM 1e-9 and turns the unit "s"
  // into "ns".
  t.SetPrefix(pfNano);
  EXPECT_FLOAT_EQ(t.OOM, 1e-9f);
  EXPECT_EQ(t.GetUnit(), "ns");
  t.FittedValue = 2.5f;
  t.HasLowerLimit = true;
  t.LowerLimit = 0.1f;
  TGPUFitParamObj p;
  // Color and IsGlobal are set before Initialize to show what it does to existing choices: the
  // colour survives, the global flag is cleared.
  p.Color = 7;
  p.IsGlobal = true;
  p.Initialize(t);
  EXPECT_EQ(p.Color, 7);
  EXPECT_FALSE(p.IsGlobal);
  EXPECT_EQ(p.GetUnit(), "ns");
  EXPECT_DOUBLE_EQ(p.OOM(), 1e-9);
  TGPUFitParamObj mu;
  mu.Prefix = pfMikro;
  mu.ParameterUnit = "m";
  EXPECT_EQ(mu.GetUnit(), "\xC2\xB5m");

  // Limits carry over in two parts. The Has flag is taken even when false, the value only when the
  // source's flag is set, so the lower limit stays 9 with its flag off while the upper one goes
  // from 99 to 50.
  TGPUFitParamObj newer;
  newer.LowerLimit = 9;
  newer.HasLowerLimit = true;
  newer.UpperLimit = 99;
  TGPUFitParamObj older;
  older.FittedValue = 3;
  older.IsFixed = true;
  older.HasLowerLimit = false;
  older.LowerLimit = 1;
  older.HasUpperLimit = true;
  older.UpperLimit = 50;
  older.IsGlobal = true;
  older.Name = "not carried";
  newer.TransferUserChosenParams(&older);
  EXPECT_EQ(newer.FittedValue, 3);
  EXPECT_TRUE(newer.IsFixed);
  EXPECT_FALSE(newer.HasLowerLimit);
  EXPECT_EQ(newer.LowerLimit, 9);  // kept: the source's limit is not set
  EXPECT_EQ(newer.UpperLimit, 50);
  EXPECT_TRUE(newer.IsGlobal);
  EXPECT_EQ(newer.Name, "");
  // A null source must be tolerated; no assertion follows, so the check is that the call returns.
  newer.TransferUserChosenParams(nullptr);
}

TEST(ModelData, ParametersAreIndexedGuardedAndReplaced) {
  TModelDataBase m("Mono");
  m.SetNumPar(5);
  // SetNumPar with a smaller number does not shrink the list: after 5 and then 3 there are still
  // five parameters.
  m.SetNumPar(3);
  EXPECT_EQ(m.NumPar(), 5);
  EXPECT_EQ(m.GetFitParam(-1), nullptr);
  EXPECT_EQ(m.GetFitParam(5), nullptr);
  m.FitParam(2)->Ident = "Tau";
  EXPECT_EQ(m.FitParamIdx("Tau"), 2);
  // The lookup is case-sensitive and gives -1 when nothing matches.
  EXPECT_EQ(m.FitParamIdx("tau"), -1);
  auto replacement = std::make_unique<TGPUFitParamObj>();
  replacement->Ident = "A";
  m.SetFitParam(0, std::move(replacement));
  EXPECT_EQ(m.FitParam(0)->Ident, "A");
  EXPECT_EQ(m.ErrorState().ErrorNumber(), 0);
  // Index 5 is one past the last of five parameters, so the call is refused and leaves exactly one
  // message.
  m.SetFitParam(5, std::make_unique<TGPUFitParamObj>());
  ASSERT_EQ(m.ErrorState().ErrorNumber(), 1);
  EXPECT_EQ(m.ErrorState().Messages()[0],
            "TModelDataBase.SetFitParam: No FitParams are set as the chosen index 5 is higher than the length of "
            "the FitParam-Objectlist.");
}

TEST(ModelData, CurvesKeepTheirLengthAndGroupNamesTheirRange) {
  TModelDataBase m("FCS");
  m.SetNumPoints(3);
  m.SetDecayFit({1, 2, 3});
  EXPECT_EQ(m.DecayFit(), (std::vector<float>{1, 2, 3}));
  // A curve must have exactly NumPoints values. Four values and one value are both refused, each
  // adds a message, and the stored curve stays as it was.
  m.SetDecayFit({1, 2, 3, 4});
  m.SetResids({1});
  EXPECT_EQ(m.DecayFit(), (std::vector<float>{1, 2, 3}));
  ASSERT_EQ(m.ErrorState().ErrorNumber(), 2);
  // rfind with position 0 is a prefix test, so the rest of the message may change freely.
  EXPECT_EQ(m.ErrorState().Messages()[0].rfind("TModelDataBase.SetDecayFit: No Decays were set", 0), 0u);
  EXPECT_EQ(m.ErrorState().Messages()[1].rfind("TModelDataBase.SetResids: No Residuals were set", 0), 0u);
  // Growing from 3 to 5 points keeps the old values and fills the new ones with zero.
  m.SetNumPoints(5);
  EXPECT_EQ(m.DecayFit(), (std::vector<float>{1, 2, 3, 0, 0}));
  m.ParamGroupNames() = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(m.ParamGroupName(4), "e");
  // An index outside the names yields a single space, not an empty string.
  EXPECT_EQ(m.ParamGroupName(5), " ");
  EXPECT_EQ(m.ParamGroupName(-1), " ");
}

TEST(ModelData, ScoresFallWithChiSquareAndFreeParameters) {
  // The expected values agree with 112.5 / ((11 + active) * chi2) - 0.5, with chi2 below 1 counted
  // as 1 and negative scores raised to 0. With 4 active, chi2 = 2 gives 7.5 / 2 - 0.5 = 3.25, and
  // chi2 = 15 is where the score just reaches 0.
  struct {
    float Chi2;
    int Active;
    double Score;
  } cases[] = {{0.5f, 2, 112.5 / 13 - 0.5}, {1, 4, 7}, {100, 4, 0}, {225.0f / 15, 4, 0}, {2, 4, 3.25}};
  for (const auto& c : cases) EXPECT_NEAR(ModelScore(c.Chi2, c.Active), c.Score, 1e-5) << c.Chi2 << " " << c.Active;
  TModelDataBase m("x");
  m.SetNumPar(4);
  for (int i = 0; i < 4; ++i) m.FitParam(i)->IsFitted = true;
  // Fixed overrides fitted: three of the four parameters count as active, which gives the divisor
  // 14 below.
  m.FitParam(3)->IsFixed = true;
  EXPECT_EQ(m.NumParActive(), 3);
  m.SetChi2(1);
  m.CalcScore();
  EXPECT_NEAR(m.Score(), 112.5 / 14 - 0.5, 1e-5);
}

TEST(ModelData, BootstrapDeviationsOfTheAcceptedShots) {
  TModelDataBase m("x");
  m.SetNumPar(2);
  m.FitParam(1)->IsFixed = true;
  m.FitParam(0)->StdDev = 42;
  const float failed = std::numeric_limits<float>::max();
  // Model 1 of two, three shots: parameter 0 takes 1, 2, 3 in the accepted ones.
  std::vector<float> lt(2 * 4 * 2, 0.0f);
  std::vector<float> chi(2 * 4, 1.0f);
  // Values are laid out by model, then shot, then parameter: (model * shots + shot) * parameters.
  // Model 1, shot 2 therefore starts at (4 + 2) * 2 = 12.
  for (int j = 0; j < 4; ++j) lt[static_cast<size_t>((1 * 4 + j) * 2)] = static_cast<float>(j + 1);
  // The shot holding the value 4 is marked as failed and must drop out; counting it would give a
  // deviation of about 1.118.
  chi[1 * 4 + 3] = failed;
  std::vector<float> allFailed(8, failed);
  m.CalcVariance(lt, allFailed, 1, 4);
  EXPECT_EQ(m.FitParam(0)->StdDev, 42);  // nothing accepted: unchanged
  m.CalcVariance(lt, chi, 1, 4);
  EXPECT_TRUE(m.FitParam(0)->HasStd);
  // The mean is 2 and the squared differences sum to 2. Dividing by the 3 accepted shots, not by
  // 2, gives sqrt(2/3), about 0.816.
  EXPECT_NEAR(m.FitParam(0)->StdDev, std::sqrt(2.0 / 3.0), 1e-6);
  EXPECT_FALSE(m.FitParam(1)->HasStd);  // fixed parameters end without one
  m.CalcVariance({1.0f}, {1.0f}, 1, 4);  // arrays shorter than the shots: nothing read beyond them
}

TEST(ModelData, AssignCopiesWholeModelsAndReportsWrongSources) {
  TModelDataBase src("Bi");
  src.SetModelIdent("2exp");
  src.SetNumPar(2);
  src.FitParam(1)->Name = "tau2";
  src.SetNumPoints(2);
  src.SetDecayFit({5, 6});
  src.SetChi2(1.5f);
  src.ParamGroupNames() = {"g"};
  TModelDataBase dst("Mono");
  // The target's own index is set first because Assign must leave it alone, unlike the name,
  // identifier, parameters, curve and chi-square.
  dst.SetModelidx(3);
  dst.Assign(&src);
  EXPECT_EQ(dst.ModelName(), "Bi");
  EXPECT_EQ(dst.ModelIdent(), "2exp");
  EXPECT_EQ(dst.FitParam(1)->Name, "tau2");
  // The pointers must differ: each model has its own parameter objects, so changing one model
  // leaves the other untouched.
  EXPECT_NE(dst.FitParam(1), src.FitParam(1));
  EXPECT_EQ(dst.DecayFit(), (std::vector<float>{5, 6}));
  EXPECT_EQ(dst.Chi2(), 1.5f);
  EXPECT_EQ(dst.Modelidx(), 3);
  EXPECT_EQ(dst.ErrorState().ErrorNumber(), 0);

  dst.Assign(nullptr);
  TFitModelData plain("plain");
  dst.Assign(&plain);
  plain.Assign(nullptr);
  // The null source and the plain source each add one message to dst; the failure of plain goes to
  // its own error state.
  ASSERT_EQ(dst.ErrorState().ErrorNumber(), 2);
  EXPECT_EQ(dst.ErrorState().Messages()[0],
            "TModelDataBase.Assign: Object could not be assigned as source object ist not assigned.");
  EXPECT_EQ(dst.ErrorState().Messages()[1].rfind("TModelDataBase.Assign: Object could not be assined", 0), 0u);
  EXPECT_EQ(plain.ErrorState().Messages()[0], "TFitModelData.Assign: src is not assigned, no assignment done");
  // The assignment from the plain model is reported as an error, yet the name has still been taken
  // over.
  EXPECT_EQ(dst.ModelName(), "plain");
}

}  // namespace
}  // namespace vsk
