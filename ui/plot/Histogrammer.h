#pragma once
// The histogrammer: turns a growing table of per-item values (per burst, per pixel, per phasor
// point) into the one-dimensional histograms of its X and Y parameters (their marginal
// distributions) and the two-dimensional correlogram of every X with every Y parameter,
// optionally weighted. It stores no values: the owner hands them out through callbacks and
// publishes how many items exist, and an update adds the items that came since the last one.
//
// Threads: a producer writes its items and then publishes their count (SetNumValues, an atomic
// exchange); one other thread at a time updates or reads parameters, bins and limits.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vsk {

class THistogrammer;

enum THistogramAxis : uint8_t { axX, axY };

// The value of item Idx for the owner's parameter ParIdx; a value that is not a finite number
// means the item has none.
using TGetValue = std::function<void(THistogrammer* Sender, int32_t ParIdx, int32_t Idx, double& Value)>;

struct TWeightRecord {
  int32_t ParIndex = 0;
  TGetValue GetValue;
  bool IsSet = false;
};

// One parameter, binned evenly over [FParFrom, FParTo).
class THistogramParameter {
 public:
  static constexpr int32_t kMaxBins = 2048;

  explicit THistogramParameter(THistogrammer* Owner = nullptr) : FOwner(Owner) { SetNumBins(1); }

  int32_t GetNumBins() const { return FNumBins; }
  int32_t NumBins() const { return FNumBins; }
  // Above 2048 becomes 2048, 0 or below becomes 1; the marginal distribution follows (new bins 0).
  void SetNumBins(int32_t Value);
  // The bin of a value; -1 below ParFrom, at or above ParTo and for what is not a number.
  int32_t ValueToBin(double Value) const;
  // The value at the centre of bin b.
  double BinToValue(int32_t b) const;
  // The marginal distribution of bin b; 0 outside it.
  double GetMargDistr(int32_t b) const;
  void SetMargDistr(int32_t b, double Value);
  void SetLenghtMargDistr(int32_t NewLength);
  void SetColor(int32_t Value) { FColor = Value; }
  void SetIsInteger(bool Value) { FIsInteger = Value; }
  // Stores the range; an empty or reversed one is widened from From (× 1.1 above 0, × 0.9 below,
  // 0 to 1 at 0).
  void SetParFromTo(double From, double To);

  THistogrammer* FOwner = nullptr;
  std::string FName;
  int32_t FParIdx = 0;
  double FParFrom = 0;
  double FParTo = 0;
  TGetValue FGetValue;
  // Values the fill loop may read straight from an array, at [Stride × index + Offset], for the
  // indices the array holds (the rest, and everything outside the fill loop, through FGetValue,
  // which must give the same values). Not owned; the owner keeps it alive while bound.
  const std::vector<double>* FDirectValues = nullptr;
  int32_t FDirectStride = 1;
  int32_t FDirectOffset = 0;
  bool FDefaultBinning = false;
  bool FGlobalBinning = false;
  std::string FParUnit;
  int32_t FColor = 0;
  bool FIsInteger = false;

 private:
  // The histogrammer's fill loop adds to the bins directly.
  friend class THistogrammer;
  int32_t FNumBins = 0;
  std::vector<double> FMarginalDistribution;
};

// The counts of an X against a Y parameter, [x][y].
class TCorrelogram {
 public:
  TCorrelogram() = default;
  TCorrelogram(int32_t NumX, int32_t NumY) { SetDim(NumX, NumY); }

  // Keeps the cells that stay, new cells 0; a non-positive size empties it.
  void SetDim(int32_t NumX, int32_t NumY);
  void SetNumX(int32_t Value) { SetDim(Value, FNumY); }
  void SetNumY(int32_t Value) { SetDim(FNumX, Value); }
  int32_t GetNumX() const { return FNumX; }
  int32_t GetNumY() const { return FNumY; }
  int32_t NumX() const { return FNumX; }
  int32_t NumY() const { return FNumY; }
  // The count of bin (x, y); 0 outside the bins.
  double GetBins(int32_t x, int32_t y) const;
  void SetBins(int32_t x, int32_t y, double Value);
  void AddToBin(int32_t x, int32_t y, double Value) { FBins[static_cast<size_t>(x) * FNumY + y] += Value; }
  void Zero();
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool Value) { FDisabled = Value; }

 private:
  // The histogrammer's fill loop adds to the bins directly.
  friend class THistogrammer;
  bool FDisabled = false;
  std::vector<double> FBins;  // x-major
  int32_t FNumX = 0;
  int32_t FNumY = 0;
};

