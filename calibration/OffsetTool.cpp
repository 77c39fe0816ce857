/*
 * Calibrates the timing of a TCSPC system so that the rising edge of each laser pulse falls at a
 * chosen target time. One calibration sets the light path, raises the signal to the target count
 * rate, locates the pulse in a coarse histogram and corrects a delay in repeated fine ones. The
 * corrected delay is a channel offset for detectors and SYNC, and the laser's own delay for
 * lasers. The device lists must be built before the session starts, because the session sizes its
 * result tables from them. Problems are collected as warnings while the run goes on where it can,
 * and a failed or aborted search puts the old delay back. Original offsets and a snapshot of the
 * automated devices allow a return to the earlier state.
 */
#include "calibration/OffsetTool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <sstream>
#include <limits>
#include <thread>

#include <QCoreApplication>

#include <pugixml.hpp>

#include "calibration/AutoAlignment.h"
#include "devices/TCSPCInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/SettingsManager.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace vsk {

namespace {

// snprintf into a std::string; only for integers and texts (a number with decimals goes through
// Fixed, which knows no locale).
template <typename... Args>
std::string Format(const char* Fmt, Args... A) {
  // The first call only measures the length; a negative return, which means a format error, gives
  // an empty string.
  const int n = std::snprintf(nullptr, 0, Fmt, A...);
  std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
  // The size counts one more than the text because snprintf writes a terminating zero, which lands
  // on the terminator the string already owns.
  std::snprintf(s.data(), s.size() + 1, Fmt, A...);
  return s;
}

// A number with a fixed count of decimals and a decimal point, whatever the user's locale.
std::string Fixed(double V, int Decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, Decimals);
  // A number too long for the 64 characters makes to_chars report an error, and the text is then 0
  // instead of a cut-off number.
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

// Halves to even, as every rounding of the tool.
double NearestEven(double V) {
  // nearbyint follows the current rounding mode, which is to nearest even by default: 2.5 gives 2
  // and 3.5 gives 4.
  return std::nearbyint(V);
}

// The crossing of `Level` between bin centres `K - 1` (below) and `K` (at or above).
double Crossing(const double* S, int32_t K, double Level, double B) {
  // Bin i has its centre at (i + 0.5) * B. With S[9] = 20, S[10] = 60, Level 40 and B = 5 ps the
  // crossing is (9 + 20/40 + 0.5) * 5 = 50 ps. K must be at least 1, and S[K - 1] must lie below
  // Level, or the division fails.
  return ((K - 1) + (Level - S[K - 1]) / (S[K] - S[K - 1]) + 0.5) * B;
}

// The first bin of the rising edge at or above `Level`, walking down from the peak.
int32_t WalkDown(const double* S, int32_t J, double Level) {
  // A result of 0 means the curve never fell below Level on the way down, so there is no bin
  // before it to interpolate with. Callers must test for this before they call Crossing.
  int32_t k = J;
  while (k > 0 && S[k - 1] >= Level) --k;
  return k;
}

}  // namespace

// ---- pulse analysis --------------------------------------------------------------------------

TPulseInfo FindPulse(const uint32_t* Hist, int32_t BinCount, double BinWidthPs, double OnsetPercent,
                     double MinHeight) {
  // Smooths the histogram, takes its highest bin as the peak and the median as the background,
  // then walks down both flanks to interpolate the onset and the half-height points. The result
  // has three outcomes: Valid, EdgeAtStart when the rising edge is cut off by the first bin, or
  // neither when there is no usable pulse.
  TPulseInfo r;
  const int32_t n = std::min(BinCount, kHistBufferBins);
  const double b = BinWidthPs;
  // Written as !(b > 0) so that a NaN bin width is refused as well. The caller gets the untouched
  // result.
  if (Hist == nullptr || n < 8 || !(b > 0)) return r;
  // Half the smoothing window, about 15 ps to either side. 5 ps bins give 3 and thus a 7-bin
  // average, while 80 ps bins give 0, so coarse histograms are not smoothed.
  const int32_t w = std::max(0, static_cast<int32_t>(NearestEven(15.0 / b)));

  // One buffer per thread: the analysis runs for every histogram of a run and allocates nothing
  // after the first.
  thread_local std::vector<double> smooth, sorted;
  smooth.resize(static_cast<size_t>(n));
  sorted.resize(static_cast<size_t>(n));
  double* s = smooth.data();

  // A running sum of the window; integer counts keep it exact.
  int64_t window = 0;
  // Sums the raw counts, not the smoothed ones.
  int64_t total = 0;
  for (int32_t i = 0; i <= std::min(n - 1, w); ++i) window += Hist[i];
  for (int32_t i = 0; i < n; ++i) {
    total += Hist[i];
    const int32_t lo = std::max(0, i - w);
    const int32_t hi = std::min(n - 1, i + w);
    // At the two ends the window holds fewer bins, and dividing by the real number keeps the curve
    // from sagging there. Bin 0 with w = 3 averages 4 bins.
    s[i] = static_cast<double>(window) / static_cast<double>(hi - lo + 1);
    // Slide to bin i + 1: bin i + 1 + w enters, bin i - w leaves.
    if (i + 1 + w <= n - 1) window += Hist[i + 1 + w];
    // The leaving bin is subtracted only once the window has moved clear of the left end; before
    // that nothing drops out.
    if (i - w >= 0) window -= Hist[i - w];
  }
  r.TotalCounts = static_cast<double>(total);

  int32_t j = 0;
  // The strict comparison keeps the earliest of several equally high bins as the peak.
  for (int32_t i = 1; i < n; ++i)
    if (s[i] > s[j]) j = i;
  r.PeakCounts = s[j];
  r.PeakPs = (j + 0.5) * b;

  // nth_element reorders its input, and the smoothed curve is still needed in bin order for the
  // walks below, so it works on a copy.
  std::copy(s, s + n, sorted.begin());
  std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
  // The median serves as background because a pulse that fills only a small share of the bins
  // hardly moves it, whereas it would raise an average.
  r.Baseline = sorted[static_cast<size_t>(n / 2)];

  const double height = r.PeakCounts - r.Baseline;
  // Peak and baseline are already filled in, so the caller can report how much was missing. Valid
  // and EdgeAtStart both stay unset, which CoarseLocate reads as no pulse.
  if (MinHeight > height) return r;
  // At 0 % the level would equal the background and the walk would end somewhere in the noise; at
  // 100 % it would sit on the peak itself.
  const double p = std::clamp(OnsetPercent, 1.0, 99.0);
  // With a background of 100, a peak of 1100 and 50 % the level is 100 + 0.5 * 1000 = 600 counts.
  const double level = r.Baseline + p / 100.0 * height;
  const int32_t k = WalkDown(s, j, level);
  // The signal is at or above the level from the peak down to the first bin, so the start of the
  // edge is not in the histogram. CoarseLocate takes this as a wrapped pulse and shifts the delay.
  if (k == 0) {
    r.EdgeAtStart = true;
    return r;
  }
  r.OnsetPs = Crossing(s, k, level, b);

  const double half = r.Baseline + 0.5 * height;
  const int32_t kh = WalkDown(s, j, half);
  // This 0 can occur only with an onset above 50 %, when the half height lies below the onset
  // level. The centre of the first bin then stands in for the crossing.
  r.LeftHalfPs = kh == 0 ? 0.5 * b : Crossing(s, kh, half, b);
  int32_t m = j;
  while (m < n - 1 && s[m + 1] >= half) ++m;
  // Interpolates between the last bin at or above half height and the next one below it: with 60
  // and 20 counts around a half height of 40 the crossing lies half a bin after centre m. If the
  // tail runs out of the histogram, the last bin centre is used and the width comes out too small.
  r.RightHalfPs = m == n - 1 ? (m + 0.5) * b : (m + (s[m] - half) / (s[m] - s[m + 1]) + 0.5) * b;
  r.FWHMPs = r.RightHalfPs - r.LeftHalfPs;
  r.Valid = true;
  return r;
}

// Pulses repeat every period, so whole periods can be dropped from a shift. With a period of 25000
// ps, 30000 becomes 5000 and -13000 becomes 12000; the result is never larger than half a period
// either way. A period that is zero, negative or NaN leaves Delta as it is.
double ShortestJump(double Delta, double Period) {
  if (!(Period > 0)) return Delta;
  return Delta - Period * NearestEven(Delta / Period);
}

// An unknown frequency counts as 1 MHz, that is a period of 1000000 ps; 40 MHz gives 25000 ps. The
// test also catches NaN, so the result is never a division by zero.
double PeriodPsFromFrequency(double FrequencyHz) {
  if (!(FrequencyHz > 0)) FrequencyHz = 1e6;
  return 1e12 / FrequencyHz;
}

// Doubles the bin width until 32768 bins reach at least 20000 ps past the target, or until 80 ps
// is reached. The factor 3.2768e16 is 32768 bins times 1e12 ps per second. At 5 ps the range is
// 163840 ps, so a target of 150000 needs 170000 and moves on to 10 ps.
double FineResolutionFor(double TargetPs, double BaseResolutionS) {
  double r = BaseResolutionS > 0 ? BaseResolutionS : 5e-12;
  while (TargetPs + 20000 > r * 3.2768e16 && r < 8e-11) r *= 2;
  return r;
}

// ---- export text -----------------------------------------------------------------------------

std::string LaserDelayText(double DelayNs) {
  return Fixed(DelayNs, 8);
}

