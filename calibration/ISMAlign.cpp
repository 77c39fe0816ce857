// The detector-array alignment: the instrument's alignment state for the pinhole camera looking
// at the array, the LED-stepped exposure optimisation, the pinhole centre and the lens distance.

#include "calibration/ISMAlign.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "calibration/AlignmentHelper.h"
#include "calibration/AutoAlignmentSupport.h"
#include "calibration/ISMLensSelection.h"
#include "foundation/Logging.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/model/FilterList.h"
#include "instrument/system/DVAI.h"

namespace vsk {

namespace {

constexpr float kFeatureDistanceUm = 250;
constexpr float kFeatureSearchUm = 30;
// The band is a factor of 1.15 either way, about 217.4 to 287.5, and so not symmetric around 250.
constexpr double kToleranceLowUm = 250 / 1.15;
constexpr double kToleranceHighUm = 250 * 1.15;
constexpr int32_t kLEDBrightness = 10;
constexpr TColor kRed = 255;
constexpr TColor kYellow = 0xFFFF;

// Pattern must consume exactly the doubles passed; text beyond 95 characters is cut off.
std::string Format(const char* Pattern, double A, double B) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, Pattern, A, B);
  return buffer;
}
std::string Format(const char* Pattern, double A) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, Pattern, A);
  return buffer;
}

// The catalogue filters of a wheel's position field; false when they cannot be listed.
bool MountedFilters(TPositionDevice* Wheel, TDeviceFilterList& Filters) {
  TFilterList* catalogue = FilterList();
  TPosition* position = Wheel != nullptr ? Wheel->GetPosition() : nullptr;
  return catalogue != nullptr && position != nullptr &&
         catalogue->DeviceFilterList(Wheel->GetDBDeviceName(), position->FieldName(), Filters);
}

