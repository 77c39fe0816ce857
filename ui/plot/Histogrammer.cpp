/*
 * Turns per-item values into the marginal distributions and correlograms of a histogrammer's
 * parameters. UpdateHistogram and RecalcHistogram drive the work: they settle ranges and bin
 * counts, fit the correlograms to them, zero the bins where a rebuild needs it, and then pass a
 * span of item indices to AssignAllBins. That copies what it needs into flat records and picks a
 * fill loop suited to their shape. The order matters, since a changed bin count resizes the arrays
 * that those records point into. FLastCallNumValues carries the progress between updates: 0 asks
 * for a start from scratch, a negative value for a refill without new limits.
 */
#include "ui/plot/Histogrammer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vsk {

// ---- THistogramParameter ----

void THistogramParameter::SetNumBins(int32_t Value) {
  // The lower clamp keeps FNumBins a valid divisor for the bin width. Correlograms are not touched
  // here; they follow at the next ResizeCorrelograms.
  FNumBins = std::clamp(Value, 1, kMaxBins);
  FMarginalDistribution.resize(static_cast<size_t>(FNumBins), 0.0);
}

// The half added to b gives the centre: with 5 bins over 0 to 10, bin 1 gives 1.5 / 5 * 10 + 0 =
// 3.
double THistogramParameter::BinToValue(int32_t b) const {
  return (b + 0.5) / FNumBins * std::abs(FParTo - FParFrom) + FParFrom;
}

// Changes the array's length but not FNumBins, so the two can differ; the fill loops therefore
// check a bin against MargLength before adding to it.
void THistogramParameter::SetLenghtMargDistr(int32_t NewLength) {
  FMarginalDistribution.resize(static_cast<size_t>(std::max(NewLength, 0)), 0.0);
}

void THistogramParameter::SetParFromTo(double From, double To) {
  FParFrom = From;
  FParTo = To;
  // Keeps the bin width above zero. From 5 to 5 becomes 5 to 5.5, and from -10 to -20 becomes -10
  // to -9, as a factor of 0.9 moves a negative number up.
  if (From >= To) FParTo = From > 0 ? From * 1.1 : From < 0 ? From * 0.9 : 1.0;
}

// ---- TCorrelogram ----

void TCorrelogram::SetDim(int32_t NumX, int32_t NumY) {
  if (NumX <= 0 || NumY <= 0) {
    FBins.clear();
    FNumX = FNumY = 0;
    return;
  }
  if (NumX == FNumX && NumY == FNumY) return;
  // A plain resize would not do, because a cell's index depends on NumY: cell (1, 0) lies at 3
  // with three Y bins and at 4 with four. The kept cells are copied one by one into a zeroed
  // array.
  std::vector<double> bins(static_cast<size_t>(NumX) * static_cast<size_t>(NumY), 0.0);
  for (int32_t x = 0; x < std::min(NumX, FNumX); ++x)
    for (int32_t y = 0; y < std::min(NumY, FNumY); ++y)
      bins[static_cast<size_t>(x) * NumY + y] = FBins[static_cast<size_t>(x) * FNumY + y];
  FBins = std::move(bins);
  FNumX = NumX;
  FNumY = NumY;
}

double TCorrelogram::GetBins(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= FNumX || y >= FNumY) return 0;
  return FBins[static_cast<size_t>(x) * FNumY + y];
}

void TCorrelogram::SetBins(int32_t x, int32_t y, double Value) {
  if (x >= 0 && y >= 0 && x < FNumX && y < FNumY) FBins[static_cast<size_t>(x) * FNumY + y] = Value;
}

void TCorrelogram::Zero() {
  std::fill(FBins.begin(), FBins.end(), 0.0);
}

// ---- TCorrelograms ----

void TCorrelograms::SetDim(int32_t NumX, int32_t NumY) {
  if (NumX <= 0 || NumY <= 0) {
    FCorrelograms.clear();
    FNumX = FNumY = 0;
    return;
  }
  // Correlograms are held by pointer, so those that stay keep their address, bins and disabled
  // flag when the matrix grows. New ones have no bins until ResizeCorrelograms sizes them.
  FCorrelograms.resize(static_cast<size_t>(NumX));
  for (auto& row : FCorrelograms) {
    row.resize(static_cast<size_t>(NumY));
    for (auto& c : row)
      if (!c) c = std::make_unique<TCorrelogram>();
  }
  FNumX = NumX;
  FNumY = NumY;
}

