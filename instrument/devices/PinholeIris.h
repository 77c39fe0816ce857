#pragma once
// The pinhole of the confocal unit and the irises of the input channels, both wheel devices of
// the block diagram:
// - TPinhole converts between its motor steps and the diameter in µm through the calibration
//   "PinholePos", and between µm and Airy units from the objective's magnification and NA, the
//   magnification of the optics in front of the pinhole and the active laser wavelength; a lock
//   field keeps the system from changing the diameter on its own;
// - TIris gives, for an iris position and a wavelength, the tube-lens position ("TubelensIris")
//   and the pinhole diameter ("PinholeIris") that match the beam it lets through.
// GUI thread only.

#include <QPointer>

#include <cstdint>
#include <memory>

#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/CalibCurve.h"

class QObject;
class QWidget;

namespace vsk {

class TDragFrame;
class TPinhole;

// The widget layer's side of the pinhole's two diameter frames, which other windows place in
// their panels: it makes them and writes into them. A frame's apply reaches the pinhole's
// OnChangePositionInMu or OnChangePositionInAU. Without a factory (headless) there are no frames.
class IPinholeFrameFactory {
 public:
  virtual ~IPinholeFrameFactory() = default;
  // An integer frame in "µm" from 20 to 1000, or a float frame in "AiryU." with one decimal, a
  // step of 0.1 and no value below 0; group `Pinhole`'s label, value name "Position". `Guard`
  // receives the frame as an object, whose end tells the pinhole that the frame is gone.
  virtual TDragFrame* CreateMuFrame(TPinhole& Pinhole, int32_t Value, QObject*& Guard) = 0;
  virtual TDragFrame* CreateAUFrame(TPinhole& Pinhole, double Value, QObject*& Guard) = 0;
  virtual void WriteMu(TDragFrame* Frame, int32_t Value) = 0;
  // The Airy-unit frame is enabled exactly when the diameter can be given in Airy units.
  virtual void WriteAU(TDragFrame* Frame, double Value, bool Enabled) = 0;
  // Lights the frame red while the pinhole moves, none when it is where it was sent.
  virtual void WriteMoving(TDragFrame* Frame, bool Moving) = 0;
  // The pinhole goes: its frame no longer reports to it, and is freed when no window took it.
  virtual void ReleaseFrame(TDragFrame* Frame) = 0;
};
// The factory stays the caller's; null removes it.
void SetPinholeFrameFactory(IPinholeFrameFactory* Factory);
IPinholeFrameFactory* PinholeFrameFactory();

class TInputChannelBase;

// True: the pinhole diameter must not be changed automatically.
class TLockPinhole : public TAutomationField {
 public:
  using TAutomationField::TAutomationField;
};

inline constexpr int32_t kMissingCalibrationMessage = 4000;

class TPinhole : public TWheelDevice {
 public:
  explicit TPinhole(const TBDCreateArgs& Args);
  ~TPinhole() override;

  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // Refreshes the frames that show the diameter.
  void AfterFieldChange(TField* Fld) override;
  // The device's values, the position with "ValueString" = the diameter ("150.00 µm").
  void PutValuesToXML(pugi::xml_node xDev) override;
  // Three quarters of a turn over the position's range.
  void SetAngles() override;

  // One Airy unit at the pinhole in µm; -1 unless magnification, factor, NA and wavelength are
  // all positive.
  double AiryUnitInMu() const;
  // Integer µm, or -1 when the Airy unit cannot be computed.
  int32_t PhAiryUnitToSizeInMu(double AU) const;
  double PhSizeInMuToAiryUnit(int32_t Size) const;
  // The diameter in µm at a motor step (the current position for a negative step); -1 when the
  // calibration is in error, 0 for a negative diameter.
  double PositionGetValueInMu(int32_t AStep);
  // Moves to the diameter within the transaction (0: at once); nothing when the calibration is
  // in error, gives no step, or the step is the current one.
  void PositionSetValueInMu(double ASize, uint64_t TransactionHandle);

  void SetFActiveWL(int32_t Value);
  void SetMagFactor(int32_t Value);
  void SetObjectiveMag(int32_t Value);
  void SetObjectiveNA(float Value);
  int32_t ObjectiveMag() const { return FObjectiveMag; }
  float ObjectiveNA() const { return FObjectiveNA; }
  int32_t MagFactor() const { return FMagFactor; }
  int32_t ActiveWL() const { return FActiveWL; }

  // The first field of class TLockPinhole or a subclass, cached once found.
  TLockPinhole* GetLockPinhole();
  bool GetIsLocked();
  bool IsLocked() { return GetIsLocked(); }

  // The two frames, made on the first call; null for a device in error or without factory.
  // Windows own them; the pinhole only writes into them while they exist.
  TDragFrame* CreateDragFramePosMu();
  TDragFrame* CreateDragFramePosAU();
  TDragFrame* PositionInMuFrame() const { return FPositionInMuGuard ? FPositionInMu : nullptr; }
  TDragFrame* PositionInAUFrame() const { return FPositionInAUGuard ? FPositionInAU : nullptr; }
  // The frames' apply handlers: the pinhole moves to the diameter at once.
  void OnChangePositionInMu(int32_t Value);
  void OnChangePositionInAU(double Value);

  TCalibCurveList& PHCalibPos() { return *FPHCalibPos; }
  // The diameter shown by the frames after the last refresh: µm rounded, and Airy units (-1:
  // not computable, the frame disabled).
  int32_t ShownSizeInMu() const { return FShownSizeInMu; }
  double ShownSizeInAU() const { return FShownSizeInAU; }
  // The diameter of the white disc the icon draws, in pixels.
  int32_t IconDiscDiameter();

 private:
  TLockPinhole* FLockPinhole = nullptr;
  TDragFrame* FPositionInMu = nullptr;
  QPointer<QObject> FPositionInMuGuard;
  TDragFrame* FPositionInAU = nullptr;
  QPointer<QObject> FPositionInAUGuard;
  int32_t FObjectiveMag = 0;
  float FObjectiveNA = 0;
  int32_t FMagFactor = 0;
  int32_t FActiveWL = 0;
  std::unique_ptr<TCalibCurveList> FPHCalibPos;
  int32_t FShownSizeInMu = -1;
  double FShownSizeInAU = -1;
};

class TIris : public TWheelDevice {
 public:
  explicit TIris(const TBDCreateArgs& Args);
  ~TIris() override;

  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  // A position change makes the system adjust tube lens and pinhole.
  void AfterFieldChange(TField* Fld) override;
  void SetAngles() override;

  // The tube-lens position at the current (or given) iris position for the wavelength; false
  // when WL < 0 or the calibration gives no number.
  bool CalcTubeLensPos(int32_t WL, float& TLPos);
  bool CalcTubeLensPos(float IrisPosition, int32_t WL, float& TLPos) const;
  // The pinhole diameter, times PHFactor when that is positive.
  bool CalcPinholePos(int32_t WL, float& PHPos, float PHFactor);
  bool CalcPinholePos(float IrisPosition, int32_t WL, float& PHPos, float PHFactor) const;

  TCalibCurveList& CalibTubeLens() { return *FCalibTubeLens; }
  TCalibCurveList& CalibPinhole() { return *FCalibPinhole; }
  // The white disc's diameter in pixels.
  int32_t IconDiscDiameter();

 private:
  std::unique_ptr<TCalibCurveList> FCalibTubeLens;
  std::unique_ptr<TCalibCurveList> FCalibPinhole;
};

}  // namespace vsk
