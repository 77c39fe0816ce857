// The galvo scan-box driver: construction, connection, the debug settings file and the log, the
// box's control and error lines, its identity text, the clock chip's output frequency and the
// calibration from positions to voltages.

#include "devices/RAVOZ.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

#include "devices/DebugIni.h"
#include "devices/GalvoText.h"
#include "devices/NISPIWrite.h"
#include "devices/RAVOZCurve.h"
#include "platform/Text.h"

namespace vsk::ni {

namespace {

// In seconds, the unit DAQmx uses for its time-outs; it bounds each read and write of the digital
// lines.
constexpr double kLineTimeout = 10.0;

// The control lines in the order of one written sample: measurement running, TTL input, master,
// divide by four, clock chip reset.
const char* const kControlLines[5] = {"port0/line10", "port0/line24", "port0/line26", "port0/line25",
                                      "port0/line16"};

// The error lines in the order of one read sample, with the level of a healthy box.
struct TErrorLine {
  // One row ties a line to the level it has when nothing is wrong, the text for the user and the
  // bit it adds to the result of CheckHWErrorStatus. Each text ends in a comma and a space,
  // because texts are appended one after another.
  const char* Line;
  uint8_t OkLevel;
  const char* Text;
  int32_t Code;
};
// The row order fixes both the channel order of the read and the index ranges in
// CheckHWErrorStatus: rows 0 to 2 are the axis errors, rows 3 to 5 the clock errors. Codes are
// distinct bits and do not rise with the index, as the last two rows show.
const TErrorLine kErrorLines[6] = {
    {"port0/line7", 1, "X Error, ", 1},     {"port0/line8", 1, "Y1 Error, ", 2},
    {"port0/line9", 0, "Y2 Error, ", 4},    {"port0/line23", 0, "PLL Error, ", 8},
    {"port0/line22", 1, "Sync Lost, ", 32}, {"port0/line21", 1, "Lock Lost, ", 16},
};

// Builds the comma-separated channel list DAQmx expects. Samples are laid out in the order of this
// list, so the order of the array handed in decides which byte belongs to which line.
std::string LineList(const std::string& device, const char* const* lines, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += ", ";
    list += FullName(device, lines[i]);
  }
  return list;
}

// Pads with zeros to eight digits, so 0x1A2B becomes 00001A2B.
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

void Wait(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// ---- module functions -----------------------------------------------------------------------------

std::string FormatVoltageOut(double X) {
  char text[64];
  // Rounds to three decimals: 1.23456 becomes "1.235 V".
  std::snprintf(text, sizeof text, "%.3f", X);
  return std::string(text) + " V";
}

// Finds out by trying: it creates a file in the directory and deletes it again. An empty path is
// refused first, since the probe would otherwise land in the current directory.
bool IsDirectoryWriteable(const std::string& Path) {
  if (Path.empty()) return false;
  // mkstemp replaces the six X characters in place, so the string must be modifiable and
  // afterwards holds the real name that unlink needs.
  std::string name = (std::filesystem::path(Path) / "$XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  // A directory where the probe can be created but not removed counts as not writeable.
  return ::unlink(name.c_str()) == 0;
}

std::string FindGalvoDebugIni() {
  return FindDebugIni(kGalvoDebugIniName);
}

// ---- TScanCalibration -----------------------------------------------------------------------------

TScanCalibration::TScanCalibration() {
  Recalc();
}

// Null and self-assignment leave the object as it is. The derived ranges are copied along with the
// inputs, so no Recalc follows.
void TScanCalibration::Assign(const TScanCalibration* Src) {
  if (Src == nullptr || Src == this) return;
  *this = *Src;
}

void TScanCalibration::Recalc() {
  // For X and Y the range ends where the curve's turnaround reaches MaxVoltage: the curve overshoots
  // the scan width by 0.19061619 on either side.
  if (Calib.X != 0) ScanRange.X = (MaxVoltage.X - 0.19061619) / 1.38123238 / Calib.X * 1e6;
  // Solves the curve's peak voltage for the width. With MaxVoltage.Y = 10 and Calib.Y = 1000, (10
  // - 0.19061619) / 1.38123238 is about 7.102 V and the range about 7102. The divisor is 1 + 2 *
  // 0.19061619, the width plus both overshoots. A zero Calib.Y would divide by zero, so the range
  // then keeps its former value.
  if (Calib.Y != 0) ScanRange.Y = (MaxVoltage.Y - 0.19061619) / 1.38123238 / Calib.Y * 1e6;
  // Z has no overshoot term: 10 V at a Calib.Z of 1000 gives a range of 10000.
  if (Calib.Z != 0) ScanRange.Z = MaxVoltage.Z / Calib.Z * 1e6;
  // LimitedSize is a voltage, turned into a width by the X calibration: 2.0 V at a Calib.X of 1000
  // gives 2000.
  if (Calib.X != 0) HighSpeedRange = LimitedSize / Calib.X * 1e6;
  // Has to run before the next line, which uses the raised value. With Calib.X = 1000 the floor of
  // 0.03 V makes the minimal width 30.
  if (MinimalDeltaVoltage < 0.03) MinimalDeltaVoltage = 0.03;
  if (Calib.X != 0) MinimalScanWidth = MinimalDeltaVoltage / Calib.X * 1e6;
}

// ---- construction ---------------------------------------------------------------------------------

TDVLSMScanner::TDVLSMScanner()
    : FScanCalibration(std::make_shared<TScanCalibration>()), FScanPrg(std::make_unique<TScanPrg>()) {
  // A plain pointer back to the driver, which owns the program object and resets it in the
  // destructor, so the pointer does not outlive its target.
  FScanPrg->BackLink = this;
  TScanCalibration& c = *FScanCalibration;
  c.LimitedSize = 2.0;
  // PosToVoltage multiplies the offsets by these factors, so 1 applies each offset unchanged.
  c.XFactor = c.YFactor = c.ZFactor = 1;
  // Recalc, called next, raises this to its floor of 0.03.
  c.MinimalDeltaVoltage = 0.0;
  RecalcScanRange();
  // The lambda captures this, so the destructor has to withdraw it before the object goes.
  RegisterRAVOZCurveLogOutput([this](const std::string& line) { LogOut(line); });
}

TDVLSMScanner::~TDVLSMScanner() {
  // Comes first, while the tasks, the program object and the log still exist.
  StopEndThread();
  RegisterRAVOZCurveLogOutput(nullptr);
  if (GetConnected()) Disconnect();
  // Runs even after Disconnect has cleared the tasks, because a driver that is not connected skips
  // that branch.
  ClearAllTasks();
  // Detaches the done handler before the storage that holds the tasks is destroyed.
  FScanPrg->Tasks.SetOnTaskDone(nullptr);
  // The storage waits here for a done event that is being delivered; no driver lock is held.
  FScanPrg.reset();
  FScanPrgBackup.reset();
  CloseLogFile();
}

void TDVLSMScanner::SetError(const std::string& Text) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  FLastError = Text;
}

std::string TDVLSMScanner::LastError() const {
  // The text is copied under the lock, so the caller's string is not touched by a later error.
  std::lock_guard<std::recursive_mutex> lock(Crit);
  return FLastError;
}

bool TDVLSMScanner::MeasRunSignal() const {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  return FMeasRun;
}

bool TDVLSMScanner::GetConnected() const {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // The keeper task doubles as the connected state. ConnectSteps creates it first, so a half-built
  // connection already counts as connected and Disconnect clears what exists. Crit is recursive,
  // which lets methods holding it call this one.
  return FKeeperTask != nullptr;
}

// ---- connection -----------------------------------------------------------------------------------

bool TDVLSMScanner::Connect(const std::string& ADevName, bool AWithZAxis) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  if (GetConnected()) {
    // Asking again for the same device succeeds without touching the tasks, and AWithZAxis is then
    // ignored.
    if (ADevName == FDeviceName) {
      LogOut("Already connected to " + ADevName);
      return true;
    }
    // The working connection stays: a second box cannot be driven at the same time anyway.
    SetError("Can't connect to \"" + ADevName + "\" because already connected to \"" + FDeviceName +
             "\" disconnect first.");
    LogOut(FLastError);
    return false;
  }
  WithZAxis = AWithZAxis;
  if (ConnectSteps(ADevName)) return true;
  // A failed step may leave some of the tasks created, and they are released here. FLastError is
  // not cleared, so the reason for the failure stays readable.
  Disconnect();
  return false;
}

// Runs the steps in a fixed order: settings and log, keeper task, control lines, error lines,
// clock chip. It returns false at the first failing step without cleaning up, which is left to
// Connect.
bool TDVLSMScanner::ConnectSteps(const std::string& ADevName) {
  // Drops the settings of an earlier connection, so a debug file that has since been removed has
  // no further effect.
  ResetIniSettings();
  const std::string ini = FindGalvoDebugIni();
  FUseIniFile = !ini.empty();
  if (FUseIniFile) {
    IniFileRead(ini);
    LogOut(std::string("Found ") + kGalvoDebugIniName + " - writing extended logs.");
  }
  FDeviceName = ADevName;
  if (FDeviceName.empty()) {
    SetError("No device found.");
    return false;
  }
  LogOut("Connect to " + FDeviceName);
  FPLLAvail = false;

  LogOut("Create Keeper Task");
  // Must precede the first DAQmx call; with no library, OutErrorMsg names the missing file instead
  // of asking for driver details.
  if (!NILibLoaded()) {
    OutErrorMsg("Error Get Device names: ");
    return false;
  }
  if (DAQmxCreateTask("Calvarenti64 Block Task", &FKeeperTask) < 0 || FKeeperTask == nullptr) {
    FKeeperTask = nullptr;
    OutErrorMsg("Error Get Device names: ");
    return false;
  }
  if (DAQmxCreateDOChan(FKeeperTask, Full("port1/line0").c_str(), "KeeperChannelCLV64",
                        DAQmx_Val_ChanPerLine) < 0) {
    OutErrorMsg("Error Create Keeper Channel: ");
    return false;
  }
  // Reserving the line without starting the task makes it a lock between programs: a second one
  // gets DAQmxErrorDigitalLinesReserved here, before it has touched the control lines.
  if (const int32_t status = DAQmxTaskControl(FKeeperTask, DAQmx_Val_Task_Reserve); status < 0) {
    if (status == DAQmxErrorDigitalLinesReserved)
      SetError("Already in use. (Started twice?)");
    else
      OutErrorMsg("Error Reserving Keeper channel, already reserved? ");
    return false;
  }

  LogOut("Create Signal Task");
  if (!MakeLineTask("MeasSignal Task", FMeasSignalTask, true, LineList(FDeviceName, kControlLines, 5),
                    {"Error Creating MeasSignal Task: ", "Error Creating MeasSignal DO Channel: ",
                     "Error Starting MeasSignal DO Task: "}))
    return false;
  // Brings the five control lines to defined levels with the measurement signal off. It needs the
  // task made just above, as does the reset pulse that follows.
  SetMeasRunSignal(false);
  LogOut("Reset PLL");
  PLLReset();

  LogOut("Create Error Task");
  const char* errorLines[6];
  for (int i = 0; i < 6; ++i) errorLines[i] = kErrorLines[i].Line;
  // The lines are passed in table order, so the byte at index i of a read belongs to row i of
  // kErrorLines.
  if (!MakeLineTask("ErrorSignal Task", FErrorSignalTask, false, LineList(FDeviceName, errorLines, 6),
                    {"Error Creating ErrorSignal Task: ", "Error Creating ErrorSignal DI Channel: ",
                     "Error Starting ErrorSignal DI Task: "}))
    return false;

  // From here the connection stands, whatever the clock chip answers.
  LogOut("Initialize PLL");
  Wait(25);
  // Names the device for the SPI transfer before the first status query to the clock chip.
  SetSPIDeviceName(FDeviceName);
  uint8_t status = PLLGetStatus();
  // Only 0x0F counts as ready. On 0xF3, the busy answer, the chip is asked once more after 100 ms;
  // any other value leaves it unavailable at once.
  FPLLAvail = status == 0x0F;
  if (status == 0xF3) {
    Wait(100);
    status = PLLGetStatus();
    if (status == 0xF3) LogOut("PLL seems to be busy for a long time");
    FPLLAvail = status == 0x0F;
  }
  if (FPLLAvail) {
    // A chip that answered but could not be written is marked unavailable again, so GetSupportText
    // does not query it.
    FPLLAvail = PLLWriteall();
    Wait(25);
    if (!FPLLAvail) LogOut("PLL Startup init failed");
  }
  LogOut(std::string("PLL ") + (FPLLAvail ? "available." : "not available."));
  if (!FPLLAvail && !SPIErrorText().empty()) LogOut("SPI ComError - " + SPIErrorText());
  return true;
}

bool TDVLSMScanner::MakeLineTask(const char* Name, TaskHandle& Task, bool Output, const std::string& Lines,
                                 const TLineTaskTexts& Errors) {
  // On failure the handle is set to null, so Disconnect has nothing to clear. When a later step
  // fails the handle stays set, and Disconnect releases the task.
  if (DAQmxCreateTask(Name, &Task) < 0 || Task == nullptr) {
    Task = nullptr;
    OutErrorMsg(Errors.Create);
    return false;
  }
  // One channel per line makes each line a byte of its own in the sample arrays, in the order of
  // Lines.
  const int32_t status = Output ? DAQmxCreateDOChan(Task, Lines.c_str(), "", DAQmx_Val_ChanPerLine)
                                : DAQmxCreateDIChan(Task, Lines.c_str(), "", DAQmx_Val_ChanPerLine);
  if (status < 0) {
    OutErrorMsg(Errors.Channel);
    return false;
  }
  if (DAQmxStartTask(Task) < 0) {
    OutErrorMsg(Errors.Start);
    return false;
  }
  return true;
}

void TDVLSMScanner::Disconnect() {
  CloseLogFile();
  {
    std::lock_guard<std::recursive_mutex> lock(Crit);
    if (GetConnected() && NILibLoaded()) {
      // Null handles are skipped, so this also serves a connection that failed halfway. Results
      // are ignored, because the handles are dropped in any case.
      for (TaskHandle task : {FKeeperTask, FMeasSignalTask, FErrorSignalTask}) {
        if (task == nullptr) continue;
        DAQmxStopTask(task);
        DAQmxClearTask(task);
      }
    }
    // Nulling the keeper handle is what makes GetConnected false; a second Disconnect then finds
    // no task to clear.
    FKeeperTask = FMeasSignalTask = FErrorSignalTask = nullptr;
    FMeasRun = false;
  }
  // Called after the block has given back its own hold on Crit, which is taken again just to clear
  // the name.
  ClearAllTasks();
  std::lock_guard<std::recursive_mutex> lock(Crit);
  FDeviceName.clear();
}

// ---- debug settings and log -----------------------------------------------------------------------

void TDVLSMScanner::ResetIniSettings() {
  CloseLogFile();
  FUseIniFile = false;
  FWriteLearnFile = FWriteStackFile = false;
  FLogFilePath.clear();
  FLearnFilePath.clear();
  FStackFilePath.clear();
}

void TDVLSMScanner::IniFileRead(const std::string& IniPath) {
  TIniSection files(IniPath, "Files");
  bool writeLog = files.ReadBool("WriteLogFile", false);
  FLogFilePath = files.ReadString("LogFilePath");
  FWriteLearnFile = files.ReadBool("WriteLearnFile", false);
  FLearnFilePath = files.ReadString("LearnFilePath");
  FWriteStackFile = files.ReadBool("WriteStackFile", false);
  FStackFilePath = files.ReadString("StackFilePath");
  // A switch stays on only if its directory can be written. The test on the left short-circuits,
  // so no probe file is made for output that was not asked for.
  writeLog = writeLog && IsDirectoryWriteable(FLogFilePath);
  FWriteLearnFile = FWriteLearnFile && IsDirectoryWriteable(FLearnFilePath);
  FWriteStackFile = FWriteStackFile && IsDirectoryWriteable(FStackFilePath);
  TScanPrg::DebugOut(std::string("Use inifile: WriteLog: ") + (writeLog ? "TRUE" : "FALSE") +
                     " Path: " + FLogFilePath);
  if (!writeLog) return;
  const std::string name =
      (std::filesystem::path(FLogFilePath) / ("Log_" + DumpTimeStamp() + ".txt")).string();
  std::lock_guard<std::mutex> lock(FLogLock);
  // Binary mode keeps the line ends exactly as LogOut writes them.
  FLogFile.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  // If the file cannot be opened, logging stays off and the name empty, and connecting goes on.
  FWriteLogFile = FLogFile.is_open();
  FLogFileName = FWriteLogFile ? name : std::string();
}

void TDVLSMScanner::CloseLogFile() {
  std::lock_guard<std::mutex> lock(FLogLock);
  // Closing twice does no harm: with no open file just the flag and the name are reset.
  if (FLogFile.is_open()) {
    FLogFile.flush();
    FLogFile.close();
  }
  FWriteLogFile = false;
  FLogFileName.clear();
}

void TDVLSMScanner::LogOut(const std::string& Msg) {
  // The callback runs before FLogLock is taken, so it does not hold up other threads writing to
  // the file, and a slow one delays its caller alone.
  if (OnErrorMessage) OnErrorMessage(Msg);
  std::lock_guard<std::mutex> lock(FLogLock);
  // Each line is flushed, so the log is complete up to the last message if the program ends
  // abruptly.
  if (FLogFile.is_open()) FLogFile << "Tovasel/Galvant: " << Msg << "\r\n" << std::flush;
}

void TDVLSMScanner::OutErrorMsg(const std::string& Msg) {
  // Call this right after the failing DAQmx call: the extended text describes the driver's latest
  // error, and another call in between could replace it.
  const std::string text = NILibLoaded()
                               ? Msg + NIExtendedErrorInfo()
                               : Msg + " National Instruments driver not found (" + NILibFileName() + ")";
  SetError(text);
  LogOut(text);
}

// ---- control and error lines ----------------------------------------------------------------------

void TDVLSMScanner::SetMeasRunSignal(bool Value) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // Without a task there is no output to drive, so the signal reads as off. This is the normal
  // case before Connect.
  if (FMeasSignalTask == nullptr) {
    FMeasRun = false;
    return;
  }
  // The state is set first because WriteControlLines builds all five levels from the fields. A
  // failed write takes it back, so MeasRunSignal does not report a run that was never signalled.
  FMeasRun = Value;
  if (!WriteControlLines()) {
    FMeasRun = false;
    OutErrorMsg("Error set output bits: ");
  }
}

