// The pulse-width calibration's numbers.

#include "calibration/PulseWidth.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vsk {

// Turns a raw timing histogram into a pulse width and the widths of a power sweep into a proposed
// laser power. A histogram passes through NormalisedPulse, which uses HistogramPeak to place its
// window, and on to PulseFWHM. The widths then go one at a time through SweepStep, from high power
// to low, and ShiftUpTwo moves the finished curve before PowerCandidates searches it. The
// functions keep no state: curves and buffers belong to the caller, and NaN marks a step without a
// width.
int32_t HistogramPeak(const uint32_t* Histo, int32_t Length) {
  if (Histo == nullptr || Length <= 0) return -1;
  int32_t peak = 0;
  for (int32_t i = 1; i < Length; ++i)
    if (Histo[i] > Histo[peak]) peak = i;
  return Histo[peak] > 0 ? peak : -1;
}

bool NormalisedPulse(const uint32_t* Histo, int32_t Length, double Background, TPulseWindow& Pulse) {
  Pulse.fill(0);
  const int32_t peak = HistogramPeak(Histo, Length);
  // With fewer than 41 bins the upper bound of the clamp below would be negative, which std::clamp
  // does not allow.
  if (peak < 0 || Length < 41) return false;
  // Peak 100 in a long histogram gives first = 80 and puts the peak at window index 20; peak 5
  // gives first = 0 and leaves it at index 5.
  const int32_t first = std::clamp(peak - 20, 0, Length - 41);
  double largest = 0;
  for (int32_t k = 0; k < 41; ++k) {
    Pulse[size_t(k)] = std::max(double(Histo[first + k]) - Background, 0.0);
    largest = std::max(largest, Pulse[size_t(k)]);
  }
  if (largest <= 0) return false;
  for (double& v : Pulse) v /= largest;
  return true;
}

bool PulseFWHM(const TPulseWindow& Pulse, double& FWHM, std::array<double, 2>& Borders) {
  FWHM = 0;
  Borders = {0, 0};
  const auto peakAt = std::max_element(Pulse.begin(), Pulse.end());
  // At or below 0.5 there is no half level to cross, so an all-zero window ends here.
  if (*peakAt <= 0.5) return false;
  const int32_t peak = int32_t(peakAt - Pulse.begin());
  // Rising: the last bin below half before the peak and the next one, at or above it.
  int32_t rise = -1;
  for (int32_t i = 0; i < peak; ++i)
    if (Pulse[size_t(i)] < 0.5) rise = i;
  // Falling: the first bin below half after the peak and the one before it.
  int32_t fall = -1;
  for (int32_t i = peak + 1; i < 41 && fall < 0; ++i)
    if (Pulse[size_t(i)] < 0.5) fall = i;
  if (rise < 0 || fall < 0) return false;
  const double b = Pulse[size_t(rise)], c = Pulse[size_t(rise + 1)];
  const double f = Pulse[size_t(fall - 1)], g = Pulse[size_t(fall)];
  // The bin after rise is at least 0.5 and b is below it, so the divisor is positive. With rise =
  // 18, b = 0.4 and c = 0.8, left is 18 + 0.1 / 0.4 = 18.25.
  const double left = rise + (0.5 - b) / (c - b);
  const double right = (fall - 1) + (f - 0.5) / (f - g);
  // The pulse plot shows window indices 1 to 40 at places 0 to 39.
  Borders = {left - 1, right - 1};
  FWHM = std::abs(right - left);
  return true;
}

void SweepStep(std::array<double, 100>& Display, std::array<double, 101>& Show, int32_t P, double Width) {
  if (P < 0 || P > 99) return;
  if (!std::isnan(Width)) Width = std::min(Width, 20.0);
  // The first width of a sweep starts the curve at its own level.
  if (std::isnan(Display[size_t(P)])) Display[size_t(P)] = Width;
  if (P == 0) return;
  const double above = Display[size_t(P)];
  // Older widths fade by half per step: a first width of 10 passes 10 down, and a width of 6 at
  // the next power then passes down 8.
  const double next = std::isnan(Width) ? above : 0.5 * Width + 0.5 * above;
  Display[size_t(P - 1)] = next;
  Show[size_t(P - 1)] = next;
}

void ShiftUpTwo(std::array<double, 101>& Curve) {
  // Going downwards reads each element before it is overwritten; elements 0 and 1 keep their
  // values.
  for (size_t i = 100; i >= 2; --i) Curve[i] = Curve[i - 2];
}

std::array<double, 101> SmoothedSweep(const std::array<double, 101>& Widths, int32_t Threshold) {
  std::array<double, 101> show{};
  std::array<double, 100> display;
  display.fill(std::nan(""));
  for (int32_t p = 99; p >= std::max(Threshold, 0); --p) SweepStep(display, show, p, Widths[size_t(p)]);
  ShiftUpTwo(show);
  return show;
}

TPowerCandidates PowerCandidates(const std::array<double, 101>& Curve) {
  TPowerCandidates result;
  double smallest = 10000;
  for (double v : Curve)
    if (v != 0 && !std::isnan(v)) smallest = std::min(smallest, v);
  for (int32_t i = 1; i <= 99; ++i) {
    const double here = Curve[size_t(i)];
    // Comparisons with NaN are false, so a gap never counts as a minimum, nor does a flat stretch.
    // With a smallest value of 4, a dip at 5.2 qualifies and one at 5.6 does not.
    if (Curve[size_t(i - 1)] > here && here < Curve[size_t(i + 1)] && here < smallest + 1.5) {
      result.Powers.push_back(i);
      result.Widths.push_back(here);
    }
  }
  if (!result.Powers.empty()) result.Proposed = result.Powers.front();
  return result;
}

std::string PulseWidthFileText(const std::vector<TLaserHeadCalibData>& Heads, double ResolutionPerBinPs) {
  const QLocale locale = QLocale::system();
  const auto number = [&](double v) {
    return locale.toString(v, 'g', QLocale::FloatingPointShortest).toStdString();
  };
  std::string text;
  for (const TLaserHeadCalibData& h : Heads)
    text += h.LHName + "(GRT1 @ " + std::to_string(h.LaserschwelleValue) +
            " %, FWHM: " + number(h.FWHMFinalValue) + " ps, at " + std::to_string(h.FWHMFinalChoiseOfPower) +
            " % power) ;" + ";;;;";
  text += "\r\n";
  for (size_t i = 0; i < Heads.size(); ++i)
    text +=
        "Laserpower [%]; FWHM [ps]; Laser Intensity [counts]; Attenuatorpositions [%]; Intensity with "
        "Attenuator "
        "[counts];";
  text += "\r\n";
  for (size_t j = 0; j <= 100; ++j) {
    for (const TLaserHeadCalibData& h : Heads)
      text += std::to_string(j) + ";" + number(h.FWHMShowArray[j] * ResolutionPerBinPs) + ";" +
              number(h.LaserGRT[j]) + ";" + number(h.AttenuatorPositions[j]) + ";" +
              number(h.CountAtAttenuatorPos[j]) + ";";
    text += "\r\n";
  }
  return text;
}

}  // namespace vsk
