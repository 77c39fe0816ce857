/*
 * Describes the foreign interface once, as a macro list that each user expands with two macros of
 * its own. CALLED receives a name, a result type and a parameter list in its own parentheses,
 * which keep the commas inside it from splitting the argument; UNUSED receives just a name. One
 * expansion can thus declare function pointers and another build the lookup table, both in the
 * same row order. The rows carry no separators, so the macros passed in must supply them. Every
 * row but the last ends in a backslash, and a row without one would cut the list short.
 */
#pragma once
// The calls of the piezo controller maker's GCS2 library ("libpi_pi_gcs2.so") that this program
// binds, declared here from what the program passes to them. The binding (PIGCS2DLL.h) and our
// simulated controller library (pigcs2sim/) both build on the rows below, so the two can never
// disagree about a signature.
//
// The binding requires every entry point of the library's interface, in the order of the rows.
// The program calls 38 of them, declared with their parameters; the others are only looked up and
// never called, so they carry no signature here.

#include <cstdint>

// The library's BOOL: non-zero is success (or true).
typedef int32_t PIBOOL;

// Parameter numbers and values that the program sends.
inline constexpr uint32_t PI_PARAM_FIRMWARE_VERSION = 0xFFFF0008;
// Parameter numbers are unsigned 32-bit to match the parameter arrays of PI_SPA, PI_qSPA and
// PI_qSEP. A signed type would not hold all of them: the firmware version's 0xFFFF0008 is
// 4294901768, above the int32_t limit of 2147483647. The constants are inline, so the header can
// be included in many source files without duplicate definitions.
inline constexpr uint32_t PI_PARAM_SERVO_CYCLE_TIME = 0x0E000200;
// PI_SPA takes its parameter numbers through a pointer to const, but PI_qSPA and PI_qSEP take a
// plain uint32_t pointer. The address of one of these constants therefore does not fit a query;
// the number has to be copied into a writable variable or array first.
inline constexpr uint32_t PI_PARAM_INPUT_OFFSET = 0x02000200;
// A number of its own beside the offset, so setting both takes two array elements, or two calls.
// PI_SPA, PI_qSPA and PI_qSEP have no count argument, unlike PI_CTO or PI_WGO: nothing in the call
// states how long the arrays are, so the caller must make them long enough for what the items
// string names.
inline constexpr uint32_t PI_PARAM_INPUT_GAIN = 0x02000300;
// Values of parameters travel as double in both directions, also where the setting is a whole
// number. A double holds every int32_t exactly, so such a value survives the trip, but one that is
// read back has to be converted before it is used as an integer. The strings argument is separate
// from the values, and only the queries take a size for it.
inline constexpr uint32_t PI_PARAM_CONTROL_INPUT = 0x06000500;
// PI_qSPA and PI_qSEP have the same signature, so the compiler does not notice when one is used
// for the other. In the GCS command set SPA concerns the settings in working memory and SEP those
// in non-volatile memory. PI_SEP and PI_WPA are UNUSED rows, so a setting changed through PI_SPA
// is not made permanent by these calls.
inline constexpr uint32_t PI_PARAM_GENERATOR_SETTING = 0x14000001;
// The rows PI_DDL, PI_qDDL_SYNC and PI_qDDL are UNUSED and have no signature, so this setting is
// reached by its number through the general parameter calls. Those return a PIBOOL, where zero
// means failure; the reason is then fetched with PI_GetError and turned into text with
// PI_TranslateError.
inline constexpr uint32_t PI_PARAM_DDL_SETTING = 0x1400000A;

// Trigger output parameters of PI_CTO.
inline constexpr int32_t PI_CTO_TRIGGER_MODE = 3;
inline constexpr int32_t PI_CTO_POLARITY = 7;

