#pragma once
// Two small types of image scanning microscopy with the 23-element detector array: the
// parameters of the Gaussian fit of the sectioning analysis, kept in a data object's header, and
// a set of reassignment vectors with the file it came from.

#include <array>
#include <cstdint>
#include <string>

#include "data/VMRObject.h"

namespace vsk {

inline constexpr int32_t kISMDetectorCount = 23;

struct TPointF {
  float X = 0;
  float Y = 0;
  bool operator==(const TPointF&) const = default;
};

// One vector per detector element.
using TISMRAVector = std::array<TPointF, kISMDetectorCount>;
using TReassignmentVector = std::array<TPointF, kISMDetectorCount>;

// The fit of frame Fr, channel Ch and analysis AnaIdx is kept as "SecFitParSigmaX_Fr_Ch_AnaIdx"
// and the like (htFloat8).
class TISMSecFitParams {
 public:
  double SigmaX() const { return FSigmaX; }
  void SetSigmaX(double value) { FSigmaX = value; }
  double SigmaY() const { return FSigmaY; }
  void SetSigmaY(double value) { FSigmaY = value; }
  double ShiftX() const { return FshiftX; }
  void SetShiftX(double value) { FshiftX = value; }
  double ShiftY() const { return FShiftY; }
  void SetShiftY(double value) { FShiftY = value; }
  double Amplitude() const { return FAmplitude; }
  void SetAmplitude(double value) { FAmplitude = value; }

  void Assign(const TISMSecFitParams& src) { *this = src; }
  // Takes each value found in the object's own header (not its sources) and keeps the others;
  // false without an object.
  bool Load(TVMRObject* obj, int32_t fr, int32_t ch, int32_t anaIdx);
  bool Save(TVMRObject* obj, int32_t fr, int32_t ch, int32_t anaIdx) const;

 private:
  double FSigmaX = 0;
  double FSigmaY = 0;
  double FshiftX = 0;
  double FShiftY = 0;
  double FAmplitude = 0;
};

// Reassignment vectors with the name of their file.
class TRAVecEnty {
 public:
  TISMRAVector RAVec{};
  std::string FileName;

  // Nothing for no source.
  void Assign(const TRAVecEnty* src);
  // Same file name (exactly) and every coordinate equal within 1.25e-6 of the larger of the two.
  bool EqualsTo(const TRAVecEnty* src) const;
};

}  // namespace vsk
