// Fits stored as fitted-curve objects in a real catalog and rebuilt from them: FCS and Gauss
// fits, decay fits with their IRF and components, the versions of stored parameters, gaps in the
// stored array, a short array, the mask window of a stored curve shorter than its raw curve, and
// the rebuild in a new process that has no OpenCL platform.

#include "ui/plot/fitvis/FittedCurveStore.h"

#include <CL/cl.h>
#include <gtest/gtest.h>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "fitting/FCSFit.h"
#include "fitting/GaussFit.h"
#include "fitting/InitFLIM.h"
#include "tests/data/CatalogFixture.h"
#include "tests/platform/ChildTest.h"

namespace vsk {
namespace {

// Names of the environment variables through which the parent test hands its paths to the child.
// The child test skips itself when the folder variable is not set.
constexpr const char* kChildFolder = "VSK_FIT_CHILD_FOLDER";
constexpr const char* kChildList = "VSK_FIT_CHILD_LIST";
constexpr const char* kChildOutput = "VSK_FIT_CHILD_OUTPUT";

// Everything a window reads of a rebuilt fit, one line per item.
std::string Describe(const TFitBase& fit) {
  std::ostringstream out;
  // Nine significant digits are enough to tell any two floats apart, so equal descriptions mean
  // equal float values. A chi-square of 1.2f therefore prints as 1.20000005.
  out.precision(9);
  out << "fit " << fit.FitClassName() << " models " << fit.Count() << " calculated " << fit.IsCalculated()
      << " best " << fit.ModelSmallestChi2() << " points " << fit.NumPoints() << " mask";
  // The mask is written point by point, so a shifted or shortened mask shows up as different text.
  for (int32_t v : fit.DecayMask()) out << ' ' << v;
  out << '\n';
  for (int32_t k = 0; k < fit.Count(); ++k) {
    const TModelDataBase& m = *fit.Items(k);
    out << "model " << k << ' ' << m.ModelIdent() << " plotted " << m.IsPlotted() << " chi2 " << m.Chi2()
        << " score " << m.Score() << '\n';
    for (int32_t i = 0; i < m.NumPar(); ++i) {
      const TGPUFitParamObj& p = *m.FitParam(i);
      out << "  " << p.Ident << " value " << p.FittedValue << " std " << p.StdDev << " hasStd " << p.HasStd
          << " fitted " << p.IsFitted << " fixed " << p.IsFixed << " plotted " << p.IsPlotted << " global "
          << p.IsGlobal << " lower " << p.HasLowerLimit << ' ' << p.LowerLimit << " upper " << p.HasUpperLimit
          << ' ' << p.UpperLimit << " prefix " << static_cast<int>(p.Prefix) << '\n';
    }
    out << "  curve";
    for (float v : m.DecayFit()) out << ' ' << v;
    out << "\n  resids";
    for (float v : m.Resids()) out << ' ' << v;
    out << '\n';
    // Only exponential models carry an IRF and component curves; for the others the description
    // ends with the residuals.
    if (const auto* e = dynamic_cast<const TModelDataExp*>(&m)) {
      out << "  exp " << e->NumExp() << " irfscale " << e->IRFScaleforPlot() << " irf";
      for (float v : e->IRF()) out << ' ' << v;
      out << "\n  components";
      for (const auto& row : e->ExpDecays())
        for (float v : row) out << ' ' << v;
      out << '\n';
    }
  }
  return out.str();
}

std::vector<float> Axis(size_t n, float step) {
  std::vector<float> t(n);
  // The axis starts at one step, not at zero: Axis(40, 0.01f) runs from 0.01 to 0.40.
  for (size_t i = 0; i < n; ++i) t[i] = step * static_cast<float>(i + 1);
  return t;
}

// A one-curve FCS fit as a search leaves it, filled by hand: values, deviations, curves.
std::unique_ptr<TFCSFit> FinishedFCSFit(size_t n) {
  std::vector<float> g(n), sd(n, 0.01f);
  const std::vector<float> t = Axis(n, 0.01f);
  for (size_t i = 0; i < n; ++i) g[i] = 0.5f / (1 + t[i] * 20);
  auto fit = std::make_unique<TFCSFit>(g, t, sd);
  std::vector<int32_t> mask(n, 1);
  // The first and last points are masked out, so that a mask lost on the way through the store
  // differs from the one set here.
  mask[0] = mask[n - 1] = 0;
  fit->SetDecayMask(mask);
  for (int32_t k = 0; k < fit->Count(); ++k) {
    TModelDataBase* m = fit->Items(k);
    for (int32_t i = 0; i < m->NumPar(); ++i) {
      TGPUFitParamObj* p = m->FitParam(i);
      // The value encodes its place, so a mix-up of models or parameters is visible: model 1,
      // parameter 2 gets 0.5 + 100 + 2 = 102.5, and model 3, parameter 7 gets 307.5.
      p->FittedValue = 0.5f + static_cast<float>(k * 100 + i);
      // Parameters that are not fitted keep their default deviation and no HasStd flag, which the
      // texts compared in the process test show as "std 0 hasStd 0".
      if (p->IsFitted) {
        p->StdDev = 0.01 * (i + 1);
        p->HasStd = true;
      }
    }
    std::vector<float> curve(n), resids(n);
    for (size_t i = 0; i < n; ++i) {
      // Each model's curve is shifted by 0.001 and its residuals by 0.1 against the previous
      // model, so curves stored under the wrong model do not compare equal.
      curve[i] = g[i] + 0.001f * static_cast<float>(k);
      resids[i] = 0.1f * static_cast<float>(k) - 0.01f * static_cast<float>(i);
    }
    m->SetDecayFit(curve);
    m->SetResids(resids);
    // Chi-square grows with the model number, from 1.5 for model 0 to 5.5 for model 4.
    m->SetChi2(1.5f + static_cast<float>(k));
    m->CalcScore();
  }
  // The user's limit on κ and a prefix travel with version 2.
  TGPUFitParamObj* kappa = fit->Items(3)->FitParam(TFCSData::kKappa);
  kappa->HasLowerLimit = true;
  kappa->LowerLimit = 2;
  fit->Items(3)->FitParam(TFCSData::kC)->Prefix = pfNano;
  // Models 0 and 2 are not plotted, which leaves 1, 3 and 4 to be stored. Saved curve 0 therefore
  // belongs to model 1 and curve 1 to model 3.
  fit->Items(0)->SetIsPlotted(false);
  fit->Items(2)->SetIsPlotted(false);
  fit->SetIsCalculated(true);
  return fit;
}

std::unique_ptr<TGaussFit> FinishedGaussFit(size_t n) {
  std::vector<float> y(n);
  const std::vector<float> t = Axis(n, 0.05f);
  // A peak of height 100 on a background of 10. With a step of 0.05 the centre t = 1 is point 19,
  // where the value is about 110.
  for (size_t i = 0; i < n; ++i) y[i] = 10 + 100 * std::exp(-std::pow((t[i] - 1) / 0.3f, 2.0f));
  auto fit = std::make_unique<TGaussFit>(y, t);
  TModelDataBase* m = fit->Items(0);
  // These match the profile above: centre 1, width 0.3, height 100 and background 10. The fifth
  // parameter gets a value but no deviation.
  const float values[5] = {1, 0.3f, 100, 10, 0.5f};
  for (int32_t i = 0; i < 5; ++i) {
    m->FitParam(i)->FittedValue = values[i];
    m->FitParam(i)->StdDev = i < 4 ? 0.001 * (i + 1) : 0;
    m->FitParam(i)->HasStd = i < 4;
  }
  // Needs the parameter values set above, since the curves are computed from them. The weights are
  // all 1.
  m->CalcCurvesFromParameters(fit->TimeAxis(), fit->Decays()[0], std::vector<float>(n, 1), fit->DecayMask());
  fit->SetIsCalculated(true);
  return fit;
}

// A three-model decay fit with its curves, IRFs and components set by hand; model 1 (two
// components) has the smallest chi-square.
std::unique_ptr<TInitFLIM> FinishedDecayFit(size_t n) {
  std::vector<float> decay(n), axis(n);
  std::vector<int32_t> binning(n, 1);
  for (size_t i = 0; i < n; ++i) {
    axis[i] = 0.05f * static_cast<float>(i);
    // The first six points are cut to a fifth of the exponential to imitate a rising edge. Point 0
    // is 5 + 200 = 205, and the maximum is at point 6 with 5 + 1000 * exp(-0.12), about 892.
    decay[i] = 5 + 1000 * std::exp(-axis[i] / 2.5f) * (i > 5 ? 1.0f : 0.2f);
  }
  auto fit = std::make_unique<TInitFLIM>(3, decay, binning, axis, 5e-11, false);
  const float chi[3] = {3.5f, 1.1f, 1.2f};
  for (int32_t k = 0; k < 3; ++k) {
    TModelDataExp* m = fit->GetModelData(k);
    const size_t points = static_cast<size_t>(m->NumPoints());
    for (int32_t i = 0; i < m->NumPar(); ++i) {
      // Model and position are encoded here too: model 2, parameter 3 gets 0.25 + 20 + 3 = 23.25.
      m->FitParam(i)->FittedValue = 0.25f + static_cast<float>(10 * k + i);
      m->FitParam(i)->StdDev = 0.5 * i;
      // Parameter 0 has no deviation, so both states of the flag pass through the store.
      m->FitParam(i)->HasStd = i > 0;
    }
    std::vector<float> curve(points), irf(points);
    for (size_t i = 0; i < points; ++i) {
      curve[i] = 2.0f * static_cast<float>(i) + static_cast<float>(k);
      // The highest IRF value is 1 at point 4 in each of the three models, as the other points
      // hold 0, 0.1 or 0.2. The check of the recomputed IRF scale divides by this 1.
      irf[i] = i == 4 ? 1.0f : 0.1f * static_cast<float>(k);
    }
    m->SetDecayFit(curve);
    m->SetResids(curve);
    m->SetIRF(irf);
    m->SetIRFScaleforPlot(10.0f + static_cast<float>(k));
    // Model k has k + 1 exponentials and one row more than that, so model 2 has 4 rows. With 60
    // points this gives the 240 stored component values that a later test expects.
    std::vector<std::vector<float>> rows(static_cast<size_t>(k + 2), std::vector<float>(points));
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t i = 0; i < points; ++i)
        rows[r][i] = static_cast<float>(r + 1) * 0.01f * static_cast<float>(i);
    m->SetExpDecays(rows);
    m->SetChi2(chi[k]);
    m->CalcScore();
    m->AutoPrefix();
  }
  fit->SetIsCalculated(true);
  return fit;
}

// The fitted data as a raw curve of the catalog.
template <class T>
T* StoreCurve(TVMRCatalog* catalog, const TFitBase& fit, const char* name) {
  auto* raw = catalog->NewObject<T>();
  raw->SetName(name);
  const size_t n = fit.TimeAxis().size();
  raw->SetNumPoints(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    raw->SetXPoint(static_cast<int32_t>(i), fit.TimeAxis()[i]);
    // Only the first decay of the fit is written; the fits built in this file have one curve each.
    raw->SetCurvePoint(static_cast<int32_t>(i), fit.Decays()[0][i]);
  }
  return raw;
}

TVMRFCSCurve* StoreRawCurve(TVMRCatalog* catalog, const TFitBase& fit, const std::vector<float>& weights) {
  auto* raw = StoreCurve<TVMRFCSCurve>(catalog, fit, "ACF 1");
  // An empty weight list leaves the weights of the curve unset, which is how the Gauss tests call
  // it.
  for (size_t i = 0; i < weights.size(); ++i) raw->SetWeightPoint(static_cast<int32_t>(i), weights[i]);
  return raw;
}

TVMRTCSPCCurve* StoreDecayCurve(TVMRCatalog* catalog, const TInitFLIMBase& fit) {
  return StoreCurve<TVMRTCSPCCurve>(catalog, fit, "Decay 1");
}

class FittedCurveStore : public test::CatalogFixture {
 protected:
  // Drawing text needs an application object, and Qt allows one per process, so it is created by
  // the first test that finds none and shared by the later ones.
  void SetUp() override {
    // The icons are drawn with the application's fonts, as in the program.
    static int argc = 1;
    static char name[] = "plot_tests";
    // Static like argc, because QGuiApplication keeps referring to both for as long as it lives.
    // The closing null follows the convention for argv.
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
      // The platform is chosen when the application is constructed, so the variable must be set
      // before that. Offscreen lets the tests run without a display.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static QGuiApplication app(argc, argv);
    }
    test::CatalogFixture::SetUp();
    Catalog = NewCatalog();
  }
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(FittedCurveStore, FCSFitStoresOneCurvePerPlottedModel) {
  const auto fit = FinishedFCSFit(40);
  TVMRFCSCurve* raw = StoreRawCurve(Catalog, *fit, fit->DecStd()[0]);
  fit->Items(4)->SetIsPlotted(false);  // candidates 1 and 3 remain
  std::vector<TVMRFittedCurve*> curves;
  // Fills the vector with one new catalog object per plotted model, in model order. Here curve 0
  // is model 1 and curve 1 is model 3.
  SaveInitFCSGauss(ftFCS, curves, raw, fit.get(), Catalog);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0]->ModelIdent(), "FCSBase_S2_T0");
  // The two numbers in the identifier are stored as model parameters 0 and 1: S2_T0 gives 2 and 0,
  // S2_T1 gives 2 and 1.
  EXPECT_EQ(curves[0]->GetFitModelParams(0), 2);
  EXPECT_EQ(curves[0]->GetFitModelParams(1), 0);
  EXPECT_EQ(curves[1]->ModelIdent(), "FCSBase_S2_T1");
  EXPECT_EQ(curves[1]->GetFitModelParams(0), 2);
  EXPECT_EQ(curves[1]->GetFitModelParams(1), 1);
  TVMRFittedCurve& c = *curves[1];
  EXPECT_EQ(c.RawCurve(), raw);
  EXPECT_EQ(c.FitterVersion(), 2);
  EXPECT_EQ(c.NumPoints(), 40);
  EXPECT_EQ(c.FitEntryCount(), 16);
  EXPECT_FLOAT_EQ(static_cast<float>(c.Chi2()), fit->Items(3)->Chi2());
  EXPECT_FLOAT_EQ(static_cast<float>(c.GetCurvePoint(7)), fit->Items(3)->DecayFit()[7]);
  EXPECT_FLOAT_EQ(static_cast<float>(c.GetResidualPoint(7)), fit->Items(3)->Resids()[7]);
  EXPECT_FLOAT_EQ(static_cast<float>(c.GetXPoint(7)), fit->TimeAxis()[7]);
  // Point 0 was masked out by FinishedFCSFit, point 1 was not.
  EXPECT_FALSE(c.DecayMask(0));
  EXPECT_TRUE(c.DecayMask(1));
  const TFitParam* conc = c.FitParam("General_C");
  ASSERT_NE(conc, nullptr);
  // The nano prefix set on this parameter is stored as its order of magnitude, 1e-9.
  EXPECT_EQ(conc->OOm, 1e-9);
  EXPECT_FALSE(conc->ISFitted);
  // The icon shows the fitted curve in white.
  const TBitmap32& icon = c.IconBitmap();
  int32_t white = 0;
  // The mask drops the alpha byte, so a pixel counts as white whatever its opacity. The threshold
  // is kept low because the test asks for a visible line, not for an exact picture.
  for (int32_t y = 0; y < icon.Height(); ++y)
    for (int32_t x = 0; x < icon.Width(); ++x) white += (icon.Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(white, 20);

  // Rebuilt: candidates 1 and 3 plotted and loaded, the others not plotted and at their defaults.
  const std::unique_ptr<TFitBase> back = LoadInitFCSGaussfromFittedCurve(ftFCS, curves);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(dynamic_cast<TFCSFit*>(back.get()), nullptr);
  EXPECT_TRUE(back->IsCalculated());
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(back->Items(k)->IsPlotted(), k == 1 || k == 3) << k;
  EXPECT_EQ(back->Items(3)->FitParam(7)->FittedValue, fit->Items(3)->FitParam(7)->FittedValue);
  // The source held 407.5 here. Since model 4 was not plotted it was not stored, and the rebuilt
  // fit shows the default instead.
  EXPECT_EQ(back->Items(4)->FitParam(7)->FittedValue, 0);
  EXPECT_EQ(back->DecayMask(), fit->DecayMask());
  EXPECT_EQ(dynamic_cast<TFCSFit*>(back.get())->GetStd(), fit->GetStd());
}

