/*
 * Serves E and S of each burst to the histogrammers from flat arrays. TakeBursts copies the counts
 * and lengths out of the value objects and ends in Recalculate, which alone is enough after a
 * change of factors or backgrounds. BindTo then points a histogrammer's first X and Y parameters
 * at the results, and the callbacks read the same arrays through Pick.
 */
#include "analysis/FRETValueCache.h"

#include <algorithm>
#include <limits>

#include "analysis/FRETData.h"
#include "ui/plot/Histogrammer.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Read(TVMRBurstFRETIntensityValue* v, std::vector<double>& to) {
  // A missing object reads 0 for every burst, as TFRETData reads it.
  for (size_t i = 0; i < to.size(); ++i) to[i] = v ? v->GetPPixelValue(static_cast<int64_t>(i)) : 0.0;
}

double Pick(const std::vector<double>& ES, int32_t ParIdx, int32_t Idx) {
  // The test covers the S slot too: with 3 bursts ES has 6 entries, so Idx 2 reads slot 4 or 5,
  // while Idx 3 gives 7 and answers NaN.
  if (Idx < 0 || static_cast<size_t>(Idx) * 2 + 1 >= ES.size()) return kNaN;
  return ES[static_cast<size_t>(Idx) * 2 + (ParIdx == 0 ? 0 : 1)];
}

}  // namespace

void TFRETValueCache::TakeBursts(const TFRETData& Data) {
  const int64_t n = Data.FIAemDex ? Data.FIAemDex->GetNumPixel() : 0;
  // Bursts are indexed by int32_t, hence the upper limit. Without AemDex values the set is empty,
  // whatever the other objects hold.
  const size_t count = static_cast<size_t>(std::max<int64_t>(std::min<int64_t>(n, INT32_MAX), 0));
  for (auto* v : {&FA, &FF, &FD, &FL}) v->assign(count, 0);
  Read(Data.FIAemAex, FA);
  Read(Data.FIAemDex, FF);
  Read(Data.FIDemDex, FD);
  Read(Data.FBurstLengths, FL);
  Recalculate(Data);
}

void TFRETValueCache::Recalculate(const TFRETData& Data) {
  const size_t n = FA.size();
  FCorrected.resize(2 * n);
  FRaw.resize(2 * n);
  FKept = 0;
  for (size_t i = 0; i < n; ++i) {
    // Copies are needed because SubtractBackground changes its arguments in place; the stored raw
    // counts must survive for the next recalculation.
    double A = FA[i], F = FF[i], D = FD[i];
    if (!Data.SubtractBackground(FL[i], A, F, D)) {
      FCorrected[2 * i] = FCorrected[2 * i + 1] = FRaw[2 * i] = FRaw[2 * i + 1] = kNaN;
      continue;
    }
    ++FKept;
    Data.CorrectedFromCounts(A, F, D, FCorrected[2 * i], FCorrected[2 * i + 1]);
    TFRETData::RawFromCounts(A, F, D, FRaw[2 * i], FRaw[2 * i + 1]);
  }
}

void TFRETValueCache::BindTo(THistogrammer& H, bool Raw) const {
  const TGetValue value = [this, Raw](THistogrammer* sender, int32_t par, int32_t idx, double& v) {
    if (Raw)
      GetRawValue(sender, par, idx, v);
    else
      GetValue(sender, par, idx, v);
  };
  // The parameters keep the vector's address, not that of its elements, so they still see the
  // values after Recalculate has resized it.
  const std::vector<double>& values = Raw ? FRaw : FCorrected;
  for (THistogramParameter* p : {H.GetXPar(0), H.GetYPar(0)}) {
    if (!p) continue;
    p->FGetValue = value;
    // E and S of burst i sit at 2i and 2i + 1: the fill loop reads them without a call.
    p->FDirectValues = &values;
    p->FDirectStride = 2;
    p->FDirectOffset = p->FParIdx == 0 ? 0 : 1;
  }
}

void TFRETValueCache::GetValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) const {
  Value = Pick(FCorrected, ParIdx, Idx);
}

void TFRETValueCache::GetRawValue(THistogrammer*, int32_t ParIdx, int32_t Idx, double& Value) const {
  Value = Pick(FRaw, ParIdx, Idx);
}

}  // namespace vsk
