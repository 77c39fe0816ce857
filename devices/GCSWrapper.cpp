#include "devices/GCSWrapper.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <optional>
#include <thread>

#include "devices/DeviceText.h"
#include "devices/GalvoText.h"
#include "devices/PIGCS2DLL.h"
#include "devices/ScannerInterface.h"
#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileRead.h"
#include "platform/Rounding.h"
#include "platform/Text.h"

namespace vsk {

namespace {

constexpr int32_t kTextBuffer = 4096;
constexpr const char* kLogPrefix = "    GCS: ";
constexpr const char* kPasswordKey = "CommandLevelPassword";
constexpr double kMechanicsScale = 100.0;

// The module's state; every member is guarded by the lock.
struct TModule {
  std::recursive_mutex Lock;
  std::vector<TCtlIDs> CtlTable;
  std::ofstream LogFile;
  std::atomic<bool> LogEnabled{false};
  std::optional<std::string> Password;  // none: not read yet
  TGCSMessageOutput MessageOutput;
  TGCSClock Clock;
};

TModule& Module() {
  static TModule module;
  return module;
}

int64_t TickMs() {
  if (const auto& tick = Module().Clock.TickMs) return tick();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int32_t ms) {
  if (const auto& sleep = Module().Clock.Sleep) return sleep(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void LogContent(const std::string& content) {
  if (GCSLogEnabled()) GCSLogLine(kLogPrefix + content);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// A text answer of the library: a zero-filled buffer one byte longer than the library is told.
class TAnswer {
 public:
  TAnswer() : FBuffer(kTextBuffer + 1, '\0') {}
  char* Data() { return FBuffer.data(); }
  void Clear() { std::fill(FBuffer.begin(), FBuffer.end(), '\0'); }
  std::string Text() const { return Cp1252ArrayToUtf8(FBuffer.data(), FBuffer.size()); }

 private:
  std::vector<char> FBuffer;
};

bool IsPassword(const std::string& text) {
  return text.size() == 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The password for PI_CCL; the installation's file is read at the first use.
std::string Password() {
  TModule& m = Module();
  if (!m.Password) {
    std::string problem;
    if (!GCSLoadCommandLevelPassword(GCSPasswordFile(), &problem))
      ScanLogOut(ssWarn, "GCSWrapper: " + problem + "; the controllers will refuse parameter writes.");
  }
  return *m.Password;
}

bool RaiseCommandLevel(int32_t id) {
  const std::string password = Utf8ToCp1252(Password());
  return PI_CCL(id, 1, password.c_str()) != 0;
}

bool LowerCommandLevel(int32_t id) {
  return PI_CCL(id, 0, "") != 0;
}

// The common frame of the per-connection calls: the lock for the whole call, and the entry of a
// valid connection number.
class TFrame {
 public:
  explicit TFrame(int32_t handle) : FLock(Module().Lock) {
    const std::vector<TCtlIDs>& table = Module().CtlTable;
    FValid = handle >= 0 && static_cast<size_t>(handle) < table.size();
    if (FValid) FEntry = table[static_cast<size_t>(handle)];
  }
  bool Valid() const { return FValid; }
  // The library may be called on this connection.
  bool E72x() const { return FValid && FEntry.Typ == ctE72x && FEntry.ID >= 0 && PIDLLLoaded(); }
  int32_t ID() const { return FEntry.ID; }
  TCtlType Typ() const { return FEntry.Typ; }
  // The axis text of a bit set for this entry ("" for an invalid number).
  std::string Axes(int32_t bits) const {
    return FValid ? FormAxisDescriptor(FEntry.Typ, bits) : std::string();
  }

 private:
  std::lock_guard<std::recursive_mutex> FLock;
  bool FValid = false;
  TCtlIDs FEntry;
};

struct TIds {
  int32_t Ids[3] = {0, 0, 0};
  int32_t Count = 0;
  explicit TIds(int32_t bits) { FormIntAxisDescriptor(bits, Ids, Count); }
};

std::string PositionsText(const double* pos, int32_t count) {
  std::string text = "[";
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += ni::FixedText(pos[i], 4);
  }
  return text + "]";
}

}  // namespace

// ---- module state ---------------------------------------------------------------------------------

std::recursive_mutex& GCSLock() {
  return Module().Lock;
}

std::vector<TCtlIDs> GCSConnectionTable() {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  return Module().CtlTable;
}

void GCSShutdown() {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  Module().CtlTable.clear();
}

bool GCSLogEnabled() {
  return Module().LogEnabled.load();
}

void SetGCSLogEnabled(bool Enabled) {
  Module().LogEnabled = Enabled;
}

bool GCSOpenLogFile(const std::filesystem::path& Path) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  TModule& m = Module();
  if (m.LogFile.is_open()) m.LogFile.close();
  m.LogFile.clear();
  m.LogFile.open(Path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!m.LogFile.is_open()) m.LogEnabled = false;
  return m.LogFile.is_open();
}

void GCSCloseLogFile() {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  TModule& m = Module();
  if (m.LogFile.is_open()) m.LogFile.close();
  m.LogFile.clear();
}

void GCSLogLine(const std::string& Line) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  TModule& m = Module();
  if (!m.LogEnabled) return;
  try {
    m.LogFile << Line << "\r\n" << std::flush;
    if (!m.LogFile.good()) m.LogEnabled = false;
  } catch (...) {
    m.LogEnabled = false;
  }
}

std::filesystem::path GCSPasswordFile() {
  const std::filesystem::path folder = ProgramFolder();
  return folder.empty() ? std::filesystem::path() : folder / kGCSPasswordFileName;
}

bool GCSLoadCommandLevelPassword(const std::filesystem::path& Path, std::string* Problem) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  TModule& m = Module();
  m.Password = std::string();
  auto refuse = [&](const std::string& why) {
    if (Problem != nullptr) *Problem = why;
    return false;
  };
  std::istringstream in = RegularFileStream(Path);
  if (Path.empty() || !in) return refuse("no command-level password: cannot read " + Path.string());
  std::string found;
  bool seen = false;
  for (std::string raw; std::getline(in, raw);) {
    std::string_view line = raw;
    if (const size_t c = line.find_first_of("#;"); c != std::string_view::npos) line = line.substr(0, c);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || !EqualsIgnoreCase(Trimmed(line.substr(0, eq)), kPasswordKey))
      continue;
    found = std::string(Trimmed(line.substr(eq + 1)));
    seen = true;
  }
  if (!seen)
    return refuse(std::string("no command-level password: ") + kPasswordKey + " missing in " + Path.string());
  if (!IsPassword(found))
    return refuse(std::string("no command-level password: ") + kPasswordKey + " in " + Path.string() +
                  " is not eight uppercase letters");
  m.Password = found;
  return true;
}

