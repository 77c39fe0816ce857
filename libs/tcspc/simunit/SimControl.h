#pragma once
// Control interface of the simulated TCSPC unit ("ZvSimUnit.so"), for tests and the simulator.
//
// Zvlib loads the simulated unit as its device-access stub when the environment variable
// VESKARON_ZVLIB_STUB names the library by absolute path; VESKARON_ZVSIM_CONFIG names its
// configuration file (the format is described in SimUnit.cpp and in the tests). A test that
// wants to steer the unit opens the same library by the same path and binds these functions.

#ifdef __cplusplus
extern "C" {
#endif

// Replaces every simulated unit by the ones that `configText` describes. 0, or -1 on a line that
// cannot be read (reported on stderr).
int ZvSim_Reset(const char* configText);
// Sets one configuration key of unit `index` (0..7) as a line of its section would.
int ZvSim_Set(int index, const char* key, const char* value);

// Injects a fault; `count` transfers are hit (-1: all from now on). Kinds:
//   "read"        a control read of register `reg` fails
//   "write"       a control write of register `reg` fails
//   "short"       a control read of `reg` returns `value` bytes less
//   "ack"         the command written to `reg` is acknowledged with `value` (bit 31 is added)
//   "noack"       the command written to `reg` is never acknowledged
//   "vendor"      the vendor request `reg` (0xE4: FiFo reset) fails
//   "bulk_fail"   a bulk transfer fails (synchronous, or the completion of a queued one)
//   "bulk_short"  a bulk transfer delivers `value` bytes less than it would
//   "submit_fail" queuing a bulk read fails
int ZvSim_Fault(int index, const char* kind, unsigned reg, unsigned value, int count);
void ZvSim_ClearFaults(int index);

// Log of the commands written to command registers (0x200 .. 0x300, 0x700) since the last reset
// or ZvSim_ClearLog: their number, and command `n` (negative counts from the end, -1 the last)
// as up to three words.
int ZvSim_CommandCount(int index, unsigned reg);
int ZvSim_Command(int index, unsigned reg, int n, unsigned* words3);
void ZvSim_ClearLog(int index);
// Number of vendor requests `request` (0xE4) since the last reset or ZvSim_ClearLog.
int ZvSim_VendorRequestCount(int index, unsigned request);

// Fixes what a plain register reads from now on (0x03C fill level, 0x06C timer status, 0x028
// timer count, 0x04C White Rabbit status, ...); ZvSim_Reset forgets it.
int ZvSim_SetRegister(int index, unsigned reg, unsigned value);

// Record n (from 0) of unit `index`'s record stream, and the number of records handed over so far
// in the current run.
unsigned ZvSim_StreamRecord(int index, unsigned long long n);
unsigned long long ZvSim_StreamDelivered(int index);
// The truth of the diffusing molecules of unit `index`'s last bench run (SimBench_StreamSolutionTruth
// of its stream, kept until the next run starts): -1 without a bench run or such a population.
int ZvSim_SolutionTruth(int index, int population, double* meanMolecules, double* diffusionTime);
// Counts the unit has put into the histogram memory of `channel` since it was last cleared.
unsigned long long ZvSim_HistogramTotal(int index, int channel);
// A copy of one 256-byte page of a module's flash.
int ZvSim_FlashPage(int index, int module, unsigned page, unsigned char* out256);

#ifdef __cplusplus
}
#endif
