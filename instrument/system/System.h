#pragma once
// TSystem: the root container of the instrument tree. It holds the top-level units (laser
// driver, optical unit, microscope body, microscope control, one laser coupling unit per laser
// line group, one container per external laser) and answers what the program asks about the
// instrument as a whole: which units and lasers exist and which lasers are on, which scanner is
// in the beam, whether the hardware was initialised. After every load it checks the mandatory
// components, builds the laser paths along the system paths (refusing paths that form a cycle)
// and starts the safety-bus keep-alive thread.
//
// It also keeps the busy devices: outstanding requests of the device-control library (started
// transactions, position writes of selected devices) until the library reports them finished,
// or for at most a minute. Every change between busy and idle is announced through
// OnBusyDeviceChange. GUI thread; the busy list has a lock of its own.
//
// It runs the rules of the beam path (TBeamPathSystem) over its units (TBeamPathTree) through its
// beam-path coordinator, and answers the safety check's state of its microscope control.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instrument/devices/BeamPathCoordination.h"
#include "instrument/devices/BeamPathSystem.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/model/Container.h"
#include "instrument/system/MainBlockDiagram.h"

class QTimer;

namespace vsk {

class TAlignmentFile;
class TAutomationProc;
struct TAlignParams;

// What the alignment layer makes for the system root: the auto-alignment object and its parameter
// block, which the alignment file then overrides.
struct TAutoAlignmentMade {
  std::unique_ptr<TAutomationProc> Object;
  TAlignParams* Params = nullptr;
};

// A wavelength in nm with the index of the input channel the laser feeds.
struct TSetpointInfo {
  int32_t WL = 0;
  int32_t Channel = 0;
  bool operator==(const TSetpointInfo&) const = default;
};

// One outstanding request of the library: a field write (device and field name) or a whole
// transaction (empty names).
struct TBusyDev {
  std::string DeviceName;
  std::string FieldName;
  int32_t RequestID = 0;
  uint32_t StartTick = 0;  // ms
};

// Raised after every change of the busy list that leaves it busy (an entry added) or idle (empty
// after a removal or a timer round); the main window shows it. Empty by default.
extern std::function<void(bool Busy)> OnBusyDeviceChange;

// What the hardware start-up opened. Set by the start-up; the mandatory check asks it.
struct TOpenedHardware {
  bool TCSPC = false;
  bool PiezoScanner = false;
  bool GalvoScanner = false;
  bool FocusCamera = false;
  bool PinholeCamera = false;
  bool LaserbeamCamera = false;
};
using TOpenedHardwareQuery = std::function<TOpenedHardware()>;
// Null restores the default: the TCSPC unit and the scanners as the acquisition devices of the
// start-up hold them, no cameras.
void SetOpenedHardwareQuery(TOpenedHardwareQuery Query);
TOpenedHardware OpenedHardware();

class TSystem : public TContainer, public TBeamPathSystem, public TBeamPathTree {
 public:
  explicit TSystem(const TBDCreateArgs& Args);
  ~TSystem() override;

  // Destroys the tree and forgets the cached units.
  void ClearChilds() override;
  // After the container's path resolution: refuses paths that form a cycle (HasError with the
  // cycle named), otherwise adds the laser paths, one set per laser head, along the system paths.
  void UpdateOpPahts() override;
  // The container's update, the cycle and mandatory checks, then the safety-bus thread.
  void Update() override;
  // Re-initialises the tree, then the simplified block diagram.
  void Reinit() override;
  TMainBlockDiagram* MainBlockDiagram() const { return FMainBD; }
  void SetMainBlockDiagram(TMainBlockDiagram* Value) { FMainBD = Value; }
  // Shows the expert view (its own window, built by the first Update that passed the checks);
  // nothing before. `Parent` is not used.
  void ShowBlockDiagram(QWidget* Parent) override;
  // The expert view is hidden when the user closes it, and kept.
  void OnCloseBD() override;

  bool HasError() const { return FHasError; }
  bool HasError() override { return FHasError; }
  const std::string& LastErrorMsg() const { return FLastErrorMsg; }
  void ClearError() {
    FHasError = false;
    FLastErrorMsg.clear();
  }
  void SetError(std::string Msg) {
    FHasError = true;
    FLastErrorMsg = std::move(Msg);
  }