void GCSSetCommandLevelPassword(const std::string& Password) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  Module().Password = Password;
}

void GCSResetCommandLevelPassword() {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  Module().Password.reset();
}

void SetGCSMessageOutput(TGCSMessageOutput Output) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  Module().MessageOutput = std::move(Output);
}

void SetGCSClock(TGCSClock Clock) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  Module().Clock = std::move(Clock);
}

int64_t GCSTickMs() {
  return TickMs();
}

void GCSSleep(int32_t Ms) {
  SleepMs(Ms);
}

// ---- axis helpers ---------------------------------------------------------------------------------

std::string FormAxisDescriptor(TCtlType Typ, int32_t Axes) {
  if (Typ != ctE72x) return {};
  std::string text;
  for (int bit = 0; bit < 3; ++bit) {
    if ((Axes & (1 << bit)) == 0) continue;
    if (!text.empty()) text += ' ';
    text += static_cast<char>('1' + bit);
  }
  return text;
}

void FormIntAxisDescriptor(int32_t Axes, int32_t (&Ids)[3], int32_t& Count) {
  Count = 0;
  Ids[0] = Ids[1] = Ids[2] = 0;
  for (int bit = 0; bit < 3; ++bit)
    if ((Axes & (1 << bit)) != 0) Ids[Count++] = bit + 1;
}

// ---- connection and identity ----------------------------------------------------------------------

int32_t GCS_EnumerateUSB(std::string& List, const std::string& Filter) {
  if (!PIDLLLoaded()) return kGCSLibraryNotLoaded;
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  TAnswer buffer;
  const std::string filter = Utf8ToCp1252(Filter);
  const int32_t count = PI_EnumerateUSB(buffer.Data(), kTextBuffer, filter.c_str());
  List = buffer.Text();
  std::string line = "GCS_EnumerateUSB(" + Quoted(Filter) + "): " + std::to_string(count);
  if (count >= 1) line += " = " + Quoted(List);
  LogContent(line);
  return count;
}

