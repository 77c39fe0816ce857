#pragma once
// The only code that talks to the E-72x piezo controllers: a small, thread-safe set of GCS_...
// functions over the maker's GCS2 library (PIGCS2DLL.h). Callers hold a connection number, name axes,
// wave generators, wave tables and record tables by a bit set (1: "1" = X, 2: "2" = Y, 4: "3" = Z)
// and get booleans or integer results; the set-up sequences of the controller (initialisation, wave
// generator, data recorder, trigger outputs) hide behind single calls. Every library call runs under
// one re-entrant lock, GCSLock(). Positions are micrometres of the controller's own travel.
//
// The password of command level 1, which the parameter writes need, is a setting of the
// installation: the key "CommandLevelPassword" of the file "PIGCS2.conf" beside the executable
// ("CommandLevelPassword = ABCDEFGH", eight uppercase letters). It is never logged; without it the
// controller refuses those writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vsk {

enum TCtlType : uint8_t { ctUnknown = 0, ctE72x = 1 };

// One entry of the connection table; ID -1 marks a free entry.
struct TCtlIDs {
  int32_t ID = -1;
  TCtlType Typ = ctUnknown;
};

// The image scan of the last programming.
struct TLearnedParams {
  int32_t MeasMode = 0;
  bool IsBidirect = false;
  double TimePerPix = 0;  // ms
  double X0 = 0, Y0 = 0, Z0 = 0;
  int32_t PixX = 0, PixY = 0;
  double PixRes = 0;
  double X1 = 0, Y1 = 0, Z1 = 0;
  int32_t ScanMode = 0;
};

// The controller record that the piezo scanner holds; the initialisation fills its ranges and name.
struct TScannerRec {
  double MinRange[3] = {0, 0, 0};  // lower travel limits of axes 1 to 3, micrometres
  double MaxRange[3] = {0, 0, 0};  // upper travel limits
  // Trigger sample numbers: the first and the end sample of the forward line, then of the backward
  // line of a bidirectional scan.
  std::vector<int32_t> Numberarray;
  double StartPosition[3] = {0, 0, 0};  // where the wave starts, also the wave offset
  int32_t ScanRepeat = 0;               // generator cycles per frame
  int32_t GenLength = 0;                // samples of one wave cycle
  TLearnedParams LearnedParams;
  bool IsStopped = false;
  bool IsProgrammed = false;
  bool WithzAxis = false;
  bool ZInverse = false;
  bool YInverse = false;
  std::string ControllerName;
};

// Results of GCS_Connect besides 0.
inline constexpr int32_t kGCSConnectFailed = -1;
inline constexpr int32_t kGCSLibraryNotLoaded = -13;
inline constexpr int32_t kGCSBrokenFirmware = -14;

// ---- connection and identity ----------------------------------------------------------------------

// The descriptions of the USB controllers that contain Filter, one per line; the library's count
// (below 1: none or failure), or -13 without the library (List unchanged).
int32_t GCS_EnumerateUSB(std::string& List, const std::string& Filter);
// 0 and a connection number, or -1 (the library could not open the controller, or the description is
// empty), -13 (no library), -14 (a controller with the broken firmware 4.07); Handle -1 then.
int32_t GCS_Connect(const std::string& Description, int32_t& Handle);
void GCS_Disconnect(int32_t Handle);
bool GCS_qIDN(int32_t Handle, std::string& Ident);
// Auto zero, servo on, travel, mechanics correction of the analogue inputs; false for a connection
// that is not E-72x.
bool GCS_InitController(int32_t Handle, TScannerRec& Rec);

// ---- errors ---------------------------------------------------------------------------------------

int32_t GCS_GetError(int32_t Handle);
bool GCS_TranslateError(int32_t Handle, int32_t Code, char* Buffer, int32_t BufferSize);
std::string GCS_DecodeError(int32_t Handle, int32_t Code);

// ---- values fixed by the controller kind ----------------------------------------------------------

int32_t GCS_GetMinimalWaveSize(int32_t Handle);
int32_t GCS_GetTriggerOffset(int32_t Handle);
int32_t GCS_GetStartTrigger(int32_t Handle, bool Flag = false);
int32_t GCS_GetStopTrigger(int32_t Handle, bool Flag = false);

// The axis names of the set bits ("1 3" for 5); empty for ctUnknown and for an empty set.
std::string FormAxisDescriptor(TCtlType Typ, int32_t Axes);
// The numbers 1, 2, 3 of the set bits and their count.
void FormIntAxisDescriptor(int32_t Axes, int32_t (&Ids)[3], int32_t& Count);

// ---- per-connection calls (false, 0, -1 or -1.0 for anything that is not done) ---------------------

