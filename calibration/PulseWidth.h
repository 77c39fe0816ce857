#pragma once
// The numbers of the laser pulse-width calibration: the peak of a timing histogram, the pulse
// window around it less the background and normalised, its width at half maximum, the smoothed
// width curve over the laser power with its local minima, the proposed power of the shortest
// pulse and the semicolon-separated data file of all heads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

// The calibration data of one laser head; arrays over the laser power 0 to 100 %.
struct TLaserHeadCalibData {
  std::string LHName;  // head name, "_" and the wavelength in nm
  std::array<double, 101> LaserGRT{};
  std::array<double, 101> FWHMdataArray{};
  std::array<double, 101> AttenuatorPositions{};
  int32_t LaserschwelleValue = 0;
  std::array<double, 101> FWHMAtPower{};  // the smoothed curve's local minima, each as index + 2
  std::array<double, 101> FWHMShowArray{};
  std::array<double, 41> ShortestPulseArray{};
  int32_t FWHMFinalChoiseOfPower = 0;
  bool IsPowerChoosenIndividually = false;
  double FWHMFinalValue = 0;
  bool IsGRT1Found = false;
  std::array<double, 101> CountAtAttenuatorPos{};
  std::array<double, 101> FWHMBordersX1{};
  std::array<double, 101> FWHMBordersX2{};
};

using TPulseWindow = std::array<double, 41>;

// The first bin of the largest count; -1 for an empty histogram.
int32_t HistogramPeak(const uint32_t* Histo, int32_t Length);
// The 41 bins around the peak (the window kept inside the histogram), less the background per
// bin, clipped at 0 and divided by their largest value; false (all 0) when nothing is above the
// background.
bool NormalisedPulse(const uint32_t* Histo, int32_t Length, double Background, TPulseWindow& Pulse);
// The width at half maximum in bins, each edge found where the straight line between the two
// bins on either side of 0.5 crosses it; the borders in the pulse plot's places (window index
// less one). False, with no width, when an edge has no crossing.
bool PulseFWHM(const TPulseWindow& Pulse, double& FWHM, std::array<double, 2>& Borders);

// One step of a sweep at power P (from 99 down): the running curve Display (NaN where not yet
// measured) takes the mean of the step's width and the value above, and Show the same; a step
// without width (NaN) carries the value above on.
void SweepStep(std::array<double, 100>& Display, std::array<double, 101>& Show, int32_t P, double Width);
// After a head's last step the curves move up by two places: element i then stands for i %.
void ShiftUpTwo(std::array<double, 101>& Curve);

// The smoothed curve a sweep from 99 % down to the threshold leaves from the widths measured at
// each power (capped at 20 bins): each step averages its width with the step above, and the
// curve is then moved up by two places so that element i stands for the power i %.
std::array<double, 101> SmoothedSweep(const std::array<double, 101>& Widths, int32_t Threshold);

// The strict local minima of the curve (index 1 to 99) within 1.5 bins of its smallest value
// above 0, in ascending power, with their widths; the proposed power is the first, 0 without.
struct TPowerCandidates {
  std::vector<int32_t> Powers;
  std::vector<double> Widths;
  int32_t Proposed = 0;
};
TPowerCandidates PowerCandidates(const std::array<double, 101>& Curve);

// The data file: a title block and a header block per head, then 101 rows of five fields per
// head, ";"-separated with CR LF; the widths in ps, numbers in the locale's decimal separator.
std::string PulseWidthFileText(const std::vector<TLaserHeadCalibData>& Heads, double ResolutionPerBinPs);

}  // namespace vsk