int32_t GCS_Connect(const std::string& Description, int32_t& Handle) {
  Handle = -1;
  // Nothing can be opened without a description: no entry is made.
  if (Description.empty()) return kGCSConnectFailed;
  if (!PIDLLLoaded()) return kGCSLibraryNotLoaded;
  std::string message;
  {
    std::lock_guard<std::recursive_mutex> lock(GCSLock());
    LogContent("E7XX_ConnectUSB(" + Quoted(Description) + ")");
    const std::string description = Utf8ToCp1252(Description);
    const int32_t id = PI_ConnectUSB(description.c_str());
    if (id == -1) {
      LogContent("Connect gives error -1");
      return kGCSConnectFailed;
    }
    uint32_t parameter = PI_PARAM_FIRMWARE_VERSION;
    double firmware = 0;
    if (PI_qSEP(id, "1", &parameter, &firmware, nullptr, 0) != 0 && RoundToInt32(firmware) == 0x40007) {
      PI_CloseConnection(id);
      message =
          "PI E-725 Controller found.\r\nBroken Firmware 4.07 detected. Not useable for for this "
          "software.\r\nPlease contact support.";
    } else {
      std::vector<TCtlIDs>& table = Module().CtlTable;
      auto free = std::find_if(table.begin(), table.end(), [](const TCtlIDs& e) { return e.ID == -1; });
      if (free == table.end()) free = table.insert(table.end(), TCtlIDs{});
      *free = TCtlIDs{id, ctE72x};
      Handle = static_cast<int32_t>(free - table.begin());
      return 0;
    }
  }
  // The user hears of the refused controller without the lock held, and never from a window of
  // this thread: the windows' layer shows the message on its own thread.
  ScanLogOut(ssError, "GCSWrapper: " + message);
  TGCSMessageOutput output;
  {
    std::lock_guard<std::recursive_mutex> lock(GCSLock());
    output = Module().MessageOutput;
  }
  if (output) output(message);
  return kGCSBrokenFirmware;
}

void GCS_Disconnect(int32_t Handle) {
  const TFrame f(Handle);
  if (!f.Valid()) return;
  LogContent("E7XX_CloseConnection(" + std::to_string(f.ID()) + ")");
  if (f.E72x()) PI_CloseConnection(f.ID());
  Module().CtlTable[static_cast<size_t>(Handle)].ID = -1;
}

bool GCS_qIDN(int32_t Handle, std::string& Ident) {
  Ident.clear();
  const TFrame f(Handle);
  if (!f.E72x()) return false;
  TAnswer buffer;
  if (PI_qIDN(f.ID(), buffer.Data(), kTextBuffer) == 0) return false;
  Ident = buffer.Text();
  return true;
}

