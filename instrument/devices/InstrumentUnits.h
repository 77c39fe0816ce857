#pragma once
// The containers that stand for the physical units of the instrument, with typed access to their
// members: the laser driver, the laser coupling units and their laser assemblies, the optical
// unit with its excitation (input channels), confocal and detection units (detector groups and
// assemblies), the microscope body and the microscope control.
//
// Every member lookup answers the first device of the looked-for class that is not in error, in
// container order, and caches it once found (a member in error at the first lookup is looked for
// again on the next call; a cached member stays cached). "Exact" lookups do not count derived
// classes: a TMainAttenuator is not a TAttenuator. GUI thread only.

#include <cstdint>

#include "instrument/devices/LaserDevices.h"
#include "instrument/model/Container.h"

namespace vsk {

class TAutofocus;
class TBeamBlanking;
class TBrightness;
class TGRX23Array;
class TISMLensBase;
class TBeamDisplacer;
class TBeamsplitter1234_56;
class TBeamsplitter12_34;
class TCustomLaser;
class TDetector;
class TDicPrism;
class TDichroicWheel;
class TDichroicWheelExitPort;
class TEpiIllumination;
class TFilterTurret;
class TFilterWheel;
class TFilterWheelEmission;
class TFocusCamera;
class TIllumination;
class TIris;
class TLaserbeamCamera;
class TMainAttenuator;
class TMajorDichroic;
class TMarkerSwitch;
class TMicController;
class TObjective;
class TPiezoScanner;
class TPinhole;
class TPinholeCamera;
class TPinholeLED;
class TPolAttenuator;
class TPolController;
class TPowerDiode;
class TPowermeter;
class TSampleStage;
class TSecureBox;
class TSecureBusMaster;
class TShutter;
class TSidePort;
class TSlipMirrorCalib;
class TSlipMirrorFB;
class TTCSPC;
class TTiltMirror;
class TTovasel;
class TTubeLens;
class TVCY;
class TVUXD;
class TWatermonitor;

class TLaserAssembly;

class TLaserDriver : public TContainer {
 public:
  using TContainer::TContainer;
  TVCY* GetVCY();
  TVUXD* GetVUXD();

 private:
  TVCY* FVCY = nullptr;
  TVUXD* FVUXD = nullptr;
};

// A laser coupling unit: its laser assemblies, their attenuators, the main attenuator and the
// shutter. Its index among the system's units is the index of the input channel it feeds.
class TLCU : public TContainer {
 public:
  using TContainer::TContainer;
  TMainAttenuator* GetMainAttenuator();
  TShutter* GetShutter();
  int32_t GetLaserAssemblyCount() const;
  TLaserAssembly* GetLaserAssemblyByIdx(int32_t Idx) const;
  // Devices of exactly class TAttenuator, in device order, those in error included.
  int32_t GetAttenuatorCount() const;
  TAttenuator* GetAttenuator(int32_t Idx) const;
  // -1 when the parent is not the system root.
  int32_t GetLCUIndex() const;

 private:
  TMainAttenuator* FMainAttenuator = nullptr;
  TShutter* FShutter = nullptr;
};

class TLaserAssembly : public TContainer {
 public:
  using TContainer::TContainer;
  // The container's element with "Wavelength".
  pugi::xml_node PutToXML(pugi::xml_node xn) override;

  TLaserHead* GetLaserHead();
  TAttenuator* GetAttenuator();
  // Those of the laser coupling unit it belongs to (only when the parent is exactly a TLCU).
  TMainAttenuator* GetMainAttenuator();
  TShutter* GetShutter();
  TLCU* GetLCU() const;
  // wtNominal: the laser head's catalogue wavelength (0 without head); wtReal: the configured
  // "Wavelength" (0 when absent or not a plain integer).
  int32_t Wavelength(TWavelengthType WLtype) const;

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

