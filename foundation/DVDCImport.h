#pragma once
// The host side of the device-control library DVDeviceControl: it is bound at run time from the
// program's own folder, its version is checked, and every export gets a wrapper that takes and
// gives the program's UTF-8 text (converted to and from Windows-1252 at the boundary). Without a
// usable library every wrapper answers DVDC_NOT_LOADED (2147483647) at once, so the program and
// all its parts run on without it.
//
// The binding holds no lock: LoadLib and CloseLib run only at start-up and shutdown, before the
// first and after the last wrapper call; the wrappers may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "libs/devicecontrol/include/DVDCApi.h"
#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

// The library's file name beside the executable.
inline constexpr char kDVDCLibraryFile[] = "DVDeviceControl.so";
// The version texts the binding accepts begin with this.
inline constexpr char kDVDCVersionPrefix[] = "1.0.";

// Binds the library from `folder` (the program's own folder unless a test names another).
// True when the library was found, its version accepted and all 31 entry points found; the
// state is kept until CloseLib.
bool LoadLib(const std::filesystem::path& folder = ProgramFolder());
// Finishes a bound library, releases it and leaves the binding unloaded.
void CloseLib();
// True while the binding is usable.
bool DVDCLoaded();

// A text array of a descriptor record, which may fill the array without a terminating zero,
// read without passing its end.
template <size_t N>
std::string DescriptorText(const char (&array)[N]) {
  return Cp1252ArrayToUtf8(array, N);
}

// The wrappers, one per export except DVDC_AbortDevice, DVDC_GetLogMessages and
// DVDC_FinishLibrary (bound, never called by the program). Each returns the library's result
// unchanged, or DVDC_NOT_LOADED. Out-texts are empty after a failure.
int32_t DVDC_GetLibraryVersion(std::string& Version);
// "DVDeviceControl.so not loaded" with result 0 for the code DVDC_NOT_LOADED or an unloaded
// binding, so any wrapper's result may be passed here.
int32_t DVDC_GetErrorText(int32_t Code, std::string& Text);
int32_t DVDC_InitDevices(int32_t Mode, std::string_view DatabaseFile);
int32_t DVDC_GetInitalizationStatus(TInitStatus& Status, int32_t& Count);
int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor& Descriptor);
int32_t DVDC_GetDeviceXMLDescription(int32_t DeviceIndex, std::string& Text);
int32_t DVDC_GetFieldDescription(int32_t DeviceIndex, int32_t FieldIndex, PFieldDescriptor& Descriptor);
int32_t DVDC_GetFieldXMLDescription(int32_t DeviceIndex, int32_t FieldIndex, std::string& Text);
int32_t DVDC_GetDeviceMessage(int32_t DeviceIndex, std::string& Text);
int32_t DVDC_GetValueAsInt(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                           int32_t& Value);
int32_t DVDC_GetValueAsFloat(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                             float& Value);
int32_t DVDC_GetValueAsBool(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                            int32_t& Value);
int32_t DVDC_GetValueAsString(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                              std::string& Text);
int32_t DVDC_SetValueAsInt(std::string_view Device, std::string_view Field, int32_t ArrayIndex, int32_t Value,
                           uint64_t Transaction, int32_t& RequestID);
int32_t DVDC_SetValueAsFloat(std::string_view Device, std::string_view Field, int32_t ArrayIndex, float Value,
                             uint64_t Transaction, int32_t& RequestID);
int32_t DVDC_SetValueAsBool(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                            int32_t Value, uint64_t Transaction, int32_t& RequestID);
int32_t DVDC_SetValueAsString(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                              std::string_view Value, uint64_t Transaction, int32_t& RequestID);
int32_t DVDC_GetRequestStatus(int32_t RequestID, TRequestStatus& Status);
// Count 0 when the library is not loaded.
int32_t DVDC_PeekMessages(int32_t& Count);
// Message null when the library is not loaded. Every popped message goes back exactly once.
int32_t DVDC_PopMessage(PDVDCMessage& Message);
// Hands a popped message back to the library, which frees it (see the note below).
struct TReplyMessageWrapper {
  int32_t operator()(PDVDCMessage Message) const;
};
inline constexpr TReplyMessageWrapper DVDC_ReplyMessage{};
int32_t DVDC_CreateTransaction(uint64_t& Transaction, bool LockFields);
int32_t DVDC_DestroyTransaction(uint64_t Transaction);
int32_t DVDC_StartTransaction(uint64_t Transaction, int32_t& RequestID);
int32_t DVDC_InitDevice(int32_t DeviceIndex);
int32_t DVDC_RegisterLogSource(std::string_view Name, std::string_view Description, uint64_t& Handle);

// DVDC_ReplyMessage, DVDC_ConfigureLog and DVDC_LogMessage are function objects rather than
// functions: their arguments are of the boundary's own types, so a call would also find the
// library's prototype of the same name (argument-dependent lookup) and, with a text literal,
// even prefer it. An object name turns that lookup off.
struct TConfigureLogWrapper {
  int32_t operator()(TLogSeverity Level, uint32_t Options, std::string_view FileName) const;
};
inline constexpr TConfigureLogWrapper DVDC_ConfigureLog{};

struct TLogMessageWrapper {
  int32_t operator()(uint64_t Handle, TLogSeverity Severity, std::string_view Text) const;
};
inline constexpr TLogMessageWrapper DVDC_LogMessage{};

}  // namespace vsk