bool TDVLSMScanner::WriteControlLines() {
  // The order has to match kControlLines. TTL and master are active low, and divide by four goes
  // out only when the box is not master. A slave with a non-TTL input, dividing, idle and not in
  // reset, gives 0, 1, 1, 1, 0.
  const uint8_t levels[5] = {
      static_cast<uint8_t>(FMeasRun ? 1 : 0),  static_cast<uint8_t>(FExtIsTTL ? 0 : 1),
      static_cast<uint8_t>(FIsMaster ? 0 : 1), static_cast<uint8_t>(!FIsMaster && FExtDividebyFour ? 1 : 0),
      static_cast<uint8_t>(FPLLReset ? 1 : 0),
  };
  int32_t written = 0;
  // Writes one sample per line, all lines in one call, so no line is changed on its own.
  return DAQmxWriteDigitalLines(FMeasSignalTask, 1, 1, kLineTimeout, DAQmx_Val_GroupByChannel, levels,
                                &written, nullptr) >= 0;
}

void TDVLSMScanner::SetIsMaster(bool Value) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  FIsMaster = Value;
  // Passing the current value rewrites all lines without altering the measurement signal. While
  // disconnected the choice is just stored, and Connect writes it out.
  SetMeasRunSignal(FMeasRun);
}

void TDVLSMScanner::SetExtIsTTL(bool Value) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  FExtIsTTL = Value;
  SetMeasRunSignal(FMeasRun);
}

