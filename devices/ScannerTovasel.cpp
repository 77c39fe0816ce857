/*
 * Adapts the driver object of a scan box on an NI-DAQmx device to the program's scanner interface.
 * Callers work in metres and seconds, the driver in micrometres and microseconds, so nearly every
 * call converts on its way through. A scan goes from checking, which writes corrected values back
 * into the shared scan parameters, to programming the driver and then to starting it; a start
 * without a programmed scan is refused. The calibration lives in the driver and is mirrored in the
 * configuration parameters, with one method carrying edits to the driver and another carrying a
 * loaded calibration back to the parameters.
 */
#include "devices/ScannerTovasel.h"

#include <algorithm>
#include <cstring>

#include "devices/NIDAQmxImport.h"

namespace vsk {

namespace {

// The comma expression runs the registration during static initialisation and then yields true.
// The constant exists only for that side effect, hence the attribute against the unused warning.
[[maybe_unused]] const bool kRegistered =
    (RegisterScannerClass(ScannerClassOf<TTovaselScanner>("TTovaselScanner")), true);

// The two product numbers of the data-acquisition devices that can carry the scan box.
constexpr uint32_t kBoxProducts[] = {0x759C, 0x7435C4C4};

using ni::TScanCalibration;

// The calibration values shown as float parameters, by parameter name.
struct TCalibrationParam {
  const char* Name;
  const char* Label;
  // An accessor function and not a pointer to member, because a pointer to member cannot name a
  // nested value such as Offset.X. It returns a reference, so the same row serves for reading and
  // writing.
  double& (*Field)(TScanCalibration&);
};
// The lambda captures nothing, which is what lets it convert to the plain function pointer in
// Field.
#define VSK_CALIB(name, label, field)                                   \
  TCalibrationParam {                                                   \
    name, label, [](TScanCalibration& c) -> double& { return c.field; } \
  }
// The rows are looked up by name, so their order has no effect on the order of the parameters,
// which the constructor sets. A new row also needs a parameter added there: GetConfigParams walks
// the whole table and asks for a missing one with the fallback 0.
const TCalibrationParam kCalibrationParams[] = {
    VSK_CALIB("MaxScanFreq.X", "Max scanning Frequency in X direction [Hz]", MaxScanFreq.X),
    VSK_CALIB("MaxScanFreq.Y", "Max scanning Frequency in Y direction [Hz]", MaxScanFreq.Y),
    VSK_CALIB("MaxScanFreq.Z", "Max scanning Frequency in Z direction [Hz]", MaxScanFreq.Z),
    VSK_CALIB("MaxVoltage.X", "Max voltage in X direction [V]", MaxVoltage.X),
    VSK_CALIB("MaxVoltage.Y", "Max voltage in Y direction [V]", MaxVoltage.Y),
    VSK_CALIB("MaxVoltage.Z", "Max voltage in Z direction [V]", MaxVoltage.Z),
    VSK_CALIB("Offset.X", "Calibration offset X direction [V]", Offset.X),
    VSK_CALIB("Offset.Y", "Calibration offset Y direction [V]", Offset.Y),
    VSK_CALIB("Offset.Z", "Calibration offset Z direction [V]", Offset.Z),
    VSK_CALIB("Calib.X", "Calibration for X direction. [m/V]", Calib.X),
    VSK_CALIB("Calib.Y", "Calibration for Y direction. [m/V]", Calib.Y),
    VSK_CALIB("Calib.Z", "Calibration for Z direction. [m/V]", Calib.Z),
    VSK_CALIB("LimitedSizeFreq", "Maximal scan frequency for scan bigger than LimitedSize [Hz]",
              LimitedSizeFreq),
    VSK_CALIB("LimitedSize", "Maximal Voltage range for high speed size scans. [V]", LimitedSize),
    VSK_CALIB("MinScanCorrFreq", "Scans slower than this value will not do a scan correction [Hz]",
              MinScanCorrFreq),
    VSK_CALIB("DigitalDelay", "Digital delay between the output and input signal of the electronics [µs]",
              DigitalDelay),
    VSK_CALIB("MinimalDeltaVoltage", "Minimal scan width. [V]", MinimalDeltaVoltage),
    VSK_CALIB("HighSpeedRange", "Scan range available for the full scanning speed. [µm]", HighSpeedRange),
    VSK_CALIB("MinimalScanWidth", "Minimal possible scan width. [µm]", MinimalScanWidth),
    VSK_CALIB("StackWaitingTime", "Time between frames in fast z-scan. [s]", StackWaitingTime),
};
#undef VSK_CALIB

// Compares the text of the names, not the pointers. An unknown name yields the first row, so
// callers must pass a name exactly as it stands in the table.
const TCalibrationParam& Calibration(const char* name) {
  for (const TCalibrationParam& p : kCalibrationParams)
    if (std::strcmp(p.Name, name) == 0) return p;
  return kCalibrationParams[0];
}

// The invert flags of the three axes and the factors they set.
struct TInvertParam {
  const char* Name;
  const char* Label;
  // These factors are direct integer members of the calibration, so a pointer to member is enough:
  // -1 inverts the axis, 1 leaves it as it is.
  int32_t TScanCalibration::*Factor;
};
const TInvertParam kInvertParams[] = {{"InvertX", "Invert X Axis", &TScanCalibration::XFactor},
                                      {"InvertY", "Invert Y Axis", &TScanCalibration::YFactor},
                                      {"InvertZ", "Invert Z Axis", &TScanCalibration::ZFactor}};

// Limits a position in metres to the axis range, comparing in double. With a range of -0.0001 to
// 0.0001, a value of 0.00015 becomes 0.0001. MinV must not exceed MaxV, as std::clamp requires.
float Clamp(float v, const TAxisRange& r) {
  return static_cast<float>(std::clamp<double>(v, r.MinV, r.MaxV));
}

}  // namespace

TScannerClass TTovaselScanner::ClassType() const {
  return ScannerClassOf<TTovaselScanner>("TTovaselScanner");
}

// The driver is created in the initialiser list because the parameters added below take their
// starting values from it and from its calibration.
TTovaselScanner::TTovaselScanner() : FZADiru(std::make_unique<ni::TDVLSMScanner>()) {
  FZADiru->OnErrorMessage = [this](const std::string& msg) { ErrMsgEvent(msg); };
  TScanCalibration& c = FZADiru->ScanCalibration();
  TConfigParameter& cfg = *FConfigParameter;
  // Takes the label and the starting value from the table row, so the constructor names each value
  // only once and cannot pair it with another row's label.
  auto addCalibration = [&](const char* name, bool readOnly = false) {
    const TCalibrationParam& p = Calibration(name);
    cfg.AddFloatParam(p.Name, p.Label, static_cast<float>(p.Field(c)), readOnly);
  };
  cfg.AddBoolParam("IsMaster", "Tovasel as Master", FZADiru->IsMaster(), false);
  cfg.AddBoolParam("UseScanCorrection", "Use scan correction", FZADiru->UseScanCorrection, false);
  for (const char* name :
       {"MaxScanFreq.X", "MaxScanFreq.Y", "MaxScanFreq.Z", "MaxVoltage.X", "MaxVoltage.Y", "MaxVoltage.Z",
        "Offset.X", "Offset.Y", "Offset.Z", "Calib.X", "Calib.Y", "Calib.Z"})
    addCalibration(name);
  cfg.AddStringParam("ObjectiveName", "Name of the Objective", c.ObjectiveName, false);
  addCalibration("LimitedSizeFreq");
  addCalibration("LimitedSize");
  // One parameter stands for the factors of all three axes: X is shown here, and GetConfigParams
  // writes the value to X, Y and Z.
  cfg.AddFloatParam("InputFactor",
                    "Factor the input must be multiply to fit to the corresponding output voltage",
                    static_cast<float>(c.InOutFactor.X), false);
  addCalibration("MinScanCorrFreq");
  for (const TInvertParam& p : kInvertParams) cfg.AddBoolParam(p.Name, p.Label, c.*p.Factor == -1, false);
  addCalibration("DigitalDelay");
  addCalibration("MinimalDeltaVoltage");
  cfg.AddBoolParam("ExternalSync", "Use external sync.", c.ExternalSync, false);
  // This value and the next are shown but not edited. GetConfigParams skips read-only parameters
  // and refreshes these two from the driver.
  addCalibration("HighSpeedRange", true);
  addCalibration("MinimalScanWidth", true);
  addCalibration("StackWaitingTime");
  cfg.AddIntParam("BidirectionalOffset", "Offset of the scan line in bidirectional scanning mode [px]",
                  FZADiru->BidirectionalOffset, false);
  FScannerProperties = {apFramesSupport, apSupportsLaserBlanking, apHasX, apHasY, apHasZ, apStackScanSupport};
  UseUnitThread();
}

// The unit is stopped first, so that its work no longer uses the driver while the connection is
// taken down. Disconnecting has to happen here, while this class's overrides and its driver still
// exist; in the base destructor both would be gone.
TTovaselScanner::~TTovaselScanner() {
  FUnit.Stop();
  if (IsConnected()) Disconnect();
}

// Returns the names of the devices whose product number is in the table above. A missing library
// or a failed name query gives an empty list with the reason in InitError; finding no matching
// device gives an empty list and leaves InitError untouched.
std::vector<std::string> TTovaselScanner::DoGetAvailableDevices(std::string& InitError) {
  std::vector<std::string> devices;
  if (!NILibLoaded()) {
    InitError = GetScannerTypeIdent() + ": NIDAQmx not installed\r\n";
    return devices;
  }
  std::vector<char> names(4096, '\0');
  // Only negative DAQmx results are errors; positive ones are warnings, and the list is still
  // used.
  if (DAQmxGetSysDevNames(names.data(), static_cast<uint32_t>(names.size())) < 0) {
    InitError = GetScannerTypeIdent() + ": Error get device names - " + NIExtendedErrorInfo() + "\r\n";
    return devices;
  }
  // Guarantees a terminator for the conversion to a string, whatever the call wrote into the
  // buffer.
  names.back() = '\0';
  const std::string list = names.data();
  for (size_t begin = 0; begin < list.size();) {
    size_t end = list.find(", ", begin);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(begin, end - begin);
    // Steps over the comma and the space. For "Dev1, Dev2" the first name ends at 4 and the next
    // begins at 6; the last one ends at 10, and 12 is past the size, which ends the loop.
    begin = end + 2;
    if (name.empty()) continue;
    uint32_t product = 0;
    // A device that cannot be queried gets product 0, which is not in the table, so it is passed
    // over without failing the whole listing.
    if (DAQmxGetDevProductNum(name.c_str(), &product) < 0) product = 0;
    if (std::find(std::begin(kBoxProducts), std::end(kBoxProducts), product) != std::end(kBoxProducts))
      devices.push_back(name);
  }
  return devices;
}

// ---- connection -----------------------------------------------------------------------------------

bool TTovaselScanner::DoConnect(const std::string& AConnectStr) {
  const bool wasConnected = FZADiru->Connected();
  if (!wasConnected) FScannerHandle = kNoScannerHandle;
  const bool result = FZADiru->Connect(AConnectStr, FScannerOptions.Contains(asUseZAxis));
  if (!result) {
    FLastError = FZADiru->LastError();
    // A refused second connect leaves the working connection as it was.
    if (!FZADiru->Connected()) FScannerHandle = kNoScannerHandle;
    return false;
  }
  // The handle is the address of the driver object. It serves as a value different from
  // kNoScannerHandle while connected, and DoDisconnect resets it.
  FScannerHandle = reinterpret_cast<uintptr_t>(FZADiru.get());
  SetScanRangeFromDriver();
  FMaxScanSpeed = 0.1f;
  // The box tells its variant in the identity text; the error lines and the image header need it.
  FZADiru->GetSupportText();
  return true;
}

void TTovaselScanner::DoDisconnect() {
  FZADiru->Disconnect();
  FScannerHandle = kNoScannerHandle;
}

// The driver gives half the travel per axis in micrometres, and the range is laid symmetrically
// around zero in metres: 150 becomes -0.00015 to 0.00015. It has to run again after a new
// calibration, since the positions and lengths of a scan are limited by this range.
void TTovaselScanner::SetScanRangeFromDriver() {
  const ni::T3DPoint r = FZADiru->Calibration()->ScanRange;
  FScanRange = {{-r.X * 1e-6, r.X * 1e-6}, {-r.Y * 1e-6, r.Y * 1e-6}, {-r.Z * 1e-6, r.Z * 1e-6}};
}

std::string TTovaselScanner::GetDebugText() {
  return FZADiru->GetSupportText();
}

bool TTovaselScanner::GetIsScanning() {
  return FZADiru->GetIsRunning();
}

// ---- positioning ----------------------------------------------------------------------------------

void TTovaselScanner::MoveFailed(const char* Prefix) {
  // The driver's reason stays; a failure of the library already carries the library's own text.
  FLastError = std::string(Prefix) + ": " + FZADiru->LastError();
  FZADiru->LogOut(FLastError);
}

// NPos takes the target before the move and gets the old position back on failure, so it holds the
// last position the driver accepted. DoGetPos relies on this.
bool TTovaselScanner::DoGotoPos(float x, float y, float z) {
  const ni::T3DPoint old = NPos;
  NPos = ni::T3DPoint{x * 1e6, y * 1e6, z * 1e6};
  if (FZADiru->GotoPos(NPos)) return true;
  NPos = old;
  MoveFailed("Error on GoToPos");
  return false;
}

// Changes one coordinate of NPos and leaves the other two as they were. An axis other than X, Y or
// Z changes nothing in NPos, and the driver's answer decides the result.
bool TTovaselScanner::DoGoToPos1(TAxisIdent Axis, float Value) {
  const ni::T3DPoint old = NPos;
  const double um = static_cast<double>(Value) * 1e6;
  switch (Axis) {
    case aiX:
      NPos.X = um;
      break;
    case aiY:
      NPos.Y = um;
      break;
    case aiZ:
      NPos.Z = um;
      break;
    default:
      break;
  }
  if (FZADiru->GotoPosOne(AxisToStr(Axis), static_cast<float>(um))) return true;
  NPos = old;
  MoveFailed("Error on GoToPosOne");
  return false;
}

// Reports the last accepted target from NPos, not a reading from the device, and therefore cannot
// fail.
bool TTovaselScanner::DoGetPos(float& x, float& y, float& z) {
  x = static_cast<float>(NPos.X * 1e-6);
  y = static_cast<float>(NPos.Y * 1e-6);
  z = static_cast<float>(NPos.Z * 1e-6);
  return true;
}

// ---- scans ----------------------------------------------------------------------------------------

bool TTovaselScanner::ScanParamsToTovasel() {
  TScanParameter& p = *FScanParameter;
  ni::TDVLSMScanner& d = *FZADiru;
  // The start is limited first because the room left for the lengths is measured from it. With a
  // range up to 100 µm and a start at 60 µm, a fast length of 80 µm is cut to 40 µm.
  p.StartPoint = {Clamp(p.StartPoint.x, FScanRange.X), Clamp(p.StartPoint.y, FScanRange.Y),
                  Clamp(p.StartPoint.z, FScanRange.Z)};
  d.StartPoint = ni::T3DPoint{p.StartPoint.x * 1e6, p.StartPoint.y * 1e6, p.StartPoint.z * 1e6};
  d.ScanMode = ni::smXY;
  auto limit = [](float& length, double room) {
    length = static_cast<float>(std::min<double>(length, room));
  };
  auto unknown = [this] {
    FLastError = "Unknown Axis combination";
    return false;
  };
  // Accepted are no fast axis (a point), X alone (a line), X with Y, X with Z and Y with Z
  // (images), and X with Y and Z (a stack). Anything else, such as Z as the fast axis, is refused.
  switch (p.FastAxis) {
    case aiNone:
      d.MeasMode = ni::mmPoint;
      break;
    case aiX:
      limit(p.FastLength, FScanRange.X.MaxV - p.StartPoint.x);
      if (p.SlowAxis == aiNone) {
        d.MeasMode = ni::mmLine;
      } else if (p.SlowAxis == aiY) {
        d.MeasMode = ni::mmImage;
        if (p.StackAxis == aiZ) {
          limit(p.StackLength, FScanRange.Z.MaxV - p.StartPoint.z);
          d.MeasMode = ni::mmStack;
        }
      } else if (p.SlowAxis == aiZ) {
        d.MeasMode = ni::mmImage;
        d.ScanMode = ni::smXZ;
      } else {
        return unknown();
      }
      break;
    case aiY:
      limit(p.FastLength, FScanRange.Y.MaxV - p.StartPoint.y);
      if (p.SlowAxis != aiZ) return unknown();
      d.MeasMode = ni::mmImage;
      d.ScanMode = ni::smYZ;
      break;
    default:
      return unknown();
  }
  const bool stack = d.MeasMode == ni::mmStack;
  // Catches a stack axis left set where it has no meaning, such as a line with stack Z, or X and Y
  // with a stack axis other than Z, which the switch treated as a plain image.
  if ((!stack && p.StackAxis != aiNone) || (stack && p.StackAxis != aiZ)) {
    FLastError =
        "Axis combination not supported: Fast z-scan needs x = fast, y = slow and z = stack axes. Other scan "
        "modes need stack = none.";
    return false;
  }
  // Both limits are allowed values: 10 and 4096 pass, 9 and 4097 do not. A point measurement has
  // no line and skips the check.
  if (d.MeasMode != ni::mmPoint && (p.FastPixels < 10 || p.FastPixels > 4096)) {
    FLastError = "Fast Pixel number is illegal: " + std::to_string(p.FastPixels);
    return false;
  }
  if (d.MeasMode == ni::mmImage && (p.SlowPixels < 10 || p.SlowPixels > 4096)) {
    FLastError = "Slow Pixel number is illegal: " + std::to_string(p.SlowPixels);
    return false;
  }
  if (stack && (p.StackPixels < 1 || p.StackPixels > 100)) {
    FLastError = "Stack pixel number is illegal: " + std::to_string(p.StackPixels) + "\r\nMaximum is 100.";
    return false;
  }
  d.PixX = p.FastPixels;
  d.PixY = p.SlowPixels;
  d.PixZ = p.StackPixels;
  // The planes include both ends of the stack, so the length is divided by the number of gaps: 11
  // planes over 10 µm are 1 µm apart. A single plane has no gap and gets 0, which also avoids
  // dividing by zero.
  d.PixelStackResolution =
      p.StackPixels > 1 ? static_cast<float>(double(p.StackLength) / (p.StackPixels - 1) * 1e6) : 0.0f;
  d.IsBidirectional = p.IsBidirectional;
  // Here the length is divided by the pixel count itself: 512 pixels over 51.2 µm give 0.1 µm.
  // With 256 slow pixels the slow length below becomes 25.6 µm, replacing the one requested.
  d.PixelResolution = p.FastPixels > 0 ? static_cast<float>(double(p.FastLength) / p.FastPixels * 1e6) : 0.0f;
  // Square pixels: the slow length follows the fast pixel size.
  p.SlowLength = static_cast<float>(double(d.PixelResolution) * p.SlowPixels * 1e-6);
  // The planes already make up the whole run, so a stack is always a single frame. This must come
  // before the count is handed to the driver.
  if (stack) p.NumberOfFrames = 1;
  d.NumFrames = p.NumberOfFrames;
  d.TimePerPixel = static_cast<float>(double(p.TimePerPixel) * 1e6);
  return true;
}

// The driver may change the requested dwell time to one it can play, and it returns the line time.
// Both go back into the scan parameters, the frame time being the line time times the slow pixels:
// 1 ms and 512 lines give 0.512 s.
bool TTovaselScanner::DoCheckScanParameter() {
  if (!ScanParamsToTovasel()) return false;
  TScanParameter& p = *FScanParameter;
  double dwell = double(p.TimePerPixel) * 1e6, lineTime = 0.0;
  FZADiru->CheckDwellTime(dwell, lineTime);
  p.TimePerPixel = static_cast<float>(dwell * 1e-6);
  p.TimePerLine = static_cast<float>(lineTime);
  p.TimePerFrame = static_cast<float>(lineTime * p.SlowPixels);
  // Replaces the requested dwell time stored by ScanParamsToTovasel, so that InitMeasurement
  // programs the corrected one.
  FZADiru->TimePerPixel = static_cast<float>(dwell);
  return true;
}

bool TTovaselScanner::DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  // The driver may have switched the correction off during the previous programming.
  FZADiru->UseScanCorrection = FConfigParameter->GetBoolValue("UseScanCorrection", false);
  // The check is repeated even if the caller has already made it, because it fills the driver
  // fields that InitMeasurement works from.
  if (!DoCheckScanParameter()) return false;
  if (!FZADiru->InitMeasurement()) {
    FLastError = FZADiru->LastError();
    return false;
  }
  if (!OnAddHeaderEntry) return true;
  // Holding the shared pointer keeps this calibration alive while the entries are written, even if
  // another one is put in place meanwhile.
  const std::shared_ptr<const TScanCalibration> calibration = FZADiru->Calibration();
  const TScanCalibration& c = *calibration;
  auto add = [&](const char* name, TValueType type, THeaderValue value) {
    OnAddHeaderEntry(this, name, -1, type, value);
  };
  add("ImgHdr_Ident", vtInteger, int64_t{FZADiru->Tovasel() ? 9 : 10});
  add("ImgHdr_XCalibration", vtDouble, c.Calib.X);
  add("ImgHdr_YCalibration", vtDouble, c.Calib.Y);
  add("ImgHdr_ZCalibration", vtDouble, c.Calib.Z);
  add("ImgHdr_XCalibOffset", vtDouble, c.Offset.X);
  add("ImgHdr_YCalibOffset", vtDouble, c.Offset.Y);
  add("ImgHdr_ZCalibOffset", vtDouble, c.Offset.Z);
  add("ImgHdr_ObjectiveName", vtString, c.ObjectiveName);
  const ni::TScanPrg& prg = FZADiru->ScanPrg();
  // The period is the time of one sample times all points of a cycle, including those outside the
  // line. A bidirectional cycle holds two lines, so a 1 ms cycle gives 2000 Hz instead of 1000 Hz.
  // The checks on the clock and the period prevent a division by zero.
  if (FZADiru->MeasMode == ni::mmLine && prg.BaseClock > 0) {
    double period =
        prg.SampFactor / prg.BaseClock * (static_cast<double>(prg.LinePoints) + prg.NotLinePoints);
    if (prg.IsBi) period /= 2;
    if (period > 0) add("ImgHdr_LineFrequency", vtDouble, 1.0 / period);
  }
  return true;
}

