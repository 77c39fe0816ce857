/*
 * Gives the units of the instrument tree typed access to their parts and carries the attributes
 * some of them add to the configuration. Most getters search the unit's own devices or containers
 * and keep the hit in a member pointer, whose type also selects the class looked for. Counts and
 * lookups by index walk the child lists and number matching children from 0. A few getters reach
 * beyond the unit: a laser assembly asks its parent TLCU, TMOU goes through its confocal unit, and
 * the detection unit searches groups and assemblies down to the detector. A part that is absent
 * comes back as null, so callers have to test the result.
 */
#include "instrument/devices/InstrumentUnits.h"

#include "foundation/XMLHelper.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/OpticalUnitDrawing.h"

namespace vsk {
// The type of FVCY tells the helper which class to look for; no name or position in the
// configuration is involved. GetVUXD and the other one-line getters below work the same way.
TVCY* TLaserDriver::GetVCY() {
  return CachedExactDevice(*this, FVCY);
}
TVUXD* TLaserDriver::GetVUXD() {
  return CachedExactDevice(*this, FVUXD);
}

// ---------------------------------------------------------------------------------------------

TMainAttenuator* TLCU::GetMainAttenuator() {
  return CachedExactDevice(*this, FMainAttenuator);
}
TShutter* TLCU::GetShutter() {
  return CachedExactDevice(*this, FShutter);
}
// The count and the lookup by index below pass the same template arguments. They have to stay
// alike, or an index below the count could miss its assembly.
int32_t TLCU::GetLaserAssemblyCount() const {
  return ContainerCountOf<TLaserAssembly, true>(*this);
}
TLaserAssembly* TLCU::GetLaserAssemblyByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TLaserAssembly, true>(*this, Idx);
}
// Counts by exact class, so the main attenuator, which has a class and a getter of its own, is
// left out.
int32_t TLCU::GetAttenuatorCount() const {
  int32_t count = 0;
  for (TDevice* device : FDeviceList) count += IsExactly<TAttenuator>(device) ? 1 : 0;
  return count;
}
// Numbers the attenuators just as GetAttenuatorCount counts them, so 0 to count - 1 are the valid
// indices; anything else gives null.
TAttenuator* TLCU::GetAttenuator(int32_t Idx) const {
  // The scan counts Idx down to 0, which a negative start would not reach; it would be decremented
  // further with each attenuator.
  if (Idx < 0) return nullptr;
  // Idx is decremented on a match and left alone otherwise, because && skips its right side for
  // other devices. With Idx 1 and the list main attenuator, A, B, the first is passed over, A
  // lowers Idx to 0 and B is returned.
  for (TDevice* device : FDeviceList)
    if (IsExactly<TAttenuator>(device) && Idx-- == 0) return static_cast<TAttenuator*>(device);
  return nullptr;
}
// Position among the TLCU children of the system, from 0, or -1 when the parent is not a TSystem
// container. Other containers in between do not count: with the children TMOU, first TLCU, second
// TLCU, the second one gets 1.
int32_t TLCU::GetLCUIndex() const {
  const auto* parent = dynamic_cast<const TContainer*>(GetParent());
  if (parent == nullptr || parent->ClassName() != "TSystem") return -1;
  int32_t index = 0;
  for (TContainer* child : parent->ContainerList()) {
    // The comparison comes before the increment, so a unit does not count itself.
    if (child == this) return index;
    if (IsExactly<TLCU>(child)) ++index;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------

void TLaserAssembly::LoadAttributes(pugi::xml_node xn) {
  TContainer::LoadAttributes(xn);
  // Reset first, so that loading into an existing object does not keep the old wavelength when the
  // attribute is missing or is no number.
  FWavelength = 0;
  if (const pugi::xml_attribute wl = xn.attribute("Wavelength")) {
    int32_t value = 0;
    if (TryParseInt32(wl.value(), value)) FWavelength = value;
  }
}

// The wavelength is written even when it is 0, so an element without the attribute gains one on
// saving. Containers go before devices, each in list order.
pugi::xml_node TLaserAssembly::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = CreateXMLNode(xn);
  SetAttribute(node, "Wavelength", std::to_string(FWavelength));
  for (TContainer* container : FContainerList) container->PutToXML(node);
  for (TDevice* device : FDeviceList) device->PutToXML(node);
  return node;
}

TLaserHead* TLaserAssembly::GetLaserHead() {
  return CachedExactDevice(*this, FLaserHead);
}
TAttenuator* TLaserAssembly::GetAttenuator() {
  return CachedExactDevice(*this, FAttenuator);
}
// The main attenuator belongs to the parent TLCU and is shared by its assemblies. A pointer once
// found is kept; a null result is not, so the next call asks the parent again. Under any other
// parent the result is null.
TMainAttenuator* TLaserAssembly::GetMainAttenuator() {
  if (FMainAttenuator == nullptr && IsExactly<TLCU>(GetParent()))
    FMainAttenuator = static_cast<TLCU*>(GetParent())->GetMainAttenuator();
  return FMainAttenuator;
}
// Borrowed from the parent TLCU in the same way as the main attenuator.
TShutter* TLaserAssembly::GetShutter() {
  if (FShutter == nullptr && IsExactly<TLCU>(GetParent()))
    FShutter = static_cast<TLCU*>(GetParent())->GetShutter();
  return FShutter;
}
TLCU* TLaserAssembly::GetLCU() const {
  return dynamic_cast<TLCU*>(GetParent());
}
// wtReal gives the value loaded from the configuration. Every other type asks the first laser head
// without an error for its nominal wavelength: if the first of two heads has an error and the
// second reports 640, the result is 640. Without a usable head it is 0.
int32_t TLaserAssembly::Wavelength(TWavelengthType WLtype) const {
  if (WLtype == wtReal) return FWavelength;
  for (TDevice* device : FDeviceList)
    if (IsExactly<TLaserHead>(device) && !device->HasError())
      return static_cast<TLaserHead*>(device)->Wavelength(wtNominal);
  return 0;
}

// ---------------------------------------------------------------------------------------------

int32_t TInputChannel::GetInputChannelIndex() const {
  const auto* unit = dynamic_cast<const TExcitationUnit*>(GetParent());
  if (unit == nullptr) return -1;
  int32_t index = 0;
  for (TContainer* child : unit->ContainerList()) {
    if (child == this) return index;
    if (dynamic_cast<TInputChannel*>(child) != nullptr) ++index;
  }
  return -1;
}
TShutter* TInputChannel::GetShutter() {
  return CachedExactDevice(*this, FShutter);
}
TTiltMirror* TInputChannel::GetTiltMirror() {
  return CachedExactDevice(*this, FTiltMirror);
}
TBeamDisplacer* TInputChannel::GetBeamDisplacer() {
  return CachedExactDevice(*this, FBeamDisplacer);
}
TIris* TInputChannel::GetIris() {
  return CachedExactDevice(*this, FIris);
}
TPolAttenuator* TAuxChannel::GetAttenuator() {
  return CachedExactDevice(*this, FAttenuator);
}

// Count and index lookup share their template arguments here too, and the AUX channels below are
// numbered separately, from their own 0.
int32_t TExcitationUnit::GetInputChannelCount() const {
  return ContainerCountOf<TInputChannel, false>(*this);
}
TInputChannel* TExcitationUnit::GetInputChannelByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TInputChannel, false>(*this, Idx);
}
int32_t TExcitationUnit::GetAUXChannelCount() const {
  return ContainerCountOf<TAuxChannel, true>(*this);
}
TAuxChannel* TExcitationUnit::GetAUXChannelByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TAuxChannel, true>(*this, Idx);
}

