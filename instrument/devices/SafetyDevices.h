#pragma once
// The microscope-control part of the instrument tree and the laser-safety logic around it: the
// microscope-control container with its micro-controller, the laser-safety bus master with its
// safety-mode field (and the access-code dialog of the maintenance mode with laser), the
// combined event mask that turns interlock events into messages for the user, the key switch
// and the water monitor; the beam switch and the marker switch; and the devices that stand for
// the TCSPC unit and the two scanners in the block diagram. GUI thread only; the one partner on
// another thread is the safety-bus keep-alive thread, which guards its mode with its own lock.

#include <functional>
#include <optional>
#include <string>

#include "instrument/automation/AutomationDevice.h"
#include "instrument/devices/KeepAttributes.h"
#include "instrument/model/Container.h"

namespace vsk {

// Fields that differ from the automation field by class only.
#define VSK_FIELD_CLASS(Name)                                 \
  class Name : public TKeepAttributes<TAutomationField> {     \
   public:                                                    \
    using TKeepAttributes<TAutomationField>::TKeepAttributes; \
  };
VSK_FIELD_CLASS(TSystemInitStatus)
VSK_FIELD_CLASS(TSignalEventMask)
VSK_FIELD_CLASS(TNodeExistMask)
VSK_FIELD_CLASS(TNodeErrorMask)
// Bit 0 "Water temperature too high", bit 1 "Water flow too low" (DecodeWaterMonitorBits).
VSK_FIELD_CLASS(TWaterError)
#undef VSK_FIELD_CLASS

// The integer a field-change message carries; empty for another message or value type.
std::optional<int32_t> MessageInt(const TDVDCMessage& Msg);

// The safety-mode field: 0 normal operation, 1 maintenance without laser, 2 maintenance with
// laser, which needs one of the installation's maintenance access codes.
class TSafetyMode : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
  // A mode chosen by the user: announced, for mode 2 only after the access-code dialog was
  // confirmed with a valid code (else the mode becomes 1), then sent to the device and passed
  // to the keep-alive thread.
  void SetDVDCValue(uint64_t TransactionHandle) override;
  // A mode the device reports is passed to the keep-alive thread without a code.
  void SetMessage(const TDVDCMessage& AMsg) override;
};

// The texts of the interlock events.
inline constexpr char kTextMalfunction[] =
    "Interlock system malfunction. Lasers were deactivated. Please follow the corresponding instructions "
    "described in the manual. The software must be restarted to regain full functionality.";
inline constexpr char kTextLCULid[] =
    "Attention! Lasers were deactivated because LCU 1 / LCU 2 lid was opened.";
inline constexpr char kTextMOULid[] =
    "Attention! Laser shutters were closed because MOU1 / MOU2 / MOU3 lid opened.";
inline constexpr char kTextColumn[] =
    "Attention! Laser shutters were closed because microscope illumination column was tilted.";
inline constexpr char kTextSidePort[] =
    "Attention! Laser shutters were closed because the side port unit loosened or stopped moving.";
inline constexpr char kTextExternal[] =
    "External laser safety input triggered: lasers were deactivated and shutters were closed.";
inline constexpr char kTextShutter[] = "Attention! Laser shutter malfunction.";
inline constexpr char kTextDeactivated[] = "Lasers were deactivated.";
inline constexpr char kTextExitPort[] = "Attention! Exit port shutter malfunction.";
inline constexpr char kTextSafe[] = "System safe for operation.";
inline constexpr char kTextActivated[] = "Lasers were activated.";

// The text of an interlock event mask (not 0, or 0 after a mask that was not) in a safety mode,
// given the mask handled before; empty when the event is not announced in that mode.
std::optional<std::string> InterlockEventText(int32_t Mode, int32_t Flags, int32_t LastMask);

// The combined interlock-event mask of the bus master, one bit per safety node.
class TCombiEventMask : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
  void SetMessage(const TDVDCMessage& AMsg) override;
  int32_t LastCombiMask() const { return FLastCombiMask; }
  int32_t LastErrorMask() const { return FLastErrorMask; }

 private:
  int32_t FLastCombiMask = 0;
  int32_t FLastErrorMask = 0;
};

// The key switch (1: lasers enabled).
class TKeySwitch : public TKeepAttributes<TAutomationField> {
 public:
  using TKeepAttributes<TAutomationField>::TKeepAttributes;
  void SetMessage(const TDVDCMessage& AMsg) override;
};

class TMicController : public TKeepAttributes<TAutomationDevice> {
 public:
  explicit TMicController(const TBDCreateArgs& Args);
  TSystemInitStatus* GetSystemInitStatus();

