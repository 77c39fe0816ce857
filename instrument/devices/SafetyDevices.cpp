/*
 * Turns the reports of the safety bus into notices for the user, passes the safety mode to the
 * keep-alive thread, and draws and switches simple devices of the block diagram. A mode chosen by
 * the user runs through SetDVDCValue, one reported by the device through SetMessage, and both end
 * in the thread's SetSafetyMode. A change of the combined mask counts as a heartbeat and is then
 * judged against the mask before it, so messages must be handled in the order they arrive. The bus
 * master's lost-heartbeat flag links the thread's report with the message that ends the loss.
 */
#include "instrument/devices/SafetyDevices.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/XMLHelper.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/model/BDPainting.h"
#include "instrument/model/OpPath.h"
#include "instrument/startup/AccessCodes.h"
#include "instrument/startup/SecureBusMasterThread.h"

namespace vsk {

// Both hooks may be unset. They are tested before each call, since calling an empty std::function
// throws.
std::function<std::string()> GTCSPCTypeIdent;
std::function<void(TSecureBusMaster&)> GOnSafetyBusLost;

namespace {

constexpr float kSafetySeconds = 10;
constexpr float kMaintenanceSeconds = 30;
// Used with an empty text under the id of an earlier notice, to replace that notice and vanish
// almost at once.
constexpr float kRemoveSeconds = 0.1F;
constexpr char kMaintenanceOff[] = "Maintenance mode activated: lasers deactivated.";
constexpr char kMaintenanceOn[] = "Maintenance mode activated: lasers activated.";
constexpr char kInvalidCode[] = "Invalid password. Lasers remain deactivated.";

bool Bit(int32_t Flags, int Index) {
  // The cast to unsigned makes the shift well defined for a mask with bit 31 set. The shift binds
  // tighter than the &, so 0x40000 with index 18 gives 1.
  return (static_cast<uint32_t>(Flags) >> Index & 1U) != 0;
}
bool AnyBit(int32_t Flags, std::initializer_list<int> Bits) {
  return std::any_of(Bits.begin(), Bits.end(), [&](int b) { return Bit(Flags, b); });
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& Secret) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead stores,
  // which it could do because the string is cleared right after.
  volatile char* p = Secret.data();
  for (size_t i = 0; i < Secret.size(); ++i) p[i] = 0;
  Secret.clear();
}

// Draws picture 1 of the icons for a position other than 0, else picture 0.
void DrawTwoPositionIcon(TPositionDevice& Device, QPainter& Canvas, int32_t xOff, int32_t yOff,
                         const std::vector<QImage>& Icons) {
  TPosition* position = Device.GetPosition();
  if (position == nullptr || Icons.size() <= 1) return;
  const QImage& icon = Icons[FieldNumber(position) != 0 ? 1 : 0];
  Canvas.drawImage(ToQRect(Device.BoundsAt(xOff, yOff)), icon);
}

}  // namespace

std::optional<int32_t> MessageInt(const TDVDCMessage& Msg) {
  // The size test must come before the copy, which reads four bytes; a longer value gives its
  // first four.
  if (Msg.MsgType != mtFieldChange || Msg.VType != vtInt || Msg.Value == nullptr || Msg.VSize < 4)
    return std::nullopt;
  int32_t value = 0;
  // Copied rather than read through a cast pointer, because the message buffer need not be aligned
  // for an integer.
  std::memcpy(&value, Msg.Value, 4);
  return value;
}

// --- Safety mode -----------------------------------------------------------------------------