bool TTovaselScanner::DoGetMarkerConfig(TMarkerConfig& Config) {
  Config = {1, 1, 2, 0, 3, 0};
  return true;
}

bool TTovaselScanner::DoScanStart() {
  if (!FZADiru->IsProgrammed()) {
    FLastError = "No scan programmed";
    return false;
  }
  if (FZADiru->StartScan()) return true;
  FLastError = FZADiru->LastError();
  return false;
}

bool TTovaselScanner::DoScanStop() {
  return FZADiru->StopScan();
}

void TTovaselScanner::DoLaserEnabled(bool Value) {
  TScanner::DoLaserEnabled(Value);
  FZADiru->LaserEnabled(Value);
}

// The driver answers with a status in which 0 means success; any other value is turned into false
// with the driver's error text.
bool TTovaselScanner::DoSecurityScan() {
  const int32_t status = FZADiru->MakeSecurityScan();
  if (status != 0) FLastError = FZADiru->LastError();
  return status == 0;
}

// ---- configuration --------------------------------------------------------------------------------

void TTovaselScanner::DoConfigChange(TGenericParam* Param) {
  GetConfigParams();
  TScanner::DoConfigChange(Param);
}

void TTovaselScanner::GetConfigParams() {
  TConfigParameter& cfg = *FConfigParameter;
  ni::TDVLSMScanner& d = *FZADiru;
  // The master line is the box's: written by the unit, in turn.
  const bool master = cfg.GetBoolValue("IsMaster", false);
  // The flag is read here and captured by value, so the command does not touch the configuration
  // from the unit's thread.
  FUnit.Command("Set master", [this, master] {
    FZADiru->SetIsMaster(master);
    return true;
  });
  d.UseScanCorrection = cfg.GetBoolValue("UseScanCorrection", false);
  // A copy, put in place whole: a move running on the unit's thread keeps the one it began with.
  TScanCalibration c = d.ScanCalibration();
  for (const TCalibrationParam& p : kCalibrationParams) {
    // A read-only parameter only displays a driver value; reading it back would overwrite the
    // calibration with a figure rounded to float.
    if (cfg.ParamByName(p.Name) != nullptr && cfg.ParamByName(p.Name)->ReadOnly) continue;
    p.Field(c) = cfg.GetFloatValue(p.Name, 0.0f);
  }
  c.ObjectiveName = cfg.GetStringValue("ObjectiveName", "");
  const double inputFactor = cfg.GetFloatValue("InputFactor", 0.0f);
  c.InOutFactor = {inputFactor, inputFactor, inputFactor};
  for (const TInvertParam& p : kInvertParams) c.*p.Factor = cfg.GetBoolValue(p.Name, false) ? -1 : 1;
  c.ExternalSync = cfg.GetBoolValue("ExternalSync", true);
  d.SetScanCalibration(c);
  // Read after the calibration has been set, so the display shows the driver's current values. A
  // missing parameter gives a null pointer, which dynamic_cast passes on, and is skipped.
  for (const char* shown : {"HighSpeedRange", "MinimalScanWidth"})
    if (auto* param = dynamic_cast<TFloatParam*>(cfg.ParamByName(shown)))
      param->InternalSetValue(static_cast<float>(Calibration(shown).Field(d.ScanCalibration())));
  d.BidirectionalOffset = static_cast<int32_t>(cfg.GetIntValue("BidirectionalOffset", 0));
}

