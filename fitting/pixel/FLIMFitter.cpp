#include "fitting/pixel/FLIMFitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "fitting/InitFLIM.h"
#include "fitting/ModelData.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

namespace {

// The share of the whole-image decay that a block of binning² pixels holds. That decay sums the
// image's pixels or (for an image of many photons) a sample of them: the photons of the
// image over those of the decay tell how many pixels it stands for.
double PixelShare(const TOneFrameBuffer& cache, const TInitFLIMBase& overall, int32_t binning) {
  double image = 0, decay = 0;
  for (int32_t y = 0; y < cache.PixY(); ++y)
    for (int32_t x = 0; x < cache.PixX(); ++x) image += static_cast<double>(cache.Counts(y, x).Sum());
  if (!overall.Decays().empty())
    for (float c : overall.Decays()[0]) decay += c;
  const double pixels = static_cast<double>(cache.PixX()) * cache.PixY();
  if (!(decay > 0) || !(image > 0) || !(pixels > 0)) return 0;
  return static_cast<double>(binning) * binning * image / (decay * pixels);
}

// The decays' window in seconds (the period, or the window of an interleaved excitation).
double Window(const TInitFLIMBase& fit) {
  double window = 0;
  for (int32_t width : fit.Binning()) window += width;
  return window * fit.Resolution();
}

bool HasResult(const TModelDataExp* m) {
  return m != nullptr && m->Chi2() > 0 && std::isfinite(m->Chi2()) && m->Chi2() < FLT_MAX;
}

// The sum of weighted squares of a model, from its chi-square per degree of freedom.
double Squares(const TInitFLIMBase& fit, const TModelDataExp& m) {
  return static_cast<double>(m.Chi2()) * std::max(fit.DecayMaskPoints() - (2 * m.NumExp() + 1), 1);
}

// The curve of a background of 1 on the decay's points, as the models draw it.
std::vector<double> FlatCurve(const TInitFLIMBase& fit) {
  std::vector<double> flat;
  if (fit.Decays().empty()) return flat;
  const std::vector<int32_t>& widths = fit.IsSmartBinned() ? fit.SmartBinning() : fit.Binning();
  flat.assign(fit.Decays()[0].size(), 1.0);
  if (fit.IsSmartBinned())
    for (size_t k = 0; k < flat.size() && k < widths.size(); ++k) flat[k] = widths[k];
  return flat;
}

// Draws the curves of a model's components of amplitude 1 on the decay's points, for lifetimes
// of the caller's choice, with the model's response: from a copy of the model.
class TComponentCurves {
 public:
  TComponentCurves(const TInitFLIMBase& fit, const TModelDataExp& model)
      : FFit(fit), FModel(NewModelOfClass(model, model.NumExp())) {
    FModel->Assign(&model);
    for (int32_t i = 0; i < FModel->NumExp(); ++i) FStart.push_back(FModel->GetFLifetime(i));
    // The response as the fit draws it (a modelled one's shape within a point is not copied).
    const std::vector<int32_t>& points = fit.SmartBinning();
    FValid = points.size() >= 3 && !fit.Decays().empty();
    if (!FValid) return;
    if (fit.IsSmartBinned())
      FModel->CalcIRFfromParametersBinned(fit.DecayBinned(), points);
    else
      FModel->CalcIRFfromParametersunbinned(fit.Decays()[0], points[2], points[0] + points[1]);
  }
  // The model's own lifetimes (seconds).
  const std::vector<double>& Start() const { return FStart; }
  // The curves for these lifetimes (seconds); empty when they cannot be drawn.
  std::vector<std::vector<double>> Curves(const std::vector<double>& lifetimes) {
    std::vector<std::vector<double>> curves;
    if (!FValid || lifetimes.size() != static_cast<size_t>(FModel->NumExp())) return curves;
    for (size_t i = 0; i < lifetimes.size(); ++i)
      FModel->SetLifetime(static_cast<int32_t>(i), static_cast<float>(lifetimes[i]));
    FModel->CalcCurvesFromParameters(FFit.IsSmartBinned() ? FFit.SmartBinning() : FFit.Binning(),
                                     FFit.Resolution(), FFit.IsSmartBinned());
    const std::vector<std::vector<float>>& rows = FModel->ExpDecays();
    const size_t n = FFit.Decays()[0].size();
    for (size_t i = 0; i < lifetimes.size() && i + 1 < rows.size(); ++i) {
      if (rows[i + 1].size() != n) return {};
      curves.emplace_back(rows[i + 1].begin(), rows[i + 1].end());
    }
    if (curves.size() != lifetimes.size()) curves.clear();
    return curves;
  }

