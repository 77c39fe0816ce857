// The piezo scanner: construction, the debug settings, connection and the axes that are present,
// positioning and parking, the scan check and preparation, and the scan thread.

#include "devices/ScannerPI.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "devices/DebugIni.h"
#include "devices/DeviceText.h"
#include "devices/GalvoText.h"
#include "devices/PIGCS2DLL.h"
#include "devices/WaitWindow.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// Enrols the driver during static initialisation, before any search; the comma expression only
// supplies the value for the constant.
[[maybe_unused]] const bool kRegistered =
    (RegisterScannerClass(ScannerClassOf<TPIScanner>("TPIScanner")), true);

constexpr int32_t kErrorTextSize = 4000;

}  // namespace

// Static apart from the log state, so it works without a scanner object and from the scan thread.
void DebugOut(TScanSev Severity, const std::string& Text) {
  ScanLogOut(Severity, TPIScanner::GetScannerTypeIdent() + " " + Text);
  // The call log is shared with the wrapper, which writes it under its lock from both threads.
  if (GCSLogEnabled()) GCSLogLine("Scanner: " + Text);
}

// ---- TPIScanThread --------------------------------------------------------------------------------

TPIScanThread::TPIScanThread(TPIScanner& AScanner) : ScanLink(&AScanner) {}

// Asks the loop to end and joins it. Destroying a std::thread that is still joinable would end the
// program, so a plain reset of the owner relies on this.
TPIScanThread::~TPIScanThread() {
  Terminate();
  WaitFor();
}

// Separate from the constructor so that NumFrames and StartAxes can be set before the thread reads
// them.
void TPIScanThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

// Can be called repeatedly: StopScanThread waits once, and the destructor then waits again.
void TPIScanThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

// The axis mask has 1 for X, 2 for Y and 4 for Z, so 7 is all three and 3 is X and Y. A failed
// query counts as not running, which lets the waiting loops in Execute end.
bool TPIScanThread::IsScanning() {
  int32_t running = 0;
  return GCS_IsGeneratorRunning(ScanLink->Handle(), ScanLink->FPIScanner.WithzAxis ? 7 : 3, running) &&
         running != 0;
}

// Each pass plays one frame: start the generators, poll until they stop, then return to the start
// and send the marker if another frame follows. DoScanStart waits on Event for the outcome of the
// first start.
void TPIScanThread::Execute() {
  // Linux allows 15 characters for a thread name; this one has 14.
  pthread_setname_np(pthread_self(), "PI Scan Thread");
  const int32_t handle = ScanLink->Handle();
  try {
    for (int32_t i = 0; i < NumFrames; ++i) {
      FCurFrame.fetch_add(1);
      AInt[0] = AInt[1] = 385;
      AInt[2] = 0;
      // Written before Event is set, because DoScanStart reads it as soon as the event wakes it.
      Started = GCS_WGO(handle, StartAxes, AInt);
      Event.Set();
      if (!Started) break;
      while (!FTerminateRequested && IsScanning()) GCSSleep(25);
      if (FTerminateRequested) {
        int32_t count = 0;
        // Repeats the zero command every millisecond until no generator runs, or until the
        // controller refuses it. The thread therefore normally ends with the axes no longer
        // playing the scan.
        while (IsScanning()) {
          AInt[0] = AInt[1] = AInt[2] = 0;
          ++count;
          if (!GCS_WGO(handle, StartAxes, AInt)) break;
          GCSSleep(1);
        }
        ScanLogOut(ssDebug, TPIScanner::GetScannerTypeIdent() + " needed to stop: " + std::to_string(count));
        break;
      }
      // The frame marker lies between two frames: none before the first, none after the last.
      if (i < NumFrames - 1) {
        ScanLink->GoToStart(true);
        // The marker is sent after this wait, when the axes are back at the start position.
        GCS_WaitForMoving(handle, StartAxes);
        GCS_SendFrameMarker(handle);
      }
    }
  } catch (const std::exception& e) {
    // An exception that left a thread function would end the whole program, so it is logged here
    // instead.
    ScanLogOut(ssError, std::string("TPIScanThread: ") + e.what());
  } catch (...) {
    ScanLogOut(ssError, "TPIScanThread: unknown exception");
  }
  // Set once more for the case that an exception came before the first Set; DoScanStart would
  // otherwise wait out its full ten seconds.
  Event.Set();
  FFinished = true;
}

// ---- construction ---------------------------------------------------------------------------------

TScannerClass TPIScanner::ClassType() const {
  // Yields the same record that was registered above, as ScannerClassOf keeps one for each type;
  // the pointer can be compared with the registry.
  return ScannerClassOf<TPIScanner>("TPIScanner");
}