void TDVLSMScanner::SetExtDividebyFour(bool Value) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // Has no effect on the line while the box is master, but is remembered and applied once
  // SetIsMaster(false) rewrites the lines.
  FExtDividebyFour = Value;
  SetMeasRunSignal(FMeasRun);
}

void TDVLSMScanner::PLLReset() {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // Gives a pulse: one write with the reset line high, one with it low. The time between the two
  // writes is its length.
  FPLLReset = true;
  SetMeasRunSignal(FMeasRun);
  FPLLReset = false;
  SetMeasRunSignal(FMeasRun);
}

int32_t TDVLSMScanner::CheckHWErrorStatus() {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  const TCalibrationPin pin(*this);
  // The result is 0 without a connection or fault, -1 after the device has vanished and been
  // disconnected, 64 when the read failed otherwise, and else the OR of the codes in kErrorLines.
  if (FErrorSignalTask == nullptr) return 0;
  uint8_t levels[6];
  // 255 matches neither healthy level, so a line the driver did not fill in counts as a fault.
  std::fill(std::begin(levels), std::end(levels), uint8_t{255});
  int32_t read = 0, bytesPerSample = 0;
  const int32_t status = DAQmxReadDigitalLines(FErrorSignalTask, 1, kLineTimeout, DAQmx_Val_GroupByChannel,
                                               levels, sizeof levels, &read, &bytesPerSample, nullptr);
  if (status < 0) {
    OutErrorMsg("Error read error bits: ");
    // An unplugged device cannot recover under this connection, so the tasks are released here.
    // Other read errors keep the connection and just mark the measurement as off.
    if (status == DAQmxErrorDeviceNotPresent) {
      Disconnect();
      return -1;
    }
    FMeasRun = false;
    return 64;
  }
  // A successful read replaces any earlier error text, even when no fault is found.
  FLastError.clear();
  int32_t result = 0;
  auto test = [&](int first, int last) {
    for (int i = first; i <= last; ++i) {
      if (levels[i] == kErrorLines[i].OkLevel) continue;
      FLastError += kErrorLines[i].Text;
      // Every fault that is present is reported, not only the last one found.
      result |= kErrorLines[i].Code;
    }
  };
  // The axis rows are tested only for a Tovasel, a flag GetSupportText sets from bit 0 of the
  // type. An X and a Y2 fault give 1 | 4 = 5 and "X Error, Y2 Error".
  if (FTovasel) test(0, 2);
  // The clock rows matter only to a master with external synchronisation; in other modes their
  // levels are ignored.
  if (Cal().ExternalSync && FIsMaster) test(3, 5);
  // Cuts the trailing comma and space; the size test keeps an empty text from underflowing.
  if (FLastError.size() > 2) FLastError.resize(FLastError.size() - 2);
  return result;
}

