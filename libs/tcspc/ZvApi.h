/*
 * Fixes the binary contract between the TCSPC library and its callers: result numbers, buffer
 * sizes and plain C signatures. Results travel in the return value and data through caller-owned
 * pointers, so a caller checks for a negative return before it uses what a pointer received. A
 * session runs from opening through initialisation, settings and a measurement to reading
 * histograms or records, then closing. Initialisation comes before the settings because a unit
 * falls back to its defaults there, as the model in SimUnit.cpp shows for sync divider and
 * binning.
 */
#pragma once
// The C interface of the TCSPC hardware library "ZVLib64.so": result codes and the ZV_ exports.
// Every export takes the device index 0..7 first (except the two library-wide ones) and returns
// 0 or a negative result code.

#include <stdint.h>

#if defined(ZVLIB_BUILDING)
// Default visibility keeps the exports in the dynamic symbol table even when the library is built
// with hidden visibility; without it a lookup by name would fail. C linkage also rules out
// overloads, so each export needs a name of its own.
#define ZV_API extern "C" __attribute__((visibility("default")))
#else
// C names carry no parameter types, so the linker cannot notice a changed signature. Callers and
// library must be rebuilt together when one changes.
#define ZV_API extern "C"
#endif

// The numbers are part of the binary interface and must keep their values. They have gaps (-13 to
// -15, -31, -39 and others), so a negated code is no index into a dense table. The enum converts
// to the int that the exports return, but turning an int back into it takes a cast.
enum ZvResult : int32_t {
  ZV_ERROR_NONE = 0,
  ZV_ERROR_DEVICE_OPEN_FAIL = -1,
  ZV_ERROR_DEVICE_BUSY = -2,
  ZV_ERROR_DEVICE_HEVENT_FAIL = -3,
  ZV_ERROR_DEVICE_CALLBSET_FAIL = -4,
  ZV_ERROR_DEVICE_BARMAP_FAIL = -5,
  ZV_ERROR_DEVICE_CLOSE_FAIL = -6,
  ZV_ERROR_DEVICE_RESET_FAIL = -7,
  ZV_ERROR_DEVICE_GETVERSION_FAIL = -8,
  ZV_ERROR_DEVICE_VERSION_MISMATCH = -9,
  ZV_ERROR_DEVICE_NOT_OPEN = -10,
  ZV_ERROR_DEVICE_LOCKED = -11,
  ZV_ERROR_DEVICE_DRIVERVER_MISMATCH = -12,
  ZV_ERROR_INSTANCE_RUNNING = -16,
  ZV_ERROR_INVALID_ARGUMENT = -17,
  ZV_ERROR_INVALID_MODE = -18,
  ZV_ERROR_INVALID_OPTION = -19,
  ZV_ERROR_INVALID_MEMORY = -20,
  ZV_ERROR_INVALID_RDATA = -21,
  ZV_ERROR_NOT_INITIALIZED = -22,
  ZV_ERROR_NOT_CALIBRATED = -23,
  ZV_ERROR_DMA_FAIL = -24,
  ZV_ERROR_XTDEVICE_FAIL = -25,
  ZV_ERROR_FPGACONF_FAIL = -26,
  ZV_ERROR_IFCONF_FAIL = -27,
  ZV_ERROR_FIFORESET_FAIL = -28,
  ZV_ERROR_THREADSTATE_FAIL = -29,
  ZV_ERROR_THREADLOCK_FAIL = -30,
  ZV_ERROR_USB_GETDRIVERVER_FAIL = -32,
  ZV_ERROR_USB_DRIVERVER_MISMATCH = -33,
  ZV_ERROR_USB_GETIFINFO_FAIL = -34,
  ZV_ERROR_USB_HISPEED_FAIL = -35,
  ZV_ERROR_USB_VCMD_FAIL = -36,
  ZV_ERROR_USB_BULKRD_FAIL = -37,
  ZV_ERROR_USB_RESET_FAIL = -38,
  ZV_ERROR_LANEUP_TIMEOUT = -40,
  ZV_ERROR_DONEALL_TIMEOUT = -41,
  ZV_ERROR_MB_ACK_TIMEOUT = -42,
  ZV_ERROR_MACTIVE_TIMEOUT = -43,
  ZV_ERROR_MEMCLEAR_FAIL = -44,
  ZV_ERROR_MEMTEST_FAIL = -45,
  ZV_ERROR_CALIB_FAIL = -46,
  ZV_ERROR_REFSEL_FAIL = -47,
  ZV_ERROR_STATUS_FAIL = -48,
  ZV_ERROR_MODNUM_FAIL = -49,
  ZV_ERROR_DIGMUX_FAIL = -50,
  ZV_ERROR_MODMUX_FAIL = -51,
  ZV_ERROR_MODFWPCB_MISMATCH = -52,
  ZV_ERROR_MODFWVER_MISMATCH = -53,
  ZV_ERROR_MODPROPERTY_MISMATCH = -54,
  ZV_ERROR_INVALID_MAGIC = -55,
  ZV_ERROR_INVALID_LENGTH = -56,
  ZV_ERROR_RATE_FAIL = -57,
  ZV_ERROR_MODFWVER_TOO_LOW = -58,
  ZV_ERROR_MODFWVER_TOO_HIGH = -59,
  ZV_ERROR_MB_ACK_FAIL = -60,
  // The EEPROM codes run without a gap as -63 - n: F01 is -64, F10 is -73 and F15 is -78.
  ZV_ERROR_EEPROM_F01 = -64,
  ZV_ERROR_EEPROM_F02 = -65,
  ZV_ERROR_EEPROM_F03 = -66,
  ZV_ERROR_EEPROM_F04 = -67,
  ZV_ERROR_EEPROM_F05 = -68,
  ZV_ERROR_EEPROM_F06 = -69,
  ZV_ERROR_EEPROM_F07 = -70,
  ZV_ERROR_EEPROM_F08 = -71,
  ZV_ERROR_EEPROM_F09 = -72,
  ZV_ERROR_EEPROM_F10 = -73,
  ZV_ERROR_EEPROM_F11 = -74,
  ZV_ERROR_EEPROM_F12 = -75,
  ZV_ERROR_EEPROM_F13 = -76,
  ZV_ERROR_EEPROM_F14 = -77,
  ZV_ERROR_EEPROM_F15 = -78,
  ZV_ERROR_UNSUPPORTED_FUNCTION = -80,
  ZV_ERROR_WRONG_TRGMODE = -81,
  ZV_ERROR_BULKRDINIT_FAIL = -82,
  ZV_ERROR_CREATETHREAD_FAIL = -83,
  ZV_ERROR_FILEOPEN_FAIL = -84,
  ZV_ERROR_FILEWRITE_FAIL = -85,
  ZV_ERROR_FILEREAD_FAIL = -86,
  ZV_ERROR_SFP_BUSY = -90,
  // The numbered argument codes are -200 - n, so _3 is -203; a test for ZV_ERROR_INVALID_ARGUMENT
  // (-17) alone does not catch them.
  ZV_ERROR_INVALID_ARGUMENT_1 = -201,
  ZV_ERROR_INVALID_ARGUMENT_2 = -202,
  ZV_ERROR_INVALID_ARGUMENT_3 = -203,
  ZV_ERROR_INVALID_ARGUMENT_4 = -204,
  ZV_ERROR_INVALID_ARGUMENT_5 = -205,
  ZV_ERROR_INVALID_ARGUMENT_6 = -206,
  ZV_ERROR_INVALID_ARGUMENT_7 = -207,
  ZV_ERROR_INVALID_ARGUMENT_8 = -208,
};

