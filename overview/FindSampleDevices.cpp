/*
 * Drives the microscope body and the sample stage through the DVDC library, addressing values by
 * device and field name. The small write helpers skip an identifier with an empty name, so the
 * mode and end sequences run unchanged on instruments that lack a device. A transaction handle is
 * passed through to the library, and 0 stands for a write at once. Reads go mostly through
 * ReadPosition, whose -1 tells the callers to leave a device alone. Save has to run before
 * Restore, which otherwise finds nothing to put back.
 */
#include "overview/FindSampleDevices.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/DVDCImport.h"
#include "instrument/startup/SampleStage.h"
#include "overview/OverviewLog.h"

namespace vsk {

namespace {

bool Present(const TDBIdent& Ident) {
  return !Ident.Device.empty() && !Ident.Field.empty();
}

void WriteInt(const TDBIdent& Ident, int32_t Value, uint64_t Transaction) {
  if (!Present(Ident)) return;
  // The library hands back a request number; MoveTurretAndWait is the one place here that follows
  // it.
  int32_t request = 0;
  DVDC_SetValueAsInt(Ident.Device, Ident.Field, -1, Value, Transaction, request);
}

void WriteBool(const TDBIdent& Ident, bool Value, uint64_t Transaction) {
  if (!Present(Ident)) return;
  int32_t request = 0;
  DVDC_SetValueAsBool(Ident.Device, Ident.Field, -1, Value ? 1 : 0, Transaction, request);
}

// The side port only moves when it reads and stands elsewhere: a port that cannot be read is
// better left alone than driven blind.
void MoveSidePort(const TDBIdent& SidePort, int32_t Target, uint64_t Transaction) {
  const int32_t now = ReadPosition(SidePort);
  if (now >= 0 && now != Target) WriteInt(SidePort, Target, Transaction);
}

// A move at once waits for the turret, as the user expects the cube in place when the camera
// shows the next picture; bounded so that a turret that never reports done does not hang the
// window.
void MoveTurretAndWait(const TDBIdent& Turret, int32_t Target) {
  if (!Present(Turret) || ReadPosition(Turret) == Target) return;
  int32_t request = 0;
  if (DVDC_SetValueAsInt(Turret.Device, Turret.Field, -1, Target, 0, request) != 0) return;
  // 500 polls of 10 ms bound the wait to about five seconds, during which the calling thread is
  // blocked.
  constexpr int kPolls = 500;
  for (int i = 0; i < kPolls; ++i) {
    TRequestStatus status{};
    // Whatever is not "running" ends the wait, including a failed status query, so returning does
    // not prove that the turret arrived.
    if (DVDC_GetRequestStatus(request, status) != 0 || status != rsRunning) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  overview::LogDebug(glsWarn, "TFindSampleWin: the filter turret did not report its move done");
}

}  // namespace

std::optional<TValueLimits> ReadFieldLimits(const TDBIdent& Ident) {
  if (!Present(Ident)) return std::nullopt;
  TInitStatus status = isUnknown;
  int32_t count = 0;
  if (DVDC_GetInitalizationStatus(status, count) != 0) return std::nullopt;
  // The library describes devices and fields by index, so both names are searched for one after
  // the other and must match exactly.
  for (int32_t d = 0; d < count; ++d) {
    PDeviceDescriptor device = nullptr;
    if (DVDC_GetDeviceDescription(d, device) != 0 || device == nullptr ||
        DescriptorText(device->Name) != Ident.Device)
      continue;
    for (int32_t f = 0; f < device->NumFields; ++f) {
      PFieldDescriptor field = nullptr;
      if (DVDC_GetFieldDescription(d, f, field) == 0 && field != nullptr &&
          DescriptorText(field->Name) == Ident.Field)
        return TValueLimits{field->MinValue, field->MaxValue};
    }
    // The device was found but lacks the field; later devices are not searched.
    return std::nullopt;
  }
  return std::nullopt;
}

int32_t ReadPosition(const TDBIdent& Ident) {
  if (!Present(Ident)) return -1;
  // Callers test for values below 0, so a device that really reports a negative position is
  // treated like one that cannot be read.
  int32_t value = -1;
  if (DVDC_GetValueAsInt(Ident.Device, Ident.Field, -1, value) != 0) return -1;
  return value;
}

void TFindSampleBeamPath::Save() {
  for (int i = 0; i < kCount; ++i) Saved[i] = ReadPosition(Devices[i]);
}

// The text does not follow the array order: EmF at index 4 is printed before Det1 at index 3.
std::string TFindSampleBeamPath::SavedText() const {
  return "Old Positions: BS12: " + std::to_string(Saved[0]) + " BS12_34: " + std::to_string(Saved[1]) +
         " BS1234_56: " + std::to_string(Saved[2]) + " EmF: " + std::to_string(Saved[4]) +
         " Det1: " + std::to_string(Saved[3]);
}

void TFindSampleBeamPath::Restore(uint64_t TransactionHandle) const {
  for (int i = 0; i < kCount; ++i)
    if (Saved[i] >= 0) WriteInt(Devices[i], Saved[i], TransactionHandle);
}

int32_t LampSourceOfFilter(int32_t TurretPosition) {
  // Indexed by turret position: 3 gives source 0, 4 and 5 give 1, 6 and 7 give 2, and the rest
  // keep the current source. The bounds check follows the table's size.
  static constexpr int32_t kSources[] = {-1, -1, -1, 0, 1, 1, 2, 2, -1};
  if (TurretPosition < 0 || TurretPosition >= static_cast<int32_t>(std::size(kSources))) return -1;
  return kSources[TurretPosition];
}

// Fields count from 1 and sources from 0. Catch the -1 of LampSourceOfFilter before calling, as it
// would produce "Intensity0".
std::string EpiLightField(int32_t Source) {
  return "Intensity" + std::to_string(Source + 1);
}

TFindSampleModeResult WriteFindSampleMode(const TFindSampleDevices& D, TSidePortMode Mode,
                                          const std::string& ActiveEpiLight, int32_t EpiFilterPos,
                                          uint64_t T) {
  TFindSampleModeResult result;
  const bool epi = Mode == smEpi;
  const bool dic = Mode == smDIC || Mode == smDICPoint;
  // Epi uses the caller's filter position, both DIC modes use position 2 and the remaining modes
  // use 1.
  result.TurretTarget = epi ? EpiFilterPos : dic ? 2 : 1;
  result.LampPosition = Mode == smDICPoint ? 5 : 30;

  MoveSidePort(D.SidePort, Mode == smDICPoint ? kSidePortTovasel : kSidePortEyepiece, T);
  if (Mode == smDICPoint) WriteBool(D.PinholeLEDInPath, false, T);
  if (!epi) WriteBool(D.EpiLampEnabled, false, T);
  WriteBool(D.DicEnabled, dic, T);
  WriteBool(D.EpiShutterState, epi, T);
  // In epi mode the transmission lamp goes dark, while the returned LampPosition stays 30 and
  // matches the epi intensity written below.
  WriteInt(D.TransLampBrightness, epi ? 0 : result.LampPosition, T);
  if (epi && !D.EpiLampDevice.empty()) {
    // The intensity goes out before the lamp is enabled, so the lamp does not come on with an
    // older value.
    WriteInt({D.EpiLampDevice, ActiveEpiLight}, 30, 0);
    WriteBool(D.EpiLampEnabled, true, T);
  }
  // The turret comes last because the branch without a transaction blocks; by then the other
  // writes have been issued.
  if (T != 0)
    WriteInt(D.Turret, result.TurretTarget, T);
  else
    MoveTurretAndWait(D.Turret, result.TurretTarget);
  return result;
}

void WriteFindSampleEnd(const TFindSampleDevices& D, int32_t StartSidePort, uint64_t T) {
  WriteInt(D.TransLampBrightness, 0, T);
  WriteBool(D.EpiLampEnabled, false, T);
  WriteBool(D.DicEnabled, false, T);
  WriteBool(D.EpiShutterState, false, T);
  if (StartSidePort >= 0) MoveSidePort(D.SidePort, StartSidePort, T);
  const int32_t turret = ReadPosition(D.Turret);
  // Unlike a mode switch at once, the end does not wait for the turret, even when T is 0.
  if (turret >= 0 && turret != 1) WriteInt(D.Turret, 1, T);
  WriteBool(D.PinholeLEDInPath, false, T);
}

TStageSpeed StageSpeedOf(double RelX, double RelY, bool Turbo, bool InvertX, bool InvertY) {
  const double scale = Turbo ? 5000.0 : 500.0;
  // Without "Invert" the sign is negative: a RelX of 0.5 without Turbo gives -250, and with
  // "Invert" and Turbo 2500.
  const double xDir = InvertX ? 1.0 : -1.0;
  const double yDir = InvertY ? 1.0 : -1.0;
  return {static_cast<int32_t>(std::lround(RelX * scale * xDir)),
          static_cast<int32_t>(std::lround(RelY * scale * yDir))};
}

namespace findsample {

namespace {
constexpr char kSpeedX[] = "SpeedVectorX";
constexpr char kSpeedY[] = "SpeedVectorY";
const TDBIdent kStageX{kSampleStageDevice, kSampleStagePositionX};
const TDBIdent kStageY{kSampleStageDevice, kSampleStagePositionY};
const TDBIdent kStageJoy{kSampleStageDevice, kSampleStageJoystickMode};
const TDBIdent kStageSpeedX{kSampleStageDevice, kSpeedX};
const TDBIdent kStageSpeedY{kSampleStageDevice, kSpeedY};
}  // namespace

bool HasSampleStage() {
  // The coordinates are discarded; what counts is whether they could be read.
  int32_t x = 0, y = 0;
  return ReadSampleStagePosition(x, y);
}

void MoveStageTo(double XMm, double YMm) {
  // 12.3456 mm becomes 12345.6 and is rounded to 12346. The axes are two separate writes.
  WriteInt(kStageX, static_cast<int32_t>(std::lround(XMm * 1000.0)), 0);
  WriteInt(kStageY, static_cast<int32_t>(std::lround(YMm * 1000.0)), 0);
}

bool WriteStageSpeed(const TStageSpeed& Speed) {
  int32_t x = 0, y = 0;
  DVDC_GetValueAsInt(kSampleStageDevice, kSpeedX, -1, x);
  DVDC_GetValueAsInt(kSampleStageDevice, kSpeedY, -1, y);
  // Comparing with the stage's own values keeps repeated calls with an unchanged joystick vector
  // from sending writes again.
  if (x == Speed.X && y == Speed.Y) return false;
  WriteInt(kStageSpeedX, Speed.X, 0);
  WriteInt(kStageSpeedY, Speed.Y, 0);
  return true;
}

void EnterJoystickMode(bool ZeroSpeed) {
  WriteBool(kStageJoy, true, 0);
  if (ZeroSpeed) {
    WriteInt(kStageSpeedX, 0, 0);
    WriteInt(kStageSpeedY, 0, 0);
  }
}

void DisableSampleStageJoyMode(uint64_t T) {
  int32_t on = 0;
  if (DVDC_GetValueAsBool(kSampleStageDevice, kSampleStageJoystickMode, -1, on) != 0 || on == 0) return;
  // The speeds are zeroed while joystick mode is still on, and the mode is switched off after
  // that.
  WriteInt(kStageSpeedX, 0, T);
  WriteInt(kStageSpeedY, 0, T);
  WriteBool(kStageJoy, false, T);
}

}  // namespace findsample

}  // namespace vsk