// Finds the first filter whose leading parameter is of type Param and satisfies match. Empty slots
// are skipped but still counted, because the index has to follow the wheel: with MinIndex 1, a
// match in slot 2 gives position 3. The result is -1 when nothing matches, which the callers take
// as leave the wheel alone.
template <class Param, class Match>
int32_t FirstPosition(const TDeviceFilterList& Filters, Match match) {
  const int32_t first = Filters.FieldDesc != nullptr ? Filters.FieldDesc->MinIndex : 0;
  for (size_t i = 0; i < Filters.FilterList.size(); ++i) {
    const TBaseFilter* filter = Filters.FilterList[i];
    if (filter == nullptr || filter->Params.empty()) continue;
    const auto* param = dynamic_cast<const Param*>(filter->Params.front().get());
    if (param != nullptr && match(*param)) return first + static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

// Converts the expected spot distance and search margin from micrometres to camera pixels, scaled
// by 60 over the focal length. At 5 µm per pixel, a focal length of 60 gives 50 pixels and a half
// width of 6; 120 halves both. A resolution or focal length of zero or less returns the default
// TSpotSearch, which avoids the division.
TSpotSearch ISMSpotSearch(float PixelResolution, int32_t FocalLength) {
  TSpotSearch s;
  if (PixelResolution <= 0 || FocalLength <= 0) return s;
  s.Expected = kFeatureDistanceUm / PixelResolution * 60.0f / static_cast<float>(FocalLength);
  s.HalfWidth = align::Round(kFeatureSearchUm / PixelResolution * 60.0 / FocalLength);
  return s;
}

// Reverses the scaling of ISMSpotSearch and judges the result. At 5 µm per pixel and focal length
// 60, 54 pixels are 270 µm, ratio 1.08, rated isOK; 60 pixels are 300 µm, ratio 1.2, with a red
// arrow and out of tolerance.
TLensDistanceRating RateLensDistance(float DistancePixels, float PixelResolution, int32_t FocalLength) {
  TLensDistanceRating r;
  r.Um = DistancePixels * PixelResolution * static_cast<float>(FocalLength) / 60.0f;
  r.Ratio = r.Um / kFeatureDistanceUm;
  // Tolerance and arrow style have separate limits: 215 µm is ratio 0.86, which still draws yellow
  // but lies below the lower tolerance of about 217.4.
  r.InTolerance = r.Um >= kToleranceLowUm && r.Um <= kToleranceHighUm;
  if (r.Ratio >= 0.9f && r.Ratio <= 1.1f)
    r.Style = isOK;
  else if (r.Ratio >= 0.85f && r.Ratio <= 1.15f)
    r.Style = isArrowYellow;
  else
    r.Style = isArrowRed;
  // True means the measured distance is too large, which FindBrightSpots turns into the advice to
  // move the lens closer.
  r.Direction = r.Ratio > 1.0f;
  return r;
}

// Finds the brightest red value in a square around Center. Every failure leaves Point at -1, -1,
// and an image that is not 32 bits deep is refused because the lines are read as QRgb.
bool FindLocalMax(const QImage& Bitmap, QPoint Center, int32_t HalfWidth, QPoint& Point) {
  Point = {-1, -1};
  const int32_t w = Bitmap.width(), h = Bitmap.height();
  if (Bitmap.isNull() || Bitmap.depth() != 32 || HalfWidth < 0) return false;
  // A square that crosses the border is refused, not trimmed, so the search never covers less than
  // the area asked for.
  if (Center.x() - HalfWidth < 0 || Center.x() + HalfWidth > w - 1 || Center.y() - HalfWidth < 0 ||
      Center.y() + HalfWidth > h - 1)
    return false;
  // Starting below zero makes even a black square yield a point, its top left pixel. Equal values
  // keep the first one found, row by row.
  int32_t best = -1;
  for (int32_t y = Center.y() - HalfWidth; y <= Center.y() + HalfWidth; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(Bitmap.constScanLine(y));
    for (int32_t x = Center.x() - HalfWidth; x <= Center.x() + HalfWidth; ++x) {
      const int32_t v = qRed(line[x]);
      if (v > best) {
        best = v;
        Point = {x, y};
      }
    }
  }
  return true;
}

// Either percentage may match, and one that is zero or negative is ignored: PreAlign passes 100
// and -1 to look for full reflection alone. Rounding to whole percent absorbs the inexact
// fractions of the catalogue.
int32_t DichroicPositionIn(const TDeviceFilterList& Filters, int32_t ReflectedPct, int32_t TransmittedPct) {
  return FirstPosition<TReflectorParam>(Filters, [&](const TReflectorParam& p) {
    return (ReflectedPct > 0 && align::Round(p.Reflected * 100.0) == ReflectedPct) ||
           (TransmittedPct > 0 && align::Round(p.Transmitted * 100.0) == TransmittedPct);
  });
}

// Compares optical densities in hundredths, so a density of 1.5 is asked for as 150, and 0 finds a
// filter that does not attenuate.
int32_t ODFilterPositionIn(const TDeviceFilterList& Filters, int32_t ODPct) {
  return FirstPosition<TODParam>(Filters,
                                 [&](const TODParam& p) { return align::Round(p.ODValue * 100.0) == ODPct; });
}

TISMAlign::TISMAlign(TSystem* Sys, std::function<TCameraRoles()> Cameras) : TAutoAlignmentBase(Sys) {
  if (Cameras) SetCameraSource(std::move(Cameras));
  // The array assembly has to be stored before GetISMLens is called, since that reads the member.
  // A missing detector is logged and construction goes on; the lens getters then have nothing to
  // return.
  FGRX23ArrayAssembly = GetGRX23ArrayAssembly(Sys);
  if (FGRX23ArrayAssembly == nullptr) LogError(GRX23LogSource(), "Missing GRX23 detector");
  FForMotorizedLens = dynamic_cast<TISMMotorizedLens*>(GetISMLens()) != nullptr;
  LoadSettingsFromXML();
}

TISMAlign::~TISMAlign() = default;

void TISMAlign::LoadSettingsFromXML() {
  // Defaults come first, so a missing node or an unreadable value simply leaves them in place.
  FPixelResolution = kDefaultPixelResolution;
  FSensorVersion = 1;
  if (TGRX23SettingNode node = GetGRX23SettingNode("PinholeCamera")) {
    const pugi::xml_attribute value = node.Node.first_child().attribute("Value");
    double parsed = 0;
    // Only the first child of the node is looked at, and it must be named PixelResolution; the
    // sensor version below is looked up by name instead.
    if (std::string(node.Node.first_child().name()) == "PixelResolution" && value &&
        ParsePixelResolution(value.value(), parsed))
      FPixelResolution = static_cast<float>(parsed);
  }
  if (IsInfoLevel())
    LogInfo(GRX23LogSource(), Format("GRX23 settings: pixel res = %.5f \xC2\xB5m/pix", FPixelResolution));
  if (TGRX23SettingNode node = GetGRX23SettingNode("Sensor")) {
    const pugi::xml_node child = node.Node.child("SensorVersion");
    const std::string text = child.attribute("Value").value();
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "2" is taken, while "2a" or an empty value keeps version 1.
    if (!text.empty() && end != nullptr && *end == 0) FSensorVersion = static_cast<int32_t>(v);
  }
  if (IsInfoLevel()) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "GRX23 settings: sensor version = %d", FSensorVersion);
    LogInfo(GRX23LogSource(), buffer);
  }
}

