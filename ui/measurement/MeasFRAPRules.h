#pragma once
// The rules of the FRAP measurement type without a window: the stages, the bleach area in image
// pixels and as the bleach scan, the bleaching frames, the square area, the major-dichroic
// choice for bleach and imaging lasers, the laser writes around bleaching and the start checks
// with their messages. The frame (gui/MeasFRAPFrame.h) applies them to the instrument.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ImageProps.h"

namespace vsk {

enum TFRAPMeasState : uint8_t { fmsNone, fmsPreBleach, fmsBleaching, fmsPostBleach };
// "fmsNone", "fmsPreBleach" ... as the stage log names them.
const char* FRAPStateName(TFRAPMeasState State);

// The bleach laser's state before bleaching.
struct TLasPreBleachState {
  bool IsCW = false;
  int32_t MainAttPos = 0;
  int32_t AttPos = 0;
  int32_t Intensity = 0;
};

// A bleach area in metres of the map (single floats, as the overview keeps its selections).
struct TBleachArea {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
};
inline constexpr TBleachArea kDefaultBleachArea{-5e-6f, -5e-6f, 5e-6f, 5e-6f};

// The area in pixels of an image whose view starts at (ViewLeft, ViewTop) with PixelsPerMetre on
// both axes; rounded to the nearest pixel, halves to even.
TPixelRect BleachAreaToPixels(const TBleachArea& Area, double ViewLeft, double ViewTop,
                              double PixelsPerMetre);
// At least one pixel wide and high: an empty side grows to the right (down), or to the left (up)
// when it lies on the image's last column (row).
TPixelRect WidenToOnePixel(TPixelRect R, int32_t ImageWidth, int32_t ImageHeight);

// The scan of the bleach area: its start relative to the stage, its lengths and pixels of about
// 100 nm, at least 10 a side.
struct TBleachScanGeometry {
  float StartX = 0, StartY = 0;
  float FastLength = 0, SlowLength = 0;
  int32_t FastPixels = 0, SlowPixels = 0;
};
TBleachScanGeometry BleachScanOf(const TBleachArea& Area, double StageX, double StageY);
// The frames of the bleach scan for the bleaching time: rounded, at least 1; 1 without a frame time.
int32_t BleachFrames(double BleachSeconds, double TimePerFrame);
// The area squared on its longer side, left and top kept.
TBleachArea SquaredArea(const TBleachArea& Area);
// Whether the area lies within the imaged view (edges included).
bool AreaWithin(const TBleachArea& Area, const TBleachArea& View);

// A major-dichroic position whose filter reflects every laser of the combination.
struct TDichroicCandidate {
  std::string Name;
  int32_t Position = 0;
  // Calibrated for circular light at the lasers' wavelengths (true without a polarisation
  // controller).
  bool Calibrated = true;
};
// The position among the suitable ones, in position order: a calibrated one at the current
// position wins, else a calibrated one, else the last; -1 (Name empty) when none suits.
int32_t ChooseMajDichroic(const std::vector<TDichroicCandidate>& Suitable, int32_t CurrentPos,
                          std::string& Name);

// The bleach laser followed by the imaging lasers; empty when the bleach laser is one of them
// (its dichroic already suits).
template <class T>
std::vector<T*> CurLasList(T* Bleach, const std::vector<T*>& Imaging) {
  std::vector<T*> list{Bleach};
  for (T* laser : Imaging) {
    if (laser == Bleach) return {};
    list.push_back(laser);
  }
  return list;
}

// One laser write around bleaching: laser `Laser` (0: the bleach laser, i ≥ 1: imaging laser
// i - 1) gets `Value` in `Field`.
enum TBleachLaserField : uint8_t { blfEnabled, blfAttenuator, blfMainAttenuator, blfIntensity, blfCW };
struct TBleachLaserWrite {
  int32_t Laser = 0;
  TBleachLaserField Field = blfEnabled;
  int32_t Value = 0;
  bool operator==(const TBleachLaserWrite&) const = default;
};
// The writes that set the lasers up for bleaching: the imaging lasers off except the bleach laser,
// which gets attenuators and intensity at 100, continuous wave when it has it and it is chosen,
// and is switched on when it is not an imaging laser. `BleachIsImaging` is the imaging index of
// the bleach laser (-1: none).
std::vector<TBleachLaserWrite> BleachSetupWrites(int32_t ImagingCount, int32_t BleachIsImaging, bool UseCW);
// The writes that undo them: the imaging lasers on, the bleach laser back at its saved state,
// and off again when it is not an imaging laser.
std::vector<TBleachLaserWrite> BleachRestoreWrites(int32_t ImagingCount, int32_t BleachIsImaging,
                                                   const TLasPreBleachState& Saved);

// What the start of a FRAP measurement finds, and the first refusal.
struct TFRAPStartFacts {
  bool Preview = false;
  bool GalvoScanner = true;
  // A beam-blanking device is in the instrument, and enabled.
  bool HasBeamBlanking = true;
  bool BeamBlankingEnabled = true;
  bool SelectionValid = true;
  bool AreaInsideView = true;
  bool HasBleachLaser = true;
};
struct TFRAPRefusal {
  bool Refused = false;
  // Severity of the log line: 0 information, -1 warning.
  int32_t LogLevel = 0;
  std::string LogText;
  std::string Shown;
  // The message is a confirmation with OK (else a warning).
  bool Confirmation = false;
};
TFRAPRefusal CheckFRAPStart(const TFRAPStartFacts& Facts);
// Logged when the instrument has no beam-blanking device: the check is skipped.
inline constexpr const char* kNoBeamBlankingLog = "FRAP: No beam blanking device; its check is skipped.";

// The refusals of a series, which FRAP cannot combine with.
inline constexpr const char* kTilingLog = "FRAP: Cannot combine a tiling measurement with FRAP.";
inline constexpr const char* kTilingShown =
    "Cannot combine a tiling measurement with FRAP.\r\nPlease choose a smaller scan area.";
inline constexpr const char* kSeriesLog = "FRAP: Cannot combine a series measurement with FRAP.";
inline constexpr const char* kSeriesShown =
    "Cannot combine a series measurement with FRAP.\r\nPlease deselect the series option.";

// The timing log's line for a label at `Tick` (ms), from the start tick and the last tick.
std::string FRAPTimingText(const std::string& Text, int64_t Tick, int64_t StartTick, int64_t LastTick);

}  // namespace vsk
