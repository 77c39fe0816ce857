#pragma once
// The time-offset tool's engine: the pulse analysis of timing histograms (onset, peak, width and
// the shortest shift onto a target inside one laser period), the bookkeeping of the TCSPC channel
// offsets and laser delays it changes (stored bases, the SYNC channel's galvo difference, the
// values from before the session and the check when the tool closes) and the laser offset export
// text. Headless; the tool window drives it. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

namespace vsk {

class TSystem;
class TTCSPCDevice;
class TLaserAssembly;
class TLaserOffsetCoarse;
class TLCU;
class TDetector;
class TField;
class TDVAI;
class TFilterParam;

inline constexpr int32_t kHistBufferBins = 65536;
using THistBuffer = std::array<uint32_t, kHistBufferBins>;

// One analysed pulse; times in ps from the histogram's start, counts smoothed per bin.
struct TPulseInfo {
  bool Valid = false;
  bool EdgeAtStart = false;  // high enough, but the rising edge is cut by the first bin
  double OnsetPs = 0;
  double PeakPs = 0;
  double PeakCounts = 0;
  double Baseline = 0;
  double LeftHalfPs = 0;
  double RightHalfPs = 0;
  double FWHMPs = 0;
  double TotalCounts = 0;  // raw counts
};

// The pulse in the first `BinCount` bins (at most 65536) of `BinWidthPs` each: its onset where the
// smoothed rising edge crosses `OnsetPercent` (1 to 99) of the height above the median, when that
// height is at least `MinHeight`.
TPulseInfo FindPulse(const uint32_t* Hist, int32_t BinCount, double BinWidthPs, double OnsetPercent,
                     double MinHeight);
inline TPulseInfo FindPulse(const THistBuffer& Hist, int32_t BinCount, double BinWidthPs, double OnsetPercent,
                            double MinHeight) {
  return FindPulse(Hist.data(), BinCount, BinWidthPs, OnsetPercent, MinHeight);
}

// The shift equivalent to `Delta` modulo `Period` that is nearest to zero (halves to even);
// `Delta` itself for a period that is not positive.
double ShortestJump(double Delta, double Period);
// The laser period in ps for a repetition rate in Hz; 1 µs for a rate that is not positive.
double PeriodPsFromFrequency(double FrequencyHz);
// The fine histogram resolution in s for a target onset in ps: the finest power-of-two multiple
// of the base resolution (5 ps when not positive) whose 32768 bins reach 20 ns beyond the target,
// never coarser than 80 ps.
double FineResolutionFor(double TargetPs, double BaseResolutionS);

// The result of one calibration of a channel offset (ps) or a laser delay (ns).
struct TCalibResult {
  bool Done = false;
  bool Success = false;
  double OldOffset = 0;
  double NewOffset = 0;
  double OnsetPs = 0;
  double ResidualPs = 0;
  int32_t CountRate = 0;
  bool LowSignal = false;
  bool WrapCorrected = false;
  double FWHMPs = 0;
  double PeakCounts = 0;
  int32_t LaserPower = 0;
  std::string Note;
  std::string DelayLine;
};

// A usable detector of the detection unit; point detector n is wired to TCSPC channel n.
struct TDetInfo {
  int32_t Group = 0;
  int32_t Assembly = 0;
  int32_t Number = 0;
  int32_t Channel = 0;
  bool IsGRX23 = false;
};

// A laser assembly of a laser coupling unit.
struct TLaserInfo {
  int32_t LCU = 0;
  int32_t Assembly = 0;
  int32_t Wavelength = 0;
};

// What the export needs of one laser: its name, the database device and field of its coarse
// delay, and the delay text written for it.
struct TLaserExportEntry {
  std::string Name;
  std::string DeviceName;
  std::string FieldName;
  std::string DelayText;
  TCalibResult Result;
};

// A delay in ns as the export writes it: eight decimals and a decimal point in every locale.
std::string LaserDelayText(double DelayNs);
// The laser driver's device element of the database lines `DbLines` (the device of laser 0's
// delay field), with the delay values of the lasers in that device filled in, each line ended by
// CR LF; false (and empty) when there is no laser or the element is missing or not closed.
bool BuildLaserDeviceBlock(const std::vector<std::string>& DbLines,
                           const std::vector<TLaserExportEntry>& Lasers, std::string& Text);
// The whole export file: the device block (or the fallback field lines), the pulse data of every
// calibrated laser and the closing remark. `DbLines` empty means no database.
std::string LaserOffsetsFileText(const std::vector<std::string>& DbLines,
                                 const std::vector<TLaserExportEntry>& Lasers, int32_t OnsetPercent);
// The database file read as UTF-8 lines (CR LF or LF); empty when it cannot be read.
std::vector<std::string> ReadDatabaseLines(const std::string& Path);
// "LASER_OFFSETS_yyyy-mm-dd_hh-nn-ss.txt" for a local time.
std::string LaserOffsetsFileName(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                                 int32_t Second);

// The tool's engine over the active TCSPC device, the hardware settings and the instrument tree.
class TOffsetTool {
 public:
  explicit TOffsetTool(TSystem* System);
  virtual ~TOffsetTool();

