#pragma once
// The contract between the device-control library and its plug-ins: the entry points that every
// plug-in exports under these names, the two call-backs the library hands over, and the codes,
// flags and buffer sizes both sides agree on. Compiled alike into the library and every plug-in;
// the library binds the entry points at run time through the pointer types below.
//
// Calling order for one plug-in library: Plugin_GetTypeDesc once; when its contract version fits,
// Plugin_RegisterCallBacks once. Then per device: Plugin_OpenDevice, any number of
// Plugin_SetValue, Plugin_GetValue, Plugin_IdleFunction, Plugin_AbortDevice, Plugin_GetErrorText
// and Plugin_GetDeviceText, and last Plugin_CloseDevice. A closed device may be opened again;
// several devices of one type are open at the same time, each with its own handle.
//
// Texts are zero-terminated Windows-1252. Every entry point returns a signed 32-bit code, 0 for
// success; any other value is the plug-in's own code, whose text Plugin_GetErrorText gives.

#include <cstdint>

#include "DVDCApi.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// A device as the library names it towards a plug-in: a value chosen by the library (the address
// of its device object), one per device, which the plug-in hands back in every call-back.
using TPluginHandle = uint64_t;

// The contract version a plug-in reports, and the prefix that the library accepts.
inline constexpr char PLUGIN_CONTRACT_VERSION[] = "1.0";
inline constexpr char PLUGIN_CONTRACT_PREFIX[] = "1.";

// Flags of Plugin_GetTypeDesc. PLUGIN_FLAG_THREADSAFE: the plug-in serialises its own calls per
// device, so the library calls Plugin_OpenDevice, Plugin_SetValue, Plugin_GetValue,
// Plugin_IdleFunction and Plugin_GetErrorText without its per-plug-in lock.
inline constexpr uint32_t PLUGIN_FLAG_THREADSAFE = 0x1;

// Plugin_GetTypeDesc gets three zero-filled text buffers of this size.
inline constexpr int32_t PLUGIN_TYPEDESC_SIZE = 256;
// Plugin_OpenDevice gets a zero-filled buffer of PLUGIN_SERIAL_SIZE bytes for the opened serial
// number, announced as PLUGIN_SERIAL_LENGTH bytes, so the text always stays terminated.
inline constexpr int32_t PLUGIN_SERIAL_SIZE = 256;
inline constexpr int32_t PLUGIN_SERIAL_LENGTH = 255;

inline constexpr int32_t PLUGIN_OK = 0;
// 0x80000001: the library's answer for an entry point the plug-in does not export; a plug-in
// code of the same value is taken alike.
inline constexpr int32_t PLUGIN_ENTRY_MISSING = INT32_MIN + 1;

// The event call-back. ParamID >= 0: the parameter now has the value of ByteCount bytes at Value,
// and ErrorCode is 0. ParamID < 0: the device reports the error ErrorCode (Value null, ByteCount
// 0); a negative ParamID with ErrorCode 0 breaks the contract and is only logged.
using TPluginEventCallback = void (*)(TPluginHandle Handle, int32_t ParamID, const void* Value,
                                      int32_t ByteCount, int32_t ErrorCode);
// The log call-back: one line of text with a severity, written under the plug-in's log source
// when Handle is one of the plug-in's devices.
using TPluginLogCallback = void (*)(TPluginHandle Handle, TLogSeverity Severity, const char* Text);

// The names a plug-in's own code knows them by.
using TValueChange = TPluginEventCallback;
using TLogCallBack = TPluginLogCallback;

// Writes the type name (the device type of the plug-in's devices in the device database), the
// contract version it was built for and its own version, each zero-terminated into a buffer of
// PLUGIN_TYPEDESC_SIZE bytes, and its flags.
PLUGIN_EXPORT int32_t Plugin_GetTypeDesc(char* TypeIdent, char* PluginVersion, char* DLLVersion,
                                         uint32_t* Flags);
// Opens the device with the serial number SerialToOpen (may be empty: any device of the type) for
// Handle; on success OpenedSerial (ByteCount bytes) holds the serial number actually opened.
PLUGIN_EXPORT int32_t Plugin_OpenDevice(TPluginHandle Handle, const char* SerialToOpen, char* OpenedSerial,
                                        int32_t ByteCount);
