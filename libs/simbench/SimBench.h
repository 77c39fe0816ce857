#pragma once
// The simulated bench ("SimBench.so"): the state that the simulated libraries of one process share,
// on one simulated clock. The simulated devices tell it what they are set to (lasers, attenuators,
// detectors, pinhole, alignment motors, focus, stage), the simulated scan box and piezo controller
// tell it where the beam goes, and the simulated TCSPC unit asks it for the photons and markers
// of a span of time, from the planted sample at the beam's position.
//
// Every setter may be called at any time from any thread; nobody needs to call any of them: the
// defaults (below) give a bench on which a scan shows the default sample. Lengths are in µm,
// times in seconds unless the name says otherwise (_ps, _ns), wavelengths in nm.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- the clock ---------------------------------------------------------------------------------
// Seconds of the bench's clock: the process's steady clock since the bench was first used, divided
// by the time scale (default 1; a scale of 0.5 runs simulated time twice as fast as the wall).
double SimBench_Now(void);
void SimBench_SetTimeScale(double wallPerSimulated);

// ---- device states (what the simulated devices publish) ----------------------------------------
// Laser `id` (0..7). Defaults: laser 0 on at 40 MHz, 485 nm, delay 0, relative power 1; the others
// off. With several lasers on, their pulses interleave (PIE): each fires at the sync rate of laser
// 0 with its own delay, and its photons arrive that much later in the sync period.
void SimBench_SetLaser(int id, int on, double syncHz, double delayPs, double wavelengthNm, double power);
// Transmission 0..1 of the attenuator in front of laser `id` (default 1).
void SimBench_SetAttenuator(int laserId, double transmission);
// Detector on unit channel `channel` (0..7): on, the emission filter's band, and the polarisation
// it sees (0 none, 1 parallel, 2 perpendicular). Default: channel 0 on, 400..800 nm, none; the
// others off. A detector sees the share of a species' emission band that its band holds.
void SimBench_SetDetector(int channel, int on, double bandLowNm, double bandHighNm, int polarisation);
// The share 0..1 of the light (in its band) that the beam splitters in front of the detector on
// `channel` send to it (default 1).
void SimBench_SetDetectorShare(int channel, double share);
// The 23-element detector array (DetectorArray.h has its geometry): element n on unit channel
// firstChannel + n - 1 (from 0; -1: no array, the default), on, and the band of its emission
// filter (default 400..800 nm). It takes the light of its band as one more detector (shares
// beyond one split the light with the point detectors); each element gets its share of the
// focus's spot and sees the planted regions shifted by its reassignment shift (diffusing
// molecules reach the point detectors only). Elements beyond the unit's channels are not there.
void SimBench_SetArray(int firstChannel, int on, double bandLowNm, double bandHighNm);
// Only the band of its emission filter, as the filters in front of it set it.
void SimBench_SetArrayBand(double bandLowNm, double bandHighNm);
// Its optics: the ISM lens's focal length (default 160 mm), the spot's sigma in pitches and the
// reassignment shift per pitch in µm, both at the 160 mm lens (defaults 0.6 and 0.08; the lens
// scales them), and the array tilt mirror's steps that centre the spot (default 0, 0). The
// mirror is alignment motors 4 (X, moving the spot along the array's y) and 5 (Y, along x), by
// focal length / 1200 mm pitches per step.
void SimBench_SetArrayOptics(double focalLengthMm, double spotSigmaPitch, double shiftUmPerPitch,
                             double centreXSteps, double centreYSteps);