// ---------------------------------------------------------------------------------------------

TPolController* TConfocalUnit::GetPolController() {
  return CachedExactDevice(*this, FPolController);
}
TMajorDichroic* TConfocalUnit::GetMajorDichroic() {
  return CachedExactDevice(*this, FMajorDichroic);
}
TPowerDiode* TConfocalUnit::GetPowerDiode() {
  return CachedExactDevice(*this, FPowerDiode);
}
TSlipMirrorCalib* TConfocalUnit::GetSlipMirrorCalib() {
  return CachedExactDevice(*this, FSlipMirrorCalib);
}
TSlipMirrorFB* TConfocalUnit::GetSlipMirrorTovasel() {
  return CachedExactDevice(*this, FSlipMirrorTovasel);
}
TPinhole* TConfocalUnit::GetPinhole() {
  return CachedExactDevice(*this, FPinhole);
}
TPinholeLED* TConfocalUnit::GetPinholeLED() {
  return CachedExactDevice(*this, FPinholeLED);
}
TTubeLens* TConfocalUnit::GetTubeLens() {
  return CachedExactDevice(*this, FTubeLens);
}
TFilterWheel* TConfocalUnit::GetFilterFocusCamera() {
  return CachedExactDevice(*this, FFilterFocusCamera);
}
TFocusCamera* TConfocalUnit::GetFocusCamera() {
  return CachedExactDevice(*this, FFocusCamera);
}
TPinholeCamera* TConfocalUnit::GetPinholeCamera() {
  return CachedExactDevice(*this, FPinholeCamera);
}
TLaserbeamCamera* TConfocalUnit::GetLaserbeamCamera() {
  return CachedExactDevice(*this, FLaserbeamCamera);
}
TTovasel* TConfocalUnit::GetTovasel() {
  return CachedExactDevice(*this, FTovasel);
}