// Closes the device; the library does not evaluate the result.
PLUGIN_EXPORT int32_t Plugin_CloseDevice(TPluginHandle Handle);
// Writes one parameter: ByteCount bytes at Value. The plug-in may write the value in effect back.
PLUGIN_EXPORT int32_t Plugin_SetValue(TPluginHandle Handle, int32_t ParamID, void* Value, int32_t ByteCount);
// Aborts what the device is doing. Optional; never called under the library's per-plug-in lock.
PLUGIN_EXPORT int32_t Plugin_AbortDevice(TPluginHandle Handle);
// Reads one parameter into the buffer Value of *ByteCount bytes and sets *ByteCount to the size
// of the value; a non-zero result with *ByteCount raised tells that the buffer was too small.
PLUGIN_EXPORT int32_t Plugin_GetValue(TPluginHandle Handle, int32_t ParamID, void* Value, int32_t* ByteCount);
// Called regularly while the device is idle; may report changes through the event call-back.
// Non-zero: the device failed. Optional.
PLUGIN_EXPORT int32_t Plugin_IdleFunction(TPluginHandle Handle);
// Stores the library's call-backs (either may be null). Optional.
PLUGIN_EXPORT int32_t Plugin_RegisterCallBacks(TPluginEventCallback CallBackFkt,
                                               TPluginLogCallback LogCallBack);
// The text of one of the plug-in's codes. With Msg null: *Len becomes the number of bytes the text
// needs with its terminating zero. With a buffer: copies the text when *Len bytes hold it. Optional.
PLUGIN_EXPORT int32_t Plugin_GetErrorText(int32_t ErrCode, char* Msg, int32_t* Len);
// The status text of a device, with the same two calls as Plugin_GetErrorText. Optional.
PLUGIN_EXPORT int32_t Plugin_GetDeviceText(TPluginHandle Handle, char* Msg, int32_t* Len);

// Pointer types for binding the entry points by name.
using TPlugin_GetTypeDesc = decltype(&Plugin_GetTypeDesc);
using TPlugin_OpenDevice = decltype(&Plugin_OpenDevice);
using TPlugin_CloseDevice = decltype(&Plugin_CloseDevice);
using TPlugin_SetValue = decltype(&Plugin_SetValue);
using TPlugin_AbortDevice = decltype(&Plugin_AbortDevice);
using TPlugin_GetValue = decltype(&Plugin_GetValue);
using TPlugin_IdleFunction = decltype(&Plugin_IdleFunction);
using TPlugin_RegisterCallBacks = decltype(&Plugin_RegisterCallBacks);
using TPlugin_GetErrorText = decltype(&Plugin_GetErrorText);
using TPlugin_GetDeviceText = decltype(&Plugin_GetDeviceText);

// The entry points by name, in the order the library looks them up, and whether a plug-in
// without one is unusable.
struct TPluginEntryPointName {
  const char* Name;
  bool Mandatory;
};
inline constexpr TPluginEntryPointName PLUGIN_ENTRY_POINTS[] = {
    {"Plugin_GetTypeDesc", true},    {"Plugin_OpenDevice", true},         {"Plugin_CloseDevice", true},
    {"Plugin_SetValue", true},       {"Plugin_AbortDevice", false},       {"Plugin_GetValue", true},
    {"Plugin_IdleFunction", false},  {"Plugin_RegisterCallBacks", false}, {"Plugin_GetErrorText", false},
    {"Plugin_GetDeviceText", false},
};

// What crosses the contract by value has a fixed width: no record is passed, values travel as
// byte buffers with a count.
static_assert(sizeof(TPluginHandle) == 8 && sizeof(TPluginHandle) >= sizeof(void*),
              "the library passes the address of its device object as the handle");
static_assert(sizeof(TLogSeverity) == 1, "the log severity crosses as a signed byte");
static_assert(sizeof(PLUGIN_ENTRY_POINTS) / sizeof(PLUGIN_ENTRY_POINTS[0]) == 10);