// Only the lens's focal length, as a lens change sets it.
void SimBench_SetArrayLens(double focalLengthMm);
// The beam splitter between the point detectors and the array: it sends `toArray` (0..1) of the
// light to the array and the rest to the point detectors, whether or not the array is there
// (0: all to the point detectors). Negative: no splitter (the default), the array takes its
// light as one more detector.
void SimBench_SetArraySplit(double toArray);
// Ground truth of element 1..23: its shift (µm, in the sample's frame) and its share of the spot's
// light now (the shares sum to 1 with the spot centred). 0, or -1 for another element number.
int SimBench_ArrayElement(int element, double* shiftXUm, double* shiftYUm, double* share);
// Where the spot's centre is on the array now, in pitches from the centre element.
void SimBench_ArraySpot(double* xPitch, double* yPitch);
// 1 while laser `id` is on with some power: what a test waits for after switching a driver's laser.
int SimBench_LaserEmits(int id);
// The pulse rate (Hz) of laser 0, at which every laser fires: the sync a TCSPC unit on the bench
// counts.
double SimBench_SyncRate(void);
// Pinhole diameter in Airy units (default 1).
void SimBench_SetPinhole(double airyUnits);
// Alignment motor `motor` (0..7) position in its own steps (default 0).
void SimBench_SetAlignment(int motor, double steps);
// Focus (objective z) in µm (default 0).
void SimBench_SetFocus(double zUm);
// Sample-stage position in µm (default 0, 0): the sample moves under the beam.
void SimBench_SetStage(double xUm, double yUm);

// ---- the beam (what the scan programs publish) -------------------------------------------------
// One pulse train on a marker input: after `delayTicks` ticks low it goes high for high[i] ticks
// and low for low[i] ticks, i cycling through `count` entries, `pulses` pulses in all (0: without
// end). Its rising edge fires the markers of `risingMask`, its falling edge those of `fallingMask`
// (bit 0 marker input 1).
typedef struct SimBenchPulseTrain {
  int64_t delayTicks;
  const uint32_t* high;
  const uint32_t* low;
  int32_t count;
  uint64_t pulses;
  int32_t risingMask;
  int32_t fallingMask;
} SimBenchPulseTrain;

// A scan program that started at bench time `startTime` (negative: now, as the bench registers it): `samples`
// positions per cycle at `sampleRate`, `axes` values per position (interleaved; axis[k] says which of x 0, y
// 1, z 2 value k drives, in µm in the sample's frame), repeated `cycles` times (0: without end); the pulse
// trains count ticks of the same clock. The bench copies everything. Returns the program's number (> 0).
int64_t SimBench_StartScan(double startTime, double sampleRate, const double* positionsUm, int32_t axes,
                           const int32_t* axis, int64_t samples, uint64_t cycles,
                           const SimBenchPulseTrain* trains, int32_t trainCount);
// For a scan whose program takes a while to gather: marks that it starts now, so that no stream
// filling up to the present runs past this instant until the program is given (with the
// reservation's start time) or the reservation is dropped.
int64_t SimBench_ReserveScan(void);
int64_t SimBench_StartReservedScan(int64_t reservation, double sampleRate, const double* positionsUm,
                                   int32_t axes, const int32_t* axis, int64_t samples, uint64_t cycles,
                                   const SimBenchPulseTrain* trains, int32_t trainCount);
void SimBench_DropReservation(int64_t reservation);
// Ends program `id` (when it is the current one) at bench time `stopTime`; the beam rests where it was.
void SimBench_StopScan(int64_t id, double stopTime);
// A single marker edge at bench time `time` (as a controller's trigger line that software toggles):
// the streams fire the markers of `mask` when they reach that time (negative: now).
void SimBench_Marker(double time, int32_t mask);
// Puts the beam at rest at a position (µm) while no scan runs.
void SimBench_SetBeam(double xUm, double yUm, double zUm);

// ---- the sample ---------------------------------------------------------------------------------
// Loads a sample file (or text). On an error nothing changes, the text names the line ("line 7:
// ...") and the result is -1; 0 on success. Without any load, the bench reads the file that
// VESKARON_SIM_SAMPLE names, or else the built-in default sample.
int SimBench_LoadSample(const char* path, char* error, int errorSize);
int SimBench_LoadSampleText(const char* text, char* error, int errorSize);

