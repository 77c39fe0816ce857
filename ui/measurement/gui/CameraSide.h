#pragma once
// The measurement frame's camera, focus and control-pad side as far as it needs no frame: the
// intensity test's choice of the OD button that should glow, the iris position of the focus
// control, and the find-sample window made ready on the program's instrument before the frame's
// side-port buttons run it.

#include <QImage>
#include <array>
#include <cstdint>

namespace vsk {

class TFindSampleWin;

// The OD glow button (0 to 3) a focus picture asks for, or -1 for none: too bright (a fifth of
// the pixels saturated) asks for the next denser filter after the first one down, too dark (the
// brightest pixel's mean of B, G, R below 100) for the next lighter one before the first one down
// while a laser is on.
int32_t ODGlowAdvice(const QImage& Picture, const std::array<bool, 4>& Down, bool LaserOn);

// The iris position of the focus control's position (0 to 1, the widest beam at 0).
int32_t IrisTarget(double FocusPosition, double Min, double Max);

// The window's devices and beam path from the program's instrument, its side-port camera and
// its share of the control pad (the main window's pad, the active frame's boxes).
void PrepareFindSampleWin(TFindSampleWin& Win);

}  // namespace vsk
