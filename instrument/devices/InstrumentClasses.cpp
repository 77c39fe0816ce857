/*
 * Ties the class names a configuration uses to index numbers and to C++ types. The names stand in
 * one fixed array that GetBDObjClassIdx searches, and AddInstrumentClasses registers the types of
 * the same names with a TBDClassTable in the same order. InstrumentClassTable fills one shared
 * table on first use and hands out that same instance afterwards. Nothing but the matching order
 * connects the two lists, so a new class needs a line in both, at the same place. The position
 * count of the objective is worked out here too.
 */
#include "instrument/devices/InstrumentClasses.h"

#include <iterator>

#include "foundation/XMLHelper.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/model/Container.h"
#include "instrument/model/Device.h"
#include "instrument/model/Field.h"
#include "instrument/model/OpPath.h"

namespace vsk {

// Takes the count from the index range of the array field where the position has one, and
// otherwise from the position's own value range. Both ranges include their two ends, hence the + 1
// in each formula.
int32_t TObjective::GetPositionCount() {
  TPosition* position = GetPosition();
  // Without a position the objective reports 0 positions, so a loop over the count does nothing.
  if (position == nullptr) return 0;
  // The array field goes first: when it exists, the value range below is not looked at. Indices 0
  // to 5 give 5 - 0 + 1 = 6; a list that starts at 1 and ends at 6 gives 6 as well.
  if (const TField* names = GetArrayField(position)) return names->MaxIndex() - names->MinIndex() + 1;
  // The difference is cast before the 1 is added, so a fraction in it is cut off, not rounded: a
  // range from 1 to 6 gives 5 + 1 = 6, and a difference of 5.7 would give 6 too. Equal limits give
  // 1.
  return static_cast<int32_t>(position->MaxValue() - position->MinValue()) + 1;
}

// The place in this array is the index GetBDObjClassIdx returns: TOpPath is 0, TDevice 21, TTCSPC
// 138. Inserting or moving a name shifts the index of those behind it. The size is written here
// and in the header's declaration, and the two must agree. A surplus name does not compile, but
// one name too few would leave a null pointer at the end, which the search would then compare as a
// string. The extern declaration in the header gives this const array external linkage, which it
// would not have by default.
const char* const kInstrumentClassNames[139] = {"TOpPath",
                                                "TField",
                                                "TAutomationField",
                                                "TPosition",
                                                "TPositionX",
                                                "TPositionY",
                                                "TPositionDef",
                                                "TPositionIntensity",
                                                "TPositionSteps",
                                                "TPositionStepsX",
                                                "TPositionStepsY",
                                                "TUpdateRate",
                                                "TADC",
                                                "TEnabled",
                                                "TPower",
                                                "TWavelength",
                                                "TAUXWavelength",
                                                "TRange",
                                                "TSaturated",
                                                "TBrightness",
                                                "TSystemInitStatus",
                                                "TDevice",
                                                "TAutomationDevice",
                                                "TContainer",
                                                "TPiezoScanner",
                                                "TTovasel",
                                                "TSidePortCamera",
                                                "TFocusCamera",
                                                "TPinholeCamera",
                                                "TLaserbeamCamera",
                                                "TLaserDriver",
                                                "TVCY",
                                                "TLaserLocked",
                                                "TVUXD",
                                                "TLaserFrequency",
                                                "TLaserMode",
                                                "TExternSync",
                                                "TTriggerSynchronized",
                                                "TLCU",
                                                "TLaserAssembly",
                                                "TLaserHead",
                                                "TLaserIntensity",
                                                "TLaserEnabled",
                                                "TLaserCW",
                                                "TLaserOffsetCoarse",
                                                "TAttenuator",
                                                "TMainAttenuator",
                                                "TShutter",
                                                "TBeamSwitch",
                                                "TCustomLaserContainer",
                                                "TCustomLaser",
                                                "TMOU",
                                                "TExcitationUnit",
                                                "TInputChannel",
                                                "TIris",
                                                "TTiltMirror",
                                                "TBeamDisplacer",
                                                "TAuxChannel",
                                                "TPolAttenuator",
                                                "TConfocalUnit",
                                                "TPolController",
                                                "TMajorDichroic",
                                                "TSlipMirrorCalib",
                                                "TPowerDiode",
                                                "TSlipMirrorFB",
                                                "TTubeLens",
                                                "TOptimalPosition",
                                                "TPinhole",
                                                "TLockPinhole",
                                                "TPinholeLED",
                                                "TDetectionUnit",
                                                "TFilterWheelEmission",
                                                "TDichroicWheelExitPort",
                                                "TBeamsplitter12_34",
                                                "TBeamsplitter1234_56",
                                                "TDetectorGroup",
                                                "TDichroicWheel",
                                                "TDetectorAssembly",
                                                "TFilterWheel",
                                                "TDetector",
                                                "TOverloadError",
                                                "TResetOverload",
                                                "TOperationStatus",
                                                "THPDDetector",
                                                "TShutterState",
                                                "TGRX23Array",
                                                "TSensorTempSetpoint",
                                                "TSensorTempDefault",
                                                "TFirstTCSPCChan",
                                                "TGRX23ArrayAssembly",
                                                "TISMLens",
                                                "TISMMotorizedLens",
                                                "TMotorPosition",
                                                "TLockPosition",
                                                "TDetectorGroupISM",
                                                "TAlignmentLED",
                                                "TWatermonitor",
                                                "TWaterError",
                                                "TMicBody",
                                                "TIllumination",
                                                "TSampleStage",
                                                "TSampleStageInitCenter",
                                                "TSampleStageOperationMode",
                                                "TSampleStageJoystickMode",
                                                "TSampleStageHWMaxX",
                                                "TSampleStageHWMaxY",
                                                "TSampleStageRangeDefMinX",
                                                "TSampleStageRangeDefMaxX",
                                                "TSampleStageRangeDefMinY",
                                                "TSampleStageRangeDefMaxY",
                                                "TSampleStageRangeXMin",
                                                "TSampleStageRangeXMax",
                                                "TSampleStageRangeYMin",
                                                "TSampleStageRangeYMax",
                                                "TPowermeter",
                                                "TObjective",
                                                "TDicPrism",
                                                "TDICRetardation",
                                                "TAutofocus",
                                                "TAutofocusObjective",
                                                "TAutofocusZSetPoint",
                                                "TAutofocusZRead",
                                                "TAutofocusOutOfRange",
                                                "TFilterTurret",
                                                "TEpiIllumination",
                                                "TSidePort",
                                                "TMicControl",
                                                "TMicController",
                                                "TBeamBlanking",
                                                "TMarkerSwitch",
                                                "TSecureBox",
                                                "TSecureBusMaster",
                                                "TSafetyMode",
                                                "TSignalEventMask",
                                                "TNodeExistMask",
                                                "TNodeErrorMask",
                                                "TCombiEventMask",
                                                "TKeySwitch",
                                                "TTCSPC"};

// Linear search from the front, at most 139 comparisons. The names differ from one another, so the
// direction of the search does not influence the result. "TPosition" gives 3 and is not confused
// with "TPositionX" at 4, since the whole text has to match.
int32_t GetBDObjClassIdx(std::string_view Name) {
  // The bound comes from the array itself, so the loop follows a change of its size. The cast
  // keeps the comparison between signed values, in the type that is returned.
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kInstrumentClassNames)); ++i)
    if (Name == kInstrumentClassNames[i]) return i;
  // An empty name, a name in other letter case such as "tfield" and a class outside the list such
  // as "TSystem" end here. Callers have to test for -1 before they use the result as an index.
  return -1;
}