 private:
  const TInitFLIMBase& FFit;
  std::unique_ptr<TModelDataExp> FModel;
  std::vector<double> FStart;
  bool FValid = false;
};

// Least squares with every coefficient at least 0 (active set), on the normal equations of m
// columns whose Gram matrix has a diagonal of 1.
std::vector<double> NonNegativeSolve(const std::vector<double>& gram, const std::vector<double>& rhs,
                                     size_t m) {
  std::vector<double> x(m, 0.0), z(m, 0.0);
  std::vector<bool> active(m, false);
  // The least squares of the active columns alone, the others 0 (Gaussian elimination; a column
  // that the others already span stays 0).
  const auto solveActive = [&] {
    std::vector<size_t> idx;
    for (size_t j = 0; j < m; ++j)
      if (active[j]) idx.push_back(j);
    const size_t k = idx.size();
    std::vector<double> a(k * (k + 1));
    for (size_t r = 0; r < k; ++r) {
      for (size_t c = 0; c < k; ++c) a[r * (k + 1) + c] = gram[idx[r] * m + idx[c]];
      a[r * (k + 1) + k] = rhs[idx[r]];
    }
    std::vector<bool> dropped(k, false);
    for (size_t col = 0; col < k; ++col) {
      size_t pivot = col;
      for (size_t r = col + 1; r < k; ++r)
        if (std::fabs(a[r * (k + 1) + col]) > std::fabs(a[pivot * (k + 1) + col])) pivot = r;
      if (std::fabs(a[pivot * (k + 1) + col]) < 1e-12) {
        dropped[col] = true;
        continue;
      }
      for (size_t c = 0; c <= k; ++c) std::swap(a[col * (k + 1) + c], a[pivot * (k + 1) + c]);
      for (size_t r = 0; r < k; ++r) {
        if (r == col) continue;
        const double f = a[r * (k + 1) + col] / a[col * (k + 1) + col];
        if (f != 0)
          for (size_t c = col; c <= k; ++c) a[r * (k + 1) + c] -= f * a[col * (k + 1) + c];
      }
    }
    std::fill(z.begin(), z.end(), 0.0);
    for (size_t r = 0; r < k; ++r)
      if (!dropped[r]) z[idx[r]] = a[r * (k + 1) + k] / a[r * (k + 1) + r];
  };
  for (size_t outer = 0; outer < 3 * m + 3; ++outer) {
    size_t best = m;
    double gain = 1e-12;
    for (size_t j = 0; j < m; ++j) {
      if (active[j]) continue;
      double g = rhs[j];
      for (size_t c = 0; c < m; ++c) g -= gram[j * m + c] * x[c];
      if (g > gain) gain = g, best = j;
    }
    if (best == m) break;
    active[best] = true;
    for (size_t inner = 0; inner <= m; ++inner) {
      solveActive();
      bool positive = true;
      double step = 1;
      for (size_t j = 0; j < m; ++j)
        if (active[j] && z[j] <= 0) {
          positive = false;
          step = std::min(step, x[j] / (x[j] - z[j]));
        }
      if (positive) {
        x = z;
        break;
      }
      for (size_t j = 0; j < m; ++j) {
        x[j] += step * (z[j] - x[j]);
        if (active[j] && x[j] <= 1e-15) active[j] = false, x[j] = 0;
      }
    }
  }
  return x;
}

// The decay fitted by a sum of the curves with coefficients at least 0: the least sum of squares
// weighted as the models' chi-square is (by the curve), found by least squares weighted by the
// last round's curve (the first by the counts), and the coefficients of that least.
struct TCurveSum {
  std::vector<double> Coefficients;
  double Squares = DBL_MAX;
};
TCurveSum FitCurveSum(const std::vector<float>& decay, const std::vector<int32_t>& mask,
                      const std::vector<std::vector<double>>& curves) {
  TCurveSum best;
  const size_t n = decay.size(), m = curves.size();
  if (m == 0 || n == 0) return best;
  std::vector<size_t> points;
  for (size_t k = 0; k < n; ++k)
    if (mask.size() == n ? mask[k] > 0 : k + 1 < n) points.push_back(k);
  std::vector<double> weights(n);
  for (size_t k : points) weights[k] = 1 / std::max(static_cast<double>(decay[k]), 1.0);
  std::vector<double> gram(m * m), rhs(m), norm(m), curve(n);
  for (int32_t round = 0; round < 8; ++round) {
    for (size_t j = 0; j < m; ++j) {
      double s = 0;
      for (size_t k : points) s += weights[k] * curves[j][k] * curves[j][k];
      norm[j] = s > 0 ? std::sqrt(s) : 0;
    }
    for (size_t i = 0; i < m; ++i) {
      double r = 0;
      for (size_t k : points) r += weights[k] * curves[i][k] * decay[k];
      rhs[i] = norm[i] > 0 ? r / norm[i] : 0;
      for (size_t j = 0; j < m; ++j) {
        double g = 0;
        if (norm[i] > 0 && norm[j] > 0) {
          for (size_t k : points) g += weights[k] * curves[i][k] * curves[j][k];
          g /= norm[i] * norm[j];
        }
        gram[i * m + j] = g;
      }
    }
    std::vector<double> x = NonNegativeSolve(gram, rhs, m);
    for (size_t j = 0; j < m; ++j) x[j] = norm[j] > 0 ? x[j] / norm[j] : 0;
    std::fill(curve.begin(), curve.end(), 0.0);
    for (size_t j = 0; j < m; ++j)
      for (size_t k : points) curve[k] += x[j] * curves[j][k];
    double squares = 0;
    for (size_t k : points) {
      const double w = std::max(curve[k], 0.1);
      squares += (decay[k] - curve[k]) * (decay[k] - curve[k]) / w;
      weights[k] = 1 / w;
    }
    if (!std::isfinite(squares)) break;
    const bool settled = best.Squares - squares < 1e-4 * std::max(squares, 1.0);
    if (squares < best.Squares) best = {std::move(x), squares};
    if (settled) break;
  }
  return best;
}

// A model's lifetimes moved from `start` to the least sum of squares of the decay (simplex search
// on their logarithms), its response held, its amplitudes, and a flat background where
// `withBackground`, fitted for each set of lifetimes.
struct TPolished {
  double Squares = DBL_MAX;
  std::vector<double> Lifetimes;
};
TPolished Polish(TComponentCurves& drawer, const std::vector<float>& decay, const std::vector<int32_t>& mask,
                 const std::vector<double>& flat, std::vector<double> start, bool withBackground) {
  const size_t d = start.size();
  TPolished best;
  if (d == 0) return best;
  for (double& t : start)
    if (!(t > 0) || !std::isfinite(t)) return best;
  const auto squares = [&](const std::vector<double>& u) {
    std::vector<double> tau(d);
    for (size_t i = 0; i < d; ++i) tau[i] = std::exp(u[i]);
    std::vector<std::vector<double>> curves = drawer.Curves(tau);
    if (curves.empty()) return DBL_MAX;
    if (withBackground) curves.insert(curves.begin(), flat);
    const double s = FitCurveSum(decay, mask, curves).Squares;
    if (s < best.Squares) best = {s, tau};
    return s;
  };
  std::vector<std::vector<double>> simplex(d + 1, std::vector<double>(d));
  std::vector<double> values(d + 1);
  for (size_t i = 0; i < d; ++i) simplex[0][i] = std::log(start[i]);
  for (size_t j = 1; j <= d; ++j) {
    simplex[j] = simplex[0];
    simplex[j][j - 1] += 0.05;
  }
  for (size_t j = 0; j <= d; ++j) values[j] = squares(simplex[j]);
  std::vector<size_t> order(d + 1);
  for (int32_t step = 0; step < 100 * static_cast<int32_t>(d); ++step) {
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    const size_t lo = order.front(), hi = order.back(), next = order[d - 1];
    if (values[hi] - values[lo] < 1e-3) break;
    std::vector<double> centre(d, 0.0);
    for (size_t j : order)
      if (j != hi)
        for (size_t i = 0; i < d; ++i) centre[i] += simplex[j][i] / static_cast<double>(d);
    const auto along = [&](double f) {
      std::vector<double> u(d);
      for (size_t i = 0; i < d; ++i) u[i] = centre[i] + f * (simplex[hi][i] - centre[i]);
      return u;
    };
    const std::vector<double> reflected = along(-1);
    const double r = squares(reflected);
    if (r < values[lo]) {
      const std::vector<double> expanded = along(-2);
      const double e = squares(expanded);
      if (e < r)
        simplex[hi] = expanded, values[hi] = e;
      else
        simplex[hi] = reflected, values[hi] = r;
    } else if (r < values[next]) {
      simplex[hi] = reflected, values[hi] = r;
    } else {
      const std::vector<double> contracted = along(r < values[hi] ? -0.5 : 0.5);
      const double c = squares(contracted);
      if (c < std::min(r, values[hi])) {
        simplex[hi] = contracted, values[hi] = c;
      } else {
        for (size_t j = 0; j <= d; ++j)
          if (j != lo) {
            for (size_t i = 0; i < d; ++i)
              simplex[j][i] = simplex[lo][i] + 0.5 * (simplex[j][i] - simplex[lo][i]);
            values[j] = squares(simplex[j]);
          }
      }
    }
  }
  return best;
}

// A long lifetime that wraps round the period looks much like a background, and a component of
// a lifetime many windows long is nearly flat over one: one of at least kFlatLikeWindows windows
// stands in for a background, one of fewer is a decay of the sample.
constexpr double kFlatLikeWindows = 3;

// The whole image's decay fitted again with every model's background held at 0; null when that
// fit has no result.
std::unique_ptr<TInitFLIM> FitWithoutBackground(const TInitFLIMBase& Overall) {
  if (Overall.Decays().empty() || Overall.Count() <= 0) return nullptr;
  auto held = std::make_unique<TInitFLIM>(Overall.Count(), Overall.Decays()[0], Overall.Binning(),
                                          Overall.TimeAxis(), Overall.Resolution(), Overall.IsSmartBinned());
  if (Overall.DecayMask().size() == Overall.Decays()[0].size()) held->SetDecayMask(Overall.DecayMask());
  held->SetWithDeviations(false);
  for (int32_t i = 0; i < held->Count(); ++i)
    if (TModelDataExp* m = held->GetModelData(i)) {
      TGPUFitParamObj* background = m->FitParam(0);
      background->IsFixed = true;
      background->HasLowerLimit = background->HasUpperLimit = true;
      background->LowerLimit = background->UpperLimit = background->FittedValue = background->InitValue = 0;
    }
  held->EstimateInit();
  if (!held->IsCalculated()) return nullptr;
  return held;
}

// What the whole image's decay says of a flat background, per number of components (index n - 1):
// the least sum of weighted squares with the background free and with it held at 0, and the
// lifetimes of the least held at 0 with the model whose response drew them. Either fit is a search
// from random starts that may end short of its least, so every model of either is moved to its
// nearest least with the background free and with it held (its amplitudes and lifetimes, its
// response kept), and the fits with the background free are at least as good as those with it
// held at 0, which are fits with it free too.
struct TImageBackground {
  static constexpr size_t kModels = TModelDataExp::kMaxExp;
  std::vector<double> Free = std::vector<double>(kModels, DBL_MAX),
                      Held = std::vector<double>(kModels, DBL_MAX);
  std::vector<std::vector<double>> HeldLifetimes = std::vector<std::vector<double>>(kModels);
  std::vector<const TModelDataExp*> HeldModel = std::vector<const TModelDataExp*>(kModels, nullptr);
  std::vector<const TInitFLIMBase*> HeldFit = std::vector<const TInitFLIMBase*>(kModels, nullptr);
};

TImageBackground ImageBackground(const TInitFLIMBase& Overall, const TInitFLIMBase* held) {
  TImageBackground e;
  if (Overall.Decays().empty()) return e;
  const std::vector<float>& decay = Overall.Decays()[0];
  const std::vector<int32_t>& mask = Overall.DecayMask();
  const std::vector<double> flat = FlatCurve(Overall);
  const auto takeHeld = [&](size_t n, double squares, const std::vector<double>& lifetimes,
                            const TInitFLIMBase* fit, const TModelDataExp* m) {
    if (!(squares < e.Held[n])) return;
    e.Held[n] = squares;
    e.HeldLifetimes[n] = lifetimes;
    e.HeldFit[n] = fit;
    e.HeldModel[n] = m;
  };
  for (const TInitFLIMBase* fit : {&Overall, held})
    for (int32_t i = 0; fit != nullptr && i < fit->Count(); ++i) {
      const TModelDataExp* m = fit->GetModelData(i);
      if (!HasResult(m) || m->NumExp() < 1 || m->NumExp() > static_cast<int32_t>(TImageBackground::kModels))
        continue;
      const auto n = static_cast<size_t>(m->NumExp() - 1);
      TComponentCurves drawer(*fit, *m);
      if (fit == &Overall)
        e.Free[n] = std::min(e.Free[n], Squares(*fit, *m));
      else
        takeHeld(n, Squares(*fit, *m), drawer.Start(), fit, m);
      const TPolished h = Polish(drawer, decay, mask, flat, drawer.Start(), false);
      takeHeld(n, h.Squares, h.Lifetimes, fit, m);
      e.Free[n] = std::min(e.Free[n], Polish(drawer, decay, mask, flat, drawer.Start(), true).Squares);
    }
  for (size_t n = 0; n < TImageBackground::kModels; ++n) {
    if (e.HeldModel[n] == nullptr) continue;
    TComponentCurves drawer(*e.HeldFit[n], *e.HeldModel[n]);
    e.Free[n] =
        std::min({e.Free[n], e.Held[n], Polish(drawer, decay, mask, flat, e.HeldLifetimes[n], true).Squares});
  }
  return e;
}

// The background of one pixel that the image's dimmest pixels show, counts per unbinned bin:
// their summed decay fitted as the whole image is. The background is the same in every pixel
// and the largest share of the photons there (all of them in a sample-free area), so it is told
// from the decays best there; the whole image's decay, whose long lifetimes wrapping round the
// period look much like a background, can trade one for the other. The dimmest tenth of the
// pixels, and more until they hold 20,000 photons; -1 when their fit has no result.
double DimPixelsBackground(const TOneFrameBuffer& cache, const TInitFLIMBase& overall) {
  const size_t pixels = static_cast<size_t>(std::max(cache.PixX(), 0)) * static_cast<size_t>(std::max(cache.PixY(), 0));
  const size_t bins = overall.Binning().size();
  if (pixels == 0 || bins < 3 || bins > kOFBHistogramBins) return -1;
  std::vector<double> counts(pixels, 0.0);
  for (int32_t y = 0; y < cache.PixY(); ++y)
    for (int32_t x = 0; x < cache.PixX(); ++x)
      counts[static_cast<size_t>(y) * static_cast<size_t>(cache.PixX()) + static_cast<size_t>(x)] =
          static_cast<double>(cache.Counts(y, x).Sum(bins));
  std::vector<size_t> order(pixels);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] < counts[b]; });
  std::vector<float> decay(bins, 0.0f);
  double photons = 0;
  size_t taken = 0;
  for (; taken < pixels && (10 * taken < pixels || photons < 2e4); ++taken) {
    const size_t i = order[taken];
    const TOFBCounts h = cache.Decays().Counts(i);
    for (size_t k = 0; k < bins; ++k) decay[k] += static_cast<float>(h[k]);
    photons += counts[i];
  }
  if (!(photons > 0)) return -1;
  TInitFLIM fit(3, decay, overall.Binning(), overall.TimeAxis(), overall.Resolution(), overall.IsSmartBinned());
  if (overall.DecayMask().size() == decay.size()) fit.SetDecayMask(overall.DecayMask());
  fit.SetWithDeviations(false);
  fit.EstimateInit();
  const double background = fit.IsCalculated() ? fit.LeastFittingBackground() : -1;
  return background >= 0 ? background / static_cast<double>(taken) : -1;
}