TPIScanner::TPIScanner() {
  TConfigParameter& cfg = *FConfigParameter;
  cfg.AddBoolParam("InvertY", "Invert Y Axis", true, false);
  cfg.AddBoolParam("InvertZ", "Invert Z Axis", true, false);
  cfg.AddFloatParam("LearningTime", "Learning Time in s", 10, false);
  // This pointer and the next are kept because DoConfigChange compares the changed parameter with
  // them to find out whether the analog input is concerned.
  FAnalogInParam = cfg.AddBoolParam("EnableAnalogIn", "Enable Analog Input", false, false);
  FAnalogInputParam = cfg.AddIntParam("AnalogInChannel", "Analog Input Channel (0/1)", 0, false);
  cfg.AddFloatParam("AdditionalWaitingTime", "Additional Waiting Time", 2, false);
  // Assumes all three axes; CheckForStages corrects this at each connection.
  FScannerProperties = {apFramesSupport, apSupportsLaserBlanking, apHasX, apHasY, apHasZ};
  FIniPath = FindDebugIni(kPIDebugIniName);
  FUseIniFile = !FIniPath.empty();
  if (FUseIniFile) IniFileRead();
  // Comes last, so the unit thread starts on an object whose parameters and log settings are
  // complete.
  UseUnitThread();
}

TPIScanner::~TPIScanner() {
  // The order matters: first the unit, so that no queued operation still uses the scanner, then
  // the scan thread, which needs the handle, then the connection. The log file closes last because
  // the earlier steps can still write to it. Disconnect works here since DoDisconnect is still
  // this class's own.
  FUnit.Stop();
  FScanThread.reset();
  if (IsConnected()) Disconnect();
  if (GCSLogEnabled()) GCSCloseLogFile();
}

void TPIScanner::IniFileRead() {
  TIniSection files(FIniPath, "Files");
  const bool writeLog = files.ReadBool("WriteLogFile", false);
  FLogFilePath = files.ReadString("LogFilePath");
  SetGCSLogEnabled(writeLog);
  if (!writeLog) return;
  if (FLogFilePath.empty()) {
    // No file: the first write switches the log off again.
    GCSCloseLogFile();
    return;
  }
  const std::filesystem::path name =
      std::filesystem::path(FLogFilePath) / ("Log_" + ni::DumpTimeStamp() + ".txt");
  // Logging was enabled above; if the file cannot be opened, it is switched off again.
  if (!GCSOpenLogFile(name)) SetGCSLogEnabled(false);
}

// Called at each preparation, so an edited ini file takes effect with the next scan. Without the
// file no learn data is written and OffsetNum is 5, the same default as for a missing entry.
void TPIScanner::ReadLearnSettings() {
  if (!FUseIniFile) {
    FWriteLearnFile = false;
    FOffsetNum = 5;
    return;
  }
  TIniSection files(FIniPath, "Files");
  FWriteLearnFile = files.ReadBool("WriteLearnFile", false);
  FLearnFilePath = files.ReadString("LearnFilePath");
  FOffsetNum = TIniSection(FIniPath, "Tweeks").ReadInt("OffsetNum", 5);
  Log(ssInfo, std::string(" Use inifile: Writelearn: ") + BoolToStr(FWriteLearnFile) +
                  " Path: " + FLearnFilePath + " OffsetNum: " + std::to_string(FOffsetNum));
}

std::vector<std::string> TPIScanner::DoGetAvailableDevices(std::string& InitError) {
  std::vector<std::string> devices;
  if (!PIDLLLoaded()) {
    // The line break is part of the text, because the search joins the messages of several drivers
    // without a separator.
    InitError = GetScannerTypeIdent() + ": Cannot open " + PIDLLFileName() + "\r\n";
    return devices;
  }
  std::string list;
  // Finding no controller is not an error: the list is empty and InitError stays empty.
  if (GCS_EnumerateUSB(list, "PI E-727") < 1) return devices;
  size_t begin = 0;
  while (begin < list.size()) {
    size_t end = list.find('\n', begin);
    // The last line may lack a line break. Its end is then the end of the text, and begin moves
    // past it, which ends the loop. "A\r\nB" gives "A" and "B".
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) devices.push_back(line);
    begin = end + 1;
  }
  return devices;
}

// ---- errors ---------------------------------------------------------------------------------------