// The correlograms of every X with every Y parameter.
class TCorrelograms {
 public:
  // A non-positive size frees them all; else those outside the new size go and new cells get an
  // empty, enabled correlogram.
  void SetDim(int32_t NumX, int32_t NumY);
  void SetNumX(int32_t Value) { SetDim(Value, FNumY); }
  void SetNumY(int32_t Value) { SetDim(FNumX, Value); }
  int32_t NumX() const { return FNumX; }
  int32_t NumY() const { return FNumY; }
  // Null outside the matrix.
  TCorrelogram* Correlogram(int32_t X, int32_t Y) const;
  void SetCorrelogram(int32_t X, int32_t Y, std::unique_ptr<TCorrelogram> Value);
  bool Enabled(int32_t X, int32_t Y) const;
  void SetEnabled(int32_t X, int32_t Y, bool Value);

 private:
  std::vector<std::vector<std::unique_ptr<TCorrelogram>>> FCorrelograms;  // [x][y]
  int32_t FNumX = 0;
  int32_t FNumY = 0;
};

// The bin of a value a bins above the start of the range: only 0 <= a < bins lies in a bin,
// where truncation is the floor; what is not a number lies in none.
inline int32_t BinOfOffset(double a, int32_t NumBins) {
  return a >= 0 && a < NumBins ? static_cast<int32_t>(a) : -1;
}

// The same bin as BinOfOffset(D / Width, NumBins), from a product with the inverse width where
// that cannot differ: the product lies within 1e-12 bins of the quotient for up to 2048 bins, so
// a product farther than 1e-9 from every bin edge falls into the quotient's bin; the few nearer
// to an edge are divided. A division per entry would cost as much as the rest of the entry.
inline int32_t BinOfDistance(double D, double Width, double InvWidth, int32_t NumBins) {
  constexpr double kMargin = 1e-9;
  const double q = D * InvWidth;
  if (q >= 0 && q < NumBins) {
    const auto t = static_cast<int32_t>(q);
    const double frac = q - t;
    if (frac > kMargin && frac < 1 - kMargin) return t;
  } else if (q < -kMargin || q > NumBins + kMargin) {
    return -1;
  }
  return BinOfOffset(D / Width, NumBins);
}

// Called per item and parameter by every recalculation: kept inline.
inline int32_t THistogramParameter::ValueToBin(double Value) const {
  return BinOfOffset((Value - FParFrom) / (std::abs(FParTo - FParFrom) / FNumBins), FNumBins);
}

inline double THistogramParameter::GetMargDistr(int32_t b) const {
  return b >= 0 && static_cast<size_t>(b) < FMarginalDistribution.size()
             ? FMarginalDistribution[static_cast<size_t>(b)]
             : 0.0;
}

inline void THistogramParameter::SetMargDistr(int32_t b, double Value) {
  if (b >= 0 && static_cast<size_t>(b) < FMarginalDistribution.size())
    FMarginalDistribution[static_cast<size_t>(b)] = Value;
}

class THistogrammer {
 public:
  static constexpr int32_t kLimitSamples = 10000;
  static constexpr int32_t kMaxIntegerBins = 400;

  explicit THistogrammer(std::string Name) : FName(std::move(Name)) {}
  THistogrammer(const THistogrammer&) = delete;
  THistogrammer& operator=(const THistogrammer&) = delete;

  // Appends a parameter to the X or Y list and returns its position there; the correlograms are
  // sized to the parameters' bins, keeping the bins of those that stay.
  int32_t AddParameter(const std::string& AName, int32_t ParIdx, double ParFrom, double ParTo,
                       int32_t NumBins, TGetValue GetValue, THistogramAxis HistogramAxis, bool DefaultBinning,
                       bool GlobalBinning, const std::string& AUnit, int32_t AColor, bool IsInteger);
  // A parameter of `bins` bins without a value callback, for owners that fill the bins themselves.
  THistogramParameter* AddXPar(int32_t bins);
  THistogramParameter* AddYPar(int32_t bins);
  void AddWeighting(int32_t ParamIdx, TGetValue AOnGetValue);
  TWeightRecord GetWeightRecord() const { return FWeight; }