namespace {

// The initialisation sequence of an E-72x controller, under the lock.
bool InitE72x(int32_t id, TScannerRec& Rec) {
  const int32_t axisCount = Rec.WithzAxis ? 3 : 2;
  const std::string axes = Rec.WithzAxis ? "1 2 3" : "1 2";

  TAnswer buffer;
  PI_qIDN(id, buffer.Data(), kTextBuffer);
  std::string name = buffer.Text();
  if (name.find("E-727") != std::string::npos) LogContent("E-727 found.");
  buffer.Clear();
  PI_qCST(id, axes.c_str(), buffer.Data(), kTextBuffer);
  name += buffer.Text();
  std::string crlf;
  for (char c : name) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Rec.ControllerName = crlf;
  LogContent(Rec.ControllerName);
  LogContent("Initalize Controller E-72x");
  LogContent(Rec.ControllerName);

  int32_t zeroed[3] = {0, 0, 0};
  if (PI_qATZ(id, axes.c_str(), zeroed) == 0) {
    LogContent("ATZ enable gives Error");
    return false;
  }
  if (std::all_of(zeroed, zeroed + axisCount, [](int32_t z) { return z == 1; })) {
    LogContent("Already AutoZeroed, skip ATZ");
  } else {
    LogContent("Starting AutoZero ATZ");
    const double low[3] = {0.0, 0.0, 0.0};
    const PIBOOL useDefault[3] = {1, 1, 1};
    if (PI_ATZ(id, axes.c_str(), low, useDefault) == 0) {
      LogContent("qATZ enable gives Error");
      return false;
    }
    const int64_t start = TickMs();
    for (;;) {
      PIBOOL moving[3] = {0, 0, 0};
      PI_IsMoving(id, axes.c_str(), moving);
      if (std::none_of(moving, moving + axisCount, [](PIBOOL m) { return m != 0; })) break;
      SleepMs(100);
      if (TickMs() - start > 60000) {
        LogContent("AutoZero needed too long");
        return false;
      }
    }
  }

  const PIBOOL servoOn[3] = {1, 1, 1};
  if (PI_SVO(id, axes.c_str(), servoOn) == 0) {
    LogContent("SVO enable gives Error");
    return false;
  }
  if (PI_qTMN(id, axes.c_str(), Rec.MinRange) == 0) {
    LogContent("qTMN enable gives Error");
    return false;
  }
  if (PI_qTMX(id, axes.c_str(), Rec.MaxRange) == 0) {
    LogContent("qTMX enable gives Error");
    return false;
  }
  if (!RaiseCommandLevel(id)) return false;

  // The analogue inputs 4 and 5 that may drive axis 3 are scaled to the z travel.
  const double zmin = Rec.MinRange[2];
  const double span = Rec.MaxRange[2] - Rec.MinRange[2];
  struct TCorrection {
    const char* Channel;
    uint32_t Parameter;
    double Value;
    const char* Error;
  };
  const TCorrection corrections[4] = {
      {"4", PI_PARAM_INPUT_OFFSET, zmin, "error SPA set Mech Correction 1 for channel 4"},
      {"4", PI_PARAM_INPUT_GAIN, span / kMechanicsScale, "error SPA set Mech Correction 2 for channel 4"},
      {"5", PI_PARAM_INPUT_OFFSET, zmin + (span / 200) * kMechanicsScale,
       "error SPA set Mech Correction 1 for channel 5"},
      {"5", PI_PARAM_INPUT_GAIN, span / 200, "error SPA set Mech Correction 2 for channel 5"},
  };
  for (const TCorrection& c : corrections) {
    const uint32_t parameter = c.Parameter;
    const double value = c.Value;
    if (PI_SPA(id, c.Channel, &parameter, &value, "") == 0) LogContent(c.Error);
  }
  LowerCommandLevel(id);
  Rec.IsProgrammed = false;
  return true;
}

}  // namespace

bool GCS_InitController(int32_t Handle, TScannerRec& Rec) {
  const TFrame f(Handle);
  if (!f.E72x()) return false;
  return InitE72x(f.ID(), Rec);
}

// ---- errors ---------------------------------------------------------------------------------------

int32_t GCS_GetError(int32_t Handle) {
  const TFrame f(Handle);
  if (!f.E72x()) return -1;
  return PI_GetError(f.ID());
}

bool GCS_TranslateError(int32_t Handle, int32_t Code, char* Buffer, int32_t BufferSize) {
  const TFrame f(Handle);
  if (!f.E72x() || Buffer == nullptr || BufferSize < 1) return false;
  return PI_TranslateError(Code, Buffer, BufferSize) != 0;
}

std::string GCS_DecodeError(int32_t Handle, int32_t Code) {
  std::lock_guard<std::recursive_mutex> lock(GCSLock());
  TAnswer buffer;
  if (GCS_TranslateError(Handle, Code, buffer.Data(), kTextBuffer)) return buffer.Text();
  return "Unknown Error " + std::to_string(Code);
}

// ---- values fixed by the controller kind ----------------------------------------------------------

namespace {
bool IsE72xEntry(int32_t Handle) {
  const TFrame f(Handle);
  return f.Valid() && f.Typ() == ctE72x;
}
}  // namespace

int32_t GCS_GetMinimalWaveSize(int32_t Handle) {
  return IsE72xEntry(Handle) ? 400 : 1;
}

int32_t GCS_GetTriggerOffset(int32_t Handle) {
  return IsE72xEntry(Handle) ? -1 : 0;
}

int32_t GCS_GetStartTrigger(int32_t, bool) {
  return 1;
}

int32_t GCS_GetStopTrigger(int32_t, bool) {
  return 2;
}

