/*
 * Carries out the driver-independent part of scanner work and keeps the registry that drivers
 * enrol in. An operation logs itself, checks or clamps its input and then calls the driver's Do...
 * method; a failure returns false and leaves its text in FLastError. Work that must follow queued
 * commands goes through FUnit: InOrder waits for the result, while Command may queue, so its
 * lambdas capture by value. With a unit thread the kept position, guarded by its own lock, links
 * the two sides: a move stores its target there first, and the unit later overwrites it with the
 * position it reached.
 */
#include "devices/ScannerInterface.h"

#include <algorithm>
#include <exception>

#include "devices/DeviceText.h"

namespace vsk {

namespace {

// A function-local static is built at its first use, so a driver that enrols during static
// initialisation can already log through it, whichever source file is initialised first.
TScanLogOutput& LogOutput() {
  static TScanLogOutput output;
  return output;
}

// Built at first use for the same reason as the log output. It holds plain pointers to the static
// records made by ScannerClassOf and owns none of them.
std::vector<TScannerClass>& Registry() {
  static std::vector<TScannerClass> classes;
  return classes;
}

constexpr const char* kNotConnected = "Scanner not connected.";
constexpr const char* kAlreadyRunning = "Scan is already running.";

// Clamps in double and narrows afterwards. MinV must not exceed MaxV, as std::clamp demands. A
// default range of 0 to 0 turns every value into 0 until the driver sets its range. With limits of
// -40e-6 and 40e-6, 50e-6 becomes 40e-6.
float ClampToAxis(double v, const TAxisRange& r) {
  return static_cast<float>(std::clamp(v, r.MinV, r.MaxV));
}

std::string Microns3(double x, double y, double z) {
  return MetresToMicrons(x) + ", " + MetresToMicrons(y) + ", " + MetresToMicrons(z) + " µm";
}

// Takes seconds: 0.0005 becomes the number 0.5, and the caller adds the unit.
std::string Milliseconds(double seconds) {
  return FloatToStrG(seconds * 1e3);
}

// The index must be 0, 1 or 2; PrepareInOrder produces no other value.
const char* DirectionName(int32_t direction) {
  static const char* const names[] = {"XY", "XZ", "YZ"};
  return names[direction];
}

}  // namespace

// Takes metres: 2.5e-5 becomes the number 25, without a unit.
std::string MetresToMicrons(double metres) {
  return FloatToStrG(metres * 1e6);
}

// There is one output, so a second registration replaces the first. An empty function switches the
// log off.
void RegisterScanLogOutput(TScanLogOutput Output) {
  LogOutput() = std::move(Output);
}

// A message that comes while no output is set is dropped. Unit and scan threads log through here
// too, so the registered output has to cope with calls from several threads.
void ScanLogOut(TScanSev Sev, const std::string& Msg) {
  if (LogOutput()) LogOutput()(Sev, Msg);
}

// Null is ignored. A repeated registration is logged again but stored once; comparing pointers is
// enough because ScannerClassOf keeps one record for each driver type. The order of registration
// is the order of the search.
void RegisterScannerClass(TScannerClass AClass) {
  if (AClass == nullptr) return;
  ScanLogOut(ssDebug, AClass->ScannerTypeIdent() + " registered.");
  auto& classes = Registry();
  if (std::find(classes.begin(), classes.end(), AClass) == classes.end()) classes.push_back(AClass);
}

// Returns the live list, not a copy: a later registration or clearing changes it and can
// invalidate iterators into it.
const std::vector<TScannerClass>& RegisteredScannerClasses() {
  return Registry();
}

// Drops the pointers only. The records are static, so the FClass of entries found earlier stays
// usable.
void ClearScannerClasses() {
  Registry().clear();
}

TScannerList SearchAvailableScanners(std::string& InitError) {
  ScanLogOut(ssInfo, "Search for scanners");
  InitError.clear();
  TScannerList result;
  for (TScannerClass cls : Registry()) {
    // Whatever one driver class throws ends the search of that class only.
    try {
      // Each class gets its own text because GetAvailableDevices empties its argument first;
      // passing InitError itself would lose the messages of the classes before it.
      std::string text;
      const std::vector<std::string> found = cls->GetAvailableDevices(text);
      // A message does not rule out devices: a class may report both. Messages are joined without
      // a separator, so a driver ends its text with its own line break.
      if (!text.empty()) {
        ScanLogOut(ssWarn, cls->ScannerTypeIdent() + " Init Error: " + text);
        InitError += text;
      }
      for (const std::string& connect : found) {
        if (connect.empty()) continue;
        result.push_back(TScannerEntry{connect, cls});
        ScanLogOut(ssDebug, "Found scanner " + connect + " (" + cls->ClassName + ")");
      }
    } catch (...) {
    }
  }
  return result;
}

TScanner::TScanner()
    : FScanParameter(std::make_unique<TScanParameter>()),
      FConfigParameter(std::make_unique<TConfigParameter>()) {
  // The callback captures this, which holds because the scanner owns the parameter object and can
  // be neither copied nor moved.
  FConfigParameter->OnParamChanged = [this](TGenericParam* sender) { ConfigChangeEvent(sender); };
}

// Serves a scanner that is not destroyed by delete. The driver's part is already gone here, so a
// driver with a unit thread has to stop it in its own destructor.
TScanner::~TScanner() {
  FUnit.Stop();
}

void* TScanner::operator new(std::size_t Size) {
  return ::operator new(Size);
}

// A destroying delete receives the object still alive, and the language then neither runs the
// destructor nor frees the memory by itself. EndUnitThenDelete has to do both, after the unit has
// ended.
void TScanner::operator delete(TScanner* Scanner, std::destroying_delete_t) {
  EndUnitThenDelete(Scanner, Scanner->FUnit);
}

// Asks the virtual ClassType for the thread's name, so it belongs in the driver's constructor or
// later; in the base constructor that method is still pure virtual. Lines the unit reports are
// logged as warnings.
void TScanner::UseUnitThread() {
  FUnit.Start(ScannerTypeIdent() + " unit", [](const std::string& line) { ScanLogOut(ssWarn, line); });
}

void TScanner::WaitForUnit() {
  FUnit.Drain();
}

// The lock covers all three coordinates together, so a reader never gets x from one move and y
// from another.
void TScanner::KeepPos(float x, float y, float z) {
  std::lock_guard lock(FKeptLock);
  FKeptPos = Set3DPoint(x, y, z);
}

T3DPoint TScanner::KeptPos() const {
  std::lock_guard lock(FKeptLock);
  return FKeptPos;
}

// When the driver cannot read the position, the previous kept one stands.
void TScanner::RefreshKeptPos() {
  float x = 0, y = 0, z = 0;
  if (DoGetPos(x, y, z)) KeepPos(x, y, z);
}

// Adds no space after the type name, so a caller that wants one begins Literal with it.
void TScanner::Log(TScanSev Sev, const std::string& Literal) const {
  ScanLogOut(Sev, ScannerTypeIdent() + Literal);
}

bool TScanner::Connect(const std::string& AConnectStr) {
  return FUnit.InOrder([&] {
    Log(ssDebug, " Connect Scanner " + AConnectStr);
    if (!DoConnect(AConnectStr)) {
      Log(ssError, " error connect scanner " + FLastError);
      return false;
    }
    // Stored only after success; a failed attempt leaves the text of the last connection that
    // worked.
    FConnectStr = AConnectStr;
    Log(ssInfo, " Connected Scanner " + AConnectStr);
    // Null means that no single parameter changed: the driver applies the settings it could not
    // send before it had a connection. The position is read after that, so the first GetPos on the
    // GUI thread already finds a measured value.
    DoConfigChange(nullptr);
    RefreshKeptPos();
    return true;
  });
}

void TScanner::Disconnect() {
  FUnit.InOrder([&] {
    Log(ssDebug, " Disconnect Scanner");
    DoDisconnect();
  });
}

void TScanner::ConfigChangeEvent(TGenericParam* Sender) {
  // Null is kept for the call that Connect makes, so it is never passed on from here.
  if (Sender == nullptr) return;
  std::string value;
  if (auto* p = dynamic_cast<TIntParam*>(Sender)) {
    value = std::to_string(p->Value());
  } else if (auto* f = dynamic_cast<TFloatParam*>(Sender)) {
    value = FloatToStrG(f->Value());
  } else if (auto* b = dynamic_cast<TBoolParam*>(Sender)) {
    value = BoolToStr(b->Value());
  } else if (auto* s = dynamic_cast<TStringParam*>(Sender)) {
    value = s->Value();
  }
  Log(ssInfo, " Parameter \"" + Sender->Name + "\" changed " + value);
  // The driver keeps the setting at once and hands what the unit needs of it to FUnit.
  DoConfigChange(Sender);
  if (OnConfigChanged) OnConfigChanged(Sender);
}

bool TScanner::GotoPos(float x, float y, float z) {
  Log(ssInfo, " Go to Pos: " + Microns3(x, y, z));
  // The log line above shows the requested point; the kept position and the driver get the clamped
  // one. With a range of ±40 µm, a request for 50 µm moves to 40 µm.
  const float cx = ClampToAxis(x, FScanRange.X);
  const float cy = ClampToAxis(y, FScanRange.Y);
  const float cz = ClampToAxis(z, FScanRange.Z);
  // Set before the command is handed over: afterwards, a quick unit could have stored the reached
  // position already, and this line would overwrite it with the target.
  if (FUnit.Active()) KeepPos(cx, cy, cz);
  return FUnit.Command("Go to Pos", [this, cx, cy, cz] { return MoveEnded(DoGotoPos(cx, cy, cz)); });
}

bool TScanner::GoToPos(TAxisIdent Axis, float Value) {
  Log(ssInfo, " Go to Pos1: " + MetresToMicrons(Value) + " µm");
  if (FUnit.Active()) {
    // Changes one coordinate of the kept point and leaves the other two. With aiNone nothing
    // changes here, and the driver has to refuse the axis.
    T3DPoint p = KeptPos();
    if (Axis == aiX) p.x = Value;
    if (Axis == aiY) p.y = Value;
    if (Axis == aiZ) p.z = Value;
    KeepPos(p.x, p.y, p.z);
  }
  return FUnit.Command("Go to Pos1", [this, Axis, Value] { return MoveEnded(DoGoToPos1(Axis, Value)); });
}

bool TScanner::MoveEnded(bool Ok) {
  // Done after a failed move as well, because the kept position then still holds a target that was
  // not reached.
  if (FUnit.Active()) RefreshKeptPos();
  if (!Ok) {
    Log(ssError, "Error Go to Pos " + FLastError);
    return false;
  }
  Log(ssDebug, " Go to Pos ok");
  return true;
}

bool TScanner::ReadPos(float& x, float& y, float& z, const char* ErrorText) {
  // Where calls are queued, the kept position answers at once and cannot fail. Otherwise the
  // driver is read in turn, and with a unit thread the result also becomes the new kept position.
  if (FUnit.Queues()) {
    const T3DPoint p = KeptPos();
    x = p.x;
    y = p.y;
    z = p.z;
  } else if (!FUnit.InOrder([&] { return DoGetPos(x, y, z); })) {
    Log(ssError, ErrorText + FLastError);
    return false;
  } else if (FUnit.Active()) {
    KeepPos(x, y, z);
  }
  Log(ssDebug, " Get Pos: " + Microns3(x, y, z));
  return true;
}

bool TScanner::GetPos(float& x, float& y, float& z) {
  return ReadPos(x, y, z, "Error Get Pos ");
}

bool TScanner::GetPos(T3DPoint& Point) {
  return ReadPos(Point.x, Point.y, Point.z, "Error Get Pos 3D ");
}

bool TScanner::GetPos(TAxisIdent Axis, float& Value) {
  float x = 0, y = 0, z = 0;
  // All three coordinates are read even for one axis. On failure Value stays as it was.
  if (!GetPos(x, y, z)) return false;
  switch (Axis) {
    case aiX:
      Value = x;
      return true;
    case aiY:
      Value = y;
      return true;
    case aiZ:
      Value = z;
      return true;
    default:
      FLastError = "No Axis given";
      return false;
  }
}

bool TScanner::CheckScanParameter() {
  // Start points are clamped before the lengths, because the room left on an axis depends on its
  // start. The parameter object is changed in place, so the caller finds the corrected values in
  // ScanParameter().
  const TScanRange range = GetScanRange();
  TScanParameter& p = *FScanParameter;
  p.StartPoint.x = ClampToAxis(p.StartPoint.x, range.X);
  p.StartPoint.y = ClampToAxis(p.StartPoint.y, range.Y);
  if (FScannerOptions.Contains(asUseZAxis)) {
    p.StartPoint.z = ClampToAxis(p.StartPoint.z, range.Z);
  } else if (p.FastAxis == aiZ || p.SlowAxis == aiZ) {
    FLastError = "Illegal axis for scan (Z-axis not available with this scanner)";
    Log(ssError, " CheckScanParameter: " + FLastError);
    return false;
  }
  // A length never reaches beyond the end of its axis.
  auto limit = [&](TAxisIdent axis, float& length) {
    double room = 0;
    switch (axis) {
      case aiX:
        room = range.X.MaxV - p.StartPoint.x;
        break;
      case aiY:
        room = range.Y.MaxV - p.StartPoint.y;
        break;
      case aiZ:
        room = range.Z.MaxV - p.StartPoint.z;
        break;
      default:
        return;
    }
    // If X ends at 40 µm and the scan starts at 30 µm, a length of 20 µm becomes 10 µm. For aiNone
    // the lambda has returned before this, and the length is kept.
    length = static_cast<float>(std::min<double>(length, room));
  };
  limit(p.FastAxis, p.FastLength);
  limit(p.SlowAxis, p.SlowLength);
  limit(p.StackAxis, p.StackLength);
  if (!DoCheckScanParameter()) {
    Log(ssError, " DoCheckScanParameter: " + FLastError);
    return false;
  }
  return true;
}

bool TScanner::GetMarkerConfig(TMarkerConfig& Config) {
  return FUnit.InOrder([&] { return DoGetMarkerConfig(Config); });
}

bool TScanner::ScanStart() {
  return FUnit.InOrder([this] { return StartInOrder(); });
}

// Runs as one unit operation, so no queued command comes between these checks and the start.
bool TScanner::StartInOrder() {
  Log(ssInfo, " Start Scan");
  if (!GetIsConnected()) {
    FLastError = kNotConnected;
    return false;
  }
  if (GetIsScanning()) {
    FLastError = kAlreadyRunning;
    Log(ssError, " unable to start scan, already running");
    return false;
  }
  if (!DoScanStart()) {
    Log(ssError, " error start scan: " + FLastError);
    return false;
  }
  Log(ssDebug, " Scan started.");
  return true;
}

bool TScanner::ScanStop() {
  return FUnit.InOrder([this] { return StopInOrder(); });
}

// Does not ask whether a scan runs: the driver gets the stop in either case and must accept it
// when idle.
bool TScanner::StopInOrder() {
  Log(ssInfo, " Stop Scan");
  if (!GetIsConnected()) {
    FLastError = kNotConnected;
    return false;
  }
  if (!DoScanStop()) {
    Log(ssError, " error stop scan: " + FLastError);
    return false;
  }
  Log(ssDebug, " Scan stopped.");
  return true;
}

bool TScanner::SecurityScan() {
  return FUnit.InOrder([this] {
    if (GetIsScanning()) {
      FLastError = "Cannot perform Security Scan, Scan is running";
      ScanLogOut(ssError, FLastError);
      return false;
    }
    return DoSecurityScan();
  });
}

void TScanner::SetLaserEnabled(bool Value) {
  // Whether a scan runs is the unit's to tell: the whole switch is one unit command.
  FUnit.Command("Laser enabled", [this, Value] {
    // A request during a scan, or for the state already set, is passed over without an error.
    // FLaserEnabled changes inside DoLaserEnabled, so GetLaserEnabled may show the old state until
    // the unit has run this.
    if (!GetIsScanning() && Value != FLaserEnabled) DoLaserEnabled(Value);
    return true;
  });
}

void TScanner::SetJoystickEnabled(bool Value) {
  FUnit.Command("Joystick enabled", [this, Value] {
    if (!GetIsScanning() && Value != FJoystickEnabled) DoJoystickEnabled(Value);
    return true;
  });
}

void TScanner::SetScannerOptions(TScannerOptions Value) {
  // Ignored while connected, because a driver may settle its axes at connection, as TPIScanner
  // does with WithzAxis.
  if (!GetIsConnected()) FScannerOptions = Value;
}

// Always returns false, so that a caller can set the error, log it and leave in one statement.
bool TScanner::RefusePrepare(const std::string& Error) {
  FLastError = Error;
  Log(ssError, " Error Prepare scan " + FLastError);
  return false;
}

bool TScanner::PrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  return FUnit.InOrder([&] { return PrepareInOrder(OnAddHeaderEntry); });
}