// Copies the lines of one device out of the database text and replaces the delay values in them.
// The device is the one of the first laser, and lasers of other devices are left out. Text is
// empty when the function returns false, which happens for empty input, a missing device or a
// device without a closing line.
bool BuildLaserDeviceBlock(const std::vector<std::string>& DbLines,
                           const std::vector<TLaserExportEntry>& Lasers, std::string& Text) {
  Text.clear();
  if (Lasers.empty() || DbLines.empty()) return false;
  const std::string device = Lasers[0].DeviceName;
  // The closing quote belongs to the key, so a device called AB does not match a line for ABC.
  const std::string startKey = "<Device Name=\"" + device + "\"";
  size_t start = 0;
  while (start < DbLines.size() && DbLines[start].find(startKey) == std::string::npos) ++start;
  if (start == DbLines.size()) return false;
  auto trimmed = [](const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
  };
  // The first closing line after the opening one ends the block. It must stand alone on its line,
  // apart from blanks and tabs.
  size_t end = start + 1;
  while (end < DbLines.size() && trimmed(DbLines[end]) != "</Device>") ++end;
  if (end == DbLines.size()) return false;

  std::vector<std::string> block(DbLines.begin() + static_cast<std::ptrdiff_t>(start),
                                 DbLines.begin() + static_cast<std::ptrdiff_t>(end) + 1);
  auto lower = [](std::string s) {
    // tolower is undefined for negative values, and a char above 127 may be negative, hence the
    // detour over unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string deviceLower = lower(device);
  for (const TLaserExportEntry& laser : Lasers) {
    if (lower(laser.DeviceName) != deviceLower || laser.FieldName.empty()) continue;
    const std::string nameKey = "Name=\"" + laser.FieldName + "\"";
    // The fields lie between the device's opening and closing lines; those two stay as they are.
    for (size_t i = 1; i + 1 < block.size(); ++i) {
      std::string& line = block[i];
      if (line.find(nameKey) == std::string::npos) continue;
      // The leading blank keeps MinValue and MaxValue from matching. The key is 8 characters long,
      // so value + 8 is the first character of the number.
      const size_t value = line.find(" Value=\"");
      if (value == std::string::npos) continue;
      const size_t open = value + 8;
      const size_t close = line.find('"', open);
      if (close == std::string::npos) continue;
      // Only the text between the quotes is exchanged; all other attributes and the indentation
      // keep their original form.
      line.replace(open, close - open, laser.DelayText);
    }
  }
  for (const std::string& line : block) Text += line + "\r\n";
  return true;
}

// Writes the device block with the new delays, then a section of pulse data for each laser whose
// search was finished, failed ones included with their note. Without a usable database block the
// offset fields are built by hand, so the delays still reach the file.
std::string LaserOffsetsFileText(const std::vector<std::string>& DbLines,
                                 const std::vector<TLaserExportEntry>& Lasers, int32_t OnsetPercent) {
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\r\n"; };
  std::string block;
  if (BuildLaserDeviceBlock(DbLines, Lasers, block)) {
    text += block;
  } else {
    line("(laser block not found in DVDevice.db - only the offset fields are listed)");
    for (const TLaserExportEntry& laser : Lasers) {
      const std::pair<const char*, std::string> attrs[] = {{"ParamID", "40"},      {"Name", laser.FieldName},
                                                           {"Label", "Offset"},    {"type", "Float"},
                                                           {"ftype", "Function"},  {"Value", laser.DelayText},
                                                           {"MinValue", "-20000"}, {"MaxValue", "20000"},
                                                           {"Unit", "s"},          {"Prefix", "n"},
                                                           {"OoM", "1"},           {"Digits", "3"}};
      std::string field = "<Field";
      for (const auto& [name, value] : attrs) field += std::string(" ") + name + "=\"" + value + "\"";
      line(field + "/>");
    }
  }
  line("");
  line("");
  for (const TLaserExportEntry& laser : Lasers) {
    const TCalibResult& r = laser.Result;
    // Lasers without a finished search have no pulse data to print. Their delay is still in the
    // block above, which the closing line of the text explains.
    if (!r.Done) continue;
    line("IRF characteristics " + laser.Name);
    line("  result: " + (r.Success ? std::string("successful") : "FAILED (" + r.Note + ")"));
    line("  onset (" + std::to_string(OnsetPercent) + " %): " + Fixed(r.OnsetPs, 1) + " ps, residual " +
         Fixed(r.ResidualPs, 1) + " ps");
    line("  FWHM: " + Fixed(r.FWHMPs, 0) + " ps");
    line("  peak: " + Fixed(r.PeakCounts, 0) + " counts/bin");
    line(Format("  measured at %d %% power, %d cps", r.LaserPower, r.CountRate));
    line("");
  }
  line("Lasers that were not measured successfully: current value written.");
  return text;
}

// A file that cannot be opened gives an empty list. BuildLaserDeviceBlock then returns false, and
// the export falls back to the bare field list.
std::vector<std::string> ReadDatabaseLines(const std::string& Path) {
  std::vector<std::string> lines;
  std::istringstream in = RegularFileStream(Path);
  if (!in) return lines;
  std::string s;
  while (std::getline(in, s)) {
    // getline leaves the carriage return of Windows line ends in place. It would stop the closing
    // device line from matching and would be doubled when the export adds its own line end.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    lines.push_back(s);
  }
  return lines;
}

std::string LaserOffsetsFileName(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                                 int32_t Second) {
  // Zero-padded from year down to second, so sorting the names also sorts the files by time.
  return Format("LASER_OFFSETS_%04d-%02d-%02d_%02d-%02d-%02d.txt", Year, Month, Day, Hour, Minute, Second);
}

// ---- the engine ------------------------------------------------------------------------------

TOffsetTool::TOffsetTool(TSystem* System) : FSystem(System) {}

TOffsetTool::~TOffsetTool() = default;

TTCSPCDevice* TOffsetTool::Device() const {
  return ActiveTCSPC();
}

// Rebuilds both lists from the instrument. They hold indexes rather than pointers, and the lookups
// walk the instrument again on each use. StartSession must follow, since the laser results are
// sized from the new list.
void TOffsetTool::BuildDeviceLists() {
  FDets.clear();
  FLasers.clear();
  FGRX23Idx = -1;
  FGRX23FirstChan = -1;
  if (FSystem == nullptr) return;
  int32_t number = 0;
  TMOU* mou = FSystem->GetMOU();
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  TTCSPCDevice* device = Device();
  if (detection != nullptr) {
    for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g) {
      TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
      if (group == nullptr) continue;
      for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a) {
        TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
        // Counted for each assembly, also for an absent one or an array that is not listed below,
        // so the number keeps matching the detector's place in the light path. For a point
        // detector it is the TCSPC channel as well.
        ++number;
        TDetector* detector = assembly != nullptr ? assembly->GetDetector() : nullptr;
        if (auto* array = dynamic_cast<TGRX23Array*>(detector)) {
          TField* first = array->GetFirstTCSPCChan();
          const int32_t chan = first != nullptr ? static_cast<int32_t>(VariantNumber(first->Value())) : 0;
          // The array takes 23 channels in a row, and all of them must exist; channel 0 is kept
          // for SYNC. With 32 channels the first one may be 9 at most, because 9 + 22 = 31. An
          // array that does not fit, or one without a TCSPC device, is not listed.
          if (device != nullptr && chan >= 1 && chan + 22 <= device->NumChannels() - 1) {
            FGRX23Idx = static_cast<int32_t>(FDets.size());
            FGRX23FirstChan = chan;
            FDets.push_back({g, a, number, chan, true});
          }
        } else {
          FDets.push_back({g, a, number, number, false});
        }
      }
    }
  }
  for (int32_t u = 0; u < FSystem->GetLCUCount(); ++u) {
    TLCU* lcu = FSystem->GetLCUByIdx(u);
    if (lcu == nullptr) continue;
    for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a) {
      int32_t wl = 0;
      try {
        TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a);
        TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
        if (head != nullptr) wl = head->Wavelength(wtReal);
      } catch (const std::exception&) {
        // A laser that cannot tell its wavelength stays in the list with 0. Dropping it would only
        // hide it from the user; LaserName then leaves the wavelength out.
        wl = 0;
      }
      FLasers.push_back({u, a, wl});
    }
  }
}

// Index 0 is shown as Laser 1. An index outside the list still gives a name and no warning, so
// messages can use this freely.
std::string TOffsetTool::LaserName(int32_t Laser) const {
  std::string name = "Laser " + std::to_string(Laser + 1);
  if (Laser >= 0 && Laser < static_cast<int32_t>(FLasers.size()) && FLasers[Laser].Wavelength > 0)
    name += " (" + std::to_string(FLasers[Laser].Wavelength) + " nm)";
  return name;
}

std::string TOffsetTool::DetName(int32_t Det) const {
  if (Det < 0 || Det >= static_cast<int32_t>(FDets.size())) return "?";
  const TDetInfo& d = FDets[Det];
  if (d.IsGRX23) return Format("GRX23 (ch %d-%d)", d.Channel, d.Channel + 22);
  return Format("Detector %d (ch %d)", d.Number, d.Channel);
}

// Pixels count from 1: with a first array channel of 5, channel 7 is pixel 3. The array range is
// tested before the point detectors, and a channel that belongs to neither gets a plain number.
std::string TOffsetTool::ChanName(int32_t Channel) const {
  if (Channel == 0) return "SYNC channel";
  if (FGRX23FirstChan >= 0 && Channel >= FGRX23FirstChan && Channel <= FGRX23FirstChan + 22)
    return Format("GRX23 pixel %d (ch %d)", Channel - FGRX23FirstChan + 1, Channel);
  for (size_t i = 0; i < FDets.size(); ++i)
    if (!FDets[i].IsGRX23 && FDets[i].Channel == Channel) return DetName(static_cast<int32_t>(i));
  return "Channel " + std::to_string(Channel);
}

TLaserAssembly* TOffsetTool::LA(int32_t Laser) {
  // An unchecked index would reach a wrong or freed assembly: refuse it and say so.
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) {
    AddWarning(Format("Laser index %d does not exist", Laser));
    return nullptr;
  }
  if (FSystem == nullptr) return nullptr;
  TLCU* lcu = FSystem->GetLCUByIdx(FLasers[Laser].LCU);
  return lcu != nullptr ? lcu->GetLaserAssemblyByIdx(FLasers[Laser].Assembly) : nullptr;
}

int32_t TOffsetTool::FirstPointDetector() const {
  for (size_t i = 0; i < FDets.size(); ++i)
    if (!FDets[i].IsGRX23) return static_cast<int32_t>(i);
  return -1;
}

// Tests the device as it is now and the size of the session's result table, so no channel is valid
// before StartSession has run with a device.
bool TOffsetTool::IsValidChannel(int32_t Channel) const {
  TTCSPCDevice* device = Device();
  return device != nullptr && Channel >= 0 && Channel <= device->NumChannels() - 1 &&
         Channel < static_cast<int32_t>(FChanResults.size());
}

// Joins the warnings, trims the ends and puts a dash before each line. The split works on line
// breaks and not on warnings, so a warning of two lines shows up as two items. Without warnings
// the text is empty, heading included.
std::string TOffsetTool::WarningsText() const {
  if (FWarnings.empty()) return std::string();
  std::string all;
  for (size_t i = 0; i < FWarnings.size(); ++i) all += (i > 0 ? "\r\n" : "") + FWarnings[i];
  const size_t a = all.find_first_not_of(" \r\n\t");
  if (a == std::string::npos) return std::string();
  all = all.substr(a, all.find_last_not_of(" \r\n\t") - a + 1);
  std::string out = "\r\n\r\nWarnings:\r\n- ";
  for (size_t pos = 0;;) {
    const size_t br = all.find("\r\n", pos);
    if (br == std::string::npos) {
      out += all.substr(pos);
      break;
    }
    out += all.substr(pos, br - pos) + "\r\n- ";
    pos = br + 2;
  }
  return out;
}