void TPIScanner::SetError(const std::string& Text, bool WithControllerError) {
  // The controller is asked only when the caller wants it and a connection exists; otherwise the
  // text stands alone.
  if (WithControllerError && IsConnected()) {
    const int32_t code = GCS_GetError(Handle());
    // One byte larger than the size passed on and filled with zeros, so the text is terminated
    // even if all 4000 bytes are used.
    std::vector<char> buffer(kErrorTextSize + 1, '\0');
    GCS_TranslateError(Handle(), code, buffer.data(), kErrorTextSize);
    const std::string text = buffer.data();
    // A controller that reports no error adds nothing: the result is "Error move." and not "Error
    // move: No error.".
    FLastError = text.find("No error") != std::string::npos ? Text + "." : Text + ": " + text + ".";
  } else {
    FLastError = Text + ".";
  }
  DebugOut(ssError, FLastError);
}

// ---- connection -----------------------------------------------------------------------------------

void TPIScanner::GetConfigParams() {
  FPIScanner.YInverse = FConfigParameter->GetBoolValue("InvertY", false);
  FPIScanner.ZInverse = FConfigParameter->GetBoolValue("InvertZ", false);
}

// Converts metres from the scanner's origin into the controller's micrometres. Y (1) and Z (2) can
// be mirrored, X never is. With an offset of 50, 10e-6 m on an inverted Y axis gives -10 + 50 =
// 40.
double TPIScanner::ToController(int a, double metres) const {
  const bool inverse = (a == 1 && FPIScanner.YInverse) || (a == 2 && FPIScanner.ZInverse);
  return (inverse ? -1.0 : 1.0) * metres * 1e6 + FPosOffset[a];
}

// Undoes ToController: the offset comes off before the sign is applied. The 40 from the example
// there gives -(40 - 50) = 10 µm, which is 10e-6 m.
double TPIScanner::ToScanner(int a, double microns) const {
  const bool inverse = (a == 1 && FPIScanner.YInverse) || (a == 2 && FPIScanner.ZInverse);
  return (inverse ? -1.0 : 1.0) * (microns - FPosOffset[a]) * 1e-6;
}

bool TPIScanner::DoConnect(const std::string& AConnectStr) {
  FScannerIsParked = false;
  int32_t handle = -1;
  if (const int32_t code = GCS_Connect(AConnectStr, handle); code != 0) {
    FLastError = GCS_DecodeError(handle, code);
    return false;
  }
  // Stored before initialisation because the steps below use Handle(); the failure path has to
  // reset it, as GetIsConnected looks at nothing else.
  FScannerHandle = static_cast<uint64_t>(handle);
  // Settled here for the whole connection: later mask choices read WithzAxis and not the option.
  FPIScanner.WithzAxis = FScannerOptions.Contains(asUseZAxis);
  GetConfigParams();
  if (!GCS_InitController(handle, FPIScanner)) {
    // The error text is fetched while the handle is still open.
    FLastError = GCS_DecodeError(handle, GCS_GetError(handle));
    // A controller that could not be initialised is not left open.
    GCS_Disconnect(handle);
    FScannerHandle = kNoScannerHandle;
    return false;
  }
  GCS_TWC(handle);
  // The origin lies in the middle of the travel; a tenth of the travel stays free at either end.
  for (int a = 0; a < 3; ++a) {
    // For a travel of 0 to 100 µm the span is 100, the usable part 80 and the offset 50. The scan
    // range becomes -40e-6 to 40e-6 m, which is 10 to 90 µm on the controller.
    const double span = FPIScanner.MaxRange[a] - FPIScanner.MinRange[a];
    const double usable = span * 0.8;
    FPosOffset[a] = static_cast<float>(FPIScanner.MinRange[a] + span / 2);
    TAxisRange& r = a == 0 ? FScanRange.X : a == 1 ? FScanRange.Y : FScanRange.Z;
    r.MinV = -(usable / 2) * 1e-6;
    r.MaxV = (usable / 2) * 1e-6;
  }
  FIsInternalZ = true;
  FMaxScanSpeed = 1.0f;
  // Needs the offsets computed above, because it drives each axis to its middle.
  CheckForStages();
  // The servo cycle does not change while connected: the GUI thread's scan checks use this one.
  FServoCycleTime = GCS_GetSensorTime(handle);
  return true;
}

