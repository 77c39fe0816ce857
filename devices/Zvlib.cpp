#include "devices/Zvlib.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

namespace {

// The entry points, named like the exports; all take the device index first and return a code.
struct Entries {
  int (*ZV_GetLibraryVersion)(char*) = nullptr;
  int (*ZV_GetErrorString)(char*, int) = nullptr;
  int (*ZV_OpenDevice)(int, char*) = nullptr;
  int (*ZV_CloseDevice)(int) = nullptr;
  int (*ZV_Initialize)(int, int, int) = nullptr;
  int (*ZV_GetHardwareInfo)(int, char*, char*, char*) = nullptr;
  int (*ZV_GetSerialNumber)(int, char*) = nullptr;
  int (*ZV_GetFeatures)(int, int*) = nullptr;
  int (*ZV_GetBaseResolution)(int, double*, int*) = nullptr;
  int (*ZV_GetDebugInfo)(int, char*) = nullptr;
  int (*ZV_GetNumOfInputChannels)(int, int*) = nullptr;
  int (*ZV_GetNumOfModules)(int, int*) = nullptr;
  int (*ZV_GetModuleInfo)(int, int, int*, int*) = nullptr;
  int (*ZV_SetSyncDiv)(int, int) = nullptr;
  int (*ZV_SetSyncEdgeTrg)(int, int, int) = nullptr;
  int (*ZV_SetSyncChannelOffset)(int, int) = nullptr;
  int (*ZV_SetSyncDeadTime)(int, int, int) = nullptr;
  int (*ZV_SetSyncChannelEnable)(int, int) = nullptr;
  int (*ZV_SetInputEdgeTrg)(int, int, int, int) = nullptr;
  int (*ZV_SetInputChannelOffset)(int, int, int) = nullptr;
  int (*ZV_SetInputChannelEnable)(int, int, int) = nullptr;
  int (*ZV_SetInputDeadTime)(int, int, int, int) = nullptr;
  int (*ZV_SetStopOverflow)(int, int, unsigned) = nullptr;
  int (*ZV_SetBinning)(int, int) = nullptr;
  int (*ZV_SetOffset)(int, int) = nullptr;
  int (*ZV_SetHistoLen)(int, int, int*) = nullptr;
  int (*ZV_SetMeasControl)(int, unsigned, unsigned, unsigned) = nullptr;
  int (*ZV_SetTriggerOutput)(int, int) = nullptr;
  int (*ZV_ClearHistMem)(int) = nullptr;
  int (*ZV_StartMeas)(int, int) = nullptr;
  int (*ZV_StopMeas)(int) = nullptr;
  int (*ZV_CTCStatus)(int, int*) = nullptr;
  int (*ZV_GetHistogram)(int, unsigned*, int) = nullptr;
  int (*ZV_GetResolution)(int, double*) = nullptr;
  int (*ZV_GetSyncPeriod)(int, double*) = nullptr;
  int (*ZV_GetSyncRate)(int, int*) = nullptr;
  int (*ZV_GetCountRate)(int, int, int*) = nullptr;
  int (*ZV_GetAllCountRates)(int, int*, int*) = nullptr;
  int (*ZV_GetFlags)(int, int*) = nullptr;
  int (*ZV_GetElapsedMeasTime)(int, double*) = nullptr;
  int (*ZV_GetWarnings)(int, int*) = nullptr;
  int (*ZV_GetWarningsText)(int, char*, int) = nullptr;
  int (*ZV_SetOflCompression)(int, int) = nullptr;
  int (*ZV_SetMarkerHoldoffTime)(int, int) = nullptr;
  int (*ZV_SetMarkerEdges)(int, int, int, int, int) = nullptr;
  int (*ZV_SetMarkerEnable)(int, int, int, int, int) = nullptr;
  int (*ZV_ReadFiFo)(int, unsigned*, int*) = nullptr;
};

#define VSK_ZV_ENTRY(name) Entry(#name, e.name)

// Every name after the version query, in binding order.
std::array<EntryPoint, 46> RestOfTable(Entries& e) {
  return {VSK_ZV_ENTRY(ZV_GetErrorString),
          VSK_ZV_ENTRY(ZV_OpenDevice),
          VSK_ZV_ENTRY(ZV_CloseDevice),
          VSK_ZV_ENTRY(ZV_Initialize),
          VSK_ZV_ENTRY(ZV_GetHardwareInfo),
          VSK_ZV_ENTRY(ZV_GetSerialNumber),
          VSK_ZV_ENTRY(ZV_GetFeatures),
          VSK_ZV_ENTRY(ZV_GetBaseResolution),
          VSK_ZV_ENTRY(ZV_GetDebugInfo),
          VSK_ZV_ENTRY(ZV_GetNumOfInputChannels),
          VSK_ZV_ENTRY(ZV_GetNumOfModules),
          VSK_ZV_ENTRY(ZV_GetModuleInfo),
          VSK_ZV_ENTRY(ZV_SetSyncDiv),
          VSK_ZV_ENTRY(ZV_SetSyncEdgeTrg),
          VSK_ZV_ENTRY(ZV_SetSyncChannelOffset),
          VSK_ZV_ENTRY(ZV_SetSyncDeadTime),
          VSK_ZV_ENTRY(ZV_SetSyncChannelEnable),
          VSK_ZV_ENTRY(ZV_SetInputEdgeTrg),
          VSK_ZV_ENTRY(ZV_SetInputChannelOffset),
          VSK_ZV_ENTRY(ZV_SetInputChannelEnable),
          VSK_ZV_ENTRY(ZV_SetInputDeadTime),
          VSK_ZV_ENTRY(ZV_SetStopOverflow),
          VSK_ZV_ENTRY(ZV_SetBinning),
          VSK_ZV_ENTRY(ZV_SetOffset),
          VSK_ZV_ENTRY(ZV_SetHistoLen),
          VSK_ZV_ENTRY(ZV_SetMeasControl),
          VSK_ZV_ENTRY(ZV_SetTriggerOutput),
          VSK_ZV_ENTRY(ZV_ClearHistMem),
          VSK_ZV_ENTRY(ZV_StartMeas),
          VSK_ZV_ENTRY(ZV_StopMeas),
          VSK_ZV_ENTRY(ZV_CTCStatus),
          VSK_ZV_ENTRY(ZV_GetHistogram),
          VSK_ZV_ENTRY(ZV_GetResolution),
          VSK_ZV_ENTRY(ZV_GetSyncPeriod),
          VSK_ZV_ENTRY(ZV_GetSyncRate),
          VSK_ZV_ENTRY(ZV_GetCountRate),
          VSK_ZV_ENTRY(ZV_GetAllCountRates),
          VSK_ZV_ENTRY(ZV_GetFlags),
          VSK_ZV_ENTRY(ZV_GetElapsedMeasTime),
          VSK_ZV_ENTRY(ZV_GetWarnings),
          VSK_ZV_ENTRY(ZV_GetWarningsText),
          VSK_ZV_ENTRY(ZV_SetOflCompression),
          VSK_ZV_ENTRY(ZV_SetMarkerHoldoffTime),
          VSK_ZV_ENTRY(ZV_SetMarkerEdges),
          VSK_ZV_ENTRY(ZV_SetMarkerEnable),
          VSK_ZV_ENTRY(ZV_ReadFiFo)};
}

#undef VSK_ZV_ENTRY

// The binding's state, one per process. Its globals change only while loading and unloading.
struct Binding {
  std::once_flag Decided;
  std::unique_ptr<DynamicLibrary> Library;
  bool ImportOK = false;
  std::string Problem = "not loaded";
  Entries Fn;