// Sizes the per-channel tables from the device and the laser results from the laser list, and
// clears them. The captured original offsets are forgotten too, so after a second call
// RestoreChannelOffsets goes back to the values found from then on. Without a device the channel
// tables are empty and ChannelInRange refuses each channel.
void TOffsetTool::StartSession() {
  TTCSPCDevice* device = Device();
  const size_t n = device != nullptr ? static_cast<size_t>(device->NumChannels()) : 0;
  FChanResults.assign(n, TCalibResult{});
  FOrigChanCaptured.assign(n, false);
  FOrigStored.assign(n, 0);
  FStoredBase.assign(n, 0);
  FStoredByTool.assign(n, false);
  FLaserResults.assign(FLasers.size(), TCalibResult{});
  FLastReqOffset = FLastSetOffset = 0;
}

bool TOffsetTool::ChannelInRange(int32_t Channel) const {
  return Channel >= 0 && Channel < static_cast<int32_t>(FOrigChanCaptured.size());
}

// ---- device control --------------------------------------------------------------------------

TLCU* TOffsetTool::LCUOf(int32_t Laser) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) {
    AddWarning(Format("Laser index %d does not exist", Laser));
    return nullptr;
  }
  return FSystem != nullptr ? FSystem->GetLCUByIdx(FLasers[Laser].LCU) : nullptr;
}

TDetector* TOffsetTool::DetectorOf(int32_t Det) {
  if (Det < 0 || Det >= static_cast<int32_t>(FDets.size())) {
    AddWarning(Format("Detector index %d does not exist", Det));
    return nullptr;
  }
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  TDetectorGroup* group = detection != nullptr ? detection->GetDetectorGroupByIdx(FDets[Det].Group) : nullptr;
  TDetectorAssembly* assembly =
      group != nullptr ? group->GetDetectorAssemblyByIdx(FDets[Det].Assembly) : nullptr;
  return assembly != nullptr ? assembly->GetDetector() : nullptr;
}

// Nearly all device moves go through here. A refused value or a standard exception becomes a
// warning and the caller carries on, so callers cannot tell from the return that a move failed. A
// null field is passed over silently, as an instrument need not have each device.
void TOffsetTool::SetFieldWait(TField* Field, double Value, const std::string& What) {
  if (Field == nullptr) return;
  try {
    // The field converts the number to its own type (a Boolean field takes 0 and 1).
    if (!Field->SetValueAndWait(TVariant(Value), 60000)) AddWarning("Could not set " + What);
  } catch (const std::exception& e) {
    AddWarning("Could not set " + What + ": " + e.what());
  }
}

void TOffsetTool::LaserOn(int32_t Laser) {
  // An unchecked index would switch some other laser on: LA and LCUOf refuse it with a warning.
  TLaserAssembly* assembly = LA(Laser);
  if (assembly == nullptr) return;
  const std::string name = LaserName(Laser);
  TLaserHead* head = assembly->GetLaserHead();
  if (head != nullptr) {
    // Continuous mode is switched off before the output goes on, because the search needs pulses.
    // The shutters open last, when the head is already set up.
    SetFieldWait(head->GetLaserCW(), 0, name + " CW mode");
    SetFieldWait(head->GetLaserEnabled(), 1, name + " output");
  }
  if (TLCU* lcu = LCUOf(Laser))
    if (TShutter* shutter = lcu->GetShutter()) SetFieldWait(shutter->GetEnabled(), 1, "LCU shutter");
  if (TShutter* shutter = assembly->GetShutter()) SetFieldWait(shutter->GetEnabled(), 1, name + " shutter");
}

void TOffsetTool::LaserOff(int32_t Laser) {
  // Checked here without a warning: this also runs as clean-up, where LA would add one for the bad
  // index.
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return;
  TLaserAssembly* assembly = LA(Laser);
  if (assembly == nullptr) return;
  const std::string name = LaserName(Laser);
  if (TLaserHead* head = assembly->GetLaserHead()) SetFieldWait(head->GetLaserEnabled(), 0, name + " output");
  if (TShutter* shutter = assembly->GetShutter()) SetFieldWait(shutter->GetEnabled(), 0, name + " shutter");
  // The LCU shutter belongs to the coupling unit, so closing it also cuts off the other lasers on
  // the same unit.
  if (TLCU* lcu = LCUOf(Laser))
    if (TShutter* shutter = lcu->GetShutter()) SetFieldWait(shutter->GetEnabled(), 0, "LCU shutter");
}

void TOffsetTool::SetLaserIntensity(int32_t Laser, double Percent) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return;
  TLaserAssembly* assembly = LA(Laser);
  TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
  if (head != nullptr) SetFieldWait(head->GetLaserIntensity(), Percent, LaserName(Laser) + " power");
}

// A negative position leaves that attenuator where it is, so one of the two can be moved alone.
// The main attenuator belongs to the coupling unit and acts on its other lasers too.
void TOffsetTool::SetAttenuators(int32_t Laser, int32_t LaserAttenuator, int32_t LCUAttenuator) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return;
  TLaserAssembly* assembly = LA(Laser);
  if (LaserAttenuator >= 0 && assembly != nullptr)
    if (TAttenuator* attenuator = assembly->GetAttenuator())
      SetFieldWait(attenuator->GetPosition(), LaserAttenuator, LaserName(Laser) + " attenuator");
  if (LCUAttenuator >= 0)
    if (TLCU* lcu = LCUOf(Laser))
      if (TMainAttenuator* main = lcu->GetMainAttenuator())
        SetFieldWait(main->GetPosition(), LCUAttenuator, "LCU main attenuator");
}

// Takes the device's reading without waiting, and gives 0 for an unknown channel or a failed read.
// ReadCountRate is the one to use after a move.
int32_t TOffsetTool::ChannelCountRate(int32_t Channel) {
  TTCSPCDevice* device = Device();
  if (device == nullptr || !ChannelInRange(Channel)) return 0;
  int32_t rate = 0;
  return device->GetCountRate(Channel, rate) ? rate : 0;
}

void TOffsetTool::SetLaserRepetitionRate(double Hz) {
  TLaserDriver* driver = FSystem != nullptr ? FSystem->GetLaserDriver() : nullptr;
  TVUXD* vuxd = driver != nullptr ? driver->GetVUXD() : nullptr;
  if (vuxd != nullptr) SetFieldWait(vuxd->GetLaserFrequency(), Hz, "laser repetition rate");
}

void TOffsetTool::SetPinholeUm(double Um) {
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TPinhole* pinhole = confocal != nullptr ? confocal->GetPinhole() : nullptr;
  if (pinhole == nullptr) return;
  // The pinhole is moved by a call of its own and not through a field, so SetFieldWait cannot
  // catch its exceptions.
  try {
    pinhole->PositionSetValueInMu(Um, 0);
  } catch (const std::exception& e) {
    AddWarning(std::string("Could not set pinhole: ") + e.what());
  }
}

// -1 means that the position is unknown. SetAttenuators ignores negative positions, so a value
// read here can be handed back to it unchanged.
int32_t TOffsetTool::LaserAttenuatorPosition(int32_t Laser) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return -1;
  TLaserAssembly* assembly = LA(Laser);
  TAttenuator* attenuator = assembly != nullptr ? assembly->GetAttenuator() : nullptr;
  TField* field = attenuator != nullptr ? attenuator->GetPosition() : nullptr;
  return field != nullptr ? static_cast<int32_t>(std::lround(VariantNumber(field->Value()))) : -1;
}

int32_t TOffsetTool::MainAttenuatorPosition(int32_t Laser) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return -1;
  TLCU* lcu = LCUOf(Laser);
  TMainAttenuator* main = lcu != nullptr ? lcu->GetMainAttenuator() : nullptr;
  TField* field = main != nullptr ? main->GetPosition() : nullptr;
  return field != nullptr ? static_cast<int32_t>(std::lround(VariantNumber(field->Value()))) : -1;
}

int32_t TOffsetTool::LaserIntensity(int32_t Laser) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return -1;
  TLaserAssembly* assembly = LA(Laser);
  TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
  TField* field = head != nullptr ? head->GetLaserIntensity() : nullptr;
  return field != nullptr ? static_cast<int32_t>(std::lround(VariantNumber(field->Value()))) : -1;
}

void TOffsetTool::PutLEDOutOfPath() {
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TPinholeLED* led = confocal != nullptr ? confocal->GetPinholeLED() : nullptr;
  if (led != nullptr) SetFieldWait(led->GetInPath(), 0, "pinhole LED");
}

// Reads the power stored for the laser's wavelength, limited to 0 to 100. Without a store, an
// entry or a valid index it is full power, and an exception while reading gives the same.
int32_t TOffsetTool::ShortestPulsePower(int32_t Laser) {
  try {
    TSettingsManager* store = HardwareSettings();
    if (store == nullptr || Laser < 0 || Laser >= static_cast<int32_t>(FLasers.size())) return 100;
    const uint64_t handle = store->GetSettingsHandle("Laser", std::to_string(FLasers[Laser].Wavelength));
    if (handle == kNoSetting) return 100;
    return static_cast<int32_t>(std::clamp<int64_t>(store->GetInteger(handle, 100), 0, 100));
  } catch (const std::exception&) {
    return 100;
  }
}

// Waits 300 ms for the signal to settle, reads, waits another 150 ms and reads again, then takes
// the larger value, so one low reading does not push the attenuators further open. Each call costs
// at least 450 ms unless an abort cuts the waits short.
int32_t TOffsetTool::ReadCountRate(int32_t Channel) {
  TTCSPCDevice* device = Device();
  // The rates as the unit counts them after the move, not the device's last reading.
  const auto readNow = [device, Channel] {
    std::vector<int32_t> rates;
    if (device != nullptr) device->GetCountRatesNow(rates);
    return Channel >= 0 && Channel < static_cast<int32_t>(rates.size()) ? rates[Channel] : 0;
  };
  WaitMs(300);
  const int32_t first = readNow();
  WaitMs(150);
  const int32_t second = readNow();
  return std::max(first, second);
}