// The entry points in lookup order: CALLED(name, result, (parameters)) for those the program calls,
// UNUSED(name) for those it only requires.
#define VSK_PI_ENTRY_POINTS(CALLED, UNUSED)                                                                  \
  UNUSED(PI_InterfaceSetupDlg)                                                                               \
  UNUSED(PI_ConnectRS232)                                                                                    \
  UNUSED(PI_OpenRS232DaisyChain)                                                                             \
  UNUSED(PI_ConnectDaisyChainDevice)                                                                         \
  UNUSED(PI_CloseDaisyChain)                                                                                 \
  UNUSED(PI_ConnectNIgpib)                                                                                   \
  UNUSED(PI_ConnectTCPIP)                                                                                    \
  UNUSED(PI_EnableTCPIPScan)                                                                                 \
  UNUSED(PI_EnumerateTCPIPDevices)                                                                           \
  UNUSED(PI_ConnectTCPIPByDescription)                                                                       \
  UNUSED(PI_OpenTCPIPDaisyChain)                                                                             \
  CALLED(PI_EnumerateUSB, int32_t, (char* buffer, int32_t bufferSize, const char* filter))                   \
  CALLED(PI_ConnectUSB, int32_t, (const char* description))                                                  \
  UNUSED(PI_ConnectUSBWithBaudRate)                                                                          \
  UNUSED(PI_OpenUSBDaisyChain)                                                                               \
  UNUSED(PI_IsConnected)                                                                                     \
  CALLED(PI_CloseConnection, void, (int32_t id))                                                             \
  CALLED(PI_GetError, int32_t, (int32_t id))                                                                 \
  UNUSED(PI_SetErrorCheck)                                                                                   \
  CALLED(PI_TranslateError, PIBOOL, (int32_t errorCode, char* buffer, int32_t bufferSize))                   \
  UNUSED(PI_SetTimeout)                                                                                      \
  UNUSED(PI_SetDaisyChainScanMaxDeviceID)                                                                    \
  UNUSED(PI_EnableReconnect)                                                                                 \
  UNUSED(PI_SetNrTimeoutsBeforeClose)                                                                        \
  UNUSED(PI_qERR)                                                                                            \
  CALLED(PI_qIDN, PIBOOL, (int32_t id, char* buffer, int32_t bufferSize))                                    \
  UNUSED(PI_INI)                                                                                             \
  UNUSED(PI_qHLP)                                                                                            \
  UNUSED(PI_qHPA)                                                                                            \
  UNUSED(PI_qHPV)                                                                                            \
  UNUSED(PI_qCSV)                                                                                            \
  CALLED(PI_qOVF, PIBOOL, (int32_t id, const char* axes, PIBOOL* overflow))                                  \
  UNUSED(PI_RBT)                                                                                             \
  UNUSED(PI_REP)                                                                                             \
  UNUSED(PI_BDR)                                                                                             \
  UNUSED(PI_qBDR)                                                                                            \
  UNUSED(PI_DBR)                                                                                             \
  UNUSED(PI_qDBR)                                                                                            \
  UNUSED(PI_qVER)                                                                                            \
  UNUSED(PI_qSSN)                                                                                            \
  UNUSED(PI_CCT)                                                                                             \
  UNUSED(PI_qCCT)                                                                                            \
  UNUSED(PI_qTVI)                                                                                            \
  UNUSED(PI_IFC)                                                                                             \
  UNUSED(PI_qIFC)                                                                                            \
  UNUSED(PI_IFS)                                                                                             \
  UNUSED(PI_qIFS)                                                                                            \
  UNUSED(PI_qECO)                                                                                            \
  CALLED(PI_MOV, PIBOOL, (int32_t id, const char* axes, const double* targets))                              \
  UNUSED(PI_qMOV)                                                                                            \
  UNUSED(PI_MVR)                                                                                             \
  UNUSED(PI_MVE)                                                                                             \
  UNUSED(PI_POS)                                                                                             \
  CALLED(PI_qPOS, PIBOOL, (int32_t id, const char* axes, double* positions))                                 \
  CALLED(PI_IsMoving, PIBOOL, (int32_t id, const char* axes, PIBOOL* moving))                                \
  UNUSED(PI_HLT)                                                                                             \
  UNUSED(PI_STP)                                                                                             \
  UNUSED(PI_StopAll)                                                                                         \
  CALLED(PI_qONT, PIBOOL, (int32_t id, const char* axes, PIBOOL* onTarget))                                  \
  UNUSED(PI_RTO)                                                                                             \
  UNUSED(PI_qRTO)                                                                                            \
  CALLED(PI_ATZ, PIBOOL,                                                                                     \
         (int32_t id, const char* axes, const double* lowVoltages, const PIBOOL* useDefaults))               \
  CALLED(PI_qATZ, PIBOOL, (int32_t id, const char* axes, int32_t* zeroed))                                   \
  UNUSED(PI_AOS)                                                                                             \
  UNUSED(PI_qAOS)                                                                                            \
  UNUSED(PI_HasPosChanged)                                                                                   \
  UNUSED(PI_GetErrorStatus)                                                                                  \
  UNUSED(PI_SVA)                                                                                             \
  UNUSED(PI_qSVA)                                                                                            \
  UNUSED(PI_SVR)                                                                                             \
  UNUSED(PI_DFH)                                                                                             \
  UNUSED(PI_qDFH)                                                                                            \
  UNUSED(PI_GOH)                                                                                             \
  CALLED(PI_qCST, PIBOOL, (int32_t id, const char* axes, char* names, int32_t bufferSize))                   \
  UNUSED(PI_CST)                                                                                             \
  UNUSED(PI_qVST)                                                                                            \
  UNUSED(PI_qPUN)                                                                                            \
  CALLED(PI_SVO, PIBOOL, (int32_t id, const char* axes, const PIBOOL* servoOn))                              \
  UNUSED(PI_qSVO)                                                                                            \
  UNUSED(PI_SMO)                                                                                             \
  UNUSED(PI_qSMO)                                                                                            \
  UNUSED(PI_DCO)                                                                                             \
  UNUSED(PI_qDCO)                                                                                            \
  UNUSED(PI_BRA)                                                                                             \
  UNUSED(PI_qBRA)                                                                                            \
  UNUSED(PI_RON)                                                                                             \
  UNUSED(PI_qRON)                                                                                            \
  UNUSED(PI_VEL)                                                                                             \
  UNUSED(PI_qVEL)                                                                                            \
  UNUSED(PI_JOG)                                                                                             \
  UNUSED(PI_qJOG)                                                                                            \
  UNUSED(PI_qTCV)                                                                                            \
  UNUSED(PI_VLS)                                                                                             \
  UNUSED(PI_qVLS)                                                                                            \
  UNUSED(PI_ACC)                                                                                             \
  UNUSED(PI_qACC)                                                                                            \
  UNUSED(PI_DEC)                                                                                             \
  UNUSED(PI_qDEC)                                                                                            \
  UNUSED(PI_VCO)                                                                                             \
  UNUSED(PI_qVCO)                                                                                            \
  CALLED(PI_SPA, PIBOOL,                                                                                     \
         (int32_t id, const char* items, const uint32_t* parameters, const double* values,                   \
          const char* strings))                                                                              \
  CALLED(PI_qSPA, PIBOOL,                                                                                    \
         (int32_t id, const char* items, uint32_t* parameters, double* values, char* strings,                \
          int32_t stringsSize))                                                                              \
  UNUSED(PI_SEP)                                                                                             \
  CALLED(PI_qSEP, PIBOOL,                                                                                    \
         (int32_t id, const char* items, uint32_t* parameters, double* values, char* strings,                \
          int32_t stringsSize))                                                                              \
  UNUSED(PI_WPA)                                                                                             \
  UNUSED(PI_RPA)                                                                                             \
  UNUSED(PI_SPA_String)                                                                                      \
  UNUSED(PI_qSPA_String)                                                                                     \
  UNUSED(PI_SEP_String)                                                                                      \
  UNUSED(PI_qSEP_String)                                                                                     \
  UNUSED(PI_SPA_int64)                                                                                       \
  UNUSED(PI_qSPA_int64)                                                                                      \
  UNUSED(PI_SEP_int64)                                                                                       \
  UNUSED(PI_qSEP_int64)                                                                                      \
  UNUSED(PI_STE)                                                                                             \
  UNUSED(PI_qSTE)                                                                                            \
  UNUSED(PI_IMP)                                                                                             \
  UNUSED(PI_IMP_PulseWidth)                                                                                  \
  UNUSED(PI_qIMP)                                                                                            \
  UNUSED(PI_SAI)                                                                                             \
  UNUSED(PI_qSAI)                                                                                            \
  UNUSED(PI_qSAI_ALL)                                                                                        \
  CALLED(PI_CCL, PIBOOL, (int32_t id, int32_t commandLevel, const char* password))                           \
  UNUSED(PI_qCCL)                                                                                            \
  UNUSED(PI_AVG)                                                                                             \
  UNUSED(PI_qAVG)                                                                                            \
  UNUSED(PI_qHAR)                                                                                            \
  UNUSED(PI_qLIM)                                                                                            \
  UNUSED(PI_qTRS)                                                                                            \
  UNUSED(PI_FNL)                                                                                             \
  UNUSED(PI_FPL)                                                                                             \
  UNUSED(PI_FRF)                                                                                             \
  UNUSED(PI_FED)                                                                                             \
  UNUSED(PI_qFRF)                                                                                            \
  UNUSED(PI_DIO)                                                                                             \
  UNUSED(PI_qDIO)                                                                                            \
  UNUSED(PI_qTIO)                                                                                            \
  UNUSED(PI_IsControllerReady)                                                                               \
  UNUSED(PI_qSRG)                                                                                            \
  UNUSED(PI_ATC)                                                                                             \
  UNUSED(PI_qATC)                                                                                            \
  UNUSED(PI_qATS)                                                                                            \
  UNUSED(PI_SPI)                                                                                             \
  UNUSED(PI_qSPI)                                                                                            \
  UNUSED(PI_SCT)                                                                                             \
  UNUSED(PI_qSCT)                                                                                            \
  UNUSED(PI_SST)                                                                                             \
  UNUSED(PI_qSST)                                                                                            \
  UNUSED(PI_IsRunningMacro)                                                                                  \
  UNUSED(PI_MAC_BEG)                                                                                         \
  UNUSED(PI_MAC_START)                                                                                       \
  UNUSED(PI_MAC_NSTART)                                                                                      \
  UNUSED(PI_MAC_START_Args)                                                                                  \
  UNUSED(PI_MAC_NSTART_Args)                                                                                 \
  UNUSED(PI_MAC_END)                                                                                         \
  UNUSED(PI_MAC_DEL)                                                                                         \
  UNUSED(PI_MAC_DEF)                                                                                         \
  UNUSED(PI_MAC_qDEF)                                                                                        \
  UNUSED(PI_MAC_qERR)                                                                                        \
  UNUSED(PI_MAC_qFREE)                                                                                       \
  UNUSED(PI_qMAC)                                                                                            \
  UNUSED(PI_qRMC)                                                                                            \
  UNUSED(PI_DEL)                                                                                             \
  UNUSED(PI_WAC)                                                                                             \
  UNUSED(PI_MEX)                                                                                             \
  UNUSED(PI_VAR)                                                                                             \
  UNUSED(PI_qVAR)                                                                                            \
  UNUSED(PI_GcsCommandset)                                                                                   \
  UNUSED(PI_GcsGetAnswer)                                                                                    \
  UNUSED(PI_GcsGetAnswerSize)                                                                                \
  CALLED(PI_qTMN, PIBOOL, (int32_t id, const char* axes, double* limits))                                    \
  CALLED(PI_qTMX, PIBOOL, (int32_t id, const char* axes, double* limits))                                    \
  UNUSED(PI_NLM)                                                                                             \
  UNUSED(PI_qNLM)                                                                                            \
  UNUSED(PI_PLM)                                                                                             \
  UNUSED(PI_qPLM)                                                                                            \
  UNUSED(PI_SSL)                                                                                             \
  UNUSED(PI_qSSL)                                                                                            \
  UNUSED(PI_qVMO)                                                                                            \
  CALLED(PI_IsGeneratorRunning, PIBOOL,                                                                      \
         (int32_t id, const int32_t* generators, PIBOOL* running, int32_t count))                            \
  UNUSED(PI_qTWG)                                                                                            \
  UNUSED(PI_WAV_SIN_P)                                                                                       \
  CALLED(PI_WAV_LIN, PIBOOL,                                                                                 \
         (int32_t id, int32_t table, int32_t offset, int32_t points, int32_t appendMode,                     \
          int32_t speedUpDown, double amplitude, double waveOffset, int32_t segmentLength))                  \
  UNUSED(PI_WAV_RAMP)                                                                                        \
  CALLED(PI_WGO, PIBOOL, (int32_t id, const int32_t* generators, const int32_t* startModes, int32_t count))  \
  UNUSED(PI_qWGO)                                                                                            \
  CALLED(PI_WGC, PIBOOL, (int32_t id, const int32_t* generators, const int32_t* cycles, int32_t count))      \
  UNUSED(PI_qWGC)                                                                                            \
  CALLED(PI_WSL, PIBOOL, (int32_t id, const int32_t* generators, const int32_t* tables, int32_t count))      \
  UNUSED(PI_qWSL)                                                                                            \
  CALLED(PI_DTC, PIBOOL, (int32_t id, const int32_t* tables, int32_t count))                                 \
  UNUSED(PI_qDTL)                                                                                            \
  CALLED(PI_WCL, PIBOOL, (int32_t id, const int32_t* tables, int32_t count))                                 \
  UNUSED(PI_qTLT)                                                                                            \
  CALLED(PI_qGWD_SYNC, PIBOOL,                                                                               \
         (int32_t id, int32_t table, int32_t firstPoint, int32_t count, double* values))                     \
  UNUSED(PI_qGWD)                                                                                            \
  CALLED(PI_WOS, PIBOOL, (int32_t id, const int32_t* generators, const double* offsets, int32_t count))      \
  UNUSED(PI_qWOS)                                                                                            \
  CALLED(PI_WTR, PIBOOL,                                                                                     \
         (int32_t id, const int32_t* generators, const int32_t* tableRates, const int32_t* interpolations,   \
          int32_t count))                                                                                    \
  UNUSED(PI_qWTR)                                                                                            \
  UNUSED(PI_DDL)                                                                                             \
  UNUSED(PI_qDDL_SYNC)                                                                                       \
  UNUSED(PI_qDDL)                                                                                            \
  CALLED(PI_DPO, PIBOOL, (int32_t id, const char* axes))                                                     \
  UNUSED(PI_qWMS)                                                                                            \
  CALLED(PI_TWC, PIBOOL, (int32_t id))                                                                       \
  CALLED(PI_TWS, PIBOOL,                                                                                     \
         (int32_t id, const int32_t* lines, const int32_t* points, const int32_t* switches, int32_t count))  \
  UNUSED(PI_qTWS)                                                                                            \
  CALLED(PI_CTO, PIBOOL,                                                                                     \
         (int32_t id, const int32_t* lines, const int32_t* parameters, const double* values, int32_t count)) \
  UNUSED(PI_CTOString)                                                                                       \
  UNUSED(PI_qCTO)                                                                                            \
  UNUSED(PI_qCTOString)                                                                                      \
  UNUSED(PI_TRO)                                                                                             \
  UNUSED(PI_qTRO)                                                                                            \
  UNUSED(PI_qHDR)                                                                                            \
  UNUSED(PI_qTNR)                                                                                            \
  CALLED(PI_DRC, PIBOOL, (int32_t id, const int32_t* tables, const char* sources, const int32_t* options))   \
  UNUSED(PI_qDRC)                                                                                            \
  CALLED(PI_qDRR_SYNC, PIBOOL,                                                                               \
         (int32_t id, int32_t table, int32_t firstPoint, int32_t count, double* values))                     \
  UNUSED(PI_qDRR)                                                                                            \
  UNUSED(PI_DRT)                                                                                             \
  UNUSED(PI_qDRT)                                                                                            \
  CALLED(PI_RTR, PIBOOL, (int32_t id, int32_t recordRate))                                                   \
  UNUSED(PI_qRTR)                                                                                            \
  UNUSED(PI_WGR)                                                                                             \
  UNUSED(PI_qDRL)                                                                                            \
  UNUSED(PI_VMA)                                                                                             \
  UNUSED(PI_qVMA)                                                                                            \
  UNUSED(PI_VMI)                                                                                             \
  UNUSED(PI_qVMI)                                                                                            \
  UNUSED(PI_VOL)                                                                                             \
  UNUSED(PI_qVOL)                                                                                            \
  UNUSED(PI_qTPC)                                                                                            \
  UNUSED(PI_ONL)                                                                                             \
  UNUSED(PI_qONL)                                                                                            \
  UNUSED(PI_qTAD)                                                                                            \
  UNUSED(PI_qTNS)                                                                                            \
  UNUSED(PI_qTSP)                                                                                            \
  UNUSED(PI_SCN)                                                                                             \
  UNUSED(PI_qSCN)                                                                                            \
  UNUSED(PI_qTSC)                                                                                            \
  UNUSED(PI_APG)                                                                                             \
  UNUSED(PI_qAPG)                                                                                            \
  UNUSED(PI_OAC)                                                                                             \
  UNUSED(PI_qOAC)                                                                                            \
  UNUSED(PI_OAD)                                                                                             \
  UNUSED(PI_qOAD)                                                                                            \
  UNUSED(PI_ODC)                                                                                             \
  UNUSED(PI_qODC)                                                                                            \
  UNUSED(PI_OCD)                                                                                             \
  UNUSED(PI_qOCD)                                                                                            \
  UNUSED(PI_OSM)                                                                                             \
  UNUSED(PI_qOSM)                                                                                            \
  UNUSED(PI_OSMf)                                                                                            \
  UNUSED(PI_qOSMf)                                                                                           \
  UNUSED(PI_OVL)                                                                                             \
  UNUSED(PI_qOVL)                                                                                            \
  UNUSED(PI_qOSN)                                                                                            \
  UNUSED(PI_SSA)                                                                                             \
  UNUSED(PI_qSSA)                                                                                            \
  UNUSED(PI_RNP)                                                                                             \
  UNUSED(PI_PGS)                                                                                             \
  UNUSED(PI_qTAC)                                                                                            \
  UNUSED(PI_qTAV)                                                                                            \
  UNUSED(PI_OMA)                                                                                             \
  UNUSED(PI_qOMA)                                                                                            \
  UNUSED(PI_OMR)                                                                                             \
  UNUSED(PI_qJAS)                                                                                            \
  UNUSED(PI_JAX)                                                                                             \
  UNUSED(PI_qJAX)                                                                                            \
  UNUSED(PI_qJBS)                                                                                            \
  UNUSED(PI_JDT)                                                                                             \
  UNUSED(PI_JLT)                                                                                             \
  UNUSED(PI_qJLT)                                                                                            \
  UNUSED(PI_JON)                                                                                             \
  UNUSED(PI_qJON)                                                                                            \
  UNUSED(PI_AAP)                                                                                             \
  UNUSED(PI_FIO)                                                                                             \
  UNUSED(PI_FLM)                                                                                             \
  UNUSED(PI_FLS)                                                                                             \
  UNUSED(PI_FSA)                                                                                             \
  UNUSED(PI_FSC)                                                                                             \
  UNUSED(PI_FSM)                                                                                             \
  UNUSED(PI_qFSS)                                                                                            \
  UNUSED(PI_SGA)                                                                                             \
  UNUSED(PI_qSGA)                                                                                            \
  UNUSED(PI_NAV)                                                                                             \
  UNUSED(PI_qNAV)                                                                                            \
  UNUSED(PI_GetDynamicMoveBufferSize)                                                                        \
  UNUSED(PI_qCOV)                                                                                            \
  UNUSED(PI_MOD)                                                                                             \
  UNUSED(PI_qMOD)                                                                                            \
  UNUSED(PI_qDIA)                                                                                            \
  UNUSED(PI_qHDI)                                                                                            \
  UNUSED(PI_qHIS)                                                                                            \
  UNUSED(PI_HIS)                                                                                             \
  UNUSED(PI_qHIE)                                                                                            \
  UNUSED(PI_qHIB)                                                                                            \
  UNUSED(PI_HIL)                                                                                             \
  UNUSED(PI_qHIL)                                                                                            \
  UNUSED(PI_HIN)                                                                                             \
  UNUSED(PI_qHIN)                                                                                            \
  UNUSED(PI_HIA)                                                                                             \
  UNUSED(PI_qHIA)                                                                                            \
  UNUSED(PI_HDT)                                                                                             \
  UNUSED(PI_qHDT)                                                                                            \
  UNUSED(PI_HIT)                                                                                             \
  UNUSED(PI_qHIT)                                                                                            \
  UNUSED(PI_qMAN)                                                                                            \
  UNUSED(PI_GetSupportedParameters)                                                                          \
  UNUSED(PI_GetSupportedControllers)                                                                         \
  UNUSED(PI_GetAsyncBufferIndex)                                                                             \
  UNUSED(PI_GetAsyncBuffer)                                                                                  \
  UNUSED(PI_AddStage)                                                                                        \
  UNUSED(PI_RemoveStage)                                                                                     \
  UNUSED(PI_OpenUserStagesEditDialog)                                                                        \
  UNUSED(PI_OpenPiStagesEditDialog)