  // Units: direct children of exactly that class, cached once found.
  TLaserDriver* GetLaserDriver();
  TMOU* GetMOU();
  TMicBody* GetMicBody();
  TMicControl* GetMicControl();
  int32_t GetLCUCount() const;
  TLCU* GetLCUByIdx(int32_t Idx) const;
  int32_t GetCustomLaserCount() const;
  TCustomLaserContainer* GetCustomLaserByIdx(int32_t Idx) const;
  // "Tovasel" when the galvo scanner's slip mirror is in the beam (position 0), else "Piezo".
  std::string GetScanner();
  // The microscope controller's initialisation flag; false without it.
  bool GetHWInitStatus();
  void SetHWInitStatus(bool Value);
  // A laser of the tree was switched on or off (confirmed): the beam path is adjusted for the
  // lasers that are on, unless the adjustment is blocked (then that is logged).
  void LaserOutputChanged(TLaserHead& Head, TField& Output);
  // The safety bus was lost: every laser output of the tree and every external laser goes off.
  void SwitchLasersOff();
  // What the keep-alive thread does itself when the bus is lost, before the GUI thread hears of
  // it: every laser head's output written off through the library, by the names taken now.
  std::function<void()> LaserOutputsOffAction();
  // While true, the laser heads leave tube lens and pinhole alone; storing false adjusts them for
  // the side port's position.
  bool BlockAiryAdjustment() const { return FBeamPath.BlockAiryAdjustment(); }
  void SetBlockAiryAdjustment(bool Value) { FBeamPath.SetBlockAiryAdjustment(Value); }
  TBeamPathCoordinator& BeamPath() { return FBeamPath; }

  // The rules of the beam path.
  void SetTubeLensAndPinhole(TField* AFld) override { FBeamPath.SetTubeLensAndPinhole(AFld); }
  void SetISMMotorizedLens() override { FBeamPath.SetISMMotorizedLens(); }
  void SetLEDShutter(TAutomationField* AFld, uint64_t TransactionHandle) override {
    FBeamPath.SetLEDShutter(AFld, TransactionHandle);
  }
  void ResetLEDShutter(TField* AFld) override { FBeamPath.ResetLEDShutter(AFld); }
  // Every shutter of the tree closed in one transaction of the prepare-system window.
  void CloseShutter(TField* AFld) override;
  // Every detector of the tree switched off in one transaction of the prepare-system window.
  void DisableDetectors(TField* AFld);
  // The polarisation controller of the confocal unit re-evaluates its default position.
  void TogglePolControllerDefPos() override;
  // After the major dichroic, the galvo slip mirror or the objective settled on a new position:
  // every input channel's tilt mirror and beam displacer go to the set points stored for the new
  // beam-path configuration, in one transaction (waited for, at most a minute). Nothing while
  // one of those three still moves, or without alignment file.
  void SetBeamAlign(TField* AFld) override;
  // Loads the alignment file of the data folder into AlignmentFile(), its parameters over the
  // defaults of the auto-alignment (AlignParams()); a file that cannot be read is reported and
  // leaves no set points. With MakeAutoAlignment installed it first makes the auto-alignment
  // object, whose parameters the file then overrides. The first update that passes the checks
  // calls it, and every later one that finds no object (a reload frees it with the tree).
  void CreateAutoAlignment();
  static std::function<TAutoAlignmentMade(TSystem&)> MakeAutoAlignment;
  TAutomationProc* AutoAlignment() const { return FAutoAlignment.get(); }
  // The calibration procedure, made with the auto-alignment by MakeCalibration when installed
  // and freed with the tree; ShowCalibrationDlg opens its dialog (nothing without either).
  static std::function<std::unique_ptr<TAutomationProc>(TSystem&)> MakeCalibration;
  static std::function<void(TAutomationProc& Calibration)> OnShowCalibrationDlg;
  TAutomationProc* Calibration() const { return FCalibration.get(); }
  void ShowCalibrationDlg();
  // The laser power measurements (installed and custom lasers), made with the calibration when
  // installed and freed with the tree.
  static std::function<std::unique_ptr<TAutomationProc>(TSystem&)> MakePowerMeasurement;
  static std::function<std::unique_ptr<TAutomationProc>(TSystem&)> MakePowerMeasurementAUX;
  TAutomationProc* PowerMeasurement() const { return FPowerMeasurement.get(); }
  TAutomationProc* PowerMeasurementAUX() const { return FPowerMeasurementAUX.get(); }
  TAlignmentFile* AlignmentFile() const { return FAlignmentFile.get(); }
  const TAlignParams& AlignParams() const { return *FAlignParams; }
  void SetAutofocus(TField* AFld) override;
  // Switches the autofocus, handing the Z axis over with the scanners; false with the reason.
  bool EnableAutofocus(bool Enable, std::string& Msg);
  // Raised with the new state after every switch of the autofocus that reached the device.
  std::function<void(bool Enabled)> OnAutofocusEnabled;
  std::vector<int32_t> BeamPathAllLaserWavelengths() override;
  std::vector<TBeamLaser> BeamPathActiveLasers() override;
  // The dichroic position the channel was last aligned for, from the alignment layer's record
  // (AlignedDichroicRecord); without one every channel counts as never aligned.
  std::string AlignedDichroicPosition(int32_t Channel) override;
  static std::function<std::string(int32_t Channel)> AlignedDichroicRecord;