// ---- per-connection calls -------------------------------------------------------------------------

bool GCS_qPOS(int32_t Handle, int32_t Axes, double* Pos) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty() || Pos == nullptr || !f.E72x()) return false;
  return PI_qPOS(f.ID(), axes.c_str(), Pos) != 0;
}

bool GCS_MOV(int32_t Handle, int32_t Axes, const double* Pos) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty() || Pos == nullptr) return false;
  LogContent("GCS_MOV(" + std::to_string(Handle) + ", " + Quoted(axes) + ", " +
             PositionsText(Pos, TIds(Axes).Count) + ")");
  if (!f.E72x()) return false;
  return PI_MOV(f.ID(), axes.c_str(), Pos) != 0;
}

bool GCS_qOVF(int32_t Handle, int32_t Axes, int32_t* Ovf) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty() || Ovf == nullptr) return false;
  LogContent("GCS_qOVF(" + std::to_string(Handle) + ", \"" + axes + ")");
  if (!f.E72x()) return false;
  return PI_qOVF(f.ID(), axes.c_str(), Ovf) != 0;
}

bool GCS_IsMoving(int32_t Handle, int32_t Axes) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty() || !f.E72x()) return false;
  PIBOOL onTarget[3] = {0, 0, 0};
  if (PI_qONT(f.ID(), axes.c_str(), onTarget) == 0) return false;
  const int32_t count = TIds(Axes).Count;
  return std::any_of(onTarget, onTarget + count, [](PIBOOL b) { return b == 0; });
}

int32_t GCS_WaitForMoving(int32_t Handle, int32_t Axes) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty() || !f.E72x()) return 0;
  const int32_t count = TIds(Axes).Count;
  const int64_t start = TickMs();
  for (;;) {
    PIBOOL moving[3] = {0, 0, 0};
    if (PI_IsMoving(f.ID(), axes.c_str(), moving) == 0) break;
    const bool any = std::any_of(moving, moving + count, [](PIBOOL b) { return b != 0; });
    if (!any) break;
    if (TickMs() - start > 100) {
      LogContent(std::string("Timeout at least one axis does not stop to move after 0.1s: X") +
                 BoolToStr(moving[0] != 0) + " Y:" + BoolToStr(moving[1] != 0) +
                 " Z:" + BoolToStr(moving[2] != 0));
      break;
    }
  }
  return 0;
}

bool GCS_IsGeneratorRunning(int32_t Handle, int32_t Generators, int32_t& Running) {
  const TFrame f(Handle);
  const TIds ids(Generators);
  if (ids.Count == 0 || !f.E72x()) return false;
  PIBOOL running[3] = {0, 0, 0};
  const bool ok = PI_IsGeneratorRunning(f.ID(), ids.Ids, running, ids.Count) != 0;
  Running = 0;
  if (ok && std::any_of(running, running + ids.Count, [](PIBOOL b) { return b != 0; })) Running = -1;
  return ok;
}

bool GCS_WGO(int32_t Handle, int32_t Generators, const int32_t* Modes) {
  const TFrame f(Handle);
  const TIds ids(Generators);
  if (ids.Count == 0 || Modes == nullptr || !f.E72x()) return false;
  return PI_WGO(f.ID(), ids.Ids, Modes, ids.Count) != 0;
}

bool GCS_PrepareWave(int32_t Handle, int32_t, int32_t, int32_t) {
  const TFrame f(Handle);
  if (!f.E72x()) return false;
  const int32_t tables[3] = {1, 2, 3};
  return PI_WCL(f.ID(), tables, 3) != 0;
}

int32_t GCS_WAV_LIN(int32_t Handle, int32_t Table, int32_t Offset, int32_t Points, int32_t AppendMode,
                    int32_t SpeedUpDown, double Amplitude, double WaveOffset, int32_t SegmentLength) {
  const TFrame f(Handle);
  const TIds ids(Table);
  if (!f.Valid() || ids.Count != 1) return 0;
  LogContent("GCS_WAV_LIN(" + std::to_string(Handle) + ", " + std::to_string(Table) + ", " +
             std::to_string(Offset) + ", " + std::to_string(Points) + ", " + std::to_string(AppendMode) +
             ", " + std::to_string(SpeedUpDown) + ", " + FloatToStrG(Amplitude) + ", " +
             FloatToStrG(WaveOffset) + ", " + std::to_string(SegmentLength) + ")");
  if (!f.E72x()) return 0;
  return PI_WAV_LIN(f.ID(), ids.Ids[0], Offset, Points, AppendMode, SpeedUpDown, Amplitude, WaveOffset,
                    SegmentLength);
}

