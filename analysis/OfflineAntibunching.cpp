// The antibunching curve: delays from a photon of set A to the later photons of set B (right
// half) and from set B to the later ones of set A (left half, mirrored), normalised to 1 for
// independent photons.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <exception>

#include "analysis/OfflineCorrelation.h"
#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

namespace {

// A position in the photon list that can run on into the following blocks.
struct TCursor {
  PPhotonBuffer Block;
  int32_t Index;
  // Moves first and answers after, so a cursor set on photon i yields photon i + 1 at the first
  // call. Once the list ends, Block is null: further calls return false and Photon() must not be
  // read.
  bool Next() {
    if (!Block) return false;
    if (++Index < Block->Index) return true;
    for (Block = Block->Next; Block; Block = Block->Next)
      if (Block->Index > 0) {
        Index = 0;
        return true;
      }
    return false;
  }
  const TBufferPhoton& Photon() const { return Block->Photons[static_cast<size_t>(Index)]; }
};

}  // namespace

// Each photon of either set serves in turn as the start, and a cursor runs over the photons after
// it until the delay passes D, so the work grows with the count rate times the longest delay. On a
// false return this method has written neither the curve nor GlobalLastTimeTag.
bool TOfflineABResult::DoABCorrelation(const TNumberEvent& /*OnNewChunk*/) {
  const int32_t N = NumCurvePoints;
  GPULog(gsDebug, "Start Antibunching with  Number of FCS Curve Points = " + std::to_string(N));
  bool result = false;
  try {
    if (N < 1 || !(GlobRes > 0)) throw std::invalid_argument("no delay bins");
    // Each side of the same rounding: D is a whole number of bins, so the last bin is as wide
    // as the others.
    // T3 lists count syncs in their time tags: their delays are taken in micro-time bins.
    const bool t3 = MicroResolution > 0;
    const double unit = t3 ? MicroResolution : static_cast<double>(GlobRes);
    const double ratio = static_cast<double>(GlobRes) / unit;
    const double units = static_cast<double>(MaxLagTime) * 1e-9 / unit;
    // With 100 ns, a unit of 4 ps and 300 bins, 25000 / 300 rounds to L = 83, and D becomes 24900
    // units. L is at least 1, as the bins are found by dividing by it.
    const int64_t L = std::max<int64_t>(std::llround(units / N), 1);
    int64_t D = L * N;
    if (D < 2) D = 1;
    const size_t n = static_cast<size_t>(N);
    std::vector<int64_t> HAB(n, 0), HBA(n, 0);
    int64_t CAB = 0, CBA = 0;
    double NA = 0, NB = 0;
    PrepareSettings();

    int64_t tFirst = 0, tLast = 0;
    bool haveFirst = false, stopped = false;
    for (PPhotonBuffer b = PhotonBuffer; b && !stopped; b = b->Next) {
      for (int32_t i = 0; i < b->Index; ++i) {
        const TBufferPhoton& s = b->Photons[static_cast<size_t>(i)];
        if (!haveFirst) {
          tFirst = s.TimeTag;
          haveFirst = true;
        }
        const bool sA = GetIsChanA(s.Channel), sB = GetIsChanB(s.Channel);
        if (!sA && !sB) continue;
        if (StopRequest && StopRequest()) {
          stopped = true;
          break;
        }
        NA += sA;
        NB += sB;
        tLast = s.TimeTag;
        TCursor c{b, i};
        if (t3) {
          const double ts = static_cast<double>(s.TimeTag) * ratio + s.DTime;
          while (c.Next()) {
            const TBufferPhoton& p = c.Photon();
            // Micro times do not follow the list's order, so a delay outside the range skips one
            // photon only. The walk ends where no 16-bit micro time could bring a later photon
            // below D: with D = 1000 and 1000 bins a sync, from 67 syncs on (67000 >= 66536).
            if (static_cast<double>(p.TimeTag - s.TimeTag) * ratio >= static_cast<double>(D) + 65536.0) break;
            const double d = static_cast<double>(p.TimeTag) * ratio + p.DTime - ts;
            if (d < 0 || d >= static_cast<double>(D)) continue;
            const auto bin = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(d) / L, N - 1));
            if (sA && GetIsChanB(p.Channel)) {
              ++HAB[bin];
              ++CAB;
            }
            if (sB && GetIsChanA(p.Channel)) {
              ++HBA[bin];
              ++CBA;
            }
          }
          continue;
        }
        int64_t d = 0, tPrev = s.TimeTag;
        while (c.Next()) {
          const TBufferPhoton& p = c.Photon();
          const int64_t delta = p.TimeTag - tPrev;
          if (delta < 0) GPULog(gsError, "timedist < 0 ");
          // A time tag that steps back adds nothing, so d never falls and the walk may stop at the
          // first photon at D or beyond.
          if (delta > 0) d += delta;
          tPrev = p.TimeTag;
          if (d >= D) break;
          const int64_t bin = d / L;
          if (bin < 0 || bin >= N) {
            GPULog(gsError, "Antibunching: bin out of range. bin: " + std::to_string(bin));
            break;
          }
          if (sA && GetIsChanB(p.Channel)) {
            ++HAB[static_cast<size_t>(bin)];
            ++CAB;
          }
          if (sB && GetIsChanA(p.Channel)) {
            ++HBA[static_cast<size_t>(bin)];
            ++CBA;
          }
        }
      }
    }
    if (stopped) {
      GPULog(gsInfo, "Antbunching: End of Correlation");
      return false;
    }
    double T = static_cast<double>(tLast - tFirst) * (t3 ? ratio : 1.0);
    if (T < 2) T = 1;
    if (NA < 1 || NB < 1) {
      GPULog(gsWarning, "At Least on channel is empty. Nothing to correlate.");
      GPULog(gsInfo, "Antbunching: End of Correlation");
      return false;
    }
    std::vector<double> x(2 * n), y(2 * n), e(2 * n);
    const double Ld = static_cast<double>(L);
    for (size_t c = 0; c < n; ++c) {
      const double xc = static_cast<double>(c) * Ld;
      // The inverse of the pairs expected from independent photons, NA NB L (T - delay) / T^2.
      // With T = 1e6, 1000 photons in each set and L = 10, about 10 pairs are expected at short
      // delays, so 10 counted ones give 1.
      const double norm = T / NB / std::max(Ld, 1.0) * T / NA / std::max(T - (xc + Ld / 2), 1.0);
      auto err = [norm](int64_t h, int64_t total) {
        double q = static_cast<double>(h) * (1 - static_cast<double>(h) / static_cast<double>(total));
        // The negated test also catches the NaN of 0 / 0 on a side without pairs. The floor keeps
        // the error above zero there and where one bin holds all the pairs.
        if (!(q > 1e-6)) q = 1e-6;
        return std::sqrt(q) * norm;
      };
      x[n + c] = (static_cast<double>(c) + 0.5) * Ld * unit;
      // Bin c fills point n + c and its mirror n - 1 - c, so x rises through the array: with n =
      // 3, bin 0 fills points 3 and 2.
      x[n - 1 - c] = -x[n + c];
      y[n + c] = static_cast<double>(HAB[c]) * norm;
      y[n - 1 - c] = static_cast<double>(HBA[c]) * norm;
      e[n + c] = err(HAB[c], CAB);
      e[n - 1 - c] = err(HBA[c], CBA);
    }
    FxAxis = std::move(x);
    yAA = std::move(y);
    yAAErr = std::move(e);
    GlobalLastTimeTag = tLast;
    result = true;
  } catch (const std::exception&) {
    GPULog(gsWarning, "Error in Antibunching - Correlation");
    result = false;
  }
  GPULog(gsInfo, "Antbunching: End of Correlation");
  return result;
}

}  // namespace vsk