bool TScanner::PrepareInOrder(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  Log(ssInfo, " Prepare Scan");
  if (!GetIsConnected()) return RefusePrepare(kNotConnected);
  if (GetIsScanning()) return RefusePrepare(kAlreadyRunning);
  SetLaserEnabled(false);
  SetJoystickEnabled(false);

  // A failure here does not end the method: the scan is still classified and its header written,
  // and false is returned at the end.
  const bool result = DoPrepareScan(OnAddHeaderEntry);
  if (!result) Log(ssError, " Error Do Prepare scan " + FLastError);

  const TScanParameter& p = *FScanParameter;
  // Dimension is 1 for a point, 2 for a line, 3 for an image and 4 for a stack; direction is the
  // index for DirectionName. X fast with Z slow gives 3 and 1, which is "XZ"; X, Y and stack axis
  // Z give 4 and 0, "XY".
  int32_t dimension = 1;
  int32_t direction = 0;
  switch (p.FastAxis) {
    case aiNone:
      dimension = 1;
      break;
    case aiX:
      switch (p.SlowAxis) {
        case aiNone:
          dimension = 2;
          break;
        case aiY:
          dimension = p.StackAxis == aiZ ? 4 : 3;
          break;
        case aiZ:
          dimension = 3;
          direction = 1;
          break;
        default:
          return RefusePrepare("Illegal Scan mode X - " + std::to_string(p.SlowAxis));
      }
      break;
    case aiY:
      switch (p.SlowAxis) {
        case aiNone:
          dimension = 2;
          break;
        case aiZ:
          dimension = 3;
          direction = 2;
          break;
        default:
          return RefusePrepare("Illegal Scan mode Y - " + std::to_string(p.SlowAxis));
      }
      break;
    case aiZ:
      if (p.SlowAxis != aiNone) return RefusePrepare("Illegal Scan mode Z - " + std::to_string(p.SlowAxis));
      dimension = 2;
      break;
  }
  if (OnAddHeaderEntry) WriteImageHeader(OnAddHeaderEntry, dimension, direction);
  return result;
}