// Finds out which axes have a stage by moving each to its middle: an axis counts as present when
// the move was accepted and no overflow is reported afterwards. All moves start before the first
// wait, so the axes travel at the same time.
void TPIScanner::CheckForStages() {
  const bool useZ = FScannerOptions.Contains(asUseZAxis);
  const int32_t bits[3] = {1, 2, 4};
  bool moved[3] = {false, false, false};
  for (int a = 0; a < (useZ ? 3 : 2); ++a) {
    const double middle = FPosOffset[a];
    moved[a] = GCS_MOV(Handle(), bits[a], &middle);
  }
  bool present[3] = {false, false, false};
  for (int a = 0; a < (useZ ? 3 : 2); ++a) {
    if (!moved[a]) continue;
    GCS_WaitForMoving(Handle(), bits[a]);
    // Starts as 1 and returns to 1 on a failed query, so an axis that gives no answer counts as
    // absent.
    int32_t overflow = 1;
    if (!GCS_qOVF(Handle(), bits[a], &overflow)) overflow = 1;
    present[a] = overflow == 0;
  }
  const TScannerProperty flags[3] = {apHasX, apHasY, apHasZ};
  for (int a = 0; a < 3; ++a) {
    if (present[a])
      FScannerProperties.Include(flags[a]);
    else
      FScannerProperties.Exclude(flags[a]);
  }
  // Without a Z stage the option goes too, and the scan checks that test it then refuse Z as fast
  // or slow axis.
  if (!present[2]) FScannerOptions.Exclude(asUseZAxis);
}

void TPIScanner::DoDisconnect() {
  // The scan thread uses the handle, so it has to end before the handle is closed.
  FScanThread.reset();
  GCS_Disconnect(Handle());
  FScannerHandle = kNoScannerHandle;
}

std::string TPIScanner::GetDebugText() {
  std::string ident;
  if (GCS_qIDN(Handle(), ident)) return ident;
  return "Error to get DebugText " + GCS_DecodeError(Handle(), GCS_GetError(Handle()));
}

bool TPIScanner::GetIsScanning() {
  // The thread object outlives its last frame until the next start or stop, so its existence alone
  // does not mean a running scan. A point measurement has no thread and never counts as scanning.
  return FScanThread && !FScanThread->Terminated();
}

bool TPIScanner::GetIsMoving() {
  // During a scan only Z is reported, because the scan itself keeps other axes moving.
  if (GetIsScanning()) return FPIScanner.WithzAxis && GCS_IsMoving(Handle(), 4);
  if (!FPIScanner.WithzAxis) return GCS_IsMoving(Handle(), 3);
  const bool xy = FScannerProperties.Contains(apHasX) && FScannerProperties.Contains(apHasY);
  return GCS_IsMoving(Handle(), xy ? 7 : 4);
}

void TPIScanner::DoConfigChange(TGenericParam* Param) {
  TScanner::DoConfigChange(Param);
  // Null, the call after connecting, goes to the analog input below: DoConnect has already read
  // the directions. Any other parameter only refreshes the directions.
  if (Param != nullptr && Param != FAnalogInParam && Param != FAnalogInputParam) {
    // The unit's moves and scan programming read the axis directions: they change in turn.
    const bool yInverse = FConfigParameter->GetBoolValue("InvertY", false);
    const bool zInverse = FConfigParameter->GetBoolValue("InvertZ", false);
    FUnit.Command("Set axis directions", [this, yInverse, zInverse] {
      FPIScanner.YInverse = yInverse;
      FPIScanner.ZInverse = zInverse;
      return true;
    });
    return;
  }
  // Analog input off gives 0; on gives 4 for channel 0 and 5 for any other channel. The value is
  // worked out here, so the queued command does not read the parameters.
  const int32_t value = !FAnalogInParam->Value() ? 0 : FAnalogInputParam->Value() != 0 ? 5 : 4;
  FUnit.Command("Set analog input", [this, value] {
    if (GCS_SetAnalogInput(Handle(), value)) {
      // Z counts as internal only while the analog input is off; otherwise the move methods refuse
      // Z or leave it out. If the controller refuses the change, the old state stands.
      FIsInternalZ = value == 0;
      return true;
    }
    FLastError = GCS_DecodeError(Handle(), GCS_GetError(Handle()));
    return false;
  });
}

void TPIScanner::DoLaserEnabled(bool Value) {
  TScanner::DoLaserEnabled(Value);
  GCS_LaserBlanking(Handle(), Value);
}

// ---- positioning ----------------------------------------------------------------------------------

