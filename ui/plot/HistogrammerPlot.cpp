/*
 * Fills a plot from a histogrammer in one pass and then scales it. The numbers of X and Y
 * parameters are matched first, because the later steps address axes, curves and fields by
 * parameter index. The marginals of both sides follow, labelling the axes as they go and returning
 * each side's largest value. Fields come next, for pairs whose parameters and correlogram all
 * exist. The two maxima are used at the end, where they pick the unit prefixes ahead of the
 * rescale.
 */
#include "ui/plot/HistogrammerPlot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/plot/Histogrammer.h"
#include "ui/plot/Axis.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Field.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {

TPrefix HistogramPrefix(double m) {
  // The negated comparison turns away NaN along with zero and negative values, so log10 gets a
  // positive finite argument.
  if (!(m > 0) || !std::isfinite(m)) return pfNone;
  // Floor, not truncation, keeps values below 1 in the right step: 0.5 gives -0.1 and so k = -1,
  // while 25000 gives 1.47 and k = 1.
  const int k = static_cast<int>(std::floor(std::log10(m) / 3));
  if (k < -4 || k > 6) return pfNone;
  // Relies on TPrefix listing its steps of 1000 in ascending order without gaps around pfNone.
  return static_cast<TPrefix>(static_cast<int>(pfNone) + k);
}

namespace {

// Fills a marginal curve of a parameter; returns the largest marginal value (0 without bins).
double FillMarginal(TCurve& curve, const THistogramParameter& par, bool standing) {
  // A negative bin count is taken as none; cast to size_t it would ask for a huge vector.
  const int32_t n = std::max(0, par.GetNumBins());
  std::vector<double> values(static_cast<size_t>(n)), counts(static_cast<size_t>(n));
  double m = 0;
  for (int32_t b = 0; b < n; ++b) {
    values[static_cast<size_t>(b)] = par.BinToValue(b);
    counts[static_cast<size_t>(b)] = par.GetMargDistr(b);
    // The first bin sets m whatever its sign, so a distribution of negative values returns its
    // true maximum and not 0.
    if (b == 0 || counts[static_cast<size_t>(b)] > m) m = counts[static_cast<size_t>(b)];
  }
  if (standing)
    curve.Update(counts, values);
  else
    curve.Update(values, counts);
  return m;
}

void LabelAxis(TAxis* axis, const THistogramParameter& par) {
  if (!axis) return;
  axis->SetTitle(par.FName);
  axis->SetAxUnit(par.FParUnit);
  axis->SetTag(par.FParIdx);
}

}  // namespace

void PlotHistogrammer(const THistogrammer& Histogrammer, THistogramPlot& Plot, TColor MarginalColor,
                      bool ClearFirst, bool NoRedraw, TColor FieldColor, TColor FieldWhiteColor) {
  if (ClearFirst) Plot.ClearData();
  if (FieldColor == 0) FieldColor = MarginalColor;
  const int32_t nx = Histogrammer.GetNumX(), ny = Histogrammer.GetNumY();
  if (Plot.NumXParam() != nx) Plot.SetNumXParam(nx);
  if (Plot.NumYParam() != ny) Plot.SetNumYParam(ny);
  const auto colorOf = [MarginalColor](const THistogramParameter& par) {
    return MarginalColor == kNoHistogrammerColor ? static_cast<TColor>(par.FColor) : MarginalColor;
  };

  // One marginal curve per parameter of a side; the largest marginal value of the side's bins.
  const auto marginals = [&](bool isX) {
    double top = 0;
    bool any = false;
    for (int32_t k = 0; k < (isX ? nx : ny); ++k) {
      const THistogramParameter* par = isX ? Histogrammer.GetXPar(k) : Histogrammer.GetYPar(k);
      if (!par) continue;
      LabelAxis(isX ? Plot.GetXParamAxis(k) : Plot.GetYParamAxis(k), *par);
      TCurve* curve =
          isX ? Plot.NewXCurve(k, colorOf(*par), nullptr) : Plot.NewYCurve(k, colorOf(*par), nullptr);
      if (curve) {
        curve->SetName(Histogrammer.FName);
        // The Y marginal stands: counts along the horizontal axis.
        const double m = FillMarginal(*curve, *par, !isX);
        // A parameter without bins returns 0 from FillMarginal, which must not beat real negative
        // maxima: -5 and -2 give -2.
        if (par->GetNumBins() > 0) {
          top = any ? std::max(top, m) : m;
          any = true;
        }
      }
      // An index of -1 stands for the side without a parameter, which addresses the marginal cell.
      Plot.SetROINeedsRedraw(isX ? k : -1, isX ? -1 : k, true);
    }
    return top;
  };
  const double maxX = marginals(true), maxY = marginals(false);
  Plot.UpdateNames();

  for (int32_t i = 0; i < nx; ++i) {
    const THistogramParameter* xp = Histogrammer.GetXPar(i);
    for (int32_t j = 0; j < ny; ++j) {
      const THistogramParameter* yp = Histogrammer.GetYPar(j);
      const TCorrelogram* corr = Histogrammer.GetCorr(i, j);
      if (!xp || !yp || !corr) continue;
      TField* field = Plot.NewCorrelogram(i, j, FieldColor, nullptr, FieldWhiteColor);
      if (!field) continue;
      field->SetName(Histogrammer.FName);
      const int32_t cx = std::max(0, corr->GetNumX()), cy = std::max(0, corr->GetNumY());
      std::vector<std::vector<float>> matrix(static_cast<size_t>(cx),
                                             std::vector<float>(static_cast<size_t>(cy)));
      for (int32_t x = 0; x < cx; ++x)
        for (int32_t y = 0; y < cy; ++y)
          matrix[static_cast<size_t>(x)][static_cast<size_t>(y)] = static_cast<float>(corr->GetBins(x, y));
      field->Update(matrix, xp->FParFrom, xp->FParTo, yp->FParFrom, yp->FParTo,
                    Histogrammer.SmoothingInChannels());
      if (field->Smoothing() > 0 && !field->SmoothingPrepared()) field->PrepareSmoothing();
      Plot.SetROINeedsRedraw(i, j, true);
    }
  }

  // The X marginals' counts run up the Y axis, the Y marginals' along the X axis.
  Plot.SetYPrefix(HistogramPrefix(maxX));
  // The sides are crossed on purpose: counts of the Y marginals lie along the X axis, so a maxY of
  // 25000 scales X.
  Plot.SetXPrefix(HistogramPrefix(maxY));
  Plot.Rescale();
  if (!NoRedraw) Plot.Redraw();
}

}  // namespace vsk