void TISMAlign::WriteMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Off, double X0,
                         double X1, double Y0, double Y1) {
  TAutoAlignmentBase::WriteMsg(Msg, Cmd, X, Y, Off, X0, X1, Y0, Y1);
  if (IsInfoLevel()) LogInfo(GRX23LogSource(), Msg);
}

// A system that reports an error is treated like an absent one, so all device getters built on
// this return null and their callers skip the device.
TDetectionUnit* TISMAlign::Detection() const {
  if (FSystem == nullptr || FSystem->HasError()) return nullptr;
  TMOU* mou = FSystem->GetMOU();
  return mou != nullptr ? mou->GetDetectionUnit() : nullptr;
}

// With several ISM groups the last one decides, even if it returns null; GetDichroicDetGroupISM
// stops at the first one instead.
TBrightness* TISMAlign::GetAlignBrightness() const {
  TDetectionUnit* d = Detection();
  TBrightness* found = nullptr;
  for (int32_t g = 0; d != nullptr && g < d->GetDetectorGroupCount(); ++g)
    if (auto* ism = dynamic_cast<TDetectorGroupISM*>(d->GetDetectorGroupByIdx(g)))
      found = ism->GetAlignBrightness();
  return found;
}

TTiltMirror* TISMAlign::GetTiltMirror() const {
  TDetectionUnit* d = Detection();
  TTiltMirror* found = nullptr;
  for (int32_t g = 0; d != nullptr && g < d->GetDetectorGroupCount(); ++g)
    if (auto* ism = dynamic_cast<TDetectorGroupISM*>(d->GetDetectorGroupByIdx(g)))
      found = ism->GetTiltMirror();
  return found;
}

// Looks through the assemblies of every group, not just ISM groups, and keeps the filter of the
// last array assembly it meets.
TFilterWheel* TISMAlign::GetFilterWheelISM() const {
  TDetectionUnit* d = Detection();
  TFilterWheel* found = nullptr;
  for (int32_t g = 0; d != nullptr && g < d->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = d->GetDetectorGroupByIdx(g);
    for (int32_t a = 0; group != nullptr && a < group->GetDetectorAssemblyCount(); ++a)
      if (auto* array = dynamic_cast<TGRX23ArrayAssembly*>(group->GetDetectorAssemblyByIdx(a)))
        found = array->GetFilter();
  }
  return found;
}

TPositionDevice* TISMAlign::GetDichroicDetGroup12_3() const {
  TDetectionUnit* d = Detection();
  return d != nullptr ? d->GetBeamsplitter1234_56() : nullptr;
}

TPositionDevice* TISMAlign::GetDichroicWheelExitPort() const {
  TDetectionUnit* d = Detection();
  return d != nullptr ? d->GetBeamsplitterExit() : nullptr;
}

TDichroicWheel* TISMAlign::GetDichroicDetGroupISM() const {
  TDetectionUnit* d = Detection();
  for (int32_t g = 0; d != nullptr && g < d->GetDetectorGroupCount(); ++g)
    if (auto* ism = dynamic_cast<TDetectorGroupISM*>(d->GetDetectorGroupByIdx(g))) return ism->GetDichroic();
  return nullptr;
}

TISMLensBase* TISMAlign::GetISMLens() const {
  return FGRX23ArrayAssembly != nullptr ? FGRX23ArrayAssembly->GetISMLens() : nullptr;
}

bool TISMAlign::GetFocalLength(int32_t& F) const {
  return ISMLensFocalLength(FGRX23ArrayAssembly, F);
}

// Finds the laser with the longest nominal wavelength and the iris of its input channel. The index
// of the laser unit is also used as the index of the channel, so the two have to be numbered
// alike.
bool TISMAlign::GetLongestWL(int32_t& WL, TIris*& Iris) const {
  WL = -1;
  Iris = nullptr;
  TDVAI* dvai = DVAI();
  TSystem* sys = dvai != nullptr ? &dvai->System() : nullptr;
  if (sys == nullptr) return false;
  TMOU* mou = sys->GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  for (int32_t i = 0; i < sys->GetLCUCount(); ++i) {
    TLCU* lcu = sys->GetLCUByIdx(i);
    for (int32_t k = 0; lcu != nullptr && k < lcu->GetLaserAssemblyCount(); ++k) {
      TLaserAssembly* la = lcu->GetLaserAssemblyByIdx(k);
      const int32_t wl = la != nullptr ? la->Wavelength(wtNominal) : -1;
      if (wl <= WL) continue;
      WL = wl;
      TInputChannel* channel = excitation != nullptr ? excitation->GetInputChannelByIdx(i) : nullptr;
      // Iris is replaced together with WL, even by null. If the longest laser has no iris, the
      // result is false although a shorter one may have had one.
      Iris = channel != nullptr ? channel->GetIris() : nullptr;
    }
  }
  return WL > 0 && Iris != nullptr;
}

