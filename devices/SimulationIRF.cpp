// The simulated unit's instrument response.

#include "devices/SimulationIRF.h"

#include <cmath>
#include <random>

namespace vsk {

double IRFFwhmPs(const TIRFShape& Shape, double Intensity) {
  const double d = Intensity - Shape.ShortestIntensity;
  return Shape.MinFwhmPs + Shape.FwhmPsPerPercent2 * d * d;
}

void GenerateIRF(const std::vector<TIRFLaser>& Lasers, const TIRFShape& Shape, double PeriodPs,
                 double ResolutionPs, double ChannelOffsetPs, double SyncOffsetPs, bool Poisson,
                 uint64_t Seed, uint32_t* Histo, int32_t Length) {
  if (Histo == nullptr || Length <= 0) return;
  std::vector<double> expected(static_cast<size_t>(Length), Shape.BackgroundCounts);
  if (PeriodPs > 0 && ResolutionPs > 0)
    for (const TIRFLaser& laser : Lasers) {
      if (!laser.On || laser.Intensity <= 0) continue;
      const double onset =
          std::fmod(std::fmod(laser.DelayPs + ChannelOffsetPs - SyncOffsetPs, PeriodPs) + PeriodPs, PeriodPs);
      const double sigma = IRFFwhmPs(Shape, laser.Intensity) / (2 * std::sqrt(2 * std::log(2.0)));
      const double peak = laser.PeakCounts * laser.Intensity / 100;
      for (int32_t i = 0; i < Length; ++i) {
        // The pulse of this period or of the neighbouring ones, whichever is nearer: a pulse
        // near the period's end shows its tail at the start.
        double d = std::fmod((i + 0.5) * ResolutionPs - onset, PeriodPs);
        if (d > PeriodPs / 2) d -= PeriodPs;
        if (d < -PeriodPs / 2) d += PeriodPs;
        expected[static_cast<size_t>(i)] += peak * std::exp(-d * d / (2 * sigma * sigma));
      }
    }
  // A photon is timed from the last sync edge: no time reaches the next one, so the bins from
  // one period on stay empty, as on a real unit.
  if (PeriodPs > 0 && ResolutionPs > 0)
    for (int32_t i = 0; i < Length; ++i)
      if (i * ResolutionPs >= PeriodPs) expected[static_cast<size_t>(i)] = 0;
  std::mt19937_64 random(Seed);
  for (int32_t i = 0; i < Length; ++i) {
    const double mean = expected[static_cast<size_t>(i)];
    if (!Poisson)
      Histo[i] = static_cast<uint32_t>(std::llround(mean));
    else
      Histo[i] = mean > 0 ? static_cast<uint32_t>(std::poisson_distribution<int64_t>(mean)(random)) : 0;
  }
}

}  // namespace vsk
