/*
 * Turns the text of a sample into a `Sample`, clips its values to what the bench delivers and
 * supplies the built-in text. `Reader` goes through the lines once: a header picks the section
 * and, except for [bench], appends an entry, and the key lines after it write to the last entry.
 * Species names wait in `Members` until the text ends, then become indices into `Species`. A
 * failed step returns false up to `ParseSample`, which hands out the sample only when all of it
 * was read. `BoundSample` runs after that, as it follows the resolved indices.
 */
#include "libs/simbench/Sample.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace simbench {

namespace {

// '\r' counts as blank, so a file with Windows line ends reads like any other. Text of blanks
// alone gives an empty string.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole text must be one finite number: "3.5ns" fails because strtod stops at the 'n', "inf"
// and "nan" parse but fail isfinite. errno is cleared first, as strtod sets it on a range error
// and never resets it. `v` may be overwritten even when the result is false.
bool Number(const std::string& text, double& v) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(v);
}

// Serves one text: `Line`, `Kind` and `S` carry over from line to line and are not reset. After a
// failure `S` is half filled and must not be used.
struct Reader {
  Sample S;
  std::string Error;
  int Line = 0;
  enum class Section { None, Bench, Species, Region, Diffusion } Kind = Section::None;
  // Species names used by regions, resolved at the end (a region may name a later species).
  struct Pending {
    // An index into S.Regions, with a meaning only while `Diffusion` is below 0.
    size_t Region;
    std::string Name;
    double Concentration;
    // Kept so that an unknown name, found only after the last line, is still reported at the line
    // that used it.
    int Line;
    int32_t Diffusion = -1;  // a diffusion's species (or its acceptor) instead of a region member
    bool Acceptor = false;
  };
  std::vector<Pending> Members;
  // Runs parallel to S.Diffusions: `Header` appends to both, and the last check in `Read` uses one
  // index for the two.
  std::vector<int> DiffusionLines;

  // Returns false so that a caller can write `return Fail(...)` or `condition || Fail(...)`. The
  // message takes the current `Line`, so a check made after the reading loop has to set `Line`
  // first.
  bool Fail(const std::string& message) {
    Error = "line " + std::to_string(Line) + ": " + message;
    return false;
  }

  // `out` needs room for `n` values. The count is checked before anything is written, but a bad
  // third word leaves the first two stored.
  bool Numbers(const std::string& key, const std::string& value, size_t n, double* out) {
    const std::vector<std::string> w = Words(value);
    if (w.size() != n) return Fail("\"" + key + "\" takes " + std::to_string(n) + " number(s)");
    for (size_t i = 0; i < n; ++i)
      if (!Number(w[i], out[i])) return Fail("\"" + w[i] + "\" is not a number");
    return true;
  }

  bool NonNegative(const std::string& key, const std::string& value, double& out) {
    if (!Numbers(key, value, 1, &out)) return false;
    if (out < 0) return Fail("\"" + key + "\" must not be negative");
    return true;
  }

