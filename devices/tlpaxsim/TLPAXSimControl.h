#pragma once
// The control calls of our simulated polarimeter library ("TLPAXSim.so"), for the tests: what the
// simulated polarimeter sees and which of its calls fail. The library stands in for the maker's
// only where VESKARON_TLPAX_SIM names it by absolute path.
//
// The light reaching the polarimeter is linear at the laser's angle; with the polarisation
// controller in the path it then passes the controller's half-wave plate and quarter-wave plate,
// each at the angle of its motor steps on the simulated bench (SimBench_Waveplate; 10000 steps
// are 90 degrees). With the defaults the plates reproduce the laser's light near (1500, 2600)
// and make it right circular near (2500, 600), both found from the start position (1600, 1600). Its power is the bench's beam power. A scan finishes every "scan_ms" of the
// bench's clock while the measurement mode is not 0; its Stokes values carry Gaussian noise.

#ifdef __cplusplus
extern "C" {
#endif

// Sets a value; -1 for an unknown key. Keys (defaults):
//   "connected" (1)        polarimeters found: 0 or 1
//   "in_path" (1)          the polarisation controller is in the path
//   "angle_deg" (12)       the laser's polarisation angle without the controller
//   "angle_per_nm" (0.02)  its change with the wavelength set, per nm from 500 nm
//   "l4_zero_deg" (0), "l2_zero_deg" (-10)   the plates' angles at step 0
//   "noise" (0.0002)       standard deviation of s1, s2 and s3
//   "scan_ms" (50)         time of one scan
//   "fail.<call>" (0)      the named call ("close", "getStokesNormalized", "getPower",
//                          "getLatestScan", "setWavelength", "setPowerAutoRange", "init") fails
//   "warn_count" (0)       so many next waveplate-count polls answer "not ready"
//   "warn_scan" (0)        the latest scan comes with a warning
//   "seed"                 restarts the noise
int TLPAXSim_Set(const char* key, double value);
// Reads a value: the keys above, and "mode", "wavelength_nm", "open" (sessions open; they share the one polarimeter),
// "held_scans" (scans not yet released), "calls" (library calls so far), "latest_count" (the waveplate
// count when the latest scan was taken); NaN for an unknown key.
double TLPAXSim_Get(const char* key);
// Back to the defaults, nothing open, no calls counted.
void TLPAXSim_Reset(void);

#ifdef __cplusplus
}
#endif