  // ---- device lists and names ----
  virtual void BuildDeviceLists();
  std::string LaserName(int32_t Laser) const;
  std::string DetName(int32_t Det) const;
  std::string ChanName(int32_t Channel) const;
  // Null (with a warning) for an index outside the lists.
  TLaserAssembly* LA(int32_t Laser);
  // Null (with a warning) for an index outside the lists.
  TLCU* LCUOf(int32_t Laser);
  TDetector* DetectorOf(int32_t Det);
  int32_t FirstPointDetector() const;
  bool IsValidChannel(int32_t Channel) const;

  // ---- run services ----
  void AddWarning(const std::string& Text) { FWarnings.push_back(Text); }
  std::string WarningsText() const;
  const std::vector<std::string>& Warnings() const { return FWarnings; }
  void ClearWarnings() { FWarnings.clear(); }

  // ---- device control: failures become warnings, nothing is raised ----
  void SetFieldWait(TField* Field, double Value, const std::string& What);
  virtual void LaserOn(int32_t Laser);
  virtual void LaserOff(int32_t Laser);
  virtual void SetLaserIntensity(int32_t Laser, double Percent);
  // A negative position leaves that attenuator alone.
  void SetAttenuators(int32_t Laser, int32_t LaserAttenuator, int32_t LCUAttenuator);
  void PutLEDOutOfPath();
  int32_t ShortestPulsePower(int32_t Laser);
  // The larger of two readings 150 ms apart, after 300 ms.
  virtual int32_t ReadCountRate(int32_t Channel);
  // The signal level: the laser at its shortest-pulse power, then the laser's and the unit's
  // attenuators opened step by step until the channel reaches the target count rate; false
  // (and the result marked low signal) when it is missed.
  bool AdjustSignalLevel(int32_t Laser, int32_t Channel, TCalibResult& Result);
  // The field values of all automation devices, saved once until restored; the restore sets the
  // found laser delays again. False (with `Msg`) when the state was not restored completely.
  void TakeSnapshotIfNeeded();
  bool RestoreSnapshot(std::string& Msg);
  bool SnapshotTaken() const { return FSnapshotTaken; }
  // The instrument object whose values the snapshot holds; the program's one when not set.
  TDVAI* FInstrument = nullptr;

  // ---- filters and light path ----
  // The position (the field's value) of the first filter whose first parameter is an optical
  // density rounding to `OD`, in the device's position-name list; -1 without catalogue, list or
  // such a position.
  int32_t FindFilterIndex(const std::string& DeviceName, const std::string& FieldName, double OD);
  // The position of the last splitter whose first parameter reflects exactly `Reflect` (0 or 1).
  int32_t FindSplitterIndex(const std::string& DeviceName, const std::string& FieldName, double Reflect);
  // The field moved to the splitter (or filter) position that fits `Value`; a warning when none does.
  void MoveFilter(const std::string& DeviceName, TField* Field, bool Splitter, double Value);
  // Emission filters open and the beam splitters and group dichroic set so that detector `Number`
  // (1 to 6) sees the light.
  void SetDetectionPath(int32_t Number);
  // The major dichroic moved to the first position that reflects the laser, then the set-point
  // alignment for it; false (with a warning) when there is none or the alignment fails.
  bool SetMainDichroid(int32_t Laser);
  // Step 1 of a run: the laser off behind closed attenuators, the detection path, the detector
  // on, the main dichroic (and alignment) when asked, the pinhole LED out.
  virtual void SetupLightPath(int32_t Det, int32_t Laser, bool WithAlignment);

