#pragma once
// The four ways the microscope is used (confocal scanning, epifluorescence widefield,
// transmitted-light widefield with or without DIC, transmitted light on the confocal side port)
// as the block diagram switches and shows them: the writes that put the devices of the microscope
// body into a method within one transaction, and the method the devices are in now. GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsk {

class TDicPrism;
class TEnabledDevice;
class TFilterTurret;
class TPositionDevice;
class TIllumination;
class TShutter;
class TSidePort;
class TSlipMirrorFB;
class TSystem;

enum TObsMethod : uint8_t { omConfocal, omEpiWidefield, omTransWidefield, omTransConfocal, omUnset };

// Which scanner the acquisition side uses now.
enum TActiveScanner : uint8_t { asNone, asPiezo, asOther };

// The devices a method touches; each may be absent.
struct TObsDevices {
  TSidePort* SidePort = nullptr;
  TSlipMirrorFB* GalvoSlipMirror = nullptr;
  TFilterTurret* FilterTurret = nullptr;
  TDicPrism* DicPrism = nullptr;
  TIllumination* TransIllumination = nullptr;
  TEnabledDevice* EpiIllumination = nullptr;
  TShutter* EpiShutter = nullptr;
  std::vector<TShutter*> LCUShutters;  // one per laser coupling unit that has a shutter
  TActiveScanner ActiveScanner = asNone;
};
// The devices of the system; the active scanner is the caller's to fill.
TObsDevices ObsDevicesOf(TSystem& System);

// Filter-turret positions of the methods.
inline constexpr int32_t kTurretPlain = 1;
inline constexpr int32_t kTurretDIC = 2;
inline constexpr int32_t kTurretFirstEpi = 3;

// The names of a device's positions from its first index on: the string array field that the
// configuration binds to the position, else the library's array field indexed by the position;
// without names the position field's range with empty names.
struct TPositionNames {
  int32_t First = 0;
  std::vector<std::string> Names;
};
TPositionNames PositionNamesOf(TPositionDevice& Device);

// The epifluorescence position: from 3 up to the position field's largest index, the first whose
// name is not "Empty" (in any case); 3 when there is none or the turret names no positions.
int32_t EpiTurretPosition(TFilterTurret& Turret);

// The writes of a method (omUnset writes nothing) into the transaction; only existing devices.
void WriteObsMethod(const TObsDevices& Devices, TObsMethod Method, uint64_t TransactionHandle);

// The method the devices are in: omUnset when none fits; empty when the side port (or the galvo
// slip mirror) is still moving or missing, so nothing can be told. `TransConfocalShown` keeps
// transmitted-confocal where the devices cannot tell it from confocal.
std::optional<TObsMethod> DeriveObsMethod(const TObsDevices& Devices, bool TransConfocalShown);

// The integer value of a device's first main field as the model holds it; 0 without one.
int32_t PositionValue(TSidePort* SidePort);
int32_t PositionValue(TSlipMirrorFB* SlipMirror);

}  // namespace vsk