// Starts with both attenuators at 0 and opens first the laser's own, then the LCU's, until the
// channel reaches the target rate. If the first one does not suffice it stays at 100 while the
// second is opened. Failing to reach the target only marks the result and adds a warning, and
// MeasurePair measures all the same.
bool TOffsetTool::AdjustSignalLevel(int32_t Laser, int32_t Channel, TCalibResult& Result) {
  const int32_t target = FTargetCountRate;
  const int32_t power = ShortestPulsePower(Laser);
  const std::string laserName = LaserName(Laser);
  const std::string channelName = ChanName(Channel);
  if (OnGuide)
    OnGuide(
        Format(
            "Step 2 of 4 - signal level\r\n\r\nAttenuators and shutters are closed, %s is set to its "
            "shortest-pulse power (%d %%) and the shutters are opened. Then the laser attenuator and the LCU "
            "attenuator are opened step by step until %s reaches %d cps.",
            laserName.c_str(), power, channelName.c_str(), target),
        false);
  LaserOff(Laser);
  SetAttenuators(Laser, 0, 0);
  SetLaserIntensity(Laser, power);
  LaserOn(Laser);
  int32_t rate = ReadCountRate(Channel);
  bool reached = rate >= target;

  auto ramp = [&](TField* Field, const std::string& Name) {
    int32_t lo = 0, pos = 0;
    while (pos < 100 && !FAbortRequested) {
      // Keeps the last position that was too low, as the lower bound for the halving below.
      lo = pos;
      pos = std::min(pos + 5, 100);
      SetFieldWait(Field, pos, Name);
      rate = ReadCountRate(Channel);
      if (OnStatus) OnStatus(Format("%s at %d: %d cps (target %d cps)", Name.c_str(), pos, rate, target));
      if (rate >= target) break;
    }
    if (rate < target) return false;
    // Halves the gap until the lowest sufficient position is found. If 30 is too low and 35
    // enough, 32 is tried and found too low, then 33 and found enough, and the search ends at 33.
    // A gap of 5 takes at most three tries.
    while (pos - lo > 1) {
      const int32_t mid = (lo + pos) / 2;
      SetFieldWait(Field, mid, Name);
      if (ReadCountRate(Channel) < target)
        lo = mid;
      else
        pos = mid;
    }
    // The last try may have been a position that was too low, so the chosen one is set again and
    // its rate is read for the result.
    SetFieldWait(Field, pos, Name);
    rate = ReadCountRate(Channel);
    return true;
  };
  // No lookup when the rate was already reached with both attenuators at 0; the null pointer then
  // skips both ramps.
  TLaserAssembly* assembly = reached ? nullptr : LA(Laser);
  if (!reached && !FAbortRequested && assembly != nullptr)
    if (TAttenuator* attenuator = assembly->GetAttenuator())
      reached = ramp(attenuator->GetPosition(), "Laser attenuator");
  if (!reached && !FAbortRequested && assembly != nullptr)
    if (TLCU* lcu = LCUOf(Laser))
      if (TMainAttenuator* main = lcu->GetMainAttenuator())
        reached = ramp(main->GetPosition(), "LCU attenuator");
  Result.CountRate = rate;
  Result.LaserPower = power;
  // After an abort the low rate says nothing about the signal, so neither the mark nor the warning
  // is given.
  if (!reached && !FAbortRequested) {
    Result.LowSignal = true;
    AddWarning(
        Format("%s: target count rate not reached (%d cps at shortest-pulse power %d %% and open "
               "attenuators) - measured anyway",
               channelName.c_str(), rate, power));
  }
  return reached;
}

// ---- filters and light path -----------------------------------------------------------------

int32_t TOffsetTool::FindPosition(const std::string& DeviceName, const std::string& FieldName, bool Last,
                                  const std::function<bool(const TFilterParam&)>& Fits) {
  TFilterList* catalogue = FilterList();
  TDeviceFilterList filters;
  if (catalogue == nullptr || !catalogue->DeviceFilterList(DeviceName, FieldName, filters)) return -1;
  // The list holds the positions from the name field's first index on: its place plus that
  // index is the value the position field takes.
  const int32_t first = filters.FieldDesc != nullptr ? static_cast<int32_t>(filters.FieldDesc->MinIndex) : 0;
  int32_t found = -1;
  for (size_t i = 0; i < filters.FilterList.size(); ++i) {
    const TBaseFilter* filter = filters.FilterList[i];
    if (filter == nullptr || filter->Params.empty() || !Fits(*filter->Params.front())) continue;
    // With a first index of 1, the third filter of the list (i = 2) gives position 3.
    found = first + static_cast<int32_t>(i);
    if (!Last) break;
  }
  return found;
}

int32_t TOffsetTool::FindFilterIndex(const std::string& DeviceName, const std::string& FieldName, double OD) {
  return FindPosition(DeviceName, FieldName, false, [OD](const TFilterParam& Param) {
    const auto* od = dynamic_cast<const TODParam*>(&Param);
    // Both densities are rounded before they are compared, so a filter of 0.3 counts as 0. A
    // parameter of another kind than an optical density never fits.
    return od != nullptr && NearestEven(od->ODValue) == NearestEven(OD);
  });
}

int32_t TOffsetTool::FindSplitterIndex(const std::string& DeviceName, const std::string& FieldName,
                                       double Reflect) {
  return FindPosition(DeviceName, FieldName, true, [Reflect](const TFilterParam& Param) {
    const auto* reflector = dynamic_cast<const TReflectorParam*>(&Param);
    // Compared without tolerance: only reflectors that store exactly the asked value, 0 or 1 in
    // the calls below, are accepted.
    return reflector != nullptr && static_cast<double>(reflector->Reflected) == Reflect;
  });
}

// Finds the position by filter property instead of a fixed number, so it follows however the wheel
// is equipped. When nothing fits, the device stays where it is and a warning is added.
void TOffsetTool::MoveFilter(const std::string& DeviceName, TField* Field, bool Splitter, double Value) {
  if (Field == nullptr) return;
  const std::string field = Field->FieldName();
  const int32_t position =
      Splitter ? FindSplitterIndex(DeviceName, field, Value) : FindFilterIndex(DeviceName, field, Value);
  if (position < 0) {
    AddWarning(DeviceName + ": no suitable position found");
    return;
  }
  SetFieldWait(Field, position, DeviceName);
}

void TOffsetTool::SetDetectionPath(int32_t Number) {
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  if (detection == nullptr) return;
  auto move = [this](TPositionDevice* Device, bool Splitter, double Value) {
    if (Device != nullptr) MoveFilter(Device->GetDBDeviceName(), Device->GetPosition(), Splitter, Value);
  };
  // Every emission filter open (its first empty position), so that whichever detector is
  // measured sees the laser's own wavelength.
  for (int32_t g = 0; g < detection->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
    if (group == nullptr) continue;
    for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a)
      if (TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a))
        move(assembly->GetFilter(), false, 0);
  }
  move(detection->GetFilterWheelEmission(), false, 0);
  // The splitters form a tree with detectors 1 to 4 against 5 and 6, then 1 and 2 against 3 and 4,
  // then the pair within a group. Number 4 gives 0 and 1, then group index (4 - 1) / 2 = 1 with
  // its dichroic at 0. For 5 and 6 the second splitter is set to 1 as well.
  move(detection->GetBeamsplitter1234_56(), true, Number > 4 ? 1 : 0);
  move(detection->GetBeamsplitter12_34(), true, Number > 2 ? 1 : 0);
  // Group dichroics are set only for numbers 1 to 6; for others the three emission and splitter
  // steps above are all that moves.
  if (Number >= 1 && Number <= 6)
    if (TDetectorGroup* group = detection->GetDetectorGroupByIdx((Number - 1) / 2))
      move(group->GetDichroic(), true, Number % 2 == 1 ? 1 : 0);
}

// A null or unsuitable alignment object gives an error text instead of a run. The laser wrapper
// lives on this stack frame, so it exists only until the alignment call returns.
bool TOffsetTool::RunSetpointAlignment(TLaserAssembly* Assembly, std::string& Error) {
  auto* alignment = FSystem != nullptr ? dynamic_cast<TAutoAlignment*>(FSystem->AutoAlignment()) : nullptr;
  if (alignment == nullptr) {
    Error = "no autoalignment available";
    return false;
  }
  TLaserWithAux laser(Assembly);
  return alignment->SetpointAlignmentNoGui(Error, &laser);
}

// Turns the main dichroic to the first position whose filter reflects the laser, then runs the
// autoalignment. False means no position was found or the alignment failed; each case leaves a
// warning. SetupLightPath does not look at the result, so the measurement goes on either way.
bool TOffsetTool::SetMainDichroid(int32_t Laser) {
  TLaserAssembly* assembly = LA(Laser);
  if (assembly == nullptr) return false;
  TLaserHead* head = assembly->GetLaserHead();
  const int32_t wl = head != nullptr ? head->Wavelength(wtReal) : 0;
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TMajorDichroic* dichroic = confocal != nullptr ? confocal->GetMajorDichroic() : nullptr;
  TPosition* position = dichroic != nullptr ? dichroic->GetPosition() : nullptr;
  if (position == nullptr) {
    AddWarning("No main dichroic found");
    return false;
  }
  std::string namesField = "PositionNames";
  if (TField* names = dichroic->GetArrayField(position)) namesField = names->FieldName();
  TFilterList* catalogue = FilterList();
  const int32_t lo = static_cast<int32_t>(NearestEven(position->MinValue()));
  const int32_t hi = static_cast<int32_t>(NearestEven(position->MaxValue()));
  int32_t chosen = -1;
  for (int32_t i = lo; i <= hi && chosen < 0 && catalogue != nullptr; ++i) {
    std::string name;
    // A position whose name cannot be read is passed over and the search continues with the next
    // one.
    if (DVDC_GetValueAsString(dichroic->GetDBDeviceName(), namesField, i, name) != 0) continue;
    const TBaseFilter* filter = catalogue->GetFilterByName(name, ftUnknown);
    // The wavelength is held in whole nanometres and the filter is asked in metres, hence the
    // factor 1e-9.
    if (filter != nullptr && filter->IsWLReflected(static_cast<float>(wl * 1e-9), pNone)) chosen = i;
  }
  if (chosen < 0) {
    AddWarning(Format("No main dichroic position reflects %d nm", wl));
    return false;
  }
  SetFieldWait(position, chosen, "main dichroic");
  // A fake dichroic needs no alignment, so the step counts as done.
  if (dichroic->IsFake()) return true;
  const std::string name = LaserName(Laser);
  if (OnStatus) OnStatus("Autoalignment for " + name + " is running ...");
  std::string error;
  bool aligned = false;
  try {
    aligned = RunSetpointAlignment(assembly, error);
  } catch (const std::exception& e) {
    aligned = false;
    error = e.what();
  }
  if (!aligned) AddWarning("Autoalignment for " + name + " failed: " + error);
  return aligned;
}

