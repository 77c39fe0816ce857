// The pulse-width calibration's run over the laser heads.

#include "calibration/PulseWidthCalibration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "calibration/AutoAlignmentSupport.h"
#include "devices/TCSPCInterface.h"
#include "foundation/SettingsManager.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserDriverModules.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {
namespace {

// Sweeps the power of each pulsed laser head downwards, measures the pulse width at every step and
// proposes a power from the resulting curve. Prepare sets up the timing device and, through
// ResetList, the list of heads; Run then measures the background with the lasers off, moves the
// dichroic for each head and steps its power. Every step passes from GetIntensity through Acquire6
// and GetNormHisto to GetFWHMlin, which hand on their results in shared members such as FHisto,
// FPisto and FMeanOfHisto, so their order matters. ChoosePower and UserChoice work on the finished
// curves.
double Round2(double v) {
  return std::nearbyint(v * 100) / 100;
}

// The lasers' intensities are swept from here to the threshold.
constexpr int32_t kThreshold = 40;

}  // namespace

// Digits collect per column between slashes and other characters are skipped without ending the
// number. "488/561/633" gives 488, 561, 633 and 0, the last column keeping its initial 0.
std::array<int32_t, 4> DichroicNameNumbers(const std::string& Name) {
  std::array<int32_t, 4> numbers{};
  size_t column = 0;
  int64_t number = 0;
  for (char c : Name) {
    if (c == '/') {
      // A fifth column has no place in the array, so parsing stops at the fourth slash.
      if (++column >= numbers.size()) break;
      number = 0;
    } else if (c >= '0' && c <= '9') {
      // The cap keeps a long run of digits from overflowing the int32_t below.
      number = std::min<int64_t>(number * 10 + (c - '0'), 1000000);
      numbers[column] = int32_t(number);
    }
  }
  return numbers;
}

// For 561, the rows {488, 0, 0, 0} and {488, 561, 633, 0} give row 1. On a tie the earlier row
// stays, because only a smaller distance replaces it, and wavelength 0 takes the first row without
// comparing.
int32_t NearestDichroicRow(const std::vector<std::array<int32_t, 4>>& Rows, int32_t WL) {
  if (Rows.empty()) return -1;
  if (WL == 0) return 0;
  int32_t best = -1;
  int64_t distance = 10000;
  for (size_t r = 0; r < Rows.size(); ++r)
    for (int32_t v : Rows[r])
      if (std::abs(int64_t(WL) - v) < distance) {
        distance = std::abs(int64_t(WL) - v);
        best = int32_t(r);
      }
  return best;
}

std::string RemainingTimeText(int32_t RemainingSteps, double StepMs) {
  const double ms = RemainingSteps * StepMs;
  // Minutes are used as soon as they round to something other than 0: 48 steps of 2500 ms give "2
  // min", 10 such steps give 0.42 minutes and so "25 sec".
  const int32_t minutes = align::Round(ms / 60000);
  if (minutes != 0) return std::to_string(minutes) + " min";
  return std::to_string(align::Round(std::abs(ms / 1000))) + " sec";
}