// Answers -1 for a missing wheel, an unreadable filter list and no match alike, so PreAlign can
// pass the result on unchecked.
int32_t TISMAlign::GetDichroic(TPositionDevice* Wheel, int32_t ReflectedPct, int32_t TransmittedPct) {
  TDeviceFilterList filters;
  if (Wheel == nullptr || !MountedFilters(Wheel, filters)) return -1;
  return DichroicPositionIn(filters, ReflectedPct, TransmittedPct);
}

int32_t TISMAlign::GetODFilter(TPositionDevice* Wheel, int32_t ODPct) {
  TDeviceFilterList filters;
  if (Wheel == nullptr || !MountedFilters(Wheel, filters)) return -1;
  return ODFilterPositionIn(filters, ODPct);
}

// Prepares the instrument and the pinhole camera for the alignment window. The optional fields
// must be listed before PreAlign runs, because PreProcess records their values there and
// PostProcess later writes back just what the list holds.
bool TISMAlign::Init(QWidget* CameraPanel) {
  auto add = [this](TPositionDevice* device) {
    if (device != nullptr && device->GetPosition() != nullptr)
      FOptionalFieldValueList.Add(device->GetPosition());
  };
  add(GetTubeLens());
  add(GetFilterWheelEmission());
  add(GetDichroicDetGroup12_3());
  add(GetDichroicWheelExitPort());
  add(GetDichroicDetGroupISM());
  add(GetFilterWheelISM());
  BindAllCameras();
  SetCameraPanelWidget(CameraPanel);
  // A failed start leaves nothing behind: the window does not open, so its close never restores.
  auto undo = [this] {
    ReleaseAllCameras();
    PostProcess();
    if (TBrightness* led = GetAlignBrightness()) led->SetValue(TVariant(int64_t{0}), 0);
    return false;
  };
  if (!PreAlign()) return undo();
  if (!SetCameraSelected(Cameras().PinholeCamera)) return undo();
  TCameraCalibration& calibration = FCameraSelected->Calibration();
  // The resolution is saved before it is overwritten with 1, 1; CloseForm puts it back, so the two
  // belong together.
  FCamResSave = calibration.FResolution;
  calibration.FResolution = {1, 1};
  FCameraSelected->SetOverlayPlots(TOverlayFeatures{ofSelection});
  return true;
}

