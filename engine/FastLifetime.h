#pragma once
// The fast lifetime: a decay's lifetime from the mean arrival time of its photons, as the live
// images and the lifetime window show it beside the fitted ones. The pulses come once per
// period, so a long decay is cut off at the period's end and its photons of the pulses before
// arrive before the response: the mean after the response alone is short of the lifetime. The
// estimate corrects for both, for a single-exponential decay, and takes out the photons that
// arrive evenly over the period (dark counts, afterpulses) when their share is known.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vsk {

class TFastLifetime {
 public:
  // `Zero`: where the response lies in the window (its centre); `Period`: the window's length,
  // both in the unit of the means (decay bins or seconds). A zero outside the window or a period
  // not above 0 takes the means after the zero as they are. `FlatShare`: the share of a decay's
  // photons that arrive evenly over the window (0 to below 1; 0 takes the means as they are).
  TFastLifetime(double Zero, double Period, double FlatShare = 0);
  // For means taken at the centres of bins too wide for the times within them to average out, as
  // the two before a late response's rise that hold the pulses before: bin k from `From[k]` to
  // `To[k]` in the window (from its start, in the unit of the means; bins need not touch, the
  // photons between them are lost), the lifetime whose photons, behind a Gaussian response of
  // width `Width` (0: none), give that mean at their bins' centres, or where `At[k]` counts them
  // (as the live images count each photon at its bin's end). The evenly spread photons' mean is
  // then that of those places by the bins' widths.
  TFastLifetime(double Zero, double Period, double FlatShare, double Width, const double* From,
                const double* To, size_t Bins, const double* At = nullptr);

  // The same lifetimes with another share of evenly spread photons.
  TFastLifetime WithFlatShare(double FlatShare) const;

  // The lifetime whose photons have the mean arrival time `Mean` in the window: 0 for a mean at
  // or before what a lifetime of 0 gives, the period for one beyond what lifetimes up to the
  // period give (dark counts alone; with a response late in the window the longest lifetime that
  // its mean still tells). A NaN stays NaN.
  double operator()(double Mean) const { return (*this)(Mean, FFlatShare); }
  // The same for a mean whose photons hold another share of evenly spread ones, as a mean over
  // part of the window does (clamped as the share of the constructor).
  double operator()(double Mean, double FlatShare) const;

  double Zero() const { return FZero; }
  double Period() const { return FPeriod; }
  double FlatShare() const { return FFlatShare; }

  // The mean arrival time in the window of the photons of a single-exponential decay of that
  // lifetime whose response lies at `Zero`, over a window of `Period` (the inverse of the above,
  // without photons that arrive evenly).
  static double MeanOf(double Lifetime, double Zero, double Period);

 private:
  double FZero = 0, FPeriod = 0, FFlatShare = 0;
  // The mean of the evenly spread photons: the window's middle, or their bins' centres.
  double FFlatMean = 0;
  bool FPeriodic = false;
  // The means after the zero of lifetimes in even steps from 0, as far as they grow (at 0 that of
  // the response alone).
  std::vector<double> FMeans;
  double FLifetimeStep = 0;
};

// The instrument response of a decay histogram, found by fitting the whole window: a Gaussian
// response, repeated once per period, convolved with a non-negative mixture of exponential
// decays (lifetimes on a fine geometric grid, so that any decay of such a mixture fits) and a
// flat part. Its centre is where the fast lifetime counts from: the mean of a response convolved
// with a decay is the response's centre plus the decay's mean lifetime, wherever the rise looks
// steepest.
struct TDecayResponse {
  double Centre = 0;  // the response's centre, in the unit of the edges
  double Width = 0;   // its standard deviation (0 when not fitted)
  // The share of the photons in the flat part; 0 where the decay cannot tell it from a lifetime
  // as long as the period (the fit with long lifetimes and the one without them disagree).
  double FlatShare = 0;
  // How far after the centre the decay's photons reach: five lifetimes of the longest part of the
  // decay that holds a thousandth of its photons or more (all but 0.7 % of each part's photons
  // have come by then). Infinite when that lies a period or more after the centre, or the
  // response was not fitted.
  double Reach = HUGE_VAL;
  // False when the histogram holds too few photons or no rise to fit: the centre is then the
  // steepest point of the rise (the first edge when nothing rises).
  bool Fitted = false;
};
// `Counts[k]` photons between `Edges[k]` and `Edges[k + 1]` (ascending, Bins + 1 edges, the
// first at the window's start); `Period`: the window's length, after which the pulses repeat;
// `Longest`: the longest lifetime of the mixture, in periods (a decay known to end soon tells its
// flat part best without the long ones).
TDecayResponse FindResponse(const double* Counts, const double* Edges, size_t Bins, double Period,
                            double Longest = 2);

