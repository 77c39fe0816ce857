#pragma once
// The steering exports of the mock plug-in that the plug-in tests load beside the library. The
// test opens the same file as the library, so both reach one instance.
//
// What the mock does is chosen when it is loaded, from the environment: MOCK_PLUGIN_TYPE (type
// name, "MockLaser"), MOCK_PLUGIN_CONTRACT (contract version, "1.0"), MOCK_PLUGIN_TYPEDESC_RESULT
// (result of Plugin_GetTypeDesc, 0) and MOCK_PLUGIN_FLAGS (0).
//
// Devices: the serial "BAD" does not open (code 5), "BLOCK" opens only once Mock_Release is
// called; an empty serial opens as "M-1". Until they are written, parameter 1 reads as 42 and
// parameter 4 as the text "a dynamic text"; parameter 6 keeps at most 50; every parameter reads
// back what was written (0 before). Codes have the texts "Mock error <code>".

#include <cstdint>

#define MOCK_EXPORT extern "C" __attribute__((visibility("default")))

// The calls the mock has seen, one line each, "\n" after every line: "Open <serial>",
// "Close <serial>", "Set <serial> <id> <value>", "Abort <serial>". Copied with its zero byte
// into Buffer when Size bytes hold it; the result is the size it needs.
MOCK_EXPORT int32_t Mock_Journal(char* Buffer, int32_t Size);
MOCK_EXPORT void Mock_ClearJournal();
// The handle the library opened the serial with (0: none).
MOCK_EXPORT uint64_t Mock_HandleOf(const char* Serial);
MOCK_EXPORT int32_t Mock_RegisterCount();
MOCK_EXPORT int32_t Mock_IdleCount(uint64_t Handle);
MOCK_EXPORT void Mock_SetIdleResult(int32_t Result);
// A write of the parameter answers Code (0: accepted again).
MOCK_EXPORT void Mock_FailSet(int32_t ParamID, int32_t Code);
// Writes wait until Mock_Release is called (or 30 s pass).
MOCK_EXPORT void Mock_BlockWrites(int32_t On);
MOCK_EXPORT void Mock_Release();
// True while a write or an open waits for Mock_Release.
MOCK_EXPORT int32_t Mock_Waiting();
// Calls the library's event call-back: a 4-byte value (ParamID >= 0) or an error report.
MOCK_EXPORT void Mock_Emit(uint64_t Handle, int32_t ParamID, int32_t Value, int32_t ErrorCode);
// Changes a parameter as the device itself would, without telling the library.
MOCK_EXPORT void Mock_Store(uint64_t Handle, int32_t ParamID, int32_t Value);
MOCK_EXPORT void Mock_EmitLog(uint64_t Handle, int8_t Severity, const char* Text);