  // Keys that take several values or may be negative are handled first; the rest are single
  // non-negative numbers found through the map, whose pointers lead into S.Bench. A key given
  // twice keeps its last value.
  bool BenchKey(const std::string& key, const std::string& value) {
    BenchTerms& b = S.Bench;
    const std::map<std::string, double*> keys = {{"irf_fwhm_ps", &b.IrfFwhmPs},
                                                 {"irf_offset_ns", &b.IrfOffsetNs},
                                                 {"irf_tail_ps", &b.IrfTailPs},
                                                 {"irf_tail_fraction", &b.IrfTailFraction},
                                                 {"dark_cps", &b.DarkCps},
                                                 {"dead_time_ns", &b.DeadTimeNs},
                                                 {"afterpulse", &b.Afterpulse},
                                                 {"afterpulse_window_ns", &b.AfterpulseWindowNs},
                                                 {"max_cps", &b.MaxCps},
                                                 {"focus_w0_um", &b.FocusW0Um},
                                                 {"focus_z0_um", &b.FocusZ0Um},
                                                 {"spot_um_per_step", &b.SpotUmPerStep},
                                                 {"spot_radius_um", &b.SpotRadiusUm},
                                                 {"spot_rayleigh_um", &b.SpotRayleighUm},
                                                 {"tilt_um_per_step", &b.TiltUmPerStep},
                                                 {"displacer_um_per_unit", &b.DisplacerUmPerUnit},
                                                 {"rings_um_per_unit", &b.RingsUmPerUnit},
                                                 {"laser_watts", &b.LaserWatts},
                                                 {"meter_max_w", &b.MeterMaxW},
                                                 {"diode_noise_adc", &b.DiodeNoiseAdc}};
    if (key == "laser_nm") {
      // A later laser_nm line replaces the list instead of adding to it, since a wavelength's
      // position is its laser's number.
      b.LaserNm.clear();
      for (const std::string& w : Words(value)) {
        double nm = 0;
        if (!Number(w, nm) || nm <= 0) return Fail("\"" + w + "\" is not a wavelength (nm)");
        b.LaserNm.push_back(nm);
      }
      return !b.LaserNm.empty() || Fail("\"laser_nm\" takes one wavelength or more");
    }
    if (key == "tilt_centre" || key == "displacer_centre") {
      double v[3];
      if (!Numbers(key, value, 3, v)) return false;
      // The laser number arrives as a double, so it must be shown to be whole and in range before
      // the cast makes an array index of it: 2 passes, 2.5 and 8 do not.
      if (v[0] < 0 || v[0] >= BenchTerms::kSteeredLasers || v[0] != std::floor(v[0]))
        return Fail("\"" + key + "\" names laser 0 to " + std::to_string(BenchTerms::kSteeredLasers - 1) +
                    ", then X and Y");
      // Binds to one laser's X, Y pair: "tilt_centre = 2 10 -4" sets TiltCentre[2] to {10, -4} and
      // leaves the other lasers alone.
      double(&centre)[2] = (key == "tilt_centre" ? b.TiltCentre : b.DisplacerCentre)[static_cast<int>(v[0])];
      centre[0] = v[1], centre[1] = v[2];
      return true;
    }
    if (key == "slip_z_um") return Numbers(key, value, 1, &b.SlipZUm);
    if (key == "diode") {
      if (!Numbers(key, value, 3, b.Diode)) return false;
      // The diode reading takes the logarithm of the power plus Diode[2], so a positive offset
      // keeps it finite when no light arrives.
      return (b.Diode[1] != 0 && b.Diode[2] > 0) || Fail("\"diode\" needs a slope and a positive offset");
    }
    const auto it = keys.find(key);
    if (it == keys.end()) return Fail("unknown key \"" + key + "\" in [bench]");
    if (!NonNegative(key, value, *it->second)) return false;
    // The value is already stored here; the check only decides whether the sample fails. An
    // afterpulse of 0.8 passes and is clipped to 0.5 later by `BoundSample`.
    if ((key == "afterpulse" || key == "irf_tail_fraction") && *it->second > 1)
      return Fail("\"" + key + "\" is a probability (0..1)");
    if ((key == "focus_w0_um" || key == "focus_z0_um" || key == "spot_radius_um" ||
         key == "spot_rayleigh_um" || key == "meter_max_w") &&
        *it->second <= 0)
      return Fail("\"" + key + "\" must be positive");
    return true;
  }

