#pragma once
// Beam-path services of the hardware module for the measurement, alignment and block-diagram
// windows: the scanner in the beam, the side-port observation modes, the nearest repetition
// rate the oscillator module can produce, the aligned dichroics, the laser release at the
// scanner and the laser-coupling shutters. Every service checks for its devices and does nothing
// (or answers false, 0 or empty) without them. GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vsk {

// Positions of the beam path.
inline constexpr int32_t kSlipMirrorTovaselIn = 0;
inline constexpr int32_t kSlipMirrorTovaselOut = 1;
inline constexpr int32_t kSidePortEyepiece = 0;
inline constexpr int32_t kSidePortPiezo = 1;
inline constexpr int32_t kSidePortTovasel = 2;
inline constexpr int32_t kMarkerSwitchPiezo = 1;
inline constexpr int32_t kMarkerSwitchTovasel = 0;

enum TSidePortMode : uint8_t { smTransmission, smEpi, smDIC, smDICPoint };
enum TDetectorType : uint8_t { dtAny, dtSPAD, dtHPD, dtISM };

class TDevice;
class TSystem;

// A device of the detection path as the device database names it: the device and the field
// of its position. Empty while the instrument has no such device.
struct TDBIdent {
  std::string Device;
  std::string Field;
  bool operator==(const TDBIdent&) const = default;
};

// The detection path's identities, filled by GetIdentsfromDB (start-up), cleared by
// ClearBeamPathNames.
struct TDetectionIdents {
  TDBIdent MajorDichroic, GroupDichroic1, GroupDichroic2, ISMDichroic;
  TDBIdent Beamsplitter12_34, Beamsplitter1234_56, BeamsplitterExit, FilterWheelEmission;
  TDBIdent DetectorFilter[6];
  TDetectorType DetectorType[6] = {dtAny, dtAny, dtAny, dtAny, dtAny, dtAny};
};
const TDetectionIdents& DetectionIdents();
void GetIdentsfromDB();
// dtHPD for a hybrid photodetector, dtISM for the detector array, else dtSPAD.
TDetectorType DetectorToType(const TDevice* Detector);
// Whether the microscope body has the devices of the observation mode.
bool IsSidePortModeAvailable(TSidePortMode Mode);

// The writes join `TransactionHandle` (0: immediate writes); the caller starts and waits.
void SwitchToTovasel(uint64_t TransactionHandle);
void SwitchToPiezo(uint64_t TransactionHandle);
bool IsTovaselInBeam();

// The repetition rate nearest to `Freq` that the oscillator module produces: written to its
// field "TestFrequency" and read back once the library reports the write done. 0 without module,
// when the read fails, or when the write is not done within `TimeoutMs` (then logged).
float GetNearestFreq(float Freq, uint32_t TimeoutMs = 2000);

std::string SidePortModeToStr(TSidePortMode Mode);

// The dichroic aligned in slot 0 to 2; a change is announced through OnAlignedDichroicChange.
void SetAlignedForDichroic(const std::string& Name, int32_t Slot);
std::string AlignedDichroic(int32_t Slot);
extern std::function<void()> OnAlignedDichroicChange;

// Enables the laser line of the current scanner (and releases the oscillator's soft lock), or
// disables it.
void EnableLaseratScanner(bool Enable);
// Opens or closes the shutter of every laser coupling unit; closes (never opens) the open
// shutters of the auxiliary input channels.
void LCUShutterOperation(bool Open);

// The interlock nodes that the instrument configuration has as real (not fake) devices but whose
// bit the safety-bus master's node-exist mask lacks, each line preceded by CR LF; nothing
// (nullopt) when the master has no node-exist field.
std::optional<std::string> MissingInterlockNodes(TSystem& System);
// In production mode only: tells in a message box when the node-exist mask is missing or lacks
// nodes of the configuration.
void CheckMissingInterlockNodes();

// Clears the aligned-dichroic names (module shutdown).
void ClearBeamPathNames();

}  // namespace vsk