TEST_F(FittedCurveStore, FCSIdentifiersAreMatchedNormalisedGaussOnesAreNot) {
  const auto fcs = FinishedFCSFit(20);
  std::vector<TVMRFittedCurve*> curves;
  SaveInitFCSGauss(ftFCS, curves, StoreRawCurve(Catalog, *fcs, fcs->DecStd()[0]), fcs.get(), Catalog);
  ASSERT_EQ(curves.size(), 3u);  // candidates 1, 3 and 4
  // Differs from the stored name by a space, a percent sign and its case. All three disappear in
  // the normalised form, GENERAL_KAPPA, so the value is still found.
  curves[1]->FitParam("General_kappa")->Ident = "general_ %Kappa";
  const std::unique_ptr<TFitBase> fcsBack = LoadInitFCSGaussfromFittedCurve(ftFCS, curves);
  ASSERT_NE(fcsBack, nullptr);
  EXPECT_EQ(fcsBack->Items(3)->FitParam(TFCSData::kKappa)->FittedValue,
            fcs->Items(3)->FitParam(TFCSData::kKappa)->FittedValue);
  // Spaces, percent signs and control characters such as the backspace are dropped and the rest is
  // put in upper case. Underscores and digits stay.
  EXPECT_EQ(NormalisedFitIdent("Diffusion_%tau\b1 x"), "DIFFUSION_TAU_1X");

  const auto gauss = FinishedGaussFit(30);
  std::vector<TVMRFittedCurve*> g;
  SaveInitFCSGauss(ftGauss, g, StoreRawCurve(Catalog, *gauss, {}), gauss.get(), Catalog);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->ModelIdent(), "GaussianFit");
  EXPECT_EQ(g[0]->GetFitModelParams(0), 0);
  // A change of case is enough to lose a Gauss parameter, as its name is compared exactly. The
  // centre then keeps its default 0 instead of 1, while the other parameters still load.
  g[0]->FitParam("Center")->Ident = "center";
  const std::unique_ptr<TFitBase> gaussBack = LoadInitFCSGaussfromFittedCurve(ftGauss, g);
  ASSERT_NE(gaussBack, nullptr);
  EXPECT_EQ(gaussBack->Items(0)->FitParam(0)->FittedValue, 0);  // not found
  EXPECT_EQ(gaussBack->Items(0)->FitParam(1)->FittedValue, 0.3f);
}