bool GCS_SetSensMult(int32_t Handle, int32_t FastAxis, int32_t SlowAxis, int32_t Mult) {
  const TFrame f(Handle);
  const std::string fast = f.Axes(FastAxis);
  const std::string slow = f.Axes(SlowAxis);
  if (fast.empty() || slow.empty()) return false;
  LogContent("GCS_SetSensMult(" + std::to_string(Handle) + ", " + Quoted(fast + slow) + ", " +
             std::to_string(Mult) + ")");
  if (!f.E72x()) return false;
  const int32_t generators[1] = {0};
  const int32_t rates[1] = {Mult};
  const int32_t interpolation[1] = {1};
  if (PI_WTR(f.ID(), generators, rates, interpolation, 1) == 0) return false;
  return PI_RTR(f.ID(), Mult) != 0;
}

bool GCS_SetStartPos(int32_t Handle, int32_t Axes, const double (&Pos)[3]) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty()) return false;
  LogContent("GCS_SetStartPos(" + std::to_string(Handle) + ", " + Quoted(axes) + ", " +
             PositionsText(Pos, 3) + ")");
  if (!f.E72x()) return false;
  if (PI_MOV(f.ID(), axes.c_str(), Pos) == 0) return false;
  const TIds ids(Axes);
  if (ids.Count < 2) return true;
  return PI_WOS(f.ID(), ids.Ids, Pos, ids.Count) != 0;
}

int32_t GCS_DRC(int32_t Handle, const std::vector<int32_t>& Tables, int32_t Axes,
                const std::vector<int32_t>& Options, const std::vector<int32_t>& Extra) {
  const TFrame f(Handle);
  const std::string axes = f.Axes(Axes);
  if (axes.empty() || Tables.empty() || Options.empty()) return 0;
  LogContent("GCS_DRC(" + std::to_string(Handle) + ", " + std::to_string(Tables[0]) + ", " + Quoted(axes) +
             ", " + std::to_string(Options[0]) + ", " + std::to_string(Extra.empty() ? 0 : Extra[0]) + ")");
  if (!f.E72x()) return 0;
  return PI_DRC(f.ID(), Tables.data(), axes.c_str(), Options.data());
}

int32_t GCS_qDRR_SYNC(int32_t Handle, int32_t Table, int32_t Count, double* Values) {
  const TFrame f(Handle);
  if (!f.E72x() || Values == nullptr) return 0;
  return PI_qDRR_SYNC(f.ID(), Table, 1, Count, Values);
}

int32_t GCS_qGWD_SYNC(int32_t Handle, int32_t Table, int32_t Count, double* Values) {
  const TFrame f(Handle);
  if (!f.E72x() || Values == nullptr) return 0;
  return PI_qGWD_SYNC(f.ID(), Table, 1, Count, Values);
}

int32_t GCS_TWS(int32_t Handle, const std::vector<int32_t>& Points, const std::vector<int32_t>& Lines,
                int32_t Count) {
  const TFrame f(Handle);
  if (!f.E72x() || Count < 1 || Count > 4 || Points.size() < static_cast<size_t>(Count) ||
      Lines.size() < static_cast<size_t>(Count))
    return 0;
  const int32_t switches[4] = {1, 1, 1, 1};
  return PI_TWS(f.ID(), Lines.data(), Points.data(), switches, Count);
}

bool GCS_SetAnalogInput(int32_t Handle, int32_t Value) {
  const TFrame f(Handle);
  if (!f.Valid()) return false;
  LogContent("GCS_SetAnalogInput(" + std::to_string(Handle) + ", " + std::to_string(Value) + ")");
  if (!f.E72x()) return false;
  RaiseCommandLevel(f.ID());
  const uint32_t parameter = PI_PARAM_CONTROL_INPUT;
  const double value = Value;
  const bool ok = PI_SPA(f.ID(), "3", &parameter, &value, "") != 0;
  LowerCommandLevel(f.ID());
  return ok;
}