// Brings filters, splitters, detector and, on request, the main dichroic into place for one
// detector and laser. The laser is switched off first, because the emission filters are opened on
// the way and the detector is switched on. After an abort it returns early with the path only
// partly set, so callers must test for the abort again.
void TOffsetTool::SetupLightPath(int32_t Det, int32_t Laser, bool WithAlignment) {
  const std::string detName = DetName(Det);
  if (OnStatus) OnStatus("Setting the light path to " + detName + " ...");
  const bool valid = Det >= 0 && Det < static_cast<int32_t>(FDets.size());
  LaserOff(Laser);
  // For the array the attenuators are left alone here; AdjustSignalLevel sets them to 0 before the
  // laser goes on again.
  if (!valid || !FDets[Det].IsGRX23) SetAttenuators(Laser, 0, 0);
  if (Aborted()) return;
  TDetector* detector = DetectorOf(Det);
  if (valid) SetDetectionPath(FDets[Det].Number);
  if (Aborted()) return;
  if (detector != nullptr) {
    try {
      detector->SetGlobalState(true, 0);
    } catch (const std::exception& e) {
      AddWarning("Could not switch on " + detName + ": " + e.what());
    }
  }
  if (WithAlignment) {
    SetMainDichroid(Laser);
    if (Aborted()) return;
  }
  // Done after the alignment, so the LED is out of the path when the measurement starts, whatever
  // ran before.
  PutLEDOutOfPath();
  WaitMs(500);
}

// ---- the calibration of one pair -------------------------------------------------------------

int32_t TOffsetTool::ChannelOfDetector(int32_t Det) {
  if (Det < 0 || Det >= static_cast<int32_t>(FDets.size())) {
    AddWarning(Format("Detector index %d does not exist", Det));
    return -1;
  }
  const int32_t channel = FDets[Det].Channel;
  if (!IsValidChannel(channel)) {
    AddWarning(DetName(Det) + ": TCSPC channel does not exist");
    return -1;
  }
  return channel;
}

// Common frame of all calibrations: signal level, search, laser off, result stored. The work is
// done on a local result that is copied to Target once at the end, so a repeated measurement fully
// replaces the earlier one. If an abort comes before the search, Done is not set by it and the
// export skips the pulse data.
void TOffsetTool::MeasurePair(int32_t Laser, int32_t Channel, TCalibResult& Target,
                              const std::function<void(TCalibResult&)>& Search) {
  // The laser goes off and the result is kept also when the search raises.
  TCalibResult result;
  try {
    AdjustSignalLevel(Laser, Channel, result);
    if (!Aborted()) Search(result);
  } catch (...) {
    LaserOff(Laser);
    Target = result;
    throw;
  }
  LaserOff(Laser);
  Target = result;
}

// Corrects the offset of the detector's own channel. The sign is +1, because a larger offset of
// the measured channel moves its onset later.
void TOffsetTool::CalibrateDetector(int32_t Det, int32_t Laser, bool WithAlignment) {
  const int32_t channel = ChannelOfDetector(Det);
  if (channel < 0) return;
  if (OnGuide)
    OnGuide(
        Format("Step 1 of 4 - light path\r\n\r\nFilters, beamsplitters and main dichroic are set for %s -> "
               "%s%s. Please wait.",
               LaserName(Laser).c_str(), DetName(Det).c_str(),
               WithAlignment ? ", the autoalignment runs (up to about one minute)" : ""),
        false);
  SetupLightPath(Det, Laser, WithAlignment);
  if (Aborted()) return;
  MeasurePair(Laser, channel, FChanResults[channel],
              [&](TCalibResult& Result) { SearchChannelOffset(channel, channel, +1, Result); });
  if (OnShowChannelResult) OnShowChannelResult(channel);
}

// The SYNC channel gives no pulse histogram of its own here, so the first point detector is
// measured and the offset of channel 0 is corrected. Times count from SYNC, so a larger SYNC
// offset moves the onset earlier, hence the sign -1. The result goes into slot 0.
void TOffsetTool::CalibrateSync(int32_t Laser) {
  const int32_t det = FirstPointDetector();
  if (det < 0) {
    AddWarning("No point detector for the SYNC channel");
    return;
  }
  const int32_t channel = ChannelOfDetector(det);
  if (channel < 0 || !IsValidChannel(0)) return;
  if (OnGuide)
    OnGuide(Format("Step 1 of 4 - light path\r\n\r\nThe SYNC channel is measured with %s on %s. Filters, "
                   "beamsplitters and main dichroic are set, the autoalignment runs. Please wait.",
                   LaserName(Laser).c_str(), DetName(det).c_str()),
            false);
  SetupLightPath(det, Laser, true);
  if (Aborted()) return;
  MeasurePair(Laser, channel, FChanResults[0],
              [&](TCalibResult& Result) { SearchChannelOffset(0, channel, -1, Result); });
  if (OnShowChannelResult) OnShowChannelResult(0);
}

// Corrects the delay of the laser and leaves the channel offset untouched, so the detector's
// offset is the reference the lasers are set against. The laser index is checked against the
// results, which exist only after StartSession.
void TOffsetTool::CalibrateLaser(int32_t Laser, int32_t Det, bool WithAlignment) {
  if (Laser < 0 || Laser >= static_cast<int32_t>(FLaserResults.size())) {
    AddWarning(Format("Laser index %d does not exist", Laser));
    return;
  }
  const int32_t channel = ChannelOfDetector(Det);
  if (channel < 0) return;
  if (OnGuide)
    OnGuide(
        Format("Step 1 of 4 - light path\r\n\r\nFilters, beamsplitters and main dichroic are set for %s -> "
               "%s, the autoalignment runs. Please wait.",
               LaserName(Laser).c_str(), DetName(Det).c_str()),
        false);
  SetupLightPath(Det, Laser, WithAlignment);
  if (Aborted()) return;
  MeasurePair(Laser, channel, FLaserResults[Laser],
              [&](TCalibResult& Result) { SearchLaserOffset(Laser, channel, Result); });
  if (OnShowLaserResult) OnShowLaserResult(Laser);
}

void TOffsetTool::TakeSnapshotIfNeeded() {
  // One snapshot serves until it is restored. A second one, taken after a measurement, would hold
  // the changed state instead of the original.
  if (FSnapshotTaken) return;
  TDVAI* instrument = FInstrument != nullptr ? FInstrument : DVAI();
  if (instrument == nullptr) return;
  if (OnStatus) OnStatus("Saving the current state of all automated devices ...");
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node decl = doc->append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  pugi::xml_node root = doc->append_child("OffsetToolSnapshot");
  instrument->SaveAutomationValues(root);
  // Kept only after the save has run through: if it throws, no snapshot counts as taken and the
  // next call tries again.
  FSnapshotDoc = std::move(doc);
  FSnapshotTaken = true;
}

// Puts the saved device state back and then sets the successfully found laser delays once more.
// With no snapshot there is nothing to do and it returns true. A missing instrument or an
// exception gives false, with the reason in Msg.
bool TOffsetTool::RestoreSnapshot(std::string& Msg) {
  Msg.clear();
  if (!FSnapshotTaken) return true;
  if (OnStatus) OnStatus("Restoring the system state from before the first measurement ...");
  TDVAI* instrument = FInstrument != nullptr ? FInstrument : DVAI();
  bool ok = false;
  try {
    ok = instrument != nullptr &&
         instrument->LoadAutomationValues(FSnapshotDoc->child("OffsetToolSnapshot"), Msg, false);
  } catch (const std::exception& e) {
    ok = false;
    Msg = e.what();
  }
  // The snapshot has just put the old delays back.
  for (int32_t l = 0; l < static_cast<int32_t>(FLaserResults.size()); ++l) {
    // Only successful searches have a new delay worth keeping; for the others the restored one is
    // right.
    if (!FLaserResults[l].Done || !FLaserResults[l].Success) continue;
    try {
      SetLaserOffset(l, FLaserResults[l].NewOffset);
    } catch (const std::exception& e) {
      Msg += "\r\n" + LaserName(l) + ": could not set the found delay again: " + e.what();
    }
  }
  if (OnStatus) OnStatus("");
  // The snapshot is dropped also after a failed restore, so it cannot be tried a second time, and
  // the next TakeSnapshotIfNeeded records the state of that moment.
  FSnapshotTaken = false;
  FSnapshotDoc.reset();
  if (!ok) Msg = "The system state could not be restored completely:\r\n" + Msg;
  return ok;
}

// ---- channel offsets -------------------------------------------------------------------------

int32_t TOffsetTool::ChanOffset(int32_t Channel) const {
  TTCSPCDevice* device = Device();
  TTCSPCChannel* chan = device != nullptr ? device->Channel(Channel) : nullptr;
  return chan != nullptr ? static_cast<int32_t>(chan->GetValue(paChanOffset)) : 0;
}

// Changes the offset the device works with now. The value in the hardware settings stays as it
// was, and WriteStoredBase is responsible for that one.
void TOffsetTool::SetLive(int32_t Channel, int32_t Value) {
  TTCSPCDevice* device = Device();
  TTCSPCChannel* chan = device != nullptr ? device->Channel(Channel) : nullptr;
  if (chan == nullptr) {
    AddWarning(ChanName(Channel) + ": TCSPC channel does not exist");
    return;
  }
  chan->SetValue(paChanOffset, Value);
}

// Adds Delta to the live offset and reads back what the unit really took. True means the two
// differ by at most 10 ps, which allows for rounding by the unit. If 110000 is asked for and
// 100000 is read back, the result is false. Both values are kept for OffsetLimitNote.
bool TOffsetTool::ShiftChanOffset(int32_t Channel, int32_t Delta) {
  const int32_t current = ChanOffset(Channel);
  FLastReqOffset = current + Delta;
  // Preset with the old value, so that the note still shows a true offset when the call below
  // fails.
  FLastSetOffset = current;
  TTCSPCDevice* device = Device();
  TTCSPCChannel* chan = device != nullptr ? device->Channel(Channel) : nullptr;
  if (chan == nullptr) {
    AddWarning(Format("%s: offset %d ps not accepted: %s", ChanName(Channel).c_str(), FLastReqOffset,
                      "no such TCSPC channel"));
    return false;
  }
  try {
    // What the unit made of the offset: set and read back on the unit's thread.
    int64_t set = FLastSetOffset;
    device->RunOnUnit("Set the channel offset", [&] {
      chan->SetValue(paChanOffset, FLastReqOffset);
      set = chan->GetValue(paChanOffset);
      return true;
    });
    FLastSetOffset = static_cast<int32_t>(set);
  } catch (const std::exception& e) {
    AddWarning(
        Format("%s: offset %d ps not accepted: %s", ChanName(Channel).c_str(), FLastReqOffset, e.what()));
    return false;
  }
  return std::abs(FLastSetOffset - FLastReqOffset) <= 10;
}