bool TPIScanner::DoGotoPos(float x, float y, float z) {
  // An explicit move ends parking, so a later unpark does not return to the saved point.
  FScannerIsParked = false;
  // Z takes part only if it exists and is not driven by the analog input.
  const int32_t axes = FPIScanner.WithzAxis && FIsInternalZ ? 7 : 3;
  int32_t running = 0;
  GCS_IsGeneratorRunning(Handle(), axes, running);
  int32_t moved = axes;
  bool ok = false;
  if (running != 0) {
    // An image scan is playing: only the axis that the scan does not use may move.
    if (!FPIScanner.WithzAxis) {
      FLastError = "Error Goto, scan is running";
      return false;
    }
    if (!FIsInternalZ) {
      FLastError = "Error Goto, z Axis is set to external control";
      return false;
    }
    // The free axis is the one outside the programmed plane: mode 0 (XY) leaves Z, mode 1 (XZ)
    // leaves Y and mode 2 (YZ) leaves X. The other two coordinates of the request are ignored.
    int a = 2;
    switch (FPIScanner.LearnedParams.ScanMode) {
      case 1:
        a = 1;
        break;
      case 2:
        a = 0;
        break;
      default:
        a = 2;
        break;
    }
    const float values[3] = {x, y, z};
    const double target = ToController(a, values[a]);
    // The axis index becomes its mask bit: index 2 gives 4.
    moved = 1 << a;
    ok = GCS_MOV(Handle(), moved, &target);
  } else {
    const double pos[3] = {ToController(0, x), ToController(1, y), ToController(2, z)};
    ok = GCS_MOV(Handle(), axes, pos);
  }
  if (!ok) {
    SetError("Error move", true);
    return false;
  }
  // Waits for the moved axes only; during a scan the others keep moving until it ends.
  GCS_WaitForMoving(Handle(), moved);
  return true;
}

bool TPIScanner::DoGoToPos1(TAxisIdent Axis, float Value) {
  // Brings all axes back from parking first, because the move below sets just one of them.
  if (FScannerIsParked) UnParkScanner();
  const int32_t scanMode = FPIScanner.LearnedParams.ScanMode;
  auto runs = [&](int32_t generator) {
    int32_t running = 0;
    GCS_IsGeneratorRunning(Handle(), generator, running);
    return running != 0;
  };
  int32_t bit = 0;
  int a = 0;
  switch (Axis) {
    case aiNone:
      FLastError = "No axis given";
      return false;
    case aiX:
      // An axis is refused only if its generator runs and the programmed plane uses it: X in modes
      // 0 and 1, Y in 0 and 2, Z in 1 and 2. So Z can still move during an XY scan.
      if (runs(1) && (scanMode == 0 || scanMode == 1)) {
        FLastError = "Scan running, cannot move axis";
        return false;
      }
      bit = 1;
      a = 0;
      break;
    case aiY:
      if (runs(2) && (scanMode == 0 || scanMode == 2)) {
        FLastError = "Scan running, cannot move axis";
        return false;
      }
      bit = 2;
      a = 1;
      break;
    case aiZ: {
      const bool running = runs(4);
      if (!FPIScanner.WithzAxis) {
        FLastError = "Scanner has no z Axis";
        return false;
      }
      if (!FIsInternalZ) {
        FLastError = "Z is controlled by external device, cannot move";
        return false;
      }
      if (running && (scanMode == 1 || scanMode == 2)) {
        FLastError = "Scan running, cannot move axis";
        return false;
      }
      bit = 4;
      a = 2;
      break;
    }
  }
  // Converted without clamping, unlike a move to a point, which the base class has already limited
  // to the scan range.
  const double target = ToController(a, Value);
  if (!GCS_MOV(Handle(), bit, &target)) {
    SetError("Error move", true);
    return false;
  }
  GCS_WaitForMoving(Handle(), bit);
  return true;
}

bool TPIScanner::DoGetPos(float& x, float& y, float& z) {
  double pos[3] = {0.0, 0.0, 0.0};
  if (!GCS_qPOS(Handle(), FPIScanner.WithzAxis ? 7 : 3, pos)) {
    FLastError = GCS_DecodeError(Handle(), GCS_GetError(Handle()));
    return false;
  }
  // An axis without a stage reads as 0, whatever the controller returned for it.
  x = FScannerProperties.Contains(apHasX) ? static_cast<float>(ToScanner(0, pos[0])) : 0.0f;
  y = FScannerProperties.Contains(apHasY) ? static_cast<float>(ToScanner(1, pos[1])) : 0.0f;
  z = FScannerProperties.Contains(apHasZ) && FPIScanner.WithzAxis ? static_cast<float>(ToScanner(2, pos[2]))
                                                                  : 0.0f;
  return true;
}

void TPIScanner::ParkScanner() {
  FUnit.Command("Park", [this] {
    // A running scan takes precedence: the request is dropped and still counts as done.
    if (GetIsScanning()) return true;
    FScannerIsParked = true;
    // Must come before the move, since UnParkScanner returns to this point.
    GetPos(FSaveXYZ);
    // These are controller coordinates, sent without ToController. With an offset of 50 the
    // scanner's own origin is at 50, so parking goes to the controller's zero and not to the
    // middle of the travel.
    const double zero[3] = {0.0, 0.0, 0.0};
    GCS_MOV(Handle(), FPIScanner.WithzAxis ? 7 : 3, zero);
    Log(ssWarn, " Scanner parked");
    return true;
  });
}

