#pragma once
// Control interface of our simulated data-acquisition library ("DAQmxSim.so"), for tests and the
// simulator. The library exports the maker's calls that the program binds (devices/NIDAQmxApi.h)
// and behaves like a multifunction device with the galvo scan box on its lines; these calls set the
// devices up, inject faults and show what the program wrote. The program's binding loads the library
// in place of the maker's when VESKARON_DAQMX_SIM names it by absolute path; a test that wants to
// steer it opens the same file again and binds these functions (the state is shared).
//
// Configuration text (DAQmxSim_Configure, or the file that VESKARON_DAQMX_SIM_CONFIG names by
// absolute path when the library is loaded): one "Key = Value" per line, "#" or ";" begins a
// comment, keys in any case. Before the first section:
//   TimeScale = 1            wall seconds per device second (0: everything finishes at once)
//   Version = 21.3.0         the library version that the version queries report
// Then one section per device, "[Dev1]":
//   ProductType = PCIe-6363  product type text; ProductNum = 0x7435C4C4; SerialNum = 0x01A2B3C4
//   Present = yes            "no": the device has gone; every call that touches it fails (-88709)
//   Reserved = port1/line0   lines, channels or counters that another process holds, comma-separated
//   ExternalClock = 20000000 hertz at PFI0 (0: no clock there)
//   FeedbackGain = 0.25      analogue inputs ai0, ai4 and ai8 follow the outputs ao0, ao1 and ao2 times
//   FeedbackDelay = 5        this gain, that many samples late (the galvos' position feedback)
//   ElectronicsDelayUs = 7   of that lag, what the electronics add: the beam on the bench lags the
//                            outputs by the rest (the mirrors' own lag)
//   ScanBox = yes            the scan box hangs on the device's lines: its clock chip answers on the
//                            SPI lines (port0/line17 clock, line18 select, line19 data in, line20
//                            data out) and its error lines (port0/line7, 8, 9, 23, 22, 21) stand at
//                            their healthy levels 1, 1, 0, 0, 1, 1
//   BoxType = 1              box type register (bank 2, register 0x6C); BoxVersion = 0x21 (0x6B);
//   BoxSerial = 4660         serial number registers (0x6D to 0x70, most significant byte first)
//   PLLStatus = 0x0F         the chip's status byte (bank 0, register 0xFE)
//   PLLBusyReads = 0         that many status reads answer 0xF3 (busy) first
// Without any configuration there is one device "Dev1" with the values shown above.
//
// Every call of the library's own entry points is written to a journal, one line per call: the
// entry point's name, then its arguments separated by blanks (texts and task names in double
// quotes), and " -> <status>" when the status is not 0. Writes also keep a record of the samples.

#include <cstdint>

#if defined(__GNUC__)
#define DAQMXSIM_EXPORT __attribute__((visibility("default")))
#else
#define DAQMXSIM_EXPORT
#endif