  ~Binding() {
    CloseAll();
    Free();
  }

  void Free() {
    ImportOK = false;
    Fn = Entries{};
    Library.reset();
  }

  void CloseAll() {
    if (!ImportOK) return;
    for (int i = 0; i < 8; ++i) {
      Fn.ZV_StopMeas(i);
      Fn.ZV_CloseDevice(i);
    }
  }

  void Load(const std::filesystem::path& path);
};

Binding& State() {
  static Binding binding;
  return binding;
}

void EnsureDecided() {
  std::call_once(State().Decided, [] { State().Load(ZVLibDefaultPath()); });
}

// A text the library wrote into a zero-filled buffer of `size` bytes, read bounded.
std::string Text(const char* buffer, size_t size) {
  return Cp1252ArrayToUtf8(buffer, size);
}

template <typename Fn, typename... Args>
int32_t Call(Fn* fn, Args... args) {
  return fn != nullptr ? fn(args...) : ZV_ERROR_FUNCTION_MISSING;
}

const Entries& Fn() {
  return State().Fn;
}

int32_t QueryVersion(std::string& Version) {
  Version.clear();
  char buffer[8] = {};
  const int32_t rc = Call(Fn().ZV_GetLibraryVersion, buffer);
  if (rc == 0) Version = Text(buffer, sizeof buffer);
  return rc;
}

void Binding::Load(const std::filesystem::path& path) {
  Free();
  std::string error;
  Library = DynamicLibrary::Open(path, &error);
  if (!Library) {
    Problem = "cannot load " + path.string() + ": " + error;
    return;
  }
  const EntryPoint version[] = {Entry("ZV_GetLibraryVersion", Fn.ZV_GetLibraryVersion)};
  std::string missing;
  if (!BindEntryPoints(*Library, version, &missing)) {
    Problem = "entry point missing: " + missing;
    return;
  }
  std::string text;
  const int32_t rc = QueryVersion(text);
  if (rc != 0 || text != "4.0") {
    Problem =
        rc != 0 ? "version query failed with " + std::to_string(rc) : "version \"" + text + "\" is not 4.0";
    return;
  }
  const auto rest = RestOfTable(Fn);
  if (!BindEntryPoints(*Library, rest, &missing)) {
    Problem = "entry point missing: " + missing;
    return;
  }
  ImportOK = true;
  Problem.clear();
}

}  // namespace

