/*
 * Supplies the types, constants and X-macro table behind each DAQmx call, with no executable code
 * of its own. A user hands VSK_DAQMX_ENTRY_POINTS a macro of two parameters, which is expanded
 * once per row: NIDAQmxImport.h declares a pointer type and variable from each, and
 * NIDAQmxImport.cpp defines the variables and fills the lookup table. Each parameter list keeps
 * its own parentheses, so that its commas do not split the macro argument. A new row also needs
 * kNILibEntryPointCount raised by hand, and a library without that entry point then no longer
 * counts as loaded.
 */
#pragma once
// The calls of the data-acquisition maker's library ("libnidaqmx.so") that this program binds,
// declared here from what the program passes to them: the basic types, the constants by their
// published names and values, and one row per entry point with its parameters. The binding
// (NIDAQmxImport.h) and our simulated library (daqmxsim/) both build on these rows, so the two can
// never disagree about a signature.

#include <cstdint>

// A task of the library; never 0 for a task that exists.
typedef void* TaskHandle;
// Four bytes wide, unlike the one-byte C++ bool. DAQmxIsTaskDone writes through a pointer to it,
// so the variable behind that pointer must really be a bool32; a bool there would have its
// neighbours overwritten.
typedef uint32_t bool32;

// The library calls this when a task ends by itself or through an error; a negative status carries
// the error. callbackData is the pointer given at registration, handed back unchanged, so the
// object behind it must outlive the registration.
typedef int32_t (*DAQmxDoneEventCallbackPtr)(TaskHandle taskHandle, int32_t status, void* callbackData);
// nSamples repeats the interval chosen at registration. With 1000 the call comes after samples
// 1000, 2000, 3000 and so on, and a callback that reads must take 1000 per channel each time or
// the buffer fills up.
typedef int32_t (*DAQmxEveryNSamplesEventCallbackPtr)(TaskHandle taskHandle, int32_t everyNsamplesEventType,
                                                      uint32_t nSamples, void* callbackData);
// signalID tells which of the registered signals occurred, so one function can serve several
// registrations.
typedef int32_t (*DAQmxSignalEventCallbackPtr)(TaskHandle taskHandle, int32_t signalID, void* callbackData);

// Values passed to and returned by the library.
inline constexpr int32_t DAQmx_Val_Volts = 10348;
// As the units argument this makes customScaleName necessary, and minVal and maxVal are then given
// in the scale's units instead of volts.
inline constexpr int32_t DAQmx_Val_FromCustomScale = 10065;
// Leaves the terminal configuration to the driver, which picks the channel's default. It has the
// same value as DAQmx_Val_Auto but belongs to another parameter.
inline constexpr int32_t DAQmx_Val_Cfg_Default = -1;
inline constexpr int32_t DAQmx_Val_RSE = 10083;
inline constexpr int32_t DAQmx_Val_NRSE = 10078;
// A differential channel measures between two input terminals, so it occupies twice as many as a
// single-ended one (RSE or NRSE).
inline constexpr int32_t DAQmx_Val_Diff = 10106;
inline constexpr int32_t DAQmx_Val_PseudoDiff = 12529;
inline constexpr int32_t DAQmx_Val_Rising = 10280;
// The edge constants serve three parameters: activeEdge of the sample clock, triggerEdge of the
// start trigger and edge of the frequency measurement.
inline constexpr int32_t DAQmx_Val_Falling = 10171;
inline constexpr int32_t DAQmx_Val_FiniteSamps = 10178;
// The sample mode changes what sampsPerChan means. In finite mode it is the exact number of
// samples after which the task ends; in continuous mode the task runs until stopped and the number
// only guides the size of the buffer.
inline constexpr int32_t DAQmx_Val_ContSamps = 10123;
// Transfers one sample per clock edge without a buffer, for control loops that must keep pace with
// the clock.
inline constexpr int32_t DAQmx_Val_HWTimedSinglePoint = 12522;
inline constexpr int32_t DAQmx_Val_Low = 10214;
// Low and High name a line level, both for the idleState of a pulse output and for the level at
// which a digital pause trigger holds the task.
inline constexpr int32_t DAQmx_Val_High = 10192;
inline constexpr int32_t DAQmx_Val_Hz = 10373;
// In a frequency measurement the units also decide how minVal and maxVal are read, so the limits
// must change together with them.
inline constexpr int32_t DAQmx_Val_Seconds = 10364;
inline constexpr int32_t DAQmx_Val_Ticks = 10304;
// Times a period of the signal with a single counter, which suits slow signals. measTime and
// divisor matter just to the two-counter methods below.
inline constexpr int32_t DAQmx_Val_LowFreq1Ctr = 10105;
// Counts signal edges during measTime: 10000 edges in 0.01 s make 1 MHz. One edge more or less is
// then an error of 100 Hz, and a longer measTime reduces it.
inline constexpr int32_t DAQmx_Val_HighFreq2Ctr = 10157;
// Divides the signal by divisor before timing it, so a divisor of 4 times four periods at once and
// lessens the rounding to whole timebase ticks.
inline constexpr int32_t DAQmx_Val_LargeRng2Ctr = 10205;
inline constexpr bool32 DAQmx_Val_GroupByChannel = 0;
// Decides the layout of arrays with several channels. Two channels A and B with three samples lie
// as A0 A1 A2 B0 B1 B2 when grouped by channel, and as A0 B0 A1 B1 A2 B2 when grouped by scan
// number. The SPI code needs the second layout because it passes an array of structures, one per
// sample.
inline constexpr bool32 DAQmx_Val_GroupByScanNumber = 1;
inline constexpr int32_t DAQmx_Val_ChanPerLine = 0;
// Puts all lines of the list into one channel, whereas ChanPerLine makes a channel of each. The
// choice sets how many bytes DAQmxReadDigitalLines returns per channel and sample, and so how
// large the buffer must be.
inline constexpr int32_t DAQmx_Val_ChanForAllLines = 1;
// As numSampsPerChan of a read it means all samples of a finite task, waiting for them, but just
// those already in the buffer for a continuous task.
inline constexpr int32_t DAQmx_Val_Auto = -1;
// Timeouts are in seconds. This value waits without end, 0 tries once and returns, and 10.0 gives
// up after ten seconds with an error.
inline constexpr double DAQmx_Val_WaitInfinitely = -1.0;