  // What the rules look at.
  bool IsISMDetectorActive() override;
  std::vector<TChannelIris> InputChannelIrises() override;
  bool IsAuxChannel(int32_t Channel) override;
  TField* TubeLensPosition() override;
  TPinhole* Pinhole() override;
  TField* GalvoSlipMirrorPosition() override;
  TField* SidePortPosition() override;
  std::vector<TBeamLaser> ActiveLasers() override;
  std::vector<TBeamLaser> AllLasers() override;
  TAutomationField* PinholeLEDInPath() override;
  void Log(TBeamPathLogLevel Level, const std::string& Text) override;
  TISMLens* ISMLens() override;
  bool IsTovaselInBeam() override;
  std::string ObjectivePositionText() override;

  // One wavelength per laser assembly of every laser coupling unit, ascending.
  std::vector<int32_t> GetAllLaserWavelengths(TWavelengthType WLtype);
  // Only those whose laser output is on.
  std::vector<int32_t> GetActiveLaserWavelengths(TWavelengthType WLtype);
  // With the input channel: the coupling unit's index, or the external laser's auxiliary
  // channel; ordered by wavelength, then channel.
  std::vector<TSetpointInfo> GetAllLaserWavelengthsAndIndex(TWavelengthType WLtype);
  std::vector<TSetpointInfo> GetActiveLaserWavelengthsAndIndex(TWavelengthType WLtype);

  // Sets HasError unless the units that every instrument has are there.
  void CheckMandatoryContainer();
  // "Missing components:" and one line per missing component; HasError when any is missing.
  void CheckMandatoryDevices();
  // Continues `Path` of a laser along every followed path of the device it reaches.
  void AddLaserPath(TOpPath& Path);

  // Busy devices.
  // Fills the list of devices whose position writes are tracked, and binds the prepare-system
  // window's transaction starts to AddBusyDevByID.
  void InitBusyDevsOfInterest();
  const std::vector<std::string>& BusyDevsOfInterest() const { return FBusyDevsOfInterest; }
  // A position write outside a transaction: tracked when the device is of interest (names
  // compared without regard to case).
  void AddBusyDev(const std::string& DevName, const std::string& FldName, int32_t RequestID);
  // Adds the request (a negative id: nothing); a later request of the same device field
  // replaces the earlier one.
  void AddBusyDevByID(const std::string& DevName, const std::string& FldName, int32_t RequestID);
  // The request finished; when it is not listed, every entry whose request the library reports
  // done goes.
  void RemoveBusyDev(int32_t RequestID);
  // Removes entries older than kBusyDevTimeoutMs.
  void OnBusyDevTimer();
  bool GetIsDevBusy() const;
  std::vector<TBusyDev> BusyDevList() const;
  QTimer* BusyDevTimer() const { return FBusyDevTimer.get(); }
  static constexpr uint32_t kBusyDevTimeoutMs = 60000;
  static constexpr int kBusyDevTimerMs = 10000;

  // Expert view: the widget layer builds the window of the system's fields after the first
  // load that passes the checks, through this hook (headless: none).
  static std::function<void(TSystem&)> BuildExpertView;

 private:
  std::vector<TSetpointInfo> LaserWavelengthsAndIndex(TWavelengthType WLtype, bool ActiveOnly);
  std::vector<int32_t> LaserWavelengths(TWavelengthType WLtype, bool ActiveOnly);
  // Every laser assembly of every laser coupling unit (only those whose output is on), with the
  // unit's index.
  void ForEachCoupledLaser(bool ActiveOnly, const std::function<void(TLaserAssembly&, int32_t)>& Visit);
  void CheckUnits(const TOpenedHardware& Opened);
  TConfocalUnit* ConfocalUnit();
  TExcitationUnit* ExcitationUnit();
  void Missing(const std::string& Line);

  bool FHasError = false;
  std::string FLastErrorMsg;
  TLaserDriver* FLaserDriver = nullptr;
  TMOU* FMOU = nullptr;
  TMicBody* FMicBody = nullptr;
  TMicControl* FMicControl = nullptr;
  TMainBlockDiagram* FMainBD = nullptr;  // not owned
  TBeamPathCoordinator FBeamPath{*this};
  std::unique_ptr<TBeamPathTree::TISMLens> FISMLens;  // the last answer of ISMLens

  std::unique_ptr<TAlignmentFile> FAlignmentFile;
  std::unique_ptr<TAlignParams> FAlignParams;
  std::unique_ptr<TAutomationProc> FAutoAlignment;        // points into the tree: freed before it
  std::unique_ptr<TAutomationProc> FCalibration;          // likewise
  std::unique_ptr<TAutomationProc> FPowerMeasurement;     // likewise
  std::unique_ptr<TAutomationProc> FPowerMeasurementAUX;  // likewise
  std::unique_ptr<QTimer> FBusyDevTimer;
  std::vector<std::string> FBusyDevsOfInterest;
  mutable std::mutex FBusyDevLock;
  std::vector<TBusyDev> FBusyDevList;
};

// Collects the usable external lasers of the system: the auxiliary channel i with attenuator and
// shutter and the external-laser container i whose laser has its wavelength field. Appends each
// pair to the wrapper; true when at least one was appended (false without system, wrapper or
// excitation unit).
bool GetValidExtLasers(TSystem* System, TExtLasWrapper* Wrapper);

}  // namespace vsk
