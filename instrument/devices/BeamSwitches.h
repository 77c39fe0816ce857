#pragma once
// Devices of the block diagram that switch the beam path or the microscope's light and show the
// switch state in their icon:
// - TSlipMirror: slides into or out of the beam and so sends the laser light to one of two
//   following devices; a click moves it to the other end position;
// - TSidePort: the side-port selector of the microscope body; a click closes every shutter and
//   steps to the next position; the laser path goes on in every position but 0;
// - TFilterWheel: a wheel whose moves are shielded by the pinhole LED as a shutter; its icon
//   marks the reference position (TFilterTurret places the mark differently);
// - TIllumination: a lamp with a brightness; a click switches it off and back on.
// GUI thread only.

#include <cstdint>

#include "instrument/automation/WheelDevices.h"

namespace vsk {

class TOpPath;

// Copies the visibility of the path it continues: the first laser path of the source device
// with the same index. Nothing without source device or such a path.
void CopyLaserPathShow(TOpPath& Path);
// Draws icon `Index` of the device, stretched, on the diagram's background.
void DrawStateIcon(TDevice& Device, QPainter& ACanvas, int32_t xOff, int32_t yOff, int32_t Index);

class TSlipMirror : public TPositionDevice {
 public:
  using TPositionDevice::TPositionDevice;
  // To MaxValue, or to MinValue when the mirror is there already; at once.
  void LeftMouseDown(TPoint ClickPnt) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  void AfterFieldChange(TField* Fld) override;
  // In the beam (position not 0) the paths to the second exit are hidden, out of it those to
  // the first.
  void UpdateOpPaths() override;

 protected:
  // The targets of the first and of the last later system path.
  void GetExits(TDevice*& First, TDevice*& Second) const;
};

// The slip mirror of the calibration path.
class TSlipMirrorCalib : public TSlipMirror {
 public:
  using TSlipMirror::TSlipMirror;
};

class TSidePort : public TPositionDevice {
 public:
  using TPositionDevice::TPositionDevice;
  // Closes every shutter (through the system, waiting for it), then steps to the next position.
  void LeftMouseDown(TPoint ClickPnt) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // The paths, then the system adjusts tube lens and pinhole.
  void AfterFieldChange(TField* Fld) override;
  // Position 0 hides the laser paths to the last system target.
  void UpdateOpPaths() override;
};

class TFilterWheel : public TWheelDevice {
 public:
  using TWheelDevice::TWheelDevice;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // The pinhole LED joins the move's transaction as a shutter.
  void BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle) override;
  // ... and goes back once the move is done.
  void AfterFieldChange(TField* Fld) override;

 protected:
  // Whether the move concerns the LED rule: no error, under a system, a position field.
  bool IsShieldedMove(TField* Fld) const;
  // The reference mark's circle in the device's own coordinates (left, top, size).
  virtual void MarkerPlace(int32_t& Left, int32_t& Top, int32_t& Size) const;
};

class TFilterWheelEmission : public TFilterWheel {
 public:
  using TFilterWheel::TFilterWheel;
};

class TDichroicWheel : public TFilterWheel {
 public:
  using TFilterWheel::TFilterWheel;
};

class TFilterTurret : public TFilterWheel {
 public:
  using TFilterWheel::TFilterWheel;

 protected:
  void MarkerPlace(int32_t& Left, int32_t& Top, int32_t& Size) const override;
};

// The integer brightness of a lamp or LED.
class TBrightness : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
};

class TIllumination : public TAutomationDevice {
 public:
  using TAutomationDevice::TAutomationDevice;
  void LeftMouseDown(TPoint ClickPnt) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // "XML\r\nField\r\nmissing" without a TBrightness field.
  void Check() override;

  // The first field of exactly class TBrightness, cached once found.
  TBrightness* GetBrightness();
  // Off, or back on to the brightness it had when switched off (50 the first time).
  void Toggle();
  int32_t PrevVal() const { return FPrevVal; }

 protected:
  int32_t FPrevVal = 50;  // the brightness the next switch-on restores

 private:
  TBrightness* FBrightness = nullptr;
};

}  // namespace vsk
