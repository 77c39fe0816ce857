/*
 * Switches the microscope body between its observation methods by writing device fields, and works
 * out the current method by reading the same fields back. ObsDevicesOf collects the device
 * pointers from the system; the caller then sets the active scanner and hands the set to
 * WriteObsMethod or DeriveObsMethod. A missing device turns into a null field in the small
 * helpers, so the method tables need few checks of their own. Writing and deriving share the
 * position constants, so a changed combination in one has to be matched in the other.
 */
#include "ui/optical/ObservationMethods.h"

#include <algorithm>
#include <cctype>

#include "foundation/DVDCImport.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/model/DVDCDeviceList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/system/System.h"
#include "platform/Text.h"

namespace vsk {

namespace {

// The value types are exact on purpose: a plain int converts equally well to int64_t and bool and
// would make the call ambiguous, hence int64_t{...} at the callers.
void Write(TField* Field, int64_t Value, uint64_t Transaction) {
  if (Field != nullptr) Field->SetValue(TVariant(Value), Transaction);
}
void Write(TField* Field, bool Value, uint64_t Transaction) {
  if (Field != nullptr) Field->SetValue(TVariant(Value), Transaction);
}
// Passes an absent device on as an absent field, which Write skips, IntOf reads as 0 and Current
// reports as not settled.
template <class TDev>
TPosition* PositionOf(TDev* Device) {
  return Device != nullptr ? Device->GetPosition() : nullptr;
}
template <class TDev>
TEnabled* EnabledOf(TDev* Device) {
  return Device != nullptr ? Device->GetEnabled() : nullptr;
}
TField* BrightnessOf(TIllumination* Lamp) {
  return Lamp != nullptr ? Lamp->GetBrightness() : nullptr;
}
int32_t IntOf(TField* Field) {
  return Field != nullptr ? static_cast<int32_t>(FieldNumber(Field)) : 0;
}
bool Current(TField* Field) {
  return Field != nullptr && Field->FieldState() == fsCurrent;
}

void CloseLaserShutters(const TObsDevices& D, uint64_t T) {
  for (TShutter* shutter : D.LCUShutters) Write(EnabledOf(shutter), false, T);
}

}  // namespace

int32_t PositionValue(TSidePort* SidePort) {
  return IntOf(PositionOf(SidePort));
}
int32_t PositionValue(TSlipMirrorFB* SlipMirror) {
  return IntOf(PositionOf(SlipMirror));
}

TObsDevices ObsDevicesOf(TSystem& System) {
  TObsDevices d;
  if (TMicBody* body = System.GetMicBody()) {
    d.SidePort = body->GetSidePort();
    d.FilterTurret = body->GetFilterTurret();
    d.DicPrism = body->GetDicPrism();
    d.TransIllumination = body->GetTransIllumination();
    d.EpiIllumination = body->GetEpiIllumination();
    d.EpiShutter = body->GetShutterEpi();
  }
  if (TMOU* mou = System.GetMOU())
    if (TConfocalUnit* confocal = mou->GetConfocalUnit())
      d.GalvoSlipMirror = confocal->GetSlipMirrorTovasel();
  // Units without a shutter are skipped, so an index in LCUShutters need not equal the unit's
  // index.
  for (int32_t i = 0; i < System.GetLCUCount(); ++i)
    if (TLCU* lcu = System.GetLCUByIdx(i))
      if (TShutter* shutter = lcu->GetShutter()) d.LCUShutters.push_back(shutter);
  return d;
}

TPositionNames PositionNamesOf(TPositionDevice& Device) {
  TPositionNames result;
  TPosition* position = Device.GetPosition();
  if (position == nullptr) return result;
  if (TField* names = Device.GetArrayField(position)) {
    result.First = names->MinIndex();
    for (int32_t i = names->MinIndex(); i <= names->MaxIndex(); ++i)
      result.Names.push_back(PositionNameAt(names, i));
    return result;
  }
  if (const TDVDCDeviceEntry* entry = GDVDCDeviceList.GetDeviceByName(Device.GetDBDeviceName())) {
    TLibraryPositionNames names;
    if (LibraryPositionNames(*entry, position->FieldName(), names)) {
      result.First = names.First;
      result.Names = std::move(names.Names);
      return result;
    }
  }
  // Both ends count: a range of 1 to 6 gives 6 entries. A maximum below the minimum is clamped to
  // 0, since a negative count cast to size_t would become huge.
  result.First = static_cast<int32_t>(position->MinValue());
  result.Names.resize(
      static_cast<size_t>(std::max(0, static_cast<int32_t>(position->MaxValue()) - result.First + 1)));
  return result;
}

// With First 1 and the third name "Empty", position 3 is passed over and 4 is returned if its name
// differs. Without names, last is First - 1, here -1, and the loop never runs.
int32_t EpiTurretPosition(TFilterTurret& Turret) {
  const TPositionNames names = PositionNamesOf(Turret);
  const int32_t last = names.First + static_cast<int32_t>(names.Names.size()) - 1;
  for (int32_t i = kTurretFirstEpi; i <= last; ++i) {
    // Keeps the index below from going negative when the names start above 3.
    if (i < names.First) continue;
    std::string name = names.Names[static_cast<size_t>(i - names.First)];
    // The unsigned char parameter matters: toupper is undefined for negative char values other
    // than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name != "EMPTY") return i;
  }
  return kTurretFirstEpi;
}

void WriteObsMethod(const TObsDevices& D, TObsMethod Method, uint64_t T) {
  TPosition* sidePort = PositionOf(D.SidePort);
  TPosition* slipMirror = PositionOf(D.GalvoSlipMirror);
  TPosition* turret = PositionOf(D.FilterTurret);
  switch (Method) {
    case omConfocal:
    case omTransConfocal:
      if (D.GalvoSlipMirror != nullptr && D.ActiveScanner != asNone) {
        const bool piezo = D.ActiveScanner == asPiezo;
        Write(sidePort, int64_t{piezo ? kSidePortPiezo : kSidePortTovasel}, T);
        Write(slipMirror, int64_t{piezo ? kSlipMirrorTovaselOut : kSlipMirrorTovaselIn}, T);
      } else if (D.GalvoSlipMirror != nullptr) {
        // With no scanner active the slip mirror stays where it is and the side port follows it,
        // which gives one of the two pairs DeriveObsMethod accepts as confocal.
        const bool galvoIn = IntOf(slipMirror) == kSlipMirrorTovaselIn;
        Write(sidePort, int64_t{galvoIn ? kSidePortTovasel : kSidePortPiezo}, T);
      } else {
        Write(sidePort, int64_t{kSidePortPiezo}, T);
      }
      // Both confocal methods leave the lamp at 0, the turret plain and DIC off. They differ just
      // in the laser shutters, which DeriveObsMethod doesn't read, so it needs TransConfocalShown
      // to tell them apart.
      Write(BrightnessOf(D.TransIllumination), int64_t{0}, T);
      Write(EnabledOf(D.EpiIllumination), false, T);
      Write(EnabledOf(D.EpiShutter), false, T);
      Write(turret, int64_t{kTurretPlain}, T);
      Write(EnabledOf(D.DicPrism), false, T);
      if (Method == omTransConfocal) CloseLaserShutters(D, T);
      break;
    case omEpiWidefield:
      Write(sidePort, int64_t{kSidePortEyepiece}, T);
      Write(BrightnessOf(D.TransIllumination), int64_t{0}, T);
      Write(EnabledOf(D.DicPrism), false, T);
      if (D.FilterTurret != nullptr) Write(turret, int64_t{EpiTurretPosition(*D.FilterTurret)}, T);
      CloseLaserShutters(D, T);
      break;
    case omTransWidefield:
      Write(sidePort, int64_t{kSidePortEyepiece}, T);
      Write(EnabledOf(D.EpiIllumination), false, T);
      Write(EnabledOf(D.EpiShutter), false, T);
      Write(turret, int64_t{kTurretPlain}, T);
      Write(EnabledOf(D.DicPrism), false, T);
      CloseLaserShutters(D, T);
      break;
    case omUnset:
      break;
  }
}

std::optional<TObsMethod> DeriveObsMethod(const TObsDevices& D, bool TransConfocalShown) {
  TPosition* sidePort = PositionOf(D.SidePort);
  if (!Current(sidePort)) return std::nullopt;
  TPosition* slipMirror = PositionOf(D.GalvoSlipMirror);
  if (D.GalvoSlipMirror != nullptr && !Current(slipMirror)) return std::nullopt;
  const int32_t p = IntOf(sidePort);
  // A missing slip mirror counts as out, so on such a stand the piezo port alone means confocal.
  const int32_t s = D.GalvoSlipMirror != nullptr ? IntOf(slipMirror) : kSlipMirrorTovaselOut;
  TPosition* turret = PositionOf(D.FilterTurret);
  const bool confocalPort = (p == kSidePortTovasel && s == kSlipMirrorTovaselIn) ||
                            (p == kSidePortPiezo && s == kSlipMirrorTovaselOut);
  if (confocalPort) {
    TObsMethod m = omConfocal;
    if (turret != nullptr) {
      // With DIC off the turret must be at 1; with DIC on it must be at 2, which already means
      // transmitted confocal. Mixed states, such as DIC on with the turret at 1, give omUnset.
      m = IntOf(turret) == kTurretPlain ? omConfocal : omUnset;
      if (TEnabled* dic = EnabledOf(D.DicPrism); dic != nullptr && FieldNumber(dic) != 0)
        m = IntOf(turret) == kTurretDIC ? omTransConfocal : omUnset;
    }
    // A lit lamp or the remembered display turns confocal into transmitted confocal, but never
    // rescues an omUnset result.
    if (D.TransIllumination != nullptr && m != omUnset &&
        (IntOf(BrightnessOf(D.TransIllumination)) > 0 || TransConfocalShown))
      m = omTransConfocal;
    return m;
  }
  if (p == kSidePortEyepiece) {
    if (turret == nullptr) return omTransWidefield;
    // Positions 1 and 2 count as transmitted light, 3 and above as epifluorescence.
    return IntOf(turret) < kTurretFirstEpi ? omTransWidefield : omEpiWidefield;
  }
  return omUnset;
}

}  // namespace vsk