// Whether the whole image's decay fits as well without a flat background as with one: with no
// more components than the fewest that fit with it free (their least sum of weighted squares
// within 9 of the least), the least with the background held at 0 lies within kNoBackgroundBound
// of the least with it free. Where the image has no background, the difference of the two least
// sums is 0 half the time (the background's least at its limit 0) and otherwise chi-square of
// one degree of freedom: above 14 in 9 of 10^5 fits. A background that the bound misses lies
// within four of its deviations of none, spread over every pixel of the image. Long lifetimes
// that wrap round the period look much like a background, and the fit with it free lands
// anywhere between none and a few percent of the photons, which held in every pixel takes their
// tails; the least background that fits is then none. One component more than the fewest would
// stand in for a real background as well, but only with a lifetime many windows long, nearly
// flat over one: one more of fewer than kFlatLikeWindows windows is a decay of the sample
// (whether the fit with the background free needed it for a wrapped lifetime turns on the noise
// of the run: with it the same sample's runs came out either way).
constexpr double kNoBackgroundBound = 14;

bool FitsWithoutBackground(const TInitFLIMBase& Overall, const TImageBackground& image) {
  if (Overall.FittingModels().empty()) return false;
  const double least = *std::min_element(image.Free.begin(), image.Free.end());
  if (!(least < DBL_MAX)) return false;
  // The fewest components with which the background free fits as well as the best.
  size_t fewest = TImageBackground::kModels;
  for (size_t n = TImageBackground::kModels; n-- > 0;)
    if (image.Free[n] <= least + 9) fewest = n;
  const double window = Window(Overall);
  for (size_t n = 0; n <= fewest + 1 && n < TImageBackground::kModels; ++n) {
    if (!(image.Held[n] < DBL_MAX)) continue;
    if (n > fewest) {
      bool flatLike = !(window > 0);
      for (double tau : image.HeldLifetimes[n]) flatLike = flatLike || !(tau < kFlatLikeWindows * window);
      if (flatLike) continue;
    }
    if (image.Held[n] <= least + kNoBackgroundBound) return true;
  }
  return false;
}

}  // namespace

