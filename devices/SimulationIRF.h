#pragma once
// The instrument response that the simulated TCSPC unit shows in its histogram mode: one
// Gaussian pulse per laser that is on, its onset at the laser's delay plus the channel's offset
// minus the SYNC's (a later sync edge makes every photon earlier; folded into the sync period,
// the bins beyond one period empty), its width growing with the distance of the laser's intensity from the
// one of the shortest pulse, its counts Poisson-distributed.

#include <cstdint>
#include <vector>

namespace vsk {

struct TIRFLaser {
  bool On = true;
  double DelayPs = 0;
  double Intensity = 100;    // per cent
  double PeakCounts = 1000;  // at the peak, at 100 % intensity
};

// FWHM(I) = MinFwhmPs + FwhmPsPerPercent2 * (I - ShortestIntensity)^2.
struct TIRFShape {
  double MinFwhmPs = 60;
  double ShortestIntensity = 50;
  double FwhmPsPerPercent2 = 0.05;
  double BackgroundCounts = 0;  // per bin
};

double IRFFwhmPs(const TIRFShape& Shape, double Intensity);

// The expected counts per bin (no noise) or, with Poisson, one histogram drawn with `Seed`, into
// Histo[0, Length): bins of ResolutionPs from the sync; the offsets in ps, the SYNC's counting
// against the channel's.
void GenerateIRF(const std::vector<TIRFLaser>& Lasers, const TIRFShape& Shape, double PeriodPs,
                 double ResolutionPs, double ChannelOffsetPs, double SyncOffsetPs, bool Poisson,
                 uint64_t Seed, uint32_t* Histo, int32_t Length);

}  // namespace vsk