TEST_F(FittedCurveStore, StoredVersionsRestoreTheirShareOfAParameter) {
  struct TCase {
    int32_t Version;
    bool DerivedFitted;  // N: not fitted and not fixed
    bool KappaLimit;
    TPrefix Prefix;
  } cases[] = {{0, true, false, pfNone}, {1, true, false, pfNone}, {2, false, true, pfNano}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    const auto fit = FinishedFCSFit(20);
    std::vector<TVMRFittedCurve*> curves;
    SaveInitFCSGauss(ftFCS, curves, StoreRawCurve(Catalog, *fit, fit->DecStd()[0]), fit.get(), Catalog);
    // Only the version number is changed after saving. The stored entries are the same in all
    // three cases, so the differences below come from how the loader reads them.
    for (TVMRFittedCurve* curve : curves) curve->SetFitterVersion(c.Version);
    const std::unique_ptr<TFitBase> back = LoadInitFCSGaussfromFittedCurve(ftFCS, curves);
    ASSERT_NE(back, nullptr);
    const TModelDataBase& m = *back->Items(3);
    EXPECT_EQ(m.FitParam(TFCSData::kN)->IsFitted, c.DerivedFitted);
    // Not fitted under any version, unlike N.
    EXPECT_FALSE(m.FitParam(TFCSData::kVEff)->IsFitted);
    EXPECT_EQ(m.FitParam(TFCSData::kKappa)->HasLowerLimit, c.KappaLimit);
    // Without a restored limit the model's own default of 0.7 stays in place, even though the flag
    // is off.
    EXPECT_EQ(m.FitParam(TFCSData::kKappa)->LowerLimit, c.KappaLimit ? 2 : 0.7f);
    EXPECT_EQ(m.FitParam(TFCSData::kC)->Prefix, c.Prefix);
    // Values and deviations come back with every version.
    EXPECT_EQ(m.FitParam(TFCSData::kTau1)->FittedValue,
              fit->Items(3)->FitParam(TFCSData::kTau1)->FittedValue);
    EXPECT_EQ(m.FitParam(TFCSData::kTau1)->StdDev, fit->Items(3)->FitParam(TFCSData::kTau1)->StdDev);
    EXPECT_TRUE(m.FitParam(TFCSData::kTau1)->HasStd);
  }
  TGPUFitParamObj p;
  // An order of magnitude between two prefixes takes the lower one, so 0.5 becomes milli. Zero,
  // negative values, NaN and 1e21, which lies beyond exa, give no prefix. The same p is reused, so
  // these cases also prove that an earlier prefix is overwritten. The first entry names the pair
  // type for the ones in plain braces.
  for (auto [oom, prefix] : {std::pair{1e-12, pfPico},
                             {1e-6, pfMikro},
                             {1e3, pfKilo},
                             {1e18, pfExa},
                             {0.0, pfNone},
                             {-5.0, pfNone},
                             {1e21, pfNone},
                             {std::nan(""), pfNone},
                             {0.5, pfMilli}}) {
    TFitParam s;
    s.OOm = oom;
    // Version 2 is passed because the prefix is not restored for the older versions.
    LoadFitParam(s, p, 2);
    EXPECT_EQ(p.Prefix, prefix) << oom;
  }
}