  // back() is valid because `Kind` becomes Diffusion only after `Header` has appended an entry.
  bool DiffusionKey(const std::string& key, const std::string& value) {
    Diffusion& d = S.Diffusions.back();
    if (key == "molecules") return NonNegative(key, value, d.Molecules);
    if (key == "diffusion_um2_s") {
      if (!NonNegative(key, value, d.DiffusionUm2s)) return false;
      if (d.DiffusionUm2s <= 0) return Fail("\"diffusion_um2_s\" must be positive");
      // A hundred times a free dye in water: beyond it the molecules' steps leave every scale of
      // the focus and the box.
      return d.DiffusionUm2s <= 1e5 || Fail("\"diffusion_um2_s\" is at most 1e5");
    }
    if (key == "brightness_cps") return NonNegative(key, value, d.BrightnessCps);
    // The default of -1 means "as brightness_cps". A file cannot write it, as negative values are
    // refused, while 0 is a real setting: an acceptor that gives no light by itself.
    if (key == "acceptor_cps") return NonNegative(key, value, d.AcceptorCps);
    if (key == "fret") {
      if (!NonNegative(key, value, d.Fret)) return false;
      return d.Fret <= 1 || Fail("\"fret\" is an efficiency (0..1)");
    }
    if (key == "blink") {
      double v[3];
      if (!Numbers(key, value, 3, v)) return false;
      if (v[0] < 0 || v[1] < 0 || v[2] < 0)
        return Fail("\"blink\" takes a brightness and two rates, none negative");
      d.Blinks = true;
      d.Brightness2Cps = v[0], d.K12 = v[1], d.K21 = v[2];
      return true;
    }
    if (key == "species" || key == "acceptor") {
      const std::vector<std::string> w = Words(value);
      if (w.size() != 1) return Fail("\"" + key + "\" names one species");
      // Region 0 and concentration 1.0 only fill the fields here; the diffusion's index decides
      // where the species goes. Of two such lines in one section the later wins, though both names
      // must exist.
      Members.push_back(
          {0, w[0], 1.0, Line, static_cast<int32_t>(S.Diffusions.size() - 1), key == "acceptor"});
      return true;
    }
    return Fail("unknown key \"" + key + "\" in [diffusion]");
  }

  bool SpeciesKey(const std::string& key, const std::string& value) {
    Species& s = S.Species.back();
    if (key == "brightness_cps") return NonNegative(key, value, s.BrightnessCps);
    if (key == "emission_nm" || key == "excitation_nm") {
      double band[2];
      if (!Numbers(key, value, 2, band)) return false;
      const bool emission = key == "emission_nm";
      // Equal ends are refused too: the emission band's width is a divisor when a detector's share
      // of the light is worked out.
      if (band[1] <= band[0])
        return Fail(emission ? "the emission band must rise" : "the excitation band must rise");
      (emission ? s.BandLowNm : s.ExcitationLowNm) = band[0];
      (emission ? s.BandHighNm : s.ExcitationHighNm) = band[1];
      return true;
    }
    if (key == "decay") {
      // Collected apart from `s.Decay`, so that the line replaces the default lifetime, or an
      // earlier line's, as a whole.
      std::vector<DecayTerm> terms;
      for (const std::string& w : Words(value)) {
        DecayTerm t;
        const size_t colon = w.find(':');
        // Without a colon substr takes the whole word and the amplitude stays 1. "4:0.7" gives 4
        // ns with amplitude 0.7, and "4:" fails because the empty part is no number.
        if (!Number(w.substr(0, colon), t.TauNs) ||
            (colon != std::string::npos && !Number(w.substr(colon + 1), t.Amplitude)))
          return Fail("\"" + w + "\" is not a lifetime (ns) with an optional \":amplitude\"");
        if (t.TauNs <= 0 || t.Amplitude < 0)
          return Fail("lifetimes must be positive, amplitudes not negative");
        terms.push_back(t);
      }
      if (terms.empty()) return Fail("\"decay\" needs at least one lifetime");
      s.Decay = terms;
      return true;
    }
    if (key == "r0") {
      if (!Numbers(key, value, 1, &s.R0)) return false;
      // Within these limits the shares behind a polariser, (1 + 2r) / 3 and (1 - r) / 3, stay
      // between 0.2 and 0.6.
      return (s.R0 >= -0.2 && s.R0 <= 0.4) || Fail("\"r0\" lies between -0.2 and 0.4");
    }
    if (key == "rotation_ns") return NonNegative(key, value, s.RotationNs);
    if (key == "bleach_per_s") return NonNegative(key, value, s.BleachPerS);
    if (key == "recovery_per_s") return NonNegative(key, value, s.RecoveryPerS);
    if (key == "on_per_s") return NonNegative(key, value, s.OnPerS);
    if (key == "off_per_s") return NonNegative(key, value, s.OffPerS);
    return Fail("unknown key \"" + key + "\" in [species]");
  }

