#include "foundation/Logging.h"
#include "foundation/FileManager.h"

#include "platform/TypeName.h"

#include <dlfcn.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "foundation/DVDCImport.h"
#include "foundation/HelpFeed.h"
#include "platform/CommandLine.h"
#include "platform/FileRead.h"

#ifndef VSK_PROGRAM_VERSION
#define VSK_PROGRAM_VERSION "0.0.0"
#endif

namespace vsk {
namespace {

TLogSeverity GLevel = lsInfo;
std::string GLogFileName;
uint64_t GGUISource = 0;
uint64_t GLVSource = 0;

// The library's answer to a line once a write into the log file failed (a full disk).
constexpr int32_t kLogFileCut = -15;
constexpr int32_t kLogCutMessageId = 2993;
// The session's log file as the start named it; kept past the end for a cut told late.
std::string GCutFileName;
std::atomic<bool> GCutTold{false};

// The library said why on standard error; the main window says it too, once and until the end.
void TellLogCut() {
  if (GCutTold.exchange(true)) return;
  HelpPassTransientMessage(hmtWarning, kLogCutMessageId,
                           "The log file " + GCutFileName +
                               " could not be written any more (is the disk full?): the rest of this session is not logged.",
                           1e30f, "MAIN");
  HelpSendHasWarnings(true, "MAIN");
}

void Write(uint64_t source, TLogSeverity severity, std::string_view text) {
  if (severity <= GLevel && DVDC_LogMessage(source, severity, text) == kLogFileCut) TellLogCut();
}

// The namespace part of a qualified class name: everything before the last "::" outside
// template arguments.
std::string ScopeOf(const std::string& qualified) {
  int depth = 0;
  size_t last = std::string::npos;
  for (size_t i = 0; i + 1 < qualified.size(); ++i) {
    const char c = qualified[i];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && c == ':' && qualified[i + 1] == ':') last = i++;
  }
  return last == std::string::npos ? std::string() : qualified.substr(0, last);
}

// The file name of the program or shared library that holds the class's type information.
std::string DeclaringModule(const std::type_info& type) {
  Dl_info info{};
  if (dladdr(&type, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0')
    return std::filesystem::path(info.dli_fname).filename().string();
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
}

const char* LevelName(TLogSeverity level) {
  switch (level) {
    case lsError:
      return "error";
    case lsWarning:
      return "warn";
    case lsDebug:
      return "debug";
    default:
      return "info";
  }
}

void StartDetached(const std::string& argument) {
  if (argument.empty()) return;
  QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(argument)});
}

}  // namespace

TLogSeverity SeverityFromSwitches(std::span<const std::string> args) {
  TLogSeverity level = lsInfo;
  if (FindCmdLineSwitch(args, "log=error")) level = lsError;
  if (FindCmdLineSwitch(args, "log=warn")) level = lsWarning;
  if (FindCmdLineSwitch(args, "log=info")) level = lsInfo;
  if (FindCmdLineSwitch(args, "log=debug")) level = lsDebug;
  return level;
}

std::string LogFileNameFor(const std::string& dataFolder, const std::tm& when) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string folder = dataFolder;
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder + "Logs/Log_" + stamp + ".dvlog";
}

void LogStartup(const std::string& dataFolder) {
  const std::vector<std::string> args = CommandLineArguments();
  LogStartup(dataFolder, args);
}

void LogStartup(const std::string& dataFolder, std::span<const std::string> args) {
  if (!DVDCLoaded()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  GLogFileName = LogFileNameFor(dataFolder, local);
  GCutFileName = GLogFileName;
  GCutTold = false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(GLogFileName).parent_path(), ec);

  GLevel = SeverityFromSwitches(args);
  // Options 2: write the file, nothing to the debugger. A file that cannot be created leaves the
  // library without one; the program carries on.
  DVDC_ConfigureLog(GLevel, 2, GLogFileName);
  DVDC_RegisterLogSource("GUI", "GUI", GGUISource);
  DVDC_RegisterLogSource("LV", "LiveView", GLVSource);

  // One line tells which level is in force. It goes out at the mildest severity the level
  // admits, so that a log of a sound start holds no error or warning (nor does a viewer's error
  // filter show one) unless only errors or warnings are logged at all.
  Write(GGUISource, std::min(GLevel, lsInfo), std::string("Log level: ") + LevelName(GLevel));
}

void LogShutdown() {
  // The library's source handles end with it.
  GLogFileName.clear();
  GGUISource = 0;
  GLVSource = 0;
  GLevel = lsInfo;
}

TLogSeverity CurrentSeverityLevel() {
  return GLevel;
}
bool IsErrorLevel() {
  return GLevel >= lsError;
}
bool IsWarnLevel() {
  return GLevel >= lsWarning;
}
bool IsInfoLevel() {
  return GLevel >= lsInfo;
}
bool IsDebugLevel() {
  return GLevel >= lsDebug;
}

const std::string& LogFileName() {
  return GLogFileName;
}
uint64_t GUILogSource() {
  return GGUISource;
}
uint64_t LVLogSource() {
  return GLVSource;
}

void LogError(uint64_t source, std::string_view text) {
  Write(source, lsError, text);
}
void LogWarn(uint64_t source, std::string_view text) {
  Write(source, lsWarning, text);
}
void LogInfo(uint64_t source, std::string_view text) {
  Write(source, lsInfo, text);
}
void LogDebug(uint64_t source, std::string_view text) {
  Write(source, lsDebug, text);
}

void ExceptionToLog(std::string_view context, const std::exception& e, uint64_t source) {
  if (source == 0) source = GGUISource;
  if (!IsErrorLevel()) return;
  const std::string className = ExceptionClassName(e);
  std::string text(context);
  text += " Exception " + className + ": " + e.what() + " in " + DeclaringModule(typeid(e)) + " scope " +
          ScopeOf(className) + " Version: " + ProgramFileVersion();
  // Linux has no GDI or USER objects; the line keeps its place in the entry.
  text += "\r\nHandles: GDI 0 Peak 0; USER 0 Peak 0";
  text += "\r\n" + GetMemoryUsage();
  // The standard exceptions record no stack trace.
  text += "\r\n";
  LogError(source, text);
}

std::string MemoryUsageFromStatus(std::string_view status) {
  auto kilobytes = [&](std::string_view key) -> long long {
    const size_t at = status.find(key);
    if (at == std::string_view::npos) return -1;
    return std::strtoll(std::string(status.substr(at + key.size(), 32)).c_str(), nullptr, 10);
  };
  const long long working = kilobytes("VmRSS:");
  const long long peak = kilobytes("VmHWM:");
  if (working < 0 || peak < 0) return {};
  // Kilobytes to megabytes (2^20 bytes), rounded down.
  return "Memory: Working: " + std::to_string(working / 1024) + " MB Peak: " + std::to_string(peak / 1024) +
         " MB";
}

std::string GetMemoryUsage() {
  std::string status;
  ReadFileBytes("/proc/self/status", status);
  return MemoryUsageFromStatus(status);
}

std::string ProgramFileVersion() {
  std::string version = VSK_PROGRAM_VERSION;
  for (int dots = static_cast<int>(std::count(version.begin(), version.end(), '.')); dots < 3; ++dots)
    version += ".0";
  return version;
}

void OpenLog() {
  StartDetached(GLogFileName);
}

void OpenLogFolder() {
  if (!GLogFileName.empty()) ShowFolderInFileManager(std::filesystem::path(GLogFileName).parent_path().string());
}

}  // namespace vsk
