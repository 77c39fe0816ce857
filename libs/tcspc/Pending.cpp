// Exports whose work is not built yet: they test the index and answer that the function is not
// supported, so that every entry point exists from the start.

#include "libs/tcspc/DeviceRecord.h"

#define ZV_PENDING(name, ...)                                          \
  ZV_API int name(int devidx, ##__VA_ARGS__) {                         \
    if (!::zv::ValidIndex(devidx)) return ZV_ERROR_INVALID_ARGUMENT_1; \
    return ZV_ERROR_UNSUPPORTED_FUNCTION;                              \
  }

ZV_PENDING(ZV_GetDebugInfo, char*)
ZV_PENDING(ZV_SaveDebugDump, const char*)
ZV_PENDING(ZV_StartMeas, int)
ZV_PENDING(ZV_StopMeas)
ZV_PENDING(ZV_GetElapsedMeasTime, double*)
ZV_PENDING(ZV_CTCStatus, int*)
ZV_PENDING(ZV_GetStartTime, unsigned int*, unsigned int*, unsigned int*)
ZV_PENDING(ZV_SetHistoLen, int, int*)
ZV_PENDING(ZV_GetHistogram, unsigned int*, int)
ZV_PENDING(ZV_GetAllHistograms, unsigned int*)
ZV_PENDING(ZV_ReadFiFo, unsigned int*, int*)
ZV_PENDING(ZV_SetRowEventFilter, int, int, int, int, int, int)
ZV_PENDING(ZV_EnableRowEventFilter, int, int)
ZV_PENDING(ZV_SetMainEventFilterParams, int, int, int)
ZV_PENDING(ZV_SetMainEventFilterChannels, int, int, int)
ZV_PENDING(ZV_EnableMainEventFilter, int)
ZV_PENDING(ZV_SetFilterTestMode, int)
ZV_PENDING(ZV_WRabbitGetMAC, unsigned char*)
ZV_PENDING(ZV_WRabbitSetMAC, const unsigned char*)
ZV_PENDING(ZV_WRabbitGetInitScript, char*)
ZV_PENDING(ZV_WRabbitSetInitScript, const char*)
ZV_PENDING(ZV_WRabbitGetSFPData, char*, int*, int*, int*)
ZV_PENDING(ZV_WRabbitSetSFPData, const char*, const int*, const int*, const int*)
ZV_PENDING(ZV_WRabbitGetStatus, int*)
ZV_PENDING(ZV_WRabbitInitLink, int)
ZV_PENDING(ZV_WRabbitSetMode, int, int, int)
ZV_PENDING(ZV_WRabbitSetTime, unsigned int, unsigned int)
ZV_PENDING(ZV_WRabbitGetTime, unsigned int*, unsigned int*, unsigned int*)
ZV_PENDING(ZV_WRabbitGetTermOutput, char*, int*)
ZV_PENDING(ZV_ExtFPGAInitLink, int, int)
ZV_PENDING(ZV_ExtFPGAGetLinkStatus, int, unsigned int*)
ZV_PENDING(ZV_ExtFPGASetMode, int, int)
ZV_PENDING(ZV_ExtFPGAResetStreamFifos)
ZV_PENDING(ZV_ExtFPGAUserCommand, int, unsigned int, unsigned int*)