// ---------------------------------------------------------------------------------------------

TDetector* TDetectorAssembly::GetDetector() {
  return CachedKindDevice(*this, FDetector);
}
TFilterWheel* TDetectorAssembly::GetFilter() {
  return CachedKindDevice(*this, FFilter);
}
int32_t TDetectorGroup::GetDetectorAssemblyCount() const {
  return ContainerCountOf<TDetectorAssembly, false>(*this);
}
TDetectorAssembly* TDetectorGroup::GetDetectorAssemblyByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TDetectorAssembly, false>(*this, Idx);
}
TDichroicWheel* TDetectorGroup::GetDichroic() {
  return CachedKindDevice(*this, FDichroic);
}
int32_t TDetectionUnit::GetDetectorGroupCount() const {
  return ContainerCountOf<TDetectorGroup, false>(*this);
}
TDetectorGroup* TDetectionUnit::GetDetectorGroupByIdx(int32_t Idx) const {
  return ContainerByIdxOf<TDetectorGroup, false>(*this, Idx);
}
TFilterWheelEmission* TDetectionUnit::GetFilterWheelEmission() {
  return CachedExactDevice(*this, FFilterWheelEmission);
}
TBeamsplitter12_34* TDetectionUnit::GetBeamsplitter12_34() {
  return CachedExactDevice(*this, FBeamsplitter12_34);
}
TBeamsplitter1234_56* TDetectionUnit::GetBeamsplitter1234_56() {
  return CachedExactDevice(*this, FBeamsplitter1234_56);
}
TDichroicWheelExitPort* TDetectionUnit::GetBeamsplitterExit() {
  return CachedExactDevice(*this, FBeamsplitterExit);
}

// ---------------------------------------------------------------------------------------------

void TMOU::LoadAttributes(pugi::xml_node xn) {
  TContainer::LoadAttributes(xn);
  const auto coordinate = [&](const char* name) {
    int32_t value = 0;
    return TryParseInt32(xn.attribute(name).value(), value) ? value : 0;
  };
  FPoint1 = {coordinate("X1"), coordinate("Y1")};
  FPoint2 = {coordinate("X2"), coordinate("Y2")};
}

// Adds the points while the node is created, so they are already on the element when the caller
// receives it. They are the same four attributes LoadAttributes reads.
pugi::xml_node TMOU::CreateXMLNode(pugi::xml_node xn) {
  pugi::xml_node node = TContainer::CreateXMLNode(xn);
  SetAttribute(node, "X1", std::to_string(FPoint1.X));
  SetAttribute(node, "Y1", std::to_string(FPoint1.Y));
  SetAttribute(node, "X2", std::to_string(FPoint2.X));
  SetAttribute(node, "Y2", std::to_string(FPoint2.Y));
  return node;
}

