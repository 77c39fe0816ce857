#pragma once
// What the alignment wizard reads and writes of the instrument, apart from its plots: the
// objective in the beam, the beam displacer and the lasers' captions.

#include <cstdint>
#include <string>

#include "instrument/model/FilterList.h"

namespace vsk {

class TAutoAlignment;
class TLaserWithAux;

namespace alignwnd {

// The medium and magnification of the objective in the beam; false without an objective.
bool CurrentObjective(TAutoAlignment& A, TObjectiveMedium& Medium, int32_t& Magnification);
// The beam displacer's X and Y; false without one.
bool BeamDisplacerPosition(TAutoAlignment& A, double& X, double& Y);
// Moves one axis of the beam displacer and waits for it; nothing without one.
void MoveBeamDisplacer(TAutoAlignment& A, bool Vertical, double Value);
bool HasBeamDisplacer(TAutoAlignment& A);
// "<nominal wavelength> nm", "AUX: " before an external laser's.
std::string LaserCaption(const TLaserWithAux& LA);

}  // namespace alignwnd
}  // namespace vsk