void TPixelatedFitter::SetDefaults() {
  TPixelatedBaseFitter::SetDefaults();
  FInitData.reset();
  FImageBkgr = 0;
}

void TPixelatedFitter::SetFreeBackground(bool value) {
  if (value == FFreeBkgr) return;
  FFreeBkgr = value;
  if (FInitData && IsVariableMethod() && !LoadFromModelData(false)) FInitFailed = true;
}

bool TPixelatedFitter::LoaddataFromInitFlim(const TInitFLIMBase* aInitFit) {
  if (!aInitFit || aInitFit->NumModels() <= 0) {
    FErrorMessage += " Initial Fit not defined! ";
    return false;
  }
  const int32_t numExp = FFitterLimits.NumExp;
  const TModelDataExp* chosen = nullptr;
  for (int32_t i = 0; i < aInitFit->NumModels() && !chosen; ++i) {
    const TModelDataExp* m = aInitFit->GetModelData(i);
    if (m && m->NumExp() == numExp) chosen = m;
  }
  if (!chosen) {
    FErrorMessage += " Model Data not defined";
    return false;
  }
  FFitterLimits.FResolution = static_cast<float>(aInitFit->Resolution());
  if (aInitFit->Resolution() == 0) {
    FErrorMessage += " Resolution is zero!";
    return false;
  }
  FInitData = NewModelOfClass(*chosen, numExp);
  FInitData->Assign(chosen);
  // The response of a model that fits the decay (on an image of several lifetimes the model of
  // fewer components bends its response to make up for the rest): its IRF parameters in the
  // copy, so that the pixels and every curve drawn from the copy share it.
  const TModelDataExp* reference = aInitFit->ResponseModel();
  if (!reference) reference = chosen;
  if (reference != chosen && reference->NumIrfParams() == FInitData->NumIrfParams()) {
    for (int32_t p = TModelDataExp::kNumLTParams; p < TModelDataExp::kNumLTParams + FInitData->NumIrfParams(); ++p)
      FInitData->FitParam(p)->FittedValue = reference->FitParam(p)->FittedValue;
    if (aInitFit->IsSmartBinned()) FInitData->SetIRF(reference->IRF());
  }
  FImageBkgr = std::max(0.0, aInitFit->LeastFittingBackground());
  if (!aInitFit->IsSmartBinned())
    FInitData->CalcIRFfromParametersBinned(aInitFit->DecayBinned(), aInitFit->SmartBinning());
  // The length first: a fit of another length would otherwise fail on its patterns, with a
  // text that does not say why.
  const std::vector<int32_t>& mask = aInitFit->MaskBinned();
  const std::vector<int32_t>& widths = aInitFit->SmartBinning();
  const size_t n = static_cast<size_t>(FFitterLimits.NumBin);
  if (FDecayHandling.size() != n || mask.size() != n || widths.size() != n) {
    FErrorMessage += "Curve Length do not match";
    return false;
  }
  if (!LoadFromModelData(aInitFit->IsSmartBinned())) return false;
  for (size_t i = 0; i < n; ++i) FDecayHandling[i] = {widths[i], mask[i]};
  return true;
}

