#pragma once
// The planted sample of the simulated bench and its text form. A sample file holds sections of
// "key = value" lines ('#' starts a comment):
//
//   [bench]                      what the instrument adds to every sample
//     irf_fwhm_ps = 120          width of the instrument response (Gaussian)
//     irf_offset_ns = 1.5        where the response peaks within the sync period
//     irf_tail_ps = 0            exponential tail of the response (0: none) ...
//     irf_tail_fraction = 0      ... and the share of the response in it
//     dark_cps = 50              dark counts per second of each detector switched on
//     dead_time_ns = 20          a detector counts nothing that long after a count
//     afterpulse = 0.001         probability of an afterpulse after a count ...
//     afterpulse_window_ns = 500 ... spread evenly over that time after the dead time
//     max_cps = 100e6            the most the unit delivers, afterpulses and dark counts included:
//                                a position asking more is clipped
//   [species NAME]               a dye
//     brightness_cps = 1e6       counts per second at full excitation, in focus, in a region of
//                                concentration 1
//     emission_nm = 500 550      the emission band
//     excitation_nm = 440 520    the lasers whose wavelength lies in this band excite it (absent:
//                                every laser does)
//     decay = 3.5                lifetimes in ns, each with an optional amplitude: "1.0:0.3 4:0.7"
//     r0 = 0                     fundamental anisotropy (-0.2 .. 0.4) ...
//     rotation_ns = 0            ... decaying with this rotational time (0: it does not decay)
//     bleach_per_s = 0           photobleaching: the rate (1/s at full excitation) at which the
//                                dye under the beam loses its brightness (Bleach.h) ...
//     recovery_per_s = 0         ... and the rate at which exchange with its surroundings brings
//                                it back
//     on_per_s = 0               blinking: the rates (1/s) at which the species' emission in each
//     off_per_s = 0              region it is planted in switches off -> on and on -> off, a
//                                two-state Markov process in bench time; it emits only while on
//                                (both absent or 0: always on)
//   [region NAME]                where species are planted, in stage coordinates (µm)
//     shape = all | rect X0 Y0 X1 Y1 | circle CX CY R
//     species = NAME [CONCENTRATION]   (repeatable)
//     z = CENTRE WIDTH           a Gaussian z profile (1/e² half width, µm); default: none
//   [diffusion NAME]             freely diffusing molecules of a solution, everywhere
//     molecules = 5              their mean number in the focal volume (pi^1.5 w0² z0)
//     diffusion_um2_s = 100      their diffusion coefficient
//     brightness_cps = 1e5       counts per second of one molecule at the focus's centre
//     species = NAME             its dye (emission band and decay)
//     acceptor = NAME            with fret: the acceptor dye that takes a share of the photons ...
//     fret = 0.3                 ... the FRET efficiency E = A / (A + D), under a laser that excites
//                                the donor (its species); a laser that excites only the acceptor
//                                makes it shine by itself, with ...
//     acceptor_cps = 1e5         ... these counts per second (default: brightness_cps)
//     blink = B2 K12 K21         a second state of brightness B2 (counts/s), entered at K12 and
//                                left at K21 (1/s): blinking and triplet terms
//   In [bench] also: focus_w0_um = 0.25 and focus_z0_um = 1.25, the 1/e² radii of the Gaussian
//   focal volume that the molecules diffuse through; and the laser spot that the cameras see:
//   spot_um_per_step = 0.01 (its offset per step of alignment motors 0 and 1), spot_radius_um = 0.5
//   and spot_rayleigh_um = 2 (see SimBench_View). The power meter and diode (SimBench_ReadPowermeter):
//   laser_watts = 1e-3 (a laser at power 1 through open optics), meter_max_w = 5e-4 (the meter's
//   full scale), diode = 60000 -3000 1e-9 (P0 P1 P2 of ADC = P0 - P1 ln(P + P2)), diode_noise_adc = 0.
//   laser_nm = 640 485 561: the wavelengths of lasers 0, 1, ... whose drivers do not tell them (a
//   laser neither names is at 485 nm).
//   The beam steering that the alignment cameras see (SimBench_View, kinds 4 to 6): the spot's move
//   on the pinhole camera per step of a laser's tilt mirror, tilt_um_per_step = 0.2, on the
//   laser-beam camera per unit of its beam displacer, displacer_um_per_unit = 0.5, and on the
//   focus camera per displacer unit and Rayleigh length of defocus, rings_um_per_unit = 0.025
//   (the displacer tilts the beam in the focus); the tilt-mirror steps that centre laser L's spot
//   on the pinhole, tilt_centre = L X Y, and the displacer units that centre its beam,
//   displacer_centre = L X Y (repeatable, one line a laser; default 0 0: a misalignment planted
//   there is what an alignment has to find); and the height of the cover slip's surface,
//   slip_z_um = 0, where the focus camera sees its reflection sharp.
//
// Regions that overlap add their species. A line that cannot be read fails the whole sample.
// The bench bounds what a sample may ask (BoundSample): a rate beyond what it can deliver is
// clipped, with a warning.