bool GCS_qPOS(int32_t Handle, int32_t Axes, double* Pos);
bool GCS_MOV(int32_t Handle, int32_t Axes, const double* Pos);
bool GCS_qOVF(int32_t Handle, int32_t Axes, int32_t* Ovf);
bool GCS_IsMoving(int32_t Handle, int32_t Axes);
// Waits at most 0.1 s for the axes to stop; always 0.
int32_t GCS_WaitForMoving(int32_t Handle, int32_t Axes);
bool GCS_IsGeneratorRunning(int32_t Handle, int32_t Generators, int32_t& Running);
bool GCS_WGO(int32_t Handle, int32_t Generators, const int32_t* Modes);
bool GCS_PrepareWave(int32_t Handle, int32_t, int32_t, int32_t);
int32_t GCS_WAV_LIN(int32_t Handle, int32_t Table, int32_t Offset, int32_t Points, int32_t AppendMode,
                    int32_t SpeedUpDown, double Amplitude, double WaveOffset, int32_t SegmentLength);
bool GCS_SetSensMult(int32_t Handle, int32_t FastAxis, int32_t SlowAxis, int32_t Mult);
bool GCS_SetStartPos(int32_t Handle, int32_t Axes, const double (&Pos)[3]);
int32_t GCS_DRC(int32_t Handle, const std::vector<int32_t>& Tables, int32_t Axes,
                const std::vector<int32_t>& Options, const std::vector<int32_t>& Extra);
int32_t GCS_qDRR_SYNC(int32_t Handle, int32_t Table, int32_t Count, double* Values);
int32_t GCS_qGWD_SYNC(int32_t Handle, int32_t Table, int32_t Count, double* Values);
int32_t GCS_TWS(int32_t Handle, const std::vector<int32_t>& Points, const std::vector<int32_t>& Lines,
                int32_t Count);
bool GCS_SetAnalogInput(int32_t Handle, int32_t Value);
int32_t GCS_SetRepeats(int32_t Handle, int32_t Generators, int32_t Count);
bool GCS_InitDDL(int32_t Handle, int32_t FastAxis, int32_t SlowAxis);
double GCS_GetSensorTime(int32_t Handle);
bool GCS_TWC(int32_t Handle);
bool GCS_SendFrameMarker(int32_t Handle);
bool GCS_LaserBlanking(int32_t Handle, bool LaserOn);

// ---- module state ---------------------------------------------------------------------------------

// The lock around every library call; re-entrant.
std::recursive_mutex& GCSLock();
// The connection table (a copy, for diagnosis and tests).
std::vector<TCtlIDs> GCSConnectionTable();
// Empties the connection table without closing what is still open (module shutdown).
void GCSShutdown();

// The call log, which the piezo scanner opens from its debug settings. Every write happens under
// GCSLock(); a write that fails switches the log off.
bool GCSLogEnabled();
void SetGCSLogEnabled(bool Enabled);
// Creates or overwrites the log file; false (and the log off) when that fails.
bool GCSOpenLogFile(const std::filesystem::path& Path);
void GCSCloseLogFile();
// Writes one line as it stands (the wrapper's own lines begin with "    GCS: ").
void GCSLogLine(const std::string& Line);

// The command-level password: the installation's file, or one set here (tests and tools). The first
// use reads the file when nothing was set.
inline constexpr const char* kGCSPasswordFileName = "PIGCS2.conf";
std::filesystem::path GCSPasswordFile();
// Reads the password from `Path`; false, with the reason in Problem (never the value), when the file
// cannot be read or holds no valid password. Afterwards the password is the one read, or none.
bool GCSLoadCommandLevelPassword(const std::filesystem::path& Path, std::string* Problem = nullptr);
void GCSSetCommandLevelPassword(const std::string& Password);
// Forgets the password, so that the next use reads the installation's file again.
void GCSResetCommandLevelPassword();

// Messages for the user (the refused firmware), delivered on the calling thread after GCSLock() has
// been released; the windows' layer sets it and shows them on its own thread. They also go to the
// scanner log.
using TGCSMessageOutput = std::function<void(const std::string& Text)>;
void SetGCSMessageOutput(TGCSMessageOutput Output);

// The clock of the wrapper's waits (the auto-zero poll, the settle wait, the frame marker): the
// system's steady clock and sleep unless a test installs its own. An empty member keeps the default.
struct TGCSClock {
  std::function<int64_t()> TickMs;
  std::function<void(int32_t Ms)> Sleep;
};
void SetGCSClock(TGCSClock Clock);
// The milliseconds of that clock, and a wait on it (the piezo scanner's waits use them too).
int64_t GCSTickMs();
void GCSSleep(int32_t Ms);

}  // namespace vsk
