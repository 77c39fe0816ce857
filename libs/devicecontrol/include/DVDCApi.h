#pragma once
// The boundary of the device-control library DVDeviceControl: the enumerations and packed
// records that cross it, byte for byte, and the prototypes of its 31 C exports. The library
// implements them; hosts (the main program, the filter-exchange tool) bind them at run time
// and use the prototypes only for their types.

#include <cstddef>
#include <cstdint>

#define DVDC_EXPORT extern "C" __attribute__((visibility("default")))

// Every enumeration is one byte wide on the boundary.
enum TDeviceStatus : uint8_t { dsOk = 0, dsError = 1, dsMissing = 2, dsInitRunning = 3, dsInitOmitted = 4 };
enum TValueType : uint8_t { vtInt = 0, vtFloat = 1, vtString = 2, vtBool = 3 };
enum TFieldType : uint8_t { ftMain = 0, ftFunction = 1, ftHidden = 2, ftInternal = 3 };
enum TMsgType : uint8_t {
  mtFieldChange = 0,
  mtError = 1,
  mtAlarm = 2,
  mtDeviceDescChanged = 3,
  mtFieldDescChanged = 4,
  mtTransactionFinished = 5
};
enum TInitStatus : uint8_t { isUnknown = 255, isRunning = 0, isDone = 1 };
enum TRequestStatus : uint8_t { rsRunning = 0, rsDone = 1 };
// Severities: -2 error, -1 warning, 0 information, 1 debug; larger values mean more detail.
enum TLogSeverity : int8_t { lsError = -2, lsWarning = -1, lsInfo = 0, lsDebug = 1 };

// The host's "library not loaded" result; the library never returns it.
constexpr int32_t DVDC_NOT_LOADED = 2147483647;

#pragma pack(push, 1)

struct TDeviceDescriptor {
  char Name[256];
  char Caption[256];
  TDeviceStatus DeviceStatus;
  int32_t LastErrorCode;
  int32_t NumFields;
};
static_assert(sizeof(TDeviceDescriptor) == 521);

struct TFieldDescriptor {
  char Name[256];
  char FLabel[256];
  TValueType ValueType;
  TFieldType FieldType;
  int32_t IsReadOnly;  // 32-bit Boolean
  int32_t IsArray;     // 32-bit Boolean
  uint32_t Flags;
  int32_t MinIndex;
  int32_t MaxIndex;
  char ArrayIndex[256];
  float MinValue;
  float MaxValue;
  float OoM;
  char VUnit[16];
  char Prefix[4];
  int32_t Digits;
};
static_assert(sizeof(TFieldDescriptor) == 826);

struct TDVDCMessage {
  TMsgType MsgType;
  int32_t RequestID;
  int32_t Code;
  char* Device;
  char* Field;
  int32_t ArrayIndex;
  TValueType VType;
  int32_t VSize;
  void* Value;
};
static_assert(sizeof(TDVDCMessage) == 42);

#pragma pack(pop)

static_assert(offsetof(TDeviceDescriptor, LastErrorCode) == 513);
static_assert(offsetof(TFieldDescriptor, ArrayIndex) == 534);
static_assert(offsetof(TFieldDescriptor, Digits) == 822);
static_assert(offsetof(TDVDCMessage, Value) == 34);

using PDeviceDescriptor = TDeviceDescriptor*;
using PFieldDescriptor = TFieldDescriptor*;
using PDVDCMessage = TDVDCMessage*;

