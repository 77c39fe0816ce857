#pragma once
// External lasers fed into auxiliary input channels of the excitation unit: the container of
// one external laser, the laser with its user-entered wavelength and the auxiliary channel with
// its polarisation attenuator (TLaserWithAux, through which alignment, calibration and laser
// selection treat an internal laser assembly and an external laser alike, is in LaserWithAux.h); the records
// of measured maximum powers and the order of alignment set-points. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/devices/SafetyDevices.h"

namespace vsk {

class TCustomLaser;
class TPolAttenuator;

// The wavelength of an external laser in nm, entered by the user and never sent to the
// device-control library; each change reaches the registered handlers.
class TAUXWavelength : public TKeepAttributes<TDragFrameField> {
 public:
  using THandler = std::function<void(TDevice* Sender, double NewWL)>;
  using TKeepAttributes<TDragFrameField>::TKeepAttributes;
  void SetDVDCValue(uint64_t TransactionHandle) override;
  // Appends an assigned handler (the same one may be added more than once).
  void SetOnWLChange(THandler Handler);
  size_t HandlerCount() const { return FOnWLChangeList.size(); }

 private:
  std::vector<THandler> FOnWLChangeList;
};

class TCustomLaser : public THighlightDevice {
 public:
  using THighlightDevice::THighlightDevice;
  TAUXWavelength* GetWavelength();
  // Links the channel; its attenuator then reloads its calibration on every wavelength change.
  void SetAuxCh(TAuxChannel* Value);
  TAuxChannel* AuxCh() const { return FAuxCh; }
  // Enabling warns when the oscillator module does not follow the external trigger, then lets
  // the system re-adjust tube lens and pinhole.
  void SetEnabled(bool Value);
  bool Enabled() const { return FEnabled; }
  void DisableInBD();
  std::function<void(TCustomLaser& Laser)> OnDisableFromDVAI;
  // The laser's fields in a window at the mouse, or that window brought to the front; nothing
  // for a laser without fields, outside a container or with an error.
  void ShowFieldDialog() override;
  TDeviceWindow* FieldDialog() const { return FFieldDialog.get(); }

 private:
  std::unique_ptr<TDeviceWindow> FFieldDialog;
  TAUXWavelength* FWavelength = nullptr;
  TAuxChannel* FAuxCh = nullptr;
  bool FEnabled = false;
};

// The external lasers and channels the laser selection offers; the lists do not own them.
struct TExtLasWrapper {
  std::vector<TCustomLaser*> ExtLas;
  std::vector<TAuxChannel*> AuxChan;
};

// A power measured at the sample for one laser setting.
struct TPowerMaxEntry {
  double PowerMax = 0;
  bool IsCW = false;
  double Intensity = 0;
  int32_t Reprate = 0;
  int32_t IrisPos_um = 0;
  // The repetition rate counts only for pulsed operation; intensities within 1e-12 relative.
  bool IsMatching(bool AIsCW, double AIntensity, int32_t ARepRate, int32_t AIrisPos_um) const;
};

struct TPowerMaxList {
  const TContainer* LaserAssembly = nullptr;
  std::vector<std::unique_ptr<TPowerMaxEntry>> Items;
};
struct TLaserPowerList {
  std::vector<std::unique_ptr<TPowerMaxList>> Items;
  // The first list of the assembly; null when none.
  TPowerMaxList* GetByLaserAssembly(const TContainer* LA) const;
};

}  // namespace vsk