extern "C" {

// Replaces every device by those that `Text` describes, clears all tasks (without done events),
// the journal, the records and the faults. On an error nothing changes, Error (ErrorSize bytes)
// tells the line and the fault, and the result is -1.
DAQMXSIM_EXPORT int32_t DAQmxSim_Configure(const char* Text, char* Error, int32_t ErrorSize);
// DAQmxSim_Configure of the default configuration.
DAQMXSIM_EXPORT int32_t DAQmxSim_Reset();
// Sets one key of the device `Device` as a line of its section would ("" for the keys before the
// first section). 0, or -1 for an unknown device, key or value.
DAQMXSIM_EXPORT int32_t DAQmxSim_Set(const char* Device, const char* Key, const char* Value);

// The voltage that an analogue output ("Dev1/ao0") puts out now; NaN for an unknown output.
DAQMXSIM_EXPORT double DAQmxSim_GetAO(const char* Channel);
// The level of a digital line ("Dev1/port0/line10"), or -1 for an unknown line.
DAQMXSIM_EXPORT int32_t DAQmxSim_GetLine(const char* Line);
// Drives a digital line from outside (as the scan box does with its error lines).
DAQMXSIM_EXPORT int32_t DAQmxSim_SetLine(const char* Line, int32_t Level);
// From now on analogue input `Channel` ("Dev1/ai0") delivers these recorded values, sample k of an
// acquisition being Values[k] (the last value once they run out); Count 0 returns to the feedback.
DAQMXSIM_EXPORT int32_t DAQmxSim_SetAnalogInput(const char* Channel, const double* Values, int32_t Count);
// A register of the scan box's clock chip and identity block; -1 when the device has no box.
DAQMXSIM_EXPORT int32_t DAQmxSim_GetBoxRegister(const char* Device, int32_t Bank, int32_t Reg);
DAQMXSIM_EXPORT int32_t DAQmxSim_SetBoxRegister(const char* Device, int32_t Bank, int32_t Reg, int32_t Value);
// The number of register writes the box has received since the configuration.
DAQMXSIM_EXPORT int32_t DAQmxSim_BoxWriteCount(const char* Device);

// The next calls of entry point `Function` fail with `Code`: after `Skip` calls that run normally,
// `Count` calls fail (-1: every one from then on). DAQmxSim_ClearFaults lifts all of them.
DAQMXSIM_EXPORT int32_t DAQmxSim_InjectError(const char* Function, int32_t Code, int32_t Skip, int32_t Count);
DAQMXSIM_EXPORT void DAQmxSim_ClearFaults();
// Makes the running task named `TaskName` stop with the error `Code`, as a device fault would: its
// done event is delivered with that status. -1 when no such task runs.
DAQMXSIM_EXPORT int32_t DAQmxSim_FailTask(const char* TaskName, int32_t Code);
DAQMXSIM_EXPORT void DAQmxSim_SetTimeScale(double WallSecondsPerDeviceSecond);
// Waits up to TimeoutSeconds until every done event that is due has been delivered; 0 when idle.
DAQMXSIM_EXPORT int32_t DAQmxSim_WaitIdle(double TimeoutSeconds);

// The number of tasks that exist.
DAQMXSIM_EXPORT int32_t DAQmxSim_TaskCount();
// The state of the task named `TaskName`: 0 none, 1 verified, 2 reserved, 3 committed, 4 started and
// waiting for its start trigger, 5 running, 6 finished (not yet stopped).
DAQMXSIM_EXPORT int32_t DAQmxSim_TaskState(const char* TaskName);

// The journal, lines ending in "\n". With Buffer null: *Length becomes the bytes it needs with its
// terminating zero. Otherwise copies it when *Length bytes hold it (else the result is -1).
DAQMXSIM_EXPORT int32_t DAQmxSim_GetJournal(char* Buffer, int32_t* Length);
// Clears the journal and the write records.
DAQMXSIM_EXPORT void DAQmxSim_ClearJournal();

// Write records, numbered from 0 since the last clear; the oldest are dropped once they hold more
// than 64 MiB together. Kinds: 1 analogue volts, 2 digital lines, 3 digital lines written as port
// values, 4 counter ticks (channel 2c the high and 2c + 1 the low ticks of counter channel c).
DAQMXSIM_EXPORT int64_t DAQmxSim_WriteCount();
// The task name, the task's channel names (joined by ", "), kind, channels and samples per channel
// of record `Index`; -1 when that record is gone or not yet written.
DAQMXSIM_EXPORT int32_t DAQmxSim_WriteInfo(int64_t Index, char* Task, int32_t TaskSize, char* Channels,
                                           int32_t ChannelsSize, int32_t* Kind, int32_t* NumChannels,
                                           int64_t* SampsPerChan);
// Copies up to Count values of record `Index`, grouped by channel (all samples of channel 0 first);
// the result is the record's number of values, -1 when it is gone.
DAQMXSIM_EXPORT int64_t DAQmxSim_WriteValues(int64_t Index, double* Values, int64_t Count);
// Turns the write records on or off (on after loading).
DAQMXSIM_EXPORT void DAQmxSim_SetRecording(int32_t On);

}  // extern "C"