  void SetNumValues(int32_t n) { FNumValues.exchange(n, std::memory_order_acq_rel); }
  int32_t GetNumValues() const { return FNumValues.load(std::memory_order_acquire); }
  int32_t NumValues() const { return GetNumValues(); }

  // Adds the items that came since the last call; from scratch (new limits, zeroed bins) after
  // creation, Clear or changed limits.
  void UpdateHistogram();
  // Rebuilds everything from item 0.
  void RecalcHistogram();
  // No weighting, no parameters, no correlograms, both counts 0.
  void Clear();
  // The next update adds all items again onto the present bins, without new limits.
  void Reset() { FLastCallNumValues = -1; }

  int32_t GetNumX() const { return static_cast<int32_t>(FXParameters.size()); }
  int32_t GetNumY() const { return static_cast<int32_t>(FYParameters.size()); }
  // Null outside the lists.
  THistogramParameter* GetXPar(int32_t Index) const;
  THistogramParameter* GetYPar(int32_t Index) const;
  // The first X parameter with that owner's index, else the first Y one; null without.
  THistogramParameter* GetParamByIndex(int32_t ParIdx) const;
  // The correlogram of X parameter i and Y parameter j; null outside the lists.
  TCorrelogram* GetCorr(int32_t IndexX, int32_t IndexY) const {
    return FCorrelograms.Correlogram(IndexX, IndexY);
  }
  const TCorrelograms& Correlograms() const { return FCorrelograms; }
  bool GetEnabled(int32_t X, int32_t Y) const { return FCorrelograms.Enabled(X, Y); }
  void SetEnabled(int32_t X, int32_t Y, bool Value) { FCorrelograms.SetEnabled(X, Y, Value); }

  // The width in bins the plot smooths the correlograms with; the histogrammer never smooths.
  double SmoothingInChannels() const { return FSmoothingInChannels; }
  void SetSmoothingInChannels(double x) { FSmoothingInChannels = x > 0 ? x : 0; }
  int32_t LastCallNumValues() const { return FLastCallNumValues; }

  std::string FName;

 private:
  void AssignAllBins(int32_t Start, int32_t End);
  template <bool Weighted>
  void FillItems(int32_t Start, int32_t End, int32_t* Bins);
  void FillPair(int32_t Start, int32_t End);
  void FillSingle(int32_t Start, int32_t End);
  void UpdateAllLimits();
  void UpdateLimits(THistogramParameter& Par);
  void CalcGlobalLimits();
  void ResizeCorrelograms();
  void ZeroBins();
  double ValueOf(const THistogramParameter& Par, int32_t Idx);

  TWeightRecord FWeight;
  std::atomic<int32_t> FNumValues{0};
  int32_t FLastCallNumValues = 0;
  std::vector<std::unique_ptr<THistogramParameter>> FXParameters;
  std::vector<std::unique_ptr<THistogramParameter>> FYParameters;
  TCorrelograms FCorrelograms;
  double FSmoothingInChannels = 0;
  // The fill loop's view of the parameters and correlograms, kept between calls so that a rebuild
  // allocates nothing.
  struct TFillPar {
    const TGetValue* Get;
    const double* Direct;  // the array of FDirectValues, or null
    size_t DirectStride, DirectOffset, DirectCount;
    int32_t ParIdx;
    double From;
    double Width;  // of one bin, computed as ValueToBin computes it
    double InvWidth;
    int32_t Bins;
    int32_t MargLength;
    double* Marg;
  };
  struct TFillCell {
    double* Bins;
    int32_t X, Y;  // the parameters' positions in FFillPars
    int32_t NumX, NumY;
  };
  double FillValue(const TFillPar& P, int32_t Idx);
  int32_t FillBin(const TFillPar& P, int32_t Idx);
  std::vector<TFillPar> FFillPars;
  std::vector<TFillCell> FFillCells;
  std::vector<int32_t> FFillBins;
  // Reseeded with 10 for every limit search, so that equal data give equal limits; its own, so
  // that nobody else's random numbers change with it.
  std::mt19937 FRandom;
  std::vector<double> FSample;
};

}  // namespace vsk