// ---- what the cameras see ---------------------------------------------------------------------------
// Fills `out` (w × h values, rows of w) with what a camera sees at field positions x0 + i·dx,
// y0 + j·dy (µm): kind 0 the planted regions' brightness (counts/s) of the sample point there under
// the stage, kind 1 the laser spot (1 at its centre), kind 2 the pinhole lit by its LED (a disc of
// 1 around the field's centre, three spot radii across per Airy unit of the pinhole), kind 3 the
// laser's Airy rings (1 at their centre in focus, the first dark ring at two spot radii). The spot
// and the rings sit at the alignment motors' offset (motors 0 and 1, the tilt mirror, and 2 and 3,
// the beam displacer, move them in x and y by the sample's spot_um_per_step) and have the radius
// spot_radius_um times the pinhole (Airy units) times sqrt(1 + (focus / spot_rayleigh_um)²); the
// rings spread their light as they grow.
// The alignment cameras see the lasers that shine (on, with power, shutter open), each as bright
// as its light (its power times its attenuators' transmission), at the planted sample's steering
// (Sample.h: tilt_centre, displacer_centre and their scales): kind 4 the pinhole camera, each
// laser's spot where its tilt mirror puts it, and while no laser shines (on, at an open shutter,
// however dark its attenuators make it) the pinhole lit by its LED (kind 2's disc); kind 5 the laser-beam camera, each laser's spot where its beam displacer
// puts it; kind 6 the focus camera, each laser's Airy rings reflected by the cover slip, defocused
// by the beam's z plus the focus less the slip's slip_z_um: in focus at the field's centre, and
// out of it moved by the displacer, which tilts the beam, rings_um_per_unit per Rayleigh length
// of defocus.
// Their spot radius is spot_radius_um (and its defocus); a centred laser sits at the field's 0, 0.
// 0, or -1 for a bad argument.
int SimBench_View(int kind, double x0, double y0, double dx, double dy, int w, int h, float* out);

// ---- the alignment optics (what the alignment cameras see) ------------------------------------
// The beam steering of laser `id`, as the devices of its input channel set it: element 0 and 1
// its tilt mirror's X and Y steps, 2 and 3 its beam displacer's X and Y units (default 0). The
// photon streams do not follow it.
void SimBench_SetSteering(int laserId, int element, double value);

// ---- the photon stream (what the simulated TCSPC unit asks for) ------------------------------------
typedef struct SimBenchStream SimBenchStream;
// A stream of records as the unit delivers them: mode 2 (T2) or 3 (T3), the unit's time resolution
// in ps, its channel count and seed; it starts at bench time `startTime`.
SimBenchStream* SimBench_StreamOpen(int mode, double resolutionPs, int channels, uint64_t seed,
                                    double startTime);
void SimBench_StreamClose(SimBenchStream* stream);
// Writes up to `capacity` records of the span up to bench time `until`; returns the number written.
// Records are produced in time order; what does not fit waits for the next call.
int64_t SimBench_StreamFill(SimBenchStream* stream, uint32_t* records, int64_t capacity, double until);
// The same up to the bench's present (or `until` when that comes first), the present read with the
// programs the stream takes, so that a scan registered as starting "now" is never behind it.
int64_t SimBench_StreamFillNow(SimBenchStream* stream, uint32_t* records, int64_t capacity, double until);
// The bench time up to which the stream has produced all records.
double SimBench_StreamTime(const SimBenchStream* stream);

// ---- the power meter and the power diode -------------------------------------------------------
// The optics between the lasers and the power measurement of the confocal unit, published by
// whoever drives them: each laser's shutter (default open), the main attenuator that all lasers
// pass (0..1, default 1), the transmission of the path behind it (major dichroic and scanner
// path, 0..1, default 1) and the calibration slip mirror (1 sends the beam to the power meter, 0
// to the diode; default 1). A laser that is on brings its power (SimBench_SetLaser) times the
// sample's laser_watts, times its attenuator, shutter, the main attenuator and the path.
void SimBench_SetShutter(int laserId, int open);
void SimBench_SetMainAttenuator(double transmission);
void SimBench_SetPathTransmission(double transmission);
void SimBench_SetCalibMirror(int toMeter);
// The power (W) of all lasers behind the path, before the mirror.
double SimBench_BeamPower(void);
// What the power meter reads (W): the beam while the mirror feeds it, else 0; beyond the sample's
// meter_max_w it reads that and sets *saturated (which may be null) to 1.
double SimBench_ReadPowermeter(int* saturated);
// What the diode's converter reads: P0 - P1 ln(P + P2) (the sample's "diode") of the power P it
// gets (the beam while the mirror feeds the diode, else 0), plus Gaussian noise of diode_noise_adc,
// rounded.
int32_t SimBench_ReadPowerDiode(void);

