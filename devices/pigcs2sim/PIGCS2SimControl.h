#pragma once
// Control interface of our simulated piezo controller library ("PIGCS2Sim.so"), for tests and the
// simulator. The library exports every call of the maker's GCS2 library that the program binds
// (devices/PIGCS2Api.h) and behaves like E-727 piezo controllers on USB: axes with travel ranges,
// servo, auto zero, positions and overflow, command levels with a password, wave tables, wave
// generators and the data recorder, trigger outputs, the firmware parameter, and errors with the
// controller's codes (pigcs2sim/Errors.h). The calls the program never makes are exported too; they
// answer with "Unknown command". The program's binding loads the library in place of the maker's
// when VESKARON_PI_GCS2_SIM names it by absolute path; a test that wants to steer it opens the same
// file again and binds these functions (the state is shared).
//
// Configuration text (PIGCS2Sim_Configure, or the file that VESKARON_PI_GCS2_SIM_CONFIG names by
// absolute path when the library is loaded): one "Key = Value" per line, "#" or ";" begins a
// comment, keys in any case. Before the first section:
//   TimeScale = 1            wall seconds per controller second (0: every wave run ends at once)
// Then one section per controller, named by its serial number, "[0119000001]":
//   Description = PI E-727 Controller SN 0119000001   what the USB enumeration lists and connects to
//   Identification = ...     the identification answer (default names the E-727 and the serial)
//   Axes = 3                 axes "1" to "3" (2: the controller has no axis "3")
//   Travel = 0, 100          travel of every axis, micrometres; Travel1 .. Travel3 for one axis
//   Stages = P-733.3CD, P-733.3CD, P-733.ZCD   stage names, one per axis
//   Missing = 3              axes without a stage: a move of one ends in overflow
//   Firmware = 0x40100       the value of the firmware parameter 0xFFFF0008
//   FirmwareQuery = ok       "fails": the firmware query is refused (unknown parameter)
//   Password = ABCDEFGH      the password of command level 1; unset: any 8 uppercase letters
//   ServoCycle = 20e-6       servo cycle time, seconds (parameter 0x0E000200)
//   LagCycles = 3            the stage follows its command that many servo cycles late
//   SettleReads = 0          motion queries that still report motion after a move
//   AutoZeroReads = 2        motion queries that report motion during an auto zero
//   AutoZeroed = no          the axes start as already zeroed
//   Present = yes            "no": the controller is unplugged; its calls time out
// Without any configuration there is one controller "0119000001" with the values shown above.
//
// Waves: PI_WAV_LIN writes a segment of SegmentLength samples: the wave offset up to sample Offset,
// then a line of Points samples to offset + amplitude, speeding up and slowing down with constant
// acceleration over SpeedUpDown samples each (at most half the line), then offset + amplitude. Append
// mode 0 starts the table anew, 1 adds the segment to what is there, 2 appends it. A table holds at
// most 15872 samples. Generator n drives axis n with the table PI_WSL gives it (table n by default);
// a wave sample lasts the table rate of PI_WTR in servo cycles. The output is the generator's offset
// (PI_WOS) plus the wave. Start modes of PI_WGO: bit 0 starts, bit 8 lets each cycle go on from the
// end of the last (the wave's rise accumulates), other bits are accepted; mode 0 stops. A start
// records, in every table that PI_DRC set for an axis, the axis' real position once per record
// rate (PI_RTR) servo cycles, at most 262144 values.
//
// On the simulated bench a wave run moves the beam over the planted sample: the stage sits with
// the middle of each axis's travel on the sample's 0, its y and z axes against the sample's (as
// the piezo driver's default settings expect).
//
// Every call of the library's entry points is written to a journal, one line per call: the entry
// point's name, the connection ID, then its arguments separated by blanks (texts in double quotes,
// arrays in square brackets), and " -> <code>" when it failed. A password is never written: the
// journal shows "(password)" in its place.

#include <cstdint>

#if defined(__GNUC__)
#define PIGCS2SIM_EXPORT __attribute__((visibility("default")))
#else
#define PIGCS2SIM_EXPORT
#endif

extern "C" {

// Replaces every controller by those that `Text` describes, closes all connections, clears the
// journal and the faults. On an error nothing changes, Error (ErrorSize bytes) tells the line and
// the fault, and the result is -1.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_Configure(const char* Text, char* Error, int32_t ErrorSize);
// PIGCS2Sim_Configure of the default configuration.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_Reset();
// Sets one key of controller `Serial` as a line of its section would ("" for the keys before the
// first section). 0, or -1 for an unknown controller, key or value.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_Set(const char* Serial, const char* Key, const char* Value);
PIGCS2SIM_EXPORT void PIGCS2Sim_SetTimeScale(double WallSecondsPerControllerSecond);

// The next calls of entry point `Function` fail with `Code`: after `Skip` calls that run normally,
// `Count` calls fail (-1: every one from then on). PIGCS2Sim_ClearFaults lifts all of them.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_InjectError(const char* Function, int32_t Code, int32_t Skip,
                                               int32_t Count);
PIGCS2SIM_EXPORT void PIGCS2Sim_ClearFaults();

// 1 while a connection to controller `Serial` is open, 0 when none, -1 for an unknown controller.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_IsConnected(const char* Serial);
// The controller's command level, or -1.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_CommandLevel(const char* Serial);
// Where axis `Axis` (1 to 3) stands now, micrometres; NaN for an unknown controller or axis.
PIGCS2SIM_EXPORT double PIGCS2Sim_Position(const char* Serial, int32_t Axis);
// 1 while the axis' servo is on, 0 when off, -1 for an unknown controller or axis.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_Servo(const char* Serial, int32_t Axis);
// The value of parameter `Parameter` of item `Item` ("1", "4", "" ...) that the program wrote last;
// 0 with *Value set, -1 when it was never written.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_Parameter(const char* Serial, const char* Item, uint32_t Parameter,
                                             double* Value);
// Copies up to Count samples of wave table `Table` (1 to 3); the result is the table's length, -1
// for an unknown controller or table.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_WaveTable(const char* Serial, int32_t Table, double* Values,
                                             int32_t Count);
// The cycles (PI_WGC) and the table rate (PI_WTR) of generator `Generator`; -1 when unknown.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_GeneratorCycles(const char* Serial, int32_t Generator);
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_GeneratorRate(const char* Serial, int32_t Generator);
// The samples at which trigger output `Line` (1 to 3) switches high, ascending; up to Count copied,
// the result is their number (-1 for an unknown controller or line).
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_TriggerPoints(const char* Serial, int32_t Line, int32_t* Points,
                                                 int32_t Count);
// The value of trigger parameter `Parameter` of output `Line`; 0 with *Value set, -1 when never set.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_TriggerParameter(const char* Serial, int32_t Line, int32_t Parameter,
                                                    double* Value);
// How often parameter 7 of output `Line` went from 0 to 1 since the configuration.
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_PolarityRises(const char* Serial, int32_t Line);

// The journal, lines ending in "\n". With Buffer null: *Length becomes the bytes it needs with its
// terminating zero. Otherwise copies it when *Length bytes hold it (else the result is -1).
PIGCS2SIM_EXPORT int32_t PIGCS2Sim_GetJournal(char* Buffer, int32_t* Length);
PIGCS2SIM_EXPORT void PIGCS2Sim_ClearJournal();

}  // extern "C"