TEST_F(FittedCurveStore, AStoredCurveShorterThanItsRawCurveGetsAMaskWindow) {
  const auto fit = FinishedGaussFit(100);
  // The raw profile has 10 more points on either side.
  auto* raw = Catalog->NewObject<TVMRFCSCurve>();
  raw->SetName("Profile");
  raw->SetNumPoints(120);
  for (int32_t i = 0; i < 120; ++i) {
    // Raw point 10 lies at 0.05 * (10 - 9) = 0.05, the first point of the fit's axis. The 100
    // stored points therefore cover raw points 10 to 109, and the rest is filled with the
    // background value.
    raw->SetXPoint(i, 0.05 * (i - 9));
    raw->SetCurvePoint(i, i >= 10 && i < 110 ? fit->Decays()[0][static_cast<size_t>(i - 10)] : 10.0);
  }
  std::vector<TVMRFittedCurve*> curves;
  SaveInitFCSGauss(ftGauss, curves, raw, fit.get(), Catalog);
  ASSERT_EQ(curves.size(), 1u);
  const std::unique_ptr<TFitBase> back = LoadInitFCSGaussfromFittedCurve(ftGauss, curves);
  ASSERT_NE(back, nullptr);
  // The rebuilt fit spans the whole raw curve. The part the stored curve does not cover is masked
  // out rather than cut off, so 100 of the 120 points stay active.
  EXPECT_EQ(back->NumPoints(), 120);
  const std::vector<int32_t>& mask = back->DecayMask();
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 100);
  EXPECT_EQ(mask[9], 0);
  EXPECT_EQ(mask[10], 1);
  EXPECT_EQ(mask[109], 1);
  EXPECT_EQ(back->Items(0)->FitParam(1)->FittedValue, 0.3f);

  // An entry whose raw curve has another name is plotted with its defaults.
  const auto other = FinishedGaussFit(100);
  std::vector<TVMRFittedCurve*> second;
  TVMRFCSCurve* otherRaw = StoreRawCurve(Catalog, *other, {});
  otherRaw->SetName("Other profile");
  SaveInitFCSGauss(ftGauss, second, otherRaw, other.get(), Catalog);
  const auto fcs = FinishedFCSFit(20);
  std::vector<TVMRFittedCurve*> fcsCurves, otherCurves;
  TVMRFCSCurve* fcsRaw = StoreRawCurve(Catalog, *fcs, fcs->DecStd()[0]);
  SaveInitFCSGauss(ftFCS, fcsCurves, fcsRaw, fcs.get(), Catalog);
  // Holds the same data as the first raw curve and differs in its name, so the name alone decides
  // whether its entry is loaded.
  TVMRFCSCurve* fcsOther = StoreRawCurve(Catalog, *fcs, fcs->DecStd()[0]);
  fcsOther->SetName("ACF 2");
  SaveInitFCSGauss(ftFCS, otherCurves, fcsOther, fcs.get(), Catalog);
  // Entry 0 belongs to model 1 and sets the raw curve for the whole fit. The null in the middle is
  // skipped, and the last entry, model 3 of the other raw curve, is marked as plotted but its
  // values are not read.
  const std::unique_ptr<TFitBase> mixed =
      LoadInitFCSGaussfromFittedCurve(ftFCS, {fcsCurves[0], nullptr, otherCurves[1]});
  ASSERT_NE(mixed, nullptr);
  EXPECT_TRUE(mixed->Items(1)->IsPlotted());
  EXPECT_TRUE(mixed->Items(3)->IsPlotted());
  EXPECT_EQ(mixed->Items(1)->FitParam(7)->FittedValue, fcs->Items(1)->FitParam(7)->FittedValue);
  // The default, where the stored entry holds 307.5.
  EXPECT_EQ(mixed->Items(3)->FitParam(7)->FittedValue, 0);
  EXPECT_EQ(LoadInitFCSGaussfromFittedCurve(ftFCS, {}), nullptr);
  // The first entry must be present, since the data to rebuild from are taken from it. A gap is
  // accepted further back, but not here.
  EXPECT_EQ(LoadInitFCSGaussfromFittedCurve(ftFCS, {nullptr, fcsCurves[0]}), nullptr);
}