TCorrelogram* TCorrelograms::Correlogram(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= FNumX || Y >= FNumY) return nullptr;
  return FCorrelograms[static_cast<size_t>(X)][static_cast<size_t>(Y)].get();
}

void TCorrelograms::SetCorrelogram(int32_t X, int32_t Y, std::unique_ptr<TCorrelogram> Value) {
  // Refusing null keeps every place inside the matrix filled, which ResizeCorrelograms and
  // ZeroBins rely on when they use the pointers unchecked.
  if (X < 0 || Y < 0 || X >= FNumX || Y >= FNumY || !Value) return;
  FCorrelograms[static_cast<size_t>(X)][static_cast<size_t>(Y)] = std::move(Value);
}

bool TCorrelograms::Enabled(int32_t X, int32_t Y) const {
  const TCorrelogram* c = Correlogram(X, Y);
  return c && !c->Disabled();
}

void TCorrelograms::SetEnabled(int32_t X, int32_t Y, bool Value) {
  if (TCorrelogram* c = Correlogram(X, Y)) c->SetDisabled(!Value);
}

// ---- THistogrammer ----

int32_t THistogrammer::AddParameter(const std::string& AName, int32_t ParIdx, double ParFrom, double ParTo,
                                    int32_t NumBins, TGetValue GetValue, THistogramAxis HistogramAxis,
                                    bool DefaultBinning, bool GlobalBinning, const std::string& AUnit,
                                    int32_t AColor, bool IsInteger) {
  auto par = std::make_unique<THistogramParameter>(this);
  par->FName = AName;
  par->FParIdx = ParIdx;
  par->FParFrom = ParFrom;
  par->FParTo = ParTo;
  par->SetNumBins(NumBins);
  par->FGetValue = std::move(GetValue);
  par->FDefaultBinning = DefaultBinning;
  par->FGlobalBinning = GlobalBinning;
  par->FParUnit = AUnit;
  par->FColor = AColor;
  par->FIsInteger = IsInteger;
  auto& list = HistogramAxis == axX ? FXParameters : FYParameters;
  list.push_back(std::move(par));
  // Must come after the push, as the new parameter's row or column is created from the list sizes.
  ResizeCorrelograms();
  return static_cast<int32_t>(list.size() - 1);
}

THistogramParameter* THistogrammer::AddXPar(int32_t bins) {
  return GetXPar(AddParameter("", 0, 0, 0, bins, nullptr, axX, false, false, "", 0, false));
}

THistogramParameter* THistogrammer::AddYPar(int32_t bins) {
  return GetYPar(AddParameter("", 0, 0, 0, bins, nullptr, axY, false, false, "", 0, false));
}

// Replaces an earlier weighting. With an empty callback the items still count 1 each, since
// AssignAllBins wants both the flag and a callable.
void THistogrammer::AddWeighting(int32_t ParamIdx, TGetValue AOnGetValue) {
  FWeight.ParIndex = ParamIdx;
  FWeight.GetValue = std::move(AOnGetValue);
  FWeight.IsSet = true;
}

THistogramParameter* THistogrammer::GetXPar(int32_t Index) const {
  return Index >= 0 && Index < GetNumX() ? FXParameters[static_cast<size_t>(Index)].get() : nullptr;
}

THistogramParameter* THistogrammer::GetYPar(int32_t Index) const {
  return Index >= 0 && Index < GetNumY() ? FYParameters[static_cast<size_t>(Index)].get() : nullptr;
}

THistogramParameter* THistogrammer::GetParamByIndex(int32_t ParIdx) const {
  for (const auto* list : {&FXParameters, &FYParameters})
    for (const auto& p : *list)
      if (p->FParIdx == ParIdx) return p.get();
  return nullptr;
}

void THistogrammer::Clear() {
  FWeight = {};
  FNumValues.exchange(0);
  FLastCallNumValues = 0;
  FXParameters.clear();
  FYParameters.clear();
  FCorrelograms.SetDim(0, 0);
}