bool TPixelatedFitter::LoadFromModelData(bool isSmartBinned) {
  (void)isSmartBinned;
  const int32_t numExp = FFitterLimits.NumExp;
  TModelDataExp* m = FInitData.get();
  if (!m || m->NumExp() != numExp || m->NumPar() < 2 * numExp + 1) {
    FErrorMessage = "Execute: No Startvalues defined";
    return false;
  }
  const auto n = static_cast<size_t>(FFitterLimits.NumBin);
  if (IsFixedMethod()) {
    FStartValues.assign(static_cast<size_t>(numExp) + 1, TStartvalues{});
    const TGPUFitParamObj* b = m->FitParam(0);
    FStartValues[0] = {0, 0.0f, b->UpperLimit, b->LowerLimit};
    for (int32_t i = 1; i <= numExp; ++i) {
      const TGPUFitParamObj* a = m->FitParam(2 * i - 1);
      FStartValues[static_cast<size_t>(i)] = {i, m->GetFLifetime(i - 1), a->UpperLimit, a->LowerLimit};
    }
    const auto& rows = m->ExpDecays();
    if (static_cast<int32_t>(rows.size()) != FNumMaxFitPar) {
      FErrorMessage += " Not enough patterns. ";
      return false;
    }
    for (const auto& row : rows)
      if (row.size() != n) {
        FErrorMessage += " Decay pattern length mismatch. ";
        return false;
      }
    FIRForPattern.clear();
    for (const auto& row : rows) FIRForPattern.insert(FIRForPattern.end(), row.begin(), row.end());
    return true;
  }
  if (IsVariableMethod()) {
    const auto count = static_cast<size_t>(2 * numExp + 1);
    FStartValues.assign(count, TStartvalues{99, 0, 0, 0});
    for (size_t p = 0; p < count; ++p) {
      const TGPUFitParamObj* par = m->FitParam(static_cast<int32_t>(p));
      FStartValues[p].StartValues = par->FittedValue;
      FStartValues[p].SVUpperLimit = par->UpperLimit;
      FStartValues[p].SVLowerLimit = par->LowerLimit;
    }
    size_t k = 0;
    if (FFreeBkgr)
      FStartValues[k++].ParamIsFittedMap = 0;
    else
      FStartValues[0].StartValues = HeldBackground();
    for (int32_t i = 0; i < numExp; ++i) {
      FStartValues[k++].ParamIsFittedMap = 2 * i + 1;
      if (!m->GetLTIsFixed(i)) FStartValues[k++].ParamIsFittedMap = 2 * i + 2;
    }
    const std::vector<float>& irf = m->IRF();
    if (irf.empty()) {
      FErrorMessage += " Pixelated fitter: IRF is empty. ";
      return false;
    }
    double sum = 0;
    for (float v : irf) sum += v;
    if (!std::isfinite(sum) || sum < 0.001) {
      FErrorMessage = "pixelated fitter: irf not valid.";
      return false;
    }
    FIRForPattern.resize(irf.size());
    for (size_t i = 0; i < irf.size(); ++i) FIRForPattern[i] = static_cast<float>(irf[i] / sum);
    return true;
  }
  return true;
}