// A strip 24 high along the top edge, from the left edge to the X of the first point. The sum is
// formed in 64 bits and then clamped: a top of 100 gives 124, while 2147483640 gives 2147483647
// where a 32-bit sum would overflow.
TRect TMOU::GetTitleRect() const {
  return {FBounds.Left, FBounds.Top, FPoint1.X, ClampToInt32(int64_t{FBounds.Top} + 24)};
}

void TMOU::Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) {
  DrawOpticalUnit(*this, ACanvas, IncludeChilds, xOff, yOff, FPoint1, FPoint2);
}

// The three units of TMOU are containers, so the search runs over containers and not over devices.
TExcitationUnit* TMOU::GetExcitationUnit() {
  return CachedExactContainer(*this, FExcitationUnit);
}
TConfocalUnit* TMOU::GetConfocalUnit() {
  return CachedExactContainer(*this, FConfocalUnit);
}
TDetectionUnit* TMOU::GetDetectionUnit() {
  return CachedExactContainer(*this, FDetectionUnit);
}
// A shortcut to the dichroic of the confocal unit; null when either the unit or the dichroic is
// absent.
TMajorDichroic* TMOU::GetMajorDichroic() {
  TConfocalUnit* unit = GetConfocalUnit();
  return unit != nullptr ? unit->GetMajorDichroic() : nullptr;
}

// ---------------------------------------------------------------------------------------------

TSidePort* TMicBody::GetSidePort() {
  return CachedExactDevice(*this, FSidePort);
}
TFilterTurret* TMicBody::GetFilterTurret() {
  return CachedExactDevice(*this, FFilterTurret);
}
TAutofocus* TMicBody::GetAutofocus() {
  return CachedExactDevice(*this, FAutofocus);
}
TObjective* TMicBody::GetObjective() {
  return CachedExactDevice(*this, FObjective);
}
TEpiIllumination* TMicBody::GetEpiIllumination() {
  return CachedExactDevice(*this, FEpiIllumination);
}
TIllumination* TMicBody::GetTransIllumination() {
  return CachedExactDevice(*this, FTransIllumination);
}
TSampleStage* TMicBody::GetSampleStage() {
  return CachedExactDevice(*this, FSampleStage);
}
TDicPrism* TMicBody::GetDicPrism() {
  return CachedExactDevice(*this, FDicPrism);
}
TPowermeter* TMicBody::GetPowermeter() {
  return CachedExactDevice(*this, FPowermeter);
}
TShutter* TMicBody::GetShutterEpi() {
  return CachedExactDevice(*this, FShutterEpi);
}
TPiezoScanner* TMicBody::GetPiezoScanner() {
  return CachedExactDevice(*this, FPiezoScanner);
}

TMicController* TMicControl::GetMicController() {
  return CachedExactDevice(*this, FMicController);
}
TBeamBlanking* TMicControl::GetBeamBlanking() {
  return CachedExactDevice(*this, FBeamBlanking);
}
TMarkerSwitch* TMicControl::GetMarkerSwitch() {
  return CachedExactDevice(*this, FMarkerSwitch);
}
TSecureBox* TMicControl::GetSecureBox() {
  return CachedExactDevice(*this, FSecureBox);
}
TSecureBusMaster* TMicControl::GetSecureBusMaster() {
  return CachedExactDevice(*this, FSecureBusMaster);
}
TWatermonitor* TMicControl::GetWatermonitor() {
  return CachedExactDevice(*this, FWatermonitor);
}
TTCSPC* TMicControl::GetTCSPC() {
  return CachedExactDevice(*this, FTCSPC);
}

