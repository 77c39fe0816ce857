#pragma once
// Run-time binding of the TCSPC hardware library "ZVLib64.so": loaded from the program's own
// folder once per process, its version text must be exactly "4.0" and all 47 bound entry points
// must be present, else the binding is unusable and the program goes on without it. One wrapper
// per entry point, with the program's own text types; the Zentavosk driver is their only user.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vsk {

// The library's file, beside the executable.
inline constexpr const char* kZVLibFileName = "ZVLib64.so";

enum T_ZV_Mode : int32_t { ZV_MODE_HIST = 0, ZV_MODE_Reserved1 = 1, ZV_MODE_T2 = 2, ZV_MODE_T3 = 3 };
enum T_ZV_Edges : int32_t { ZV_EDGE_FALLING = 0, ZV_EDGE_RISING = 1 };

// Codes of the binding itself, answered by ZV_GetErrorString without the library.
inline constexpr int32_t ZV_ERROR_LIB_NOT_FOUND = -99;
inline constexpr int32_t ZV_ERROR_VERSION_CONFLICT = -98;
inline constexpr int32_t ZV_ERROR_FUNCTION_MISSING = -97;
inline constexpr int32_t ZV_ERROR_DLL_HANDLE_LOST = -96;
inline constexpr int32_t ZV_ERROR_UNSUPPORTED_MODEL = -95;
// Codes of the library that the driver tests for.
inline constexpr int32_t ZV_ERROR_DEVICE_OPEN_FAIL = -1;
inline constexpr int32_t ZV_ERROR_INVALID_ARGUMENT = -17;

// The library beside the executable; never looked up through the search path.
std::filesystem::path ZVLibDefaultPath();
// Binds the library beside the executable, once per process (later calls do nothing).
void LoadZVLib();
// Binds the library at an absolute path instead, replacing what was bound (tests, tools).
void LoadZVLibFrom(const std::filesystem::path& path);
// Unloads the library and marks the binding unusable.
void FreeZVLib();
// True while the library is loaded, reports "4.0" and offers every bound entry point.
bool ZVLibImportOK();
// Why the binding is unusable ("" when it is usable): for diagnosis only.
std::string ZVLibLoadProblem();
// Stops and closes the device indices 0 to 7 when the binding is usable.
void ZV_CloseAllDevices();

// The wrappers return the library's code: 0 success, negative failure. A wrapper whose entry
// point is not bound answers ZV_ERROR_FUNCTION_MISSING.
int32_t ZV_GetLibraryVersion(std::string& Version);
int32_t ZV_GetErrorString(std::string& Text, int32_t ErrCode);
int32_t ZV_OpenDevice(int32_t DevIdx, std::string& Serial);
int32_t ZV_CloseDevice(int32_t DevIdx);
// Initialises the unit and then sets its sync divider to 1.
int32_t ZV_Initialize(int32_t DevIdx, T_ZV_Mode Mode, int32_t RefSource);
int32_t ZV_GetHardwareInfo(int32_t DevIdx, std::string& Model, std::string& PartNo, std::string& Version);
int32_t ZV_GetSerialNumber(int32_t DevIdx, std::string& Serial);
int32_t ZV_GetFeatures(int32_t DevIdx, int32_t& Features);
int32_t ZV_GetBaseResolution(int32_t DevIdx, double& Resolution, int32_t& BinSteps);
int32_t ZV_GetDebugInfo(int32_t DevIdx, std::string& Text);
int32_t ZV_GetNumOfInputChannels(int32_t DevIdx, int32_t& NumChannels);
int32_t ZV_GetNumOfModules(int32_t DevIdx, int32_t& NumModules);
int32_t ZV_GetModuleInfo(int32_t DevIdx, int32_t ModIdx, int32_t& ModelCode, int32_t& VersionCode);
int32_t ZV_SetSyncDiv(int32_t DevIdx, int32_t Divider);
int32_t ZV_SetSyncEdgeTrg(int32_t DevIdx, int32_t Level, T_ZV_Edges Edge);
int32_t ZV_SetSyncChannelOffset(int32_t DevIdx, int32_t Offset);
int32_t ZV_SetSyncDeadTime(int32_t DevIdx, bool On, int32_t DeadTime);
int32_t ZV_SetSyncChannelEnable(int32_t DevIdx, bool Enable);
int32_t ZV_SetInputEdgeTrg(int32_t DevIdx, int32_t Channel, int32_t Level, T_ZV_Edges Edge);
int32_t ZV_SetInputChannelOffset(int32_t DevIdx, int32_t Channel, int32_t Offset);
int32_t ZV_SetInputChannelEnable(int32_t DevIdx, int32_t Channel, bool Enable);
int32_t ZV_SetInputDeadTime(int32_t DevIdx, int32_t Channel, bool On, int32_t DeadTime);
int32_t ZV_SetStopOverflow(int32_t DevIdx, bool StopOnOverflow, uint32_t StopCount);
int32_t ZV_SetBinning(int32_t DevIdx, int32_t Binning);
int32_t ZV_SetOffset(int32_t DevIdx, int32_t Offset);
int32_t ZV_SetHistoLen(int32_t DevIdx, int32_t LenCode, int32_t& ActualLen);
int32_t ZV_SetTriggerOutput(int32_t DevIdx, int32_t Period);
int32_t ZV_ClearHistMem(int32_t DevIdx);
int32_t ZV_StartMeas(int32_t DevIdx, int32_t AcquisitionTime);
int32_t ZV_StopMeas(int32_t DevIdx);
int32_t ZV_CTCStatus(int32_t DevIdx, int32_t& Status);
int32_t ZV_GetHistogram(int32_t DevIdx, uint32_t* Buffer, int32_t Channel);
int32_t ZV_GetResolution(int32_t DevIdx, double& Resolution);
int32_t ZV_GetSyncPeriod(int32_t DevIdx, double& Period);
int32_t ZV_GetSyncRate(int32_t DevIdx, int32_t& SyncRate);
int32_t ZV_GetCountRate(int32_t DevIdx, int32_t Channel, int32_t& Rate);
// Rates holds one integer per input channel.
int32_t ZV_GetAllCountRates(int32_t DevIdx, int32_t* SyncRate, int32_t* Rates);
int32_t ZV_GetFlags(int32_t DevIdx, int32_t& Flags);
int32_t ZV_GetElapsedMeasTime(int32_t DevIdx, double& Elapsed);
int32_t ZV_GetWarnings(int32_t DevIdx, int32_t& Warnings);
int32_t ZV_SetOflCompression(int32_t DevIdx, int32_t HoldTime);
int32_t ZV_SetMarkerHoldoffTime(int32_t DevIdx, int32_t HoldoffTime);
int32_t ZV_SetMarkerEdges(int32_t DevIdx, T_ZV_Edges Edge1, T_ZV_Edges Edge2, T_ZV_Edges Edge3,
                          T_ZV_Edges Edge4);
int32_t ZV_SetMarkerEnable(int32_t DevIdx, bool Enable1, bool Enable2, bool Enable3, bool Enable4);
// Buffer must hold 1048576 records.
int32_t ZV_ReadFiFo(int32_t DevIdx, uint32_t* Buffer, int32_t& NumRecords);

}  // namespace vsk
