#pragma once
// The device side of the find-sample window without a window: the detection-path positions it
// keeps and puts back, the writes of its four observation modes and of its end, and the sample
// stage as its typed positions and joystick drive it. Devices are known by their library names,
// so the window fills them from the instrument tree and a test from its own fake library.
// GUI thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "instrument/startup/BeamPath.h"

namespace vsk {

// The five detection-path devices the window keeps, in the order of its log: BS12 (the dichroic
// of detector group 0), BS12_34, BS1234_56, Det1 (the first detector's filter wheel) and EmF.
struct TFindSampleBeamPath {
  static constexpr int kCount = 5;
  std::array<TDBIdent, kCount> Devices;
  // −1 for a position that could not be read; such a device is not put back.
  std::array<int32_t, kCount> Saved{-1, -1, -1, -1, -1};

  void Save();
  // "Old Positions: BS12: a BS12_34: b BS1234_56: c EmF: d Det1: e"
  std::string SavedText() const;
  void Restore(uint64_t TransactionHandle) const;
};

// The fields the observation modes write; an empty device is a device the instrument lacks.
struct TFindSampleDevices {
  TDBIdent SidePort;
  TDBIdent Turret;
  TDBIdent TransLampBrightness;
  TDBIdent EpiLampEnabled;
  std::string EpiLampDevice;  // its sources are the fields "Intensity1" to "Intensity3"
  TDBIdent DicEnabled;
  TDBIdent DicRetardation;
  TDBIdent EpiShutterState;
  TDBIdent PinholeLEDInPath;
};

// The epi light source a turret position selects: 0 "UV", 1 "Blue", 2 "Green", −1 to keep it.
int32_t LampSourceOfFilter(int32_t TurretPosition);
// "Intensity1" to "Intensity3" for the sources 0 to 2.
std::string EpiLightField(int32_t Source);

struct TFindSampleModeResult {
  int32_t TurretTarget = 1;
  int32_t LampPosition = 30;  // where the lamp track bar goes
};

// The device writes of a mode switch, into the transaction or at once when it is 0. The epi
// source's intensity is always written at once, as the lamp track bar writes it. Without a
// transaction the turret is moved and waited for.
TFindSampleModeResult WriteFindSampleMode(const TFindSampleDevices& Devices, TSidePortMode Mode,
                                          const std::string& ActiveEpiLight, int32_t EpiFilterPos,
                                          uint64_t TransactionHandle);

// The writes of the window's end that put the microscope body back: lamps off, DIC prism and
// epi shutter off, the side port back to where it started (when it reads and differs), the
// turret to 1, the pinhole LED out of the path. `StartSidePort` −1: the side port read nothing
// at opening and is left alone.
void WriteFindSampleEnd(const TFindSampleDevices& Devices, int32_t StartSidePort, uint64_t TransactionHandle);

// The lowest and highest value the library gives for a field; nothing when the library does not
// know the device or the field.
struct TValueLimits {
  float Min = 0, Max = 0;
};
std::optional<TValueLimits> ReadFieldLimits(const TDBIdent& Ident);

// An integer position of a device, −1 when it cannot be read or there is no such device.
int32_t ReadPosition(const TDBIdent& Ident);

// The stage speed the joystick's vector (each −1 to 1) asks for: 500 or, with Turbo, 5000 stage
// units at full deflection; an unchecked "Invert" box reverses the axis.
struct TStageSpeed {
  int32_t X = 0, Y = 0;
  bool operator==(const TStageSpeed&) const = default;
};
TStageSpeed StageSpeedOf(double RelX, double RelY, bool Turbo, bool InvertX, bool InvertY);

// The sample stage of the window, the device "SampleStage".
namespace findsample {
// Both positions read.
bool HasSampleStage();
// Millimetres to whole micrometres, at once.
void MoveStageTo(double XMm, double YMm);
// Both speed fields at once, only when either differs from what the stage reports; true when
// written.
bool WriteStageSpeed(const TStageSpeed& Speed);
// Joystick mode on at once.
void EnterJoystickMode(bool ZeroSpeed);
// Leaves joystick mode (speeds 0, mode off) when it reads as on; into the transaction or at once.
void DisableSampleStageJoyMode(uint64_t TransactionHandle);
}  // namespace findsample

}  // namespace vsk