// ---- the polarisation controller -----------------------------------------------------------------
// The motor steps of the polarisation controller's two wave plates (0 the quarter-wave plate, 1 the
// half-wave plate; default 0), as its simulated node publishes them; the simulated polarimeter
// reads them back.
void SimBench_SetWaveplate(int plate, double steps);
double SimBench_Waveplate(int plate);

// ---- ground truth (tests) -----------------------------------------------------------------------
// Starts (1) or stops (0) keeping what the streams emit: photon counts per pixel of the scan (by
// position index within the cycle; the truth of the current program) and nothing else.
void SimBench_KeepTruth(int on);
// Photons emitted (before detection losses: dead time) during sample `sampleIndex` of the cycle,
// summed over all cycles so far; -1 for an index outside the cycle.
int64_t SimBench_TruthEmitted(int64_t sampleIndex);

// The true arrivals of what a stream emitted, before dead time, pile-up and afterpulses: each
// photon of the sample that reached a detector (behind its polariser) and each dark count, in
// arrival order. `sync` counts sync periods from the stream's start, `bin` the time after that
// sync in units of the stream's resolution (as T3 records give them; a T2 record's time is
// sync × period + bin), `channel` the unit channel, `dark` 1 for a dark count. Afterpulses are
// not emitted and so are not here.
typedef struct SimBenchTruePhoton {
  int64_t sync;
  int32_t bin;
  int16_t channel;
  int16_t dark;
} SimBenchTruePhoton;
// Starts keeping the true arrivals of `stream` from now on, at most `capacity` of them until they
// are taken (what comes beyond is counted, not kept; at most 2^26, 1 GB); 0 stops and drops
// what is kept. The room is taken at once, so that the stream allocates nothing for them while
// it runs. Call these from the thread that fills the stream.
void SimBench_StreamKeepTruth(SimBenchStream* stream, int64_t capacity);
// Moves up to `capacity` of the kept arrivals, the oldest first, into `out`; returns their number.
int64_t SimBench_StreamTakeTruth(SimBenchStream* stream, SimBenchTruePhoton* out, int64_t capacity);
// The arrivals that found no room since keeping started.
int64_t SimBench_StreamTruthDropped(const SimBenchStream* stream);

// The truth of the diffusing molecules a stream made so far, population `population` (the
// sample's [diffusion] sections in their order): the mean number of its molecules in the focal
// volume (pi^1.5 w0² z0) over the stream's time, of which the sample's "molecules" is the mean of
// an open solution, and their diffusion time w0² / (4 D) in seconds (either may be null). 0, or
// -1 when the stream's sample has no such population.
int SimBench_StreamSolutionTruth(const SimBenchStream* stream, int population, double* meanMolecules,
                                 double* diffusionTime);

// Warnings and notes of the bench ("SimBench: ..."), each once, for the log of the library that
// asks: returns the length of the next one (0 when none) and takes it.
int SimBench_TakeMessage(char* text, int size);

// ---- the watched thread ----------------------------------------------------------------------
// The simulated libraries report each call of an entry point where a real library or unit would be
// reached ("is_FreezeVideo", "DAQmxWriteAnalogF64", "unit.BulkRead", "bridge.ControlTransfer"),
// so that a test can tell which calls its GUI thread made. The calling thread is watched from
// SimBench_WatchThread on, from an empty record: each entry point it calls is recorded, its name a
// line. SimBench_GetWatchedCalls reads the record: with a null `buffer` *length receives the size
// needed (closing zero included); otherwise up to *length bytes are copied (0, or -1 when the
// buffer is too small).
// A program run as a whole is watched through VESKARON_SIM_WATCH, the absolute path of a file:
// from the bench's load on, every call of the process's first thread (a Qt program's GUI thread)
// is also appended there as a line "<entry point> <module>+0x<offset> ...", the return addresses
// that led to it, innermost first; a path of calls is written once.
void SimBench_Entered(const char* entryPoint);
void SimBench_WatchThread(void);
int32_t SimBench_GetWatchedCalls(char* buffer, int32_t* length);

#ifdef __cplusplus
}
#endif