// Parameter lists and bin counts are the source, the correlograms follow. Call it after either
// changes; where sizes already agree, the bins stay as they are.
void THistogrammer::ResizeCorrelograms() {
  FCorrelograms.SetDim(GetNumX(), GetNumY());
  for (int32_t i = 0; i < GetNumX(); ++i)
    for (int32_t j = 0; j < GetNumY(); ++j)
      FCorrelograms.Correlogram(i, j)->SetDim(GetXPar(i)->GetNumBins(), GetYPar(j)->GetNumBins());
}

// Needs a matrix that matches the parameter lists. Disabled correlograms are zeroed too, although
// the fill skips them.
void THistogrammer::ZeroBins() {
  for (const auto* list : {&FXParameters, &FYParameters})
    for (const auto& p : *list)
      for (int32_t b = 0; b < p->GetNumBins(); ++b) p->SetMargDistr(b, 0);
  for (int32_t i = 0; i < GetNumX(); ++i)
    for (int32_t j = 0; j < GetNumY(); ++j) FCorrelograms.Correlogram(i, j)->Zero();
}

double THistogrammer::ValueOf(const THistogramParameter& Par, int32_t Idx) {
  // Starting from NaN means that a missing callback, or one that leaves the value alone, counts as
  // an item without a value.
  double v = std::numeric_limits<double>::quiet_NaN();
  if (Par.FGetValue) Par.FGetValue(this, Par.FParIdx, Idx, v);
  return v;
}

void THistogrammer::AssignAllBins(int32_t Start, int32_t End) {
  // Everything the loop needs of the parameters and correlograms, taken out once: the loop over
  // the items then asks only the owner's callbacks and adds to plain arrays.
  const size_t nx = FXParameters.size(), ny = FYParameters.size();
  // The records hold raw pointers into the parameters' and correlograms' arrays, good only until
  // one of those is resized, so they are rebuilt on each call.
  FFillPars.clear();
  for (size_t k = 0; k < nx + ny; ++k) {
    // X parameters come first, then Y, so Y parameter j sits at position nx + j; the cells below
    // use the same numbering.
    THistogramParameter& p = k < nx ? *FXParameters[k] : *FYParameters[k - nx];
    const double width = std::abs(p.FParTo - p.FParFrom) / p.FNumBins;
    const std::vector<double>* direct = p.FDirectValues;
    const bool useDirect = direct && !direct->empty() && p.FDirectStride > 0 && p.FDirectOffset >= 0;
    FFillPars.push_back({p.FGetValue ? &p.FGetValue : nullptr, useDirect ? direct->data() : nullptr,
                         static_cast<size_t>(std::max(p.FDirectStride, 1)), static_cast<size_t>(std::max(p.FDirectOffset, 0)),
                         useDirect ? direct->size() : 0, p.FParIdx, p.FParFrom, width, 1 / width, p.FNumBins,
                         static_cast<int32_t>(p.FMarginalDistribution.size()), p.FMarginalDistribution.data()});
  }
  FFillCells.clear();
  for (size_t i = 0; i < nx; ++i)
    for (size_t j = 0; j < ny; ++j) {
      TCorrelogram* c = FCorrelograms.Correlogram(static_cast<int32_t>(i), static_cast<int32_t>(j));
      if (c && !c->Disabled() && c->GetNumX() > 0 && c->GetNumY() > 0)
        FFillCells.push_back({c->FBins.data(), static_cast<int32_t>(i), static_cast<int32_t>(nx + j),
                              c->GetNumX(), c->GetNumY()});
    }
  FFillBins.resize(FFillPars.size());
  int32_t* bins = FFillBins.data();
  const bool weighted = FWeight.IsSet && FWeight.GetValue;
  // The common shapes (one X parameter, or one X against one Y with their correlogram) keep the
  // whole entry in registers.
  const bool pair =
      FFillPars.size() == 2 && FFillCells.size() == 1 && FFillCells[0].X == 0 && FFillCells[0].Y == 1;
  // Two parameters whose only correlogram is disabled match neither shape and go through
  // FillItems, which still fills both marginal distributions.
  const bool single = FFillPars.size() == 1 && FFillCells.empty();
  if (!weighted && pair)
    FillPair(Start, End);
  else if (!weighted && single)
    FillSingle(Start, End);
  else if (weighted)
    FillItems<true>(Start, End, bins);
  else
    FillItems<false>(Start, End, bins);
}