std::filesystem::path ZVLibDefaultPath() {
  return ProgramFolder() / kZVLibFileName;
}

void LoadZVLib() {
  EnsureDecided();
}

void LoadZVLibFrom(const std::filesystem::path& path) {
  std::call_once(State().Decided, [] {});
  State().Load(path);
}

void FreeZVLib() {
  std::call_once(State().Decided, [] {});
  State().Free();
  State().Problem = "not loaded";
}

bool ZVLibImportOK() {
  EnsureDecided();
  return State().ImportOK;
}

std::string ZVLibLoadProblem() {
  EnsureDecided();
  return State().Problem;
}

void ZV_CloseAllDevices() {
  EnsureDecided();
  State().CloseAll();
}

int32_t ZV_GetLibraryVersion(std::string& Version) {
  Version.clear();
  if (!ZVLibImportOK()) return ZV_ERROR_FUNCTION_MISSING;
  return QueryVersion(Version);
}

int32_t ZV_GetErrorString(std::string& Text, int32_t ErrCode) {
  switch (ErrCode) {
    case ZV_ERROR_LIB_NOT_FOUND:
      Text = "ZV_ERROR_LIB_NOT_FOUND";
      return 0;
    case ZV_ERROR_VERSION_CONFLICT:
      Text = "ZV_ERROR_VERSION_CONFLICT";
      return 0;
    case ZV_ERROR_FUNCTION_MISSING:
      Text = "ZV_ERROR_FUNCTION_MISSING";
      return 0;
    case ZV_ERROR_DLL_HANDLE_LOST:
      Text = "ZV_ERROR_DLL_HANDLE_LOST";
      return 0;
    case ZV_ERROR_UNSUPPORTED_MODEL:
      Text = "ZV_ERROR_UNSUPPORTED_MODEL";
      return 0;
    default:
      break;
  }
  if (!ZVLibImportOK()) return ZV_ERROR_FUNCTION_MISSING;
  char buffer[42] = {};
  const int32_t rc = Call(Fn().ZV_GetErrorString, buffer, ErrCode);
  if (rc == 0) Text = vsk::Text(buffer, sizeof buffer);
  return rc;
}

int32_t ZV_OpenDevice(int32_t DevIdx, std::string& Serial) {
  Serial.clear();
  if (!ZVLibImportOK()) return ZV_ERROR_FUNCTION_MISSING;
  char buffer[9] = {};
  const int32_t rc = Call(Fn().ZV_OpenDevice, DevIdx, buffer);
  if (rc == 0) Serial = Text(buffer, sizeof buffer);
  return rc;
}

int32_t ZV_CloseDevice(int32_t DevIdx) {
  if (!ZVLibImportOK()) return ZV_ERROR_FUNCTION_MISSING;
  return Call(Fn().ZV_CloseDevice, DevIdx);
}

int32_t ZV_Initialize(int32_t DevIdx, T_ZV_Mode Mode, int32_t RefSource) {
  const int32_t rc = Call(Fn().ZV_Initialize, DevIdx, static_cast<int>(Mode), RefSource);
  if (rc != 0) return rc;
  return Call(Fn().ZV_SetSyncDiv, DevIdx, 1);
}

int32_t ZV_GetHardwareInfo(int32_t DevIdx, std::string& Model, std::string& PartNo, std::string& Version) {
  char model[24] = {}, part[9] = {}, version[16] = {};
  const int32_t rc = Call(Fn().ZV_GetHardwareInfo, DevIdx, model, part, version);
  if (rc == 0) {
    Model = Text(model, sizeof model);
    PartNo = Text(part, sizeof part);
    Version = Text(version, sizeof version);
  } else {
    Model.clear();
    PartNo.clear();
    Version.clear();
  }
  return rc;
}