// Task-control actions.
inline constexpr int32_t DAQmx_Val_Task_Start = 0;
// Start is 0, so an action variable that is merely zero-initialised starts the task.
inline constexpr int32_t DAQmx_Val_Task_Stop = 1;
inline constexpr int32_t DAQmx_Val_Task_Verify = 2;
// Commit reserves the resources and programs the hardware ahead of time, which shortens a later
// start. It pays when a task is started and stopped repeatedly.
inline constexpr int32_t DAQmx_Val_Task_Commit = 3;
inline constexpr int32_t DAQmx_Val_Task_Reserve = 4;
// Gives the reserved resources back while the task itself stays, so that another task can use the
// same lines or counters.
inline constexpr int32_t DAQmx_Val_Task_Unreserve = 5;
// Ends a running task at once, without waiting for its samples; the handle remains and still has
// to be cleared.
inline constexpr int32_t DAQmx_Val_Task_Abort = 6;

// Timing types, pause triggers, software triggers and events.
inline constexpr int32_t DAQmx_Val_SampClk = 10388;
inline constexpr int32_t DAQmx_Val_Handshake = 10389;
// For counter tasks whose timing lies in the pulses themselves, so no sample clock is configured.
inline constexpr int32_t DAQmx_Val_Implicit = 10451;
// Each read or write call takes its sample at that moment, so the program's own speed sets the
// timing.
inline constexpr int32_t DAQmx_Val_OnDemand = 10390;
inline constexpr int32_t DAQmx_Val_ChangeDetection = 12504;
// Choosing this pause trigger type is the first of three settings: the source line and the level
// that pauses are set by the two DAQmxSetDigLvlPauseTrig calls. DAQmx_Val_None switches pausing
// off again.
inline constexpr int32_t DAQmx_Val_DigLvl = 10152;
inline constexpr int32_t DAQmx_Val_None = 10230;
inline constexpr int32_t DAQmx_Val_AdvanceTrigger = 12488;
inline constexpr int32_t DAQmx_Val_Acquired_Into_Buffer = 1;
// Events on input tasks count samples acquired into the buffer, those on output tasks count
// samples transferred out of it; the type has to fit the direction of the task.
inline constexpr int32_t DAQmx_Val_Transferred_From_Buffer = 2;
inline constexpr int32_t DAQmx_Val_SampleClock = 12487;
inline constexpr int32_t DAQmx_Val_SampleCompleteEvent = 12530;
// The three constants ending here are signalID values for DAQmxRegisterSignalEvent, not timing
// types, although SampleClock reads much like SampClk.
inline constexpr int32_t DAQmx_Val_CounterOutputEvent = 12494;

// Logging modes and file operations.
inline constexpr int32_t DAQmx_Val_Off = 10231;
inline constexpr int32_t DAQmx_Val_Log = 15844;
// Writes to the file and still lets the program read the samples; with DAQmx_Val_Log they go to
// the file alone.
inline constexpr int32_t DAQmx_Val_LogAndRead = 15842;
inline constexpr int32_t DAQmx_Val_Open = 10437;
inline constexpr int32_t DAQmx_Val_OpenOrCreate = 15846;
// Discards the contents of an existing file. Open needs the file to exist, OpenOrCreate accepts
// both cases, and Create fails when the file is already there.
inline constexpr int32_t DAQmx_Val_CreateOrReplace = 15847;
inline constexpr int32_t DAQmx_Val_Create = 15848;

