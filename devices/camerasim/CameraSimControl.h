#pragma once
// Control interface of our simulated camera libraries ("uEyeSim.so" in place of the uEye maker's
// library, "IDSPeakSim.so" in place of the comfort library of the newer camera family), for tests
// and the simulator. Each library exports the maker's calls that the program binds
// (devices/UEyeApi.h, devices/PeakApi.h) and these control calls; it behaves like the cameras its
// configuration describes. The program's bindings load a simulated library in place of the maker's
// when VESKARON_UEYE_SIM or VESKARON_IDS_PEAK_SIM names it by absolute path; a test that wants to
// steer it opens the same file again and binds these functions (the state is shared).
//
// Configuration text (CameraSim_Configure, or the file that VESKARON_UEYE_SIM_CONFIG or
// VESKARON_IDS_PEAK_SIM_CONFIG names by absolute path when the library is loaded): one
// "Key = Value" per line, "#" or ";" begins a comment, keys in any case, lists separated by commas.
// Before the first section:
//   Version = 4.80.7        the library's version (uEye: major.minor.build, the build below 65536;
//                           IDS peak: major.minor.subminor.patch); 0 reports no version
//   InitStatus = 0          IDS peak: the status of peak_Library_Init
// Then one section per camera, "[Camera1]" (any name), in list order:
//   Model = SimCam-1280U3   model name (uEye: at most 15 characters)
//   Serial = 4103000001     serial number (uEye: at most 11 characters)
//   Sensor = SimSensor-1280 sensor name (uEye; default the model)
//   DeviceId = 1            uEye device id (default the camera's place in the list, from 1)
//   Id = 4097               IDS peak camera id (default 4096 + place)
//   Type = 0x2101           IDS peak camera type
//   Width = 1280            sensor width and height in pixels
//   Height = 1024
//   PixelSize = 5.3         pixel width in micrometres
//   View = pattern          what the frames show: the test pattern, or through the simulated bench
//                           (libs/simbench/SimBench.h) "sample", the planted sample under the stage,
//                           "spot", the laser spot of the beam path's devices, "led", the pinhole
//                           lit by its LED, or "airy", the laser's Airy rings (these three at
//                           the bench's alignment motors); or what an alignment camera sees of
//                           the lasers that shine, steered by their channel's devices:
//                           "pinhole_camera" (the spots where the tilt mirrors put them, and the
//                           pinhole lit by its LED while no laser shines), "beam_camera" (the spots where the beam
//                           displacers put them) or "focus_camera" (their Airy rings reflected by
//                           the cover slip, as the displacers put them and the focus blurs them)
//   UmPerPixel = 0.1        the field's micrometres per sensor pixel for those views
//   Brightness = 0          spot, LED and Airy views: the grey level of the brightest point per ms
//                           of exposure at gain factor 1 (uEye: 1 + 3 × master gain / 100, doubled
//                           by the boost; IDS peak: combined × host gain), clipped at 255; 0 shows
//                           it at 255 whatever the exposure and gain
//   Bus = 3                 uEye: the USB generation (1 = 1.0, 11 = 1.1, 2, 3)
//   PixelClock = 86         MHz at power-up
//   PixelClockRange = 5, 160, 1   allowed clocks (minimum, maximum, step) ...
//   PixelClockList = 20, 40, 86   ... or a list of clocks instead
//   OptimalPixelClock = 118 uEye: what the timing optimisation finds
//   MaxFrameRate = 200      frames per second at most (the pixel clock and the region limit them too)
//   FrameRate = 25          frames per second at power-up
//   ExposureRange = 10, 1000000, 10   exposure in microseconds (minimum, maximum, step); the
//                           frame period limits the maximum
//   Exposure = 10000        microseconds at power-up
//   FineExposure = yes      uEye: the exposure has the fine increment
//   GainTypes = combined, analog, digital   IDS peak: the camera's gain types
//   GainRange = 1, 16, 0.01 IDS peak: raw range of the combined gain (AnalogGainRange and
//                           DigitalGainRange for the others, IPLGainRange for the host's gain)
//   AutoGain = camera       IDS peak: "camera", "host" (the host's processing) or "none"; uEye: yes/no
//   AutoFrameRate = yes     uEye: the automatic frame rate is offered
//   GainBoost = yes         uEye: the camera has the gain boost
//   Mirror = yes            the image can be mirrored
//   ShutterModes = yes      uEye: the camera offers the shutter modes; ShutterMode = 0 at power-up
//   Binning = 1, 2, 4       IDS peak: the binning factors of both axes
//   BinningSymmetric = no   IDS peak: unequal factors are adjusted to the X factor (VALUE_ADJUSTED)
//   ROI = yes               IDS peak: the region of interest can be written
//   ROIOffsetStep = 8, 2    IDS peak: offset step in x and y
//   ROISizeMin = 256, 128   IDS peak: smallest region
//   ROISizeStep = 16, 2     IDS peak: size step in x and y
//   Frames = yes            "no": the camera delivers no frames (waits time out)
//   IncompleteEvery = 0     every n-th frame arrives incomplete (0: none)
//   InUse = no              another program holds the camera: opening it fails
// Without any configuration each library has two cameras (CameraSim_Reset): those of the sample
// instrument, its pinhole, laser-beam and focus cameras seeing what those cameras see on the
// bench, 100 grey levels per ms of exposure at their brightest.
//
// Frames show a test pattern: the sensor's four quadrants in the grey levels of kCameraSimLevels
// (top left, top right, bottom left, bottom right), in sensor coordinates, so that regions, binning
// and mirrors show in the frame; uEye frames are 32 bits per pixel (blue, green, red, 0).
//
// Every call of the maker's entry points is written to a journal, one line per call: the entry
// point's name, then its arguments separated by blanks, and " -> <result>" when the result is not
// success.