int32_t ZV_GetSerialNumber(int32_t DevIdx, std::string& Serial) {
  Serial.clear();
  char buffer[9] = {};
  const int32_t rc = Call(Fn().ZV_GetSerialNumber, DevIdx, buffer);
  if (rc == 0) Serial = Text(buffer, sizeof buffer);
  return rc;
}

int32_t ZV_GetFeatures(int32_t DevIdx, int32_t& Features) {
  return Call(Fn().ZV_GetFeatures, DevIdx, &Features);
}

int32_t ZV_GetBaseResolution(int32_t DevIdx, double& Resolution, int32_t& BinSteps) {
  return Call(Fn().ZV_GetBaseResolution, DevIdx, &Resolution, &BinSteps);
}

int32_t ZV_GetDebugInfo(int32_t DevIdx, std::string& Text) {
  Text.clear();
  std::unique_ptr<char[]> buffer(new char[16384]());
  const int32_t rc = Call(Fn().ZV_GetDebugInfo, DevIdx, buffer.get());
  if (rc == 0) Text = vsk::Text(buffer.get(), 16384);
  return rc;
}

int32_t ZV_GetNumOfInputChannels(int32_t DevIdx, int32_t& NumChannels) {
  return Call(Fn().ZV_GetNumOfInputChannels, DevIdx, &NumChannels);
}

int32_t ZV_GetNumOfModules(int32_t DevIdx, int32_t& NumModules) {
  return Call(Fn().ZV_GetNumOfModules, DevIdx, &NumModules);
}

int32_t ZV_GetModuleInfo(int32_t DevIdx, int32_t ModIdx, int32_t& ModelCode, int32_t& VersionCode) {
  return Call(Fn().ZV_GetModuleInfo, DevIdx, ModIdx, &ModelCode, &VersionCode);
}

int32_t ZV_SetSyncDiv(int32_t DevIdx, int32_t Divider) {
  return Call(Fn().ZV_SetSyncDiv, DevIdx, Divider);
}

int32_t ZV_SetSyncEdgeTrg(int32_t DevIdx, int32_t Level, T_ZV_Edges Edge) {
  return Call(Fn().ZV_SetSyncEdgeTrg, DevIdx, Level, static_cast<int>(Edge));
}

int32_t ZV_SetSyncChannelOffset(int32_t DevIdx, int32_t Offset) {
  return Call(Fn().ZV_SetSyncChannelOffset, DevIdx, Offset);
}

int32_t ZV_SetSyncDeadTime(int32_t DevIdx, bool On, int32_t DeadTime) {
  return Call(Fn().ZV_SetSyncDeadTime, DevIdx, On ? 1 : 0, DeadTime);
}

int32_t ZV_SetSyncChannelEnable(int32_t DevIdx, bool Enable) {
  return Call(Fn().ZV_SetSyncChannelEnable, DevIdx, Enable ? 1 : 0);
}

int32_t ZV_SetInputEdgeTrg(int32_t DevIdx, int32_t Channel, int32_t Level, T_ZV_Edges Edge) {
  return Call(Fn().ZV_SetInputEdgeTrg, DevIdx, Channel, Level, static_cast<int>(Edge));
}

int32_t ZV_SetInputChannelOffset(int32_t DevIdx, int32_t Channel, int32_t Offset) {
  return Call(Fn().ZV_SetInputChannelOffset, DevIdx, Channel, Offset);
}

int32_t ZV_SetInputChannelEnable(int32_t DevIdx, int32_t Channel, bool Enable) {
  return Call(Fn().ZV_SetInputChannelEnable, DevIdx, Channel, Enable ? 1 : 0);
}

int32_t ZV_SetInputDeadTime(int32_t DevIdx, int32_t Channel, bool On, int32_t DeadTime) {
  return Call(Fn().ZV_SetInputDeadTime, DevIdx, Channel, On ? 1 : 0, DeadTime);
}

int32_t ZV_SetStopOverflow(int32_t DevIdx, bool StopOnOverflow, uint32_t StopCount) {
  return Call(Fn().ZV_SetStopOverflow, DevIdx, StopOnOverflow ? 1 : 0, static_cast<unsigned>(StopCount));
}

int32_t ZV_SetBinning(int32_t DevIdx, int32_t Binning) {
  return Call(Fn().ZV_SetBinning, DevIdx, Binning);
}