#include <cstdint>
#include <string>
#include <vector>

namespace simbench {

struct DecayTerm {
  double TauNs = 1.0;
  double Amplitude = 1.0;
};

struct Species {
  std::string Name;
  double BrightnessCps = 1e6;
  double BandLowNm = 500, BandHighNm = 550;
  std::vector<DecayTerm> Decay{DecayTerm{}};
  double R0 = 0, RotationNs = 0;
  double BleachPerS = 0, RecoveryPerS = 0;
  double OnPerS = 0, OffPerS = 0;
  double ExcitationLowNm = 0, ExcitationHighNm = 1e9;

  bool Blinks() const { return OnPerS + OffPerS > 0; }
  bool ExcitedBy(double wavelengthNm) const {
    return wavelengthNm >= ExcitationLowNm && wavelengthNm <= ExcitationHighNm;
  }
  // The long-run share of the time it emits.
  double OnShare() const { return Blinks() ? OnPerS / (OnPerS + OffPerS) : 1.0; }
};

struct RegionSpecies {
  int32_t Index = 0;  // into Sample::Species
  double Concentration = 1.0;
};

enum class Shape : uint8_t { All, Rect, Circle };

struct Region {
  std::string Name;
  Shape Kind = Shape::All;
  double A = 0, B = 0, C = 0, D = 0;  // rect x0 y0 x1 y1, circle cx cy r
  std::vector<RegionSpecies> Members;
  bool HasZ = false;
  double ZCentre = 0, ZWidth = 1;

  bool Contains(double x, double y) const {
    switch (Kind) {
      case Shape::All:
        return true;
      case Shape::Rect:
        return x >= A && x < C && y >= B && y < D;
      case Shape::Circle:
        return (x - A) * (x - A) + (y - B) * (y - B) < C * C;
    }
    return false;
  }
};

struct BenchTerms {
  double IrfFwhmPs = 120;
  double IrfOffsetNs = 1.5;
  double IrfTailPs = 0;
  double IrfTailFraction = 0;
  double DarkCps = 50;
  double DeadTimeNs = 20;
  double Afterpulse = 0.001;
  double AfterpulseWindowNs = 500;
  double MaxCps = 100e6;
  double FocusW0Um = 0.25;
  double FocusZ0Um = 1.25;
  double SpotUmPerStep = 0.01, SpotRadiusUm = 0.5, SpotRayleighUm = 2;
  // The power measurement: watts of a laser at relative power 1 through open optics, the power
  // meter's full scale, the diode's model ADC = P0 - P1 ln(P + P2) and its noise (ADC counts).
  double LaserWatts = 1e-3, MeterMaxW = 5e-4;
  double Diode[3] = {60000, -3000, 1e-9};
  double DiodeNoiseAdc = 0;
  // The wavelengths of the instrument's lasers 0, 1, ... that their drivers do not tell.
  std::vector<double> LaserNm;
  // The beam steering the alignment cameras see: µm of the spot per tilt-mirror step and per
  // displacer unit (of the rings per unit and Rayleigh length of defocus), each laser's centred
  // tilt mirror and displacer (X, Y), the cover slip's z.
  static constexpr int kSteeredLasers = 8;
  double TiltUmPerStep = 0.2, DisplacerUmPerUnit = 0.5, RingsUmPerUnit = 0.025, SlipZUm = 0;
  double TiltCentre[kSteeredLasers][2] = {}, DisplacerCentre[kSteeredLasers][2] = {};
};

struct Diffusion {
  std::string Name;
  double Molecules = 1;
  double DiffusionUm2s = 100;
  double BrightnessCps = 1e5;
  int32_t Species = -1, Acceptor = -1;
  double Fret = 0;
  double AcceptorCps = -1;  // below 0: BrightnessCps
  bool Blinks = false;
  double Brightness2Cps = 0, K12 = 0, K21 = 0;
};

struct Sample {
  BenchTerms Bench;
  std::vector<simbench::Species> Species;
  std::vector<Region> Regions;
  std::vector<Diffusion> Diffusions;
};

// Reads a sample's text; false with `error` naming the line ("line 7: ...") when it cannot.
bool ParseSample(const std::string& text, Sample& out, std::string& error);

// The most the bench delivers: counts per second of the unit (max_cps) and of any one source a
// sample sets (dark_cps, brightness_cps, the blink's brightness), a region's concentration, and
// the afterpulse probability (each afterpulse may have one of its own: beyond one half their
// chains would grow without end), and the detectors' dead time and afterpulse window (a second:
// beyond it a detector counts once a run).
constexpr double kMostCps = 1e9;
constexpr double kMostConcentration = 1e6;
constexpr double kMostAfterpulse = 0.5;
constexpr double kMostDetectorNs = 1e9;
// Clips what `s` asks beyond those bounds; one warning per value clipped.
std::vector<std::string> BoundSample(Sample& s);

// The built-in sample: one region of 3.5 ns over everything, as a bench without a file shows it.
const char* DefaultSampleText();

}  // namespace simbench