void TPIScanner::UnParkScanner() {
  FUnit.Command("Unpark", [this] {
    // Makes the call harmless when the scanner is not parked.
    if (!FScannerIsParked) return true;
    GotoPos(FSaveXYZ);
    FScannerIsParked = false;
    Log(ssWarn, " Scanner unparked");
    return true;
  });
}

double TPIScanner::ServoCycleTime() {
  // Where calls are queued, the value kept since the connection is used; elsewhere the controller
  // is asked and the kept value renewed. A result that is not positive means that the query
  // failed, which DoCheckScanParameter tests.
  if (FUnit.Queues()) return FServoCycleTime;
  FServoCycleTime = FUnit.InOrder([this] { return GCS_GetSensorTime(Handle()); });
  return FServoCycleTime;
}

bool TPIScanner::GoToStart(bool FromScanThread) {
  const int32_t axes = FPIScanner.WithzAxis && FIsInternalZ ? 7 : 3;
  const bool ok = GCS_SetStartPos(Handle(), axes, FPIScanner.StartPosition);
  if (!ok) {
    // From the scan thread the failure is only logged; FLastError and the controller's error are
    // left alone.
    if (FromScanThread)
      DebugOut(ssError, "Error set start position.");
    else
      SetError("Error set start position", true);
  }
  return ok;
}

// ---- scan check -----------------------------------------------------------------------------------

bool TPIScanner::GetScanParameter() {
  TScanParameter& p = *FScanParameter;
  auto clamp = [](double v, const TAxisRange& r) {
    return static_cast<float>(std::min(std::max(v, r.MinV), r.MaxV));
  };
  p.StartPoint.x = clamp(p.StartPoint.x, FScanRange.X);
  p.StartPoint.y = clamp(p.StartPoint.y, FScanRange.Y);
  p.StartPoint.z = clamp(p.StartPoint.z, FScanRange.Z);
  // From here on the start is kept in micrometres, while the scan parameter stays in metres.
  x0 = static_cast<float>(p.StartPoint.x * 1e6);
  y0 = static_cast<float>(p.StartPoint.y * 1e6);
  z0 = static_cast<float>(p.StartPoint.z * 1e6);
  auto shorten = [&](TAxisIdent axis, float& length) {
    const double room = axis == aiX   ? FScanRange.X.MaxV - p.StartPoint.x
                        : axis == aiY ? FScanRange.Y.MaxV - p.StartPoint.y
                                      : FScanRange.Z.MaxV - p.StartPoint.z;
    length = static_cast<float>(std::min<double>(length, room));
  };
  // The planes of an image: fast and slow axis, and the scan mode.
  struct TPlane {
    TAxisIdent Fast, Slow;
    int32_t Mode;
  };
  static constexpr TPlane kPlanes[] = {{aiX, aiY, 0}, {aiX, aiZ, 1}, {aiY, aiZ, 2}};
  MeasMode = 0;
  if (p.FastAxis == aiNone) {
    MeasMode = 1;
  } else if (p.FastAxis == aiX && p.SlowAxis == aiNone) {
    shorten(aiX, p.FastLength);
    MeasMode = 2;
  } else {
    const TPlane* plane = nullptr;
    for (const TPlane& candidate : kPlanes)
      if (candidate.Fast == p.FastAxis && candidate.Slow == p.SlowAxis) plane = &candidate;
    if (plane == nullptr) {
      FLastError = "Unknown Axis combination";
      return false;
    }
    shorten(plane->Fast, p.FastLength);
    shorten(plane->Slow, p.SlowLength);
    MeasMode = 3;
    ScanMode = plane->Mode;
    if (plane->Slow == aiZ && !FScannerOptions.Contains(asUseZAxis)) {
      FLastError = "Z Axis is not available";
      return false;
    }
  }
  if (MeasMode == 2) {
    FLastError = "Line scan not supported";
    return false;
  }
  if (MeasMode == 3) {
    // Both limits are allowed: 10 and 4096 pass, 9 and 4097 do not.
    if (p.FastPixels < 10 || p.FastPixels > 4096) {
      FLastError = "Fast Pixel number is illegal: " + std::to_string(p.FastPixels);
      return false;
    }
    if (p.SlowPixels < 10 || p.SlowPixels > 4096) {
      FLastError = "Slow Pixel number is illegal: " + std::to_string(p.SlowPixels);
      return false;
    }
  }
  if (p.FastPixels > 0) {
    PixelResolution = static_cast<float>(double(p.FastLength) / p.FastPixels * 1e6);
    // A pixel takes at least 1 ms per micrometre of its width and never less than 0.1 ms. 80 µm
    // over 200 pixels is 0.4 µm, so a requested 0.2 ms becomes 0.4 ms.
    p.TimePerPixel = static_cast<float>(std::max({double(p.TimePerPixel), PixelResolution * 0.001, 1e-4}));
  }
  // Makes the pixels square, replacing the requested slow length: 0.4 µm and 100 slow pixels give
  // 40 µm.
  p.SlowLength = static_cast<float>(double(PixelResolution) * p.SlowPixels * 1e-6);
  TimePerPixel = static_cast<float>(double(p.TimePerPixel) * 1000);
  return true;
}