  // ---- the calibration of one pair: light path, signal level, coarse and fine search ----
  virtual void CalibrateDetector(int32_t Det, int32_t Laser, bool WithAlignment);
  virtual void CalibrateSync(int32_t Laser);
  virtual void CalibrateLaser(int32_t Laser, int32_t Det, bool WithAlignment);
  // The window shows the result stored for a channel or a laser.
  std::function<void(int32_t Channel)> OnShowChannelResult;
  std::function<void(int32_t Laser)> OnShowLaserResult;

  // ---- what the window reads and sets beside the runs ----
  TTCSPCDevice* TCSPCDevice() const { return Device(); }
  // The channel's count rate now (cps), without waiting; 0 when it cannot be read.
  virtual int32_t ChannelCountRate(int32_t Channel);
  // The laser driver's oscillator module set to a repetition rate, when there is one.
  virtual void SetLaserRepetitionRate(double Hz);
  // The confocal unit's pinhole set to a diameter in µm, when there is one.
  virtual void SetPinholeUm(double Um);
  // The positions of the laser's attenuator and of its unit's main attenuator, and its
  // intensity (%); -1 for a missing device.
  virtual int32_t LaserAttenuatorPosition(int32_t Laser);
  virtual int32_t MainAttenuatorPosition(int32_t Laser);
  virtual int32_t LaserIntensity(int32_t Laser);

  // ---- the session: clears results and capture flags, sized to the device's channels ----
  void StartSession();

  // ---- channel offsets ----
  int32_t ChanOffset(int32_t Channel) const;
  bool ShiftChanOffset(int32_t Channel, int32_t Delta);
  std::string OffsetLimitNote() const;
  void CaptureOrigOffset(int32_t Channel);
  bool SyncExtSync();
  int32_t SyncTovaselDiff();
  int32_t StoredBase(int32_t Channel);
  void WriteStoredBase(int32_t Channel, int32_t Value);
  int32_t LiveFromBase(int32_t Channel, int32_t Base);
  void PersistChanOffset(int32_t Channel, int32_t Live);
  // The check when the tool closes; the text of the box it shows (empty when nothing was
  // checked) and whether it is a warning.
  struct TVerifyReport {
    int32_t Checked = 0;
    int32_t Corrected = 0;
    std::string Text;
  };
  TVerifyReport VerifyChannelOffsets();
  // The guide text it shows.
  std::string RestoreChannelOffsets(int32_t First, int32_t Last, bool SkipArray);

  // ---- laser delays ----
  virtual double LaserOffset(int32_t Laser);
  virtual bool SetLaserOffset(int32_t Laser, double Ns);
  double ExportLaserOffset(int32_t Laser);
  // The export of every laser (names, fields and delay texts).
  std::vector<TLaserExportEntry> LaserExportEntries();
  // Writes the export into `Folder` through a temporary renamed into place; false with the path
  // and reason in `Error`. `Path` receives the file written.
  bool SaveLaserOffsets(const std::string& Folder, const std::string& DatabasePath, std::string& Path,
                        std::string& Error);

  // ---- runs on the TCSPC unit ----
  // Processes pending messages, then the abort flag.
  bool Aborted();
  // Waits on the tick counter, 10 ms at a time, until the time is over or the run is aborted.
  void WaitMs(uint32_t Ms);
  double CurrentPeriodPs();
  double FineResolutionFor(double TargetPs) const;
  // Switches the unit into histogram mode (once per run) and back to what it was.
  void EnterHistMode();
  void LeaveHistMode();
  bool AcquireHistogram(int32_t Channel, double ResolutionS, int32_t AcqTimeMs);
  TPulseInfo AnalyzeHistogram(int32_t Bins) const;
  // The coarse measurement over one laser period, unwrapped by up to two 20 ns shifts.
  bool CoarseLocate(int32_t Channel, TCalibResult& Result, TPulseInfo& Pulse,
                    const std::function<bool()>& Shift);
  virtual bool SearchChannelOffset(int32_t OffsetChannel, int32_t MeasuredChannel, int32_t Sign,
                                   TCalibResult& Result);
  bool SearchLaserOffset(int32_t Laser, int32_t MeasuredChannel, TCalibResult& Result);