// Sizes of the caller buffers that the exports fill.
constexpr int kZvFiFoBufferBytes = 4194304;  // ZV_ReadFiFo: 1 048 576 records
constexpr int kZvDebugInfoBytes = 16384;     // ZV_GetDebugInfo, ZV_GetWarningsText
// The call takes no buffer size, so the caller has to provide this much room itself.
constexpr int kZvErrorStringBytes = 40;      // ZV_GetErrorString

// Library frame
ZV_API int ZV_GetErrorString(char* text, int code);
ZV_API int ZV_GetLibraryVersion(char* version);

// Opening, closing and identity
ZV_API int ZV_OpenDevice(int devidx, char* serial);
ZV_API int ZV_CloseDevice(int devidx);
ZV_API int ZV_GetSerialNumber(int devidx, char* serial);
ZV_API int ZV_GetHardwareInfo(int devidx, char* model, char* partno, char* version);
ZV_API int ZV_GetFeatures(int devidx, int* features);
ZV_API int ZV_GetModuleInfo(int devidx, int modidx, int* modelcode, int* versioncode);
ZV_API int ZV_GetNumOfModules(int devidx, int* count);
ZV_API int ZV_GetNumOfInputChannels(int devidx, int* count);
ZV_API int ZV_GetResolution(int devidx, double* resolution);
ZV_API int ZV_GetBaseResolution(int devidx, double* resolution, int* binsteps);
// The unit measures the divided sync. In SimUnit.cpp register 0x034 counts it in base resolutions:
// 40 MHz at 5 ps gives 25000 / 5 = 5000, and a divider of 4 gives 20000.
ZV_API int ZV_GetSyncPeriod(int devidx, double* period);
ZV_API int ZV_GetSyncRate(int devidx, int* rate);