bool TPIScanner::DoCheckScanParameter() {
  if (!GetScanParameter()) return false;
  if (MeasMode == 1) return true;
  const TScanParameter& p = *FScanParameter;
  const double sensor = ServoCycleTime();
  // Written as a negation so that a value that is not a number is refused as well.
  if (!(sensor > 0)) {
    // The GUI thread asks the controller nothing: the kept cycle time failed at the connection.
    SetError("Error get servo cycle time", !FUnit.Queues());
    return false;
  }
  const double lineTime = double(TimePerPixel) * p.FastPixels / 1000;
  // A line gets at most about 3000 samples, and a sample is never shorter than a servo cycle. With
  // a cycle of 50 µs and 600 pixels of 1 ms, the line takes 0.6 s and t is 200 µs, so mult becomes
  // 4 and n 3000.
  const double t = std::max(sensor, lineTime / 3000);
  const int32_t mult = std::max(RoundToInt32(t / sensor), 1);
  // The length of a turning section in samples, never below 100.
  const int32_t s = std::max(GCS_GetMinimalWaveSize(Handle()) / mult, 100);
  const int32_t n = RoundToInt32(lineTime / t);
  // One cycle is one line with eight sections or, in both directions, two lines with six sections
  // each. With n 3000 and s 100 that is 3800 or 7200 samples; at 200 µs, 100 lines take about 76 s
  // one way and 72 s both ways. The 64-bit type keeps the sum from overflowing.
  const int64_t samples = p.IsBidirectional ? 2 * (int64_t(n) + 6 * s) : int64_t(n) + 8 * s;
  const int32_t cycles = p.IsBidirectional ? p.SlowPixels / 2 : p.SlowPixels;
  FEstimatedScanTime = static_cast<float>(double(samples) * sensor * 1000 * mult * cycles / 1000);
  DebugOut(ssDebug,
           "Info Size: " + std::to_string(samples) + " Time " + ni::FixedText(FEstimatedScanTime, 1) + " s");
  FScanParameter->TimePerFrame = FEstimatedScanTime;
  if (p.SlowPixels > 0) FScanParameter->TimePerLine = FEstimatedScanTime / static_cast<float>(p.SlowPixels);
  if (!FScannerProperties.Contains(apHasX) || !FScannerProperties.Contains(apHasY)) {
    FLastError = "no X and Y Axis available for Scanning";
    return false;
  }
  return true;
}

// ---- scan preparation and run ---------------------------------------------------------------------

bool TPIScanner::DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) {
  if (FScannerIsParked) UnParkScanner();
  if (GetIsScanning()) {
    FLastError = "Scan already running";
    return false;
  }
  // The base method ends in DoCheckScanParameter, which sets MeasMode, the start in micrometres
  // and the pixel size. Everything below depends on those values.
  if (!CheckScanParameter()) return false;
  ReadLearnSettings();
  if (OnAddHeaderEntry) {
    OnAddHeaderEntry(this, "ImgHdr_Ident", -1, vtInteger, int64_t{7});
    if (MeasMode == 3)
      OnAddHeaderEntry(this, "ImgHdr_LearningTime", -1, vtDouble,
                       double(FConfigParameter->GetFloatValue("LearningTime", 1.0f)));
  }
  const TWaitWindowCloser closer;
  // If the programmed scan can be used again, calculation and learning are skipped, and the result
  // only tells whether the start position could be set.
  if (FPIScanner.IsProgrammed && (MeasMode == 2 || MeasMode == 3) && ReuseProgramming()) return GoToStart();
  bool result = false;
  const TScanParameter& p = *FScanParameter;
  if (MeasMode == 1) {
    result = GotoPos(p.StartPoint);
    // Seconds to milliseconds: the default of 2 gives 2000 ms for the axes to settle.
    const int32_t wait = RoundToInt32(FConfigParameter->GetFloatValue("AdditionalWaitingTime", 0) * 1000.0);
    if (wait > 0) {
      DebugOut(ssDebug, "Additional Wait time for point measurements " + std::to_string(wait) + " ms");
      GCSSleep(wait);
    }
  } else if (MeasMode == 3) {
    FPIScanner.IsStopped = false;
    // Cleared before the work begins, so an exception on the way leaves no half-finished scan
    // marked as ready.
    FPIScanner.IsProgrammed = false;
    result = CalculateImgScan();
    if (result) result = DoLearnScan(LearningCycles());
    FScanParameter->TimePerFrame = FEstimatedScanTime;
    if (p.SlowPixels > 0) FScanParameter->TimePerLine = FEstimatedScanTime / static_cast<float>(p.SlowPixels);
  }
  // DoScanStart refuses to run without this flag. The parameters stored next are kept even after a
  // failure; the move methods read ScanMode from them.
  FPIScanner.IsProgrammed = result;
  FPIScanner.LearnedParams =
      TLearnedParams{MeasMode,     p.IsBidirectional, TimePerPixel, x0, y0, z0,      p.FastPixels,
                     p.SlowPixels, PixelResolution,   x1,           y1, z1, ScanMode};
  return result;
}