// Parameters are in metres and seconds; tags are written in micrometres and milliseconds, hence
// the factors 1e6 and 1e3. Dimension must match the axes, as PrepareInOrder derives it.
void TScanner::WriteImageHeader(const TOnAddHeaderEntry& OnAdd, int32_t Dimension, int32_t Direction) {
  const TScanParameter& p = *FScanParameter;
  auto add = [&](const char* name, TValueType type, THeaderValue value) {
    OnAdd(this, name, -1, type, value);
  };
  auto addInt = [&](const char* name, int64_t v) { add(name, vtInteger, v); };
  auto addFloat = [&](const char* name, double v) { add(name, vtDouble, v); };
  auto addBool = [&](const char* name, bool v) { add(name, vtBoolean, v); };
  const bool useZ = FScannerOptions.Contains(asUseZAxis);
  const double x = p.StartPoint.x, y = p.StartPoint.y, z = p.StartPoint.z;
  const std::string timePerPixel = Milliseconds(p.TimePerPixel);
  // The pixel pitch is undefined for fewer pixels than it needs; 0 then stands for "none".
  const double pixResol = p.FastPixels > 0 ? double(p.FastLength) / p.FastPixels * 1e6 : 0.0;
  // Planes lie on both ends of the stack, so there is one step fewer than planes: 10 µm with 11
  // planes gives 1 µm. Along the fast axis the length is divided by the full pixel count: 100 µm
  // with 200 pixels gives 0.5 µm.
  const double pixResolZ = p.StackPixels > 1 ? double(p.StackLength) / (p.StackPixels - 1) * 1e6 : 0.0;
  const bool writeFrames = FScannerProperties.Contains(apFramesSupport) && p.NumberOfFrames > 0;
  const std::string indent(19, ' ');

  addInt("ImgHdr_Dimensions", Dimension);
  addFloat("ImgHdr_X0", x * 1e6);
  addFloat("ImgHdr_Y0", y * 1e6);
  if (useZ) addFloat("ImgHdr_Z0", z * 1e6);

  switch (Dimension) {
    case 1:
      Log(ssInfo, " Point measurement xyz: " + Microns3(x, y, z));
      break;
    case 2: {
      // The line ends one fast length along its own axis.
      double x1 = x, y1 = y, z1 = z;
      if (p.FastAxis == aiX) x1 += p.FastLength;
      if (p.FastAxis == aiY) y1 += p.FastLength;
      if (p.FastAxis == aiZ) z1 += p.FastLength;
      Log(ssInfo, " Line measurement Start: " + Microns3(x, y, z));
      Log(ssInfo, std::string(18, ' ') + "End: " + Microns3(x1, y1, z1));
      Log(ssInfo, std::string(18, ' ') + "Pix: " + std::to_string(p.FastPixels) +
                      " Bidir: " + BoolToStr(p.IsBidirectional) + " Time per Pixel: " + timePerPixel + " ms");
      addInt("ImgHdr_PrevPix", p.FastPixels);
      addBool("ImgHdr_BiDirect", p.IsBidirectional);
      addFloat("ImgHdr_X1", x1 * 1e6);
      addFloat("ImgHdr_Y1", y1 * 1e6);
      if (useZ) addFloat("ImgHdr_Z1", z1 * 1e6);
      addFloat("ImgHdr_TimePerPixel", double(p.TimePerPixel) * 1e3);
      // Pixel time times pixels, without turning time: 0.5 ms and 200 pixels give 100 ms.
      addFloat("ImgHdr_TimePerLine", double(p.TimePerPixel) * p.FastPixels * 1e3);
      break;
    }
    case 3:
    case 4: {
      const bool stack = Dimension == 4;
      std::string size = "Size: " + MetresToMicrons(p.FastLength) + " x " + MetresToMicrons(p.SlowLength);
      std::string pix = "Pix: " + std::to_string(p.FastPixels) + "x" + std::to_string(p.SlowPixels);
      if (stack) {
        size += " x " + MetresToMicrons(p.StackLength);
        pix += "x" + std::to_string(p.StackPixels);
      }
      Log(ssInfo, std::string(stack ? " Stack" : " Image") + " measurement Offset: " + Microns3(x, y, z));
      Log(ssInfo, indent + size + " Dir: " + DirectionName(Direction));
      Log(ssInfo, indent + pix + " Bidir: " + BoolToStr(p.IsBidirectional) +
                      " Time per Pixel: " + timePerPixel + " ms");
      if (stack) {
        Log(ssInfo, indent + "Frames (=PixZ): " + std::to_string(p.StackPixels));
      } else {
        Log(ssInfo, indent + "Frames: " + std::to_string(p.NumberOfFrames));
      }
      addInt("ImgHdr_PixX", p.FastPixels);
      addInt("ImgHdr_PixY", p.SlowPixels);
      if (stack) addInt("ImgHdr_PixZ", p.StackPixels);
      addBool("ImgHdr_BiDirect", p.IsBidirectional);
      addFloat("ImgHdr_TimePerPixel", double(p.TimePerPixel) * 1e3);
      addFloat("ImgHdr_PixResol", pixResol);
      if (stack) addFloat("ImgHdr_PixResolZ", pixResolZ);
      addInt("ImgHdr_ScanDirection", Direction);
      if (stack) addInt("ImgHdr_StackDesc", 0);
      // Each plane of a stack counts as a frame. For an image without a frame limit (0) the tag is
      // left out.
      if (writeFrames) addInt("ImgHdr_MaxFrames", stack ? p.StackPixels : p.NumberOfFrames);
      break;
    }
  }
}

}  // namespace vsk