#include <cstdint>

#if defined(__GNUC__)
#define CAMERASIM_EXPORT __attribute__((visibility("default")))
#else
#define CAMERASIM_EXPORT
#endif

inline constexpr uint8_t kCameraSimLevels[4] = {50, 100, 150, 200};

extern "C" {

// Replaces every camera by those that `Text` describes, closes every camera and clears the
// journal and the faults. On an error nothing changes, Error (ErrorSize bytes) tells the line and
// the fault, and the result is -1.
CAMERASIM_EXPORT int32_t CameraSim_Configure(const char* Text, char* Error, int32_t ErrorSize);
// CameraSim_Configure of the library's default configuration.
CAMERASIM_EXPORT int32_t CameraSim_Reset();
// Sets one key of the camera with serial number `Serial` as a line of its section would ("" for
// the keys before the first section); takes effect at once. 0, or -1 for an unknown camera, key
// or value.
CAMERASIM_EXPORT int32_t CameraSim_Set(const char* Serial, const char* Key, const char* Value);
// The current setting `Key` of the camera with that serial number ("PixelClock", "FrameRate",
// "Exposure" (microseconds), "Gain" (uEye percent; IDS peak raw combined gain), "AnalogGain",
// "DigitalGain", "HostGain", "BinningX", "BinningY", "ROI" ("x,y,w,h"), "MirrorX", "MirrorY",
// "AutoGain", "AutoExposure", "GainBoost", "ShutterMode", "DisplayMode", "Capturing", "Open",
// "PixelFormat") as text; the length including the closing zero, or -1 for an unknown camera or
// key. A Value of null asks only for the length.
CAMERASIM_EXPORT int32_t CameraSim_Get(const char* Serial, const char* Key, char* Value, int32_t Size);

// The next calls of entry point `Function` fail with `Code`: after `Skip` calls that run normally,
// `Count` calls fail (-1: every one from then on). CameraSim_ClearFaults lifts all of them.
CAMERASIM_EXPORT int32_t CameraSim_InjectError(const char* Function, int32_t Code, int32_t Skip,
                                               int32_t Count);
CAMERASIM_EXPORT void CameraSim_ClearFaults();

// The journal: with a null Buffer *Length receives the size needed (closing zero included);
// otherwise up to *Length bytes are copied (0, or -1 when the buffer is too small).
CAMERASIM_EXPORT int32_t CameraSim_GetJournal(char* Buffer, int32_t* Length);
CAMERASIM_EXPORT void CameraSim_ClearJournal();
// The calling thread (a test's GUI thread) is watched from now on: every call of the maker's
// entry points that it makes is recorded, its entry point's name a line, from an empty record on.
// CameraSim_GetWatchedCalls reads the record as CameraSim_GetJournal reads the journal. The
// simulated bench keeps the record (SimBench_WatchThread): it holds the calls of the process's
// other simulated libraries too.
CAMERASIM_EXPORT void CameraSim_WatchThread();
CAMERASIM_EXPORT int32_t CameraSim_GetWatchedCalls(char* Buffer, int32_t* Length);
// Frames delivered since the configuration, and the frames the program holds now (IDS peak).
CAMERASIM_EXPORT int64_t CameraSim_FramesDelivered();
CAMERASIM_EXPORT int32_t CameraSim_FramesHeld();

}  // extern "C"