TEST_F(FittedCurveStore, ADecayFitNeedsAnObjectPerModel) {
  const auto fit = FinishedDecayFit(60);
  TVMRTCSPCCurve* raw = StoreDecayCurve(Catalog, *fit);
  std::vector<TVMRFittedCurveIRF*> two = {Catalog->NewObject<TVMRFittedCurveIRF>(),
                                          Catalog->NewObject<TVMRFittedCurveIRF>()};
  // The fit has three models, so two objects are too few. The call must refuse before it writes
  // anything, which the loop checks on both objects.
  EXPECT_FALSE(SaveInitFLIM(two, raw, fit.get()));
  for (TVMRFittedCurveIRF* c : two) {
    EXPECT_EQ(c->NumPoints(), 0);
    EXPECT_EQ(c->FitEntryCount(), 0);
  }
  // A null entry makes the count right but is refused as well, as each model needs an object to be
  // written to.
  two.push_back(nullptr);
  EXPECT_FALSE(SaveInitFLIM(two, raw, fit.get()));
  two.back() = Catalog->NewObject<TVMRFittedCurveIRF>();
  ASSERT_TRUE(SaveInitFLIM(two, raw, fit.get()));
  EXPECT_EQ(two[2]->FitClassName(), "InitFlim");
  EXPECT_EQ(two[2]->FitterVersion(), 2);
  EXPECT_EQ(two[2]->NumExponent(), 3);
  // Model 2 has 4 component rows of 60 points each, stored one after the other.
  EXPECT_EQ(two[2]->NumPointsSingComp(), 4 * 60);
  EXPECT_TRUE(two[2]->IsCalculated());
}

