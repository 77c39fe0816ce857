#pragma once
// TPulseWidthCalibration: the measurement behind the pulse-width calibration window. It sweeps
// every pulsed laser head's intensity down from 99 %, takes the timing histogram of the
// scattered laser light at each step from the TCSPC unit in histogram mode, keeps the width at
// half maximum, and proposes per head the lowest power of a width minimum near the narrowest;
// the user's choice becomes the head's stored shortest-pulse intensity ("Laser"/<nm>).
// GUI thread only: device waits pump the event loop, so Abort can arrive in the middle of a run.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/PulseWidth.h"
#include "instrument/system/AutomationProc.h"

namespace vsk {

class TTCSPCDevice;
class TLaserAssembly;

// A laser head of the instrument in the order of the coupling units and their assemblies.
struct TPulseHead {
  std::string Unit, Assembly, Head;
  int32_t Wavelength = 0;
  bool Pulsed = true;  // not running continuous-wave: only those have a pulse to narrow
  TLaserAssembly* LA = nullptr;
};

// The numbers of a major-dichroic position name, "/" separating at most four of them
// ("405/488/561/640" → 405, 488, 561, 640; "LP 500" → 500, 0, 0, 0).
std::array<int32_t, 4> DichroicNameNumbers(const std::string& Name);
// The row (index into Rows) holding the value nearest to WL, the first on a tie; row 0 for WL 0;
// -1 without rows.
int32_t NearestDichroicRow(const std::vector<std::array<int32_t, 4>>& Rows, int32_t WL);
// What is left of the run: minutes, or seconds below half a minute ("3 min", "25 sec").
std::string RemainingTimeText(int32_t RemainingSteps, double StepMs);

class TPulseWidthCalibration : public TAutomationProc {
 public:
  enum TRunResult { rrDone, rrNoDevice, rrNoSignal, rrAborted };

  TPulseWidthCalibration(TSystem* Sys, TTCSPCDevice* TCSPC);

  // The window's preparation: histogram mode at the finest binning, trigger levels re-applied,
  // the laser driver at 10 MHz, a fresh entry per head. False without a TCSPC unit.
  bool Prepare();
  // Fresh entries for every head (after an abort or a reset).
  void ResetList();
  const std::vector<TPulseHead>& Heads() const { return FHeads; }
  std::vector<TLaserHeadCalibData>& List() { return FList; }
  double ResolutionPerBin() const { return FResolutionPerBin; }
  bool HasTCSPC() const { return FTCSPC != nullptr; }
  TTCSPCDevice* TCSPC() const { return FTCSPC; }

  // One acquisition of the histogram; false (state kept) when a step of the unit fails.
  bool GetIntensity();
  void GetMeanNoise();
  // The pulse window of six acquisitions less the background, normalised.
  void GetNormHisto();
  // The width of the pulse window; false when a half-maximum crossing is missing.
  bool GetFWHMlin();
  // Moves the major dichroic to the position whose name lies nearest the wavelength; false,
  // with the reason, when there is no dichroic, no usable position or the move failed.
  virtual bool SetMainDichroid(int32_t WL, std::string& Why);

  // The whole run over the pulsed heads; the result says how it ended.
  TRunResult Run();
  // Marks the run for stopping at its next check (the window's Abort, Reset and Close).
  void Abort() { FIsAborted = true; }
  bool IsAborted() const { return FIsAborted; }
  bool Running() const { return FRunning; }

  // The candidates of head Idx; the first choice is made once and kept until the list is rebuilt.
  TPowerCandidates ChoosePower(int32_t Idx);
  // The user takes candidate K of head Idx: every head with a chosen power stores it as its
  // shortest-pulse intensity. False when K is no candidate.
  bool UserChoice(int32_t Idx, int32_t K);

  double MeanOfHisto() const { return FMeanOfHisto; }
  double FWHM() const { return FFWHM; }
  const std::array<double, 2>& Borders() const { return FBorders; }
  const TPulseWindow& Pisto() const { return FPisto; }
  const std::array<double, 100>& FWHMexpoArrayToDisplay() const { return FDisplay; }

  // What the window shows while the run goes on.
  std::function<void(int32_t Percent)> OnProgress;
  std::function<void(const std::string&)> OnStatus;
  std::function<void(const TPulseWindow&)> OnPulse;  // a new normalised pulse window
  std::function<void(int32_t Head)> OnHeadStart;
  std::function<void(int32_t Head, int32_t Power)> OnStep;  // the width of a step is known
  std::function<void(double MeanNoise)> OnNoise;
  // The clock in ms and the plain sleep of the acquisition's wait (the tests' are simulated), called
  // on the unit's thread while the GUI thread waits for the acquisition.
  std::function<double()> Now;
  std::function<void(int32_t Ms)> Sleep;

 protected:
  virtual std::vector<TPulseHead> EnumerateHeads();
  // Intensity and emission of a head, set and waited for.
  virtual void SetLaser(int32_t Head, double Intensity, bool On);
  // Stores a head's shortest-pulse intensity; false when the setting is not registered.
  virtual bool StoreShortest(int32_t WL, int32_t Power);

 private:
  bool AbortCheck(int32_t Head);
  void Acquire6(bool Average);

  TTCSPCDevice* FTCSPC = nullptr;
  std::vector<TPulseHead> FHeads;
  std::vector<TLaserHeadCalibData> FList;
  std::vector<TPowerCandidates> FCandidates;
  std::vector<uint32_t> FHisto = std::vector<uint32_t>(32768);
  int32_t FLength = 0, FMaxX = 0, FCutoff = 0;
  uint64_t FTotalCount = 0;
  TPulseWindow FPisto{};
  std::array<double, 2> FBorders{};
  std::array<double, 100> FDisplay{};
  double FMeanOfHisto = 0, FFWHM = 0, FResolutionPerBin = 0;
  bool FIsAborted = false, FRunning = false;
};

}  // namespace vsk