int32_t GCS_SetRepeats(int32_t Handle, int32_t Generators, int32_t Count) {
  Count = std::max(Count, 1);
  const TFrame f(Handle);
  const std::string axes = f.Axes(Generators);
  const TIds ids(Generators);
  if (axes.empty() || ids.Count != 2) return 0;
  LogContent("GCS_SetRepeats(" + std::to_string(Handle) + ", " + Quoted(axes) + ", " + std::to_string(Count) +
             ")");
  if (!f.E72x()) return 0;
  const int32_t cycles[2] = {Count, Count};
  const int32_t result = PI_WGC(f.ID(), ids.Ids, cycles, 2);
  RaiseCommandLevel(f.ID());
  const uint32_t parameter = PI_PARAM_GENERATOR_SETTING;
  const double value = 35.0;
  if (PI_SPA(f.ID(), "1", &parameter, &value, "") != 0) PI_SPA(f.ID(), "2", &parameter, &value, "");
  // Back to command level 0 also when a write failed.
  LowerCommandLevel(f.ID());
  return result;
}

bool GCS_InitDDL(int32_t Handle, int32_t FastAxis, int32_t SlowAxis) {
  const TFrame f(Handle);
  if (!f.E72x()) return false;
  const int32_t tables[3] = {1, 2, 3};
  PI_WCL(f.ID(), tables, 3);
  bool result = PI_DTC(f.ID(), tables, 3) != 0;
  if (!result) return false;
  const TIds ids(FastAxis | SlowAxis);
  if (ids.Count != 2) return result;
  result = PI_WSL(f.ID(), ids.Ids, ids.Ids, 2) != 0;
  if (!RaiseCommandLevel(f.ID())) return result;
  const uint32_t parameter = PI_PARAM_DDL_SETTING;
  const double value = 1.0;
  if (PI_SPA(f.ID(), "", &parameter, &value, "") != 0) PI_DPO(f.ID(), "");
  // Back to command level 0 also when the write failed.
  LowerCommandLevel(f.ID());
  return result;
}

double GCS_GetSensorTime(int32_t Handle) {
  const TFrame f(Handle);
  if (!f.E72x()) return -1.0;
  uint32_t parameter = PI_PARAM_SERVO_CYCLE_TIME;
  double value = 0;
  if (PI_qSPA(f.ID(), "1", &parameter, &value, nullptr, 0) == 0) return -1.0;
  return value;
}

bool GCS_TWC(int32_t Handle) {
  const TFrame f(Handle);
  if (!f.E72x()) return false;
  PI_TWC(f.ID());
  const int32_t lines[3] = {1, 2, 3};
  const int32_t parameters[3] = {PI_CTO_TRIGGER_MODE, PI_CTO_TRIGGER_MODE, PI_CTO_TRIGGER_MODE};
  const double modes[3] = {4.0, 4.0, 4.0};
  const bool ok = PI_CTO(f.ID(), lines, parameters, modes, 3) != 0;
  LogContent(std::string("Set Trigger mode CTO: ") + BoolToStr(ok));
  if (!ok && GCSLogEnabled()) {
    const int32_t code = GCS_GetError(Handle);
    TAnswer text;
    GCS_TranslateError(Handle, code, text.Data(), kTextBuffer);
    LogContent("  Error message: " + text.Text());
  }
  return ok;
}

namespace {
bool SetPolarity(int32_t id, int32_t line, double value) {
  const int32_t parameter = PI_CTO_POLARITY;
  return PI_CTO(id, &line, &parameter, &value, 1) != 0;
}
}  // namespace

bool GCS_SendFrameMarker(int32_t Handle) {
  const TFrame f(Handle);
  if (!f.E72x()) return false;
  SetPolarity(f.ID(), 3, 0.0);
  SleepMs(10);
  return SetPolarity(f.ID(), 3, 1.0);
}

bool GCS_LaserBlanking(int32_t Handle, bool LaserOn) {
  const TFrame f(Handle);
  if (!f.Valid()) return false;
  LogContent(std::string("Laser on: ") + BoolToStr(LaserOn) + "\r\nPI_CTO(2,7," + (LaserOn ? "0" : "1") +
             ")");
  if (!f.E72x()) return false;
  return SetPolarity(f.ID(), 2, LaserOn ? 0.0 : 1.0);
}

}  // namespace vsk