TEST_F(FittedCurveStore, DecayFitsRebuildWhatTheirStoreLacks) {
  struct TCase {
    const char* Name;
    bool Tail;
    bool ZeroComponents;
  } cases[] = {
      {"modelled IRF", false, false}, {"tail fit", true, false}, {"store without components", false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto fit = FinishedDecayFit(60);
    TVMRTCSPCCurve* raw = StoreDecayCurve(Catalog, *fit);
    // The same bin width that FinishedDecayFit gives to the fit.
    raw->SetParameter("MeasDesc_Resolution", -1, htFloat8, 5e-11);
    std::vector<TVMRFittedCurveIRF*> curves = {Catalog->NewObject<TVMRFittedCurveIRF>(),
                                               Catalog->NewObject<TVMRFittedCurveIRF>(),
                                               Catalog->NewObject<TVMRFittedCurveIRF>()};
    ASSERT_TRUE(SaveInitFLIM(curves, raw, fit.get()));
    for (TVMRFittedCurveIRF* curve : curves) {
      // A scale of 0 counts as not stored and makes the loader compute one. The value saved for
      // model 1 was 11, which would otherwise be used as it is.
      curve->SetIRFScale(0);
      // The stored class name decides which kind of fit is rebuilt; nothing else in the stored
      // curves is changed for this case.
      if (c.Tail) curve->SetFitClassName("InitFlimTail");
      if (c.ZeroComponents)
        for (int32_t i = 0; i < curve->NumPointsSingComp(); ++i) curve->SetSingComp(i, 0);
    }
    const std::unique_ptr<TInitFLIMBase> back = LoadInitFLIMfromFittedCurve(curves);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->FitClassName(), c.Tail ? "InitFlimTail" : "InitFlim");
    // Counted from one: the smallest chi-square, 1.1, belongs to the model with index 1.
    EXPECT_EQ(back->ModelSmallestChi2(), 2);
    const TModelDataExp& m = *back->GetModelData(1);
    // The scale: the highest decay value per bin width over the highest IRF value (1).
    const float peak = *std::max_element(fit->Decays()[0].begin(), fit->Decays()[0].end());
    // The bin width is 1 and the highest IRF value is 1, so the scale equals the decay maximum of
    // about 892. The tail fit gets 0, the value that was stored.
    EXPECT_FLOAT_EQ(m.IRFScaleforPlot(), c.Tail ? 0.0f : peak);
    ASSERT_EQ(m.ExpDecays().size(), 3u);
    if (c.ZeroComponents) {
      // Recomputed from the parameters: no longer the stored zeros.
      double sum = 0;
      for (const auto& row : m.ExpDecays())
        for (float v : row) sum += std::fabs(v);
      EXPECT_GT(sum, 0);
    } else {
      EXPECT_EQ(m.ExpDecays(), fit->GetModelData(1)->ExpDecays());
    }
  }
  // A raw curve that is not a decay, or none: nothing to rebuild.
  const auto gauss = FinishedGaussFit(20);
  std::vector<TVMRFittedCurve*> g;
  SaveInitFCSGauss(ftGauss, g, StoreRawCurve(Catalog, *gauss, {}), gauss.get(), Catalog);
  auto* irf = Catalog->NewObject<TVMRFittedCurveIRF>();
  // This raw curve is the TVMRFCSCurve of the Gauss fit, so the object has the right class but its
  // data are not a decay.
  irf->SetRawCurve(g[0]->RawCurve());
  EXPECT_EQ(LoadInitFLIMfromFittedCurve({irf}), nullptr);
  EXPECT_EQ(LoadInitFLIMfromFittedCurve({}), nullptr);
  EXPECT_EQ(LoadInitFLIMfromFittedCurve({nullptr, irf}), nullptr);
}