// Describes the latest ShiftChanOffset call, so it must be fetched before another shift overwrites
// the two values.
std::string TOffsetTool::OffsetLimitNote() const {
  return Format(
      "channel offset %d ps needed, the TCSPC sets only %d ps (outside its offset range). Calibrate the SYNC "
      "channel first or choose a later target time",
      FLastReqOffset, FLastSetOffset);
}

void TOffsetTool::CaptureOrigOffset(int32_t Channel) {
  // Only the first call per channel in a session records anything. A second calibration would
  // otherwise replace the original by a value the tool itself has stored.
  if (!ChannelInRange(Channel) || FOrigChanCaptured[Channel]) return;
  FOrigStored[Channel] = StoredBase(Channel);
  FOrigChanCaptured[Channel] = true;
}

// False means that there is no such field, and On is then left untouched; the state itself is
// returned through On.
bool TOffsetTool::ReadExternSync(bool& On) {
  TLaserDriver* driver = FSystem != nullptr ? FSystem->GetLaserDriver() : nullptr;
  TVUXD* vuxd = driver != nullptr ? driver->GetVUXD() : nullptr;
  TField* field = vuxd != nullptr ? vuxd->GetExternSync() : nullptr;
  if (field == nullptr) return false;
  On = VariantNumber(field->Value()) != 0;
  return true;
}

bool TOffsetTool::ReadSlipMirrorPosition(int32_t& Position) {
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TSlipMirrorFB* slip = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  TField* position = slip != nullptr ? slip->GetPosition() : nullptr;
  if (position == nullptr) return false;
  Position = static_cast<int32_t>(VariantNumber(position->Value()));
  return true;
}

// A missing field or an exception counts as internal sync, so the normal offset setting is used.
bool TOffsetTool::SyncExtSync() {
  try {
    bool on = false;
    return ReadExternSync(on) && on;
  } catch (const std::exception&) {
    return false;
  }
}

// Extra SYNC offset in ps that applies while the slip mirror is at position 0; at other positions,
// or when it cannot be read, it is 0. If the setting is missing the value is 4000.
int32_t TOffsetTool::SyncTovaselDiff() {
  try {
    int32_t position = 1;
    if (!ReadSlipMirrorPosition(position) || position != 0) return 0;
    TSettingsManager* store = HardwareSettings();
    return store != nullptr ? static_cast<int32_t>(store->GetInteger(TCSPCSettings().TovaselOffset, 4000))
                            : 4000;
  } catch (const std::exception&) {
    return 0;
  }
}

// The SYNC channel has a separate setting while external sync is on; all other cases use the array
// of channel offsets. WriteStoredBase chooses by the same test, and the two must stay alike or a
// value would be read from one place and written to the other.
int32_t TOffsetTool::StoredBase(int32_t Channel) {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return 0;
  if (Channel == 0 && SyncExtSync())
    return static_cast<int32_t>(store->GetInteger(TCSPCSettings().ExtSyncOffset, 0));
  auto* array = dynamic_cast<TIntArraySetting*>(store->GetSettingsObject(TCSPCSettings().Offset));
  return array != nullptr ? static_cast<int32_t>(array->GetValues(Channel)) : 0;
}

void TOffsetTool::WriteStoredBase(int32_t Channel, int32_t Value) {
  TSettingsManager* store = HardwareSettings();
  bool ok = false;
  std::string reason = "the hardware settings are not available";
  if (store != nullptr) {
    if (Channel == 0 && SyncExtSync()) {
      ok = store->SetInteger(TCSPCSettings().ExtSyncOffset, Value);
    } else if (auto* array =
                   dynamic_cast<TIntArraySetting*>(store->GetSettingsObject(TCSPCSettings().Offset))) {
      ok = Channel >= 0;
      if (ok) array->SetValues(Channel, Value);
    }
    if (!ok) reason = "the setting is not registered";
  }
  // Nothing is marked as stored on failure, so VerifyChannelOffsets goes on expecting the value
  // that was stored last.
  if (!ok) {
    AddWarning(Format("%s: offset could not be stored: %s", ChanName(Channel).c_str(), reason.c_str()));
    return;
  }
  if (ChannelInRange(Channel)) {
    FStoredBase[Channel] = Value;
    FStoredByTool[Channel] = true;
  }
}

// The stored SYNC offset leaves out the slip mirror part, which is added for the device: a base of
// 1500 with a part of 4000 gives 5500 live. PersistChanOffset does the reverse, 5500 - 4000 =
// 1500, and must stay its exact inverse.
int32_t TOffsetTool::LiveFromBase(int32_t Channel, int32_t Base) {
  return Channel == 0 ? Base + SyncTovaselDiff() : Base;
}

void TOffsetTool::PersistChanOffset(int32_t Channel, int32_t Live) {
  SetLive(Channel, Live);
  WriteStoredBase(Channel, Channel == 0 ? Live - SyncTovaselDiff() : Live);
}

// Compares stored and live offsets of each channel touched in this session with what they should
// be, and sets them right where they differ. The text stays empty when no channel was touched or
// when device or settings are missing.
TOffsetTool::TVerifyReport TOffsetTool::VerifyChannelOffsets() {
  TVerifyReport report;
  if (Device() == nullptr || HardwareSettings() == nullptr) return report;
  std::string lines;
  for (int32_t c = 0; c < static_cast<int32_t>(FOrigChanCaptured.size()); ++c) {
    if (!FOrigChanCaptured[c]) continue;
    ++report.Checked;
    // The last value the tool stored, or the original one if it never stored any, as after a
    // failed search.
    const int32_t expectedBase = FStoredByTool[c] ? FStoredBase[c] : FOrigStored[c];
    const int32_t expectedLive = LiveFromBase(c, expectedBase);
    const int32_t stored = StoredBase(c);
    const int32_t live = ChanOffset(c);
    if (stored == expectedBase && live == expectedLive) continue;
    lines += Format("%s: stored %d ps, hardware %d ps -> stored %d ps, hardware %d ps", ChanName(c).c_str(),
                    stored, live, expectedBase, expectedLive) +
             "\r\n";
    // The setting is written only if it is the part that differs; the live value is set in either
    // case.
    if (stored != expectedBase) WriteStoredBase(c, expectedBase);
    SetLive(c, expectedLive);
    ++report.Corrected;
  }
  if (report.Checked == 0) return report;
  if (report.Corrected > 0)
    report.Text = Format("Channel offsets checked before closing: %d OK, %d corrected:",
                         report.Checked - report.Corrected, report.Corrected) +
                  "\r\n\r\n" + lines;
  else
    report.Text = Format(
        "Channel offsets checked before closing: all %d changed channel offsets are applied and saved.",
        report.Checked);
  return report;
}

// Puts the channels from First to Last, both included, back to their values from before the
// session, in the settings and in the device. The limits are cut to the existing channels, and
// channels never touched are skipped and not counted. SkipArray leaves the 23 array channels out.
std::string TOffsetTool::RestoreChannelOffsets(int32_t First, int32_t Last, bool SkipArray) {
  First = std::max(First, 0);
  Last = std::min(Last, static_cast<int32_t>(FOrigChanCaptured.size()) - 1);
  int32_t count = 0;
  for (int32_t c = First; c <= Last; ++c) {
    if (SkipArray && FGRX23FirstChan >= 0 && c >= FGRX23FirstChan && c <= FGRX23FirstChan + 22) continue;
    if (!FOrigChanCaptured[c]) continue;
    // This also makes the original the value the tool stored last, so a later VerifyChannelOffsets
    // expects it and does not bring the calibrated one back.
    WriteStoredBase(c, FOrigStored[c]);
    SetLive(c, LiveFromBase(c, FOrigStored[c]));
    if (c < static_cast<int32_t>(FChanResults.size())) FChanResults[c] = TCalibResult{};
    ++count;
  }
  return Format("%d channel offset(s) restored to the values from before this session.", count);
}

// ---- laser delays ----------------------------------------------------------------------------

TLaserOffsetCoarse* TOffsetTool::OffsetField(int32_t Laser) {
  TLaserAssembly* assembly = LA(Laser);
  TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
  return head != nullptr ? head->GetOffsetCoarse() : nullptr;
}

double TOffsetTool::LaserOffset(int32_t Laser) {
  TLaserOffsetCoarse* field = OffsetField(Laser);
  return field != nullptr ? VariantNumber(field->Value()) : 0;
}

// Sets the delay in ns. A value outside the field's range is refused here, so the search learns
// that the shift did not happen. The range is tested only if the field has a descriptor and a real
// range; equal limits count as none.
bool TOffsetTool::SetLaserOffset(int32_t Laser, double Ns) {
  TLaserOffsetCoarse* field = OffsetField(Laser);
  if (field == nullptr) return false;
  if (field->Descriptor() != nullptr && field->MinValue() < field->MaxValue() &&
      (Ns < field->MinValue() || Ns > field->MaxValue()))
    return false;
  return field->SetValueAndWait(TVariant(Ns), 60000);
}

// The found delay after a successful search, otherwise the one the laser has now. The export
// therefore has a value for each laser, measured or not.
double TOffsetTool::ExportLaserOffset(int32_t Laser) {
  if (Laser >= 0 && Laser < static_cast<int32_t>(FLaserResults.size()) && FLaserResults[Laser].Done &&
      FLaserResults[Laser].Success)
    return FLaserResults[Laser].NewOffset;
  return LaserOffset(Laser);
}

// One entry per laser in list order. A laser without a delay field keeps empty device and field
// names, and BuildLaserDeviceBlock passes over entries with no field name.
std::vector<TLaserExportEntry> TOffsetTool::LaserExportEntries() {
  std::vector<TLaserExportEntry> entries;
  for (int32_t l = 0; l < static_cast<int32_t>(FLasers.size()); ++l) {
    TLaserExportEntry e;
    e.Name = LaserName(l);
    if (TLaserOffsetCoarse* field = OffsetField(l)) {
      e.DeviceName = field->GetDBDeviceName();
      e.FieldName = field->FieldName();
    }
    e.DelayText = LaserDelayText(ExportLaserOffset(l));
    if (l < static_cast<int32_t>(FLaserResults.size())) e.Result = FLaserResults[l];
    entries.push_back(std::move(e));
  }
  return entries;
}