TPulseWidthCalibration::TPulseWidthCalibration(TSystem* Sys, TTCSPCDevice* TCSPC)
    : TAutomationProc(Sys), FTCSPC(TCSPC) {
  // Only differences of this clock are used, and a steady clock is unaffected when the system time
  // is changed. Now and Sleep are members, so a caller with access can substitute its own timing.
  Now = [] {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };
  Sleep = [](int32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  FDisplay.fill(std::nan(""));
}

namespace {

// The change of mode takes the unit a while: it runs on the unit's thread, the window answered.
void HistogramMode(TTCSPCDevice& Dev) {
  Dev.RunOnUnit("Histogram mode", [&Dev] { return Dev.SetMeasMode(HIST); });
}

// Writes each channel's present trigger level back to itself, channel 1 before channel 0, and
// passes over a channel that does not exist. Both callers do this right after setting the
// resolution.
void ReapplyTriggerLevels(TTCSPCDevice& Dev) {
  for (int32_t idx : {1, 0})
    if (TTCSPCChannel* ch = Dev.Channel(idx)) ch->SetValue(paTriggerLevel, ch->GetValue(paTriggerLevel));
}

}  // namespace

bool TPulseWidthCalibration::Prepare() {
  FIsAborted = false;
  if (FTCSPC == nullptr) return false;
  HistogramMode(*FTCSPC);
  FTCSPC->SetResolution(0);
  // Read back after SetResolution so that it matches the device's present bin width; the factor
  // turns seconds into picoseconds, 25e-12 into 25.
  FResolutionPerBin = FTCSPC->GetResolution() * 1e12;
  ReapplyTriggerLevels(*FTCSPC);
  if (TVUXD* vuxd = GetVUXD()) align::WriteAndWait(vuxd->GetLaserFrequency(), TVariant(1e7));
  ResetList();
  return true;
}

// FHeads, FList and FCandidates share one index per head, so they are rebuilt together here.
// Earlier curves, candidates and chosen powers are discarded.
void TPulseWidthCalibration::ResetList() {
  FHeads = EnumerateHeads();
  FList.assign(FHeads.size(), TLaserHeadCalibData{});
  FCandidates.assign(FHeads.size(), TPowerCandidates{});
  for (size_t i = 0; i < FHeads.size(); ++i)
    FList[i].LHName = FHeads[i].Head + "_" + std::to_string(FHeads[i].Wavelength);
  FDisplay.fill(std::nan(""));
  if (FTCSPC != nullptr) FResolutionPerBin = FTCSPC->GetResolution() * 1e12;
}

std::vector<TPulseHead> TPulseWidthCalibration::EnumerateHeads() {
  std::vector<TPulseHead> heads;
  if (FSystem == nullptr) return heads;
  for (int32_t u = 0; u < FSystem->GetLCUCount(); ++u) {
    TLCU* lcu = FSystem->GetLCUByIdx(u);
    for (int32_t a = 0; lcu != nullptr && a < lcu->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* la = lcu->GetLaserAssemblyByIdx(a);
      TLaserHead* head = la != nullptr ? la->GetLaserHead() : nullptr;
      // Assemblies without a head are left out, so an index into FHeads is not the assembly's
      // index within its unit.
      if (head == nullptr) continue;
      // The device name stands in for an empty head name. A head counts as pulsed when its CW
      // switch reads off, and Run sweeps only those.
      heads.push_back({lcu->Name(), la->Name(), head->HeadName().empty() ? head->Name() : head->HeadName(),
                       la->Wavelength(wtReal), !align::ReadSwitch(head->GetLaserCW()), la});
    }
  }
  return heads;
}

// The intensity is written and waited for before the enable switch, so a laser being turned on
// already has its new level, and one being turned off goes to its low level first. An unknown
// index or a missing head is ignored.
void TPulseWidthCalibration::SetLaser(int32_t Head, double Intensity, bool On) {
  if (Head < 0 || size_t(Head) >= FHeads.size() || FHeads[size_t(Head)].LA == nullptr) return;
  TLaserHead* head = FHeads[size_t(Head)].LA->GetLaserHead();
  if (head == nullptr) return;
  // A wait that runs out is not reported: the next step reads what the laser does.
  align::WriteAndWait(head->GetLaserIntensity(), TVariant(Intensity));
  align::WriteAndWait(head->GetLaserEnabled(), TVariant(On));
}

bool TPulseWidthCalibration::StoreShortest(int32_t WL, int32_t Power) {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return false;
  // The setting is keyed by wavelength alone, so two heads of the same wavelength share one stored
  // power and the later write stays.
  const uint64_t handle = store->GetSettingsHandle("Laser", std::to_string(WL));
  return handle != 0 && handle != kNoSetting && store->SetInteger(handle, Power);
}

bool TPulseWidthCalibration::SetMainDichroid(int32_t WL, std::string& Why) {
  TMajorDichroic* md = GetMajorDichroic();
  TField* position = md != nullptr ? md->GetPosition() : nullptr;
  if (position == nullptr) {
    Why = "there is no major dichroic";
    return false;
  }
  TField* names = md->GetArrayField(position);
  TFilterList* catalogue = FilterList();
  std::vector<std::array<int32_t, 4>> rows;
  std::vector<int32_t> positions;
  std::vector<std::string> rowNames;
  for (int32_t p = align::MinOf(position);
       names != nullptr && catalogue != nullptr && p <= align::MaxOf(position); ++p) {
    const TVariant value = names->GetValue(p);
    const std::string* name = std::get_if<std::string>(&value);
    // Positions without a name or a known filter get no row, so a row index is not a position. If
    // position 2 of 1 to 3 is unnamed, rows 0 and 1 stand for positions 1 and 3; the three
    // parallel vectors keep that link.
    if (name == nullptr || name->empty() || catalogue->GetFilterByName(*name, ftUnknown) == nullptr) continue;
    rows.push_back(DichroicNameNumbers(*name));
    positions.push_back(p);
    rowNames.push_back(*name);
  }
  const int32_t row = NearestDichroicRow(rows, WL);
  if (row < 0) {
    Why = "no position of the major dichroic names a known filter";
    return false;
  }
  if (!align::WriteAndWait(position, TVariant(int64_t(positions[size_t(row)])))) {
    Why = "the major dichroic did not move to " + rowNames[size_t(row)];
    return false;
  }
  return true;
}

bool TPulseWidthCalibration::GetIntensity() {
  if (FTCSPC == nullptr) return false;
  TTCSPCDevice& dev = *FTCSPC;
  dev.SetResolution(0);
  ReapplyTriggerLevels(dev);
  dev.SetValue(dpAcqTime, 1000);
  // The acquisition runs on the unit's thread, after the settings above, while this one goes on
  // answering the window; its wait is the unit thread's.
  int32_t length = int32_t(FHisto.size());
  // The steps are chained so that the first one to fail ends the acquisition, and FHisto is then
  // not evaluated further down.
  if (!dev.RunOnUnit("Acquire the histogram", [&] {
        if (dev.GetIsRunning() || !dev.EndMeasurement() || !dev.ClearHistogramMemory() ||
            !dev.PrepareMeasurement({}) || !dev.StartMeasurement())
          return false;
        const double start = Now();
        // Twice the acquisition time, here 2000 ms, bounds the wait, so a device that goes on
        // reporting that it is running cannot hold this loop forever.
        const double limit = 2.0 * double(dev.GetValue(dpAcqTime));
        while (dev.GetIsRunning() && Now() - start <= limit) Sleep(10);
        return dev.EndMeasurement() && dev.GetHistogram(1, FHisto.data(), length);
      }))
    return false;
  // The returned length is used as a loop bound and index below, so it is held within the buffer.
  length = std::clamp(length, 0, int32_t(FHisto.size()));
  FLength = length;
  // An empty histogram gives peak -1, which becomes 0 so that the window code has a valid index.
  FMaxX = std::max(HistogramPeak(FHisto.data(), length), 0);
  for (int32_t i = length - 1; i > 0; --i)
    if (FHisto[size_t(i)] != 0) {
      FCutoff = i;
      break;
    }
  FTotalCount = 0;
  // The last filled bin itself is not summed, which matches FCutoff as the divisor in
  // GetMeanNoise: counts 2, 4, 6, 1 give cutoff 3, total 12 and mean 4.
  for (int32_t i = 0; i < std::min(FCutoff, length); ++i) FTotalCount += FHisto[size_t(i)];
  return true;
}

void TPulseWidthCalibration::Acquire6(bool Average) {
  // The window is kept inside the histogram so that it always holds the peak.
  const auto window = [this](int32_t k) {
    // Taken anew for each acquisition because GetIntensity moves FMaxX and FLength. The inner max
    // keeps the clamp's bounds in order for histograms shorter than 41 bins, whose missing bins
    // then read as 0.
    const int32_t first = std::clamp(FMaxX - 20, 0, std::max(FLength - 41, 0));
    return first + k < FLength ? double(FHisto[size_t(first + k)]) : 0.0;
  };
  GetIntensity();
  for (int32_t k = 0; k < 41; ++k) FPisto[size_t(k)] = window(k);
  for (int32_t r = 1; r < 6 && Average; ++r) {
    GetIntensity();
    // A running mean in which the newest acquisition always counts for half: after six, the last
    // weighs 1/2 and the first 1/32.
    for (int32_t k = 0; k < 41; ++k) FPisto[size_t(k)] = (FPisto[size_t(k)] + window(k)) / 2;
  }
}

// Leaves the background per bin in FMeanOfHisto, which GetNormHisto later subtracts. It has to run
// with all lasers off, as Run arranges, or pulse light would count as background.
void TPulseWidthCalibration::GetMeanNoise() {
  FMeanOfHisto = 0;
  for (int32_t r = 0; r < 6; ++r) {
    if (OnProgress) OnProgress(20 * r);
    Acquire6(false);
    FMeanOfHisto = (FMeanOfHisto + (FCutoff > 0 ? double(FTotalCount) / FCutoff : 0.0)) / 2;
    // The scaling only serves the plot; the mean above comes from the unscaled FTotalCount.
    const double top = *std::max_element(FPisto.begin(), FPisto.end());
    if (top > 0)
      for (double& v : FPisto) v /= top;
    if (OnPulse) OnPulse(FPisto);
  }
  if (OnProgress) OnProgress(100);
}

void TPulseWidthCalibration::GetNormHisto() {
  Acquire6(true);
  // The background goes off before scaling, since it is in counts per bin. If nothing remains, the
  // window stays all 0 and GetFWHMlin reports no width.
  for (double& v : FPisto) v = std::max(v - FMeanOfHisto, 0.0);
  const double top = *std::max_element(FPisto.begin(), FPisto.end());
  if (top > 0)
    for (double& v : FPisto) v /= top;
  if (OnPulse) OnPulse(FPisto);
}

// Expects FPisto as GetNormHisto leaves it, with its largest value at 1. Without a width, FFWHM
// and both borders are 0.
bool TPulseWidthCalibration::GetFWHMlin() {
  return PulseFWHM(FPisto, FFWHM, FBorders);
}

bool TPulseWidthCalibration::AbortCheck(int32_t Head) {
  if (!FIsAborted) return false;
  // The request is used up here, so one abort ends one run. Clearing IsGRT1Found below makes
  // ChoosePower pass over the unfinished head.
  FIsAborted = false;
  SetLaser(Head, 0, false);
  if (Head >= 0 && size_t(Head) < FList.size()) FList[size_t(Head)].IsGRT1Found = false;
  if (OnStatus) OnStatus("Aborted..");
  return true;
}

TPulseWidthCalibration::TRunResult TPulseWidthCalibration::Run() {
  if (FTCSPC == nullptr) return rrNoDevice;
  // The assignment sets FRunning and yields the reference that the struct holds; its destructor
  // clears the flag on every return path, aborts included.
  struct TRunning {
    bool& Flag;
    ~TRunning() { Flag = false; }
  } running{FRunning = true};
  FIsAborted = false;
  // An abort or reset leaves the unit in T3 mode; the acquisitions need histograms.
  HistogramMode(*FTCSPC);
  FResolutionPerBin = FTCSPC->GetResolution() * 1e12;
  for (size_t h = 0; h < FHeads.size(); ++h) SetLaser(int32_t(h), 0, false);
  GetMeanNoise();
  if (OnNoise) OnNoise(FMeanOfHisto);
  // Less than one background count per bin ends the run before any laser is switched on.
  if (FMeanOfHisto < 1) return rrNoSignal;

  int32_t total = 0, done = 0;
  for (size_t h = 0; h < FHeads.size(); ++h) {
    const bool swept = FHeads[h].Pulsed;
    FList[h].LaserschwelleValue = swept ? kThreshold : 0;
    FList[h].IsGRT1Found = swept;
    // The sweep includes both 99 and the threshold, which makes 60 steps per pulsed head at a
    // threshold of 40.
    if (swept) total += 100 - kThreshold;
  }
  if (OnProgress) OnProgress(0);

  for (size_t hi = 0; hi < FHeads.size(); ++hi) {
    const int32_t h = int32_t(hi);
    TLaserHeadCalibData& entry = FList[hi];
    if (!entry.IsGRT1Found) continue;
    std::string why;
    if (!SetMainDichroid(FHeads[hi].Wavelength, why)) {
      // Without the dichroic the light does not reach the detector: no curve for this head.
      entry.IsGRT1Found = false;
      // The skipped steps count as done, so the progress still reaches 100 % at the end.
      done += 100 - entry.LaserschwelleValue;
      if (OnStatus) OnStatus(entry.LHName + " skipped: " + why);
      continue;
    }
    if (OnHeadStart) OnHeadStart(h);
    FDisplay.fill(std::nan(""));
    bool first = true;
    for (int32_t p = 99; p >= entry.LaserschwelleValue; --p) {
      const double stepStart = Now();
      ++done;
      if (OnProgress) OnProgress(align::Round(done * 100.0 / std::max(total, 1)));
      // The attenuator stays where the user set it: no table of positions is filled yet.
      SetLaser(h, p, true);
      // Checked after each slow stage, so an abort takes effect within a step and AbortCheck
      // switches this head's laser off.
      if (AbortCheck(h)) return rrAborted;
      GetNormHisto();
      const bool hasWidth = GetFWHMlin();
      entry.FWHMBordersX1[size_t(p)] = FBorders[0];
      entry.FWHMBordersX2[size_t(p)] = FBorders[1];
      SetLaser(h, 0, false);
      if (AbortCheck(h)) return rrAborted;
      // NaN tells SweepStep to carry the value above on, whereas FWHMdataArray records the same
      // missing width as 0.
      const double width = hasWidth ? std::min(FFWHM, 20.0) : std::nan("");
      entry.FWHMdataArray[size_t(p)] = hasWidth ? width : 0;
      if (first && hasWidth) {
        // The sweep runs downwards, so this keeps the pulse of the highest power that gave a
        // width.
        entry.ShortestPulseArray = FPisto;
        first = false;
      }
      SweepStep(FDisplay, entry.FWHMShowArray, p, width);
      if (OnStep) OnStep(h, p);
      if (AbortCheck(h)) return rrAborted;
      // The estimate takes the duration of the present step alone as that of every remaining one,
      // so it follows changes in speed at once.
      if (OnStatus)
        OnStatus("I'm now measuring the FWHM for \r\nall Laser modules. At the moment\r\nI'm on\r\n" +
                 FHeads[hi].Assembly + " @ " + std::to_string(FHeads[hi].Wavelength) +
                 "nm\r\nThe whole measurement\r\nmight take me about " +
                 RemainingTimeText(total - done + 1, Now() - stepStart));
    }
    // Done once per head and only after the last step, because SweepStep still writes to unshifted
    // places. FWHMdataArray is left out and stays indexed by the power that was set.
    ShiftUpTwo(entry.FWHMShowArray);
    ShiftUpTwo(entry.FWHMBordersX1);
    ShiftUpTwo(entry.FWHMBordersX2);
    entry.FWHMAtPower.fill(0);
    // Minima are packed from element 0 upwards; the rest stay 0 from the fill above.
    size_t minima = 0;
    for (int32_t i = entry.LaserschwelleValue + 1; i <= 99; ++i) {
      const auto& s = entry.FWHMShowArray;
      if (s[size_t(i - 1)] > s[size_t(i)] && s[size_t(i)] < s[size_t(i + 1)])
        entry.FWHMAtPower[minima++] = i + 2;
    }
  }
  // Reached only when the sweep was not aborted. Heads without a curve return from ChoosePower
  // unchanged.
  for (size_t h = 0; h < FList.size(); ++h) ChoosePower(int32_t(h));
  return rrDone;
}

// Refreshes the candidates that UserChoice picks from and returns a copy. The first call also
// adopts the proposed power and sets the flag, so later calls keep the power already chosen until
// ResetList clears the entry.
TPowerCandidates TPulseWidthCalibration::ChoosePower(int32_t Idx) {
  if (Idx < 0 || size_t(Idx) >= FList.size() || !FList[size_t(Idx)].IsGRT1Found) return {};
  TLaserHeadCalibData& entry = FList[size_t(Idx)];
  TPowerCandidates& c = FCandidates[size_t(Idx)] = PowerCandidates(entry.FWHMShowArray);
  if (!entry.IsPowerChoosenIndividually) {
    // Widths are in bins until here: 3 bins of 1.2345 ps make 3.7035, stored as 3.7.
    entry.FWHMFinalValue = c.Widths.empty() ? 0 : Round2(c.Widths.front() * FResolutionPerBin);
    entry.FWHMFinalChoiseOfPower = c.Proposed;
    entry.IsPowerChoosenIndividually = true;
  }
  return c;
}

// K indexes the candidates from the last ChoosePower for this head, so without one there is
// nothing to pick and the result is false.
bool TPulseWidthCalibration::UserChoice(int32_t Idx, int32_t K) {
  if (Idx < 0 || size_t(Idx) >= FList.size()) return false;
  const TPowerCandidates& c = FCandidates[size_t(Idx)];
  if (K < 0 || size_t(K) >= c.Powers.size()) return false;
  TLaserHeadCalibData& entry = FList[size_t(Idx)];
  // Set before the loop below so that the new choice is among the powers stored; the loop writes
  // the chosen power of every head, not just this one.
  entry.FWHMFinalChoiseOfPower = c.Powers[size_t(K)];
  // A head without a chosen power keeps its stored level rather than falling to 0.
  for (size_t h = 0; h < FList.size(); ++h)
    if (FList[h].FWHMFinalChoiseOfPower > 0)
      StoreShortest(FHeads[h].Wavelength, FList[h].FWHMFinalChoiseOfPower);
  entry.FWHMFinalValue = Round2(c.Widths[size_t(K)] * FResolutionPerBin);
  entry.IsPowerChoosenIndividually = true;
  return true;
}

}  // namespace vsk