// --- the rebuild in a process of its own --------------------------------------------------------

// What the parent stores: one FCS fit, one Gauss fit, a decay fit and the same decay fit with a
// gap, each as a line "<kind> <guid or -> ..." of the list file.
struct TStoredFits {
  std::string List;
  std::string FCS, Gauss, Decay, DecayGap, FCSVersion0;
};

std::string Guids(const std::vector<TVMRFittedCurve*>& curves) {
  std::string s;
  // A null curve is written as "-" instead of being left out, because the position in the line
  // tells the child which model an entry belongs to.
  for (TVMRFittedCurve* c : curves) s += " " + (c ? GUIDToString(c->GUID()) : std::string("-"));
  return s;
}

TEST_F(FittedCurveStore, FitsAreRebuiltInANewProcessWithoutOpenCL) {
  TStoredFits stored;
  std::vector<TVMRObject*> toSave;
  // Generic because plain fitted curves and those with an IRF come in vectors of different types.
  // Nulls are skipped, as they cannot be saved.
  const auto keep = [&](const auto& curves) {
    for (auto* c : curves)
      if (c) toSave.push_back(c);
  };
  {
    const auto fit = FinishedFCSFit(50);
    TVMRFCSCurve* raw = StoreRawCurve(Catalog, *fit, fit->DecStd()[0]);
    toSave.push_back(raw);
    std::vector<TVMRFittedCurve*> curves;
    SaveInitFCSGauss(ftFCS, curves, raw, fit.get(), Catalog);
    keep(curves);
    stored.List += "fcs" + Guids(curves) + "\n";
    // The rebuilt fit has every model, the unplotted ones with their defaults.
    auto expected = std::make_unique<TFCSFit>(fit->Decays()[0], fit->TimeAxis(), fit->DecStd()[0]);
    expected->SetDecayMask(fit->DecayMask());
    for (int32_t k = 0; k < 5; ++k) {
      if (fit->Items(k)->IsPlotted()) expected->Items(k)->Assign(fit->Items(k));
      expected->Items(k)->SetIsPlotted(fit->Items(k)->IsPlotted());
    }
    expected->SetIsCalculated(true);
    stored.FCS = Describe(*expected);

    std::vector<TVMRFittedCurve*> old;
    SaveInitFCSGauss(ftFCS, old, raw, fit.get(), Catalog);
    // A second set of objects from the same fit and raw curve, marked as version 0, so the child
    // reads both versions side by side.
    for (TVMRFittedCurve* c : old) c->SetFitterVersion(0);
    keep(old);
    stored.List += "fcs" + Guids(old) + "\n";
  }
  {
    const auto fit = FinishedGaussFit(40);
    TVMRFCSCurve* raw = StoreRawCurve(Catalog, *fit, {});
    toSave.push_back(raw);
    std::vector<TVMRFittedCurve*> curves;
    SaveInitFCSGauss(ftGauss, curves, raw, fit.get(), Catalog);
    keep(curves);
    stored.List += "gauss" + Guids(curves) + "\n";
    // The fit can be described directly, as its one model is plotted and stored.
    stored.Gauss = Describe(*fit);
  }
  {
    const auto fit = FinishedDecayFit(60);
    TVMRTCSPCCurve* raw = StoreDecayCurve(Catalog, *fit);
    toSave.push_back(raw);
    std::vector<TVMRFittedCurveIRF*> curves = {Catalog->NewObject<TVMRFittedCurveIRF>(),
                                               Catalog->NewObject<TVMRFittedCurveIRF>(),
                                               Catalog->NewObject<TVMRFittedCurveIRF>()};
    ASSERT_TRUE(SaveInitFLIM(curves, raw, fit.get()));
    keep(curves);
    // The rebuild determines the best model itself and Describe prints it, so the hand-made fit
    // must carry the same number, counted from one.
    fit->SetModelSmallestChi2(2);
    stored.Decay = Describe(*fit);
    stored.List += "decay" + Guids({curves[0], curves[1], curves[2]}) + "\n";
    // The same objects as in the line before with the middle one left out, which must not move the
    // third object to model 1.
    stored.List += "decay" + Guids({curves[0], nullptr, curves[2]}) + "\n";
  }
  // The child sees nothing but the files, so each object is written and the catalog updated before
  // the child starts.
  for (TVMRObject* o : toSave) ASSERT_TRUE(o->SaveToFile()) << o->LastError();
  ASSERT_TRUE(Catalog->UpdateCatalog());
  const std::string list = Folder.File("list.txt"), output = Folder.File("described.txt");
  // The temporary stream is closed at the end of this statement, so the list is complete on disk
  // when the child opens it.
  std::ofstream(list) << stored.List;

  test::ChildOptions options;
  // An empty vendor folder: the child's OpenCL loader finds no platform at all.
  const std::string vendors = Folder.File("no-vendors");
  std::filesystem::create_directories(vendors);
  options.Environment = {{kChildFolder, Catalog->BaseFolder()},
                         {kChildList, list},
                         {kChildOutput, output},
                         {"OCL_ICD_VENDORS", vendors}};
  // The string must match the suite and name of the child test at the end of the file.
  ASSERT_TRUE(test::RunTestInChild("FittedCurveChild.RebuildsTheStoredFits", options));
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> blocks;
  size_t at = 0;
  while (at < text.size()) {
    // Each block ends with a separator of 5 characters, which is skipped by end + 5. The last
    // separator ends the text, so no empty block follows. Text without a closing separator becomes
    // a final block of its own.
    const size_t end = text.find("====\n", at);
    blocks.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 5;
  }
  // The platform line comes first, then one block per list line in this order: FCS, FCS as version
  // 0, Gauss, decay, decay with a gap.
  ASSERT_EQ(blocks.size(), 6u) << text;
  EXPECT_EQ(blocks[0], "no platform\n");
  EXPECT_NE(blocks[1].find("model 4 FCSBase_S2_T2 plotted 1 chi2 5.5"), std::string::npos) << blocks[1];
  EXPECT_NE(blocks[4].find("model 2 TInitFLIM_3 Exp plotted 1"), std::string::npos) << blocks[4];
  EXPECT_NE(blocks[4].find("fit InitFlim models 3 calculated 1 best 2"), std::string::npos) << blocks[4];
  EXPECT_EQ(blocks[1], stored.FCS);
  EXPECT_EQ(blocks[3], stored.Gauss);
  EXPECT_EQ(blocks[4], stored.Decay);
  // Version 0: values and deviations as stored, the fitted flag the inverse of the fixed one.
  EXPECT_NE(blocks[2].find("General_N value 102.5 std 0 hasStd 0 fitted 1 fixed 0"), std::string::npos)
      << blocks[2];
  EXPECT_NE(blocks[1].find("General_N value 102.5 std 0 hasStd 0 fitted 0 fixed 0"), std::string::npos);
  // The gap: model 1 keeps its defaults, model 2 is still read; the best of those loaded is 3.
  const std::string& gap = blocks[5];
  // Model 1 with its 1.1 is missing, so the best of the remaining chi-squares 3.5 and 1.2 is the
  // 1.2 of the third model.
  EXPECT_NE(gap.find("fit InitFlim models 3 calculated 1 best 3"), std::string::npos) << gap;
  EXPECT_NE(gap.find("model 2 TInitFLIM_3 Exp plotted 1 chi2 1.20000005"), std::string::npos) << gap;
  EXPECT_NE(gap.find("model 1 TInitFLIM_2 Exp"), std::string::npos) << gap;
  const size_t model2 = blocks[4].find("model 2 ");
  ASSERT_NE(model2, std::string::npos);
  // Model 2 is the last one, so both texts are compared from there to their end. Whole blocks
  // would differ, because the header and model 1 are not the same.
  EXPECT_EQ(gap.substr(gap.find("model 2 ")), blocks[4].substr(model2));
}

