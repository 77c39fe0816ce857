#pragma once
// The program's one log: a file written by the device-control library. This module decides the
// level, opens the file in the data folder and offers the level-checked logging calls; without
// the library every call returns silently.
//
// The level and the source handles are written only by LogStartup and read without a lock.

#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

// The severities of the log hooks that modules below the log's own set-up offer (the safety bus,
// plots, regions of interest): the program's log set-up connects each hook to the main log.
enum TGUILogSeverity : uint8_t { glsError, glsWarn, glsInfo, glsDebug };

// Sets the log up in `dataFolder`: file "Logs/Log_yyyymmdd_hhnnss.dvlog", the level from the
// switches "log=error", "log=warn", "log=info", "log=debug" ("-" or "/", any case; the last of
// this order wins), the sources "GUI" and "LV", and one test line per admitted level. Does
// nothing when the device-control library is not loaded.
void LogStartup(const std::string& dataFolder);
void LogStartup(const std::string& dataFolder, std::span<const std::string> args);
// Forgets the log file name, the source handles and the level (the library closes the file
// when it is finished).
void LogShutdown();

// The level the switches give, starting from info.
TLogSeverity SeverityFromSwitches(std::span<const std::string> args);
// "<dataFolder>Logs/Log_yyyymmdd_hhnnss.dvlog" for the local time `when`.
std::string LogFileNameFor(const std::string& dataFolder, const std::tm& when);

TLogSeverity CurrentSeverityLevel();
bool IsErrorLevel();
bool IsWarnLevel();
bool IsInfoLevel();
bool IsDebugLevel();

// The current log file, empty before LogStartup has opened one.
const std::string& LogFileName();
// The source of the program's own lines ("GUI") and of the live views ("LV"); 0 until registered.
uint64_t GUILogSource();
uint64_t LVLogSource();

void LogError(uint64_t source, std::string_view text);
void LogWarn(uint64_t source, std::string_view text);
void LogInfo(uint64_t source, std::string_view text);
void LogDebug(uint64_t source, std::string_view text);

// Logs a caught exception at error level in four lines: the context with the exception's class,
// message, declaring module and scope and the program version; the handle counts; the memory
// usage; the stack trace. Source 0 means the GUI source.
void ExceptionToLog(std::string_view context, const std::exception& e, uint64_t source = 0);

// "Memory: Working: <n> MB Peak: <n> MB" for this process; empty when the counters cannot be read.
std::string GetMemoryUsage();
// The same from the text of /proc/<pid>/status.
std::string MemoryUsageFromStatus(std::string_view status);

// The program's version as four numbers joined by dots.
std::string ProgramFileVersion();

// Opens the log file, or its folder, with the desktop's program for it.
void OpenLog();
void OpenLogFolder();

}  // namespace vsk