// Rates, warnings and flags
ZV_API int ZV_GetCountRate(int devidx, int channel, int* rate);
// The rates array carries no length. The simulated unit's rate block holds the sync first and then
// 64 inputs, however many channels are configured.
ZV_API int ZV_GetAllCountRates(int devidx, int* syncrate, int* rates);
ZV_API int ZV_GetRowFilteredRates(int devidx, int* syncrate, int* rates);
ZV_API int ZV_GetMainFilteredRates(int devidx, int* syncrate, int* rates);
ZV_API int ZV_GetWarnings(int devidx, int* warnings);
// Takes the warning bits by value, as ZV_GetWarnings hands them out through its pointer, so that
// call comes first.
ZV_API int ZV_GetWarningsText(int devidx, char* text, int warnings);
ZV_API int ZV_GetFlags(int devidx, int* flags);

// Debug report and dump
ZV_API int ZV_GetDebugInfo(int devidx, char* text);
ZV_API int ZV_SaveDebugDump(int devidx, const char* pathprefix);

// Initialisation
ZV_API int ZV_Initialize(int devidx, int mode, int refsource);

// Input and sync channel settings
ZV_API int ZV_SetSyncEdgeTrg(int devidx, int level, int edge);
ZV_API int ZV_SetInputEdgeTrg(int devidx, int channel, int level, int edge);
ZV_API int ZV_SetInputHysteresis(int devidx, int hystcode);
// The simulated unit's divider command carries a code, 1 to 5 for 1, 2, 4, 8 and 16; another code
// leaves the divider unchanged, and initialisation sets it back to 1.
ZV_API int ZV_SetSyncDiv(int devidx, int div);
ZV_API int ZV_SetSyncDeadTime(int devidx, int on, int deadtime);
ZV_API int ZV_SetInputDeadTime(int devidx, int channel, int on, int deadtime);
ZV_API int ZV_SetSyncChannelOffset(int devidx, int offset);
ZV_API int ZV_SetInputChannelOffset(int devidx, int channel, int offset);
ZV_API int ZV_SetInputChannelEnable(int devidx, int channel, int enable);
ZV_API int ZV_SetSyncChannelEnable(int devidx, int enable);

// Histogram, marker, trigger and measurement-control settings
ZV_API int ZV_SetOflCompression(int devidx, int holdtime);
// In the simulated unit binning is an exponent: 3 at 5 ps gives decay bins of 5 * 2^3 = 40 ps. T2
// time tags keep the base resolution. A bench run takes the width at its start, so a later change
// does not reach that run.
ZV_API int ZV_SetBinning(int devidx, int binning);
ZV_API int ZV_SetOffset(int devidx, int offset);
// A new run adds to the simulated histogram memory: two runs of 100000 counts without a clear
// between them leave 200000 in a channel.
ZV_API int ZV_ClearHistMem(int devidx);
ZV_API int ZV_SetStopOverflow(int devidx, int stop_ovfl, unsigned int stopcount);
ZV_API int ZV_SetTriggerOutput(int devidx, int period);
ZV_API int ZV_SetMarkerEdges(int devidx, int me1, int me2, int me3, int me4);
ZV_API int ZV_SetMarkerEnable(int devidx, int en1, int en2, int en3, int en4);
ZV_API int ZV_SetMarkerHoldoffTime(int devidx, int holdofftime);
ZV_API int ZV_SetMeasControl(int devidx, int control, int startedge, int stopedge);