 private:
  int32_t FWavelength = 0;
  TLaserHead* FLaserHead = nullptr;
  TAttenuator* FAttenuator = nullptr;
  TMainAttenuator* FMainAttenuator = nullptr;
  TShutter* FShutter = nullptr;
};

class TInputChannel : public TContainer {
 public:
  using TContainer::TContainer;
  // The channel's index among the input channels of its excitation unit; -1 when the parent is
  // no excitation unit.
  int32_t GetInputChannelIndex() const;
  TShutter* GetShutter();
  TTiltMirror* GetTiltMirror();
  TBeamDisplacer* GetBeamDisplacer();
  TIris* GetIris();

 private:
  TShutter* FShutter = nullptr;
  TTiltMirror* FTiltMirror = nullptr;
  TBeamDisplacer* FBeamDisplacer = nullptr;
  TIris* FIris = nullptr;
};

// The input channel of an external laser.
class TAuxChannel : public TInputChannel {
 public:
  using TInputChannel::TInputChannel;
  TPolAttenuator* GetAttenuator();
  // The external laser linked to the channel (TCustomLaser::SetAuxCh); null before.
  TCustomLaser* CustomLaser() const { return FCustomLaser; }
  void SetCustomLaser(TCustomLaser* Value) { FCustomLaser = Value; }

 private:
  TPolAttenuator* FAttenuator = nullptr;
  TCustomLaser* FCustomLaser = nullptr;
};

class TExcitationUnit : public TContainer {
 public:
  using TContainer::TContainer;
  // Input channels, auxiliary channels included.
  int32_t GetInputChannelCount() const;
  TInputChannel* GetInputChannelByIdx(int32_t Idx) const;
  int32_t GetAUXChannelCount() const;
  TAuxChannel* GetAUXChannelByIdx(int32_t Idx) const;
};

class TConfocalUnit : public TContainer {
 public:
  using TContainer::TContainer;
  TPolController* GetPolController();
  TMajorDichroic* GetMajorDichroic();
  TPowerDiode* GetPowerDiode();
  TSlipMirrorCalib* GetSlipMirrorCalib();
  TSlipMirrorFB* GetSlipMirrorTovasel();
  TPinhole* GetPinhole();
  TPinholeLED* GetPinholeLED();
  TTubeLens* GetTubeLens();
  TFilterWheel* GetFilterFocusCamera();
  TFocusCamera* GetFocusCamera();
  TPinholeCamera* GetPinholeCamera();
  TLaserbeamCamera* GetLaserbeamCamera();
  TTovasel* GetTovasel();

 private:
  TPolController* FPolController = nullptr;
  TMajorDichroic* FMajorDichroic = nullptr;
  TPowerDiode* FPowerDiode = nullptr;
  TSlipMirrorCalib* FSlipMirrorCalib = nullptr;
  TSlipMirrorFB* FSlipMirrorTovasel = nullptr;
  TPinhole* FPinhole = nullptr;
  TPinholeLED* FPinholeLED = nullptr;
  TTubeLens* FTubeLens = nullptr;
  TFilterWheel* FFilterFocusCamera = nullptr;
  TFocusCamera* FFocusCamera = nullptr;
  TPinholeCamera* FPinholeCamera = nullptr;
  TLaserbeamCamera* FLaserbeamCamera = nullptr;
  TTovasel* FTovasel = nullptr;
};

class TDetectorAssembly : public TContainer {
 public:
  using TContainer::TContainer;
  // The element with "IsTrans" = "True" when set, then the containers and devices inside.
  pugi::xml_node PutToXML(pugi::xml_node xn) override;
  // Whether the detector sits in the transmitted beam ("IsTrans").
  bool IsTrans() const { return FIsTrans; }
  // The first error-free detector (or derived), and emission filter (a TFilterWheel or derived).
  TDetector* GetDetector();
  TFilterWheel* GetFilter();