// Sets the light path for looking at the detector array. Detectors go off first, one by one and
// waited for, and only then are the remaining changes collected in one transaction that takes
// effect with Execute.
bool TISMAlign::PreAlign() {
  if (!PreProcess()) return false;
  TDetectionUnit* d = Detection();
  for (int32_t g = 0; d != nullptr && g < d->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = d->GetDetectorGroupByIdx(g);
    for (int32_t a = 0; group != nullptr && a < group->GetDetectorAssemblyCount(); ++a) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
      TDetector* detector = assembly != nullptr ? assembly->GetDetector() : nullptr;
      if (detector == nullptr || detector->GetEnabled() == nullptr) continue;
      // One detector that does not confirm being off stops the preparation before the alignment
      // LED or any wheel is touched; Init then undoes what was done.
      if (!align::WriteAndWait(detector->GetEnabled(), TVariant(false))) return false;
    }
  }
  TPrepareSystem& window = PrepareSystemWin();
  window.AutoDestroyTransaction = true;
  if (window.CreateTransaction() != 0) return false;
  const uint64_t t = window.TransactionHandle;
  auto set = [t](TField* field, const TVariant& value) {
    if (field != nullptr) field->SetValue(value, t);
  };
  // A position of -1 means no suitable filter was found, and the wheel stays where it is.
  auto setPosition = [&](TPositionDevice* device, int32_t position) {
    if (device != nullptr && position >= 0) set(device->GetPosition(), TVariant(int64_t{position}));
  };
  // Closes the shutters found in the list of saved fields, so that PostProcess can reopen what is
  // closed here.
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    TField* field = FFieldValueList.Items(i).Field();
    TDevice* device = field != nullptr ? field->ParentDevice() : nullptr;
    if (dynamic_cast<TShutter*>(device) != nullptr && dynamic_cast<TEnabled*>(field) != nullptr)
      set(field, TVariant(false));
  }
  if (TSlipMirrorCalib* slip = GetSlipMirrorCalib()) set(slip->GetPosition(), TVariant(int64_t{0}));
  if (TPinholeLED* led = GetPinholeLED()) {
    set(led->GetInPath(), TVariant(false));
    set(led->GetBrightness(), TVariant(int64_t{0}));
  }
  if (TTubeLens* tube = GetTubeLens()) {
    float target = -1;
    int32_t wl = 0;
    TIris* iris = nullptr;
    // The tube lens's own optimal position has priority. Without it the target is computed for the
    // longest laser wavelength with the iris at its maximum; if that fails too, target stays at -1
    // and the lens does not move.
    if (tube->GetOptimalPosition() != nullptr) {
      target = static_cast<float>(align::Read(tube->GetOptimalPosition()));
    } else if (GetLongestWL(wl, iris) && iris->GetPosition() != nullptr) {
      if (!iris->CalcTubeLensPos(static_cast<float>(iris->GetPosition()->MaxValue()), wl, target))
        target = -1;
    }
    if (target > 0) set(tube->GetPosition(), TVariant(double(target)));
  }
  TFilterWheelEmission* emission = GetFilterWheelEmission();
  setPosition(emission, GetODFilter(emission, 0));
  TPositionDevice* splitter = GetDichroicDetGroup12_3();
  setPosition(splitter, GetDichroic(splitter, 100, -1));
  set(GetAlignBrightness(), TVariant(int64_t{kLEDBrightness}));
  TPositionDevice* exitPort = GetDichroicWheelExitPort();
  setPosition(exitPort, GetDichroic(exitPort, -1, 100));
  TDichroicWheel* ismDichroic = GetDichroicDetGroupISM();
  setPosition(ismDichroic, GetDichroic(ismDichroic, -1, 50));
  TFilterWheel* arrayFilter = GetFilterWheelISM();
  setPosition(arrayFilter, GetODFilter(arrayFilter, 0));
  if (TPinhole* pinhole = GetPinhole()) pinhole->PositionSetValueInMu(1000, t);
  return window.Execute();
}

// The optional values are read even when the inherited part fails, since Init answers that failure
// with PostProcess, which writes them back.
bool TISMAlign::PreProcess() {
  const bool result = TAutoAlignmentBase::PreProcess();
  FOptionalFieldValueList.GetAllFieldValues();
  return result;
}

// Each part runs into its own variable before they are combined; chaining the calls with && would
// skip the later restores after the first failure. The pinhole comes last because its wait looks
// at the state the other two have set in motion.
bool TISMAlign::PostProcess() {
  const bool optional = FOptionalFieldValueList.SetAllFieldValues();
  const bool inherited = TAutoAlignmentBase::PostProcess();
  const bool pinhole = ResetPinholeWithWait();
  return optional && inherited && pinhole;
}

// Waits up to 30 seconds for the pinhole to settle, then compares it with its saved value. The
// result tells whether it settled in time, not whether the later correction worked, and it is
// false when there is no pinhole.
bool TISMAlign::ResetPinholeWithWait() {
  TPinhole* pinhole = GetPinhole();
  TPosition* position = pinhole != nullptr ? pinhole->GetPosition() : nullptr;
  bool result = false;
  const TGUIWait& clock = GUIWait();
  const uint64_t start = clock.TickCount ? clock.TickCount() : 0;
  while (position != nullptr) {
    if (position->FieldState() == fsCurrent) {
      for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
        TField* field = FFieldValueList.Items(i).Field();
        TDevice* device = field != nullptr ? field->ParentDevice() : nullptr;
        // The types are compared exactly, so classes derived from TLaserHead or TLaserEnabled do
        // not count. A laser enable that is still changing earns one extra wait of 48, not a wait
        // until it is done.
        if (device != nullptr && typeid(*device) == typeid(TLaserHead) &&
            typeid(*field) == typeid(TLaserEnabled) && field->FieldState() != fsCurrent) {
          Wait(48);
          break;
        }
      }
      result = true;
      break;
    }
    if ((clock.TickCount ? clock.TickCount() : 0) - start > 30000) break;
    Wait(48);
  }
  // Writes the saved position again if the pinhole ended up elsewhere. This runs after a timeout
  // as well, and entries that never recorded a value are passed over.
  for (int32_t i = 0; position != nullptr && i < FFieldValueList.Count(); ++i) {
    const TFieldValueListEntry& entry = FFieldValueList.Items(i);
    if (entry.Field() != position || std::holds_alternative<std::monostate>(entry.Value())) continue;
    if (align::Number(entry.Value()) != align::Read(position)) align::WriteAndWait(position, entry.Value());
  }
  return result;
}