 private:
  TSystemInitStatus* FSystemInitStatus = nullptr;
};

// The laser-safety bus master, which reports the interlock state of up to 19 safety nodes.
class TSecureBusMaster : public TKeepAttributes<TAutomationDevice> {
 public:
  // Installs HeartbeatMsg as the keep-alive thread's report of a lost heartbeat.
  explicit TSecureBusMaster(const TBDCreateArgs& Args);
  ~TSecureBusMaster() override;
  void AdjustFieldDialogWidth(QWidget* Dialog) override;
  // The heartbeat of the bus stopped: the malfunction warning and a log line; the lasers of the
  // tree are switched off and stay refused until the heartbeat comes back.
  void HeartbeatMsg(void* Sender);
  bool HeartbeatLost() const { return FHeartbeatLost; }
  // A heartbeat came (the change message of the combined-event mask).
  void HeartbeatReceived();

  TSafetyMode* GetSafetyMode();
  TSignalEventMask* GetSignalEventMask();
  TNodeExistMask* GetNodeExistMask();
  TNodeErrorMask* GetNodeErrorMask();
  TCombiEventMask* GetCombiEventMask();
  TKeySwitch* GetKeySwitch();

 private:
  TSafetyMode* FSafetyMode = nullptr;
  TSignalEventMask* FSignalEventMask = nullptr;
  TNodeExistMask* FNodeExistMaks = nullptr;
  TNodeErrorMask* FNodeErrorMask = nullptr;
  TCombiEventMask* FCombiEventMask = nullptr;
  TKeySwitch* FKeySwitch = nullptr;
  bool FHeartbeatLost = false;
};

// Called once when the heartbeat of a bus master is lost; the system root sets it to switch
// its lasers off.
extern std::function<void(TSecureBusMaster&)> GOnSafetyBusLost;

class TWatermonitor : public TKeepAttributes<TAutomationDevice> {
 public:
  using TKeepAttributes<TAutomationDevice>::TKeepAttributes;
  TWaterError* GetWaterError();
  // The texts of the set error bits, each followed by CR LF; empty without field or error.
  std::string GetWaterErrorText();

 private:
  TWaterError* FWaterError = nullptr;
};

class TBeamBlanking : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
};
class TSecureBox : public TKeepAttributes<TEnabledDevice> {
 public:
  using TKeepAttributes<TEnabledDevice>::TKeepAttributes;
};

// A two-position beam switch: position 1 takes it out of the optical path.
class TBeamSwitch : public TKeepAttributes<TPositionDevice> {
 public:
  using TKeepAttributes<TPositionDevice>::TKeepAttributes;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
  void AfterFieldChange(TField* Fld) override;
  // The laser paths towards the second system-path target show in position 1 only, those
  // towards the first in position 0 only.
  void UpdateOpPaths() override;
};

// The marker switch: 0 galvo scanner, 1 piezo scanner; a click flips it between its ends.
class TMarkerSwitch : public TKeepAttributes<TPositionDevice> {
 public:
  using TKeepAttributes<TPositionDevice>::TKeepAttributes;
  void LeftMouseDown(TPoint ClickPnt) override;
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
};

// A block-diagram device without device-control binding that carries a serial number.
class THighlightDevice : public TKeepAttributes<TDevice> {
 public:
  using TKeepAttributes<TDevice>::TKeepAttributes;
  void SetHighlight(bool Value) override;
  // The device's element with "Serial" (when it has one).
  pugi::xml_node PutToXML(pugi::xml_node xn) override;
  const std::string& Serial() const { return FSerial; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
  std::string FSerial;
};

// The TCSPC unit and the scanners: a click reaches OnClick.
class TClickableHighlightDevice : public THighlightDevice {
 public:
  using THighlightDevice::THighlightDevice;
  void LeftMouseDown(TPoint ClickPnt) override;
  std::function<void(TDevice& Sender)> OnClick;
};
class TTCSPC : public TClickableHighlightDevice {
 public:
  using TClickableHighlightDevice::TClickableHighlightDevice;
  // The icon, labelled with the type of the opened TCSPC unit.
  void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) override;
};
class TPiezoScanner : public TClickableHighlightDevice {
 public:
  using TClickableHighlightDevice::TClickableHighlightDevice;
};
class TTovasel : public TClickableHighlightDevice {
 public:
  using TClickableHighlightDevice::TClickableHighlightDevice;
};
// The type identifier of the opened TCSPC unit; the hardware start-up sets it. Empty: no label.
extern std::function<std::string()> GTCSPCTypeIdent;

}  // namespace vsk