TCustomLaser* TCustomLaserContainer::GetCustomLaser() {
  return CachedExactDevice(*this, FCustomLaser);
}
// Nothing is cached here, so a channel linked to the laser later on is picked up by the next call.
TAuxChannel* TCustomLaserContainer::GetAUXChannel() const {
  // The channel the system linked to the container's laser; a channel inside the container
  // where none is linked.
  for (const auto& child : ChildList())
    if (auto* laser = dynamic_cast<TCustomLaser*>(child.get()); laser != nullptr && laser->AuxCh() != nullptr)
      return laser->AuxCh();
  return ContainerByIdxOf<TAuxChannel, true>(*this, 0);
}

// --- Detection path additions ------------------------------------------------------------------

void TDetectorAssembly::LoadAttributes(pugi::xml_node xn) {
  TContainer::LoadAttributes(xn);
  const std::string text = xn.attribute("IsTrans").as_string();
  if (text == "True" || text == "true" || text == "1")
    FIsTrans = true;
  else if (text == "False" || text == "false" || text == "0")
    FIsTrans = false;
}

// The attribute is written for true alone, in the spelling "True" whichever form was read; false
// is expressed by leaving it out.
pugi::xml_node TDetectorAssembly::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = CreateXMLNode(xn);
  if (FIsTrans) SetAttribute(node, "IsTrans", "True");
  for (TContainer* container : FContainerList) container->PutToXML(node);
  for (TDevice* device : FDeviceList) device->PutToXML(node);
  return node;
}

TISMLensBase* TGRX23ArrayAssembly::GetISMLens() {
  return CachedKindDevice(*this, FISMLens);
}

// Asks the unit for its groups one by one until this one turns up, so the result is by
// construction an index that GetDetectorGroupByIdx accepts. Without a detection unit as parent it
// is -1.
int32_t TDetectorGroup::GetDetectorGroupIdx() const {
  auto* unit = dynamic_cast<TDetectionUnit*>(GetParent());
  if (unit == nullptr) return -1;
  for (int32_t i = 0; i < unit->GetDetectorGroupCount(); ++i)
    if (unit->GetDetectorGroupByIdx(i) == this) return i;
  return -1;
}

TTiltMirror* TDetectorGroupISM::GetTiltMirror() {
  return CachedExactDevice(*this, FTiltMirror);
}

// Takes the brightness field of the first alignment LED that has no error and owns such a field;
// other LEDs are passed over. The error state is tested during the search alone: once the field is
// cached, later calls return it without looking at the LED again. A failed search is repeated on
// the next call.
TBrightness* TDetectorGroupISM::GetAlignBrightness() {
  if (FAlignBrightness != nullptr) return FAlignBrightness;
  for (TDevice* device : FDeviceList)
    if (auto* led = dynamic_cast<TAlignmentLED*>(device); led != nullptr && !led->HasError())
      if (TBrightness* brightness = led->GetBrightness()) return FAlignBrightness = brightness;
  return nullptr;
}

TShutter* TDetectionUnit::GetShutterExitPort() {
  return CachedExactDevice(*this, FShutterExitPort);
}

// Goes through groups and assemblies in index order and returns the first TGRX23Array. An assembly
// without a detector does no harm, since dynamic_cast of null yields null. The inner lookups are
// used without a null test, which relies on each index below a count yielding an object.
TGRX23Array* TDetectionUnit::FindISMDetector() {
  for (int32_t g = 0; g < GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = GetDetectorGroupByIdx(g);
    for (int32_t a = 0; a < group->GetDetectorAssemblyCount(); ++a)
      if (auto* array = dynamic_cast<TGRX23Array*>(group->GetDetectorAssemblyByIdx(a)->GetDetector()))
        return array;
  }
  return nullptr;
}

bool TDetectionUnit::GetHasISMDetector() {
  return FindISMDetector() != nullptr;
}

// Searches afresh on each call and then asks the array for its global state; without such a
// detector the answer is false.
bool TDetectionUnit::GetIsISMDetectorActive() {
  TGRX23Array* array = FindISMDetector();
  return array != nullptr && array->GetGlobalState();
}

}  // namespace vsk