void TSafetyMode::SetDVDCValue(uint64_t TransactionHandle) {
  TSecureBusMasterThread* thread = SecureBusMasterThread();
  // Without these the method leaves before the base call, so the mode is neither announced nor
  // sent.
  if (ParentAutomationDevice() == nullptr || FieldName().empty() || thread == nullptr ||
      SystemContextOf(*this) == nullptr)
    return;
  std::string password;
  switch (static_cast<int32_t>(FieldNumber(this))) {
    case kSafetyModeMaintenance:
      ShowMainMessage(hmtWarning, kMsgMaintenanceMode, kMaintenanceOff, kMaintenanceSeconds);
      break;
    case kSafetyModeMaintenanceLaser: {
      // Only a confirmed dialog gives a code; a cancelled one leaves the lasers off.
      std::optional<std::string> typed =
          DeviceClassUI() != nullptr ? DeviceClassUI()->AskAccessCode() : std::nullopt;
      const bool valid = typed.has_value() && CheckMaintenanceAccessCode(*typed) != muNone;
      if (valid) {
        password = std::move(*typed);
        ShowMainMessage(hmtWarning, kMsgMaintenanceMode, kMaintenanceOn, kMaintenanceSeconds);
      } else {
        if (typed.has_value()) {
          Wipe(*typed);
          ShowDeviceWarning(kInvalidCode);
        }
        ShowMainMessage(hmtWarning, kMsgMaintenanceMode, kMaintenanceOff, kMaintenanceSeconds);
        // Must precede the base call below: the field value is lowered to 1 here, so that the
        // device and the thread both get the mode without laser.
        FValue = int64_t{kSafetyModeMaintenance};
      }
      break;
    }
    default:
      ShowMainMessage(hmtWarning, kMsgMaintenanceMode, "", kRemoveSeconds);
      break;
  }
  TAutomationField::SetDVDCValue(TransactionHandle);
  // The field is read again because the switch may have lowered the mode. The password is empty
  // except for mode 2 with an accepted code.
  thread->SetSafetyMode(static_cast<int32_t>(FieldNumber(this)), password);
  Wipe(password);
}

void TSafetyMode::SetMessage(const TDVDCMessage& AMsg) {
  TAutomationField::SetMessage(AMsg);
  TAutomationDevice* device = ParentAutomationDevice();
  TSecureBusMasterThread* thread = SecureBusMasterThread();
  if (device == nullptr || thread == nullptr || AMsg.Device == nullptr || AMsg.Field == nullptr) return;
  // The base class has already seen the message; only one that names this device and this field
  // may change the thread's mode.
  if (device->GetDBDeviceName() != AMsg.Device || FieldName() != AMsg.Field) return;
  if (const std::optional<int32_t> mode = MessageInt(AMsg)) thread->SetSafetyMode(*mode, "");
}

// --- Interlock events ------------------------------------------------------------------------