  bool RegionKey(const std::string& key, const std::string& value) {
    Region& r = S.Regions.back();
    if (key == "shape") {
      const std::vector<std::string> w = Words(value);
      if (w.empty()) return Fail("\"shape\" is all, rect or circle");
      // What follows the shape's word, so that `Numbers` counts the coordinates alone: "rect 0 0
      // 10 5" leaves " 0 0 10 5".
      const std::string rest = value.substr(value.find(w[0]) + w[0].size());
      if (w[0] == "all") {
        if (w.size() != 1) return Fail("\"all\" takes no numbers");
        r.Kind = Shape::All;
        return true;
      }
      double v[4];
      if (w[0] == "rect") {
        if (!Numbers("rect", rest, 4, v)) return false;
        if (v[2] <= v[0] || v[3] <= v[1]) return Fail("a rect is X0 Y0 X1 Y1 with X1 > X0 and Y1 > Y0");
        r.Kind = Shape::Rect;
      } else if (w[0] == "circle") {
        if (!Numbers("circle", rest, 3, v)) return false;
        if (v[2] <= 0) return Fail("a circle needs a positive radius");
        r.Kind = Shape::Circle;
        // A circle fills only three of the four values; without this `r.D` would be read from an
        // unset one.
        v[3] = 0;
      } else {
        return Fail("unknown shape \"" + w[0] + "\"");
      }
      r.A = v[0], r.B = v[1], r.C = v[2], r.D = v[3];
      return true;
    }
    if (key == "species") {
      const std::vector<std::string> w = Words(value);
      if (w.empty() || w.size() > 2) return Fail("\"species\" is a name and an optional concentration");
      double c = 1.0;
      if (w.size() == 2 && (!Number(w[1], c) || c < 0))
        return Fail("\"" + w[1] + "\" is not a concentration");
      // Naming a species twice in a region adds two members, whose light adds up.
      Members.push_back({S.Regions.size() - 1, w[0], c, Line});
      return true;
    }
    if (key == "z") {
      double v[2];
      if (!Numbers(key, value, 2, v)) return false;
      // The z profile divides by the square of this width.
      if (v[1] <= 0) return Fail("the z width must be positive");
      r.HasZ = true;
      r.ZCentre = v[0];
      r.ZWidth = v[1];
      return true;
    }
    return Fail("unknown key \"" + key + "\" in [region]");
  }

  bool Header(const std::string& line) {
    // A lone "[" fails here, so the line has at least two characters below and size() - 2 cannot
    // wrap.
    if (line.back() != ']') return Fail("a section header ends with ']'");
    const std::vector<std::string> w = Words(line.substr(1, line.size() - 2));
    if (w.empty()) return Fail("empty section header");
    // A second [bench] goes on with the same terms rather than starting from the defaults.
    if (w[0] == "bench" && w.size() == 1) {
      Kind = Section::Bench;
      return true;
    }
    if (w[0] != "species" && w[0] != "region" && w[0] != "diffusion")
      return Fail("unknown section \"" + w[0] + "\"");
    if (w.size() != 2) return Fail("a [" + w[0] + "] section needs one name");
    if (w[0] == "diffusion") {
      DiffusionLines.push_back(Line);
      S.Diffusions.push_back(Diffusion{});
      S.Diffusions.back().Name = w[1];
      Kind = Section::Diffusion;
      return true;
    }
    if (w[0] == "species") {
      // Species are looked up by name, so a name must be unique. Names of regions and diffusions
      // serve only as labels and may repeat.
      for (const Species& s : S.Species)
        if (s.Name == w[1]) return Fail("species \"" + w[1] + "\" is defined twice");
      S.Species.push_back(Species{});
      S.Species.back().Name = w[1];
      Kind = Section::Species;
      return true;
    }
    if (w[0] == "region") {
      S.Regions.push_back(Region{});
      S.Regions.back().Name = w[1];
      Kind = Section::Region;
      return true;
    }
    return Fail("unknown section \"" + w[0] + "\"");
  }

