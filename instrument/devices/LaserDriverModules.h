#pragma once
// The two modules of the laser driver as devices of the block diagram:
// - TVUXD, the oscillator module: the repetition rate (laser frequency), the laser mode, the
//   external-sync switch and whether the module is synchronised to the trigger. The rest of the
//   program reads the repetition rate and the sync mode here, and the module keeps GlobalExtSync
//   up to date whenever its external-sync field reports a change. Its icon is the wheel with the
//   picture of the current laser mode and a white dot that turns with the first main field.
// - TVCY, the controller module: its enable switch and whether the laser is locked, shown as a
//   red (locked) or green bar under the icon.
// GUI thread only.

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/KeepAttributes.h"

namespace vsk {

#define VSK_MODULE_FIELD(Name, Base)              \
  class Name : public TKeepAttributes<Base> {     \
   public:                                        \
    using TKeepAttributes<Base>::TKeepAttributes; \
  };
VSK_MODULE_FIELD(TLaserFrequency, TAutomationField)
// The laser mode selects one of the module's operating modes, numbered like its pictures.
VSK_MODULE_FIELD(TLaserMode, TPosition)
VSK_MODULE_FIELD(TExternSync, TAutomationField)
VSK_MODULE_FIELD(TTriggerSynchronized, TAutomationField)
VSK_MODULE_FIELD(TLaserLocked, TAutomationField)
#undef VSK_MODULE_FIELD

class TVUXD : public TKeepAttributes<TWheelDevice> {
 public:
  using TKeepAttributes<TWheelDevice>::TKeepAttributes;

  // The module's first field of exactly that class, cached once found; null without one.
  TLaserFrequency* GetLaserFrequency();
  TLaserMode* GetLaserMode();
  TExternSync* GetExternSync();
  TTriggerSynchronized* GetSynchronized();

  // "XML\r\nField\r\nmissing" unless the module has a laser-frequency and a laser-mode field
  // (the last of each counts); a position field is not needed.
  void Check() override;
  // A change of the external-sync field sets GlobalExtSync to its value.
  void AfterFieldChange(TField* Fld) override;
  // The wheel scale of the laser-frequency field over 270 degrees; nothing without it.
  void SetAngles() override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;

 private:
  TLaserFrequency* FLaserFrequency = nullptr;
  TLaserMode* FLaserMode = nullptr;
  TExternSync* FExternSync = nullptr;
  TTriggerSynchronized* FSynchronized = nullptr;
};

class TVCY : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
  // The first field of exactly class TLaserLocked, looked up on every call; null without one.
  TLaserLocked* GetLaserLocked() const;
  // In error the automation device's icon; otherwise, with an enabled and a laser-locked field
  // and at least two pictures, picture 0 (enabled) or 1 with the bar of the lock state.
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
};

}  // namespace vsk