std::optional<std::string> InterlockEventText(int32_t Mode, int32_t Flags, int32_t LastMask) {
  // Clears bits 30 and 31, so in modes 1 and 2 a mask of 0x40000000 counts as no event. Mode 0
  // tests the full mask, and there the same value gives no text.
  const int32_t withoutTop = static_cast<int32_t>(static_cast<uint32_t>(Flags) & 0x3FFFFFFFU);
  switch (Mode) {
    case 0:
      // What is said when the mask clears depends on the mask before: after 0x40000 (bit 18) the
      // lasers count as activated, after 0x100 (bit 8) the system as safe.
      if (Flags == 0) return Bit(LastMask, 18) ? kTextActivated : kTextSafe;
      // The order of the tests is the priority, since one text stands for the whole mask: 0x108
      // has bits 3 and 8 set and gives the LCU lid text, not the column text.
      if (AnyBit(Flags, {3, 4})) return kTextLCULid;
      if (AnyBit(Flags, {0, 1, 2})) return kTextMOULid;
      if (Bit(Flags, 8)) return kTextColumn;
      if (Bit(Flags, 9)) return kTextSidePort;
      if (AnyBit(Flags, {16, 17})) return kTextExternal;
      if (AnyBit(Flags, {5, 6, 7, 10})) return kTextShutter;
      if (Bit(Flags, 18)) return kTextDeactivated;
      if (Bit(Flags, 11)) return kTextExitPort;
      return std::nullopt;
    case 1:
      if (withoutTop == 0)
        return AnyBit(LastMask, {5, 6, 7, 9, 10, 11}) ? std::optional<std::string>(kTextSafe) : std::nullopt;
      if (Bit(Flags, 9)) return kTextSidePort;
      if (AnyBit(Flags, {5, 6, 7, 10})) return kTextShutter;
      if (Bit(Flags, 11)) return kTextExitPort;
      return std::nullopt;
    case 2:
      if (withoutTop == 0)
        return AnyBit(LastMask, {5, 6, 7, 9, 10, 11, 16, 17}) ? std::optional<std::string>(kTextSafe)
                                                              : std::nullopt;
      // In this mode the external input outranks the side port: 0x20200 (bits 17 and 9) gives the
      // external text.
      if (AnyBit(Flags, {16, 17})) return kTextExternal;
      if (Bit(Flags, 9)) return kTextSidePort;
      if (AnyBit(Flags, {5, 6, 7, 10})) return kTextShutter;
      if (Bit(Flags, 18)) return kTextDeactivated;
      if (Bit(Flags, 11)) return kTextExitPort;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void TCombiEventMask::SetMessage(const TDVDCMessage& AMsg) {
  TAutomationField::SetMessage(AMsg);
  // Noted before the mask is looked at, so that a repeated zero mask, which returns early below,
  // still counts as a sign of life.
  if (auto* owner = dynamic_cast<TSecureBusMaster*>(GetParent()); owner != nullptr && AMsg.MsgType == mtFieldChange)
    owner->HeartbeatReceived();
  const std::optional<int32_t> flags = MessageInt(AMsg);
  if (!flags) return;
  if (*flags == 0 && FLastCombiMask == 0) return;
  auto* master = dynamic_cast<TSecureBusMaster*>(GetParent());
  if (master == nullptr || master->GetSafetyMode() == nullptr) return;
  const int32_t mode = static_cast<int32_t>(FieldNumber(master->GetSafetyMode()));
  const int32_t errors = master->GetNodeErrorMask() != nullptr
                             ? static_cast<int32_t>(DeviceNumber(master->GetNodeErrorMask()))
                             : 0;
  std::optional<std::string> text;
  // A node error outranks the interlock text and is announced again with each message that gets
  // this far while it lasts.
  if (errors != 0) {
    FLastErrorMask = errors;
    text = kTextMalfunction;
    LogDVAIWarn("TCombiEventMask.SetMessage: DID_16");
  } else if (FLastErrorMask != 0) {
    // Reset here, so the end of an error is announced once and later messages go back to the
    // interlock text.
    FLastErrorMask = 0;
    text = kTextSafe;
  } else {
    text = InterlockEventText(mode, *flags, FLastCombiMask);
  }
  if (text)
    ShowMainMessage(hmtWarning, kMsgLaserSafety, *text, kSafetySeconds);
  else if (*flags != FLastCombiMask)
    ShowMainMessage(hmtNone, kMsgLaserSafety, "", kRemoveSeconds);
  // Stored last, because the choice of text and the test for a change both need the previous mask.
  FLastCombiMask = *flags;
}

void TKeySwitch::SetMessage(const TDVDCMessage& AMsg) {
  TAutomationField::SetMessage(AMsg);
  auto* master = dynamic_cast<TSecureBusMaster*>(GetParent());
  if (master == nullptr || master->GetSafetyMode() == nullptr) return;
  // In maintenance without laser the key is not announced. In the other modes 1 reads as activated
  // and any other integer as deactivated.
  if (static_cast<int32_t>(FieldNumber(master->GetSafetyMode())) == kSafetyModeMaintenance) return;
  if (const std::optional<int32_t> value = MessageInt(AMsg))
    ShowMainMessage(hmtWarning, kMsgLaserSafety, *value == 1 ? kTextActivated : kTextDeactivated,
                    kSafetySeconds);
}

// --- Devices ---------------------------------------------------------------------------------

TMicController::TMicController(const TBDCreateArgs& Args) : TKeepAttributes<TAutomationDevice>(Args) {
  FShowBounds = false;
}
TSystemInitStatus* TMicController::GetSystemInitStatus() {
  return FirstExactField(*this, FSystemInitStatus);
}

TSecureBusMaster::TSecureBusMaster(const TBDCreateArgs& Args) : TKeepAttributes<TAutomationDevice>(Args) {
  // The callback captures this object, so it must not outlive it; the destructor takes it out
  // again. Without a running thread at this point nothing is installed.
  if (TSecureBusMasterThread* thread = SecureBusMasterThread())
    thread->OnHeartbeatMsg = [this](void* Sender) { HeartbeatMsg(Sender); };
}

TSecureBusMaster::~TSecureBusMaster() {
  if (TSecureBusMasterThread* thread = SecureBusMasterThread()) thread->OnHeartbeatMsg = nullptr;
}

void TSecureBusMaster::AdjustFieldDialogWidth(QWidget* Dialog) {
  TAutomationDevice::AdjustFieldDialogWidth(Dialog);
  if (Dialog != nullptr && DeviceClassUI() != nullptr) DeviceClassUI()->WidenWindow(Dialog, 1.3);
}

void TSecureBusMaster::HeartbeatMsg(void*) {
  ShowMainMessage(hmtWarning, kMsgLaserSafety, kTextMalfunction, kSafetySeconds);
  LogDVAIWarn("HeartbeatMsg: DID_16");
  // The notice and the log line repeat with each report, while the hook runs for the first one
  // only. The flag is set before the hook, so code called from it already sees HeartbeatLost() as
  // true.
  const bool first = !FHeartbeatLost;
  FHeartbeatLost = true;
  // Once per loss: the bus can no longer be trusted to have taken the lasers off.
  if (first && GOnSafetyBusLost) GOnSafetyBusLost(*this);
}

void TSecureBusMaster::HeartbeatReceived() {
  if (!FHeartbeatLost) return;
  // Arms the hook again: the next loss calls it once more.
  FHeartbeatLost = false;
  LogDVAIDebug("HeartbeatMsg: heartbeat of the safety bus is back");
}

TSafetyMode* TSecureBusMaster::GetSafetyMode() {
  return FirstExactField(*this, FSafetyMode);
}
TSignalEventMask* TSecureBusMaster::GetSignalEventMask() {
  return FirstExactField(*this, FSignalEventMask);
}
TNodeExistMask* TSecureBusMaster::GetNodeExistMask() {
  return FirstExactField(*this, FNodeExistMaks);
}
TNodeErrorMask* TSecureBusMaster::GetNodeErrorMask() {
  return FirstExactField(*this, FNodeErrorMask);
}
TCombiEventMask* TSecureBusMaster::GetCombiEventMask() {
  return FirstExactField(*this, FCombiEventMask);
}
TKeySwitch* TSecureBusMaster::GetKeySwitch() {
  return FirstExactField(*this, FKeySwitch);
}

TWaterError* TWatermonitor::GetWaterError() {
  return FirstExactField(*this, FWaterError);
}
std::string TWatermonitor::GetWaterErrorText() {
  TWaterError* field = GetWaterError();
  return field != nullptr ? DecodeWaterMonitorBits(static_cast<int32_t>(FieldNumber(field))) : std::string();
}

void TBeamSwitch::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  DrawTwoPositionIcon(*this, ACanvas, xOff, yOff, FIconList);
}

void TBeamSwitch::AfterFieldChange(TField* Fld) {
  TPositionDevice::AfterFieldChange(Fld);
  TPosition* position = GetPosition();
  if (position == nullptr) return;
  UpdateOpPaths();
  ShowMainMessage(
      hmtWarning, kMsgBeamSwitch,
      FieldNumber(position) == 1 ? "Beam switch is out of optical path" : "Beam switch is in optical path",
      10);
}

void TBeamSwitch::UpdateOpPaths() {
  TDevice* targetA = nullptr;
  TDevice* targetB = nullptr;
  bool first = true;
  for (TOpPath* path : FOpPathList) {
    if (path->PathType() != ptSystem) continue;
    (first ? targetA : targetB) = path->ToDev();
    first = false;
  }
  TPosition* position = GetPosition();
  const bool out = position != nullptr && FieldNumber(position) != 0;
  for (TOpPath* path : FOpPathList) {
    if (path->PathType() != ptLaser || path->FromDev() == nullptr) continue;
    // Comes before the test below, so that hiding a path has the last word over the state taken
    // here. Without a position field this state stands.
    TakeLaserPathShow(path);
    if (position != nullptr && ((targetB != nullptr && path->ToDev() == targetB && out) ||
                                (targetA != nullptr && path->ToDev() == targetA && !out)))
      path->SetPathShow(false);
  }
  // The targets follow last, when the paths of this device are settled.
  if (targetA != nullptr) targetA->UpdateOpPaths();
  if (targetB != nullptr) targetB->UpdateOpPaths();
}

void TMarkerSwitch::LeftMouseDown(TPoint ClickPnt) {
  TDevice::LeftMouseDown(ClickPnt);
  TPosition* position = GetPosition();
  if (position == nullptr) return;
  const double value = DeviceNumber(position);
  // With a range of 0 to 1 a click at 0 sets 1 and a click at 1 sets 0. A value that isn't the
  // maximum goes to the maximum first.
  position->SetValue(value != position->MaxValue() ? TVariant(double{position->MaxValue()})
                                                   : TVariant(double{position->MinValue()}),
                     0);
}

void TMarkerSwitch::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  DrawTwoPositionIcon(*this, ACanvas, xOff, yOff, FIconList);
}

