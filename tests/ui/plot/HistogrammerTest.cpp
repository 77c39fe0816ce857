// The histogrammer: bins and their edges, automatic limits, weights, values that are no number,
// correlograms, incremental updates and the limits' own random sampling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "ui/plot/Histogrammer.h"

namespace vsk {
namespace {

// Checks the binning of THistogrammer against hand-worked counts, a plain division and a second
// histogrammer fed another way. Most tests put values into TItems, pass its callbacks to
// AddParameter, give the item count with SetNumValues, and then fill with RecalcHistogram or
// UpdateHistogram before reading marginals and correlogram bins. The callbacks point back into the
// TItems they came from, so it has to stay in place while its histogrammer fills.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Items of two parameters and a weight, handed out through the callbacks.
struct TItems {
  std::vector<double> X, Y, W;
  // The callback holds this and reads the vectors only when called, so items may be added after it
  // is made. Parameter index 0 reads X and any other index reads Y, which lets two parameters
  // added with index 0 share the same values.
  TGetValue Value() {
    return [this](THistogrammer*, int32_t par, int32_t idx, double& v) {
      v = (par == 0 ? X : Y)[static_cast<size_t>(idx)];
    };
  }
  TGetValue Weight() {
    return [this](THistogrammer*, int32_t, int32_t idx, double& v) { v = W[static_cast<size_t>(idx)]; };
  }
};

TEST(Histogrammer, BinsAreClosedAtTheLowerAndOpenAtTheUpperEdge) {
  THistogramParameter p;
  p.FParFrom = 0;
  p.FParTo = 10;
  p.SetNumBins(5);
  // With 5 bins over 0 to 10 each bin is 2 wide: 1.999 / 2 floors to 0, 2 / 2 gives 1, and 10 / 2
  // gives 5, one past the last bin, hence -1. NaN also gives -1.
  const std::pair<double, int32_t> cases[] = {{0, 0},      {1.999, 0}, {2, 1},    {9.999, 4}, {10, -1},
                                              {-0.01, -1}, {-5, -1},   {1e9, -1}, {kNaN, -1}};
  for (auto [v, bin] : cases) EXPECT_EQ(p.ValueToBin(v), bin) << v;
  EXPECT_DOUBLE_EQ(p.BinToValue(0), 1);
  EXPECT_DOUBLE_EQ(p.BinToValue(4), 9);
  // A reversed range bins over its width from ParFrom up.
  p.FParTo = -10;
  // The width is |-10 - 0| / 5 = 2, still counted upwards from 0, so 3 falls in bin 1 and the
  // centre of bin 0 stays at 1.
  EXPECT_EQ(p.ValueToBin(3), 1);
  EXPECT_DOUBLE_EQ(p.BinToValue(0), 1);
}

TEST(Histogrammer, BinCountsAndEmptyRangesFollowTheirRules) {
  THistogramParameter p;
  // Requests are clamped to 1 through 2048, so zero and negative counts still leave one bin.
  for (auto [asked, got] : {std::pair{0, 1}, {-3, 1}, {5000, 2048}, {2048, 2048}, {7, 7}}) {
    p.SetNumBins(asked);
    EXPECT_EQ(p.GetNumBins(), got) << asked;
  }
  struct TCase {
    double From, To, WantFrom, WantTo;
  };
  // A range whose end is not above its start gets a new end, a tenth of the start's magnitude
  // higher: 5 gives 5.5, -5 gives -4.5 and the reversed 3 to 1 gives 3.3. A start of 0 has no
  // magnitude to take a tenth of, so the end becomes 1.
  for (const TCase& c :
       {TCase{5, 5, 5, 5.5}, {-5, -5, -5, -4.5}, {0, 0, 0, 1}, {3, 1, 3, 3.3}, {1, 3, 1, 3}}) {
    p.SetParFromTo(c.From, c.To);
    EXPECT_DOUBLE_EQ(p.FParFrom, c.WantFrom) << c.From << " " << c.To;
    EXPECT_DOUBLE_EQ(p.FParTo, c.WantTo) << c.From << " " << c.To;
  }
}

TEST(Histogrammer, AutomaticLimitsAreTheSamplesQuantilesAndIntegerBinsHalveToAtMost400) {
  struct TCase {
    std::vector<double> Values;
    bool Integer;
    double From, To;
    int32_t Bins;
  };
  // Both lists hold 40 values, for which k is 1: the limits are sorted[1] and sorted[38]. The
  // lowest and highest values are therefore doubled, so that dropping one at each end still leaves
  // 0 and 1000, or 0 and 300.
  std::vector<double> wide{0, 0}, narrow{0, 0};
  for (int i = 0; i < 36; ++i) wide.push_back(500), narrow.push_back(150);
  wide.insert(wide.end(), {1000, 1000});
  narrow.insert(narrow.end(), {300, 300});
  std::vector<double> ramp;
  for (int i = 0; i < 400; ++i) ramp.push_back(i);  // k = 10: sorted[10] and sorted[389]
  const TCase cases[] = {
      {wide, true, 0, 1000, 250},         {narrow, true, 0, 300, 300},
      {ramp, false, 10, 389, 40},         {{7}, false, 0, 1, 40},  // fewer than two finite values
      {{kNaN, 3, kInf}, false, 0, 1, 40},                          // likewise
      {{4, 4, 4}, false, 4, 4.4, 40},                              // an empty range widened
  };
  for (const TCase& c : cases) {
    TItems items{c.Values, {}, {}};
    THistogrammer h("Limits");
    // The range of -1 to 1 passed here differs from the expected fallback of 0 to 1, so a case
    // with too few finite values shows that the limits were really replaced. For integer values
    // the 40 bins asked for give way to one per unit, halved while above 400: 1000, 500, 250; a
    // width of 300 stays as it is.
    h.AddParameter("X", 0, -1, 1, 40, items.Value(), axX, true, false, "", 0, c.Integer);
    h.SetNumValues(static_cast<int32_t>(c.Values.size()));
    h.RecalcHistogram();
    const THistogramParameter& p = *h.GetXPar(0);
    EXPECT_DOUBLE_EQ(p.FParFrom, c.From) << c.Values.size();
    EXPECT_DOUBLE_EQ(p.FParTo, c.To) << c.Values.size();
    EXPECT_EQ(p.GetNumBins(), c.Bins) << c.Values.size();
  }
}

TEST(Histogrammer, WeightsValuesThatAreNoNumberAndCorrelograms) {
  TItems items{{0.5, 1.5, kNaN, 2.5, 0.5, 3.5}, {0.5, 0.5, 1.5, kInf, 1.5, 0.5}, {1, 2, 1, 3, kNaN, 1}};
  THistogrammer h("W");
  // AddParameter returns the position on its own axis, so the first X and the first Y both get 0.
  EXPECT_EQ(h.AddParameter("X", 0, 0, 3, 3, items.Value(), axX, false, false, "ns", 0xFFFFFF, false), 0);
  EXPECT_EQ(h.AddParameter("Y", 1, 0, 2, 2, items.Value(), axY, false, false, "", 0xFFFFFF, false), 0);
  h.AddWeighting(0, items.Weight());
  EXPECT_TRUE(h.GetWeightRecord().IsSet);
  ASSERT_TRUE(h.GetEnabled(0, 0));
  h.SetNumValues(6);
  h.RecalcHistogram();
  const THistogramParameter& x = *h.GetXPar(0);
  const THistogramParameter& y = *h.GetYPar(0);
  // Item 4 weighs NaN: nowhere. Item 2 has no X: in Y's marginal only. Item 3 no Y: in X's only.
  // Item 5's X of 3.5 lies at or beyond ParTo.
  EXPECT_EQ(x.GetMargDistr(0), 1);
  EXPECT_EQ(x.GetMargDistr(1), 2);
  EXPECT_EQ(x.GetMargDistr(2), 3);
  // Items 0, 1 and 5 weigh 1, 2 and 1. Item 5 counts here although its X is out of range, because
  // each marginal looks at its own value alone.
  EXPECT_EQ(y.GetMargDistr(0), 1 + 2 + 1);
  EXPECT_EQ(y.GetMargDistr(1), 1);
  const TCorrelogram& c = *h.GetCorr(0, 0);
  ASSERT_EQ(c.GetNumX(), 3);
  ASSERT_EQ(c.GetNumY(), 2);
  EXPECT_EQ(c.GetBins(0, 0), 1);
  EXPECT_EQ(c.GetBins(1, 0), 2);
  // A correlogram needs both coordinates in range, which only items 0 and 1 have, so the sum is 1
  // + 2 = 3.
  double total = 0;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 2; ++j) total += c.GetBins(i, j);
  EXPECT_EQ(total, 3);
  // The lookup goes by the parameter index given to AddParameter, not by the position on an axis;
  // an unknown index gives null.
  EXPECT_EQ(h.GetParamByIndex(1), &y);
  EXPECT_EQ(h.GetParamByIndex(9), nullptr);
}

TEST(Histogrammer, UpdatesAddOnlyNewItemsAndADisabledCorrelogramStays) {
  TItems items{{0.5, 1.5, 2.5, 0.5}, {0.5, 1.5, 0.5, 0.5}, {}};
  THistogrammer h("U");
  h.AddParameter("X", 0, 0, 3, 3, items.Value(), axX, false, false, "", 0, false);
  h.AddParameter("Y", 1, 0, 2, 2, items.Value(), axY, false, false, "", 0, false);
  h.SetNumValues(2);
  h.UpdateHistogram();
  EXPECT_EQ(h.GetCorr(0, 0)->GetBins(0, 0), 1);
  // Items 2 and 3 arrive while the pair is off. Item 3 lies at (0.5, 0.5) and would raise bin (0,
  // 0) to 2, so the 1 expected below shows that it was skipped there, while the X marginal still
  // counts it.
  h.SetEnabled(0, 0, false);
  h.SetNumValues(4);
  h.UpdateHistogram();
  EXPECT_EQ(h.GetXPar(0)->GetMargDistr(0), 2);
  EXPECT_EQ(h.GetCorr(0, 0)->GetBins(0, 0), 1);  // unchanged while disabled
  h.UpdateHistogram();                           // nothing new: nothing changes
  EXPECT_EQ(h.GetXPar(0)->GetMargDistr(0), 2);
  EXPECT_EQ(h.LastCallNumValues(), 4);
  // Reset adds every item again onto the present bins.
  h.Reset();
  // Reset forgets which items were counted but leaves the bins, so the two items in X bin 0 are
  // added to the 2 already there. RecalcHistogram empties the bins first and comes back to 2.
  h.UpdateHistogram();
  EXPECT_EQ(h.GetXPar(0)->GetMargDistr(0), 4);
  h.RecalcHistogram();
  EXPECT_EQ(h.GetXPar(0)->GetMargDistr(0), 2);
  h.SetSmoothingInChannels(-3);
  EXPECT_EQ(h.SmoothingInChannels(), 0);
  h.Clear();
  EXPECT_EQ(h.GetNumX(), 0);
  EXPECT_EQ(h.GetCorr(0, 0), nullptr);
  EXPECT_EQ(h.GetNumValues(), 0);
}

TEST(Histogrammer, AddingAParameterKeepsTheBinsOfTheCorrelogramsThatStay) {
  TItems items{{0.5}, {0.5}, {}};
  THistogrammer h("A");
  h.AddParameter("X", 0, 0, 1, 1, items.Value(), axX, false, false, "", 0, false);
  h.AddParameter("Y", 1, 0, 1, 1, items.Value(), axY, false, false, "", 0, false);
  h.SetNumValues(1);
  h.RecalcHistogram();
  // No fill follows this call, so the count of 1 read next can only have survived the enlarging of
  // the correlogram grid.
  EXPECT_EQ(h.AddParameter("X2", 0, 0, 1, 4, items.Value(), axX, false, false, "", 0, false), 1);
  EXPECT_EQ(h.GetCorr(0, 0)->GetBins(0, 0), 1);
  EXPECT_EQ(h.GetCorr(1, 0)->GetNumX(), 4);
}

TEST(Histogrammer, GlobalBinningSharesOneRangeAndBinCount) {
  TItems items{{}, {}, {}};
  for (int i = 0; i < 100; ++i) items.X.push_back(i), items.Y.push_back(1000 + i);
  THistogrammer h("G");
  h.AddParameter("X", 0, 0, 1, 20, items.Value(), axX, true, true, "", 0, false);
  h.AddParameter("Y", 1, 0, 1, 50, items.Value(), axY, true, true, "", 0, false);
  h.SetNumValues(100);
  h.RecalcHistogram();
  for (const THistogramParameter* p : {h.GetXPar(0), h.GetYPar(0)}) {
    // Each parameter's limits are taken first and then joined: with 100 items k is 2, so X gives 2
    // to 97 and Y 1002 to 1097, and the shared range runs from 2 to 1097. The larger of the two
    // bin counts, 50, wins.
    EXPECT_DOUBLE_EQ(p->FParFrom, 2);
    EXPECT_DOUBLE_EQ(p->FParTo, 1097);
    EXPECT_EQ(p->GetNumBins(), 50);
  }
}

TEST(Histogrammer, SampledLimitsAreRepeatableAndLeaveOthersRandomNumbersAlone) {
  // More items than the sample: the limits come from 10,000 drawn at random, the same each time.
  TItems items{{}, {}, {}};
  for (int i = 0; i < 50000; ++i) items.X.push_back(std::sin(i) * 100 + i * 1e-3);
  // Each call builds a new histogrammer, so equal limits cannot come from state kept in an earlier
  // one.
  const auto limits = [&] {
    THistogrammer h("S");
    h.AddParameter("X", 0, 0, 1, 10, items.Value(), axX, true, false, "", 0, false);
    h.SetNumValues(50000);
    h.RecalcHistogram();
    return std::pair{h.GetXPar(0)->FParFrom, h.GetXPar(0)->FParTo};
  };
  std::srand(123);
  // The comma discards the first number and keeps the second. After reseeding, one number is drawn
  // before limits() runs, so the next must equal this one unless the sampling drew from std::rand
  // or reseeded it.
  const int expected = (std::rand(), std::rand());
  std::srand(123);
  (void)std::rand();
  const auto first = limits();
  EXPECT_EQ(std::rand(), expected);  // the process's generator went on undisturbed
  EXPECT_EQ(limits(), first);
  EXPECT_LT(first.first, -60);
  EXPECT_GT(first.second, 90);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The bin of a value as the quotient and its floor give it, the form the fill loop must match.
int32_t QuotientBin(double v, double from, double to, int32_t bins) {
  // A range of no width divides by zero: a value equal to from gives NaN, others an infinity, and
  // all of them end as -1.
  double a = (v - from) / (std::abs(to - from) / bins);
  if (!(a == a)) return -1;
  // Clamping brings infinities and huge quotients to -1 or bins, both of which the last test turns
  // into -1. For 0 to 10 in 5 bins, 9.999 gives 4.9995 and bin 4, while 10 gives 5 and no bin.
  a = std::max(a, -1.0);
  const double b = std::floor(std::min(a, static_cast<double>(bins)));
  return b < bins && b >= 0 ? static_cast<int32_t>(b) : -1;
}

// Values on and next to every bin edge, and far outside, land in the bins a division gives, in
// the marginals and in the correlogram alike.
TEST(Histogrammer, TheFillLoopBinsEveryValueAsTheQuotientDoes) {
  struct TRange {
    double From, To;
    int32_t Bins;
  } ranges[] = {{-0.2, 1.2, 40}, {0, 10, 5}, {-0.7, 1.2, 40}, {1e6, 1e6 + 1, 7},
                {0, 1e-9, 2048}, {3, 1, 3},  {2, 2, 4}};
  for (const TRange& r : ranges) {
    SCOPED_TRACE(r.From);
    TItems items;
    const double width = std::abs(r.To - r.From) / r.Bins;
    // Two further edges on each side cover values just outside the range.
    for (int32_t k = -2; k <= r.Bins + 2; ++k) {
      const double edge = r.From + k * width;
      // The neighbouring doubles are needed besides the tiny offsets: near 1e6 a shift of 1e-10
      // widths is smaller than half the spacing of doubles and rounds back to the edge itself.
      for (double v : {edge, std::nextafter(edge, -kInf), std::nextafter(edge, kInf), edge + 0.5 * width,
                       edge - 1e-10 * width, edge + 1e-10 * width})
        items.X.push_back(v);
    }
    for (double v : {kNaN, kInf, -kInf, 1e300, -1e300, -0.0}) items.X.push_back(v);
    // With equal coordinates every binned item lands on the diagonal, so correlogram bin (b, b)
    // must hold the same count as marginal bin b.
    items.Y = items.X;
    THistogrammer h("");
    h.AddParameter("x", 0, r.From, r.To, r.Bins, items.Value(), axX, false, false, "", 0, false);
    h.AddParameter("y", 1, r.From, r.To, r.Bins, items.Value(), axY, false, false, "", 0, false);
    h.SetNumValues(static_cast<int32_t>(items.X.size()));
    h.RecalcHistogram();
    std::vector<double> want(static_cast<size_t>(r.Bins));
    for (double v : items.X) {
      const int32_t b = QuotientBin(v, r.From, r.To, r.Bins);
      ASSERT_EQ(h.GetXPar(0)->ValueToBin(v), b) << v;
      if (b >= 0) ++want[static_cast<size_t>(b)];
    }
    for (int32_t b = 0; b < r.Bins; ++b) {
      EXPECT_EQ(h.GetXPar(0)->GetMargDistr(b), want[static_cast<size_t>(b)]) << b;
      EXPECT_EQ(h.GetCorr(0, 0)->GetBins(b, b), want[static_cast<size_t>(b)]) << b;
    }
  }
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// Values bound as an interleaved array give the bins the callbacks give, weighted or not, also
// when the array holds fewer items than the histogram (the rest come through the callback).
TEST(Histogrammer, BoundValueArraysBinAsTheirCallbacks) {
  std::mt19937 random(4);
  std::uniform_real_distribution<double> value(-0.1, 1.1);
  TItems items;
  for (int i = 0; i < 5000; ++i) {
    // Values reach 0.1 beyond the range of 0 to 1 on both sides, and every 97th X is NaN, so the
    // bound path also meets items it must leave out.
    items.X.push_back(i % 97 == 0 ? kNaN : value(random));
    items.Y.push_back(value(random));
    // Weights of 1, 2 and 3 add up exactly in a double, so the bins can be compared for equality.
    items.W.push_back(1 + i % 3);
  }
  std::vector<double> interleaved;
  for (size_t i = 0; i < 4000; ++i) {  // 1000 items short
    interleaved.push_back(items.X[i]);
    interleaved.push_back(items.Y[i]);
  }
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    auto make = [&](bool bound) {
      auto h = std::make_unique<THistogrammer>("B");
      h->AddParameter("X", 0, 0, 1, 40, items.Value(), axX, false, false, "", 0, false);
      h->AddParameter("Y", 1, 0, 1, 40, items.Value(), axY, false, false, "", 0, false);
      if (weighted) h->AddWeighting(0, items.Weight());
      if (bound)
        for (THistogramParameter* p : {h->GetXPar(0), h->GetYPar(0)}) {
          // Item i is read at i * stride + offset, with the parameter index 0 or 1 as the offset:
          // the Y of item 3 is interleaved[7]. The parameter keeps a pointer to the vector, which
          // must therefore outlive the fill. Items 4000 to 4999 lie past its end.
          p->FDirectValues = &interleaved;
          p->FDirectStride = 2;
          p->FDirectOffset = p->FParIdx;
        }
      h->SetNumValues(static_cast<int32_t>(items.X.size()));
      h->RecalcHistogram();
      return h;
    };
    const auto plain = make(false), bound = make(true);
    for (int32_t i = 0; i < 40; ++i) {
      EXPECT_EQ(bound->GetXPar(0)->GetMargDistr(i), plain->GetXPar(0)->GetMargDistr(i)) << i;
      for (int32_t j = 0; j < 40; ++j) ASSERT_EQ(bound->GetCorr(0, 0)->GetBins(i, j), plain->GetCorr(0, 0)->GetBins(i, j)) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace vsk