// The value of item Idx: from the bound array where it holds the item, else from the callback.
inline double THistogrammer::FillValue(const TFillPar& P, int32_t Idx) {
  // With stride 3 and offset 1, item 4 is read at 13, provided the array holds at least 14 values;
  // otherwise the callback is asked.
  const size_t at = static_cast<size_t>(Idx) * P.DirectStride + P.DirectOffset;
  if (P.Direct && at < P.DirectCount) return P.Direct[at];
  double v = std::numeric_limits<double>::quiet_NaN();
  if (P.Get) (*P.Get)(this, P.ParIdx, Idx, v);
  return v;
}

// For 5 bins over 0 to 10 the width is 2. A value of 5 gives 2.5 and so bin 2 directly; a value of
// 4 gives 2.0, right on an edge, and is settled by the division, also bin 2.
inline int32_t THistogrammer::FillBin(const TFillPar& P, int32_t Idx) {
  return BinOfDistance(FillValue(P, Idx) - P.From, P.Width, P.InvWidth, P.Bins);
}

void THistogrammer::FillPair(int32_t Start, int32_t End) {
  // Local copies, because the loop writes doubles through Marg and Bins; fields of type double
  // read through a reference might have to be reloaded after each write.
  const TFillPar x = FFillPars[0], y = FFillPars[1];
  const TFillCell c = FFillCells[0];
  const auto stride = static_cast<size_t>(c.NumY);
  for (int32_t idx = Start; idx < End; ++idx) {
    const int32_t bx = FillBin(x, idx);
    if (bx != -1 && bx < x.MargLength) x.Marg[bx] += 1;
    const int32_t by = FillBin(y, idx);
    if (by != -1 && by < y.MargLength) y.Marg[by] += 1;
    // An item enters the correlogram only if both values hit a bin, while each marginal
    // distribution counts its own hits. The correlogram's sum can thus be smaller than either.
    if (bx != -1 && by != -1 && bx < c.NumX && by < c.NumY)
      c.Bins[static_cast<size_t>(bx) * stride + static_cast<size_t>(by)] += 1;
  }
}

void THistogrammer::FillSingle(int32_t Start, int32_t End) {
  const TFillPar x = FFillPars[0];
  for (int32_t idx = Start; idx < End; ++idx) {
    const int32_t bx = FillBin(x, idx);
    if (bx != -1 && bx < x.MargLength) x.Marg[bx] += 1;
  }
}

template <bool Weighted>
void THistogrammer::FillItems(int32_t Start, int32_t End, int32_t* bins) {
  const TFillPar* pars = FFillPars.data();
  const TFillCell* cells = FFillCells.data();
  const size_t np = FFillPars.size(), nc = FFillCells.size();
  for (int32_t idx = Start; idx < End; ++idx) {
    double weight = 1;
    if constexpr (Weighted) {
      weight = std::numeric_limits<double>::quiet_NaN();
      FWeight.GetValue(this, FWeight.ParIndex, idx, weight);
      // An item without a finite weight is left out entirely, before its parameter values are
      // asked for; one NaN added to a bin would spoil that bin until the next zeroing.
      if (!std::isfinite(weight)) continue;
    }
    for (size_t k = 0; k < np; ++k) {
      const TFillPar& p = pars[k];
      // Infinities and what is not a number fall outside every bin here too.
      const int32_t b = FillBin(p, idx);
      bins[k] = b;
      if (b != -1 && b < p.MargLength) p.Marg[b] += weight;
    }
    // The bins found above are reused, so each parameter's value is fetched once per item however
    // many correlograms it takes part in.
    for (size_t c = 0; c < nc; ++c) {
      const TFillCell& cell = cells[c];
      const int32_t bx = bins[cell.X], by = bins[cell.Y];
      if (bx != -1 && by != -1 && bx < cell.NumX && by < cell.NumY)
        cell.Bins[static_cast<size_t>(bx) * static_cast<size_t>(cell.NumY) + static_cast<size_t>(by)] +=
            weight;
    }
  }
}

void THistogrammer::UpdateHistogram() {
  // Read once, so that items published during the fill are left for the next call instead of being
  // half included.
  const int32_t n = GetNumValues();
  if (FLastCallNumValues >= n) return;
  if (FLastCallNumValues == 0) {
    // Limits go first, as they may change the number of bins that ZeroBins has to clear.
    UpdateAllLimits();
    ZeroBins();
  }
  if (FLastCallNumValues < 0) FLastCallNumValues = 0;
  // Also picks up bin counts that were changed directly on a parameter since the last call.
  ResizeCorrelograms();
  AssignAllBins(FLastCallNumValues, n);
  FLastCallNumValues = n;
}