// Writes the export to a new file named after the local time. Path is filled in also on failure,
// as the error text needs it. An unreadable database is no failure: the text then lists only the
// offset fields.
bool TOffsetTool::SaveLaserOffsets(const std::string& Folder, const std::string& DatabasePath,
                                   std::string& Path, std::string& Error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  Path = (std::filesystem::path(Folder) / LaserOffsetsFileName(local.tm_year + 1900, local.tm_mon + 1,
                                                               local.tm_mday, local.tm_hour, local.tm_min,
                                                               local.tm_sec))
             .string();
  const std::vector<std::string> db = ReadDatabaseLines(DatabasePath);
  const std::string text = LaserOffsetsFileText(db, LaserExportEntries(), FOnsetPercent);
  std::string reason;
  if (!WriteFileAtomically(Path, text, &reason)) {
    Error = "Could not save the laser offsets to " + Path + ": " + reason;
    return false;
  }
  return true;
}

// ---- runs on the TCSPC unit -----------------------------------------------------------------

namespace {
// 32768 bins of 80 ps span about 2.6 microseconds, more than a full period at the 1 MHz assumed
// for an unknown frequency.
constexpr double kCoarseResolutionS = 8e-11;
constexpr int32_t kCoarseAcqMs = 1000;
constexpr int32_t kFineAcqMs = 2000;
// Added to the acquisition time before a run counts as stuck: 6000 ms for a coarse run and 7000 ms
// for a fine one.
constexpr uint64_t kAcqGraceMs = 5000;
constexpr int32_t kAskedBins = 32768;
// Counts above the background that a pulse must reach at least.
constexpr double kMinHeight = 50;
// An onset before this time is treated as wrapped even if the pulse itself is valid, since the
// foot of its edge may lie at the end of the period.
constexpr double kEarliestOnsetPs = 500;
constexpr int32_t kWrapShiftPs = 20000;
constexpr double kSuccessWindowPs = 20;
// Each round is one fine measurement, and the shift after the last one is not measured any more.
constexpr int32_t kChannelRounds = 6;
// The coarse search counts as the first iteration, so four fine measurements are left.
constexpr int32_t kLaserIterations = 5;
}  // namespace