// Task attributes for DAQmxGetTaskAttribute.
inline constexpr int32_t DAQmx_Task_Name = 0x1276;
// DAQmxGetTaskAttribute takes a void pointer, so the compiler cannot check the variable behind it:
// the two counts need a uint32_t, Complete a bool32. Name needs a character buffer, followed by
// its size as the extra argument.
inline constexpr int32_t DAQmx_Task_NumChans = 0x2181;
inline constexpr int32_t DAQmx_Task_NumDevices = 0x29BA;
inline constexpr int32_t DAQmx_Task_Complete = 0x1274;

// Status codes that callers test for.
inline constexpr int32_t DAQmxErrorDigitalLinesReserved = -200587;
// Both codes are negative, so a general test for a status below 0 catches them too; a special case
// for either must come before that test.
inline constexpr int32_t DAQmxErrorDeviceNotPresent = -88709;

// The entry points in the order in which the binding looks them up: X(name, (parameters)).
// Every one returns the library's int32 status: 0 success, negative an error, positive a warning.
#define VSK_DAQMX_ENTRY_POINTS(X)                                                                          \
  X(DAQmxLoadTask, (const char* taskName, TaskHandle* taskHandle))                                         \
  X(DAQmxCreateTask, (const char* taskName, TaskHandle* taskHandle))                                       \
  X(DAQmxAddGlobalChansToTask, (TaskHandle taskHandle, const char* channelNames))                          \
  X(DAQmxStartTask, (TaskHandle taskHandle))                                                               \
  X(DAQmxStopTask, (TaskHandle taskHandle))                                                                \
  X(DAQmxClearTask, (TaskHandle taskHandle))                                                               \
  X(DAQmxWaitUntilTaskDone, (TaskHandle taskHandle, double timeToWait))                                    \
  X(DAQmxIsTaskDone, (TaskHandle taskHandle, bool32 * isTaskDone))                                         \
  X(DAQmxTaskControl, (TaskHandle taskHandle, int32_t action))                                             \
  X(DAQmxGetNthTaskChannel, (TaskHandle taskHandle, uint32_t index, char* buffer, int32_t bufferSize))     \
  X(DAQmxGetNthTaskDevice, (TaskHandle taskHandle, uint32_t index, char* buffer, int32_t bufferSize))      \
  X(DAQmxGetTaskAttribute, (TaskHandle taskHandle, int32_t attribute, void* value, ...))                   \
  X(DAQmxRegisterEveryNSamplesEvent,                                                                       \
    (TaskHandle task, int32_t everyNsamplesEventType, uint32_t nSamples, uint32_t options,                 \
     DAQmxEveryNSamplesEventCallbackPtr callbackFunction, void* callbackData))                             \
  X(DAQmxRegisterDoneEvent,                                                                                \
    (TaskHandle task, uint32_t options, DAQmxDoneEventCallbackPtr callbackFunction, void* callbackData))   \
  X(DAQmxRegisterSignalEvent, (TaskHandle task, int32_t signalID, uint32_t options,                        \
                               DAQmxSignalEventCallbackPtr callbackFunction, void* callbackData))          \
  X(DAQmxCreateAIVoltageChan,                                                                              \
    (TaskHandle taskHandle, const char* physicalChannel, const char* nameToAssignToChannel,                \
     int32_t terminalConfig, double minVal, double maxVal, int32_t units, const char* customScaleName))    \
  X(DAQmxCreateCOPulseChanTicks,                                                                           \
    (TaskHandle taskHandle, const char* counter, const char* nameToAssignToChannel,                        \
     const char* sourceTerminal, int32_t idleState, int32_t initialDelay, int32_t lowTicks,                \
     int32_t highTicks))                                                                                   \
  X(DAQmxCreateDIChan,                                                                                     \
    (TaskHandle taskHandle, const char* lines, const char* nameToAssignToLines, int32_t lineGrouping))     \
  X(DAQmxCreateDOChan,                                                                                     \
    (TaskHandle taskHandle, const char* lines, const char* nameToAssignToLines, int32_t lineGrouping))     \
  X(DAQmxCreateCIFreqChan, (TaskHandle taskHandle, const char* counter, const char* nameToAssignToChannel, \
                            double minVal, double maxVal, int32_t units, int32_t edge, int32_t measMethod, \
                            double measTime, uint32_t divisor, const char* customScaleName))               \
  X(DAQmxCfgSampClkTiming, (TaskHandle taskHandle, const char* source, double rate, int32_t activeEdge,    \
                            int32_t sampleMode, uint64_t sampsPerChan))                                    \
  X(DAQmxCfgHandshakingTiming, (TaskHandle taskHandle, int32_t sampleMode, uint64_t sampsPerChan))         \
  X(DAQmxCfgImplicitTiming, (TaskHandle taskHandle, int32_t sampleMode, uint64_t sampsPerChan))            \
  X(DAQmxCfgDigEdgeStartTrig, (TaskHandle taskHandle, const char* triggerSource, int32_t triggerEdge))     \
  X(DAQmxReadAnalogF64,                                                                                    \
    (TaskHandle taskHandle, int32_t numSampsPerChan, double timeout, bool32 fillMode, double* readArray,   \
     uint32_t arraySizeInSamps, int32_t* sampsPerChanRead, bool32* reserved))                              \
  X(DAQmxReadDigitalLines,                                                                                 \
    (TaskHandle taskHandle, int32_t numSampsPerChan, double timeout, bool32 fillMode, uint8_t* readArray,  \
     uint32_t arraySizeInBytes, int32_t* sampsPerChanRead, int32_t* numBytesPerSamp, bool32* reserved))    \
  X(DAQmxWriteAnalogF64,                                                                                   \
    (TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout, bool32 dataLayout,  \
     const double* writeArray, int32_t* sampsPerChanWritten, bool32* reserved))                            \
  X(DAQmxWriteAnalogScalarF64,                                                                             \
    (TaskHandle taskHandle, bool32 autoStart, double timeout, double value, bool32* reserved))             \
  X(DAQmxWriteDigitalU32,                                                                                  \
    (TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout, bool32 dataLayout,  \
     const uint32_t* writeArray, int32_t* sampsPerChanWritten, bool32* reserved))                          \
  X(DAQmxWriteDigitalLines,                                                                                \
    (TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout, bool32 dataLayout,  \
     const uint8_t* writeArray, int32_t* sampsPerChanWritten, bool32* reserved))                           \
  X(DAQmxReadCounterScalarF64, (TaskHandle taskHandle, double timeout, double* value, bool32* reserved))   \
  X(DAQmxCreateAOVoltageChan,                                                                              \
    (TaskHandle taskHandle, const char* physicalChannel, const char* nameToAssignToChannel, double minVal, \
     double maxVal, int32_t units, const char* customScaleName))                                           \
  X(DAQmxWriteCtrTicks, (TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout, \
                         bool32 dataLayout, const uint32_t* highTicks, const uint32_t* lowTicks,           \
                         int32_t* numSampsPerChanWritten, bool32* reserved))                               \
  X(DAQmxConfigureLogging, (TaskHandle taskHandle, const char* filePath, int32_t loggingMode,              \
                            const char* groupName, int32_t operation))                                     \
  X(DAQmxGetErrorString, (int32_t errorCode, char* errorString, uint32_t bufferSize))                      \
  X(DAQmxGetExtendedErrorInfo, (char* errorString, uint32_t bufferSize))                                   \
  X(DAQmxGetSysNIDAQMajorVersion, (uint32_t * data))                                                       \
  X(DAQmxGetSysNIDAQMinorVersion, (uint32_t * data))                                                       \
  X(DAQmxGetSysNIDAQUpdateVersion, (uint32_t * data))                                                      \
  X(DAQmxGetSysDevNames, (char* data, uint32_t bufferSize))                                                \
  X(DAQmxSetCOPulseTerm, (TaskHandle taskHandle, const char* channel, const char* data))                   \
  X(DAQmxSetCIFreqTerm, (TaskHandle taskHandle, const char* channel, const char* data))                    \
  X(DAQmxSetAITermCfg, (TaskHandle taskHandle, const char* channel, int32_t data))                         \
  X(DAQmxSetAOTermCfg, (TaskHandle taskHandle, const char* channel, int32_t data))                         \
  X(DAQmxSetSampTimingType, (TaskHandle taskHandle, int32_t data))                                         \
  X(DAQmxSetBufOutputBufSize, (TaskHandle taskHandle, uint32_t data))                                      \
  X(DAQmxSetPauseTrigType, (TaskHandle taskHandle, int32_t data))                                          \
  X(DAQmxSetDigLvlPauseTrigSrc, (TaskHandle taskHandle, const char* data))                                 \
  X(DAQmxSetDigLvlPauseTrigWhen, (TaskHandle taskHandle, int32_t data))                                    \
  X(DAQmxGetDevProductType, (const char* device, char* data, uint32_t bufferSize))                         \
  X(DAQmxGetDevProductNum, (const char* device, uint32_t* data))                                           \
  X(DAQmxGetDevSerialNum, (const char* device, uint32_t* data))                                            \
  X(DAQmxSendSoftwareTrigger, (TaskHandle taskHandle, int32_t triggerID))