// The fast lifetimes of the pixels of an image whose photons lie in decay bins: counted from the
// response's centre that the decay of all pixels shows, its flat share taken out, for means at
// the bins' centres. A pixel holds a whole number of evenly spread photons (dark counts,
// afterpulses), one or two, and their count's spread moves a short lifetime's mean far more than
// its own photons do (at 0.4 ns and 20 MHz one photon in a thousand moves it by 6 %, and the
// median of the pixels by 1.5 %): where the window reaches on beyond the decay of all pixels, a
// pixel's mean is taken over the bins from six widths of the response before its centre to where
// that decay has ended, with the flat share within them taken out.
class TBinnedFastLifetime {
 public:
  // Bin k from `From[k]` to `To[k]` in the window (from its start, ascending; bins need not touch,
  // the photons between them are lost), `Counts[k]` the photons of all pixels in it; `Period`:
  // the window's length, after which the pulses repeat. The pixels' means count each photon at
  // its bin's centre, or at `At[k]`.
  TBinnedFastLifetime(const double* Counts, const double* From, const double* To, size_t Bins, double Period,
                      const double* At = nullptr);

  // The response of another decay on these bins (a part of the image's pixels); `Longest` as in
  // FindResponse.
  TDecayResponse ResponseOf(const double* Counts, double Longest = 2) const;
  // A share of evenly spread photons told better by a part of the image than by the whole
  // (ignored when not above 0).
  void SetFlatShare(double Share);

  const TDecayResponse& Response() const { return FResponse; }
  // The lifetimes of means over all bins.
  const TFastLifetime& Whole() const { return FWhole; }
  // Whether a pixel's mean counts bin k; all bins do where the mean is not windowed.
  bool Counts(size_t Bin) const { return FCounted.empty() || (Bin < FCounted.size() && FCounted[Bin] != 0); }
  bool Windowed() const { return !FCounted.empty(); }
  // The counted bins as one range [First, End); {0, 0} where the mean is not windowed.
  std::pair<size_t, size_t> CountedBins() const;
  // Counts the bins First to End - 1 instead, as a view does whose pixels' sums over a window were
  // fixed before this decay was fitted. Without a share of evenly spread photons, a fitted
  // response, or with a range that holds none or all of the bins, the mean is not windowed.
  void CountBins(size_t First, size_t End);

  // The lifetime of a pixel of `Photons` photons whose mean time over all bins is `Mean`, of
  // which `Counted` lie in the counted bins with the mean `CountedMean` (means in the unit and
  // frame of the bins). Without counted photons (or where the mean is not windowed) the mean over
  // all bins tells it; 0 for a pixel without photons.
  double operator()(double Photons, double Mean, double Counted, double CountedMean) const;

 private:
  void Window();
  void Count(std::vector<uint8_t> Counted);

  std::vector<double> FFrom, FTo, FAt, FEdges;
  double FPeriod = 0;
  TDecayResponse FResponse;
  TFastLifetime FWhole, FCountedLifetime;
  std::vector<uint8_t> FCounted;
  double FCountedShare = 1;  // the counted bins' part of the bins' span
};

// The fast lifetimes of the pixels of a run, for views that ask at every redraw: `Counts[d]`
// photons of all pixels at decay time d (from 0, one a bin), whose pixels' means count each
// photon at the end of its bin of `Widths` (whole numbers of decay times from 0, as the per-pixel
// writer's bins; a time beyond them lies in the last one; empty: a bin for each decay time), in a
// window of `Period` decay times. The response is fitted anew only when the photons have grown by
// a quarter since the last fit, or the bins or the window changed. Any thread.
class TGrowingDecayLifetime {
 public:
  TBinnedFastLifetime Of(const std::vector<double>& Counts, const std::vector<int32_t>& Widths, double Period);

 private:
  std::mutex FLock;
  double FPhotons = 0, FPeriod = 0;
  std::vector<double> FTo;
  std::optional<TBinnedFastLifetime> FFitted;
};

}  // namespace vsk