  bool Read(const std::string& text) {
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
      ++Line;
      // The comment is cut before trimming, so a line with only a comment counts as empty. No
      // value or name can hold a '#'.
      const std::string line = Trim(raw.substr(0, raw.find('#')));
      if (line.empty()) continue;
      if (line.front() == '[') {
        if (!Header(line)) return false;
        continue;
      }
      const size_t eq = line.find('=');
      if (eq == std::string::npos) return Fail("expected \"key = value\"");
      const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
      if (key.empty() || value.empty()) return Fail("expected \"key = value\"");
      bool ok = false;
      switch (Kind) {
        case Section::None:
          return Fail("\"" + key + "\" stands before any section");
        case Section::Bench:
          ok = BenchKey(key, value);
          break;
        case Section::Species:
          ok = SpeciesKey(key, value);
          break;
        case Section::Region:
          ok = RegionKey(key, value);
          break;
        case Section::Diffusion:
          ok = DiffusionKey(key, value);
          break;
      }
      if (!ok) return false;
    }
    // All species are known now and the list no longer grows, so a position in it is a lasting
    // index.
    for (const Pending& p : Members) {
      int32_t index = -1;
      for (size_t i = 0; i < S.Species.size(); ++i)
        if (S.Species[i].Name == p.Name) index = static_cast<int32_t>(i);
      if (index < 0) {
        Line = p.Line;
        return Fail("unknown species \"" + p.Name + "\"");
      }
      if (p.Diffusion >= 0)
        (p.Acceptor ? S.Diffusions[static_cast<size_t>(p.Diffusion)].Acceptor
                    : S.Diffusions[static_cast<size_t>(p.Diffusion)].Species) = index;
      else
        S.Regions[p.Region].Members.push_back({index, p.Concentration});
    }
    // A species is required, as its index is used without a check when the molecules' light is
    // worked out. An acceptor may stay at -1.
    for (size_t i = 0; i < S.Diffusions.size(); ++i)
      if (S.Diffusions[i].Species < 0) {
        Line = DiffusionLines[i];
        return Fail("[diffusion " + S.Diffusions[i].Name + "] names no species");
      }
    return true;
  }
};

}  // namespace

// On failure `out` keeps what it held; on success `error` is left as it was.
bool ParseSample(const std::string& text, Sample& out, std::string& error) {
  Reader r;
  if (!r.Read(text)) {
    error = r.Error;
    return false;
  }
  out = std::move(r.S);
  return true;
}

// Expects a sample from `ParseSample`, as the members' indices are used unchecked. It changes `s`
// in place.
std::vector<std::string> BoundSample(Sample& s) {
  std::vector<std::string> warnings;
  const auto bound = [&](double& v, double most, const std::string& what) {
    // A value equal to the bound stays without a warning, and so does the -1 of an unset
    // acceptor_cps.
    if (!(v > most)) return;
    char text[256];
    // Written before `v` is clipped, so that the warning shows the value asked for: max_cps = 5e9
    // is reported as 5e+09 and becomes 1e9. A long name is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%s = %g is more than the bench delivers (%g); clipped", what.c_str(), v,
                  most);
    warnings.push_back(text);
    v = most;
  };
  BenchTerms& b = s.Bench;
  bound(b.MaxCps, kMostCps, "max_cps");
  bound(b.DarkCps, kMostCps, "dark_cps");
  bound(b.Afterpulse, kMostAfterpulse, "afterpulse");
  bound(b.DeadTimeNs, kMostDetectorNs, "dead_time_ns");
  bound(b.AfterpulseWindowNs, kMostDetectorNs, "afterpulse_window_ns");
  for (Species& sp : s.Species) bound(sp.BrightnessCps, kMostCps, "[species " + sp.Name + "] brightness_cps");
  for (Region& r : s.Regions)
    for (RegionSpecies& m : r.Members)
      bound(m.Concentration, kMostConcentration,
            "[region " + r.Name + "] concentration of " + s.Species[static_cast<size_t>(m.Index)].Name);
  for (Diffusion& d : s.Diffusions) {
    bound(d.BrightnessCps, kMostCps, "[diffusion " + d.Name + "] brightness_cps");
    bound(d.Brightness2Cps, kMostCps, "[diffusion " + d.Name + "] blink brightness");
    bound(d.AcceptorCps, kMostCps, "[diffusion " + d.Name + "] acceptor_cps");
  }
  return warnings;
}

// A string literal: the caller does not free it. It must stay readable by `ParseSample`, as
// `EnsureSample` falls back on it without checking the result.
const char* DefaultSampleText() {
  return "[bench]\n"
         "[species dye]\n"
         "brightness_cps = 1e6\n"
         "emission_nm = 500 550\n"
         "decay = 3.5\n"
         "[region everywhere]\n"
         "shape = all\n"
         "species = dye\n";
}

}  // namespace simbench
