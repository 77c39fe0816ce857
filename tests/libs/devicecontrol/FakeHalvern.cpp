// A CAN management library that the device-control library must refuse, built in several
// variants (each into a folder of its own beside a copy of the device-control library):
// FAKE_HALVERN_VERSION is the version word it reports, FAKE_HALVERN_VERSION_CODE the code of
// its version call, and the WITHOUT_ flags leave entry points out.

#include "libs/can/include/HalvernApi.h"

#ifndef FAKE_HALVERN_VERSION_CODE
#define FAKE_HALVERN_VERSION_CODE 0
#endif

#ifndef FAKE_HALVERN_WITHOUT_VERSION
HALVERN_EXPORT int32_t HALVERN_GetLibraryVersion(uint32_t* version) {
  *version = FAKE_HALVERN_VERSION;
  return FAKE_HALVERN_VERSION_CODE;
}
#endif

// Nothing below is called once the library is refused; the entry points only have to exist.
HALVERN_EXPORT int32_t HALVERN_GetBRINLOKLibraryVersion(uint32_t*) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_GetErrorText(int32_t, char*, uint16_t*) {
  return 14;
}
HALVERN_EXPORT int32_t HALVERN_GetInterfaceCount(int32_t* count) {
  *count = 0;
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_GetInterfaceInfo(uint8_t, BridgeInfo*) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_OpenInterface(uint8_t) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_CloseInterface() {
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_GetInitStatus(int32_t*, uint8_t*) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_GetDeviceList(CanNodeInfo*, uint8_t*) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_GetParameter(uint8_t, uint16_t, void*, uint8_t) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_SetParameter(uint8_t, uint16_t, const void*, uint8_t, uint32_t, uint8_t) {
  return 3;
}
HALVERN_EXPORT int32_t HALVERN_CallbackSetDone(SetDoneCallback) {
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_CallbackSetError(SetErrorCallback) {
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_CallbackAuto(AutoCallback) {
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_CallbackAutoError(AutoErrorCallback) {
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_CallbackLogOutput(LogOutputCallback) {
  return 0;
}

#ifndef FAKE_HALVERN_WITHOUT_FIRMWARE_ENTRIES
HALVERN_EXPORT int32_t HALVERN_CallbackFwUpdateInfo(FwUpdateInfoCallback) {
  return 0;
}
HALVERN_EXPORT int32_t HALVERN_StartFirmwareUpdate(uint8_t, const char*) {
  return 3;
}
#endif