// Adds to whatever the caller's table already holds; nothing is cleared first. Each call passes
// just the type, so the name an entry gets is settled by TBDClassTable::Add and not here. Keep the
// order of kInstrumentClassNames, which makes it possible to compare the two lists line by line.
void AddInstrumentClasses(TBDClassTable& Table) {
  Table.Add<TOpPath>();
  Table.Add<TField>();
  Table.Add<TAutomationField>();
  Table.Add<TPosition>();
  Table.Add<TPositionX>();
  Table.Add<TPositionY>();
  Table.Add<TPositionDef>();
  Table.Add<TPositionIntensity>();
  Table.Add<TPositionSteps>();
  Table.Add<TPositionStepsX>();
  Table.Add<TPositionStepsY>();
  Table.Add<TUpdateRate>();
  Table.Add<TADC>();
  Table.Add<TEnabled>();
  Table.Add<TPower>();
  Table.Add<TWavelength>();
  Table.Add<TAUXWavelength>();
  Table.Add<TRange>();
  Table.Add<TSaturated>();
  Table.Add<TBrightness>();
  Table.Add<TSystemInitStatus>();
  // The general classes TDevice, TAutomationDevice and TContainer are entries of their own, beside
  // the special classes that follow.
  Table.Add<TDevice>();
  Table.Add<TAutomationDevice>();
  Table.Add<TContainer>();
  Table.Add<TPiezoScanner>();
  Table.Add<TTovasel>();
  Table.Add<TSidePortCamera>();
  Table.Add<TFocusCamera>();
  Table.Add<TPinholeCamera>();
  Table.Add<TLaserbeamCamera>();
  // TLaserDriver finds its modules TVCY and TVUXD by class, so each needs its own entry even where
  // two classes behave alike.
  Table.Add<TLaserDriver>();
  Table.Add<TVCY>();
  Table.Add<TLaserLocked>();
  Table.Add<TVUXD>();
  Table.Add<TLaserFrequency>();
  Table.Add<TLaserMode>();
  Table.Add<TExternSync>();
  Table.Add<TTriggerSynchronized>();
  // The laser side. A TLaserAssembly placed directly in a TLCU borrows the main attenuator and the
  // shutter of that TLCU.
  Table.Add<TLCU>();
  Table.Add<TLaserAssembly>();
  Table.Add<TLaserHead>();
  Table.Add<TLaserIntensity>();
  Table.Add<TLaserEnabled>();
  Table.Add<TLaserCW>();
  Table.Add<TLaserOffsetCoarse>();
  // TAttenuator and TMainAttenuator must remain separate classes: TLCU counts its attenuators by
  // the exact class TAttenuator and looks up the main attenuator on its own.
  Table.Add<TAttenuator>();
  Table.Add<TMainAttenuator>();
  Table.Add<TShutter>();
  Table.Add<TBeamSwitch>();
  Table.Add<TCustomLaserContainer>();
  Table.Add<TCustomLaser>();
  // From here on come the units below TMOU, excitation, confocal and detection, with the devices
  // and fields that belong to them mixed in between.
  Table.Add<TMOU>();
  Table.Add<TExcitationUnit>();
  Table.Add<TInputChannel>();
  Table.Add<TIris>();
  Table.Add<TTiltMirror>();
  Table.Add<TBeamDisplacer>();
  Table.Add<TAuxChannel>();
  Table.Add<TPolAttenuator>();
  Table.Add<TConfocalUnit>();
  Table.Add<TPolController>();
  Table.Add<TMajorDichroic>();
  Table.Add<TSlipMirrorCalib>();
  Table.Add<TPowerDiode>();
  // This is the class TConfocalUnit::GetSlipMirrorTovasel returns; the getter and the class carry
  // different names.
  Table.Add<TSlipMirrorFB>();
  Table.Add<TTubeLens>();
  Table.Add<TOptimalPosition>();
  Table.Add<TPinhole>();
  Table.Add<TLockPinhole>();
  Table.Add<TPinholeLED>();
  Table.Add<TDetectionUnit>();
  // The emission wheel, the exit port wheel and the two beamsplitters each have a class of their
  // own, by which TDetectionUnit tells them apart. Merging two of these classes would make their
  // getters find the same device.
  Table.Add<TFilterWheelEmission>();
  Table.Add<TDichroicWheelExitPort>();
  Table.Add<TBeamsplitter12_34>();
  Table.Add<TBeamsplitter1234_56>();
  Table.Add<TDetectorGroup>();
  Table.Add<TDichroicWheel>();
  Table.Add<TDetectorAssembly>();
  Table.Add<TFilterWheel>();
  Table.Add<TDetector>();
  Table.Add<TOverloadError>();
  Table.Add<TResetOverload>();
  Table.Add<TOperationStatus>();
  Table.Add<THPDDetector>();
  Table.Add<TShutterState>();
  // TDetectionUnit::FindISMDetector recognises the detector of an ISM setup by this class.
  Table.Add<TGRX23Array>();
  Table.Add<TSensorTempSetpoint>();
  Table.Add<TSensorTempDefault>();
  Table.Add<TFirstTCSPCChan>();
  Table.Add<TGRX23ArrayAssembly>();
  // TGRX23ArrayAssembly::GetISMLens returns the common type TISMLensBase. That base has no entry
  // here; the concrete lens classes have.
  Table.Add<TISMLens>();
  Table.Add<TISMMotorizedLens>();
  Table.Add<TMotorPosition>();
  Table.Add<TLockPosition>();
  Table.Add<TDetectorGroupISM>();
  Table.Add<TAlignmentLED>();
  Table.Add<TWatermonitor>();
  Table.Add<TWaterError>();
  Table.Add<TMicBody>();
  Table.Add<TIllumination>();
  // The stage is followed by its fields. Minimum and maximum and the X and Y axis are separate
  // classes, so a field's class alone says which limit it holds.
  Table.Add<TSampleStage>();
  Table.Add<TSampleStageInitCenter>();
  Table.Add<TSampleStageOperationMode>();
  Table.Add<TSampleStageJoystickMode>();
  Table.Add<TSampleStageHWMaxX>();
  Table.Add<TSampleStageHWMaxY>();
  Table.Add<TSampleStageRangeDefMinX>();
  Table.Add<TSampleStageRangeDefMaxX>();
  Table.Add<TSampleStageRangeDefMinY>();
  Table.Add<TSampleStageRangeDefMaxY>();
  Table.Add<TSampleStageRangeXMin>();
  Table.Add<TSampleStageRangeXMax>();
  Table.Add<TSampleStageRangeYMin>();
  Table.Add<TSampleStageRangeYMax>();
  Table.Add<TPowermeter>();
  Table.Add<TObjective>();
  Table.Add<TDicPrism>();
  Table.Add<TDICRetardation>();
  Table.Add<TAutofocus>();
  Table.Add<TAutofocusObjective>();
  Table.Add<TAutofocusZSetPoint>();
  Table.Add<TAutofocusZRead>();
  Table.Add<TAutofocusOutOfRange>();
  Table.Add<TFilterTurret>();
  // The one class here that InstrumentClasses.h defines itself, through its keeping macro; the
  // others come from the headers it or this source includes.
  Table.Add<TEpiIllumination>();
  Table.Add<TSidePort>();
  Table.Add<TMicControl>();
  Table.Add<TMicController>();
  Table.Add<TBeamBlanking>();
  Table.Add<TMarkerSwitch>();
  // The secure box and the bus master, followed by the mode and mask fields.
  Table.Add<TSecureBox>();
  Table.Add<TSecureBusMaster>();
  Table.Add<TSafetyMode>();
  Table.Add<TSignalEventMask>();
  Table.Add<TNodeExistMask>();
  Table.Add<TNodeErrorMask>();
  Table.Add<TCombiEventMask>();
  Table.Add<TKeySwitch>();
  // Last entry, index 138 in the name list. A class appended here has to be appended there too,
  // with the array size raised in both places.
  Table.Add<TTCSPC>();
}

// The table is a function-local static, so it is built on the first call and the language
// guarantees a single construction even when several threads arrive together. It does not depend
// on the initialisation order of other sources, so another static initialiser may call it. The
// reference stays valid until static objects are destroyed at program end.
const TBDClassTable& InstrumentClassTable() {
  // The lambda lets the table be filled before it becomes const. Should the filling throw, the
  // static counts as not initialised and the next call tries again.
  static const TBDClassTable table = [] {
    TBDClassTable t;
    AddInstrumentClasses(t);
    return t;
  }();
  return table;
}

}  // namespace vsk