// The child: no OpenCL platform, the catalog of the parent, its fits rebuilt and described.
TEST(FittedCurveChild, RebuildsTheStoredFits) {
  const char* folder = std::getenv(kChildFolder);
  // In an ordinary run the variable is not set and the test has nothing to do. The parent sets all
  // the variables together, so the other two are read without a check.
  if (!folder) GTEST_SKIP() << "run by FittedCurveStore.FitsAreRebuiltInANewProcessWithoutOpenCL";
  std::ofstream out(std::getenv(kChildOutput));
  cl_uint platforms = 0;
  // A failing call and a count of zero both mean that there is no platform, as loaders differ in
  // which of the two they report.
  out << (clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0 ? "no platform\n"
                                                                                   : "platform\n")
      << "====\n";
  TVMRCatalog* catalog = LoadVMRCatalog(folder);
  ASSERT_NE(catalog, nullptr);
  std::ifstream list(std::getenv(kChildList));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::string kind, guid;
    words >> kind;
    std::vector<TVMRFittedCurve*> curves;
    std::vector<TVMRFittedCurveIRF*> decays;
    while (words >> guid) {
      TGUID g;
      TVMRObject* o = guid != "-" && TryStringToGUID(guid, g) ? catalog->GetVMRObject(g) : nullptr;
      // Both vectors grow by one entry per word, with null for a gap or an object of another
      // class, so an entry's index stays its position in the line. The kind decides afterwards
      // which vector is used.
      curves.push_back(dynamic_cast<TVMRFittedCurve*>(o));
      decays.push_back(dynamic_cast<TVMRFittedCurveIRF*>(o));
      // A gap is expected to be null, but an identifier that finds no object must fail here, or it
      // would pass as a gap.
      if (guid != "-") {
        ASSERT_NE(o, nullptr) << guid;
      }
    }
    std::unique_ptr<TFitBase> fit;
    if (kind == "decay")
      fit = LoadInitFLIMfromFittedCurve(decays);
    else
      fit = LoadInitFCSGaussfromFittedCurve(kind == "fcs" ? ftFCS : ftGauss, curves);
    ASSERT_NE(fit, nullptr) << line;
    // The separator is the one the parent splits at, so it must not occur in a description.
    out << Describe(*fit) << "====\n";
  }
  // The catalog is given up after the loop, when the last rebuilt fit has already been destroyed.
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