// The opposite direction of GetConfigParams: takes over a given calibration and then shows it in
// the parameters. A null pointer changes nothing.
void TTovaselScanner::SetNewCalibration(const TScanCalibration* ACalib) {
  if (ACalib == nullptr) return;
  TScanCalibration next = FZADiru->ScanCalibration();
  next.Assign(ACalib);
  FZADiru->SetScanCalibration(next);
  // Taken only after the new calibration is in place, so the parameters show what the driver now
  // holds and not the local copy.
  TScanCalibration& c = FZADiru->ScanCalibration();
  TConfigParameter& cfg = *FConfigParameter;
  for (const TCalibrationParam& p : kCalibrationParams)
    if (auto* param = dynamic_cast<TFloatParam*>(cfg.ParamByName(p.Name)))
      param->InternalSetValue(static_cast<float>(p.Field(c)));
  if (auto* name = dynamic_cast<TStringParam*>(cfg.ParamByName("ObjectiveName")))
    name->InternalSetValue(c.ObjectiveName);
  if (auto* factor = dynamic_cast<TFloatParam*>(cfg.ParamByName("InputFactor")))
    factor->InternalSetValue(static_cast<float>(c.InOutFactor.X));
  for (const TInvertParam& p : kInvertParams)
    if (auto* flag = dynamic_cast<TBoolParam*>(cfg.ParamByName(p.Name)))
      flag->InternalSetValue(c.*p.Factor == -1);
  if (auto* sync = dynamic_cast<TBoolParam*>(cfg.ParamByName("ExternalSync")))
    sync->InternalSetValue(c.ExternalSync);
  // Comes last because the new calibration can change the travel, and the limits for positions and
  // scans must follow it.
  SetScanRangeFromDriver();
}

// Receives the driver's messages through the callback set in the constructor and only logs them.
// FLastError is left alone; the failing calls fetch their reason themselves.
void TTovaselScanner::ErrMsgEvent(const std::string& Msg) {
  ScanLogOut(ssDebug, GetScannerTypeIdent() + ": " + Msg);
}

}  // namespace vsk