void THighlightDevice::SetHighlight(bool Value) {
  FIsHighlight = Value;
}

void THighlightDevice::LoadAttributes(pugi::xml_node xn) {
  TKeepAttributes<TDevice>::LoadAttributes(xn);
  // The attribute name must match the one PutToXML writes, or the serial number is lost when the
  // tree is loaded again.
  FSerial = GetStringAttribute(xn, "Serial", "");
}

pugi::xml_node THighlightDevice::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = TKeepAttributes<TDevice>::PutToXML(xn);
  SetAttribute(node, "Serial", FSerial);
  return node;
}

void TClickableHighlightDevice::LeftMouseDown(TPoint ClickPnt) {
  THighlightDevice::LeftMouseDown(ClickPnt);
  // The handler runs after the base class has dealt with the click; without one the click ends
  // there.
  if (OnClick) OnClick(*this);
}

void TTCSPC::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  TDevice::DrawIcon(ACanvas, xOff, yOff);
  // Asked for at every drawing, so the label follows the unit that is open at that moment.
  const std::string ident = GTCSPCTypeIdent ? GTCSPCTypeIdent() : std::string();
  if (ident.empty()) return;
  const TPoint at = GetLocAbs();
  // Pen, brush and font are changed below; the matching restore keeps them from affecting what is
  // drawn next on the same canvas.
  ACanvas.save();
  ACanvas.setPen(Qt::NoPen);
  ACanvas.setBrush(Qt::white);
  ACanvas.drawRect(at.X + xOff + 5, at.Y + yOff + 100, 130, 25);
  QFont font("Arial");
  font.setPointSize(10);
  ACanvas.setFont(font);
  ACanvas.setPen(Qt::black);
  // The text starts 3 pixels inside the white box and ends with it: 8 + 127 = 5 + 130 = 135.
  ACanvas.drawText(QRect(at.X + xOff + 8, at.Y + yOff + 100, 127, 25), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(ident));
  ACanvas.restore();
}

}  // namespace vsk