// Measurement run and status
ZV_API int ZV_StartMeas(int devidx, int tacq);
// A stopped bench run still holds the records up to its stop, so reading has to go on after the
// stop to get them all.
ZV_API int ZV_StopMeas(int devidx);
ZV_API int ZV_GetElapsedMeasTime(int devidx, double* elapsed);
// The simulated timer status register 0x06C reads 0 before the first start after initialisation, 1
// while the run's timer goes on and 2 once it has ended.
ZV_API int ZV_CTCStatus(int devidx, int* ctcstatus);
ZV_API int ZV_GetStartTime(int devidx, unsigned int* word2, unsigned int* word1, unsigned int* word0);

// Histogram readout
ZV_API int ZV_SetHistoLen(int devidx, int lencode, int* actuallen);
// The buffer comes before the channel here, while ZV_GetCountRate takes the channel first.
ZV_API int ZV_GetHistogram(int devidx, unsigned int* chcount, int channel);
// The simulated unit sends the channels one after another, each with the current histogram length:
// 4 channels of 65536 bins are 4 * 65536 * 4 = 1048576 bytes.
ZV_API int ZV_GetAllHistograms(int devidx, unsigned int* chcount);

// FiFo readout
ZV_API int ZV_ReadFiFo(int devidx, unsigned int* buffer, int* nactual);

// Event filters
ZV_API int ZV_SetRowEventFilter(int devidx, int rowidx, int timerange, int matchcnt, int inverse,
                                int usechannels, int passchannels);
ZV_API int ZV_EnableRowEventFilter(int devidx, int rowidx, int enable);
ZV_API int ZV_SetMainEventFilterParams(int devidx, int timerange, int matchcnt, int inverse);
// The channel masks are set per row, while time range and match count are set once for the device.
ZV_API int ZV_SetMainEventFilterChannels(int devidx, int rowidx, int usechannels, int passchannels);
ZV_API int ZV_EnableMainEventFilter(int devidx, int enable);
ZV_API int ZV_SetFilterTestMode(int devidx, int testmode);

// White Rabbit
ZV_API int ZV_WRabbitGetMAC(int devidx, unsigned char* mac);
ZV_API int ZV_WRabbitSetMAC(int devidx, const unsigned char* mac);
ZV_API int ZV_WRabbitGetInitScript(int devidx, char* text);
ZV_API int ZV_WRabbitSetInitScript(int devidx, const char* text);
ZV_API int ZV_WRabbitGetSFPData(int devidx, char* names, int* txdelays, int* rxdelays, int* alphas);
ZV_API int ZV_WRabbitSetSFPData(int devidx, const char* names, const int* txdelays, const int* rxdelays,
                                const int* alphas);
ZV_API int ZV_WRabbitGetStatus(int devidx, int* status);
ZV_API int ZV_WRabbitInitLink(int devidx, int enable);
ZV_API int ZV_WRabbitSetMode(int devidx, int option1, int option2, int mode);
// High word first, whereas the simulated unit's time command 0x258 takes the low word first. High
// 1 and low 2 stand for 4294967298.
ZV_API int ZV_WRabbitSetTime(int devidx, unsigned int timehigh, unsigned int timelow);
ZV_API int ZV_WRabbitGetTime(int devidx, unsigned int* timehigh, unsigned int* timelow, unsigned int* word2);
ZV_API int ZV_WRabbitGetTermOutput(int devidx, char* text, int* count);

// External FPGA link
ZV_API int ZV_ExtFPGAInitLink(int devidx, int linknumber, int mode);
ZV_API int ZV_ExtFPGAGetLinkStatus(int devidx, int linknumber, unsigned int* status);
ZV_API int ZV_ExtFPGASetMode(int devidx, int mode1, int mode2);
ZV_API int ZV_ExtFPGAResetStreamFifos(int devidx);
// One pointer serves both directions, chosen by write, which is why data is not const.
ZV_API int ZV_ExtFPGAUserCommand(int devidx, int write, unsigned int addr, unsigned int* data);
