#pragma once
// The lasers of the instrument tree as lines of the laser editor's list: one line per laser
// assembly of the laser coupling units (with laser head and attenuator), then one per usable
// external laser. Changes of a line go to the device fields; field-change messages of the
// device-control library come back into the lines; after every such message the power at the
// sample of each line is computed again from the measured power limits and the transmissions of
// the optics (µW). The window layer puts the list into a laser editor. GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/widgets/ExDetModel.h"
#include "instrument/devices/ExternalLasers.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

class TAttenuator;
class TAutomationField;
class TCalibCurveList;
class TCustomLaser;
class TLaserAssembly;
class TMainAttenuator;
class TField;
class TShutter;
class TSystem;
class TVUXD;

// The intensity of the "shortest pulse" level of a laser: the integer setting "Laser"/<wl> of
// the hardware settings store; 50 when none is registered.
int32_t ShortestPulseIntensity(int32_t WL);
// The level an intensity reading stands for: k = Round(value × 10) div 10; k = Round(maximum)
// is the maximum power, k = the shortest-pulse setting the shortest pulse, else variable.
TIntensityLevel IntensityLevelOf(float Value, float FieldMax, int32_t Shortest);

// The editor's attenuator slider (0 to 100 %) over an attenuator's position field: the field's
// range, narrowed to the positions its transmission curves cover, with 100 % at the end that
// lets most light through. Without a usable range the percent is the position.
struct TAttenuatorScale {
  double Lo = 0;
  double Hi = 100;
  bool Reversed = false;  // 100 % at Lo

  // WL < 0: the curves of every wavelength.
  static TAttenuatorScale Of(TField* Position, const TCalibCurveList* Calib, int32_t WL);
  int32_t ToPosition(double Percent) const;
  double ToPercent(double Position) const;
};

class TLaserSelection {
 public:
  TLaserSelection();
  ~TLaserSelection();
  TLaserSelection(const TLaserSelection&) = delete;
  TLaserSelection& operator=(const TLaserSelection&) = delete;

  // Binds the lines to the lasers of `Sys`; false (not ready, lines untouched) without laser
  // driver, oscillator module, coupling units, their main attenuators and shutters, or lasers.
  // `Lines` stays the caller's and must outlive the selection.
  bool Init(TSystem* Sys, TLasers& Lines);
  bool IsReady() const { return FIsReady; }

  // The lines' change event: writes what changed to the devices (Index -1: only the switches,
  // the main attenuator and the main shutter).
  void LaserChangeEvent(TLasers& Lasers, int32_t Index);
  // A library message: true when it concerned a laser field (then the lines follow it). Every
  // field-change message ends in CalcPower.
  bool SetLaserEdit(const TDVDCMessage& AMsg);
  // The power at the sample of every internal line, in µW (NaN where unknown).
  void CalcPower();
  void AddLaserToPowerList(TLaserAssembly* LA);
  // An external laser was switched off elsewhere: its line goes off.
  void DisableExtLaser(TCustomLaser& Laser);

  int32_t InternalCount() const { return static_cast<int32_t>(FInternal.size()); }
  int32_t LineCount() const;
  TLaserPowerList& LaserPowerList() { return FLaserPowerList; }
  TExtLasWrapper* ExtLasers() const { return FExtLasers.get(); }
  // How a line's or the main attenuator's power share maps onto its positions.
  TAttenuatorScale LineScale(int32_t Index) const;
  TAttenuatorScale MainScale(TMainAttenuator* Att) const;
  TLasers* Lines() const { return FLines; }
  TSystem* System() const { return FSystem; }

 private:
  void LineChanged(TLaserSettings& Line, int32_t Index);
  void SetPinholeActiveWL();
  void UpdateMainShutter();
  void RunSyncTransaction(TAutomationField* Sync, bool On);
  bool ShutterOpen(TShutter* Shutter) const;

  TSystem* FSystem = nullptr;
  TVUXD* FVUXD = nullptr;
  TLasers* FLines = nullptr;
  std::vector<TMainAttenuator*> FMainAttenuatorList;
  std::vector<TShutter*> FShutterList;
  std::vector<TLaserAssembly*> FInternal;
  std::unique_ptr<TExtLasWrapper> FExtLasers;
  TLaserPowerList FLaserPowerList;
  bool FIsReady = false;
  // The selection as its lasers' disable events reach it; empty once it is gone.
  std::shared_ptr<TLaserSelection*> FSelf;
};

// The log texts of CalcPower, each after the line's name.
inline constexpr char kCalcPowerMaxBelowZero[] = ": Calc power failed. Max power below zero.";
inline constexpr char kCalcPowerNoAttenuator[] =
    ": Calc power failed. Transmission calib for attenuator missing.";
inline constexpr char kCalcPowerNoMainAttenuator[] =
    ": Calc power failed. Transmission calib for main attenuator missing.";
inline constexpr char kCalcPowerNoDichroic[] =
    ": Calc power failed. Reflectivity calib for major dichroic missing.";
inline constexpr char kCalcPowerNoSlipMirror[] =
    ": Calc power failed. Transmission calib for Tovasel missing.";

}  // namespace vsk
