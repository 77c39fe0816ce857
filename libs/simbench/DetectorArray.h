#pragma once
// The 23-element detector array of the simulated bench: where its elements sit, where the light
// of the focus lands on it, and which point of the sample each element looks at.
//
// The elements lie on a hexagonal grid of rows of 5, 4, 5, 4 and 5 (element n at Positions[n - 1],
// in units of the pitch, element 12 at the centre; x falls to the right of a row, y grows from
// the first row to the last), as the program's centre-of-mass analysis numbers them. The focus's
// light is a Gaussian spot of SigmaPitch at the array; the array's tilt mirror moves it: its X
// axis along the array's y, its Y axis along x, by PitchPerStep (the ISM lens's focal length
// over 1200 mm: the step sizes that the fine alignment takes from the lens). With the mirror at
// the planted Offset (steps) the spot sits on the centre element. Element k looks at the sample
// shifted by its reassignment shift, ShiftUmPerPitch times its position; the lens's focal
// length scales the spot and the shift against their values at the reference lens.

#include <array>
#include <cstdint>

namespace simbench {

inline constexpr int kArrayElements = 23;
inline constexpr double kArrayReferenceFocalMm = 160;

struct ArrayPoint {
  double X = 0, Y = 0;
};

inline constexpr double kArrayRow = 0.8660254037844386;  // sqrt(3) / 2
inline constexpr std::array<ArrayPoint, kArrayElements> kArrayPositions = {{
    {2, -2 * kArrayRow},
    {1, -2 * kArrayRow},
    {0, -2 * kArrayRow},
    {-1, -2 * kArrayRow},
    {-2, -2 * kArrayRow},
    {1.5, -kArrayRow},
    {0.5, -kArrayRow},
    {-0.5, -kArrayRow},
    {-1.5, -kArrayRow},
    {2, 0},
    {1, 0},
    {0, 0},
    {-1, 0},
    {-2, 0},
    {1.5, kArrayRow},
    {0.5, kArrayRow},
    {-0.5, kArrayRow},
    {-1.5, kArrayRow},
    {2, 2 * kArrayRow},
    {1, 2 * kArrayRow},
    {0, 2 * kArrayRow},
    {-1, 2 * kArrayRow},
    {-2, 2 * kArrayRow},
}};

// What the array is and how it is aligned; the bench's defaults.
struct ArrayState {
  int32_t FirstChannel = -1;  // unit input of element 1 (from 0); -1: no array
  bool On = false;
  double LowNm = 400, HighNm = 800;  // the band of its emission filter
  double FocalMm = kArrayReferenceFocalMm;
  double SigmaPitch = 0.6;          // the spot at the reference lens
  double ShiftUmPerPitch = 0.08;    // the reassignment shift per pitch at the reference lens
  double OffsetX = 0, OffsetY = 0;  // mirror steps that centre the spot
  // The share of the light that the beam splitter in front of the array sends to it (the point
  // detectors get the rest); -1: no splitter, the array shares the light with them.
  double Split = -1;
  bool operator==(const ArrayState&) const = default;
};

// What the streams take from the state and the mirror: per element its share of the spot's light
// (the shares sum to 1 with the spot centred, less as it leaves the array) and its shift (µm).
struct ArrayView {
  std::array<double, kArrayElements> Weight{};
  std::array<ArrayPoint, kArrayElements> Shift{};
  ArrayPoint Spot;  // the spot's centre on the array, pitches
};

ArrayView ViewArray(const ArrayState& array, double mirrorXSteps, double mirrorYSteps);

}  // namespace simbench