 private:
  TDetector* FDetector = nullptr;
  TFilterWheel* FFilter = nullptr;
  bool FIsTrans = false;

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
};

// The assembly of the 23-element detector array, with the ISM lens in front of it.
class TGRX23ArrayAssembly : public TDetectorAssembly {
 public:
  using TDetectorAssembly::TDetectorAssembly;
  TISMLensBase* GetISMLens();

 private:
  TISMLensBase* FISMLens = nullptr;
};

class TDetectorGroup : public TContainer {
 public:
  using TContainer::TContainer;
  int32_t GetDetectorAssemblyCount() const;
  TDetectorAssembly* GetDetectorAssemblyByIdx(int32_t Idx) const;
  // The first error-free dichroic wheel (or derived) of the group.
  TDichroicWheel* GetDichroic();
  // The group's index among its detection unit's groups; -1 outside one.
  int32_t GetDetectorGroupIdx() const;

 private:
  TDichroicWheel* FDichroic = nullptr;
};

// The detector group of the detector array.
class TDetectorGroupISM : public TDetectorGroup {
 public:
  using TDetectorGroup::TDetectorGroup;
  TTiltMirror* GetTiltMirror();
  // The brightness field of the first error-free alignment LED (or derived) that has one.
  TBrightness* GetAlignBrightness();

 private:
  TTiltMirror* FTiltMirror = nullptr;
  TBrightness* FAlignBrightness = nullptr;
};

class TDetectionUnit : public TContainer {
 public:
  using TContainer::TContainer;
  int32_t GetDetectorGroupCount() const;
  TDetectorGroup* GetDetectorGroupByIdx(int32_t Idx) const;
  TFilterWheelEmission* GetFilterWheelEmission();
  TBeamsplitter12_34* GetBeamsplitter12_34();
  TBeamsplitter1234_56* GetBeamsplitter1234_56();
  TDichroicWheelExitPort* GetBeamsplitterExit();
  TShutter* GetShutterExitPort();
  // Whether a group holds a detector array, and whether one is switched on.
  bool GetHasISMDetector();
  bool GetIsISMDetectorActive();

 private:
  TGRX23Array* FindISMDetector();
  TShutter* FShutterExitPort = nullptr;
  TFilterWheelEmission* FFilterWheelEmission = nullptr;
  TBeamsplitter12_34* FBeamsplitter12_34 = nullptr;
  TBeamsplitter1234_56* FBeamsplitter1234_56 = nullptr;
  TDichroicWheelExitPort* FBeamsplitterExit = nullptr;
};

// The optical unit: excitation, confocal and detection units. Its outline has two extra corners,
// "X1", "Y1" and "X2", "Y2".
class TMOU : public TContainer {
 public:
  using TContainer::TContainer;
  // The element with "Name", "Label", "Left", "Top" and the four corner coordinates.
  pugi::xml_node CreateXMLNode(pugi::xml_node xn) override;
  // The bar of height 24 as wide as X1 minus the left edge.
  TRect GetTitleRect() const override;
  // The shortened title bar and the outline through the two extra corners.
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override;

  TExcitationUnit* GetExcitationUnit();
  TConfocalUnit* GetConfocalUnit();
  TDetectionUnit* GetDetectionUnit();
  TMajorDichroic* GetMajorDichroic();
  TPoint Point1() const { return FPoint1; }
  TPoint Point2() const { return FPoint2; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;

 private:
  TPoint FPoint1;
  TPoint FPoint2;
  TExcitationUnit* FExcitationUnit = nullptr;
  TConfocalUnit* FConfocalUnit = nullptr;
  TDetectionUnit* FDetectionUnit = nullptr;
};

class TMicBody : public TContainer {
 public:
  using TContainer::TContainer;
  TSidePort* GetSidePort();
  TFilterTurret* GetFilterTurret();
  TAutofocus* GetAutofocus();
  TObjective* GetObjective();
  TEpiIllumination* GetEpiIllumination();
  TIllumination* GetTransIllumination();
  TSampleStage* GetSampleStage();
  TDicPrism* GetDicPrism();
  TPowermeter* GetPowermeter();
  TShutter* GetShutterEpi();
  TPiezoScanner* GetPiezoScanner();