int32_t TFLIMFitter::NumOutputs(TFittingMethod method, int32_t numExp) {
  return method == fmVarLT || method == fmVarLTMLE ? 2 * numExp + 4 : numExp + 4;
}

TFLIMFitter::TFLIMFitter(std::string progBarTitle, const TOneFrameBuffer* adecayCache,
                         const TInitFLIMBase* aInitFit, int32_t numExp, bool hasfixedLT, int32_t pixBinning,
                         bool withStopBtn, int32_t progPnlOpenAfter)
    : TPixelatedFitter(std::move(progBarTitle), hasfixedLT, withStopBtn, progPnlOpenAfter) {
  Construct(adecayCache, aInitFit, numExp, pixBinning, true);
}

TFLIMFitter::TFLIMFitter(TOwnParList, std::string progBarTitle, const TOneFrameBuffer* adecayCache,
                         const TInitFLIMBase* aInitFit, int32_t numExp, bool hasfixedLT, int32_t pixBinning,
                         bool withStopBtn, int32_t progPnlOpenAfter)
    : TPixelatedFitter(std::move(progBarTitle), hasfixedLT, withStopBtn, progPnlOpenAfter) {
  Construct(adecayCache, aInitFit, numExp, pixBinning, false);
}

void TFLIMFitter::Construct(const TOneFrameBuffer* adecayCache, const TInitFLIMBase* aInitFit, int32_t numExp,
                            int32_t pixBinning, bool buildParList) {
  TPixelatedFitter::SetDefaults();
  FInitFailed = true;
  if (!adecayCache || !aInitFit || numExp <= 0 || pixBinning <= 0) {
    FErrorMessage = "TFLIMFitter.Create failed: invalid input parameters";
    return;
  }
  if (!(adecayCache->DecayResolution() > 0)) {
    FErrorMessage = "TFLIMFitter.Create failed: Resolution <= 0";
    return;
  }
  SetNumExp(numExp);
  auto in = std::make_unique<THandlerOFB>(adecayCache);
  if (!in->SetBasics(adecayCache->PixX(), adecayCache->PixY(), pixBinning)) {
    FErrorMessage = in->ErrorMessage();
    return;
  }
  // The variable-lifetime fits hold the background: its share of the whole image's, at most what
  // the dimmest pixels show, none where the whole image fits as well without one.
  if (IsVariableMethod()) {
    FPixelShare = PixelShare(*adecayCache, *aInitFit, pixBinning);
    const std::unique_ptr<TInitFLIM> held = FitWithoutBackground(*aInitFit);
    const double dim = FitsWithoutBackground(*aInitFit, ImageBackground(*aInitFit, held.get()))
                           ? 0
                           : DimPixelsBackground(*adecayCache, *aInitFit);
    if (dim >= 0) FDimPixelBkgr = dim * pixBinning * pixBinning;
  }
  const TImgFitProps props = in->PixData();
  FInPutHandler = std::move(in);
  auto out = std::make_unique<THandlerImgLayer>();
  out->SetNumOutStructs(NumOutputs(FFitterMethod, numExp));
  out->SetPixData(props);
  FOutHandler = std::move(out);
  if (!LoaddataFromInitFlim(aInitFit)) {
    FErrorMessage += "Loading of Initial Data failed";
    return;
  }
  if (!buildParList) {
    FInitFailed = false;
    return;
  }
  if (FillFitParlist()) FInitFailed = false;
}