  // What the window shows: the status line, the guide text and every analysed histogram.
  std::function<void(const std::string&)> OnStatus;
  std::function<void(const std::string&, bool)> OnGuide;
  std::function<void(int32_t First, int32_t Last, const TPulseInfo&)> OnDrawHistogram;

  // The window's state the engine shares with it.
  std::vector<TDetInfo> FDets;
  std::vector<TLaserInfo> FLasers;
  int32_t FGRX23Idx = -1;
  int32_t FGRX23FirstChan = -1;
  std::vector<TCalibResult> FChanResults;
  std::vector<TCalibResult> FLaserResults;
  std::vector<bool> FOrigChanCaptured;
  std::vector<int32_t> FOrigStored;
  std::vector<int32_t> FStoredBase;
  std::vector<bool> FStoredByTool;
  int32_t FLastReqOffset = 0;
  int32_t FLastSetOffset = 0;
  int32_t FOnsetPercent = 50;
  int32_t FTargetPs = 2000;
  int32_t FTargetCountRate = 100000;
  bool FAbortRequested = false;
  THistBuffer FHist{};
  int32_t FHistBins = 0;
  double FHistBinPs = 0;
  bool FInHistMode = false;
  int32_t FSavedMeasMode = 0;
  double FSavedResolution = 0;
  int64_t FSavedAcqTime = 0;

 protected:
  // The instrument's readings behind SyncExtSync and SyncTovaselDiff: false when the field is
  // missing or cannot be read.
  virtual bool ReadExternSync(bool& On);
  virtual bool ReadSlipMirrorPosition(int32_t& Position);
  virtual TTCSPCDevice* Device() const;
  // The clock and the message loop of the waits: the 64-bit tick counter in ms, a sleep, and the
  // processing of pending window messages.
  virtual uint64_t TickCountMs();
  virtual void SleepMs(uint32_t Ms);
  virtual void ProcessMessages();
  // The laser driver's repetition rate in Hz; 0 when there is none or it cannot be read.
  virtual double LaserFrequencyHz();
  // The laser's coarse-delay field; null for a bad index or a missing field.
  virtual TLaserOffsetCoarse* OffsetField(int32_t Laser);
  // The set-point alignment of the system's auto-alignment for the laser, without a window;
  // false with the reason in `Error`.
  virtual bool RunSetpointAlignment(TLaserAssembly* Assembly, std::string& Error);

 private:
  bool ChannelInRange(int32_t Channel) const;
  // One fine histogram analysed, drawn and taken into the result; false with the note when it
  // cannot be acquired or shows no pulse.
  bool FineMeasurement(int32_t Channel, double ResolutionS, TCalibResult& Result, TPulseInfo& Pulse);
  void SetLive(int32_t Channel, int32_t Value);
  // The position of the first (or last) filter of the device's list whose first parameter
  // satisfies `Fits`.
  int32_t FindPosition(const std::string& DeviceName, const std::string& FieldName, bool Last,
                       const std::function<bool(const TFilterParam&)>& Fits);
  // Steps 2 to 4 of a pair: the signal level, then the search unless aborted; the laser off and
  // the result in `Target` also when the search raises.
  void MeasurePair(int32_t Laser, int32_t Channel, TCalibResult& Target,
                   const std::function<void(TCalibResult&)>& Search);
  // The detector's TCSPC channel, or -1 with the warning that it does not exist.
  int32_t ChannelOfDetector(int32_t Det);

  TSystem* FSystem = nullptr;
  std::vector<std::string> FWarnings;
  std::unique_ptr<pugi::xml_document> FSnapshotDoc;
  bool FSnapshotTaken = false;
};

}  // namespace vsk
