#pragma once
// One detection group of the instrument in the simplified block diagram: the group's dichroic
// and, behind it, a detector on the transmitted side (side 1) and one on the reflected side
// (side 2), each with its emission filter. Beam splitter, filter positions and the detectors'
// global state are value panels bound to the device fields. GUI thread.

#include <QLabel>
#include <QWidget>

#include "ui/optical/gui/BDControls.h"

namespace vsk {

class TDetectorGroup;

class TDetectionFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TDetectionFrame(QWidget* AOwner);
  // Remembers the group and shows its devices; a null group changes nothing.
  void Init(TDetectorGroup* DetGroup);
  // Shows the devices again (after the instrument tree was re-initialised).
  void ReInit();
  TDetectorGroup* DetectorGroup() const { return FDetectorGroup; }

  QWidget* Pnl_Main;
  TBDShape* Shp_Frame;
  TBDBar* OpPath_Em0;
  TBDBar* OpPath_Em1;
  TBDBar* OpPath_Em2;
  QWidget* Pnl_Dichroic;
  TBDPicture* Image1;
  TBDValuePanel* Pnl_Beamsplitter;
  TBDValuePanel* Pnl_EmFilter1;
  TBDValuePanel* Pnl_EmFilter2;
  QLabel* Lbl_Det1;
  QLabel* Lbl_Det2;
  TBDShape* Shp_Det1;
  TBDShape* Shp_Det2;
  TBDValuePanel* Pnl_Detector1;
  TBDValuePanel* Pnl_Detector2;

 private:
  void DeviceInit();

  TDetectorGroup* FDetectorGroup = nullptr;
};

}  // namespace vsk