// The exports, in the order in which hosts bind them. Texts are zero-terminated Windows-1252;
// a buffer with an int32 in/out length is the caller's. Booleans are 32-bit, handles 64-bit.
DVDC_EXPORT int32_t DVDC_GetLibraryVersion(char* Buffer, int32_t BufferSize);
DVDC_EXPORT int32_t DVDC_GetErrorText(int32_t Code, char* Buffer, int32_t* Length);
DVDC_EXPORT int32_t DVDC_InitDevices(uint32_t Mode, const char* DatabaseFile);
DVDC_EXPORT int32_t DVDC_GetInitalizationStatus(TInitStatus* Status, int32_t* DeviceCount);
DVDC_EXPORT int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor* Descriptor);
DVDC_EXPORT int32_t DVDC_GetDeviceXMLDescription(int32_t DeviceIndex, char* Buffer, int32_t* Length);
DVDC_EXPORT int32_t DVDC_GetFieldDescription(int32_t DeviceIndex, int32_t FieldIndex,
                                             PFieldDescriptor* Descriptor);
DVDC_EXPORT int32_t DVDC_GetFieldXMLDescription(int32_t DeviceIndex, int32_t FieldIndex, char* Buffer,
                                                int32_t* Length);
DVDC_EXPORT int32_t DVDC_GetDeviceMessage(int32_t DeviceIndex, char* Buffer, int32_t* Length);
DVDC_EXPORT int32_t DVDC_GetValueAsInt(const char* Device, const char* Field, int32_t ArrayIndex,
                                       int32_t* Value);
DVDC_EXPORT int32_t DVDC_GetValueAsFloat(const char* Device, const char* Field, int32_t ArrayIndex,
                                         float* Value);
DVDC_EXPORT int32_t DVDC_GetValueAsBool(const char* Device, const char* Field, int32_t ArrayIndex,
                                        int32_t* Value);
DVDC_EXPORT int32_t DVDC_GetValueAsString(const char* Device, const char* Field, int32_t ArrayIndex,
                                          char* Buffer, int32_t* Length);
DVDC_EXPORT int32_t DVDC_SetValueAsInt(const char* Device, const char* Field, int32_t ArrayIndex,
                                       int32_t Value, uint64_t Transaction, int32_t* RequestID);
DVDC_EXPORT int32_t DVDC_SetValueAsFloat(const char* Device, const char* Field, int32_t ArrayIndex,
                                         float Value, uint64_t Transaction, int32_t* RequestID);
DVDC_EXPORT int32_t DVDC_SetValueAsBool(const char* Device, const char* Field, int32_t ArrayIndex,
                                        int32_t Value, uint64_t Transaction, int32_t* RequestID);
DVDC_EXPORT int32_t DVDC_SetValueAsString(const char* Device, const char* Field, int32_t ArrayIndex,
                                          const char* Value, int32_t ValueLength, uint64_t Transaction,
                                          int32_t* RequestID);
DVDC_EXPORT int32_t DVDC_AbortDevice(const char* Device);
DVDC_EXPORT int32_t DVDC_GetRequestStatus(int32_t RequestID, TRequestStatus* Status);
DVDC_EXPORT int32_t DVDC_PeekMessages(int32_t* Count);
DVDC_EXPORT int32_t DVDC_PopMessage(PDVDCMessage* Message);
DVDC_EXPORT int32_t DVDC_ReplyMessage(PDVDCMessage Message);
DVDC_EXPORT int32_t DVDC_CreateTransaction(uint64_t* Transaction, int32_t LockFields);
DVDC_EXPORT int32_t DVDC_DestroyTransaction(uint64_t Transaction);
DVDC_EXPORT int32_t DVDC_StartTransaction(uint64_t Transaction, int32_t* RequestID);
DVDC_EXPORT int32_t DVDC_InitDevice(int32_t DeviceIndex);
DVDC_EXPORT int32_t DVDC_RegisterLogSource(const char* Name, const char* Description, uint64_t* Handle);
DVDC_EXPORT int32_t DVDC_ConfigureLog(TLogSeverity Level, uint32_t Options, const char* FileName);
DVDC_EXPORT int32_t DVDC_LogMessage(uint64_t Handle, TLogSeverity Severity, const char* Text);
DVDC_EXPORT int32_t DVDC_GetLogMessages(char* Buffer, int32_t* BufferSize, int32_t* Index);
DVDC_EXPORT void DVDC_FinishLibrary();