void THistogrammer::RecalcHistogram() {
  ResizeCorrelograms();
  // Clears the bins even when there are no items to fill them with; the second zeroing follows the
  // new limits.
  ZeroBins();
  const int32_t n = GetNumValues();
  if (n == 0) return;
  UpdateAllLimits();
  ZeroBins();
  AssignAllBins(0, n);
  FLastCallNumValues = n;
}

void THistogrammer::UpdateAllLimits() {
  for (const auto* list : {&FXParameters, &FYParameters})
    for (const auto& p : *list)
      if (p->FDefaultBinning) UpdateLimits(*p);
  // Runs after every single limit is known, since it merges them.
  CalcGlobalLimits();
  ResizeCorrelograms();
}

void THistogrammer::UpdateLimits(THistogramParameter& Par) {
  FRandom.seed(10);
  const int32_t numValues = GetNumValues();
  const int32_t n = std::min(numValues, kLimitSamples);
  FSample.resize(static_cast<size_t>(std::max(n, 0)));
  // The upper bound is held at 0 or more because the distribution requires a range that is not
  // reversed, even when there are no items.
  std::uniform_int_distribution<int32_t> pick(0, std::max(numValues - 1, 0));
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Up to 10000 items are each taken once; beyond that 10000 random draws are made, in which an
    // item may occur more than once.
    const double v = ValueOf(Par, numValues <= kLimitSamples ? i : pick(FRandom));
    if (std::isfinite(v)) {
      FSample[static_cast<size_t>(i)] = v;
      ++m;
    } else {
      // Infinity sorts to the end, leaving the m finite values at the front. NaN must not get into
      // the sort, as it has no consistent order.
      FSample[static_cast<size_t>(i)] = std::numeric_limits<double>::infinity();
    }
  }
  if (m > 1) std::sort(FSample.begin(), FSample.end());
  const double oldFrom = Par.FParFrom, oldTo = Par.FParTo;
  const int32_t oldBins = Par.GetNumBins();
  if (m > 1) {
    // Cuts about 2.5 % off either end so that outliers don't stretch the range: with m = 1000, k
    // is 25 and the limits are the sorted values at 25 and 974.
    const auto k = static_cast<size_t>(std::nearbyint(m / 40.0));
    Par.SetParFromTo(FSample[k], FSample[static_cast<size_t>(m) - k - 1]);
  } else {
    Par.FParFrom = 0;
    Par.FParTo = 1;
  }
  if (Par.FIsInteger) {
    // One bin per unit of the range, halved until at most 400 are left: a range of 1000 gives 500,
    // then 250. A range that rounds to 0 ends as one bin through SetNumBins.
    auto b = static_cast<int64_t>(std::nearbyint(Par.FParTo - Par.FParFrom));
    while (b > kMaxIntegerBins) b /= 2;
    Par.SetNumBins(static_cast<int32_t>(b));
  }
  // Bins filled under other limits no longer fit, so the progress is dropped. Both callers of the
  // limit search store the new count after their fill.
  if (Par.FParFrom != oldFrom || Par.FParTo != oldTo || Par.GetNumBins() != oldBins) FLastCallNumValues = 0;
}

// Gives the parameters that have both flags one shared range and bin count: 2 to 8 with 20 bins
// and 5 to 12 with 50 both become 2 to 12 with 50. The shared count is at least 10.
void THistogrammer::CalcGlobalLimits() {
  double from = 1e30, to = 0;
  int32_t bins = 10;
  bool any = false;
  for (const auto* list : {&FXParameters, &FYParameters})
    for (const auto& p : *list)
      if (p->FDefaultBinning && p->FGlobalBinning) {
        any = true;
        from = std::min(from, p->FParFrom);
        to = std::max(to, p->FParTo);
        bins = std::max(bins, p->GetNumBins());
      }
  if (!any) return;
  for (const auto* list : {&FXParameters, &FYParameters})
    for (const auto& p : *list)
      if (p->FDefaultBinning && p->FGlobalBinning) {
        p->SetParFromTo(from, to);
        p->SetNumBins(bins);
      }
}

}  // namespace vsk