uint64_t TOffsetTool::TickCountMs() {
  // The steady clock does not jump when the system time is changed, so deadlines built on it hold.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TOffsetTool::SleepMs(uint32_t Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

void TOffsetTool::ProcessMessages() {
  // Without a Qt application, as in a plain test program, this does nothing.
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

// Handles waiting window events first, so that a click on cancel can set the flag. Handlers of the
// window may therefore run inside each call, also from within WaitMs.
bool TOffsetTool::Aborted() {
  ProcessMessages();
  return FAbortRequested;
}

// Waits in steps of 10 ms and keeps the window alive. It returns early on an abort without saying
// so, so callers that must stop have to ask Aborted afterwards.
void TOffsetTool::WaitMs(uint32_t Ms) {
  const uint64_t end = TickCountMs() + Ms;
  while (TickCountMs() < end && !Aborted()) SleepMs(10);
}

double TOffsetTool::LaserFrequencyHz() {
  TLaserDriver* driver = FSystem != nullptr ? FSystem->GetLaserDriver() : nullptr;
  TVUXD* vuxd = driver != nullptr ? driver->GetVUXD() : nullptr;
  TField* field = vuxd != nullptr ? vuxd->GetLaserFrequency() : nullptr;
  return field != nullptr ? VariantNumber(field->Value()) : 0;
}

// A frequency that cannot be read becomes 0, which PeriodPsFromFrequency turns into the 1 MHz
// default.
double TOffsetTool::CurrentPeriodPs() {
  double frequency = 0;
  try {
    frequency = LaserFrequencyHz();
  } catch (const std::exception&) {
    frequency = 0;
  }
  return PeriodPsFromFrequency(frequency);
}

double TOffsetTool::FineResolutionFor(double TargetPs) const {
  TTCSPCDevice* device = Device();
  // The qualifier is needed: inside the class the plain name means this member, which takes only
  // one argument. Without a device the 0 selects the 5 ps default.
  return vsk::FineResolutionFor(TargetPs, device != nullptr ? device->BaseResolution() : 0);
}

void TOffsetTool::EnterHistMode() {
  TTCSPCDevice* device = Device();
  // Called before each acquisition, but only the first call switches. Saving again later would
  // overwrite the user's mode and settings with those of the tool.
  if (FInHistMode || device == nullptr) return;
  FSavedMeasMode = device->MeasMode();
  FSavedResolution = device->GetResolution();
  FSavedAcqTime = device->GetValue(dpAcqTime);
  if (OnStatus) OnStatus("Switching the TCSPC to histogram mode - this takes a few seconds ...");
  if (device->MeasMode() != HIST &&
      !device->RunOnUnit("Histogram mode", [device] { return device->SetMeasMode(HIST); }))
    throw std::runtime_error("the TCSPC does not switch to histogram mode: " + device->LastError());
  FInHistMode = true;
}

void TOffsetTool::LeaveHistMode() {
  TTCSPCDevice* device = Device();
  if (!FInHistMode || device == nullptr) return;
  if (OnStatus) OnStatus("Switching the TCSPC back to its previous mode - this takes a few seconds ...");
  // Cleared before the switch, because the window goes on working during it and a second call must
  // not start the same switch again.
  FInHistMode = false;
  const auto saved = static_cast<TTCSPCMeasMode>(FSavedMeasMode);
  if (device->MeasMode() != saved)
    device->RunOnUnit("Previous mode", [device, saved] { return device->SetMeasMode(saved); });
  // Resolution and acquisition time follow the mode change, so they are applied in the mode they
  // were saved from.
  device->SetResolution(FSavedResolution);
  device->SetValue(dpAcqTime, FSavedAcqTime);
  if (OnStatus) OnStatus("");
}

// Takes one histogram of the channel into FHist. False covers a missing device, a failed start, a
// timeout, an abort and a failed read; all but the abort leave a warning. The unit stays in
// histogram mode afterwards, so a series of runs switches only once.
bool TOffsetTool::AcquireHistogram(int32_t Channel, double ResolutionS, int32_t AcqTimeMs) {
  TTCSPCDevice* device = Device();
  if (device == nullptr) {
    AddWarning("No TCSPC device");
    return false;
  }
  EnterHistMode();
  // Emptied first: if the run fails, the bin count of 0 keeps AnalyzeHistogram from finding a
  // pulse in old data.
  FHistBins = 0;
  FHist.fill(0);
  // The unit's steps run on its thread while this one goes on answering the window; the waits and
  // the abort stay here, on the tool's clock.
  double binPs = 0;
  std::string error;
  const bool started = device->RunOnUnit("Start the histogram", [&] {
    device->SetResolution(ResolutionS);
    device->SetValue(dpAcqTime, AcqTimeMs);
    // Read back instead of taken from the request, because the times computed from bins depend on
    // the width the unit really uses.
    binPs = device->GetResolution() * 1e12;
    device->ClearHistogramMemory();
    if (device->PrepareMeasurement(nullptr) && device->StartMeasurement()) return true;
    error = device->LastError();
    return false;
  });
  FHistBinPs = binPs;
  const auto end = [device] {
    device->RunOnUnit("End the histogram", [device] { return device->EndMeasurement(); });
  };
  if (!started) {
    AddWarning("Could not start the histogram acquisition: " + error);
    // Ended also after a failed start, since the preparation may have gone through already.
    end();
    return false;
  }
  const uint64_t deadline = TickCountMs() + static_cast<uint64_t>(std::max(AcqTimeMs, 0)) + kAcqGraceMs;
  while (device->RunOnUnit("Read running", [device] { return device->GetIsRunning(); })) {
    if (TickCountMs() > deadline) {
      AddWarning("Histogram acquisition timed out");
      end();
      return false;
    }
    SleepMs(20);
    if (Aborted()) {
      end();
      return false;
    }
  }
  int32_t length = kAskedBins;
  const bool read = device->RunOnUnit("Read the histogram", [&] {
    const bool ok = device->GetHistogram(Channel, FHist.data(), length);
    if (!ok) error = device->LastError();
    // The measurement is ended whether or not the read worked, and only after it; the error text
    // is fetched before, as ending might change it.
    device->EndMeasurement();
    return ok;
  });
  if (!read) {
    AddWarning("Could not read the histogram: " + error);
    return false;
  }
  // Length goes in as the number of bins asked for and may come back changed. Zero or less is
  // taken as the full 32768, and a larger number is cut to what was asked for.
  FHistBins = length <= 0 ? kAskedBins : std::min(length, kAskedBins);
  return true;
}

TPulseInfo TOffsetTool::AnalyzeHistogram(int32_t Bins) const {
  return FindPulse(FHist, std::min(Bins, FHistBins), FHistBinPs, FOnsetPercent, kMinHeight);
}

// Finds the pulse within one laser period and, if it is cut by the start of the histogram, shifts
// the delay by 20 ns and measures again. There are at most three measurements and two shifts. How
// to shift is left to the caller, as channels and lasers move different delays. On failure Note
// tells the reason, and shifts already made are left for the caller to undo.
bool TOffsetTool::CoarseLocate(int32_t Channel, TCalibResult& Result, TPulseInfo& Pulse,
                               const std::function<bool()>& Shift) {
  for (int32_t measurement = 1; measurement <= 3; ++measurement) {
    if (OnStatus) OnStatus("Coarse measurement (80 ps bins), checking for wraparound ...");
    if (!AcquireHistogram(Channel, kCoarseResolutionS, kCoarseAcqMs)) {
      Result.Note = "histogram acquisition failed";
      return false;
    }
    // Bins past one period would be empty or repeat the pulse and would distort the median used as
    // background. At 40 MHz it is 25000 / 80 = 312 bins.
    const int32_t bins = std::min<int32_t>(FHistBins, static_cast<int32_t>(CurrentPeriodPs() / FHistBinPs));
    Pulse = AnalyzeHistogram(bins);
    if (OnDrawHistogram) OnDrawHistogram(0, bins - 1, Pulse);
    Result.PeakCounts = Pulse.PeakCounts;
    if (Pulse.Valid && Pulse.OnsetPs >= kEarliestOnsetPs) return true;
    // Not valid and not cut at the start means too few counts, and shifting the delay would not
    // help.
    if (!Pulse.Valid && !Pulse.EdgeAtStart) {
      Result.Note = Format("no pulse found (peak %.0f counts above background, at least %d needed)",
                           Pulse.PeakCounts - Pulse.Baseline, static_cast<int32_t>(kMinHeight));
      return false;
    }
    // No shift after the last measurement, since nobody would check where it put the pulse.
    if (measurement == 3) {
      Result.Note = "pulse is wrapped and could not be unwrapped";
      return false;
    }
    // From here on the pulse is cut or starts before 500 ps. With a period of 25 ns, an onset at
    // 100 ps lands at about 20100 ps after the shift, well inside the histogram.
    Result.WrapCorrected = true;
    if (OnStatus) OnStatus("Pulse is wrapped - shifting the delay by 20 ns ...");
    if (!Shift()) {
      Result.Note = "pulse is wrapped, the delay could not be shifted (outside the allowed range)";
      return false;
    }
  }
  // Not reached, because the third measurement returns in each case; the compiler wants a return
  // here.
  return false;
}

bool TOffsetTool::FineMeasurement(int32_t Channel, double ResolutionS, TCalibResult& Result,
                                  TPulseInfo& Pulse) {
  if (!AcquireHistogram(Channel, ResolutionS, kFineAcqMs)) {
    Result.Note = "histogram acquisition failed";
    return false;
  }
  Pulse = AnalyzeHistogram(FHistBins);
  // Drawn from 3 ns before to 10 ns after the onset; with 5 ps bins that is 600 bins before and
  // 2000 after. It is drawn also without a valid pulse, so the user can see what was measured.
  const int32_t o = static_cast<int32_t>(NearestEven(Pulse.OnsetPs / FHistBinPs));
  if (OnDrawHistogram)
    OnDrawHistogram(o - static_cast<int32_t>(NearestEven(3000 / FHistBinPs)),
                    o + static_cast<int32_t>(NearestEven(10000 / FHistBinPs)), Pulse);
  if (!Pulse.Valid) {
    Result.Note = "pulse not found in the fine measurement";
    return false;
  }
  Result.OnsetPs = Pulse.OnsetPs;
  // Positive when the pulse comes later than the target.
  Result.ResidualPs = Pulse.OnsetPs - FTargetPs;
  Result.FWHMPs = Pulse.FWHMPs;
  Result.PeakCounts = Pulse.PeakCounts;
  return true;
}

// Moves the offset of one channel until the onset in the measured channel lies within 20 ps of the
// target. The coarse step brings the pulse near, then up to six fine rounds measure and correct
// the rest. Sign tells which way the offset moves the onset. Only success is written to the
// settings; otherwise the live offset goes back to the old value.
bool TOffsetTool::SearchChannelOffset(int32_t OffsetChannel, int32_t MeasuredChannel, int32_t Sign,
                                      TCalibResult& Result) {
  const double target = FTargetPs;
  // Must come before the first shift and before anything is stored, so that RestoreChannelOffsets
  // has the true original.
  CaptureOrigOffset(OffsetChannel);
  Result.OldOffset = ChanOffset(OffsetChannel);
  Result.Note.clear();
  bool success = false;
  auto finish = [&] {
    Result.Done = true;
    Result.Success = success;
    // Replaces whatever note the interrupted step left, such as a failed acquisition, which would
    // mislead after an abort.
    if (FAbortRequested) Result.Note = "aborted by user";
    if (success) {
      // Read back from the channel, so the stored offset is the one the unit really used in the
      // successful round.
      Result.NewOffset = ChanOffset(OffsetChannel);
      PersistChanOffset(OffsetChannel, static_cast<int32_t>(Result.NewOffset));
    } else {
      SetLive(OffsetChannel, static_cast<int32_t>(Result.OldOffset));
      Result.NewOffset = Result.OldOffset;
    }
  };
  try {
    const std::string name = ChanName(OffsetChannel);
    if (OnGuide)
      OnGuide(
          Format(
              "Step 3 of 4 - coarse search for %s\r\n\r\nThe pulse is located over the full laser period (80 "
              "ps bins) and checked for wraparound.",
              name.c_str()),
          false);
    TPulseInfo pulse;
    const bool located = CoarseLocate(MeasuredChannel, Result, pulse,
                                      [&] { return ShiftChanOffset(OffsetChannel, Sign * kWrapShiftPs); });
    if (located) {
      // Takes the short way round the period. For a target of 5000, an onset of 24800 and a period
      // of 25000 the difference of -19800 becomes +5200, which keeps the offset smaller and more
      // likely within its range.
      const double d = ShortestJump(target - pulse.OnsetPs, CurrentPeriodPs());
      if (!ShiftChanOffset(OffsetChannel, Sign * static_cast<int32_t>(NearestEven(d)))) {
        Result.Note = OffsetLimitNote();
      } else {
        const double r = FineResolutionFor(target);
        for (int32_t round = 1; round <= kChannelRounds; ++round) {
          if (OnGuide)
            OnGuide(
                Format(
                    "Step 4 of 4 - fine search for %s, round %d of %d\r\n\r\nOnset at %d %% of the peak is "
                    "interpolated with %.0f ps bins. Target %d ps, success window +/-%d ps.",
                    name.c_str(), round, kChannelRounds, FOnsetPercent, r * 1e12, FTargetPs,
                    static_cast<int32_t>(kSuccessWindowPs)),
                false);
          if (OnStatus) OnStatus(Format("Fine measurement round %d ...", round));
          // FineMeasurement has already written the reason into Note.
          if (!FineMeasurement(MeasuredChannel, r, Result, pulse)) break;
          const double h = target - pulse.OnsetPs;
          if (std::abs(h) <= kSuccessWindowPs) {
            success = true;
            break;
          }
          // The remaining error is applied in full. With an onset of 4950 and a target of 5000, a
          // detector channel gets +50 and SYNC gets -50. No whole periods are removed here, since
          // the coarse step has done that.
          if (!ShiftChanOffset(OffsetChannel, Sign * static_cast<int32_t>(NearestEven(h)))) {
            Result.Note = OffsetLimitNote();
            break;
          }
          if (round == kChannelRounds)
            Result.Note = Format("not within +/-%d ps after %d rounds",
                                 static_cast<int32_t>(kSuccessWindowPs), kChannelRounds);
        }
      }
    }
  } catch (...) {
    // The old offset is put back before the exception goes on to MeasurePair.
    finish();
    throw;
  }
  finish();
  return success;
}

// Works like SearchChannelOffset but moves the laser's delay, and succeeds when the onset stops
// changing between two iterations instead of when it is close to the target. The delay is in ns
// and the histogram in ps, hence the divisions by 1000. The found delay is not written to the
// settings; it leaves through the export.
bool TOffsetTool::SearchLaserOffset(int32_t Laser, int32_t MeasuredChannel, TCalibResult& Result) {
  const double target = FTargetPs;
  Result.OldOffset = Result.NewOffset = LaserOffset(Laser);
  Result.Note.clear();
  bool success = false;
  auto finish = [&] {
    Result.Done = true;
    Result.Success = success;
    if (FAbortRequested) Result.Note = "aborted by user";
    // Caught here because finish also runs while another exception is being handled, and a new one
    // would take its place.
    try {
      if (success) {
        SetLaserOffset(Laser, Result.NewOffset);
      } else {
        SetLaserOffset(Laser, Result.OldOffset);
        Result.NewOffset = Result.OldOffset;
      }
    } catch (const std::exception& e) {
      AddWarning(std::string("Could not set the laser delay: ") + e.what());
    }
  };
  try {
    const std::string name = LaserName(Laser);
    if (OnGuide)
      OnGuide(
          Format(
              "Step 3 of 4 - %s, iteration 1 of %d (coarse)\r\n\r\nThe pulse is located over the full laser "
              "period (80 ps bins) and checked for wraparound.",
              name.c_str(), kLaserIterations),
          false);
    TPulseInfo pulse;
    const bool located = CoarseLocate(MeasuredChannel, Result, pulse, [&] {
      return SetLaserOffset(Laser, LaserOffset(Laser) + kWrapShiftPs / 1000.0);
    });
    if (located) {
      // The shift is shortened by whole periods, as for the channels, which keeps the delay within
      // the laser's range where possible.
      const double d = ShortestJump(target - pulse.OnsetPs, CurrentPeriodPs());
      if (!SetLaserOffset(Laser, LaserOffset(Laser) + d / 1000)) {
        Result.Note =
            Format("required laser delay outside the allowed range (shift of %.1f ns needed)", d / 1000);
      } else {
        const double r = FineResolutionFor(target);
        // Two bins of the fine resolution in ps: 5 ps bins give 10 ps.
        const double settle = 2 * r * 1e12;
        // NaN marks that there is nothing to compare with yet, so the first fine measurement
        // cannot succeed and success comes in iteration 3 at the earliest.
        double previousOnset = std::numeric_limits<double>::quiet_NaN();
        double previousDelay = std::numeric_limits<double>::quiet_NaN();
        for (int32_t iteration = 2; iteration <= kLaserIterations; ++iteration) {
          if (OnGuide)
            OnGuide(
                Format(
                    "Step 4 of 4 - %s, iteration %d of %d (fine, %.0f ps bins)\r\n\r\nThe delay is corrected "
                    "until the onset changes by no more than %.0f ps (2x the resolution) between two "
                    "iterations.",
                    name.c_str(), iteration, kLaserIterations, r * 1e12, settle),
                false);
          if (!FineMeasurement(MeasuredChannel, r, Result, pulse)) break;
          // Read before the next correction, so it is the delay that belongs to the onset just
          // measured. On success it is the one that is kept.
          Result.NewOffset = LaserOffset(Laser);
          if (!std::isnan(previousOnset)) {
            Result.DelayLine = Format("last delay %.3f ns, current delay %.3f ns, onset change %.1f ps",
                                      previousDelay, Result.NewOffset, pulse.OnsetPs - previousOnset);
            if (std::abs(pulse.OnsetPs - previousOnset) <= settle) {
              Result.Note = Format("onset settled after %d iterations", iteration);
              success = true;
              break;
            }
          }
          previousOnset = pulse.OnsetPs;
          previousDelay = Result.NewOffset;
          // A correction after the last iteration would never be measured, so the loop ends with a
          // failure instead.
          if (iteration < kLaserIterations) {
            if (!SetLaserOffset(Laser, LaserOffset(Laser) + (target - pulse.OnsetPs) / 1000)) {
              Result.Note = "required laser delay outside the allowed range";
              break;
            }
          } else {
            // An onset still moving after the last iteration is no calibration: fail, and the
            // delay goes back (the found one would be taken as settled otherwise).
            Result.Note = Format("onset did not settle within %d iterations - the delay was set back",
                                 kLaserIterations);
          }
        }
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return success;
}

}  // namespace vsk
