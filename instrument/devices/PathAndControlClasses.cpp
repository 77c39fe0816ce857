/*
 * Registers device and field classes in a class table that the caller supplies. One public
 * function hands lists of types to a small template helper, which calls the table's Add once for
 * each type. No state is kept here, so the table alone holds the result. Each listed type needs
 * its full definition, which is why the device headers are included.
 */
#include "instrument/devices/PathAndControlClasses.h"

#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/devices/StageDevices.h"

namespace vsk {

namespace {

// The fold over the comma operator runs the Add calls from left to right, so classes enter the
// table in the order written. That order decides which class stays if two of them share a name,
// because the first entry is kept.
template <class... T>
void AddAll(TBDClassTable& Table) {
  (Table.Add<T>(), ...);
}

}  // namespace

// The groups only help the reader, as every call fills the same table. A new device class goes
// into one of the lists together with the field classes it looks up, and its header joins the
// includes above.
void AddPathAndControlClasses(TBDClassTable& Table) {
  // The units that hold them.
  AddAll<TDetectionUnit, TDetectorGroup, TDetectorGroupISM, TDetectorAssembly, TMicControl, TInputChannel,
         TAuxChannel, TCustomLaserContainer>(Table);
  // Detection path.
  AddAll<TGRX23ArrayAssembly, TDetector, THPDDetector, TGRX23Array, TAlignmentLED, TPinholeLED,
         TOverloadError, TResetOverload, TOperationStatus, TShutterState, TSensorTempSetpoint,
         TSensorTempDefault, TFirstTCSPCChan>(Table);
  // Beam-path devices the detection path finds by class.
  AddAll<TBrightness, TShutter, TFilterWheel, TDichroicWheel, TMajorDichroic, TDichroicWheelExitPort,
         TBeamsplitter12_34, TBeamsplitter1234_56, TFilterWheelEmission, TFilterTurret, TIllumination>(Table);
  // Control and safety.
  AddAll<TMicController, TSecureBusMaster, TWatermonitor, TBeamBlanking, TSecureBox, TBeamSwitch,
         TMarkerSwitch, THighlightDevice, TTCSPC, TPiezoScanner, TTovasel, TSystemInitStatus, TSafetyMode,
         TSignalEventMask, TNodeExistMask, TNodeErrorMask, TCombiEventMask, TKeySwitch, TWaterError>(Table);
  // External lasers.
  AddAll<TCustomLaser, TAUXWavelength>(Table);
  // Stage, focus, lens and cameras.
  AddAll<TSampleStage, TSampleStageInitCenter, TSampleStageOperationMode, TSampleStageJoystickMode,
         TSampleStageHWMaxX, TSampleStageHWMaxY, TSampleStageRangeDefMinX, TSampleStageRangeDefMaxX,
         TSampleStageRangeDefMinY, TSampleStageRangeDefMaxY, TSampleStageRangeXMin, TSampleStageRangeXMax,
         TSampleStageRangeYMin, TSampleStageRangeYMax, TAutofocus, TAutofocusObjective, TAutofocusZSetPoint,
         TAutofocusZRead, TAutofocusOutOfRange, TTubeLens, TOptimalPosition, TDicPrism, TDICRetardation,
         TGenericCamera, TSidePortCamera, TFocusCamera, TPinholeCamera, TLaserbeamCamera>(Table);
  // ISM lenses and polarisation.
  AddAll<TISMLens, TISMMotorizedLens, TMotorPosition, TLockPosition, TPolController, TPolAttenuator>(Table);
}

}  // namespace vsk