// Counterpart of a successful Init. The camera settings are put back while the camera is still
// selected, before ReleaseAllCameras. The result is true whatever PostProcess reports, so closing
// is never blocked.
bool TISMAlign::CloseForm() {
  if (FCameraSelected != nullptr) {
    FCameraSelected->Calibration().FResolution = FCamResSave;
    FCameraSelected->SetOverlayPlots(TOverlayFeatures{});
  }
  ReleaseAllCameras();
  PostProcess();
  if (TBrightness* led = GetAlignBrightness()) led->SetValue(TVariant(int64_t{0}), 0);
  return true;
}

TAlignLaserLevel TISMAlign::RunOptimizeCamera(std::string& Msg) {
  return OptimizeCamera(Msg, kArrayAlignCamOptimize);
}

// Alternates between optimising the exposure and changing the LED until the exposure fits. The LED
// is left at the value that worked, so the picture taken next matches the exposure found.
bool TISMAlign::IterateOptimizeCamera(TBrightness* Brightness, std::string& Msg) {
  std::string local = "Error preparing camera";
  // The failure text is appended, so Msg should already name the stage; GetPinholeCenter sets it
  // before each call.
  auto fail = [&] {
    if (!local.empty()) Msg += ": " + local;
    return false;
  };
  try {
    if (Brightness == nullptr || !PrepareCameraForOptimization()) return fail();
    local = "Error optimizing camera for LED ISM";
    for (int32_t iteration = 1;; ++iteration) {
      // The limit catches a brightness that jumps between two values without ever giving alOK.
      if (iteration > kMaxOptimizeIterations) {
        local = "Max number of iterartions reached for camera optimization.";
        return fail();
      }
      const TAlignLaserLevel r = RunOptimizeCamera(Msg);
      const int32_t v = align::ReadInt(Brightness);
      switch (r) {
        case alOK:
          return true;
        case alMaxIter:
          // The exposure never settled in the band: the picture is not usable.
          local = "OptimizeCamera: alMaxIter";
          return fail();
        case alError:
          local = "OptimizeCamera: alError";
          return fail();
        case alLow: {
          local = "OptimizeCamera: alLow";
          const int32_t m = align::MaxOf(Brightness);
          if (v >= m) return fail();
          // Too dark doubles the LED up to its maximum: from 10 with a maximum of 100 it goes 20,
          // 40, 80, 100. If 100 is still too dark, the check above gives up.
          if (!align::WriteAndWait(Brightness, TVariant(int64_t{std::min(2 * v, m)}))) return fail();
          break;
        }
        case alHigh:
        case alOsci: {
          local = "OptimizeCamera: alHigh, alOsci";
          const int32_t n = align::MinOf(Brightness);
          if (v <= n) return fail();
          // Too bright or oscillating halves the LED down to its minimum: 10, 5, 2, 1, and then 0
          // if the minimum is 0.
          if (!align::WriteAndWait(Brightness, TVariant(int64_t{std::max(v / 2, n)}))) return fail();
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    ExceptionToLog("IterateOptimizeCamera", e, GRX23LogSource());
    return fail();
  }
}

// Sums the snapshot along rows and columns and takes the barycentre of each profile, handing the
// background image to the profile calculation if wanted. Images of 8 and 32 bits have their own
// routines; any other depth returns false and leaves FPinholeCenter unchanged.
bool TISMAlign::CalcCenterOfMass(bool WithBackground) {
  if (FSnapshot.isNull() || (WithBackground && FSnapshot_Bkgrd.isNull())) return false;
  std::vector<double> h(static_cast<size_t>(FSnapshot.width()), 0.0),
      v(static_cast<size_t>(FSnapshot.height()), 0.0);
  QImage* background = WithBackground ? &FSnapshot_Bkgrd : nullptr;
  bool ok = false;
  if (FSnapshot.depth() == 8)
    ok = alignhelper::CalcHVProfilesMono8(&FSnapshot, h, v, background, 0, tmNormal, false, 0, 0, 0);
  else if (FSnapshot.depth() == 32)
    ok = alignhelper::CalcHVProfiles(&FSnapshot, h, v, background, 0, tmNormal, false, 0, 0, 0);
  if (!ok) return false;
  FPinholeCenter = QPointF(alignhelper::CalcBarycenter(h), alignhelper::CalcBarycenter(v));
  FPinholeCenter = QPointF(static_cast<float>(FPinholeCenter.x()), static_cast<float>(FPinholeCenter.y()));
  return true;
}

// Deletes from the end, because a deletion shifts the entries behind it and a forward loop would
// skip some. It does not redraw; that is up to the caller.
void TISMAlign::RemoveSelections(const std::string& Caption) {
  if (FCameraSelected == nullptr) return;
  TSelections& selections = FCameraSelected->Selections();
  for (int32_t i = selections.Count() - 1; i >= 0; --i)
    if (selections.Items(i) != nullptr && selections.Items(i)->Caption == Caption) selections.Delete(i);
}

void TISMAlign::RemoveAllSelections() {
  if (FCameraSelected == nullptr) return;
  TSelections& selections = FCameraSelected->Selections();
  for (int32_t i = selections.Count() - 1; i >= 0; --i) selections.Delete(i);
  FCameraSelected->RedrawSelection();
}

// Measures the pinhole centre with the pinhole LED, then adjusts the exposure for the array with
// the alignment LED. Msg is set before each stage, so an early return leaves the text of the stage
// that failed. Success shows in the return value, not in Msg, which still holds the last stage's
// text.
bool TISMAlign::GetPinholeCenter(std::string& Msg, bool WithBackground) {
  Msg.clear();
  bool result = false;
  // NaN marks the centre as not measured, so a failed run cannot leave the previous centre for
  // FindBrightSpots to use.
  FPinholeCenter =
      QPointF(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
  TPinholeLED* led = GetPinholeLED();
  TField* brightness = led != nullptr ? led->GetBrightness() : nullptr;
  TField* inPath = led != nullptr ? led->GetInPath() : nullptr;
  auto darkLED = [&] {
    if (brightness != nullptr) brightness->SetValue(TVariant(int64_t{0}), 0);
    align::WriteAndWait(inPath, TVariant(false));
  };
  try {
    // The inner lambda lets every stage leave with a plain return and still reach the darkLED call
    // and the flag below.
    [&] {
      if (brightness != nullptr) brightness->SetValue(TVariant(int64_t{kLEDBrightness}), 0);
      align::WriteAndWait(inPath, TVariant(true));
      Wait(100);
      TPinhole* pinhole = GetPinhole();
      TPosition* position = pinhole != nullptr ? pinhole->GetPosition() : nullptr;
      // Gives the pinhole up to 10 seconds to stop moving; when the time is over, the measurement
      // goes on regardless.
      const uint64_t start = GUIWait().TickCount ? GUIWait().TickCount() : 0;
      while (position != nullptr && position->FieldState() != fsCurrent &&
             (GUIWait().TickCount ? GUIWait().TickCount() : 0) - start <= 10000)
        Wait(48);
      Msg = "Error optimizing camera for pinhole imaging";
      if (!IterateOptimizeCamera(led != nullptr ? led->GetBrightness() : nullptr, Msg)) return;
      Msg = "Error getting image of pinhole";
      if (!SnapImage(false) || FSnapshot.isNull()) return;
      Msg = "Error getting background image of pinhole";
      if (WithBackground) {
        // The background is taken with the LED at 0 but with the exposure just found, so that both
        // pictures have the same stray light.
        align::WriteAndWait(brightness, TVariant(int64_t{0}));
        Wait(100);
        if (!SnapImage(true) || FSnapshot_Bkgrd.isNull()) return;
      }
      Msg = "Error calculating center of mass";
      if (!CalcCenterOfMass(WithBackground)) return;
      if (!std::isnan(FPinholeCenter.x()) && !std::isnan(FPinholeCenter.y())) {
        RemoveSelections("PH");
        if (FCameraSelected != nullptr) {
          FCameraSelected->Selections().AddPoint(
              {static_cast<float>(FPinholeCenter.x()), static_cast<float>(FPinholeCenter.y())}, 0, kRed, "PH",
              5);
          FCameraSelected->RedrawSelection();
        }
        AddDebug(
            Format("Found pinhole center. X=%.2f, Y=%.2f [pixel]", FPinholeCenter.x(), FPinholeCenter.y()));
      }
      if (!FSnapshot.isNull()) {
        // The pinhole picture is kept apart and FSnapshot emptied, since the array stage that
        // follows uses the same snapshot member.
        FSnapshot_PH = FSnapshot;
        FSnapshot = QImage();
      }
      if (WithBackground && !FSnapshot_Bkgrd.isNull()) FSnapshot_PH_Bkgrd = FSnapshot_Bkgrd;
      // The pinhole LED must be out before the next exposure search, or its light would add to
      // that of the array.
      darkLED();
      align::WriteAndWait(GetAlignBrightness(), TVariant(int64_t{kLEDBrightness}));
      Msg = "Error optimizing camera for GRX23 array alignment.";
      if (!IterateOptimizeCamera(GetAlignBrightness(), Msg)) return;
      result = true;
    }();
  } catch (const std::exception& e) {
    ExceptionToLog("GetPinholeCenter", e, GRX23LogSource());
    result = false;
  }
  darkLED();
  // The flag also requires the array exposure to have worked, so it can be false although
  // FPinholeCenter holds a valid point.
  FIsPHCenterSet = result;
  return result;
}

// Measures the distance between the two bright spots above and below the pinhole centre and shows
// which way to move the lens. GetPinholeCenter has to have succeeded first. There is no return
// value: an empty Msg means success, otherwise it names the stage that failed.
void TISMAlign::FindBrightSpots(std::string& Msg) {
  Msg.clear();
  if (IsDebugLevel()) LogDebug(DVAILog(), "Start FindBrightSpots");
  align::WriteAndWait(GetAlignBrightness(), TVariant(int64_t{kLEDBrightness}));
  int32_t f = 0;
  Msg = "Error getting focal length";
  if (!GetFocalLength(f)) return;
  Msg = "Error getting image";
  if (!SnapImage(false) || FSnapshot.isNull()) return;
  const TSpotSearch search = ISMSpotSearch(FPixelResolution, f);
  QPoint top{-1, -1}, bottom{-1, -1};
  // Without a measured centre there is nothing to search around.
  const bool known = std::isfinite(FPinholeCenter.x()) && std::isfinite(FPinholeCenter.y());
  const int32_t x = align::Round(FPinholeCenter.x());
  Msg = "Error finding max top";
  // Each spot is searched half the expected distance from the centre: with the centre at y 300 and
  // 50 pixels expected, around 275 and 325. A spot outside the half width is not seen, and the
  // brightest pixel inside is taken instead.
  if (!known || !FindLocalMax(FSnapshot, {x, align::Round(FPinholeCenter.y() - search.Expected / 2)},
                              search.HalfWidth, top))
    return;
  Msg = "Error finding max bottom";
  if (!FindLocalMax(FSnapshot, {x, align::Round(FPinholeCenter.y() + search.Expected / 2)}, search.HalfWidth,
                    bottom))
    return;
  if (FView.ClearDebug) FView.ClearDebug();
  const float dx = static_cast<float>(top.x() - bottom.x()), dy = static_cast<float>(top.y() - bottom.y());
  // The full distance is used rather than dy alone, so a slightly rotated pair is not measured too
  // short: 6 across and 50 down give 50.4.
  const float d = std::sqrt(dx * dx + dy * dy);
  const TLensDistanceRating rating = RateLensDistance(d, FPixelResolution, f);
  if (rating.InTolerance)
    AddDebug("Lens position just right");
  else
    AddDebug(rating.Direction ? "Move lens closer to array" : "Move lens away from array");
  AddDebug(Format("Distance in pixel: %.1f", d));
  AddDebug(Format("Distance in \xC2\xB5m: %.1f", rating.Um));
  AddDebug(Format("Ratio distance real / expected: %.3f", rating.Ratio));
  if (FView.DrawArrow) FView.DrawArrow(rating.Style, rating.Direction);
  // Old spot boxes are removed here and not at the start, so a failed search leaves the previous
  // ones on the picture.
  RemoveSelections("SPOT");
  for (const QPoint p : {top, bottom}) {
    if (p.x() <= 0 || p.y() <= 0) continue;
    if (FCameraSelected != nullptr) {
      const float px = static_cast<float>(p.x()), py = static_cast<float>(p.y());
      FCameraSelected->Selections().AddRange(TFloatRect{px - 15, py - 15, px + 15, py + 15}, kYellow, "SPOT",
                                             3);
      FCameraSelected->RedrawSelection();
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Found bright spot. X=%d, Y=%d [pixel]", p.x(), p.y());
    AddDebug(buffer);
  }
  Msg.clear();
}

// Sensor version 1 is adjusted by hand with the help of FindBrightSpots; any other version gets
// the error text. Since LoadSettingsFromXML falls back to 1, a missing setting leads to the manual
// way.
void TISMAlign::StartLensAdjust(std::string& Msg) {
  Msg.clear();
  if (FSensorVersion == 1) {
    FindBrightSpots(Msg);
    return;
  }
  Msg = "Motorized ISM lens, manual optimization not supported.";
  if (FView.ShowError) FView.ShowError(Msg);
}

}  // namespace vsk
