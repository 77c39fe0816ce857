#pragma once
// The instrument symbols of the laser and detector arranger: filter slider, laser-power gauge,
// pulsed-excitation pulse, detector box with its detector-array icon, and the quality star.

#include <QRect>

#include <cstdint>
#include <functional>

#include "foundation/ColorHelper.h"

class QPainter;

namespace vsk {

enum TPolarization : uint8_t { pNone, pSplit, pVert, pParal };

// Stands in for the narrow sans-serif font of the polarisation split mark.
inline constexpr const char* NarrowFontFamily = "Liberation Sans Narrow";

void DrawSlider(QPainter& canvas, const QRect& r, bool unavailable, bool selected);
// A ramp rising to the right, coloured by the wavelength; nothing in a rectangle of 4 pixels
// height or less.
void DrawGauge(QPainter& canvas, const QRect& r, float wavelength, bool coloured, TColor backColor);
void DrawPIE(QPainter& canvas, const QRect& r, bool active, float wavelength, bool enabled);

// Answers whether a detector-array element (its number) is enabled.
using TElementEnabled = std::function<bool(int32_t element)>;
// A detector box with its index, polarisation mark and, for an array, the 23-element icon
// whose square comes back in arrayRect. Restores pen, brush and font.
void DrawDetector(QPainter& canvas, const QRect& r, bool inUse, float wavelength, TPolarization polarization,
                  int32_t index, bool active, bool isArray, bool marked, bool markAllowed, QRect& arrayRect,
                  int32_t firstElement = 0, const TElementEnabled& elementEnabled = nullptr);
// A black disc with a star whose size and colour grow with the level (0..1). Restores pen
// colour and width and brush colour.
void DrawRecommender(QPainter& canvas, int x1, int y1, int x2, int y2, float level);

}  // namespace vsk