int32_t ZV_SetOffset(int32_t DevIdx, int32_t Offset) {
  return Call(Fn().ZV_SetOffset, DevIdx, Offset);
}

int32_t ZV_SetHistoLen(int32_t DevIdx, int32_t LenCode, int32_t& ActualLen) {
  return Call(Fn().ZV_SetHistoLen, DevIdx, LenCode, &ActualLen);
}

int32_t ZV_SetTriggerOutput(int32_t DevIdx, int32_t Period) {
  return Call(Fn().ZV_SetTriggerOutput, DevIdx, Period);
}

int32_t ZV_ClearHistMem(int32_t DevIdx) {
  return Call(Fn().ZV_ClearHistMem, DevIdx);
}

int32_t ZV_StartMeas(int32_t DevIdx, int32_t AcquisitionTime) {
  return Call(Fn().ZV_StartMeas, DevIdx, AcquisitionTime);
}

int32_t ZV_StopMeas(int32_t DevIdx) {
  return Call(Fn().ZV_StopMeas, DevIdx);
}

int32_t ZV_CTCStatus(int32_t DevIdx, int32_t& Status) {
  return Call(Fn().ZV_CTCStatus, DevIdx, &Status);
}

int32_t ZV_GetHistogram(int32_t DevIdx, uint32_t* Buffer, int32_t Channel) {
  return Call(Fn().ZV_GetHistogram, DevIdx, reinterpret_cast<unsigned*>(Buffer), Channel);
}

int32_t ZV_GetResolution(int32_t DevIdx, double& Resolution) {
  return Call(Fn().ZV_GetResolution, DevIdx, &Resolution);
}

int32_t ZV_GetSyncPeriod(int32_t DevIdx, double& Period) {
  return Call(Fn().ZV_GetSyncPeriod, DevIdx, &Period);
}

int32_t ZV_GetSyncRate(int32_t DevIdx, int32_t& SyncRate) {
  return Call(Fn().ZV_GetSyncRate, DevIdx, &SyncRate);
}

int32_t ZV_GetCountRate(int32_t DevIdx, int32_t Channel, int32_t& Rate) {
  return Call(Fn().ZV_GetCountRate, DevIdx, Channel, &Rate);
}

int32_t ZV_GetAllCountRates(int32_t DevIdx, int32_t* SyncRate, int32_t* Rates) {
  return Call(Fn().ZV_GetAllCountRates, DevIdx, SyncRate, Rates);
}

int32_t ZV_GetFlags(int32_t DevIdx, int32_t& Flags) {
  return Call(Fn().ZV_GetFlags, DevIdx, &Flags);
}

int32_t ZV_GetElapsedMeasTime(int32_t DevIdx, double& Elapsed) {
  return Call(Fn().ZV_GetElapsedMeasTime, DevIdx, &Elapsed);
}

int32_t ZV_GetWarnings(int32_t DevIdx, int32_t& Warnings) {
  return Call(Fn().ZV_GetWarnings, DevIdx, &Warnings);
}

int32_t ZV_SetOflCompression(int32_t DevIdx, int32_t HoldTime) {
  return Call(Fn().ZV_SetOflCompression, DevIdx, HoldTime);
}

int32_t ZV_SetMarkerHoldoffTime(int32_t DevIdx, int32_t HoldoffTime) {
  return Call(Fn().ZV_SetMarkerHoldoffTime, DevIdx, HoldoffTime);
}

int32_t ZV_SetMarkerEdges(int32_t DevIdx, T_ZV_Edges Edge1, T_ZV_Edges Edge2, T_ZV_Edges Edge3,
                          T_ZV_Edges Edge4) {
  return Call(Fn().ZV_SetMarkerEdges, DevIdx, static_cast<int>(Edge1), static_cast<int>(Edge2),
              static_cast<int>(Edge3), static_cast<int>(Edge4));
}

int32_t ZV_SetMarkerEnable(int32_t DevIdx, bool Enable1, bool Enable2, bool Enable3, bool Enable4) {
  return Call(Fn().ZV_SetMarkerEnable, DevIdx, Enable1 ? 1 : 0, Enable2 ? 1 : 0, Enable3 ? 1 : 0,
              Enable4 ? 1 : 0);
}

int32_t ZV_ReadFiFo(int32_t DevIdx, uint32_t* Buffer, int32_t& NumRecords) {
  return Call(Fn().ZV_ReadFiFo, DevIdx, reinterpret_cast<unsigned*>(Buffer), &NumRecords);
}

}  // namespace vsk