bool TPIScanner::DoGetMarkerConfig(TMarkerConfig& Config) {
  Config.LineStart = GCS_GetStartTrigger(Handle());
  Config.LineStartEdge = 1;
  Config.LineStop = GCS_GetStopTrigger(Handle());
  Config.LineStopEdge = 0;
  // The frame marker always uses input 3 on the falling edge; the line inputs come from the
  // controller wrapper.
  Config.FrameChange = 3;
  Config.FrameChangeEdge = 0;
  return true;
}

void TPIScanner::StopScanThread() {
  if (!FScanThread) return;
  // The request must come before the wait, or the wait would last until all frames are done.
  FScanThread->Terminate();
  FScanThread->WaitFor();
  FScanThread.reset();
}

bool TPIScanner::DoScanStart() {
  if (TWaitWindow* w = WaitWindow()) w->Close();
  if (!IsConnected()) {
    Log(ssError, " Error StartScan: not connected");
    FLastError = "Scanner not connected.";
    return false;
  }
  if (!FPIScanner.IsProgrammed) {
    Log(ssError, " Error StartScan: not programmed");
    FLastError = "Error start scan: not programmed.";
    return false;
  }
  // A finished thread object is left over from the last scan and is removed; a running one blocks
  // the start.
  if (FScanThread) {
    if (!FScanThread->Terminated()) {
      FLastError = "Error start scan: scan running";
      Log(ssError, " " + FLastError);
      return false;
    }
    StopScanThread();
  }
  if (MeasMode == 1) {
    const bool moved = GotoPos(FScanParameter->StartPoint);
    // A point needs no scan thread. The laser call is made only if the move succeeded.
    return moved && GCS_LaserBlanking(Handle(), true);
  }
  GoToStart();
  FScanThread = std::make_unique<TPIScanThread>(*this);
  const int32_t frames = FScanParameter->NumberOfFrames;
  // Zero or fewer frames means scanning until stopped: the largest 32-bit count stands for no
  // limit.
  FScanThread->NumFrames = frames > 0 ? frames : 2147483647;
  // X and Y are 1 + 2 = 3, X and Z 1 + 4 = 5, Y and Z 2 + 4 = 6. The thread reads this field, so
  // it is set before Start.
  FScanThread->StartAxes = 3;
  if (FPIScanner.WithzAxis && ScanMode == 1) FScanThread->StartAxes = 5;
  if (FPIScanner.WithzAxis && ScanMode == 2) FScanThread->StartAxes = 6;
  FScanThread->Start();
  bool result = false;
  if (!FScanThread->Event.WaitFor(std::chrono::milliseconds(10000))) {
    SetError("Error start Thread, Timeout", true);
  } else {
    // Valid only after the event, which the thread sets once it knows whether the first frame
    // started.
    result = FScanThread->Started;
    if (!result) SetError("Error start scan", true);
  }
  // Ends and removes the thread after a refusal or a timeout, so that GetIsScanning does not go on
  // reporting a scan.
  if (!result) StopScanThread();
  return result;
}

bool TPIScanner::DoScanStop() {
  if (TWaitWindow* w = WaitWindow()) w->Close();
  // A point measurement has no thread, so switching the laser is its whole stop. For an image the
  // next call ends the thread, and it does nothing if there is none.
  if (MeasMode == 1) GCS_LaserBlanking(Handle(), false);
  StopScanThread();
  return true;
}

}  // namespace vsk