// ---- identity and clock ---------------------------------------------------------------------------

std::string TDVLSMScanner::GetSupportText() {
  if (!NILibLoaded()) return "  NI-DAQ Libraries not found.";
  std::lock_guard<std::recursive_mutex> lock(Crit);
  uint32_t major = 0, minor = 0, update = 0;
  DAQmxGetSysNIDAQMajorVersion(&major);
  DAQmxGetSysNIDAQMinorVersion(&minor);
  DAQmxGetSysNIDAQUpdateVersion(&update);
  std::string text = "NI-DAQ - " + std::to_string(major) + "." + std::to_string(minor) + "." +
                     std::to_string(update) + "\r\n";
  if (!GetConnected()) return text + "  no Tovasel/Galvant connected.";
  std::string device = "  " + FDeviceName;
  uint32_t productNum = 0, serialNum = 0;
  // A failed query leaves zero, which prints as 00000000 and does not stop the report.
  if (DAQmxGetDevProductNum(FDeviceName.c_str(), &productNum) < 0) productNum = 0;
  if (DAQmxGetDevSerialNum(FDeviceName.c_str(), &serialNum) < 0) serialNum = 0;
  char productType[1024] = {};
  if (DAQmxGetDevProductType(FDeviceName.c_str(), productType, sizeof productType) >= 0) {
    device = std::string(productType) + ", " + Hex8(productNum) + ", " + Hex8(serialNum);
    if (FPLLAvail) {
      // Has to come before CheckHWErrorStatus below, which reads FTovasel to decide whether the
      // axis lines count.
      FTovasel = (GetGalvantType() & 1) != 0;
      const THWVersion version = GetHWVersion();
      char hw[32];
      std::snprintf(hw, sizeof hw, "%d.%1.1d", version.Major, version.Minor);
      text += std::string("  ") + (FTovasel ? "Tovasel" : "Galvant") + " HW: " + hw +
              " Serial: " + std::to_string(GetSerialNumber());
      device += "\r\n  " + GetPLLName();
    } else {
      device += "\r\n  PLL not available";
    }
  }
  text += "\r\n  " + device;
  if (CheckHWErrorStatus() != 0) text += "\r\n  Error flags: " + FLastError;
  return text;
}

