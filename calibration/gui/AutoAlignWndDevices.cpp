/*
 * Looks up the objective and the beam displacer through the alignment procedure and reads or moves
 * them for the wizard. Each lookup asks the procedure again, so no device pointer is kept between
 * calls. A missing device is no error: the readers return false and the move does nothing.
 */
#include "calibration/gui/AutoAlignWndDevices.h"

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/ObjectiveCameras.h"

namespace vsk::alignwnd {

bool CurrentObjective(TAutoAlignment& A, TObjectiveMedium& Medium, int32_t& Magnification) {
  TObjective* objective = A.GetObjective();
  // On false both outputs keep the caller's values, so the result must be tested before they are
  // used.
  if (objective == nullptr || objective->GetPosition() == nullptr) return false;
  const int32_t position = align::ReadInt(objective->GetPosition());
  Medium = objective->GetMedium(position);
  Magnification = objective->GetMagnification(position);
  return true;
}

bool BeamDisplacerPosition(TAutoAlignment& A, double& X, double& Y) {
  TBeamDisplacer* displacer = A.GetBeamDisplacer();
  if (displacer == nullptr) return false;
  X = align::Read(displacer->GetPositionX());
  Y = align::Read(displacer->GetPositionY());
  return true;
}

bool HasBeamDisplacer(TAutoAlignment& A) {
  return A.GetBeamDisplacer() != nullptr;
}

void MoveBeamDisplacer(TAutoAlignment& A, bool Vertical, double Value) {
  TBeamDisplacer* displacer = A.GetBeamDisplacer();
  if (displacer == nullptr) return;
  // The cast gives both arms of the conditional the common type TField*.
  TField* axis = Vertical ? static_cast<TField*>(displacer->GetPositionY()) : displacer->GetPositionX();
  if (axis != nullptr) axis->SetValueAndWait(TVariant(Value), 60000);
}

std::string LaserCaption(const TLaserWithAux& LA) {
  return (LA.IsAuxLaser() ? "AUX: " : "") + std::to_string(LA.Wavelength(wtNominal)) + " nm";
}

}  // namespace vsk::alignwnd
