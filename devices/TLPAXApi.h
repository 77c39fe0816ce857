#pragma once
// The calls of the polarimeter maker's library that this program binds, declared from what the
// program passes to them. The binding (instrument/devices/TLPAXImport.h) and our simulated
// polarimeter library (tlpaxsim/) both build on the rows below, so the two never disagree about
// a signature.
//
// The binding requires every entry point of the library's interface, in the order of the rows.
// The program calls 14 of them, declared with their parameters; the others are only looked up and
// never called, so they carry no signature here. Every call returns a status: 0 is success.

#include <cstdint>

using TLPAXStatus = int32_t;
using TLPAXSession = uint32_t;

// Statuses the program tells apart.
inline constexpr uint32_t kTLPAXNoInstrument = 0xBFFF0011;    // no polarimeter connected
inline constexpr uint32_t kTLPAXCountNotReady = 0xBFFC0905;   // waveplate count not yet available
inline constexpr uint32_t kTLPAXScanWarning = 0x3FFC0914;     // the latest scan comes with a warning
// Texts of the library are zero-terminated and fit into buffers of this size.
inline constexpr int kTLPAXBufferSize = 1024;

// The entry points in lookup order: CALLED(name, (parameters)) for those the program calls,
// UNUSED(name) for those it only requires.
#define VSK_TLPAX_ENTRY_POINTS(CALLED, UNUSED)                                                   \
  CALLED(TLPAX_findRsrc, (TLPAXSession vi, uint32_t * count))                                   \
  CALLED(TLPAX_getRsrcName, (TLPAXSession vi, uint32_t index, char* name))                      \
  CALLED(TLPAX_init, (const char* resource, uint16_t idQuery, uint16_t reset, TLPAXSession* vi)) \
  CALLED(TLPAX_close, (TLPAXSession vi))                                                        \
  CALLED(TLPAX_errorMessage, (TLPAXSession vi, TLPAXStatus status, char* text))                 \
  UNUSED(TLPAX_identificationQuery)                                                             \
  UNUSED(TLPAX_revisionQuery)                                                                   \
  CALLED(TLPAX_getMeasurementMode, (TLPAXSession vi, uint32_t * mode))                          \
  CALLED(TLPAX_setMeasurementMode, (TLPAXSession vi, uint32_t mode))                            \
  UNUSED(TLPAX_getBasicScanRate)                                                                \
  UNUSED(TLPAX_setBasicScanRate)                                                                \
  UNUSED(TLPAX_getBasicScanRateLimits)                                                          \
  UNUSED(TLPAX_getPowerRange)                                                                   \
  UNUSED(TLPAX_setPowerRange)                                                                   \
  UNUSED(TLPAX_getPowerRangeLimits)                                                             \
  UNUSED(TLPAX_getPowerRangeIndex)                                                              \
  UNUSED(TLPAX_setPowerRangeIndex)                                                              \
  UNUSED(TLPAX_getPowerAutoRange)                                                               \
  CALLED(TLPAX_setPowerAutoRange, (TLPAXSession vi, uint16_t on))                               \
  UNUSED(TLPAX_setPowerOneTimeAutoRange)                                                        \
  UNUSED(TLPAX_getWavelength)                                                                   \
  CALLED(TLPAX_setWavelength, (TLPAXSession vi, double metres))                                 \
  UNUSED(TLPAX_getWavelengthLimits)                                                             \
  CALLED(TLPAX_getLatestScan, (TLPAXSession vi, uint32_t * scan))                               \
  CALLED(TLPAX_releaseScan, (TLPAXSession vi, uint32_t scan))                                   \
  UNUSED(TLPAX_getPolarization)                                                                 \
  CALLED(TLPAX_getStokesNormalized, (TLPAXSession vi, uint32_t scan, double* s1, double* s2, double* s3)) \
  UNUSED(TLPAX_getStokes)                                                                       \
  UNUSED(TLPAX_getDOP)                                                                          \
  CALLED(TLPAX_getPower, (TLPAXSession vi, uint32_t scan, double* total, double* polarised, double* unpolarised)) \
  UNUSED(TLPAX_getSaturation)                                                                   \
  UNUSED(TLPAX_getTimeStamp)                                                                    \
  UNUSED(TLPAX_getRevTime)                                                                      \
  CALLED(TLPAX_getWaveplateCount, (TLPAXSession vi, uint32_t which, uint32_t * count))          \
  UNUSED(TLPAX_getMisalignment)                                                                 \
  UNUSED(TLPAX_getUsedTIA)                                                                      \
  UNUSED(TLPAX_getFlags)                                                                        \
  UNUSED(TLPAX_getIsTemperatureTooHigh)                                                         \
  UNUSED(TLPAX_getExtPowerSupply)                                                               \
  UNUSED(TLPAX_getCorrectionAngle)                                                              \
  UNUSED(TLPAX_setCorrectionAngleData)                                                          \
  UNUSED(TLPAX_getCorrectionAngleData)                                                          \
  UNUSED(TLPAX_setCorrectionAngleCount)                                                         \
  UNUSED(TLPAX_getCorrectionAngleCount)                                                         \
  UNUSED(TLPAX_setCorrectionAngleMotorSpeed)                                                    \
  UNUSED(TLPAX_getCorrectionAngleMotorSpeed)                                                    \
  UNUSED(TLPAX_setAzimuthCorrectionAngle)                                                       \
  UNUSED(TLPAX_getAzimuthCorrectionAngle)                                                       \
  UNUSED(TLPAX_startStopDataAquisition)                                                         \
  UNUSED(TLPAX_getDataAquisitionThreadState)                                                    \
  UNUSED(TLPAX_triggerSnapshot)                                                                 \
  UNUSED(TLPAX_getSnapshotResult1)                                                              \
  UNUSED(TLPAX_getSnapshotResult2)                                                              \
  UNUSED(TLPAX_getSnapshotSetup1)                                                               \
  UNUSED(TLPAX_getSnapshotSetup2)                                                               \
  UNUSED(TLPAX_getSnapshotSetup3)                                                               \
  UNUSED(TLPAX_getSnapshotRawResult1)                                                           \
  UNUSED(TLPAX_getSnapshotRawResult2)                                                           \
  UNUSED(TLPAX_recalculateSnapshot)