 private:
  TSidePort* FSidePort = nullptr;
  TFilterTurret* FFilterTurret = nullptr;
  TAutofocus* FAutofocus = nullptr;
  TObjective* FObjective = nullptr;
  TEpiIllumination* FEpiIllumination = nullptr;
  TIllumination* FTransIllumination = nullptr;
  TSampleStage* FSampleStage = nullptr;
  TDicPrism* FDicPrism = nullptr;
  TPowermeter* FPowermeter = nullptr;
  TShutter* FShutterEpi = nullptr;
  TPiezoScanner* FPiezoScanner = nullptr;
};

class TMicControl : public TContainer {
 public:
  using TContainer::TContainer;
  TMicController* GetMicController();
  TBeamBlanking* GetBeamBlanking();
  TMarkerSwitch* GetMarkerSwitch();
  TSecureBox* GetSecureBox();
  TSecureBusMaster* GetSecureBusMaster();
  TWatermonitor* GetWatermonitor();
  TTCSPC* GetTCSPC();

 private:
  TMicController* FMicController = nullptr;
  TBeamBlanking* FBeamBlanking = nullptr;
  TMarkerSwitch* FMarkerSwitch = nullptr;
  TSecureBox* FSecureBox = nullptr;
  TSecureBusMaster* FSecureBusMaster = nullptr;
  TWatermonitor* FWatermonitor = nullptr;
  TTCSPC* FTCSPC = nullptr;
};

// The container of one external laser: the laser and its auxiliary input channel.
class TCustomLaserContainer : public TContainer {
 public:
  using TContainer::TContainer;
  TCustomLaser* GetCustomLaser();
  TAuxChannel* GetAUXChannel() const;

 private:
  TCustomLaser* FCustomLaser = nullptr;
};

// The first error-free device of exactly class T among the container's devices, cached in `Cache`.
template <class T>
T* CachedExactDevice(const TContainer& Container, T*& Cache) {
  if (Cache != nullptr) return Cache;
  for (TDevice* device : Container.DeviceList())
    if (IsExactly<T>(device) && !device->HasError()) return Cache = static_cast<T*>(device);
  return nullptr;
}
// The same for class T or a class derived from it.
template <class T>
T* CachedKindDevice(const TContainer& Container, T*& Cache) {
  if (Cache != nullptr) return Cache;
  for (TDevice* device : Container.DeviceList())
    if (auto* found = dynamic_cast<T*>(device); found != nullptr && !device->HasError()) return Cache = found;
  return nullptr;
}

// The containers directly below `Container` that are of class T (exactly, or also derived), and
// the Idx-th of them (null when out of range), in container order.
template <class T, bool Exact>
int32_t ContainerCountOf(const TContainer& Container) {
  int32_t count = 0;
  for (TContainer* child : Container.ContainerList())
    if (Exact ? IsExactly<T>(child) : dynamic_cast<T*>(child) != nullptr) ++count;
  return count;
}
template <class T, bool Exact>
T* ContainerByIdxOf(const TContainer& Container, int32_t Idx) {
  if (Idx < 0) return nullptr;
  for (TContainer* child : Container.ContainerList())
    if (Exact ? IsExactly<T>(child) : dynamic_cast<T*>(child) != nullptr)
      if (Idx-- == 0) return static_cast<T*>(child);
  return nullptr;
}
// The first container of exactly class T directly below `Container`, cached in `Cache`.
template <class T>
T* CachedExactContainer(const TContainer& Container, T*& Cache) {
  if (Cache == nullptr) Cache = ContainerByIdxOf<T, true>(Container, 0);
  return Cache;
}

}  // namespace vsk