bool TDVLSMScanner::SetPLLFrequency(int32_t& Frequency) {
  // The clock is not changed during a measurement; Frequency is then returned untouched.
  if (IsRunning()) {
    LogOut("Cannot change frequency, when measurement is running.");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(Crit);
  constexpr int32_t kBase = 320000000;
  // The lower bound rules out a division by zero, the upper one keeps the divider at 8 or more.
  Frequency = std::clamp(Frequency, 1, 40000000);
  // Rounds up to an even divider. 35000000 gives an integer quotient of 9, half of it rounded up
  // is 5, and the divider is 10.
  int32_t divider = 2 * static_cast<int32_t>(std::ceil((kBase / Frequency) / 2.0));
  const bool result = PLLSetDivider01(divider);
  // Hands back the frequency the divider really gives: with 10 it is 32000000, not the 35000000
  // asked for.
  Frequency = kBase / divider;
  // The second output never runs above 20 MHz.
  int32_t second = divider;
  while (kBase / static_cast<double>(second) > 20000000.0) second += 2;
  // Starting from divider 10, the loop steps by 2 through 12 and 14 to 16, where the second output
  // is exactly 20 MHz and the condition ends.
  PLLSetDivider00(second);
  return result;
}

// ---- calibration ----------------------------------------------------------------------------------

namespace {

// The calibration pinned on this thread, and the driver it belongs to.
thread_local const TDVLSMScanner* tPinnedDriver = nullptr;
// Valid while the pin that set it holds its shared pointer; this variable itself keeps nothing
// alive.
thread_local const TScanCalibration* tPinnedCalibration = nullptr;

}  // namespace

TDVLSMScanner::TCalibrationPin::TCalibrationPin(const TDVLSMScanner& ADriver)
    : FOuterDriver(tPinnedDriver), FOuterCalibration(tPinnedCalibration) {
  // A nested pin on the same driver changes nothing, so an outer calculation and the methods it
  // calls see one calibration even if a new one is set meanwhile.
  if (tPinnedDriver == &ADriver) return;
  FKept = ADriver.Calibration();
  tPinnedDriver = &ADriver;
  tPinnedCalibration = FKept.get();
}

TDVLSMScanner::TCalibrationPin::~TCalibrationPin() {
  // Restores what was pinned before, which may belong to another driver. Pins must therefore end
  // in reverse order on the thread that made them, as local variables do.
  tPinnedDriver = FOuterDriver;
  tPinnedCalibration = FOuterCalibration;
}

std::shared_ptr<const TScanCalibration> TDVLSMScanner::Calibration() const {
  std::lock_guard lock(FCalibrationLock);
  return FScanCalibration;
}

void TDVLSMScanner::SetScanCalibration(const TScanCalibration& ANew) {
  // Works on a private copy and recalculates it before publishing, so readers see either the old
  // or the finished new calibration.
  auto next = std::make_shared<TScanCalibration>(ANew);
  next->Recalc();
  // Declared before the lock because locals are destroyed in reverse order: the lock goes first,
  // then the old calibration.
  std::shared_ptr<TScanCalibration> old;
  std::lock_guard lock(FCalibrationLock);
  // The old one is freed after the lock, by the last pin that keeps it.
  old = std::exchange(FScanCalibration, std::move(next));
}

const TScanCalibration& TDVLSMScanner::Cal() const {
  // Take a TCalibrationPin before calling this, as the methods here do. Without one the reference
  // is to the current calibration, which SetScanCalibration may replace.
  return tPinnedDriver == this ? *tPinnedCalibration : *FScanCalibration;
}

T3DPoint TDVLSMScanner::PosToVoltage(const T3DPoint& P) const {
  const TCalibrationPin pin(*this);
  const TScanCalibration& c = Cal();
  // The inverse of the ranges in Recalc. With Calib.X = 1000, an offset of 0.1 and factor 1,
  // position 500 gives 0.5 + 0.1 = 0.6 V.
  return T3DPoint{P.X * 1e-6 * c.Calib.X + c.Offset.X * c.XFactor,
                  P.Y * 1e-6 * c.Calib.Y + c.Offset.Y * c.YFactor,
                  P.Z * 1e-6 * c.Calib.Z + c.Offset.Z * c.ZFactor};
}

bool TDVLSMScanner::CheckVoltage(const T3DPoint& Point, std::string& Msg) const {
  Msg.clear();
  const TCalibrationPin pin(*this);
  // The limit is symmetric around zero, and a voltage exactly on it passes. The check ends at the
  // first axis outside, so Msg names one axis.
  const T3DPoint& limit = Cal().AbsMaxVoltage;
  const struct {
    const char* Axis;
    double Value, Limit;
  } axes[3] = {{"X", Point.X, limit.X}, {"Y", Point.Y, limit.Y}, {"Z", Point.Z, limit.Z}};
  for (const auto& a : axes) {
    if (a.Value > a.Limit) {
      Msg = std::string(a.Axis) + " Voltage exceeds maximum for this Axis (" + FormatVoltageOut(a.Value) +
            " > " + FormatVoltageOut(a.Limit) + ")";
      return false;
    }
    if (a.Value < -a.Limit) {
      Msg = std::string(a.Axis) + " Voltage exceeds minimum for this Axis (" + FormatVoltageOut(a.Value) +
            " < " + FormatVoltageOut(-a.Limit) + ")";
      return false;
    }
  }
  return true;
}

void TDVLSMScanner::RecalcScanRange() {
  // Recalculates in place instead of publishing a copy as SetScanCalibration does; the constructor
  // uses it before another thread can know the driver.
  FScanCalibration->Recalc();
}

}  // namespace vsk::ni