bool TFLIMFitter::FillFitParlist() {
  THandlerImgLayer* out = GetOutHandl();
  if (!out) return false;
  const int32_t n = FFitterLimits.NumExp;
  const bool variable = IsVariableMethod();
  out->AddPixFitParam(NewPixFitParam(kPixFitBkgr));
  for (int32_t i = 1; i <= n; ++i) {
    out->AddPixFitParam(NewPixFitParam(kPixFitAmplitude, i));
    if (variable) out->AddPixFitParam(NewPixFitParam(kPixFitLifetime, i));
  }
  out->AddPixFitParam(NewPixFitParam(kPixFitChi2));
  out->AddPixFitParam(NewPixFitParam(kPixFitAvAmpLT));
  out->AddPixFitParam(NewPixFitParam(kPixFitAvIntLT));
  const int32_t lt = variable ? 2 * n + 1 : n + 1;
  out->AddOutputLayout(fbLT, lt, 0);
  out->AddOutputLayout(fbChi2, 1, lt);
  out->AddOutputLayout(fbVarLT, 2, lt + 1);
  if (out->GetPFPcount() != out->NumOutStructs()) {
    FErrorMessage += "Number of FitParameter not correct";
    return false;
  }
  return true;
}

void TFLIMFitter::FillLifetimeITF(TLifetimeFitITF* anaITF) const {
  anaITF->SetModelData(FInitData.get());
  anaITF->SetDecayMask(GetDecayMask());
  anaITF->SetFitterMethod(FFitterMethod);
  anaITF->SetPixBinning(FFitterLimits.FPixBinning);
  anaITF->SetHasPositiveAmps(FPosAmps);
  anaITF->SetLTOn(IsVariableMethod());
  anaITF->SetFreeBackground(FFreeBkgr);
}

void TFLIMFitter::FillITF(TFLIM* anaITF) const {
  if (anaITF) FillLifetimeITF(anaITF);
}

}  // namespace vsk
